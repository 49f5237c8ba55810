// What the viewer does with its page views' events: taps (form filling, the left panel, the
// tab strip with the bars that follow it), double taps (smart zoom on blank paper and on a
// text column), a tap on an annotation, the hand-over with an editor (bars hidden for a new
// annotation and restored after it, undo and redo while an editor is open), and the side
// scroll bars that move the page while an annotation is drawn.
#include "panels/QYLLeftToolBarController.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLUndoManager.h"
#include "foundation/QYLOperationQueue.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "tools/QYLSoundPlayerController.h"
#include "tools/QYLAnnotButtonFavoritesController.h"
#include "formscreens/QYLFormInteractive.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLScrollView.h"
#include "viewer/QYLSideScrollBar.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLTiledView.h"
#include "widgets/ViewGeometry.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

using namespace PdfFixtures;

namespace {

// Feeds page-view events straight into the viewer's handlers and checks the bars, zoom, editors,
// undo buttons and side strips that answer them. A test writes a PDF and opens it through
// openSpec, in layout 1 for paging or 2 for continuous scrolling, then calls a handler or presents
// a new square. Timed effects are either stepped on a manual clock with runClock or waited for in
// real time. The clock mode is shared by the process, so it has to be real again before the next
// test.
class PageEventsTest : public ViewerFixture {
protected:
    // The favourites bar is switched on: the bars it follows are what these tests watch.
    void SetUp() override
    {
        ViewerFixture::SetUp();
        QYLAnnotButtonFavoritesController::setShowFavoriteToolbar(true);
    }
protected:
    void TearDown() override
    {
        // A failed assertion leaves a test at once, possibly with the clock still manual. It is
        // set going again before the base teardown, so that closing the viewer does not run on a
        // stopped clock.
        if (Clock::isManual()) Clock::setManual(false);
        ViewerFixture::TearDown();
    }

    // The layout setting is stored before the viewer opens, so the document comes up in it. The
    // checks are EXPECT because gtest's ASSERT needs a function returning void; a failure here is
    // recorded and the viewer is still returned.
    RecordingViewer *openSpec(const DocumentSpec &spec, int layout, const char *name = "events.pdf")
    {
        const QString path = QDir(AppPaths::documents()).filePath(QString::fromLatin1(name));
        EXPECT_TRUE(writePdf(path, spec));
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), layout);
        RecordingViewer *v = open(entityFor(path), nullptr, 0);
        EXPECT_TRUE(waitReady(v));
        processEvents(100);
        return v;
    }
    // Three blank pages with a square and a highlight on the first.
    RecordingViewer *openAnnotated(int layout)
    {
        DocumentSpec spec;
        // A fresh DocumentSpec already holds a page, so without the clear there would be four.
        spec.pages.clear();
        for (int i = 0; i < 3; ++i) spec.pages << PageSpec();
        // Rect lists two corners, so this square is 200 by 200 at (100, 100). The second one
        // starts at x 350, clear of it, so a tap can mean only one of them.
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [100 100 300 300] /NM (a) >>";
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [350 400 450 500] /NM (b) >>";
        spec.pages[0].annotations
            << "<< /Type /Annot /Subtype /Highlight /Rect [72 600 300 620] /QuadPoints [72 620 300 620 72 600 300 600] /NM (h) >>";
        return openSpec(spec, layout);
    }
    // Finds an annotation by its NM entry, the name given in the fixture, and returns null when no
    // annotation on the page has it.
    static QYLPDFAnnotationPtr named(const QYLPDFPagePtr &page, const char *nm)
    {
        for (const QYLPDFAnnotationPtr &a : page->annotations())
            if (a->objectForKey(QStringLiteral("NM")).toString() == QLatin1String(nm)) return a;
        return nullptr;
    }
    // A new Square's editor, presented as the tool dispatch presents one.
    static QYLAnnotationEditor *createSquare(RecordingViewer *v)
    {
        // No page view is handed to the factory and the frame is the canvas's rectangle, so the
        // editor spans the canvas and not one page. Callers hold the result in a QPointer, as the
        // editor may be deleted once it is done or cancelled.
        const QYLPDFAnnotationPtr fresh = QYLPDFAnnotation::create(QStringLiteral("Square"));
        fresh->setIsEmpty(true);
        QYLAnnotationEditor *editor = QYLEditorFactory::editorForAnnot(fresh, QRectF(v->canvas()->rect()), nullptr, true);
        editor->presentEditorInDocument(v);
        processEvents();
        return editor;
    }
    // processEvents on its own does not deliver deletions posted with deleteLater when called
    // outside an event loop. They are sent explicitly, so that a QPointer to a closed editor reads
    // null straight afterwards.
    static void settle()
    {
        processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Moves the manual clock in steps of 20 ms and handles events after each, so animations pass
    // through their middle states. The time is rounded up to a whole step: 150 gives eight steps,
    // or 160 ms. The clock must already be manual.
    static void runClock(int ms)
    {
        for (int t = 0; t < ms; t += 20) {
            Clock::advance(20);
            QApplication::processEvents();
        }
    }
    // The centre of a 612 by 792 page, in the view's coordinates. On the annotated page it is
    // blank paper, since x 306 lies between the squares, which end at 300 and start at 350.
    static QPointF middleOf(QYLPDFPageView *pv) { return pv->convertPointFromPage(QPointF(306, 396)); }
};

