#include "dialoglife.h"

namespace DialogLife
{
namespace
{
// Install goes ahead without a question only on a known plan that removes nothing.
Step proceed(const Facts &facts, bool checkedAgain)
{
    switch (facts.plan) {
    case ChangePreview::Plan::Refused:
        return {Stage::Idle}; // the status line says why
    case ChangePreview::Plan::Known:
        return facts.removals ? Step{Stage::Asking, Action::Ask}
                              : Step{Stage::Installing, Action::Install};
    case ChangePreview::Plan::NotChecked:
        // Without a bus the installation ends at once and says why.
        return facts.busConnected ? Step{Stage::Asking, Action::Ask}
                                  : Step{Stage::Installing, Action::Install};
    case ChangePreview::Plan::NotCheckedWithoutService:
        // The service may have come since, and what it would remove was never asked. Where it
        // is still missing after a fresh look, the installation says so.
        return checkedAgain ? Step{Stage::Installing, Action::Install}
                            : Step{Stage::Rechecking, Action::Recheck};
    }
    return {Stage::Idle};
}
} // namespace

Step next(Stage stage, Event event, const Facts &facts)
{
    const Step stay{stage, Action::None};
    switch (event) {
    case Event::ReadingEnded:
        if (stage != Stage::Reading)
            return stay;
        if (!facts.usable)
            return {Stage::Unusable};
        if (!facts.installAllowed)
            return {Stage::Idle};
        // A self-update installs as soon as the preview shows what would be removed.
        return {facts.selfUpdate ? Stage::WaitingForPreview : Stage::Idle, Action::Preview};
    case Event::Click:
        if (stage == Stage::Done && !facts.selfUpdate)
            return {Stage::Done, Action::StartProduct}; // the button offers to open it
        // The system may have changed while the dialog waited for the click.
        return stage == Stage::Idle ? Step{Stage::Checking, Action::ReadInstalled} : stay;
    case Event::InstalledRead:
        if (stage != Stage::Checking)
            return stay;
        if (!facts.determined || !facts.installAllowed)
            return {Stage::Idle};
        // Nothing is installed before the user could see what it removes.
        if (facts.previewRunning)
            return {Stage::WaitingForPreview, Action::WaitForPreview};
        return proceed(facts, false);
    case Event::PreviewEnded:
        if (stage != Stage::WaitingForPreview && stage != Stage::Rechecking)
            return stay;
        if (!facts.installAllowed)
            return {Stage::Idle}; // refused: the status line says why
        return proceed(facts, stage == Stage::Rechecking);
    case Event::Refused:
        // The status line says why; nothing was asked of the service.
        switch (stage) {
        case Stage::Checking:
        case Stage::WaitingForPreview:
        case Stage::Rechecking:
        case Stage::Installing:
            return {Stage::Idle};
        default:
            return stay;
        }
    case Event::ServiceGone:
        // What the preview knows by then stands; an installation ends as dpkg shows it.
        return {stage, Action::ServiceGone};
    case Event::ServiceBack:
        // A plan made while no service answered is made again once one does.
        if (stage == Stage::Idle && facts.installAllowed && !facts.previewRunning &&
            facts.plan == ChangePreview::Plan::NotCheckedWithoutService)
            return {Stage::Idle, Action::Preview};
        return stay;
    case Event::QuestionAnswered:
        if (stage != Stage::Asking)
            return stay;
        return facts.accepted && facts.installAllowed ? Step{Stage::Installing, Action::Install}
                                                      : Step{Stage::Idle};
    case Event::CancelRefused:
        return stage == Stage::Cancelling ? Step{Stage::Installing, Action::SayCannotCancel} : stay;
    case Event::InstallationConcluding:
        return attemptRuns(stage) ? Step{Stage::Ending} : stay;
    case Event::InstallationEnded:
        if (stage != Stage::Ending)
            return stay;
        return facts.verified ? Step{Stage::Done, Action::Finish} : Step{Stage::Idle};
    case Event::Close:
        // Never closed under a running installation: a request to cancel, where one can be
        // made.
        if (stage == Stage::Installing)
            return facts.cancelPossible ? Step{Stage::Cancelling, Action::Cancel} : stay;
        if (stage == Stage::Cancelling)
            return stay;
        return {stage, Action::Close};
    case Event::Signal:
        return {stage, Action::Leave}; // a running installation is left to the service
    case Event::LaterStart:
        return stay; // the window comes forward, nothing else changes
    case Event::LaterSelfUpdate:
        // Only an idle dialog that could install exactly this version does.
        if (stage == Stage::Idle && facts.installAllowed && facts.forThisVersion)
            return {Stage::WaitingForPreview, Action::TakeSelfUpdate};
        return stay;
    }
    return stay;
}
} // namespace DialogLife
