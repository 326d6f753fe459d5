// The self-update as the product starts it: the real installer executable with --update-to,
// installing through the real package service and starting the installed product.

#include "systemtier.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace SystemTier;

class SelfUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void updateInstallsStartsProductAndExits();

private:
    void stopProducts();

    QSet<qint64> productsBefore;
};

void SelfUpdate::initTestCase()
{
    QVERIFY2(!qEnvironmentVariable("ORVELLE_SETUP").isEmpty(), "ORVELLE_SETUP is not set");
    QVERIFY2(!carriedVersion().isEmpty(), "ORVELLE_PACKAGE_VERSION is not set");
    const QString bus = ensureSystemBus();
    QVERIFY2(bus.isEmpty(), qPrintable(bus));
    const QString purged = purgeOrvelle();
    QVERIFY2(purged.isEmpty(), qPrintable(purged));
    productsBefore = productProcesses();
}

void SelfUpdate::cleanup()
{
    stopProducts();
    const QString purged = purgeOrvelle();
    QVERIFY2(purged.isEmpty(), qPrintable(purged));
}

void SelfUpdate::cleanupTestCase()
{
    cleanup();
}

// Stops only what the installer started; a product someone else runs is left alone.
void SelfUpdate::stopProducts()
{
    const QSet<qint64> started = productProcesses() - productsBefore;
    for (const qint64 pid : started)
        ::kill(pid_t(pid), SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT((productProcesses() & started).isEmpty(), 10000);
}

void SelfUpdate::updateInstallsStartsProductAndExits()
{
    // The installer's temporary directory and the product's working directory are both
    // observable through these. A desktop session has a runtime directory; without one Qt
    // would make its own in TMPDIR.
    QTemporaryDir home;
    QTemporaryDir temporary;
    QTemporaryDir runtime;
    QVERIFY(home.isValid() && temporary.isValid() && runtime.isValid());

    QProcess installer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("TMPDIR"), temporary.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    installer.setProcessEnvironment(environment);
    installer.setProcessChannelMode(QProcess::MergedChannels);
    installer.start(qEnvironmentVariable("ORVELLE_SETUP"),
                    {QStringLiteral("--update-to"), carriedVersion()});
    QVERIFY2(installer.waitForFinished(180000), "the installer did not end by itself");
    const QByteArray output = installer.readAll();
    QVERIFY2(installer.exitStatus() == QProcess::NormalExit, output.constData());
    QCOMPARE(installer.exitCode(), 0);

    QCOMPARE(installedVersion(), carriedVersion());

    // Started before the installer accepted its dialog, so it is there by now.
    const QSet<qint64> started = productProcesses() - productsBefore;
    QVERIFY2(started.size() == 1,
             qPrintable(QStringLiteral("%1 new product processes; installer output: %2")
                            .arg(started.size())
                            .arg(QString::fromUtf8(output))));
    const qint64 product = *started.cbegin();
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(product)).canonicalFilePath(),
             QFileInfo(home.path()).canonicalFilePath());
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(product));
    QVERIFY(commandLine.open(QIODevice::ReadOnly));
    QCOMPARE(commandLine.readAll(), productPath.toUtf8() + '\0'); // no arguments

    // Nothing left behind: the extracted package went with the dialog.
    const QStringList left =
        QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
}

QTEST_GUILESS_MAIN(SelfUpdate)
#include "tst_system_selfupdate.moc"
