/*
 * Turns a graph of KeyedArchivable objects and QVariant values into a CBOR archive and back. On
 * the way out, objects go into a flat table and are pointed to by tagged indexes, so an object
 * shared by two others is stored once and is shared again after decoding. Both directions keep
 * their state in an Impl that lives for one top-level call: coder objects handed to the classes
 * write to or read from the map on top of its stack. The first failure sticks in that Impl, and
 * the top-level call then returns an empty result and sets the error. Class decoders and variant
 * converters come from one registry shared by all threads, so a class must be registered before an
 * archive holding it is read.
 */
#include "platform/KeyedArchiver.h"
#include <QCborArray>
#include <QCborMap>
#include <QCborParserError>
#include <QMutex>
#include <QReadWriteLock>
#include <unordered_map>
#include <vector>

namespace {
constexpr const char *kArchiverName = "FolivexKeyedArchiver";
// Written as $version and compared for equality by open(), so raising it makes archives written
// before unreadable unless open() learns to accept both.
constexpr qint64 kVersion = 1;
// Marks an integer as an index into $objects. Writer and reader share it, and a changed value
// would make references in stored archives fail as unsupported.
constexpr QCborTag kRefTag = QCborTag(0x464F);
// Bounds recursion in both directions; level 512 still passes and level 513 fails. Objects and
// variants draw on the same counter, so an object inside a variant takes two levels, one in
// value() and one in ref() or object(). A chain nested that way reaches 256 objects.
constexpr int kMaxDepth = 512;
const QString kErrorDomain = QStringLiteral("KeyedArchiver");

// Qt's CBOR reader gives a null string for an empty text or byte string; an archive that
// holds "" holds a value, and null stays what the archive's null (or a missing key) reads as.
QString textOf(const QCborValue &v)
{
    const QString text = v.toString();
    return text.isNull() ? QString(QLatin1String("")) : text;
}
QByteArray bytesOf(const QCborValue &v)
{
    const QByteArray bytes = v.toByteArray();
    return bytes.isNull() ? QByteArray("") : bytes;
}

// The lock guards all three tables. A type with variant converters needs entries under two keys:
// its meta type id for encoding and its class name for decoding.
struct Registry {
    QReadWriteLock lock;
    QHash<QString, KeyedArchiver::Decoder> decoders;
    QHash<int, std::function<KeyedArchivablePtr(const QVariant &)>> toObject;
    QHash<QString, std::function<QVariant(const KeyedArchivablePtr &)>> toVariant;
};
// A function-local static is built on first use, and that is thread-safe, so registration also
// works from static initialisers in other files, whatever order they run in.
Registry &registry()
{
    static Registry r;
    return r;
}
}

// ---------------------------------------------------------------- encoding

class KeyedArchiver::Impl {
public:
    QCborArray objects;
    std::unordered_map<const KeyedArchivable *, qint64> indexes;
    std::vector<QCborMap> stack;   // maps of the objects being encoded, innermost last
    // Non-empty means the whole archive has failed; encoding may run on, but finish() then drops
    // the output.
    QString failure;
    int depth = 0;

    // Returns the reference to store for an object, encoding the object first if its pointer has
    // not been met. Null becomes CBOR null and takes no slot in the table.
    QCborValue ref(const KeyedArchivablePtr &obj)
    {
        if (!obj) return QCborValue(nullptr);
        auto found = indexes.find(obj.get());
        if (found != indexes.end()) return QCborValue(kRefTag, found->second);
        // Checked before a slot is taken, and the counter is put back, so a refused object leaves
        // no trace in objects or indexes.
        if (++depth > kMaxDepth) {
            --depth;
            fail(QStringLiteral("object graph too deep"));
            return QCborValue(nullptr);
        }
        // The slot and the index are fixed before the object encodes its fields. For A holding B,
        // A takes 0 and B takes 1, and slot 0 is filled last. A reference back to A meanwhile
        // finds index 0 and ends the recursion, though the unarchiver refuses such a cycle.
        const qint64 index = objects.size();
        objects.append(QCborValue(nullptr));
        indexes.emplace(obj.get(), index);
        QCborMap map;
        // The class name sits in the same map as the object's own fields, so encodeWithCoder must
        // not use the key $class, which would replace it.
        map.insert(QStringLiteral("$class"), obj->archiveClassName());
        stack.push_back(map);
        KeyedArchiver coder(this);
        obj->encodeWithCoder(coder);
        // The map is taken from the stack, not from the local copy, because put() wrote the fields
        // into the stack's copy.
        objects[index] = stack.back();
        stack.pop_back();
        --depth;
        return QCborValue(kRefTag, index);
    }

