#include "appearance.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QRegularExpression>
#include <QSet>
#include <QStyle>
#include <QToolTip>

namespace
{

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString interfaceNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString fontNameKey = QStringLiteral("font-name");
const QString textScalingKey = QStringLiteral("text-scaling-factor");

// A portal that D-Bus has yet to start may take a while; its answer is still welcome then.
constexpr int readTimeoutMs = 10000;

// ReadOne answers with the value in a variant, the deprecated Read with a variant in a variant.
QVariant unwrapped(QVariant value)
{
    for (int depth = 0; depth < 3 && value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

struct Colors {
    QPalette::ColorRole role;
    const char *active;   // also the inactive group's
    const char *disabled; // nullptr: as active
};

QPalette paletteOf(std::initializer_list<Colors> colors)
{
    QPalette palette;
    for (const Colors &entry : colors) {
        const QColor active(QLatin1String(entry.active));
        palette.setColor(QPalette::Active, entry.role, active);
        palette.setColor(QPalette::Inactive, entry.role, active);
        palette.setColor(QPalette::Disabled, entry.role,
                         entry.disabled ? QColor(QLatin1String(entry.disabled)) : active);
    }
    return palette;
}

// Pango's style, weight, stretch, variant and gravity words, which may follow the family.
bool isPangoStyleWord(const QString &word)
{
    static const QSet<QString> words = [] {
        QSet<QString> all;
        for (const char *name : {"normal",
                                 "roman",
                                 "oblique",
                                 "italic",
                                 "small-caps",
                                 "all-small-caps",
                                 "petite-caps",
                                 "all-petite-caps",
                                 "unicase",
                                 "title-caps",
                                 "thin",
                                 "ultra-light",
                                 "extra-light",
                                 "light",
                                 "semi-light",
                                 "demi-light",
                                 "book",
                                 "regular",
                                 "medium",
                                 "semi-bold",
                                 "demi-bold",
                                 "bold",
                                 "ultra-bold",
                                 "extra-bold",
                                 "heavy",
                                 "black",
                                 "ultra-black",
                                 "extra-black",
                                 "ultra-condensed",
                                 "extra-condensed",
                                 "condensed",
                                 "semi-condensed",
                                 "semi-expanded",
                                 "expanded",
                                 "extra-expanded",
                                 "ultra-expanded",
                                 "not-rotated",
                                 "south",
                                 "upside-down",
                                 "north",
                                 "rotated-left",
                                 "east",
                                 "rotated-right",
                                 "west"})
            all.insert(QString::fromLatin1(name));
        return all;
    }();
    return words.contains(word.toLower());
}

} // namespace

Appearance::Appearance(const QDBusConnection &bus, QObject *parent) : QObject(parent), bus(bus)
{
    // The same look from Debian's shared Qt and from the static one, whatever styles each has.
    QApplication::setStyle(QStringLiteral("Fusion"));
    themePalette = QGuiApplication::palette();
    themeFont = QGuiApplication::font();
    applyScheme();
    if (!this->bus.isConnected())
        return;
    this->bus.connect(portalService, portalPath, settingsInterface,
                      QStringLiteral("SettingChanged"), this,
                      SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(appearanceNamespace, colorSchemeKey);
    read(interfaceNamespace, fontNameKey);
    read(interfaceNamespace, textScalingKey);
}

bool Appearance::prefersDark(std::optional<uint> colorScheme, const QPalette &theme)
{
    if (colorScheme == 1u)
        return true;
    if (colorScheme == 2u)
        return false;
    return theme.color(QPalette::Active, QPalette::Window).lightnessF() <
           theme.color(QPalette::Active, QPalette::WindowText).lightnessF();
}

// Every text colour keeps a contrast ratio of at least 4.5:1 against the colour it is drawn on,
// in each group; tests/shell/tst_appearance.cpp measures them.
QPalette Appearance::darkPalette()
{
    return paletteOf({
        {QPalette::Window, "#262626", nullptr},
        {QPalette::WindowText, "#eeeeee", "#a0a0a0"},
        {QPalette::Base, "#1c1c1c", nullptr},
        {QPalette::AlternateBase, "#2a2a2a", nullptr},
        {QPalette::Text, "#eeeeee", "#a0a0a0"},
        {QPalette::Button, "#383838", "#333333"},
        {QPalette::ButtonText, "#eeeeee", "#b8b8b8"},
        {QPalette::BrightText, "#ffffff", nullptr},
        {QPalette::Highlight, "#315cd3", "#4a4a4a"},
        {QPalette::HighlightedText, "#ffffff", "#d0d0d0"},
        {QPalette::ToolTipBase, "#3a3a3a", nullptr},
        {QPalette::ToolTipText, "#eeeeee", nullptr},
        {QPalette::PlaceholderText, "#a0a0a0", "#8a8a8a"},
        {QPalette::Link, "#8ab4f8", nullptr},
        {QPalette::LinkVisited, "#c58af9", nullptr},
        {QPalette::Light, "#4a4a4a", nullptr},
        {QPalette::Midlight, "#404040", nullptr},
        {QPalette::Mid, "#303030", nullptr},
        {QPalette::Dark, "#1a1a1a", nullptr},
        {QPalette::Shadow, "#000000", nullptr},
    });
}

QPalette Appearance::lightPalette()
{
    return paletteOf({
        {QPalette::Window, "#f0f0f0", nullptr},
        {QPalette::WindowText, "#1c1c1c", "#666666"},
        {QPalette::Base, "#ffffff", nullptr},
        {QPalette::AlternateBase, "#f5f5f5", nullptr},
        {QPalette::Text, "#1c1c1c", "#666666"},
        {QPalette::Button, "#e4e4e4", "#e8e8e8"},
        {QPalette::ButtonText, "#1c1c1c", "#5c5c5c"},
        {QPalette::BrightText, "#ffffff", nullptr},
        {QPalette::Highlight, "#315cd3", "#d0d0d0"},
        {QPalette::HighlightedText, "#ffffff", "#333333"},
        {QPalette::ToolTipBase, "#fafafa", nullptr},
        {QPalette::ToolTipText, "#1c1c1c", nullptr},
        {QPalette::PlaceholderText, "#6a6a6a", nullptr},
        {QPalette::Link, "#1a55c4", nullptr},
        {QPalette::LinkVisited, "#7a3fc4", nullptr},
        {QPalette::Light, "#ffffff", nullptr},
        {QPalette::Midlight, "#f4f4f4", nullptr},
        {QPalette::Mid, "#b8b8b8", nullptr},
        {QPalette::Dark, "#707070", nullptr},
        {QPalette::Shadow, "#000000", nullptr},
    });
}

std::optional<Appearance::FontName> Appearance::parseFontName(const QString &description)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList words = description.trimmed().split(blanks, Qt::SkipEmptyParts);
    FontName name;
    if (!words.isEmpty()) {
        QString last = words.last();
        name.pixels = last.endsWith(QLatin1String("px"));
        if (name.pixels)
            last.chop(2);
        bool number = false;
        const double size = last.toDouble(&number);
        if (number) {
            // Pango's sizes are points (or pixels); anything outside reason is no font here.
            if (!(size >= 1 && size <= 200))
                return std::nullopt;
            name.size = size;
            words.removeLast();
        } else if (name.pixels || QStringLiteral("0123456789+-.").contains(last.front())) {
            return std::nullopt; // a size that is no number
        }
    }
    while (!words.isEmpty() && isPangoStyleWord(words.last()))
        words.removeLast();
    // A list of families: the first one is the desktop's choice.
    name.family = words.join(u' ').section(u',', 0, 0).trimmed();
    if (name.family.isEmpty())
        return std::nullopt;
    return name;
}

qreal Appearance::scaledTextSize(qreal size, double textScaling, const QString &platformName)
{
    if (!platformName.startsWith(QLatin1String("wayland")) ||
        !(textScaling >= 0.5 && textScaling <= 3.0))
        return size;
    return size * textScaling;
}

void Appearance::read(const QString &nameSpace, const QString &key, bool deprecatedRead)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       deprecatedRead ? QStringLiteral("Read")
                                                                      : QStringLiteral("ReadOne"));
    call << nameSpace << key;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, readTimeoutMs), this);
    ++pendingReadings;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, nameSpace, key, deprecatedRead](QDBusPendingCallWatcher *answered) {
                answered->deleteLater();
                --pendingReadings;
                const QDBusPendingReply<QDBusVariant> reply = *answered;
                if (reply.isError()) {
                    // Portals before version 2 know only Read.
                    if (!deprecatedRead && reply.error().type() == QDBusError::UnknownMethod)
                        read(nameSpace, key, true);
                    return;
                }
                take(nameSpace, key, unwrapped(reply.argumentAt(0)));
            });
}

