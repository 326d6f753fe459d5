#include "changepreview.h"

#include "package/run.h"
#include "package/text.h"
#include "packagekit.h"
#include "packagetransaction.h"
#include "servicetext.h"

#include <QDBusError>
#include <QFile>
#include <QTimer>
#include <QtNumeric>

#include <limits>

#include <sys/statvfs.h>

using namespace PackageKit;
using Outcome::End;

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

// Where apt keeps a package's archive once downloaded: name_version_architecture.deb, with the
// epoch's colon quoted.
QString archiveFileName(const QString &packageId)
{
    QString version = packageId.section(u';', 1, 1);
    version.replace(u':', QLatin1String("%3a"));
    return packageId.section(u';', 0, 0) + u'_' + version + u'_' + packageId.section(u';', 2, 2) +
           QLatin1String(".deb");
}

// One line per file that differs from what the package installed, "missing" or the failed
// checks, then a "c" for configuration files, then the path. Configuration files are the
// administrator's to change, and reinstalling would not restore them either.
QString damagedFiles(const ToolResult &verify)
{
    if (verify.exitCode != 0)
        return QString();
    QStringList damaged;
    for (const QByteArray &line : verify.output.split('\n')) {
        const bool configuration = line.size() > 12 && line.mid(9, 3) == " c ";
        if (!line.trimmed().isEmpty() && !configuration)
            damaged << QString::fromUtf8(line);
    }
    return damaged.join(u'\n');
}
} // namespace

ChangePreview::ChangePreview(const QDBusConnection &bus, const SystemPaths &paths, QObject *parent)
    : QObject(parent), bus(bus), paths(paths), bound(new QTimer(this))
{
    bound->setSingleShot(true);
    bound->setInterval(30000);
    connect(bound, &QTimer::timeout, this, &ChangePreview::stop);
}

void ChangePreview::start(const Subject &what)
{
    if (isRunning)
        return;
    subject = what;
    outcome = Result();
    installsItself = false;
    sizes.clear();
    unpackedSizes.clear();
    if (!bus.isConnected()) {
        emit ended();
        return;
    }
    isRunning = true;
    sizing = false;
    verifying = false;
    bound->start();
    // Allow reinstall as the installation does, plus simulate: nothing is changed and the
    // service asks for no authorization.
    startTransaction(QStringLiteral("InstallFiles"),
                     {QVariant::fromValue(qulonglong(FlagAllowReinstall | FlagSimulate)),
                      QStringList{subject.packagePath}});
}

void ChangePreview::startTransaction(const QString &method, const QVariantList &arguments)
{
    errorCode = 0;
    errorText.clear();
    if (transaction)
        transaction->deleteLater(); // the step before, over
    transaction = new PackageTransaction(bus, {method, arguments, false}, this);
    connect(transaction, &PackageTransaction::package, this, &ChangePreview::package);
    connect(transaction, &PackageTransaction::details, this, &ChangePreview::details);
    connect(transaction, &PackageTransaction::errorCode, this,
            [this](uint code, const QString &text) {
                if (!isRunning)
                    return;
                errorCode = code;
                errorText = boundedDetails(text);
            });
    connect(transaction, &PackageTransaction::finished, this, &ChangePreview::finished);
    connect(transaction, &PackageTransaction::callFailed, this, &ChangePreview::callFailed);
    transaction->start();
}

void ChangePreview::stop()
{
    // Once the simulation has listed the packages, only their sizes or the files are unknown.
    if (isRunning)
        end();
}

void ChangePreview::end()
{
    // Its end no longer matters; cancelling lets an installation queued behind it start.
    PackageTransaction::release(transaction, PackageTransaction::Leave::Cancel);
    isRunning = false;
    sizing = false;
    verifying = false;
    bound->stop();
    emit ended();
}

void ChangePreview::callFailed(const QDBusError &error)
{
    if (!isRunning)
        return;
    if (error.type() == QDBusError::ServiceUnknown) {
        outcome.serviceMissing = true;
        outcome.serviceError = error.message();
    }
    end();
}

void ChangePreview::refuse(End refusal, const QString &detailText)
{
    outcome.refusal = refusal;
    outcome.refusalDetails = detailText;
    end();
}

void ChangePreview::package(uint info, const QString &packageId)
{
    if (!isRunning || sizing)
        return;
    if (info == InfoRemoving || info == InfoObsoleting) {
        if (!outcome.removals.contains(packageId))
            outcome.removals << packageId;
        return;
    }
    if (info != InfoInstalling && info != InfoUpdating && info != InfoReinstalling &&
        info != InfoDowngrading)
        return;
    if (packageNameOf(packageId) == QLatin1String("orvelle"))
        installsItself = true;
    else if (!outcome.adds.contains(packageId))
        outcome.adds << packageId;
}

