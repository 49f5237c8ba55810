/*
 * Plays a cloud account for tests, with its files held as rows in memory and their cached copies
 * written to a mirror folder. The file manager owns the rows; the database reads them through a
 * back pointer and hands out copies, while the sync object logs server requests and answers them
 * at once or when the test says so. One recursive lock guards the rows, so methods that hold it
 * can call one another. Deleting only marks a row with syncStatus 1: listings leave such rows out,
 * but a look-up by id still finds them. A mirror file has to be written before its row is stamped,
 * because size and time are read from the disk.
 */
#include "FakeCloudAccount.h"
#include <QCoreApplication>
#include <QThread>
#include "TestSupport.h"
#include "platform/QYLError.h"
#include "store/QYLCManager.h"
#include <QFile>
#include <QFileInfo>

namespace {
// The account's sync database over the fake's rows, in the order of their ids.
class FakeCloudDatabase : public QYLCDatabase {
public:
    explicit FakeCloudDatabase(const FakeCloudFileManager *owner) : m_owner(owner) {}
    // Ignores case, so "NEW:1" finds the row "new:1", while the manager's own look-up by id needs
    // the exact key. The result is a copy, and changing it leaves the row alone.
    QYLCFileItemPtr getFileItemByID(const QString &fileID) const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_owner->lock());
        for (const FakeCloudFileManager::Row &row : m_owner->rows())
            if (row.item.fileID.compare(fileID, Qt::CaseInsensitive) == 0) return std::make_shared<QYLCFileItem>(row.item);
        return nullptr;
    }
    // Ignores case in both parts and does not look at syncStatus, so a row marked as deleted can
    // be returned.
    QYLCFileItemPtr getFileItemByParentIDAndFileName(const QString &parentID, const QString &name) const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_owner->lock());
        for (const FakeCloudFileManager::Row &row : m_owner->rows())
            if (row.item.parentID.compare(parentID, Qt::CaseInsensitive) == 0 &&
                row.item.name.compare(name, Qt::CaseInsensitive) == 0)
                return std::make_shared<QYLCFileItem>(row.item);
        return nullptr;
    }
    QYLCFileItemList getFilesByParentID(const QString &parentID, bool includeDeleteFile) const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_owner->lock());
        QYLCFileItemList list;
        // The parent id must match exactly here, unlike in the two look-ups above.
        for (const FakeCloudFileManager::Row &row : m_owner->rows())
            if (row.item.parentID == parentID && (includeDeleteFile || row.item.syncStatus != 1))
                list << std::make_shared<QYLCFileItem>(row.item);
        // Ids are compared as text, so "new:10" comes before "new:2".
        std::sort(list.begin(), list.end(), [](const QYLCFileItemPtr &a, const QYLCFileItemPtr &b) { return a->fileID < b->fileID; });
        return list;
    }

private:
    // Not owned: the database can be used only as long as the manager that created it exists.
    const FakeCloudFileManager *m_owner;
};

class FakeCManager : public QYLCManager {
public:
    explicit FakeCManager(int cloudType) : QYLCManager(cloudType) {}
    // Null until the FakeCloudFileManager constructor fills it in, and the same holds for the sync
    // object.
    std::shared_ptr<QYLCDatabase> getCloudDatabase() const override { return database; }
    std::shared_ptr<QYLCSync> syncManager() const override { return sync; }
    // Signed in and never locked: a sync asked for reaches the account's sync operations.
    void performSyncWithCloud() override
    {
        if (sync) sync->performFullSyncRequestWithCloud();
    }
    std::shared_ptr<QYLCDatabase> database;
    std::shared_ptr<FakeCloudSync> sync;
};
}

// Never answers by itself. The request waits until answerDownload or cancelDownload takes it, so a
// test can look at the state in between.
void FakeCloudSync::downloadFile(const QYLCFileItem &row, const QString &serverPath, std::function<void(bool, bool)> done)
{
    requested << row.fileID;
    serverPaths << serverPath;
    m_waiting.append({row.fileID, std::move(done)});
}

