/*
 * Opens one PDF source, given as a file, bytes or a data provider, and lends the reader's document
 * and its pages to callers under reference counts. A request opens the source lazily on a serial
 * queue, and an idle reference stays cached until a flush or the process-wide limit closes it.
 * Lock state, page count and permissions are read through such a borrowed reference; page infos,
 * metadata, title and parsers are cached on top. A request must be matched by a release, even when
 * it returned null. Appended bytes retire a held reference instead of closing it under its
 * holders.
 */
#include "pdfkit/document/QYLPDFOSDocumentProvider.h"
#include "pdfkit/document/QYLPDFOSConversion.h"
#include "pdfkit/document/QYLPDFOSDocument.h"
#include "platform/MemoryWarning.h"

#include <QFileInfo>
#include <QFile>
#include <QStringEncoder>

namespace {

// Shared by the providers of the process. A retired reference still counts as open here until
// dropRetiredOnQueue or the destructor lets it go.
std::atomic<int> g_openDocumentRefs{0};
// Non-zero while a close broadcast is queued or running, which holds back further broadcasts from
// requestDocumentRefWithOwner.
std::atomic<int> g_closePending{0};
// A negative value means no override, so that 0 remains usable as a real limit.
std::atomic<long long> g_limitOverride{-1};
std::mutex g_annotationParserLock;   // one for all providers, around annotation parser creation
// Function-local, so that hooks installed by another file's start-up code are never
// wiped by this file's own static initialisation.
std::mutex &hooksLock()
{
    static std::mutex lock;
    return lock;
}
// Read or write the returned object with hooksLock() held; the reference itself gives no
// protection.
QYLPDFOSAnnotationParserHooks &hooksStorage()
{
    static QYLPDFOSAnnotationParserHooks stored;
    return stored;
}

// Returns a copy, so callers invoke the callbacks after the lock is released and a callback may
// itself install or read hooks without a deadlock.
QYLPDFOSAnnotationParserHooks hooks()
{
    std::lock_guard lock(hooksLock());
    return hooksStorage();
}

// The password's byte forms the reader is given: UTF-8, then Latin-1 when that differs.
QList<QByteArray> passwordForms(const QString &password)
{
    QList<QByteArray> forms { password.toUtf8() };
    auto encoder = QStringEncoder(QStringEncoder::Latin1);
    // encode() yields a lazy result, and storing it in a QByteArray is what runs the conversion.
    // hasError() therefore has to be asked after this line. "abc" gives one form, "é" gives two
    // (C3 A9 and E9), and "€" gives the UTF-8 form alone because Latin-1 cannot hold it.
    const QByteArray latin1 = encoder.encode(password);
    if (!encoder.hasError() && latin1 != forms.first()) forms << latin1;
    return forms;
}

} // namespace

QString QYLPDFOSPageTracker::description() const
{
    return QStringLiteral("<QYLPDFOSPageTracker: %1 pageRef:%2 page:%3>")
        .arg(QString::asprintf("%p", static_cast<const void *>(this)))
        .arg(pageRef.isValid() ? QStringLiteral("page %1").arg(pageRef.pageNumber()) : QStringLiteral("(null)"))
        .arg(page);
}

// ---------------------------------------------------------------- creation

QYLPDFOSDocumentProvider::Ptr QYLPDFOSDocumentProvider::create(const QYLPDFOSClassOverrides &overrides)
{
    // An override class gets the first chance; the plain provider is made when the object factory
    // returns null.
    if (auto made = QYLPDFOSCreateObject<QYLPDFOSDocumentProvider>(QString::fromLatin1(ClassName), overrides))
        return made;
    return std::make_shared<QYLPDFOSDocumentProvider>();
}

QYLPDFOSDocumentProvider::Ptr QYLPDFOSDocumentProvider::createWithFileURL(const QUrl &url,
                                                                           const std::shared_ptr<QYLPDFOSDocument> &document,
                                                                           const QYLPDFOSClassOverrides &overrides)
{
    // Creation and initialisation are separate steps because weak_from_this(), which
    // initWithDocument uses for its observers, is empty until the shared pointer owns the object.
    auto p = create(overrides);
    p->initWithFileURL(url, document);
    return p;
}

QYLPDFOSDocumentProvider::Ptr QYLPDFOSDocumentProvider::createWithData(const QByteArray &data,
                                                                        const std::shared_ptr<QYLPDFOSDocument> &document,
                                                                        const QYLPDFOSClassOverrides &overrides)
{
    auto p = create(overrides);
    p->initWithData(data, document);
    return p;
}

QYLPDFOSDocumentProvider::Ptr QYLPDFOSDocumentProvider::createWithDataProvider(
    const QYLPDFOSDataProviderPtr &dataProvider, const std::shared_ptr<QYLPDFOSDocument> &document,
    const QYLPDFOSClassOverrides &overrides)
{
    auto p = create(overrides);
    p->initWithDataProvider(dataProvider, document);
    return p;
}

QYLPDFOSDocumentProvider::QYLPDFOSDocumentProvider()
{
    // Guards the open reference, its retain count, the owners, the open pages and the retired
    // ones. It is serial, so a block on it sees these fields in step with each other. The methods
    // enter it reentrantly because they call one another from inside its blocks.
    m_documentQueue = QYLPDFOSCreateTaggedQueue("com.QYLPDFOSKit.documentQueue", QYLPDFOSQueueAttribute::Serial);
    // Concurrent, so readers of the page info cache run side by side, while writers use a barrier
    // to have the cache to themselves.
    m_pageInfoQueue = QYLPDFOSCreateTaggedQueue("com.QYLPDFOSKit.pageInfoQueue", QYLPDFOSQueueAttribute::Concurrent);
    m_textParserCacheQueue =
        QYLPDFOSCreateTaggedQueue("com.QYLPDFOSKit.textParserCacheQueue", QYLPDFOSQueueAttribute::Concurrent);
    m_textParserParseQueue =
        QYLPDFOSCreateTaggedQueue("com.QYLPDFOSKit.textParserParseQueue", QYLPDFOSQueueAttribute::Serial);
}

void QYLPDFOSDocumentProvider::initWithDocument(const std::weak_ptr<QYLPDFOSDocument> &document)
{
    m_document = document;
    m_canEmbedAnnotations = true;
    // The observers hold a weak pointer: a strong one would let the notification centre keep the
    // provider alive for good. A notification that arrives after the last owner has gone finds
    // lock() empty and does nothing.
    const std::weak_ptr<QYLPDFOSDocumentProvider> weak = weak_from_this();
    auto &center = NotificationCenter::defaultCenter();
    m_memoryObserver = QYLObserverToken(center.addObserver(QString::fromLatin1(kQYLMemoryWarningNotification), {},
                                                           [weak](const QYLNotification &) {
                                                               if (auto self = weak.lock()) self->didReceiveMemoryWarning();
                                                           }));
    m_closeObserver = QYLObserverToken(center.addObserver(QYLPDFOSKCloseCachedDocumentRefNotification, {},
                                                          [weak](const QYLNotification &note) {
                                                              if (auto self = weak.lock())
                                                                  self->closeCachedDocumentRefNotification(note);
                                                          }));
}

