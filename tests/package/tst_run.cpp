#include "common/packagefixtures.h"
#include "common/step.h"
#include "package/run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>

// The tool runner against real programs: small shell scripts written for each case.
class RunTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void result_data();
    void result();
    void missingOrUnusableProgram_data();
    void missingOrUnusableProgram();
    void timeOutKillsTheTool();
    void togetherSideBySide();
    void togetherWithinOneDeadline();
    void environmentWithoutDpkgVariablesFixedPathCLocale();
    void argumentsReachTheToolUnchanged();
    void callersDpkgConfigurationChangesNothing_data();
    void callersDpkgConfigurationChangesNothing();

private:
    void expectGone(const QString &pidFile);

    QTemporaryDir work;
    int scripts = 0;

    QString script(const QByteArray &body)
    {
        return writeScript(work.path(), QStringLiteral("tool-%1").arg(++scripts), body);
    }
};

void RunTest::initTestCase()
{
    QVERIFY(work.isValid());
}

void RunTest::result_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("one line, exit 0")
        << QByteArray("echo 'orvelle 1.5.1'") << 0 << QByteArray("orvelle 1.5.1");
    QTest::newRow("outer white space trimmed, inner kept")
        << QByteArray(R"(printf ' \t\v\f installed\t1.5.1\n\nsecond line \r\n\n')") << 0
        << QByteArray("installed\t1.5.1\n\nsecond line");
    QTest::newRow("exit 1 with output")
        << QByteArray("echo 'no packages found'; exit 1") << 1 << QByteArray("no packages found");
    QTest::newRow("highest exit code") << QByteArray("echo x; exit 255") << 255 << QByteArray("x");
    QTest::newRow("standard error only")
        << QByteArray("echo 'dpkg-query: error' >&2; exit 2") << 2 << QByteArray();
    QTest::newRow("standard error left out of the output")
        << QByteArray("echo out; echo err >&2; echo out2") << 0 << QByteArray("out\nout2");
    // No core file in the working directory.
    QTest::newRow("crash after printing")
        << QByteArray("ulimit -c 0; echo 'written before'; kill -SEGV $$; echo after") << -1
        << QByteArray("written before");
    QTest::newRow("killed after printing")
        << QByteArray("echo 'written before'; kill -KILL $$") << -1 << QByteArray("written before");
}

void RunTest::result()
{
    QFETCH(QByteArray, body);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);

    const QString tool = script(body);
    QVERIFY(!tool.isEmpty());
    const ToolResult result = run(tool, {});
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.output, output);
}

void RunTest::missingOrUnusableProgram_data()
{
    QTest::addColumn<QString>("program");

    QTest::newRow("missing") << QStringLiteral("/nonexistent/usr/bin/dpkg-query");
    QTest::newRow("a directory") << QStringLiteral("/usr/bin");
    const QString notExecutable = QDir(work.path()).filePath(QStringLiteral("not-executable"));
    QFile file(notExecutable);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho never\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    QTest::newRow("not executable") << notExecutable;
}

void RunTest::missingOrUnusableProgram()
{
    QFETCH(QString, program);

    const ToolResult result = run(program, {QStringLiteral("--print-architecture")});
    QCOMPARE(result.exitCode, -1);
    QCOMPARE(result.output, QByteArray());
}

// The tool that wrote its process id into pidFile was killed and reaped, not left running behind
// the installer.
void RunTest::expectGone(const QString &pidFile)
{
    QFile pid(pidFile);
    QVERIFY(pid.open(QIODevice::ReadOnly));
    bool isNumber = false;
    const pid_t toolPid = pid.readAll().trimmed().toInt(&isNumber);
    QVERIFY(isNumber && toolPid > 0);
    QCOMPARE(::kill(toolPid, 0), -1);
    QCOMPARE(errno, ESRCH);
}

void RunTest::timeOutKillsTheTool()
{
    // exec keeps the PID, so the PID written first is the one the runner must kill.
    const QString pidFile = QDir(work.path()).filePath(QStringLiteral("slow.pid"));
    const QString tool = script("echo $$ > \"$1\"; echo 'printed in time'; exec sleep 30");
    QVERIFY(!tool.isEmpty());

    QElapsedTimer clock;
    clock.start();
    const ToolResult result = run(tool, {pidFile});
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(result.exitCode, -1);
    QCOMPARE(result.output, QByteArray());
    QVERIFY2(elapsed >= 4900, qPrintable(QStringLiteral("returned after %1 ms").arg(elapsed)));
    STEP(expectGone(pidFile));
}

