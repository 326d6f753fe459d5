#pragma once

#include "service/changepreview.h"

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
    Ending, // the installation is over; its sentence follows
    Done,   // the carried version is installed and verified
};

enum class Event {
    ReadingEnded,  // the first reading: usable or not, self-update or not
    Click,         // Install (or Open Orvelle)
    InstalledRead, // the installed state read again after the click
    PreviewEnded,
    Refused,     // installing cannot help, as found before any password
    ServiceGone, // the service left the bus
    ServiceBack, // the service is on the bus again
    QuestionAnswered,
    CancelRefused,          // the service cannot cancel this step
    InstallationConcluding, // the transaction is over
    InstallationEnded,      // its verdict is made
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
    bool accepted = false;       // QuestionAnswered: the user chose to go on
    bool cancelPossible = false; // the installation can be asked to cancel now
    bool verified = false;       // InstallationEnded: the carried version is installed
    bool forThisVersion = false; // LaterSelfUpdate: carried is the requested, not installed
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
};

struct Step {
    Stage stage;
    Action action = Action::None;
};

Step next(Stage stage, Event event, const Facts &facts);

// Whether an installation runs in this stage: Close then cancels instead.
inline bool attemptRuns(Stage stage)
{
    return stage == Stage::Installing || stage == Stage::Cancelling;
}
} // namespace DialogLife
