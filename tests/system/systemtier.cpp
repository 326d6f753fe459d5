#include "systemtier.h"

#include "app/busnames.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace SystemTier
{

namespace
{
const char systemBusSocket[] = "/run/dbus/system_bus_socket";

// dpkg gives up at once when another package manager holds its lock; waits for that instead.
CommandResult dpkg(const QStringList &arguments)
{
    const QDeadlineTimer deadline(180000);
    for (;;) {
        const CommandResult result = command(QStringLiteral("dpkg"), arguments);
        if (result.exitCode != 2 || !result.output.contains(QLatin1String("lock")) ||
            deadline.hasExpired())
            return result;
        QThread::msleep(500);
    }
}

bool systemBusAnswers()
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, systemBusSocket, sizeof address.sun_path - 1);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}
} // namespace

QString CommandResult::describe(const QString &what) const
{
    return QStringLiteral("%1 exited with %2: %3").arg(what).arg(exitCode).arg(output);
}

CommandResult command(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    CommandResult result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        result.output = QStringLiteral("(did not finish: %1) ").arg(process.errorString());
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.output += QString::fromUtf8(process.readAll()).trimmed();
    return result;
}

QString ensureSystemBus()
{
    if (qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS") || systemBusAnswers())
        return QString();
    // A daemon that died leaves its socket and pid file behind, and the pid file keeps a new
    // daemon from starting.
    QFile::remove(QString::fromLatin1(systemBusSocket));
    QFile::remove(QStringLiteral("/run/dbus/pid"));
    if (!QDir().mkpath(QStringLiteral("/run/dbus")))
        return QStringLiteral("cannot create /run/dbus");
    const CommandResult started = command(QStringLiteral("dbus-daemon"),
                                          {QStringLiteral("--system"), QStringLiteral("--fork")});
    if (started.exitCode != 0)
        return started.describe(QStringLiteral("dbus-daemon --system --fork"));
    const QDeadlineTimer deadline(10000);
    while (!systemBusAnswers()) {
        if (deadline.hasExpired())
            return QStringLiteral("the system bus started but does not answer");
        QThread::msleep(50);
    }
    return QString();
}

QString purgeOrvelle()
{
    const CommandResult purged = dpkg({QStringLiteral("--purge"), QStringLiteral("orvelle")});
    if (purged.exitCode != 0)
        return purged.describe(QStringLiteral("dpkg --purge orvelle"));
    if (!installedVersion().isEmpty())
        return QStringLiteral("orvelle is still installed after dpkg --purge");
    return QString();
}

QString installWithDpkg(const QString &packageFile)
{
    const CommandResult installed = dpkg({QStringLiteral("-i"), packageFile});
    return installed.exitCode == 0 ? QString() : installed.describe(QStringLiteral("dpkg -i"));
}

QString installedVersion()
{
    const CommandResult query =
        command(QStringLiteral("dpkg-query"),
                {QStringLiteral("-W"), QStringLiteral("-f=${db:Status-Status} ${Version}"),
                 QStringLiteral("orvelle")});
    const QStringList fields = query.output.split(QLatin1Char(' '));
    if (query.exitCode != 0 || fields.size() != 2 || fields[0] != QLatin1String("installed"))
        return QString();
    return fields[1];
}

QString carriedVersion()
{
    return qEnvironmentVariable("ORVELLE_PACKAGE_VERSION");
}

uint packageServicePid()
{
    const QDBusReply<uint> pid = QDBusConnection::systemBus().interface()->servicePid(service);
    return pid.isValid() ? pid.value() : 0;
}

int matchRuleCount(const QDBusConnection &connection, QString *error)
{
    QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Debug.Stats"), QStringLiteral("GetConnectionStats"));
    request << connection.baseService();
    const QDBusMessage reply = connection.call(request, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        *error = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
        return -1;
    }
    const QVariantMap stats = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    bool known = false;
    const int count = stats.value(QStringLiteral("MatchRules")).toInt(&known);
    if (!known) {
        *error = QStringLiteral("GetConnectionStats has no MatchRules entry");
        return -1;
    }
    return count;
}

int openFileDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

QSet<qint64> productProcesses()
{
    QSet<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == productPath)
            found.insert(pid);
    }
    return found;
}

QString DpkgLockHolder::acquire()
{
    const QString program = qEnvironmentVariable("ORVELLE_LOCK_HOLDER");
    if (program.isEmpty())
        return QStringLiteral("ORVELLE_LOCK_HOLDER is not set");
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, {});
    const QDeadlineTimer deadline(30000);
    while (!process.canReadLine()) {
        if (process.state() == QProcess::NotRunning || deadline.hasExpired())
            return QStringLiteral("the lock holder did not take dpkg's locks");
        process.waitForReadyRead(100);
    }
    return process.readLine().trimmed() == "locked"
               ? QString()
               : QStringLiteral("the lock holder answered something else than \"locked\"");
}

void DpkgLockHolder::release()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel(); // the holder lets go when its input ends
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace SystemTier
