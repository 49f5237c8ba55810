#pragma once
// The cloud key-value store: a small dictionary that the platform keeps in step between the
// user's devices. Changes made elsewhere arrive as QYLKeyValueStoreDidChangeExternallyNotification
// through the notification centre (object: objectFor(the store), user info: the change reason
// under QYLKeyValueStoreChangeReasonKey and the changed keys, a QStringList, under
// QYLKeyValueStoreChangedKeysKey). The product's store keeps nothing and never reports a
// change: Linux has no such service. Tests install a store of their own.
#include <QString>
#include <QVariant>
#include <memory>

inline constexpr const char *QYLKeyValueStoreDidChangeExternallyNotification =
    "QYLKeyValueStoreDidChangeExternallyNotification";
inline constexpr const char *QYLKeyValueStoreChangeReasonKey = "QYLKeyValueStoreChangeReasonKey";
inline constexpr const char *QYLKeyValueStoreChangedKeysKey = "QYLKeyValueStoreChangedKeysKey";

class QYLKeyValueStore {
public:
    // Why values changed: another device wrote them, the first download after a start, the
    // store is over its quota, the signed-in account changed.
    enum ChangeReason { ServerChange = 0, InitialSyncChange = 1, QuotaViolationChange = 2, AccountChange = 3 };

    virtual ~QYLKeyValueStore() = default;
    // The value, or an invalid QVariant when none is kept.
    virtual QVariant objectForKey(const QString &key) const = 0;
    // An invalid value removes the key.
    virtual void setObject(const QString &key, const QVariant &value) = 0;
    // Asks for the values to be brought in step with the other devices; returns at once.
    virtual bool synchronize() = 0;

    // The store in use: the one installed, else the product's. Any thread.
    static std::shared_ptr<QYLKeyValueStore> defaultStore();
    // Installs a store (none puts the product's back). Any thread.
    static void install(std::shared_ptr<QYLKeyValueStore> store);
};

// The product's store: nothing is kept, nothing changes.
class QYLLocalOnlyKeyValueStore : public QYLKeyValueStore {
public:
    QVariant objectForKey(const QString &) const override { return QVariant(); }
    void setObject(const QString &, const QVariant &) override {}
    bool synchronize() override { return false; }
};
