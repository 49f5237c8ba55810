#include "store/QYLiCloudFileManager.h"

std::shared_ptr<QYLiCloudFileManager> QYLiCloudFileManager::defaultManager()
{
    static auto *manager = new std::shared_ptr<QYLiCloudFileManager>(create<QYLiCloudFileManager>());
    return *manager;
}
