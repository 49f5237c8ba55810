#pragma once
// QYLPDFOSCache: the process-wide cache of rendered page images of kit documents, at three
// size classes, in memory and on disk, with a scheduler that renders missing images in the
// background on one low-priority worker (QYLPDFOSPageCacheScheduler.h).
//
// Size classes: 0 native (the page fitted to the screen; full-page memory cache; disk letter
// p), 1 thumbnail (fitted into thumbnailSize; thumbnail memory cache; t), 2 tiny (fitted into
// tinySize; thumbnail memory cache; y). Other values behave as tiny.
//
// Disk: <caches>/<cacheDirectory>/<document UID>/<letter><page + 1>.<jpg|png>, e.g. p1.jpg is
// the native image of the first page. A document folder holding an entry "_cache_" is
// invalid: its images count as missing and the next reading of the disk index removes it.
// The disk index (UID -> file names) spares file-system checks once it is read. A write that
// fails is not indexed; an indexed image that cannot be read or decoded is dropped from the
// index and rendered again.
//
// Memory: images are kept under (document UID, page, size). Both memory caches have a count
// limit and a bound in bytes; a memory warning empties the full-page cache (and, on a low-end
// device, the thumbnail cache).
//
// Caching strategies (a document's cacheStrategy, or the cache's own `strategy` for -1):
// 3 every image is written to disk; 2 thumbnails and tiny images, and native images of pages
// fewer than numberOfNearCachedPages away from the start page of the document's queued native
// caching; 1 thumbnails and tiny images only; others none.
//
// Delegates are held weakly and always called on the main thread.
#include "pdfkit/rendering/QYLPDFOSImageMemoryCache.h"
#include "pdfkit/rendering/QYLPDFOSPageCacheScheduler.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/QYLError.h"
#include "platform/pdf/PDFReaderDocument.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

class QTimer;
class QYLPDFOSDocument;

// The platform's not-found value for pages.
inline constexpr quint64 QYLPDFOSCacheNotFound = quint64(std::numeric_limits<qint64>::max());

enum QYLPDFOSCacheSize : qint64 { QYLPDFOSCacheSizeNative = 0, QYLPDFOSCacheSizeThumbnail = 1, QYLPDFOSCacheSizeTiny = 2 };

class QYLPDFOSCacheDelegate {
public:
    virtual ~QYLPDFOSCacheDelegate() = default;
    virtual void didCachePageForDocument(const std::shared_ptr<QYLPDFOSDocument> &document, quint64 page,
                                         const QImage &image, qint64 size) = 0;
    virtual void didFinishCachingDocument(const std::shared_ptr<QYLPDFOSDocument> &document) { Q_UNUSED(document); }
};

class QYLPDFOSCache : public std::enable_shared_from_this<QYLPDFOSCache> {
public:
    using DocumentPtr = std::shared_ptr<QYLPDFOSDocument>;
    using DecryptFromPathBlock = std::function<QByteArray(const DocumentPtr &, const QString &)>;
    using EncryptDataBlock = std::function<void(const DocumentPtr &, QByteArray &)>;

    struct Options {
        // The repeating 0.5 s timer on the main thread that kicks the scheduler. Tests that
        // drive the scheduler themselves leave it out and call timerFired().
        bool scheduleTimer = true;
        // Read the disk index at creation.
        bool loadDiskIndex = true;
    };

    static QYLPDFOSCache &sharedCache();
    static std::shared_ptr<QYLPDFOSCache> create(const Options &options);
    static std::shared_ptr<QYLPDFOSCache> create() { return create(Options()); }
    ~QYLPDFOSCache();
    QYLPDFOSCache(const QYLPDFOSCache &) = delete;
    QYLPDFOSCache &operator=(const QYLPDFOSCache &) = delete;

