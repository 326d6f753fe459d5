/*
 * Checks what the dialog shows and allows after it has asked the package database for the
 * installed version. Each row of the table first brings a Setup to one known state, with the
 * carried 1.5.1 read and also installed, then swaps in its own stub tools and refreshes. Label,
 * version, architecture, button and status line must then all match the row, so a value left over
 * from the first state shows up as a failure. The default locale is shared by the whole process
 * and decides the language of the texts; it is set before a Setup is made and put back after each
 * test.
 */
#include "common/packagefixtures.h"
#include "common/sentences.h"
#include "common/setupprobe.h"

#include <QTemporaryDir>
#include <QTest>

#include <optional>

// The installed-state check: the database's answers come from stub dpkg-query scripts; the
// version comparison is the real /usr/bin/dpkg unless a row replaces it.

// Reads the installed state as the dialog does, without blocking it, and waits for the answer:
// whether the state was determined, or nothing when no answer came.
static std::optional<bool> refreshed(Setup &setup)
{
    std::optional<bool> determined;
    setup.refreshInstalled([&determined](bool answer) { determined = answer; });
    // qWait runs the event loop, without which the answer could not be delivered while this
    // function waits. The loop gives up after 4000 passes of 5 ms, about 20 seconds, and the
    // optional is then still empty, which callers can tell apart from an answer of false.
    for (int waited = 0; !determined && waited < 20000; waited += 5)
        QTest::qWait(5);
    return determined;
}

// Qt Test runs initTestCase before it asks for the rows, so the data function can already use
// host; cleanup runs after every row.
class InstalledStateTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void refreshInstalled_data();
    void refreshInstalled();
    void packageNotValid();

private:
    QTemporaryDir work;
    // Stands for dpkg's journal: a package run elsewhere on this machine must not show here.
    QTemporaryDir emptyJournal;
    QString host;
    // Path of a stub that reports 1.5.1 for this machine's architecture. It is written once and is
    // the starting point of each row.
    QString sameVersionInstalled;
    // Numbers the scripts, so that a new one (tool-2, tool-3) does not overwrite
    // sameVersionInstalled, which is tool-1 and is needed until the last row.
    int scripts = 0;

    // Writes a stub tool into the work folder and gives its path. Callers check for an empty path,
    // since a stub that was not written would look like a missing program and could let a row pass
    // for the wrong reason.
    QString script(const QByteArray &body)
    {
        return writeScript(work.path(), QStringLiteral("tool-%1").arg(++scripts), body);
    }
};

namespace
{
// Stands for whatever the status line showed before the call.
const QString earlierMessage = QStringLiteral("an earlier message");
const QByteArray realTool;

// A fixed locale, so that the expected English sentences and button texts do not depend on the
// settings of the machine.
QLocale english()
{
    return QLocale(QLocale::English, QLocale::UnitedStates);
}
} // namespace

void InstalledStateTest::initTestCase()
{
    QVERIFY(work.isValid());
    QLocale::setDefault(english());
    host = hostArchitecture();
    QVERIFY(!host.isEmpty());
    // The doubled backslashes leave \t and \n for the shell's printf to turn into a tab and a line
    // end: status, version and architecture are separated by tabs.
    sameVersionInstalled = script("printf 'installed\\t1.5.1\\t" + host.toLatin1() + "\\n'");
    QVERIFY(!sameVersionInstalled.isEmpty());
}

// Runs even when a comparison has ended the row early, so a failed German row does not turn the
// following rows German.
void InstalledStateTest::cleanup()
{
    QLocale::setDefault(english());
}

