// The verdict on an installation's end, from what the service said and what dpkg and the files
// show afterwards: a table, without a bus or a window.

#include "service/outcome.h"
#include "service/packagekit.h"

#include <QTest>

using namespace PackageKit;
using Outcome::End;
using Outcome::InstallationEnd;
using How = Outcome::InstallationEnd::How;

// QFETCH and the << rows carry the table's values as QVariants, so the three types from the
// service headers must be known to the meta-type system; without these lines addColumn would not
// compile for them.
Q_DECLARE_METATYPE(Outcome::End)
Q_DECLARE_METATYPE(Outcome::InstallationEnd)
Q_DECLARE_METATYPE(InstalledFiles)

namespace
{
// Stands both for the version the installer carries and for the one dpkg reports, so a row is a
// mismatch only when it changes installedVersion itself.
const QString carried = QStringLiteral("1.5.1");
// Every ending built here lists this package as removed, but the verdict is expected to pass it on
// only in rows that end in Installed.
const QString removedPackage = QStringLiteral("hello;2.10-3;amd64;manual:debian");

// The service finished as asked, and dpkg shows the carried package, unpacked just now.
InstallationEnd installedAsAsked()
{
    // The rows change one or a few fields of this ending, so what a row sets is what its verdict
    // turns on. A field left alone still says success, also in the rows that fail.
    InstallationEnd ending;
    ending.how = How::Finished;
    ending.exit = ExitSuccess;
    ending.removed = {removedPackage};
    ending.carriedVersion = carried;
    ending.carriedArchitecture = QStringLiteral("amd64");
    ending.determined = true;
    ending.installedVersion = carried;
    ending.installedArchitecture = QStringLiteral("amd64");
    ending.installedMark = "1734500000";
    return ending;
}

// Takes the ending by value, so a row's change stays in its own copy and the shared ok reaches the
// next row as it was. The plain function pointer accepts only lambdas without captures.
InstallationEnd with(InstallationEnd ending, void (*change)(InstallationEnd &))
{
    change(ending);
    return ending;
}

// Compared, with an empty list of differing files. A default InstalledFiles is the other case: no
// comparison took place, and the verdict must then be Unverified.
InstalledFiles same()
{
    InstalledFiles files;
    files.compared = true;
    return files;
}
} // namespace

class VerdictTest : public QObject
{
    Q_OBJECT

private slots:
    void verdict_data();
    void verdict();
};