void Appearance::settingChanged(const QString &nameSpace, const QString &key,
                                const QDBusVariant &value)
{
    take(nameSpace, key, unwrapped(value.variant()));
}

void Appearance::take(const QString &nameSpace, const QString &key, const QVariant &value)
{
    if (nameSpace == appearanceNamespace && key == colorSchemeKey) {
        bool number = false;
        const uint scheme = value.toUInt(&number);
        colorScheme = number ? std::optional<uint>(scheme) : std::nullopt;
        applyScheme();
    } else if (nameSpace == interfaceNamespace && key == fontNameKey) {
        fontName = parseFontName(value.toString());
        applyFont();
    } else if (nameSpace == interfaceNamespace && key == textScalingKey) {
        bool number = false;
        const double scaling = value.toDouble(&number);
        textScaling = number ? std::optional<double>(scaling) : std::nullopt;
        applyFont();
    }
}

void Appearance::applyScheme()
{
    const bool dark = prefersDark(colorScheme, themePalette);
    if (schemeApplied && dark == isDark)
        return;
    isDark = dark;
    schemeApplied = true;
    const QPalette palette = dark ? darkPalette() : lightPalette();
    QApplication::setPalette(palette);
    // A platform theme may have given tool tips a palette of their own.
    QToolTip::setPalette(palette);
}

void Appearance::applyFont()
{
    if (!fontName && !textScaling)
        return;
    QFont font = themeFont;
    if (fontName) {
        font.setFamily(fontName->family);
        if (fontName->size > 0 && fontName->pixels)
            font.setPixelSize(qRound(fontName->size));
        else if (fontName->size > 0)
            font.setPointSizeF(fontName->size);
    }
    const QString platform = QGuiApplication::platformName();
    const double scaling = textScaling.value_or(1.0);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(scaledTextSize(font.pointSizeF(), scaling, platform));
    else if (font.pixelSize() > 0)
        font.setPixelSize(qRound(scaledTextSize(font.pixelSize(), scaling, platform)));
    if (font == QGuiApplication::font())
        return;
    QApplication::setFont(font);
}
