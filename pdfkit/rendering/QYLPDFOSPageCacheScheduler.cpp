/*
 * Renders page images ahead of need on one worker thread. cacheDocument lists whole documents and
 * enqueueItem lists single pages; both lead to cacheNextDocumentInStack, which either queues a
 * render operation or walks the top document to hand over a page. The operation picks a request,
 * renders it with the global PDF lock held, removes it or releases it for another try, and kicks
 * the scheduler again while work remains. Both lists are read and changed in blocks on
 * m_cacheMgmtQueue, and slow work such as rendering stays outside those blocks.
 */
#include "pdfkit/rendering/QYLPDFOSPageCacheScheduler.h"

#include "pdfkit/document/QYLPDFOSDocument.h"
#include "pdfkit/helpers/QYLPDFOSGeometry.h"
#include "pdfkit/rendering/QYLPDFOSGlobalLock.h"
#include "pdfkit/helpers/QYLPDFOSImageAdditions.h"
#include "pdfkit/helpers/QYLPDFOSKitHelpers.h"
#include "pdfkit/rendering/QYLPDFOSPageImageCache.h"
#include "VUQLib/Common/VUQImageExtra.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

namespace {

// Guards every cache's set of pausing services.
std::mutex &pauseLock()
{
    static std::mutex lock;
    return lock;
}

QString sizeName(qint64 size)
{
    switch (size) {
    case 0: return QStringLiteral("Native");
    case 1: return QStringLiteral("Thumbnail");
    case 2: return QStringLiteral("Tiny");
    default: return QString();
    }
}

// Two missing documents do not count as the same, so entries without a document are equal only
// when they are the same object.
bool sameDocument(const std::shared_ptr<QYLPDFOSDocument> &a, const std::shared_ptr<QYLPDFOSDocument> &b)
{
    return a && b && a->isEqual(b.get());
}

} // namespace

// ---------------------------------------------------------------- queued documents

QYLPDFOSCacheQueuedDocument::Ptr QYLPDFOSCacheQueuedDocument::queuedDocumentWithDocument(
    const std::shared_ptr<QYLPDFOSDocument> &document, quint64 page, qint64 size)
{
    auto item = std::make_shared<QYLPDFOSCacheQueuedDocument>();
    item->m_document = document;
    item->m_page = page;
    item->m_size = size;
    return item;
}

bool QYLPDFOSCacheQueuedDocument::isEqual(const QYLPDFOSCacheQueuedDocument *other) const
{
    if (other == this) return true;
    return other && other->m_page == m_page && other->m_size == m_size && sameDocument(m_document, other->m_document);
}

size_t QYLPDFOSCacheQueuedDocument::hash() const
{
    const size_t documentHash = m_document ? m_document->hash() : 0;
    // Sizes 1 and 2 share a hash and are told apart by isEqual. With a document hash of 100 and
    // page 3, both give 103 * 31 + 1231 = 4424, while size 0 gives 4430.
    return (documentHash + size_t(m_page)) * 31 + (m_size != 0 ? 1231 : 1237);
}

QString QYLPDFOSCacheQueuedDocument::description() const
{
    return QStringLiteral("<%1 document:%2 page:%3 size:%4 caching:%5>")
        .arg(QStringLiteral("QYLPDFOSCacheQueuedDocument"), m_document ? m_document->description() : QStringLiteral("(null)"))
        .arg(m_page)
        .arg(sizeName(m_size))
        .arg(int(m_caching));
}

// ---------------------------------------------------------------- render queue

QYLPDFOSCacheRenderQueue::QYLPDFOSCacheRenderQueue(const QString &name) : m_name(name)
{
    // The thread starts in the constructor body, when the mutex, the condition variables and the
    // flags it uses already exist.
    m_worker = std::thread([this] { workerLoop(); });
}

QYLPDFOSCacheRenderQueue::~QYLPDFOSCacheRenderQueue()
{
    // Cancelling first lets a running operation notice it and finish early, which shortens the
    // join below.
    cancelAllOperations();
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Set under the mutex so that the worker cannot miss it between testing its condition and
        // going to sleep.
        m_stopping = true;
    }
    m_cv.notify_all();
    if (m_worker.joinable()) m_worker.join();
}

