#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>

// One installer per user session: the first start owns a name on the session bus, and a later
// start hands its request (its --update-to value, empty for a plain start) to it and ends, once
// the first has confirmed that its dialog came forward. Otherwise the later start shows a dialog
// of its own: a start never ends without a window the user can see.
class SingleInstance : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tessmark.OrvelleSetup")

public:
    enum class Start {
        First,      // this process owns the name: it shows the dialog
        Unguarded,  // no session bus, or no first that answers: it shows the dialog as well
        HandedOver, // the first one brought its dialog forward with the request
    };
    // Before the dialog is built, so that a later start extracts nothing.
    Start claim(const QString &updateTo);

signals:
    // A later start of the same user asked for the dialog.
    void requested(const QString &updateTo);

public slots:
    // True once the dialog came forward; false while this installer ends.
    Q_SCRIPTABLE bool Open(const QString &updateTo);

private:
    // The last window has closed: a later start is the first from now on.
    void release();

    bool ending = false;
};