void QYLPDFOSDocumentProvider::initWithFileURL(const QUrl &url, const std::weak_ptr<QYLPDFOSDocument> &document)
{
    initWithDocument(document);
    m_fileURL = url;
}

void QYLPDFOSDocumentProvider::initWithData(const QByteArray &data, const std::weak_ptr<QYLPDFOSDocument> &document)
{
    initWithDocument(document);
    m_data = data;
    // openDocumentRef reads from the data provider and not from m_data, so bytes need a provider
    // of their own to be opened.
    m_dataProvider = std::make_shared<QYLPDFOSDataProvider>(data);
}

void QYLPDFOSDocumentProvider::initWithDataProvider(const QYLPDFOSDataProviderPtr &dataProvider,
                                                    const std::weak_ptr<QYLPDFOSDocument> &document)
{
    initWithDocument(document);
    // m_data stays null here, and that is how hasDataProvider() tells this kind of source from one
    // made with plain bytes.
    m_dataProvider = dataProvider;
}

QYLPDFOSDocumentProvider::~QYLPDFOSDocumentProvider()
{
    m_memoryObserver.reset();
    m_closeObserver.reset();
    m_dataProvider.reset();
    // The parsers are shared pointers and may outlive this object, so their link back to it is cut
    // before it goes.
    if (m_documentParser) m_documentParser->setDocumentProvider({});
    if (m_annotationParser) {
        if (auto detach = hooks().detachFromProvider) detach(*m_annotationParser);
    }
    // Nobody else can reach the provider now, so the references are closed without the queue.
    if (!m_retiredDocumentRefs.isEmpty()) {
        g_openDocumentRefs.fetch_sub(int(m_retiredDocumentRefs.size()));
        // The pages go before the documents they were taken from, the same order as in
        // dropRetiredOnQueue.
        m_retiredPages.clear();
        m_retiredDocumentRefs.clear();
    }
    if (m_documentRef) {
        QYLPDFOSDocumentRef ref = std::move(m_documentRef);
        g_openDocumentRefs.fetch_sub(1);
        // Closing a document can take time, so a copy of the reference is handed to a background
        // queue to be let go there. On a low-end device no copy is made and the local variable
        // closes the document at the end of this scope.
        if (!QYLPDFOSIsLowEndDevice()) {
            DispatchQueue::global(DispatchQueue::Priority::Default)->async([ref]() mutable { ref.reset(); });
        }
    }
}

QYLPDFOSClassOverrides QYLPDFOSDocumentProvider::classOverrides() const
{
    // The document is held weakly; once it has gone, objects are created without overrides.
    auto doc = m_document.lock();
    return doc ? doc->overrideClassNames() : QYLPDFOSClassOverrides();
}

// ---------------------------------------------------------------- document reference

int QYLPDFOSDocumentProvider::openDocumentRefCount() { return g_openDocumentRefs.load(); }
int QYLPDFOSDocumentProvider::closePendingCount() { return g_closePending.load(); }

// The override wins even when it is 0; without one the limit comes from
// QYLPDFOSOpenDocumentRefLimit(). It is read afresh at each check, so a change takes effect at the
// next request or release.
unsigned QYLPDFOSDocumentProvider::openDocumentRefLimit()
{
    const long long override = g_limitOverride.load();
    return override >= 0 ? unsigned(override) : QYLPDFOSOpenDocumentRefLimit();
}

void QYLPDFOSDocumentProvider::setOpenDocumentRefLimit(std::optional<unsigned> limit)
{
    g_limitOverride.store(limit ? (long long)*limit : -1);
}

QYLPDFOSDocumentRef QYLPDFOSDocumentProvider::openDocumentRef()
{
    // A file URL takes precedence over the data provider. A null result makes the caller mark the
    // creation as failed.
    if (m_fileURL.isValid() && !m_fileURL.isEmpty())
        return PDFReaderDocument::openFile(m_fileURL.isLocalFile() ? m_fileURL.toLocalFile() : m_fileURL.path());
    if (m_dataProvider) {
        const QByteArray bytes = m_dataProvider->copyData();
        // An empty copy counts as no source at all, so the reader is not asked to open zero bytes.
        if (bytes.isEmpty()) return nullptr;
        return PDFReaderDocument::openData(bytes);
    }
    return nullptr;
}

// An already unlocked reference succeeds whatever the password is. Otherwise the byte forms are
// tried in order and the first accepted one ends the loop; a null reference fails.
bool QYLPDFOSDocumentProvider::unlockReference(const QYLPDFOSDocumentRef &ref, const QString &password) const
{
    if (!ref) return false;
    if (ref->isUnlocked()) return true;
    for (const QByteArray &form : passwordForms(password)) {
        if (ref->unlockWithPassword(form)) return true;
    }
    return false;
}

