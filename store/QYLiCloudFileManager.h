#pragma once
// The manager of the cloud document container (document type 2), over the container provider
// (QYLContainerProvider). Its root is the container's "Documents" folder while the cloud status
// is on; the product's provider is signed out, so the manager is not set up and has no root.
//
// It follows the provider's identity changes (of whichever provider is installed, through
// QYLContainerProviderRelay), watches the container through a QYLPDFFileMonitor, and brings
// files down before they are read: blocking, or asynchronously with progress.
#include "platform/NotificationCenter.h"
#include "platform/QYLContainerProvider.h"
#include "store/QYLFileManager.h"
#include <QMetaObject>
#include <atomic>
#include <mutex>

inline constexpr const char *kQYLiCloudFileManagerErrorDomain = "QYLiCloudFileManager";

// Follows the download of one container file through a query of the provider over the
// container's documents: at the query's first gathering and at each of its updates, the
// closure runs asynchronously on the main thread with the file's item (its percent among the
// rest). The query runs on the thread that started following and reports there, so that
// thread needs an event loop. Thread-safe.
class QYLCloudQueryMetaItem {
public:
    using UpdateBlock = std::function<void(const QYLContainerItem &item)>;

    QYLCloudQueryMetaItem() = default;
    ~QYLCloudQueryMetaItem();
    QYLCloudQueryMetaItem(const QYLCloudQueryMetaItem &) = delete;
    QYLCloudQueryMetaItem &operator=(const QYLCloudQueryMetaItem &) = delete;

    // Stops following the previous file and follows this one with a new query. Answers a
    // number naming this following (unique in the process), for stopFollowing.
    quint64 startMonitorMetaItemAtURL(const QUrl &url, const UpdateBlock &block);
    // Stops following (only when the following named is still the current one): no closure
    // runs after it, not even one already on its way to the main thread. 0 stops any.
    void stopFollowing(quint64 following = 0);

    QUrl fileURL() const;
    UpdateBlock update_block() const;

private:
    struct Follow;
    void dropQuery();

    mutable std::mutex m_mutex;
    std::shared_ptr<Follow> m_follow;
    std::unique_ptr<QYLContainerQuery> m_query;
};

class QYLiCloudFileManager : public QYLFileManager {
public:
    static std::shared_ptr<QYLiCloudFileManager> defaultManager();
    ~QYLiCloudFileManager() override;

    QYLDocumentType documentType() const override { return QYLDocumentTypeICloud; }
    QString fileManagerName() const override { return QStringLiteral("iCloud"); }
    // The container's "Documents" folder while the cloud status is on; otherwise empty.
    QUrl documentDirectoryURL() const override;
    bool isSetup() const override;
    // When set up, calls the handler at once with the root. Then, unless a pass runs already,
    // turns the cloud status on off the main thread and calls the handler on the main thread:
    // with the root, or with no URL and the error "QYLiCloudFileManager" -100 when no
    // container is found.
    void setupFileManagerWithCompletionHandle(const SetupCompletion &completion) override;
    // Stores the container's location; a new location gets a new monitor (made and started on
    // the main thread), none drops it. The same location changes nothing.
    void setURLForUbiquity(const QUrl &url) override;
    // The provider's identity changed (or another provider was installed): the container's
    // location is read again. A monitor of another provider is made anew even for the same
    // location.
    void iCloudStatusDidChanged();
    // The monitor found the container's files changed: posts
    // "QYLFileManagerDirectoryContentChangedNotification" (object: this manager, no user info).
    void cloudFileDidChange();

    // Whether the file's contents are not on this machine yet.
    bool needDownloadContentOfFile(const QYLEntityFile &file) const override;

    // The coordinator every download of the class reads through: made from the installed
    // provider on first use, and anew after a cancel or when another provider is installed.
    static std::shared_ptr<QYLContainerCoordinator> shareFileCoordinator();
    // Cancels the shared coordinator (every read it runs or waits on fails), forgets it, and
    // ends the progress reports of the latest download.
    void cancelActiveDownloading() override;
    // A coordinated read through the shared coordinator: returns once the file is on this
    // machine (true) or could not be brought down (false, with the provider's error). Blocks;
    // never call it on the main thread.
    static bool downloadPDFFileURL(const QUrl &url, QYLError *error = nullptr);
    // Brings the entity's file down on the default-priority global queue, raising the
    // network-activity count meanwhile. Progress comes on the main thread: the file's percent
    // from a query started on the calling thread (only for the latest download started), then
    // 1.0 when the read ended; right after it the completion, with the entity of the file
    // (none when it does not exist) and the read's error. Nothing follows the completion.
    // Either handler may be empty.
    void downloadPDFFileForDocumentURL(const QYLEntityFilePtr &file, const DownloadCompletion &completion,
                                       const DownloadProgress &progress) override;

protected:
    // The base work, then the manager follows the provider's identity changes.
    void init() override;

private:
    std::shared_ptr<QYLiCloudFileManager> self();
    // Makes (or, with no location, drops) the monitor for the location, on the main thread.
    void rebuildMonitor(const QUrl &url);

    mutable std::mutex m_setupMutex;
    bool m_setup = true;
    bool m_isSettingup = false;
    QYLObserverToken m_monitorObserver;
    QMetaObject::Connection m_identityConnection;
    std::mutex m_queryMutex;
    std::shared_ptr<QYLCloudQueryMetaItem> m_queryMetaItem;   // follows the latest download
};
