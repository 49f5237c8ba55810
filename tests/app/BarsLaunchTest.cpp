// The viewer's bars in the launched application, tried with the mouse: a click on the page
// toggles them and leaves the page where it was; the right tool bar leaves the page's edge
// uncovered at fit width and keeps every tool in reach in a small window.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "app/launch/QYLMainWindow.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLHomeViewController.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "tools/QYLAnnotButtonFavoritesController.h"
#include "tools/QYLRightToolBarView.h"
#include "ToolPickerDriver.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLScrollView.h"
#include "annotations/editors/QYLAnnotationEditor.h"
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QToolButton>

namespace {
class BarsLaunchTest : public LaunchFixture {
protected:
    // Opens a document of plain pages in `layout` and waits until page 1 shows and the flip ended.
    QYLPDFPageView *openPages(int layout, const QSize &windowSize = QSize())
    {
        launch();
        if (windowSize.isValid()) delegate->window()->resize(windowSize);
        const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Plain.pdf"));
        EXPECT_TRUE(TestSupport::writeFile(path, PdfFixtures::simplePdf(4)));
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), layout);
        if (!openFromHome(QStringLiteral("Plain.pdf"))) return nullptr;
        QYLFlipNavigationController *flip = QYLFlipNavigationController::of(delegate->homeVC());
        EXPECT_TRUE(TestSupport::waitFor([&] { return flip && !flip->isAnimating(); }, 10000));
        return settledPageView(0);
    }
    // Where the page's top-left corner is in the window.
    static QPointF pageCorner(QYLPDFPageView *pv)
    {
        return ViewGeometry::convertPoint(pv->convertPointFromPage(QPointF(0, pv->page() ? 792 : 0)), pv, pv->window());
    }
};
}

TEST_F(BarsLaunchTest, AClickThatTogglesTheBarsLeavesThePageWhereItWas)
{
    for (int layout : { 2, 1 }) {
        SCOPED_TRACE(layout);
        QYLPDFPageView *pv = openPages(layout);
        ASSERT_TRUE(pv);
        QYLPDFDocumentController *v = openedViewer();
        QYLDocumentTabBarController *tabs = v->tabBarController();
        ASSERT_TRUE(tabs);
        // A little down the document, so that the page could move either way.
        const QPointF before = pageCorner(pv);
        const bool stripShown = !tabs->isTabbarHiden();
        for (int click = 0; click < 2; ++click) {
            clickPagePoint(pv, QPointF(306, 560));
            processEvents(600);
            EXPECT_EQ(tabs->isTabbarHiden(), click == 0 ? stripShown : !stripShown) << "click " << click;
            const QPointF after = pageCorner(pv);
            EXPECT_NEAR(after.x(), before.x(), 0.5) << "click " << click;
            EXPECT_NEAR(after.y(), before.y(), 0.5) << "click " << click;
        }
        quit();
    }
}

TEST_F(BarsLaunchTest, AtFitWidthTheRightToolBarCoversNoPartOfThePage)
{
    for (int layout : { 2, 1 }) {
        SCOPED_TRACE(layout);
        QYLAnnotButtonFavoritesController::setShowFavoriteToolbar(true);
        QYLPDFPageView *pv = openPages(layout);
        ASSERT_TRUE(pv);
        QYLRightToolBarView *bar = openedViewer()->rightToolBar();
        ASSERT_TRUE(bar && bar->isShow());
        // Slid in to the right edge.
        ASSERT_TRUE(TestSupport::waitFor([bar] { return bar->x() == bar->parentWidget()->width() - bar->width(); }, 3000));
        QWidget *window = pv->window();
        const QPointF rightEdge = ViewGeometry::convertPoint(pv->convertPointFromPage(QPointF(612, 400)), pv, window);
        const QRect barInWindow(bar->mapTo(window, QPoint(0, 0)), bar->size());
        // (Page frames are rounded up to whole points: at most that point may reach under it.)
        EXPECT_LE(rightEdge.x(), barInWindow.left() + 1.0);
        // And the page still fills the room beside the bar at fit width.
        const QPointF leftEdge = ViewGeometry::convertPoint(pv->convertPointFromPage(QPointF(0, 400)), pv, window);
        if (layout == 2) {
            EXPECT_NEAR(rightEdge.x() - leftEdge.x(), barInWindow.left() - openedViewer()->rootView()->mapTo(window, QPoint(0, 0)).x(), 2);
        }
        quit();
    }
}

