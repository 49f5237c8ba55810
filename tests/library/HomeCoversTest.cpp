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
        // The text file is the counterpart to the PDF: it is listed in the same grid but must get
        // no cover.
        ASSERT_TRUE(TestSupport::writeFile(AppPaths::documents() + QStringLiteral("/notes.txt"), "words"));
        UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 1);
    }
    // The queue is shared by the whole process. Cancelling and then waiting for the count to reach
    // 0 keeps a job that is still running from reaching into the next test's home.
    void TearDown() override
    {
        QYLThumbnailQueue::shareQueue().cancelAllOperations();
        TestSupport::waitFor([] { return QYLThumbnailQueue::shareQueue().operationCount() == 0; });
    }
    // Null has two causes: the name is not in the model, or the delegate has not made a cell for
    // that item yet. Callers therefore poll it until it answers.
    static QYLFileCell *cellOf(QYLHomeViewController &home, const QString &name)
    {
        QYLFileViewController *browser = home.localFileViewController();
        const int row = browser->model()->rowOfName(name);
        if (row < 0) return nullptr;
        // The cast is unchecked, so it holds only as long as the browser's grid uses this kind of
        // delegate.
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
    // Declared before the token, so it is destroyed after it; the observer writes to it by
    // reference. Both stand before the home screen, so no notification is missed.
    int ready = 0;
    QYLObserverToken token(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(QYLThumbnailQueueDidFinishGenerateThumnailNotification), QVariant(),
        [&](const QYLNotification &) { ++ready; }));
    QYLHomeViewController home;
    show(home);
    ASSERT_TRUE(TestSupport::waitFor([&] { return cellOf(home, QStringLiteral("Report.pdf")) != nullptr; }));
    // The painted cell asked for the missing cover.
    const QString report = AppPaths::documents() + QStringLiteral("/Report.pdf");
    // The notification alone is not enough, as the cell may take its picture a moment later. The
    // cell's image is therefore compared in size with the stored cover, and that is read only once
    // the count is exactly 1.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        return ready == 1 && cellOf(home, QStringLiteral("Report.pdf"))->thumbImageView.image.size() ==
                                 QImage(QYLThumbnailQueue::shareQueue().thumbnailPathForPDFPath(report)).size();
    }, 20000));
    EXPECT_TRUE(QYLThumbnailQueue::shareQueue().thumbnailExistForPath(report));
    EXPECT_FALSE(QYLThumbnailQueue::shareQueue().thumbnailExistForPath(AppPaths::documents() + QStringLiteral("/notes.txt")));
}

TEST_F(HomeCoversTest, CoversOffAsksForNone)
{
    // Turned off before the home exists, because painting a cell is what asks for a cover.
    UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 0);
    QYLHomeViewController home;
    show(home);
    // Waiting for the cell comes first. Otherwise an empty queue could just mean that nothing had
    // been painted.
    ASSERT_TRUE(TestSupport::waitFor([&] { return cellOf(home, QStringLiteral("Report.pdf")) != nullptr; }));
    EXPECT_EQ(QYLThumbnailQueue::shareQueue().operationCount(), 0);
    EXPECT_FALSE(QYLThumbnailQueue::shareQueue().thumbnailExistForPath(AppPaths::documents() + QStringLiteral("/Report.pdf")));
}

TEST_F(HomeCoversTest, AScrollThroughALongFolderKeepsOnlyTheCellsNearTheScreenAndCoversStillArrive)
{
    UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 0);
    // Made once and written 300 times. The number is padded to three digits, as in "Long 007.pdf",
    // so the order by name is the order by number.
    const QByteArray pdf = PdfFixtures::simplePdf(1);
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(TestSupport::writeFile(AppPaths::documents() + QStringLiteral("/Long %1.pdf").arg(i, 3, 10, QLatin1Char('0')), pdf));
    QYLHomeViewController home;
    show(home);
    QYLFileViewController *browser = home.localFileViewController();
    // 300 long files plus Report.pdf and notes.txt from SetUp.
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->model()->rowCount() == 302; }));
    QYLFileCollectionView *view = browser->collectionView();
    auto *delegate = browser->itemDelegate();
    const QRect screen = view->viewport()->rect();
    // Every cell on screen has its cell after each step; the rest of the folder lets its go.
    auto visibleRowsHaveCells = [&] {
        int visible = 0;
        for (int row = 0; row < browser->model()->rowCount(); ++row) {
            if (!view->visualRect(browser->model()->index(row)).intersects(screen)) continue;
            ++visible;
            // -1 marks a row on screen without its cell, and 0 would mean no row on screen at all.
            // The callers ask for more than 0, so both fail.
            if (!delegate->cellFor(browser->model()->itemAt(row).get())) return -1;
        }
        return visible;
    };
    int most = 0;
    // A step of 120 is well under the window's height of 600, so neighbouring positions overlap
    // and rows aren't skipped. The last one may stop short of the end: a maximum of 1000 would end
    // at 960.
    for (int y = 0; y <= view->maximumOffsetY(); y += 120) {
        view->setContentOffsetY(y);
        // repaint draws at once, which makes the cells. The two rounds of events after it let
        // queued work run, including work that the first round queued.
        view->viewport()->repaint();
        QApplication::processEvents();
        QApplication::processEvents();
        ASSERT_GT(visibleRowsHaveCells(), 0) << y;
        // The peak is kept as well as the final count, so cells that pile up on the way and are
        // let go at the end still show. Both limits lie far below the 302 rows.
        most = std::max(most, delegate->keptCellCount());
    }
    EXPECT_LT(delegate->keptCellCount(), 100);
    EXPECT_LT(most, 150);
    // Back at the top the cells are made again; a cover that becomes ready shows in its cell.
    UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 1);
    // Covers were off during the whole scroll, so the cover waited for below can't have been made
    // on the way down.
    view->setContentOffsetY(0);
    view->viewport()->repaint();
    QApplication::processEvents();
    ASSERT_GT(visibleRowsHaveCells(), 0);
    const int row = browser->model()->rowOfName(QStringLiteral("Long 000.pdf"));
    ASSERT_GE(row, 0);
    // Only a cell on screen asks for its cover, so a row sorted out of view would make the wait
    // below time out.
    ASSERT_TRUE(view->visualRect(browser->model()->index(row)).intersects(screen));
    const QString path = browser->model()->itemAt(row)->path();
    ASSERT_TRUE(TestSupport::waitFor([&] {
        // The cell is looked up afresh at each try, because the delegate may drop it and make
        // another while the cover is on its way.
        QYLFileCell *cell = delegate->cellFor(browser->model()->itemAt(row).get());
        return cell && QYLThumbnailQueue::shareQueue().thumbnailExistForPath(path) &&
               cell->thumbImageView.image.size() == QImage(QYLThumbnailQueue::shareQueue().thumbnailPathForPDFPath(path)).size();
    }, 30000));
}
