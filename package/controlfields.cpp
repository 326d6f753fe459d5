/*
 * Turns text from dpkg's files into values and refuses malformed numbers: decimalCount checks a
 * count, installedSizeBytes scales one from KiB to bytes, and obsoleteConffiles walks the status
 * file line by line, tracking which stanza and which field it is in.
 */
#include "controlfields.h"

#include <algorithm>
#include <limits>

std::optional<qint64> decimalCount(const QByteArray &text)
{
    if (text.isEmpty() ||
        !std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Digits alone can still be too many: for 9223372036854775808 the conversion clears ok and the
    // result is empty.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<qint64> installedSizeBytes(const QByteArray &field)
{
    // dpkg writes digits only: a sign, a base prefix or a fraction is not a size of its.
    const std::optional<qint64> kib = decimalCount(field.trimmed());
    // Tested before the multiplication, which could otherwise overflow.
    if (!kib || *kib > std::numeric_limits<qint64>::max() / 1024)
        return std::nullopt;
    return *kib * 1024;
}

QSet<QByteArray> obsoleteConffiles(const QByteArray &status, const QByteArray &package)
{
    QSet<QByteArray> paths;
    bool inPackage = false;
    bool inConffiles = false;
    for (const QByteArray &line : status.split('\n')) {
        if (line.isEmpty()) {
            inPackage = inConffiles = false; // the stanza's end
            continue;
        }
        if (line.startsWith("Package:"))
            inPackage = line.mid(8).trimmed() == package;
        // An unindented line begins a field, so it opens the Conffiles list or closes it. The
        // stanza's Package line must have come before, since inPackage is read here.
        if (line.front() != ' ' && line.front() != '\t') {
            inConffiles = inPackage && line.startsWith("Conffiles:");
            continue;
        }
        // " <path> <md5sum> obsolete"; a path holds no blank in dpkg's database.
        const QList<QByteArray> words = line.simplified().split(' ');
        if (inConffiles && words.size() >= 3 && words.last() == "obsolete" &&
            words.first().startsWith('/')) {
            QByteArray path = words.first();
            while (path.startsWith('/'))
                path.remove(0, 1);
            paths.insert(path);
        }
    }
    return paths;
}
