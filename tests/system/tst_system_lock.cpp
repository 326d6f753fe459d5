// The project's database lock as the tiers take it (DatabaseLock), as the scripts and benches take
// it (scripts/databaselock.py) and as people take it by hand (flock(1)), on a lock file of the
// test's own: a second holder waits for the first, and a program that a holder started does not
// keep the lock once the holder lets go.

#include "systemtier.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace SystemTier;

namespace
{
// Runs python3 with the scripts' folder importable; the script reads the lock's path as
// sys.argv[1].
QStringList python(const QString &script, const QString &lockPath)
{
    return {QStringLiteral("-c"),
            QStringLiteral("import sys\nsys.path.insert(0, %1)\nimport databaselock\n")
                    .arg(QStringLiteral("'") + qEnvironmentVariable("ORVELLE_SCRIPTS") +
                         QStringLiteral("'")) +
                script,
            lockPath};
}

// Whether another program gets the lock at once.
bool freeForOthers(const QString &lockPath)
{
    return command(QStringLiteral("flock"),
                   {QStringLiteral("--nonblock"), lockPath, QStringLiteral("true")})
               .exitCode == 0;
}
} // namespace

class DatabaseLockTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void samePath();
    void secondHolderWaits_data();
    void secondHolderWaits();
    void startedProgramKeepsNothing();
    void startedProgramKeepsNothingFromScripts();

private:
    QTemporaryDir work;
    QString lockPath;
};

void DatabaseLockTest::initTestCase()
{
    QVERIFY2(!qEnvironmentVariable("ORVELLE_SCRIPTS").isEmpty(), "ORVELLE_SCRIPTS is not set");
    QVERIFY(work.isValid());
    lockPath = work.filePath(QStringLiteral("orvelle-dpkg.lock"));
}

// The tiers and the scripts lock one file.
void DatabaseLockTest::samePath()
{
    const CommandResult printed =
        command(QStringLiteral("python3"), python(QStringLiteral("print(databaselock.PATH)"), {}));
    QVERIFY2(printed.exitCode == 0, qPrintable(printed.describe(QStringLiteral("python3"))));
    QCOMPARE(printed.output, databaseLockPath);
}

void DatabaseLockTest::secondHolderWaits_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("flock(1)") << QStringLiteral("flock")
                              << QStringList{lockPath, QStringLiteral("echo"),
                                             QStringLiteral("held")};
    QTest::newRow("the scripts' helper")
        << QStringLiteral("python3")
        << python(QStringLiteral("databaselock.hold('test', sys.argv[1])\nprint('held')"),
                  lockPath);
}

void DatabaseLockTest::secondHolderWaits()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);

    DatabaseLock first(lockPath);
    const QString locked = first.acquire();
    QVERIFY2(locked.isEmpty(), qPrintable(locked));
    QProcess second;
    second.start(program, arguments);
    QVERIFY(second.waitForStarted(10000));
    // It neither fails nor goes ahead while the first holds the lock.
    QVERIFY(!second.waitForFinished(1500));
    QCOMPARE(second.readAllStandardOutput(), QByteArray());

    first.release();
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.readAllStandardOutput(), QByteArray("held\n"));
}

// As a daemon started by a tier (the system bus) would: it outlives the holder's hold.
void DatabaseLockTest::startedProgramKeepsNothing()
{
    DatabaseLock lock(lockPath);
    const QString locked = lock.acquire();
    QVERIFY2(locked.isEmpty(), qPrintable(locked));
    QVERIFY(!freeForOthers(lockPath));
    QProcess daemon;
    daemon.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(daemon.waitForStarted(10000));
    lock.release();
    const bool free = freeForOthers(lockPath);
    daemon.kill();
    daemon.waitForFinished(5000);
    QVERIFY2(free, "the started program keeps the lock");
}

void DatabaseLockTest::startedProgramKeepsNothingFromScripts()
{
    // The helper holds the lock, starts a program that stays, keeping the descriptors that are
    // open on exec, and ends; it tells the program's process id.
    const CommandResult held = command(
        QStringLiteral("python3"),
        python(QStringLiteral("import subprocess\n"
                              "databaselock.hold('test', sys.argv[1])\n"
                              "print(subprocess.Popen(['sleep', '600'], close_fds=False).pid)"),
               lockPath));
    QVERIFY2(held.exitCode == 0, qPrintable(held.describe(QStringLiteral("python3"))));
    bool numeric = false;
    const pid_t daemon = held.output.toInt(&numeric);
    QVERIFY2(numeric && daemon > 0, qPrintable(held.output));
    const bool free = freeForOthers(lockPath);
    ::kill(daemon, SIGKILL);
    QVERIFY2(free, "the program that the helper started keeps the lock");
}

QTEST_GUILESS_MAIN(DatabaseLockTest)
#include "tst_system_lock.moc"
