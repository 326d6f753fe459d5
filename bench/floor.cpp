// The least any Qt installer dialog pays to be ready: a QApplication, a small dialog on screen and
// the first reading the installer makes before it asks the package service for a transaction,
// on a thread started before the dialog is built: the package copied into a private folder, then
// the same four dpkg tool runs side by side, with the same tool environment. Prints "ready
// <CLOCK_MONOTONIC ns> <VmHWM kB>" at that point and stays open.
//
// Usage: bench-floor <package.deb>

#include "package/run.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <ctime>
#include <memory>

namespace
{

// The tools read files, not the installer's resources: it writes its carried package out first,
// mapped and in one write into a new file, and so does the floor with the file it is given.
bool copyPackage(const QString &source, const QString &target)
{
    QFile carried(source);
    if (!carried.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = carried.size();
    const uchar *data = carried.map(0, size);
    QFile copy(target);
    return data && copy.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
           copy.write(reinterpret_cast<const char *>(data), size) == size && copy.flush();
}

QByteArray peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return "0";
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0);
    }
    return "0";
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench-floor <package.deb>\n");
        return 2;
    }
    const QString source = QFile::decodeName(argv[1]);
    // The installer's copy goes into a folder of its own, which no other process can replace,
    // made on the window's thread before its reading starts. Under TMPDIR, as the installer's: the
    // benches point it at a folder they remove, since they end the floor by a signal.
    const QTemporaryDir folder;
    const QString package = folder.filePath(QStringLiteral("orvelle.deb"));

    // On a thread of its own started before the dialog is built, as the installer does, so that
    // copying and starting the tools run beside the window's construction: the copy first, as the
    // tools read it, then the same four readings (the package's fields, the host's architecture,
    // the installed state, the package's Installed-Size).
    bool read = false;
    const std::unique_ptr<QThread> readings(
        QThread::create([&read, valid = folder.isValid(), source, package] {
            if (!valid || !copyPackage(source, package))
                return;
            // The installer's own runner: side by side, in its tool environment, one deadline.
            const QList<ToolResult> results = runTogether(
                {{QStringLiteral("/usr/bin/dpkg-deb"),
                  {QStringLiteral("--showformat=${Package}\\t${Version}\\t${Architecture}\\n"),
                   QStringLiteral("--show"), package}},
                 {QStringLiteral("/usr/bin/dpkg"), {QStringLiteral("--print-architecture")}},
                 {QStringLiteral("/usr/bin/dpkg-query"),
                  {QStringLiteral("-W"),
                   QStringLiteral("-f=${db:Status-Status}\\t${Version}\\t${Architecture}\\n"),
                   QStringLiteral("orvelle")}},
                 {QStringLiteral("/usr/bin/dpkg-deb"),
                  {QStringLiteral("--showformat=${Installed-Size}"), QStringLiteral("--show"),
                   package}}});
            // A floor whose copy the tools could not read would be quick for nothing.
            read = results[0].exitCode == 0 && results[3].exitCode == 0;
        }));
    readings->start();

    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Floor"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Reading the installation package\u2026")));
    layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Close));
    dialog.resize(600, 580);

    QTimer::singleShot(0, Qt::PreciseTimer, &dialog, [&] {
        readings->wait();
        if (!read) {
            std::fprintf(stderr, "bench-floor: %s could not be copied or read\n", argv[1]);
            QCoreApplication::exit(1);
            return;
        }

        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long nanoseconds = now.tv_sec * 1000000000LL + now.tv_nsec;
        std::printf("ready %lld %s\n", nanoseconds, peakResidentKiB().constData());
        std::fflush(stdout);
        // Stays open until the driver ends it: its window may be drawn only after this.
    });
    dialog.show();
    return QApplication::exec();
}
