// The self-update as the product starts it: the real installer executable with --update-to,
// installing through the real package service and starting the installed product; as root, or
// through sudo or pkexec, where the product runs as the user who asked, or, for a user id without
// an account, not at all: then the dialog stays until closed (Escape typed on an Xvfb display with
// xdotool).

#include "servicecase.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>

using namespace SystemTier;

class SelfUpdate : public ServiceCase
{
    Q_OBJECT

private slots:
    void updateInstallsStartsProduct_data();
    void updateInstallsStartsProduct();

private:
    void prepare() override;
    void finish() override;

    // Who asks through sudo or pkexec. The home in the passwd entry is the test's own, given to
    // the installer as well, as sudo -E would: root must write nothing there.
    TestUser user{QStringLiteral("orvelle-caller")};
};

void SelfUpdate::prepare()
{
    QVERIFY2(!qEnvironmentVariable("ORVELLE_SETUP").isEmpty(), "ORVELLE_SETUP is not set");
    const QString created = user.create();
    QVERIFY2(created.isEmpty(), qPrintable(created));
    const CommandResult homed =
        command(QStringLiteral("usermod"),
                {QStringLiteral("--home"), user.filePath(QStringLiteral("home")), user.name});
    QVERIFY2(homed.exitCode == 0, qPrintable(homed.describe(QStringLiteral("usermod"))));
}

void SelfUpdate::finish()
{
    const QString removed = user.remove();
    QVERIFY2(removed.isEmpty(), qPrintable(removed));
}

namespace
{

// Who started the installer as root: root itself, or a user through sudo or pkexec, which name
// the user in a variable; or such a variable naming a user id that has no account.
enum class Caller { Root, User, NoAccount };

// The first of uid, gid, ... in a /proc/<pid>/status line "Uid:\t<real>\t<effective>\t...".
QList<uint> idsOf(const QByteArray &status, const QByteArray &field)
{
    QList<uint> ids;
    for (const QByteArray &line : status.split('\n')) {
        if (!line.startsWith(field + ':'))
            continue;
        for (const QByteArray &id : line.mid(field.size() + 1).simplified().split(' '))
            ids << id.toUInt();
    }
    return ids;
}

QByteArray environmentValue(qint64 pid, const QByteArray &name)
{
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly))
        return "<unreadable>";
    for (const QByteArray &entry : environ.readAll().split('\0')) {
        if (entry.startsWith(name + '='))
            return entry.mid(name.size() + 1);
    }
    return "<unset>";
}

// Files and directories below folder, itself included, that root owns.
QStringList ownedByRoot(const QString &folder)
{
    QStringList found;
    QDirIterator entries(folder,
                         QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    QStringList paths = {folder};
    while (entries.hasNext())
        paths << entries.next();
    for (const QString &path : paths) {
        struct stat status = {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || status.st_uid == 0)
            found << path;
    }
    return found;
}

// A user id without an account.
uid_t unusedUserId()
{
    uid_t id = 59000;
    while (::getpwuid(id))
        ++id;
    return id;
}

} // namespace

Q_DECLARE_METATYPE(Caller)

void SelfUpdate::updateInstallsStartsProduct_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<Caller>("caller");

    QTest::newRow("plain root") << QString() << Caller::Root;
    QTest::newRow("sudo") << QStringLiteral("SUDO_UID") << Caller::User;
    QTest::newRow("pkexec") << QStringLiteral("PKEXEC_UID") << Caller::User;
    QTest::newRow("sudo, no such user") << QStringLiteral("SUDO_UID") << Caller::NoAccount;
}

