/*
 * Removes Orvelle through the package service in two separate stages: one finds out what a removal
 * would take along, the other carries it out. The plan resolves the installed package, simulates
 * its removal and asks dpkg whether any affected package is essential; nothing is changed by it.
 * The real removal follows one transaction, notes what the service reports, and then lets dpkg's
 * record decide the end, since the service's own word may be missing or wrong. Both work
 * asynchronously: replies arrive as signals or background results, so the handlers first check
 * whether their run is still going. Each run leads to one ended signal, except a removal that is
 * left.
 */
#include "packageremoval.h"

#include "package/run.h"
#include "packagetransaction.h"
#include "servicetext.h"

#include <QDBusError>
#include <QTimer>

using namespace PackageKit;
using Outcome::End;

namespace
{
// QTimer counts in milliseconds: 30 seconds for the plan's two transactions together, not for
// each.
const int planBound = 30000;
// Ten minutes without any report, not ten minutes in total: each report starts the count again, so
// a long removal that keeps reporting is not cut off.
const int silenceBound = 600000;
const int queryBound = 5000;

// Serves as the name to resolve, the name dpkg is asked for, and the name that keeps Orvelle
// itself out of the lists of what else is removed.
const QString product = QStringLiteral("orvelle");

// RemovePackages' arguments: the dependents named go too, nothing else is taken along.
QVariantList removeArguments(TransactionFlag flags, const QString &packageId)
{
    // The service expects the flags as an unsigned 64-bit D-Bus integer, which Qt makes from a
    // qulonglong. The simulation and the real removal share this list and differ only in the
    // flags, so the plan asks about the same removal that is later made.
    return {QVariant::fromValue(qulonglong(flags)), QStringList{packageId}, true, false};
}

// What dpkg shows of Orvelle: gone (not installed, or only its configuration files left),
// installed, or in between (a maintainer script failed); unknown when dpkg-query did not answer.
enum class DpkgShows { Gone, Installed, InBetween, Unknown };

// The exit code is judged before the output, because only a query that exited with 0 printed a
// state to rely on.
DpkgShows dpkgShows(const ToolResult &query)
{
    // dpkg-query exits with 1 for a package it knows nothing of, a purged one.
    if (query.exitCode == 1)
        return DpkgShows::Gone;
    if (query.exitCode != 0)
        return DpkgShows::Unknown;
    // Reads up to the first tab, so output with further fields works too. split returns at least
    // one element even for empty output, which makes constFirst valid; such an empty state then
    // counts as InBetween.
    const QByteArray state = query.output.split('\t').constFirst().trimmed();
    if (state == "not-installed" || state == "config-files")
        return DpkgShows::Gone;
    // States such as half-configured or unpacked are neither gone nor usable and give InBetween.
    return state == "installed" ? DpkgShows::Installed : DpkgShows::InBetween;
}
} // namespace

// One single-shot timer bounds the plan. It is started once in start and not again for the second
// transaction, so a slow resolve leaves less time for the simulation.
RemovalPlan::RemovalPlan(const QDBusConnection &bus, const SystemPaths &paths, QObject *parent)
    : QObject(parent), bus(bus), paths(paths), bound(new QTimer(this))
{
    bound->setSingleShot(true);
    bound->setInterval(planBound);
    connect(bound, &QTimer::timeout, this, &RemovalPlan::stop);
}

// A call during a running plan is ignored. Without a bus connection, ended is emitted before start
// returns, so the caller must be connected to it beforehand.
void RemovalPlan::start()
{
    if (isRunning)
        return;
    outcome = Result();
    if (!bus.isConnected()) {
        outcome.end = End::ServiceUnavailable;
        emit ended();
        return;
    }
    isRunning = true;
    // Tells the shared handlers which step is reporting: false while the package is resolved, true
    // during the simulated removal.
    simulating = false;
    bound->start();
    startTransaction(QStringLiteral("Resolve"),
                     {QVariant::fromValue(qulonglong(FilterInstalled)), QStringList{product}});
}

