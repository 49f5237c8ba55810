/*
 * Keeps the opened documents as plain variant records in the user defaults and turns them back
 * into file entities through the manager of each record's type. Readers fetch the list from the
 * defaults on every call; writers change a copy and put it back through save(), which in cloud
 * mode also hands it to the key-value store. The object caches no list, so nothing in it needs
 * refreshing when the defaults change. Stored values can have another shape, so isRecord() is
 * asked before a record's fields are read.
 */
#include "store/QYLRecentManager.h"
#include "VUQLib/Common/VUQStringExtension.h"
#include "platform/QYLKeyValueStore.h"
#include "platform/UserDefaults.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"

namespace {
const QString kLastWorkingDocument = QStringLiteral("LastWorkingDocument");
const QString kRecentDocuments = QStringLiteral("RecentDocuments");
const QString kCloudRecentDocuments = QStringLiteral("CloudRecentDocuments");
const QString kPath = QStringLiteral("Path");
const QString kDate = QStringLiteral("Date");
const QString kType = QStringLiteral("Type");

// recordFor() writes a qlonglong, but the other integer widths listed here pass too. A bool, a
// double or a number kept as text does not.
bool isIntegerType(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// Keeps "gone" apart from "cannot tell now": of the three, only Missing makes allRecentFiles()
// drop the record.
enum class Resolution { Found, Missing, StoreNotReady };

// Looks the record up in the store of its type.
Resolution resolve(const QVariantMap &record, QYLEntityFilePtr *out)
{
    const QYLDocumentType type = record.value(kType).toLongLong();
    const std::shared_ptr<QYLFileManager> manager = QYLFileManagerProvider::fileManagerWithType(type);
    // Asked before the lookup, because a store that is not set up would make its files look
    // deleted.
    if (!manager->isSetup()) return Resolution::StoreNotReady;
    QYLEntityFilePtr file = manager->fileWithPath(QYLRecentManager::expandPath(record.value(kPath).toString()));
    if (!file) return Resolution::Missing;
    file->setLastOpened(record.value(kDate).toDateTime());
    *out = std::move(file);
    return Resolution::Found;
}
}

QYLRecentManager &QYLRecentManager::shareInstance()
{
    // Never deleted, so the reference stays valid even while static objects are destroyed at exit.
    static QYLRecentManager *manager = new QYLRecentManager(false);
    return *manager;
}

QYLRecentManager::QYLRecentManager(bool cloud) : m_cloud(cloud)
{
    if (!m_cloud) return;
    const std::shared_ptr<QYLKeyValueStore> store = QYLKeyValueStore::defaultStore();
    // The observer is in place before synchronize(), so a change which that call brings in is not
    // missed. Passing the store as the object limits the observer to this store's notices.
    m_kvObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(QYLKeyValueStoreDidChangeExternallyNotification), NotificationCenter::objectFor(store.get()),
        [this](const QYLNotification &n) { updateKVStoreItems(n); }));
    store->synchronize();
}

QYLRecentManager::~QYLRecentManager() = default;

QString QYLRecentManager::listKey() const { return m_cloud ? kCloudRecentDocuments : kRecentDocuments; }

QString QYLRecentManager::abbreviatePath(const QString &path) { return VUQStringExtension::stringByRelativeHomePath(path); }

bool QYLRecentManager::isRecord(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap) return false;
    const QVariantMap record = value.toMap();
    return record.value(kPath).typeId() == QMetaType::QString && isIntegerType(record.value(kType)) &&
           record.value(kDate).typeId() == QMetaType::QDateTime;
}

QVariantMap QYLRecentManager::recordFor(const QYLEntityFile &file, const QDateTime &date)
{
    return QVariantMap{{kPath, abbreviatePath(file.path())}, {kDate, date}, {kType, qlonglong(file.documentType())}};
}

QVariantList QYLRecentManager::recentPaths() const
{
    const QVariant stored = UserDefaults::standard().objectForKey(listKey());
    // A stored value of another type reads as an empty list, and the next save() replaces it.
    return stored.typeId() == QMetaType::QVariantList ? stored.toList() : QVariantList();
}

void QYLRecentManager::save(const QVariantList &list, bool synchronizeNow)
{
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setObject(listKey(), list);
    // The key-value store only receives a copy here; recentPaths() reads the defaults in both
    // modes.
    if (m_cloud) QYLKeyValueStore::defaultStore()->setObject(kCloudRecentDocuments, list);
    if (synchronizeNow) defaults.synchronize();
}

void QYLRecentManager::notify()
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(QYLRecentUpdatedNotification),
                                             NotificationCenter::objectFor(this));
}

