/*
 * Converts model objects to and from dictionaries and archives, driven by class objects that list
 * each model class's properties, key paths, transformers and version. Loading runs from decode
 * through migration and initWithExternalRepresentation, which maps paths to property keys, to
 * initWithDictionary, which validates and sets each value and then calls didLoadModelInstance.
 * Saving goes the other way, from dictionaryValueInFormat through externalRepresentationInFormat
 * to encodeWithCoder. Class lookups start at the model's own class and climb the superclasses. Key
 * lists and transformers are cached per class behind a shared lock.
 */
#include "pdfkit/values/QYLPDFOSModel.h"
#include "pdfkit/values/QYLPDFValue.h"
#include <QSet>
#include <limits>
#include <mutex>

namespace {

// Encoding and decoding share these texts; changing one leaves existing archives unreadable under
// the new key or format.
const QString kExternalRepresentationKey = QString::fromLatin1(QYLPDFOSModelExternalRepresentationKey);
const QString kVersionKey = QString::fromLatin1(QYLPDFOSModelVersionKey);
const QString kArchiveFormat = QString::fromLatin1(QYLPDFOSModelKeyedArchiveFormat);

// Matches only a QVariant holding exactly QYLPDFOSModelPtr. The pointer inside may still be null,
// so callers test it before use.
bool isModel(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<QYLPDFOSModelPtr>();
}

bool isMap(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantHash;
}

bool isList(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
}

bool isNumber(const QVariant &v) { return QYLPDFOSIsNumberValue(v); }

// Keeps the first occurrence and the order: a, b, a becomes a, b.
QStringList uniqueKeys(const QStringList &keys)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &k : keys) {
        if (seen.contains(k)) continue;
        seen.insert(k);
        out.append(k);
    }
    return out;
}

// The value at a dot-separated path through nested dictionaries.
QVariant valueAtPath(const QVariantMap &root, const QString &path, bool *found)
{
    *found = false;
    // A path without a dot is a single component, so plain keys take the same route. A key that
    // itself contains a dot cannot be reached.
    const QStringList components = path.split(QLatin1Char('.'));
    QVariant current = root;
    for (const QString &c : components) {
        if (current.typeId() == QMetaType::QVariantMap) {
            // The local copy keeps the entries alive while current, which held the map, is
            // overwritten with one of them.
            const QVariantMap m = current.toMap();
            auto it = m.constFind(c);
            if (it == m.constEnd()) return {};
            current = it.value();
        } else if (current.typeId() == QMetaType::QVariantHash) {
            const QVariantHash h = current.toHash();
            auto it = h.constFind(c);
            if (it == h.constEnd()) return {};
            current = it.value();
        } else {
            return {};
        }
    }
    *found = true;
    return current;
}

// Sets `value` at components[i...] below `map`. With `create`, missing dictionaries on the way
// are made; without it the value lands only where the enclosing dictionaries exist. A value
// that is not a dictionary in the way stops the walk.
bool setAtPath(QVariantMap &map, const QStringList &components, qsizetype i, const QVariant &value, bool create)
{
    // For path "a.b", value 1 and an empty map, `create` first puts an empty dictionary under "a",
    // then the recursion puts 1 under "b", giving {a: {b: 1}}. Without `create` the map stays
    // empty.
    const QString &c = components.at(i);
    if (i == components.size() - 1) {
        map.insert(c, value);
        return true;
    }
    auto it = map.find(c);
    if (it == map.end()) {
        if (!create) return false;
        it = map.insert(c, QVariantMap());
    }
    if (it.value().typeId() != QMetaType::QVariantMap) return false;
    QVariantMap child = it.value().toMap();
    const bool done = setAtPath(child, components, i + 1, value, create);
    // child is a copy, so the change made below reaches the parent only through this assignment.
    it.value() = child;
    return done;
}

