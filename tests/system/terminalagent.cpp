#include "terminalagent.h"

#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

TerminalAgent::TerminalAgent(Answer answer, const QString &password)
    : answer(answer), password(password)
{
}

TerminalAgent::~TerminalAgent()
{
    if (state() == QLatin1String("running")) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    if (terminal >= 0)
        ::close(terminal);
}

QString TerminalAgent::start(qint64 subjectPid)
{
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return QStringLiteral("pipe failed");
    // Everything the child needs is made before fork: a threaded process may only exec there.
    const std::string process = std::to_string(subjectPid);
    const std::string notify = std::to_string(ready[1]);
    const rlimit noCore = {0, 0};
    pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::fcntl(ready[1], F_SETFD, 0);
        // It aborts on end of input; that must leave no core file behind.
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::execlp("pkttyagent", "pkttyagent", "--process", process.c_str(), "--notify-fd",
                 notify.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    if (pid < 0) {
        ::close(ready[0]);
        return QStringLiteral("forkpty failed");
    }
    // The agent closes the descriptor once polkitd has it registered.
    pollfd registered = {ready[0], POLLIN, 0};
    const int polled = ::poll(&registered, 1, 20000);
    char byte;
    const bool closed = polled == 1 && ::read(ready[0], &byte, 1) == 0;
    ::close(ready[0]);
    ::fcntl(terminal, F_SETFL, ::fcntl(terminal, F_GETFL) | O_NONBLOCK);
    notifier = new QSocketNotifier(terminal, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminalAgent::readTerminal);
    readTerminal();
    if (!closed)
        return QStringLiteral("pkttyagent did not register (%1): %2").arg(state(), transcript);
    return QString();
}

QString TerminalAgent::state()
{
    if (pid <= 0)
        return QStringLiteral("not started");
    int status = 0;
    if (ended.isEmpty() && ::waitpid(pid, &status, WNOHANG) == pid) {
        ended = WIFSIGNALED(status) ? QStringLiteral("killed by signal %1").arg(WTERMSIG(status))
                                    : QStringLiteral("exited with %1").arg(WEXITSTATUS(status));
    }
    return ended.isEmpty() ? QStringLiteral("running") : ended;
}

void TerminalAgent::readTerminal()
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0) {
            // EIO once the agent has gone and no one else holds the terminal.
            if (got == 0 || errno != EAGAIN)
                notifier->setEnabled(false);
            return;
        }
        const QByteArray text(buffer, got);
        static const QRegularExpression colour(QStringLiteral("\x1b\\[[0-9;]*m"));
        transcript += QString::fromUtf8(text).remove(colour).remove(QLatin1Char('\r'));
        unanswered += text;
        respond(unanswered);
    }
}

void TerminalAgent::respond(const QByteArray &written)
{
    QByteArray reply;
    const bool passwordPrompted = written.endsWith("Password: ");
    if (passwordPrompted) {
        ++passwordPrompts;
        if (beforePassword)
            beforePassword();
        switch (answer) {
        case Answer::RightPassword:
            reply = password.toUtf8() + '\n';
            break;
        case Answer::WrongPassword:
            reply = password.toUtf8() + "-wrong\n";
            break;
        case Answer::EndOfInput:
            reply = "\x04"; // Ctrl+D at the start of a line
            break;
        }
    } else if (written.contains("Choose identity to authenticate as (1-") &&
               written.endsWith("): ")) {
        const passwd *self = ::getpwuid(::getuid());
        // " 1.  name", or " 1.  Full Name (name)" for a user with a full name.
        static const QRegularExpression choice(QStringLiteral("^\\s*(\\d+)\\.\\s+(.+?)\\s*$"),
                                               QRegularExpression::MultilineOption);
        QByteArray number = "0"; // no such identity: the agent gives up
        for (auto match = choice.globalMatch(QString::fromUtf8(written).remove(QLatin1Char('\r')));
             match.hasNext();) {
            const auto identity = match.next();
            const QString offered = identity.captured(2);
            identitiesOffered << offered;
            const QString own = self ? QString::fromUtf8(self->pw_name) : QString();
            if (!own.isEmpty() &&
                (offered == own || offered.endsWith(QLatin1Char('(') + own + QLatin1Char(')'))))
                number = identity.captured(1).toUtf8();
        }
        reply = number + '\n';
    }
    if (reply.isEmpty())
        return;
    unanswered.clear();
    if (passwordPrompted)
        writeOnceEchoIsOff(reply);
    else
        writeAnswer(reply);
}

// The agent prints its password prompt before it turns echo off, and turning it off
// (TCSAFLUSH) drops what arrived in between; a person types only once the prompt has settled.
void TerminalAgent::writeOnceEchoIsOff(const QByteArray &reply)
{
    termios modes;
    if (::tcgetattr(terminal, &modes) == 0 && (modes.c_lflag & ECHO) &&
        state() == QLatin1String("running")) {
        QTimer::singleShot(10, this, [this, reply] { writeOnceEchoIsOff(reply); });
        return;
    }
    writeAnswer(reply);
}

void TerminalAgent::writeAnswer(const QByteArray &reply)
{
    if (::write(terminal, reply.constData(), size_t(reply.size())) != reply.size())
        transcript += QStringLiteral("\n(the answer could not be written)\n");
}
