/*
 * Turns database rows and the cloud's JSON metadata into file records, and records back into
 * values to bind. A record read from a row goes through the null-aware converters at the top, and
 * getPropertyDictionary() reverses them, so an absent string stays NULL both ways. The local copy
 * is judged by what is on disk at the moment of the call: hasChanged() builds on hasCacheData(),
 * and getRealModifiedDate() on both. None of these methods writes to the database; changes stay in
 * the record until a caller stores them.
 */
#include "store/QYLCFileItem.h"
#include "VUQLib/Common/VUQStringExtension.h"
#include "store/QYLCManager.h"
#include <QFileInfo>
#include <QJsonValue>
#include <QTimeZone>

namespace {

// NULL or a missing column gives a null string, which boundText() later binds as NULL again.
QString textOf(const QVariant &value)
{
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

// Missing and NULL values read as 0. Doubles are cast by hand because QVariant::toLongLong()
// rounds them: 5.7 would become 6, while the cast gives 5.
qint64 integerOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull()) return 0;
    // A REAL column (Size, SyncDate, ModifiedDate) reads back as a double: the fraction goes.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) return qint64(value.toDouble());
    return value.toLongLong();
}

// The field as a value to bind: an absent string is NULL, not empty text.
QVariant boundText(const QString &text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

// The local copy's modification time in whole seconds since 1970 (the fraction dropped).
qint64 wholeSeconds(const QDateTime &time)
{
    return time.toMSecsSinceEpoch() / 1000;
}

} // namespace

// The second name of each pair is a key of getPropertyDictionary(), so a column added here needs
// its value there under the same spelling. ID has no pair, though fromDBRecordDictionary() reads
// it.
const QList<QPair<QString, QString>> &QYLCFileItem::columnToPropertyMap()
{
    static const QList<QPair<QString, QString>> map = {
        {QStringLiteral("FileID"), QStringLiteral("fileID")},
        {QStringLiteral("ParentID"), QStringLiteral("parentID")},
        {QStringLiteral("Name"), QStringLiteral("name")},
        {QStringLiteral("IsDirectory"), QStringLiteral("isDirectory")},
        {QStringLiteral("Size"), QStringLiteral("size")},
        {QStringLiteral("DownloadPath"), QStringLiteral("downloadPath")},
        {QStringLiteral("CacheDataPath"), QStringLiteral("cacheDataPath")},
        {QStringLiteral("Revision"), QStringLiteral("revision")},
        {QStringLiteral("SyncDate"), QStringLiteral("syncDate")},
        {QStringLiteral("ModifiedDate"), QStringLiteral("modifiedDate")},
        {QStringLiteral("SyncStatus"), QStringLiteral("syncStatus")},
        {QStringLiteral("IsDeleted"), QStringLiteral("isDeleted")},
        {QStringLiteral("ColorTag"), QStringLiteral("colorTag")},
    };
    return map;
}

QYLCFileItem QYLCFileItem::fromDBRecordDictionary(const QVariantMap &row)
{
    QYLCFileItem item;
    item.id_ = integerOf(row.value(QStringLiteral("ID")));
    item.fileID = textOf(row.value(QStringLiteral("FileID")));
    item.parentID = textOf(row.value(QStringLiteral("ParentID")));
    item.name = textOf(row.value(QStringLiteral("Name")));
    item.downloadPath = textOf(row.value(QStringLiteral("DownloadPath")));
    item.revision = textOf(row.value(QStringLiteral("Revision")));
    item.isDirectory = integerOf(row.value(QStringLiteral("IsDirectory"))) != 0;
    item.isDeleted = integerOf(row.value(QStringLiteral("IsDeleted"))) != 0;
    item.size = integerOf(row.value(QStringLiteral("Size")));
    item.syncDate = integerOf(row.value(QStringLiteral("SyncDate")));
    item.modifiedDate = integerOf(row.value(QStringLiteral("ModifiedDate")));
    item.syncStatus = integerOf(row.value(QStringLiteral("SyncStatus")));
    const QVariant tag = row.value(QStringLiteral("ColorTag"));
    // No tag is -1, not the 0 that integerOf() gives for NULL, so the absent case is decided
    // before the conversion.
    item.colorTag = tag.isValid() && !tag.isNull() ? integerOf(tag) : -1;
    const QString cache = textOf(row.value(QStringLiteral("CacheDataPath")));
    // Only "~" itself and paths that begin with "~/" are standardized; a path such as "~x/a.pdf"
    // stays as stored.
    item.cacheDataPath = cache == QLatin1String("~") || cache.startsWith(QLatin1String("~/"))
                             ? VUQStringExtension::standardizedPath(cache)
                             : cache;
    return item;
}

