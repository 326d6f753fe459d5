// Orvelle as carried by the installer: a welcome window that shows the editor in the colour
// themes the product ships, so an installation can be seen working from the application menu.

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace
{

// `file` is the picture's name without its ending: showTheme() adds "@2x.png" or ".png" to it.
struct ThemeChoice {
    const char *file;
    const char *label;
};

// The buttons appear in this order, and the first entry is the theme shown at the start.
const ThemeChoice themeChoices[] = {
    {"night", "Night"}, {"day", "Day"}, {"dusk", "Dusk"}, {"contrast", "High contrast"}};

// The editor in one theme, fitted into the widget with rounded corners.
class ThemePreview : public QWidget
{
public:
    explicit ThemePreview(QWidget *parent) : QWidget(parent)
    {
        setMinimumSize(480, 270);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    void showTheme(const QString &name)
    {
        // The @2x picture keeps text sharp on HiDPI screens; the 1x one spares memory elsewhere.
        const QDir themes(QStringLiteral(ORVELLE_DATA_DIR "/themes"));
        // The ratio is read when a theme is loaded, so the choice between the two pictures holds
        // until the next call.
        const bool hiDpi = devicePixelRatioF() > 1.0;
        picture.load(
            themes.filePath(name + (hiDpi ? QStringLiteral("@2x.png") : QStringLiteral(".png"))));
        // A failed load leaves the pixmap null, so this tests the attempt just made, not the
        // previous theme. If the second attempt fails too, paintEvent() shows its message.
        if (picture.isNull() && hiDpi)
            picture.load(themes.filePath(name + QStringLiteral(".png")));
        // Requests a repaint from the event loop; nothing is drawn here.
        update();
    }

    QSize sizeHint() const override { return {960, 540}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (picture.isNull()) {
            painter.drawText(rect(), Qt::AlignCenter,
                             QStringLiteral("The theme preview is not installed."));
            return;
        }
        // Only the proportions of the picture matter here. A 1920 x 1080 picture in a 960 x 600
        // widget becomes 960 x 540, and centring leaves 30 pixels free above and below.
        QRect target(QPoint(0, 0), picture.size().scaled(size(), Qt::KeepAspectRatio));
        target.moveCenter(rect().center());
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(target), 8, 8);
        // The clip has to be set before the pixmap is drawn, or the corners would stay square.
        painter.setClipPath(rounded);
        painter.drawPixmap(target, picture);
    }

private:
    QPixmap picture;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvelle"));
    QApplication::setApplicationVersion(QStringLiteral(ORVELLE_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Tessmark"));
    // Ties the window to orvelle.desktop, so docks and task bars show its icon and name.
    QGuiApplication::setDesktopFileName(QStringLiteral("orvelle"));
    // The second argument is the fallback for when the icon theme has no "orvelle" icon.
    const QIcon icon = QIcon::fromTheme(
        QStringLiteral("orvelle"),
        QIcon(QStringLiteral("/usr/share/icons/hicolor/256x256/apps/orvelle.png")));
    QApplication::setWindowIcon(icon);

    // Declared after `app`, so it is destroyed before the application object, as widgets must be.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Orvelle"));

    // The labels and buttons are created without a parent; they become children of the window, and
    // are deleted with it, once their layouts join the window's layout below.
    auto *logo = new QLabel;
    logo->setPixmap(icon.pixmap(56, 56));
    auto *title = new QLabel(QStringLiteral("Welcome to Orvelle"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(20);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto *subtitle = new QLabel(QStringLiteral("Version %1 · Pick a colour theme to start with.")
                                    .arg(QApplication::applicationVersion()));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    auto *header = new QHBoxLayout;
    header->addWidget(logo);
    header->addSpacing(8);
    header->addLayout(titles, 1);

    auto *preview = new ThemePreview(&window);
    auto *choices = new QHBoxLayout;
    // A button group is exclusive by default, so checking one theme unchecks the one before.
    auto *group = new QButtonGroup(&window);
    for (const ThemeChoice &choice : themeChoices) {
        auto *button = new QPushButton(QString::fromLatin1(choice.label));
        button->setCheckable(true);
        const QString file = QString::fromLatin1(choice.file);
        // A change of theme toggles two buttons, and only the one switched on loads a picture.
        // `file` is captured by value because it ends with this turn of the loop.
        QObject::connect(button, &QPushButton::toggled, preview, [preview, file](bool on) {
            if (on)
                preview->showTheme(file);
        });
        group->addButton(button);
        choices->addWidget(button);
    }
    choices->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Close"));
    // Closing the last window also ends app.exec(), and with it the program.
    QObject::connect(close, &QPushButton::clicked, &window, &QWidget::close);
    choices->addWidget(close);

    auto *layout = new QVBoxLayout(&window);
    layout->addLayout(header);
    // The stretch factor gives spare height to the preview, not to the header or the buttons.
    layout->addWidget(preview, 1);
    layout->addLayout(choices);

    // This has to follow the connections, because the toggled signal it sends loads the first
    // picture. Coming before show(), it also spares the user the "not installed" message on the
    // first paint.
    group->buttons().constFirst()->setChecked(true);
    window.show();
    return app.exec();
}
