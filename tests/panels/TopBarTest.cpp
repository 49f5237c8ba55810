// The container's top bar over real viewers: its items for a PDF and a web document on a
// phone and a tablet, the undo and redo states, full-screen mode and its heights; and the
// web viewer on the fake web view: the tap timer on the platform clock, the back and forward
// items, saving, the analytics events and the supported formats.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "foundation/Util.h"
#include "frame/NavigationController.h"
#include "frame/QYLProgressOverlay.h"
#include "frame/QYLWebBrowserController.h"
#include "panels/QYLDocumentTabBarController.h"
#include "panels/QYLDocumentTabsView.h"
#include "panels/QYLWebDocumentViewController.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/DeviceProfile.h"
#include "platform/UserDefaults.h"
#include "store/QYLEntityFile.h"
#include "panels/QYLActionMenuViewController.h"
#include "viewer/QYLScrollView.h"
#include <QListWidget>
#include "viewer/QYLPDFDocumentController.h"
#include "widgets/QYLPopoverController.h"
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Each test gets a fresh home, empty defaults and a 1024 by 700 window, and builds its container
// with make(). Several switches used here are static and outlast a test, so TearDown puts them
// back after the window and its container are gone.
class TopBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        AppPaths::ensureFolders();
        // Switched off before any container is made, so that web tabs get the fake view that
        // fake() looks for.
        QYLWebBrowserController::setWebViewsEnabled(false);
        window = std::make_unique<QWidget>();
        window->resize(1024, 700);
        new QVBoxLayout(window.get());
        // Without margins the container fills the window exactly, which the position and width
        // checks rely on.
        window->layout()->setContentsMargins(0, 0, 0, 0);
    }
    void TearDown() override
    {
        tabs = nullptr;
        window.reset();
        // A clock left in manual mode would stand still for the tests that follow.
        Clock::setManual(false);
        QYLDocumentTabBarController::setStatusBarShown(false);
        DeviceProfile::resetToMachine();
        QYLWebBrowserController::setWebViewsEnabled(true);
        QTest::qWait(10);
    }
    static void setIdiom(DeviceProfile::Idiom idiom)
    {
        // Changes only the idiom and keeps the rest of the current profile.
        DeviceProfile p = DeviceProfile::current();
        p.idiom = idiom;
        DeviceProfile::setCurrent(p);
    }
    static QYLEntityFilePtr entity(const QString &name, const QByteArray &content)
    {
        // The file is really written to the documents folder, because the viewers load it from
        // disk. Calling this again with the same name writes to the same path.
        const QString path = QDir(AppPaths::documents()).filePath(name);
        TestSupport::writeFile(path, content);
        auto e = std::make_shared<QYLFileItem>(path, false);
        e->setDocumentType(1);
        return e;
    }
    static QYLEntityFilePtr pdf(const QString &name = QStringLiteral("doc.pdf"))
    {
        return entity(name, PdfFixtures::simplePdf(2));
    }
    QYLDocumentTabBarController *make(const QYLEntityFilePtr &f)
    {
        // The window's layout takes the container in. A test that needs another one deletes the
        // first, or both would share the window and split its height.
        tabs = new QYLDocumentTabBarController(f, window.get());
        window->layout()->addWidget(tabs);
        window->show();
        QApplication::processEvents();
        return tabs;
    }
    // Null when the selected tab is not a web viewer, so tests assert web() or fake() before using
    // them. The container itself must exist.
    QYLWebDocumentViewController *web() const { return qobject_cast<QYLWebDocumentViewController *>(tabs->selectedDocument()); }
    QYLFakeWebDocumentView *fake() const { return web() ? dynamic_cast<QYLFakeWebDocumentView *>(web()->webView()) : nullptr; }
    static void runClock(int ms)
    {
        // Moves time in 20 ms steps and handles events between them, so that a timer started by an
        // earlier step can still run. The total is rounded up to a multiple of 20: 50 ms becomes
        // 60.
        for (int t = 0; t < ms; t += 20) {
            Clock::advance(20);
            QApplication::processEvents();
        }
    }
    static QStringList names(const QList<QWidget *> &items)
    {
        QStringList out;
        for (QWidget *w : items) out << w->objectName();
        return out;
    }
    std::unique_ptr<QWidget> window;
    // Becomes null by itself when a test deletes the container or the window takes it down.
    QPointer<QYLDocumentTabBarController> tabs;
};

// The spacers share one object name, so the expected lists below can also pin where the gaps are.
const QString kSpace = QStringLiteral("TopBarFixedSpace");

