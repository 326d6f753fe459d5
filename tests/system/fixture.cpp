// The system tier's surroundings for programs outside its tests, such as the screenshot script:
// sets one up, prints "ready", keeps it until its standard input ends, and then undoes it.
//
//   orvelle-system-fixture offline-package-service
//       PackageKit's daemon without network, in place of the bus-activated one
//   orvelle-system-fixture refused-user NAME
//       a system user NAME whose package service requests polkit refuses

#include "systemtier.h"

#include <QCoreApplication>

#include <unistd.h>

#include <cstdio>

using namespace SystemTier;

namespace
{
int failed(const QString &error)
{
    std::fprintf(stderr, "orvelle-system-fixture: %s\n", qPrintable(error));
    return 1;
}

void holdUntilInputEnds()
{
    std::puts("ready");
    std::fflush(stdout);
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}

int offlinePackageService()
{
    OfflinePackageService service;
    const QString started = service.start();
    if (!started.isEmpty())
        return failed(started);
    holdUntilInputEnds();
    const QString stopped = service.stop();
    return stopped.isEmpty() ? 0 : failed(stopped);
}

int refusedUser(const QString &name)
{
    const QString added = addSystemUser(name);
    if (!added.isEmpty())
        return failed(added);
    QString error;
    {
        PackageServiceRule rule(name);
        error = rule.write(QStringLiteral("        return polkit.Result.NO;"), notAuthorized);
        if (error.isEmpty())
            holdUntilInputEnds();
        const QString removed = rule.remove();
        if (error.isEmpty())
            error = removed;
    }
    const QString deleted = deleteUser(name);
    if (error.isEmpty())
        error = deleted;
    return error.isEmpty() ? 0 : failed(error);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    const QString bus = ensureSystemBus();
    if (!bus.isEmpty())
        return failed(bus);
    if (arguments == QStringList{QStringLiteral("offline-package-service")})
        return offlinePackageService();
    if (arguments.size() == 2 && arguments[0] == QLatin1String("refused-user"))
        return refusedUser(arguments[1]);
    std::fputs("usage: orvelle-system-fixture offline-package-service\n"
               "       orvelle-system-fixture refused-user NAME\n",
               stderr);
    return 2;
}
