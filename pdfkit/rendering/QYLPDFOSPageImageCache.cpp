/*
 * Finds, loads, stores and discards page images, looking in memory first and then on disk. A miss
 * in cachedImageForDocument goes to the scheduler as a request, and saveCachedImage later writes
 * results out and indexes them. The disk index belongs to the file queue, where lookups run as
 * plain blocks and changes as barriers, and the path, size and closure settings sit behind one
 * mutex. Blocks that outlive a call hold the cache weakly, so queued work does not keep it alive.
 * An instance has to come from create(), because start() needs an owning shared pointer.
 */
#include "pdfkit/rendering/QYLPDFOSPageImageCache.h"

#include "pdfkit/document/QYLPDFOSDocument.h"
#include "pdfkit/helpers/QYLPDFOSGeometry.h"
#include "pdfkit/rendering/QYLPDFOSGlobalLock.h"
#include "pdfkit/helpers/QYLPDFOSImageAdditions.h"
#include "pdfkit/helpers/QYLPDFOSKitHelpers.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/MemoryWarning.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

const QString kInvalidFolderMarker = QStringLiteral("_cache_");

// The distance between two pages as the design takes it: on the low 32 bits.
qint64 pageDistance(quint64 a, quint64 b)
{
    // The unsigned subtraction wraps and the cast reads the result as signed, so the order of the
    // arguments does not matter. For pages 2 and 5 the difference is 4294967293, which reads as -3
    // and gives 3. Widening to 64 bits before taking the absolute value keeps the smallest 32-bit
    // number from overflowing.
    const qint32 d = qint32(quint32(a) - quint32(b));
    return std::llabs(qint64(d));
}

} // namespace

// ---------------------------------------------------------------- creation

QYLPDFOSCache &QYLPDFOSCache::sharedCache()
{
    // Lives as long as the process: render work may still be running while statics go.
    static std::shared_ptr<QYLPDFOSCache> *instance = new std::shared_ptr<QYLPDFOSCache>(create());
    return **instance;
}

std::shared_ptr<QYLPDFOSCache> QYLPDFOSCache::create(const Options &options)
{
    // The constructor is private, so std::make_shared could not reach it. start() is a separate
    // step because weak_from_this() yields an empty pointer until a shared_ptr owns the object.
    std::shared_ptr<QYLPDFOSCache> cache(new QYLPDFOSCache(options));
    cache->start();
    return cache;
}

QYLPDFOSCache::QYLPDFOSCache(const Options &options)
    : m_options(options),
      m_delegateQueue(QYLPDFOSCreateTaggedQueue("com.QYLPDFOSKit.cache.delegateQueue", QYLPDFOSQueueAttribute::Concurrent)),
      m_cacheMgmtQueue(QYLPDFOSCreateTaggedQueue("com.QYLPDFOSKit.cache.cacheManagementQueue")),
      m_fileMgmtQueue(QYLPDFOSCreateTaggedQueue("com.QYLPDFOSKit.cache.fileQueue", QYLPDFOSQueueAttribute::Concurrent)),
      m_cacheRequestQueue(QYLPDFOSCreateTaggedQueue("com.QYLPDFOSKit.cache.cacheRequestQueue")),
      m_cacheQueue(QStringLiteral("QYLPDFOSCacheQueue")),
      m_thumbnailCache(QStringLiteral("QYLPDFOSThumbnailCache"), QYLPDFOSIsLowEndDevice() ? 50 : 100),
      m_fullPageCache(QStringLiteral("QYLPDFOSFullPageCache"))
{
    // The limit is kept twice: the memory cache evicts by it, and shouldMemoryCacheFullPage
    // derives its window of pages from the field. Both have to change together.
    m_numberOfMaximumCachedDocuments = QYLPDFOSIsLowEndDevice() ? 3 : 5;
    m_fullPageCache.setCountLimit(m_numberOfMaximumCachedDocuments);
}

