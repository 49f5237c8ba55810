#pragma once
// The page-thumbnail manager of one open document: small pictures of its pages for the
// screens that show pages as tiles (the page grid, the thumbnail panels, the watermark
// preview). A request names a page, a size and a closure; a page held in the memory cache
// is answered before the request returns, any other is drawn in the background by a
// QYLPageThumbnailOperation. Renders run one at a time, the newest request first, so the
// tiles on screen now are drawn before requests that have scrolled away.
//
// Every call, and every closure call, happens on the main thread. Page keys are
// "page-<index>" whatever the size: a page has at most one cached image. At most one closure
// waits per page among ordinary requests, and one among one-off (ignoreCache) requests; a
// newer request of the same kind replaces the waiting closure, which is never called.
//
// Stop and remap raise a generation that each operation captured when queued; a result
// whose generation is old, or whose page was forgotten meanwhile, is dropped on the main
// thread, so no render lands under a renumbered page or brings back a forgotten one.
//
// The disk layer ("com.qylantha.cache_thumb/<folder name>" inside the cache folder) takes
// the images a remap moves; nothing reads it, and it is emptied when the manager goes.
#include "platform/NotificationCenter.h"
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QYLPDFDocument;
class QYLPageThumbnailStack;

using QYLPageThumbnailCompletion = std::function<void(const QImage &image, qint64 page)>;

// One render of one page. start, cancel and finish run on the main thread (a call from
// another thread is sent there); the drawing runs on the low-priority global queue.
class QYLPageThumbnailOperation : public std::enable_shared_from_this<QYLPageThumbnailOperation> {
public:
    QYLPageThumbnailOperation(const std::shared_ptr<QYLPDFDocument> &document, qint64 pageNo, const QSizeF &size,
                              QYLPageThumbnailCompletion completeBlock);

    void start();
    void cancel();
    bool isConcurrent() const { return true; }
    bool isExecuting() const { return m_executing.load(); }
    bool isFinished() const { return m_finished.load(); }
    bool isCancelled() const { return m_cancelled.load(); }
    bool goingToCancelled() const { return m_goingToCancelled.load(); }
    qint64 pageNo() const { return m_pageNo; }
    QSizeF thumbSize() const { return m_thumbSize; }
    // Set when the operation's page was forgotten: whatever it draws is dropped.
    void markStale() { m_stale.store(true); }
    bool isStale() const { return m_stale.load(); }

    // Marks the operation finished (main thread).
    void finish();
    // Told once the operation finished (main thread); the operation stack uses it.
    void setFinishedHandler(std::function<void()> handler) { m_finishedHandler = std::move(handler); }

    // The picture of `source` as a tile: clipped to a rectangle with rounded corners inset
    // by 1 point and outlined in light grey. A null image stays null.
    static QImage tileImage(const QImage &source);

private:
    void generateThumbnail();

    std::shared_ptr<QYLPDFDocument> m_document;
    const qint64 m_pageNo;
    const QSizeF m_thumbSize;
    QYLPageThumbnailCompletion m_completeBlock;
    std::function<void()> m_finishedHandler;
    std::atomic<bool> m_goingToCancelled { false };
    std::atomic<bool> m_cancelled { false };
    std::atomic<bool> m_executing { false };
    std::atomic<bool> m_finished { false };
    std::atomic<bool> m_stale { false };
};

using QYLPageThumbnailOperationPtr = std::shared_ptr<QYLPageThumbnailOperation>;

// A last-in-first-out stack of operations, at most one running: a new operation goes in
// front of every operation not yet started. Suspended, it starts nothing; a running one
// goes on. Main thread only.
class QYLPageThumbnailStack : public std::enable_shared_from_this<QYLPageThumbnailStack> {
public:
    void addOperation(const QYLPageThumbnailOperationPtr &operation);
    void setSuspended(bool suspended);
    bool isSuspended() const { return m_suspended; }
    // The running operation first, then the waiting ones in the order they will start.
    QList<QYLPageThumbnailOperationPtr> operations() const;
    void cancelAllOperations();

private:
    void startNext();

