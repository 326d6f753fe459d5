// The dialog's life as a rule: which stage each event leads to in each stage it can arrive in,
// and what the dialog does on the way. No bus and no window: the rule alone.

#include "app/dialoglife.h"

#include <QTest>

using namespace DialogLife;
using Plan = ChangePreview::Plan;

// Qt Test keeps the cells of a data table as metatypes, so the enums that serve as columns are
// declared at file scope, ahead of the addColumn and QFETCH calls that name them.
Q_DECLARE_METATYPE(DialogLife::Stage)
Q_DECLARE_METATYPE(DialogLife::Event)
Q_DECLARE_METATYPE(DialogLife::Action)
Q_DECLARE_METATYPE(DialogLife::Task)
Q_DECLARE_METATYPE(ChangePreview::Plan)

namespace
{
// The facts of an idle dialog whose preview found nothing to remove.
Facts idle()
{
    // Fields not set here keep the defaults of Facts, and rows lean on them: "read: plan not
    // checked" expects a question with busConnected left alone, while its no-bus twin has to clear
    // that field to expect an installation. A changed default can therefore change which case a
    // row stands for.
    Facts facts;
    facts.usable = true;
    facts.installAllowed = true;
    facts.determined = true;
    facts.plan = Plan::Known;
    return facts;
}

// Takes the facts by value, so the shared base stays as it is and each row changes its own copy.
// The change is a plain function pointer, so a lambda passed here can't capture anything.
Facts with(Facts facts, void (*change)(Facts &))
{
    change(facts);
    return facts;
}

const Stage allStages[] = {
    Stage::Reading,           Stage::Unusable,   Stage::Idle,   Stage::Checking,
    Stage::WaitingForPreview, Stage::Rechecking, Stage::Asking, Stage::Installing,
    Stage::Cancelling,        Stage::Ending,     Stage::Done};
// The position in this list has no meaning. The number a failing sweep prints is the enum's own
// value, not an index into this array.
const Event allEvents[] = {Event::ReadingEnded,
                           Event::Click,
                           Event::InstalledRead,
                           Event::PreviewEnded,
                           Event::Refused,
                           Event::ServiceGone,
                           Event::ServiceBack,
                           Event::QuestionAnswered,
                           Event::CancelRefused,
                           Event::InstallationConcluding,
                           Event::InstallationEnded,
                           Event::Close,
                           Event::Signal,
                           Event::LaterStart,
                           Event::LaterSelfUpdate};
const Plan allPlans[] = {Plan::Known, Plan::NotChecked, Plan::NotCheckedWithoutService,
                         Plan::Refused};

// Every combination of the facts that decide, with each plan.
template <typename Visit> void everyFacts(Visit visit)
{
    // One call makes 4 plans x 1024 bit patterns x 3 removal plans = 12288 visits, and the sweeps
    // repeat that for each stage and event they go through, so visitors have to stay cheap.
    for (Plan plan : allPlans) {
        // Ten bits drive fifteen flags, so fields that share a bit change together. With bits = 5
        // (1 + 4), usable, installed, selfUpdate and repairOffered are true and the other flags
        // false. A field given a bit of its own needs the limit raised to 1u << 11, which doubles
        // the visits.
        for (unsigned bits = 0; bits < (1u << 10); ++bits) {
            Facts facts;
            facts.plan = plan;
            facts.usable = bits & 1u;
            facts.installAllowed = bits & 2u;
            facts.selfUpdate = bits & 4u;
            facts.determined = bits & 8u;
            facts.previewRunning = bits & 16u;
            facts.removals = bits & 32u;
            facts.busConnected = bits & 64u;
            facts.accepted = bits & 128u;
            facts.cancelPossible = bits & 256u;
            facts.verified = bits & 512u;
            facts.forThisVersion = bits & 512u;
            facts.removed = bits & 512u;
            facts.installed = bits & 1u;
            facts.repairOffered = bits & 4u;
            facts.repairByRemoval = bits & 32u;
            // This plan is the removal's and hides the outer one, which is already stored in
            // facts.plan. The same facts are visited three times with just removalPlan changed.
            for (const auto plan :
                 {RemovalPlan::Result::State::Known, RemovalPlan::Result::State::NotChecked,
                  RemovalPlan::Result::State::Refused}) {
                facts.removalPlan = plan;
                visit(facts);
            }
        }
    }
}
} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot it
// is named after, which then runs once per row. The two table tests pin single steps, while the
// other three sweep everyFacts for rules that must hold whatever the facts are.
class DialogLifeTest : public QObject
{
    Q_OBJECT

private slots:
    void step_data();
    void step();
    void removal_data();
    void removal();
    void nothingInstalledUnasked();
    void neverClosedUnderAnInstallation();
    void installationEndsOnce();
};

