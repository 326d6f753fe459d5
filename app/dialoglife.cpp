#include "dialoglife.h"

namespace DialogLife
{
namespace
{
// Install goes ahead without a question only on a known plan that removes nothing.
Step proceed(const Facts &facts, bool checkedAgain, Task task)
{
    switch (facts.plan) {
    case ChangePreview::Plan::Refused:
        break; // the status line says why
    case ChangePreview::Plan::Known:
        return facts.removals ? Step{Stage::Asking, Action::Ask, task}
                              : Step{Stage::Installing, Action::Install, task};
    case ChangePreview::Plan::NotChecked:
        // Without a bus the installation ends at once and says why.
        return facts.busConnected ? Step{Stage::Asking, Action::Ask, task}
                                  : Step{Stage::Installing, Action::Install, task};
    case ChangePreview::Plan::NotCheckedWithoutService:
        // The service may have come since, and what it would remove was never asked. Where it
        // is still missing after a fresh look, the installation says so.
        return checkedAgain ? Step{Stage::Installing, Action::Install, task}
                            : Step{Stage::Rechecking, Action::Recheck, task};
    }
    return {Stage::Idle, Action::None, task};
}
} // namespace

Step next(const State &state, Event event, const Facts &facts)
{
    const Stage stage = state.stage;
    // A step keeps the task unless it names another.
    const auto to = [&state](Stage next, Action action = Action::None) {
        return Step{next, action, state.task};
    };
    const Step stay = to(stage);
    switch (event) {
    case Event::ReadingEnded:
        if (stage != Stage::Reading)
            return stay;
        if (!facts.usable)
            return to(Stage::Unusable);
        if (!facts.installAllowed)
            return to(Stage::Idle);
        // A self-update installs as soon as the preview shows what would be removed.
        return to(facts.selfUpdate ? Stage::WaitingForPreview : Stage::Idle, Action::Preview);
    case Event::Click:
        if (stage == Stage::Done && !facts.selfUpdate)
            return to(Stage::Done, Action::StartProduct); // the button offers to open it
        if (stage != Stage::Idle)
            return stay;
        // What a repair removes is asked of the service before anything else; an unfinished
        // Orvelle is finished by installing it again, as any installation goes.
        if (facts.repairOffered && facts.repairByRemoval)
            return {Stage::CheckingRemoval, Action::PlanRemoval, Task::Repair};
        if (facts.repairOffered)
            return {Stage::Checking, Action::ReadInstalled, Task::Repair};
        // The system may have changed while the dialog waited for the click.
        return {Stage::Checking, Action::ReadInstalled, Task::Install};
    case Event::RemoveClick:
        if (!facts.installed ||
            !(stage == Stage::Idle || (stage == Stage::Done && !facts.selfUpdate)))
            return stay;
        return {Stage::CheckingRemoval, Action::PlanRemoval, Task::Remove};
    case Event::InstalledRead:
        if (stage != Stage::Checking)
            return stay;
        if (!facts.determined || !facts.installAllowed)
            return to(Stage::Idle);
        // Nothing is installed before the user could see what it removes.
        if (facts.previewRunning)
            return to(Stage::WaitingForPreview, Action::WaitForPreview);
        return proceed(facts, false, state.task);
    case Event::PreviewEnded:
        if (stage != Stage::WaitingForPreview && stage != Stage::Rechecking)
            return stay;
        if (!facts.installAllowed)
            return to(Stage::Idle); // refused: the status line says why
        return proceed(facts, stage == Stage::Rechecking, state.task);
    case Event::Refused:
        // The status line says why; nothing was asked of the service.
        switch (stage) {
        case Stage::Checking:
        case Stage::WaitingForPreview:
        case Stage::Rechecking:
        case Stage::Installing:
            return to(Stage::Idle);
        default:
            return stay;
        }
    case Event::ServiceGone:
        // What the preview knows by then stands; an installation or a removal ends as dpkg
        // shows it.
        return to(stage, Action::ServiceGone);
    case Event::ServiceBack:
        // A plan made while no service answered is made again once one does.
        if (stage == Stage::Idle && facts.installAllowed && !facts.previewRunning &&
            facts.plan == ChangePreview::Plan::NotCheckedWithoutService)
            return to(Stage::Idle, Action::Preview);
        return stay;
    case Event::QuestionAnswered:
        if (stage == Stage::AskingRemoval)
            return facts.accepted ? to(Stage::Removing, Action::Remove) : to(Stage::Idle);
        if (stage != Stage::Asking)
            return stay;
        return facts.accepted && facts.installAllowed ? to(Stage::Installing, Action::Install)
                                                      : to(Stage::Idle);
    case Event::CancelRefused:
        if (stage == Stage::Cancelling)
            return to(Stage::Installing, Action::SayCannotCancel);
        if (stage == Stage::CancellingRemoval)
            return to(Stage::Removing, Action::SayCannotCancel);
        return stay;
    case Event::InstallationConcluding:
        return stage == Stage::Installing || stage == Stage::Cancelling ? to(Stage::Ending) : stay;
    case Event::InstallationEnded:
        if (stage != Stage::Ending)
            return stay;
        return facts.verified ? to(Stage::Done, Action::Finish) : to(Stage::Idle);
    case Event::RemovalPlanned:
        if (stage != Stage::CheckingRemoval)
            return stay;
        // Nothing is removed that the question did not name.
        if (facts.removalPlan == RemovalPlan::Result::State::Known)
            return to(Stage::AskingRemoval, Action::AskRemoval);
        return to(Stage::Idle, Action::ShowPlanEnd);
    case Event::RemovalEnded:
        if (stage != Stage::Removing && stage != Stage::CancellingRemoval)
            return stay;
        // A repair installs once Orvelle is gone; otherwise the removal's end is the word.
        if (state.task == Task::Repair && facts.removed)
            return to(Stage::Installing, Action::Install);
        return to(Stage::Idle, Action::ShowRemovalEnd);
    case Event::Close:
        // Never closed under a running installation or removal: a request to cancel, where one
        // can be made.
        if (stage == Stage::Installing)
            return facts.cancelPossible ? to(Stage::Cancelling, Action::Cancel) : stay;
        if (stage == Stage::Removing)
            return facts.cancelPossible ? to(Stage::CancellingRemoval, Action::Cancel) : stay;
        if (stage == Stage::Cancelling || stage == Stage::CancellingRemoval)
            return stay;
        return to(stage, Action::Close);
    case Event::Signal:
        return to(stage, Action::Leave); // a running installation is left to the service
    case Event::LaterStart:
        return stay; // the window comes forward, nothing else changes
    case Event::LaterSelfUpdate:
        // Only an idle dialog that could install exactly this version does.
        if (stage == Stage::Idle && facts.installAllowed && facts.forThisVersion)
            return {Stage::WaitingForPreview, Action::TakeSelfUpdate, Task::Install};
        return stay;
    }
    return stay;
}
} // namespace DialogLife
