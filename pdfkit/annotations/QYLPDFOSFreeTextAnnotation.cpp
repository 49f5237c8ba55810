/*
 * Reads, draws and writes text boxes on a PDF page. Font, size and colour come from the
 * annotation's dictionary or an older archive and are kept as found; an empty font name or a zero
 * size is replaced only when a value is used, by defaultFontName and defaultFontSize. Drawing
 * prefers the appearance stream and otherwise paints fill and text itself. Writing emits a
 * dictionary whose font entries the reading code here understands, so both sides must change
 * together.
 */
#include "pdfkit/annotations/QYLPDFOSFreeTextAnnotation.h"

#include "pdfkit/annotations/QYLPDFOSAnnotationDictionaryWriter.h"
#include "pdfkit/annotations/QYLPDFOSAnnotationText.h"
#include "pdfkit/annotations/QYLPDFOSAppearanceDrawing.h"
#include "pdfkit/helpers/QYLPDFOSColorAdditions.h"
#include "pdfkit/document/QYLPDFOSConversion.h"
#include "pdfkit/helpers/QYLPDFOSKitHelpers.h"
#include "pdfkit/parser/QYLPDFOSPDFSyntax.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <cmath>
#include <typeinfo>

using namespace QYLPDFOSKitAdditions;
using F = QYLPDFOSFreeTextAnnotation;

namespace {

// Gives a whole number for PDF output, so 11.6 becomes "12". NaN and infinity become "0", since
// their text form is no PDF number.
QString percentZeroF(double v)
{
    if (!std::isfinite(v)) v = 0;
    return QString::asprintf("%.0f", v);
}

} // namespace

// The function-local static is built once, on first use, and chains to the base class's model. A
// new archived field needs a property here and a line in archivedPropertyCopy.
const QYLPDFOSModelClass &QYLPDFOSFreeTextAnnotation::staticModelClass()
{
    static const QYLPDFOSModelClass cls(
        QYLPDFOSModelDefinition<QYLPDFOSFreeTextAnnotation>(QStringLiteral("QYLPDFOSFreeTextAnnotation"),
                                                            &QYLPDFOSAnnotation::staticModelClass())
            .property(QStringLiteral("fontName"), &F::fontName, &F::setFontName)
            .property(QStringLiteral("fontSize"), &F::fontSize, &F::setFontSize));
    return cls;
}

// With line width 0 the fallback drawing has no inset, so fill and text get the whole bounding
// box.
QYLPDFOSFreeTextAnnotation::QYLPDFOSFreeTextAnnotation() : QYLPDFOSAnnotation(QYLPDFOSAnnotationTypeFreeText)
{
    setColor(QYLColor::rgb(0, 0, 0, 1));
    setLineWidth(0);
}

QYLPDFOSAnnotationPtr QYLPDFOSFreeTextAnnotation::archivedPropertyCopy() const
{
    // A subclass gets nullptr, because a copy made here would be a plain free text without the
    // subclass's own fields.
    if (typeid(*this) != typeid(QYLPDFOSFreeTextAnnotation)) return nullptr;
    auto c = std::make_shared<QYLPDFOSFreeTextAnnotation>();
    // The annotation's keys, then the free text's own properties.
    c->setArchivedPropertiesFrom(*this);
    c->setFontName(fontName());
    c->setFontSize(fontSize());
    // Comes last, once every property is in place.
    c->didLoadModelInstance();
    return c;
}

std::shared_ptr<QYLPDFOSFreeTextAnnotation> QYLPDFOSFreeTextAnnotation::create()
{
    return std::make_shared<QYLPDFOSFreeTextAnnotation>();
}

std::shared_ptr<QYLPDFOSFreeTextAnnotation> QYLPDFOSFreeTextAnnotation::createWithAnnotationDictionary(
    const PDFReaderDictionary &dictionary, const PDFReaderArray &annots)
{
    auto a = create();
    a->initWithAnnotationDictionary(dictionary, annots);
    return a;
}

// Exact, case-sensitive matches only; any other name passes through unchanged.
QString QYLPDFOSFreeTextAnnotation::mappedFontName(const QString &name)
{
    if (name == QLatin1String("Helv")) return QStringLiteral("Helvetica");
    if (name == QLatin1String("Cour")) return QStringLiteral("Courier");
    if (name == QLatin1String("ComicSansMS")) return QStringLiteral("Noteworthy");
    return name;
}

