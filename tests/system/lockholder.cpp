// Takes dpkg's front-end lock and its database lock as apt and dpkg do (fcntl write locks, the
// front-end lock first), prints "locked", and holds both until its standard input ends.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>

int main()
{
    for (const char *path : {"/var/lib/dpkg/lock-frontend", "/var/lib/dpkg/lock"}) {
        const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0640);
        if (fd < 0) {
            std::perror(path);
            return 1;
        }
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (::fcntl(fd, F_SETLKW, &lock) != 0) {
            std::perror(path);
            return 1;
        }
    }
    std::puts("locked");
    std::fflush(stdout);
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
