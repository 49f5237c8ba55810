/*
 * Draws a line annotation from the numbers of "L" and the names of "LE", read at construction. One
 * path of segment and heads serves painting and the bounding box, so the two agree. The hit area
 * is instead a rotated rectangle around the bare segment, which the border path also uses.
 */
#include "annotations/drawers/QYLLineDrawer.h"

#include "annotations/drawers/QYLDrawerSupport.h"
#include "annotations/drawers/QYLLineEndings.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <QTransform>
#include <cmath>

using namespace QYLDrawerSupport;

namespace {
QStringList endingNames(const QVariant &le)
{
    QStringList out;
    const QVariant v = QYLPDFValue::resolved(le);
    if (QYLPDFValue::isArray(v))
        for (const QVariant &e : v.toList()) out.append(nameOf(e));
    return out;
}
} // namespace

QYLLineDrawer::QYLLineDrawer(QYLPDFAnnotationPtr annotation) : QYLAnnotationDrawer(std::move(annotation))
{
    if (!m_annot) return;
    m_L = numbers(m_annot->objectForKey(QStringLiteral("L")));
    const QVariant le = m_annot->objectForKey(QStringLiteral("LE"));
    m_hasLE = isArray(le);
    m_LE = endingNames(le);
}

bool QYLLineDrawer::hasSegment() const
{
    // Numbers after the fourth are ignored. A short list, NaN or infinity means no segment, so
    // nothing is drawn.
    if (m_L.size() < 4) return false;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(m_L[i])) return false;
    return true;
}

QPainterPath QYLLineDrawer::segmentWithEndings(QPainterPath *closedStart, QPainterPath *closedEnd) const
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (!hasSegment()) return path;
    const qreal x1 = m_L[0], y1 = m_L[1], x2 = m_L[2], y2 = m_L[3];
    path.moveTo(x1, y1);
    path.lineTo(x2, y2);
    if (!m_hasLE) return path;
    // Heads open from the tip along the given angle, so the start takes a and the end a + pi; both
    // lie back over the segment.
    const qreal a = QYLSegmentAngle(x1, y1, x2, y2);
    const QString start = m_LE.value(0, QStringLiteral("None")), end = m_LE.value(1, QStringLiteral("None"));
    bool closed = false;
    const QPainterPath s = QYLLineEndingPath(start, &closed, x1, y1, a, m_lineWidth);
    if (!s.isEmpty()) {
        path.addPath(s);
        if (closed && closedStart) *closedStart = s;
    }
    // Open heads leave the flag untouched, so without this reset a closed start would get an open
    // end filled too.
    closed = false;
    const QPainterPath e = QYLLineEndingPath(end, &closed, x2, y2, a + M_PI, m_lineWidth);
    if (!e.isEmpty()) {
        path.addPath(e);
        if (closed && closedEnd) *closedEnd = e;
    }
    return path;
}

void QYLLineDrawer::drawContent(QYLDrawingContext &context)
{
    const QRectF box = drawBoundingBox();
    if (CGRectIsEmpty(box) || !isFinite(box) || !meetsClip(box, usableClip(context))) return;
    context.setStrokeColor(m_C);
    QPainterPath closedStart, closedEnd;
    const QPainterPath path = segmentWithEndings(&closedStart, &closedEnd);
    // Fills come first so that the head outlines, part of the stroked path, stay on top.
    if (!closedStart.isEmpty()) context.fillPath(closedStart);
    if (!closedEnd.isEmpty()) context.fillPath(closedEnd);
    strokePath(context, path);
}

QRectF QYLLineDrawer::drawBoundingBox() const
{
    if (!hasSegment()) return QRectF();
    const QRectF r = segmentWithEndings(nullptr, nullptr).boundingRect();
    // The growth gives a horizontal line height: at width 2 its box is 4 high, not empty.
    return r.adjusted(-m_lineWidth, -m_lineWidth, m_lineWidth, m_lineWidth);
}

QPainterPath QYLLineDrawer::band(qreal m) const
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (!hasSegment()) return path;
    const qreal x1 = m_L[0], y1 = m_L[1], x2 = m_L[2], y2 = m_L[3];
    const qreal length = float(std::hypot(x2 - x1, y2 - y1));
    const qreal a = QYLSegmentAngle(x1, y1, x2, y2);
    QPainterPath rect;
    rect.addRect(QRectF(-m, -m, length + 2 * m, 2 * m));
    const qreal c = std::cos(a), s = std::sin(a);
    // The rectangle lies along the x axis with the segment's start at the origin. For (10, 10) to
    // (10, 50) the angle is pi/2, and its point (40, 0) lands on (10, 50).
    path.addPath(QTransform(c, s, -s, c, x1, y1).map(rect));
    return path;
}

QPainterPath QYLLineDrawer::newDrawBorderPathRef() const
{
    QPainterPath path = band(m_lineWidth / 2 + 10);
    if (hasSegment()) {
        path.moveTo(m_L[0], m_L[1]);
        path.lineTo(m_L[2], m_L[3]);
    }
    return path;
}

QPainterPath QYLLineDrawer::newHitPathRef() const
{
    return band(m_lineWidth / 2 + 30);
}

QPointF QYLLineDrawer::commentIndicatorDrawPoint() const
{
    return m_L.size() >= 2 ? QPointF(m_L[0], m_L[1]) : QPointF();
}

void QYLLineDrawer::translateAnnotationByDelta(const QPointF &delta)
{
    QYLAnnotationDrawer::translateAnnotationByDelta(delta);
    if (m_L.size() < 4) return;
    QVariantList l;
    for (int i = 0; i < 4; ++i) {
        // Even indices are x, odd ones y: [0, 0, 10, 5] moved by (3, -1) becomes [3, -1, 13, 4].
        // The stored array gets just these four.
        m_L[i] = float(m_L[i] + (i % 2 ? delta.y() : delta.x()));
        l.append(QYLNumberValue(m_L[i]));
    }
    if (m_annot) m_annot->setObject(l, QStringLiteral("L"));
}
