/*
 * Builds cloud outlines out of quadratic curves. rectangle() calls addSide for the four sides in a
 * fixed order, each starting where the last one ended, while ellipse() scales a fixed table of
 * curves. The clip limits the work: scallops out of its reach collapse into straight lines, so the
 * outline stays connected and can still be filled.
 */
#include "annotations/drawers/QYLCloudPath.h"

#include "platform/graphics/CGGeometry.h"

#include <algorithm>
#include <cmath>

namespace QYLCloudPath {

void addSide(QPainterPath &path, const QPointF &from, const QPointF &to, const QString &side, const QRectF &clip,
             qreal margin)
{
    const bool horizontal = from.y() == to.y();
    const qreal D = horizontal ? to.x() - from.x() : to.y() - from.y();
    if (!std::isfinite(D)) return;
    // A side of 100 gets 8 arcs of 12.5 with a bulge of 6.25. A side of 30 would get 2, so it is
    // raised to 3 arcs of 10.
    qreal n = std::floor(std::abs(D) / 12);
    if (n < 3) n = 3;
    const bool bounded = !CGRectIsNull(clip);
    if (!bounded) n = std::min<qreal>(n, MaxArcsPerSide);
    const qreal s = float(D / n);
    const QPointF axis = horizontal ? QPointF(1, 0) : QPointF(0, 1);
    QPointF normal;
    if (side == QLatin1String("under")) normal = QPointF(0, -1);
    else if (side == QLatin1String("right")) normal = QPointF(1, 0);
    else if (side == QLatin1String("above")) normal = QPointF(0, 1);
    else normal = QPointF(-1, 0);
    if (side == QLatin1String("under")) path.moveTo(from);
    const qreal bulge = std::abs(s) / 2;
    // The last index gives `to` itself, so rounding in k * s leaves no gap before the next side.
    const auto point = [&](qreal k) { return k >= n ? to : from + axis * (k * s); };
    const auto arc = [&](qreal k) {
        const QPointF a = point(k), b = point(k + 1);
        path.quadTo((a + b) / 2 + normal * bulge, b);
    };

    qreal k0 = 0, k1 = n;
    if (bounded) {
        const QRectF grown = CGRectStandardize(clip).adjusted(-margin - bulge, -margin - bulge, margin + bulge, margin + bulge);
        // Across the side: does the band of the scallops meet the clip at all?
        const qreal across = horizontal ? from.y() : from.x();
        const qreal lo = horizontal ? grown.top() : grown.left(), hi = horizontal ? grown.bottom() : grown.right();
        // A side of no length (s == 0) must leave here, before the divisions by s below.
        if (across < lo || across > hi || s == 0) {
            path.lineTo(to);
            return;
        }
        // Along the side: the arcs whose span meets the clip.
        const qreal a0 = horizontal ? from.x() : from.y();
        const qreal c0 = horizontal ? grown.left() : grown.top(), c1 = horizontal ? grown.right() : grown.bottom();
        // A side from x = 0 to 1200 has 100 arcs of 12. A clip from 600 to 700 with margin 4 grows
        // by 10 to 590 and 710, so t runs from 49.2 to 59.2. With a spare arc at each end, k0 is
        // 48 and k1 is 61.
        qreal t0 = (c0 - a0) / s, t1 = (c1 - a0) / s;
        // A side that runs towards smaller coordinates has a negative s, which swaps the two
        // bounds.
        if (t0 > t1) std::swap(t0, t1);
        k0 = std::clamp<qreal>(std::floor(t0) - 1, 0, n);
        k1 = std::clamp<qreal>(std::ceil(t1) + 1, 0, n);
    }
    if (k0 > 0) path.lineTo(point(k0));
    // Count with an integer: for huge sides k0 + 1 may equal k0 in floating point.
    const qint64 count = qint64(std::min<qreal>(k1 - k0, bounded ? 1e6 : MaxArcsPerSide));
    for (qint64 i = 0; i < count; ++i) arc(k0 + qreal(i));
    if (k0 + qreal(count) < n) path.lineTo(to);
}

QPainterPath rectangle(const QRectF &rect, const QRectF &clip, qreal margin)
{
    const QRectF k = CGRectStandardize(rect);
    const qreal minX = k.left(), minY = k.top(), maxX = k.right(), maxY = k.bottom();
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // This side has to come first: any other would start at the path's origin instead of a corner.
    addSide(path, QPointF(minX, minY), QPointF(maxX, minY), QStringLiteral("under"), clip, margin);
    addSide(path, QPointF(maxX, minY), QPointF(maxX, maxY), QStringLiteral("right"), clip, margin);
    addSide(path, QPointF(maxX, maxY), QPointF(minX, maxY), QStringLiteral("above"), clip, margin);
    addSide(path, QPointF(minX, maxY), QPointF(minX, minY), QStringLiteral("left"), clip, margin);
    path.closeSubpath();
    return path;
}

QPainterPath ellipse(const QRectF &b)
{
    // The table uses a grid of 95 by 110 units whose row 35 lies on the rectangle's centre line. A
    // rectangle 190 wide and 110 high gives u = 2 and v = 1. The last curve ends at (15, 45), the
    // point where the path starts.
    const qreal u = b.width() / 95, v = b.height() / 110;
    const qreal x0 = b.left() - 5 * u, y0 = b.center().y() - 35 * v;
    const auto g = [&](qreal i, qreal j) { return QPointF(x0 + i * u, y0 + j * v); };
    static const qreal curves[11][4] = {
        { -1, 35, 13, 20 }, { 3, -8, 25, -2 }, { 30, -25, 46, -10 }, { 62, -25, 70, -5 },
        { 95, -10, 88, 13 }, { 108, 22, 95, 40 }, { 107, 60, 90, 65 }, { 88, 90, 73, 80 },
        { 60, 100, 50, 80 }, { 33, 98, 30, 68 }, { 7, 77, 15, 45 },
    };
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.moveTo(g(15, 45));
    for (const auto &c : curves) path.quadTo(g(c[0], c[1]), g(c[2], c[3]));
    path.closeSubpath();
    return path;
}

} // namespace QYLCloudPath