void FakeCloudSync::cancelDownload(const QString &fileID)
{
    for (qsizetype i = 0; i < m_waiting.size(); ++i) {
        if (m_waiting.at(i).fileID != fileID) continue;
        // The entry leaves the list before its callback runs, so a callback that asks for another
        // download finds the list in order. Of several requests for one id, only the oldest is
        // cancelled.
        const auto done = m_waiting.takeAt(i).done;
        // The two flags are success and cancelled: a cancel gives false and true, while a failed
        // answer gives false and false.
        done(false, true);
        return;
    }
}

// Answers the oldest request first. It returns false when none is waiting, so a test can call it
// in a loop until the queue is empty.
bool FakeCloudSync::answerDownload(bool ok)
{
    if (m_waiting.isEmpty()) return false;
    const Waiting next = m_waiting.takeFirst();
    // The copy is in place before the callback runs, so the caller can open it from there.
    if (ok) m_owner->cache(next.fileID);
    next.done(ok, false);
    return true;
}

// The request is logged before its outcome is settled, so refused and held steps appear in
// serverLog too. With "copy" in failing, done gets false.
void FakeCloudSync::copyFileOnServer(const QString &fileID, const QString &parentID, const QString &name,
                                     std::function<void(bool)> done)
{
    serverLog << QStringLiteral("copy %1 to %2 as %3").arg(fileID, parentID, name);
    // A held step skips the failing list; its result is whatever answerServerStep is given later.
    if (holdServerSteps) {
        m_held.append({false, fileID, parentID, name, std::move(done)});
        return;
    }
    done(!failing.contains(QStringLiteral("copy")));
}

void FakeCloudSync::moveFileOnServer(const QString &fileID, const QString &parentID, const QString &name,
                                     std::function<void(bool)> done)
{
    serverLog << QStringLiteral("move %1 to %2 as %3").arg(fileID, parentID, name);
    if (holdServerSteps) {
        // The leading true marks a move, which is how answerServerStep knows that it has a row to
        // place.
        m_held.append({true, fileID, parentID, name, std::move(done)});
        return;
    }
    done(!failing.contains(QStringLiteral("move")));
}

bool FakeCloudSync::answerServerStep(bool ok)
{
    if (m_held.isEmpty()) return false;
    const Held next = m_held.takeFirst();
    // The row gets its new place before done is called, so the callback already sees the new
    // parent. For a held copy only the answer is passed on.
    if (ok && next.move) m_owner->placeRow(next.fileID, next.parentID, next.name);
    next.done(ok);
    return true;
}

// Logs and answers only; marking the row as deleted is the work of deleteFileWithFileID.
void FakeCloudSync::deleteFileOnServer(const QYLCFileItem &row, std::function<void(bool)> done)
{
    serverLog << QStringLiteral("delete %1").arg(row.fileID);
    done(!failing.contains(QStringLiteral("delete")));
}

// The file is named by parent and name, not by id. The answer always comes before this returns,
// and renameFile depends on that.
void FakeCloudSync::renameFileOnServer(const QString &parentID, const QString &name, const QString &newName,
                                       std::function<void(bool)> done)
{
    serverLog << QStringLiteral("rename %1/%2 to %3").arg(parentID, name, newName);
    done(!failing.contains(QStringLiteral("rename")));
}

