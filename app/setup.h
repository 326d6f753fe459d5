#pragma once

#include "package/installedfiles.h"
#include "package/run.h"
#include "service/packagekit.h"

#include <QDBusConnection>
#include <QDialog>
#include <QHash>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class EditorPreview;
class PackageTransaction;
class QDBusError;
class QDBusMessage;
class QFormLayout;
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
    // Where apt keeps downloaded archives, and where installed packages put their files.
    QString downloadCache = QStringLiteral("/var/cache/apt/archives");
    QString programFiles = QStringLiteral("/usr");
    // Where the package service puts the package's files, and dpkg's list of them.
    QString installRoot = QStringLiteral("/");
    QString installedFileList = QStringLiteral("/var/lib/dpkg/info/orvelle.list");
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
    // Reads the installed state without blocking the window, shows it and decides whether
    // installing is allowed; then tells whether the state could be determined.
    void refreshInstalled(const std::function<void(bool determined)> &then);
    // Shows what the installed-state query answered, with the version comparison that followed
    // it when the versions differ, and decides whether installing is allowed.
    bool showInstalled(const ToolResult &query, const ToolResult &comparison);
    void startInstall();

    void reject() override;

    SystemPaths paths;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    // What the installation's transaction reports.
    void propertiesChanged(const QVariantMap &values);
    void packageError(uint code, const QString &message);
    void finished(uint exit);
    void installPackage(uint info, const QString &packageId);
    // What the preview's transactions report.
    void previewPackage(uint info, const QString &packageId);
    void previewDetails(const QVariantMap &values);
    void previewError(uint code, const QString &message);
    void previewFinished(uint exit);

private:
    void startReading();
    // The install request itself, once the installed state has just been read and allows it.
    void requestInstall();
    // Once Install was pressed and the preview knows what the installation changes: asks when it
    // removes something or could not be checked, and installs otherwise.
    void proceedToInstall();
    // Names what the installation would remove, or that it could not be checked, and installs
    // only once the user agrees.
    void askRemovals();
    // Whether the preview could not learn what the installation changes although the service is
    // there to ask.
    bool planUnknown() const;
    // After the installed state is read again: compares the installed files with the carried
    // ones where the service reports success, then shows the outcome.
    void concludeAttempt(uint exit, quint32 error, const QStringList &removed, bool determined);
    // The carried version is installed now, and dpkg unpacked it during this attempt.
    bool installedByAttempt() const;
    void showOutcome(uint exit, quint32 error, const QStringList &removed, bool determined,
                     const InstalledFiles &files);
    // Reads the carried package's files while the service works, so that the comparison after
    // its end has only the installed files left to read; then hands them on.
    void withCarriedFiles(const std::function<void(std::shared_ptr<const CarriedFiles>)> &then);
    void dbusError(const QDBusError &error);
    void failure(const QString &summary, const QString &detailText);
    void setDetails(const QString &text);
    static QString boundedDetails(const QString &text);
    // Returns the dialog to idle, then re-reads the installed state and tells whether it could
    // be determined; an outcome is written after that, so that it is the last word.
    void endAttempt(const std::function<void(bool determined)> &then);
    void requestCancel();
    void cancelTransaction();
    void serviceLost();
    void showProgress();
    // Restarts the bound within which a running transaction must report something.
    void watchSilence();
    void startProduct();
    ToolCall installedQuery() const;
    // The installed version when the query says the package is installed, otherwise empty.
    static QString installedVersionIn(const ToolResult &query);
    ToolCall lastModifiedQuery() const;
    // Whether the installed version is older than the carried one: only dpkg can tell.
    static ToolCall comparisonCall(const QString &dpkg, const QString &installed,
                                   const QString &carried);
    bool databaseInterrupted() const;
    static QString damagedFiles(const ToolResult &verify);
    void refuseInstall(const QString &reason, const QString &detailText);

    void startPreview();
    void startPreviewTransaction(const QString &method, const QVariantList &arguments);
    void endPreview(const QString &rowText);
    void previewEnded();
    void checkReinstall();
    void refuseDependencies(const QString &serviceText);
    qint64 uncachedDownloadSize() const;
    void refuseWithoutSpace(qint64 download);
    void showRemovals();
    void previewUnknown();
    void previewMissingService(const QDBusError &error);
    QString previewSummary(bool sized);

    friend struct SetupProbe; // read access for the tests

    // The process around the dialog: signals, a later start of the installer, its folder
    // (app/setupprocess.cpp).
