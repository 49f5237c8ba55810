// The serial queue of operations that finish later: one at a time in order, a later finish
// holding the next, cancels of the waiting ones, and the drained signal once per draining.
#include "TestSupport.h"
#include "platform/AsyncOperationQueue.h"
#include "platform/DispatchQueue.h"
#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace {
// Records its start; finishes at once when told to, else when the test says so.
struct Step : AsyncOperation {
    Step(QStringList *log, QString name, bool atOnce) : log(log), name(std::move(name)), atOnce(atOnce) {}
    void start() override
    {
        log->append(name);
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        if (atOnce) finish();
    }
    QStringList *log;
    QString name;
    bool atOnce;
    bool onMainThread = false;
};
}

TEST(AsyncOperationQueue, OneAtATimeInOrderALaterFinishHoldingTheNext)
{
    QStringList log;
    AsyncOperationQueue queue;
    int drained = 0;
    QObject::connect(&queue, &AsyncOperationQueue::drained, [&] { ++drained; });
    auto a = std::make_shared<Step>(&log, "a", false);
    auto b = std::make_shared<Step>(&log, "b", true);
    auto c = std::make_shared<Step>(&log, "c", false);
    queue.addOperation(a);
    queue.addOperation(b);
    queue.addOperation(c);
    EXPECT_EQ(queue.operationCount(), 3);
    TestSupport::waitFor([] { return false; }, 50);
    EXPECT_EQ(log, QStringList{"a"});   // b waits for a
    EXPECT_TRUE(a->onMainThread);
    // a finishes on another thread; b runs and finishes at once; c starts and holds.
    std::thread([a] { a->finish(); }).join();
    ASSERT_TRUE(TestSupport::waitFor([&] { return log.size() == 3; }));
    EXPECT_EQ(log, QStringList({"a", "b", "c"}));
    EXPECT_EQ(queue.operationCount(), 1);
    EXPECT_EQ(drained, 0);
    c->finish();
    c->finish();   // a second finish changes nothing
    ASSERT_TRUE(TestSupport::waitFor([&] { return drained == 1; }));
    TestSupport::waitFor([] { return false; }, 30);
    EXPECT_EQ(drained, 1);
    EXPECT_EQ(queue.operationCount(), 0);
}

TEST(AsyncOperationQueue, ACancelMarksTheWaitingOnesWhichFinishWithoutRunning)
{
    QStringList log;
    AsyncOperationQueue queue;
    int drained = 0;
    QObject::connect(&queue, &AsyncOperationQueue::drained, [&] { ++drained; });
    auto a = std::make_shared<Step>(&log, "a", false);
    auto b = std::make_shared<Step>(&log, "b", false);
    auto c = std::make_shared<Step>(&log, "c", false);
    for (const auto &op : {a, b, c}) queue.addOperation(op);
    queue.cancelAllOperations();
    EXPECT_TRUE(a->isCancelled());
    EXPECT_TRUE(c->isCancelled());
    a->finish();   // the running one ends when it says so
    ASSERT_TRUE(TestSupport::waitFor([&] { return drained == 1; }));
    EXPECT_EQ(log, QStringList{"a"});
    EXPECT_TRUE(b->isFinished());
    EXPECT_TRUE(c->isFinished());
}

TEST(AsyncOperationQueue, TheDrainedSignalComesOnceAlsoWhenTheLastFinishesAtOnce)
{
    QStringList log;
    AsyncOperationQueue queue;
    int drained = 0;
    QObject::connect(&queue, &AsyncOperationQueue::drained, [&] { ++drained; });
    queue.addOperation(std::make_shared<Step>(&log, "a", true));
    // Counted before the finish is heard: a caller that reads the count after connecting
    // still sees the operation and hears the signal.
    EXPECT_EQ(queue.operationCount(), 1);
    ASSERT_TRUE(TestSupport::waitFor([&] { return drained == 1; }));
    TestSupport::waitFor([] { return false; }, 30);
    EXPECT_EQ(drained, 1);
    // The queue is used again: one more signal for the next draining.
    queue.addOperation(std::make_shared<Step>(&log, "b", true));
    ASSERT_TRUE(TestSupport::waitFor([&] { return drained == 2; }));
    EXPECT_EQ(log, QStringList({"a", "b"}));
}
