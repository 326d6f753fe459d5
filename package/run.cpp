#include "run.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <memory>
#include <vector>

ToolResult run(const QString &program, const QStringList &arguments)
{
    return runTogether({{program, arguments}}).constFirst();
}

QList<ToolResult> runTogether(const QList<ToolCall> &calls)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const ToolCall &call : calls) {
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->setProcessEnvironment(environment);
        processes.back()->start(call.program, call.arguments, QIODevice::ReadWrite);
    }
    const QDeadlineTimer deadline(5000);
    QList<ToolResult> results;
    for (const std::unique_ptr<QProcess> &process : processes) {
        if (process->waitForFinished(int(qMax<qint64>(0, deadline.remainingTime())))) {
            const int exitCode =
                process->exitStatus() == QProcess::CrashExit ? -1 : process->exitCode();
            results.append({exitCode, process->readAllStandardOutput().trimmed()});
            continue;
        }
        // Timed out or never started; a half-written answer is worth nothing.
        process->kill();
        process->waitForFinished(1000);
        results.append({-1, QByteArray()});
    }
    return results;
}
