#include "app/busnames.h"
#include "app/setup.h"
#include "app/text.h"
#include "sentences.h"

#include <QDBusMessage>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>

namespace
{
const uint waitingForLock = 30;

// The status line for a transaction status; null for a status that changes nothing.
QString statusText(uint status)
{
    switch (status) {
    case 8:
        return T("Pakete werden heruntergeladen \u2026", "Downloading packages\u2026");
    case 9:
    case 10:
    case 16:
    case 35:
    case 36:
        return T("Orvelle wird installiert \u2026", "Installing Orvelle\u2026");
    case 11:
        return T("Installation wird abgeschlossen \u2026", "Finishing installation\u2026");
    case 13:
        return T("Abhängigkeiten werden geprüft \u2026", "Checking dependencies\u2026");
    case waitingForLock:
        return T("Eine andere Paketverwaltung ist noch beschäftigt.",
                 "Waiting for another package manager to finish.");
    case 31:
        return T("Warten auf die Systemfreigabe \u2026", "Waiting for system authorization\u2026");
    default:
        return QString();
    }
}
} // namespace

void Setup::propertiesChanged(const QString &iface, const QVariantMap &values, const QStringList &,
                              const QDBusMessage &message)
{
    if (!running || message.path() != transactionPath || iface != transactionInterface)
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
        if (transactionStatus == waitingForLock)
            waitedForLock = true;
    }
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
    if (percentage > 100 || transactionStatus == waitingForLock) {
        progressBar->setRange(0, 0);
    } else {
        progressBar->setRange(0, 100);
        progressBar->setValue(int(percentage));
    }
}

void Setup::packageError(uint code, const QString &message, const QDBusMessage &signal)
{
    if (!running || signal.path() != transactionPath)
        return;
    errorCode = code;
    // Shown by finished; a failure replaces it with its own detail text.
    details = boundedDetails(message);
}

void Setup::startProduct()
{
    if (QProcess::startDetached(paths.product, {}, QDir::homePath())) {
        accept(); // the installer's work is done
        return;
    }
    statusLabel->setText(T("Orvelle %1 ist installiert. Bitte öffne Orvelle über das "
                           "Anwendungsmenü.",
                           "Orvelle %1 is installed. Open Orvelle from the application menu.")
                             .arg(packageVersion));
}

void Setup::finished(uint exit, uint, const QDBusMessage &signal)
{
    if (!running || signal.path() != transactionPath)
        return;
    const quint32 error = errorCode;
    const bool determined = endAttempt();

    const bool success = exit == 1 && error == 0;
    if (success && determined && packageVersion == installedVersion &&
        packageArchitecture == installedArchitecture) {
        if (!reinstallMark.isEmpty() && lastModified() == reinstallMark) {
            // The apt backend ignores the reinstall flag and reports success for doing nothing.
            statusLabel->setText(T("Orvelle %1 war bereits installiert. Der Paketdienst hat es "
                                   "nicht erneut installiert.",
                                   "Orvelle %1 was already installed. The package service did "
                                   "not install it again.")
                                     .arg(packageVersion));
        } else {
            installCompleted = true;
            statusLabel->setText(
                T("Orvelle %1 ist installiert.", "Orvelle %1 is installed.").arg(packageVersion));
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
        statusLabel->setText(
            T("Der Paketdienst ist fertig. Die installierte Version konnte nicht bestätigt werden.",
              "The package service finished, but the installed version could not be verified."));
    } else if (exit == 3 || exit == 9 || error == 17 || error == 65) {
        statusLabel->setText(T("Installation abgebrochen.", "Installation cancelled."));
    } else if (error == 48) {
        statusLabel->setText(
            T("Die Systemfreigabe wurde nicht erteilt.", "System authorization was not granted."));
    } else if (namesInterruptedDatabase(details)) {
        // Reported after a lock wait, with the lock's error code, but no wait will end it.
        statusLabel->setText(interruptedText());
    } else if (error == 2 || error == 10 || error == 37 || error == 43) {
        // No network, download failed, repo-not-available, no-more-mirrors-to-try.
        statusLabel->setText(T("Die Pakete, die Orvelle braucht, konnten nicht heruntergeladen "
                               "werden. Prüfe die Internetverbindung und versuche es erneut.",
                               "The packages that Orvelle needs could not be downloaded. Check "
                               "the internet connection and try again."));
    } else if (error == 46) {
        statusLabel->setText(
            T("Für die Installation von Orvelle ist nicht genug freier Speicherplatz vorhanden.",
              "There is not enough free disk space to install Orvelle."));
    } else if (isDependencyError(error)) {
        statusLabel->setText(dependenciesText(packageVersion));
    } else if (waitedForLock) {
        // The service's own reason (cannot get lock, or a package it no longer finds after the
        // wait) says nothing useful to a person: a retry works.
        statusLabel->setText(T(
            "Eine andere Paketverwaltung war beschäftigt. Versuche es erneut, wenn sie fertig ist.",
            "Another package manager was busy. Try again when it has finished."));
    } else if (error == 9 || error == 41) {
        statusLabel->setText(
            T("Der Paketdienst meldet, dass diese Version bereits installiert ist.",
              "The package service reports that this version is already installed."));
    } else {
        statusLabel->setText(T("Die Installation konnte nicht abgeschlossen werden.",
                               "The installation could not be completed."));
    }
    setDetails(details);
}
