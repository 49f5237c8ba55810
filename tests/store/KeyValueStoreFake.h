#pragma once
// A cloud key-value store of the tests: values in memory, changes from "elsewhere" posted on
// demand, and a count of synchronisation requests.
#include "platform/NotificationCenter.h"
#include "platform/QYLKeyValueStore.h"
#include <QStringList>
#include <QVariantMap>

class KeyValueStoreFake : public QYLKeyValueStore {
public:
    QVariant objectForKey(const QString &key) const override { return values.value(key); }
    void setObject(const QString &key, const QVariant &value) override
    {
        if (value.isValid()) values.insert(key, value);
        else values.remove(key);
    }
    bool synchronize() override { ++synchronizations; return true; }

    // Another device wrote the values: they land here, then the notice goes out.
    void changeElsewhere(int reason, const QVariantMap &changed)
    {
        for (auto it = changed.begin(); it != changed.end(); ++it) setObject(it.key(), it.value());
        NotificationCenter::defaultCenter().post(
            QString::fromLatin1(QYLKeyValueStoreDidChangeExternallyNotification), NotificationCenter::objectFor(this),
            {{QString::fromLatin1(QYLKeyValueStoreChangeReasonKey), reason},
             {QString::fromLatin1(QYLKeyValueStoreChangedKeysKey), QStringList(changed.keys())}});
    }

    QVariantMap values;
    int synchronizations = 0;
};
