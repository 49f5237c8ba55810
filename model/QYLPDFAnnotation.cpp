/*
 * Wraps one PDF annotation dictionary, held in m_annot, with typed readers and writers for its
 * entries. A constructor takes or makes that object and derives the numeric m_type from /Subtype;
 * the kind tests then use m_type or the subtype's name. Style readers resolve an entry and supply
 * a default when it is missing, while the appliers build the matching PDF value and store it
 * through setObject, which raises m_hasChange. Archives carry the state out and back, and the
 * drawn appearance comes from the kit annotation attached to the same object.
 */
#include "model/QYLPDFAnnotation.h"
#include "foundation/Util.h"
#include "model/QYLAnnotationHelpers.h"
#include "pdfkit/values/QYLPDFValue.h"
#include <QHash>
#include <QStringList>

namespace {

const QString kSubtype = QStringLiteral("Subtype");
const QString kFreeText = QStringLiteral("FreeText");
// Used by applyBorderColor when there is no usable DA or colour, and, without its slash, as the
// font part when the old DA names none.
const QString kDefaultDA = QStringLiteral("/Helv 12 Tf");

// Follows references and turns anything that is not a dictionary into an empty map, so callers can
// chain value() on a missing entry. The result is a copy: changes to it reach the annotation only
// when written back with setObject.
QVariantMap mapOf(const QVariant &v)
{
    const QVariant r = QYLPDFValue::resolved(v);
    return QYLPDFValue::isDictionary(r) ? r.toMap() : QVariantMap();
}

QVariant nameValue(const char *text)
{
    return QYLPDFValue::name(QString::fromLatin1(text));
}

// Accepts a string as well as a name, so /IT (FreeTextCallout) matches like /IT /FreeTextCallout.
// The comparison is case-sensitive.
bool isNameText(const QVariant &v, const char *text)
{
    const QVariant r = QYLPDFValue::resolved(v);
    return (QYLPDFValue::isName(r) || QYLPDFValue::isString(r)) && QYLPDFValue::content(r) == QLatin1String(text);
}

// Number as a double, or `fallback` when the value is no number.
double numberOr(const QVariant &v, double fallback)
{
    const QVariant r = QYLPDFValue::resolved(v);
    return QYLPDFValue::isNumber(r) ? r.toDouble() : fallback;
}

} // namespace

// Gives the colour in the form /C and /IC take: one number for gray, three for RGB. An invalid or
// fully transparent colour, or another colour model, gives an empty array, which in PDF means no
// colour. Partial alpha is not recorded here, since opacity has its own /CA entry.
QVariantList QYLAnnotationColorArray(const QYLColor &color)
{
    if (!color.isValid() || color.alpha() <= 0) return {};
    const QList<qreal> c = color.components();
    switch (color.model()) {
    case QYLColor::Model::Gray: return {QYLNumberValue(c[0])};
    case QYLColor::Model::RGB: return {QYLNumberValue(c[0]), QYLNumberValue(c[1]), QYLNumberValue(c[2])};
    default: return {};
    }
}

// ---- creation ---------------------------------------------------------------------------

QYLPDFAnnotation::QYLPDFAnnotation(const QString &subtype)
    : m_annot(QYLIndirectObject::create(0, 0)), m_isNew(true), m_subtype(subtype)
{
    // A new annotation starts with just these two entries; its object carries number 0, which PDF
    // never assigns to a real object.
    QVariantMap dict;
    dict.insert(QStringLiteral("Type"), nameValue("Annot"));
    dict.insert(kSubtype, QYLPDFValue::name(subtype));
    m_annot->setObjectData(dict);
    m_type = annotTypeFromSubtype(subtype);
}

// A null object is replaced by an empty one, because the methods below use m_annot without
// checking it.
QYLPDFAnnotation::QYLPDFAnnotation(const QYLIndirectObjectPtr &annot)
    : m_annot(annot ? annot : QYLIndirectObject::create(0, 0))
{
    m_subtype = m_annot->objectForKey(kSubtype);
    m_type = annotTypeFromSubtype(m_subtype);
}

// For copies: the type is handed over rather than derived from /Subtype. The object is used at
// once and must not be null; snapshotCopy checks that before it gets here.
QYLPDFAnnotation::QYLPDFAnnotation(CopyTag, const QYLIndirectObjectPtr &annot, int type) : m_annot(annot)
{
    m_subtype = m_annot->objectForKey(kSubtype);
    m_type = type;
}

