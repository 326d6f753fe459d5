// Installations that would remove packages or cannot fit, against the real package service: the
// removal named before the password and asked about, a package the system needs, the self-update
// that asks first, a download cache too small, and a long dpkg --verify that leaves the dialog
// answering.

#include "common/packagefixtures.h"
#include "common/sentences.h"
#include "service/packagekit.h"
#include "servicecase.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFormLayout>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>

using namespace SystemTier;

namespace
{
// Installed by hand (dpkg -i) before the dialog opens; the carried package's variant conflicts
// with it.
const QString demo = QStringLiteral("orvelle-conflict-demo");
// Small packages in Debian's archive whose own dependencies every system here has: one download
// each. apt counts the cache's free space in whole 4 KiB blocks, so with 12 KiB free its own
// check stops hello (about 55 KiB) but lets sl (12.86 KiB) pass.
const QStringList downloads = {QStringLiteral("hello"), QStringLiteral("sl")};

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

// This process's children whose command line has the argument; a child that has ended (a zombie)
// has an empty command line.
QList<qint64> childrenWith(const QByteArray &argument)
{
    QList<qint64> found;
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!numeric || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid …": the name may hold spaces, so read after its last ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields[1] != self)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains(argument))
            found << pid;
    }
    return found;
}

// Counts the paint events that reach a widget.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

class RealRemovals : public ServiceCase
{
    Q_OBJECT

public:
    RealRemovals() : ServiceCase(true) {}

private slots:
    void removalAskedFirst_data();
    void removalAskedFirst();
    void quickClickAsksFirst_data();
    void quickClickAsksFirst();
    void stopsBeforePassword_data();
    void stopsBeforePassword();
    void selfUpdateAsksFirst();
    void verifyLeavesDialogAnswering();

private:
    void prepare() override;
    QStringList undo() override;
    void removalTexts();
    void awaitPreview();
    void awaitQuestion(QPointer<QMessageBox> &box);
    QPushButton *button(QMessageBox *box, const QString &text);
    QString rowLabel(QWidget *field) const;
    void expectOnlySimulated();

    QString demoPackage;
    QString essentialDemoPackage;
    QString conflicting; // the carried package that conflicts with the demo
    QLocale localeBefore;

    FullArchiveCache smallCache;
};

void RealRemovals::prepare()
{
    localeBefore = QLocale();
    QString error;
    demoPackage = buildPackage(workDirectory.path(), QStringLiteral("demo"), demo,
                               QStringLiteral("1.0"), QStringLiteral("all"), &error);
    QVERIFY2(!demoPackage.isEmpty(), qPrintable(error));
    essentialDemoPackage = workDirectory.filePath(QStringLiteral("essential-demo.deb"));
    error = repackage(demoPackage, {QStringLiteral("Essential: yes")}, essentialDemoPackage);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    conflicting = workDirectory.filePath(QStringLiteral("conflicting.deb"));
    error = repackage(carriedPackage, {QStringLiteral("Conflicts: ") + demo}, conflicting);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    ownPackage(demo, true);
    for (const QString &download : downloads)
        archivePackage(download);
}

// The cache is unmounted before the purge, whatever the test left behind.
QStringList RealRemovals::undo()
{
    QLocale::setDefault(localeBefore);
    return {smallCache.unmount()};
}

void RealRemovals::awaitPreview()
{
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(!probe->previewing(), 120000);
    qInfo("preview after %lld ms: also installs \"%s\", removes \"%s\", error %u, status \"%s\"",
          clock.elapsed(), qPrintable(probe->alsoInstallsLabel()->text()),
          qPrintable(probe->previewRemovals().join(QStringLiteral(", "))),
          probe->previewErrorCode(), qPrintable(probe->statusLabel()->text()));
}

// The removal question, once it is shown.
void RealRemovals::awaitQuestion(QPointer<QMessageBox> &box)
{
    const auto shown = [this, &box] {
        box = setup->findChild<QMessageBox *>(QStringLiteral("setupRemovalQuestion"));
        return box && box->isVisible();
    };
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 60000);
}

