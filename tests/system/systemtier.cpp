/*
 * Changes machine-wide state for tests that run against the real dpkg, apt, PackageKit, polkit and
 * D-Bus, and puts it back afterwards, largely by running command-line tools and judging their exit
 * codes and output. A step that returns an error text returns an empty one on success, so callers
 * chain steps by testing isEmpty(). Classes such as UnreachableArchive, FullArchiveCache and
 * InterruptedDatabase record in a member what they changed, so their undoing step works after a
 * set-up that failed halfway and does nothing when there is nothing to undo. The package service
 * is found through the owner of its bus name, so ensureSystemBus() has to come before the
 * functions that ask for it. What happens in other processes is awaited by polling against a
 * deadline.
 */
#include "systemtier.h"

#include "service/busnames.h"

#include <QCryptographicHash>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace SystemTier
{

namespace
{
// Shared by cachedArchives() and FullArchiveCache: while the tmpfs is mounted here, the listing
// shows the tmpfs and not the archives beneath it.
const QString archiveCache = QStringLiteral("/var/cache/apt/archives");
const QString packageServiceDaemon = QStringLiteral("/usr/libexec/packagekitd");
// apt reads this folder in name order and a later setting wins, so the 99 lets the proxy override
// one from an earlier file.
const QString unreachableConfiguration =
    QStringLiteral("/etc/apt/apt.conf.d/99orvelle-test-unreachable-archive");
const QString dpkgJournal = QStringLiteral("/var/lib/dpkg/updates");

// Signal 0 delivers nothing and only tests whether the process exists. A refusal such as EPERM
// still proves that it does, so ESRCH alone counts as gone. An ended process that its parent has
// not reaped yet counts as running.
bool processRuns(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// dpkg gives up at once when another package manager holds its lock; waits for that instead.
CommandResult dpkg(const QStringList &arguments)
{
    // Three minutes for all attempts together. When they run out, the last lock error is returned
    // like any other result.
    const QDeadlineTimer deadline(180000);
    for (;;) {
        const CommandResult result = command(QStringLiteral("dpkg"), arguments);
        // dpkg uses status 2 for other fatal errors too, so the output must also mention a lock
        // before another attempt is worthwhile.
        if (result.exitCode != 2 || !result.output.contains(QLatin1String("lock")) ||
            deadline.hasExpired())
            return result;
        QThread::msleep(500);
    }
}

} // namespace

QString CommandResult::describe(const QString &what) const
{
    return QStringLiteral("%1 exited with %2: %3").arg(what).arg(exitCode).arg(output);
}

// Blocks until the program ends. Standard error is merged into the output, so a failure text holds
// both, and callers that parse the output see warnings in it as well. The exit code is set only
// after a normal exit: a time-out, a failed start or a crash leaves its initial value.
CommandResult command(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    CommandResult result;
    // Also false when the program could not be started, which is why the text quotes errorString()
    // and does not speak of a time-out.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        result.output = QStringLiteral("(did not finish: %1) ").arg(process.errorString());
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    // Appended, so after a time-out the partial output follows the note. Trimming drops the final
    // newline, which matters to callers that match whole lines.
    result.output += QString::fromUtf8(process.readAll()).trimmed();
    return result;
}

// Qt opens its shared system bus connection once per process, so the bus must be up before the
// first use of QDBusConnection::systemBus().
QString ensureSystemBus()
{
    const QString script = qEnvironmentVariable("ORVELLE_ENSURE_SYSTEM_BUS");
    if (script.isEmpty())
        return QStringLiteral("ORVELLE_ENSURE_SYSTEM_BUS is not set");
    const CommandResult started = command(script, {});
    return started.exitCode == 0 ? QString() : started.describe(script);
}

QString purgeOrvelle()
{
    return purgePackage(QStringLiteral("orvelle"));
}

// dpkg merely warns about a package that is not installed, so this can run as clean-up whether or
// not a test got as far as installing.
QString purgePackage(const QString &package, bool essential)
{
    QStringList arguments = {QStringLiteral("--purge"), package};
    // dpkg refuses to remove a package marked Essential without this option.
    if (essential)
        arguments.prepend(QStringLiteral("--force-remove-essential"));
    const CommandResult purged = dpkg(arguments);
    if (purged.exitCode != 0)
        return purged.describe(QStringLiteral("dpkg --purge ") + package);
    // The exit status alone is not taken as proof: the database must no longer list the package as
    // installed.
    if (!installedVersion(package).isEmpty())
        return package + QStringLiteral(" is still installed after dpkg --purge");
    return QString();
}

// dpkg fetches no dependencies. If one is missing this fails and the package stays unpacked but
// not configured, for which installedVersion() returns an empty string.
QString installWithDpkg(const QString &packageFile)
{
    const CommandResult installed = dpkg({QStringLiteral("-i"), packageFile});
    return installed.exitCode == 0 ? QString() : installed.describe(QStringLiteral("dpkg -i"));
}

// Unpacks a package, changes the tree and builds it again as target. The order matters: the bulk
// files come first, then the given files, which may replace anything in the tree, even
// DEBIAN/control, and last the control fields and checksums, which are added to whatever is there
// by then. Each entry of fields is a complete "Name: value" line for a field the package does not
// have yet, since dpkg rejects duplicates.
QString repackage(const QString &packageFile, const QStringList &fields, const QString &target,
                  const Bulk &bulk, const PackageFiles &files)
{
    QDir tree(target + QStringLiteral(".tree"));
    // A call that failed earlier may have left its tree, and files from it would end up in the new
    // package.
    tree.removeRecursively();
    const CommandResult extracted =
        command(QStringLiteral("dpkg-deb"), {QStringLiteral("-R"), packageFile, tree.path()});
    if (extracted.exitCode != 0)
        return extracted.describe(QStringLiteral("dpkg-deb -R ") + packageFile);

    QString md5sums;
    qint64 addedKiB = 0;
    if (bulk.files > 0) {
        const QString folder = QStringLiteral("usr/share/orvelle-test/bulk");
        if (!tree.mkpath(folder))
            return QStringLiteral("cannot create ") + tree.filePath(folder);
        addedKiB = 2; // the new directories
        // The size is rounded down to a multiple of four because the buffer is filled as 32-bit
        // words. For example, 1000000 bytes in 3 files give 333333, rounded to 333332 bytes each,
        // so the total can fall slightly short of what was asked.
        QByteArray content(int(bulk.bytes / bulk.files) & ~3, '\0');
        for (int i = 0; i < bulk.files; ++i) {
            // One buffer serves all the files and is refilled on each pass, so the checksum below
            // must be taken before the next pass.
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(content.data()),
                                                  content.size() / int(sizeof(quint32)));
            // The number is padded to five digits, so file 7 is named 00007. The path has no
            // leading slash, as the md5sums file needs it relative to the root.
            const QString name = folder + QStringLiteral("/%1").arg(i, 5, 10, QLatin1Char('0'));
            QFile file(tree.filePath(name));
            if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
                return QStringLiteral("cannot write ") + file.fileName();
            // The md5sums format: the hexadecimal digest, two spaces, the path.
            md5sums += QString::fromLatin1(
                           QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()) +
                       QStringLiteral("  ") + name + QLatin1Char('\n');
            // Rounded up to whole KiB per file: 333332 bytes count as 326, so three such files and
            // the directories add 980.
            addedKiB += (content.size() + 1023) / 1024;
        }
    }

    for (const auto &[name, content] : files) {
        QFile file(tree.filePath(name));
        // Missing folders are made first, and an existing file is replaced, not extended.
        if (!QDir().mkpath(QFileInfo(file).path()) ||
            !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(content) != content.size())
            return QStringLiteral("cannot write ") + file.fileName();
        file.close();
        const QString script = QFileInfo(name).fileName();
        // dpkg-deb refuses to build a package whose maintainer scripts are not executable, and a
        // newly written file is not.
        if (name.startsWith(QLatin1String("DEBIAN/")) &&
            QStringList{QStringLiteral("preinst"), QStringLiteral("postinst"),
                        QStringLiteral("prerm"), QStringLiteral("postrm")}
                .contains(script) &&
            !file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup |
                                 QFile::ExeOther))
            return QStringLiteral("cannot make executable: ") + file.fileName();
    }

    QFile control(tree.filePath(QStringLiteral("DEBIAN/control")));
    if (!control.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read ") + control.fileName();
    // Without the trimming, the final newline would become an empty line before the added fields,
    // and an empty line ends the paragraph in a control file.
    QStringList lines = QString::fromUtf8(control.readAll()).trimmed().split(QLatin1Char('\n'));
    control.close();
    for (QString &line : lines) {
        // The prefix is 16 characters long, hence mid(16). With the 980 KiB from above,
        // "Installed-Size: 2048" becomes 3028. A package without the field does not get one.
        if (addedKiB > 0 && line.startsWith(QLatin1String("Installed-Size: ")))
            line = QStringLiteral("Installed-Size: %1").arg(line.mid(16).toLongLong() + addedKiB);
    }
    lines << fields;
    if (!control.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        control.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0)
        return QStringLiteral("cannot write ") + control.fileName();
    control.close();
    // Appended, so the checksums of the files the package already had are kept.
    if (!md5sums.isEmpty()) {
        QFile sums(tree.filePath(QStringLiteral("DEBIAN/md5sums")));
        if (!sums.open(QIODevice::WriteOnly | QIODevice::Append) ||
            sums.write(md5sums.toUtf8()) < 0)
            return QStringLiteral("cannot write ") + sums.fileName();
    }

    // Records root as the owner of all files in the package, whoever owns the unpacked tree.
    QStringList arguments = {QStringLiteral("--root-owner-group")};
    // Random bytes do not compress, so trying would only cost time.
    if (bulk.files > 0)
        arguments << QStringLiteral("-Znone");
    arguments << QStringLiteral("--build") << tree.path() << target;
    const CommandResult built = command(QStringLiteral("dpkg-deb"), arguments);
    tree.removeRecursively(); // a bulk tree is as large as the package
    return built.exitCode == 0 ? QString() : built.describe(QStringLiteral("dpkg-deb --build"));
}

// Returns a version only for a fully installed package: "installed 1.2-1" gives "1.2-1", while
// "config-files 1.2-1", left after a removal without purge, gives an empty string, as does a
// package that dpkg does not know.
QString installedVersion(const QString &package)
{
    const CommandResult query = command(
        QStringLiteral("dpkg-query"),
        {QStringLiteral("-W"), QStringLiteral("-f=${db:Status-Status} ${Version}"), package});
    const QStringList fields = query.output.split(QLatin1Char(' '));
    if (query.exitCode != 0 || fields.size() != 2 || fields[0] != QLatin1String("installed"))
        return QString();
    return fields[1];
}

// The size in bytes of the archive apt would download, or -1. The option limits the output to the
// candidate version, so the first valid Size line is the right one. The error is written on
// failure only, and its pointer must not be null.
qint64 candidateSize(const QString &package, QString *error)
{
    const CommandResult shown =
        command(QStringLiteral("apt-cache"),
                {QStringLiteral("show"), QStringLiteral("--no-all-versions"), package});
    const QStringList lines = shown.output.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // Matched at the start of the line, so "Installed-Size: " is not mistaken for it.
        if (!line.startsWith(QLatin1String("Size: ")))
            continue;
        bool valid = false;
        const qint64 size = line.mid(6).toLongLong(&valid);
        if (valid)
            return size;
    }
    *error = shown.describe(QStringLiteral("apt-cache show --no-all-versions ") + package);
    return -1;
}

