#pragma once

#include <QDBusConnection>
#include <QFont>
#include <QObject>
#include <QPalette>

#include <optional>

class QDBusVariant;

// The desktop's colour scheme, font and text size, as the XDG desktop portal's settings tell
// them, applied to the whole application on the Fusion style, at the start and whenever the
// desktop changes them. Nothing waits for the portal: its answers are taken as they come, and
// without a session bus or a portal the platform theme's palette decides and Qt's font stays.
class Appearance : public QObject
{
    Q_OBJECT

public:
    // Sets Fusion and the palette that the platform theme's colours suggest, then asks the portal.
    explicit Appearance(const QDBusConnection &bus = QDBusConnection::sessionBus(),
                        QObject *parent = nullptr);

    // The portal's color-scheme: 0 no preference, 1 dark, 2 light.
    static bool prefersDark(std::optional<uint> colorScheme, const QPalette &theme);
    static QPalette darkPalette();
    static QPalette lightPalette();

    // A Pango font description ("Noto Sans Bold 10.5"): the family and the size.
    struct FontName {
        QString family;
        qreal size = 0; // 0 when the description names none
        bool pixels = false;
    };
    static std::optional<FontName> parseFontName(const QString &description);
    // Wayland does not carry the desktop's text scaling into Qt; X11 does, through Xft.dpi.
    static qreal scaledTextSize(qreal size, double textScaling, const QString &platformName);

    bool dark() const { return isDark; }
    // Whether the portal has answered, or failed to, every reading asked at the start.
    bool settled() const { return pendingReadings == 0; }

private slots:
    void settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void read(const QString &nameSpace, const QString &key, bool deprecatedRead = false);
    void take(const QString &nameSpace, const QString &key, const QVariant &value);
    void applyScheme();
    void applyFont();

    QDBusConnection bus;
    QPalette themePalette; // as the platform theme gave it, before any of ours
    QFont themeFont;
    std::optional<uint> colorScheme;
    std::optional<FontName> fontName;
    std::optional<double> textScaling;
    int pendingReadings = 0;
    bool isDark = false;
    bool schemeApplied = false;
};
