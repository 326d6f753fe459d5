#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>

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

// Installs a package file with dpkg -i.
QString installWithDpkg(const QString &packageFile);

// The version dpkg reports as installed, empty when orvelle is not installed.
QString installedVersion();

// The version of the package the installer carries, as the build configured it.
QString carriedVersion();

// Process id of the package service's connection, 0 while it is not on the bus.
uint packageServicePid();

// How many match rules the bus daemon holds for connection, read from its Debug.Stats
// interface; -1 with *error set when the daemon does not tell.
int matchRuleCount(const QDBusConnection &connection, QString *error);

int openFileDescriptors();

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

} // namespace SystemTier
