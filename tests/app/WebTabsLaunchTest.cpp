// The top bar in the launched application: a text file and an HTML file opened from the
// library become web tabs (on the fake web view of the debug build), a click toggles full
// screen after 0.4 s, a followed link enables the back item; a PDF tab shows its own items:
// annotate opens the tool picker, the left-panel item the left panel, the action item "Go to
// Page", and Undo takes back a drawn square.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ToolPickerDriver.h"
#include "annotations/editors/QYLAnnotationEditor.h"
#include "frame/NavigationController.h"
#include "frame/QYLWebBrowserController.h"
#include "library/QYLFileViewController.h"
#include "library/QYLHomeViewController.h"
#include "panels/QYLDocumentTabBarController.h"
#include "panels/QYLWebDocumentViewController.h"
#include "platform/AppPaths.h"
#include "panels/QYLActionMenuViewController.h"
#include "panels/QYLLeftToolBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/QYLPopoverController.h"
#include "widgets/ViewGeometry.h"
#include <QDir>
#include <QTest>

namespace {

// The fixture drives the top bar by real key presses and mouse clicks and reads the result back
// through the tab bar controller. Web views are switched off before the test calls launch(), so
// that a web tab holds a fake view whose bytes, links and history can be checked. openNamed()
// opens a library file from the keyboard and returns once its tab is the selected one, and web()
// then gives that tab's controller. The test runs as one session: the tabs opened first stay
// behind the later ones, which is what makes the check on leftover bar items meaningful.
class WebTabsLaunchTest : public LaunchFixture {
protected:
    void SetUp() override
    {
        LaunchFixture::SetUp();
        // The switch is static and so outlives the fixture. It has to be off before a web tab is
        // made, and TearDown() turns it on again for the tests that run after this one in the same
        // process.
        QYLWebBrowserController::setWebViewsEnabled(false);
    }
    void TearDown() override
    {
        LaunchFixture::TearDown();
        QYLWebBrowserController::setWebViewsEnabled(true);
    }
    QYLDocumentTabBarController *tabs() const { return delegate->homeVC()->documentTabBarController(); }
    // Null both when there is no tab bar yet and when the selected tab is not a web document, so a
    // test asserts web() before it uses the result.
    QYLWebDocumentViewController *web() const { return tabs() ? qobject_cast<QYLWebDocumentViewController *>(tabs()->selectedDocument()) : nullptr; }
    bool openNamed(const QString &name)
    {
        QYLFileViewController *browser = delegate->homeVC()->visibleBrowser(QYLHomeViewController::LibraryTab);
        // The files are written after the launch, so the row may not be there at first. Without
        // this wait rowOfName() could give a negative row, and Return would be pressed on no item.
        if (!TestSupport::waitFor([&] { return browser->model()->rowOfName(name) >= 0; })) return false;
        browser->collectionView()->setCurrentIndex(browser->model()->index(browser->model()->rowOfName(name)));
        browser->collectionView()->setFocus();
        QTest::keyClick(browser->collectionView(), Qt::Key_Return);
        // Only the file name is compared, not the path, and each pointer on the way is tested
        // because the tab bar or its document may not exist while the file is still opening.
        return TestSupport::waitFor([&] {
            return tabs() && tabs()->selectedDocument() && tabs()->selectedDocument()->file() &&
                   tabs()->selectedDocument()->file()->fileName() == name;
        }, 15000);
    }
};

TEST_F(WebTabsLaunchTest, TextAndHtmlOpenAsWebTabsAndAPdfTabHasItsItems)
{
    launch();
    const QString docs = AppPaths::documents();
    TestSupport::writeFile(QDir(docs).filePath(QStringLiteral("notes.txt")), QByteArray("Some notes\n"));
    TestSupport::writeFile(QDir(docs).filePath(QStringLiteral("page.html")), QByteArray("<html><a href='page.html#b'>b</a></html>"));
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withSize({ 600, 400 }) };
    ASSERT_TRUE(PdfFixtures::writePdf(QDir(docs).filePath(QStringLiteral("Doc.pdf")), spec));
    ASSERT_TRUE(TestSupport::waitFor([&] { return delegate->homeVC()->isVisible(); }));

