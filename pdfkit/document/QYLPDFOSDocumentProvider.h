#pragma once
// QYLPDFOSDocumentProvider: the kit's access to one PDF source (a file, a data block or a data
// provider) of a kit document. It is the only place where the kit opens the reader's document
// (the "document reference") for its source:
//   - the reference opens lazily and is shared by counting holders; every
//     requestDocumentRefWithOwner() is matched by one releaseDocumentRef(), whatever it answered;
//   - an idle reference (no holder) stays open while few are open in the process; a request
//     that finds the process-wide cap reached posts "QYLPDFOSKCloseCachedDocumentRefNotification"
//     (asynchronously, object: the requesting provider), on which every other provider closes
//     its idle reference and marks a held one, which then closes at its last release;
//   - page references are counted per page; all open pages together hold the reference once;
//   - page infos are built once per page and cached;
//   - lock, encryption and permission state, the page count, unlocking, metadata and title;
//   - the source's bytes; translation of page numbers through an optional page range;
//   - the hooks of the kit's document parser and annotation parser (see below).
//
// Threads: any thread may call. A serial "com.QYLPDFOSKit.documentQueue" guards the reference,
// the holder count, the page trackers and the flags (entered re-entrantly); a concurrent
// "com.QYLPDFOSKit.pageInfoQueue" guards the page info cache (barrier writes). A provider whose
// reference is held keeps itself alive until the last release.
//
// Parsers: the document parser and the annotation parser are made on first use through the
// kit's class registry (names "QYLPDFOSDocumentParser" and "QYLPDFOSAnnotationParser", after the
// kit document's class overrides), with the factory signatures
//   std::function<std::shared_ptr<QYLPDFOSDocumentParser>(std::weak_ptr<QYLPDFOSDocumentParserSource>)>
//   std::function<std::shared_ptr<QYLPDFOSAnnotationParser>(std::weak_ptr<QYLPDFOSDocumentProvider>)>
// While no factory is registered there is no parser: no encryption filter, no embedding of
// annotations, no annotations and nothing to save.
#include "pdfkit/annotations/QYLPDFOSAnnotationDocumentProvider.h"
#include "pdfkit/parser/QYLPDFOSDocumentParser.h"
#include "pdfkit/helpers/QYLPDFOSKitHelpers.h"
#include "pdfkit/document/QYLPDFOSPageInfo.h"
#include "platform/NotificationCenter.h"
#include "platform/QYLError.h"
#include "platform/pdf/PDFReaderDocument.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

class QYLPDFOSDocument;
class QYLPDFOSDocumentProvider;
class QYLPDFOSAnnotationParser;

inline const QString QYLPDFOSKCloseCachedDocumentRefNotification = QStringLiteral("QYLPDFOSKCloseCachedDocumentRefNotification");

// Pages to show, as 0-based real page indexes in ascending order.
using QYLPDFOSIndexSet = std::set<quint64>;
// The reader's document, shared by everyone who holds it.
using QYLPDFOSDocumentRef = std::shared_ptr<PDFReaderDocument>;

// A source of bytes (the platform's data provider).
class QYLPDFOSDataProvider {
public:
    explicit QYLPDFOSDataProvider(QByteArray bytes = {}) : m_bytes(std::move(bytes)) {}
    virtual ~QYLPDFOSDataProvider() = default;
    // A copy of every byte; null when they cannot be had.
    virtual QByteArray copyData() const { return m_bytes; }

private:
    QByteArray m_bytes;
};
using QYLPDFOSDataProviderPtr = std::shared_ptr<QYLPDFOSDataProvider>;

// Told before and after the document parser appends to the source. Both optional.
class QYLPDFOSDocumentProviderDelegate {
public:
    virtual ~QYLPDFOSDocumentProviderDelegate() = default;
    virtual bool documentProviderShouldAppendData(QYLPDFOSDocumentProvider *provider, const QByteArray &data)
    {
        Q_UNUSED(provider);
        Q_UNUSED(data);
        return true;
    }
    virtual void documentProviderDidAppendData(QYLPDFOSDocumentProvider *provider, const QByteArray &data)
    {
        Q_UNUSED(provider);
        Q_UNUSED(data);
    }
};

