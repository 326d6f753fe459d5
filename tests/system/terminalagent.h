#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include <sys/types.h>

class QSocketNotifier;

// polkit's text authentication agent (pkttyagent) for one process, on a pseudo-terminal of its
// own, answered as a person at that terminal would: it picks its own user when the agent asks
// which administrator to authenticate as, and answers every password prompt as told.
class TerminalAgent : public QObject
{
    Q_OBJECT

public:
    enum class Answer { RightPassword, WrongPassword, EndOfInput };

    TerminalAgent(Answer answer, const QString &password);
    ~TerminalAgent() override;
    TerminalAgent(const TerminalAgent &) = delete;
    TerminalAgent &operator=(const TerminalAgent &) = delete;

    // Starts the agent for the process and returns once it has registered; an error text when
    // it did not.
    QString start(qint64 subjectPid);

    // Called when the agent asks for the password, before it is typed.
    std::function<void()> beforePassword;

    int passwordPrompts = 0;
    QStringList identitiesOffered; // as the agent listed them, when it asked for a choice
    QString transcript;            // what the agent wrote, without colour sequences

    // "running", "exited with N" or "killed by signal N".
    QString state();

private:
    void readTerminal();
    void respond(const QByteArray &written);
    void writeOnceEchoIsOff(const QByteArray &reply);
    void writeAnswer(const QByteArray &reply);

    const Answer answer;
    const QString password;
    pid_t pid = -1;
    int terminal = -1;
    QSocketNotifier *notifier = nullptr;
    QByteArray unanswered; // written since the last answer
    QString ended;
};
