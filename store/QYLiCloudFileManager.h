#pragma once
// The manager of the cloud document container (document type 2). This system has no
// container: the manager is not set up and has no root, so no file is attributed to it.
#include "store/QYLFileManager.h"

class QYLiCloudFileManager : public QYLFileManager {
public:
    static std::shared_ptr<QYLiCloudFileManager> defaultManager();

    QYLDocumentType documentType() const override { return QYLDocumentTypeICloud; }
    QString fileManagerName() const override { return QStringLiteral("iCloud"); }
    bool isSetup() const override { return false; }
};
