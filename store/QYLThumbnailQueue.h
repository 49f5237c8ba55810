#pragma once
// The covers of PDF files: PNG files in "Library/Caches/Thumbnails", one per document, named
// after the document's path. The queue makes covers one at a time (QYLThumbnailGeneratorOperation,
// each on a thread of its own), keeps the cover files (their names, and carrying them along
// when documents are renamed, moved or deleted) and renews a document's cover after every
// "kQYLPDFDocumentDidSaved".
//
// Requests: a path whose extension is not "pdf" (any case) gets none at once. Requests for a
// path that is pending (from its request until its operation finished) share that operation:
// their completions are called in the order they came, with the same image. An empty file
// gets none at once and is not left pending. The pending table lives on the main thread:
// requests made elsewhere hop there first (asynchronously), and completions, the operations'
// delegate calls and the ready notice "QYLThumbnailQueueDidFinishGenerateThumnailNotification"
// (object: the queue as NotificationCenter::objectFor; {"Path": the standardized path}, posted
// only when a cover was made) all happen on the main thread. Covers are 128 points square on
// tablets, 64 on phones (DeviceProfile).
//
// A cover's name: r = the document path written relative to the home folder ("~/..."). For a
// "pdf" r (any case) the stem is the first 8 bytes of the SHA-1 of r's UTF-8 bytes, read as a
// big-endian unsigned number in decimal; for any other r it is r's extension as it stands.
// The name is the stem followed by ".thumb", or by "@2x.thumb" when the screen's scale is
// above 1 (decided once per process). The number is the same in every run.
// The file operations may be called from any thread.
#include "platform/NotificationCenter.h"
#include "store/QYLThumbnailGeneratorOperation.h"
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <deque>
#include <functional>

inline constexpr const char *QYLThumbnailQueueDidFinishGenerateThumnailNotification =
    "QYLThumbnailQueueDidFinishGenerateThumnailNotification";

class QYLThumbnailQueue : public QYLThumbnailGeneratorOperationDelegate {
public:
    using Completion = std::function<void(const QImage &cover)>;

    static QYLThumbnailQueue &shareQueue();

    void enqueueThumbnailGenerationForFileAtPath(const QString &path, const Completion &completion = {});
    // Cancels every queued cover and forgets all pending requests; their completions are
    // never called. Main thread.
    void cancelAllOperations();
    // Main thread: whether a request for the path is pending, and the operations queued or
    // running.
    bool isPending(const QString &path) const;
    int operationCount() const;
    // The cover size in points for this device.
    static double coverSize();

    void operationDidFinish(QYLThumbnailGeneratorOperation &operation) override;
    // "kQYLPDFDocumentDidSaved" (object: the saved file's path), from any thread.
    void documentDidSaved(const QYLNotification &notification);

    QString thumbnailRootDir() const;
    QString thumbnailPathForPDFPath(const QString &path) const;
    bool thumbnailExistForPath(const QString &path) const;
    // Deletes the document's cover; errors are ignored.
    void removeCachedThumbnailAtPath(const QString &path) const;
    // Only when the old document has a cover: replaces any cover of the new path with it.
    void moveCachedThumbnailFromPDFPath(const QString &oldPath, const QString &newPath) const;
    // Deletes the whole cover folder.
    void removeAllCachedThumbnail() const;

    // The scale of the names is decided anew on the next use (tests that change the device
    // profile).
    static void forgetScreenScale();

    QYLThumbnailQueue(const QYLThumbnailQueue &) = delete;
    QYLThumbnailQueue &operator=(const QYLThumbnailQueue &) = delete;

private:
    QYLThumbnailQueue();
    // The process-wide queue, made on first use and kept for the life of the process
    // (operations hold it weakly, as their delegate).
    static std::shared_ptr<QYLThumbnailQueue> &sharedPointer();
    static void stopAtExit();
    void addOperation(const QYLThumbnailGeneratorOperationPtr &operation);
    void startNextOperation();
    void operationStateChanged(QYLThumbnailGeneratorOperation &operation, const char *key);

    // Main thread only.
    QHash<QString, QList<Completion>> m_pendingPaths;
    std::deque<QYLThumbnailGeneratorOperationPtr> m_waiting;
    QYLThumbnailGeneratorOperationPtr m_running;
    QYLObserverToken m_savedObserver;
};