// Rows marked as deleted are counted as well, so their names remain taken.
bool FakeCloudFileManager::fileHasSameName(const QString &name, const QString &folder) const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (const Row &row : m_rows)
        if (row.item.parentID.compare(folder, Qt::CaseInsensitive) == 0 && row.item.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString FakeCloudFileManager::suggestFileName(const QString &name, const QString &folderID) const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const QFileInfo info(name);
    // Tries the name itself, then adds numbers before the last suffix: "a.pdf", "a 1.pdf", "a
    // 2.pdf". Without a suffix the number goes at the end, as in "notes 1".
    for (int n = 0;; ++n) {
        const QString candidate = n == 0 ? name
                                  : info.suffix().isEmpty() ? QStringLiteral("%1 %2").arg(name).arg(n)
                                                            : QStringLiteral("%1 %2.%3").arg(info.completeBaseName()).arg(n).arg(info.suffix());
        if (!fileHasSameName(candidate, folderID)) return candidate;
    }
}

// Finds a free name when the wanted one is taken, whereas the overload with a completion uses the
// name exactly as given.
QYLEntityFilePtr FakeCloudFileManager::addNewFolderWithName(const QString &name, const QString &parentID, QYLError *)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!isAcceptableName(name)) return nullptr;
    const QString free = suggestFolderName(name, parentID);
    const QString id = QStringLiteral("new:%1").arg(++newRows);
    // The root counts as an empty path, so a folder "Docs" in it becomes "/Docs" and not "//Docs".
    const QString parentPath = parentID == QLatin1String("/") ? QString() : m_rows.value(parentID).cloudPath;
    addFolder(id, parentID, parentPath + QLatin1Char('/') + free);
    // Rows made by the add and copy methods carry status 2, by which deleteLocalCopy later
    // recognises them.
    m_rows[id].item.syncStatus = 2;
    return entityOf(m_rows[id]);
}

void FakeCloudFileManager::renameFile(const QYLEntityFilePtr &file, const QString &name, const EntityCompletion &completion)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ++renames;
    // A null file is treated like an unknown id: the end iterator leads to the failure answer
    // below.
    auto it = file ? m_rows.find(file->fileID()) : m_rows.end();
    bool ok = it != m_rows.end() && isAcceptableName(name);
    // The server is asked only once the row and the name have passed. The lambda writes to a local
    // variable by reference, which works because the answer arrives within this call.
    if (ok) sync().renameFileOnServer(it->item.parentID, it->item.name, name, [&ok](bool done) { ok = done; });
    if (!ok) {
        completion(nullptr, QYLError(QStringLiteral("com.qylantha.cloud_error"), -1, QStringLiteral("rename failed")));
        return;
    }
    // The path of "/Docs/a.pdf" is "/Docs", but that of "/a.pdf" is "/", which is emptied below to
    // avoid a double slash.
    const QString parentPath = QFileInfo(it->cloudPath).path();
    it->item.name = name;
    it->cloudPath = (parentPath == QLatin1String("/") ? QString() : parentPath) + QLatin1Char('/') + name;
    // The caller's own entity is updated and handed back, so others holding the same pointer see
    // the new name too.
    file->setFileName(name);
    file->setPath(it->cloudPath);
    // Runs with the lock held. The callback may call the manager on this thread, but must not wait
    // for another thread that needs the lock.
    completion(file, QYLError());
}

void FakeCloudFileManager::addNewFolderWithName(const QString &name, const QString &parentID, const EntityCompletion &completion)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!isAcceptableName(name) || failMirror) {
        completion(nullptr, QYLError(QStringLiteral("com.qylantha.cloud_error"), -1, QStringLiteral("no folder")));
        return;
    }
    const QString id = QStringLiteral("new:%1").arg(++newRows);
    const QString parentPath = parentID == QLatin1String("/") ? QString() : m_rows.value(parentID).cloudPath;
    addFolder(id, parentID, parentPath + QLatin1Char('/') + name);
    m_rows[id].item.syncStatus = 2;
    completion(entityOf(m_rows[id]), QYLError());
}

