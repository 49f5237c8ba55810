// Documents reach their viewer in the launched application: from the home screen's list, from
// the command line through the folder picker, and on a relaunch as the last working document;
// "Library" goes back to the home screen.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "app/launch/QYLMainWindow.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLFolderTreeVC.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFDocument.h"
#include "platform/AppPaths.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFNavigationController.h"
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QSignalSpy>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

// Starts the application, gets a PDF to its viewer by several routes and checks what the viewer
// and the controller stack then show. Most tests call launch() first; the command-line one builds
// the delegate by hand, because the file must be handed over before launching finishes. libraryPdf
// writes the documents, and waitForViewerOf is the common gate before the viewer is inspected. The
// stack is reached through the home controller, so flip() has something to return once that
// exists.
class ViewerLaunchTest : public LaunchFixture {
protected:
    QYLFlipNavigationController *flip() const
    {
        return delegate && delegate->homeVC() ? QYLFlipNavigationController::of(delegate->homeVC()) : nullptr;
    }
    bool waitForViewerOf(const QString &path)
    {
        return TestSupport::waitFor([&] {
            QYLPDFDocumentController *v = openedViewer();
            // The path is compared because a viewer of an earlier document may still be the open
            // one: when a second file is opened, a ready viewer alone would not show that the new
            // file has arrived.
            return v && v->isDocumentReady() && v->document() && v->document()->filePath() == path;
        }, 15000);
    }
    static QString libraryPdf(const QString &name, int pages)
    {
        const QString path = QDir(AppPaths::documents()).filePath(name);
        EXPECT_TRUE(TestSupport::writeFile(path, PdfFixtures::simplePdf(pages)));
        return path;
    }
};

TEST_F(ViewerLaunchTest, ALibraryPdfOpensInItsViewerAndLibraryReturnsHome)
{
    launch();
    const QString path = libraryPdf(QStringLiteral("Alpha.pdf"), 2);
    QYLHomeViewController *home = delegate->homeVC();
    QYLFileViewController *browser = home->localFileViewController();
    // The file is written after launch, so the list may not have it yet; a row of -1 would make an
    // invalid index below.
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->model()->rowOfName(QStringLiteral("Alpha.pdf")) >= 0; }));
    browser->collectionView()->setCurrentIndex(browser->model()->index(browser->model()->rowOfName(QStringLiteral("Alpha.pdf"))));
    browser->collectionView()->setFocus();
    // The key is meant for the current item, so the row is made current and the view focused
    // before Return is sent.
    QTest::keyClick(browser->collectionView(), Qt::Key_Return);
    ASSERT_TRUE(waitForViewerOf(path));
    EXPECT_TRUE(qobject_cast<QYLPDFNavigationController *>(flip()->topViewController()));
    EXPECT_TRUE(openedViewer()->isVisible());
    EXPECT_TRUE(openedViewer()->toolBar()->isVisible());
    EXPECT_EQ(openedViewer()->pageIndicator()->text(), QStringLiteral("1/2"));

    QTest::mouseClick(openedViewer()->libraryButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return flip()->topViewController() == home; }));
    processEvents(100);
    EXPECT_TRUE(home->isVisible());
}

TEST_F(ViewerLaunchTest, PgDnWorksRightAfterOpeningAndTheQuitKeyReachesTheQuit)
{
    launch();
    libraryPdf(QStringLiteral("Long.pdf"), 40);
    // QApplication::focusWidget() is null while no window of the application is active, and the
    // keys below are sent to that widget.
    delegate->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(delegate->window()));
    ASSERT_TRUE(openFromHome(QStringLiteral("Long.pdf")));
    QYLPDFDocumentController *v = openedViewer();
    processEvents(200);
    // No click first: the keys go where the keyboard is.
    ASSERT_TRUE(QApplication::focusWidget());
    const double before = v->canvas()->contentOffset().y();
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
        processEvents(60);
    }
    processEvents(500);
    // Six presses must scroll six full view heights, with half a unit allowed for rounding. The
    // document has 40 pages so that the end does not cut the scrolling short.
    EXPECT_NEAR(v->canvas()->contentOffset().y() - before, 6 * v->canvas()->bounds().height(), 0.5);
    EXPECT_GT(v->currentPage(), 0);
    // currentPage counts from zero and the indicator from one: index 5 reads "6/40".
    EXPECT_EQ(v->pageIndicator()->text().trimmed(), QStringLiteral("%1/40").arg(v->currentPage() + 1));

    // The desktop's Quit key reaches the window's quit (which quits the running application).
    QAction *quit = delegate->window()->findChild<QAction *>(QStringLiteral("QuitKey"));
    ASSERT_TRUE(quit);
    QSignalSpy triggered(quit, &QAction::triggered);
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(QKeySequence::Quit);
    // A platform may define no Quit binding, and first() on an empty list is invalid, so Ctrl+Q
    // stands in. Otherwise the first key combination of the first binding is pressed.
    const QKeyCombination keys = bindings.isEmpty() ? QKeyCombination(Qt::CTRL, Qt::Key_Q) : bindings.first()[0];
    QTest::keyClick(QApplication::focusWidget(), keys.key(), keys.keyboardModifiers());
    EXPECT_EQ(triggered.count(), 1);
}

