/*
 * Feeds arbitrary bytes to the functions that read the service's texts and package IDs, and aborts
 * when a result breaks a rule that has to hold for any input. The first field goes through the
 * text functions alone. Each later field becomes one package entry and one details record under
 * the same ID, and a change preview is then built from both lists without a bus behind it.
 */
#include "service/servicetext.h"
#include "common/setupprobe.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

// The package service's texts and package IDs: fields of the input, split at NUL bytes, are the
// service's error text and the IDs and sizes of its Package and Details signals.
namespace
{
QTemporaryDir *cache = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    cache = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> fields =
        QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0');
    const QString serviceText = QString::fromUtf8(fields.first());

    if (boundedDetails(serviceText).size() > 8192)
        std::abort();
    // No rule is checked on these two answers: the calls are here so that a crash inside them ends
    // the run.
    namesInterruptedDatabase(serviceText);
    namesFullDisk(serviceText);
    const QStringList conflicting = conflictingPackages(serviceText);
    for (const QString &name : conflicting) {
        if (name.isEmpty() || conflicting.count(name) != 1)
            std::abort();
    }

    QStringList packageIds;
    QList<QPair<uint, QString>> packages;
    QList<QVariantMap> details;
    for (qsizetype i = 1; i < fields.size(); ++i) {
        const QByteArray &field = fields[i];
        const QString packageId = QString::fromUtf8(field.mid(1));
        packageIds << packageId;
        if (packageNameOf(packageId).contains(u';'))
            std::abort();
        // The first byte: which signal carries the ID, and with what.
        const uint info = field.isEmpty() ? 0 : uchar(field[0]) % 24;
        packages.append({info, packageId});
        // Spreads the sizes over the whole 64-bit range. With info 21 the shift is 63, so a field
        // of 3 bytes gives 2^63 and one of 2 bytes gives 0; info 22 comes round to a shift of 2.
        // Bits pushed out at the top are dropped, which is defined for an unsigned type.
        const qulonglong figure = qulonglong(field.size()) << (info * 3 % 64);
        details.append(
            {{QStringLiteral("package-id"), packageId},
             {QStringLiteral("size"), figure},
             {info % 2 ? QStringLiteral("download-size") : QStringLiteral("other"), figure / 3}});
    }
    packageList(packageIds);

    SystemPaths paths;
    paths.downloadCache = cache->path();
    paths.programFiles = cache->path();
    ChangePreview preview(QDBusConnection(QStringLiteral("no bus")), paths, nullptr);
    const ChangePreview::Result result = SetupProbe::previewOf(preview, packages, details);
    if (result.adds.size() + result.removals.size() > packages.size())
        std::abort();
    return 0;
}
