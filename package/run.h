#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct ToolResult {
    int exitCode;      // -1 when the tool crashed, timed out or could not start
    QByteArray output; // standard output, trimmed
};

struct ToolCall {
    QString program;
    QStringList arguments;
};

// Runs a tool to completion (at most about six seconds) without a shell, with LC_ALL=C so that
// its output is the same in every locale.
ToolResult run(const QString &program, const QStringList &arguments);

// Runs the tools side by side, each as run() does, within the same six seconds; the results in
// the order of the calls.
QList<ToolResult> runTogether(const QList<ToolCall> &calls);
