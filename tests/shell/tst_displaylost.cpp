// The real executable on an X server that goes away: Qt's X11 plugin ends the process with
// exit(1), the dialog is never destroyed, and its temporary folder still goes.

#include "installerrun.h"

#include <QTest>

namespace
{

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                  QDir::System);
}

// A virtual X server of the test's own, on a display number no other server takes.
class XServer
{
public:
    XServer()
    {
        for (int number = 140; number < 200 && display.isEmpty(); ++number) {
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
            if (QFileInfo::exists(socket) ||
                QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process.setStandardOutputFile(QProcess::nullDevice());
            process.start(QStringLiteral("Xvfb"),
                          {QStringLiteral(":%1").arg(number), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("1024x768x24")});
            if (!process.waitForStarted())
                return;
            if (holdsWithin([&] { return QFileInfo::exists(socket); }, 10000))
                display = QStringLiteral(":%1").arg(number);
        }
    }
    ~XServer()
    {
        process.kill();
        process.waitForFinished();
    }

    // Whether a window of this title is on the server.
    bool shows(const QString &quotedTitle) const
    {
        QProcess windows;
        windows.start(QStringLiteral("xwininfo"),
                      {QStringLiteral("-display"), display, QStringLiteral("-root"),
                       QStringLiteral("-tree")});
        return windows.waitForFinished() &&
               QString::fromUtf8(windows.readAllStandardOutput()).contains(quotedTitle);
    }

    QString display; // empty when no server started
    QProcess process;
};

} // namespace

class DisplayLostTest : public QObject
{
    Q_OBJECT

private slots:
    void displayLost_data();
    void displayLost();
};

void DisplayLostTest::displayLost_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("the user decides") << QStringList();
    QTest::newRow("self-update") << QStringList{QStringLiteral("--update-to"),
                                                QStringLiteral("9.9")};
}

void DisplayLostTest::displayLost()
{
    QFETCH(QStringList, arguments);

    XServer server;
    QVERIFY2(!server.display.isEmpty(), "Xvfb did not start");
    Surroundings surroundings(Where::XDisplay);
    surroundings.display = server.display;
    InstallerRun run(arguments, QStringLiteral("en_US.UTF-8"), surroundings);
    QTRY_VERIFY_WITH_TIMEOUT(run.packageExtracted() || run.process.state() == QProcess::NotRunning,
                             exitTimeoutMs);
    QVERIFY2(run.packageExtracted(), qPrintable(run.standardError()));
    // The display goes while the dialog is shown, its package read: the tools that read it
    // leave temporary folders of their own if the process ends under them.
    QTRY_VERIFY_WITH_TIMEOUT(server.shows(QStringLiteral("\"Install Orvelle\"")), exitTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(run.dialogTraces(), entries(run.folder), exitTimeoutMs);
    QTest::qWait(500);
    QCOMPARE(run.dialogTraces(), entries(run.folder));
    server.process.kill();
    QVERIFY2(run.endsByItself(), "still running without its display");
    // Qt's own way out: exit(1), not a crash.
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 1);
    QCOMPARE(entries(run.folder).join(u'|'), QString());
}

QTEST_GUILESS_MAIN(DisplayLostTest)
#include "tst_displaylost.moc"
