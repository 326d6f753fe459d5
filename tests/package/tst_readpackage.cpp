/*
 * Runs Setup::readPackage() with chosen package, tool and journal paths and checks through
 * SetupProbe what the dialog then shows and stores. The paths are replaced after Setup is
 * constructed and before readPackage() is called. initTestCase() builds the unusual packages and
 * the "not installed" stub that several tests share, and script() writes further stubs next to
 * them as a test needs them. Some rows change the default locale, which is process-wide, so
 * cleanup() sets it back to English after each one.
 */
#include "common/packagefixtures.h"
#include "common/sentences.h"
#include "common/setupprobe.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Reading the carried package: real packages built with dpkg-deb and read by the real tools, and
// stub tools for the answers dpkg-deb cannot be made to give. The installed-state query is always
// a stub here, so that the machine's package database plays no part.
class ReadPackageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void readPackage_data();
    void readPackage();
    void temporaryDirectoryUnusable();
    void installedSize_data();
    void installedSize();
    void toolCommandLines();
    void selfUpdateStart_data();
    void selfUpdateStart();

private:
    QTemporaryDir work;
    // Stands for dpkg's journal: a package run elsewhere on this machine must not show here.
    QTemporaryDir emptyJournal;
    QString host;
    QString foreign;
    // This and the next three hold file paths of packages built in initTestCase(), not package
    // names or architectures.
    QString otherName;
    QString upperCaseName;
    QString architectureAll;
    QString foreignArchitecturePackage;
    QString notInstalledQuery;
    // Numbers the stubs, so that one written later never replaces one that a path of Setup or
    // notInstalledQuery still names.
    int scripts = 0;

    // Writes a stub tool and returns its path. The path is empty when writing failed, which is why
    // callers check it before they run anything.
    QString script(const QByteArray &body)
    {
        return writeScript(work.path(), QStringLiteral("tool-%1").arg(++scripts), body);
    }
};

namespace
{
const QString productPackage = QStringLiteral(":/setup/orvelle.deb");
// What the version labels show until a value is known. A row that expects it says that the reading
// never got that far.
const QString pending = QStringLiteral("\u2026");
// The package line before architecture and size have been filled in.
const QString unchangedPackageLine = QStringLiteral("Linux");

// Expected when no copy of the package can be made: the resource is missing or the temporary
// directory is unusable.
QString extractionFailed(bool german)
{
    return german ? QStringLiteral("Das Installationspaket konnte nicht entpackt werden.")
                  : QStringLiteral("The installer could not extract its package.");
}
// Expected when the reader's answer is refused: another name, an empty field, a wrong number of
// fields, or a reader that failed or crashed.
QString unreadable(bool german)
{
    return german ? QStringLiteral("Das eingebettete Orvelle-Paket konnte nicht gelesen werden.")
                  : QStringLiteral("The embedded Orvelle package could not be read.");
}
// Expected when the package was read well but its version is not, character for character, the
// requested one.
QString versionMismatch(bool german)
{
    return german ? QStringLiteral("Das Paket enthält eine andere als die angeforderte Version.")
                  : QStringLiteral("The package contains a different version than requested.");
}
// Expected when the architecture is neither "all" nor the host's, and also when the host's could
// not be found out.
QString incompatible(bool german)
{
    return german
               ? QStringLiteral("Dieses Paket benötigt ein kompatibles Debian- oder Ubuntu-System.")
               : QStringLiteral("This package requires a compatible Debian or Ubuntu system.");
}
QString notInstalled(bool german)
{
    return german ? Sentence::noInstalledVersionDe : Sentence::noInstalledVersion;
}

QLocale english()
{
    return QLocale(QLocale::English, QLocale::UnitedStates);
}
QLocale german()
{
    return QLocale(QLocale::German, QLocale::Germany);
}
} // namespace

