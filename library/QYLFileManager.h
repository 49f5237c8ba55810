#pragma once
// The store operations that the launch uses, for the library on the device: importing
// a file into a folder under a unique name, the first-run copy of the sample
// documents, and the storage switch. The cloud document container is not available
// on this system, so switching to it fails with the error domain "QYLFileManager",
// code 1.
#include "library/QYLEntityFile.h"
#include "platform/QYLError.h"
#include <QUrl>
#include <functional>

class QYLFileManager {
public:
    using ImportCompletion = std::function<void(QYLEntityFilePtr entity)>;
    using StoreCompletion = std::function<void(const QUrl &url, const QYLError &error)>;

    virtual ~QYLFileManager() = default;
    static QYLFileManager &defaultManager();

    // Copies `sourcePath` into `folder` under its own name, made unique with " 1",
    // " 2", ... before the extension. The completion gets the new entity, or nullptr
    // when the source does not exist or cannot be copied.
    virtual void importFileFromPath(const QString &sourcePath, const QYLEntityFile &folder, const ImportCompletion &completion);

    // Copies every "pdf" file (any case) of the resources folder "PDFs" into the
    // library, one after another, then calls `completion` (at once when there is none).
    static void setUpInitialDataWithCompletionHandler(const std::function<void()> &completion);
    // The folder the samples come from.
    static QString sampleFolder();

    // Switches storage to the cloud document container (or back to the device) and
    // calls back on the main thread. Answers true (the request was accepted).
    bool storeDataInCloud(bool useCloud, bool cleanUp, const StoreCompletion &completion);
    static bool cloudContainerAvailable() { return false; }

    // The first free name for `fileName` in `folder`: "a.pdf", "a 1.pdf", "a 2.pdf", ...
    static QString uniquePath(const QString &folder, const QString &fileName);
};

class QYLFileManagerProvider {
public:
    // The file manager of a store (every type is the library's for now).
    static QYLFileManager &fileManagerWithType(int documentType);
};
