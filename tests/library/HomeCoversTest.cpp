// The library browser's grid shows each PDF's cover: the kind's picture and a request while
// there is none, the cover once the queue tells it is ready, nothing asked while covers are
// off, and only for cells on screen.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "library/QYLFileCell.h"
#include "library/QYLFileViewController.h"
#include "library/QYLHomeViewController.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "store/QYLThumbnailQueue.h"
#include <QTest>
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
    static QYLFileCell *cellOf(QYLHomeViewController &home, const QString &name)
    {
        QYLFileViewController *browser = home.localFileViewController();
        const int row = browser->model()->rowOfName(name);
        if (row < 0) return nullptr;
        auto *delegate = static_cast<QYLFileItemDelegate *>(browser->collectionView()->itemDelegate());
        return delegate->cellFor(browser->model()->itemAt(row).get());
    }
    static void show(QYLHomeViewController &home)
    {
        home.resize(700, 600);
        home.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));
    }
};
}

TEST_F(HomeCoversTest, TheGridShowsTheCoverOnceTheQueueTellsItIsReady)
{
    int ready = 0;
    QYLObserverToken token(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(QYLThumbnailQueueDidFinishGenerateThumnailNotification), QVariant(),
        [&](const QYLNotification &) { ++ready; }));
    QYLHomeViewController home;
    show(home);
    ASSERT_TRUE(TestSupport::waitFor([&] { return cellOf(home, QStringLiteral("Report.pdf")) != nullptr; }));
    // The painted cell asked for the missing cover.
    const QString report = AppPaths::documents() + QStringLiteral("/Report.pdf");
    ASSERT_TRUE(TestSupport::waitFor([&] {
        return ready == 1 && cellOf(home, QStringLiteral("Report.pdf"))->thumbImageView.image.size() ==
                                 QImage(QYLThumbnailQueue::shareQueue().thumbnailPathForPDFPath(report)).size();
    }, 20000));
    EXPECT_TRUE(QYLThumbnailQueue::shareQueue().thumbnailExistForPath(report));
    EXPECT_FALSE(QYLThumbnailQueue::shareQueue().thumbnailExistForPath(AppPaths::documents() + QStringLiteral("/notes.txt")));
}

TEST_F(HomeCoversTest, CoversOffAsksForNone)
{
    UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 0);
    QYLHomeViewController home;
    show(home);
    ASSERT_TRUE(TestSupport::waitFor([&] { return cellOf(home, QStringLiteral("Report.pdf")) != nullptr; }));
    EXPECT_EQ(QYLThumbnailQueue::shareQueue().operationCount(), 0);
    EXPECT_FALSE(QYLThumbnailQueue::shareQueue().thumbnailExistForPath(AppPaths::documents() + QStringLiteral("/Report.pdf")));
}
