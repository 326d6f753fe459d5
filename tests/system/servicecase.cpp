#include "servicecase.h"

#include <QFile>
#include <QTest>

#include <csignal>

using namespace SystemTier;

void ServiceCase::ownPackage(const QString &package, bool essential)
{
    ownPackages.append({package, essential});
}

void ServiceCase::archivePackage(const QString &package)
{
    archivePackages << package;
    if (!installedVersion(package).isEmpty())
        installedBefore << package;
    archivesBefore << cachedArchives(package);
}

bool ServiceCase::installedBeforeCase(const QString &package) const
{
    return installedBefore.contains(package);
}

void ServiceCase::initTestCase()
{
    // Before the case reads the database; a bus started below does not inherit it.
    const QString locked = lock.acquire();
    QVERIFY2(locked.isEmpty(), qPrintable(locked));
    QVERIFY2(!carriedVersion().isEmpty(), "ORVELLE_PACKAGE_VERSION is not set");
    // Before anything in this process touches the system bus.
    const QString bus = ensureSystemBus();
    QVERIFY2(bus.isEmpty(), qPrintable(bus));
    QVERIFY(workDirectory.isValid());
    carriedPackage = workDirectory.filePath(QStringLiteral("carried.deb"));
    QVERIFY(QFile::copy(SystemPaths().packageResource, carriedPackage));
    ownPackage(QStringLiteral("orvelle"));
    productsBefore = productProcesses();
    prepare();
    if (QTest::currentTestFailed())
        return;
    cleanup(); // leftovers of an interrupted run
}

void ServiceCase::init()
{
    restore();
    if (!watchRequests)
        return;
    const QString watching = requests.start();
    QVERIFY2(watching.isEmpty(), qPrintable(watching));
}

void ServiceCase::cleanup()
{
    probe.reset();
    setup.reset();
    requests.stop();
    const QStringList undone = undo();
    restore();
    for (const QString &error : undone)
        QVERIFY2(error.isEmpty(), qPrintable(error));
}

void ServiceCase::cleanupTestCase()
{
    cleanup();
    finish();
    lock.release();
}

// The machine as the case found it: its own packages purged, an archive package gone unless it
// was there before, no archive left that a test downloaded, no product left running that a test
// started (each stopped by its process id).
void ServiceCase::restore()
{
    const QSet<qint64> started = productProcesses() - productsBefore;
    for (const qint64 pid : started)
        ::kill(pid_t(pid), SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT((productProcesses() & started).isEmpty(), 10000);

    QStringList errors;
    for (const auto &[package, essential] : std::as_const(ownPackages))
        errors << purgePackage(package, essential);
    for (const QString &package : std::as_const(archivePackages)) {
        if (!installedBefore.contains(package))
            errors << purgePackage(package);
        const QStringList archives = cachedArchives(package);
        for (const QString &archive : archives) {
            if (!archivesBefore.contains(archive) && !QFile::remove(archive))
                errors << QStringLiteral("cannot remove ") + archive;
        }
    }
    for (const QString &error : std::as_const(errors))
        QVERIFY2(error.isEmpty(), qPrintable(error));
}

void ServiceCase::openDialog(const QString &package, const QString &expectedVersion)
{
    setup = std::make_unique<Setup>(expectedVersion);
    probe = std::make_unique<SetupProbe>(*setup);
    if (!package.isEmpty())
        setup->paths.packageResource = package;
    setup->show();
    QVERIFY(QTest::qWaitForWindowExposed(setup.get()));
    setup->readPackage();
    QVERIFY(probe->packageValid());
    QCOMPARE(probe->packageVersion(), carriedVersion());
}