QString quoted(const QString &s)
{
    QString out = s;
    // Backslashes must be doubled before quotes are escaped; in the other order the backslash
    // added for each quote would be doubled too.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString oneLine(QString s)
{
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

} // namespace

// ---------------------------------------------------------------- class object

QYLPDFOSModelClass::QYLPDFOSModelClass(Definition definition) : m_def(std::move(definition))
{
    const QString name = m_def.className;
    // The registered closure keeps `this`, so a class object has to outlive all decoding and must
    // not move. Function-local statics such as the one in staticModelClass meet this.
    KeyedArchiver::registerClass(name, [this](KeyedUnarchiver &coder) -> KeyedArchivablePtr { return decode(coder); });
    KeyedArchiver::registerVariantType<QYLPDFOSModel>(name);
    QYLPDFValue::addArchiveClass(name);
}

// A class counts as a subclass of itself. Classes are told apart by address, so there must be one
// class object per model class.
bool QYLPDFOSModelClass::isSubclassOf(const QYLPDFOSModelClass &other) const
{
    for (const QYLPDFOSModelClass *c = this; c; c = c->superclass())
        if (c == &other) return true;
    return false;
}

QYLPDFOSModelPtr QYLPDFOSModelClass::createInstance() const
{
    return m_def.create ? m_def.create() : nullptr;
}

// A propertyKeys function replaces the whole list, inherited keys included. Otherwise inherited
// keys come first and a redeclared key keeps its inherited place: a, b from the superclass and b,
// c here give a, b, c.
QStringList QYLPDFOSModelClass::propertyKeysInFormat(const QString &format) const
{
    if (m_def.propertyKeys) return uniqueKeys(m_def.propertyKeys(format));
    QStringList keys = m_def.superclass ? m_def.superclass->propertyKeysInFormat(format) : QStringList();
    for (const Property &p : m_def.properties)
        if (!keys.contains(p.key)) keys.append(p.key);
    return keys;
}

// Starts from the inherited paths and lets the class's own entries overwrite them. A property
// missing from the result is stored under its own key, a default which the callers supply.
QHash<QString, QString> QYLPDFOSModelClass::keyPathsByPropertyKeyForExternalRepresentationFormat(
    const QString &format) const
{
    QHash<QString, QString> paths =
        m_def.superclass ? m_def.superclass->keyPathsByPropertyKeyForExternalRepresentationFormat(format)
                         : QHash<QString, QString>();
    if (m_def.keyPaths) {
        const QHash<QString, QString> own = m_def.keyPaths(format);
        for (auto it = own.cbegin(); it != own.cend(); ++it) paths.insert(it.key(), it.value());
    }
    return paths;
}

// The version is optional in a definition, so an explicit 0 in a subclass hides a higher inherited
// number, while an unset one inherits it.
quint64 QYLPDFOSModelClass::modelVersion() const
{
    for (const QYLPDFOSModelClass *c = this; c; c = c->superclass())
        if (c->m_def.modelVersion) return *c->m_def.modelVersion;
    return 0;
}

// The nearest migrate function does the whole job; one further up is not called after it, so it
// must cover inherited properties as well. With none defined the representation passes unchanged,
// and an empty optional makes decode give up.
std::optional<QVariantMap> QYLPDFOSModelClass::migrateExternalRepresentation(const QVariantMap &representation,
                                                                             const QString &format,
                                                                             quint64 fromVersion) const
{
    for (const QYLPDFOSModelClass *c = this; c; c = c->superclass())
        if (c->m_def.migrate) return c->m_def.migrate(representation, format, fromVersion);
    return representation;
}

QYLPDFOSValueTransformerPtr QYLPDFOSModelClass::propertyTransformer(const QString &key) const
{
    for (const QYLPDFOSModelClass *c = this; c; c = c->superclass()) {
        auto it = c->m_def.transformers.constFind(key);
        // An entry with an empty function ends the search with no transformer, which lets a
        // subclass switch off an inherited one.
        if (it != c->m_def.transformers.constEnd()) return it.value() ? it.value()() : nullptr;
    }
    return nullptr;
}

// The result points into the class definition and is valid as long as the class object. A property
// redeclared in a subclass hides the inherited one.
const QYLPDFOSModelClass::Property *QYLPDFOSModelClass::property(const QString &key) const
{
    for (const QYLPDFOSModelClass *c = this; c; c = c->superclass())
        for (const Property &p : c->m_def.properties)
            if (p.key == key) return &p;
    return nullptr;
}

const QYLPDFOSModelClass::Merger *QYLPDFOSModelClass::merger(const QString &key) const
{
    for (const QYLPDFOSModelClass *c = this; c; c = c->superclass()) {
        auto it = c->m_def.mergers.constFind(key);
        // Unlike in propertyTransformer, an empty function here is passed over and the search goes
        // on in the superclass.
        if (it != c->m_def.mergers.constEnd() && it.value()) return &it.value();
    }
    return nullptr;
}

const QYLPDFOSModelClass::LegacyDecoder *QYLPDFOSModelClass::legacyDecoder() const
{
    for (const QYLPDFOSModelClass *c = this; c; c = c->superclass())
        if (c->m_def.legacyDecoder) return &c->m_def.legacyDecoder;
    return nullptr;
}

QStringList QYLPDFOSModelClass::cachedPropertyKeysInFormat(const QString &format) const
{
    // The key list is computed once per format and kept, so a class's propertyKeys function has to
    // give the same answer each time.
    const QString cacheKey = format.isNull() ? QStringLiteral("Default") : format;
    {
        std::shared_lock<std::shared_mutex> reading(m_cacheLock);
        auto it = m_propertyKeysCache.constFind(cacheKey);
        if (it != m_propertyKeysCache.constEnd()) return it.value();
    }
    // Computed outside the lock: the class's functions may ask the class again.
    const QStringList keys = propertyKeysInFormat(format);
    std::unique_lock<std::shared_mutex> writing(m_cacheLock);
    // Another thread may have stored the list between the two locks; its entry is then kept, and
    // the return copies it while the lock is still held.
    auto it = m_propertyKeysCache.find(cacheKey);
    if (it == m_propertyKeysCache.end()) it = m_propertyKeysCache.insert(cacheKey, keys);
    return it.value();
}

QYLPDFOSValueTransformerPtr QYLPDFOSModelClass::transformerForPropertyKey(const QString &key,
                                                                         const QString &format) const
{
    const QString formatKey = format.isEmpty() ? QStringLiteral("default") : format;
    {
        std::shared_lock<std::shared_mutex> reading(m_cacheLock);
        auto f = m_transformerCache.constFind(formatKey);
        if (f != m_transformerCache.constEnd()) {
            auto t = f.value().constFind(key);
            if (t != f.value().constEnd()) return t.value();   // nullptr marks "none"
        }
    }
    // The factory runs without the lock, so two threads may each make a transformer; the first one
    // stored is returned to both. The search depends on the key alone, and the format only selects
    // the cache slot. A nullptr result is cached as well, so properties without a transformer are
    // not searched again.
    QYLPDFOSValueTransformerPtr found = propertyTransformer(key);
    std::unique_lock<std::shared_mutex> writing(m_cacheLock);
    QHash<QString, QYLPDFOSValueTransformerPtr> &perFormat = m_transformerCache[formatKey];
    auto t = perFormat.find(key);
    if (t == perFormat.end()) t = perFormat.insert(key, found);
    return t.value();
}

QYLPDFOSModelPtr QYLPDFOSModelClass::modelWithDictionary(const QYLPDFOSOrderedVariantDictionary &dictionary) const
{
    QYLPDFOSModelPtr model = createInstance();
    // A model that fails part way is dropped here, so callers get a fully loaded model or nullptr.
    if (!model || !model->initWithDictionary(dictionary)) return nullptr;
    return model;
}

QYLPDFOSModelPtr QYLPDFOSModelClass::modelWithDictionary(const QVariantMap &dictionary) const
{
    QYLPDFOSOrderedVariantDictionary ordered(dictionary.size());
    // QVariantMap iterates in ascending key order, so that is the order in which the properties
    // are set, not the order of declaration.
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) ordered.setObject(it.value(), it.key());
    return modelWithDictionary(ordered);
}

