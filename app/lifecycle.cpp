#include "lifecycle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Between creating its folder and locking it, a starting installer holds no mark yet: a folder
// changed this recently is never taken for a leftover.
constexpr time_t youngSeconds = 5;

constexpr int endSignals[] = {SIGTERM, SIGINT, SIGHUP};

// What the installer writes into its folder once it holds it: a leftover is a folder that has
// this file, the package and nothing else.
constexpr char markerName[] = ".orvelle-setup";
constexpr char markerContent[] = "The temporary folder of a run of Orvelle Setup.\n";
constexpr char packageName[] = "orvelle.deb";

// QTemporaryDir's own names: its template's six X become letters.
bool isFolderName(const QByteArray &name, const QByteArray &prefix)
{
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    for (const char c : name.mid(prefix.size())) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

// A regular file of the user's in `folder`, not a link, with no other name.
bool isOwnFile(int folder, const char *name, uid_t user, struct stat *status)
{
    return fstatat(folder, name, status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status->st_mode) &&
           status->st_uid == user && status->st_nlink == 1;
}

bool hasMarker(int folder, uid_t user)
{
    const int marker = openat(folder, markerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (marker < 0)
        return false;
    struct stat status;
    char content[sizeof markerContent];
    const bool marked =
        fstat(marker, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == user &&
        status.st_nlink == 1 && status.st_size == qsizetype(sizeof markerContent - 1) &&
        read(marker, content, sizeof content) == ssize_t(sizeof markerContent - 1) &&
        memcmp(content, markerContent, sizeof markerContent - 1) == 0;
    close(marker);
    return marked;
}

// Whether the folder open as `folder` holds the marker, perhaps the package, and nothing else.
bool holdsOnlyOwnFiles(int folder, uid_t user)
{
    if (!hasMarker(folder, user))
        return false;
    const int listing = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR *entries = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!entries) {
        if (listing >= 0)
            close(listing);
        return false;
    }
    rewinddir(entries);
    bool own = true;
    while (const dirent *entry = readdir(entries)) {
        const char *name = entry->d_name;
        if (qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0)
            continue;
        struct stat status;
        if ((qstrcmp(name, markerName) != 0 && qstrcmp(name, packageName) != 0) ||
            !isOwnFile(folder, name, user, &status)) {
            own = false;
            break;
        }
    }
    closedir(entries);
    return own;
}

// Removes everything inside the directory open as `directory`, never following a symbolic link.
void removeContents(int directory)
{
    const int listing = fcntl(directory, F_DUPFD_CLOEXEC, 0);
    if (listing < 0)
        return;
    DIR *entries = fdopendir(listing);
    if (!entries) {
        close(listing);
        return;
    }
    rewinddir(entries);
    while (const dirent *entry = readdir(entries)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        if (unlinkat(directory, name, 0) == 0 || errno != EISDIR)
            continue;
        const int inner = openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner >= 0) {
            removeContents(inner);
            close(inner);
        }
        unlinkat(directory, name, AT_REMOVEDIR);
    }
    closedir(entries);
}

// This process's folder: its path, and the open descriptor that carries the lock.
struct ClaimedFolder {
    QByteArray path;
    int descriptor = -1;
} claimed;

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// At exit: the dialog's destructor has removed the folder on a normal end; after exit() from
// within Qt it never ran.
void removeClaimedFolder()
{
    struct stat held;
    struct stat named;
    if (fstat(claimed.descriptor, &held) != 0 || lstat(claimed.path.constData(), &named) != 0 ||
        !sameFile(held, named))
        return; // gone, or the name is another folder's now
    removeContents(claimed.descriptor);
    rmdir(claimed.path.constData());
}

int signalPipe[2] = {-1, -1};

void signalHandler(int number)
{
    const int savedErrno = errno;
    const char byte = char(number);
    // Non-blocking: when the pipe is full, an end is already on its way.
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}
} // namespace

QString Lifecycle::folderPrefix()
{
    // QTemporaryDir names its folder after the application when given no template.
    return QCoreApplication::applicationName() + u'-';
}

void Lifecycle::claimFolder(const QString &folder)
{
    if (folder.isEmpty() || claimed.descriptor >= 0)
        return;
    const QByteArray path = QFile::encodeName(folder);
    const int descriptor = open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return;
    // Held until the process ends, however it ends.
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        close(descriptor);
        return;
    }
    claimed = {path, descriptor};
    std::atexit(removeClaimedFolder);
    // Written once the folder is held: a marked folder nobody holds is an earlier run's.
    const int marker =
        openat(descriptor, markerName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (marker < 0)
        return;
    [[maybe_unused]] const ssize_t written = write(marker, markerContent, sizeof markerContent - 1);
    close(marker);
}

void Lifecycle::removeLeftovers()
{
    const QByteArray prefix = QFile::encodeName(folderPrefix());
    const int temporary =
        open(QFile::encodeName(QDir::tempPath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (temporary < 0)
        return;
    const int listing = fcntl(temporary, F_DUPFD_CLOEXEC, 0);
    DIR *entries = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!entries) {
        if (listing >= 0)
            close(listing);
        close(temporary);
        return;
    }
    const uid_t user = geteuid();
    const time_t now = time(nullptr);
    while (const dirent *entry = readdir(entries)) {
        const char *name = entry->d_name;
        if (!isFolderName(QByteArray(name), prefix))
            continue;
        struct stat named;
        // As QTemporaryDir makes it: the user's, for the user alone.
        if (fstatat(temporary, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(named.st_mode) ||
            named.st_uid != user || (named.st_mode & 07777) != 0700 ||
            named.st_mtime > now - youngSeconds)
            continue;
        const int folder = openat(temporary, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0)
            continue;
        struct stat opened;
        // Checked again on what was opened; the lock fails while a living installer holds it.
        // Only the user writes in the folder: what was checked stays so.
        if (fstat(folder, &opened) == 0 && sameFile(opened, named) && opened.st_uid == user &&
            flock(folder, LOCK_EX | LOCK_NB) == 0 && holdsOnlyOwnFiles(folder, user)) {
            unlinkat(folder, packageName, 0);
            unlinkat(folder, markerName, 0);
            // Fails, and leaves the folder, if anything came in meanwhile.
            unlinkat(temporary, name, AT_REMOVEDIR);
        }
        close(folder);
    }
    closedir(entries);
    close(temporary);
}

EndSignals::EndSignals(QObject *parent) : QObject(parent)
{
    if (pipe2(signalPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &EndSignals::drain);
    struct sigaction action = {};
    action.sa_handler = signalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : endSignals)
        sigaction(number, &action, nullptr);
}

EndSignals::~EndSignals()
{
    if (!notifier)
        return;
    for (const int number : endSignals)
        signal(number, SIG_DFL);
    notifier->setEnabled(false);
    close(signalPipe[0]);
    close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void EndSignals::drain()
{
    char bytes[16];
    while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    emit received();
}
