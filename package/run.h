#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct ToolResult {
    int exitCode;      // -1 when the tool crashed, timed out or could not start
    QByteArray output; // standard output, trimmed
};

// Runs a tool to completion (at most about six seconds) without a shell, with LC_ALL=C so that
// its output is the same in every locale.
ToolResult run(const QString &program, const QStringList &arguments);