// Archives are named package_version_architecture.deb, and the underscore keeps "foo" from
// matching "foo-data_1.0_all.deb". Unfinished downloads in the partial folder are not listed.
QStringList cachedArchives(const QString &package)
{
    QStringList paths;
    const QDir cache(archiveCache);
    const QStringList names =
        cache.entryList({package + QStringLiteral("_*.deb")}, QDir::Files | QDir::NoSymLinks);
    for (const QString &name : names)
        paths << cache.filePath(name);
    return paths;
}

QString dpkgStatusShows(const QString &version)
{
    const CommandResult status =
        command(QStringLiteral("dpkg"), {QStringLiteral("-s"), QStringLiteral("orvelle")});
    // The newlines on both sides force whole-line matches: version 1.2 does not match "Version:
    // 1.2.1", and "Config-Version: 1.2" does not count either.
    if (status.exitCode != 0 ||
        !status.output.contains(QStringLiteral("\nStatus: install ok installed\n")) ||
        !status.output.contains(QStringLiteral("\nVersion: ") + version + QLatin1Char('\n')))
        return status.describe(QStringLiteral("dpkg -s orvelle"));
    return QString();
}

QString carriedVersion()
{
    return qEnvironmentVariable("ORVELLE_PACKAGE_VERSION");
}

