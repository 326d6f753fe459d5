#include "run.h"

#include <QProcess>
#include <QProcessEnvironment>

ToolRuns::ToolRuns(const QList<ToolCall> &calls) : deadline(5000)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    for (const ToolCall &call : calls) {
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->setProcessEnvironment(environment);
        processes.back()->start(call.program, call.arguments, QIODevice::ReadWrite);
    }
}

ToolRuns::~ToolRuns() = default;

QList<ToolResult> ToolRuns::results()
{
    QList<ToolResult> results;
    for (const std::unique_ptr<QProcess> &process : processes) {
        // The event loop may have seen the tool end already; waiting then reports failure.
        const bool ended = process->state() == QProcess::NotRunning ||
                           process->waitForFinished(int(qMax<qint64>(0, deadline.remainingTime())));
        if (ended && process->error() != QProcess::FailedToStart) {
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
    processes.clear();
    return results;
}

ToolResult run(const QString &program, const QStringList &arguments)
{
    return runTogether({{program, arguments}}).constFirst();
}

QList<ToolResult> runTogether(const QList<ToolCall> &calls)
{
    return ToolRuns(calls).results();
}
