/*
 * Turns page requests into thumbnail images. A request the memory cache cannot answer parks its
 * closure under the page's key and pushes an operation on the stack; the operation draws on a
 * background queue, and its result hops to the main thread, where the closure is taken out and
 * called and the image cached. When an operation finishes, its handler lets the stack start the
 * next. Cancelling cannot recall a result already on its way, so the generation number and the
 * stale mark are checked again on delivery.
 */
#include "pages/QYLPageThumbnailManager.h"
#include "VUQLib/Common/VUQStringExtension.h"
#include "foundation/QYLFileHelper.h"
#include "model/QYLPDFDocument.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/MemoryWarning.h"
#include "platform/NotificationCenter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

namespace {
// The memory layer's bound: enough for a few screenfuls of large tiles.
constexpr qsizetype kMemoryCostKiB = 64 * 1024;
}

// ---------------------------------------------------------------------------------------------
// QYLPageThumbnailOperation

QYLPageThumbnailOperation::QYLPageThumbnailOperation(const std::shared_ptr<QYLPDFDocument> &document, qint64 pageNo,
                                                     const QSizeF &size, QYLPageThumbnailCompletion completeBlock)
    : m_document(document), m_pageNo(pageNo), m_thumbSize(size), m_completeBlock(std::move(completeBlock))
{
}

// Takes effect once: a second call while executing or finished does nothing. An operation
// cancelled while waiting finishes here without drawing, which still fires the finished handler
// and so frees the stack's running slot.
void QYLPageThumbnailOperation::start()
{
    if (!isMainThread()) {
        auto self = shared_from_this();
        dispatchMainAsync([self] { self->start(); });
        return;
    }
    if (m_executing.load() || m_finished.load()) return;
    if (m_cancelled.load()) {
        finish();
        return;
    }
    m_executing.store(true);
    // The queued work owns the operation, so a render in progress outlives the stack and the
    // manager if they go first.
    auto self = shared_from_this();
    DispatchQueue::global(DispatchQueue::Priority::Low)->async([self] { self->generateThumbnail(); });
}

void QYLPageThumbnailOperation::cancel()
{
    if (!isMainThread()) {
        auto self = shared_from_this();
        dispatchMainAsync([self] { self->cancel(); });
        return;
    }
    if (m_finished.load()) return;
    // A running render is not interrupted; the flag only keeps its closure from being called. A
    // waiting operation stays in the stack until its turn, when start() sees the other flag and
    // finishes it.
    if (m_executing.load()) m_goingToCancelled.store(true);
    else m_cancelled.store(true);
}

// Runs its body once, on the main thread. generateThumbnail() calls it as its last step, after its
// last use of the closure that is cleared here.
void QYLPageThumbnailOperation::finish()
{
    if (!isMainThread()) {
        auto self = shared_from_this();
        dispatchMainAsync([self] { self->finish(); });
        return;
    }
    if (m_finished.load()) return;
    m_executing.store(false);
    m_finished.store(true);
    // The closure (and what it holds) goes with the work it was for.
    m_completeBlock = nullptr;
    // Moved to a local first: the handler makes the stack drop its reference to this operation,
    // and the function must outlive its own call.
    if (auto handler = std::move(m_finishedHandler)) handler();
}