// One open page: the reader's page, its 1-based real number and its outstanding requests.
struct QYLPDFOSPageTracker {
    PDFReaderPage pageRef;
    quint64 page = 0;
    quint64 refCount = 0;
    QString description() const;
};

// What the provider asks of its annotation parser; the annotation parser's module fills the
// operations in. Unset operations do nothing (saving answers true: there was nothing to save).
struct QYLPDFOSAnnotationParserHooks {
    std::function<bool(QYLPDFOSAnnotationParser &, QYLError *)> saveAnnotations;
    std::function<void(QYLPDFOSAnnotationParser &, const QString &)> setDefaultAnnotationUsername;
    // Loads the annotations of a page (index within the provider) of every type.
    std::function<void(QYLPDFOSAnnotationParser &, quint64)> loadAnnotationsOfPage;
    // Adds annotations to a page (index within the provider); answers whether a store took them.
    std::function<bool(QYLPDFOSAnnotationParser &, const QList<std::shared_ptr<QYLPDFOSAnnotation>> &, quint64)>
        addAnnotations;
    std::function<void(QYLPDFOSAnnotationParser &)> detachFromProvider;
};

class QYLPDFOSDocumentProvider : public std::enable_shared_from_this<QYLPDFOSDocumentProvider>,
                                 public QYLPDFOSDocumentParserSource,
                                 public QYLPDFOSAnnotationDocumentProvider {
public:
    static constexpr char ClassName[] = "QYLPDFOSDocumentProvider";
    using Ptr = std::shared_ptr<QYLPDFOSDocumentProvider>;

    // A provider of the class that `overrides` pick (a registered subclass's factory of
    // signature std::function<std::shared_ptr<QYLPDFOSDocumentProvider>()>), not yet initialised.
    static Ptr create(const QYLPDFOSClassOverrides &overrides = {});
    static Ptr createWithFileURL(const QUrl &url, const std::shared_ptr<QYLPDFOSDocument> &document,
                                 const QYLPDFOSClassOverrides &overrides = {});
    static Ptr createWithData(const QByteArray &data, const std::shared_ptr<QYLPDFOSDocument> &document,
                              const QYLPDFOSClassOverrides &overrides = {});
    static Ptr createWithDataProvider(const QYLPDFOSDataProviderPtr &dataProvider,
                                      const std::shared_ptr<QYLPDFOSDocument> &document,
                                      const QYLPDFOSClassOverrides &overrides = {});

    QYLPDFOSDocumentProvider();
    ~QYLPDFOSDocumentProvider() override;
    QYLPDFOSDocumentProvider(const QYLPDFOSDocumentProvider &) = delete;
    QYLPDFOSDocumentProvider &operator=(const QYLPDFOSDocumentProvider &) = delete;

    // Initialisers (once, on a provider held by a shared_ptr).
    void initWithDocument(const std::weak_ptr<QYLPDFOSDocument> &document);
    void initWithFileURL(const QUrl &url, const std::weak_ptr<QYLPDFOSDocument> &document);
    void initWithData(const QByteArray &data, const std::weak_ptr<QYLPDFOSDocument> &document);
    void initWithDataProvider(const QYLPDFOSDataProviderPtr &dataProvider, const std::weak_ptr<QYLPDFOSDocument> &document);

    // ---- document reference
    // `owner` is compared by identity and may be nullptr.
    QYLPDFOSDocumentRef requestDocumentRefWithOwner(const void *owner);
    void releaseDocumentRef(const QYLPDFOSDocumentRef &documentRef, const void *owner);
    void flushDocumentReference();
    // The source's bytes changed (the kit appended to them): the next request opens a new
    // reference. An idle one closes now; one still held is kept for its holders (their page
    // references included) and closes when they have all let go. Page infos are built anew.
    void renewDocumentReference();
    bool hasOpenDocumentRef() const;
    // Holds the reference (owner: the provider) around `block`, which also runs (with nullptr)
    // when the reference cannot be opened.
    void performBlock(const std::function<void(QYLPDFOSDocumentProvider *, const QYLPDFOSDocumentRef &)> &block);
    // Calls `block` for the real page numbers firstPageIndex() + 1 ... pageCount().
    void iterateOverPageRef(const std::function<void(QYLPDFOSDocumentProvider *, const QYLPDFOSDocumentRef &,
                                                     const PDFReaderPage &, quint64)> &block);
    QYLPDFOSDocumentRef documentRef() const;
    void setDocumentRef(const QYLPDFOSDocumentRef &documentRef);
    quint64 documentRefRetainCount() const;
    // Rising from 0 to 1 the provider keeps itself alive; at 0 it lets go.
    void setDocumentRefRetainCount(quint64 count);
    int ownerCount() const;

    // Process-wide: references opened and not closed, close notifications on their way, and
    // the cap (QYLPDFOSOpenDocumentRefLimit() unless set for this process).
    static int openDocumentRefCount();
    static int closePendingCount();
    static unsigned openDocumentRefLimit();
    static void setOpenDocumentRefLimit(std::optional<unsigned> limit);

    // ---- page references (1-based numbers within the page range)
    PDFReaderPage requestPageRefForPageNumber(quint64 pageNumber, QYLError *error = nullptr);
    // Gives back one request; the key is the page's own number.
    void releasePageRef(const PDFReaderPage &page);
    // The tracker count of a page (real number) and the number of open pages.
    quint64 pageRefCountForRealPage(quint64 realPageNumber) const;
    int openPageCount() const;

    // ---- page infos (0-based indexes within the page range)
    QYLPDFOSPageInfoPtr pageInfoForPage(quint64 index, const PDFReaderPage &pageRef = PDFReaderPage());
    QYLPDFOSPageInfoPtr pageInfoForPageNoFetching(quint64 index) const;
    void fillPageInfoCache();
    int cachedPageInfoCount() const;

    // ---- properties
    quint64 pageCount();
    quint64 pageCountUnfiltered();
    quint64 firstPageIndex() const;
    bool isEncrypted();
    bool isLocked() { return isLockedAndTryToUnlock(true); }
    bool isLockedAndTryToUnlock(bool tryToUnlock);
    // The loaded document parser's security handler other than "Standard"; never loads it.
    QString encryptionFilter() const;
    bool allowsPrinting();
    bool allowsCopying();
    void setAllowsCopying(bool allowsCopying);
    bool canEmbedAnnotations();
    void setCanEmbedAnnotations(bool canEmbed);
    QVariantMap metadata();
    bool isMetadataLoaded() const;
    QString title();
    QString password() const;
    // Stores the password and tries it.
    void setPassword(const QString &password);
    // True when the source is now unlocked (also when it needed no password). The password is
    // tried as UTF-8, then as Latin-1; the empty password is tried too.
    bool unlockWithPassword(const QString &password);
    QYLPDFOSIndexSet pageRange() const;
    void setPageRange(const QYLPDFOSIndexSet &pageRange);
    std::shared_ptr<QYLPDFOSDocumentProviderDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::weak_ptr<QYLPDFOSDocumentProviderDelegate> &delegate) { m_delegate = delegate; }
    std::shared_ptr<QYLPDFOSDocument> document() const { return m_document.lock(); }
    QUrl fileURL() const { return m_fileURL; }
    QYLPDFOSDataProviderPtr dataProvider() const;

    // ---- data
    QByteArray dataRepresentationWithError(QYLError *error = nullptr) const;
    quint64 fileSize() const;

    // ---- parsers and annotations
    QYLPDFOSDocumentParserPtr documentParser();
    void setDocumentParser(const QYLPDFOSDocumentParserPtr &parser);
    bool isDocumentParserLoaded() const;
    std::shared_ptr<QYLPDFOSAnnotationParser> annotationParser();
    void setAnnotationParser(const std::shared_ptr<QYLPDFOSAnnotationParser> &parser);
    bool saveChangedAnnotationsWithError(QYLError *error = nullptr);
    static void setAnnotationParserHooks(const QYLPDFOSAnnotationParserHooks &hooks);
    static QYLPDFOSAnnotationParserHooks annotationParserHooks();

    // ---- page range translation
    qint64 translateCappedPageToRealPage(qint64 index) const override;
    quint64 translateCappedPageNumberToRealPage(quint64 pageNumber) const;
    quint64 translateRealPageToCappedPage(quint64 index) const;

    // ---- notifications and other
    void closeCachedDocumentRefNotification(const QYLNotification &note);
    void didReceiveMemoryWarning();
    void ensureDocumentIsParsed();
    QString description() const;

    // ---- the document parser's source
    QString filePath() const override;
    QByteArray data() const override;
    bool hasDataProvider() const override;
    // Replaces the data block (in the kit document's data list too) and closes the reference.
    void setData(const QByteArray &data) override;
    bool shouldAppendData(const QByteArray &data) override;
    // Renews the document reference (renewDocumentReference()), then tells the delegate.
    void didAppendData(const QByteArray &data) override;
    QVariantMap representationOptions() const override;

    // ---- what annotations ask
    std::shared_ptr<QYLPDFOSAnnotationDocument> annotationDocument() const override;
    QYLPDFOSPageInfoPtr annotationPageInfo(quint64 page) const override;
    // Through the annotation parser (a replacement copy joins the page's list, and so the next save).
    void addAnnotationsToPage(const QList<std::shared_ptr<QYLPDFOSAnnotation>> &annotations, quint64 page) override;

