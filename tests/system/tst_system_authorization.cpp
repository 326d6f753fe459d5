// Real polkit decisions for an unprivileged user: the dialog runs as the test user (the user
// client, started through runuser) while this process, as root, writes the polkit rule that
// answers it. polkitd authorizes root for everything, so only such a user can be refused.

#include "systemtier.h"

#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

using namespace SystemTier;

namespace
{
const QString testUser = QStringLiteral("orvelle-test");
const QString ruleFile = QStringLiteral("/etc/polkit-1/rules.d/10-orvelle-system-test.rules");
// Lets the test user read its own connection's statistics, as the bus configuration suggests
// for other privileged users; root alone may by default.
const QString statsPolicyFile = QStringLiteral("/etc/dbus-1/system.d/orvelle-system-test.conf");
const QString installAction =
    QStringLiteral("org.freedesktop.packagekit.package-install-untrusted");

// pkcheck's exit codes
constexpr int authorized = 0;
constexpr int notAuthorized = 1;
constexpr int challenge = 2; // no rule of ours: the default auth_admin

QString ruleSource(const QString &decision)
{
    return QStringLiteral("polkit.addRule(function(action, subject) {\n"
                          "    if (action.id.indexOf(\"org.freedesktop.packagekit.\") == 0 &&\n"
                          "        subject.user == \"%1\") {\n"
                          "%2\n"
                          "    }\n"
                          "});\n")
        .arg(testUser, decision);
}

QString writeFile(const QString &path, const QString &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content.toUtf8()) != content.toUtf8().size())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return QString();
}

QString reloadBusConfiguration()
{
    const QDBusMessage reply = QDBusConnection::systemBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig")));
    return reply.type() == QDBusMessage::ReplyMessage ? QString() : reply.errorMessage();
}
} // namespace

class Authorization : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void singleAttempt_data();
    void singleAttempt();
    void twentyAttempts();

private:
    QString prepareTestUser();
    QString userDirectory(const QString &name, mode_t mode);
    QString applyRule(const QString &decision, int expectedCheck);
    QString awaitCheck(int expected);
    int checkAsTestUser(QString *output);
    CommandResult runAsTestUser(const QString &function, const QStringList &environment,
                                int timeoutMs);
    void killTestUserProcesses();

    QTemporaryDir workDirectory;
    QString userClient;
    uid_t userId = 0;
    gid_t groupId = 0;
};

void Authorization::initTestCase()
{
    QVERIFY2(!carriedVersion().isEmpty(), "ORVELLE_PACKAGE_VERSION is not set");
    QVERIFY2(!qEnvironmentVariable("ORVELLE_USER_CLIENT").isEmpty(),
             "ORVELLE_USER_CLIENT is not set");
    const QString bus = ensureSystemBus();
    QVERIFY2(bus.isEmpty(), qPrintable(bus));
    const QString user = prepareTestUser();
    QVERIFY2(user.isEmpty(), qPrintable(user));
    // The build folder may lie where the test user cannot enter; run a copy from the work
    // directory instead.
    userClient = workDirectory.filePath(QStringLiteral("orvelle-system-userclient"));
    QVERIFY(QFile::copy(qEnvironmentVariable("ORVELLE_USER_CLIENT"), userClient));
    QVERIFY(QFile::setPermissions(userClient, QFile::permissions(userClient) | QFile::ExeOther |
                                                  QFile::ReadOther));
    cleanup(); // leftovers of an interrupted run
}

void Authorization::cleanup()
{
    QFile::remove(ruleFile);
    if (QFile::exists(statsPolicyFile)) {
        QFile::remove(statsPolicyFile);
        const QString reloaded = reloadBusConfiguration();
        QVERIFY2(reloaded.isEmpty(), qPrintable(reloaded));
    }
    // The next rule must be told apart from this one.
    const QString ruleGone = awaitCheck(challenge);
    QVERIFY2(ruleGone.isEmpty(), qPrintable(ruleGone));
    const QString purged = purgeOrvelle();
    QVERIFY2(purged.isEmpty(), qPrintable(purged));
}

void Authorization::cleanupTestCase()
{
    cleanup();
    killTestUserProcesses();
    const CommandResult removed = command(QStringLiteral("userdel"), {testUser});
    QVERIFY2(removed.exitCode == 0, qPrintable(removed.describe(QStringLiteral("userdel"))));
}

