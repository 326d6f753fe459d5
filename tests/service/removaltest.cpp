// The removal's plan and the removal itself against a scripted package service on a private bus,
// without the dialog: what they send, and how each ends, in English and German.

#include "fakepackagekit.h"
#include "privatebus.h"

#include "common/packagefixtures.h"
#include "common/sentences.h"
#include "common/step.h"
#include "service/busnames.h"
#include "service/packagekit.h"
#include "service/packageremoval.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace PackageKit;
using Outcome::End;
using State = RemovalPlan::Result::State;

// The tests' view of the bounds.
struct RemovalProbe {
    // Handing out the class's own timer lets a test shorten the bound with setInterval before
    // start(). That works as long as the class starts the timer without passing an interval,
    // because QTimer::start(msec) would overwrite the shortened one.
    static QTimer *bound(RemovalPlan &plan) { return plan.bound; }
    static QTimer *silence(PackageRemoval &removal) { return removal.silence; }
};

namespace
{
// The fake records calls under these method names, and respond() and the held calls are looked up
// by them too. A misspelt name still compiles; it shows up as a wait that runs out or a count of
// zero.
const QString resolve = QStringLiteral("Resolve");
const QString removePackages = QStringLiteral("RemovePackages");
const QString setHints = QStringLiteral("SetHints");
const QString cancelCall = QStringLiteral("Cancel");

// A package ID has four fields split by semicolons: name, version, architecture and data. plan()
// expects the version "1.5.1" to be read from the second field of this one.
const QString orvelleId = QStringLiteral("orvelle;1.5.1;amd64;manual:local");
const QString dependentId = QStringLiteral("orvelle-plugin;1.0;all;manual:local");
// plan() also sends this ID without its last character, as an installed package. That makes an ID
// no row expects, so it would stand out in alsoRemoved if it were taken for a removal.
const QString autoId = QStringLiteral("libfoo1;2.0;amd64;auto:debian-main");
// apt's refusal, as PackageKit 1.2.6 sends it for a package that depends on what would go.
QString unmetBy(const QString &name)
{
    // The name stands on the indented second line, before ": Depends:". The rows built on this
    // text list no removals, so this line is the one place where the plan can find out which
    // package stands in the way. The closing newline is why plan() compares the details with the
    // trimmed text.
    return QStringLiteral("The following packages have unmet dependencies:\n  %1: Depends: "
                          "orvelle but it is not going to be installed\n")
        .arg(name);
}
// The row that uses this text sends it with ErrorCannotGetLock, the same code a busy lock has in
// removal(). The wording has to tell the two apart: this one must end as DatabaseInterrupted, not
// as a lock to wait for.
const QString interrupted = QStringLiteral("E: dpkg was interrupted, you must manually run "
                                           "'dpkg --configure -a' to correct the problem.");

// What dpkg shows of orvelle once the removal has ended.
enum Dpkg { Gone, ConfigFiles, StillInstalled, HalfConfigured, NoAnswer };

// How the scripted service carries out the removal.
enum Script { Succeeds, NotAuthorized, CancelledWhenAllowed, Lost, LockHeld, Failing };
} // namespace

// Qt Test runs the private slots in the order they are declared, feeds each test the rows of its
// _data slot, and calls init() and cleanup() around every row. The fake service and the stub
// folder last for the whole run, while the plan and the removal are built anew for each row.
class RemovalTest : public QObject
{
    Q_OBJECT

public:
    // The fake gets the bus address directly, while the plan and the removal reach the same bus
    // through QDBusConnection::systemBus(), which main() has pointed there.
    explicit RemovalTest(const QString &busAddress) : fake(busAddress) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void plan_data();
    void plan();
    void planSilent();
    void planWithoutService();
    void removal_data();
    void removal();
    void cancelBeforeRequest();
    void cancelOnlyWhereAllowed();
    void silent_data();
    void silent();

private:
    // The stand-in dpkg-query: the Essential field of the named packages, then orvelle's status.
    void setEssential(const QByteArray &lines);
    void setDpkg(Dpkg shows);
    // The transaction created last. A plan uses one for Resolve and another for the simulation, so
    // a test must wait for the call it wants to answer before it sends signals here; otherwise
    // they go to the previous transaction. With no transaction yet, the index is -1 and value()
    // returns an empty string.
    QString path() const { return fake.transactionPaths.value(fake.transactionPaths.size() - 1); }
    // A failing QVERIFY returns from this helper alone: the test is marked as failed, but the
    // caller carries on with its next line.
    void emitSignal(const QDBusMessage &signal) { QVERIFY(fake.send(signal)); }
    void emitProperties(const QVariantMap &changed)
    {
        emitSignal(FakePackageKit::propertiesSignal(path(), changed, transactionInterface));
    }
    // The service's last word on a transaction. Packages, properties and error codes that belong
    // to the outcome have to be sent before it.
    void finish(uint exit) { emitSignal(FakePackageKit::finishedSignal(path(), exit)); }
    // Waits for the plan's Resolve and answers it with the given installed package IDs.
    void resolveWith(const QStringList &installed);
    // Starts the removal and waits until its request reached the service.
    void startRemoval();

