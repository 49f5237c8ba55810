/*
 * Carries single changes to Dropbox and brings the local rows in line with the answers. main()
 * sends the request, and the client's callbacks write the rows and then call finish(). An upload
 * works from a temporary copy made at construction, and a folder creation that meets a conflict
 * takes one more round trip to see what is there. Deletes, copies and moves treat an object
 * already missing on the server as settled, not as an error. A copy leaves the local rows alone,
 * while a move drops or rewrites the old ones.
 */
#include "sync/QYLCDropboxOperations.h"
#include "platform/DispatchQueue.h"
#include "store/QYLCDatabase.h"
#include "store/QYLCManager.h"
#include "sync/QYLCManagerImpl.h"
#include "sync/QYLCSyncImpl.h"
#include <QFileInfo>
#include <QJsonObject>
#include <mutex>

namespace {

// Null when the front object is gone or is of another kind; callers test for it each time because
// the operation can let go of its front object during a run.
std::shared_ptr<QYLCSyncImpl> frontOf(const std::shared_ptr<QYLCSync> &sync)
{
    return std::dynamic_pointer_cast<QYLCSyncImpl>(sync);
}

QYLCManager *managerOf(const std::shared_ptr<QYLCSync> &sync)
{
    const std::shared_ptr<QYLCSyncImpl> front = frontOf(sync);
    return front ? front->getCloudManager() : nullptr;
}

std::mutex &hookMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<void()> &answeredHook()
{
    static std::function<void()> hook;
    return hook;
}

bool isMissing(const QYLError &error) { return error.code() == 404; }

QString summaryOf(const QYLError &error)
{
    return error.userInfo().value(QStringLiteral("error_summary")).toString();
}

// A path below `folder` (letters compared without case, as Dropbox does) rewritten below `to`.
bool rebase(QString &path, const QString &folder, const QString &to)
{
    // The folder itself, whatever its letter case, becomes exactly `to`.
    if (path.compare(folder, Qt::CaseInsensitive) == 0) {
        path = to;
        return true;
    }
    // The slash keeps siblings out. With folder "/Docs" and to "/Work", "/docs/a/B.txt" loses its
    // first 6 characters and becomes "/Work/a/B.txt", while "/Docs2/x" does not match and stays.
    // Only the part below the folder keeps its own spelling.
    const QString below = folder + QLatin1Char('/');
    if (!path.startsWith(below, Qt::CaseInsensitive)) return false;
    path = to + QLatin1Char('/') + path.mid(below.size());
    return true;
}

} // namespace

// Puts the metadata back into the JSON form of a server entry, so that rows from every source go
// through the one parser, fromEntryMetadata().
QYLCFileItem QYLCDropboxRowFromMetadata(const QYLDropboxMetadata &metadata, QYLCFileItem::EntryKind kind)
{
    QJsonObject object{{QStringLiteral("path_display"), metadata.path},
                       {QStringLiteral("id"), metadata.id},
                       {QStringLiteral("rev"), metadata.rev},
                       {QStringLiteral("size"), double(metadata.bytes)},
                       {QStringLiteral("content_hash"), metadata.contentHash}};
    // Deleted is tested first and wins over the folder flag.
    object.insert(QStringLiteral(".tag"), metadata.isDeleted ? QStringLiteral("deleted")
                                          : metadata.isDir   ? QStringLiteral("folder")
                                                             : QStringLiteral("file"));
    // The time is written in UTC, so 14:00 at an offset of +02:00 becomes 12:00 with a trailing Z.
    // An invalid time leaves the key out altogether.
    if (metadata.modified.isValid())
        object.insert(QStringLiteral("server_modified"), metadata.modified.toUTC().toString(Qt::ISODate));
    return QYLCFileItem::fromEntryMetadata(object, kind);
}

// ---- upload ---------------------------------------------------------------------------------

void QYLCDropboxUploadFileOperation::setAnsweredHookForTesting(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(hookMutex());
    answeredHook() = std::move(hook);
}