    // Wraps convert() with the failure and depth checks. Lists and maps call back here for their
    // elements, so nesting is counted and the elements left after a failure turn into null at
    // once.
    QCborValue value(const QVariant &v)
    {
        if (!failure.isEmpty()) return QCborValue(nullptr);
        if (++depth > kMaxDepth) {
            --depth;
            fail(QStringLiteral("value too deep"));
            return QCborValue(nullptr);
        }
        QCborValue out = convert(v);
        --depth;
        return out;
    }

    // Picks the CBOR form by meta type. Some types come back different: an int returns as a 64-bit
    // integer, a float as a double, a QStringList as a QVariantList and a QVariantHash as a
    // QVariantMap.
    QCborValue convert(const QVariant &v)
    {
        const int type = v.typeId();
        switch (type) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            return QCborValue(nullptr);
        case QMetaType::Bool:
            return QCborValue(v.toBool());
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::LongLong:
        case QMetaType::Long:
            return QCborValue(v.toLongLong());
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::ULong:
        case QMetaType::ULongLong: {
            const quint64 u = v.toULongLong();
            // The reader hands integers back as qint64, so larger values are refused rather than
            // wrapped: 9223372036854775807 is stored, 9223372036854775808 fails.
            if (u > quint64(std::numeric_limits<qint64>::max())) {
                fail(QStringLiteral("unsigned integer out of range"));
                return QCborValue(nullptr);
            }
            return QCborValue(qint64(u));
        }
        case QMetaType::Double:
        case QMetaType::Float:
            return QCborValue(v.toDouble());
        case QMetaType::QString:
            return QCborValue(v.toString());
        case QMetaType::QByteArray:
            return QCborValue(v.toByteArray());
        case QMetaType::QDateTime:
            return QCborValue(v.toDateTime());
        case QMetaType::QStringList: {
            QCborArray a;
            for (const QString &s : v.toStringList()) a.append(s);
            return a;
        }
        case QMetaType::QVariantList: {
            QCborArray a;
            for (const QVariant &e : v.toList()) a.append(value(e));
            return a;
        }
        case QMetaType::QVariantMap: {
            QCborMap m;
            const QVariantMap map = v.toMap();
            for (auto it = map.begin(); it != map.end(); ++it) m.insert(it.key(), value(it.value()));
            return m;
        }
        case QMetaType::QVariantHash: {
            QCborMap m;
            const QVariantHash hash = v.toHash();
            for (auto it = hash.begin(); it != hash.end(); ++it) m.insert(it.key(), value(it.value()));
            return m;
        }
        default:
            break;
        }
        if (type == qMetaTypeId<KeyedArchivablePtr>()) return ref(v.value<KeyedArchivablePtr>());
        std::function<KeyedArchivablePtr(const QVariant &)> toObject;
        {
            // The converter is copied out and called after the lock is released. It may then use
            // the registry itself; the lock is not recursive, so registering from under it would
            // deadlock.
            QReadLocker locker(&registry().lock);
            toObject = registry().toObject.value(type);
        }
        // A converter that returns null archives the value as null without a failure.
        if (toObject) return ref(toObject(v));
        fail(QStringLiteral("value of type %1 cannot be archived").arg(QString::fromLatin1(v.typeName())));
        return QCborValue(nullptr);
    }

    // Writes into the innermost object being encoded. With no object on the stack there is no map
    // to write to, which counts as a failure. A key used twice keeps the later value.
    void put(const QString &key, const QCborValue &v)
    {
        if (stack.empty()) {
            fail(QStringLiteral("encoding outside an object"));
            return;
        }
        stack.back().insert(key, v);
    }

    // Keeps the first message, since later failures are often only results of it.
    void fail(const QString &message)
    {
        if (failure.isEmpty()) failure = message;
    }

    // Builds the outer map: $archiver, $version, $top with the root under rootKey, and $objects.
    // It must run after the root has been encoded, because objects is complete only then. Encoding
    // errors carry code 1, decoding errors code 2.
    QByteArray finish(const QString &rootKey, const QCborValue &root, QYLError *error)
    {
        if (!failure.isEmpty()) {
            QYLError::set(error, kErrorDomain, 1, failure);
            return {};
        }
        QCborMap top;
        top.insert(rootKey, root);
        QCborMap archive;
        archive.insert(QStringLiteral("$archiver"), QString::fromLatin1(kArchiverName));
        archive.insert(QStringLiteral("$version"), kVersion);
        archive.insert(QStringLiteral("$top"), top);
        archive.insert(QStringLiteral("$objects"), objects);
        return archive.toCborValue().toCbor();
    }
};

