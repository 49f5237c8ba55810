// The PDF text of kit annotations: the entry writers and the pieces QYLPDFOSAnnotation offers
// its subclasses.
#include "pdfkit/annotations/QYLPDFOSAnnotationDictionaryWriter.h"

#include "pdfkit/annotations/QYLPDFOSAnnotation.h"
#include "pdfkit/helpers/QYLPDFOSDataAdditions.h"
#include "pdfkit/helpers/QYLPDFOSDateAdditions.h"
#include "pdfkit/parser/QYLPDFOSPDFSyntax.h"
#include "platform/graphics/CGGeometry.h"

#include <cmath>

namespace QYLPDFOSAnnotationDictionaryWriter {

// Writes fixed notation, because PDF numbers have no exponent form and a very small or large value
// must not come out as "1e-07".
QByteArray number(double value, int decimals)
{
    // NaN and infinity would otherwise print as words, which are no PDF numbers and would spoil
    // the array around them.
    if (!std::isfinite(value)) value = 0;
    return QByteArray::number(value, 'f', decimals);
}

// Gives three RGB components for every colour model. An invalid colour comes out as black, so
// callers that mean "no colour" must test isValid() first and leave the entry out, as the
// pdf...String() methods below do.
QByteArray colorTriple(const QYLColor &color)
{
    qreal r = 0, g = 0, b = 0;
    if (color.isValid()) {
        if (color.model() == QYLColor::Model::CMYK) {
            const QColor rgb = color.toQColor().toRgb();
            r = rgb.redF();
            g = rgb.greenF();
            b = rgb.blueF();
        } else {
            const QList<qreal> c = color.components();
            if (color.model() == QYLColor::Model::Gray) {
                // Gray has one component, so it is repeated: 0.5 becomes the triple 0.5, 0.5, 0.5.
                // value() yields 0 for a missing component instead of reading past the list.
                r = g = b = c.value(0);
            } else {
                r = c.value(0);
                g = c.value(1);
                b = c.value(2);
            }
        }
    }
    return '[' + number(r) + ' ' + number(g) + ' ' + number(b) + ']';
}

// PDF rectangles hold two corners, not an origin and a size: x 10, y 20, width 30, height 40 is
// written as 10 20 40 60.
QByteArray rectArray(const QRectF &rect)
{
    return '[' + number(CGRectGetMinX(rect)) + ' ' + number(CGRectGetMinY(rect)) + ' ' + number(CGRectGetMaxX(rect))
         + ' ' + number(CGRectGetMaxY(rect)) + ']';
}

// An empty key or text gives no bytes at all, so callers can append the result without testing the
// value first.
QByteArray textEntry(const QString &key, const QString &text)
{
    if (key.isEmpty() || text.isEmpty()) return {};
    return QYLPDFOSPDFSyntax::qylpdf_name(key) + ' ' + QYLPDFOSPDFSyntax::qylpdf_textString(text);
}

QByteArray nameEntry(const QString &key, const QString &name)
{
    if (key.isEmpty() || name.isEmpty()) return {};
    return QYLPDFOSPDFSyntax::qylpdf_name(key) + ' ' + QYLPDFOSPDFSyntax::qylpdf_name(name);
}

} // namespace QYLPDFOSAnnotationDictionaryWriter

using namespace QYLPDFOSAnnotationDictionaryWriter;

QList<QByteArray> QYLPDFOSAnnotation::pdfDataRepresentationsWithOptions(const QVariantMap &options)
{
    Q_UNUSED(options);
    return {};
}

QString QYLPDFOSAnnotation::pdfRectString() const
{
    return QStringLiteral("/Rect ") + QString::fromLatin1(rectArray(m_boundingBox));
}

QString QYLPDFOSAnnotation::pdfColorString() const
{
    const QYLColor c = color();
    if (!c.isValid()) return QStringLiteral("");
    return QStringLiteral("/C ") + QString::fromLatin1(colorTriple(c));
}

