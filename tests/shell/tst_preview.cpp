// The editor preview: where the picture lands, and that it paints only there, with rounded corners.

#include "app/editorpreview.h"

#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <sys/stat.h>

namespace
{

const QColor background(255, 0, 255);

// A preview of the given size over a plain background it does not paint itself.
struct Canvas {
    Canvas(const QString &picturePath, const QSize &size) : preview(&container, picturePath)
    {
        QPalette palette = container.palette();
        palette.setColor(QPalette::Window, background);
        container.setPalette(palette);
        container.setAutoFillBackground(true);
        container.resize(size);
        preview.setGeometry(QRect(QPoint(0, 0), size));
    }

    QImage grab() { return container.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    QWidget container;
    EditorPreview preview;
};

// Counts the paint events a widget gets.
struct PaintCounter : QObject {
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

QImage rendered(const QString &picturePath, const QSize &size)
{
    return Canvas(picturePath, size).grab();
}

} // namespace

class PreviewTest : public QObject
{
    Q_OBJECT

private slots:
    void targetRect_data();
    void targetRect();
    void sizes();
    void missingPicturePaintsNothing();
    void tooSmallPaintsNothing();
    void paintsOnlyTheRoundedTarget_data();
    void paintsOnlyTheRoundedTarget();
    void decodedBesideTheDialog_data();
    void decodedBesideTheDialog();
};

void PreviewTest::targetRect_data()
{
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<QRect>("expected");

    QTest::newRow("size hint") << QSize(550, 282) << QRect(24, 0, 501, 282);
    QTest::newRow("taller") << QSize(550, 400) << QRect(0, 45, 550, 309);
    QTest::newRow("wider") << QSize(1000, 282) << QRect(249, 0, 501, 282);
    QTest::newRow("minimum height, narrowest") << QSize(128, 72) << QRect(0, 0, 128, 72);
    QTest::newRow("minimum height, wide") << QSize(400, 72) << QRect(136, 0, 128, 72);
}

void PreviewTest::targetRect()
{
    QFETCH(QSize, widget);
    QFETCH(QRect, expected);
    const QSize picture = QPixmap(QStringLiteral(":/setup/editor.png")).size();
    QCOMPARE(picture, QSize(1920, 1080));
    QCOMPARE(EditorPreview::targetRect(picture, QRect(QPoint(0, 0), widget)), expected);
}

void PreviewTest::sizes()
{
    EditorPreview preview(nullptr);
    // At the size it asks for, the picture fills its height, whole and not enlarged beyond its
    // pixels. (That the dialog gives it that size is the dialog's test.)
    const QSize picture = QPixmap(QStringLiteral(":/setup/editor.png")).size();
    const QRect preferred(QPoint(0, 0), preview.sizeHint());
    const QRect target = EditorPreview::targetRect(picture, preferred);
    QVERIFY(preferred.contains(target));
    QCOMPARE(target.height(), preferred.height());
    QVERIFY2(target.width() <= picture.width() && target.height() <= picture.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(target.width()).arg(target.height())));
    // On a small screen the dialog's rows and buttons take the room first.
    QCOMPARE(preview.minimumHeight(), 0);
    QCOMPARE(preview.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(preview.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(preview.accessibleName(), QStringLiteral("Orvelle editor"));
}

void PreviewTest::missingPicturePaintsNothing()
{
    const QImage image = rendered(QStringLiteral(":/setup/no-such-picture.png"), QSize(550, 282));
    QCOMPARE(image.size(), QSize(550, 282));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QVERIFY2(image.pixelColor(x, y) == background,
                     qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
}

// Squeezed below what shows anything of the editor, the picture goes.
void PreviewTest::tooSmallPaintsNothing()
{
    for (const QSize &size : {QSize(550, 47), QSize(60, 282)}) {
        const QImage image = rendered(QStringLiteral(":/setup/editor.png"), size);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                QVERIFY2(image.pixelColor(x, y) == background,
                         qPrintable(QStringLiteral("%1 x %2 at %3,%4")
                                        .arg(size.width())
                                        .arg(size.height())
                                        .arg(x)
                                        .arg(y)));
    }
    // Just tall enough, it is drawn.
    const QImage shown = rendered(QStringLiteral(":/setup/editor.png"), QSize(550, 48));
    QVERIFY(shown.pixelColor(275, 24) != background);
}

void PreviewTest::paintsOnlyTheRoundedTarget_data()
{
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<QRect>("target");

    QTest::newRow("size hint") << QSize(550, 282) << QRect(24, 0, 501, 282);
    QTest::newRow("taller") << QSize(550, 400) << QRect(0, 45, 550, 309);
}

void PreviewTest::paintsOnlyTheRoundedTarget()
{
    QFETCH(QSize, widget);
    QFETCH(QRect, target);
    const QImage image = rendered(QStringLiteral(":/setup/editor.png"), widget);
    QCOMPARE(image.size(), widget);

    // The strips beside the picture keep the background: no frame and no fill.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!target.contains(x, y))
                QVERIFY2(image.pixelColor(x, y) == background,
                         qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));

    // Corners are cut along a radius of 9: the corner pixels lie well outside the arc, while
    // the middle and the middle of every edge are picture.
    for (const QPoint &corner :
         {target.topLeft(), target.topRight(), target.bottomLeft(), target.bottomRight(),
          target.topLeft() + QPoint(1, 1), target.bottomRight() - QPoint(1, 1)})
        QVERIFY2(image.pixelColor(corner) == background,
                 qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));
    const QPoint centre = target.center();
    for (const QPoint &inside :
         {centre, QPoint(target.left(), centre.y()), QPoint(target.right(), centre.y()),
          QPoint(centre.x(), target.top()), QPoint(centre.x(), target.bottom()),
          target.topLeft() + QPoint(9, 9)})
        QVERIFY2(image.pixelColor(inside) != background,
                 qPrintable(QStringLiteral("%1,%2").arg(inside.x()).arg(inside.y())));
}

void PreviewTest::decodedBesideTheDialog_data()
{
    QTest::addColumn<bool>("isPicture");
    QTest::newRow("picture") << true;
    QTest::newRow("not a picture") << false;
}

void PreviewTest::decodedBesideTheDialog()
{
    QFETCH(bool, isPicture);
    // A pipe that gets the picture when the test lets it: after all that must not wait for it.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("editor.png"));
    QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QFile source(QStringLiteral(":/setup/editor.png"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray png = isPicture ? source.readAll() : QByteArray("not a picture\n");
    std::promise<void> release;
    std::atomic<bool> written{false};
    std::thread writer([&, released = release.get_future()] {
        QFile pipe(path);
        if (!pipe.open(QIODevice::WriteOnly)) // returns once a reader has opened the pipe
            return;
        // A preview that waits for the picture gets it after a while, and fails below.
        released.wait_for(std::chrono::seconds(20));
        written = true;
        pipe.write(png);
    });
    bool releasedByTest = false;
    const auto joinWriter = qScopeGuard([&] {
        if (!releasedByTest)
            release.set_value();
        if (writer.joinable())
            writer.join();
    });

    // Neither building the preview, nor starting its decoding, nor painting it on screen waits
    // for the picture: the decoding runs beside the caller, and a second start changes nothing.
    Canvas canvas(path, QSize(550, 282));
    canvas.container.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas.container));
    canvas.preview.startDecoding();
    canvas.preview.startDecoding();
    const QImage early = canvas.grab();
    QVERIFY2(!written, "building, starting and painting waited for the picture");
    const QRect target(24, 0, 501, 282);
    QVERIFY(early.pixelColor(target.center()) == background);
    releasedByTest = true;
    release.set_value();

    // Once decoded, the preview asks for a paint itself, and shows the whole picture or nothing.
    PaintCounter counter;
    canvas.preview.installEventFilter(&counter);
    writer.join();
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints > 0, 5000);
    const QImage decoded = canvas.grab();
    QCOMPARE(decoded.pixelColor(target.center()) != background, isPicture);
    QVERIFY(decoded.pixelColor(target.topLeft()) == background);
    // The pipe is read once: a second read would find no writer and wait for ever, so this paint
    // drew what was kept.
    QCOMPARE(canvas.grab(), decoded);
}

QTEST_MAIN(PreviewTest)
#include "tst_preview.moc"
