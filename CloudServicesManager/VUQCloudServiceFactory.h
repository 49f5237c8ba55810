#pragma once
// The cloud services the application talks to, by cloud type: 7 Dropbox, 8 Google Drive,
// 9 OneDrive, 10 Box. The factory makes a service's wrapper; a type whose wrapper is not
// built answers none.
#include "CloudServicesManager/VUQCloudServiceItem.h"
#include <QList>
#include <QString>
#include <memory>

class VUQCloudServicesManager;

class VUQCloudServiceFactory {
public:
    VUQCloudServiceFactory() = delete;

    enum CloudType { Dropbox = 7, GoogleDrive = 8, OneDrive = 9, Box = 10 };

    // A new wrapper for the type on every call; none for any other type.
    static std::unique_ptr<VUQCloudServicesManager> cloudServiceManagerWithType(qint32 type);
    // True for the cloud types 7 to 10 only.
    static bool isSupportedCloudService(qint32 type);
    // Four new items, in menu order: Dropbox, Google Drive, OneDrive, Box.
    static QList<VUQCloudServiceItem> supportedCloudServices();
    // "Dropbox", "Google Drive", "OneDrive" or "Box"; empty for any other type.
    static QString serviceName(qint32 type);
};
