// Real polkit decisions for an unprivileged user: the dialog runs as the test user (the user
// client, started through runuser) while this process, as root, writes the polkit rule that
// answers it. polkitd authorizes root for everything, so only such a user can be refused.

#include "common/sentences.h"
#include "servicecase.h"

#include <QDBusMessage>
#include <QFile>
#include <QTest>

using namespace SystemTier;

namespace
{
// Lets the test user read its own connection's statistics, as the bus configuration suggests
// for other privileged users; root alone may by default.
const QString statsPolicyFile = QStringLiteral("/etc/dbus-1/system.d/orvelle-system-test.conf");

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

class Authorization : public ServiceCase
{
    Q_OBJECT

private slots:
    void singleAttempt_data();
    void singleAttempt();
    void twentyAttempts();

private:
    void prepare() override;
    QStringList undo() override;
    void finish() override;

    TestUser user{QStringLiteral("orvelle-test")};
    PackageServiceRule rule{user.name};
};

void Authorization::prepare()
{
    QVERIFY2(!qEnvironmentVariable("ORVELLE_USER_CLIENT").isEmpty(),
             "ORVELLE_USER_CLIENT is not set");
    const QString created = user.create();
    QVERIFY2(created.isEmpty(), qPrintable(created));
}

QStringList Authorization::undo()
{
    QStringList errors = {rule.remove()};
    if (QFile::exists(statsPolicyFile)) {
        QFile::remove(statsPolicyFile);
        errors << reloadBusConfiguration();
    }
    return errors;
}

void Authorization::finish()
{
    const QString removed = user.remove();
    QVERIFY2(removed.isEmpty(), qPrintable(removed));
}

void Authorization::singleAttempt_data()
{
    QTest::addColumn<QString>("decision");
    QTest::addColumn<int>("check");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("serviceExplains");
    QTest::addColumn<QString>("installed");

    QTest::newRow("rule says NO") << QStringLiteral("        return polkit.Result.NO;")
                                  << notAuthorized << Sentence::refused << true << QString();
    QTest::newRow("rule says YES")
        << QStringLiteral("        return polkit.Result.YES;") << authorized
        << Sentence::installed(carriedVersion()) << false << carriedVersion();
}

void Authorization::singleAttempt()
{
    QFETCH(QString, decision);
    QFETCH(int, check);
    QFETCH(QString, status);
    QFETCH(bool, serviceExplains);
    QFETCH(QString, installed);

    const QString ruled = rule.write(decision, check);
    QVERIFY2(ruled.isEmpty(), qPrintable(ruled));

    const CommandResult client = user.runClient(QStringLiteral("singleAttempt"), {}, 180000);
    QVERIFY2(client.exitCode == 0, qPrintable(client.describe(QStringLiteral("the user client"))));
    const QMap<QString, QString> reported = outcome(client.output);

    QCOMPARE(reported.value(QStringLiteral("status")), status);
    // Refused: the service's ErrorCode text ("Failed to obtain authentication.") waits behind
    // Details.
    QCOMPARE(!reported.value(QStringLiteral("details")).isEmpty(), serviceExplains);
    QCOMPARE(reported.value(QStringLiteral("installed")),
             installed.isEmpty() ? Sentence::noInstalledVersion : installed);
    QCOMPARE(installedVersion(), installed);
}

void Authorization::twentyAttempts()
{
    // polkit.spawn throws when its command fails, so the rule follows the flag file at every
    // check without a reload: the client refuses an attempt by creating the file.
    const QString flags = user.filePath(QStringLiteral("flags"));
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
    const QString ruled = rule.write(decision, notAuthorized);
    QVERIFY2(ruled.isEmpty(), qPrintable(ruled));
    QVERIFY(QFile::remove(denyFlag));
    QString checked;
    QCOMPARE(user.checkInstall(&checked), authorized);

    const QString policy = writeFile(
        statsPolicyFile,
        QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
            "1.0//EN\"\n \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n  <policy user=\"%1\">\n"
            "    <allow send_destination=\"org.freedesktop.DBus\"\n"
            "           send_interface=\"org.freedesktop.DBus.Debug.Stats\"/>\n"
            "  </policy>\n</busconfig>\n")
            .arg(user.name));
    QVERIFY2(policy.isEmpty(), qPrintable(policy));
    const QString reloaded = reloadBusConfiguration();
    QVERIFY2(reloaded.isEmpty(), qPrintable(reloaded));

    // Qt 6.8 scales images on a private pool of its own whose idle threads, one descriptor
    // each, stay 30 s; the client counts its open files, so Qt is told to scale on the caller.
    const CommandResult client = user.runClient(
        QStringLiteral("twentyAttempts"),
        {QStringLiteral("ORVELLE_DENY_FLAG=") + denyFlag, QStringLiteral("QT_NO_GUI_THREADPOOL=1")},
        480000);
    QVERIFY2(client.exitCode == 0, qPrintable(client.describe(QStringLiteral("the user client"))));
    QCOMPARE(installedVersion(), carriedVersion());
}

QTEST_GUILESS_MAIN(Authorization)
#include "tst_system_authorization.moc"
