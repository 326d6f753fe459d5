// The desktop's colour scheme, font and text size, read from a fake XDG desktop portal
// (tests/common/fake-portal) on a private session bus: at the start, through the deprecated Read,
// without a portal, while the portal is slow, and live while the dialog is shown; and every text
// colour readable on what it is drawn on.

#include "common/setupprobe.h"
#include "privatebus.h"

#include "app/appearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QFormLayout>
#include <QProcess>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <memory>

namespace
{

// WCAG 2's relative luminance and contrast ratio.
double luminance(const QColor &color)
{
    // Undoes the sRGB gamma, since luminance adds up only in linear light: a channel of 0.5
    // becomes ((0.5 + 0.055) / 1.055) ^ 2.4, about 0.214. Near black the curve is a straight line.
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white has luminance 1 and black 0; green counts most.
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    // The lighter colour always goes on top, so the order of the arguments does not matter. Black
    // on white gives 1.05 / 0.05 = 21, two equal colours give 1.
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The background of a rendered part (the median luminance's pixel) and the contrast of the
// pixel that stands out most from it: its text, where the stems are drawn at full colour.
double renderedContrast(const QImage &image)
{
    std::vector<QRgb> pixels;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            pixels.push_back(image.pixel(x, y));
    // An empty grab has no median to take; 0 is below any real ratio, so the caller's check fails
    // instead of passing on nothing.
    if (pixels.empty())
        return 0;
    const auto byLuminance = [](QRgb a, QRgb b) { return luminance(a) < luminance(b); };
    // Only the middle element has to be in its sorted place, so a full sort is not needed. The
    // median is a background pixel as long as the background covers more than half of the area,
    // whether the text is lighter or darker than it.
    std::nth_element(pixels.begin(), pixels.begin() + pixels.size() / 2, pixels.end(), byLuminance);
    const QColor background(pixels[pixels.size() / 2]);
    // Starts at the ratio of a colour with itself. The blended pixels at the edges of letters lie
    // between text and background and give less, so the maximum comes from the fullest stems.
    double farthest = 1;
    for (QRgb pixel : pixels)
        farthest = std::max(farthest, contrast(QColor(pixel), background));
    return farthest;
}

double brightness(const QImage &image)
{
    // The mean grey value, from 0 for black to 255 for white. The image must have pixels, as the
    // sum is divided by their number.
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, y));
    return sum / (image.width() * image.height());
}

QPalette themeOf(const char *window, const char *text)
{
    // Sets only the window's two colours, enough to make a theme look light or dark; the other
    // roles stay as QPalette gives them.
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(QLatin1String(window)));
    palette.setColor(QPalette::WindowText, QColor(QLatin1String(text)));
    return palette;
}

// The fake portal on the test's private bus, owning the portal's name once started.
class FakePortal
{
public:
    FakePortal(const QByteArray &address, const QStringList &arguments)
    {
        // Only the child's environment names the private bus; the test's own stays untouched,
        // which is why the tests hand their connections to Appearance explicitly.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
        process.setProcessEnvironment(environment);
        // The fake's error output appears among the test's own, so a portal that fails to start
        // says why.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString ready = folder.filePath(QStringLiteral("ready"));
        process.start(QStringLiteral(FAKE_PORTAL),
                      arguments + QStringList{QStringLiteral("--ready"), ready});
        // The ready file is the sign that the fake can be asked. The wait also ends when the
        // process has died or 15 seconds have passed, so a broken fake fails the test instead of
        // hanging it.
        const QDeadlineTimer deadline(15000);
        while (!QFile::exists(ready) && process.state() != QProcess::NotRunning &&
               !deadline.hasExpired())
            QTest::qWait(10);
        // Judged by the file alone, whichever condition ended the loop; the tests check this
        // before they go on.
        started = QFile::exists(ready);
    }
    ~FakePortal()
    {
        // Waits for the process to be gone, so that its place on the shared bus is free before the
        // next case starts a fake of its own.
        process.terminate();
        process.waitForFinished();
    }
    // The fake switches its colour scheme, and back on the next call.
    void switchScheme() { ::kill(pid_t(process.processId()), SIGUSR1); }

