/*
 * Converts PDF values between Poppler objects and the QVariant model, in both directions. Reading
 * recurses through convert, convertDict and followReference, which share one ConversionState per
 * top-level call; the depth argument decides whether references are followed (1 or more) or kept
 * bare (0). Writing recurses through QYLPopplerObjectFromObject, which adds new streams to the
 * XRef on the way and records their numbers in the relation mapping, so that later references to
 * them resolve. The string and name helpers come in pairs, built so that what is read from a file
 * can be written back with the same bytes.
 */
#include "PDFEngines/QYLPDFValueConversion.h"

#include "PDFEngines/PopplerAdditions/PopplerCopiedStream.h"
#include "pdfkit/values/QYLPDFValue.h"

#include <poppler/Annot.h>
#include <poppler/Array.h>
#include <poppler/Dict.h>
#include <poppler/Link.h>
#include <poppler/Page.h>
#include <poppler/Stream.h>
#include <poppler/XRef.h>
#include <poppler/goo/GooString.h>

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>

namespace {

// PDFDocEncoding: the characters of 0x18…0x1F and 0x80…0xA0 (0 for the undefined codes
// 0x9F); the other defined codes are their Latin-1 characters.
constexpr char16_t kDocEncodingLow[8] = { 0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC };
constexpr char16_t kDocEncodingHigh[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x0000, 0x20AC,
};

// The character of a PDFDocEncoding byte; 0 for an undefined code.
char16_t docEncodingChar(unsigned char b)
{
    if (b == 0x09 || b == 0x0A || b == 0x0D) return b;
    if (b < 0x18) return 0;
    if (b < 0x20) return kDocEncodingLow[b - 0x18];
    if (b < 0x7F) return b;
    if (b == 0x7F) return 0;
    if (b <= 0xA0) return kDocEncodingHigh[b - 0x80];
    if (b == 0xAD) return 0;
    return b;
}

// Checks only codes below 0x20 and 0x7F. The undefined codes 0x9F and 0xAD are let through because
// they can be continuation bytes of valid UTF-8.
bool hasUndefinedControlBytes(const QByteArray &bytes)
{
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && docEncodingChar(b) == 0) return true;
        if (b == 0x7F) return true;
    }
    return false;
}

std::optional<QString> decodeStrict(const QByteArray &bytes, QStringConverter::Encoding encoding)
{
    // Stateless makes a sequence cut off at the end an error instead of a state kept for a next
    // call.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    // The decoding runs when the result becomes a QString, so hasError must be asked after this
    // line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

std::optional<QString> decodeDocEncoding(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const char16_t u = docEncodingChar(static_cast<unsigned char>(c));
        if (!u) return std::nullopt;
        text.append(QChar(u));
    }
    return text;
}

// The PDFDocEncoding bytes of a text, or nothing when a character has no byte there.
std::optional<QByteArray> encodeDocEncoding(const QString &text)
{
    // The inverse of docEncodingChar, built once, without the undefined codes. The euro sign maps
    // to 0xA0, which leaves U+00A0 without a byte: a text holding a no-break space cannot be
    // encoded here.
    static const std::unordered_map<char16_t, unsigned char> table = [] {
        std::unordered_map<char16_t, unsigned char> t;
        for (int b = 0xFF; b >= 0; --b)
            if (const char16_t u = docEncodingChar(static_cast<unsigned char>(b))) t.emplace(u, static_cast<unsigned char>(b));
        return t;
    }();
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        const auto it = table.find(c.unicode());
        if (it == table.end()) return std::nullopt;
        bytes.append(static_cast<char>(it->second));
    }
    return bytes;
}

// Accepts the characters whose single byte reads back as the same character, so the writer can
// store such a text without the read-back check.
bool isSafeASCII(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0x09 || u == 0x0A || u == 0x0D) continue;
        if (u < 0x20 || u > 0x7E) return false;
    }
    return true;
}

// Writes the units as they stand, high byte first and without a byte-order mark, which the caller
// adds.
QByteArray utf16BEBytes(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() >> 8));
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
    }
    return bytes;
}

Object makeString(const QByteArray &bytes)
{
    // The explicit length keeps zero bytes inside the string; the Object owns the GooString.
    return Object(new GooString(bytes.constData(), bytes.size()));
}