// Phone and tablet, PDF and web: the items from each edge inwards, and the title view.
TEST_F(TopBarTest, ItemsFitTheDocumentAndTheIdiom)
{
    struct Case {
        DeviceProfile::Idiom idiom;
        bool isPdf;
        QStringList right, left;
        // Empty when no item is expected inside the title view; the size and child checks are then
        // skipped.
        QString titleChild;
    };
    // For a PDF, the phone crowds undo, redo and annotate on the right, while the tablet moves
    // undo and redo to the left and annotate into the title view. A web document has the same
    // items on both idioms.
    const QList<Case> cases = {
        { DeviceProfile::Idiom::Phone, true,
          { "TopBarActionItem", kSpace, "TopBarRedoItem", kSpace, "TopBarUndoItem", kSpace, "TopBarAnnotateItem" },
          { "TopBarBackItem", kSpace, "TopBarLeftPanelItem" }, QString() },
        { DeviceProfile::Idiom::Tablet, true, { "TopBarActionItem", kSpace, "TopBarPageManagerItem" },
          { "TopBarBackItem", "TopBarLeftPanelItem", kSpace, "TopBarUndoItem", kSpace, "TopBarRedoItem" }, "TopBarAnnotateItem" },
        { DeviceProfile::Idiom::Phone, false, { "TopBarActionItem", kSpace, "TopBarWebForwardItem", kSpace, "TopBarWebBackItem" },
          { "TopBarBackItem" }, QString() },
        { DeviceProfile::Idiom::Tablet, false, { "TopBarActionItem", kSpace, "TopBarWebForwardItem", kSpace, "TopBarWebBackItem" },
          { "TopBarBackItem" }, QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.idiom == DeviceProfile::Idiom::Phone ? "phone " : "tablet ") << (c.isPdf ? "pdf" : "web"));
        setIdiom(c.idiom);
        // Removes the list of recently open tabs, so that the new container does not start with
        // tabs from the previous case.
        UserDefaults::standard().removeObject(QStringLiteral("RecentOpenTabsArray"));
        make(c.isPdf ? pdf() : entity(QStringLiteral("notes.txt"), "Hello"));
        EXPECT_EQ(names(tabs->rightItems()), c.right);
        EXPECT_EQ(names(tabs->leftItems()), c.left);
        for (QWidget *w : tabs->rightItems() + tabs->leftItems()) {
            if (w->objectName() == kSpace) {
                EXPECT_EQ(w->width(), c.idiom == DeviceProfile::Idiom::Phone ? 10 : 12);
            }
        }
        // Only a phone showing a PDF has no title view. This is an assertion because the size
        // check below dereferences the view.
        ASSERT_EQ(bool(tabs->titleView()), c.idiom == DeviceProfile::Idiom::Tablet || !c.isPdf);
        if (!c.titleChild.isEmpty()) {
            EXPECT_EQ(tabs->titleView()->size(), QSize(100, 44));
            EXPECT_TRUE(tabs->titleView()->findChild<QWidget *>(c.titleChild));
        }
        // The image items are 32 x 32, in the bar.
        EXPECT_EQ(tabs->menuBarButton()->size(), QSize(32, 32));
        EXPECT_TRUE(tabs->navigationBar()->isAncestorOf(tabs->menuBarButton()));
        // Removes this case's container from the window before the next one is made; the guarded
        // pointer turns null.
        delete tabs.data();
        QApplication::processEvents();
    }
}

// Out of full-screen mode a phone's layout puts the strip right below its bar at the style's
// height; a tablet keeps the strip as it is; in full-screen mode the phone's step does nothing.
TEST_F(TopBarTest, APhoneLaysTheStripOutBelowItsBarAtTheStylesHeight)
{
    for (const bool phone : { true, false }) {
        SCOPED_TRACE(phone ? "phone" : "tablet");
        setIdiom(phone ? DeviceProfile::Idiom::Phone : DeviceProfile::Idiom::Tablet);
        UserDefaults::standard().removeObject(QStringLiteral("RecentOpenTabsArray"));
        make(pdf());
        // The new style height has no effect until a layout runs, so the window is resized next to
        // cause one.
        tabs->style()->setTabsViewHeight(36);
        window->resize(800, 600);
        QApplication::processEvents();
        const QRect strip = tabs->tabsContainerView()->geometry();
        EXPECT_EQ(strip, phone ? QRect(0, 44, tabs->width(), 36) : QRect(0, 44, tabs->width(), 30));
        // The phone adds its bar and the styled strip, 44 + 36 = 80. The tablet keeps the strip at
        // 30, so 44 + 30 = 74.
        EXPECT_EQ(tabs->tabBarHeight(), phone ? 80 : 74);
        tabs->hideTabbar();
        // A third height, 40, tells the outcomes apart: the phone staying at 36 shows that the
        // layout step was skipped in full-screen mode.
        tabs->style()->setTabsViewHeight(40);
        window->resize(820, 600);
        QApplication::processEvents();
        EXPECT_EQ(tabs->tabsContainerView()->height(), phone ? 36 : 30) << "nothing in full-screen mode";
        delete tabs.data();
        QApplication::processEvents();
        // Back to the starting size, so that the second pass gets a real size change from
        // resize(800, 600).
        window->resize(1024, 700);
    }
}

