/*
 * Turns file requests for a mirrored cloud account into work on the account's sync manager and the
 * rows of its database. New content passes through addMirrorCopy, which has the readable content
 * copied into the mirror under a new row; copyFile and moveFile then differ in what they do about
 * the cover. Listing, row lookup and the calls that answer through an EntityCompletion give just a
 * base answer here: nothing, or an error. Failures come back as false, null or a QYLError.
 */
#include "store/QYLCloudFileManager.h"
#include "store/QYLCManager.h"
#include "store/QYLCloudFile.h"
#include "store/QYLThumbnailQueue.h"
#include <QFileInfo>
#include <QCoreApplication>
#include <QTimer>

QYLCloudFileManager::QYLCloudFileManager(int cloudType)
    : m_cloudType(cloudType), m_cloudManager(std::make_shared<QYLCManager>(cloudType))
{
}

// A null manager is replaced by a fresh one, so m_cloudManager is set after either constructor.
// The other methods rely on this and use it without a check.
QYLCloudFileManager::QYLCloudFileManager(int cloudType, std::shared_ptr<QYLCManager> cloudManager)
    : m_cloudType(cloudType), m_cloudManager(cloudManager ? std::move(cloudManager) : std::make_shared<QYLCManager>(cloudType))
{
}

QUrl QYLCloudFileManager::documentDirectoryURL() const
{
    const QString root = m_cloudManager->getCacheDataRootPathWithCloudType(m_cloudType);
    return root.isEmpty() ? QUrl() : QUrl::fromLocalFile(root);
}

QYLEntityFileList QYLCloudFileManager::listFiles(const QString &, int, int) const { return {}; }

void QYLCloudFileManager::listFilesWithCompletion(const QString &folder, int sortOrder,
                                                  const std::function<void(const QYLEntityFileList &)> &completion) const
{
    // Without a completion nobody would hear the answer, so the listing is not taken either.
    if (!completion) return;
    // The listing is taken now; the answer comes from the event loop, as an account's would.
    const QYLEntityFileList items = listFiles(folder, sortOrder);
    // The lambda holds copies of the completion and the items and not the manager, so the manager
    // may be gone by the time the answer is delivered.
    QTimer::singleShot(0, QCoreApplication::instance(), [completion, items]() { completion(items); });
}

QYLCFileItemPtr QYLCloudFileManager::getFileItemByFileID(const QString &) const { return nullptr; }

QYLEntityFilePtr QYLCloudFileManager::getFileItemByCloudPath(const QString &) const { return nullptr; }

bool QYLCloudFileManager::deleteFileWithFileID(const QString &fileID, QYLError *error)
{
    // The row is looked up first because the marking call gives no result that is used here; a
    // missing database or row is the failure this method can report.
    const std::shared_ptr<QYLCDatabase> database = m_cloudManager->getCloudDatabase();
    if (!database || !database->getFileItemByID(fileID)) {
        QYLError::set(error, QYLError(QString::fromLatin1(kQYLFileManagerErrorDomain), NoSuchItem,
                                      QStringLiteral("\"%1\" has no row in the account.").arg(fileID)));
        return false;
    }
    m_cloudManager->markFileWillBeDeleted(fileID);
    return true;
}

void QYLCloudFileManager::deleteLocalCopy(const QYLEntityFilePtr &file, const LocalCopyCompletion &completion)
{
    const std::shared_ptr<QYLCDatabase> database = m_cloudManager->getCloudDatabase();
    // A null file and a missing database both end as a null row, so the one check below covers
    // them. The completion then gets the null file back, and the message has an empty name.
    const QYLCFileItemPtr row = file && database ? database->getFileItemByID(file->fileID()) : nullptr;
    if (!row) {
        if (completion)
            completion(file, QYLError(QString::fromLatin1(kQYLFileManagerErrorDomain), NoSuchItem,
                                      QStringLiteral("\"%1\" has no row in the account.").arg(file ? file->fileName() : QString())));
        return;
    }
    m_cloudManager->deleteLocalCopyProcess(*row);
    if (completion) completion(file, QYLError());
}

namespace {

// The readable content of a file to bring into the account; empty for a folder or no file.
QString mirrorSource(const QYLEntityFile &file)
{
    // The name is checked as well as the content, because addMirrorCopy passes it on as the name
    // of the new row.
    if (file.isDirectory() || !QYLFileManager::isAcceptableName(file.fileName())) return QString();
    // A cloud file without a local copy has an empty reading path and so yields no source.
    // isFile() follows links, so a link to a regular file is accepted.
    const QString source = file.readingPath();
    return !source.isEmpty() && QFileInfo(source).isFile() ? source : QString();
}

} // namespace

