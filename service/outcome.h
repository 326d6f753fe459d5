#pragma once

#include "package/installedfiles.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QDBusError;

// Every way the dialog's work can end, and the one place that turns an end into the sentence
// on the status line and the text behind Details, in German and English.
namespace Outcome
{
enum class End {
    None, // nothing ended: installing may go on
    // Reading the carried package and the system.
    NotExtracted,
    PackageUnreadable,
    OtherVersionCarried,
    IncompatibleSystem,
    InstalledStateUnknown,
    NewerInstalled,
    AlreadyInstalled,
    // Refused before the password, by what the system or the simulation shows.
    DatabaseInterrupted,
    NoDiskSpace,
    Dependencies,
    SystemPackages,
    FilesDamaged, // the carried version installed, its files not: a repair may help
    Unfinished,   // the carried version left unfinished by dpkg: a repair may help
    // An installation's end.
    Installed,
    NotReinstalled,
    Unverified,
    FilesDiffer,
    Cancelled,
    NotAuthorized,
    DownloadFailed,
    LockBusy,
    ServiceReportsInstalled,
    NotCompleted,
    ServiceMissing,
    ServiceUnavailable,
    ServiceFailed,
    ServiceLost,
    ServiceSilent,
    // A repair's installation that did not happen after its removal did.
    RepairNotInstalled,
    // Before a removal, by what the service's simulation of it shows.
    NotInstalled,
    RemovalNotChecked,
    RemovalRefused,
    EssentialRefused,
    // A removal's end, once dpkg was read again.
    Removed,
    NotRemoved,
    RemovalUnverified,
    RemovalCancelled,
    RemovalNotAuthorized,
    RemovalLockBusy,
    RemovalServiceLost,
    RemovalServiceSilent,
    // Opening the installed product.
    ProductNotStarted,
    StartFromDesktop,
};

// What an end's sentence names, where it names it.
struct Facts {
    QString version;
    // The service's own text, or a list of files or of a shortage: shown behind Details.
    QString detailText;
    // Package IDs the installation removed; for a removal, what went besides Orvelle, or the
    // packages the system needs that it would take.
    QStringList removed;
};

struct Sentence {
    QString status;
    QString details;
};

Sentence describe(End end, const Facts &facts = {});

// A transaction that did not succeed, from Finished's exit, the last ErrorCode and its text.
End failedTransaction(uint exit, uint error, const QString &serviceText, bool waitedForLock);
// A removal that did not succeed, with Orvelle still installed, from Finished's exit, the last
// ErrorCode and its text.
End failedRemoval(uint exit, uint error, const QString &serviceText, bool waitedForLock);
// A call that the bus or the service refused before any transaction ran.
End failedCall(const QDBusError &error);
// How an installation's transaction ended, and what the system shows afterwards: all its verdict
// is made from.
struct InstallationEnd {
    enum class How {
        Finished,    // the service said so
        Failed,      // before or without the service's word: refused, cancelled, silent
        ServiceLost, // the service left the bus before it said how it ended
    };
    How how = How::Failed;
    End failedEnd = End::ServiceFailed; // Failed: why
    QString failedDetails;              // Failed: what the bus or the service said
    uint exit = 0;                      // Finished's exit
    uint error = 0;                     // the last ErrorCode, 0 for none
    QString serviceText;                // and its text
    bool waitedForLock = false;
    QStringList removed; // package IDs the service reported removing
    // The carried package, and dpkg's record of the installed one before and after.
    QString carriedVersion;
    QString carriedArchitecture;
    QByteArray reinstallMark; // before a reinstall of the same version; empty otherwise
    bool determined = false;  // after: dpkg answered
    QString installedVersion;
    QString installedArchitecture;
    QByteArray installedMark;
};

// The carried version is installed now, and dpkg unpacked it during this attempt.
bool installedByAttempt(const InstallationEnd &ending);
// Whether the installed files decide: the service did what it was asked, as far as dpkg shows.
bool filesDecide(const InstallationEnd &ending);

struct Verdict {
    End end = End::None;
    Facts facts;
};
// files: what the comparison with the carried package found, where filesDecide asked for it.
Verdict installationVerdict(const InstallationEnd &ending, const InstalledFiles &files = {});

// Why a simulation that failed means installing cannot help; None where it still may. A
// dependency error is not decided here: whether a conflict is with a package the system needs
// only the package database can tell.
End simulationRefusal(uint error, const QString &serviceText);
} // namespace Outcome
