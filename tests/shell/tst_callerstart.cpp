// Starting the product as the user who ran the installer through sudo or pkexec: reading the
// caller's id, the product's environment, the start itself (as root) and the installer's own
// home.

#include "app/callerstart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace CallerStart;

namespace
{

using Variable = std::optional<QByteArray>;

// The account the start runs as: nobody's, which every Debian system has.
Account nobody(const QByteArray &home)
{
    // The shell is a fixed value, not the entry's own, and the home is the caller's choice, so
    // each test can point the start at a folder it controls. Without such a user the result is a
    // default Account, whose empty name the tests check before they go on.
    const passwd *entry = ::getpwnam("nobody");
    return entry ? Account{entry->pw_uid, entry->pw_gid, "nobody", home, "/usr/sbin/nologin"}
                 : Account{};
}

// Sets or unsets a variable for one test, and puts back what was there.
class ScopedVariable
{
public:
    // The old value is read in the initialiser list, before set() overwrites it. An unset variable
    // is remembered as nullopt, which differs from one set to an empty string, so both states come
    // back as they were. Only the pointer to the name is kept, so the name must outlive the
    // object, as a string literal does.
    ScopedVariable(const char *name, const Variable &value)
        : name(name),
          before(qEnvironmentVariableIsSet(name) ? Variable(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    // Runs on an early return too, so a failed QVERIFY or QCOMPARE, which leaves the test
    // function, does not carry the variable into the next row.
    ~ScopedVariable() { set(before); }
    // Two objects for one saved value would each write it back, the later one at a moment nobody
    // expects.
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    // The condition asks whether a value is present, not whether it is empty: nullopt unsets the
    // variable, an empty QByteArray sets it to nothing.
    void set(const Variable &value)
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    const char *name;
    const Variable before;
};

} // namespace

// addColumn and QFETCH carry values through QVariant, which needs the types known to the metatype
// system. The macro has to stand outside any namespace, hence its place after the anonymous one.
Q_DECLARE_METATYPE(Variable)
Q_DECLARE_METATYPE(Caller::Kind)

class CallerStartTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once for
    // each row it added. A column's name and type must match the QFETCH that reads it.
    void callerId_data();
    void callerId();
    void loginCaller_data();
    void loginCaller();
    void loginOfTheProcess();
    void environment_data();
    void environment();
    void startFails_data();
    void startFails();
    void startRunsAsTheUser();
    void rootHome_data();
    void rootHome();
    void onlyRoot_data();
    void onlyRoot();
};

// Rows give the effective id and the two variables, then the expected kind and id. Where no user
// results, the id is expected to be 0, so a half-parsed number must not be left in it.
void CallerStartTest::callerId_data()
{
    QTest::addColumn<uint>("euid");
    QTest::addColumn<Variable>("sudoUid");
    QTest::addColumn<Variable>("pkexecUid");
    QTest::addColumn<Caller::Kind>("kind");
    QTest::addColumn<uint>("uid");

    const Variable unset;
    QTest::newRow("plain root") << 0u << unset << unset << Caller::Nobody << 0u;
    // The variables count only for a process that is root: the same SUDO_UID=1000 gives a user two
    // rows further on, with effective id 0.
    QTest::newRow("not root, sudo to a user")
        << 1000u << Variable("1000") << unset << Caller::Nobody << 0u;
    QTest::newRow("sudo") << 0u << Variable("1000") << unset << Caller::User << 1000u;
    QTest::newRow("pkexec") << 0u << unset << Variable("1001") << Caller::User << 1001u;
    QTest::newRow("both, the same")
        << 0u << Variable("1002") << Variable("1002") << Caller::User << 1002u;
    // Two valid ids that disagree give no user at all; neither variable takes precedence over the
    // other.
    QTest::newRow("both, different")
        << 0u << Variable("1000") << Variable("1001") << Caller::Unusable << 0u;
    // 4294967294 is 2^32 - 2, the last 32-bit id before the reserved one, so the upper limit must
    // be exact and the parse unsigned.
    QTest::newRow("largest id") << 0u << Variable("4294967294") << unset << Caller::User
                                << 4294967294u;
    // -1 is "leave unchanged" to setuid.
    QTest::newRow("the id -1 as unsigned")
        << 0u << Variable("4294967295") << unset << Caller::Unusable << 0u;
    // 4294968296 is 2^32 + 1000. Cut to 32 bits it would become 1000, an ordinary user's id, so
    // the range must be checked before the value is narrowed.
    QTest::newRow("beyond uid_t") << 0u << Variable("4294968296") << unset << Caller::Unusable
                                  << 0u;
    // Root named as the caller is Unusable, not Nobody: a variable that is set but yields no
    // ordinary user is kept apart from no variable at all.
    QTest::newRow("root") << 0u << Variable("0") << unset << Caller::Unusable << 0u;
    // The check for root is on the number, not the text: "000" is 0 as well.
    QTest::newRow("root, leading zeros")
        << 0u << unset << Variable("000") << Caller::Unusable << 0u;
    // Set but empty is not the same as unset. Unset gives Nobody in the first row, empty gives
    // Unusable here.
    QTest::newRow("empty") << 0u << Variable("") << unset << Caller::Unusable << 0u;
    // From here on only plain decimal digits may pass. A parser like strtoul would skip the blank
    // in " 1000", accept the sign in "+1000", wrap "-1" to a huge number and stop quietly at the x
    // of "1000x".
    QTest::newRow("sign") << 0u << Variable("+1000") << unset << Caller::Unusable << 0u;
    QTest::newRow("negative") << 0u << Variable("-1") << unset << Caller::Unusable << 0u;
    QTest::newRow("space") << 0u << Variable(" 1000") << unset << Caller::Unusable << 0u;
    QTest::newRow("trailing text") << 0u << unset << Variable("1000x") << Caller::Unusable << 0u;
    QTest::newRow("hexadecimal") << 0u << Variable("0x3e8") << unset << Caller::Unusable << 0u;
    QTest::newRow("a name") << 0u << Variable("alice") << unset << Caller::Unusable << 0u;
}

void CallerStartTest::callerId()
{
    QFETCH(uint, euid);
    QFETCH(Variable, sudoUid);
    QFETCH(Variable, pkexecUid);
    QFETCH(Caller::Kind, kind);
    QFETCH(uint, uid);

    // The login id is left out, so the two variables alone decide these rows; loginCaller() covers
    // the login.
    const Caller caller = callerFrom(uid_t(euid), sudoUid, pkexecUid, std::nullopt);
    QCOMPARE(caller.kind, kind);
    QCOMPARE(uint(caller.uid), uid);
}

void CallerStartTest::loginCaller_data()
{
    QTest::addColumn<uint>("euid");
    QTest::addColumn<Variable>("sudoUid");
    QTest::addColumn<Variable>("loginUid");
    QTest::addColumn<Caller::Kind>("kind");
    QTest::addColumn<uint>("uid");

    const Variable unset;
    // su, su -m, su -p and a desktop's "run as administrator" set neither variable.
    QTest::newRow("su from a user's login")
        << 0u << unset << Variable("1000") << Caller::User << 1000u;
    // A login of 0 means Nobody, whereas SUDO_UID=0 means Unusable: root logged in as itself is
    // the plain case, with no other user behind it.
    QTest::newRow("root's own login") << 0u << unset << Variable("0") << Caller::Nobody << 0u;
    // 4294967295 is what the kernel reports in loginuid for a process that never got a login.
    QTest::newRow("no login: a service's process")
        << 0u << unset << Variable("4294967295") << Caller::Nobody << 0u;
    QTest::newRow("no loginuid file") << 0u << unset << unset << Caller::Nobody << 0u;
    QTest::newRow("not root") << 1000u << unset << Variable("1000") << Caller::Nobody << 0u;
    // An unreadable login counts as none and gives Nobody, while a malformed SUDO_UID gives
    // Unusable.
    QTest::newRow("malformed") << 0u << unset << Variable("10x0") << Caller::Nobody << 0u;
    QTest::newRow("empty") << 0u << unset << Variable("") << Caller::Nobody << 0u;
    // sudo names the one who asked; the login may be another's.
    QTest::newRow("sudo within another's login")
        << 0u << Variable("1001") << Variable("1000") << Caller::User << 1001u;
    // The login is no substitute for a broken SUDO_UID: once the variable is set, it decides, even
    // when it yields no user.
    QTest::newRow("sudo's id malformed, a login")
        << 0u << Variable("x") << Variable("1000") << Caller::Unusable << 0u;
    QTest::newRow("sudo from root's login")
        << 0u << Variable("1000") << Variable("0") << Caller::User << 1000u;
}

void CallerStartTest::loginCaller()
{
    QFETCH(uint, euid);
    QFETCH(Variable, sudoUid);
    QFETCH(Variable, loginUid);
    QFETCH(Caller::Kind, kind);
    QFETCH(uint, uid);

    const Caller caller = callerFrom(uid_t(euid), sudoUid, std::nullopt, loginUid);
    QCOMPARE(caller.kind, kind);
    QCOMPARE(uint(caller.uid), uid);
}

// The process's own login, as su leaves it: read from /proc/self/loginuid, which root may set
// once in a process that has none.
void CallerStartTest::loginOfTheProcess()
{
    if (::geteuid() != 0)
        QSKIP("only root may set a process's login");
    // The login can be written only while it is unset, so a test started from a real login, where
    // the file holds that user's id, is skipped.
    QFile own(QStringLiteral("/proc/self/loginuid"));
    QVERIFY(own.open(QIODevice::ReadOnly));
    if (own.readAll() != "4294967295")
        QSKIP("this process belongs to a login already");
    const passwd *user = ::getpwnam("nobody");
    QVERIFY(user);
    const uid_t uid = user->pw_uid;
    // The login, once written, stays with the process, and the variables are changed too. A child
    // takes all of that, so the test process keeps its own state for the tests that follow. It
    // reports by exit code and leaves through _exit, which skips the exit handlers and buffered
    // output inherited from the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        ::unsetenv("SUDO_UID");
        ::unsetenv("PKEXEC_UID");
        ::setenv("HOME", "/home/alice", 1);
        // A short or refused write ends in code 2, which keeps a failed setup apart from a wrong
        // answer.
        const int login = ::open("/proc/self/loginuid", O_WRONLY);
        const QByteArray id = QByteArray::number(uid);
        if (login < 0 || ::write(login, id.constData(), size_t(id.size())) != id.size())
            ::_exit(2);
        ::close(login);
        // Both variables were removed above, so the user can come only from the login just
        // written.
        const Caller caller = currentCaller();
        if (caller.kind != Caller::User || caller.uid != uid)
            ::_exit(3);
        // HOME was set to a user's folder beforehand; finding it unchanged after the call means
        // that a session known only by its login was taken for root's own.
        useRootHome();
        ::_exit(qgetenv("HOME") == "/home/alice" ? 4 : 0);
    }
    // A failed fork gives -1 and stops here, before waitpid could take -1 as "any child".
    QVERIFY(child > 0);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // The exit status has a meaning only after a normal exit; a child killed by a signal fails
    // here instead of being read as some code.
    QVERIFY(WIFEXITED(status));
    // 2: loginuid not written; 3: not taken for the user's; 4: the user's home kept.
    QCOMPARE(WEXITSTATUS(status), 0);
}