    bool started = false;

private:
    // Declared before the process and therefore destroyed after it: the folder with the ready file
    // outlives the fake that writes there.
    QTemporaryDir folder;
    QProcess process;
};

} // namespace

class AppearanceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void scheme_data();
    void scheme();
    void neverWaits();
    void liveSwitch();
    void contrast_data();
    void contrast();
    void renderedContrast_data();
    void renderedContrast();
    void fontName_data();
    void fontName();
    void textScaling_data();
    void textScaling();
    void fontApplied();

private:
    // One bus for all cases; the fakes come and go on it, so a case without a fake finds no portal
    // there.
    std::unique_ptr<PrivateBus> bus;
    QDBusConnection connection{QString()};
    // The application's font before any Appearance could replace it; init() puts it back.
    QFont qtFont;
    // Makes each connection name new: appearance-1, appearance-2 and so on. Qt hands back the
    // existing connection when a name is used again, which would carry over an earlier case's
    // signals.
    int connections = 0;

    QDBusConnection freshConnection();
};

QDBusConnection AppearanceTest::freshConnection()
{
    // One connection per case: the signal connections of an earlier case's object end with it.
    return QDBusConnection::connectToBus(QString::fromUtf8(bus->address),
                                         QStringLiteral("appearance-%1").arg(++connections));
}

void AppearanceTest::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Orvelle Setup"));
    bus = std::make_unique<PrivateBus>();
    QVERIFY2(!bus->address.isEmpty(), "dbus-daemon did not start");
    // Must be read here, before the first case, or it would be a font that a portal had set.
    qtFont = QGuiApplication::font();
}

void AppearanceTest::init()
{
    // Runs before every row as well as every test function, so a font applied in one does not
    // reach the next. The palette is not reset: the cases that depend on the theme set their own.
    QApplication::setFont(qtFont);
}

void AppearanceTest::scheme_data()
{
    QTest::addColumn<QStringList>("portal"); // empty: no portal on the bus
    QTest::addColumn<bool>("sessionBus");
    QTest::addColumn<bool>("darkTheme");
    QTest::addColumn<bool>("dark");

    // The portal's values are 0 for no preference, 1 for dark and 2 for light. Version 1 makes the
    // fake one that has to be asked through the deprecated Read.
    const auto scheme = [](int value, int version = 2) {
        return QStringList{QStringLiteral("--color-scheme"), QString::number(value),
                           QStringLiteral("--version"), QString::number(version)};
    };
    QTest::newRow("light") << scheme(2) << true << false << false;
    // Theme and portal disagree on purpose: a stated preference wins over the theme's colours.
    QTest::newRow("light over a dark theme") << scheme(2) << true << true << false;
    QTest::newRow("dark") << scheme(1) << true << false << true;
    // With 0 the portal has answered but leaves the choice open, so the theme decides, in this row
    // and the next.
    QTest::newRow("no preference, light theme") << scheme(0) << true << false << false;
    QTest::newRow("no preference, dark theme") << scheme(0) << true << true << true;
    QTest::newRow("deprecated Read, dark") << scheme(1, 1) << true << false << true;
    QTest::newRow("deprecated Read, light over a dark theme")
        << scheme(2, 1) << true << true << false;
    QTest::newRow("no portal, light theme") << QStringList() << true << false << false;
    QTest::newRow("no portal, dark theme") << QStringList() << true << true << true;
    // Differs from the row before in that there is no bus to ask at all; the outcome must be the
    // same.
    QTest::newRow("no session bus, dark theme") << QStringList() << false << true << true;
}