// Each row gives a stage, an event and the facts, then the stage and action that must follow.
// There is no task column, because step() passes the stage alone; cases that depend on a task
// belong in removal_data().
void DialogLifeTest::step_data()
{
    QTest::addColumn<Stage>("stage");
    QTest::addColumn<Event>("event");
    QTest::addColumn<Facts>("facts");
    QTest::addColumn<Stage>("expected");
    QTest::addColumn<Action>("action");

    const Facts base = idle();
    // The cells must be streamed in the order and with the types of the addColumn calls above, or
    // Qt Test stops at run time. The name is what a failure prints, so it should tell the case
    // apart from its neighbours.
    const auto row = [](const char *name, Stage stage, Event event, const Facts &facts,
                        Stage expected, Action action) {
        QTest::newRow(name) << stage << event << facts << expected << action;
    };

    // The first reading.
    row("reading ends, nothing to install here", Stage::Reading, Event::ReadingEnded,
        with(base, [](Facts &f) { f.usable = false; }), Stage::Unusable, Action::None);
    row("reading ends, installing not allowed", Stage::Reading, Event::ReadingEnded,
        with(base, [](Facts &f) { f.installAllowed = false; }), Stage::Idle, Action::None);
    row("reading ends, the preview starts", Stage::Reading, Event::ReadingEnded, base, Stage::Idle,
        Action::Preview);
    // No click is needed here: the self-update goes straight to the stage a click reaches when the
    // preview is still running, so the preview's end carries both on by the same rule.
    row("reading ends for a self-update, which waits for the preview", Stage::Reading,
        Event::ReadingEnded, with(base, [](Facts &f) { f.selfUpdate = true; }),
        Stage::WaitingForPreview, Action::Preview);
    row("a second reading changes nothing", Stage::Idle, Event::ReadingEnded, base, Stage::Idle,
        Action::None);
    row("Install while reading does nothing", Stage::Reading, Event::Click, base, Stage::Reading,
        Action::None);

    // The click.
    row("click when idle reads the installed state again", Stage::Idle, Event::Click, base,
        Stage::Checking, Action::ReadInstalled);
    row("click on an unusable package", Stage::Unusable, Event::Click, base, Stage::Unusable,
        Action::None);
    // The first click's reading is still on its way, so a second one must not start another.
    row("second click while checking", Stage::Checking, Event::Click, base, Stage::Checking,
        Action::None);
    row("click while waiting for the preview", Stage::WaitingForPreview, Event::Click, base,
        Stage::WaitingForPreview, Action::None);
    row("click while asking", Stage::Asking, Event::Click, base, Stage::Asking, Action::None);
    row("click while installing", Stage::Installing, Event::Click, base, Stage::Installing,
        Action::None);
    row("click while ending", Stage::Ending, Event::Click, base, Stage::Ending, Action::None);
    // The same click event means something else once the installation is done: it starts the
    // product and leaves the stage alone. For a self-update, in the next row, it does nothing.
    row("Open Orvelle when done", Stage::Done, Event::Click, base, Stage::Done,
        Action::StartProduct);
    row("no click after a self-update", Stage::Done, Event::Click,
        with(base, [](Facts &f) { f.selfUpdate = true; }), Stage::Done, Action::None);

    // The installed state read after the click.
    row("read: not determined", Stage::Checking, Event::InstalledRead,
        with(base, [](Facts &f) { f.determined = false; }), Stage::Idle, Action::None);
    // Permission is judged again on the facts that come with the reading, not on those that held
    // at the click, so the click ends in Idle without a request.
    row("read: a newer version now", Stage::Checking, Event::InstalledRead,
        with(base, [](Facts &f) { f.installAllowed = false; }), Stage::Idle, Action::None);
    // The plan in these facts is already Known and would install at once, but a running preview
    // comes first. The click is not lost: it waits in this stage for PreviewEnded.
    row("read: preview still runs", Stage::Checking, Event::InstalledRead,
        with(base, [](Facts &f) { f.previewRunning = true; }), Stage::WaitingForPreview,
        Action::WaitForPreview);
    row("read: known plan, nothing removed", Stage::Checking, Event::InstalledRead, base,
        Stage::Installing, Action::Install);
    row("read: known plan that removes", Stage::Checking, Event::InstalledRead,
        with(base, [](Facts &f) { f.removals = true; }), Stage::Asking, Action::Ask);
    row("read: plan not checked", Stage::Checking, Event::InstalledRead,
        with(base, [](Facts &f) { f.plan = Plan::NotChecked; }), Stage::Asking, Action::Ask);
    // The same plan with a bus leads to a question. Without one the request ends at once, so there
    // is nothing to ask about and it goes out directly.
    row("read: plan not checked, no bus", Stage::Checking, Event::InstalledRead,
        with(base,
             [](Facts &f) {
                 f.plan = Plan::NotChecked;
                 f.busConnected = false;
             }),
        Stage::Installing, Action::Install);
    // A plan made while the service was missing is not put to the user yet; a fresh preview is run
    // first, and Rechecking remembers that this second look is under way.
    row("read: plan made without the service", Stage::Checking, Event::InstalledRead,
        with(base, [](Facts &f) { f.plan = Plan::NotCheckedWithoutService; }), Stage::Rechecking,
        Action::Recheck);
    row("read: plan refused", Stage::Checking, Event::InstalledRead,
        with(base, [](Facts &f) { f.plan = Plan::Refused; }), Stage::Idle, Action::None);
    // These are the very facts that install from Checking. The stage alone keeps a late reading
    // from sending a second request.
    row("a late reading after the attempt began", Stage::Installing, Event::InstalledRead, base,
        Stage::Installing, Action::None);

    // The preview's end.
    row("preview ends while idle", Stage::Idle, Event::PreviewEnded, base, Stage::Idle,
        Action::None);
    row("preview ends, the waiting click installs", Stage::WaitingForPreview, Event::PreviewEnded,
        base, Stage::Installing, Action::Install);
    row("preview ends with removals, the waiting click asks", Stage::WaitingForPreview,
        Event::PreviewEnded, with(base, [](Facts &f) { f.removals = true; }), Stage::Asking,
        Action::Ask);
    // The plan is Known and removes nothing, yet installAllowed decides first: the waiting click
    // is dropped instead of installing.
    row("preview ends refused, the waiting click ends", Stage::WaitingForPreview,
        Event::PreviewEnded, with(base, [](Facts &f) { f.installAllowed = false; }), Stage::Idle,
        Action::None);
    row("preview ends without the service: checked again", Stage::WaitingForPreview,
        Event::PreviewEnded, with(base, [](Facts &f) { f.plan = Plan::NotCheckedWithoutService; }),
        Stage::Rechecking, Action::Recheck);
    row("fresh preview finds the service, nothing removed", Stage::Rechecking, Event::PreviewEnded,
        base, Stage::Installing, Action::Install);
    row("fresh preview finds the service, which removes", Stage::Rechecking, Event::PreviewEnded,
        with(base, [](Facts &f) { f.removals = true; }), Stage::Asking, Action::Ask);
    // The same plan in WaitingForPreview leads to Recheck. From Rechecking it must go on to the
    // request, or a service that stays away would keep the dialog previewing in a circle.
    row("fresh preview finds no service either: the request says so", Stage::Rechecking,
        Event::PreviewEnded, with(base, [](Facts &f) { f.plan = Plan::NotCheckedWithoutService; }),
        Stage::Installing, Action::Install);
    // Here the fresh look gave NotChecked and not NotCheckedWithoutService, so what would be
    // removed is still unknown and the user has to decide.
    row("fresh preview fails: asked", Stage::Rechecking, Event::PreviewEnded,
        with(base, [](Facts &f) { f.plan = Plan::NotChecked; }), Stage::Asking, Action::Ask);
    row("preview ends during an installation", Stage::Installing, Event::PreviewEnded, base,
        Stage::Installing, Action::None);

    // Refused before the password.
    row("refused while waiting for the preview", Stage::WaitingForPreview, Event::Refused, base,
        Stage::Idle, Action::None);
    // A refusal takes the stage back from Installing to Idle without passing through Ending, which
    // is why neverClosedUnderAnInstallation() exempts this event.
    row("refused as the request would go out", Stage::Installing, Event::Refused, base, Stage::Idle,
        Action::None);
    row("refused while idle", Stage::Idle, Event::Refused, base, Stage::Idle, Action::None);

    // The service goes and comes.
    row("service gone while idle", Stage::Idle, Event::ServiceGone, base, Stage::Idle,
        Action::ServiceGone);
    // Losing the service does not end the attempt. The stage has to stay, so that the
    // installation's end still finds the dialog in a stage that accepts it.
    row("service gone while installing", Stage::Installing, Event::ServiceGone, base,
        Stage::Installing, Action::ServiceGone);
    row("service gone while waiting for the preview", Stage::WaitingForPreview, Event::ServiceGone,
        base, Stage::WaitingForPreview, Action::ServiceGone);
    // Only the plan is renewed; the stage stays Idle, so when this preview ends no waiting click
    // turns it into an installation. The rows below each change one condition and expect no
    // preview: a known plan, one already running, an attempt under way, installing refused.
    row("service back after a plan made without it", Stage::Idle, Event::ServiceBack,
        with(base, [](Facts &f) { f.plan = Plan::NotCheckedWithoutService; }), Stage::Idle,
        Action::Preview);
    row("service back after a known plan", Stage::Idle, Event::ServiceBack, base, Stage::Idle,
        Action::None);
    row("service back while a preview runs", Stage::Idle, Event::ServiceBack,
        with(base,
             [](Facts &f) {
                 f.plan = Plan::NotCheckedWithoutService;
                 f.previewRunning = true;
             }),
        Stage::Idle, Action::None);
    row("service back while installing", Stage::Installing, Event::ServiceBack,
        with(base, [](Facts &f) { f.plan = Plan::NotCheckedWithoutService; }), Stage::Installing,
        Action::None);
    row("service back, installing refused", Stage::Idle, Event::ServiceBack,
        with(base,
             [](Facts &f) {
                 f.plan = Plan::NotCheckedWithoutService;
                 f.installAllowed = false;
             }),
        Stage::Idle, Action::None);

    // The question.
    row("question accepted", Stage::Asking, Event::QuestionAnswered,
        with(base, [](Facts &f) { f.accepted = true; }), Stage::Installing, Action::Install);
    row("question declined", Stage::Asking, Event::QuestionAnswered, base, Stage::Idle,
        Action::None);
    // Facts can change while the question is open, so a yes does not override installAllowed.
    // Without this check the answer would send a request that is no longer permitted.
    row("question accepted after installing stopped being allowed", Stage::Asking,
        Event::QuestionAnswered,
        with(base,
             [](Facts &f) {
                 f.accepted = true;
                 f.installAllowed = false;
             }),
        Stage::Idle, Action::None);
    // The accepted flag alone must not install: an answer counts in a stage that asks, and here it
    // would send the request twice.
    row("a stale answer", Stage::Installing, Event::QuestionAnswered,
        with(base, [](Facts &f) { f.accepted = true; }), Stage::Installing, Action::None);

    // Cancel and the end.
    row("cancel refused by the service", Stage::Cancelling, Event::CancelRefused, base,
        Stage::Installing, Action::SayCannotCancel);
    // The refusal can arrive after the attempt is over. Telling the user then that it can't be
    // cancelled would make no sense, so nothing is said.
    row("a late cancel refusal", Stage::Idle, Event::CancelRefused, base, Stage::Idle,
        Action::None);
    // Ending lies between the end of the transaction and the result of verifying it.
    // InstallationEnded then leads to Done if verified is set and back to Idle if not, as the rows
    // below show.
    row("transaction over", Stage::Installing, Event::InstallationConcluding, base, Stage::Ending,
        Action::None);
    row("transaction over while cancelling", Stage::Cancelling, Event::InstallationConcluding, base,
        Stage::Ending, Action::None);
    row("verified", Stage::Ending, Event::InstallationEnded,
        with(base, [](Facts &f) { f.verified = true; }), Stage::Done, Action::Finish);
    row("not verified", Stage::Ending, Event::InstallationEnded, base, Stage::Idle, Action::None);
    row("an end after the dialog moved on", Stage::Idle, Event::InstallationEnded,
        with(base, [](Facts &f) { f.verified = true; }), Stage::Idle, Action::None);

    // Close, Escape and the window's close button.
    row("close when idle", Stage::Idle, Event::Close, base, Stage::Idle, Action::Close);
    row("close while reading", Stage::Reading, Event::Close, base, Stage::Reading, Action::Close);
    row("close while asking", Stage::Asking, Event::Close, base, Stage::Asking, Action::Close);
    row("close while installing, cancel possible", Stage::Installing, Event::Close,
        with(base, [](Facts &f) { f.cancelPossible = true; }), Stage::Cancelling, Action::Cancel);
    // With no cancel possible the close request is swallowed: the dialog neither closes nor
    // changes stage, and the user has to wait for the end.
    row("close while installing, the service allows no cancel", Stage::Installing, Event::Close,
        base, Stage::Installing, Action::None);
    // A cancel is already on its way, so a second close sends no other, even though cancelPossible
    // is still true.
    row("close while cancelling", Stage::Cancelling, Event::Close,
        with(base, [](Facts &f) { f.cancelPossible = true; }), Stage::Cancelling, Action::None);
    // The transaction is over by now and only its check is pending, so closing is allowed again.
    row("close while the end is verified", Stage::Ending, Event::Close, base, Stage::Ending,
        Action::Close);
    row("close when done", Stage::Done, Event::Close, base, Stage::Done, Action::Close);

    // Signals and the display's loss.
    row("signal while idle", Stage::Idle, Event::Signal, base, Stage::Idle, Action::Leave);
    row("signal while installing", Stage::Installing, Event::Signal, base, Stage::Installing,
        Action::Leave);
    row("signal while asking", Stage::Asking, Event::Signal, base, Stage::Asking, Action::Leave);

    // A later start of the installer.
    row("later start", Stage::Idle, Event::LaterStart, base, Stage::Idle, Action::None);
    row("later start while installing", Stage::Installing, Event::LaterStart, base,
        Stage::Installing, Action::None);
    // Acts like a click that waits for the preview, without the user clicking. Both conditions are
    // needed: the row below leaves forThisVersion unset, the last one clears installAllowed, and
    // both stay Idle.
    row("later self-update to the carried version", Stage::Idle, Event::LaterSelfUpdate,
        with(base, [](Facts &f) { f.forThisVersion = true; }), Stage::WaitingForPreview,
        Action::TakeSelfUpdate);
    row("later self-update to another version", Stage::Idle, Event::LaterSelfUpdate, base,
        Stage::Idle, Action::None);
    // The version fits, but an open question must not be bypassed by a later start, so the
    // self-update is passed over.
    row("later self-update while asking", Stage::Asking, Event::LaterSelfUpdate,
        with(base, [](Facts &f) { f.forThisVersion = true; }), Stage::Asking, Action::None);
    row("later self-update while installing", Stage::Installing, Event::LaterSelfUpdate,
        with(base, [](Facts &f) { f.forThisVersion = true; }), Stage::Installing, Action::None);
    row("later self-update when done", Stage::Done, Event::LaterSelfUpdate,
        with(base, [](Facts &f) { f.forThisVersion = true; }), Stage::Done, Action::None);
    row("later self-update, installing refused", Stage::Idle, Event::LaterSelfUpdate,
        with(base,
             [](Facts &f) {
                 f.forThisVersion = true;
                 f.installAllowed = false;
             }),
        Stage::Idle, Action::None);
}

