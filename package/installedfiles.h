#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// How the files on the system compare with those of the package the installer carries.
struct InstalledFiles {
    bool compared = false; // false when the carried package could not be read
    QStringList differing; // the package's files that are missing or differ there, by path
};

// The files and links the carried package installs, by path without the leading "/": regular
// files by their SHA-256, links by their target; and every path it holds, directories too.
struct CarriedFiles {
    bool read = false; // false when the package could not be read
    QHash<QString, QByteArray> files;
    QHash<QString, QByteArray> links;
    QSet<QString> paths;
};

// Reads the carried package from the installer's own bytes, never from the extracted copy that
// the user's other processes could replace. Blocking: run it off the window's thread.
CarriedFiles readCarriedFiles(const QString &packageResource, const QString &dpkgDeb);

// Compares each file and link of the carried package with the one under root; every path in
// dpkg's file list of the installed package (fileList) must be one of the carried package's.
// Configuration files (under /etc) are the administrator's and are not compared. Blocking.
InstalledFiles compareInstalledFiles(const CarriedFiles &carried, const QString &root,
                                     const QString &fileList);
