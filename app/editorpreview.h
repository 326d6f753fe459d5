#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <future>

// Screenshot of the product's editor, scaled to fit, centred and clipped to rounded corners.
class EditorPreview : public QWidget
{
public:
    explicit EditorPreview(QWidget *parent,
                           const QString &picturePath = QStringLiteral(":/setup/editor.png"));

    QSize sizeHint() const override;

    // Where a picture of the given size lands inside the given widget rectangle.
    static QRect targetRect(const QSize &picture, const QRect &widget);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Decoded on a thread of its own from the moment the preview is built, so that neither the
    // window nor a self-update's install request waits for it; the first paint takes the result.
    std::future<QImage> decoding;
    QPixmap picture;
};