// Registering a name again replaces its decoder.
void KeyedArchiver::registerClass(const QString &className, Decoder decoder)
{
    QWriteLocker locker(&registry().lock);
    registry().decoders.insert(className, std::move(decoder));
}

bool KeyedArchiver::isClassRegistered(const QString &className)
{
    QReadLocker locker(&registry().lock);
    return registry().decoders.contains(className);
}

// className must equal what archiveClassName() returns for the objects toObject makes, because
// decoding looks up toVariant by that name. The class also needs its own decoder through
// registerClass.
void KeyedArchiver::registerVariantConverters(int metaTypeId, const QString &className, ToObject toObject,
                                              ToVariant toVariant)
{
    QWriteLocker locker(&registry().lock);
    registry().toObject.insert(metaTypeId, std::move(toObject));
    registry().toVariant.insert(className, std::move(toVariant));
}

// A null root is no error: it gives a valid archive with null under rootKey.
QByteArray KeyedArchiver::archivedData(const KeyedArchivablePtr &root, const QString &rootKey, QYLError *error)
{
    Impl impl;
    const QCborValue r = impl.ref(root);
    return impl.finish(rootKey, r, error);
}

QByteArray KeyedArchiver::archivedValue(const QVariant &root, const QString &rootKey, QYLError *error)
{
    Impl impl;
    const QCborValue r = impl.value(root);
    return impl.finish(rootKey, r, error);
}

// The argument is evaluated before put() runs, so a nested object has already pushed and popped
// its own map and the field lands in the map of the object that asked for it.
void KeyedArchiver::encodeObject(const QString &key, const KeyedArchivablePtr &object) { d->put(key, d->ref(object)); }
void KeyedArchiver::encodeValue(const QString &key, const QVariant &value) { d->put(key, d->value(value)); }
void KeyedArchiver::encodeBool(const QString &key, bool v) { d->put(key, QCborValue(v)); }
void KeyedArchiver::encodeInt(const QString &key, qint64 v) { d->put(key, QCborValue(v)); }
void KeyedArchiver::encodeDouble(const QString &key, double v) { d->put(key, QCborValue(v)); }
void KeyedArchiver::encodeString(const QString &key, const QString &v) { d->put(key, QCborValue(v)); }
void KeyedArchiver::encodeBytes(const QString &key, const QByteArray &v) { d->put(key, QCborValue(v)); }
void KeyedArchiver::encodeDate(const QString &key, const QDateTime &v) { d->put(key, QCborValue(v)); }
void KeyedArchiver::fail(const QString &message) { d->fail(message); }

// ---------------------------------------------------------------- decoding

class KeyedUnarchiver::Impl {
public:
    // Names must match exactly. A class derived from a listed one needs its own entry if it
    // archives under another name.
    QSet<QString> allowed;
    QCborArray objects;
    // Runs parallel to objects and state, one entry per table index. Handing out the stored
    // pointer again is what restores sharing.
    std::vector<KeyedArchivablePtr> decoded;
    std::vector<char> state;            // 0 not decoded, 1 being decoded, 2 done
    // Maps of the objects being decoded, innermost last; the decode methods read from the last
    // one.
    std::vector<QCborMap> stack;
    QString failure;
    int depth = 0;

