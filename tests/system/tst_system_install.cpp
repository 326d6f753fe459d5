// The dialog, driven by clicks as root, against the real package service: update, same-version
// reinstall, the service killed mid-attempt, and another package manager holding dpkg's locks.

#include "common/packagefixtures.h"
#include "common/sentences.h"
#include "servicecase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <csignal>

using namespace SystemTier;

namespace
{
QString installedText()
{
    return Sentence::installed(carriedVersion());
}

// What the Details button shows, read from the message box it opens and then closed again.
QString detailsShown(QPushButton *detailsButton)
{
    QString shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&shown] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            auto *box = qobject_cast<QMessageBox *>(window);
            if (box && box->isVisible()) {
                shown = box->text();
                box->accept();
            }
        }
    });
    poll.start(20);
    detailsButton->click(); // returns once the box is closed
    return shown;
}

struct FileIdentity {
    ino_t inode;
    qint64 changedNs;
    bool operator==(const FileIdentity &other) const
    {
        return inode == other.inode && changedNs == other.changedNs;
    }
};

FileIdentity identity(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {0, -1};
    return {status.st_ino, qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec};
}
} // namespace

class RealInstall : public ServiceCase
{
    Q_OBJECT

private slots:
    void updateFromOlderVersion();
    void sameVersionReinstall();
    void serviceKilledWhileParked();
    void dpkgLockHeld_data();
    void dpkgLockHeld();

private:
    QStringList undo() override;
    void installAndExpectSuccess();

    DpkgLockHolder lockHolder;
};

QStringList RealInstall::undo()
{
    lockHolder.release();
    return {};
}

// Presses Install and waits for a verified installation of the carried version.
void RealInstall::installAndExpectSuccess()
{
    QTest::mouseClick(probe->installButton(), Qt::LeftButton);
    QVERIFY(probe->startedAfterClick());
    QTRY_VERIFY_WITH_TIMEOUT(probe->idle(), 120000);
    QCOMPARE(probe->statusLabel()->text(), installedText());
    QVERIFY(probe->detailsButton()->isHidden());
    QCOMPARE(installedVersion(), carriedVersion());
}

void RealInstall::updateFromOlderVersion()
{
    QString error;
    const QString olderPackage = buildPackage(workDirectory.path(), QStringLiteral("orvelle-1.4.0"),
                                              QStringLiteral("orvelle"), QStringLiteral("1.4.0"),
                                              hostArchitecture(), &error);
    QVERIFY2(!olderPackage.isEmpty(), qPrintable(error));
    const QString installed = installWithDpkg(olderPackage);
    QVERIFY2(installed.isEmpty(), qPrintable(installed));
    QCOMPARE(installedVersion(), QStringLiteral("1.4.0"));

    openDialog();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(probe->installedVersionLabel()->text(), QStringLiteral("1.4.0"));
    QCOMPARE(probe->installButton()->text(), QStringLiteral("Update"));
    QVERIFY(probe->installButton()->isEnabled());
    const QString temporaryPath = probe->tempDir().path();
    QVERIFY(QFileInfo::exists(probe->packagePath()));

    QTest::mouseClick(probe->installButton(), Qt::LeftButton);
    QVERIFY(probe->startedAfterClick());
    QTRY_VERIFY_WITH_TIMEOUT(probe->idle(), 120000);

    QCOMPARE(probe->statusLabel()->text(), installedText());
    // What comes next is opening the product (pressed in system_preview).
    QCOMPARE(probe->installButton()->text(), QStringLiteral("Open Orvelle"));
    QVERIFY(probe->installButton()->isEnabled());
    QVERIFY(probe->installButton()->isDefault());
    QCOMPARE(setup->focusWidget(), probe->installButton());
    QCOMPARE(probe->closeButton()->text(), Sentence::closeLabel);
    QVERIFY(probe->progressBar()->isHidden());
    QCOMPARE(probe->installedVersionLabel()->text(), carriedVersion());

    const QString status = dpkgStatusShows(carriedVersion());
    QVERIFY2(status.isEmpty(), qPrintable(status));

    probe.reset();
    setup.reset();
    QVERIFY(!QFileInfo::exists(temporaryPath));
}

// Observed with packagekit 1.2.6 and 1.3.1 (apt backend): InstallFiles of the version that is
// already installed, with FlagAllowReinstall, ends with ExitSuccess and no ErrorCode, after only
// the cache-loading steps (on 1.2.6 the statuses setup, loading-cache, query, running,
// loading-cache, then finished). dpkg is never run: the product
// and dpkg's file list keep their inode and change time and dpkg.log gets no line. So the dialog
// stops before the password, also for Reinstall pressed while its preview still runs.
void RealInstall::sameVersionReinstall()
{
    const QString installed = installWithDpkg(carriedPackage);
    QVERIFY2(installed.isEmpty(), qPrintable(installed));
    const QStringList watched = {productPath, QStringLiteral("/var/lib/dpkg/info/orvelle.list")};
    QList<FileIdentity> before;
    for (const QString &path : watched) {
        before.append(identity(path));
        QVERIFY2(before.constLast().changedNs >= 0, qPrintable(path));
    }

    openDialog();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(probe->installButton()->text(), QStringLiteral("Reinstall"));
    QVERIFY(probe->installButton()->isEnabled());
    QVERIFY(probe->previewing());

    // Pressed at once: the click waits for the simulation and dpkg's file check, which find
    // nothing the service would do, and the password is never asked for.
    QTest::mouseClick(probe->installButton(), Qt::LeftButton);
    QTRY_COMPARE(probe->statusLabel()->text(), Sentence::checkingChanges);
    QTRY_VERIFY_WITH_TIMEOUT(!probe->previewing(), 120000);
    QCOMPARE(probe->statusLabel()->text(), Sentence::sameVersion);
    QVERIFY(!probe->installButton()->isEnabled());
    QVERIFY(!probe->running());
    QVERIFY(probe->installTransaction() == nullptr);
    QCOMPARE(installedVersion(), carriedVersion());
    for (int i = 0; i < watched.size(); ++i)
        QVERIFY2(identity(watched[i]) == before[i],
                 qPrintable(watched[i] + QStringLiteral(" was rewritten")));
}