void RemovalPlan::startTransaction(const QString &method, const QVariantList &arguments)
{
    // The error belongs to one transaction. Left over from the resolve step, it would make
    // finished treat a successful simulation as failed.
    errorCode = 0;
    errorText.clear();
    // The second step is started from a slot of the first transaction's finished signal. Deleting
    // that object at once would destroy the sender while it is still emitting, so the deletion
    // waits for the event loop.
    if (transaction)
        transaction->deleteLater(); // the step before, over
    transaction = new PackageTransaction(bus, {method, arguments, false}, this);
    connect(transaction, &PackageTransaction::package, this, &RemovalPlan::package);
    connect(transaction, &PackageTransaction::errorCode, this,
            [this](uint code, const QString &text) {
                errorCode = code;
                errorText = boundedDetails(text);
            });
    connect(transaction, &PackageTransaction::finished, this, &RemovalPlan::finished);
    connect(transaction, &PackageTransaction::callFailed, this, &RemovalPlan::callFailed);
    transaction->start();
}

// Serves the timeout as well as a caller who gives up. Stopping still emits ended, with a plan
// that is not checked; when no plan runs it does nothing.
void RemovalPlan::stop()
{
    if (isRunning)
        end(Result::State::NotChecked, End::RemovalNotChecked);
}

// The common exit of a started plan. isRunning is cleared before ended goes out, so late replies
// are ignored and a slot connected to ended may start a new plan at once.
void RemovalPlan::end(Result::State state, End why, const QString &detailText)
{
    // Its end no longer matters; cancelling lets a transaction queued behind it start.
    PackageTransaction::release(transaction, PackageTransaction::Leave::Cancel);
    isRunning = false;
    bound->stop();
    outcome.state = state;
    outcome.end = why;
    outcome.details = detailText;
    emit ended();
}

void RemovalPlan::callFailed(const QDBusError &error)
{
    if (!isRunning)
        return;
    // A missing service gets its own end because the user can install it; other refused calls only
    // mean that nothing could be found out.
    end(Result::State::NotChecked,
        error.type() == QDBusError::ServiceUnknown ? End::ServiceMissing : End::RemovalNotChecked,
        error.message());
}

// The same signal means different things in the two steps: first it names the installed package,
// then the packages the simulation would remove.
void RemovalPlan::package(uint info, const QString &packageId)
{
    if (!isRunning)
        return;
    // The first match is kept, so a later report for the same name does not replace the ID that
    // the simulation is run with.
    if (!simulating) {
        // The installed version's ID; a package of another architecture is not this one.
        if (info == InfoInstalled && packageNameOf(packageId) == product &&
            outcome.packageId.isEmpty())
            outcome.packageId = packageId;
        return;
    }
    // Orvelle is left out by name, since alsoRemoved lists only what goes besides it. Comparing
    // whole IDs drops repeated reports but keeps two architectures of one package apart.
    if ((info == InfoRemoving || info == InfoObsoleting) && packageNameOf(packageId) != product &&
        !outcome.alsoRemoved.contains(packageId))
        outcome.alsoRemoved << packageId;
}

void RemovalPlan::finished(uint exit)
{
    if (!isRunning)
        return;
    // An error code counts as failure even beside a success exit.
    const bool failed = exit != ExitSuccess || errorCode != 0;
    if (!simulating) {
        if (failed) {
            end(Result::State::NotChecked, End::RemovalNotChecked, errorText);
        } else if (outcome.packageId.isEmpty()) {
            end(Result::State::NotChecked, End::NotInstalled);
        } else {
            // A package ID has the form name;version;architecture;data, so field 1 of
            // orvelle;2.1;amd64;installed is 2.1.
            outcome.version = outcome.packageId.section(u';', 1, 1);
            simulating = true;
            startTransaction(QStringLiteral("RemovePackages"),
                             removeArguments(FlagSimulate, outcome.packageId));
        }
        return;
    }
    if (!failed) {
        // Orvelle's own ID is added again because package() left it out of alsoRemoved; dpkg is
        // asked about it like the others.
        QStringList removed{outcome.packageId};
        checkEssential(removed + outcome.alsoRemoved, QString());
    } else if (namesInterruptedDatabase(errorText)) {
        end(Result::State::Refused, End::DatabaseInterrupted, errorText);
    } else if (errorCode == ErrorCannotRemoveSystemPackage) {
        end(Result::State::Refused, End::EssentialRefused, errorText);
    } else {
        // A refusal may name the packages that depend on Orvelle in its text. If none can be read
        // from it, the empty list makes checkEssential end the plan as RemovalRefused.
        checkEssential(dependentPackages(errorText), errorText);
    }
}