    void fail(const QString &message)
    {
        if (failure.isEmpty()) failure = message;
    }

    // Checks the envelope and sizes the decoding tables, but decodes no object. object() relies on
    // decoded and state being as long as objects, so this must succeed first.
    bool open(const QByteArray &data, const QString &rootKey, QCborValue *root)
    {
        QCborParserError parseError;
        const QCborValue archive = QCborValue::fromCbor(data, &parseError);
        if (parseError.error != QCborError::NoError) {
            fail(QStringLiteral("malformed archive: ") + parseError.errorString());
            return false;
        }
        if (!archive.isMap()) {
            fail(QStringLiteral("not an archive"));
            return false;
        }
        const QCborMap map = archive.toMap();
        if (map.value(QStringLiteral("$archiver")).toString() != QLatin1String(kArchiverName)) {
            fail(QStringLiteral("not an archive of this kind"));
            return false;
        }
        const QCborValue version = map.value(QStringLiteral("$version"));
        if (!version.isInteger() || version.toInteger() != kVersion) {
            fail(QStringLiteral("unsupported archive version"));
            return false;
        }
        const QCborValue objectsValue = map.value(QStringLiteral("$objects"));
        const QCborValue top = map.value(QStringLiteral("$top"));
        if (!objectsValue.isArray() || !top.isMap()) {
            fail(QStringLiteral("archive without objects or top"));
            return false;
        }
        objects = objectsValue.toArray();
        decoded.assign(size_t(objects.size()), nullptr);
        state.assign(size_t(objects.size()), 0);
        const QCborMap topMap = top.toMap();
        if (!topMap.contains(rootKey)) {
            fail(QStringLiteral("no value under the root key"));
            return false;
        }
        *root = topMap.value(rootKey);
        return true;
    }

    // Resolves a reference, running the class's decoder on first use. A null result is ambiguous:
    // stored null gives it without a failure, so callers tell the two apart by failure.
    KeyedArchivablePtr object(const QCborValue &v)
    {
        if (v.isNull() || v.isUndefined()) return nullptr;
        if (!v.isTag() || v.tag() != kRefTag || !v.taggedValue().isInteger()) {
            fail(QStringLiteral("expected an object reference"));
            return nullptr;
        }
        const qint64 index = v.taggedValue().toInteger();
        // With three objects, indexes 0 to 2 are valid; -1 and 3 fail here before they can index
        // the vectors.
        if (index < 0 || index >= objects.size()) {
            fail(QStringLiteral("object reference out of range"));
            return nullptr;
        }
        const size_t i = size_t(index);
        if (state[i] == 2) return decoded[i];
        // The object's decoder is still running further up the call chain, so there is no finished
        // object to return. If object 0 refers to 1 and 1 refers to 0, the second visit to 0 ends
        // here instead of recursing.
        if (state[i] == 1) {
            fail(QStringLiteral("reference cycle in archive"));
            return nullptr;
        }
        const QCborValue entry = objects.at(index);
        if (!entry.isMap()) {
            fail(QStringLiteral("malformed object"));
            return nullptr;
        }
        const QCborMap map = entry.toMap();
        const QCborValue cls = map.value(QStringLiteral("$class"));
        if (!cls.isString()) {
            fail(QStringLiteral("object without class"));
            return nullptr;
        }
        const QString className = cls.toString();
        // Done for nested objects as well as the root, and before the decoder is looked up or run.
        // Table entries nothing refers to are not checked, as they are never decoded.
        if (!allowed.contains(className)) {
            fail(QStringLiteral("class not allowed: ") + className);
            return nullptr;
        }
        KeyedArchiver::Decoder decoder;
        {
            // Copied out so that the decoder runs unlocked: it usually decodes nested objects,
            // which take this lock again.
            QReadLocker locker(&registry().lock);
            decoder = registry().decoders.value(className);
        }
        if (!decoder) {
            fail(QStringLiteral("class not registered: ") + className);
            return nullptr;
        }
        if (++depth > kMaxDepth) {
            --depth;
            fail(QStringLiteral("archive too deep"));
            return nullptr;
        }
        // Set before the decoder runs, since the cycle check above depends on it.
        state[i] = 1;
        stack.push_back(map);
        KeyedUnarchiver coder(this);
        KeyedArchivablePtr result;
        try {
            result = decoder(coder);
        } catch (...) {
            // Catching here turns an exception into an ordinary failure and lets the stack and
            // depth be restored below.
            fail(QStringLiteral("decoder of %1 failed").arg(className));
            result = nullptr;
        }
        stack.pop_back();
        --depth;
        // Only fills in a message when the decoder returned null without a reason; a more exact
        // one from deeper down stays.
        if (!result && failure.isEmpty()) fail(QStringLiteral("could not decode ") + className);
        state[i] = 2;
        // A decoder may return an object although one of its fields failed. That object is
        // dropped, so a partly decoded one is not handed out.
        decoded[i] = failure.isEmpty() ? result : nullptr;
        return decoded[i];
    }