protected:
    // Opens the reader's document for the source; nullptr when it cannot be opened.
    virtual QYLPDFOSDocumentRef openDocumentRef();

private:
    void parseDocumentLockProperties();
    void parseDocumentPropertiesWithDocumentRef(const QYLPDFOSDocumentRef &ref);
    void flushOnQueue();
    void releaseOnQueue(const void *owner);
    void dropRetiredOnQueue();
    bool unlockReference(const QYLPDFOSDocumentRef &ref, const QString &password) const;
    QYLPDFOSClassOverrides classOverrides() const;

    // Flags and state guarded by the document queue.
    bool m_needsFlushing = false;
    bool m_parsed = false;
    bool m_documentCreationFailed = false;
    bool m_documentRefIsUnlocked = false;
    QMap<quint64, QYLPDFOSPageTracker> m_openPages;
    // References (and their pages still held) of bytes the kit has since appended to; they
    // close when the holder count falls to 0. Each list of retired pages (one per retired
    // reference) holds one count, as the open pages do.
    QList<QYLPDFOSDocumentRef> m_retiredDocumentRefs;
    QList<QList<QYLPDFOSPageTracker>> m_retiredPages;
    QHash<quint64, QYLPDFOSPageInfoPtr> m_pageInfoCache;
    std::optional<QVariantMap> m_metadata;
    QList<const void *> m_ownerArray;
    DispatchQueuePtr m_documentQueue;
    DispatchQueuePtr m_pageInfoQueue;
    DispatchQueuePtr m_textParserCacheQueue;
    DispatchQueuePtr m_textParserParseQueue;
    QHash<const void *, std::shared_ptr<void>> m_textParsers;
    std::mutex m_documentParsingLock;
    std::atomic<bool> m_allowsPrinting{false};
    std::atomic<bool> m_isEncrypted{false};
    std::atomic<bool> m_isLocked{false};
    std::atomic<bool> m_allowsCopying{false};
    std::atomic<bool> m_canEmbedAnnotations{true};
    QUrl m_fileURL;
    std::atomic<quint64> m_pageCount{0};
    QYLPDFOSDocumentParserPtr m_documentParser;
    std::shared_ptr<QYLPDFOSAnnotationParser> m_annotationParser;
    std::optional<QString> m_title;
    QByteArray m_data;
    QYLPDFOSDataProviderPtr m_dataProvider;
    std::weak_ptr<QYLPDFOSDocument> m_document;
    std::weak_ptr<QYLPDFOSDocumentProviderDelegate> m_delegate;
    QYLPDFOSIndexSet m_pageRange;
    QString m_password;
    QYLPDFOSDocumentRef m_documentRef;
    quint64 m_documentRefRetainCount = 0;
    Ptr m_selfRetain;
    QYLObserverToken m_memoryObserver;
    QYLObserverToken m_closeObserver;
    mutable std::mutex m_fieldLock;  // the few fields read outside the queues (title, metadata, parsers, data)
};
using QYLPDFOSDocumentProviderPtr = QYLPDFOSDocumentProvider::Ptr;
