/*
 * Works on the value tree, in which PDF objects are held as QVariants: type tests, reference
 * following, comparison, hashing, text form and archiving. nameObject(), indirectObject() and
 * streamObject() turn a variant into an object pointer or null, and the other functions build on
 * them. resolved(), entry() and element() follow references up to a step limit, while equals() and
 * hash() treat a reference by identity. The archiver must know the classes first, so archive() and
 * unarchive() both lead to ensureRegistered(). The set of extra class names is shared between
 * threads and guarded by a mutex.
 */
#include "pdfkit/values/QYLPDFValue.h"
#include <QMutex>
#include <mutex>

// Decoders the archiver calls to rebuild objects. Each returns null once the coder has failed, so
// a half-read object is not handed on.
struct QYLPDFValueRegistration {
    static KeyedArchivablePtr decodeIndirect(KeyedUnarchiver &coder)
    {
        auto o = std::make_shared<QYLIndirectObject>();
        o->decodeBase(coder);
        return coder.failed() ? nullptr : o;
    }
    static KeyedArchivablePtr decodeStream(KeyedUnarchiver &coder)
    {
        auto o = std::make_shared<QYLStreamObject>();
        o->decodeBase(coder);
        if (coder.failed()) return nullptr;
        // Both stream fields are optional: an absent key leaves the member as construction set it.
        if (coder.containsValue(QStringLiteral("streamData")))
            o->m_streamData = coder.decodeBytes(QStringLiteral("streamData"));
        if (coder.containsValue(QStringLiteral("streamFileName"))) {
            const QString name = coder.decodeString(QStringLiteral("streamFileName"));
            // A name that is not bare fails the coder and with it the decode, so no stream comes
            // back without its file. An empty name is treated like an absent one.
            if (!name.isEmpty() && !QYLStreamObject::isBareFileName(name)) {
                coder.fail(QStringLiteral("stream file name is not a bare file name"));
                return nullptr;
            }
            if (!name.isEmpty()) o->m_streamFileName = name;
        }
        return coder.failed() ? nullptr : o;
    }
    static KeyedArchivablePtr decodeName(KeyedUnarchiver &coder)
    {
        auto n = std::make_shared<QYLNameObject>();
        if (coder.containsValue(QStringLiteral("Content"))) n->setContent(coder.decodeString(QStringLiteral("Content")));
        return coder.failed() ? nullptr : n;
    }
};

namespace {
// Guards extraClasses(). Both are function-local statics, so addArchiveClass() can be called from
// another file's static initialiser.
QMutex &classesMutex()
{
    static QMutex m;
    return m;
}
QSet<QString> &extraClasses()
{
    static QSet<QString> s;
    return s;
}
// Upper bound on references followed in a row; it ends the walk when references form a cycle.
constexpr int kMaxChain = 64;

// Bool is not listed, so true is no integer; the one-byte character types are, so they count as
// numbers and not as text.
bool isIntegerType(int id)
{
    switch (id) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}
}

