#pragma once
// One cover of a PDF file, made on a thread of the operation's own. The operation manages
// its own state: it counts as executing from start() until finish(); start(), finish() and
// cancel() run on the main thread (called elsewhere they hop there without waiting), and so
// do the state observer and the delegate call. An operation cancelled before it starts
// finishes at its start without a cover; a cancel that arrives while it executes is ignored.
//
// The cover: nothing for a container item that is not on this machine, an empty file or a
// file the engine refuses. A document that needs a password shows the lock picture
// ("images/lock_icon.png" of the resources, "@2x" on screens above scale 1) scaled to fit a
// canvas 3/4 of the cover high and centred; any other shows its first page fitted into the
// cover size. The picture is clipped to a rectangle with corners of 4 points, framed by a
// line of one device pixel in light grey, and written as PNG to the cover path (replacing
// what was there, written whole or not at all).
#include <QImage>
#include <QSizeF>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QYLThumbnailGeneratorOperation;

class QYLThumbnailGeneratorOperationDelegate {
public:
    virtual ~QYLThumbnailGeneratorOperationDelegate() = default;
    // On the main thread, once the operation has finished.
    virtual void operationDidFinish(QYLThumbnailGeneratorOperation &) { }
};

class QYLThumbnailGeneratorOperation : public std::enable_shared_from_this<QYLThumbnailGeneratorOperation> {
    struct PrivateTag { };

public:
    // Called on the main thread with "isExecuting" or "isFinished" after the value changed.
    using StateObserver = std::function<void(QYLThumbnailGeneratorOperation &, const char *key)>;

    // initWithPath:size:thumbnailPath:
    static std::shared_ptr<QYLThumbnailGeneratorOperation> create(const QString &path, const QSizeF &size,
                                                                  const QString &thumbnailPath);
    QYLThumbnailGeneratorOperation(const QString &path, const QSizeF &size, const QString &thumbnailPath, PrivateTag);

    void start();
    void cancel();
    void finish();
    // Makes the cover (on the calling thread), then finishes. Exceptions are caught.
    void main();

    bool isConcurrent() const { return true; }
    bool isExecuting() const { return m_executing.load(); }
    bool isFinished() const { return m_finished.load(); }
    bool isCancelled() const { return m_cancelled.load(); }

    const QString &path() const { return m_path; }
    const QString &thumbnailPath() const { return m_thumbnailPath; }
    const QString &previewPath() const { return m_thumbnailPath; }
    QSizeF thumbSize() const { return m_size; }
    // The finished cover; a null image when none was made. Read it once finished.
    QImage thumbnailImage() const;

    std::shared_ptr<QYLThumbnailGeneratorOperationDelegate> delegate() const;
    void setDelegate(const std::weak_ptr<QYLThumbnailGeneratorOperationDelegate> &delegate);
    void setStateObserver(StateObserver observer);

    // The framed cover of the document, without writing it (a null image for no cover).
    static QImage generateThumbnail(const QString &path, const QSizeF &size);
    // The packaged lock picture ("images/lock_icon"), at its own scale.
    static QImage lockImage();
    // Waits up to `ms` for every operation's own thread to end (the application's quit, so
    // that no cover is drawn while the process takes itself down). True when none runs.
    static bool waitForRunningThreads(int ms);

private:
    void announce(const char *key);

    const QString m_path;
    const QString m_thumbnailPath;
    const QSizeF m_size;
    std::atomic<bool> m_executing{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_mutex;
    QImage m_image;
    std::weak_ptr<QYLThumbnailGeneratorOperationDelegate> m_delegate;
    StateObserver m_observer;
};

using QYLThumbnailGeneratorOperationPtr = std::shared_ptr<QYLThumbnailGeneratorOperation>;
