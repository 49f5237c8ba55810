#include "annotations/drawers/QYLTextMarkUpDrawer.h"

#include "annotations/drawers/QYLDrawerSupport.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "platform/graphics/QYLPathAdditions.h"

#include <algorithm>
#include <cmath>

using namespace QYLDrawerSupport;

QYLTextMarkUpDrawer::QYLTextMarkUpDrawer(QYLPDFAnnotationPtr annotation) : QYLAnnotationDrawer(std::move(annotation))
{
    if (!m_annot) return;
    m_points = pointsOf(numbers(m_annot->objectForKey(QStringLiteral("QuadPoints"))));
    while (m_points.size() % 4) m_points.append(QPointF(0, 0));
}

QPainterPath QYLTextMarkUpDrawer::roundedRect(const QRectF &rect, qreal radius)
{
    const QRectF r = CGRectStandardize(rect);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const qreal minX = r.left(), minY = r.top(), maxX = r.right(), maxY = r.bottom();
    path.moveTo(minX, r.center().y());
    QYLPathAdditions::addArcToPoint(path, QPointF(minX, minY), QPointF(r.center().x(), minY), radius);
    QYLPathAdditions::addArcToPoint(path, QPointF(maxX, minY), QPointF(maxX, r.center().y()), radius);
    QYLPathAdditions::addArcToPoint(path, QPointF(maxX, maxY), QPointF(r.center().x(), maxY), radius);
    QYLPathAdditions::addArcToPoint(path, QPointF(minX, maxY), QPointF(minX, r.center().y()), radius);
    path.closeSubpath();
    return path;
}

QPainterPath QYLTextMarkUpDrawer::squigglePath(const QRectF &q, double r, const QRectF &clip, qreal margin)
{
    QPainterPath path;
    const bool bounded = !CGRectIsNull(clip);
    const QRectF grown = bounded ? CGRectStandardize(clip).adjusted(-margin - 8, -margin - 8, margin + 8, margin + 8) : QRectF();
    const qreal minX = q.left(), minY = q.top(), maxX = q.right(), maxY = q.bottom();
    if (r == 0 || r == 180) {
        const qreal y = r == 0 ? minY : maxY;
        const qreal n = std::floor((maxX - minX) / 8);
        qreal i0 = 0, i1 = std::max<qreal>(n, 0);
        if (bounded) {
            i0 = std::clamp<qreal>(std::floor((grown.left() - minX) / 8), 0, i1);
            i1 = std::clamp<qreal>(std::ceil((grown.right() - minX) / 8), i0, i1);
        }
        qreal x = minX + i0 * 8;
        path.moveTo(x, y);
        const qint64 count = qint64(i1 - i0);
        for (qint64 k = 0; k < count; ++k) {
            path.quadTo(x + 2, y - 2, x + 4, y);
            path.quadTo(x + 6, y + 2, x + 8, y);
            x += 8;
        }
        if (i1 >= n) path.quadTo((x + maxX) / 2, y - 2, maxX, y);
    } else {
        const qreal x = r == 90 ? maxX : minX;
        const qreal n = std::floor((maxY - minY) / 8);
        qreal i0 = 0, i1 = std::max<qreal>(n, 0);
        if (bounded) {
            i0 = std::clamp<qreal>(std::floor((grown.top() - minY) / 8), 0, i1);
            i1 = std::clamp<qreal>(std::ceil((grown.bottom() - minY) / 8), i0, i1);
        }
        qreal y = minY + i0 * 8;
        path.moveTo(x, y);
        const qint64 count = qint64(i1 - i0);
        for (qint64 k = 0; k < count; ++k) {
            path.quadTo(x - 2, y + 2, x, y + 4);
            path.quadTo(x + 2, y + 6, x, y + 8);
            y += 8;
        }
        if (i1 >= n) path.quadTo(x - 2, (y + maxY) / 2, x, maxY);
    }
    return path;
}

void QYLTextMarkUpDrawer::drawContent(QYLDrawingContext &context)
{
    context.saveGState();
    context.setStrokeColor(m_C);
    setLineWidth(context, 0.75);
    const double rotate = m_annot ? rotateOf(*m_annot) : 0;
    const double r = std::fmod(rotate, 360.0);
    const QRectF clip = usableClip(context);
    const int type = annotType();
    bool highlightStarted = false;
    for (qsizetype i = 0; i + 4 <= m_points.size(); i += 4) {
        const QPointF p[4] = { m_points[i], m_points[i + 1], m_points[i + 2], m_points[i + 3] };
        const QRectF q = QYLBoundingRectOfPoints(p, 4);
        if (!isFinite(q)) continue;
        if (type == QYLAnnotType::Highlight) {
            const QRectF h(q.left() - 0.5, q.top(), q.width() + 1, q.height());
            if (!meetsClip(h, clip)) continue;
            if (!highlightStarted) {
                context.setFillColor(m_C);
                context.setBlendMode(QPainter::CompositionMode_Multiply);
                highlightStarted = true;
            }
            if (CGRectIsEmpty(h) || !isFinite(h)) continue;
            context.fillPath(roundedRect(h, h.height() / 6));
            continue;
        }
        if (!meetsClip(q, clip, 2)) continue;
        QPainterPath path;
        if (type == QYLAnnotType::Underline) {
            if (r == 0) { path.moveTo(q.left(), q.top()); path.lineTo(q.right(), q.top()); }
            else if (r == 90) { path.moveTo(q.right(), q.top()); path.lineTo(q.right(), q.bottom()); }
            else if (r == 180) { path.moveTo(q.left(), q.bottom()); path.lineTo(q.right(), q.bottom()); }
            else if (r == 270) { path.moveTo(q.left(), q.top()); path.lineTo(q.left(), q.bottom()); }
            else { path.moveTo(p[2]); path.lineTo(p[3]); }
        } else if (type == QYLAnnotType::Squiggly) {
            path = squigglePath(q, r, clip, 2);
        } else if (type == QYLAnnotType::StrikeOut) {
            if (r == 0 || r == 180) { path.moveTo(q.left(), q.center().y()); path.lineTo(q.right(), q.center().y()); }
            else if (r == 90 || r == 270) { path.moveTo(q.center().x(), q.top()); path.lineTo(q.center().x(), q.bottom()); }
            else {
                // Any other rotation: through the middle of the quad, from mid(p1, p3) to mid(p2, p4).
                path.moveTo((p[0] + p[2]) / 2);
                path.lineTo((p[1] + p[3]) / 2);
            }
        }
        strokePath(context, path);
    }
    context.restoreGState();
}

QPainterPath QYLTextMarkUpDrawer::newDrawingPathRef() const
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (qsizetype i = 0; i + 4 <= m_points.size(); i += 4) {
        path.moveTo(m_points[i]);
        path.lineTo(m_points[i + 2]);
        path.lineTo(m_points[i + 3]);
        path.lineTo(m_points[i + 1]);
        path.closeSubpath();
    }
    return path;
}

QPainterPath QYLTextMarkUpDrawer::newDrawBorderPathRef() const
{
    return newDrawingPathRef();
}

QPainterPath QYLTextMarkUpDrawer::newHitPathRef() const
{
    return newDrawBorderPathRef();
}
