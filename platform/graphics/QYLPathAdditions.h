#pragma once
// Path operations of the phone platform's drawing library that QPainterPath lacks.
#include <QPainterPath>
#include <QPointF>

namespace QYLPathAdditions {

// The tangent arc: from the path's current point p0, the arc of `radius` that touches the
// lines p0→p1 and p1→p2, preceded by a line from p0 to the first touching point; the
// current point ends on the second one. When the path is empty p1 starts it; when the
// three points lie on one line, or the radius is 0, the path gets a line to p1.
void addArcToPoint(QPainterPath &path, const QPointF &p1, const QPointF &p2, qreal radius);

// The outline of the path's stroke as a fillable path (winding fill).
QPainterPath strokeOutline(const QPainterPath &path, qreal width, Qt::PenCapStyle cap = Qt::SquareCap,
                           Qt::PenJoinStyle join = Qt::MiterJoin, qreal miterLimit = 0);

// True when every element of the path has finite coordinates.
bool isFinite(const QPainterPath &path);

} // namespace QYLPathAdditions