// Three sources are applied in rising priority: DA, then FontName and FontSize, then DS. Each
// overwrites only what it supplies, so a DS font beats FontName, while the size never comes from
// DS.
void QYLPDFOSFreeTextAnnotation::initWithAnnotationDictionary(const PDFReaderDictionary &dictionary,
                                                              const PDFReaderArray &annots)
{
    QYLPDFOSAnnotation::initWithAnnotationDictionary(dictionary, annots);
    if (!dictionary.isValid()) return;

    // For "/Helv 12 Tf 1 0 0 rg" the font part is "/Helv 12 ", which gives Helvetica at size 12,
    // and the colour part is "1 0 0", which gives red.
    const QString da = QYLPDFOSStringForName(dictionary, "DA");
    if (!da.isEmpty()) {
        const qsizetype slash = da.indexOf(QLatin1Char('/'));
        QString font;
        if (slash >= 0) {
            const qsizetype tf = da.indexOf(QLatin1String("Tf"), slash);
            font = tf < 0 ? da.mid(slash) : da.mid(slash, tf - slash);
        }
        // Only the three-number rg operator is matched. A DA that sets its colour with g or k
        // leaves the colour as it was.
        const QString rgb =
            QYLPDFOSRegexFirstCapture(QStringLiteral("((\\d|\\d.[\\d]+) (\\d|\\d.[\\d]+) (\\d|\\d.[\\d]+)) rg"), da);
        const QStringList parts = rgb.isNull() ? QStringList() : rgb.split(QLatin1Char(' '));
        if (parts.size() == 3)
            setColor(QYLColor::rgb(parts[0].toDouble(), parts[1].toDouble(), parts[2].toDouble(), 1));
        if (!font.isEmpty() && font.startsWith(QLatin1Char('/'))) {
            const QStringList fontParts = font.split(QLatin1Char(' '));
            setFontName(mappedFontName(QYLPDFOSPDFSyntax::qylpdf_nameText(fontParts.first().mid(1))));
            // A missing or unreadable size is stored as 0, which defaultFontSize later turns into
            // 12.
            setFontSize(fontParts.size() < 2 ? 0 : fontParts.at(1).toDouble());
        }
    }

    const QString fontNameEntry = QYLPDFOSStringForName(dictionary, "FontName");
    if (!fontNameEntry.isEmpty()) setFontName(mappedFontName(fontNameEntry));
    // The fraction is dropped, so 12.7 is stored as 12; an absent or non-finite entry keeps the
    // size from DA.
    if (const std::optional<double> size = dictionary.number("FontSize"); size && std::isfinite(*size))
        setFontSize(std::trunc(*size));

    const QString ds = QYLPDFOSStringForName(dictionary, "DS");
    if (!ds.isEmpty()) {
        // "font: Helvetica 12pt; color:#FF0000" yields the colour FF0000 and, below, the font
        // Helvetica; the 12pt is ignored.
        const QString hex = QYLPDFOSRegexFirstCapture(QStringLiteral("color:.*#([\\dA-F]{6})"), ds);
        if (!hex.isEmpty()) {
            const QYLColor c = qylpdf_colorWithHexString(hex);
            if (c.isValid()) setColor(c);
        }
        const QString font = QYLPDFOSRegexFirstCapture(QStringLiteral("font: ([\\w]+)"), ds);
        if (!font.isEmpty()) setFontName(mappedFontName(font));
    }
}

// Keys absent from the archive leave their fields untouched. The final check catches a decoding
// failure in either field, so on false the object may be partly filled.
bool QYLPDFOSFreeTextAnnotation::initWithLegacyCoder(KeyedUnarchiver &coder)
{
    if (!QYLPDFOSAnnotation::initWithLegacyCoder(coder)) return false;
    if (coder.containsValue(QStringLiteral("fontName"))) m_fontName = coder.decodeString(QStringLiteral("fontName"));
    if (coder.containsValue(QStringLiteral("fontSize")))
        m_fontSize = double(float(coder.decodeDouble(QStringLiteral("fontSize"))));
    return !coder.failed();
}

QString QYLPDFOSFreeTextAnnotation::defaultFontName() const
{
    return m_fontName.isEmpty() ? QStringLiteral("Helvetica") : m_fontName;
}

// Zero means "not set". The field itself stays 0, so hash and isEqualToAnnotation still tell an
// unset size from an explicit 12.
double QYLPDFOSFreeTextAnnotation::defaultFontSize() const { return m_fontSize != 0 ? m_fontSize : 12; }

QFont QYLPDFOSFreeTextAnnotation::createDefaultFontRef() const
{
    return QYLPDFOSAnnotationText::fontForName(defaultFontName(), defaultFontSize());
}

std::optional<QFont> QYLPDFOSFreeTextAnnotation::defaultFont() const
{
    const QFont font = createDefaultFontRef();
    if (font.family().isEmpty()) return std::nullopt;
    return font;
}

