// The container's file monitor on the folder-backed container: notices at updates, downloads
// asked for when automatic download is on, and the restart when it is switched on.
#include "ContainerFake.h"
#include "TestSupport.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "store/QYLPDFFileMonitor.h"
#include "store/QYLiCloudFileManager.h"
#include <QDir>
#include <gtest/gtest.h>

namespace {

// Each test runs a monitor on a fake container folder and counts its notices. The monitor works
// through the event loop, so the tests wait for what should come and use settle() to show that
// nothing more does.
class FileMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = std::make_shared<ContainerFake>(QDir(TestSupport::freshHome()).filePath(QStringLiteral("Container")));
        ASSERT_TRUE(QDir().mkpath(fake->documents()));
        // The setting lives in the defaults of the whole process, so it is put into a known state
        // here and switched off again in TearDown.
        UserDefaults::standard().setBool(QStringLiteral("QYLAutomaticallySync2"), false);
    }
    void TearDown() override { UserDefaults::standard().setBool(QStringLiteral("QYLAutomaticallySync2"), false); }

    // Counts the monitor's notices.
    void watch(QYLPDFFileMonitor &monitor)
    {
        // Bound to this one monitor as the sender, so notices from another monitor are not
        // counted.
        token = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("QYLPDFFileMonitorChangeNotification"), NotificationCenter::objectFor(&monitor),
            [this](const QYLNotification &) {
                ++notices;
                // Copied while the notice is being delivered, which shows what had been asked for
                // by then and not what came later.
                requestsAtNotice = fake->downloadRequests();
            }));
    }
    // The condition never holds, so this waits out its 50 ms and lets pending work run. A notice
    // too many would show up in that time.
    static void settle() { TestSupport::waitFor([] { return false; }, 50); }
    // The value is stored before the notice goes out, so an observer that reads the defaults on
    // being told already finds the new one.
    static void switchAutomaticDownload(bool on)
    {
        const QString key = QStringLiteral("QYLAutomaticallySync2");
        UserDefaults::standard().setBool(key, on);
        NotificationCenter::defaultCenter().post(QStringLiteral("kAppSettingChanged"), key, {{key, on}});
    }

    std::shared_ptr<ContainerFake> fake;
    QYLObserverToken token;
    int notices = 0;
    QList<QUrl> requestsAtNotice;   // the downloads asked for when the last notice came
};

TEST_F(FileMonitorTest, TheFirstGatheringIsSilentAndEveryLaterUpdateTells)
{
    QYLPDFFileMonitor monitor(QUrl::fromLocalFile(fake->documents()), fake);
    watch(monitor);
    monitor.start();
    // A started query may not have gathered yet, so settle() follows before the notices are
    // checked.
    ASSERT_TRUE(TestSupport::waitFor([&] { return monitor.metadataQuery()->isStarted(); }));
    settle();
    EXPECT_EQ(notices, 0);   // an empty container at the first gathering

    ASSERT_TRUE(fake->addRemoteItem(QStringLiteral("New.pdf"), "%PDF-1.4 new"));
    ASSERT_TRUE(TestSupport::waitFor([&] { return notices == 1; }));
    // The wait ended at the first notice. The extra time would bring out a second one for the same
    // change.
    settle();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(monitor.documentsURLs().size(), 1);
    EXPECT_TRUE(fake->downloadRequests().isEmpty());   // automatic download is off

    ASSERT_TRUE(fake->removeRemoteItem(QStringLiteral("New.pdf")));
    ASSERT_TRUE(TestSupport::waitFor([&] { return notices == 2; }));
    // Removing the only file leaves the container empty, and that update is announced too.
    EXPECT_TRUE(monitor.documentsURLs().isEmpty());
}

TEST_F(FileMonitorTest, UpdatesThatChangeNoFileTellOnlyOfAnEmptyContainer)
{
    struct Case {
        const char *name;
        QStringList files;
        int notices;   // after two updates that change nothing
    };
    // An empty container announces both updates, while one whose files stayed the same announces
    // neither. The empty case has to come first, since the file written for the second stays in
    // the shared folder.
    const std::vector<Case> cases = {{"empty", {}, 2}, {"holding a file", {QStringLiteral("Kept.pdf")}, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &file : c.files) ASSERT_TRUE(TestSupport::writeFile(fake->documents() + '/' + file, "%PDF-1.4"));
        auto monitor = std::make_unique<QYLPDFFileMonitor>(QUrl::fromLocalFile(fake->documents()), fake);
        // The count starts again for each case, because the monitor is new but the counter belongs
        // to the fixture.
        notices = 0;
        watch(*monitor);
        monitor->start();
        ASSERT_TRUE(TestSupport::waitFor([&] { return monitor->metadataQuery()->isStarted(); }));
        settle();
        EXPECT_EQ(notices, 0);
        EXPECT_EQ(monitor->documentsURLs().size(), c.files.size());
        emit fake->itemsChanged();   // say, a download's progress
        // Gives the first signal a pass of its own, so the two are handled as two updates.
        settle();
        emit fake->itemsChanged();
        settle();
        EXPECT_EQ(notices, c.notices);
        // Ends the observation while the monitor is still alive, as it is destroyed at the end of
        // this round.
        token.reset();
    }
}

