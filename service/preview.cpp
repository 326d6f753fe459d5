#include "app/setup.h"
#include "app/text.h"
#include "package/run.h"
#include "packagetransaction.h"
#include "sentences.h"

#include <QDBusError>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtNumeric>

#include <limits>
#include <utility>

#include <sys/statvfs.h>

using namespace PackageKit;

namespace
{
// dpkg --verify hashes every file of the package: a large one on a cold disk takes a while.
const int verifyBound = 300000;
const int queryBound = 30000;

// What an unprivileged writer may still use where `path` lives, as apt reckons it; -1 where that
// is unknown. Asked of the file system itself: QStorageInfo looks the path up in the mount table,
// which a chroot does not show, and then knows nothing.
qint64 freeBytes(const QString &path)
{
    struct statvfs fs;
    if (statvfs(QFile::encodeName(path).constData(), &fs) != 0)
        return -1;
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

// A size the service reports, in bytes; -1 where it cannot be right (the service sends unsigned
// 64-bit figures).
qint64 sizeIn(const QVariant &value)
{
    bool ok = false;
    const qulonglong size = value.toULongLong(&ok);
    return ok && size <= qulonglong(std::numeric_limits<qint64>::max()) ? qint64(size) : -1;
}

// Sums sizes without overflow: a total past the largest figure stays there, which no disk has.
qint64 addSizes(qint64 total, qint64 size)
{
    qint64 sum = 0;
    return qAddOverflow(total, size, &sum) ? std::numeric_limits<qint64>::max() : sum;
}

QString unknownText()
{
    return T("Unbekannt", "Unknown");
}

QString nothingElseText()
{
    return T("Nichts weiter", "Nothing else");
}

// Where apt keeps a package's archive once downloaded: name_version_architecture.deb, with the
// epoch's colon quoted.
QString archiveFileName(const QString &packageId)
{
    QString version = packageId.section(u';', 1, 1);
    version.replace(u':', QLatin1String("%3a"));
    return packageId.section(u';', 0, 0) + u'_' + version + u'_' + packageId.section(u';', 2, 2) +
           QLatin1String(".deb");
}
} // namespace

void Setup::startPreview()
{
    if (running || previewing || !installAllowed)
        return;
    if (databaseInterrupted()) {
        alsoInstallsLabel->setText(unknownText());
        refuseInstall(interruptedText(), QString());
        return;
    }
    if (!bus.isConnected()) {
        alsoInstallsLabel->setText(unknownText());
        previewEnded();
        return;
    }
    previewing = true;
    previewSizing = false;
    previewVerifying = false;
    previewPackages.clear();
    previewRemovals.clear();
    previewInstallsItself = false;
    previewPlanKnown = false;
    previewServiceMissing = false;
    previewSizes.clear();
    previewUnpackedSizes.clear();
    showRemovals();
    alsoInstallsLabel->setText(T("Wird geprüft \u2026", "Checking\u2026"));
    alsoInstallsLabel->setToolTip(QString());
    previewTimer->start();
    // Allow reinstall as the installation does, plus simulate: nothing is changed and the
    // service asks for no authorization.
    startPreviewTransaction(QStringLiteral("InstallFiles"),
                            {QVariant::fromValue(qulonglong(FlagAllowReinstall | FlagSimulate)),
                             QStringList{packagePath}});
}

void Setup::startPreviewTransaction(const QString &method, const QVariantList &arguments)
{
    previewErrorCode = 0;
    previewErrorText.clear();
    if (previewTransaction)
        previewTransaction->deleteLater(); // the step before, over
    previewTransaction = new PackageTransaction(bus, {method, arguments, false}, this);
    connect(previewTransaction, &PackageTransaction::package, this, &Setup::previewPackage);
    connect(previewTransaction, &PackageTransaction::details, this, &Setup::previewDetails);
    connect(previewTransaction, &PackageTransaction::errorCode, this, &Setup::previewError);
    connect(previewTransaction, &PackageTransaction::finished, this, &Setup::previewFinished);
    connect(previewTransaction, &PackageTransaction::callFailed, this,
            [this](const QDBusError &error) {
                if (error.type() == QDBusError::ServiceUnknown)
                    previewMissingService(error);
                else
                    previewUnknown();
            });
    previewTransaction->start();
}

void Setup::endPreview(const QString &rowText)
{
    if (previewTransaction) {
        // Its end no longer matters; cancelling lets an installation queued behind it start.
        previewTransaction->abandon(PackageTransaction::Leave::Cancel);
        previewTransaction->deleteLater();
        previewTransaction = nullptr;
    }
    previewing = false;
    previewSizing = false;
    previewVerifying = false;
    previewTimer->stop();
    alsoInstallsLabel->setText(rowText);
    showRemovals();
    previewEnded();
}

void Setup::previewEnded()
{
    // A self-update, and a click that came while the preview ran, go on once they know what
    // the installation changes.
    if ((!selfUpdateWaiting && !installWaiting) || running)
        return;
    selfUpdateWaiting = false;
    const bool clicked = std::exchange(installWaiting, false);
    if (!installAllowed)
        return; // refused: the status line says why
    if (clicked)
        statusLabel->clear();
    proceedToInstall();
}

void Setup::previewUnknown()
{
    if (!previewing)
        return;
    // Once the simulation has listed the packages, only their sizes or the files are unknown.
    if (previewVerifying)
        endPreview(nothingElseText());
    else
        endPreview(previewSizing ? previewSummary(false) : unknownText());
}

void Setup::previewMissingService(const QDBusError &error)
{
    previewServiceMissing = true;
    endPreview(unknownText());
    // Said at once; Install stays enabled so that it works once PackageKit is installed.
    statusLabel->setText(missingServiceText());
    setDetails(error.message());
}

void Setup::previewPackage(uint info, const QString &packageId)
{
    if (!previewing || previewSizing)
        return;
    if (info == InfoRemoving || info == InfoObsoleting) {
        if (!previewRemovals.contains(packageId))
            previewRemovals << packageId;
        return;
    }
    if (info != InfoInstalling && info != InfoUpdating && info != InfoReinstalling &&
        info != InfoDowngrading)
        return;
    if (packageNameOf(packageId) == QLatin1String("orvelle"))
        previewInstallsItself = true;
    else if (!previewPackages.contains(packageId))
        previewPackages << packageId;
}

void Setup::previewDetails(const QVariantMap &values)
{
    if (!previewing || !previewSizing)
        return;
    // The data field of the ID may differ from the simulation's: name, version and architecture
    // say which package it is.
    const QString package =
        values.value(QStringLiteral("package-id")).toString().section(u';', 0, 2);
    // PackageKit 1.2 reports only "size", which its apt backend fills with the archive's size
    // for a package that is not installed. 1.3 says "download-size" outright, and its "size" is
    // then what the package takes once installed.
    const QVariant downloadSize = values.value(QStringLiteral("download-size"));
    const qint64 size = sizeIn(values.value(QStringLiteral("size")));
    if (downloadSize.isValid()) {
        previewSizes.insert(package, sizeIn(downloadSize));
        previewUnpackedSizes.insert(package, size);
    } else {
        previewSizes.insert(package, size);
    }
}

void Setup::previewError(uint code, const QString &message)
{
    if (!previewing)
        return;
    previewErrorCode = code;
    previewErrorText = boundedDetails(message);
}

void Setup::previewFinished(uint exit)
{
    if (!previewing)
        return;
    if (exit != ExitSuccess || previewErrorCode != 0) {
        const QString serviceText = previewErrorText;
        if (previewSizing) {
            previewUnknown();
        } else if (namesInterruptedDatabase(serviceText)) {
            refuseInstall(interruptedText(), serviceText);
            endPreview(unknownText());
        } else if (previewErrorCode == ErrorCannotRemoveSystemPackage) {
            refuseInstall(systemPackagesText(packageVersion), serviceText);
            endPreview(unknownText());
        } else if (previewErrorCode == ErrorNoSpaceOnDevice || namesFullDisk(serviceText)) {
            refuseInstall(diskSpaceText(), serviceText);
            endPreview(unknownText());
        } else if (isDependencyError(previewErrorCode)) {
            refuseDependencies(serviceText);
        } else {
            endPreview(unknownText());
        }
        return;
    }
    if (previewSizing) {
        refuseWithoutSpace(uncachedDownloadSize());
        endPreview(previewSummary(true));
        return;
    }
    previewPlanKnown = true;
    // A self-update shows no sizes; it only needs to know what would be removed.
    if (!previewPackages.isEmpty() && expectedVersion.isEmpty()) {
        previewSizing = true;
        startPreviewTransaction(QStringLiteral("GetDetails"), {previewPackages});
        return;
    }
    if (!previewPackages.isEmpty()) {
        refuseWithoutSpace(0);
        endPreview(previewSummary(false));
        return;
    }
    if (!previewInstallsItself && !installedVersion.isEmpty() &&
        installedVersion == packageVersion) {
        checkReinstall();
        return;
    }
    refuseWithoutSpace(0);
    endPreview(nothingElseText());
}

void Setup::refuseDependencies(const QString &serviceText)
{
    // A conflict with an installed package that the resolver would not remove is a package the
    // system needs; any other is a dependency the system cannot provide.
    const QStringList conflicting = conflictingPackages(serviceText);
    if (conflicting.isEmpty()) {
        refuseInstall(dependenciesText(packageVersion), serviceText);
        endPreview(unknownText());
        return;
    }
    previewTimer->stop(); // the query has a bound of its own, and its answer decides
    runInBackground(this,
                    {{paths.dpkgQuery, QStringList{QStringLiteral("-W"),
                                                   QStringLiteral("-f=${db:Status-Status}\\n")} +
                                           conflicting}},
                    queryBound, [this, serviceText](const QList<ToolResult> &results) {
                        if (!previewing)
                            return; // Install was pressed meanwhile
                        const bool installed = results[0].output.split('\n').contains("installed");
                        refuseInstall(installed ? systemPackagesText(packageVersion)
                                                : dependenciesText(packageVersion),
                                      serviceText);
                        endPreview(unknownText());
                    });
}

void Setup::checkReinstall()
{
    // A reinstall the service would not carry out: say so before anyone is asked for a
    // password, and say what would help instead.
    previewVerifying = true;
    alsoInstallsLabel->setText(nothingElseText());
    // Hashing a large package's files on a cold disk takes longer than the service may: the
    // check has a bound of its own, and its answer decides whether installing can help.
    previewTimer->stop();
    runInBackground(this, {{paths.dpkg, {QStringLiteral("--verify"), QStringLiteral("orvelle")}}},
                    verifyBound, [this](const QList<ToolResult> &results) {
                        if (!previewing || !previewVerifying)
                            return; // Install was pressed meanwhile
                        // A check that did not finish tells nothing about the files: the plain
                        // sentence, which holds whatever they are.
                        const QString damaged = damagedFiles(results[0]);
                        if (damaged.isEmpty())
                            refuseInstall(alreadyInstalledText(), QString());
                        else
                            refuseInstall(
                                T("Orvelle %1 ist installiert, aber einige seiner Dateien fehlen "
                                  "oder wurden verändert. Entferne Orvelle und starte dieses "
                                  "Installationsprogramm dann erneut.",
                                  "Orvelle %1 is installed, but some of its files are missing or "
                                  "changed. Remove Orvelle, then run this installer again.")
                                    .arg(packageVersion),
                                damaged);
                        endPreview(nothingElseText());
                    });
}

qint64 Setup::uncachedDownloadSize() const
{
    // An archive apt already holds is not downloaded again. -1 when a figure is not known.
    qint64 download = 0;
    for (const QString &packageId : previewPackages) {
        if (QFile::exists(paths.downloadCache + u'/' + archiveFileName(packageId)))
            continue;
        const qint64 size = previewSizes.value(packageId.section(u';', 0, 2), -1);
        if (size < 0)
            return -1;
        download = addSizes(download, size);
    }
    return download;
}

void Setup::refuseWithoutSpace(qint64 download)
{
    // The service checks the download cache only in some versions, and what the packages take
    // once unpacked never: both are checked here, before the password. What the added packages
    // take unpacked PackageKit 1.3 reports; where 1.2 does not, their archives stand in for it,
    // and what would be removed is not subtracted: the check can then miss a shortage, but it
    // never stops an installation that has room.
    const qint64 cacheFree = freeBytes(paths.downloadCache);
    const qint64 programsFree = freeBytes(paths.programFiles);
    QString shortage;
    if (download > 0 && cacheFree >= 0 && download > cacheFree)
        shortage = T("Herunterzuladen: %1. Frei in %2: %3.", "To download: %1. Free in %2: %3.")
                       .arg(sizeText(download), paths.downloadCache, sizeText(cacheFree));
    // A figure that cannot be right counts as unknown: it neither adds room nor takes it.
    qint64 unpacked = packageInstalledSize;
    for (const QString &packageId : previewPackages) {
        const QString package = packageId.section(u';', 0, 2);
        const qint64 size = previewUnpackedSizes.value(package, previewSizes.value(package, -1));
        if (size >= 0)
            unpacked = addSizes(unpacked, size);
    }
    if (shortage.isEmpty() && unpacked > 0 && programsFree >= 0 && unpacked > programsFree)
        shortage = T("Installiert mindestens: %1. Frei in %2: %3.",
                     "Installed at least: %1. Free in %2: %3.")
                       .arg(sizeText(unpacked), paths.programFiles, sizeText(programsFree));
    if (!shortage.isEmpty())
        refuseInstall(diskSpaceText(), shortage);
}

void Setup::showRemovals()
{
    removesLabel->setText(packageList(previewRemovals));
    formLayout->setRowVisible(removesLabel, !previewRemovals.isEmpty());
    if (previewing || !installAllowed || !details.isEmpty())
        return; // the result is not known yet, or a reason is behind Details
    // What the tooltip shows, where the keyboard and screen readers reach it too.
    QStringList lines;
    const auto section = [&lines](const QString &heading, const QStringList &packageIds) {
        if (packageIds.isEmpty())
            return;
        QStringList names;
        for (const QString &packageId : packageIds)
            names << packageNameOf(packageId);
        names.sort();
        if (!lines.isEmpty())
            lines << QString();
        lines << heading << names;
    };
    section(T("Installiert zusätzlich:", "Also installs:"), previewPackages);
    section(T("Entfernt:", "Removes:"), previewRemovals);
    setDetails(lines.join(u'\n'));
}

QString Setup::previewSummary(bool sized)
{
    QStringList names;
    for (const QString &packageId : std::as_const(previewPackages))
        names << packageNameOf(packageId);
    names.sort();
    QStringList lines;
    for (qsizetype i = 0; i < names.size(); i += 5)
        lines << names.mid(i, 5).join(QStringLiteral(", "));
    alsoInstallsLabel->setToolTip(lines.join(u'\n'));

    const qint64 download = sized ? uncachedDownloadSize() : 0;
    const qsizetype count = previewPackages.size();
    if (count == 0)
        return nothingElseText();
    if (download <= 0) {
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