    // ---- settings
    qint64 strategy() const { return m_strategy; }
    void setStrategy(qint64 strategy) { m_strategy = strategy; }
    quint64 numberOfNearCachedPages() const { return m_numberOfNearCachedPages; }
    void setNumberOfNearCachedPages(quint64 pages) { m_numberOfNearCachedPages = pages; }
    bool useJPGFormat() const { return m_useJPGFormat; }
    void setUseJPGFormat(bool jpg) { m_useJPGFormat = jpg; }
    double JPGFormatCompression() const { return m_JPGFormatCompression; }
    void setJPGFormatCompression(double quality) { m_JPGFormatCompression = quality; }
    qint32 downscaleInterpolationQuality() const { return m_downscaleInterpolationQuality; }
    void setDownscaleInterpolationQuality(qint32 quality) { m_downscaleInterpolationQuality = quality; }
    QSizeF thumbnailSize() const;
    void setThumbnailSize(const QSizeF &size);
    QSizeF tinySize() const;
    void setTinySize(const QSizeF &size);
    DecryptFromPathBlock decryptFromPathBlock() const;
    void setDecryptFromPathBlock(DecryptFromPathBlock block);
    EncryptDataBlock encryptDataBlock() const;
    void setEncryptDataBlock(EncryptDataBlock block);
    QYLPDFOSImageMemoryCache &thumbnailCache() { return m_thumbnailCache; }
    QYLPDFOSImageMemoryCache &fullPageCache() { return m_fullPageCache; }
    quint64 numberOfMaximumCachedDocuments() const { return m_numberOfMaximumCachedDocuments; }
    // An even value other than 0 is raised by one; it is the full-page cache's count limit.
    void setNumberOfMaximumCachedDocuments(quint64 count);
    QString cacheDirectory() const;
    void setCacheDirectory(const QString &name);
    QString cachedCacheDirectory();
    void setCachedCacheDirectory(const QString &path);
    bool isCacheFileDictLoaded() const { return m_cacheFileDictLoaded.load(); }
    void setCacheFileDictLoaded(bool loaded) { m_cacheFileDictLoaded = loaded; }

    // ---- lookups and loads (any thread)
    bool isImageCachedForDocument(const DocumentPtr &document, quint64 page, qint64 size);
    // Every page cached at `size` (a document without pages counts as cached).
    bool isDocumentCached(const DocumentPtr &document, qint64 size);
    QImage cachedImageForDocument(const DocumentPtr &document, quint64 page, qint64 size)
    {
        return cachedImageForDocument(document, page, size, false);
    }
    // The cached image, or a null image after asking the scheduler for it (unless the
    // document is locked).
    QImage cachedImageForDocument(const DocumentPtr &document, quint64 page, qint64 size, bool preload);
    QImage imageForDocument(const DocumentPtr &document, quint64 page, qint64 size);
    void cacheImage(const QImage &image, const DocumentPtr &document, quint64 page, qint64 size);
    QYLPDFOSCacheKey identifierForDocument(const DocumentPtr &document, quint64 page, qint64 size) const;

    // ---- policies
    bool shouldSaveCachedImageForDocument(const DocumentPtr &document, quint64 page, qint64 size);
    bool shouldMemoryCacheFullPage(quint64 page, const DocumentPtr &document);

    // ---- disk
    // Writes the image when the disk policy says so; true when it was written (and indexed).
    bool saveCachedImage(const QImage &image, const DocumentPtr &document, quint64 page, qint64 size);
    QString cachedImagePathForDocument(const DocumentPtr &document);
    QString cachedImageFileNameForPage(quint64 page, qint64 size) const;
    QString cachedImageFilePathForDocument(const DocumentPtr &document, quint64 page, qint64 size);
    void loadCachedFilesArray();
    void addFileToExistCacheForDocument(const DocumentPtr &document, quint64 page, qint64 size);
    void removeFileFromExistCacheForDocument(const DocumentPtr &document, quint64 page, qint64 size);
    bool removeCacheForDocument(const DocumentPtr &document, bool deleteDocument, QYLError *error = nullptr);
    // Empties everything, asynchronously on the request queue; answers true (the work is queued).
    bool clearCache();
    void clearMemoryCache();
    void didReceiveMemoryWarning();
    quint64 currentDiskUsage();
    QByteArray encryptImage(const QImage &image, const DocumentPtr &document);
    QImage decryptedImageWithDocument(const DocumentPtr &document, const QString &path);

    // ---- delegates
    bool addDelegate(const std::shared_ptr<QYLPDFOSCacheDelegate> &delegate);
    bool removeDelegate(const std::shared_ptr<QYLPDFOSCacheDelegate> &delegate);
    void callDelegatesForDocument(const DocumentPtr &document, quint64 page, const QImage &image, qint64 size);
    void callDelegatesForDocument(const DocumentPtr &document);

    // The scale of the image of a page of `pageSize` (the rotated page box) at `size`.
    double scaleForImageSize(const QSizeF &pageSize, qint64 size) const;

