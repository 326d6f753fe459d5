// Repair from the dialog, as root, against the real package service: a deleted program file
// comes back while the administrator's configuration file stays as changed; a package whose
// configuration step failed once is not found installed by the service.

#include "common/sentences.h"
#include "common/step.h"
#include "servicecase.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTest>

using namespace SystemTier;

namespace
{
const int serviceBound = 120000;
const QString configuration = QStringLiteral("/etc/orvelle/orvelle.conf");

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What dpkg records of orvelle, e.g. "installed" or "half-configured".
QString dpkgState()
{
    return command(QStringLiteral("dpkg-query"),
                   {QStringLiteral("-W"), QStringLiteral("-f=${db:Status-Status}"),
                    QStringLiteral("orvelle")})
        .output;
}

// dpkg --verify's complaint about orvelle, empty when it finds nothing changed but the one line
// allowed (the administrator's configuration file).
QString verifyOutside(const QString &allowedChange)
{
    const CommandResult verified =
        command(QStringLiteral("dpkg"), {QStringLiteral("--verify"), QStringLiteral("orvelle")});
    QStringList lines = verified.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.removeAll(allowedChange);
    return verified.exitCode == 0 && lines.isEmpty()
               ? QString()
               : verified.describe(QStringLiteral("dpkg --verify orvelle"));
}
} // namespace

class RealRepair : public ServiceCase
{
    Q_OBJECT

private slots:
    void restoresDeletedFileKeepsConfiguration();
    void finishesFailedConfiguration();

private:
    void prepare() override;
    QStringList undo() override;
    void repair(const QString &package, const QString &offeredStatus);

    QString configuredPackage; // with a configuration file under /etc
    QString failingPackage;    // its postinst fails while the flag exists
    QString failFlag;
};

void RealRepair::prepare()
{
    const QByteArray settings = "# Orvelle's settings\ntheme = night\n";
    configuredPackage = workDirectory.filePath(QStringLiteral("configured.deb"));
    QString error =
        repackage(carriedPackage, {}, configuredPackage, {},
                  {{QStringLiteral("etc/orvelle/orvelle.conf"), settings},
                   {QStringLiteral("DEBIAN/conffiles"), configuration.toUtf8() + '\n'}});
    QVERIFY2(error.isEmpty(), qPrintable(error));

    failFlag = workDirectory.filePath(QStringLiteral("postinst-fails"));
    failingPackage = workDirectory.filePath(QStringLiteral("failing.deb"));
    error = repackage(carriedPackage, {}, failingPackage, {},
                      {{QStringLiteral("DEBIAN/postinst"),
                        "#!/bin/sh\nif [ -e '" + failFlag.toUtf8() +
                            "' ]; then echo 'postinst fails as asked' >&2; exit 1; fi\n"}});
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

QStringList RealRepair::undo()
{
    if (QFile::exists(failFlag) && !QFile::remove(failFlag))
        return {QStringLiteral("cannot remove ") + failFlag};
    return {};
}

// Opens the dialog on the package, which offers Repair with the status, and repairs: the
// question, then the removal and the installation, each without a password as root.
void RealRepair::repair(const QString &package, const QString &offeredStatus)
{
    openDialog(package);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(!probe->previewing(), serviceBound);
    QCOMPARE(probe->installButton()->text(), QStringLiteral("Repair"));
    QVERIFY(probe->installButton()->isEnabled());
    QCOMPARE(probe->statusLabel()->text(), offeredStatus);

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(probe->installButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(probe->removeQuestion(), serviceBound);
    QMessageBox *question = probe->removeQuestion();
    QCOMPARE(question->text(), QStringLiteral("Repair Orvelle %1?").arg(carriedVersion()));
    QAbstractButton *proceed = probe->removeQuestionProceed();
    QVERIFY(proceed);
    proceed->click();
    QTRY_VERIFY_WITH_TIMEOUT(probe->idle() && (probe->stage() == Setup::Stage::Done ||
                                               probe->stage() == Setup::Stage::Idle),
                             serviceBound);
    qInfo("repair took %lld ms; status \"%s\"; details \"%s\"; dpkg: %s", clock.elapsed(),
          qPrintable(probe->statusLabel()->text()), qPrintable(probe->details()),
          qPrintable(dpkgState()));
    QCOMPARE(probe->statusLabel()->text(), Sentence::installed(carriedVersion()));
    QVERIFY(probe->installCompleted());
    QCOMPARE(probe->installButton()->text(), QStringLiteral("Open Orvelle"));
    const QString status = dpkgStatusShows(carriedVersion());
    QVERIFY2(status.isEmpty(), qPrintable(status));
}

void RealRepair::restoresDeletedFileKeepsConfiguration()
{
    const QString installed = installWithDpkg(configuredPackage);
    QVERIFY2(installed.isEmpty(), qPrintable(installed));
    // The administrator's own setting, and the program file lost.
    const QByteArray changed = "# Orvelle's settings\ntheme = day\n";
    QFile settings(configuration);
    QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(settings.write(changed), changed.size());
    settings.close();
    QVERIFY(QFile::remove(productPath));

    STEP(repair(configuredPackage,
                QStringLiteral("Orvelle %1 is installed, but some of its files are missing or "
                               "changed. Repair installs it again from this installer.")
                    .arg(carriedVersion())));
    QVERIFY(QFile::exists(productPath));
    // Kept as the administrator changed it; dpkg --verify finds that change and nothing else.
    QCOMPARE(readAll(configuration), QString::fromUtf8(changed));
    const QString verified = verifyOutside(QStringLiteral("??5?????? c ") + configuration);
    QVERIFY2(verified.isEmpty(), qPrintable(verified));
}

// An Orvelle whose postinst failed once is finished by installing the carried file again: one
// request, no removal (packagekit 1.2.6's Resolve with the installed filter does not find a
// half-configured package, so a removal could not even be planned), and the check after success
// as for any installation.
void RealRepair::finishesFailedConfiguration()
{
    QFile flag(failFlag);
    QVERIFY(flag.open(QIODevice::WriteOnly));
    flag.close();
    const CommandResult failed =
        command(QStringLiteral("dpkg"), {QStringLiteral("-i"), failingPackage});
    QVERIFY2(failed.exitCode != 0, qPrintable(failed.describe(QStringLiteral("dpkg -i"))));
    QCOMPARE(dpkgState(), QStringLiteral("half-configured"));
    QVERIFY(flag.remove());

    openDialog(failingPackage);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(!probe->previewing(), serviceBound);
    QCOMPARE(probe->installButton()->text(), QStringLiteral("Repair"));
    QVERIFY(probe->installButton()->isEnabled());
    QCOMPARE(probe->statusLabel()->text(),
             QStringLiteral("Orvelle %1 was not installed completely: a step of its installation "
                            "failed. Repair installs it again from this installer.")
                 .arg(carriedVersion()));

    QTest::mouseClick(probe->installButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(probe->idle() && (probe->stage() == Setup::Stage::Done ||
                                               probe->stage() == Setup::Stage::Idle),
                             serviceBound);
    QVERIFY(!probe->removeQuestion());
    QCOMPARE(probe->statusLabel()->text(), Sentence::installed(carriedVersion()));
    QVERIFY(probe->installCompleted());
    QCOMPARE(dpkgState(), QStringLiteral("installed"));
}

QTEST_MAIN(RealRepair)
#include "tst_system_repair.moc"
