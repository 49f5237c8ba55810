#pragma once
// A bar button that shows a template image: the image's shape (its alpha) filled with the
// button's ButtonText colour, the tint a navigation bar gives its items; half transparent while
// pressed, grey while disabled. It shows no text.
#include <QImage>
#include <QToolButton>

class QYLTemplateImageButton : public QToolButton {
    Q_OBJECT
public:
    // `name` is a named image drawn by the project (QYLNamedImage::pathForName), shown at
    // `points` (rendered twice as dense).
    QYLTemplateImageButton(const QString &name, const QSize &points, QWidget *parent = nullptr);

    // The image as drawn by the project (null when there is no such image).
    QImage templateImage() const { return m_template; }
    // The colour the image is filled with now.
    QColor tintColor() const;
    // The image as the button draws it now.
    QImage tintedImage() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_template;
    QSize m_points;
    mutable QImage m_tinted;
    mutable QRgb m_tintedColor = 0;
};
