#include "app/setup.h"
#include "app/text.h"
#include "packagetransaction.h"

#include <QCloseEvent>
#include <QDBusError>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

using namespace PackageKit;

void Setup::requestInstall()
{
    if (databaseInterrupted()) {
        refuseInstall(Outcome::End::DatabaseInterrupted);
        return;
    }
    if (!bus.isConnected()) {
        failure(Outcome::End::ServiceUnavailable);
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
    transactionStatus = StatusUnknown;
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
            failure(Outcome::End::Cancelled);
    });
    connect(installTransaction, &PackageTransaction::hintsAccepted, this, [this] {
        if (cancelRequested) {
            failure(Outcome::End::Cancelled);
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
                    failure(Outcome::End::Cancelled);
                else
                    failure(Outcome::failedCall(error), error.message());
            });
    connect(installTransaction, &PackageTransaction::package, this, &Setup::recordRemoval);
    connect(installTransaction, &PackageTransaction::errorCode, this, &Setup::installError);
    connect(installTransaction, &PackageTransaction::allowCancelChanged, this,
            &Setup::allowCancelChanged);
    connect(installTransaction, &PackageTransaction::percentageChanged, this,
            &Setup::percentageChanged);
    connect(installTransaction, &PackageTransaction::statusChanged, this, &Setup::statusChanged);
    connect(installTransaction, &PackageTransaction::progressReported, this, &Setup::watchSilence);
    connect(installTransaction, &PackageTransaction::finished, this, &Setup::installFinished);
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
    if (!running)
        return;
    const QStringList removed = installRemovals;
    endAttempt([this, removed](bool determined) {
        // The service may go after it has done its work, before it said so.
        if (determined && installedByAttempt()) {
            concludeAttempt(ExitSuccess, 0, removed, determined);
            return;
        }
        showEnd(Outcome::End::ServiceLost);
    });
}