// Runs once per row of step_data(). QFETCH finds its column by the variable's name, and the type
// must be the one the column was added with, so a renamed column has to change in both places.
void DialogLifeTest::step()
{
    QFETCH(Stage, stage);
    QFETCH(Event, event);
    QFETCH(Facts, facts);
    QFETCH(Stage, expected);
    QFETCH(Action, action);

    const Step step = next(stage, event, facts);
    QCOMPARE(step.stage, expected);
    QCOMPARE(step.action, action);
}

// Remove and Repair: the plan, the question, the removal, and where a repair goes on.
void DialogLifeTest::removal_data()
{
    QTest::addColumn<Stage>("stage");
    QTest::addColumn<Task>("task");
    QTest::addColumn<Event>("event");
    QTest::addColumn<Facts>("facts");
    QTest::addColumn<Stage>("expected");
    QTest::addColumn<Task>("expectedTask");
    QTest::addColumn<Action>("action");

    // The Remove rows depend on this flag: with plain idle() facts a RemoveClick changes neither
    // stage nor task.
    Facts installed = idle();
    installed.installed = true;
    // The task appears twice because a step can change it as well as the stage. It has to survive
    // the removal, since that is how a repair knows to go on installing.
    const auto row = [](const char *name, Stage stage, Task task, Event event, const Facts &facts,
                        Stage expected, Task expectedTask, Action action) {
        QTest::newRow(name) << stage << task << event << facts << expected << expectedTask
                            << action;
    };
    using Plan = RemovalPlan::Result::State;

    row("Remove when idle asks what goes", Stage::Idle, Task::Install, Event::RemoveClick,
        installed, Stage::CheckingRemoval, Task::Remove, Action::PlanRemoval);
    row("Remove when done", Stage::Done, Task::Install, Event::RemoveClick, installed,
        Stage::CheckingRemoval, Task::Remove, Action::PlanRemoval);
    row("Remove with nothing installed", Stage::Idle, Task::Install, Event::RemoveClick, idle(),
        Stage::Idle, Task::Install, Action::None);
    row("Remove while installing", Stage::Installing, Task::Install, Event::RemoveClick, installed,
        Stage::Installing, Task::Install, Action::None);
    row("Remove while asking about an installation", Stage::Asking, Task::Install,
        Event::RemoveClick, installed, Stage::Asking, Task::Install, Action::None);
    // Both repair flags are needed for this path. With repairOffered alone, in the next row, the
    // click takes the usual way through Checking, but under the Repair task.
    row("Repair of damaged files: removed first", Stage::Idle, Task::Install, Event::Click,
        with(installed,
             [](Facts &f) {
                 f.repairOffered = true;
                 f.repairByRemoval = true;
             }),
        Stage::CheckingRemoval, Task::Repair, Action::PlanRemoval);
    row("Repair of an unfinished Orvelle: installed again", Stage::Idle, Task::Install,
        Event::Click, with(installed, [](Facts &f) { f.repairOffered = true; }), Stage::Checking,
        Task::Repair, Action::ReadInstalled);
    row("unfinished, read again: installed as planned", Stage::Checking, Task::Repair,
        Event::InstalledRead, installed, Stage::Installing, Task::Repair, Action::Install);
    // Plan stands for the removal plan's state inside this function, hiding the alias at the top
    // of the file. The installation's own plan in these facts is Known throughout and plays no
    // part here.
    row("plan known: asked", Stage::CheckingRemoval, Task::Remove, Event::RemovalPlanned,
        with(installed, [](Facts &f) { f.removalPlan = Plan::Known; }), Stage::AskingRemoval,
        Task::Remove, Action::AskRemoval);
    row("plan not checked: nothing removed", Stage::CheckingRemoval, Task::Remove,
        Event::RemovalPlanned, installed, Stage::Idle, Task::Remove, Action::ShowPlanEnd);
    row("plan refused (a package the system needs)", Stage::CheckingRemoval, Task::Repair,
        Event::RemovalPlanned, with(installed, [](Facts &f) { f.removalPlan = Plan::Refused; }),
        Stage::Idle, Task::Repair, Action::ShowPlanEnd);
    // As with a late reading, a good plan counts for nothing once the stage has moved on;
    // otherwise a question would appear that nobody is waiting for.
    row("a late plan", Stage::Idle, Task::Remove, Event::RemovalPlanned,
        with(installed, [](Facts &f) { f.removalPlan = Plan::Known; }), Stage::Idle, Task::Remove,
        Action::None);
    row("removal accepted", Stage::AskingRemoval, Task::Remove, Event::QuestionAnswered,
        with(installed, [](Facts &f) { f.accepted = true; }), Stage::Removing, Task::Remove,
        Action::Remove);
    // Both questions answer with the same event, and the stage tells them apart: a yes in Asking
    // installs, a yes in AskingRemoval removes.
    row("removal declined", Stage::AskingRemoval, Task::Remove, Event::QuestionAnswered, installed,
        Stage::Idle, Task::Remove, Action::None);
    row("close while removing, cancel possible", Stage::Removing, Task::Remove, Event::Close,
        with(installed, [](Facts &f) { f.cancelPossible = true; }), Stage::CancellingRemoval,
        Task::Remove, Action::Cancel);
    row("close while removing, no cancel", Stage::Removing, Task::Remove, Event::Close, installed,
        Stage::Removing, Task::Remove, Action::None);
    // The refusal returns to Removing, not to Installing as it does from Cancelling, so the
    // removal's end is still understood as a removal's.
    row("the removal's cancel refused", Stage::CancellingRemoval, Task::Remove,
        Event::CancelRefused, installed, Stage::Removing, Task::Remove, Action::SayCannotCancel);
    row("service gone while removing", Stage::Removing, Task::Remove, Event::ServiceGone, installed,
        Stage::Removing, Task::Remove, Action::ServiceGone);
    row("signal while removing", Stage::Removing, Task::Remove, Event::Signal, installed,
        Stage::Removing, Task::Remove, Action::Leave);
    row("later self-update while removing", Stage::Removing, Task::Remove, Event::LaterSelfUpdate,
        with(installed, [](Facts &f) { f.forThisVersion = true; }), Stage::Removing, Task::Remove,
        Action::None);
    row("removed", Stage::Removing, Task::Remove, Event::RemovalEnded,
        with(installed, [](Facts &f) { f.removed = true; }), Stage::Idle, Task::Remove,
        Action::ShowRemovalEnd);
    row("not removed", Stage::CancellingRemoval, Task::Remove, Event::RemovalEnded, installed,
        Stage::Idle, Task::Remove, Action::ShowRemovalEnd);
    // The repair goes straight on to Installing, without a new reading or question: its plan is
    // Known and removes nothing. The same event under the Remove task stops in Idle.
    row("repair: removed, then installed", Stage::Removing, Task::Repair, Event::RemovalEnded,
        with(installed, [](Facts &f) { f.removed = true; }), Stage::Installing, Task::Repair,
        Action::Install);
    // Installing over files that were not removed would defeat this kind of repair, so it ends
    // here and shows how the removal ended.
    row("repair: not removed, nothing installed", Stage::Removing, Task::Repair,
        Event::RemovalEnded, installed, Stage::Idle, Task::Repair, Action::ShowRemovalEnd);
    row("repair's installation over", Stage::Installing, Task::Repair,
        Event::InstallationConcluding, installed, Stage::Ending, Task::Repair, Action::None);
    row("repair verified", Stage::Ending, Task::Repair, Event::InstallationEnded,
        with(installed, [](Facts &f) { f.verified = true; }), Stage::Done, Task::Repair,
        Action::Finish);
    // The task of the previous round lingers in Idle. A click whose facts offer no repair has to
    // reset it to Install, or the new attempt would still count as a repair.
    row("the next click installs", Stage::Idle, Task::Repair, Event::Click, idle(), Stage::Checking,
        Task::Install, Action::ReadInstalled);
}