// Each row streams its values in the order of these columns, and a value of another type stops the
// test. Where the status column holds earlierMessage, the refresh must leave the status line as it
// was.
void InstalledStateTest::refreshInstalled_data()
{
    QTest::addColumn<QString>("updateTo");
    QTest::addColumn<bool>("german");
    QTest::addColumn<QByteArray>("query");      // stub dpkg-query body; empty: no such program
    QTest::addColumn<QByteArray>("comparison"); // stub dpkg body; empty: the real one
    QTest::addColumn<bool>("determined");
    QTest::addColumn<QString>("installedLabel");
    QTest::addColumn<QString>("installedVersion");
    QTest::addColumn<QString>("installedArchitecture");
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("status");

    const QByteArray h = host.toLatin1();
    // Builds a shell command, not the output itself: "installed", "1.4.0" and "amd64" give printf
    // 'installed\t1.4.0\tamd64\n'. Rows can therefore append "; exit 2" or a second answer. The
    // values land inside a quoted printf format, so a quote or a percent sign in one of them would
    // change the command.
    auto answer = [](const char *status, const char *version, const QByteArray &arch) {
        return QByteArray("printf '") + status + "\\t" + version + "\\t" + arch + "\\n'";
    };
    const QString unknown = QStringLiteral("Unknown");
    const QString undetermined = QStringLiteral("The installed version could not be determined.");
    const QString newer = QStringLiteral("A newer version of Orvelle is already installed.");
    const QString install = QStringLiteral("Install");
    // The button text of the state before the call, which an undetermined answer leaves alone.
    const QString reinstall = QStringLiteral("Reinstall");

    // Undetermined: the button keeps its text and is disabled, the earlier version is forgotten.
    QTest::newRow("exit code 2") << QString() << false
                                 << QByteArray(answer("installed", "1.5.1", h) + "; exit 2")
                                 << realTool << false << unknown << QString() << QString()
                                 << reinstall << false << undetermined;
    // The answer is complete before the shell kills itself: good output does not count when the
    // tool did not end normally.
    QTest::newRow("killed by a signal")
        << QString() << false << QByteArray(answer("installed", "1.5.1", h) + "; kill -KILL $$")
        << realTool << false << unknown << QString() << QString() << reinstall << false
        << undetermined;
    QTest::newRow("missing program")
        << QString() << false << QByteArray() << realTool << false << unknown << QString()
        << QString() << reinstall << false << undetermined;
    // Trimming "installed, tab, 1.5.1, tab, line end" takes the last tab too and leaves two fields
    // instead of three. For an installed package that is undetermined; for the status
    // config-files, further down, the same shape is accepted.
    QTest::newRow("trailing empty field trimmed away")
        << QString() << false << answer("installed", "1.5.1", QByteArray()) << realTool << false
        << unknown << QString() << QString() << reinstall << false << undetermined;
    // Success without output says nothing about the package. Exit code 1 is what stands for a
    // package that is not installed.
    QTest::newRow("empty answer") << QString() << false << QByteArray("exit 0") << realTool << false
                                  << unknown << QString() << QString() << reinstall << false
                                  << undetermined;
    // Two lines, one for each architecture, do not name a single installed version, so neither of
    // them is picked.
    QTest::newRow("two instances")
        << QString() << false
        << QByteArray(answer("installed", "1.5.1", h) + "; " + answer("installed", "1.5.1", "i386"))
        << realTool << false << unknown << QString() << QString() << reinstall << false
        << undetermined;
    QTest::newRow("exit code 2, German")
        << QString() << true << QByteArray("exit 2") << realTool << false
        << QStringLiteral("Unbekannt") << QString() << QString()
        << QStringLiteral("Erneut installieren") << false
        << QStringLiteral("Der Installationsstand konnte nicht ermittelt werden.");

    // Not installed.
    QTest::newRow("configuration files remain")
        << QString() << false << answer("config-files", "1.5.1", h) << realTool << true
        << Sentence::noInstalledVersion << QString() << QString() << install << true
        << earlierMessage;
    // Removed through the package service (apt): dpkg keeps the record without a version or an
    // architecture, and the tool's output, trimmed, is the status word alone.
    QTest::newRow("removed by the package service")
        << QString() << false << answer("not-installed", "", "") << realTool << true
        << Sentence::noInstalledVersion << QString() << QString() << install << true
        << earlierMessage;
    QTest::newRow("configuration files remain, no architecture recorded")
        << QString() << false << answer("config-files", "1.5.1", "") << realTool << true
        << Sentence::noInstalledVersion << QString() << QString() << install << true
        << earlierMessage;
    // A step of dpkg's failed for the carried version: a repair is offered, and said why.
    const QString unfinished =
        QStringLiteral("Orvelle 1.5.1 was not installed completely: a step of its installation "
                       "failed. Repair installs it again from this installer.");
    // Repair is expected only when the unfinished version equals the carried one, 1.5.1.
    const QString repair = QStringLiteral("Repair");
    QTest::newRow("half installed")
        << QString() << false << answer("half-installed", "1.5.1", h) << realTool << true
        << QStringLiteral("1.5.1") << QStringLiteral("1.5.1") << host << repair << true
        << unfinished;
    QTest::newRow("half configured")
        << QString() << false << answer("half-configured", "1.5.1", h) << realTool << true
        << QStringLiteral("1.5.1") << QStringLiteral("1.5.1") << host << repair << true
        << unfinished;
    QTest::newRow("half configured, German")
        << QString() << true << answer("half-configured", "1.5.1", h) << realTool << true
        << QStringLiteral("1.5.1") << QStringLiteral("1.5.1") << host
        << QStringLiteral("Reparieren") << true
        << QString::fromUtf8("Orvelle 1.5.1 wurde nicht fertig installiert: Ein Schritt der "
                             "Installation ist fehlgeschlagen. Reparieren installiert es erneut "
                             "aus diesem Installationsprogramm.");
    // The state itself is determined and the button says Repair, but with an update-to version it
    // stays disabled.
    QTest::newRow("self-update, half configured: left to the user")
        << QStringLiteral("1.5.1") << false << answer("half-configured", "1.5.1", h) << realTool
        << true << QStringLiteral("1.5.1") << QStringLiteral("1.5.1") << host << repair << false
        << unfinished;
    // An unfinished 1.0.0 counts as not installed: its version is not kept, and a plain
    // installation is offered instead of a repair.
    QTest::newRow("half installed, another version")
        << QString() << false << answer("half-installed", "1.0.0", h) << realTool << true
        << Sentence::noInstalledVersion << QString() << QString() << install << true
        << earlierMessage;
    // The status word is compared with its case, so "Installed" is just another status that does
    // not mean installed.
    QTest::newRow("status word in another case")
        << QString() << false << answer("Installed", "1.5.1", h) << realTool << true
        << Sentence::noInstalledVersion << QString() << QString() << install << true
        << earlierMessage;
    QTest::newRow("unknown to the database")
        << QString() << false
        << QByteArray("echo 'dpkg-query: no packages found matching orvelle' >&2; exit 1")
        << realTool << true << Sentence::noInstalledVersion << QString() << QString() << install
        << true << earlierMessage;
    // The exit code outranks the output: the same line that means installed with exit code 0 means
    // not installed with 1, and undetermined with 2.
    QTest::newRow("exit 1 whatever the output")
        << QString() << false << QByteArray(answer("installed", "1.5.1", h) + "; exit 1")
        << realTool << true << Sentence::noInstalledVersion << QString() << QString() << install
        << true << earlierMessage;
    QTest::newRow("configuration files remain, German")
        << QString() << true << answer("config-files", "1.5.1", h) << realTool << true
        << Sentence::noInstalledVersionDe << QString() << QString()
        << QStringLiteral("Installieren") << true << earlierMessage;

    // Installed.
    QTest::newRow("empty version field")
        << QString() << false << answer("installed", "", h) << realTool << true << QString()
        << QString() << host << install << true << earlierMessage;
    QTest::newRow("same version") << QString() << false << answer("installed", "1.5.1", h)
                                  << realTool << true << QStringLiteral("1.5.1")
                                  << QStringLiteral("1.5.1") << host << reinstall << true
                                  << earlierMessage;
    // A foreign architecture is recorded and does not change the choice between Reinstall, Update
    // and Install.
    QTest::newRow("same version, other architecture")
        << QString() << false << answer("installed", "1.5.1", "i386") << realTool << true
        << QStringLiteral("1.5.1") << QStringLiteral("1.5.1") << QStringLiteral("i386") << reinstall
        << true << earlierMessage;
    // An update to the version already there has nothing to do, so the button keeps Reinstall but
    // is disabled and the status line says why.
    QTest::newRow("same version, update-to")
        << QStringLiteral("1.5.1") << false << answer("installed", "1.5.1", h) << realTool << true
        << QStringLiteral("1.5.1") << QStringLiteral("1.5.1") << host << reinstall << false
        << Sentence::sameVersion;
    QTest::newRow("older") << QString() << false << answer("installed", "1.4.0", h) << realTool
                           << true << QStringLiteral("1.4.0") << QStringLiteral("1.4.0") << host
                           << QStringLiteral("Update") << true << earlierMessage;
    QTest::newRow("older, update-to")
        << QStringLiteral("1.5.1") << false << answer("installed", "1.4.0", h) << realTool << true
        << QStringLiteral("1.4.0") << QStringLiteral("1.4.0") << host << QStringLiteral("Update")
        << true << earlierMessage;
    // Debian sorts a tilde before the end of the string, so 1.5.1~rc1 is older than 1.5.1,
    // although a plain text comparison would put the longer one last.
    QTest::newRow("older by a tilde")
        << QString() << false << answer("installed", "1.5.1~rc1", h) << realTool << true
        << QStringLiteral("1.5.1~rc1") << QStringLiteral("1.5.1~rc1") << host
        << QStringLiteral("Update") << true << earlierMessage;
    QTest::newRow("newer") << QString() << false << answer("installed", "2.0.0", h) << realTool
                           << true << QStringLiteral("2.0.0") << QStringLiteral("2.0.0") << host
                           << install << false << newer;
    // A missing revision counts as 0, so 1.5.1-1 is newer than the carried 1.5.1.
    QTest::newRow("newer by a revision")
        << QString() << false << answer("installed", "1.5.1-1", h) << realTool << true
        << QStringLiteral("1.5.1-1") << QStringLiteral("1.5.1-1") << host << install << false
        << newer;
    // Equal under Debian rules, but not the same text, and not older.
    QTest::newRow("same version with epoch 0")
        << QString() << false << answer("installed", "0:1.5.1", h) << realTool << true
        << QStringLiteral("0:1.5.1") << QStringLiteral("0:1.5.1") << host << install << false
        << newer;
    // The two escaped bytes are one UTF-8 letter, so the row also checks how the version is
    // decoded. Since the comparison does not find this version older, the dialog treats it as
    // newer.
    QTest::newRow("version the comparison rejects")
        << QString() << false << answer("installed", "1.5.1+\xC3\xBC", h) << realTool << true
        << QStringLiteral("1.5.1+\u00FC") << QStringLiteral("1.5.1+\u00FC") << host << install
        << false << newer;
    // The real comparison would call 1.4.0 older and offer Update. A comparison that fails must
    // not do that: installing stays blocked, as for a newer version.
    QTest::newRow("comparison fails")
        << QString() << false << answer("installed", "1.4.0", h) << QByteArray("exit 2") << true
        << QStringLiteral("1.4.0") << QStringLiteral("1.4.0") << host << install << false << newer;
    // The ulimit keeps this deliberate crash from leaving a core file behind.
    QTest::newRow("comparison crashes")
        << QString() << false << answer("installed", "1.4.0", h)
        << QByteArray("ulimit -c 0; kill -SEGV $$") << true << QStringLiteral("1.4.0")
        << QStringLiteral("1.4.0") << host << install << false << newer;
    QTest::newRow("older, German")
        << QString() << true << answer("installed", "1.4.0", h) << realTool << true
        << QStringLiteral("1.4.0") << QStringLiteral("1.4.0") << host
        << QStringLiteral("Aktualisieren") << true << earlierMessage;
    QTest::newRow("newer, German")
        << QString() << true << answer("installed", "2.0.0", h) << realTool << true
        << QStringLiteral("2.0.0") << QStringLiteral("2.0.0") << host
        << QStringLiteral("Installieren") << false
        << QStringLiteral("Eine neuere Version von Orvelle ist bereits installiert.");
    QTest::newRow("same version, update-to, German")
        << QStringLiteral("1.5.1") << true << answer("installed", "1.5.1", h) << realTool << true
        << QStringLiteral("1.5.1") << QStringLiteral("1.5.1") << host
        << QStringLiteral("Erneut installieren") << false << Sentence::sameVersionDe;
}

