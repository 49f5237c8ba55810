// The sync front object's three queues, their requests and cancels, the operation base and
// the paths of transfers, with small operations that finish on command or on a timer.
#include "TestSupport.h"
#include "platform/AppPaths.h"
#include "sync/QYLCDropboxBaseOperation.h"
#include "sync/QYLCManagerImpl.h"
#include "sync/QYLCSyncImpl.h"
#include "sync/QYLPathAccessQueue.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace {

using Log = std::shared_ptr<QStringList>;

// Records what passes through it; finishes when told, or by itself after `selfFinishMs`.
class TestOperation : public QYLCBaseOperation {
public:
    // The front object defaults to null, so an operation built without one works in a queue but
    // has no way to the account. In the initializers the inner names are the parameters, so each
    // argument is moved into the member of the same name.
    TestOperation(QString name, Log log, std::shared_ptr<QYLCSync> sync = nullptr, QYLCFileItemPtr row = nullptr)
        : QYLCBaseOperation(std::move(sync)), name(std::move(name)), log(std::move(log)), row(std::move(row))
    {
    }
    QYLCFileItemPtr getFileItem() const override { return row; }
    void start() override
    {
        // The list behind the log has no lock, so a start on a worker thread leaves no entry; only
        // the one on the main thread is written down.
        if (isMainThread()) log->append(name + QStringLiteral(" start"));
        QYLCBaseOperation::start();
    }
    void cancel() override
    {
        log->append(name + QStringLiteral(" cancel"));
        QYLCBaseOperation::cancel();
    }
    void finish(const std::optional<QYLError> &error) override
    {
        // Checked before the base call, because afterwards isFinished() may already be true. A
        // repeated finish therefore adds no second entry.
        if (!isFinished()) log->append(name + QStringLiteral(" finish"));
        QYLCBaseOperation::finish(error);
    }
    using QYLCBaseOperation::finish;
    using QYLCBaseOperation::sendAfterDelay;

    QString name;
    Log log;
    QYLCFileItemPtr row;
    // Negative means no timer: the test must finish or cancel the operation, or its queue never
    // drains. Set it before the operation is queued, since main() reads it just once.
    int selfFinishMs = -1;
    // The thread main() ran on; null as long as the operation has not got that far, as with one
    // cancelled while waiting.
    QThread *mainThread = nullptr;

protected:
    void main() override
    {
        log->append(name + QStringLiteral(" main"));
        mainThread = QThread::currentThread();
        // The lambda holds a bare this, which relies on sendAfterDelay dropping the message when
        // the operation is destroyed first. A test below checks that rule.
        if (selfFinishMs >= 0) sendAfterDelay(selfFinishMs, [this] { finish(); });
    }
};

// Passes no front object, so these operations suit tests of queueing and cancelling; those that
// need the account construct TestOperation directly.
std::shared_ptr<TestOperation> operation(const QString &name, const Log &log, QYLCFileItemPtr row = nullptr)
{
    return std::make_shared<TestOperation>(name, log, nullptr, std::move(row));
}

// A front object whose full syncs are test operations named F1, F2, ...
class TestSync : public QYLCSyncImpl {
public:
    using QYLCSyncImpl::QYLCSyncImpl;
    Log log = std::make_shared<QStringList>();
    // Strong references, so a test can still inspect a full sync after the queue has let it go.
    // Index 0 holds F1, index 1 holds F2.
    QList<std::shared_ptr<TestOperation>> fullSyncs;

protected:
    QYLCBaseOperationPtr makeFullSyncOperation() override
    {
        // The number is taken before the append: with an empty list the name is F1.
        // shared_from_this() needs the object to be owned by a shared_ptr, which SetUp provides.
        // Operation and front object then hold each other until the operation finishes and
        // releases its side, so each full sync a test starts has to be finished or cancelled.
        auto fullSync = std::make_shared<TestOperation>(QStringLiteral("F%1").arg(fullSyncs.size() + 1), log,
                                                        shared_from_this());
        fullSyncs << fullSync;
        return fullSync;
    }
};

class SyncFrontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the manager is created, so that the account starts from a new home and not
        // from what an earlier test left.
        TestSupport::freshHome();
        manager = QYLCManagerImpl::create(7, QStringLiteral("u1"));
        ASSERT_TRUE(manager);
        // A second front object beside the manager's own syncManager(). It gets a bare pointer to
        // the manager; as sync is declared after manager, it is destroyed first.
        sync = std::make_shared<TestSync>(manager.get());
    }
    // Finishing an operation does not take it off the queue at once, so tests wait here for the
    // count to reach 0 before they end or read the final log.
    bool drained(AsyncOperationQueue *queue)
    {
        return TestSupport::waitFor([queue] { return queue->operationCount() == 0; });
    }
    std::shared_ptr<QYLCManagerImpl> manager;
    std::shared_ptr<TestSync> sync;
};

QYLCFileItemPtr rowWithID(const QString &fileID)
{
    auto row = std::make_shared<QYLCFileItem>();
    row->fileID = fileID;
    return row;
}

} // namespace

TEST_F(SyncFrontTest, ANewFullSyncRequestReplacesTheWaitingOneAndLeavesTheRunningOne)
{
    // The queue is idle, so the first request starts inside the call, while the second has to wait
    // behind it.
    sync->performFullSyncRequestWithCloud();
    sync->performFullSyncRequestWithCloud();
    ASSERT_EQ(sync->fullSyncs.size(), 2);
    const auto running = sync->fullSyncs[0], dropped = sync->fullSyncs[1];
    ASSERT_TRUE(running->isExecuting());

    sync->performFullSyncRequestWithCloud();
    ASSERT_EQ(sync->fullSyncs.size(), 3);
    EXPECT_TRUE(running->isExecuting());
    EXPECT_FALSE(running->isCancelled());
    EXPECT_TRUE(dropped->isCancelled());
    // The dropped request still counts: a cancelled operation that waits keeps its place until its
    // turn comes. Hence one running, one cancelled and one new.
    EXPECT_EQ(sync->folderSyncPathOperationOperationQueue()->operationCount(), 3);
    EXPECT_EQ(sync->fullSyncRequests(), 3);

    running->finish();
    ASSERT_TRUE(TestSupport::waitFor([&] { return sync->fullSyncs[2]->isExecuting(); }));
    sync->fullSyncs[2]->finish();
    ASSERT_TRUE(drained(sync->folderSyncPathOperationOperationQueue()));
    // F2 has a start and a finish but no main: its turn came after F1, and it ended there without
    // doing work. Only then could F3 start.
    EXPECT_EQ(*sync->log, (QStringList{"F1 start", "F1 main", "F2 cancel", "F1 finish", "F2 start", "F2 finish", "F3 start",
                                       "F3 main", "F3 finish"}));
}

TEST_F(SyncFrontTest, CancellingAnUploadOfAFileIDCancelsOnlyTheFirstUploadOfIt)
{
    const Log log = std::make_shared<QStringList>();
    const auto remove = operation(QStringLiteral("delete"), log);
    const auto first = operation(QStringLiteral("up1"), log, rowWithID(QStringLiteral("/a.pdf")));
    const auto second = operation(QStringLiteral("up2"), log, rowWithID(QStringLiteral("/a.pdf")));
    // Differs from the other two only in letter case, which shows that file IDs are compared
    // exactly.
    const auto other = operation(QStringLiteral("up3"), log, rowWithID(QStringLiteral("/A.pdf")));
    // The delete has no row and stands first, so the search has to pass over a null row and then a
    // foreign ID before it meets up1.
    for (const auto &op : {remove, other, first, second}) sync->putOperationQueue()->addOperation(op);

    sync->cancelUploadInProgressForFileID(QStringLiteral("/a.pdf"));
    EXPECT_FALSE(remove->isCancelled());
    EXPECT_FALSE(other->isCancelled());
    EXPECT_TRUE(first->isCancelled());
    EXPECT_FALSE(second->isCancelled());
    // None of these operations has a timer, so the remaining ones must be cancelled for the queue
    // to drain.
    sync->cancelSyncInProgress();
    ASSERT_TRUE(drained(sync->putOperationQueue()));
}

