// The container's manager on the folder-backed container: downloads with their progress and
// completions, cancelling, the shared coordinator, and following a provider installed later.
#include "ContainerFake.h"
#include "TestSupport.h"
#include "platform/DispatchQueue.h"
#include "platform/NetworkActivityIndicator.h"
#include "store/QYLPDFFileMonitor.h"
#include "store/QYLiCloudFileManager.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// What a download told, in order.
struct Event {
    QString path;
    // Tells the two kinds apart: a progress report leaves entity and error empty, and a completion
    // leaves progress at 0.
    bool completion = false;
    float progress = 0;        // of a progress report
    QYLEntityFilePtr entity;   // of a completion
    QYLError error;
    bool onMain = false;
};

// Gives each test a folder-backed container of its own and a manager created after it was
// installed. download() starts a transfer and returns; both callbacks append to events, which the
// tests then read as one ordered record.
class ContainerManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = std::make_shared<ContainerFake>(QDir(TestSupport::freshHome()).filePath(QStringLiteral("Container")));
        ASSERT_TRUE(QDir().mkpath(fake->documents()));
        QYLContainerProvider::install(fake);
        manager = QYLFileManager::create<QYLiCloudFileManager>();
    }
    // The provider is process-wide, so it is taken out again and the next test does not start with
    // this container.
    void TearDown() override { QYLContainerProvider::install(nullptr); }

    QString item(const QString &name) const { return fake->documents() + QLatin1Char('/') + name; }
    // The callbacks keep a pointer to the fixture, so a test has to wait for its completions
    // before it ends.
    void download(const QString &path)
    {
        manager->downloadPDFFileForDocumentURL(
            manager->fileWithPath(path),
            [this, path](QYLEntityFilePtr entity, const QYLError &error) {
                // Filed under the path that was asked for, because a failed download need not
                // bring an entity. Progress is filed under the path the manager reports.
                events.push_back({path, true, 0, std::move(entity), error, isMainThread()});
            },
            [this](const QString &path, float progress) { events.push_back({path, false, progress, nullptr, {}, isMainThread()}); });
    }
    int completions() const
    {
        return int(std::count_if(events.begin(), events.end(), [](const Event &e) { return e.completion; }));
    }
    // Keeps the order of arrival, so the positions in the list can be checked even when two
    // downloads are interleaved.
    std::vector<Event> of(const QString &path) const
    {
        std::vector<Event> list;
        std::copy_if(events.begin(), events.end(), std::back_inserter(list), [&](const Event &e) { return e.path == path; });
        return list;
    }
    // The condition is never true, so the wait lasts its full time. That gives late reports a
    // chance to arrive before a test claims that nothing followed.
    static void settle() { TestSupport::waitFor([] { return false; }, 150); }

    std::shared_ptr<ContainerFake> fake;
    std::shared_ptr<QYLiCloudFileManager> manager;
    std::vector<Event> events;
};

TEST_F(ContainerManagerTest, ALocalFileGivesOneThenItsEntityOnTheMainThreadAndNothingAfter)
{
    ASSERT_TRUE(TestSupport::writeFile(item(QStringLiteral("Here.pdf")), "%PDF-1.4 here"));
    // The indicator is shared by the whole process, so only the difference from this starting
    // value is checked.
    const int activity = NetworkActivityIndicator::sharedManager().activityCount();
    download(item(QStringLiteral("Here.pdf")));
    // Checked before any waiting: the activity is counted by the call itself, not when the
    // transfer gets going.
    EXPECT_EQ(NetworkActivityIndicator::sharedManager().activityCount(), activity + 1);
    ASSERT_TRUE(TestSupport::waitFor([&] { return completions() == 1; }));
    settle();

    // Guards the index events.size() - 2 used below, which would wrap around with fewer than two
    // events.
    ASSERT_GE(events.size(), 2u);
    const Event &last = events.back();
    EXPECT_TRUE(last.completion);   // nothing after the completion
    ASSERT_TRUE(last.entity);
    EXPECT_EQ(last.entity->path(), item(QStringLiteral("Here.pdf")));
    EXPECT_EQ(last.entity->documentType(), QYLDocumentTypeICloud);
    EXPECT_TRUE(last.error.isNull());
    for (const Event &e : events) {
        EXPECT_TRUE(e.onMain);
        if (!e.completion) {
            // A file that is already here gives no partial values; any progress reported for it is
            // exactly 1.0.
            EXPECT_EQ(e.progress, 1.0f);
        }
    }
    EXPECT_FALSE(events[events.size() - 2].completion);
    EXPECT_EQ(fake->downloadsStarted(), 0);   // nothing waited for the network
    EXPECT_EQ(NetworkActivityIndicator::sharedManager().activityCount(), activity);
}

