#pragma once
// QYLPDFOSModel: the base of the kit's model objects (the kit annotations derive from it).
//
// A model is a bag of named properties. Each model class has one class object
// (QYLPDFOSModelClass) holding its property table: for every property key a getter, a setter
// and a validator, plus the class operations a subclass may give: the property keys per
// format, key paths in external representations, value transformers per key, merge
// functions per key, the model version, the migration of older archives and the reader of
// legacy archives. The table stands in for key-value coding: valueForKey()/setValueForKey()
// go through it.
//
// Declaring a subclass:
//
//   class QYLThing : public QYLPDFOSModel {
//       QYLPDFOS_MODEL(QYLThing)   // leaves the class in a private section
//   public:
//       QString name() const { return m_name; }
//       void setName(const QString &n) { m_name = n; }
//       QColor color() const { return m_color; }
//       void setColor(const QColor &c) { m_color = c; }
//   private:
//       QString m_name;
//       QColor m_color;
//   };
//
//   // in the .cpp:
//   const QYLPDFOSModelClass &QYLThing::staticModelClass()
//   {
//       static const QYLPDFOSModelClass cls(
//           QYLPDFOSModelDefinition<QYLThing>("QYLThing", &QYLPDFOSModel::staticModelClass())
//               .property("name", &QYLThing::name, &QYLThing::setName)
//               .property("color", &QYLThing::color, &QYLThing::setColor)
//               .transformer("color", [] { return someColorTransformer(); })
//               .paths([](const QString &) { return QHash<QString, QString>{{"name", "info.name"}}; })
//               .version(1));
//       return cls;
//   }
//
// Builder calls: property(key, getter, setter[, validator]), readOnlyProperty(key, getter),
// transformer(key, factory or transformer), merger(key, f(M &, const QYLPDFOSModel *other)),
// keys(f(format)), paths(f(format)), version(n), migration(f),
// legacy(f(M &, KeyedUnarchiver &) -> bool).
//
// Rules of the class operations (each is inherited along the superclass chain, as class
// methods are):
// - propertyKeysInFormat(format): the class's own function when given; otherwise the
//   superclass's keys followed by the keys of the class's own table (so a subclass that adds
//   properties adds them to every format). The base class has none.
// - keyPaths...(format): the superclass's paths overlaid with the class's own function's. A key
//   without a path uses itself; paths are dot-separated.
// - transformer(key): the "<key>Transformer" class operation, the same in every format; the
//   nearest class of the chain that gives one wins. Looked up once per class, format and key.
// - merger(key): the key's merge operation; without one, merging copies the other model's
//   value (and does nothing for a nullptr model).
// - modelVersion(): the nearest version given, else 0. migrate(): the nearest migration, else
//   the representation unchanged. legacyDecoder(): the nearest reader, else legacy archives
//   are refused.
//
// Values are QVariants. "Nothing" is an invalid QVariant. Inside dictionaries the null
// object (QYLPDFOSModel::nullObject(), a QVariant of std::nullptr_t) stands for nothing; an
// invalid QVariant found as a dictionary value (as archives give it back) counts as the null
// object too. Typed properties (property() with a getter returning T) convert as
// QYLPDFOSModelValue<T> says: a null QString, an invalid QColor/QYLColor/QDateTime, an empty
// QUrl, a null shared pointer and an empty std::optional are nothing; setting nothing to a property
// gives it a default-constructed value. The default validator accepts nothing and values of
// the property's type (any number for an arithmetic property, a whole number in its type's
// range for an integer one); a refused value makes the
// construction from a dictionary fail. Nested models travel in QVariants as
// std::shared_ptr<QYLPDFOSModel> (QYLPDFOSModelPtr).
//
// Archive (platform/KeyedArchiver): "externalRepresentation" (the external representation
// in the format "QYLPDFOSModelKeyedArchiveFormat") and "QYLPDFOSModelVersion" (the class's
// model version). Reading refuses an archive whose version is higher than the class's,
// migrates one whose version is lower, and reads one without a representation through the
// legacy reader. A class registers its decoder with the archiver (and with the PDF value
// archive classes, so it may travel as an indirect object's apAnnotation) when its class
// object is created: call staticModelClass() once before decoding archives of it.
//
// Thread safety: the class-level caches (property keys and transformers) are shared by all
// threads and guarded by a lock; model instances are not synchronised.
#include "pdfkit/values/QYLPDFOSOrderedDictionary.h"
#include "pdfkit/values/QYLPDFOSValueTransformer.h"
#include "platform/KeyedArchiver.h"
#include "platform/graphics/QYLColor.h"
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <type_traits>

