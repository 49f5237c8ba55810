/*
 * Pulls an account's remote changes and then pushes its local ones, as one operation that moves
 * between two queues. The main thread starts, cancels and finishes it, asks the client for delta
 * pages and hands transfers to the upload queue. The path-access queue converts the pages, merges
 * them and keeps the set of transfers still under way. Each transfer reports back through
 * pathOperationFinished(), and a normal run ends once that set is empty and scheduling is over.
 * Blocks that return to the operation later hold it weakly, so it may be gone by then.
 */
#include "sync/QYLCDropboxFullSyncOperation.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "store/QYLCDatabase.h"
#include "store/QYLCManager.h"
#include "store/QYLFileManager.h"
#include "sync/QYLCDropboxOperations.h"
#include "sync/QYLCSyncImpl.h"
#include "sync/QYLPathAccessQueue.h"
#include <QCoreApplication>
#include <QThread>
#include <mutex>

namespace {

std::mutex &hookMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Read and replaced only with hookMutex() held, since a test sets it from its own thread while the
// path-access queue reads it.
QYLCDropboxFullSyncOperation::StepHook &stepHook()
{
    static QYLCDropboxFullSyncOperation::StepHook hook;
    return hook;
}

void runStepHook(const char *step)
{
    // The hook is copied under the lock and called outside it: a hook that calls
    // setStepHookForTesting() itself would otherwise lock the same non-recursive mutex twice.
    QYLCDropboxFullSyncOperation::StepHook hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        hook = stepHook();
    }
    if (hook) hook(step);
}

// The text after the last dot, in lower case: "Book.tar.GZ" gives "gz", while "README" and "name."
// both give an empty string.
QString lowerExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

} // namespace

void QYLCDropboxFullSyncOperation::setStepHookForTesting(StepHook hook)
{
    std::lock_guard<std::mutex> lock(hookMutex());
    stepHook() = std::move(hook);
}

QYLCDropboxFullSyncOperation::QYLCDropboxFullSyncOperation(std::shared_ptr<QYLCSync> syncManager)
    : QYLCDropboxBaseOperation(std::move(syncManager))
{
}

QYLCDropboxFullSyncOperation::~QYLCDropboxFullSyncOperation() = default;

// Works only while a shared_ptr owns the operation, so it must not be called from the constructor
// or the destructor.
std::shared_ptr<QYLCDropboxFullSyncOperation> QYLCDropboxFullSyncOperation::strongSelf()
{
    return std::static_pointer_cast<QYLCDropboxFullSyncOperation>(
        std::static_pointer_cast<QYLCBaseOperation>(shared_from_this()));
}

void QYLCDropboxFullSyncOperation::postNotice(const char *name)
{
    const auto front = std::dynamic_pointer_cast<QYLCSyncImpl>(syncManager());
    QYLCManager *manager = front ? front->getCloudManager() : nullptr;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name),
                                             manager ? NotificationCenter::objectFor(manager) : QVariant(), userInfo());
}

void QYLCDropboxFullSyncOperation::start()
{
    if (!isMainThread()) {
        std::weak_ptr<QYLCDropboxFullSyncOperation> weak = strongSelf();
        dispatchMainAsync([weak] {
            if (const auto self = weak.lock()) self->start();
        });
        return;
    }
    // A second start of a running or finished operation does nothing. The check sits after the hop
    // because the state may have changed while the call waited for the main thread.
    if (isFinished() || isExecuting()) return;
    if (!m_beginPosted) {
        m_beginPosted = true;
        postNotice(kQYLBeginingFullSyncNotification);
    }
    QYLCDropboxBaseOperation::start();
}

// Without a manager, a database or a signed-in account there is nothing to read from or merge
// into, so the run is cancelled before any request. Otherwise the collected rows start out empty
// and the first page is asked for from the cursor of the last merge.
void QYLCDropboxFullSyncOperation::main()
{
    const auto front = std::dynamic_pointer_cast<QYLCSyncImpl>(syncManager());
    QYLCManager *manager = front ? front->getCloudManager() : nullptr;
    const std::shared_ptr<QYLCDatabase> database = getDatabase();
    if (!manager || !database || !manager->isAuthen()) {
        cancel();
        return;
    }
    listFileItem().clear();
    client()->loadDelta(database->getCursor());
}

