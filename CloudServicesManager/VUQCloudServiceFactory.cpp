/*
 * Maps a cloud service's type number to its wrapper, its display name and its entry in the list of
 * services. Being supported and having a wrapper are separate matters: Box passes the support
 * test, yet asking for its manager gives null, so callers must check the pointer.
 */
#include "CloudServicesManager/VUQCloudServiceFactory.h"
#include "CloudServicesManager/VUQCloudServicesManager.h"
#include "CloudServicesManager/VUQDropBoxService.h"

std::unique_ptr<VUQCloudServicesManager> VUQCloudServiceFactory::cloudServiceManagerWithType(qint32 type)
{
    // The services' wrappers come one by one; until one is built its type makes nothing.
    switch (type) {
    case Dropbox: return VUQDropBoxService::create();
    default: return nullptr;
    }
}

// A range test, so it relies on Dropbox and Box being the lowest and highest supported types.
bool VUQCloudServiceFactory::isSupportedCloudService(qint32 type) { return type >= Dropbox && type <= Box; }

QList<VUQCloudServiceItem> VUQCloudServiceFactory::supportedCloudServices()
{
    // The names are spelled out again in serviceName(); change both together.
    return {VUQCloudServiceItem(Dropbox, QStringLiteral("Dropbox"), QStringLiteral("dropbox_icon")),
            VUQCloudServiceItem(GoogleDrive, QStringLiteral("Google Drive"), QStringLiteral("google_drive_icon")),
            VUQCloudServiceItem(OneDrive, QStringLiteral("OneDrive"), QStringLiteral("sky_drive_icon")),
            VUQCloudServiceItem(Box, QStringLiteral("Box"), QStringLiteral("box_icon"))};
}

QString VUQCloudServiceFactory::serviceName(qint32 type)
{
    switch (type) {
    case Dropbox: return QStringLiteral("Dropbox");
    case GoogleDrive: return QStringLiteral("Google Drive");
    case OneDrive: return QStringLiteral("OneDrive");
    case Box: return QStringLiteral("Box");
    default: return QString();
    }
}