void AppearanceTest::scheme()
{
    QFETCH(QStringList, portal);
    QFETCH(bool, sessionBus);
    QFETCH(bool, darkTheme);
    QFETCH(bool, dark);

    // Declared before the Appearance so that it is destroyed after it; the portal stays on the bus
    // for as long as it may be asked.
    std::unique_ptr<FakePortal> fake;
    if (!portal.isEmpty()) {
        fake = std::make_unique<FakePortal>(bus->address, portal);
        QVERIFY(fake->started);
    }
    // The platform theme's palette, as Qt gives it before anything of the installer's.
    QApplication::setPalette(darkTheme ? themeOf("#303030", "#f0f0f0")
                                       : themeOf("#f6f5f4", "#2e3436"));
    // A connection with an empty name is never connected and stands for a session without a bus.
    Appearance appearance(sessionBus ? freshConnection() : QDBusConnection(QString()));
    // The answer comes through the event loop, which this macro keeps running. Without a portal or
    // a bus it has to settle as well, not wait for ever.
    QTRY_VERIFY_WITH_TIMEOUT(appearance.settled(), 10000);
    QCOMPARE(appearance.dark(), dark);
    const QPalette expected = dark ? Appearance::darkPalette() : Appearance::lightPalette();
    // One active and one disabled colour stand for the whole palette: the second would differ if
    // only the active group had been replaced.
    QCOMPARE(QGuiApplication::palette().color(QPalette::Window), expected.color(QPalette::Window));
    QCOMPARE(QGuiApplication::palette().color(QPalette::Disabled, QPalette::ButtonText),
             expected.color(QPalette::Disabled, QPalette::ButtonText));
    QCOMPARE(QApplication::style()->name(), QStringLiteral("fusion"));
}

// A portal that takes its time holds nothing up: the theme decides until it answers.
void AppearanceTest::neverWaits()
{
    // The late answer is dark while the theme below is light, so the change at the end can only
    // come from the portal.
    FakePortal fake(bus->address, {QStringLiteral("--color-scheme"), QStringLiteral("1"),
                                   QStringLiteral("--answer-delay"), QStringLiteral("2")});
    QVERIFY(fake.started);
    QApplication::setPalette(themeOf("#f6f5f4", "#2e3436"));
    QElapsedTimer clock;
    // Started right before the constructor, so that the time the fake takes to start does not
    // count.
    clock.start();
    Appearance appearance(freshConnection());
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    // The state in between: the light theme is in force and the question still open. Both checks
    // come before the event loop runs again, so the answer cannot slip in.
    QVERIFY(!appearance.dark());
    QVERIFY(!appearance.settled());
    QTRY_VERIFY_WITH_TIMEOUT(appearance.dark(), 10000);
}

// The desktop switches from light to dark and back while the dialog is shown: its background
// follows at once.
void AppearanceTest::liveSwitch()
{
    // Begins light and is told which value to switch to; each signal then toggles between 2 and 1.
    FakePortal fake(bus->address, {QStringLiteral("--color-scheme"), QStringLiteral("2"),
                                   QStringLiteral("--switch-to"), QStringLiteral("1")});
    QVERIFY(fake.started);
    QApplication::setPalette(themeOf("#f6f5f4", "#2e3436"));
    // Has to live until the end of the test, since it is what receives the portal's change
    // signals.
    Appearance appearance(freshConnection());
    QTRY_VERIFY_WITH_TIMEOUT(appearance.settled(), 10000);
    Setup setup{QString()};
    setup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&setup));
    // Draws the dialog anew on each call, so every measurement shows the palette in force at that
    // moment.
    const auto background = [&setup] {
        // The margin left of the logo: only the window's background is drawn there.
        return brightness(setup.grab(QRect(2, 2, 16, 40)).toImage());
    };
    // Confirms the light start; otherwise the later change to dark would prove nothing. The
    // limits, above 200 and below 60 of 255, lie far apart, so a half-changed window meets
    // neither.
    QVERIFY2(background() > 200, qPrintable(QString::number(background())));
    fake.switchScheme();
    QTRY_VERIFY_WITH_TIMEOUT(appearance.dark(), 10000);
    // Measured once, without retrying: by the time dark() reports the new scheme, the dialog's
    // colours must have followed.
    QVERIFY2(background() < 60, qPrintable(QString::number(background())));
    // The way back is tested too, as a change that works only once would pass the first half.
    fake.switchScheme();
    QTRY_VERIFY_WITH_TIMEOUT(!appearance.dark(), 10000);
    QVERIFY2(background() > 200, qPrintable(QString::number(background())));
}

