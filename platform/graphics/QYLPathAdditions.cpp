/*
 * Adds to QPainterPath a corner-rounding arc, a stroke-to-outline conversion and a check for NaN
 * or infinite coordinates. The functions share no state, and only the arc changes the path it is
 * given.
 */
#include "platform/graphics/QYLPathAdditions.h"

#include <QPainterPathStroker>
#include <cmath>

namespace QYLPathAdditions {

void addArcToPoint(QPainterPath &path, const QPointF &p1, const QPointF &p2, qreal radius)
{
    if (path.elementCount() == 0) {
        path.moveTo(p1);
        return;
    }
    const QPointF p0 = path.currentPosition();
    const QPointF u = p0 - p1, v = p2 - p1;
    const qreal lu = std::hypot(u.x(), u.y()), lv = std::hypot(v.x(), v.y());
    const qreal cross = u.x() * v.y() - u.y() * v.x();
    // The cross product is scaled by both leg lengths, so the test depends on the angle alone. It
    // also keeps the tangent, sine and bisector length below from being zero. A NaN radius fails
    // the comparison and ends here too.
    if (!(radius > 0) || lu == 0 || lv == 0 || std::abs(cross) < 1e-12 * lu * lv) {
        path.lineTo(p1);
        return;
    }
    const QPointF du = u / lu, dv = v / lv;
    // Angle between the two legs at p1; the circle touches both at distance t from p1.
    const qreal cosTheta = std::clamp<qreal>(du.x() * dv.x() + du.y() * dv.y(), -1, 1);
    const qreal theta = std::acos(cosTheta);
    // For a right angle and radius 10, t is 10 and the centre lies about 14.14 from p1.
    const qreal t = radius / std::tan(theta / 2);
    const QPointF t1 = p1 + du * t, t2 = p1 + dv * t;
    QPointF bisector = du + dv;
    bisector /= std::hypot(bisector.x(), bisector.y());
    const QPointF centre = p1 + bisector * (radius / std::sin(theta / 2));
    path.lineTo(t1);
    // QPainterPath angles are degrees, counter-clockwise in a y-up reading of its space
    // (Qt negates y for them); measured with y negated accordingly.
    const qreal a1 = std::atan2(-(t1.y() - centre.y()), t1.x() - centre.x());
    const qreal a2 = std::atan2(-(t2.y() - centre.y()), t2.x() - centre.x());
    // The arc turns by less than half a circle, so the difference is wrapped: from 170 to -170
    // degrees, -340 becomes 20.
    qreal sweep = a2 - a1;
    while (sweep > M_PI) sweep -= 2 * M_PI;
    while (sweep < -M_PI) sweep += 2 * M_PI;
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    path.arcTo(box, a1 * 180 / M_PI, sweep * 180 / M_PI);
}

QPainterPath strokeOutline(const QPainterPath &path, qreal width, Qt::PenCapStyle cap, Qt::PenJoinStyle join,
                           qreal miterLimit)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(join);
    stroker.setMiterLimit(miterLimit);
    QPainterPath outline = stroker.createStroke(path);
    // With winding fill, overlapping parts of the outline stay filled; odd-even could leave holes.
    outline.setFillRule(Qt::WindingFill);
    return outline;
}

bool isFinite(const QPainterPath &path)
{
    // Curve control points are elements too, so they are checked; an empty path passes.
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (!std::isfinite(e.x) || !std::isfinite(e.y)) return false;
    }
    return true;
}

} // namespace QYLPathAdditions
