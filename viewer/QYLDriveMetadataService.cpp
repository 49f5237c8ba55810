#include "viewer/QYLDriveMetadataService.h"
#include "platform/DispatchQueue.h"
#include "store/QYLGoogleDriveFileManager.h"
#include <mutex>

namespace {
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

void QYLDriveMetadataService::fetchMetadata(const QString &, const MetadataCompletion &completion)
{
    // No Drive client: the request fails.
    if (completion) dispatchMainAsync([completion] { completion(std::nullopt); });
}

std::optional<QYLDriveMirrorItem> QYLDriveMetadataService::fileItemByID(const QString &) { return std::nullopt; }

bool QYLDriveMetadataService::updateFileItemRevision(const QString &, const QString &) { return false; }

std::shared_ptr<QYLDriveMetadataService> QYLDriveMetadataService::shared()
{
    std::lock_guard<std::mutex> g(serviceMutex());
    if (!serviceSlot()) serviceSlot() = std::make_shared<QYLDriveMetadataService>();
    return serviceSlot();
}

void QYLDriveMetadataService::setShared(const std::shared_ptr<QYLDriveMetadataService> &service)
{
    std::lock_guard<std::mutex> g(serviceMutex());
    serviceSlot() = service;
}
