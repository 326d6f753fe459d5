#include "app/setup.h"
#include "app/text.h"
#include "packagetransaction.h"
#include "sentences.h"

#include <QCloseEvent>
#include <QDBusError>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

using namespace PackageKit;

namespace
{
QString cancelledText()
{
    return T("Installation abgebrochen.", "Installation cancelled.");
}
} // namespace

void Setup::startInstall()
{
    if (installCompleted && expectedVersion.isEmpty()) {
        startProduct(); // the button offers to open what was just installed
        return;
    }
    if (running || !packageValid || checkingBeforeInstall)
        return;
    // The system may have changed while the dialog waited for the click.
    checkingBeforeInstall = true;
    installButton->setEnabled(false); // one click, one attempt
    refreshInstalled([this](bool determined) {
        checkingBeforeInstall = false;
        if (!determined || !installAllowed || running)
            return;
        if (!previewing) {
            proceedToInstall();
            return;
        }
        // Nothing is installed before the user could see what it removes.
        installWaiting = true;
        installButton->setEnabled(false);
        statusLabel->setText(T("Es wird geprüft, was die Installation ändert \u2026",
                               "Checking what the installation changes\u2026"));
    });
}

void Setup::proceedToInstall()
{
    if (!previewRemovals.isEmpty() || planUnknown())
        askRemovals();
    else
        requestInstall();
}

bool Setup::planUnknown() const
{
    // Without the service, or without a bus, the installation ends at once and says why.
    return !previewPlanKnown && !previewServiceMissing && bus.isConnected();
}

void Setup::askRemovals()
{
    const bool unchecked = previewRemovals.isEmpty();
    auto *question = new QMessageBox(
        QMessageBox::Warning,
        unchecked ? T("Änderungen nicht geprüft", "Changes not checked")
                  : T("Pakete entfernen?", "Remove packages?"),
        unchecked ? T("Was die Installation von Orvelle %1 auf diesem System ändert, konnte "
                      "vorher nicht geprüft werden. Der Paketdienst kann dabei Pakete entfernen.",
                      "What installing Orvelle %1 changes on this system could not be checked "
                      "beforehand. The package service may remove packages while installing it.")
                        .arg(packageVersion)
                  : T("Die Installation von Orvelle %1 entfernt diese Pakete von diesem System: "
                      "%2.",
                      "Installing Orvelle %1 removes these packages from this system: %2.")
                        .arg(packageVersion, packageList(previewRemovals)),
        QMessageBox::NoButton, this);
    question->setObjectName(QStringLiteral("setupRemovalQuestion"));
    question->setTextFormat(Qt::PlainText);
    QPushButton *proceed =
        question->addButton(unchecked ? T("Trotzdem installieren", "Install Anyway")
                                      : T("Entfernen und installieren", "Remove and Install"),
                            QMessageBox::DestructiveRole);
    QPushButton *cancel = question->addButton(T("Abbrechen", "Cancel"), QMessageBox::RejectRole);
    // Nothing is removed on a reflex: Return and Escape both keep everything as it is.
    question->setDefaultButton(cancel);
    question->setEscapeButton(cancel);
    question->setAttribute(Qt::WA_DeleteOnClose);
    installButton->setEnabled(false);
    connect(question, &QMessageBox::finished, this, [this, question, proceed] {
        const bool accepted = question->clickedButton() == proceed;
        if (!accepted && installAllowed)
            statusLabel->clear(); // what was checked before the question no longer applies
        installButton->setEnabled(installAllowed && !running && !installCompleted);
        if (accepted && installAllowed && !running)
            requestInstall();
    });
    question->open();
}

