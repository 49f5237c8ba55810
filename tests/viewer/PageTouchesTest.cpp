// The page view's touches on a real viewer, driven by real mouse events: the tap routing (wait
// states, a pending redraw, a selection, annotations, widgets, links, several annotations), the
// link menu and link destinations, the choice menu's titles, long press with the loupe and
// word selection held on the platform clock, the selection handles, the selection menu with
// canPerformAction, and markups made from the selection. A recording page delegate stands in
// for the viewer's answers.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/drawers/QYLAnnotationDrawers.h"
#include "annotations/editors/QYLUndoManager.h"
#include "foundation/QYLOperationQueue.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/DeviceProfile.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/QYLColorArchive.h"
#include "viewer/QYLLoupe.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLTextThumb.h"
#include "widgets/AlertView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/ViewGeometry.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

using namespace PdfFixtures;

// Lists of titles print as text.
void PrintTo(const QList<QString> &list, std::ostream *os) { *os << '{' << list.join(QStringLiteral(", ")).toStdString() << '}'; }

namespace {

// Every call a page view makes of its delegate, as text; the wait state and the editor are
// the delegate's to answer.
struct RecordingPageDelegate : QYLPageViewDelegate {
    // Tests compare the whole list, so an extra call or a wrong order fails as well as a missing
    // one. Some entries carry their argument, as in "gotoPage 3".
    QStringList log;
    // Filled by annotation taps and by merges, where it holds the merged result. Annotations that
    // are merely added are not kept here.
    QList<QYLPDFAnnotationPtr> tapped;
    // Holds the points of plain taps, My Signature requests and recent tool requests. Clearing the
    // log does not clear it, so a test that counts points over several steps clears both.
    QList<QPointF> points;
    // Tests set this directly; the page view reads it through waitState() and writes it back
    // through setWaitState().
    int wait = 0;
    // Not owned, and null by default. When set, an added annotation is logged and then passed on
    // to this controller, so that the controller's own handling, such as its undo step, takes
    // place too.
    QYLPDFDocumentController *forwardAdds = nullptr;