// ---- taps -------------------------------------------------------------------------------------

TEST_F(PageEventsTest, ATapEndsFormFillingOrClosesTheLeftPanelBeforeItTogglesTheTabStrip)
{
    RecordingViewer *v = openAnnotated(1);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    ASSERT_FALSE(tabs->isTabbarHiden());

    // A field being filled (the strip hidden before): the tap only ends the filling, and the
    // bars come back as they were.
    v->pageViewDidTap(pv, middleOf(pv));
    // Hiding the strip first is what makes the later check telling: a tap that also toggled would
    // bring it back.
    ASSERT_TRUE(tabs->isTabbarHiden());
    // A null annotation is enough to put the viewer into form filling, so the fixture needs no
    // real field.
    v->pageViewDidTapWidget(pv, QYLPDFAnnotationPtr());
    ASSERT_TRUE(v->formInteractive());
    ASSERT_TRUE(v->formInteractive()->isActive());
    EXPECT_TRUE(pv->isFormFilling());
    EXPECT_FALSE(v->rightToolBar()->isShow());
    v->pageViewDidTap(pv, middleOf(pv));
    EXPECT_FALSE(v->formInteractive()->isActive());
    EXPECT_FALSE(pv->isFormFilling());
    EXPECT_TRUE(tabs->isTabbarHiden()) << "the strip did not toggle";
    EXPECT_FALSE(v->rightToolBar()->isShow()) << "it was hidden with the strip";
    // With no filling left to end, the same tap now toggles the strip.
    v->pageViewDidTap(pv, middleOf(pv));
    ASSERT_FALSE(tabs->isTabbarHiden());
    EXPECT_TRUE(v->rightToolBar()->isShow());

    // The left panel open: the tap only closes it.
    v->leftToolBar()->showToolBar(true);
    v->pageViewDidTap(pv, middleOf(pv));
    EXPECT_FALSE(v->leftToolBar()->isShow());
    // The strip was visible before this tap, so finding it still visible shows that the tap went
    // no further than the panel.
    EXPECT_FALSE(tabs->isTabbarHiden());
}

