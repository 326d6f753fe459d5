#pragma once

#include "common/setupprobe.h"
#include "systemtier.h"

#include <QObject>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

// The set-up and clean-up that every test case of the real package service shares: the
// project's database lock held from the first test to the last, the system bus, orvelle purged
// before and after each test (and whatever else the case names), products that the case started
// stopped, the dialog closed after each test, and the service's InstallFiles requests watched
// during each test when asked. A case adds its own steps through the hooks below.
class ServiceCase : public QObject
{
    Q_OBJECT

protected:
    explicit ServiceCase(bool watchRequests = false) : watchRequests(watchRequests) {}

    // Once, after the common set-up: the case's packages, users, what it must restore.
    virtual void prepare() {}
    // After each test, before the packages are purged, and before the first test for the
    // leftovers of an interrupted run: undoes what a test set up. Every step runs; the errors
    // are reported after the purge.
    virtual QStringList undo() { return {}; }
    // Once, after the last test's clean-up.
    virtual void finish() {}

    // A package of the case's own, purged before and after each test as orvelle is.
    void ownPackage(const QString &package, bool essential = false);
    // A package from the archive that a test may bring: purged after each test unless it was
    // installed before the case, and the archives that a test downloaded removed. Call in
    // prepare().
    void archivePackage(const QString &package);
    bool installedBeforeCase(const QString &package) const;

    // A shown dialog that carries the package (the built-in one when empty) and has read it and
    // the installed state; its preview has started.
    void openDialog(const QString &package = QString(), const QString &expectedVersion = QString());

    QTemporaryDir workDirectory;
    QString carriedPackage; // a copy of the package the installer carries
    QSet<qint64> productsBefore;
    std::unique_ptr<Setup> setup;
    std::unique_ptr<SetupProbe> probe;
    SystemTier::InstallRequestWatch requests;

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

private:
    void restore();

    const bool watchRequests;
    SystemTier::DatabaseLock lock;
    QList<QPair<QString, bool>> ownPackages; // with whether it is marked Essential
    QStringList archivePackages;
    QStringList installedBefore;
    QStringList archivesBefore;
};