QYLPDFOSModelPtr QYLPDFOSModelClass::modelWithExternalRepresentation(const QVariant &representation,
                                                                    const QString &format) const
{
    if (!isMap(representation)) return nullptr;
    QYLPDFOSModelPtr model = createInstance();
    if (!model || !model->initWithExternalRepresentation(representation, format)) return nullptr;
    return model;
}

QYLPDFOSModelPtr QYLPDFOSModelClass::decode(KeyedUnarchiver &coder) const
{
    const QVariant representation =
        coder.containsValue(kExternalRepresentationKey) ? coder.decodeValue(kExternalRepresentationKey) : QVariant();
    if (coder.failed()) return nullptr;
    // No representation means the older archive form, which only a class with a legacy decoder,
    // its own or inherited, can read.
    if (!representation.isValid()) {
        // An archive of the older form, without a representation.
        const LegacyDecoder *legacy = legacyDecoder();
        QYLPDFOSModelPtr model = createInstance();
        if (!legacy || !model || !(*legacy)(*model, coder) || coder.failed()) return nullptr;
        // This route bypasses initWithDictionary, so the load hook has to be called here.
        model->didLoadModelInstance();
        return model;
    }
    if (!isMap(representation)) return nullptr;
    QVariantMap current = representation.toMap();
    // An archive without a version is taken as current and is not migrated.
    if (coder.containsValue(kVersionKey)) {
        const QVariant version = coder.decodeValue(kVersionKey);
        if (coder.failed()) return nullptr;
        // toLongLong would also convert a text such as "2", so the stored type is checked first.
        if (version.typeId() != QMetaType::LongLong && version.typeId() != QMetaType::Int) return nullptr;
        const qint64 archived = version.toLongLong();
        if (archived < 0) return nullptr;
        const quint64 ours = modelVersion();
        // With a class version of 3, an archive of version 4 is refused, 3 is read as it stands
        // and 2 goes through migration first.
        if (quint64(archived) > ours) return nullptr;
        if (quint64(archived) < ours) {
            std::optional<QVariantMap> migrated = migrateExternalRepresentation(current, kArchiveFormat, quint64(archived));
            if (!migrated) return nullptr;
            current = *migrated;
        }
    }
    return modelWithExternalRepresentation(current, kArchiveFormat);
}

