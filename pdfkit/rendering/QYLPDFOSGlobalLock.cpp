/*
 * Keeps at most one page in its cache, with its provider and number, and hands it out under a lock
 * that the caller holds while using it. m_pdfGlobalLock spans the time from a successful lock call
 * to freeWithPDFPageRef(), while m_cacheAccessLock guards the cached fields within a single call.
 * Where both are needed, the global lock is taken first. A clear request that finds the global
 * lock busy leaves a flag, and freeWithPDFPageRef() acts on it before it unlocks.
 */
#include "pdfkit/rendering/QYLPDFOSGlobalLock.h"

#include "pdfkit/document/QYLPDFOSDocument.h"
#include "pdfkit/helpers/QYLPDFOSKitHelpers.h"
#include "platform/MemoryWarning.h"

QYLPDFOSGlobalLock &QYLPDFOSGlobalLock::sharedGlobalLock()
{
    // Lives as long as the process: giving a page back while statics and thread-local
    // state are torn down at exit would reach queues that are already gone.
    static QYLPDFOSGlobalLock *instance = new QYLPDFOSGlobalLock();
    return *instance;
}

QYLPDFOSGlobalLock::QYLPDFOSGlobalLock()
{
    m_memoryWarningObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kQYLMemoryWarningNotification), {}, [this](const QYLNotification &) { requestClearCache(); }));
}

QYLPDFOSGlobalLock::~QYLPDFOSGlobalLock()
{
    // The observer goes first because its callback captures `this` and would work on the cache
    // being emptied here.
    m_memoryWarningObserver.reset();
    clearCache(true);
}

// The caller must hold m_cacheAccessLock. Without `force` it does nothing unless a clear was
// requested; a forced clear also settles a pending request, since the flag is reset either way.
void QYLPDFOSGlobalLock::clearCacheNoLock(bool force)
{
    if (!m_clearCacheRequested.load() && !force) return;
    m_clearCacheRequested = false;
    // The page goes back while the provider is still held, as the reset below may drop the last
    // reference to it.
    if (m_documentProvider && m_pageRef) m_documentProvider->releasePageRef(m_pageRef);
    m_pageRef = PDFReaderPage();
    m_pageNumber = 0;
    m_documentProvider.reset();
}

void QYLPDFOSGlobalLock::clearCache(bool force)
{
    std::lock_guard<std::mutex> guard(m_cacheAccessLock);
    clearCacheNoLock(force);
}

PDFReaderPage QYLPDFOSGlobalLock::openPDFWithProvider(const QYLPDFOSDocumentProviderPtr &provider, quint64 pageNumber,
                                                      QYLError *error)
{
    std::lock_guard<std::mutex> guard(m_cacheAccessLock);
    // The new page is requested before the cached one is given back, so that opening the
    // cached page again keeps it open throughout.
    PDFReaderPage page = provider ? provider->requestPageRefForPageNumber(pageNumber, error) : PDFReaderPage();
    clearCacheNoLock(true);
    // Stored even when the request failed: the old page is gone by then, and documentProvider()
    // and pageNumber() describe the failed request beside an invalid page.
    m_documentProvider = provider;
    m_pageRef = page;
    m_pageNumber = pageNumber;
    return page;
}

// Maps the document's page to a provider and that provider's own page number. With no document or
// no provider the answer is an invalid page and `error` is left as it was.
PDFReaderPage QYLPDFOSGlobalLock::openPDFWithDocument(const std::shared_ptr<QYLPDFOSDocument> &document, quint64 page,
                                                      QYLError *error)
{
    QYLPDFOSDocumentProviderPtr provider;
    quint64 number = 0;
    if (document) {
        provider = document->documentProviderForPage(page);
        number = document->pageNumberForPage(page);
    }
    if (!provider) {
        // No provider holds the page: the cached page is given back all the same.
        clearCache(true);
        return PDFReaderPage();
    }
    return openPDFWithProvider(provider, number, error);
}

// A low-end device waits for the current page user to finish; other devices only leave the request
// behind when the lock is busy.
void QYLPDFOSGlobalLock::requestClearCache() { requestClearCacheAndWait(QYLPDFOSIsLowEndDevice()); }

