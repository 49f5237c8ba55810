/*
 * Reads colours, font names, dash lengths and rectangles out of PDF value arrays and DA strings,
 * and writes most of them back. The array readers unwrap the outer value with QYLPDFValue::arrayOf
 * and resolve each element before testing its type. Malformed input gives a default, such as
 * black, no colour, pattern 0 or an empty list, and no error is reported. The dash functions share
 * one pattern table, and the quad-point reader and the point helpers share one bounding-box
 * routine.
 */
#include "model/QYLAnnotationHelpers.h"
#include "pdfkit/parser/QYLPDFOSPDFSyntax.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/graphics/CGGeometry.h"
#include <algorithm>
#include <cmath>

namespace {

// A value that is not a number counts as 0, so a bad element keeps its place and the ones after it
// do not shift.
float singleOf(const QVariant &v)
{
    const QVariant r = QYLPDFValue::resolved(v);
    return QYLPDFValue::isNumber(r) ? float(r.toDouble()) : 0.0f;
}

} // namespace

// ---- colours ----------------------------------------------------------------------------

QYLColor QYLNoColor()
{
    return QYLColor::fromComponents(QYLColor::Model::Gray, {});
}

QYLColor QYLClearColor()
{
    return QYLColor::gray(0, 0);
}

QVariantList QYLColorComponentArray(const QYLColor &color)
{
    QVariantList out;
    if (!color.isValid()) return out;
    const QList<qreal> c = color.components();
    // The last component is the alpha, so the loop stops one short: gray components {0.5, 1} give
    // [0.5].
    for (qsizetype i = 0; i + 1 < c.size(); ++i) out.append(QYLNumberValue(c[i]));
    return out;
}

QYLColor QYLColorFromComponentArray(const QVariant &array)
{
    const QVariantList a = QYLPDFValue::arrayOf(array);
    // The count alone picks the colour model. An empty array means clear, while 2 numbers, or 5
    // and more, mean no colour; callers can tell the two apart.
    switch (a.size()) {
    case 0: return QYLClearColor();
    case 1: return QYLColor::gray(singleOf(a[0]));
    case 3: return QYLColor::rgb(singleOf(a[0]), singleOf(a[1]), singleOf(a[2]));
    case 4: return QYLColor::cmyk(singleOf(a[0]), singleOf(a[1]), singleOf(a[2]), singleOf(a[3]));
    default: return QYLNoColor();
    }
}

QYLColor QYLColorFromDAString(const QString &da)
{
    const QStringList tokens = da.split(QLatin1Char(' '));
    // Matches a whole token. In "1 0 0 rg /Helv 12 Tf" it is token 3 and its operands are tokens 0
    // to 2. A missing "rg" gives -1, which the test below catches together with too few operands.
    const qsizetype rg = tokens.indexOf(QStringLiteral("rg"));
    // An "rg" without three operands before it sets no colour we can read.
    if (rg < 3) return QYLColor::rgb(0, 0, 0);
    // Numbers in content streams use '.', whatever the process locale says.
    const auto number = [](const QString &t) { return double(float(t.toDouble())); };
    return QYLColor::rgb(number(tokens[rg - 3]), number(tokens[rg - 2]), number(tokens[rg - 1]));
}

QString QYLFontNameFromDAString(const QString &da)
{
    const qsizetype slash = da.indexOf(QLatin1Char('/'));
    if (slash < 0) return QString();
    // The name runs to white space, another "/" or the end of the string: in "/Helv 12 Tf" end
    // stops at 5, which leaves "Helv".
    qsizetype end = slash + 1;
    while (end < da.size() && !da[end].isSpace() && da[end] != QLatin1Char('/')) ++end;
    // Escapes are decoded only after the cut; decoded earlier, the space of "#20" would end the
    // name.
    return QYLPDFOSPDFSyntax::qylpdf_nameText(da.mid(slash + 1, end - slash - 1));
}