// The retain count goes up even when the source cannot be opened and null is returned, so the
// caller must call releaseDocumentRef in that case too. The owner is optional and kept as a bare
// pointer for bookkeeping; it is not retained.
QYLPDFOSDocumentRef QYLPDFOSDocumentProvider::requestDocumentRefWithOwner(const void *owner)
{
    const Ptr keep = shared_from_this();
    const quint64 open = quint64(quint32(g_openDocumentRefs.load()));
    // The limit is soft. With a limit of 4 and 4 references open, the other providers are asked to
    // close their idle ones, but this request goes ahead without waiting for them and may bring
    // the count to 5.
    if (g_closePending.load() == 0 && open >= openDocumentRefLimit()) {
        g_closePending.fetch_add(1, std::memory_order_seq_cst);
        // The token identifies this provider as the sender, so that
        // closeCachedDocumentRefNotification can leave the requester's own reference alone. The
        // block carries the token and not the provider, and so does not extend its life.
        const QVariant object = NotificationCenter::objectFor(this);
        // Posted from a global queue because a flush waits on the receiving provider's document
        // queue. Posting from here, possibly on our own document queue, could leave two providers
        // waiting for each other.
        DispatchQueue::global(DispatchQueue::Priority::High)->async([object] {
            NotificationCenter::defaultCenter().post(QYLPDFOSKCloseCachedDocumentRefNotification, object);
            g_closePending.fetch_sub(1, std::memory_order_seq_cst);
        });
    }
    QYLPDFOSDocumentRef result;
    QYLPDFOSDispatchSyncReentrant(m_documentQueue, [&] {
        const quint64 count = m_documentRefRetainCount + 1;
        m_documentRefRetainCount = count;
        // With its first holder the provider starts to retain itself, so it outlives its outside
        // owners as long as a reference is lent out. releaseOnQueue ends this when the count is
        // back at 0.
        if (count == 1) m_selfRetain = keep;
        if (owner) m_ownerArray.append(owner);
        // A failed opening is remembered, so later requests return null at once instead of trying
        // the source again. renewDocumentReference clears the flag when there are new bytes.
        if (!m_documentRef && !m_documentCreationFailed) {
            QYLPDFOSDocumentRef ref = openDocumentRef();
            if (!ref) {
                m_documentCreationFailed = true;
            } else {
                m_documentRef = ref;
                g_openDocumentRefs.fetch_add(1);
                // A newly opened reference starts out locked, even if an earlier one had been
                // unlocked, so the stored password is applied again. The page count and
                // permissions follow, as parseDocumentLockProperties skips them for a locked
                // source.
                if (m_isLocked && !m_password.isEmpty()) {
                    m_documentRefIsUnlocked = unlockReference(ref, m_password);
                    if (m_documentRefIsUnlocked) parseDocumentPropertiesWithDocumentRef(ref);
                }
            }
        }
        result = m_documentRef;
    });
    return result;
}

// Must run on the document queue, with the caller holding a shared pointer to the provider.
void QYLPDFOSDocumentProvider::releaseOnQueue(const void *owner)
{
    if (m_documentRefRetainCount > 0) --m_documentRefRetainCount;
    if (owner) {
        // The same owner may be listed several times, as with nested performBlock calls, which
        // pass the provider itself. One release takes out one entry.
        const int i = m_ownerArray.indexOf(owner);
        if (i >= 0) m_ownerArray.removeAt(i);
    }
    if (m_documentRefRetainCount == 0) {
        dropRetiredOnQueue();
        // Uses "greater than" where the request uses "at least": with a limit of 4, an idle
        // reference stays cached while 4 are open and is closed when there are 5. A flush that was
        // asked for while the reference was held is carried out here as well.
        if (quint64(quint32(g_openDocumentRefs.load())) > openDocumentRefLimit() || m_needsFlushing) flushOnQueue();
        m_selfRetain.reset();  // the caller keeps the provider alive until it leaves
    }
}

// Call with a retain count of 0. The count covers the current and the retired references together,
// so nothing tells which of them a remaining holder is still using.
void QYLPDFOSDocumentProvider::dropRetiredOnQueue()
{
    if (m_retiredDocumentRefs.isEmpty()) return;
    g_openDocumentRefs.fetch_sub(int(m_retiredDocumentRefs.size()));
    m_retiredPages.clear();
    m_retiredDocumentRefs.clear();
}

void QYLPDFOSDocumentProvider::releaseDocumentRef(const QYLPDFOSDocumentRef &documentRef, const void *owner)
{
    // Holders of a retired reference and of the current one release the same shared count, so the
    // argument does not decide what is given back.
    Q_UNUSED(documentRef);
    const Ptr keep = shared_from_this();
    QYLPDFOSDispatchSyncReentrant(m_documentQueue, [&] { releaseOnQueue(owner); });
}

void QYLPDFOSDocumentProvider::flushOnQueue()
{
    if (m_documentRefRetainCount == 0) dropRetiredOnQueue();
    if (m_documentRefRetainCount == 0 && m_documentRef) {
        m_documentRef.reset();
        m_documentCreationFailed = false;
        // The unlocked state belongs to the reference just closed; requestDocumentRefWithOwner
        // works it out anew for the next one.
        m_documentRefIsUnlocked = false;
        g_openDocumentRefs.fetch_sub(1);
        m_needsFlushing = false;
    } else {
        // A held reference must not be closed under its holders. The flag hands the job to
        // releaseOnQueue, which does it at the last release.
        m_needsFlushing = true;
    }
}

void QYLPDFOSDocumentProvider::flushDocumentReference()
{
    const Ptr keep = shared_from_this();
    QYLPDFOSDispatchSyncReentrant(m_documentQueue, [&] { flushOnQueue(); });
}

// Makes later requests read the new bytes. An idle reference is simply closed, a held one is moved
// to the retired list, and with none open there is only the failure flag and the page info cache
// to clear. The global count does not change for a retired reference, because it is still open.
void QYLPDFOSDocumentProvider::renewDocumentReference()
{
    const Ptr keep = shared_from_this();
    QYLPDFOSDispatchSyncReentrant(m_documentQueue, [&] {
        if (m_documentRef && m_documentRefRetainCount == 0) {
            flushOnQueue();
        } else if (m_documentRef) {
            // Held: its holders go on with it (and with the pages they hold); the next request
            // opens the new bytes. The open pages' one count moves with them.
            m_retiredDocumentRefs.append(m_documentRef);
            m_documentRef.reset();
            m_documentRefIsUnlocked = false;
            // The open pages share one document count, taken when the first of them was requested.
            // Moved as one group, they keep that count until the group is empty. An empty group
            // would hold no count, so none is added.
            if (!m_openPages.isEmpty()) m_retiredPages.append(m_openPages.values());
            m_openPages.clear();
        }
        m_documentCreationFailed = false;
    });
    // The cached boxes and rotations were read from the old bytes. The barrier waits for running
    // readers before clearing.
    m_pageInfoQueue->barrierSync([&] { m_pageInfoCache.clear(); });
}

bool QYLPDFOSDocumentProvider::hasOpenDocumentRef() const
{
    bool open = false;
    QYLPDFOSDispatchSyncReentrant(m_documentQueue, [&] { open = bool(m_documentRef); });
    return open;
}

// The block runs on the calling thread and also when the source could not be opened, so it has to
// check the reference for null. The reference stays held until the block returns, which keeps a
// flush from closing it meanwhile.
void QYLPDFOSDocumentProvider::performBlock(
    const std::function<void(QYLPDFOSDocumentProvider *, const QYLPDFOSDocumentRef &)> &block)
{
    if (!block) return;
    const Ptr keep = shared_from_this();
    QYLPDFOSDocumentRef ref = requestDocumentRefWithOwner(this);
    block(this, ref);
    releaseDocumentRef(ref, this);
}

