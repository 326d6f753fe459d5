#include "editorpreview.h"

#include "text.h"

#include <QPainter>
#include <QPainterPath>

#include <sys/resource.h>

EditorPreview::EditorPreview(QWidget *parent, const QString &picturePath)
    : QWidget(parent), picturePath(picturePath)
{
    setMinimumHeight(72);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(T("Orvelle-Editor", "Orvelle editor"));
}

void EditorPreview::startDecoding()
{
    if (decodingStarted)
        return;
    decodingStarted = true;
    decoding = std::async(std::launch::async, [path = picturePath] {
        // Behind the dialog's own work; on Linux the nice value is the thread's own.
        setpriority(PRIO_PROCESS, 0, 10);
        const QImage image(path);
        // The formats a raster pixmap keeps, so that taking it over later copies nothing.
        return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB32);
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
    startDecoding(); // painted before anyone started it, as when rendered into an image
    if (decoding.valid())
        picture = QPixmap::fromImage(decoding.get());
    if (picture.isNull())
        return;
    const QRect target = targetRect(picture.size(), rect());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(target), 9, 9, Qt::AbsoluteSize);
    painter.setClipPath(rounded, Qt::ReplaceClip);
    // Scaled while drawing: keeping a scaled copy would double the memory of a 1080p picture.
    painter.drawPixmap(target, picture, QRect());
}
