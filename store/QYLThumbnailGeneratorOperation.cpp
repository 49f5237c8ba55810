/*
 * Draws a framed cover for a PDF on a detached thread, writes it as PNG and reports on the main
 * thread. start() counts the thread and launches main(), which makes and stores the image and
 * calls finish(); that hops to the main thread, changes the flags and calls the observer and the
 * delegate. The flags change only on the main thread and are atomic so that other threads can read
 * them, while the image, delegate and observer share one mutex. A separate global mutex guards the
 * thread count that quitting waits on.
 */
#include "store/QYLThumbnailGeneratorOperation.h"
#include "PDFEngines/QYLPDFEngine.h"
#include "PDFEngines/QYLURLAdditions.h"
#include "foundation/Util.h"
#include "model/QYLPDFDocument.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QUrl>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>

namespace {
// The operations' own threads that have not ended yet.
std::mutex g_threadsMutex;
std::condition_variable g_threadsEnded;
int g_threads = 0;

constexpr double kCornerRadius = 4.0;
// The platform's light grey (white at two thirds).
const QColor kBorderColor(170, 170, 170);

// Pixels divided by the ratio: 120 pixels at ratio 2 are 60 points. A ratio of 0 counts as 1,
// which avoids a division by zero.
QSizeF pointSize(const QImage &image)
{
    const double scale = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    return QSizeF(image.width() / scale, image.height() / scale);
}

// A transparent canvas of `size` points at `scale`.
QImage canvas(const QSizeF &size, double scale)
{
    // Each side gets at least one pixel, since a QImage with an empty side is null and cannot be
    // painted on. A side of 30.3 points at scale 2 is 60.6 and becomes 61 pixels.
    QImage image(std::max(1, int(std::lround(size.width() * scale))), std::max(1, int(std::lround(size.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

// The lock scaled to fit a canvas 3/4 of the cover height wide and the cover height high,
// whole points on each side, centred.
QImage lockPicture(const QSizeF &cover)
{
    const QImage lock = QYLThumbnailGeneratorOperation::lockImage();
    if (lock.isNull()) return {};
    const QSizeF lockSize = pointSize(lock);
    const QSizeF area(cover.height() * 3.0 / 4.0, cover.height());
    QImage picture = canvas(area, lock.devicePixelRatio());
    // The smaller factor keeps the whole lock inside. For a cover height of 100 and a lock of 60
    // by 60 points the area is 75 by 100, the factors are 1.25 and 1.67, and the lock becomes 75
    // by 75 at (0, 12.5).
    const double factor = std::min(area.width() / lockSize.width(), area.height() / lockSize.height());
    const QSizeF fitted(std::round(lockSize.width() * factor), std::round(lockSize.height() * factor));
    const QRectF target((area.width() - fitted.width()) / 2.0, (area.height() - fitted.height()) / 2.0,
                        fitted.width(), fitted.height());
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, lock);
    return picture;
}

// The picture clipped to the rounded rectangle of its whole canvas and framed by one device
// pixel of light grey. The frame's line lies inside the canvas (its path inset by half the
// line), so it shows whole under the clip.
QImage framed(const QImage &picture)
{
    const QSizeF size = pointSize(picture);
    const double scale = picture.devicePixelRatio() > 0 ? picture.devicePixelRatio() : 1.0;
    QImage cover = canvas(size, scale);
    const QRectF whole(QPointF(0, 0), size);
    QPainterPath clip;
    clip.addRoundedRect(whole, kCornerRadius, kCornerRadius);
    QPainter painter(&cover);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setClipPath(clip);
    painter.drawImage(whole, picture);
    const double line = Util::onePixelBorderWidth();
    QPainterPath border;
    // A pen paints half its width on either side of the path. With a line of 0.5 the path moves in
    // by 0.25 and its radius drops to 3.75, so the stroke's outer edge meets the clip.
    const QRectF inset = whole.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    border.addRoundedRect(inset, kCornerRadius - line / 2, kCornerRadius - line / 2);
    painter.setPen(QPen(kBorderColor, line));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(border);
    painter.end();
    return cover;
}

bool writePNG(const QImage &image, const QString &path)
{
    // QSaveFile does not create folders, so the cover's folder has to exist before open().
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
}

std::shared_ptr<QYLThumbnailGeneratorOperation> QYLThumbnailGeneratorOperation::create(const QString &path, const QSizeF &size,
                                                                                       const QString &thumbnailPath)
{
    // start(), finish() and cancel() call shared_from_this(), which needs an object already owned
    // by a shared pointer.
    return std::make_shared<QYLThumbnailGeneratorOperation>(path, size, thumbnailPath, PrivateTag{});
}

QYLThumbnailGeneratorOperation::QYLThumbnailGeneratorOperation(const QString &path, const QSizeF &size,
                                                               const QString &thumbnailPath, PrivateTag)
    : m_path(path), m_thumbnailPath(thumbnailPath), m_size(size)
{
}

QImage QYLThumbnailGeneratorOperation::thumbnailImage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_image;
}

std::shared_ptr<QYLThumbnailGeneratorOperationDelegate> QYLThumbnailGeneratorOperation::delegate() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_delegate.lock();
}

void QYLThumbnailGeneratorOperation::setDelegate(const std::weak_ptr<QYLThumbnailGeneratorOperationDelegate> &delegate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delegate = delegate;
}

void QYLThumbnailGeneratorOperation::setStateObserver(StateObserver observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observer = std::move(observer);
}

void QYLThumbnailGeneratorOperation::announce(const char *key)
{
    // The observer is copied under the lock and called outside it, because the mutex is not
    // recursive and the observer may call thumbnailImage() or setStateObserver().
    StateObserver observer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        observer = m_observer;
    }
    if (observer) observer(*this, key);
}

void QYLThumbnailGeneratorOperation::start()
{
    if (!isMainThread()) {
        // The captured pointer keeps the operation alive until the main thread gets to the call.
        dispatchMainAsync([self = shared_from_this()] { self->start(); });
        return;
    }
    if (m_executing.load() || m_finished.load()) return;
    if (m_cancelled.load()) {
        // Observers still hear "isExecuting", with the value false, and then "isFinished", as
        // after a real run.
        finish();
        return;
    }
    m_executing.store(true);
    announce("isExecuting");
    {
        // Counted before the thread exists, so a waiter cannot see zero between the launch and the
        // thread's first step.
        std::lock_guard<std::mutex> lock(g_threadsMutex);
        ++g_threads;
    }
    std::thread([self = shared_from_this()] {
        self->main();
        // The count changes under the mutex, so a waiter cannot miss the wake-up between testing
        // the count and going to sleep.
        std::lock_guard<std::mutex> lock(g_threadsMutex);
        --g_threads;
        g_threadsEnded.notify_all();
    }).detach();
}

void QYLThumbnailGeneratorOperation::main()
{
    QImage image;
    try {
        image = generateThumbnail(m_path, m_size);
        // A failed write leaves an earlier cover in place, so that file is removed rather than
        // passing for the new one. The new image is still kept in memory.
        if (!image.isNull() && !writePNG(image, m_thumbnailPath)) QFile::remove(m_thumbnailPath);
    } catch (...) {
        // An exception leaving a thread's function would end the process; here it becomes a null
        // image and finish() still runs.
        image = QImage();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stored before finish(), so whoever reacts to "isFinished" can read the image.
        m_image = image;
    }
    finish();
}

void QYLThumbnailGeneratorOperation::finish()
{
    if (!isMainThread()) {
        dispatchMainAsync([self = shared_from_this()] { self->finish(); });
        return;
    }
    // A repeated call stops here, so the observer and delegate hear of the finish once.
    if (m_finished.load()) return;
    const auto self = shared_from_this();   // observers may drop the last other reference
    m_executing.store(false);
    announce("isExecuting");
    m_finished.store(true);
    announce("isFinished");
    // Called last, when both flags have their final values; the strong pointer keeps the delegate
    // alive during the call.
    if (const auto target = delegate()) target->operationDidFinish(*this);
}

void QYLThumbnailGeneratorOperation::cancel()
{
    if (!isMainThread()) {
        dispatchMainAsync([self = shared_from_this()] { self->cancel(); });
        return;
    }
    if (m_executing.load() || m_finished.load()) return;
    // Only marks the operation: it is a later start() that sees the flag and finishes it.
    m_cancelled.store(true);
}

bool QYLThumbnailGeneratorOperation::waitForRunningThreads(int ms)
{
    std::unique_lock<std::mutex> lock(g_threadsMutex);
    // The condition is tested again at each wake-up and once more at the timeout, so false means
    // threads are still running.
    return g_threadsEnded.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_threads == 0; });
}