// A name byte b of 0x80 or more that cannot be read as UTF-8 is carried as the character 0xF700 +
// b, hence this range.
bool isEscapedNameChar(char16_t u) { return u >= 0xF780 && u <= 0xF7FF; }

QYLIndirectObjectPtr referenceObject(const Ref &ref)
{
    return QYLIndirectObject::makeReference(ref.num, ref.gen);
}

// Entries under these keys keep their bare reference, since they can lead back to a page, an owner
// or a chain of further objects. A direct value under one of them converts to nothing.
bool isNeverFollowedKey(const char *key)
{
    return !std::strcmp(key, "AN") || !std::strcmp(key, "P") || !std::strcmp(key, "Parent") || !std::strcmp(key, "Next")
        || !std::strcmp(key, "Popup");
}

// The depth for values one level down. Depth 0 stays 0, so references stay unfollowed all the way
// down and no limit applies; from 1 on each level counts, and going past the maximum throws.
int nestedDepth(int depth)
{
    if (depth < 1) return 0;
    if (depth > QYLPDFConversionMaxDepth) throw QYLPDFConversionDepthError();
    return depth + 1;
}

// The state of one top-level read conversion. Every followed reference is converted once
// and its value reused wherever the reference appears again, so a graph of shared
// references (a chain of objects each [n 0 R n 0 R]) converts in time proportional to its
// objects instead of the number of paths through it. A reference met again inside its
// own conversion (a real cycle) is not yet known: it is followed until the depth limit
// throws, as before.
//
// Reusing a value must not change what the conversion answers: a value converted from
// depth d reached `reach` levels below d, so met again at depth d' it reaches d' + reach,
// and the conversion throws exactly when converting it again would have.
struct ConversionState {
    struct Memo {
        QVariant value;
        int reach = 0;
    };
    XRef *xref = nullptr;
    // References followed at depth 1 or more, and references read as appearance
    // dictionaries (at depth 0, where nothing below is followed).
    std::unordered_map<Ref, Memo> followed;
    std::unordered_map<Ref, QVariant> appearances;
    // The deepest depth reached since the innermost followed reference was entered.
    int deepest = 0;
    // Inside the value of an /AP entry: its own /AP entries are not followed again.
    bool inAppearance = false;

    explicit ConversionState(XRef *x) : xref(x) { }
    void reached(int depth)
    {
        if (depth > deepest) deepest = depth;
    }
};

QVariant convertDict(Dict *dict, int nested, ConversionState &state);
QVariant convert(const Object &o, int depth, ConversionState &state);

// A fetched stream takes the number, generation and id of the reference it was read through.
void identifyStream(const QVariant &value, const Ref &ref)
{
    if (auto stream = QYLPDFValue::streamObject(value)) {
        stream->setNum(ref.num);
        stream->setGen(ref.gen);
        stream->setObjectID(QYLIndirectObject::referenceObjectID(ref.num));
    }
}

// The value of the object `ref` names, converted at `depth` (1 or more).
QVariant followReference(const Ref &ref, int depth, ConversionState &state)
{
    const auto known = state.followed.find(ref);
    if (known != state.followed.end()) {
        // Example: a value first converted at depth 2 that got down to depth 5 has reach 3, so met
        // again at depth 4 it counts as reaching 7.
        const int reach = depth + known->second.reach;
        if (reach > QYLPDFConversionMaxDepth) throw QYLPDFConversionDepthError();
        state.reached(reach);
        return known->second.value;
    }
    // Starting again from this depth makes the difference stored below measure this value alone;
    // the outer maximum is merged back afterwards. A throw skips that step, which does not matter
    // because each public entry point makes its own state.
    const int outer = state.deepest;
    state.deepest = depth;
    QVariant value = convert(QYLPopplerFetch(state.xref, ref), depth, state);
    identifyStream(value, ref);
    state.followed.emplace(ref, ConversionState::Memo { value, state.deepest - depth });
    state.deepest = std::max(outer, state.deepest);
    return value;
}