    // Declared before the plan and the removal, and therefore destroyed after them.
    FakePackageKit fake;
    QTemporaryDir tools;
    // Filled in once by initTestCase() and handed to the objects that init() builds, so the script
    // must exist before the first of them.
    SystemPaths paths;
    std::unique_ptr<RemovalPlan> removalPlan;
    std::unique_ptr<PackageRemoval> packageRemoval;
};

void RemovalTest::initTestCase()
{
    QVERIFY(fake.appear());
    QVERIFY(tools.isValid());
    // The script changes to its own folder, where the tests write its answers. If the second
    // argument mentions Essential, it prints the file "essential" and exits with 0. Otherwise read
    // takes the first line of "status" as the exit code and leaves the rest for cat:
    // "0\nconfig-files" prints config-files and exits with 0, "1\n" prints nothing and exits with
    // 1.
    paths.dpkgQuery = writeScript(tools.path(), QStringLiteral("dpkg-query"),
                                  "cd \"$(dirname \"$0\")\"\n"
                                  "case \"$2\" in *Essential*) cat essential; exit 0;; esac\n"
                                  "{ read code; cat; exit \"$code\"; } < status\n");
    QVERIFY(!paths.dpkgQuery.isEmpty());
}

void RemovalTest::init()
{
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    // The answer files outlive a row, so both are set back here. Without that, a row that does not
    // write them would see the answers of the row before.
    setEssential(QByteArray());
    setDpkg(StillInstalled);
    // New objects for every row, so no result, timer or pending call carries over. systemBus() is
    // the private bus here, through the address main() puts in the environment.
    removalPlan = std::make_unique<RemovalPlan>(QDBusConnection::systemBus(), paths, nullptr);
    packageRemoval = std::make_unique<PackageRemoval>(QDBusConnection::systemBus(), paths, nullptr);
}

void RemovalTest::cleanup()
{
    // The clients go first, so that they do not see the fake being reset and take it for something
    // the service did.
    removalPlan.reset();
    packageRemoval.reset();
    fake.reset();
    // planWithoutService() and the lost-service rows make the fake give up its name. It has to own
    // it again before the next row starts.
    QVERIFY(fake.appear());
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
}

