#include "setup.h"

#include "editorpreview.h"
#include "lifecycle.h"
#include "package/text.h"
#include "service/busnames.h"
#include "service/changepreview.h"
#include "service/installation.h"
#include "service/packageremoval.h"
#include "service/servicetext.h"

#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace
{
const char *const installStyle =
    "QPushButton { background: #315cd3; color: white; border: 1px solid #315cd3;"
    "border-radius: 6px; padding: 7px 16px; font-weight: 600; }"
    "QPushButton:hover { background: #294db4; }"
    "QPushButton:focus { border: 2px solid palette(highlight); padding: 6px 15px; }"
    "QPushButton:disabled { background: palette(button); color: palette(button-text);"
    "border-color: palette(mid); }";

// The title's size on Qt's default font of 9 pt was 22 pt; it follows the desktop's text size.
constexpr qreal titleScale = 22.0 / 9.0;

// The logo, drawn at the pixel density of the screen it is painted on at that moment: a window
// may reach its screen, or a fractional scale, only after it was built.
class Logo : public QWidget
{
public:
    explicit Logo(const QIcon &icon) : icon(icon) { setFixedSize(56, 56); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The pixels per logical pixel of what is painted on: the screen's backing store, or an
        // image of another density that the window is rendered into.
        const QTransform toDevice = painter.deviceTransform();
        const qreal ratio = std::max(std::hypot(toDevice.m11(), toDevice.m12()), 1.0);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(rect(), icon.pixmap(size(), ratio));
    }

private:
    QIcon icon;
};

QIcon logoIcon()
{
    QIcon icon(QStringLiteral(":/setup/orvelle.png"));
    // Taken whatever the screens' density at this moment, which QIcon alone would ask.
    const QString twice = QStringLiteral(":/setup/orvelle@2x.png");
    if (QFile::exists(twice))
        icon.addFile(twice);
    return icon;
}
} // namespace

