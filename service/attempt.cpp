#include "app/setup.h"
#include "app/text.h"
#include "packagetransaction.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

void Setup::endAttempt(const std::function<void(bool determined)> &then)
{
    if (installTransaction) {
        installTransaction->abandon(PackageTransaction::Leave::Quietly);
        installTransaction->deleteLater(); // it may be reporting right now
        installTransaction = nullptr;
    }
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

void Setup::failure(const QString &summary, const QString &detailText)
{
    endAttempt([this, summary, detailText](bool) {
        statusLabel->setText(summary);
        setDetails(detailText);
    });
}

QString Setup::boundedDetails(const QString &text)
{
    // A service may send whole logs; the box only needs their start.
    return text.trimmed().left(8192);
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