QString QYLDAStringWithFont(const QString &name, double size, const QYLColor &color)
{
    qreal r = 0, g = 0, b = 0;
    // An invalid colour leaves all three at 0, so the string then asks for black.
    if (color.isValid()) {
        const QList<qreal> c = color.components();
        if (color.model() == QYLColor::Model::Gray && !c.isEmpty()) {
            r = g = b = c[0];
        } else if (color.model() == QYLColor::Model::RGB && c.size() >= 3) {
            r = c[0];
            g = c[1];
            b = c[2];
        } else {
            // CMYK has no direct "rg" form, so it goes through QColor's RGB conversion.
            const QColor q = color.toQColor();
            r = q.redF();
            g = q.greenF();
            b = q.blueF();
        }
    }
    // Halves round away from zero, so 11.5 becomes 12; an infinite or NaN size also becomes 12.
    const double whole = std::isfinite(size) ? std::round(size) : 12;
    // QString::number writes the C locale's '.', whatever the process locale is.
    return QString::fromLatin1(QYLPDFOSPDFSyntax::qylpdf_name(name)) + QLatin1Char(' ') + QString::number(whole, 'f', 0)
           + QStringLiteral(" Tf ") + QString::number(r, 'f', 6) + QLatin1Char(' ') + QString::number(g, 'f', 6)
           + QLatin1Char(' ') + QString::number(b, 'f', 6) + QStringLiteral(" rg");
}

// ---- dash patterns ----------------------------------------------------------------------

namespace {

struct DashPattern {
    QList<int> standard;
    QList<int> legacy;
};

// Row i holds pattern i + 1, so the order of the rows is part of the meaning. No array appears
// twice in the table, so a match names exactly one pattern.
const DashPattern kDashPatterns[3] = {
    {{4, 4}, {4, 0}},
    {{6, 2}, {6, 2, 0}},
    {{6, 10}, {6, 10, 14}},
};

// Compares lengths first, then each number with its fraction cut off: [4.7 4] equals {4, 4}. An
// element that is not a number makes the arrays differ.
bool integerValuesEqual(const QVariantList &a, const QList<int> &b)
{
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QVariant v = QYLPDFValue::resolved(a[i]);
        if (!QYLPDFValue::isNumber(v)) return false;
        const double d = v.toDouble();
        // Infinity and NaN are ruled out before the cast, because converting them to an integer is
        // undefined.
        if (!std::isfinite(d) || qint64(d) != b[i]) return false;
    }
    return true;
}

} // namespace

QVariantList QYLDashArrayForPattern(qint64 pattern)
{
    QVariantList out;
    if (pattern < 1 || pattern > 3) return out;
    for (int n : kDashPatterns[pattern - 1].standard) out.append(QYLNumberValue(n));
    return out;
}

qint64 QYLDashPatternFromArray(const QVariant &array)
{
    const QVariantList a = QYLPDFValue::arrayOf(array);
    if (a.isEmpty()) return 0;
    for (int i = 0; i < 3; ++i)
        if (integerValuesEqual(a, kDashPatterns[i].standard) || integerValuesEqual(a, kDashPatterns[i].legacy))
            return i + 1;
    return 0;
}

QList<qreal> QYLDashLengthsFromArray(const QVariant &array)
{
    QList<qreal> out;
    const QVariantList a = QYLPDFValue::arrayOf(array);
    if (a.isEmpty()) return out;
    for (int i = 0; i < 3; ++i) {
        // Only the older form needs translating, since its last number is not a length as it
        // stands: [4 0] gives 4, 4 and [6 10 14] gives 6, 10. A standard array falls through to
        // the loop below, which returns its own numbers.
        if (integerValuesEqual(a, kDashPatterns[i].legacy)) {
            for (int n : kDashPatterns[i].standard) out.append(n);
            return out;
        }
    }
    bool anyLength = false;
    for (const QVariant &e : a) {
        const QVariant v = QYLPDFValue::resolved(e);
        // An element that is not a number becomes -1, so the test below rejects the whole array
        // for it as for a negative length.
        const double d = QYLPDFValue::isNumber(v) ? v.toDouble() : -1;
        if (!std::isfinite(d) || d < 0) return {};
        anyLength = anyLength || d > 0;
        out.append(float(d));
    }
    if (!anyLength) return {};
    return out;
}

// ---- quad points ------------------------------------------------------------------------

