// The package-service client against a scripted package service on a private bus: what the
// installer sends, how it follows the transaction, and how every attempt ends.

#include "fakepackagekit.h"
#include "privatebus.h"
#include "stubtools.h"

#include "common/packagefixtures.h"
#include "common/sentences.h"
#include "common/setupprobe.h"
#include "common/step.h"
#include "service/busnames.h"
#include "service/packagekit.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <pwd.h>
#include <unistd.h>

using namespace PackageKit;
using namespace Sentence;

namespace
{

// The macro must expand to a string literal, because QStringLiteral takes nothing else. One value
// serves both sides of the tests: open() compares it with the version the dialog read from its
// package, and the stubs report it as the installed version, so the two cannot drift apart.
const QString version = QStringLiteral(ORVELLE_PACKAGE_VERSION);
// CreateTransaction goes to this object; the calls that follow go to the object path it returned.
// sentCalls and previewOutcome compare the path of each recorded call, so a call sent to the wrong
// object shows up there.
const QString rootPath = QStringLiteral("/org/freedesktop/PackageKit");
// The method names do three jobs: fake.respond() scripts an answer by name, fake.callsOf() counts
// by name, and lists of them are compared with fake.members() to prove the order of the calls.
const QString createTransaction = QStringLiteral("CreateTransaction");
const QString setHints = QStringLiteral("SetHints");
const QString installFiles = QStringLiteral("InstallFiles");
const QString cancel = QStringLiteral("Cancel");
const QString getDetails = QStringLiteral("GetDetails");

// A path and interface apart from the package service's own, so that the marker settle() sends
// cannot be taken for a signal of a transaction.
const QString markerPath = QStringLiteral("/org/orvelle/test/Marker");
const QString markerInterface = QStringLiteral("org.orvelle.test.Marker");

// The installer as root through sudo, for a user id that has no account, while it lives.
class SudoUid
{
public:
    // Takes a flag so that a data-driven test can create the object for each row alike. With false
    // neither the constructor nor the destructor touches the environment.
    explicit SudoUid(bool set) : set(set)
    {
        if (!set)
            return;
        // Searches upwards for an id without a passwd entry. If 59000 and 59001 had accounts, for
        // example, the loop would stop at 59002. A fixed number could belong to a real user on
        // some machine, and the row "sudo, no such user" would then test something else.
        uid_t unused = 59000;
        while (::getpwuid(unused))
            ++unused;
        // The environment belongs to the whole process, so the object has to live until the dialog
        // has tried to start the product. The tests therefore create it before open() and keep it
        // to the end of the function.
        qputenv("SUDO_UID", QByteArray::number(unused));
    }
    ~SudoUid()
    {
        // Runs on an early return from a failed check as well, so the next row starts without the
        // variable.
        if (set)
            qunsetenv("SUDO_UID");
    }
    // A copy would unset the variable in its own destructor while the first object still relies on
    // it.
    SudoUid(const SudoUid &) = delete;
    SudoUid &operator=(const SudoUid &) = delete;

private:
    // Lets the destructor undo exactly what the constructor did, and nothing where it did nothing.
    const bool set;
};

// sudo's variable counts only for an installer running as root.
#define SKIP_UNLESS_ROOT(needed)                                                                   \
    do {                                                                                           \
        if ((needed) && ::geteuid() != 0)                                                          \
            QSKIP("the installer heeds SUDO_UID only as root");                                    \
    } while (false)

// Decodes UTF-8 at run time. The expected sentences hold umlauts, ellipses and angle quotes, which
// must arrive as the same characters the dialog shows.
QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Expected when one of the service's calls is answered with an error that stands for neither a
// refusal nor a missing service. The transaction has then not begun its work; notCompleted below
// is for one that ran and failed.
const QString generic = text("The package service could not perform the installation.");
const QString requesting = text("Requesting system authorization for installation…");
// The end of a transaction that reported failure without a reason the dialog has a sentence of its
// own for, such as exit 2 with no ErrorCode signal, or error 8 with no lock wait before it.
const QString notCompleted = text("The installation could not be completed.");
// Success from the service alone is not enough: this is expected when dpkg-query then shows an
// older version, another architecture, no package or no usable answer, and when the carried
// package cannot be read for the comparison of files.
const QString unverified =
    text("The package service finished, but the installed version could not be verified.");
const QString alreadyInstalled =
    text("The package service reports that this version is already installed.");
// Shown when the Cancel call itself gets an error reply. The attempt goes on, and the next status
// the service reports replaces this sentence.
const QString cannotCancel = text("The package service cannot cancel this step.");
// Expected for the bus error ServiceUnknown, which says that no program owns the name and none can
// be started for it. NameHasNoOwner gets the generic sentence instead; refusedCall has a row for
// both.
const QString notInstalled = text("PackageKit, the system's package service, is not installed. "
                                  "Install the package \"packagekit\" and try again.");
const QString notInstalledDe =
    text("PackageKit, der Paketdienst des Systems, ist nicht installiert. Installiere das Paket "
         "\"packagekit\" und versuche es erneut.");
// The text of the row about further packages when the preview could not find out what the
// installation would add.
const QString unknown = text("Unknown");

// The service's texts as the apt backend words them.
const QString unmet = QStringLiteral("The following packages have unmet dependencies:\n"
                                     "orvelle: Depends: libqt6widgets6 (>= 9.0) but 6.4.2+dfsg-10 "
                                     "is to be installed");
// The English and the German text share just the command, dpkg --configure -a, with different
// quotes and words around it. The tests send both under different error codes and expect the
// sentence about an interrupted database each time.
const QString dpkgInterrupted = QStringLiteral("E: dpkg was interrupted, you must manually run "
                                               "'dpkg --configure -a' to correct the problem.");
const QString dpkgInterruptedDe = text("E: dpkg wurde unterbrochen; Sie müssen manuell »dpkg "
                                       "--configure -a« ausführen, um das Problem zu beheben.");

// Chooses by the start of the locale name: "de_DE" gives the German sentence, "en_US" and anything
// else the English one. The version is part of the sentence.
QString dependencies(const QString &locale)
{
    return locale.startsWith(QLatin1String("de")) ? unmetDependenciesDe(version)
                                                  : unmetDependencies(version);
}

// The button reads Close in these words once no attempt is running; during one it is the Cancel
// button.
QString closeText(const QString &locale)
{
    return locale.startsWith(QLatin1String("de")) ? closeLabelDe : closeLabel;
}

// The English end sentence of a verified installation. The rows for German spell theirs out with
// text() and the version.
QString installedText()
{
    return installed(version);
}

// The ways the question before a removal is answered; None: no question is expected.
enum Answer { None, EscapeKey, CancelButton, RemoveAndInstall };

// Builds a package id of the form name;version;architecture;data. removable("zeta", true) gives
// "zeta;1.0;all;manual:local", and false gives a data part that starts with "auto:". That prefix
// is the one difference between packages installed by hand and others, and removals() expects the
// first kind to be listed first.
QString removable(const char *name, bool byHand)
{
    return QStringLiteral("%1;1.0;all;%2")
        .arg(QLatin1String(name),
             byHand ? QStringLiteral("manual:local") : QStringLiteral("auto:debian-main"));
}

// The ways a user can leave the dialog.
enum Leave { CloseButton, Escape, WindowClose };

// The installed state dpkg-query reports when the transaction finishes.
enum Installed { Matching, Older, OtherArchitecture, Absent, Unknown };

// How far an attempt has got.
enum Phase { Creating, Preparing, Installing, CancelHeld, CancelSent };

// How far the preview has got.
enum PreviewPhase { PreviewCreating, PreviewPreparing, Simulating, Sizing };

// Whether opening the dialog lets the preview end with nothing further to install, or leaves it
// to the test.
enum class Preview { Finish, Leave };

// Package info values a simulation reports.
const uint installing = InfoInstalling;
// An upgrade of another package counts like a new one: in previewOutcome's row "several, German",
// libfoo2 comes with this value and is among the three packages counted.
const uint updating = InfoUpdating;

// The data part differs on purpose from the one in the details replies: the simulation names
// "+auto:debian-oldstable-main", while the sizes come back under "debian-main". A size must find
// its package although the two ids are not equal as strings.
QString hello()
{
    return QStringLiteral("hello;2.10-3;amd64;+auto:debian-oldstable-main");
}
// The archive this machine's apt sources name first, as the service's texts quote it; apt says
// which, as the project's scripts ask it.
QString machineArchive()
{
    // apt-get itself fills in $(REPO_URI); the argument is passed in a list and no shell expands
    // it. One line comes back for each index target, so section() keeps the first and drops the
    // rest.
    const QString first =
        QString::fromUtf8(
            runFixtureTool(QStringLiteral("apt-get"),
                           {QStringLiteral("indextargets"), QStringLiteral("--format"),
                            QStringLiteral("$(REPO_URI)"), QStringLiteral("Target-Of: deb"),
                            QStringLiteral("Identifier: Packages")}))
            .section(u'\n', 0, 0);
    if (first.isEmpty())
        return QStringLiteral("file:/nowhere"); // no apt sources: any address stands in
    // fetchFailed in outcome_data appends "/pool/main/…" to this address, so an address ending in
    // "debian/" becomes one ending in "debian" and the path gets a single slash.
    return first.endsWith(u'/') ? first.chopped(1) : first;
}
} // namespace

// Counts the marker signals that reach the installer's own bus connection.
class Marker : public QObject
{
    Q_OBJECT

public:
    // Only grows. settle() notes the value, sends one marker and waits for a larger one, so the
    // counter needs no reset between tests.
    int count = 0;

public slots:
    // Takes no argument although it is connected to a D-Bus signal; the arrival is all that
    // matters.
    void seen() { ++count; }
};

// Qt Test finds the private slots by name: for a function with a partner ending in _data it runs
// the partner to fill a table and then the function once for each row, with init() before and
// cleanup() after. The fake service, the second client and the marker live for the whole run,
// while the stub tools, the dialog and its probe are made anew, so that no row sees the dialog or
// the installed state of the one before.
class TransactionTest : public QObject
{
    Q_OBJECT

public:
    // The fake opens its connection from the same address; the stored copy is for initTestCase(),
    // which connects the second client with it.
    explicit TransactionTest(const QString &busAddress) : address(busAddress), fake(busAddress) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void refusedCall_data();
    void refusedCall();
    void transactionNotCreated_data();
    void transactionNotCreated();
    void sentCalls_data();
    void sentCalls();
    void statusText_data();
    void statusText();
    void percentage();
    void barWhileWaitingForLock_data();
    void barWhileWaitingForLock();
    void closeFollowsAllowCancel_data();
    void closeFollowsAllowCancel();
    void cancelWhileStarting_data();
    void cancelWhileStarting();
    void cancelSent_data();
    void cancelSent();
    void cancelRefused_data();
    void cancelRefused();
    void leavingWhileRunning_data();
    void leavingWhileRunning();
    void leavingWhileIdle_data();
    void leavingWhileIdle();
    void outcome_data();
    void outcome();
    void selfUpdate_data();
    void selfUpdate();
    void serviceLost_data();
    void serviceLost();
    void serviceLostWhileIdle();
    void serviceLostAfterInstalling_data();
    void serviceLostAfterInstalling();
    void installedFilesDiffer_data();
    void installedFilesDiffer();
    void lateReplies_data();
    void lateReplies();
    void foreignSignals_data();
    void foreignSignals();
    void detailText_data();
    void detailText();
    void previewOutcome_data();
    void previewOutcome();
    void previewUnavailable_data();
    void previewUnavailable();
    void previewWithoutPackageKit_data();
    void previewWithoutPackageKit();
    void installWaitsForPreview_data();
    void installWaitsForPreview();
    void stoppedBeforePassword_data();
    void stoppedBeforePassword();
    void interruptedBeforeAttempt();
    void keepsAnswering_data();
    void keepsAnswering();
    void fileCheckOutlastsPreviewBound_data();
    void fileCheckOutlastsPreviewBound();
    void removals_data();
    void removals();
    void selfUpdateWithRemovals_data();
    void selfUpdateWithRemovals();
    void downloadSpace_data();
    void downloadSpace();
    void serviceStopsAnswering_data();
    void serviceStopsAnswering();
    void reinstallChangesNothing_data();
    void reinstallChangesNothing();
    void openOrvelle_data();
    void openOrvelle();
    void laterSelfUpdate_data();
    void laterSelfUpdate();
    void removeAndRepair_data();
    void removeAndRepair();
    void unfinishedSaidAfterPreview();

private:
    // A non-empty expectedVersion makes the dialog a self-update, which starts its attempt without
    // a click once the preview is over. productPresent tells the stubs whether there is a product
    // program to start afterwards. With Preview::Leave the simulation still runs on return and the
    // test has to end it.
    void open(const QString &expectedVersion = QString(), bool productPresent = true,
              Preview preview = Preview::Finish);
    // Needs a running preview of which no earlier simulation is on the fake's record, because it
    // waits for a count of exactly 1.
    void finishPreview();
    // Ends the preview's simulation with these removals, and orvelle itself to install.
    void simulateRemovals(const QStringList &removals);
    // Null while no such question is open. The tests use it both ways: they wait for it to appear
    // after Install, and wait for it to be gone after Cancel or Escape.
    QMessageBox *openQuestion() const
    {
        return setup->findChild<QMessageBox *>(QStringLiteral("setupRemovalQuestion"));
    }
    // The question before Remove or Repair, found through the probe. It is a different box from
    // the one openQuestion() looks for, so a test can tell which of the two came.
    QMessageBox *openRemoveQuestion() const { return probe->removeQuestion(); }
    // Expects a question that is already open; how is a value of Answer other than None.
    void answer(QMessageBox *question, int how);
    void installUnchecked();
    // Counts the dry runs, the InstallFiles calls that carry the simulate flag. Tests that need a
    // fresh count clear or trim fake.calls first.
    qsizetype simulations() const { return installRequests(FlagSimulate | FlagAllowReinstall); }
    // Compares the whole flag word rather than testing a bit. A simulation also carries
    // FlagAllowReinstall, so a bit test would count it as a real installation and the many checks
    // for 0 real requests would fail.
    qsizetype installRequests(qulonglong flags) const
    {
        qsizetype count = 0;
        // A call without a first argument reads as 0 here, which matches none of the flag words
        // the tests ask for.
        for (const FakePackageKit::Call &call : fake.callsOf(installFiles))
            count += call.arguments.value(0).toULongLong() == flags ? 1 : 0;
        return count;
    }
    // The text of the row about what else gets installed: checking, nothing further, a count with
    // a size, or unknown.
    QString row() const { return probe->alsoInstallsLabel()->text(); }
    void startAttempt();
    void reachPreparing();
    void reachInstalling(bool cancellable);
    // A failing QVERIFY returns from this helper alone but marks the test as failed, so callers
    // can use it as a plain statement.
    void emitSignal(const QDBusMessage &signal) { QVERIFY(fake.send(signal)); }
    // Addresses the installation's transaction, found through path(). A preview or a removal runs
    // in a transaction of its own, which is why removeAndRepair() builds its signals with another
    // path.
    void emitProperties(const QVariantMap &changed)
    {
        emitSignal(FakePackageKit::propertiesSignal(path(), changed, transactionInterface));
    }
    // The two waits cover opposite directions. settle() comes before a check that the dialog did
    // not change, since signals may still be on their way to it; delivered() comes before a check
    // of what the fake received.
    void settle();
    void delivered();
    void leave(Leave how);
    void setInstalled(Installed state);
    // Zero means that no call of the dialog is waiting for its answer. Several tests wait for this
    // before they send a signal or read the fake's record, because a reply that is still under way
    // could change the dialog in between.
    int pendingCalls() const
    {
        // Each transaction owns the watchers of its calls.
        return setup->findChildren<QDBusPendingCallWatcher *>().size();
    }
    // Empty while no attempt has a transaction. A test that needs the path after the end has to
    // copy it before it sends Finished, as outcome() does with its variable transaction.
    QString path() const { return probe->transactionPath(); }
    QString status() const { return probe->statusLabel()->text(); }

    // The private bus; main() hands over the same address it puts into DBUS_SYSTEM_BUS_ADDRESS.
    const QString address;
    // Plays the package service: it records the calls it gets, answers, holds or refuses them as
    // scripted, and sends the signals of a transaction. cleanup() resets it and makes it own its
    // name again.
    FakePackageKit fake;
    // QDBusConnection has no default constructor, so the member starts as a connection name that
    // nobody opened, and initTestCase() replaces it with the real one.
    QDBusConnection otherClient{QStringLiteral("not connected")};
    // Has to outlive the subscription made in initTestCase(), which is never undone here; as a
    // plain member it lives as long as the test object.
    Marker marker;
    // The order of these three matters. The dialog's paths point into the stub tools and the probe
    // is built on the dialog, so they are declared in that order and go in the reverse one: probe,
    // dialog, tools.
    std::unique_ptr<StubTools> tools;
    std::unique_ptr<Setup> setup;
    std::unique_ptr<SetupProbe> probe;
};

// Checks the ground the other tests stand on: the fake owns the service's name on the bus the
// installer will use. If that fails, Qt Test skips the remaining tests, and no call can go out to
// another service.
void TransactionTest::initTestCase()
{
    // The dialog's sentences follow the default locale, so the machine's own setting must not
    // decide which language the tests see.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    QVERIFY(fake.appear());
    // The installer's system bus must be the private one, where only the fake owns the name.
    QDBusConnection systemBus = QDBusConnection::systemBus();
    // This is the connection the installer itself uses, taken from the address main() put into the
    // environment.
    QVERIFY(systemBus.isConnected());
    // Both sides are unique bus names, which the bus assigns to each connection. Equal ones prove
    // that the well-known name leads to the fake and not to a package service of the machine.
    QCOMPARE(systemBus.interface()->serviceOwner(service).value(), fake.connection().baseService());

    // A different connection name makes Qt open a second connection with a unique name of its own.
    // Its signals therefore carry another sender, which foreignSignals() needs.
    otherClient = QDBusConnection::connectToBus(address, QStringLiteral("other-client"));
    QVERIFY(otherClient.isConnected());
    // The empty service name accepts the marker from whichever sender. The subscription must be on
    // the installer's own connection: the marker then arrives behind the signals sent before it,
    // and settle() draws its conclusion from that order.
    QVERIFY(systemBus.connect(QString(), markerPath, markerInterface, QStringLiteral("Marker"),
                              &marker, SLOT(seen())));
}

void TransactionTest::init()
{
    // Repeats the setting from initTestCase(), since many tests switch to German and the next row
    // must not inherit that.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    // Fresh stubs for each row, so that an installed version, an interrupted database or a product
    // record from the previous one is gone.
    tools = std::make_unique<StubTools>();
    QVERIFY(tools->isValid());
}

void TransactionTest::cleanup()
{
    // The probe goes first because it refers to the dialog.
    probe.reset();
    // Destroying the dialog can still send a Cancel for a preview that was under way, so the fake
    // has to be there and listening until the next step is done.
    setup.reset();
    // After a test that disconnected the fake there is no peer left to answer the ping, and
    // delivered() would fail the test for that.
    if (fake.connection().isConnected())
        delivered(); // a preview's cancel reaches this test's record, not the next one's
    // Puts the script and the record back to the start; appear() then takes the name again, which
    // tests of a lost service have given up.
    fake.reset();
    QVERIFY(fake.appear());
    settle(); // nothing of this test reaches the next one's dialog
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
}

// Stops at the first state in which a test can act: package read, version checked, preview running
// or ended. The preview runs for an ordinary start and for a self-update alike.
void TransactionTest::open(const QString &expectedVersion, bool productPresent, Preview preview)
{
    // The order is fixed. The probe needs the dialog, and the stub paths must be in place before
    // readPackage(), which would otherwise run the machine's own tools.
    setup = std::make_unique<Setup>(expectedVersion);
    probe = std::make_unique<SetupProbe>(*setup);
    tools->apply(setup->paths, productPresent);
    setup->show();
    setup->readPackage();
    // On failure the message is the dialog's status line, which says why the package was not
    // accepted.
    QVERIFY2(probe->packageValid(), qPrintable(status()));
    QCOMPARE(probe->packageVersion(), version);
    // A self-update, too, first learns from the simulation whether anything would be removed.
    QCOMPARE(probe->previewing(), probe->installAllowed());
    // With Preview::Leave the simulation may not even have a transaction yet when this returns, so
    // a test waits for simulations() to be 1 before it uses previewPath().
    if (preview == Preview::Finish && probe->previewing())
        STEP(finishPreview());
}

// The service's simulation lists nothing further; its calls are then forgotten, so that a test
// sees only what its attempt sends (a self-update's starts at once).
void TransactionTest::finishPreview()
{
    // Read from the default locale rather than passed in, so a test only has to set the language
    // before open().
    const bool german = QLocale().language() == QLocale::German;
    // Asks the dialog rather than the caller: laterSelfUpdate() hands the version over after
    // open(), and the dialog then counts as a self-update too.
    const bool selfUpdate = !probe->expectedVersion().isEmpty();
    QCOMPARE(row(), german ? text("Wird geprüft …") : checking);
    WAIT_COMPARE(simulations(), 1);
    // Taken before Finished goes out. A self-update begins its attempt as soon as the preview
    // ends, and the calls of that attempt must not be counted as part of the simulation.
    const qsizetype simulationCalls = fake.calls.size();
    emitSignal(FakePackageKit::finishedSignal(probe->previewPath(), ExitSuccess));
    WAIT_VERIFY(!probe->previewing());
    QCOMPARE(row(), german ? text("Nichts weiter") : nothingElse);
    QVERIFY(!fake.members().contains(cancel)); // it ended on its own
    // The two cases differ in what may be true by now. A self-update is already running and may
    // have calls waiting for answers; an ordinary dialog must be idle, with Install ready and no
    // call open.
    if (selfUpdate) {
        QVERIFY(probe->running());
    } else {
        QVERIFY(probe->installButton()->isEnabled());
        WAIT_COMPARE(pendingCalls(), 0);
    }
    // Drops the simulation's calls from the front alone. If the preview made three and a
    // self-update has already sent CreateTransaction as the fourth, that fourth stays and becomes
    // fake.calls[0]. Clearing the list would lose it.
    fake.calls.erase(fake.calls.begin(), fake.calls.begin() + simulationCalls);
}

// For attempts that begin right after the click. Where the preview failed or found removals, a
// question comes first, and installUnchecked() or answer() has to be used.
void TransactionTest::startAttempt()
{
    QVERIFY(probe->installButton()->isEnabled());
    probe->installButton()->click();
    // A refusal can end the attempt within one wait's pass: watch it start pass by pass.
    QVERIFY(probe->startedAfterClick());
}

// Stops an attempt between CreateTransaction and InstallFiles: its transaction has a path, but the
// service has not been asked to install. The reply to SetHints stays held until the test takes it
// with takeHeld().
void TransactionTest::reachPreparing()
{
    // Scripted after open() and before the click, so the preview's own SetHints went through and
    // the attempt's is the one that hangs.
    fake.respond(setHints, FakePackageKit::hold());
    STEP(startAttempt());
    WAIT_COMPARE(fake.heldCount(setHints), 1);
    QVERIFY(!path().isEmpty());
    QVERIFY(!probe->transactionReady());
}

// Brings an attempt to the point where the service has accepted InstallFiles and the dialog waits
// for signals. With cancellable the service has also allowed cancelling, which enables the button;
// without it the button stays disabled.
void TransactionTest::reachInstalling(bool cancellable)
{
    // A simulation is an InstallFiles call too, and a second attempt has the first one's request
    // before it. Waiting for one more than now works in either case, where a fixed 1 would be
    // reached too early.
    const qsizetype installRequests = fake.callsOf(installFiles).size();
    STEP(startAttempt());
    WAIT_COMPARE(fake.callsOf(installFiles).size(), installRequests + 1);
    // The install request has its answer; calls of an earlier transaction went with it.
    WAIT_COMPARE(pendingCalls(), 0);
    QVERIFY(probe->transactionReady());
    // The service's permission comes as a property change and not as a reply, so it is sent and
    // then waited for.
    if (cancellable) {
        emitProperties({{QStringLiteral("AllowCancel"), true}});
        WAIT_VERIFY(probe->closeButton()->isEnabled());
    } else {
        QVERIFY(!probe->closeButton()->isEnabled());
    }
}

