// The dialog as an unprivileged user sees it. system_authorization and system_agent run these
// functions as their test users (runuser) and set the polkit rules or the agent's answers they
// meet; they are not tests on their own.

#include "common/sentences.h"
#include "common/setupprobe.h"
#include "systemtier.h"
#include "terminalagent.h"

#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cstdio>
#include <memory>

#include <unistd.h>

using namespace SystemTier;

namespace
{
// Long enough for a whole installation on a slow machine.
constexpr int attemptTimeout = 120000;

// One outcome line for the parent to read: "<key>=<value>", newlines escaped.
void report(const char *key, QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    std::printf("%s=%s\n", key, value.toUtf8().constData());
    std::fflush(stdout);
}
} // namespace

class UserClient : public QObject
{
    Q_OBJECT

private slots:
    void singleAttempt();
    void removalAttempt();
    void twentyAttempts();

private:
    void openDialog(Setup &setup);
    void reportAgent(TerminalAgent &agent);
    void compareWithFreshCheck(SetupProbe &probe);
};

void UserClient::openDialog(Setup &setup)
{
    SetupProbe probe(setup);
    setup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&setup));
    setup.readPackage();
    QVERIFY(probe.packageValid());
}

// One click on the action button; the parent decides through its polkit rule, or through the
// answers of polkit's text agent registered for this process, what the answer is and checks what
// is reported here. ORVELLE_AGENT_ANSWER ("right", "wrong" or "end of input", with the password
// in ORVELLE_AGENT_PASSWORD) starts that agent; without it none is registered.
void UserClient::singleAttempt()
{
    Setup setup{QString()};
    SetupProbe probe(setup);
    openDialog(setup);
    if (QTest::currentTestFailed())
        return;

    std::unique_ptr<TerminalAgent> agent;
    const QString answer = qEnvironmentVariable("ORVELLE_AGENT_ANSWER");
    if (!answer.isEmpty()) {
        const QMap<QString, TerminalAgent::Answer> answers = {
            {QStringLiteral("right"), TerminalAgent::Answer::RightPassword},
            {QStringLiteral("wrong"), TerminalAgent::Answer::WrongPassword},
            {QStringLiteral("end of input"), TerminalAgent::Answer::EndOfInput}};
        QVERIFY2(answers.contains(answer), qPrintable(answer));
        agent = std::make_unique<TerminalAgent>(answers.value(answer),
                                                qEnvironmentVariable("ORVELLE_AGENT_PASSWORD"));
        // Another process of the user replaces the package the dialog checked while the
        // agent asks for the password, before the service reads it.
        const QString swap = qEnvironmentVariable("ORVELLE_SWAP_PACKAGE");
        if (!swap.isEmpty()) {
            agent->beforePassword = [&probe, swap] {
                const QString target = probe.packagePath();
                const QString copy = target + QStringLiteral(".swap");
                const bool swapped =
                    QFile::copy(swap, copy) && ::rename(QFile::encodeName(copy).constData(),
                                                        QFile::encodeName(target).constData()) == 0;
                report("swapped", swapped ? QStringLiteral("yes") : QStringLiteral("no"));
            };
        }
        const QString started = agent->start(::getpid());
        QVERIFY2(started.isEmpty(), qPrintable(started));
    }

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(probe.installButton(), Qt::LeftButton);
    QVERIFY(probe.startedAfterClick());
    QTRY_VERIFY_WITH_TIMEOUT(probe.idle(), attemptTimeout);
    QCOMPARE(probe.closeButton()->text(), Sentence::closeLabel);
    QVERIFY(probe.progressBar()->isHidden());

    report("milliseconds", QString::number(clock.elapsed()));
    report("status", probe.statusLabel()->text());
    report("details", probe.details());
    report("installed", probe.installedVersionLabel()->text());
    report("button", probe.installButton()->text());
    // Offered again: enabled, and Return presses it.
    report("installOffered", probe.installButton()->isVisible() &&
                                     probe.installButton()->isEnabled() &&
                                     setup.focusWidget() == probe.installButton()
                                 ? QStringLiteral("yes")
                                 : QStringLiteral("no"));
    if (agent)
        reportAgent(*agent);
}