TEST_F(PageEventsTest, ATapTogglesTheTabStripAndTheRightToolBarAndThePlayerFollowIt)
{
    RecordingViewer *v = openAnnotated(2);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    ASSERT_TRUE(v->rightToolBar()->visible());
    const double h = v->tabBarController()->tabBarHeight();

    struct Step {
        bool stripHidden;
        double padding;
    };
    // The steps depend on their order, as a tap flips what the one before it left; the strip
    // starts visible, so the first must hide it.
    for (const Step &step : { Step { true, 0 }, Step { false, h }, Step { true, 0 } }) {
        SCOPED_TRACE(step.stripHidden);
        v->pageViewDidTap(pv, middleOf(pv));
        EXPECT_EQ(tabs->isTabbarHiden(), step.stripHidden);
        EXPECT_EQ(v->rightToolBar()->visible(), !step.stripHidden);
        EXPECT_EQ(v->rightToolBar()->topPadding(), step.padding);
        EXPECT_EQ(v->leftToolBar()->topPading(), step.padding);
        // The player sits 65 below the padding, so a hidden strip puts it at (65, 65) and a
        // visible one moves it down by the strip's height.
        EXPECT_EQ(QYLSoundPlayerController::shareInstance().position(), QPointF(65, step.padding + 65));
        // The page bar fades with the strip; faded out, it lets clicks through to the page.
        processEvents(QYLPDFDocumentController::kBarFadeMs + 150);
        // The page bar's full strength is 0.95 and not 1, so a fully shown bar still lets a little
        // through.
        EXPECT_NEAR(QYLPDFDocumentController::viewAlpha(v->pageBar()), step.stripHidden ? 0.0 : 0.95, 1e-6);
        EXPECT_EQ(v->pageBar()->testAttribute(Qt::WA_TransparentForMouseEvents), step.stripHidden);
    }
}

TEST_F(PageEventsTest, TheFirstPageOnScreenEndsTheSpinnerAndAScrollEndStoresThePlaceInTheTab)
{
    RecordingViewer *v = openAnnotated(1);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    EXPECT_TRUE(TestSupport::waitFor([v] { return !v->activityIndicator(); }, 5000));
    // Zoom and offset are set from code, without animation, and the end of scrolling is then
    // reported by hand, as that is the call under test.
    pv->setZoomScale(2.0, false);
    pv->setContentOffset(QPointF(40, 60));
    v->pageViewDidEndScrolling(pv);
    // Page -1 and zoom 0 are values the tab could not rightly return, so an output left unwritten
    // fails the checks below.
    qint64 page = -1;
    double zoom = 0;
    QPointF offset;
    tabs->getSelectedPageInfo(&page, &zoom, &offset);
    EXPECT_EQ(page, 0);
    EXPECT_DOUBLE_EQ(zoom, 2.0);
    // Compared with the view's own offset instead of (40, 60), so the check holds even if the view
    // limits what was asked for.
    EXPECT_EQ(offset, pv->contentOffset());
}

TEST_F(PageEventsTest, ATwoFingerTapTogglesTheLeftPanel)
{
    RecordingViewer *v = openAnnotated(1);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    // The starting state is read and not assumed: the first tap must change it and the second must
    // bring it back.
    const bool before = v->leftToolBar()->isShow();
    v->pageViewDidTwoFingersTap(pv, middleOf(pv));
    EXPECT_NE(v->leftToolBar()->isShow(), before);
    v->pageViewDidTwoFingersTap(pv, middleOf(pv));
    EXPECT_EQ(v->leftToolBar()->isShow(), before);
}

// ---- double taps ------------------------------------------------------------------------------

