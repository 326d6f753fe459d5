// Cost of one paint of the editor preview, against drawing a copy that was scaled beforehand.
//
// Usage: bench-paint [iterations]
//
// Two sizes: the preview as it sits in the installer's dialog at its full 600 x 580 (the real
// Setup, laid out on the offscreen platform), and a preview of 1920 x 1080. For each it times,
// alternating within every iteration:
//   preview     EditorPreview painting itself into an image (QWidget::render, no background)
//   reference   QPainter drawing a pre-scaled QPixmap of the same target size into the same image,
//               with the same render hints and the same rounded clip
// and, to show where the time goes, both drawings without the clip. Medians in microseconds.
// First, a new preview at the in-dialog size built and painted once, its decoding included.

#include "app/editorpreview.h"
#include "app/setup.h"
#include "app/startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace
{

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double microseconds(const std::function<void()> &paint)
{
    QElapsedTimer timer;
    timer.start();
    paint();
    return timer.nsecsElapsed() / 1000.0;
}

void drawInto(QImage &image, const QRect &target, const QPixmap &pixmap, bool clip)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (clip) {
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(target), 9, 9, Qt::AbsoluteSize);
        painter.setClipPath(rounded, Qt::ReplaceClip);
    }
    painter.drawPixmap(target, pixmap, QRect());
}

void measure(const char *title, EditorPreview *preview, int iterations)
{
    const QPixmap picture(QStringLiteral(":/setup/editor.png"));
    const QSize size = preview->size();
    const QRect target = EditorPreview::targetRect(picture.size(), preview->rect());
    // The format the window's backing store has on the raster platforms.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);

    QPixmap scaled;
    const double scaling = microseconds([&] {
        scaled = picture.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    });

    struct Case {
        const char *name;
        std::function<void()> paint;
        std::vector<double> times;
    };
    std::vector<Case> cases{
        {"preview (EditorPreview::paintEvent)",
         [&] { preview->render(&image, QPoint(), QRegion(), QWidget::RenderFlags()); },
         {}},
        {"reference: pre-scaled copy, rounded clip",
         [&] { drawInto(image, target, scaled, true); },
         {}},
        {"  full picture scaled while drawing, no clip",
         [&] { drawInto(image, target, picture, false); },
         {}},
        {"  pre-scaled copy, no clip", [&] { drawInto(image, target, scaled, false); }, {}},
    };
    for (int warmUp = 0; warmUp < 5; ++warmUp) {
        for (Case &each : cases)
            each.paint();
    }
    for (int iteration = 0; iteration < iterations; ++iteration) {
        for (Case &each : cases)
            each.times.push_back(microseconds(each.paint));
    }

    const double reference = median(cases[1].times);
    std::printf("\n%s: widget %dx%d, picture drawn at %dx%d+%d+%d\n", title, size.width(),
                size.height(), target.width(), target.height(), target.x(), target.y());
    std::printf("  %-44s %10s %10s %7s\n", "", "median us", "min us", "ratio");
    for (const Case &each : cases) {
        const double value = median(each.times);
        std::printf("  %-44s %10.0f %10.0f %6.2fx\n", each.name, value,
                    *std::min_element(each.times.begin(), each.times.end()), value / reference);
    }
    std::printf("  (making the pre-scaled copy once: %.0f us)\n", scaling);
}

// A new, hidden preview starts decoding its picture at its first paint and waits for it: timed from
// building the preview to the end of that paint.
void firstPaint(const QSize &size)
{
    std::vector<double> times;
    for (int run = 0; run < 9; ++run) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        times.push_back(microseconds([&] {
            EditorPreview preview(nullptr);
            preview.resize(size);
            preview.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        }));
    }
    std::printf(
        "\nA new preview at %dx%d built and painted once, decoding included (9 runs): median %.1f "
        "ms, min %.1f ms\n",
        size.width(), size.height(), median(times) / 1000,
        *std::min_element(times.begin(), times.end()) / 1000);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvelle Setup"));
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    std::printf("%d iterations per figure, platform %s\n", iterations,
                qPrintable(QApplication::platformName()));

    Setup setup{QString()};
    setup.resize(dialogSize(QRect(0, 0, 1920, 1040))); // the full 600 x 580
    // Laid out but not shown: a preview rendered while hidden waits for its picture.
    setup.layout()->activate();
    EditorPreview *inDialog = nullptr;
    for (QWidget *child : setup.findChildren<QWidget *>()) {
        if (auto *preview = dynamic_cast<EditorPreview *>(child))
            inDialog = preview;
    }
    if (!inDialog) {
        std::fprintf(stderr, "the dialog has no EditorPreview\n");
        return 1;
    }
    std::printf("dialog %dx%d\n", setup.width(), setup.height());
    firstPaint(inDialog->size());
    measure("In the dialog", inDialog, iterations);

    EditorPreview large(nullptr);
    large.resize(1920, 1080);
    measure("Full HD", &large, iterations);
    return 0;
}
