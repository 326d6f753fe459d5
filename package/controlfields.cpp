#include "controlfields.h"

#include <algorithm>
#include <limits>

std::optional<qint64> installedSizeBytes(const QByteArray &field)
{
    const QByteArray digits = field.trimmed();
    // dpkg writes digits only: a sign, a base prefix or a fraction is not a size of its.
    if (digits.isEmpty() ||
        !std::all_of(digits.cbegin(), digits.cend(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 kib = digits.toLongLong(&ok, 10);
    if (!ok || kib > std::numeric_limits<qint64>::max() / 1024)
        return std::nullopt;
    return kib * 1024;
}
