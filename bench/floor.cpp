// The least any Qt installer dialog pays to be ready: a QApplication, a small dialog on screen and
// the same three dpkg readings, side by side and started before the dialog is built, that the
// installer makes before it asks the package service for a transaction. Prints "ready
// <CLOCK_MONOTONIC ns> <VmHWM kB>" at that point and stays open.
//
// Usage: bench-floor <package.deb>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

namespace
{

// The same way the installer runs its readings: LC_ALL=C, all started side by side, then each
// waited for and its output read.
void runTogether(const QList<std::pair<QString, QStringList>> &calls)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const auto &[program, arguments] : calls) {
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->setProcessEnvironment(environment);
        processes.back()->start(program, arguments, QIODevice::ReadWrite);
    }
    for (const std::unique_ptr<QProcess> &process : processes) {
        process->waitForFinished(5000);
        process->readAllStandardOutput();
    }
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
    const QString package = QFile::decodeName(argv[1]);

    // On a thread of its own started before the dialog is built, as the installer does.
    const std::unique_ptr<QThread> readings(QThread::create([package] {
        runTogether({{QStringLiteral("/usr/bin/dpkg-deb"),
                      {QStringLiteral("--showformat=${Package}\\t${Version}\\t${Architecture}\\n"),
                       QStringLiteral("--show"), package}},
                     {QStringLiteral("/usr/bin/dpkg"), {QStringLiteral("--print-architecture")}},
                     {QStringLiteral("/usr/bin/dpkg-query"),
                      {QStringLiteral("-W"),
                       QStringLiteral("-f=${db:Status-Status}\\t${Version}\\t${Architecture}\\n"),
                       QStringLiteral("orvelle")}}});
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