void QYLPDFOSGlobalLock::requestClearCacheAndWait(bool wait)
{
    if (wait) {
        m_pdfGlobalLock.lock();
    } else if (!m_pdfGlobalLock.try_lock()) {
        m_clearCacheRequested = true;
        return;
    }
    // Forced, and done with the global lock held, so no caller that went through the lock is still
    // using the page.
    clearCache(true);
    m_pdfGlobalLock.unlock();
}

// An invalid page has two causes, told apart by lockWasBusy: true means another user holds the
// lock, false that the page could not be opened.
PDFReaderPage QYLPDFOSGlobalLock::tryLockWithProvider(const QYLPDFOSDocumentProviderPtr &provider, quint64 pageNumber,
                                                      QYLError *error, bool *lockWasBusy)
{
    const bool locked = m_pdfGlobalLock.try_lock();
    if (lockWasBusy) *lockWasBusy = !locked;
    if (!locked) return PDFReaderPage();
    PDFReaderPage page = openPDFWithProvider(provider, pageNumber, error);
    // The lock stays held only with a valid page, so freeWithPDFPageRef() must follow a success
    // and must not follow a failure.
    if (!page) m_pdfGlobalLock.unlock();
    return page;
}

// Unlike the try variants, this one keeps the lock even when the page is invalid, so the caller
// has to release it in both cases.
PDFReaderPage QYLPDFOSGlobalLock::lockWithProvider(const QYLPDFOSDocumentProviderPtr &provider, quint64 pageNumber,
                                                   QYLError *error)
{
    m_pdfGlobalLock.lock();
    return openPDFWithProvider(provider, pageNumber, error);
}

PDFReaderPage QYLPDFOSGlobalLock::tryLockWithDocument(const std::shared_ptr<QYLPDFOSDocument> &document, quint64 page,
                                                      QYLError *error, bool *lockWasBusy)
{
    const bool locked = m_pdfGlobalLock.try_lock();
    if (lockWasBusy) *lockWasBusy = !locked;
    if (!locked) return PDFReaderPage();
    PDFReaderPage pageRef = openPDFWithDocument(document, page, error);
    // Covers a page without a provider as well, since openPDFWithDocument() answers an invalid
    // page for it.
    if (!pageRef) m_pdfGlobalLock.unlock();
    return pageRef;
}

PDFReaderPage QYLPDFOSGlobalLock::lockWithDocument(const std::shared_ptr<QYLPDFOSDocument> &document, quint64 page,
                                                   QYLError *error)
{
    m_pdfGlobalLock.lock();
    return openPDFWithDocument(document, page, error);
}

// The cache owns the page, so the argument is not needed. The page stays open for later use unless
// a clear was requested while the lock was held.
void QYLPDFOSGlobalLock::freeWithPDFPageRef(const PDFReaderPage &page)
{
    Q_UNUSED(page);
    clearCache(false);
    m_pdfGlobalLock.unlock();
}

void QYLPDFOSGlobalLock::lockGlobal() { m_pdfGlobalLock.lock(); }
// Does not look at the clear request; a pending one waits for the next call that clears the cache.
void QYLPDFOSGlobalLock::unlockGlobal() { m_pdfGlobalLock.unlock(); }

QYLPDFOSDocumentProviderPtr QYLPDFOSGlobalLock::documentProvider() const
{
    std::lock_guard<std::mutex> guard(m_cacheAccessLock);
    return m_documentProvider;
}

void QYLPDFOSGlobalLock::setDocumentProvider(const QYLPDFOSDocumentProviderPtr &provider)
{
    std::lock_guard<std::mutex> guard(m_cacheAccessLock);
    m_documentProvider = provider;
}

quint64 QYLPDFOSGlobalLock::pageNumber() const
{
    std::lock_guard<std::mutex> guard(m_cacheAccessLock);
    return m_pageNumber;
}

// A copy taken under the cache lock; pageRef(), pageNumber() and documentProvider() lock
// separately, so their answers can belong to different pages if another thread opens one in
// between.
PDFReaderPage QYLPDFOSGlobalLock::pageRef() const
{
    std::lock_guard<std::mutex> guard(m_cacheAccessLock);
    return m_pageRef;
}