void ChangePreview::details(const QVariantMap &values)
{
    if (!isRunning || !sizing)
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
        sizes.insert(package, sizeIn(downloadSize));
        unpackedSizes.insert(package, size);
    } else {
        sizes.insert(package, size);
    }
}

void ChangePreview::finished(uint exit)
{
    if (!isRunning)
        return;
    if (exit != ExitSuccess || errorCode != 0) {
        if (sizing) {
            end(); // only the sizes are unknown
            return;
        }
        const End refusal = Outcome::simulationRefusal(errorCode, errorText);
        if (refusal != End::None)
            refuse(refusal, errorText);
        else if (isDependencyError(errorCode))
            refuseDependencies(errorText);
        else
            end();
        return;
    }
    if (sizing) {
        outcome.download = uncachedDownloadSize();
        refuseWithoutSpace(outcome.download);
        end();
        return;
    }
    outcome.listed = true;
    if (!outcome.adds.isEmpty() && subject.withSizes) {
        sizing = true;
        startTransaction(QStringLiteral("GetDetails"), {outcome.adds});
        return;
    }
    if (outcome.adds.isEmpty() && !installsItself && !subject.installedVersion.isEmpty() &&
        subject.installedVersion == subject.packageVersion) {
        checkReinstall();
        return;
    }
    refuseWithoutSpace(0);
    end();
}

void ChangePreview::refuseDependencies(const QString &serviceText)
{
    // A conflict with an installed package that the resolver would not remove is a package the
    // system needs; any other is a dependency the system cannot provide.
    const QStringList conflicting = conflictingPackages(serviceText);
    if (conflicting.isEmpty()) {
        refuse(End::Dependencies, serviceText);
        return;
    }
    bound->stop(); // the query has a bound of its own, and its answer decides
    runInBackground(this,
                    {{paths.dpkgQuery, QStringList{QStringLiteral("-W"),
                                                   QStringLiteral("-f=${db:Status-Status}\\n")} +
                                           conflicting}},
                    queryBound, [this, serviceText](const QList<ToolResult> &results) {
                        if (!isRunning)
                            return; // Install was pressed meanwhile
                        const bool installed = results[0].output.split('\n').contains("installed");
                        refuse(installed ? End::SystemPackages : End::Dependencies, serviceText);
                    });
}

void ChangePreview::checkReinstall()
{
    // A reinstall the service would not carry out: say so before anyone is asked for a
    // password, and say what would help instead. Hashing a large package's files on a cold disk
    // takes longer than the service may: the check has a bound of its own, and its answer
    // decides whether installing can help.
    verifying = true;
    bound->stop();
    runInBackground(this, {{paths.dpkg, {QStringLiteral("--verify"), QStringLiteral("orvelle")}}},
                    verifyBound, [this](const QList<ToolResult> &results) {
                        if (!isRunning || !verifying)
                            return; // Install was pressed meanwhile
                        // A check that did not finish tells nothing about the files: the plain
                        // sentence, which holds whatever they are.
                        const QString damaged = damagedFiles(results[0]);
                        refuse(damaged.isEmpty() ? End::AlreadyInstalled : End::FilesDamaged,
                               damaged);
                    });
}

qint64 ChangePreview::uncachedDownloadSize() const
{
    // An archive apt already holds is not downloaded again. -1 when a figure is not known.
    qint64 download = 0;
    for (const QString &packageId : outcome.adds) {
        if (QFile::exists(paths.downloadCache + u'/' + archiveFileName(packageId)))
            continue;
        const qint64 size = sizes.value(packageId.section(u';', 0, 2), -1);
        if (size < 0)
            return -1;
        download = addSizes(download, size);
    }
    return download;
}

void ChangePreview::refuseWithoutSpace(qint64 download)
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
    qint64 unpacked = qMax<qint64>(0, subject.packageInstalledSize);
    for (const QString &packageId : std::as_const(outcome.adds)) {
        const QString package = packageId.section(u';', 0, 2);
        const qint64 size = unpackedSizes.value(package, sizes.value(package, -1));
        if (size >= 0)
            unpacked = addSizes(unpacked, size);
    }
    if (shortage.isEmpty() && unpacked > 0 && programsFree >= 0 && unpacked > programsFree)
        shortage = T("Installiert mindestens: %1. Frei in %2: %3.",
                     "Installed at least: %1. Free in %2: %3.")
                       .arg(sizeText(unpacked), paths.programFiles, sizeText(programsFree));
    if (!shortage.isEmpty()) {
        outcome.refusal = End::NoDiskSpace;
        outcome.refusalDetails = shortage;
    }
}