void AppearanceTest::contrast_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("text");
    QTest::addColumn<int>("background");

    // Each text role is paired with the surface it is read on. Some roles appear twice because
    // they are drawn on two surfaces, as links are on both the base and the window.
    const struct {
        const char *name;
        QPalette::ColorRole text, background;
    } pairs[] = {
        {"window text", QPalette::WindowText, QPalette::Window},
        {"text", QPalette::Text, QPalette::Base},
        {"alternate row text", QPalette::Text, QPalette::AlternateBase},
        {"button text", QPalette::ButtonText, QPalette::Button},
        {"bright text on dark", QPalette::BrightText, QPalette::Dark},
        {"highlighted text", QPalette::HighlightedText, QPalette::Highlight},
        {"tool tip", QPalette::ToolTipText, QPalette::ToolTipBase},
        {"placeholder", QPalette::PlaceholderText, QPalette::Base},
        {"link", QPalette::Link, QPalette::Base},
        {"link on window", QPalette::Link, QPalette::Window},
        {"visited link", QPalette::LinkVisited, QPalette::Base},
    };
    const struct {
        const char *name;
        QPalette::ColorGroup group;
    } groups[] = {{"active", QPalette::Active},
                  {"inactive", QPalette::Inactive},
                  {"disabled", QPalette::Disabled}};
    // Two schemes, three groups and eleven pairs make 66 rows, each named after its scheme, group
    // and pair. The enumerators travel as int and are cast back in contrast().
    for (bool dark : {false, true})
        for (const auto &group : groups)
            for (const auto &pair : pairs)
                QTest::addRow("%s, %s %s", dark ? "dark" : "light", group.name, pair.name)
                    << dark << int(group.group) << int(pair.text) << int(pair.background);
}

// Every text role of both palettes against the role it is drawn on, in every group.
void AppearanceTest::contrast()
{
    QFETCH(bool, dark);
    QFETCH(int, group);
    QFETCH(int, text);
    QFETCH(int, background);
    // Both palettes can be had without an Appearance object, so these rows need no portal, bus or
    // window.
    const QPalette palette = dark ? Appearance::darkPalette() : Appearance::lightPalette();
    const auto colorGroup = QPalette::ColorGroup(group);
    const QColor foreground = palette.color(colorGroup, QPalette::ColorRole(text));
    const QColor behind = palette.color(colorGroup, QPalette::ColorRole(background));
    // The leading colons are needed: inside the class, contrast names the test slot, which hides
    // the free function.
    const double ratio = ::contrast(foreground, behind);
    // 4.5 is WCAG's minimum for text of normal size at level AA. It is asked of the disabled group
    // too, which WCAG itself exempts.
    QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3")
                                          .arg(foreground.name(), behind.name())
                                          .arg(ratio, 0, 'f', 2)));
}

void AppearanceTest::renderedContrast_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("part");

    for (bool dark : {false, true}) {
        const char *scheme = dark ? "dark" : "light";
        // The names are more than labels: renderedContrast() finds the widget by how they begin
        // and its state by whether they end in "disabled".
        for (const char *part : {"status line", "form label", "Install", "Install disabled",
                                 "Close disabled", "Details", "Details disabled"})
            QTest::addRow("%s, %s", scheme, part) << dark << QString::fromLatin1(part);
    }
}

