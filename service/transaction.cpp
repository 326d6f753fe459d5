#include "app/busnames.h"
#include "app/setup.h"
#include "app/text.h"
#include "sentences.h"

#include <QCloseEvent>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <limits>

namespace
{
QString cancelledText()
{
    return T("Installation abgebrochen.", "Installation cancelled.");
}
} // namespace

template <typename Callback>
void Setup::call(const QString &method, const QList<QVariant> &arguments, Callback callback)
{
    const QString path = transactionPath;
    QDBusMessage message =
        QDBusMessage::createMethodCall(service, path, transactionInterface, method);
    message.setArguments(arguments);
    // Only the install request may make the service ask for a password, and the user may take
    // as long as they like to answer it.
    const bool install = method == QLatin1String("InstallFiles");
    message.setInteractiveAuthorizationAllowed(install);
    const int timeout = install ? std::numeric_limits<int>::max() : 10000;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, timeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, path, callback] {
        watcher->deleteLater();
        if (!running || transactionPath != path)
            return; // the attempt this reply belongs to is over
        callback(watcher->error());
    });
}

void Setup::startInstall()
{
    if (installCompleted && expectedVersion.isEmpty()) {
        startProduct(); // the button offers to open what was just installed
        return;
    }
    if (running || !packageValid)
        return;
    // The system may have changed while the dialog waited for the click.
    if (refreshInstalled() && installAllowed)
        requestInstall();
}

void Setup::requestInstall()
{
    if (previewing)
        previewUnknown(); // the installation does not wait for it, nor take its transaction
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
                        ? lastModified()
                        : QByteArray();
    running = true;
    errorCode = 0;
    percentage = 101;
    transactionStatus = 0;
    waitedForLock = false;
    setDetails(QString());
    installButton->setEnabled(false);
    closeButton->setText(T("Abbrechen", "Cancel"));
    closeButton->setEnabled(true);
    progressBar->setRange(0, 0);
    progressBar->show();
    statusLabel->setText(
        T("Paketdienst wird vorbereitet \u2026", "Preparing the package service\u2026"));

    const QDBusMessage request =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/PackageKit"),
                                       service, QStringLiteral("CreateTransaction"));
    const quint64 attempt = ++generation;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(request, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, attempt] {
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        watcher->deleteLater();
        if (!running || generation != attempt)
            return;
        if (cancelRequested) {
            // The new transaction is left alone: nothing was asked of it yet.
            failure(cancelledText(), QString());
            return;
        }
        if (reply.isError()) {
            dbusError(reply.error());
            return;
        }
        transactionPath = reply.value().path();
        // Bound to the service's name, so no other client of the bus can drive the attempt.
        if (!bus.connect(service, transactionPath, transactionInterface, QStringLiteral("Finished"),
                         this, SLOT(finished(uint, uint, QDBusMessage))) ||
            !bus.connect(service, transactionPath, transactionInterface,
                         QStringLiteral("ErrorCode"), this,
                         SLOT(packageError(uint, QString, QDBusMessage))) ||
            !bus.connect(
                service, transactionPath, propertiesInterface, QStringLiteral("PropertiesChanged"),
                this, SLOT(propertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)))) {
            dbusError(bus.lastError());
            return;
        }
        const QStringList hints{QStringLiteral("interactive=true"),
                                QStringLiteral("locale=") + QLocale().name()};
        call(QStringLiteral("SetHints"), {hints}, [this](const QDBusError &error) {
            if (cancelRequested) {
                failure(cancelledText(), QString());
                return;
            }
            if (error.isValid()) {
                dbusError(error);
                return;
            }
            statusLabel->setText(T("Systemfreigabe für die Installation wird angefordert \u2026",
                                   "Requesting system authorization for installation\u2026"));
            transactionReady = true;
            closeButton->setEnabled(cancelAllowed);
            const qulonglong allowReinstall = 16;
            call(QStringLiteral("InstallFiles"),
                 {QVariant::fromValue(allowReinstall), QStringList{packagePath}},
                 [this](const QDBusError &error) {
                     if (error.isValid())
                         dbusError(error);
                 });
        });
    });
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
    call(QStringLiteral("Cancel"), {}, [this](const QDBusError &error) {
        // On success the service ends the transaction and Finished reports it.
        if (!error.isValid())
            return;
        cancelRequested = false;
        closeButton->setEnabled(cancelAllowed);
        statusLabel->setText(T("Der Paketdienst kann diesen Schritt nicht abbrechen.",
                               "The package service cannot cancel this step."));
    });
}

void Setup::serviceLost()
{
    previewUnknown();
    if (running)
        failure(T("Die Verbindung zum Paketdienst wurde unterbrochen.",
                  "The connection to the package service was lost."),
                QString());
}