void CallerStartTest::environment_data()
{
    QTest::addColumn<QList<QByteArray>>("current");
    QTest::addColumn<QByteArray>("runtimeDirectory");
    QTest::addColumn<bool>("sessionBus");
    QTest::addColumn<QList<QByteArray>>("expected");

    // These five come first, in this order, in every expected list. They are built from the
    // account, not from the caller's environment: in the desktop row USER=root, SHELL=/bin/zsh and
    // root's PATH give way to alice's values.
    const QList<QByteArray> account = {"HOME=/home/alice", "USER=alice", "LOGNAME=alice",
                                       "SHELL=/bin/bash", "PATH=/usr/local/bin:/usr/bin:/bin"};
    // What sudo -E hands on from alice's desktop, and root's own that must not reach her.
    const QList<QByteArray> desktop = {"HOME=/home/alice",
                                       "USER=root",
                                       "PATH=/root/bin:/usr/sbin:/usr/bin",
                                       "SHELL=/bin/zsh",
                                       "LANG=de_DE.UTF-8",
                                       "LANGUAGE=de:en",
                                       "LC_TIME=en_GB.UTF-8",
                                       "LC_ALL=de_DE.UTF-8",
                                       "DISPLAY=:0",
                                       "WAYLAND_DISPLAY=wayland-0",
                                       "XAUTHORITY=/run/user/1000/.mutter-Xwaylandauth.X1",
                                       "XDG_SESSION_TYPE=wayland",
                                       "XDG_CURRENT_DESKTOP=GNOME",
                                       "QT_QPA_PLATFORM=wayland",
                                       "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
                                       "XDG_RUNTIME_DIR=/run/user/1000",
                                       "SUDO_UID=1000",
                                       "SUDO_USER=alice",
                                       "LD_PRELOAD=/tmp/evil.so",
                                       "LD_LIBRARY_PATH=/tmp",
                                       "QT_PLUGIN_PATH=/tmp/plugins",
                                       "XDG_CONFIG_HOME=/root/.config",
                                       "TMPDIR=/tmp/root",
                                       "MAIL=/var/mail/root"};
    // The kept variables follow in the order of the input, because the lists are compared element
    // by element.
    const QList<QByteArray> kept = {"LANG=de_DE.UTF-8",
                                    "LANGUAGE=de:en",
                                    "LC_TIME=en_GB.UTF-8",
                                    "LC_ALL=de_DE.UTF-8",
                                    "DISPLAY=:0",
                                    "WAYLAND_DISPLAY=wayland-0",
                                    "XAUTHORITY=/run/user/1000/.mutter-Xwaylandauth.X1",
                                    "XDG_SESSION_TYPE=wayland",
                                    "XDG_CURRENT_DESKTOP=GNOME",
                                    "QT_QPA_PLATFORM=wayland",
                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
                                    "XDG_RUNTIME_DIR=/run/user/1000"};
    // The login's directory and bus are on offer here as well, but both names are already present,
    // so neither is added a second time.
    QTest::newRow("sudo -E from a desktop")
        << desktop << QByteArray("/run/user/1000") << true << account + kept;
    // A named runtime directory and bus are the session's: the login's directory does not
    // replace them.
    QTest::newRow("session named, login directory differs")
        << QList<QByteArray>{"XDG_RUNTIME_DIR=/tmp/session",
                             "DBUS_SESSION_BUS_ADDRESS=unix:abstract=x"}
        << QByteArray("/run/user/1000") << true
        << account + QList<QByteArray>{"XDG_RUNTIME_DIR=/tmp/session",
                                       "DBUS_SESSION_BUS_ADDRESS=unix:abstract=x"};
    QTest::newRow("plain sudo: the login's directory and bus stand in")
        << QList<QByteArray>{"DISPLAY=:0", "XAUTHORITY=/home/alice/.Xauthority", "HOME=/root"}
        << QByteArray("/run/user/1000") << true
        << account + QList<QByteArray>{"DISPLAY=:0", "XAUTHORITY=/home/alice/.Xauthority",
                                       "XDG_RUNTIME_DIR=/run/user/1000",
                                       "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus"};
    // A directory alone does not imply a bus; the address is added only when the flag says that
    // there is one.
    QTest::newRow("the login's directory without a bus")
        << QList<QByteArray>{} << QByteArray("/run/user/1000") << false
        << account + QList<QByteArray>{"XDG_RUNTIME_DIR=/run/user/1000"};
    // The two are filled in independently: the named bus stays, and the missing directory is still
    // added behind it.
    QTest::newRow("only the bus named")
        << QList<QByteArray>{"DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/bus"}
        << QByteArray("/run/user/1000") << true
        << account + QList<QByteArray>{"DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/bus",
                                       "XDG_RUNTIME_DIR=/run/user/1000"};
    // An empty directory means that there is none, and no empty XDG_RUNTIME_DIR may appear.
    QTest::newRow("no login directory") << QList<QByteArray>{"LANG=C.UTF-8"} << QByteArray()
                                        << false << account + QList<QByteArray>{"LANG=C.UTF-8"};
    // getenv finds the first of a name; entries without a name or '=' are no variables.
    QTest::newRow("duplicates and malformed entries")
        << QList<QByteArray>{"DISPLAY=:1", "DISPLAY=:2", "=:3", "DISPLAY", "LC_", "LC_X="}
        << QByteArray() << false << account + QList<QByteArray>{"DISPLAY=:1", "LC_X="};
    // Names that only begin like a kept one are not kept.
    QTest::newRow("prefixes") << QList<QByteArray>{"LANGX=1", "DISPLAYS=2", "XLC_ALL=3", "lc_all=4"}
                              << QByteArray() << false << account;
}