// ---------------------------------------------------------------- model

const QYLPDFOSModelClass &QYLPDFOSModel::staticModelClass()
{
    // Built on first use, once even when several threads ask, and kept at one address, which the
    // identity comparisons rely on.
    static const QYLPDFOSModelClass cls(QYLPDFOSModelDefinition<QYLPDFOSModel>(QStringLiteral("QYLPDFOSModel"), nullptr));
    return cls;
}

bool QYLPDFOSModel::initWithDictionary(const QYLPDFOSOrderedVariantDictionary &dictionary)
{
    const QYLPDFOSModelClass &cls = modelClass();
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
        // Validators and setters see an invalid QVariant for nothing, not the null object that the
        // dictionary holds.
        const QVariant value = isNullObject(it.value()) ? QVariant() : it.value();
        const QYLPDFOSModelClass::Property *p = cls.property(it.key());
        // Properties set before a failure stay set, so a model for which this returns false must
        // not be used. An unknown key fails the load as well as a refused value.
        if (!p || !p->set) return false;
        if (p->validate && !p->validate(value)) return false;
        p->set(*this, value);
    }
    // Runs only once all values are in place, so the hook can rely on the properties together.
    didLoadModelInstance();
    return true;
}

bool QYLPDFOSModel::initWithExternalRepresentation(const QVariant &representation, const QString &format)
{
    if (!isMap(representation)) return false;
    QVariantMap map;
    if (representation.typeId() == QMetaType::QVariantMap) {
        map = representation.toMap();
    } else {
        const QVariantHash hash = representation.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it) map.insert(it.key(), it.value());
    }
    const QYLPDFOSModelClass &cls = modelClass();
    const QHash<QString, QString> paths = cls.keyPathsByPropertyKeyForExternalRepresentationFormat(format);
    QYLPDFOSOrderedVariantDictionary values(map.size());
    for (const QString &key : cls.cachedPropertyKeysInFormat(format)) {
        bool found = false;
        QVariant value = valueAtPath(map, paths.value(key, key), &found);
        // A key absent from the representation leaves its property at its initial value, whereas a
        // null that is present is passed on and set as nothing.
        if (!found) continue;
        if (QYLPDFOSValueTransformerPtr t = cls.transformerForPropertyKey(key, format)) {
            value = t->transformedValue(isNullObject(value) ? QVariant() : value);
            // A transformer that gives no value yields the null object, which initWithDictionary
            // turns back into an invalid QVariant for the setter.
            if (!value.isValid()) value = nullObject();
        }
        values.setObject(value, key);
    }
    return initWithDictionary(values);
}

