/*
 * Paints a push button by hand in layers: rounded body, gloss, outline, then the label over its
 * shadow. Both colour setters call update(), which brings control back to the paint code.
 */
#include "widgets/QYLGlossyButton.h"
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

QYLGlossyButton::QYLGlossyButton(QWidget *parent) : QPushButton(parent)
{
    setAttribute(Qt::WA_AcceptTouchEvents);
    setFlat(true);
}

void QYLGlossyButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor body = m_tint;
    if (isDown()) body = body.darker(130);
    if (!isEnabled()) body = body.lighter(150);
    QPainterPath path;
    path.addRoundedRect(r, 6, 6);
    p.fillPath(path, body);
    // The gradient spans just the upper half, fading from alpha 140 at the top edge to 40 at the
    // middle.
    QLinearGradient gloss(r.topLeft(), QPointF(r.left(), r.center().y()));
    gloss.setColorAt(0, QColor(255, 255, 255, 140));
    gloss.setColorAt(1, QColor(255, 255, 255, 40));
    p.save();
    // The clip keeps the square-cornered gloss inside the rounded body. It is lifted before the
    // outline, whose outer half would otherwise be cut off.
    p.setClipPath(path);
    p.fillRect(QRectF(r.left(), r.top(), r.width(), r.height() / 2), gloss);
    p.restore();
    p.setPen(QPen(body.darker(150), 1));
    p.drawPath(path);
    p.setFont(font());
    // A one-point soft black shadow under the label.
    p.setPen(QColor(0, 0, 0, int(0.8 * 255)));
    p.drawText(rect().translated(0, 1), Qt::AlignCenter, text());
    p.setPen(m_label);
    p.drawText(rect(), Qt::AlignCenter, text());
}