void CallerStartTest::environment()
{
    QFETCH(QList<QByteArray>, current);
    QFETCH(QByteArray, runtimeDirectory);
    QFETCH(bool, sessionBus);
    QFETCH(QList<QByteArray>, expected);

    // A made-up account, passed in whole, so the expected values do not depend on the users of the
    // machine and the test needs no root.
    const Account alice = {1000, 1000, "alice", "/home/alice", "/bin/bash"};
    QCOMPARE(productEnvironment(alice, current, runtimeDirectory, sessionBus), expected);
}

void CallerStartTest::startFails_data()
{
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QString>("step");

    // The home "/" can be entered by anyone, so changing directory succeeds and execve is the step
    // that fails.
    QTest::newRow("no program") << QByteArray("/") << QByteArray("/nonexistent/orvelle")
                                << QStringLiteral("execve: No such file or directory");
    // The program exists here, so the error must come from the home directory. Together with the
    // row above this shows that the message names the step that failed, followed by the system's
    // text for it.
    QTest::newRow("home gone") << QByteArray("/nonexistent/home") << QByteArray("/usr/bin/true")
                               << QStringLiteral("chdir to the home directory: No such file or "
                                                 "directory");
    // Root's own files are not the user's to run.
    QTest::newRow("program only root may run") << QByteArray("/") << QByteArray("<root-only>")
                                               << QStringLiteral("execve: Permission denied");
}

