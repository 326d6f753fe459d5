/*
 * Runs a transaction as a chain of asynchronous bus calls, each sent from the reply to the one
 * before: CreateTransaction yields the object path, the signals are bound to it, SetHints goes
 * out, then the requested method. What the service does arrives through the bound signals; the
 * replies only tell whether a call failed. isActive gates the chain: replies and signals are
 * dropped once it is false, and it is read again after an emit because a receiver may abandon the
 * transaction from inside it. onFinished(), fail() and abandon() each clear it and unbind.
 */
#include "packagetransaction.h"

#include "service/busnames.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLocale>

#include <limits>

namespace
{
// Milliseconds. Bounds every call that awaits a reply except an interactive request, see send().
const int replyTimeout = 10000;

struct BoundSignal {
    const QString &interface;
    const char *member;
    const char *slot;
};
// The trailing QDBusMessage makes Qt pass the message itself, whose path current() compares. The
// slots are matched as text at run time: a signature changed in the header alone still compiles,
// but bind() then fails.
const BoundSignal boundSignals[] = {
    {transactionInterface, "Package", SLOT(onPackage(uint, QString, QString, QDBusMessage))},
    {transactionInterface, "Details", SLOT(onDetails(QVariantMap, QDBusMessage))},
    {transactionInterface, "ErrorCode", SLOT(onErrorCode(uint, QString, QDBusMessage))},
    {transactionInterface, "Finished", SLOT(onFinished(uint, uint, QDBusMessage))},
    {propertiesInterface, "PropertiesChanged",
     SLOT(onPropertiesChanged(QString, QVariantMap, QStringList, QDBusMessage))},
};
} // namespace

PackageTransaction::PackageTransaction(const QDBusConnection &bus, const Request &request,
                                       QObject *parent)
    : QObject(parent), bus(bus), request(request)
{
}

PackageTransaction::~PackageTransaction()
{
    // Sends no Cancel: an active transaction destroyed without abandon() is left to the service.
    unbind();
}

void PackageTransaction::start()
{
    isActive = true;
    const QDBusMessage create =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/PackageKit"),
                                       service, QStringLiteral("CreateTransaction"));
    // Replies are handled in this object's context: once it is gone, so are they.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(create, replyTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        watcher->deleteLater();
        // Abandoned before the path was known: nothing is bound yet, so there is nothing to undo.
        if (!isActive)
            return;
        if (reply.isError()) {
            fail(reply.error());
            return;
        }
        transactionPath = reply.value().path();
        // Bound before any call goes to the new path, so that not even the earliest signal is
        // missed.
        if (!bind()) {
            fail(bus.lastError());
            return;
        }
        emit created();
        if (!isActive)
            return;
        const QStringList hints{request.interactive ? QStringLiteral("interactive=true")
                                                    : QStringLiteral("interactive=false"),
                                QStringLiteral("locale=") + QLocale().name()};
        send(QStringLiteral("SetHints"), {hints}, [this](const QDBusError &error) {
            if (error.isValid()) {
                fail(error);
                return;
            }
            emit hintsAccepted();
            if (!isActive)
                return;
            // A reply without error is not the end of the transaction; that comes with Finished.
            send(request.method, request.arguments, [this](const QDBusError &error) {
                if (error.isValid())
                    fail(error);
            });
        });
    });
}

template <typename Callback>
void PackageTransaction::send(const QString &method, const QVariantList &arguments,
                              Callback callback)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(service, transactionPath, transactionInterface, method);
    message.setArguments(arguments);
    // Only the request itself may make the service ask for a password, and the user may take
    // as long as they like to answer it.
    const bool asks = request.interactive && method == request.method;
    message.setInteractiveAuthorizationAllowed(asks);
    // D-Bus takes the largest int as no timeout at all, whereas -1 would mean its default one.
    const int timeout = asks ? std::numeric_limits<int>::max() : replyTimeout;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, timeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, callback] {
        watcher->deleteLater();
        // Finished may overtake the reply to the request; an error arriving after it must not be
        // reported as a second end.
        if (isActive)
            callback(watcher->error());
    });
}

