#pragma once

#include "dialoglife.h"
#include "package/installedstate.h"
#include "package/readpackage.h"
#include "package/run.h"
#include "package/systempaths.h"
#include "service/installation.h"
#include "service/outcome.h"
#include "service/packagekit.h"

#include <QDBusConnection>
#include <QDialog>
#include <QTemporaryDir>

#include <functional>

class ChangePreview;
class EditorPreview;
class QFormLayout;
class QLabel;
class QProgressBar;
class QPushButton;

// The installer's one window: what it shows, and where it is in its life.
class Setup : public QDialog
{
    Q_OBJECT

public:
    // When to extract the package and start the tools that read it and the system: with
    // readPackage, or at once, before the widgets are built, so that the tools run meanwhile.
    // Starting at once uses the fixed paths; tests point them elsewhere and read later.
    enum class Reading { WithReadPackage, AtOnce };

    using Stage = DialogLife::Stage;

    explicit Setup(const QString &expectedVersion, Reading reading = Reading::WithReadPackage);
    ~Setup() override;

    static QLabel *label(const QString &text);

    void readPackage();
    // Reads the installed state without blocking the window, shows it and decides whether
    // installing is allowed; then tells whether the state could be determined.
    void refreshInstalled(const std::function<void(bool determined)> &then);
    void startInstall();

    void reject() override;

    Stage stage() const { return life.stage; }

    SystemPaths paths;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    // What the dialog knows now, for the rule of its life.
    DialogLife::Facts facts() const;
    // An event: the stage moves as DialogLife::next says, and its step is carried out.
    void handle(DialogLife::Event event);
    void handle(DialogLife::Event event, const DialogLife::Facts &known);
    void perform(DialogLife::Action action);
    void setStage(Stage stage);
    // Every button's text, enabled state and visibility, and the bar, from the stage and what
    // the dialog knows: the one place that sets them.
    void showStage();

    // Shows what dpkg says of the installed package and decides whether installing is allowed;
    // false when the state could not be determined.
    bool showInstalled(const InstalledReading &reading);
    // Sizes that follow the application font: the title's, the status line's least height, the
    // buttons' common height.
    void fitToFont();
    // Names what the installation would remove, or that it could not be checked, and installs
    // only once the user agrees.
    void askRemovals();
    // A question before the password: the action that goes ahead, and Cancel as the default;
    // its answer is an event of the dialog's life.
    void ask(const QString &objectName, const QString &title, const QString &text,
             const QString &explanation, const QString &proceedText);
    // The install request itself, once the installed state has just been read and allows it.
    void requestInstall();
    // The end of an installation: the installed state it read, its sentence, and then the
    // dialog idle again or done.
    void endAttempt(const Installation::Result &result);
    // The verified end: Open Orvelle, or for a self-update the product started.
    void finish();
    // Names what removing Orvelle, or repairing it, takes with it, and goes on only once the
    // user agrees.
    void askRemoval();
    // Why the removal's plan lets nothing be removed.
    void showPlanEnd();
    // After a removal: the installed state read again, then its sentence, and the carried
    // package's preview anew.
    void showRemovalEnd();
    // Writes an end's sentence on the status line and its details behind Details.
    void showEnd(Outcome::End end, const QString &detailText = QString());
    void showVerdict(const Outcome::Verdict &verdict);
    // The same on the status line alone, leaving Details as they are.
    void showStatus(Outcome::End end);
    void setDetails(const QString &text);
    void startProduct();
    // An installation could not help: stops before anyone is asked for a password.
    void refuseInstall(Outcome::End reason, const QString &detailText = QString());

    // The dialog's side of the change preview (app/install.cpp): starts it, shows what it
    // learned, and lets a waiting install go on.
    void startPreview();
    void showPreview();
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

    DialogLife::State life;
    QTemporaryDir tempDir;
    QString expectedVersion; // set by a later start's self-update too
    QString packagePath;
    PackageReading packageReading;
    QString packageVersion;
    QString packageArchitecture;
    qint64 packageInstalledSize = 0; // bytes, as the package declares; 0 when unknown
    QString installedVersion;
    QString installedArchitecture;
    InstalledState::Offer offer = InstalledState::Offer::Install;
    // What the system allows: the installed state and the plan leave installing possible.
    bool installAllowed = false;
    // When dpkg last unpacked the installed package, as last read.
    QByteArray installedMark;
    QString details;
    QDBusConnection bus;

    // What installing would change, asked of the service before the password; and the
    // installation itself.
    ChangePreview *changePreview;
    Installation *installation;
    // What removing Orvelle takes with it, and the removal.
    RemovalPlan *removalPlan;
    PackageRemoval *packageRemoval;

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
    QPushButton *removeButton = nullptr;
    QPushButton *detailsButton = nullptr;
    QProgressBar *progressBar = nullptr;
};
