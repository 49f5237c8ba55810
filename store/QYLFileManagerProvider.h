#pragma once
// Which manager owns a store or a file.
#include "store/QYLDocumentType.h"
#include <QUrl>
#include <memory>

class QYLFileManager;

class QYLFileManagerProvider {
public:
    QYLFileManagerProvider() = delete;

    // The process-wide manager of a store: 2 the cloud container's, 3 Dropbox's, 4 Google
    // Drive's, every other type the library's. Never none.
    static std::shared_ptr<QYLFileManager> fileManagerWithType(QYLDocumentType type);
    // Puts a manager in place of the process-wide one of a type (tests); none gives the
    // class's own back.
    static void install(QYLDocumentType type, std::shared_ptr<QYLFileManager> manager);
    // The account's own manager of a cloud store (3 Dropbox, 4 Google Drive), installed once at
    // start-up; a manager installed for tests comes first. Until then the store's class answers.
    static void installCloudFileManager(QYLDocumentType type, std::shared_ptr<QYLFileManager> manager);
    // The manager whose root holds the file: the library's, Dropbox's or Google Drive's root
    // when the standardized path begins with it (a plain string prefix); the cloud
    // container's when it is set up, has a root, the file is a container item and lies
    // under that root; the library's otherwise. Never none.
    static std::shared_ptr<QYLFileManager> fileManagerForFileAtURL(const QUrl &url);
};