namespace QYLPDFValue {

void ensureRegistered()
{
    static std::once_flag once;
    // Threads that arrive together all wait here until the registration is complete.
    std::call_once(once, [] {
        KeyedArchiver::registerClass(QStringLiteral("QYLBaseObject"),
                                     [](KeyedUnarchiver &) -> KeyedArchivablePtr { return std::make_shared<QYLBaseObject>(); });
        KeyedArchiver::registerClass(QStringLiteral("QYLNameObject"), &QYLPDFValueRegistration::decodeName);
        KeyedArchiver::registerClass(QStringLiteral("QYLIndirectObject"), &QYLPDFValueRegistration::decodeIndirect);
        KeyedArchiver::registerClass(QStringLiteral("QYLStreamObject"), &QYLPDFValueRegistration::decodeStream);
        // Variants hold these objects under three distinct shared pointer types, so each type is
        // registered on its own.
        KeyedArchiver::registerVariantType<QYLNameObject>(QStringLiteral("QYLNameObject"));
        KeyedArchiver::registerVariantType<QYLIndirectObject>(QStringLiteral("QYLIndirectObject"));
        KeyedArchiver::registerVariantType<QYLStreamObject>(QStringLiteral("QYLStreamObject"));
    });
}

QSet<QString> archiveClasses()
{
    ensureRegistered();
    QSet<QString> classes{QStringLiteral("QYLBaseObject"), QStringLiteral("QYLNameObject"),
                          QStringLiteral("QYLIndirectObject"), QStringLiteral("QYLStreamObject"),
                          // The kit annotations attached as apAnnotation; decoded once their
                          // classes register with the archiver.
                          QStringLiteral("QYLPDFOSAnnotation"), QStringLiteral("QYLPDFOSStampAnnotation"),
                          QStringLiteral("QYLPDFOSFreeTextAnnotation"), QStringLiteral("QYLPDFOSWidgetAnnotation")};
    // The lock covers only the merge with the shared set; the caller gets a copy it can use
    // without locking.
    QMutexLocker locker(&classesMutex());
    classes.unite(extraClasses());
    return classes;
}

void addArchiveClass(const QString &className)
{
    // unarchive() builds its class set anew at each call, so a name added here counts from the
    // next call on. Adding it twice changes nothing.
    QMutexLocker locker(&classesMutex());
    extraClasses().insert(className);
}

QByteArray archive(const QVariant &value, const QString &rootKey, QYLError *error)
{
    ensureRegistered();
    return KeyedArchiver::archivedValue(value, rootKey, error);
}

QVariant unarchive(const QByteArray &data, bool *ok, const QString &rootKey, QYLError *error)
{
    bool done = false;
    QVariant v = KeyedUnarchiver::unarchivedValue(data, archiveClasses(), &done, rootKey, error);
    // ok is written on success and failure alike and may be null. After a failure the decoded
    // value is dropped and an invalid variant returned.
    if (ok) *ok = done;
    return done ? v : QVariant();
}

QVariant name(const QString &text)
{
    return QVariant::fromValue(QYLNameObject::create(text));
}

QVariant fromObject(const QYLIndirectObjectPtr &object)
{
    if (!object) return {};
    // Variants are told apart by their exact pointer type, so a stream that arrives through a base
    // pointer is stored as a stream pointer.
    if (auto stream = std::dynamic_pointer_cast<QYLStreamObject>(object)) return QVariant::fromValue(stream);
    return QVariant::fromValue(object);
}

bool isNull(const QVariant &v)
{
    return !v.isValid() || v.typeId() == QMetaType::Nullptr;
}
bool isBool(const QVariant &v) { return v.typeId() == QMetaType::Bool; }
bool isInteger(const QVariant &v) { return isIntegerType(v.typeId()); }
bool isReal(const QVariant &v) { return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float; }
bool isString(const QVariant &v) { return v.typeId() == QMetaType::QString; }
bool isBinaryString(const QVariant &v) { return v.typeId() == QMetaType::QByteArray; }
bool isName(const QVariant &v) { return nameObject(v) != nullptr; }
bool isArray(const QVariant &v) { return v.typeId() == QMetaType::QVariantList; }
bool isDictionary(const QVariant &v) { return v.typeId() == QMetaType::QVariantMap; }
bool isIndirectObject(const QVariant &v) { return indirectObject(v) != nullptr; }
bool isStream(const QVariant &v) { return streamObject(v) != nullptr; }

QYLNameObjectPtr nameObject(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<QYLNameObjectPtr>()) return v.value<QYLNameObjectPtr>();
    return nullptr;
}

QYLIndirectObjectPtr indirectObject(const QVariant &v)
{
    // An object can sit in a variant under its own pointer type, the stream type or the general
    // archivable type. The last needs a run-time cast, which gives null for an object of another
    // kind.
    if (v.metaType() == QMetaType::fromType<QYLIndirectObjectPtr>()) return v.value<QYLIndirectObjectPtr>();
    if (v.metaType() == QMetaType::fromType<QYLStreamObjectPtr>()) return v.value<QYLStreamObjectPtr>();
    if (v.metaType() == QMetaType::fromType<KeyedArchivablePtr>())
        return std::dynamic_pointer_cast<QYLIndirectObject>(v.value<KeyedArchivablePtr>());
    return nullptr;
}