    void pageViewDidTap(QYLPDFPageView *, const QPointF &p) override { log << "tap"; points << p; }
    void pageViewDidTwoFingersTap(QYLPDFPageView *, const QPointF &) override { log << "twoFingers"; }
    void pageViewDidTap(QYLPDFPageView *, const QYLPDFAnnotationPtr &a) override { log << "tapAnnotation"; tapped << a; }
    void pageViewDidDoubleTap(QYLPDFPageView *, const QPointF &) override { log << "doubleTap"; }
    void pageViewAskForSaveSoundAtPosition(QYLPDFPageView *, const QPointF &) override { log << "saveSound"; }
    void pageViewAskToGotoPage(qint64 page) override { log << QStringLiteral("gotoPage %1").arg(page); }
    void pageViewAskToGotoWeb(const QString &uri) override { log << "gotoWeb " + uri; }
    void pageViewAskToOpenFile(const QString &file) override { log << "openFile " + file; }
    void pageViewAddBookmark(QYLPDFPageView *) override { log << "bookmark"; }
    void pageViewDidAddAnnotation(QYLPDFPageView *pv, const QYLPDFAnnotationPtr &a) override
    {
        log << "added";
        if (forwardAdds) forwardAdds->pageViewDidAddAnnotation(pv, a);
    }
    void pageViewDidTapWidget(QYLPDFPageView *, const std::shared_ptr<QYLFormWidget> &) override { log << "widget"; }
    void pageViewDidMergeAnnotations(QYLPDFPageView *, const QList<QYLPDFAnnotationPtr> &merged, const QYLPDFAnnotationPtr &a) override
    {
        log << QStringLiteral("merged %1").arg(merged.size());
        tapped << a;
    }
    void pageViewDidCreateLinkAnnotation(QYLPDFPageView *, const QYLPDFAnnotationPtr &) override { log << "createdLink"; }
    void pageViewAddCustomSignatureAtTouchPoint(QYLPDFPageView *, const QPointF &) override { log << "addCustomSignature"; }
    void pageViewAddMySignatureAtTouchPoint(QYLPDFPageView *, const QPointF &p) override { log << "addMySignature"; points << p; }
    void pageViewRegisterUndoForAddMySignatureAction(QYLPDFPageView *, const QYLPDFAnnotationPtr &) override { log << "registerUndo"; }
    void pageViewShowRecentToolAtPosition(QYLPDFPageView *, const QPointF &p) override { log << "recentTools"; points << p; }
    int waitState() const override { return wait; }
    void setWaitState(int state) override { wait = state; }
};

// Holds the render queue until released.
struct QueueHold {
    std::mutex lock;
    std::condition_variable cv;
    // Guarded by lock. It goes from false to true once and is not set back, so after release() a
    // later hold() on the same object no longer blocks.
    bool open = false;
    // The queued block captures this, so the object has to outlive it; that is why the fixture
    // owns it and releases it in TearDown.
    void hold(QYLOperationQueue &queue)
    {
        queue.queueHighPriorityBlock([this] {
            std::unique_lock<std::mutex> g(lock);
            // The condition is checked before the first sleep, so a release() that comes before
            // the block has started is not lost, and a wakeup without cause goes back to waiting.
            cv.wait(g, [this] { return open; });
        });
    }
    void release()
    {
        // The flag changes under the lock, so the waiter cannot miss the notification between
        // checking the flag and going to sleep.
        std::lock_guard<std::mutex> g(lock);
        open = true;
        cv.notify_all();
    }
};

// Two lines of Helvetica 20 on page 1: "Hello brave new world" (baseline 700) and "second
// line here" (baseline 660). Widths at 20 points: Hello 72–117.6, brave 123.1–173.1, new
// 178.7–215.4, world 220.9–268.7; second 72–136.5, line 141.0–172.2, here 177.7–.
const QByteArray kTwoLines = textContent({ TextRun { 72, 700, 20, "Hello brave new world" }, TextRun { 72, 660, 20, "second line here" } });

// Fixture that opens a document in a real viewer and then puts the recording delegate in the
// viewer's place, so a test can see what the page view asks for without the viewer acting on it.
// The helpers aim mouse events by page point and drive the recognisers' timing through the clock,
// so a test stops the clock once its page is open.
class PageTouches : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        QYLAnnotationDrawers::install();
    }
    void TearDown() override
    {
        // Comes first: a test that stops at a failed assertion between hold() and release() would
        // otherwise leave the render queue blocked while the viewer is torn down.
        hold.release();
        if (Clock::isManual()) Clock::setManual(false);
        // The provider, the edit menu and the device profile are shared by the whole process, so
        // whatever a test left in them would reach the next one. The provider may also refer to a
        // local variable of a finished test.
        QYLPDFPageView::setDictionaryProvider({});
        QYLEditMenu::sharedMenuController().setMenuVisible(false);
        QYLEditMenu::sharedMenuController().setMenuItems({});
        DeviceProfile::resetToMachine();
        ViewerFixture::TearDown();
        QYLDrawerFactory::setFactory({});
    }

    // A viewer in the paging layout on page 1 of the document, its page view with the
    // recording delegate.
    QYLPDFPageView *openPages(const QList<PageSpec> &pages, int current = 0)
    {
        DocumentSpec spec;
        spec.pages = pages;
        const QString path = AppPaths::documents() + QStringLiteral("/touches.pdf");
        // The function returns a value, so it cannot use the ASSERT macros. Failures are noted
        // with EXPECT, a missing page view comes back as null, and each test asserts on the
        // result.
        EXPECT_TRUE(writePdf(path, spec));
        // Has to be stored before open(), so that the viewer is built with this layout.
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
        viewer = open(entityFor(path), nullptr, current);
        EXPECT_TRUE(waitReady(viewer));
        // The window's first resize settles on the clock and may lay the page views out anew:
        // wait until the current page view stays the same before the clock is stopped.
        QPointer<QYLPDFPageView> seen;
        // Passes when two rounds of 250 ms in a row find the same view. The QPointer becomes null
        // if the view is deleted in between, so a replacement at the same address does not count
        // as unchanged.
        TestSupport::waitFor([&] {
            processEvents(250);
            QYLPDFPageView *now = viewer ? viewer->currentPageView() : nullptr;
            const bool stable = now && now == seen.data();
            seen = now;
            return stable;
        }, 8000);
        // Read again after the wait, because a view seen during it may have been replaced.
        QYLPDFPageView *pv = viewer ? viewer->currentPageView() : nullptr;
        EXPECT_TRUE(pv);
        if (!pv) return nullptr;
        EXPECT_TRUE(TestSupport::waitFor([pv] { QApplication::processEvents(); return pv->pageIsLoaded(); }, 8000));
        // Swapped in last, after the page has loaded, so the log begins empty for the test. From
        // here on the viewer no longer hears this page's touches unless a test sets it back or
        // forwards to it.
        pv->setPageDelegate(&rec);
        return pv;
    }
    QYLPDFPageView *openTwoLines(const QList<QByteArray> &annotations = {})
    {
        PageSpec page;
        page.content = kTwoLines;
        page.annotations = annotations;
        return openPages({ page });
    }

    // A real mouse event on the deepest widget under a page point.
    static QWidget *widgetAt(QYLPDFPageView *pv, const QPointF &pagePoint, QPoint *local)
    {
        // QTest delivers an event to the widget it is handed without looking for the one under the
        // pointer. The point is therefore converted from page to page view to window, and the hit
        // test is made from the window down.
        QWidget *window = pv->window();
        const QPoint inWindow = ViewGeometry::convertPoint(pv->convertPointFromPage(pagePoint), pv, window).toPoint();
        QWidget *w = window->childAt(inWindow);
        // childAt() gives null where no child lies under the point; the window itself then takes
        // the event.
        if (!w) w = window;
        *local = w->mapFrom(window, inWindow);
        return w;
    }
    // A click, then the double tap's window runs out on the clock.
    void click(QYLPDFPageView *pv, const QPointF &pagePoint)
    {
        QPoint at;
        QWidget *w = widgetAt(pv, pagePoint, &at);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
        // Until the tap window has run out a single tap may still become a double tap, so the log
        // is worth reading only after this step.
        Clock::advance(TapGestureRecognizer::kTapWindowMs + 50);
        QApplication::processEvents();
    }
    // A press held on the clock past the long press's duration, optionally moving, then a release.
    void longPress(QYLPDFPageView *pv, const QPointF &pagePoint, std::optional<QPointF> moveTo = std::nullopt)
    {
        QPoint at;
        QWidget *w = widgetAt(pv, pagePoint, &at);
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
        // The duration is asked of the recogniser, so the helper keeps working if it changes; the
        // extra 50 ms put the clock clearly past it.
        Clock::advance(pv->longPressRecogniser()->minimumPressDurationMs() + 50);
        QApplication::processEvents();
        QPoint end = at;
        if (moveTo) {
            QPoint to;
            // The target may lie over another widget, but the events of one drag all go to the
            // widget that was pressed. The end point is therefore mapped back into that widget's
            // coordinates.
            QWidget *w2 = widgetAt(pv, *moveTo, &to);
            end = w->mapFrom(w2, to);
            for (int i = 1; i <= 6; ++i) {
                // Multiplying before dividing makes the last step, i = 6, land exactly on the end
                // point. The steps between give the recogniser a drag to follow instead of one
                // jump.
                QTest::mouseMove(w, at + (end - at) * i / 6);
                QApplication::processEvents();
            }
        }
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, end);
        QApplication::processEvents();
        settleSelection();
    }
    // The selection notice reaches the page view through the event loop.
    static void settleSelection()
    {
        // One pass may post events that a later pass delivers, hence several passes in a row.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    static QStringList menuTitles()
    {
        // The list stays empty when the menu is hidden or was not built, so comparing with an
        // empty list is how a test says that no menu is shown.
        QStringList titles;
        QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
        if (!menu.isMenuVisible() || !menu.menu()) return titles;
        for (QAction *a : menu.menu()->actions()) titles << a->text();
        return titles;
    }
    // Runs of white space become one space, so a selection over two lines can be compared as a
    // single line of text.
    static QString selectedText(QYLPDFPageView *pv) { return pv->page()->extractSelectionText().simplified(); }

    RecordingViewer *viewer = nullptr;
    RecordingPageDelegate rec;
    QueueHold hold;
};

} // namespace

