// What happens on Install: the click, the preview of what installing changes (started once the
// package is read), the question when it removes something or could not be checked, and then
// the installation (service/installation.cpp).

#include "app/setup.h"
#include "package/text.h"
#include "service/changepreview.h"
#include "service/installation.h"
#include "service/servicetext.h"

#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

void Setup::startInstall()
{
    handle(DialogLife::Event::Click);
}

void Setup::askRemovals()
{
    const QStringList &removals = changePreview->result().removals;
    const bool unchecked = removals.isEmpty();
    ask(QStringLiteral("setupRemovalQuestion"),
        unchecked ? T("Änderungen nicht geprüft", "Changes not checked")
                  : T("Pakete entfernen?", "Remove packages?"),
        unchecked ? T("Was die Installation von Orvelle %1 auf diesem System ändert, konnte "
                      "vorher nicht geprüft werden. Der Paketdienst kann dabei Pakete entfernen.",
                      "What installing Orvelle %1 changes on this system could not be checked "
                      "beforehand. The package service may remove packages while installing it.")
                        .arg(packageVersion)
                  : T("Die Installation von Orvelle %1 entfernt diese Pakete von diesem System: "
                      "%2.",
                      "Installing Orvelle %1 removes these packages from this system: %2.")
                        .arg(packageVersion, packageList(removals)),
        QString(),
        unchecked ? T("Trotzdem installieren", "Install Anyway")
                  : T("Entfernen und installieren", "Remove and Install"));
}

void Setup::ask(const QString &objectName, const QString &title, const QString &text,
                const QString &explanation, const QString &proceedText)
{
    auto *question =
        new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::NoButton, this);
    question->setObjectName(objectName);
    question->setTextFormat(Qt::PlainText);
    question->setInformativeText(explanation);
    QPushButton *proceed = question->addButton(proceedText, QMessageBox::DestructiveRole);
    QPushButton *cancel = question->addButton(T("Abbrechen", "Cancel"), QMessageBox::RejectRole);
    // Nothing is removed on a reflex: Return and Escape both keep everything as it is.
    question->setDefaultButton(cancel);
    question->setEscapeButton(cancel);
    question->setAttribute(Qt::WA_DeleteOnClose);
    const Stage asking = life.stage;
    connect(question, &QMessageBox::finished, this, [this, question, proceed, asking] {
        DialogLife::Facts known = facts();
        known.accepted = question->clickedButton() == proceed;
        // What was said while it was checked no longer applies; a refusal's reason stays.
        if (!known.accepted && life.stage == asking &&
            (installAllowed || asking == Stage::AskingRemoval))
            statusLabel->clear();
        handle(DialogLife::Event::QuestionAnswered, known);
    });
    question->open();
}

void Setup::startPreview()
{
    if (changePreview->running() || !installAllowed)
        return;
    if (databaseInterrupted(paths.dpkgUpdates)) {
        alsoInstallsLabel->setText(unknownText());
        refuseInstall(Outcome::End::DatabaseInterrupted);
        return;
    }
    showRemovals();
    alsoInstallsLabel->setText(T("Wird geprüft \u2026", "Checking\u2026"));
    alsoInstallsLabel->setToolTip(QString());
    ChangePreview::Subject subject;
    subject.packagePath = packagePath;
    subject.packageVersion = packageVersion;
    subject.packageInstalledSize = packageInstalledSize;
    // An unfinished Orvelle is finished by installing it again: the check that refuses a
    // reinstall which would change nothing is not for it.
    subject.installedVersion =
        offer == InstalledState::Offer::Repair ? QString() : installedVersion;
    subject.withSizes = expectedVersion.isEmpty();
    changePreview->start(subject);
}