void QYLPDFOSCacheRenderQueue::workerLoop()
{
    // Rendering ahead of need must not slow down what the user waits for.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
        // Stopping also wakes a suspended queue; otherwise the destructor would wait forever in
        // join.
        m_cv.wait(lock, [this] { return m_stopping || (!m_suspended && !m_waiting.empty()); });
        if (m_stopping) return;
        m_running = m_waiting.front();
        m_waiting.pop_front();
        // The local pointer keeps the operation alive while it runs without the lock. Other
        // threads can then add, count and cancel operations during a long render.
        const OperationPtr operation = m_running;
        lock.unlock();
        operation->run();
        lock.lock();
        // Cleared under the lock before the notification, so a thread waiting for idleness sees
        // that nothing runs any more.
        m_running.reset();
        m_idleCv.notify_all();
    }
}

void QYLPDFOSCacheRenderQueue::addOperation(const OperationPtr &operation)
{
    if (!operation) return;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_waiting.push_back(operation);
    }
    m_cv.notify_all();
}

// Suspending does not interrupt the operation that is running; it keeps the next one from
// starting.
void QYLPDFOSCacheRenderQueue::setSuspended(bool suspended)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_suspended = suspended;
    }
    m_cv.notify_all();
}

bool QYLPDFOSCacheRenderQueue::isSuspended() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_suspended;
}

int QYLPDFOSCacheRenderQueue::operationCount() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return int(m_waiting.size()) + (m_running ? 1 : 0);
}

int QYLPDFOSCacheRenderQueue::waitingOperationCount() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return int(m_waiting.size());
}

// Waiting operations are dropped, but the running one is merely marked: its body has to look at
// isCancelled itself, as runRenderOperation does before it sleeps or kicks.
void QYLPDFOSCacheRenderQueue::cancelAllOperations()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    for (const auto &op : m_waiting) op->cancel();
    m_waiting.clear();
    if (m_running) m_running->cancel();
    m_idleCv.notify_all();
}

void QYLPDFOSCacheRenderQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // On the worker thread the running operation would be waiting for its own end.
    if (std::this_thread::get_id() == m_worker.get_id()) return;
    // Waiting operations are left out of the condition while the queue is suspended, because they
    // cannot start.
    m_idleCv.wait(lock, [this] { return !m_running && (m_waiting.empty() || m_suspended); });
}

// ---------------------------------------------------------------- the scheduler of the cache

QList<QYLPDFOSCacheQueuedDocument::Ptr> QYLPDFOSCache::queuedItems()
{
    QList<QYLPDFOSCacheQueuedDocument::Ptr> items;
    // The list is a snapshot, but its pointers lead to the live entries, which the scheduler goes
    // on changing.
    QYLPDFOSDispatchSyncReentrant(m_cacheMgmtQueue, [&] { items = m_queuedItems; });
    return items;
}

QList<QYLPDFOSCacheQueuedDocument::Ptr> QYLPDFOSCache::queuedDocuments()
{
    QList<QYLPDFOSCacheQueuedDocument::Ptr> items;
    QYLPDFOSDispatchSyncReentrant(m_cacheMgmtQueue, [&] { items = m_queuedDocuments; });
    return items;
}

QList<QYLPDFOSCacheQueuedDocument::Ptr> QYLPDFOSCache::queuedDocumentsFromDocument(const DocumentPtr &document)
{
    QList<QYLPDFOSCacheQueuedDocument::Ptr> found;
    if (!document) return found;
    QYLPDFOSDispatchSyncReentrant(m_cacheMgmtQueue, [&] {
        for (const auto &queued : m_queuedDocuments)
            if (sameDocument(queued->document(), document)) found << queued;
    });
    return found;
}

