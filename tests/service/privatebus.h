#pragma once

#include <QByteArray>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// A dbus-daemon of the test's own for the life of the test process. Its session policy lets any
// client own any name, so the fake package service can take the real service's name. The
// daemon is told to die with the test process, so a crashed test leaves none behind.
class PrivateBus
{
public:
    PrivateBus()
    {
        int output[2];
        if (pipe(output) != 0)
            return;
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(1);
            dup2(output[1], STDOUT_FILENO);
            // Its complaints about resource limits are no concern of the tests.
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0)
                dup2(null, STDERR_FILENO);
            close(output[0]);
            close(output[1]);
            execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nosyslog",
                  "--print-address", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(output[1]);
        char c;
        while (pid > 0 && read(output[0], &c, 1) == 1 && c != '\n')
            address += c;
        close(output[0]);
    }
    ~PrivateBus()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    QByteArray address; // empty when the daemon did not start

private:
    pid_t pid = -1;
};
