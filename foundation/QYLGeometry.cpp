/*
 * Plane geometry for points, sizes, rectangles and line segments, plus the creation of a bitmap
 * drawing context. Many intermediate values are narrowed to float, so results carry about seven
 * significant digits even though they are returned as double. The hit test builds on the segment
 * test, which builds on the line intersection, and the fitted rectangle builds on the fitted
 * scale.
 */
#include "foundation/QYLGeometry.h"
#include "platform/DeviceProfile.h"
#include <cmath>
#include <cstdint>

double QYLVectorLength(double x, double y)
{
    return double(std::sqrt(float(x * x + y * y)));
}

double QYLPointDistance(const QPointF &p, const QPointF &q)
{
    return QYLVectorLength(p.x() - q.x(), p.y() - q.y());
}

QPointF QYLNormalizeVector(double x, double y)
{
    // Needs a vector of non-zero length: for (0, 0) k is infinite and both results are NaN.
    const double k = 1.0 / double(std::sqrt(float(x * x + y * y)));
    return QPointF(k * x, k * y);
}

float QYLClampFloat(float v, float a, float b)
{
    // The bounds may be given in either order.
    const float lo = std::min(a, b);
    const float hi = std::max(a, b);
    return v < lo ? lo : (v > hi ? hi : v);
}

bool QYLPointWithinDistance(const QPointF &p, const QPointF &q, float d)
{
    // Tests a square, not a circle: with d = 3 an offset of (3, 3) passes although it is about
    // 4.24 away.
    return std::fabs(q.x() - p.x()) <= double(d) && std::fabs(q.y() - p.y()) <= double(d);
}

QPointF QYLMidPoint(const QPointF &p, const QPointF &q)
{
    return QPointF((p.x() + q.x()) * 0.5, (p.y() + q.y()) * 0.5);
}

QSizeF QYLScaleSize(const QSizeF &size, double fx, double fy)
{
    return QSizeF(size.width() * fx, size.height() * fy);
}

double QYLWidthFitScale(const QSizeF &from, const QSizeF &to)
{
    const float s = float(to.width() / from.width());
    // Shrinks the scale so that the scaled width is a whole number: from 300 to 100.5 the raw
    // scale 0.335 gives 100.5, floored to 100, and the answer is about 0.3333. The source width
    // must not be zero.
    const float fitted = std::floor(float(double(s) * from.width()));
    return double(float(double(fitted) / from.width()));
}

double QYLAspectFitScale(const QSizeF &from, const QSizeF &to)
{
    const float sx = float(to.width() / from.width());
    const float sy = float(to.height() / from.height());
    const float s = sx < sy ? sx : sy;
    // Each side is floored to a whole length and turned back into a scale, and the smaller one
    // wins. Content of 200 x 100 in a box of 150.5 x 150.5 starts at 0.7525; the sides become 150
    // and 75, so the scale is 0.75.
    const float ax = float(double(std::floor(float(double(s) * from.width()))) / from.width());
    const float ay = float(double(std::floor(float(double(s) * from.height()))) / from.height());
    return double(ax < ay ? ax : ay);
}

QRectF QYLAspectFitRect(const QRectF &box, const QSizeF &content)
{
    const QRectF b = box.normalized();
    const double s = QYLAspectFitScale(content, b.size());
    const double w = s * content.width();
    const double h = s * content.height();
    // Splits the space left over evenly on both sides, which can put the origin on a fraction.
    return QRectF(b.x() + (b.width() - w) * 0.5, b.y() + (b.height() - h) * 0.5, w, h);
}

QRectF QYLClampRectInRect(const QRectF &r, const QRectF &bounds)
{
    const QRectF nb = bounds.normalized();
    // The limited size serves only to place the rectangle; the result keeps its own size. With
    // bounds from 0 to 100, a rectangle at 50 of width 200 is treated as 100 wide, moves to 0 and
    // still reaches 200.
    const double lw = r.width() > nb.width() ? nb.width() : r.width();
    const double lh = r.height() > nb.height() ? nb.height() : r.height();
    const QRectF w = QRectF(r.x(), r.y(), lw, lh).normalized();
    double x = r.x();
    if (w.left() < nb.left()) x = nb.left();
    if (w.right() > nb.right()) x = nb.right() - lw;
    double y = r.y();
    if (w.top() < nb.top()) y = nb.top();
    if (w.bottom() > nb.bottom()) y = nb.bottom() - lh;
    return QRectF(x, y, r.width(), r.height());
}

QRectF QYLRoundedRect(double x, double y, double width, double height)
{
    // Halves round away from zero. Position and size are rounded separately, so the far edge can
    // differ from its own rounding: x and width of 1.4 end at 2, not 3.
    return QRectF(double(std::round(float(x))), double(std::round(float(y))), double(std::round(float(width))),
                  double(std::round(float(height))));
}

namespace {
double truncated(double v)
{
    // Converting NaN, infinity or a value beyond 64 bits to an integer is undefined, so those take
    // trunc instead. The integer route also turns -0.5 into plain 0 rather than -0.
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return std::trunc(v);
    return double(int64_t(v));
}
}