void ReadPackageTest::initTestCase()
{
    QVERIFY(work.isValid());
    QLocale::setDefault(english());
    host = hostArchitecture();
    QVERIFY(!host.isEmpty());
    foreign = foreignArchitecture();

    QString error;
    // The name begins with "orvelle", so a check of the prefix alone would wrongly accept it.
    otherName =
        buildPackage(work.path(), QStringLiteral("other-name"), QStringLiteral("orvelle-tools"),
                     QStringLiteral("1.5.1"), host, &error);
    QVERIFY2(!otherName.isEmpty(), qPrintable(error));
    upperCaseName = buildPackage(work.path(), QStringLiteral("upper-case"),
                                 QStringLiteral("Orvelle"), QStringLiteral("1.5.1"), host, &error);
    QVERIFY2(!upperCaseName.isEmpty(), qPrintable(error));
    architectureAll = buildPackage(work.path(), QStringLiteral("all"), QStringLiteral("orvelle"),
                                   QStringLiteral("1.5.1"), QStringLiteral("all"), &error);
    QVERIFY2(!architectureAll.isEmpty(), qPrintable(error));
    foreignArchitecturePackage =
        buildPackage(work.path(), QStringLiteral("foreign"), QStringLiteral("orvelle"),
                     QStringLiteral("1.5.1"), foreign, &error);
    QVERIFY2(!foreignArchitecturePackage.isEmpty(), qPrintable(error));

    // Behaves as dpkg-query does for an unknown package: nothing on standard output, a message on
    // standard error and exit code 1.
    notInstalledQuery = script("echo 'dpkg-query: no packages found matching orvelle' >&2; exit 1");
    QVERIFY(!notInstalledQuery.isEmpty());
}

// Qt Test calls this after a failed row too, so a German row cannot change the texts of the next
// one.
void ReadPackageTest::cleanup()
{
    QLocale::setDefault(english());
}

