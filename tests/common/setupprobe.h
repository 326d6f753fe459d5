#pragma once

#include "app/setup.h"
#include "service/changepreview.h"
#include "service/installation.h"
#include "service/packageremoval.h"
#include "service/packagetransaction.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDeadlineTimer>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

// The tests' view into the dialog: its stage, what it read, its widgets, the installation's and
// the preview's state, and the private steps that tests drive directly.
struct SetupProbe {
    explicit SetupProbe(Setup &setup) : s(setup) {}
    Setup &s;

    const QTemporaryDir &tempDir() const { return s.tempDir; }
    QString expectedVersion() const { return s.expectedVersion; }
    QString packagePath() const { return s.packagePath; }
    QString packageVersion() const { return s.packageVersion; }
    QString packageArchitecture() const { return s.packageArchitecture; }
    QString installedVersion() const { return s.installedVersion; }
    QString installedArchitecture() const { return s.installedArchitecture; }
    Setup::Stage stage() const { return s.stage(); }
    QString transactionPath() const { return s.installation->transactionPath; }
    QString details() const { return s.details; }
    // An installation or a removal runs.
    bool running() const { return DialogLife::attemptRuns(s.stage()); }
    // A click starts the attempt once the installed state is read again. The attempt creates
    // its transaction while `running` is set: seeing that creation tells that it began, even
    // when a refusal ended it within the same pass of events.
    bool startedAfterClick(int timeoutMs = 20000) const
    {
        struct AttemptWatch : QObject {
            explicit AttemptWatch(Setup &setup) : s(setup) { s.installEventFilter(this); }
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::ChildAdded && (s.stage() == Setup::Stage::Installing ||
                                                            s.stage() == Setup::Stage::Cancelling))
                    began = true;
                return false;
            }
            Setup &s;
            bool began = false;
        } watch(s);
        s.installation->installEventFilter(&watch);
        const QDeadlineTimer deadline(timeoutMs);
        while (!watch.began && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        return watch.began;
    }
    // No attempt runs, and the last one has written its outcome.
    bool idle() const { return !running() && s.stage() != Setup::Stage::Ending; }
    bool cancelAllowed() const { return s.installation->cancelAllowed; }
    bool cancelRequested() const { return s.installation->cancelRequested; }
    bool transactionReady() const { return s.installation->transactionReady; }
    bool packageValid() const
    {
        return s.stage() != Setup::Stage::Reading && s.stage() != Setup::Stage::Unusable;
    }
    qint64 packageInstalledSize() const { return s.packageInstalledSize; }
    bool installAllowed() const { return s.installAllowed; }
    bool installCompleted() const { return s.stage() == Setup::Stage::Done; }
    quint32 errorCode() const { return s.installation->errorCode; }
    bool previewing() const { return s.changePreview->running(); }
    QString previewPath() const
    {
        const PackageTransaction *transaction = s.changePreview->transaction;
        return transaction && transaction->active() ? transaction->path() : QString();
    }
    QObject *installTransaction() const { return s.installation->transaction; }
    QStringList previewRemovals() const { return s.changePreview->result().removals; }
    quint32 previewErrorCode() const { return s.changePreview->errorCode; }

    QLabel *packageVersionLabel() const { return s.packageVersionLabel; }
    QLabel *installedVersionLabel() const { return s.installedVersionLabel; }
    QLabel *packageLabel() const { return s.packageLabel; }
    QLabel *alsoInstallsLabel() const { return s.alsoInstallsLabel; }
    QLabel *removesLabel() const { return s.removesLabel; }
    QLabel *statusLabel() const { return s.statusLabel; }
    QPushButton *installButton() const { return s.installButton; }
    QPushButton *closeButton() const { return s.closeButton; }
    QPushButton *detailsButton() const { return s.detailsButton; }
    QPushButton *removeButton() const { return s.removeButton; }
    DialogLife::Task task() const { return s.life.task; }
    // The question before removing or repairing, while it is open.
    QMessageBox *removeQuestion() const
    {
        auto *question = s.findChild<QMessageBox *>(QStringLiteral("setupRemoveQuestion"));
        return question && question->isVisible() ? question : nullptr;
    }
    // Its button that goes on: Cancel is the default.
    QAbstractButton *removeQuestionProceed() const
    {
        QMessageBox *question = removeQuestion();
        if (!question)
            return nullptr;
        for (QAbstractButton *button : question->buttons()) {
            if (button != question->defaultButton())
                return button;
        }
        return nullptr;
    }
    QTimer *removalSilence() const { return s.packageRemoval->silence; }
    QProgressBar *progressBar() const { return s.progressBar; }
    QTimer *previewTimer() const { return s.changePreview->bound; }
    QTimer *silenceTimer() const { return s.installation->silenceTimer; }

    void setDetails(const QString &text) { s.setDetails(text); }
    // A preview's handling of the service's Package and then Details signals, without a service:
    // what it would add and remove, what that downloads and whether it refuses for want of space.
    static ChangePreview::Result previewOf(ChangePreview &preview,
                                           const QList<QPair<uint, QString>> &packages,
                                           const QList<QVariantMap> &details,
                                           const ChangePreview::Subject &subject = {})
    {
        preview.subject = subject;
        preview.isRunning = true;
        for (const auto &[info, packageId] : packages)
            preview.package(info, packageId);
        preview.sizing = true;
        for (const QVariantMap &values : details)
            preview.details(values);
        preview.refuseWithoutSpace(preview.uncachedDownloadSize());
        preview.isRunning = preview.sizing = false;
        return preview.result();
    }
};