void QYLPDFOSDocumentProvider::iterateOverPageRef(
    const std::function<void(QYLPDFOSDocumentProvider *, const QYLPDFOSDocumentRef &, const PDFReaderPage &, quint64)> &block)
{
    if (!block) return;
    // These pages are not entered in m_openPages. A block must not pass them to releasePageRef,
    // which could take away a count belonging to another holder of the same page.
    performBlock([&](QYLPDFOSDocumentProvider *provider, const QYLPDFOSDocumentRef &ref) {
        if (!ref) return;
        const quint64 count = pageCount();
        for (quint64 n = firstPageIndex() + 1; n <= count; ++n) block(provider, ref, ref->page(int(n)), n);
    });
}

QYLPDFOSDocumentRef QYLPDFOSDocumentProvider::documentRef() const
{
    QYLPDFOSDocumentRef ref;
    QYLPDFOSDispatchSyncReentrant(m_documentQueue, [&] { ref = m_documentRef; });
    return ref;
}

void QYLPDFOSDocumentProvider::setDocumentRef(const QYLPDFOSDocumentRef &documentRef)
{
    QYLPDFOSDispatchSyncReentrant(m_documentQueue, [&] { m_documentRef = documentRef; });
}

quint64 QYLPDFOSDocumentProvider::documentRefRetainCount() const
{
    quint64 count = 0;
    QYLPDFOSDispatchSyncReentrant(m_documentQueue, [&] { count = m_documentRefRetainCount; });
    return count;
}

void QYLPDFOSDocumentProvider::setDocumentRefRetainCount(quint64 count)
{
    const Ptr keep = shared_from_this();
    QYLPDFOSDispatchSyncReentrant(m_documentQueue, [&] {
        const quint64 old = m_documentRefRetainCount;
        m_documentRefRetainCount = count;
        if (old == 0 && count == 1) m_selfRetain = keep;
        else if (count == 0) m_selfRetain.reset();
    });
}

int QYLPDFOSDocumentProvider::ownerCount() const
{
    int n = 0;
    QYLPDFOSDispatchSyncReentrant(m_documentQueue, [&] { n = int(m_ownerArray.size()); });
    return n;
}

// ---------------------------------------------------------------- page references

PDFReaderPage QYLPDFOSDocumentProvider::requestPageRefForPageNumber(quint64 pageNumber, QYLError *error)
{
    const Ptr keep = shared_from_this();
    // Pages are tracked by their real number, so requests made before and after a change of the
    // page range meet at the same tracker.
    const quint64 real = translateCappedPageNumberToRealPage(pageNumber);
    PDFReaderPage result;
    QString failure;
    QYLPDFOSDispatchSyncReentrant(m_documentQueue, [&] {
        bool tookReference = false;
        QYLPDFOSDocumentRef ref;
        // The first open page takes one document count on behalf of the pages that follow; opening
        // pages 3, 4 and 5 raises the retain count by 1, not by 3. While m_openPages has entries,
        // that count keeps m_documentRef from being flushed.
        if (m_openPages.isEmpty()) {
            ref = requestDocumentRefWithOwner(this);
            tookReference = true;
        } else {
            ref = m_documentRef;
        }
        if (!ref) {
            failure = QStringLiteral("documentRef is nil; cannot get pageRef for page %1.").arg(real);
        } else if (auto it = m_openPages.find(real); it != m_openPages.end()) {
            ++it->refCount;
            result = it->pageRef;
        } else {
            PDFReaderPage page = ref->page(int(real));
            if (page.isValid()) {
                m_openPages.insert(real, QYLPDFOSPageTracker { page, real, 1 });
                result = page;
            } else {
                failure = QStringLiteral("CGPDFDocumentGetPage failed for page %1").arg(real);
            }
        }
        // The count taken above has no page to stand for if the lookup failed. Without this
        // release m_openPages would stay empty, the next request would take another count, and the
        // reference could not become idle again.
        if (!result.isValid() && tookReference) releaseDocumentRef(ref, this);
    });
    if (!result.isValid()) QYLPDFOSErrorWithCode(QYLPDFOSErrorPageReference, failure, error);
    return result;
}

void QYLPDFOSDocumentProvider::releasePageRef(const PDFReaderPage &page)
{
    if (!page.isValid()) return;
    const Ptr keep = shared_from_this();
    // The page's own number has to be the key under which it was requested, that is the real
    // number and not the capped one.
    const quint64 key = quint64(page.pageNumber());
    QYLPDFOSDispatchSyncReentrant(m_documentQueue, [&] {
        auto it = m_openPages.find(key);
        // After a renewal, page 3 of the old bytes and page 3 of the new ones may be held at the
        // same time. The number alone cannot tell them apart, so core() decides whose tracker is
        // meant.
        if (!m_retiredPages.isEmpty() && (it == m_openPages.end() || it->pageRef.core() != page.core())) {
            // A page of a reference retired by an append.
            for (qsizetype g = 0; g < m_retiredPages.size(); ++g) {
                QList<QYLPDFOSPageTracker> &group = m_retiredPages[g];
                for (qsizetype i = 0; i < group.size(); ++i) {
                    QYLPDFOSPageTracker &tracker = group[i];
                    if (tracker.page != key || tracker.pageRef.core() != page.core()) continue;
                    if (tracker.refCount > 1) {
                        --tracker.refCount;
                        return;
                    }
                    group.removeAt(i);
                    if (group.isEmpty()) {
                        // The group is taken out first and not touched afterwards: releaseOnQueue
                        // may drop the retired references and clear the whole list, which ends the
                        // life of the group variable.
                        m_retiredPages.removeAt(g);
                        releaseOnQueue(this);
                    }
                    return;
                }
            }
            // A page found in no group holds no count, so nothing is given back.
            return;
        }
        if (it == m_openPages.end()) return;
        if (it->refCount > 1) {
            --it->refCount;
            return;
        }
        m_openPages.erase(it);
        // Gives back the one document count that the first open page had taken. The erase has to
        // come first, so that a closed reference leaves no tracker behind.
        if (m_openPages.isEmpty()) releaseOnQueue(this);
    });
}

quint64 QYLPDFOSDocumentProvider::pageRefCountForRealPage(quint64 realPageNumber) const
{
    quint64 n = 0;
    QYLPDFOSDispatchSyncReentrant(m_documentQueue, [&] {
        auto it = m_openPages.constFind(realPageNumber);
        n = it == m_openPages.constEnd() ? 0 : it->refCount;
    });
    return n;
}

int QYLPDFOSDocumentProvider::openPageCount() const
{
    int n = 0;
    QYLPDFOSDispatchSyncReentrant(m_documentQueue, [&] { n = int(m_openPages.size()); });
    return n;
}

// ---------------------------------------------------------------- page infos