TEST_F(SyncFrontTest, DownloadsAloneAreNoSyncInProgressAnUploadIs)
{
    const Log log = std::make_shared<QStringList>();
    const auto download = operation(QStringLiteral("down"), log);
    const auto waitingDownload = operation(QStringLiteral("down2"), log);
    sync->downloadOperationQueue()->addOperation(download);
    sync->downloadOperationQueue()->addOperation(waitingDownload);
    // Holds with one download running and another waiting.
    EXPECT_FALSE(sync->isSyncInProgress());

    const auto running = operation(QStringLiteral("up1"), log);
    const auto waiting = operation(QStringLiteral("up2"), log);
    sync->putOperationQueue()->addOperation(running);
    sync->putOperationQueue()->addOperation(waiting);
    EXPECT_TRUE(sync->isSyncInProgress());
    running->finish();
    // Finished right after the first, without waiting for its start; the queue must still empty
    // itself.
    waiting->finish();
    ASSERT_TRUE(drained(sync->putOperationQueue()));
    EXPECT_FALSE(sync->isSyncInProgress());

    sync->performFullSyncRequestWithCloud();
    EXPECT_TRUE(sync->isSyncInProgress());
    // Also ends the two downloads from the start of the test, which is why their queue can be
    // expected to drain below.
    sync->cancelSyncInProgress();
    ASSERT_TRUE(drained(sync->folderSyncPathOperationOperationQueue()));
    ASSERT_TRUE(drained(sync->downloadOperationQueue()));
    EXPECT_FALSE(sync->isSyncInProgress());
}

TEST_F(SyncFrontTest, CancellingTheSyncCancelsFullSyncsThenUploadsThenDownloads)
{
    // All three operations write to the one log, so the order across different queues can be
    // compared.
    const Log log = sync->log;
    sync->downloadOperationQueue()->addOperation(operation(QStringLiteral("down"), log));
    sync->putOperationQueue()->addOperation(operation(QStringLiteral("up"), log));
    sync->performFullSyncRequestWithCloud();
    // Removes the start and main entries written while queueing.
    log->clear();

    sync->cancelSyncInProgress();
    const QStringList cancels = log->filter(QStringLiteral(" cancel"));
    // The operations were queued in the opposite order, so this sequence can only come from the
    // cancelling itself. Each cancel also writes a finish entry, which the filter leaves out.
    EXPECT_EQ(cancels, (QStringList{"F1 cancel", "up cancel", "down cancel"}));
    ASSERT_TRUE(drained(sync->folderSyncPathOperationOperationQueue()));
    ASSERT_TRUE(drained(sync->putOperationQueue()));
    ASSERT_TRUE(drained(sync->downloadOperationQueue()));
}

TEST_F(SyncFrontTest, TheAccountsFrontObjectRunsTheQueues)
{
    EXPECT_NE(std::dynamic_pointer_cast<QYLCSyncImpl>(manager->syncManager()), nullptr);
    // No operation of a cloud is there yet: the requests queue nothing.
    manager->syncManager()->performFullSyncRequestWithCloud();
    manager->syncManager()->performDownloadFileRequestWithCloud(rowWithID(QStringLiteral("/a.pdf")));
    EXPECT_FALSE(manager->syncManager()->isSyncInProgress());
    // A request is counted even when it leads to no operation.
    EXPECT_EQ(manager->syncManager()->fullSyncRequests(), 1);
}

