/*
 * Converts between rectangles and four-number corner arrays, rounding coordinates to single
 * precision both ways and following references when reading.
 */
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/graphics/CGGeometry.h"

QVariant QYLNumberValue(double value)
{
    // Rounds to float but stores a double, so 0.1 becomes about 0.100000001.
    return QVariant(double(float(value)));
}

namespace {

float singleOf(const QVariant &v)
{
    const QVariant r = QYLPDFValue::resolved(v);
    // An element that is not a number counts as 0 and does not reject the whole array.
    return QYLPDFValue::isNumber(r) ? float(r.toDouble()) : 0.0f;
}

} // namespace

QVariantList QYLRectToNumberArray(const QRectF &rect)
{
    // A rectangle with x 10 and width -5 becomes left 5, width 5, so the array holds 5 and 10.
    const QRectF r = CGRectStandardize(rect);
    return {QYLNumberValue(r.left()), QYLNumberValue(r.top()), QYLNumberValue(r.left() + r.width()),
            QYLNumberValue(r.top() + r.height())};
}

QVariantList QYLNumberArrayFromRect(const QRectF &rect)
{
    return QYLRectToNumberArray(rect);
}

QRectF QYLRectFromNumberArray(const QVariant &array)
{
    const QVariant r = QYLPDFValue::resolved(array);
    const QVariantList a = QYLPDFValue::isArray(r) ? r.toList() : QVariantList();
    if (a.size() != 4) return QRectF();
    const float x0 = singleOf(a[0]), y0 = singleOf(a[1]), x1 = singleOf(a[2]), y1 = singleOf(a[3]);
    return QRectF(x0, y0, double(x1) - double(x0), double(y1) - double(y0));
}
