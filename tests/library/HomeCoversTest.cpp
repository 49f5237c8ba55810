// The home screen's library list shows each PDF's cover: a placeholder and a request while
// there is none, the cover once the queue tells it is ready, nothing while covers are off.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "library/QYLHomeViewController.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "store/QYLThumbnailQueue.h"
#include <QListWidget>
#include <gtest/gtest.h>

namespace {
class HomeCoversTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        ASSERT_TRUE(PdfFixtures::writePdf(AppPaths::documents() + QStringLiteral("/Report.pdf"), PdfFixtures::DocumentSpec()));
        ASSERT_TRUE(TestSupport::writeFile(AppPaths::documents() + QStringLiteral("/notes.txt"), "words"));
        UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 1);
    }
    void TearDown() override
    {
        QYLThumbnailQueue::shareQueue().cancelAllOperations();
        TestSupport::waitFor([] { return QYLThumbnailQueue::shareQueue().operationCount() == 0; });
    }
    static int rowOf(QYLHomeViewController &home, const QString &name)
    {
        for (int row = 0; row < home.fileList()->count(); ++row)
            if (home.fileList()->item(row)->text() == name) return row;
        return -1;
    }
};
}

TEST_F(HomeCoversTest, TheListShowsTheCoverOnceTheQueueTellsItIsReady)
{
    int ready = 0;
    QYLObserverToken token(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(QYLThumbnailQueueDidFinishGenerateThumnailNotification), QVariant(),
        [&](const QYLNotification &) { ++ready; }));
    QYLHomeViewController home;
    const int report = rowOf(home, QStringLiteral("Report.pdf"));
    const int notes = rowOf(home, QStringLiteral("notes.txt"));
    ASSERT_GE(report, 0);
    ASSERT_GE(notes, 0);
    // At first the placeholder, and the missing cover was asked for.
    EXPECT_FALSE(home.showsCoverOf(report));
    EXPECT_FALSE(home.fileList()->item(report)->icon().isNull());
    EXPECT_TRUE(QYLThumbnailQueue::shareQueue().isPending(AppPaths::documents() + QStringLiteral("/Report.pdf")));
    ASSERT_TRUE(TestSupport::waitFor([&] { return home.showsCoverOf(report); }, 20000));
    EXPECT_EQ(ready, 1);
    EXPECT_FALSE(home.showsCoverOf(notes));
    EXPECT_TRUE(home.fileList()->item(notes)->icon().isNull());

    // A list made later finds the cover on disk at once and asks for nothing.
    QYLHomeViewController again;
    EXPECT_TRUE(again.showsCoverOf(rowOf(again, QStringLiteral("Report.pdf"))));
    EXPECT_EQ(QYLThumbnailQueue::shareQueue().operationCount(), 0);
}

TEST_F(HomeCoversTest, CoversOffShowsNoneAndAsksForNone)
{
    UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 0);
    QYLHomeViewController home;
    const int report = rowOf(home, QStringLiteral("Report.pdf"));
    ASSERT_GE(report, 0);
    EXPECT_TRUE(home.fileList()->item(report)->icon().isNull());
    EXPECT_EQ(QYLThumbnailQueue::shareQueue().operationCount(), 0);
    EXPECT_FALSE(QYLThumbnailQueue::shareQueue().thumbnailExistForPath(AppPaths::documents() + QStringLiteral("/Report.pdf")));
}
