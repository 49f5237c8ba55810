#pragma once
// Geometry helpers of the drawing and editing code: vectors, fitting scales, clamping,
// whole-number rectangles, segment intersection, the eraser's hit test and bitmap
// contexts. Several compute in single precision on purpose (callers compare their
// results with single-precision thresholds); results are widened back to double.
#include "platform/graphics/QYLDrawingContext.h"
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <memory>

// A stroke sample: a point and the stroke's width there.
class QYLPointWidth {
public:
    QYLPointWidth() = default;
    QYLPointWidth(const QPointF &point, double width) : m_point(point), m_width(width) {}
    QPointF point() const { return m_point; }
    void setPoint(const QPointF &p) { m_point = p; }
    double width() const { return m_width; }
    void setWidth(double w) { m_width = w; }

private:
    QPointF m_point;
    double m_width = 0;
};

double QYLVectorLength(double x, double y);
double QYLPointDistance(const QPointF &p, const QPointF &q);
// No guard: a zero vector gives non-numbers.
QPointF QYLNormalizeVector(double x, double y);
float QYLClampFloat(float v, float a, float b);
bool QYLPointWithinDistance(const QPointF &p, const QPointF &q, float d);
QPointF QYLMidPoint(const QPointF &p, const QPointF &q);
QSizeF QYLScaleSize(const QSizeF &size, double fx, double fy);
double QYLWidthFitScale(const QSizeF &from, const QSizeF &to);
double QYLAspectFitScale(const QSizeF &from, const QSizeF &to);
QRectF QYLAspectFitRect(const QRectF &box, const QSizeF &content);
QRectF QYLClampRectInRect(const QRectF &r, const QRectF &bounds);
QRectF QYLRoundedRect(double x, double y, double width, double height);
QRectF QYLTruncatedRect(double x, double y, double width, double height);
QPointF QYLTruncatedPoint(double x, double y);
// Crossing of the line p1-p2 with the line p3-p4: ua along p1→p2, ub along p3→p4.
bool QYLLineIntersection(const QPointF &p1, const QPointF &p2, const QPointF &p3, const QPointF &p4, float *ua,
                         float *ub);
bool QYLSegmentsIntersect(const QPointF &p1, const QPointF &p2, const QPointF &p3, const QPointF &p4);
// True when the eraser segment a→b, `width` wide, touches the stroke `points`.
bool QYLPolylineHitTest(const QPointF *points, int count, const QPointF &a, const QPointF &b, float width);

// A bitmap of round(width × scale) × round(height × scale) pixels, premultiplied alpha
// stored first (ARGB) or last (RGBA), whose user space is points with the origin at the
// top left, as in widgets. A scale of 0 means the main screen's scale. Null when no bitmap
// can be made. The caller owns it.
std::unique_ptr<QYLBitmapContext> QYLCreateBitmapContext(bool alphaFirst, double width, double height,
                                                         double scale);

// Every component (x, y, width, height) of the two rectangles differs by at most
// `tolerance`, the differences taken in single precision.
bool QYLRectEqualToRectWithTolerance(const QRectF &a, const QRectF &b, double tolerance);