class QYLPDFOSModel;
class QYLPDFOSModelClass;
using QYLPDFOSModelPtr = std::shared_ptr<QYLPDFOSModel>;
Q_DECLARE_METATYPE(std::shared_ptr<QYLPDFOSModel>)

// Fixed names of the model archive.
inline constexpr char QYLPDFOSModelExternalRepresentationKey[] = "externalRepresentation";
inline constexpr char QYLPDFOSModelVersionKey[] = "QYLPDFOSModelVersion";
inline constexpr char QYLPDFOSModelKeyedArchiveFormat[] = "QYLPDFOSModelKeyedArchiveFormat";

// Declares the class object of a model subclass; define staticModelClass() in the .cpp.
#define QYLPDFOS_MODEL(Class)                                                                                       \
public:                                                                                                             \
    static const QYLPDFOSModelClass &staticModelClass();                                                            \
    const QYLPDFOSModelClass &modelClass() const override { return Class::staticModelClass(); }                     \
                                                                                                                    \
private:

// The class object of a model class.
class QYLPDFOSModelClass {
public:
    using Getter = std::function<QVariant(const QYLPDFOSModel &)>;
    using Setter = std::function<void(QYLPDFOSModel &, const QVariant &)>;
    // Whether a value (nothing included) is acceptable for the property.
    using Validator = std::function<bool(const QVariant &)>;
    // Merges the property from `other` (which may be nullptr or of another class).
    using Merger = std::function<void(QYLPDFOSModel &self, const QYLPDFOSModel *other)>;
    using TransformerFactory = std::function<QYLPDFOSValueTransformerPtr()>;
    using KeysInFormat = std::function<QStringList(const QString &format)>;
    using KeyPathsInFormat = std::function<QHash<QString, QString>(const QString &format)>;
    // The representation of the current version, or std::nullopt to refuse the archive.
    using Migration =
        std::function<std::optional<QVariantMap>(const QVariantMap &representation, const QString &format,
                                                 quint64 fromVersion)>;
    // Reads an archive without an external representation into a fresh instance; false refuses it.
    using LegacyDecoder = std::function<bool(QYLPDFOSModel &self, KeyedUnarchiver &coder)>;
    using Factory = std::function<QYLPDFOSModelPtr()>;

    struct Property {
        QString key;
        Getter get;
        Setter set;
        Validator validate;   // empty: every value is acceptable
    };

    struct Definition {
        QString className;
        const QYLPDFOSModelClass *superclass = nullptr;
        Factory create;   // empty for a class without instances of its own
        QList<Property> properties;
        QHash<QString, TransformerFactory> transformers;
        QHash<QString, Merger> mergers;
        KeysInFormat propertyKeys;
        KeyPathsInFormat keyPaths;
        std::optional<quint64> modelVersion;
        Migration migrate;
        LegacyDecoder legacyDecoder;
    };

    explicit QYLPDFOSModelClass(Definition definition);
    QYLPDFOSModelClass(const QYLPDFOSModelClass &) = delete;
    QYLPDFOSModelClass &operator=(const QYLPDFOSModelClass &) = delete;

    const QString &className() const { return m_def.className; }
    const QYLPDFOSModelClass *superclass() const { return m_def.superclass; }
    // True for this class and its subclasses.
    bool isSubclassOf(const QYLPDFOSModelClass &other) const;

    // A plain instance ("alloc init"), or nullptr for a class without a factory.
    QYLPDFOSModelPtr createInstance() const;

    // The class operations (uncached; see the header comment for their inheritance).
    QStringList propertyKeysInFormat(const QString &format = QString()) const;
    QHash<QString, QString> keyPathsByPropertyKeyForExternalRepresentationFormat(const QString &format) const;
    quint64 modelVersion() const;
    std::optional<QVariantMap> migrateExternalRepresentation(const QVariantMap &representation, const QString &format,
                                                             quint64 fromVersion) const;
    // The "<key>Transformer" class operation's transformer, or nullptr when the class has none.
    QYLPDFOSValueTransformerPtr propertyTransformer(const QString &key) const;
    // The nearest table entry for `key`, or nullptr.
    const Property *property(const QString &key) const;
    // The nearest "merge<Key>FromModel:" operation, or nullptr.
    const Merger *merger(const QString &key) const;
    const LegacyDecoder *legacyDecoder() const;

