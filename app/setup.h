#pragma once

#include "package/installedfiles.h"
#include "package/run.h"
#include "package/systempaths.h"
#include "service/outcome.h"
#include "service/packagekit.h"

#include <QDBusConnection>
#include <QDialog>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class ChangePreview;
class EditorPreview;
class PackageTransaction;
class QDBusMessage;
class QFormLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QThread;
class QTimer;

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
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    // What the installation's transaction reports.
    void statusChanged(PackageKit::Status status);
    void percentageChanged(uint value);
    void allowCancelChanged(bool allowed);
    void installError(uint code, const QString &message);
    void installFinished(uint exit);
    void recordRemoval(uint info, const QString &packageId);

    void startReading();
    // Sizes that follow the application font: the title's, the status line's least height, the
    // buttons' common height.
    void fitToFont();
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
    // Ends the attempt; its sentence follows once the installed state is read again.
    void failure(Outcome::End end, const QString &detailText = QString());
    // Writes an end's sentence on the status line and its details behind Details.
    void showEnd(Outcome::End end, const QString &detailText = QString(),
                 const QStringList &removed = QStringList());
    // The same on the status line alone, leaving Details as they are.
    void showStatus(Outcome::End end);
    void setDetails(const QString &text);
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
    // An installation could not help: stops before anyone is asked for a password.
    void refuseInstall(Outcome::End reason, const QString &detailText = QString());

    // The dialog's side of the change preview (app/install.cpp): starts it, shows what it
    // learned, and lets a waiting install go on.
    void startPreview();
    void showPreview();
    void previewEnded();
    void showRemovals();
    QString alsoInstallsText();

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
    quint32 transactionStatus = PackageKit::StatusUnknown;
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

    // What installing would change, asked of the service before the password.
    ChangePreview *changePreview;

    // Owned by the dialog through Qt's parent-child links.
    EditorPreview *editorPreview;
    QLabel *titleLabel = nullptr;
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
    // A running transaction that reports nothing for this long has stopped answering.
    QTimer *silenceTimer = nullptr;
};
