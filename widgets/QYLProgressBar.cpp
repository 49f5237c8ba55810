/*
 * Paints an outlined rounded track and, for progress above zero, a fill inside it.
 */
#include "widgets/QYLProgressBar.h"
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

QYLProgressBar::QYLProgressBar(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void QYLProgressBar::setProgress(float progress)
{
    m_progress = progress;
    update();
}

void QYLProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 2-wide pen, which would otherwise be cut off at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = r.height() / 2;
    p.setPen(QPen(m_outer, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, radius, radius);
    const float shown = std::clamp(m_progress, 0.0f, 1.0f);
    if (shown > 0) {
        const QRectF inner = r.adjusted(3, 3, -3, -3);
        QRectF fill = inner;
        // Not narrower than its height, so the ends stay round: a 200 × 20 bar has a 192 × 12
        // inner area, and progress 0.02 gives 3.84, raised to 12.
        fill.setWidth(std::max(inner.height(), inner.width() * shown));
        p.setPen(Qt::NoPen);
        p.setBrush(m_inner);
        p.drawRoundedRect(fill, fill.height() / 2, fill.height() / 2);
    }
}