QImage QYLThumbnailGeneratorOperation::lockImage()
{
    if (DeviceProfile::current().screenScale > 1.0) {
        QImage big(AppPaths::resource(QStringLiteral("images/lock_icon@2x.png")));
        if (!big.isNull()) {
            // At ratio 2 an image of 64 pixels measures 32 points, the unit lockPicture() scales
            // in. If the large file does not load, the plain one serves.
            big.setDevicePixelRatio(2.0);
            return big;
        }
    }
    return QImage(AppPaths::resource(QStringLiteral("images/lock_icon.png")));
}

QImage QYLThumbnailGeneratorOperation::generateThumbnail(const QString &path, const QSizeF &size)
{
    const QUrl url = QUrl::fromLocalFile(path);
    // Tested first, since the content of an item that is not downloaded cannot be read here.
    if (iCloudExtension::isUbiquitous(url) && !iCloudExtension::isDownloaded(url)) return {};
    const QFileInfo info(path);
    if (!info.isFile() || info.size() == 0) return {};
    if (!QYLPDFEngine::isValidPDFFile(path)) return {};
    const std::shared_ptr<QYLPDFDocument> document = QYLPDFDocument::create(path, false);
    QImage picture;
    if (document->isEncrypted())
        picture = lockPicture(size);
    else
        picture = document->newImageForThumbnailOfPageNumber(0, size);
    // Reached when the lock picture does not load or the page gives no image. framed() would turn
    // a null picture into a canvas of one pixel, which would then count as a cover.
    if (picture.isNull()) return {};
    return framed(picture);
}