void QYLPDFOSCache::start()
{
    const std::weak_ptr<QYLPDFOSCache> weak = weak_from_this();
    // The observer captures a weak pointer, so the registration does not keep the cache alive, and
    // a warning that arrives too late does nothing.
    m_memoryWarningObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kQYLMemoryWarningNotification), {}, [weak](const QYLNotification &) {
            if (auto self = weak.lock()) self->didReceiveMemoryWarning();
        }));
    // Until this reading is done, isImageCachedForDocument asks the file system instead of the
    // index, so lookups give answers from the start.
    if (m_options.loadDiskIndex) {
        asyncOnGlobal(DispatchQueue::Priority::Background, [](QYLPDFOSCache &cache) { cache.loadCachedFilesArray(); });
    }
    if (m_options.scheduleTimer) {
        // A QTimer fires in the event loop of the thread it belongs to, so it is made on the main
        // thread. The cache may be gone by the time this block runs, hence the check before
        // anything is created.
        dispatchMainAsync([weak] {
            auto self = weak.lock();
            if (!self || self->m_cacheTimer) return;
            auto *timer = new QTimer();
            timer->setInterval(500);
            QObject::connect(timer, &QTimer::timeout, [weak] {
                if (auto cache = weak.lock()) cache->timerFired();
            });
            timer->start();
            self->m_cacheTimer = timer;
        });
    }
}

QYLPDFOSCache::~QYLPDFOSCache()
{
    m_memoryWarningObserver.reset();
    if (m_cacheTimer) {
        // A QTimer must be deleted on its own thread. From any other thread the deletion is posted
        // to the main thread, with the bare pointer copied because the cache no longer exists by
        // then.
        if (isMainThread()) {
            delete m_cacheTimer;
        } else {
            QTimer *timer = m_cacheTimer;
            dispatchMainAsync([timer] { delete timer; });
        }
        m_cacheTimer = nullptr;
    }
    // Cancelling first shortens the wait. The wait itself is needed because a running operation
    // may still use the fields.
    m_cacheQueue.cancelAllOperations();
    m_cacheQueue.waitUntilAllOperationsAreFinished();
    // Blocks still queued find the cache gone (they hold it weakly); let them pass before the
    // fields go.
    for (const DispatchQueuePtr &queue : {m_cacheRequestQueue, m_cacheMgmtQueue, m_fileMgmtQueue, m_delegateQueue})
        if (!queue->isCurrent()) queue->drain();
}

