#include "store/QYLCloudFileManager.h"
#include "store/QYLCManager.h"

QYLCloudFileManager::QYLCloudFileManager(int cloudType)
    : m_cloudType(cloudType), m_cloudManager(std::make_shared<QYLCManager>(cloudType))
{
}

QUrl QYLCloudFileManager::documentDirectoryURL() const
{
    const QString root = m_cloudManager->getCacheDataRootPathWithCloudType(m_cloudType);
    return root.isEmpty() ? QUrl() : QUrl::fromLocalFile(root);
}

QYLEntityFileList QYLCloudFileManager::listFiles(const QString &, int, int) const { return {}; }

QYLCFileItemPtr QYLCloudFileManager::getFileItemByFileID(const QString &) const { return nullptr; }

QYLEntityFilePtr QYLCloudFileManager::getFileItemByCloudPath(const QString &) const { return nullptr; }
