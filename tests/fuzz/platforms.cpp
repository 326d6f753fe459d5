#include "app/platforms.h"

#include <cstdint>
#include <cstdlib>

// QT_QPA_PLATFORM as the caller may set it, against a list of available plugins: the first
// line of the input is the variable, the other lines the plugins' names. What is kept keeps
// what it keeps: a second pass changes nothing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype end = input.indexOf('\n');
    const QByteArray requested = end < 0 ? input : input.left(end);
    QStringList available;
    if (end >= 0) {
        for (const QByteArray &name : input.mid(end + 1).split('\n'))
            available << QString::fromUtf8(name);
    }
    const QByteArray kept = Platforms::kept(requested, available);
    if (kept.size() > requested.size() || Platforms::kept(kept, available) != kept)
        std::abort();
    return 0;
}
