#include "foundation/QYLOperationQueue.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {
// Holds a queue's only worker until release() is called.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<bool> entered{false};
    void wait()
    {
        entered = true;
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return open; });
    }
    void release()
    {
        { std::lock_guard<std::mutex> l(m); open = true; }
        cv.notify_all();
    }
};
}

TEST(QYLOperationQueue, HigherPriorityOvertakesWaitingWork)
{
    QYLOperationQueue q;
    Gate gate;
    std::vector<char> order;
    std::mutex orderMutex;
    auto record = [&](char c) { std::lock_guard<std::mutex> l(orderMutex); order.push_back(c); };
    q.queueNormalPriorityBlock([&] { gate.wait(); });
    ASSERT_TRUE(TestSupport::waitFor([&] { return gate.entered.load(); }));
    q.queueLowPriorityBlock([&] { record('A'); });
    q.queueNormalPriorityBlock([&] { record('B'); });
    q.queueHighPriorityBlock([&] { record('C'); });
    q.queueBlock([&] { record('D'); }, 4);       // equal priority: queueing order
    gate.release();
    q.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<char>{'C', 'D', 'B', 'A'}));
}

TEST(QYLOperationQueue, CancelAllBeforeStartRunsNothing)
{
    QYLOperationQueue q;
    Gate gate;
    std::atomic<int> called{0};
    q.queueHighPriorityBlock([&] { gate.wait(); });
    ASSERT_TRUE(TestSupport::waitFor([&] { return gate.entered.load(); }));
    for (int i = 0; i < 5; ++i) q.queueNormalPriorityBlock([&] { called++; });
    q.cancelAllOperations();
    gate.release();
    q.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(called.load(), 0);
    // New closures can be queued at once after a cancel.
    q.queueLowPriorityBlock([&] { called++; });
    q.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(called.load(), 1);
}

TEST(QYLOperationQueue, NeverTwoClosuresOfOneInstanceAtOnceButInstancesRunInParallel)
{
    QYLOperationQueue a, b;
    std::atomic<int> insideA{0}, overlapA{0};
    for (int i = 0; i < 40; ++i) {
        a.queueBlock([&] {
            if (insideA.fetch_add(1) != 0) overlapA++;
            std::this_thread::sleep_for(200us);
            insideA--;
        }, (i % 3 - 1) * 4);
    }
    // a and b block on each other: only parallel instances can finish this.
    // Run one after the other, the first would give up waiting and the test would fail.
    std::atomic<bool> aIn{false}, bIn{false}, aSawB{false}, bSawA{false};
    a.queueNormalPriorityBlock([&] { aIn = true; aSawB = TestSupport::waitFor([&] { return bIn.load(); }, 5000); });
    b.queueNormalPriorityBlock([&] { bIn = true; bSawA = TestSupport::waitFor([&] { return aIn.load(); }, 5000); });
    a.waitUntilAllOperationsAreFinished();
    b.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(overlapA.load(), 0);
    EXPECT_TRUE(aSawB.load());
    EXPECT_TRUE(bSawA.load());
}

TEST(QYLOperationQueue, SharedInstanceIsOne)
{
    QYLOperationQueue &s1 = QYLOperationQueue::shareQueue();
    QYLOperationQueue &s2 = QYLOperationQueue::shareQueue();
    EXPECT_EQ(&s1, &s2);
    EXPECT_EQ(s1.maxConcurrentOperationCount(), 1);
    QYLOperationQueue own;
    EXPECT_NE(&own, &s1);
    std::atomic<bool> ran{false};
    QYLOperationQueue::queueHighPriorityBlockOnShared([&] { ran = true; });
    s1.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(ran.load());
}
