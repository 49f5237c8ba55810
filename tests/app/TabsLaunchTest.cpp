// Documents as tabs in the launched application: two library documents opened from the
// home screen become two tabs; switching saves the tab that is left; after a restart both
// come back at their pages; closing the last tab returns to the library.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ToolPickerDriver.h"
#include "annotations/editors/QYLAnnotationEditor.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFPage.h"
#include "panels/QYLDocumentTabBarController.h"
#include "panels/QYLDocumentTabsView.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderObject.h"
#include "store/QYLRecentManager.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLScrollView.h"
#include "widgets/ViewGeometry.h"
#include <QDir>
#include <QFileInfo>
#include <QTest>

namespace {

// Opens the file from disk on every call, so polling it sees a save as soon as it is written. An
// unreadable file gives -1, which matches neither the 0 expected before the save nor the 1
// expected after it. Only the first page is counted, and each comparison adds 0 or 1.
int squaresIn(const QString &path)
{
    const std::shared_ptr<PDFReaderDocument> doc = PDFReaderDocument::openFile(path);
    if (!doc) return -1;
    const PDFReaderArray annots = doc->page(1).dictionary().array("Annots");
    int count = 0;
    for (int i = 0; i < annots.count(); ++i) count += annots.object(i).toDictionary().name("Subtype") == QByteArray("Square");
    return count;
}

class TabsLaunchTest : public LaunchFixture {
protected:
    // Null while no tab container exists; the test reads !tabs() as being back in the library.
    QYLDocumentTabBarController *tabs() const { return delegate->homeVC()->documentTabBarController(); }
    QYLFlipNavigationController *flip() const { return QYLFlipNavigationController::of(delegate->homeVC()); }
    QString writeLibraryPdf(const QString &name, int pages)
    {
        PdfFixtures::DocumentSpec spec;
        // A new DocumentSpec already has a page, so it is cleared first. Otherwise a request for 5
        // pages would not give exactly 5, and the last-page numbers would be off.
        spec.pages.clear();
        for (int i = 0; i < pages; ++i) spec.pages << PdfFixtures::PageSpec().withSize({ 600, 400 });
        const QString path = QDir(AppPaths::documents()).filePath(name);
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        return path;
    }
    // Gives an empty list when there is no container, so it can be polled while tabs are closing.
    QStringList stripTitles() const
    {
        QStringList out;
        if (tabs())
            for (BHTabView *t : tabs()->tabsContainerView()->tabViews()) out << t->title();
        return out;
    }
    // Waits for pending writes of the list before reading it, so a page change just made is not
    // missed. The slash before the name makes the match cover the whole file name: "One.pdf" does
    // not match "/docs/StoneOne.pdf". The page counts from 0, and -1 means the file is not in the
    // list.
    static int storedPageOf(const QString &name)
    {
        QYLDocumentTabBarController::waitForPendingListWrites();
        for (const QVariant &v : QYLDocumentTabBarController::recentPaths())
            if (v.toMap().value(QStringLiteral("Path")).toString().endsWith(QLatin1Char('/') + name))
                return v.toMap().value(QStringLiteral("Page")).toInt();
        return -1;
    }
    // The End key on the canvas: the last page.
    void goToLastPage(int lastPage)
    {
        QYLPDFDocumentController *v = openedViewer();
        // An ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
        // the test as well.
        ASSERT_TRUE(v && v->canvas());
        v->canvas()->setFocus();
        QTest::keyClick(v->canvas(), Qt::Key_End);
        ASSERT_TRUE(TestSupport::waitFor([&] { return v->currentPage() == lastPage; }, 8000));
        // The viewer reaches the page before the list is known to hold it. Leaving in between
        // could bring the document back at an earlier page.
        ASSERT_TRUE(TestSupport::waitFor([&] { return storedPageOf(v->file()->fileName()) == lastPage; }, 8000));
    }
    // In a tab 240 wide the click lands at (80, 18). The tab is looked up afresh, since the strip
    // changes as tabs open and close.
    void clickTab(int index)
    {
        BHTabView *tab = tabs()->tabsContainerView()->tabViews().at(index);
        QTest::mouseClick(tab, Qt::LeftButton, Qt::NoModifier, QPoint(int(tab->width() / 3), 18));
    }
    void clickCross(int index)
    {
        BHTabView *tab = tabs()->tabsContainerView()->tabViews().at(index);
        QTest::mouseClick(tab, Qt::LeftButton, Qt::NoModifier, tab->closeButtonFrame().center().toPoint());
    }
    // During a switch openedViewer() may still give the viewer being left, or one without a file
    // yet, so the file name and the ready state are checked together on each poll.
    bool viewerOfReady(const QString &name)
    {
        return TestSupport::waitFor([&] {
            QYLPDFDocumentController *v = openedViewer();
            return v && v->file() && v->file()->fileName() == name && v->isDocumentReady();
        }, 15000);
    }
};

TEST_F(TabsLaunchTest, TwoLibraryDocumentsBecomeTabsThatSurviveARestart)
{
    launch();
    const QString one = writeLibraryPdf(QStringLiteral("One.pdf"), 5);
    const QString two = writeLibraryPdf(QStringLiteral("Two.pdf"), 3);
    ASSERT_TRUE(TestSupport::waitFor([&] { return delegate->homeVC()->isVisible(); }));

    // One, to its last page, then back to the library.
    ASSERT_TRUE(openFromHome(QStringLiteral("One.pdf")));
    ASSERT_TRUE(settledPageView(0));
    // Pages count from 0, so the last of five is 4. This stored page is what the switch and the
    // restart are measured against.
    ASSERT_NO_FATAL_FAILURE(goToLastPage(4));
    QTest::mouseClick(openedViewer()->libraryButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return delegate->homeVC()->isVisible() && !tabs(); }, 10000));

    // Two from the home screen: the container shows both, Two first and selected.
    ASSERT_TRUE(openFromHome(QStringLiteral("Two.pdf")));
    EXPECT_EQ(stripTitles(), QStringList({ QStringLiteral("Two.pdf"), QStringLiteral("One.pdf") }));
    EXPECT_EQ(tabs()->tabsContainerView()->selectedIndex(), 0);
    QYLPDFPageView *pv = settledPageView(0, true);
    ASSERT_TRUE(pv);
    // The drag below is aimed through widget geometry, which must have come to rest.
    ASSERT_TRUE(TestSupport::waitFor([&] { return flip() && !flip()->isAnimating(); }, 10000));
    processEvents(100);
    tabs()->window()->grab().save(QStringLiteral("/tmp/tabs_launch_two_tabs.png"));

    // A rectangle drawn on Two, its editor still open; then the user picks One's tab.
    QPointer<QYLPDFDocumentController> twoViewer = openedViewer();
    ASSERT_TRUE(ToolPickerDriver::pickTool(twoViewer, 1));
    processEvents(300);
    QYLAnnotationEditor *editor = twoViewer->activeAnnotationEditor();
    ASSERT_TRUE(editor);
    const auto at = [&](const QPointF &p) { return ViewGeometry::convertPoint(pv->convertPointFromPage(p), pv, editor).toPoint(); };
    QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, at({ 150, 300 }));
    // Eight steps of 25 points right and 25 down lead from (150, 300) to (350, 100), where the
    // button is released. All of it lies within the 600 by 400 page.
    for (int k = 1; k <= 8; ++k) QTest::mouseMove(editor, at({ 150.0 + 25 * k, 300.0 - 25 * k }), 10);
    QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, at({ 350, 100 }), 10);
    processEvents();
    // Shows that drawing alone writes nothing, so the square found later must come from the switch
    // of tabs.
    ASSERT_EQ(squaresIn(two), 0);
    clickTab(1);
    ASSERT_TRUE(viewerOfReady(QStringLiteral("One.pdf")));
    // Switching saved the left one and closed it; its tab stays.
    EXPECT_TRUE(TestSupport::waitFor([&] { return squaresIn(two) == 1 && twoViewer && twoViewer->isClosed(); }, 10000));
    EXPECT_EQ(stripTitles().size(), 2);
    // One opens again at its stored page.
    EXPECT_TRUE(TestSupport::waitFor([&] { return openedViewer()->currentPage() == 4; }, 8000));

    // After a restart both tabs come back, each at its page.
    relaunch();
    ASSERT_TRUE(viewerOfReady(QStringLiteral("One.pdf")));
    // One, selected when the application was restarted, now leads the strip, the reverse of the
    // earlier order. That is why clickTab(1) below picks Two, although it picked One before.
    EXPECT_EQ(stripTitles(), QStringList({ QStringLiteral("One.pdf"), QStringLiteral("Two.pdf") }));
    EXPECT_TRUE(TestSupport::waitFor([&] { return openedViewer()->currentPage() == 4; }, 8000));
    ASSERT_TRUE(TestSupport::waitFor([&] { return flip() && !flip()->isAnimating(); }, 10000));
    processEvents(100);
    clickTab(1);
    ASSERT_TRUE(viewerOfReady(QStringLiteral("Two.pdf")));
    ASSERT_TRUE(settledPageView(0));
    // The file was written without annotations, so the single one here is the rectangle that the
    // switch saved.
    EXPECT_EQ(openedViewer()->pageViewForPageNumber(0)->page()->annotations().size(), 1) << "the saved rectangle";
    ASSERT_NO_FATAL_FAILURE(goToLastPage(2));

    // Closing the tabs; the last one returns to the library, which keeps the last document.
    processEvents(300);
    clickCross(0);
    ASSERT_TRUE(TestSupport::waitFor([&] { return stripTitles().size() == 1; }, 5000));
    // Index 0 was One, so the tab on show is untouched. Two then moves to index 0, and the second
    // clickCross(0) closes it.
    EXPECT_TRUE(viewerOfReady(QStringLiteral("Two.pdf")));
    clickCross(0);
    ASSERT_TRUE(TestSupport::waitFor([&] { return delegate->homeVC()->isVisible() && !tabs(); }, 10000));
    // Just the home screen is left in the navigation; no viewer stays beneath it.
    EXPECT_EQ(flip()->viewControllers().size(), 1);
    EXPECT_TRUE(QYLRecentManager::lastWorkingFile());
    // The list of open tabs is emptied while the last working file is kept, so the two are stored
    // apart.
    EXPECT_TRUE(QYLDocumentTabBarController::recentPaths().isEmpty());
}

}
