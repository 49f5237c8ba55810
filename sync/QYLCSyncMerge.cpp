// The merge of the rows a full sync made from the cloud's remote changes into the account's
// sync database and mirror, the handling of remote deletions, and conflict names.
#include "CloudServicesManager/QYLDropboxClient.h"
#include "platform/UserDefaults.h"
#include "store/QYLCDatabase.h"
#include "store/QYLDocumentType.h"
#include "store/QYLCManager.h"
#include "sync/QYLCManagerImpl.h"
#include "sync/QYLCSyncImpl.h"
#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QSysInfo>
#include <mutex>

namespace {

// A function-local static is built on first use, and the language makes that initialisation safe
// between threads.
std::mutex &hookMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Read or write the slot only while holding hookMutex(), as the setter and mergeRows do.
QYLCSyncImpl::MergeChunkHook &hookSlot()
{
    static QYLCSyncImpl::MergeChunkHook hook;
    return hook;
}

// The content hash the cloud gives for a file: Dropbox's content hash, Drive's MD5.
QString localContentHash(const QString &path, int cloudType)
{
    if (cloudType == QYLCloudTypeDropbox) return QYLDropboxContentHash(path);
    QFile file(path);
    // An unreadable file gives an empty hash, which mergeConflict cannot take for a match because
    // it requires a non-empty remote hash.
    if (!file.open(QIODevice::ReadOnly)) return QString();
    QCryptographicHash md5(QCryptographicHash::Md5);
    if (!md5.addData(&file)) return QString();
    return QString::fromLatin1(md5.result().toHex());
}

// PRETTY_HOSTNAME of the machine-info file, unquoted.
QString prettyHostName()
{
    QFile file(QStringLiteral("/etc/machine-info"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME="))) continue;
        QString value = line.mid(int(qstrlen("PRETTY_HOSTNAME=")));
        // The size test keeps a lone quote from serving as both opening and closing one. A value
        // of "Lab PC" in quotes has 8 characters, of which the middle 6 are kept.
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        QString plain;
        for (qsizetype i = 0; i < value.size(); ++i) {
            // A backslash is dropped and the character after it taken literally, so a\"b becomes
            // a"b. A backslash at the very end has nothing to escape and stays.
            if (value.at(i) == QLatin1Char('\\') && i + 1 < value.size()) ++i;
            plain += value.at(i);
        }
        // The first matching line decides, even when its value is blank; deviceName then goes on
        // to the host name.
        return plain.trimmed();
    }
    return QString();
}

} // namespace

void QYLCSyncImpl::setMergeChunkHookForTesting(MergeChunkHook hook)
{
    // A merge already running keeps the hook it copied at its start; the new one applies to later
    // merges.
    std::lock_guard<std::mutex> lock(hookMutex());
    hookSlot() = std::move(hook);
}

QString QYLCSyncImpl::deviceName()
{
    const QString setting = UserDefaults::standard().stringForKey(QStringLiteral("QYLDeviceName"));
    // A setting of spaces only counts as unset, but any other is returned as it was typed, without
    // trimming.
    if (!setting.trimmed().isEmpty()) return setting;
    const QString pretty = prettyHostName();
    if (!pretty.isEmpty()) return pretty;
    return QSysInfo::machineHostName();
}

QString QYLCSyncImpl::getConflictName(const QYLCFileItem &row) const
{
    const auto [base, extension] = QYLCManagerImpl::splitFileName(row.name);
    QString text = base + QStringLiteral(" (") + deviceName() + QStringLiteral("'s conflicted copy ") +
                   QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(')');
    if (!extension.isEmpty()) text += QLatin1Char('.') + extension;
    const QYLCManager *manager = getCloudManager();
    // Without an account there is no folder to check against, so the text is returned without
    // being made unique.
    return manager ? manager->validateFileName(row.parentID, text, false) : text;
}

// ---- the merge ------------------------------------------------------------------------------

void QYLCSyncImpl::saveSyncData(const std::vector<QYLCFileItemPtr> &rows) { mergeRows(rows, nullptr); }

void QYLCSyncImpl::saveSyncData(const std::vector<QYLCFileItemPtr> &rows, const QString &cursor)
{
    // The pointer is used only during this call; null, as the other overload passes, means the
    // stored cursor is left alone.
    mergeRows(rows, &cursor);
}

void QYLCSyncImpl::mergeRows(const std::vector<QYLCFileItemPtr> &rows, const QString *cursor)
{
    QYLCManager *manager = getCloudManager();
    const std::shared_ptr<QYLCDatabase> database = manager ? manager->getCloudDatabase() : nullptr;
    if (!database) return;
    MergeChunkHook hook;
    {
        // The hook is copied under the lock and called without it, so a hook may itself call the
        // setter without deadlock.
        std::lock_guard<std::mutex> lock(hookMutex());
        hook = hookSlot();
    }
    const size_t count = rows.size();
    size_t next = 0;
    int chunk = 0;
    // The body runs at least once, so an empty list with a cursor still stores that cursor.
    do {
        // With 600 rows the chunks are rows 0 to 255, 256 to 511 and 512 to 599, and only the
        // third is last.
        const size_t end = std::min(count, next + size_t(kMergeChunkRows));
        const bool last = end == count;
        // One transaction per chunk: every lookup in it sees the rows before it left them.
        const bool committed = database->performBatch([&]() {
            for (size_t i = next; i < end; ++i)
                if (rows[i]) mergeRow(*manager, *database, *rows[i]);
            // Stored in the same transaction as the last rows, so the cursor cannot move past
            // changes that were not merged. After a cut the old cursor stands and the same changes
            // can be fetched again.
            if (last && cursor) database->setCursor(*cursor);
            return !hook || hook(chunk);
        });
        // Chunks committed earlier stay; the rest is not tried and the caller is not told.
        if (!committed) return;
        next = end;
        ++chunk;
    } while (next < count);
}

// Looks for the local counterpart by FileID first and by parent and name second. Each remote row
// then ends as a deletion, a refresh, a replacement, a conflict, an adopted folder, a new row or
// no change.
void QYLCSyncImpl::mergeRow(QYLCManager &manager, QYLCDatabase &database, const QYLCFileItem &remote)
{
    if (remote.isDeleted) {
        // The stored row is passed on, not the remote one, because the local state decides what
        // may go. A deletion of an unknown FileID is ignored.
        if (const QYLCFileItemPtr row = database.getFileItemByID(remote.fileID)) deleteFileItem(*row);
        return;
    }
    if (const QYLCFileItemPtr row = database.getFileItemByID(remote.fileID)) {
        if (row->isDirectory || row->revision == remote.revision) {
            // The content revision is the same but the name differs. A file with local changes
            // goes through the conflict path here instead of simply taking the new name.
            if (!row->isDirectory && row->name != remote.name && row->hasChanged()) {
                mergeConflict(manager, database, *row, remote);
                return;
            }
            // Starting from the stored row keeps everything the cloud does not set here, such as
            // the cached copy's path, the sync status and the colour tag.
            QYLCFileItem refreshed = *row;
            refreshed.name = remote.name;
            refreshed.size = remote.size;
            refreshed.parentID = remote.parentID;
            refreshed.revision = remote.revision;
            database.updateFileItemData(refreshed);
            return;
        }
        // Status 2 marks a file waiting for upload. Either sign of local work rules out
        // replacement, which would drop the local copy.
        if (row->hasChanged() || row->syncStatus == 2)
            mergeConflict(manager, database, *row, remote);
        else
            replaceRow(manager, database, *row, remote);
        return;
    }
    const QYLCFileItemPtr namesake = database.getFileItemByParentIDAndFileName(remote.parentID, remote.name);
    if (namesake && namesake->isDirectory && remote.isDirectory && !namesake->alreadyInTheCloud() &&
        manager.cloudType() == QYLCloudTypeGoogleDrive) {
        // A local folder of that name that never reached the Drive (its upload may have been
        // cut short after the folder was made there): it is that folder.
        QYLCFileItem adopted = *namesake;
        adopted.fileID = remote.fileID;
        adopted.revision = remote.revision;
        adopted.syncStatus = 0;
        database.updateFileItemData(adopted);
        // Children refer to their folder by its FileID, so they must follow it to the new one. The
        // adopted row is a copy, so namesake still holds the old FileID needed to find them.
        database.updateChildParentID(namesake->fileID, remote.fileID);
        return;
    }
    // Only a local file that is not yet in the cloud can be the counterpart by name; in the other
    // cases the remote item gets a row of its own.
    if (!namesake || namesake->isDirectory || namesake->alreadyInTheCloud()) {
        database.addNewFileItem(remote);
        return;
    }
    if (remote.revision == namesake->revision) return;
    if (namesake->hasChanged() || namesake->syncStatus == 2)
        mergeConflict(manager, database, *namesake, remote);
    else
        replaceRow(manager, database, *namesake, remote);
}

void QYLCSyncImpl::replaceRow(QYLCManager &manager, QYLCDatabase &database, const QYLCFileItem &local,
                              const QYLCFileItem &remote)
{
    QYLCFileItem replaced = remote;
    // Keeping the local id_ makes the update fall on the existing row.
    replaced.id_ = local.id_;
    replaced.syncStatus = local.syncStatus;
    // The tag is the user's; the cloud never carries one.
    replaced.colorTag = local.colorTag;
    database.updateFileItemData(replaced);
    // The old copy is of the old revision and nothing refers to it any more.
    if (!local.cacheDataPath.isEmpty() && local.cacheDataPath != replaced.cacheDataPath)
        manager.deleteFileCacheData(local.cacheDataPath);
}

void QYLCSyncImpl::mergeConflict(QYLCManager &manager, QYLCDatabase &database, QYLCFileItem local,
                                 const QYLCFileItem &remote)
{
    // The remote hash must be present, since an unreadable local file also hashes to empty and two
    // empty strings would compare equal. Letter case is ignored because hex digits may come in
    // either. The file is read only after the cheaper tests pass.
    if (local.hasCacheData() && !remote.contentHash.isEmpty() &&
        localContentHash(local.cacheDataPath, manager.cloudType()).compare(remote.contentHash, Qt::CaseInsensitive) == 0) {
        // The same content on both sides (an upload whose row was never written, say): the
        // local row is the remote file.
        local.fileID = remote.fileID;
        local.parentID = remote.parentID;
        local.name = remote.name;
        local.size = remote.size;
        local.revision = remote.revision;
        local.syncStatus = 0;
        local.syncDate = QYLCManagerImpl::modificationSeconds(local.cacheDataPath);
        database.updateFileItemData(local);
        return;
    }
    // The local row is a by-value copy, so the caller's row keeps its name. It is renamed and
    // written before the remote row is added, so that the two do not meet under one name in the
    // folder.
    local.rename(getConflictName(local), manager);
    local.revision = QStringLiteral("");
    local.syncStatus = 2;
    database.updateFileItemData(local);
    database.addNewFileItem(remote);
}

// ---- remote deletions -----------------------------------------------------------------------

void QYLCSyncImpl::deleteFileItem(const QYLCFileItem &row)
{
    QYLCManager *manager = getCloudManager();
    const std::shared_ptr<QYLCDatabase> database = manager ? manager->getCloudDatabase() : nullptr;
    if (!database) return;
    if (!row.isDirectory) {
        // A changed file is set to wait for upload, one already waiting is left as it is, and only
        // an unchanged one that is not waiting is deleted locally.
        if (row.hasChanged()) {
            QYLCFileItem kept = row;
            kept.syncStatus = 2;
            database->updateFileItemData(kept);
        } else if (row.syncStatus != 2) {
            manager->deleteFileInLocal(row);
        }
        return;
    }
    // Dropbox paths ignore letter case, and only a path's last component is in the case the
    // item has: a file may sit below its folder's row under another spelling of the folder.
    const Qt::CaseSensitivity sensitivity =
        manager->cloudType() == QYLCloudTypeDropbox ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const QString path = manager->getFilePathInCloud(row.fileID);
    // The closing slash limits the prefix match to real descendants: "/Docs/" matches
    // "/Docs/a.txt" but not "/Docs2/a.txt". The folder itself is matched by the separate equality
    // test.
    const QString below = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    QList<QYLCFileItem> removal;
    QList<QYLCFileItem> keep;
    for (const QYLCFileItemPtr &candidate : database->getAllFiles()) {
        if (!candidate) continue;
        const QString cloudPath = manager->getFilePathInCloud(candidate->fileID);
        if (cloudPath.compare(path, sensitivity) != 0 && !cloudPath.startsWith(below, sensitivity)) continue;
        QYLCFileItem item = *candidate;
        // The cloud path is kept on the item because the folder pass below compares these paths.
        item.downloadPath = cloudPath;
        // Folders are put up for removal whatever their status; the next loop spares those that
        // are needed.
        if (item.isDirectory || (!item.hasChanged() && item.syncStatus != 2)) {
            item.isDeleted = true;
            removal.append(item);
        } else {
            keep.append(item);
        }
    }
    // A folder stays if a kept file lies at any depth below it. With "/A/B/x.txt" kept, "/A" and
    // "/A/B" are spared while "/A/C" still goes. This must be settled before anything is deleted.
    for (QYLCFileItem &folder : removal) {
        if (!folder.isDirectory) continue;
        const QString folderBelow = folder.downloadPath + QLatin1Char('/');
        for (const QYLCFileItem &kept : keep) {
            if (kept.downloadPath.startsWith(folderBelow, sensitivity)) {
                folder.isDeleted = false;
                break;
            }
        }
    }
    for (QYLCFileItem &kept : keep) {
        kept.syncStatus = 2;
        database->updateFileItemData(kept);
    }
    for (QYLCFileItem &item : removal) {
        if (item.isDeleted) {
            manager->deleteFileInLocal(item);
        } else {
            // A spared folder waits for upload like the files in it, since the cloud no longer has
            // it.
            item.syncStatus = 2;
            database->updateFileItemData(item);
        }
    }
}
