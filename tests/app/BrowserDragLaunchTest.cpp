// Dragging in the launched application's library browser: a sample held still, dragged with
// the mouse onto a folder and released there lands in the folder on disk, its cell goes,
// and opened from the folder's browser it shows its pages.
#include "LaunchTestSupport.h"
#include "TestSupport.h"
#include "app/launch/QYLMainWindow.h"
#include "frame/QYLNavigationController.h"
#include "library/QYLFileViewController.h"
#include "library/QYLHomeViewController.h"
#include "platform/AppPaths.h"
#include "viewer/QYLPDFDocumentController.h"
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTest>

namespace {
// Drives a library drag with hand-built mouse events, which sendEvent delivers at once, so the
// test itself decides when the press, the hold, the moves and the release happen. It needs a quiet
// listing first, then takes both cell centres, holds until the view tracks, and moves on to the
// folder. The result is checked on disk and in the browser's model. Two double clicks, on the
// folder and then on the sample inside it, lead on to the viewer.
void send(QWidget *target, QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A double click as the desktop delivers it.
void doubleClick(QWidget *target, const QPoint &at)
{
    send(target, QEvent::MouseButtonPress, at, Qt::LeftButton);
    send(target, QEvent::MouseButtonRelease, at, Qt::NoButton);
    send(target, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    send(target, QEvent::MouseButtonRelease, at, Qt::NoButton);
}
}

class BrowserDragLaunchTest : public LaunchFixture {};

TEST_F(BrowserDragLaunchTest, ASampleDraggedOntoAFolderLandsInItAndOpensThere)
{
    // Made before the launch, so the folder is already on disk when the browser lists the library.
    ASSERT_TRUE(QDir().mkpath(AppPaths::documents() + QStringLiteral("/Projects")));
    launch();
    QYLHomeViewController *home = delegate->homeVC();
    QYLFileViewController *browser = home->localFileViewController();
    ASSERT_TRUE(browser);
    const QStringList samples = QDir(AppPaths::documents()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(samples.isEmpty());
    // The extra row is the Projects folder, which the PDF filter leaves out of samples: with three
    // samples the model must reach four rows.
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->model()->rowCount() == samples.size() + 1 && browser->isVisible(); }));
    // The launch's change notices list again, which would end a drag: let them come and go.
    for (int seen = -1; seen != browser->listingCount();) {
        // Starting from -1 forces at least one pass. The loop ends when a whole wait adds no
        // listing: if the count goes from 2 to 3 during the first wait, a second pass must still
        // find 3.
        seen = browser->listingCount();
        processEvents(200);
    }
    const QString sample = samples.constFirst();
    QYLFileCollectionView *view = browser->collectionView();
    QWidget *vp = view->viewport();
    const int row = browser->model()->rowOfName(sample);
    const int folderRow = browser->model()->rowOfName(QStringLiteral("Projects"));
    ASSERT_GE(row, 0);
    ASSERT_GE(folderRow, 0);
    // visualRect answers in viewport coordinates, which is why the events go to the viewport and
    // not to the view.
    const QPoint from = view->visualRect(browser->model()->index(row)).center();
    const QPoint to = view->visualRect(browser->model()->index(folderRow)).center();

    send(vp, QEvent::MouseButtonPress, from, Qt::LeftButton);
    QTest::qWait(view->pressDurationMs());
    // Waiting out the press duration may not be enough on a busy machine, so the moves start only
    // once the view says it is tracking.
    ASSERT_TRUE(TestSupport::waitFor([&] { return view->isTracking(); }, 5000));
    // Ten even steps, the last exactly on the target: over 200 pixels each step is 20, and i = 10
    // gives the whole distance.
    for (int i = 1; i <= 10; ++i) send(vp, QEvent::MouseMove, from + (to - from) * i / 10, Qt::LeftButton);
    EXPECT_EQ(browser->borderRow(), folderRow);
    if (const QString shot = qEnvironmentVariable("FOLIVEX_TEST_GRAB"); !shot.isEmpty()) delegate->window()->grab().save(shot);
    send(vp, QEvent::MouseButtonRelease, to, Qt::NoButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !view->isDraggingItem(); }, 5000));
    processEvents();   // the drop runs just after the drag's end

    const QString moved = AppPaths::documents() + QStringLiteral("/Projects/") + sample;
    EXPECT_TRUE(QFileInfo::exists(moved));
    // The old path must be gone too, otherwise a copy would pass as a move.
    EXPECT_FALSE(QFileInfo::exists(AppPaths::documents() + QLatin1Char('/') + sample));
    EXPECT_LT(browser->model()->rowOfName(sample), 0);
    EXPECT_FALSE(browser->borderRow() >= 0);

    // Opened from the folder's browser, it shows its pages.
    QYLNavigationController *navigation = home->navigationController(QYLHomeViewController::LibraryTab);
    // Looked up again, since the sample's row has gone and a folder listed after it has moved up
    // by one.
    const int projects = browser->model()->rowOfName(QStringLiteral("Projects"));
    ASSERT_GE(projects, 0);
    doubleClick(vp, view->visualRect(browser->model()->index(projects)).center());
    // Two controllers on the stack: the library's browser and the folder's, pushed on top of it.
    ASSERT_TRUE(TestSupport::waitFor([&] { return navigation->viewControllers().size() == 2; }));
    auto *inner = qobject_cast<QYLFileViewController *>(navigation->topViewController());
    ASSERT_TRUE(inner);
    ASSERT_TRUE(TestSupport::waitFor([&] { return inner->model()->rowOfName(sample) >= 0; }));
    processEvents(100);
    doubleClick(inner->collectionView()->viewport(),
                inner->collectionView()->visualRect(inner->model()->index(inner->model()->rowOfName(sample))).center());
    ASSERT_TRUE(TestSupport::waitFor([&] { return openedViewer() && openedViewer()->isDocumentReady(); }, 15000));
    // The full path tells the file in Projects from one of the same name in the library's root.
    EXPECT_EQ(openedViewer()->file()->path(), moved);
    EXPECT_TRUE(settledPageView(0));
}
