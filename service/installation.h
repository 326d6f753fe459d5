#pragma once

#include "outcome.h"
#include "package/installedfiles.h"
#include "package/installedstate.h"
#include "package/systempaths.h"
#include "packagekit.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <memory>

class PackageTransaction;
class QDBusError;
class QTimer;

// One installation of the carried package through the package service, from the request to
// the verdict: it owns the transaction, the bound on its silence, what the service reports
// removing, and after the end the reading of the installed state and the comparison of the
// installed files with the carried ones. It reports its progress as it goes and ends once per
// start with one result. Started again for the next attempt; the carried files are read once.
class Installation : public QObject
{
    Q_OBJECT

public:
    struct Subject {
        QString packagePath; // the extracted file the service installs
        QString packageVersion;
        QString packageArchitecture;
        // dpkg's record of the installed package before a reinstall of the same version;
        // unchanged afterwards means the service installed nothing. Empty otherwise.
        QByteArray reinstallMark;
    };

    struct Result {
        Outcome::Verdict verdict;
        // The installed state as read after the end, from which the verdict was made.
        InstalledReading installed;
    };

    // Reads the paths as they are when it needs them.
    Installation(const QDBusConnection &bus, const SystemPaths &paths, QObject *parent);

    void start(const Subject &subject);
    // Asks to cancel; false where nothing can be asked now (already asked, or the service does
    // not allow it at this step). Before the install request goes out the cancel is held and
    // ends the attempt at the next step.
    bool cancel();
    // The service left the bus: an attempt ends, as installed where dpkg shows that it was.
    void serviceLost();
    // Stops following the transaction, which is left to the service; nothing more is reported.
    void leave();

    bool isRunning() const { return running; }
    // Whether a cancel could be asked now.
    bool cancelPossible() const;
    bool cancelPending() const { return cancelRequested; }
    // The bar's value: 0 to 100, or -1 while the service cannot tell.
    int progress() const;
    const Result &result() const { return outcome; }

signals:
    // The hints are accepted and the install request goes out: the service may ask for the
    // password now.
    void requesting();
    void statusChanged(PackageKit::Status status);
    void percentageChanged(uint percentage); // PackageKit::PercentageUnknown while unknown
    // Whether cancel() could ask now.
    void cancelPossibleChanged(bool possible);
    // The service refused to cancel this step; the installation goes on.
    void cancelRefused();
    // The transaction is over; the verdict follows once the system is read.
    void concluding();
    // result() holds the verdict; emitted once per start.
    void ended();

private:
    // Every end but Finished and the loss of the service: the attempt ends with this reason.
    void failure(Outcome::End end, const QString &detailText = QString());
    // Stops following the transaction and makes the verdict from what the system shows.
    void conclude(Outcome::InstallationEnd ending);
    void decide(quint64 attempt, const Outcome::InstallationEnd &ending,
                const InstalledFiles &files);
    void watchSilence();
    void withCarriedFiles(const std::function<void(std::shared_ptr<const CarriedFiles>)> &then);

    friend struct SetupProbe; // the tests' view

    QDBusConnection bus;
    const SystemPaths &paths;
    Subject subject;
    Result outcome;
    // The attempt's state: whether one runs, its transaction, which start it is (a late answer
    // to an earlier one is void), whether the install request is out, and a cancel asked.
    bool running = false;
    QString transactionPath;
    quint64 generation = 0;
    bool transactionReady = false;
    bool cancelRequested = false;
    bool cancelAllowed = false;
    PackageTransaction *transaction = nullptr;
    quint32 errorCode = 0;
    QString errorText;
    // The last reported Percentage and Status, which together decide the bar.
    quint32 percentage = PackageKit::PercentageUnknown;
    quint32 transactionStatus = PackageKit::StatusUnknown;
    bool waitedForLock = false;
    QStringList removals; // what the transaction reported removing
    // A running transaction that reports nothing for this long has stopped answering.
    QTimer *silenceTimer;
    // What the carried package installs, once read; and who waits for it while it is read.
    std::shared_ptr<const CarriedFiles> carriedFiles;
    bool carriedFilesReading = false;
    QList<std::function<void(std::shared_ptr<const CarriedFiles>)>> carriedFilesWaiting;
};
