// The real executable's command line: help, rejected arguments and parser errors end the process
// without a window, with a display or without one; accepted arguments open the dialog, or, where
// no display can be reached, end it with one sentence and exit code 3.

#include "installerrun.h"

#include "app/platforms.h"

#include <QTest>

#include <memory>

namespace
{

const QString germanDescription = QStringLiteral("Installiert das eingebettete Orvelle-Paket.");
const QString englishDescription = QStringLiteral("Installs the embedded Orvelle package.");
const QString germanOption =
    QStringLiteral("Startet die Installation der erwarteten Version direkt.");
const QString englishOption = QStringLiteral("Starts installing the expected version immediately.");
const QString optionSyntax = QStringLiteral("--update-to <version>");

const QString germanNoDisplay = QString::fromUtf8(
    "Orvelle Setup braucht eine grafische Arbeitsumgebung. Starte es von deinem Desktop aus, "
    "ohne sudo.\n");
const QString englishNoDisplay = QStringLiteral(
    "Orvelle Setup needs a graphical desktop session. Start it from your desktop, without sudo.\n");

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
    void noDisplay_data();
    void noDisplay();
    void keptPlatforms_data();
    void keptPlatforms();
    void strayPlatform_data();
    void strayPlatform();
};

void CommandLineTest::help_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("german");
    QTest::addColumn<Where>("where");

    const QString help = QStringLiteral("--help");
    const QString german = QStringLiteral("de_DE.UTF-8");
    const QString english = QStringLiteral("en_US.UTF-8");
    QTest::newRow("--help de_DE") << help << german << true << Where::Offscreen;
    QTest::newRow("-h de_AT") << QStringLiteral("-h") << QStringLiteral("de_AT.UTF-8") << true
                              << Where::Offscreen;
    QTest::newRow("--help en_US") << help << english << false << Where::Offscreen;
    QTest::newRow("--help fr_FR") << help << QStringLiteral("fr_FR.UTF-8") << false
                                  << Where::Offscreen;
    QTest::newRow("--help C") << help << QStringLiteral("C") << false << Where::Offscreen;
    // The help needs no display.
    QTest::newRow("--help de_DE, no display") << help << german << true << Where::NoDisplay;
    QTest::newRow("-h en_US, no display")
        << QStringLiteral("-h") << english << false << Where::NoDisplay;
    QTest::newRow("--help en_US, unreachable display")
        << help << english << false << Where::UnreachableDisplay;
}

void CommandLineTest::help()
{
    QFETCH(QString, option);
    QFETCH(QString, locale);
    QFETCH(bool, german);
    QFETCH(Where, where);

    InstallerRun run({option}, locale, where);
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
    QCOMPARE(run.standardError(), QString());
    QCOMPARE(run.dialogTraces(), QStringList());
}

void CommandLineTest::rejected_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<Where>("where");

    // Exit code 2: the installer's own check, answered with the help on standard output.
    QTest::newRow("empty version")
        << QStringList{QStringLiteral("--update-to=")} << 2 << QString() << Where::Offscreen;
    QTest::newRow("positional alone")
        << QStringList{QStringLiteral("extra")} << 2 << QString() << Where::Offscreen;
    QTest::newRow("positional after version")
        << QStringList{QStringLiteral("--update-to"), QStringLiteral("1.5.1"),
                       QStringLiteral("extra")}
        << 2 << QString() << Where::Offscreen;
    QTest::newRow("positional before version")
        << QStringList{QStringLiteral("extra"), QStringLiteral("--update-to=1.5.1")} << 2
        << QString() << Where::Offscreen;
    // Exit code 1: the parser's own errors, reported on standard error without the help.
    QTest::newRow("missing value")
        << QStringList{QStringLiteral("--update-to")} << 1
        << QStringLiteral("Missing value after '--update-to'.") << Where::Offscreen;
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("--bogus")} << 1 << QStringLiteral("Unknown option 'bogus'.")
        << Where::Offscreen;
    // Both are answered before anything needs a display.
    QTest::newRow("empty version, no display")
        << QStringList{QStringLiteral("--update-to=")} << 2 << QString() << Where::NoDisplay;
    QTest::newRow("positional, unreachable display")
        << QStringList{QStringLiteral("extra")} << 2 << QString() << Where::UnreachableDisplay;
    QTest::newRow("missing value, no display")
        << QStringList{QStringLiteral("--update-to")} << 1
        << QStringLiteral("Missing value after '--update-to'.") << Where::NoDisplay;
}

void CommandLineTest::rejected()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(Where, where);

    InstallerRun run(arguments, QStringLiteral("en_US.UTF-8"), where);
    QVERIFY2(run.endsByItself(), "still running: a window was shown");
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), exitCode);
    const QString output = run.standardOutput();
    const QString errors = run.standardError();
    if (message.isEmpty()) {
        QVERIFY2(output.contains(englishDescription), qPrintable(output));
        QVERIFY(output.contains(optionSyntax));
        QCOMPARE(errors, QString());
    } else {
        QVERIFY2(errors.contains(message), qPrintable(errors));
        QVERIFY2(!output.contains(englishDescription), qPrintable(output));
    }
    QCOMPARE(run.dialogTraces(), QStringList());
}