void RealInstall::serviceKilledWhileParked()
{
    // With dpkg's locks taken the transaction waits, so the kill lands inside the attempt.
    const QString locked = lockHolder.acquire();
    QVERIFY2(locked.isEmpty(), qPrintable(locked));
    openDialog();
    if (QTest::currentTestFailed())
        return;

    QTest::mouseClick(probe->installButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(probe->statusLabel()->text(), Sentence::waitingForLock, 30000);
    const uint killed = packageServicePid();
    QVERIFY(killed != 0);
    QCOMPARE(::kill(pid_t(killed), SIGKILL), 0);

    QTRY_VERIFY_WITH_TIMEOUT(probe->idle(), 20000);
    QCOMPARE(probe->statusLabel()->text(), Sentence::lost);
    QCOMPARE(probe->closeButton()->text(), Sentence::closeLabel);
    QVERIFY(probe->closeButton()->isEnabled());
    QVERIFY(probe->progressBar()->isHidden());
    QVERIFY(probe->detailsButton()->isHidden());
    QCOMPARE(probe->installButton()->text(), QStringLiteral("Install"));
    QVERIFY(probe->installButton()->isEnabled());
    QCOMPARE(installedVersion(), QString());

    // The bus starts the service again for the next request.
    lockHolder.release();
    installAndExpectSuccess();
    if (QTest::currentTestFailed())
        return;
    const uint restarted = packageServicePid();
    QVERIFY(restarted != 0 && restarted != killed);
}

void RealInstall::dpkgLockHeld_data()
{
    QTest::addColumn<bool>("releasedWhileWaiting");
    QTest::addColumn<QString>("serviceDetails");
    // Observed with packagekit 1.2.6 and 1.3.1 (apt backend): once it has found the lock taken, it
    // no longer finds the local package when the lock frees up. It ends with ErrorPackageNotFound
    // and ExitFailed; the installation only succeeds on a new attempt.
    QTest::newRow("released while waiting") << true << QStringLiteral("Could not find package(s)");
    // It retries about once a second and gives up after about ten seconds with
    // ErrorCannotGetLock, naming the holder, then ExitFailed.
    QTest::newRow("held until the service gives up")
        << false << QStringLiteral("Could not get lock /var/lib/dpkg/lock-frontend");
}

void RealInstall::dpkgLockHeld()
{
    QFETCH(bool, releasedWhileWaiting);
    QFETCH(QString, serviceDetails);

    const QString locked = lockHolder.acquire();
    QVERIFY2(locked.isEmpty(), qPrintable(locked));
    const qint64 holder = lockHolder.pid();
    openDialog();
    if (QTest::currentTestFailed())
        return;

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(probe->installButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(probe->statusLabel()->text(), Sentence::waitingForLock, 30000);
    // The service reports no AllowCancel while it waits for the lock (nor anywhere before dpkg
    // runs), so the dialog offers no cancellation here.
    QCOMPARE(probe->closeButton()->text(), QStringLiteral("Cancel"));
    QVERIFY(!probe->closeButton()->isEnabled());
    // The service says 100 % before it waits; the bar must not read as done.
    QCOMPARE(probe->progressBar()->maximum(), 0);
    QVERIFY(probe->progressBar()->isVisible());

    if (releasedWhileWaiting)
        lockHolder.release();
    QTRY_VERIFY_WITH_TIMEOUT(probe->idle(), 120000);
    qInfo("attempt ended after %lld ms; details: %s", clock.elapsed(),
          qPrintable(probe->details()));

    QCOMPARE(probe->statusLabel()->text(), Sentence::lockBusy);
    QCOMPARE(installedVersion(), QString());
    QCOMPARE(probe->closeButton()->text(), Sentence::closeLabel);
    QVERIFY(probe->progressBar()->isHidden());
    // The service's own words wait behind Details.
    QVERIFY(probe->detailsButton()->isVisible());
    QVERIFY2(probe->details().contains(serviceDetails), qPrintable(probe->details()));
    if (!releasedWhileWaiting)
        QVERIFY2(probe->details().contains(QString::number(holder)), qPrintable(probe->details()));
    QCOMPARE(detailsShown(probe->detailsButton()), probe->details());

    lockHolder.release();
    QVERIFY(probe->installButton()->isEnabled());
    QCOMPARE(setup->focusWidget(), probe->installButton());
    installAndExpectSuccess();
}

QTEST_MAIN(RealInstall)
#include "tst_system_install.moc"