void VerdictTest::verdict_data()
{
    QTest::addColumn<InstallationEnd>("ending");
    QTest::addColumn<InstalledFiles>("files");
    // The expected answer of Outcome::filesDecide: whether the comparison of the files settles
    // this ending. Where it is false the rows still pass same(), so matching files must not turn
    // the verdict into Installed.
    QTest::addColumn<bool>("filesDecide");
    QTest::addColumn<End>("end");
    QTest::addColumn<QString>("detailText");
    QTest::addColumn<QStringList>("removed");

    // The starting point of every row: finished, exit success, carried and installed version and
    // architecture equal, and no reinstall mark set.
    const InstallationEnd ok = installedAsAsked();
    InstalledFiles differing = same();
    differing.differing = {QStringLiteral("/usr/bin/orvelle")};
    const QString text = QStringLiteral("E: the service's own words");
    const QStringList none;

    QTest::newRow("installed and the same files")
        << ok << same() << true << End::Installed << QString() << QStringList{removedPackage};
    QTest::newRow("installed, files differ") << ok << differing << true << End::FilesDiffer
                                             << QStringLiteral("/usr/bin/orvelle") << none;
    QTest::newRow("installed, files could not be compared")
        << ok << InstalledFiles() << true << End::Unverified << QString() << none;
    // The version fields still match here, but with determined false they count for nothing, and
    // success from the service alone is not enough for Installed.
    QTest::newRow("success, dpkg could not be read")
        << with(ok, [](InstallationEnd &e) { e.determined = false; }) << same() << false
        << End::Unverified << QString() << none;
    QTest::newRow("success, another version installed")
        << with(ok, [](InstallationEnd &e) { e.installedVersion = QStringLiteral("1.0.0"); })
        << same() << false << End::Unverified << QString() << none;
    QTest::newRow("success, nothing installed")
        << with(ok,
                [](InstallationEnd &e) {
                    e.installedVersion.clear();
                    e.installedArchitecture.clear();
                })
        << same() << false << End::Unverified << QString() << none;
    QTest::newRow("success, another architecture")
        << with(ok, [](InstallationEnd &e) { e.installedArchitecture = QStringLiteral("arm64"); })
        << same() << false << End::Unverified << QString() << none;
    // A reinstall leaves the version as it was, so only the mark tells whether dpkg unpacked
    // again: 1734500000 before and after means nothing happened.
    QTest::newRow("reinstall that changed nothing")
        << with(ok, [](InstallationEnd &e) { e.reinstallMark = e.installedMark; }) << same()
        << false << End::NotReinstalled << QString() << none;
    // The mark went from 1700000000 to 1734500000, so the package was unpacked anew and the
    // comparison of the files decides as after a first installation.
    QTest::newRow("reinstall that unpacked again")
        << with(ok, [](InstallationEnd &e) { e.reinstallMark = "1700000000"; }) << same() << true
        << End::Installed << QString() << QStringList{removedPackage};
    // The exit is still success, but the reported error takes precedence over it and over what
    // dpkg shows; the service's words become the detail text.
    QTest::newRow("success with an error reported before it")
        << with(ok,
                [](InstallationEnd &e) {
                    e.error = ErrorPackageAlreadyInstalled;
                    e.serviceText = QStringLiteral("already installed");
                })
        << same() << false << End::ServiceReportsInstalled << QStringLiteral("already installed")
        << none;
    // dpkg still shows the carried version in this ending, as it could from an earlier
    // installation; a failed exit must not be read as Installed because of it.
    QTest::newRow("refused authorization")
        << with(ok,
                [](InstallationEnd &e) {
                    e.exit = ExitFailed;
                    e.error = ErrorNotAuthorized;
                    e.serviceText = QStringLiteral("Failed to obtain authentication.");
                })
        << same() << false << End::NotAuthorized
        << QStringLiteral("Failed to obtain authentication.") << none;
    QTest::newRow("lock waited for, then given up")
        << with(ok,
                [](InstallationEnd &e) {
                    e.exit = ExitFailed;
                    e.error = ErrorCannotGetLock;
                    e.waitedForLock = true;
                    e.serviceText = QStringLiteral("E: Could not get lock");
                })
        << same() << false << End::LockBusy << QStringLiteral("E: Could not get lock") << none;
    QTest::newRow("cancelled by the service")
        << with(ok, [](InstallationEnd &e) { e.exit = ExitCancelled; }) << same() << false
        << End::Cancelled << QString() << none;
    QTest::newRow("failed with the service's text")
        << with(ok,
                [](InstallationEnd &e) {
                    e.exit = ExitFailed;
                    e.error = ErrorInternalError;
                    e.serviceText = QStringLiteral("E: the service's own words");
                })
        << same() << false << End::NotCompleted << text << none;
    // With How::Failed the end recorded in failedEnd is the verdict as it stands; the exit left at
    // success by the starting point is not consulted.
    QTest::newRow("failed before the service's word")
        << with(ok,
                [](InstallationEnd &e) {
                    e.how = How::Failed;
                    e.failedEnd = End::ServiceSilent;
                })
        << same() << false << End::ServiceSilent << QString() << none;
    QTest::newRow("a call refused, with the bus's words")
        << with(ok,
                [](InstallationEnd &e) {
                    e.how = How::Failed;
                    e.failedEnd = End::ServiceFailed;
                    e.failedDetails = QStringLiteral("org.freedesktop.DBus.Error.NoReply");
                })
        << same() << false << End::ServiceFailed
        << QStringLiteral("org.freedesktop.DBus.Error.NoReply") << none;
    // Without the service's word, dpkg's facts take its place: the carried version is there, so
    // the files are compared and may still lead to Installed.
    QTest::newRow("service gone after installing, same files") << with(ok, [](InstallationEnd &e) {
        e.how = How::ServiceLost;
        e.exit = 0;
    }) << same() << true << End::Installed << QString() << QStringList{removedPackage};
    QTest::newRow("service gone after installing, files differ")
        << with(ok,
                [](InstallationEnd &e) {
                    e.how = How::ServiceLost;
                    e.exit = 0;
                })
        << differing << true << End::FilesDiffer << QStringLiteral("/usr/bin/orvelle") << none;
    // The installed version is 1.0.0 and not 1.5.1, so nothing shows that the installation took
    // place, and the loss of the service remains the verdict.
    QTest::newRow("service gone before installing")
        << with(ok,
                [](InstallationEnd &e) {
                    e.how = How::ServiceLost;
                    e.exit = 0;
                    e.installedVersion = QStringLiteral("1.0.0");
                })
        << same() << false << End::ServiceLost << QString() << none;
    // The same unchanged mark that means NotReinstalled after a finished run means ServiceLost
    // here, since the service never said it was done.
    QTest::newRow("service gone during a reinstall that had not begun")
        << with(ok,
                [](InstallationEnd &e) {
                    e.how = How::ServiceLost;
                    e.exit = 0;
                    e.reinstallMark = e.installedMark;
                })
        << same() << false << End::ServiceLost << QString() << none;
}

void VerdictTest::verdict()
{
    QFETCH(InstallationEnd, ending);
    QFETCH(InstalledFiles, files);
    QFETCH(bool, filesDecide);
    QFETCH(End, end);
    QFETCH(QString, detailText);
    QFETCH(QStringList, removed);

    // Checked apart from the verdict, because it answers from the ending alone, before there is
    // any comparison of files to look at.
    QCOMPARE(Outcome::filesDecide(ending), filesDecide);
    const Outcome::Verdict verdict = Outcome::installationVerdict(ending, files);
    QCOMPARE(verdict.end, end);
    QCOMPARE(verdict.facts.detailText, detailText);
    QCOMPARE(verdict.facts.removed, removed);
    // Holds for every row, failures included: the version in the facts is the carried one, also
    // where dpkg shows 1.0.0 or nothing.
    QCOMPARE(verdict.facts.version, carried);
}

// No application object is created; the verdict is computed from plain values and needs no event
// loop.
QTEST_APPLESS_MAIN(VerdictTest)
#include "tst_verdict.moc"