// The order matters: the locale comes before the Setup, the first read before the row's stubs, and
// the refresh last. Without the checks in between, a row could pass merely because the first state
// was never reached.
void InstalledStateTest::refreshInstalled()
{
    QFETCH(QString, updateTo);
    QFETCH(bool, german);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, comparison);
    QFETCH(bool, determined);
    QFETCH(QString, installedLabel);
    QFETCH(QString, installedVersion);
    QFETCH(QString, installedArchitecture);
    QFETCH(QString, buttonText);
    QFETCH(bool, enabled);
    QFETCH(QString, status);

    if (german)
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The carried package read by the real tools, with its own version installed: a state every
    // row must leave behind entirely.
    Setup setup(updateTo);
    SetupProbe probe(setup);
    setup.paths.dpkgUpdates = emptyJournal.path();
    // Has to be set before readPackage, which also reads the installed version, as the checks
    // below show.
    setup.paths.dpkgQuery = sameVersionInstalled;
    setup.readPackage();
    QVERIFY(probe.packageValid());
    QCOMPARE(probe.packageVersion(), QStringLiteral("1.5.1"));
    QCOMPARE(probe.installedVersion(), QStringLiteral("1.5.1"));
    QCOMPARE(probe.installButton()->text(),
             german ? QStringLiteral("Erneut installieren") : QStringLiteral("Reinstall"));

    // Set after the first read, so that only the refresh under test can replace it.
    probe.statusLabel()->setText(earlierMessage);
    setup.paths.dpkgQuery =
        query.isEmpty() ? QStringLiteral("/nonexistent/usr/bin/dpkg-query") : script(query);
    QVERIFY(!setup.paths.dpkgQuery.isEmpty());
    // The comparison is replaced only now, so the first read still used the real dpkg.
    if (!comparison.isEmpty())
        QVERIFY(!(setup.paths.dpkg = script(comparison)).isEmpty());

    // Compared as an optional: a refresh that never answers fails the row even where false is
    // expected.
    QCOMPARE(refreshed(setup), std::optional<bool>(determined));
    QCOMPARE(probe.installedVersionLabel()->text(), installedLabel);
    QCOMPARE(probe.installedVersion(), installedVersion);
    QCOMPARE(probe.installedArchitecture(), installedArchitecture);
    QCOMPARE(probe.installButton()->text(), buttonText);
    QCOMPARE(probe.installButton()->isEnabled(), enabled);
    // The button and the permission behind it are checked separately, since one could change
    // without the other.
    QCOMPARE(probe.installAllowed(), enabled);
    QCOMPARE(probe.statusLabel()->text(), status);
}

// Before the package has been accepted the state is shown, but nothing may be installed.
void InstalledStateTest::packageNotValid()
{
    // Braces, because Setup setup(QString()) would declare a function instead of an object.
    Setup setup{QString()};
    SetupProbe probe(setup);
    setup.paths.dpkgUpdates = emptyJournal.path();
    // The same exit code gives an enabled Install button in the table above. Here readPackage is
    // not called, and that alone keeps the button disabled.
    setup.paths.dpkgQuery = script("exit 1");
    QVERIFY(!setup.paths.dpkgQuery.isEmpty());

    QCOMPARE(refreshed(setup), std::optional<bool>(true));
    QCOMPARE(probe.installedVersionLabel()->text(), Sentence::noInstalledVersion);
    QCOMPARE(probe.installButton()->text(), QStringLiteral("Install"));
    QCOMPARE(probe.installAllowed(), false);
    QCOMPARE(probe.installButton()->isEnabled(), false);
}

// The labels and buttons are widgets and need a full application object, not only an event loop.
QTEST_MAIN(InstalledStateTest)
#include "tst_installedstate.moc"
