/*
 * Runs the real cmake on the installer's sources with good and bad vendor files and checks what it
 * says and what the built program carries. The first step creates the files in a temporary folder
 * and configures once without any vendor asset; each row of bad input then reuses that build
 * folder and expects one particular error. The last two tests share a second build folder, in
 * which a small probe program reports the version and checksums it finds inside itself. Qt Test
 * runs the slots in the order they are declared, and the tests rely on it.
 */
#include "common/packagefixtures.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

// The vendor's package and pictures given to the configure: real packages built with dpkg-deb,
// real PNG files, and the real cmake configuring the installer's sources.
class VendorAssetsTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other slots; when it fails, the tests are not run.
    void initTestCase();
    void rejected_data();
    void rejected();
    void carried();
    void carriedLargePackage();

private:
    // Deleted with its contents when the test object goes. The build folder of the carried tests
    // is set at compile time instead and is not created in here.
    QTemporaryDir work;
    // A space and brackets, as a vendor's download folder may have.
    QString vendorDir;
    // One build folder for all rows of rejected(), so they need not start from an empty one.
    QString configureDir;
    QString textFile;
    QString otherPackage;
    QString brokenHeaderPicture;
    QString cutShortPicture;

    // Returns the path of the written PNG, or an empty string when it could not be saved.
    QString picture(const QString &name, QSize size);
};

