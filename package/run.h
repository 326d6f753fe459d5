#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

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

class QObject;
class QProcessEnvironment;

// What every tool runs with: the caller's environment without dpkg's own variables and without
// HOME, a fixed PATH and LC_ALL=C.
QProcessEnvironment toolEnvironment();

// Runs the tools side by side as runTogether does, but without blocking: done gets the results,
// in the order of the calls, on the context's thread once every tool has ended, or when
// boundMs has passed (a tool still running then is killed and counts as -1). Nothing is called
// once the context is gone.
void runInBackground(QObject *context, const QList<ToolCall> &calls, int boundMs,
                     const std::function<void(const QList<ToolResult> &)> &done);

// Runs work on a thread of its own, then done on the context's thread. The thread is waited for
// when the context goes first, and done is then not called.
void runOffThread(QObject *context, const std::function<void()> &work,
                  const std::function<void()> &done);
