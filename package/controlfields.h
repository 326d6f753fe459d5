#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// A count as dpkg's fields and tar's pax records write it: decimal digits only, no sign, no
// blanks; nothing when the text is no such count or it does not fit in a qint64.
std::optional<qint64> decimalCount(const QByteArray &text);

// The bytes that a package's Installed-Size field (KiB, as dpkg counts) stands for; nothing when
// the field is not a plain decimal count or the bytes do not fit in a qint64.
std::optional<qint64> installedSizeBytes(const QByteArray &field);
