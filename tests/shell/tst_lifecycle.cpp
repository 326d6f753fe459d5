// The real executable's life: the end signals leave no temporary folder behind, also while an
// installation runs (which is left to the package service); a start removes the folders of
// earlier runs that no living process holds, and nothing else; as root its folder is where no
// other user can change it; and one installer runs per user session, a later start handing its
// request to it, or showing a dialog of its own where no dialog took it.

#include "fakepackagekit.h"
#include "installerrun.h"
#include "privatebus.h"

#include "service/busnames.h"
#include "service/packagekit.h"

#include <QDBusConnectionInterface>
#include <QDBusVirtualObject>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace PackageKit;

namespace
{

const QString version = QStringLiteral(ORVELLE_PACKAGE_VERSION);
const QString english = QStringLiteral("en_US.UTF-8");
const QString installFiles = QStringLiteral("InstallFiles");
const QString instanceName = QStringLiteral("com.tessmark.OrvelleSetup");
const QString instancePath = QStringLiteral("/com/tessmark/OrvelleSetup");

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                  QDir::System);
}

// Sets a file's or folder's modification time an hour back, as an earlier run's would be.
bool age(const QString &path)
{
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) ==
           0;
}

// What else may own the installer's name on the session bus when an installer starts.
enum class Owner {
    Silent,            // answers nothing, as a hanging installer would
    Failing,           // answers every call with an error
    EmptyAnswer,       // answers with nothing confirmed, as any other program might
    NameOnly,          // has no object there
    NameOutlivesFirst, // an ending first: its object gone, its name released a moment later
    EndsUnanswered,    // an ending first: the call unanswered, then its connection gone
};

// Owns the installer's name on a session bus and behaves as `owner` says.
class NameOwner : public QDBusVirtualObject
{
public:
    NameOwner(const QString &address, Owner owner)
        : owner(owner), bus(QDBusConnection::connectToBus(address, connectionName))
    {
    }
    ~NameOwner() override { leave(); }
    bool appear()
    {
        const bool withObject = owner != Owner::NameOnly && owner != Owner::NameOutlivesFirst;
        if (!bus->isConnected() ||
            (withObject && !bus->registerVirtualObject(instancePath, this)) ||
            !bus->registerService(instanceName))
            return false;
        // A moment: the start meanwhile finds the name owned and asks.
        if (owner == Owner::NameOutlivesFirst)
            QTimer::singleShot(500, [this] { bus->unregisterService(instanceName); });
        if (owner == Owner::EndsUnanswered)
            QTimer::singleShot(500, [this] { leave(); });
        return true;
    }
    // Whether the name goes to the start after this owner.
    bool leaves() const
    {
        return owner == Owner::NameOutlivesFirst || owner == Owner::EndsUnanswered;
    }
    QString introspect(const QString &) const override { return QString(); }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (owner == Owner::Failing)
            connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("No.")));
        else if (owner == Owner::EmptyAnswer)
            connection.send(message.createReply());
        return true;
    }

private:
    // The connection closes with its last copy.
    void leave()
    {
        if (!bus)
            return;
        bus->unregisterObject(instancePath);
        bus.reset();
        QDBusConnection::disconnectFromBus(connectionName);
    }

    static inline const QString connectionName = QStringLiteral("name-owner");
    const Owner owner;
    std::optional<QDBusConnection> bus;
};

// What is in TMPDIR when a run starts besides the installer's own folder.
enum class Leftover { Unlocked, Locked, Young, SymbolicLink, OtherUser, OpenToOthers };

// What the installer writes into its folder: the marker, then the package.
const QString markerName = QStringLiteral(".orvelle-setup");
const QByteArray markerContent = "The temporary folder of a run of Orvelle Setup.\n";
// A folder's name as QTemporaryDir makes it from the installer's name.
const QString leftoverName = QStringLiteral("Orvelle Setup-aBcDeF");

bool write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
           file.write(content) == content.size();
}

// How far the first installer has got when the second starts.
enum class First { Previewing, PreviewOver, Installing };

// The ways a second start asks.
enum class Second { Plain, CarriedVersion, OtherVersion };

} // namespace