// Waits until everything the fake and the other client have sent has reached the installer's
// connection: a round trip makes the bus route all the fake sent before, and the marker then
// arrives after it on the same connection.
void TransactionTest::settle()
{
    // The answer is not used; the call blocks until the bus has replied, and that is the round
    // trip needed here. A disconnected fake has no connection to ask over and nothing more to
    // send.
    if (fake.connection().isConnected())
        fake.connection().interface()->isServiceRegistered(service);
    // Read before the marker is sent, so that its arrival is seen as a change however many markers
    // came before.
    const int seen = marker.count;
    QVERIFY(otherClient.send(
        QDBusMessage::createSignal(markerPath, markerInterface, QStringLiteral("Marker"))));
    WAIT_VERIFY(marker.count > seen);
}

// Waits until everything the installer has sent has reached the fake: the bus library answers a
// ping itself, after the messages that came before it on the same connection.
void TransactionTest::delivered()
{
    // Addressed to the fake's unique name, so it still arrives after the well-known name was
    // released. It leaves on systemBus(), the installer's own connection, because only there does
    // it queue behind the installer's calls.
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        fake.connection().baseService(), QStringLiteral("/"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    // The limit of 5000 milliseconds turns a missing answer into an error, which the check below
    // reports with its text.
    QDBusPendingCallWatcher pong(QDBusConnection::systemBus().asyncCall(ping, 5000));
    WAIT_VERIFY(pong.isFinished());
    QVERIFY2(!pong.isError(), qPrintable(pong.error().message()));
    QCoreApplication::processEvents(); // the fake's handling was posted before the answer
}

// click() has no effect on a disabled button, so in states that forbid cancelling it is Escape and
// the window's close request that really test the dialog.
void TransactionTest::leave(Leave how)
{
    switch (how) {
    case CloseButton:
        probe->closeButton()->click();
        break;
    case Escape:
        QTest::keyClick(setup.get(), Qt::Key_Escape);
        break;
    case WindowClose:
        // Goes through the dialog's close event, as a click on the window frame does, and can be
        // refused there.
        setup->close();
        break;
    }
}

// Needs a dialog that has read its package, since the architecture comes from there. Tests that
// must set the state before the reading call the stub directly with hostArchitecture().
void TransactionTest::setInstalled(Installed state)
{
    const QString architecture = probe->packageArchitecture();
    switch (state) {
    case Matching:
        tools->setInstalled(version, architecture);
        break;
    case Older:
        tools->setInstalled(QStringLiteral("1.0.0"), architecture);
        break;
    case OtherArchitecture:
        // Picks an architecture other than the package's: arm64 for an amd64 package, amd64 for
        // one of any other architecture. The version is right, so the architecture alone must make
        // the dialog refuse to confirm.
        tools->setInstalled(version, architecture == QLatin1String("amd64")
                                         ? QStringLiteral("arm64")
                                         : QStringLiteral("amd64"));
        break;
    // Absent and Unknown are different answers: here dpkg-query clearly says that the package is
    // not there, and after a failure the dialog offers to try again.
    case Absent:
        tools->setNotInstalled();
        break;
    // The query gives no usable answer. outcome() expects Install to be disabled then, because the
    // dialog cannot tell what a retry would start from.
    case Unknown:
        tools->setUndeterminable();
        break;
    }
}

// Which call fails and with what error name, against the sentence expected. The rows fix how names
// are read: Denied, Refused, NotAuthorized and Cancelled count as a refused authorization wherever
// they stand in the name, and their case matters.
void TransactionTest::refusedCall_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("errorName");
    QTest::addColumn<QString>("expected");

    const QString en = QStringLiteral("en_US");
    QTest::newRow("transaction Denied")
        << en << createTransaction << QStringLiteral("org.freedesktop.PackageKit.Denied")
        << refused;
    QTest::newRow("transaction, Denied inside a word")
        << en << createTransaction
        << QStringLiteral("org.freedesktop.PolicyKit1.Error.PermissionDeniedByPolicy") << refused;
    // A timeout names no reason the user could act on, so the sentence stays general and the
    // service's message goes behind Details.
    QTest::newRow("transaction, other error")
        << en << createTransaction << QStringLiteral("org.freedesktop.DBus.Error.NoReply")
        << generic;
    QTest::newRow("hints Refused")
        << en << setHints << QStringLiteral("org.freedesktop.PackageKit.Transaction.Refused")
        << refused;
    // The counterpart to the rows above: the same word in lower case is not taken for a refusal.
    QTest::newRow("hints, lower-case denied")
        << en << setHints << QStringLiteral("org.example.denied") << generic;
    QTest::newRow("install NotAuthorized")
        << en << installFiles
        << QStringLiteral("org.freedesktop.PackageKit.Transaction.NotAuthorized") << refused;
    // An error reply of this name counts as a refused authorization. It is not told as a cancelled
    // attempt, since nobody pressed Cancel.
    QTest::newRow("install Cancelled")
        << en << installFiles << QStringLiteral("org.freedesktop.PackageKit.Transaction.Cancelled")
        << refused;
    QTest::newRow("install, lower-case notauthorized")
        << en << installFiles << QStringLiteral("org.example.notauthorized") << generic;
    QTest::newRow("install, lower-case cancelled")
        << en << installFiles << QStringLiteral("org.example.Transaction.cancelled") << generic;
    QTest::newRow("install, German, refused")
        << QStringLiteral("de_DE") << installFiles
        << QStringLiteral("org.freedesktop.PackageKit.Transaction.NotAuthorized") << refusedDe;
    // The one error name that leads to the advice to install the package service. It applies to a
    // later call as well, as the next row shows with InstallFiles.
    QTest::newRow("transaction, ServiceUnknown")
        << en << createTransaction << QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")
        << notInstalled;
    QTest::newRow("install, ServiceUnknown, German")
        << QStringLiteral("de_DE") << installFiles
        << QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") << notInstalledDe;
    // Looks close to ServiceUnknown but gets the general sentence.
    QTest::newRow("transaction, NameHasNoOwner")
        << en << createTransaction << QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner")
        << generic;
    QTest::newRow("hints, German, other error")
        << QStringLiteral("de_DE") << setHints
        << QStringLiteral("org.freedesktop.PackageKit.Transaction.InvalidState")
        << text("Der Paketdienst konnte die Installation nicht ausführen.");
}

// One of the three calls is refused; the attempt must end there, show the service's message
// unchanged, and leave the dialog ready for another try.
void TransactionTest::refusedCall()
{
    QFETCH(QString, locale);
    QFETCH(QString, failing);
    QFETCH(QString, errorName);
    QFETCH(QString, expected);

    // Set before open(), so that the dialog is built in this language and finishPreview() expects
    // its texts in it.
    QLocale::setDefault(QLocale(locale));
    const QString message = QStringLiteral("%1 said no to %2").arg(errorName, failing);
    STEP(open());
    // Scripted after open(), because the preview makes the same three calls and would fail on them
    // first.
    fake.respond(failing, FakePackageKit::fail(errorName, message));
    STEP(startAttempt());
    WAIT_VERIFY(probe->idle());

    QCOMPARE(status(), expected);
    QCOMPARE(probe->details(), message);
    QVERIFY(probe->detailsButton()->isVisible());
    QVERIFY(!probe->progressBar()->isVisible());
    QCOMPARE(probe->closeButton()->text(), closeText(locale));
    QVERIFY(probe->closeButton()->isEnabled());
    QVERIFY(probe->installButton()->isEnabled());
    // Install holds the focus so that Return repeats the attempt; the key press further down
    // depends on it.
    QCOMPARE(setup->focusWidget(), probe->installButton());
    QVERIFY(path().isEmpty());
    // Nothing is sent after the call that failed.
    const QStringList sequence{createTransaction, setHints, installFiles};
    // Cuts the normal order after the call that failed. For SetHints, at index 1, mid(0, 2) leaves
    // CreateTransaction and SetHints, so an InstallFiles sent in spite of the refusal would break
    // the comparison.
    QCOMPARE(fake.members(), sequence.mid(0, sequence.indexOf(failing) + 1));

    // Return, delivered as the window system delivers a key, retries instead of opening Details.
    QTest::keyClick(setup->windowHandle(), Qt::Key_Return);
    // The refusal is still scripted, so the second attempt ends like the first. Two
    // CreateTransaction calls prove that Return started it.
    WAIT_COMPARE(fake.callsOf(createTransaction).size(), 2);
    WAIT_VERIFY(probe->idle());
}

// Attempts that never get a transaction: nobody owns the service's name, or the reply has the
// wrong type. detailsPart is a piece of the text behind Details, since the rest of it comes from
// the bus or from Qt.
void TransactionTest::transactionNotCreated_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("nobodyOwnsTheName");
    QTest::addColumn<QVariantList>("reply");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("detailsPart");

    const QString en = QStringLiteral("en_US");
    // The bus itself answers: no program owns the name and none is known to provide it.
    QTest::newRow("no service on the bus")
        << en << true << QVariantList() << notInstalled << service;
    QTest::newRow("no service on the bus, German")
        << QStringLiteral("de_DE") << true << QVariantList() << notInstalledDe << service;
    // The text looks like a path, but its D-Bus type is a string and not an object path. Qt
    // reports the mismatch as an unexpected signature, which is the word looked for.
    QTest::newRow("reply is a string") << en << false << QVariantList{QStringLiteral("/1_dacbeabc")}
                                       << generic << QStringLiteral("signature");
    QTest::newRow("reply is a number")
        << en << false << QVariantList{7u} << generic << QStringLiteral("signature");
}

// The two kinds of failure end alike, idle and with Install focused, and differ in the sentence
// and in what reached the fake.
void TransactionTest::transactionNotCreated()
{
    QFETCH(QString, locale);
    QFETCH(bool, nobodyOwnsTheName);
    QFETCH(QVariantList, reply);
    QFETCH(QString, expected);
    QFETCH(QString, detailsPart);

    QLocale::setDefault(QLocale(locale));
    STEP(open());
    // Releasing the name leaves the fake connected, so settle() still works and it is the bus that
    // answers the call.
    if (nobodyOwnsTheName)
        fake.vanish(FakePackageKit::Vanish::ReleaseName);
    else
        fake.respond(createTransaction, FakePackageKit::answer(reply));
    settle(); // the name's loss reaches the idle dialog, not the attempt
    STEP(startAttempt());
    WAIT_VERIFY(probe->idle());

    QCOMPARE(status(), expected);
    QVERIFY2(probe->details().contains(detailsPart), qPrintable(probe->details()));
    QVERIFY(probe->detailsButton()->isVisible());
    QVERIFY(probe->installButton()->isEnabled());
    QCOMPARE(setup->focusWidget(), probe->installButton());
    QVERIFY(path().isEmpty());
    // Without an owner of the name the call never reaches the fake, so its record is empty; with a
    // wrong reply it holds the one CreateTransaction and nothing after it.
    QCOMPARE(fake.members(), nobodyOwnsTheName ? QStringList() : QStringList{createTransaction});
}

// The language is checked twice by each row: in the sentence on screen and in the locale hint the
// service receives.
void TransactionTest::sentCalls_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("requestingText");

    QTest::newRow("German") << QStringLiteral("de_DE")
                            << text("Systemfreigabe für die Installation wird angefordert …");
    QTest::newRow("English") << QStringLiteral("en_US") << requesting;
}

// Follows one attempt from the click to Cancel and then checks each recorded call in full: path,
// interface, signature, arguments and whether it allowed the service to ask for a password.
void TransactionTest::sentCalls()
{
    QFETCH(QString, locale);
    QFETCH(QString, requestingText);

    QLocale::setDefault(QLocale(locale));
    STEP(open());
    STEP(startAttempt());
    WAIT_COMPARE(fake.callsOf(installFiles).size(), 1);
    WAIT_COMPARE(pendingCalls(), 0);
    // A successful install reply leaves the request text in place.
    QCOMPARE(status(), requestingText);

    // Calls the start directly because the button is disabled by now. The exact list of calls
    // compared further down also shows that this added none.
    setup->startInstall(); // a second start while running sends nothing
    QCOMPARE(pendingCalls(), 0);

    // Without this permission the button is disabled and the click two lines on would do nothing.
    emitProperties({{QStringLiteral("AllowCancel"), true}});
    WAIT_VERIFY(probe->closeButton()->isEnabled());
    probe->closeButton()->click();
    WAIT_COMPARE(fake.callsOf(cancel).size(), 1);

    QCOMPARE(fake.members(), (QStringList{createTransaction, setHints, installFiles, cancel}));
    // The preview's transaction is in this list as well, so the attempt's is the last one and not
    // the first.
    const QString transaction = fake.transactionPaths.last();
    QCOMPARE(path(), transaction);

    // For the root object the interface has the same name as the bus name, hence the comparison
    // with service.
    const FakePackageKit::Call create = fake.calls[0];
    QCOMPARE(create.path, rootPath);
    QCOMPARE(create.interface, service);
    QCOMPARE(create.signature, QString());
    QVERIFY(!create.interactiveAuthorization);

    // The attempt says interactive=true and names the user's locale; the preview sends
    // interactive=false, which previewOutcome() checks.
    const FakePackageKit::Call hints = fake.calls[1];
    QCOMPARE(hints.path, transaction);
    QCOMPARE(hints.interface, transactionInterface);
    QCOMPARE(hints.signature, QStringLiteral("as"));
    QCOMPARE(hints.arguments.value(0).toStringList(),
             (QStringList{QStringLiteral("interactive=true"), QStringLiteral("locale=") + locale}));
    QVERIFY(!hints.interactiveAuthorization);

    const FakePackageKit::Call install = fake.calls[2];
    QCOMPARE(install.path, transaction);
    QCOMPARE(install.interface, transactionInterface);
    QCOMPARE(install.signature, QStringLiteral("tas"));
    // The flags have to travel as a 64-bit unsigned number, the t of the signature. A plain int
    // would give another signature and would not match the service's method.
    QCOMPARE(install.arguments.value(0).metaType(), QMetaType::fromType<qulonglong>());
    QCOMPARE(install.arguments.value(0).toULongLong(), qulonglong(FlagAllowReinstall));
    QCOMPARE(install.arguments.value(1).toStringList(), QStringList{probe->packagePath()});
    // The service is another process with its own working directory, so a relative path would mean
    // a different file there.
    QVERIFY(QFileInfo(probe->packagePath()).isAbsolute());
    QVERIFY(QFileInfo(probe->packagePath()).isFile());
    // Of the four calls this is the one that may bring up a password prompt. The others are
    // checked not to carry the flag, so no prompt can come before the installation is asked for.
    QVERIFY(install.interactiveAuthorization);

    const FakePackageKit::Call cancelCall = fake.calls[3];
    QCOMPARE(cancelCall.path, transaction);
    QCOMPARE(cancelCall.interface, transactionInterface);
    QCOMPARE(cancelCall.signature, QString());
    QVERIFY(!cancelCall.interactiveAuthorization);
}

// One attempt gets the whole list of statuses, so a row also shows which of them leave the line
// alone: unknown, cache refresh and a newer value keep the request text, obsolete keeps the
// download text, and the signature check keeps the one about authorization. The two lists must be
// equally long.
void TransactionTest::statusText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QList<uint>>("statuses"); // sent one after another in one attempt
    QTest::addColumn<QStringList>("expected"); // the status line after each

    const QString installing = text("Installing Orvelle…");
    const QString downloading = text("Downloading packages…");
    const uint newerStatus = StatusRunHook + 1; // one that a later PackageKit may bring
    // The first three statuses have no sentence of their own, so the request text stays until the
    // fourth, the download, replaces it.
    QTest::newRow("English")
        << QStringLiteral("en_US")
        << QList<uint>{StatusUnknown,        StatusRefreshCache,   newerStatus,   StatusDownload,
                       StatusObsolete,       StatusInstall,        StatusUpdate,  StatusCommit,
                       StatusCopyFiles,      StatusRunHook,        StatusCleanup, StatusDepResolve,
                       StatusWaitingForLock, StatusWaitingForAuth, StatusSigCheck}
        << QStringList{requesting,
                       requesting,
                       requesting,
                       downloading,
                       downloading,
                       installing,
                       installing,
                       installing,
                       installing,
                       installing,
                       text("Finishing installation…"),
                       text("Checking dependencies…"),
                       text("Waiting for another package manager to finish."),
                       text("Waiting for system authorization…"),
                       text("Waiting for system authorization…")};
    const QString installingDe = text("Orvelle wird installiert …");
    const QString downloadingDe = text("Pakete werden heruntergeladen …");
    // Starts with a status that has a sentence, because the attempt was opened in English and the
    // line would otherwise still show the English request.
    QTest::newRow("German")
        << QStringLiteral("de_DE")
        << QList<uint>{StatusDownload,   StatusObsolete,       StatusInstall,       StatusUpdate,
                       StatusCommit,     StatusCopyFiles,      StatusRunHook,       StatusCleanup,
                       StatusDepResolve, StatusWaitingForLock, StatusWaitingForAuth}
        << QStringList{downloadingDe,
                       downloadingDe,
                       installingDe,
                       installingDe,
                       installingDe,
                       installingDe,
                       installingDe,
                       text("Installation wird abgeschlossen …"),
                       text("Abhängigkeiten werden geprüft …"),
                       text("Eine andere Paketverwaltung ist noch beschäftigt."),
                       text("Warten auf die Systemfreigabe …")};
}

// Sends the statuses one at a time and settles after each, so a wrong text can be assigned to the
// status that caused it.
void TransactionTest::statusText()
{
    QFETCH(QString, locale);
    QFETCH(QList<uint>, statuses);
    QFETCH(QStringList, expected);
    QCOMPARE(statuses.size(), expected.size());

    STEP(open());
    STEP(reachInstalling(false));
    // The language is the one in force when the status arrives.
    QLocale::setDefault(QLocale(locale));
    // The message names the status number and the text shown, because the data row alone does not
    // say which of its entries failed.
    for (qsizetype i = 0; i < statuses.size(); ++i) {
        emitProperties({{QStringLiteral("Status"), statuses[i]}});
        settle();
        QVERIFY2(
            status() == expected[i],
            qPrintable(QStringLiteral("Status %1 shows \"%2\"").arg(statuses[i]).arg(status())));
    }
}

// Walks the bar through its two forms: a range of 0 to 0, which Qt draws as a moving busy bar, and
// 0 to 100 with a value.
void TransactionTest::percentage()
{
    STEP(open());
    STEP(reachInstalling(false));
    QProgressBar *bar = probe->progressBar();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->maximum(), 0); // busy until the service says more

    emitProperties({{QStringLiteral("Percentage"), 40u}});
    settle();
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 40);

    // The service can take a known figure back; the bar then has to return to the busy form and
    // not stay at 40.
    emitProperties({{QStringLiteral("Percentage"), PercentageUnknown}});
    settle();
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 0);

    // The same 40 as before. A bar that ignored repeated values would stay busy here.
    emitProperties({{QStringLiteral("Percentage"), 40u}});
    settle();
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 40);

    // 100 percent is not an end: the bar stays visible and the attempt runs until Finished
    // arrives.
    emitProperties({{QStringLiteral("Percentage"), 100u}});
    settle();
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 100);

    // A value that is no number counts as 0.
    emitProperties({{QStringLiteral("Percentage"), QStringLiteral("unknown")}});
    // Checked as 0 of 100 and not as busy, so an unreadable value is kept apart from the one that
    // stands for unknown.
    settle();
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
    QVERIFY(bar->isVisible());
    QCOMPARE(status(), requesting);
}

// While another package manager holds the lock, a percentage says nothing about progress, so the
// bar must be busy; the last figure is kept and shown when the wait ends.
void TransactionTest::barWhileWaitingForLock_data()
{
    QTest::addColumn<QList<QVariantMap>>("changes"); // one PropertiesChanged signal each
    QTest::addColumn<QList<int>>("expected");        // the bar after each; -1: busy

    const QString percentage = QStringLiteral("Percentage");
    const QString status = QStringLiteral("Status");
    // As the apt backend does it: 100 just before the wait.
    QTest::newRow("full bar, then the wait")
        << QList<QVariantMap>{{{percentage, 100u}},
                              {{status, uint(StatusWaitingForLock)}},
                              {{percentage, 100u}},
                              {{percentage, 40u}},
                              {{status, uint(StatusInstall)}},
                              {{percentage, 60u}}}
        << QList<int>{100, -1, -1, -1, 40, 60};
    // Status and percentage arrive together. The wait in the same signal must win over its 100,
    // and at the end of the wait the new 20 must show at once.
    QTest::newRow("both in one signal")
        << QList<QVariantMap>{{{status, uint(StatusWaitingForLock)}, {percentage, 100u}},
                              {{status, uint(StatusInstall)}, {percentage, 20u}}}
        << QList<int>{-1, 20};
    // The 50 sent with the wait is replaced by unknown during it. When the wait ends the bar stays
    // busy, because the latest figure counts and not the latest known one; 70 then shows as usual.
    QTest::newRow("unknown when the wait ends")
        << QList<QVariantMap>{{{status, uint(StatusWaitingForLock)}, {percentage, 50u}},
                              {{percentage, PercentageUnknown}},
                              {{status, uint(StatusDepResolve)}},
                              {{percentage, 70u}}}
        << QList<int>{-1, -1, -1, 70};
    // Neither end of a wait brings a percentage. The 10 from the first signal comes back both
    // times, so it must survive two waits.
    QTest::newRow("a second wait")
        << QList<QVariantMap>{{{status, uint(StatusWaitingForLock)}, {percentage, 10u}},
                              {{status, uint(StatusInstall)}},
                              {{status, uint(StatusWaitingForLock)}},
                              {{status, uint(StatusCommit)}}}
        << QList<int>{-1, 10, -1, 10};
}

// Applies the changes one by one and reads the bar after each.
void TransactionTest::barWhileWaitingForLock()
{
    QFETCH(QList<QVariantMap>, changes);
    QFETCH(QList<int>, expected);
    QCOMPARE(changes.size(), expected.size());

    STEP(open());
    STEP(reachInstalling(false));
    QProgressBar *bar = probe->progressBar();
    for (qsizetype i = 0; i < changes.size(); ++i) {
        emitProperties(changes[i]);
        settle();
        // A maximum of 0 is Qt's busy bar, written as -1 in the table so that it cannot be mixed
        // up with a real value of 0.
        const int shown = bar->maximum() == 0 ? -1 : bar->value();
        QVERIFY2(
            shown == expected[i],
            qPrintable(QStringLiteral("after change %1 the bar shows %2").arg(i + 1).arg(shown)));
        if (expected[i] >= 0)
            QCOMPARE(bar->maximum(), 100);
        QVERIFY(bar->isVisible());
    }
}

// An invalid QVariant in the first column means that no AllowCancel is sent before the hints are
// answered.
void TransactionTest::closeFollowsAllowCancel_data()
{
    QTest::addColumn<QVariant>("reportedBeforeHints");
    QTest::addColumn<bool>("enabledWhenReady");

    QTest::newRow("never reported") << QVariant() << false;
    QTest::newRow("reported true") << QVariant(true) << true;
    QTest::newRow("reported false") << QVariant(false) << false;
}

// The button obeys two rules in turn. Before InstallFiles is sent the installer can stop by
// itself, so it is enabled whatever the service said; afterwards it follows the service's latest
// AllowCancel.
void TransactionTest::closeFollowsAllowCancel()
{
    QFETCH(QVariant, reportedBeforeHints);
    QFETCH(bool, enabledWhenReady);

    STEP(open());
    STEP(reachPreparing());
    // A report this early must be remembered although the button does not show it yet.
    if (reportedBeforeHints.isValid()) {
        emitProperties({{QStringLiteral("AllowCancel"), reportedBeforeHints.toBool()}});
        settle();
        QCOMPARE(probe->cancelAllowed(), reportedBeforeHints.toBool());
    }
    // Before the install request a cancel is held by the installer itself.
    QVERIFY(probe->closeButton()->isEnabled());

    // Answering the hints lets the attempt send InstallFiles, and from here on the service's
    // permission decides.
    fake.reply(fake.takeHeld(setHints));
    WAIT_VERIFY(probe->transactionReady());
    QCOMPARE(probe->closeButton()->isEnabled(), enabledWhenReady);

    // Goes through both changes twice, so that a button which can be switched once but not back
    // would be noticed.
    for (bool allowed : {false, true, false, true}) {
        emitProperties({{QStringLiteral("AllowCancel"), allowed}});
        settle();
        QCOMPARE(probe->cancelAllowed(), allowed);
        QCOMPARE(probe->closeButton()->isEnabled(), allowed);
    }
    // The word on the button stays the same throughout; only its state changes.
    QCOMPARE(probe->closeButton()->text(), QStringLiteral("Cancel"));
}