// The bytes to send are fixed here, not when the operation reaches the head of its queue. The
// modification time read now is what updateFileData() records later as the sync date. A row
// without a local copy gets no temporary file, and main() then sends nothing unless it is a
// folder.
QYLCDropboxUploadFileOperation::QYLCDropboxUploadFileOperation(std::shared_ptr<QYLCSync> syncManager,
                                                               const QYLCFileItem &row)
    : QYLCDropboxBaseOperation(std::move(syncManager)), m_fileItem(std::make_shared<QYLCFileItem>(row))
{
    const std::shared_ptr<QYLCSyncImpl> front = frontOf(this->syncManager());
    if (front && !row.cacheDataPath.isEmpty()) m_tempUploadFile = front->createTempUploadFile(row.cacheDataPath);
    if (!row.isDirectory) m_fileModifiedDate = QYLCManagerImpl::modificationSeconds(row.cacheDataPath);
}

QYLCDropboxUploadFileOperation::~QYLCDropboxUploadFileOperation()
{
    // An operation that never ran still made its copy.
    if (!m_tempUploadFile.isEmpty() && QFileInfo::exists(m_tempUploadFile)) QFile::remove(m_tempUploadFile);
}

void QYLCDropboxUploadFileOperation::main()
{
    // The row as it is now: one deleted since the operation was made, or waiting for its
    // deletion, sends nothing.
    const std::shared_ptr<QYLCDatabase> database = getDatabase();
    const QYLCFileItemPtr now = database ? database->getFileItemByID(m_fileItem->fileID) : nullptr;
    // The same path can by now belong to another row, so the id is compared as well.
    if (!now || now->id_ != m_fileItem->id_ || now->syncStatus == 1) {
        finish();
        return;
    }
    // updateFileData() writes a whole row, so the tag is refreshed to keep a change made while the
    // operation waited from being overwritten by the older one.
    m_fileItem->colorTag = now->colorTag;
    if (m_fileItem->isDirectory) {
        // From here on finish() reports the end to the delegate; runs that stopped earlier stay
        // silent.
        m_sent = true;
        client()->createFolder(m_fileItem->fileID);
        return;
    }
    if (m_tempUploadFile.isEmpty() || !QFileInfo(m_tempUploadFile).isFile()) {
        finish();
        return;
    }
    m_sent = true;
    if (const std::shared_ptr<QYLCSyncImpl> front = frontOf(syncManager()))
        if (const std::shared_ptr<QYLCSyncDelegate> delegate = front->delegate())
            delegate->beginUploadFile(m_fileItem->name, front.get(), userInfo());
    // A status 2 row is new to the server and names no parent. Any other row names the revision
    // its edit started from, so a row at revision "a1" is sent as a replacement of "a1" and not of
    // whatever the server holds by then.
    const std::optional<QString> parentRev =
        m_fileItem->syncStatus == 2 ? std::nullopt : std::optional<QString>(m_fileItem->revision);
    client()->uploadFile(m_fileItem->name, m_fileItem->parentID, parentRev, m_tempUploadFile);
}

void QYLCDropboxUploadFileOperation::restClientUploadProgress(float progress, const QString &, const QString &)
{
    // Once all bytes are out the server may already have stored the file. Cancelling now would
    // leave it there with the row still unaware of it, so cancel() is refused from this point.
    if (progress >= 1.0f) setCancelable(false);
    if (const std::shared_ptr<QYLCSyncImpl> front = frontOf(syncManager()))
        if (const std::shared_ptr<QYLCSyncDelegate> delegate = front->delegate())
            delegate->uploadProgress(progress, front.get(), m_fileItem->fileID, userInfo());
}

// The common end of a successful upload and of a folder creation. The metadata is set first
// because updateFileData() reads it back, and the row is written before finish() ends the
// operation.
void QYLCDropboxUploadFileOperation::recordAnswer(const QYLDropboxMetadata &metadata)
{
    setServerMetadata(metadata);
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        hook = answeredHook();
    }
    if (hook) hook();
    updateFileData();
    finish();
}

