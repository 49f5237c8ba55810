/*
 * Draws a rounded line along the middle of a transparent strip, lengthwise in either orientation.
 * Both setters skip the repaint when the value stays the same.
 */
#include "viewer/QYLSideScrollBar.h"

#include <QPainter>
#include <algorithm>

QYLSideScrollBar::QYLSideScrollBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QYLSideScrollBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

void QYLSideScrollBar::setIsHorizontalSideView(bool horizontal)
{
    if (horizontal == m_isHorizontalSideView) return;
    m_isHorizontalSideView = horizontal;
    update();
}

void QYLSideScrollBar::setAlpha(double alpha)
{
    // Clamped before the comparison, so passing 1.5 while the alpha is already 1 causes no
    // repaint.
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == m_alpha) return;
    m_alpha = alpha;
    update();
}

void QYLSideScrollBar::paintEvent(QPaintEvent *)
{
    if (m_alpha <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Multiplies with the colour's own 0.35, so an alpha of 0.5 draws the line at 0.175.
    p.setOpacity(m_alpha);
    QColor colour(40, 52, 66);
    colour.setAlphaF(0.35f);
    QPen pen(colour, 2.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const double w = width(), h = height();
    // A strip 300 wide gets a line from 16 to 268.
    if (m_isHorizontalSideView) p.drawLine(QPointF(16, h / 2), QPointF(w - 32, h / 2));
    else p.drawLine(QPointF(w / 2, 16), QPointF(w / 2, h - 32));
}
