/*
 * Draws polygon and polyline annotations from one vertex list, with the annotation type choosing
 * between a closed shape and an open path with endings. The vertices become points at
 * construction, and painting, bounds and border all start from those points. A move rewrites the
 * stored numbers and rebuilds the points from them.
 */
#include "annotations/drawers/QYLPolygonAndPolylineDrawer.h"

#include "annotations/drawers/QYLDrawerSupport.h"
#include "annotations/drawers/QYLLineEndings.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "platform/graphics/QYLPathAdditions.h"

#include <cmath>

using namespace QYLDrawerSupport;

QYLPolygonAndPolylineDrawer::QYLPolygonAndPolylineDrawer(QYLPDFAnnotationPtr annotation)
    : QYLAnnotationDrawer(std::move(annotation))
{
    if (!m_annot) return;
    m_points = verticesToPointArray(m_annot->objectForKey(QStringLiteral("Vertices")));
    m_IC = colorOf(m_annot->objectForKey(QStringLiteral("IC")));
    const QVariant le = QYLPDFValue::resolved(m_annot->objectForKey(QStringLiteral("LE")));
    m_hasLE = QYLPDFValue::isArray(le);
    if (m_hasLE)
        for (const QVariant &e : le.toList()) m_LE.append(nameOf(e));
}

QList<QPointF> QYLPolygonAndPolylineDrawer::verticesToPointArray(const QVariant &vertices)
{
    return pointsOf(numbers(vertices));
}

bool QYLPolygonAndPolylineDrawer::finiteVertices() const
{
    // An empty list passes, so drawContent tests for that separately.
    for (const QPointF &p : m_points)
        if (!isFinite(p)) return false;
    return true;
}

QPainterPath QYLPolygonAndPolylineDrawer::newDrawingPathRef() const
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (qsizetype i = 0; i < m_points.size(); ++i) {
        if (i == 0) path.moveTo(m_points[i]);
        else path.lineTo(m_points[i]);
    }
    return path;
}

QRectF QYLPolygonAndPolylineDrawer::drawBoundingBox() const
{
    if (m_points.isEmpty()) return QRectF();
    const QRectF r = QYLBoundingRectOfPointValues(m_points);
    // The margin leaves room for the stroke and keeps a straight horizontal or vertical run from
    // having an empty box.
    return r.adjusted(-m_lineWidth, -m_lineWidth, m_lineWidth, m_lineWidth);
}

void QYLPolygonAndPolylineDrawer::drawContent(QYLDrawingContext &context)
{
    const QRectF box = drawBoundingBox();
    if (m_points.isEmpty() || !finiteVertices() || CGRectIsEmpty(box) || !meetsClip(box, usableClip(context))) return;
    context.setStrokeColor(m_C);
    QPainterPath path = newDrawingPathRef();
    if (annotType() == QYLAnnotType::Polygon) {
        // A new polygon skips this block, so its path stays open and the stroke below omits the
        // edge from last vertex to first.
        if (!(m_annot && m_annot->isNew())) {
            path.closeSubpath();
            // The saved state keeps the interior colour from staying set as the context's fill
            // colour.
            context.saveGState();
            context.setFillColor(m_IC);
            context.fillPath(path);
            context.restoreGState();
        }
        strokePath(context, path);
        return;
    }
    strokePath(context, path);
    // A direction needs two points. The first head follows the first segment and the last is
    // turned by pi to lie back along the final one; with two vertices both use the same segment.
    if (m_hasLE && m_points.size() >= 2) {
        const QPointF a = m_points[0], b = m_points[1];
        const QPointF y = m_points[m_points.size() - 2], z = m_points.last();
        QYLDrawLineEnding(m_LE.value(0, QStringLiteral("None")), context, a.x(), a.y(),
                          QYLSegmentAngle(a.x(), a.y(), b.x(), b.y()), m_lineWidth);
        QYLDrawLineEnding(m_LE.value(1, QStringLiteral("None")), context, z.x(), z.y(),
                          QYLSegmentAngle(y.x(), y.y(), z.x(), z.y()) + M_PI, m_lineWidth);
    }
}

QPainterPath QYLPolygonAndPolylineDrawer::newDrawBorderPathRef() const
{
    QPainterPath path = newDrawingPathRef();
    // The border closes for every polygon, including a new one that drawContent leaves open.
    if (annotType() == QYLAnnotType::Polygon) path.closeSubpath();
    if (!finiteVertices()) return QPainterPath();
    return QYLPathAdditions::strokeOutline(path, m_lineWidth + 2, Qt::SquareCap, Qt::MiterJoin, 0);
}

void QYLPolygonAndPolylineDrawer::translateAnnotationByDelta(const QPointF &delta)
{
    QYLAnnotationDrawer::translateAnnotationByDelta(delta);
    if (!m_annot) return;
    // The stored numbers are moved rather than m_points, and the points are then rebuilt from the
    // list just written, so both hold the same single-precision values.
    const QList<qreal> n = numbers(m_annot->objectForKey(QStringLiteral("Vertices")));
    if (n.isEmpty()) return;
    QVariantList moved;
    for (qsizetype i = 0; i < n.size(); ++i) moved.append(QYLNumberValue(float(n[i] + (i % 2 ? delta.y() : delta.x()))));
    m_annot->setObject(moved, QStringLiteral("Vertices"));
    m_points = verticesToPointArray(moved);
}
