#include "controlfields.h"

#include <algorithm>
#include <limits>

std::optional<qint64> decimalCount(const QByteArray &text)
{
    if (text.isEmpty() ||
        !std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<qint64> installedSizeBytes(const QByteArray &field)
{
    // dpkg writes digits only: a sign, a base prefix or a fraction is not a size of its.
    const std::optional<qint64> kib = decimalCount(field.trimmed());
    if (!kib || *kib > std::numeric_limits<qint64>::max() / 1024)
        return std::nullopt;
    return *kib * 1024;
}