TEST_F(SyncFrontTest, AFrontObjectKeptByAnOperationNoLongerReachesAGoneAccount)
{
    const Log log = std::make_shared<QStringList>();
    // Hides the fixture's sync: this one belongs to the manager, so the manager's end affects its
    // queues.
    const auto sync = std::dynamic_pointer_cast<QYLCSyncImpl>(manager->syncManager());
    ASSERT_TRUE(sync);
    const auto held = std::make_shared<TestOperation>(QStringLiteral("held"), log, sync);
    const auto cancelable = std::make_shared<TestOperation>(QStringLiteral("up"), log, sync);
    held->setCancelable(false);
    sync->downloadOperationQueue()->addOperation(held);
    sync->putOperationQueue()->addOperation(cancelable);
    // Dropping the account cancels what can be cancelled. The upload finishes within this call,
    // while the held operation stays unfinished and keeps the front object alive.
    manager.reset();
    EXPECT_TRUE(cancelable->isFinished());
    EXPECT_EQ(held->syncManager(), sync);
    EXPECT_EQ(sync->getCloudManager(), nullptr);
    // Without an account there is no mirror root to build on, so the result is an empty string,
    // and callers have to check for it.
    EXPECT_TRUE(sync->generateFileCachePathWithExtension(QStringLiteral("pdf")).isEmpty());
    held->finish();
    ASSERT_TRUE(drained(sync->downloadOperationQueue()));
}

// ---- the operation base

TEST_F(SyncFrontTest, AnOperationThatIsNotCancelableIgnoresCancelAndFinishesByItself)
{
    const Log log = std::make_shared<QStringList>();
    const auto op = operation(QStringLiteral("op"), log);
    op->setCancelable(false);
    op->selfFinishMs = 20;
    sync->putOperationQueue()->addOperation(op);
    op->cancel();
    EXPECT_FALSE(op->isCancelled());
    // Adding to an idle queue has already started it, so the cancel hits a running operation. The
    // 20 ms timer can fire only once drained() runs the event loop.
    EXPECT_TRUE(op->isExecuting());
    EXPECT_FALSE(op->isFinished());
    ASSERT_TRUE(drained(sync->putOperationQueue()));
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->isCancelled());
}

TEST_F(SyncFrontTest, ACancelledRunningOperationFinishesInsideCancel)
{
    const Log log = std::make_shared<QStringList>();
    const auto op = operation(QStringLiteral("op"), log);
    int executingChanges = 0, finishedChanges = 0;
    // Connected before the operation is queued, because addOperation starts it at once and the
    // first change would be missed.
    QObject::connect(op.get(), &QYLCBaseOperation::isExecutingChanged, [&] { ++executingChanges; });
    QObject::connect(op.get(), &QYLCBaseOperation::isFinishedChanged, [&] { ++finishedChanges; });
    sync->putOperationQueue()->addOperation(op);
    op->cancel();
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->isExecuting());
    // One change to true at the start and one back to false when cancel finishes the operation.
    EXPECT_EQ(executingChanges, 2);
    EXPECT_EQ(finishedChanges, 1);
    ASSERT_TRUE(drained(sync->putOperationQueue()));
}

TEST_F(SyncFrontTest, AWaitingOperationThatWasCancelledFinishesAtStartWithoutRunning)
{
    const Log log = std::make_shared<QStringList>();
    const auto first = operation(QStringLiteral("first"), log);
    const auto waiting = operation(QStringLiteral("waiting"), log);
    sync->downloadOperationQueue()->addOperation(first);
    sync->downloadOperationQueue()->addOperation(waiting);
    waiting->cancel();
    // Cancelling only marks a waiting operation; start() is what finishes it, once the queue
    // reaches it.
    EXPECT_FALSE(waiting->isFinished());
    first->finish();
    ASSERT_TRUE(drained(sync->downloadOperationQueue()));
    EXPECT_TRUE(waiting->isFinished());
    EXPECT_EQ(log->filter(QStringLiteral("waiting")),
              (QStringList{"waiting cancel", "waiting start", "waiting finish"}));
}

TEST_F(SyncFrontTest, StartOnAWorkerThreadRunsTheWorkOnTheMainThread)
{
    const Log log = std::make_shared<QStringList>();
    const auto op = operation(QStringLiteral("op"), log);
    std::thread worker([op] { op->start(); });
    // The main thread is blocked here, so start() must hand the work over and return; waiting for
    // the main thread would deadlock. The work runs in the waitFor below.
    worker.join();
    ASSERT_TRUE(TestSupport::waitFor([&] { return log->contains(QStringLiteral("op main")); }));
    EXPECT_EQ(op->mainThread, QCoreApplication::instance()->thread());
    std::thread finisher([op] { op->finish(); });
    finisher.join();
    ASSERT_TRUE(TestSupport::waitFor([&] { return op->isFinished(); }));
}