TEST_F(TopBarTest, TheTabletBackButtonReadsLibraryOrACutTitle)
{
    // No idiom is set, so this runs with the machine's own profile.
    make(pdf());
    EXPECT_EQ(tabs->backItem()->text(), QStringLiteral("Library"));
    EXPECT_LE(tabs->backItem()->width(), 170);
    tabs->setBackBarButtonTitle(QStringLiteral("A very long folder name that goes on and on and on beyond the bar"));
    // The long title reaches the 170-point limit exactly, and the ellipsis shows that the text was
    // cut to fit.
    EXPECT_EQ(tabs->backItem()->width(), 170);
    EXPECT_TRUE(tabs->backItem()->text().endsWith(QChar(0x2026)));
}

TEST_F(TopBarTest, UndoRedoStatesFollowTheViewerAndStartDisabledAfterATabSwitch)
{
    make(pdf(QStringLiteral("a.pdf")));
    tabs->openNextToCurrentTabWithFile(pdf(QStringLiteral("b.pdf")));
    QApplication::processEvents();
    EXPECT_FALSE(tabs->undoButton()->isEnabled());
    // Plays the viewer's part by reporting that undo is possible and redo is not.
    tabs->updateUndoButtonState(true, false);
    EXPECT_TRUE(tabs->undoButton()->isEnabled());
    EXPECT_FALSE(tabs->redoButton()->isEnabled());
    tabs->tabsContainerView()->setSelectedIndex(0);
    // Setting the index does not notify the container, so the callback that a click would cause is
    // made by hand, after the index has changed.
    tabs->tabsViewDidSelectTabAtIndex(0);
    // The undo state reported for the other tab must not carry over to this one.
    EXPECT_FALSE(tabs->undoButton()->isEnabled());
    EXPECT_FALSE(tabs->redoButton()->isEnabled());
}

TEST_F(TopBarTest, FullScreenSlidesTheBarsAwayOnceAndHeightsFollow)
{
    make(pdf());
    EXPECT_EQ(tabs->tabBarHeight(), 74) << "strip 30 + bar 44, no status bar on the desktop";
    QYLDocumentTabBarController::setStatusBarShown(true);
    // The status bar adds 20 points: 74 + 20 = 94. The left toolbar starts below the same area.
    EXPECT_EQ(tabs->tabBarHeight(), 94);
    EXPECT_EQ(tabs->leftToolbarTopPadding(), 94);
    QYLDocumentTabBarController::setStatusBarShown(false);
    tabs->hideTabbar();
    EXPECT_TRUE(tabs->isTabbarHiden());
    // The height drops to 0 at once, while the strip is still sliding; the waits below are for the
    // animations.
    EXPECT_EQ(tabs->tabBarHeight(), 0);
    // The strip ends its own height, 30 points, above the container's top edge.
    ASSERT_TRUE(TestSupport::waitFor([&] { return tabs->tabsContainerView()->y() == -30; }, 2000));
    ASSERT_TRUE(TestSupport::waitFor([&] { return tabs->navigationBar()->isHidden(); }, 2000)) << "the bar fades out and goes";
    tabs->hideTabbar();
    // Waits for a full slide and 50 ms more, so that a second animation, had one started, would
    // have moved the strip by now.
    QTest::qWait(QYLDocumentTabBarController::kBarSlideMs + 50);
    EXPECT_EQ(tabs->tabsContainerView()->y(), -30) << "the second hide changes nothing";
    EXPECT_TRUE(tabs->isTabbarHiden());
    // The same call serves to hide and to show; as the bars are hidden now, it brings them back.
    tabs->documentControllerDidShowHideTabar();
    EXPECT_TRUE(tabs->navigationBar()->isVisible()) << "back in its place at once";
    EXPECT_EQ(tabs->navigationBar()->y(), 0);
    // The strip slides back to just under the 44-point bar, although the bar itself returned
    // without waiting.
    ASSERT_TRUE(TestSupport::waitFor([&] { return tabs->tabsContainerView()->y() == 44; }, 2000));
    EXPECT_EQ(tabs->tabBarHeight(), 74);
}

