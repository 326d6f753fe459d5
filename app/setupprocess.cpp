#include "setup.h"

#include "service/changepreview.h"

QString Setup::temporaryFolder() const
{
    return tempDir.isValid() ? tempDir.path() : QString();
}

void Setup::leave()
{
    handle(DialogLife::Event::Signal);
}

void Setup::bringForward(const QString &updateTo)
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    if (updateTo.isEmpty())
        handle(DialogLife::Event::LaterStart);
    else
        takeSelfUpdate(updateTo);
}

void Setup::takeSelfUpdate(const QString &version)
{
    if (life.stage == Stage::Reading && packageReading.pending())
        readPackage(); // asked before the first pass of the event loop took the readings
    DialogLife::Facts known = facts();
    // A self-update to the installed version has nothing to do.
    known.forThisVersion = packageVersion == version && installedVersion != packageVersion;
    if (DialogLife::next(life.stage, DialogLife::Event::LaterSelfUpdate, known).action ==
        DialogLife::Action::TakeSelfUpdate)
        expectedVersion = version;
    handle(DialogLife::Event::LaterSelfUpdate, known);
}