QPushButton *RealRemovals::button(QMessageBox *box, const QString &text)
{
    const QList<QAbstractButton *> buttons = box->buttons();
    for (QAbstractButton *each : buttons) {
        if (each->text() == text)
            return qobject_cast<QPushButton *>(each);
    }
    return nullptr;
}

// The label the form shows beside a field.
QString RealRemovals::rowLabel(QWidget *field) const
{
    const QList<QFormLayout *> forms = setup->findChildren<QFormLayout *>();
    for (QFormLayout *form : forms) {
        if (auto *label = qobject_cast<QLabel *>(form->labelForField(field)))
            return label->text();
    }
    return QString();
}

// Nothing but simulations was asked of the service so far.
void RealRemovals::expectOnlySimulated()
{
    const QList<quint64> asked = requests.flags(probe->packagePath());
    QVERIFY2(!asked.isEmpty() && std::all_of(asked.cbegin(), asked.cend(), simulated),
             qPrintable(join(asked)));
}

// The removal's texts in each language, for both ways of reaching the question.
void RealRemovals::removalTexts()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("removesRow");
    QTest::addColumn<QString>("details");
    QTest::addColumn<QString>("checking");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("proceed");
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<QString>("outcome");

    const QString version = carriedVersion();
    QTest::newRow("English")
        << QLocale::c() << QStringLiteral("Removes") << QStringLiteral("Removes:\n") + demo
        << Sentence::checkingChanges
        << QStringLiteral("Installing Orvelle %1 removes these packages from this system: %2.")
               .arg(version, demo)
        << QStringLiteral("Remove and Install") << QStringLiteral("Cancel")
        << QStringLiteral("Orvelle %1 is installed. Removed: %2.").arg(version, demo);
    QTest::newRow("German")
        << QLocale(QLocale::German, QLocale::Germany) << QStringLiteral("Entfernt")
        << QStringLiteral("Entfernt:\n") + demo << Sentence::checkingChangesDe
        << QStringLiteral("Die Installation von Orvelle %1 entfernt diese Pakete von diesem "
                          "System: %2.")
               .arg(version, demo)
        << QStringLiteral("Entfernen und installieren") << QStringLiteral("Abbrechen")
        << QStringLiteral("Orvelle %1 ist installiert. Entfernt: %2.").arg(version, demo);
}

void RealRemovals::removalAskedFirst_data()
{
    removalTexts();
}