// The question goes to the bus itself, so asking does not start the service. Without an owner of
// the name the reply is an error, returned as 0. The process must be connected to the system bus.
uint packageServicePid()
{
    const QDBusReply<uint> pid = QDBusConnection::systemBus().interface()->servicePid(service);
    return pid.isValid() ? pid.value() : 0;
}

// Unlike packageServicePid(), this calls the service itself, so the bus may start it to answer. An
// error or no answer within ten seconds counts as not idle.
bool packageServiceIdle()
{
    const QDBusMessage reply = QDBusConnection::systemBus().call(
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/PackageKit"),
                                       QStringLiteral("org.freedesktop.PackageKit"),
                                       QStringLiteral("GetTransactionList")),
        QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().toStringList().isEmpty();
}

// Asks the bus how many match rules it holds for this connection. The debug interface is optional
// in a bus daemon, so its absence is reported as an error. Failure is -1, because 0 is a valid
// count.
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
    // The statistics arrive as a still packed map and must be unpacked first. The flag then tells
    // a missing entry from a count of zero.
    const QVariantMap stats = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    bool known = false;
    const int count = stats.value(QStringLiteral("MatchRules")).toInt(&known);
    if (!known) {
        *error = QStringLiteral("GetConnectionStats has no MatchRules entry");
        return -1;
    }
    return count;
}

