/*
 * Turns quadratic ink pieces into points and spreads the stroke width along them. A smoothing step
 * flattens the curve between two midpoints, then sets the widths by distance travelled. Steps over
 * overlapping triples (A, B, C, then B, C, D) join up, since the end point and width of one are
 * the start of the next.
 */
#include "annotations/drawers/QYLCurveFlattener.h"

#include "foundation/QYLGeometry.h"

#include <agg_curves.h>
#include <cmath>

struct QYLCurveFlattener::Curve {
    agg::curve3_div curve;
};

QYLCurveFlattener::QYLCurveFlattener()
    : m_curve(std::make_unique<Curve>())
{
    m_curve->curve.approximation_scale(1.0);
    m_curve->curve.angle_tolerance(0.39269908169872414);
}

QYLCurveFlattener::~QYLCurveFlattener() = default;

bool QYLCurveFlattener::acceptsPiece(const QPointF &start, const QPointF &control, const QPointF &end)
{
    for (const QPointF &p : { start, control, end })
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || std::abs(p.x()) > kLimit || std::abs(p.y()) > kLimit)
            return false;
    return true;
}

QList<QPointF> QYLCurveFlattener::flatten(const QPointF &start, const QPointF &control, const QPointF &end)
{
    QList<QPointF> out;
    if (!acceptsPiece(start, control, end)) return out;
    agg::curve3_div &c = m_curve->curve;
    c.init(start.x(), start.y(), control.x(), control.y(), end.x(), end.y());
    c.rewind(0);
    double x = 0, y = 0;
    for (unsigned cmd = c.vertex(&x, &y); !agg::is_stop(cmd); cmd = c.vertex(&x, &y)) out.append(QPointF(x, y));
    return out;
}

void QYLCurveFlattener::appendSmoothedPiece(const LinePoint &A, const LinePoint &B, const LinePoint &C, LinePointList &out)
{
    const QPointF M1 = QYLMidPoint(A.pos(), B.pos()), M2 = QYLMidPoint(B.pos(), C.pos());
    const QList<QPointF> vertices = flatten(M1, B.pos(), M2);
    if (vertices.isEmpty()) return;
    const qsizetype first = out.size();
    QPointF previous = M1;
    float length = 0;
    // The width field holds the running length until the total is known; the last loop replaces it
    // with the real width.
    for (const QPointF &v : vertices) {
        length += float(QYLPointDistance(previous, v));
        previous = v;
        out.append(LinePoint(v, length));
    }
    // When the points all coincide the length is 0; dividing by 1 then gives each of them W1.
    const float total = length == 0 ? 1 : length;
    // Widths of 2, 4 and 8 give W1 = 3 and W2 = 6, so a point halfway along gets 4.5.
    const float W1 = (A.width() + B.width()) / 2, W2 = (B.width() + C.width()) / 2;
    for (qsizetype j = first; j < out.size(); ++j) out[j].setWidth(W1 + (W2 - W1) * (out[j].width() / total));
}
