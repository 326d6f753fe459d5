#include "app/setup.h"
#include "app/text.h"
#include "run.h"
#include "service/sentences.h"

#include <QLabel>
#include <QPushButton>

ToolCall Setup::installedQuery() const
{
    return {paths.dpkgQuery,
            {QStringLiteral("-W"),
             QStringLiteral("-f=${db:Status-Status}\\t${Version}\\t${Architecture}\\n"),
             QStringLiteral("orvelle")}};
}

bool Setup::refreshInstalled()
{
    const ToolCall query = installedQuery();
    return showInstalled(run(query.program, query.arguments));
}

bool Setup::showInstalled(const ToolResult &query)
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
        installedVersionLabel->setText(T("Unbekannt", "Unknown"));
        statusLabel->setText(T("Der Installationsstand konnte nicht ermittelt werden.",
                               "The installed version could not be determined."));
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
            statusLabel->setText(alreadyInstalledText());
        }
    } else if (run(paths.dpkg, {QStringLiteral("--compare-versions"), installedVersion,
                                QStringLiteral("lt"), packageVersion})
                   .exitCode == 0) {
        installButton->setText(T("Aktualisieren", "Update"));
    } else {
        installAllowed = false;
        installButton->setText(T("Installieren", "Install"));
        statusLabel->setText(T("Eine neuere Version von Orvelle ist bereits installiert.",
                               "A newer version of Orvelle is already installed."));
    }
    installButton->setEnabled(installAllowed && !running && !installCompleted);
    return true;
}
