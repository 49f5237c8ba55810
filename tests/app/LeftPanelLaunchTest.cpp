// The left panel in the launched application, from the home screen with real clicks: the top
// bar's left-panel item slides it out; in the thumbnails tab the rows on screen get their
// pictures, a click on one moves the viewer and + appends a blank page after the last and shows
// it; in the search tab a term lists its hits page by page and a picked hit is drawn green on its page.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFDocument.h"
#include "panels/QYLDocumentTabBarController.h"
#include "panels/QYLLeftToolBarController.h"
#include "panels/QYLSearchViewController.h"
#include "panels/QYLThumbnailViewController.h"
#include "platform/AppPaths.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLScrollView.h"
#include "widgets/QYLPopoverController.h"
#include "widgets/ViewGeometry.h"
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

namespace {

class LeftPanelLaunchTest : public LaunchFixture {
protected:
    QYLDocumentTabBarController *tabs() const { return delegate->homeVC()->documentTabBarController(); }
};

TEST_F(LeftPanelLaunchTest, ThumbnailsMoveTheViewerAddAPageAndSearchHitsShowGreen)
{
    launch();
    PdfFixtures::DocumentSpec spec;
    spec.pages.clear();
    for (int i = 0; i < 60; ++i)
        spec.pages << PdfFixtures::PageSpec().withText(i == 2 || i == 40 ? QStringLiteral("Find the needle") : QStringLiteral("Page %1").arg(i + 1));
    ASSERT_TRUE(PdfFixtures::writePdf(QDir(AppPaths::documents()).filePath(QStringLiteral("Long.pdf")), spec));
    ASSERT_TRUE(TestSupport::waitFor([&] { return delegate->homeVC()->isVisible(); }));
    ASSERT_TRUE(openFromHome(QStringLiteral("Long.pdf")));
    QYLPDFDocumentController *v = openedViewer();
    ASSERT_TRUE(v);
    ASSERT_TRUE(settledPageView(0, true));

    // The top bar's item slides the panel out.
    QTest::mouseClick(tabs()->leftPanelItem(), Qt::LeftButton);
    QYLLeftToolBarController *panel = v->leftToolBar();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(TestSupport::waitFor([&] { return panel->isShow() && !panel->isSliding(); }, 3000));
    EXPECT_EQ(panel->view()->x(), 0);
    QTest::mouseClick(panel->tabButton(50), Qt::LeftButton);
    QYLThumbnailViewController *thumbs = panel->thumbnailController();
    ASSERT_TRUE(thumbs);
    QYLThumbnailScrollView *list = thumbs->thumbScrollView();
    ASSERT_TRUE(list && list->isVisible());
    EXPECT_EQ(list->rowCount(), 60);
    ASSERT_TRUE(TestSupport::waitFor([&] {
        const QList<qint64> pages = list->visiblePages();
        if (pages.isEmpty()) return false;
        for (qint64 p : pages)
            if (list->viewAtIndex(p)->isLoading()) return false;
        return true;
    }, 20000));
    EXPECT_FALSE(list->viewAtIndex(0)->thumbnailImage().isNull());
    EXPECT_LE(list->requestCount(), list->visiblePages().size() + 2) << "only the rows on screen asked";
    processEvents(100);
    v->window()->grab().save(QStringLiteral("/tmp/leftpanel_thumbnails.png"));

    // Scrolled with the wheel, then a click on a row moves the viewer.
    QListView *table = list->tableView();
    for (int i = 0; i < 6; ++i) {
        QWheelEvent wheel(QPointF(60, 100), table->viewport()->mapToGlobal(QPointF(60, 100)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(table->viewport(), &wheel);
        processEvents();
    }
    EXPECT_GT(table->verticalScrollBar()->value(), 0);
    const qint64 target = list->visiblePages().first() + 1;
    const QRect row = table->visualRect(table->model()->index(int(target), 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(TestSupport::waitFor([&] { return v->currentPage() == target; }, 5000));
    EXPECT_EQ(list->currentPage(), target);
    EXPECT_TRUE(list->viewAtIndex(target)->thumbSelected());

    // + appends a blank page after the last.
    QTest::mouseClick(thumbs->addPageButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return thumbs->popoverController() && thumbs->popoverController()->isPopoverVisible(); }, 3000));
    auto *options = qobject_cast<QYLInsertPageOptionController *>(thumbs->popoverController()->contentWidget());
    ASSERT_TRUE(options);
    processEvents(100);
    QListView *grid = options->gmGridView();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 0)).center());
    ASSERT_TRUE(TestSupport::waitFor([&] { return v->document()->pageCount() == 61; }, 20000));
    EXPECT_EQ(list->rowCount(), 61);
    // The new page is highlighted and shown, in the list and in the viewer, once all settled.
    processEvents(600);
    EXPECT_EQ(list->currentPage(), 60);
    EXPECT_TRUE(list->visiblePages().contains(60));
    EXPECT_EQ(v->currentPage(), 60);
    EXPECT_EQ(v->canvas()->contentOffset(), v->contentOfSetPageNo(60));
    EXPECT_EQ(v->pageIndicator()->text(), QStringLiteral("61/61"));

    // Search: the hits page by page; the picked one drawn green over its page.
    QTest::mouseClick(panel->tabButton(53), Qt::LeftButton);
    QYLSearchViewController *search = panel->searchController();
    ASSERT_TRUE(search);
    QTest::mouseClick(search->searchBar(), Qt::LeftButton);
    QTest::keyClicks(search->searchBar(), QStringLiteral("needle"));
    QTest::keyClick(search->searchBar(), Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitFor([&] { return search->statusLabel()->text() == QStringLiteral("2 matches found"); }, 20000));
    ASSERT_EQ(search->model()->rowCount(), 2);
    EXPECT_EQ(search->model()->hitAt(0)->page(), 2);
    EXPECT_EQ(search->model()->hitAt(1)->page(), 40);
    QListView *hits = search->tableView();
    QTest::mouseClick(hits->viewport(), Qt::LeftButton, {}, hits->visualRect(hits->model()->index(1, 0)).center());
    ASSERT_TRUE(TestSupport::waitFor([&] { return v->currentPage() == 40; }, 5000));
    EXPECT_TRUE(panel->isShow()) << "a hit leaves the panel out";
    QYLPDFPageView *pv = settledPageView(40, true);
    ASSERT_TRUE(pv);
    processEvents(300);
    const QImage shot = pv->grab().toImage();
    shot.save(QStringLiteral("/tmp/leftpanel_search_hit.png"));
    const QRectF hitRect = pv->convertPageRectToScreenRect(search->model()->hitAt(1)->highlightPath().boundingRect())
                              .translated(-pv->contentOffset());
    const QRect inShot = hitRect.toAlignedRect().intersected(shot.rect());
    ASSERT_FALSE(inShot.isEmpty());
    int green = 0;
    for (int y = inShot.top(); y <= inShot.bottom(); y += 2) {
        for (int x = inShot.left(); x <= inShot.right(); x += 2) {
            const QColor c = shot.pixelColor(x, y);
            if (c.green() > c.red() + 30 && c.green() > c.blue() + 30) ++green;
        }
    }
    EXPECT_GT(green, 10) << "the hit is drawn green";
    v->window()->grab().save(QStringLiteral("/tmp/leftpanel_search.png"));
}

} // namespace
