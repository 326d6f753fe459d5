#pragma once

#include <QString>
#include <QStringList>

// How the files on the system compare with those of the package the installer carries.
struct InstalledFiles {
    bool compared = false; // false when the carried package could not be read
    QStringList differing; // the package's files that are missing or differ there, by path
};

// Reads the carried package from the installer's own bytes, never from the extracted copy that
// the user's other processes could replace, and compares each file and link it installs with
// the one under root; every path in dpkg's file list of the installed package (fileList) must
// be one of the carried package's. Configuration files (under /etc) are the administrator's and
// are not compared. Blocking: run it off the window's thread.
InstalledFiles compareInstalledFiles(const QString &packageResource, const QString &dpkgDeb,
                                     const QString &root, const QString &fileList);