void Setup::requestInstall()
{
    // A click waits for the preview; what is left is only the sizes of what it adds.
    if (previewing)
        previewUnknown();
    if (databaseInterrupted()) {
        refuseInstall(interruptedText(), QString());
        return;
    }
    if (!bus.isConnected()) {
        failure(T("Der System-Paketdienst ist nicht erreichbar.",
                  "The system package service is unavailable."),
                QString());
        return;
    }

    // Whether a reinstall changed anything shows only in dpkg's own record.
    reinstallMark = !installedVersion.isEmpty() && installedVersion == packageVersion
                        ? installedMark
                        : QByteArray();
    // Read beside the transaction: its end then has only the installed files to read.
    withCarriedFiles({});
    running = true;
    installWaiting = false;
    errorCode = 0;
    percentage = PackageKit::PercentageUnknown;
    transactionStatus = 0;
    waitedForLock = false;
    installRemovals.clear();
    setDetails(QString());
    installButton->setEnabled(false);
    closeButton->setText(T("Abbrechen", "Cancel"));
    closeButton->setEnabled(true);
    progressBar->setRange(0, 0);
    progressBar->show();
    statusLabel->setText(
        T("Paketdienst wird vorbereitet \u2026", "Preparing the package service\u2026"));

    const PackageTransaction::Request request{
        QStringLiteral("InstallFiles"),
        {QVariant::fromValue(qulonglong(PackageKit::FlagAllowReinstall)), QStringList{packagePath}},
        true};
    installTransaction = new PackageTransaction(bus, request, this);
    connect(installTransaction, &PackageTransaction::created, this, [this] {
        // The new transaction is left alone: nothing was asked of it yet.
        if (cancelRequested)
            failure(cancelledText(), QString());
    });
    connect(installTransaction, &PackageTransaction::hintsAccepted, this, [this] {
        if (cancelRequested) {
            failure(cancelledText(), QString());
            return;
        }
        statusLabel->setText(T("Systemfreigabe für die Installation wird angefordert \u2026",
                               "Requesting system authorization for installation\u2026"));
        transactionReady = true;
        watchSilence();
        closeButton->setEnabled(cancelAllowed);
    });
    connect(installTransaction, &PackageTransaction::callFailed, this,
            [this](const QDBusError &error) {
                // Before the install request a cancel is held here; it ends the attempt.
                if (cancelRequested && !transactionReady)
                    failure(cancelledText(), QString());
                else
                    dbusError(error);
            });
    connect(installTransaction, &PackageTransaction::package, this, &Setup::installPackage);
    connect(installTransaction, &PackageTransaction::errorCode, this, &Setup::packageError);
    connect(installTransaction, &PackageTransaction::propertiesChanged, this,
            &Setup::propertiesChanged);
    connect(installTransaction, &PackageTransaction::finished, this, &Setup::finished);
    connect(installTransaction, &PackageTransaction::cancelAnswered, this,
            [this](const QDBusError &error) {
                // On success the service ends the transaction and Finished reports it.
                if (!error.isValid())
                    return;
                cancelRequested = false;
                closeButton->setEnabled(cancelAllowed);
                statusLabel->setText(T("Der Paketdienst kann diesen Schritt nicht abbrechen.",
                                       "The package service cannot cancel this step."));
            });
    installTransaction->start();
}

void Setup::dbusError(const QDBusError &error)
{
    const QString name = error.name();
    const bool refused =
        name.contains(QLatin1String("Denied")) || name.contains(QLatin1String("Refused")) ||
        name.contains(QLatin1String("NotAuthorized")) || name.contains(QLatin1String("Cancelled"));
    if (refused)
        failure(
            T("Die Systemfreigabe wurde nicht erteilt.", "System authorization was not granted."),
            error.message());
    else if (error.type() == QDBusError::ServiceUnknown)
        // Nothing on the bus provides the service, not even by activation.
        failure(missingServiceText(), error.message());
    else
        failure(T("Der Paketdienst konnte die Installation nicht ausführen.",
                  "The package service could not perform the installation."),
                error.message());
}

void Setup::reject()
{
    if (!running) {
        QDialog::reject();
        return;
    }
    requestCancel();
}

void Setup::closeEvent(QCloseEvent *event)
{
    if (!running) {
        QDialog::closeEvent(event);
        return;
    }
    // Never close under a running installation; treat it as a request to cancel.
    event->ignore();
    requestCancel();
}

void Setup::requestCancel()
{
    // Once the install request is out, only the service can cancel, and only when it says so.
    if (cancelRequested || (transactionReady && !cancelAllowed))
        return;
    cancelRequested = true;
    closeButton->setEnabled(false);
    statusLabel->setText(
        T("Installation wird abgebrochen \u2026", "Cancelling installation\u2026"));
    // Before that, the request is held until the next reply of the start sequence ends the
    // attempt.
    if (transactionReady)
        cancelTransaction();
}

void Setup::cancelTransaction()
{
    if (installTransaction)
        installTransaction->cancel();
}

void Setup::serviceLost()
{
    previewUnknown();
    if (!running)
        return;
    const QStringList removed = installRemovals;
    endAttempt([this, removed](bool determined) {
        // The service may go after it has done its work, before it said so.
        if (determined && installedByAttempt()) {
            concludeAttempt(ExitSuccess, 0, removed, determined);
            return;
        }
        statusLabel->setText(T("Die Verbindung zum Paketdienst wurde unterbrochen.",
                               "The connection to the package service was lost."));
        setDetails(QString());
    });
}