void SelfUpdate::updateInstallsStartsProduct()
{
    QFETCH(QString, variable);
    QFETCH(Caller, caller);

    // The installer's temporary directory and the product's working directory are both
    // observable through these. A desktop session has a runtime directory; without one Qt
    // would make its own in TMPDIR.
    QTemporaryDir rootHome;
    QTemporaryDir temporary;
    QTemporaryDir rootRuntime;
    QVERIFY(rootHome.isValid() && temporary.isValid() && rootRuntime.isValid());
    QString home = rootHome.path();
    QString runtime = rootRuntime.path();
    uid_t userId = 0;

    if (caller == Caller::User) {
        home = user.filePath(QStringLiteral("home"));
        runtime = user.filePath(QStringLiteral("runtime"));
        const passwd *entry = ::getpwnam(user.name.toUtf8().constData());
        QVERIFY(entry);
        userId = entry->pw_uid;
    }

    // Where nothing can be started the dialog stays with its sentence, as when starting fails,
    // until a person closes it: on an X display of its own, with Escape typed into its window.
    QProcess display;
    QString displayName;
    if (caller == Caller::NoAccount) {
        display.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY2(display.waitForReadyRead(30000), "Xvfb did not start (package xvfb)");
        displayName = QLatin1Char(':') + QString::fromLatin1(display.readLine().trimmed());
    }
    const auto stopDisplay = qScopeGuard([&display] {
        display.kill();
        display.waitForFinished(5000);
    });

    QProcess installer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("SUDO_UID"));
    environment.remove(QStringLiteral("PKEXEC_UID"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       displayName.isEmpty() ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
    if (!displayName.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), displayName);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("TMPDIR"), temporary.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    if (!variable.isEmpty())
        environment.insert(variable,
                           QString::number(caller == Caller::User ? userId : unusedUserId()));
    installer.setProcessEnvironment(environment);
    // Into a file, as a desktop's launcher gives its programs a journal: the product inherits it,
    // and a pipe that the test closes once the installer has ended would end the product with
    // SIGPIPE at its first message.
    QTemporaryDir outputFolder;
    QVERIFY(outputFolder.isValid());
    const QString outputFile = outputFolder.filePath(QStringLiteral("installer-output"));
    installer.setProcessChannelMode(QProcess::MergedChannels);
    installer.setStandardOutputFile(outputFile);
    installer.start(qEnvironmentVariable("ORVELLE_SETUP"),
                    {QStringLiteral("--update-to"), carriedVersion()});
    QByteArray output;
    const auto readOutput = [&outputFile] {
        QFile file(outputFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    if (caller == Caller::NoAccount) {
        // Nothing is logged: the outcome follows the end of the service's transaction within
        // moments; the dialog then stays with its sentence. dpkg's status alone is no end: it
        // reads "installed" between dpkg's runs, before its triggers.
        // Asked once per turn: a second reading while dpkg writes may differ from the first.
        const QDeadlineTimer deadline(180000);
        while (installer.state() != QProcess::NotRunning &&
               !(installedVersion() == carriedVersion() && packageServiceIdle())) {
            QVERIFY2(!deadline.hasExpired(), "the installation did not end");
            QTest::qWait(100);
        }
        QTest::qWait(5000);
        output = readOutput();
        QCOMPARE(installedVersion(), carriedVersion());
        QVERIFY2((productProcesses() - productsBefore).isEmpty(), output.constData());
        QVERIFY2(installer.state() == QProcess::Running, output.constData());
        // Without a window manager the pointer's window has the keyboard; the key goes through
        // the server's test extension, as typed.
        QProcessEnvironment closingEnvironment = QProcessEnvironment::systemEnvironment();
        closingEnvironment.insert(QStringLiteral("DISPLAY"), displayName);
        const QList<QStringList> steps = {
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--pid"), QString::number(installer.processId()), QStringLiteral("."),
             QStringLiteral("mousemove"), QStringLiteral("--window"), QStringLiteral("%1"),
             QStringLiteral("20"), QStringLiteral("20")},
            {QStringLiteral("key"), QStringLiteral("Escape")}};
        for (const QStringList &step : steps) {
            QProcess closing;
            closing.setProcessEnvironment(closingEnvironment);
            closing.setProcessChannelMode(QProcess::MergedChannels);
            closing.start(QStringLiteral("xdotool"), step);
            QVERIFY2(closing.waitForFinished(30000) && closing.exitCode() == 0,
                     closing.readAll().constData());
        }
    }
    QVERIFY2(installer.waitForFinished(180000), "the installer did not end");
    output = readOutput();
    QVERIFY2(installer.exitStatus() == QProcess::NormalExit, output.constData());
    QCOMPARE(installer.exitCode(), 0);

    QCOMPARE(installedVersion(), carriedVersion());
    if (caller == Caller::NoAccount) {
        QVERIFY2((productProcesses() - productsBefore).isEmpty(), output.constData());
        return;
    }

    // Started before the installer accepted its dialog, so it is there by now.
    const QSet<qint64> started = productProcesses() - productsBefore;
    QVERIFY2(started.size() == 1,
             qPrintable(QStringLiteral("%1 new product processes; installer output: %2")
                            .arg(started.size())
                            .arg(QString::fromUtf8(output))));
    const qint64 product = *started.cbegin();
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(product)).canonicalFilePath(),
             QFileInfo(home).canonicalFilePath());
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(product));
    QVERIFY(commandLine.open(QIODevice::ReadOnly));
    QCOMPARE(commandLine.readAll(), productPath.toUtf8() + '\0'); // no arguments
    QFile status(QStringLiteral("/proc/%1/status").arg(product));
    QVERIFY(status.open(QIODevice::ReadOnly));
    const QByteArray statusText = status.readAll();
    // Real, effective, saved and file system ids alike.
    QCOMPARE(idsOf(statusText, "Uid"), QList<uint>(4, uint(userId)));
    QCOMPARE(environmentValue(product, "HOME"), QFile::encodeName(home));

    QCOMPARE(environmentValue(product, "XDG_RUNTIME_DIR"), QFile::encodeName(runtime));

    // Nothing left behind: the extracted package went with the dialog. Qt makes root a runtime
    // directory of its own in TMPDIR when the session's is the user's, as under sudo -E.
    QStringList left =
        QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (caller == Caller::User)
        left.removeOne(QStringLiteral("runtime-root"));
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));

    if (caller == Caller::User) {
        // The product has had its start; whatever it or the installer wrote there is the user's.
        QTest::qWait(1000);
        const QStringList rootOwned = ownedByRoot(home);
        QVERIFY2(rootOwned.isEmpty(), qPrintable(rootOwned.join(QLatin1Char(' '))));
    }
}

QTEST_GUILESS_MAIN(SelfUpdate)
#include "tst_system_selfupdate.moc"
