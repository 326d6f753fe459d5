// What the dialog says before the password and after it, against the real package service:
// the preview of what else an installation brings (a simulation, then the download sizes), the
// stops before any authorization is asked, and the ends of real faults: no network, an archive
// that cannot be reached, a full archive cache.

#include "common/packagefixtures.h"
#include "common/sentences.h"
#include "service/packagekit.h"
#include "servicecase.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>

using namespace SystemTier;

namespace
{
// Small, in Debian's archive, and needs nothing but libc6: a test package depending on it makes
// the service fetch exactly one package.
const QString dependency = QStringLiteral("hello");

bool simulated(quint64 flags)
{
    return flags & PackageKit::FlagSimulate;
}

QString join(const QList<quint64> &flags)
{
    QStringList texts;
    for (const quint64 each : flags)
        texts << QString::number(each);
    return texts.join(QLatin1Char(' '));
}
} // namespace

class RealPreview : public ServiceCase
{
    Q_OBJECT

public:
    RealPreview() : ServiceCase(true) {}

private slots:
    void nothingElseThenOpen();
    void oneDependencyFetched();
    void stopsBeforePassword_data();
    void stopsBeforePassword();
    void downloadFails_data();
    void downloadFails();
    void archiveCacheFull();

private:
    void prepare() override;
    QStringList undo() override;
    void requireAbsentDependency();
    void awaitPreview();
    QString fetchText() const;
    void expectNothingInstalled();

    QString needsDependency; // orvelle at the carried version, depending on `dependency`
    QString unmetDependency; // orvelle depending on a version of it that no archive has

    OfflinePackageService offlineService;
    UnreachableArchive unreachableArchive;
    FullArchiveCache fullCache;
    InterruptedDatabase interrupted;
};

void RealPreview::prepare()
{
    QString error;
    needsDependency = buildPackage(workDirectory.path(), QStringLiteral("needs-dependency"),
                                   QStringLiteral("orvelle"), carriedVersion(), hostArchitecture(),
                                   &error, dependency);
    QVERIFY2(!needsDependency.isEmpty(), qPrintable(error));
    unmetDependency = buildPackage(workDirectory.path(), QStringLiteral("unmet-dependency"),
                                   QStringLiteral("orvelle"), carriedVersion(), hostArchitecture(),
                                   &error, dependency + QStringLiteral(" (>= 99)"));
    QVERIFY2(!unmetDependency.isEmpty(), qPrintable(error));
    archivePackage(dependency);
}

// Each undone even when an earlier one fails.
QStringList RealPreview::undo()
{
    return {offlineService.stop(), unreachableArchive.remove(), fullCache.unmount(),
            interrupted.remove()};
}

void RealPreview::requireAbsentDependency()
{
    if (installedBeforeCase(dependency))
        QSKIP("hello is installed on this machine; the test needs a package that must be fetched");
}

// Waits for the preview to end, and tells how long it took after the dialog had read its package.
void RealPreview::awaitPreview()
{
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(!probe->previewing(), 60000);
    const qint64 elapsed = clock.elapsed();
    qInfo("preview: \"%s\" after %lld ms", qPrintable(probe->alsoInstallsLabel()->text()), elapsed);
}

// The preview's text for the one dependency, its size as apt reports it for the candidate.
QString RealPreview::fetchText() const
{
    QString error;
    const qint64 size = candidateSize(dependency, &error);
    if (size < 0)
        return error;
    return QStringLiteral("1 package from the system's package sources, %1 to download")
        .arg(expectedSize(size, QLocale::c()));
}

void RealPreview::expectNothingInstalled()
{
    QCOMPARE(installedVersion(), QString());
    QCOMPARE(installedVersion(dependency), QString());
}

