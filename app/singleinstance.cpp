#include "singleinstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <unistd.h>

namespace
{
const QString name = QStringLiteral("com.tessmark.OrvelleSetup");
const QString objectPath = QStringLiteral("/com/tessmark/OrvelleSetup");
// A first instance busy for longer than this is taken for one that hangs.
constexpr int answerTimeoutMs = 10000;
// A first instance that is ending keeps its name a moment after its object has gone (or its
// dialog), and a new first may own the name before its object is there: asked again meanwhile.
constexpr int retryForMs = 2000;
constexpr unsigned long retryPauseMs = 50;
} // namespace

SingleInstance::Start SingleInstance::claim(const QString &updateTo)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() ||
        !bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots))
        return Start::Unguarded;
    QElapsedTimer asking;
    asking.start();
    for (;;) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> registered =
            bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                             QDBusConnectionInterface::DontAllowReplacement);
        if (!registered.isValid())
            return Start::Unguarded;
        if (registered.value() == QDBusConnectionInterface::ServiceRegistered) {
            if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
                connect(application, &QGuiApplication::lastWindowClosed, this,
                        &SingleInstance::release);
            return Start::First;
        }
        QDBusMessage open =
            QDBusMessage::createMethodCall(name, objectPath, name, QStringLiteral("Open"));
        open << updateTo;
        open.setAutoStartService(false);
        const QDBusMessage answer = bus.call(open, QDBus::Block, answerTimeoutMs);
        // Only the first's own confirmation counts: whatever else owns the name, or answers
        // there, shows the user nothing.
        if (answer.type() == QDBusMessage::ReplyMessage &&
            answer.signature() == QLatin1String("b") && answer.arguments().constFirst().toBool())
            return Start::HandedOver;
        if (asking.elapsed() >= retryForMs)
            return Start::Unguarded;
        QThread::msleep(retryPauseMs);
    }
}

bool SingleInstance::Open(const QString &updateTo)
{
    // The session bus is the user's own, but only the same user may steer this dialog.
    const QDBusReply<uint> caller = connection().interface()->serviceUid(message().service());
    if (!caller.isValid() || caller.value() != geteuid()) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Not the same user."));
        return false;
    }
    if (ending)
        return false;
    emit requested(updateTo);
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    const QList<QWindow *> windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(),
                       [](const QWindow *window) { return window->isVisible(); });
}

void SingleInstance::release()
{
    ending = true;
    QDBusConnection::sessionBus().unregisterService(name);
}
