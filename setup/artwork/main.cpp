// Renders the Orvelle artwork (logo and editor screenshot) so the pictures in the repository and
// in the package can be rebuilt byte for byte instead of being hand-edited binaries.

#include "editorshot.h"
#include "logo.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

namespace
{

// 96 dpi; set explicitly because the default follows the screen and would leak into the files.
constexpr int dotsPerMeter = 3780;

// The image is taken by value: setting its resolution detaches the copy, so the caller's image
// keeps its own metadata.
bool save(QImage image, const QString &path)
{
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    const QFileInfo target(path);
    // mkpath also succeeds when the folder is already there. The || stops at a folder that cannot
    // be made, so both failures end in the one message.
    if (!QDir().mkpath(target.absolutePath()) || !image.save(path, "PNG")) {
        std::fprintf(stderr, "orvelle-artwork: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Qt's own conversion divides with an approximate reciprocal whose bits differ between processor
// models; qUnpremultiply is integer arithmetic, the same on every machine.
QImage unpremultiplied(const QImage &premultiplied)
{
    // Both formats hold 32 bits a pixel, which is what makes the QRgb casts below valid; an image
    // of another depth must not be passed in.
    QImage straight(premultiplied.size(), QImage::Format_ARGB32);
    // Rows are fetched one by one through their scan lines. A half-transparent white pixel stored
    // as alpha 128 and colour 128 comes out as alpha 128 and colour 255.
    for (int y = 0; y < premultiplied.height(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(premultiplied.constScanLine(y));
        auto *to = reinterpret_cast<QRgb *>(straight.scanLine(y));
        for (int x = 0; x < premultiplied.width(); ++x)
            to[x] = qUnpremultiply(from[x]);
    }
    return straight;
}

bool renderLogo(int size, const QString &path)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, and the logo leaves the area around the mark alone,
    // so the background has to be cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintLogo(painter, QRectF(0, 0, size, size));
    // Painting must be finished before the pixels are read or saved.
    painter.end();
    return save(unpremultiplied(image), path);
}

bool renderEditor(const QString &theme, int scale, const QString &path, const EditorFonts &fonts)
{
    // Scale 2 gives 3840 x 2160 pixels, while the scaled painter lets the drawing keep its 1920 x
    // 1080 coordinates. RGB32 has no alpha, so no unpremultiplying is needed before saving.
    QImage image(1920 * scale, 1080 * scale, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.scale(scale, scale);
    const bool known = paintEditorShot(painter, fonts, theme);
    painter.end();
    // An unknown theme shows up only after the paint call; the image is then dropped and no file
    // is written.
    if (!known) {
        std::fprintf(stderr, "orvelle-artwork: unknown theme %s (known: %s)\n", qPrintable(theme),
                     qPrintable(editorThemes().join(", ")));
        return false;
    }
    return save(image, path);
}

// Splits a job given as "N:PATH" or, with `prefixed`, "WORD:N:PATH".
bool parseJob(QString job, bool prefixed, QString &word, int &number, QString &path)
{
    // "dusk:2:out/a.png" gives the word "dusk" and leaves "2:out/a.png" for the common part below.
    // An empty word is refused.
    if (prefixed) {
        const int colon = job.indexOf(':');
        if (colon <= 0)
            return false;
        word = job.left(colon);
        job = job.mid(colon + 1);
    }
    // Only the first colon splits, so the path may contain more of them. Without a colon, left(-1)
    // and mid(0) both return the whole text: "512" sets number to 512 and path to "512", and the
    // colon test in the return refuses it. The outputs count only when the result is true.
    const int colon = job.indexOf(':');
    bool ok = false;
    number = job.left(colon).toInt(&ok);
    path = job.mid(colon + 1);
    return colon > 0 && ok && number > 0 && number <= 4096 && !path.isEmpty();
}

QString loadFamily(const QString &directory, const QString &file)
{
    // A font that cannot be loaded gets the id -1, which has no families, so failure reaches the
    // caller as an empty string.
    const int id = QFontDatabase::addApplicationFont(QDir(directory).filePath(file));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

} // namespace

int main(int argc, char *argv[])
{
    // The font database and text painting need the application object, so it comes first.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName("orvelle-artwork");

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Renders the Orvelle logo and editor screenshot as PNG files.");
    parser.addHelpOption();
    const QCommandLineOption logo("logo", "Square logo of SIZE pixels, RGBA (repeatable).",
                                  "SIZE:PATH");
    const QCommandLineOption editor("editor",
                                    "Editor screenshot in THEME (" + editorThemes().join(", ") +
                                        ") at SCALE times 1920 x 1080, RGB (repeatable).",
                                    "THEME:SCALE:PATH");
    const QCommandLineOption fontDir("font-dir", "Directory with the DejaVu TrueType fonts.", "DIR",
                                     "/usr/share/fonts/truetype/dejavu");
    parser.addOptions({logo, editor, fontDir});
    parser.process(app);

    // Only the fonts of fonts-dejavu-core are used, so every machine renders the same pixels.
    const QString directory = parser.value(fontDir);
    EditorFonts fonts;
    fonts.sans = loadFamily(directory, "DejaVuSans.ttf");
    fonts.mono = loadFamily(directory, "DejaVuSansMono.ttf");
    // The bold files only have to be registered; their family names are tested and dropped.
    const bool boldLoaded = !loadFamily(directory, "DejaVuSans-Bold.ttf").isEmpty() &&
                            !loadFamily(directory, "DejaVuSansMono-Bold.ttf").isEmpty();
    if (fonts.sans.isEmpty() || fonts.mono.isEmpty() || !boldLoaded) {
        std::fprintf(stderr, "orvelle-artwork: DejaVu fonts not found in %s\n",
                     qPrintable(directory));
        return 1;
    }

    // Exit code 2 stands for unusable arguments, 1 for missing fonts or a failed rendering.
    if (parser.values(logo).isEmpty() && parser.values(editor).isEmpty()) {
        std::fprintf(stderr, "orvelle-artwork: nothing to render (use --logo or --editor)\n");
        return 2;
    }
    // Logos come before editor pictures whatever their order on the command line. The first
    // failure ends the run, and pictures already written stay.
    for (const QString &job : parser.values(logo)) {
        QString unused, path;
        int size = 0;
        if (!parseJob(job, false, unused, size, path)) {
            std::fprintf(stderr, "orvelle-artwork: bad --logo %s\n", qPrintable(job));
            return 2;
        }
        if (!renderLogo(size, path))
            return 1;
    }
    for (const QString &job : parser.values(editor)) {
        QString theme, path;
        int scale = 0;
        // parseJob accepts numbers up to 4096; here the limit is 4, which already means 7680 x
        // 4320 pixels.
        if (!parseJob(job, true, theme, scale, path) || scale > 4) {
            std::fprintf(stderr, "orvelle-artwork: bad --editor %s\n", qPrintable(job));
            return 2;
        }
        if (!renderEditor(theme, scale, path, fonts))
            return 1;
    }
    return 0;
}
