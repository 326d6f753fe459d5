#include "app/setup.h"
#include "run.h"

#include <QDir>

#include <algorithm>

bool Setup::databaseInterrupted() const
{
    // dpkg journals each step of a run in files with numeric names and folds them into its
    // status file when the run ends; any left over mean a run that never finished. Readable
    // without root, unlike the lock that apt would take to find out.
    const QStringList entries = QDir(paths.dpkgUpdates).entryList(QDir::Files);
    for (const QString &entry : entries) {
        if (std::all_of(entry.cbegin(), entry.cend(), [](QChar c) { return c.isDigit(); }))
            return true;
    }
    return false;
}

QString Setup::damagedFiles(const ToolResult &verify)
{
    // One line per file that differs from what the package installed, "missing" or the
    // failed checks, then a "c" for configuration files, then the path. Configuration files
    // are the administrator's to change, and reinstalling would not restore them either.
    if (verify.exitCode != 0)
        return QString();
    QStringList damaged;
    for (const QByteArray &line : verify.output.split('\n')) {
        const bool configuration = line.size() > 12 && line.mid(9, 3) == " c ";
        if (!line.trimmed().isEmpty() && !configuration)
            damaged << QString::fromUtf8(line);
    }
    return damaged.join(u'\n');
}
