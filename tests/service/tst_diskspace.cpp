#include "common/setupprobe.h"
#include "service/packagekit.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/statvfs.h>

// The room check before the password, over the sizes the package service reports, without a
// service: a figure of the carried package's that cannot be right takes no room from the rest.
class DiskSpaceTest : public QObject
{
    Q_OBJECT

private slots:
    void installedSizeOfTheCarriedPackage_data();
    void installedSizeOfTheCarriedPackage();
};

void DiskSpaceTest::installedSizeOfTheCarriedPackage_data()
{
    QTest::addColumn<qint64>("carried"); // the carried package's size, in free spaces
    QTest::addColumn<qint64>("added");   // what the added package takes, in halves of them
    QTest::addColumn<bool>("refused");

    QTest::newRow("unknown, the added package fits") << qint64(0) << qint64(1) << false;
    QTest::newRow("unknown, the added package does not fit") << qint64(0) << qint64(4) << true;
    QTest::newRow("both fit only apart") << qint64(1) << qint64(1) << true;
    // Figures that cannot be right count as unknown: they neither add room nor take it.
    QTest::newRow("negative, larger than the added package") << qint64(-4) << qint64(4) << true;
}

void DiskSpaceTest::installedSizeOfTheCarriedPackage()
{
    QFETCH(qint64, carried);
    QFETCH(qint64, added);
    QFETCH(bool, refused);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Asked of the file system itself, as the preview does: QStorageInfo knows nothing in a
    // chroot, where the mount table does not show the root.
    struct statvfs fs;
    QVERIFY(statvfs(QFile::encodeName(folder.path()).constData(), &fs) == 0);
    const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    QVERIFY(free > 0);
    SystemPaths paths;
    paths.downloadCache = folder.path();
    paths.programFiles = folder.path();
    ChangePreview preview(QDBusConnection(QStringLiteral("no bus")), paths, nullptr);
    const QString addedId = QStringLiteral("libfoo1;1.0;amd64;debian-main");
    ChangePreview::Subject subject;
    subject.packageInstalledSize = carried * free;

    const ChangePreview::Result result =
        SetupProbe::previewOf(preview, {{PackageKit::InfoInstalling, addedId}},
                              {{{QStringLiteral("package-id"), addedId},
                                {QStringLiteral("download-size"), qulonglong(1024)},
                                {QStringLiteral("size"), qulonglong(added * free / 2)}}},
                              subject);

    QCOMPARE(result.adds, QStringList{addedId});
    QCOMPARE(result.refusal == Outcome::End::NoDiskSpace, refused);
}

QTEST_GUILESS_MAIN(DiskSpaceTest)
#include "tst_diskspace.moc"
