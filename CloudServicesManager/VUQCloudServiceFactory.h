#pragma once
// The cloud services the application talks to, by cloud type: 7 Dropbox, 8 Google Drive,
// 9 OneDrive, 10 Box.
#include <QString>

class VUQCloudServiceFactory {
public:
    VUQCloudServiceFactory() = delete;

    enum CloudType { Dropbox = 7, GoogleDrive = 8, OneDrive = 9, Box = 10 };

    // True for the cloud types 7 to 10 only.
    static bool isSupportedCloudService(int type);
    // "Dropbox", "Google Drive", "OneDrive" or "Box"; empty for any other type.
    static QString serviceName(int type);
};