QRectF QYLTruncatedRect(double x, double y, double width, double height)
{
    return QRectF(truncated(x), truncated(y), truncated(width), truncated(height));
}

QPointF QYLTruncatedPoint(double x, double y)
{
    return QPointF(truncated(x), truncated(y));
}

bool QYLLineIntersection(const QPointF &p1, const QPointF &p2, const QPointF &p3, const QPointF &p4, float *ua,
                         float *ub)
{
    // Two equal points give no direction, so there is no line to intersect.
    if ((p1.x() == p2.x() && p1.y() == p2.y()) || (p3.x() == p4.x() && p3.y() == p4.y())) return false;
    const float dx12 = float(p2.x() - p1.x());
    const float dy12 = float(p2.y() - p1.y());
    const float dx34 = float(p4.x() - p3.x());
    const float dy34 = float(p4.y() - p3.y());
    const float dx13 = float(p1.x() - p3.x());
    const float dy13 = float(p1.y() - p3.y());
    // The cross product of the two directions, zero when they are parallel. For (0,0)-(2,2) and
    // (0,2)-(2,0) it is -8 and both numerators are -4, so ua and ub are 0.5, the middle of each
    // segment.
    const float den = dx12 * dy34 - dy12 * dx34;
    float a = dy13 * dx34 - dx13 * dy34;
    float b = dx12 * dy13 - dy12 * dx13;
    // For parallel lines the outputs receive the undivided numerators, not positions along the
    // lines.
    if (den == 0.0f) {
        if (ua) *ua = a;
        if (ub) *ub = b;
        return a == 0.0f || b == 0.0f;
    }
    a /= den;
    b /= den;
    if (ua) *ua = a;
    if (ub) *ub = b;
    return true;
}

bool QYLSegmentsIntersect(const QPointF &p1, const QPointF &p2, const QPointF &p3, const QPointF &p4)
{
    float ua = 0, ub = 0;
    if (!QYLLineIntersection(p1, p2, p3, p4, &ua, &ub)) return false;
    // Positions 0 and 1 are the end points, so segments that cross at an end count as meeting.
    return ua >= 0.0f && ua <= 1.0f && ub >= 0.0f && ub <= 1.0f;
}

namespace {
// Minimum edges included, maximum edges excluded.
bool squareContains(const QPointF &centre, double half, double w, const QPointF &p)
{
    const double minX = centre.x() - half;
    const double minY = centre.y() - half;
    return p.x() >= minX && p.x() < minX + w && p.y() >= minY && p.y() < minY + w;
}
}

bool QYLPolylineHitTest(const QPointF *points, int count, const QPointF &a, const QPointF &b, float width)
{
    if (!points || count < 2) return false;
    const double w = double(width);
    const double half = w * 0.5;
    for (int i = 1; i < count; ++i) {
        const QPointF &prev = points[i - 1];
        const QPointF &cur = points[i];
        if (squareContains(cur, half, w, a)) return true;
        if (squareContains(cur, half, w, b)) return true;
        // Catches a stroke from a to b that crosses the line while neither end lands in a square.
        // When a equals b this is false and only the squares decide.
        if (QYLSegmentsIntersect(a, b, prev, cur)) return true;
    }
    return false;
}

std::unique_ptr<QYLBitmapContext> QYLCreateBitmapContext(bool alphaFirst, double width, double height, double scale)
{
    // A scale of exactly 0 asks for the device's own scale.
    if (scale == 0) scale = DeviceProfile::current().screenScale;
    // Written as a negated comparison so that NaN falls back to 1 along with negative values.
    if (!(scale > 0)) scale = 1.0;
    const long pw = std::lround(float(width * scale));
    const long ph = std::lround(float(height * scale));
    // Sizes that round to nothing or exceed 32767 pixels on a side give a null pointer, which
    // callers must check for.
    if (pw <= 0 || ph <= 0 || pw > 32767 || ph > 32767) return nullptr;
    auto context = std::make_unique<QYLBitmapContext>(
        QSize(int(pw), int(ph)),
        alphaFirst ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGBA8888_Premultiplied);
    if (!context->isValid()) return nullptr;
    // The bitmap starts y-up in pixels; make it points with the origin at the top left.
    context->scaleCTM(scale, -scale);
    // Comes after the scaling, so the shift is in points: at scale 2 and height 50, y = 0 lands on
    // pixel row 100, the top of the y-up bitmap.
    context->translateCTM(0, -height);
    return context;
}

bool QYLRectEqualToRectWithTolerance(const QRectF &a, const QRectF &b, double tolerance)
{
    // Compares origin and size rather than edges, with a difference equal to the tolerance
    // accepted. A NaN on either side makes the rectangles unequal.
    const float t = float(tolerance);
    return std::fabs(float(a.x()) - float(b.x())) <= t && std::fabs(float(a.y()) - float(b.y())) <= t
        && std::fabs(float(a.width()) - float(b.width())) <= t && std::fabs(float(a.height()) - float(b.height())) <= t;
}