// The last two columns show how far the reading got. A failed extraction or an unreadable answer
// leaves both labels untouched, a wrong version fills only the version label, and a wrong
// architecture fills the version label and the package line.
void ReadPackageTest::readPackage_data()
{
    QTest::addColumn<QString>("package");      // the resource the package is copied from
    QTest::addColumn<QByteArray>("reader");    // stub dpkg-deb body; empty: the real one
    QTest::addColumn<QByteArray>("hostQuery"); // stub dpkg body; empty: the real one
    QTest::addColumn<QString>("updateTo");
    QTest::addColumn<bool>("german");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("versionLabel");
    QTest::addColumn<QString>("lineArchitecture"); // empty: the package line stays unchanged

    const QByteArray none;
    const QByteArray hostBytes = host.toLatin1();
    // The doubled backslashes leave \t and \n in the script, where the shell's printf turns them
    // into a tab and a line end.
    const QByteArray wellFormed = "printf 'orvelle\\t1.5.1\\t" + hostBytes + "\\n'";

    // One accepted package and one row for each failure text, in both languages. The rows after
    // the loop vary the cause and stay English.
    for (const bool inGerman : {false, true}) {
        const QString language = inGerman ? QStringLiteral(", German") : QString();
        QTest::addRow("product package%s", qPrintable(language))
            << productPackage << none << none << QString() << inGerman << true << QString()
            << QStringLiteral("1.5.1") << host;
        QTest::addRow("foreign architecture%s", qPrintable(language))
            << foreignArchitecturePackage << none << none << QString() << inGerman << false
            << incompatible(inGerman) << QStringLiteral("1.5.1") << foreign;
        QTest::addRow("update-to another version%s", qPrintable(language))
            << productPackage << none << none << QStringLiteral("1.5.2") << inGerman << false
            << versionMismatch(inGerman) << QStringLiteral("1.5.1") << QString();
        QTest::addRow("another package name%s", qPrintable(language))
            << otherName << none << none << QString() << inGerman << false << unreadable(inGerman)
            << pending << QString();
        QTest::addRow("missing package resource%s", qPrintable(language))
            << QStringLiteral("/nonexistent/orvelle.deb") << none << none << QString() << inGerman
            << false << extractionFailed(inGerman) << pending << QString();
    }

    // dpkg folds package names to lower case itself, so such a package reads as "orvelle".
    QTest::newRow("name in another case, read by dpkg-deb")
        << upperCaseName << none << none << QString() << false << true << QString()
        << QStringLiteral("1.5.1") << host;
    // The package line names the package's own "all", not the architecture of the host.
    QTest::newRow("architecture all")
        << architectureAll << none << none << QString() << false << true << QString()
        << QStringLiteral("1.5.1") << QStringLiteral("all");
    // Equal under Debian version rules, but the requested version is compared as text.
    QTest::newRow("update-to with epoch 0")
        << productPackage << none << none << QStringLiteral("0:1.5.1") << false << false
        << versionMismatch(false) << QStringLiteral("1.5.1") << QString();
    // 1.5.1 begins with 1.5, but only the whole text counts as a match.
    QTest::newRow("update-to a prefix")
        << productPackage << none << none << QStringLiteral("1.5") << false << false
        << versionMismatch(false) << QStringLiteral("1.5.1") << QString();

    // Answers of the reader that dpkg-deb does not give for a real package.
    QTest::newRow("stub reader, well-formed")
        << productPackage << wellFormed << none << QString() << false << true << QString()
        << QStringLiteral("1.5.1") << host;
    // The stub goes around dpkg's folding, so "Orvelle" reaches the comparison unchanged and is
    // refused. The name check itself is sensitive to case.
    QTest::newRow("name in another case")
        << productPackage << QByteArray("printf 'Orvelle\\t1.5.1\\t" + hostBytes + "\\n'") << none
        << QString() << false << false << unreadable(false) << pending << QString();
    // The line still splits into three fields, but the middle one is empty. It is refused rather
    // than shown as a blank version.
    QTest::newRow("empty version field")
        << productPackage << QByteArray("printf 'orvelle\\t\\t" + hostBytes + "\\n'") << none
        << QString() << false << false << unreadable(false) << pending << QString();
    // The empty last field is trimmed away with the line end: two fields remain.
    QTest::newRow("empty architecture field")
        << productPackage << QByteArray("printf 'orvelle\\t1.5.1\\t\\n'") << none << QString()
        << false << false << unreadable(false) << pending << QString();
    // The extra tab makes four fields: orvelle, 1.5.1, am and d64. Taking just the first three
    // would report an incompatible architecture "am" instead of an unreadable package.
    QTest::newRow("TAB inside a field")
        << productPackage << QByteArray("printf 'orvelle\\t1.5.1\\tam\\td64\\n'") << none
        << QString() << false << false << unreadable(false) << pending << QString();
    QTest::newRow("name only") << productPackage << QByteArray("echo orvelle") << none << QString()
                               << false << false << unreadable(false) << pending << QString();
    // An exit code of 0 is not enough without an answer.
    QTest::newRow("empty output") << productPackage << QByteArray("exit 0") << none << QString()
                                  << false << false << unreadable(false) << pending << QString();
    // The answer is complete, but a failing exit code discards it.
    QTest::newRow("reader exits non-zero")
        << productPackage << QByteArray(wellFormed + "; exit 2") << none << QString() << false
        << false << unreadable(false) << pending << QString();
    // The shell kills itself after a complete answer, so only the way it ended can give the
    // failure away. The ulimit keeps the crash from leaving a core file.
    QTest::newRow("reader crashes after answering")
        << productPackage << QByteArray("ulimit -c 0; " + wellFormed + "; kill -SEGV $$") << none
        << QString() << false << false << unreadable(false) << pending << QString();

    // Only "all" is special; every other architecture is compared byte for byte.
    QTest::newRow("architecture All")
        << productPackage << QByteArray("printf 'orvelle\\t1.5.1\\tAll\\n'") << none << QString()
        << false << false << incompatible(false) << QStringLiteral("1.5.1")
        << QStringLiteral("All");
    QTest::newRow("architecture ALL")
        << productPackage << QByteArray("printf 'orvelle\\t1.5.1\\tALL\\n'") << none << QString()
        << false << false << incompatible(false) << QStringLiteral("1.5.1")
        << QStringLiteral("ALL");
    // Accepted because both sides are equal, not because of the special "all". It shows that the
    // row above fails only for differing from the host.
    QTest::newRow("architecture ALL on a host that names itself ALL")
        << productPackage << QByteArray("printf 'orvelle\\t1.5.1\\tALL\\n'")
        << QByteArray("echo ALL") << QString() << false << true << QString()
        << QStringLiteral("1.5.1") << QStringLiteral("ALL");
    // For an amd64 host the stub answers AMD64, which does not match the package's amd64.
    QTest::newRow("host architecture differs in case")
        << productPackage << none << QByteArray("echo '" + hostBytes.toUpper() + "'") << QString()
        << false << false << incompatible(false) << QStringLiteral("1.5.1") << host;
    // A package for "all" fits whatever the host calls itself.
    QTest::newRow("architecture all, any host answer")
        << architectureAll << none << QByteArray("echo 'some-other-arch'") << QString() << false
        << true << QString() << QStringLiteral("1.5.1") << QStringLiteral("all");
    // The host query has to succeed even for "all", although the name it gives would not matter.
    // The stub prints the right name, so the exit code alone causes the refusal.
    QTest::newRow("architecture all, host query fails")
        << architectureAll << none << QByteArray("echo " + hostBytes + "; exit 1") << QString()
        << false << false << incompatible(false) << QStringLiteral("1.5.1")
        << QStringLiteral("all");
    // The host query is judged like the reader: a right answer followed by a crash does not count.
    QTest::newRow("host query crashes after answering")
        << productPackage << none
        << QByteArray("ulimit -c 0; echo " + hostBytes + "; kill -SEGV $$") << QString() << false
        << false << incompatible(false) << QStringLiteral("1.5.1") << host;
}