// The bar lies over the viewer: the document's content starts below the top area (and the
// page stays there in full-screen mode). Hiding and showing the viewer's bars is full-screen
// mode, so a shown bar is always on screen.
TEST_F(TopBarTest, ContentLiesBelowTheTopAreaAndTheViewersBarsAreFullScreenMode)
{
    make(pdf());
    QYLPDFDocumentController *viewer = tabs->selectedViewController();
    // The document loads in the background, and the canvas has to exist before its position can be
    // measured.
    ASSERT_TRUE(TestSupport::waitFor([&] { return viewer->document() != nullptr && viewer->canvas(); }, 5000));
    // Measured in the container's coordinates, so the results compare directly with the bar
    // heights.
    const auto canvasTop = [&] { return viewer->canvas()->mapTo(tabs, QPoint(0, 0)).y(); };
    EXPECT_EQ(canvasTop(), 74);
    tabs->hideTabbar();
    EXPECT_EQ(canvasTop(), 74) << "the page stays where it is";
    tabs->showTabbar();
    EXPECT_EQ(canvasTop(), 74);
    QYLDocumentTabBarController::setStatusBarShown(true);
    // Switching the status bar does not lay the container out; the small resize makes it take the
    // new height.
    window->resize(1000, 700);
    QApplication::processEvents();
    EXPECT_EQ(canvasTop(), 94) << "below the status bar too";
    QYLDocumentTabBarController::setStatusBarShown(false);
    window->resize(1024, 700);
    QApplication::processEvents();
    EXPECT_EQ(canvasTop(), 74);

    // From here on the viewer's bar animations advance only through runClock, which makes their
    // end predictable.
    Clock::setManual(true);
    // Called on the viewer, not the container: the viewer's request must reach the container and
    // switch it to full-screen mode.
    viewer->hideAllBars();
    EXPECT_TRUE(tabs->isTabbarHiden());
    runClock(400);
    EXPECT_TRUE(viewer->toolBar()->isHidden());
    viewer->showAllBars();
    // Checked before the clock moves, so leaving full-screen mode must not depend on the fade
    // being finished.
    EXPECT_FALSE(tabs->isTabbarHiden()) << "showing the bars leaves full-screen mode";
    EXPECT_TRUE(tabs->backItem()->isVisible());
    EXPECT_GE(tabs->backItem()->mapTo(tabs, QPoint(0, 0)).y(), 0) << "the back item is on screen";
    EXPECT_EQ(canvasTop(), 74);
    runClock(400);
    // After 400 ms the toolbar must be fully opaque again, not merely visible at some step of its
    // fade.
    EXPECT_DOUBLE_EQ(QYLPDFDocumentController::viewAlpha(viewer->toolBar()), 1.0);
    EXPECT_EQ(tabs->tabsContainerView()->y(), 44);
}

// The web tab's content lies below the top area too, and its action item opens the least
// action menu: no "Go to Page" (nor the other rows of the PDF viewer), the file's information.
TEST_F(TopBarTest, AWebTabLiesBelowTheBarAndItsActionItemOpensTheMenuWithoutGoToPage)
{
    make(entity(QStringLiteral("notes.txt"), "notes\n"));
    ASSERT_TRUE(web());
    EXPECT_EQ(fake()->mapTo(tabs, QPoint(0, 0)).y(), 74);
    tabs->hideTabbar();
    QApplication::processEvents();
    // Unlike the PDF page, which keeps its place at 74, the web view takes over the freed area up
    // to the top edge.
    EXPECT_EQ(fake()->mapTo(tabs, QPoint(0, 0)).y(), 0);
    tabs->showTabbar();
    QApplication::processEvents();
    QTest::mouseClick(tabs->menuBarButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return tabs->menuPopoverController() && tabs->menuPopoverController()->isPopoverVisible(); }, 3000));
    auto *menu = tabs->menuPopoverController()->contentWidget()->findChild<QYLActionMenuViewController *>();
    ASSERT_TRUE(menu);
    QStringList rows;
    // Collects the rows in their order, so the comparison below fixes the order as well as the
    // set.
    for (int i = 0; i < menu->menuList()->count(); ++i) rows << menu->menuList()->item(i)->text();
    EXPECT_FALSE(rows.contains(QStringLiteral("Go to Page")));
    EXPECT_EQ(rows, QStringList({ QStringLiteral("Share"), QStringLiteral("Delete File"), QStringLiteral("File Info") }));
    // Swapping 1024 by 700 for 700 by 1024 turns landscape into portrait, which the container
    // treats as a rotation.
    window->resize(700, 1024);
    // The popover may be destroyed or only hidden; either one counts as closed.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !tabs->menuPopoverController() || !tabs->menuPopoverController()->isPopoverVisible(); }, 3000))
        << "a rotation closes it";
}