// The kind decides first: Folder makes a folder whatever the tag says, and the ".tag" field counts
// only for FromTag. The display path serves as the FileID, and parent and name are cut from it.
QYLCFileItem QYLCFileItem::fromEntryMetadata(const QJsonObject &metadata, EntryKind kind)
{
    QYLCFileItem item;
    const QString tag = metadata.value(QLatin1String(".tag")).toString();
    const bool folder = kind == EntryKind::Folder || (kind == EntryKind::FromTag && tag == QLatin1String("folder"));
    const QString path = metadata.value(QLatin1String("path_display")).toString();
    item.fileID = path;
    // "/A/b.pdf" has its last slash at 2, giving parent "/A" and name "b.pdf". "/b.pdf" has it at
    // 0, so the parent is "/" rather than empty text. An empty path gives -1: parent "/" and an
    // empty name.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    item.parentID = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    item.name = slash < 0 ? path : path.mid(slash + 1);
    item.isDirectory = folder;
    item.size = folder ? 0 : metadata.value(QLatin1String("size")).toVariant().toLongLong();
    item.downloadPath = QStringLiteral("");
    item.cacheDataPath = QStringLiteral("");
    // Folders carry no "rev": their id stands for one, so a folder on the server counts as in
    // the cloud.
    item.revision = folder ? metadata.value(QLatin1String("id")).toString()
                           : metadata.value(QLatin1String("rev")).toString();
    // Made null so that boundText() binds NULL instead of empty text.
    if (item.revision.isEmpty()) item.revision = QString();
    item.syncDate = 0;
    if (!folder) {
        const QDateTime modified =
            QDateTime::fromString(metadata.value(QLatin1String("server_modified")).toString(), Qt::ISODate);
        // A missing or unreadable date becomes 0.
        item.modifiedDate = modified.isValid() ? modified.toSecsSinceEpoch() : 0;
    }
    item.syncStatus = 0;
    item.isDeleted = kind == EntryKind::FromTag && tag == QLatin1String("deleted");
    item.colorTag = -1;
    const QString hash = metadata.value(QLatin1String("content_hash")).toString();
    // The hash has no column pair and no key in getPropertyDictionary(), so a record rebuilt from
    // a row does not carry it.
    if (!hash.isEmpty()) item.contentHash = hash;
    return item;
}

QVariantMap QYLCFileItem::getPropertyDictionary() const
{
    return {
        {QStringLiteral("fileID"), boundText(fileID)},
        {QStringLiteral("parentID"), boundText(parentID)},
        {QStringLiteral("name"), boundText(name)},
        {QStringLiteral("isDirectory"), isDirectory},
        {QStringLiteral("size"), size},
        {QStringLiteral("downloadPath"), boundText(downloadPath)},
        {QStringLiteral("cacheDataPath"), boundText(cacheDataPath)},
        {QStringLiteral("revision"), boundText(revision)},
        {QStringLiteral("syncDate"), syncDate},
        {QStringLiteral("modifiedDate"), modifiedDate},
        {QStringLiteral("syncStatus"), syncStatus},
        {QStringLiteral("isDeleted"), isDeleted},
        {QStringLiteral("colorTag"), colorTag},
    };
}

// A folder at the path does not count as a copy.
bool QYLCFileItem::hasCacheData() const
{
    if (cacheDataPath.isEmpty()) return false;
    const QFileInfo info(cacheDataPath);
    return info.exists() && info.isFile();
}

bool QYLCFileItem::hasChanged() const
{
    // Without a sync time there is nothing to compare with, so such a copy counts as unchanged.
    if (syncDate <= 0 || !hasCacheData()) return false;
    const QFileInfo info(cacheDataPath);
    // The size too: a change made within the second of the last sync keeps the whole second.
    return wholeSeconds(info.lastModified()) != syncDate || info.size() != size;
}

QDateTime QYLCFileItem::getRealModifiedDate() const
{
    // The file must exist before its time is used: a record of status 2 whose copy is gone falls
    // back to the stored date.
    if (hasCacheData() && (syncStatus == 2 || hasChanged())) return QFileInfo(cacheDataPath).lastModified();
    return QDateTime::fromSecsSinceEpoch(modifiedDate);
}

void QYLCFileItem::rename(const QString &newName, const QYLCManager &cloudManager)
{
    // The copy keeps its path: copies lie side by side in the mirror under unique names, and a
    // display name (a Drive title may hold "/" or "..") is no safe file name there.
    name = newName;
    // The FileID is rebuilt from parent and name, so it changes with the name. Rows that hold the
    // old one as their ParentID are not touched here.
    fileID = cloudManager.formatParentID(parentID) + newName;
}

void QYLCFileItem::parseModifiedDate(const QString &text, int cloudType)
{
    // For other cloud types modifiedDate keeps its value, whereas malformed text for type 8 sets
    // it to 0.
    if (cloudType != 8) return;
    // "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'" read as UTC fields (never through the local time zone,
    // whose gaps would move or drop a time).
    const bool shaped = text.size() == 24 && text.at(10) == QLatin1Char('T') && text.at(23) == QLatin1Char('Z');
    // The length and the two fixed letters are checked before cutting. "2024-03-05T06:07:08.900Z"
    // splits into "2024-03-05" and "06:07:08.900" and gives 1709618828, without the milliseconds.
    const QDate date = shaped ? QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd")) : QDate();
    const QTime time = shaped ? QTime::fromString(text.mid(11, 12), QStringLiteral("HH:mm:ss.zzz")) : QTime();
    modifiedDate = date.isValid() && time.isValid() ? QDateTime(date, time, QTimeZone::utc()).toSecsSinceEpoch() : 0;
}