// What the dialog draws: the contrast its text reaches on screen, the styled Install button's
// own colours and its disabled look from the palette included.
void AppearanceTest::renderedContrast()
{
    QFETCH(bool, dark);
    QFETCH(QString, part);

    // An explicit 1 or 2, so the result does not depend on the palette an earlier case left
    // behind.
    FakePortal fake(bus->address,
                    {QStringLiteral("--color-scheme"), QString::number(dark ? 1 : 2)});
    QVERIFY(fake.started);
    Appearance appearance(freshConnection());
    QTRY_VERIFY_WITH_TIMEOUT(appearance.settled(), 10000);
    // Without this check a row named dark could measure the light palette and still pass.
    QCOMPARE(appearance.dark(), dark);
    Setup setup{QString()};
    SetupProbe probe(setup);
    // A label without words has no text to measure, and a hidden button would not be drawn, so
    // both are prepared before the dialog is shown.
    probe.statusLabel()->setText(QStringLiteral("Orvelle 1.5.1 is installed."));
    probe.detailsButton()->show();
    setup.resize(600, 580);
    setup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&setup));

    QWidget *widget = nullptr;
    // "Install disabled" gives false, while "Install" and the two labels give true.
    bool enabled = !part.endsWith(QLatin1String("disabled"));
    // The buttons are matched by prefix, so one branch serves the enabled and the disabled row. A
    // name that matches nothing ends at the Details button, so a new part needs a branch of its
    // own.
    if (part == QLatin1String("status line"))
        widget = probe.statusLabel();
    else if (part == QLatin1String("form label"))
        widget = setup.findChild<QFormLayout *>()->itemAt(0, QFormLayout::LabelRole)->widget();
    else if (part.startsWith(QLatin1String("Install")))
        widget = probe.installButton();
    else if (part.startsWith(QLatin1String("Close")))
        widget = probe.closeButton();
    else
        widget = probe.detailsButton();
    // Set explicitly, so the row measures the state it names whatever state the dialog gave the
    // widget.
    widget->setEnabled(enabled);
    QCoreApplication::processEvents();
    // Inside the button's border; a label whole.
    const bool button = qobject_cast<QPushButton *>(widget);
    // The area is cut out of the whole dialog, not grabbed from the widget, so that a label has
    // its real background behind it. A button of 100 by 30 at (10, 20) is read as 92 by 22 from
    // (14, 24); its border would otherwise count as the pixel that stands out most.
    const QRect area =
        QRect(widget->mapTo(&setup, QPoint(0, 0)), widget->size())
            .adjusted(button ? 4 : 0, button ? 4 : 0, button ? -4 : 0, button ? -4 : 0);
    // A format without alpha, so each pixel is the plain colour that luminance() expects.
    const QImage image = setup.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    const double ratio = ::renderedContrast(image);
    QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio, 'f', 2)));
}