    // ---- scheduler
    void cacheDocument(const DocumentPtr &document, quint64 startPage, qint64 size);
    bool cacheThumbnailsForDocument(const DocumentPtr &document);
    void stopCachingDocument(const DocumentPtr &document);
    bool pauseCachingForService(const void *service);
    bool resumeCachingForService(const void *service);
    void enqueueItem(const QYLPDFOSCacheQueuedDocument::Ptr &item);
    void cacheNextDocumentInStack();
    void timerFired();
    static constexpr int numberOfConcurrentCacheOperations() { return 1; }
    // How often a render that gave neither an image nor an error is tried before the request
    // is dropped (a busy page lock does not count).
    static constexpr int maximumEmptyRenderAttempts() { return 3; }
    QList<QYLPDFOSCacheQueuedDocument::Ptr> queuedDocumentsFromDocument(const DocumentPtr &document);
    QYLPDFOSCacheQueuedDocument::Ptr queuedDocumentFromDocument(const DocumentPtr &document, qint64 size);
    QImage renderImageForDocument(const DocumentPtr &document, quint64 page, qint64 size, const PDFReaderPage &pageRef);
    QImage renderAndCacheImageForDocument(const DocumentPtr &document, quint64 page, qint64 size,
                                          QYLError *error = nullptr, bool *lockWasBusy = nullptr);
    void saveNativeRenderedImage(const QImage &image, const DocumentPtr &document, quint64 page);

    // Snapshots of the stacks (last element is the top) and the render queue, for the screens
    // that show progress and for tests.
    QList<QYLPDFOSCacheQueuedDocument::Ptr> queuedItems();
    QList<QYLPDFOSCacheQueuedDocument::Ptr> queuedDocuments();
    QYLPDFOSCacheRenderQueue &cacheQueue() { return m_cacheQueue; }
    // Waits until the queues of the cache have run what they hold (tests, shutdown).
    void drain();

private:
    explicit QYLPDFOSCache(const Options &options);
    void start();
    void walkDocumentStack();
    void runRenderOperation(const QYLPDFOSCacheRenderQueue::Operation &operation);
    QYLPDFOSCacheQueuedDocument::Ptr pickRequest();
    void removeRequest(const QYLPDFOSCacheQueuedDocument::Ptr &request);
    // Loads the image of a page counted as cached; an unreadable indexed file is dropped from
    // the index (and then counts as missing).
    QImage loadCachedImage(const DocumentPtr &document, quint64 page, qint64 size, bool preload);
    QImage readDiskImage(const DocumentPtr &document, const QString &path);
    QSizeF sizeForSizeClass(qint64 size) const;
    void kickAsync(DispatchQueue::Priority priority);
    // Runs `block` with the cache on a global queue, unless the cache is gone by then;
    // counted, so that drain() can wait for blocks still on their way.
    void asyncOnGlobal(DispatchQueue::Priority priority, std::function<void(QYLPDFOSCache &)> block);
    QYLPDFOSImageMemoryCache &memoryCacheForSize(qint64 size) { return size == 0 ? m_fullPageCache : m_thumbnailCache; }

    Options m_options;
    DispatchQueuePtr m_delegateQueue;
    DispatchQueuePtr m_cacheMgmtQueue;
    DispatchQueuePtr m_fileMgmtQueue;
    DispatchQueuePtr m_cacheRequestQueue;
    QHash<QString, QSet<QString>> m_cachedFiles;
    std::atomic<bool> m_cacheFileDictLoaded{false};
    QList<QYLPDFOSCacheQueuedDocument::Ptr> m_queuedItems;
    QList<QYLPDFOSCacheQueuedDocument::Ptr> m_queuedDocuments;
    QTimer *m_cacheTimer = nullptr;
    QYLPDFOSCacheRenderQueue m_cacheQueue;
    std::vector<std::weak_ptr<QYLPDFOSCacheDelegate>> m_delegates;
    QSet<const void *> m_pauseServices;
    std::atomic<bool> m_useJPGFormat{true};
    std::atomic<qint32> m_downscaleInterpolationQuality{3};
    std::atomic<qint64> m_strategy{3};
    std::atomic<quint64> m_numberOfMaximumCachedDocuments{5};
    std::atomic<quint64> m_numberOfNearCachedPages{3};
    std::atomic<double> m_JPGFormatCompression{double(0.9f)};
    QString m_cacheDirectory = QStringLiteral("QYLPDFOSKit");
    DecryptFromPathBlock m_decryptFromPathBlock;
    EncryptDataBlock m_encryptDataBlock;
    QYLPDFOSImageMemoryCache m_thumbnailCache;
    QYLPDFOSImageMemoryCache m_fullPageCache;
    QString m_cachedCacheDirectory;
    QSizeF m_thumbnailSize{170, 220};
    QSizeF m_tinySize{50, 100};
    mutable std::mutex m_fieldLock;   // the string, size and closure settings
    QYLObserverToken m_memoryWarningObserver;
    std::shared_ptr<std::atomic<int>> m_blocksOnGlobalQueues = std::make_shared<std::atomic<int>>(0);
};
