#pragma once
// Keyed archives: an object graph written as CBOR with class names and a root key,
// read back only into classes the caller allows.
//
// Format (a CBOR map):
//   { "$archiver": "FolivexKeyedArchiver", "$version": 1,
//     "$top": { <root key>: <value> },
//     "$objects": [ { "$class": <class name>, <key>: <value>, ... }, ... ] }
// A value is CBOR null, bool, integer, double, text, bytes, a date (tag 0), an array of
// values, a map of text keys to values, or a reference to an object of "$objects"
// (tag 0x464F followed by its index). Objects shared in the graph are written once;
// a reference cycle is written as references and decoding refuses to re-enter an
// object that is being decoded.
//
// A class takes part by deriving from KeyedArchivable and registering a decoder under
// its class name. QVariant values holding a registered shared pointer type
// (registerVariantType) are archived as objects and come back as the same QVariant type.
#include "platform/QYLError.h"
#include <QByteArray>
#include <QCborValue>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class KeyedArchiver;
class KeyedUnarchiver;

class KeyedArchivable {
public:
    virtual ~KeyedArchivable() = default;
    virtual QString archiveClassName() const = 0;
    virtual void encodeWithCoder(KeyedArchiver &coder) const = 0;
};
using KeyedArchivablePtr = std::shared_ptr<KeyedArchivable>;

class KeyedArchiver {
public:
    using Decoder = std::function<KeyedArchivablePtr(KeyedUnarchiver &)>;

    // Registers how to decode `className`. Call once per class (later calls replace).
    static void registerClass(const QString &className, Decoder decoder);
    static bool isClassRegistered(const QString &className);

    // Makes QVariant values holding std::shared_ptr<T> archive as objects. T must derive
    // from KeyedArchivable and be declared with Q_DECLARE_METATYPE(std::shared_ptr<T>).
    template <class T> static void registerVariantType(const QString &className);

    // Archives `root` under `rootKey`. Answers empty bytes and fills `error` on failure.
    static QByteArray archivedData(const KeyedArchivablePtr &root, const QString &rootKey = QStringLiteral("root"),
                                   QYLError *error = nullptr);
    // Archives a plain value (which may hold objects).
    static QByteArray archivedValue(const QVariant &root, const QString &rootKey = QStringLiteral("root"),
                                    QYLError *error = nullptr);

    // Within encodeWithCoder:
    void encodeObject(const QString &key, const KeyedArchivablePtr &object);
    void encodeValue(const QString &key, const QVariant &value);
    void encodeBool(const QString &key, bool v);
    void encodeInt(const QString &key, qint64 v);
    void encodeDouble(const QString &key, double v);
    void encodeString(const QString &key, const QString &v);
    void encodeBytes(const QString &key, const QByteArray &v);
    void encodeDate(const QString &key, const QDateTime &v);
    // Marks the archive failed (a value that cannot be archived).
    void fail(const QString &message);

    class Impl;
private:
    friend class KeyedUnarchiver;
    explicit KeyedArchiver(Impl *impl) : d(impl) {}
    Impl *d;

    using ToObject = std::function<KeyedArchivablePtr(const QVariant &)>;
    using ToVariant = std::function<QVariant(const KeyedArchivablePtr &)>;
    static void registerVariantConverters(int metaTypeId, const QString &className, ToObject toObject,
                                          ToVariant toVariant);
};

class KeyedUnarchiver {
public:
    // Decodes the value under `rootKey`. Objects are built only for classes in
    // `allowedClasses` (and registered); anything else, truncated or malformed bytes,
    // and bad references fail with an error of domain "KeyedArchiver" and a null result.
    static KeyedArchivablePtr unarchivedObject(const QByteArray &data, const QSet<QString> &allowedClasses,
                                              const QString &rootKey = QStringLiteral("root"),
                                              QYLError *error = nullptr);
    template <class T>
    static std::shared_ptr<T> unarchivedObjectOfClass(const QByteArray &data, const QSet<QString> &allowedClasses,
                                                      const QString &rootKey = QStringLiteral("root"),
                                                      QYLError *error = nullptr)
    {
        auto obj = unarchivedObject(data, allowedClasses, rootKey, error);
        auto typed = std::dynamic_pointer_cast<T>(obj);
        if (obj && !typed) QYLError::set(error, QStringLiteral("KeyedArchiver"), 3, QStringLiteral("unexpected class"));
        return typed;
    }
    // Decodes a plain value archived with archivedValue. `ok` is false on failure.
    static QVariant unarchivedValue(const QByteArray &data, const QSet<QString> &allowedClasses, bool *ok,
                                    const QString &rootKey = QStringLiteral("root"), QYLError *error = nullptr);

    // Within a decoder:
    bool containsValue(const QString &key) const;
    KeyedArchivablePtr decodeObject(const QString &key);
    template <class T> std::shared_ptr<T> decodeObjectOfClass(const QString &key)
    {
        auto obj = decodeObject(key);
        auto typed = std::dynamic_pointer_cast<T>(obj);
        if (obj && !typed) fail(QStringLiteral("unexpected class under ") + key);
        return typed;
    }
    // Nested objects come back as their registered QVariant type, or as a
    // QVariant holding a KeyedArchivablePtr.
    QVariant decodeValue(const QString &key);
    bool decodeBool(const QString &key);
    qint64 decodeInt(const QString &key);
    double decodeDouble(const QString &key);   // integers too
    QString decodeString(const QString &key);
    QByteArray decodeBytes(const QString &key);
    QDateTime decodeDate(const QString &key);
    // Fails the whole decoding: the top-level call answers null and the error.
    void fail(const QString &message);
    bool failed() const;
    const QSet<QString> &allowedClasses() const;

    class Impl;
private:
    explicit KeyedUnarchiver(Impl *impl) : d(impl) {}
    Impl *d;
};

Q_DECLARE_METATYPE(KeyedArchivablePtr)

template <class T> void KeyedArchiver::registerVariantType(const QString &className)
{
    registerVariantConverters(
        qMetaTypeId<std::shared_ptr<T>>(), className,
        [](const QVariant &v) -> KeyedArchivablePtr { return v.value<std::shared_ptr<T>>(); },
        [](const KeyedArchivablePtr &o) -> QVariant {
            auto typed = std::dynamic_pointer_cast<T>(o);
            return typed ? QVariant::fromValue(typed) : QVariant();
        });
}