void RunTest::togetherSideBySide()
{
    // Each tool says whether the other one was running beside it: one after the other, the first
    // would wait for the second in vain (within the runner's deadline) and say "alone".
    const QByteArray meet = R"(touch "$1"; tries=80
while [ ! -e "$2" ] && [ $tries -gt 0 ]; do sleep 0.05; tries=$((tries - 1)); done
if [ -e "$2" ]; then echo "$3 beside"; else echo "$3 alone"; fi)";
    const QString tool = script(meet);
    const QString failing = script(meet + "\nexit 2");
    QVERIFY(!tool.isEmpty() && !failing.isEmpty());
    const QString a = QDir(work.path()).filePath(QStringLiteral("a.started"));
    const QString b = QDir(work.path()).filePath(QStringLiteral("b.started"));

    const QList<ToolResult> results =
        runTogether({{tool, {a, b, QStringLiteral("a")}},
                     {QStringLiteral("/nonexistent/usr/bin/dpkg"), {}},
                     {failing, {b, a, QStringLiteral("b")}}});

    QCOMPARE(results.size(), 3);
    QCOMPARE(results[0].exitCode, 0);
    QCOMPARE(results[0].output, QByteArray("a beside"));
    QCOMPARE(results[1].exitCode, -1);
    QCOMPARE(results[1].output, QByteArray());
    QCOMPARE(results[2].exitCode, 2);
    QCOMPARE(results[2].output, QByteArray("b beside"));
}

void RunTest::togetherWithinOneDeadline()
{
    // Two tools that never end share one deadline; a quick one after them still counts. The
    // runner gives them the whole deadline, and kills and reaps both.
    const QString hung = script("echo $$ > \"$1\"; echo 'printed in time'; exec sleep 30");
    const QString quick = script("echo quick");
    QVERIFY(!hung.isEmpty() && !quick.isEmpty());
    const QStringList pidFiles{QDir(work.path()).filePath(QStringLiteral("hung-1.pid")),
                               QDir(work.path()).filePath(QStringLiteral("hung-2.pid"))};

    QElapsedTimer clock;
    clock.start();
    const QList<ToolResult> results =
        runTogether({{hung, {pidFiles[0]}}, {hung, {pidFiles[1]}}, {quick, {}}});
    const qint64 elapsed = clock.elapsed();

    QVERIFY2(elapsed >= 4900, qPrintable(QStringLiteral("returned after %1 ms").arg(elapsed)));
    QCOMPARE(results.size(), 3);
    for (int hungIndex : {0, 1}) {
        QCOMPARE(results[hungIndex].exitCode, -1);
        QCOMPARE(results[hungIndex].output, QByteArray());
        STEP(expectGone(pidFiles[hungIndex]));
    }
    QCOMPARE(results[2].exitCode, 0);
    QCOMPARE(results[2].output, QByteArray("quick"));
}

void RunTest::environmentWithoutDpkgVariablesFixedPathCLocale()
{
    const QByteArray savedLcAll = qgetenv("LC_ALL");
    const bool hadLcAll = qEnvironmentVariableIsSet("LC_ALL");
    const QByteArray savedPath = qgetenv("PATH");
    // Set after start-up on purpose: the tool gets the environment of the moment of the call.
    qputenv("LC_ALL", "de_DE.UTF-8");
    qputenv("LANG", "de_DE.UTF-8");
    qputenv("ORVELLE_PROBE", "x y $z");
    // Another package database and root, and a PATH where a tar of the caller's would be found
    // first: none of them reaches the tools.
    qputenv("DPKG_ADMINDIR", "/nonexistent/admin");
    qputenv("DPKG_ROOT", "/nonexistent/root");
    qputenv("PATH", "/nonexistent/bin:" + savedPath);

    const QString tool = script(R"sh(printf '%s|%s|%s|%s|%s\n' "$LC_ALL" "$LANG" \
        "$ORVELLE_PROBE" "$PATH" "$(env | grep -c '^DPKG_')")sh");
    QVERIFY(!tool.isEmpty());
    const ToolResult result = run(tool, {});

    if (hadLcAll)
        qputenv("LC_ALL", savedLcAll);
    else
        qunsetenv("LC_ALL");
    qputenv("PATH", savedPath);
    qunsetenv("LANG");
    qunsetenv("ORVELLE_PROBE");
    qunsetenv("DPKG_ADMINDIR");
    qunsetenv("DPKG_ROOT");

    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.output,
             QByteArray("C|de_DE.UTF-8|x y $z|"
                        "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin|0"));
}