void AppearanceTest::fontName_data()
{
    // Each row gives a description and the parts expected of it. An empty family means that the
    // parser must return nothing, and the other two values are then not looked at.
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("family"); // empty: no font
    QTest::addColumn<double>("size");
    QTest::addColumn<bool>("pixels");

    QTest::newRow("Cantarell 11") << QStringLiteral("Cantarell 11") << QStringLiteral("Cantarell")
                                  << 11.0 << false;
    QTest::newRow("Noto Sans Bold 10.5")
        << QStringLiteral("Noto Sans Bold 10.5") << QStringLiteral("Noto Sans") << 10.5 << false;
    QTest::newRow("DejaVu Sans Mono Italic 9")
        << QStringLiteral("DejaVu Sans Mono Italic 9") << QStringLiteral("DejaVu Sans Mono") << 9.0
        << false;
    // Several style words in a row are taken off the end, and the family is what remains before
    // them.
    QTest::newRow("style words") << QStringLiteral("Ubuntu Semi-Bold Condensed Oblique 12")
                                 << QStringLiteral("Ubuntu") << 12.0 << false;
    // Of a list only the first family is kept, though the size stands after the last one.
    QTest::newRow("family list") << QStringLiteral("Inter, Cantarell 10") << QStringLiteral("Inter")
                                 << 10.0 << false;
    // A missing size is accepted and reported as 0, unlike a size written as 0, which a later row
    // expects to be refused.
    QTest::newRow("no size") << QStringLiteral("Cantarell") << QStringLiteral("Cantarell") << 0.0
                             << false;
    // The suffix px sets the pixels flag, so the caller can tell 15 pixels from 15 points.
    QTest::newRow("pixels") << QStringLiteral("Cantarell 15px") << QStringLiteral("Cantarell")
                            << 15.0 << true;
    QTest::newRow("extra blanks") << QStringLiteral("  Noto   Sans  11 ")
                                  << QStringLiteral("Noto Sans") << 11.0 << false;
    // As Pango 1.50 writes them (pango_font_description_to_string), and words its parser takes.
    QTest::newRow("Pango: Ultra-Heavy") << QStringLiteral("Cantarell Ultra-Heavy 11")
                                        << QStringLiteral("Cantarell") << 11.0 << false;
    QTest::newRow("Pango: numeric weight") << QStringLiteral("Cantarell weight=450 11")
                                           << QStringLiteral("Cantarell") << 11.0 << false;
    // The variations stand after the size, so they have to be taken off first for the 11 to be
    // found at the end.
    QTest::newRow("Pango: variations keep the size")
        << QStringLiteral("Cantarell 11 @wght=400") << QStringLiteral("Cantarell") << 11.0 << false;
    QTest::newRow("Pango: two variations")
        << QStringLiteral("Noto Sans Semi-Light 10.5 @wght=350,wdth=80")
        << QStringLiteral("Noto Sans") << 10.5 << false;
    QTest::newRow("Pango: variations, no size") << QStringLiteral("Cantarell Italic @wght=700")
                                                << QStringLiteral("Cantarell") << 0.0 << false;
    QTest::newRow("Pango: every kind of style word")
        << QStringLiteral("Cantarell Bold Italic Condensed Small-Caps Rotated-Left 11")
        << QStringLiteral("Cantarell") << 11.0 << false;
    QTest::newRow("Pango: Book") << QStringLiteral("DejaVu Sans Book 11")
                                 << QStringLiteral("DejaVu Sans") << 11.0 << false;
    QTest::newRow("Pango: family list") << QStringLiteral("Noto Sans,Cantarell Bold 10")
                                        << QStringLiteral("Noto Sans") << 10.0 << false;
    QTest::newRow("Pango: pixels with variations") << QStringLiteral("Cantarell 15px @wght=400")
                                                   << QStringLiteral("Cantarell") << 15.0 << true;
    QTest::newRow("dashes left out, any case") << QStringLiteral("Cantarell ultraheavy SemiBold 11")
                                               << QStringLiteral("Cantarell") << 11.0 << false;
    QTest::newRow("a field named in full") << QStringLiteral("Cantarell weight=bold style=2 11")
                                           << QStringLiteral("Cantarell") << 11.0 << false;
    // Bold after the comma is a style word and not a second family; either way the family is
    // Inter.
    QTest::newRow("a style word after a comma")
        << QStringLiteral("Inter,Bold 11") << QStringLiteral("Inter") << 11.0 << false;
    QTest::newRow("an empty variation")
        << QStringLiteral("Cantarell 11 @") << QStringLiteral("Cantarell") << 11.0 << false;
    // What Pango keeps in the family.
    QTest::newRow("a dash where the word has none")
        << QStringLiteral("Cantarell Sem-ibold 11") << QStringLiteral("Cantarell Sem-ibold") << 11.0
        << false;
    QTest::newRow("a field name in capitals")
        << QStringLiteral("Cantarell Weight=450 11") << QStringLiteral("Cantarell Weight=450")
        << 11.0 << false;
    QTest::newRow("a negative weight") << QStringLiteral("Cantarell weight=-5 11")
                                       << QStringLiteral("Cantarell weight=-5") << 11.0 << false;
    QTest::newRow("a weight of another field")
        << QStringLiteral("Cantarell weight=italic 11") << QStringLiteral("Cantarell weight=italic")
        << 11.0 << false;
    QTest::newRow("empty") << QString() << QString() << 0.0 << false;
    // A size or a style without a family names no font, so there is no result, though the words
    // themselves are valid.
    QTest::newRow("size alone") << QStringLiteral("11") << QString() << 0.0 << false;
    QTest::newRow("style alone") << QStringLiteral("Bold Italic 11") << QString() << 0.0 << false;
    QTest::newRow("size zero") << QStringLiteral("Cantarell 0") << QString() << 0.0 << false;
    QTest::newRow("size negative") << QStringLiteral("Cantarell -4") << QString() << 0.0 << false;
    // Beyond the range of a double, which ends near 1.8e308, so it cannot become a usable size.
    QTest::newRow("size huge") << QStringLiteral("Cantarell 1e400") << QString() << 0.0 << false;
    QTest::newRow("size not a number")
        << QStringLiteral("Cantarell nan") << QString() << 0.0 << false;
    // Ends in px like a pixel size but has no number before it; the whole description is refused.
    QTest::newRow("garbage pixels") << QStringLiteral("Cantarell xpx") << QString() << 0.0 << false;
}