// Each line is a package name, a tab and the field's value, which may be empty, as in "libfoo1\t".
// An empty array makes the stub print nothing and still exit with 0. The file is flushed and
// closed when the function returns, before the code under test can ask.
void RemovalTest::setEssential(const QByteArray &lines)
{
    QFile file(tools.filePath(QStringLiteral("essential")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(lines);
}

void RemovalTest::setDpkg(Dpkg shows)
{
    // Indexed by the Dpkg value, so the entries must keep the enum's order: ConfigFiles is 1 and
    // picks "0\nconfig-files". A new enumerator needs its answer at the same position. The first
    // line of each is the exit code, the rest the output.
    static const QByteArray answers[] = {"1\n", "0\nconfig-files", "0\ninstalled",
                                         "0\nhalf-configured",
                                         "2\ndpkg-query: error: database is locked"};
    QFile file(tools.filePath(QStringLiteral("status")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(answers[shows]);
}

void RemovalTest::resolveWith(const QStringList &installed)
{
    waitFor([&] { return fake.callsOf(resolve).size() == 1; });
    // This comparison is what fails the test if the call did not come in time.
    QCOMPARE(fake.callsOf(resolve).size(), 1);
    for (const QString &packageId : installed)
        emitSignal(FakePackageKit::packageSignal(path(), InfoInstalled, packageId));
    // With an empty list this is all the service sends, which is how Resolve reports that nothing
    // matched.
    finish(ExitSuccess);
}

void RemovalTest::startRemoval()
{
    // The spy is connected before start(), so that the signal cannot be missed.
    QSignalSpy requested(packageRemoval.get(), &PackageRemoval::requestMade);
    packageRemoval->start(orvelleId);
    QVERIFY(packageRemoval->running());
    // wait() counts signals that arrive after it is called. The request therefore has to go out
    // from the event loop; a signal emitted inside start() itself would make this time out.
    QVERIFY(requested.wait(5000));
    // requestMade comes from the client's side, and the service may record the call a little
    // later.
    waitFor([&] { return fake.callsOf(removePackages).size() == 1; });
    const QList<FakePackageKit::Call> calls = fake.callsOf(removePackages);
    QCOMPARE(calls.size(), 1);
    // The real removal: no flags, the dependents go too, nothing else; it may ask for the
    // password, and its hints say so.
    QCOMPARE(calls[0].arguments,
             (QVariantList{qulonglong(0), QStringList{orvelleId}, true, false}));
    QVERIFY(calls[0].interactiveAuthorization);
    // value(0) gives an empty default where there is no call or no argument, so a missing SetHints
    // fails the check instead of reading past the end of the list.
    QVERIFY(fake.callsOf(setHints).value(0).arguments.value(0).toStringList().contains(
        QStringLiteral("interactive=true")));
}

// What the plan learns from Resolve, the simulated removal and dpkg's Essential field.
void RemovalTest::plan_data()
{
    // The column names and types must match the QFETCH lines in plan(). The enums travel as int,
    // which spares registering them as metatypes and is why plan() casts before comparing.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("installed"); // what Resolve lists
    QTest::addColumn<QStringList>("simulated"); // the simulation's removals
    QTest::addColumn<uint>("error");            // the simulation's ErrorCode, 0 for none
    QTest::addColumn<QString>("serviceText");
    QTest::addColumn<QByteArray>("essentialLines"); // what dpkg says of the Essential field
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("end");
    QTest::addColumn<QStringList>("alsoRemoved");
    QTest::addColumn<QStringList>("essential");
    QTest::addColumn<QString>("sentence"); // empty where the plan is known

    const QStringList none;
    // Every case runs in both languages, and the locale in the tag keeps the row names apart.
    for (const QString &locale : {QStringLiteral("en_US"), QStringLiteral("de_DE")}) {
        const bool de = locale == QLatin1String("de_DE");
        const QByteArray tag = locale.toLatin1() + ": ";
        // The simulation names orvelle itself as a removal, yet alsoRemoved stays empty: the
        // package asked for does not count among what else goes.
        QTest::newRow(tag + "Orvelle alone")
            << locale << QStringList{orvelleId} << QStringList{orvelleId} << 0u << QString()
            << QByteArray("orvelle\tno\n") << int(State::Known) << int(End::None) << none << none
            << QString();
        // libfoo1 has an empty Essential field, which must count as not essential, just like "no".
        QTest::newRow(tag + "a dependent named")
            << locale << QStringList{orvelleId} << QStringList{orvelleId, dependentId, autoId} << 0u
            << QString() << QByteArray("orvelle\tno\norvelle-plugin\tno\nlibfoo1\t\n")
            << int(State::Known) << int(End::None) << QStringList{dependentId, autoId} << none
            << QString();
        // The simulation succeeds here; the plan refuses because of dpkg's "yes" alone. The result
        // holds the full package ID, while the sentence shows just the name.
        QTest::newRow(tag + "an Essential dependent listed")
            << locale << QStringList{orvelleId} << QStringList{orvelleId, dependentId} << 0u
            << QString() << QByteArray("orvelle\tno\norvelle-plugin\tyes\n") << int(State::Refused)
            << int(End::EssentialRefused) << QStringList{dependentId} << QStringList{dependentId}
            << (de ? Sentence::essentialRefusedDe(QStringLiteral("orvelle-plugin"))
                   : Sentence::essentialRefused(QStringLiteral("orvelle-plugin")));
        // No removal is listed, so the name comes from the service's text and is then checked with
        // dpkg. The result's essential list holds a bare name here, not an ID, so code that reads
        // it has to cope with both.
        QTest::newRow(tag + "an Essential dependent kept by the resolver")
            << locale << QStringList{orvelleId} << none << uint(ErrorDepResolutionFailed)
            << unmetBy(QStringLiteral("orvelle-base")) << QByteArray("orvelle-base\tyes\n")
            << int(State::Refused) << int(End::EssentialRefused) << none
            << QStringList{QStringLiteral("orvelle-base")}
            << (de ? Sentence::essentialRefusedDe(QStringLiteral("orvelle-base"))
                   : Sentence::essentialRefused(QStringLiteral("orvelle-base")));
        // The same error code and wording as the row above. dpkg's "no" is the one thing that
        // turns the essential refusal into a general one.
        QTest::newRow(tag + "the simulation refuses")
            << locale << QStringList{orvelleId} << none << uint(ErrorDepResolutionFailed)
            << unmetBy(QStringLiteral("orvelle-plugin")) << QByteArray("orvelle-plugin\tno\n")
            << int(State::Refused) << int(End::RemovalRefused) << none << none
            << (de ? QString::fromUtf8(
                         "Orvelle kann nicht entfernt werden: Der Paketdienst lehnt es ab.")
                   : QStringLiteral("Orvelle cannot be removed: the package service refuses to."));
        // The error code by itself is enough for the essential refusal. No package is known, so
        // the sentence has to do without names.
        QTest::newRow(tag + "the service's own refusal of a system package")
            << locale << QStringList{orvelleId} << none << uint(ErrorCannotRemoveSystemPackage)
            << QStringLiteral("orvelle is a system package") << QByteArray() << int(State::Refused)
            << int(End::EssentialRefused) << none << none
            << (de ? QString::fromUtf8("Orvelle kann nicht entfernt werden: Dabei würden Pakete "
                                       "entfernt, die dieses System braucht.")
                   : QStringLiteral("Orvelle cannot be removed: it would remove packages that "
                                    "this system needs."));
        QTest::newRow(tag + "an interrupted database")
            << locale << QStringList{orvelleId} << none << uint(ErrorCannotGetLock) << interrupted
            << QByteArray() << int(State::Refused) << int(End::DatabaseInterrupted) << none << none
            << (de ? Sentence::interruptedDe : Sentence::interrupted);
        // The state is NotChecked rather than Refused, because the plan ends after Resolve and no
        // simulation runs.
        QTest::newRow(tag + "not installed")
            << locale << none << none << 0u << QString() << QByteArray() << int(State::NotChecked)
            << int(End::NotInstalled) << none << none
            << (de ? QStringLiteral("Orvelle ist nicht installiert.")
                   : QStringLiteral("Orvelle is not installed."));
    }
}

void RemovalTest::plan()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, installed);
    QFETCH(QStringList, simulated);
    QFETCH(uint, error);
    QFETCH(QString, serviceText);
    QFETCH(QByteArray, essentialLines);
    QFETCH(int, state);
    QFETCH(int, end);
    QFETCH(QStringList, alsoRemoved);
    QFETCH(QStringList, essential);
    QFETCH(QString, sentence);

    QLocale::setDefault(QLocale(locale));
    // Written before start(), since the plan may ask dpkg as soon as the simulation has finished.
    STEP(setEssential(essentialLines));
    QSignalSpy ended(removalPlan.get(), &RemovalPlan::ended);
    removalPlan->start();
    QVERIFY(removalPlan->running());
    STEP(resolveWith(installed));
    // Resolve asks for the installed package by name, and may not ask for a password.
    const FakePackageKit::Call resolved = fake.callsOf(resolve).constFirst();
    QCOMPARE(resolved.arguments,
             (QVariantList{qulonglong(FilterInstalled), QStringList{QStringLiteral("orvelle")}}));
    QVERIFY(!resolved.interactiveAuthorization);

    // Without an installed package there is no simulation to wait for. Once RemovePackages has
    // arrived, path() names the simulation's transaction and no longer Resolve's.
    if (!installed.isEmpty()) {
        waitFor([&] { return fake.callsOf(removePackages).size() == 1; });
        QCOMPARE(fake.callsOf(removePackages).size(), 1);
        const FakePackageKit::Call simulation = fake.callsOf(removePackages).constFirst();
        QCOMPARE(simulation.arguments,
                 (QVariantList{qulonglong(FlagSimulate), QStringList{orvelleId}, true, false}));
        QVERIFY(!simulation.interactiveAuthorization);
        for (const QString &packageId : simulated)
            emitSignal(FakePackageKit::packageSignal(path(), InfoRemoving, packageId));
        // What it reports of packages it does not remove is not a removal.
        emitSignal(FakePackageKit::packageSignal(path(), InfoInstalled, autoId.chopped(1)));
        // The error code precedes Finished, so that the plan knows the reason by the time the
        // transaction ends.
        if (error != 0)
            emitSignal(FakePackageKit::errorCodeSignal(path(), error, serviceText));
        finish(error != 0 ? ExitFailed : ExitSuccess);
    }

    QVERIFY(ended.wait(5000));
    // A little more time in the event loop, in which a second ended signal would show up in the
    // count below.
    QTest::qWait(20);
    QCOMPARE(ended.size(), 1); // once
    QVERIFY(!removalPlan->running());
    const RemovalPlan::Result &result = removalPlan->result();
    QCOMPARE(int(result.state), state);
    QCOMPARE(int(result.end), end);
    QCOMPARE(result.alsoRemoved, alsoRemoved);
    QCOMPARE(result.essential, essential);
    // A known plan has End::None and no sentence to compare; the package ID and the version read
    // from it are checked instead.
    if (state == int(State::Known)) {
        QCOMPARE(result.packageId, orvelleId);
        QCOMPARE(result.version, QStringLiteral("1.5.1"));
        return;
    }
    if (!serviceText.isEmpty())
        QCOMPARE(result.details, serviceText.trimmed());
    // The sentence is put together from the result in the default locale set above, so this also
    // checks that the details and names fit the wording.
    QCOMPARE(
        Outcome::describe(result.end, {result.version, result.details, result.essential}).status,
        sentence);
}

// A service that answers nothing leaves the plan not checked once its bound has passed, and
// the simulation it left is cancelled so that a removal queued behind it can start.
void RemovalTest::planSilent()
{
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    const int bound = 200;
    // Shortened before start(), so that the bound passes in 200 ms.
    RemovalProbe::bound(*removalPlan)->setInterval(bound);
    QSignalSpy ended(removalPlan.get(), &RemovalPlan::ended);
    removalPlan->start();
    STEP(resolveWith({orvelleId}));
    waitFor([&] { return fake.callsOf(removePackages).size() == 1; });
    // After 100 of the 200 ms the plan must still be waiting, which shows that it ends by the
    // bound and not at the first silence.
    QTest::qWait(bound / 2);
    QVERIFY(removalPlan->running());
    QVERIFY(ended.wait(5000));
    QCOMPARE(int(removalPlan->result().state), int(State::NotChecked));
    QCOMPARE(int(removalPlan->result().end), int(End::RemovalNotChecked));
    QCOMPARE(Outcome::describe(removalPlan->result().end).status,
             QString::fromUtf8("Was das Entfernen von Orvelle mit sich nähme, konnte nicht "
                               "geprüft werden."));
    waitFor([&] { return fake.callsOf(cancelCall).size() == 1; });
    // The cancel has to go to the simulation's transaction, the last one created, and not to the
    // finished Resolve.
    QCOMPARE(fake.callsOf(cancelCall).constFirst().path, path());
    // What it still sends changes nothing.
    finish(ExitSuccess);
    // Leaves time for the late Finished to arrive; a second ended signal would make the count 2.
    QTest::qWait(50);
    QCOMPARE(ended.size(), 1);
}

void RemovalTest::planWithoutService()
{
    // The name is given up before start(). The plan must report the missing service as such, not
    // as the general RemovalNotChecked that a silent one leads to. As wait() needs a later signal,
    // ended must not be emitted inside start().
    fake.vanish(FakePackageKit::Vanish::ReleaseName);
    QSignalSpy ended(removalPlan.get(), &RemovalPlan::ended);
    removalPlan->start();
    QVERIFY(ended.wait(5000));
    QCOMPARE(int(removalPlan->result().state), int(State::NotChecked));
    QCOMPARE(int(removalPlan->result().end), int(End::ServiceMissing));
}

// Each way the removal ends, with what dpkg shows afterwards deciding whether it was removed.
void RemovalTest::removal_data()
{
    // For the Succeeds script, alsoRemoved is both what the fake reports as removed and what the
    // result must hold. For the other scripts it is only the expectation.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("script");
    QTest::addColumn<int>("dpkg");
    QTest::addColumn<int>("end");
    QTest::addColumn<QStringList>("alsoRemoved");
    QTest::addColumn<QString>("sentence");

    const QStringList none;
    for (const QString &locale : {QStringLiteral("en_US"), QStringLiteral("de_DE")}) {
        const bool de = locale == QLatin1String("de_DE");
        const QByteArray tag = locale.toLatin1() + ": ";
        QTest::newRow(tag + "removed with its dependents")
            << locale << int(Succeeds) << int(Gone) << int(End::Removed)
            << QStringList{dependentId, autoId}
            << (de ? Sentence::removedWithDe(QStringLiteral("orvelle-plugin, libfoo1"))
                   : Sentence::removedWith(QStringLiteral("orvelle-plugin, libfoo1")));
        // dpkg still knows the package but shows just its configuration files, and that counts as
        // removed.
        QTest::newRow(tag + "removed, configuration files kept")
            << locale << int(Succeeds) << int(ConfigFiles) << int(End::Removed)
            << QStringList{dependentId, autoId}
            << (de ? Sentence::removedWithDe(QStringLiteral("orvelle-plugin, libfoo1"))
                   : Sentence::removedWith(QStringLiteral("orvelle-plugin, libfoo1")));
        // dpkg overrules the service: a reported success with orvelle still installed ends as
        // NotRemoved, and the packages reported as removed stay in the result.
        QTest::newRow(tag + "success, but dpkg still shows it")
            << locale << int(Succeeds) << int(StillInstalled) << int(End::NotRemoved)
            << QStringList{dependentId, autoId}
            << (de ? QStringLiteral("Orvelle konnte nicht entfernt werden.")
                   : QStringLiteral("Orvelle could not be removed."));
        QTest::newRow(tag + "authorization refused")
            << locale << int(NotAuthorized) << int(StillInstalled) << int(End::RemovalNotAuthorized)
            << none
            << (de ? QStringLiteral("Die Systemfreigabe wurde nicht erteilt. Orvelle ist weiter "
                                    "installiert.")
                   : QStringLiteral("System authorization was not granted. Orvelle is still "
                                    "installed."));
        QTest::newRow(tag + "cancelled")
            << locale << int(CancelledWhenAllowed) << int(StillInstalled)
            << int(End::RemovalCancelled) << none
            << (de ? QStringLiteral("Entfernen abgebrochen. Orvelle ist weiter installiert.")
                   : QStringLiteral("Removal cancelled. Orvelle is still installed."));
        QTest::newRow(tag + "service lost")
            << locale << int(Lost) << int(StillInstalled) << int(End::RemovalServiceLost) << none
            << (de ? QStringLiteral("Die Verbindung zum Paketdienst wurde unterbrochen. Orvelle "
                                    "ist weiter installiert.")
                   : QStringLiteral("The connection to the package service was lost. Orvelle is "
                                    "still installed."));
        // The counterpart of the row above: the service is lost again, but dpkg shows orvelle
        // gone, so the end is Removed.
        QTest::newRow(tag + "service lost after its work")
            << locale << int(Lost) << int(Gone) << int(End::Removed) << QStringList{dependentId}
            << (de ? Sentence::removedWithDe(QStringLiteral("orvelle-plugin"))
                   : Sentence::removedWith(QStringLiteral("orvelle-plugin")));
        QTest::newRow(tag + "lock held and given up")
            << locale << int(LockHeld) << int(StillInstalled) << int(End::RemovalLockBusy) << none
            << (de ? QString::fromUtf8("Eine andere Paketverwaltung war beschäftigt. Orvelle ist "
                                       "weiter installiert; versuche es erneut, wenn sie fertig "
                                       "ist.")
                   : QStringLiteral("Another package manager was busy. Orvelle is still "
                                    "installed; try again when it has finished."));
        QTest::newRow(tag + "failed, half configured")
            << locale << int(Failing) << int(HalfConfigured) << int(End::NotRemoved) << none
            << (de ? QStringLiteral("Orvelle konnte nicht entfernt werden.")
                   : QStringLiteral("Orvelle could not be removed."));
        // The stub exits with 2, which says neither installed nor gone. Even the service's success
        // does not settle it, and the end is RemovalUnverified.
        QTest::newRow(tag + "dpkg does not answer")
            << locale << int(Succeeds) << int(NoAnswer) << int(End::RemovalUnverified)
            << QStringList{dependentId, autoId}
            << (de ? QStringLiteral("Ob Orvelle entfernt wurde, konnte nicht festgestellt werden.")
                   : QStringLiteral("Whether Orvelle was removed could not be determined."));
    }
    // With nothing else removed, the sentence has no list of names.
    QTest::newRow("de_DE: removed alone") << QStringLiteral("de_DE") << int(Succeeds) << int(Gone)
                                          << int(End::Removed) << none << Sentence::removedDe;
    QTest::newRow("en_US: removed alone") << QStringLiteral("en_US") << int(Succeeds) << int(Gone)
                                          << int(End::Removed) << none << Sentence::removed;
}

void RemovalTest::removal()
{
    QFETCH(QString, locale);
    QFETCH(int, script);
    QFETCH(int, dpkg);
    QFETCH(int, end);
    QFETCH(QStringList, alsoRemoved);
    QFETCH(QString, sentence);

    QLocale::setDefault(QLocale(locale));
    // dpkg's later answer is in place from the start, because the query may follow the end of the
    // transaction at once.
    STEP(setDpkg(Dpkg(dpkg)));
    QSignalSpy ended(packageRemoval.get(), &PackageRemoval::ended);
    QSignalSpy statuses(packageRemoval.get(), &PackageRemoval::statusChanged);
    QSignalSpy percentages(packageRemoval.get(), &PackageRemoval::percentageChanged);
    STEP(startRemoval());
    emitProperties({{QStringLiteral("Status"), uint(StatusWaitingForAuth)}});
    emitProperties(
        {{QStringLiteral("Status"), uint(StatusRemove)}, {QStringLiteral("Percentage"), 40u}});
    // Two messages make two status changes. The percentage travels in the same message as the
    // second status, so it needs no wait of its own.
    waitFor([&] { return statuses.size() == 2; });
    QCOMPARE(statuses.size(), 2);
    QCOMPARE(statuses[1][0].value<PackageKit::Status>(), StatusRemove);
    QCOMPARE(percentages.size(), 1);
    QCOMPARE(percentages[0][0].toUInt(), 40u);
    // Orvelle itself is not among what else goes.
    emitSignal(FakePackageKit::packageSignal(path(), InfoRemoving, orvelleId));

    switch (Script(script)) {
    case Succeeds:
        // What the real run reports removing, which may differ from the plan's.
        for (const QString &packageId : alsoRemoved)
            emitSignal(FakePackageKit::packageSignal(path(), InfoRemoving, packageId));
        finish(ExitSuccess);
        break;
    case NotAuthorized:
        emitSignal(FakePackageKit::errorCodeSignal(path(), ErrorNotAuthorized,
                                                   QStringLiteral("Failed to obtain "
                                                                  "authentication.")));
        finish(ExitFailed);
        break;
    case CancelledWhenAllowed: {
        // The request is out and the service has not yet allowed a cancel.
        QVERIFY(!packageRemoval->canCancel());
        QSignalSpy allowed(packageRemoval.get(), &PackageRemoval::allowCancelChanged);
        emitProperties({{QStringLiteral("AllowCancel"), true}});
        QVERIFY(allowed.wait(5000));
        QVERIFY(packageRemoval->canCancel());
        packageRemoval->cancel();
        QVERIFY(!packageRemoval->canCancel()); // asked once
        waitFor([&] { return fake.callsOf(cancelCall).size() == 1; });
        QCOMPARE(fake.callsOf(cancelCall).size(), 1);
        QCOMPARE(fake.callsOf(cancelCall).constFirst().path, path());
        // The script plays the service's part after a Cancel: first the error code, then Finished
        // with ExitCancelled.
        emitSignal(FakePackageKit::errorCodeSignal(path(), ErrorTransactionCancelled,
                                                   QStringLiteral("cancelled")));
        finish(ExitCancelled);
        break;
    }
    case Lost:
        if (dpkg == Gone)
            emitSignal(FakePackageKit::packageSignal(path(), InfoRemoving, dependentId));
        // Makes sure the dependent's signal has been handled before the service goes; otherwise
        // the result could lack it. If dpkg does not show orvelle gone, no such signal was sent
        // and the condition holds at once.
        waitFor([&] { return !packageRemoval->result().alsoRemoved.isEmpty() || dpkg != Gone; });
        fake.vanish(FakePackageKit::Vanish::ReleaseName);
        // The test reports the loss itself. The removal then still has to ask dpkg, which is what
        // separates the two lost-service rows.
        packageRemoval->serviceLost();
        break;
    case LockHeld:
        emitProperties({{QStringLiteral("Status"), uint(StatusWaitingForLock)}});
        // The same code as for an interrupted database, but with the text of a held lock, which
        // must end as RemovalLockBusy.
        emitSignal(FakePackageKit::errorCodeSignal(
            path(), ErrorCannotGetLock,
            QStringLiteral("E: Could not get lock /var/lib/dpkg/lock-frontend.")));
        finish(ExitFailed);
        break;
    case Failing:
        emitSignal(FakePackageKit::errorCodeSignal(path(), ErrorInternalError,
                                                   QStringLiteral("prerm failed")));
        finish(ExitFailed);
        break;
    }

    QVERIFY(ended.wait(5000));
    QTest::qWait(20);
    QCOMPARE(ended.size(), 1);
    QVERIFY(!packageRemoval->running());
    const PackageRemoval::Result &result = packageRemoval->result();
    QCOMPARE(int(result.end), end);
    QCOMPARE(result.alsoRemoved, alsoRemoved);
    // The third field carries the names for the sentence. The plan fills it with essential
    // packages, the removal with what else went: the two IDs of the first row become
    // "orvelle-plugin, libfoo1".
    QCOMPARE(
        Outcome::describe(result.end, {QStringLiteral("1.5.1"), result.details, result.alsoRemoved})
            .status,
        sentence);
    // Whatever the service sends afterwards changes nothing.
    if (script != Lost) {
        finish(ExitSuccess);
        QTest::qWait(20);
        QCOMPARE(ended.size(), 1);
    }
}

// A cancel before the request has gone out is held: the removal ends at the next step of the
// start, and nothing is asked of the service.
void RemovalTest::cancelBeforeRequest()
{
    // Holding back the reply to SetHints stops the start after its transaction exists and before
    // RemovePackages is sent.
    fake.respond(setHints, FakePackageKit::hold());
    QSignalSpy ended(packageRemoval.get(), &PackageRemoval::ended);
    packageRemoval->start(orvelleId);
    waitFor([&] { return fake.heldCount(setHints) == 1; });
    QCOMPARE(fake.heldCount(setHints), 1);
    // The service has not allowed anything yet. Before the request there is nothing to stop at its
    // end, so the removal can be cancelled without its leave.
    QVERIFY(packageRemoval->canCancel());
    packageRemoval->cancel();
    QVERIFY(!packageRemoval->canCancel());
    // The reply lets the start go on, and its next step has to notice the cancel instead of
    // sending the request.
    fake.reply(fake.takeHeld(setHints));
    QVERIFY(ended.wait(5000));
    QCOMPARE(int(packageRemoval->result().end), int(End::RemovalCancelled));
    QTest::qWait(20);
    // Checked after a short wait, since a request sent by mistake could reach the fake later than
    // the ended signal.
    QVERIFY(fake.callsOf(removePackages).isEmpty());
    QVERIFY(!packageRemoval->requested());
}

// Once the request is out, a cancel goes to the service only while it allows one; its refusal
// is reported and a later cancel may be asked again.
void RemovalTest::cancelOnlyWhereAllowed()
{
    STEP(startRemoval());
    QVERIFY(!packageRemoval->canCancel());
    // Without AllowCancel this call must do nothing; the wait gives a wrongly sent Cancel time to
    // reach the fake.
    packageRemoval->cancel();
    QTest::qWait(20);
    QVERIFY(fake.callsOf(cancelCall).isEmpty());

    fake.respond(cancelCall, FakePackageKit::fail(QStringLiteral("org.freedesktop.PackageKit."
                                                                 "Transaction.CannotCancel"),
                                                  QStringLiteral("cannot cancel")));
    QSignalSpy refused(packageRemoval.get(), &PackageRemoval::cancelRefused);
    emitProperties({{QStringLiteral("AllowCancel"), true}});
    waitFor([&] { return packageRemoval->canCancel(); });
    packageRemoval->cancel();
    QVERIFY(refused.wait(5000));
    QVERIFY(packageRemoval->running());
    // The refusal has to clear the mark that a cancel was asked for. In removal(), where the
    // cancel is accepted, canCancel() stays false instead.
    QVERIFY(packageRemoval->canCancel());
    // The permission can also be withdrawn while the removal runs, and canCancel() has to follow
    // it.
    emitProperties({{QStringLiteral("AllowCancel"), false}});
    waitFor([&] { return !packageRemoval->canCancel(); });
    QVERIFY(!packageRemoval->canCancel());
}

// A service that stops reporting ends the removal once the bound has passed, leaving the
// transaction to it; the wait for the password has no bound.
void RemovalTest::silent_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("en_US") << QStringLiteral("en_US")
                           << QStringLiteral("The package service stopped answering while "
                                             "removing Orvelle.");
    QTest::newRow("de_DE") << QStringLiteral("de_DE")
                           << QStringLiteral("Der Paketdienst antwortet beim Entfernen von "
                                             "Orvelle nicht mehr.");
}

void RemovalTest::silent()
{
    QFETCH(QString, locale);
    QFETCH(QString, sentence);

    QLocale::setDefault(QLocale(locale));
    const int bound = 300;
    // Set before the start, so that even the first run of the timer uses the short bound.
    RemovalProbe::silence(*packageRemoval)->setInterval(bound);
    QSignalSpy ended(packageRemoval.get(), &PackageRemoval::ended);
    STEP(startRemoval());
    emitProperties({{QStringLiteral("Status"), uint(StatusWaitingForAuth)}});
    // 900 ms is three times the bound. A timer still running during the password prompt would have
    // ended the removal by now.
    QTest::qWait(3 * bound);
    QVERIFY(packageRemoval->running());
    emitProperties({{QStringLiteral("Status"), uint(StatusRemove)}});
    // The new status starts the bound afresh. After 150 of its 300 ms the removal must still run;
    // had the time at the prompt counted, it would be over already.
    QTest::qWait(bound / 2);
    QVERIFY(packageRemoval->running());
    QVERIFY(ended.wait(5000));
    QCOMPARE(int(packageRemoval->result().end), int(End::RemovalServiceSilent));
    QCOMPARE(Outcome::describe(packageRemoval->result().end).status, sentence);
    QTest::qWait(20);
    // Unlike the silent plan, which cancels its simulation, a real removal may be changing the
    // system and must not be sent a Cancel.
    QVERIFY(fake.callsOf(cancelCall).isEmpty());
}

int main(int argc, char **argv)
{
    // The bus must exist before the first use of the system bus, which Qt caches.
    PrivateBus bus;
    // An empty address means that the daemon could not be started. Going on would leave the tests
    // without their private bus, so the run fails here.
    if (bus.address.isEmpty()) {
        qCritical("dbus-daemon did not start");
        return 1;
    }
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address);
    QCoreApplication app(argc, argv);
    // Created last and so destroyed first: the fake goes while the application and the bus daemon
    // still exist.
    RemovalTest test(QString::fromUtf8(bus.address));
    return QTest::qExec(&test, argc, argv);
}

#include "removaltest.moc"
