#pragma once
// The scallops of a cloudy border, shared by the square and the free text drawers.
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

namespace QYLCloudPath {

// Most arcs a side gets when no clip bounds the walk.
constexpr qint64 MaxArcsPerSide = 4096;

// Appends one side ("under", "right", "above", "left") from `from` to `to`: n arcs, n the
// integer part of the length / 12 and at least 3, each a quadratic curve whose control
// point bulges outward by half the arc's length. Only "under" first moves to its start.
// With a clip (not null), arcs that cannot meet it (grown by `margin`) are replaced by a
// straight line, so the walk is bounded by the clip; without one at most MaxArcsPerSide
// arcs are made.
void addSide(QPainterPath &path, const QPointF &from, const QPointF &to, const QString &side,
             const QRectF &clip, qreal margin);
// The four sides of a rectangle, closed: under, right, above, left.
QPainterPath rectangle(const QRectF &rect, const QRectF &clip, qreal margin);
// The fixed eleven-curve cloud stretched over the rectangle.
QPainterPath ellipse(const QRectF &rect);

} // namespace QYLCloudPath
