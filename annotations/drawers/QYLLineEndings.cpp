/*
 * Works out segment directions and builds arrow heads for line endings. Each head is made at the
 * origin, then turned and moved onto its tip. Callers either take the path to combine with their
 * own or have it painted directly.
 */
#include "annotations/drawers/QYLLineEndings.h"

#include "model/QYLAnnotationDrawer.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <QTransform>
#include <cmath>

qreal QYLSegmentAngle(qreal x1, qreal y1, qreal x2, qreal y2)
{
    // Vertical segments are split off to avoid dividing by zero; two equal points give pi/2.
    if (x1 == x2) return y2 < y1 ? 3 * M_PI / 2 : M_PI / 2;
    qreal angle = std::atan(float((y2 - y1) / (x2 - x1)));
    // atan covers just the right half-plane, so leftward segments are turned by pi: (0, 0) to (-1,
    // 1) gives -pi/4, then 3pi/4.
    if (x2 < x1) angle += M_PI;
    return angle;
}

QPainterPath QYLArrowHeadPath(bool closed, qreal tipX, qreal tipY, qreal angle, qreal lineWidth)
{
    // At line width 2 the head is 12 long and each arm ends about 7.06 off the axis.
    const qreal length = 2 * lineWidth + 8;
    const qreal arm = length / qreal(1.7f);
    QPainterPath head;
    head.setFillRule(Qt::WindingFill);
    head.moveTo(length, arm);
    head.lineTo(0, 0);
    head.lineTo(length, -arm);
    if (closed) head.closeSubpath();
    const qreal c = std::cos(angle), s = std::sin(angle);
    // Rotate by the angle (counter-clockwise, y up), then put (0, 0) on the tip.
    return QTransform(c, s, -s, c, tipX, tipY).map(head);
}

void QYLDrawLineEnding(const QString &name, QYLDrawingContext &context, qreal tipX, qreal tipY, qreal angle,
                       qreal lineWidth)
{
    if (name == QLatin1String("OpenArrow")) {
        QYLAnnotationDrawer::strokePath(context, QYLArrowHeadPath(false, tipX, tipY, angle, lineWidth));
    } else if (name == QLatin1String("ClosedArrow")) {
        const QPainterPath head = QYLArrowHeadPath(true, tipX, tipY, angle, lineWidth);
        QYLAnnotationDrawer::strokePath(context, head);
        // Filling last covers the inner half of the outline just stroked.
        context.fillPath(head);
    }
}

QPainterPath QYLLineEndingPath(const QString &name, bool *closed, qreal tipX, qreal tipY, qreal angle,
                               qreal lineWidth)
{
    if (name == QLatin1String("ClosedArrow") || name == QLatin1String("RClosedArrow")) {
        if (closed) *closed = true;
        return QYLArrowHeadPath(true, tipX, tipY, angle, lineWidth);
    }
    static const char *const open[] = { "Square", "Circle", "Diamond", "OpenArrow", "Butt", "ROpenArrow", "Slash" };
    for (const char *o : open)
        if (name == QLatin1String(o)) return QYLArrowHeadPath(false, tipX, tipY, angle, lineWidth);
    return QPainterPath();
}