    ASSERT_TRUE(openNamed(QStringLiteral("notes.txt")));
    ASSERT_TRUE(web());
    auto *fake = dynamic_cast<QYLFakeWebDocumentView *>(web()->webView());
    ASSERT_TRUE(fake);
    EXPECT_EQ(fake->content(), QByteArray("Some notes\n"));
    EXPECT_TRUE(tabs()->goBackButton() && !tabs()->goBackButton()->isEnabled());
    // A click: full screen 0.4 s later.
    QTest::mouseClick(fake, Qt::LeftButton);
    // Read straight after the click with no wait between, so it shows that the toggle is delayed
    // and not done by the click itself.
    EXPECT_FALSE(tabs()->isTabbarHiden());
    ASSERT_TRUE(TestSupport::waitFor([&] { return tabs()->isTabbarHiden(); }, 3000));
    QTest::mouseClick(fake, Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !tabs()->isTabbarHiden(); }, 3000));

    // The HTML file: a followed link enables the back item.
    ASSERT_TRUE(openNamed(QStringLiteral("page.html")));
    // The pointer must be taken anew, since the one from notes.txt belongs to the other tab. The
    // guard on web() lets a wrong tab end in a failed assertion instead of a crash.
    fake = web() ? dynamic_cast<QYLFakeWebDocumentView *>(web()->webView()) : nullptr;
    ASSERT_TRUE(fake);
    // Resolving "#b" against the file's own URL keeps the path and adds the fragment, giving
    // page.html#b, the same target as the link in the file.
    ASSERT_TRUE(fake->followLink(QUrl::fromLocalFile(QDir(docs).filePath(QStringLiteral("page.html"))).resolved(QUrl("#b"))));
    EXPECT_TRUE(tabs()->goBackButton()->isEnabled());
    processEvents(100);
    tabs()->window()->grab().save(QStringLiteral("/tmp/topbar_web_tab.png"));

    // The PDF: its own items.
    ASSERT_TRUE(openFromHome(QStringLiteral("Doc.pdf")));
    QYLPDFDocumentController *v = openedViewer();
    QYLPDFPageView *pv = settledPageView(0, true);
    ASSERT_TRUE(pv);
    processEvents(100);
    tabs()->window()->grab().save(QStringLiteral("/tmp/topbar_pdf_tab.png"));
    // One group of items on each side: the ones of the tabs shown before are gone.
    int shownBackItems = 0;
    // The search goes through hidden children too, so only visible ones are added up. A sum of 2
    // would mean that an earlier tab's item is still showing, 0 that the PDF tab has none.
    for (QWidget *w : tabs()->navigationBar()->findChildren<QWidget *>(QStringLiteral("TopBarBackItem")))
        shownBackItems += w->isVisible();
    EXPECT_EQ(shownBackItems, 1);
    QTest::mouseClick(tabs()->leftPanelItem(), Qt::LeftButton);
    EXPECT_TRUE(TestSupport::waitFor([&] { return v->leftToolBar() && v->leftToolBar()->isShow(); }, 3000));
    QTest::mouseClick(tabs()->leftPanelItem(), Qt::LeftButton);
    QTest::mouseClick(tabs()->menuBarButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return tabs()->menuPopoverController() && tabs()->menuPopoverController()->isPopoverVisible(); }, 3000));
    QYLActionMenuViewController *menu = tabs()->menuPopoverController()->contentWidget()->findChild<QYLActionMenuViewController *>();
    ASSERT_TRUE(menu);
    tabs()->menuPopoverController()->dismissPopoverAnimated(false);
    processEvents(100);
    QTest::mouseClick(tabs()->annotateItem(), Qt::LeftButton);
    EXPECT_TRUE(TestSupport::waitFor([&] { return v->toolPicker() != nullptr; }, 3000));
    if (v->popoverController()) v->popoverController()->dismissPopoverAnimated(false);
    processEvents(100);
    // A square drawn, then Undo.
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 1));
    processEvents(300);
    QYLAnnotationEditor *editor = v->activeAnnotationEditor();
    ASSERT_TRUE(editor);
    // Takes a point in page units through the page view into the editor's own pixels, so the drag
    // lands on the same part of the page at whatever zoom it was opened.
    const auto at = [&](const QPointF &p) { return ViewGeometry::convertPoint(pv->convertPointFromPage(p), pv, editor).toPoint(); };
    QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, at({ 150, 300 }));
    // The last step, k = 8, gives 150 + 200 = 350 and 300 - 200 = 100, the point of the release,
    // so the square is 200 units on each side.
    for (int k = 1; k <= 8; ++k) QTest::mouseMove(editor, at({ 150.0 + 25 * k, 300.0 - 25 * k }), 10);
    QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, at({ 350, 100 }), 10);
    processEvents();
    v->commitActiveEditor();
    processEvents(200);
    ASSERT_TRUE(TestSupport::waitFor([&] { return tabs()->undoButton()->isEnabled(); }, 5000));
    QTest::mouseClick(tabs()->undoButton(), Qt::LeftButton);
    // The square is the only edit made, so taking it back leaves nothing to undo and the button
    // goes grey again.
    EXPECT_TRUE(TestSupport::waitFor([&] { return !tabs()->undoButton()->isEnabled(); }, 5000));
}
}