void QYLCDropboxFullSyncOperation::restClientLoadedDelta(const QList<QYLDropboxMetadata> &entries, bool, const QString &cursor,
                                                         bool hasMore)
{
    const std::weak_ptr<QYLCDropboxFullSyncOperation> weak = strongSelf();
    // The client's answer is only handed over here. Conversion happens on the path-access queue
    // because listFileItem() and the cancel flag are used there, and the flag is looked at first
    // so that a page arriving after cancel() is dropped.
    QYLPathAccessQueue()->async([weak, entries, cursor, hasMore] {
        const auto self = weak.lock();
        if (!self || self->m_cancellingOperation) return;
        const auto front = std::dynamic_pointer_cast<QYLCSyncImpl>(self->syncManager());
        QYLCManager *manager = front ? front->getCloudManager() : nullptr;
        if (!manager || !manager->isAuthen()) {
            self->cancel();
            return;
        }
        // A reset delta is merged like any other: rows it does not name stay.
        self->getFileItemFromEntriesData(entries);
        runStepHook("page");
        // With more pages to come, this page's cursor serves only to ask for the next one and is
        // not stored. If the run breaks off here, the database still has the old cursor, and the
        // rows collected so far are read again next time.
        if (hasMore) {
            dispatchMainAsync([weak, cursor] {
                const auto again = weak.lock();
                if (again && again->isExecuting() && !again->isCancelled()) again->client()->loadDelta(cursor);
            });
            return;
        }
        self->setCursor(cursor);
        self->scheduleFolderSyncOperations();
    });
}

void QYLCDropboxFullSyncOperation::restClientLoadDeltaFailed(const QYLError &error)
{
    // Nothing of this run is merged and the cursor stays: the next run reads the same changes.
    finish(error);
}

void QYLCDropboxFullSyncOperation::getFileItemFromEntriesData(const QList<QYLDropboxMetadata> &entries)
{
    const QSet<QString> &supported = QYLFileManager::supportedExtensions();
    std::vector<QYLCFileItemPtr> &rows = listFileItem();
    // An upper bound: entries with an unsupported extension are skipped and leave their room
    // unused.
    rows.reserve(rows.size() + size_t(entries.size()));
    for (const QYLDropboxMetadata &entry : entries) {
        if (entry.isDeleted) {
            // The display path as the service gives it: a lower-cased one would miss a row
            // whose name has a capital outside ASCII.
            auto removal = std::make_shared<QYLCFileItem>();
            // A removal row carries nothing but the path and the deleted mark. It passes by the
            // extension filter below, so folders and files of any kind can be removed.
            removal->fileID = entry.path;
            removal->isDeleted = true;
            rows.push_back(std::move(removal));
            continue;
        }
        if (!entry.isDir && !supported.contains(lowerExtension(entry.name))) continue;
        rows.push_back(std::make_shared<QYLCFileItem>(QYLCDropboxRowFromMetadata(entry)));
    }
}

// The merge has to come first, because the status lists below are read from the database and must
// already show what the server changed. With syncing switched off the merge still happens, but
// nothing is pushed and the run ends at once.
void QYLCDropboxFullSyncOperation::scheduleFolderSyncOperations()
{
    // Holds back finishIfSyncOperationsAreFinished() until every transfer has been registered; an
    // empty set in the middle of scheduling does not mean the run is over.
    m_schedulingOperations = true;
    const auto front = std::dynamic_pointer_cast<QYLCSyncImpl>(syncManager());
    QYLCManager *manager = front ? front->getCloudManager() : nullptr;
    const std::shared_ptr<QYLCDatabase> database = getDatabase();
    if (front && manager && database && !m_cancellingOperation) {
        // The cursor is written with the merge's last rows.
        front->saveSyncData(listFileItem(), cursor());
        // The merged rows are no longer needed, and the operation may live on for as long as its
        // uploads take, so their memory is given back now.
        listFileItem().clear();
        listFileItem().shrink_to_fit();
        runStepHook("merged");
        if (manager->isSyncEnable()) {
            // Status 1 marks rows waiting for deletion. One the server knows needs a request; one
            // that never got there is removed on this side alone.
            for (const QYLCFileItemPtr &row : database->getListFilesByStatus(1, *manager)) {
                if (!row) continue;
                if (row->alreadyInTheCloud())
                    schedulePathOperation(std::make_shared<QYLCDropboxDeletePathOperation>(front, *row),
                                          front->putOperationQueue());
                else
                    manager->deleteFileInLocal(*row);
            }
            // Status 2 rows go up as new files, without a parent revision. Constructing the upload
            // operation already makes its temporary copy, so that work happens here on the
            // path-access queue and not when the upload runs.
            for (const QYLCFileItemPtr &row : database->getListFilesByStatus(2, *manager))
                if (row)
                    schedulePathOperation(std::make_shared<QYLCDropboxUploadFileOperation>(front, *row),
                                          front->putOperationQueue());
            // Status 0 rows count as synced, so only those whose copy was changed since are sent,
            // each with the revision it was based on.
            for (const QYLCFileItemPtr &row : database->getListFilesByStatus(0, *manager))
                if (row && row->hasChanged())
                    schedulePathOperation(std::make_shared<QYLCDropboxUploadFileOperation>(front, *row),
                                          front->putOperationQueue());
        }
    }
    runStepHook("scheduled");
    m_schedulingOperations = false;
    finishIfSyncOperationsAreFinished();
}

