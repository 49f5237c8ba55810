// The store's exports: the plain copy of a document, and the flattened one.
#include "store/QYLFileManager.h"
#include "store/StoreFileOperations.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

int QYLFileManager::exportPDFFileWithID(const QString &fileID, const QString &toPath, const QString &password,
                                        const DownloadProgress &progress)
{
    Q_UNUSED(password);
    int result = -3;
    const QFileInfo destination(toPath);
    if (!fileID.isEmpty() && !toPath.isEmpty() && QFileInfo(fileID).isFile()) {
        const QByteArray folder = QFile::encodeName(QDir::cleanPath(destination.absolutePath()));
        QByteArray copy;
        if (StoreFileOperations::copyToHiddenSibling(QFile::encodeName(fileID), folder, &copy) == 0) {
            if (StoreFileOperations::renameNoReplace(copy, QFile::encodeName(destination.absoluteFilePath())) == 0) {
                StoreFileOperations::syncFolder(folder);
                result = 1;
            } else {
                StoreFileOperations::removeItem(copy);
            }
        }
    }
    if (progress) progress(fileID, 1.0f);
    return result;
}

int QYLFileManager::exportFlatenPDFFileWithID(const QString &fileID, const QString &toPath, const QString &password,
                                              const QVariantMap &watermarkData, const DownloadProgress &progress)
{
    // Flattening is not available yet: nothing is written.
    Q_UNUSED(fileID);
    Q_UNUSED(toPath);
    Q_UNUSED(password);
    Q_UNUSED(watermarkData);
    Q_UNUSED(progress);
    return -3;
}