Setup::Setup(const QString &expectedVersion, Reading reading)
    : expectedVersion(expectedVersion),
      packagePath(tempDir.filePath(QStringLiteral("orvelle.deb"))),
      bus(QDBusConnection::systemBus()), packageVersionLabel(label(QStringLiteral("\u2026"))),
      installedVersionLabel(label(QStringLiteral("\u2026"))),
      packageLabel(label(QStringLiteral("Linux"))),
      alsoInstallsLabel(label(QStringLiteral("\u2026"))), removesLabel(label(QString())),
      statusLabel(label(
          T("Installationspaket wird gelesen \u2026", "Reading the installation package\u2026")))
{
    if (reading == Reading::AtOnce) {
        // The process's own folder from here on: however the process ends, it goes.
        Lifecycle::claimFolder(temporaryFolder());
        packageReading.start(paths, packagePath, tempDir.isValid());
    }
    qRegisterMetaType<QDBusMessage>();

    setWindowTitle(T("Orvelle installieren", "Install Orvelle"));
    setWindowIcon(logoIcon());

    // Narrower, the status line's sentences would take more lines than a small screen has room
    // for; a screen 464 wide still holds it.
    setMinimumWidth(440);
    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(24, 20, 24, 20);
    mainLayout->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->addWidget(new Logo(windowIcon()));
    header->addSpacing(4);
    auto *titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(1);
    titleLabel = label(QStringLiteral("Orvelle"));
    titleColumn->addWidget(titleLabel);
    titleColumn->addWidget(
        label(T("Installation für Linux · Tessmark GmbH", "Linux installer · Tessmark GmbH")));
    header->addLayout(titleColumn);
    header->addStretch();
    mainLayout->addLayout(header);

    editorPreview = new EditorPreview(this);
    mainLayout->addWidget(editorPreview, 1);

    auto *form = formLayout = new QFormLayout;
    form->setHorizontalSpacing(22);
    form->setVerticalSpacing(4);
    form->addRow(label(T("Paketversion", "Package version")), packageVersionLabel);
    form->addRow(label(T("Installierte Version", "Installed version")), installedVersionLabel);
    form->addRow(label(T("Paket", "Package")), packageLabel);
    alsoInstallsLabel->setObjectName(QStringLiteral("setupAlsoInstalls"));
    alsoInstallsLabel->setWordWrap(true); // the German count and size need two lines at 600 px
    form->addRow(label(T("Installiert zusätzlich", "Also installs")), alsoInstallsLabel);
    // A self-update installs at once; there is no preview to show.
    form->setRowVisible(alsoInstallsLabel, expectedVersion.isEmpty());
    removesLabel->setObjectName(QStringLiteral("setupRemoves"));
    removesLabel->setWordWrap(true);
    form->addRow(label(T("Entfernt", "Removes")), removesLabel);
    form->setRowVisible(removesLabel, false); // until the preview finds something to remove
    mainLayout->addLayout(form);

    statusLabel->setObjectName(QStringLiteral("setupStatus"));
    statusLabel->setWordWrap(true);
    mainLayout->addWidget(statusLabel);

    progressBar = new QProgressBar;
    progressBar->setAccessibleName(T("Installationsfortschritt", "Installation progress"));
    mainLayout->addWidget(progressBar);

    auto *buttons = new QDialogButtonBox;
    installButton = buttons->addButton(T("Installieren", "Install"), QDialogButtonBox::AcceptRole);
    installButton->setObjectName(QStringLiteral("setupInstall"));
    installButton->setStyleSheet(QString::fromLatin1(installStyle));
    installButton->setDefault(true);
    closeButton = buttons->addButton(T("Schließen", "Close"), QDialogButtonBox::RejectRole);
    removeButton = buttons->addButton(T("Orvelle entfernen \u2026", "Remove Orvelle\u2026"),
                                      QDialogButtonBox::ActionRole);
    removeButton->setObjectName(QStringLiteral("setupRemove"));
    removeButton->setAutoDefault(false); // Return never removes
    detailsButton = buttons->addButton(QStringLiteral("Details"), QDialogButtonBox::HelpRole);

    connect(installButton, &QPushButton::clicked, this, &Setup::startInstall);
    connect(closeButton, &QPushButton::clicked, this, &Setup::reject);
    connect(removeButton, &QPushButton::clicked, this,
            [this] { handle(DialogLife::Event::RemoveClick); });
    connect(detailsButton, &QPushButton::clicked, this, [this] {
        QMessageBox box(QMessageBox::Information, T("Paketdienst", "Package service"), details,
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    });
    mainLayout->addWidget(buttons);
    fitToFont();

    changePreview = new ChangePreview(bus, paths, this);
    connect(changePreview, &ChangePreview::ended, this, &Setup::showPreview);

    using DialogLife::Event;
    installation = new Installation(bus, paths, this);
    connect(installation, &Installation::requesting, this, [this] {
        statusLabel->setText(T("Systemfreigabe für die Installation wird angefordert \u2026",
                               "Requesting system authorization for installation\u2026"));
        showStage();
    });
    connect(installation, &Installation::statusChanged, this, [this](PackageKit::Status status) {
        showStage(); // the bar reads the status too
        if (life.stage != Stage::Installing)
            return; // "Cancelling installation…" stays until the end
        const QString text = transactionStatusText(status);
        if (!text.isNull())
            statusLabel->setText(text);
    });
    connect(installation, &Installation::percentageChanged, this, &Setup::showStage);
    connect(installation, &Installation::cancelPossibleChanged, this, &Setup::showStage);
    connect(installation, &Installation::cancelRefused, this,
            [this] { handle(Event::CancelRefused); });
    connect(installation, &Installation::concluding, this,
            [this] { handle(Event::InstallationConcluding); });
    connect(installation, &Installation::ended, this,
            [this] { endAttempt(installation->result()); });

    removalPlan = new RemovalPlan(bus, paths, this);
    connect(removalPlan, &RemovalPlan::ended, this, [this] { handle(Event::RemovalPlanned); });
    packageRemoval = new PackageRemoval(bus, paths, this);
    connect(packageRemoval, &PackageRemoval::requestMade, this, [this] {
        statusLabel->setText(T("Systemfreigabe für das Entfernen wird angefordert \u2026",
                               "Requesting system authorization for the removal\u2026"));
        showStage();
    });
    connect(packageRemoval, &PackageRemoval::statusChanged, this,
            [this](PackageKit::Status status) {
                showStage(); // the bar reads the status too
                if (life.stage != Stage::Removing)
                    return; // "Cancelling the removal…" stays until the end
                const QString text = removalStatusText(status);
                if (!text.isNull())
                    statusLabel->setText(text);
            });
    connect(packageRemoval, &PackageRemoval::percentageChanged, this, &Setup::showStage);
    connect(packageRemoval, &PackageRemoval::allowCancelChanged, this, &Setup::showStage);
    connect(packageRemoval, &PackageRemoval::cancelRefused, this,
            [this] { handle(Event::CancelRefused); });
    connect(packageRemoval, &PackageRemoval::ended, this, [this] {
        DialogLife::Facts known = facts();
        known.removed = packageRemoval->result().end == Outcome::End::Removed;
        handle(Event::RemovalEnded, known);
    });

    auto *watcher = new QDBusServiceWatcher(service, bus,
                                            QDBusServiceWatcher::WatchForRegistration |
                                                QDBusServiceWatcher::WatchForUnregistration,
                                            this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            [this] { handle(Event::ServiceGone); });
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this,
            [this] { handle(Event::ServiceBack); });
    showStage();
}

Setup::~Setup() = default;

void Setup::fitToFont()
{
    QFont titleFont = font();
    if (titleFont.pointSizeF() > 0)
        titleFont.setPointSizeF(titleFont.pointSizeF() * titleScale);
    else
        titleFont.setPixelSize(qRound(titleFont.pixelSize() * titleScale));
    titleFont.setWeight(QFont::Bold);
    titleLabel->setFont(titleFont);
    statusLabel->setMinimumHeight(fontMetrics().height() + 2);
    // Only Install carries the style sheet; the others take its height so the row lines up.
    const int buttonHeight = installButton->sizeHint().height();
    closeButton->setMinimumHeight(buttonHeight);
    detailsButton->setMinimumHeight(buttonHeight);
    removeButton->setMinimumHeight(buttonHeight);
}

void Setup::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The desktop's font or text size changed while the dialog is open.
    if (event->type() == QEvent::FontChange && titleLabel)
        fitToFont();
}

bool Setup::event(QEvent *event)
{
    const bool handled = QDialog::event(event);
    // A window's layout sets its minimum from one line of each wrapped text; a status of two
    // lines would squeeze the form's rows at that size. The least height at this width holds it.
    if ((event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) && layout()) {
        const int needed = layout()->totalMinimumHeightForWidth(width());
        if (needed > 0 && needed != minimumHeight())
            setMinimumHeight(needed);
    }
    return handled;
}

QLabel *Setup::label(const QString &text)
{
    auto *created = new QLabel(text);
    // Versions and service messages come from outside and must never be read as markup.
    created->setTextFormat(Qt::PlainText);
    return created;
}
