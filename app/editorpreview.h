#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <future>
#include <thread>

// Screenshot of the product's editor, scaled to fit, centred and clipped to rounded corners.
class EditorPreview : public QWidget
{
public:
    explicit EditorPreview(QWidget *parent,
                           const QString &picturePath = QStringLiteral(":/setup/editor.png"));
    ~EditorPreview() override;

    // Starts decoding the picture on a thread of its own, once, and asks for a paint when it is
    // done; paints on screen before that leave the picture out. The first paint starts the
    // decoding when nobody did.
    void startDecoding();

    QSize sizeHint() const override;

    // Where a picture of the given size lands inside the given widget rectangle.
    static QRect targetRect(const QSize &picture, const QRect &widget);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString picturePath;
    std::future<QImage> decoding;
    std::thread decoder; // joinable from the start of the decoding until destruction
    QPixmap picture;
};
