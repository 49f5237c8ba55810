/*
 * Makes the one shared Dropbox manager on first use, never destroyed.
 */
#include "store/QYLDropboxFileManager.h"

std::shared_ptr<QYLDropboxFileManager> QYLDropboxFileManager::defaultManager()
{
    static auto *manager = new std::shared_ptr<QYLDropboxFileManager>(create<QYLDropboxFileManager>());
    return *manager;
}
