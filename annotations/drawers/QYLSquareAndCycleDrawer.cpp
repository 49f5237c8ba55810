#include "annotations/drawers/QYLSquareAndCycleDrawer.h"

#include "annotations/drawers/QYLCloudPath.h"
#include "annotations/drawers/QYLDrawerSupport.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/QYLDrawingContext.h"

using namespace QYLDrawerSupport;

QYLSquareAndCycleDrawer::QYLSquareAndCycleDrawer(QYLPDFAnnotationPtr annotation)
    : QYLAnnotationDrawer(std::move(annotation))
{
    if (!m_annot) return;
    const QVariant ic = m_annot->objectForKey(QStringLiteral("IC"));
    m_IC = colorOf(ic);
    m_hasICNumbers = !numbers(ic).isEmpty();
    m_BE = m_annot->objectForKey(QStringLiteral("BE"));
    m_RD = QYLRectFromNumberArray(m_annot->objectForKey(QStringLiteral("RD")));
}

void QYLSquareAndCycleDrawer::drawCloudLineFrom(QPainterPath &path, const QPointF &from, const QPointF &to,
                                                const QString &side, const QRectF &clip, qreal margin)
{
    QYLCloudPath::addSide(path, from, to, side, clip.isNull() ? CGRectNull() : clip, margin);
}

void QYLSquareAndCycleDrawer::drawContent(QYLDrawingContext &context)
{
    context.setStrokeColor(m_C);
    context.setFillColor(m_IC);
    const QRectF b = CGRectStandardize(CGRectInset(m_Rect, m_lineWidth / 2, m_lineWidth / 2));
    const QRectF clip = usableClip(context);
    if (!isFinite(b) || CGRectIsEmpty(b) || !meetsClip(b, clip, m_lineWidth)) return;
    const bool cloudy = isCloudy(m_BE);
    QPainterPath shape;
    if (annotType() == QYLAnnotType::Circle) {
        if (cloudy) shape = QYLCloudPath::ellipse(b);
        else shape.addEllipse(b);
    } else {
        if (cloudy) shape = QYLCloudPath::rectangle(QRectF(b.x() + 3, b.y() + 3, b.width() - 6, b.height() - 6), clip, m_lineWidth);
        else shape.addRect(b);
    }
    shape.setFillRule(Qt::WindingFill);
    context.fillPath(shape);
    strokePath(context, shape);
}

QPainterPath QYLSquareAndCycleDrawer::newHitPathRef() const
{
    const QRectF r = CGRectStandardize(m_Rect);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (!isFinite(r)) return path;
    double w = 0;
    const QVariant bw = QYLPDFValue::entry(BS(), QStringLiteral("W"));
    if (QYLPDFValue::isNumber(bw) && std::isfinite(bw.toDouble())) w = bw.toDouble();
    const bool circle = annotType() == QYLAnnotType::Circle;
    const QRectF outer = r.adjusted(-30, -30, 30, 30);
    if (circle) path.addEllipse(outer);
    else path.addRect(outer);
    if (m_hasICNumbers) return path;
    const qreal inset = w + 30;
    QRectF inner(r.x() + inset, r.y() + inset, r.width() - 2 * inset, r.height() - 2 * inset);
    if (inner.width() < 0 || inner.height() < 0) return path;
    if (inner.width() == 0 || inner.height() == 0) inner = QRectF(inner.topLeft(), QSizeF(1, 1));
    QPainterPath hole;
    if (circle) hole.addEllipse(inner);
    else hole.addRect(inner);
    path.addPath(hole.toReversed());
    return path;
}