QString QYLPDFOSAnnotation::pdfColorWithAlphaString() const
{
    // Full opacity is the PDF default for /CA, so it is left out. Without a colour neither entry
    // is written.
    if (m_alpha == 1) return pdfColorString();
    const QYLColor c = color();
    if (!c.isValid()) return QStringLiteral("");
    return QStringLiteral("/C ") + QString::fromLatin1(colorTriple(c)) + QStringLiteral(" /CA ")
         + QString::fromLatin1(number(m_alpha));
}

QString QYLPDFOSAnnotation::pdfFillColorString() const
{
    const QYLColor c = fillColor();
    if (!c.isValid()) return QStringLiteral("");
    return QStringLiteral("/IC ") + QString::fromLatin1(colorTriple(c));
}

// Returns only the array, without a key; no rectangles give "[]".
QString QYLPDFOSAnnotation::pdfQuadPointsString() const
{
    QByteArray out = "[";
    for (const QRectF &r : m_rects.value_or(QList<QRectF>())) {
        const double minX = CGRectGetMinX(r), minY = CGRectGetMinY(r), maxX = CGRectGetMaxX(r), maxY = CGRectGetMaxY(r);
        // Wide boxes list top left, top right, bottom left, bottom right, with y pointing up: 30
        // by 10 at the origin gives 0 10 30 10 0 0 30 0. Tall boxes, and squares, use the same
        // order turned a quarter, as for text running upwards.
        const bool wide = CGRectGetWidth(r) > CGRectGetHeight(r);
        const double wideOrder[8] = {minX, maxY, maxX, maxY, minX, minY, maxX, minY};
        const double tallOrder[8] = {minX, minY, minX, maxY, maxX, minY, maxX, maxY};
        for (double v : wide ? wideOrder : tallOrder) out += number(v) + ' ';
    }
    out += ']';
    return QString::fromLatin1(out);
}

QString QYLPDFOSAnnotation::pdfBorderString() const
{
    // The name is null for styles 0 and 6, and /S is then omitted. Solid at width 1 gives "/BS
    // <</Type /Border /W 1.0 /S/S>>".
    const QString name = borderStyleName(m_borderStyle);
    return QStringLiteral("/BS <</Type /Border /W ") + QString::fromLatin1(number(m_lineWidth, 1)) + QLatin1Char(' ')
         + (name.isNull() ? QStringLiteral("") : QStringLiteral("/S/") + name) + QStringLiteral(">>");
}

QString QYLPDFOSAnnotation::appearanceStreamDictForObjectNumber(quint64 objectNumber)
{
    // Object 0 is never a usable object in PDF, so it stands for "no appearance stream".
    if (objectNumber == 0) return QStringLiteral("");
    return QStringLiteral("/AP<</N %1 0 R >>").arg(objectNumber);
}

// Appends to a dictionary the caller has opened and must close. Contents is read through its
// accessor because m_atomicLock guards it; the other members are read directly.
void QYLPDFOSAnnotation::appendEscapedContents(QByteArray &data, const QVariantMap &streamOptions) const
{
    auto text = [&data](const QString &s) { QYLPDFOSAdditions::qylpdf_appendDataString(data, s); };
    const auto ap = streamOptions.constFind(kQYLPDFOSRepresentationAPStreamNumber);
    if (ap != streamOptions.constEnd()) {
        bool ok = false;
        // Parsed as signed so that a negative number is refused before the cast to quint64 could
        // turn it into a huge one.
        const qlonglong n = ap.value().toLongLong(&ok);
        if (ok && n > 0) text(appearanceStreamDictForObjectNumber(quint64(n)));
    }
    if (m_lastModified.isValid())
        text(QStringLiteral("/M(%1)").arg(QYLPDFOSKitAdditions::qylpdf_PDFDateString(m_lastModified)));
    if (m_creationDate.isValid())
        text(QStringLiteral("/CreationDate(%1)").arg(QYLPDFOSKitAdditions::qylpdf_PDFDateString(m_creationDate)));
    if (m_rotation != 0) text(QStringLiteral("/Rotate %1").arg(int(m_rotation)));
    // Each text entry ends in a delimiter, ")" or ">", so the entries need no separator.
    data += textEntry(QStringLiteral("Contents"), contents());
    data += textEntry(QStringLiteral("T"), m_user);
    data += textEntry(QStringLiteral("NM"), m_name);
}