// A service that is not running is a success. Since the bus starts it on demand, a later call to
// it brings up a fresh process.
QString stopPackageService()
{
    const uint pid = packageServicePid();
    if (pid == 0)
        return QString();
    // ESRCH means that it ended between the question and the signal, which is as good as stopping
    // it.
    if (::kill(pid_t(pid), SIGTERM) != 0 && errno != ESRCH)
        return QStringLiteral("cannot stop the package service (%1): %2")
            .arg(pid)
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    const QDeadlineTimer deadline(20000);
    // Both must be over: the daemon can give up its name before it exits, and until then it may
    // still hold files or locks. A new owner with another process id does not prolong the wait.
    while (packageServicePid() == pid || processRuns(pid_t(pid))) {
        if (deadline.hasExpired())
            return QStringLiteral("the package service (%1) did not stop").arg(pid);
        QThread::msleep(50);
    }
    return QString();
}

// A new network namespace has no way out, while the bus stays reachable because it is a Unix
// socket in the file system. The running service is stopped first, since a bus name has one owner
// at a time.
QString OfflinePackageService::start()
{
    const QString stopped = stopPackageService();
    if (!stopped.isEmpty())
        return stopped;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // unshare executes the daemon in place, so the process id is the daemon's.
    process.start(QStringLiteral("unshare"), {QStringLiteral("--net"), packageServiceDaemon});
    if (!process.waitForStarted(10000))
        return QStringLiteral("unshare --net packagekitd: ") + process.errorString();
    const QDeadlineTimer deadline(30000);
    // Owning the name is the sign that the daemon is ready. Comparing process ids keeps a daemon
    // that the bus started meanwhile from being taken for this one.
    while (packageServicePid() != uint(process.processId())) {
        if (process.state() == QProcess::NotRunning || deadline.hasExpired()) {
            const QString output = QString::fromLocal8Bit(process.readAll());
            // Leaves no half-started daemon behind for the next test.
            stop();
            return QStringLiteral("packagekitd in its own network namespace did not take the "
                                  "service's name: ") +
                   output;
        }
        QThread::msleep(50);
    }
    return QString();
}

// Does nothing when no daemon was started. A daemon that needs to be killed after 20 seconds is
// reported as an error even though it is gone then.
QString OfflinePackageService::stop()
{
    if (process.state() == QProcess::NotRunning)
        return QString();
    process.terminate();
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(5000);
        return QStringLiteral("packagekitd in its own network namespace did not stop when asked");
    }
    return QString();
}

// Points apt at a proxy port that refuses connections: the socket is bound but never listens, and
// holding it keeps other programs from taking the port. The port is left at zero, so the kernel
// picks a free one and getsockname() tells which.
QString UnreachableArchive::set()
{
    socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket < 0 || ::bind(socket, reinterpret_cast<const sockaddr *>(&address), length) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return QStringLiteral("cannot bind a loopback port: ") +
               QString::fromLocal8Bit(std::strerror(errno));
    // Returning before the written flag is set means that remove() closes the socket but leaves
    // the existing file alone.
    if (QFile::exists(unreachableConfiguration))
        return unreachableConfiguration + QStringLiteral(" exists already");
    QFile file(unreachableConfiguration);
    // The port comes back in network byte order, hence ntohs(). The text ends its own statement,
    // so it can follow both setting names below.
    const QByteArray proxy =
        "\"http://127.0.0.1:" + QByteArray::number(ntohs(address.sin_port)) + "/\";\n";
    // Set as soon as the file exists, before its content is written, so remove() also deletes a
    // file whose writing failed.
    written = file.open(QIODevice::WriteOnly);
    if (!written ||
        file.write("Acquire::http::Proxy " + proxy + "Acquire::https::Proxy " + proxy) <= 0)
        return QStringLiteral("cannot write ") + unreachableConfiguration;
    // The content must be on its way to the file before a new daemon can read it.
    file.close();
    // The daemon keeps apt's settings once read: the next one starts with the proxy.
    return stopPackageService();
}

// Undoes whatever part of set() succeeded and returns the first error, carrying on with the
// remaining steps after it.
QString UnreachableArchive::remove()
{
    QString error;
    if (written) {
        if (!QFile::remove(unreachableConfiguration))
            error = QStringLiteral("cannot remove ") + unreachableConfiguration;
        // Nor does it forget the proxy when the file goes.
        const QString stopped = stopPackageService();
        if (error.isEmpty())
            error = stopped;
    }
    written = false;
    // The port is given up last, after the daemon that knows it as its proxy was asked to stop, so
    // nothing else can answer there in the meantime.
    if (socket >= 0)
        ::close(socket);
    socket = -1;
    return error;
}