// Passes a whole State, so the task goes into the decision, and compares the resulting task too: a
// wrong one would show only several steps later.
void DialogLifeTest::removal()
{
    QFETCH(Stage, stage);
    QFETCH(Task, task);
    QFETCH(Event, event);
    QFETCH(Facts, facts);
    QFETCH(Stage, expected);
    QFETCH(Task, expectedTask);
    QFETCH(Action, action);

    const Step step = next(State{stage, task}, event, facts);
    QCOMPARE(step.stage, expected);
    QCOMPARE(step.task, expectedTask);
    QCOMPARE(step.action, action);
}

// Whatever the stage, the event and the facts: the request goes out without a question only on
// a known plan that removes nothing, after the user agreed, where no bus makes it end at once,
// or after a fresh look found no service either (the request then says that it is missing).
void DialogLifeTest::nothingInstalledUnasked()
{
    // Counts the steps that install, so the sweep can't pass merely because no combination reached
    // an installation.
    int installs = 0;
    // Kept in a string and checked after the loops, because QVERIFY inside the lambda would return
    // from the lambda alone and the sweep would run on.
    QString unasked; // the first step that installs without a question
    for (Stage stage : allStages) {
        for (Event event : allEvents) {
            everyFacts([&](const Facts &facts) {
                const Step step = next(stage, event, facts);
                if (step.action != Action::Install)
                    return;
                ++installs;
                // The event matters as much as the flag: accepted is true in half of the swept
                // facts, whatever the event is.
                const bool agreed = event == Event::QuestionAnswered && facts.accepted;
                const bool knownNothingRemoved = facts.plan == Plan::Known && !facts.removals;
                const bool noBus = facts.plan == Plan::NotChecked && !facts.busConnected;
                // The stage is part of this exception. The same plan in WaitingForPreview has had
                // no second look, so an installation from there would be reported.
                const bool lookedAgain =
                    stage == Stage::Rechecking && facts.plan == Plan::NotCheckedWithoutService;
                // Holds for each installing step on top of the four reasons: none of them excuses
                // a request while installing is not allowed, or one that leaves the stage
                // elsewhere than Installing.
                const bool allowed = step.stage == Stage::Installing && facts.installAllowed;
                if (!(allowed && (agreed || knownNothingRemoved || noBus || lookedAgain)) &&
                    unasked.isEmpty())
                    unasked = QStringLiteral("stage %1, event %2, plan %3")
                                  .arg(int(stage))
                                  .arg(int(event))
                                  .arg(int(facts.plan));
            });
        }
    }
    QVERIFY2(unasked.isEmpty(), qPrintable(unasked));
    QVERIFY(installs > 0);

    // A removal goes out only after the question about it was answered yes, in any task.
    QString removedUnasked;
    for (Stage stage : allStages) {
        for (Event event : allEvents) {
            for (Task task : {Task::Install, Task::Remove, Task::Repair}) {
                everyFacts([&](const Facts &facts) {
                    const Step step = next(State{stage, task}, event, facts);
                    if (step.action == Action::Remove &&
                        !(stage == Stage::AskingRemoval && event == Event::QuestionAnswered &&
                          facts.accepted) &&
                        removedUnasked.isEmpty())
                        removedUnasked =
                            QStringLiteral("stage %1, event %2").arg(int(stage)).arg(int(event));
                });
            }
        }
    }
    QVERIFY2(removedUnasked.isEmpty(), qPrintable(removedUnasked));
}