void CallerStartTest::startFails()
{
    QFETCH(QByteArray, home);
    QFETCH(QByteArray, program);
    QFETCH(QString, step);
    if (::geteuid() != 0)
        QSKIP("changing to another user needs root");
    const Account account = nobody(home);
    QVERIFY2(!account.name.isEmpty(), "no user nobody");

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    // The real path lies in a temporary folder and is known only now, so the row carries a marker
    // that is replaced here.
    if (program == "<root-only>") {
        program = QFile::encodeName(directory.filePath(QStringLiteral("root-only")));
        QVERIFY(QFile::copy(QStringLiteral("/usr/bin/true"), QFile::decodeName(program)));
        // Mode 0500 on a file of root's: the user has neither read nor execute permission.
        QVERIFY(
            QFile::setPermissions(QFile::decodeName(program), QFile::ReadOwner | QFile::ExeOwner));
        // A QTemporaryDir is made with mode 0700. Left like that, the user would be refused at the
        // folder, with the same "Permission denied", and the file's own mode would never be
        // tested.
        QVERIFY(::chmod(QFile::encodeName(directory.path()).constData(), 0755) == 0);
    }
    QString error;
    QVERIFY(!startAs(account, program, {"PATH=/usr/bin:/bin"}, &error));
    QCOMPARE(error, step);
}

