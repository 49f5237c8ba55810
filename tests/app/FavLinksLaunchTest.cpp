// Links made on the create-link screen and the favourites screen, in the launched application
// with real events from the home screen: a link drawn with the link tool gets a page target
// typed into the page field and another a web address from the prompt, and the viewer follows
// both; the favourites screen from the right tool bar lists the saved favourites, and a drag,
// a delete and the display switch change the right tool bar.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ToolPickerDriver.h"
#include "annotations/editors/QYLLinkAnnotationEditor.h"
#include "frame/QYLWebBrowserController.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "tools/QYLAnnotButtonFavoritesController.h"
#include "tools/QYLCreateLinkController.h"
#include "tools/QYLRightToolBarView.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/GestureRecognizer.h"
#include "widgets/QYLReorderableGridView.h"
#include "widgets/QYLSwitch.h"
#include "widgets/QYLTextField.h"
#include "widgets/ViewGeometry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QInputDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {
// Drives the launched application through its real widgets, with two tests sharing the helpers of
// this fixture. openDocument() writes a PDF with numbered pages and opens it from the home screen;
// drawLink() then drags out a rectangle with the link tool, while holdAndDrag() moves a cell of
// the favourites grid. Rectangles and clicks on the page are given in page coordinates and mapped
// to the widget that gets the event. The clock is made manual where a tap or a long press has to
// be timed. Results are read back from the annotations, the viewer and the right tool bar.
class FavLinksLaunchTest : public LaunchFixture {
protected:
    void SetUp() override
    {
        LaunchFixture::SetUp();
        // The setting is static, so it would carry over to later tests in this process if
        // TearDown() did not turn it on again.
        QYLWebBrowserController::setWebViewsEnabled(false);
    }
    void TearDown() override
    {
        // A failed ASSERT leaves the test body at once, possibly between setManual(true) and
        // setManual(false), so the real clock is put back here before the base class tears down.
        if (Clock::isManual()) Clock::setManual(false);
        QYLWebBrowserController::setWebViewsEnabled(true);
        LaunchFixture::TearDown();
    }
    QYLPDFPageView *openDocument(int pages)
    {
        PdfFixtures::DocumentSpec spec;
        spec.pages.clear();
        // The texts count from 1 while page indexes count from 0, so the page at index 2 reads
        // "Page 3".
        for (int i = 0; i < pages; ++i) spec.pages << PdfFixtures::PageSpec().withText(QStringLiteral("Page %1").arg(i + 1));
        const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Links.pdf"));
        // EXPECT is used because the ASSERT macros of gtest need a function that returns void.
        // Callers test the returned pointer instead, which is null when the document did not open.
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        if (!openFromHome(QStringLiteral("Links.pdf"))) return nullptr;
        return settledPageView(0, true);
    }
    static QPoint onEditor(QWidget *editor, QYLPDFPageView *pv, double x, double y)
    {
        // Goes from page space to the page view and on to the editor, since a mouse event carries
        // coordinates of the widget that receives it.
        return ViewGeometry::convertPoint(pv->convertPointFromPage(QPointF(x, y)), pv, editor).toPoint();
    }
    static void drag(QWidget *w, const QPoint &from, const QPoint &to)
    {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        // Multiplying before dividing makes the tenth step land exactly on the end point: over a
        // distance of 45, step 1 is 4.5 rounded to a whole pixel and step 10 is 45.
        for (int i = 1; i <= 10; ++i) QTest::mouseMove(w, from + (to - from) * i / 10);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
        processEvents();
    }
    // The link tool from the tool picker, one rectangle dragged out: the screen it opens.
    QYLCreateLinkController *drawLink(QYLPDFDocumentController *v, QYLPDFPageView *pv, const QRectF &rect, QYLPDFAnnotationPtr *link)
    {
        if (!ToolPickerDriver::pickTool(v, 9)) return nullptr;
        // The cast also checks that the picked tool started a link editor; with another editor, or
        // none, the caller gets null.
        auto *editor = qobject_cast<QYLLinkAnnotationEditor *>(v->activeAnnotationEditor());
        if (!editor) return nullptr;
        *link = editor->annotation();
        // Page y grows upwards, so bottom() of the rectangle is its upper edge on the page.
        // QRectF(100, 560, 160, 40) is dragged from (100, 600) to (260, 560), from top left to
        // bottom right as seen on screen.
        drag(editor, onEditor(editor, pv, rect.left(), rect.bottom()), onEditor(editor, pv, rect.right(), rect.top()));
        return qobject_cast<QYLCreateLinkController *>(v->createLinkController());
    }
    static void saveGrab(QWidget *w, const QString &name)
    {
        const QString dir = qEnvironmentVariable("FOLIVEX_GRAB_DIR");
        // Returning here also skips the event processing below, so a run without the variable does
        // not wait for pictures.
        if (dir.isEmpty()) return;
        processEvents(400);
        w->grab().save(QDir(dir).filePath(name));
        w->window()->grab().save(QDir(dir).filePath(QStringLiteral("window-") + name));
    }
    // A still press, the pointer moved in steps, then the release, on the manual clock.
    static void holdAndDrag(QYLReorderableGridView *grid, const QPoint &from, const QPoint &to)
    {
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, from);
        // Needs the manual clock, which the caller turns on first. Going 50 ms past the press
        // duration turns the still press into a hold before the first move arrives.
        Clock::advance(grid->pressDurationMs() + 50);
        for (int i = 1; i <= 8; ++i) {
            const QPoint p = from + (to - from) * i / 8;
            // The event is built by hand so that it states the left button as held during the
            // move, and it is sent to the viewport because its position is in viewport
            // coordinates.
            QMouseEvent move(QEvent::MouseMove, p, grid->viewport()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(grid->viewport(), &move);
        }
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, to);
        // Moves past the settling time after the drop, so the caller reads the order and cell
        // positions of a grid at rest.
        Clock::advance(QYLReorderableGridView::kSettleMs + 100);
        processEvents();
    }
    static QList<int> barTags(QYLRightToolBarView *bar)
    {
        QList<int> tags;
        // The tags keep the order of the buttons, so comparing the list checks the order as well
        // as the content.
        for (QToolButton *b : bar->toolbarButtons()) tags << QYLAnnotButtonFavoritesController::tagOfButton(b);
        return tags;
    }
};
}

