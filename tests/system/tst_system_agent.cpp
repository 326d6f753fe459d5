// Authorization as a person on a desktop meets it: an unprivileged administrator (group sudo,
// Debian's administrator identity) runs the dialog, and polkit's own text agent, registered for
// the dialog's process on a pseudo-terminal, asks for the password. No polkit rule decides; the
// action's default (an administrator's password, every time) does.

#include "app/setup.h"
#include "common/sentences.h"
#include "servicecase.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace SystemTier;

namespace
{
const QString password = QStringLiteral("Orvelle-agent-7");
} // namespace

class RealAgent : public ServiceCase
{
    Q_OBJECT

private slots:
    void attempt_data();
    void attempt();
    void packageSwappedWhileAsking();
    void removeAndRepair_data();
    void removeAndRepair();

private:
    void prepare() override;
    QStringList undo() override;
    void finish() override;
    void initSwappedPackage();

    TestUser administrator{QStringLiteral("orvelle-agent")};
    // A second member of sudo, so that the agent asks whom to authenticate as.
    TestUser otherAdministrator{QStringLiteral("orvelle-agent-other")};
    QString swappedPackage;
};

void RealAgent::prepare()
{
    const QString leftover = otherAdministrator.remove(); // from an interrupted run
    QVERIFY2(leftover.isEmpty(), qPrintable(leftover));
    const QString created = administrator.create({QStringLiteral("sudo")}, password);
    QVERIFY2(created.isEmpty(), qPrintable(created));
    // Nothing but the default may decide, or the agent would never be asked.
    QString output;
    QCOMPARE(administrator.checkInstall(&output), challenge);
    initSwappedPackage();
}

QStringList RealAgent::undo()
{
    administrator.killProcesses(); // an agent the client could not stop
    return {};
}

void RealAgent::finish()
{
    const QString removed = administrator.remove();
    QVERIFY2(removed.isEmpty(), qPrintable(removed));
    const QString otherRemoved = otherAdministrator.remove(); // after a failed row
    QVERIFY2(otherRemoved.isEmpty(), qPrintable(otherRemoved));
}

void RealAgent::initSwappedPackage()
{
    // What another process of the user puts in the dialog's folder: the carried package with a
    // file of its own added, same name, version and architecture.
    const QString carried = administrator.filePath(QStringLiteral("carried.deb"));
    swappedPackage = administrator.filePath(QStringLiteral("swapped.deb"));
    QVERIFY(QFile::copy(SystemPaths().packageResource, carried));
    const QString error = repackage(carried, {}, swappedPackage, Bulk{1, 4096});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(QFile::setPermissions(swappedPackage, QFile::ReadOwner | QFile::ReadGroup |
                                                      QFile::ReadOther | QFile::WriteOwner));
}

void RealAgent::attempt_data()
{
    QTest::addColumn<QString>("answer"); // empty: no agent at all
    QTest::addColumn<bool>("severalAdministrators");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("passwordPrompts");
    QTest::addColumn<bool>("installs");

    const QString installed = Sentence::installed(carriedVersion());
    QTest::newRow("right password") << QStringLiteral("right") << false << installed << 1 << true;
    QTest::newRow("right password, chosen among administrators")
        << QStringLiteral("right") << true << installed << 1 << true;
    // polkitd asks a text agent once: a failed password ends the authorization, there is no
    // second prompt.
    QTest::newRow("wrong password")
        << QStringLiteral("wrong") << false << Sentence::refused << 1 << false;
    QTest::newRow("wrong password, chosen among administrators")
        << QStringLiteral("wrong") << true << Sentence::refused << 1 << false;
    // The agent aborts on end of input ("Got unexpected EOF while reading from controlling
    // terminal."); polkitd takes the lost agent as a refusal.
    QTest::newRow("agent dismissed")
        << QStringLiteral("end of input") << false << Sentence::refused << 1 << false;
    // Nobody to ask: polkitd refuses at once, and the service reports ErrorNotAuthorized as for a
    // wrong password.
    QTest::newRow("no agent registered") << QString() << false << Sentence::refused << 0 << false;
}