QYLPDFAnnotationPtr QYLPDFAnnotation::create(const QString &subtype)
{
    return std::make_shared<QYLPDFAnnotation>(subtype);
}

QYLPDFAnnotationPtr QYLPDFAnnotation::create(const QYLIndirectObjectPtr &annot)
{
    // Null in gives null out, whereas the constructor would wrap an empty object.
    if (!annot) return nullptr;
    return std::make_shared<QYLPDFAnnotation>(annot);
}

// Reads what cloneAnnotData writes: an archive whose root is the annotation object itself, not
// just its dictionary.
QYLPDFAnnotationPtr QYLPDFAnnotation::createWithData(const QByteArray &data, QYLError *error)
{
    if (data.isEmpty()) {
        QYLError::set(error, QStringLiteral("com.kestrelon.qylantha"), 1, QStringLiteral("no annotation data"));
        return nullptr;
    }
    bool ok = false;
    const QVariant v = QYLPDFValue::unarchive(data, &ok, QStringLiteral("root"), error);
    const QYLIndirectObjectPtr object = ok ? QYLPDFValue::indirectObject(v) : nullptr;
    if (!object) {
        // Code 2 is reported only when the archive was read but holds something else. When reading
        // fails, the error is left as unarchive set it, since it was given the same pointer.
        if (ok) QYLError::set(error, QStringLiteral("com.kestrelon.qylantha"), 2, QStringLiteral("not an annotation archive"));
        return nullptr;
    }
    return create(object);
}

int QYLPDFAnnotation::annotTypeFromSubtype(const QString &subtype)
{
    // These numbers become m_type, and hasOpacity uses them as bit positions, so renumbering an
    // entry means changing its mask too. Lookup is case-sensitive, and an unlisted subtype gives
    // 0.
    static const QHash<QString, int> table{
        {QStringLiteral("Text"), 1},         {QStringLiteral("Link"), 2},         {QStringLiteral("FreeText"), 3},
        {QStringLiteral("Line"), 4},         {QStringLiteral("Square"), 5},       {QStringLiteral("Circle"), 6},
        {QStringLiteral("Polygon"), 7},      {QStringLiteral("PolyLine"), 8},     {QStringLiteral("Highlight"), 9},
        {QStringLiteral("Underline"), 10},   {QStringLiteral("Squiggly"), 11},    {QStringLiteral("StrikeOut"), 12},
        {QStringLiteral("Stamp"), 13},       {QStringLiteral("Caret"), 14},       {QStringLiteral("Ink"), 15},
        {QStringLiteral("Popup"), 16},       {QStringLiteral("FileAttachment"), 17}, {QStringLiteral("Sound"), 18},
        {QStringLiteral("Movie"), 19},       {QStringLiteral("Widget"), 20},      {QStringLiteral("Screen"), 21},
        {QStringLiteral("PrinterMark"), 22}, {QStringLiteral("TrapNet"), 23},     {QStringLiteral("Watermark"), 24},
        {QStringLiteral("3D"), 25},          {QStringLiteral("EraseInk"), 26},    {QStringLiteral("LassoInk"), 27},
    };
    return table.value(subtype, 0);
}

int QYLPDFAnnotation::annotTypeFromSubtype(const QVariant &subtype)
{
    const QVariant r = QYLPDFValue::resolved(subtype);
    if (!QYLPDFValue::isName(r) && !QYLPDFValue::isString(r)) return 0;
    return annotTypeFromSubtype(QYLPDFValue::content(r));
}

QString QYLPDFAnnotation::subtypeName() const
{
    return QYLPDFValue::content(QYLPDFValue::resolved(m_subtype));
}

// ---- dictionary -------------------------------------------------------------------------

QVariant QYLPDFAnnotation::objectForKey(const QString &key) const
{
    return m_annot->objectForKey(key);
}

// Stores an entry in the annotation's dictionary and marks the annotation changed, even when the
// new value equals the old one.
void QYLPDFAnnotation::setObject(const QVariant &value, const QString &key)
{
    // The fallback applies only when the store fails on an object with no value at all. If the
    // object's data is a reference, it is left in place, as replacing it would cut the link to the
    // referenced object.
    if (!m_annot->setValueForKey(key, value) && QYLPDFValue::isNull(m_annot->resolvedValue())
        && !QYLPDFValue::isIndirectObject(m_annot->objectData())) {
        // An object without a value gets a dictionary of its own.
        QVariantMap dict;
        if (value.isValid()) dict.insert(key, value);
        m_annot->setObjectData(dict);
    }
    m_hasChange = true;
}

