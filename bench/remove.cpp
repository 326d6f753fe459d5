// Removes the installed Orvelle as the installer does, without its dialog: the plan (the
// installed package resolved, its removal simulated, Essential packages looked for), then the
// removal with what the plan found, then dpkg read again. Prints the end's sentence; exits 0 only
// when Orvelle was removed.

#include "service/packageremoval.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const SystemPaths paths;
    RemovalPlan plan(QDBusConnection::systemBus(), paths, nullptr);
    PackageRemoval removal(QDBusConnection::systemBus(), paths, nullptr);
    const auto say = [](Outcome::End end, const Outcome::Facts &facts) {
        const Outcome::Sentence sentence = Outcome::describe(end, facts);
        std::printf("%s\n", qPrintable(sentence.status));
        if (!sentence.details.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(sentence.details));
    };
    QObject::connect(&plan, &RemovalPlan::ended, [&] {
        const RemovalPlan::Result &planned = plan.result();
        if (planned.state != RemovalPlan::Result::State::Known) {
            say(planned.end, {planned.version, planned.details, planned.essential});
            app.exit(1);
            return;
        }
        removal.start(planned.packageId);
    });
    QObject::connect(&removal, &PackageRemoval::ended, [&] {
        const PackageRemoval::Result &removed = removal.result();
        say(removed.end, {plan.result().version, removed.details, removed.alsoRemoved});
        app.exit(removed.end == Outcome::End::Removed ? 0 : 1);
    });
    plan.start();
    return app.exec();
}
