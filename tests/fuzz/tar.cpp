#include "package/installedfiles.h"

#include <cstdint>
#include <cstdlib>

// The tar reader over any stream: fed whole and fed in pieces (of the size the first byte
// gives), it must come to the same entries and the same verdict, and every path it records is
// normalized.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype piece = 1 + data[0] % 113;
    const QByteArrayView stream(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);
    const QSet<QByteArray> kept{QByteArrayLiteral("conffiles"), QByteArrayLiteral("control")};

    TarReader whole(kept);
    whole.feed(stream);
    TarReader pieces(kept);
    for (qsizetype at = 0; at < stream.size(); at += piece)
        pieces.feed(stream.sliced(at, qMin(piece, stream.size() - at)));

    if (whole.complete() != pieces.complete() || whole.failed() != pieces.failed() ||
        whole.entries != pieces.entries || whole.contents != pieces.contents)
        std::abort();
    for (auto entry = whole.entries.cbegin(); entry != whole.entries.cend(); ++entry) {
        if (TarReader::normalized(entry.key()) != entry.key())
            std::abort();
    }
    return 0;
}
