/*
 * Draws a named image as a one-colour shape in the button's text colour. The image is loaded once,
 * and a tinted copy is kept until the colour changes. If the name has no image, the button paints
 * nothing.
 */
#include "frame/QYLTemplateImageButton.h"
#include "widgets/QYLNamedImage.h"
#include <QIcon>
#include <QPainter>

QYLTemplateImageButton::QYLTemplateImageButton(const QString &name, const QSize &points, QWidget *parent)
    : QToolButton(parent), m_points(points)
{
    const QString path = QYLNamedImage::pathForName(name);
    if (!path.isEmpty()) {
        // Twice the point size with a pixel ratio of 2: 24 by 24 points asks for 48 by 48 pixels.
        m_template = QIcon(path).pixmap(points * 2).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        m_template.setDevicePixelRatio(2);
    }
    setAutoRaise(true);
    setMinimumSize(32, 32);
}

QColor QYLTemplateImageButton::tintColor() const
{
    QColor c = isEnabled() ? palette().color(QPalette::ButtonText) : QColor(128, 128, 128);
    if (isDown()) c.setAlphaF(c.alphaF() * 0.5);
    return c;
}

QImage QYLTemplateImageButton::tintedImage() const
{
    const QColor tint = tintColor();
    if (m_template.isNull()) return m_template;
    if (m_tinted.isNull() || m_tintedColor != tint.rgba()) {
        m_tinted = m_template.copy();
        QPainter painter(&m_tinted);
        // SourceIn keeps the image's transparency as the shape and replaces its colours with the
        // tint.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(m_tinted.rect(), tint);
        painter.end();
        m_tintedColor = tint.rgba();
    }
    return m_tinted;
}

QSize QYLTemplateImageButton::sizeHint() const { return (m_points + QSize(8, 8)).expandedTo(minimumSize()); }

void QYLTemplateImageButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage image = tintedImage();
    if (image.isNull()) return;
    QSizeF s = m_points;
    // Fits the button without distortion: 24 by 24 in a 40 by 32 button becomes 32 by 32, centred
    // at x 4.
    s.scale(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s);
    p.drawImage(target, image);
}
