// The download queue of container files: files already here, retries with their pauses on a
// fake clock, and how many downloads run at once.
#include "ContainerFake.h"
#include "TestSupport.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLContainerProvider.h"
#include "store/QYLFileManager.h"
#include "store/iCloudDownloadManager.h"
#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>

namespace {

// A container whose every item under its folder is a placeholder; reads fail, or wait at a gate.
class GatedContainer : public QYLSignedOutContainerProvider {
public:
    explicit GatedContainer(QString folder) : m_folder(std::move(folder)) {}
    QUrl containerURL() const override { return QUrl::fromLocalFile(m_folder); }
    // The slash after the folder keeps a sibling such as Container2/a.pdf from counting as an item
    // of the container.
    bool isInContainer(const QUrl &url) const override { return url.toLocalFile().startsWith(m_folder + '/'); }
    // Local means no more than outside the folder, so an item still counts as a placeholder after
    // a read of it has succeeded.
    bool isLocal(const QUrl &url) const override { return !isInContainer(url); }
    std::shared_ptr<QYLContainerCoordinator> newCoordinator() override
    {
        class Coordinator : public QYLContainerCoordinator {
        public:
            // The coordinator keeps a bare pointer, so the container has to outlive every
            // coordinator it hands out.
            explicit Coordinator(GatedContainer *c) : m_c(c) {}
            bool coordinateReadingItemAtURL(const QUrl &, QYLError *error) override { return m_c->read(error); }
            void cancel() override {}

        private:
            GatedContainer *m_c;
        };
        return std::make_shared<Coordinator>(this);
    }
    // Counts the read, waits until the gate is open and then gives the result that fail asks for.
    // With the gate open from the start the wait returns at once and the lock is held throughout,
    // so running goes no higher than 1.
    bool read(QYLError *error)
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++reads;
        ++running;
        maxRunning = std::max(maxRunning, running);
        // The wait gives the mutex up while the gate is closed. Without that a second read could
        // not enter and be counted, and running would stay at 1.
        cv.wait(lock, [&] { return open; });
        --running;
        // The number is the container's total of reads, not a count per item, so it equals the
        // attempt only while a single item has been read.
        if (fail) QYLError::set(error, QStringLiteral("NSCocoaErrorDomain"), 4, QStringLiteral("attempt %1").arg(reads));
        return !fail;
    }
    // Opens the gate for good: every read waiting at it goes on, and later ones pass straight
    // through.
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }

    // Guards the flags and counters below while reads are under way. The tests touch them without
    // it only before the downloads start or after their completions have come.
    std::mutex mutex;
    std::condition_variable cv;
    bool open = true, fail = false;
    int reads = 0, running = 0, maxRunning = 0;

private:
    QString m_folder;
};

class DownloadQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        container = std::make_shared<GatedContainer>(QDir(TestSupport::freshHome()).filePath(QStringLiteral("Container")));
        QYLContainerProvider::install(container);
        // The queue hands its pauses to this function, which only adds them up, so a test with
        // retries takes no real waiting time.
        queue.setSleep([this](int ms) { pausedMs += ms; });
    }
    // The installed container is shared by the whole process, so it is taken out again before the
    // next test.
    void TearDown() override { QYLContainerProvider::install(nullptr); }
    QUrl item(const QString &name) const { return QUrl::fromLocalFile(container->containerURL().toLocalFile() + '/' + name); }

    // Declared before the queue and therefore destroyed after it, which matters because the
    // coordinators point at the container without owning it.
    std::shared_ptr<GatedContainer> container;
    iCloudDownloadManager queue;
    std::atomic<int> pausedMs{0};
};

TEST_F(DownloadQueueTest, AFileOutsideTheContainerAnswersAtOnceAndQueuesNothing)
{
    int calls = 0;
    // Starts out as an error, so a null value afterwards shows that the completion really assigned
    // it.
    QYLError got(QStringLiteral("x"), 1);
    queue.startDownloadFileAtURL(QUrl::fromLocalFile(TestSupport::home() + QStringLiteral("/a.pdf")), [&](const QYLError &e) {
        ++calls;
        got = e;
    });
    // Checked without any waiting: the completion has to run before startDownloadFileAtURL
    // returns.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(got.isNull());
    EXPECT_EQ(queue.operationCount(), 0);
    EXPECT_EQ(container->reads, 0);

    // The store's request goes the same way.
    calls = 0;
    QYLFileManager::requestDownloadFileAt(QUrl::fromLocalFile(TestSupport::home() + QStringLiteral("/a.pdf")),
                                          [&](const QYLError &e) { calls += e.isNull() ? 1 : 100; });
    // An error would add 100 instead of 1, so this one comparison checks both the single call and
    // the missing error.
    EXPECT_EQ(calls, 1);
}

