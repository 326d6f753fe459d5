#pragma once

#include "service/changepreview.h"
#include "service/packageremoval.h"

// The dialog's life as one value, and the one rule by which it moves: which stage an event
// leads to in each stage, and what the dialog does on the way. No widget and no bus: the dialog
// gathers the facts, asks, and carries out the step.
namespace DialogLife
{
// Each a state the user can tell apart.
enum class Stage {
    Reading,           // the carried package and the system are read
    Unusable,          // the carried package cannot be installed here; the status says why
    Idle,              // waits for the user; Install as the installed state allows
    Checking,          // Install was pressed: the installed state is read again
    WaitingForPreview, // Install was pressed, or a self-update came, while the preview runs
    Rechecking,        // the plan was made without the service, which may be there now
    Asking,            // the question before installing is open
    Installing,
    Cancelling,
    Ending,          // the installation is over; its sentence follows
    Done,            // the carried version is installed and verified
    CheckingRemoval, // what removing Orvelle takes with it is asked of the service
    AskingRemoval,   // the question before removing or repairing is open
    Removing,
    CancellingRemoval,
};

// What the user asked for: it decides where a removal leads, and the sentence at the end.
enum class Task {
    Install,
    Remove,
    Repair, // removed, then installed again from the carried package
};

// The dialog's life, as one value.
struct State {
    Stage stage = Stage::Reading;
    Task task = Task::Install;
};

enum class Event {
    ReadingEnded,  // the first reading: usable or not, self-update or not
    Click,         // Install, Update, Reinstall, Repair, or Open Orvelle
    RemoveClick,   // Remove Orvelle…
    InstalledRead, // the installed state read again after the click
    PreviewEnded,
    Refused,     // installing cannot help, as found before any password
    ServiceGone, // the service left the bus
    ServiceBack, // the service is on the bus again
    QuestionAnswered,
    CancelRefused,          // the service cannot cancel this step
    InstallationConcluding, // the transaction is over
    InstallationEnded,      // its verdict is made
    RemovalPlanned,         // the removal\'s plan has ended
    RemovalEnded,           // the removal has ended and dpkg was read
    Close,                  // Close or Cancel, Escape, the window's close button
    Signal,                 // the process is asked to end, or its display went
    LaterStart,             // another start of the installer, without --update-to
    LaterSelfUpdate,        // another start with --update-to
};

// What the dialog knows when the event comes; each event reads the facts it needs.
struct Facts {
    bool usable = false;         // ReadingEnded: the package can be installed here
    bool installAllowed = false; // the installed state and the plan leave installing possible
    bool selfUpdate = false;     // an --update-to is being served
    bool determined = false;     // InstalledRead: dpkg answered
    bool previewRunning = false;
    ChangePreview::Plan plan = ChangePreview::Plan::NotChecked;
    bool removals = false; // the plan removes packages
    bool busConnected = true;
    bool accepted = false;        // QuestionAnswered: the user chose to go on
    bool cancelPossible = false;  // the installation can be asked to cancel now
    bool verified = false;        // InstallationEnded: the carried version is installed
    bool forThisVersion = false;  // LaterSelfUpdate: carried is the requested, not installed
    bool repairOffered = false;   // the carried version is installed, damaged or unfinished
    bool repairByRemoval = false; // damaged: removed first, then installed again
    bool installed = false;       // some version of Orvelle is installed
    RemovalPlan::Result::State removalPlan = RemovalPlan::Result::State::NotChecked;
    bool removed = false; // RemovalEnded: dpkg shows Orvelle gone
};

enum class Action {
    None,
    ReadInstalled,  // read the installed state again
    WaitForPreview, // say that the plan is being checked
    Recheck,        // make a fresh preview and say so
    Preview,        // make a fresh preview quietly
    Ask,            // open the question
    Install,        // send the request
    Cancel,         // ask the installation to cancel
    SayCannotCancel,
    Finish, // the verified end: Open Orvelle, or for a self-update the product
    StartProduct,
    ServiceGone,    // tell the preview and the installation
    Close,          // close the dialog
    Leave,          // close, leaving a running installation to the service
    TakeSelfUpdate, // serve the later start's --update-to
    PlanRemoval,    // ask the service what removing Orvelle takes with it
    AskRemoval,     // open the question before removing or repairing
    Remove,         // send the removal
    ShowPlanEnd,    // say why nothing is removed
    ShowRemovalEnd, // read the installed state again, and say how the removal ended
};

struct Step {
    Stage stage;
    Action action = Action::None;
    Task task = Task::Install;
};

Step next(const State &state, Event event, const Facts &facts);
// The same for the installation's task.
inline Step next(Stage stage, Event event, const Facts &facts)
{
    return next(State{stage, Task::Install}, event, facts);
}

// Whether an installation or a removal runs in this stage: Close then cancels instead.
inline bool attemptRuns(Stage stage)
{
    return stage == Stage::Installing || stage == Stage::Cancelling || stage == Stage::Removing ||
           stage == Stage::CancellingRemoval;
}
} // namespace DialogLife
