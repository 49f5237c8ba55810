/*
 * Reads colours from PDF arrays and dictionaries, brace text and hex text, writes them back as
 * text or numbers, and derives lighter, darker, multiplied and nearest colours from them. Readers
 * collect plain numbers first and let their count choose the model; text goes through one small
 * scanner. Bad input gives qylpdf_noColor(), which callers detect with isValid(), while an empty
 * PDF array counts as a fully transparent gray. Gray is widened to RGB where needed, but CMYK is
 * not converted, so functions that need RGB refuse it or hand it back. The functions share no
 * mutable state and can be called in any order.
 */
#include "pdfkit/helpers/QYLPDFOSColorAdditions.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/pdf/PDFReaderObject.h"
#include <QColor>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace QYLPDFOSKitAdditions {

namespace {

// On the 0 to 1 component scale; used by the lighten and darken calls that take no delta.
constexpr float kStep = 0.1f;
constexpr qreal kSelectionAlpha = 0.2;

// The count alone picks the model: none is transparent, 1 is gray, 3 is RGB, 4 is CMYK, the last
// three opaque. Two numbers are refused here, although the brace text form reads two as gray with
// alpha.
QYLColor fromNumbers(const QList<qreal> &n)
{
    switch (n.size()) {
    case 0: return QYLColor::gray(0, 0);
    case 1: return QYLColor::gray(n.at(0), 1);
    case 3: return QYLColor::rgb(n.at(0), n.at(1), n.at(2), 1);
    case 4: return QYLColor::cmyk(n.at(0), n.at(1), n.at(2), n.at(3), 1);
    default: return qylpdf_noColor();
    }
}

float clampF(float v) { return std::clamp(v, 0.0f, 1.0f); }

// A scanner over a string in the manner of the platform's: white space is skipped before
// every token.
class Scanner {
public:
    explicit Scanner(const QString &s) : m_s(s) {}
    void skipSpace()
    {
        while (m_pos < m_s.size() && m_s.at(m_pos).isSpace()) ++m_pos;
    }
    bool scanString(QChar c)
    {
        // The skipped white space stays consumed even when the character does not match; this is
        // harmless because every token skips it anyway.
        skipSpace();
        if (m_pos < m_s.size() && m_s.at(m_pos) == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool atEnd()
    {
        skipSpace();
        return m_pos >= m_s.size();
    }
    // A decimal number: sign, digits, fraction, exponent; at least one digit.
    std::optional<float> scanFloat()
    {
        skipSpace();
        // Work on a copy of the position: m_pos moves only on success, so a failed scan leaves the
        // text after the white space unread.
        qsizetype p = m_pos;
        QString text;
        if (p < m_s.size() && (m_s.at(p) == QLatin1Char('+') || m_s.at(p) == QLatin1Char('-'))) text += m_s.at(p++);
        int digits = 0;
        // isDigit() also accepts digits of other scripts, hence the extra limit to ASCII.
        while (p < m_s.size() && m_s.at(p).isDigit() && m_s.at(p).unicode() < 128) {
            text += m_s.at(p++);
            ++digits;
        }
        if (p < m_s.size() && m_s.at(p) == QLatin1Char('.')) {
            text += m_s.at(p++);
            while (p < m_s.size() && m_s.at(p).isDigit() && m_s.at(p).unicode() < 128) {
                text += m_s.at(p++);
                ++digits;
            }
        }
        // Counts digits on both sides of the point, so "5." and ".5" pass while "-" and "." fail.
        if (digits == 0) return std::nullopt;
        if (p < m_s.size() && (m_s.at(p) == QLatin1Char('e') || m_s.at(p) == QLatin1Char('E'))) {
            // The exponent is read ahead with its own position and joined only if it has a digit.
            // For "1e}" the number is 1 and scanning goes on at the "e".
            qsizetype q = p + 1;
            QString exponent = QStringLiteral("e");
            if (q < m_s.size() && (m_s.at(q) == QLatin1Char('+') || m_s.at(q) == QLatin1Char('-')))
                exponent += m_s.at(q++);
            int expDigits = 0;
            while (q < m_s.size() && m_s.at(q).isDigit() && m_s.at(q).unicode() < 128) {
                exponent += m_s.at(q++);
                ++expDigits;
            }
            if (expDigits > 0) {
                text += exponent;
                p = q;
            }
        }
        bool ok = false;
        const float v = text.toFloat(&ok);
        // A number too large for a float makes toFloat report failure but return infinity; that is
        // kept as a value, so "1e99" scans as infinity.
        if (!ok && !std::isinf(v)) return std::nullopt;
        m_pos = p;
        return v;
    }
    // Leading hexadecimal digits (optional "0x"); saturates at the 32-bit maximum.
    std::optional<quint32> scanHexInt()
    {
        skipSpace();
        qsizetype p = m_pos;
        // The prefix is skipped only when a hex digit follows it. "0x1F" gives 31, while "0xg"
        // gives 0 and stops at the "x".
        auto hexAt = [this](qsizetype i) { return i < m_s.size() && isHex(m_s.at(i)); };
        if (p + 1 < m_s.size() && m_s.at(p) == QLatin1Char('0')
            && (m_s.at(p + 1) == QLatin1Char('x') || m_s.at(p + 1) == QLatin1Char('X')) && hexAt(p + 2))
            p += 2;
        if (!hexAt(p)) return std::nullopt;
        quint64 value = 0;
        while (hexAt(p)) {
            const char ch = m_s.at(p).toLatin1();
            // Setting bit 0x20 makes a letter lower case, so "F" and "f" both give 15. isHex has
            // already limited the character to ASCII.
            const int digit = ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10;
            value = value * 16 + quint64(digit);
            // Capping after every digit keeps the next multiplication by 16 far inside 64 bits,
            // however long the text is. "1FFFFFFFF" ends as 0xFFFFFFFF.
            value = std::min<quint64>(value, std::numeric_limits<quint32>::max());
            ++p;
        }
        m_pos = p;
        return quint32(value);
    }

private:
    static bool isHex(QChar c)
    {
        const char16_t u = c.unicode();
        return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    }
    // A reference, not a copy: the scanned string must outlive the scanner, so don't pass a
    // temporary.
    const QString &m_s;
    qsizetype m_pos = 0;
};

QYLColor shifted(const QYLColor &c, float delta)
{
    qreal r, g, b, a;
    // A colour without RGB components, CMYK or invalid, comes back unchanged. Gray comes back as
    // RGB, even for a delta of 0.
    if (!red(c, &r, &g, &b, &a)) return c;
    // Alpha is kept and each component is clamped by itself, so shifts near the ends can't be
    // undone: 0.95 + 0.1 gives 1, and 1 - 0.1 gives 0.9.
    return QYLColor::rgb(clampF(float(r) + delta), clampF(float(g) + delta), clampF(float(b) + delta), a);
}

} // namespace

QYLColor qylpdf_noColor()
{
    return QYLColor::fromQColor(QColor());
}

// ---------------------------------------------------------------- from PDF data

QYLColor qylpdf_colorWithCGPDFArray(const PDFReaderArray &array)
{
    if (!array.isArray()) return QYLColor::gray(0, 0);
    QList<qreal> numbers;
    const int count = array.count();
    // The count is checked before any element is read, so a wrong-sized array is refused whatever
    // it holds.
    if (count != 0 && count != 1 && count != 3 && count != 4) return qylpdf_noColor();
    for (int i = 0; i < count; ++i) {
        const std::optional<double> n = array.object(i).toNumber();
        // One element that is not a number rejects the whole array; nothing is skipped or replaced
        // by 0.
        if (!n) return qylpdf_noColor();
        numbers << *n;
    }
    return fromNumbers(numbers);
}

QYLColor qylpdf_colorWithCGPDFDictionary(const PDFReaderDictionary &dictionary)
{
    if (!dictionary.isDictionary()) return qylpdf_noColor();
    const PDFReaderArray array = dictionary.array("C");
    // Needed because qylpdf_colorWithCGPDFArray turns a non-array into transparent gray. Here a
    // missing /C has to mean no colour, while an empty /C still means transparent.
    if (!array.isArray()) return qylpdf_noColor();
    return qylpdf_colorWithCGPDFArray(array);
}

// Counterpart of qylpdf_colorWithCGPDFArray for converted values, with the same results. The array
// and each element go through QYLPDFValue::resolved before their type is tested.
QYLColor qylpdf_colorWithPDFArray(const QVariant &array)
{
    const QVariant resolved = QYLPDFValue::resolved(array);
    if (!QYLPDFValue::isArray(resolved)) return QYLColor::gray(0, 0);
    const QVariantList elements = resolved.toList();
    if (elements.size() != 0 && elements.size() != 1 && elements.size() != 3 && elements.size() != 4)
        return qylpdf_noColor();
    QList<qreal> numbers;
    for (const QVariant &e : elements) {
        const QVariant n = QYLPDFValue::resolved(e);
        if (!QYLPDFValue::isNumber(n)) return qylpdf_noColor();
        numbers << n.toDouble();
    }
    return fromNumbers(numbers);
}

QYLColor qylpdf_colorWithPDFDictionary(const QVariant &dictionary)
{
    const QVariant array = QYLPDFValue::resolved(QYLPDFValue::entry(dictionary, QStringLiteral("C")));
    // Keeps a missing /C apart from an empty one, as in qylpdf_colorWithCGPDFDictionary.
    if (!QYLPDFValue::isArray(array)) return qylpdf_noColor();
    return qylpdf_colorWithPDFArray(array);
}

// ---------------------------------------------------------------- components

int qylpdf_colorSpaceModel(const QYLColor &c)
{
    // -1 stands for an invalid colour. The numbers are compared directly in
    // qylpdf_canProvideRGBComponents, so change both together.
    if (!c.isValid()) return -1;
    switch (c.model()) {
    case QYLColor::Model::Gray: return 0;
    case QYLColor::Model::RGB: return 1;
    case QYLColor::Model::CMYK: return 2;
    }
    return -1;
}

bool qylpdf_canProvideRGBComponents(const QYLColor &c)
{
    const int model = qylpdf_colorSpaceModel(c);
    return model == 0 || model == 1;
}

bool qylpdf_canProvideRGBColor(const QYLColor &c)
{
    return qylpdf_canProvideRGBComponents(c);
}

qreal qylpdf_redComponent(const QYLColor &c)
{
    // Takes the first stored component whatever the model, which is why qylpdf_whiteComponent can
    // share it. Nothing is converted.
    return c.isValid() ? c.components().at(0) : 0;
}

qreal qylpdf_whiteComponent(const QYLColor &c)
{
    return qylpdf_redComponent(c);
}

qreal qylpdf_greenComponent(const QYLColor &c)
{
    if (!c.isValid()) return 0;
    // Gray has to be handled apart: its second component is alpha, not a colour value.
    return c.model() == QYLColor::Model::Gray ? c.components().at(0) : c.components().at(1);
}

qreal qylpdf_blueComponent(const QYLColor &c)
{
    if (!c.isValid()) return 0;
    return c.model() == QYLColor::Model::Gray ? c.components().at(0) : c.components().at(2);
}

qreal qylpdf_alphaComponent(const QYLColor &c)
{
    // Relies on alpha being stored last in every model.
    return c.isValid() ? c.components().last() : 0;
}

qreal qylpdf_alpha(const QYLColor &c)
{
    return c.isValid() ? c.alpha() : 0;
}

// Any pointer may be null to skip that component. On false nothing is written, so callers with
// uninitialised variables must test the result before using them.
bool red(const QYLColor &c, qreal *r, qreal *g, qreal *b, qreal *a)
{
    if (!qylpdf_canProvideRGBComponents(c)) return false;
    const QList<qreal> k = c.components();
    const bool gray = c.model() == QYLColor::Model::Gray;
    if (r) *r = k.at(0);
    if (g) *g = gray ? k.at(0) : k.at(1);
    if (b) *b = gray ? k.at(0) : k.at(2);
    if (a) *a = c.alpha();
    return true;
}

qreal qylpdf_brightness(const QYLColor &c)
{
    const QYLColor rgb = qylpdf_colorInRGBColorSpace(c);
    if (!rgb.isValid()) return 0;
    const QList<qreal> k = rgb.components();
    if (k.size() < 3) return 0;
    // The weights add up to 1000, so white gives 1 and black 0; pure red gives 0.299 and pure
    // green 0.587.
    return (299 * k.at(0) + 587 * k.at(1) + 114 * k.at(2)) / 1000;
}

QYLColor qylpdf_colorInRGBColorSpace(const QYLColor &c)
{
    if (!c.isValid() || c.numberOfComponents() > 3) return c;
    const QList<qreal> k = c.components();
    // Only gray is expected here: component 0 is white, repeated for red, green and blue, and
    // component 1 is alpha.
    return QYLColor::rgb(k.at(0), k.at(0), k.at(0), k.at(1));
}

// ---------------------------------------------------------------- derived colours

QYLColor qylpdf_colorByMultiplyingByRed(const QYLColor &c, qreal r, qreal g, qreal b, qreal a)
{
    qreal cr, cg, cb, ca;
    // Unlike the lighten and darken functions, which return such a colour unchanged, this gives no
    // colour.
    if (!red(c, &cr, &cg, &cb, &ca)) return qylpdf_noColor();
    // Clamping lets factors above 1 brighten without leaving the range: 0.6 times 2 gives 1.
    return QYLColor::rgb(clampF(float(cr * r)), clampF(float(cg * g)), clampF(float(cb * b)), clampF(float(ca * a)));
}

QYLColor qylpdf_colorByMultiplyingBy(const QYLColor &c, qreal factor)
{
    // The last factor of 1 leaves alpha as it was.
    return qylpdf_colorByMultiplyingByRed(c, factor, factor, factor, 1);
}

QYLColor qylpdf_lightenedColorWithDelta(const QYLColor &c, qreal delta)
{
    return shifted(c, float(delta));
}

QYLColor qylpdf_lightenedColor(const QYLColor &c)
{
    return shifted(c, kStep);
}

QYLColor qylpdf_darkenedColorWithDelta(const QYLColor &c, qreal delta)
{
    return shifted(c, -float(delta));
}

QYLColor qylpdf_darkenedColor(const QYLColor &c)
{
    return shifted(c, -kStep);
}

// Returns the name with the smallest Euclidean distance over the first three stored components,
// compared by position without converting models. Invalid candidates are skipped; an empty
// selection or an invalid colour gives a null string.
QString qylpdf_closestColorNameFromSelection(const QYLColor &c, const QList<std::pair<QString, QYLColor>> &selection)
{
    if (selection.isEmpty() || !c.isValid()) return QString();
    const QList<qreal> own = c.components();
    QString best;
    float bestDistance = std::numeric_limits<float>::max();
    bool found = false;
    for (const auto &[name, candidate] : selection) {
        if (!candidate.isValid()) continue;
        const QList<qreal> k = candidate.components();
        float sum = 0;
        for (int i = 0; i < 3; ++i) {
            const float d = float(i < own.size() ? own.at(i) : 0) - float(i < k.size() ? k.at(i) : 0);
            sum += d * d;
        }
        const float distance = std::sqrt(sum);
        // The strict comparison keeps the earlier entry on a tie, so the order of the selection
        // matters. The flag makes the first valid candidate count whatever its distance.
        if (!found || distance < bestDistance) {
            best = name;
            bestDistance = distance;
            found = true;
        }
    }
    return best;
}

// ---------------------------------------------------------------- text and number forms

QString qylpdf_stringFromColor(const QYLColor &c)
{
    if (!c.isValid()) return QString();
    const QList<qreal> k = c.components();
    switch (c.model()) {
    case QYLColor::Model::RGB:
        return QString::asprintf("{%0.3f, %0.3f, %0.3f, %0.3f}", k.at(0), k.at(1), k.at(2), k.at(3));
    case QYLColor::Model::Gray:
        return QString::asprintf("{%0.3f, %0.3f}", k.at(0), k.at(1));
    default:
        return QString();
    }
}

QYLColor qylpdf_colorFromString(const QString &string)
{
    Scanner scanner(string);
    if (!scanner.scanString(QLatin1Char('{'))) return qylpdf_noColor();
    QList<float> numbers;
    std::optional<float> first = scanner.scanFloat();
    if (!first) return qylpdf_noColor();
    numbers << *first;
    // Stops after four numbers, so a fifth leaves a comma where the closing brace is required and
    // the text is refused.
    while (numbers.size() < 4 && scanner.scanString(QLatin1Char(','))) {
        std::optional<float> n = scanner.scanFloat();
        if (!n) return qylpdf_noColor();
        numbers << *n;
    }
    if (!scanner.scanString(QLatin1Char('}')) || !scanner.atEnd()) return qylpdf_noColor();
    // The last number is alpha in both forms. One or three numbers are refused, and values are not
    // limited to 0 to 1 here.
    if (numbers.size() == 4) return QYLColor::rgb(numbers.at(0), numbers.at(1), numbers.at(2), numbers.at(3));
    if (numbers.size() == 2) return QYLColor::gray(numbers.at(0), numbers.at(1));
    return qylpdf_noColor();
}

QYLColor qylpdf_colorFromPropertyRepresentation(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        const QYLColor c = qylpdf_colorFromString(value.toString());
        // The brace form is tried first; web text has no opening brace, so it fails at once and
        // falls through.
        return c.isValid() ? c : qylpdf_colorFromWebColorString(value.toString());
    }
    if (value.metaType() == QMetaType::fromType<QYLColor>()) return value.value<QYLColor>();
    if (value.typeId() == QMetaType::QColor) return QYLColor::fromQColor(value.value<QColor>());
    return qylpdf_noColor();
}

QString qylpdf_webColorString(const QYLColor &c)
{
    qreal r, g, b;
    if (!red(c, &r, &g, &b, nullptr)) return QString();
    // The casts cut off the fraction rather than round: 0.5 * 255 = 127.5 becomes 7F.
    return QString::asprintf("#%02lX%02lX%02lX", static_cast<unsigned long>(r * 255), static_cast<unsigned long>(g * 255),
                             static_cast<unsigned long>(b * 255));
}

QYLColor qylpdf_colorFromWebColorString(const QString &string)
{
    if (string.isEmpty()) return qylpdf_noColor();
    // Number signs are trimmed from both ends, and any count of them is accepted, including none.
    qsizetype begin = 0, end = string.size();
    while (begin < end && string.at(begin) == QLatin1Char('#')) ++begin;
    while (end > begin && string.at(end - 1) == QLatin1Char('#')) --end;
    const QString rest = string.mid(begin, end - begin);
    QStringList parts;
    if (rest.size() == 3) {
        // Each short digit is doubled: "F80" becomes "FF", "88", "00", that is 1, 136/255 and 0.
        for (int i = 0; i < 3; ++i) parts << QString(2, rest.at(i));
    } else if (rest.size() == 6) {
        for (int i = 0; i < 3; ++i) parts << rest.mid(i * 2, 2);
    } else {
        return qylpdf_noColor();
    }
    qreal k[3];
    for (int i = 0; i < 3; ++i) {
        Scanner scanner(parts.at(i));
        const std::optional<quint32> v = scanner.scanHexInt();
        if (!v) return qylpdf_noColor();
        k[i] = qreal(*v) / 255.0;
    }
    return QYLColor::rgb(k[0], k[1], k[2], 1);
}

QString qylpdf_hexValueWithAlpha(const QYLColor &c, bool withAlpha)
{
    if (!c.isValid()) return QString();
    const QList<qreal> k = c.components();
    QString out;
    // Sizes include alpha: 4 is RGB and 2 is gray, whose white value is written three times. Other
    // sizes, such as CMYK, give a null string.
    if (k.size() == 4) {
        out = QString::asprintf("%02lx%02lx%02lx", static_cast<unsigned long>(k.at(0) * 255),
                                static_cast<unsigned long>(k.at(1) * 255), static_cast<unsigned long>(k.at(2) * 255));
    } else if (k.size() == 2) {
        const unsigned long w = static_cast<unsigned long>(k.at(0) * 255);
        out = QString::asprintf("%02lx%02lx%02lx", w, w, w);
    } else {
        return QString();
    }
    // Alpha goes last here, whereas qylpdf_colorWithRGBHex takes it from the highest byte.
    if (withAlpha) out += QString::asprintf("%02lx", static_cast<unsigned long>(c.alpha() * 255));
    return out;
}

quint32 qylpdf_hexValue(const QYLColor &c)
{
    const QString hex = qylpdf_hexValueWithAlpha(c, false);
    // No hex form yields 0, the same number as black, so callers can't tell the two apart.
    if (hex.isNull()) return 0;
    Scanner scanner(hex);
    return scanner.scanHexInt().value_or(0);
}

// Reads one number, not digit pairs: "F80" is 0x000F80, not the doubled form of web colours. A
// leading number sign stops the scan and gives no colour.
QYLColor qylpdf_colorWithHexString(const QString &string)
{
    if (string.isNull()) return qylpdf_noColor();
    Scanner scanner(string);
    const std::optional<quint32> v = scanner.scanHexInt();
    if (!v) return qylpdf_noColor();
    return qylpdf_colorWithRGBHex(*v, false);
}

QYLColor qylpdf_colorWithRGBHex(quint32 hex, bool allowTransparancy)
{
    const float r = float((hex >> 16) & 0xFF) / 255.0f;
    const float g = float((hex >> 8) & 0xFF) / 255.0f;
    const float b = float(hex & 0xFF) / 255.0f;
    // Without allowTransparancy the top byte is ignored and the colour is opaque. With it,
    // 0x80FF0000 is red with alpha 128/255.
    const float a = allowTransparancy ? float((hex >> 24) & 0xFF) / 255.0f : 1.0f;
    return QYLColor::rgb(r, g, b, a);
}

// ---------------------------------------------------------------- selection colour

qreal qylpdf_selectionAlpha()
{
    return kSelectionAlpha;
}

QYLColor qylpdf_selectionColor()
{
    const qreal a = float(kSelectionAlpha);
    // Solves target = a * x + (1 - a) for x: the colour that shows as the target when painted over
    // white with opacity a. With a = 0.2, 0.87 gives 0.07 / 0.2 = 0.35.
    auto component = [a](qreal target) { return (target - (1 - a)) / a; };
    // Gives about (0, 0.35, 0.65), returned opaque; the targets appear only when it is drawn with
    // qylpdf_selectionAlpha(). An alpha constant below 0.2 would make red negative.
    return QYLColor::rgb(component(0.8), component(0.87), component(0.93), 1);
}

} // namespace QYLPDFOSKitAdditions