TEST_F(ViewerLaunchTest, AFileOnTheCommandLineEndsInTheViewerAfterThePicker)
{
    const QString outside = QDir(AppPaths::tmp()).filePath(QStringLiteral("Handed.pdf"));
    ASSERT_TRUE(TestSupport::writeFile(outside, PdfFixtures::simplePdf(3)));
    delegate = std::make_unique<QYLAppDelegate>();
    // This must come before applicationDidFinishLaunchingWithOptions, which is why the test does
    // not use launch().
    delegate->setFileToOpenFromOpenIn(QUrl::fromLocalFile(outside));
    delegate->applicationDidFinishLaunchingWithOptions({});
    processEvents();
    QYLFolderTreeVC *picker = nullptr;
    // The picker may appear some time after launching, so the window's children are searched again
    // on each poll until a visible one is found.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        for (QYLFolderTreeVC *p : delegate->window()->findChildren<QYLFolderTreeVC *>())
            if (p->isVisible()) picker = p;
        return picker != nullptr;
    }));
    // The picker opens on the store list: entering "Library" chooses the library's root.
    QTest::mouseClick(picker->treeView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      picker->treeView()->visualItemRect(picker->treeView()->topLevelItem(0)).center());
    QTest::mouseClick(picker->findChild<QAbstractButton *>(QStringLiteral("FolderTreeDone")), Qt::LeftButton);
    // The file was written to the temporary folder, yet the viewer must show a path in the
    // documents folder: the picked destination is where it is opened from, under the same name.
    ASSERT_TRUE(waitForViewerOf(QDir(AppPaths::documents()).filePath(QStringLiteral("Handed.pdf"))));
    EXPECT_EQ(openedViewer()->pageIndicator()->text(), QStringLiteral("1/3"));
}

TEST_F(ViewerLaunchTest, ARelaunchReopensTheLastWorkingDocument)
{
    launch();
    const QString path = libraryPdf(QStringLiteral("Beta.pdf"), 1);
    auto entity = std::make_shared<QYLFileItem>(path, false);
    entity->setDocumentType(1);
    delegate->homeVC()->doOpenFile(entity);
    ASSERT_TRUE(waitForViewerOf(path));
    // Nothing is opened by hand after this, so a viewer with the same path must come from what the
    // application remembered.
    relaunch();
    ASSERT_TRUE(waitForViewerOf(path));
}

TEST_F(ViewerLaunchTest, ASecondDocumentOpensInASecondTab)
{
    launch();
    const QString first = libraryPdf(QStringLiteral("First.pdf"), 1);
    const QString second = libraryPdf(QStringLiteral("Second.pdf"), 2);
    for (const QString &path : { first, second }) {
        auto entity = std::make_shared<QYLFileItem>(path, false);
        entity->setDocumentType(1);
        delegate->homeVC()->doOpenFile(entity);
        // Waiting inside the loop lets the first document finish opening before the second is
        // asked for.
        ASSERT_TRUE(waitForViewerOf(path));
    }
    EXPECT_EQ(flip()->viewControllers().size(), 2) << "the home screen and one tab container";
    // An object given to deleteLater stays among its parent's children until its deferred delete
    // event is handled; flushing these keeps a discarded viewer out of the findChildren count
    // below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QYLDocumentTabBarController *tabs = delegate->homeVC()->documentTabBarController();
    // Both documents keep a controller in the tab list, while the object tree under the container
    // holds one viewer.
    EXPECT_EQ(tabs->documentControllers().size(), 2);
    // Only the shown tab's viewer is in the container.
    EXPECT_EQ(tabs->findChildren<QYLPDFDocumentController *>().size(), 1);
    // The page counts differ, one and two, so this text also tells that the second document is the
    // one shown.
    EXPECT_EQ(openedViewer()->pageIndicator()->text(), QStringLiteral("1/2"));
}
