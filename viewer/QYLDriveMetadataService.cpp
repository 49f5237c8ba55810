/*
 * Answers the viewer's revision check from two sources: the Drive client for the server's metadata
 * and the account's sync database for the local item. Server requests hop to the main thread and
 * answer through a callback, while the database methods answer directly and look the database up
 * again on each call, so an account set up later is noticed. One shared instance sits in a slot
 * behind a mutex; it is built on first use and can be replaced.
 */
#include "viewer/QYLDriveMetadataService.h"
#include "platform/DispatchQueue.h"
#include "CloudServicesManager/QYLDriveClient.h"
#include "store/QYLCDatabase.h"
#include "store/QYLCManager.h"
#include "store/QYLGoogleDriveFileManager.h"
#include <mutex>

namespace {
// Held in a function so that the mutex exists before its first use, whatever order the program's
// static objects are built in.
std::mutex &serviceMutex()
{
    static std::mutex m;
    return m;
}
std::shared_ptr<QYLDriveMetadataService> &serviceSlot()
{
    static std::shared_ptr<QYLDriveMetadataService> s;
    return s;
}
}

bool QYLDriveMetadataService::handlesFileManager(const std::shared_ptr<QYLFileManager> &manager) const
{
    return manager && std::dynamic_pointer_cast<QYLGoogleDriveFileManager>(manager) != nullptr;
}

void QYLDriveMetadataService::fetchMetadata(const QString &fileID, const MetadataCompletion &completion)
{
    if (!completion) return;
    // The process's Drive client, on the main thread where it lives.
    dispatchMainAsync([fileID, completion] {
        QYLDriveClient &client = QYLDriveClient::shared();
        // An empty identifier or a signed-out client answers none without a request, so the
        // caller's completion still runs.
        if (fileID.isEmpty() || !client.isAuthorized()) {
            completion(std::nullopt);
            return;
        }
        client.getFile(fileID, [completion](const std::optional<QYLDriveFile> &file, const QYLError &) {
            if (!file || file->id.isEmpty()) {
                completion(std::nullopt);
                return;
            }
            completion(QYLDriveFileMetadata{file->id, file->headRevisionId});
        });
    });
}

namespace {
// The Google Drive account's sync database; none while that account is not set up.
std::shared_ptr<QYLCDatabase> mirrorDatabase()
{
    const std::shared_ptr<QYLGoogleDriveFileManager> manager = QYLGoogleDriveFileManager::defaultManager();
    if (!manager || !manager->isSetup()) return nullptr;
    const std::shared_ptr<QYLCManager> cloud = manager->getCloudManager();
    return cloud ? cloud->getCloudDatabase() : nullptr;
}
}

std::optional<QYLDriveMirrorItem> QYLDriveMetadataService::fileItemByID(const QString &fileID)
{
    const std::shared_ptr<QYLCDatabase> db = mirrorDatabase();
    const QYLCFileItemPtr item = db ? db->getFileItemByID(fileID) : nullptr;
    if (!item) return std::nullopt;
    return QYLDriveMirrorItem{item->fileID, item->revision, item->hasChanged()};
}

bool QYLDriveMetadataService::updateFileItemRevision(const QString &fileID, const QString &revision)
{
    const std::shared_ptr<QYLCDatabase> db = mirrorDatabase();
    const QYLCFileItemPtr item = db ? db->getFileItemByID(fileID) : nullptr;
    if (!item) return false;
    // The change goes into a copy, so the item the database handed out is not altered when the
    // write fails.
    QYLCFileItem updated = *item;
    updated.revision = revision;
    return db->updateFileItemData(updated);
}

std::shared_ptr<QYLDriveMetadataService> QYLDriveMetadataService::shared()
{
    // The lock covers both the test and the creation, so two threads asking first get the same
    // instance.
    std::lock_guard<std::mutex> g(serviceMutex());
    if (!serviceSlot()) serviceSlot() = std::make_shared<QYLDriveMetadataService>();
    return serviceSlot();
}

void QYLDriveMetadataService::setShared(const std::shared_ptr<QYLDriveMetadataService> &service)
{
    std::lock_guard<std::mutex> g(serviceMutex());
    serviceSlot() = service;
}
