/*
 * Keeps settings in an INI file and answers typed values from it, falling back to defaults
 * registered in memory. Setting a value turns scalars into text and writes under an escaped key;
 * the typed getters go through objectForKey() and turn the text back. A recursive mutex in each
 * object guards its settings and defaults, while a separate mutex guards the shared instance.
 * Where both are needed, the shared one is taken first. The changed signal goes out after the
 * setter's own lock is released.
 */
#include "platform/UserDefaults.h"
#include "platform/AppPaths.h"
#include <QDir>
#include <QFileInfo>
#include <QSettings>

// QSettings reads "/" (and "\\") in a key as a group separator: a key that is a path (the
// per-folder keys) would become a group, and removing one key would remove every key
// below it. Keys are stored with "%" as "%25" and "/" as "%2F", so every key is one
// entry; keys without either character are stored as they are.
QString UserDefaults::storageKey(const QString &key)
{
    if (!key.contains(QLatin1Char('/')) && !key.contains(QLatin1Char('%')) && !key.contains(QLatin1Char('\\'))) return key;
    QString out = key;
    // The percent sign goes first, or the escapes added below would be escaped again. "a/b%"
    // becomes "a/b%25" and then "a%2Fb%25".
    out.replace(QLatin1Char('%'), QLatin1String("%25"));
    out.replace(QLatin1Char('/'), QLatin1String("%2F"));
    out.replace(QLatin1Char('\\'), QLatin1String("%5C"));
    return out;
}

QString UserDefaults::keyFromStorage(const QString &stored)
{
    if (!stored.contains(QLatin1Char('%'))) return stored;
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        // One pass from left to right keeps the reverse exact: in "%252F" the "%25" gives "%" and
        // is skipped, and "2F" is copied, so the result is "%2F" and not "/".
        const QStringView rest = QStringView(stored).mid(i);
        if (rest.startsWith(QLatin1String("%25"))) { out += QLatin1Char('%'); i += 2; }
        else if (rest.startsWith(QLatin1String("%2F"))) { out += QLatin1Char('/'); i += 2; }
        else if (rest.startsWith(QLatin1String("%5C"))) { out += QLatin1Char('\\'); i += 2; }
        else out += stored.at(i);
    }
    return out;
}

namespace {
std::mutex &standardMutex()
{
    static std::mutex m;
    return m;
}
UserDefaults *&standardInstance()
{
    static UserDefaults *instance = nullptr;
    return instance;
}

// INI files keep strings and a few Qt types; numbers and booleans come back as text.
// Scalars are stored as text right away, so a value reads the same before and after a
// restart; the typed getters convert.
QVariant storable(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toString();
    default:
        return value;
    }
}

bool toBool(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("yes")) return true;
        if (s == QLatin1String("false") || s == QLatin1String("no") || s.isEmpty()) return false;
        bool ok = false;
        const double d = s.toDouble(&ok);
        return ok && d != 0;
    }
    return v.toBool();
}
}

UserDefaults &UserDefaults::standard()
{
    std::lock_guard<std::mutex> locker(standardMutex());
    UserDefaults *&instance = standardInstance();
    if (!instance) {
        AppPaths::ensureFolders();
        instance = new UserDefaults(AppPaths::library() + QStringLiteral("/Preferences.ini"));
    }
    return *instance;
}

void UserDefaults::resetStandard()
{
    std::lock_guard<std::mutex> locker(standardMutex());
    UserDefaults *instance = standardInstance();
    if (!instance) return;
    std::lock_guard<std::recursive_mutex> inner(instance->m_mutex);
    // Pending changes are written to the old file before the settings object is replaced.
    instance->m_settings->sync();
    // Registered defaults must be given again after a reset, but the object itself stays, so
    // references from standard() remain valid.
    instance->m_registered.clear();
    const QString path = AppPaths::library() + QStringLiteral("/Preferences.ini");
    instance->m_path = path;
    instance->m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent), m_path(filePath)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    m_settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
}

UserDefaults::~UserDefaults()
{
    if (m_settings) m_settings->sync();
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    std::lock_guard<std::recursive_mutex> locker(m_mutex);
    // Merges with earlier calls; a key registered again takes the newer default. These values stay
    // in memory and are not written to the file.
    for (auto it = defaults.begin(); it != defaults.end(); ++it) m_registered.insert(it.key(), it.value());
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    std::lock_guard<std::recursive_mutex> locker(m_mutex);
    // A stored value wins over a registered default. Defaults come back with their original type,
    // scalars from the file as text, so the getters handle both.
    if (m_settings->contains(storageKey(key))) return m_settings->value(storageKey(key));
    return m_registered.value(key);
}

bool UserDefaults::contains(const QString &key) const
{
    std::lock_guard<std::recursive_mutex> locker(m_mutex);
    // Looks at stored values only; a key with just a registered default answers false.
    return m_settings->contains(storageKey(key));
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.canConvert<QString>() ? v.toString() : QString();
}

bool UserDefaults::boolForKey(const QString &key) const { return toBool(objectForKey(key)); }

qint64 UserDefaults::integerForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        if (s == QLatin1String("true")) return 1;
        bool ok = false;
        const qint64 i = s.toLongLong(&ok);
        if (ok) return i;
        // Whole numbers are read directly, keeping all 64 bits; the detour through double serves
        // text such as "3.7", which gives 3. Text that is no number, "false" included, gives 0.
        const double d = s.toDouble(&ok);
        return ok ? qint64(d) : 0;
    }
    return v.toLongLong();
}

double UserDefaults::doubleForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString) {
        if (v.toString() == QLatin1String("true")) return 1;
        return v.toString().trimmed().toDouble();
    }
    return v.toDouble();
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key) const { return objectForKey(key).toMap(); }
QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QStringList) {
        QVariantList out;
        for (const QString &s : v.toStringList()) out << s;
        return out;
    }
    return v.toList();
}

void UserDefaults::setObject(const QString &key, const QVariant &value)
{
    if (!value.isValid()) {
        removeObject(key);
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> locker(m_mutex);
        // The same value again changes nothing: the settings file is not written for it.
        const QVariant stored = storable(value);
        // Compares in stored form, so setting 5 over the text "5" writes nothing.
        if (!m_settings->contains(storageKey(key)) || m_settings->value(storageKey(key)) != stored) m_settings->setValue(storageKey(key), stored);
    }
    // Sent even when the value was the same, and outside the lock, so a slot does not run while
    // this call holds the mutex.
    emit changed(key);
}

void UserDefaults::removeObject(const QString &key)
{
    {
        std::lock_guard<std::recursive_mutex> locker(m_mutex);
        m_settings->remove(storageKey(key));
    }
    emit changed(key);
}

QStringList UserDefaults::storedKeys() const
{
    std::lock_guard<std::recursive_mutex> locker(m_mutex);
    QStringList keys;
    // Keys are unescaped into the form callers use; registered defaults are not listed.
    for (const QString &stored : m_settings->allKeys()) keys << keyFromStorage(stored);
    return keys;
}

bool UserDefaults::synchronize()
{
    std::lock_guard<std::recursive_mutex> locker(m_mutex);
    m_settings->sync();
    // Read after the sync, so a failed write or a malformed file answers false.
    return m_settings->status() == QSettings::NoError;
}