TEST_F(DownloadQueueTest, APlaceholderThatCannotComeDownGivesTheLastErrorAfterFiveAttempts)
{
    container->fail = true;
    std::atomic<int> calls{0};
    QYLError got;
    bool onMain = false;
    queue.startDownloadFileAtURL(item(QStringLiteral("r.pdf")), [&](const QYLError &e) {
        got = e;
        onMain = isMainThread();
        // Counted last, because the test waits for this counter and then reads got and onMain,
        // which must be set by then.
        ++calls;
    });
    ASSERT_TRUE(TestSupport::waitFor([&] { return calls.load() == 1; }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(container->reads, 5);
    // Only the sum of the pauses over the five attempts is checked, not how it is divided among
    // them.
    EXPECT_EQ(pausedMs.load(), 2500);
    EXPECT_EQ(got.code(), 4);
    // The text comes from the fifth read, which shows that the last error is reported and not the
    // first.
    EXPECT_EQ(got.message(), QStringLiteral("attempt 5"));

    // One that comes down at the first read answers with no error, without a pause.
    container->fail = false;
    pausedMs = 0;
    queue.startDownloadFileAtURL(item(QStringLiteral("s.pdf")), [&](const QYLError &e) {
        got = e;
        ++calls;
    });
    ASSERT_TRUE(TestSupport::waitFor([&] { return calls.load() == 2; }));
    EXPECT_TRUE(got.isNull());
    // Five reads from the failing item plus one for this item.
    EXPECT_EQ(container->reads, 6);
    EXPECT_EQ(pausedMs.load(), 0);
}

TEST_F(DownloadQueueTest, AtMostThreeDownloadsRunAtOnce)
{
    // With the gate closed no read can finish, so running climbs to the number of downloads the
    // queue lets through together.
    container->open = false;
    std::atomic<int> calls{0};
    for (int i = 0; i < 5; ++i)
        queue.startDownloadFileAtURL(item(QStringLiteral("f%1.pdf").arg(i)), [&](const QYLError &) { ++calls; });
    ASSERT_TRUE(TestSupport::waitFor([&] {
        // The reads change running on other threads. The lock is released between polls, so they
        // can still get in.
        std::lock_guard<std::mutex> lock(container->mutex);
        return container->running == 3;
    }));
    // The condition never holds, so this waits out its 100 ms and gives a fourth download the time
    // to show itself.
    TestSupport::waitFor([] { return false; }, 100);   // no fourth one starts
    {
        std::lock_guard<std::mutex> lock(container->mutex);
        EXPECT_EQ(container->running, 3);
    }
    // The count takes in the downloads still waiting: three at the gate and two behind them.
    EXPECT_EQ(queue.operationCount(), 5);
    // Has to come before the end of the test, since the reads at the gate would otherwise never
    // return and the completions refer to local variables.
    container->release();
    ASSERT_TRUE(TestSupport::waitFor([&] { return calls.load() == 5; }));
    // The maximum also covers the time after the release, when the last two downloads moved up.
    EXPECT_EQ(container->maxRunning, 3);
    EXPECT_EQ(container->reads, 5);
}

// Through the store's request, on the folder-backed container: the placeholder's contents
// arrive before the completion, which comes on the main thread.
TEST_F(DownloadQueueTest, APlaceholderComesDownBeforeItsCompletion)
{
    // Takes the place of the fixture's container for this test. It lives under the home that SetUp
    // has already made fresh.
    const auto fake = std::make_shared<ContainerFake>(QDir(TestSupport::home()).filePath(QStringLiteral("Fake")));
    ASSERT_TRUE(QDir().mkpath(fake->documents()));
    ASSERT_TRUE(fake->makePlaceholder(QStringLiteral("Far.pdf"), "%PDF-1.4 far away"));
    QYLContainerProvider::install(fake);
    const QUrl url = QUrl::fromLocalFile(fake->documents() + QStringLiteral("/Far.pdf"));
    std::atomic<int> calls{0};
    QYLError got(QStringLiteral("x"), 1);
    QByteArray contents;
    bool onMain = false;
    QYLFileManager::requestDownloadFileAt(url, [&](const QYLError &e) {
        got = e;
        // Read inside the completion, so the comparison below shows what was on disk at that
        // moment and not some time later.
        contents = TestSupport::readFile(url.toLocalFile());
        onMain = isMainThread();
        ++calls;
    });
    EXPECT_EQ(calls.load(), 0);   // queued, not answered at once
    ASSERT_TRUE(TestSupport::waitFor([&] { return calls.load() == 1; }));
    EXPECT_TRUE(got.isNull());
    EXPECT_TRUE(onMain);
    EXPECT_EQ(contents, QByteArray("%PDF-1.4 far away"));
    EXPECT_EQ(fake->downloadsStarted(), 1);
}

} // namespace
