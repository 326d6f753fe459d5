/*
 * Puts the machine's dpkg database into the state a data row asks for, lets Setup::readPackage()
 * look at it, and compares the labels, button and status that result. initTestCase() must hold the
 * database lock before anything touches dpkg; it then builds the packages which the rows later
 * pick by key. init() and cleanup() purge orvelle around every row, so the rows do not depend on
 * their order. The tool paths of Setup are left as they are, and only the environment is varied.
 */
#include "common/packagefixtures.h"
#include "common/sentences.h"
#include "common/setupprobe.h"
#include "system/systemtier.h"

#include <QDir>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// The installed-state check against this machine's real package database and the real dpkg
// tools, with the real carried package (1.5.1). Installs test packages named orvelle with dpkg,
// so it needs root and holds the project's database lock for its run.
class InstalledStateSystemTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void installedState_data();
    void installedState();

private:
    // A member, so that it outlives cleanupTestCase(), whose purge still changes the database.
    SystemTier::DatabaseLock lock;
    QTemporaryDir work;
    QString host;
    QString foreign;
    QHash<QString, QString> packages; // by version; "foreign" for the other architecture
};

namespace
{
const QString dpkg = QStringLiteral("/usr/bin/dpkg");

// Leaves no trace of orvelle in the database, configuration files included.
bool purgeOrvelle(QString *error)
{
    // The outcome of the purge itself is not judged here. It only fills in the error text, and the
    // query below decides.
    runFixtureTool(dpkg, {QStringLiteral("--purge"), QStringLiteral("orvelle")}, error);
    // dpkg-query -W exits with 1 when it knows no such package. Leftover configuration files still
    // count as an entry and give 0, and a failure of the query itself gives 2, so neither passes
    // as purged.
    QProcess query;
    query.start(QStringLiteral("/usr/bin/dpkg-query"),
                {QStringLiteral("-W"), QStringLiteral("orvelle")});
    return query.waitForFinished(60000) && query.exitStatus() == QProcess::NormalExit &&
           query.exitCode() == 1;
}
} // namespace

