// Removing Orvelle through the real package service: the plan names a package that depends on
// it, the removal takes both and dpkg shows them gone; a dependent that the system needs stops
// the plan before anything is removed. Then the same through the dialog, with its question.

#include "common/packagefixtures.h"
#include "common/setupprobe.h"
#include "common/step.h"
#include "service/packageremoval.h"
#include "service/servicetext.h"
#include "servicecase.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>

using namespace SystemTier;
using State = RemovalPlan::Result::State;

namespace
{
const QString dependent = QStringLiteral("orvelle-test-dependent");
const QString needed = QStringLiteral("orvelle-test-needed");
const int serviceBound = 120000;

QStringList namesOf(const QStringList &packageIds)
{
    QStringList names;
    for (const QString &packageId : packageIds)
        names << packageNameOf(packageId);
    return names;
}

// What dpkg records of the package: "installed", "config-files", or dpkg-query's complaint.
QString dpkgState(const QString &package)
{
    return command(QStringLiteral("dpkg-query"),
                   {QStringLiteral("-W"), QStringLiteral("-f=${db:Status-Status}"), package})
        .output;
}
} // namespace

class RealRemove : public ServiceCase
{
    Q_OBJECT

private slots:
    void removesWithDependent();
    void essentialDependentRefused();
    void removedFromDialog();

private:
    void prepare() override;
    QStringList undo() override;
    void install(const QString &otherPackage);
    void plan(RemovalPlan::Result &result);

    const SystemPaths systemPaths; // the objects read them when they need them
    QString dependentPackage;
    QString neededPackage;
};

void RealRemove::prepare()
{
    QString error;
    // Each with a conffile of its own (buildPackage's), which a removal leaves behind.
    dependentPackage = buildPackage(workDirectory.path(), QStringLiteral("dependent"), dependent,
                                    QStringLiteral("1.0"), QStringLiteral("all"), &error,
                                    QStringLiteral("orvelle"));
    QVERIFY2(!dependentPackage.isEmpty(), qPrintable(error));
    const QString plain = buildPackage(workDirectory.path(), QStringLiteral("needed-plain"), needed,
                                       QStringLiteral("1.0"), QStringLiteral("all"), &error,
                                       QStringLiteral("orvelle"));
    QVERIFY2(!plain.isEmpty(), qPrintable(error));
    neededPackage = workDirectory.filePath(QStringLiteral("needed.deb"));
    error = repackage(plain, {QStringLiteral("Essential: yes")}, neededPackage);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    ownPackage(dependent);
    ownPackage(needed, true);
}

// Before Orvelle, which they depend on, is purged.
QStringList RealRemove::undo()
{
    return {purgePackage(dependent), purgePackage(needed, true)};
}

// The carried Orvelle, and a package that depends on it, installed by hand.
void RealRemove::install(const QString &otherPackage)
{
    QString error = installWithDpkg(carriedPackage);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = installWithDpkg(otherPackage);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(installedVersion(), carriedVersion());
}

void RealRemove::plan(RemovalPlan::Result &result)
{
    RemovalPlan removalPlan(QDBusConnection::systemBus(), systemPaths, nullptr);
    QSignalSpy ended(&removalPlan, &RemovalPlan::ended);
    removalPlan.start();
    QVERIFY(ended.wait(serviceBound));
    result = removalPlan.result();
    qInfo("plan: state %d, end %d, Orvelle \"%s\", also removed \"%s\", essential \"%s\", "
          "service's text \"%s\"",
          int(result.state), int(result.end), qPrintable(result.packageId),
          qPrintable(result.alsoRemoved.join(QStringLiteral(", "))),
          qPrintable(result.essential.join(QStringLiteral(", "))), qPrintable(result.details));
}