void QYLPDFOSFreeTextAnnotation::drawInContext(QYLDrawingContext *context)
{
    if (isDeleted() || !context || !context->isValid()) return;
    // The save and restore pair keeps state changed by the appearance stream out of the fallback,
    // which runs when the stream could not be drawn.
    if (hasAppearanceStream()) {
        context->saveGState();
        const bool drawn = QYLPDFOSRenderAppearanceStream(this, context);
        context->restoreGState();
        if (drawn) return;
    }
    QYLPDFOSAnnotation::drawInContext(context);

    QYLColor textColor = colorWithAlpha();
    if (!textColor.isValid()) textColor = QYLColor::rgb(0, 0, 0, 1);

    context->saveGState();
    const qreal inset = lineWidth();
    const QRectF box = boundingBox();
    // Shrinks the box by the line width on each side: a 100 x 40 box with width 2 leaves 96 x 36.
    const QRectF r = QRectF(box.x() + inset, box.y() + inset, box.width() - 2 * inset, box.height() - 2 * inset);
    const QYLColor fill = fillColor();
    if (fill.isValid()) {
        // The fill is forced opaque, whereas the text colour carries the annotation's alpha.
        context->setFillColor(fill.withAlpha(1));
        context->fillRect(r);
    }
    const QString text = contents();
    if (!text.isEmpty())
        QYLPDFOSAnnotationText::drawTextInRect(context->painter(), text, createDefaultFontRef(), textColor.toQColor(), r);
    context->restoreGState();
}

// Builds the DA entry, for example "/Helvetica 12 Tf 0 0 0 rg" for an unset font in black. The
// colour triple loses its first and last character, because rg takes bare numbers. Without a valid
// colour the result is empty and the dictionary has no DA.
QString QYLPDFOSFreeTextAnnotation::pdfAppearanceString() const
{
    const QYLColor c = color();
    if (!c.isValid()) return QStringLiteral("");
    using namespace QYLPDFOSAnnotationDictionaryWriter;
    // The font name is a name token inside the string; both are escaped.
    const QString da = QString::fromLatin1(QYLPDFOSPDFSyntax::qylpdf_name(defaultFontName())) + QLatin1Char(' ')
                     + percentZeroF(defaultFontSize()) + QStringLiteral(" Tf ")
                     + QString::fromLatin1(colorTriple(c).mid(1).chopped(1)) + QStringLiteral(" rg");
    return QString::fromLatin1(textEntry(QStringLiteral("DA"), da));
}

QList<QByteArray> QYLPDFOSFreeTextAnnotation::pdfDataRepresentationsWithOptions(const QVariantMap &options)
{
    using namespace QYLPDFOSAnnotationDictionaryWriter;
    // Flag value 4 is the PDF Print bit, written whatever the annotation's own flags are. Name and
    // size are written with defaults filled in, so an unset font reads back as an explicit
    // Helvetica 12.
    QByteArray data = "<</Type /Annot /Subtype /" + QYLPDFOSPDFSyntax::qylpdf_name(typeString()).mid(1) + " /F 4 "
                    + textEntry(QStringLiteral("FontName"), defaultFontName()) + " /FontSize "
                    + percentZeroF(defaultFontSize()).toLatin1() + ' ';
    QYLPDFOSAdditions::qylpdf_appendDataString(data, pdfRectString() + QLatin1Char(' ') + pdfAppearanceString()
                                                         + QLatin1Char(' ') + pdfBorderString());
    appendEscapedContents(data, options);
    data += ">>";
    return {data};
}

size_t QYLPDFOSFreeTextAnnotation::hash() const
{
    const quint64 h = (quint64(QYLPDFOSAnnotation::hash()) + quint64(qHash(m_fontName))) * 31u;
    const double v = double(h) + m_fontSize;
    // Converting a double outside the quint64 range is undefined behaviour. The upper bound is
    // 2^64 and is reachable: an h of 2^64 - 1 already rounds up to it as a double. Such cases fall
    // back to h without the size.
    if (!std::isfinite(v) || v < 0 || v >= 18446744073709551616.0) return size_t(h);
    return size_t(quint64(v));
}

// Compares the stored fields, not the effective defaults, so an empty font name differs from
// "Helvetica" though both draw alike.
bool QYLPDFOSFreeTextAnnotation::isEqualToAnnotation(const QYLPDFOSAnnotation &other) const
{
    if (!QYLPDFOSAnnotation::isEqualToAnnotation(other)) return false;
    const auto *o = dynamic_cast<const QYLPDFOSFreeTextAnnotation *>(&other);
    if (!o) return false;
    const bool sameName = (m_fontName.isNull() && o->m_fontName.isNull()) || m_fontName == o->m_fontName;
    return sameName && m_fontSize == o->m_fontSize;
}

QString QYLPDFOSFreeTextAnnotation::description() const
{
    // Both values go into one arg call, so a "%2" inside a font name is not taken for a
    // placeholder.
    return QYLPDFOSAnnotation::description()
         + QStringLiteral(" fontName:%1 fontSize:%2>").arg(m_fontName, QString::asprintf("%.1f", m_fontSize));
}
