#pragma once

#include <QDBusConnection>
#include <QDialog>
#include <QTemporaryDir>

class QDBusError;
class QDBusMessage;
class QLabel;
class QProgressBar;
class QPushButton;

// Where the installer finds what it works with. Fixed system paths in the product; tests point
// them at stub tools and packages of their own.
struct SystemPaths {
    QString packageResource = QStringLiteral(":/setup/orvelle.deb");
    QString dpkgDeb = QStringLiteral("/usr/bin/dpkg-deb");
    QString dpkg = QStringLiteral("/usr/bin/dpkg");
    QString dpkgQuery = QStringLiteral("/usr/bin/dpkg-query");
    QString product = QStringLiteral("/usr/bin/orvelle");
};

// The installer's one window and the single record of all its state.
class Setup : public QDialog
{
    Q_OBJECT

public:
    explicit Setup(const QString &expectedVersion);

    static QLabel *label(const QString &text);

    void readPackage();
    bool refreshInstalled();
    void startInstall();

    void reject() override;

    SystemPaths paths;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void propertiesChanged(const QString &iface, const QVariantMap &values, const QStringList &,
                           const QDBusMessage &message);
    void packageError(uint code, const QString &message, const QDBusMessage &signal);
    void finished(uint exit, uint, const QDBusMessage &signal);

private:
    template <typename Callback>
    void call(const QString &method, const QList<QVariant> &arguments, Callback callback);
    void dbusError(const QDBusError &error);
    void failure(const QString &summary, const QString &detailText);
    void setDetails(const QString &text);
    static QString boundedDetails(const QString &text);
    bool endAttempt();
    void requestCancel();
    void cancelTransaction();
    void serviceLost();
    void showProgress();

    friend struct SetupProbe; // read access for the tests

    QTemporaryDir tempDir;
    const QString expectedVersion;
    QString packagePath;
    QString packageVersion;
    QString packageArchitecture;
    QString installedVersion;
    QString installedArchitecture;
    QString transactionPath;
    QString details;
    QDBusConnection bus;
    bool running = false;
    bool cancelAllowed = false;
    bool cancelRequested = false;
    bool transactionReady = false;
    bool packageValid = false;
    bool installAllowed = false;
    bool installCompleted = false;
    quint32 errorCode = 0;
    // The transaction's last reported Percentage and Status, which together decide the bar.
    quint32 percentage = 101;
    quint32 transactionStatus = 0;
    bool waitedForLock = false; // the service reported Status 30 during this attempt
    quint64 generation = 0;

    // Owned by the dialog through Qt's parent-child links.
    QLabel *packageVersionLabel;
    QLabel *installedVersionLabel;
    QLabel *packageLabel;
    QLabel *statusLabel;
    QPushButton *installButton = nullptr;
    QPushButton *closeButton = nullptr;
    QPushButton *detailsButton = nullptr;
    QProgressBar *progressBar = nullptr;
};
