#pragma once

#include "outcome.h"
#include "package/systempaths.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QStringList>

class PackageTransaction;
class QDBusError;
class QTimer;

// What installing the carried package would change, learned before anyone is asked for a
// password: a simulated installation in a transaction of its own, then the download sizes of
// what it adds. It shares no path, flag or connection with an installation, and changes nothing.
class ChangePreview : public QObject
{
    Q_OBJECT

public:
    // What the preview is about, and where it looks on this system.
    struct Subject {
        QString packagePath;
        QString packageVersion;
        qint64 packageInstalledSize = 0; // bytes; 0 when unknown
        QString installedVersion;        // empty when not installed
        bool withSizes = true;           // a self-update only needs to know what is removed
    };

    // What is known of the installation's changes.
    enum class Plan {
        Known,                    // what it adds and removes
        NotChecked,               // the simulation failed, was silent or was stopped
        NotCheckedWithoutService, // no service answered at the time
        Refused,                  // installing cannot help
    };

    struct Result {
        // The simulation ended and listed what changes.
        bool listed = false;
        // Nothing on the bus provides the service; serviceError says what the bus answered.
        bool serviceMissing = false;
        QString serviceError;
        QStringList adds;     // package IDs it adds besides Orvelle
        QStringList removals; // package IDs it removes
        // What the added packages download beyond what apt holds; 0 or less when not known.
        qint64 download = 0;
        // Why installing cannot help, with its facts; None when it may.
        Outcome::End refusal = Outcome::End::None;
        QString refusalDetails;

        Plan plan() const
        {
            if (refusal != Outcome::End::None)
                return Plan::Refused;
            if (listed)
                return Plan::Known;
            return serviceMissing ? Plan::NotCheckedWithoutService : Plan::NotChecked;
        }
    };

    // Reads the paths as they are when it needs them.
    ChangePreview(const QDBusConnection &bus, const SystemPaths &paths, QObject *parent);

    void start(const Subject &subject);
    // A self-update that came while it runs needs no sizes, only what is removed.
    void leaveOutSizes() { subject.withSizes = false; }
    // Ends at once with what is known so far: Install no longer waits, or the service went.
    void stop();
    bool running() const { return isRunning; }
    const Result &result() const { return outcome; }

signals:
    // result() holds what the preview learned; emitted once per start.
    void ended();

private:
    void startTransaction(const QString &method, const QVariantList &arguments);
    void end();
    void package(uint info, const QString &packageId);
    void details(const QVariantMap &values);
    void finished(uint exit);
    void callFailed(const QDBusError &error);
    void refuse(Outcome::End refusal, const QString &detailText);
    void refuseDependencies(const QString &serviceText);
    void checkReinstall();
    qint64 uncachedDownloadSize() const;
    void refuseWithoutSpace(qint64 download);

    friend struct SetupProbe; // the tests' view

    QDBusConnection bus;
    const SystemPaths &paths;
    Subject subject;
    Result outcome;
    bool isRunning = false;
    bool sizing = false;    // the second step: asking for the sizes
    bool verifying = false; // nothing else to install; checking the installed files
    PackageTransaction *transaction = nullptr;
    quint32 errorCode = 0;
    QString errorText;
    bool installsItself = false;
    // By name, version and architecture: what each would download, and where the service says
    // so, what it takes once installed; -1 where its figure cannot be right.
    QHash<QString, qint64> sizes;
    QHash<QString, qint64> unpackedSizes;
    // A service that stays silent must not leave the preview running for ever.
    QTimer *bound;
};
