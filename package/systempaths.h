#pragma once

#include <QString>

// Where the installer finds what it works with. Fixed system paths in the product; tests point
// them at stub tools and packages of their own.
struct SystemPaths {
    QString packageResource = QStringLiteral(":/setup/orvelle.deb");
    QString dpkgDeb = QStringLiteral("/usr/bin/dpkg-deb");
    QString dpkg = QStringLiteral("/usr/bin/dpkg");
    QString dpkgQuery = QStringLiteral("/usr/bin/dpkg-query");
    QString product = QStringLiteral("/usr/bin/orvelle");
    // dpkg's journal: entries left here mean an interrupted run.
    QString dpkgUpdates = QStringLiteral("/var/lib/dpkg/updates");
    // Where apt keeps downloaded archives, and where installed packages put their files.
    QString downloadCache = QStringLiteral("/var/cache/apt/archives");
    QString programFiles = QStringLiteral("/usr");
    // Where the package service puts the package's files, and dpkg's list of them.
    QString installRoot = QStringLiteral("/");
    QString installedFileList = QStringLiteral("/var/lib/dpkg/info/orvelle.list");
};
