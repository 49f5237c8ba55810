// The page manager in the launched application: from the top bar's page manager item (a
// tablet's action menu has no row for it) to the grid,
// a page deleted there, and the viewer's page bar after Close.
#include "LaunchTestSupport.h"
#include "TestSupport.h"
#include "model/QYLPDFDocument.h"
#include "pages/QYLPageManagementController.h"
#include "pages/QYLPageToolbarButton.h"
#include "panels/QYLActionMenuViewController.h"
#include "panels/QYLDocumentTabBarController.h"
#include "model/QYLPDFPage.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/AlertView.h"
#include "widgets/QYLPopoverController.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {
// Returns the first visible widget of the given type among all widgets of the application, or
// null. The order of allWidgets() is not defined, so the result is only unambiguous while a single
// instance is showing. Callers poll it through waitFor, because a click may show its screen only
// after further events have run.
template <class T>
T *visibleWidget()
{
    for (QWidget *w : QApplication::allWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible()) return t;
    return nullptr;
}
} // namespace

// Both tests share these helpers. openPageManager returns a value, so it cannot use the ASSERT
// macros; it returns null when a step fails, and each test asserts on the pointer before using it.
class PageManagerLaunchTest : public LaunchFixture {
protected:
    // The viewer's action menu button, then its "Manage Pages" row; the screen once its grid shows.
    QYLPageManagementController *openPageManager(QYLPDFDocumentController *viewer)
    {
        if (!viewer->actionMenuButton() || !viewer->actionMenuButton()->isVisible()) return nullptr;
        QTest::mouseClick(viewer->actionMenuButton(), Qt::LeftButton);
        QYLActionMenuViewController *menu = nullptr;
        // The lambda assigns the outer pointer, so the poll that succeeds also leaves the widget
        // it found for the lines below.
        if (!TestSupport::waitFor([&] { return (menu = visibleWidget<QYLActionMenuViewController>()) != nullptr; })) return nullptr;
        // A tablet's menu has no "Manage Pages" row: the page manager item of its top bar opens it.
        EXPECT_TRUE(menu->menuList()->findItems(QStringLiteral("Manage Pages"), Qt::MatchExactly).isEmpty());
        QYLDocumentTabBarController *tabs = viewer->tabBarController();
        if (!tabs || !tabs->menuPopoverController() || !tabs->pageManagerItem()) return nullptr;
        // The popover is dismissed without animation and pending events are run before the top bar
        // is clicked; the check further down confirms that no menu is still visible.
        tabs->menuPopoverController()->dismissPopoverAnimated(false);
        QApplication::processEvents();
        EXPECT_FALSE(tabs->pageManagerItem()->icon().isNull()) << "the item shows its drawn image";
        QTest::mouseClick(tabs->pageManagerItem(), Qt::LeftButton);
        QYLPageManagementController *screen = nullptr;
        if (!TestSupport::waitFor([&] { return (screen = visibleWidget<QYLPageManagementController>()) != nullptr; })) return nullptr;
        EXPECT_FALSE(visibleWidget<QYLActionMenuViewController>()) << "the menu closed";
        QYLReorderableGridView *grid = screen->collectionView();
        const qint64 pages = viewer->document()->pageCount();
        // A visible screen is not yet a usable one. The wait ends once there is a row for each
        // page, the last cell has a laid-out rectangle (row 4 for five pages), nothing is being
        // applied and the screen is in editing mode. Clicks on cells need those rectangles.
        if (!TestSupport::waitFor([&] {
                return grid->model()->rowCount() == pages && !grid->visualRect(grid->model()->index(int(pages) - 1, 0)).isEmpty()
                       && !screen->isApplying() && screen->isEditing();
            }))
            return nullptr;
        return screen;
    }
    // The point is in viewport coordinates, so mouse events must go to grid->viewport(). It is
    // worked out from the current layout at each call.
    static QPoint cellCentre(QYLPageManagementController *screen, int row)
    {
        QYLReorderableGridView *grid = screen->collectionView();
        return grid->visualRect(grid->model()->index(row, 0)).center();
    }
    // Reads the file on disk, not the open document. pdftotext ends each page with a form feed,
    // which the split relies on. Pages without text are dropped, so list positions match page
    // positions only if every page has text. If the tool cannot run, the list is empty and the
    // caller's size assertion fails.
    static QStringList firstLines(const QString &path)
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        p.waitForFinished(30000);
        QStringList lines;
        for (const QString &page : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f')))
            if (!page.trimmed().isEmpty()) lines << page.trimmed().section(QLatin1Char('\n'), 0, 0);
        return lines;
    }
};