TEST_F(PageTouches, WaitStatesTakeTheNextTapAndAreResetWhetherOrNotASignatureWasPlaced)
{
    QYLPDFPageView *pv = openTwoLines();
    ASSERT_TRUE(pv);
    // Stopped only now, since openPages() waits on running time. Each test that drives gestures
    // does it in this order.
    Clock::setManual(true);
    const QYLPDFPagePtr page = pv->page();
    // Later checks compare with this count, so they do not depend on how many annotations the page
    // starts with.
    const qsizetype before = page->annotations().size();

    // 1: the user's signature, which is asked for first when none is stored.
    rec.wait = 1;
    click(pv, QPointF(400, 500));
    EXPECT_EQ(rec.log, QStringList { "addMySignature" });
    ASSERT_EQ(rec.points.size(), 1);
    // For a signature the point arrives in page coordinates, not in those of the view. It has been
    // rounded to a whole pixel on the way, hence the tolerance.
    EXPECT_NEAR(rec.points[0].x(), 400, 1);
    EXPECT_NEAR(rec.points[0].y(), 500, 1);
    EXPECT_EQ(rec.wait, 0);

    // 2 without a stored custom signature: nothing placed, nothing sent.
    rec.log.clear();
    rec.wait = 2;
    click(pv, QPointF(400, 500));
    // Not even "tap" is logged: the wait state uses up the click although nothing could be placed.
    EXPECT_TRUE(rec.log.isEmpty()) << rec.log.join(',').toStdString();
    EXPECT_EQ(rec.wait, 0);
    EXPECT_EQ(page->annotations().size(), before);

    // 2 with one: it is added at the point, its undo step asked for and its editor opened.
    const QYLPDFAnnotationPtr ink = QYLAnnotationBuilder::inkAnnotationWithColor(QYLColor::rgb(0, 0, 0), 2);
    // One stroke as a flat list of x and y: (0, 0), (50, 20), (100, 0). The Rect below encloses
    // exactly these points, so its centre starts at x 50.
    ink->setObject(QVariantList { QVariantList { 0.0, 0.0, 50.0, 20.0, 100.0, 0.0 } }, QStringLiteral("InkList"));
    ink->setObject(QYLRectToNumberArray(QRectF(0, 0, 100, 20)), QStringLiteral("Rect"));
    ink->setObject(QStringLiteral("Y"), QStringLiteral("InkSignature"));
    // Stores the saved form under the key the page view reads, in place of drawing a signature by
    // hand.
    UserDefaults::standard().setObject(QStringLiteral("QYLCurrentCustomSignature"), ink->saveAnnotation());
    rec.wait = 2;
    click(pv, QPointF(300, 450));
    // The undo step is asked for before the editor opens. No "added" appears, so this path does
    // not report the new annotation through pageViewDidAddAnnotation.
    EXPECT_EQ(rec.log, (QStringList { "registerUndo", "tapAnnotation" }));
    EXPECT_EQ(rec.wait, 0);
    ASSERT_EQ(page->annotations().size(), before + 1);
    ASSERT_EQ(rec.tapped.size(), 1);
    EXPECT_TRUE(page->annotations().contains(rec.tapped[0]));
    // The key was set on the original ink, so finding it here shows that it survived being saved
    // and built again.
    EXPECT_TRUE(rec.tapped[0]->objectForKey(QStringLiteral("InkSignature")).isValid());
    const QRectF placed = QYLRectFromNumberArray(rec.tapped[0]->objectForKey(QStringLiteral("Rect")));
    // The stored centre was x 50, so the signature has been moved 250 points to the right to sit
    // under the click.
    EXPECT_NEAR(placed.center().x(), 300, 2);
}

