#pragma once

#include "outcome.h"
#include "package/systempaths.h"
#include "packagekit.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

class PackageTransaction;
class QDBusError;
class QTimer;

// What removing the installed Orvelle would take with it, learned before anyone is asked for a
// password: the service resolves the installed package, then simulates its removal. Changes
// nothing and asks for no authorization.
class RemovalPlan : public QObject
{
    Q_OBJECT

public:
    struct Result {
        enum class State {
            NotChecked, // end says why; a removal may still be asked for, unnamed
            Known,      // packageId, version and alsoRemoved hold what the removal takes
            Refused,    // end says why removing cannot help; details hold the service's text
        };
        State state = State::NotChecked;
        QString packageId; // the installed Orvelle's, as the service names it
        QString version;
        QStringList alsoRemoved; // package IDs that would go besides Orvelle
        // NotInstalled, RemovalNotChecked, ServiceMissing, ServiceUnavailable,
        // DatabaseInterrupted, RemovalRefused, EssentialRefused; None when known.
        Outcome::End end = Outcome::End::None;
        QString details;
        QStringList essential; // for EssentialRefused: the package IDs the system needs
    };

    RemovalPlan(const QDBusConnection &bus, const SystemPaths &paths, QObject *parent);

    void start();
    // Ends at once, not checked: the dialog no longer waits, or the service went.
    void stop();
    bool running() const { return isRunning; }
    const Result &result() const { return outcome; }

signals:
    // result() holds what the plan learned; emitted once per start.
    void ended();

private:
    void startTransaction(const QString &method, const QVariantList &arguments);
    void package(uint info, const QString &packageId);
    void finished(uint exit);
    void callFailed(const QDBusError &error);
    void checkEssential(const QStringList &packages, const QString &refusal);
    void end(Result::State state, Outcome::End why, const QString &detailText = QString());

    friend struct RemovalProbe; // the tests' view

    QDBusConnection bus;
    const SystemPaths &paths;
    Result outcome;
    bool isRunning = false;
    bool simulating = false; // the second step: the simulated removal
    PackageTransaction *transaction = nullptr;
    quint32 errorCode = 0;
    QString errorText;
    // A service that stays silent must not leave the plan running for ever.
    QTimer *bound;
};

// The removal of the installed Orvelle by the package ID its plan found, with the packages that
// depend on it, through the service as an installation goes: the service may ask for the
// password. At its end dpkg is read again, and the result says what dpkg shows.
class PackageRemoval : public QObject
{
    Q_OBJECT

public:
    struct Result {
        // Removed when dpkg shows Orvelle gone (its configuration files may stay), whatever the
        // service said; otherwise why not.
        Outcome::End end = Outcome::End::None;
        QStringList alsoRemoved; // package IDs the service reported removing besides Orvelle
        QString details;         // the service's or the bus's text
    };

    PackageRemoval(const QDBusConnection &bus, const SystemPaths &paths, QObject *parent);

    void start(const QString &packageId);
    // Before the request has gone out a cancel is held and ends the removal at the next step;
    // after that it is asked of the service, and only where it allows it (canCancel()).
    void cancel();
    // The dialog's watcher saw the service leave the bus.
    void serviceLost();
    // Stops reporting without an end; the transaction is left to the service.
    void leave();

    // From start() until ended(), the reading of dpkg at the end included.
    bool running() const { return isRunning || concluding; }
    // Whether cancel() would be acted on now.
    bool canCancel() const;
    // The request is out: the service may now ask for the password.
    bool requested() const { return requestSent; }
    // The bar's value: 0 to 100, or -1 while the service cannot tell.
    int progress() const;
    const Result &result() const { return outcome; }

signals:
    // The request has gone out; what the service reports follows.
    void requestMade();
    void statusChanged(PackageKit::Status status);
    void percentageChanged(uint percentage); // PackageKit::PercentageUnknown while unknown
    void allowCancelChanged(bool allowed);   // as the service reports it
    // The service answered a cancel with an error: this step cannot be cancelled.
    void cancelRefused();
    // result() holds the end; emitted once per start, after dpkg was read.
    void ended();

private:
    void watchSilence();
    void finished(uint exit);
    void callFailed(const QDBusError &error);
    // Lets go of the transaction, reads dpkg, then ends with `otherwise` unless dpkg shows
    // Orvelle gone.
    void conclude(Outcome::End otherwise, const QString &detailText = QString());

    friend struct RemovalProbe; // the tests' view
    friend struct SetupProbe;

    QDBusConnection bus;
    const SystemPaths &paths;
    Result outcome;
    bool isRunning = false;
    bool concluding = false;
    bool requestSent = false;
    bool cancelHeld = false;
    bool cancelAllowed = false;
    bool waitedForLock = false;
    PackageKit::Status status = PackageKit::StatusUnknown;
    quint32 percentage = PackageKit::PercentageUnknown;
    PackageTransaction *transaction = nullptr;
    quint32 errorCode = 0;
    QString errorText;
    // Ten minutes without a report, the wait for the password excepted.
    QTimer *silence;
};