    QYLPageThumbnailOperationPtr m_running;
    QList<QYLPageThumbnailOperationPtr> m_waiting;   // front starts next
    bool m_suspended = false;
    bool m_starting = false;
};

class QYLPageThumbnailManager : public std::enable_shared_from_this<QYLPageThumbnailManager> {
public:
    explicit QYLPageThumbnailManager(const std::shared_ptr<QYLPDFDocument> &document);
    virtual ~QYLPageThumbnailManager();
    QYLPageThumbnailManager(const QYLPageThumbnailManager &) = delete;
    QYLPageThumbnailManager &operator=(const QYLPageThumbnailManager &) = delete;

    // The two calls the thumbnail panels make are virtual, so that their tests can stand in
    // for the manager.
    virtual void generateThumbnailForPage(qint64 page, QYLPageThumbnailCompletion complete);
    void generateThumbnailForPage(qint64 page, const QSizeF &size, QYLPageThumbnailCompletion complete,
                                  bool ignoreCache);
    // Forgets a page: its queued and running renders deliver nothing, its image and waiting
    // closures go. The size is not used.
    virtual void removeThumbCacheForPage(qint64 page, const QSizeF &size = {});
    // Cancels every queued or running render and drops every waiting closure.
    void stopAllPendingOperations();
    // Moves cached images to their new pages after page edits (old index → new index);
    // the removed pages' images go first. Every old entry is taken out before a new one is
    // stored, so shifted or swapped pages do not overwrite each other.
    void updatePageCacheByMappingCachedPageToNewPageNumber(const QMap<qint64, qint64> &mapping);
    void updatePageCacheByMappingCachedPageToNewPageNumber(const QMap<qint64, qint64> &mapping,
                                                           const QSet<qint64> &removedPageIndexes);
    // Empties the memory cache (page edits whose outcome the numbering cannot follow).
    void removeAllThumbCache();
    void suspendOperations();
    void resumeOperations();

    static QString keyThumbnailForPage(qint64 page);

    QSizeF thumbSize() const { return m_thumbSize; }
    void setThumbSize(const QSizeF &size) { m_thumbSize = size; }
    QString thumbPath() const { return m_thumbPath; }
    QString cachePath() const { return m_cachePath; }
    QString cacheNamespace() const { return m_namespace; }
    // The folder of the disk layer: the namespace inside the cache folder.
    QString diskCachePath() const;
    std::shared_ptr<QYLPDFDocument> document() const { return m_document; }

    // The memory layer (tests and callers that only look).
    bool hasCachedImageForPage(qint64 page) const;
    QImage cachedImageForPage(qint64 page) const;
    bool isSuspended() const { return m_stack->isSuspended(); }
    int stopCount() const { return m_stops; }
    // The operations on the stack, the running one first.
    QList<QYLPageThumbnailOperationPtr> operations() const { return m_stack->operations(); }

    // The number in the cache folder's name for a document path: the first 8 bytes of the
    // SHA-1 of its home-relative form, as the library's covers are named.
    static quint64 stablePathHash(const QString &path);

private:
    void storeInMemory(const QString &key, const QImage &image);
    void storeOnDisk(const QString &key, const QImage &image);
    void deliver(const QYLPageThumbnailOperationPtr &operation, quint64 generation, bool ignoreCache,
                 const QImage &image, qint64 page);

    std::shared_ptr<QYLPDFDocument> m_document;
    QSizeF m_thumbSize;
    QString m_thumbPath;
    QString m_cachePath;
    QString m_namespace;
    QCache<QString, QImage> m_memory;   // cost in KiB
    std::shared_ptr<QYLPageThumbnailStack> m_stack;
    QHash<QString, QYLPageThumbnailCompletion> m_queuedKeysCallBack;
    QHash<QString, QYLPageThumbnailCompletion> m_oneOffCallBack;
    quint64 m_generation = 0;
    int m_stops = 0;
    QObject m_context;   // the memory-warning observer ends with it
    QYLObserverToken m_memoryWarning;
};