void ReadPackageTest::readPackage()
{
    QFETCH(QString, package);
    QFETCH(QByteArray, reader);
    QFETCH(QByteArray, hostQuery);
    QFETCH(QString, updateTo);
    QFETCH(bool, german);
    QFETCH(bool, valid);
    QFETCH(QString, status);
    QFETCH(QString, versionLabel);
    QFETCH(QString, lineArchitecture);

    // The fetched column hides the function of the same name, hence the "::". The locale is set
    // before Setup is constructed, so that texts made in the constructor are in the row's language
    // too.
    const QLocale locale = german ? ::german() : english();
    QLocale::setDefault(locale);
    Setup setup(updateTo);
    SetupProbe probe(setup);
    setup.paths.dpkgUpdates = emptyJournal.path();
    setup.paths.packageResource = package;
    setup.paths.dpkgQuery = notInstalledQuery;
    // An empty column keeps the path Setup came with. Otherwise the path is assigned inside the
    // check, which fails if the stub could not be written.
    if (!reader.isEmpty())
        QVERIFY(!(setup.paths.dpkgDeb = script(reader)).isEmpty());
    if (!hostQuery.isEmpty())
        QVERIFY(!(setup.paths.dpkg = script(hostQuery)).isEmpty());

    setup.readPackage();

    QCOMPARE(probe.statusLabel()->text(), status);
    QCOMPARE(probe.packageValid(), valid);
    // With nothing installed, no installed version can forbid the installation, so all three
    // answers follow from the package alone.
    QCOMPARE(probe.installAllowed(), valid);
    QCOMPARE(probe.installButton()->isEnabled(), valid);
    // A refused package changes whether the button is enabled, not its text.
    QCOMPARE(probe.installButton()->text(),
             german ? QStringLiteral("Installieren") : QStringLiteral("Install"));
    QCOMPARE(probe.packageVersionLabel()->text(), versionLabel);
    // The expected size is that of the row's own package file or resource, written in the row's
    // locale.
    const QString packageLine =
        lineArchitecture.isEmpty()
            ? unchangedPackageLine
            : expectedPackageLine(lineArchitecture, QFileInfo(package).size(), locale);
    QCOMPARE(probe.packageLabel()->text(), packageLine);
    // The installed state is only asked for once the package has been accepted.
    QCOMPARE(probe.installedVersionLabel()->text(), valid ? notInstalled(german) : pending);
    QCOMPARE(probe.running(), false);
}

