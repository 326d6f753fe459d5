#include "singleinstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <unistd.h>

namespace
{
const QString name = QStringLiteral("com.tessmark.OrvelleSetup");
const QString objectPath = QStringLiteral("/com/tessmark/OrvelleSetup");
// A first instance busy for longer than this is taken for one that hangs.
constexpr int answerTimeoutMs = 10000;
} // namespace

SingleInstance::Start SingleInstance::claim(const QString &updateTo)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() ||
        !bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots))
        return Start::Unguarded;
    // A first instance that ends between the two steps leaves the name free for a second try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> registered =
            bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                             QDBusConnectionInterface::DontAllowReplacement);
        if (!registered.isValid())
            return Start::Unguarded;
        if (registered.value() == QDBusConnectionInterface::ServiceRegistered)
            return Start::First;
        QDBusMessage open =
            QDBusMessage::createMethodCall(name, objectPath, name, QStringLiteral("Open"));
        open << updateTo;
        open.setAutoStartService(false);
        const QDBusMessage answer = bus.call(open, QDBus::Block, answerTimeoutMs);
        if (answer.type() == QDBusMessage::ReplyMessage)
            return Start::HandedOver;
        const QString error = answer.errorName();
        if (error != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") &&
            error != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            break;
    }
    return Start::Unanswered;
}

void SingleInstance::Open(const QString &updateTo)
{
    // The session bus is the user's own, but only the same user may steer this dialog.
    const QDBusReply<uint> caller = connection().interface()->serviceUid(message().service());
    if (!caller.isValid() || caller.value() != geteuid()) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Not the same user."));
        return;
    }
    emit requested(updateTo);
}
