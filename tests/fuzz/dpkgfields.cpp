#include "package/controlfields.h"
#include "package/installedfiles.h"
#include "package/installedstate.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

// What the dpkg tools print and keep, as the installer reads it: the Installed-Size field,
// dpkg-query's status line, the obsolete configuration files of dpkg's status file and the paths
// of dpkg's file list.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray output(reinterpret_cast<const char *>(data), qsizetype(size));

    const std::optional<qint64> bytes = installedSizeBytes(output);
    if (bytes && (*bytes < 0 || *bytes % 1024 != 0))
        std::abort();
    // A short count of digits is always a size, and the right one.
    const QByteArray digits = output.trimmed();
    if (!digits.isEmpty() && digits.size() <= 15 &&
        std::all_of(digits.cbegin(), digits.cend(), [](char c) { return c >= '0' && c <= '9'; }) &&
        bytes != digits.toLongLong() * 1024)
        std::abort();

    for (const int exitCode : {0, 1}) {
        const QString version = installedVersionIn(ToolResult{exitCode, output});
        if (!version.isEmpty() && (exitCode != 0 || !output.startsWith("installed\t")))
            std::abort();
    }

    for (const QByteArray &path : obsoleteConffiles(output, QByteArrayLiteral("orvelle"))) {
        if (path.startsWith('/') || !output.contains(path))
            std::abort();
    }

    for (const QByteArray &line : output.split('\n')) {
        const QByteArray path = TarReader::normalized(line);
        if (path.startsWith('/') || path.startsWith("./") || path.endsWith('/') ||
            TarReader::normalized(path) != path)
            std::abort();
    }
    return 0;
}