TEST_F(PageEventsTest, ADoubleTapOnBlankPaperZoomsToFiveAndTheNextBackToOne)
{
    for (int layout : { 1, 2 }) {
        SCOPED_TRACE(layout);
        RecordingViewer *v = openAnnotated(layout);
        QYLPDFPageView *pv = v->currentPageView();
        ASSERT_TRUE(pv);
        // In the continuous layout the canvas zooms with all its pages, while in the paging layout
        // the page view zooms itself.
        ZoomScrollView *zooming = layout == 2 ? static_cast<ZoomScrollView *>(v->canvas()) : pv;
        // Switched to manual before the tap, so that the zoom starts and runs entirely on the
        // stepped clock.
        Clock::setManual(true);
        v->pageViewDidDoubleTap(pv, middleOf(pv));
        // Both flags are read before the clock moves, so they must be down as soon as the handler
        // returns and not only when the zoom has ended.
        EXPECT_FALSE(v->isZoomingProgrammatically());
        EXPECT_FALSE(v->keepPageViewState());
        runClock(400);
        EXPECT_NEAR(zooming->zoomScale(), 5.0, 1e-6);
        if (layout == 2) {
            // The tile follows once the zoom animation is over.
            Clock::setManual(false);
            // The tile follows once the zoom animation is over: a sharp one of the zoomed-in part.
            const QPointer<QYLPDFPageView> shown = pv;
            // At zoom 5, with the page as wide as the canvas, about a fifth of its width is on
            // screen. A tile narrower than a quarter therefore cannot be the one drawn for the
            // whole page.
            const double whole = pv->bounds().width();
            EXPECT_TRUE(TestSupport::waitFor(
                [shown, v, whole] {
                    // The view is held weakly because it could be replaced during the wait. The
                    // empty render queue matters too: a tile still being drawn could replace the
                    // one just checked.
                    return shown && v->renderQueue()->operationCount() == 0 && shown->imageView()->isRenderedTile()
                        && shown->imageView()->tileRect().width() < whole / 4;
                },
                8000));
            // The second double tap is stepped like the first, so the clock has to be manual again
            // before it.
            Clock::setManual(true);
        }
        v->pageViewDidDoubleTap(pv, middleOf(pv));
        runClock(400);
        EXPECT_NEAR(zooming->zoomScale(), 1.0, 1e-6);
        Clock::setManual(false);
    }
}

TEST_F(PageEventsTest, ADoubleTapOnATallNarrowColumnZoomsToTheCanvasAspectAroundTheTouch)
{
    QList<TextRun> runs;
    for (int i = 0; i < 30; ++i) runs << TextRun { 72, 720.0 - 14 * i, 12, "Lorem ipsum dolor sit" };
    DocumentSpec spec;
    spec.pages = { PageSpec().withContent(textContent(runs)), PageSpec() };
    for (int layout : { 1, 2 }) {
        SCOPED_TRACE(layout);
        RecordingViewer *v = openSpec(spec, layout, "column.pdf");
        QYLPDFPageView *pv = v->pageViewForPageNumber(0);
        ASSERT_TRUE(pv);

        // A point inside the column, a little above its middle.
        const QPointF pagePoint(120, 560);
        const QRectF block = pv->page()->textBlockAtPoint(pagePoint);
        // Without a block under the point, the double tap would be one on blank paper and would
        // test the wrong path.
        ASSERT_FALSE(block.isEmpty());
        const QPointF touch = pv->convertPointFromPage(pagePoint);
        const QRectF hint = pv->convertRectFromPage(block).adjusted(-10, -10, 10, 10);
        ASSERT_GT(hint.height(), 2 * hint.width()) << "the fixture is a tall, narrow column";
        const QSizeF canvas = v->canvas()->bounds().size();
        // Gives the target the canvas's proportions at the column's width. With a canvas of 1000
        // by 800 and a hint 130 wide, the height is 800 * 130 / 1000 = 104.
        const double height = canvas.height() * hint.width() / canvas.width();
        // In layout 2 the canvas zooms, in the holder's coordinates: the page view's place added.
        ZoomScrollView *zooming = layout == 2 ? static_cast<ZoomScrollView *>(v->canvas()) : pv;
        const QPointF origin = layout == 2 ? pv->frame().topLeft() : QPointF();
        // Takes the full width of the hint but only a slice of its height, with the touch in the
        // middle.
        const QRectF target = QRectF(hint.x(), touch.y() - height / 2, hint.width(), height).translated(origin);

        Clock::setManual(true);
        v->pageViewDidDoubleTap(pv, touch);
        runClock(400);
        const QSizeF b = zooming->bounds().size();
        // The zoom that fits the target is the smaller of the two side ratios, and it cannot pass
        // the view's maximum.
        const double expected = std::min({ b.width() / target.width(), b.height() / target.height(), zooming->maximumZoomScale() });
        EXPECT_NEAR(zooming->zoomScale(), expected, 0.02) << "zoomed to the aspect-limited rect, not to the whole column";
        const double hintZoom = std::min(b.width() / hint.width(), b.height() / hint.height());
        // Fitting the entire column would be held back by its height and give a much smaller zoom.
        // The factor of 1.5 keeps the two results well apart.
        EXPECT_GT(zooming->zoomScale(), hintZoom * 1.5);
        // The offset is in zoomed units, so the middle of the visible part is divided by the zoom
        // to get back to content coordinates. An offset of 500 in a view 800 high at zoom 3 gives
        // (500 + 400) / 3 = 300.
        const double centreY = (zooming->contentOffset().y() + b.height() / 2) / zooming->zoomScale();
        EXPECT_NEAR(centreY, touch.y() + origin.y(), 2.0) << "centred on the touch";
        Clock::setManual(false);
    }
}