// Close, Escape and the window's close button never close the dialog under a running
// installation; only a signal or the display's loss leaves it to the service.
void DialogLifeTest::neverClosedUnderAnInstallation()
{
    QString wrong; // the first step that breaks the rule
    for (Stage stage :
         {Stage::Installing, Stage::Cancelling, Stage::Removing, Stage::CancellingRemoval}) {
        for (Event event : allEvents) {
            everyFacts([&](const Facts &facts) {
                const Step step = next(stage, event, facts);
                // Leave counts as closing too, since both actions end the dialog; the check below
                // then excuses them for a signal alone.
                const bool closes = step.action == Action::Close || step.action == Action::Leave;
                // An installation's stage is left only by its own end or a refusal before it
                // began.
                const bool leftEarly = !attemptRuns(step.stage) &&
                                       event != Event::InstallationConcluding &&
                                       event != Event::Refused && event != Event::RemovalEnded;
                // Two separate ways to break the rule. Close in Installing with cancelPossible set
                // gives Cancel and Cancelling, which passes as long as attemptRuns() counts that
                // stage as running. A signal may leave the dialog, but the stage must still be a
                // running one.
                if (((closes && event != Event::Signal) || leftEarly) && wrong.isEmpty())
                    wrong = QStringLiteral("stage %1, event %2").arg(int(stage)).arg(int(event));
            });
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// An installation's end reaches the dialog once: after it, nothing but a new click starts
// another, and a repeated end changes nothing.
void DialogLifeTest::installationEndsOnce()
{
    int repeated = 0;
    everyFacts([&repeated](const Facts &facts) {
        // With verified set the first end leads to Done, otherwise to Idle. The second call
        // repeats the event with the same facts from that stage, and must keep the stage and ask
        // for no action, or the user would see the result twice.
        const Step ended = next(Stage::Ending, Event::InstallationEnded, facts);
        const Step again = next(ended.stage, Event::InstallationEnded, facts);
        if (again.stage != ended.stage || again.action != Action::None)
            ++repeated;
    });
    QCOMPARE(repeated, 0);
}

// The rule is plain computation, so no application object or event loop is created. The moc file
// below is included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(DialogLifeTest)
#include "tst_dialoglife.moc"
