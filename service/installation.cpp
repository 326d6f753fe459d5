#include "installation.h"

#include "package/text.h"
#include "packagetransaction.h"
#include "servicetext.h"

#include <QDBusError>
#include <QTimer>

#include <utility>

using namespace PackageKit;
using Outcome::End;

Installation::Installation(const QDBusConnection &bus, const SystemPaths &paths, QObject *parent)
    : QObject(parent), bus(bus), paths(paths), silenceTimer(new QTimer(this))
{
    silenceTimer->setSingleShot(true);
    // A healthy transaction reports its progress every few seconds, and one waiting for another
    // package manager gives up on its own well within this; the user's answer to the password
    // prompt is not bounded (the timer stops while the service waits for it).
    silenceTimer->setInterval(10 * 60 * 1000);
    connect(silenceTimer, &QTimer::timeout, this, [this] {
        if (running)
            failure(End::ServiceSilent);
    });
}

void Installation::start(const Subject &what)
{
    if (running)
        return;
    subject = what;
    outcome = Result();
    ++generation;
    running = true;
    transactionReady = false;
    cancelRequested = false;
    cancelAllowed = false;
    errorCode = 0;
    errorText.clear();
    percentage = PercentageUnknown;
    transactionStatus = StatusUnknown;
    waitedForLock = false;
    removals.clear();
    if (!bus.isConnected()) {
        failure(End::ServiceUnavailable);
        return;
    }
    // Read beside the transaction: its end then has only the installed files to read.
    withCarriedFiles({});

    const PackageTransaction::Request request{
        QStringLiteral("InstallFiles"),
        {QVariant::fromValue(qulonglong(FlagAllowReinstall)), QStringList{subject.packagePath}},
        true};
    transaction = new PackageTransaction(bus, request, this);
    connect(transaction, &PackageTransaction::created, this, [this] {
        transactionPath = transaction->path();
        // The new transaction is left alone: nothing was asked of it yet.
        if (cancelRequested)
            failure(End::Cancelled);
    });
    connect(transaction, &PackageTransaction::hintsAccepted, this, [this] {
        if (cancelRequested) {
            failure(End::Cancelled); // before the install request goes out
            return;
        }
        transactionReady = true;
        watchSilence();
        emit requesting();
        emit cancelPossibleChanged(cancelPossible());
    });
    connect(transaction, &PackageTransaction::callFailed, this, [this](const QDBusError &error) {
        // Before the install request a cancel is held here; it ends the attempt.
        if (cancelRequested && !transactionReady)
            failure(End::Cancelled);
        else
            failure(Outcome::failedCall(error), error.message());
    });
    connect(transaction, &PackageTransaction::package, this,
            [this](uint info, const QString &packageId) {
                watchSilence();
                // The service recomputes its plan for the real run: what it removes is taken
                // from here, not from the simulation.
                if ((info == InfoRemoving || info == InfoObsoleting) &&
                    !removals.contains(packageId))
                    removals << packageId;
            });
    connect(transaction, &PackageTransaction::errorCode, this,
            [this](uint code, const QString &message) {
                watchSilence();
                errorCode = code;
                errorText = boundedDetails(message);
            });
    connect(transaction, &PackageTransaction::allowCancelChanged, this, [this](bool allowed) {
        cancelAllowed = allowed;
        emit cancelPossibleChanged(cancelPossible());
    });
    connect(transaction, &PackageTransaction::percentageChanged, this, [this](uint value) {
        percentage = value;
        emit percentageChanged(value);
    });
    connect(transaction, &PackageTransaction::statusChanged, this, [this](Status status) {
        transactionStatus = status;
        if (status == StatusWaitingForLock)
            waitedForLock = true;
        emit statusChanged(status); // the bar reads it too
    });
    connect(transaction, &PackageTransaction::progressReported, this, &Installation::watchSilence);
    connect(transaction, &PackageTransaction::finished, this, [this](uint exit) {
        Outcome::InstallationEnd ending;
        ending.how = Outcome::InstallationEnd::How::Finished;
        ending.exit = exit;
        conclude(ending);
    });
    connect(transaction, &PackageTransaction::cancelAnswered, this,
            [this](const QDBusError &error) {
                // On success the service ends the transaction and Finished reports it.
                if (!error.isValid() || !running)
                    return;
                cancelRequested = false;
                emit cancelRefused();
                emit cancelPossibleChanged(cancelPossible());
            });
    transaction->start();
    emit cancelPossibleChanged(cancelPossible()); // held locally until the install request is out
}