void FakeCloudFileManager::addNewFileFromPath(const QString &sourcePath, const QString &name, const QYLEntityFilePtr &folder,
                                              bool moving, const EntityCompletion &completion)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    QFile in(sourcePath);
    // Opening the source is the last test, so a request refused for another reason never touches
    // the file.
    if (!folder || failMirror || !isAcceptableName(name) || !in.open(QIODevice::ReadOnly)) {
        completion(nullptr, QYLError(QStringLiteral("com.qylantha.cloud_error"), -1, QStringLiteral("no file")));
        return;
    }
    // The whole content is in memory and the file closed before a move removes the source; some
    // platforms refuse to delete an open file.
    const QByteArray content = in.readAll();
    in.close();
    if (moving) QFile::remove(sourcePath);
    // An entity with an empty id stands for the root, whose id among the rows is "/".
    const QString folderID = folder->fileID().isEmpty() ? QStringLiteral("/") : folder->fileID();
    const QString id = QStringLiteral("new:%1").arg(++newRows);
    const QString parentPath = folderID == QLatin1String("/") ? QString() : m_rows.value(folderID).cloudPath;
    addFile(id, folderID, parentPath + QLatin1Char('/') + name, content, true, 3);
    m_rows[id].item.syncStatus = 2;
    completion(entityOf(m_rows[id]), QYLError());
}

bool FakeCloudFileManager::copyFile(const QYLEntityFile &file, const QString &folderID)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Only single files are copied; a folder is refused before anything is read.
    if (file.isDirectory() || failMirror || !isAcceptableName(file.fileName())) return false;
    QFile in(file.readingPath());
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QByteArray content = in.readAll();
    // A name already in use gets a number, so existing rows are never overwritten here; replacing
    // is left to copyFileOverride.
    const QString free = suggestFileName(file.fileName(), folderID);
    const QString id = QStringLiteral("new:%1").arg(++newRows);
    const QString parentPath = folderID == QLatin1String("/") ? QString() : m_rows.value(folderID).cloudPath;
    addFile(id, folderID, parentPath + QLatin1Char('/') + free, content, true, 3);
    m_rows[id].item.syncStatus = 2;
    return true;
}

// Replaces the content of the row with the same name and keeps its id. Without such a row it
// returns false and adds nothing.
bool FakeCloudFileManager::copyFileOverride(const QYLEntityFile &file, const QString &folderID)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (file.isDirectory() || failMirror) return false;
    for (Row &row : m_rows) {
        if (row.item.parentID != folderID || row.item.name.compare(file.fileName(), Qt::CaseInsensitive) != 0) continue;
        QFile in(file.readingPath());
        if (!in.open(QIODevice::ReadOnly)) return false;
        row.content = in.readAll();
        // Row and mirror file get the same bytes, and the row is then stamped as edited, so the
        // copy looks newer than the last sync.
        TestSupport::writeFile(m_mirror.path() + row.cloudPath, row.content);
        recordCopy(row, true);
        return true;
    }
    return false;
}

bool FakeCloudFileManager::moveFile(QYLEntityFile &file, const QString &folder, QYLError *)
{
    return copyFile(file, folder);
}

// Returns a pointer into the stored rows, not a copy, and the lock is released on return. Read it
// before the rows are changed again.
const FakeCloudFileManager::Row *FakeCloudFileManager::rowNamed(const QString &parentID, const QString &name) const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (const Row &row : m_rows)
        if (row.item.parentID == parentID && row.item.name == name && row.item.syncStatus != 1) return &row;
    return nullptr;
}

// The cast is unchecked; it holds because the constructor passes a FakeCManager to the base class.
FakeCloudSync &FakeCloudFileManager::sync() const
{
    return *static_cast<FakeCManager &>(*getCloudManager()).sync;
}

void FakeCloudFileManager::cache(const QString &id)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto it = m_rows.find(id);
    if (it == m_rows.end()) return;
    // The file must exist before recordCopy, which reads its size and time from the disk.
    TestSupport::writeFile(m_mirror.path() + it->cloudPath, it->content);
    recordCopy(*it, false);
}