class LifecycleTest : public QObject
{
    Q_OBJECT

public:
    LifecycleTest(const QString &systemBus, const QString &sessionBus)
        : systemBus(systemBus), sessionBus(sessionBus), fake(systemBus)
    {
    }

private slots:
    void initTestCase();
    void cleanup();

    void endSignals_data();
    void endSignals();
    void signalWhileInstalling();
    void leftovers_data();
    void leftovers();
    void killedRunsFolder();
    void rootsFolder();
    void secondStart_data();
    void secondStart();
    void otherOwner_data();
    void otherOwner();
    void startsAfterClose();

private:
    Surroundings onBuses() const
    {
        Surroundings surroundings;
        surroundings.systemBus = systemBus;
        surroundings.sessionBus = sessionBus;
        return surroundings;
    }
    // The install requests that are no simulation.
    qsizetype installs() const
    {
        qsizetype count = 0;
        for (const FakePackageKit::Call &call : fake.callsOf(installFiles))
            count += (call.arguments.value(0).toULongLong() & FlagSimulate) ? 0 : 1;
        return count;
    }
    // The installer reads this machine's package database, which other runs may change: an
    // installed orvelle of the carried version leaves a self-update nothing to do.
    static QString installedHere()
    {
        QProcess query;
        query.start(QStringLiteral("dpkg-query"),
                    {QStringLiteral("-W"), QStringLiteral("orvelle")});
        query.waitForFinished();
        return QStringLiteral("orvelle on this machine: ") +
               QString::fromUtf8(query.readAllStandardOutput() + query.readAllStandardError());
    }
    qsizetype simulations() const { return fake.callsOf(installFiles).size() - installs(); }
    // Ends the preview's simulation with nothing further to install.
    void finishSimulation()
    {
        QTRY_VERIFY2_WITH_TIMEOUT(simulations() == 1, qPrintable(installedHere()), exitTimeoutMs);
        QVERIFY(fake.send(
            FakePackageKit::finishedSignal(fake.callsOf(installFiles).last().path, ExitSuccess)));
    }
    void stop(InstallerRun &run, int signal)
    {
        QVERIFY(::kill(pid_t(run.process.processId()), signal) == 0);
        QVERIFY2(run.endsByItself(), "still running after the signal");
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process.exitCode(), 0);
    }

    const QString systemBus;
    const QString sessionBus;
    FakePackageKit fake;
};

void LifecycleTest::initTestCase()
{
    QVERIFY(fake.appear());
}

void LifecycleTest::cleanup()
{
    fake.reset();
    QVERIFY(fake.appear());
}