// An empty refusal means the simulation succeeded; otherwise it is the service's text and the plan
// can no longer end as Known. In both cases an essential package found here gives the more precise
// reason.
void RemovalPlan::checkEssential(const QStringList &packages, const QString &refusal)
{
    // Neither the simulation's success nor its refusal says whether a package the system needs
    // is among those it names: dpkg's own record does. `packages` are IDs or bare names.
    if (packages.isEmpty()) {
        end(Result::State::Refused, End::RemovalRefused, refusal);
        return;
    }
    QStringList names;
    for (const QString &package : packages)
        names << packageNameOf(package);
    bound->stop(); // the query has a bound of its own, and its answer decides
    // One query covers all names and prints a line per package, with the name and its Essential
    // field separated by a tab.
    runInBackground(
        this,
        {{paths.dpkgQuery,
          QStringList{QStringLiteral("-W"), QStringLiteral("-f=${Package}\\t${Essential}\\n")} +
              names}},
        queryBound, [this, packages, refusal](const QList<ToolResult> &results) {
            // stop() can end the plan while the query runs; its answer must not end it a second
            // time.
            if (!isRunning)
                return;
            const ToolResult &query = results.constFirst();
            QStringList needed;
            for (const QByteArray &line : query.output.split('\n')) {
                const QList<QByteArray> fields = line.trimmed().split('\t');
                // A line such as bash, tab, yes counts as essential. The empty piece after the
                // last newline has only one field and is skipped.
                if (fields.size() != 2 || fields[1] != "yes")
                    continue;
                // dpkg answers with bare names, so they are matched back to the entries passed in.
                // Each entry with that name is kept in its original form, which lists two
                // architectures separately.
                for (const QString &package : packages) {
                    if (packageNameOf(package) == QString::fromUtf8(fields[0]))
                        needed << package;
                }
            }
            // Essential packages are looked at before the exit code: with one unknown name
            // dpkg-query exits with 1 but still prints the others, and those lines count. A
            // refusal comes next, as it stands even if the query failed. Only a successful
            // simulation depends on the query having worked.
            if (!needed.isEmpty()) {
                outcome.essential = needed;
                end(Result::State::Refused, End::EssentialRefused,
                    refusal.isEmpty() ? packageList(needed) : refusal);
            } else if (!refusal.isEmpty()) {
                end(Result::State::Refused, End::RemovalRefused, refusal);
            } else if (query.exitCode != 0 && query.exitCode != 1) {
                // 1: a name dpkg does not know, which is then not installed either.
                end(Result::State::NotChecked, End::RemovalNotChecked,
                    QString::fromUtf8(query.output));
            } else {
                end(Result::State::Known, End::None);
            }
        });
}

// The timer is only prepared here. watchSilence starts it once the removal request is out, so the
// steps before the request are not bounded by it.
PackageRemoval::PackageRemoval(const QDBusConnection &bus, const SystemPaths &paths,
                               QObject *parent)
    : QObject(parent), bus(bus), paths(paths), silence(new QTimer(this))
{
    silence->setSingleShot(true);
    silence->setInterval(silenceBound);
    // The transaction is left to the service: whatever it still does is its own.
    connect(silence, &QTimer::timeout, this, [this] { conclude(End::RemovalServiceSilent); });
}

