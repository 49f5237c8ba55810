#pragma once
// The background side of the page image cache (see QYLPDFOSPageImageCache.h): the records of
// its two stacks and the one low-priority worker that renders.
//
// Work waits on two stacks, newest on top: a document to cache at one size from a start page
// (cacheDocument, cacheThumbnailsForDocument) on the document stack, and single page images
// that somebody asked for and that were missing (cachedImageForDocument, enqueueItem) on the
// request stack. Requests always go first; a walk of the document stack hands over one page
// at a time, so new requests overtake it.
//
// The worker takes the request to render when a render slot is free, not when the work is
// queued: among the waiting requests the smaller sizes go first, then the newer ones.
#include <QSet>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QYLPDFOSDocument;

// One entry of either stack.
class QYLPDFOSCacheQueuedDocument {
public:
    using Ptr = std::shared_ptr<QYLPDFOSCacheQueuedDocument>;
    static Ptr queuedDocumentWithDocument(const std::shared_ptr<QYLPDFOSDocument> &document, quint64 page, qint64 size);
    virtual ~QYLPDFOSCacheQueuedDocument() = default;

    // A render operation for this request exists (request stack only).
    bool isCaching() const { return m_caching; }
    void setCaching(bool caching) { m_caching = caching; }
    std::shared_ptr<QYLPDFOSDocument> document() const { return m_document; }
    void setDocument(const std::shared_ptr<QYLPDFOSDocument> &document) { m_document = document; }
    // The page to render (request stack) or the start page (document stack).
    quint64 page() const { return m_page; }
    void setPage(quint64 page) { m_page = page; }
    qint64 size() const { return m_size; }
    void setSize(qint64 size) { m_size = size; }
    // Document stack: the pages the walk has already handed over.
    QSet<quint64> &pagesCached() { return m_pagesCached; }
    const QSet<quint64> &pagesCached() const { return m_pagesCached; }
    void setPagesCached(const QSet<quint64> &pages) { m_pagesCached = pages; }
    // Request stack: renders that ran and gave neither an image nor an error.
    int emptyRenderCount() const { return m_emptyRenders; }
    void setEmptyRenderCount(int count) { m_emptyRenders = count; }

    // The same page and size of equal documents (both present).
    bool isEqual(const QYLPDFOSCacheQueuedDocument *other) const;
    size_t hash() const;
    QString description() const;

private:
    bool m_caching = false;
    std::shared_ptr<QYLPDFOSDocument> m_document;
    quint64 m_page = 0;
    qint64 m_size = 0;
    QSet<quint64> m_pagesCached;
    int m_emptyRenders = 0;
};

// One worker thread at low priority that runs operations one at a time, in order, and can
// be suspended (waiting operations do not start) and cancelled.
class QYLPDFOSCacheRenderQueue {
public:
    class Operation {
    public:
        explicit Operation(std::function<void(const Operation &)> body) : m_body(std::move(body)) {}
        bool isCancelled() const { return m_cancelled.load(); }
        void cancel() { m_cancelled = true; }
        void run() const { if (m_body && !isCancelled()) m_body(*this); }
    private:
        std::function<void(const Operation &)> m_body;
        std::atomic<bool> m_cancelled{false};
    };
    using OperationPtr = std::shared_ptr<Operation>;

    explicit QYLPDFOSCacheRenderQueue(const QString &name);
    ~QYLPDFOSCacheRenderQueue();   // cancels everything and waits for the running operation

    QString name() const { return m_name; }
    void addOperation(const OperationPtr &operation);
    void setSuspended(bool suspended);
    bool isSuspended() const;
    // Waiting and running operations; waiting ones only.
    int operationCount() const;
    int waitingOperationCount() const;
    void cancelAllOperations();
    void waitUntilAllOperationsAreFinished();

private:
    void workerLoop();
    const QString m_name;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::condition_variable m_idleCv;
    std::deque<OperationPtr> m_waiting;
    OperationPtr m_running;
    bool m_suspended = false;
    bool m_stopping = false;
    std::thread m_worker;
};