QYLStreamObjectPtr streamObject(const QVariant &v)
{
    // Going through indirectObject() also finds a stream that is stored under a base pointer type.
    return std::dynamic_pointer_cast<QYLStreamObject>(indirectObject(v));
}

QString content(const QVariant &v)
{
    if (auto n = nameObject(v)) return n->content();
    if (isString(v)) return v.toString();
    return {};
}

QYLNameObjectPtr makeAsName(const QVariant &v)
{
    if (auto n = nameObject(v)) return n;
    if (isString(v)) return QYLNameObject::create(v.toString());
    return nullptr;
}

QVariant resolved(const QVariant &v)
{
    QVariant cur = v;
    for (int depth = 0; depth < kMaxChain; ++depth) {
        QYLIndirectObjectPtr o = indirectObject(cur);
        // A stream ends the walk although it is itself an indirect object, since stepping on to
        // its dictionary would lose its data. With A referring to B and B to 5, the passes see A,
        // B and then 5, which is returned.
        if (!o || isStream(cur)) return cur;
        cur = o->objectData();
    }
    // Reached when 64 passes met no final value, as when A refers to B and B back to A.
    return {};
}

QVariantList arrayOf(const QVariant &v)
{
    // An absent or non-array value looks the same to the caller as an empty array.
    const QVariant r = resolved(v);
    return isArray(r) ? r.toList() : QVariantList();
}

QVariant entry(const QVariant &dictionary, const QString &key)
{
    QVariant d = dictionary;
    // A stream's dictionary is its value.
    for (int depth = 0; depth < kMaxChain; ++depth) {
        // Unlike resolved(), this steps through streams too, so a stream can be passed where its
        // dictionary is meant. A cycle leaves d on a reference, which the dictionary test below
        // rejects.
        if (QYLIndirectObjectPtr o = indirectObject(d)) {
            d = o->objectData();
            continue;
        }
        break;
    }
    if (!isDictionary(d)) return {};
    const QVariantMap map = d.toMap();
    auto it = map.constFind(key);
    // The entry is returned as stored, so it may still be a reference for the caller to resolve.
    return it == map.constEnd() ? QVariant() : *it;
}

QVariant element(const QVariant &array, qsizetype index)
{
    QVariant a = array;
    for (int depth = 0; depth < kMaxChain; ++depth) {
        if (QYLIndirectObjectPtr o = indirectObject(a)) {
            a = o->objectData();
            continue;
        }
        break;
    }
    if (!isArray(a)) return {};
    const QVariantList list = a.toList();
    // An index below zero or past the end gives an invalid variant; as in entry(), the element
    // comes back unresolved.
    return index >= 0 && index < list.size() ? list.at(index) : QVariant();
}

bool equals(const QVariant &a, const QVariant &b)
{
    // The tests run in order, and each one settles the result once either side is of its kind. So
    // the name A equals the string A, but true, 1 and 1.0 are three different values, and a null
    // equals only a null.
    if (isNull(a) || isNull(b)) return isNull(a) && isNull(b);
    const bool aText = isString(a) || isName(a), bText = isString(b) || isName(b);
    if (aText || bText) return aText && bText && content(a) == content(b);
    if (isBool(a) || isBool(b)) return isBool(a) && isBool(b) && a.toBool() == b.toBool();
    if (isInteger(a) || isInteger(b)) {
        if (!isInteger(a) || !isInteger(b)) return false;
        if (a.typeId() == QMetaType::ULongLong || b.typeId() == QMetaType::ULongLong)
            return a.toULongLong() == b.toULongLong() && a.toLongLong() == b.toLongLong();
        return a.toLongLong() == b.toLongLong();
    }
    if (isReal(a) || isReal(b)) return isReal(a) && isReal(b) && a.toDouble() == b.toDouble();
    if (isBinaryString(a) || isBinaryString(b)) return isBinaryString(a) && isBinaryString(b) && a.toByteArray() == b.toByteArray();
    if (isArray(a) || isArray(b)) {
        if (!isArray(a) || !isArray(b)) return false;
        const QVariantList la = a.toList(), lb = b.toList();
        if (la.size() != lb.size()) return false;
        // The recursion enters nested containers but not references, so object graphs with cycles
        // still come to an end.
        for (qsizetype i = 0; i < la.size(); ++i)
            if (!equals(la.at(i), lb.at(i))) return false;
        return true;
    }
    if (isDictionary(a) || isDictionary(b)) {
        if (!isDictionary(a) || !isDictionary(b)) return false;
        const QVariantMap ma = a.toMap(), mb = b.toMap();
        // With equal sizes it is enough to find each key of ma in mb; no second pass from mb is
        // needed.
        if (ma.size() != mb.size()) return false;
        for (auto it = ma.constBegin(); it != ma.constEnd(); ++it) {
            auto other = mb.constFind(it.key());
            if (other == mb.constEnd() || !equals(it.value(), *other)) return false;
        }
        return true;
    }
    QYLIndirectObjectPtr oa = indirectObject(a), ob = indirectObject(b);
    // References are equal only when they are the same object; two objects with equal contents
    // differ.
    if (oa || ob) return oa == ob;
    return a == b;
}