void FakeCloudFileManager::recordCopy(Row &row, bool edited)
{
    row.item.cacheDataPath = m_mirror.path() + row.cloudPath;
    const QFileInfo copy(row.item.cacheDataPath);
    row.item.size = copy.size();
    // In step: the copy's time in whole seconds; edited: a second below it.
    row.item.syncDate = copy.lastModified().toMSecsSinceEpoch() / 1000 - (edited ? 1 : 0);
}

// Sets a flag and creates no directory. entityOf and needDownloadContentOfFile read it; ids of
// files and unknown ids are ignored.
void FakeCloudFileManager::setFolderCached(const QString &id)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto it = m_rows.find(id);
    if (it != m_rows.end() && it->item.isDirectory) it->folderCached = true;
}

// Stamps the row again from the file on disk and leaves the content alone, so a test can switch
// the state back and forth. A row without a cached copy is unaffected.
void FakeCloudFileManager::setEdited(const QString &id, bool edited)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto it = m_rows.find(id);
    if (it != m_rows.end() && it->item.hasCacheData()) recordCopy(*it, edited);
}

// Writes to the manager's step list, where deletions are also noted, so a test can check that the
// cancel came before the delete.
void FakeCloudSync::cancelUploadInProgressForFileID(const QString &fileID)
{
    std::lock_guard<std::recursive_mutex> lock(m_owner->lock());
    m_owner->steps << QStringLiteral("cancel upload %1").arg(fileID);
}

FakeCloudFileManager::FakeCloudFileManager(QYLDocumentType type)
    : QYLCloudFileManager(type == QYLDocumentTypeGoogleDrive ? 8 : 7,
                          std::make_shared<FakeCManager>(type == QYLDocumentTypeGoogleDrive ? 8 : 7)),
      m_type(type)
{
    // Database and sync object both need a pointer to this manager, so they are attached in the
    // body, once the base class holds the FakeCManager. The base class and that manager get the
    // same type number, 8 for Google Drive and 7 otherwise.
    static_cast<FakeCManager &>(*getCloudManager()).database = std::make_shared<FakeCloudDatabase>(this);
    static_cast<FakeCManager &>(*getCloudManager()).sync = std::make_shared<FakeCloudSync>(this);
}

bool FakeCloudFileManager::deleteFileWithFileID(const QString &fileID, QYLError *error)
{
    // Called before the lock is taken, so the hook may wait for another thread that uses the rows.
    if (beforeDelete) beforeDelete(fileID);
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto it = m_rows.find(fileID);
    if (it == m_rows.end()) {
        QYLError::set(error, QYLError(QStringLiteral("QYLFileManager"), NoSuchItem));
        return false;
    }
    deletedIDs << fileID;
    // Records the calling thread too, so a test can tell whether the deletion ran on the main
    // thread or on a worker.
    steps << QStringLiteral("delete %1 on %2")
                 .arg(fileID, QThread::currentThread() == QCoreApplication::instance()->thread() ? QStringLiteral("main")
                                                                                                  : QStringLiteral("worker"));
    it->item.syncStatus = 1;
    // The file goes first, because its path is cleared on the next line.
    if (it->item.hasCacheData()) QFile::remove(it->item.cacheDataPath);
    it->item.cacheDataPath = QStringLiteral("");
    return true;
}

// The row keeps its id and its key in the map, so look-ups by id still find it after the move.
void FakeCloudFileManager::placeRow(const QString &id, const QString &parentID, const QString &name)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto it = m_rows.find(id);
    if (it == m_rows.end()) return;
    const QString parentPath = parentID == QLatin1String("/") ? QString() : m_rows.value(parentID).cloudPath;
    it->item.parentID = parentID;
    it->item.name = name;
    it->cloudPath = parentPath + QLatin1Char('/') + name;
}