void Setup::showPreview()
{
    const ChangePreview::Result &learned = changePreview->result();
    const bool repairable = expectedVersion.isEmpty();
    if (learned.refusal == Outcome::End::FilesDamaged && repairable) {
        // Reinstalling would not restore them; removing and installing again does.
        offer = InstalledState::Offer::RepairFiles;
        showEnd(Outcome::End::FilesDamaged, learned.refusalDetails);
    } else if (learned.refusal != Outcome::End::None) {
        refuseInstall(learned.refusal, learned.refusalDetails);
    } else if (learned.serviceMissing) {
        // Said at once; Install stays enabled so that it works once PackageKit is installed.
        showEnd(Outcome::End::ServiceMissing, learned.serviceError);
    } else if (offer == InstalledState::Offer::Repair) {
        // dpkg's reason, cleared when the preview started, is said again.
        showStatus(Outcome::End::Unfinished);
    }
    alsoInstallsLabel->setText(alsoInstallsText());
    showRemovals();
    // A self-update, and a click that came while the preview ran, go on once they know what
    // the installation changes.
    handle(DialogLife::Event::PreviewEnded);
}

void Setup::showRemovals()
{
    const ChangePreview::Result &learned = changePreview->result();
    removesLabel->setText(packageList(learned.removals));
    formLayout->setRowVisible(removesLabel, !learned.removals.isEmpty());
    if (changePreview->running() || !installAllowed || !details.isEmpty())
        return; // the result is not known yet, or a reason is behind Details
    // What the tooltip shows, where the keyboard and screen readers reach it too.
    QStringList lines;
    const auto section = [&lines](const QString &heading, const QStringList &packageIds) {
        if (packageIds.isEmpty())
            return;
        QStringList names;
        for (const QString &packageId : packageIds)
            names << packageNameOf(packageId);
        names.sort();
        if (!lines.isEmpty())
            lines << QString();
        lines << heading << names;
    };
    section(T("Installiert zusätzlich:", "Also installs:"), learned.adds);
    section(T("Entfernt:", "Removes:"), learned.removals);
    setDetails(lines.join(u'\n'));
}

QString Setup::alsoInstallsText()
{
    const ChangePreview::Result &learned = changePreview->result();
    if (!learned.listed) {
        alsoInstallsLabel->setToolTip(QString());
        return unknownText();
    }
    QStringList names;
    for (const QString &packageId : learned.adds)
        names << packageNameOf(packageId);
    names.sort();
    QStringList lines;
    for (qsizetype i = 0; i < names.size(); i += 5)
        lines << names.mid(i, 5).join(QStringLiteral(", "));
    alsoInstallsLabel->setToolTip(lines.join(u'\n'));

    const qsizetype count = learned.adds.size();
    if (count == 0)
        return T("Nichts weiter", "Nothing else");
    if (learned.download <= 0) {
        return count == 1 ? T("1 Paket aus den Paketquellen des Systems",
                              "1 package from the system's package sources")
                          : T("%1 Pakete aus den Paketquellen des Systems",
                              "%1 packages from the system's package sources")
                                .arg(count);
    }
    if (count == 1)
        return T("1 Paket aus den Paketquellen des Systems, %1 herunterzuladen",
                 "1 package from the system's package sources, %1 to download")
            .arg(sizeText(learned.download));
    return T("%1 Pakete aus den Paketquellen des Systems, %2 herunterzuladen",
             "%1 packages from the system's package sources, %2 to download")
        .arg(QString::number(count), sizeText(learned.download));
}

void Setup::refuseInstall(Outcome::End reason, const QString &detailText)
{
    installAllowed = false;
    handle(DialogLife::Event::Refused);
    showEnd(reason, detailText);
}

void Setup::requestInstall()
{
    if (databaseInterrupted(paths.dpkgUpdates)) {
        refuseInstall(Outcome::End::DatabaseInterrupted);
        return;
    }
    setDetails(QString());
    statusLabel->setText(
        T("Paketdienst wird vorbereitet \u2026", "Preparing the package service\u2026"));
    Installation::Subject subject;
    subject.packagePath = packagePath;
    subject.packageVersion = packageVersion;
    subject.packageArchitecture = packageArchitecture;
    // Whether a reinstall changed anything shows only in dpkg's own record. A repair installs
    // what its removal took.
    if (life.task != DialogLife::Task::Repair && !installedVersion.isEmpty() &&
        installedVersion == packageVersion)
        subject.reinstallMark = installedMark;
    installation->start(subject);
}