void AppearanceTest::fontName()
{
    QFETCH(QString, description);
    QFETCH(QString, family);
    QFETCH(double, size);
    QFETCH(bool, pixels);

    const std::optional<Appearance::FontName> parsed = Appearance::parseFontName(description);
    // Checked before the fields, since an empty optional has none to read; the rows that expect no
    // font end at the return below.
    QCOMPARE(parsed.has_value(), !family.isEmpty());
    if (!parsed)
        return;
    QCOMPARE(parsed->family, family);
    QCOMPARE(parsed->size, size);
    QCOMPARE(parsed->pixels, pixels);
}

void AppearanceTest::textScaling_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("size");

    // 11 points times 1.25 give 13.75. The next row shows that the platform is matched by more
    // than the bare name wayland.
    QTest::newRow("wayland") << QStringLiteral("wayland") << 1.25 << 13.75;
    QTest::newRow("wayland-egl") << QStringLiteral("wayland-egl") << 1.5 << 16.5;
    // On X the factor already reaches Qt through Xft.dpi; multiplying here as well would enlarge
    // the text twice.
    QTest::newRow("xcb: Xft.dpi carries it") << QStringLiteral("xcb") << 1.25 << 11.0;
    QTest::newRow("offscreen") << QStringLiteral("offscreen") << 1.25 << 11.0;
    // A factor out of reason is ignored, not clamped: the size stays 11 and does not grow to some
    // upper limit. A factor of 0, in the next row, would otherwise leave text without any size.
    QTest::newRow("wayland, out of reason") << QStringLiteral("wayland") << 40.0 << 11.0;
    QTest::newRow("wayland, none") << QStringLiteral("wayland") << 0.0 << 11.0;
}

void AppearanceTest::textScaling()
{
    QFETCH(QString, platform);
    QFETCH(double, factor);
    QFETCH(double, size);
    QCOMPARE(Appearance::scaledTextSize(11.0, factor, platform), size);
}

// The desktop's font reaches the application, and the dialog's title keeps its size relative to
// it, also when the font arrives after the dialog was built. Offscreen is no Wayland: the text
// scaling is left to Qt.
void AppearanceTest::fontApplied()
{
    // Built before the Appearance on purpose: the font must reach widgets that already exist.
    Setup setup{QString()};
    QLabel *title = nullptr;
    // The title is found by its exact text, so changing the dialog's heading means changing it
    // here too.
    for (QLabel *label : setup.findChildren<QLabel *>())
        if (label->text() == QLatin1String("Orvelle"))
            title = label;
    QVERIFY(title);
    // Kept as a ratio because the starting font depends on the machine. If the dialog had 10
    // points and the title 24, the ratio would be 2.4 and the title should end at 31.2 for a font
    // of 13.
    const qreal titleRatio = title->font().pointSizeF() / setup.font().pointSizeF();
    QVERIFY2(titleRatio > 2, qPrintable(QString::number(titleRatio)));

    // The scheme is left open and only the font is under test. The factor 1.5 would turn 13 into
    // 19.5 points if it were applied here, so the checks for 13 also prove that it is not.
    FakePortal fake(bus->address,
                    {QStringLiteral("--color-scheme"), QStringLiteral("0"),
                     QStringLiteral("--font-name"), QStringLiteral("DejaVu Serif Bold 13"),
                     QStringLiteral("--text-scaling-factor"), QStringLiteral("1.5")});
    QVERIFY(fake.started);
    Appearance appearance(freshConnection());
    QTRY_VERIFY_WITH_TIMEOUT(appearance.settled(), 10000);
    QCOMPARE(QGuiApplication::font().family(), QStringLiteral("DejaVu Serif"));
    QCOMPARE(QGuiApplication::font().pointSizeF(), 13.0);
    QCOMPARE(setup.font().pointSizeF(), 13.0);
    QCOMPARE(title->font().family(), QStringLiteral("DejaVu Serif"));
    // Fails if the title kept its old absolute size, and equally if it fell to the plain 13 points
    // of the dialog.
    QCOMPARE(title->font().pointSizeF(), 13.0 * titleRatio);
    QCOMPARE(title->font().weight(), QFont::Bold);
}

// Creates a QApplication, which the dialogs, styles and fonts in these cases need.
QTEST_MAIN(AppearanceTest)
#include "tst_appearance.moc"
