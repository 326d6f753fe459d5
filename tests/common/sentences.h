/*
 * Supplies the expected texts in English and German, a name ending in De holding the German form
 * of the name without it. Fixed sentences are inline constants, so every source file that includes
 * the header shares one object; sentences with a variable part are functions that fill numbered
 * place markers and return a new string. Nothing here depends on the current locale: the caller
 * picks the language by picking the name. Texts with characters outside ASCII are built with
 * fromUtf8, which decodes the literal's bytes at run time, so those bytes have to be UTF-8.
 */
#pragma once

#include <QString>

// The installer's sentences that tests of several tiers compare against, written out here rather
// than taken from the product's code, so that a changed word shows up as a failing test.
namespace Sentence
{
inline const QString refused = QStringLiteral("System authorization was not granted.");
inline const QString refusedDe = QStringLiteral("Die Systemfreigabe wurde nicht erteilt.");
// The ellipsis is the single character U+2026. Three full stops would look much alike but fail an
// exact comparison.
inline const QString cancelling = QString::fromUtf8("Cancelling installation…");
inline const QString cancelled = QStringLiteral("Installation cancelled.");
inline const QString lost = QStringLiteral("The connection to the package service was lost.");
// Describes a wait that is still going on, whereas lockBusy tells the user that the wait is over
// and a new try is needed.
inline const QString waitingForLock =
    QStringLiteral("Waiting for another package manager to finish.");
inline const QString lockBusy =
    QStringLiteral("Another package manager was busy. Try again when it has finished.");
inline const QString notDownloaded =
    QStringLiteral("The packages that Orvelle needs could not be downloaded. Check the internet "
                   "connection and try again.");
inline const QString notDownloadedDe =
    QString::fromUtf8("Die Pakete, die Orvelle braucht, konnten nicht heruntergeladen werden. "
                      "Prüfe die Internetverbindung und versuche es erneut.");
inline const QString noSpace =
    QStringLiteral("There is not enough free disk space to install Orvelle.");
inline const QString noSpaceDe = QString::fromUtf8(
    "Für die Installation von Orvelle ist nicht genug freier Speicherplatz vorhanden.");
// Adjacent literals are joined without a separator, so the space after "dpkg" at the break is part
// of the command that the user is told to type. The escaped quotes are part of the sentence too.
inline const QString interrupted =
    QStringLiteral("The system's package database was left unfinished. Run \"sudo dpkg "
                   "--configure -a\" in a terminal, then try again.");
inline const QString interruptedDe = QString::fromUtf8(
    "Die Paketdatenbank des Systems wurde nicht fertig bearbeitet. Führe \"sudo dpkg "
    "--configure -a\" in einem Terminal aus und versuche es dann erneut.");
inline const QString sameVersion = QStringLiteral("This version is already installed.");
inline const QString sameVersionDe = QStringLiteral("Diese Version ist bereits installiert.");
inline const QString serviceUnavailable =
    QStringLiteral("The system package service is unavailable.");
inline const QString serviceUnavailableDe =
    QStringLiteral("Der System-Paketdienst ist nicht erreichbar.");
inline const QString checking = QString::fromUtf8("Checking…");
inline const QString nothingElse = QStringLiteral("Nothing else");
inline const QString noInstalledVersion = QStringLiteral("Not installed");
inline const QString noInstalledVersionDe = QStringLiteral("Nicht installiert");
inline const QString closeLabel = QStringLiteral("Close");
inline const QString closeLabelDe = QString::fromUtf8("Schließen");

// The version is inserted exactly as passed: "1.2.0" gives "Orvelle 1.2.0 is installed." An empty
// version would leave two spaces in a row.
inline QString installed(const QString &version)
{
    return QStringLiteral("Orvelle %1 is installed.").arg(version);
}

inline QString unmetDependencies(const QString &version)
{
    return QStringLiteral("Orvelle %1 needs packages that this system cannot provide.")
        .arg(version);
}

inline QString unmetDependenciesDe(const QString &version)
{
    return QStringLiteral("Orvelle %1 braucht Pakete, die dieses System nicht bereitstellen kann.")
        .arg(version);
}

// Names the version but not the packages concerned; essentialRefused, the counterpart for a
// removal, does the reverse.
inline QString systemPackages(const QString &version)
{
    return QStringLiteral(
               "Orvelle %1 cannot be installed: it would remove packages that this system needs.")
        .arg(version);
}

inline QString systemPackagesDe(const QString &version)
{
    return QString::fromUtf8("Orvelle %1 kann nicht installiert werden: Dabei würden Pakete "
                             "entfernt, die dieses System braucht.")
        .arg(version);
}

// Both values go into one arg call, which replaces %1 and %2 in a single pass. With chained calls,
// a "%2" inside the version would be taken for a marker and replaced by the list. The list is one
// string that the caller has already joined.
inline QString removalQuestion(const QString &version, const QString &list)
{
    return QStringLiteral("Installing Orvelle %1 removes these packages from this system: %2.")
        .arg(version, list);
}

inline QString removalQuestionDe(const QString &version, const QString &list)
{
    return QStringLiteral(
               "Die Installation von Orvelle %1 entfernt diese Pakete von diesem System: %2.")
        .arg(version, list);
}

// Meant for a list with at least one name: an empty one would give "Removed: ." at the end. When
// nothing was removed, installed() is the matching sentence.
inline QString installedRemoved(const QString &version, const QString &list)
{
    return QStringLiteral("Orvelle %1 is installed. Removed: %2.").arg(version, list);
}

inline QString installedRemovedDe(const QString &version, const QString &list)
{
    return QStringLiteral("Orvelle %1 ist installiert. Entfernt: %2.").arg(version, list);
}
inline const QString checkingChanges = QString::fromUtf8("Checking what the installation changes…");
// Unlike the English text, the German one has a space before the ellipsis, and an exact comparison
// depends on it.
inline const QString checkingChangesDe =
    QString::fromUtf8("Es wird geprüft, was die Installation ändert …");
inline const QString notCarried =
    QStringLiteral("The installed Orvelle is not the one this installer carries.");
inline const QString notCarriedDe =
    QStringLiteral("Das installierte Orvelle ist nicht das, das dieser Installer mitbringt.");
inline const QString stoppedAnswering = QStringLiteral("The package service stopped answering.");
inline const QString stoppedAnsweringDe = QStringLiteral("Der Paketdienst antwortet nicht mehr.");

// Takes no package list, unlike removalQuestion, because the sentence says that the changes could
// not be found out beforehand.
inline QString uncheckedQuestion(const QString &version)
{
    return QStringLiteral("What installing Orvelle %1 changes on this system could not be "
                          "checked beforehand. The package service may remove packages while "
                          "installing it.")
        .arg(version);
}

inline QString uncheckedQuestionDe(const QString &version)
{
    return QString::fromUtf8("Was die Installation von Orvelle %1 auf diesem System ändert, "
                             "konnte vorher nicht geprüft werden. Der Paketdienst kann dabei "
                             "Pakete entfernen.")
        .arg(version);
}

inline const QString removed = QStringLiteral("Orvelle was removed.");
inline const QString removedDe = QStringLiteral("Orvelle wurde entfernt.");
// With "foo, bar" the result ends in "Also removed: foo, bar." For an empty list, the constant
// above is the sentence to compare with.
inline QString removedWith(const QString &list)
{
    return QStringLiteral("Orvelle was removed. Also removed: %1.").arg(list);
}
inline QString removedWithDe(const QString &list)
{
    return QStringLiteral("Orvelle wurde entfernt. Ebenfalls entfernt: %1.").arg(list);
}
// The list lands inside the parentheses, and the full stop follows them.
inline QString essentialRefused(const QString &list)
{
    return QStringLiteral(
               "Orvelle cannot be removed: it would remove packages that this system needs (%1).")
        .arg(list);
}
inline QString essentialRefusedDe(const QString &list)
{
    return QString::fromUtf8("Orvelle kann nicht entfernt werden: Dabei würden Pakete entfernt, "
                             "die dieses System braucht (%1).")
        .arg(list);
}
} // namespace Sentence