void LifecycleTest::endSignals_data()
{
    QTest::addColumn<int>("signal");

    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// The signal ends the dialog as Close does; its destructor removes the folder.
void LifecycleTest::endSignals()
{
    QFETCH(int, signal);

    InstallerRun run({}, english);
    QTRY_VERIFY_WITH_TIMEOUT(run.packageExtracted(), exitTimeoutMs);
    stop(run, signal);
    QCOMPARE(entries(run.folder), QStringList());
}

// A self-update's installation is running when the signal comes: the service keeps the
// transaction, and the folder still goes.
void LifecycleTest::signalWhileInstalling()
{
    InstallerRun run({QStringLiteral("--update-to"), version}, english, onBuses());
    QTRY_VERIFY_WITH_TIMEOUT(run.packageExtracted(), exitTimeoutMs);
    finishSimulation();
    QTRY_VERIFY2_WITH_TIMEOUT(installs() == 1, qPrintable(installedHere()), exitTimeoutMs);
    const QString transaction = fake.callsOf(installFiles).last().path;
    stop(run, SIGTERM);
    QCOMPARE(entries(run.folder), QStringList());
    // All the installer sent before it ended has arrived once a round trip has.
    QVERIFY(fake.connection().interface()->isServiceRegistered(service).isValid());
    QTest::qWait(100);
    for (const FakePackageKit::Call &call : fake.calls)
        QVERIFY2(call.path != transaction || call.member != QLatin1String("Cancel"),
                 "the running installation was cancelled");
}

void LifecycleTest::leftovers_data()
{
    QTest::addColumn<QString>("name");
    // "marker", "package", and what else: "notes" (a file of the user's), "inner" (a folder with
    // a link out), "other marker" (the marker's name, other words), "marker link" and
    // "package link" (links out in their places).
    QTest::addColumn<QStringList>("contents");
    QTest::addColumn<Leftover>("leftover");
    QTest::addColumn<bool>("removed");

    const QStringList own{QStringLiteral("marker"), QStringLiteral("package")};
    QTest::newRow("earlier folder, nobody holds it")
        << leftoverName << own << Leftover::Unlocked << true;
    QTest::newRow("earlier folder, killed before the package")
        << leftoverName << QStringList{QStringLiteral("marker")} << Leftover::Unlocked << true;
    QTest::newRow("folder a living process holds")
        << leftoverName << own << Leftover::Locked << false;
    QTest::newRow("folder made moments ago") << leftoverName << own << Leftover::Young << false;
    QTest::newRow("symbolic link named like one")
        << leftoverName << QStringList() << Leftover::SymbolicLink << false;
    QTest::newRow("another user's folder") << leftoverName << own << Leftover::OtherUser << false;
    QTest::newRow("open to others") << leftoverName << own << Leftover::OpenToOthers << false;
    // Named like one, but not as QTemporaryDir names them.
    QTest::newRow("a version's folder with the user's notes")
        << QStringLiteral("Orvelle Setup-1.5.1") << own + QStringList{QStringLiteral("notes")}
        << Leftover::Unlocked << false;
    QTest::newRow("a version's folder as the installer's")
        << QStringLiteral("Orvelle Setup-1.5.1") << own << Leftover::Unlocked << false;
    QTest::newRow("the user's backup") << QStringLiteral("Orvelle Setup-backup of my settings")
                                       << own << Leftover::Unlocked << false;
    QTest::newRow("six characters, not letters")
        << QStringLiteral("Orvelle Setup-a1B2c3") << own << Leftover::Unlocked << false;
    QTest::newRow("seven letters")
        << QStringLiteral("Orvelle Setup-aBcDeFg") << own << Leftover::Unlocked << false;
    // Named as the installer names them, but holding what it never writes.
    QTest::newRow("a file of the user's beside")
        << leftoverName << own + QStringList{QStringLiteral("notes")} << Leftover::Unlocked
        << false;
    QTest::newRow("a folder inside") << leftoverName << own + QStringList{QStringLiteral("inner")}
                                     << Leftover::Unlocked << false;
    QTest::newRow("no marker") << leftoverName << QStringList{QStringLiteral("package")}
                               << Leftover::Unlocked << false;
    QTest::newRow("the marker's name, other words")
        << leftoverName << QStringList{QStringLiteral("other marker"), QStringLiteral("package")}
        << Leftover::Unlocked << false;
    QTest::newRow("the marker a link")
        << leftoverName << QStringList{QStringLiteral("marker link"), QStringLiteral("package")}
        << Leftover::Unlocked << false;
    QTest::newRow("the package a link")
        << leftoverName << QStringList{QStringLiteral("marker"), QStringLiteral("package link")}
        << Leftover::Unlocked << false;
}

void LifecycleTest::leftovers()
{
    QFETCH(QString, name);
    QFETCH(QStringList, contents);
    QFETCH(Leftover, leftover);
    QFETCH(bool, removed);

    if (leftover == Leftover::OtherUser && geteuid() != 0)
        QSKIP("only root can give a folder to another user");
    const QTemporaryDir temporary;
    const QTemporaryDir outside; // what a link inside points at: never followed
    QVERIFY(temporary.isValid() && outside.isValid());
    const QString kept = outside.filePath(QStringLiteral("kept"));
    QVERIFY(QDir().mkpath(kept));
    QVERIFY(write(kept + QStringLiteral("/file"), markerContent));
    QVERIFY(age(kept)); // as old as a leftover: only the link's own kind may spare it

    const QString path = temporary.filePath(name);
    int lock = -1;
    if (leftover == Leftover::SymbolicLink) {
        QVERIFY(QFile::link(kept, path));
    } else {
        QVERIFY(QDir().mkdir(path));
        // As QTemporaryDir makes it.
        QVERIFY(chmod(QFile::encodeName(path).constData(),
                      leftover == Leftover::OpenToOthers ? 0755 : 0700) == 0);
        const QString deb = path + QStringLiteral("/orvelle.deb");
        const QString marker = path + u'/' + markerName;
        for (const QString &item : std::as_const(contents)) {
            if (item == QLatin1String("marker"))
                QVERIFY(write(marker, markerContent));
            else if (item == QLatin1String("package"))
                QVERIFY(write(deb, "!<arch>\n"));
            else if (item == QLatin1String("notes"))
                QVERIFY(write(path + QStringLiteral("/notes.txt"), "the user's own words\n"));
            else if (item == QLatin1String("inner"))
                QVERIFY(QDir().mkdir(path + QStringLiteral("/inner")) &&
                        QFile::link(kept, path + QStringLiteral("/inner/link")));
            else if (item == QLatin1String("other marker"))
                QVERIFY(write(marker, "Something of the user's.\n"));
            else if (item == QLatin1String("marker link"))
                QVERIFY(QFile::link(kept + QStringLiteral("/file"), marker));
            else if (item == QLatin1String("package link"))
                QVERIFY(QFile::link(kept + QStringLiteral("/file"), deb));
            else
                QFAIL(qPrintable(item));
        }
        if (leftover == Leftover::OtherUser)
            QVERIFY(chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        if (leftover == Leftover::Locked) {
            lock = open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            QVERIFY(lock >= 0);
            QVERIFY(flock(lock, LOCK_EX | LOCK_NB) == 0);
        }
    }
    if (leftover != Leftover::Young)
        QVERIFY(age(path));
    const QStringList before = leftover == Leftover::SymbolicLink ? QStringList() : entries(path);

    Surroundings surroundings;
    surroundings.temporaryDir = temporary.path();
    InstallerRun run({}, english, surroundings);
    // The leftovers are looked at before the dialog makes its own folder.
    const auto ownFolder = [&] {
        QStringList traces = run.dialogTraces();
        traces.removeOne(name);
        return traces.size() == 1 ? temporary.filePath(traces.first()) : QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ownFolder() + QStringLiteral("/orvelle.deb")),
                             exitTimeoutMs);
    QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !removed);
    stop(run, SIGTERM);
    if (lock >= 0)
        close(lock);
    QCOMPARE(entries(temporary.path()), removed ? QStringList() : QStringList{name});
    if (!removed && leftover != Leftover::SymbolicLink)
        QCOMPARE(entries(path), before);
    QVERIFY(QFileInfo(path).isSymLink() == (leftover == Leftover::SymbolicLink));
    QVERIFY2(QFileInfo::exists(kept + QStringLiteral("/file")), "a link was followed");
}

