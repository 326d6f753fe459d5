#include "app/busnames.h"
#include "app/setup.h"
#include "app/text.h"
#include "sentences.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <limits>

namespace
{
// Package info values of a simulation for what would be put on the system.
const uint infoUpdating = 11;
const uint infoInstalling = 12;
const uint infoReinstalling = 19;
const uint infoDowngrading = 20;

QString packageName(const QString &packageId)
{
    return packageId.section(u';', 0, 0);
}

QString unknownText()
{
    return T("Unbekannt", "Unknown");
}

// What the preview listens to on its transaction; connected and removed as one.
struct PreviewSignal {
    const char *member;
    const char *slot;
};
const PreviewSignal previewSignals[] = {
    {"Package", SLOT(previewPackage(uint, QString, QString, QDBusMessage))},
    {"Details", SLOT(previewDetails(QVariantMap, QDBusMessage))},
    {"ErrorCode", SLOT(previewError(uint, QString, QDBusMessage))},
    {"Finished", SLOT(previewFinished(uint, uint, QDBusMessage))},
};
} // namespace

void Setup::startPreview()
{
    if (!expectedVersion.isEmpty() || running || previewing || !installAllowed)
        return;
    if (databaseInterrupted()) {
        alsoInstallsLabel->setText(unknownText());
        refuseInstall(interruptedText(), QString());
        return;
    }
    if (!bus.isConnected()) {
        alsoInstallsLabel->setText(unknownText());
        return;
    }
    previewing = true;
    previewSizing = false;
    previewPackages.clear();
    previewInstallsItself = false;
    previewSizes.clear();
    alsoInstallsLabel->setText(T("Wird geprüft \u2026", "Checking\u2026"));
    alsoInstallsLabel->setToolTip(QString());
    previewTimer->start();
    // Allow reinstall (16) as the installation does, plus simulate (4): nothing is changed and
    // the service asks for no authorization.
    const qulonglong simulateInstall = 16 | 4;
    previewTransaction(QStringLiteral("InstallFiles"),
                       {QVariant::fromValue(simulateInstall), QStringList{packagePath}});
}

void Setup::previewTransaction(const QString &method, const QList<QVariant> &arguments)
{
    previewErrorCode = 0;
    previewErrorText.clear();
    const QDBusMessage request =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/PackageKit"),
                                       service, QStringLiteral("CreateTransaction"));
    const quint64 preview = ++previewGeneration;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(request, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, preview, method, arguments] {
                const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
                watcher->deleteLater();
                if (!previewing || previewGeneration != preview)
                    return; // Install was pressed, or the preview gave up
                if (reply.isError()) {
                    if (reply.error().type() == QDBusError::ServiceUnknown)
                        previewMissingService(reply.error());
                    else
                        previewUnknown();
                    return;
                }
                previewPath = reply.value().path();
                // Bound to the service's name, as the installation's signals are.
                for (const PreviewSignal &each : previewSignals) {
                    if (!bus.connect(service, previewPath, transactionInterface,
                                     QLatin1String(each.member), this, each.slot)) {
                        previewUnknown();
                        return;
                    }
                }
                const QStringList hints{QStringLiteral("interactive=false"),
                                        QStringLiteral("locale=") + QLocale().name()};
                previewCall(QStringLiteral("SetHints"), {hints},
                            [this, method, arguments](const QDBusError &error) {
                                if (error.isValid()) {
                                    previewUnknown();
                                    return;
                                }
                                previewCall(method, arguments, [this](const QDBusError &error) {
                                    if (error.isValid())
                                        previewUnknown();
                                });
                            });
            });
}

template <typename Callback>
void Setup::previewCall(const QString &method, const QList<QVariant> &arguments, Callback callback)
{
    const QString path = previewPath;
    QDBusMessage message =
        QDBusMessage::createMethodCall(service, path, transactionInterface, method);
    message.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, path, callback] {
        watcher->deleteLater();
        if (!previewing || previewPath != path)
            return;
        callback(watcher->error());
    });
}

void Setup::endPreview(const QString &rowText)
{
    if (!previewPath.isEmpty()) {
        for (const PreviewSignal &each : previewSignals)
            bus.disconnect(service, previewPath, transactionInterface, QLatin1String(each.member),
                           this, each.slot);
        // Its end no longer matters; cancelling lets an installation queued behind it start.
        QDBusMessage cancel = QDBusMessage::createMethodCall(
            service, previewPath, transactionInterface, QStringLiteral("Cancel"));
        cancel.setAutoStartService(false);
        bus.send(cancel);
    }
    previewPath.clear();
    ++previewGeneration; // voids a transaction reply that is still on its way
    previewing = false;
    previewSizing = false;
    previewTimer->stop();
    alsoInstallsLabel->setText(rowText);
}

void Setup::previewUnknown()
{
    // Once the simulation has listed the packages, only their sizes are unknown.
    if (previewing)
        endPreview(previewSizing ? previewSummary(false) : unknownText());
}