TEST_F(PageTouches, TapsReachSelectionAnnotationsWidgetsAndTheViewerInTheirOrder)
{
    // The three rectangles do not overlap, so each click below has one possible target. The second
    // field differs from the first by /Ff 1, the read-only flag.
    QYLPDFPageView *pv = openTwoLines({ "<< /Type /Annot /Subtype /Square /Rect [300 400 400 500] /IC [1 0 0] /NM (sq) >>",
                                        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [100 400 200 430] >>",
                                        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (ro) /Ff 1 /Rect [100 450 200 480] >>" });
    ASSERT_TRUE(pv);
    Clock::setManual(true);
    const QYLPDFPagePtr page = pv->page();

    // Blank paper goes to the viewer, at the page-view point.
    click(pv, QPointF(500, 600));
    EXPECT_EQ(rec.log, QStringList { "tap" });

    // A selection is only cleared; the next tap reaches the square.
    page->selectWordAtPoint(QPointF(145, 707));
    // The page view learns of the selection through the event loop; without this the click could
    // come before it knows there is one to clear.
    settleSelection();
    ASSERT_TRUE(page->hasSelection());
    rec.log.clear();
    click(pv, QPointF(350, 450));
    EXPECT_FALSE(page->hasSelection());
    // The click was on the square, yet nothing is reported: clearing a selection uses up the tap.
    EXPECT_TRUE(rec.log.isEmpty()) << rec.log.join(',').toStdString();
    click(pv, QPointF(350, 450));
    EXPECT_EQ(rec.log, QStringList { "tapAnnotation" });
    ASSERT_EQ(rec.tapped.size(), 1);
    EXPECT_EQ(rec.tapped[0]->objectForKey(QStringLiteral("NM")).toString(), QStringLiteral("sq"));

    // A form field is handed over; a read-only one is not.
    rec.log.clear();
    click(pv, QPointF(150, 415));
    EXPECT_EQ(rec.log, QStringList { "widget" });
    rec.log.clear();
    click(pv, QPointF(150, 465));
    // The read-only field is treated like blank paper, so the viewer still gets a plain tap.
    EXPECT_EQ(rec.log, QStringList { "tap" });

    // While a background redraw is pending the tap goes to the viewer, even over the square.
    ASSERT_TRUE(viewer->renderQueue());
    // The queue is blocked before the redraw is requested. The other way round, the redraw could
    // finish before the click and there would be no pending state to test.
    hold.hold(*viewer->renderQueue());
    pv->redrawAnnotationInBackground();
    ASSERT_TRUE(pv->isRenderingInBackground());
    rec.log.clear();
    click(pv, QPointF(350, 450));
    // The same point gave "tapAnnotation" earlier in this test, so the difference comes from the
    // pending redraw alone.
    EXPECT_EQ(rec.log, QStringList { "tap" });
    hold.release();
}

TEST_F(PageTouches, DoubleAndTwoFingerTapsAndNothingWhileAnEditorIsOpen)
{
    QYLPDFPageView *pv = openTwoLines();
    ASSERT_TRUE(pv);
    Clock::setManual(true);
    QPoint at;
    // The widget and the point can be used again throughout this test, because the recording
    // delegates only log and so the page neither zooms nor moves.
    QWidget *w = widgetAt(pv, QPointF(400, 500), &at);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
    Clock::advance(100);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
    // Lets every tap timer run out before the log is read; a single tap reported late would then
    // show up beside "doubleTap" and fail the comparison.
    Clock::advance(500);
    QApplication::processEvents();
    EXPECT_EQ(rec.log, QStringList { "doubleTap" });

    rec.log.clear();
    // A middle click is how the page view takes a two-finger tap from a mouse.
    QTest::mouseClick(w, Qt::MiddleButton, Qt::NoModifier, at);
    Clock::advance(500);
    QApplication::processEvents();
    EXPECT_EQ(rec.log, QStringList { "twoFingers" });

    // An open editor keeps every recogniser of the page from beginning.
    struct EditorOpen : RecordingPageDelegate {
        // Set to a real editor below; a non-null answer from activeAnnotationEditor() is what
        // holds the page's gestures back.
        QYLAnnotationEditor *editor = nullptr;
        QYLAnnotationEditor *activeAnnotationEditor() const override { return editor; }
    } busy;
    RecordingEditor editor;
    busy.editor = &editor;
    pv->setPageDelegate(&busy);
    click(pv, QPointF(400, 500));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
    Clock::advance(100);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseClick(w, Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseClick(w, Qt::MiddleButton, Qt::NoModifier, at);
    // Gives any recogniser that had started enough time to fire, so an empty log means none began
    // and not that one was still waiting.
    Clock::advance(800);
    QApplication::processEvents();
    EXPECT_TRUE(busy.log.isEmpty()) << busy.log.join(',').toStdString();
    // busy and editor are locals while the page view lives on, so the delegate has to be changed
    // back before they go out of scope.
    pv->setPageDelegate(&rec);
}

TEST_F(PageTouches, SeveralAnnotationsUnderATapOfferAChoiceWithNumberedTitles)
{
    // Each square is shifted by 10 points from the one before. All three cover x 320 to 400 and y
    // 420 to 500, so the click at (350, 450) hits every one of them.
    QYLPDFPageView *pv = openTwoLines({ "<< /Type /Annot /Subtype /Square /Rect [300 400 400 500] /IC [1 0 0] /NM (a) >>",
                                        "<< /Type /Annot /Subtype /Square /Rect [310 410 410 510] /IC [1 0 0] /NM (b) >>",
                                        "<< /Type /Annot /Subtype /Square /Rect [320 420 420 520] /IC [1 0 0] /NM (c) >>" });
    ASSERT_TRUE(pv);
    Clock::setManual(true);
    click(pv, QPointF(350, 450));
    // The delegate hears nothing yet; the tap is reported once an item has been chosen.
    EXPECT_TRUE(rec.log.isEmpty()) << rec.log.join(',').toStdString();
    EXPECT_EQ(menuTitles(), (QStringList { "Square (1)", "Square (2)", "Square (3)" }));
    // Choosing an item opens that annotation.
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    ASSERT_EQ(menu.menuItems().size(), 3);
    auto *second = qobject_cast<BBMenuItem *>(menu.menuItems().at(1));
    ASSERT_TRUE(second);
    // Each item carries its own selector, and performing it through the menu takes the same path
    // as picking the item.
    menu.perform(second->customSelector());
    EXPECT_EQ(rec.log, QStringList { "tapAnnotation" });
    ASSERT_EQ(rec.tapped.size(), 1);
    const QList<QYLPDFAnnotationPtr> hits = pv->page()->annotationsAtPoint(QPointF(350, 450));
    ASSERT_EQ(hits.size(), 3);
    // Menu items and annotationsAtPoint() share one order, so the item at index 1 stands for the
    // hit at index 1.
    EXPECT_EQ(rec.tapped[0], hits.at(1));
}

// Needs no viewer, since choiceMenuTitles() is static and works from the annotations alone.
TEST(PageTouchesTitles, ChoiceTitlesNameTheKindAndNumberRepeats)
{
    const QYLPDFAnnotationPtr square = QYLAnnotationBuilder::shapeAnnotationWithRect(QRectF(0, 0, 10, 10), QYLColor::rgb(0, 0, 0), 1,
                                                                                     QStringLiteral("Square"));
    const QYLPDFAnnotationPtr penHighlight = QYLAnnotationBuilder::inkAnnotationWithColor(QYLColor::rgb(1, 1, 0), 8);
    // This key is what sets a highlighter stroke apart from plain ink; with it the title becomes
    // "Pen Highlight".
    penHighlight->setObject(QStringLiteral("X"), QStringLiteral("InkHighlighter"));
    const QYLPDFAnnotationPtr highlight = QYLAnnotationBuilder::highlightAnnotationInPage(nullptr);
    const QYLPDFAnnotationPtr signature = QYLAnnotationBuilder::signatureAnnotationWithTouchPoint(QPointF(), QYLColor::rgb(1, 0, 0), 2, {}, nullptr);
    const QYLPDFAnnotationPtr note = QYLAnnotationBuilder::noteAnnotationWithRect(QRectF(0, 0, 20, 20), QString());
    struct Case {
        const char *name;
        QList<QYLPDFAnnotationPtr> annotations;
        QStringList titles;
    } cases[] = {
        { "pen highlight over a highlight", { penHighlight, highlight }, { "Pen Highlight", "Highlight" } },
        { "signature and note", { signature, note }, { "Signature", "Sticky Note" } },
        { "two of a kind", { square, note, square }, { "Square (1)", "Sticky Note", "Square (2)" } },
        { "three of a kind", { square, square, square }, { "Square (1)", "Square (2)", "Square (3)" } },
        { "one", { note }, { "Sticky Note" } },
    };
    // A number is added only where a title occurs more than once, and it counts within that title.
    // In square, note, square the second square is therefore (2), not (3), and the note stays
    // without a number. Passing the same object twice is enough, since it is the title that
    // repeats.
    for (const Case &c : cases) EXPECT_EQ(QYLPDFPageView::choiceMenuTitles(c.annotations), c.titles) << c.name;
}

// Where link i of the link table lies.
QPointF linkCentre(int i) { return QPointF(i < 6 ? 340 : 460, 420 + (i % 6) * 45 + 17); }

TEST_F(PageTouches, LinkMenusFollowTheLinksDestination)
{
    PageSpec first;
    first.content = kTwoLines;
    // Links 35 points tall in two columns of six rows from y 420 (the part of the page on screen,
    // above the page bar).
    const QList<QByteArray> links {
        "/Dest [3 /Fit]",
        "/Dest [%PAGE% /XYZ 0 700 0]",
        "/Dest [9 /Fit]",
        "/A << /S /URI /URI (https://example.org/) >>",
        "/A << /S /GoTo /D [2 /Fit] >>",
        "/A << /S /GoToR /F (other.pdf) /D [0 /Fit] >>",
        "/A << /S /Launch /F << /F (tool.pdf) >> >>",
        "/A << /S /Named /N /LastPage >>",
        "/A << /S /Named /N /PreviousPage >>",
        "/A << /S /JavaScript /JS (app.alert\\(1\\)) >>",
        "",
    };
    for (int i = 0; i < links.size(); ++i) {
        // Link 7, for example, is in the second column and second row: centre (460, 482),
        // rectangle [420 465 500 499]. Rows are 45 points apart and reach 17 to each side, so
        // neighbours leave 11 points free and a click at a centre meets one link.
        const QPointF c = linkCentre(i);
        first.annotations << "<< /Type /Annot /Subtype /Link /Rect [" + QByteArray::number(c.x() - 40) + " " + QByteArray::number(c.y() - 17)
                + " " + QByteArray::number(c.x() + 40) + " " + QByteArray::number(c.y() + 17) + "] /Border [0 0 0] " + links[i] + " >>";
    }
    QList<PageSpec> pages { first };
    // Makes five pages in all. Destinations count from 0, so 3 is the fourth page and 9 does not
    // exist, which is the case that ends in an alert.
    for (int i = 0; i < 4; ++i) pages << PageSpec();
    QYLPDFPageView *pv = openPages(pages);
    ASSERT_TRUE(pv);
    Clock::setManual(true);
    // The rows have to stay in the order of the link list above, because one index picks both the
    // link to click and the result to expect.
    struct Case {
        const char *name;
        QStringList items;   // empty: no menu
        QString alert;       // the alert shown instead
    } cases[] = {
        { "Dest to page 3", { "Go to page 4", "Edit Link" }, {} },
        { "Dest by reference", { "Go to page 1", "Edit Link" }, {} },
        { "Dest to a missing page", {}, "Link is not supported!" },
        { "URI", { "Open Link", "Edit Link" }, {} },
        { "GoTo", { "Go to page 3", "Edit Link" }, {} },
        { "GoToR", { "Open: other.pdf" }, {} },
        { "Launch", { "Open: tool.pdf" }, {} },
        { "LastPage", { "Go to page 5", "Edit Link" }, {} },
        { "PreviousPage on the first page", { "Go to page 1", "Edit Link" }, {} },
        { "JavaScript", {}, "Link is not supported!" },
        { "neither Dest nor A", { "Edit Link" }, {} },
    };
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        // A menu left open by the previous link would otherwise be read as the answer for a link
        // that shows none.
        QYLEditMenu::sharedMenuController().setMenuVisible(false);
        click(pv, linkCentre(i));
        EXPECT_EQ(menuTitles(), c.items) << c.name;
        if (!c.alert.isEmpty()) {
            EXPECT_TRUE(alertWithMessage(c.alert)) << c.name;
        } else {
            EXPECT_TRUE(alerts().isEmpty()) << c.name;
            // The clicked link is remembered while its menu is open, since the menu's actions work
            // on it later.
            EXPECT_TRUE(pv->linkAnnotation()) << c.name;
        }
        // Closed before the next round, which checks that no alert is showing.
        closeAlerts();
    }
    // Showing a menu or an alert asks nothing of the delegate; calls come when an action is
    // performed.
    EXPECT_TRUE(rec.log.isEmpty()) << rec.log.join(',').toStdString();

    // The menu's actions: go to the page, open the web link, open the file, edit.
    const auto choose = [&](int link, const QString &title) {
        // Clicks the link, finds the menu item by title and hands its action name straight to the
        // page view. If no item has the title nothing is performed, and the log comparison that
        // follows fails.
        QYLEditMenu::sharedMenuController().setMenuVisible(false);
        click(pv, linkCentre(link));
        QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
        for (QAction *a : menu.menuItems())
            if (a->text() == title) pv->performAction(a->data().toString(), a);
    };
    rec.log.clear();
    choose(0, QStringLiteral("Go to page 4"));
    choose(3, QStringLiteral("Open Link"));
    choose(5, QStringLiteral("Open: other.pdf"));
    // Titles count pages from 1 while the delegate receives an index from 0, so "Go to page 4" is
    // reported as gotoPage 3.
    EXPECT_EQ(rec.log, (QStringList { "gotoPage 3", "gotoWeb https://example.org/", "openFile other.pdf" }));
    // The remembered link is dropped once its action has been carried out.
    EXPECT_FALSE(pv->linkAnnotation());
    rec.log.clear();
    choose(10, QStringLiteral("Edit Link"));
    EXPECT_EQ(rec.log, QStringList { "tapAnnotation" });
    ASSERT_EQ(rec.tapped.size(), 1);
    EXPECT_EQ(rec.tapped[0]->subtypeName(), QStringLiteral("Link"));
    // Without a remembered link, Edit Link does nothing.
    rec.log.clear();
    // Called directly, because there is no menu to choose from without a link. The previous Edit
    // Link has already cleared the remembered one.
    pv->editLink();
    EXPECT_TRUE(rec.log.isEmpty());

    // With the viewer as the page's delegate, "Go to page 4" goes there.
    pv->setPageDelegate(viewer);
    // With the recording delegate the request stopped at the log; this run shows that the viewer
    // itself accepts it and receives the same index.
    choose(0, QStringLiteral("Go to page 4"));
    ASSERT_FALSE(viewer->gotos.isEmpty());
    EXPECT_EQ(viewer->gotos.last().page, 3);
    pv->setPageDelegate(&rec);
}

TEST_F(PageTouches, NamedLinksOnTheLastPageStayWithinTheDocument)
{
    PageSpec last;
    last.annotations << "<< /Type /Annot /Subtype /Link /Rect [400 40 500 80] /A << /S /Named /N /NextPage >> >>";
    last.annotations << "<< /Type /Annot /Subtype /Link /Rect [400 90 500 130] /A << /S /Named /N /FirstPage >> >>";
    last.annotations << "<< /Type /Annot /Subtype /Link /Rect [400 140 500 180] /A << /S /Named /N /Print >> >>";
    // The second argument opens the document at index 2, its last page, which the named actions
    // are then resolved against.
    QYLPDFPageView *pv = openPages({ PageSpec(), PageSpec(), last }, 2);
    ASSERT_TRUE(pv);
    ASSERT_EQ(pv->pageNumber(), 2);
    const QList<QYLPDFAnnotationPtr> annots = pv->page()->annotations();
    ASSERT_EQ(annots.size(), 3);
    QList<qint64> pages;
    // Resolved directly without clicks, so these links may lie where the page is not on screen.
    // The results follow the order in which the links were added.
    for (const QYLPDFAnnotationPtr &a : annots) pages << pv->findLinkDestination(a).toLongLong();
    // NextPage has nowhere further to go and stays at 2, FirstPage gives 0, and Print, which names
    // no page, gives the page the link is on.
    EXPECT_EQ(pages, (QList<qint64> { 2, 0, 2 }));
}

TEST_F(PageTouches, LongPressSelectsAWordWithTheLoupeAndEndsWithHandlesAndTheMenu)
{
    QYLPDFPageView *pv = openTwoLines();
    ASSERT_TRUE(pv);
    Clock::setManual(true);
    const QYLPDFPagePtr page = pv->page();

    // While held: the word is selected and the loupe follows.
    QPoint at;
    // The point is inside "brave", which runs from 123.1 to 173.1, and 7 points above the
    // baseline. The press is written out here instead of using longPress(), because that helper
    // also releases and the held state could not be checked.
    QWidget *w = widgetAt(pv, QPointF(145, 707), &at);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
    Clock::advance(pv->longPressRecogniser()->minimumPressDurationMs() + 50);
    QApplication::processEvents();
    ASSERT_TRUE(pv->loupe());
    // Mode 1 is seen while a word is being selected and mode 2 while a handle is dragged; after
    // the release it is back to 0 and the loupe is hidden.
    EXPECT_EQ(pv->loupe()->mode(), 1);
    EXPECT_TRUE(pv->loupe()->isVisible());
    EXPECT_EQ(selectedText(pv), QStringLiteral("brave"));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
    settleSelection();
    EXPECT_EQ(pv->loupe()->mode(), 0);
    EXPECT_FALSE(pv->loupe()->isVisible());
    ASSERT_TRUE(pv->startThumb() && pv->endThumb());
    EXPECT_TRUE(pv->startThumb()->isVisible());
    EXPECT_TRUE(pv->endThumb()->isVisible());
    ASSERT_TRUE(pv->hitView());
    // The selection has one rectangle because the word lies on a single line.
    EXPECT_EQ(pv->numberOfRectInHitView(pv->hitView()), 1);
    // "Speak" only with a speech engine; "Define" has no dictionary and stays away.
    QStringList expected { "Copy", "Highlight", "StrikeOut", "Underline", "Bookmark...", "Create Link..." };
    // Index 1 puts it directly after "Copy", since the comparison below depends on the order.
    if (QYLPDFPageView::speechAvailable()) expected.insert(1, QStringLiteral("Speak"));
    EXPECT_EQ(menuTitles(), expected);
    // The handles stand at the word's ends.
    const QRectF word = pv->convertRectFromPage(page->selectionRectAtIndex(0));
    // Both checks use the right edge of the bar. The start bar ends where the word begins, and the
    // end bar has its right edge on the word's right edge.
    EXPECT_NEAR(pv->startThumb()->caretRect().right(), word.left(), 0.5);
    EXPECT_NEAR(pv->endThumb()->caretRect().right(), word.right(), 0.5);

    // A press inside the selection extends it word by word.
    longPress(pv, QPointF(147, 707), QPointF(245, 707));
    // The drag goes from "brave" to the middle of "world" at x 245, and the selection still ends
    // on a whole word.
    EXPECT_EQ(selectedText(pv), QStringLiteral("brave new world"));

    // Copy puts the text on the clipboard.
    pv->performAction(QStringLiteral("copyText:"), nullptr);
    EXPECT_EQ(QApplication::clipboard()->text().simplified(), QStringLiteral("brave new world"));

    // Over blank paper, without a selection: the recent tools at the press point.
    page->clearSelection();
    // Hit view and handles disappear when the notice of the cleared selection arrives, so it has
    // to be delivered before they are checked.
    settleSelection();
    EXPECT_FALSE(pv->hitView());
    EXPECT_FALSE(pv->startThumb()->isVisible());
    rec.log.clear();
    rec.points.clear();
    longPress(pv, QPointF(400, 500));
    EXPECT_EQ(rec.log, QStringList { "recentTools" });
    ASSERT_EQ(rec.points.size(), 1);
    // Unlike the signature request, this call passes its point in the page view's coordinates, so
    // the expected value is converted first.
    EXPECT_NEAR(rec.points[0].x(), pv->convertPointFromPage(QPointF(400, 500)).x(), 1.5);
    EXPECT_FALSE(page->hasSelection());
}

TEST_F(PageTouches, HandleDragsMoveTheStartAndTheEndOfTheSelection)
{
    QYLPDFPageView *pv = openTwoLines();
    ASSERT_TRUE(pv);
    Clock::setManual(true);
    longPress(pv, QPointF(197, 707));
    ASSERT_EQ(selectedText(pv), QStringLiteral("new"));
    ASSERT_TRUE(pv->endThumb() && pv->endThumb()->isVisible());

    // Drags a handle until the middle of its bar is at the given page point, and checks halfway
    // that the loupe is in its handle mode.
    const auto dragThumb = [&](QYLTextThumb *thumb, const QPointF &toPage) {
        // The handle carries the middle of its bar by the drag's translation. It follows the
        // selection while it moves, so the pointer's steps are placed in the window.
        QWidget *window = pv->window();
        const QPoint from = thumb->mapTo(window, thumb->rect().center());
        // Measured from the middle of the bar and not from the pressed point. The handle moves by
        // the pointer's travel, so where it is gripped makes no difference to where the bar ends
        // up.
        const QPoint delta = (pv->convertPointFromPage(toPage) - thumb->caretRect().center()).toPoint();
        QTest::mousePress(thumb, Qt::LeftButton, Qt::NoModifier, thumb->mapFrom(window, from));
        for (int i = 1; i <= 8; ++i) {
            QTest::mouseMove(thumb, thumb->mapFrom(window, from + delta * i / 8));
            QApplication::processEvents();
            if (i == 4) {
                // The value -1 stands for a missing loupe, so that case fails the comparison
                // instead of following a null pointer.
                EXPECT_EQ(pv->loupe() ? pv->loupe()->mode() : -1, 2);
            }
        }
        QTest::mouseRelease(thumb, Qt::LeftButton, Qt::NoModifier, thumb->mapFrom(window, from + delta));
        settleSelection();
    };
    // The end handle to the middle of "here" on the second line.
    dragThumb(pv->endThumb(), QPointF(185, 667));
    EXPECT_FALSE(pv->isThumbMoving());
    EXPECT_EQ(pv->loupe()->mode(), 0);
    const QString extended = selectedText(pv);
    // The selection now runs from "new" to the end of the first line and on through the second, so
    // the start has stayed where it was.
    EXPECT_TRUE(extended.startsWith(QStringLiteral("new world"))) << extended.toStdString();
    // x 185 is 7.3 points into "here", which begins at 177.7, so it falls within the "h". Pixel
    // rounding can shift the cut by a letter, so two endings are accepted.
    EXPECT_TRUE(extended.endsWith(QStringLiteral("line h")) || extended.endsWith(QStringLiteral("line he"))) << extended.toStdString();
    // The start handle back into "brave".
    dragThumb(pv->startThumb(), QPointF(150, 707));
    const QString moved = selectedText(pv);
    // x 150 is 26.9 points into "brave" and falls within its "a", so the selection may begin just
    // before or just after that letter. Handles cut between letters, unlike the long press, which
    // takes whole words.
    EXPECT_TRUE(moved.startsWith(QStringLiteral("ave new world")) || moved.startsWith(QStringLiteral("ve new world"))) << moved.toStdString();
    EXPECT_TRUE(QYLEditMenu::sharedMenuController().isMenuVisible());
}

TEST_F(PageTouches, CanPerformActionFollowsTheSelectionTheClipboardAndTheDevice)
{
    QYLPDFPageView *pv = openTwoLines();
    ASSERT_TRUE(pv);
    const QYLPDFPagePtr page = pv->page();
    // These need a selection: all are refused without one and all are allowed with one.
    const QStringList selectionActions { "copyText:", "highlight:", "strikeOut:", "underline:", "squiggly:", "extendHighlight:",
                                         "extendStrikeOut:", "extendSquiggly:", "extendUnderline:", "createLink:", "addBookmark:" };
    // Checked with a selection present; unlike the list above, these are not tested without one.
    const QStringList always { "openLink:", "openWeb:", "openFile:", "editLink:", "useSignature:", "customSignature:" };
    page->clearSelection();
    for (const QString &a : selectionActions) EXPECT_FALSE(pv->canPerformAction(a, nullptr)) << a.toStdString();
    page->selectWordAtPoint(QPointF(145, 707));
    for (const QString &a : selectionActions) EXPECT_TRUE(pv->canPerformAction(a, nullptr)) << a.toStdString();
    for (const QString &a : always) EXPECT_TRUE(pv->canPerformAction(a, nullptr)) << a.toStdString();
    // No dictionary and no speech engine here.
    EXPECT_FALSE(pv->canPerformAction(QStringLiteral("define:"), nullptr));
    // With a dictionary, "Define" is offered and shows the selected word through the viewer.
    QString defined;
    // The provider keeps a reference to the local string above, so it has to be removed again
    // before this test returns.
    QYLPDFPageView::setDictionaryProvider([&defined](const QString &text, const QRectF &, QWidget *) { defined = text; });
    EXPECT_TRUE(pv->canPerformAction(QStringLiteral("define:"), nullptr));
    // The definition is shown through the viewer, which therefore has to be the delegate for this
    // one action; the recording delegate comes back right after.
    pv->setPageDelegate(viewer);
    pv->performAction(QStringLiteral("define:"), nullptr);
    pv->setPageDelegate(&rec);
    QYLPDFPageView::setDictionaryProvider({});
    // The provider receives the text of the current selection, still "brave" from the word
    // selected above.
    EXPECT_EQ(defined.simplified(), QStringLiteral("brave"));
    // Compared with speechAvailable() and not with a fixed value, so the test passes with or
    // without a speech engine on the machine.
    EXPECT_EQ(pv->canPerformAction(QStringLiteral("speak:"), nullptr), QYLPDFPageView::speechAvailable());
    EXPECT_FALSE(pv->canPerformAction(QStringLiteral("doSomething:"), nullptr));
    EXPECT_FALSE(pv->canPerformAction(QString(), nullptr));

    QApplication::clipboard()->setText(QStringLiteral("text"));
    // Plain text on the clipboard does not count; the annotation MIME type has to be there.
    EXPECT_FALSE(pv->canPerformAction(QStringLiteral("pasteAnnotation:"), nullptr));
    auto *data = new QMimeData;
    // A single byte that is no real annotation is enough, because the check looks at the type and
    // not at the content.
    data->setData(QString::fromLatin1(QYLPDFPageView::kAnnotationMimeType), QByteArray("x"));
    // The clipboard takes ownership of the data object, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);
    EXPECT_TRUE(pv->canPerformAction(QStringLiteral("pasteAnnotation:"), nullptr));

    // Starts from a copy of the current profile and changes the idiom alone, so a different answer
    // can come from nothing else. TearDown puts the machine's own profile back.
    DeviceProfile phone = DeviceProfile::current();
    phone.idiom = DeviceProfile::Idiom::Phone;
    DeviceProfile::setCurrent(phone);
    EXPECT_FALSE(pv->canPerformAction(QStringLiteral("inkWriting:"), nullptr));
    DeviceProfile tablet = DeviceProfile::current();
    tablet.idiom = DeviceProfile::Idiom::Tablet;
    DeviceProfile::setCurrent(tablet);
    EXPECT_TRUE(pv->canPerformAction(QStringLiteral("inkWriting:"), nullptr));
}

TEST_F(PageTouches, HighlightFromTheMenuAddsTheMarkupWithItsStyleAndOneUndoStepAndOpensIt)
{
    QYLPDFPageView *pv = openTwoLines();
    ASSERT_TRUE(pv);
    // Adding has to reach the viewer as well, since it is the viewer's undo manager that is
    // checked below.
    rec.forwardAdds = viewer;
    const QYLPDFPagePtr page = pv->page();
    // The colour last chosen for the highlight tool.
    UserDefaults::standard().setObject(QStringLiteral("Toolbar-Highlight"),
                                       QVariantMap { { QStringLiteral("BorderColor"),
                                                       QYLArchivedColor::archivedColor(QYLColor::rgb(0, 1, 0)) } });
    const qsizetype before = page->annotations().size();
    page->selectWordAtPoint(QPointF(145, 707));
    // Extends the selection from "brave" up to and including "new", which gives the text expected
    // in Contents.
    page->selectUpToWordAtPoint(QPointF(197, 707));
    // Actions are called directly here and no gesture is timed, so this test leaves the clock
    // running.
    pv->performAction(QStringLiteral("highlight:"), nullptr);

    ASSERT_EQ(page->annotations().size(), before + 1);
    // A new annotation goes to the end of the page's list, which is why the last one is taken.
    const QYLPDFAnnotationPtr markup = page->annotations().last();
    EXPECT_EQ(markup->subtypeName(), QStringLiteral("Highlight"));
    EXPECT_EQ(markup->objectForKey(QStringLiteral("Contents")).toString().simplified(), QStringLiteral("brave new"));
    // Index 1 is the green part, which the stored colour sets to 1. With a missing or short list
    // value() gives an empty variant that reads as 0, so the check fails without crashing.
    EXPECT_EQ(QYLPDFValue::resolved(markup->objectForKey(QStringLiteral("C"))).toList().value(1).toDouble(), 1.0);
    EXPECT_FALSE(page->hasSelection());
    // The markup is reported as added before its editor is asked for, so the undo step is in place
    // when editing starts.
    EXPECT_EQ(rec.log, (QStringList { "added", "tapAnnotation" }));
    // value(0) gives a null pointer for an empty list, where indexing would read out of bounds.
    EXPECT_EQ(rec.tapped.value(0), markup);
    ASSERT_EQ(viewer->undoManager()->undoRecords().size(), 1);
    EXPECT_EQ(viewer->undoManager()->undoRecords()[0].action, 1);
    EXPECT_EQ(viewer->undoManager()->undoRecords()[0].target, markup);

    // Without a selection the markup actions do nothing.
    rec.log.clear();
    // The highlight has already cleared the selection, so there is nothing left to mark.
    pv->performAction(QStringLiteral("underline:"), nullptr);
    pv->performAction(QStringLiteral("createLink:"), nullptr);
    EXPECT_TRUE(rec.log.isEmpty());
    EXPECT_EQ(page->annotations().size(), before + 1);

    // Create Link makes an invisible link over the selection and hands it to the viewer.
    page->selectWordAtPoint(QPointF(100, 667));
    pv->performAction(QStringLiteral("createLink:"), nullptr);
    // A link has its own delegate call: neither "added" nor "tapAnnotation" is logged for it.
    EXPECT_EQ(rec.log, QStringList { "createdLink" });
    ASSERT_EQ(page->annotations().size(), before + 2);
    EXPECT_EQ(page->annotations().last()->subtypeName(), QStringLiteral("Link"));
    EXPECT_FALSE(page->hasSelection());
}

TEST_F(PageTouches, ExtendingAHighlightMergesTheMarkupsTheSelectionOverlaps)
{
    QYLPDFPageView *pv = openTwoLines();
    ASSERT_TRUE(pv);
    const QYLPDFPagePtr page = pv->page();
    // The builders take their area from the page's current selection, so the word is selected
    // first and cleared again afterwards, which keeps one markup from running into the next. The
    // builder is passed as a function pointer so that highlights and strikeouts share this code.
    const auto markup = [&](const QPointF &word, QYLPDFAnnotationPtr (*build)(const QYLPDFPagePtr &), const char *contents) {
        page->selectWordAtPoint(word);
        QYLPDFAnnotationPtr a = build(page);
        a->setObject(QString::fromLatin1(contents), QStringLiteral("Contents"));
        EXPECT_TRUE(page->addAnnotation(a));
        page->clearSelection();
        return a;
    };
    const QYLPDFAnnotationPtr hello = markup(QPointF(95, 707), &QYLAnnotationBuilder::highlightAnnotationInPage, "hello note");
    const QYLPDFAnnotationPtr world = markup(QPointF(245, 707), &QYLAnnotationBuilder::highlightAnnotationInPage, "about the world");
    // Added after "world", so the two highlights to be merged are not neighbours in the page's
    // list.
    const QYLPDFAnnotationPtr brave = markup(QPointF(145, 707), &QYLAnnotationBuilder::highlightAnnotationInPage, "brave");
    // Lies inside the coming selection but is of another kind, to show that overlap alone does not
    // cause a merge.
    const QYLPDFAnnotationPtr struck = markup(QPointF(197, 707), &QYLAnnotationBuilder::strikeoutAnnotationInPage, "struck");
    const QYLPDFAnnotationPtr other = markup(QPointF(100, 667), &QYLAnnotationBuilder::highlightAnnotationInPage, "second line");
    // Blue on this one alone, so the colour of the merged markup shows which original it came
    // from.
    hello->setObject(QVariantList { 0.0, 0.0, 1.0 }, QStringLiteral("C"));

    // The selection runs from "Hello" to "new": it meets "Hello" and "brave", not "world".
    page->selectWordAtPoint(QPointF(95, 707));
    page->selectUpToWordAtPoint(QPointF(197, 707));
    pv->performAction(QStringLiteral("extendHighlight:"), nullptr);
    EXPECT_EQ(rec.log, QStringList { "merged 2" });
    ASSERT_EQ(rec.tapped.size(), 1);
    // For a merge the recording delegate stores the new markup, not the ones it replaced.
    const QYLPDFAnnotationPtr merged = rec.tapped[0];
    const QList<QYLPDFAnnotationPtr> now = page->annotations();
    EXPECT_FALSE(now.contains(hello));
    EXPECT_FALSE(now.contains(brave));
    // "world" and the second line are outside the selection, and the strikeout is not a highlight,
    // so all three stay on the page beside the merged markup.
    for (const QYLPDFAnnotationPtr &kept : { world, struck, other, merged }) EXPECT_TRUE(now.contains(kept));
    EXPECT_EQ(merged->subtypeName(), QStringLiteral("Highlight"));
    // Hello's colour and contents (the first merged one with contents); brave's become a reply.
    EXPECT_EQ(QYLPDFValue::resolved(merged->objectForKey(QStringLiteral("C"))).toList().value(2).toDouble(), 1.0);
    EXPECT_EQ(merged->objectForKey(QStringLiteral("Contents")).toString(), QStringLiteral("hello note"));
    const QList<QYLPDFAnnotationPtr> replies = page->loadCommentForAnnotation(merged);
    // One reply and not two: the contents kept by the merged markup are not repeated, and only the
    // other text is turned into a comment.
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0]->subtypeName(), QStringLiteral("Text"));
    EXPECT_EQ(replies[0]->objectForKey(QStringLiteral("Contents")).toString(), QStringLiteral("brave"));
    const QList<QRectF> quads = QYLQuadPointsToRects(merged->objectForKey(QStringLiteral("QuadPoints")));
    // One rectangle from the start of "Hello" at 72 to the end of "new" at 215.4. The merged area
    // follows the selection as a whole and is not a collection of the old pieces.
    ASSERT_EQ(quads.size(), 1);
    EXPECT_NEAR(quads[0].left(), 72, 1.0);
    EXPECT_NEAR(quads[0].right(), 215.4, 1.5);
    EXPECT_FALSE(page->hasSelection());

    // Nothing overlapped: a new markup, but no merge is reported.
    rec.log.clear();
    // The word is "here", which has no underline on it, so extending finds nothing to join.
    page->selectWordAtPoint(QPointF(190, 667));
    pv->performAction(QStringLiteral("extendUnderline:"), nullptr);
    EXPECT_TRUE(rec.log.isEmpty());
}