void ReadPackageTest::installedSize_data()
{
    QTest::addColumn<QByteArray>("field"); // what dpkg-deb prints for ${Installed-Size}
    QTest::addColumn<qint64>("bytes");     // 0: unknown

    // The field counts in KiB: 3 * 1024 = 3072 bytes.
    QTest::newRow("3 KiB") << QByteArray("3") << qint64(3072);
    // 9007199254740991 is 2^53 - 1. Times 1024 that is 2^63 - 1024, which still fits into a
    // qint64.
    QTest::newRow("the largest that fits")
        << QByteArray("9007199254740991") << qint64(9223372036854774784);
    QTest::newRow("no field") << QByteArray() << qint64(0);
    // Figures that cannot be right count as unknown: they neither add room nor take it.
    QTest::newRow("negative") << QByteArray("-1125899906842624") << qint64(0);
    // One KiB more than the largest that fits: 2^53 * 1024 = 2^63, one past the greatest qint64.
    // The figure itself can be read; only the multiplication would overflow.
    QTest::newRow("bytes past the signed range") << QByteArray("9007199254740992") << qint64(0);
    // This is 2^63, too large for a qint64 even before it is multiplied.
    QTest::newRow("KiB past the signed range") << QByteArray("9223372036854775808") << qint64(0);
    // The leading digits are not taken as 12; the whole field has to be a number.
    QTest::newRow("not a number") << QByteArray("12 KiB") << qint64(0);
}

// The size the disk-space check counts with, from the package's Installed-Size field.
void ReadPackageTest::installedSize()
{
    QFETCH(QByteArray, field);
    QFETCH(qint64, bytes);

    // The braces are needed: with round brackets, Setup setup(QString()) would declare a function
    // instead of an object.
    Setup setup{QString()};
    SetupProbe probe(setup);
    setup.paths.dpkgUpdates = emptyJournal.path();
    setup.paths.dpkgQuery = notInstalledQuery;
    // The reader is asked separately for the size and for the three fields. The stub tells the
    // questions apart by its first argument, which holds the requested format. The raw strings
    // leave the backslashes for the shell's printf.
    QVERIFY(!(setup.paths.dpkgDeb = script(R"sh(case "$1" in
        *Installed-Size*) printf '%s\n' ')sh" +
                                           field + R"sh(' ;;
        *) printf 'orvelle\t1.5.1\t)sh" + host.toLatin1() +
                                           R"sh(\n' ;;
        esac)sh"))
                 .isEmpty());

    setup.readPackage();

    // A size that cannot be used is no reason to refuse the package.
    QVERIFY(probe.packageValid());
    QCOMPARE(probe.packageInstalledSize(), bytes);
}

void ReadPackageTest::temporaryDirectoryUnusable()
{
    const QByteArray savedTmpDir = qgetenv("TMPDIR");
    // qgetenv() returns the same empty value for an unset and for an empty variable, so this is
    // kept separately to restore the right one of the two.
    const bool hadTmpDir = qEnvironmentVariableIsSet("TMPDIR");
    // A file, not a missing folder: Qt turns a missing TMPDIR into an empty path, and the
    // folder then lands in "/", which root may write to.
    const QString notAFolder = QDir(work.path()).filePath(QStringLiteral("not-a-folder"));
    QFile file(notAFolder);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("TMPDIR", QFile::encodeName(notAFolder));
    // The temporary directory is created during construction, so TMPDIR has to be wrong only for
    // this one line.
    Setup setup{QString()};
    // Restored before the next check, since a failing check would return and leave the bad value
    // to the tests that follow.
    if (hadTmpDir)
        qputenv("TMPDIR", savedTmpDir);
    else
        qunsetenv("TMPDIR");

    SetupProbe probe(setup);
    // Makes sure that the setup above worked, so that the failure checked below really comes from
    // the directory.
    QVERIFY(!probe.tempDir().isValid());
    setup.paths.dpkgQuery = notInstalledQuery;
    setup.readPackage();

    // The outcome is the same as for a missing package resource, with the labels still untouched.
    QCOMPARE(probe.statusLabel()->text(), extractionFailed(false));
    QCOMPARE(probe.packageValid(), false);
    QCOMPARE(probe.installButton()->isEnabled(), false);
    QCOMPARE(probe.packageVersionLabel()->text(), pending);
    QCOMPARE(probe.packageLabel()->text(), unchangedPackageLine);
    QCOMPARE(probe.installedVersionLabel()->text(), pending);
}