QYLEntityFileList QYLRecentManager::allRecentFiles()
{
    const QVariantList list = recentPaths();
    QVariantList kept;
    QYLEntityFileList files;
    for (const QVariant &value : list) {
        if (!isRecord(value)) continue;
        QYLEntityFilePtr file;
        switch (resolve(value.toMap(), &file)) {
        case Resolution::Found:
            files.append(file);
            kept.append(value);
            break;
        // The record stays stored although no file is answered for it, so it shows again once its
        // store is set up.
        case Resolution::StoreNotReady:
            kept.append(value);
            break;
        case Resolution::Missing:
            break;
        }
    }
    // Records are kept unchanged and in order, so equal sizes mean equal lists and no write is
    // needed. With five records, one missing and one whose store is not ready, four are kept and
    // three files answered. No notice goes out, so a listener that reads the list on each notice
    // does not set off another.
    if (kept.size() != list.size()) save(kept, false);
    return files;
}

void QYLRecentManager::addRecent(const QYLEntityFile &file, const QDateTime &date)
{
    QVariantList list = recentPaths();
    const QVariantMap record = recordFor(file, date);
    qsizetype found = -1;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!isRecord(list.at(i))) continue;
        const QVariantMap other = list.at(i).toMap();
        // Both paths are in the abbreviated form, so they compare as plain text.
        if (other.value(kType).toLongLong() == file.documentType() && other.value(kPath).toString() == record.value(kPath)) {
            found = i;
            break;
        }
    }
    // Removing the old entry already makes room. For a new one the list is trimmed before the
    // prepend: 30 records shrink to 29 and end at 30 again. The loop also cuts down a stored list
    // that is longer than the limit.
    if (found >= 0) {
        list.removeAt(found);
    } else {
        while (list.size() >= kMaxRecents) list.removeLast();
    }
    list.prepend(record);
    save(list, false);
    if (found < 0) notify();
}

void QYLRecentManager::clearAllRecents()
{
    save(QVariantList(), false);
    notify();
}

void QYLRecentManager::clearRecentFileWithType(QYLDocumentType type)
{
    QVariantList list = recentPaths();
    const qsizetype before = list.size();
    // Values that are not records stay here; allRecentFiles() is what drops them.
    list.removeIf([type](const QVariant &value) {
        return isRecord(value) && value.toMap().value(kType).toLongLong() == type;
    });
    if (list.size() == before) return;
    save(list, !m_cloud);
    notify();
}

void QYLRecentManager::updateKVStoreItems(const QYLNotification &notification)
{
    if (!m_cloud) return;
    const QVariant reason = notification.userInfo.value(QString::fromLatin1(QYLKeyValueStoreChangeReasonKey));
    // Checked first because a missing reason would convert to 0 and could pass for a real code.
    if (!reason.isValid() || !isIntegerType(reason)) return;
    const qlonglong why = reason.toLongLong();
    if (why != QYLKeyValueStore::ServerChange && why != QYLKeyValueStore::InitialSyncChange) return;
    const QStringList keys = notification.userInfo.value(QString::fromLatin1(QYLKeyValueStoreChangedKeysKey)).toStringList();
    const std::shared_ptr<QYLKeyValueStore> store = QYLKeyValueStore::defaultStore();
    UserDefaults &defaults = UserDefaults::standard();
    bool recents = false;
    for (const QString &key : keys) {
        // Written straight to the defaults: save() would send the value back to the store it came
        // from.
        defaults.setObject(key, store->objectForKey(key));
        if (key == kCloudRecentDocuments) recents = true;
    }
    // Posted after the loop, so listeners find all the changed keys copied and hear one notice.
    if (recents) notify();
}

QYLEntityFilePtr QYLRecentManager::lastWorkingFile()
{
    const QVariant stored = UserDefaults::standard().objectForKey(kLastWorkingDocument);
    // An unset default is an invalid variant and fails this test too.
    if (!isRecord(stored)) return nullptr;
    QYLEntityFilePtr file;
    // A missing file and a store that is not ready both answer null, but the record stays, so a
    // later call can still succeed.
    return resolve(stored.toMap(), &file) == Resolution::Found ? file : nullptr;
}

void QYLRecentManager::saveLastWorkingFile(const QYLEntityFilePtr &file)
{
    UserDefaults &defaults = UserDefaults::standard();
    if (file) {
        defaults.setObject(kLastWorkingDocument, recordFor(*file, QDateTime::currentDateTimeUtc()));
    } else {
        defaults.removeObject(kLastWorkingDocument);
    }
    defaults.synchronize();
}

// For callers that hold no shared pointer; this overload cannot remove the record.
void QYLRecentManager::saveLastWorkingFile(const QYLEntityFile &file)
{
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setObject(kLastWorkingDocument, recordFor(file, QDateTime::currentDateTimeUtc()));
    defaults.synchronize();
}