// A document may be queued once for each size, so the size is needed to find the one entry. Null
// means that none is queued at this size.
QYLPDFOSCacheQueuedDocument::Ptr QYLPDFOSCache::queuedDocumentFromDocument(const DocumentPtr &document, qint64 size)
{
    for (const auto &queued : queuedDocumentsFromDocument(document))
        if (queued->size() == size) return queued;
    return nullptr;
}

void QYLPDFOSCache::asyncOnGlobal(DispatchQueue::Priority priority, std::function<void(QYLPDFOSCache &)> block)
{
    const std::weak_ptr<QYLPDFOSCache> weak = weak_from_this();
    const auto counter = m_blocksOnGlobalQueues;
    // Raised before the block is queued, so blocks still waiting are counted too. The block
    // carries its own copy of the counter pointer and lowers the count even when the cache has
    // gone.
    ++*counter;
    DispatchQueue::global(priority)->async([weak, counter, block = std::move(block)] {
        if (auto self = weak.lock()) block(*self);
        --*counter;
    });
}

void QYLPDFOSCache::kickAsync(DispatchQueue::Priority priority)
{
    asyncOnGlobal(priority, [](QYLPDFOSCache &cache) { cache.cacheNextDocumentInStack(); });
}

void QYLPDFOSCache::cacheDocument(const DocumentPtr &document, quint64 startPage, qint64 size)
{
    if (!document) return;
    const std::weak_ptr<QYLPDFOSCache> weak = weak_from_this();
    // Reading the page count and the checks on the document happen on this queue, so the caller
    // does not wait for them.
    m_cacheRequestQueue->async([weak, document, startPage, size] {
        auto self = weak.lock();
        if (!self) return;
        const quint64 count = document->pageCount();
        if (!document->isValid() || document->isLocked()) return;
        // A start page past the end falls back to the first page: with 10 pages, 12 becomes 0 and
        // 9 stays 9.
        const quint64 page = startPage < count ? startPage : 0;
        // queuedDocumentFromDocument dispatches to the same queue again from inside this block, so
        // the dispatch has to be reentrant.
        QYLPDFOSDispatchSyncReentrant(self->m_cacheMgmtQueue, [&] {
            if (const auto queued = self->queuedDocumentFromDocument(document, size)) {
                queued->setPage(page);
                queued->setSize(size);
                // The entry keeps its place in the stack, but forgetting the handed-over pages
                // makes the next walk consider every page afresh from the new start.
                queued->pagesCached().clear();
            } else {
                self->m_queuedDocuments << QYLPDFOSCacheQueuedDocument::queuedDocumentWithDocument(document, page, size);
            }
        });
        self->cacheNextDocumentInStack();
    });
}

bool QYLPDFOSCache::cacheThumbnailsForDocument(const DocumentPtr &document)
{
    // Worked out before the work is queued, so the result tells whether anything was missing at
    // the time of the call. Size 2 is enough below, because renderAndCacheImageForDocument also
    // saves the size 1 image when it has to render one.
    const bool needed = !(isDocumentCached(document, 2) && isDocumentCached(document, 1));
    cacheDocument(document, 0, 2);
    return needed;
}

void QYLPDFOSCache::stopCachingDocument(const DocumentPtr &document)
{
    if (!document) return;
    m_cacheMgmtQueue->barrierSync([&] {
        // Both loops run from the end, so a removal does not shift entries still to be checked. A
        // render under way holds its own pointer to its request and is not interrupted.
        for (qsizetype i = m_queuedDocuments.size() - 1; i >= 0; --i)
            if (sameDocument(m_queuedDocuments.at(i)->document(), document)) m_queuedDocuments.removeAt(i);
        for (qsizetype i = m_queuedItems.size() - 1; i >= 0; --i)
            if (m_queuedItems.at(i)->document() == document) m_queuedItems.removeAt(i);
    });
}

