#pragma once
// The manager of the Google Drive account's mirror (document type 4, cloud type 8). No account can
// be linked yet: it is not set up, and it has a root only once its sync manager has a user ID.
#include "store/QYLCloudFileManager.h"

class QYLGoogleDriveFileManager : public QYLCloudFileManager {
public:
    static std::shared_ptr<QYLGoogleDriveFileManager> defaultManager();

    QYLGoogleDriveFileManager() : QYLCloudFileManager(8) {}
    QYLDocumentType documentType() const override { return 4; }
    QString fileManagerName() const override { return QStringLiteral("Google Drive"); }
    bool isSetup() const override { return false; }
};
