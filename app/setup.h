#pragma once

#include "package/run.h"

#include <QDBusConnection>
#include <QDialog>
#include <QHash>
#include <QTemporaryDir>

#include <memory>

class EditorPreview;
class QDBusError;
class QDBusMessage;
class QLabel;
class QProgressBar;
class QPushButton;
class QThread;
class QTimer;

// Where the installer finds what it works with. Fixed system paths in the product; tests point
// them at stub tools and packages of their own.
struct SystemPaths {
    QString packageResource = QStringLiteral(":/setup/orvelle.deb");
    QString dpkgDeb = QStringLiteral("/usr/bin/dpkg-deb");
    QString dpkg = QStringLiteral("/usr/bin/dpkg");
    QString dpkgQuery = QStringLiteral("/usr/bin/dpkg-query");
    QString product = QStringLiteral("/usr/bin/orvelle");
    // dpkg's journal: entries left here mean an interrupted run.
    QString dpkgUpdates = QStringLiteral("/var/lib/dpkg/updates");
};

// The installer's one window and the single record of all its state.
class Setup : public QDialog
{
    Q_OBJECT

public:
    // When to extract the package and start the tools that read it and the system: with
    // readPackage, or at once, before the widgets are built, so that the tools run meanwhile.
    // Starting at once uses the fixed paths; tests point them elsewhere and read later.
    enum class Reading { WithReadPackage, AtOnce };

    explicit Setup(const QString &expectedVersion, Reading reading = Reading::WithReadPackage);
    ~Setup() override;

    static QLabel *label(const QString &text);

    void readPackage();
    bool refreshInstalled();
    // Shows what the installed-state query answered and decides whether installing is allowed.
    bool showInstalled(const ToolResult &query);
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
    void previewPackage(uint info, const QString &packageId, const QString &,
                        const QDBusMessage &signal);
    void previewDetails(const QVariantMap &values, const QDBusMessage &signal);
    void previewError(uint code, const QString &message, const QDBusMessage &signal);
    void previewFinished(uint exit, uint, const QDBusMessage &signal);

private:
    void startReading();
    template <typename Callback>
    void call(const QString &method, const QList<QVariant> &arguments, Callback callback);
    // The install request itself, once the installed state has just been read and allows it.
    void requestInstall();
    void dbusError(const QDBusError &error);
    void failure(const QString &summary, const QString &detailText);
    void setDetails(const QString &text);
    static QString boundedDetails(const QString &text);
    bool endAttempt();
    void requestCancel();
    void cancelTransaction();
    void serviceLost();
    void showProgress();
    void startProduct();
    ToolCall installedQuery() const;
    QByteArray lastModified();
    bool databaseInterrupted() const;
    QString damagedFiles();
    void refuseInstall(const QString &reason, const QString &detailText);

    void startPreview();
    void previewTransaction(const QString &method, const QList<QVariant> &arguments);
    template <typename Callback>
    void previewCall(const QString &method, const QList<QVariant> &arguments, Callback callback);
    void endPreview(const QString &rowText);
    void previewUnknown();
    void previewMissingService(const QDBusError &error);
    QString previewSummary(bool sized);

    friend struct SetupProbe; // read access for the tests

    QTemporaryDir tempDir;
    const QString expectedVersion;
    QString packagePath;
    bool readingStarted = false;
    // Extracting the package and reading it and the system, on a thread of their own.
    struct PackageReadings {
        bool extracted = false;
        QList<ToolResult> results;
    };
    std::unique_ptr<QThread> readingThread; // until readPackage has waited for it
    PackageReadings packageReadings;        // written by that thread alone while it runs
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
    // The dpkg record of the installed package before a reinstall; unchanged afterwards means
    // the service installed nothing.
    QByteArray reinstallMark;

    // The preview: a simulated installation in a transaction of its own, then the download
    // sizes of what it would add. Never shares a path, flag or connection with an attempt.
    bool previewing = false;
    bool previewSizing = false; // the second step: asking for the sizes
    QString previewPath;
    quint64 previewGeneration = 0;
    quint32 previewErrorCode = 0;
    QString previewErrorText;
    QStringList previewPackages; // what the simulation would add besides Orvelle
    bool previewInstallsItself = false;
    QHash<QString, qint64> previewSizes; // download size by package id

    // Owned by the dialog through Qt's parent-child links.
    EditorPreview *editorPreview;
    QLabel *packageVersionLabel;
    QLabel *installedVersionLabel;
    QLabel *packageLabel;
    QLabel *alsoInstallsLabel;
    QLabel *statusLabel;
    QPushButton *installButton = nullptr;
    QPushButton *closeButton = nullptr;
    QPushButton *detailsButton = nullptr;
    QProgressBar *progressBar = nullptr;
    QTimer *previewTimer = nullptr;
};