void UserClient::reportAgent(TerminalAgent &agent)
{
    report("passwordPrompts", QString::number(agent.passwordPrompts));
    report("identitiesOffered", agent.identitiesOffered.join(QLatin1Char(',')));
    report("agentState", agent.state());
    report("agentTranscript", agent.transcript);
}

// Remove Orvelle… (ORVELLE_REMOVAL_TASK=remove) or Repair (=repair) pressed and the question
// answered with Remove or Repair, each password prompt of polkit's text agent answered with
// ORVELLE_AGENT_PASSWORD; the parent has installed Orvelle (for a repair, damaged) and checks
// what is reported here.
void UserClient::removalAttempt()
{
    const QString task = qEnvironmentVariable("ORVELLE_REMOVAL_TASK");
    QVERIFY2(task == QLatin1String("remove") || task == QLatin1String("repair"), qPrintable(task));
    Setup setup{QString()};
    SetupProbe probe(setup);
    openDialog(setup);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(!probe.previewing(), attemptTimeout);
    TerminalAgent agent(TerminalAgent::Answer::RightPassword,
                        qEnvironmentVariable("ORVELLE_AGENT_PASSWORD"));
    const QString started = agent.start(::getpid());
    QVERIFY2(started.isEmpty(), qPrintable(started));

    QElapsedTimer clock;
    clock.start();
    QPushButton *pressed =
        task == QLatin1String("repair") ? probe.installButton() : probe.removeButton();
    report("pressed", pressed->text());
    QTest::mouseClick(pressed, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(probe.removeQuestion(), attemptTimeout);
    report("question", probe.removeQuestion()->text());
    QAbstractButton *proceed = probe.removeQuestionProceed();
    QVERIFY(proceed);
    proceed->click();
    // The end's sentence ends with a full stop; what is said on the way, with an ellipsis.
    QTRY_VERIFY_WITH_TIMEOUT(
        (probe.stage() == Setup::Stage::Idle || probe.stage() == Setup::Stage::Done) &&
            probe.statusLabel()->text().endsWith(QLatin1Char('.')),
        attemptTimeout);

    report("milliseconds", QString::number(clock.elapsed()));
    report("status", probe.statusLabel()->text());
    report("details", probe.details());
    report("button", probe.installButton()->text());
    reportAgent(agent);
}

// A new dialog's installed-state check must give what the used dialog shows.
void UserClient::compareWithFreshCheck(SetupProbe &probe)
{
    Setup fresh{QString()};
    SetupProbe freshProbe(fresh);
    fresh.readPackage();
    QVERIFY(freshProbe.packageValid());
    QCOMPARE(probe.installedVersion(), freshProbe.installedVersion());
    QCOMPARE(probe.installedVersionLabel()->text(), freshProbe.installedVersionLabel()->text());
    QCOMPARE(probe.installAllowed(), freshProbe.installAllowed());
    // After a verified installation the button opens the product instead.
    if (probe.installCompleted()) {
        QCOMPARE(probe.installButton()->text(), QStringLiteral("Open Orvelle"));
        QVERIFY(probe.installButton()->isEnabled());
    } else {
        QCOMPARE(probe.installButton()->text(), freshProbe.installButton()->text());
        QCOMPARE(probe.installButton()->isEnabled(), freshProbe.installButton()->isEnabled());
    }
}

// Refused and cancelled attempts in turn, in one dialog, and a granted one last: after a verified
// installation the button opens the product. The parent's polkit rule says NO while the file
// named by ORVELLE_DENY_FLAG exists and YES otherwise. After every attempt nothing of it may
// remain: no pending-call watcher, no match rule on the bus, no open file.
void UserClient::twentyAttempts()
{
    enum class Kind { Refused, Cancelled, Granted };
    const Kind cycle[] = {Kind::Refused, Kind::Cancelled};
    const char *const kindNames[] = {"refused", "cancelled", "granted"};
    const QString denyFlag = qEnvironmentVariable("ORVELLE_DENY_FLAG");
    QVERIFY2(!denyFlag.isEmpty(), "ORVELLE_DENY_FLAG is not set");

    Setup setup{QString()};
    SetupProbe probe(setup);
    openDialog(setup);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(probe.installButton()->text(), QStringLiteral("Install"));
    // The preview's transaction and its match rules are gone once it has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!probe.previewing(), attemptTimeout);

    QString error;
    const int baseRules = matchRuleCount(QDBusConnection::systemBus(), &error);
    QVERIFY2(baseRules > 0, qPrintable(error));
    const QStringList baseFds = openFileDescriptors();
    qInfo("before the attempts: %d match rules on the bus, %d open files", baseRules,
          int(baseFds.size()));

    const int attempts = 20;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        const Kind kind = attempt == attempts ? Kind::Granted : cycle[(attempt - 1) % 2];
        const QByteArray label = "attempt " + QByteArray::number(attempt);
        const char *const context = label.constData();
        qInfo("%s: %s", context, kindNames[int(kind)]);
        QFile flag(denyFlag);
        if (kind == Kind::Refused) {
            QVERIFY2(flag.open(QIODevice::WriteOnly), qPrintable(flag.errorString()));
            flag.close();
        }

        QVERIFY2(probe.installButton()->isEnabled(), context);
        QTest::mouseClick(probe.installButton(), Qt::LeftButton);
        QVERIFY2(probe.startedAfterClick(), context);
        if (kind == Kind::Cancelled) {
            // The transaction request is still on its way, so the cancel is held and honoured
            // at its reply. Later the real service allows no cancel: it reports AllowCancel
            // true only after dpkg has run.
            QCOMPARE(probe.closeButton()->text(), QStringLiteral("Cancel"));
            QTest::mouseClick(probe.closeButton(), Qt::LeftButton);
            QCOMPARE(probe.statusLabel()->text(), Sentence::cancelling);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(probe.idle(), context, attemptTimeout);
        if (kind == Kind::Refused)
            QVERIFY(flag.remove());

        switch (kind) {
        case Kind::Refused:
            QCOMPARE(probe.statusLabel()->text(), Sentence::refused);
            QVERIFY2(probe.detailsButton()->isVisible(), context);
            break;
        case Kind::Cancelled:
            QCOMPARE(probe.statusLabel()->text(), Sentence::cancelled);
            QVERIFY2(probe.detailsButton()->isHidden(), context);
            break;
        case Kind::Granted:
            QCOMPARE(probe.statusLabel()->text(), Sentence::installed(carriedVersion()));
            QVERIFY2(probe.installCompleted(), context);
            break;
        }
        QCOMPARE(probe.closeButton()->text(), Sentence::closeLabel);
        QVERIFY2(probe.closeButton()->isEnabled(), context);
        QVERIFY2(probe.progressBar()->isHidden(), context);

        // Watchers go with deleteLater and match rules are removed asynchronously, so both are
        // given a moment; anything that stays is a leak.
        QTRY_VERIFY2_WITH_TIMEOUT(setup.findChildren<QDBusPendingCallWatcher *>().isEmpty(),
                                  context, 5000);
        compareWithFreshCheck(probe);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(matchRuleCount(QDBusConnection::systemBus(), &error), baseRules,
                                  5000);
        // Counted, not compared: a socket that is opened anew has another inode.
        QTRY_VERIFY2_WITH_TIMEOUT(
            openFileDescriptors().size() == baseFds.size(),
            qPrintable(QStringLiteral("%1: open now\n  %2\nbefore\n  %3")
                           .arg(QLatin1String(context),
                                openFileDescriptors().join(QStringLiteral("\n  ")),
                                baseFds.join(QStringLiteral("\n  ")))),
            5000);
    }
}

QTEST_MAIN(UserClient)
#include "userclient.moc"
