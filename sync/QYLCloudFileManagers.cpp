#include "sync/QYLCloudFileManagers.h"
#include "CloudServicesManager/VUQDropBoxService.h"
#include "platform/UserDefaults.h"
#include "store/QYLFileManagerProvider.h"

QYLDropboxFileManagerImpl::QYLDropboxFileManagerImpl()
{
    // A linked account leaves its display name in the settings; without one there is no
    // sign-in to read, and the secret store is left alone until the user signs in.
    makeImpl(7, QStringLiteral("Dropbox"),
             []() -> std::unique_ptr<VUQCloudServicesManager> { return VUQDropBoxService::create(); },
             [] { return UserDefaults::standard().contains(kQYLDropBoxSavedDisplayName); });
}

std::shared_ptr<QYLDropboxFileManagerImpl> QYLDropboxFileManagerImpl::defaultManager()
{
    static auto *manager = new std::shared_ptr<QYLDropboxFileManagerImpl>(create<QYLDropboxFileManagerImpl>());
    return *manager;
}

// The Drive wrapper is not there yet: no service, never set up.
QYLGoogleDriveFileManagerImpl::QYLGoogleDriveFileManagerImpl()
{
    makeImpl(8, QStringLiteral("Google Drive"), QYLCloudFileManagerImpl::ServiceFactory());
}

std::shared_ptr<QYLGoogleDriveFileManagerImpl> QYLGoogleDriveFileManagerImpl::defaultManager()
{
    static auto *manager = new std::shared_ptr<QYLGoogleDriveFileManagerImpl>(create<QYLGoogleDriveFileManagerImpl>());
    return *manager;
}

void installCloudFileManagers()
{
    QYLFileManagerProvider::installCloudFileManager(3, QYLDropboxFileManagerImpl::defaultManager());
    QYLFileManagerProvider::installCloudFileManager(4, QYLGoogleDriveFileManagerImpl::defaultManager());
}
