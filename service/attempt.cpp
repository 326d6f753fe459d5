#include "app/busnames.h"
#include "app/setup.h"
#include "app/text.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

bool Setup::endAttempt()
{
    if (!transactionPath.isEmpty()) {
        bus.disconnect(service, transactionPath, transactionInterface, QStringLiteral("Finished"),
                       this, SLOT(finished(uint, uint, QDBusMessage)));
        bus.disconnect(service, transactionPath, transactionInterface, QStringLiteral("ErrorCode"),
                       this, SLOT(packageError(uint, QString, QDBusMessage)));
        bus.disconnect(service, transactionPath, propertiesInterface,
                       QStringLiteral("PropertiesChanged"), this,
                       SLOT(propertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)));
    }
    transactionPath.clear();
    ++generation; // voids a transaction reply that is still on its way
    running = false;
    cancelAllowed = false;
    cancelRequested = false;
    transactionReady = false;
    progressBar->hide();
    closeButton->setText(T("Schließen", "Close"));
    closeButton->setEnabled(true);
    const bool determined = refreshInstalled();
    // Disabling Install at the start moved the focus to Close; left there, Return would close
    // the dialog instead of offering the retry.
    if (installButton->isEnabled())
        installButton->setFocus();
    return determined;
}

void Setup::failure(const QString &summary, const QString &detailText)
{
    endAttempt();
    statusLabel->setText(summary);
    setDetails(detailText);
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