// Which call is still unanswered when the user leaves, how often and in what way they do, and
// whether the answer is then an error.
void TransactionTest::cancelWhileStarting_data()
{
    QTest::addColumn<QString>("heldCall");
    QTest::addColumn<QList<int>>("requests");
    QTest::addColumn<bool>("errorReply");

    QTest::newRow("creating, Close") << createTransaction << QList<int>{CloseButton} << false;
    QTest::newRow("creating, Escape, error reply")
        << createTransaction << QList<int>{Escape} << true;
    QTest::newRow("creating, window closed twice")
        << createTransaction << QList<int>{WindowClose, WindowClose} << false;
    QTest::newRow("preparing, Close twice")
        << setHints << QList<int>{CloseButton, CloseButton} << false;
    QTest::newRow("preparing, Close then Escape, error reply")
        << setHints << QList<int>{CloseButton, Escape} << true;
    QTest::newRow("preparing, window closed, error reply")
        << setHints << QList<int>{WindowClose} << true;
}

// A cancel that comes before the service was asked to install needs no call: the dialog notes it,
// waits for the outstanding answer and ends there.
void TransactionTest::cancelWhileStarting()
{
    QFETCH(QString, heldCall);
    QFETCH(QList<int>, requests);
    QFETCH(bool, errorReply);

    STEP(open());
    // Held after open(), so it is the attempt's call that stays unanswered.
    fake.respond(heldCall, FakePackageKit::hold());
    STEP(startAttempt());
    WAIT_COMPARE(fake.heldCount(heldCall), 1);
    // The record at the moment of the cancel. It is compared twice more, right after the request
    // and after the end, to show that nothing was added.
    const QStringList sent = fake.members();

    // Later requests must leave the state as the first one made it. A second click does nothing as
    // such, because the button is disabled by then.
    for (int request : requests) {
        leave(Leave(request));
        QVERIFY(setup->isVisible());
        QVERIFY(probe->running());
        QVERIFY(probe->cancelRequested());
        QCOMPARE(status(), cancelling);
        QVERIFY(!probe->closeButton()->isEnabled());
    }
    settle();
    QCOMPARE(fake.members(), sent); // held, not sent

    const QDBusMessage call = fake.takeHeld(heldCall);
    // The error is named Denied, which would otherwise end as a refused authorization. After a
    // cancel it must still read as cancelled, with nothing behind Details.
    if (errorReply)
        fake.replyError(call, QStringLiteral("org.freedesktop.PackageKit.Denied"),
                        QStringLiteral("refused"));
    else if (heldCall == createTransaction)
        fake.replyWithTransaction(call);
    else
        fake.reply(call);
    // Ends when the answer comes, without a Finished signal: no installation was requested, so the
    // service has none to report.
    WAIT_VERIFY(probe->idle());

    QCOMPARE(status(), cancelled);
    QCOMPARE(probe->details(), QString());
    QVERIFY(!probe->detailsButton()->isVisible());
    QCOMPARE(probe->closeButton()->text(), closeLabel);
    QVERIFY(probe->closeButton()->isEnabled());
    QVERIFY(!probe->progressBar()->isVisible());
    QVERIFY(path().isEmpty());
    QVERIFY(setup->isVisible());
    settle();
    QCOMPARE(fake.members(), sent); // neither the next step nor Cancel was sent
    WAIT_COMPARE(pendingCalls(), 0);
}

// One row for each way of leaving the dialog.
static void leaveRows()
{
    // The ways are stored as int and cast back with Leave(request) in the tests.
    QTest::addColumn<int>("request");

    QTest::newRow("Close") << int(CloseButton);
    QTest::newRow("Escape") << int(Escape);
    QTest::newRow("window close") << int(WindowClose);
}

// Uses the shared rows, so Close, Escape and the window's close request are all checked to send
// the same Cancel.
void TransactionTest::cancelSent_data()
{
    leaveRows();
}

// A cancel after InstallFiles has to go to the service, and the attempt lasts until the service
// reports its end.
void TransactionTest::cancelSent()
{
    QFETCH(int, request);

    STEP(open());
    STEP(reachInstalling(true));
    leave(Leave(request));
    QVERIFY(setup->isVisible());
    QVERIFY(probe->cancelRequested());
    QCOMPARE(status(), cancelling);
    QVERIFY(!probe->closeButton()->isEnabled());
    // Exactly one Cancel; the same count is checked again after the end.
    WAIT_COMPARE(fake.callsOf(cancel).size(), 1);

    // While the cancellation is pending the bar moves but the text and the button stay.
    emitProperties({{QStringLiteral("Status"), uint(StatusInstall)},
                    {QStringLiteral("Percentage"), 60u},
                    {QStringLiteral("AllowCancel"), true}});
    // The percentage is still followed and the permission still noted, while the text about
    // cancelling and the disabled button must not give way to the installing status.
    settle();
    QCOMPARE(status(), cancelling);
    QCOMPARE(probe->progressBar()->value(), 60);
    QVERIFY(probe->cancelAllowed());
    QVERIFY(!probe->closeButton()->isEnabled());

    // The cancelled end comes from the service's exit code and not from the reply to Cancel.
    emitSignal(FakePackageKit::finishedSignal(path(), ExitCancelled));
    WAIT_VERIFY(probe->idle());
    QCOMPARE(status(), cancelled);
    QCOMPARE(probe->closeButton()->text(), closeLabel);
    QVERIFY(probe->closeButton()->isEnabled());
    QVERIFY(!probe->progressBar()->isVisible());
    QVERIFY(setup->isVisible());
    QCOMPARE(fake.callsOf(cancel).size(), 1);

    // QDialog::Rejected is 0, which is also the result of a new dialog. The -1 makes sure that the
    // value read afterwards was set by this closing.
    setup->setResult(-1);
    probe->closeButton()->click();
    QVERIFY(!setup->isVisible());
    QCOMPARE(setup->result(), int(QDialog::Rejected));
}

// Whether the service still permits cancelling when it refuses, which decides if the button comes
// back.
void TransactionTest::cancelRefused_data()
{
    QTest::addColumn<bool>("allowedAtRefusal");

    QTest::newRow("cancellable again") << true;
    QTest::newRow("service no longer allows cancel") << false;
}

// A refused Cancel must not leave the dialog in the cancelling state: the request is withdrawn,
// the sentence says why, and the attempt continues.
void TransactionTest::cancelRefused()
{
    QFETCH(bool, allowedAtRefusal);

    STEP(open());
    // Holding the reply gives the test time to change AllowCancel between the request and the
    // refusal.
    fake.respond(cancel, FakePackageKit::hold());
    STEP(reachInstalling(true));
    probe->closeButton()->click();
    WAIT_COMPARE(fake.heldCount(cancel), 1);
    if (!allowedAtRefusal) {
        emitProperties({{QStringLiteral("AllowCancel"), false}});
        settle();
        QVERIFY(!probe->closeButton()->isEnabled());
    }

    // Taken from the held Cancel, so the error answers that very call.
    fake.replyError(fake.takeHeld(cancel),
                    QStringLiteral("org.freedesktop.PackageKit.Transaction.CannotCancel"),
                    QStringLiteral("Cannot cancel while committing"));
    WAIT_COMPARE(status(), cannotCancel);
    QVERIFY(probe->running());
    QVERIFY(!probe->cancelRequested());
    // After the refusal the button follows the last permission received: true from
    // reachInstalling(), or the false sent in between.
    QCOMPARE(probe->closeButton()->isEnabled(), allowedAtRefusal);
    QCOMPARE(probe->closeButton()->text(), QStringLiteral("Cancel"));

    // The attempt goes on: a later status replaces the refusal.
    emitProperties({{QStringLiteral("Status"), uint(StatusInstall)}});
    settle();
    QCOMPARE(status(), text("Installing Orvelle…"));

    // With the permission intact a second request must be possible, and it goes out as a second
    // Cancel call.
    if (allowedAtRefusal) {
        fake.respond(cancel, FakePackageKit::answer());
        probe->closeButton()->click();
        WAIT_COMPARE(fake.callsOf(cancel).size(), 2);
        QCOMPARE(status(), cancelling);
    }
}

// Three states in which the button is disabled, each with the two ways out that do not depend on
// the button.
void TransactionTest::leavingWhileRunning_data()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("request");

    QTest::newRow("not cancellable, Escape") << int(Installing) << int(Escape);
    QTest::newRow("not cancellable, window close") << int(Installing) << int(WindowClose);
    QTest::newRow("cancel held, Escape") << int(CancelHeld) << int(Escape);
    QTest::newRow("cancel held, window close") << int(CancelHeld) << int(WindowClose);
    QTest::newRow("cancel sent, Escape") << int(CancelSent) << int(Escape);
    QTest::newRow("cancel sent, window close") << int(CancelSent) << int(WindowClose);
}

// Pressing Escape or closing the window must neither hide the dialog, nor change its text, nor
// send a call while an attempt cannot be cancelled or already is being.
void TransactionTest::leavingWhileRunning()
{
    QFETCH(int, phase);
    QFETCH(int, request);

    STEP(open());
    if (phase == Installing) {
        STEP(reachInstalling(false));
        // Gives the line a text other than the one the attempt began with, so a reset to that text
        // would be seen.
        emitProperties({{QStringLiteral("Status"), uint(StatusInstall)}});
        settle();
    } else if (phase == CancelHeld) {
        STEP(reachPreparing());
        probe->closeButton()->click();
    } else {
        // With the reply held, the cancel stays pending for the rest of the test.
        fake.respond(cancel, FakePackageKit::hold());
        STEP(reachInstalling(true));
        probe->closeButton()->click();
        WAIT_COMPARE(fake.heldCount(cancel), 1);
    }
    // Three snapshots of what leaving must not change: the sentence, the noted cancel and the
    // calls.
    const QString statusBefore = status();
    const bool requested = probe->cancelRequested();
    const QStringList sent = fake.members();

    leave(Leave(request));
    settle();
    QVERIFY(setup->isVisible());
    QVERIFY(probe->running());
    QCOMPARE(status(), statusBefore);
    QCOMPARE(probe->cancelRequested(), requested);
    QVERIFY(!probe->closeButton()->isEnabled());
    QCOMPARE(fake.members(), sent);
}

void TransactionTest::leavingWhileIdle_data()
{
    leaveRows();
}

// Without an attempt each of the three ways closes the dialog at once as rejected.
void TransactionTest::leavingWhileIdle()
{
    QFETCH(int, request);

    STEP(open());
    setup->setResult(-1);
    leave(Leave(request));
    QVERIFY(!setup->isVisible());
    QCOMPARE(setup->result(), int(QDialog::Rejected));
    // finishPreview() removed the preview's calls from the record, so an empty one means that
    // closing told the service nothing.
    settle();
    QVERIFY(fake.calls.isEmpty());
}

// One row for each way an attempt can end. A known reason in the error code or text comes before
// the general sentence, a cancelled end before an error, and a lock wait changes the sentence only
// where no better reason is known. The numbers in the row names are the codes as PackageKit
// defines them.
void TransactionTest::outcome_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("error"); // -1: no ErrorCode signal
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<uint>("exit");
    QTest::addColumn<int>("installedAfter");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("expectedDetails");
    QTest::addColumn<bool>("verified");
    QTest::addColumn<QList<uint>>("statuses"); // reported before the end

    // An empty list: no status is reported and the end follows directly on the request.
    const QList<uint> noWait;
    // The lock wait ends in a failure as often as the service moves on after it.
    const QList<uint> waited{StatusWaitingForLock};
    // The wait is followed by another status, so the dialog must remember that it happened rather
    // than look at the latest status.
    const QList<uint> waitedThenInstalling{StatusWaitingForLock, StatusInstall};

    const QString en = QStringLiteral("en_US");
    const QString de = QStringLiteral("de_DE");
    const QString noAuth = QStringLiteral("Failed to obtain authentication.");
    const QString lockHeld = QStringLiteral(
        "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt)");
    QTest::newRow("success") << en << -1 << QString() << uint(ExitSuccess) << int(Matching)
                             << installedText() << QString() << true << noWait;
    // Error 0 with a text beside a successful exit is a remark and no failure. The text still goes
    // behind Details, without the blanks and the line break around it.
    QTest::newRow("success with a note")
        << en << int(ErrorUnknown) << QStringLiteral("  reinstalled same version\n")
        << uint(ExitSuccess) << int(Matching) << installedText()
        << QStringLiteral("reinstalled same version") << true << noWait;
    QTest::newRow("success, German")
        << de << -1 << QString() << uint(ExitSuccess) << int(Matching)
        << text("Orvelle %1 ist installiert.").arg(version) << QString() << true << noWait;
    // The service says success and dpkg-query says 1.0.0: the query decides, and the installation
    // is not reported as done.
    QTest::newRow("success, older version installed")
        << en << -1 << QString() << uint(ExitSuccess) << int(Older) << unverified << QString()
        << false << noWait;
    QTest::newRow("success, other architecture installed")
        << en << -1 << QString() << uint(ExitSuccess) << int(OtherArchitecture) << unverified
        << QString() << false << noWait;
    QTest::newRow("success, nothing installed")
        << en << -1 << QString() << uint(ExitSuccess) << int(Absent) << unverified << QString()
        << false << noWait;
    QTest::newRow("success, state undeterminable")
        << en << -1 << QString() << uint(ExitSuccess) << int(Unknown) << unverified << QString()
        << false << noWait;
    QTest::newRow("success, German, undeterminable")
        << de << -1 << QString() << uint(ExitSuccess) << int(Unknown)
        << text("Der Paketdienst ist fertig. Die installierte Version konnte nicht bestätigt "
                "werden.")
        << QString() << false << noWait;
    QTest::newRow("exit 3") << en << -1 << QString() << uint(ExitCancelled) << int(Absent)
                            << cancelled << QString() << false << noWait;
    // The carried version is installed here and the end still reads as cancelled and unverified:
    // after a cancelled exit the installed state does not turn it into a success.
    QTest::newRow("exit 9") << en << -1 << QString() << uint(ExitCancelledPriority) << int(Matching)
                            << cancelled << QString() << false << noWait;
    // The exit decides the sentence and the error is kept for Details. With ExitFailed the same
    // error reads as a refused authorization, as the next row shows.
    QTest::newRow("exit 3 after error 48")
        << en << int(ErrorNotAuthorized) << noAuth << uint(ExitCancelled) << int(Absent)
        << cancelled << noAuth << false << noWait;
    QTest::newRow("error 48") << en << int(ErrorNotAuthorized) << noAuth << uint(ExitFailed)
                              << int(Absent) << refused << noAuth << false << noWait;
    QTest::newRow("error 48, German") << de << int(ErrorNotAuthorized) << noAuth << uint(ExitFailed)
                                      << int(Absent) << refusedDe << noAuth << false << noWait;
    // A cancellation can also arrive as an error code with a failed exit, and it must read like
    // the cancelled exit.
    QTest::newRow("error 17") << en << int(ErrorTransactionCancelled)
                              << QStringLiteral("The task was stopped successfully")
                              << uint(ExitFailed) << int(Absent) << cancelled
                              << QStringLiteral("The task was stopped successfully") << false
                              << noWait;
    QTest::newRow("error 65") << en << int(ErrorCancelledPriority) << QString() << uint(ExitFailed)
                              << int(Absent) << cancelled << QString() << false << noWait;
    // The version is in place, but this attempt did not put it there, so verified stays false and
    // the dialog does not offer to open the product.
    QTest::newRow("error 9") << en << int(ErrorPackageAlreadyInstalled)
                             << QStringLiteral("orvelle is already installed") << uint(ExitFailed)
                             << int(Matching) << alreadyInstalled
                             << QStringLiteral("orvelle is already installed") << false << noWait;
    QTest::newRow("error 41") << en << int(ErrorAllPackagesAlreadyInstalled) << QString()
                              << uint(ExitFailed) << int(Matching) << alreadyInstalled << QString()
                              << false << noWait;
    QTest::newRow("exit 2 without error")
        << en << -1 << QString() << uint(ExitFailed) << int(Absent) << notCompleted << QString()
        << false << noWait;
    // Code 0 names no reason, so the end is treated as if no ErrorCode had come.
    QTest::newRow("exit 2 with error 0")
        << en << int(ErrorUnknown) << QString() << uint(ExitFailed) << int(Absent) << notCompleted
        << QString() << false << noWait;
    // A successful exit after a real error is not believed, although dpkg shows the right version.
    // Compare "success with a note", where the code is 0.
    QTest::newRow("exit 1 after error 5")
        << en << int(ErrorGpgFailure) << QStringLiteral("E: Sub-process failed")
        << uint(ExitSuccess) << int(Matching) << notCompleted
        << QStringLiteral("E: Sub-process failed") << false << noWait;
    QTest::newRow("error 26, German")
        << de << int(ErrorCannotGetLock) << QStringLiteral("dpkg lock held") << uint(ExitFailed)
        << int(Absent) << text("Die Installation konnte nicht abgeschlossen werden.")
        << QStringLiteral("dpkg lock held") << false << noWait;
    // The same code leads to the sentence about another package manager when a lock wait came
    // before it; see "error 8 after a lock wait".
    QTest::newRow("error 8, no wait")
        << en << int(ErrorPackageNotFound) << QStringLiteral("Could not find package(s)")
        << uint(ExitFailed) << int(Absent) << notCompleted
        << QStringLiteral("Could not find package(s)") << false << noWait;
    // The code and the wait together make the reason clear. Without a reported wait, error 26
    // keeps the general sentence, as in "error 26, German".
    QTest::newRow("error 26 after a lock wait")
        << en << int(ErrorCannotGetLock) << lockHeld << uint(ExitFailed) << int(Absent) << lockBusy
        << lockHeld << false << waited;
    QTest::newRow("error 26 after a lock wait, German")
        << de << int(ErrorCannotGetLock) << lockHeld << uint(ExitFailed) << int(Absent)
        << text("Eine andere Paketverwaltung war beschäftigt. Versuche es erneut, wenn sie fertig "
                "ist.")
        << lockHeld << false << waited;
    // Another package manager may have changed what is available during the wait, so after one
    // even this unrelated code is told as the other being busy.
    QTest::newRow("error 8 after a lock wait")
        << en << int(ErrorPackageNotFound) << QStringLiteral("Could not find package(s)")
        << uint(ExitFailed) << int(Absent) << lockBusy
        << QStringLiteral("Could not find package(s)") << false << waitedThenInstalling;
    QTest::newRow("exit 2 without error after a lock wait")
        << en << -1 << QString() << uint(ExitFailed) << int(Absent) << lockBusy << QString()
        << false << waited;
    // A refused password is a reason of its own, and the wait must not cover it.
    QTest::newRow("error 48 after a lock wait")
        << en << int(ErrorNotAuthorized) << noAuth << uint(ExitFailed) << int(Absent) << refused
        << noAuth << false << waited;
    // So is a cancellation, whether it comes as an exit code here or as error 17 in the next row.
    QTest::newRow("exit 3 after a lock wait")
        << en << -1 << QString() << uint(ExitCancelled) << int(Absent) << cancelled << QString()
        << false << waited;
    QTest::newRow("error 17 after a lock wait")
        << en << int(ErrorTransactionCancelled) << QString() << uint(ExitFailed) << int(Absent)
        << cancelled << QString() << false << waited;
    // A wait that ended well leaves no trace in the sentence.
    QTest::newRow("success after a lock wait")
        << en << -1 << QString() << uint(ExitSuccess) << int(Matching) << installedText()
        << QString() << true << waitedThenInstalling;

    const QString offline = QStringLiteral("Cannot download packages whilst offline");
    const QString archive = machineArchive();
    // %1 is the address of the archive and %2 its host name, the two places where apt's message
    // repeats what the machine is configured with.
    const QString fetchFailed =
        QStringLiteral("Failed to fetch %1/pool/main/h/hello/hello_2.10-3_amd64.deb  Could not "
                       "resolve '%2'")
            .arg(archive, QUrl(archive).host());
    // Codes 2, 10, 37 and 43 are four ways to say that packages could not be fetched, and the rows
    // expect one sentence for them.
    QTest::newRow("error 2") << en << int(ErrorNoNetwork) << offline << uint(ExitFailed)
                             << int(Absent) << notDownloaded << offline << false << noWait;
    QTest::newRow("error 2, German")
        << de << int(ErrorNoNetwork) << offline << uint(ExitFailed) << int(Absent)
        << notDownloadedDe << offline << false << noWait;
    QTest::newRow("error 10") << en << int(ErrorPackageDownloadFailed) << fetchFailed
                              << uint(ExitFailed) << int(Absent) << notDownloaded << fetchFailed
                              << false << noWait;
    QTest::newRow("error 10, German")
        << de << int(ErrorPackageDownloadFailed) << fetchFailed << uint(ExitFailed) << int(Absent)
        << notDownloadedDe << fetchFailed << false << noWait;
    QTest::newRow("error 37") << en << int(ErrorRepoNotAvailable) << fetchFailed << uint(ExitFailed)
                              << int(Absent) << notDownloaded << fetchFailed << false << noWait;
    QTest::newRow("error 43") << en << int(ErrorNoMoreMirrorsToTry) << fetchFailed
                              << uint(ExitFailed) << int(Absent) << notDownloaded << fetchFailed
                              << false << noWait;
    // The download failed after the other package manager let go: the wait is not the reason.
    QTest::newRow("error 10 after a lock wait")
        << en << int(ErrorPackageDownloadFailed) << fetchFailed << uint(ExitFailed) << int(Absent)
        << notDownloaded << fetchFailed << false << waited;
    const QString full =
        QStringLiteral("You don't have enough free space in /var/cache/apt/archives/");
    // The text is the service's own and goes behind Details, while the sentence says in the user's
    // language that there is no room.
    QTest::newRow("error 46") << en << int(ErrorNoSpaceOnDevice) << full << uint(ExitFailed)
                              << int(Absent) << noSpace << full << false << noWait;
    QTest::newRow("error 46, German") << de << int(ErrorNoSpaceOnDevice) << full << uint(ExitFailed)
                                      << int(Absent) << noSpaceDe << full << false << noWait;
    // The download ran out of room: the code says download, the text says why.
    const QString writeFailed =
        QStringLiteral("E: %1 bookworm/main amd64 sl amd64 5.02-1+b1 is not (yet) available "
                       "(Error writing to file - write (28: No space left on device) [IP: ::1 80])")
            .arg(archive);
    // Code 10 would give the sentence about downloads. The words "No space left on device" in the
    // text name the true cause, so the text has to be looked at before the code.
    QTest::newRow("error 10 on a full disk")
        << en << int(ErrorPackageDownloadFailed) << writeFailed << uint(ExitFailed) << int(Absent)
        << noSpace << writeFailed << false << noWait;
    // The sentence names the version and the list of unmet dependencies stays behind Details.
    QTest::newRow("error 13") << en << int(ErrorDepResolutionFailed) << unmet << uint(ExitFailed)
                              << int(Absent) << dependencies(en) << unmet << false << noWait;
    QTest::newRow("error 13, German")
        << de << int(ErrorDepResolutionFailed) << unmet << uint(ExitFailed) << int(Absent)
        << dependencies(de) << unmet << false << noWait;
    const QString conflict = QStringLiteral("orvelle conflicts with orvelle-legacy");
    // A conflict leads to the same sentence as an unmet dependency; here, too, only the text
    // behind Details differs.
    QTest::newRow("error 36") << en << int(ErrorPackageConflicts) << conflict << uint(ExitFailed)
                              << int(Absent) << dependencies(en) << conflict << false << noWait;
    QTest::newRow("error 36, German")
        << de << int(ErrorPackageConflicts) << conflict << uint(ExitFailed) << int(Absent)
        << dependencies(de) << conflict << false << noWait;
    // As the apt backend reports it: the lock's code after a wait, and only the text tells.
    QTest::newRow("interrupted database after a lock wait")
        << en << int(ErrorCannotGetLock) << dpkgInterrupted << uint(ExitFailed) << int(Absent)
        << interrupted << dpkgInterrupted << false << waited;
    // The German wording under the same code: the repair must be recognised when the service
    // speaks the user's language.
    QTest::newRow("interrupted database, German")
        << de << int(ErrorCannotGetLock) << dpkgInterruptedDe << uint(ExitFailed) << int(Absent)
        << interruptedDe << dpkgInterruptedDe << false << waited;
    // Neither the code nor a wait hints at the database in this row, so the text alone leads to
    // the sentence.
    QTest::newRow("interrupted database, other code")
        << en << int(ErrorInternalError) << dpkgInterrupted << uint(ExitFailed) << int(Absent)
        << interrupted << dpkgInterrupted << false << noWait;
}