// The folder of a run that was killed goes with the next start, as the installer made it.
void LifecycleTest::killedRunsFolder()
{
    const QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    Surroundings surroundings;
    surroundings.temporaryDir = temporary.path();
    QString killed;
    {
        InstallerRun run({}, english, surroundings);
        QTRY_VERIFY_WITH_TIMEOUT(run.packageExtracted(), exitTimeoutMs);
        QVERIFY(::kill(pid_t(run.process.processId()), SIGKILL) == 0);
        QVERIFY(run.process.waitForFinished(exitTimeoutMs));
        QCOMPARE(run.dialogTraces().size(), 1);
        killed = temporary.filePath(run.dialogTraces().first());
    }
    QCOMPARE(entries(killed), (QStringList{markerName, QStringLiteral("orvelle.deb")}));
    QVERIFY(age(killed));
    InstallerRun next({}, english, surroundings);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(killed) && next.packageExtracted(), exitTimeoutMs);
    stop(next, SIGTERM);
    // The installers' folders are gone; what the dpkg tools of the killed run may still write
    // there is theirs.
    const QStringList left =
        entries(temporary.path()).filter(QRegularExpression(QStringLiteral("^Orvelle Setup-")));
    QVERIFY2(left.isEmpty(), qPrintable(entries(temporary.path()).join(u' ')));
}

// The folders a process holds open, found through /proc.
QStringList openFolders(qint64 pid)
{
    QStringList folders;
    const QFileInfoList descriptors =
        QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryInfoList(QDir::AllEntries | QDir::System);
    for (const QFileInfo &descriptor : descriptors) {
        const QString target = descriptor.symLinkTarget();
        if (QFileInfo(target).isDir() && !folders.contains(target))
            folders << target;
    }
    return folders;
}