TEST_F(FavLinksLaunchTest, LinksMadeOnTheCreateLinkScreenLeadToTheChosenPageAndAddress)
{
    launch();
    QYLPDFPageView *pv = openDocument(4);
    ASSERT_TRUE(pv);
    // A QPointer turns null if the viewer is deleted, which the waits below test before they use
    // it.
    QPointer<QYLPDFDocumentController> v = openedViewer();
    QPointer<QYLDocumentTabBarController> tabs = delegate->homeVC()->documentTabBarController();
    ASSERT_TRUE(tabs);

    // A page target typed into the page field, the rectangle made visible.
    QYLPDFAnnotationPtr toPage;
    QYLCreateLinkController *screen = drawLink(v, pv, QRectF(100, 560, 160, 40), &toPage);
    ASSERT_TRUE(screen);
    EXPECT_EQ(tabs->presentedViewController(), screen);
    EXPECT_EQ(screen->numberOfRowsInSection(1), 4);
    saveGrab(screen, QStringLiteral("create-link.png"));
    QTest::mouseClick(screen->pageField(), Qt::LeftButton);
    // Selecting the old content first makes the typed digit replace it instead of joining it.
    screen->pageField()->selectAll();
    QTest::keyClicks(screen->pageField(), QStringLiteral("3"));
    QTest::keyClick(screen->pageField(), Qt::Key_Return);
    // The field shows page numbers from 1, pageNumber() counts from 0: typing 3 gives 2.
    EXPECT_EQ(screen->pageNumber(), 2);
    QTest::mouseClick(screen->appearanceSwitch(), Qt::LeftButton);
    QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
    processEvents(100);
    EXPECT_FALSE(tabs->presentedViewController());
    ASSERT_TRUE(pv->page()->annotations().contains(toPage));
    // The third entry of a PDF Border array is the line width, so 1 means a visible frame. On a
    // shorter or absent array value(2) is empty and reads as 0, which fails the check without a
    // crash.
    EXPECT_EQ(QYLPDFValue::resolved(toPage->objectForKey(QStringLiteral("Border"))).toList().value(2).toLongLong(), 1);

    // A web address from the prompt.
    QYLPDFAnnotationPtr toWeb;
    screen = drawLink(v, pv, QRectF(100, 300, 160, 40), &toWeb);
    ASSERT_TRUE(screen);
    QTest::mouseClick(screen->rowWidget(2, 0), Qt::LeftButton);
    ASSERT_TRUE(screen->urlPrompt());
    saveGrab(screen->urlPrompt(), QStringLiteral("create-link-url.png"));
    // The spaces around the address are deliberate: the row must show it trimmed.
    QTest::keyClicks(screen->urlPrompt()->findChild<QLineEdit *>(), QStringLiteral(" https://x.example/page "));
    QTest::mouseClick(screen->urlPrompt()->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(screen->rowFieldText(2, 0), QStringLiteral("https://x.example/page"));
    QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
    processEvents(100);
    ASSERT_TRUE(pv->page()->annotations().contains(toWeb));

    // The viewer follows them: a click offers the page, then the address.
    Clock::setManual(true);
    // The centre of the first rectangle: 100 + 160 / 2 and 560 + 40 / 2.
    clickPagePoint(pv, QPointF(180, 580));
    // Taking the manual clock past the tap window ends the wait for a further tap without spending
    // real time.
    Clock::advance(TapGestureRecognizer::kTapWindowMs + 50);
    QAbstractButton *entry = nullptr;
    // The assignment inside the condition keeps the button that was found, ready for the click
    // after the wait.
    ASSERT_TRUE(TestSupport::waitFor([&] { return (entry = menuButton(QStringLiteral("Go to page 3"))) != nullptr; }, 3000));
    QTest::mouseClick(entry, Qt::LeftButton);
    Clock::setManual(false);
    EXPECT_TRUE(TestSupport::waitFor([&] { return v && v->currentPage() == 2; }, 5000)) << "the third page";

    // Following the first link left the viewer on page index 2, and the second link is on page 0.
    // The page view is fetched again after the jump, and the next click goes to that one.
    v->pageViewAskToGotoPage(0);
    pv = settledPageView(0, true);
    ASSERT_TRUE(pv);
    Clock::setManual(true);
    clickPagePoint(pv, QPointF(180, 320));
    Clock::advance(TapGestureRecognizer::kTapWindowMs + 50);
    ASSERT_TRUE(TestSupport::waitFor([&] { return (entry = menuButton(QStringLiteral("Open Link"))) != nullptr; }, 3000));
    QTest::mouseClick(entry, Qt::LeftButton);
    Clock::setManual(false);
    processEvents(100);
    ASSERT_TRUE(v && v->webBrowser());
    EXPECT_EQ(v->webBrowser()->requestedUrl(), QUrl(QStringLiteral("https://x.example/page")));
}

TEST_F(FavLinksLaunchTest, TheFavouritesScreenReordersDeletesAndSwitchesTheRightToolBar)
{
    auto favorite = [](int tag, const QVariantList &color) {
        return QVariantMap { { QStringLiteral("annotType"), tag },
                             { QStringLiteral("annotData"), QVariantMap { { QStringLiteral("C"), color } } } };
    };
    // The list and the switch are stored before the launch, so the viewer's tool bar comes up with
    // them.
    QYLAnnotButtonFavoritesController::saveFavAnnotList(
        { favorite(1, { 1, 0, 0 }), favorite(5, { 0, 0.6, 0 }), favorite(-1, { 0, 0, 1 }), favorite(0, { 1, 0.5, 0 }) });
    QYLAnnotButtonFavoritesController::setShowFavoriteToolbar(true);
    launch();
    QYLPDFPageView *pv = openDocument(2);
    ASSERT_TRUE(pv);
    QPointer<QYLPDFDocumentController> v = openedViewer();
    QYLRightToolBarView *bar = v->rightToolBar();
    ASSERT_TRUE(bar);
    ASSERT_TRUE(TestSupport::waitFor([&] { return bar->isShow() && bar->isVisible(); }, 3000));
    EXPECT_EQ(barTags(bar), (QList<int> { 1, 5, -1, 0 }));

    QTest::mouseClick(bar->editButton(), Qt::LeftButton);
    processEvents(100);
    QPointer<QYLAnnotButtonFavoritesController> screen;
    // Looks through all widgets of the application for a visible favourites screen, repeating
    // until the click on the bar has brought one up.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *s = qobject_cast<QYLAnnotButtonFavoritesController *>(w); s && s->isVisible()) screen = s;
        return !screen.isNull();
    }, 3000));
    QYLReorderableGridView *grid = screen->collectionView();
    ASSERT_EQ(grid->model()->rowCount(), 4);
    // Rows follow the saved order, so row 1 is the favourite saved with tag 5.
    EXPECT_EQ(grid->model()->index(1, 0).data().toString(), QStringLiteral("Sticky Notes"));
    saveGrab(screen, QStringLiteral("favorites.png"));

    // Works out the position at the time of the call, so it stays right after cells have moved or
    // gone.
    auto centre = [&](int row) { return grid->visualRect(grid->model()->index(row, 0)).center(); };
    Clock::setManual(true);
    holdAndDrag(grid, centre(0), centre(2));
    // Taking tag 1 out of 1, 5, -1, 0 leaves 5, -1, 0; putting it back at row 2 gives 5, -1, 1, 0.
    EXPECT_EQ(barTags(bar), (QList<int> { 5, -1, 1, 0 })) << "the bar follows the new order";

    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    processEvents();
    saveGrab(screen, QStringLiteral("favorites-edit.png"));
    // Row 1 now holds tag -1, so its badge removes that favourite and leaves 5, 1, 0.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, screen->deleteBadgeRect(1).center());
    processEvents();
    EXPECT_EQ(grid->model()->rowCount(), 3);
    EXPECT_EQ(barTags(bar), (QList<int> { 5, 1, 0 }));
    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    Clock::setManual(false);

    QTest::mouseClick(screen->favoriteSwitch(), Qt::LeftButton);
    processEvents(100);
    // The stored setting and the bar on screen are checked separately, as both have to follow the
    // switch.
    EXPECT_FALSE(QYLAnnotButtonFavoritesController::isShowFavoriteToolbar());
    EXPECT_FALSE(bar->isShow()) << "switched off, the right tool bar goes";
    QTest::mouseClick(screen->favoriteSwitch(), Qt::LeftButton);
    processEvents(100);
    EXPECT_TRUE(bar->isShow());

    // A pick starts the favourite's tool with its style (the popover closes).
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre(1));
    processEvents(100);
    ASSERT_TRUE(v->activeAnnotationEditor());
    // After the move and the delete, row 1 is the favourite with tag 1, saved with the colour 1,
    // 0, 0.
    EXPECT_EQ(v->activeAnnotationEditor()->annotation()->savedFavoriteDict().value(QStringLiteral("C")), QVariant(QVariantList { 1, 0, 0 }));
}