// Everything the package needs is installed here: nothing else, and once installed the dialog
// offers to open the product, which it starts before it closes.
void RealPreview::nothingElseThenOpen()
{
    openDialog(carriedPackage);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(probe->alsoInstallsLabel()->text(), Sentence::checking);
    awaitPreview();
    QCOMPARE(probe->alsoInstallsLabel()->text(), QStringLiteral("Nothing else"));
    QVERIFY(probe->installButton()->isEnabled());
    QCOMPARE(probe->statusLabel()->text(), QString());

    QTest::mouseClick(probe->installButton(), Qt::LeftButton);

    QVERIFY(probe->startedAfterClick());
    QTRY_VERIFY_WITH_TIMEOUT(probe->idle(), 120000);
    QVERIFY2(probe->statusLabel()->text() == Sentence::installed(carriedVersion()),
             qPrintable(probe->statusLabel()->text() + QStringLiteral(" / ") + probe->details()));
    QCOMPARE(installedVersion(), carriedVersion());
    QCOMPARE(probe->installButton()->text(), QStringLiteral("Open Orvelle"));
    QVERIFY(probe->installButton()->isEnabled());
    QVERIFY(probe->installButton()->isDefault());
    QCOMPARE(setup->focusWidget(), probe->installButton());
    const QList<quint64> asked = requests.flags(probe->packagePath());
    QVERIFY2(asked == QList<quint64>({20, 16}), qPrintable(join(asked)));

    QTest::mouseClick(probe->installButton(), Qt::LeftButton);
    QVERIFY(setup->isHidden());
    QCOMPARE(setup->result(), int(QDialog::Accepted));
    QTRY_COMPARE_WITH_TIMEOUT((productProcesses() - productsBefore).size(), 1, 10000);
}

// The preview names the one package the service will fetch and the size apt gives for it; the
// installation then really brings it.
void RealPreview::oneDependencyFetched()
{
    requireAbsentDependency();
    openDialog(needsDependency);
    if (QTest::currentTestFailed())
        return;
    awaitPreview();
    QCOMPARE(probe->alsoInstallsLabel()->text(), fetchText());
    QVERIFY2(probe->alsoInstallsLabel()->toolTip().contains(dependency),
             qPrintable(probe->alsoInstallsLabel()->toolTip()));
    QVERIFY(probe->installButton()->isEnabled());

    QTest::mouseClick(probe->installButton(), Qt::LeftButton);

    QVERIFY(probe->startedAfterClick());
    QTRY_VERIFY_WITH_TIMEOUT(probe->idle(), 120000);
    QVERIFY2(probe->statusLabel()->text() == Sentence::installed(carriedVersion()),
             qPrintable(probe->statusLabel()->text() + QStringLiteral(" / ") + probe->details()));
    QCOMPARE(installedVersion(), carriedVersion());
    QVERIFY(!installedVersion(dependency).isEmpty());
    const QList<quint64> asked = requests.flags(probe->packagePath());
    QVERIFY2(asked == QList<quint64>({20, 16}), qPrintable(join(asked)));
}

namespace
{
// What the machine holds before the dialog opens.
enum class Before { nothing, interruptedDatabase, installed };
} // namespace
Q_DECLARE_METATYPE(Before)

void RealPreview::stopsBeforePassword_data()
{
    QTest::addColumn<bool>("unmet");
    QTest::addColumn<Before>("before");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("serviceDetails");

    // The simulation ends with ErrorDepResolutionFailed and the service's list of what is missing.
    QTest::newRow("unmet dependency")
        << true << Before::nothing << Sentence::unmetDependencies(carriedVersion())
        << QStringLiteral("orvelle: Depends: hello (>= 99)");
    // The simulation itself succeeds (it takes no lock); only an installation would find out, as
    // ErrorCannotGetLock after ten seconds of waiting.
    QTest::newRow("unfinished package database")
        << false << Before::interruptedDatabase << Sentence::interrupted << QString();
    // A same-version file: the simulation lists nothing, and the apt backend would report a
    // reinstall as done without doing it.
    QTest::newRow("same version, intact")
        << false << Before::installed << Sentence::sameVersion << QString();
}