// Services form a set, so pausing twice needs one resume. If A and then B pause, the calls return
// true and false; if A and then B resume, they return false and true, and rendering restarts with
// the second.
bool QYLPDFOSCache::pauseCachingForService(const void *service)
{
    if (!service) return false;
    std::lock_guard<std::mutex> guard(pauseLock());
    if (m_pauseServices.contains(service)) return false;
    m_pauseServices.insert(service);
    // Changed while the pause lock is held, so the queue's state cannot fall out of step with the
    // set when two services call at once.
    m_cacheQueue.setSuspended(true);
    return m_pauseServices.size() == 1;
}

bool QYLPDFOSCache::resumeCachingForService(const void *service)
{
    std::lock_guard<std::mutex> guard(pauseLock());
    if (!service || !m_pauseServices.contains(service)) return false;
    m_pauseServices.remove(service);
    if (!m_pauseServices.isEmpty()) return false;
    m_cacheQueue.setSuspended(false);
    return true;
}

void QYLPDFOSCache::enqueueItem(const QYLPDFOSCacheQueuedDocument::Ptr &item)
{
    if (!item || !item->document() || !item->document()->isValid()) return;
    const quint64 count = item->document()->pageCount();
    QYLPDFOSDispatchSyncReentrant(m_cacheMgmtQueue, [&] {
        // Dropped here, a page outside the document never reaches the worker.
        if (item->page() == QYLPDFOSCacheNotFound || item->page() >= count) return;
        for (qsizetype i = 0; i < m_queuedItems.size(); ++i) {
            if (m_queuedItems.at(i)->isEqual(item.get())) {
                // The queued request (with its caching mark) moves to the top.
                const auto queued = m_queuedItems.takeAt(i);
                // The end of the list is the top of the stack. Keeping the old object rather than
                // the new one also preserves its count of empty renders and prevents a second
                // render of a page in progress.
                m_queuedItems << queued;
                return;
            }
        }
        m_queuedItems << item;
    });
    kickAsync(DispatchQueue::Priority::Low);
}

// Two passes from the newest entry: sizes other than 0 first, then whatever is left. With page 1
// at size 0, page 2 at size 1, page 3 at size 2 and page 4 at size 0, queued in that order, the
// picks are pages 3, 2, 4 and 1.
QYLPDFOSCacheQueuedDocument::Ptr QYLPDFOSCache::pickRequest()
{
    QYLPDFOSCacheQueuedDocument::Ptr picked;
    QYLPDFOSDispatchSyncReentrant(m_cacheMgmtQueue, [&] {
        for (qsizetype i = m_queuedItems.size() - 1; i >= 0 && !picked; --i) {
            const auto &item = m_queuedItems.at(i);
            if (item->size() != 0 && !item->isCaching()) picked = item;
        }
        for (qsizetype i = m_queuedItems.size() - 1; i >= 0 && !picked; --i) {
            const auto &item = m_queuedItems.at(i);
            if (!item->isCaching()) picked = item;
        }
        // The request stays listed while it renders. The mark makes later picks pass over it, and
        // an equal request arriving meanwhile finds it in enqueueItem.
        if (picked) picked->setCaching(true);
    });
    return picked;
}

// Matches by page, size and document rather than by pointer, so an equal entry queued in the
// meantime goes too.
void QYLPDFOSCache::removeRequest(const QYLPDFOSCacheQueuedDocument::Ptr &request)
{
    QYLPDFOSDispatchSyncReentrant(m_cacheMgmtQueue, [&] {
        for (qsizetype i = m_queuedItems.size() - 1; i >= 0; --i)
            if (m_queuedItems.at(i)->isEqual(request.get())) m_queuedItems.removeAt(i);
    });
}