void QYLPDFAnnotation::removeObjectForKey(const QString &key)
{
    // An invalid QVariant stands for removal.
    m_annot->setValueForKey(key, QVariant());
    m_hasChange = true;
}

QVariantMap QYLPDFAnnotation::dictionary() const
{
    return mapOf(m_annot->resolvedValue());
}

// ---- snapshots --------------------------------------------------------------------------

QByteArray QYLPDFAnnotation::cloneAnnotData(QYLError *error) const
{
    // Archives the object, with the dictionary inside it, for createWithData and copy().
    return QYLPDFValue::archive(QYLPDFValue::fromObject(m_annot), QStringLiteral("root"), error);
}

QByteArray QYLPDFAnnotation::saveAnnotation(QYLError *error) const
{
    // Archives the object's data alone, which is what restoreAnnotation expects; the two archive
    // forms are not interchangeable.
    return QYLPDFValue::archive(m_annot->objectData(), QStringLiteral("root"), error);
}

bool QYLPDFAnnotation::restoreAnnotation(const QByteArray &data, QYLError *error)
{
    bool ok = false;
    const QVariant v = QYLPDFValue::unarchive(data, &ok, QStringLiteral("root"), error);
    // The data is checked before anything is assigned, so a failed restore leaves the annotation
    // as it was.
    if (!ok || !QYLPDFValue::isDictionary(v)) {
        if (ok) QYLError::set(error, QStringLiteral("com.kestrelon.qylantha"), 2, QStringLiteral("not a dictionary archive"));
        return false;
    }
    m_annot->setObjectData(v);
    return true;
}

void QYLPDFAnnotation::mergeAnnotData(const QYLPDFAnnotation &other)
{
    // The object is shared, not copied: afterwards an edit made through either annotation shows in
    // both.
    m_annot = other.m_annot;
    m_hasChange = true;
}

// Deep copy by an archive round trip, also used by snapshotCopy when it meets a value it cannot
// copy. Returns nullptr when archiving or reading back fails.
QYLPDFAnnotationPtr QYLPDFAnnotation::copy() const
{
    const QByteArray data = cloneAnnotData();
    if (data.isEmpty()) return nullptr;
    bool ok = false;
    const QYLIndirectObjectPtr object = QYLPDFValue::indirectObject(QYLPDFValue::unarchive(data, &ok));
    if (!ok || !object) return nullptr;
    auto c = create(object);
    // create() derived a type from /Subtype; the original's own type takes precedence.
    c->m_type = m_type;
    return c;
}

QString QYLPDFAnnotation::description() const
{
    return QStringLiteral("QYLPDFAnnotation {\n") + m_annot->description() + QStringLiteral("\n}");
}

// ---- kinds ------------------------------------------------------------------------------

bool QYLPDFAnnotation::isInkHighlighterAnnotation() const
{
    // The entry's presence marks the ink as a highlighter; its value is not looked at.
    return m_type == QYLAnnotType::Ink && !QYLPDFValue::isNull(objectForKey(QStringLiteral("InkHighlighter")));
}

bool QYLPDFAnnotation::isInkSignatureAnnotation() const
{
    return m_type == QYLAnnotType::Ink && !QYLPDFValue::isNull(objectForKey(QStringLiteral("InkSignature")));
}

bool QYLPDFAnnotation::isIRTAnnotation() const
{
    return !QYLPDFValue::isNull(objectForKey(QStringLiteral("IRT")));
}

bool QYLPDFAnnotation::isFreeTextCallout() const
{
    return m_type == QYLAnnotType::FreeText && isNameText(objectForKey(QStringLiteral("IT")), "FreeTextCallout");
}

bool QYLPDFAnnotation::isCustomStamp() const
{
    return m_type == QYLAnnotType::Stamp && isNameText(objectForKey(QStringLiteral("Name")), "CustomStamp");
}

bool QYLPDFAnnotation::hasBorder() const
{
    if (m_type == QYLAnnotType::EraseInk || isMarkupAnnotation()) return false;
    const QString s = subtypeName();
    return s != QLatin1String("Text") && s != QLatin1String("Sound") && s != QLatin1String("Stamp");
}