// ---- a tap on an annotation and the hand-over ------------------------------------------------

TEST_F(PageEventsTest, ATapOnAnotherAnnotationCommitsTheOpenEditorFirst)
{
    RecordingViewer *v = openAnnotated(1);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    const QYLPDFPagePtr page = pv->page();
    const QYLPDFAnnotationPtr a = named(page, "a"), b = named(page, "b");
    ASSERT_TRUE(a && b);

    v->pageViewDidTap(pv, a);
    // Held weakly so that the test can see the editor being deleted when the next annotation is
    // tapped.
    QPointer<QYLAnnotationEditor> first = v->activeAnnotationEditor();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->annotation(), a);
    EXPECT_FALSE(v->undoButtonEnabled()) << "undo waits while an editor is open";
    // Changing Rect directly takes the place of a drag: it moves the square by 20 each way, so the
    // commit has a difference to record.
    a->setObject(QYLRectToNumberArray(QRectF(120, 120, 200, 200)), QStringLiteral("Rect"));

    v->pageViewDidTap(pv, b);
    settle();
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(v->activeAnnotationEditor());
    EXPECT_EQ(v->activeAnnotationEditor()->annotation(), b);
    // The undo step exists while the button stays off, because the second editor is open by now;
    // the two are checked apart for that reason.
    EXPECT_TRUE(v->undoManager()->canUndo()) << "the moved square was committed with an undo step";
    EXPECT_FALSE(v->undoButtonEnabled());

    v->activeAnnotationEditor()->doDone(nullptr);
    settle();
    EXPECT_TRUE(v->undoButtonEnabled());
    // A single undo must bring the first square back, so closing the untouched second editor may
    // not have put a step of its own on top.
    v->undoManager()->undo();
    EXPECT_EQ(QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect"))), QRectF(100, 100, 200, 200));
}

TEST_F(PageEventsTest, AnExistingHighlightLeavesTheViewerInactiveAndAShapeMakesItActive)
{
    RecordingViewer *v = openAnnotated(2);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    struct Case {
        const char *name;
        bool active;
    };
    for (const Case &c : { Case { "h", false }, Case { "a", true } }) {
        SCOPED_TRACE(c.name);
        v->pageViewDidTap(pv, named(pv->page(), c.name));
        ASSERT_TRUE(v->activeAnnotationEditor());
        // The viewer counts as active for the square but not for the highlight, though both have
        // an open editor.
        EXPECT_EQ(v->isActiveAnnotation(), c.active);
        // An annotation that already has its geometry is moved, not drawn: no strips.
        EXPECT_TRUE(!v->verticalScrollView() || v->verticalScrollView()->isHidden());
        v->activeAnnotationEditor()->doDone(nullptr);
        settle();
        EXPECT_FALSE(v->isActiveAnnotation());
    }
}