void Setup::previewMissingService(const QDBusError &error)
{
    endPreview(unknownText());
    // Said at once; Install stays enabled so that it works once PackageKit is installed.
    statusLabel->setText(missingServiceText());
    setDetails(error.message());
}

void Setup::previewPackage(uint info, const QString &packageId, const QString &,
                           const QDBusMessage &signal)
{
    if (!previewing || previewSizing || signal.path() != previewPath)
        return;
    if (info != infoInstalling && info != infoUpdating && info != infoReinstalling &&
        info != infoDowngrading)
        return;
    if (packageName(packageId) == QLatin1String("orvelle"))
        previewInstallsItself = true;
    else if (!previewPackages.contains(packageId))
        previewPackages << packageId;
}

void Setup::previewDetails(const QVariantMap &values, const QDBusMessage &signal)
{
    if (!previewing || !previewSizing || signal.path() != previewPath)
        return;
    // PackageKit 1.2.6 reports only "size", which its apt backend fills with the archive's size
    // for a package that is not installed; later versions may say "download-size" outright.
    const quint64 unknown = std::numeric_limits<quint64>::max();
    quint64 size = values.value(QStringLiteral("download-size"), unknown).toULongLong();
    if (size == unknown)
        size = values.value(QStringLiteral("size")).toULongLong();
    previewSizes.insert(values.value(QStringLiteral("package-id")).toString(), qint64(size));
}

void Setup::previewError(uint code, const QString &message, const QDBusMessage &signal)
{
    if (!previewing || signal.path() != previewPath)
        return;
    previewErrorCode = code;
    previewErrorText = boundedDetails(message);
}

void Setup::previewFinished(uint exit, uint, const QDBusMessage &signal)
{
    if (!previewing || signal.path() != previewPath)
        return;
    for (const PreviewSignal &each : previewSignals)
        bus.disconnect(service, previewPath, transactionInterface, QLatin1String(each.member), this,
                       each.slot);
    previewPath.clear(); // over: nothing to cancel

    if (exit != 1 || previewErrorCode != 0) {
        const QString serviceText = previewErrorText;
        if (previewSizing) {
            previewUnknown();
        } else if (namesInterruptedDatabase(serviceText)) {
            endPreview(unknownText());
            refuseInstall(interruptedText(), serviceText);
        } else if (isDependencyError(previewErrorCode)) {
            endPreview(unknownText());
            refuseInstall(dependenciesText(packageVersion), serviceText);
        } else {
            endPreview(unknownText());
        }
        return;
    }
    if (previewSizing) {
        endPreview(previewSummary(true));
        return;
    }

    if (!previewPackages.isEmpty()) {
        previewSizing = true;
        previewTransaction(QStringLiteral("GetDetails"), {previewPackages});
        return;
    }
    endPreview(T("Nichts weiter", "Nothing else"));
    if (!previewInstallsItself && !installedVersion.isEmpty() &&
        installedVersion == packageVersion) {
        // A reinstall the service would not carry out: say so before anyone is asked for a
        // password, and say what would help instead.
        const QString damaged = damagedFiles();
        if (damaged.isEmpty())
            refuseInstall(alreadyInstalledText(), QString());
        else
            refuseInstall(T("Orvelle %1 ist installiert, aber einige seiner Dateien fehlen oder "
                            "wurden verändert. Entferne Orvelle und starte dieses "
                            "Installationsprogramm dann erneut.",
                            "Orvelle %1 is installed, but some of its files are missing or "
                            "changed. Remove Orvelle, then run this installer again.")
                              .arg(packageVersion),
                          damaged);
    }
}

QString Setup::previewSummary(bool sized)
{
    QStringList names;
    for (const QString &packageId : std::as_const(previewPackages))
        names << packageName(packageId);
    names.sort();
    QStringList lines;
    for (qsizetype i = 0; i < names.size(); i += 5)
        lines << names.mid(i, 5).join(QStringLiteral(", "));
    alsoInstallsLabel->setToolTip(lines.join(u'\n'));

    qint64 download = 0;
    for (const qint64 size : std::as_const(previewSizes))
        download += size;
    const qsizetype count = previewPackages.size();
    if (!sized || download <= 0) {
        return count == 1 ? T("1 Paket aus den Paketquellen des Systems",
                              "1 package from the system's package sources")
                          : T("%1 Pakete aus den Paketquellen des Systems",
                              "%1 packages from the system's package sources")
                                .arg(count);
    }
    if (count == 1)
        return T("1 Paket aus den Paketquellen des Systems, %1 herunterzuladen",
                 "1 package from the system's package sources, %1 to download")
            .arg(sizeText(download));
    return T("%1 Pakete aus den Paketquellen des Systems, %2 herunterzuladen",
             "%1 packages from the system's package sources, %2 to download")
        .arg(QString::number(count), sizeText(download));
}

void Setup::refuseInstall(const QString &reason, const QString &detailText)
{
    // An installation could not help: stop before anyone is asked for a password.
    installAllowed = false;
    installButton->setEnabled(false);
    statusLabel->setText(reason);
    setDetails(detailText);
}
