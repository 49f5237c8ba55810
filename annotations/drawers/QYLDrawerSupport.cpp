/*
 * Reads annotation entries into plain values for the drawers and answers small geometry questions.
 * The entry readers pass a value through QYLPDFValue::resolved before they look at its type. A
 * value of the wrong type becomes an empty list, 0 or the clear colour, so drawers can go on
 * without type checks of their own.
 */
#include "annotations/drawers/QYLDrawerSupport.h"

#include "platform/graphics/CGGeometry.h"

namespace QYLDrawerSupport {

QList<qreal> numbers(const QVariant &value)
{
    QList<qreal> out;
    const QVariant v = QYLPDFValue::resolved(value);
    if (!QYLPDFValue::isArray(v)) return out;
    const QVariantList list = v.toList();
    out.reserve(list.size());
    for (const QVariant &e : list) {
        const QVariant n = QYLPDFValue::resolved(e);
        // A bad element keeps its place as 0 so that later indexes do not shift: [10 null 30]
        // gives 10, 0, 30.
        out.append(QYLPDFValue::isNumber(n) ? qreal(float(n.toDouble())) : 0);
    }
    return out;
}

bool isArray(const QVariant &value)
{
    return QYLPDFValue::isArray(QYLPDFValue::resolved(value));
}

QString nameOf(const QVariant &value)
{
    return QYLPDFValue::content(QYLPDFValue::resolved(value));
}

QYLColor colorOf(const QVariant &value)
{
    const QVariant v = QYLPDFValue::resolved(value);
    if (!QYLPDFValue::isArray(v)) return QYLClearColor();
    const QYLColor c = QYLColorFromComponentArray(v);
    return c.isValid() ? c : QYLClearColor();
}

double rotateOf(const QYLPDFAnnotation &annotation)
{
    const QVariant r = QYLPDFValue::resolved(annotation.objectForKey(QStringLiteral("Rotate")));
    const double d = QYLPDFValue::isNumber(r) ? r.toDouble() : 0;
    // NaN or infinity would otherwise spoil the sine and cosine a caller takes of the angle.
    return std::isfinite(d) ? d : 0;
}

QList<QPointF> pointsOf(const QList<qreal> &numbers)
{
    QList<QPointF> out;
    out.reserve((numbers.size() + 1) / 2);
    // Five numbers give three points, the last with y = 0.
    for (qsizetype i = 0; i < numbers.size(); i += 2)
        out.append(QPointF(numbers[i], i + 1 < numbers.size() ? numbers[i + 1] : 0));
    return out;
}

bool isFinite(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

bool isFinite(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

bool meetsClip(const QRectF &rect, const QRectF &clip, qreal margin)
{
    if (CGRectIsNull(clip)) return true;
    const QRectF r = CGRectStandardize(rect).adjusted(-margin, -margin, margin, margin);
    // Touching edges count as meeting. QRectF::intersects would say no to them, and also to a
    // rectangle without width or height, such as the bounds of a straight callout line.
    return r.left() <= clip.right() && r.right() >= clip.left() && r.top() <= clip.bottom() && r.bottom() >= clip.top();
}

bool isCloudy(const QVariant &be)
{
    const QVariant v = QYLPDFValue::resolved(be);
    if (!QYLPDFValue::isDictionary(v)) return false;
    return nameOf(v.toMap().value(QStringLiteral("S"))) == QLatin1String("C");
}

} // namespace QYLDrawerSupport