TEST_F(PageManagerLaunchTest, ManagePagesFromTheTopBarDeletesAPageAndTheViewerFollows)
{
    launch();
    ASSERT_TRUE(openFromHome(QStringLiteral("Getting Started.pdf")));
    QYLPDFDocumentController *viewer = openedViewer();
    ASSERT_TRUE(viewer);
    const qint64 pages = viewer->document()->pageCount();
    // The test deletes row 1 and expects a page to remain, so it needs at least two.
    ASSERT_GE(pages, 2);
    EXPECT_EQ(viewer->pageIndicator()->text(), QStringLiteral("1/%1").arg(pages));

    // QPointer becomes null when the screen is destroyed, which lets the wait after Close test it
    // without touching a dead object.
    QPointer<QYLPageManagementController> screen = openPageManager(viewer);
    ASSERT_TRUE(screen);
    QYLReorderableGridView *grid = screen->collectionView();

    // Select the second page and delete it.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(1, 0)).center());
    processEvents();
    ASSERT_EQ(screen->selectedIndex(), QSet<qint64>{1});
    QTest::mouseClick(screen->toolbarButton(QYLPageManagementController::DeleteTag), Qt::LeftButton);
    QPointer<AlertView> alert = screen->currentAlert();
    ASSERT_TRUE(alert);
    QTest::mouseClick(alert->buttonAtIndex(1), Qt::LeftButton);
    // The document's count and the end of applying are awaited together; the grid's own row count
    // is checked separately afterwards.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !screen->isApplying() && viewer->document()->pageCount() == pages - 1; }, 15000));
    EXPECT_TRUE(TestSupport::waitFor([&] { return grid->model()->rowCount() == pages - 1; }));

    ASSERT_TRUE(screen->closeButton()->isVisible());
    QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
    // Objects released with deleteLater() may outlive plain event processing, so the deferred
    // deletions are sent explicitly. Either a destroyed or a hidden screen counts as closed, and
    // the null test must come first.
    EXPECT_TRUE(TestSupport::waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !screen || !screen->isVisible();
    }, 5000));
    // The page bar has to show the new total with the first page still current: "1/5" before
    // becomes "1/4".
    EXPECT_TRUE(TestSupport::waitFor([&] {
        processEvents(20);
        return viewer->pageIndicator()->text() == QStringLiteral("1/%1").arg(pages - 1);
    }, 5000)) << viewer->pageIndicator()->text().toStdString();
}

TEST_F(PageManagerLaunchTest, DraggingAndRotatingPagesInTheGridAreFollowedByTheViewer)
{
    launch();
    ASSERT_TRUE(openFromHome(QStringLiteral("Getting Started.pdf")));
    QYLPDFDocumentController *viewer = openedViewer();
    ASSERT_TRUE(viewer);
    const QString path = viewer->document()->filePath();
    const QStringList before = firstLines(path);
    ASSERT_GE(before.size(), 2);
    QPointer<QYLPageManagementController> screen = openPageManager(viewer);
    ASSERT_TRUE(screen);
    QYLReorderableGridView *grid = screen->collectionView();
    // Baselines for the viewer's notification counters. Later checks only ask for a higher value,
    // so calls made while opening do not matter.
    const int counts = viewer->pageCountChangedCalls(), rotations = viewer->pageRotationChangedCalls();

    // The second page dragged before the first.
    QWidget *vp = grid->viewport();
    const QPoint from = cellCentre(screen, 1), to = cellCentre(screen, 0);
    QTest::mousePress(vp, Qt::LeftButton, {}, from);
    // The press is held 150 ms beyond the grid's own press duration, so that tracking has begun
    // before the first move is sent.
    QTest::qWait(grid->pressDurationMs() + 150);
    ASSERT_TRUE(grid->isTracking());
    for (int i = 1; i <= 10; ++i) {
        // Multiplying before dividing keeps the steps even: for a distance of 200 pixels the moves
        // land at 20, 40 and so on, and the tenth is exactly the target. Writing i / 10 first
        // would give 0 until the last step.
        const QPoint p = from + (to - from) * i / 10;
        // A move changes no button but reports the left one as still held, which marks it as part
        // of the drag. sendEvent delivers it synchronously, so the event can live on the stack.
        QMouseEvent move(QEvent::MouseMove, p, vp->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(vp, &move);
    }
    QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !grid->isDragging() && !screen->isApplying(); }, 15000));
    EXPECT_TRUE(TestSupport::waitFor([&] { return viewer->pageCountChangedCalls() > counts; }));

    // The page now first, turned right.
    screen->deselectAll();
    // With the selection cleared first, this click should leave row 0 as the only selected page,
    // which is the one the rotate button then acts on.
    QTest::mouseClick(vp, Qt::LeftButton, {}, cellCentre(screen, 0));
    processEvents();
    ASSERT_EQ(screen->selectedIndex(), QSet<qint64>{0});
    QTest::mouseClick(screen->toolbarButton(QYLPageManagementController::RotateTag), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !screen->isApplying(); }, 15000));
    EXPECT_TRUE(TestSupport::waitFor([&] { return viewer->pageRotationChangedCalls() > rotations; }));

    QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
    // Stricter than the first test: here the screen must really be destroyed, not just hidden.
    EXPECT_TRUE(TestSupport::waitFor([&] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); return !screen; }));
    QYLPDFPageView *first = settledPageView(0);
    ASSERT_TRUE(first);
    // One press of the rotate button is a quarter turn, so this expects the moved page to have
    // started at 0 degrees.
    EXPECT_EQ(int(first->page()->pageRotate()), 90);
    // firstLines reads from disk, so the document must be saved before the file is compared with
    // its earlier order.
    ASSERT_TRUE(viewer->document()->saveChange(1));
    const QStringList after = firstLines(path);
    // An equal size shows that no page with text was lost or doubled by the move; the first two
    // entries must then have changed places, A, B becoming B, A.
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.at(0), before.at(1));
    EXPECT_EQ(after.at(1), before.at(0));
}