// Refused while dpkg is still being read for the last removal too, since that answer will write
// into the same outcome.
void PackageRemoval::start(const QString &packageId)
{
    if (isRunning || concluding)
        return;
    outcome = Result();
    isRunning = true;
    requestSent = false;
    cancelHeld = false;
    cancelAllowed = false;
    waitedForLock = false;
    status = StatusUnknown;
    percentage = PercentageUnknown;
    errorCode = 0;
    errorText.clear();
    // isRunning is already set because conclude returns without it. Even without a bus the end
    // goes through dpkg, so ended arrives later and reports Removed if the package is already
    // gone.
    if (!bus.isConnected()) {
        conclude(End::ServiceUnavailable);
        return;
    }
    transaction = new PackageTransaction(
        bus, {QStringLiteral("RemovePackages"), removeArguments(FlagNone, packageId), true}, this);
    connect(transaction, &PackageTransaction::created, this, [this] {
        // The new transaction is left alone: nothing was asked of it yet.
        if (cancelHeld)
            conclude(End::RemovalCancelled);
    });
    // The last moment at which a held cancel can stop the removal without the service's consent.
    // After this the request is out and cancelling is a question to the service.
    connect(transaction, &PackageTransaction::hintsAccepted, this, [this] {
        if (cancelHeld) {
            conclude(End::RemovalCancelled);
            return;
        }
        // Set before watchSilence, which would otherwise stop the timer instead of starting it.
        requestSent = true;
        watchSilence();
        emit requestMade();
    });
    connect(transaction, &PackageTransaction::callFailed, this, &PackageRemoval::callFailed);
    connect(transaction, &PackageTransaction::package, this,
            [this](uint info, const QString &packageId) {
                watchSilence();
                // The real run's own plan: what it removes is taken from here.
                if ((info == InfoRemoving || info == InfoObsoleting) &&
                    packageNameOf(packageId) != product && !outcome.alsoRemoved.contains(packageId))
                    outcome.alsoRemoved << packageId;
            });
    connect(transaction, &PackageTransaction::errorCode, this,
            [this](uint code, const QString &text) {
                watchSilence();
                errorCode = code;
                errorText = boundedDetails(text);
            });
    connect(transaction, &PackageTransaction::allowCancelChanged, this, [this](bool allowed) {
        cancelAllowed = allowed;
        emit allowCancelChanged(allowed);
    });
    connect(transaction, &PackageTransaction::percentageChanged, this, [this](uint value) {
        percentage = value;
        emit percentageChanged(value);
    });
    // The wait is remembered after the status has moved on, because failedRemoval needs it when
    // the transaction ends, long after the lock status has passed.
    connect(transaction, &PackageTransaction::statusChanged, this,
            [this](PackageKit::Status changed) {
                status = changed;
                if (status == StatusWaitingForLock)
                    waitedForLock = true;
                emit statusChanged(changed);
            });
    connect(transaction, &PackageTransaction::progressReported, this,
            &PackageRemoval::watchSilence);
    connect(transaction, &PackageTransaction::finished, this, &PackageRemoval::finished);
    connect(transaction, &PackageTransaction::cancelAnswered, this,
            [this](const QDBusError &error) {
                // On success the service ends the transaction and Finished reports it.
                if (!error.isValid())
                    return;
                // Releases the held cancel, so the user can ask again at a later step if the
                // service then allows it.
                cancelHeld = false;
                emit cancelRefused();
            });
    // Comes after the connections, so that no report of the transaction is missed.
    transaction->start();
}

// Before the request goes out a cancel needs nobody's permission; afterwards it depends on what
// the service last allowed. A cancel already asked blocks another.
bool PackageRemoval::canCancel() const
{
    return isRunning && !cancelHeld && (!requestSent || cancelAllowed);
}

void PackageRemoval::cancel()
{
    if (!canCancel())
        return;
    cancelHeld = true;
    // Before the request, the next reply of the start sequence ends the removal.
    if (requestSent && transaction)
        transaction->cancel();
}