// Plays the service's part of an attempt in the order a real one has: statuses, perhaps an error,
// then the end. Afterwards the dialog must show the expected sentence and stay there.
void TransactionTest::outcome()
{
    QFETCH(QString, locale);
    QFETCH(int, error);
    QFETCH(QString, errorText);
    QFETCH(uint, exit);
    QFETCH(int, installedAfter);
    QFETCH(QString, expected);
    QFETCH(QString, expectedDetails);
    QFETCH(bool, verified);
    QFETCH(QList<uint>, statuses);

    QLocale::setDefault(QLocale(locale));
    STEP(open());
    STEP(reachInstalling(false));
    // path() is empty once the attempt has ended, and the late signals at the end of the test need
    // the address.
    const QString transaction = path();
    // No wait is needed between these signals: messages from one sender reach the dialog in the
    // order sent.
    for (const uint reported : statuses)
        emitProperties({{QStringLiteral("Status"), reported}});
    // 0 is a real error code with rows of its own, so the absence of a signal is marked by -1.
    if (error >= 0)
        emitSignal(FakePackageKit::errorCodeSignal(transaction, uint(error), errorText));
    // Set before Finished goes out, because the dialog asks dpkg as soon as it hears of the end.
    setInstalled(Installed(installedAfter));
    emitSignal(FakePackageKit::finishedSignal(transaction, exit));
    WAIT_VERIFY(probe->idle());

    QCOMPARE(status(), expected);
    QCOMPARE(probe->details(), expectedDetails);
    QCOMPARE(probe->detailsButton()->isVisible(), !expectedDetails.isEmpty());
    QVERIFY(!probe->progressBar()->isVisible());
    QCOMPARE(probe->closeButton()->text(), closeText(locale));
    QVERIFY(probe->closeButton()->isEnabled());
    QCOMPARE(probe->installCompleted(), verified);
    QVERIFY(probe->installButton()->isVisible());
    // A verified end turns Install into the button that opens the product, and makes it the
    // default so that Return presses it.
    if (verified) {
        // The next step is opening what was installed.
        QCOMPARE(probe->installButton()->text(), locale.startsWith(QLatin1String("de"))
                                                     ? text("Orvelle öffnen")
                                                     : text("Open Orvelle"));
        QVERIFY(probe->installButton()->isEnabled());
        QVERIFY(probe->installButton()->isDefault());
        QVERIFY(!probe->closeButton()->isDefault());
        QCOMPARE(setup->focusWidget(), probe->installButton());
    } else {
        // A retry is offered after each unverified end except one where dpkg-query gives no
        // answer.
        QCOMPARE(probe->installButton()->isEnabled(), installedAfter != Unknown);
        // Return offers the retry rather than closing the dialog.
        if (installedAfter != Unknown)
            QCOMPARE(setup->focusWidget(), probe->installButton());
    }
    QVERIFY(setup->isVisible()); // without --update-to nothing else happens
    QVERIFY(!QFile::exists(tools->productRecord()));

    // A second end of the same transaction is not taken.
    emitSignal(
        FakePackageKit::errorCodeSignal(transaction, ErrorNotAuthorized, QStringLiteral("late")));
    // Sends the opposite of the first exit. If the dialog took a second end, a success would turn
    // into a failure or the other way round, and the sentence would change.
    emitSignal(FakePackageKit::finishedSignal(transaction,
                                              exit == ExitSuccess ? ExitFailed : ExitSuccess));
    settle();
    QCOMPARE(status(), expected);
    QCOMPARE(probe->details(), expectedDetails);
}

// Whether the product can be started after the update: it is there, it is missing, or the user to
// run it as does not exist.
void TransactionTest::selfUpdate_data()
{
    QTest::addColumn<bool>("productPresent");
    QTest::addColumn<bool>("throughSudo");

    QTest::newRow("product starts") << true << false;
    QTest::newRow("product missing") << false << false;
    QTest::newRow("sudo, no such user") << true << true;
}

// A self-update goes the whole way without a click and closes the dialog by starting the product.
// Where that is not possible it stays open and says how to start it.
void TransactionTest::selfUpdate()
{
    QFETCH(bool, productPresent);
    QFETCH(bool, throughSudo);
    // Comes before the variable is set, so a skipped row leaves the environment alone.
    SKIP_UNLESS_ROOT(throughSudo);
    const SudoUid sudo(throughSudo);

    // finishPreview(), called inside, ends the simulation, and that lets the self-update begin.
    STEP(open(version, productPresent));
    QVERIFY(probe->running()); // started without a click
    WAIT_COMPARE(fake.callsOf(installFiles).size(), 1);
    setInstalled(Matching);
    emitSignal(FakePackageKit::finishedSignal(path(), ExitSuccess));
    WAIT_VERIFY(probe->idle());
    QVERIFY(probe->installCompleted());

    if (productPresent && !throughSudo) {
        QVERIFY(!setup->isVisible());
        QCOMPARE(setup->result(), int(QDialog::Accepted));
        // The product is a separate process, which writes its record in its own time, so the file
        // is waited for and not expected at once.
        WAIT_VERIFY(QFile::exists(tools->productRecord()));
        QFile record(tools->productRecord());
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = record.readAll().split('\n');
        QCOMPARE(QString::fromLocal8Bit(lines.value(0)), QDir::homePath());
        QCOMPARE(lines.value(1), QByteArray("0")); // no arguments
    } else {
        // With sudo the fault lies with the user id and not with the product, so the advice names
        // the desktop instead of the application menu.
        QCOMPARE(
            status(),
            throughSudo
                ? text("Orvelle %1 is installed. Start Orvelle from your desktop.").arg(version)
                : text("Orvelle %1 is installed. Open Orvelle from the application menu.")
                      .arg(version));
        QVERIFY(!QFile::exists(tools->productRecord()));
        QVERIFY(setup->isVisible());
        QVERIFY(setup->result() != QDialog::Accepted);
        // The update is done and was not started from this button, so no further step is offered.
        QVERIFY(!probe->installButton()->isVisible());
    }
}

// Two ways to lose the service, at each stage of an attempt. Releasing the name leaves the fake
// connected, and a held reply stays possible; disconnecting takes the connection away as well.
void TransactionTest::serviceLost_data()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("vanishing");

    const int release = int(FakePackageKit::Vanish::ReleaseName);
    const int disconnect = int(FakePackageKit::Vanish::Disconnect);
    QTest::newRow("creating") << int(Creating) << release;
    QTest::newRow("creating, service gone") << int(Creating) << disconnect;
    QTest::newRow("preparing") << int(Preparing) << release;
    QTest::newRow("preparing, service gone") << int(Preparing) << disconnect;
    QTest::newRow("installing, name released") << int(Installing) << release;
    QTest::newRow("installing, service gone") << int(Installing) << disconnect;
    QTest::newRow("cancel held") << int(CancelHeld) << release;
    QTest::newRow("cancel sent, reply held") << int(CancelSent) << release;
    QTest::newRow("cancel sent and accepted, service gone") << int(CancelSent) << disconnect;
}

// Whatever the stage, an attempt must end with the same sentence, an empty Details text and a
// dialog that can be used again.
void TransactionTest::serviceLost()
{
    QFETCH(int, phase);
    QFETCH(int, vanishing);
    const auto how = FakePackageKit::Vanish(vanishing);

    STEP(open());
    switch (phase) {
    case Creating:
        // With the first call unanswered there is no transaction object yet, so the loss must be
        // noticed through the owner of the name.
        fake.respond(createTransaction, FakePackageKit::hold());
        STEP(startAttempt());
        WAIT_COMPARE(fake.heldCount(createTransaction), 1);
        break;
    case Preparing:
        STEP(reachPreparing());
        break;
    case Installing:
        STEP(reachInstalling(false));
        // A detail text the service sent earlier is not shown for a lost connection.
        emitSignal(
            FakePackageKit::errorCodeSignal(path(), ErrorCannotGetLock, QStringLiteral("lock")));
        settle();
        // Proves that the error was received. The check for empty details at the end therefore
        // shows that it was dropped and not merely late.
        QCOMPARE(probe->errorCode(), uint(ErrorCannotGetLock));
        break;
    case CancelHeld:
        STEP(reachPreparing());
        probe->closeButton()->click();
        // A cancel the installer only holds does not turn the loss into a cancelled end; the
        // sentence is the one about the lost connection.
        QVERIFY(probe->cancelRequested());
        break;
    case CancelSent:
        // In the other case the fake answers Cancel before it leaves, so the dialog is waiting for
        // Finished and no longer for a reply.
        if (how == FakePackageKit::Vanish::ReleaseName)
            fake.respond(cancel, FakePackageKit::hold());
        STEP(reachInstalling(true));
        probe->closeButton()->click();
        WAIT_COMPARE(fake.callsOf(cancel).size(), 1);
        // One open call where the reply is held, none where it was accepted. This makes sure the
        // service goes away in the state the row names.
        WAIT_COMPARE(pendingCalls(), how == FakePackageKit::Vanish::ReleaseName ? 1 : 0);
        break;
    }

    fake.vanish(how);
    WAIT_VERIFY(probe->idle());
    QCOMPARE(status(), lost);
    QCOMPARE(probe->details(), QString());
    QVERIFY(!probe->detailsButton()->isVisible());
    QCOMPARE(probe->closeButton()->text(), closeLabel);
    QVERIFY(probe->closeButton()->isEnabled());
    QVERIFY(!probe->progressBar()->isVisible());
    // The service can come back, so another attempt is offered.
    QVERIFY(probe->installButton()->isEnabled());
    QVERIFY(setup->isVisible());
}

// The service may leave the bus after it has installed, before it says so: what dpkg then shows
// decides, as Finished would have.
void TransactionTest::serviceLostAfterInstalling_data()
{
    // The version the dialog is asked to update to, empty for an ordinary start; what dpkg shows
    // when the service goes; and how it goes.
    QTest::addColumn<QString>("expectedVersion");
    QTest::addColumn<int>("installedAfter");
    QTest::addColumn<int>("vanishing");

    const int release = int(FakePackageKit::Vanish::ReleaseName);
    const int disconnect = int(FakePackageKit::Vanish::Disconnect);
    QTest::newRow("installed, then gone") << QString() << int(Matching) << disconnect;
    QTest::newRow("installed, then its name released") << QString() << int(Matching) << release;
    QTest::newRow("a self-update installed, then gone") << version << int(Matching) << disconnect;
    QTest::newRow("gone before installing") << QString() << int(Absent) << disconnect;
    QTest::newRow("a self-update, gone before installing") << version << int(Older) << disconnect;
}

// Differs from serviceLost() in that the installed state is set before the service vanishes, and
// that state decides the end.
void TransactionTest::serviceLostAfterInstalling()
{
    QFETCH(QString, expectedVersion);
    QFETCH(int, installedAfter);
    QFETCH(int, vanishing);
    const bool selfUpdate = !expectedVersion.isEmpty();
    const bool installed = installedAfter == Matching;

    // A self-update starts from an older installed version, which must be in place before the
    // dialog is opened.
    if (selfUpdate)
        tools->setInstalled(QStringLiteral("1.0.0"), hostArchitecture());
    STEP(open(expectedVersion));
    // A self-update has begun by itself, so reachInstalling() with its click cannot be used;
    // waiting for the accepted request brings it to the same point.
    if (selfUpdate)
        WAIT_VERIFY(probe->transactionReady());
    else
        STEP(reachInstalling(false));
    WAIT_COMPARE(pendingCalls(), 0);
    emitProperties({{QStringLiteral("Status"), uint(StatusInstall)}});
    // Must come before the fake vanishes, because the dialog asks dpkg in reaction to the loss.
    setInstalled(Installed(installedAfter));
    fake.vanish(FakePackageKit::Vanish(vanishing));
    WAIT_VERIFY(probe->idle());

    QCOMPARE(probe->installCompleted(), installed);
    // Not installed means the plain sentence about the lost connection, and above all no product
    // is started.
    if (!installed) {
        QCOMPARE(status(), lost);
        QVERIFY(setup->isVisible());
        QVERIFY(!QFile::exists(tools->productRecord()));
        return;
    }
    if (selfUpdate) {
        // The product is started, as after Finished.
        WAIT_VERIFY(QFile::exists(tools->productRecord()));
        QVERIFY(!setup->isVisible());
    } else {
        // An ordinary dialog reports the installation and offers to open the product; it starts
        // nothing by itself.
        QCOMPARE(status(), installedText());
        QCOMPARE(probe->installButton()->text(), text("Open Orvelle"));
    }
}

// What the service installed is compared with what the installer carries, read from its own
// bytes: a package swapped in its folder before the service read it is not reported installed,
// and nothing is started from it.
void TransactionTest::installedFilesDiffer_data()
{
    // change names what is done to a copy of the installed files: replace or remove the program,
    // add files to dpkg's list, or make the carried package unreadable. An empty one leaves them
    // as they were.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expectedVersion");
    QTest::addColumn<QString>("change"); // of the installed files
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("expectedDetails");

    const QString en = QStringLiteral("en_US");
    const QString de = QStringLiteral("de_DE");
    const QString product = QStringLiteral("/usr/bin/orvelle");
    QTest::newRow("the program replaced") << en << QString() << QStringLiteral("replace")
                                          << notCarried << text("These files differ:\n") + product;
    QTest::newRow("the program replaced, German")
        << de << QString() << QStringLiteral("replace") << notCarriedDe
        << text("Diese Dateien weichen ab:\n") + product;
    QTest::newRow("the program missing") << en << QString() << QStringLiteral("remove")
                                         << notCarried << text("These files differ:\n") + product;
    // The version is the right one, and for a self-update that would normally start the product.
    // The differing file has to prevent it.
    QTest::newRow("a self-update: nothing started")
        << en << version << QStringLiteral("replace") << notCarried
        << text("These files differ:\n") + product;
    // Files that the carried package does not have count as a difference as well, and both added
    // names are listed.
    QTest::newRow("a file besides the carried ones")
        << en << QString() << QStringLiteral("add") << notCarried
        << text("These files differ:\n/usr/share/orvelle-extra\n/usr/share/orvelle-extra/run");
    QTest::newRow("the same files") << en << QString() << QString() << installedText() << QString();
    // Without the carried package there is nothing to compare with. That reads as unverified and
    // not as a difference, and it names no files.
    QTest::newRow("the carried package unreadable")
        << en << QString() << QStringLiteral("unreadable") << unverified << QString();
}

// Works on a private copy of the installed tree, so that a changed program does not reach the
// other rows.
void TransactionTest::installedFilesDiffer()
{
    QFETCH(QString, locale);
    QFETCH(QString, expectedVersion);
    QFETCH(QString, change);
    QFETCH(QString, expected);
    QFETCH(QString, expectedDetails);

    QLocale::setDefault(QLocale(locale));
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The trailing "/." copies the contents of the directory rather than the directory itself, and
    // -a keeps modes and links, so that an unchanged copy compares as equal.
    QCOMPARE(QProcess::execute(QStringLiteral("cp"),
                               {QStringLiteral("-a"),
                                StubTools::installedFiles() + QStringLiteral("/."), root.path()}),
             0);
    const QString program = root.filePath(QStringLiteral("usr/bin/orvelle"));
    QVERIFY(QFile::exists(program));
    // Removing the program first makes the opening below create a new file instead of writing into
    // the copied one.
    if (change == QLatin1String("replace")) {
        QFile::remove(program);
        QFile other(program);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("#!/bin/sh\nexec true\n");
    } else if (change == QLatin1String("remove")) {
        QVERIFY(QFile::remove(program));
    }
    // dpkg's list of the installed files, with what another package brought besides.
    const QString list = root.filePath(QStringLiteral("orvelle.list"));
    QVERIFY(QFile::copy(StubTools::installedFileList(), list));
    // Only the list is extended and the files are not created: a name in dpkg's list that the
    // carried package lacks is enough.
    if (change == QLatin1String("add")) {
        QFile listed(list);
        QVERIFY(listed.open(QIODevice::Append));
        listed.write("/usr/share/orvelle-extra\n/usr/share/orvelle-extra/run\n");
    }

    if (!expectedVersion.isEmpty())
        tools->setInstalled(QStringLiteral("1.0.0"), hostArchitecture());
    STEP(open(expectedVersion));
    // Exchanged after open(), so the dialog was read and previewed normally and only the check
    // after the end sees the changed tree.
    setup->paths.installRoot = root.path();
    setup->paths.installedFileList = list;
    // A program that does nothing but fail takes the place of dpkg-deb. It is set this late
    // because the dialog has to read its package first.
    if (change == QLatin1String("unreadable"))
        setup->paths.dpkgDeb = QStringLiteral("/bin/false");
    if (expectedVersion.isEmpty())
        STEP(reachInstalling(false));
    else
        WAIT_VERIFY(probe->transactionReady());
    // The version and architecture match in each row, so a different sentence can come only from
    // the comparison of the files.
    setInstalled(Matching);
    emitSignal(FakePackageKit::finishedSignal(path(), ExitSuccess));
    WAIT_VERIFY(probe->idle());

    QCOMPARE(status(), expected);
    QCOMPARE(probe->details(), expectedDetails);
    QCOMPARE(probe->detailsButton()->isVisible(), !expectedDetails.isEmpty());
    const bool same = change.isEmpty();
    QCOMPARE(probe->installCompleted(), same);
    QVERIFY(setup->isVisible());
    // A difference leaves the carried version to be installed over the present one, so the button
    // offers that instead of opening the product.
    QCOMPARE(probe->installButton()->text(), same ? text("Open Orvelle")
                                             : locale == QLatin1String("de_DE")
                                                 ? text("Erneut installieren")
                                                 : text("Reinstall"));
    // There is no event that tells that something was not started. The pause gives a product
    // started by mistake time to leave its record.
    QTest::qWait(100);
    QVERIFY(!QFile::exists(tools->productRecord()));
}

// The loss and the return of the service concern an attempt or a preview. An idle dialog whose
// preview is over must show neither.
void TransactionTest::serviceLostWhileIdle()
{
    STEP(open());
    const QString statusBefore = status();
    fake.vanish(FakePackageKit::Vanish::ReleaseName);
    settle();
    QCOMPARE(status(), statusBefore);
    QVERIFY(probe->installButton()->isEnabled());
    QVERIFY(!probe->detailsButton()->isVisible());
    QVERIFY(setup->isVisible());

    // Its return starts nothing either.
    QVERIFY(fake.appear());
    settle();
    QVERIFY(!probe->running());
    QCOMPARE(status(), statusBefore);
    QVERIFY(fake.calls.isEmpty());
}

// Which reply is late, whether it is an error, and whether a new attempt is already running when
// it arrives.
void TransactionTest::lateReplies_data()
{
    QTest::addColumn<QString>("heldCall");
    QTest::addColumn<bool>("errorReply");
    QTest::addColumn<bool>("newAttempt");

    QTest::newRow("transaction after the end") << createTransaction << false << false;
    QTest::newRow("transaction during the next attempt") << createTransaction << false << true;
    QTest::newRow("transaction error during the next attempt") << createTransaction << true << true;
    QTest::newRow("hints after the end") << setHints << false << false;
    QTest::newRow("hints during the next attempt") << setHints << false << true;
    QTest::newRow("hints error during the next attempt") << setHints << true << true;
    QTest::newRow("cancel refusal after the end") << cancel << true << false;
    QTest::newRow("cancel refusal during the next attempt") << cancel << true << true;
}

// Ends an attempt while one of its calls is unanswered, then lets the answer come. It must touch
// neither the ended attempt nor the next.
void TransactionTest::lateReplies()
{
    QFETCH(QString, heldCall);
    QFETCH(bool, errorReply);
    QFETCH(bool, newAttempt);

    STEP(open());
    fake.respond(heldCall, FakePackageKit::hold());
    QString endText;
    // There is no transaction yet whose Finished could end the attempt, so the service's name is
    // lost and taken again.
    if (heldCall == createTransaction) {
        STEP(startAttempt());
        WAIT_COMPARE(fake.heldCount(createTransaction), 1);
        fake.vanish(FakePackageKit::Vanish::ReleaseName);
        WAIT_VERIFY(probe->idle());
        QVERIFY(fake.appear());
        endText = lost;
    } else if (heldCall == setHints) {
        STEP(reachPreparing());
        // The end overtakes the answer to the hints, which a real service could do as well.
        emitSignal(FakePackageKit::finishedSignal(path(), ExitFailed));
        WAIT_VERIFY(probe->idle());
        endText = notCompleted;
    } else {
        STEP(reachInstalling(true));
        probe->closeButton()->click();
        WAIT_COMPARE(fake.heldCount(cancel), 1);
        emitSignal(FakePackageKit::finishedSignal(path(), ExitCancelled));
        WAIT_VERIFY(probe->idle());
        endText = cancelled;
    }
    QCOMPARE(status(), endText);
    // The held call's watcher went with its transaction: its reply has nowhere to go.
    WAIT_COMPARE(pendingCalls(), 0);

    // Applies to calls from now on; the held one stays held, so the next attempt can run while the
    // old reply is still owed.
    fake.respond(heldCall, FakePackageKit::answer());
    if (newAttempt) {
        STEP(reachInstalling(false));
        QCOMPARE(pendingCalls(), 0);
    }
    // Taken after the new attempt, if there is one, has settled. In the other rows path() is empty
    // here and must be so afterwards.
    const QStringList sent = fake.members();
    const QString transaction = path();
    const QString statusBefore = status();

    const QDBusMessage late = fake.takeHeld(heldCall);
    // Denied would end an attempt as refused if the reply were matched to the wrong one.
    if (errorReply)
        fake.replyError(late, QStringLiteral("org.freedesktop.PackageKit.Denied"),
                        QStringLiteral("late refusal"));
    else if (heldCall == createTransaction)
        fake.replyWithTransaction(late);
    else
        fake.reply(late);
    WAIT_COMPARE(pendingCalls(), 0);
    settle();

    // Both are true just where a new attempt was started: the late reply neither ends it nor
    // brings an ended one back to life.
    QCOMPARE(probe->running(), newAttempt);
    QCOMPARE(probe->transactionReady(), newAttempt);
    QCOMPARE(path(), transaction);
    QCOMPARE(status(), statusBefore);
    QCOMPARE(probe->details(), QString());
    QVERIFY(!probe->detailsButton()->isVisible());
    QCOMPARE(fake.members(), sent);
}

// Each row names a message that is wrong in one respect: its sender, its object path or its
// interface.
void TransactionTest::foreignSignals_data()
{
    QTest::addColumn<QString>("what");

    QTest::newRow("Finished from another client") << QStringLiteral("other Finished");
    QTest::newRow("ErrorCode from another client") << QStringLiteral("other ErrorCode");
    QTest::newRow("properties from another client") << QStringLiteral("other properties");
    QTest::newRow("Finished of another transaction") << QStringLiteral("other path");
    QTest::newRow("properties of another interface") << QStringLiteral("other interface");
    QTest::newRow("signals of an earlier transaction") << QStringLiteral("earlier transaction");
}