void PackageTransaction::cancel()
{
    // Without a path there is nothing to address: the cancel is dropped and cancelAnswered never
    // comes, so a caller that cancels this early has to remember it.
    if (!isActive || transactionPath.isEmpty())
        return;
    QDBusMessage message = QDBusMessage::createMethodCall(
        service, transactionPath, transactionInterface, QStringLiteral("Cancel"));
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, replyTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (isActive)
            emit cancelAnswered(watcher->error());
    });
}

void PackageTransaction::abandon(Leave leave)
{
    // Tests `bound`, which fail() leaves set while it emits, so a receiver of callFailed can still
    // cancel here. No reply is awaited.
    if (leave == Leave::Cancel && isActive && bound) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            service, transactionPath, transactionInterface, QStringLiteral("Cancel"));
        // A service that has gone away is not started again for this.
        message.setAutoStartService(false);
        bus.send(message);
    }
    isActive = false;
    unbind();
}

void PackageTransaction::release(PackageTransaction *&held, Leave leave)
{
    if (!held)
        return;
    held->abandon(leave);
    held->deleteLater();
    // Cleared in the caller at once, so a second release does nothing and no one reaches the
    // object before it is deleted.
    held = nullptr;
}

bool PackageTransaction::bind()
{
    // Set before the loop so that a partial binding is undone too: if the third connect fails,
    // fail() still disconnects the first two.
    bound = true;
    for (const BoundSignal &each : boundSignals) {
        // Bound to the service's name, so no other client of the bus can drive the transaction.
        if (!bus.connect(service, transactionPath, each.interface, QLatin1String(each.member), this,
                         each.slot))
            return false;
    }
    return true;
}

void PackageTransaction::unbind()
{
    if (!bound)
        return;
    // Makes a repeated call harmless, such as the destructor's after abandon().
    bound = false;
    for (const BoundSignal &each : boundSignals)
        bus.disconnect(service, transactionPath, each.interface, QLatin1String(each.member), this,
                       each.slot);
}

void PackageTransaction::fail(const QDBusError &error)
{
    // Still active while the receiver decides, so that it can abandon with a Cancel.
    emit callFailed(error);
    // Members are used after the emit, so a receiver must not delete this object directly, only
    // with deleteLater() as release() does.
    isActive = false;
    unbind();
}

bool PackageTransaction::current(const QDBusMessage &message) const
{
    return isActive && message.path() == transactionPath;
}

void PackageTransaction::onPackage(uint info, const QString &packageId, const QString &,
                                   const QDBusMessage &message)
{
    if (current(message))
        emit package(info, packageId);
}

void PackageTransaction::onDetails(const QVariantMap &values, const QDBusMessage &message)
{
    if (current(message))
        emit details(values);
}

void PackageTransaction::onErrorCode(uint code, const QString &text, const QDBusMessage &message)
{
    if (current(message))
        emit errorCode(code, text);
}

void PackageTransaction::onPropertiesChanged(const QString &iface, const QVariantMap &values,
                                             const QStringList &, const QDBusMessage &message)
{
    if (!current(message) || iface != transactionInterface)
        return;
    // A receiver may abandon the transaction on any of these; then nothing more is told.
    const auto allowCancel = values.constFind(QStringLiteral("AllowCancel"));
    // Only changed properties are listed: a report holding just Percentage 40 emits
    // percentageChanged(40), then progressReported().
    if (allowCancel != values.constEnd())
        emit allowCancelChanged(allowCancel->toBool());
    const auto percentage = values.constFind(QStringLiteral("Percentage"));
    if (isActive && percentage != values.constEnd())
        emit percentageChanged(percentage->toUInt());
    const auto status = values.constFind(QStringLiteral("Status"));
    if (isActive && status != values.constEnd())
        emit statusChanged(PackageKit::Status(status->toUInt()));
    if (isActive)
        emit progressReported();
}

void PackageTransaction::onFinished(uint exit, uint, const QDBusMessage &message)
{
    if (!current(message))
        return;
    // Over before it is reported: a receiver sees active() as false, and abandoning with
    // Leave::Cancel from there sends no Cancel.
    isActive = false;
    unbind();
    emit finished(exit);
}