// A system user without a home of its own; its HOME, XDG_RUNTIME_DIR and TMPDIR live in the
// work directory, which goes away with this process.
QString Authorization::prepareTestUser()
{
    if (!::getpwnam(testUser.toUtf8().constData())) {
        const CommandResult added =
            command(QStringLiteral("useradd"),
                    {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                     QStringLiteral("--home-dir"), QStringLiteral("/nonexistent"),
                     QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), testUser});
        if (added.exitCode != 0)
            return added.describe(QStringLiteral("useradd"));
    }
    const passwd *entry = ::getpwnam(testUser.toUtf8().constData());
    if (!entry)
        return QStringLiteral("the test user does not exist after useradd");
    userId = entry->pw_uid;
    groupId = entry->pw_gid;
    if (!workDirectory.isValid() ||
        ::chmod(QFile::encodeName(workDirectory.path()).constData(), 0755) != 0)
        return QStringLiteral("cannot prepare the work directory");
    for (const char *name : {"home", "tmp", "flags"}) {
        if (userDirectory(QString::fromLatin1(name), 0755).isEmpty())
            return QStringLiteral("cannot prepare ") + QString::fromLatin1(name);
    }
    if (userDirectory(QStringLiteral("runtime"), 0700).isEmpty())
        return QStringLiteral("cannot prepare the runtime directory");
    return QString();
}

// A directory in the work directory owned by the test user; empty on failure.
QString Authorization::userDirectory(const QString &name, mode_t mode)
{
    const QString path = workDirectory.filePath(name);
    const QByteArray native = QFile::encodeName(path);
    if (!QDir().mkpath(path) || ::chown(native.constData(), userId, groupId) != 0 ||
        ::chmod(native.constData(), mode) != 0)
        return QString();
    return path;
}

int Authorization::checkAsTestUser(QString *output)
{
    // The subject is pkcheck's own process, running as the test user.
    const CommandResult check =
        command(QStringLiteral("runuser"),
                {QStringLiteral("-u"), testUser, QStringLiteral("--"), QStringLiteral("/bin/sh"),
                 QStringLiteral("-c"),
                 QStringLiteral("exec pkcheck --action-id %1 --process $$").arg(installAction)},
                30000);
    *output = check.output;
    return check.exitCode;
}

// polkitd rereads its rules when the directory changes; asks it until it answers as expected.
QString Authorization::awaitCheck(int expected)
{
    const QDeadlineTimer deadline(30000);
    QString output;
    int result = -1;
    while (!deadline.hasExpired()) {
        result = checkAsTestUser(&output);
        if (result == expected)
            return QString();
        QThread::msleep(100);
    }
    return QStringLiteral("pkcheck for %1 still exits with %2, not %3: %4")
        .arg(testUser)
        .arg(result)
        .arg(expected)
        .arg(output);
}

QString Authorization::applyRule(const QString &decision, int expectedCheck)
{
    const QString written = writeFile(ruleFile, ruleSource(decision));
    return written.isEmpty() ? awaitCheck(expectedCheck) : written;
}

CommandResult Authorization::runAsTestUser(const QString &function, const QStringList &environment,
                                           int timeoutMs)
{
    QStringList arguments = {
        QStringLiteral("-u"),
        testUser,
        QStringLiteral("--"),
        QStringLiteral("env"),
        QStringLiteral("HOME=") + workDirectory.filePath(QStringLiteral("home")),
        QStringLiteral("XDG_RUNTIME_DIR=") + workDirectory.filePath(QStringLiteral("runtime")),
        QStringLiteral("TMPDIR=") + workDirectory.filePath(QStringLiteral("tmp")),
        QStringLiteral("QT_QPA_PLATFORM=offscreen"),
        QStringLiteral("LC_ALL=C.UTF-8"),
        QStringLiteral("ORVELLE_PACKAGE_VERSION=") + carriedVersion()};
    if (qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS"))
        arguments << QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=") +
                         qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    arguments << environment << userClient << function;
    const CommandResult result = command(QStringLiteral("runuser"), arguments, timeoutMs);
    if (result.exitCode == -1)
        killTestUserProcesses();
    return result;
}

// Only the test user's processes, which this test started; each by its id.
void Authorization::killTestUserProcesses()
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        struct stat status = {};
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (numeric &&
            ::stat(QFile::encodeName(QStringLiteral("/proc/") + entry).constData(), &status) == 0 &&
            status.st_uid == userId && userId != 0)
            ::kill(pid, SIGKILL);
    }
}