    // Counterpart of the encoder's value(): returns an invalid QVariant at once after a failure
    // and counts nesting for lists and maps.
    QVariant value(const QCborValue &v)
    {
        if (!failure.isEmpty()) return {};
        if (++depth > kMaxDepth) {
            --depth;
            fail(QStringLiteral("archive too deep"));
            return {};
        }
        QVariant out = convert(v);
        --depth;
        return out;
    }

    QVariant convert(const QCborValue &v)
    {
        switch (v.type()) {
        case QCborValue::Null:
        case QCborValue::Undefined:
            return {};
        case QCborValue::False:
            return false;
        case QCborValue::True:
            return true;
        case QCborValue::Integer:
            return QVariant(qint64(v.toInteger()));
        case QCborValue::Double:
            return v.toDouble();
        case QCborValue::String:
            return textOf(v);
        case QCborValue::ByteArray:
            return bytesOf(v);
        case QCborValue::DateTime:
            return v.toDateTime();
        case QCborValue::Array: {
            QVariantList list;
            const QCborArray a = v.toArray();
            list.reserve(a.size());
            for (const QCborValue &e : a) list.append(value(e));
            return list;
        }
        case QCborValue::Map: {
            QVariantMap map;
            const QCborMap m = v.toMap();
            for (auto it = m.begin(); it != m.end(); ++it) {
                // CBOR allows keys of other types, but a QVariantMap has only text keys, so the
                // map is refused rather than its keys converted.
                if (!it.key().isString()) {
                    fail(QStringLiteral("map key is not text"));
                    return {};
                }
                map.insert(it.key().toString(), value(it.value()));
            }
            return map;
        }
        case QCborValue::Tag:
            if (v.tag() == kRefTag) {
                KeyedArchivablePtr obj = object(v);
                // A tagged reference gives null only after a failure, so the empty result here is
                // not mistaken for a stored null by callers that check failure.
                if (!obj) return {};
                std::function<QVariant(const KeyedArchivablePtr &)> toVariant;
                {
                    QReadLocker locker(&registry().lock);
                    toVariant = registry().toVariant.value(obj->archiveClassName());
                }
                if (toVariant) {
                    QVariant wrapped = toVariant(obj);
                    // A converter can decline by returning an invalid QVariant; the caller then
                    // gets the object pointer itself, as for classes without a converter.
                    if (wrapped.isValid()) return wrapped;
                }
                return QVariant::fromValue(obj);
            }
            fail(QStringLiteral("unsupported tag"));
            return {};
        default:
            // Also reached by types Qt makes from standard tags, such as URLs and UUIDs, which the
            // encoder does not write.
            fail(QStringLiteral("unsupported value"));
            return {};
        }
    }

    // A missing key and a call outside an object both read as undefined, which the typed decode
    // methods answer with a default and no failure.
    QCborValue field(const QString &key) const
    {
        if (stack.empty()) return QCborValue(QCborValue::Undefined);
        return stack.back().value(key);
    }
};

// Returns null both for a failure and for an archived null root; only the failure sets error.
KeyedArchivablePtr KeyedUnarchiver::unarchivedObject(const QByteArray &data, const QSet<QString> &allowedClasses,
                                                     const QString &rootKey, QYLError *error)
{
    Impl impl;
    impl.allowed = allowedClasses;
    QCborValue root;
    KeyedArchivablePtr result;
    if (impl.open(data, rootKey, &root)) result = impl.object(root);
    if (!impl.failure.isEmpty()) {
        QYLError::set(error, kErrorDomain, 2, impl.failure);
        return nullptr;
    }
    return result;
}