TEST_F(ContainerManagerTest, OfTwoDownloadsInARowOnlyTheSecondIsFollowedAndBothEnd)
{
    ASSERT_TRUE(fake->makePlaceholder(QStringLiteral("First.pdf"), "%PDF-1.4 first"));
    ASSERT_TRUE(fake->makePlaceholder(QStringLiteral("Second.pdf"), "%PDF-1.4 second"));
    fake->setPace(5, 30);
    const QString first = item(QStringLiteral("First.pdf")), second = item(QStringLiteral("Second.pdf"));
    const int activity = NetworkActivityIndicator::sharedManager().activityCount();
    download(first);
    // Called with no wait in between, so the first transfer is still pending when the second takes
    // over the progress reports.
    download(second);
    EXPECT_EQ(NetworkActivityIndicator::sharedManager().activityCount(), activity + 2);
    ASSERT_TRUE(TestSupport::waitFor([&] { return completions() == 2; }));
    settle();

    // The first hears only its end: 1.0, then its completion.
    const std::vector<Event> a = of(first);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].progress, 1.0f);
    EXPECT_TRUE(a[1].completion);
    EXPECT_TRUE(a[1].error.isNull());
    ASSERT_TRUE(a[1].entity);
    EXPECT_EQ(a[1].entity->path(), first);

    // The second follows the percent from the query, then 1.0, then its completion.
    const std::vector<Event> b = of(second);
    // Three is the least that can hold a partial value, the final 1.0 and the completion.
    ASSERT_GE(b.size(), 3u);
    EXPECT_LT(b[0].progress, 1.0f);
    // Stops before the completion, whose progress is 0 and would look like a step back. With four
    // events it compares 1 with 0 and 2 with 1.
    for (size_t i = 1; i + 1 < b.size(); ++i) EXPECT_GE(b[i].progress, b[i - 1].progress);
    EXPECT_EQ(b[b.size() - 2].progress, 1.0f);
    EXPECT_TRUE(b.back().completion);
    EXPECT_TRUE(b.back().error.isNull());

    EXPECT_TRUE(events.back().completion);   // nothing follows the last completion
    EXPECT_EQ(TestSupport::readFile(first), QByteArray("%PDF-1.4 first"));
    EXPECT_EQ(TestSupport::readFile(second), QByteArray("%PDF-1.4 second"));
    EXPECT_EQ(NetworkActivityIndicator::sharedManager().activityCount(), activity);
}

TEST_F(ContainerManagerTest, ACancelFailsTheWaitingDownloadAndTheNextOneReadsThroughANewCoordinator)
{
    ASSERT_TRUE(fake->makePlaceholder(QStringLiteral("Slow.pdf"), "%PDF-1.4 slow"));
    fake->setPace(200, 20);   // some 4 s unless cancelled
    // Holding the old coordinator keeps its address in use, so the later comparison cannot mistake
    // a new object for it.
    const std::shared_ptr<QYLContainerCoordinator> before = QYLiCloudFileManager::shareFileCoordinator();
    download(item(QStringLiteral("Slow.pdf")));
    // Cancelling waits until the container has really started, so that it meets a running transfer
    // and not one still queued.
    ASSERT_TRUE(TestSupport::waitFor([&] { return fake->downloadsStarted() == 1; }));
    manager->cancelActiveDownloading();
    // The limit of 2 s is shorter than the 4 s the transfer would need, so a completion in time
    // can only come from the cancel.
    ASSERT_TRUE(TestSupport::waitFor([&] { return completions() == 1; }, 2000));
    settle();
    EXPECT_TRUE(events.back().completion);
    EXPECT_FALSE(events.back().error.isNull());
    EXPECT_EQ(events.back().error.code(), 3072);
    // A cancelled download still reports 1.0 before its completion, so progress alone does not
    // tell success from failure.
    EXPECT_EQ(events[events.size() - 2].progress, 1.0f);

    const std::shared_ptr<QYLContainerCoordinator> after = QYLiCloudFileManager::shareFileCoordinator();
    EXPECT_NE(after, before);
    fake->setPace(2, 1);
    // Without this the old completion would satisfy the next wait at once.
    events.clear();
    download(item(QStringLiteral("Slow.pdf")));
    ASSERT_TRUE(TestSupport::waitFor([&] { return completions() == 1; }));
    EXPECT_TRUE(events.back().error.isNull()) << events.back().error.description().toStdString();
    EXPECT_EQ(TestSupport::readFile(item(QStringLiteral("Slow.pdf"))), QByteArray("%PDF-1.4 slow"));
    // Only the cancel replaced the coordinator; a download that ends normally leaves it in place
    // for the next one.
    EXPECT_EQ(QYLiCloudFileManager::shareFileCoordinator(), after);
}

