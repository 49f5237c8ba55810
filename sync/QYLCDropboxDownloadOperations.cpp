/*
 * Brings files from Dropbox into the account's local mirror, one at a time or as a whole folder. A
 * file operation loads into a temporary path, checks the content hash and the revision, moves the
 * file into place and records it in its database row when it finishes. A folder operation lists
 * the files without cached data while it is constructed, then runs one file operation for each in
 * its own queue. Those report back to the folder, which ends once every one has succeeded or
 * failed; a file downloaded by itself reports to the delegate of the sync object instead.
 */
#include "sync/QYLCDropboxDownloadOperations.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "store/QYLCDatabase.h"
#include "store/QYLCManager.h"
#include "sync/QYLCDropboxFullSyncOperation.h"
#include "sync/QYLCManagerImpl.h"
#include "sync/QYLCSyncImpl.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <functional>

namespace {

std::shared_ptr<QYLCSyncImpl> frontOf(const std::shared_ptr<QYLCSync> &sync)
{
    // Gives null for a null sync or one of another class, so callers test the result before use.
    return std::dynamic_pointer_cast<QYLCSyncImpl>(sync);
}

QYLError downloadError(const QString &text)
{
    return QYLError(kQYLCloudErrorDomain, QYLCloudErrorFile, text);
}

// Removes a file, or a folder with its contents, at the path (a link itself, not its target).
void removeAt(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so isSymLink() is needed to remove
    // that too.
    if (!info.exists() && !info.isSymLink()) return;
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Renames the file into place, or copies and removes it across file systems.
bool moveInto(const QString &from, const QString &to)
{
    // QFile::rename and QFile::copy both refuse a target that exists, so the place is cleared
    // first.
    removeAt(to);
    if (QFile::rename(from, to)) return true;
    if (!QFile::copy(from, to)) {
        // A copy that broke off may leave part of a file, which must not pass for a finished
        // download.
        QFile::remove(to);
        return false;
    }
    QFile::remove(from);
    return true;
}

} // namespace

// ---- one file -------------------------------------------------------------------------------

QYLCDropboxDownloadFileOperationImpl::QYLCDropboxDownloadFileOperationImpl(const QYLCFileItem &row,
                                                                           const QString &serverPath,
                                                                           std::shared_ptr<QYLCSync> syncManager,
                                                                           bool isDownloadFolder)
    : QYLCDropboxBaseOperation(std::move(syncManager)), m_fileItem(std::make_shared<QYLCFileItem>(row)),
      m_serverPath(serverPath), m_isDownloadFolder(isDownloadFolder)
{
    // The member function is called through this-> because the parameter of the same name has
    // already been moved from. The cache path is fixed here and keeps the last extension of the
    // name: "a.tar.gz" gives "gz". Without a front it stays empty, and main() turns that into an
    // error.
    if (const std::shared_ptr<QYLCSyncImpl> front = frontOf(this->syncManager()))
        m_localPath = front->generateFileCachePathWithExtension(QFileInfo(row.name).suffix());
}

// Covers an operation that is destroyed before finish() has cleaned up.
QYLCDropboxDownloadFileOperationImpl::~QYLCDropboxDownloadFileOperationImpl() { removeTempDownloadPath(); }

void QYLCDropboxDownloadFileOperationImpl::removeTempDownloadPath()
{
    if (m_tempDownloadPath.isEmpty()) return;
    removeAt(m_tempDownloadPath);
    m_tempDownloadPath.clear();
}

void QYLCDropboxDownloadFileOperationImpl::main()
{
    // The beginning is announced before the checks, so a failure found by them still follows a
    // begin report.
    const std::shared_ptr<QYLCSyncImpl> front = frontOf(syncManager());
    if (m_isDownloadFolder) {
        if (const auto delegate = m_delegate.lock()) delegate->beginDownloadFileForServerPath(m_serverPath);
    } else if (front) {
        if (const std::shared_ptr<QYLCSyncDelegate> delegate = front->delegate())
            delegate->beginDownloadFile(m_localPath, m_serverPath, front.get(), userInfo());
    }
    if (!front || m_localPath.isEmpty()) {
        finish(downloadError(QStringLiteral("The account has no mirror folder.")));
        return;
    }
    m_tempDownloadPath = front->tempDirectoryUnusedPath();
    client()->loadFile(m_serverPath, m_tempDownloadPath);
}

void QYLCDropboxDownloadFileOperationImpl::restClientLoadProgress(float progress, const QString &)
{
    // A folder measures its progress in finished files, so the bytes of a single one are not
    // passed on.
    if (m_isDownloadFolder) return;
    if (const std::shared_ptr<QYLCSyncImpl> front = frontOf(syncManager()))
        if (const std::shared_ptr<QYLCSyncDelegate> delegate = front->delegate())
            delegate->downloadProgress(progress, front.get(), m_localPath, m_serverPath, userInfo());
}

QString QYLCDropboxDownloadFileOperationImpl::mismatch(const QYLDropboxMetadata &metadata) const
{
    // A missing hash counts as damage, since the content could not be checked. The hash is taken
    // from the temporary file, so this has to run before the move.
    if (metadata.contentHash.isEmpty() ||
        metadata.contentHash.compare(QYLDropboxContentHash(m_tempDownloadPath), Qt::CaseInsensitive) != 0)
        return QStringLiteral("The download of \"%1\" arrived damaged.").arg(m_fileItem->name);
    const std::shared_ptr<QYLCDatabase> database = getDatabase();
    // The row is read again, not taken from the copy made at construction, so a revision recorded
    // while the download ran is noticed: if the row now says "b" and the answer carries "a", the
    // file is refused.
    const QYLCFileItemPtr row = database ? database->getFileItemByID(m_serverPath) : nullptr;
    // A row that is gone is no mismatch: nothing is recorded for it.
    if (row && row->revision != metadata.rev)
        return QStringLiteral("\"%1\" changed in Dropbox during its download.").arg(m_fileItem->name);
    return QString();
}

void QYLCDropboxDownloadFileOperationImpl::restClientLoadedFile(const QString &, const QYLDropboxMetadata &metadata)
{
    setServerMetadata(metadata);
    // Checking before the move keeps damaged or outdated content from ever reaching the mirror
    // path.
    if (const QString why = mismatch(metadata); !why.isEmpty()) {
        finish(downloadError(why));
        return;
    }
    if (!moveInto(m_tempDownloadPath, m_localPath)) {
        removeAt(m_localPath);
        finish(downloadError(QStringLiteral("\"%1\" could not be put into the mirror.").arg(m_fileItem->name)));
        return;
    }
    // Set before finish(), which may find the operation cancelled and then has to take the placed
    // file out again.
    m_placed = true;
    m_tempDownloadPath.clear();
    finish();
}

void QYLCDropboxDownloadFileOperationImpl::restClientLoadFileFailed(const QYLError &error) { finish(error); }

void QYLCDropboxDownloadFileOperationImpl::finish(const std::optional<QYLError> &error)
{
    // The recording and the reports below run on the main thread, and not a second time once the
    // operation has finished.
    if (!isMainThread() || isFinished()) {
        QYLCBaseOperation::finish(error);
        return;
    }
    const std::shared_ptr<QYLCSyncImpl> front = frontOf(syncManager());
    if (!isCancelled() && !error) {
        const std::shared_ptr<QYLCDatabase> database = getDatabase();
        // Updating a freshly read row keeps changes made to its other columns during the download.
        // If the row is gone, nothing is written, but the download still counts as a success.
        if (QYLCFileItemPtr row = database ? database->getFileItemByID(m_serverPath) : nullptr) {
            row->cacheDataPath = m_localPath;
            row->syncDate = QYLCManagerImpl::modificationSeconds(m_localPath);
            database->updateFileItemData(*row);
        }
        m_succeeded.store(true);
        if (m_isDownloadFolder) {
            if (const auto delegate = m_delegate.lock()) delegate->endDownloadFileForServerPath(m_serverPath);
        } else if (front) {
            if (const std::shared_ptr<QYLCSyncDelegate> delegate = front->delegate())
                delegate->endDownloadFile(m_localPath, m_serverPath, front.get(),
                                          QVariantMap{{QStringLiteral("fileID"), m_serverPath}});
        }
    } else {
        // Nothing of a download that did not end well stays in the mirror.
        if (m_placed) removeAt(m_localPath);
        m_placed = false;
        // A cancelled download is not reported as a failure to either delegate.
        if (!isCancelled()) {
            if (m_isDownloadFolder) {
                if (const auto delegate = m_delegate.lock()) delegate->failDownloadFileForServerPath(m_serverPath);
            } else if (front) {
                if (const std::shared_ptr<QYLCSyncDelegate> delegate = front->delegate())
                    delegate->failDownloadFile(m_localPath, m_serverPath, front.get(), {});
            }
        }
    }
    // Does nothing after a successful move, which cleared the path; otherwise it deletes whatever
    // part had arrived.
    removeTempDownloadPath();
    QYLCBaseOperation::finish(error);
}

// ---- a folder -------------------------------------------------------------------------------

QYLCDropboxDownloadFolderOperation::QYLCDropboxDownloadFolderOperation(const QYLCFileItem &folder,
                                                                       std::shared_ptr<QYLCSync> syncManager,
                                                                       bool isCopyOrMove)
    : QYLCDropboxBaseOperation(std::move(syncManager)), m_file(std::make_shared<QYLCFileItem>(folder)),
      m_serverPath(folder.fileID), m_downloadOperationQueue(std::make_unique<AsyncOperationQueue>()),
      m_isCopyOrMove(isCopyOrMove)
{
    const std::shared_ptr<QYLCSyncImpl> front = frontOf(this->syncManager());
    const QYLCManager *manager = front ? front->getCloudManager() : nullptr;
    const QString root = manager ? manager->getCacheDataRootPath() : QString();
    // A fileID starts with "/", so it is appended as it is: root "/m" and "/Photos" give
    // "/m/Photos". The top folder takes the root itself, which avoids a trailing slash.
    m_localPath = folder.fileID == QLatin1String("/") ? root : root + folder.fileID;
    listFileInFolder(folder);
}

QYLCDropboxDownloadFolderOperation::~QYLCDropboxDownloadFolderOperation()
{
    // The downloads hold this operation only weakly, so cancelling them here cannot call back into
    // an object being destroyed.
    for (const std::shared_ptr<AsyncOperation> &operation : m_downloadOperationQueue->operations())
        if (const auto download = std::dynamic_pointer_cast<QYLCBaseOperation>(operation)) download->cancel();
}

void QYLCDropboxDownloadFolderOperation::listFileInFolder(const QYLCFileItem &folder)
{
    const std::shared_ptr<QYLCDatabase> database = getDatabase();
    // Without a database the list stays empty, and main() then finishes at once.
    if (!database) return;
    // Depth first; a folder seen twice (a damaged tree) is not walked again.
    QSet<QString> seen;
    std::function<void(const QString &)> walk = [&](const QString &parentID) {
        if (seen.contains(parentID)) return;
        seen.insert(parentID);
        for (const QYLCFileItemPtr &row : database->getFilesByParentID(parentID, false)) {
            // A folder skipped here takes everything below it out of the download, because the
            // walk does not enter it.
            if (!row || row->syncStatus == 1) continue;
            if (row->isDirectory)
                walk(row->fileID);
            else if (!row->hasCacheData())
                m_listFiles.append(row);
        }
    };
    walk(folder.fileID);
}

void QYLCDropboxDownloadFolderOperation::main()
{
    // With no file queued, no report would ever come to end the operation, so it ends here.
    if (m_listFiles.isEmpty()) {
        finish();
        return;
    }
    // The operation must be owned by a shared_ptr for this. The downloads get a weak reference,
    // because the queue that holds them belongs to this operation and a strong one would form a
    // cycle.
    const auto self = std::dynamic_pointer_cast<QYLCDropboxDownloadFolderOperation>(
        std::static_pointer_cast<QYLCBaseOperation>(shared_from_this()));
    for (const QYLCFileItemPtr &row : m_listFiles) {
        auto download = std::make_shared<QYLCDropboxDownloadFileOperationImpl>(*row, row->fileID, syncManager(), true);
        download->setDelegate(std::weak_ptr<QYLCDownloadFileOperationDelegate>(self));
        m_downloadOperationQueue->addOperation(download);
    }
    if (const std::shared_ptr<QYLCSyncImpl> front = frontOf(syncManager()))
        if (const std::shared_ptr<QYLCSyncDelegate> delegate = front->delegate())
            delegate->beginDownloadFolder(m_localPath, m_file->fileID, front.get(), userInfo());
}

void QYLCDropboxDownloadFolderOperation::beginDownloadFileForServerPath(const QString &) {}

void QYLCDropboxDownloadFolderOperation::endDownloadFileForServerPath(const QString &fileID)
{
    // Counted before the progress is worked out, so the last of three successes reports 3/3 = 1.0.
    // Failed files are not counted: with one failure among three, the progress stops at 2/3. The
    // divisor is not zero, as main() queues nothing for an empty list.
    m_listCompleteFiles.append(fileID);
    if (const std::shared_ptr<QYLCSyncImpl> front = frontOf(syncManager()))
        if (const std::shared_ptr<QYLCSyncDelegate> delegate = front->delegate()) {
            QString name;
            for (const QYLCFileItemPtr &row : m_listFiles)
                if (row->fileID == fileID) name = row->name;
            delegate->downloadFolderProgress(double(m_listCompleteFiles.size()) / double(m_listFiles.size()),
                                             nullptr, name, m_file->fileID, {});
        }
    finishWhenAllReported();
}

void QYLCDropboxDownloadFolderOperation::failDownloadFileForServerPath(const QString &fileID)
{
    // One failure does not stop the others; it only decides which result is reported at the end.
    m_isFail = true;
    m_listFailFiles.append(fileID);
    finishWhenAllReported();
}

void QYLCDropboxDownloadFolderOperation::finishWhenAllReported()
{
    // Successes and failures count alike: of five files, four complete and one failed make 5 >= 5.
    // finish() is called without an error even then, and m_isFail carries the failure.
    if (m_listCompleteFiles.size() + m_listFailFiles.size() >= m_listFiles.size()) finish();
}

void QYLCDropboxDownloadFolderOperation::cancel()
{
    QYLCDropboxBaseOperation::cancel();
    if (!isMainThread()) return;
    for (const std::shared_ptr<AsyncOperation> &operation : m_downloadOperationQueue->operations())
        if (const auto download = std::dynamic_pointer_cast<QYLCBaseOperation>(operation)) download->cancel();
}

void QYLCDropboxDownloadFolderOperation::finish(const std::optional<QYLError> &error)
{
    if (!isMainThread() || isFinished()) {
        QYLCBaseOperation::finish(error);
        return;
    }
    const std::shared_ptr<QYLCSyncImpl> front = frontOf(syncManager());
    QYLCManager *manager = front ? front->getCloudManager() : nullptr;
    // Posted for a cancelled or failed operation as well, and before the delegates hear of the
    // result.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLEndingFullSyncNotification),
                                             manager ? NotificationCenter::objectFor(manager) : QVariant(), userInfo());
    if (!isCancelled() && !error) {
        // For a copy or move the result goes to the operation's own delegate, with the failure
        // flag, and the sync's delegate is not told of the end.
        if (m_isCopyOrMove) {
            if (const auto delegate = m_delegate.lock()) delegate->downloadFolderDone(m_serverPath, m_isFail);
        } else if (front) {
            if (const std::shared_ptr<QYLCSyncDelegate> delegate = front->delegate()) {
                const QVariantMap info{{QStringLiteral("fileID"), m_serverPath}};
                if (m_isFail)
                    delegate->failDownloadFolder(m_localPath, m_file->fileID, front.get(), info);
                else
                    delegate->endDownloadFolder(m_localPath, m_file->fileID, front.get(), info);
            }
        }
    }
    QYLCBaseOperation::finish(error);
}