QVariant QYLPDFOSModel::valueForKey(const QString &key) const
{
    const QYLPDFOSModelClass::Property *p = modelClass().property(key);
    return p && p->get ? p->get(*this) : QVariant();
}

// Applies the same checks as initWithDictionary to one property, but does not call
// didLoadModelInstance. The property is untouched when this returns false.
bool QYLPDFOSModel::setValueForKey(const QVariant &value, const QString &key)
{
    const QYLPDFOSModelClass::Property *p = modelClass().property(key);
    if (!p || !p->set) return false;
    const QVariant v = isNullObject(value) ? QVariant() : value;
    if (p->validate && !p->validate(v)) return false;
    p->set(*this, v);
    return true;
}

bool QYLPDFOSModel::validateValue(const QVariant &value, const QString &key) const
{
    const QYLPDFOSModelClass::Property *p = modelClass().property(key);
    if (!p) return false;
    // A property without a validator accepts any value. A true result does not promise that the
    // property has a setter.
    return !p->validate || p->validate(isNullObject(value) ? QVariant() : value);
}

QYLPDFOSOrderedVariantDictionary QYLPDFOSModel::dictionaryValueInFormat(const QString &format) const
{
    const QStringList keys = modelClass().cachedPropertyKeysInFormat(format);
    QYLPDFOSOrderedVariantDictionary values(keys.size());
    for (const QString &key : keys) {
        const QVariant v = valueForKey(key);
        // Each listed key gets an entry, even when its property has no value, so consumers can
        // tell a null property from one outside the format.
        values.setObject(isNullObject(v) ? nullObject() : v, key);
    }
    return values;
}

QVariantMap QYLPDFOSModel::externalRepresentationInFormat(const QString &format) const
{
    const QYLPDFOSModelClass &cls = modelClass();
    const QYLPDFOSOrderedVariantDictionary values = dictionaryValueInFormat(format);
    const QHash<QString, QString> paths = cls.keyPathsByPropertyKeyForExternalRepresentationFormat(format);
    QVariantMap result;
    for (auto it = values.begin(); it != values.end(); ++it) {
        QVariant value = it.value();
        QYLPDFOSValueTransformerPtr t = cls.transformerForPropertyKey(it.key(), format);
        // A one-way transformer is skipped, and the property's value is written as it is.
        if (t && t->allowsReverseTransformation()) {
            value = t->reverseTransformedValue(isNullObject(value) ? QVariant() : value);
            if (!value.isValid()) value = nullObject();
        }
        const QStringList components = paths.value(it.key(), it.key()).split(QLatin1Char('.'));
        // A null never creates dictionaries on its way. With path "a.b", a null is written only if
        // an earlier key has already made "a", while a null under the plain key "b" is written at
        // the top level.
        setAtPath(result, components, 0, isNullObject(value) ? nullObject() : value, !isNullObject(value));
    }
    return result;
}

