#pragma once
// The user-defaults store: an INI file ("Library/Preferences.ini") through QSettings.
// Registered defaults are answered only while nothing is stored under the key; they are
// never written to the file. Every write and removal emits changed(key) on the writing
// thread. Thread-safe.
#include <QObject>
#include <QVariant>
#include <QVariantMap>
#include <QStringList>
#include <memory>
#include <mutex>

class QSettings;

class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The process-wide store.
    static UserDefaults &standard();
    // Closes the process-wide store and opens it again from its file (tests use this
    // to check what survives a restart). Pointers to the old store stay valid.
    static void resetStandard();

    explicit UserDefaults(const QString &filePath, QObject *parent = nullptr);
    ~UserDefaults() override;

    void registerDefaults(const QVariantMap &defaults);

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant objectForKey(const QString &key) const;
    bool contains(const QString &key) const;            // stored (not registered)
    QString stringForKey(const QString &key) const;
    bool boolForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;
    QVariantList arrayForKey(const QString &key) const;

    void setObject(const QString &key, const QVariant &value);   // invalid value removes
    void setBool(const QString &key, bool v) { setObject(key, v); }
    void setInteger(const QString &key, qint64 v) { setObject(key, v); }
    void setDouble(const QString &key, double v) { setObject(key, v); }
    void setString(const QString &key, const QString &v) { setObject(key, v); }
    void removeObject(const QString &key);
    QStringList storedKeys() const;

    // Writes pending changes to the file.
    bool synchronize();
    QString filePath() const { return m_path; }

signals:
    void changed(const QString &key);

private:
    QString m_path;
    mutable std::recursive_mutex m_mutex;
    // The key as QSettings stores it: "/" and "\\" kept as characters, not groups.
    static QString storageKey(const QString &key);
    static QString keyFromStorage(const QString &stored);
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
};
