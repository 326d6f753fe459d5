/*
 * Brings three desktop settings, read over D-Bus, into the application's palette and font. The
 * constructor keeps the platform theme's palette and font, applies a first palette, subscribes to
 * changes and then asks for the current values. Answers and later changes both end in take(),
 * which stores the value and calls applyScheme() or applyFont(). These work from the kept theme
 * values and not from what was applied before, so repeated changes do not add up. For that the
 * theme's values must be read before the first setPalette().
 */
#include "appearance.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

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
    // A reply's argument is itself a QDBusVariant, so ReadOne's answer takes one turn and Read's
    // two. The limit of three ends the loop however deep the nesting is, and a value that is no
    // QDBusVariant comes back untouched.
    for (int depth = 0; depth < 3 && value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

// One row of a palette: a role and its colours, written as names that QColor parses.
struct Colors {
    QPalette::ColorRole role;
    const char *active;   // also the inactive group's
    const char *disabled; // nullptr: as active
};

QPalette paletteOf(std::initializer_list<Colors> colors)
{
    // Roles without a row stay as the default-constructed palette has them.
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

// Pango's words for a description's style fields, by field, as its parser knows them.
struct PangoField {
    const char *name; // as in "weight=450"
    std::initializer_list<const char *> words;
};

// "Normal" belongs to none of these lists, as it names no field in particular; isPangoStyleWord()
// tests it by itself.
const PangoField pangoFields[] = {
    {"weight", {"Thin",       "Ultra-Light", "Extra-Light", "Light",       "Semi-Light",
                "Demi-Light", "Book",        "Regular",     "Medium",      "Semi-Bold",
                "Demi-Bold",  "Bold",        "Ultra-Bold",  "Extra-Bold",  "Heavy",
                "Black",      "Ultra-Heavy", "Extra-Heavy", "Ultra-Black", "Extra-Black"}},
    {"style", {"Roman", "Oblique", "Italic"}},
    {"stretch",
     {"Ultra-Condensed", "Extra-Condensed", "Condensed", "Semi-Condensed", "Semi-Expanded",
      "Expanded", "Extra-Expanded", "Ultra-Expanded"}},
    {"variant",
     {"Small-Caps", "All-Small-Caps", "Petite-Caps", "All-Petite-Caps", "Unicase", "Title-Caps"}},
    {"gravity",
     {"Not-Rotated", "South", "Upside-Down", "North", "Rotated-Left", "East", "Rotated-Right",
      "West"}},
};

// As Pango compares: without regard to ASCII case, and the known word's dashes may be left out.
bool matchesPangoWord(const char *known, QStringView word)
{
    // Counts the characters of `word` matched so far. It moves on a match only, while `known`
    // moves at each turn, so a dash missing from `word` is stepped over: for "Semi-Bold" and
    // "semibold", `at` waits at 4 while the dash goes by.
    qsizetype at = 0;
    for (; *known && at < word.size(); ++known) {
        const char16_t given = word[at].toLower().unicode();
        const char16_t expected = char16_t(QChar::toLower(char16_t(*known)));
        if (given == expected)
            ++at;
        else if (*known != '-')
            return false;
    }
    // Both must be used up: "bol" leaves the "d" of "Bold" over, and "bolder" has letters left
    // when "Bold" ends. An empty word matches nothing.
    return at == word.size() && !*known;
}

bool matchesField(const PangoField &field, QStringView word)
{
    for (const char *known : field.words) {
        if (matchesPangoWord(known, word))
            return true;
    }
    return false;
}

// "weight=450", "style=italic": a field named in full, with one of its words or a number that
// fits an int.
bool isNamedField(QStringView word)
{
    for (const PangoField &field : pangoFields) {
        const QLatin1String prefix(field.name);
        // The length test comes first because word[prefix.size()] would otherwise be read past the
        // end. "weight=" passes here with nothing after the sign, and is then refused as neither a
        // word nor a number.
        if (word.size() <= prefix.size() || !word.startsWith(prefix) || word[prefix.size()] != u'=')
            continue;
        const QStringView given = word.mid(prefix.size() + 1);
        if (matchesField(field, given))
            return true;
        // Or a number as strtol reads it, not negative, within an int.
        const QStringView digits = given.startsWith(u'+') ? given.mid(1) : given;
        // toInt() alone would let a second sign through: "+-5" loses its plus and "-5" is an int,
        // so the digits are checked too. "450" and "+450" pass, while 2147483648 does not fit.
        bool fits = false;
        [[maybe_unused]] const int value = digits.toInt(&fits);
        return fits && std::all_of(digits.begin(), digits.end(),
                                   [](QChar c) { return c >= u'0' && c <= u'9'; });
    }
    return false;
}

bool isPangoStyleWord(QStringView word)
{
    if (matchesPangoWord("Normal", word) || isNamedField(word))
        return true;
    for (const PangoField &field : pangoFields) {
        if (matchesField(field, word))
            return true;
    }
    return false;
}

// The last word of text before `end`, after the blanks there: words end at blanks, and at
// commas too where `atCommas`.
QStringView lastWord(QStringView text, qsizetype &end, bool atCommas)
{
    // `end` is moved back over the blanks and left just behind the word, not before it; a caller
    // that accepts the word subtracts its length. In "Noto Sans Bold 10.5", 19 characters long,
    // `end` stays 19 and the word starts at 15.
    while (end > 0 && text[end - 1].isSpace())
        --end;
    qsizetype start = end;
    // With `atCommas`, a comma directly before `end` gives an empty word, which is how
    // parseFontName() notices the end of the family list.
    while (start > 0 && !text[start - 1].isSpace() && !(atCommas && text[start - 1] == u','))
        --start;
    return text.mid(start, end - start);
}

} // namespace

Appearance::Appearance(const QDBusConnection &bus, QObject *parent) : QObject(parent), bus(bus)
{
    // The same look from Debian's shared Qt and from the static one, whatever styles each has.
    QApplication::setStyle(QStringLiteral("Fusion"));
    // Read after the style is set and before applyScheme() replaces the palette; later,
    // QGuiApplication::palette() would return our own colours and the theme's could no longer be
    // judged.
    themePalette = QGuiApplication::palette();
    themeFont = QGuiApplication::font();
    applyScheme();
    // The parameter hides the member of the same name, hence this->bus. Without a connection the
    // palette just applied stands.
    if (!this->bus.isConnected())
        return;
    // Subscribed before the readings are sent, so that a change made while they are under way is
    // not missed. The slot's parameter types must match the signal's two strings and a variant.
    this->bus.connect(portalService, portalPath, settingsInterface,
                      QStringLiteral("SettingChanged"), this,
                      SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(appearanceNamespace, colorSchemeKey);
    read(interfaceNamespace, fontNameKey);
    read(interfaceNamespace, textScalingKey);
}

bool Appearance::prefersDark(std::optional<uint> colorScheme, const QPalette &theme)
{
    // An empty optional equals neither number, so no answer, 0 and unknown values fall through to
    // the theme's colours.
    if (colorScheme == 1u)
        return true;
    if (colorScheme == 2u)
        return false;
    // A dark theme has its window darker than its text: #262626 under #eeeeee compares about 0.15
    // with 0.93 and gives true. Equal lightness counts as light.
    return theme.color(QPalette::Active, QPalette::Window).lightnessF() <
           theme.color(QPalette::Active, QPalette::WindowText).lightnessF();
}

// Every text colour keeps a contrast ratio of at least 4.5:1 against the colour it is drawn on,
// in each group; tests/shell/tst_appearance.cpp measures them.
QPalette Appearance::darkPalette()
{
    // A row's text and its background must be changed together: HighlightedText's #ffffff on
    // Highlight's #315cd3, for instance, has a ratio of about 5.8:1, and a lighter blue would
    // lower it.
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
    // On a light ground it is the disabled greys that come near the limit: #666666 on Window's
    // #f0f0f0 has about 5.0:1, so neither has much room to move towards the other.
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
    // As Pango reads it: the family list, style words, a size, then variations after '@'.
    const QStringView text(description);
    // Everything is read from the back, and `end` marks what is still unread. "Noto Sans Bold
    // 10.5" gives up 10.5 as the size, then Bold as a style word, and "Noto Sans" is left as the
    // family. Style words are dropped, not returned.
    qsizetype end = text.size();
    QStringView word = lastWord(text, end, false);
    // The variations stand behind the size, so they are cut off first and the word before them is
    // looked at instead.
    if (word.startsWith(u'@')) {
        end -= word.size();
        word = lastWord(text, end, false);
    }
    FontName name;
    if (!word.isEmpty()) {
        QStringView number = word;
        // "12px" becomes 12 with `pixels` set. A bare "px" has no number to carry and is treated
        // as an ordinary word.
        name.pixels = number.size() > 2 && number.endsWith(QLatin1String("px"));
        if (name.pixels)
            number.chop(2);
        bool parsed = false;
        const double size = number.toDouble(&parsed);
        // The range below is tested in the negative so that NaN, for which both comparisons are
        // false, is refused too.
        if (parsed) {
            // Pango's sizes are points (or pixels); anything outside reason is no font here.
            if (!(size >= 1 && size <= 200))
                return std::nullopt;
            name.size = size;
            end -= word.size();
        } else if (name.pixels || QStringLiteral("0123456789+-.").contains(number.front())) {
            // "10pt" starts like a number without being one; the whole description is refused
            // rather than the word being taken into the family.
            return std::nullopt; // a size that is no number
        }
    }
    // `before` probes while `end` moves only past a word known to be a style, so the first other
    // word stays in the family. "Arial Black 10" therefore gives "Arial", but in "Arial Black, 10"
    // the comma yields an empty word, the loop stops at once and "Arial Black" is kept.
    for (qsizetype before = end;; end = before) {
        word = lastWord(text, before, true);
        if (word.isEmpty() || !isPangoStyleWord(word))
            break;
        before -= word.size();
    }
    // A list of families: the first one is the desktop's choice.
    name.family = text.left(end).toString().section(u',', 0, 0).simplified();
    // "Bold 12" has a style and a size but no family, and so gives no name.
    if (name.family.isEmpty())
        return std::nullopt;
    return name;
}

qreal Appearance::scaledTextSize(qreal size, double textScaling, const QString &platformName)
{
    // The prefix takes in names such as "wayland-egl". A factor outside 0.5 to 3.0, or NaN, leaves
    // the size alone. A size of 10 at 1.25 becomes 12.5 on Wayland and stays 10 on xcb.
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
    // The watcher belongs to this object, and the connection below has it as context, so an answer
    // that comes after its destruction calls nothing.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, readTimeoutMs), this);
    ++pendingReadings;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, nameSpace, key, deprecatedRead](QDBusPendingCallWatcher *answered) {
                answered->deleteLater();
                // Lowered before a possible retry raises it again. Both happen within this one
                // call, so settled() is not seen true between ReadOne's failure and Read's answer.
                --pendingReadings;
                const QDBusPendingReply<QDBusVariant> reply = *answered;
                if (reply.isError()) {
                    // Portals before version 2 know only Read.
                    if (!deprecatedRead && reply.error().type() == QDBusError::UnknownMethod)
                        read(nameSpace, key, true);
                    // Any other error leaves the setting as it was. The retry passes
                    // deprecatedRead as true, so a reading is repeated once at most.
                    return;
                }
                take(nameSpace, key, unwrapped(reply.argumentAt(0)));
            });
}