// The value of an /AP entry: the appearance dictionary read at depth 0.
QVariant appearanceValue(const Object &v, ConversionState &state)
{
    // Depth 0 has no limit to stop a loop, so the flag is what ends an /AP whose dictionary leads
    // back to itself. Saving the outer value keeps the flag set until the outermost appearance is
    // done.
    const bool outer = state.inAppearance;
    state.inAppearance = true;
    QVariant value;
    if (!v.isRef()) {
        value = convert(v, 0, state);
    } else if (const auto known = state.appearances.find(v.getRef()); known != state.appearances.end()) {
        value = known->second;
    } else {
        // Kept apart from the followed values: at depth 0 an entry such as /N stays a bare
        // reference, while the same object followed at depth 1 would have its entries followed
        // too.
        value = convert(QYLPopplerFetch(state.xref, v.getRef()), 0, state);
        state.appearances.emplace(v.getRef(), value);
    }
    state.inAppearance = outer;
    return value;
}

QVariant convert(const Object &o, int depth, ConversionState &state)
{
    // Runs before the type is looked at, so even a plain number deeper than the limit throws. The
    // reach stored for repeated references relies on this.
    const int nested = nestedDepth(depth);
    state.reached(depth);
    switch (o.getType()) {
    case objBool: return QVariant(o.getBool());
    case objInt: return QVariant(qint64(o.getInt()));
    case objInt64: return QVariant(qint64(o.getInt64()));
    // Narrowed to float, as on the way back, so a real that has made the trip once does not change
    // again: 0.1 becomes 0.10000000149.
    case objReal: return QVariant(double(float(o.getReal())));
    case objString: {
        const GooString *s = o.getString();
        return QYLValueFromPDFStringBytes(QByteArray(s->c_str(), s->getLength()));
    }
    case objName: return QYLPDFValue::name(QYLNameTextFromBytes(o.getName()));
    case objArray: {
        Array *array = o.getArray();
        QVariantList list;
        list.reserve(array->getLength());
        for (int i = 0; i < array->getLength(); ++i) {
            // getNF leaves a reference unresolved, so its number can be kept beside the value it
            // leads to.
            const Object &element = array->getNF(i);
            QVariant value;
            if (element.isRef() && nested >= 1) {
                auto r = referenceObject(element.getRef());
                r->setObjectData(followReference(element.getRef(), nested, state));
                value = QVariant::fromValue(r);
            } else {
                value = convert(element, nested, state);
            }
            // Values without a model counterpart, null among them, are left out and later elements
            // move up: [1 null 2] gives a list of two. A reference stays in the list even when its
            // object gives nothing.
            if (value.isValid()) list.append(value);
        }
        return list;
    }
    case objDict: return convertDict(o.getDict(), nested, state);
    case objStream: {
        // Only the dictionary is converted; the stream's bytes are not read here. The number stays
        // 0 until whoever followed the reference fills it in.
        Object dict(o.getStream()->getDict()->copy(state.xref));
        QVariant converted = convert(dict, nested, state);
        return QYLPDFValue::fromObject(QYLStreamObject::create(0, 0, converted));
    }
    case objRef: return QVariant::fromValue(referenceObject(o.getRef()));
    default: return {};
    }
}

// One entry: `nested` is the depth of the dictionary's values.
QVariant convertEntry(const char *key, const Object &v, int nested, ConversionState &state)
{
    QYLIndirectObjectPtr r;
    if (v.isRef()) r = referenceObject(v.getRef());
    QVariant c;
    if (isNeverFollowedKey(key)) {
        c = {};
    } else if (!std::strcmp(key, "AP") && !state.inAppearance) {
        c = appearanceValue(v, state);
    } else if (nested >= 1) {
        c = v.isRef() ? followReference(v.getRef(), nested, state) : convert(v, nested, state);
    } else if (!v.isRef()) {
        // At depth 0 a direct value is still converted, while a reference falls through with no
        // value and ends as a bare reference object.
        c = convert(v, 0, state);
    }
    if (r) {
        r->setObjectData(c);
        // A referenced stream becomes the entry's value itself and carries the reference's number.
        // Other referenced values sit as the data of a reference object.
        if (auto stream = QYLPDFValue::streamObject(c)) {
            stream->setNum(r->num());
            stream->setGen(r->gen());
            stream->setObjectID(r->objectID());
            return c;
        }
        return QVariant::fromValue(r);
    }
    return c;
}