TEST_F(SyncFrontTest, FinishReportsOnceToTheFullSyncThatWaitsForIt)
{
    struct Owner : QYLCSyncOperationDelegate {
        QList<QYLCBaseOperation *> finished;
        void pathOperationFinished(QYLCBaseOperation *operation) override { finished << operation; }
    };
    const auto owner = std::make_shared<Owner>();
    const Log log = std::make_shared<QStringList>();
    const auto op = operation(QStringLiteral("op"), log);
    op->setFolderSyncPathOperation(owner);
    // Started without a queue, so the report to the owner comes from the operation itself.
    op->start();
    op->finish(QYLError());
    // Neither this finish nor the cancel after it may report again, so the owner's list keeps a
    // single entry.
    op->finish();
    op->cancel();
    EXPECT_EQ(owner->finished, (QList<QYLCBaseOperation *>{op.get()}));
}

TEST_F(SyncFrontTest, AFinishedOperationLetsGoOfItsFrontObject)
{
    sync->performFullSyncRequestWithCloud();
    const auto fullSync = sync->fullSyncs[0];
    EXPECT_EQ(fullSync->syncManager(), sync);
    fullSync->cancel();
    // This release breaks the circle in which the front object lists the operation and the
    // operation holds the front object.
    EXPECT_EQ(fullSync->syncManager(), nullptr);
    ASSERT_TRUE(drained(sync->folderSyncPathOperationOperationQueue()));
}

TEST_F(SyncFrontTest, ADelayedMessageDoesNotFireOnceItsOperationIsGone)
{
    const Log log = std::make_shared<QStringList>();
    auto op = operation(QStringLiteral("op"), log);
    auto fired = std::make_shared<bool>(false);
    // A bare pointer on purpose: a shared_ptr in the lambda would keep the operation alive and the
    // message would rightly fire. The flag is shared so that it outlives either order of events.
    TestOperation *raw = op.get();
    op->sendAfterDelay(10, [raw, fired] {
        raw->log->append(QStringLiteral("late"));
        *fired = true;
    });
    op.reset();
    // A second operation's message fires, so the loop has run past the first one's time.
    auto witness = operation(QStringLiteral("witness"), log);
    bool witnessed = false;
    witness->sendAfterDelay(40, [&] { witnessed = true; });
    ASSERT_TRUE(TestSupport::waitFor([&] { return witnessed; }));
    EXPECT_FALSE(*fired);
}

// ---- paths

TEST_F(SyncFrontTest, ATemporaryUploadFileCopiesTheFileAndAMissingOneStillGetsAPath)
{
    const QString source = QDir(AppPaths::documents()).filePath(QStringLiteral("upload.pdf"));
    QDir().mkpath(AppPaths::documents());
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4 body");
    // Closing writes the buffered bytes to disk; otherwise the copy could come out short.
    file.close();

    const QString copy = sync->createTempUploadFile(source);
    EXPECT_EQ(QFileInfo(copy).absolutePath(), QFileInfo(AppPaths::tmp()).absoluteFilePath());
    QFile copied(copy);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("%PDF-1.4 body"));
    // Closed before the deletion, since Windows refuses to delete an open file.
    copied.close();
    sync->deleteTempFile(copy);
    EXPECT_FALSE(QFileInfo::exists(copy));

    const QString missing = sync->createTempUploadFile(QDir(AppPaths::documents()).filePath(QStringLiteral("gone.pdf")));
    EXPECT_FALSE(missing.isEmpty());
    EXPECT_EQ(QFileInfo(missing).absolutePath(), QFileInfo(AppPaths::tmp()).absoluteFilePath());
    // A missing source gives no error and no empty path, so a caller learns of it only by looking
    // for the file.
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_NE(missing, copy);
}

