#include "store/QYLCloudFileManager.h"
#include "store/QYLCManager.h"
#include <QCoreApplication>
#include <QTimer>

QYLCloudFileManager::QYLCloudFileManager(int cloudType)
    : m_cloudType(cloudType), m_cloudManager(std::make_shared<QYLCManager>(cloudType))
{
}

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
    if (!completion) return;
    // The listing is taken now; the answer comes from the event loop, as an account's would.
    const QYLEntityFileList items = listFiles(folder, sortOrder);
    QTimer::singleShot(0, QCoreApplication::instance(), [completion, items]() { completion(items); });
}

QYLCFileItemPtr QYLCloudFileManager::getFileItemByFileID(const QString &) const { return nullptr; }

QYLEntityFilePtr QYLCloudFileManager::getFileItemByCloudPath(const QString &) const { return nullptr; }

bool QYLCloudFileManager::deleteFileWithFileID(const QString &fileID, QYLError *error)
{
    QYLError::set(error, QYLError(QString::fromLatin1(kQYLFileManagerErrorDomain), NoSuchItem,
                                  QStringLiteral("\"%1\" has no row in the account.").arg(fileID)));
    return false;
}

void QYLCloudFileManager::deleteLocalCopy(const QYLEntityFilePtr &file, const LocalCopyCompletion &completion)
{
    if (!completion) return;
    completion(file, QYLError(QString::fromLatin1(kQYLFileManagerErrorDomain), NoSuchItem,
                              QStringLiteral("\"%1\" has no row in the account.").arg(file ? file->fileName() : QString())));
}

bool QYLCloudFileManager::copyFile(const QYLEntityFile &, const QString &) { return false; }

bool QYLCloudFileManager::copyFileOverride(const QYLEntityFile &, const QString &) { return false; }

bool QYLCloudFileManager::moveFile(QYLEntityFile &file, const QString &, QYLError *error)
{
    QYLError::set(error, QYLError(QString::fromLatin1(kQYLFileManagerErrorDomain), NoSuchItem,
                                  QStringLiteral("\"%1\" cannot be added: no account is set up.").arg(file.fileName())));
    return false;
}

QYLEntityFilePtr QYLCloudFileManager::addNewFolderWithName(const QString &name, const QString &, QYLError *error)
{
    QYLError::set(error, QYLError(QString::fromLatin1(kQYLFileManagerErrorDomain), NoSuchItem,
                                  QStringLiteral("\"%1\" cannot be made: no account is set up.").arg(name)));
    return nullptr;
}

namespace {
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

void QYLCloudFileManager::addNewFolderWithName(const QString &name, const QString &, const EntityCompletion &completion)
{
    if (completion) completion(nullptr, noAccountError(name));
}

void QYLCloudFileManager::addNewFileFromPath(const QString &, const QString &name, const QYLEntityFilePtr &, bool,
                                             const EntityCompletion &completion)
{
    if (completion) completion(nullptr, noAccountError(name));
}