void RunTest::argumentsReachTheToolUnchanged()
{
    const QStringList arguments = {
        QStringLiteral("-f=${db:Status-Status}\\t${Version}\\t${Architecture}\\n"),
        QStringLiteral("$HOME"),
        QStringLiteral("a\\b c"),
        QStringLiteral("  two  spaces  "),
        QString(),
        QStringLiteral("*"),
        QStringLiteral("'quoted' \"double\""),
        QStringLiteral("`id`; exit 7 | $(id)"),
        QStringLiteral("Gr\u00FC\u00DFe"),
    };
    // Each argument between brackets, one per line: word splitting or expansion would show.
    const QString tool = script(R"(for argument in "$@"; do printf '[%s]\n' "$argument"; done)");
    QVERIFY(!tool.isEmpty());

    const ToolResult result = run(tool, arguments);
    QCOMPARE(result.exitCode, 0);
    QStringList expected;
    for (const QString &argument : arguments)
        expected << u'[' + argument + u']';
    QCOMPARE(QString::fromUtf8(result.output), expected.join(u'\n'));
}

void RunTest::callersDpkgConfigurationChangesNothing_data()
{
    QTest::addColumn<QByteArray>("configuration"); // the caller's ~/.dpkg.cfg
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("steersTheTool"); // whether this dpkg reads the file at all

    const QByteArray otherDatabase =
        "admindir " + QFile::encodeName(work.filePath(QStringLiteral("other-database"))) + '\n';
    const QString dpkg = QStringLiteral("/usr/bin/dpkg");
    QTest::newRow("dpkg --verify, another database")
        << otherDatabase << dpkg << QStringList{QStringLiteral("--verify"), QStringLiteral("dpkg")}
        << true;
    QTest::newRow("dpkg --print-architecture, an option dpkg does not know")
        << QByteArray("no-such-option\n") << dpkg
        << QStringList{QStringLiteral("--print-architecture")} << true;
    // dpkg-query 1.21 reads no such file; the row keeps a later one from being steered by it.
    QTest::newRow("dpkg-query, another database")
        << otherDatabase << QStringLiteral("/usr/bin/dpkg-query")
        << QStringList{QStringLiteral("-W"), QStringLiteral("-f=${Version}"),
                       QStringLiteral("orvelle-configuration-probe")}
        << false;
}

// What the tools answer does not depend on the caller's dpkg configuration: another database
// named there (here one that has a package the real one lacks and lacks dpkg) is not read.
void RunTest::callersDpkgConfigurationChangesNothing()
{
    QFETCH(QByteArray, configuration);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, steersTheTool);

    const QDir database(work.filePath(QStringLiteral("other-database")));
    QVERIFY(database.mkpath(QStringLiteral("info")) && database.mkpath(QStringLiteral("updates")));
    QFile status(database.filePath(QStringLiteral("status")));
    QVERIFY(status.open(QIODevice::WriteOnly | QIODevice::Truncate));
    status.write("Package: orvelle-configuration-probe\nStatus: install ok installed\n"
                 "Version: 9.9\nArchitecture: all\nMaintainer: Tests <tests@example.org>\n"
                 "Description: probe\n\n");
    status.close();

    QTemporaryDir plainHome;
    QTemporaryDir configuredHome;
    QVERIFY(plainHome.isValid() && configuredHome.isValid());
    QFile file(configuredHome.filePath(QStringLiteral(".dpkg.cfg")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(configuration);
    file.close();

    const QByteArray savedHome = qgetenv("HOME");
    const auto resultWithHome = [&](const QString &home) {
        qputenv("HOME", QFile::encodeName(home));
        return run(program, arguments);
    };
    const ToolResult plain = resultWithHome(plainHome.path());
    const ToolResult configured = resultWithHome(configuredHome.path());
    qputenv("HOME", savedHome);

    // The fixture steers the tool when started by other means than the runner.
    QProcess direct;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), configuredHome.path());
    direct.setProcessEnvironment(environment);
    direct.start(program, arguments);
    QVERIFY(direct.waitForFinished(10000));
    const bool steered = direct.exitCode() != plain.exitCode ||
                         direct.readAllStandardOutput().trimmed() != plain.output;
    QCOMPARE(steered, steersTheTool);

    QCOMPARE(configured.exitCode, plain.exitCode);
    QCOMPARE(configured.output, plain.output);
}

QTEST_GUILESS_MAIN(RunTest)
#include "tst_run.moc"
