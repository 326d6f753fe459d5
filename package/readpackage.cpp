#include "readpackage.h"

#include "installedstate.h"

#include <QFile>
#include <QThread>

namespace
{
// One write from the mapped package into the dialog's private folder: QFile::copy goes through
// a temporary file in 4 KiB blocks, which delays a self-update's request by several milliseconds.
bool extract(const QString &source, const QString &target)
{
    QFile carried(source);
    if (!carried.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = carried.size();
    const uchar *data = carried.map(0, size);
    QFile extracted(target);
    return data && extracted.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
           extracted.write(reinterpret_cast<const char *>(data), size) == size && extracted.flush();
}
} // namespace

PackageReading::PackageReading() = default;

PackageReading::~PackageReading()
{
    if (thread)
        thread->wait();
}

void PackageReading::start(const SystemPaths &paths, const QString &target, bool folderValid)
{
    if (hasStarted)
        return;
    hasStarted = true;
    // The readings run side by side; the host's architecture and the installed state count only
    // once the package has proved readable.
    const QList<ToolCall> calls{
        {paths.dpkgDeb,
         {QStringLiteral("--showformat=${Package}\\t${Version}\\t${Architecture}\\n"),
          QStringLiteral("--show"), target}},
        {paths.dpkg, {QStringLiteral("--print-architecture")}},
        installedQuery(paths),
        {paths.dpkgDeb,
         {QStringLiteral("--showformat=${Installed-Size}"), QStringLiteral("--show"), target}}};
    // Copying the package and starting the tools take several milliseconds: not on the thread
    // that builds and shows the window.
    thread.reset(QThread::create(
        [this, folderValid, source = paths.packageResource, target, dpkg = paths.dpkg, calls] {
            readings.extracted = folderValid && extract(source, target);
            if (!readings.extracted)
                return;
            const QList<ToolResult> results = runTogether(calls);
            readings.fields = results[0];
            readings.hostArchitecture = results[1];
            readings.installed = results[2];
            readings.installedSize = results[3];
            // Which of two versions is older only dpkg can tell; asked here, off the window's
            // thread, when they differ.
            const QString carried = QString::fromUtf8(readings.fields.output.split('\t').value(1));
            const QString installed = installedVersionIn(readings.installed);
            if (!carried.isEmpty() && !installed.isEmpty() && installed != carried) {
                const ToolCall call = comparisonCall(dpkg, installed, carried);
                readings.comparison = run(call.program, call.arguments);
            }
        }));
    thread->start();
}

const PackageReading::Readings &PackageReading::wait()
{
    if (thread) {
        thread->wait();
        thread.reset();
    }
    return readings;
}
