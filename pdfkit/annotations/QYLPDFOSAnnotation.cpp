/*
 * Models one PDF annotation, which can be read from a PDF dictionary, restored from an archive,
 * edited, drawn, copied and compared. The class object ties property names to getters, setters and
 * transformers, and setArchivedPropertiesFrom repeats the archived ones as direct calls, so the
 * two must stay in step. Setters of visible properties compare first, then store and mark the
 * annotation dirty; a change of the dirty flag stamps the modification date. The page number
 * counts within the document provider, which is held weakly and can be gone at any call. A mutex
 * covers the contents and the user info.
 */
#include "pdfkit/annotations/QYLPDFOSAnnotation.h"

#include "pdfkit/helpers/QYLPDFOSColorAdditions.h"
#include "pdfkit/document/QYLPDFOSConversion.h"
#include "pdfkit/helpers/QYLPDFOSDateAdditions.h"
#include "pdfkit/helpers/QYLPDFOSGeometry.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/NotificationCenter.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <QPen>
#include <QVector>
#include <cmath>
#include <limits>
#include <typeinfo>

using namespace QYLPDFOSKitAdditions;

namespace {

using A = QYLPDFOSAnnotation;

// Exact comparison (QRectF's operator== is fuzzy); the null rectangle equals itself.
bool sameRect(const QRectF &a, const QRectF &b)
{
    if (CGRectIsNull(a) || CGRectIsNull(b)) return CGRectIsNull(a) && CGRectIsNull(b);
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

// No list and an empty list are different values, and order counts: {a, b} against {b, a} is a
// change, so setRects stores it and marks the annotation dirty.
bool sameRects(const std::optional<QList<QRectF>> &a, const std::optional<QList<QRectF>> &b)
{
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    if (a->size() != b->size()) return false;
    for (qsizetype i = 0; i < a->size(); ++i)
        if (!sameRect(a->at(i), b->at(i))) return false;
    return true;
}

// Colours as the annotation stores them: RGB (gray re-made as RGB), alpha 1.
QYLColor storedColor(const QYLColor &given)
{
    // Opacity is not part of the stored colour: it lives in m_alpha, and colorWithAlpha puts the
    // two together again. An invalid colour means "no colour" and has to stay recognisable as
    // such, so it is not converted.
    if (!given.isValid()) return qylpdf_noColor();
    return qylpdf_colorInRGBColorSpace(given).withAlpha(1);
}

QVariant rectVariant(const QRectF &r) { return QVariant::fromValue(r); }

// The type is compared exactly, without asking for conversions, so a QRect or a text does not pass
// as a rectangle and callers treat texts separately.
bool isRectVariant(const QVariant &v) { return v.metaType() == QMetaType::fromType<QRectF>(); }

// Rectangles of a model value: QRectF elements and rectangle texts.
std::optional<QList<QRectF>> rectsFromVariant(const std::optional<QVariantList> &list)
{
    if (!list) return std::nullopt;
    QList<QRectF> out;
    for (const QVariant &e : *list) {
        // Elements of other types are left out, so the result can be shorter than the input: a
        // rectangle, an integer and a text give two rectangles.
        if (isRectVariant(e)) out.append(e.toRectF());
        else if (e.typeId() == QMetaType::QString) out.append(QYLPDFOSPageInfo::rectFromString(e.toString()));
    }
    return out;
}

// Nothing stays nothing and an empty list stays an empty list; setArchivedPropertiesFrom relies on
// this when it sends the rectangles there and back.
std::optional<QVariantList> rectsToVariant(const std::optional<QList<QRectF>> &rects)
{
    if (!rects) return std::nullopt;
    QVariantList out;
    for (const QRectF &r : *rects) out.append(rectVariant(r));
    return out;
}

std::optional<QList<qreal>> dashesFromVariant(const std::optional<QVariantList> &list)
{
    if (!list) return std::nullopt;
    QList<qreal> out;
    // Elements that are not numbers are dropped instead of being read as 0, which would add a
    // length to the dash pattern.
    for (const QVariant &e : *list)
        if (QYLPDFValue::isNumber(e) || e.typeId() == QMetaType::Float) out.append(e.toDouble());
    return out;
}

std::optional<QVariantList> dashesToVariant(const std::optional<QList<qreal>> &dashes)
{
    if (!dashes) return std::nullopt;
    QVariantList out;
    for (qreal d : *dashes) out.append(double(d));
    return out;
}

// Unsigned values that may hold wrapped negative numbers travel as signed 64-bit numbers, so
// that archives (which hold signed integers) keep them.
qint64 toSigned(quint64 v) { return qint64(v); }
// The inverse of toSigned: the largest quint64 goes out as -1 and comes back as the largest
// quint64, and a rotation of -90 survives in the same way.
quint64 toUnsigned(qint64 v) { return quint64(v); }

QString dateDescription(const QDateTime &d)
{
    // The conversion to UTC must come before the fixed suffix is added: 14:00 at two hours east of
    // UTC prints as 12:00:00 +0000.
    return d.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

// An integer from a double: truncation, wrapping modulo 2^64 as unsigned arithmetic does,
// 0 for values that are not finite.
quint64 truncatedUnsigned(double v)
{
    if (!std::isfinite(v)) return 0;
    constexpr double two64 = 18446744073709551616.0;
    // fmod keeps the sign and leaves a magnitude below 2^64, so one addition is enough to bring a
    // negative value into range: -4096 becomes 2^64 - 4096.
    v = std::trunc(std::fmod(v, two64));
    if (v < 0) v += two64;
    // The addition can round up to 2^64 itself, since doubles just below it are 2048 apart: -1 +
    // 2^64 gives exactly 2^64. Casting that to quint64 would be undefined, so the answer is 0.
    if (v >= two64) return 0;
    return quint64(v);
}

} // namespace

// ---------------------------------------------------------------- kinds and border styles

QString QYLPDFOSAnnotationSubtypeNameForType(quint64 type)
{
    // A kind that is not listed gives a null string, which the constructor then keeps as the type
    // string.
    switch (type) {
    case QYLPDFOSAnnotationTypeLink: return QStringLiteral("Link");
    case QYLPDFOSAnnotationTypeHighlight: return QStringLiteral("Highlight");
    case QYLPDFOSAnnotationTypeFreeText: return QStringLiteral("FreeText");
    case QYLPDFOSAnnotationTypeInk: return QStringLiteral("Ink");
    case QYLPDFOSAnnotationTypeSquare: return QStringLiteral("Square");
    case QYLPDFOSAnnotationTypeLine: return QStringLiteral("Line");
    case QYLPDFOSAnnotationTypeText: return QStringLiteral("Text");
    case QYLPDFOSAnnotationTypeStamp: return QStringLiteral("Stamp");
    case QYLPDFOSAnnotationTypeRichMedia: return QStringLiteral("RichMedia");
    case QYLPDFOSAnnotationTypeScreen: return QStringLiteral("Screen");
    case QYLPDFOSAnnotationTypeWidget: return QStringLiteral("Widget");
    default: return QString();
    }
}

QString QYLPDFOSAnnotation::borderStyleName(quint64 style)
{
    // Styles without a letter, such as None and Unknown, answer a null string; the reverse block
    // of borderStyleTransformer tests for it and gives an invalid value.
    switch (style) {
    case QYLPDFOSAnnotationBorderStyleSolid: return QStringLiteral("S");
    case QYLPDFOSAnnotationBorderStyleDashed: return QStringLiteral("D");
    case QYLPDFOSAnnotationBorderStyleBeveled: return QStringLiteral("B");
    case QYLPDFOSAnnotationBorderStyleInset: return QStringLiteral("I");
    case QYLPDFOSAnnotationBorderStyleUnderline: return QStringLiteral("U");
    default: return QString();
    }
}

quint64 QYLPDFOSAnnotation::borderStyleForName(const QString &name)
{
    if (name.isEmpty()) return QYLPDFOSAnnotationBorderStyleNone;
    const QString upper = name.toUpper();
    // Walks the constants from Solid to Underline by value, so they must stay one range. Letter
    // case does not matter: "d" is found as Dashed. A letter that no style has, such as "X", gives
    // Unknown, while an empty name has already given None.
    for (quint64 style = QYLPDFOSAnnotationBorderStyleSolid; style <= QYLPDFOSAnnotationBorderStyleUnderline; ++style)
        if (borderStyleName(style) == upper) return style;
    return QYLPDFOSAnnotationBorderStyleUnknown;
}

// ---------------------------------------------------------------- transformers

QYLPDFOSValueTransformerPtr QYLPDFOSAnnotation::lastModifiedTransformer()
{
    // Built at the first call and shared from then on; C++ makes the initialisation of a local
    // static happen once even when threads race for it.
    static const QYLPDFOSValueTransformerPtr t = QYLPDFOSValueTransformer::reversibleTransformerWithForwardBlock(
        [](const QVariant &v) -> QVariant {
            // A value that is a date already passes unchanged, so the property can be loaded from
            // a real date as well as from ISO 8601 text. Text that does not parse gives an invalid
            // variant, not an invalid date wrapped in a valid one.
            if (v.typeId() == QMetaType::QDateTime) return v;
            if (v.typeId() != QMetaType::QString) return {};
            const QDateTime d = qylpdf_dateFromISO8601String(v.toString());
            return d.isValid() ? QVariant(d) : QVariant();
        },
        [](const QVariant &v) -> QVariant {
            if (v.typeId() != QMetaType::QDateTime || !v.toDateTime().isValid()) return {};
            return qylpdf_ISO8601String(v.toDateTime());
        });
    return t;
}

QYLPDFOSValueTransformerPtr QYLPDFOSAnnotation::borderStyleTransformer()
{
    static const QYLPDFOSValueTransformerPtr t = QYLPDFOSValueTransformer::reversibleTransformerWithForwardBlock(
        [](const QVariant &v) -> QVariant {
            const QString text = QYLPDFValue::content(v);
            // Null and empty differ here: a null text is no value at all, whereas an empty one
            // goes on to borderStyleForName and becomes None.
            if (text.isNull()) return {};
            return QVariant::fromValue(borderStyleForName(text));
        },
        [](const QVariant &v) -> QVariant {
            if (!QYLPDFValue::isNumber(v)) return {};
            const QString name = borderStyleName(v.toULongLong());
            return name.isNull() ? QVariant() : QVariant(name);
        });
    return t;
}

static QYLPDFOSValueTransformerPtr makeColorTransformer()
{
    // Makes a new transformer at each call; the two callers below each keep their own in a static,
    // so stroke and fill colour do not share an instance.
    return QYLPDFOSValueTransformer::reversibleTransformerWithForwardBlock(
        [](const QVariant &v) -> QVariant {
            const QYLColor c = qylpdf_colorFromPropertyRepresentation(v);
            return c.isValid() ? QVariant::fromValue(c) : QVariant();
        },
        [](const QVariant &v) -> QVariant {
            // Only a QYLColor is turned into text; a QColor or a text in the variant gives
            // nothing.
            if (v.metaType() != QMetaType::fromType<QYLColor>()) return {};
            const QString s = qylpdf_stringFromColor(v.value<QYLColor>());
            return s.isNull() ? QVariant() : QVariant(s);
        });
}

QYLPDFOSValueTransformerPtr QYLPDFOSAnnotation::colorTransformer()
{
    static const QYLPDFOSValueTransformerPtr t = makeColorTransformer();
    return t;
}

QYLPDFOSValueTransformerPtr QYLPDFOSAnnotation::fillColorTransformer()
{
    static const QYLPDFOSValueTransformerPtr t = makeColorTransformer();
    return t;
}

// Rectangles travel in external forms as rectangle texts.
static QYLPDFOSValueTransformerPtr boundingBoxTransformer()
{
    static const QYLPDFOSValueTransformerPtr t = QYLPDFOSValueTransformer::reversibleTransformerWithForwardBlock(
        [](const QVariant &v) -> QVariant {
            // A rectangle passes through and a text is parsed, so both forms load; the reverse
            // block accepts nothing but a QRectF and writes text.
            if (isRectVariant(v)) return v;
            if (v.typeId() != QMetaType::QString) return {};
            return rectVariant(QYLPDFOSPageInfo::rectFromString(v.toString()));
        },
        [](const QVariant &v) -> QVariant {
            if (!isRectVariant(v)) return {};
            return QYLPDFOSPageInfo::stringFromRect(v.toRectF());
        });
    return t;
}

static QYLPDFOSValueTransformerPtr rectsTransformer()
{
    static const QYLPDFOSValueTransformerPtr t = QYLPDFOSValueTransformer::reversibleTransformerWithForwardBlock(
        [](const QVariant &v) -> QVariant {
            if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList) return {};
            // The optional can be dereferenced: toList() gives a list, even if an empty one, and
            // both helpers answer nullopt for nullopt alone. A QStringList is let in above because
            // toList() turns it into a list of texts.
            return *rectsToVariant(rectsFromVariant(v.toList()));
        },
        [](const QVariant &v) -> QVariant {
            if (v.typeId() != QMetaType::QVariantList) return {};
            const std::optional<QStringList> strings = QYLPDFOSAnnotation::stringsFromRectsArray(rectsFromVariant(v.toList()));
            // Dereferenced for the same reason as in the forward block. The result is a
            // QStringList, which that block accepts when the value is read back.
            return QVariant(*strings);
        });
    return t;
}

std::optional<QStringList> QYLPDFOSAnnotation::stringsFromRectsArray(const std::optional<QList<QRectF>> &rects)
{
    // No list gives no list, so a caller can tell "no rectangles known" from "known to have none".
    if (!rects) return std::nullopt;
    QStringList out;
    for (const QRectF &r : *rects) out.append(QYLPDFOSPageInfo::stringFromRect(r));
    return out;
}

std::optional<QList<QRectF>> QYLPDFOSAnnotation::rectsFromStringsArray(const std::optional<QStringList> &strings)
{
    if (!strings) return std::nullopt;
    QList<QRectF> out;
    // Each text gives one rectangle in the same place of the list; nothing is filtered here,
    // unlike in rectsFromVariant.
    for (const QString &s : *strings) out.append(QYLPDFOSPageInfo::rectFromString(s));
    return out;
}

// ---------------------------------------------------------------- class object

const QYLPDFOSModelClass &QYLPDFOSAnnotation::staticModelClass()
{
    // Built once and shared. The entry for "type" writes the member directly and leaves the type
    // string alone, so the two are restored as separate keys. Page and rotation travel as signed
    // numbers, rectangles and dashes as variant lists. A new property needs an entry here and, if
    // it is to be archived, a place in the key list below and a line in setArchivedPropertiesFrom.
    static const QYLPDFOSModelClass cls(
        QYLPDFOSModelDefinition<QYLPDFOSAnnotation>(QStringLiteral("QYLPDFOSAnnotation"),
                                                    &QYLPDFOSModel::staticModelClass())
            .property(QStringLiteral("type"), &A::type, [](A &a, quint64 v) { a.m_type = v; })
            .property(QStringLiteral("typeString"), &A::typeString, &A::setTypeString)
            .property(QStringLiteral("boundingBox"), &A::boundingBox, &A::setBoundingBox)
            .property(
                QStringLiteral("rects"), [](const A &a) { return rectsToVariant(a.rects()); },
                [](A &a, const std::optional<QVariantList> &v) { a.setRects(rectsFromVariant(v)); })
            .property(QStringLiteral("indexOnPage"), &A::indexOnPage, &A::setIndexOnPage)
            .property(QStringLiteral("popupIndex"), &A::popupIndex, &A::setPopupIndex)
            .property(
                QStringLiteral("page"), [](const A &a) { return toSigned(a.page()); },
                [](A &a, qint64 v) { a.setPage(toUnsigned(v)); })
            .property(QStringLiteral("deleted"), &A::isDeleted, &A::setDeleted)
            .property(QStringLiteral("color"), &A::color, &A::setColor)
            .property(QStringLiteral("alpha"), &A::alpha, &A::setAlpha)
            .property(QStringLiteral("fillColor"), &A::fillColor, &A::setFillColor)
            .property(QStringLiteral("contents"), &A::contents, &A::setContents)
            .property(QStringLiteral("name"), &A::name, &A::setName)
            .property(QStringLiteral("user"), &A::user, &A::setUser)
            .property(QStringLiteral("lineWidth"), &A::lineWidth, &A::setLineWidth)
            .property(QStringLiteral("borderStyle"), &A::borderStyle, &A::setBorderStyle)
            .property(
                QStringLiteral("dashArray"), [](const A &a) { return dashesToVariant(a.dashArray()); },
                [](A &a, const std::optional<QVariantList> &v) { a.setDashArray(dashesFromVariant(v)); })
            .property(QStringLiteral("lastModified"), &A::lastModified, &A::setLastModified)
            .property(QStringLiteral("creationDate"), &A::creationDate, &A::setCreationDate)
            .property(
                QStringLiteral("rotation"), [](const A &a) { return toSigned(a.rotation()); },
                [](A &a, qint64 v) { a.setRotation(toUnsigned(v)); })
            .property(
                QStringLiteral("documentProvider"),
                [](const A &a) { return QVariant::fromValue(QYLPDFOSAnnotationProviderRef{a.documentProvider()}); },
                [](A &a, const QVariant &v) {
                    // An invalid variant yields a default-made reference and so clears the link.
                    // Going through the setter also looks up the page rotation again.
                    a.setDocumentProvider(v.value<QYLPDFOSAnnotationProviderRef>().provider);
                },
                [](const QVariant &v) {
                    // Nothing or a provider reference is accepted. Without this test a value of
                    // another type would turn into a default reference in the setter and silently
                    // cut the link.
                    return !v.isValid() || v.metaType() == QMetaType::fromType<QYLPDFOSAnnotationProviderRef>();
                })
            .property(QStringLiteral("previousIndexOnPage"), &A::previousIndexOnPage, &A::setPreviousIndexOnPage)
            .property(QStringLiteral("overlay"), &A::isOverlay, &A::setOverlay)
            .property(QStringLiteral("hasAppearanceStream"), &A::hasAppearanceStream, &A::setHasAppearanceStream)
            .property(
                QStringLiteral("userInfo"),
                [](const A &a) { const auto info = a.userInfo(); return info ? QVariant(*info) : QVariant(); },
                [](A &a, const QVariant &v) {
                    // An invalid variant means "no user info", which is kept apart from an empty
                    // map.
                    a.setUserInfo(v.isValid() ? std::optional<QVariantMap>(v.toMap()) : std::nullopt);
                },
                [](const QVariant &v) {
                    return !v.isValid() || v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantHash;
                })
            .property(QStringLiteral("editable"), &A::isEditable, &A::setEditable)
            .property(QStringLiteral("pageRotation"), &A::pageRotation, &A::setPageRotation)
            .keys([](const QString &format) {
                QStringList keys{QStringLiteral("type"),        QStringLiteral("typeString"),
                                 QStringLiteral("boundingBox"), QStringLiteral("rects"),
                                 QStringLiteral("indexOnPage"), QStringLiteral("popupIndex"),
                                 QStringLiteral("page"),        QStringLiteral("deleted"),
                                 QStringLiteral("color"),       QStringLiteral("alpha"),
                                 QStringLiteral("fillColor"),   QStringLiteral("contents"),
                                 QStringLiteral("name"),        QStringLiteral("user"),
                                 QStringLiteral("lineWidth"),   QStringLiteral("borderStyle"),
                                 QStringLiteral("dashArray"),   QStringLiteral("lastModified"),
                                 QStringLiteral("creationDate"), QStringLiteral("rotation")};
                // The empty format adds the link to the provider, the earlier position, the two
                // drawing flags and the user info. A named format gets the 20 keys above alone, so
                // these five do not reach external forms. "editable" and "pageRotation" are
                // properties but stand in neither list.
                if (format.isEmpty())
                    keys << QStringLiteral("documentProvider") << QStringLiteral("previousIndexOnPage")
                         << QStringLiteral("overlay") << QStringLiteral("hasAppearanceStream")
                         << QStringLiteral("userInfo");
                return keys;
            })
            .transformer(QStringLiteral("lastModified"), [] { return lastModifiedTransformer(); })
            .transformer(QStringLiteral("borderStyle"), [] { return borderStyleTransformer(); })
            .transformer(QStringLiteral("color"), [] { return colorTransformer(); })
            .transformer(QStringLiteral("fillColor"), [] { return fillColorTransformer(); })
            .transformer(QStringLiteral("boundingBox"), [] { return boundingBoxTransformer(); })
            .transformer(QStringLiteral("rects"), [] { return rectsTransformer(); })
            .legacy([](A &a, KeyedUnarchiver &coder) { return a.initWithLegacyCoder(coder); })
            .version(0));
    return cls;
}

// ---------------------------------------------------------------- making annotations

QYLPDFOSAnnotation::QYLPDFOSAnnotation() : QYLPDFOSAnnotation(QYLPDFOSAnnotationTypePlain) {}

QYLPDFOSAnnotation::QYLPDFOSAnnotation(quint64 type) : m_type(type)
{
    // Written to the member and not through the setter; a kind without a subtype name leaves the
    // string null.
    m_typeString = QYLPDFOSAnnotationSubtypeNameForType(type);
}

QYLPDFOSAnnotation::~QYLPDFOSAnnotation() = default;

void QYLPDFOSAnnotation::setArchivedPropertiesFrom(const QYLPDFOSAnnotation &o)
{
    // The keys of the archive format, in the order of the class object's key list; each as
    // its property's getter answers it and its setter takes it. A value that is nothing
    // reaches the setter as the property type's nothing (a null string, an invalid colour or
    // date, no list), as initWithDictionary passes the null object on.
    const auto colour = [](const QYLColor &c) { return c.isValid() ? c : QYLColor::fromQColor(QColor()); };
    const auto date = [](const QDateTime &d) { return d.isValid() ? d : QDateTime(); };
    // Written directly, as the class object's entry for "type" does; the type string follows as a
    // value of its own and is not derived from the kind.
    m_type = o.type();
    setTypeString(o.typeString());
    setBoundingBox(o.boundingBox());
    setRects(rectsFromVariant(rectsToVariant(o.rects())));
    setIndexOnPage(o.indexOnPage());
    setPopupIndex(o.popupIndex());
    setPage(toUnsigned(toSigned(o.page())));
    setDeleted(o.isDeleted());
    setColor(colour(o.color()));
    setAlpha(o.alpha());
    setFillColor(colour(o.fillColor()));
    setContents(o.contents());
    setName(o.name());
    setUser(o.user());
    setLineWidth(o.lineWidth());
    setBorderStyle(o.borderStyle());
    setDashArray(dashesFromVariant(dashesToVariant(o.dashArray())));
    // Must follow the setters above that mark the annotation dirty: a change of the dirty flag
    // stamps the current time, which would replace a date copied earlier.
    setLastModified(date(o.lastModified()));
    setCreationDate(date(o.creationDate()));
    setRotation(toUnsigned(toSigned(o.rotation())));
}

void QYLPDFOSAnnotation::takeAppearanceLinksFrom(const QYLPDFOSAnnotation &o)
{
    // Plain member copies: the dirty flag and the modification date stay as they are, and the page
    // rotation is taken over instead of being looked up as setDocumentProvider would. The provider
    // is linked weakly, so this does not keep it alive.
    m_documentProvider = o.m_documentProvider;
    m_pageRotation = o.m_pageRotation;
    m_hasAppearanceStream = o.m_hasAppearanceStream;
    m_previousIndexOnPage = o.m_previousIndexOnPage;
}

QYLPDFOSAnnotationPtr QYLPDFOSAnnotation::archivedPropertyCopy() const
{
    // Works for exactly this class. A subclass object would come out reduced to the base class and
    // lose its own properties, so it gets null and the caller needs another way to copy it.
    if (typeid(*this) != typeid(QYLPDFOSAnnotation)) return nullptr;
    auto c = std::make_shared<QYLPDFOSAnnotation>();
    c->setArchivedPropertiesFrom(*this);
    // Runs last, when all the archived properties are in place.
    c->didLoadModelInstance();
    return c;
}

QYLPDFOSAnnotationPtr QYLPDFOSAnnotation::createWithType(quint64 type)
{
    // Creates the plain kind alone; for other kinds the answer is null, which
    // createWithAnnotationDictionary hands on without reading the dictionary.
    if (type != QYLPDFOSAnnotationTypePlain) return nullptr;
    return std::make_shared<QYLPDFOSAnnotation>();
}

QYLPDFOSAnnotationPtr QYLPDFOSAnnotation::createWithAnnotationDictionary(const PDFReaderDictionary &dictionary,
                                                                        const PDFReaderArray &annots, quint64 type)
{
    QYLPDFOSAnnotationPtr a = createWithType(type);
    if (!a) return nullptr;
    a->initWithAnnotationDictionary(dictionary, annots);
    return a;
}

void QYLPDFOSAnnotation::initWithAnnotationDictionary(const PDFReaderDictionary &dictionary,
                                                      const PDFReaderArray &annots)
{
    const bool given = dictionary.isValid();
    // Without a valid dictionary the type string falls back to the name of the kind and the other
    // members keep their values. With one, /Subtype is taken as written and is not compared with
    // m_type.
    setTypeString(given ? QYLPDFOSStringForName(dictionary, "Subtype") : QYLPDFOSAnnotationSubtypeNameForType(m_type));
    if (!given) return;

    // Values are stored as read; only the colours go through their setters, which leaves a read
    // annotation dirty with the time of reading as its modification date.
    const QString contents = QYLPDFOSStringForName(dictionary, "Contents");
    {
        std::lock_guard<std::mutex> locked(m_atomicLock);
        // A missing /Contents becomes an empty string, not a null one. The lock is the one that
        // contents() takes.
        m_contents = contents.isNull() ? QStringLiteral("") : contents;
    }
    m_name = QYLPDFOSStringForName(dictionary, "NM");
    m_lastModified = qylpdf_dateFromPDFDateString(QYLPDFOSStringForName(dictionary, "M"));
    m_creationDate = qylpdf_dateFromPDFDateString(QYLPDFOSStringForName(dictionary, "CreationDate"));
    m_user = QYLPDFOSStringForName(dictionary, "T");
    const std::optional<double> rotate = dictionary.number("Rotate");
    // The fraction is cut off and a negative angle wraps: -90 is stored as 2^64 - 90, and toSigned
    // gives -90 back. The limit lies just below 2^63 (about 9.22e18), beyond which the cast to
    // qint64 would be undefined.
    m_rotation = rotate && std::isfinite(*rotate) && std::abs(*rotate) < 9.0e18 ? quint64(qint64(*rotate)) : 0;

    const PDFReaderArray rect = dictionary.array("Rect");
    // A /Rect that is present but malformed sets the null rectangle, which drawing and hitTest
    // treat as having no box; a missing one leaves the member alone.
    if (rect.isValid()) m_boundingBox = rectFromPDFArray(rect);
    const PDFReaderArray quads = dictionary.array("QuadPoints");
    // A /QuadPoints array of a wrong length still counts as given: the annotation then has an
    // empty list, not "no list".
    if (quads.isValid()) m_rects = rectsFromQuadPointsInArray(quads);
    setColor(qylpdf_colorWithCGPDFDictionary(dictionary));
    if (const std::optional<double> ca = dictionary.number("CA")) m_alpha = *ca == 0 ? 1 : *ca;
    const PDFReaderArray ic = dictionary.array("IC");
    if (ic.isValid()) setFillColor(qylpdf_colorWithCGPDFArray(ic));

    // The popup's position: the first element of /Annots that is the same object.
    m_popupIndex = -1;
    const PDFReaderDictionary popup = dictionary.dictionary("Popup");
    if (annots.isValid() && popup.isValid()) {
        const int count = annots.count();
        for (int i = 0; i < count; ++i) {
            // The comparison is by identity, so a popup with equal content elsewhere does not
            // match. The index counts from 0: a popup in the third place gives 2, and one that is
            // not listed leaves -1.
            if (annots.object(i).isSameObject(popup)) {
                m_popupIndex = i;
                break;
            }
        }
    }

    const PDFReaderDictionary bs = dictionary.dictionary("BS");
    if (bs.isValid()) {
        if (const std::optional<double> w = bs.number("W")) m_lineWidth = *w;
        const QString s = QYLPDFOSStringForName(bs, "S");
        if (!s.isNull()) {
            m_borderStyle = borderStyleForName(s);
            if (m_borderStyle == QYLPDFOSAnnotationBorderStyleDashed) {
                const PDFReaderArray d = bs.array("D");
                if (d.isValid()) {
                    QList<qreal> dashes;
                    // Entries that are not numbers are skipped. The list may end up empty, and
                    // prepareBorderStyleInContext then uses its default lengths.
                    for (const PDFReaderObject &e : d.objects())
                        if (const std::optional<double> n = e.toNumber()) dashes.append(*n);
                    m_dashArray = dashes;
                } else {
                    // A dashed border without /D gets the single length 3, which is drawn as 3 on
                    // and 3 off.
                    m_dashArray = QList<qreal>{3};
                }
            }
        } else {
            // A /BS dictionary that names no style means a solid border.
            m_borderStyle = QYLPDFOSAnnotationBorderStyleSolid;
        }
    } else {
        // Without /BS only the width is set; the style keeps the value it had before.
        m_lineWidth = 1;
    }

    const PDFReaderDictionary ap = dictionary.dictionary("AP");
    // /N has to be a stream itself. A dictionary of appearance states, which PDF also allows
    // there, does not count.
    m_hasAppearanceStream = ap.isValid() && ap.object("N").isStream();
}

bool QYLPDFOSAnnotation::initWithLegacyCoder(KeyedUnarchiver &coder)
{
    // Each member is read only if its key is present, so a missing key leaves the default. Members
    // are written directly, which keeps loading from marking the annotation dirty. The result is
    // false for a negative kind or border style, or when the decoder reports failure; by then some
    // members may already be filled, so the object should be dropped.
    auto has = [&coder](const char *key) { return coder.containsValue(QString::fromLatin1(key)); };
    auto key = [](const char *k) { return QString::fromLatin1(k); };
    auto readColor = [&](const char *k) {
        const QVariant v = coder.decodeValue(key(k));
        // Colours pass through storedColor, so they are held in the same form as after setColor:
        // RGB with alpha 1.
        return storedColor(qylpdf_colorFromPropertyRepresentation(v));
    };
    // The kind and the border style are unsigned: a negative one is a damaged entry (read as
    // it stands, it could never be archived again).
    auto readUnsigned = [&](const char *k, quint64 *out) {
        const qint64 v = coder.decodeInt(key(k));
        if (v < 0) return false;
        *out = quint64(v);
        return true;
    };
    if (has("type") && !readUnsigned("type", &m_type)) return false;
    if (has("typeString")) m_typeString = coder.decodeString(key("typeString"));
    if (has("boundingBox")) {
        const QVariant v = coder.decodeValue(key("boundingBox"));
        // Both forms are read: a rectangle value, or its text.
        m_boundingBox = isRectVariant(v) ? v.toRectF() : QYLPDFOSPageInfo::rectFromString(v.toString());
    }
    if (has("rects")) {
        const QVariant v = coder.decodeValue(key("rects"));
        QStringList strings;
        for (const QVariant &e : v.toList())
            if (e.typeId() == QMetaType::QString) strings.append(e.toString());
        // A "rects" entry without any texts gives an empty list, not "no list".
        m_rects = rectsFromStringsArray(strings);
    }
    if (has("indexOnPage")) m_indexOnPage = qint32(coder.decodeInt(key("indexOnPage")));
    if (has("popupIndex")) m_popupIndex = qint32(coder.decodeInt(key("popupIndex")));
    // A negative number wraps on purpose: -1 becomes the largest quint64, the value for which
    // description() prints no page.
    if (has("page")) m_page = quint64(coder.decodeInt(key("page")));
    // "isDeleted" is a second name for the same flag and is looked at only when "deleted" is
    // missing.
    if (has("deleted")) m_deleted = coder.decodeBool(key("deleted"));
    else if (has("isDeleted")) m_deleted = coder.decodeBool(key("isDeleted"));
    if (has("color")) m_color = readColor("color");
    if (has("fillColor")) m_fillColor = readColor("fillColor");
    // The number is rounded to float precision: a stored 0.1 comes back as about 0.1000000015.
    if (has("alpha")) m_alpha = float(coder.decodeDouble(key("alpha")));
    if (has("contents")) {
        std::lock_guard<std::mutex> locked(m_atomicLock);
        m_contents = coder.decodeString(key("contents"));
    }
    if (has("name")) m_name = coder.decodeString(key("name"));
    if (has("lineWidth")) m_lineWidth = float(coder.decodeDouble(key("lineWidth")));
    if (has("borderStyle") && !readUnsigned("borderStyle", &m_borderStyle)) return false;
    if (has("dashArray")) {
        const QVariant v = coder.decodeValue(key("dashArray"));
        // A stored null means "no dash list"; anything else is read as a list, which may be empty.
        m_dashArray = v.isValid() && v.typeId() != QMetaType::Nullptr ? dashesFromVariant(v.toList()) : std::nullopt;
    }
    if (has("lastModified")) {
        const QVariant v = coder.decodeValue(key("lastModified"));
        // The date may be stored as a date or as ISO 8601 text; text that cannot be parsed leaves
        // an invalid date.
        m_lastModified = v.typeId() == QMetaType::QDateTime ? v.toDateTime()
                                                             : qylpdf_dateFromISO8601String(v.toString());
    }
    return !coder.failed();
}

// ---------------------------------------------------------------- properties

void QYLPDFOSAnnotation::setDirty(bool dirty)
{
    // The time is stamped only when the flag changes. Marking an annotation that is dirty already
    // keeps the earlier stamp, while clearing the flag sets a new one. Code that needs a
    // particular date must set it after the flag.
    if (m_dirty == dirty) return;
    m_dirty = dirty;
    m_lastModified = QDateTime::currentDateTimeUtc();
}

void QYLPDFOSAnnotation::setAlpha(double alpha)
{
    // An equal value returns before markDirty, so writing back what was read does not count as an
    // edit. The other comparing setters keep the same rule.
    if (alpha == m_alpha) return;
    m_alpha = alpha;
    markDirty();
}

QYLColor QYLPDFOSAnnotation::color() const
{
    // An invalid colour is answered as it is, because there is nothing to convert; callers test
    // isValid() to see whether a colour is set.
    return m_color.isValid() ? qylpdf_colorInRGBColorSpace(m_color) : m_color;
}

void QYLPDFOSAnnotation::setColor(const QYLColor &color)
{
    // The value answered by color() given back changes nothing.
    if (color == m_color) return;
    // An invalid argument removes the colour. Any alpha in the argument is dropped here; opacity
    // is set with setAlpha and applies to stroke and fill alike.
    m_color = storedColor(color);
    markDirty();
}

QYLColor QYLPDFOSAnnotation::colorWithAlpha() const
{
    const QYLColor c = color();
    // With m_alpha at 0.5 an opaque red is answered as half-transparent red. No colour stays no
    // colour, which prepareBorderStyleInContext tests for.
    return c.isValid() ? c.withAlpha(m_alpha) : c;
}

QYLColor QYLPDFOSAnnotation::fillColor() const
{
    return m_fillColor.isValid() ? qylpdf_colorInRGBColorSpace(m_fillColor) : m_fillColor;
}

void QYLPDFOSAnnotation::setFillColor(const QYLColor &color)
{
    if (color == m_fillColor) return;
    m_fillColor = storedColor(color);
    markDirty();
}

QYLColor QYLPDFOSAnnotation::fillColorWithAlpha() const
{
    const QYLColor c = fillColor();
    return c.isValid() ? c.withAlpha(m_alpha) : c;
}

QString QYLPDFOSAnnotation::contents() const
{
    // The string is copied while the lock is held, so a writer on another thread cannot change it
    // halfway.
    std::lock_guard<std::mutex> locked(m_atomicLock);
    return m_contents;
}

void QYLPDFOSAnnotation::setContents(const QString &contents)
{
    {
        std::lock_guard<std::mutex> locked(m_atomicLock);
        // QString's == treats a null and an empty string as equal, so the null state is compared
        // as well; going from null to "" is a change.
        if (contents.isNull() == m_contents.isNull() && contents == m_contents) return;
        m_contents = contents;
    }
    // Called after the block has released the lock. The mutex is not recursive, so anything run
    // from here that reads contents() would otherwise deadlock.
    markDirty();
}

void QYLPDFOSAnnotation::setName(const QString &name)
{
    // Null and empty names are told apart as in setContents, though without a lock.
    if (name.isNull() == m_name.isNull() && name == m_name) return;
    m_name = name;
    markDirty();
}

void QYLPDFOSAnnotation::setLineWidth(double width)
{
    if (width == m_lineWidth) return;
    m_lineWidth = width;
    markDirty();
}

void QYLPDFOSAnnotation::setDeleted(bool deleted)
{
    if (deleted == m_deleted) return;
    // The object stays where it is and keeps its index; drawInContext merely stops drawing it.
    m_deleted = deleted;
    markDirty();
}

void QYLPDFOSAnnotation::setBoundingBox(const QRectF &box)
{
    // Compared exactly, so even a tiny move is stored and marks the annotation dirty.
    if (sameRect(box, m_boundingBox)) return;
    m_boundingBox = box;
    markDirty();
}

void QYLPDFOSAnnotation::setRects(const std::optional<QList<QRectF>> &rects)
{
    if (sameRects(rects, m_rects)) return;
    m_rects = rects;
    markDirty();
}

quint64 QYLPDFOSAnnotation::absolutePage() const
{
    const auto provider = m_documentProvider.lock();
    const auto doc = provider ? provider->annotationDocument() : nullptr;
    // m_page counts within the provider: page 3 of a provider whose offset is 10 is page 13 of the
    // document. If the provider is gone or has no document, m_page is answered unchanged.
    return doc ? m_page + quint64(doc->annotationPageOffset(provider.get())) : m_page;
}

void QYLPDFOSAnnotation::setAbsolutePage(quint64 page)
{
    const auto provider = m_documentProvider.lock();
    const auto doc = provider ? provider->annotationDocument() : nullptr;
    // The reverse of absolutePage: 13 with an offset of 10 is stored as 3. The arithmetic is
    // unsigned, so the page must not lie before the provider's first one. Neither the dirty flag
    // nor the page rotation is touched.
    m_page = doc ? page - quint64(doc->annotationPageOffset(provider.get())) : page;
}

void QYLPDFOSAnnotation::setDocumentProvider(const QYLPDFOSAnnotationDocumentProviderWeakPtr &provider)
{
    // The rotation is looked up for m_page, so the page has to be set first. If the provider is
    // gone or knows nothing of the page, the earlier rotation stays.
    m_documentProvider = provider;
    if (const auto p = provider.lock())
        if (const QYLPDFOSPageInfoPtr info = p->annotationPageInfo(m_page)) m_pageRotation = qint64(info->pageRotation());
}

std::shared_ptr<QYLPDFOSAnnotationDocument> QYLPDFOSAnnotation::document() const
{
    const auto provider = m_documentProvider.lock();
    // Null when no provider is set, when it no longer exists or when it has no document.
    return provider ? provider->annotationDocument() : nullptr;
}

std::optional<QVariantMap> QYLPDFOSAnnotation::userInfo() const
{
    std::lock_guard<std::mutex> locked(m_atomicLock);
    return m_userInfo;
}

void QYLPDFOSAnnotation::setUserInfo(const std::optional<QVariantMap> &info)
{
    std::lock_guard<std::mutex> locked(m_atomicLock);
    // User info is not part of the archived content, so a change does not mark the annotation
    // dirty.
    m_userInfo = info;
}

// ---------------------------------------------------------------- geometry

QList<QRectF> QYLPDFOSAnnotation::rectsFromQuadPointsInArray(const PDFReaderArray &array)
{
    QList<QRectF> out;
    const int count = array.count();
    // A quadrilateral takes eight numbers. Any other total leaves the grouping unclear, so the
    // whole array is given up and the list is empty.
    if (count % 8 != 0) return out;
    for (int i = 0; i < count; i += 8) {
        double v[8];
        bool numbers = true;
        for (int k = 0; k < 8 && numbers; ++k) {
            const std::optional<double> n = array.object(i + k).toNumber();
            numbers = n.has_value();
            if (numbers) v[k] = *n;
        }
        // One entry that is not a number costs only its own quadrilateral; the others are still
        // read.
        if (!numbers) continue;
        // The second and third points are taken as opposite corners and give the origin, the first
        // and fourth give the far edges. For 10 30, 60 30, 10 10, 60 10 the origin is (min(60,
        // 10), min(30, 10)) = (10, 10) and the size is (60 - 10, 30 - 10) = 50 by 20.
        const double x = std::min(v[2], v[4]), y = std::min(v[3], v[5]);
        out.append(QRectF(x, y, std::max(v[0], v[6]) - x, std::max(v[1], v[7]) - y));
    }
    return out;
}

QRectF QYLPDFOSAnnotation::rectFromPDFArray(const PDFReaderArray &array)
{
    if (array.count() != 4) return CGRectNull();
    double v[4];
    for (int k = 0; k < 4; ++k) {
        const std::optional<double> n = array.object(k).toNumber();
        if (!n) return CGRectNull();
        v[k] = *n;
    }
    // The array holds two opposite corners in any order, so width and height can come out
    // negative: [100 200 50 120] gives (100, 200, -50, -80), which becomes (50, 120, 50, 80).
    return CGRectStandardize(QRectF(v[0], v[1], v[2] - v[0], v[3] - v[1]));
}

QRectF QYLPDFOSAnnotation::rectForPageRect(const QRectF &rect) const
{
    QRectF pageRect;
    qint64 rotation = 0;
    // Without a provider or page information the conversion runs with an empty page rectangle and
    // a rotation of 0.
    if (const auto provider = m_documentProvider.lock())
        if (const QYLPDFOSPageInfoPtr info = provider->annotationPageInfo(m_page)) {
            pageRect = info->pageRect();
            rotation = qint64(info->pageRotation());
        }
    const QRectF r = QYLViewRectForPageRect(rotation, m_boundingBox, pageRect, rect);
    // The origin is kept from going below 0 and the size from exceeding that of `rect`: a result
    // of (-5, 10, 700, 50) in a view of 600 by 800 becomes (0, 10, 600, 50). Values pass through
    // float precision on the way.
    const float x = std::max(float(r.x()), 0.0f), y = std::max(float(r.y()), 0.0f);
    const float w = std::min(float(r.width()), float(rect.width()));
    const float h = std::min(float(r.height()), float(rect.height()));
    return QRectF(x, y, w, h);
}

bool QYLPDFOSAnnotation::hitTest(const QPointF &point) const
{
    if (CGRectIsNull(m_boundingBox)) return false;
    // Standardised so that a box of negative width or height is hit as well. All four edges belong
    // to the box: (10, 10, 50, 20) contains the point (60, 30).
    const QRectF b = CGRectStandardize(m_boundingBox);
    return point.x() >= b.x() && point.x() <= b.x() + b.width() && point.y() >= b.y()
        && point.y() <= b.y() + b.height();
}

int QYLPDFOSAnnotation::compareByPositionOnPage(const QYLPDFOSAnnotation &other) const
{
    // Page coordinates grow upwards, so y plus height is the upper edge. The higher annotation
    // sorts first: with tops at 700 and 500 the first one answers -1. The x origin decides only
    // between equal tops.
    const double top = m_boundingBox.y() + m_boundingBox.height();
    const double otherTop = other.m_boundingBox.y() + other.m_boundingBox.height();
    if (otherTop < top) return -1;
    if (otherTop > top) return 1;
    if (other.m_boundingBox.x() < m_boundingBox.x()) return -1;
    if (other.m_boundingBox.x() > m_boundingBox.x()) return 1;
    return 0;
}

// ---------------------------------------------------------------- drawing

void QYLPDFOSAnnotation::drawInContext(QYLDrawingContext *context)
{
    // The base class draws nothing but the border, and a deleted annotation draws nothing at all.
    if (!m_deleted) drawBorderInContext(context);
}

void QYLPDFOSAnnotation::drawInContextWithOptions(QYLDrawingContext *context, const QVariantMap &options)
{
    Q_UNUSED(options);
    drawInContext(context);
}

void QYLPDFOSAnnotation::drawBorderInContext(QYLDrawingContext *context)
{
    // With no usable context, no border style or no box there is nothing to draw; these tests come
    // before saveGState, so a return here leaves no state to restore.
    if (!context || !context->isValid() || m_borderStyle == QYLPDFOSAnnotationBorderStyleNone) return;
    if (CGRectIsNull(m_boundingBox)) return;
    // A border of width 0 is no border (a pen of width 0 would draw a one-pixel hairline).
    if (!(m_lineWidth > 0) || !std::isfinite(m_lineWidth)) return;
    // Colour, width and dash pattern are changed for this stroke alone; restoring the state keeps
    // them out of whatever the caller draws next.
    context->saveGState();
    prepareBorderStyleInContext(context);
    context->strokeRect(m_boundingBox);
    context->restoreGState();
}

void QYLPDFOSAnnotation::prepareBorderStyleInContext(QYLDrawingContext *context)
{
    if (!context || !context->isValid()) return;
    const QYLColor stroke = colorWithAlpha();
    // Without a colour of its own the border is stroked in the colour the context already has.
    if (stroke.isValid()) context->setStrokeColor(stroke);
    context->setLineWidth(m_lineWidth);
    QPainter *painter = context->painter();
    // Fetched after colour and width are set, because the whole pen is written back at the end and
    // its width serves as the unit of the dash lengths below.
    QPen pen = painter->pen();
    if (m_borderStyle == QYLPDFOSAnnotationBorderStyleDashed) {
        QList<float> lengths;
        const QList<qreal> dashes = m_dashArray.value_or(QList<qreal>());
        // No lengths mean 3 on and 3 off; a single length serves for both dash and gap.
        if (dashes.isEmpty()) lengths = {3, 3};
        else if (dashes.size() == 1) lengths = {float(dashes[0]), float(dashes[0])};
        else for (qreal d : dashes) lengths.append(float(d));
        // The pen's dash lengths count in line widths; the border's are in user units. A
        // pattern needs an even count of positive lengths.
        const qreal unit = pen.widthF() > 0 ? pen.widthF() : 1;
        QVector<qreal> pattern;
        // At a line width of 2 the lengths 3 and 3 become 1.5 and 1.5. A length that is zero,
        // negative or not finite becomes 0.001, which keeps its place in the alternation of dashes
        // and gaps.
        for (float l : lengths) pattern.append(std::isfinite(l) && l > 0 ? qreal(l) / unit : 1e-3);
        // An odd pattern is repeated once: 4, 2, 1 becomes 4, 2, 1, 4, 2, 1, so that dashes and
        // gaps swap roles in the second round, as PDF prescribes.
        if (pattern.size() % 2 != 0) pattern += pattern;
        pen.setDashPattern(pattern);
        pen.setDashOffset(0);
    } else {
        // Set explicitly, since the pen taken from the painter may still carry a dash pattern.
        pen.setStyle(Qt::SolidLine);
    }
    painter->setPen(pen);
}

QImage QYLPDFOSAnnotation::imageWithSize(const QSizeF &size, const QVariantMap &options)
{
    // A missing option gives margins of 0.
    const QMarginsF margins = options.value(kQYLPDFOSAnnotationMargin).value<QMarginsF>();
    const qreal aw = size.width() - (margins.left() + margins.right());
    const qreal ah = size.height() - (margins.top() + margins.bottom());
    const QRectF box = m_boundingBox;
    // The smaller ratio makes the whole box fit. For an image of 100 by 80 with margins of 10 the
    // free area is 80 by 60, and a box of 40 by 20 gives min(2, 3) = 2. A box without width or
    // height can make a ratio infinite or NaN; the test below catches that before the scale is
    // used.
    const float s = std::min(float(aw / box.width()), float(ah / box.height()));

    QYLImageContext context(size, false, 0);
    if (!context.isValid()) return QImage();
    // A box of no area (or no box at all) gives an empty image.
    if (CGRectIsEmpty(box) || !std::isfinite(s) || s <= 0) return context.image();
    // Turns the downward y axis of the image into the upward one of the page. The transforms act
    // on the drawing in reverse order of these calls: the box is first moved to the origin, then
    // scaled, shifted and finally flipped, so their order must not change.
    context.translateCTM(0, size.height());
    context.scaleCTM(1, -1);
    // Shares out the space left over on each axis. In the example above the box is drawn 80 by 40
    // in an area of 80 by 60, which shifts it by 0 and 10.
    if (options.value(kQYLPDFOSAnnotationDrawCentered).toBool())
        context.translateCTM(std::max<qreal>(0, (aw - box.width() * s) / 2), std::max<qreal>(0, (ah - box.height() * s) / 2));
    context.translateCTM(margins.left(), margins.top());
    context.scaleCTM(s, s);
    context.translateCTM(-box.x(), -box.y());
    drawInContextWithOptions(&context, options);
    return context.image();
}

// ---------------------------------------------------------------- copies

QYLPDFOSAnnotationPtr QYLPDFOSAnnotation::copyAndDeleteOriginalIfNeeded()
{
    // Null when no shared pointer owns this object; the notification then carries an invalid
    // sender.
    QYLPDFOSAnnotationPtr self = weak_from_this().lock();
    // A negative index means that the annotation is not saved in the file yet. It can be edited in
    // place, so it is returned itself.
    if (m_indexOnPage < 0) return self;
    QYLPDFOSAnnotationPtr copied = std::dynamic_pointer_cast<QYLPDFOSAnnotation>(copy());
    // Tested before the original is touched, so a failed copy leaves everything as it was.
    if (!copied) return nullptr;
    // An annotation at index 4 becomes deleted, and its copy starts with previous index 4 and
    // index -1, that is, as not saved yet. The copy is made before setDeleted, so it does not
    // inherit the deletion.
    copied->setPreviousIndexOnPage(m_indexOnPage);
    copied->setIndexOnPage(-1);
    setDeleted(true);
    NotificationCenter::defaultCenter().post(
        QYLPDFOSAnnotationChangedNotification, self ? QVariant::fromValue(self) : QVariant(),
        QVariantMap{{QYLPDFOSAnnotationChangedNotificationKeyPathKey, QStringList{QStringLiteral("isDeleted")}},
                    {QYLPDFOSAnnotationChangedNotificationIgnoreUpdateKey, true}});
    // Added after the original is marked deleted and observers have been told. Without a living
    // provider the copy is still returned, but belongs to no page list.
    if (const auto provider = m_documentProvider.lock()) provider->addAnnotationsToPage({copied}, m_page);
    return copied;
}

// ---------------------------------------------------------------- equality, description

bool QYLPDFOSAnnotation::isEqualToAnnotation(const QYLPDFOSAnnotation &other) const
{
    // Two weak pointers that order neither way share the same owner. This also holds for providers
    // that no longer exist, where comparing locked pointers would make two different ones look
    // equal. Two unset links count as the same provider.
    const bool sameProvider = !m_documentProvider.owner_before(other.m_documentProvider)
                           && !other.m_documentProvider.owner_before(m_documentProvider);
    return sameProvider && m_page == other.m_page && CGRectEqualToRect(m_boundingBox, other.m_boundingBox)
        && m_type == other.m_type;
}

bool QYLPDFOSAnnotation::isEqual(const QYLPDFOSModel *other) const
{
    if (other == this) return true;
    const auto *annotation = dynamic_cast<const QYLPDFOSAnnotation *>(other);
    // The other object must belong to this object's class or to a subclass of it; its own type is
    // then compared once more through m_type.
    if (!annotation || !annotation->modelClass().isSubclassOf(modelClass())) return false;
    return isEqualToAnnotation(*annotation);
}

size_t QYLPDFOSAnnotation::hash() const
{
    // The unsigned product wraps at 2^64. Type 1 on page 2 gives (31 + 2) * 31 = 1023; a box of
    // (10, 10, 50, 20) then adds 31 * 60 + 30, making 2913.
    const quint64 h = (m_type * 31u + m_page) * 31u;
    const double value = double(h) + 31.0 * (m_boundingBox.x() + m_boundingBox.width())
                       + (m_boundingBox.y() + m_boundingBox.height());
    // A box with infinite or very large coordinates cannot be cast directly; truncatedUnsigned
    // gives 0 or a wrapped value instead of undefined behaviour.
    return size_t(truncatedUnsigned(value));
}

QString QYLPDFOSAnnotation::description() const
{
    QString d = QStringLiteral("<%1 0x%2: type:%3(%4)")
                    .arg(modelClass().className(), QString::number(quintptr(this), 16))
                    .arg(int(m_type))
                    .arg(m_typeString);
    if (m_dirty) d += QStringLiteral(" DIRTY");
    if (m_deleted) d += QStringLiteral(" DELETED");
    // Read once through the getter, so that the test and the output use the same text even if
    // another thread changes it.
    const QString text = contents();
    if (!text.isEmpty()) d += QStringLiteral(" contents:") + text;
    if (!m_name.isEmpty()) d += QStringLiteral(" name:") + m_name;
    if (m_indexOnPage < 0) d += QStringLiteral(" indexOnPage:<NONE YET - NOT SAVED>");
    else d += QStringLiteral(" indexOnPage:%1").arg(int(m_indexOnPage));
    if (m_popupIndex > 0) d += QStringLiteral(" popupIndex:%1").arg(int(m_popupIndex));
    // A box of all zeros is left out of the text; the null rectangle is not equal to it and is
    // printed.
    if (!sameRect(m_boundingBox, QRectF(0, 0, 0, 0)))
        d += QStringLiteral(" boundingBox:") + QYLPDFOSPageInfo::stringFromRect(m_boundingBox);
    // The cast to int shows wrapped angles with their sign: 2^64 - 90 prints as -90.
    if (m_rotation != 0) d += QStringLiteral(" rotation:%1").arg(int(m_rotation));
    if (m_alpha < 1) d += QStringLiteral(" alpha:%1").arg(m_alpha, 0, 'f', 1);
    if (m_lineWidth > 0) d += QStringLiteral(" lineWidth:%1").arg(m_lineWidth, 0, 'f', 1);
    if (!m_user.isEmpty()) d += QStringLiteral(" user ") + m_user;
    if (m_lastModified.isValid()) d += QStringLiteral(" lastmodified: ") + dateDescription(m_lastModified);
    if (m_creationDate.isValid()) d += QStringLiteral(" creationDate: ") + dateDescription(m_creationDate);
    // The largest quint64 stands for "no page" here and is left out.
    if (m_page != std::numeric_limits<quint64>::max()) d += QStringLiteral(" page:%1").arg(int(m_page));
    if (const auto doc = document()) d += QStringLiteral(" document: ") + doc->annotationDocumentUID();
    return d;
}
