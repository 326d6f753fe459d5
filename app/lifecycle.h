#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// What the installer leaves in the temporary folder when it ends: nothing, unless it was killed.
namespace Lifecycle
{
// The prefix of the folders the dialog extracts its package into, in QDir::tempPath().
QString folderPrefix();

// Marks `folder` as this process's own for the rest of its life (a lock that dies with it, and a
// marker file in it) and removes it when the process ends through exit() with the folder still
// there, as Qt's X11 plugin does when the display goes away. Once per process: the dialog's own,
// started at once.
void claimFolder(const QString &folder);

// Removes the folders of earlier runs of this user that no living process holds: named as
// QTemporaryDir names them, marked, and holding nothing but the marker and the package. Anything
// else is left alone: another user's folder, a held one, a symbolic link, one made moments ago,
// one that holds a file of its own.
void removeLeftovers();
} // namespace Lifecycle

// Turns SIGTERM, SIGINT and SIGHUP into the Qt signal `received`, delivered by the event loop.
// One instance per process.
class EndSignals : public QObject
{
    Q_OBJECT

public:
    explicit EndSignals(QObject *parent = nullptr);
    ~EndSignals() override;

signals:
    void received();

private:
    void drain();

    QSocketNotifier *notifier = nullptr;
};