QYLCFileItemPtr QYLCloudFileManager::addMirrorCopy(const QYLEntityFile &file, const QString &folderID)
{
    const QString source = mirrorSource(file);
    if (source.isEmpty()) return nullptr;
    // The row can exist although its content is missing, so success needs both a row and cached
    // data. If the content is missing, the row is deleted again and the caller sees the same null
    // as for a refused file.
    const QYLCFileItemPtr row = m_cloudManager->addNewFile(source, file.fileName(), folderID);
    if (row && !row->hasCacheData()) {
        // The copy did not land: a row without its content would upload nothing.
        if (const std::shared_ptr<QYLCDatabase> database = m_cloudManager->getCloudDatabase())
            database->deleteFileWithID(row->fileID);
        return nullptr;
    }
    return row;
}

bool QYLCloudFileManager::copyFile(const QYLEntityFile &file, const QString &folderID)
{
    const QYLCFileItemPtr row = addMirrorCopy(file, folderID);
    if (!row) return false;
    // The cover is made from the mirror's copy, not from the source, so it belongs to the path the
    // row will be read from.
    QYLThumbnailQueue::shareQueue().enqueueThumbnailGenerationForFileAtPath(row->cacheDataPath);
    return true;
}

bool QYLCloudFileManager::copyFileOverride(const QYLEntityFile &file, const QString &folderID)
{
    const QString source = mirrorSource(file);
    const std::shared_ptr<QYLCDatabase> database = m_cloudManager->getCloudDatabase();
    // An override needs an existing row of that name in the folder; with none the call returns
    // false and does not fall back to adding a file.
    if (source.isEmpty() || !database || !database->getFileItemByParentIDAndFileName(folderID, file.fileName())) return false;
    m_cloudManager->copyOverride(file.fileName(), source, folderID);
    // copyOverride reports nothing here, so the row is fetched again and judged by its state: it
    // must count as changed and its cached file must be as long as the source. A 500-byte source
    // with 300 bytes in the cache gives false.
    const QYLCFileItemPtr row = database->getFileItemByParentIDAndFileName(folderID, file.fileName());
    return row && row->hasChanged() && QFileInfo(row->cacheDataPath).size() == QFileInfo(source).size();
}

bool QYLCloudFileManager::moveFile(QYLEntityFile &file, const QString &folder, QYLError *error)
{
    const QYLCFileItemPtr row = addMirrorCopy(file, folder);
    if (!row) {
        QYLError::set(error, QYLError(QString::fromLatin1(kQYLFileManagerErrorDomain), NoSuchItem,
                                      QStringLiteral("\"%1\" cannot be added to the account.").arg(file.fileName())));
        return false;
    }
    // The cover already made for the old reading path is handed to the mirror path, so it need not
    // be generated again as in copyFile. The source file itself is not removed here.
    QYLThumbnailQueue::shareQueue().moveCachedThumbnailFromPDFPath(file.readingPath(), row->cacheDataPath);
    return true;
}

QYLEntityFilePtr QYLCloudFileManager::addNewFolderWithName(const QString &name, const QString &parentID, QYLError *error)
{
    const QYLCFileItemPtr row = isAcceptableName(name) ? m_cloudManager->addNewFolder(name, parentID) : nullptr;
    if (!row) {
        QYLError::set(error, QYLError(QString::fromLatin1(kQYLFileManagerErrorDomain), NoSuchItem,
                                      QStringLiteral("\"%1\" cannot be made in the account.").arg(name)));
        return nullptr;
    }
    // The entity is filled from the row and not from the arguments, so it shows the name and
    // parent that were actually recorded.
    auto folder = std::make_shared<QYLCloudFile>(m_cloudManager->getFilePathInCloud(row->fileID), true);
    folder->setFileID(row->fileID);
    folder->setFileName(row->name);
    folder->setParentID(row->parentID);
    folder->setDocumentType(documentType());
    return folder;
}

QString QYLCloudFileManager::suggestFileName(const QString &name, const QString &folderID) const
{
    // The last argument tells whether the name is for a folder: false here, true in
    // suggestFolderName.
    return m_cloudManager->validateFileName(folderID, name, false);
}

QString QYLCloudFileManager::suggestFolderName(const QString &name, const QString &folderID) const
{
    return m_cloudManager->validateFileName(folderID, name, true);
}

namespace {
// Shared by the three completion calls below, so they fail with the same domain, code and wording.
QYLError noAccountError(const QString &name)
{
    return QYLError(QString::fromLatin1(kQYLFileManagerErrorDomain), QYLFileManager::NoSuchItem,
                    QStringLiteral("\"%1\" cannot be recorded: no account is set up.").arg(name));
}
}

void QYLCloudFileManager::renameFile(const QYLEntityFilePtr &, const QString &name, const EntityCompletion &completion)
{
    if (completion) completion(nullptr, noAccountError(name));
}

// Unlike the overload that returns an entity, this one does not go to the sync manager: it answers
// with the error before it returns.
void QYLCloudFileManager::addNewFolderWithName(const QString &name, const QString &, const EntityCompletion &completion)
{
    if (completion) completion(nullptr, noAccountError(name));
}

void QYLCloudFileManager::addNewFileFromPath(const QString &, const QString &name, const QYLEntityFilePtr &, bool,
                                             const EntityCompletion &completion)
{
    if (completion) completion(nullptr, noAccountError(name));
}