QYLPDFOSPageInfoPtr QYLPDFOSDocumentProvider::pageInfoForPage(quint64 index, const PDFReaderPage &pageRef)
{
    if (index >= pageCount()) return nullptr;
    auto doc = m_document.lock();
    // When the document says that its pages have equal proportions, one entry under key 0 serves
    // them: asking for index 7 returns the info stored for 0.
    const quint64 key = doc && doc->isAspectRatioEqual() ? 0 : index;
    if (auto cached = pageInfoForPageNoFetching(key)) return cached;

    PDFReaderPage page = pageRef;
    const bool requested = !page.isValid();
    // The key counts from 0 and page numbers from 1. The request also applies the page range, so
    // the key stays a capped index.
    if (requested) page = requestPageRefForPageNumber(key + 1);
    if (!page.isValid()) return nullptr;
    // The document's setting is forced into 0 to 4 before the cast to the enum; without a document
    // 1 is used.
    const PDFReaderBox box = PDFReaderBox(doc ? std::clamp(doc->PDFBox(), 0, 4) : 1);
    const QRectF rect = page.boxRect(box);
    const qint64 rotation = page.rotationAngle();
    const std::weak_ptr<QYLPDFOSDocumentProvider> weak = weak_from_this();
    QYLPDFOSPageInfoPtr info = QYLPDFOSCreateObject<QYLPDFOSPageInfo>(
        QString::fromLatin1(QYLPDFOSPageInfo::ClassName), classOverrides(), key, rect, rotation, weak);
    if (!info) info = std::make_shared<QYLPDFOSPageInfo>(key, rect, rotation, weak);
    // Two threads can miss the cache together and both build an info; the later insert replaces
    // the earlier one, and both were built for the same key.
    m_pageInfoQueue->barrierSync([&] { m_pageInfoCache.insert(key, info); });
    // A page passed in by the caller remains the caller's to release.
    if (requested) releasePageRef(page);
    return info;
}

QYLPDFOSPageInfoPtr QYLPDFOSDocumentProvider::pageInfoForPageNoFetching(quint64 index) const
{
    // Stays null on a miss; nothing is opened or computed.
    QYLPDFOSPageInfoPtr info;
    m_pageInfoQueue->sync([&] { info = m_pageInfoCache.value(index); });
    return info;
}

int QYLPDFOSDocumentProvider::cachedPageInfoCount() const
{
    int n = 0;
    m_pageInfoQueue->sync([&] { n = int(m_pageInfoCache.size()); });
    return n;
}

void QYLPDFOSDocumentProvider::fillPageInfoCache()
{
    auto doc = m_document.lock();
    // A single entry is enough in this case, and pageInfoForPage makes it when first asked.
    if (doc && doc->isAspectRatioEqual()) return;
    if (quint64(cachedPageInfoCount()) == pageCount()) return;
    iterateOverPageRef([this](QYLPDFOSDocumentProvider *, const QYLPDFOSDocumentRef &, const PDFReaderPage &page,
                              quint64 number) { pageInfoForPage(number - 1, page); });
}

// ---------------------------------------------------------------- lock properties

void QYLPDFOSDocumentProvider::ensureDocumentIsParsed()
{
    const Ptr keep = shared_from_this();
    QYLPDFOSDispatchSyncReentrant(m_documentQueue, [&] {
        // The flag is tested and set on the document queue, so concurrent callers wait for the
        // first one and then find the work done. It is also set when the source could not be
        // opened, so that is not tried again from here.
        if (m_parsed) return;
        parseDocumentLockProperties();
        m_parsed = true;
    });
}

void QYLPDFOSDocumentProvider::parseDocumentLockProperties()
{
    performBlock([this](QYLPDFOSDocumentProvider *, const QYLPDFOSDocumentRef &ref) {
        // Without a reference the source counts as neither encrypted nor locked. For a locked one
        // the page count and permissions are left alone until a password has been accepted.
        m_isEncrypted = ref && ref->isEncrypted();
        m_isLocked = ref && !ref->isUnlocked();
        if (ref && !m_isLocked) parseDocumentPropertiesWithDocumentRef(ref);
    });
}

void QYLPDFOSDocumentProvider::parseDocumentPropertiesWithDocumentRef(const QYLPDFOSDocumentRef &ref)
{
    if (!ref) return;
    m_pageCount = quint64(std::max(0, ref->pageCount()));
    m_allowsPrinting = ref->allowsPrinting();
    m_allowsCopying = ref->allowsCopying();
}

quint64 QYLPDFOSDocumentProvider::pageCount()
{
    // 0 stands for "not known yet" as well as for an empty or locked source. Parsing is guarded by
    // its own flag, so asking repeatedly stays cheap.
    if (m_pageCount.load() == 0) ensureDocumentIsParsed();
    // An encryption filter reported by the document parser hides the pages, whatever the reader
    // counted.
    if (!encryptionFilter().isEmpty()) return 0;
    quint64 count = m_pageCount.load();
    const QYLPDFOSIndexSet range = pageRange();
    // The smaller number wins: a range of 3 pages in a 10-page source gives 3, and a range of 12
    // gives 10.
    if (!range.empty()) count = std::min<quint64>(count, range.size());
    return count;
}

// The reader's own count, with neither the page range nor the encryption filter applied.
quint64 QYLPDFOSDocumentProvider::pageCountUnfiltered()
{
    ensureDocumentIsParsed();
    return m_pageCount.load();
}

quint64 QYLPDFOSDocumentProvider::firstPageIndex() const
{
    const QYLPDFOSIndexSet range = pageRange();
    return range.empty() ? 0 : *range.begin();
}

bool QYLPDFOSDocumentProvider::isEncrypted()
{
    ensureDocumentIsParsed();
    return m_isEncrypted || !encryptionFilter().isEmpty();
}

// m_isLocked keeps what was found at parsing and is not reset by a successful unlock. The present
// state is therefore worked out from the stored password and from the open reference.
bool QYLPDFOSDocumentProvider::isLockedAndTryToUnlock(bool tryToUnlock)
{
    ensureDocumentIsParsed();
    // The reader sees no lock, but the document parser names an encryption filter; such a source
    // is reported as locked whatever password is set.
    if (!m_isLocked && !encryptionFilter().isEmpty()) return true;
    const Ptr keep = shared_from_this();
    bool locked = m_isLocked;
    QString password;
    bool tryNow = false;
    QYLPDFOSDispatchSyncReentrant(m_documentQueue, [&] {
        if (m_password.isEmpty() || !m_isLocked) {
            locked = m_isLocked;
        } else if (m_documentRef) {
            // An open reference knows its own state, so no new attempt is made.
            locked = !m_documentRefIsUnlocked;
        } else if (tryToUnlock) {
            // The attempt is left until after the block. With no reference open and tryToUnlock
            // false, the source is reported as locked although the stored password might fit.
            password = m_password;
            tryNow = true;
        } else {
            locked = true;
        }
    });
    // No endless recursion: unlockWithPassword calls this method with false, which cannot come
    // back to this line.
    if (tryNow) locked = !unlockWithPassword(password);
    return locked;
}