// Every tool gets exactly its fixed argument vector, and the reader reads an exact copy of
// the carried package inside the dialog's temporary directory.
void ReadPackageTest::toolCommandLines()
{
    // Kept apart from the directory of the stubs, so that the listings below find only what the
    // tools recorded.
    QTemporaryDir records;
    QVERIFY(records.isValid());
    const QByteArray dir = records.path().toUtf8();
    // The readings run side by side: each run writes files of its own, named by its process.
    const auto record = [&dir](const char *tool) {
        // Writes one argument per line. The $$ stands outside the quotes, so the shell puts its
        // process number there, as in dpkg-deb.1234.
        return "printf '%s\\n' \"$@\" > '" + dir + '/' + tool + ".'$$\n";
    };
    Setup setup{QString()};
    SetupProbe probe(setup);
    setup.paths.dpkgUpdates = emptyJournal.path();
    // The third argument is the package path, so the stub copies the file it was told to read. It
    // gives the same three fields to the size question too; that is not a number, so the size just
    // stays unknown.
    QVERIFY(!(setup.paths.dpkgDeb =
                  script(record("dpkg-deb") + "printf 'orvelle\\t1.5.1\\t" + host.toLatin1() +
                         "\\n'\ncp \"$3\" '" + dir + "/read.'$$.deb"))
                 .isEmpty());
    // Exit code 0 means "true" for --compare-versions, so the installed 1.4.0 counts as older than
    // 1.5.1.
    QVERIFY(
        !(setup.paths.dpkg = script(record("dpkg") + "case \"$1\" in --print-architecture) echo " +
                                    host.toLatin1() + ";; *) exit 0;; esac"))
             .isEmpty());
    QVERIFY(!(setup.paths.dpkgQuery = script(record("dpkg-query") + "printf 'installed\\t1.4.0\\t" +
                                             host.toLatin1() + "\\n'"))
                 .isEmpty());

    setup.readPackage();
    QCOMPARE(probe.statusLabel()->text(), QString());
    // Follows from the stubs: 1.4.0 is installed and the comparison was answered with yes.
    QCOMPARE(probe.installButton()->text(), QStringLiteral("Update"));

    // Each run's arguments, one line per run, in no particular order.
    const QDir recordFolder(records.path());
    // Joins each run's arguments with spaces. The dot in the pattern matters: "dpkg.*" must not
    // pick up the files of dpkg-deb or dpkg-query.
    auto recorded = [&recordFolder](const char *tool) {
        QStringList runs;
        for (const QString &name :
             recordFolder.entryList({QLatin1String(tool) + QStringLiteral(".*")}, QDir::Files)) {
            QFile file(recordFolder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                runs << QString::fromUtf8(file.readAll()).trimmed().replace(u'\n', u' ');
        }
        // Process numbers give no dependable order, so the runs are sorted by text and the
        // expected lists below are written in that order.
        runs.sort();
        return runs;
    };
    const QString packagePath =
        QDir(probe.tempDir().path()).filePath(QStringLiteral("orvelle.deb"));
    QCOMPARE(probe.packagePath(), packagePath);
    // The doubled backslashes expect a backslash and a letter: the format reaches dpkg-deb
    // unexpanded, and the tool makes tabs and line ends of it.
    QCOMPARE(recorded("dpkg-deb"),
             QStringList({QStringLiteral("--showformat=${Installed-Size} --show ") + packagePath,
                          QStringLiteral("--showformat=${Package}\\t${Version}\\t${Architecture}"
                                         "\\n --show ") +
                              packagePath}));
    QCOMPARE(recorded("dpkg-query"),
             QStringList({QStringLiteral(
                 "-W -f=${db:Status-Status}\\t${Version}\\t${Architecture}\\n orvelle")}));
    // One comparison is enough here, because "lt" was answered with yes and equality need not be
    // asked.
    QCOMPARE(recorded("dpkg"), QStringList({QStringLiteral("--compare-versions 1.4.0 lt 1.5.1"),
                                            QStringLiteral("--print-architecture")}));

    QFile carried(productPackage);
    QVERIFY(carried.open(QIODevice::ReadOnly));
    const QByteArray carriedBytes = carried.readAll();
    // An empty resource would let empty copies pass the comparison below.
    QVERIFY(!carriedBytes.isEmpty());
    const QStringList copies = recordFolder.entryList({QStringLiteral("read.*")}, QDir::Files);
    // One copy from each of the two dpkg-deb runs.
    QCOMPARE(copies.size(), 2);
    for (const QString &name : copies) {
        QFile read(recordFolder.filePath(name));
        QVERIFY(read.open(QIODevice::ReadOnly));
        // Compared inside QVERIFY2 so that a failure names the copy that differs.
        QVERIFY2(read.readAll() == carriedBytes, qPrintable(name));
    }
}

// With a requested version, readPackage() starts the installation by itself if nothing or an older
// version is installed. The message about the unavailable service is the proof that it started;
// any other status means that it did not.
void ReadPackageTest::selfUpdateStart_data()
{
    QTest::addColumn<QString>("updateTo");
    QTest::addColumn<QByteArray>("installed"); // stub dpkg-query answer; empty: not installed
    QTest::addColumn<bool>("german");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("buttonText");
    // Stays true after a start that failed, so that the user can try again with the button.
    QTest::addColumn<bool>("enabled");

    const QString version = QStringLiteral("1.5.1");
    const QByteArray hostBytes = host.toLatin1();

    // An installation that starts runs into the missing system bus at once.
    QTest::newRow("update-to, nothing installed")
        << version << QByteArray() << false << Sentence::serviceUnavailable
        << QStringLiteral("Install") << true;
    QTest::newRow("update-to, nothing installed, German")
        << version << QByteArray() << true << Sentence::serviceUnavailableDe
        << QStringLiteral("Installieren") << true;
    QTest::newRow("update-to, older installed")
        << version << QByteArray("installed\\t1.4.0\\t" + hostBytes) << false
        << Sentence::serviceUnavailable << QStringLiteral("Update") << true;
    // The equal version is found before anything starts, so the status is about the version and
    // not about the service.
    QTest::newRow("update-to, same installed")
        << version << QByteArray("installed\\t1.5.1\\t" + hostBytes) << false
        << Sentence::sameVersion << QStringLiteral("Reinstall") << false;
    QTest::newRow("update-to, newer installed")
        << version << QByteArray("installed\\t2.0.0\\t" + hostBytes) << false
        << QStringLiteral("A newer version of Orvelle is already installed.")
        << QStringLiteral("Install") << false;
    // Without a requested version the dialog waits for the button. The empty status shows that
    // nothing was started.
    QTest::newRow("no update-to, nothing installed")
        << QString() << QByteArray() << false << QString() << QStringLiteral("Install") << true;
    QTest::newRow("no update-to, older installed")
        << QString() << QByteArray("installed\\t1.4.0\\t" + hostBytes) << false << QString()
        << QStringLiteral("Update") << true;
}

void ReadPackageTest::selfUpdateStart()
{
    QFETCH(QString, updateTo);
    QFETCH(QByteArray, installed);
    QFETCH(bool, german);
    QFETCH(QString, status);
    QFETCH(QString, buttonText);
    QFETCH(bool, enabled);

    // Without this the installation would really start at this machine's package service.
    QVERIFY2(!QDBusConnection::systemBus().isConnected(),
             "DBUS_SYSTEM_BUS_ADDRESS must lead nowhere for this test (set by ctest)");

    QLocale::setDefault(german ? ::german() : english());
    Setup setup(updateTo);
    SetupProbe probe(setup);
    setup.paths.dpkgUpdates = emptyJournal.path();
    // The rows hold \t as two characters; the stub's printf expands it. Only dpkg-query is
    // replaced here, so the versions are compared by the real dpkg.
    if (!installed.isEmpty())
        QVERIFY(!(setup.paths.dpkgQuery = script("printf '" + installed + "\\n'")).isEmpty());
    else
        setup.paths.dpkgQuery = notInstalledQuery;

    setup.readPackage();

    QCOMPARE(probe.packageValid(), true);
    // The failed start may be reported only after readPackage() has returned, so this keeps the
    // event loop running until the text appears or the wait times out. The checks that follow rely
    // on that.
    QTRY_COMPARE(probe.statusLabel()->text(), status);
    QCOMPARE(probe.installButton()->text(), buttonText);
    QCOMPARE(probe.installButton()->isEnabled(), enabled);
    // The attempt has to be over, with the progress bar hidden again, and not merely have reported
    // its error.
    QCOMPARE(probe.running(), false);
    QVERIFY(probe.progressBar()->isHidden());
}

QTEST_MAIN(ReadPackageTest)
#include "tst_readpackage.moc"
