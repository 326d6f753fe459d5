#pragma once

#include <QDBusConnection>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

// Helpers for the tests that drive the real package service and the machine's real dpkg
// database. Functions that can fail return an error text, empty on success, for QVERIFY2.
namespace SystemTier
{

inline const QString productPath = QStringLiteral("/usr/bin/orvelle");

struct CommandResult {
    int exitCode = -1; // -1 when the command could not start, crashed or ran out of time
    QString output;    // standard output and standard error, merged

    // "<what> exited with <code>: <output>", for failure messages.
    QString describe(const QString &what) const;
};

CommandResult command(const QString &program, const QStringList &arguments, int timeoutMs = 120000);

// Starts a system bus when none answers, so that PackageKit and polkit can be bus-activated.
// Must run before the process first touches QDBusConnection::systemBus().
QString ensureSystemBus();

// Removes orvelle with its configuration files; an absent package is fine.
QString purgeOrvelle();
// The same for any package; one marked Essential only with essential set, as dpkg asks.
QString purgePackage(const QString &package, bool essential = false);

// Installs a package file with dpkg -i.
QString installWithDpkg(const QString &packageFile);

// Files of incompressible content added to a package, `bytes` in all, listed in its md5sums so
// that dpkg --verify reads every one.
struct Bulk {
    int files = 0;
    qint64 bytes = 0;
};

// Files added to a package or replacing its own: each path inside the package with its
// content. A path under DEBIAN/ is a control file, DEBIAN/conffiles names configuration files,
// and a maintainer script there is made executable.
using PackageFiles = QList<QPair<QString, QByteArray>>;

// Builds `target` from packageFile with the control fields added (each "Field: value"), the
// files, and the bulk under /usr/share/orvelle-test/bulk. With bulk the package is stored
// uncompressed, which dpkg-deb builds quickly.
QString repackage(const QString &packageFile, const QStringList &fields, const QString &target,
                  const Bulk &bulk = {}, const PackageFiles &files = {});

// The version dpkg reports as installed, empty when the package is not installed.
QString installedVersion(const QString &package = QStringLiteral("orvelle"));

// The size of the archive that apt would download for the package's candidate version, read
// from apt-cache; -1 with *error set when apt names none.
qint64 candidateSize(const QString &package, QString *error);

// Archives of the package that apt keeps in its cache.
QStringList cachedArchives(const QString &package);

// Empty when dpkg -s reports orvelle at this version as installed ok.
QString dpkgStatusShows(const QString &version);

// The version of the package the installer carries, as the build configured it.
QString carriedVersion();

// Process id of the package service's connection, 0 while it is not on the bus.
uint packageServicePid();

// Whether the package service runs no transaction now; false while it is off the bus.
bool packageServiceIdle();

// How many match rules the bus daemon holds for connection, read from its Debug.Stats
// interface; -1 with *error set when the daemon does not tell.
int matchRuleCount(const QDBusConnection &connection, QString *error);

// This process's open files, one "descriptor -> target" line each. The global pool's idle threads
// are ended first: each holds a descriptor of its own until it expires, 30 s after its last task.
QStringList openFileDescriptors();

// Processes whose executable is the installed product.
QSet<qint64> productProcesses();

// Holds dpkg's front-end lock and its database lock from a separate process, as another
// package manager would, until released.
class DpkgLockHolder
{
public:
    DpkgLockHolder() = default;
    DpkgLockHolder(const DpkgLockHolder &) = delete;
    DpkgLockHolder &operator=(const DpkgLockHolder &) = delete;
    ~DpkgLockHolder() { release(); }

    QString acquire();
    void release();
    qint64 pid() const { return process.processId(); }

private:
    QProcess process;
};

// The lock that every program of the project takes around its use of the machine's package
// database and package service (these tests, the benches, the screenshot script; people with
// flock(1)): an flock on databaseLockPath, as scripts/databaselock.py takes it. The descriptor is
// closed on exec, so a daemon that the holder starts (a system bus) does not keep it. A second
// holder waits.
inline const QString databaseLockPath = QStringLiteral("/run/lock/orvelle-dpkg.lock");

class DatabaseLock
{
public:
    explicit DatabaseLock(const QString &path = databaseLockPath) : path(path) {}
    DatabaseLock(const DatabaseLock &) = delete;
    DatabaseLock &operator=(const DatabaseLock &) = delete;
    ~DatabaseLock() { release(); }

    QString acquire();
    void release();

private:
    const QString path;
    int descriptor = -1;
};

// Stops the package service by its process id and waits until it has left the bus; the bus
// starts it again for the next request. Fine when it does not run.
QString stopPackageService();

// PackageKit's daemon in a network namespace of its own, where it finds no network: the system
// bus is a Unix socket in the file system, so the daemon still reaches it. Started in place of
// the bus-activated daemon, and stopped again so that the bus activates the normal one.
class OfflinePackageService
{
public:
    OfflinePackageService() = default;
    OfflinePackageService(const OfflinePackageService &) = delete;
    OfflinePackageService &operator=(const OfflinePackageService &) = delete;
    ~OfflinePackageService() { stop(); }