bool QYLPDFAnnotation::allowZeroBorder() const
{
    const QString s = subtypeName();
    if (s == QLatin1String("Link")) return true;
    return s == kFreeText && !isNameText(objectForKey(QStringLiteral("IT")), "FreeTextCallout");
}

bool QYLPDFAnnotation::hasLineEndingStyle() const
{
    const QString s = subtypeName();
    return s == QLatin1String("Line") || s == QLatin1String("PolyLine");
}

bool QYLPDFAnnotation::hasFillColor() const
{
    const QString s = subtypeName();
    return s == QLatin1String("Square") || s == QLatin1String("Circle") || s == QLatin1String("Polygon")
           || s == kFreeText;
}

bool QYLPDFAnnotation::hasOpacity() const
{
    if (m_type < 1 || m_type > 27) return true;
    // Bit n - 1 answers for type n. The clear bits 0, 1, 12, 25 and 26 make Text, Link, Stamp,
    // EraseInk and LassoInk return false; for example, FreeText is 3, and bit 2 is set. Types
    // outside 1 to 27 were answered above, which also keeps the shift in range.
    return (0x1FFEFFCu >> (m_type - 1)) & 1u;
}

// ---- style readers ----------------------------------------------------------------------

QYLColor QYLPDFAnnotation::colorOfEntry(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (QYLPDFValue::isNull(v)) return QYLClearColor();
    return QYLColorFromComponentArray(v);
}

double QYLPDFAnnotation::borderWidth() const
{
    // A missing /BS, a missing /W or a /W that is no number all give a width of 1.
    return numberOr(mapOf(objectForKey(QStringLiteral("BS"))).value(QStringLiteral("W")), 1.0);
}

double QYLPDFAnnotation::opacity() const
{
    return numberOr(objectForKey(QStringLiteral("CA")), 1.0);
}

// A FreeText annotation keeps this colour in its DA string, because its /C entry holds the fill;
// applyBorderColor and applyFillColor follow the same split.
QYLColor QYLPDFAnnotation::borderColor() const
{
    if (subtypeName() == kFreeText) return QYLColorFromDAString(QYLPDFValue::content(objectForKey(QStringLiteral("DA"))));
    return colorOfEntry(QStringLiteral("C"));
}

QYLColor QYLPDFAnnotation::fillColor() const
{
    return colorOfEntry(subtypeName() == kFreeText ? QStringLiteral("C") : QStringLiteral("IC"));
}

QDateTime QYLPDFAnnotation::creationDate() const
{
    return Util::dateFromPDFString(QYLPDFValue::content(objectForKey(QStringLiteral("CreationDate"))));
}

QDateTime QYLPDFAnnotation::lastModifiedDate() const
{
    return Util::dateFromPDFString(QYLPDFValue::content(objectForKey(QStringLiteral("M"))));
}

qint64 QYLPDFAnnotation::lineStyleIndex() const
{
    // The cloudy effect in /BE is tested first, so it wins over whatever /BS says.
    if (isNameText(mapOf(objectForKey(QStringLiteral("BE"))).value(QStringLiteral("S")), "C")) return 4;
    const QVariantMap bs = mapOf(objectForKey(QStringLiteral("BS")));
    if (!isNameText(bs.value(QStringLiteral("S")), "D")) return 0;
    // Index 1 to 3 is told apart by the dash array, the counterpart of QYLDashArrayForPattern in
    // applyBorderStyle.
    return QYLDashPatternFromArray(bs.value(QStringLiteral("D")));
}

// Recognises only the pairs that applyLineEndingStyle writes for 1 to 3. Any other pair, a
// reversed arrow included, and a missing or short array read as 0.
qint64 QYLPDFAnnotation::endingStyleIndex() const
{
    const QVariant le = QYLPDFValue::resolved(objectForKey(QStringLiteral("LE")));
    if (!QYLPDFValue::isArray(le)) return 0;
    const QVariantList list = le.toList();
    if (list.size() < 2) return 0;
    const QString a = QYLPDFValue::content(QYLPDFValue::resolved(list[0]));
    const QString b = QYLPDFValue::content(QYLPDFValue::resolved(list[1]));
    if (a == QLatin1String("None") && b == QLatin1String("OpenArrow")) return 1;
    if (a == QLatin1String("None") && b == QLatin1String("ClosedArrow")) return 2;
    if (a == QLatin1String("OpenArrow") && b == QLatin1String("OpenArrow")) return 3;
    return 0;
}