void QYLPDFOSCache::cacheNextDocumentInStack()
{
    // The block only decides; the operation is added or the walk started after it. When all listed
    // requests are already being rendered, neither happens, and the end of the running operation
    // kicks the scheduler again.
    bool startOperation = false;
    bool walk = false;
    QYLPDFOSDispatchSyncReentrant(m_cacheMgmtQueue, [&] {
        bool waitingRequest = false;
        for (const auto &item : m_queuedItems)
            if (!item->isCaching()) waitingRequest = true;
        // The operation takes its request when it starts; one waiting operation serves
        // every waiting request.
        if (waitingRequest) startOperation = m_cacheQueue.waitingOperationCount() == 0;
        else walk = m_queuedItems.isEmpty();
    });
    if (startOperation) {
        // The render queue belongs to the cache and is stopped before the cache goes.
        QYLPDFOSCache *raw = this;
        m_cacheQueue.addOperation(std::make_shared<QYLPDFOSCacheRenderQueue::Operation>(
            [raw](const QYLPDFOSCacheRenderQueue::Operation &operation) { raw->runRenderOperation(operation); }));
    } else if (walk) {
        QYLPDFOSDispatchSyncReentrant(m_cacheRequestQueue, [this] { walkDocumentStack(); });
    }
}

void QYLPDFOSCache::runRenderOperation(const QYLPDFOSCacheRenderQueue::Operation &operation)
{
    const auto request = pickRequest();
    // The request may have been taken off the list between queuing the operation and its start,
    // for example by stopCachingDocument.
    if (!request) return;
    const DocumentPtr document = request->document();
    const quint64 page = request->page();
    const qint64 size = request->size();

    bool done = false;
    const bool cached = isImageCachedForDocument(document, page, size);
    const bool wantedInMemory = shouldMemoryCacheFullPage(page, document);
    if (cached) {
        done = true;
        if (wantedInMemory && size == 0) {
            // A file of the index that cannot be read is dropped by the load and rendered below.
            const QImage image = loadCachedImage(document, page, size, true);
            // A load that gives nothing still ends the request if the page is listed as cached; if
            // the load dropped it, done becomes false and the page is rendered.
            done = !image.isNull() || isImageCachedForDocument(document, page, size);
        }
    }
    if (!done) {
        QYLError error;
        bool lockWasBusy = false;
        const QImage image = renderAndCacheImageForDocument(document, page, size, &error, &lockWasBusy);
        // An error is final for this request, so a page that fails with one is not tried over and
        // over.
        if (!error.isNull() || !image.isNull()) {
            done = true;
        } else {
            // Neither image nor error: tried again later. A busy page lock is ordinary
            // contention; a render that gives nothing only a few times.
            if (!lockWasBusy) request->setEmptyRenderCount(request->emptyRenderCount() + 1);
            if (request->emptyRenderCount() >= maximumEmptyRenderAttempts()) {
                done = true;
            } else {
                // The pause holds up the worker itself, which keeps a busy lock from turning into
                // a tight loop of retries. After a cancel it is skipped, so the destructor does
                // not wait for it.
                if (!operation.isCancelled())
                    std::this_thread::sleep_for(std::chrono::milliseconds(QYLPDFOSIsLowEndDevice() ? 300 : 20));
                // Without this the request would stay listed but pickRequest would pass over it
                // forever.
                QYLPDFOSDispatchSyncReentrant(m_cacheMgmtQueue, [&] { request->setCaching(false); });
            }
        }
    }
    if (done) removeRequest(request);
    // This kick keeps the cycle going from one request to the next; a cancelled operation ends the
    // chain.
    if (!operation.isCancelled()) {
        bool pending = false;
        QYLPDFOSDispatchSyncReentrant(m_cacheMgmtQueue,
                                      [&] { pending = !m_queuedItems.isEmpty() || !m_queuedDocuments.isEmpty(); });
        if (pending) kickAsync(DispatchQueue::Priority::Background);
    }
}