void CommandLineTest::opensWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Where>("where");

    QTest::newRow("no arguments") << QStringList() << Where::Offscreen;
    QTest::newRow("version") << QStringList{QStringLiteral("--update-to"), QStringLiteral("9.9")}
                             << Where::Offscreen;
    // A blank is a value: it is passed on as typed, not trimmed into a rejected empty one.
    QTest::newRow("blank version")
        << QStringList{QStringLiteral("--update-to= ")} << Where::Offscreen;
    // Qt's own option picks the platform, as its variable does, and is no option of the parser's.
    QTest::newRow("-platform offscreen, no display")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"),
                       QStringLiteral("--update-to"), QStringLiteral("9.9")}
        << Where::NoDisplay;
}

void CommandLineTest::opensWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(Where, where);

    InstallerRun run(arguments, QStringLiteral("en_US.UTF-8"), where);
    // The package is extracted on the first pass of the event loop, after the window was shown.
    QTRY_VERIFY_WITH_TIMEOUT(run.packageExtracted() || run.process.state() == QProcess::NotRunning,
                             exitTimeoutMs);
    QVERIFY2(run.process.state() == QProcess::Running,
             qPrintable(run.standardOutput() + run.standardError()));
    QVERIFY(run.packageExtracted());
    // Nothing closes the window on its own.
    QVERIFY(!run.process.waitForFinished(500));
}

void CommandLineTest::noDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<Where>("where");
    QTest::addColumn<QString>("sentence");

    const QString german = QStringLiteral("de_DE.UTF-8");
    const QString english = QStringLiteral("en_US.UTF-8");
    const QStringList update{QStringLiteral("--update-to"), QStringLiteral("9.9")};
    QTest::newRow("no display, de_DE")
        << QStringList() << german << Where::NoDisplay << germanNoDisplay;
    QTest::newRow("no display, en_US")
        << QStringList() << english << Where::NoDisplay << englishNoDisplay;
    QTest::newRow("no display, C")
        << QStringList() << QStringLiteral("C") << Where::NoDisplay << englishNoDisplay;
    QTest::newRow("unreachable display, de_AT") << QStringList() << QStringLiteral("de_AT.UTF-8")
                                                << Where::UnreachableDisplay << germanNoDisplay;
    QTest::newRow("unreachable display, en_US")
        << QStringList() << english << Where::UnreachableDisplay << englishNoDisplay;
    QTest::newRow("self-update, no display")
        << update << english << Where::NoDisplay << englishNoDisplay;
    QTest::newRow("self-update, unreachable display")
        << update << german << Where::UnreachableDisplay << germanNoDisplay;
    // Qt's own option names the platform that finds no display.
    QTest::newRow("-platform xcb, no display")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("xcb")} << english
        << Where::NoDisplay << englishNoDisplay;
    // Only Qt, which needs the display, tells whether an option unknown to the installer is one
    // of its own.
    QTest::newRow("unknown option, no display") << QStringList{QStringLiteral("--bogus")} << english
                                                << Where::NoDisplay << englishNoDisplay;
}

// Where no display can be reached, the installer says so in the locale's language and ends with
// its own exit code: no abort, no core, no message of Qt's.
void CommandLineTest::noDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, locale);
    QFETCH(Where, where);
    QFETCH(QString, sentence);

    if (where == Where::UnreachableDisplay)
        QVERIFY2(!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + unreachableDisplay.mid(1)),
                 "an X server listens on the display that must be unreachable");
    InstallerRun run(arguments, locale, where);
    QVERIFY2(run.endsByItself(), "still running: a window was shown");
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 3);
    QCOMPARE(run.standardError(), sentence);
    QCOMPARE(run.standardOutput(), QString());
    QCOMPARE(run.dialogTraces(), QStringList());
}

void CommandLineTest::keptPlatforms_data()
{
    QTest::addColumn<QByteArray>("requested");
    QTest::addColumn<QByteArray>("kept");

    QTest::newRow("one there") << QByteArray("xcb") << QByteArray("xcb");
    QTest::newRow("none there") << QByteArray("nosuchplatform") << QByteArray();
    QTest::newRow("first missing")
        << QByteArray("nosuchplatform;offscreen") << QByteArray("offscreen");
    QTest::newRow("options kept") << QByteArray("wayland:nogl;xcb:nograb;nosuch:x")
                                  << QByteArray("wayland:nogl;xcb:nograb");
    QTest::newRow("case as Qt compares") << QByteArray("XCB") << QByteArray("XCB");
    QTest::newRow("empty entries") << QByteArray(";;xcb;") << QByteArray("xcb");
    QTest::newRow("options alone") << QByteArray(":nogl") << QByteArray();
    // Qt 6.4 takes blanks as part of the name or option: written back without them.
    QTest::newRow("blank before the name") << QByteArray(" xcb") << QByteArray("xcb");
    QTest::newRow("blank after a missing one")
        << QByteArray("nosuch; offscreen") << QByteArray("offscreen");
    QTest::newRow("blanks around names and options")
        << QByteArray("\twayland : nogl ;  xcb\n") << QByteArray("wayland:nogl;xcb");
    QTest::newRow("blank entries") << QByteArray(" ; ;xcb; ") << QByteArray("xcb");
}