// The simulation names what a real installation would remove; the dialog says so before the
// password, asks, and removes only once the user agrees.
void RealRemovals::removalAskedFirst()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, removesRow);
    QFETCH(QString, details);
    QFETCH(QString, question);
    QFETCH(QString, proceed);
    QFETCH(QString, cancel);
    QFETCH(QString, outcome);
    QLocale::setDefault(locale);

    const QString installed = installWithDpkg(demoPackage);
    QVERIFY2(installed.isEmpty(), qPrintable(installed));
    openDialog(conflicting);
    if (QTest::currentTestFailed())
        return;
    awaitPreview();
    QVERIFY(probe->removesLabel()->isVisible());
    QCOMPARE(rowLabel(probe->removesLabel()), removesRow);
    QCOMPARE(probe->removesLabel()->text(), demo);
    QCOMPARE(probe->details(), details);
    QVERIFY(probe->installButton()->isEnabled());
    // Looking removed nothing.
    QCOMPARE(installedVersion(demo), QStringLiteral("1.0"));
    expectOnlySimulated();

    // Cancel keeps everything as it was, and Install is offered again.
    QTest::mouseClick(probe->installButton(), Qt::LeftButton);
    QPointer<QMessageBox> box;
    awaitQuestion(box);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(box->text(), question);
    QPushButton *cancelButton = button(box, cancel);
    QVERIFY(cancelButton);
    QVERIFY(button(box, proceed));
    QCOMPARE(box->defaultButton(), cancelButton);
    QCOMPARE(box->escapeButton(), static_cast<QAbstractButton *>(cancelButton));
    QVERIFY(!probe->installButton()->isEnabled());
    QTest::mouseClick(cancelButton, Qt::LeftButton);
    QTRY_VERIFY(box.isNull() || box->isHidden());
    QVERIFY(!probe->running());
    QTRY_VERIFY(probe->installButton()->isEnabled());
    QCOMPARE(installedVersion(), QString());
    QCOMPARE(installedVersion(demo), QStringLiteral("1.0"));
    expectOnlySimulated();

    // Remove and Install: one real installation, which removes the demo.
    QTest::mouseClick(probe->installButton(), Qt::LeftButton);
    awaitQuestion(box);
    if (QTest::currentTestFailed())
        return;
    QPushButton *proceedButton = button(box, proceed);
    QVERIFY(proceedButton);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(proceedButton, Qt::LeftButton);
    QVERIFY(probe->running());
    QTRY_VERIFY_WITH_TIMEOUT(!probe->running() && probe->idle(), 120000);
    qInfo("installed after %lld ms", clock.elapsed());
    QVERIFY2(probe->statusLabel()->text() == outcome,
             qPrintable(probe->statusLabel()->text() + QStringLiteral(" / ") + probe->details()));
    QCOMPARE(installedVersion(), carriedVersion());
    QCOMPARE(installedVersion(demo), QString());
    const QList<quint64> asked = requests.flags(probe->packagePath());
    qInfo("InstallFiles flags asked: %s", qPrintable(join(asked)));
    QVERIFY2(std::count_if(asked.cbegin(), asked.cend(), simulated) == asked.size() - 1 &&
                 !simulated(asked.constLast()),
             qPrintable(join(asked)));
}

void RealRemovals::quickClickAsksFirst_data()
{
    removalTexts();
}

// Install pressed the moment it is enabled, while the service still simulates: the question
// comes all the same, and nothing is removed before it is answered.
void RealRemovals::quickClickAsksFirst()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, checking);
    QFETCH(QString, question);
    QFETCH(QString, proceed);
    QFETCH(QString, outcome);
    QLocale::setDefault(locale);

    const QString installed = installWithDpkg(demoPackage);
    QVERIFY2(installed.isEmpty(), qPrintable(installed));
    openDialog(conflicting);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(probe->installButton()->isEnabled(), 10000);
    QVERIFY(probe->previewing());
    QTest::mouseClick(probe->installButton(), Qt::LeftButton);
    QTRY_COMPARE(probe->statusLabel()->text(), checking);
    QVERIFY(!probe->installButton()->isEnabled());

    QPointer<QMessageBox> box;
    awaitQuestion(box);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(box->text(), question);
    QCOMPARE(installedVersion(demo), QStringLiteral("1.0"));
    QCOMPARE(installedVersion(), QString());
    expectOnlySimulated();

    QPushButton *proceedButton = button(box, proceed);
    QVERIFY(proceedButton);
    QTest::mouseClick(proceedButton, Qt::LeftButton);
    QVERIFY(probe->running());
    QTRY_VERIFY_WITH_TIMEOUT(!probe->running() && probe->idle(), 120000);
    QVERIFY2(probe->statusLabel()->text() == outcome,
             qPrintable(probe->statusLabel()->text() + QStringLiteral(" / ") + probe->details()));
    QCOMPARE(installedVersion(), carriedVersion());
    QCOMPARE(installedVersion(demo), QString());
}

namespace
{
enum class Blocker { essentialConflict, smallDownloadCache };
const int smallCacheKiB = 12;
} // namespace
Q_DECLARE_METATYPE(Blocker)

