/*
 * Builds the German and English wording for install problems and recognises two of them from the
 * service's reply, one by its text and one by its numeric code; nothing here keeps state.
 */
#pragma once

#include "app/text.h"

// Status sentences that more than one step of the client writes.

inline QString alreadyInstalledText()
{
    return T("Diese Version ist bereits installiert.", "This version is already installed.");
}

inline QString missingServiceText()
{
    return T("PackageKit, der Paketdienst des Systems, ist nicht installiert. Installiere das "
             "Paket \"packagekit\" und versuche es erneut.",
             "PackageKit, the system's package service, is not installed. Install the package "
             "\"packagekit\" and try again.");
}

inline QString interruptedText()
{
    return T("Die Paketdatenbank des Systems wurde nicht fertig bearbeitet. Führe \"sudo dpkg "
             "--configure -a\" in einem Terminal aus und versuche es dann erneut.",
             "The system's package database was left unfinished. Run \"sudo dpkg --configure "
             "-a\" in a terminal, then try again.");
}

// The service names the repair in its own text, translated or not.
inline bool namesInterruptedDatabase(const QString &serviceText)
{
    // The match is case-sensitive and finds the command anywhere, so a leading "sudo" or
    // translated words around it don't matter; empty text gives false.
    return serviceText.contains(QLatin1String("dpkg --configure -a"));
}

inline QString dependenciesText(const QString &version)
{
    // The version is filled in after T has returned its text, so both wordings must keep %1.
    return T("Orvelle %1 braucht Pakete, die dieses System nicht bereitstellen kann.",
             "Orvelle %1 needs packages that this system cannot provide.")
        .arg(version);
}

inline bool isDependencyError(uint code)
{
    // Any other code, 0 included, gives false.
    return code == 13 || code == 36; // dep-resolution-failed, package-conflicts
}
