#include "editorpreview.h"

#include "text.h"

#include <QPainter>
#include <QPainterPath>

EditorPreview::EditorPreview(QWidget *parent, const QString &picturePath)
    : QWidget(parent), picturePath(picturePath)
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
    // Decoded when first shown, not when built: the decoding is most of the start-up's work and
    // would otherwise delay the window and a self-update's install request.
    if (!pictureRead) {
        picture.load(picturePath);
        pictureRead = true;
    }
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