void QYLPDFOSCache::drain()
{
    // Work hands work on (kicks on global queues, walks, render operations): go round until
    // nothing is on its way. A suspended render queue keeps its operations.
    for (int round = 0; round < 1000; ++round) {
        m_cacheRequestQueue->drain();
        m_cacheMgmtQueue->drain();
        m_fileMgmtQueue->drain();
        m_cacheQueue.waitUntilAllOperationsAreFinished();
        // On a suspended queue, operations that are merely waiting will not start, so it counts as
        // idle once nothing but waiting operations is left. Demanding an empty queue there would
        // use up all rounds.
        const bool idle = m_cacheQueue.isSuspended() ? m_cacheQueue.operationCount() == m_cacheQueue.waitingOperationCount()
                                                      : m_cacheQueue.operationCount() == 0;
        if (m_blocksOnGlobalQueues->load() == 0 && idle) {
            // Work that ended during this round may have put index updates on the file queue after
            // it was drained above, so it is drained once more.
            m_fileMgmtQueue->drain();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// ---------------------------------------------------------------- settings

QSizeF QYLPDFOSCache::thumbnailSize() const
{
    // A size is two numbers. Without the lock a reader could get the new width together with the
    // old height.
    std::lock_guard<std::mutex> guard(m_fieldLock);
    return m_thumbnailSize;
}

void QYLPDFOSCache::setThumbnailSize(const QSizeF &size)
{
    std::lock_guard<std::mutex> guard(m_fieldLock);
    m_thumbnailSize = size;
}

QSizeF QYLPDFOSCache::tinySize() const
{
    std::lock_guard<std::mutex> guard(m_fieldLock);
    return m_tinySize;
}

void QYLPDFOSCache::setTinySize(const QSizeF &size)
{
    std::lock_guard<std::mutex> guard(m_fieldLock);
    m_tinySize = size;
}

QYLPDFOSCache::DecryptFromPathBlock QYLPDFOSCache::decryptFromPathBlock() const
{
    // The closure is copied under the lock and run by the caller after the lock is released. A
    // closure that reads or changes settings therefore does not block on this mutex, which is not
    // recursive.
    std::lock_guard<std::mutex> guard(m_fieldLock);
    return m_decryptFromPathBlock;
}

void QYLPDFOSCache::setDecryptFromPathBlock(DecryptFromPathBlock block)
{
    std::lock_guard<std::mutex> guard(m_fieldLock);
    m_decryptFromPathBlock = std::move(block);
}

QYLPDFOSCache::EncryptDataBlock QYLPDFOSCache::encryptDataBlock() const
{
    std::lock_guard<std::mutex> guard(m_fieldLock);
    return m_encryptDataBlock;
}

void QYLPDFOSCache::setEncryptDataBlock(EncryptDataBlock block)
{
    std::lock_guard<std::mutex> guard(m_fieldLock);
    m_encryptDataBlock = std::move(block);
}

void QYLPDFOSCache::setNumberOfMaximumCachedDocuments(quint64 count)
{
    // An odd limit leaves room for the displayed page and equally many pages on both sides: 4
    // becomes 5, which is 2 + 1 + 2. With 0 the window in shouldMemoryCacheFullPage shrinks to the
    // displayed page alone.
    if (count != 0 && count % 2 == 0) ++count;
    m_numberOfMaximumCachedDocuments = count;
    m_fullPageCache.setCountLimit(count);
}

QString QYLPDFOSCache::cacheDirectory() const
{
    std::lock_guard<std::mutex> guard(m_fieldLock);
    return m_cacheDirectory;
}

void QYLPDFOSCache::setCacheDirectory(const QString &name)
{
    std::lock_guard<std::mutex> guard(m_fieldLock);
    // The full path is derived from the name, so a new name discards it and the next
    // cachedCacheDirectory() builds it again. Setting the same name keeps a path given through
    // setCachedCacheDirectory.
    if (name != m_cacheDirectory) m_cachedCacheDirectory.clear();
    m_cacheDirectory = name;
}

QString QYLPDFOSCache::cachedCacheDirectory()
{
    std::lock_guard<std::mutex> guard(m_fieldLock);
    // Reads the field directly, as cacheDirectory() would lock the same mutex a second time.
    if (m_cachedCacheDirectory.isEmpty()) m_cachedCacheDirectory = QDir(AppPaths::caches()).filePath(m_cacheDirectory);
    return m_cachedCacheDirectory;
}

void QYLPDFOSCache::setCachedCacheDirectory(const QString &path)
{
    std::lock_guard<std::mutex> guard(m_fieldLock);
    m_cachedCacheDirectory = path;
}

// ---------------------------------------------------------------- disk layout

QString QYLPDFOSCache::cachedImagePathForDocument(const DocumentPtr &document)
{
    if (!document) return QString();
    const QString uid = document->UID();
    // An empty path means that the document has no place on disk, and callers test for it. Joining
    // an empty UID would give the root folder itself, and removeCacheForDocument would then delete
    // the images of all documents.
    if (uid.isEmpty()) return QString();
    return QDir(cachedCacheDirectory()).filePath(uid);
}

QString QYLPDFOSCache::cachedImageFileNameForPage(quint64 page, qint64 size) const
{
    // Page 4 as a thumbnail in JPG format gives "t5.jpg". The extension follows the current
    // setting, so after a change of format the files written before are not found under the new
    // names.
    const QChar letter = size == 0 ? QLatin1Char('p') : size == 1 ? QLatin1Char('t') : QLatin1Char('y');
    return QStringLiteral("%1%2.%3").arg(letter).arg(page + 1).arg(useJPGFormat() ? QLatin1String("jpg")
                                                                                  : QLatin1String("png"));
}

QString QYLPDFOSCache::cachedImageFilePathForDocument(const DocumentPtr &document, quint64 page, qint64 size)
{
    const QString folder = cachedImagePathForDocument(document);
    if (folder.isEmpty()) return QString();
    return QDir(folder).filePath(cachedImageFileNameForPage(page, size));
}

QSizeF QYLPDFOSCache::sizeForSizeClass(qint64 size) const
{
    if (size == 1) return thumbnailSize();
    if (size == 0) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        // Without a screen, a fixed size stands in so that scales can still be computed.
        return screen ? QSizeF(screen->size()) : QSizeF(1024, 768);
    }
    return tinySize();
}

double QYLPDFOSCache::scaleForImageSize(const QSizeF &pageSize, qint64 size) const
{
    if (size == 1 || size == 2) return QYLFitScaleForSizeInSize(pageSize, sizeForSizeClass(size));
    // The desktop shows no status bar: the whole screen.
    const QSizeF screen = sizeForSizeClass(0);
    // A page wider than high is fitted to the screen with its sides swapped: on a screen of 768 by
    // 1024, a page of 842 by 595 gets a target of 1024 by 768. A square page keeps the screen as
    // it is.
    const QSizeF target = pageSize.width() > pageSize.height() ? QSizeF(screen.height(), screen.width()) : screen;
    return QYLFitScaleForSizeInSize(pageSize, target);
}

// ---------------------------------------------------------------- memory

QYLPDFOSCacheKey QYLPDFOSCache::identifierForDocument(const DocumentPtr &document, quint64 page, qint64 size) const
{
    QYLPDFOSCacheKey key;
    if (document) {
        key.documentUID = document->UID();
        // A document without UID is told apart by its address while it is in memory.
        if (key.documentUID.isEmpty())
            key.documentUID = QStringLiteral("@%1").arg(quintptr(document.get()), 0, 16);
    }
    key.page = page;
    key.size = size;
    return key;
}

QImage QYLPDFOSCache::imageForDocument(const DocumentPtr &document, quint64 page, qint64 size)
{
    if (!document) return QImage();
    return memoryCacheForSize(size).objectForKey(identifierForDocument(document, page, size));
}

void QYLPDFOSCache::cacheImage(const QImage &image, const DocumentPtr &document, quint64 page, qint64 size)
{
    // Null images are not stored, so a null result from imageForDocument can stand for a miss.
    if (!document || image.isNull()) return;
    memoryCacheForSize(size).setObject(image, identifierForDocument(document, page, size));
}

void QYLPDFOSCache::clearMemoryCache()
{
    m_fullPageCache.removeAllObjects();
    m_thumbnailCache.removeAllObjects();
    QYLPDFOSGlobalLock::sharedGlobalLock().requestClearCacheAndWait(true);
}

void QYLPDFOSCache::didReceiveMemoryWarning()
{
    m_fullPageCache.removeAllObjects();
    if (QYLPDFOSIsLowEndDevice()) m_thumbnailCache.removeAllObjects();
}

// ---------------------------------------------------------------- lookups

bool QYLPDFOSCache::isImageCachedForDocument(const DocumentPtr &document, quint64 page, qint64 size)
{
    if (!document) return false;
    if (memoryCacheForSize(size).contains(identifierForDocument(document, page, size))) return true;
    // When the document names its own image file, that file alone decides the answer; neither the
    // index nor the cache folder is asked.
    const QUrl url = document->cachedImageURLForPage(page, sizeForSizeClass(size));
    if (url.isValid() && !url.isEmpty()) return QFileInfo::exists(url.toLocalFile());
    const QString uid = document->UID();
    if (uid.isEmpty()) return false;
    if (isCacheFileDictLoaded()) {
        const QString name = cachedImageFileNameForPage(page, size);
        bool cached = false;
        // Runs behind barriers queued earlier, so a file that saveCachedImage has just added is
        // already seen here. value() returns an empty set for an unknown UID and leaves the index
        // unchanged.
        m_fileMgmtQueue->sync([&] { cached = m_cachedFiles.value(uid).contains(name); });
        return cached;
    }
    const QString folder = cachedImagePathForDocument(document);
    // The marker needs checking only on this path, since loadCachedFilesArray does not take
    // folders with a marker into the index.
    if (QFileInfo::exists(QDir(folder).filePath(kInvalidFolderMarker))) return false;
    return QFileInfo::exists(cachedImageFilePathForDocument(document, page, size));
}

bool QYLPDFOSCache::isDocumentCached(const DocumentPtr &document, qint64 size)
{
    if (!document) return false;
    const quint64 count = document->pageCount();
    // Stops at the first missing page. While the index is not read yet, each page may cost
    // file-system checks.
    for (quint64 page = 0; page < count; ++page) {
        if (!isImageCachedForDocument(document, page, size)) return false;
    }
    return true;
}

QImage QYLPDFOSCache::readDiskImage(const DocumentPtr &document, const QString &path)
{
    QImage image = decryptedImageWithDocument(document, path);
    // The decoded file does not carry the ratio. With a ratio of 2, an image 340 pixels wide is
    // drawn 170 wide; left at 1 it would appear twice as large.
    if (!image.isNull()) image.setDevicePixelRatio(QYLScreenScale());
    return image;
}

QImage QYLPDFOSCache::loadCachedImage(const DocumentPtr &document, quint64 page, qint64 size, bool preload)
{
    QImage image = imageForDocument(document, page, size);
    if (!image.isNull()) return image;
    const QUrl url = document->cachedImageURLForPage(page, sizeForSizeClass(size));
    // If the document's own image cannot be read, the search goes on with the file in the cache
    // folder.
    if (url.isValid() && !url.isEmpty()) {
        image = readDiskImage(document, url.toLocalFile());
        if (!image.isNull()) {
            cacheImage(image, document, page, size);
            return image;
        }
    }
    const QString path = cachedImageFilePathForDocument(document, page, size);
    if (!path.isEmpty()) image = readDiskImage(document, path);
    if (image.isNull()) {
        // The index named a file that is gone or does not decode: forget it, so that the
        // page counts as missing and is rendered again.
        const QString uid = document->UID();
        const QString name = cachedImageFileNameForPage(page, size);
        // The barrier is synchronous, so the index is already corrected when
        // cachedImageForDocument goes on to queue a new request. Otherwise the scheduler could
        // still count the page as cached.
        m_fileMgmtQueue->barrierSync([&] {
            auto it = m_cachedFiles.find(uid);
            if (it != m_cachedFiles.end()) it->remove(name);
        });
        return QImage();
    }
    // Done before storing, so that the memory cache gets the preloaded image too.
    if (preload) image = QYLPDFOSKitAdditions::qylpdf_preloadedImage(image);
    // Thumbnails and tiny images go into memory without a further test, while native ones must lie
    // near the displayed page. Paging through a long document thus does not fill the small
    // full-page cache with distant pages.
    if (size != 0 || shouldMemoryCacheFullPage(page, document)) cacheImage(image, document, page, size);
    return image;
}

QImage QYLPDFOSCache::cachedImageForDocument(const DocumentPtr &document, quint64 page, qint64 size, bool preload)
{
    // The not-found value and pages past the end are refused here, so no request is queued for a
    // page that does not exist.
    if (!document || page == QYLPDFOSCacheNotFound || page >= document->pageCount()) return QImage();
    if (isImageCachedForDocument(document, page, size)) {
        const QImage image = loadCachedImage(document, page, size, preload);
        if (!image.isNull()) return image;
    }
    // Reached on a plain miss and also when an image counted as cached failed to load. The lock
    // test and the queueing happen off the caller's thread, and the block holds the document
    // strongly until it has run.
    asyncOnGlobal(DispatchQueue::Priority::Default, [document, page, size](QYLPDFOSCache &cache) {
        if (document->isLocked()) return;
        cache.enqueueItem(QYLPDFOSCacheQueuedDocument::queuedDocumentWithDocument(document, page, size));
    });
    return QImage();
}

// ---------------------------------------------------------------- policies

bool QYLPDFOSCache::shouldMemoryCacheFullPage(quint64 page, const DocumentPtr &document)
{
    if (!document) return false;
    const quint64 displaying = document->displayingPage();
    if (displaying == QYLPDFOSCacheNotFound) return false;
    // With a limit of 5 the half is 2, so while page 10 is displayed, pages 8 to 12 qualify.
    if (pageDistance(page, displaying) > qint64(numberOfMaximumCachedDocuments() / 2)) return false;
    return !m_fullPageCache.contains(identifierForDocument(document, page, 0));
}

bool QYLPDFOSCache::shouldSaveCachedImageForDocument(const DocumentPtr &document, quint64 page, qint64 size)
{
    if (!document || document->UID().isEmpty()) return false;
    qint64 strategy = document->cacheStrategy();
    // The member function needs this->, because the local variable hides its name.
    if (strategy == -1) strategy = this->strategy();
    switch (strategy) {
    case 3:
        return true;
    case 2: {
        if (size != 0) return true;
        const auto queued = queuedDocumentFromDocument(document, 0);
        // The comparison is strict: with 3 near pages and a queued request at page 10, pages 8 to
        // 12 are written. Without a queued native request for the document nothing native is
        // written under this strategy.
        return queued && pageDistance(queued->page(), page) < qint64(numberOfNearCachedPages());
    }
    case 1:
        return size != 0;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- disk

QByteArray QYLPDFOSCache::encryptImage(const QImage &image, const DocumentPtr &document)
{
    QByteArray bytes;
    {
        // The inner scope closes the buffer before its bytes are used.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (useJPGFormat())
            image.save(&buffer, "JPEG", int(std::lround(JPGFormatCompression() * 100)));
        else
            image.save(&buffer, "PNG");
    }
    if (const EncryptDataBlock block = encryptDataBlock(); block && !bytes.isEmpty()) {
        // The closure changes the bytes in place, so it gets a deep copy of its own, and whatever
        // it leaves there is what gets written.
        QByteArray copy(bytes.constData(), bytes.size());
        block(document, copy);
        return copy;
    }
    return bytes;
}

QImage QYLPDFOSCache::decryptedImageWithDocument(const DocumentPtr &document, const QString &path)
{
    // The closure receives the path and does the reading itself. Empty bytes from it mean failure
    // and become a null image, which loadCachedImage treats as a missing file.
    if (const DecryptFromPathBlock block = decryptFromPathBlock()) {
        const QByteArray bytes = block(document, path);
        return bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
    }
    return QImage(path);
}

bool QYLPDFOSCache::saveCachedImage(const QImage &image, const DocumentPtr &document, quint64 page, qint64 size)
{
    // The policy also refuses a null document and one without UID, so the folder path below is not
    // empty.
    if (image.isNull() || !shouldSaveCachedImageForDocument(document, page, size)) return false;
    QDir().mkpath(cachedImagePathForDocument(document));
    const QByteArray bytes = encryptImage(image, document);
    if (bytes.isEmpty()) return false;
    // QSaveFile writes to a temporary file and puts it in place on commit, so a reader does not
    // meet a half-written image, and a failed write leaves an older file untouched.
    QSaveFile file(cachedImageFilePathForDocument(document, page, size));
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) return false;
    // Only a file that is really there is indexed.
    addFileToExistCacheForDocument(document, page, size);
    return true;
}

void QYLPDFOSCache::loadCachedFilesArray()
{
    const QString root = cachedCacheDirectory();
    const std::weak_ptr<QYLPDFOSCache> weak = weak_from_this();
    // As a barrier this keeps its order with index updates. A file saved before it runs is found
    // by the listing, and an update queued after it is added to the fresh index.
    m_fileMgmtQueue->barrierAsync([weak, root] {
        const auto self = weak.lock();
        if (!self) return;
        // The lambda does not capture this, so the reference gives the member's name to the object
        // that was locked.
        auto &m_cachedFiles = self->m_cachedFiles;
        m_cachedFiles.clear();
        const QDir dir(root);
        const QStringList entries = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QString &entry : entries) {
            const QString path = dir.filePath(entry);
            const QStringList contents = QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
            // Empty folders are skipped, and so are plain files in the root, whose listing is
            // empty as well.
            if (contents.isEmpty()) continue;
            if (contents.contains(kInvalidFolderMarker)) {
                QDir(path).removeRecursively();
                continue;
            }
            m_cachedFiles.insert(entry, QSet<QString>(contents.cbegin(), contents.cend()));
        }
        // Set last, so that lookups turn to the index only after its first filling is complete.
        self->m_cacheFileDictLoaded = true;
    });
}

void QYLPDFOSCache::addFileToExistCacheForDocument(const DocumentPtr &document, quint64 page, qint64 size)
{
    if (!document) return;
    const QString uid = document->UID();
    const QString name = cachedImageFileNameForPage(page, size);
    const std::weak_ptr<QYLPDFOSCache> weak = weak_from_this();
    m_fileMgmtQueue->barrierAsync([weak, uid, name] {
        // operator[] creates the entry for the first image of a document. The block carries just
        // strings and a weak pointer, so it does not prolong the life of the document.
        if (const auto self = weak.lock()) self->m_cachedFiles[uid].insert(name);
    });
}

void QYLPDFOSCache::removeFileFromExistCacheForDocument(const DocumentPtr &document, quint64 page, qint64 size)
{
    if (!document) return;
    const QString uid = document->UID();
    const QString name = cachedImageFileNameForPage(page, size);
    const std::weak_ptr<QYLPDFOSCache> weak = weak_from_this();
    m_fileMgmtQueue->barrierAsync([weak, uid, name] {
        const auto self = weak.lock();
        if (!self) return;
        auto it = self->m_cachedFiles.find(uid);
        // Uses find() instead of operator[], which would add an empty entry for an unknown
        // document.
        if (it != self->m_cachedFiles.end()) it->remove(name);
    });
}

bool QYLPDFOSCache::removeCacheForDocument(const DocumentPtr &document, bool deleteDocument, QYLError *error)
{
    if (!document) {
        QYLPDFOSErrorWithCode(QYLPDFOSErrorNoDocument, QStringLiteral("Document is nil."), error);
        return false;
    }
    // Comes before the deletion, because saveCachedImage creates the folder anew for an image that
    // still arrives.
    stopCachingDocument(document);
    const QString uid = document->UID();
    if (!uid.isEmpty()) m_fileMgmtQueue->barrierSync([&] { m_cachedFiles.remove(uid); });

    bool ok = true;
    // A failure does not stop the removal. The remaining files are still tried, the result becomes
    // false, and error holds the last path that failed.
    auto fail = [&](const QString &path) {
        ok = false;
        if (error) *error = QYLError(QStringLiteral("NSCocoaErrorDomain"), 512,
                                     QStringLiteral("Could not remove %1").arg(path));
    };
    const QString folder = cachedImagePathForDocument(document);
    if (!folder.isEmpty() && QFileInfo::exists(folder) && !QDir(folder).removeRecursively()) fail(folder);
    if (deleteDocument) {
        for (const QUrl &url : document->filesWithBasePath()) {
            if (!url.isLocalFile()) continue;
            const QString path = url.toLocalFile();
            if (QFileInfo::exists(path) && !QFile::remove(path)) fail(path);
        }
        const QString own = document->cacheDirectory();
        if (!own.isEmpty() && QFileInfo::exists(own) && !QDir(own).removeRecursively()) fail(own);
    }
    // Empties the memory caches for all documents, not just this one; images of the others are
    // read from disk or rendered again when needed.
    clearMemoryCache();
    return ok;
}

bool QYLPDFOSCache::clearCache()
{
    const std::weak_ptr<QYLPDFOSCache> weak = weak_from_this();
    // The order matters: the stacks are emptied first so that they offer no more work, then
    // running operations are waited for, since they may still write files, and only then is the
    // folder deleted.
    m_cacheRequestQueue->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        QYLPDFOSDispatchSyncReentrant(self->m_cacheMgmtQueue, [&] {
            self->m_queuedItems.clear();
            self->m_queuedDocuments.clear();
        });
        self->m_cacheQueue.cancelAllOperations();
        self->m_cacheQueue.waitUntilAllOperationsAreFinished();
        const QString root = self->cachedCacheDirectory();
        if (QFileInfo::exists(root)) QDir(root).removeRecursively();
        // Until this barrier runs, the index may still name deleted files. loadCachedImage copes
        // with that by dropping the name and reporting a miss.
        self->m_fileMgmtQueue->barrierAsync([weak] {
            if (const auto cache = weak.lock()) cache->m_cachedFiles.clear();
        });
        self->clearMemoryCache();
        QYLPDFOSGlobalLock::sharedGlobalLock().requestClearCacheAndWait(true);
    });
    return true;
}

