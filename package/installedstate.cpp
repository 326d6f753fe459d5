#include "installedstate.h"

#include <QDir>

#include <algorithm>

namespace
{
// Long enough for a package database on a slow disk; a query that takes longer is unanswered.
const int queryBound = 30000;
} // namespace

QString installedVersionIn(const ToolResult &query)
{
    const QList<QByteArray> fields = query.output.split('\t');
    if (query.exitCode == 0 && fields.size() == 3 && fields[0] == "installed")
        return QString::fromUtf8(fields[1]);
    return QString();
}

ToolCall installedQuery(const SystemPaths &paths)
{
    return {paths.dpkgQuery,
            {QStringLiteral("-W"),
             QStringLiteral("-f=${db:Status-Status}\\t${Version}\\t${Architecture}\\n"),
             QStringLiteral("orvelle")}};
}

ToolCall lastModifiedQuery(const SystemPaths &paths)
{
    // dpkg rewrites the package's file list whenever it unpacks the package.
    return {paths.dpkgQuery,
            {QStringLiteral("-W"), QStringLiteral("-f=${db-fsys:Last-Modified}"),
             QStringLiteral("orvelle")}};
}

ToolCall comparisonCall(const QString &dpkg, const QString &installed, const QString &carried)
{
    return {dpkg, {QStringLiteral("--compare-versions"), installed, QStringLiteral("lt"), carried}};
}

InstalledState installedState(const InstalledReading &reading, const QString &carriedVersion)
{
    InstalledState state;
    const ToolResult &query = reading.query;
    const QList<QByteArray> fields = query.output.split('\t');
    // A removal through apt leaves the record without version and architecture; the trimmed
    // output is then shorter.
    const bool absent = query.exitCode == 0 && fields.size() < 3 &&
                        (fields[0] == "not-installed" || fields[0] == "config-files");
    if (query.exitCode == 0 && fields.size() == 3) {
        // Other states: configuration files left after a removal, or half installed.
        if (fields[0] == "installed") {
            state.installed = true;
            state.version = QString::fromUtf8(fields[1]);
            state.architecture = QString::fromUtf8(fields[2]);
        } else if (fields[0] == "half-installed" || fields[0] == "unpacked" ||
                   fields[0] == "half-configured") {
            state.unfinished = true;
            // Only the carried version can be put right from here; another counts as absent.
            if (QString::fromUtf8(fields[1]) == carriedVersion) {
                state.version = carriedVersion;
                state.architecture = QString::fromUtf8(fields[2]);
            }
        }
    } else if (!absent && query.exitCode != 1) {
        return state; // 1: dpkg knows no such package
    }
    state.determined = true;
    if (state.version.isEmpty())
        state.offer = InstalledState::Offer::Install;
    else if (state.unfinished)
        state.offer = InstalledState::Offer::Repair;
    else if (state.version == carriedVersion)
        state.offer = InstalledState::Offer::Reinstall;
    else if (reading.comparison.exitCode == 0)
        state.offer = InstalledState::Offer::Update;
    else
        state.offer = InstalledState::Offer::NotOlder;
    return state;
}

void readInstalled(QObject *context, const SystemPaths &paths, const QString &carriedVersion,
                   const std::function<void(const InstalledReading &)> &done)
{
    runInBackground(
        context, {installedQuery(paths), lastModifiedQuery(paths)}, queryBound,
        [context, dpkg = paths.dpkg, carriedVersion, done](const QList<ToolResult> &results) {
            InstalledReading reading;
            reading.query = results[0];
            reading.mark = results[1].exitCode == 0 ? results[1].output : QByteArray();
            const QString installed = installedVersionIn(reading.query);
            if (installed.isEmpty() || installed == carriedVersion) {
                done(reading);
                return;
            }
            runInBackground(context, {comparisonCall(dpkg, installed, carriedVersion)}, queryBound,
                            [reading, done](const QList<ToolResult> &comparison) {
                                InstalledReading compared = reading;
                                compared.comparison = comparison[0];
                                done(compared);
                            });
        });
}

bool databaseInterrupted(const QString &dpkgUpdates)
{
    // dpkg journals each step of a run in files with numeric names and folds them into its
    // status file when the run ends; any left over mean a run that never finished. Readable
    // without root, unlike the lock that apt would take to find out.
    const QStringList entries = QDir(dpkgUpdates).entryList(QDir::Files);
    return std::any_of(entries.cbegin(), entries.cend(), [](const QString &entry) {
        return std::all_of(entry.cbegin(), entry.cend(), [](QChar c) { return c.isDigit(); });
    });
}
