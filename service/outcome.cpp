/*
 * Works out how an installation or removal ended and puts that end into words. The classifiers
 * reduce a service's exit, error code and text, or a refused D-Bus call, to one End;
 * installationVerdict joins that with what dpkg and the file comparison show, and describe turns
 * the End and its Facts into the status line and the details. The functions keep no state between
 * calls, so the same input gives the same end. The order of calls matters for an installation:
 * filesDecide tells whether the installed files need comparing, and only then can
 * installationVerdict reach Installed. Within the classifiers the first matching test wins, so the
 * order of the tests is part of their meaning.
 */
#include "outcome.h"

#include "package/text.h"
#include "packagekit.h"
#include "servicetext.h"

#include <QDBusError>

using namespace PackageKit;

namespace Outcome
{

namespace
{
// Both languages of a sentence must carry the same placeholders, because the arguments are filled
// in after T has returned the text. Only some ends read facts: a caller that describes an end with
// %1 in its text must supply the version, or the sentence shows a gap where the number belongs.
QString statusOf(End end, const Facts &facts)
{
    // There is no default label, so a compiler that warns about unhandled enumerators points to an
    // End added without a sentence.
    switch (end) {
    case End::None:
        return QString();
    case End::NotExtracted:
        return T("Das Installationspaket konnte nicht entpackt werden.",
                 "The installer could not extract its package.");
    case End::PackageUnreadable:
        return T("Das eingebettete Orvelle-Paket konnte nicht gelesen werden.",
                 "The embedded Orvelle package could not be read.");
    case End::OtherVersionCarried:
        return T("Das Paket enthält eine andere als die angeforderte Version.",
                 "The package contains a different version than requested.");
    case End::IncompatibleSystem:
        return T("Dieses Paket benötigt ein kompatibles Debian- oder Ubuntu-System.",
                 "This package requires a compatible Debian or Ubuntu system.");
    case End::InstalledStateUnknown:
        return T("Der Installationsstand konnte nicht ermittelt werden.",
                 "The installed version could not be determined.");
    case End::NewerInstalled:
        return T("Eine neuere Version von Orvelle ist bereits installiert.",
                 "A newer version of Orvelle is already installed.");
    case End::AlreadyInstalled:
        return T("Diese Version ist bereits installiert.", "This version is already installed.");
    // Reached from installing, from the simulations and from removing alike, so the sentence
    // speaks of the database and names none of these actions.
    case End::DatabaseInterrupted:
        return T("Die Paketdatenbank des Systems wurde nicht fertig bearbeitet. Führe \"sudo dpkg "
                 "--configure -a\" in einem Terminal aus und versuche es dann erneut.",
                 "The system's package database was left unfinished. Run \"sudo dpkg --configure "
                 "-a\" in a terminal, then try again.");
    case End::NoDiskSpace:
        return T("Für die Installation von Orvelle ist nicht genug freier Speicherplatz vorhanden.",
                 "There is not enough free disk space to install Orvelle.");
    case End::Dependencies:
        return T("Orvelle %1 braucht Pakete, die dieses System nicht bereitstellen kann.",
                 "Orvelle %1 needs packages that this system cannot provide.")
            .arg(facts.version);
    case End::SystemPackages:
        return T("Orvelle %1 kann nicht installiert werden: Dabei würden Pakete entfernt, die "
                 "dieses System braucht.",
                 "Orvelle %1 cannot be installed: it would remove packages that this system "
                 "needs.")
            .arg(facts.version);
    case End::FilesDamaged:
        return T("Orvelle %1 ist installiert, aber einige seiner Dateien fehlen oder wurden "
                 "verändert. Reparieren installiert es erneut aus diesem Installationsprogramm.",
                 "Orvelle %1 is installed, but some of its files are missing or changed. Repair "
                 "installs it again from this installer.")
            .arg(facts.version);
    case End::Unfinished:
        return T("Orvelle %1 wurde nicht fertig installiert: Ein Schritt der Installation ist "
                 "fehlgeschlagen. Reparieren installiert es erneut aus diesem "
                 "Installationsprogramm.",
                 "Orvelle %1 was not installed completely: a step of its installation failed. "
                 "Repair installs it again from this installer.")
            .arg(facts.version);
    case End::RepairNotInstalled:
        // Added to the sentence of the installation's end.
        return T("Orvelle ist jetzt nicht installiert.", "Orvelle is now not installed.");
    case End::Installed:
        // What the service removed is named, whether the simulation foresaw it or not.
        if (facts.removed.isEmpty())
            return T("Orvelle %1 ist installiert.", "Orvelle %1 is installed.").arg(facts.version);
        // The two-argument arg fills %1 and %2 in a single pass. Two chained calls would search
        // the inserted version again and could replace a percent sign with a digit inside it.
        return T("Orvelle %1 ist installiert. Entfernt: %2.",
                 "Orvelle %1 is installed. Removed: %2.")
            .arg(facts.version, packageList(facts.removed));
    case End::NotReinstalled:
        // The apt backend ignores the reinstall flag and reports success for doing nothing.
        return T("Orvelle %1 war bereits installiert. Der Paketdienst hat es nicht erneut "
                 "installiert.",
                 "Orvelle %1 was already installed. The package service did not install it "
                 "again.")
            .arg(facts.version);
    // Covers two cases of installationVerdict: dpkg does not show the carried version and
    // architecture, or it does but the files were not compared. The sentence therefore claims
    // neither success nor failure.
    case End::Unverified:
        return T("Der Paketdienst ist fertig. Die installierte Version konnte nicht bestätigt "
                 "werden.",
                 "The package service finished, but the installed version could not be "
                 "verified.");
    case End::FilesDiffer:
        return T("Das installierte Orvelle ist nicht das, das dieser Installer mitbringt.",
                 "The installed Orvelle is not the one this installer carries.");
    case End::Cancelled:
        return T("Installation abgebrochen.", "Installation cancelled.");
    case End::NotAuthorized:
        return T("Die Systemfreigabe wurde nicht erteilt.",
                 "System authorization was not granted.");
    case End::DownloadFailed:
        return T("Die Pakete, die Orvelle braucht, konnten nicht heruntergeladen werden. Prüfe "
                 "die Internetverbindung und versuche es erneut.",
                 "The packages that Orvelle needs could not be downloaded. Check the internet "
                 "connection and try again.");
    case End::LockBusy:
        return T("Eine andere Paketverwaltung war beschäftigt. Versuche es erneut, wenn sie "
                 "fertig ist.",
                 "Another package manager was busy. Try again when it has finished.");
    case End::ServiceReportsInstalled:
        return T("Der Paketdienst meldet, dass diese Version bereits installiert ist.",
                 "The package service reports that this version is already installed.");
    case End::NotCompleted:
        return T("Die Installation konnte nicht abgeschlossen werden.",
                 "The installation could not be completed.");
    case End::ServiceMissing:
        return T("PackageKit, der Paketdienst des Systems, ist nicht installiert. Installiere das "
                 "Paket \"packagekit\" und versuche es erneut.",
                 "PackageKit, the system's package service, is not installed. Install the "
                 "package \"packagekit\" and try again.");
    case End::ServiceUnavailable:
        return T("Der System-Paketdienst ist nicht erreichbar.",
                 "The system package service is unavailable.");
    case End::ServiceFailed:
        return T("Der Paketdienst konnte die Installation nicht ausführen.",
                 "The package service could not perform the installation.");
    case End::ServiceLost:
        return T("Die Verbindung zum Paketdienst wurde unterbrochen.",
                 "The connection to the package service was lost.");
    case End::ServiceSilent:
        return T("Der Paketdienst antwortet nicht mehr.", "The package service stopped answering.");
    case End::NotInstalled:
        return T("Orvelle ist nicht installiert.", "Orvelle is not installed.");
    case End::RemovalNotChecked:
        return T("Was das Entfernen von Orvelle mit sich nähme, konnte nicht geprüft werden.",
                 "What removing Orvelle would take with it could not be checked.");
    case End::RemovalRefused:
        return T("Orvelle kann nicht entfernt werden: Der Paketdienst lehnt es ab.",
                 "Orvelle cannot be removed: the package service refuses to.");
    // Here facts.removed holds the packages the system needs, not packages that are gone. It may
    // be empty when the service refused by error code alone, and then the sentence without the
    // parentheses is used.
    case End::EssentialRefused:
        if (facts.removed.isEmpty())
            return T("Orvelle kann nicht entfernt werden: Dabei würden Pakete entfernt, die "
                     "dieses System braucht.",
                     "Orvelle cannot be removed: it would remove packages that this system "
                     "needs.");
        return T("Orvelle kann nicht entfernt werden: Dabei würden Pakete entfernt, die dieses "
                 "System braucht (%1).",
                 "Orvelle cannot be removed: it would remove packages that this system needs "
                 "(%1).")
            .arg(packageList(facts.removed));
    case End::Removed:
        // What went with it is named, whether the question before foresaw it or not.
        if (facts.removed.isEmpty())
            return T("Orvelle wurde entfernt.", "Orvelle was removed.");
        return T("Orvelle wurde entfernt. Ebenfalls entfernt: %1.",
                 "Orvelle was removed. Also removed: %1.")
            .arg(packageList(facts.removed));
    case End::NotRemoved:
        return T("Orvelle konnte nicht entfernt werden.", "Orvelle could not be removed.");
    case End::RemovalUnverified:
        return T("Ob Orvelle entfernt wurde, konnte nicht festgestellt werden.",
                 "Whether Orvelle was removed could not be determined.");
    // This sentence asserts that Orvelle is still installed, as do those for a refused
    // authorization, a busy lock and a lost service. They hold only after dpkg has been read
    // again: PackageRemoval::conclude uses them just where dpkg shows the package installed.
    case End::RemovalCancelled:
        return T("Entfernen abgebrochen. Orvelle ist weiter installiert.",
                 "Removal cancelled. Orvelle is still installed.");
    case End::RemovalNotAuthorized:
        return T("Die Systemfreigabe wurde nicht erteilt. Orvelle ist weiter installiert.",
                 "System authorization was not granted. Orvelle is still installed.");
    case End::RemovalLockBusy:
        return T("Eine andere Paketverwaltung war beschäftigt. Orvelle ist weiter installiert; "
                 "versuche es erneut, wenn sie fertig ist.",
                 "Another package manager was busy. Orvelle is still installed; try again when "
                 "it has finished.");
    case End::RemovalServiceLost:
        return T("Die Verbindung zum Paketdienst wurde unterbrochen. Orvelle ist weiter "
                 "installiert.",
                 "The connection to the package service was lost. Orvelle is still installed.");
    // Makes no claim about whether Orvelle is installed, because this end is also kept when dpkg
    // shows the package half removed.
    case End::RemovalServiceSilent:
        return T("Der Paketdienst antwortet beim Entfernen von Orvelle nicht mehr.",
                 "The package service stopped answering while removing Orvelle.");
    case End::ProductNotStarted:
        return T("Orvelle %1 ist installiert. Bitte öffne Orvelle über das Anwendungsmenü.",
                 "Orvelle %1 is installed. Open Orvelle from the application menu.")
            .arg(facts.version);
    case End::StartFromDesktop:
        return T("Starte Orvelle von deinem Desktop aus.", "Start Orvelle from your desktop.");
    }
    // Reached only with a value outside the enumerators, since each case above returns.
    return QString();
}
} // namespace

// The details are normally facts.detailText unchanged, so an empty text means there is nothing to
// show behind Details.
Sentence describe(End end, const Facts &facts)
{
    // FilesDiffer is the exception: its text is a bare list of paths, one per line, and gets a
    // heading. A list of two files becomes three lines. The heading would stand alone over an
    // empty list, but installationVerdict chooses this end only when at least one file differs.
    Sentence sentence{statusOf(end, facts), facts.detailText};
    if (end == End::FilesDiffer)
        sentence.details =
            T("Diese Dateien weichen ab:", "These files differ:") + u'\n' + facts.detailText;
    return sentence;
}

// Expects a transaction already known to have failed: given a success exit and no error it would
// still return a failure. The specific causes are tested before the lock wait, so a transaction
// that waited for the lock and then failed with ErrorNoNetwork ends as DownloadFailed, not as
// LockBusy.
End failedTransaction(uint exit, uint error, const QString &serviceText, bool waitedForLock)
{
    // A cancel may show in the exit or in the error code, and either is enough: ExitFailed
    // together with ErrorTransactionCancelled still counts as Cancelled. Testing this first keeps
    // a cancelled run from being reported as a failure of the system.
    if (exit == ExitCancelled || exit == ExitCancelledPriority ||
        error == ErrorTransactionCancelled || error == ErrorCancelledPriority)
        return End::Cancelled;
    if (error == ErrorNotAuthorized)
        return End::NotAuthorized;
    // Reported after a lock wait, with the lock's error code, but no wait will end it.
    if (namesInterruptedDatabase(serviceText))
        return End::DatabaseInterrupted;
    // A full disk fails the download too; the network advice would send the user astray.
    if (error == ErrorNoSpaceOnDevice || namesFullDisk(serviceText))
        return End::NoDiskSpace;
    // These four codes share one end because the advice is the same for them: check the connection
    // and try again.
    if (error == ErrorNoNetwork || error == ErrorPackageDownloadFailed ||
        error == ErrorRepoNotAvailable || error == ErrorNoMoreMirrorsToTry)
        return End::DownloadFailed;
    // Stands before the lock test, since missing or conflicting packages stay that way however
    // often the user retries.
    if (isDependencyError(error))
        return End::Dependencies;
    // The service's own reason (cannot get lock, or a package it no longer finds after the
    // wait) says nothing useful to a person: a retry works.
    if (waitedForLock)
        return End::LockBusy;
    // Seen only when the transaction never waited for the lock. After a wait the same codes have
    // already ended as LockBusy.
    if (error == ErrorPackageAlreadyInstalled || error == ErrorAllPackagesAlreadyInstalled)
        return End::ServiceReportsInstalled;
    return End::NotCompleted;
}

// The result is provisional. PackageRemoval passes it to conclude, which uses it only if dpkg
// still shows Orvelle installed; if the package is gone, the removal ends as Removed despite the
// failure reported here.
End failedRemoval(uint exit, uint error, const QString &serviceText, bool waitedForLock)
{
    if (exit == ExitCancelled || exit == ExitCancelledPriority ||
        error == ErrorTransactionCancelled || error == ErrorCancelledPriority)
        return End::RemovalCancelled;
    if (error == ErrorNotAuthorized)
        return End::RemovalNotAuthorized;
    // Must precede the lock test, because an interrupted database can arrive with the lock's error
    // code. Otherwise the user would be told to wait for another package manager, and waiting
    // repairs nothing.
    if (namesInterruptedDatabase(serviceText))
        return End::DatabaseInterrupted;
    // The lock's error code counts even if no waiting status was seen before it, so a service that
    // gives up at once gets the same advice as one that waited first.
    if (waitedForLock || error == ErrorCannotGetLock)
        return End::RemovalLockBusy;
    return End::NotRemoved;
}

End failedCall(const QDBusError &error)
{
    const QString name = error.name();
    if (name.contains(QLatin1String("Denied")) || name.contains(QLatin1String("Refused")) ||
        name.contains(QLatin1String("NotAuthorized")) || name.contains(QLatin1String("Cancelled")))
        return End::NotAuthorized;
    // Nothing on the bus provides the service, not even by activation.
    if (error.type() == QDBusError::ServiceUnknown)
        return End::ServiceMissing;
    // What is left is a call that reached no usable answer, such as
    // org.freedesktop.DBus.Error.NoReply.
    return End::ServiceFailed;
}

// Version and architecture are compared as exact strings, so 2.1 and 2.1-1 count as different.
bool installedByAttempt(const InstallationEnd &ending)
{
    // A matching version proves nothing when it was there before, which is why a reinstall also
    // needs a changed mark. With version 2.1 carried and installed, an empty reinstallMark gives
    // true; a mark that reads the same before and after gives false. Without an answer from dpkg
    // the result is false, whatever the other fields hold.
    return ending.determined && ending.carriedVersion == ending.installedVersion &&
           ending.carriedArchitecture == ending.installedArchitecture &&
           (ending.reinstallMark.isEmpty() || ending.installedMark != ending.reinstallMark);
}

// Tells the caller whether comparing the files is worthwhile. It is false for How::Failed,
// whatever dpkg shows, and installationVerdict uses the same test to decide whether a lost service
// may still count as success.
bool filesDecide(const InstallationEnd &ending)
{
    using How = InstallationEnd::How;
    // The service may go after it has done its work, before it said so.
    const bool succeeded =
        ending.how == How::ServiceLost ||
        (ending.how == How::Finished && ending.exit == ExitSuccess && ending.error == 0);
    // A success exit alone is not enough: an error code beside it, or a dpkg record that does not
    // confirm the installation, makes this false.
    return succeeded && installedByAttempt(ending);
}

// Goes from the service's word to dpkg's record to the files, and each test relies on the ones
// before it. A service lost after installing 2.1 passes the ServiceLost test because filesDecide
// is true, skips the Finished test, and is then judged by its files like a normal success.
Verdict installationVerdict(const InstallationEnd &ending, const InstalledFiles &files)
{
    using How = InstallationEnd::How;
    // The version named in the sentence is the carried one, even where dpkg shows another or none.
    // The removed packages default to empty, so only a verdict that passes them names any.
    const auto verdict = [&ending](End end, const QString &detailText,
                                   const QStringList &removed = {}) {
        return Verdict{end, Facts{ending.carriedVersion, detailText, removed}};
    };
    // The reason was fixed when the attempt ended, so neither dpkg's record nor the files can
    // change it.
    if (ending.how == How::Failed)
        return verdict(ending.failedEnd, ending.failedDetails);
    if (ending.how == How::ServiceLost && !filesDecide(ending))
        return verdict(End::ServiceLost, QString());
    // Either sign of failure is enough: a success exit accompanied by an error code is classified
    // by failedTransaction too.
    if (ending.how == How::Finished && (ending.exit != ExitSuccess || ending.error != 0))
        return verdict(
            failedTransaction(ending.exit, ending.error, ending.serviceText, ending.waitedForLock),
            ending.serviceText);
    // From here on the service either reported success or left after dpkg had recorded the
    // installation. The second kind has already met these conditions in filesDecide, so this test
    // catches a reported success that dpkg does not confirm.
    if (!ending.determined || ending.carriedVersion != ending.installedVersion ||
        ending.carriedArchitecture != ending.installedArchitecture)
        return verdict(End::Unverified, ending.serviceText);
    // Version and architecture match at this point, so the only way to fail is a reinstall whose
    // mark did not change.
    if (!installedByAttempt(ending))
        return verdict(End::NotReinstalled, ending.serviceText);
    // A comparison that could not be made must not pass for one that found no difference, so this
    // comes before the list is looked at. It is also where a call ends whose files argument says
    // nothing was compared.
    if (!files.compared)
        return verdict(End::Unverified, ending.serviceText);
    if (!files.differing.isEmpty())
        return verdict(End::FilesDiffer, files.differing.join(u'\n'));
    // The only verdict that passes on the removed packages; a removal reported by an attempt that
    // ended otherwise does not appear in its facts.
    return verdict(End::Installed, ending.serviceText, ending.removed);
}

// Meant for a simulation that has already failed. None is not a success: it only says that none of
// these causes was recognised, and the caller still has to deal with the error.
End simulationRefusal(uint error, const QString &serviceText)
{
    // The text is asked before the codes, since an interrupted database blocks every further step
    // and the code that comes with it may point elsewhere.
    if (namesInterruptedDatabase(serviceText))
        return End::DatabaseInterrupted;
    if (error == ErrorCannotRemoveSystemPackage)
        return End::SystemPackages;
    if (error == ErrorNoSpaceOnDevice || namesFullDisk(serviceText))
        return End::NoDiskSpace;
    return End::None;
}

} // namespace Outcome