// Looks at a parser that has already been made and does not create one. The filter therefore
// affects pageCount() and isEncrypted() only once documentParser() has run or a parser has been
// set.
QString QYLPDFOSDocumentProvider::encryptionFilter() const
{
    QYLPDFOSDocumentParserPtr parser;
    {
        std::lock_guard lock(m_fieldLock);
        parser = m_documentParser;
    }
    return parser ? parser->encryptionFilter() : QString();
}

bool QYLPDFOSDocumentProvider::allowsPrinting()
{
    ensureDocumentIsParsed();
    return m_allowsPrinting;
}

bool QYLPDFOSDocumentProvider::allowsCopying()
{
    ensureDocumentIsParsed();
    return m_allowsCopying;
}

void QYLPDFOSDocumentProvider::setAllowsCopying(bool allowsCopying)
{
    // Parsing comes first, because a later first parse would overwrite the value set here.
    ensureDocumentIsParsed();
    m_allowsCopying = allowsCopying;
}

bool QYLPDFOSDocumentProvider::canEmbedAnnotations()
{
    // Without a document parser nothing can be written into the file.
    if (!documentParser()) return false;
    bool writable = false;
    if (m_fileURL.isLocalFile()) {
        const QFileInfo info(m_fileURL.toLocalFile());
        writable = info.exists() && info.isWritable();
    }
    // A source that is no writable local file can still take annotations when its bytes are held
    // in memory.
    if (!writable && data().isNull()) return false;
    if (!m_canEmbedAnnotations) return false;
    return !isEncrypted();
}

void QYLPDFOSDocumentProvider::setCanEmbedAnnotations(bool canEmbed) { m_canEmbedAnnotations = canEmbed; }

// Reads the info dictionary once and keeps it. The cache is looked at before entering the queue
// and again on it, since another thread may have filled it while this one waited. A locked source
// gives an empty map, which is not stored.
QVariantMap QYLPDFOSDocumentProvider::metadata()
{
    if (isLocked()) return {};
    {
        std::lock_guard lock(m_fieldLock);
        if (m_metadata) return *m_metadata;
    }
    const Ptr keep = shared_from_this();
    QVariantMap result;
    QYLPDFOSDispatchSyncReentrant(m_documentQueue, [&] {
        {
            std::lock_guard lock(m_fieldLock);
            if (m_metadata) {
                result = *m_metadata;
                return;
            }
        }
        performBlock([&](QYLPDFOSDocumentProvider *, const QYLPDFOSDocumentRef &ref) {
            if (!ref) return;
            result = QYLPDFOSDictionaryFromCGPDFDictionary(ref->info()).toMap();
            // m_fieldLock is taken for the store alone and not around performBlock, because code
            // run there may need the lock itself.
            std::lock_guard lock(m_fieldLock);
            m_metadata = result;
        });
    });
    return result;
}

bool QYLPDFOSDocumentProvider::isMetadataLoaded() const
{
    std::lock_guard lock(m_fieldLock);
    return m_metadata.has_value();
}

QString QYLPDFOSDocumentProvider::title()
{
    {
        std::lock_guard lock(m_fieldLock);
        if (m_title) return *m_title;
    }
    const Ptr keep = shared_from_this();
    QString title;
    // The title entry is tried first, then the file name, then a fixed text for data sources. An
    // entry such as "Untitled-1" is treated as missing, whatever its case.
    QYLPDFOSDispatchSyncReentrant(m_documentQueue, [&] {
        const bool locked = isLocked();
        if (!locked) {
            const QVariant entry = metadata().value(QStringLiteral("Title"));
            QString text = entry.metaType() == QMetaType::fromType<QByteArray>() ? QString::fromUtf8(entry.toByteArray())
                                                                                 : entry.toString();
            if (!text.toLower().startsWith(QStringLiteral("untitled"))) title = text;
        }
        if (title.isEmpty() && !m_fileURL.isEmpty()) title = QFileInfo(m_fileURL.path()).fileName();
        if (title.isEmpty() && !m_data.isNull()) title = QStringLiteral("Unnamed PDF");
        title = QYLPDFOSStringByRemovingPDFExtension(title);
        // A title found while locked comes without the metadata, so it is not kept; the entry can
        // still be used after an unlock.
        if (!locked && !title.isEmpty()) {
            std::lock_guard lock(m_fieldLock);
            m_title = title;
        }
    });
    return title;
}

QString QYLPDFOSDocumentProvider::password() const
{
    QString pw;
    QYLPDFOSDispatchSyncReentrant(m_documentQueue, [&] { pw = m_password; });
    return pw;
}

void QYLPDFOSDocumentProvider::setPassword(const QString &password)
{
    // Stored before the attempt and kept even if that fails. requestDocumentRefWithOwner applies
    // it to a locked source when it next opens a reference.
    QYLPDFOSDispatchSyncReentrant(m_documentQueue, [&] { m_password = password; });
    unlockWithPassword(password);
}

bool QYLPDFOSDocumentProvider::unlockWithPassword(const QString &password)
{
    // Nothing to unlock: the source is open (or not encrypted at all).
    if (!isEncrypted() || !isLockedAndTryToUnlock(false)) return true;
    const Ptr keep = shared_from_this();
    bool result = false;
    performBlock([&](QYLPDFOSDocumentProvider *, const QYLPDFOSDocumentRef &ref) {
        // Fails for a null reference, so a source that cannot be opened leaves the stored password
        // and the title as they are.
        result = unlockReference(ref, password);
        if (result) parseDocumentPropertiesWithDocumentRef(ref);
        QYLPDFOSDispatchSyncReentrant(m_documentQueue, [&] {
            m_documentRefIsUnlocked = m_documentRef ? result : false;
            // An accepted password is kept because it is needed again: a flush closes the unlocked
            // reference, and the next one opened starts locked.
            if (result) m_password = password;
        });
    });
    if (result) {
        std::lock_guard lock(m_fieldLock);
        // The title entry may have become readable, so a stored title has to be worked out again.
        m_title.reset();
    }
    return result;
}

QYLPDFOSIndexSet QYLPDFOSDocumentProvider::pageRange() const
{
    std::lock_guard lock(m_fieldLock);
    return m_pageRange;
}

