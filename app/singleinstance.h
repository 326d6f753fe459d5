#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>

// One installer per user session: the first start owns a name on the session bus, and a later
// start hands its request (its --update-to value, empty for a plain start) to it and ends.
class SingleInstance : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tessmark.OrvelleSetup")

public:
    enum class Start {
        First,      // this process owns the name: it shows the dialog
        Unguarded,  // no session bus: it shows the dialog as well
        HandedOver, // the first one took the request
        Unanswered, // the name's owner did not answer
    };
    // Before the dialog is built, so that a later start extracts nothing.
    Start claim(const QString &updateTo);

signals:
    // A later start of the same user asked for the dialog.
    void requested(const QString &updateTo);

public slots:
    Q_SCRIPTABLE void Open(const QString &updateTo);
};
