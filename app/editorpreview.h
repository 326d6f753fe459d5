#pragma once

#include <QPixmap>
#include <QWidget>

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
    QString picturePath;
    QPixmap picture;
    bool pictureRead = false;
};