quint64 QYLPDFOSCache::currentDiskUsage()
{
    // Adds up file sizes in bytes by walking the whole folder on each call, so the cost grows with
    // the number of files. A folder that does not exist gives 0.
    quint64 total = 0;
    QDirIterator it(cachedCacheDirectory(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += quint64(it.fileInfo().size());
    }
    return total;
}

// ---------------------------------------------------------------- delegates

bool QYLPDFOSCache::addDelegate(const std::shared_ptr<QYLPDFOSCacheDelegate> &delegate)
{
    if (!delegate) return false;
    bool added = false;
    // The test for a duplicate and the insertion share one barrier, so two threads adding the same
    // delegate cannot both succeed. Being synchronous, it also makes the captured result valid on
    // return.
    m_delegateQueue->barrierSync([&] {
        for (const auto &d : m_delegates) {
            if (d.lock() == delegate) return;
        }
        m_delegates.push_back(delegate);
        added = true;
    });
    return added;
}

bool QYLPDFOSCache::removeDelegate(const std::shared_ptr<QYLPDFOSCacheDelegate> &delegate)
{
    bool removed = false;
    m_delegateQueue->barrierSync([&] {
        for (auto it = m_delegates.begin(); it != m_delegates.end();) {
            const auto live = it->lock();
            // Entries whose delegate has died are swept out along the way.
            if (!live || live == delegate) {
                removed = removed || live == delegate;
                it = m_delegates.erase(it);
            } else {
                ++it;
            }
        }
    });
    return removed;
}

void QYLPDFOSCache::callDelegatesForDocument(const DocumentPtr &document, quint64 page, const QImage &image, qint64 size)
{
    const std::weak_ptr<QYLPDFOSCache> weak = weak_from_this();
    dispatchMainAsync([weak, document, page, image, size] {
        auto self = weak.lock();
        if (!self) return;
        std::vector<std::shared_ptr<QYLPDFOSCacheDelegate>> delegates;
        // Only the strong references are collected on the queue; the calls follow outside it. A
        // delegate can thus add or remove delegates from its callback without waiting on a queue
        // that waits for it, and it stays alive during the call.
        self->m_delegateQueue->sync([&] {
            for (const auto &d : self->m_delegates)
                if (auto live = d.lock()) delegates.push_back(live);
        });
        for (const auto &d : delegates) d->didCachePageForDocument(document, page, image, size);
    });
}

void QYLPDFOSCache::callDelegatesForDocument(const DocumentPtr &document)
{
    const std::weak_ptr<QYLPDFOSCache> weak = weak_from_this();
    dispatchMainAsync([weak, document] {
        auto self = weak.lock();
        if (!self) return;
        std::vector<std::shared_ptr<QYLPDFOSCacheDelegate>> delegates;
        // The same snapshot as for single pages. It is taken when the block runs on the main
        // thread, so a delegate removed before then is not called.
        self->m_delegateQueue->sync([&] {
            for (const auto &d : self->m_delegates)
                if (auto live = d.lock()) delegates.push_back(live);
        });
        for (const auto &d : delegates) d->didFinishCachingDocument(document);
    });
}
