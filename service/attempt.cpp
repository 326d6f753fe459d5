#include "app/setup.h"
#include "app/text.h"
#include "packagetransaction.h"
#include "servicetext.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

void Setup::endAttempt(const std::function<void(bool determined)> &then)
{
    PackageTransaction::release(installTransaction, PackageTransaction::Leave::Quietly);
    silenceTimer->stop();
    running = false;
    cancelAllowed = false;
    cancelRequested = false;
    transactionReady = false;
    progressBar->hide();
    closeButton->setText(T("Schließen", "Close"));
    closeButton->setEnabled(true);
    endingAttempt = true;
    refreshInstalled([this, then](bool determined) {
        endingAttempt = false;
        // Disabling Install at the start moved the focus to Close; left there, Return would
        // close the dialog instead of offering the retry.
        if (installButton->isEnabled())
            installButton->setFocus();
        then(determined);
    });
}

void Setup::failure(Outcome::End end, const QString &detailText)
{
    endAttempt([this, end, detailText](bool) { showEnd(end, detailText); });
}

void Setup::showEnd(Outcome::End end, const QString &detailText, const QStringList &removed)
{
    const Outcome::Sentence sentence =
        Outcome::describe(end, {packageVersion, detailText, removed});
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
    // Since Qt 6.7 the button box lays its buttons out anew when one is shown or hidden, hiding
    // each for a moment: the focus, and Return with it, would pass to the next button.
    QWidget *const focused = focusWidget();
    detailsButton->setVisible(!details.isEmpty());
    if (focused && focusWidget() != focused && focused->isVisible() && focused->isEnabled())
        focused->setFocus();
}
