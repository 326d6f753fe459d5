#include "setup.h"

#include "service/changepreview.h"
#include "service/packagetransaction.h"

#include <QCoreApplication>
#include <QMessageBox>

QString Setup::temporaryFolder() const
{
    return tempDir.isValid() ? tempDir.path() : QString();
}

void Setup::leave()
{
    // The service finishes what it was asked to do; only the dialog goes.
    PackageTransaction::release(installTransaction, PackageTransaction::Leave::Quietly);
    running = false;
    QDialog::reject();
    // Also out of a box the dialog waits on; main then returns and the folder goes with the
    // dialog.
    QCoreApplication::exit(0);
}

void Setup::bringForward(const QString &updateTo)
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    if (!updateTo.isEmpty())
        takeSelfUpdate(updateTo);
}

void Setup::takeSelfUpdate(const QString &version)
{
    if (readingThread)
        readPackage(); // asked before the first pass of the event loop took the readings
    const auto *question = findChild<QMessageBox *>(QStringLiteral("setupRemovalQuestion"));
    const bool asking = question && question->isVisible();
    // Only an idle dialog that could install exactly this version does; a self-update to the
    // installed version has nothing to do.
    if (running || checkingBeforeInstall || installWaiting || endingAttempt || selfUpdateWaiting ||
        asking || installCompleted || !packageValid || !installAllowed ||
        packageVersion != version || installedVersion == packageVersion)
        return;
    expectedVersion = version;
    changePreview->leaveOutSizes();
    // As at the end of readPackage: the install follows the preview's end, or starts now.
    selfUpdateWaiting = true;
    if (!changePreview->running())
        previewEnded();
}
