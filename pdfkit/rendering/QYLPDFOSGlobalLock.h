#pragma once
// QYLPDFOSGlobalLock: the process-wide lock "PDFGlobalLock" around opening and rendering pages
// of the PDF reader, with a one-page cache. A client takes the lock together with an open
// page, renders, and frees the lock:
//
//     QYLError error;
//     PDFReaderPage page = QYLPDFOSGlobalLock::sharedGlobalLock().tryLockWithDocument(document, 3, &error);
//     if (page) { ...draw...; QYLPDFOSGlobalLock::sharedGlobalLock().freeWithPDFPageRef(page); }
//
// The last page opened stays open, with its document provider, until a clear is asked for,
// so rendering the same page again does not reopen it. A memory warning clears the cached
// page: at once when the lock is free (waiting for it on a low-end device), otherwise when
// the holder frees the lock.
//
// Lock order: the global lock, then the cache lock, then a provider's document queue. The
// global lock is a plain mutex: the thread that takes it frees it.
#include "pdfkit/document/QYLPDFOSDocumentProvider.h"
#include "platform/NotificationCenter.h"
#include "platform/QYLError.h"
#include "platform/pdf/PDFReaderDocument.h"

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

class QYLPDFOSDocument;

class QYLPDFOSGlobalLock {
public:
    static QYLPDFOSGlobalLock &sharedGlobalLock();

    QYLPDFOSGlobalLock();
    virtual ~QYLPDFOSGlobalLock();
    QYLPDFOSGlobalLock(const QYLPDFOSGlobalLock &) = delete;
    QYLPDFOSGlobalLock &operator=(const QYLPDFOSGlobalLock &) = delete;

    // The open page (0-based `page` of the document) with the lock held, or an invalid page
    // with the lock free (also, without an error, when the lock is busy; `lockWasBusy` then
    // says so).
    PDFReaderPage tryLockWithDocument(const std::shared_ptr<QYLPDFOSDocument> &document, quint64 page,
                                      QYLError *error = nullptr, bool *lockWasBusy = nullptr);
    // Waits for the lock and opens the page. The lock is held afterwards even when no page
    // comes back; the caller then calls unlockGlobal() or freeWithPDFPageRef().
    PDFReaderPage lockWithDocument(const std::shared_ptr<QYLPDFOSDocument> &document, quint64 page,
                                   QYLError *error = nullptr);
    // The same for a page given by its provider and 1-based number within it.
    PDFReaderPage tryLockWithProvider(const QYLPDFOSDocumentProviderPtr &provider, quint64 pageNumber,
                                      QYLError *error = nullptr, bool *lockWasBusy = nullptr);
    PDFReaderPage lockWithProvider(const QYLPDFOSDocumentProviderPtr &provider, quint64 pageNumber,
                                   QYLError *error = nullptr);
    // Ends a locked section: performs a requested clear and frees the lock. The page stays cached.
    void freeWithPDFPageRef(const PDFReaderPage &page);
    void lockGlobal();
    void unlockGlobal();

    // requestClearCacheAndWait(true) on a low-end device, (false) otherwise.
    void requestClearCache();
    // Clears the cached page, waiting for the lock or only trying it (a busy lock defers the
    // clear to freeWithPDFPageRef).
    void requestClearCacheAndWait(bool wait);
    // Clears under the cache lock / without it. Without `force` only a requested clear is done.
    void clearCache(bool force);
    void clearCacheNoLock(bool force);

    // Opens a page and makes it the cached one; called with the global lock held.
    PDFReaderPage openPDFWithDocument(const std::shared_ptr<QYLPDFOSDocument> &document, quint64 page,
                                      QYLError *error = nullptr);
    PDFReaderPage openPDFWithProvider(const QYLPDFOSDocumentProviderPtr &provider, quint64 pageNumber,
                                      QYLError *error = nullptr);

    QYLPDFOSDocumentProviderPtr documentProvider() const;
    void setDocumentProvider(const QYLPDFOSDocumentProviderPtr &provider);
    bool isClearCacheRequested() const { return m_clearCacheRequested.load(); }
    void setClearCacheRequested(bool requested) { m_clearCacheRequested = requested; }
    // The 1-based number of the cached page within its provider (0 for none), and the page.
    quint64 pageNumber() const;
    PDFReaderPage pageRef() const;
    QString name() const { return QStringLiteral("PDFGlobalLock"); }

private:
    quint64 m_pageNumber = 0;
    PDFReaderPage m_pageRef;
    std::mutex m_pdfGlobalLock;
    mutable std::mutex m_cacheAccessLock;
    std::atomic<bool> m_clearCacheRequested{false};
    QYLPDFOSDocumentProviderPtr m_documentProvider;
    QYLObserverToken m_memoryWarningObserver;
};