void CallerStartTest::startRunsAsTheUser()
{
    if (::geteuid() != 0)
        QSKIP("changing to another user needs root");
    // The program reports who it is, where, with what environment, and which descriptors it
    // holds, into a folder it may write.
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    // The program runs as the user and has to create its report here. The sticky bit keeps that
    // user from renaming or deleting root's files beside it.
    QVERIFY(::chmod(QFile::encodeName(directory.path()).constData(), 01777) == 0);
    const QString home = directory.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    const QString report = directory.filePath(QStringLiteral("report"));
    const QString program = directory.filePath(QStringLiteral("product"));
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The order of the commands fixes the line numbers read below. $$ is the shell's own id, so ls
    // lists the shell's descriptors and not its own. The report is written under another name and
    // then moved, so once it exists it is complete.
    script.write(QStringLiteral("#!/bin/sh\n"
                                "{ id -ru; id -u; id -rg; id -g; id -G; pwd; ls -l /proc/$$/fd/; "
                                "echo environment; env; } > %1.part\n"
                                "mv %1.part %1\n")
                     .arg(report)
                     .toUtf8());
    // Closing writes out the buffered text, and execve refuses a file that is still open for
    // writing.
    script.close();
    // The user is neither the owner nor in root's group, so the bits for others apply. Reading is
    // needed as well as executing, since the shell opens the script by its path.
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadOther | QFile::ExeOther));
    // Opened by the installer as root, and not close-on-exec: the user's process must not get it.
    const QString secret = directory.filePath(QStringLiteral("root-secret"));
    // Mode 0600 would not stop a leak: an inherited descriptor is already open and is not checked
    // again. It stays open across the start so that it would show up in the listing.
    const int held = ::open(QFile::encodeName(secret).constData(), O_CREAT | O_WRONLY, 0600);
    QVERIFY(held >= 0);

    const Account account = nobody(QFile::encodeName(home));
    QVERIFY2(!account.name.isEmpty(), "no user nobody");
    const QList<QByteArray> environment = {"HOME=" + account.home, "PATH=/usr/bin:/bin",
                                           "LANG=C.UTF-8"};
    QString error;
    // The result is kept and checked only after the descriptor is closed, because a failing
    // QVERIFY2 returns at once.
    const bool started = startAs(account, QFile::encodeName(program), environment, &error);
    ::close(held);
    QVERIFY2(started, qPrintable(error));
    // A successful start does not mean that the program has finished, so the report is awaited,
    // for ten seconds at most.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(report), 10000);

    QFile reported(report);
    QVERIFY(reported.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = reported.readAll().split('\n');
    // Six fixed lines, at least one of the listing and the marker must be there before the lines
    // are read by index.
    QVERIFY2(lines.size() > 7, lines.join('\n').constData());
    const QByteArray uid = QByteArray::number(account.uid);
    const QByteArray gid = QByteArray::number(account.gid);
    // Real id first, then effective, for user and group alike. Both must have changed: a real id
    // still 0 would let the process become root again.
    QCOMPARE(lines[0], uid);
    QCOMPARE(lines[1], uid);
    QCOMPARE(lines[2], gid);
    QCOMPARE(lines[3], gid);
    QCOMPARE(lines[4], gid); // nobody is in no other group; root's groups are gone
    QCOMPARE(lines[5], QFile::encodeName(home));
    const qsizetype environmentStart = lines.indexOf("environment");
    QVERIFY(environmentStart > 0);
    const QByteArray descriptors = lines.mid(6, environmentStart - 6).join('\n');
    QVERIFY2(!descriptors.contains("root-secret"), descriptors.constData());
    QList<QByteArray> seen = lines.mid(environmentStart + 1);
    // The report ends with a newline, so the split leaves an empty last entry that is no variable.
    seen.removeAll(QByteArray());
    // The shell adds its own PWD; nothing else beyond what was given.
    seen.removeAll("PWD=" + QFile::encodeName(home));
    // The shell may hand on its variables in another order, so both lists are sorted and only
    // their content is compared.
    std::sort(seen.begin(), seen.end());
    QList<QByteArray> given = environment;
    std::sort(given.begin(), given.end());
    QCOMPARE(seen, given);
}

