#pragma once
// Geometry with the rules of the phone platform's 2-D drawing library, over Qt's types
// (QPointF, QSizeF, QRectF, QTransform):
//  - A rectangle may have a negative width or height; its standardised form has the origin
//    at the minimum corner and a non-negative size. Min/Max/Mid and all tests below read the
//    standardised form.
//  - The null rectangle (an infinite origin, zero size) stands for "no rectangle": it is
//    what the intersection of disjoint rectangles gives, and a union ignores it. It is not
//    QRectF's null (a zero size at any origin); test it with CGRectIsNull.
//  - A point lies in a rectangle when minX <= x < maxX and minY <= y < maxY: the max edges
//    are outside, so adjacent rectangles never share a point.
//  - An empty rectangle is the null rectangle or one of zero width or height.
// No y direction is implied: whether y grows up or down is the drawing context's matter
// (see QYLDrawingContext.h).
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <limits>

inline QRectF CGRectMake(qreal x, qreal y, qreal w, qreal h) { return QRectF(x, y, w, h); }

inline QRectF CGRectNull()
{
    const qreal inf = std::numeric_limits<qreal>::infinity();
    return QRectF(inf, inf, 0, 0);
}
inline bool CGRectIsNull(const QRectF &r) { return std::isinf(r.x()) || std::isinf(r.y()); }

inline QRectF CGRectStandardize(const QRectF &r)
{
    if (CGRectIsNull(r)) return CGRectNull();
    QRectF s = r;
    if (s.width() < 0) s = QRectF(s.x() + s.width(), s.y(), -s.width(), s.height());
    if (s.height() < 0) s = QRectF(s.x(), s.y() + s.height(), s.width(), -s.height());
    return s;
}
inline bool CGRectIsEmpty(const QRectF &r) { return CGRectIsNull(r) || r.width() == 0 || r.height() == 0; }

inline qreal CGRectGetMinX(const QRectF &r) { return CGRectStandardize(r).x(); }
inline qreal CGRectGetMinY(const QRectF &r) { return CGRectStandardize(r).y(); }
inline qreal CGRectGetMaxX(const QRectF &r) { const QRectF s = CGRectStandardize(r); return s.x() + s.width(); }
inline qreal CGRectGetMaxY(const QRectF &r) { const QRectF s = CGRectStandardize(r); return s.y() + s.height(); }
inline qreal CGRectGetMidX(const QRectF &r) { const QRectF s = CGRectStandardize(r); return s.x() + s.width() / 2; }
inline qreal CGRectGetMidY(const QRectF &r) { const QRectF s = CGRectStandardize(r); return s.y() + s.height() / 2; }
inline qreal CGRectGetWidth(const QRectF &r) { return std::abs(r.width()); }
inline qreal CGRectGetHeight(const QRectF &r) { return std::abs(r.height()); }

inline bool CGRectEqualToRect(const QRectF &a, const QRectF &b)
{
    if (CGRectIsNull(a) || CGRectIsNull(b)) return CGRectIsNull(a) && CGRectIsNull(b);
    return CGRectStandardize(a) == CGRectStandardize(b);
}

// min <= p < max on both axes; never true for the null rectangle.
inline bool CGRectContainsPoint(const QRectF &r, const QPointF &p)
{
    if (CGRectIsNull(r)) return false;
    const QRectF s = CGRectStandardize(r);
    return p.x() >= s.x() && p.x() < s.x() + s.width() && p.y() >= s.y() && p.y() < s.y() + s.height();
}

// The intersection, or the null rectangle when they do not overlap (touching edges give a
// zero-size rectangle, as on the platform).
inline QRectF CGRectIntersection(const QRectF &a, const QRectF &b)
{
    if (CGRectIsNull(a) || CGRectIsNull(b)) return CGRectNull();
    const QRectF s = CGRectStandardize(a), t = CGRectStandardize(b);
    const qreal x0 = std::max(s.x(), t.x()), y0 = std::max(s.y(), t.y());
    const qreal x1 = std::min(s.x() + s.width(), t.x() + t.width());
    const qreal y1 = std::min(s.y() + s.height(), t.y() + t.height());
    if (x1 < x0 || y1 < y0) return CGRectNull();
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}
// True when the rectangles share an area: their intersection is neither null nor empty.
inline bool CGRectIntersectsRect(const QRectF &a, const QRectF &b) { return !CGRectIsEmpty(CGRectIntersection(a, b)); }

// The smallest rectangle holding both; a null rectangle is ignored.
inline QRectF CGRectUnion(const QRectF &a, const QRectF &b)
{
    if (CGRectIsNull(a)) return CGRectStandardize(b);
    if (CGRectIsNull(b)) return CGRectStandardize(a);
    const QRectF s = CGRectStandardize(a), t = CGRectStandardize(b);
    const qreal x0 = std::min(s.x(), t.x()), y0 = std::min(s.y(), t.y());
    const qreal x1 = std::max(s.x() + s.width(), t.x() + t.width());
    const qreal y1 = std::max(s.y() + s.height(), t.y() + t.height());
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

// `b` lies wholly in `a` (edges included); the null rectangle lies in everything.
inline bool CGRectContainsRect(const QRectF &a, const QRectF &b)
{
    return CGRectEqualToRect(CGRectUnion(a, b), a);
}

inline QRectF CGRectOffset(const QRectF &r, qreal dx, qreal dy)
{
    if (CGRectIsNull(r)) return r;
    const QRectF s = CGRectStandardize(r);
    return s.translated(dx, dy);
}
// Shrinks by dx on the left and right and dy at the top and bottom (grows for negative
// values); the null rectangle when that leaves a negative size.
inline QRectF CGRectInset(const QRectF &r, qreal dx, qreal dy)
{
    if (CGRectIsNull(r)) return r;
    const QRectF s = CGRectStandardize(r);
    const qreal w = s.width() - 2 * dx, h = s.height() - 2 * dy;
    if (w < 0 || h < 0) return CGRectNull();
    return QRectF(s.x() + dx, s.y() + dy, w, h);
}
// The smallest rectangle of whole numbers holding the rectangle.
inline QRectF CGRectIntegral(const QRectF &r)
{
    if (CGRectIsNull(r)) return r;
    const QRectF s = CGRectStandardize(r);
    const qreal x0 = std::floor(s.x()), y0 = std::floor(s.y());
    const qreal x1 = std::ceil(s.x() + s.width()), y1 = std::ceil(s.y() + s.height());
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

// The bounding box of the rectangle's corners after the transform.
inline QRectF CGRectApplyAffineTransform(const QRectF &r, const QTransform &t)
{
    if (CGRectIsNull(r)) return r;
    return t.mapRect(CGRectStandardize(r));
}
inline QPointF CGPointApplyAffineTransform(const QPointF &p, const QTransform &t) { return t.map(p); }
inline QSizeF CGSizeApplyAffineTransform(const QSizeF &s, const QTransform &t)
{
    // As on the platform: the linear part applied to (width, height), translation left out.
    return QSizeF(t.m11() * s.width() + t.m21() * s.height(), t.m12() * s.width() + t.m22() * s.height());
}
