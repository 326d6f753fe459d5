// The real executable's command line: help, rejected arguments and parser errors end the process
// without a window; accepted arguments open the dialog.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace
{

const QString germanDescription = QStringLiteral("Installiert das eingebettete Orvelle-Paket.");
const QString englishDescription = QStringLiteral("Installs the embedded Orvelle package.");
const QString germanOption =
    QStringLiteral("Startet die Installation der erwarteten Version direkt.");
const QString englishOption = QStringLiteral("Starts installing the expected version immediately.");
const QString optionSyntax = QStringLiteral("--update-to <version>");

// Generous for a loaded machine; a process that shows its window never ends by itself.
constexpr int exitTimeoutMs = 15000;

// One run of the installer with a private temporary folder: the dialog's constructor creates its
// temporary directory there, so none in it afterwards proves no dialog was built.
class InstallerRun
{
public:
    InstallerRun(const QStringList &arguments, const QString &locale)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("LANGUAGE"));
        environment.remove(QStringLiteral("LC_MESSAGES"));
        environment.insert(QStringLiteral("LANG"), locale);
        environment.insert(QStringLiteral("LC_ALL"), locale);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // An attempt started by --update-to must never reach the machine's package service.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                           QStringLiteral("unix:path=/nonexistent/orvelle-test-bus"));
        environment.insert(QStringLiteral("TMPDIR"), temporaryFolder.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(ORVELLE_SETUP_EXECUTABLE), arguments);
    }

    ~InstallerRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    bool endsByItself() { return process.waitForFinished(exitTimeoutMs); }
    QString standardOutput() { return QString::fromUtf8(process.readAllStandardOutput()); }
    QString standardError() { return QString::fromUtf8(process.readAllStandardError()); }

    QStringList dialogTraces() const
    {
        return QDir(temporaryFolder.path())
            .entryList({QStringLiteral("Orvelle Setup-*")},
                       QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    bool packageExtracted() const
    {
        const QDir folder(temporaryFolder.path());
        const QStringList directories = folder.entryList({QStringLiteral("Orvelle Setup-*")},
                                                         QDir::Dirs | QDir::NoDotAndDotDot);
        return directories.size() == 1 && QFileInfo::exists(folder.filePath(directories.first()) +
                                                            QStringLiteral("/orvelle.deb"));
    }

    QProcess process;

private:
    QTemporaryDir temporaryFolder;
};

} // namespace

class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void help_data();
    void help();
    void rejected_data();
    void rejected();
    void opensWindow_data();
    void opensWindow();
};

void CommandLineTest::help_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("german");

    QTest::newRow("--help de_DE") << QStringLiteral("--help") << QStringLiteral("de_DE.UTF-8")
                                  << true;
    QTest::newRow("-h de_AT") << QStringLiteral("-h") << QStringLiteral("de_AT.UTF-8") << true;
    QTest::newRow("--help en_US") << QStringLiteral("--help") << QStringLiteral("en_US.UTF-8")
                                  << false;
    QTest::newRow("--help fr_FR") << QStringLiteral("--help") << QStringLiteral("fr_FR.UTF-8")
                                  << false;
    QTest::newRow("--help C") << QStringLiteral("--help") << QStringLiteral("C") << false;
}

void CommandLineTest::help()
{
    QFETCH(QString, option);
    QFETCH(QString, locale);
    QFETCH(bool, german);

    InstallerRun run({option}, locale);
    QVERIFY2(run.endsByItself(), "still running: a window was shown");
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 0);
    const QString output = run.standardOutput();
    QVERIFY2(output.contains(german ? germanDescription : englishDescription), qPrintable(output));
    // The help wraps long descriptions.
    QVERIFY2(output.simplified().contains(german ? germanOption : englishOption),
             qPrintable(output));
    QVERIFY(!output.contains(german ? englishDescription : germanDescription));
    QVERIFY(output.contains(optionSyntax));
    QCOMPARE(run.dialogTraces(), QStringList());
}

void CommandLineTest::rejected_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // Exit code 2: the installer's own check, answered with the help on standard output.
    QTest::newRow("empty version") << QStringList{QStringLiteral("--update-to=")} << 2 << QString();
    QTest::newRow("positional alone") << QStringList{QStringLiteral("extra")} << 2 << QString();
    QTest::newRow("positional after version")
        << QStringList{QStringLiteral("--update-to"), QStringLiteral("1.5.1"),
                       QStringLiteral("extra")}
        << 2 << QString();
    QTest::newRow("positional before version")
        << QStringList{QStringLiteral("extra"), QStringLiteral("--update-to=1.5.1")} << 2
        << QString();
    // Exit code 1: the parser's own errors, reported on standard error without the help.
    QTest::newRow("missing value") << QStringList{QStringLiteral("--update-to")} << 1
                                   << QStringLiteral("Missing value after '--update-to'.");
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("--bogus")} << 1 << QStringLiteral("Unknown option 'bogus'.");
}

void CommandLineTest::rejected()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    InstallerRun run(arguments, QStringLiteral("en_US.UTF-8"));
    QVERIFY2(run.endsByItself(), "still running: a window was shown");
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), exitCode);
    const QString output = run.standardOutput();
    const QString errors = run.standardError();
    if (message.isEmpty()) {
        QVERIFY2(output.contains(englishDescription), qPrintable(output));
        QVERIFY(output.contains(optionSyntax));
    } else {
        QVERIFY2(errors.contains(message), qPrintable(errors));
        QVERIFY2(!output.contains(englishDescription), qPrintable(output));
    }
    QCOMPARE(run.dialogTraces(), QStringList());
}

void CommandLineTest::opensWindow_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("no arguments") << QStringList();
    QTest::newRow("version") << QStringList{QStringLiteral("--update-to"), QStringLiteral("9.9")};
    // A blank is a value: it is passed on as typed, not trimmed into a rejected empty one.
    QTest::newRow("blank version") << QStringList{QStringLiteral("--update-to= ")};
}

void CommandLineTest::opensWindow()
{
    QFETCH(QStringList, arguments);

    InstallerRun run(arguments, QStringLiteral("en_US.UTF-8"));
    // The package is extracted on the first pass of the event loop, after the window was shown.
    QTRY_VERIFY_WITH_TIMEOUT(run.packageExtracted() || run.process.state() == QProcess::NotRunning,
                             exitTimeoutMs);
    QVERIFY2(run.process.state() == QProcess::Running,
             qPrintable(run.standardOutput() + run.standardError()));
    QVERIFY(run.packageExtracted());
    // Nothing closes the window on its own.
    QVERIFY(!run.process.waitForFinished(500));
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
