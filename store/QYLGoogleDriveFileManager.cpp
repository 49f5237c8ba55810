/*
 * Builds one shared manager on first use and never destroys it.
 */
#include "store/QYLGoogleDriveFileManager.h"

std::shared_ptr<QYLGoogleDriveFileManager> QYLGoogleDriveFileManager::defaultManager()
{
    static auto *manager = new std::shared_ptr<QYLGoogleDriveFileManager>(create<QYLGoogleDriveFileManager>());
    return *manager;
}
