#pragma once
// Conversions between the array forms in which annotation dictionaries keep geometry and
// colour (PDF values, see pdfkit/values/QYLPDFValue.h) and page-space rectangles, points, kit
// colours and fonts, plus a few geometry helpers shared by the annotation code.
//
// Forms:
//   Rect array        [minX minY maxX maxY]
//   QuadPoints array  8 numbers per quadrilateral; written per rectangle (y up) as
//                     minX maxY maxX maxY minX minY maxX minY
//   colour array      0 numbers (no colour), 1 gray, 3 RGB, 4 CMYK, each 0..1
//   DA string         "1 0 0 rg /Helv 12 Tf": only "rg" and the font name and size are read
//   dash array        the /BS /D array. Written in the standard form ([4 4], [6 2], [6 10]);
//                     the arrays of older files ([4 0], [6 2 0], [6 10 14], which carried a
//                     phase as their last number) are read as the same three patterns.
// Numbers written are single-precision values (held as doubles in the value tree).
//
// The functions are pure and thread-safe; the font lookups keep one cache of their own
// under a lock.
#include "pdfkit/values/QYLPDFRectArray.h"
#include "platform/graphics/QYLColor.h"
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QVariantList>

// QYLNumberValue and the Rect arrays (QYLRectToNumberArray, QYLNumberArrayFromRect,
// QYLRectFromNumberArray) live in the kit, where the engines use them too.

// Colours. No colour is an invalid QYLColor; the clear colour is gray 0 with alpha 0.
QYLColor QYLNoColor();
QYLColor QYLClearColor();
// The colour's components without alpha (gray 1, RGB 3, CMYK 4); empty for no colour.
QVariantList QYLColorComponentArray(const QYLColor &color);
// 0 numbers: clear; 1: gray; 3: RGB; 4: device CMYK; alpha 1. Any other count: no colour.
QYLColor QYLColorFromComponentArray(const QVariant &array);
// The RGB colour of the first "rg" with three numbers before it; black when there is none.
QYLColor QYLColorFromDAString(const QString &da);
// The font name after the first "/" of a DA string, its #xx escapes decoded ("/DejaVu#20Sans"
// names "DejaVu Sans"); empty when there is none.
QString QYLFontNameFromDAString(const QString &da);
// The "DA" string of a font name, size and colour: the name as a PDF name (#xx escapes, so
// that no name can break the string's syntax), the size as a whole number and the colour's
// red, green and blue with six decimals, always with '.':
// "/Helvetica 12 Tf 1.000000 0.000000 0.000000 rg".
QString QYLDAStringWithFont(const QString &name, double size, const QYLColor &color);
// The font named after "/" at the size after it (12 when missing or 0). Tried in order:
// the font of that name, the alias table's font, the standard-font table's font, the
// system font. A name counts when it is installed (family or PostScript name) or when
// fontconfig substitutes an installed family for it ahead of the generic families.
QFont QYLFontFromDAString(const QString &da);
// The point size QYLFontFromDAString gave a font (fonts keep fractional sizes as points).
double QYLFontSizeOfFont(const QFont &font);
// The font of `name` at `size` points when the platform can make it.
bool QYLPlatformFont(const QString &name, double size, QFont *font);
// The short form-font names and the standard PDF font names, each mapped to a platform
// font name; built once.
const QHash<QString, QString> &QYLFontAliasTable();
const QHash<QString, QString> &QYLStandardFontNameTable();

// Dash patterns 1..3 of the border style: 4 on 4 off, 6 on 2 off, 6 on 10 off.
// The array written into /BS /D for a pattern; empty for any other index.
QVariantList QYLDashArrayForPattern(qint64 pattern);
// 1..3 for the standard or the legacy array of a pattern (compared by integer values),
// 0 for anything else.
qint64 QYLDashPatternFromArray(const QVariant &array);
// The dash lengths to stroke for a /BS /D array: a pattern's lengths for its standard or
// legacy array, otherwise the array's numbers. Empty (solid) for no array, a negative
// number or lengths that are all 0.
QList<qreal> QYLDashLengthsFromArray(const QVariant &array);

// QuadPoints. One bounding box per complete group of eight numbers; a partial group at the
// end is left out.
QList<QRectF> QYLQuadPointsToRects(const QVariant &quadPoints);
QVariantList QYLRectsToQuadPoints(const QRectF *rects, qsizetype count);
QVariantList QYLRectsToQuadPoints(const QList<QRectF> &rects);

// Geometry.
QRectF QYLBoundingRectOfPoints(const QPointF *points, qsizetype count);
QRectF QYLBoundingRectOfPointValues(const QList<QPointF> &points);
QRectF QYLRectFromTwoPoints(const QPointF &a, const QPointF &b);
// The union of the rectangles (null rectangles ignored); the zero rectangle for none.
QRectF QYLUnionOfRects(const QRectF *rects, qsizetype count);
// The bounding box of the rectangle turned by `angle` degrees about its own centre.
QRectF QYLRotateRectAboutCenter(int angle, const QRectF &rect);
double QYLDegreesToRadians(double degrees);
void QYLSwapArrayObjects(QVariantList &list, qsizetype a, qsizetype b);