void QYLPDFOSDocumentProvider::setPageRange(const QYLPDFOSIndexSet &pageRange)
{
    std::lock_guard lock(m_fieldLock);
    m_pageRange = pageRange;
}

QYLPDFOSDataProviderPtr QYLPDFOSDocumentProvider::dataProvider() const
{
    std::lock_guard lock(m_fieldLock);
    return m_dataProvider;
}

// ---------------------------------------------------------------- data

QByteArray QYLPDFOSDocumentProvider::dataRepresentationWithError(QYLError *error) const
{
    // The file is read from disk at each call and takes precedence over bytes held in memory.
    if (!m_fileURL.isEmpty()) {
        const QString path = filePath();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            const QYLError underlying(QStringLiteral("NSCocoaErrorDomain"), 260, file.errorString());
            QYLPDFOSErrorWithUnderlyingError(QYLPDFOSErrorSourceData,
                                             QStringLiteral("Failed to load file %1: %2").arg(path, file.errorString()),
                                             &underlying, error);
            return {};
        }
        return file.readAll();
    }
    QByteArray bytes = data();
    if (bytes.isNull()) {
        if (auto provider = dataProvider()) {
            bytes = provider->copyData();
            // Null means failure and is reported; an empty but non-null array is returned as it
            // is, without an error.
            if (bytes.isNull()) {
                QYLPDFOSErrorWithCode(QYLPDFOSErrorSourceData,
                                      QStringLiteral("Failed to convert CGDataProvider into NSData - too big?"), error);
                return {};
            }
        }
    }
    return bytes;
}

quint64 QYLPDFOSDocumentProvider::fileSize() const
{
    if (!m_fileURL.isEmpty()) {
        const QFileInfo info(filePath());
        return info.exists() ? quint64(info.size()) : 0;
    }
    const QByteArray bytes = data();
    if (!bytes.isNull()) return quint64(bytes.size());
    // Costs a full copy of the bytes, since the size is taken from that copy.
    if (auto provider = dataProvider()) return quint64(provider->copyData().size());
    return 0;
}

void QYLPDFOSDocumentProvider::setData(const QByteArray &newData)
{
    QByteArray old;
    {
        std::lock_guard lock(m_fieldLock);
        // Compares the storage and not the contents, so setting the same array again is cheap and
        // keeps the open reference. Null and empty are told apart, because a null m_data means
        // that there are no bytes.
        if (newData.isSharedWith(m_data) && newData.isNull() == m_data.isNull()) return;
        old = m_data;
    }
    if (!old.isNull() && !newData.isNull()) {
        if (auto doc = m_document.lock()) {
            QList<QByteArray> list = doc->dataArray();
            for (QByteArray &entry : list) {
                // Keeps the document's list of sources in step by replacing the first matching
                // entry; the loop stops there, so an equal second entry keeps its old bytes.
                if (entry.isSharedWith(old) || entry == old) {
                    entry = newData;
                    doc->setDataArray(list);
                    break;
                }
            }
        }
    }
    {
        std::lock_guard lock(m_fieldLock);
        m_data = newData;
    }
    // Called without m_fieldLock: the flush waits for the document queue, and blocks on that queue
    // take the lock themselves, as metadata() does. Holding it here could deadlock.
    flushDocumentReference();
    std::lock_guard lock(m_fieldLock);
    m_dataProvider = newData.isNull() ? nullptr : std::make_shared<QYLPDFOSDataProvider>(newData);
}

// ---------------------------------------------------------------- parsers

QYLPDFOSDocumentParserPtr QYLPDFOSDocumentProvider::documentParser()
{
    const quint64 storedCount = m_pageCount.load();
    // Held over the whole parse, so a second thread waits and then finds the finished parser.
    // m_fieldLock is held just for the lookups, because data() and encryptionFilter(), open to the
    // parser through its source, take it too.
    std::lock_guard parsing(m_documentParsingLock);
    QYLPDFOSDocumentParserPtr parser;
    {
        std::lock_guard lock(m_fieldLock);
        parser = m_documentParser;
    }
    if (parser) return parser;
    const std::weak_ptr<QYLPDFOSDocumentParserSource> source =
        std::static_pointer_cast<QYLPDFOSDocumentParserSource>(shared_from_this());
    QYLPDFOSDocumentParser::registerFactory();
    parser = QYLPDFOSCreateObject<QYLPDFOSDocumentParser>(QStringLiteral("QYLPDFOSDocumentParser"), classOverrides(),
                                                          source);
    if (!parser) return nullptr;
    const bool parsed = parser->parseDocumentWithError(nullptr);
    // A page written directly into the page tree (number 0) has no object an update could
    // rewrite: nothing is embedded into such a file.
    const QList<qint64> pages = parser->pageObjectNumbers();
    // A parser that failed is still stored and returned, and only embedding is switched off. The
    // same happens when its page count differs from the one loaded at the start of this method.
    if (!parsed || quint64(pages.size()) != storedCount || pages.contains(0)) m_canEmbedAnnotations = false;
    std::lock_guard lock(m_fieldLock);
    m_documentParser = parser;
    return parser;
}

void QYLPDFOSDocumentProvider::setDocumentParser(const QYLPDFOSDocumentParserPtr &parser)
{
    std::lock_guard lock(m_fieldLock);
    m_documentParser = parser;
}

bool QYLPDFOSDocumentProvider::isDocumentParserLoaded() const
{
    std::lock_guard lock(m_fieldLock);
    return bool(m_documentParser);
}

std::shared_ptr<QYLPDFOSAnnotationParser> QYLPDFOSDocumentProvider::annotationParser()
{
    std::lock_guard creating(g_annotationParserLock);
    {
        std::lock_guard lock(m_fieldLock);
        // A null parser does not count as made, so creation is tried again at the next call.
        if (m_annotationParser) return m_annotationParser;
    }
    auto parser = QYLPDFOSCreateObject<QYLPDFOSAnnotationParser>(QStringLiteral("QYLPDFOSAnnotationParser"),
                                                                 classOverrides(), weak_from_this());
    std::lock_guard lock(m_fieldLock);
    m_annotationParser = parser;
    return parser;
}

void QYLPDFOSDocumentProvider::setAnnotationParser(const std::shared_ptr<QYLPDFOSAnnotationParser> &parser)
{
    std::lock_guard lock(m_fieldLock);
    m_annotationParser = parser;
}

