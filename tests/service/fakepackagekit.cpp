/*
 * Incoming calls all arrive in handleMessage(), which logs them and then looks up a response by
 * member name alone, so one script covers a member on the root object and on every transaction
 * path. A held call waits until the test takes it with takeHeld() and answers it through one of
 * the reply functions. The signal builders only assemble messages; send() puts them on the bus.
 * appear() has to succeed before any of this reaches a client, and it can be called again after
 * vanish().
 */
#include "fakepackagekit.h"

#include "service/busnames.h"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>

namespace
{
// Qt keeps connections by name for the whole process, so only one fake can be connected at a time.
const QString connectionName = QStringLiteral("fake-packagekit");
}

// Connects to nothing yet: the placeholder name belongs to no open connection, so isConnected() is
// false until appear().
FakePackageKit::FakePackageKit(const QString &busAddress)
    : address(busAddress), bus(QStringLiteral("not connected"))
{
}

FakePackageKit::~FakePackageKit()
{
    bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(connectionName);
}

bool FakePackageKit::appear()
{
    if (!bus.isConnected()) {
        bus = QDBusConnection::connectToBus(address, connectionName);
        if (!bus.isConnected())
            return false;
        // SubPath covers everything below the root, so new transaction paths need no registration
        // of their own.
        if (!bus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath))
            return false;
    }
    // After a released name the connection and the object are still in place, and only the name
    // has to be taken again.
    if (bus.interface()->isServiceRegistered(service))
        return true;
    return bus.registerService(service);
}

void FakePackageKit::vanish(Vanish how)
{
    if (how == Vanish::ReleaseName) {
        bus.unregisterService(service);
        return;
    }
    bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(connectionName);
    // Drops this object's reference, without which Qt would keep the connection open, and makes
    // the next appear() connect afresh.
    bus = QDBusConnection(QStringLiteral("not connected"));
    held.clear(); // their callers get their answer from the bus now
}

void FakePackageKit::reset()
{
    // Answer before clearing, as the messages are needed to address the replies. transactionPaths
    // is kept, so later paths never repeat earlier ones.
    for (auto it = held.begin(); it != held.end(); ++it) {
        for (const QDBusMessage &call : std::as_const(*it))
            replyError(call, QStringLiteral("org.orvelle.Test.Dropped"), QString());
    }
    held.clear();
    calls.clear();
    responses.clear();
}

QStringList FakePackageKit::members() const
{
    QStringList names;
    for (const Call &call : calls)
        names << call.member;
    return names;
}

QList<FakePackageKit::Call> FakePackageKit::callsOf(const QString &member) const
{
    QList<Call> found;
    for (const Call &call : calls) {
        if (call.member == member)
            found << call;
    }
    return found;
}

QDBusMessage FakePackageKit::takeHeld(const QString &member)
{
    // Oldest call first; with none waiting the caller gets an invalid message.
    QList<QDBusMessage> &waiting = held[member];
    return waiting.isEmpty() ? QDBusMessage() : waiting.takeFirst();
}

void FakePackageKit::reply(const QDBusMessage &call, const QVariantList &values)
{
    bus.send(call.createReply(values));
}

QString FakePackageKit::replyWithTransaction(const QDBusMessage &call)
{
    const QString path = newTransactionPath();
    // Wrapped so that it travels as a D-Bus object path, not as a plain string.
    reply(call, {QVariant::fromValue(QDBusObjectPath(path))});
    return path;
}

void FakePackageKit::replyError(const QDBusMessage &call, const QString &name,
                                const QString &message)
{
    bus.send(call.createErrorReply(name, message));
}

QDBusMessage FakePackageKit::finishedSignal(const QString &path, uint exit, uint runtime)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(path, transactionInterface, QStringLiteral("Finished"));
    signal << exit << runtime;
    return signal;
}

QDBusMessage FakePackageKit::errorCodeSignal(const QString &path, uint code, const QString &text)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(path, transactionInterface, QStringLiteral("ErrorCode"));
    signal << code << text;
    return signal;
}

QDBusMessage FakePackageKit::packageSignal(const QString &path, uint info, const QString &packageId,
                                           const QString &summary)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(path, transactionInterface, QStringLiteral("Package"));
    signal << info << packageId << summary;
    return signal;
}

QDBusMessage FakePackageKit::detailsSignal(const QString &path, const QVariantMap &details)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(path, transactionInterface, QStringLiteral("Details"));
    signal << details;
    return signal;
}

QDBusMessage FakePackageKit::propertiesSignal(const QString &path, const QVariantMap &changed,
                                              const QString &interface)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(path, propertiesInterface, QStringLiteral("PropertiesChanged"));
    // The empty list stands for the invalidated properties, the signal's third argument.
    signal << interface << changed << QStringList();
    return signal;
}

QString FakePackageKit::introspect(const QString &) const
{
    return QString();
}

bool FakePackageKit::handleMessage(const QDBusMessage &message, const QDBusConnection &)
{
    // Logged before the response is chosen, so held and failed calls are counted too.
    calls << Call{message.path(),      message.interface(),
                  message.member(),    message.signature(),
                  message.arguments(), message.isInteractiveAuthorizationAllowed()};

    // An unscripted member gets a default Response: an answer without values.
    const Response response = responses.value(message.member());
    switch (response.kind) {
    case Response::Hold:
        held[message.member()] << message;
        break;
    case Response::Fail:
        replyError(message, response.errorName, response.errorMessage);
        break;
    case Response::Answer:
        if (message.member() == QLatin1String("CreateTransaction") && response.values.isEmpty())
            replyWithTransaction(message);
        else
            reply(message, response.values);
        break;
    }
    // True even for a held call, otherwise Qt would send an error reply itself.
    return true;
}

QString FakePackageKit::newTransactionPath()
{
    // Shaped like the service's own: a counter and a random-looking suffix.
    transactionPaths << QStringLiteral("/%1_dacbeabc").arg(transactionPaths.size() + 1);
    // With two paths handed out, the next is "/3_dacbeabc".
    return transactionPaths.last();
}