    // Cached forms: filled on first use per format (and key), kept for the process's life.
    QStringList cachedPropertyKeysInFormat(const QString &format = QString()) const;
    QYLPDFOSValueTransformerPtr transformerForPropertyKey(const QString &key, const QString &format) const;

    // New instances; nullptr when a value is refused (or the representation is absent).
    QYLPDFOSModelPtr modelWithDictionary(const QYLPDFOSOrderedVariantDictionary &dictionary) const;
    QYLPDFOSModelPtr modelWithDictionary(const QVariantMap &dictionary) const;
    QYLPDFOSModelPtr modelWithExternalRepresentation(const QVariant &representation, const QString &format) const;

    // Reads an archived model of this class (the archiver's decoder for it).
    QYLPDFOSModelPtr decode(KeyedUnarchiver &coder) const;

private:
    Definition m_def;
    mutable std::shared_mutex m_cacheLock;
    mutable QHash<QString, QStringList> m_propertyKeysCache;
    mutable QHash<QString, QHash<QString, QYLPDFOSValueTransformerPtr>> m_transformerCache;
};

// How a property of type T travels as a QVariant.
template <class T, class = void> struct QYLPDFOSModelValue {
    static bool isNothing(const T &v)
    {
        if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, QByteArray>) return v.isNull();
        else if constexpr (std::is_same_v<T, QColor> || std::is_same_v<T, QDateTime>) return !v.isValid();
        else if constexpr (std::is_same_v<T, QUrl>) return v.isEmpty();
        else return false;
    }
    static QVariant toVariant(const T &v) { return isNothing(v) ? QVariant() : QVariant::fromValue(v); }
    static bool accepts(const QVariant &v)
    {
        if constexpr (std::is_arithmetic_v<T>) {
            const int t = v.typeId();
            const bool number = t == QMetaType::Bool || t == QMetaType::Int || t == QMetaType::UInt
                || t == QMetaType::LongLong || t == QMetaType::ULongLong || t == QMetaType::Double
                || t == QMetaType::Float || t == QMetaType::Long || t == QMetaType::ULong || t == QMetaType::Short
                || t == QMetaType::UShort;
            if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) return number && fitsInteger(v);
            else return number;
        } else if constexpr (std::is_same_v<T, QVariantList>) {
            return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
        } else {
            return v.metaType() == QMetaType::fromType<T>();
        }
    }
    static T fromVariant(const QVariant &v) { return v.isValid() ? v.value<T>() : T(); }

private:
    // An integer property holds a number only when T has it: a whole number in T's range
    // (an archive may hold -1 for an unsigned property, or 1e300).
    static bool fitsInteger(const QVariant &v)
    {
        using L = std::numeric_limits<T>;
        const int t = v.typeId();
        if (t == QMetaType::Double || t == QMetaType::Float) {
            const double d = v.toDouble();
            const double limit = std::ldexp(1.0, L::digits);   // max + 1
            return std::isfinite(d) && d == std::trunc(d) && d < limit && d >= (L::is_signed ? -limit : 0.0);
        }
        if (t == QMetaType::UInt || t == QMetaType::ULongLong || t == QMetaType::ULong || t == QMetaType::UShort)
            return v.toULongLong() <= quint64(L::max());
        const qint64 n = v.toLongLong();
        if constexpr (L::is_signed) return n >= qint64(L::min()) && n <= qint64(L::max());
        else return n >= 0 && quint64(n) <= quint64(L::max());
    }
};
template <> struct QYLPDFOSModelValue<QVariant> {
    static QVariant toVariant(const QVariant &v) { return v; }
    static bool accepts(const QVariant &) { return true; }
    static QVariant fromVariant(const QVariant &v) { return v; }
};
// Kit colours: an invalid QYLColor is nothing, and nothing sets an invalid colour.
template <> struct QYLPDFOSModelValue<QYLColor> {
    static QVariant toVariant(const QYLColor &c) { return c.isValid() ? QVariant::fromValue(c) : QVariant(); }
    static bool accepts(const QVariant &v) { return v.metaType() == QMetaType::fromType<QYLColor>(); }
    static QYLColor fromVariant(const QVariant &v)
    {
        return v.isValid() ? v.value<QYLColor>() : QYLColor::fromQColor(QColor());
    }
};
template <class U> struct QYLPDFOSModelValue<std::optional<U>> {
    static QVariant toVariant(const std::optional<U> &v) { return v ? QYLPDFOSModelValue<U>::toVariant(*v) : QVariant(); }
    static bool accepts(const QVariant &v) { return QYLPDFOSModelValue<U>::accepts(v); }
    static std::optional<U> fromVariant(const QVariant &v)
    {
        if (!v.isValid()) return std::nullopt;
        return QYLPDFOSModelValue<U>::fromVariant(v);
    }
};
// Nested models: carried as QYLPDFOSModelPtr whatever the declared class.
template <class M>
struct QYLPDFOSModelValue<std::shared_ptr<M>, std::enable_if_t<std::is_base_of_v<QYLPDFOSModel, M>>> {
    static QVariant toVariant(const std::shared_ptr<M> &v)
    {
        return v ? QVariant::fromValue(std::static_pointer_cast<QYLPDFOSModel>(v)) : QVariant();
    }
    static bool accepts(const QVariant &v)
    {
        return v.metaType() == QMetaType::fromType<QYLPDFOSModelPtr>()
            && std::dynamic_pointer_cast<M>(v.value<QYLPDFOSModelPtr>()) != nullptr;
    }
    static std::shared_ptr<M> fromVariant(const QVariant &v)
    {
        return std::dynamic_pointer_cast<M>(v.value<QYLPDFOSModelPtr>());
    }
};

