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
