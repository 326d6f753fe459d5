#pragma once

#include "run.h"
#include "systempaths.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QObject;

// What dpkg says of the installed Orvelle, as read in one go: the package's state, when dpkg
// last unpacked it, and, when the versions differ, whether the installed one is older.
struct InstalledReading {
    ToolResult query{-1, {}};
    ToolResult comparison{-1, {}}; // -1 where the versions were not compared
    QByteArray mark;               // empty where it could not be read
};

// What the reading means for the carried package.
struct InstalledState {
    enum class Offer {
        Install,   // nothing installed, or only configuration files left
        Update,    // an older version is installed
        Reinstall, // the carried version is installed
        NotOlder,  // a newer version, or one dpkg could not compare
        Repair,    // the carried version, left unfinished by dpkg: installing it finishes it
        // The carried version, with files missing or changed: a reinstall would not restore
        // them, removing and installing again does. Learned from dpkg --verify, not from here.
        RepairFiles,
    };
    bool determined = false; // dpkg answered
    bool installed = false;  // dpkg's state is "installed"
    // Half installed, unpacked or half configured: a maintainer script failed, or dpkg stopped.
    bool unfinished = false;
    QString version; // empty when not installed
    QString architecture;
    Offer offer = Offer::Install;
};

InstalledState installedState(const InstalledReading &reading, const QString &carriedVersion);

// The installed version when the query says the package is installed, otherwise empty.
QString installedVersionIn(const ToolResult &query);
ToolCall installedQuery(const SystemPaths &paths);
ToolCall lastModifiedQuery(const SystemPaths &paths);
// Whether the installed version is older than the carried one: only dpkg can tell.
ToolCall comparisonCall(const QString &dpkg, const QString &installed, const QString &carried);

// Reads the installed state without blocking the context's thread; done gets it there. Nothing
// is called once the context is gone.
void readInstalled(QObject *context, const SystemPaths &paths, const QString &carriedVersion,
                   const std::function<void(const InstalledReading &)> &done);

// dpkg left a run unfinished: nothing can be installed until it is repaired.
bool databaseInterrupted(const QString &dpkgUpdates);