// The running attempt must ignore signals that are not from the service's connection, for its
// transaction and on its interface. The checks at the end cover each thing such a signal could
// change.
void TransactionTest::foreignSignals()
{
    QFETCH(QString, what);

    STEP(open());
    STEP(reachInstalling(false));
    const QString transaction = path();
    // Chosen so that each property would be visible if it were taken: the text, the bar and the
    // button would all change.
    const QVariantMap properties{{QStringLiteral("Status"), uint(StatusDownload)},
                                 {QStringLiteral("Percentage"), 50u},
                                 {QStringLiteral("AllowCancel"), true}};
    // The path is the right one and the sender is not. On a shared bus any client can send such a
    // signal, so the path alone must not be enough.
    if (what == QLatin1String("other Finished")) {
        QVERIFY(otherClient.send(FakePackageKit::finishedSignal(transaction, ExitSuccess)));
    } else if (what == QLatin1String("other ErrorCode")) {
        QVERIFY(otherClient.send(FakePackageKit::errorCodeSignal(transaction, ErrorNotAuthorized,
                                                                 QStringLiteral("not you"))));
    } else if (what == QLatin1String("other properties")) {
        QVERIFY(otherClient.send(
            FakePackageKit::propertiesSignal(transaction, properties, transactionInterface)));
    } else if (what == QLatin1String("other path")) {
        // Sent by the service itself but for another transaction, as happens when several programs
        // use it at once.
        emitSignal(FakePackageKit::finishedSignal(QStringLiteral("/999_otherpath"), ExitSuccess));
    } else if (what == QLatin1String("other interface")) {
        emitSignal(FakePackageKit::propertiesSignal(transaction, properties, service));
    } else {
        // Handed to the transaction as the bus would if a connection of an earlier one were left.
        const QString earlier = QStringLiteral("/998_earlier");
        QObject *const current = probe->installTransaction();
        QVERIFY(current);
        // Calls the slots by name, so each name and its argument types must match the client's.
        // The last argument is the message, whose path names the earlier transaction. invokeMethod
        // returns false if no such slot is found, and QVERIFY then reports that instead of letting
        // the test pass for nothing.
        QVERIFY(QMetaObject::invokeMethod(
            current, "onPropertiesChanged", Q_ARG(QString, transactionInterface),
            Q_ARG(QVariantMap, properties), Q_ARG(QStringList, QStringList()),
            Q_ARG(QDBusMessage,
                  FakePackageKit::propertiesSignal(earlier, properties, transactionInterface))));
        QVERIFY(QMetaObject::invokeMethod(
            current, "onErrorCode", Q_ARG(uint, ErrorNotAuthorized),
            Q_ARG(QString, QStringLiteral("old")),
            Q_ARG(QDBusMessage,
                  FakePackageKit::errorCodeSignal(earlier, ErrorNotAuthorized, QString()))));
        QVERIFY(QMetaObject::invokeMethod(
            current, "onFinished", Q_ARG(uint, ExitSuccess), Q_ARG(uint, 0u),
            Q_ARG(QDBusMessage, FakePackageKit::finishedSignal(earlier, ExitSuccess))));
    }
    settle();

    // The busy bar, the request text and the disabled button are the state reachInstalling() left.
    QVERIFY(probe->running());
    QCOMPARE(status(), requesting);
    QCOMPARE(probe->errorCode(), 0u);
    QCOMPARE(probe->details(), QString());
    QVERIFY(!probe->cancelAllowed());
    QVERIFY(!probe->closeButton()->isEnabled());
    QCOMPARE(probe->progressBar()->maximum(), 0);

    // The service's own end still counts, untouched by what came from elsewhere.
    setInstalled(Matching);
    emitSignal(FakePackageKit::finishedSignal(transaction, ExitSuccess));
    WAIT_VERIFY(probe->idle());
    QCOMPARE(status(), installedText());
}

// What the service sends as the text of an error, and what may end up behind Details: at most 8192
// characters, with no blanks around them.
void TransactionTest::detailText_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("expected");

    // Built from numbers that give their own position: "00000 ", then "00006 ", then "00012 " and
    // so on, six characters each. A text cut at the wrong place or from the wrong end would
    // therefore differ.
    QString longText;
    while (longText.size() < 10000)
        longText += QStringLiteral("%1 ").arg(longText.size(), 5, 10, QLatin1Char('0'));
    longText.truncate(10000);
    QTest::newRow("10,000 characters") << longText << longText.left(8192);
    const QString markup =
        QStringLiteral("<b>dpkg</b> was interrupted &amp; <a href=\"x\">fix</a>");
    QTest::newRow("markup") << markup << markup;
    QTest::newRow("surrounding white space")
        << QStringLiteral("\n  E: lock held \t") << QStringLiteral("E: lock held");
    // Nothing is left after trimming, so there must be no Details button either.
    QTest::newRow("white space only") << QStringLiteral(" \n\t ") << QString();
}

// Follows one error text from the signal to the box that shows it.
void TransactionTest::detailText()
{
    QFETCH(QString, sent);
    QFETCH(QString, expected);

    STEP(open());
    STEP(reachInstalling(false));
    emitSignal(FakePackageKit::errorCodeSignal(path(), ErrorCannotGetLock, sent));
    settle();
    QVERIFY(!probe->detailsButton()->isVisible()); // shown only when the attempt ends
    emitSignal(FakePackageKit::finishedSignal(path(), ExitFailed));
    WAIT_VERIFY(probe->idle());

    QCOMPARE(status(), notCompleted);
    QCOMPARE(probe->details(), expected);
    QCOMPARE(probe->detailsButton()->isVisible(), !expected.isEmpty());
    QCOMPARE(probe->statusLabel()->textFormat(), Qt::PlainText);
    // Without a text there is no button, and the part about the box does not apply.
    if (expected.isEmpty())
        return;

    // The Details box shows the text as it is, never as markup.
    QString shown;
    // Starts with a value the check does not accept, so a box that was never seen cannot pass as
    // one in plain text.
    Qt::TextFormat format = Qt::AutoText;
    // The click on Details returns only when the modal box is closed. The timer runs inside the
    // box's own event loop, reads the text and closes it; without it the test would hang.
    QTimer closer;
    connect(&closer, &QTimer::timeout, setup.get(), [&] {
        const auto boxes = setup->findChildren<QMessageBox *>();
        // The timer may fire before the box is on screen; it then waits for the next round, 20
        // milliseconds later.
        if (boxes.size() != 1 || !boxes.first()->isVisible())
            return;
        shown = boxes.first()->text();
        format = boxes.first()->textFormat();
        boxes.first()->accept();
    });
    closer.start(20);
    probe->detailsButton()->click();
    closer.stop();
    QCOMPARE(shown, expected);
    QCOMPARE(format, Qt::PlainText);
}

// Each row scripts the two transactions of a preview: the packages the simulation names, then the
// sizes told for them. infos and packageIds belong together entry by entry, and an empty askedFor
// means that no sizes are asked for.
void TransactionTest::previewOutcome_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QList<uint>>("infos"); // one Package signal of the simulation each
    QTest::addColumn<QStringList>("packageIds");
    QTest::addColumn<QStringList>("askedFor"); // the ids whose details are asked for
    QTest::addColumn<QList<QVariantMap>>("details");
    QTest::addColumn<uint>("detailsExit");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("tooltip");

    const QString en = QStringLiteral("en_US");
    const QString de = QStringLiteral("de_DE");
    const QString itself = QStringLiteral("orvelle;%1;amd64;+manual:local").arg(version);
    const QString sl = QStringLiteral("sl;5.02-1+b1;amd64;+auto:debian-oldstable-main");
    const QString libfoo = QStringLiteral("libfoo2;2.1-1;amd64;+auto:debian-oldstable-main");
    const QString packageId = QStringLiteral("package-id");
    const QString size = QStringLiteral("size");
    // 53080 bytes divided by 1024 give 51.84 KiB, the figure the rows with this package expect.
    const QVariantMap helloSize{{packageId, QStringLiteral("hello;2.10-3;amd64;debian-main")},
                                {size, quint64(53080)}};
    // Together with the 53080 of the other package, 13172 make 66252 bytes, which is the 64.70 KiB
    // of "several, English".
    const QVariantMap slSize{{packageId, QStringLiteral("sl;5.02-1+b1;amd64;debian-main")},
                             {size, quint64(13172)}};
    // One MiB exactly. The three sizes add up to 1114828 bytes, shown as 1,06 MiB in "several,
    // German".
    const QVariantMap libfooSize{{packageId, QStringLiteral("libfoo2;2.1-1;amd64;debian-main")},
                                 {size, quint64(1048576)}};

    QTest::newRow("nothing") << en << QList<uint>() << QStringList() << QStringList()
                             << QList<QVariantMap>() << uint(ExitSuccess) << nothingElse
                             << QString();
    QTest::newRow("nothing, German")
        << de << QList<uint>() << QStringList() << QStringList() << QList<QVariantMap>()
        << uint(ExitSuccess) << text("Nichts weiter") << QString();
    // Orvelle itself is not counted; the backend names it only in some versions.
    QTest::newRow("only Orvelle itself")
        << en << QList<uint>{installing} << QStringList{itself} << QStringList()
        << QList<QVariantMap>() << uint(ExitSuccess) << nothingElse << QString();
    // The simulation names the carried package too. It is left out of the count, of the request
    // for sizes and of the tooltip.
    QTest::newRow("one package")
        << en << QList<uint>{installing, installing} << QStringList{hello(), itself}
        << QStringList{hello()} << QList<QVariantMap>{helloSize} << uint(ExitSuccess)
        << text("1 package from the system's package sources, 51.84 KiB to download")
        << QStringLiteral("hello");
    // The same sum with a decimal comma, since the number follows the locale as well as the words.
    QTest::newRow("one package, German")
        << de << QList<uint>{installing} << QStringList{hello()} << QStringList{hello()}
        << QList<QVariantMap>{helloSize} << uint(ExitSuccess)
        << text("1 Paket aus den Paketquellen des Systems, 51,84 KiB herunterzuladen")
        << QStringLiteral("hello");
    // An upgrade counts, a package named twice counts once, an installed one does not; a
    // removal goes to its own row.
    QTest::newRow("several, German")
        << de
        << QList<uint>{installing, InfoInstalled, updating, installing, installing, InfoRemoving}
        << QStringList{sl,     QStringLiteral("dpkg;1.21.22;amd64;installed:debian-main"),
                       libfoo, hello(),
                       sl,     QStringLiteral("old;1;amd64;installed:debian-main")}
        << QStringList{sl, libfoo, hello()} << QList<QVariantMap>{slSize, libfooSize, helloSize}
        << uint(ExitSuccess)
        << text("3 Pakete aus den Paketquellen des Systems, 1,06 MiB herunterzuladen")
        << QStringLiteral("hello, libfoo2, sl");
    // The sizes come in another order than the packages, so they have to be matched by package and
    // not by position. The names in the tooltip are sorted.
    QTest::newRow("several, English")
        << en << QList<uint>{installing, installing} << QStringList{sl, hello()}
        << QStringList{sl, hello()} << QList<QVariantMap>{helloSize, slSize} << uint(ExitSuccess)
        << text("2 packages from the system's package sources, 64.70 KiB to download")
        << QStringLiteral("hello, sl");
    QStringList many;
    QList<uint> manyInfos;
    QList<QVariantMap> manySizes;
    // Named from g down to a, so the expected order in the tooltip comes from sorting. Seven names
    // also pass the five that fit on one line.
    for (const char *name : {"g", "f", "e", "d", "c", "b", "a"}) {
        many << QStringLiteral("lib%1;1;amd64;debian-main").arg(QLatin1String(name));
        manyInfos << installing;
        manySizes << QVariantMap{{packageId, many.last()}, {size, quint64(1024)}};
    }
    QTest::newRow("seven, the tooltip in lines")
        << en << manyInfos << many << many << manySizes << uint(ExitSuccess)
        << text("7 packages from the system's package sources, 7.00 KiB to download")
        << QStringLiteral("liba, libb, libc, libd, libe\nlibf, libg");
    // A service that says how much is downloaded, e.g. with the archive already cached.
    QTest::newRow("download size preferred")
        << en << QList<uint>{installing} << QStringList{hello()} << QStringList{hello()}
        << QList<QVariantMap>{{{packageId, hello()},
                               {size, quint64(9999999)},
                               {QStringLiteral("download-size"), quint64(2048)}}}
        << uint(ExitSuccess)
        << text("1 package from the system's package sources, 2.00 KiB to download")
        << QStringLiteral("hello");
    // A size of 0 counts as nothing to download, whether it comes as download-size or as size, and
    // the sentence then gives no figure.
    QTest::newRow("nothing to download")
        << en << QList<uint>{installing, installing} << QStringList{hello(), sl}
        << QStringList{hello(), sl}
        << QList<QVariantMap>{{{packageId, hello()}, {QStringLiteral("download-size"), 0ull}},
                              {{packageId, sl}, {size, 0ull}}}
        << uint(ExitSuccess) << text("2 packages from the system's package sources")
        << QStringLiteral("hello, sl");
    QTest::newRow("nothing to download, German")
        << de << QList<uint>{installing} << QStringList{hello()} << QStringList{hello()}
        << QList<QVariantMap>{{{packageId, hello()}, {size, 0ull}}} << uint(ExitSuccess)
        << text("1 Paket aus den Paketquellen des Systems") << QStringLiteral("hello");
    // The count is known even when the sizes are not.
    QTest::newRow("sizes not told")
        << en << QList<uint>{installing, installing} << QStringList{hello(), sl}
        << QStringList{hello(), sl} << QList<QVariantMap>{helloSize} << uint(ExitFailed)
        << text("2 packages from the system's package sources") << QStringLiteral("hello, sl");
}

// Plays both transactions of the preview and checks three things: what the dialog shows, what it
// asked of the service, and that signals after the end change nothing.
void TransactionTest::previewOutcome()
{
    QFETCH(QString, locale);
    QFETCH(QList<uint>, infos);
    QFETCH(QStringList, packageIds);
    QFETCH(QStringList, askedFor);
    QFETCH(QList<QVariantMap>, details);
    QFETCH(uint, detailsExit);
    QFETCH(QString, expected);
    QFETCH(QString, tooltip);
    QCOMPARE(infos.size(), packageIds.size());

    QLocale::setDefault(QLocale(locale));
    // The preview is left running, since this test scripts its answers itself.
    STEP(open(QString(), true, Preview::Leave));
    // The window and its button do not wait for the service.
    QCOMPARE(row(), locale == QLatin1String("de_DE") ? text("Wird geprüft …") : checking);
    QVERIFY(probe->installButton()->isEnabled());
    WAIT_COMPARE(simulations(), 1);
    // Copied because previewPath() moves on to the second transaction, and signals for the first
    // are needed later.
    const QString simulation = probe->previewPath();
    for (qsizetype i = 0; i < infos.size(); ++i)
        emitSignal(FakePackageKit::packageSignal(simulation, infos[i], packageIds[i]));
    emitSignal(FakePackageKit::finishedSignal(simulation, ExitSuccess));

    QString sizing;
    // Sizes are asked for only when something besides the carried package is to be installed.
    if (!askedFor.isEmpty()) {
        WAIT_COMPARE(fake.callsOf(getDetails).size(), 1);
        const FakePackageKit::Call asked = fake.callsOf(getDetails).first();
        sizing = asked.path;
        // A transaction does one piece of work, so the sizes need a new one.
        QVERIFY(sizing != simulation);
        QCOMPARE(asked.interface, transactionInterface);
        QCOMPARE(asked.signature, QStringLiteral("as"));
        QCOMPARE(asked.arguments.value(0).toStringList(), askedFor);
        QVERIFY(!asked.interactiveAuthorization);
        // Waits until the request for sizes is answered, so that the details come to a client that
        // is ready for them.
        WAIT_COMPARE(pendingCalls(), 0);
        for (const QVariantMap &each : details)
            emitSignal(FakePackageKit::detailsSignal(sizing, each));
        // Details of the finished simulation do not count.
        emitSignal(FakePackageKit::detailsSignal(
            simulation,
            {{QStringLiteral("package-id"), hello()}, {QStringLiteral("size"), quint64(1) << 40}}));
        // The failing row told one of the two sizes. The sentence must then give no figure at all,
        // because a sum of half of them would be too small.
        if (detailsExit != ExitSuccess)
            emitSignal(FakePackageKit::errorCodeSignal(sizing, ErrorPackageNotFound,
                                                       QStringLiteral("not found")));
        emitSignal(FakePackageKit::finishedSignal(sizing, detailsExit));
    }
    WAIT_VERIFY(!probe->previewing());
    QCOMPARE(row(), expected);
    QCOMPARE(probe->alsoInstallsLabel()->toolTip(), tooltip);
    QCOMPARE(fake.callsOf(getDetails).size(), askedFor.isEmpty() ? 0 : 1);

    // What the preview asked: a simulation of the installation, which needs no authorization.
    const QStringList members = fake.members();
    // Three calls for the simulation and three more where sizes are wanted. There is no Cancel,
    // since both transactions ended by themselves.
    QStringList expectedMembers{createTransaction, setHints, installFiles};
    if (!askedFor.isEmpty())
        expectedMembers << createTransaction << setHints << getDetails;
    QCOMPARE(members, expectedMembers);
    for (const FakePackageKit::Call &call : std::as_const(fake.calls))
        QVERIFY2(!call.interactiveAuthorization, qPrintable(call.member));
    // With interactive=false the service must not bring up a prompt for something the user has not
    // asked for yet.
    const FakePackageKit::Call hints = fake.calls[1];
    QCOMPARE(hints.path, simulation);
    QCOMPARE(
        hints.arguments.value(0).toStringList(),
        (QStringList{QStringLiteral("interactive=false"), QStringLiteral("locale=") + locale}));
    // The simulate flag is what makes this request a dry run; without it the preview would install
    // the package.
    const FakePackageKit::Call simulate = fake.calls[2];
    QCOMPARE(simulate.path, simulation);
    QCOMPARE(simulate.signature, QStringLiteral("tas"));
    QCOMPARE(simulate.arguments.value(0).toULongLong(),
             qulonglong(FlagSimulate | FlagAllowReinstall));
    QCOMPARE(simulate.arguments.value(1).toStringList(), QStringList{probe->packagePath()});

    // The lists are behind Details too, where the keyboard and screen readers reach them.
    const bool german = locale == QLatin1String("de_DE");
    // Takes the names back out of the tooltip, which separates them by a comma or a line break.
    // Splitting an empty tooltip gives one empty string, which is removed.
    QStringList listed = tooltip.split(QRegularExpression(QStringLiteral(", |\n")));
    listed.removeAll(QString());
    QStringList removed;
    // The rest of the row's input is not repeated here: a removal must appear under its own
    // heading, and its name is the first field of the id.
    for (qsizetype i = 0; i < infos.size(); ++i) {
        if (infos[i] == PackageKit::InfoRemoving)
            removed << packageIds[i].section(u';', 0, 0);
    }
    // Rebuilds the text behind Details: a heading with a name on each line, and a blank line
    // between what is added and what is removed.
    QStringList lines;
    if (!listed.isEmpty())
        lines << (german ? text("Installiert zusätzlich:") : text("Also installs:")) << listed;
    if (!removed.isEmpty())
        lines << QString() << (german ? text("Entfernt:") : text("Removes:")) << removed;
    QCOMPARE(probe->details(), lines.join(u'\n'));
    QCOMPARE(probe->detailsButton()->isVisible(), !lines.isEmpty());
    QCOMPARE(probe->removesLabel()->text(), removed.join(QStringLiteral(", ")));

    // Nothing else changed, and later signals of either transaction change nothing.
    QCOMPARE(status(), QString());
    QVERIFY(probe->installButton()->isEnabled());
    QCOMPARE(probe->installButton()->text(),
             locale == QLatin1String("de_DE") ? text("Installieren") : QStringLiteral("Install"));
    // Empty again, so the dialog no longer belongs to either transaction and the signals sent next
    // have no one to reach.
    QVERIFY(probe->previewPath().isEmpty());
    WAIT_COMPARE(pendingCalls(), 0);
    emitSignal(
        FakePackageKit::packageSignal(simulation, installing, QStringLiteral("late;1;all;x")));
    emitSignal(FakePackageKit::finishedSignal(simulation, ExitSuccess));
    if (!sizing.isEmpty())
        emitSignal(FakePackageKit::finishedSignal(sizing, ExitFailed));
    settle();
    QCOMPARE(row(), expected);
    QCOMPARE(fake.members(), expectedMembers);
}

// The preview is a help and must not stand in the way: whatever goes wrong with it, Install has to
// stay usable. The last two columns say whether the count was already known and whether a
// transaction is left behind that needs a Cancel.
void TransactionTest::previewUnavailable_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("sized");     // the simulation listed a package first
    QTest::addColumn<bool>("cancelled"); // the transaction left waiting is cancelled

    const QString en = QStringLiteral("en_US");
    // Nothing was created, so there is nothing to cancel. In the next two rows the transaction
    // exists and would otherwise wait on the service's side.
    QTest::newRow("transaction refused")
        << en << QStringLiteral("refuse CreateTransaction") << false << false;
    QTest::newRow("hints refused") << en << QStringLiteral("refuse SetHints") << false << true;
    QTest::newRow("simulation refused")
        << en << QStringLiteral("refuse InstallFiles") << false << true;
    QTest::newRow("simulation fails") << en << QStringLiteral("fail") << false << false;
    QTest::newRow("simulation fails, German")
        << QStringLiteral("de_DE") << QStringLiteral("fail") << false << false;
    QTest::newRow("service silent") << en << QStringLiteral("silent") << false << true;
    // A service that is gone can no longer be told to cancel anything.
    QTest::newRow("service lost") << en << QStringLiteral("lose") << false << false;
    // The count is known even when the sizes are not.
    QTest::newRow("sizes refused") << en << QStringLiteral("refuse GetDetails") << true << true;
    QTest::newRow("sizes fail") << en << QStringLiteral("fail") << true << false;
    QTest::newRow("service silent while sizing") << en << QStringLiteral("silent") << true << true;
    QTest::newRow("service lost while sizing") << en << QStringLiteral("lose") << true << false;
}

// how is either "refuse" with the name of a call, or what the service does after it has accepted
// the request: fail, stay silent or go away.
void TransactionTest::previewUnavailable()
{
    QFETCH(QString, locale);
    QFETCH(QString, how);
    QFETCH(bool, sized);
    QFETCH(bool, cancelled);

    QLocale::setDefault(QLocale(locale));
    // The prefix "refuse " is seven characters long, so mid(7) leaves the method's name: "refuse
    // SetHints" scripts SetHints.
    if (how.startsWith(QLatin1String("refuse ")))
        fake.respond(how.mid(7),
                     FakePackageKit::fail(QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
                                          QStringLiteral("no reply")));
    STEP(open(QString(), true, Preview::Leave));
    // What a silent service is given: the real thirty seconds would make a long test, and
    // much less fails on a busy machine before the service could have answered.
    probe->previewTimer()->setInterval(1500);

    // A refused request for sizes comes after a simulation that went well, so that row has to pass
    // through here although it begins with "refuse".
    if (!how.startsWith(QLatin1String("refuse ")) || sized) {
        WAIT_COMPARE(simulations(), 1);
        if (sized) {
            emitSignal(FakePackageKit::packageSignal(probe->previewPath(), installing, hello()));
            emitSignal(FakePackageKit::finishedSignal(probe->previewPath(), ExitSuccess));
            WAIT_COMPARE(fake.callsOf(getDetails).size(), 1);
        }
        // In the rows with sizes previewPath() is the second transaction by now, so the failure
        // hits that one and the finished simulation is not touched.
        if (how == QLatin1String("fail")) {
            emitSignal(FakePackageKit::errorCodeSignal(probe->previewPath(), ErrorInternalError,
                                                       QStringLiteral("internal error")));
            emitSignal(FakePackageKit::finishedSignal(probe->previewPath(), ExitFailed));
        } else if (how == QLatin1String("lose")) {
            fake.vanish(FakePackageKit::Vanish::ReleaseName);
        }
    }
    WAIT_VERIFY(!probe->previewing());
    // The Cancel is sent when the preview gives up and may still be on its way; the counts below
    // need it on the fake's record.
    STEP(delivered());

    QCOMPARE(row(), sized ? text("1 package from the system's package sources")
                    : locale == QLatin1String("de_DE") ? text("Unbekannt")
                                                       : unknown);
    QCOMPARE(status(), QString());
    // Once the simulation has listed what it adds, the list is behind Details.
    QCOMPARE(probe->detailsButton()->isVisible(), sized);
    QVERIFY(probe->installButton()->isEnabled());
    QCOMPARE(setup->focusWidget(), probe->installButton());
    // A transaction left waiting is cancelled, and only that one.
    const QList<FakePackageKit::Call> cancels = fake.callsOf(cancel);
    // The Cancel must be the last call and go to the same path as the one before it, which is the
    // transaction the preview was waiting for.
    QCOMPARE(cancels.size(), cancelled ? 1 : 0);
    if (cancelled) {
        QCOMPARE(fake.calls.last().member, cancel);
        QCOMPARE(cancels.first().path, fake.calls[fake.calls.size() - 2].path);
        QVERIFY(!cancels.first().path.isEmpty());
    }

    // Install works as ever, once the user has heard that what it changes is not known.
    if (how == QLatin1String("lose"))
        QVERIFY(fake.appear());
    // Takes back the refusals, which the installation would otherwise run into as well.
    for (const QString &member : {createTransaction, setHints, installFiles})
        fake.respond(member, FakePackageKit::answer());
    // A finished simulation has shown that nothing is removed, and Install starts at once. Without
    // one the user is first asked whether to install unchecked.
    if (sized)
        STEP(reachInstalling(false));
    else
        STEP(installUnchecked());
    QCOMPARE(installRequests(FlagAllowReinstall), 1);
    setInstalled(Matching);
    emitSignal(FakePackageKit::finishedSignal(path(), ExitSuccess));
    WAIT_VERIFY(probe->idle());
    QVERIFY(probe->installCompleted());
}

