#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariantList>

// A scripted package service in the test process. It owns the service's well-known name on a
// bus of the test's own, answers every method call on the root object and on any transaction
// path as the test has scripted, records what it received, and sends transaction signals when
// the test says so.
class FakePackageKit : public QDBusVirtualObject
{
    Q_OBJECT

public:
    struct Call {
        QString path;
        QString interface;
        QString member;
        QString signature;
        QVariantList arguments;
        bool interactiveAuthorization = false;
    };

    // What the fake does with a method call. CreateTransaction answered without values gets a
    // fresh transaction path.
    struct Response {
        enum Kind { Answer, Fail, Hold };
        Kind kind = Answer;
        QVariantList values;
        QString errorName;
        QString errorMessage;
    };
    static Response answer(const QVariantList &values = {})
    {
        return {Response::Answer, values, {}, {}};
    }
    static Response fail(const QString &name, const QString &message)
    {
        return {Response::Fail, {}, name, message};
    }
    static Response hold() { return {Response::Hold, {}, {}, {}}; }

    explicit FakePackageKit(const QString &busAddress);
    ~FakePackageKit() override;

    // Connects when needed, serves every path and takes the service name.
    bool appear();
    enum class Vanish { ReleaseName, Disconnect };
    void vanish(Vanish how);
    QDBusConnection connection() const { return bus; }

    // Default answers for every method, and no record of earlier calls. Held calls are answered
    // with an error first so that nothing waits on them.
    void reset();

    void respond(const QString &member, const Response &response) { responses[member] = response; }
    QList<Call> calls;
    QStringList members() const;
    QList<Call> callsOf(const QString &member) const;
    int heldCount(const QString &member) const { return held.value(member).size(); }
    QDBusMessage takeHeld(const QString &member);

    void reply(const QDBusMessage &call, const QVariantList &values = {});
    QString replyWithTransaction(const QDBusMessage &call); // returns the new path
    void replyError(const QDBusMessage &call, const QString &name, const QString &message);
    QStringList transactionPaths; // every path handed out, in order

    static QDBusMessage finishedSignal(const QString &path, uint exit, uint runtime = 1200);
    static QDBusMessage errorCodeSignal(const QString &path, uint code, const QString &text);
    static QDBusMessage packageSignal(const QString &path, uint info, const QString &packageId,
                                      const QString &summary = QString());
    static QDBusMessage detailsSignal(const QString &path, const QVariantMap &details);
    static QDBusMessage propertiesSignal(const QString &path, const QVariantMap &changed,
                                         const QString &interface);
    bool send(const QDBusMessage &message) { return bus.send(message); }

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    QString newTransactionPath();

    const QString address;
    QDBusConnection bus;
    QHash<QString, Response> responses;
    QHash<QString, QList<QDBusMessage>> held;
};