QString FullArchiveCache::mount(int kibibytes)
{
    // A few pages: apt finds less free space than even the smallest archive needs.
    const CommandResult mounted =
        command(QStringLiteral("mount"),
                {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                 QStringLiteral("size=%1k,mode=755").arg(kibibytes),
                 QStringLiteral("orvelle-test-archives"), archiveCache});
    if (mounted.exitCode != 0)
        return mounted.describe(QStringLiteral("mount -t tmpfs ") + archiveCache);
    // The local result hides the member, hence this->. It is set before the next step, so
    // unmount() also undoes a mount whose folder could not be made.
    this->mounted = true;
    // apt downloads into this folder, and the real one is hidden beneath the mount along with the
    // archives, which reappear on unmounting.
    if (!QDir().mkpath(archiveCache + QStringLiteral("/partial")))
        return QStringLiteral("cannot create the partial folder on the tmpfs");
    return QString();
}

// umount fails while a process still uses the folder, so it is tried again every 200 ms for up to
// 20 seconds. On failure the flag stays set and a later call tries again.
QString FullArchiveCache::unmount()
{
    if (!mounted)
        return QString();
    // apt's helpers may still be leaving it.
    const QDeadlineTimer deadline(20000);
    for (;;) {
        const CommandResult unmounted = command(QStringLiteral("umount"), {archiveCache});
        if (unmounted.exitCode == 0)
            break;
        if (deadline.hasExpired())
            return unmounted.describe(QStringLiteral("umount ") + archiveCache);
        QThread::msleep(200);
    }
    mounted = false;
    return QString();
}

// Imitates a dpkg run that was cut off, which apt recognises by an entry in the journal folder.
QString InterruptedDatabase::leave()
{
    // dpkg names its journal entries with digits only; one there already is not ours to remove.
    const QStringList entries = QDir(dpkgJournal).entryList(QDir::Files);
    for (const QString &existing : entries) {
        // "0003" is such an entry, "tmp.i" is not. Nothing has been recorded at this point, so
        // remove() will not touch the entry found.
        if (std::all_of(existing.cbegin(), existing.cend(), [](QChar c) { return c.isDigit(); }))
            return QStringLiteral("dpkg's journal has an entry already: ") + existing;
    }
    QFile file(dpkgJournal + QStringLiteral("/0000"));
    // NewOnly makes the open fail if dpkg created the same name after the listing, so its entry is
    // never overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QStringLiteral("cannot write ") + file.fileName();
    // Empty: apt and the dialog go by the name alone, and a dpkg run that folds it in finds no
    // record to change.
    entry = file.fileName();
    return QString();
}

QString InterruptedDatabase::remove()
{
    if (entry.isEmpty())
        return QString();
    // The name is kept when removal fails, so a later call tries again.
    if (!QFile::remove(entry))
        return QStringLiteral("cannot remove ") + entry;
    entry.clear();
    return QString();
}

QString InstallRequestWatch::start()
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("dbus-monitor"),
                  {QStringLiteral("--system"),
                   QStringLiteral("type='method_call',interface='%1',member='InstallFiles'")
                       .arg(transactionInterface)});
    // A monitor gives up its unique name: NameLost says that it watches.
    const QDeadlineTimer deadline(10000);
    while (!seen.contains("member=NameLost")) {
        if (process.state() == QProcess::NotRunning || deadline.hasExpired())
            return QStringLiteral("dbus-monitor did not start: ") + QString::fromUtf8(seen);
        // Besides waiting, this lets QProcess take in output and notice the end of the process. No
        // event loop runs here, so a plain sleep would do neither.
        process.waitForReadyRead(100);
        seen += process.readAll();
    }
    return QString();
}

void InstallRequestWatch::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(5000);
}

// Returns the flags of the requests that named the file, one entry per mention and in the order
// seen. An empty list means that no such request has been printed yet.
QList<quint64> InstallRequestWatch::flags(const QString &file)
{
    // Gives dbus-monitor up to 200 ms to print a request that was just made.
    process.waitForReadyRead(200);
    seen += process.readAll();
    // Each message starts on an unindented line; its arguments follow indented, the flags
    // first, then the array of files.
    QList<quint64> found;
    const QList<QByteArray> messages = seen.split('\n');
    // For a "method call" line with member=InstallFiles, then "uint64 2", "array [" and the string
    // "/tmp/a.deb", the 2 is remembered and added when the string matches. An unindented line,
    // even an empty one, ends the request.
    quint64 flags = 0;
    bool inRequest = false;
    for (const QByteArray &line : messages) {
        if (!line.startsWith(' ')) {
            inRequest = line.startsWith("method call ") && line.contains("member=InstallFiles");
            continue;
        }
        // Trimming removes the indentation, which is deeper inside the array. The comparison then
        // covers the whole line with its quotes, so "/tmp/a.deb.old" does not match "/tmp/a.deb".
        const QByteArray argument = line.trimmed();
        if (inRequest && argument.startsWith("uint64 "))
            flags = argument.mid(7).toULongLong();
        else if (inRequest && argument == "string \"" + file.toUtf8() + '"')
            found << flags;
    }
    return found;
}

