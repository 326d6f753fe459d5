#include "app/appearance.h"

#include <QApplication>
#include <QDBusVariant>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The desktop portal's values as the installer takes them from its SettingChanged signal: the
// first byte picks the setting, the second the value's D-Bus type (and how deep it is wrapped
// in variants), the rest is the value. Every font name is also parsed on its own.
namespace
{
Appearance *appearance = nullptr;

const std::pair<const char *, const char *> settings[] = {
    {"org.freedesktop.appearance", "color-scheme"},
    {"org.gnome.desktop.interface", "font-name"},
    {"org.gnome.desktop.interface", "text-scaling-factor"},
    {"org.freedesktop.appearance", "accent-color"},
};

template <typename Number> Number numberFrom(const QByteArray &bytes)
{
    Number number{};
    std::memcpy(&number, bytes.constData(), qMin<size_t>(sizeof number, size_t(bytes.size())));
    return number;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(*argc, *argv);
    // No portal answers: every value comes from the inputs.
    appearance = new Appearance(QDBusConnection(QStringLiteral("no bus")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const auto &[nameSpace, key] = settings[data[0] % std::size(settings)];
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 2, qsizetype(size) - 2);
    const QString text = QString::fromUtf8(bytes);

    const std::optional<Appearance::FontName> font = Appearance::parseFontName(text);
    if (font &&
        (font->family.isEmpty() || (font->size != 0 && !(font->size >= 1 && font->size <= 200))))
        std::abort();
    const double scaling = numberFrom<double>(bytes);
    const qreal scaled = Appearance::scaledTextSize(11, scaling, QStringLiteral("wayland"));
    if (!std::isfinite(scaled) || scaled <= 0)
        std::abort();

    QVariant value;
    switch (data[1] % 8) {
    case 0:
        value = text;
        break;
    case 1:
        value = numberFrom<uint>(bytes);
        break;
    case 2:
        value = scaling;
        break;
    case 3:
        value = numberFrom<int>(bytes);
        break;
    case 4:
        value = bytes;
        break;
    case 5:
        value = !bytes.isEmpty() && bytes[0] != 0;
        break;
    case 6:
        value = text.split(u',');
        break;
    default:
        value = numberFrom<qlonglong>(bytes);
        break;
    }
    // ReadOne wraps the value in one variant, the deprecated Read in two.
    for (int depth = data[1] / 8 % 4; depth > 0; --depth)
        value = QVariant::fromValue(QDBusVariant(value));
    QMetaObject::invokeMethod(appearance, "settingChanged", Qt::DirectConnection,
                              Q_ARG(QString, QLatin1String(nameSpace)),
                              Q_ARG(QString, QLatin1String(key)),
                              Q_ARG(QDBusVariant, QDBusVariant(value)));
    return 0;
}