// As root with a TMPDIR of another user's (sudo -E): the folder whose package the service
// installs is where that user can neither rename nor replace it, and it still goes at the end.
void LifecycleTest::rootsFolder()
{
    if (geteuid() != 0)
        QSKIP("the installer keeps TMPDIR unless it runs as root");
    const QTemporaryDir usersTemporary;
    QVERIFY(usersTemporary.isValid());
    const QByteArray users = QFile::encodeName(usersTemporary.path());
    QVERIFY(chown(users.constData(), 65534, 65534) == 0);
    QVERIFY(chmod(users.constData(), 0755) == 0);

    Surroundings surroundings;
    surroundings.temporaryDir = usersTemporary.path();
    InstallerRun run({}, english, surroundings);
    QString folder;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const QString &open : openFolders(run.process.processId())) {
                if (QFileInfo(open).fileName().startsWith(QLatin1String("Orvelle Setup-")))
                    folder = open;
            }
            return QFileInfo::exists(folder + QStringLiteral("/orvelle.deb"));
        }(),
        exitTimeoutMs);
    QCOMPARE(run.dialogTraces(), QStringList());
    QCOMPARE(QFileInfo(folder).dir().path(), QStringLiteral("/tmp"));

    // The other user tries to put a folder of their own in its place.
    QProcess rename;
    rename.start(QStringLiteral("setpriv"),
                 {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                  QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral("mv"),
                  QStringLiteral("--no-target-directory"), folder,
                  usersTemporary.filePath(QStringLiteral("taken"))});
    QVERIFY(rename.waitForFinished(exitTimeoutMs));
    QCOMPARE(rename.exitStatus(), QProcess::NormalExit);
    QVERIFY2(rename.exitCode() != 0, "another user renamed root's folder");
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/orvelle.deb")));
    stop(run, SIGTERM);
    QVERIFY(!QFileInfo::exists(folder));
    QCOMPARE(entries(usersTemporary.path()), QStringList());
}

void LifecycleTest::secondStart_data()
{
    QTest::addColumn<First>("firstState");
    QTest::addColumn<Second>("second");
    QTest::addColumn<int>("expectedInstalls");

    QTest::newRow("plain start") << First::Previewing << Second::Plain << 0;
    QTest::newRow("self-update to the carried version, preview running")
        << First::Previewing << Second::CarriedVersion << 1;
    QTest::newRow("self-update to the carried version, preview over")
        << First::PreviewOver << Second::CarriedVersion << 1;
    QTest::newRow("self-update to another version")
        << First::PreviewOver << Second::OtherVersion << 0;
    // Its own self-update's request is the one.
    QTest::newRow("self-update while the first installs")
        << First::Installing << Second::CarriedVersion << 1;
}

// The second start extracts nothing and ends with 0; the first dialog stays, and takes over a
// self-update that it can carry out.
void LifecycleTest::secondStart()
{
    QFETCH(First, firstState);
    QFETCH(Second, second);
    QFETCH(int, expectedInstalls);

    const QStringList selfUpdate{QStringLiteral("--update-to"), version};
    InstallerRun first(firstState == First::Installing ? selfUpdate : QStringList(), english,
                       onBuses());
    QTRY_VERIFY_WITH_TIMEOUT(first.packageExtracted(), exitTimeoutMs);
    if (firstState == First::Previewing)
        QTRY_VERIFY2_WITH_TIMEOUT(simulations() == 1, qPrintable(installedHere()), exitTimeoutMs);
    else
        finishSimulation();
    if (firstState == First::Installing)
        QTRY_VERIFY2_WITH_TIMEOUT(installs() == 1, qPrintable(installedHere()), exitTimeoutMs);

    QStringList arguments;
    if (second == Second::CarriedVersion)
        arguments = selfUpdate;
    else if (second == Second::OtherVersion)
        arguments = QStringList{QStringLiteral("--update-to=0.0.1")};
    Surroundings sameSession = onBuses();
    sameSession.temporaryDir = first.folder;
    InstallerRun later(arguments, english, sameSession);
    QVERIFY2(later.endsByItself(), "the second start shows a dialog of its own");
    QCOMPARE(later.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.process.exitCode(), 0);
    QCOMPARE(later.standardError(), QString());
    QCOMPARE(first.dialogTraces().size(), 1);
    QCOMPARE(first.process.state(), QProcess::Running);

    if (firstState == First::Previewing)
        finishSimulation();
    if (expectedInstalls > 0) {
        QTRY_VERIFY2_WITH_TIMEOUT(installs() == expectedInstalls, qPrintable(installedHere()),
                                  exitTimeoutMs);
        QTest::qWait(500);
    } else {
        QVERIFY(!holdsWithin([&] { return installs() > 0; }, 2000));
    }
    QCOMPARE(installs(), qsizetype(expectedInstalls));
    QCOMPARE(first.process.state(), QProcess::Running);
    stop(first, SIGTERM);
    QCOMPARE(entries(first.folder), QStringList());
}

