#include "run.h"

#include <QProcess>
#include <QProcessEnvironment>

ToolResult run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments, QIODevice::ReadWrite);
    if (process.waitForFinished(5000)) {
        const int exitCode = process.exitStatus() == QProcess::CrashExit ? -1 : process.exitCode();
        return {exitCode, process.readAllStandardOutput().trimmed()};
    }
    // Timed out or never started; a half-written answer is worth nothing.
    process.kill();
    process.waitForFinished(1000);
    return {-1, QByteArray()};
}
