/*
 * Keeps a magnified snapshot of the subject and paints it inside a circle. A move of the touch
 * point while visible, or a call that sets a mode other than 0, goes through place(), which
 * positions the widget and takes the snapshot; paintEvent() only draws what is stored. While
 * hidden, a new touch point is just remembered.
 */
#include "viewer/QYLLoupe.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

QYLLoupe::QYLLoupe(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QYLLoupe"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    resize(0, 0);
    hide();
}

void QYLLoupe::setMode(int mode)
{
    m_mode = mode;
    if (mode == 0) {
        hide();
        return;
    }
    place();
    show();
    raise();
    update();
}

void QYLLoupe::setTouchPoint(const QPointF &point)
{
    m_touchPoint = point;
    if (m_mode != 0) {
        place();
        update();
    }
}

void QYLLoupe::place()
{
    const int d = kDiameter;
    // For a touch at (200, 300) the square's corner is at (145, 173), which puts its centre 72
    // above the touch.
    setGeometry(int(std::lround(m_touchPoint.x())) - d / 2, int(std::lround(m_touchPoint.y())) - kLift - d / 2, d, d);
    // Taken here, not in the paint: a grab of the subject paints it.
    m_image = magnifiedImage();
}

QImage QYLLoupe::magnifiedImage() const
{
    if (!m_subject || !parentWidget()) return QImage();
    const double side = kDiameter / kMagnification;
    const QPoint inSubject = m_subject->mapFrom(parentWidget(), m_touchPoint.toPoint());
    // 110 / 1.6 is 68.75, cut to a source square of 68 that is stretched over the full 110.
    const QRect source(int(std::lround(inSubject.x() - side / 2)), int(std::lround(inSubject.y() - side / 2)), int(side), int(side));
    QImage out(kDiameter, kDiameter, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawPixmap(QRect(0, 0, kDiameter, kDiameter), m_subject->grab(source));
    return out;
}

void QYLLoupe::paintEvent(QPaintEvent *)
{
    if (m_mode == 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn 2 inside the edge, so the ring's pen of width 2 is not cut off.
    const QRectF circle = QRectF(rect()).adjusted(2, 2, -2, -2);
    QPainterPath clip;
    clip.addEllipse(circle);
    p.save();
    p.setClipPath(clip);
    p.drawImage(rect(), m_image);
    p.restore();
    p.setPen(QPen(QColor(150, 150, 150), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);
}
