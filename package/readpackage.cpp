#include "app/editorpreview.h"
#include "app/setup.h"
#include "app/text.h"
#include "controlfields.h"
#include "run.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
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

void Setup::startReading()
{
    readingStarted = true;
    packagePath = tempDir.filePath(QStringLiteral("orvelle.deb"));
    // The three readings run side by side; the host's architecture and the installed state
    // count only once the package has proved readable.
    const QList<ToolCall> calls{
        {paths.dpkgDeb,
         {QStringLiteral("--showformat=${Package}\\t${Version}\\t${Architecture}\\n"),
          QStringLiteral("--show"), packagePath}},
        {paths.dpkg, {QStringLiteral("--print-architecture")}},
        installedQuery(),
        {paths.dpkgDeb,
         {QStringLiteral("--showformat=${Installed-Size}"), QStringLiteral("--show"),
          packagePath}}};
    // Copying the package and starting the tools take several milliseconds: not on the thread
    // that builds and shows the window.
    readingThread.reset(
        QThread::create([this, folderValid = tempDir.isValid(), source = paths.packageResource,
                         target = packagePath, dpkg = paths.dpkg, calls] {
            packageReadings.extracted = folderValid && extract(source, target);
            if (!packageReadings.extracted)
                return;
            QList<ToolResult> &results = packageReadings.results;
            results = runTogether(calls);
            // Which of two versions is older only dpkg can tell; asked here, off the window's
            // thread, when they differ.
            const QString carried = QString::fromUtf8(results[0].output.split('\t').value(1));
            const QString installed = installedVersionIn(results[2]);
            // results[3]: the package's Installed-Size; results[4]: the comparison.
            ToolResult comparison{-1, QByteArray()};
            if (!carried.isEmpty() && !installed.isEmpty() && installed != carried) {
                const ToolCall call = comparisonCall(dpkg, installed, carried);
                comparison = run(call.program, call.arguments);
            }
            results << comparison;
        }));
    readingThread->start();
}

void Setup::readPackage()
{
    // Now that the window is mapped: decoding beside the readings delays neither.
    editorPreview->startDecoding();
    if (!readingStarted)
        startReading();
    if (!readingThread)
        return; // read once only
    readingThread->wait();
    readingThread.reset();
    if (!packageReadings.extracted) {
        showStatus(Outcome::End::NotExtracted);
        return;
    }
    const QList<ToolResult> &results = packageReadings.results;
    const ToolResult &show = results[0];
    const QList<QByteArray> fields = show.output.split('\t');
    if (show.exitCode != 0 || fields.size() != 3 || fields[0] != "orvelle" || fields[1].isEmpty() ||
        fields[2].isEmpty()) {
        showStatus(Outcome::End::PackageUnreadable);
        return;
    }
    packageVersion = QString::fromUtf8(fields[1]);
    packageArchitecture = QString::fromUtf8(fields[2]);
    packageVersionLabel->setText(packageVersion);

    // Textual on purpose: the application asks for exactly the version it was told about.
    if (!expectedVersion.isEmpty() && expectedVersion != packageVersion) {
        showStatus(Outcome::End::OtherVersionCarried);
        return;
    }

    packageLabel->setText(QStringLiteral("Linux \u00B7 %1 \u00B7 %2")
                              .arg(packageArchitecture, sizeText(QFileInfo(packagePath).size())));

    // Only the native architecture counts: a foreign one enabled in dpkg is not enough.
    const ToolResult &host = results[1];
    if (host.exitCode != 0 ||
        (packageArchitecture != QLatin1String("all") && host.output != fields[2])) {
        showStatus(Outcome::End::IncompatibleSystem);
        return;
    }
    packageValid = true;

    // KiB, as dpkg counts; only the disk-space check reads it.
    packageInstalledSize =
        results[3].exitCode == 0 ? installedSizeBytes(results[3].output).value_or(0) : 0;
    showInstalled(results[2], results[4]);
    if (!installAllowed) {
        alsoInstallsLabel->setText(unknownText());
        return; // showInstalled has written the reason
    }
    statusLabel->clear();
    // The window is on screen by now. A self-update starts installing as soon as the preview
    // shows that nothing would be removed.
    selfUpdateWaiting = !expectedVersion.isEmpty();
    startPreview();
}