// How Install comes after a preview that found no service.
enum ServiceComes { ServiceStaysAway, ServiceComesNothingRemoved, ServiceComesWithRemoval };
// The two ways to start an installation in an open dialog: the button, or another start of the
// installer that hands over the version through bringForward().
enum InstallComes { ByClick, ByLaterSelfUpdate };

// Opens the dialog without a service on the bus. comes says what has changed by the time the
// installation is asked for, and how says who asks for it.
void TransactionTest::previewWithoutPackageKit_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("comes");
    QTest::addColumn<int>("how");

    const QString en = QStringLiteral("en_US");
    const QString de = QStringLiteral("de_DE");
    QTest::newRow("English, the service stays away")
        << en << notInstalled << int(ServiceStaysAway) << int(ByClick);
    QTest::newRow("German, the service stays away")
        << de << notInstalledDe << int(ServiceStaysAway) << int(ByClick);
    QTest::newRow("English, the service comes, nothing removed")
        << en << notInstalled << int(ServiceComesNothingRemoved) << int(ByClick);
    QTest::newRow("German, the service comes and would remove a package")
        << de << notInstalledDe << int(ServiceComesWithRemoval) << int(ByClick);
    QTest::newRow("English, the service comes and would remove a package")
        << en << notInstalled << int(ServiceComesWithRemoval) << int(ByClick);
    QTest::newRow("later self-update, the service comes, nothing removed")
        << en << notInstalled << int(ServiceComesNothingRemoved) << int(ByLaterSelfUpdate);
    QTest::newRow("later self-update, the service comes and would remove a package")
        << en << notInstalled << int(ServiceComesWithRemoval) << int(ByLaterSelfUpdate);
}

// A missing service leaves open what would be removed. If it turns up later, the check has to be
// made up for before anything is installed.
void TransactionTest::previewWithoutPackageKit()
{
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QFETCH(int, comes);
    QFETCH(int, how);

    QLocale::setDefault(QLocale(locale));
    // Before open(), so that the very first call of the preview finds no owner.
    fake.vanish(FakePackageKit::Vanish::ReleaseName);
    STEP(open(QString(), true, Preview::Leave));
    // Said before anyone presses Install; the bus answers for the missing service.
    WAIT_VERIFY(!probe->previewing());
    QCOMPARE(status(), expected);
    QCOMPARE(row(), locale == QLatin1String("de_DE") ? text("Unbekannt") : unknown);
    QVERIFY2(probe->details().contains(service), qPrintable(probe->details()));
    QVERIFY(probe->detailsButton()->isVisible());
    QVERIFY(probe->installButton()->isEnabled());
    // The bus gave the answers; the fake must not have seen a call. The counts below can therefore
    // start from zero.
    QVERIFY(fake.calls.isEmpty());

    if (comes == ServiceStaysAway) {
        // Install looks again, finds no service either, and says so.
        probe->installButton()->click();
        // Waits for the stage too, because the dialog first looks for the service again, and
        // during that check no attempt is running either.
        WAIT_VERIFY(probe->idle() && probe->stage() == Setup::Stage::Idle);
        QCOMPARE(status(), expected);
        QVERIFY(!openQuestion());
        QVERIFY(probe->installButton()->isEnabled());
        return;
    }

    // PackageKit is there now: what it would remove was never asked, and is asked before
    // anything is installed.
    QVERIFY(fake.appear());
    if (how == ByClick)
        probe->installButton()->click();
    else
        setup->bringForward(version);
    // The first thing the service sees is a dry run, for the button and for the self-update alike.
    WAIT_COMPARE(simulations(), 1);
    QCOMPARE(installRequests(FlagAllowReinstall), 0);
    QVERIFY(!probe->running());
    // With a removal the user has to agree first. The count of real requests is checked while the
    // question is open, after both waits, so a request still on its way would be found.
    if (comes == ServiceComesWithRemoval) {
        STEP(simulateRemovals({QStringLiteral("hello;2.10-3;amd64;manual:debian")}));
        WAIT_VERIFY(openQuestion());
        settle();
        delivered();
        QCOMPARE(installRequests(FlagAllowReinstall), 0);
        QVERIFY(!probe->running());
        STEP(answer(openQuestion(), RemoveAndInstall));
    } else {
        // An empty list: only the carried package itself is named, nothing has to be asked and the
        // installation follows by itself.
        STEP(simulateRemovals({}));
    }
    WAIT_COMPARE(installRequests(FlagAllowReinstall), 1);
    QVERIFY(probe->running());
    QVERIFY(!probe->detailsButton()->isVisible());
}

// How the preview ends after Install was pressed during it.
enum PreviewEnd { NothingRemoved, SomethingRemoved, SimulationFailed };

// Install pressed while the preview still runs waits for it: nothing is installed before the
// user could see what the installation removes, or that it could not be checked.
void TransactionTest::installWaitsForPreview_data()
{
    // phase is the stage of the preview at which Install is pressed; end is how the preview then
    // finishes.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("answer"); // to the question, where one comes

    const QString en = QStringLiteral("en_US");
    QTest::newRow("creating its transaction, nothing removed")
        << en << int(PreviewCreating) << int(NothingRemoved) << int(None);
    QTest::newRow("sending its hints, a removal, Remove and Install")
        << en << int(PreviewPreparing) << int(SomethingRemoved) << int(RemoveAndInstall);
    QTest::newRow("simulating, nothing removed")
        << en << int(Simulating) << int(NothingRemoved) << int(None);
    QTest::newRow("simulating, a removal, Escape")
        << en << int(Simulating) << int(SomethingRemoved) << int(EscapeKey);
    QTest::newRow("simulating, a removal, German")
        << QStringLiteral("de_DE") << int(Simulating) << int(SomethingRemoved)
        << int(RemoveAndInstall);
    // RemoveAndInstall stands for the button that goes ahead, whatever its label; after a failed
    // simulation that is Install Anyway.
    QTest::newRow("simulating, it fails, Install Anyway")
        << en << int(Simulating) << int(SimulationFailed) << int(RemoveAndInstall);
    QTest::newRow("simulating, it fails, Cancel, German")
        << QStringLiteral("de_DE") << int(Simulating) << int(SimulationFailed) << int(CancelButton);
    QTest::newRow("asking for sizes, nothing removed")
        << en << int(Sizing) << int(NothingRemoved) << int(None);
}

// The click is remembered and not carried out: the preview goes on undisturbed, and its result
// decides whether the installation starts or a question comes first.
void TransactionTest::installWaitsForPreview()
{
    QFETCH(QString, locale);
    QFETCH(int, phase);
    QFETCH(int, end);
    QFETCH(int, answer);

    QLocale::setDefault(QLocale(locale));
    const bool german = locale == QLatin1String("de_DE");
    // Must be scripted before open(), because the preview sends its first call right away.
    if (phase == PreviewCreating)
        fake.respond(createTransaction, FakePackageKit::hold());
    if (phase == PreviewPreparing)
        fake.respond(setHints, FakePackageKit::hold());
    STEP(open(QString(), true, Preview::Leave));
    switch (phase) {
    case PreviewCreating:
        WAIT_COMPARE(fake.heldCount(createTransaction), 1);
        break;
    case PreviewPreparing:
        WAIT_COMPARE(fake.heldCount(setHints), 1);
        break;
    case Simulating:
        WAIT_COMPARE(simulations(), 1);
        break;
    case Sizing:
        WAIT_COMPARE(simulations(), 1);
        // The simulation ends here with one more package, so that the preview moves on to its
        // second transaction, the one about sizes.
        emitSignal(FakePackageKit::packageSignal(probe->previewPath(), installing, hello()));
        emitSignal(FakePackageKit::finishedSignal(probe->previewPath(), ExitSuccess));
        WAIT_COMPARE(fake.callsOf(getDetails).size(), 1);
        break;
    }
    settle();
    // From now on calls are answered normally. The held one stays open, so the preview stands
    // still at the wanted stage until the test releases it.
    fake.respond(createTransaction, FakePackageKit::answer());
    fake.respond(setHints, FakePackageKit::answer());

    // The moment Install is enabled, it is pressed.
    QVERIFY(probe->installButton()->isEnabled());
    probe->installButton()->click();
    // The line says that the changes are being checked, so the click does not seem lost while the
    // button is disabled.
    WAIT_COMPARE(status(), german ? checkingChangesDe : checkingChanges);
    QVERIFY(!probe->installButton()->isEnabled());
    QVERIFY(probe->closeButton()->isEnabled());
    QVERIFY(probe->previewing());

    // Lets the preview continue from where it was held. Creating a transaction needs a reply with
    // an object path, the hints an empty one.
    if (phase == PreviewCreating)
        fake.replyWithTransaction(fake.takeHeld(createTransaction));
    else if (phase == PreviewPreparing)
        fake.reply(fake.takeHeld(setHints));
    WAIT_COMPARE(simulations(), 1);
    WAIT_VERIFY(!probe->previewPath().isEmpty());
    settle();
    // The preview goes on as it would have: nothing is cancelled, nothing installed.
    QCOMPARE(installRequests(FlagAllowReinstall), 0);
    QCOMPARE(fake.callsOf(cancel).size(), 0);
    QVERIFY(!probe->running());
    QCOMPARE(status(), german ? checkingChangesDe : checkingChanges);

    // For the row about sizes this is already the second transaction, which is the one that has to
    // be finished below.
    const QString preview = probe->previewPath();
    const QString legacy = removable("orvelle-legacy", true);
    if (phase == Sizing) {
        emitSignal(FakePackageKit::detailsSignal(
            preview, {{QStringLiteral("package-id"), hello()}, {QStringLiteral("size"), 1ull}}));
    } else if (end == SomethingRemoved) {
        emitSignal(FakePackageKit::packageSignal(preview, InfoRemoving, legacy));
    } else if (end == SimulationFailed) {
        emitSignal(FakePackageKit::errorCodeSignal(preview, ErrorInternalError,
                                                   QStringLiteral("internal error")));
    }
    // The same signal ends the simulation or the request for sizes, depending on which of them is
    // running.
    emitSignal(FakePackageKit::finishedSignal(preview,
                                              end == SimulationFailed ? ExitFailed : ExitSuccess));
    WAIT_VERIFY(!probe->previewing());

    if (answer != None) {
        WAIT_VERIFY(openQuestion());
        QMessageBox *const question = openQuestion();
        // A known removal is named in the question; after a failed simulation the question says
        // that the changes could not be checked.
        const QString expected =
            end == SomethingRemoved
                ? (german ? removalQuestionDe(version, QStringLiteral("orvelle-legacy"))
                          : removalQuestion(version, QStringLiteral("orvelle-legacy")))
                : (german ? uncheckedQuestionDe(version) : uncheckedQuestion(version));
        QCOMPARE(question->text(), expected);
        settle();
        QCOMPARE(installRequests(FlagAllowReinstall), 0);
        QVERIFY(!probe->running());
        // The local variable from QFETCH hides the member function of the same name, hence this->.
        STEP(this->answer(question, answer));
        // Declining leads back to an idle dialog: no request, no leftover text, and Install ready
        // for another decision.
        if (answer != RemoveAndInstall) {
            WAIT_VERIFY(!openQuestion());
            settle();
            QCOMPARE(installRequests(FlagAllowReinstall), 0);
            QVERIFY(!probe->running());
            QVERIFY(probe->installButton()->isEnabled());
            QCOMPARE(status(), QString());
            return;
        }
    } else {
        QVERIFY(!openQuestion());
    }
    WAIT_COMPARE(installRequests(FlagAllowReinstall), 1);
    QVERIFY(probe->running());
    // The installation gets a transaction of its own; the one that simulated cannot be used for
    // it.
    QVERIFY(path() != preview);
    setInstalled(Matching);
    emitSignal(FakePackageKit::finishedSignal(path(), ExitSuccess));
    WAIT_VERIFY(probe->idle());
    QCOMPARE(status(), german ? text("Orvelle %1 ist installiert.").arg(version) : installedText());
}

// Cases in which the dialog already knows that an installation would fail or change nothing. It
// has to say so and disable Install, so that nobody types a password for it.
void TransactionTest::stoppedBeforePassword_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("installedBefore");
    QTest::addColumn<bool>("journalLeft");
    QTest::addColumn<QByteArray>("verifyOutput");
    QTest::addColumn<int>("error"); // of the simulation; -1: none
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("expectedDetails");
    QTest::addColumn<QString>("expectedRow");

    const QString en = QStringLiteral("en_US");
    const QString de = QStringLiteral("de_DE");
    // A line as dpkg --verify prints it: the 5 tells that the contents differ, and the c that the
    // path is a configuration file.
    const QByteArray configuration = "??5?????? c /etc/orvelle/orvelle.conf\n";

    QTest::newRow("unmet dependencies")
        << en << int(Absent) << false << QByteArray() << int(ErrorDepResolutionFailed) << unmet
        << dependencies(en) << unmet << unknown;
    QTest::newRow("unmet dependencies, German")
        << de << int(Older) << false << QByteArray() << int(ErrorDepResolutionFailed) << unmet
        << dependencies(de) << unmet << text("Unbekannt");
    const QString conflict = QStringLiteral("orvelle conflicts with orvelle-legacy");
    // Another error code for a plan that cannot be carried out, and the same sentence as for unmet
    // dependencies.
    QTest::newRow("conflict") << en << int(Absent) << false << QByteArray()
                              << int(ErrorPackageConflicts) << conflict << dependencies(en)
                              << conflict << unknown;
    // The resolver keeps a package the system needs and reports the conflict with it; dpkg is
    // installed on every machine this runs on.
    const QString keepsSystemPackage =
        QStringLiteral("The following packages have unmet dependencies:\n"
                       "  orvelle: Conflicts: dpkg but 1.21.22 is to be installed");
    QTest::newRow("conflict with an installed package")
        << en << int(Absent) << false << QByteArray() << int(ErrorDepResolutionFailed)
        << keepsSystemPackage << systemPackages(version) << keepsSystemPackage << unknown;
    QTest::newRow("conflict with an installed package, German")
        << de << int(Older) << false << QByteArray() << int(ErrorDepResolutionFailed)
        << keepsSystemPackage << systemPackagesDe(version) << keepsSystemPackage
        << text("Unbekannt");
    // Worded like the conflict above but about a package that is not installed. Nothing of the
    // system stands in the way, so the sentence is the general one about dependencies.
    const QString conflictsElsewhere =
        QStringLiteral("The following packages have unmet dependencies:\n"
                       "  orvelle: Breaks: orvelle-nowhere-installed but 1.0 is to be installed");
    QTest::newRow("conflict with a package not installed")
        << en << int(Absent) << false << QByteArray() << int(ErrorDepResolutionFailed)
        << conflictsElsewhere << dependencies(en) << conflictsElsewhere << unknown;
    const QString systemPackage = QStringLiteral("dpkg is a system package and cannot be removed");
    // Here the code itself says that a system package would have to go. The row above it had to
    // find that out from the text and the installed packages.
    QTest::newRow("error 20") << en << int(Absent) << false << QByteArray()
                              << int(ErrorCannotRemoveSystemPackage) << systemPackage
                              << systemPackages(version) << systemPackage << unknown;
    const QString cacheFull =
        QStringLiteral("You don't have enough free space in /var/cache/apt/archives/");
    QTest::newRow("error 46") << en << int(Absent) << false << QByteArray()
                              << int(ErrorNoSpaceOnDevice) << cacheFull << noSpace << cacheFull
                              << unknown;
    QTest::newRow("error 46, German")
        << de << int(Absent) << false << QByteArray() << int(ErrorNoSpaceOnDevice) << cacheFull
        << noSpaceDe << cacheFull << text("Unbekannt");
    // The simulation succeeds and the same version is installed with its files intact, so a
    // reinstall would bring nothing.
    QTest::newRow("reinstall, files intact")
        << en << int(Matching) << false << QByteArray() << -1 << QString() << sameVersion
        << QString() << nothingElse;
    QTest::newRow("reinstall, files intact, German")
        << de << int(Matching) << false << QByteArray() << -1 << QString() << sameVersionDe
        << QString() << text("Nichts weiter");
    // The administrator's own changes to configuration are no damage a reinstall would repair.
    QTest::newRow("reinstall, configuration changed")
        << en << int(Matching) << false << configuration << -1 << QString() << sameVersion
        << QString() << nothingElse;
    // An interrupted database is found without the service: no simulation is made, and the row
    // therefore reads unknown.
    QTest::newRow("journal left") << en << int(Absent) << true << QByteArray() << -1 << QString()
                                  << interrupted << QString() << unknown;
    // The interruption comes before the remark that the same version is installed, since it has to
    // be repaired first.
    QTest::newRow("journal left, German, reinstall")
        << de << int(Matching) << true << QByteArray() << -1 << QString() << interruptedDe
        << QString() << text("Unbekannt");
    // No journal is found here; the service's text alone tells of the interruption.
    QTest::newRow("service names the repair")
        << en << int(Absent) << false << QByteArray() << int(ErrorCannotGetLock) << dpkgInterrupted
        << interrupted << dpkgInterrupted << unknown;
    QTest::newRow("service names the repair in German")
        << de << int(Absent) << false << QByteArray() << int(ErrorCannotGetLock)
        << dpkgInterruptedDe << interruptedDe << dpkgInterruptedDe << text("Unbekannt");
}

// Checks the end of the reading or of the preview, and then that neither a click nor a key gets
// past the disabled button.
void TransactionTest::stoppedBeforePassword()
{
    QFETCH(QString, locale);
    QFETCH(int, installedBefore);
    QFETCH(bool, journalLeft);
    QFETCH(QByteArray, verifyOutput);
    QFETCH(int, error);
    QFETCH(QString, errorText);
    QFETCH(QString, expected);
    QFETCH(QString, expectedDetails);
    QFETCH(QString, expectedRow);

    QLocale::setDefault(QLocale(locale));
    // The stub's answers have to be in place before readPackage(), which already asks about the
    // installed state and the database.
    tools->setVerifyOutput(verifyOutput);
    if (journalLeft)
        tools->interruptDatabase();
    setup = std::make_unique<Setup>(QString());
    probe = std::make_unique<SetupProbe>(*setup);
    tools->apply(setup->paths);
    // The installed state is read from the stub, which needs the package's architecture.
    const QString architecture = hostArchitecture();
    if (installedBefore == Matching)
        tools->setInstalled(version, architecture);
    else if (installedBefore == Older)
        tools->setInstalled(QStringLiteral("1.0.0"), architecture);
    setup->show();
    setup->readPackage();
    QVERIFY(probe->packageValid());

    // With a journal left there is no preview to end, and waiting for a simulation would fail the
    // test.
    if (!journalLeft) {
        QVERIFY(probe->previewing());
        WAIT_COMPARE(simulations(), 1);
        if (error >= 0)
            emitSignal(
                FakePackageKit::errorCodeSignal(probe->previewPath(), uint(error), errorText));
        emitSignal(FakePackageKit::finishedSignal(probe->previewPath(),
                                                  error >= 0 ? ExitFailed : ExitSuccess));
        WAIT_VERIFY(!probe->previewing());
    }
    QCOMPARE(status(), expected);
    QCOMPARE(probe->details(), expectedDetails);
    QCOMPARE(probe->detailsButton()->isVisible(), !expectedDetails.isEmpty());
    QCOMPARE(row(), expectedRow);
    QVERIFY(!probe->installButton()->isEnabled());
    QVERIFY(!probe->installAllowed());
    QVERIFY(!probe->running());
    // Nothing was asked of the service beyond the simulation, and no key or click asks more.
    WAIT_COMPARE(pendingCalls(), 0);
    // The three calls of the simulation, or none. The list is compared again after the click and
    // the key.
    const QStringList sent = fake.members();
    QCOMPARE(sent, (journalLeft ? QStringList()
                                : QStringList{createTransaction, setHints, installFiles}));
    // A click on a disabled button has no effect; this guards against a button that only looks
    // disabled.
    probe->installButton()->click();
    QVERIFY(!probe->running());
    QTest::keyClick(setup->windowHandle(), Qt::Key_Return); // Close has the focus now
    settle();
    QCOMPARE(fake.members(), sent);
}

// The database can be interrupted after a good preview, so the click has to look again before it
// asks the service for anything.
void TransactionTest::interruptedBeforeAttempt()
{
    STEP(open());
    tools->interruptDatabase(); // after the preview found nothing wrong
    probe->installButton()->click();
    WAIT_COMPARE(status(), interrupted);
    QVERIFY(!probe->running());
    QVERIFY(!probe->installButton()->isEnabled());
    QVERIFY(!probe->progressBar()->isVisible());
    settle();
    // open() removed the preview's calls from the record, so an empty one shows that the attempt
    // stopped before its first call.
    QVERIFY(fake.calls.isEmpty());
}

// Whether dpkg wrote anything during an installation of the version that was already there, and
// the sentence for each case.
void TransactionTest::reinstallChangesNothing_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("dpkgWrote");
    QTest::addColumn<QString>("expected");

    QTest::newRow("nothing written")
        << QStringLiteral("en_US") << false
        << text("Orvelle %1 was already installed. The package service did not install it again.")
               .arg(version);
    QTest::newRow("nothing written, German")
        << QStringLiteral("de_DE") << false
        << text("Orvelle %1 war bereits installiert. Der Paketdienst hat es nicht erneut "
                "installiert.")
               .arg(version);
    QTest::newRow("reinstalled") << QStringLiteral("en_US") << true << installedText();
}

// The service may report success without installing anything, and the version is the same before
// and after. Only a change in what dpkg records about the package tells the two apart.
void TransactionTest::reinstallChangesNothing()
{
    QFETCH(QString, locale);
    QFETCH(bool, dpkgWrote);
    QFETCH(QString, expected);

    QLocale::setDefault(QLocale(locale));
    tools->setInstalled(version, hostArchitecture());
    STEP(open(QString(), true, Preview::Leave));
    // A preview that could not be made leaves the reinstall to the user.
    WAIT_COMPARE(simulations(), 1);
    // A failed simulation keeps Install usable. A successful one would have ended in the remark
    // that the same version is installed, with the button disabled.
    emitSignal(FakePackageKit::finishedSignal(probe->previewPath(), ExitFailed));
    WAIT_VERIFY(!probe->previewing());
    QVERIFY(probe->installButton()->isEnabled());
    fake.calls.clear();

    STEP(installUnchecked());
    // Stands for what dpkg records when it installs. Without it the state after the end equals the
    // one before, and the dialog must not claim an installation.
    if (dpkgWrote)
        tools->setModified("1797419999");
    emitSignal(FakePackageKit::finishedSignal(path(), ExitSuccess));
    WAIT_VERIFY(probe->idle());
    QCOMPARE(status(), expected);
    QCOMPARE(probe->installCompleted(), dpkgWrote);
    QVERIFY(probe->installButton()->isEnabled());
    QCOMPARE(probe->installButton()->text(), dpkgWrote ? text("Open Orvelle")
                                             : locale == QLatin1String("de_DE")
                                                 ? text("Erneut installieren")
                                                 : text("Reinstall"));
}