void QYLPDFOSCache::walkDocumentStack()
{
    QYLPDFOSCacheQueuedDocument::Ptr top;
    // Two kicks can both find no request and both ask for a walk; the second walk then finds
    // the page the first one handed over still waiting and hands over nothing, so the pages
    // are rendered one at a time in the walk's order.
    QYLPDFOSDispatchSyncReentrant(m_cacheMgmtQueue, [&] {
        if (!m_queuedItems.isEmpty()) return;
        if (!m_queuedDocuments.isEmpty()) top = m_queuedDocuments.last();
    });
    if (!top) return;
    const DocumentPtr document = top->document();
    const qint64 size = top->size();
    const quint64 count = document ? document->pageCount() : 0;
    const quint64 start = top->page();

    int handedOver = 0;
    // Returns true when the walk should stop, that is, when enough pages have been handed over.
    auto visit = [&](quint64 p) {
        bool handOver = false;
        // A page handed over once is not handed over again by this walk, so a page that
        // cannot be rendered does not keep the walk going.
        bool seen = false;
        QYLPDFOSDispatchSyncReentrant(m_cacheMgmtQueue, [&] { seen = top->pagesCached().contains(p); });
        if (!seen) {
            // A full page wanted in memory is handed over even if it is already cached, so the
            // seen mark above is what ends the walk for such pages.
            handOver = (!isImageCachedForDocument(document, p, size) && shouldSaveCachedImageForDocument(document, p, size)) ||
                       shouldMemoryCacheFullPage(p, document);
        }
        if (!handOver) return false;
        // Marked before it is queued, and also when the document has become invalid, so each page
        // is tried at most once per entry.
        QYLPDFOSDispatchSyncReentrant(m_cacheMgmtQueue, [&] { top->pagesCached().insert(p); });
        if (document->isValid()) {
            enqueueItem(QYLPDFOSCacheQueuedDocument::queuedDocumentWithDocument(document, p, size));
            ++handedOver;
        }
        return handedOver >= numberOfConcurrentCacheOperations();
    };
    bool stop = false;
    // Goes from the start page to the end, then backwards to the first page: with 6 pages and
    // start 3 the order is 3, 4, 5, 2, 1, 0. The second loop visits p - 1 because an unsigned
    // counter cannot drop below 0.
    for (quint64 p = start; p < count && !stop; ++p) stop = visit(p);
    for (quint64 p = start; p > 0 && !stop; --p) stop = visit(p - 1);

    // Nothing handed over means this entry is finished. The delegates hear of the document only
    // when no other size of it is queued: with sizes 0 and 2 queued, the first to finish stays
    // silent and the second reports.
    if (handedOver == 0) {
        bool othersRemain = false;
        QYLPDFOSDispatchSyncReentrant(m_cacheMgmtQueue, [&] {
            m_queuedDocuments.removeAll(top);
            for (const auto &queued : m_queuedDocuments)
                if (sameDocument(queued->document(), document)) othersRemain = true;
        });
        if (!othersRemain) callDelegatesForDocument(document);
    }
    bool requests = false;
    QYLPDFOSDispatchSyncReentrant(m_cacheMgmtQueue, [&] { requests = !m_queuedItems.isEmpty(); });
    if (requests) kickAsync(DispatchQueue::Priority::Background);
}

// Restarts the cycle when work is left but no operation follows, as after a cancelled operation,
// which does not kick.
void QYLPDFOSCache::timerFired()
{
    bool pending = false;
    QYLPDFOSDispatchSyncReentrant(m_cacheMgmtQueue,
                                  [&] { pending = !m_queuedItems.isEmpty() || !m_queuedDocuments.isEmpty(); });
    if (pending && m_cacheQueue.operationCount() < numberOfConcurrentCacheOperations())
        kickAsync(DispatchQueue::Priority::Background);
}

QImage QYLPDFOSCache::renderImageForDocument(const DocumentPtr &document, quint64 page, qint64 size,
                                             const PDFReaderPage &pageRef)
{
    if (!document || !pageRef) return QImage();
    const QYLPDFOSPageInfoPtr info = document->pageInfoForPage(page, pageRef);
    if (!info) return QImage();
    // The rotated rectangle gives width and height as the page is shown, so the image gets the
    // right proportions for a page turned on its side.
    const QSizeF pageSize = info->rotatedPageRect().size();
    const QSizeF imageSize = QYLScaledCeilSize(pageSize, scaleForImageSize(pageSize, size));
    QVariantMap options;
    options.insert(QStringLiteral("kQYLPDFOSInterpolationQuality"), uint(downscaleInterpolationQuality()));
    options.insert(QStringLiteral("QYLPDFOSSize"), size);
    options.insert(QStringLiteral("kQYLPDFOSCachedRenderRequest"), true);
    return document->renderImageForPage(page, imageSize, QRectF(), nullptr, options);
}