void FakeCloudFileManager::deleteLocalCopy(const QYLEntityFilePtr &file, const LocalCopyCompletion &completion)
{
    if (onLocalCopy) onLocalCopy();
    QYLError error;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        const QString id = file ? file->fileID() : QString();
        steps << QStringLiteral("local copy %1 on %2")
                     .arg(id, QThread::currentThread() == QCoreApplication::instance()->thread() ? QStringLiteral("main")
                                                                                                  : QStringLiteral("worker"));
        if (!m_rows.contains(id)) {
            error = QYLError(QStringLiteral("QYLFileManager"), NoSuchItem);
        } else {
            // A std::function, because the lambda has to call itself for subfolders: dropping a
            // folder reaches its child folders and then the files inside those.
            std::function<void(const QString &)> drop = [&](const QString &rowID) {
                Row &row = m_rows[rowID];
                if (row.item.isDirectory) {
                    // keys() returns a separate list, so the loop does not depend on the map while
                    // the rows are being changed.
                    for (const QString &child : m_rows.keys())
                        if (m_rows.value(child).item.parentID == rowID) drop(child);
                } else if (row.item.hasCacheData()) {
                    QFile::remove(row.item.cacheDataPath);
                    row.syncState = 1;
                }
                // A row with status 2 is marked as deleted along with its copy, and so disappears
                // from listings. Rows with other statuses stay listed.
                if (row.item.syncStatus == 2) row.item.syncStatus = 1;
            };
            drop(id);
        }
    }
    if (completion) completion(file, error);
}

// Builds a new entity on each call, so changes to it do not reach the row.
QYLEntityFilePtr FakeCloudFileManager::entityOf(const Row &row) const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto file = std::make_shared<QYLCloudFile>(row.cloudPath, row.item.isDirectory);
    file->setFileID(row.item.fileID);
    file->setFileName(row.item.name);
    file->setParentID(row.item.parentID);
    file->setDocumentType(documentType());
    file->setSyncState(row.syncState);
    file->setPdfFile(!row.item.isDirectory && QFileInfo(row.item.name).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0);
    // Taken from the content in memory, so a file that is not cached still reports its size.
    file->setTotalBytes(row.content.size());
    // Files get a local path only while they have a cached copy, and folders only once
    // setFolderCached has flagged them; otherwise none is set here.
    if (row.item.hasCacheData()) file->setLocalFilePath(row.item.cacheDataPath);
    else if (row.item.isDirectory && row.folderCached) file->setLocalFilePath(m_mirror.path() + row.cloudPath);
    return file;
}

// The two numbers are ignored: the whole folder is returned each time, sorted by id as text.
QYLEntityFileList FakeCloudFileManager::listFiles(const QString &folder, int, int) const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    QYLEntityFileList list;
    for (const Row &row : m_rows)
        if (row.item.parentID == folder && row.item.syncStatus != 1) list << entityOf(row);
    std::sort(list.begin(), list.end(), [](const QYLEntityFilePtr &a, const QYLEntityFilePtr &b) { return a->fileID() < b->fileID(); });
    return list;
}

QYLCFileItemPtr FakeCloudFileManager::getFileItemByFileID(const QString &fileID) const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The count goes up even when the id is unknown. The cast is needed because the method is
    // const.
    const_cast<FakeCloudFileManager *>(this)->idLookups++;
    const auto it = m_rows.constFind(fileID);
    return it == m_rows.constEnd() ? nullptr : std::make_shared<QYLCFileItem>(it->item);
}

QYLEntityFilePtr FakeCloudFileManager::getFileItemByCloudPath(const QString &cloudPath) const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The root has no row of its own, so its entity is made here with the id "/".
    if (cloudPath == QLatin1String("/")) {
        auto root = std::make_shared<QYLCloudFile>(QStringLiteral("/"), true);
        root->setFileID(QStringLiteral("/"));
        root->setDocumentType(documentType());
        return root;
    }
    for (const Row &row : m_rows)
        if (row.cloudPath == cloudPath) return entityOf(row);
    return nullptr;
}