// An empty fallback means that the product starts and the dialog closes. Otherwise it is the
// sentence that tells the user how to start it themselves.
void TransactionTest::openOrvelle_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("productPresent");
    QTest::addColumn<bool>("throughSudo");
    QTest::addColumn<QString>("fallback");

    QTest::newRow("starts") << QStringLiteral("en_US") << true << false << QString();
    QTest::newRow("missing")
        << QStringLiteral("en_US") << false << false
        << text("Orvelle %1 is installed. Open Orvelle from the application menu.").arg(version);
    QTest::newRow("missing, German")
        << QStringLiteral("de_DE") << false << false
        << text("Orvelle %1 ist installiert. Bitte öffne Orvelle über das Anwendungsmenü.")
               .arg(version);
    // Root through sudo for a user id without an account: the product is there, but it runs as
    // that user or not at all.
    QTest::newRow("sudo, no such user")
        << QStringLiteral("en_US") << true << true
        << text("Orvelle %1 is installed. Start Orvelle from your desktop.").arg(version);
    QTest::newRow("sudo, no such user, German")
        << QStringLiteral("de_DE") << true << true
        << text("Orvelle %1 ist installiert. Starte Orvelle von deinem Desktop aus.").arg(version);
}

// After an installation the same button opens the product. The test makes sure that pressing it
// starts something or explains itself, and installs nothing a second time.
void TransactionTest::openOrvelle()
{
    QFETCH(QString, locale);
    QFETCH(bool, productPresent);
    QFETCH(bool, throughSudo);
    QFETCH(QString, fallback);
    SKIP_UNLESS_ROOT(throughSudo);
    const SudoUid sudo(throughSudo);

    QLocale::setDefault(QLocale(locale));
    STEP(open(QString(), productPresent));
    STEP(reachInstalling(false));
    setInstalled(Matching);
    emitSignal(FakePackageKit::finishedSignal(path(), ExitSuccess));
    WAIT_VERIFY(probe->idle());
    QVERIFY(probe->installCompleted());
    QCOMPARE(probe->installButton()->text(),
             locale == QLatin1String("de_DE") ? text("Orvelle öffnen") : text("Open Orvelle"));
    QVERIFY(!QFile::exists(tools->productRecord())); // only when asked
    const QStringList sent = fake.members();

    // Return, delivered as the window system delivers a key, presses it.
    setup->setResult(-1);
    QTest::keyClick(setup->windowHandle(), Qt::Key_Return);
    settle();
    QCOMPARE(fake.members(), sent); // nothing is installed again
    if (fallback.isEmpty()) {
        QVERIFY(!setup->isVisible());
        QCOMPARE(setup->result(), int(QDialog::Accepted));
        WAIT_VERIFY(QFile::exists(tools->productRecord()));
        QFile record(tools->productRecord());
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = record.readAll().split('\n');
        // The record's first line must be the home directory, as in selfUpdate().
        QCOMPARE(QString::fromLocal8Bit(lines.value(0)), QDir::homePath());
        QCOMPARE(lines.value(1), QByteArray("0")); // no arguments
    } else {
        QCOMPARE(status(), fallback);
        // The start failed, so the dialog stays open with an unchanged result and its button
        // enabled for another try.
        QVERIFY(setup->isVisible());
        QCOMPARE(setup->result(), -1);
        QVERIFY(probe->installButton()->isEnabled());
        QVERIFY(!probe->running());
        // Why is behind Details, not logged.
        QCOMPARE(probe->details().isEmpty(), !throughSudo);
        // Pressed again: the sentence says it once.
        QTest::keyClick(setup->windowHandle(), Qt::Key_Return);
        settle();
        QCOMPARE(status(), fallback);
        QVERIFY(setup->isVisible());
        QVERIFY(!QFile::exists(tools->productRecord()));
    }
}

// The dpkg checks after start run beside the window: while one does not answer, the dialog
// still paints and its timers run, and the sentence that depends on the check comes after it.
void TransactionTest::keepsAnswering_data()
{
    // Two checks at different times: the files of the installed version during the preview, and
    // the installed version after the service's end.
    QTest::addColumn<int>("check");
    QTest::newRow("the files of the installed version") << int(StubTools::Check::Verify);
    QTest::newRow("the installed version after the end") << int(StubTools::Check::Query);
}

// Holds one of the stub tools so that it does not answer, and watches the window meanwhile. A
// dialog that waited for the tool inside its own thread would neither paint nor tick.
void TransactionTest::keepsAnswering()
{
    QFETCH(int, check);
    const auto held = StubTools::Check(check);

    QString expected;
    if (held == StubTools::Check::Verify) {
        tools->setInstalled(version, hostArchitecture());
        STEP(open(QString(), true, Preview::Leave));
        // Must be held before Finished goes out, since that signal leads to the check.
        tools->hold(held);
        WAIT_COMPARE(simulations(), 1);
        emitSignal(FakePackageKit::finishedSignal(probe->previewPath(), ExitSuccess));
        expected = sameVersion;
    } else {
        STEP(open());
        STEP(reachInstalling(false));
        tools->hold(held);
        setInstalled(Matching);
        emitSignal(FakePackageKit::finishedSignal(path(), ExitSuccess));
        // The attempt is over for the service, but the end sentence has to wait for the query.
        WAIT_VERIFY(!probe->running());
        expected = installedText();
    }

    // Painted and ticking while the check waits.
    struct PaintCounter : QObject {
        // An event filter needs nothing but the virtual function, so the class can be local and do
        // without Q_OBJECT.
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            // False passes the event on; the label has to go on painting as usual.
            return false;
        }
    } counter;
    probe->statusLabel()->installEventFilter(&counter);
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    // Each round asks for a repaint and then waits for the next tick, so five ticks pass while the
    // check is still held.
    for (int round = 0; round < 5; ++round) {
        probe->statusLabel()->update();
        const int before = ticks;
        WAIT_VERIFY(ticks > before);
    }
    WAIT_VERIFY(counter.paints > 0);
    // The sentence must not be there before its check is. Otherwise the dialog would be telling
    // something it does not know yet.
    QVERIFY(status() != expected);
    QVERIFY(!probe->installCompleted());

    tools->release(held);
    WAIT_COMPARE(status(), expected);
}

// dpkg's file check takes as long as a large package on a cold disk needs, past the bound the
// preview gives the service; its answer still decides, also for a click that came meanwhile.
void TransactionTest::fileCheckOutlastsPreviewBound_data()
{
    // A click during the check must wait for its result as well, and not start a reinstall.
    QTest::addColumn<bool>("clicked");
    QTest::newRow("no click") << false;
    QTest::newRow("Reinstall pressed while it runs") << true;
}

// The preview's time limit is meant for the service. Once the simulation has ended, the limit must
// not cut off dpkg's check of the files.
void TransactionTest::fileCheckOutlastsPreviewBound()
{
    QFETCH(bool, clicked);

    tools->setInstalled(version, hostArchitecture());
    STEP(open(QString(), true, Preview::Leave));
    // Short enough to wait for it three times over. The timer is set before the simulation ends,
    // so it would fire during the pause below if it still ran.
    const int bound = 200;
    probe->previewTimer()->setInterval(bound);
    tools->hold(StubTools::Check::Verify);
    WAIT_COMPARE(simulations(), 1);
    emitSignal(FakePackageKit::finishedSignal(probe->previewPath(), ExitSuccess));
    // The button is waited for and then pressed; the line shows that the click is remembered until
    // the check is done.
    if (clicked) {
        WAIT_VERIFY(probe->installButton()->isEnabled());
        probe->installButton()->click();
        WAIT_COMPARE(status(), checkingChanges);
    }
    // 600 milliseconds against a limit of 200: a limit still in force would have ended the preview
    // by now.
    QTest::qWait(3 * bound);
    QVERIFY(probe->previewing());

    tools->release(StubTools::Check::Verify);
    WAIT_COMPARE(status(), sameVersion);
    QVERIFY(!probe->previewing());
    QVERIFY(!probe->installButton()->isEnabled());
    settle();
    // The remembered click is dropped, because the check has shown that a reinstall is pointless,
    // and no question is asked either.
    QCOMPARE(installRequests(FlagAllowReinstall), 0);
    QVERIFY(!openQuestion());
}

// Ends a preview opened with Preview::Leave. It expects that just one simulation is on the record,
// and takes an empty list for a plan without removals.
void TransactionTest::simulateRemovals(const QStringList &removals)
{
    WAIT_COMPARE(simulations(), 1);
    const QString simulation = probe->previewPath();
    for (const QString &packageId : removals)
        emitSignal(FakePackageKit::packageSignal(simulation, InfoRemoving, packageId));
    // The carried package is named as a real plan would name it. It must not show up as a further
    // package, so no request for sizes follows and the preview is over after this one transaction.
    emitSignal(FakePackageKit::packageSignal(
        simulation, InfoInstalling, QStringLiteral("orvelle;%1;all;+manual:local").arg(version)));
    emitSignal(FakePackageKit::finishedSignal(simulation, ExitSuccess));
    WAIT_VERIFY(!probe->previewing());
}

// Install after a preview that could not tell what changes: the question says so first, and
// nothing reaches the service before it is answered.
void TransactionTest::installUnchecked()
{
    const bool german = QLocale().language() == QLocale::German;
    // Counted relative to now, so the helper works whatever requests were made before.
    const qsizetype requests = installRequests(FlagAllowReinstall);
    probe->installButton()->click();
    WAIT_VERIFY(openQuestion());
    QCOMPARE(openQuestion()->text(),
             german ? uncheckedQuestionDe(version) : uncheckedQuestion(version));
    settle();
    QCOMPARE(installRequests(FlagAllowReinstall), requests);
    QVERIFY(!probe->running());
    // answer() accepts either label of the button that goes ahead; here it is Install Anyway.
    STEP(answer(openQuestion(), RemoveAndInstall));
    WAIT_COMPARE(installRequests(FlagAllowReinstall), requests + 1);
    WAIT_VERIFY(probe->transactionReady());
    // Leaves the attempt at the point reachInstalling() does, with the request accepted and no
    // call open.
    WAIT_COMPARE(pendingCalls(), 0);
}

// Checks the box before it answers it, so each test that comes through here also checks that the
// careful choice is the preset one.
void TransactionTest::answer(QMessageBox *question, int how)
{
    const bool german = QLocale().language() == QLocale::German;
    QAbstractButton *proceed = nullptr;
    // Both labels are accepted, because the question about removals and the one about an unchecked
    // installation use different words for the same role.
    const QStringList proceedTexts =
        german ? QStringList{text("Entfernen und installieren"), text("Trotzdem installieren")}
               : QStringList{text("Remove and Install"), text("Install Anyway")};
    for (QAbstractButton *button : question->buttons()) {
        if (proceedTexts.contains(button->text()))
            proceed = button;
    }
    // Stops here if no button has one of the labels, before proceed is used.
    QVERIFY(proceed);
    // Nothing is removed on a reflex: Return and Escape both keep everything.
    QCOMPARE(question->defaultButton()->text(), german ? text("Abbrechen") : text("Cancel"));
    QCOMPARE(question->escapeButton(), question->defaultButton());
    // Escape and Cancel lead to the same result in two ways; whatever else is passed presses the
    // button that goes ahead.
    if (how == EscapeKey)
        QTest::keyClick(question, Qt::Key_Escape);
    else if (how == CancelButton)
        question->defaultButton()->click();
    else
        proceed->click();
}

// What the simulation would remove is named in a row of its own and behind Details before any
// password, asked about on Install, and what the real run removed is named at its end.
void TransactionTest::removals_data()
{
    // foreseen and removed are separate lists, because the plan of the simulation and what the
    // real run does need not agree.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("foreseen"); // removals the simulation reports
    QTest::addColumn<QString>("list");         // as the row and the question name them
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("removed"); // removals the real run reports
    QTest::addColumn<QString>("endList");     // as the end sentence names them

    const QString en = QStringLiteral("en_US");
    const QString de = QStringLiteral("de_DE");
    const QStringList one{removable("orvelle-legacy", true)};
    // Installed by hand first, each group sorted.
    const QStringList five{removable("zeta", true), removable("alpha", false),
                           removable("beta", true), removable("gamma", false),
                           removable("delta", false)};
    // beta and zeta were installed by hand and come first; alpha, delta and gamma came in as
    // dependencies. Each group is in alphabetical order.
    const QString fiveList = QStringLiteral("beta, zeta, alpha, delta, gamma");
    // By hand are aardvark, beta and zeta, then follow alpha, delta, epsilon and gamma. The first
    // five are named, and epsilon and gamma become the "2 weitere" in the German row.
    const QStringList seven =
        five + QStringList{removable("epsilon", false), removable("aardvark", true)};
    QTest::newRow("one, Escape") << en << one << QStringLiteral("orvelle-legacy") << int(EscapeKey)
                                 << QStringList() << QString();
    QTest::newRow("five, Cancel") << en << five << fiveList << int(CancelButton) << QStringList()
                                  << QString();
    QTest::newRow("seven, German, removed")
        << de << seven << QStringLiteral("aardvark, beta, zeta, alpha, delta und 2 weitere")
        << int(RemoveAndInstall) << seven
        << QStringLiteral("aardvark, beta, zeta, alpha, delta und 2 weitere");
    QTest::newRow("one, removed") << en << one << QStringLiteral("orvelle-legacy")
                                  << int(RemoveAndInstall) << one
                                  << QStringLiteral("orvelle-legacy");
    // The real run recomputes its plan: what it removes is named whether foreseen or not.
    QTest::newRow("none foreseen, one removed")
        << en << QStringList() << QString() << int(None) << one << QStringLiteral("orvelle-legacy");
}

// Follows the removals from the preview through the question to the end sentence.
void TransactionTest::removals()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, foreseen);
    QFETCH(QString, list);
    QFETCH(int, answer);
    QFETCH(QStringList, removed);
    QFETCH(QString, endList);

    QLocale::setDefault(QLocale(locale));
    const bool german = locale == QLatin1String("de_DE");
    STEP(open(QString(), true, Preview::Leave));
    STEP(simulateRemovals(foreseen));
    // The row exists only for a plan that removes something; an empty one would take room and
    // raise doubts.
    QCOMPARE(probe->removesLabel()->isVisible(), !foreseen.isEmpty());
    QCOMPARE(probe->removesLabel()->text(), list);
    QCOMPARE(status(), QString());
    // The text behind Details is complete and purely alphabetical. It neither puts packages
    // installed by hand first nor stops after five.
    QStringList names;
    for (const QString &packageId : foreseen)
        names << packageId.section(u';', 0, 0);
    names.sort();
    QCOMPARE(
        probe->details(),
        names.isEmpty()
            ? QString()
            : (QStringList{german ? text("Entfernt:") : text("Removes:")} + names).join(u'\n'));
    WAIT_COMPARE(pendingCalls(), 0);
    // Cleared once no call is open, so whatever is on the record later was sent after Install was
    // pressed.
    fake.calls.clear();

    probe->installButton()->click();
    if (answer != None) {
        WAIT_VERIFY(openQuestion());
        QMessageBox *const question = openQuestion();
        QCOMPARE(question->text(),
                 german ? removalQuestionDe(version, list) : removalQuestion(version, list));
        settle();
        // Nothing is asked of the service while the question is open.
        QVERIFY(!probe->running());
        QCOMPARE(fake.calls.size(), 0);
        STEP(this->answer(question, answer));
        if (answer != RemoveAndInstall) {
            WAIT_VERIFY(!openQuestion());
            settle();
            QVERIFY(!probe->running());
            QCOMPARE(fake.calls.size(), 0);
            QVERIFY(probe->installButton()->isEnabled());
            // After declining, the row still names what would be removed, so the user can decide
            // anew.
            QCOMPARE(probe->removesLabel()->text(), list);
            QCOMPARE(status(), QString());
            return;
        }
    }
    WAIT_COMPARE(installRequests(FlagAllowReinstall), 1);
    // Reported by the installation's own transaction. The end sentence must be built from these
    // and not from what the simulation foresaw.
    for (const QString &packageId : removed)
        emitSignal(FakePackageKit::packageSignal(path(), InfoRemoving, packageId));
    setInstalled(Matching);
    emitSignal(FakePackageKit::finishedSignal(path(), ExitSuccess));
    WAIT_VERIFY(probe->idle());
    QCOMPARE(status(),
             german ? installedRemovedDe(version, endList) : installedRemoved(version, endList));
}

// A self-update that would remove something asks first and changes nothing while it asks.
void TransactionTest::selfUpdateWithRemovals_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("Escape") << int(EscapeKey);
    QTest::newRow("Remove and Install") << int(RemoveAndInstall);
}

// A self-update starts without a click, so the question about removals has to come up by itself
// and hold the start back.
void TransactionTest::selfUpdateWithRemovals()
{
    QFETCH(int, answer);

    STEP(open(version, true, Preview::Leave));
    STEP(simulateRemovals({removable("orvelle-legacy", true)}));
    WAIT_VERIFY(openQuestion());
    QVERIFY(probe->removesLabel()->isVisible());
    QCOMPARE(probe->removesLabel()->text(), QStringLiteral("orvelle-legacy"));
    settle();
    QVERIFY(!probe->running());
    QCOMPARE(installRequests(FlagAllowReinstall), 0);
    STEP(this->answer(openQuestion(), answer));
    // The test stops at the accepted request; the rest of a self-update is covered by
    // selfUpdate().
    if (answer == RemoveAndInstall) {
        WAIT_COMPARE(installRequests(FlagAllowReinstall), 1);
        QVERIFY(probe->running());
        return;
    }
    WAIT_VERIFY(!openQuestion());
    settle();
    QVERIFY(!probe->running());
    QCOMPARE(installRequests(FlagAllowReinstall), 0);
    QVERIFY(setup->isVisible());
    QVERIFY(!probe->installCompleted());
}

// Before the password: what must be downloaded against the room for it, and archives apt
// already holds are not counted.
void TransactionTest::downloadSpace_data()
{
    // expectedRow is empty where the test does not compare the row, and stoppedFor is empty where
    // the installation stays allowed.
    QTest::addColumn<bool>("cached");
    QTest::addColumn<QList<qulonglong>>("sizes"); // to download, one package each
    QTest::addColumn<qulonglong>("unpacked");     // each; 0: not reported, as PackageKit 1.2 does
    QTest::addColumn<QString>("expectedRow");
    QTest::addColumn<QString>("stoppedFor"); // how the figures behind Details begin; empty: not

    // Powers of two around the signed 64-bit range, which ends at 2^63 - 1. 2^60 fits and is more
    // than a disk holds; 2^63 is just past the end; 2^62 + 1 fits alone, but twice that is 2^63 +
    // 2 and does not.
    const qulonglong huge = qulonglong(1) << 60;
    const qulonglong pastSigned = qulonglong(1) << 63;
    const qulonglong halfPlus = (qulonglong(1) << 62) + 1;
    QTest::newRow("a download larger than any disk")
        << false << QList<qulonglong>{huge} << qulonglong(0) << QString()
        << QStringLiteral("To download: ");
    QTest::newRow("a package larger than any disk once unpacked, as PackageKit 1.3 says")
        << false << QList<qulonglong>{53080} << huge << QString()
        << QStringLiteral("Installed at least: ");
    // The archive is already in apt's cache, so nothing has to be fetched. The package is still
    // counted, but the sentence gives no download size.
    QTest::newRow("only a cached archive")
        << true << QList<qulonglong>{53080} << qulonglong(0)
        << text("1 package from the system's package sources") << QString();
    // Figures that cannot be right never count as room.
    QTest::newRow("a download past the signed range: unknown")
        << false << QList<qulonglong>{pastSigned} << qulonglong(0)
        << text("1 package from the system's package sources") << QString();
    // Only the unpacked size is out of range. The download size beside it is sound and is still
    // shown.
    QTest::newRow("an unpacked size past the signed range: unknown")
        << false << QList<qulonglong>{53080} << pastSigned
        << text("1 package from the system's package sources, 51.84 KiB to download") << QString();
    // Each figure is possible by itself, so neither is dropped as unknown. A sum that wrapped
    // round to a negative number would look like enough room; it has to stop the installation
    // instead.
    QTest::newRow("two downloads whose sum passes the signed range")
        << false << QList<qulonglong>{halfPlus, halfPlus} << qulonglong(0) << QString()
        << QStringLiteral("To download: ");
    QTest::newRow("two unpacked sizes whose sum passes the signed range")
        << false << QList<qulonglong>{53080, 53080} << halfPlus << QString()
        << QStringLiteral("Installed at least: ");
}

// Compares what a download and the unpacked files need with the room there is, using the sizes the
// service tells for the packages.
void TransactionTest::downloadSpace()
{
    QFETCH(bool, cached);
    QFETCH(QList<qulonglong>, sizes);
    QFETCH(qulonglong, unpacked);
    QFETCH(QString, expectedRow);
    QFETCH(QString, stoppedFor);
    const bool stopped = !stoppedFor.isEmpty();
    const QStringList packages{hello(), QStringLiteral("sl;5.02;amd64;debian-main")};
    // Each size is paired with the package at the same index, so a row with more sizes than
    // packages would read past the list.
    QVERIFY(sizes.size() <= packages.size());

    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    if (cached) {
        // The file's name is made of package name, version and architecture, as in apt's cache. It
        // stays empty: the row expects the package to count as cached by its name alone.
        QFile archive(cache.filePath(QStringLiteral("hello_2.10-3_amd64.deb")));
        QVERIFY(archive.open(QIODevice::WriteOnly));
    }
    STEP(open(QString(), true, Preview::Leave));
    // Set before the simulation ends, because the cache is looked at when the sizes have come. The
    // machine's own cache could hold one of these packages and change the result.
    setup->paths.downloadCache = cache.path();
    WAIT_COMPARE(simulations(), 1);
    for (qsizetype i = 0; i < sizes.size(); ++i)
        emitSignal(
            FakePackageKit::packageSignal(probe->previewPath(), InfoInstalling, packages[i]));
    emitSignal(FakePackageKit::finishedSignal(probe->previewPath(), ExitSuccess));
    WAIT_COMPARE(fake.callsOf(getDetails).size(), 1);
    const QString sizing = fake.callsOf(getDetails).first().path;
    WAIT_COMPARE(pendingCalls(), 0);
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        QVariantMap details{{QStringLiteral("package-id"), packages[i]},
                            {QStringLiteral("size"), sizes[i]}};
        // With an unpacked size the service sends both figures, and size then means the unpacked
        // one. Without it size is all there is and stands for the download.
        if (unpacked > 0)
            details = {{QStringLiteral("package-id"), packages[i]},
                       {QStringLiteral("download-size"), sizes[i]},
                       {QStringLiteral("size"), unpacked}};
        emitSignal(FakePackageKit::detailsSignal(sizing, details));
    }
    emitSignal(FakePackageKit::finishedSignal(sizing, ExitSuccess));
    WAIT_VERIFY(!probe->previewing());

    if (!expectedRow.isEmpty())
        QCOMPARE(row(), expectedRow);
    // A stop is told in the status line and also disables the button, before anyone is asked for a
    // password.
    QCOMPARE(status(), stopped ? noSpace : QString());
    QCOMPARE(probe->installButton()->isEnabled(), !stopped);
    QCOMPARE(probe->installAllowed(), !stopped);
    // The figures are behind Details.
    if (stopped)
        QVERIFY2(probe->details().startsWith(stoppedFor), qPrintable(probe->details()));
    settle();
    // Neither outcome may have started an installation by itself.
    QCOMPARE(installRequests(FlagAllowReinstall), 0);
}

// A service that keeps its name but stops reporting leaves the dialog closable once the bound
// has passed; the wait for the password has no bound.
void TransactionTest::serviceStopsAnswering_data()
{
    // What the service reported before it fell silent. An empty list is silence right after the
    // accepted request.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QList<uint>>("statuses"); // reported before the silence

    QTest::newRow("silent after the request") << QStringLiteral("en_US") << QList<uint>{};
    QTest::newRow("silent while installing, German")
        << QStringLiteral("de_DE") << QList<uint>{StatusInstall};
    QTest::newRow("the password answered, then silent")
        << QStringLiteral("en_US") << QList<uint>{StatusWaitingForAuth, StatusInstall};
}