TEST_F(BarsLaunchTest, InASmallWindowTheRoadToTheToolsIsInReach)
{
    for (const QSize size : { QSize(700, 500), QSize(1024, 768) }) {
        SCOPED_TRACE(size.height());
        QYLPDFPageView *pv = openPages(2, size);
        ASSERT_TRUE(pv);
        QYLPDFDocumentController *v = openedViewer();
        QWidget *window = v->window();
        // The annotate, undo and redo buttons of the viewer's bar: on screen, and what a
        // click there reaches.
        for (QToolButton *button : { v->annotateButton(), v->undoButton(), v->redoButton() }) {
            ASSERT_TRUE(button);
            SCOPED_TRACE(button->objectName().toStdString());
            const QRect r(button->mapTo(window, QPoint(0, 0)), button->size());
            EXPECT_TRUE(button->isVisible());
            EXPECT_FALSE(button->icon().isNull());
            EXPECT_TRUE(window->rect().contains(r)) << "it lies outside the window";
            EXPECT_EQ(window->childAt(r.center()), button);
        }
        // The picker it opens lies inside the window.
        QYLAnnotButtonManagerControler *picker = ToolPickerDriver::openPicker(v);
        ASSERT_TRUE(picker);
        EXPECT_TRUE(window->rect().contains(QRect(picker->mapTo(window, QPoint(0, 0)), picker->size())));
        quit();
    }
}

TEST_F(BarsLaunchTest, PickingAToolAndEndingItsEditorLeaveThePageWhereItWas)
{
    for (int layout : { 2, 1 }) {
        SCOPED_TRACE(layout);
        QYLPDFPageView *pv = openPages(layout);
        ASSERT_TRUE(pv);
        QYLPDFDocumentController *v = openedViewer();
        const QPointF before = pageCorner(pv);
        // The bars make way for the new rectangle's editor, and come back with Cancel.
        ASSERT_TRUE(ToolPickerDriver::pickTool(v, 1));
        processEvents(600);
        ASSERT_TRUE(v->activeAnnotationEditor());
        EXPECT_TRUE(v->tabBarController()->isTabbarHiden());
        EXPECT_NEAR(pageCorner(pv).y(), before.y(), 0.5);
        EXPECT_NEAR(pageCorner(pv).x(), before.x(), 0.5);
        v->activeAnnotationEditor()->doCancel(nullptr);
        processEvents(600);
        EXPECT_FALSE(v->tabBarController()->isTabbarHiden());
        EXPECT_NEAR(pageCorner(pv).y(), before.y(), 0.5);
        quit();
    }
}

TEST_F(BarsLaunchTest, TurningTheRightToolBarOffGivesItsColumnToThePage)
{
    QYLAnnotButtonFavoritesController::setShowFavoriteToolbar(true);
    QYLPDFPageView *pv = openPages(2);
    ASSERT_TRUE(pv);
    QYLPDFDocumentController *v = openedViewer();
    const int root = v->rootView()->width();
    // The bar's column: its width.
    const double column = v->rightToolBar()->barWidth();
    ASSERT_EQ(column, v->rightToolBar()->width());
    ASSERT_NEAR(v->canvas()->frame().width(), root - column, 0.5);
    const double pageWidth = pv->frame().width();
    for (bool show : { false, true }) {
        SCOPED_TRACE(show);
        QYLAnnotButtonFavoritesController::setShowFavoriteToolbar(show);
        v->toolBarDidShowHideFavorite();
        processEvents(QYLPDFDocumentController::kResizeSettleMs + 300);
        EXPECT_EQ(v->rightToolBar()->isShow(), show);
        EXPECT_NEAR(v->canvas()->frame().width(), show ? root - column : root, 0.5);
        QYLPDFPageView *now = v->pageViewForPageNumber(0);
        ASSERT_TRUE(now);
        // The page fills the canvas's width at fit width.
        EXPECT_NEAR(now->frame().width(), show ? pageWidth : pageWidth * root / (root - column), 2);
    }
}