void RealRemovals::stopsBeforePassword_data()
{
    QTest::addColumn<Blocker>("blocker");
    QTest::addColumn<QString>("download"); // what the carried package depends on
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("details");

    // PackageKit 1.2.6 keeps an Essential package and reports the conflict as ErrorDepResolution
    // Failed ("orvelle: Conflicts: orvelle-conflict-demo but 1.0 is to be installed"), not as
    // ErrorCannotRemoveSystemPackage; the dialog asks dpkg whether the package is installed.
    QTest::newRow("essential package would go")
        << Blocker::essentialConflict << QString()
        << QStringLiteral("Orvelle %1 cannot be installed: it would remove packages that this "
                          "system needs.")
               .arg(carriedVersion())
        << QStringLiteral("Conflicts: ") + demo;
    // 12 KiB over the archive cache. The simulation fails with ErrorNoSpaceOnDevice.
    QTest::newRow("download cache too small, the service's check")
        << Blocker::smallDownloadCache << downloads[0] << Sentence::noSpace
        << QStringLiteral("You don't have enough free space in /var/cache/apt/archives/");
    // PackageKit 1.2's simulation lets this one pass, and only the dialog's own check finds the
    // download larger than the space; 1.3's simulation checks the cache itself.
    QString error;
    QTest::newRow("download cache too small, the dialog's check")
        << Blocker::smallDownloadCache << downloads[1] << Sentence::noSpace
        << QStringLiteral("To download: %1. Free in /var/cache/apt/archives: %2.")
               .arg(expectedSize(candidateSize(downloads[1], &error), QLocale::c()),
                    expectedSize(smallCacheKiB * 1024, QLocale::c()));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// The dialog stops before anyone is asked for a password, and the service is asked for nothing
// but the simulation.
void RealRemovals::stopsBeforePassword()
{
    QFETCH(Blocker, blocker);
    QFETCH(QString, download);
    QFETCH(QString, status);
    QFETCH(QString, details);

    const bool essential = blocker == Blocker::essentialConflict;
    QString package = conflicting;
    if (essential) {
        const QString installed = installWithDpkg(essentialDemoPackage);
        QVERIFY2(installed.isEmpty(), qPrintable(installed));
    } else {
        if (installedBeforeCase(download))
            QSKIP("the package to download is installed on this machine");
        QString error;
        package = buildPackage(workDirectory.path(), QStringLiteral("needs-") + download,
                               QStringLiteral("orvelle"), carriedVersion(), hostArchitecture(),
                               &error, download);
        QVERIFY2(!package.isEmpty(), qPrintable(error));
        const QString mounted = smallCache.mount(smallCacheKiB);
        QVERIFY2(mounted.isEmpty(), qPrintable(mounted));
    }

    openDialog(package);
    if (QTest::currentTestFailed())
        return;
    awaitPreview();
    qInfo("details: %s", qPrintable(probe->details()));
    QCOMPARE(probe->statusLabel()->text(), status);
    QVERIFY(!probe->installButton()->isEnabled());
    QVERIFY(probe->detailsButton()->isVisible());
    if (blocker == Blocker::smallDownloadCache &&
        probe->previewErrorCode() == PackageKit::ErrorNoSpaceOnDevice)
        details = QStringLiteral("You don't have enough free space in /var/cache/apt/archives/");
    QVERIFY2(probe->details().contains(details), qPrintable(probe->details()));

    QTest::mouseClick(probe->installButton(), Qt::LeftButton);
    QVERIFY(!probe->running());
    QVERIFY(!setup->findChild<QMessageBox *>(QStringLiteral("setupRemovalQuestion")));
    expectOnlySimulated();
    QCOMPARE(installedVersion(), QString());
    if (essential)
        QCOMPARE(installedVersion(demo), QStringLiteral("1.0"));
    else
        QCOMPARE(installedVersion(download), QString());
}

// A self-update that would remove a package asks first, and changes nothing while it asks.
void RealRemovals::selfUpdateAsksFirst()
{
    const QString installed = installWithDpkg(demoPackage);
    QVERIFY2(installed.isEmpty(), qPrintable(installed));
    openDialog(conflicting, carriedVersion());
    if (QTest::currentTestFailed())
        return;
    QPointer<QMessageBox> box;
    awaitQuestion(box);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(box->text(),
             QStringLiteral("Installing Orvelle %1 removes these packages from this system: %2.")
                 .arg(carriedVersion(), demo));
    QVERIFY(probe->removesLabel()->isVisible());
    QCOMPARE(probe->removesLabel()->text(), demo);
    QVERIFY(!probe->running());
    QCOMPARE(installedVersion(), QString());
    QCOMPARE(installedVersion(demo), QStringLiteral("1.0"));
    expectOnlySimulated();

    QTest::keyClick(box, Qt::Key_Escape);
    QTRY_VERIFY(box.isNull() || box->isHidden());
    QVERIFY(!probe->running());
    QVERIFY(!probe->installTransaction());
    expectOnlySimulated();
    QCOMPARE(installedVersion(), QString());
    QCOMPARE(installedVersion(demo), QStringLiteral("1.0"));
}

// dpkg --verify of a large installed package runs beside the dialog: while it runs, a timer keeps
// firing and the dialog keeps painting; then the check gives its sentence.
void RealRemovals::verifyLeavesDialogAnswering()
{
    const QString large = workDirectory.filePath(QStringLiteral("large.deb"));
    QElapsedTimer clock;
    clock.start();
    const QString built = repackage(carriedPackage, {}, large, {3000, 100 * 1024 * 1024});
    QVERIFY2(built.isEmpty(), qPrintable(built));
    const qint64 buildMs = clock.restart();
    const QString installed = installWithDpkg(large);
    QVERIFY2(installed.isEmpty(), qPrintable(installed));
    qInfo("%lld bytes built in %lld ms, installed with dpkg -i in %lld ms", QFileInfo(large).size(),
          buildMs, clock.elapsed());

    openDialog(large);
    if (QTest::currentTestFailed())
        return;
    PaintCounter painted;
    setup->installEventFilter(&painted);
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(10);
    connect(&ticker, &QTimer::timeout, setup.get(), [this, &ticks] {
        ++ticks;
        setup->update();
    });
    ticker.start();

    // Sampled from the event loop: a check that blocked the thread would start and end between
    // two samples, and never be seen running.
    qint64 verifier = 0;
    int ticksWhileVerifying = 0;
    int paintsWhileVerifying = 0;
    int ticksAtStart = 0;
    int paintsAtStart = 0;
    QElapsedTimer verifying;
    qint64 verifyMs = 0;
    const QDeadlineTimer deadline(400000);
    while (probe->previewing() && !deadline.hasExpired()) {
        QTest::qWait(5);
        const QList<qint64> running = childrenWith("--verify");
        if (verifier == 0 && !running.isEmpty()) {
            verifier = running.constFirst();
            verifying.start();
            ticksAtStart = ticks;
            paintsAtStart = painted.paints;
        } else if (verifier != 0 && running.contains(verifier)) {
            ticksWhileVerifying = ticks - ticksAtStart;
            paintsWhileVerifying = painted.paints - paintsAtStart;
            verifyMs = verifying.elapsed();
        }
    }
    ticker.stop();
    qInfo("dpkg --verify ran for about %lld ms; meanwhile %d timer ticks, %d paints", verifyMs,
          ticksWhileVerifying, paintsWhileVerifying);
    QVERIFY2(verifier != 0, "dpkg --verify was never seen running beside the event loop");
    QVERIFY(ticksWhileVerifying > 0);
    QVERIFY(paintsWhileVerifying > 0);
    QVERIFY(!probe->previewing());
    QCOMPARE(probe->statusLabel()->text(), Sentence::sameVersion);
    QVERIFY(!probe->installButton()->isEnabled());
    QCOMPARE(installedVersion(), carriedVersion());
}

QTEST_MAIN(RealRemovals)
#include "tst_system_removals.moc"
