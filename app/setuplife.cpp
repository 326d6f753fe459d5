// The dialog's life: what it knows, how an event moves it (app/dialoglife.cpp), what it does
// then, and what its buttons and bar show in each stage.

#include "setup.h"

#include "package/text.h"
#include "service/changepreview.h"
#include "service/installation.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

using DialogLife::Action;
using DialogLife::Event;

DialogLife::Facts Setup::facts() const
{
    DialogLife::Facts known;
    known.installAllowed = installAllowed;
    known.selfUpdate = !expectedVersion.isEmpty();
    known.previewRunning = changePreview->running();
    const ChangePreview::Result &learned = changePreview->result();
    known.plan = learned.plan();
    known.removals = !learned.removals.isEmpty();
    known.busConnected = bus.isConnected();
    const bool removing = life.stage == Stage::Removing || life.stage == Stage::CancellingRemoval;
    known.cancelPossible = removing ? packageRemoval->canCancel() : installation->cancelPossible();
    known.repairOffered =
        offer == InstalledState::Offer::Repair || offer == InstalledState::Offer::RepairFiles;
    known.repairByRemoval = offer == InstalledState::Offer::RepairFiles;
    known.installed = !installedVersion.isEmpty();
    known.removalPlan = removalPlan->result().state;
    return known;
}

void Setup::handle(Event event)
{
    handle(event, facts());
}

void Setup::handle(Event event, const DialogLife::Facts &known)
{
    const DialogLife::Step step = DialogLife::next(life, event, known);
    life.task = step.task;
    setStage(step.stage);
    // What was said while the preview ran no longer applies once it has been waited for.
    if (event == Event::PreviewEnded && step.stage != Stage::Idle)
        statusLabel->clear();
    perform(step.action);
}

void Setup::perform(Action action)
{
    switch (action) {
    case Action::None:
        return;
    case Action::ReadInstalled:
        refreshInstalled([this](bool determined) {
            DialogLife::Facts known = facts();
            known.determined = determined;
            handle(Event::InstalledRead, known);
        });
        return;
    case Action::WaitForPreview:
    case Action::Recheck:
        statusLabel->setText(T("Es wird geprüft, was die Installation ändert \u2026",
                               "Checking what the installation changes\u2026"));
        if (action == Action::Recheck)
            startPreview();
        return;
    case Action::Preview:
        // What was said without the service, or before the reading, is over.
        statusLabel->clear();
        setDetails(QString());
        startPreview();
        return;
    case Action::Ask:
        askRemovals();
        return;
    case Action::Install:
        requestInstall();
        return;
    case Action::Cancel:
        if (life.stage == Stage::CancellingRemoval) {
            packageRemoval->cancel();
            statusLabel->setText(
                T("Entfernen wird abgebrochen \u2026", "Cancelling the removal\u2026"));
            return;
        }
        installation->cancel();
        statusLabel->setText(
            T("Installation wird abgebrochen \u2026", "Cancelling installation\u2026"));
        return;
    case Action::SayCannotCancel:
        statusLabel->setText(T("Der Paketdienst kann diesen Schritt nicht abbrechen.",
                               "The package service cannot cancel this step."));
        return;
    case Action::Finish:
        finish();
        return;
    case Action::StartProduct:
        startProduct();
        return;
    case Action::ServiceGone:
        changePreview->stop();
        removalPlan->stop();
        installation->serviceLost();
        packageRemoval->serviceLost();
        return;
    case Action::Close:
        QDialog::reject();
        return;
    case Action::Leave:
        // The service finishes what it was asked to do; only the dialog goes.
        installation->leave();
        packageRemoval->leave();
        QDialog::reject();
        // Also out of a box the dialog waits on; main then returns and the folder goes with the
        // dialog.
        QCoreApplication::exit(0);
        return;
    case Action::TakeSelfUpdate:
        changePreview->leaveOutSizes();
        // As after the first reading: the install follows the preview's end, or starts now.
        if (!changePreview->running())
            handle(Event::PreviewEnded);
        return;
    case Action::PlanRemoval:
        setDetails(QString());
        statusLabel->setText(T("Es wird geprüft, was mit Orvelle entfernt wird \u2026",
                               "Checking what removing Orvelle takes with it\u2026"));
        removalPlan->start();
        return;
    case Action::AskRemoval:
        askRemoval();
        return;
    case Action::Remove:
        statusLabel->setText(
            T("Paketdienst wird vorbereitet \u2026", "Preparing the package service\u2026"));
        packageRemoval->start(removalPlan->result().packageId);
        return;
    case Action::ShowPlanEnd:
        showPlanEnd();
        return;
    case Action::ShowRemovalEnd:
        showRemovalEnd();
        return;
    }
}

void Setup::setStage(Stage stage)
{
    life.stage = stage;
    showStage();
}

void Setup::showStage()
{
    // Since Qt 6.7 the button box lays its buttons out anew when one is shown or hidden, hiding
    // each for a moment: the focus, and Return with it, would pass to the next button.
    QWidget *const focused = focusWidget();
    const Stage stage = life.stage;
    const bool selfUpdate = !expectedVersion.isEmpty();
    const bool attempt = DialogLife::attemptRuns(stage);

    if (stage == Stage::Done && !selfUpdate) {
        installButton->setText(T("Orvelle öffnen", "Open Orvelle"));
    } else {
        switch (offer) {
        case InstalledState::Offer::Update:
            installButton->setText(T("Aktualisieren", "Update"));
            break;
        case InstalledState::Offer::Reinstall:
            installButton->setText(T("Erneut installieren", "Reinstall"));
            break;
        case InstalledState::Offer::Install:
        case InstalledState::Offer::NotOlder:
            installButton->setText(T("Installieren", "Install"));
            break;
        case InstalledState::Offer::Repair:
        case InstalledState::Offer::RepairFiles:
            installButton->setText(T("Reparieren", "Repair"));
            break;
        }
    }
    // After a self-update the product opens by itself.
    installButton->setVisible(stage != Stage::Done || !selfUpdate);
    installButton->setEnabled((stage == Stage::Idle && installAllowed) ||
                              (stage == Stage::Done && !selfUpdate));

    // Secondary, beside Close: never the default, never where Install sits.
    removeButton->setVisible(!installedVersion.isEmpty() && stage != Stage::Reading &&
                             stage != Stage::Unusable && !(stage == Stage::Done && selfUpdate));
    removeButton->setEnabled(stage == Stage::Idle || (stage == Stage::Done && !selfUpdate));

    const bool removing = stage == Stage::Removing || stage == Stage::CancellingRemoval;
    closeButton->setText(attempt ? T("Abbrechen", "Cancel") : T("Schließen", "Close"));
    // Before the request a cancel is held locally, so it is always possible; after it, only
    // when the service allows it.
    closeButton->setEnabled(
        !attempt || (removing ? packageRemoval->canCancel() : installation->cancelPossible()));

    progressBar->setVisible(attempt);
    const int progress = removing ? packageRemoval->progress() : installation->progress();
    if (!attempt || progress < 0) {
        progressBar->setRange(0, 0);
    } else {
        progressBar->setRange(0, 100);
        progressBar->setValue(progress);
    }

    detailsButton->setVisible(!details.isEmpty());
    // A button that can no longer be pressed hands the focus to Close, never to Details, whose
    // box Return would then open.
    if (focused && focusWidget() != focused) {
        QWidget *const kept = focused->isVisible() && focused->isEnabled() ? focused : closeButton;
        if (kept->isVisible() && kept->isEnabled())
            kept->setFocus();
    }
}
