#pragma once

#include "packagekit.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

class QDBusMessage;

// One PackageKit transaction from its creation to its end: creates it, binds its signals to its
// path and to the service's name, sends the hints, makes the one call, reports what the
// transaction says and unbinds at the end. What a use differs in is its Request. Once abandoned
// or ended it reports nothing more, so a late reply or signal never reaches whoever comes next.
class PackageTransaction : public QObject
{
    Q_OBJECT

public:
    struct Request {
        QString method;
        QVariantList arguments;
        // The call may make the service ask for a password, and waits for the answer as long as
        // the user takes; the hints say so too.
        bool interactive = false;
    };

    PackageTransaction(const QDBusConnection &bus, const Request &request, QObject *parent);
    ~PackageTransaction() override;

    void start();
    // Asks the service to cancel; cancelAnswered reports its reply.
    void cancel();
    enum class Leave { Quietly, Cancel };
    // Unbinds and stops reporting. With Cancel the service is told that the transaction no
    // longer matters, so that one queued behind it can start.
    void abandon(Leave leave);
    // Abandons the transaction held in `held`, if any, and lets go of it; it is deleted once
    // back in the event loop, since it may be reporting right now.
    static void release(PackageTransaction *&held, Leave leave);

    QString path() const { return transactionPath; }
    bool active() const { return isActive; }

signals:
    // The service has made the transaction and its signals are bound.
    void created();
    // The hints are accepted; the call goes out next unless a receiver abandons.
    void hintsAccepted();
    // CreateTransaction, binding, SetHints or the call failed; nothing more follows.
    void callFailed(const QDBusError &error);
    void package(uint info, const QString &packageId);
    void details(const QVariantMap &values);
    void errorCode(uint code, const QString &text);
    // The transaction's properties, each when the service reports it changed.
    void allowCancelChanged(bool allowed);
    void percentageChanged(uint percentage); // PackageKit::PercentageUnknown while unknown
    void statusChanged(PackageKit::Status status);
    // After any change of its properties, whichever: the service is still at work.
    void progressReported();
    // The last report: the transaction is over and unbound.
    void finished(uint exit);
    void cancelAnswered(const QDBusError &error);

private slots:
    void onPackage(uint info, const QString &packageId, const QString &summary,
                   const QDBusMessage &message);
    void onDetails(const QVariantMap &values, const QDBusMessage &message);
    void onErrorCode(uint code, const QString &text, const QDBusMessage &message);
    void onPropertiesChanged(const QString &iface, const QVariantMap &values,
                             const QStringList &invalidated, const QDBusMessage &message);
    void onFinished(uint exit, uint runtime, const QDBusMessage &message);

private:
    template <typename Callback>
    void send(const QString &method, const QVariantList &arguments, Callback callback);
    bool bind();
    void unbind();
    void fail(const QDBusError &error);
    bool current(const QDBusMessage &message) const;

    QDBusConnection bus;
    const Request request;
    QString transactionPath;
    bool isActive = false;
    bool bound = false;
};

// A progress bar's value for a transaction's Percentage and Status: 0 to 100, or -1 while the
// service cannot tell. The apt backend reports 100 just before it waits for the lock; a full bar
// beside the waiting text would read as done.
inline int transactionProgress(uint percentage, uint status)
{
    if (percentage > 100 || status == PackageKit::StatusWaitingForLock)
        return -1;
    return int(percentage);
}
