/*
 * Paints a QImage in two kinds of widget, one stretching it to the bounds and the other scaling it
 * to cover them. In both, setScaleFactor pins a scale, and setContentScaleFactor lets through just
 * that value, whether the call comes from a caller or from a screen change. An accepted scale is
 * recorded and triggers a repaint; the drawing itself does not use it.
 */
#include "widgets/QYLImageView.h"
#include <QEvent>
#include <QPainter>

QYLImageView::QYLImageView(QWidget *parent) : QWidget(parent)
{
    // Neither field has an initial value in the class, so both must be set here. The view starts
    // pinned to the ratio of its current screen.
    m_contentScaleFactor = devicePixelRatioF();
    m_scaleFactor = m_contentScaleFactor;
}

QYLImageView::QYLImageView(const QImage &image, QWidget *parent) : QYLImageView(parent)
{
    setImage(image);
    // The size is in device-independent units: a 200 × 100 pixel image with a ratio of 2 gives a
    // 100 × 50 widget.
    if (!image.isNull()) resize(image.deviceIndependentSize().toSize());
}

void QYLImageView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void QYLImageView::setScaleFactor(double factor)
{
    // The pin must be stored first, or the comparison in setContentScaleFactor would reject the
    // new factor.
    m_scaleFactor = factor;
    setContentScaleFactor(factor);
}

void QYLImageView::setContentScaleFactor(double factor)
{
    if (factor != m_scaleFactor) return;
    m_contentScaleFactor = factor;
    update();
}

bool QYLImageView::event(QEvent *e)
{
    // A new screen offers its own scale; only the pinned one is taken.
    if (e->type() == QEvent::ScreenChangeInternal)
        setContentScaleFactor(devicePixelRatioF());
    return QWidget::event(e);
}

void QYLImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(rect()), m_image);
}

QYLCustomImageView::QYLCustomImageView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // m_scaleFactor is still 0 here, so until setScaleFactor is called no screen's ratio matches
    // the pin and this first value stays.
    m_contentScaleFactor = devicePixelRatioF();
}

void QYLCustomImageView::setScaleFactor(double factor)
{
    m_scaleFactor = factor;
    setContentScaleFactor(factor);
}

void QYLCustomImageView::setContentScaleFactor(double factor)
{
    if (factor != m_scaleFactor) return;
    m_contentScaleFactor = factor;
    update();
}

bool QYLCustomImageView::event(QEvent *e)
{
    if (e->type() == QEvent::ScreenChangeInternal)
        setContentScaleFactor(devicePixelRatioF());
    return QWidget::event(e);
}

QRectF QYLCustomImageView::imageRect() const
{
    if (m_image.isNull()) return {};
    const QSizeF is = m_image.deviceIndependentSize();
    if (is.width() <= 0 || is.height() <= 0) return {};
    // The larger ratio leaves no gap: a 200 × 50 image in a 100 × 100 view has ratios 0.5 and 2,
    // so it is drawn at 400 × 100 and the right 300 are cut off by the widget's edge.
    const float s = float(std::max(width() / is.width(), height() / is.height()));
    return QRectF(0, 0, is.width() * s, is.height() * s);
}

void QYLCustomImageView::paintEvent(QPaintEvent *)
{
    const QRectF r = imageRect();
    if (r.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(r, m_image);
}