public:
    // Where the package is extracted; empty when the folder could not be made.
    QString temporaryFolder() const;
    // Ends the dialog as Close does when idle; a running installation is left to the service.
    void leave();
    // A later start asked for this dialog, with its --update-to value (empty for a plain start).
    void bringForward(const QString &updateTo);

private:
    void takeSelfUpdate(const QString &version);

    QTemporaryDir tempDir;
    QString expectedVersion; // set by a later start's self-update too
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
    qint64 packageInstalledSize = 0; // bytes, as the package declares; 0 when unknown
    QString installedVersion;
    QString installedArchitecture;
    // When dpkg last unpacked the installed package, as last read.
    QByteArray installedMark;
    QString details;
    QDBusConnection bus;
    bool running = false;
    bool cancelAllowed = false;
    bool cancelRequested = false;
    bool transactionReady = false;
    bool packageValid = false;
    bool installAllowed = false;
    bool installCompleted = false;
    bool endingAttempt = false; // over; its outcome follows once the installed state is read
    bool checkingBeforeInstall = false; // Install was pressed; the installed state is re-read
    // A self-update waits for the preview to learn whether anything would be removed.
    bool selfUpdateWaiting = false;
    // Install was pressed while the preview still ran; it goes on once the preview has ended.
    bool installWaiting = false;
    quint32 errorCode = 0;
    // The transaction's last reported Percentage and Status, which together decide the bar.
    quint32 percentage = PackageKit::PercentageUnknown;
    quint32 transactionStatus = 0;
    bool waitedForLock = false; // the service reported waiting for the lock during this attempt
    // The installation's transaction while an attempt has one.
    PackageTransaction *installTransaction = nullptr;
    // The dpkg record of the installed package before a reinstall; unchanged afterwards means
    // the service installed nothing.
    QByteArray reinstallMark;
    QStringList installRemovals; // what the installation's transaction reported removing
    // What the carried package installs, once read; and who waits for it while it is read.
    std::shared_ptr<const CarriedFiles> carriedFiles;
    bool carriedFilesReading = false;
    QList<std::function<void(std::shared_ptr<const CarriedFiles>)>> carriedFilesWaiting;

    // The preview: a simulated installation in a transaction of its own, then the download
    // sizes of what it would add. Never shares a path, flag or connection with an attempt.
    bool previewing = false;
    bool previewSizing = false;    // the second step: asking for the sizes
    bool previewVerifying = false; // nothing else to install; checking the installed files
    PackageTransaction *previewTransaction = nullptr;
    quint32 previewErrorCode = 0;
    QString previewErrorText;
    QStringList previewPackages; // what the simulation would add besides Orvelle
    QStringList previewRemovals; // what it would remove
    bool previewInstallsItself = false;
    bool previewPlanKnown = false;      // the simulation ended and listed what changes
    bool previewServiceMissing = false; // nothing on the bus provides the service
    // By name, version and architecture: what each would download, and where the service says
    // so, what it takes once installed; -1 where its figure cannot be right.
    QHash<QString, qint64> previewSizes;
    QHash<QString, qint64> previewUnpackedSizes;

    // Owned by the dialog through Qt's parent-child links.
    EditorPreview *editorPreview;
    QLabel *packageVersionLabel;
    QLabel *installedVersionLabel;
    QLabel *packageLabel;
    QLabel *alsoInstallsLabel;
    QLabel *removesLabel;
    QFormLayout *formLayout = nullptr;
    QLabel *statusLabel;
    QPushButton *installButton = nullptr;
    QPushButton *closeButton = nullptr;
    QPushButton *detailsButton = nullptr;
    QProgressBar *progressBar = nullptr;
    QTimer *previewTimer = nullptr;
    // A running transaction that reports nothing for this long has stopped answering.
    QTimer *silenceTimer = nullptr;
};