// ---- style appliers ---------------------------------------------------------------------

void QYLPDFAnnotation::applyBorderStyle(qint64 index)
{
    // Both dictionaries are read first so that other entries, such as the width /W, survive the
    // change of style.
    QVariantMap bs = mapOf(objectForKey(QStringLiteral("BS")));
    QVariantMap be = mapOf(objectForKey(QStringLiteral("BE")));
    // Both styles go back to solid before one is set. Without this, going from cloudy (4) to
    // dashed (2) would leave /BE at C, and lineStyleIndex would still return 4. An index outside 0
    // to 4 ends up solid.
    bs.insert(QStringLiteral("S"), nameValue("S"));
    be.insert(QStringLiteral("S"), nameValue("S"));
    if (index == 0) {
        bs.insert(QStringLiteral("S"), nameValue("S"));
    } else if (index >= 1 && index <= 3) {
        bs.insert(QStringLiteral("S"), nameValue("D"));
        bs.insert(QStringLiteral("D"), QYLDashArrayForPattern(index));
    } else if (index == 4) {
        be.insert(QStringLiteral("S"), nameValue("C"));
        be.insert(QStringLiteral("I"), QVariant(qint64(2)));
    }
    setObject(bs, QStringLiteral("BS"));
    setObject(be, QStringLiteral("BE"));
}

void QYLPDFAnnotation::applyLineEndingStyle(qint64 index)
{
    static const char *const kEndings[4][2] = {
        {"None", "None"}, {"None", "OpenArrow"}, {"None", "ClosedArrow"}, {"OpenArrow", "OpenArrow"}};
    QVariantList le;
    // Index 2 writes [/None /ClosedArrow], which endingStyleIndex reads back as 2. An index out of
    // range writes an empty array, read back as 0.
    if (index >= 0 && index <= 3) le = {nameValue(kEndings[index][0]), nameValue(kEndings[index][1])};
    setObject(le, QStringLiteral("LE"));
}

void QYLPDFAnnotation::applyBorderThickness(double width)
{
    QVariantMap bs = mapOf(objectForKey(QStringLiteral("BS")));
    bs.insert(QStringLiteral("W"), QYLNumberValue(width));
    setObject(bs, QStringLiteral("BS"));
}

void QYLPDFAnnotation::applyOpacity(double percent)
{
    // Takes a percentage, while opacity() returns the stored fraction: 40 is stored as 0.4.
    setObject(QYLNumberValue(percent / 100.0), QStringLiteral("CA"));
}

// For FreeText the DA string is rebuilt as colour first, then font. Setting red on "/Helv 12 Tf 0
// 0 1 rg" gives "1.000000 0.000000 0.000000 rg /Helv 12 Tf".
void QYLPDFAnnotation::applyBorderColor(const QYLColor &color)
{
    const QVariantList components = QYLAnnotationColorArray(color);
    if (subtypeName() != kFreeText) {
        setObject(components, QStringLiteral("C"));
        return;
    }
    const QVariant daValue = objectForKey(QStringLiteral("DA"));
    const QString da = QYLPDFValue::content(QYLPDFValue::resolved(daValue));
    // With no DA to take a font from, or no colour to write, the default DA is stored and the
    // requested colour is not used.
    if (QYLPDFValue::isNull(daValue) || components.isEmpty()) {
        setObject(kDefaultDA, QStringLiteral("DA"));
        return;
    }
    QString fontPart;
    // The font part begins after the first slash and ends at the next one, if any. Whatever
    // precedes the first slash is dropped, which removes the old colour from "0 0 1 rg /Helv 12
    // Tf".
    const qsizetype slash = da.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        const qsizetype next = da.indexOf(QLatin1Char('/'), slash + 1);
        const QString field = da.mid(slash + 1, next < 0 ? -1 : next - slash - 1);
        const QStringList tokens = field.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A colour written after the font takes four tokens, three numbers and rg. "Helv 12 Tf 0 0
        // 1 rg" has seven, so the first three remain; with fewer than four the result is empty and
        // the default font steps in.
        if (!tokens.isEmpty() && tokens.last() == QLatin1String("rg"))
            fontPart = tokens.mid(0, std::max<qsizetype>(0, tokens.size() - 4)).join(QLatin1Char(' ')).trimmed();
        else
            fontPart = field;
    }
    // A DA without a font part would give no font at all: keep the default one.
    if (fontPart.trimmed().isEmpty()) fontPart = kDefaultDA.mid(1);
    // A gray colour has a single component, repeated for all three since the string is written
    // with rg: gray 0.5 becomes 0.5 0.5 0.5.
    const double r = components[0].toDouble();
    const double g = components.size() >= 3 ? components[1].toDouble() : r;
    const double b = components.size() >= 3 ? components[2].toDouble() : r;
    // QString::number always writes the C locale's '.', as content streams need.
    const QString rewritten = QString::number(r, 'f', 6) + QLatin1Char(' ') + QString::number(g, 'f', 6)
                              + QLatin1Char(' ') + QString::number(b, 'f', 6) + QStringLiteral(" rg /") + fontPart;
    setObject(rewritten, QStringLiteral("DA"));
}

