// The library's manager watches its root: bursts of entry changes become one notice a
// second after the last, on the thread that made the manager.
#include "StoreTestSupport.h"
#include "TestSupport.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "store/QYLLocalFileManager.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
struct Notice {
    qint64 at;   // ms on the test's clock
    QString path;
};

class LocalManagerWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        clock.start();
    }
    // A new manager of this home's library, with its notices recorded.
    std::shared_ptr<QYLLocalFileManager> makeManager()
    {
        auto manager = QYLFileManager::create<QYLLocalFileManager>();
        observer = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(QYLFileManagerDirectoryContentChangedNotification),
            NotificationCenter::objectFor<QYLFileManager>(manager.get()), [this](const QYLNotification &n) {
                notices.push_back({clock.elapsed(), n.userInfo.value(QStringLiteral("Path")).toString()});
            }));
        return manager;
    }
    static void runFor(int ms) { TestSupport::waitFor([] { return false; }, ms); }
    bool waitForNotices(size_t count, int ms = 4000)
    {
        return TestSupport::waitFor([&] { return notices.size() >= count; }, ms);
    }

    QElapsedTimer clock;
    std::vector<Notice> notices;
    QYLObserverToken observer;
};
}

TEST_F(LocalManagerWatchTest, AFreshHomeGetsItsRootMadeAndWatched)
{
    const QString documents = AppPaths::documents();
    ASSERT_TRUE(QDir(documents).removeRecursively());
    auto manager = makeManager();
    // Made at once, for this user only, so that the watch could start.
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(documents).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_TRUE(manager->watcher());
    EXPECT_EQ(manager->watcher()->watchPath(), manager->rootPath());
    ASSERT_TRUE(TestSupport::writeFile(documents + QStringLiteral("/a.pdf"), "%PDF-1.4\n"));
    ASSERT_TRUE(waitForNotices(1));
    EXPECT_EQ(notices.front().path, documents);
}

TEST_F(LocalManagerWatchTest, ABurstGivesOneNoticeASecondAfterItsLastChange)
{
    auto manager = makeManager();
    ASSERT_TRUE(manager->watcher());
    const QString root = manager->rootPath();
    ASSERT_TRUE(TestSupport::writeFile(QDir(AppPaths::home()).filePath(QStringLiteral("source.pdf")), "%PDF-1.4\n"));
    qint64 last = 0, longestGap = 0;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(QFile::copy(QDir(AppPaths::home()).filePath(QStringLiteral("source.pdf")),
                                root + QStringLiteral("/copy %1.pdf").arg(i)));
        const qint64 now = clock.elapsed();
        if (i > 0) longestGap = qMax(longestGap, now - last);
        last = now;
        runFor(45);   // the watcher reads between copies, as it would in real use
    }
    // One burst: every change came well within a second of the one before (a busy machine
    // makes the copies slower, not the burst longer than that).
    ASSERT_LT(longestGap, 600);
    ASSERT_TRUE(waitForNotices(1));
    runFor(1500);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_GE(notices.front().at - last, 1000);
    EXPECT_LT(notices.front().at - last, 1800);
    EXPECT_EQ(notices.front().path, root);
}

TEST_F(LocalManagerWatchTest, AChangeWithinTheSecondPushesTheNoticeBack)
{
    auto manager = makeManager();
    const QString root = manager->rootPath();
    ASSERT_TRUE(TestSupport::writeFile(root + QStringLiteral("/a.pdf"), "x"));
    runFor(600);
    ASSERT_TRUE(notices.empty());
    ASSERT_TRUE(QFile::rename(root + QStringLiteral("/a.pdf"), root + QStringLiteral("/b.pdf")));
    const qint64 second = clock.elapsed();
    ASSERT_TRUE(waitForNotices(1));
    runFor(1200);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_GE(notices.front().at - second, 1000);
}

TEST_F(LocalManagerWatchTest, ChangesBelowTheRootWritesAndTagsGiveNoNotice)
{
    auto manager = makeManager();
    const QString root = manager->rootPath();
    ASSERT_TRUE(StoreTestSupport::makeTree(root, {QStringLiteral("Work/"), QStringLiteral("a.pdf")}));
    ASSERT_TRUE(waitForNotices(1));
    runFor(1200);
    notices.clear();

    ASSERT_TRUE(TestSupport::writeFile(root + QStringLiteral("/Work/new.pdf"), "x"));   // below the root
    QFile file(root + QStringLiteral("/a.pdf"));
    ASSERT_TRUE(file.open(QIODevice::Append));   // into a file, its entry stays
    ASSERT_GT(file.write("more"), 0);
    file.close();
    if (StoreTestSupport::userAttributesWork(root + QStringLiteral("/Work"))) {
        QYLEntityFilePtr a = manager->fileWithPath(root + QStringLiteral("/a.pdf"));
        ASSERT_TRUE(manager->setColoredTag(QYLColor::rgb(1, 0, 0, 1), *a));
    }
    runFor(1500);
    EXPECT_TRUE(notices.empty());
    // The watch goes on.
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/a.pdf")));
    EXPECT_TRUE(waitForNotices(1));
}

TEST_F(LocalManagerWatchTest, ARootThatCannotBeMadeIsNotWatched)
{
    // The home's "Documents" is a file: there is no folder to watch, and the manager works on.
    ASSERT_TRUE(QDir(AppPaths::documents()).removeRecursively());
    ASSERT_TRUE(TestSupport::writeFile(AppPaths::documents(), "not a folder"));
    auto manager = makeManager();
    EXPECT_FALSE(manager->watcher());
    EXPECT_TRUE(manager->listFiles(manager->rootPath(), 0).isEmpty());
}
