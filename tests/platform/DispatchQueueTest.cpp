/*
 * Checks the dispatch queues: order on serial ones, barriers on concurrent ones, nested sync
 * calls, values tied to a queue, hops to the main thread, and the end of a queue or of the
 * application. Blocks mostly report through locals captured by reference, so a test has to wait
 * for them with drain, sync or waitFor before it reads the results or returns. Where blocks may
 * run on several threads at once, the counters they share are atomic.
 */
#include "platform/DispatchQueue.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(DispatchQueue, SerialRunsInOrderOneAtATime)
{
    auto q = DispatchQueue::createSerial("test.serial");
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<int> overlap{0};
    for (int i = 0; i < 50; ++i) {
        q->async([&, i] {
            // fetch_add returns the count before the addition, so anything but 0 means another
            // block is between here and the decrement.
            if (inside.fetch_add(1) != 0) overlap++;
            // The sleep widens the window in which a second block could be caught inside.
            std::this_thread::sleep_for(100us);
            // The vector has no lock. Only the queue running one block at a time keeps two pushes
            // apart.
            order.push_back(i);
            inside--;
        });
    }
    q->drain();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(overlap.load(), 0);
}

TEST(DispatchQueue, ReentrantSyncRunsInlineWithoutDeadlock)
{
    auto a = DispatchQueue::createSerial("test.a");
    auto b = DispatchQueue::createSerial("test.b");
    QStringList trace;
    a->sync([&] {
        trace << "a";
        a->sync([&] { trace << "a-a"; });          // A → A
        b->sync([&] {
            trace << "a-b";
            // A is still held by the outermost sync, which waits for B, which waits for this
            // block. Queuing it on A would wait forever, so it has to run inline.
            a->sync([&] { trace << "a-b-a"; });    // A → B → A
        });
        trace << "a-end";
    });
    EXPECT_EQ(trace, (QStringList{"a", "a-a", "a-b", "a-b-a", "a-end"}));

    // From a worker of A (async), the same chain neither deadlocks nor reorders what
    // was queued on A before it.
    std::vector<int> order;
    std::atomic<bool> done{false};
    a->async([&] {
        order.push_back(1);
        b->sync([&] { a->sync([&] { order.push_back(2); }); });
        order.push_back(3);
    });
    // This block may be queued while the first is still running. The nested sync on A runs inline
    // instead of lining up behind it, so 2 and 3 still come before 4.
    a->async([&] { order.push_back(4); done = true; });
    ASSERT_TRUE(TestSupport::waitFor([&] { return done.load(); }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(DispatchQueue, SyncFromOtherThreadWaitsForEarlierBlocks)
{
    auto q = DispatchQueue::createSerial("test.order");
    std::vector<int> order;
    // The sleep keeps this block unfinished while sync is called. A sync that ran its block
    // straight away on the calling thread would push 2 first.
    q->async([&] { std::this_thread::sleep_for(20ms); order.push_back(1); });
    q->sync([&] { order.push_back(2); });
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(DispatchQueue, BarrierRunsAloneOnConcurrentQueue)
{
    auto q = DispatchQueue::createConcurrent("test.concurrent", 4);
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::atomic<bool> barrierSawOthers{false};
    std::atomic<int> afterBarrierEarly{0};
    std::atomic<bool> barrierDone{false};
    for (int i = 0; i < 8; ++i) {
        q->async([&] {
            int now = ++running;
            int prev = maxRunning.load();
            // Keeps the highest count seen. A failed exchange loads the present maximum into prev:
            // with now 3, if another thread has just stored 2, the loop tries again, and if it has
            // stored 4, the loop ends.
            while (now > prev && !maxRunning.compare_exchange_weak(prev, now)) {}
            std::this_thread::sleep_for(10ms);
            --running;
        });
    }
    q->barrierAsync([&] {
        // Looked at twice: here for earlier blocks that have not ended, and after the sleep for
        // later ones let in too soon.
        if (running.load() != 0) barrierSawOthers = true;
        std::this_thread::sleep_for(10ms);
        if (running.load() != 0) barrierSawOthers = true;
        barrierDone = true;
    });
    for (int i = 0; i < 4; ++i) {
        q->async([&] { if (!barrierDone) afterBarrierEarly++; });
    }
    q->drain();
    EXPECT_GT(maxRunning.load(), 1);   // the plain blocks did run side by side
    EXPECT_FALSE(barrierSawOthers.load());
    EXPECT_EQ(afterBarrierEarly.load(), 0);
}

TEST(DispatchQueue, BlocksReadyTogetherRunSideBySideWithOneWorkerIdle)
{
    auto q = DispatchQueue::createConcurrent("test.together", 4);
    q->async([] {});
    q->drain();   // one worker, idle
    // Both blocks become ready at the barrier's end, in one go, while that worker still sleeps.
    // Each waits for the other to start: run one after the other, they would wait in vain.
    std::atomic<int> started{0};
    std::atomic<int> metTheOther{0};
    const auto block = [&] {
        ++started;
        // The deadline turns a queue that runs the blocks one by one into a failed check instead
        // of a hang.
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (started.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        if (started.load() == 2) ++metTheOther;
    };
    q->barrierSync([&] {
        q->async(block);
        q->async(block);
    });
    q->drain();
    // Run one after the other, the first block would give up after 2 s with started at 1 and only
    // the second would count, giving 1.
    EXPECT_EQ(metTheOther.load(), 2);
}

TEST(DispatchQueue, QueueSpecificValuesFollowTheChain)
{
    // The address of each variable is the key, not its value, so two separate objects are needed
    // although both hold 0.
    static const char keyA = 0, keyB = 0;
    auto a = DispatchQueue::createSerial("test.specA");
    auto b = DispatchQueue::createSerial("test.specB");
    a->setSpecific(&keyA, QStringLiteral("A"));
    b->setSpecific(&keyB, QStringLiteral("B"));
    EXPECT_FALSE(DispatchQueue::currentSpecific(&keyA).isValid());
    QString seenA, seenB, seenAInB;
    a->sync([&] {
        seenA = DispatchQueue::currentSpecific(&keyA).toString();
        b->sync([&] {
            seenB = DispatchQueue::currentSpecific(&keyB).toString();
            // B has no value for keyA. The lookup goes on to A, the queue whose block made this
            // sync call.
            seenAInB = DispatchQueue::currentSpecific(&keyA).toString();
            EXPECT_EQ(DispatchQueue::current(), b.get());
        });
    });
    EXPECT_EQ(seenA, "A");
    EXPECT_EQ(seenB, "B");
    EXPECT_EQ(seenAInB, "A");
}

TEST(DispatchQueue, MainThreadHop)
{
    ASSERT_TRUE(isMainThread());
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> done{false};
    DispatchQueue::global()->async([&] {
        EXPECT_FALSE(isMainThread());
        // The test occupies the main thread, so this block can run only while the waitFor below
        // lets the event loop turn.
        dispatchMainAsync([&] {
            ranOnMain = isMainThread();
            done = true;
        });
    });
    ASSERT_TRUE(TestSupport::waitFor([&] { return done.load(); }));
    EXPECT_TRUE(ranOnMain.load());

    bool inline_ = false;
    // Called on the main thread itself, so the block must run inline. Posting it and waiting would
    // block the very thread that has to run it.
    dispatchMainSync([&] { inline_ = isMainThread(); });
    EXPECT_TRUE(inline_);

    std::atomic<bool> late{false};
    dispatchMainAfter(20, [&] { late = true; });
    EXPECT_FALSE(late.load());
    EXPECT_TRUE(TestSupport::waitFor([&] { return late.load(); }));
}

TEST(DispatchQueue, DestroyedFromItsOwnBlock)
{
    std::atomic<bool> done{false};
    {
        auto q = DispatchQueue::createSerial("test.self");
        std::weak_ptr<DispatchQueue> weak = q;
        auto holder = std::make_shared<DispatchQueuePtr>(q);
        q.reset();
        (*holder)->async([holder, &done]() mutable {
            // The queue may be destroyed here on its own worker thread, so its end must not wait
            // for that thread. done is set afterwards, which shows that the reset came back.
            holder->reset();   // last owner goes away inside its own block
            done = true;
        });
    }
    EXPECT_TRUE(TestSupport::waitFor([&] { return done.load(); }));
}

TEST(DispatchOnce, RunsOnce)
{
    DispatchOnce once;
    std::atomic<int> count{0};
    std::vector<std::thread> threads;
    // Eight threads race for the same DispatchOnce. The joins come before the count is read, so a
    // late second run could not be missed.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { once([&] { count++; }); });
    for (auto &t : threads) t.join();
    EXPECT_EQ(count.load(), 1);
}

// A block still running on a global queue when the application object goes has ended by
// the time the application is gone, also when it waits for the main thread on its way.
TEST(DispatchQueue, GlobalBlocksEndBeforeTheApplicationGoes)
{
    for (const char *mode : {"plain", "main-call"}) {
        SCOPED_TRACE(mode);
        QProcess probe;
        // The probe is a process of its own, because ending the application object here would take
        // it away from the tests that follow.
        probe.start(QStringLiteral(FOLIVEX_GLOBAL_QUEUE_EXIT_PROBE), {QString::fromLatin1(mode)});
        ASSERT_TRUE(probe.waitForStarted(10000));
        const bool finished = probe.waitForFinished(20000);
        // A hung probe is ended and waited for before the assertion leaves the test, so no child
        // process stays behind.
        if (!finished) probe.kill(), probe.waitForFinished(5000);
        ASSERT_TRUE(finished) << "the probe hung";
        // Checked along with the exit code, which means something only if the process ended
        // normally and did not crash.
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    }
}