void RealAgent::attempt()
{
    QFETCH(QString, answer);
    QFETCH(bool, severalAdministrators);
    QFETCH(QString, status);
    QFETCH(int, passwordPrompts);
    QFETCH(bool, installs);

    if (severalAdministrators) {
        const QString created = otherAdministrator.create({QStringLiteral("sudo")});
        QVERIFY2(created.isEmpty(), qPrintable(created));
    }
    QStringList environment;
    if (!answer.isEmpty())
        environment << QStringLiteral("ORVELLE_AGENT_ANSWER=") + answer
                    << QStringLiteral("ORVELLE_AGENT_PASSWORD=") + password;
    const CommandResult client =
        administrator.runClient(QStringLiteral("singleAttempt"), environment, 180000);
    if (severalAdministrators) {
        const QString removed = otherAdministrator.remove();
        QVERIFY2(removed.isEmpty(), qPrintable(removed));
    }
    QVERIFY2(client.exitCode == 0, qPrintable(client.describe(QStringLiteral("the user client"))));
    const QMap<QString, QString> reported = outcome(client.output);
    const int milliseconds = reported.value(QStringLiteral("milliseconds")).toInt();
    qInfo("attempt of %d ms; agent %s after %s prompt(s); details: %s\n%s", milliseconds,
          qPrintable(reported.value(QStringLiteral("agentState"), QStringLiteral("absent"))),
          qPrintable(reported.value(QStringLiteral("passwordPrompts"), QStringLiteral("no"))),
          qPrintable(reported.value(QStringLiteral("details"))),
          qPrintable(reported.value(QStringLiteral("agentTranscript"))));

    QCOMPARE(reported.value(QStringLiteral("status")), status);
    // Nobody to ask ends in the refusal checked above, not in a wait for an agent; its duration
    // is a figure, printed above.
    if (!answer.isEmpty()) {
        QCOMPARE(reported.value(QStringLiteral("passwordPrompts")).toInt(), passwordPrompts);
        const QStringList offered = reported.value(QStringLiteral("identitiesOffered"))
                                        .split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (severalAdministrators) {
            QVERIFY2(offered.contains(administrator.name) &&
                         offered.contains(otherAdministrator.name),
                     qPrintable(offered.join(QLatin1Char(','))));
        } else {
            QVERIFY2(offered.isEmpty(), qPrintable(offered.join(QLatin1Char(','))));
        }
    }
    if (installs) {
        QCOMPARE(installedVersion(), carriedVersion());
        const QString dpkgStatus = dpkgStatusShows(carriedVersion());
        QVERIFY2(dpkgStatus.isEmpty(), qPrintable(dpkgStatus));
        QCOMPARE(reported.value(QStringLiteral("details")), QString());
    } else {
        QCOMPARE(installedVersion(), QString());
        QCOMPARE(reported.value(QStringLiteral("installed")), Sentence::noInstalledVersion);
        // The service's own words wait behind Details.
        QCOMPARE(reported.value(QStringLiteral("details")),
                 QStringLiteral("Failed to obtain authentication."));
        QCOMPARE(reported.value(QStringLiteral("installOffered")), QStringLiteral("yes"));
    }
}

// The package the dialog checked is replaced in its folder by another process of the user while
// the agent asks for the password: what the service then installs is not reported as the
// carried Orvelle, and nothing offers to start it.
void RealAgent::packageSwappedWhileAsking()
{
    const CommandResult client =
        administrator.runClient(QStringLiteral("singleAttempt"),
                                {QStringLiteral("ORVELLE_AGENT_ANSWER=right"),
                                 QStringLiteral("ORVELLE_AGENT_PASSWORD=") + password,
                                 QStringLiteral("ORVELLE_SWAP_PACKAGE=") + swappedPackage},
                                180000);
    QVERIFY2(client.exitCode == 0, qPrintable(client.describe(QStringLiteral("the user client"))));
    const QMap<QString, QString> reported = outcome(client.output);
    qInfo("status: %s; details: %s", qPrintable(reported.value(QStringLiteral("status"))),
          qPrintable(reported.value(QStringLiteral("details"))));
    QCOMPARE(reported.value(QStringLiteral("swapped")), QStringLiteral("yes"));
    QCOMPARE(reported.value(QStringLiteral("passwordPrompts")), QStringLiteral("1"));
    const QString status = reported.value(QStringLiteral("status"));
    QVERIFY(status != Sentence::installed(carriedVersion()));
    QVERIFY(reported.value(QStringLiteral("button")) != QStringLiteral("Open Orvelle"));
    if (installedVersion().isEmpty())
        return; // the service refused the replaced file: nothing to compare
    QCOMPARE(status, Sentence::notCarried);
    QVERIFY2(reported.value(QStringLiteral("details"))
                 .contains(QStringLiteral("/usr/share/orvelle-test/bulk")),
             qPrintable(reported.value(QStringLiteral("details"))));
}

