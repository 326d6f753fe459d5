#pragma once

#include <QByteArray>
#include <QSet>
#include <QtGlobal>

#include <optional>

// A count as dpkg's fields and tar's pax records write it: decimal digits only, no sign, no
// blanks; nothing when the text is no such count or it does not fit in a qint64.
std::optional<qint64> decimalCount(const QByteArray &text);

// The bytes that a package's Installed-Size field (KiB, as dpkg counts) stands for; nothing when
// the field is not a plain decimal count or the bytes do not fit in a qint64.
std::optional<qint64> installedSizeBytes(const QByteArray &field);

// The configuration files that dpkg's status file (its bytes) records as obsolete for the
// package: an earlier version had them, the installed one has not, and dpkg keeps them in the
// package's file list. Paths without the leading "/".
QSet<QByteArray> obsoleteConffiles(const QByteArray &status, const QByteArray &package);