QList<QRectF> QYLQuadPointsToRects(const QVariant &quadPoints)
{
    QList<QRectF> out;
    const QVariantList a = QYLPDFValue::arrayOf(quadPoints);
    // With 19 numbers, groups start at 0 and 8; a third would need 24, so the last three are
    // dropped.
    for (qsizetype i = 0; i + 8 <= a.size(); i += 8) {
        QPointF pts[4];
        // Only the bounding box is kept, so the order in which a writer listed the corners does
        // not matter.
        for (int k = 0; k < 4; ++k) pts[k] = QPointF(singleOf(a[i + 2 * k]), singleOf(a[i + 2 * k + 1]));
        out.append(QYLBoundingRectOfPoints(pts, 4));
    }
    return out;
}

QVariantList QYLRectsToQuadPoints(const QRectF *rects, qsizetype count)
{
    QVariantList out;
    if (!rects || count <= 0) return out;
    out.reserve(count * 8);
    for (qsizetype i = 0; i < count; ++i) {
        const QRectF r = CGRectStandardize(rects[i]);
        // Standardizing has made width and height non-negative, so top() is the smaller y, the
        // lower edge on a y-up page. A rectangle at (10, 20) of size 30 by 5 is written as 10 25
        // 40 25 10 20 40 20.
        const qreal minX = r.left(), minY = r.top(), maxX = r.left() + r.width(), maxY = r.top() + r.height();
        for (qreal v : {minX, maxY, maxX, maxY, minX, minY, maxX, minY}) out.append(QYLNumberValue(v));
    }
    return out;
}

QVariantList QYLRectsToQuadPoints(const QList<QRectF> &rects)
{
    return QYLRectsToQuadPoints(rects.constData(), rects.size());
}

// ---- geometry ---------------------------------------------------------------------------

QRectF QYLBoundingRectOfPoints(const QPointF *points, qsizetype count)
{
    if (!points || count <= 0) return QRectF();
    // Starts from the first point, not from zero, which would stretch the box to the origin.
    qreal minX = points[0].x(), maxX = minX, minY = points[0].y(), maxY = minY;
    for (qsizetype i = 1; i < count; ++i) {
        minX = std::min(minX, points[i].x());
        maxX = std::max(maxX, points[i].x());
        minY = std::min(minY, points[i].y());
        maxY = std::max(maxY, points[i].y());
    }
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

QRectF QYLBoundingRectOfPointValues(const QList<QPointF> &points)
{
    return QYLBoundingRectOfPoints(points.constData(), points.size());
}

// The points may be any two opposite corners: (9, 2) and (4, 7) give origin (4, 2) and size 5 by
// 5.
QRectF QYLRectFromTwoPoints(const QPointF &a, const QPointF &b)
{
    const QPointF pts[2] = {a, b};
    return QYLBoundingRectOfPoints(pts, 2);
}

QRectF QYLUnionOfRects(const QRectF *rects, qsizetype count)
{
    if (!rects || count <= 0) return QRectF();
    QRectF u = rects[0];
    for (qsizetype i = 1; i < count; ++i) u = CGRectUnion(u, rects[i]);
    return u;
}

QRectF QYLRotateRectAboutCenter(int angle, const QRectF &rect)
{
    // With no turn the rectangle comes back as given, not even standardized.
    if (angle == 0) return rect;
    const QRectF r = CGRectStandardize(rect);
    const QPointF c = r.center();
    QTransform t;
    // QTransform applies the call made last first: points move so that the centre is at the
    // origin, turn, then move back. A 40 by 20 rectangle turned by 90 degrees becomes 20 by 40
    // about the same centre.
    t.translate(c.x(), c.y());
    t.rotateRadians(QYLDegreesToRadians(angle));
    t.translate(-c.x(), -c.y());
    return t.mapRect(r);
}

double QYLDegreesToRadians(double degrees)
{
    return degrees * M_PI / 180.0;
}

void QYLSwapArrayObjects(QVariantList &list, qsizetype a, qsizetype b)
{
    // An index out of range leaves the list as it is.
    if (a < 0 || b < 0 || a >= list.size() || b >= list.size()) return;
    list.swapItemsAt(a, b);
}
