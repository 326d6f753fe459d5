#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <sys/types.h>

// An installer run as root through sudo, pkexec or su starts the product as the user who asked,
// never as root: as root it would write root-owned files into that user's home.
namespace CallerStart
{

// Who asked for a root installer, as SUDO_UID and PKEXEC_UID tell, or else the login the
// process belongs to (su, a desktop's "run as administrator").
struct Caller {
    enum Kind {
        Nobody,   // not root, or neither variable set and no user's login: a plain session
        Unusable, // a variable is set, but names no user the product may run as
        User,
    };
    Kind kind = Nobody;
    uid_t uid = 0; // with User
};

// A user id as sudo and pkexec write it: decimal digits only, within uid_t's range, not 0.
std::optional<uid_t> parseUserId(const QByteArray &value);

// The caller for a process with effective user id euid, these variables' values (nullopt when
// unset) and its /proc/self/loginuid (nullopt when unreadable). Both variables set to different
// values is unusable: there is no telling which one asked. Without them, a login of a user other
// than root is that user's.
Caller callerFrom(uid_t euid, const std::optional<QByteArray> &sudoUid,
                  const std::optional<QByteArray> &pkexecUid,
                  const std::optional<QByteArray> &loginUid);

// The caller of this process.
Caller currentCaller();

// What the product needs of the user's passwd entry.
struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    QByteArray name;
    QByteArray home;
    QByteArray shell;
};

// The user's passwd entry, when it exists and its home is an existing directory.
std::optional<Account> accountOf(uid_t uid, QString *error);

// The product's environment ("NAME=value" entries): the account's HOME, USER, LOGNAME and SHELL,
// a fixed PATH, and from `current` only the language, the display and the session. Where the
// session's runtime directory or bus is not named, runtimeDirectory (the user's own
// /run/user/<uid>, empty when it has none) and its `bus` socket (when sessionBus) stand in.
QList<QByteArray> productEnvironment(const Account &account, const QList<QByteArray> &current,
                                     const QByteArray &runtimeDirectory, bool sessionBus);

// Starts program detached as the account, in its home, with that environment; true once the
// program is executing. Nothing runs when a step fails; error then says which.
bool startAs(const Account &account, const QByteArray &program,
             const QList<QByteArray> &environment, QString *error);

// Starts program as the caller (a User) with the caller's environment built from this process's.
bool startAsCaller(const Caller &caller, const QString &program, QString *error);

// Whether only root can rename or replace what lies at the absolute path: every folder on the
// way is root's, no symbolic link, and writable by no one else unless sticky.
bool onlyRootCanChange(const QByteArray &path);

// Called first in main, before Qt reads HOME or TMPDIR: as root on behalf of a caller, the
// installer's own files go to root's home, never into the caller's (sudo -E keeps the caller's
// HOME). As root at all, its temporary folder, whose package the service installs, goes where
// only root can change it: TMPDIR may name a folder of a user's.
void useRootHome();

} // namespace CallerStart
