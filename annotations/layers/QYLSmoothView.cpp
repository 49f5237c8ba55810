/*
 * Paints an image stretched to the view, then the drawables in order through the overlay
 * transform, which leaves the image alone. Changing the image only schedules a repaint.
 */
#include "annotations/layers/QYLSmoothView.h"

#include "platform/graphics/QYLDrawingContext.h"
#include "widgets/QYLDrawable.h"

#include <QCoreApplication>
#include <QPainter>

QYLSmoothView::QYLSmoothView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QYLSmoothView::QYLSmoothView(const QImage &backgroundImage, QWidget *parent)
    : QYLSmoothView(parent)
{
    m_backgroundImage = backgroundImage;
    // A 200x100 image with pixel ratio 2 gives a 100x50 view.
    resize(backgroundImage.deviceIndependentSize().toSize());
}

void QYLSmoothView::setBackgroundImage(const QImage &image)
{
    m_backgroundImage = image;
    update();
}

void QYLSmoothView::setDrawables(const DrawableList &drawables)
{
    m_drawables = drawables;
    redisplay();
}

void QYLSmoothView::setOverlayCTM(const QTransform &ctm)
{
    m_overlayCTM = ctm;
    redisplay();
}

// Other pending events, timers included, may run before this returns, so callers can be
// re-entered; user input waits.
void QYLSmoothView::redisplay()
{
    update();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QYLSmoothView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    if (!m_backgroundImage.isNull()) painter.drawImage(QRectF(rect()), m_backgroundImage);
    QYLDrawingContext context(&painter, QSizeF(size()));
    context.saveGState();
    context.concatCTM(m_overlayCTM);
    // Null entries are allowed and skipped.
    for (const auto &d : m_drawables)
        if (d) d->drawInContext(context);
    context.restoreGState();
}