// RemovalServiceLost is only the fallback: if dpkg shows the package gone, the removal ends as
// Removed.
void PackageRemoval::serviceLost()
{
    // The service may go after it has done its work, before it said so: dpkg tells.
    if (isRunning)
        conclude(End::RemovalServiceLost);
}

// Unlike the other ways out, this emits no ended. Clearing concluding also makes a dpkg query that
// is still running drop its answer.
void PackageRemoval::leave()
{
    PackageTransaction::release(transaction, PackageTransaction::Leave::Quietly);
    silence->stop();
    isRunning = false;
    concluding = false;
}

// Starting a QTimer that already runs restarts it, so each call from a report grants the full
// bound again. Before the request, and while the password is asked for, the timer stands still.
void PackageRemoval::watchSilence()
{
    // However long the user takes to answer the password prompt is theirs.
    if (isRunning && requestSent && status != StatusWaitingForAuth)
        silence->start();
    else
        silence->stop();
}

void PackageRemoval::finished(uint exit)
{
    if (!isRunning)
        return;
    // A reported success is not believed on its own: NotRemoved is what remains if dpkg still
    // shows Orvelle installed.
    if (exit == ExitSuccess && errorCode == 0)
        conclude(End::NotRemoved, errorText); // unless dpkg shows it gone
    else
        conclude(Outcome::failedRemoval(exit, errorCode, errorText, waitedForLock), errorText);
}

void PackageRemoval::callFailed(const QDBusError &error)
{
    if (!isRunning)
        return;
    // Before the request a held cancel ends the removal.
    if (cancelHeld && !requestSent) {
        conclude(End::RemovalCancelled);
        return;
    }
    // failedCall answers in the terms of an installation. Its two general ends are exchanged for
    // those of a removal, while ServiceMissing passes unchanged because its advice fits both.
    End end = Outcome::failedCall(error);
    if (end == End::NotAuthorized)
        end = End::RemovalNotAuthorized;
    else if (end == End::ServiceFailed)
        end = End::NotRemoved;
    conclude(end, error.message());
}

// The path by which a removal ends, unless it is left. `otherwise` is the reason to report if dpkg
// shows Orvelle still installed, not the final result. The first call wins: it clears isRunning,
// so a timeout or a lost service arriving afterwards changes nothing.
void PackageRemoval::conclude(End otherwise, const QString &detailText)
{
    if (!isRunning)
        return;
    PackageTransaction::release(transaction, PackageTransaction::Leave::Quietly);
    silence->stop();
    isRunning = false;
    // Marks the time between the transaction's end and dpkg's answer, during which start is
    // refused.
    concluding = true;
    outcome.details = detailText;
    runInBackground(this,
                    {{paths.dpkgQuery,
                      {QStringLiteral("-W"), QStringLiteral("-f=${db:Status-Status}"), product}}},
                    queryBound, [this, otherwise](const QList<ToolResult> &results) {
                        if (!concluding)
                            return; // left meanwhile
                        // Cleared before ended is emitted, so a slot connected to it may start
                        // another removal.
                        concluding = false;
                        switch (dpkgShows(results.constFirst())) {
                        // Overrides even a cancel or an error: after a lost connection, for
                        // example, a package that is gone still counts as Removed. The details
                        // keep the text given to conclude.
                        case DpkgShows::Gone:
                            outcome.end = End::Removed;
                            break;
                        case DpkgShows::Installed:
                            outcome.end = otherwise;
                            break;
                        case DpkgShows::InBetween:
                            // A silent service may still be at work on it.
                            outcome.end = otherwise == End::RemovalServiceSilent ? otherwise
                                                                                 : End::NotRemoved;
                            break;
                        // Without dpkg's answer not even a known failure is reported as such,
                        // because the sentences for most of those ends would claim that Orvelle is
                        // still installed.
                        case DpkgShows::Unknown:
                            outcome.end = End::RemovalUnverified;
                            break;
                        }
                        emit ended();
                    });
}

int PackageRemoval::progress() const
{
    // Both values are reset by start, so a new removal does not begin with the progress of the one
    // before.
    return transactionProgress(percentage, status);
}