void CommandLineTest::keptPlatforms()
{
    QFETCH(QByteArray, requested);
    QFETCH(QByteArray, kept);
    const QStringList available{QStringLiteral("xcb"), QStringLiteral("wayland"),
                                QStringLiteral("offscreen")};
    QCOMPARE(Platforms::kept(requested, available), kept);
}

namespace
{
// An X display started by scripts/virtual-display, for the life of the object.
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        const QString file = folder.filePath(QStringLiteral("display"));
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(QStringLiteral(ORVELLE_SOURCE_DIR "/scripts/virtual-display"), {file});
        holdsWithin(
            [&] { return QFileInfo(file).size() > 0 || server.state() == QProcess::NotRunning; },
            exitTimeoutMs);
        QFile number(file);
        if (number.open(QIODevice::ReadOnly))
            display = u':' + QString::fromLatin1(number.readAll().trimmed());
    }
    ~VirtualDisplay()
    {
        server.terminate();
        server.waitForFinished();
    }
    QString display; // empty when none started

private:
    QTemporaryDir folder;
    QProcess server;
};
} // namespace

void CommandLineTest::strayPlatform_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<Where>("where");
    QTest::addColumn<bool>("shown");

    QTest::newRow("missing platform, X display")
        << QStringLiteral("nosuchplatform") << Where::XDisplay << true;
    QTest::newRow("missing platform with options, X display")
        << QStringLiteral("nosuchplatform:size=4") << Where::XDisplay << true;
    QTest::newRow("missing platform, then offscreen, no display")
        << QStringLiteral("nosuchplatform;offscreen") << Where::NoDisplay << true;
    QTest::newRow("missing platform, no display")
        << QStringLiteral("nosuchplatform") << Where::NoDisplay << false;
    QTest::newRow("missing platform, unreachable display")
        << QStringLiteral("nosuchplatform") << Where::UnreachableDisplay << false;
}

// A QT_QPA_PLATFORM naming a platform this Qt does not have leaves the choice to Qt's own rules:
// the dialog is shown where a display is reached, and nothing is said about plugins; without a
// display the start still ends with the sentence and exit code 3.
void CommandLineTest::strayPlatform()
{
    QFETCH(QString, platform);
    QFETCH(Where, where);
    QFETCH(bool, shown);

#ifdef __SANITIZE_ADDRESS__
    // Debian's libxkbcommon-x11 copies the server's names with strndup of unterminated buffers,
    // which the sanitizer run's strict string checks take for an overflow.
    if (where == Where::XDisplay)
        QSKIP("Qt's X11 platform under AddressSanitizer's strict string checks");
#endif
    std::unique_ptr<VirtualDisplay> server;
    Surroundings surroundings(where);
    surroundings.platform = platform;
    if (where == Where::XDisplay) {
        server = std::make_unique<VirtualDisplay>();
        QVERIFY2(!server->display.isEmpty(), "scripts/virtual-display started no display");
        surroundings.display = server->display;
    }
    InstallerRun run({}, QStringLiteral("en_US.UTF-8"), surroundings);
    if (!shown) {
        QVERIFY2(run.endsByItself(), "still running: a window was shown");
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process.exitCode(), 3);
        QCOMPARE(run.standardError(), englishNoDisplay);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(run.packageExtracted() || run.process.state() == QProcess::NotRunning,
                             exitTimeoutMs);
    QVERIFY2(run.process.state() == QProcess::Running, qPrintable(run.standardError()));
    QVERIFY(!run.process.waitForFinished(500));
    if (where == Where::XDisplay) {
        QProcess windows;
        windows.start(QStringLiteral("xwininfo"),
                      {QStringLiteral("-display"), server->display, QStringLiteral("-root"),
                       QStringLiteral("-tree")});
        QVERIFY(windows.waitForFinished());
        QVERIFY(QString::fromUtf8(windows.readAllStandardOutput())
                    .contains(QStringLiteral("\"Install Orvelle\"")));
    }
    run.process.kill();
    run.process.waitForFinished();
    const QString errors = run.standardError();
    // The platform's own messages may come; none about choosing a platform.
    QVERIFY2(!errors.contains(QStringLiteral("platform plugin"), Qt::CaseInsensitive),
             qPrintable(errors));
    QVERIFY2(!errors.contains(QStringLiteral("nosuchplatform")), qPrintable(errors));
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
