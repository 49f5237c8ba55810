#pragma once
// Colour additions of the kit (QYLPDFOSKitAdditions) over the kit colour QYLColor: colours
// from PDF colour arrays, the compact property text of archives, hexadecimal and web forms,
// component access that works for gray and RGB colours alike, and derived colours.
//
// "Nothing" is an invalid QYLColor (isValid() false). The colour-space model numbers are
// 0 gray (monochrome), 1 RGB, 2 CMYK and -1 for an invalid colour. Component lists are
// QYLColor::components(): the colour components followed by alpha (gray 2, RGB 4, CMYK 5).
#include "platform/graphics/QYLColor.h"
#include <QList>
#include <QString>
#include <QVariant>
#include <utility>

class PDFReaderArray;
class PDFReaderDictionary;

namespace QYLPDFOSKitAdditions {

// An invalid colour ("nothing").
QYLColor qylpdf_noColor();

// --- from PDF data
// By element count: no array or an empty one, transparent (gray 0, alpha 0); 1 number, that
// gray; 3 numbers, that RGB; 4 numbers, that CMYK; all opaque. Any other count, or an element
// that is not a number, gives nothing.
QYLColor qylpdf_colorWithCGPDFArray(const PDFReaderArray &array);
// The colour of the dictionary's "C" array; nothing when it has no "C" array.
QYLColor qylpdf_colorWithCGPDFDictionary(const PDFReaderDictionary &dictionary);
// The same over converted PDF values (see pdfkit/values/QYLPDFValue.h): a QVariantList of numbers
// (indirect objects are followed), and a dictionary value with a "C" array.
QYLColor qylpdf_colorWithPDFArray(const QVariant &array);
QYLColor qylpdf_colorWithPDFDictionary(const QVariant &dictionary);

// --- components and models
int qylpdf_colorSpaceModel(const QYLColor &c);
bool qylpdf_canProvideRGBComponents(const QYLColor &c);   // gray and RGB colours
bool qylpdf_canProvideRGBColor(const QYLColor &c);
qreal qylpdf_redComponent(const QYLColor &c);     // the first component
qreal qylpdf_whiteComponent(const QYLColor &c);   // the first component
qreal qylpdf_greenComponent(const QYLColor &c);   // the second; a gray colour's first
qreal qylpdf_blueComponent(const QYLColor &c);    // the third; a gray colour's first
qreal qylpdf_alphaComponent(const QYLColor &c);   // the last component
qreal qylpdf_alpha(const QYLColor &c);
// RGB colours: the four components; gray colours: the gray value three times and alpha. Each
// given slot is filled and true answered; other colours answer false and leave the slots alone.
bool red(const QYLColor &c, qreal *red, qreal *green, qreal *blue, qreal *alpha);
// (299 red + 587 green + 114 blue) / 1000 of the colour in RGB form; 0 without components.
qreal qylpdf_brightness(const QYLColor &c);
// A colour of at most three components (gray) becomes RGB (c0, c0, c0) with alpha c1;
// any other colour is returned unchanged.
QYLColor qylpdf_colorInRGBColorSpace(const QYLColor &c);

// --- derived colours
// red:green:blue:alpha: multiplied by the factors, clamped to 0..1 in single precision, as
// an RGB colour; nothing when the components cannot be had.
QYLColor qylpdf_colorByMultiplyingByRed(const QYLColor &c, qreal red, qreal green, qreal blue, qreal alpha);
QYLColor qylpdf_colorByMultiplyingBy(const QYLColor &c, qreal factor);   // alpha factor 1
// Gray and RGB colours: red, green and blue raised (lowered) by `delta` and capped at 1
// (floored at 0) in single precision, alpha kept, as an RGB colour; others unchanged.
QYLColor qylpdf_lightenedColorWithDelta(const QYLColor &c, qreal delta);
QYLColor qylpdf_lightenedColor(const QYLColor &c);   // delta 0.1 (single precision)
QYLColor qylpdf_darkenedColorWithDelta(const QYLColor &c, qreal delta);
QYLColor qylpdf_darkenedColor(const QYLColor &c);
// The name whose colour is nearest by the Euclidean distance of the first three components
// (single precision); on equal distances the earlier entry wins; a null QString when empty.
QString qylpdf_closestColorNameFromSelection(const QYLColor &c, const QList<std::pair<QString, QYLColor>> &selection);

// --- text and number forms
// The property form: RGB "{%0.3f, %0.3f, %0.3f, %0.3f}" (red, green, blue, alpha), gray
// "{%0.3f, %0.3f}" (white, alpha); a null QString for other colours.
QString qylpdf_stringFromColor(const QYLColor &c);
// Reads the property form ("{", a number, up to three more after ",", "}" at the very end;
// white space is skipped): four numbers RGB, two numbers gray with alpha, else nothing.
QYLColor qylpdf_colorFromString(const QString &string);
// A string through qylpdf_colorFromString, then qylpdf_colorFromWebColorString; a QYLColor
// (or QColor) as it is; anything else nothing.
QYLColor qylpdf_colorFromPropertyRepresentation(const QVariant &value);
// "#RRGGBB" (upper case, components × 255 truncated) for gray and RGB colours; null otherwise.
QString qylpdf_webColorString(const QYLColor &c);
// "#RRGGBB", "RRGGBB" or "#RGB" ("#" trimmed at both ends; three digits mean each digit
// doubled); any other length, or a part without hexadecimal digits, gives nothing.
QYLColor qylpdf_colorFromWebColorString(const QString &string);
// "rrggbb" (lower case, × 255 truncated) of an RGB colour, the gray value three times for a
// gray colour, a null QString for others; with `withAlpha` the alpha's "aa" follows.
QString qylpdf_hexValueWithAlpha(const QYLColor &c, bool withAlpha);
// The 0xRRGGBB integer of qylpdf_hexValueWithAlpha(c, false); 0 when there is none.
quint32 qylpdf_hexValue(const QYLColor &c);
// A hexadecimal integer (optional "0x") from the start of the string as an opaque RGB colour
// (see qylpdf_colorWithRGBHex); nothing for a null string or without hexadecimal digits.
QYLColor qylpdf_colorWithHexString(const QString &string);
// Red bits 16-23, green 8-15, blue 0-7, each / 255 in single precision; alpha bits 24-31 / 255
// when `allowTransparancy`, else 1.
QYLColor qylpdf_colorWithRGBHex(quint32 hex, bool allowTransparancy);

// --- selection colour
qreal qylpdf_selectionAlpha();   // 0.2
// The opaque RGB colour that painted with the selection alpha over white gives
// (0.8, 0.87, 0.93).
QYLColor qylpdf_selectionColor();

} // namespace QYLPDFOSKitAdditions