void RealPreview::stopsBeforePassword()
{
    QFETCH(bool, unmet);
    QFETCH(Before, before);
    QFETCH(QString, status);
    QFETCH(QString, serviceDetails);

    const bool installs = before == Before::installed;
    if (installs) {
        const QString installed = installWithDpkg(carriedPackage);
        QVERIFY2(installed.isEmpty(), qPrintable(installed));
    }
    if (before == Before::interruptedDatabase) {
        const QString left = interrupted.leave();
        QVERIFY2(left.isEmpty(), qPrintable(left));
    }

    openDialog(unmet ? unmetDependency : carriedPackage);
    if (QTest::currentTestFailed())
        return;
    awaitPreview();
    QCOMPARE(probe->statusLabel()->text(), status);
    QVERIFY(!probe->installButton()->isEnabled());
    QVERIFY2(probe->details().contains(serviceDetails), qPrintable(probe->details()));
    QCOMPARE(probe->detailsButton()->isVisible(), !serviceDetails.isEmpty());

    // A disabled button takes no click; no installation is asked of the service.
    QTest::mouseClick(probe->installButton(), Qt::LeftButton);
    QVERIFY(!probe->running());
    QCOMPARE(probe->statusLabel()->text(), status);
    const QList<quint64> asked = requests.flags(probe->packagePath());
    QVERIFY2(std::all_of(asked.cbegin(), asked.cend(), simulated), qPrintable(join(asked)));
    QCOMPARE(asked.isEmpty(), before == Before::interruptedDatabase);
    QCOMPARE(installedVersion(), installs ? carriedVersion() : QString());
}

void RealPreview::downloadFails_data()
{
    QTest::addColumn<bool>("offline");
    QTest::addColumn<QString>("serviceDetails");

    // ErrorNoNetwork within a second of the request.
    QTest::newRow("no network") << true
                                << QStringLiteral("Cannot download packages whilst offline");
    // ErrorPackageDownloadFailed after apt's retries, about eight seconds; the text
    // names the package "is not (yet) available", then the refused proxy: "Could not connect to
    // 127.0.0.1:<port> …" with apt 2.6, "Unable to connect to 127.0.0.1:<port>:" with apt 3.0.
    QTest::newRow("archive unreachable") << false << QStringLiteral("connect to 127.0.0.1:");
}

// The preview is made from the apt lists on the machine, so it still names what must be fetched;
// the installation then cannot fetch it.
void RealPreview::downloadFails()
{
    QFETCH(bool, offline);
    QFETCH(QString, serviceDetails);
    requireAbsentDependency();

    const QString prepared = offline ? offlineService.start() : unreachableArchive.set();
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));
    openDialog(needsDependency);
    if (QTest::currentTestFailed())
        return;
    awaitPreview();
    QCOMPARE(probe->alsoInstallsLabel()->text(), fetchText());
    QVERIFY(probe->installButton()->isEnabled());

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(probe->installButton(), Qt::LeftButton);
    QVERIFY(probe->startedAfterClick());
    QTRY_VERIFY_WITH_TIMEOUT(probe->idle(), 120000);
    qInfo("attempt ended after %lld ms with error %u; details: %s", clock.elapsed(),
          probe->errorCode(), qPrintable(probe->details()));
    QCOMPARE(probe->statusLabel()->text(), Sentence::notDownloaded);
    QVERIFY(probe->detailsButton()->isVisible());
    QVERIFY2(probe->details().contains(serviceDetails), qPrintable(probe->details()));
    expectNothingInstalled();
}

// The simulation already fails with ErrorNoSpaceOnDevice: the dialog stops there, before the
// password, with the service's text behind Details.
void RealPreview::archiveCacheFull()
{
    requireAbsentDependency();
    const QString mounted = fullCache.mount();
    QVERIFY2(mounted.isEmpty(), qPrintable(mounted));
    openDialog(needsDependency);
    if (QTest::currentTestFailed())
        return;
    awaitPreview();
    QCOMPARE(probe->alsoInstallsLabel()->text(), QStringLiteral("Unknown"));
    QCOMPARE(probe->statusLabel()->text(), Sentence::noSpace);
    QVERIFY(!probe->installButton()->isEnabled());
    QVERIFY(probe->detailsButton()->isVisible());
    QVERIFY2(probe->details().contains(
                 QStringLiteral("You don't have enough free space in /var/cache/apt/archives/")),
             qPrintable(probe->details()));
    expectNothingInstalled();
}

QTEST_MAIN(RealPreview)
#include "tst_system_preview.moc"
