// The dialog's side of an installation: what it shows while the installation runs, Cancel and
// Close, and the sentence at its end.

#include "callerstart.h"
#include "setup.h"

#include "package/text.h"
#include "service/installation.h"
#include "service/servicetext.h"

#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

void Setup::endAttempt(const Installation::Result &result)
{
    // The sentence is the last word, after the installed state that the verdict was made from.
    showInstalled(result.installed);
    showVerdict(result.verdict);
    // A repair whose installation did not happen leaves Orvelle removed: said so.
    if (life.task == DialogLife::Task::Repair && result.verdict.end != Outcome::End::Installed &&
        installedState(result.installed, packageVersion).version.isEmpty())
        statusLabel->setText(statusLabel->text() + u' ' +
                             Outcome::describe(Outcome::End::RepairNotInstalled).status);
    DialogLife::Facts known = facts();
    known.verified = result.verdict.end == Outcome::End::Installed;
    handle(DialogLife::Event::InstallationEnded, known);
    // Disabling Install at the start moved the focus to Close; left there, Return would close
    // the dialog instead of offering the retry.
    if (life.stage == Stage::Idle && installButton->isEnabled())
        installButton->setFocus();
}

void Setup::finish()
{
    if (expectedVersion.isEmpty()) {
        installButton->setDefault(true);
        installButton->setFocus();
    } else {
        closeButton->setDefault(true);
        closeButton->setFocus();
        startProduct();
    }
}

void Setup::startProduct()
{
    // As root on a user's behalf (sudo, pkexec, su), the product runs as that user or not at all.
    const CallerStart::Caller caller = CallerStart::currentCaller();
    QString error;
    if (caller.kind == CallerStart::Caller::Nobody
            ? QProcess::startDetached(paths.product, {}, QDir::homePath())
            : CallerStart::startAsCaller(caller, paths.product, &error)) {
        accept(); // the installer's work is done
        return;
    }
    if (caller.kind != CallerStart::Caller::Nobody) {
        const QString addition = Outcome::describe(Outcome::End::StartFromDesktop).status;
        // Added to the outcome's sentence once, however often Open Orvelle is pressed.
        if (!statusLabel->text().endsWith(addition))
            statusLabel->setText(statusLabel->text() + u' ' + addition);
        setDetails(error); // which step could not be taken safely
        return;
    }
    showStatus(Outcome::End::ProductNotStarted);
}

void Setup::reject()
{
    handle(DialogLife::Event::Close);
}

void Setup::closeEvent(QCloseEvent *event)
{
    if (!DialogLife::attemptRuns(life.stage)) {
        QDialog::closeEvent(event);
        return;
    }
    // Never close under a running installation; treat it as a request to cancel.
    event->ignore();
    handle(DialogLife::Event::Close);
}

void Setup::showEnd(Outcome::End end, const QString &detailText)
{
    showVerdict({end, {packageVersion, detailText, {}}});
}

void Setup::showVerdict(const Outcome::Verdict &verdict)
{
    const Outcome::Sentence sentence = Outcome::describe(verdict.end, verdict.facts);
    statusLabel->setText(sentence.status);
    setDetails(sentence.details);
}

void Setup::showStatus(Outcome::End end)
{
    statusLabel->setText(Outcome::describe(end, {packageVersion, {}, {}}).status);
}

void Setup::setDetails(const QString &text)
{
    details = boundedDetails(text);
    showStage(); // Details shows where there are some
}
