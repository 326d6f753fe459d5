/*
 * Works out on whose behalf a root process runs and starts a program as that user. currentCaller()
 * judges the environment and the login id; startAsCaller() takes its result, looks up the account,
 * builds a new environment and hands both to startAs(), which forks twice, drops root and learns
 * through a pipe whether execve succeeded. Apart from that, useRootHome() points this process's
 * own home and temporary folders at places of root's, and has to run before other threads exist.
 */
#include "callerstart.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <limits>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace CallerStart
{

namespace
{

// Keeps unset apart from empty: an empty SUDO_UID is still a claim that sudo was used, and
// callerFrom() answers it with Unusable instead of going on to the login id.
std::optional<QByteArray> variable(const char *name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

// A list of what may pass, so that a variable not thought of is dropped. HOME, USER, LOGNAME,
// SHELL and PATH are left out because productEnvironment() writes its own, and must stay out or
// they would appear twice.
bool kept(const QByteArray &name)
{
    static const QList<QByteArray> names = {
        "LANG", "LANGUAGE",
        // The display and the session the caller sits at. Qt's choice of platform is the
        // display's too: a Wayland session may name it.
        "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE",
        "XDG_CURRENT_DESKTOP", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"};
    return name.startsWith("LC_") || names.contains(name);
}

// The steps of the started process, reported to the parent when one fails.
enum Step : int {
    Detaching,
    SecondFork,
    Groups,
    GroupId,
    UserId,
    IdentityCheck,
    RootRegained,
    Descriptors,
    Home,
    Executing,
};

// Runs in the parent, on a number that came through the pipe, hence the plain int and the default
// case.
const char *stepName(int step)
{
    switch (step) {
    case Detaching:
        return "setsid";
    case SecondFork:
        return "fork";
    case Groups:
        return "setgroups";
    case GroupId:
        return "setgid";
    case UserId:
        return "setuid";
    case IdentityCheck:
        return "the user and group ids after setuid";
    case RootRegained:
        return "setuid(0) succeeded after dropping root";
    case Descriptors:
        return "marking descriptors close-on-exec";
    case Home:
        return "chdir to the home directory";
    case Executing:
        return "execve";
    default:
        return "an unknown step";
    }
}

// Sent through the pipe as raw bytes, which works because both ends are the same program. It is
// far smaller than PIPE_BUF, so it arrives whole.
struct Failure {
    int step;
    int error;
};

// Between fork and execve in a process that has threads: only async-signal-safe calls.
[[noreturn]] void fail(int pipe, int step)
{
    // errno is saved before write() can change it. The process then leaves by _exit(), since
    // exit() would run the installer's exit handlers and flush its copied buffers a second time.
    const Failure failure = {step, errno};
    [[maybe_unused]] const ssize_t written = ::write(pipe, &failure, sizeof failure);
    ::_exit(127);
}

} // namespace

std::optional<uid_t> parseUserId(const QByteArray &value)
{
    // Ten digits are enough for 4294967295, and the limit keeps the sum below from overflowing.
    if (value.isEmpty() || value.size() > 10)
        return std::nullopt;
    unsigned long long id = 0;
    for (const char c : value) {
        // Signs, blanks and a trailing newline are refused too, not skipped.
        if (c < '0' || c > '9')
            return std::nullopt;
        id = id * 10 + unsigned(c - '0');
    }
    // (uid_t)-1 means "no change" to setuid and its kind.
    if (id == 0 || id >= std::numeric_limits<uid_t>::max())
        return std::nullopt;
    return uid_t(id);
}

// Looks at nothing but its arguments. Root, malformed and contradictory ids are not guessed at:
// they give Unusable, which startAsCaller() refuses, so the program is not started as root by
// mistake.
Caller callerFrom(uid_t euid, const std::optional<QByteArray> &sudoUid,
                  const std::optional<QByteArray> &pkexecUid,
                  const std::optional<QByteArray> &loginUid)
{
    if (euid != 0)
        return {};
    // The login id is asked only when neither variable is set. It survives su: a user with id 1000
    // who became root that way is still found as 1000.
    if (!sudoUid && !pkexecUid) {
        // Root's own login, or none (4294967295, a service's process), is a plain session.
        const std::optional<uid_t> login =
            loginUid ? parseUserId(*loginUid) : std::optional<uid_t>();
        return login ? Caller{Caller::User, *login} : Caller{};
    }
    // With 1000 in one and 1001 in the other there is no telling which is meant. Equal values are
    // accepted, as the same user may have gone through both.
    if (sudoUid && pkexecUid && *sudoUid != *pkexecUid)
        return {Caller::Unusable};
    const std::optional<uid_t> uid = parseUserId(sudoUid ? *sudoUid : *pkexecUid);
    if (!uid)
        return {Caller::Unusable};
    return {Caller::User, *uid};
}

Caller currentCaller()
{
    std::optional<QByteArray> loginUid;
    QFile login(QStringLiteral("/proc/self/loginuid"));
    // Sixteen bytes hold any id with room to spare. If the file cannot be opened, loginUid stays
    // empty and counts as no login.
    if (login.open(QIODevice::ReadOnly))
        loginUid = login.read(16);
    return callerFrom(::geteuid(), variable("SUDO_UID"), variable("PKEXEC_UID"), loginUid);
}

// `error` is written through on failure and must not be null.
std::optional<Account> accountOf(uid_t uid, QString *error)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() may answer -1 for "no fixed limit"; the size is then a first guess, doubled below
    // as long as getpwuid_r() reports ERANGE.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry = {};
    passwd *found = nullptr;
    int result;
    while ((result = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // An unknown id is no error to getpwuid_r(): it returns 0 and leaves `found` null.
    if (result != 0 || !found) {
        *error = QStringLiteral("no passwd entry for user id %1").arg(uid);
        return std::nullopt;
    }
    Account account;
    // The entry's strings point into `buffer`, so they are copied into the account before it goes.
    account.uid = entry.pw_uid;
    account.gid = entry.pw_gid;
    account.name = entry.pw_name;
    account.home = entry.pw_dir;
    account.shell = entry.pw_shell && *entry.pw_shell ? QByteArray(entry.pw_shell) : "/bin/sh";
    struct stat home = {};
    // Checked here as root. Whether the user may enter the directory shows later, when startAs()
    // changes to it after dropping root.
    if (!account.home.startsWith('/') || ::stat(account.home.constData(), &home) != 0 ||
        !S_ISDIR(home.st_mode)) {
        *error = QStringLiteral("the home directory of user id %1, %2, does not exist")
                     .arg(uid)
                     .arg(QFile::decodeName(account.home));
        return std::nullopt;
    }
    return account;
}

QList<QByteArray> productEnvironment(const Account &account, const QList<QByteArray> &current,
                                     const QByteArray &runtimeDirectory, bool sessionBus)
{
    QList<QByteArray> environment = {"HOME=" + account.home, "USER=" + account.name,
                                     "LOGNAME=" + account.name, "SHELL=" + account.shell,
                                     "PATH=/usr/local/bin:/usr/bin:/bin"};
    QList<QByteArray> names;
    for (const QByteArray &entry : current) {
        const qsizetype equals = entry.indexOf('=');
        // Leaves out an entry without "=" and one that starts with it, as neither has a name.
        if (equals <= 0)
            continue;
        const QByteArray name = entry.left(equals);
        // The first of a name is the one getenv finds.
        if (kept(name) && !names.contains(name)) {
            names << name;
            environment << entry;
        }
    }
    // The caller's own values go first; these fill gaps only. For user 1000 they are
    // /run/user/1000 and unix:path=/run/user/1000/bus. An empty directory adds neither.
    if (!runtimeDirectory.isEmpty()) {
        if (!names.contains("XDG_RUNTIME_DIR"))
            environment << "XDG_RUNTIME_DIR=" + runtimeDirectory;
        if (sessionBus && !names.contains("DBUS_SESSION_BUS_ADDRESS"))
            environment << "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtimeDirectory + "/bus";
    }
    return environment;
}

bool startAs(const Account &account, const QByteArray &program,
             const QList<QByteArray> &environment, QString *error)
{
    // Everything the started process needs is made here: after fork only async-signal-safe
    // calls may follow, as another thread may have held a lock (malloc's) at the fork.
    int groupCount = 32;
    std::vector<gid_t> groups(static_cast<size_t>(groupCount));
    while (::getgrouplist(account.name.constData(), account.gid, groups.data(), &groupCount) < 0) {
        // When the array is too small, getgrouplist() puts the needed number in groupCount. For 40
        // groups the first call asks for more than 32 and the second succeeds; a failure that asks
        // for no more room would repeat forever, so it ends here.
        if (groupCount <= int(groups.size())) {
            *error = QStringLiteral("no group list for ") + QString::fromUtf8(account.name);
            return false;
        }
        groups.resize(size_t(groupCount));
    }
    // Cuts the array to the groups found, or setgroups() would also be given the unused zeros, and
    // 0 is root's group.
    groups.resize(size_t(groupCount));
    // The pointers borrow from `program` and `environment`, which outlive the fork; execve does
    // not write to them.
    std::vector<char *> arguments = {const_cast<char *>(program.constData()), nullptr};
    std::vector<char *> variables;
    for (const QByteArray &entry : environment)
        variables.push_back(const_cast<char *>(entry.constData()));
    variables.push_back(nullptr);
    const char *home = account.home.constData();
    const uid_t uid = account.uid;
    const gid_t gid = account.gid;
    rlimit descriptors = {};
    // For the descriptor loop that stands in for close_range(): a limit of 1024 gives 1023 as the
    // last one. Without a usable limit, 65535 is taken.
    const int lastDescriptor =
        ::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY
            ? int(qMin<rlim_t>(descriptors.rlim_cur, INT_MAX) - 1)
            : 65535;

    int report[2];
    // Close-on-exec is what reports success: a working execve closes the write end, and the parent
    // reads end of file.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        *error = QStringLiteral("pipe2: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        // A session of its own, and the grandchild is nobody's child but init's: the product
        // outlives the installer and its terminal.
        if (::setsid() < 0)
            fail(report[1], Detaching);
        // The first child leads the new session; its child does not, and so cannot acquire a
        // controlling terminal by opening one.
        const pid_t grandchild = ::fork();
        if (grandchild < 0)
            fail(report[1], SecondFork);
        if (grandchild > 0)
            ::_exit(0);

        // A blocked signal stays blocked through execve and an ignored one stays ignored, so both
        // are reset or the product would inherit them.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal)
            ::sigaction(signal, &byDefault, nullptr); // SIGKILL and SIGSTOP refuse: fine

        // The order matters: groups, then group id, then user id. Once setuid() has given up root,
        // the process may no longer change the other two.
        if (::setgroups(groups.size(), groups.data()) != 0)
            fail(report[1], Groups);
        if (::setgid(gid) != 0)
            fail(report[1], GroupId);
        if (::setuid(uid) != 0)
            fail(report[1], UserId);
        if (::getuid() != uid || ::geteuid() != uid || ::getgid() != gid || ::getegid() != gid)
            fail(report[1], IdentityCheck);
        // Here success is the failure: root could be taken back. errno is cleared because no call
        // failed, and the parent then leaves out the error text.
        if (::setuid(0) == 0) {
            errno = 0;
            fail(report[1], RootRegained);
        }
        // Nothing the installer opened as root goes to the user's process; the report pipe is
        // close-on-exec already. Qt opens its descriptors so, but not every library does.
        if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            // Taken where the kernel lacks the call or its flag. Descriptors are marked and not
            // closed, as the report pipe is still needed; numbers not in use fail F_GETFD and are
            // passed over.
            for (int descriptor = 3; descriptor <= lastDescriptor; ++descriptor) {
                const int flags = ::fcntl(descriptor, F_GETFD);
                if (flags >= 0 && ::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC) != 0)
                    fail(report[1], Descriptors);
            }
        }
        // Done after setuid(), so the user's own rights decide, not root's.
        if (::chdir(home) != 0)
            fail(report[1], Home);
        ::execve(arguments[0], arguments.data(), variables.data());
        fail(report[1], Executing);
    }
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        *error = QStringLiteral("fork: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The pipe's end closes with the grandchild's execve, or carries the failed step.
    Failure failure = {};
    ssize_t got;
    // Blocks until the last write end is closed. The parent closed its own above; had it not, this
    // read would wait forever after a successful start.
    while ((got = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    int status = 0;
    // The first child exits right after its fork, so this is short, and it leaves no zombie
    // behind.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // An empty pipe alone proves nothing: a first child killed before its fork also closes it
    // without a report, and its exit status tells the difference.
    if (got == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    if (got == ssize_t(sizeof failure))
        *error = QString::fromLatin1(stepName(failure.step)) +
                 (failure.error
                      ? QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(failure.error))
                      : QString());
    else
        *error = QStringLiteral("the starting process ended without a report");
    return false;
}

bool startAsCaller(const Caller &caller, const QString &program, QString *error)
{
    if (caller.kind != Caller::User) {
        *error = QStringLiteral("SUDO_UID or PKEXEC_UID names no user other than root");
        return false;
    }
    const std::optional<Account> account = accountOf(caller.uid, error);
    if (!account)
        return false;
    QList<QByteArray> current;
    // Copies the strings now, before the fork, so that productEnvironment() can choose among them.
    for (char **entry = environ; *entry; ++entry)
        current << QByteArray(*entry);
    // The session's runtime directory, where the login made one: it must be the user's own.
    const QByteArray runtime = "/run/user/" + QByteArray::number(caller.uid);
    struct stat status = {};
    // lstat() does not follow a symbolic link, so a link in the directory's place is not taken for
    // it. The socket is looked at only if the directory passed, and `status` is used again for it.
    const bool runtimeOwned = ::lstat(runtime.constData(), &status) == 0 &&
                              S_ISDIR(status.st_mode) && status.st_uid == caller.uid;
    const bool sessionBus = runtimeOwned && ::lstat((runtime + "/bus").constData(), &status) == 0 &&
                            S_ISSOCK(status.st_mode) && status.st_uid == caller.uid;
    return startAs(
        *account, QFile::encodeName(program),
        productEnvironment(*account, current, runtimeOwned ? runtime : QByteArray(), sessionBus),
        error);
}

// True if every directory from "/" down to the path belongs to root and cannot be rearranged by
// others. One weak parent is enough to refuse, since whoever may write there could replace what
// lies below.
bool onlyRootCanChange(const QByteArray &path)
{
    // Also covers an unset TMPDIR, which arrives as an empty string.
    if (!path.startsWith('/'))
        return false;
    QByteArray walked = "/";
    const QList<QByteArray> names = path.split('/');
    // Checks the path so far, then adds the next name. For "/var/tmp" that is "/", "/var" and
    // "/var/tmp", and true is returned once no names are left.
    for (qsizetype index = 0;; ++index) {
        struct stat status = {};
        // A symbolic link fails as it is no directory to lstat(). Write permission for group or
        // others is accepted with the sticky bit, as on /tmp, where users cannot remove or rename
        // each other's entries.
        if (::lstat(walked.constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
            status.st_uid != 0 || ((status.st_mode & 022) && !(status.st_mode & S_ISVTX)))
            return false;
        // Empty names come from the leading slash, doubled slashes and a trailing one.
        while (index < names.size() && names[index].isEmpty())
            ++index;
        if (index == names.size())
            return true;
        if (names[index] == "." || names[index] == "..")
            return false;
        if (!walked.endsWith('/'))
            walked += '/';
        walked += names[index];
    }
}

void useRootHome()
{
    if (::geteuid() != 0)
        return;
    // Before Qt starts its threads: getpwuid may be used here.
    const passwd *root = ::getpwuid(0);
    const char *rootHome = root && root->pw_dir && *root->pw_dir ? root->pw_dir : "/root";
    // A TMPDIR that passes is kept; otherwise the first folder in the list that passes takes its
    // place.
    if (!onlyRootCanChange(qgetenv("TMPDIR"))) {
        for (const char *folder : {"/tmp", "/var/tmp", rootHome}) {
            if (onlyRootCanChange(folder)) {
                ::setenv("TMPDIR", folder, 1);
                break;
            }
        }
    }
    // Without a caller, HOME is already this session's own. With one it may still be the user's,
    // and files written there as root would be in that user's way.
    if (currentCaller().kind == Caller::Nobody)
        return;
    ::setenv("HOME", rootHome, 1);
    // These would lead back to the caller's folders; unset, they fall back to places below the new
    // HOME.
    for (const char *name :
         {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        ::unsetenv(name);
}

} // namespace CallerStart