QImage QYLPageThumbnailOperation::tileImage(const QImage &source)
{
    if (source.isNull()) return {};
    QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that drawing is in points: 560 pixels at ratio 2 are 280
    // points, and the outline runs from 1 to 279.
    result.setDevicePixelRatio(source.devicePixelRatio());
    result.fill(Qt::transparent);
    const QSizeF points = QSizeF(source.size()) / source.devicePixelRatio();
    const QRectF bounds(QPointF(0, 0), points);
    QPainterPath outline;
    outline.addRoundedRect(bounds.adjusted(1, 1, -1, -1), 4, 4);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.save();
    painter.setClipPath(outline);
    painter.drawImage(bounds, source);
    // Drops the clip, which would otherwise cut away the outer half of the 1.5 point line drawn
    // along the same path.
    painter.restore();
    painter.setPen(QPen(QColor(Qt::lightGray), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.end();
    return result;
}

// Runs on the background queue. With no document, or a page that yields no picture, the closure
// still gets a null image, so the requester hears of the failure.
void QYLPageThumbnailOperation::generateThumbnail()
{
    QImage image;
    if (m_document) image = tileImage(m_document->newImageForThumbnailOfPageNumber(m_pageNo, m_thumbSize));
    // Read after the drawing, so a cancel that came during it counts. One that comes later is left
    // to the checks in deliver().
    if (!m_goingToCancelled.load() && m_completeBlock) m_completeBlock(image, m_pageNo);
    // Goes last, so the manager's closure has queued its delivery before the stack lets go of the
    // operation, which that delivery reaches through a weak pointer.
    finish();
}

// ---------------------------------------------------------------------------------------------
// QYLPageThumbnailStack

void QYLPageThumbnailStack::addOperation(const QYLPageThumbnailOperationPtr &operation)
{
    if (!operation) return;
    // With 1 running, adding 2 and then 3 leaves 3, 2 waiting, so the order is 1, 3, 2.
    m_waiting.prepend(operation);
    startNext();
}

void QYLPageThumbnailStack::setSuspended(bool suspended)
{
    m_suspended = suspended;
    // Nothing else wakes the waiting operations after a pause, so resuming has to.
    if (!suspended) startNext();
}

QList<QYLPageThumbnailOperationPtr> QYLPageThumbnailStack::operations() const
{
    QList<QYLPageThumbnailOperationPtr> all;
    if (m_running) all << m_running;
    all << m_waiting;
    return all;
}

// Only marks them. Waiting operations leave the list when startNext() reaches them, so on a
// suspended stack they remain listed.
void QYLPageThumbnailStack::cancelAllOperations()
{
    if (m_running) m_running->cancel();
    for (const auto &op : std::as_const(m_waiting)) op->cancel();
}

void QYLPageThumbnailStack::startNext()
{
    // A cancelled operation finishes inside its start and tells the stack at once: the loop
    // below goes on with the next one instead of nesting a call per cancelled operation.
    if (m_starting) return;
    m_starting = true;
    // A real render leaves the running slot filled, which ends the loop; a cancelled one has
    // emptied it by the time start() returns. Three cancelled operations ahead of a live one take
    // four turns.
    while (!m_running && !m_suspended && !m_waiting.isEmpty()) {
        QYLPageThumbnailOperationPtr next = m_waiting.takeFirst();
        // Filled before start(), because the handler may fire inside it and acts only if this slot
        // still holds its own operation.
        m_running = next;
        std::weak_ptr<QYLPageThumbnailStack> weak = weak_from_this();
        // A raw pointer, used only for comparison: a shared one would make the operation own
        // itself through its handler.
        QYLPageThumbnailOperation *raw = next.get();
        next->setFinishedHandler([weak, raw] {
            auto stack = weak.lock();
            if (!stack || stack->m_running.get() != raw) return;
            stack->m_running.reset();
            stack->startNext();
        });
        next->start();
    }
    m_starting = false;
}

// ---------------------------------------------------------------------------------------------
// QYLPageThumbnailManager

quint64 QYLPageThumbnailManager::stablePathHash(const QString &path)
{
    const QString relative = VUQStringExtension::stringByRelativeHomePath(path);
    const QByteArray digest = QCryptographicHash::hash(relative.toUtf8(), QCryptographicHash::Sha1);
    // Reading the bytes as big-endian gives the same number, and so the same folder name, on any
    // processor.
    return qFromBigEndian<quint64>(digest.constData());
}

QYLPageThumbnailManager::QYLPageThumbnailManager(const std::shared_ptr<QYLPDFDocument> &document)
    : m_document(document), m_stack(std::make_shared<QYLPageThumbnailStack>())
{
    m_thumbSize = DeviceProfile::current().isTablet() ? QSizeF(280, 280) : QSizeF(165, 165);
    m_memory.setMaxCost(kMemoryCostKiB);
    m_queuedKeysCallBack.reserve(100);

    if (m_thumbPath.isEmpty()) {
        // A document that names its own thumbnail folder gets a subfolder there; otherwise a
        // temporary folder is used, where the path's hash keeps apart files that share a name.
        const QString alternative = m_document ? m_document->alternativeThumbnailPath() : QString();
        if (!alternative.isEmpty()) {
            m_thumbPath = QDir(alternative).filePath(QStringLiteral("PageThumbs"));
        } else {
            const QString file = m_document ? m_document->filePath() : QString();
            const QString name = QStringLiteral("%1_%2.thumb").arg(QFileInfo(file).fileName()).arg(stablePathHash(file));
            m_thumbPath = QDir(AppPaths::tmp()).filePath(name);
        }
    }
    QYLFileHelper::createIfNeededDirectory(m_thumbPath);
    m_cachePath = m_thumbPath;
    m_namespace = QStringLiteral("com.qylantha.cache_thumb/%1").arg(QFileInfo(m_cachePath).fileName());

    // Drops images only: queued renders and waiting closures go on, and their results fill the
    // cache again.
    m_memoryWarning = QYLObserverToken(NotificationCenter::defaultCenter().addObserverOnMain(
        QString::fromLatin1(kQYLMemoryWarningNotification), {}, [this](const QYLNotification &) { m_memory.clear(); },
        &m_context));
}

QYLPageThumbnailManager::~QYLPageThumbnailManager()
{
    stopAllPendingOperations();
    // Removes the namespace folder only; the cache folder around it stays.
    QDir(diskCachePath()).removeRecursively();
}

QString QYLPageThumbnailManager::diskCachePath() const { return QDir(m_cachePath).filePath(m_namespace); }

QString QYLPageThumbnailManager::keyThumbnailForPage(qint64 page) { return QStringLiteral("page-%1").arg(page); }

bool QYLPageThumbnailManager::hasCachedImageForPage(qint64 page) const
{
    return m_memory.contains(keyThumbnailForPage(page));
}

QImage QYLPageThumbnailManager::cachedImageForPage(qint64 page) const
{
    // object() also marks the entry as recently used, which contains() does not, so fetching an
    // image delays its eviction.
    const QImage *image = m_memory.object(keyThumbnailForPage(page));
    return image ? *image : QImage();
}

void QYLPageThumbnailManager::generateThumbnailForPage(qint64 page, QYLPageThumbnailCompletion complete)
{
    generateThumbnailForPage(page, m_thumbSize, std::move(complete), false);
}

void QYLPageThumbnailManager::generateThumbnailForPage(qint64 page, const QSizeF &size,
                                                       QYLPageThumbnailCompletion complete, bool ignoreCache)
{
    const QString key = keyThumbnailForPage(page);
    if (!ignoreCache) {
        // The key holds no size, so a hit answers with the cached image even if another size was
        // asked for.
        if (const QImage *cached = m_memory.object(key)) {
            if (complete) complete(*cached, page);
            return;
        }
    }
    (ignoreCache ? m_oneOffCallBack : m_queuedKeysCallBack).insert(key, std::move(complete));

    // Weak, so a late result does not keep the manager alive. The manager must be owned by a
    // shared_ptr: otherwise this pointer is empty and results are dropped.
    std::weak_ptr<QYLPageThumbnailManager> weak = weak_from_this();
    const quint64 generation = m_generation;
    // The closure has to exist before the operation it refers to, so it captures this holder,
    // filled in once the operation is made. It is weak so that the operation does not own itself.
    auto self = std::make_shared<std::weak_ptr<QYLPageThumbnailOperation>>();
    // The operation's closure runs on the render's thread: it only hops to the main thread.
    auto operation = std::make_shared<QYLPageThumbnailOperation>(
        m_document, page, size, [weak, self, generation, ignoreCache](const QImage &image, qint64 p) {
            dispatchMainAsync([weak, self, generation, ignoreCache, image, p] {
                if (auto manager = weak.lock()) manager->deliver(self->lock(), generation, ignoreCache, image, p);
            });
        });
    *self = operation;
    // Comes after the holder is filled, since an idle stack starts the render at once.
    m_stack->addOperation(operation);
}

void QYLPageThumbnailManager::deliver(const QYLPageThumbnailOperationPtr &operation, quint64 generation,
                                      bool ignoreCache, const QImage &image, qint64 page)
{
    // A stop or a remap since the request renumbered or dropped what it was for; a forget
    // of its page dropped it alone.
    if (generation != m_generation || !operation || operation->isStale()) return;
    const QString key = keyThumbnailForPage(page);
    auto &waiting = ignoreCache ? m_oneOffCallBack : m_queuedKeysCallBack;
    // Two requests for one page make two renders. The first to arrive serves the newest closure;
    // the second finds none waiting and only refreshes the cache.
    if (auto it = waiting.find(key); it != waiting.end()) {
        QYLPageThumbnailCompletion complete = std::move(it.value());
        // Erased before the call, because the closure may ask for the same page again and its new
        // entry must survive.
        waiting.erase(it);
        if (complete) complete(image, page);
    }
    // A null image is not cached, so the next request tries the page again.
    if (!ignoreCache && !image.isNull()) storeInMemory(key, image);
}

void QYLPageThumbnailManager::storeInMemory(const QString &key, const QImage &image)
{
    // A 560 by 560 tile at 4 bytes a pixel costs 1225 KiB, so 53 fit in the 65536 KiB bound. The
    // floor of 1 makes tiny images count too.
    const qsizetype cost = std::max<qsizetype>(1, qsizetype(image.sizeInBytes() / 1024));
    m_memory.insert(key, new QImage(image), cost);
}

void QYLPageThumbnailManager::storeOnDisk(const QString &key, const QImage &image)
{
    const QString folder = diskCachePath();
    if (!QYLFileHelper::createIfNeededDirectory(folder)) return;
    image.save(QDir(folder).filePath(key + QStringLiteral(".png")), "PNG");
}

void QYLPageThumbnailManager::removeThumbCacheForPage(qint64 page, const QSizeF &)
{
    const QString key = keyThumbnailForPage(page);
    // A stack the viewer suspended stays suspended.
    const bool wasSuspended = m_stack->isSuspended();
    m_stack->setSuspended(true);
    for (const auto &op : m_stack->operations()) {
        if (op->pageNo() != page) continue;
        // Cancelling is not enough: the render may already have queued its delivery, and this mark
        // makes deliver() drop it.
        op->markStale();
        op->cancel();
    }
    m_queuedKeysCallBack.remove(key);
    m_oneOffCallBack.remove(key);
    // If the stack was running, this restarts it, and the cancelled operations that waited finish
    // as it reaches them.
    m_stack->setSuspended(wasSuspended);
    m_memory.remove(key);
    QFile::remove(QDir(diskCachePath()).filePath(key + QStringLiteral(".png")));
}

void QYLPageThumbnailManager::stopAllPendingOperations()
{
    ++m_stops;
    // Turns away results already queued for the main thread, which the cancel below cannot reach.
    // Images in the cache stay.
    ++m_generation;
    m_stack->cancelAllOperations();
    m_queuedKeysCallBack.clear();
    m_oneOffCallBack.clear();
}

void QYLPageThumbnailManager::updatePageCacheByMappingCachedPageToNewPageNumber(const QMap<qint64, qint64> &mapping)
{
    updatePageCacheByMappingCachedPageToNewPageNumber(mapping, {});
}

void QYLPageThumbnailManager::updatePageCacheByMappingCachedPageToNewPageNumber(const QMap<qint64, qint64> &mapping,
                                                                               const QSet<qint64> &removedPageIndexes)
{
    ++m_generation;
    // With page 0 removed and the mapping 1 to 0 and 2 to 1, page 0's image goes first, then the
    // other two are lifted out and stored again as pages 0 and 1. A page the mapping leaves out
    // keeps its key.
    for (qint64 removed : removedPageIndexes) m_memory.remove(keyThumbnailForPage(removed));
    QList<std::pair<QString, QImage>> moved;
    for (auto it = mapping.cbegin(); it != mapping.cend(); ++it) {
        const QString oldKey = keyThumbnailForPage(it.key());
        if (const QImage *image = m_memory.object(oldKey)) {
            // Copied before the removal, which deletes the cache's own image object.
            moved.append({ keyThumbnailForPage(it.value()), *image });
            m_memory.remove(oldKey);
        }
    }
    for (const auto &[key, image] : std::as_const(moved)) {
        storeInMemory(key, image);
        storeOnDisk(key, image);
    }
}

void QYLPageThumbnailManager::removeAllThumbCache()
{
    // Renders under way are not cancelled; the new generation makes their results count for
    // nothing, so they cannot refill the cache.
    ++m_generation;
    m_memory.clear();
}

void QYLPageThumbnailManager::suspendOperations() { m_stack->setSuspended(true); }

void QYLPageThumbnailManager::resumeOperations() { m_stack->setSuspended(false); }