class QYLPDFOSModel : public KeyedArchivable {
public:
    QYLPDFOSModel() = default;
    ~QYLPDFOSModel() override = default;

    static const QYLPDFOSModelClass &staticModelClass();
    virtual const QYLPDFOSModelClass &modelClass() const { return staticModelClass(); }

    // The null object of dictionaries, and whether a dictionary value stands for nothing.
    static QVariant nullObject() { return QVariant::fromValue(nullptr); }
    static bool isNullObject(const QVariant &v) { return !v.isValid() || v.typeId() == QMetaType::Nullptr; }

    // Typed construction through M's class object; nullptr when refused.
    template <class M> static std::shared_ptr<M> modelWithDictionary(const QYLPDFOSOrderedVariantDictionary &d)
    {
        return std::dynamic_pointer_cast<M>(M::staticModelClass().modelWithDictionary(d));
    }
    template <class M>
    static std::shared_ptr<M> modelWithExternalRepresentation(const QVariant &representation, const QString &format)
    {
        return std::dynamic_pointer_cast<M>(M::staticModelClass().modelWithExternalRepresentation(representation, format));
    }

    // Sets every entry of the dictionary in its order (the null object sets nothing). Answers
    // false, leaving the properties set so far, when a key is not a property or a value is
    // refused by the property's validator. Calls didLoadModelInstance() on success.
    bool initWithDictionary(const QYLPDFOSOrderedVariantDictionary &dictionary);
    // Reads the representation (a QVariantMap; anything else is absent and answers false):
    // each property key of the format in order, its value at its key path, through the key's
    // transformer; a key without a value is left alone. Then as initWithDictionary.
    bool initWithExternalRepresentation(const QVariant &representation, const QString &format);
    // Called after a model was loaded from a dictionary, a representation or an archive.
    virtual void didLoadModelInstance() {}

    // Key-value access through the property table: nothing for an unknown key; setting an
    // unknown key answers false. validateValue() asks the property's validator.
    // A value the validator refuses is not set either (false).
    QVariant valueForKey(const QString &key) const;
    bool setValueForKey(const QVariant &value, const QString &key);
    bool validateValue(const QVariant &value, const QString &key) const;

    // Property key → value for the format's keys, in key order; nothing is the null object.
    QYLPDFOSOrderedVariantDictionary dictionaryValueInFormat(const QString &format) const;
    QYLPDFOSOrderedVariantDictionary dictionaryValue() const { return dictionaryValueInFormat(QString()); }
    // The values placed at their key paths, through the keys' reverse transformers.
    QVariantMap externalRepresentationInFormat(const QString &format) const;

    // Merging from another model: the key's merger when the class has one (called with `model`
    // even when it is nullptr), else the other model's value for the key is set (nothing
    // happens for a nullptr model).
    void mergeValueForKey(const QString &key, const QYLPDFOSModel *model);
    void mergeValuesForKeysFromModel(const QYLPDFOSModel *model);

    // A new model of the same class made from dictionaryValue(); nullptr when refused.
    QYLPDFOSModelPtr copy() const;

    // "<ClassName: 0x... "key" = value; ...>"; arrays appear as "#key" with their count.
    QString description() const;
    // Exclusive-or of the hashes of the default format's values.
    size_t hash() const;
    // Same object, or exactly the same class with equal values for every default-format key.
    bool isEqual(const QYLPDFOSModel *other) const;
    bool operator==(const QYLPDFOSModel &other) const { return isEqual(&other); }