QVariant convertDict(Dict *dict, int nested, ConversionState &state)
{
    const Object type = dict->lookup("Type");
    // A page becomes an empty map, so a link or destination that reaches one does not pull in its
    // contents, resources and annotations.
    if (type.isName("Page")) return QVariantMap();
    QVariantMap map;
    QSet<QByteArray> seen;
    for (int i = 0; i < dict->getLength(); ++i) {
        const char *key = dict->getKey(i);
        // A damaged dictionary may hold a key more than once: its value is the one Poppler's
        // lookup answers, as everything else that reads the file sees it.
        const QByteArray bytes(key);
        if (seen.contains(bytes)) continue;
        seen.insert(bytes);
        const QVariant c = convertEntry(key, dict->lookupNF(key), nested, state);
        if (c.isValid()) map.insert(QYLNameTextFromBytes(key), c);
    }
    return map;
}

// Makes a deep copy that holds no references: get and getVal resolve each element before it is
// copied. Streams give a none object, which the containers leave out, while null values are kept.
Object copyObject(const Object &o, XRef *target, XRef *source, int depth)
{
    // Unlike the read conversion this does not throw: a loop of references is cut off at the limit
    // and the rest is missing from the copy.
    if (depth > QYLPDFConversionMaxDepth) return Object();
    switch (o.getType()) {
    case objBool: return Object(o.getBool());
    case objInt: return Object(o.getInt());
    case objInt64: return Object(o.getInt64());
    case objReal: return Object(o.getReal());
    case objString: return Object(o.getString()->copy());
    case objName: return Object(objName, o.getName());
    case objNull: return Object(objNull);
    case objArray: {
        auto *array = new Array(target);
        for (int i = 0; i < o.arrayGetLength(); ++i) {
            Object element = o.getArray()->get(i);
            Object copied = copyObject(element, target, source, depth + 1);
            if (!copied.isNone()) array->add(std::move(copied));
        }
        return Object(array);
    }
    case objDict: {
        auto *dict = new Dict(target);
        for (int i = 0; i < o.dictGetLength(); ++i) {
            Object value = o.getDict()->getVal(i);
            Object copied = copyObject(value, target, source, depth + 1);
            if (!copied.isNone()) dict->add(o.dictGetKey(i), std::move(copied));
        }
        return Object(dict);
    }
    default: return Object();
    }
}

} // namespace

// Gives a QString when the bytes can be read as text and the raw QByteArray otherwise, so that
// undecodable strings are written back unchanged. The order matters: byte-order marks first, then
// UTF-8, then PDFDocEncoding. The bytes C3 A9 read as é through UTF-8; a lone E9 is not valid
// UTF-8 and reads as é through PDFDocEncoding; a lone 9F fits neither and stays bytes.
QVariant QYLValueFromPDFStringBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty()) return QString(QLatin1String(""));
    if (bytes.size() > 1 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF) {
        // An odd length cannot be whole UTF-16 units, so such a string stays bytes despite its
        // mark. The decoder drops the mark from the text.
        if (bytes.size() % 2 == 0)
            if (auto text = decodeStrict(bytes, QStringConverter::Utf16BE)) return *text;
        return bytes;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        if (auto text = decodeStrict(bytes.mid(3), QStringConverter::Utf8)) return *text;
        return bytes;
    }
    // Must come before the UTF-8 attempt, which would accept a control byte such as 0x01 as a
    // character.
    if (hasUndefinedControlBytes(bytes)) return bytes;
    bool ascii = true;
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (!ascii)
        if (auto text = decodeStrict(bytes, QStringConverter::Utf8)) return *text;
    if (auto text = decodeDocEncoding(bytes)) return *text;
    return bytes;
}

Object QYLPopplerFetch(XRef *xref, const Ref &ref)
{
    // Numbers outside the table have no entry to look at and go straight to fetch.
    if (ref.num >= 0 && ref.num < xref->getNumObjects()) {
        // Read from the file, an object in an object stream answers any generation; one
        // stored on its own only its entry's.
        const XRefEntry *entry = xref->getEntry(ref.num, false);
        if (entry->type == xrefEntryUncompressed && entry->getFlag(XRefEntry::Updated) && entry->gen != ref.gen)
            return Object(objNull);
    }
    return xref->fetch(ref);
}

