// The dialog's side of reading the carried package and the installed state.

#include "setup.h"

#include "editorpreview.h"
#include "package/controlfields.h"
#include "package/text.h"

#include <QFileInfo>
#include <QLabel>

void Setup::readPackage()
{
    // Now that the window is mapped: decoding beside the readings delays neither.
    editorPreview->startDecoding();
    if (!packageReading.started())
        packageReading.start(paths, packagePath, tempDir.isValid());
    if (life.stage != Stage::Reading)
        return; // read once only
    const PackageReading::Readings &results = packageReading.wait();
    DialogLife::Facts known = facts();
    if (!results.extracted) {
        handle(DialogLife::Event::ReadingEnded, known);
        showStatus(Outcome::End::NotExtracted);
        return;
    }
    const ToolResult &show = results.fields;
    const QList<QByteArray> fields = show.output.split('\t');
    if (show.exitCode != 0 || fields.size() != 3 || fields[0] != "orvelle" || fields[1].isEmpty() ||
        fields[2].isEmpty()) {
        handle(DialogLife::Event::ReadingEnded, known);
        showStatus(Outcome::End::PackageUnreadable);
        return;
    }
    packageVersion = QString::fromUtf8(fields[1]);
    packageArchitecture = QString::fromUtf8(fields[2]);
    packageVersionLabel->setText(packageVersion);

    // Textual on purpose: the application asks for exactly the version it was told about.
    if (!expectedVersion.isEmpty() && expectedVersion != packageVersion) {
        handle(DialogLife::Event::ReadingEnded, known);
        showStatus(Outcome::End::OtherVersionCarried);
        return;
    }

    packageLabel->setText(QStringLiteral("Linux \u00B7 %1 \u00B7 %2")
                              .arg(packageArchitecture, sizeText(QFileInfo(packagePath).size())));

    // Only the native architecture counts: a foreign one enabled in dpkg is not enough.
    const ToolResult &host = results.hostArchitecture;
    if (host.exitCode != 0 ||
        (packageArchitecture != QLatin1String("all") && host.output != fields[2])) {
        handle(DialogLife::Event::ReadingEnded, known);
        showStatus(Outcome::End::IncompatibleSystem);
        return;
    }

    // KiB, as dpkg counts; only the disk-space check reads it.
    packageInstalledSize = results.installedSize.exitCode == 0
                               ? installedSizeBytes(results.installedSize.output).value_or(0)
                               : 0;
    InstalledReading installed;
    installed.query = results.installed;
    installed.comparison = results.comparison;
    known.usable = true;
    showInstalled(installed);
    if (!installAllowed)
        alsoInstallsLabel->setText(unknownText()); // showInstalled has written the reason
    known.installAllowed = installAllowed;
    // The window is on screen by now: the preview starts.
    handle(DialogLife::Event::ReadingEnded, known);
}

void Setup::refreshInstalled(const std::function<void(bool determined)> &then)
{
    readInstalled(this, paths, packageVersion,
                  [this, then](const InstalledReading &read) { then(showInstalled(read)); });
}

bool Setup::showInstalled(const InstalledReading &read)
{
    installedMark = read.mark;
    const InstalledState state = installedState(read, packageVersion);
    installedVersion = state.version;
    installedArchitecture = state.architecture;
    installAllowed = false;
    if (!state.determined) {
        // The button keeps what it offered last; it is disabled.
        installedVersionLabel->setText(unknownText());
        showStatus(Outcome::End::InstalledStateUnknown);
        showStage();
        return false;
    }
    // Damaged files stay damaged for dpkg's record: the repair stays on offer.
    if (!(offer == InstalledState::Offer::RepairFiles &&
          state.offer == InstalledState::Offer::Reinstall))
        offer = state.offer;
    installedVersionLabel->setText(state.installed || !state.version.isEmpty()
                                       ? state.version
                                       : T("Nicht installiert", "Not installed"));
    // Only a package that proved readable and fit for this system is offered.
    installAllowed = life.stage != Stage::Unusable && !packageVersion.isEmpty();
    if (offer == InstalledState::Offer::Repair) {
        // A self-update leaves a repair to the user.
        installAllowed = expectedVersion.isEmpty();
        showStatus(Outcome::End::Unfinished);
    } else if (offer == InstalledState::Offer::Reinstall && !expectedVersion.isEmpty()) {
        // A self-update to the running version has nothing to do.
        installAllowed = false;
        showStatus(Outcome::End::AlreadyInstalled);
    } else if (offer == InstalledState::Offer::NotOlder) {
        // dpkg says the installed version is not older, or could not compare them.
        installAllowed = false;
        showStatus(Outcome::End::NewerInstalled);
    }
    showStage();
    return true;
}
