/*
 * Maps a document type or a file URL to the manager in charge of it. Two tables of replaceable
 * managers are consulted before the built-in defaults, and the lookup by URL goes through the
 * lookup by type, so an installed manager takes part in both.
 */
#include "store/QYLFileManagerProvider.h"
#include "PDFEngines/QYLURLAdditions.h"
#include "VUQLib/Common/VUQStringExtension.h"
#include "store/QYLDropboxFileManager.h"
#include "store/QYLGoogleDriveFileManager.h"
#include "store/QYLLocalFileManager.h"
#include "store/QYLiCloudFileManager.h"
#include <QFileInfo>
#include <QHash>
#include <mutex>

namespace {
// Guards both tables below; hold it for every read or write of either.
std::mutex g_installedMutex;
QHash<QYLDocumentType, std::shared_ptr<QYLFileManager>> g_installed;
QHash<QYLDocumentType, std::shared_ptr<QYLFileManager>> g_cloud;
}

void QYLFileManagerProvider::installCloudFileManager(QYLDocumentType type, std::shared_ptr<QYLFileManager> manager)
{
    std::lock_guard<std::mutex> lock(g_installedMutex);
    // A replaced manager lives on while a caller still holds the shared pointer it was given.
    if (manager) g_cloud.insert(type, std::move(manager));
    else g_cloud.remove(type);
}

void QYLFileManagerProvider::install(QYLDocumentType type, std::shared_ptr<QYLFileManager> manager)
{
    std::lock_guard<std::mutex> lock(g_installedMutex);
    if (manager) g_installed.insert(type, std::move(manager));
    else g_installed.remove(type);
}

std::shared_ptr<QYLFileManager> QYLFileManagerProvider::fileManagerWithType(QYLDocumentType type)
{
    {
        // The lock covers only the table lookups and is released before the switch, so a default
        // manager is never built while it is held. The order of the two lookups gives g_installed
        // precedence over g_cloud.
        std::lock_guard<std::mutex> lock(g_installedMutex);
        if (const auto it = g_installed.constFind(type); it != g_installed.constEnd()) return it.value();
        if (const auto it = g_cloud.constFind(type); it != g_cloud.constEnd()) return it.value();
    }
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
    // Both sides of the prefix comparison go through standardizedPath, so they are compared in the
    // same form.
    const QString path = standardizedPath(url.toLocalFile());
    // The first matching root wins, so the order of this list matters if one root lies inside
    // another.
    for (QYLDocumentType type : {QYLDocumentTypeLocal, QYLDocumentTypeDropbox, QYLDocumentTypeGoogleDrive}) {
        std::shared_ptr<QYLFileManager> manager = fileManagerWithType(type);
        const QUrl root = manager->documentDirectoryURL();
        if (root.isEmpty()) continue;   // no root: it holds nothing
        if (path.startsWith(standardizedPath(root.toLocalFile()))) return manager;
    }
    std::shared_ptr<QYLFileManager> container = fileManagerWithType(QYLDocumentTypeICloud);
    // The container is asked last, and its conditions run from left to right: the root must exist
    // on disk before the URL is tested for being a container item.
    if (container->isSetup()) {
        const QUrl root = container->documentDirectoryURL();
        if (!root.isEmpty() && QFileInfo::exists(root.toLocalFile()) && iCloudExtension::isUbiquitous(url) &&
            path.startsWith(standardizedPath(root.toLocalFile())))
            return container;
    }
    return fileManagerWithType(QYLDocumentTypeLocal);
}
