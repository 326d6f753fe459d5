#include "app/setup.h"
#include "app/text.h"
#include "run.h"

#include <QLabel>
#include <QPushButton>

namespace
{
// Long enough for a package database on a slow disk; a query that takes longer is unanswered.
const int queryBound = 30000;
} // namespace

QString Setup::installedVersionIn(const ToolResult &query)
{
    const QList<QByteArray> fields = query.output.split('\t');
    if (query.exitCode == 0 && fields.size() == 3 && fields[0] == "installed")
        return QString::fromUtf8(fields[1]);
    return QString();
}

ToolCall Setup::installedQuery() const
{
    return {paths.dpkgQuery,
            {QStringLiteral("-W"),
             QStringLiteral("-f=${db:Status-Status}\\t${Version}\\t${Architecture}\\n"),
             QStringLiteral("orvelle")}};
}

ToolCall Setup::lastModifiedQuery() const
{
    // dpkg rewrites the package's file list whenever it unpacks the package.
    return {paths.dpkgQuery,
            {QStringLiteral("-W"), QStringLiteral("-f=${db-fsys:Last-Modified}"),
             QStringLiteral("orvelle")}};
}

ToolCall Setup::comparisonCall(const QString &dpkg, const QString &installed,
                               const QString &carried)
{
    return {dpkg, {QStringLiteral("--compare-versions"), installed, QStringLiteral("lt"), carried}};
}

void Setup::refreshInstalled(const std::function<void(bool determined)> &then)
{
    runInBackground(this, {installedQuery(), lastModifiedQuery()}, queryBound,
                    [this, then](const QList<ToolResult> &results) {
                        const ToolResult query = results[0];
                        installedMark = results[1].exitCode == 0 ? results[1].output : QByteArray();
                        const QString installed = installedVersionIn(query);
                        if (installed.isEmpty() || installed == packageVersion) {
                            then(showInstalled(query, ToolResult{-1, QByteArray()}));
                            return;
                        }
                        runInBackground(
                            this, {comparisonCall(paths.dpkg, installed, packageVersion)},
                            queryBound, [this, then, query](const QList<ToolResult> &comparison) {
                                then(showInstalled(query, comparison[0]));
                            });
                    });
}

bool Setup::showInstalled(const ToolResult &query, const ToolResult &comparison)
{
    installAllowed = false;
    installedVersion.clear();
    installedArchitecture.clear();

    const QList<QByteArray> fields = query.output.split('\t');
    if (query.exitCode == 0 && fields.size() == 3) {
        if (fields[0] == "installed") {
            installedVersion = QString::fromUtf8(fields[1]);
            installedArchitecture = QString::fromUtf8(fields[2]);
            installedVersionLabel->setText(installedVersion);
        } else {
            // Configuration files left after a removal, or half installed.
            installedVersionLabel->setText(T("Nicht installiert", "Not installed"));
        }
    } else if (query.exitCode == 1) {
        installedVersionLabel->setText(T("Nicht installiert", "Not installed"));
    } else {
        installedVersionLabel->setText(unknownText());
        showStatus(Outcome::End::InstalledStateUnknown);
        installButton->setEnabled(false);
        return false;
    }

    installAllowed = packageValid;
    if (installedVersion.isEmpty()) {
        installButton->setText(T("Installieren", "Install"));
    } else if (installedVersion == packageVersion) {
        installButton->setText(T("Erneut installieren", "Reinstall"));
        if (!expectedVersion.isEmpty()) {
            // A self-update to the running version has nothing to do.
            installAllowed = false;
            showStatus(Outcome::End::AlreadyInstalled);
        }
    } else if (comparison.exitCode == 0) {
        installButton->setText(T("Aktualisieren", "Update"));
    } else {
        // dpkg says the installed version is not older, or could not compare them.
        installAllowed = false;
        installButton->setText(T("Installieren", "Install"));
        showStatus(Outcome::End::NewerInstalled);
    }
    installButton->setEnabled(installAllowed && !running && !installCompleted && !installWaiting);
    return true;
}