QStringList openFileDescriptors()
{
    // Background work may still have files open, and they would look like leaks in a comparison.
    // Do not call this from a task in that pool: it would wait for itself.
    QThreadPool::globalInstance()->waitForDone();
    QStringList open;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // Links to sockets and pipes have no file behind them, and QDir lists such entries only with
    // the System filter.
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
        char target[512];
        // readlink() does not terminate the text, so the length is passed on. A target longer than
        // the buffer is cut.
        const ssize_t length =
            ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
        // The listing's own descriptor is closed by now.
        if (length >= 0)
            open << fd + QStringLiteral(" -> ") + QString::fromLocal8Bit(target, length);
    }
    return open;
}

// Identifies a process by its executable and not by its name. Once the executable is deleted, the
// kernel adds " (deleted)" to the link and the process is no longer found, so look for products
// before purging the package, as ServiceCase::restore() does.
QSet<qint64> productProcesses()
{
    QSet<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        // Entries that are not numbers, such as "self", are skipped. A link that cannot be read,
        // as for kernel threads, gives an empty target and does not match.
        if (numeric && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == productPath)
            found.insert(pid);
    }
    return found;
}

// A separate program holds the locks because fcntl locks belong to a process: within the test
// process they would not conflict with its own, and closing any descriptor of the file would drop
// them.
QString DpkgLockHolder::acquire()
{
    const QString program = qEnvironmentVariable("ORVELLE_LOCK_HOLDER");
    if (program.isEmpty())
        return QStringLiteral("ORVELLE_LOCK_HOLDER is not set");
    // Sends the holder's error messages to the test's own error output, so they cannot be mistaken
    // for its answer.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, {});
    const QDeadlineTimer deadline(30000);
    // Waits for a complete line, so half an answer is never compared.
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
    // A holder still waiting for a lock does not read its input and so does not notice its end. It
    // is killed, and the kernel drops its locks.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QString DatabaseLock::acquire()
{
    // A second call must not open the file again: flock locks belong to the open file, so the new
    // descriptor would wait for the first one for ever.
    if (descriptor >= 0)
        return QString();
    QDir().mkpath(QFileInfo(path).path()); // a root without /run/lock
    // Read-only, as flock(1) opens it: whoever made the file, everyone can lock it.
    const QByteArray native = QFile::encodeName(path);
    // Closed on exec, since a child that inherited the descriptor, such as a bus started later,
    // would keep the lock after release().
    descriptor = ::open(native.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    // The first try does not block, so that the message appears before a wait that may last long.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
        return QString();
    qInfo("waiting for %s", native.constData());
    // There is no time limit. A signal interrupts the call without ending the wait.
    while (::flock(descriptor, LOCK_EX) != 0) {
        if (errno != EINTR) {
            // Read before release(), because closing the descriptor may change errno.
            const QString error = QString::fromLocal8Bit(std::strerror(errno));
            release();
            return path + QStringLiteral(": ") + error;
        }
    }
    return QString();
}

// Closing drops the lock. The file stays: if it were deleted, a waiting process and a new one
// could lock two different files under the same path.
void DatabaseLock::release()
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

// An existing user is accepted as it is, and its groups are not compared with those asked for.
QString addSystemUser(const QString &name, const QStringList &groups)
{
    if (::getpwnam(name.toUtf8().constData()))
        return QString();
    // No login is needed: runuser with -u starts a program directly and not through the user's
    // shell.
    QStringList arguments = {QStringLiteral("--system"),   QStringLiteral("--no-create-home"),
                             QStringLiteral("--home-dir"), QStringLiteral("/nonexistent"),
                             QStringLiteral("--shell"),    QStringLiteral("/usr/sbin/nologin")};
    // The groups must exist already, or useradd fails.
    if (!groups.isEmpty())
        arguments << QStringLiteral("--groups") << groups.join(QLatin1Char(','));
    const CommandResult added = command(QStringLiteral("useradd"), arguments << name);
    return added.exitCode == 0 ? QString() : added.describe(QStringLiteral("useradd"));
}

QString deleteUser(const QString &name)
{
    if (!::getpwnam(name.toUtf8().constData()))
        return QString();
    const CommandResult removed = command(QStringLiteral("userdel"), {name});
    return removed.exitCode == 0 ? QString() : removed.describe(QStringLiteral("userdel"));
}

// exec replaces the shell but keeps its process id, so $$ names pkcheck itself. No user
// interaction is allowed, so when a password would be needed, pkcheck does not ask but says so
// through its exit code. The output pointer must not be null.
int checkInstall(const QString &user, QString *output)
{
    // The subject is pkcheck's own process, running as the user.
    const CommandResult check = command(
        QStringLiteral("runuser"),
        {QStringLiteral("-u"), user, QStringLiteral("--"), QStringLiteral("/bin/sh"),
         QStringLiteral("-c"),
         QStringLiteral("exec pkcheck --action-id "
                        "org.freedesktop.packagekit.package-install-untrusted --process $$")},
        30000);
    *output = check.output;
    return check.exitCode;
}

// polkit goes through rule files in name order and the first decision wins, so the 10 puts this
// one ahead of later files. There is one file per user.
PackageServiceRule::PackageServiceRule(const QString &user)
    : user(user), file(QStringLiteral("/etc/polkit-1/rules.d/10-%1.rules").arg(user))
{
}

// The decision is JavaScript placed in the body of the condition and should return a result. The
// expected check must differ from the answer before the call, otherwise the wait ends before
// polkit has loaded the rule.
QString PackageServiceRule::write(const QString &decision, int expectedCheck)
{
    // Both texts go in with one arg() call, so a "%1" or "%2" inside the decision would not be
    // replaced in a second pass.
    const QByteArray source =
        QStringLiteral("polkit.addRule(function(action, subject) {\n"
                       "    if (action.id.indexOf(\"org.freedesktop.packagekit.\") == 0 &&\n"
                       "        subject.user == \"%1\") {\n"
                       "%2\n"
                       "    }\n"
                       "});\n")
            .arg(user, decision)
            .toUtf8();
    QFile rule(file);
    if (!rule.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        rule.write(source) != source.size())
        return QStringLiteral("cannot write %1: %2").arg(file, rule.errorString());
    // Closed so that polkit, which watches the folder, finds the whole rule while the check below
    // repeats.
    rule.close();
    return awaitCheck(expectedCheck);
}

QString PackageServiceRule::remove()
{
    if (!QFile::exists(file))
        return QString();
    if (!QFile::remove(file))
        return QStringLiteral("cannot remove ") + file;
    // The next rule must be told apart from this one.
    return awaitCheck(challenge);
}

// polkit does not announce that it has reloaded its rules, so its answer is asked for until it
// changes. A check begun just before the deadline may run past it, as it has a time limit of its
// own.
QString PackageServiceRule::awaitCheck(int expected) const
{
    const QDeadlineTimer deadline(30000);
    QString output;
    int result = -1;
    while (!deadline.hasExpired()) {
        result = checkInstall(user, &output);
        if (result == expected)
            return QString();
        QThread::msleep(100);
    }
    return QStringLiteral("pkcheck for %1 still exits with %2, not %3: %4")
        .arg(user)
        .arg(result)
        .arg(expected)
        .arg(output);
}

// The order matters: the user must exist before the ids can be read, and directory() needs the ids
// to hand over ownership. Existing users and directories are accepted, so it can be called again
// after remove().
QString TestUser::create(const QStringList &groups, const QString &password)
{
    const QString added = addSystemUser(name, groups);
    if (!added.isEmpty())
        return added;
    const QByteArray user = name.toUtf8();
    const passwd *entry = ::getpwnam(user.constData());
    if (!entry)
        return QStringLiteral("%1 does not exist after useradd").arg(name);
    // Copied at once, since getpwnam() returns storage that its next call overwrites.
    userId = entry->pw_uid;
    groupId = entry->pw_gid;
    if (!password.isEmpty()) {
        QProcess chpasswd;
        chpasswd.setProcessChannelMode(QProcess::MergedChannels);
        chpasswd.start(QStringLiteral("chpasswd"), {});
        // chpasswd reads "name:password" lines from its input, which keeps the password out of the
        // process list.
        chpasswd.write((name + QLatin1Char(':') + password + QLatin1Char('\n')).toUtf8());
        // chpasswd reads until its input ends, so without this it would never finish.
        chpasswd.closeWriteChannel();
        if (!chpasswd.waitForFinished(30000) || chpasswd.exitStatus() != QProcess::NormalExit ||
            chpasswd.exitCode() != 0)
            return QStringLiteral("chpasswd failed: ") + QString::fromUtf8(chpasswd.readAll());
    }
    // A temporary directory is open to its owner alone, and the test user must be able to enter
    // it.
    if (!work.isValid() || ::chmod(QFile::encodeName(work.path()).constData(), 0755) != 0)
        return QStringLiteral("cannot prepare the work directory");
    for (const char *directoryName : {"home", "tmp", "flags"}) {
        if (directory(QString::fromLatin1(directoryName), 0755).isEmpty())
            return QStringLiteral("cannot prepare ") + QString::fromLatin1(directoryName);
    }
    // A runtime directory has to be private to its user, hence the stricter mode.
    if (directory(QStringLiteral("runtime"), 0700).isEmpty())
        return QStringLiteral("cannot prepare the runtime directory");
    // The build folder may lie where the user cannot enter.
    userClient = work.filePath(QStringLiteral("orvelle-system-userclient"));
    const QString built = qEnvironmentVariable("ORVELLE_USER_CLIENT");
    // QFile::copy() does not overwrite, so an old copy would make it fail.
    QFile::remove(userClient); // a copy from before the user was made anew
    // The copy belongs to the test process and not to the user, who therefore needs the read and
    // execute rights for others.
    if (built.isEmpty() || !QFile::copy(built, userClient) ||
        !QFile::setPermissions(userClient,
                               QFile::permissions(userClient) | QFile::ExeOther | QFile::ReadOther))
        return QStringLiteral("cannot copy the user client (ORVELLE_USER_CLIENT) for ") + name;
    return QString();
}

QString TestUser::remove()
{
    if (!::getpwnam(name.toUtf8().constData()))
        return QString();
    // userdel refuses to delete a user who still has running processes.
    killProcesses();
    return deleteUser(name);
}

// A directory in the work directory owned by the user; empty on failure.
QString TestUser::directory(const QString &directoryName, mode_t mode)
{
    const QString path = work.filePath(directoryName);
    const QByteArray native = QFile::encodeName(path);
    // mkpath() also succeeds for an existing directory, so owner and mode are set again, which
    // matters when a user made anew got another id.
    if (!QDir().mkpath(path) || ::chown(native.constData(), userId, groupId) != 0 ||
        ::chmod(native.constData(), mode) != 0)
        return QString();
    return path;
}

// Builds "runuser -u NAME -- env VARIABLE=value ... client function", so that the client runs as
// the user with home, runtime and temporary folders in the work directory.
CommandResult TestUser::runClient(const QString &function, const QStringList &environment,
                                  int timeoutMs)
{
    QStringList arguments = {QStringLiteral("-u"),
                             name,
                             QStringLiteral("--"),
                             QStringLiteral("env"),
                             QStringLiteral("HOME=") + work.filePath(QStringLiteral("home")),
                             QStringLiteral("XDG_RUNTIME_DIR=") +
                                 work.filePath(QStringLiteral("runtime")),
                             QStringLiteral("TMPDIR=") + work.filePath(QStringLiteral("tmp")),
                             QStringLiteral("QT_QPA_PLATFORM=offscreen"),
                             QStringLiteral("LC_ALL=C.UTF-8"),
                             QStringLiteral("ORVELLE_PACKAGE_VERSION=") + carriedVersion()};
    if (qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS"))
        arguments << QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=") +
                         qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    // The caller's variables come after the defaults, and env lets the last assignment win, so a
    // test can override any of them.
    arguments << environment << userClient << function;
    const CommandResult result = command(QStringLiteral("runuser"), arguments, timeoutMs);
    // command() kills just the process it started itself, and the client beneath runuser could
    // live on.
    if (result.exitCode == -1)
        killProcesses();
    return result;
}

void TestUser::killProcesses() const
{
    // Zero is root's id: without this test the loop would kill all of root's processes.
    if (userId == 0)
        return;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        struct stat status = {};
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        // The owner of a process folder is the user the process runs as. If the process has ended
        // since the listing, stat() fails and it is skipped.
        if (numeric &&
            ::stat(QFile::encodeName(QStringLiteral("/proc/") + entry).constData(), &status) == 0 &&
            status.st_uid == userId)
            ::kill(pid, SIGKILL);
    }
}

// Reads "name=value" lines into a map. The first equals sign separates, so a value may contain
// others, and a repeated name keeps its last value.
QMap<QString, QString> outcome(const QString &clientOutput)
{
    QMap<QString, QString> reports;
    const QStringList lines = clientOutput.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines without an equals sign and those with nothing before it, such as stray
        // messages in the merged output.
        if (equals <= 0)
            continue;
        QString value;
        for (qsizetype i = equals + 1; i < line.size(); ++i) {
            // A backslash and n become a newline, and a backslash before another character stands
            // for that character: one\ntwo\\three gives "one", a newline and "two\three". A lone
            // backslash at the end of the line is kept.
            if (line[i] == QLatin1Char('\\') && i + 1 < line.size()) {
                ++i;
                value += line[i] == QLatin1Char('n') ? QLatin1Char('\n') : line[i];
            } else {
                value += line[i];
            }
        }
        reports.insert(line.left(equals), value);
    }
    return reports;
}

} // namespace SystemTier
