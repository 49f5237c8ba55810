// The library tab of the launched application is a file browser: it lists the samples as a
// grid, a double click on a document's cell opens its viewer (whose back button reads
// "Library"), "Library" comes back to the browser, and a folder opens a browser of its own.
#include "LaunchTestSupport.h"
#include "TestSupport.h"
#include "app/launch/QYLMainWindow.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLNavigationController.h"
#include "library/QYLFileViewController.h"
#include "library/QYLHomeViewController.h"
#include "platform/AppPaths.h"
#include "viewer/QYLPDFDocumentController.h"
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>

class LibraryBrowserLaunchTest : public LaunchFixture {
protected:
    // A double click as the desktop delivers it: press, release, double-click press, release.
    static void doubleClick(QWidget *target, const QPoint &at)
    {
        // `at` is in the target's own coordinates. For a list view the target must be the
        // viewport, because visualRect() measures from there.
        const QPointF global = target->mapToGlobal(QPointF(at));
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                        QEvent::MouseButtonRelease}) {
            // A mouse event's buttons() is the state after the event: a release reports none held,
            // while its button() still names the left one.
            const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent event(type, QPointF(at), global, Qt::LeftButton, buttons, Qt::NoModifier);
            // sendEvent() delivers at once, so all four events have been handled when the helper
            // returns; whatever they set off later still has to be waited for.
            QApplication::sendEvent(target, &event);
        }
    }
};

TEST_F(LibraryBrowserLaunchTest, TheSamplesShowInTheBrowserADoubleClickOpensOneAndLibraryReturns)
{
    launch();
    QYLHomeViewController *home = delegate->homeVC();
    QYLFileViewController *browser = home->localFileViewController();
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->windowTitle(), QStringLiteral("Library"));
    // The expected names come from the disk, so the test follows whatever samples the launch put
    // there.
    const QStringList samples = QDir(AppPaths::documents()).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    ASSERT_FALSE(samples.isEmpty());
    // Equal counts also mean that nothing but these PDFs is listed: one extra folder or other file
    // in the list would make the numbers differ.
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->model()->rowCount() == samples.size(); }));
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->isVisible(); }));
    EXPECT_EQ(browser->collectionView()->viewMode(), QListView::IconMode);
    processEvents(200);
    // Saves a picture only when the variable holds a path; no check depends on it.
    if (const QString shot = qEnvironmentVariable("FOLIVEX_TEST_GRAB"); !shot.isEmpty()) delegate->window()->grab().save(shot);

    const int row = browser->model()->rowOfName(samples.constFirst());
    ASSERT_GE(row, 0);
    const QModelIndex index = browser->model()->index(row);
    // The cell has to be scrolled into view first, or its centre could lie outside the viewport
    // and the clicks would miss it.
    browser->collectionView()->scrollTo(index);
    const QPoint at = browser->collectionView()->visualRect(index).center();
    doubleClick(browser->collectionView()->viewport(), at);
    ASSERT_TRUE(TestSupport::waitFor([&] { return openedViewer() && openedViewer()->isDocumentReady(); }, 15000));
    EXPECT_EQ(openedViewer()->libraryButton()->text(), QStringLiteral("Library"));
    // `samples` holds bare file names, so an equal relative path shows that the viewer has the
    // library's own file open and not a copy in another folder.
    EXPECT_EQ(QDir(AppPaths::documents()).relativeFilePath(openedViewer()->file()->path()), samples.constFirst());

    QTest::mouseClick(openedViewer()->libraryButton(), Qt::LeftButton);
    QYLFlipNavigationController *flip = QYLFlipNavigationController::of(home);
    // Being on top of the stack does not prove that the browser is showing, so its visibility is
    // checked separately once events have run.
    ASSERT_TRUE(TestSupport::waitFor([&] { return flip->topViewController() == home; }));
    processEvents(100);
    EXPECT_TRUE(browser->isVisible());
}

TEST_F(LibraryBrowserLaunchTest, AFolderOpensABrowserOfItsOwnOnTheSameStack)
{
    // The folder is made before the launch, so the browser can find it in its first listing.
    // SetUp() has already prepared the home it goes into.
    ASSERT_TRUE(QDir().mkpath(AppPaths::documents() + QStringLiteral("/Projects")));
    launch();
    QYLHomeViewController *home = delegate->homeVC();
    QYLFileViewController *browser = home->localFileViewController();
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->model()->rowOfName(QStringLiteral("Projects")) >= 0; }));
    EXPECT_EQ(browser->model()->rowOfName(QStringLiteral("Projects")), 0);   // folders first
    processEvents(100);
    const QModelIndex index = browser->model()->index(0);
    doubleClick(browser->collectionView()->viewport(), browser->collectionView()->visualRect(index).center());
    QYLNavigationController *navigation = home->navigationController(QYLHomeViewController::LibraryTab);
    // Two controllers mean the folder's browser was pushed over the library's root, which stays
    // beneath it.
    ASSERT_TRUE(TestSupport::waitFor([&] { return navigation->viewControllers().size() == 2; }));
    auto *inner = qobject_cast<QYLFileViewController *>(navigation->topViewController());
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->windowTitle(), QStringLiteral("Projects"));
    // The home screen must report the inner folder as well, as a full path and not just by its
    // title.
    EXPECT_EQ(home->currentFolder(QYLHomeViewController::LibraryTab), AppPaths::documents() + QStringLiteral("/Projects"));
}