TEST_F(PageEventsTest, CreatingRestoresTheStripAndPanelOnlyWhenTheyWereVisibleBefore)
{
    RecordingViewer *v = openAnnotated(2);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    struct Case {
        bool visible;
    };
    // Both cases run on one viewer, the hidden one first, so the second also shows that nothing
    // remembered from the first is restored.
    for (const Case &c : { Case { false }, Case { true } }) {
        SCOPED_TRACE(c.visible);
        if (c.visible) {
            tabs->showTabbar();
            v->leftToolBar()->showToolBar(true);
        } else {
            // The user hid the strip by a tap: the bars follow it with no padding.
            if (!tabs->isTabbarHiden()) v->pageViewDidTap(pv, middleOf(pv));
            v->leftToolBar()->hideToolBar(true);
        }
        processEvents();
        ASSERT_EQ(tabs->isTabbarHiden(), !c.visible);
        const double padding = c.visible ? 74 : 0;
        // The paddings are set by hand, so what comes back after the cancel can be compared with a
        // value known to the test.
        v->leftToolBar()->setTopPading(padding);
        v->rightToolBar()->setTopPadding(padding);

        QPointer<QYLAnnotationEditor> editor = createSquare(v);
        ASSERT_TRUE(editor);
        // Creating hides the strip and both bars in either case. Only what follows the cancel
        // depends on the state before.
        EXPECT_TRUE(tabs->isTabbarHiden());
        EXPECT_FALSE(v->leftToolBar()->isShow());
        EXPECT_FALSE(v->rightToolBar()->isShow());
        EXPECT_TRUE(v->isActiveAnnotation());
        EXPECT_FALSE(v->undoButtonEnabled());
        EXPECT_FALSE(v->redoButtonEnabled());

        editor->doCancel(nullptr);
        settle();
        // Restoring means going back to the earlier state, so a strip or panel that was hidden
        // before must stay hidden.
        EXPECT_EQ(tabs->isTabbarHiden(), !c.visible);
        EXPECT_EQ(v->leftToolBar()->isShow(), c.visible);
        EXPECT_EQ(v->rightToolBar()->topPadding(), padding);
        EXPECT_FALSE(v->isActiveAnnotation());
    }
}

TEST_F(PageEventsTest, TheBarsFadeOutAndBackOnThePlatformClock)
{
    RecordingViewer *v = openAnnotated(2);
    QWidget *bar = v->toolBar();
    ASSERT_TRUE(bar && !bar->isHidden());
    Clock::setManual(true);
    v->hideAllBars();
    // Stops partway through the fade. The wide range from 0.2 to 0.8 leaves room for the
    // animation's curve.
    runClock(150);
    EXPECT_GT(QYLPDFDocumentController::viewAlpha(bar), 0.2);
    EXPECT_LT(QYLPDFDocumentController::viewAlpha(bar), 0.8);
    // A bar is hidden only when its fade is over; hiding it sooner would cut the animation off.
    EXPECT_FALSE(bar->isHidden());
    runClock(200);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(v->pageBar()->isHidden());

    v->showAllBars();
    // Fading in needs the reverse order: the bars must be shown before the clock moves, or nothing
    // of the fade would be seen.
    EXPECT_FALSE(bar->isHidden());
    EXPECT_FALSE(v->pageBar()->isHidden());
    runClock(350);
    EXPECT_DOUBLE_EQ(QYLPDFDocumentController::viewAlpha(bar), 1.0);
    EXPECT_NEAR(QYLPDFDocumentController::viewAlpha(v->pageBar()), 0.95, 1e-6);
    Clock::setManual(false);
}

TEST_F(PageEventsTest, ClosingWhileCreatingGivesTheToolBarBack)
{
    RecordingViewer *v = openAnnotated(2);
    Clock::setManual(true);
    QPointer<QYLAnnotationEditor> editor = createSquare(v);
    ASSERT_TRUE(editor);
    // Lets the fade finish, so that the tool bar is really hidden when the document closes.
    runClock(400);
    ASSERT_TRUE(v->toolBar()->isHidden());
    v->closeDocument();
    // The clock is not moved after closing, so the bar must be back at full strength at once and
    // not through a fade.
    EXPECT_FALSE(v->toolBar()->isHidden());
    EXPECT_DOUBLE_EQ(QYLPDFDocumentController::viewAlpha(v->toolBar()), 1.0);
    EXPECT_FALSE(v->toolBar()->testAttribute(Qt::WA_TransparentForMouseEvents)) << "its buttons take clicks again";
    EXPECT_FALSE(v->isActiveAnnotation());
    EXPECT_FALSE(v->formInteractive());
    Clock::setManual(false);
    // Runs after the clock is real again and clears away the deletions left by closing in the
    // middle of an edit.
    settle();
}