// Depth 0 keeps references bare, 1 or more follows them. Throws QYLPDFConversionDepthError when
// followed values nest past the limit.
QVariant QYLObjectFromPopplerObject(const Object &object, int depth, XRef *xref)
{
    ConversionState state(xref);
    return convert(object, depth, state);
}

QVariant QYLValueFromPopplerDictEntry(const char *key, const Object &storedValue, int depth, XRef *xref)
{
    ConversionState state(xref);
    state.reached(depth);
    // The given depth is that of the dictionary holding the entry, so its value is converted one
    // level deeper.
    return convertEntry(key, storedValue, nestedDepth(depth), state);
}

// Decides by carrying out the conversion with references followed; a value nested too deep counts
// as not representable.
bool QYLPopplerDictEntryIsRepresentable(const char *key, const Object &storedValue, XRef *xref)
{
    if (storedValue.isNull() || storedValue.isNone()) return false;
    try {
        return QYLValueFromPopplerDictEntry(key, storedValue, 1, xref).isValid();
    } catch (const QYLPDFConversionDepthError &) {
        return false;
    }
}

QString QYLNameTextFromBytes(const char *bytes)
{
    const QByteArray raw(bytes ? bytes : "");
    if (auto text = decodeStrict(raw, QStringConverter::Utf8)) {
        // Valid UTF-8 that already contains a character of the escape range would be mistaken for
        // escaped bytes when written, so it is escaped byte by byte as well: EF 9F A9, which is
        // U+F7E9, becomes U+F7EF U+F79F U+F7A9.
        bool clash = false;
        for (const QChar c : *text)
            if (isEscapedNameChar(c.unicode())) clash = true;
        if (!clash) return *text;
    }
    QString text;
    text.reserve(raw.size());
    for (const char c : raw) {
        const auto b = static_cast<unsigned char>(c);
        // The bytes 41 E9 become "A" followed by U+F7E9.
        text.append(b < 0x80 ? QChar(b) : QChar(char16_t(0xF700 + b)));
    }
    return text;
}

// Undoes QYLNameTextFromBytes: escaped characters give back their single byte, others their UTF-8
// bytes. U+F7E9 gives E9.
QByteArray QYLNameBytesFromText(const QString &text)
{
    bool escaped = false;
    for (const QChar c : text)
        if (isEscapedNameChar(c.unicode())) escaped = true;
    if (!escaped) return text.toUtf8();
    QByteArray bytes;
    for (const QChar c : text) {
        if (isEscapedNameChar(c.unicode())) bytes.append(static_cast<char>(c.unicode() - 0xF700));
        else bytes.append(QString(c).toUtf8());
    }
    return bytes;
}

Ref QYLPopplerRefForObject(const QYLIndirectObject &object, const QYLPDFEngine::RelationMapping *mapping)
{
    // The mapping comes before the object's own number, so an object already added to the document
    // resolves to the number it received there.
    if (mapping && !object.objectID().isEmpty()) {
        const auto it = mapping->constFind(object.objectID());
        if (it != mapping->constEnd()) return Ref { it->num, it->gen };
    }
    // Numbers from QYLNewObjectNumber up do not name an object of the file yet, so they give an
    // invalid reference, as does a generation that does not fit an int.
    if (object.num() <= 0 || object.num() >= QYLNewObjectNumber || object.gen() < 0 || object.gen() > INT_MAX)
        return Ref::INVALID();
    return Ref { static_cast<int>(object.num()), static_cast<int>(object.gen()) };
}