void QYLPDFAnnotation::applyFillColor(const QYLColor &color)
{
    setObject(QYLAnnotationColorArray(color), subtypeName() == kFreeText ? QStringLiteral("C") : QStringLiteral("IC"));
}

void QYLPDFAnnotation::restorePropertiesFromFavorite()
{
    // An empty favourite means there is nothing to restore; going on would remove all the listed
    // entries.
    if (m_savedFavoriteDict.isEmpty()) return;
    static const char *const kKeys[] = {"C", "IC", "BE", "BS", "LE", "CA", "Border"};
    for (const char *k : kKeys) {
        const QString key = QString::fromLatin1(k);
        // A style missing from the favourite is removed, so the annotation ends up matching it
        // instead of mixing old and new styles.
        if (!m_savedFavoriteDict.contains(key)) {
            removeObjectForKey(key);
            continue;
        }
        QVariant value = m_savedFavoriteDict.value(key);
        // These dictionary and array entries may be stored as archive bytes; the colours and /CA
        // are taken as they are.
        const bool archived = key == QLatin1String("BE") || key == QLatin1String("BS") || key == QLatin1String("LE")
                              || key == QLatin1String("Border");
        if (archived && value.typeId() == QMetaType::QByteArray) {
            bool ok = false;
            value = QYLPDFValue::unarchive(value.toByteArray(), &ok);
            // A favourite whose archive no longer reads leaves the annotation's entry alone.
            if (!ok) continue;
        }
        setObject(value, key);
    }
}

// ---- appearance -------------------------------------------------------------------------

QYLAnnotationAppearancePtr QYLPDFAnnotation::appearance() const
{
    return QYLAnnotationAppearances::appearanceFor(m_annot->apAnnotation());
}

bool QYLPDFAnnotation::hasAP() const
{
    const auto ap = appearance();
    // An attached kit annotation is not enough: without an appearance stream, as with one that has
    // only a stamp picture, the answer is false.
    return ap && ap->hasAppearanceStream();
}

void QYLPDFAnnotation::removeAP()
{
    // Detaches the kit annotation, after which appearance() has none to look up; no dictionary
    // entry is edited here.
    m_annot->setApAnnotation(nullptr);
}

bool QYLPDFAnnotation::drawInContext(QYLDrawingContext *context) const
{
    const auto ap = appearance();
    if (!ap || !ap->hasAppearanceStream()) return false;
    // The box is set from /Rect before each draw, so a moved or resized annotation is drawn at its
    // current place. Although this method is const, it changes the appearance object.
    ap->setBoundingBox(QYLRectFromNumberArray(objectForKey(QStringLiteral("Rect"))));
    ap->drawInContext(context);
    return true;
}

QImage QYLPDFAnnotation::attachedStampImage() const
{
    const auto ap = appearance();
    return ap ? ap->stampImage() : QImage();
}

// ---- replies ----------------------------------------------------------------------------

bool QYLPDFAnnotation::hasCommentIn(const QList<QYLPDFAnnotationPtr> &comments) const
{
    // An annotation that is itself a reply is never reported as having comments, even if others
    // answer it.
    if (isIRTAnnotation()) return false;
    const QString id = objectID();
    for (const QYLPDFAnnotationPtr &c : comments) {
        if (!c) continue;
        const QYLIndirectObjectPtr irt = QYLPDFValue::indirectObject(c->objectForKey(QStringLiteral("IRT")));
        // Compared by object ID, so the reply may point to another instance of the same object. An
        // /IRT that is not an indirect object cannot match.
        if (irt && irt->objectID() == id) return true;
    }
    return false;
}
