// The dialog's side of removing Orvelle, and of the removal a repair begins with: the question
// that names what goes, and the sentence at the end.

#include "setup.h"

#include "package/text.h"
#include "service/changepreview.h"
#include "service/packageremoval.h"
#include "service/servicetext.h"

#include <QLabel>
#include <QPushButton>

void Setup::askRemoval()
{
    const RemovalPlan::Result &plan = removalPlan->result();
    const bool repair = life.task == DialogLife::Task::Repair;
    const QString version = plan.version.isEmpty() ? installedVersion : plan.version;
    QString explanation =
        repair ? T("Orvelle wird entfernt und aus diesem Installationsprogramm neu installiert; "
                   "seine Konfigurationsdateien bleiben erhalten. Das System fragt zweimal nach "
                   "dem Passwort.",
                   "Orvelle is removed and installed again from this installer; its "
                   "configuration files are kept. The system asks for the password twice.")
               : T("Seine Konfigurationsdateien bleiben erhalten.",
                   "Its configuration files are kept.");
    // What depends on Orvelle goes with it, and is named before anything happens.
    if (!plan.alsoRemoved.isEmpty())
        explanation = T("Mit Orvelle werden auch diese Pakete entfernt, die es brauchen: %1.",
                        "Removing Orvelle also removes these packages that depend on it: %1.")
                          .arg(packageList(plan.alsoRemoved)) +
                      u' ' + explanation;
    ask(QStringLiteral("setupRemoveQuestion"),
        repair ? T("Orvelle reparieren", "Repair Orvelle")
               : T("Orvelle entfernen", "Remove Orvelle"),
        repair ? T("Orvelle %1 reparieren?", "Repair Orvelle %1?").arg(version)
               : T("Orvelle %1 entfernen?", "Remove Orvelle %1?").arg(version),
        explanation, repair ? T("Reparieren", "Repair") : T("Entfernen", "Remove"));
}

void Setup::showPlanEnd()
{
    const RemovalPlan::Result &plan = removalPlan->result();
    showVerdict({plan.end, {installedVersion, plan.details, plan.essential}});
}

void Setup::showRemovalEnd()
{
    const PackageRemoval::Result &removal = packageRemoval->result();
    const Outcome::Verdict verdict{removal.end,
                                   {installedVersion, removal.details, removal.alsoRemoved}};
    refreshInstalled([this, verdict](bool) {
        showVerdict(verdict);
        // The Remove button that had the focus is gone: Return offers the install, not Close.
        if (installButton->isEnabled())
            installButton->setFocus();
        // With Orvelle gone, what installing the carried package changes is asked anew.
        if (verdict.end == Outcome::End::Removed && life.stage == Stage::Idle && installAllowed)
            startPreview();
    });
}
