/*
 * Makes PDF covers one at a time and looks after the cached files that hold them. A request is
 * entered in m_pendingPaths under its standardized path and becomes an operation, which waits in
 * m_waiting until m_running is free. At its end, the operation's state report frees m_running and
 * posts the next start, while its delegate call hands the image to the completions in the table.
 * The table and both operation members belong to the main thread; the cover file methods touch
 * none of them.
 */
#include "store/QYLThumbnailQueue.h"
#include "VUQLib/Common/VUQStringExtension.h"
#include "model/QYLPDFDocument.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <atomic>
#include <cstring>

namespace {
// -1 undecided, 0 plain names, 1 "@2x" names.
std::atomic<int> g_retina{-1};

// Threads deciding at the same moment must agree, or one cover would get two names: the exchange
// lets in just the first answer, and the reload makes the others take it.
bool retinaNames()
{
    int decided = g_retina.load();
    if (decided < 0) {
        const int now = DeviceProfile::current().screenScale > 1.0 ? 1 : 0;
        g_retina.compare_exchange_strong(decided, now);
        decided = g_retina.load();
    }
    return decided == 1;
}

// A dot counts only inside the last component and not as its first character: "/a.b/c" and
// "/a/.pdf" give an empty string, "/a/b.tar.gz" gives "gz". Without a slash, slash is -1, which
// also rejects a bare ".pdf".
QString extensionOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash || dot == slash + 1) return QString();
    return path.mid(dot + 1);
}
}

QYLThumbnailQueue &QYLThumbnailQueue::shareQueue() { return *sharedPointer(); }

std::shared_ptr<QYLThumbnailQueue> &QYLThumbnailQueue::sharedPointer()
{
    // Allocated and never deleted, so no static destructor takes the queue away from the closures
    // that captured this.
    static auto *queue = new std::shared_ptr<QYLThumbnailQueue>(new QYLThumbnailQueue);
    return *queue;
}

void QYLThumbnailQueue::stopAtExit()
{
    shareQueue().cancelAllOperations();
    QYLThumbnailGeneratorOperation::waitForRunningThreads(5000);
}

QYLThumbnailQueue::QYLThumbnailQueue()
{
    // At quit nothing more is made, and the process waits a little for a cover being drawn.
    // A program that never runs the event loop emits no aboutToQuit: the application
    // object's destruction stops the covers too, before the drawing classes go away.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, &stopAtExit);
        qAddPostRoutine(&stopAtExit);
    }
    m_savedObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kQYLPDFDocumentDidSaved), QVariant(),
        [this](const QYLNotification &notification) { documentDidSaved(notification); }));
}

double QYLThumbnailQueue::coverSize() { return DeviceProfile::current().isTablet() ? 128.0 : 64.0; }

void QYLThumbnailQueue::enqueueThumbnailGenerationForFileAtPath(const QString &path, const Completion &completion)
{
    if (!isMainThread()) {
        dispatchMainAsync([this, path, completion] { enqueueThumbnailGenerationForFileAtPath(path, completion); });
        return;
    }
    if (extensionOf(path).compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0) {
        if (completion) completion(QImage());
        return;
    }
    // This form is both the table's key and the path the operation carries, so operationDidFinish
    // finds the entry again.
    const QString standardized = VUQStringExtension::standardizedPath(path);
    const auto pending = m_pendingPaths.find(standardized);
    if (pending != m_pendingPaths.end()) {
        if (completion) pending->append(completion);
        return;
    }
    QList<Completion> waiting;
    if (completion) waiting.append(completion);
    m_pendingPaths.insert(standardized, waiting);
    const QString thumbnail = thumbnailPathForPDFPath(standardized);
    // Repeated for each new operation, since removeAllCachedThumbnail may have deleted the folder
    // meanwhile.
    QDir().mkpath(QFileInfo(thumbnail).absolutePath());
    // QFileInfo also reports size 0 for a missing file, which therefore leaves the same way as an
    // empty one.
    if (QFileInfo(standardized).size() != 0) {
        const double side = coverSize();
        const QYLThumbnailGeneratorOperationPtr operation =
            QYLThumbnailGeneratorOperation::create(standardized, QSizeF(side, side), thumbnail);
        operation->setDelegate(sharedPointer());
        addOperation(operation);
    } else {
        // The entry goes before the completion runs, so a completion asking for the same path
        // again starts a fresh request.
        m_pendingPaths.remove(standardized);
        if (completion) completion(QImage());
    }
}

void QYLThumbnailQueue::addOperation(const QYLThumbnailGeneratorOperationPtr &operation)
{
    operation->setStateObserver([this](QYLThumbnailGeneratorOperation &op, const char *key) { operationStateChanged(op, key); });
    m_waiting.push_back(operation);
    startNextOperation();
}