// Tells where a copy belongs, whether or not one exists. An unknown id gives an empty string.
QString FakeCloudFileManager::getFileCachePath(const QString &fileID) const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (fileID == QLatin1String("/")) return m_mirror.path();
    const auto it = m_rows.constFind(fileID);
    return it == m_rows.constEnd() ? QString() : m_mirror.path() + it->cloudPath;
}

bool FakeCloudFileManager::needDownloadContentOfFile(const QYLEntityFile &file) const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const auto it = m_rows.constFind(file.fileID());
    // Folders go by their flag and files by their cached copy; an unknown id counts as needing a
    // download.
    if (it != m_rows.constEnd() && it->item.isDirectory) return !it->folderCached;
    return it == m_rows.constEnd() || !it->item.hasCacheData();
}

// Only stores the request; finishDownload or failDownload ends it. There is room for one, so a
// second request replaces the first without calling its completion.
void FakeCloudFileManager::downloadPDFFileForDocumentURL(const QYLEntityFilePtr &file, const DownloadCompletion &completion,
                                                         const DownloadProgress &progress)
{
    m_downloading = file;
    m_completion = completion;
    m_progress = progress;
}

// Drops both callbacks without calling them. A later finishDownload then returns false, which
// shows the test that nothing was pending.
void FakeCloudFileManager::cancelActiveDownloading()
{
    ++cancels;
    m_completion = nullptr;
    m_progress = nullptr;
}

// The name is the last part of the path, "Work" for "/Docs/Work". Adding an id again replaces its
// row.
void FakeCloudFileManager::addFolder(const QString &id, const QString &parentID, const QString &cloudPath)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    Row row;
    row.item.fileID = id;
    row.item.parentID = parentID;
    row.item.name = QFileInfo(cloudPath).fileName();
    row.item.isDirectory = true;
    row.cloudPath = cloudPath;
    m_rows.insert(id, row);
}

void FakeCloudFileManager::addFile(const QString &id, const QString &parentID, const QString &cloudPath,
                                   const QByteArray &content, bool cached, qint64 syncState)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    Row row;
    row.item.fileID = id;
    row.item.parentID = parentID;
    row.item.name = QFileInfo(cloudPath).fileName();
    row.cloudPath = cloudPath;
    row.syncState = syncState;
    // Kept even for a file that is not cached, since a later download writes these bytes to the
    // mirror.
    row.content = content;
    if (cached) {
        TestSupport::writeFile(m_mirror.path() + cloudPath, content);
        recordCopy(row, false);
    }
    m_rows.insert(id, row);
}

bool FakeCloudFileManager::finishDownload(bool passBackNone)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_completion || !m_downloading) return false;
    auto it = m_rows.find(m_downloading->fileID());
    // When the row is unknown the request stays pending, as the callbacks have not been cleared
    // yet.
    if (it == m_rows.end()) return false;
    // Progress is reported once, at half, before the file is written.
    if (m_progress) m_progress(m_downloading->path(), 0.5f);
    TestSupport::writeFile(m_mirror.path() + it->cloudPath, it->content);
    recordCopy(*it, false);
    it->syncState = 2;
    // The callbacks are cleared before the completion runs, so a completion that starts the next
    // download does not have its new request wiped.
    const DownloadCompletion completion = m_completion;
    m_completion = nullptr;
    m_progress = nullptr;
    // With passBackNone the completion gets a null entity and no error, although the file is now
    // cached.
    completion(passBackNone ? nullptr : entityOf(*it), QYLError());
    return true;
}

// Leaves the row and the mirror as they were, and passes back the entity that was asked for
// together with the given code.
bool FakeCloudFileManager::failDownload(int code)
{
    if (!m_completion) return false;
    const DownloadCompletion completion = m_completion;
    m_completion = nullptr;
    completion(m_downloading, QYLError(QStringLiteral("com.qylantha.cloud_error"), code, QStringLiteral("failed")));
    return true;
}