void QYLPDFOSModel::mergeValueForKey(const QString &key, const QYLPDFOSModel *model)
{
    // A merger replaces the default step entirely and is called even when model is nullptr, so it
    // must handle that case.
    if (const QYLPDFOSModelClass::Merger *m = modelClass().merger(key)) {
        (*m)(*this, model);
        return;
    }
    // The result is ignored: a value that the validator refuses leaves the property as it was.
    if (model) setValueForKey(model->valueForKey(key), key);
}

void QYLPDFOSModel::mergeValuesForKeysFromModel(const QYLPDFOSModel *model)
{
    // The keys come from this object's class in the default format, not from the class of the
    // other model.
    for (const QString &key : modelClass().cachedPropertyKeysInFormat(QString())) mergeValueForKey(key, model);
}

QYLPDFOSModelPtr QYLPDFOSModel::copy() const
{
    // The copy is loaded like any new model, so validators and didLoadModelInstance run again. A
    // listed property without a setter, or a current value its validator refuses, makes the result
    // nullptr.
    return modelClass().modelWithDictionary(dictionaryValue());
}

QString QYLPDFOSModel::description() const
{
    const QYLPDFOSOrderedVariantDictionary values = dictionaryValue();
    QStringList entries;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QVariant &v = it.value();
        if (isList(v)) {
            // A list shows only its length: three elements under "items" print as "#items" = 3;
            entries << quoted(QLatin1Char('#') + it.key()) + QStringLiteral(" = ") + QString::number(v.toList().size())
                    + QLatin1Char(';');
            continue;
        }
        QString text;
        if (isNullObject(v)) text = QStringLiteral("<null>");
        else if (isModel(v) && v.value<QYLPDFOSModelPtr>()) text = v.value<QYLPDFOSModelPtr>()->description();
        else if (isNumber(v)) text = QYLPDFOSOrderedDictionaryText::text(v, nullptr, 0);
        else if (QYLPDFValue::isName(v)) text = quoted(QYLPDFValue::content(v));
        else text = quoted(QYLPDFOSOrderedDictionaryText::text(v, nullptr, 0));
        entries << quoted(it.key()) + QStringLiteral(" = ") + text + QLatin1Char(';');
    }
    const QString address = QStringLiteral("0x") + QString::number(quintptr(this), 16);
    // All three texts go in through one arg call, so a percent sign in a property value is not
    // read as a placeholder.
    return QStringLiteral("<%1: %2 %3>").arg(modelClass().className(), address, oneLine(entries.join(QLatin1Char(' '))));
}

size_t QYLPDFOSModel::hash() const
{
    size_t h = 0;
    const QYLPDFOSOrderedVariantDictionary values = dictionaryValue();
    // XOR makes the result independent of the order of the properties. valueHash gives 0 for
    // nulls, so they change nothing.
    for (auto it = values.begin(); it != values.end(); ++it) h ^= valueHash(it.value());
    return h;
}

bool QYLPDFOSModel::isEqual(const QYLPDFOSModel *other) const
{
    if (!other) return false;
    if (other == this) return true;
    // Both models must have exactly the same class; an instance of a subclass does not equal one
    // of its superclass even when all shared values match.
    if (&other->modelClass() != &modelClass()) return false;
    for (const QString &key : modelClass().cachedPropertyKeysInFormat(QString()))
        if (!valuesEqual(valueForKey(key), other->valueForKey(key))) return false;
    return true;
}