void QYLThumbnailQueue::startNextOperation()
{
    if (m_running || m_waiting.empty()) return;
    const QYLThumbnailGeneratorOperationPtr operation = m_waiting.front();
    m_waiting.pop_front();
    // Set before start(), because operationStateChanged ignores a finish report from an operation
    // that is not m_running.
    m_running = operation;
    operation->start();
}

void QYLThumbnailQueue::operationStateChanged(QYLThumbnailGeneratorOperation &operation, const char *key)
{
    if (std::strcmp(key, "isFinished") != 0 || !operation.isFinished() || m_running.get() != &operation) return;
    m_running.reset();
    // The next one starts once this one's delegate call is over.
    dispatchMainAsync([] { shareQueue().startNextOperation(); });
}

void QYLThumbnailQueue::operationDidFinish(QYLThumbnailGeneratorOperation &operation)
{
    const QString path = operation.path();
    const QImage image = operation.thumbnailImage();
    // Taking the entry out first lets a completion request the same path anew without disturbing
    // the list being walked. When no cover could be made, the completions receive a null image.
    const QList<Completion> waiting = m_pendingPaths.take(path);
    for (const Completion &completion : waiting) completion(image);
    if (!image.isNull())
        NotificationCenter::defaultCenter().post(QString::fromLatin1(QYLThumbnailQueueDidFinishGenerateThumnailNotification),
                                                 NotificationCenter::objectFor(this), {{QStringLiteral("Path"), path}});
}

void QYLThumbnailQueue::cancelAllOperations()
{
    // The copy keeps the running operation alive even if a state report resets m_running during
    // the loop. Cancelled operations stay in m_waiting and still count in operationCount.
    std::deque<QYLThumbnailGeneratorOperationPtr> all = m_waiting;
    if (m_running) all.push_back(m_running);
    for (const QYLThumbnailGeneratorOperationPtr &operation : all) {
        // Without a delegate, a cancelled operation cannot reach operationDidFinish and take the
        // completions of a newer request for its path.
        operation->setDelegate({});
        operation->cancel();
    }
    m_pendingPaths.clear();
}

bool QYLThumbnailQueue::isPending(const QString &path) const
{
    return m_pendingPaths.contains(VUQStringExtension::standardizedPath(path));
}

int QYLThumbnailQueue::operationCount() const { return int(m_waiting.size()) + (m_running ? 1 : 0); }

void QYLThumbnailQueue::documentDidSaved(const QYLNotification &notification)
{
    const QString path = notification.object.toString();
    if (path.isEmpty()) return;
    dispatchMainAsync([path] { shareQueue().enqueueThumbnailGenerationForFileAtPath(path); });
}

void QYLThumbnailQueue::forgetScreenScale() { g_retina.store(-1); }

QString QYLThumbnailQueue::thumbnailRootDir() const
{
    return AppPaths::caches() + QStringLiteral("/Thumbnails");
}

QString QYLThumbnailQueue::thumbnailPathForPDFPath(const QString &path) const
{
    const QString relative = VUQStringExtension::stringByRelativeHomePath(path);
    const QString extension = extensionOf(relative);
    QString stem;
    if (extension.compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
        const QByteArray digest = QCryptographicHash::hash(relative.toUtf8(), QCryptographicHash::Sha1);
        stem = QString::number(qFromBigEndian<quint64>(digest.constData()));
    } else {
        stem = extension;
    }
    return thumbnailRootDir() + QLatin1Char('/') + stem +
           (retinaNames() ? QStringLiteral("@2x.thumb") : QStringLiteral(".thumb"));
}

bool QYLThumbnailQueue::thumbnailExistForPath(const QString &path) const
{
    return QFile::exists(thumbnailPathForPDFPath(path));
}

void QYLThumbnailQueue::removeCachedThumbnailAtPath(const QString &path) const
{
    QFile::remove(thumbnailPathForPDFPath(path));
}

void QYLThumbnailQueue::moveCachedThumbnailFromPDFPath(const QString &oldPath, const QString &newPath) const
{
    const QString from = thumbnailPathForPDFPath(oldPath);
    const QString to = thumbnailPathForPDFPath(newPath);
    // Paths that share a name (two folders: both ".thumb") have nothing to carry.
    if (from == to || !QFile::exists(from)) return;
    // QFile::rename does not overwrite an existing file, so a cover already at the new name has to
    // go first.
    QFile::remove(to);
    QFile::rename(from, to);
}

void QYLThumbnailQueue::removeAllCachedThumbnail() const { QDir(thumbnailRootDir()).removeRecursively(); }