namespace
{

// configure() walks this list to reset the cache. An option left out would keep the value of an
// earlier run and let one test influence the next.
const QStringList assetOptions = {QStringLiteral("ORVELLE_PACKAGE"), QStringLiteral("ORVELLE_LOGO"),
                                  QStringLiteral("ORVELLE_LOGO_2X"),
                                  QStringLiteral("ORVELLE_EDITOR_PICTURE")};

// An exit code of -1 means that cmake did not start, crashed or ran out of time; it cannot be
// mistaken for the 1 that rejected() expects.
struct CMakeRun {
    int exitCode = -1;
    QString output;
};

CMakeRun runCMake(const QStringList &arguments)
{
    QProcess process;
    // CMake writes its errors to stderr; merging the channels puts them into `output`, where
    // rejected() looks for its sentence.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(CMAKE_EXECUTABLE), arguments);
    // The limit is 800 seconds, a little over 13 minutes, since this also runs whole builds. A
    // process still running then is killed when `process` is destroyed.
    if (!process.waitForFinished(800000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, process.errorString() + QString::fromLocal8Bit(process.readAll())};
    return {process.exitCode(), QString::fromLocal8Bit(process.readAll())};
}

// Configures `source` into `build` with every asset option set: the given value, or empty for the
// stand-in's asset, so that nothing a previous configure left in the cache counts.
CMakeRun configure(const QString &source, const QString &build,
                   const QMap<QString, QString> &assets, const QStringList &extra = {})
{
    QStringList arguments = {QStringLiteral("-S"),
                             source,
                             QStringLiteral("-B"),
                             build,
                             QStringLiteral("-G"),
                             QStringLiteral(CMAKE_GENERATOR_NAME),
                             QStringLiteral("-DCMAKE_CXX_COMPILER=" CXX_COMPILER),
                             QStringLiteral("-DQt6_DIR=" QT6_CONFIG_DIR)};
    // With only ORVELLE_LOGO in the map, the other three options are passed as
    // "-DORVELLE_PACKAGE=" and so on, which overwrites the cached value with an empty one. The
    // two-argument arg() fills both places in one pass, so a "%1" inside a path stays as it is.
    for (const QString &option : assetOptions)
        arguments << QStringLiteral("-D%1=%2").arg(option, assets.value(option));
    return runCMake(arguments + extra);
}

// Runs cmake under GNU time; sets `peakKiB` to the largest resident set of any process of the
// run (cmake, make, the compilers, rcc, the linker), or to -1 when time reported none.
CMakeRun runCMakeMeasured(const QStringList &arguments, const QString &report, qint64 *peakKiB)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The -o option sends the figures to a file of their own, apart from the build's output. GNU
    // time passes on the exit status of the command it ran, so the exit code below is cmake's.
    process.start(QStringLiteral("/usr/bin/time"),
                  QStringList{QStringLiteral("-v"), QStringLiteral("-o"), report,
                              QStringLiteral(CMAKE_EXECUTABLE)} +
                      arguments);
    *peakKiB = -1;
    if (!process.waitForFinished(800000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, process.errorString() + QString::fromLocal8Bit(process.readAll())};
    // A report that is missing or lacks the expected line leaves the peak at -1, which the caller
    // has to test for.
    QFile measured(report);
    if (measured.open(QIODevice::ReadOnly)) {
        const QRegularExpression peak(
            QStringLiteral("Maximum resident set size \\(kbytes\\): (\\d+)"));
        // From "Maximum resident set size (kbytes): 524288" this captures 524288, which is 512
        // MiB.
        const QRegularExpressionMatch match =
            peak.match(QString::fromLocal8Bit(measured.readAll()));
        if (match.hasMatch())
            *peakKiB = match.captured(1).toLongLong();
    }
    return {process.exitCode(), QString::fromLocal8Bit(process.readAll())};
}

// Gives lower-case hex, the form the probe prints. A file that cannot be opened yields the MD5 of
// no data rather than an empty result, so callers make sure first that the file was made.
QByteArray md5Of(const QString &path)
{
    QFile file(path);
    QCryptographicHash md5(QCryptographicHash::Md5);
    if (file.open(QIODevice::ReadOnly))
        md5.addData(&file);
    return md5.result().toHex();
}

} // namespace

QString VendorAssetsTest::picture(const QString &name, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // A random colour gives pictures of the same name and size different checksums, so a picture
    // left over from an earlier round is noticed.
    image.fill(QRandomGenerator::global()->generate());
    const QString path = QDir(vendorDir).filePath(name);
    return image.save(path, "PNG") ? path : QString();
}

void VendorAssetsTest::initTestCase()
{
    QVERIFY(work.isValid());
    // The folder's odd name goes through every path handed to cmake, which tests the quoting in
    // its scripts.
    vendorDir = work.filePath(QStringLiteral("vendor files (2.0)"));
    configureDir = work.filePath(QStringLiteral("configure"));
    QVERIFY(QDir().mkpath(vendorDir));

    textFile = QDir(vendorDir).filePath(QStringLiteral("orvelle_2.0.0~rc1_notes.txt"));
    QFile text(textFile);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("Orvelle 2.0.0~rc1: release notes\n");
    text.close();

    QString error;
    // The name begins with "orvelle", so only a comparison of the whole name can tell this valid
    // package from the right one.
    otherPackage = buildPackage(vendorDir, QStringLiteral("orvelle-editor_2.0.0~rc1"),
                                QStringLiteral("orvelle-editor"), QStringLiteral("2.0.0~rc1"),
                                hostArchitecture(), &error);
    QVERIFY2(!otherPackage.isEmpty(), qPrintable(error));

    // Bit depth 3 exists for no colour type.
    brokenHeaderPicture = picture(QStringLiteral("broken-header.png"), {64, 36});
    QFile broken(brokenHeaderPicture);
    // ReadWrite keeps the contents; WriteOnly alone would empty the file.
    QVERIFY(broken.open(QIODevice::ReadWrite));
    // The bit depth is byte 24 of a PNG: 8 bytes of signature, 4 of chunk length, 4 of chunk type,
    // then 4 each for width and height. The signature stays intact, so the complaint must come
    // from the header check.
    QVERIFY(broken.seek(24));
    QVERIFY(broken.putChar(3));
    broken.close();

    cutShortPicture = picture(QStringLiteral("cut-short.png"), {64, 36});
    // Half of the file still starts with the PNG signature but has lost the IEND chunk at its end.
    QVERIFY(QFile::resize(cutShortPicture, QFileInfo(cutShortPicture).size() / 2));

    // The stand-in's assets configure; the rows below start from this folder.
    const CMakeRun standIn = configure(QStringLiteral(ORVELLE_SOURCE_DIR), configureDir, {},
                                       {QStringLiteral("-DBUILD_TESTING=OFF")});
    // This run has to succeed, so that a failure in rejected() can be put down to the one file its
    // row supplies.
    QVERIFY2(standIn.exitCode == 0, qPrintable(standIn.output));
}

void VendorAssetsTest::rejected_data()
{
    // Each row names the option to set, the file to give it and the text that cmake must print.
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("sentence");

    // Nothing creates this file, so the path points into an existing folder but at no file.
    const QString missing = QDir(vendorDir).filePath(QStringLiteral("orvelle_2.0.0~rc1.deb"));
    QTest::newRow("missing package")
        << QStringLiteral("ORVELLE_PACKAGE") << missing
        << QStringLiteral("ORVELLE_PACKAGE names %1, which does not exist.").arg(missing);
    QTest::newRow("folder as package")
        << QStringLiteral("ORVELLE_PACKAGE") << vendorDir
        << QStringLiteral("ORVELLE_PACKAGE names %1, which is a folder, not a file.")
               .arg(vendorDir);
    // The expected text stops after "dpkg-deb: error:" because the rest is in dpkg-deb's own
    // words, which this test does not fix.
    QTest::newRow("text file as package")
        << QStringLiteral("ORVELLE_PACKAGE") << textFile
        << QStringLiteral("ORVELLE_PACKAGE names %1, which dpkg-deb cannot read as a Debian "
                          "package (dpkg-deb: error:")
               .arg(textFile);
    QTest::newRow("package named otherwise")
        << QStringLiteral("ORVELLE_PACKAGE") << otherPackage
        << QStringLiteral("ORVELLE_PACKAGE names %1, which is the package \"orvelle-editor\", "
                          "not \"orvelle\".")
               .arg(otherPackage);
    QTest::newRow("text file as logo")
        << QStringLiteral("ORVELLE_LOGO") << textFile
        << QStringLiteral("ORVELLE_LOGO names %1, which is not a PNG picture (no PNG signature).")
               .arg(textFile);
    QTest::newRow("broken header as editor picture")
        << QStringLiteral("ORVELLE_EDITOR_PICTURE") << brokenHeaderPicture
        << QStringLiteral("ORVELLE_EDITOR_PICTURE names %1, which is not a readable PNG picture "
                          "(its IHDR header is malformed).")
               .arg(brokenHeaderPicture);
    // The same file as for the logo above, to show that the message names the option that was
    // really set.
    QTest::newRow("text file as logo at twice the size")
        << QStringLiteral("ORVELLE_LOGO_2X") << textFile
        << QStringLiteral("ORVELLE_LOGO_2X names %1, which is not a PNG picture (no PNG "
                          "signature).")
               .arg(textFile);
    QTest::newRow("cut-short logo at twice the size")
        << QStringLiteral("ORVELLE_LOGO_2X") << cutShortPicture
        << QStringLiteral("ORVELLE_LOGO_2X names %1, which is not a readable PNG picture (it does "
                          "not end with the IEND chunk: cut short or damaged).")
               .arg(cutShortPicture);
    // carried() later writes a picture of this very name into the folder. The row holds because
    // rejected() runs before it; moving the slots around would break it.
    const QString missingPicture = QDir(vendorDir).filePath(QStringLiteral("logo@2x.png"));
    QTest::newRow("missing logo at twice the size")
        << QStringLiteral("ORVELLE_LOGO_2X") << missingPicture
        << QStringLiteral("ORVELLE_LOGO_2X names %1, which does not exist.").arg(missingPicture);
    QTest::newRow("cut-short logo")
        << QStringLiteral("ORVELLE_LOGO") << cutShortPicture
        << QStringLiteral("ORVELLE_LOGO names %1, which is not a readable PNG picture (it does "
                          "not end with the IEND chunk: cut short or damaged).")
               .arg(cutShortPicture);
}

void VendorAssetsTest::rejected()
{
    QFETCH(QString, option);
    QFETCH(QString, file);
    // May contain single spaces only: simplified() turns each run of white space in the output
    // into one space before the comparison.
    QFETCH(QString, sentence);

    // The map holds just this row's option, and configure() empties the others, so the bad file of
    // the row before is gone from the cache.
    const CMakeRun run = configure(QStringLiteral(ORVELLE_SOURCE_DIR), configureDir,
                                   {{option, file}}, {QStringLiteral("-DBUILD_TESTING=OFF")});
    // CMake ends with 1 after a configure error. Asking for exactly 1 keeps a crash or a timeout,
    // reported as -1, from passing as a rejection.
    QVERIFY2(run.exitCode == 1, qPrintable(run.output));
    // CMake wraps its messages; the sentence is compared with the line breaks taken out.
    QVERIFY2(run.output.simplified().contains(sentence), qPrintable(run.output));
}

// The installer built with a vendor package and pictures shows that package's version and carries
// exactly those files; replacing the package file is enough for the next build to carry the new
// one. A vendor logo without one at twice the size carries none (the second configure), never
// the stand-in's.
void VendorAssetsTest::carried()
{
    const QString buildDir = QStringLiteral(CARRIED_BUILD_DIR);
    bool configured = false;
    for (const QString &version : {QStringLiteral("2.0.0~rc1"), QStringLiteral("2.0.0~rc2")}) {
        // True in the first round and false in the second, as `configured` is set once the first
        // configure has succeeded.
        const bool withLogo2x = !configured;
        QString error;
        // Both rounds pass the same folder and file name; the version is what differs.
        const QString package =
            buildPackage(vendorDir, QStringLiteral("orvelle"), QStringLiteral("orvelle"), version,
                         hostArchitecture(), &error);
        QVERIFY2(!package.isEmpty(), qPrintable(error));
        const QString logo = picture(QStringLiteral("logo.png"), {48, 48});
        // Written in the second round as well, though its path is not passed on then. The file
        // lying next to logo.png must not be enough to get it carried.
        const QString logo2x = picture(QStringLiteral("logo@2x.png"), {96, 96});
        const QString editor = picture(QStringLiteral("editor.png"), {64, 36});
        QVERIFY(!logo.isEmpty() && !logo2x.isEmpty() && !editor.isEmpty());

        // The second configure changes only what the first one set for twice the size.
        const CMakeRun run =
            configure(QStringLiteral(CARRIED_SOURCE_DIR), buildDir,
                      {{QStringLiteral("ORVELLE_PACKAGE"), package},
                       {QStringLiteral("ORVELLE_LOGO"), logo},
                       {QStringLiteral("ORVELLE_LOGO_2X"), withLogo2x ? logo2x : QString()},
                       {QStringLiteral("ORVELLE_EDITOR_PICTURE"), editor}},
                      {QStringLiteral("-DCMAKE_BUILD_TYPE=Debug")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        configured = true;
        // The probe tells what was carried; the installer itself is built along with it to show
        // that it compiles and links with the same files.
        const CMakeRun build =
            runCMake({QStringLiteral("--build"), buildDir, QStringLiteral("--target"),
                      QStringLiteral("carried-probe"), QStringLiteral("orvelle-setup"),
                      QStringLiteral("--parallel"), QString::number(QThread::idealThreadCount())});
        QVERIFY2(build.exitCode == 0, qPrintable(build.output));

        const QByteArray report =
            runFixtureTool(buildDir + QStringLiteral("/carried-probe"), {}, &error);
        QVERIFY2(!report.isEmpty(), qPrintable(error));
        QMap<QByteArray, QByteArray> read;
        for (const QByteArray &line : report.trimmed().split('\n')) {
            const qsizetype space = line.indexOf(' ');
            read.insert(line.left(space), line.mid(space + 1));
        }
        // The version is checked twice: here as the dialog read it from the carried package, and
        // below as the configure step passed it to the compiler. An outdated copy of either would
        // differ in the second round.
        QCOMPARE(read.value("package-version"), version.toUtf8());
        QCOMPARE(read.value("package-valid"), QByteArray("true"));
        QCOMPARE(read.value("configured-version"), version.toUtf8());
        QCOMPARE(read.value("orvelle.deb"), md5Of(package));
        QCOMPARE(read.value("orvelle.png"), md5Of(logo));
        // The second round proves that the picture of the first is really gone from a build folder
        // that had carried it.
        QCOMPARE(read.value("orvelle@2x.png"), withLogo2x ? md5Of(logo2x) : QByteArray("absent"));
        QCOMPARE(read.value("editor.png"), md5Of(editor));
    }
}

// A package of a real product's size costs the build about its bytes: rcc writes them into the
// compiled object, where as C++ source they took minutes and gigabytes of compiler memory. The
// installer built with it carries it whole and its dialog reads it. Built in the folder that
// carried() left, so that only what the package changes is built again: the figure is the cost
// of carrying it.
void VendorAssetsTest::carriedLargePackage()
{
    // 100 shifted by 20 bits is 104,857,600 bytes, or 100 MiB.
    const qsizetype payloadBytes = qsizetype(100) << 20;
    // Counted in KiB like the figure from GNU time, so this is 1 GiB.
    const qint64 peakLimitKiB = 1024 * 1024;
    const QString buildDir = QStringLiteral(CARRIED_BUILD_DIR);
    QString error;
    const QString package =
        buildPackage(vendorDir, QStringLiteral("orvelle_3.0.0"), QStringLiteral("orvelle"),
                     QStringLiteral("3.0.0"), hostArchitecture(), &error, QString(), payloadBytes);
    QVERIFY2(!package.isEmpty(), qPrintable(error));
    // Makes sure that the payload was not compressed away; a tiny package would meet the memory
    // limit without proving anything.
    QVERIFY(QFileInfo(package).size() > payloadBytes);

    // The pictures are not named here, so configure() empties their options and the ones set by
    // carried() no longer apply.
    const CMakeRun run = configure(QStringLiteral(CARRIED_SOURCE_DIR), buildDir,
                                   {{QStringLiteral("ORVELLE_PACKAGE"), package}},
                                   {QStringLiteral("-DCMAKE_BUILD_TYPE=Debug")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    qint64 peakKiB = -1;
    QElapsedTimer clock;
    // Started after the configure step, so the time covers the build alone.
    clock.start();
    const CMakeRun build = runCMakeMeasured(
        {QStringLiteral("--build"), buildDir, QStringLiteral("--target"),
         QStringLiteral("carried-probe"), QStringLiteral("orvelle-setup"),
         QStringLiteral("--parallel"), QString::number(QThread::idealThreadCount())},
        work.filePath(QStringLiteral("build-resources.txt")), &peakKiB);
    const qint64 seconds = clock.elapsed() / 1000;
    QVERIFY2(build.exitCode == 0, qPrintable(build.output));
    // Has to come before the comparison with the limit, because a peak of -1 would pass that one.
    QVERIFY2(peakKiB > 0, "GNU time (/usr/bin/time, package time) reported no peak memory");
    // Shifting by 20 turns bytes into MiB, and by 10 turns KiB into MiB. The time is printed but
    // not tested, as it depends on the machine.
    qInfo("carrying a package of %lld MiB: built in %lld s, peak memory of a build step %lld MiB",
          QFileInfo(package).size() >> 20, seconds, peakKiB >> 10);
    QVERIFY2(peakKiB < peakLimitKiB,
             qPrintable(QStringLiteral("a build step took %1 MiB; the package should cost its "
                                       "bytes, not a compiler's gigabytes")
                            .arg(peakKiB >> 10)));

    const QByteArray report =
        runFixtureTool(buildDir + QStringLiteral("/carried-probe"), {}, &error);
    QVERIFY2(!report.isEmpty(), qPrintable(error));
    // The line break is part of the text searched for, so a longer version such as "3.0.0-1" does
    // not match.
    QVERIFY2(report.contains("package-version 3.0.0\n"), report.constData());
    QVERIFY2(report.contains("package-valid true\n"), report.constData());
    QVERIFY2(report.contains("orvelle.deb " + md5Of(package) + '\n'), report.constData());
    // The stand-in's logo comes with the stand-in's at twice the size.
    const QByteArray standIn2x = md5Of(QStringLiteral(ORVELLE_SOURCE_DIR "/setup/orvelle@2x.png"));
    // In the second round of carried() a logo was given without a larger one and none was carried.
    // Here neither is given, so the larger picture from the source tree is expected.
    QVERIFY2(report.contains("orvelle@2x.png " + standIn2x + '\n'), report.constData());
}

// Supplies main(). The class with Q_OBJECT is declared in a .cpp file, so the code moc generates
// for it is included after it.
QTEST_MAIN(VendorAssetsTest)
#include "tst_vendorassets.moc"
