#include "editorpreview.h"

#include "text.h"

#include <QPainter>
#include <QPainterPath>

EditorPreview::EditorPreview(QWidget *parent, const QString &picturePath)
    : QWidget(parent), decoding(std::async(std::launch::async, [picturePath] {
          const QImage image(picturePath);
          // The formats a raster pixmap keeps, so that taking it over later copies nothing.
          return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                               : QImage::Format_RGB32);
      }))
{
    setMinimumHeight(72);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(T("Orvelle-Editor", "Orvelle editor"));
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
