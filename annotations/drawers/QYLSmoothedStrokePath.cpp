/*
 * Turns sampled points into a smooth stroke and paints it in one colour. The path is rebuilt from
 * the points at each drawing, and a single point becomes a round dot instead. The realistic
 * variant also fills the path.
 */
#include "annotations/drawers/QYLSmoothedStrokePath.h"

#include "foundation/QYLGeometry.h"
#include "platform/graphics/QYLDrawingContext.h"

QYLSmoothedStroke QYLSmoothedStrokePath(const QList<QPointF> &points, double width)
{
    QYLSmoothedStroke stroke;
    stroke.lineWidth = width;
    QPainterPath &path = stroke.path;
    const qsizetype n = points.size();
    if (n == 0) return stroke;
    path.moveTo(points[0]);
    if (n == 1) {
        path.lineTo(points[0]);
    } else if (n == 2) {
        path.lineTo(points[1]);
    } else if (n == 3) {
        path.quadTo(points[1], points[2]);
    } else if (n == 4) {
        path.cubicTo(points[1], points[2], points[3]);
    } else {
        QPointF group[5] = { points[0] };
        int count = 1;
        for (qsizetype i = 1; i < n; ++i) {
            group[count++] = points[i];
            if (count < 5) continue;
            // The fourth point is replaced by the midpoint of its neighbours. The third point, the
            // joint and the fifth then lie on one line, so the next cubic continues without a
            // corner.
            group[3] = QYLMidPoint(group[2], group[4]);
            path.cubicTo(group[1], group[2], group[3]);
            group[0] = group[3];
            group[1] = group[4];
            // The joint and the fifth point start the next group, so each later piece takes three
            // more points: 5 to 7 points give one cubic, 8 give two. Points that fill no group add
            // nothing.
            count = 2;
        }
    }
    return stroke;
}

QYLDrawAction::QYLDrawAction(const QList<QPointF> &points, const QPainterPath &, const QString &type,
                             const QYLColor &strokeColor, double lineWidth)
    : m_points(points), m_type(type), m_strokeColor(strokeColor), m_lineWidth(lineWidth)
{
}

QYLSmoothedStroke QYLDrawAction::prepare(QYLDrawingContext &context) const
{
    context.setStrokeColor(m_strokeColor);
    // The fill colour matches the stroke because the realistic variant fills after calling this.
    context.setFillColor(m_strokeColor);
    const QYLSmoothedStroke stroke = QYLSmoothedStrokePath(m_points, m_lineWidth);
    context.setLineWidth(stroke.lineWidth);
    context.setLineCap(stroke.cap);
    context.setLineJoin(stroke.join);
    return stroke;
}

void QYLDrawAction::apply(QYLDrawingContext &context) const
{
    if (m_points.size() == 1) {
        context.setFillColor(m_strokeColor);
        const QPointF p = m_points[0];
        const double r = m_lineWidth / 2;
        // Width 4 at (10, 10) fills the box from (8, 8) to (12, 12).
        context.fillEllipseInRect(QRectF(p.x() - r, p.y() - r, m_lineWidth, m_lineWidth));
        return;
    }
    const QYLSmoothedStroke stroke = prepare(context);
    if (stroke.lineWidth > 0) context.strokePath(stroke.path);
}

void QYLRealisticDrawAction::apply(QYLDrawingContext &context) const
{
    if (points().size() == 1) {
        QYLDrawAction::apply(context);
        return;
    }
    const QYLSmoothedStroke stroke = prepare(context);
    if (stroke.lineWidth > 0) context.strokePath(stroke.path);
    // The fill runs even at zero width, when the stroke is skipped.
    context.fillPath(stroke.path);
}
