#include "viewer/QYLPageOverlayView.h"

#include "platform/graphics/QYLDrawingContext.h"

#include <QPainter>
#include <cmath>

QYLPageOverlayView::QYLPageOverlayView(const QRectF &frame, QWidget *parent) : QWidget(parent), m_frame(frame)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_scaleFactor = devicePixelRatioF();
}

void QYLPageOverlayView::setFrame(const QRectF &frame)
{
    m_frame = frame;
    update();
}

void QYLPageOverlayView::setOverlayCTM(const QTransform &ctm)
{
    m_overlayCTM = ctm;
    update();
}

void QYLPageOverlayView::setDrawables(std::vector<std::shared_ptr<QYLDrawable>> drawables)
{
    m_drawables = std::move(drawables);
    update();
}

void QYLPageOverlayView::setScaleFactor(double factor)
{
    m_scaleFactor = factor;
    update();
}

void QYLPageOverlayView::drawContent(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    QYLDrawingContext context(&painter, m_frame.size());
    context.concatCTM(m_overlayCTM);
    for (const auto &d : m_drawables)
        if (d) d->drawInContext(context);
}

QImage QYLPageOverlayView::renderedImage() const
{
    const int w = int(std::ceil(m_frame.width() * m_scaleFactor)), h = int(std::ceil(m_frame.height() * m_scaleFactor));
    if (w <= 0 || h <= 0 || m_scaleFactor <= 0) return QImage();
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(m_scaleFactor);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawContent(painter);
    return image;
}

void QYLPageOverlayView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_frame.width() > 0 && m_frame.height() > 0)
        painter.scale(width() / m_frame.width(), height() / m_frame.height());
    drawContent(painter);
}