// Runs once before the rows. If a check in here fails, Qt Test runs none of them.
void InstalledStateSystemTest::initTestCase()
{
    QVERIFY2(::geteuid() == 0, "installs packages with dpkg: run as root");
    // An empty answer means the lock is held; any other text is the reason it is not.
    const QString locked = lock.acquire();
    QVERIFY2(locked.isEmpty(), qPrintable(locked));
    QVERIFY(work.isValid());
    // The rows expect English texts, so the machine's own locale must not choose the wording.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    host = hostArchitecture();
    QVERIFY(!host.isEmpty());
    foreign = foreignArchitecture();

    QString error;
    // One version below the carried 1.5.1, one equal to it and one above, so that the comparison
    // has each of its three outcomes.
    for (const char *version : {"1.4.0", "1.5.1", "2.0.0"}) {
        const QString path =
            buildPackage(work.path(), QStringLiteral("orvelle-%1").arg(QLatin1String(version)),
                         QStringLiteral("orvelle"), QLatin1String(version), host, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        packages.insert(QLatin1String(version), path);
    }
    // Same name and version as the 1.5.1 package above, so that in its row only the architecture
    // differs.
    const QString foreignPath =
        buildPackage(work.path(), QStringLiteral("orvelle-foreign"), QStringLiteral("orvelle"),
                     QStringLiteral("1.5.1"), foreign, &error);
    QVERIFY2(!foreignPath.isEmpty(), qPrintable(error));
    packages.insert(QStringLiteral("foreign"), foreignPath);

    QVERIFY2(purgeOrvelle(&error), qPrintable(error));
}

void InstalledStateSystemTest::cleanupTestCase()
{
    QString error;
    QVERIFY2(purgeOrvelle(&error), qPrintable(error));
}

// A leftover 2.0.0 would turn the install of 1.4.0 into a downgrade, and leftover configuration
// files would blur the "not installed" row.
void InstalledStateSystemTest::init()
{
    QString error;
    QVERIFY2(purgeOrvelle(&error), qPrintable(error));
}

// Also after a failed row, so that the next one starts from a clean database.
void InstalledStateSystemTest::cleanup()
{
    QString error;
    QVERIFY2(purgeOrvelle(&error), qPrintable(error));
}

void InstalledStateSystemTest::installedState_data()
{
    QTest::addColumn<QString>("installed"); // key into packages; empty: none
    QTest::addColumn<bool>("removed");      // removed again, configuration files kept
    // Handed to Setup; empty means that no version was requested. It is set only in rows where
    // that version is already installed, because with an older one or none readPackage() would
    // start an installation.
    QTest::addColumn<QString>("updateTo");
    QTest::addColumn<QString>("installedLabel");
    QTest::addColumn<QString>("installedArchitecture");
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("otherDatabase"); // the caller's environment names an empty one

    const QString install = QStringLiteral("Install");
    const QString reinstall = QStringLiteral("Reinstall");

    QTest::newRow("not installed")
        << QString() << false << QString() << Sentence::noInstalledVersion << QString() << install
        << true << QString() << false;
    // After --remove dpkg still records the package, but its status is config-files. The dialog
    // must show the same as for a package that was never there.
    QTest::newRow("configuration files remain")
        << QStringLiteral("1.5.1") << true << QString() << Sentence::noInstalledVersion << QString()
        << install << true << QString() << false;
    QTest::newRow("older") << QStringLiteral("1.4.0") << false << QString()
                           << QStringLiteral("1.4.0") << host << QStringLiteral("Update") << true
                           << QString() << false;
    QTest::newRow("same version") << QStringLiteral("1.5.1") << false << QString()
                                  << QStringLiteral("1.5.1") << host << reinstall << true
                                  << QString() << false;
    // With 1.5.1 both requested and present there is nothing to update. The button keeps its
    // Reinstall text but is disabled, and the status gives the reason.
    QTest::newRow("same version, update-to")
        << QStringLiteral("1.5.1") << false << QStringLiteral("1.5.1") << QStringLiteral("1.5.1")
        << host << reinstall << false << Sentence::sameVersion << false;
    QTest::newRow("newer") << QStringLiteral("2.0.0") << false << QString()
                           << QStringLiteral("2.0.0") << host << install << false
                           << QStringLiteral("A newer version of Orvelle is already installed.")
                           << false;
    // The architecture expected is that of the installed package, not the host's, and the equal
    // version alone is enough for Reinstall.
    QTest::newRow("same version, other architecture")
        << QStringLiteral("foreign") << false << QString() << QStringLiteral("1.5.1") << foreign
        << reinstall << true << QString() << false;
    // dpkg's variables in the caller's environment never reach the tools: they read the
    // database the package service writes.
    QTest::newRow("older, another database named")
        << QStringLiteral("1.4.0") << false << QString() << QStringLiteral("1.4.0") << host
        << QStringLiteral("Update") << true << QString() << true;
    // Were the empty database read, nothing would count as installed and the version label and
    // button text would both differ.
    QTest::newRow("same version, update-to, another database named")
        << QStringLiteral("1.5.1") << false << QStringLiteral("1.5.1") << QStringLiteral("1.5.1")
        << host << reinstall << false << Sentence::sameVersion << true;
}

void InstalledStateSystemTest::installedState()
{
    QFETCH(QString, installed);
    QFETCH(bool, removed);
    QFETCH(QString, updateTo);
    QFETCH(QString, installedLabel);
    QFETCH(QString, installedArchitecture);
    QFETCH(QString, buttonText);
    QFETCH(bool, enabled);
    QFETCH(QString, status);
    QFETCH(bool, otherDatabase);

    QString error;
    if (!installed.isEmpty()) {
        QStringList arguments;
        // dpkg refuses an architecture the machine has not enabled; forcing it for this one
        // package leaves the machine's architecture list alone.
        if (installed == QLatin1String("foreign"))
            arguments << QStringLiteral("--force-architecture");
        arguments << QStringLiteral("--install") << packages.value(installed);
        runFixtureTool(dpkg, arguments, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    if (removed) {
        runFixtureTool(dpkg, {QStringLiteral("--remove"), QStringLiteral("orvelle")}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Proves that the row tests what its name says: dpkg drops a package without configuration
        // files or removal scripts entirely on --remove, which would just repeat the first row.
        const QByteArray state =
            runFixtureTool(QStringLiteral("/usr/bin/dpkg-query"),
                           {QStringLiteral("-W"), QStringLiteral("-f=${db:Status-Status}"),
                            QStringLiteral("orvelle")},
                           &error);
        QVERIFY2(state == "config-files", qPrintable(error + QString::fromUtf8(state)));
    }

    // Declared at function level so that the directory still exists while the tools run.
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    if (otherDatabase) {
        // An empty database, as dpkg would read it.
        QDir(empty.path()).mkpath(QStringLiteral("admin/updates"));
        QDir(empty.path()).mkpath(QStringLiteral("admin/info"));
        QFile status(empty.filePath(QStringLiteral("admin/status")));
        // Opening for writing creates the file with no content, which stands for a database
        // without packages.
        QVERIFY(status.open(QIODevice::WriteOnly));
        status.close();
        // Both variables are set before Setup is constructed, so the constructor and readPackage()
        // both run with them in the environment.
        qputenv("DPKG_ADMINDIR", QFile::encodeName(empty.filePath(QStringLiteral("admin"))));
        qputenv("DPKG_ROOT", QFile::encodeName(empty.path()));
    }
    Setup setup(updateTo);
    SetupProbe probe(setup);
    setup.readPackage();
    // Must come before the first check. A failing check returns from the function, and the
    // variables would then reach the purge in cleanup(), which would look at the empty database
    // instead of the real one.
    qunsetenv("DPKG_ADMINDIR");
    qunsetenv("DPKG_ROOT");

    QVERIFY(probe.packageValid());
    QCOMPARE(probe.packageVersion(), QStringLiteral("1.5.1"));
    QCOMPARE(probe.installedVersionLabel()->text(), installedLabel);
    QCOMPARE(probe.installedArchitecture(), installedArchitecture);
    QCOMPARE(probe.installButton()->text(), buttonText);
    QCOMPARE(probe.installButton()->isEnabled(), enabled);
    QCOMPARE(probe.statusLabel()->text(), status);
    QCOMPARE(probe.running(), false);
}

QTEST_MAIN(InstalledStateSystemTest)
#include "tst_installedstate_system.moc"
