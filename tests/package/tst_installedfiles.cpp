#include "common/packagefixtures.h"
#include "package/installedfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

// The check after an installation, over packages written by tests/package/tarpackages.py: the
// carried package as the installer reads it against the same package unpacked by dpkg-deb -x.
class InstalledFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameAsDpkgDebUnpacks_data();
    void sameAsDpkgDebUnpacks();
    void changesAfterTheInstallation_data();
    void changesAfterTheInstallation();
    void boundPassed();

private:
    // The package unpacked by dpkg-deb into a folder of its own, and dpkg's list of its paths
    // ("/." first) written to list; the folder's path, or an empty one.
    QString unpacked(const QString &package, const QString &list);

    QTemporaryDir work;
    QString packages;
    int trees = 0;
};

namespace
{
const QString dpkgDeb = QStringLiteral("/usr/bin/dpkg-deb");
const QByteArray longFolder =
    "usr/share/orvelle-tar/" + QByteArray(60, 'd') + '/' + QByteArray(50, 'e');
const QByteArray longHardLink = longFolder + "/hard-link-with-a-long-name-and-target";
const QByteArray latin1Name = "usr/share/orvelle-tar/caf\xe9";

QString shown(const QByteArray &path)
{
    return u'/' + QFile::decodeName(path);
}

// The comparison on a thread of its own: a check that blocks (on a FIFO) fails the test instead
// of hanging it, and the FIFOs are then opened for writing so that the thread can end.
std::optional<InstalledFiles> comparedWithin(const CarriedFiles &carried, const QString &root,
                                             const QString &list)
{
    auto result = std::make_shared<InstalledFiles>();
    std::unique_ptr<QThread> thread(QThread::create(
        [result, carried, root, list] { *result = compareInstalledFiles(carried, root, list); }));
    thread->start();
    if (thread->wait(20000))
        return *result;
    const QByteArray fifos = runFixtureTool(QStringLiteral("find"),
                                            {root, QStringLiteral("-type"), QStringLiteral("p")});
    for (const QByteArray &fifo : fifos.split('\n')) {
        const int descriptor =
            fifo.isEmpty() ? -1 : ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        if (descriptor >= 0)
            ::close(descriptor);
    }
    thread->wait();
    return std::nullopt;
}
} // namespace