void Appearance::settingChanged(const QString &nameSpace, const QString &key,
                                const QDBusVariant &value)
{
    // The signal's own variant is taken off here, so unwrapped() has work only if the value is
    // nested further.
    take(nameSpace, key, unwrapped(value.variant()));
}

void Appearance::take(const QString &nameSpace, const QString &key, const QVariant &value)
{
    // The signal also reports settings that nobody here asked for; a pair that matches none of the
    // branches is ignored.
    if (nameSpace == appearanceNamespace && key == colorSchemeKey) {
        bool number = false;
        const uint scheme = value.toUInt(&number);
        // A value that is no number clears an earlier preference, and the theme's colours decide
        // again.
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
    // isDark starts as false, so without schemeApplied a first light result would look already
    // applied and the light palette would not be set.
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
    // Starting from the theme's font keeps factors from multiplying: 10 points go to 15 at 1.5 and
    // then to 12.5 at 1.25, not to 18.75. Without a size in the description, the theme's size is
    // what gets scaled.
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
    // A QFont has its size in points or in pixels, and the other one reads as -1, so the unit it
    // has is the one scaled. Pixels are whole: 12 at 1.25 on Wayland gives 15.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(scaledTextSize(font.pointSizeF(), scaling, platform));
    else if (font.pixelSize() > 0)
        font.setPixelSize(qRound(scaledTextSize(font.pixelSize(), scaling, platform)));
    // Setting an equal font would still have the widgets handle a font change for nothing.
    if (font == QGuiApplication::font())
        return;
    QApplication::setFont(font);
}