void RealAgent::removeAndRepair_data()
{
    QTest::addColumn<QString>("task");
    QTest::addColumn<QStringList>("actions"); // asked of the agent, in order
    QTest::addColumn<QString>("status");

    const QString prefix = QStringLiteral("org.freedesktop.packagekit.");
    QTest::newRow("remove") << QStringLiteral("remove")
                            << QStringList{prefix + QStringLiteral("package-remove")}
                            << QStringLiteral("Orvelle was removed.");
    // The removal and then the installation of the carried file: a password for each.
    QTest::newRow("repair") << QStringLiteral("repair")
                            << QStringList{prefix + QStringLiteral("package-remove"),
                                           prefix + QStringLiteral("package-install-untrusted")}
                            << Sentence::installed(carriedVersion());
}

void RealAgent::removeAndRepair()
{
    QFETCH(QString, task);
    QFETCH(QStringList, actions);
    QFETCH(QString, status);

    const QString installed = installWithDpkg(carriedPackage);
    QVERIFY2(installed.isEmpty(), qPrintable(installed));
    if (task == QLatin1String("repair"))
        QVERIFY(QFile::remove(productPath));

    const CommandResult client =
        administrator.runClient(QStringLiteral("removalAttempt"),
                                {QStringLiteral("ORVELLE_REMOVAL_TASK=") + task,
                                 QStringLiteral("ORVELLE_AGENT_PASSWORD=") + password},
                                240000);
    QVERIFY2(client.exitCode == 0, qPrintable(client.describe(QStringLiteral("the user client"))));
    const QMap<QString, QString> reported = outcome(client.output);
    const QString transcript = reported.value(QStringLiteral("agentTranscript"));
    qInfo("%s of %s ms after %s prompt(s); details: %s\n%s", qPrintable(task),
          qPrintable(reported.value(QStringLiteral("milliseconds"))),
          qPrintable(reported.value(QStringLiteral("passwordPrompts"))),
          qPrintable(reported.value(QStringLiteral("details"))), qPrintable(transcript));

    QCOMPARE(reported.value(QStringLiteral("status")), status);
    QCOMPARE(reported.value(QStringLiteral("passwordPrompts")).toInt(), int(actions.size()));
    // The agent names each action it authenticates for, in the order asked.
    QStringList asked;
    static const QRegularExpression heading(QStringLiteral("AUTHENTICATING FOR (\\S+)"));
    for (auto match = heading.globalMatch(transcript); match.hasNext();)
        asked << match.next().captured(1);
    QCOMPARE(asked, actions);
    if (task == QLatin1String("remove")) {
        QCOMPARE(installedVersion(), QString());
        QVERIFY(!QFile::exists(productPath));
        QCOMPARE(reported.value(QStringLiteral("button")), QStringLiteral("Install"));
    } else {
        const QString dpkgStatus = dpkgStatusShows(carriedVersion());
        QVERIFY2(dpkgStatus.isEmpty(), qPrintable(dpkgStatus));
        QVERIFY(QFile::exists(productPath));
        QCOMPARE(reported.value(QStringLiteral("button")), QStringLiteral("Open Orvelle"));
    }
}

QTEST_GUILESS_MAIN(RealAgent)
#include "tst_system_agent.moc"
