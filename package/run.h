#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QProcess;

struct ToolResult {
    int exitCode;      // -1 when the tool crashed, timed out or could not start
    QByteArray output; // standard output, trimmed
};

struct ToolCall {
    QString program;
    QStringList arguments;
};

// Tools started side by side, without a shell, with LC_ALL=C so that their output is the same in
// every locale. They run while the caller does other work; results() waits for them, all within
// about six seconds of the start.
class ToolRuns
{
public:
    explicit ToolRuns(const QList<ToolCall> &calls);
    ~ToolRuns();

    // The results in the order of the calls.
    QList<ToolResult> results();

private:
    std::vector<std::unique_ptr<QProcess>> processes;
    QDeadlineTimer deadline;
};

// Runs a tool to completion, as ToolRuns does.
ToolResult run(const QString &program, const QStringList &arguments);

// Runs the tools side by side to completion; the results in the order of the calls.
QList<ToolResult> runTogether(const QList<ToolCall> &calls);