void QYLCDropboxUploadFileOperation::restClientUploadedFile(const QString &, const QString &,
                                                            const QYLDropboxMetadata &metadata)
{
    // The answer can come without a progress report of 1.0 before it, so cancelling is switched
    // off here too. The hash is taken from the temporary copy, which still exists because only
    // finish() removes it. On a mismatch the row is left unwritten and keeps its status.
    setCancelable(false);
    // The server must hold what was sent; anything else is no upload of this copy.
    if (metadata.contentHash.compare(QYLDropboxContentHash(m_tempUploadFile), Qt::CaseInsensitive) != 0) {
        finish(QYLError(kQYLCloudErrorDomain, QYLCloudErrorFile,
                        QStringLiteral("Dropbox stored other content for \"%1\".").arg(m_fileItem->name)));
        return;
    }
    recordAnswer(metadata);
}

void QYLCDropboxUploadFileOperation::restClientUploadFileFailed(const QYLError &error) { finish(error); }

void QYLCDropboxUploadFileOperation::restClientCreatedFolder(const QYLDropboxMetadata &metadata)
{
    recordAnswer(metadata);
}

void QYLCDropboxUploadFileOperation::restClientCreateFolderFailed(const QYLError &error)
{
    // Something is there already: when it is a folder, it is the one this row asked for (made
    // by an earlier run whose row write never happened, say).
    if (error.code() == 409 && summaryOf(error).startsWith(QLatin1String("path/conflict"))) {
        // Kept for two reasons: it marks the coming metadata answer as wanted, and it is the error
        // to report if the thing in the way turns out not to be a folder.
        m_folderConflict = error;
        client()->loadMetadata(m_fileItem->fileID);
        return;
    }
    finish(error);
}

void QYLCDropboxUploadFileOperation::restClientLoadedMetadata(const QYLDropboxMetadata &metadata)
{
    if (!m_folderConflict) return;
    if (!metadata.isDir) {
        finish(m_folderConflict);
        return;
    }
    QYLDropboxMetadata folder = metadata;
    // Only the folder's own entry is recorded, so its listing is dropped first.
    folder.contents.clear();
    recordAnswer(folder);
}

void QYLCDropboxUploadFileOperation::restClientLoadMetadataFailed(const QYLError &error)
{
    // When the lookup fails as well, the conflict is what gets reported, since it is the reason
    // the folder was not made.
    finish(m_folderConflict ? m_folderConflict : std::optional<QYLError>(error));
}

// Starts from the server's answer and puts this side's values back on top. The row id and path
// stay, so the update meets the row the upload was made for, and status 0 takes it off the list of
// new rows.
void QYLCDropboxUploadFileOperation::updateFileData()
{
    const std::shared_ptr<QYLCDatabase> database = getDatabase();
    if (!database || serverMetadata().path.isEmpty()) return;
    const QYLCFileItem::EntryKind kind =
        m_fileItem->isDirectory ? QYLCFileItem::EntryKind::Folder : QYLCFileItem::EntryKind::File;
    QYLCFileItem row = QYLCDropboxRowFromMetadata(serverMetadata(), kind);
    row.id_ = m_fileItem->id_;
    row.fileID = m_fileItem->fileID;
    row.syncStatus = 0;
    // The tag is the user's; the server never carries one.
    row.colorTag = m_fileItem->colorTag;
    if (!m_fileItem->isDirectory) {
        row.cacheDataPath = m_fileItem->cacheDataPath;
        // The time from construction, not the present one. If the file was saved at 100, copied,
        // and saved again at 130 during the upload, the row gets 100 and the later save remains
        // newer than its sync date.
        row.syncDate = m_fileModifiedDate;
    }
    database->updateFileItemData(row);
}