// Answers a none object for what cannot be written, and arrays and dictionaries then leave that
// value out. May add objects to the XRef, because new streams are stored as soon as they are met.
Object QYLPopplerObjectFromObject(const QVariant &v, XRef *xref, QYLPDFEngine::RelationMapping *mapping)
{
    if (QYLPDFValue::isNull(v)) return Object(objNull);
    if (QYLPDFValue::isBool(v)) return Object(v.toBool());
    if (QYLPDFValue::isInteger(v)) {
        const qint64 n = v.toLongLong();
        if (n >= INT_MIN && n <= INT_MAX) return Object(static_cast<int>(n));
        return Object(static_cast<long long>(n));
    }
    if (QYLPDFValue::isReal(v)) return Object(static_cast<double>(static_cast<float>(v.toDouble())));
    if (QYLPDFValue::isString(v)) {
        const QString text = v.toString();
        if (isSafeASCII(text)) return makeString(text.toLatin1());
        // PDFDocEncoding when its bytes read back as the same text (they might also be valid
        // UTF-8 or begin like a byte-order mark), so text read from such bytes keeps them.
        if (const auto bytes = encodeDocEncoding(text)) {
            // Example: the text "Ã©" encodes to C3 A9, which would read back as "é", so it is
            // written as UTF-16 instead.
            const QVariant back = QYLValueFromPDFStringBytes(*bytes);
            if (QYLPDFValue::isString(back) && back.toString() == text) return makeString(*bytes);
        }
        return QYLPopplerStringFromString(text, QStringConverter::Utf16BE);
    }
    if (QYLPDFValue::isBinaryString(v)) return makeString(v.toByteArray());
    if (auto name = QYLPDFValue::nameObject(v)) return Object(objName, QYLNameBytesFromText(name->content()).constData());
    if (QYLPDFValue::isArray(v)) {
        auto *array = new Array(xref);
        for (const QVariant &element : v.toList()) {
            Object o = QYLPopplerObjectFromObject(element, xref, mapping);
            // A null element is kept here, so the positions of the elements after it hold.
            if (!o.isNone()) array->add(std::move(o));
        }
        return Object(array);
    }
    if (QYLPDFValue::isDictionary(v)) {
        auto *dict = new Dict(xref);
        const QVariantMap map = v.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            // A null entry means the same as an absent one in a PDF dictionary, so it is not
            // written.
            if (QYLPDFValue::isNull(it.value())) continue;
            // The form filler's private press mark of a push button never reaches a file.
            if (it.key() == QLatin1String("isHighlight")) continue;
            Object o = QYLPopplerObjectFromObject(it.value(), xref, mapping);
            if (!o.isNone()) dict->add(QYLNameBytesFromText(it.key()).constData(), std::move(o));
        }
        return Object(dict);
    }
    // Tested before the general case below, because a stream is an indirect object too and may
    // first have to be added.
    if (auto stream = QYLPDFValue::streamObject(v)) {
        const bool known = mapping && mapping->contains(stream->objectID());
        // Adding gives the stream its number, so it must come before the reference is made. A
        // stream already in the mapping or already numbered is not added twice. If adding fails,
        // the number stays QYLNewObjectNumber and a none object is answered.
        if (!known && stream->num() == QYLNewObjectNumber) QYLPopplerStreamFromStreamObject(stream, xref, mapping);
        const Ref ref = QYLPopplerRefForObject(*stream, mapping);
        return ref == Ref::INVALID() ? Object() : Object(ref);
    }
    if (auto object = QYLPDFValue::indirectObject(v)) {
        // Writes the reference alone; the data the object holds is not written here.
        const Ref ref = QYLPopplerRefForObject(*object, mapping);
        return ref == Ref::INVALID() ? Object() : Object(ref);
    }
    return Object();
}

namespace {
// With emptyCounts, data that is empty but not null makes an empty stream; without it, empty data
// is refused. On false this stream is not in the XRef and keeps its number.
bool addStreamObject(const QYLStreamObjectPtr &stream, XRef *xref, QYLPDFEngine::RelationMapping *mapping, bool emptyCounts)
{
    if (!stream || !xref) return false;
    QByteArray bytes;
    const QString path = stream->streamFullPath();
    bool present = false;
    // An existing file wins over streamData, which is used when the path is empty or names no
    // file.
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return false;
        bytes = file.readAll();
        present = true;
    } else {
        bytes = stream->streamData();
        present = !bytes.isNull();
    }
    if (emptyCounts ? !present : bytes.isEmpty()) return false;
    // Converting the dictionary may add further new streams, which then get their numbers before
    // this one.
    Object dict = QYLPopplerObjectFromObject(stream->objectData(), xref, mapping);
    if (!dict.isDict()) dict = Object(new Dict(xref));
    // The model's /Length may describe other bytes than those read above.
    dict.dictRemove("Length");
    Object object = PopplerCopiedStreams::makeStream(bytes, std::move(dict), xref);
    if (!object.isStream()) return false;
    const Ref ref = xref->addIndirectObject(object);
    stream->setNum(ref.num);
    stream->setGen(ref.gen);
    // Lets other objects that know this stream by its id find the number it was given.
    if (mapping && !stream->objectID().isEmpty()) mapping->insert(stream->objectID(), QYLObjectRef { ref.num, ref.gen });
    return true;
}
} // namespace