    QString start();
    QString stop();

private:
    QProcess process;
};

// apt's configuration sends every download through a proxy at a loopback port where nothing
// listens: the network is up, but the archive cannot be reached. The port stays bound (never
// listening) while the object lives, so nobody else takes it. The package service keeps apt's
// settings once it has read them, so it is restarted (by the bus) after each change.
class UnreachableArchive
{
public:
    UnreachableArchive() = default;
    UnreachableArchive(const UnreachableArchive &) = delete;
    UnreachableArchive &operator=(const UnreachableArchive &) = delete;
    ~UnreachableArchive() { remove(); }

    QString set();
    QString remove();

private:
    int socket = -1;
    bool written = false;
};

// A tmpfs far too small for any download mounted over apt's archive cache, as a full disk
// leaves it. The cached archives beneath come back with the unmount.
class FullArchiveCache
{
public:
    FullArchiveCache() = default;
    FullArchiveCache(const FullArchiveCache &) = delete;
    FullArchiveCache &operator=(const FullArchiveCache &) = delete;
    ~FullArchiveCache() { unmount(); }

    QString mount(int kibibytes = 16);
    QString unmount();

private:
    bool mounted = false;
};

// An entry in dpkg's journal, as a dpkg run that was interrupted leaves it.
class InterruptedDatabase
{
public:
    InterruptedDatabase() = default;
    InterruptedDatabase(const InterruptedDatabase &) = delete;
    InterruptedDatabase &operator=(const InterruptedDatabase &) = delete;
    ~InterruptedDatabase() { remove(); }

    QString leave();
    QString remove();

private:
    QString entry;
};

// Watches the system bus as a monitor for InstallFiles requests to the package service, so that
// a test sees what was asked of it: a simulation (flags with bit 4) or an installation.
class InstallRequestWatch
{
public:
    InstallRequestWatch() = default;
    InstallRequestWatch(const InstallRequestWatch &) = delete;
    InstallRequestWatch &operator=(const InstallRequestWatch &) = delete;
    ~InstallRequestWatch() { stop(); }

    QString start();
    void stop();
    // The flags of each request so far that named the file, in order.
    QList<quint64> flags(const QString &file);

private:
    QProcess process;
    QByteArray seen;
};

// pkcheck's exit codes
constexpr int authorized = 0;
constexpr int notAuthorized = 1;
constexpr int challenge = 2; // an administrator's password would be asked

// Adds a system user without a home, member of the given supplementary groups, unless it exists.
QString addSystemUser(const QString &name, const QStringList &groups = {});
// Deletes the user; a user that does not exist is fine.
QString deleteUser(const QString &name);

// pkcheck's answer for installing an untrusted package, asked by a process of the user.
int checkInstall(const QString &user, QString *output);

// A polkit rule deciding the package service's actions for one user, removed with the object.
// polkitd rereads its rules when the directory changes; both calls wait until pkcheck answers
// for the user as the rule says.
class PackageServiceRule
{
public:
    explicit PackageServiceRule(const QString &user);
    PackageServiceRule(const PackageServiceRule &) = delete;
    PackageServiceRule &operator=(const PackageServiceRule &) = delete;
    ~PackageServiceRule() { remove(); }

    // decision: the rule's JavaScript for the user's requests, e.g. "return polkit.Result.NO;";
    // expectedCheck: pkcheck's answer under it.
    QString write(const QString &decision, int expectedCheck);
    // Also the file of an interrupted run; then pkcheck asks for a password again.
    QString remove();

private:
    QString awaitCheck(int expected) const;

    const QString user;
    const QString file;
};

// An unprivileged user of the test's own: a system user without a home, whose HOME,
// XDG_RUNTIME_DIR and TMPDIR lie in a work directory that goes away with the object, and who
// runs the user client (ORVELLE_USER_CLIENT) from a copy there.
class TestUser
{
public:
    explicit TestUser(const QString &name) : name(name) {}
    TestUser(const TestUser &) = delete;
    TestUser &operator=(const TestUser &) = delete;

    // Creates the user unless it exists, member of the given supplementary groups and with the
    // given password (none when empty), and prepares its directories.
    QString create(const QStringList &groups = {}, const QString &password = {});
    // Ends the user's processes and deletes the user; a user that does not exist is fine.
    QString remove();

    int checkInstall(QString *output) const { return SystemTier::checkInstall(name, output); }

    // Runs one function of the user client as this user; its reports are read with outcome().
    CommandResult runClient(const QString &function, const QStringList &environment, int timeoutMs);
    // Only this user's processes, which the test started; each by its id.
    void killProcesses() const;

    QString filePath(const QString &name) const { return work.filePath(name); }

    const QString name;

private:
    QString directory(const QString &name, mode_t mode);

    QTemporaryDir work;
    QString userClient;
    uid_t userId = 0;
    gid_t groupId = 0;
};

// The user client's "<key>=<value>" report lines, unescaped.
QMap<QString, QString> outcome(const QString &clientOutput);

} // namespace SystemTier