// The operation learns whom to report to before it is queued, so even one that ends at once is
// taken out of the set. A QObject can be moved only from the thread it belongs to, hence the
// thread comparison before moveToThread().
void QYLCDropboxFullSyncOperation::schedulePathOperation(const QYLCBaseOperationPtr &operation, AsyncOperationQueue *queue)
{
    if (!operation || !queue) return;
    operation->setFolderSyncPathOperation(strongSelf());
    // Made here, on the path-access queue: it lives on the main thread, where it runs.
    if (QCoreApplication *application = QCoreApplication::instance();
        application && operation->thread() != application->thread() && operation->thread() == QThread::currentThread())
        operation->moveToThread(application->thread());
    // The caller is already on the path-access queue, so sync() is entered from the queue itself.
    // Checking the flag and inserting in one block means that cancel() either finds the operation
    // in its snapshot or keeps it from being queued.
    QYLPathAccessQueue()->sync([&] {
        if (m_cancellingOperation) return;
        m_pathOperations.insert(operation);
        // The queue belongs to the main thread.
        const auto front = syncManager();
        dispatchMainAsync([front, operation, queue] {
            (void)front;   // keeps the queue's owner alive until the operation is queued
            queue->addOperation(operation);
        });
    });
}

void QYLCDropboxFullSyncOperation::pathOperationFinished(QYLCBaseOperation *operation)
{
    if (!operation || operation == this) return;
    operation->setFolderSyncPathOperation(nullptr);
    const std::weak_ptr<QYLCDropboxFullSyncOperation> weak = strongSelf();
    // Only the address of the ended operation is compared, it is not dereferenced in this block.
    // Erasing may drop the last reference to it. With three transfers registered, the first two
    // reports leave the set non-empty and the third one finishes the run.
    QYLPathAccessQueue()->async([weak, operation] {
        const auto self = weak.lock();
        if (!self) return;
        for (auto it = self->m_pathOperations.begin(); it != self->m_pathOperations.end(); ++it) {
            if (it->get() == operation) {
                self->m_pathOperations.erase(it);
                break;
            }
        }
        self->finishIfSyncOperationsAreFinished();
    });
}

// Reads both pieces of scheduling state, so it belongs on the path-access queue; finish() makes
// its own way to the main thread.
void QYLCDropboxFullSyncOperation::finishIfSyncOperationsAreFinished()
{
    if (m_pathOperations.empty() && !m_schedulingOperations) finish();
}

void QYLCDropboxFullSyncOperation::finish(const std::optional<QYLError> &error)
{
    if (!isMainThread()) {
        std::weak_ptr<QYLCDropboxFullSyncOperation> weak = strongSelf();
        dispatchMainAsync([weak, error] {
            if (const auto self = weak.lock()) self->finish(error);
        });
        return;
    }
    // Several roads lead here, such as the last transfer, a failed delta or a cancellation. The
    // first one to arrive posts the ending notice, later ones stop at this check.
    if (isFinished()) return;
    postNotice(kQYLEndingFullSyncNotification);
    QYLCDropboxBaseOperation::finish(error);
}

void QYLCDropboxFullSyncOperation::cancel()
{
    if (!isMainThread()) {
        std::weak_ptr<QYLCDropboxFullSyncOperation> weak = strongSelf();
        dispatchMainAsync([weak] {
            if (const auto self = weak.lock()) self->cancel();
        });
        return;
    }
    if (isFinished() || isCancelled()) return;
    std::vector<QYLCBaseOperationPtr> running;
    // sync() makes sure the flag is set before anything below goes on. The set is copied because
    // cancelled transfers may report back through pathOperationFinished(), which erases from it.
    QYLPathAccessQueue()->sync([&] {
        m_cancellingOperation = true;
        running.assign(m_pathOperations.begin(), m_pathOperations.end());
    });
    for (const QYLCBaseOperationPtr &operation : running) operation->cancel();
    QYLCDropboxBaseOperation::cancel();
    // Nothing that arrives later reaches the account.
    releaseSyncManager();
}