// The service keeps its name, so no loss is noticed; only the passing of time can end the attempt.
// The end must leave the service's work alone and let the user close the dialog.
void TransactionTest::serviceStopsAnswering()
{
    QFETCH(QString, locale);
    QFETCH(QList<uint>, statuses);

    QLocale::setDefault(QLocale(locale));
    const bool german = locale == QLatin1String("de_DE");
    STEP(open());
    const int bound = 400;
    // Shortened before the attempt starts, so that the attempt is timed with it from the
    // beginning.
    probe->silenceTimer()->setInterval(bound);
    STEP(reachInstalling(false));
    const QString attempt = path();

    for (const uint status : statuses) {
        emitProperties({{QStringLiteral("Status"), status}});
        // While the service waits for a password its silence is normal. Three times the limit must
        // pass without ending the attempt; the next status starts the timing again.
        if (status == StatusWaitingForAuth) {
            // However long the password takes is the user's.
            QTest::qWait(3 * bound);
            QVERIFY(probe->running());
        }
    }

    // Escape does nothing while the service neither finishes nor allows cancelling.
    leave(Escape);
    QVERIFY(setup->isVisible());
    // Nothing is sent from here on; the limit alone ends the attempt.
    WAIT_VERIFY(probe->idle());
    QCOMPARE(status(), german ? stoppedAnsweringDe : stoppedAnswering);
    QCOMPARE(probe->closeButton()->text(), closeText(locale));
    QVERIFY(probe->closeButton()->isEnabled());
    // The transaction is the service's: nothing cancels it.
    delivered();
    // The installation may still be going on in the service, so the dialog stops following it but
    // does not send a Cancel.
    QCOMPARE(fake.callsOf(cancel).size(), 0);
    // What it still sends changes nothing.
    emitSignal(FakePackageKit::finishedSignal(attempt, ExitSuccess));
    settle();
    QCOMPARE(status(), german ? stoppedAnsweringDe : stoppedAnswering);
    // The point of the limit: the dialog can be closed again.
    leave(CloseButton);
    QVERIFY(!setup->isVisible());
}

// What a later start of the installer hands over: the self-update of the version an idle dialog
// carries installs at once and ends as a self-update does; anything else only brings the dialog
// forward.
void TransactionTest::laterSelfUpdate_data()
{
    // installs is the number of real requests expected in the end. For the dialog that is already
    // installing it is the 1 of the first click.
    QTest::addColumn<QString>("requested");
    QTest::addColumn<bool>("previewOver");
    QTest::addColumn<bool>("installing");
    QTest::addColumn<int>("installs");

    QTest::newRow("carried version, preview over") << version << true << false << 1;
    QTest::newRow("carried version, preview running") << version << false << false << 1;
    QTest::newRow("another version") << QStringLiteral("0.0.1") << true << false << 0;
    QTest::newRow("plain start") << QString() << true << false << 0;
    QTest::newRow("carried version, already installing") << version << true << true << 1;
}

// Only the version the dialog carries, handed to an idle dialog, may start an installation. The
// other rows show that a plain start, another version and a running attempt leave things as they
// are.
void TransactionTest::laterSelfUpdate()
{
    QFETCH(QString, requested);
    QFETCH(bool, previewOver);
    QFETCH(bool, installing);
    QFETCH(int, installs);

    STEP(open(QString(), true, previewOver ? Preview::Finish : Preview::Leave));
    if (installing)
        STEP(reachInstalling(false));
    // Called while the preview may still be running; the self-update then has to wait for its end
    // like a click would.
    setup->bringForward(requested);
    QVERIFY(setup->isVisible());
    if (!previewOver)
        STEP(finishPreview()); // the self-update goes on once the preview is over
    // Both waits come before the count, because the check is that no further request was made, and
    // one could still be on its way.
    if (installing || installs == 0) {
        settle();
        delivered();
        QCOMPARE(installRequests(FlagAllowReinstall), qsizetype(installs));
        // The dialog does not become a self-update in these cases, so it will neither close nor
        // start the product by itself.
        QCOMPARE(probe->expectedVersion(), QString());
        QCOMPARE(probe->running(), installing);
        return;
    }
    QVERIFY(probe->running());
    WAIT_COMPARE(installRequests(FlagAllowReinstall), 1);
    setInstalled(Matching);
    emitSignal(FakePackageKit::finishedSignal(path(), ExitSuccess));
    WAIT_VERIFY(probe->idle());
    QVERIFY(probe->installCompleted());
    // Ends like a self-update from the command line: dialog accepted, product started, one request
    // in all.
    QVERIFY(!setup->isVisible());
    QCOMPARE(setup->result(), int(QDialog::Accepted));
    WAIT_VERIFY(QFile::exists(tools->productRecord()));
    QCOMPARE(installRequests(FlagAllowReinstall), 1);
}

// What the dialog does after Remove or Repair.
enum RemovalTask { RemoveTask, RepairTask };
// How far a removal gets and how it ends. The names without "SecondStep" concern the removal
// itself; those two concern the installation that follows it in a repair.
enum RemovalScript {
    RemovedScript,
    RemovalRefused,
    RemovalCancelled,
    RemovalLost,
    RemovalLockHeld,
    RemovalSilent,
    PlanEssential, // refused before the password
    QuestionDeclined,
    SecondStepRefused, // a repair's installation
    SecondStepFailed,
};

// Remove and Repair from the dialog against the scripted service: the plan before the password,
// the question that names what goes, the removal, and each end's sentence; a repair installs
// again once dpkg shows Orvelle gone, and says so where that does not happen.
void TransactionTest::removeAndRepair_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("task");
    QTest::addColumn<bool>("dependent"); // a package that depends on Orvelle goes with it
    QTest::addColumn<int>("script");
    QTest::addColumn<QString>("expected");

    const QString en = QStringLiteral("en_US");
    const QString de = QStringLiteral("de_DE");
    // Begins with a blank because it is appended to other sentences. After a removal that did not
    // happen, the user has to learn that the product is still there.
    const QString stillInstalled = QStringLiteral(" Orvelle is still installed.");
    QTest::newRow("removed") << en << int(RemoveTask) << false << int(RemovedScript)
                             << text("Orvelle was removed.");
    QTest::newRow("removed, German")
        << de << int(RemoveTask) << false << int(RemovedScript) << text("Orvelle wurde entfernt.");
    // The dependent package goes along. It is named in the question and again in the end sentence.
    QTest::newRow("removed with a dependent named and asked")
        << en << int(RemoveTask) << true << int(RemovedScript)
        << text("Orvelle was removed. Also removed: orvelle-plugin.");
    QTest::newRow("authorization refused")
        << en << int(RemoveTask) << false << int(RemovalRefused)
        << text("System authorization was not granted.") + stillInstalled;
    QTest::newRow("authorization refused, German")
        << de << int(RemoveTask) << false << int(RemovalRefused)
        << text("Die Systemfreigabe wurde nicht erteilt. Orvelle ist weiter installiert.");
    QTest::newRow("cancelled") << en << int(RemoveTask) << false << int(RemovalCancelled)
                               << text("Removal cancelled.") + stillInstalled;
    QTest::newRow("service lost") << en << int(RemoveTask) << false << int(RemovalLost)
                                  << text("The connection to the package service was lost.") +
                                         stillInstalled;
    QTest::newRow("lock held and given up")
        << en << int(RemoveTask) << false << int(RemovalLockHeld)
        << text("Another package manager was busy. Orvelle is still installed; try again when "
                "it has finished.");
    // Without an answer from the service it is not known what was removed, so the sentence does
    // not say whether the product is still installed.
    QTest::newRow("silent") << en << int(RemoveTask) << false << int(RemovalSilent)
                            << text("The package service stopped answering while removing "
                                    "Orvelle.");
    // The simulation already fails over a package the system needs, so neither a question nor a
    // password prompt may come.
    QTest::newRow("a package the system needs: refused before the password")
        << en << int(RemoveTask) << false << int(PlanEssential)
        << text("Orvelle cannot be removed: it would remove packages that this system needs "
                "(dpkg).");
    // Declining leaves no sentence behind, just as before the click.
    QTest::newRow("question declined")
        << en << int(RemoveTask) << true << int(QuestionDeclined) << QString();
    QTest::newRow("repaired") << en << int(RepairTask) << false << int(RemovedScript)
                              << installed(version);
    QTest::newRow("repaired, German") << de << int(RepairTask) << false << int(RemovedScript)
                                      << text("Orvelle %1 ist installiert.").arg(version);
    QTest::newRow("repair: the removal refused")
        << en << int(RepairTask) << false << int(RemovalRefused)
        << text("System authorization was not granted.") + stillInstalled;
    // The first half of the repair has succeeded, so the sentence has to say that the product is
    // now gone.
    QTest::newRow("repair: the installation refused")
        << en << int(RepairTask) << false << int(SecondStepRefused)
        << text("System authorization was not granted. Orvelle is now not installed.");
    QTest::newRow("repair: the installation refused, German")
        << de << int(RepairTask) << false << int(SecondStepRefused)
        << text("Die Systemfreigabe wurde nicht erteilt. Orvelle ist jetzt nicht installiert.");
    QTest::newRow("repair: the installation failed")
        << en << int(RepairTask) << false << int(SecondStepFailed)
        << text("The installation could not be completed. Orvelle is now not installed.");
}

// Goes through a removal in its four steps: find the installed package, simulate its removal, ask,
// remove. A repair adds an installation through the usual way at the end.
void TransactionTest::removeAndRepair()
{
    QFETCH(QString, locale);
    QFETCH(int, task);
    QFETCH(bool, dependent);
    QFETCH(int, script);
    QFETCH(QString, expected);

    QLocale::setDefault(QLocale(locale));
    const bool german = locale == QLatin1String("de_DE");
    const bool repair = task == RepairTask;
    const QString resolve = QStringLiteral("Resolve");
    const QString removePackages = QStringLiteral("RemovePackages");
    // The id the service gives for the installed package. The removal has to use exactly this one,
    // which is checked further down.
    const QString orvelleId =
        QStringLiteral("orvelle;%1;%2;manual:local").arg(version, hostArchitecture());
    const QString dependentId = QStringLiteral("orvelle-plugin;1.0;all;manual:local");
    // The transactions of the plan and the removal are not the installation's, so path() does not
    // give them; the newest one the fake handed out does. With none yet, value() gets the index -1
    // and returns an empty string.
    const auto lastPath = [this] {
        return fake.transactionPaths.value(fake.transactionPaths.size() - 1);
    };

    // The carried version installed; for a repair its program file is missing.
    if (repair)
        tools->setVerifyOutput("missing     /usr/bin/orvelle\n");
    setup = std::make_unique<Setup>(QString());
    probe = std::make_unique<SetupProbe>(*setup);
    tools->apply(setup->paths);
    tools->setInstalled(version, hostArchitecture());
    setup->show();
    setup->readPackage();
    WAIT_COMPARE(simulations(), 1);
    emitSignal(FakePackageKit::finishedSignal(probe->previewPath(), ExitSuccess));
    WAIT_VERIFY(!probe->previewing());
    QVERIFY(probe->removeButton()->isVisible());
    QVERIFY(probe->removeButton()->isEnabled());
    // Remove must not be what Return presses.
    QVERIFY(!probe->removeButton()->isDefault());
    QCOMPARE(probe->removeButton()->text(),
             german ? text("Orvelle entfernen …") : text("Remove Orvelle…"));
    // With the files intact there is nothing to install; with one missing the button is enabled
    // and means Repair.
    QCOMPARE(probe->installButton()->isEnabled(), repair);
    if (repair) {
        // Said before the password, with the files behind Details.
        WAIT_COMPARE(status(), (german ? text("Orvelle %1 ist installiert, aber einige seiner "
                                              "Dateien fehlen oder wurden verändert. Reparieren "
                                              "installiert es erneut aus diesem "
                                              "Installationsprogramm.")
                                       : text("Orvelle %1 is installed, but some of its files are "
                                              "missing or changed. Repair installs it again from "
                                              "this installer."))
                                   .arg(version));
        // dpkg's line goes behind Details as it is, so the user can see which file is meant.
        QCOMPARE(probe->details(), QStringLiteral("missing     /usr/bin/orvelle"));
        QCOMPARE(probe->installButton()->text(), german ? text("Reparieren") : text("Repair"));
    }
    WAIT_COMPARE(pendingCalls(), 0);
    // From here on the record holds the calls of the removal alone, which lets the test count from
    // 1.
    fake.calls.clear();

    (repair ? probe->installButton() : probe->removeButton())->click();
    // The plan: the installed package resolved, its removal simulated; no password for either.
    WAIT_COMPARE(fake.callsOf(resolve).size(), 1);
    // The service's answer to Resolve: the package under the id it is installed with.
    emitSignal(FakePackageKit::packageSignal(lastPath(), InfoInstalled, orvelleId));
    emitSignal(FakePackageKit::finishedSignal(lastPath(), ExitSuccess));
    WAIT_COMPARE(fake.callsOf(removePackages).size(), 1);
    // The first RemovePackages must carry the simulate flag; without it the package would be gone
    // before the question was asked.
    QCOMPARE(fake.callsOf(removePackages)[0].arguments.value(0).toULongLong(),
             qulonglong(FlagSimulate));
    if (script == PlanEssential) {
        // The reason names dpkg as the package that would lose its dependency, and the sentence
        // repeats that name in brackets.
        emitSignal(FakePackageKit::errorCodeSignal(
            lastPath(), ErrorDepResolutionFailed,
            QStringLiteral("The following packages have unmet dependencies:\n  dpkg: Depends: "
                           "orvelle but it is not going to be installed\n")));
        emitSignal(FakePackageKit::finishedSignal(lastPath(), ExitFailed));
        WAIT_VERIFY(probe->stage() == Setup::Stage::Idle);
        QCOMPARE(status(), expected);
        QVERIFY(!openRemoveQuestion());
        settle();
        delivered();
        QCOMPARE(fake.callsOf(removePackages).size(), 1); // only the simulation
        return;
    }
    // The plan names the product itself and, in some rows, a package that depends on it. Only the
    // second has to be pointed out in the question.
    emitSignal(FakePackageKit::packageSignal(lastPath(), InfoRemoving, orvelleId));
    if (dependent)
        emitSignal(FakePackageKit::packageSignal(lastPath(), InfoRemoving, dependentId));
    emitSignal(FakePackageKit::finishedSignal(lastPath(), ExitSuccess));

    // The question names what goes, and nothing is removed before it is answered.
    WAIT_VERIFY(openRemoveQuestion());
    QMessageBox *question = openRemoveQuestion();
    QCOMPARE(
        question->text(),
        repair
            ? (german ? text("Orvelle %1 reparieren?") : text("Repair Orvelle %1?")).arg(version)
            : (german ? text("Orvelle %1 entfernen?") : text("Remove Orvelle %1?")).arg(version));
    // The name must appear when the package is affected and must not when it is not.
    QCOMPARE(question->informativeText().contains(QLatin1String("orvelle-plugin")), dependent);
    if (repair)
        QVERIFY(question->informativeText().contains(german ? text("zweimal nach dem Passwort")
                                                            : text("asks for the password twice")));
    QCOMPARE(question->defaultButton()->text(), german ? text("Abbrechen") : text("Cancel"));
    QCOMPARE(question->escapeButton(), question->defaultButton());
    settle();
    // Still the one simulation, while the question is open.
    QCOMPARE(fake.callsOf(removePackages).size(), 1);
    if (script == QuestionDeclined) {
        QTest::keyClick(question, Qt::Key_Escape);
        WAIT_VERIFY(probe->stage() == Setup::Stage::Idle);
        settle();
        delivered();
        QCOMPARE(fake.callsOf(removePackages).size(), 1);
        QVERIFY(probe->removeButton()->isEnabled());
        return;
    }
    // Which label the button has depends on the task, so the probe finds it instead of a search by
    // text.
    QAbstractButton *proceed = probe->removeQuestionProceed();
    QVERIFY(proceed);
    proceed->click();

    // The removal itself: the package the plan found, with what depends on it.
    WAIT_COMPARE(fake.callsOf(removePackages).size(), 2);
    // The second call is the real one; the first was the simulation.
    const FakePackageKit::Call removal = fake.callsOf(removePackages)[1];
    // No flags, the one package id, then the two switches of RemovePackages: packages that depend
    // on it may go as well, and packages no longer needed are not cleaned up.
    QCOMPARE(removal.arguments, (QVariantList{qulonglong(0), QStringList{orvelleId}, true, false}));
    QVERIFY(removal.interactiveAuthorization);
    WAIT_VERIFY(probe->running());
    QCOMPARE(probe->closeButton()->text(), german ? text("Abbrechen") : text("Cancel"));
    // Copied because a repair creates another transaction later, and lastPath() would then give
    // that one.
    const QString removalPath = lastPath();
    const auto removalProperties = [&](const QVariantMap &changed) {
        emitSignal(FakePackageKit::propertiesSignal(removalPath, changed, transactionInterface));
    };
    removalProperties(
        {{QStringLiteral("Status"), uint(StatusRemove)}, {QStringLiteral("Percentage"), 40u}});
    WAIT_COMPARE(probe->progressBar()->value(), 40);
    // Each case plays the service's end of the removal; the sentence for it is compared after the
    // switch.
    switch (RemovalScript(script)) {
    case RemovedScript:
    case SecondStepRefused:
    case SecondStepFailed:
        // Set before Finished, because the dialog asks dpkg after the end whether the product is
        // gone, and a repair goes on only if it is.
        tools->setNotInstalled();
        emitSignal(FakePackageKit::packageSignal(removalPath, InfoRemoving, orvelleId));
        if (dependent)
            emitSignal(FakePackageKit::packageSignal(removalPath, InfoRemoving, dependentId));
        emitSignal(FakePackageKit::finishedSignal(removalPath, ExitSuccess));
        break;
    case RemovalRefused:
        emitSignal(FakePackageKit::errorCodeSignal(
            removalPath, ErrorNotAuthorized, QStringLiteral("Failed to obtain authentication.")));
        emitSignal(FakePackageKit::finishedSignal(removalPath, ExitFailed));
        break;
    case RemovalCancelled:
        // As with an installation, the button stays disabled until the service allows cancelling.
        QVERIFY(!probe->closeButton()->isEnabled());
        removalProperties({{QStringLiteral("AllowCancel"), true}});
        WAIT_VERIFY(probe->closeButton()->isEnabled());
        probe->closeButton()->click();
        WAIT_COMPARE(fake.callsOf(cancel).size(), 1);
        QCOMPARE(status(),
                 german ? text("Entfernen wird abgebrochen …") : text("Cancelling the removal…"));
        QVERIFY(setup->isVisible());
        emitSignal(FakePackageKit::finishedSignal(removalPath, ExitCancelled));
        break;
    case RemovalLost:
        fake.vanish(FakePackageKit::Vanish::ReleaseName);
        break;
    case RemovalLockHeld:
        removalProperties({{QStringLiteral("Status"), uint(StatusWaitingForLock)}});
        // Seen first, so the dialog has noted the wait before the error arrives; the end sentence
        // depends on it.
        WAIT_COMPARE(status(), waitingForLock);
        emitSignal(FakePackageKit::errorCodeSignal(removalPath, ErrorCannotGetLock,
                                                   QStringLiteral("E: Could not get lock")));
        emitSignal(FakePackageKit::finishedSignal(removalPath, ExitFailed));
        break;
    case RemovalSilent:
        // The timer has to be running by itself. It is then set to 1 millisecond and started
        // again, so the test does not wait for the real limit.
        QVERIFY(probe->removalSilence()->isActive());
        probe->removalSilence()->setInterval(1);
        probe->removalSilence()->start();
        break;
    // These two scripts have returned before the real removal begins; they are listed so that each
    // value of the enum has its case.
    case PlanEssential:
    case QuestionDeclined:
        break;
    }

    // The other scripts leave the product installed, and a repair must not install over it then.
    if (repair &&
        (script == RemovedScript || script == SecondStepRefused || script == SecondStepFailed)) {
        // Orvelle is gone: the carried package is installed again, through the installation.
        WAIT_COMPARE(installRequests(FlagAllowReinstall), 1);
        QVERIFY(!probe->transactionPath().isEmpty());
        if (script == RemovedScript) {
            setInstalled(Matching);
            // Together with the installed version this shows dpkg to have written the package
            // anew, so the end counts as an installation.
            tools->setModified("1797499999");
            emitSignal(FakePackageKit::finishedSignal(path(), ExitSuccess));
        } else {
            // Refused and failed differ in the error code alone, and each leads to its own
            // sentence with the same addition that the product is now gone.
            emitSignal(FakePackageKit::errorCodeSignal(
                path(), script == SecondStepRefused ? ErrorNotAuthorized : ErrorInternalError,
                QStringLiteral("no")));
            emitSignal(FakePackageKit::finishedSignal(path(), ExitFailed));
        }
    }
    // A removal ends in one of two stages, and until then the dialog may be idle for a moment
    // between two steps. Waiting for idle alone could therefore be too early.
    WAIT_VERIFY(probe->idle() &&
                (probe->stage() == Setup::Stage::Idle || probe->stage() == Setup::Stage::Done));
    WAIT_COMPARE(status(), expected);
    QVERIFY(setup->isVisible());
    // Gone after a removal that went through, and after a repair whose second half failed. A
    // finished repair has the product installed again, and in the remaining cases it was never
    // removed.
    const bool gone = script == RemovedScript
                          ? !repair
                          : (script == SecondStepRefused || script == SecondStepFailed);
    // Where Orvelle is gone the carried version is offered; where it stays, so does Remove.
    WAIT_COMPARE(probe->removeButton()->isVisible(), !gone);
    // The dialog is now like one opened on a system without the product, and offers a plain
    // installation.
    if (gone) {
        QCOMPARE(probe->installButton()->text(), german ? text("Installieren") : text("Install"));
        WAIT_VERIFY(probe->installButton()->isEnabled());
        // Return installs; it does not close the dialog.
        if (!repair)
            QCOMPARE(setup->focusWidget(), probe->installButton());
    }
    if (repair && script == RemovedScript)
        QVERIFY(probe->installCompleted());
}

// dpkg's reason for the repair is said during the reading; the preview that starts then must not
// leave the status empty once it has found nothing to change.
void TransactionTest::unfinishedSaidAfterPreview()
{
    // The dialog is set up step by step, as the state of dpkg has to be in place before the
    // package is read.
    setup = std::make_unique<Setup>(QString());
    probe = std::make_unique<SetupProbe>(*setup);
    tools->apply(setup->paths);
    // dpkg knows the package in the right version but has not finished installing it. The version
    // alone would look fine, so the dialog has to look at the state too.
    tools->setUnfinished(version, hostArchitecture());
    setup->show();
    setup->readPackage();
    QVERIFY(probe->previewing());
    WAIT_COMPARE(simulations(), 1);
    // The simulation lists nothing. Its end normally clears the way for Install without a word,
    // which is just where the sentence about the repair could get lost.
    emitSignal(FakePackageKit::finishedSignal(probe->previewPath(), ExitSuccess));
    WAIT_VERIFY(!probe->previewing());
    QCOMPARE(probe->installButton()->text(), text("Repair"));
    QVERIFY(probe->installButton()->isEnabled());
    QCOMPARE(status(), text("Orvelle %1 was not installed completely: a step of its installation "
                            "failed. Repair installs it again from this installer.")
                           .arg(version));
}

// The order of the steps is the point here: start the bus, set the environment, create the
// application, run the tests. The bus object lives until main returns, so the daemon outlasts the
// tests.
int main(int argc, char **argv)
{
    // The bus must exist before the installer's first use of the system bus, which Qt caches.
    PrivateBus bus;
    // Without a bus there is nothing to test against; a status other than 0 tells the caller so.
    if (bus.address.isEmpty()) {
        qCritical("dbus-daemon did not start");
        return 1;
    }
    // Leads systemBus() to the private bus. It has to be set before the first use, since a
    // connection once opened keeps its address.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address);
    // Lets the tests run on a machine without a display. A platform chosen by the caller is
    // respected, for example to watch the dialogs.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    // Many tests close their dialog, which is the last window. Without this Qt would ask the
    // application to quit, and the waits of later tests could be cut short.
    app.setQuitOnLastWindowClosed(false);
    TransactionTest test(QString::fromUtf8(bus.address));
    // The result is the number of failed tests, limited to 127, so 0 means success; the arguments
    // select tests and the form of the output.
    return QTest::qExec(&test, argc, argv);
}

#include "transactiontest.moc"
