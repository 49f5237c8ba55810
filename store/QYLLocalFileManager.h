#pragma once
// The manager of the library on the device: document type 1, "Library", rooted at the home's
// "Documents". It watches its root: a burst of changes of the root's entries becomes one
// notice "QYLFileManagerDirectoryContentChangedNotification" ({"Path": the root}) one second
// after the last change. The cloud-backed managers derive from it and watch their own roots.
//
// The watch, the delay and the notice belong to the thread that made the manager, which must
// run an event loop: the launch makes the process-wide instance on the main thread.
#include "store/DirectoryWatcher.h"
#include "store/QYLFileManager.h"
#include <memory>

class QTimer;

class QYLLocalFileManager : public QYLFileManager, public DirectoryWatcherDelegate {
public:
    // The process-wide instance, made on the first call (on the main thread, at launch). The
    // default manager slot answers it while nothing else is stored there.
    static std::shared_ptr<QYLLocalFileManager> defaultManager();

    QYLLocalFileManager();
    ~QYLLocalFileManager() override;

    QYLDocumentType documentType() const override { return QYLDocumentTypeLocal; }
    QString fileManagerName() const override { return QStringLiteral("Library"); }
    QUrl documentDirectoryURL() const override;
    // The search walks the folder on disk (see searchFolderOnDisk).
    QYLEntityFileList searchFilesWithKeyword(const QString &keyword, const QString &parentID) const override
    {
        return searchFolderOnDisk(keyword, parentID);
    }

    // The watcher on the root, or nullptr when the root could not be watched.
    DirectoryWatcher *watcher() const { return m_watcher.get(); }
    void directoryDidChange(DirectoryWatcher *watcher) override;
    // Posts the notice for the folder.
    void notifyDirectoryChange(const QString &path);

    // Makes the root and watches it anew. The root follows the application's home, which
    // only changes when tests switch homes; they call this after switching.
    void rewatchRoot();

protected:
    // The base work, then the root is made (at once, so that it can be watched) and watched.
    void init() override;

private:
    std::unique_ptr<QTimer> m_debounce;
    QString m_pendingPath;
    std::unique_ptr<DirectoryWatcher> m_watcher;
};