// ---- side scroll bars -------------------------------------------------------------------------

TEST_F(PageEventsTest, WithScrollBarsSwitchedOffCreatingMakesNoStrips)
{
    // Stored before the viewer opens, so that it applies from the start.
    UserDefaults::standard().setInteger(QStringLiteral("QYLSettingHideScrollBars"), 1);
    RecordingViewer *v = openAnnotated(2);
    QPointer<QYLAnnotationEditor> editor = createSquare(v);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(v->isActiveAnnotation());
    // The strips must not exist at all here, which is stricter than being hidden.
    EXPECT_FALSE(v->verticalScrollView());
    EXPECT_FALSE(v->horizontalScrollView());
    editor->doCancel(nullptr);
    settle();
}

TEST_F(PageEventsTest, InTheContinuousLayoutTheVerticalStripShowsAndZoomingInBringsTheHorizontalOne)
{
    for (bool rtl : { false, true }) {
        SCOPED_TRACE(rtl);
        UserDefaults::standard().setBool(QStringLiteral("QYLUseRTLWriting"), rtl);
        RecordingViewer *v = openAnnotated(2);
        // Manual before the editor opens, so that the strip's alpha can be caught at 0, before its
        // fade in has moved.
        Clock::setManual(true);
        QPointer<QYLAnnotationEditor> editor = createSquare(v);
        ASSERT_TRUE(editor);
        QYLSideScrollBar *vertical = v->verticalScrollView();
        ASSERT_TRUE(vertical);
        EXPECT_FALSE(vertical->isHidden());
        EXPECT_FALSE(vertical->isHorizontalSideView());
        EXPECT_FALSE(v->horizontalScrollView()) << "the pages fill the width at zoom 1";
        EXPECT_DOUBLE_EQ(vertical->alpha(), 0.0);
        runClock(350);
        EXPECT_DOUBLE_EQ(vertical->alpha(), 1.0);
        // The bars went and the view grew: the strips follow it as they follow a rotation.
        runClock(QYLPDFDocumentController::kResizeSettleMs + 200);
        const QSize root = v->rootView()->size();
        // The strip is 32 wide and starts 44 below the top, on the right, or on the left with
        // right-to-left writing. In a root view of 1000 by 800 that gives (968, 44), 32 by 756.
        EXPECT_EQ(vertical->geometry(), QRect(rtl ? 0 : root.width() - 32, 44, 32, root.height() - 44));

        // Showing again while they show fades nothing.
        v->showScrollBars();
        EXPECT_DOUBLE_EQ(vertical->alpha(), 1.0);

        // Zoom in and end the zoom: the horizontal strip comes in.
        v->canvas()->setZoomScale(2.0, false);
        // The zoom was set from code, so its end is reported by hand; that report is what brings
        // in the second strip.
        v->scrollViewDidEndZooming(v->canvas(), v->pageViewHolder(), 2.0);
        QYLSideScrollBar *horizontal = v->horizontalScrollView();
        ASSERT_TRUE(horizontal);
        EXPECT_TRUE(horizontal->isHorizontalSideView());
        EXPECT_EQ(horizontal->geometry(), QRect(0, root.height() - 32, root.width(), 32));
        runClock(350);
        EXPECT_FALSE(horizontal->isHidden());
        EXPECT_DOUBLE_EQ(horizontal->alpha(), 1.0);
        // The strip that was already showing must keep its full alpha while the new one fades in
        // beside it.
        EXPECT_DOUBLE_EQ(vertical->alpha(), 1.0);

        editor->doCancel(nullptr);
        settle();
        EXPECT_TRUE(vertical->isHidden());
        EXPECT_TRUE(horizontal->isHidden());
        // The clock stands still after the cancel, so the strips are hidden at once, with no fade,
        // and keep their alpha.
        EXPECT_DOUBLE_EQ(vertical->alpha(), 1.0);
        Clock::setManual(false);
    }
}