QImage QYLPDFOSCache::renderAndCacheImageForDocument(const DocumentPtr &document, quint64 page, qint64 size,
                                                     QYLError *error, bool *lockWasBusy)
{
    // Preset so that returns before the lock attempt do not look like contention to
    // runRenderOperation.
    if (lockWasBusy) *lockWasBusy = false;
    if (!document) return QImage();
    const quint64 count = document->pageCount();
    // Pages count from 0, so with 5 pages the last valid one is 4. The error set here makes the
    // caller give up instead of retrying.
    if (page >= count) {
        QYLPDFOSErrorWithCode(QYLPDFOSErrorPageOutOfRange,
                              QStringLiteral("Requested Page does not exist: %1 (pageCount: %2, document: %3)")
                                  .arg(page)
                                  .arg(count)
                                  .arg(document->description()),
                              error);
        return QImage();
    }
    // Size 2 is made from the size 1 image. With neither cached, one render at size 1 is saved,
    // cached and reported as 1, then scaled down and saved, cached and reported as 2.
    const qint64 renderSize = size == 2 ? 1 : size;
    QImage image;
    bool thumbnailFromCache = false;
    if (size == 2 && isImageCachedForDocument(document, page, 1)) {
        image = loadCachedImage(document, page, 1, false);
        thumbnailFromCache = !image.isNull();
    }
    if (!thumbnailFromCache) {
        QYLPDFOSGlobalLock &lock = QYLPDFOSGlobalLock::sharedGlobalLock();
        // Only tries the lock, so background work does not queue up behind another user of the PDF
        // reader. An invalid page means the lock is not held, hence the plain return below.
        const PDFReaderPage pageRef = lock.tryLockWithDocument(document, page, error, lockWasBusy);
        if (!pageRef) return QImage();
        image = renderImageForDocument(document, page, renderSize, pageRef);
        if (page == 0 && renderSize == 1) (void)document->title();
        // Freed before the image is tested, so a failed render releases the lock too, and before
        // the delegates and the saving, so neither runs inside the locked section.
        lock.freeWithPDFPageRef(pageRef);
        if (image.isNull()) return QImage();
    }
    // The full-size image is reported before it is saved, so a listener does not wait for the
    // write.
    if (size == 0) callDelegatesForDocument(document, page, image, 0);
    // A thumbnail read back from the cache is not written again.
    if (!thumbnailFromCache) saveCachedImage(image, document, page, renderSize);
    if (size == 2) {
        if (!thumbnailFromCache) {
            cacheImage(image, document, page, 1);
            callDelegatesForDocument(document, page, image, 1);
        }
        const QSizeF tiny = QYLScaledCeilSize(VUQExtra::pointSize(image), scaleForImageSize(thumbnailSize(), 2));
        image = QYLPDFOSKitAdditions::qylpdf_imageToFitSize(image, tiny, 0, true, true);
        // The size 1 image stays stored even if scaling fails; the empty result then counts as an
        // empty render.
        if (image.isNull()) return QImage();
        saveCachedImage(image, document, page, 2);
    }
    if (size != 0) {
        cacheImage(image, document, page, size);
        callDelegatesForDocument(document, page, image, size);
    } else if (shouldMemoryCacheFullPage(page, document)) {
        // Full pages are kept in memory on request of shouldMemoryCacheFullPage alone, whereas the
        // smaller sizes above are cached without asking.
        cacheImage(image, document, page, 0);
    }
    return image;
}

// Takes in a full-size image rendered elsewhere, so no page or lock is needed. As in
// renderAndCacheImageForDocument, the delegates come before the saving.
void QYLPDFOSCache::saveNativeRenderedImage(const QImage &image, const DocumentPtr &document, quint64 page)
{
    callDelegatesForDocument(document, page, image, 0);
    saveCachedImage(image, document, page, 0);
}