void LifecycleTest::otherOwner_data()
{
    QTest::addColumn<Owner>("owner");

    QTest::newRow("a hanging installer") << Owner::Silent;
    QTest::newRow("an owner that answers with errors") << Owner::Failing;
    QTest::newRow("an owner that confirms nothing") << Owner::EmptyAnswer;
    QTest::newRow("a name without an object") << Owner::NameOnly;
    QTest::newRow("an ending first: its name outlives its object") << Owner::NameOutlivesFirst;
    QTest::newRow("an ending first: the call unanswered") << Owner::EndsUnanswered;
}

// Whatever owns the name, a start that no dialog has taken over shows its own.
void LifecycleTest::otherOwner()
{
    QFETCH(Owner, owner);

    NameOwner other(sessionBus, owner);
    QVERIFY(other.appear());
    InstallerRun run({}, english, onBuses());
    QVERIFY(run.process.waitForStarted(exitTimeoutMs));
    // A hanging owner is given up on after the installer's ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(run.packageExtracted() || run.process.state() != QProcess::Running,
                             exitTimeoutMs + 10000);
    QVERIFY2(run.process.state() == QProcess::Running,
             qPrintable(QStringLiteral("ended without a window: ") + run.standardError()));
    QVERIFY(run.packageExtracted());
    if (other.leaves()) {
        // The start owns the name now: a later start comes to its dialog.
        const QString checking = QStringLiteral("owner-check");
        const QDBusReply<uint> pid = QDBusConnection::connectToBus(sessionBus, checking)
                                         .interface()
                                         ->servicePid(instanceName);
        QDBusConnection::disconnectFromBus(checking);
        QVERIFY(pid.isValid());
        QCOMPARE(qint64(pid.value()), run.process.processId());
    }
    stop(run, SIGTERM);
}

// The user closes the dialog and starts the installer again at once, fifty times: every start
// shows a dialog.
void LifecycleTest::startsAfterClose()
{
    auto current = std::make_unique<InstallerRun>(QStringList(), english, onBuses());
    QTRY_VERIFY_WITH_TIMEOUT(current->packageExtracted(), exitTimeoutMs);
    for (int round = 0; round < 50; ++round) {
        // Closed as Close does; the window is gone before the dialog's folder.
        QVERIFY(::kill(pid_t(current->process.processId()), SIGTERM) == 0);
        QVERIFY(holdsWithin([&] { return current->dialogTraces().isEmpty(); }, exitTimeoutMs));
        auto next = std::make_unique<InstallerRun>(QStringList(), english, onBuses());
        QVERIFY(next->process.waitForStarted(exitTimeoutMs));
        QVERIFY(holdsWithin(
            [&] {
                return next->packageExtracted() || next->process.state() == QProcess::NotRunning;
            },
            exitTimeoutMs));
        QVERIFY2(next->process.state() == QProcess::Running,
                 qPrintable(QStringLiteral("round %1 ended without a window: %2")
                                .arg(round)
                                .arg(next->standardError())));
        // Ended meanwhile, or now.
        QVERIFY(current->process.state() == QProcess::NotRunning || current->endsByItself());
        current = std::move(next);
    }
    stop(*current, SIGTERM);
}

int main(int argc, char **argv)
{
    // The fake package service's system bus, and a session bus for the installers.
    PrivateBus systemBus;
    PrivateBus sessionBus;
    if (systemBus.address.isEmpty() || sessionBus.address.isEmpty()) {
        qCritical("dbus-daemon did not start");
        return 1;
    }
    QCoreApplication application(argc, argv);
    LifecycleTest test(QString::fromUtf8(systemBus.address), QString::fromUtf8(sessionBus.address));
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lifecycle.moc"