bool Installation::cancelPossible() const
{
    // Once the install request is out, only the service can cancel, and only when it says so.
    return running && !cancelRequested && (!transactionReady || cancelAllowed);
}

bool Installation::cancel()
{
    if (!cancelPossible())
        return false;
    cancelRequested = true;
    emit cancelPossibleChanged(cancelPossible());
    // Before that, the request is held until the next reply of the start sequence ends the
    // attempt.
    if (transactionReady)
        transaction->cancel();
    return true;
}

int Installation::progress() const
{
    return transactionProgress(percentage, transactionStatus);
}

void Installation::serviceLost()
{
    if (!running)
        return;
    Outcome::InstallationEnd ending;
    ending.how = Outcome::InstallationEnd::How::ServiceLost;
    conclude(ending);
}

void Installation::leave()
{
    PackageTransaction::release(transaction, PackageTransaction::Leave::Quietly);
    silenceTimer->stop();
    running = false;
    ++generation; // nothing of this attempt is reported any more
}

void Installation::watchSilence()
{
    // However long the user takes to answer the password prompt is theirs.
    if (running && transactionReady && transactionStatus != StatusWaitingForAuth)
        silenceTimer->start();
    else
        silenceTimer->stop();
}

void Installation::failure(End end, const QString &detailText)
{
    Outcome::InstallationEnd ending;
    ending.how = Outcome::InstallationEnd::How::Failed;
    ending.failedEnd = end;
    ending.failedDetails = detailText;
    conclude(ending);
}

void Installation::conclude(Outcome::InstallationEnd ending)
{
    PackageTransaction::release(transaction, PackageTransaction::Leave::Quietly);
    silenceTimer->stop();
    running = false;
    transactionPath.clear();
    transactionReady = false;
    cancelRequested = false;
    cancelAllowed = false;
    ending.error = errorCode;
    ending.serviceText = errorText;
    ending.waitedForLock = waitedForLock;
    ending.removed = removals;
    ending.carriedVersion = subject.packageVersion;
    ending.carriedArchitecture = subject.packageArchitecture;
    ending.reinstallMark = subject.reinstallMark;
    emit concluding();
    const quint64 attempt = generation;
    readInstalled(
        this, paths, subject.packageVersion,
        [this, attempt, ending](const InstalledReading &reading) mutable {
            if (attempt != generation)
                return; // left meanwhile
            const InstalledState state = installedState(reading, ending.carriedVersion);
            ending.determined = state.determined;
            ending.installedVersion = state.version;
            ending.installedArchitecture = state.architecture;
            ending.installedMark = reading.mark;
            outcome.installed = reading;
            if (!Outcome::filesDecide(ending)) {
                decide(attempt, ending, InstalledFiles());
                return;
            }
            // The service installs from a file in a folder of the user's, which any
            // of their processes could have replaced: what counts is what is on the
            // system now.
            withCarriedFiles([this, attempt, ending](std::shared_ptr<const CarriedFiles> carried) {
                auto files = std::make_shared<InstalledFiles>();
                runOffThread(
                    this,
                    [files, carried, root = paths.installRoot, list = paths.installedFileList] {
                        *files = compareInstalledFiles(*carried, root, list);
                    },
                    [this, attempt, ending, files] { decide(attempt, ending, *files); });
            });
        });
}

void Installation::decide(quint64 attempt, const Outcome::InstallationEnd &ending,
                          const InstalledFiles &files)
{
    if (attempt != generation)
        return;
    outcome.verdict = Outcome::installationVerdict(ending, files);
    emit ended();
}

void Installation::withCarriedFiles(
    const std::function<void(std::shared_ptr<const CarriedFiles>)> &then)
{
    if (carriedFiles) {
        if (then)
            then(carriedFiles);
        return;
    }
    if (then)
        carriedFilesWaiting << then;
    if (carriedFilesReading)
        return;
    carriedFilesReading = true;
    auto read = std::make_shared<CarriedFiles>();
    runOffThread(
        this,
        [read, resource = paths.packageResource, dpkgDeb = paths.dpkgDeb] {
            *read = readCarriedFiles(resource, dpkgDeb);
        },
        [this, read] {
            carriedFilesReading = false;
            if (read->read)
                carriedFiles = read; // a failed reading is tried again next time
            for (const auto &waiting : std::exchange(carriedFilesWaiting, {}))
                waiting(read);
        });
}