// An invalid QVariant may be a stored null, so ok is what tells success from failure. It may be
// null if the caller does not need it.
QVariant KeyedUnarchiver::unarchivedValue(const QByteArray &data, const QSet<QString> &allowedClasses, bool *ok,
                                          const QString &rootKey, QYLError *error)
{
    Impl impl;
    impl.allowed = allowedClasses;
    QCborValue root;
    QVariant result;
    if (impl.open(data, rootKey, &root)) result = impl.value(root);
    const bool success = impl.failure.isEmpty();
    if (ok) *ok = success;
    if (!success) {
        QYLError::set(error, kErrorDomain, 2, impl.failure);
        return {};
    }
    return result;
}

// True also for a key stored with null, which lets a decoder tell that from a missing key.
bool KeyedUnarchiver::containsValue(const QString &key) const
{
    return !d->stack.empty() && d->stack.back().contains(key);
}

KeyedArchivablePtr KeyedUnarchiver::decodeObject(const QString &key)
{
    if (!containsValue(key)) return nullptr;
    return d->object(d->field(key));
}

QVariant KeyedUnarchiver::decodeValue(const QString &key)
{
    if (!containsValue(key)) return {};
    return d->value(d->field(key));
}

// Accepts an integer too, non-zero being true. Null or a missing key gives false; another type
// fails the whole archive.
bool KeyedUnarchiver::decodeBool(const QString &key)
{
    const QCborValue v = d->field(key);
    if (v.isBool()) return v.toBool();
    if (v.isInteger()) return v.toInteger() != 0;
    if (!v.isUndefined() && !v.isNull()) fail(QStringLiteral("expected a boolean under ") + key);
    return false;
}

// Booleans read as 1 or 0, but a double is refused even when whole: 3.0 fails instead of becoming
// 3.
qint64 KeyedUnarchiver::decodeInt(const QString &key)
{
    const QCborValue v = d->field(key);
    if (v.isInteger()) return v.toInteger();
    if (v.isBool()) return v.toBool() ? 1 : 0;
    if (!v.isUndefined() && !v.isNull()) fail(QStringLiteral("expected an integer under ") + key);
    return 0;
}

// Integers are accepted and widened, so a stored 2 reads as 2.0; beyond 2^53 they may be rounded.
double KeyedUnarchiver::decodeDouble(const QString &key)
{
    const QCborValue v = d->field(key);
    if (v.isDouble() || v.isInteger()) return v.toDouble();
    if (!v.isUndefined() && !v.isNull()) fail(QStringLiteral("expected a number under ") + key);
    return 0;
}

// A null string means a missing key, a stored null or a failure, while stored empty text comes
// back empty but not null. decodeBytes keeps the same distinction.
QString KeyedUnarchiver::decodeString(const QString &key)
{
    const QCborValue v = d->field(key);
    if (v.isString()) return textOf(v);
    if (!v.isUndefined() && !v.isNull()) fail(QStringLiteral("expected text under ") + key);
    return {};
}

QByteArray KeyedUnarchiver::decodeBytes(const QString &key)
{
    const QCborValue v = d->field(key);
    if (v.isByteArray()) return bytesOf(v);
    if (!v.isUndefined() && !v.isNull()) fail(QStringLiteral("expected bytes under ") + key);
    return {};
}

QDateTime KeyedUnarchiver::decodeDate(const QString &key)
{
    const QCborValue v = d->field(key);
    if (v.isDateTime()) return v.toDateTime();
    if (!v.isUndefined() && !v.isNull()) fail(QStringLiteral("expected a date under ") + key);
    return {};
}

void KeyedUnarchiver::fail(const QString &message) { d->fail(message); }
// Lets a decoder stop early; the typed getters go on returning values after a failure, so their
// results alone do not show it.
bool KeyedUnarchiver::failed() const { return !d->failure.isEmpty(); }
const QSet<QString> &KeyedUnarchiver::allowedClasses() const { return d->allowed; }
