#include "app/callerstart.h"
#include "app/setup.h"
#include "app/text.h"
#include "outcome.h"
#include "servicetext.h"

#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <utility>

using namespace PackageKit;

namespace
{
// The status line for a transaction status; null for a status that changes nothing.
QString statusText(uint status)
{
    switch (status) {
    case StatusDownload:
        return T("Pakete werden heruntergeladen \u2026", "Downloading packages\u2026");
    case StatusInstall:
    case StatusUpdate:
    case StatusCommit:
    case StatusCopyFiles:
    case StatusRunHook:
        return T("Orvelle wird installiert \u2026", "Installing Orvelle\u2026");
    case StatusCleanup:
        return T("Installation wird abgeschlossen \u2026", "Finishing installation\u2026");
    case StatusDepResolve:
        return T("Abhängigkeiten werden geprüft \u2026", "Checking dependencies\u2026");
    case StatusWaitingForLock:
        return T("Eine andere Paketverwaltung ist noch beschäftigt.",
                 "Waiting for another package manager to finish.");
    case StatusWaitingForAuth:
        return T("Warten auf die Systemfreigabe \u2026", "Waiting for system authorization\u2026");
    default:
        return QString();
    }
}
} // namespace

void Setup::allowCancelChanged(bool allowed)
{
    if (!running)
        return;
    cancelAllowed = allowed;
    // Before the install request a cancel is held locally, so it is always possible.
    closeButton->setEnabled(!cancelRequested && (!transactionReady || cancelAllowed));
}

void Setup::percentageChanged(uint value)
{
    if (!running)
        return;
    percentage = value;
    showProgress();
}

void Setup::statusChanged(PackageKit::Status status)
{
    if (!running)
        return;
    transactionStatus = status;
    if (transactionStatus == StatusWaitingForLock)
        waitedForLock = true;
    showProgress();
    if (cancelRequested)
        return; // keep "Cancelling installation…" until the end
    const QString text = statusText(transactionStatus);
    if (!text.isNull())
        statusLabel->setText(text);
}

void Setup::showProgress()
{
    // The apt backend reports 100 just before it waits for the lock; a full bar beside the
    // waiting text would read as done.
    if (percentage > 100 || transactionStatus == StatusWaitingForLock) {
        progressBar->setRange(0, 0);
    } else {
        progressBar->setRange(0, 100);
        progressBar->setValue(int(percentage));
    }
}

void Setup::watchSilence()
{
    // However long the user takes to answer the password prompt is theirs.
    if (running && transactionReady && transactionStatus != StatusWaitingForAuth)
        silenceTimer->start();
    else
        silenceTimer->stop();
}

void Setup::installError(uint code, const QString &message)
{
    if (!running)
        return;
    watchSilence();
    errorCode = code;
    // Shown by finished; a failure replaces it with its own detail text.
    details = boundedDetails(message);
}

void Setup::recordRemoval(uint info, const QString &packageId)
{
    if (running)
        watchSilence();
    // The service recomputes its plan for the real run: what it removes is taken from here,
    // not from the simulation.
    if (running && (info == InfoRemoving || info == InfoObsoleting) &&
        !installRemovals.contains(packageId))
        installRemovals << packageId;
}

void Setup::startProduct()
{
    // As root on a user's behalf (sudo, pkexec), the product runs as that user or not at all.
    const CallerStart::Caller caller = CallerStart::currentCaller();
    QString error;
    if (caller.kind == CallerStart::Caller::Nobody
            ? QProcess::startDetached(paths.product, {}, QDir::homePath())
            : CallerStart::startAsCaller(caller, paths.product, &error)) {
        accept(); // the installer's work is done
        return;
    }
    if (caller.kind != CallerStart::Caller::Nobody) {
        const QString addition = Outcome::describe(Outcome::End::StartFromDesktop).status;
        // Added to the outcome's sentence once, however often Open Orvelle is pressed.
        if (!statusLabel->text().endsWith(addition))
            statusLabel->setText(statusLabel->text() + u' ' + addition);
        setDetails(error); // which step could not be taken safely
        return;
    }
    showStatus(Outcome::End::ProductNotStarted);
}

void Setup::installFinished(uint exit)
{
    if (!running)
        return;
    const quint32 error = errorCode;
    const QStringList removed = installRemovals;
    endAttempt([this, exit, error, removed](bool determined) {
        concludeAttempt(exit, error, removed, determined);
    });
}

bool Setup::installedByAttempt() const
{
    return packageVersion == installedVersion && packageArchitecture == installedArchitecture &&
           (reinstallMark.isEmpty() || installedMark != reinstallMark);
}

void Setup::concludeAttempt(uint exit, quint32 error, const QStringList &removed, bool determined)
{
    if (exit != ExitSuccess || error != 0 || !determined || !installedByAttempt()) {
        showOutcome(exit, error, removed, determined, InstalledFiles());
        return;
    }
    // The service installs from a file in a folder of the user's, which any of their processes
    // could have replaced: what counts is what is on the system now.
    endingAttempt = true;
    withCarriedFiles(
        [this, exit, error, removed, determined](std::shared_ptr<const CarriedFiles> carried) {
            auto files = std::make_shared<InstalledFiles>();
            runOffThread(
                this,
                [files, carried, root = paths.installRoot, list = paths.installedFileList] {
                    *files = compareInstalledFiles(*carried, root, list);
                },
                [this, exit, error, removed, determined, files] {
                    endingAttempt = false;
                    showOutcome(exit, error, removed, determined, *files);
                });
        });
}

void Setup::withCarriedFiles(const std::function<void(std::shared_ptr<const CarriedFiles>)> &then)
{
    if (carriedFiles) {
        if (then)
            then(carriedFiles);
        return;
    }
    if (then)
        carriedFilesWaiting << then;
    if (carriedFilesReading)
        return;
    carriedFilesReading = true;
    auto read = std::make_shared<CarriedFiles>();
    runOffThread(
        this,
        [read, resource = paths.packageResource, dpkgDeb = paths.dpkgDeb] {
            *read = readCarriedFiles(resource, dpkgDeb);
        },
        [this, read] {
            carriedFilesReading = false;
            if (read->read)
                carriedFiles = read; // a failed reading is tried again next time
            for (const auto &waiting : std::exchange(carriedFilesWaiting, {}))
                waiting(read);
        });
}

void Setup::showOutcome(uint exit, quint32 error, const QStringList &removed, bool determined,
                        const InstalledFiles &files)
{
    using Outcome::End;
    if (exit != ExitSuccess || error != 0) {
        showEnd(Outcome::failedTransaction(exit, error, details, waitedForLock), details);
        return;
    }
    if (!determined || packageVersion != installedVersion ||
        packageArchitecture != installedArchitecture) {
        showEnd(End::Unverified, details);
        return;
    }
    if (!reinstallMark.isEmpty() && installedMark == reinstallMark) {
        showEnd(End::NotReinstalled, details);
        return;
    }
    if (!files.compared) {
        showEnd(End::Unverified, details);
        return;
    }
    if (!files.differing.isEmpty()) {
        showEnd(End::FilesDiffer, files.differing.join(u'\n'));
        return;
    }
    installCompleted = true;
    showEnd(End::Installed, details, removed);
    if (expectedVersion.isEmpty()) {
        installButton->setText(T("Orvelle öffnen", "Open Orvelle"));
        installButton->setEnabled(true);
        installButton->setDefault(true);
        installButton->setFocus();
    } else {
        installButton->hide();
        closeButton->setDefault(true);
        closeButton->setFocus();
        startProduct();
    }
}
