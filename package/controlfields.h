#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// The bytes that a package's Installed-Size field (KiB, as dpkg counts) stands for; nothing when
// the field is not a plain decimal count or the bytes do not fit in a qint64.
std::optional<qint64> installedSizeBytes(const QByteArray &field);