void RealRemove::removesWithDependent()
{
    STEP(install(dependentPackage));
    RemovalPlan::Result planned;
    STEP(plan(planned));
    QCOMPARE(int(planned.state), int(State::Known));
    QCOMPARE(planned.version, carriedVersion());
    QCOMPARE(packageNameOf(planned.packageId), QStringLiteral("orvelle"));
    QCOMPARE(namesOf(planned.alsoRemoved), QStringList{dependent});
    // Asking changed nothing.
    QCOMPARE(installedVersion(), carriedVersion());
    QCOMPARE(installedVersion(dependent), QStringLiteral("1.0"));

    PackageRemoval removal(QDBusConnection::systemBus(), systemPaths, nullptr);
    QSignalSpy ended(&removal, &PackageRemoval::ended);
    QSignalSpy requested(&removal, &PackageRemoval::requestMade);
    removal.start(planned.packageId);
    QVERIFY(ended.wait(serviceBound));
    QCOMPARE(requested.size(), 1);
    qInfo("removal: end %d, also removed \"%s\", details \"%s\"; dpkg: orvelle \"%s\", %s \"%s\"",
          int(removal.result().end),
          qPrintable(removal.result().alsoRemoved.join(QStringLiteral(", "))),
          qPrintable(removal.result().details), qPrintable(dpkgState(QStringLiteral("orvelle"))),
          qPrintable(dependent), qPrintable(dpkgState(dependent)));
    QCOMPARE(int(removal.result().end), int(Outcome::End::Removed));
    QCOMPARE(removal.result().alsoRemoved, planned.alsoRemoved);
    QVERIFY(installedVersion().isEmpty());
    QVERIFY(installedVersion(dependent).isEmpty());
    // Removed, not purged: the dependent's configuration file stays.
    QCOMPARE(dpkgState(dependent), QStringLiteral("config-files"));
    QVERIFY(!QFile::exists(productPath));
}

void RealRemove::essentialDependentRefused()
{
    STEP(install(neededPackage));
    RemovalPlan::Result planned;
    STEP(plan(planned));
    QCOMPARE(int(planned.state), int(State::Refused));
    QCOMPARE(int(planned.end), int(Outcome::End::EssentialRefused));
    QCOMPARE(namesOf(planned.essential), QStringList{needed});
    QCOMPARE(installedVersion(), carriedVersion());
    QCOMPARE(installedVersion(needed), QStringLiteral("1.0"));
}

// Remove Orvelle… pressed: the question names the dependent, nothing goes before it is
// answered, and then both go.
void RealRemove::removedFromDialog()
{
    STEP(install(dependentPackage));
    openDialog();
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(!probe->previewing(), serviceBound);
    QVERIFY(probe->removeButton()->isVisible());
    QVERIFY(probe->removeButton()->isEnabled());

    QTest::mouseClick(probe->removeButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(probe->removeQuestion(), serviceBound);
    QMessageBox *question = probe->removeQuestion();
    QCOMPARE(question->text(), QStringLiteral("Remove Orvelle %1?").arg(carriedVersion()));
    QCOMPARE(question->informativeText(),
             QStringLiteral("Removing Orvelle also removes these packages that depend on it: "
                            "%1. Its configuration files are kept.")
                 .arg(dependent));
    // The plan was only a simulation: both stay while the question is open.
    QTest::qWait(500);
    QCOMPARE(installedVersion(), carriedVersion());
    QCOMPARE(installedVersion(dependent), QStringLiteral("1.0"));
    QVERIFY(packageServiceIdle());

    QAbstractButton *proceed = probe->removeQuestionProceed();
    QVERIFY(proceed);
    proceed->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        probe->statusLabel()->text(),
        QStringLiteral("Orvelle was removed. Also removed: %1.").arg(dependent), serviceBound);
    QCOMPARE(probe->stage(), Setup::Stage::Idle);
    QVERIFY(installedVersion().isEmpty());
    QVERIFY(installedVersion(dependent).isEmpty());
    QCOMPARE(dpkgState(dependent), QStringLiteral("config-files"));
    QVERIFY(!QFile::exists(productPath));
    // With Orvelle gone the carried version is offered, and Remove no more.
    QVERIFY(probe->removeButton()->isHidden());
    QCOMPARE(probe->installButton()->text(), QStringLiteral("Install"));
    QCOMPARE(probe->installedVersionLabel()->text(), QStringLiteral("Not installed"));
}

QTEST_MAIN(RealRemove)
#include "tst_system_remove.moc"