TEST_F(TopBarTest, ARotationClosesTheOpenActionMenu)
{
    make(pdf());
    auto *viewer = tabs->selectedViewController();
    // The menu belongs to the loaded document's viewer here, so the click waits until the document
    // is there.
    ASSERT_TRUE(TestSupport::waitFor([&] { return viewer->document() != nullptr; }, 5000));
    QTest::mouseClick(tabs->menuBarButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return tabs->menuPopoverController() && tabs->menuPopoverController()->isPopoverVisible(); }, 3000));
    window->resize(700, 1024);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !tabs->menuPopoverController() || !tabs->menuPopoverController()->isPopoverVisible(); }, 3000));
}

// ---- the web viewer on the fake view ---------------------------------------------------------

TEST_F(TopBarTest, ATapTogglesFullScreenAfterTheDelayUnlessALoadStarts)
{
    // Set before the container is built, so the whole test runs on the manual clock.
    Clock::setManual(true);
    make(entity(QStringLiteral("page.html"), "<html><body><a href='next.html'>next</a></body></html>"));
    // Called only to write the file that the link leads to; the returned item is not needed.
    entity(QStringLiteral("next.html"), "<html>next</html>");
    ASSERT_TRUE(fake());
    // One tap, then a second.
    QTest::mouseClick(fake(), Qt::LeftButton);
    // The delay is 400 ms. At 399 nothing has happened yet, and two more milliseconds pass the
    // mark.
    Clock::advance(399);
    EXPECT_FALSE(tabs->isTabbarHiden());
    Clock::advance(2);
    EXPECT_TRUE(tabs->isTabbarHiden());
    QTest::mouseClick(fake(), Qt::LeftButton);
    Clock::advance(401);
    EXPECT_FALSE(tabs->isTabbarHiden());
    // Two taps 0.2 s apart toggle twice.
    QTest::mouseClick(fake(), Qt::LeftButton);
    // Each tap keeps its own deadline. The first is due at 400 and the second, made at 200, at
    // 600. At 401 only the first has toggled, so the bars are hidden; at 601 the second has
    // brought them back.
    Clock::advance(200);
    QTest::mouseClick(fake(), Qt::LeftButton);
    Clock::advance(201);
    EXPECT_TRUE(tabs->isTabbarHiden());
    Clock::advance(200);
    EXPECT_FALSE(tabs->isTabbarHiden());
    // A tap that follows a link toggles nothing.
    QTest::mouseClick(fake(), Qt::LeftButton);
    Clock::advance(100);
    // The load starts at 100 ms, inside the delay, and cancels the waiting tap. The clock then
    // runs to 500, past the 400 at which the tap would have toggled.
    ASSERT_TRUE(fake()->followLink(QUrl::fromLocalFile(QDir(AppPaths::documents()).filePath(QStringLiteral("next.html")))));
    Clock::advance(400);
    EXPECT_FALSE(tabs->isTabbarHiden());
}

