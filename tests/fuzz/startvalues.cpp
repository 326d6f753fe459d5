#include "app/callerstart.h"

#include <cstdint>
#include <cstdlib>

// What the installer reads from its caller at the start, before the dialog: SUDO_UID, PKEXEC_UID
// and /proc/self/loginuid, and the caller's environment from which the product's is made. The
// command line itself is read by a function of main.cpp that ends the process on a rejected command
// line and so is not harnessed here. Fields of the input are split at NUL bytes: the three values
// (an empty field is unset), then environment entries.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> fields =
        QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0');
    const auto variable = [&fields](qsizetype i) {
        return fields.size() > i && !fields[i].isEmpty() ? std::optional<QByteArray>(fields[i])
                                                         : std::nullopt;
    };
    const std::optional<QByteArray> sudoUid = variable(0);
    const std::optional<QByteArray> pkexecUid = variable(1);
    const std::optional<QByteArray> loginUid = variable(2);

    for (const std::optional<QByteArray> &value : {sudoUid, pkexecUid, loginUid}) {
        const std::optional<uid_t> uid = value ? CallerStart::parseUserId(*value) : std::nullopt;
        if (uid && *uid == 0)
            std::abort(); // root is never the user the product runs as
    }
    for (const uid_t euid : {uid_t(0), uid_t(1000)}) {
        const CallerStart::Caller caller =
            CallerStart::callerFrom(euid, sudoUid, pkexecUid, loginUid);
        if (caller.kind == CallerStart::Caller::User && (euid != 0 || caller.uid == 0))
            std::abort();
    }

    const QList<QByteArray> current = fields.mid(3);
    const CallerStart::Account account{1000, 1000, "user", "/home/user", "/bin/sh"};
    const QList<QByteArray> environment =
        CallerStart::productEnvironment(account, current, "/run/user/1000", true);
    for (const QByteArray &entry : environment) {
        if (!entry.contains('=') || entry.contains('\0'))
            std::abort();
    }
    return 0;
}
