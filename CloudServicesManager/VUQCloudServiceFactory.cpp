#include "CloudServicesManager/VUQCloudServiceFactory.h"

bool VUQCloudServiceFactory::isSupportedCloudService(int type) { return type >= Dropbox && type <= Box; }

QString VUQCloudServiceFactory::serviceName(int type)
{
    switch (type) {
    case Dropbox: return QStringLiteral("Dropbox");
    case GoogleDrive: return QStringLiteral("Google Drive");
    case OneDrive: return QStringLiteral("OneDrive");
    case Box: return QStringLiteral("Box");
    default: return QString();
    }
}