TEST_F(TopBarTest, WebItemsFollowTheHistory)
{
    make(entity(QStringLiteral("page.html"), "<html>page</html>"));
    ASSERT_TRUE(fake());
    EXPECT_FALSE(tabs->goBackButton()->isEnabled());
    EXPECT_FALSE(tabs->goForwardButton()->isEnabled());
    // The return value of hideFor serves as a probe: false means there was no overlay left to
    // hide.
    EXPECT_FALSE(QYLProgressOverlay::hideFor(web(), false)) << "the finished load hid the overlay";
    // Going back when it cannot is ignored.
    QTest::mouseClick(tabs->goBackButton(), Qt::LeftButton);
    // Called directly because the disabled button swallows the click; the viewer's own method has
    // to hold back as well.
    web()->goBackward();
    EXPECT_EQ(fake()->loadedUrls().size(), 1);
    // A link to a fragment of the same page still adds a history entry, which enables the back
    // item.
    ASSERT_TRUE(fake()->followLink(QUrl::fromLocalFile(QDir(AppPaths::documents()).filePath(QStringLiteral("page.html#two")))));
    EXPECT_TRUE(tabs->goBackButton()->isEnabled());
    EXPECT_FALSE(tabs->goForwardButton()->isEnabled());
    QTest::mouseClick(tabs->goBackButton(), Qt::LeftButton);
    EXPECT_FALSE(tabs->goBackButton()->isEnabled());
    EXPECT_TRUE(tabs->goForwardButton()->isEnabled());
    // A failed load hides the overlay too.
    fake()->setHoldLoads(true);
    // With loads held, going forward stays unfinished, so the overlay can be seen before the load
    // is ended as a failure.
    QTest::mouseClick(tabs->goForwardButton(), Qt::LeftButton);
    EXPECT_TRUE(web()->findChild<QYLProgressOverlay *>());
    fake()->finishLoad(false);
    QApplication::processEvents();
    EXPECT_FALSE(QYLProgressOverlay::hideFor(web(), false));
}

TEST_F(TopBarTest, TextLoadsAsPlainTextAndSavingCompletesAtOnce)
{
    make(entity(QStringLiteral("main.c"), "int main(void) { return 0; }\n"));
    ASSERT_TRUE(fake());
    EXPECT_EQ(fake()->mimeType(), QStringLiteral("text/plain;charset=UTF-8"));
    EXPECT_EQ(fake()->content(), QByteArray("int main(void) { return 0; }\n"));
    bool done = false, saved = false;
    // The callback has to run before saveChange returns: its result is checked with no event loop
    // turn in between.
    tabs->saveChange(web(), [&](bool ok) { done = true; saved = ok; });
    EXPECT_TRUE(done);
    EXPECT_TRUE(saved);
    EXPECT_FALSE(window->findChild<QYLProgressOverlay *>(QStringLiteral("TabSavingOverlay")));
    // A .docx loads by its URL.
    UserDefaults::standard().removeObject(QStringLiteral("RecentOpenTabsArray"));
    delete tabs.data();
    // The content is not a real Word document. That does not matter, because the fake view only
    // records how it was asked to load.
    make(entity(QStringLiteral("report.docx"), "PK"));
    ASSERT_TRUE(fake());
    // An empty type along with a local file URL shows that the document was not handed over as
    // text data.
    EXPECT_TRUE(fake()->mimeType().isEmpty());
    EXPECT_TRUE(fake()->url().isLocalFile());
}

// Uses only static functions, so it needs neither the fixture nor a window.
TEST(WebDocumentFormats, AnalyticsEventsAndSupportedFormats)
{
    // The upper-case .DOCM shows that case is ignored, and .txt shows the event used for a type
    // without one of its own.
    const QList<QPair<QString, QString>> events = {
        { "report.DOCM", "OpenWordDocument" }, { "notes.txt", "OpenGenericDocument" }, { "deck.key", "OpenKeyNotesDocument" },
        { "sheet.xlsx", "OpenExcelDocument" }, { "talk.pptx", "OpenPowerPointDocument" }, { "a.pages", "OpenPagesDocument" },
        { "b.numbers", "OpenNumbersDocument" },
    };
    for (const auto &e : events) EXPECT_EQ(QYLWebDocumentViewController::analyticsEventForPath(e.first), e.second) << e.first.toStdString();
    const QStringList formats = QYLWebDocumentViewController::supportedFormat();
    // Compared as an exact list, so the order counts and so does the second "txt". Adding a format
    // means changing this list too.
    EXPECT_EQ(formats, (QStringList { "txt", "pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "key", "pages", "numbers",
                                      "key.zip", "numbers.zip", "pages.zip", "rtf", "rtfd.zip", "txt", "ini", "log", "vb", "cs",
                                      "c", "cpp", "cxx", "h", "hxx", "m", "mm", "js", "css", "html", "webarchive", "apng", "ai" }));
    EXPECT_TRUE(Util::isFileTypeSupported(QStringLiteral("notes.TXT")));
    EXPECT_TRUE(Util::isFileTypeSupported(QStringLiteral("art.Ai")));
    // A plain .zip is refused although "key.zip" and others are listed: the double ending has to
    // match, not just its last part.
    EXPECT_FALSE(Util::isFileTypeSupported(QStringLiteral("pack.zip")));
}
}