bool QYLPDFOSDocumentProvider::saveChangedAnnotationsWithError(QYLError *error)
{
    auto doc = m_document.lock();
    const qint64 mode = doc ? doc->annotationSaveMode() : 3;
    // Modes 1 and 3 go to the annotation store even if the file cannot take annotations; other
    // modes need canEmbedAnnotations(). Without a document mode 3 is assumed. The false at the end
    // comes without an error being filled in.
    if (mode == 1 || mode == 3 || canEmbedAnnotations()) {
        auto parser = annotationParser();
        const auto save = hooks().saveAnnotations;
        if (!parser || !save) return true;   // no annotation store: nothing was changed
        return save(*parser, error);
    }
    return false;
}

void QYLPDFOSDocumentProvider::setAnnotationParserHooks(const QYLPDFOSAnnotationParserHooks &newHooks)
{
    std::lock_guard lock(hooksLock());
    hooksStorage() = newHooks;
}

QYLPDFOSAnnotationParserHooks QYLPDFOSDocumentProvider::annotationParserHooks() { return hooks(); }

// ---------------------------------------------------------------- page range

qint64 QYLPDFOSDocumentProvider::translateCappedPageToRealPage(qint64 index) const
{
    // With the range {2, 5, 7}, index 1 gives 5, and an index past the end, such as 9, gives the
    // last page, 7. A negative index is passed through unchanged.
    const QYLPDFOSIndexSet range = pageRange();
    if (range.empty() || index < 0) return index;
    if (quint64(index) >= range.size()) return qint64(*range.rbegin());
    return qint64(*std::next(range.begin(), index));
}

quint64 QYLPDFOSDocumentProvider::translateCappedPageNumberToRealPage(quint64 pageNumber) const
{
    if (pageRange().empty()) return pageNumber;
    // Page numbers count from 1 and indexes from 0, hence the shift both ways: with the range {2,
    // 5, 7}, number 2 becomes index 1, real index 5 and number 6. Number 0 stays 0.
    return quint64(translateCappedPageToRealPage(qint64(pageNumber) - 1)) + 1;
}

quint64 QYLPDFOSDocumentProvider::translateRealPageToCappedPage(quint64 index) const
{
    const QYLPDFOSIndexSet range = pageRange();
    if (range.empty()) return index;
    auto it = range.find(index);
    // The size of the range is one past its last position and so means "not in the range": with
    // {2, 5, 7}, real index 5 gives 1 and real index 4 gives 3.
    if (it == range.end()) return range.size();
    return quint64(std::distance(range.begin(), it));
}

// ---------------------------------------------------------------- notifications

void QYLPDFOSDocumentProvider::closeCachedDocumentRefNotification(const QYLNotification &note)
{
    // The sender is about to use its own reference, so it leaves it open and the other providers
    // make room.
    if (note.object == NotificationCenter::objectFor(this)) return;
    flushDocumentReference();
}

void QYLPDFOSDocumentProvider::didReceiveMemoryWarning()
{
    // An idle reference is closed at once; a held one is marked and closed at its last release.
    flushDocumentReference();
    // The barrier keeps readers out while the cache is cleared. It runs later, so it holds the
    // provider weakly and does nothing if that has gone.
    m_textParserCacheQueue->barrierAsync([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->m_textParsers.clear();
    });
}

QString QYLPDFOSDocumentProvider::description() const
{
    QString open;
    QYLPDFOSDispatchSyncReentrant(m_documentQueue, [&] {
        if (m_documentRef)
            open = QStringLiteral("Open documentRef with %1 references, ").arg(m_documentRefRetainCount);
    });
    QString source;
    if (!m_fileURL.isEmpty()) source += QStringLiteral("fileURL:%1 ").arg(m_fileURL.path());
    const QByteArray bytes = data();
    if (!bytes.isNull()) source += QStringLiteral("data length: %1 ").arg(bytes.size());
    else if (dataProvider()) source += QStringLiteral("dataProvider: %1 ").arg(QString::asprintf("%p", dataProvider().get()));
    return QStringLiteral("<QYLPDFOSDocumentProvider %1: %2%3pageCount:%4 passwordSet:%5>")
        .arg(QString::asprintf("%p", static_cast<const void *>(this)), open, source)
        .arg(m_pageCount.load())
        .arg(password().isEmpty() ? QStringLiteral("NO") : QStringLiteral("YES"));
}

// ---------------------------------------------------------------- parser source

QString QYLPDFOSDocumentProvider::filePath() const
{
    if (m_fileURL.isEmpty()) return QString();
    return m_fileURL.isLocalFile() ? m_fileURL.toLocalFile() : m_fileURL.path();
}

QByteArray QYLPDFOSDocumentProvider::data() const
{
    std::lock_guard lock(m_fieldLock);
    return m_data;
}

bool QYLPDFOSDocumentProvider::hasDataProvider() const
{
    std::lock_guard lock(m_fieldLock);
    // False for a source made from bytes, even though initWithData gives it a data provider as
    // well.
    return m_data.isNull() && m_dataProvider;
}

bool QYLPDFOSDocumentProvider::shouldAppendData(const QByteArray &bytes)
{
    auto d = delegate();
    // Without a delegate there is nobody to object, so appending is allowed.
    return d ? d->documentProviderShouldAppendData(this, bytes) : true;
}

void QYLPDFOSDocumentProvider::didAppendData(const QByteArray &bytes)
{
    // Whatever was read from the old bytes (the reader's document, its pages, the page infos)
    // no longer describes the file: the annotations' new positions are those of the new /Annots.
    renewDocumentReference();
    // Told after the renewal, so a delegate that asks for a page or a page info at once gets one
    // read from the new bytes.
    if (auto d = delegate()) d->documentProviderDidAppendData(this, bytes);
}

QVariantMap QYLPDFOSDocumentProvider::representationOptions() const
{
    auto doc = m_document.lock();
    return doc ? doc->renderOptions() : QVariantMap();
}

std::shared_ptr<QYLPDFOSAnnotationDocument> QYLPDFOSDocumentProvider::annotationDocument() const
{
    return m_document.lock();
}

QYLPDFOSPageInfoPtr QYLPDFOSDocumentProvider::annotationPageInfo(quint64 page) const
{
    // The const_cast is needed because a miss opens a page and fills the cache; the index counts
    // from 0 within the page range.
    return const_cast<QYLPDFOSDocumentProvider *>(this)->pageInfoForPage(page);
}

void QYLPDFOSDocumentProvider::addAnnotationsToPage(const QList<std::shared_ptr<QYLPDFOSAnnotation>> &annotations,
                                                    quint64 page)
{
    if (annotations.isEmpty()) return;
    // The parser first: making it puts the hooks in place.
    const auto parser = annotationParser();
    // Fetched as a copy after the parser exists; with either of them missing the call does
    // nothing.
    const auto add = hooks().addAnnotations;
    if (parser && add) add(*parser, annotations, page);
}