void QYLPopplerStreamFromStreamObject(const QYLStreamObjectPtr &stream, XRef *xref, QYLPDFEngine::RelationMapping *mapping)
{
    // The result is dropped: on failure the stream keeps its number, which is how
    // QYLPopplerObjectFromObject notices.
    addStreamObject(stream, xref, mapping, false);
}

bool QYLPopplerAddStreamObject(const QYLStreamObjectPtr &stream, XRef *xref, QYLPDFEngine::RelationMapping *mapping)
{
    return addStreamObject(stream, xref, mapping, true);
}

Object QYLPopplerStringFromString(const QString &text, QStringConverter::Encoding encoding)
{
    if (encoding == QStringConverter::Utf16BE) {
        QByteArray bytes = utf16BEBytes(text);
        // "A" becomes FE FF 00 41. A text that already begins with U+FEFF does not get a second
        // mark; the other encodings get none.
        if (!bytes.startsWith("\xFE\xFF")) bytes.prepend("\xFE\xFF");
        return makeString(bytes);
    }
    QStringEncoder encoder(encoding);
    return makeString(encoder.encode(text));
}

Object QYLCopyPopplerObject(const Object &object, XRef *target)
{
    return copyObject(object, target, nullptr, 0);
}

QYLLinkDestPtr QYLLinkDestFromPopplerDest(const LinkDest &dest)
{
    auto result = QYLLinkDest::create();
    if (dest.isPageRef()) {
        result->setPageRef(QYLIndirectObject::create(dest.getPageRef().num, dest.getPageRef().gen));
    } else {
        // Poppler counts pages from 1, the model from 0.
        result->setPageNo(dest.getPageNum() - 1);
    }
    result->setDestKind(static_cast<qint32>(dest.getKind()));
    // The order is top, left, bottom, right.
    result->setEdgeInsets({ dest.getTop(), dest.getLeft(), dest.getBottom(), dest.getRight() });
    result->setChangeLeft(dest.getChangeLeft());
    result->setChangeTop(dest.getChangeTop());
    result->setChangeZoom(dest.getChangeZoom());
    result->setZoom(static_cast<float>(dest.getZoom()));
    return result;
}

// Gives plain UTF-8 without a mark, unlike the PDF text strings made by
// QYLPopplerStringFromString.
std::unique_ptr<GooString> QYLGooStringFromString(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::make_unique<GooString>(bytes.constData(), bytes.size());
}

QString QYLStringFromGooString(const GooString *string)
{
    // Reading through c_str ends the text at the first zero byte.
    return string ? QString::fromUtf8(string->c_str()) : QString();
}

QString QYLStringFromUnicode(const Unicode *unicode, int count)
{
    QString text;
    text.reserve(count);
    for (int i = 0; i < count; ++i) {
        const char32_t c = unicode[i];
        // Code points past the basic plane (Poppler decodes surrogate pairs) take two units.
        if (c > 0xFFFF && c <= 0x10FFFF) {
            const char32_t both[1] = { c };
            // U+1F600 becomes the two units D83D DE00, so the text can be longer than count.
            text.append(QString::fromUcs4(both, 1));
        } else {
            text.append(QChar(char16_t(c & 0xFFFF)));
        }
    }
    return text;
}

QRectF QYLRectFromPDFRectangle(const PDFRectangle *rect)
{
    if (!rect) return QRectF(0, 0, 0, 0);
    // Page space has y pointing up, so the QRectF's top() is the lower edge of the rectangle.
    return QRectF(rect->x1, rect->y1, rect->x2 - rect->x1, rect->y2 - rect->y1);
}

// Given to Poppler's page display as the callback that decides on each annotation; false leaves
// the annotation undrawn.
bool QYLNoAnnotationDisplayCallback(Annot *, void *)
{
    return false;
}
