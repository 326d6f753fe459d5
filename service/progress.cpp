#include "app/callerstart.h"
#include "app/setup.h"
#include "app/text.h"
#include "sentences.h"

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
QString unverifiedText()
{
    return T("Der Paketdienst ist fertig. Die installierte Version konnte nicht bestätigt werden.",
             "The package service finished, but the installed version could not be verified.");
}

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

void Setup::propertiesChanged(const QVariantMap &values)
{
    if (!running)
        return;
    const auto allowCancel = values.constFind(QStringLiteral("AllowCancel"));
    if (allowCancel != values.constEnd()) {
        cancelAllowed = allowCancel->toBool();
        // Before the install request a cancel is held locally, so it is always possible.
        closeButton->setEnabled(!cancelRequested && (!transactionReady || cancelAllowed));
    }
    const auto reportedPercentage = values.constFind(QStringLiteral("Percentage"));
    if (reportedPercentage != values.constEnd())
        percentage = reportedPercentage->toUInt();
    const auto status = values.constFind(QStringLiteral("Status"));
    if (status != values.constEnd()) {
        transactionStatus = status->toUInt();
        if (transactionStatus == StatusWaitingForLock)
            waitedForLock = true;
    }
    watchSilence();
    if (reportedPercentage != values.constEnd() || status != values.constEnd())
        showProgress();
    if (cancelRequested)
        return; // keep "Cancelling installation…" until the end
    if (status != values.constEnd()) {
        const QString text = statusText(transactionStatus);
        if (!text.isNull())
            statusLabel->setText(text);
    }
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

void Setup::packageError(uint code, const QString &message)
{
    if (!running)
        return;
    watchSilence();
    errorCode = code;
    // Shown by finished; a failure replaces it with its own detail text.
    details = boundedDetails(message);
}

void Setup::installPackage(uint info, const QString &packageId)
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
        const QString addition =
            T("Starte Orvelle von deinem Desktop aus.", "Start Orvelle from your desktop.");
        // Added to the outcome's sentence once, however often Open Orvelle is pressed.
        if (!statusLabel->text().endsWith(addition))
            statusLabel->setText(statusLabel->text() + u' ' + addition);
        setDetails(error); // which step could not be taken safely
        return;
    }
    statusLabel->setText(T("Orvelle %1 ist installiert. Bitte öffne Orvelle über das "
                           "Anwendungsmenü.",
                           "Orvelle %1 is installed. Open Orvelle from the application menu.")
                             .arg(packageVersion));
}

void Setup::finished(uint exit)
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
    const bool success = exit == ExitSuccess && error == 0;
    if (success && determined && packageVersion == installedVersion &&
        packageArchitecture == installedArchitecture) {
        if (!reinstallMark.isEmpty() && installedMark == reinstallMark) {
            // The apt backend ignores the reinstall flag and reports success for doing nothing.
            statusLabel->setText(T("Orvelle %1 war bereits installiert. Der Paketdienst hat es "
                                   "nicht erneut installiert.",
                                   "Orvelle %1 was already installed. The package service did "
                                   "not install it again.")
                                     .arg(packageVersion));
        } else if (!files.compared) {
            statusLabel->setText(unverifiedText());
        } else if (!files.differing.isEmpty()) {
            statusLabel->setText(T("Das installierte Orvelle ist nicht das, das dieser Installer "
                                   "mitbringt.",
                                   "The installed Orvelle is not the one this installer carries."));
            setDetails(T("Diese Dateien weichen ab:", "These files differ:") + u'\n' +
                       files.differing.join(u'\n'));
            return;
        } else {
            installCompleted = true;
            // What the service removed is named, whether the simulation foresaw it or not.
            statusLabel->setText(removed.isEmpty()
                                     ? T("Orvelle %1 ist installiert.", "Orvelle %1 is installed.")
                                           .arg(packageVersion)
                                     : T("Orvelle %1 ist installiert. Entfernt: %2.",
                                         "Orvelle %1 is installed. Removed: %2.")
                                           .arg(packageVersion, packageList(removed)));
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
    } else if (success) {
        statusLabel->setText(unverifiedText());
    } else if (exit == ExitCancelled || exit == ExitCancelledPriority ||
               error == ErrorTransactionCancelled || error == ErrorCancelledPriority) {
        statusLabel->setText(T("Installation abgebrochen.", "Installation cancelled."));
    } else if (error == ErrorNotAuthorized) {
        statusLabel->setText(
            T("Die Systemfreigabe wurde nicht erteilt.", "System authorization was not granted."));
    } else if (namesInterruptedDatabase(details)) {
        // Reported after a lock wait, with the lock's error code, but no wait will end it.
        statusLabel->setText(interruptedText());
    } else if (error == ErrorNoSpaceOnDevice || namesFullDisk(details)) {
        // A full disk fails the download too; the network advice would send the user astray.
        statusLabel->setText(diskSpaceText());
    } else if (error == ErrorNoNetwork || error == ErrorPackageDownloadFailed ||
               error == ErrorRepoNotAvailable || error == ErrorNoMoreMirrorsToTry) {
        statusLabel->setText(T("Die Pakete, die Orvelle braucht, konnten nicht heruntergeladen "
                               "werden. Prüfe die Internetverbindung und versuche es erneut.",
                               "The packages that Orvelle needs could not be downloaded. Check "
                               "the internet connection and try again."));
    } else if (isDependencyError(error)) {
        statusLabel->setText(dependenciesText(packageVersion));
    } else if (waitedForLock) {
        // The service's own reason (cannot get lock, or a package it no longer finds after the
        // wait) says nothing useful to a person: a retry works.
        statusLabel->setText(T(
            "Eine andere Paketverwaltung war beschäftigt. Versuche es erneut, wenn sie fertig ist.",
            "Another package manager was busy. Try again when it has finished."));
    } else if (error == ErrorPackageAlreadyInstalled || error == ErrorAllPackagesAlreadyInstalled) {
        statusLabel->setText(
            T("Der Paketdienst meldet, dass diese Version bereits installiert ist.",
              "The package service reports that this version is already installed."));
    } else {
        statusLabel->setText(T("Die Installation konnte nicht abgeschlossen werden.",
                               "The installation could not be completed."));
    }
    setDetails(details);
}