void CallerStartTest::rootHome_data()
{
    QTest::addColumn<Variable>("sudoUid");
    QTest::addColumn<Variable>("pkexecUid");
    QTest::addColumn<bool>("moved");

    QTest::newRow("plain root") << Variable() << Variable() << false;
    QTest::newRow("sudo") << Variable("1000") << Variable() << true;
    QTest::newRow("pkexec") << Variable() << Variable("1000") << true;
    // No user to start the product as, but still someone else's session.
    QTest::newRow("sudo with a malformed id") << Variable("x") << Variable() << true;
}

void CallerStartTest::rootHome()
{
    QFETCH(Variable, sudoUid);
    QFETCH(Variable, pkexecUid);
    QFETCH(bool, moved);
    if (::geteuid() != 0)
        QSKIP("the installer keeps its home unless it runs as root");
    QFile login(QStringLiteral("/proc/self/loginuid"));
    // Only the row without variables depends on the login: there a user's login would by itself
    // make this someone else's session, and the home would move. The other rows are decided by
    // their variable.
    if (!sudoUid && !pkexecUid && login.open(QIODevice::ReadOnly) && parseUserId(login.readAll()))
        QSKIP("this process belongs to a user's login: no plain root session");
    const passwd *root = ::getpwuid(0);
    QVERIFY(root);

    // The guards need names: an unnamed temporary would restore its variable at the end of the
    // statement, before useRootHome() is called.
    const ScopedVariable sudo("SUDO_UID", sudoUid);
    const ScopedVariable pkexec("PKEXEC_UID", pkexecUid);
    const ScopedVariable home("HOME", QByteArray("/home/alice"));
    const ScopedVariable config("XDG_CONFIG_HOME", QByteArray("/home/alice/.config"));
    const ScopedVariable cache("XDG_CACHE_HOME", QByteArray("/home/alice/.cache"));
    const ScopedVariable data("XDG_DATA_HOME", QByteArray("/home/alice/.local/share"));
    const ScopedVariable state("XDG_STATE_HOME", QByteArray("/home/alice/.local/state"));
    const ScopedVariable runtime("XDG_RUNTIME_DIR", QByteArray("/run/user/1000"));
    // A folder of the user's, as sudo -E hands on: never root's, in any session.
    QTemporaryDir usersTemporary;
    QVERIFY(usersTemporary.isValid());
    const passwd *user = ::getpwnam("nobody");
    QVERIFY(user);
    // The folder was made by root and would count as root's own; giving it to the user makes it
    // one that must be turned down. The guard for TMPDIR is declared after the folder, so it is
    // undone first and TMPDIR never names a removed folder.
    QVERIFY(::chown(QFile::encodeName(usersTemporary.path()).constData(), user->pw_uid,
                    user->pw_gid) == 0);
    const ScopedVariable temporary("TMPDIR", QFile::encodeName(usersTemporary.path()));
    useRootHome();
    // Expected in every row, plain root included: the temporary folder is judged by who owns it,
    // not by whose session it is.
    QCOMPARE(qgetenv("TMPDIR"), QByteArray("/tmp"));
    QCOMPARE(qgetenv("HOME"), moved ? QByteArray(root->pw_dir) : QByteArray("/home/alice"));
    // When the home moves, these are unset rather than rewritten, so the defaults below the new
    // HOME apply. Otherwise they stay as they were.
    for (const char *name :
         {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        QCOMPARE(qEnvironmentVariableIsSet(name), !moved);
    // The runtime directory is left alone in all rows, even when the home moves.
    QCOMPARE(qgetenv("XDG_RUNTIME_DIR"), QByteArray("/run/user/1000"));
}

void CallerStartTest::onlyRoot_data()
{
    QTest::addColumn<QString>("layout"); // made inside a folder of root's, mode 0755
    QTest::addColumn<QString>("path");   // with a layout, inside that folder
    QTest::addColumn<bool>("onlyRoot");

    QTest::newRow("the root folder") << QString() << QStringLiteral("/") << true;
    // In a sticky folder only root and the owner of the folder or of an entry may rename or delete
    // that entry. So /tmp passes although everyone can write to it.
    QTest::newRow("/tmp: sticky") << QString() << QStringLiteral("/tmp") << true;
    QTest::newRow("root's folder in root's") << QStringLiteral("dir root 0700") << "dir" << true;
    QTest::newRow("root's, sticky, everyone's") << QStringLiteral("dir root 1777") << "dir" << true;
    QTest::newRow("slashes doubled and trailing")
        << QStringLiteral("dir root 0755") << "/dir//" << true;
    QTest::newRow("a user's folder") << QStringLiteral("dir user 0700") << "dir" << false;
    // The inner folder is fine on its own, but the owner of the one above can rename it and put
    // another in its place. Each folder on the way counts, not just the last.
    QTest::newRow("root's folder in a user's")
        << QStringLiteral("dir user 0755;dir/inner root 0700") << "dir/inner" << false;
    QTest::newRow("root's, writable by its group")
        << QStringLiteral("dir root 0770") << "dir" << false;
    // Without the sticky bit anyone may replace the inner folder; mode 1777 passes above, and this
    // one differs from it by that bit alone.
    QTest::newRow("root's, writable by everyone")
        << QStringLiteral("dir root 0777;dir/inner root 0700") << "dir/inner" << false;
    // The target would pass by itself, as mode 0700 does above, but a link is refused without
    // looking at where it leads.
    QTest::newRow("a link to root's folder")
        << QStringLiteral("dir root 0700;link link dir") << "link" << false;
    QTest::newRow("a file") << QStringLiteral("file root 0600") << "file" << false;
    QTest::newRow("missing") << QString() << "missing" << false;
    // This leads back to the base folder, which is root's, and is refused for the ".." in it.
    QTest::newRow("up a level") << QStringLiteral("dir root 0700") << "dir/.." << false;
    QTest::newRow("relative") << QString() << QStringLiteral("tmp") << false;
    QTest::newRow("empty") << QString() << QString() << false;
}

// As root, with folders made as the layout says ("name owner mode", or "name link target").
void CallerStartTest::onlyRoot()
{
    QFETCH(QString, layout);
    QFETCH(QString, path);
    QFETCH(bool, onlyRoot);
    if (::geteuid() != 0)
        QSKIP("folders of root's and of another user's need root");
    const passwd *user = ::getpwnam("nobody");
    QVERIFY(user);

    // The folders above the base are part of the checked path too, so the rows expecting true rely
    // on the temporary location itself passing.
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QByteArray folder = QFile::encodeName(base.path());
    QVERIFY(::chmod(folder.constData(), 0755) == 0);
    // Entries are made in the order given, so a parent must come before what lies in it. An empty
    // layout gives no entries at all.
    for (const QString &entry : layout.split(u';', Qt::SkipEmptyParts)) {
        const QStringList fields = entry.split(u' ');
        const QByteArray made = folder + '/' + fields[0].toUtf8();
        // Handled before the mode is read, since the third field is a target here. The chmod below
        // would also follow the link and change the target instead.
        if (fields[1] == QLatin1String("link")) {
            QVERIFY(::symlink(fields[2].toUtf8().constData(), made.constData()) == 0);
            continue;
        }
        // The mode is read as octal: "1777" gives 1023, the sticky bit and all nine permissions.
        const mode_t mode = mode_t(fields[2].toUInt(nullptr, 8));
        if (fields[0] == QLatin1String("file")) {
            const int file = ::open(made.constData(), O_CREAT | O_WRONLY | O_EXCL, mode);
            QVERIFY(file >= 0);
            ::close(file);
        } else {
            QVERIFY(::mkdir(made.constData(), mode) == 0);
        }
        // mkdir and open take the umask off the mode: with 022, 0777 would become 0755 and the row
        // for a folder writable by everyone would test a closed one. chmod sets the mode exactly.
        QVERIFY(::chmod(made.constData(), mode) == 0);
        if (fields[1] == QLatin1String("user"))
            QVERIFY(::chown(made.constData(), user->pw_uid, user->pw_gid) == 0);
    }
    // Without a layout the path is used as it stands, which is how "/", a relative and an empty
    // path reach the check. With one, "/dir//" becomes the base folder followed by "//dir//".
    const QByteArray given = layout.isEmpty() ? path.toUtf8() : folder + '/' + path.toUtf8();
    QCOMPARE(onlyRootCanChange(given), onlyRoot);
}

// Starts a QCoreApplication only, so the tests run without a display.
QTEST_GUILESS_MAIN(CallerStartTest)
#include "tst_callerstart.moc"