TEST_F(ContainerManagerTest, TheBlockingDownloadReturnsOnceTheFileIsHereOrWithTheError)
{
    ASSERT_TRUE(fake->makePlaceholder(QStringLiteral("Placeholder.pdf"), "%PDF-1.4 placeholder"));
    const QYLEntityFilePtr file = manager->fileWithPath(item(QStringLiteral("Placeholder.pdf")));
    ASSERT_TRUE(file);
    EXPECT_TRUE(manager->needDownloadContentOfFile(*file));
    QYLError error;
    // Blocks the calling thread, so the checks below can read the file without waiting for
    // anything.
    EXPECT_TRUE(QYLiCloudFileManager::downloadPDFFileURL(file->fileURL(), &error));
    EXPECT_TRUE(error.isNull());
    EXPECT_FALSE(manager->needDownloadContentOfFile(*file));
    EXPECT_EQ(TestSupport::readFile(file->path()), QByteArray("%PDF-1.4 placeholder"));

    ASSERT_TRUE(fake->makePlaceholder(QStringLiteral("Broken.pdf"), "%PDF-1.4 broken"));
    fake->setFailDownloads(true);
    EXPECT_FALSE(QYLiCloudFileManager::downloadPDFFileURL(QUrl::fromLocalFile(item(QStringLiteral("Broken.pdf"))), &error));
    // The same error object was null after the first call, so this code comes from the failed
    // download.
    EXPECT_EQ(error.code(), 4);
}

// The process-wide manager is made once, often before a provider is installed (the tests'
// fake here); it follows whichever provider is installed, as does the shared coordinator.
TEST(ContainerManagerProviderTest, TheSharedManagerFollowsAProviderInstalledAfterItsFirstUse)
{
    // Set explicitly, so the signed-out start does not depend on what ran before in this process.
    QYLContainerProvider::install(nullptr);
    const std::shared_ptr<QYLiCloudFileManager> shared = QYLiCloudFileManager::defaultManager();
    EXPECT_TRUE(shared->documentDirectoryURL().isEmpty());
    const std::shared_ptr<QYLContainerCoordinator> signedOut = QYLiCloudFileManager::shareFileCoordinator();

    const auto fake = std::make_shared<ContainerFake>(QDir(TestSupport::freshHome()).filePath(QStringLiteral("Container")));
    ASSERT_TRUE(QDir().mkpath(fake->documents()));
    ASSERT_TRUE(fake->makePlaceholder(QStringLiteral("Far.pdf"), "%PDF-1.4 far"));
    QYLContainerProvider::install(fake);
    EXPECT_EQ(shared->documentDirectoryURL(), QUrl::fromLocalFile(fake->documents()));
    const std::shared_ptr<QYLPDFFileMonitor> monitor = shared->fileMonitor();
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->monitorPath(), QUrl::fromLocalFile(fake->documents()));
    // The monitor exists as soon as it is asked for, but its query starts later and has to be
    // waited for.
    ASSERT_TRUE(TestSupport::waitFor([&] { return monitor->metadataQuery() && monitor->metadataQuery()->isStarted(); }));
    // Downloads read through the new provider.
    EXPECT_NE(QYLiCloudFileManager::shareFileCoordinator(), signedOut);
    EXPECT_TRUE(QYLiCloudFileManager::downloadPDFFileURL(QUrl::fromLocalFile(fake->documents() + QStringLiteral("/Far.pdf"))));
    EXPECT_EQ(fake->downloadsStarted(), 1);

    // Its identity changes reach the manager too.
    const QString folder = fake->containerURL().toLocalFile();
    fake->setFolder(QString());
    EXPECT_FALSE(shared->fileMonitor());
    EXPECT_TRUE(shared->documentDirectoryURL().isEmpty());
    fake->setFolder(folder);
    ASSERT_TRUE(shared->fileMonitor());
    // Signing in again makes a new monitor even for the same folder. The old one is still held
    // here, so the two addresses cannot coincide.
    EXPECT_NE(shared->fileMonitor(), monitor);

    // Another provider on the same folder gets a monitor of its own.
    const auto again = std::make_shared<ContainerFake>(folder);
    const std::shared_ptr<QYLPDFFileMonitor> ofFirst = shared->fileMonitor();
    QYLContainerProvider::install(again);
    ASSERT_TRUE(shared->fileMonitor());
    EXPECT_NE(shared->fileMonitor(), ofFirst);
    // The folder is unchanged, so comparing paths would not show the switch; the monitor must name
    // the new provider.
    EXPECT_EQ(shared->fileMonitor()->provider(), again);
    // Exactly one query on the new container: the change of provider starts it once, even though
    // the monitor was asked for several times.
    EXPECT_TRUE(TestSupport::waitFor([&] { return again->queriesStarted() == 1; }));

    // Putting the product's provider back signs the manager out.
    QYLContainerProvider::install(nullptr);
    EXPECT_FALSE(shared->fileMonitor());
    EXPECT_TRUE(shared->documentDirectoryURL().isEmpty());
}

} // namespace
