#pragma once
// The manager of the Dropbox account's mirror (document type 3, cloud type 7). No account can
// be linked yet: it is not set up, and it has a root only once its sync manager has a user ID.
#include "store/QYLCloudFileManager.h"

class QYLDropboxFileManager : public QYLCloudFileManager {
public:
    static std::shared_ptr<QYLDropboxFileManager> defaultManager();

    QYLDropboxFileManager() : QYLCloudFileManager(7) {}
    QYLDocumentType documentType() const override { return 3; }
    QString fileManagerName() const override { return QStringLiteral("Dropbox"); }
    bool isSetup() const override { return false; }
};