// Has to agree with equals(): values that are equal there must hash alike here. That is why names
// and strings hash by content, integers of different widths as qlonglong, and references by
// address. A new case in one function needs its match in the other.
size_t hash(const QVariant &v, size_t seed)
{
    if (isNull(v)) return qHash(0, seed);
    if (isString(v) || isName(v)) return qHash(content(v), seed);
    if (isBool(v)) return qHash(v.toBool(), seed) ^ 0x5bd1e995u;
    if (isInteger(v)) return qHash(v.toLongLong(), seed);
    if (isReal(v)) return qHash(v.toDouble(), seed) ^ 0x9e3779b9u;
    if (isBinaryString(v)) return qHash(v.toByteArray(), seed);
    if (isArray(v)) {
        size_t h = seed ^ 0xa5a5u;
        // Multiplying before each addition makes the position count, so [1 2] and [2 1] generally
        // get different hashes.
        for (const QVariant &e : v.toList()) h = h * 31 + hash(e, seed);
        return h;
    }
    if (isDictionary(v)) {
        size_t h = seed ^ 0x5a5au;
        const QVariantMap m = v.toMap();
        // The XOR ties each key to its value, and the sum makes the result independent of the
        // order of the entries.
        for (auto it = m.constBegin(); it != m.constEnd(); ++it) h += qHash(it.key(), seed) ^ hash(it.value(), seed);
        return h;
    }
    if (auto o = indirectObject(v)) return qHash(quintptr(o.get()), seed);
    // Values of one remaining type share a hash, which is allowed because equals() still tells
    // them apart.
    return qHash(v.typeId(), seed);
}

// A dictionary with A set to the array of 1 and true comes out as << /A [1 true] >>, keys in the
// sorted order of the map. Names and references are left to their own description().
QString describe(const QVariant &v)
{
    if (isNull(v)) return QStringLiteral("null");
    if (auto n = nameObject(v)) return n->description();
    if (auto o = indirectObject(v)) return o->description();
    if (isBool(v)) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (isInteger(v)) return QString::number(v.toLongLong());
    // 17 significant digits are enough to read the same double back, so 0.1 prints as
    // 0.10000000000000001.
    if (isReal(v)) return QString::number(v.toDouble(), 'g', 17);
    if (isString(v)) return QLatin1Char('(') + v.toString() + QLatin1Char(')');
    if (isBinaryString(v)) return QLatin1Char('<') + QString::fromLatin1(v.toByteArray().toHex()) + QLatin1Char('>');
    if (isArray(v)) {
        QStringList parts;
        for (const QVariant &e : v.toList()) parts << describe(e);
        return QStringLiteral("[") + parts.join(QLatin1Char(' ')) + QStringLiteral("]");
    }
    if (isDictionary(v)) {
        QStringList parts;
        const QVariantMap m = v.toMap();
        for (auto it = m.constBegin(); it != m.constEnd(); ++it) parts << QLatin1Char('/') + it.key() + QLatin1Char(' ') + describe(it.value());
        return QStringLiteral("<< ") + parts.join(QLatin1Char(' ')) + QStringLiteral(" >>");
    }
    return v.toString();
}

} // namespace QYLPDFValue
