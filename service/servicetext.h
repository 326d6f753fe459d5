#pragma once

#include "package/text.h"
#include "packagekit.h"

#include <QRegularExpression>
#include <QStringList>

// What the service's texts and package IDs say, read the same way by every step.

// A service may send whole logs; the Details box only needs their start.
inline QString boundedDetails(const QString &text)
{
    return text.trimmed().left(8192);
}

// The service names the repair in its own text, translated or not.
inline bool namesInterruptedDatabase(const QString &serviceText)
{
    return serviceText.contains(QLatin1String("dpkg --configure -a"));
}

inline bool isDependencyError(uint code)
{
    return code == PackageKit::ErrorDepResolutionFailed ||
           code == PackageKit::ErrorPackageConflicts;
}

// A download or an unpacking that failed on a full disk, whatever code the service chose.
inline bool namesFullDisk(const QString &serviceText)
{
    return serviceText.contains(QLatin1String("No space left on device")) ||
           serviceText.contains(QLatin1String("ENOSPC"));
}

// The packages named in a resolver's text as ones the installation conflicts with or breaks.
// apt's resolver keeps a package the system needs and so reports the conflict with it (as
// PackageKit 1.2 does, before its own refusal would come).
inline QStringList conflictingPackages(const QString &serviceText)
{
    static const QRegularExpression conflict(QStringLiteral("\\b(?:Conflicts|Breaks): ([^\\s]+)"));
    QStringList names;
    for (auto match = conflict.globalMatch(serviceText); match.hasNext();) {
        const QString name = match.next().captured(1);
        if (!names.contains(name))
            names << name;
    }
    return names;
}

// The status line for a transaction's status; null for a status that changes nothing.
inline QString transactionStatusText(uint status)
{
    using namespace PackageKit;
    switch (status) {
    case StatusDownload:
        return T("Pakete werden heruntergeladen \u2026", "Downloading packages\u2026");
    case StatusInstall:
    case StatusUpdate:
    case StatusCommit:
    case StatusCopyFiles:
    case StatusRunHook:
        return T("Orvelle wird installiert \u2026", "Installing Orvelle\u2026");
    case StatusCleanup:
        return T("Installation wird abgeschlossen \u2026", "Finishing installation\u2026");
    case StatusDepResolve:
        return T("Abhängigkeiten werden geprüft \u2026", "Checking dependencies\u2026");
    case StatusWaitingForLock:
        return T("Eine andere Paketverwaltung ist noch beschäftigt.",
                 "Waiting for another package manager to finish.");
    case StatusWaitingForAuth:
        return T("Warten auf die Systemfreigabe \u2026", "Waiting for system authorization\u2026");
    default:
        return QString();
    }
}

// The installed packages named in a resolver's text as ones that depend on what would go. apt's
// resolver keeps a package the system needs and so reports its dependency as unmet (as
// PackageKit 1.2 does for a removal, where its own refusal would come later).
inline QStringList dependentPackages(const QString &serviceText)
{
    static const QRegularExpression dependent(
        QStringLiteral("^\\s*([^\\s:]+)(?::[^\\s:]+)?: (?:Pre-)?Depends: "),
        QRegularExpression::MultilineOption);
    QStringList names;
    for (auto match = dependent.globalMatch(serviceText); match.hasNext();) {
        const QString name = match.next().captured(1);
        if (!names.contains(name))
            names << name;
    }
    return names;
}

// The same for a removal's transaction.
inline QString removalStatusText(uint status)
{
    using namespace PackageKit;
    switch (status) {
    case StatusRemove:
    case StatusCommit:
    case StatusRunHook:
    case StatusCleanup:
        return T("Orvelle wird entfernt \u2026", "Removing Orvelle\u2026");
    case StatusDepResolve:
    case StatusWaitingForLock:
    case StatusWaitingForAuth:
        return transactionStatusText(status);
    default:
        return QString();
    }
}

inline QString packageNameOf(const QString &packageId)
{
    return packageId.section(u';', 0, 0);
}

// Package names as the dialog lists them: those installed by hand first, each group sorted, at
// most five, then how many more.
inline QString packageList(const QStringList &packageIds)
{
    QStringList byHand;
    QStringList others;
    for (const QString &packageId : packageIds) {
        // The data field of an installed package's ID says how it came: "manual:…" or "auto:…".
        const bool manual = packageId.section(u';', 3, 3).startsWith(QLatin1String("manual:"));
        (manual ? byHand : others) << packageNameOf(packageId);
    }
    byHand.sort();
    others.sort();
    const QStringList names = byHand + others;
    const qsizetype shown = 5;
    QString list = names.mid(0, shown).join(QStringLiteral(", "));
    if (names.size() > shown)
        list += T(" und %1 weitere", " and %1 more").arg(names.size() - shown);
    return list;
}