TEST_F(PageEventsTest, InAPagingLayoutAtZoomOneBothStripsFadeOut)
{
    RecordingViewer *v = openAnnotated(1);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    Clock::setManual(true);
    // Zoomed before the editor opens, so that both strips are wanted from the start.
    pv->setZoomScale(2.0, false);
    QPointer<QYLAnnotationEditor> editor = createSquare(v);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(v->verticalScrollView() && v->horizontalScrollView()) << "a zoomed page shows both";
    runClock(350);
    EXPECT_FALSE(v->verticalScrollView()->isHidden());
    EXPECT_FALSE(v->horizontalScrollView()->isHidden());

    pv->setZoomScale(1.0, false);
    v->pageViewDidEndZooming(pv);
    // Looks in the middle of the fade, where the alpha must lie strictly between its two ends.
    runClock(100);
    EXPECT_GT(v->verticalScrollView()->alpha(), 0.0);
    EXPECT_LT(v->verticalScrollView()->alpha(), 1.0);
    // Together with the 100 ms before, this makes 360 ms, enough for the strips to be gone and
    // hidden.
    runClock(250);
    EXPECT_TRUE(v->verticalScrollView()->isHidden());
    EXPECT_TRUE(v->horizontalScrollView()->isHidden());
    Clock::setManual(false);
    editor->doCancel(nullptr);
    settle();
}

TEST_F(PageEventsTest, DraggingAStripPastAnEndSnapsToThatEndAlsoForShortContent)
{
    struct Case {
        const char *name;
        QSizeF pageSize;
        int pages;
    };
    // Three full pages overflow the canvas, while one page 150 high is meant to be shorter than
    // it, leaving nothing to scroll.
    for (const Case &c : { Case { "long", QSizeF(612, 792), 3 }, Case { "short", QSizeF(612, 150), 1 } }) {
        SCOPED_TRACE(c.name);
        DocumentSpec spec;
        spec.pages.clear();
        for (int i = 0; i < c.pages; ++i) spec.pages << PageSpec().withSize(c.pageSize);
        RecordingViewer *v = openSpec(spec, 2, c.name);
        QPointer<QYLAnnotationEditor> editor = createSquare(v);
        ASSERT_TRUE(editor);
        QYLSideScrollBar *strip = v->verticalScrollView();
        ASSERT_TRUE(strip);
        processEvents(400);
        QYLScrollView *canvas = v->canvas();
        // Content shorter than the view would make the difference negative. With 500 in a view of
        // 800 the end is 0 and not -300.
        const double end = std::max(0.0, canvas->contentSize().height() - canvas->bounds().height());
        const QPoint mid(strip->width() / 2, strip->height() / 2);
        // Ten moves carry the pointer evenly to the full distance, and the wait after the release
        // lets the movement that follows it come to rest.
        const auto drag = [&](int dy) {
            QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, mid);
            for (int i = 1; i <= 10; ++i) QTest::mouseMove(strip, mid + QPoint(0, dy * i / 10));
            QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, mid + QPoint(0, dy));
            processEvents(400);
        };

        // Down in the middle of long content: the page follows the finger.
        if (end > 200) {
            canvas->setContentOffset(QPointF(0, 200));
            drag(100);
            // A drag of 100 downwards must lower the offset by more than 50, so it checks the
            // direction and a fair share of the distance, not an exact ratio.
            EXPECT_LT(canvas->contentOffset().y(), 200 - 50);
        }
        // Up at the end: it stays at the end.
        canvas->setContentOffset(QPointF(0, end));
        drag(-150);
        EXPECT_NEAR(canvas->contentOffset().y(), end, 1.0);
        // Down at the top: it stays at 0.
        canvas->setContentOffset(QPointF(0, 0));
        drag(150);
        EXPECT_NEAR(canvas->contentOffset().y(), 0.0, 1e-6);
        // The comparison above would accept a tiny negative offset; this one does not.
        EXPECT_GE(canvas->contentOffset().y(), 0.0);

        editor->doCancel(nullptr);
        settle();
    }
}

} // namespace