TEST_F(FileMonitorTest, AutomaticDownloadAsksForNewPlaceholdersInTheSamePass)
{
    ASSERT_TRUE(fake->makePlaceholder(QStringLiteral("Old.pdf"), "%PDF-1.4 old"));
    // Set before the monitor is made, so its first gathering already runs with automatic download
    // on.
    UserDefaults::standard().setBool(QStringLiteral("QYLAutomaticallySync2"), true);
    QYLPDFFileMonitor monitor(QUrl::fromLocalFile(fake->documents()), fake);
    watch(monitor);
    monitor.start();
    ASSERT_TRUE(TestSupport::waitFor([&] { return fake->downloadRequests().size() == 1; }));
    // The first gathering asks for the placeholder but, as always for a first gathering, posts no
    // notice.
    EXPECT_EQ(notices, 0);
    ASSERT_TRUE(fake->addRemoteItem(QStringLiteral("Sub/New.pdf"), "%PDF-1.4 new"));
    ASSERT_TRUE(TestSupport::waitFor([&] { return notices == 1; }));
    // The pass that told of it had already asked for it (and again for the old one, still
    // not here).
    const QList<QUrl> asked = requestsAtNotice;
    EXPECT_TRUE(asked.contains(QUrl::fromLocalFile(fake->documents() + QStringLiteral("/Sub/New.pdf"))));
    // Once from the first gathering and once from the pass that found New.pdf: a placeholder is
    // asked for again in each pass until it has come down.
    EXPECT_EQ(asked.count(QUrl::fromLocalFile(fake->documents() + QStringLiteral("/Old.pdf"))), 2);
}

TEST_F(FileMonitorTest, SwitchingAutomaticDownloadOnRestartsOnlyAStartedQuery)
{
    ASSERT_TRUE(fake->makePlaceholder(QStringLiteral("Old.pdf"), "%PDF-1.4 old"));
    QYLPDFFileMonitor monitor(QUrl::fromLocalFile(fake->documents()), fake);
    switchAutomaticDownload(true);   // before start: nothing
    settle();
    EXPECT_EQ(fake->queriesStarted(), 0);
    // Switched back off, so the monitor starts without automatic download and the restart below
    // has something to change.
    switchAutomaticDownload(false);

    monitor.start();
    ASSERT_TRUE(TestSupport::waitFor([&] { return fake->queriesStarted() == 1; }));
    settle();
    // The query found the placeholder but did not ask for it, as the setting is off.
    EXPECT_TRUE(fake->downloadRequests().isEmpty());
    switchAutomaticDownload(true);
    // Checked without waiting, so the restart happens while the notice is being delivered. The
    // download request comes later, with the new gathering.
    EXPECT_EQ(fake->queriesStarted(), 2);
    ASSERT_TRUE(TestSupport::waitFor([&] { return fake->downloadRequests().size() == 1; }));
    // Switching it off again restarts nothing.
    switchAutomaticDownload(false);
    EXPECT_EQ(fake->queriesStarted(), 2);
}

TEST_F(FileMonitorTest, TheContainerManagerFollowsSigningOutAndIn)
{
    // Installed before the manager is created, so the manager finds this container from the start.
    QYLContainerProvider::install(fake);
    const auto manager = QYLFileManager::create<QYLiCloudFileManager>();
    const QString folder = fake->containerURL().toLocalFile();
    EXPECT_EQ(manager->documentDirectoryURL(), QUrl::fromLocalFile(fake->documents()));
    // The documents folder is known already, but no monitor exists until the provider reports an
    // identity.
    EXPECT_FALSE(manager->fileMonitor());

    // The folder is the same as before. What counts is the call, which makes the provider report.
    fake->setFolder(folder);   // the provider tells of an identity
    const std::shared_ptr<QYLPDFFileMonitor> first = manager->fileMonitor();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->monitorPath(), QUrl::fromLocalFile(fake->documents()));
    // The monitor's notices reach the store's screens as a change of its root.
    int changes = 0;
    QYLObserverToken token(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("QYLFileManagerDirectoryContentChangedNotification"),
        NotificationCenter::objectFor<QYLFileManager>(manager.get()), [&](const QYLNotification &) { ++changes; }));
    // The test never calls start(): the manager has started the query itself.
    ASSERT_TRUE(TestSupport::waitFor([&] { return first->metadataQuery()->isStarted(); }));
    settle();
    ASSERT_TRUE(fake->addRemoteItem(QStringLiteral("New.pdf"), "%PDF-1.4"));
    ASSERT_TRUE(TestSupport::waitFor([&] { return changes == 1; }));

    // An empty folder stands for no identity. The checks below follow at once, so the manager lets
    // go of its monitor within this call.
    fake->setFolder(QString());   // signed out
    EXPECT_FALSE(manager->fileMonitor());
    EXPECT_TRUE(manager->documentDirectoryURL().isEmpty());
    EXPECT_FALSE(manager->isSetup());

    fake->setFolder(folder);   // signed in again
    ASSERT_TRUE(manager->fileMonitor());
    // The test still holds the first monitor, so a new one cannot have been given the same address
    // and the comparison is reliable.
    EXPECT_NE(manager->fileMonitor(), first);
    EXPECT_EQ(manager->documentDirectoryURL(), QUrl::fromLocalFile(fake->documents()));
    // The fixture's TearDown resets only the setting, so this test takes its container out itself.
    QYLContainerProvider::install(nullptr);
}

} // namespace