// Off the main thread the base class takes the call; the refusal to cancel is decided on the main
// thread, where the progress and answer callbacks switch it.
void QYLCDropboxUploadFileOperation::cancel()
{
    if (!isMainThread()) {
        QYLCDropboxBaseOperation::cancel();
        return;
    }
    if (!cancelable() || isCancelled() || isFinished()) return;
    QYLCDropboxBaseOperation::cancel();
}

void QYLCDropboxUploadFileOperation::finish(const std::optional<QYLError> &error)
{
    if (!isMainThread()) {
        QYLCDropboxBaseOperation::finish(error);
        return;
    }
    // Keeps the delegate from hearing of the same end twice.
    if (isFinished()) return;
    if (m_sent)
        if (const std::shared_ptr<QYLCSyncImpl> front = frontOf(syncManager()))
            if (const std::shared_ptr<QYLCSyncDelegate> delegate = front->delegate())
                delegate->endUploadFile(m_fileItem->name, front.get(), userInfo());
    // The temporary copy goes on every way out, whether success, failure or cancellation. Without
    // a front object to do it, the file is removed directly.
    if (const std::shared_ptr<QYLCSyncImpl> front = frontOf(syncManager())) front->deleteTempFile(m_tempUploadFile);
    else if (!m_tempUploadFile.isEmpty()) QFile::remove(m_tempUploadFile);
    QYLCDropboxBaseOperation::finish(error);
}

// ---- delete ---------------------------------------------------------------------------------

QYLCDropboxDeletePathOperation::QYLCDropboxDeletePathOperation(std::shared_ptr<QYLCSync> syncManager,
                                                               const QYLCFileItem &row)
    : QYLCDropboxBaseOperation(std::move(syncManager)), m_fileItem(std::make_shared<QYLCFileItem>(row))
{
}

void QYLCDropboxDeletePathOperation::main()
{
    // A file goes only in the revision this side knows: an edit made elsewhere since then is
    // not deleted with it. Folders have no revision to check.
    client()->deletePath(m_fileItem->fileID, m_fileItem->isDirectory ? QString() : m_fileItem->revision);
}

// Runs only once the server has confirmed the deletion or said that the object is missing; until
// then the local row and its copy stay.
void QYLCDropboxDeletePathOperation::updateFileData()
{
    if (QYLCManager *manager = managerOf(syncManager())) manager->deleteFileInLocal(*m_fileItem);
}

void QYLCDropboxDeletePathOperation::restClientDeletedPath(const QString &)
{
    updateFileData();
    // The outcome is stored ahead of the done flag, so whoever sees the flag set also finds the
    // right outcome.
    m_isFail.store(false);
    m_isDone.store(true);
    finish();
}

void QYLCDropboxDeletePathOperation::restClientDeletePathFailed(const QYLError &error)
{
    // An object that is already missing is what the deletion was after, so this takes the same
    // road as a success.
    if (isMissing(error)) {
        restClientDeletedPath(m_fileItem->fileID);
        return;
    }
    if (!m_fileItem->isDirectory && error.code() == 409 && summaryOf(error).startsWith(QLatin1String("path_write/conflict"))) {
        // The server's file moved on since this side last saw it: the deletion is dropped and
        // the row waits, without its old copy, for the remote version.
        const std::shared_ptr<QYLCDatabase> database = getDatabase();
        QYLCManager *manager = managerOf(syncManager());
        // The row is read afresh and not taken from m_fileItem, so changes made to it since the
        // operation was created survive the write. The error is still passed to finish() below,
        // although the row itself has been settled.
        if (const QYLCFileItemPtr row = database ? database->getFileItemByID(m_fileItem->fileID) : nullptr) {
            if (manager) manager->deleteFileCacheData(row->cacheDataPath);
            row->syncStatus = 0;
            row->cacheDataPath = QStringLiteral("");
            row->syncDate = 0;
            database->updateFileItemData(*row);
        }
    }
    m_isFail.store(true);
    m_isDone.store(true);
    finish(error);
}

