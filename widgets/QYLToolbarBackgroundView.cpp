/*
 * Draws a translucent panel in one paint pass, fill first and border on top; the short constructor
 * hands its defaults to the full one.
 */
#include "widgets/QYLToolbarBackgroundView.h"
#include "widgets/QYLWidgetSupport.h"
#include <QPainter>

QYLToolbarBackgroundView::QYLToolbarBackgroundView(QWidget *parent)
    : QYLToolbarBackgroundView(QRect(), Qt::white, true, parent)
{
}

QYLToolbarBackgroundView::QYLToolbarBackgroundView(const QRect &frame, const QColor &backgroundColor, bool, QWidget *parent)
    : QWidget(parent), m_color(backgroundColor)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The short constructor passes a null QRect, which leaves the geometry alone.
    if (!frame.isNull()) setGeometry(frame);
}

qreal QYLToolbarBackgroundView::borderWidth() const { return QYLWidgetSupport::onePixelBorderWidth(); }

void QYLToolbarBackgroundView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setOpacity(kOpacity);
    const QRectF r(contentLayerFrame());
    p.fillRect(r, m_color);
    const qreal w = borderWidth();
    QPen pen(borderColor(), w);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A pen straddles its path, so the path moves in by half the pen width: a 0.5 border is inset
    // by 0.25 and stays inside.
    p.drawRect(r.adjusted(w / 2, w / 2, -w / 2, -w / 2));
}