bool QYLPDFOSModel::valuesEqual(const QVariant &a, const QVariant &b)
{
    const bool aNothing = isNullObject(a), bNothing = isNullObject(b);
    // Nothing equals only nothing, and the code below can count on two real values.
    if (aNothing || bNothing) return aNothing && bNothing;
    if (isModel(a) || isModel(b)) {
        if (!isModel(a) || !isModel(b)) return false;
        const QYLPDFOSModelPtr ma = a.value<QYLPDFOSModelPtr>(), mb = b.value<QYLPDFOSModelPtr>();
        if (!ma || !mb) return !ma && !mb;
        // Models compare by content; comparing the variants directly would only tell whether both
        // point to the same object.
        return ma->isEqual(mb.get());
    }
    if (isList(a) && isList(b)) {
        const QVariantList la = a.toList(), lb = b.toList();
        if (la.size() != lb.size()) return false;
        // Recursion keeps models and names inside lists under the same rules as those at the top
        // level.
        for (qsizetype i = 0; i < la.size(); ++i)
            if (!valuesEqual(la.at(i), lb.at(i))) return false;
        return true;
    }
    if (isMap(a) && isMap(b)) {
        const QVariantMap ma = a.toMap(), mb = b.toMap();
        if (ma.size() != mb.size()) return false;
        for (auto it = ma.cbegin(); it != ma.cend(); ++it) {
            // With equal sizes, finding each key of one map in the other is enough: {a: 1} and {b:
            // 1} fail at "a".
            auto other = mb.constFind(it.key());
            if (other == mb.cend() || !valuesEqual(it.value(), other.value())) return false;
        }
        return true;
    }
    if (QYLPDFValue::isName(a) || QYLPDFValue::isName(b)) return QYLPDFValue::equals(a, b);
    return a == b;
}

// Has to stay in step with valuesEqual: values equal there need the same hash here, so a rule
// changed in one must be changed in the other.
size_t QYLPDFOSModel::valueHash(const QVariant &v)
{
    if (isNullObject(v)) return 0;
    if (isModel(v)) {
        const QYLPDFOSModelPtr m = v.value<QYLPDFOSModelPtr>();
        return m ? m->hash() : 0;
    }
    // Hashing as double gives the integer 1 and the double 1.0 the same hash.
    if (isNumber(v)) return qHash(v.toDouble());
    if (isList(v)) {
        size_t h = 0xa5a5u;
        // Multiplying before adding makes the position count, so lists with the same elements in
        // another order normally hash differently.
        for (const QVariant &e : v.toList()) h = h * 31 + valueHash(e);
        return h;
    }
    if (isMap(v)) {
        size_t h = 0x5a5au;
        const QVariantMap m = v.toMap();
        // XOR ties each key to its value, while the sum does not depend on the order of the
        // entries.
        for (auto it = m.cbegin(); it != m.cend(); ++it) h += qHash(it.key()) ^ valueHash(it.value());
        return h;
    }
    switch (v.typeId()) {
    case QMetaType::QString:
        return qHash(v.toString());
    case QMetaType::QByteArray:
        return qHash(v.toByteArray());
    case QMetaType::QColor:
        return qHash(quint64(v.value<QColor>().rgba64()));
    case QMetaType::QDateTime:
        // The moment in UTC is hashed, so one instant written in two time zones gives one hash, as
        // QDateTime's own equality demands.
        return qHash(v.toDateTime().toMSecsSinceEpoch());
    case QMetaType::QUrl:
        return qHash(v.toUrl());
    default:
        break;
    }
    // A name hashes by its text, exactly as a string of the same text does above.
    if (QYLPDFValue::isName(v)) return qHash(QYLPDFValue::content(v));
    return QYLPDFValue::hash(v);
}

void QYLPDFOSModel::encodeWithCoder(KeyedArchiver &coder) const
{
    coder.encodeValue(kExternalRepresentationKey, externalRepresentationInFormat(kArchiveFormat));
    const quint64 version = modelClass().modelVersion();
    // The version is archived as a signed number, and a larger one would turn negative, which
    // decode refuses.
    if (version > quint64(std::numeric_limits<qint64>::max())) {
        coder.fail(QStringLiteral("model version out of range"));
        return;
    }
    coder.encodeInt(kVersionKey, qint64(version));
}