TEST_F(SyncFrontTest, ACachePathIsOneNewNameInsideTheMirrorRoot)
{
    const QString root = QFileInfo(manager->getCacheDataRootPath()).absoluteFilePath();
    struct Case {
        QString extension;
        QString suffix;
    };
    // An extension is kept whole or dropped whole. Letters and digits such as jpeg2 stay; slashes
    // and dots go, as they could lead out of the root; 17 plain letters go for their length.
    for (const Case &c : {Case{"pdf", "pdf"}, Case{"", ""}, Case{"x/../../y", ""}, Case{"..", ""},
                          Case{"abcdefghijklmnopq", ""}, Case{"jpeg2", "jpeg2"}}) {
        const QString path = sync->generateFileCachePathWithExtension(c.extension);
        SCOPED_TRACE(c.extension.toStdString() + " -> " + path.toStdString());
        const QFileInfo info(path);
        EXPECT_EQ(info.absolutePath(), root);
        // cleanPath changes nothing, so the path has no "..", doubled slash or similar part left
        // in it.
        EXPECT_EQ(QDir::cleanPath(path), path);
        EXPECT_EQ(info.suffix(), c.suffix);
        EXPECT_EQ(info.completeBaseName().size(), 36);
        // Only a name is handed out and no file is created, so a second call must differ by the
        // name itself, as checked next.
        EXPECT_FALSE(info.exists());
        EXPECT_NE(sync->generateFileCachePathWithExtension(c.extension), path);
    }
    EXPECT_TRUE(QFileInfo(root).isDir());
}

TEST(PathAccessQueueTest, OneQueueForTheProcessThatRunsANestedBlockDirectly)
{
    const DispatchQueuePtr queue = QYLPathAccessQueue();
    ASSERT_TRUE(queue);
    EXPECT_EQ(QYLPathAccessQueue(), queue);
    EXPECT_EQ(queue->label(), QStringLiteral("PathAccessQueue"));
    int depth = 0;
    queue->sync([&] {
        ++depth;
        // On a plain serial queue this inner sync would wait for the outer block, which waits for
        // it. The queue has to notice that it is already inside and run the block in place.
        QYLPathAccessQueue()->sync([&] { ++depth; });
    });
    EXPECT_EQ(depth, 2);
}

// ---- the Dropbox operation base

namespace {

class TestDropboxOperation : public QYLCDropboxBaseOperation {
public:
    using QYLCDropboxBaseOperation::QYLCDropboxBaseOperation;
    int loadFailures = 0;
    void restClientLoadMetadataFailed(const QYLError &) override { ++loadFailures; }
};

} // namespace

TEST_F(SyncFrontTest, ADropboxOperationHasOneClientReportingToItAndTheAccountsDatabase)
{
    const auto op = std::make_shared<TestDropboxOperation>(sync);
    QYLDropboxClient *client = op->client();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(op->client(), client);
    // As a QObject child the client is deleted together with the operation, so the pointer must
    // not be kept longer than that.
    EXPECT_EQ(client->parent(), op.get());
    EXPECT_EQ(op->getDatabase(), manager->getCloudDatabase());
    EXPECT_TRUE(op->serverMetadata().path.isEmpty());

    sync->putOperationQueue()->addOperation(op);
    ASSERT_TRUE(op->isExecuting());
    op->cancel();
    EXPECT_TRUE(op->isFinished());
    // The database is reachable only while the operation is unfinished, so anything that runs late
    // has to expect null.
    EXPECT_EQ(op->getDatabase(), nullptr);
    ASSERT_TRUE(drained(sync->putOperationQueue()));
}

TEST_F(SyncFrontTest, ADropboxOperationThatIsNotCancelableKeepsRunning)
{
    const auto op = std::make_shared<TestDropboxOperation>(sync);
    op->setCancelable(false);
    // Creates the client before the start, so the refused cancel is tried on an operation that
    // already has one.
    op->client();
    sync->putOperationQueue()->addOperation(op);
    op->cancel();
    EXPECT_TRUE(op->isExecuting());
    EXPECT_FALSE(op->isCancelled());
    op->finish();
    ASSERT_TRUE(drained(sync->putOperationQueue()));
}