void InstalledFilesTest::initTestCase()
{
    QVERIFY(work.isValid());
    packages = work.filePath(QStringLiteral("packages"));
    QVERIFY(QDir().mkpath(packages));
    QString error;
    runFixtureTool(QStringLiteral("python3"), {QStringLiteral(TAR_PACKAGES_SCRIPT), packages},
                   &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

QString InstalledFilesTest::unpacked(const QString &package, const QString &list)
{
    const QString root = work.filePath(QStringLiteral("unpacked-%1").arg(++trees));
    QString error;
    runFixtureTool(dpkgDeb, {QStringLiteral("-x"), package, root}, &error);
    if (!error.isEmpty()) {
        qWarning("%s", qPrintable(error));
        return QString();
    }
    // As bytes: find prints names as the file system has them.
    const QByteArray paths = runFixtureTool(QStringLiteral("find"),
                                            {root, QStringLiteral("-mindepth"), QStringLiteral("1"),
                                             QStringLiteral("-printf"), QStringLiteral("/%P\\n")});
    QFile file(list);
    if (paths.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write("/.\n" + paths) < 0)
        return QString();
    return root;
}

void InstalledFilesTest::sameAsDpkgDebUnpacks_data()
{
    QTest::addColumn<QString>("package");
    QTest::newRow("as dpkg-deb --build writes it") << QStringLiteral("dpkg-deb.deb");
    QTest::newRow("GNU tar, GNU format") << QStringLiteral("gnu.deb");
    QTest::newRow("GNU tar, pax format, with a sparse file") << QStringLiteral("pax.deb");
    QTest::newRow("GNU tar, ustar format") << QStringLiteral("ustar.deb");
    QTest::newRow("the long name before the long link") << QStringLiteral("long-name-first.deb");
    QTest::newRow("GNU headers with access and change times") << QStringLiteral("gnu-times.deb");
}

// Every path dpkg-deb unpacks is one the reader found, with the same type, mode, target and
// content, and the reader found no other: names longer than 100 bytes, link targets longer than
// 100, both at once, hard links, a name that is not UTF-8, GNU, pax and ustar headers.
void InstalledFilesTest::sameAsDpkgDebUnpacks()
{
    QFETCH(QString, package);
    const QString path = QDir(packages).filePath(package);
    const QString list = work.filePath(package + QStringLiteral(".list"));
    const QString root = unpacked(path, list);
    QVERIFY(!root.isEmpty());

    const CarriedFiles carried = readCarriedFiles(path, dpkgDeb);
    QVERIFY(carried.read);
    const std::optional<InstalledFiles> files = comparedWithin(carried, root, list);
    QVERIFY(files);
    QCOMPARE(files->differing, QStringList());
    QVERIFY(files->compared);
}

void InstalledFilesTest::changesAfterTheInstallation_data()
{
    // A shell command run in the unpacked tree, with dpkg's file list as $1.
    QTest::addColumn<QByteArray>("change");
    QTest::addColumn<QStringList>("differing");

    QTest::addColumn<QString>("package");

    const QString plain = QStringLiteral("plain.deb");
    const QString unusualNames = QStringLiteral("dpkg-deb.deb");
    QTest::newRow("unchanged") << QByteArray("true") << QStringList() << plain;
    QTest::newRow("unchanged, unusual names")
        << QByteArray("true") << QStringList() << unusualNames;
    QTest::newRow("the configuration file changed by the administrator")
        << QByteArray("echo '# changed' >> etc/orvelle-tar.conf") << QStringList() << plain;
    QTest::newRow("the configuration file removed")
        << QByteArray("rm etc/orvelle-tar.conf")
        << QStringList{QStringLiteral("/etc/orvelle-tar.conf")} << plain;
    QTest::newRow("a file under /etc that the package does not have")
        << QByteArray("mkdir etc/sudoers.d && echo 'ALL ALL=(ALL) NOPASSWD: ALL' > "
                      "etc/sudoers.d/orvelle && echo /etc/sudoers.d/orvelle >> \"$1\"")
        << QStringList{QStringLiteral("/etc/sudoers.d/orvelle")} << plain;
    QTest::newRow("a file replaced by a link to an identical copy")
        << QByteArray(
               "cp -p usr/share/orvelle-tar/data ../copy-$$ && rm usr/share/orvelle-tar/data && "
               "ln -s \"$PWD/../copy-$$\" usr/share/orvelle-tar/data")
        << QStringList{QStringLiteral("/usr/share/orvelle-tar/data")} << plain;
    QTest::newRow("a folder replaced by a link to an identical copy")
        << QByteArray(
               "cp -a usr/bin ../bin-$$ && rm -r usr/bin && ln -s \"$PWD/../bin-$$\" usr/bin")
        << QStringList{QStringLiteral("/usr/bin")} << plain;
    QTest::newRow("a program made setuid and writable by all")
        << QByteArray("chmod 04777 usr/bin/orvelle-tar")
        << QStringList{QStringLiteral("/usr/bin/orvelle-tar"),
                       QStringLiteral("/usr/bin/orvelle-tar-again")}
        << plain;
    QTest::newRow("a program made setgid")
        << QByteArray("chmod 02755 usr/bin/orvelle-tar")
        << QStringList{QStringLiteral("/usr/bin/orvelle-tar"),
                       QStringLiteral("/usr/bin/orvelle-tar-again")}
        << plain;
    QTest::newRow("a FIFO in place of a file")
        << QByteArray("rm usr/share/orvelle-tar/data && mkfifo usr/share/orvelle-tar/data")
        << QStringList{QStringLiteral("/usr/share/orvelle-tar/data")} << plain;
    // dpkg keeps a configuration file that the installed version no longer has in its list.
    const QByteArray obsolete =
        "echo '# kept' > etc/orvelle-old.conf && echo /etc/orvelle-old.conf >> \"$1\" && "
        "printf 'Package: %s\\nStatus: install ok installed\\nConffiles:\\n "
        "/etc/orvelle-tar.conf 0123 \\n /etc/orvelle-old.conf 4567 %s\\n"
        "Description: x\\n\\n' ";
    const QString obsoleteFile = QStringLiteral("/etc/orvelle-old.conf");
    QTest::newRow("a configuration file of an earlier version, obsolete now")
        << QByteArray(obsolete + "orvelle obsolete > \"$(dirname \"$1\")/../status\"")
        << QStringList() << plain;
    QTest::newRow("a configuration file that dpkg does not call obsolete")
        << QByteArray(obsolete + "orvelle '' > \"$(dirname \"$1\")/../status\"")
        << QStringList{obsoleteFile} << plain;
    QTest::newRow("an obsolete configuration file of another package")
        << QByteArray(obsolete + "orvelle-other obsolete > \"$(dirname \"$1\")/../status\"")
        << QStringList{obsoleteFile} << plain;
    QTest::newRow("a hard link with a long name and target missing")
        << QByteArray("rm \"" + longHardLink + '"') << QStringList{shown(longHardLink)}
        << unusualNames;
    QTest::newRow("a file whose name is not UTF-8 changed")
        << QByteArray("echo changed >> \"" + latin1Name + '"') << QStringList{shown(latin1Name)}
        << unusualNames;
}

// What changed on the system since dpkg-deb unpacked the package is reported, by path; the
// administrator's changes to a configuration file's content are not.
void InstalledFilesTest::changesAfterTheInstallation()
{
    QFETCH(QByteArray, change);
    QFETCH(QStringList, differing);
    QFETCH(QString, package);
    package = QDir(packages).filePath(package);
    // In a database folder of its own, as dpkg keeps it: info/orvelle.list beside ../status.
    const QDir database(work.filePath(QStringLiteral("database-%1").arg(trees + 1)));
    QVERIFY(database.mkpath(QStringLiteral("info")));
    const QString list = database.filePath(QStringLiteral("info/orvelle.list"));
    const QString root = unpacked(package, list);
    QVERIFY(!root.isEmpty());
    // From a file: the command's bytes reach the shell unchanged, a name in Latin-1 too.
    QFile script(work.filePath(QStringLiteral("change-%1").arg(trees)));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(change);
    script.close();
    QProcess shell;
    shell.setWorkingDirectory(root);
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-e"), script.fileName(), list});
    QVERIFY(shell.waitForFinished(10000));
    QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());

    const CarriedFiles carried = readCarriedFiles(package, dpkgDeb);
    QVERIFY(carried.read);
    const std::optional<InstalledFiles> files = comparedWithin(carried, root, list);
    QVERIFY2(files, "the comparison did not end");
    QCOMPARE(files->differing, differing);
    QVERIFY(files->compared);
}

// Past its bound the comparison says it could not finish, not that the files are the same.
void InstalledFilesTest::boundPassed()
{
    const QString package = QDir(packages).filePath(QStringLiteral("dpkg-deb.deb"));
    const QString list = work.filePath(QStringLiteral("bound.list"));
    const QString root = unpacked(package, list);
    QVERIFY(!root.isEmpty());
    const CarriedFiles carried = readCarriedFiles(package, dpkgDeb);
    QVERIFY(carried.read);

    const InstalledFiles files = compareInstalledFiles(carried, root, list, 0);
    QVERIFY(files.timedOut);
    QVERIFY(!files.compared);
    const InstalledFiles inTime = compareInstalledFiles(carried, root, list, 60000);
    QVERIFY(!inTime.timedOut);
    QVERIFY(inTime.compared);
}

QTEST_GUILESS_MAIN(InstalledFilesTest)
#include "tst_installedfiles.moc"
