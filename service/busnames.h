#pragma once

#include <QString>

// PackageKit's well-known name on the system bus; its root object carries an interface of the
// same name.
inline const QString service = QStringLiteral("org.freedesktop.PackageKit");
inline const QString transactionInterface = service + QStringLiteral(".Transaction");
inline const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