// ---- copy -----------------------------------------------------------------------------------

QYLCDropboxCopyPathOperation::QYLCDropboxCopyPathOperation(std::shared_ptr<QYLCSync> syncManager, const QString &fileID,
                                                           const QString &toPath)
    : QYLCDropboxBaseOperation(std::move(syncManager)), m_fileID(fileID), m_toPath(toPath)
{
}

void QYLCDropboxCopyPathOperation::main() { client()->copyFrom(m_fileID, m_toPath); }

void QYLCDropboxCopyPathOperation::restClientCopiedPath(const QString &, const QYLDropboxMetadata &)
{
    // The copy comes in as a new row with the next delta.
    m_isFail.store(false);
    m_isDone.store(true);
    finish();
}

// A missing source ends without an error; any other failure is handed on to finish().
void QYLCDropboxCopyPathOperation::restClientCopyPathFailed(const QYLError &error)
{
    m_isDone.store(true);
    if (isMissing(error)) {
        // Nothing there to copy: nothing is copied, and that is no failure.
        m_isFail.store(false);
        finish();
        return;
    }
    m_isFail.store(true);
    finish(error);
}

// ---- move -----------------------------------------------------------------------------------

QYLCDropboxMovePathOperation::QYLCDropboxMovePathOperation(std::shared_ptr<QYLCSync> syncManager, const QString &fileID,
                                                           const QString &toPath)
    : QYLCDropboxBaseOperation(std::move(syncManager)), m_fileID(fileID), m_toPath(toPath)
{
}

void QYLCDropboxMovePathOperation::main() { client()->moveFrom(m_fileID, m_toPath); }

// Brings the rows in line after a move. `moved` is false when the source was missing on the
// server, and then its row is simply deleted. A moved file's row is deleted too, since rows are
// keyed by path and the old path no longer exists. Only a moved folder needs the rows below it
// rewritten.
void QYLCDropboxMovePathOperation::dropRow(bool moved)
{
    const std::shared_ptr<QYLCDatabase> database = getDatabase();
    if (!database) return;
    const QYLCFileItemPtr row = database->getFileItemByID(m_fileID);
    if (!row) return;
    if (!moved || !row->isDirectory) {
        database->deleteFile(*row);
        return;
    }
    // Items are known by their path: the rows below the folder take its new path, with their
    // status, copies and tags, so none is pushed back to the old one.
    database->performBatch([&]() {
        for (const QYLCFileItemPtr &candidate : database->getAllFiles()) {
            if (!candidate || candidate->id_ == row->id_) continue;
            // Works on a copy, so the listed item stays as it was. Moving "/Docs" to "/Work" turns
            // "/Docs/a/b.txt" with parent "/Docs/a" into "/Work/a/b.txt" with parent "/Work/a". A
            // direct child's parent is the folder itself and becomes "/Work" through the exact
            // match in rebase().
            QYLCFileItem item = *candidate;
            if (!rebase(item.fileID, row->fileID, m_toPath)) continue;
            rebase(item.parentID, row->fileID, m_toPath);
            // The first failed write leaves the batch with false, before the folder's own row is
            // deleted. That row goes last, after everything below it has its new path.
            if (!database->updateFileItemData(item)) return false;
        }
        return database->deleteFile(*row);
    });
}

void QYLCDropboxMovePathOperation::restClientMovedPath(const QString &, const QYLDropboxMetadata &)
{
    dropRow(true);
    m_isFail.store(false);
    m_isDone.store(true);
    finish();
}

// A source missing on the server leaves nothing to move, so its stale row is dropped and no error
// is reported. Any other failure leaves the rows untouched, still under the old path.
void QYLCDropboxMovePathOperation::restClientMovePathFailed(const QYLError &error)
{
    m_isDone.store(true);
    if (isMissing(error)) {
        dropRow(false);
        finish();
        return;
    }
    m_isFail.store(true);
    finish(error);
}
