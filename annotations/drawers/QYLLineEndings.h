#pragma once
// Line endings of the line, polyline and free-text callout drawers. Angles are radians in
// page space (y up). The arrow head is 2·width + 8 long, its arms at ±1/1.7 of that, and
// points from the tip in the direction of the angle.
#include <QPainterPath>
#include <QString>

class QYLDrawingContext;

// Direction of the segment from the first point to the second.
qreal QYLSegmentAngle(qreal x1, qreal y1, qreal x2, qreal y2);
// The open or closed arrow head with its point on the tip.
QPainterPath QYLArrowHeadPath(bool closed, qreal tipX, qreal tipY, qreal angle, qreal lineWidth);
// Paints an ending: "OpenArrow" stroked, "ClosedArrow" stroked then filled with the
// context's fill colour; any other name paints nothing.
void QYLDrawLineEnding(const QString &name, QYLDrawingContext &context, qreal tipX, qreal tipY, qreal angle,
                       qreal lineWidth);
// The ending's path: the closed head for "ClosedArrow" and "RClosedArrow" (setting
// *closed), the open head for "Square", "Circle", "Diamond", "OpenArrow", "Butt",
// "ROpenArrow" and "Slash"; an empty path (and *closed untouched) for anything else.
QPainterPath QYLLineEndingPath(const QString &name, bool *closed, qreal tipX, qreal tipY, qreal angle,
                               qreal lineWidth);