    // Equality and hashing of single property values as the model uses them.
    static bool valuesEqual(const QVariant &a, const QVariant &b);
    static size_t valueHash(const QVariant &v);

    QString archiveClassName() const override { return modelClass().className(); }
    void encodeWithCoder(KeyedArchiver &coder) const override;
};

// The table builder of a model class M (see the header comment).
template <class M> class QYLPDFOSModelDefinition : public QYLPDFOSModelClass::Definition {
public:
    QYLPDFOSModelDefinition(const QString &name, const QYLPDFOSModelClass *superclassObject)
    {
        className = name;
        superclass = superclassObject;
        if constexpr (std::is_default_constructible_v<M> && !std::is_abstract_v<M>)
            create = [] { return std::static_pointer_cast<QYLPDFOSModel>(std::make_shared<M>()); };
    }

    // A property read by `getter` (a const member function or a callable taking const M &)
    // and written by `setter` (a member function or a callable taking M & and the value).
    // `validator` replaces the default type check.
    template <class G, class S>
    QYLPDFOSModelDefinition &property(const QString &key, G getter, S setter,
                                      QYLPDFOSModelClass::Validator validator = {})
    {
        using T = std::decay_t<std::invoke_result_t<G, const M &>>;
        QYLPDFOSModelClass::Property p;
        p.key = key;
        p.get = [getter](const QYLPDFOSModel &m) {
            return QYLPDFOSModelValue<T>::toVariant(std::invoke(getter, static_cast<const M &>(m)));
        };
        p.set = [setter](QYLPDFOSModel &m, const QVariant &v) {
            std::invoke(setter, static_cast<M &>(m), QYLPDFOSModelValue<T>::fromVariant(v));
        };
        p.validate = validator ? std::move(validator)
                               : QYLPDFOSModelClass::Validator([](const QVariant &v) {
                                     return !v.isValid() || QYLPDFOSModelValue<T>::accepts(v);
                                 });
        properties.append(std::move(p));
        return *this;
    }
    // A property without a setter: it is read (dictionaries, representations, equality) but a
    // dictionary that sets it is refused.
    template <class G> QYLPDFOSModelDefinition &readOnlyProperty(const QString &key, G getter)
    {
        using T = std::decay_t<std::invoke_result_t<G, const M &>>;
        QYLPDFOSModelClass::Property p;
        p.key = key;
        p.get = [getter](const QYLPDFOSModel &m) {
            return QYLPDFOSModelValue<T>::toVariant(std::invoke(getter, static_cast<const M &>(m)));
        };
        properties.append(std::move(p));
        return *this;
    }
    // The "<key>Transformer" class operation. The factory runs at most once per format.
    QYLPDFOSModelDefinition &transformer(const QString &key, QYLPDFOSModelClass::TransformerFactory factory)
    {
        transformers.insert(key, std::move(factory));
        return *this;
    }
    QYLPDFOSModelDefinition &transformer(const QString &key, QYLPDFOSValueTransformerPtr t)
    {
        transformers.insert(key, [t] { return t; });
        return *this;
    }
    // The "merge<Key>FromModel:" operation.
    template <class F> QYLPDFOSModelDefinition &merger(const QString &key, F f)
    {
        mergers.insert(key, [f](QYLPDFOSModel &self, const QYLPDFOSModel *other) {
            std::invoke(f, static_cast<M &>(self), other);
        });
        return *this;
    }
    QYLPDFOSModelDefinition &keys(QYLPDFOSModelClass::KeysInFormat f)
    {
        propertyKeys = std::move(f);
        return *this;
    }
    QYLPDFOSModelDefinition &paths(QYLPDFOSModelClass::KeyPathsInFormat f)
    {
        keyPaths = std::move(f);
        return *this;
    }
    QYLPDFOSModelDefinition &version(quint64 v)
    {
        modelVersion = v;
        return *this;
    }
    QYLPDFOSModelDefinition &migration(QYLPDFOSModelClass::Migration f)
    {
        migrate = std::move(f);
        return *this;
    }
    template <class F> QYLPDFOSModelDefinition &legacy(F f)
    {
        legacyDecoder = [f](QYLPDFOSModel &self, KeyedUnarchiver &coder) {
            return std::invoke(f, static_cast<M &>(self), coder);
        };
        return *this;
    }
};
