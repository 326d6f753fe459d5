#include "editorpreview.h"

#include "package/text.h"

#include <QPainter>
#include <QPainterPath>

#include <chrono>

#include <sys/resource.h>

EditorPreview::EditorPreview(QWidget *parent, const QString &picturePath)
    : QWidget(parent), picturePath(picturePath)
{
    // On a small screen the rows and buttons come first: the picture shrinks, then goes.
    setMinimumHeight(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(T("Orvelle-Editor", "Orvelle editor"));
}

EditorPreview::~EditorPreview()
{
    if (decoder.joinable())
        decoder.join();
}

void EditorPreview::startDecoding()
{
    if (decoder.joinable())
        return; // once only, also when the picture cannot be read
    std::promise<QImage> decoded;
    decoding = decoded.get_future();
    decoder = std::thread([this, path = picturePath, decoded = std::move(decoded)]() mutable {
        // Behind the dialog's own work; on Linux the nice value is the thread's own.
        setpriority(PRIO_PROCESS, 0, 10);
        const QImage image(path);
        // The formats a raster pixmap keeps, so that taking it over later copies nothing.
        decoded.set_value(image.convertToFormat(
            image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32));
        // Drawn once it is ready, so that no paint holds the dialog's event loop meanwhile. The
        // destructor joins this thread before the object's own destructor drops the event.
        QMetaObject::invokeMethod(
            this, [this] { update(); }, Qt::QueuedConnection);
    });
}

QSize EditorPreview::sizeHint() const
{
    return {550, 282};
}

QRect EditorPreview::targetRect(const QSize &picture, const QRect &widget)
{
    QRect target(QPoint(0, 0), picture.scaled(widget.size(), Qt::KeepAspectRatio));
    target.moveCenter(widget.center());
    return target;
}

void EditorPreview::paintEvent(QPaintEvent *)
{
    startDecoding(); // painted before anyone started it
    // On screen, the decoder asks for another paint once it is done. Rendered into an image while
    // hidden, no later paint would show the picture, so this one waits for it.
    if (decoding.valid() &&
        (!isVisible() || decoding.wait_for(std::chrono::seconds(0)) == std::future_status::ready))
        picture = QPixmap::fromImage(decoding.get());
    const QRect target = targetRect(picture.size(), rect());
    // Smaller than this it shows nothing of the editor.
    if (picture.isNull() || target.height() < 48)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(target), 9, 9, Qt::AbsoluteSize);
    painter.setClipPath(rounded, Qt::ReplaceClip);
    // Scaled while drawing: keeping a scaled copy would double the memory of a 1080p picture.
    painter.drawPixmap(target, picture, QRect());
}
