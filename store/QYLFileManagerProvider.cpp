#include "store/QYLFileManagerProvider.h"
#include "PDFEngines/QYLURLAdditions.h"
#include "VUQLib/Common/VUQStringExtension.h"
#include "store/QYLDropboxFileManager.h"
#include "store/QYLGoogleDriveFileManager.h"
#include "store/QYLLocalFileManager.h"
#include "store/QYLiCloudFileManager.h"
#include <QFileInfo>

std::shared_ptr<QYLFileManager> QYLFileManagerProvider::fileManagerWithType(QYLDocumentType type)
{
    switch (type) {
    case QYLDocumentTypeICloud: return QYLiCloudFileManager::defaultManager();
    case QYLDocumentTypeDropbox: return QYLDropboxFileManager::defaultManager();
    case QYLDocumentTypeGoogleDrive: return QYLGoogleDriveFileManager::defaultManager();
    default: return QYLLocalFileManager::defaultManager();
    }
}

std::shared_ptr<QYLFileManager> QYLFileManagerProvider::fileManagerForFileAtURL(const QUrl &url)
{
    using VUQStringExtension::standardizedPath;
    const QString path = standardizedPath(url.toLocalFile());
    for (QYLDocumentType type : {QYLDocumentTypeLocal, QYLDocumentTypeDropbox, QYLDocumentTypeGoogleDrive}) {
        std::shared_ptr<QYLFileManager> manager = fileManagerWithType(type);
        const QUrl root = manager->documentDirectoryURL();
        if (root.isEmpty()) continue;   // no root: it holds nothing
        if (path.startsWith(standardizedPath(root.toLocalFile()))) return manager;
    }
    std::shared_ptr<QYLFileManager> container = fileManagerWithType(QYLDocumentTypeICloud);
    if (container->isSetup()) {
        const QUrl root = container->documentDirectoryURL();
        if (!root.isEmpty() && QFileInfo::exists(root.toLocalFile()) && iCloudExtension::isUbiquitous(url) &&
            path.startsWith(standardizedPath(root.toLocalFile())))
            return container;
    }
    return fileManagerWithType(QYLDocumentTypeLocal);
}