void Authorization::singleAttempt_data()
{
    QTest::addColumn<QString>("decision");
    QTest::addColumn<int>("check");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("serviceExplains");
    QTest::addColumn<QString>("installed");

    QTest::newRow("rule says NO") << QStringLiteral("        return polkit.Result.NO;")
                                  << notAuthorized
                                  << QStringLiteral("System authorization was not granted.") << true
                                  << QString();
    QTest::newRow("rule says YES")
        << QStringLiteral("        return polkit.Result.YES;") << authorized
        << QStringLiteral("Orvelle %1 is installed.").arg(carriedVersion()) << false
        << carriedVersion();
}

void Authorization::singleAttempt()
{
    QFETCH(QString, decision);
    QFETCH(int, check);
    QFETCH(QString, status);
    QFETCH(bool, serviceExplains);
    QFETCH(QString, installed);

    const QString ruled = applyRule(decision, check);
    QVERIFY2(ruled.isEmpty(), qPrintable(ruled));

    const CommandResult client = runAsTestUser(QStringLiteral("singleAttempt"), {}, 180000);
    QVERIFY2(client.exitCode == 0, qPrintable(client.describe(QStringLiteral("the user client"))));
    QMap<QString, QString> outcome;
    const QStringList lines = client.output.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            outcome.insert(line.left(equals), line.mid(equals + 1));
    }

    QCOMPARE(outcome.value(QStringLiteral("status")), status);
    // Refused: the service's ErrorCode text ("Failed to obtain authentication.") waits behind
    // Details.
    QCOMPARE(!outcome.value(QStringLiteral("details")).isEmpty(), serviceExplains);
    QCOMPARE(outcome.value(QStringLiteral("installed")),
             installed.isEmpty() ? QStringLiteral("Not installed") : installed);
    QCOMPARE(installedVersion(), installed);
}

void Authorization::twentyAttempts()
{
    // polkit.spawn throws when its command fails, so the rule follows the flag file at every
    // check without a reload: the client refuses an attempt by creating the file.
    const QString flags = workDirectory.filePath(QStringLiteral("flags"));
    const QString denyFlag = flags + QStringLiteral("/deny");
    const QString decision =
        QStringLiteral("        try {\n"
                       "            polkit.spawn([\"/usr/bin/test\", \"-e\", \"%1\"]);\n"
                       "        } catch (error) {\n"
                       "            return polkit.Result.YES;\n"
                       "        }\n"
                       "        return polkit.Result.NO;")
            .arg(denyFlag);
    QVERIFY(QFile(denyFlag).open(QIODevice::WriteOnly));
    const QString ruled = applyRule(decision, notAuthorized);
    QVERIFY2(ruled.isEmpty(), qPrintable(ruled));
    QVERIFY(QFile::remove(denyFlag));
    QString checked;
    QCOMPARE(checkAsTestUser(&checked), authorized);

    const QString policy = writeFile(
        statsPolicyFile,
        QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
            "1.0//EN\"\n \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n  <policy user=\"%1\">\n"
            "    <allow send_destination=\"org.freedesktop.DBus\"\n"
            "           send_interface=\"org.freedesktop.DBus.Debug.Stats\"/>\n"
            "  </policy>\n</busconfig>\n")
            .arg(testUser));
    QVERIFY2(policy.isEmpty(), qPrintable(policy));
    const QString reloaded = reloadBusConfiguration();
    QVERIFY2(reloaded.isEmpty(), qPrintable(reloaded));

    const CommandResult client =
        runAsTestUser(QStringLiteral("twentyAttempts"),
                      {QStringLiteral("ORVELLE_DENY_FLAG=") + denyFlag}, 480000);
    QVERIFY2(client.exitCode == 0, qPrintable(client.describe(QStringLiteral("the user client"))));
    QCOMPARE(installedVersion(), carriedVersion());
}

QTEST_GUILESS_MAIN(Authorization)
#include "tst_system_authorization.moc"
