// The page-wide lasso over a real viewer: a mouse loop selects the strokes lying inside it
// across the page's ink annotations, displayed 0.1 s after the release; drags inside move
// them, handles stretch them; undo, redo, done and cancel store what is shown.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/drawers/QYLGroupDrawers.h"
#include "annotations/drawers/QYLInkDrawer.h"
#include "annotations/editors/QYLControlPoint.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLGlobalLasso.h"
#include "annotations/layers/QYLBorderLayer.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLDatabaseManager.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLTiledView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/VUQLoadingView.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>

namespace {

// Drives a page-wide lasso editor with synthetic mouse events on a PDF written for each test, then
// compares the ink strokes in three places: the live annotations, the drawers on the page's layers
// and the rows in the document's database. A test opens the viewer, presents the lasso, draws a
// loop round a fixed box and lets the manual clock run 100 ms so that the selection is displayed.
// Stroke lists are captured after the loop where a later undo is to be checked, because selecting
// reorders an annotation's strokes, and before it where a cancel is to be checked. The long press
// test runs on the real clock instead.
const QString kInkList = QStringLiteral("InkList");
using Stroke = QList<double>;

// Flattens each stroke to plain doubles, x at even indexes and y at odd ones, so that two states
// compare with ==. An annotation without an InkList gives an empty list. The order of the strokes
// is kept, so a reordering alone makes two results differ.
QList<Stroke> strokesOf(const QYLPDFAnnotationPtr &a)
{
    QList<Stroke> out;
    for (const QVariant &s : a->objectForKey(kInkList).toList()) {
        Stroke n;
        for (const QVariant &v : s.toList()) n << v.toDouble();
        out << n;
    }
    return out;
}

// Eleven evenly spaced points on a straight line, both ends included, hence 22 numbers per stroke.
// For (220, 420) to (280, 430) the step is 6 in x and 1 in y.
QByteArray strokeText(double x0, double y0, double x1, double y1)
{
    QByteArray out;
    for (int i = 0; i <= 10; ++i)
        out += QByteArray::number(x0 + (x1 - x0) * i / 10) + ' ' + QByteArray::number(y0 + (y1 - y0) * i / 10) + ' ';
    return out;
}

class GlobalLassoInViewer : public ViewerFixture {
protected:
    // GoogleTest runs TearDown even when an ASSERT has ended the test early, so the clock, which
    // is shared by the tests, does not stay manual for the next one. It goes back to real time
    // before the base class takes the viewer down.
    void TearDown() override
    {
        Clock::setManual(false);
        ViewerFixture::TearDown();
    }
    // Page 1: "a" with a stroke inside the box (200..300, 300..400) and one outside, with
    // widths; "b" with one inside; a signature and a highlighter inside. Page 2: "c" with one.
    RecordingViewer *openInks()
    {
        PdfFixtures::DocumentSpec spec;
        // The stroke inside the loop is written first and the one outside second, with widths 1
        // and 2 in that order. Selecting has to swap both lists, which would not show if the
        // inside stroke were already last.
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Ink /Rect [90 190 310 510] /NM (a) /InkList [["
                                         + strokeText(220, 420, 280, 430) + "] [" + strokeText(100, 200, 150, 220)
                                         + "]] /InkWidthList [[1] [2]] >>";
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Ink /Rect [210 440 290 490] /NM (b) /InkList [["
                                         + strokeText(220, 450, 280, 480) + "]] >>";
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Ink /Rect [210 460 290 470] /NM (sig) /InkSignature true /InkList [["
                                         + strokeText(230, 465, 270, 465) + "]] >>";
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Ink /Rect [210 400 290 410] /NM (hl) /InkHighlighter true /InkList [["
                                         + strokeText(230, 405, 270, 405) + "]] >>";
        spec.pages << PdfFixtures::PageSpec().withAnnotation("<< /Type /Annot /Subtype /Ink /Rect [210 410 290 490] /NM (c) /InkList [["
                                                             + strokeText(220, 420, 280, 430) + "]] >>");
        const QString path = AppPaths::documents() + QStringLiteral("/lasso.pdf");
        // EXPECT is used here because ASSERT returns without a value and so compiles only in
        // functions returning void. A failure is recorded but the function carries on.
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
        RecordingViewer *v = open(entityFor(path), nullptr, 0);
        EXPECT_TRUE(waitReady(v));
        return v;
    }
    static QYLPDFAnnotationPtr named(const QYLPDFPagePtr &page, const char *nm)
    {
        for (const QYLPDFAnnotationPtr &a : page->annotations())
            if (a->objectForKey(QStringLiteral("NM")).toString() == QLatin1String(nm)) return a;
        return nullptr;
    }
    // Page numbers count from zero, so 0 is the page holding "a" and 1 the page holding "c". An
    // empty result can mean no database, no row with that name or a row without strokes, so a
    // check that only asks for a difference needs a check for emptiness beside it.
    static QList<Stroke> storedStrokes(RecordingViewer *v, qint64 page, const char *nm)
    {
        const QYLDatabaseManagerPtr db = v->document()->dbManager();
        if (!db) return {};
        for (const QYLPDFAnnotationPtr &a : db->annotationsAtPage(page))
            if (a->objectForKey(QStringLiteral("NM")).toString() == QLatin1String(nm)) return strokesOf(a);
        return {};
    }
    QYLGlobalLasso *present(RecordingViewer *v)
    {
        QYLPDFPageView *pv = v->currentPageView();
        // The lasso is made from a pseudo-annotation through the same factory as other editors,
        // which is why it comes back as the base type and is cast after being presented. Most
        // tests keep the result in a QPointer, which turns null if the widget is destroyed.
        QYLAnnotationEditor *made = QYLEditorFactory::editorForAnnot(QYLAnnotationBuilder::lassoAnnotation(), QRectF(pv->rect()), nullptr, true);
        made->presentEditorInDocument(v);
        processEvents();
        auto *lasso = dynamic_cast<QYLGlobalLasso *>(made);
        EXPECT_TRUE(lasso);
        return lasso;
    }
    // A mouse drag through page points, 8 steps per segment.
    static void dragThrough(QYLGlobalLasso *l, const QList<QPointF> &pagePoints)
    {
        QPoint at = l->convertFromPagePoint(pagePoints[0]).toPoint();
        QTest::mousePress(l, Qt::LeftButton, Qt::NoModifier, at);
        for (qsizetype i = 1; i < pagePoints.size(); ++i) {
            const QPoint from = l->convertFromPagePoint(pagePoints[i - 1]).toPoint();
            const QPoint to = l->convertFromPagePoint(pagePoints[i]).toPoint();
            // Multiplying before dividing makes the eighth step land exactly on the segment's end,
            // with no rounding left over. The last position stays in "at", so the release happens
            // where the last move ended and adds no jump.
            for (int k = 1; k <= 8; ++k) QTest::mouseMove(l, at = from + (to - from) * k / 8);
        }
        QTest::mouseRelease(l, Qt::LeftButton, Qt::NoModifier, at);
    }
    // Takes the page view under its centre first, then draws the loop round (200..300, 400..500).
    static void loopAroundBox(QYLGlobalLasso *l, QYLPDFPageView *pv)
    {
        // Page points can be converted only once the lasso has a page view, so the first use
        // clicks to give it one. When it already has one, pv is ignored and the loop goes on the
        // page the lasso is on; a test that changes page must click on the new page itself first.
        if (!l->pageView()) {
            const QPoint centre = l->mapFromGlobal(pv->mapToGlobal(pv->rect().center()));
            QTest::mouseClick(l, Qt::LeftButton, Qt::NoModifier, centre);
        }
        // The path stops at (200, 401), one point above its start, so the loop is left to be
        // closed by the lasso. Pressing at (200, 400) starts a new loop only if that point is
        // outside an existing one; inside, the drag would move the selection.
        dragThrough(l, { { 200, 400 }, { 300, 400 }, { 300, 500 }, { 200, 500 }, { 200, 401 } });
    }
    static QYLBorderLayer *border(QYLPDFPageView *pv) { return pv->imageView()->editingLayer()->borderLayer(); }
};

// Checks the same gesture at two moments: straight after the release, when the selection is made
// but not shown, and after 100 ms, when the layers have been filled. A tap and a cancel then have
// to undo all of it.
TEST_F(GlobalLassoInViewer, ALoopSelectsTheStrokesInsideAcrossInksAndDisplaysThemAfterTheDelay)
{
    RecordingViewer *v = openInks();
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    const QYLPDFAnnotationPtr a = named(pv->page(), "a"), b = named(pv->page(), "b"), sig = named(pv->page(), "sig"),
                              hl = named(pv->page(), "hl");
    ASSERT_TRUE(a && b && sig && hl);
    const QList<Stroke> aBefore = strokesOf(a);
    // The clock is made manual before the lasso exists, so the delay after the release cannot run
    // out by itself between the checks below.
    Clock::setManual(true);
    QPointer<QYLGlobalLasso> l = present(v);
    ASSERT_TRUE(l);
    loopAroundBox(l, pv);
    // Pen inks and the signature are offered, the highlighter is not.
    ASSERT_EQ(l->inkAnnotations().size(), 3);
    EXPECT_FALSE(l->inkAnnotations().contains(hl));
    // The selection is made at once: "a"'s inside stroke comes last, its width following.
    EXPECT_EQ(strokesOf(a), (QList<Stroke> { aBefore[1], aBefore[0] }));
    EXPECT_EQ(a->objectForKey(QStringLiteral("InkWidthList")).toList().size(), 2);
    // The file gives widths 1 and 2; with the inside stroke moved to the end the list reads 2, 1,
    // so the first entry is now 2. A width left in place would be drawn with the wrong stroke.
    EXPECT_EQ(a->objectForKey(QStringLiteral("InkWidthList")).toList()[0].toList()[0].toDouble(), 2.0);
    const auto element = [&](const QYLPDFAnnotationPtr &x) {
        for (const auto &e : l->lassoElementArray())
            if (e->annotation() == x) return e;
        return std::shared_ptr<QYLLassoElement>();
    };
    EXPECT_EQ(element(a)->insideLassoInkVertices.size(), 1);
    EXPECT_EQ(element(b)->insideLassoInkVertices.size(), 1);
    EXPECT_TRUE(element(sig)->ignored());
    EXPECT_TRUE(element(sig)->insideLassoInkVertices.isEmpty());
    ASSERT_EQ(l->lassoControlPoints().size(), 8);
    for (QYLControlPoint *h : l->lassoControlPoints()) EXPECT_TRUE(h->isVisible());
    // The handles sit on the loop's box in the lasso's coordinates.
    const QRectF box = l->convertFromPageRect(QRectF(200, 400, 100, 100)).normalized();
    EXPECT_NEAR(l->lassoControlPoints()[0]->center().x(), box.left(), 1.5);
    EXPECT_NEAR(l->lassoControlPoints()[0]->center().y(), box.top(), 1.5);
    EXPECT_NEAR(l->lassoControlPoints()[4]->center().x(), box.right(), 1.5);
    EXPECT_NEAR(l->lassoControlPoints()[3]->center().y(), box.bottom(), 1.5);
    // Between the release and the display the indicator shows.
    EXPECT_TRUE(l->activityIndicator()->isVisible());
    EXPECT_FALSE(border(pv)->isAnimating());
    Clock::advance(100);
    EXPECT_FALSE(l->activityIndicator()->isVisible());
    // The selection draws on the border layer, pulsing; the rest through the group drawer,
    // and the graphic layer draws no ink of its own (no stroke twice).
    ASSERT_EQ(border(pv)->drawables().size(), 3u);
    EXPECT_TRUE(border(pv)->isAnimating());
    EXPECT_TRUE(border(pv)->useDrableAsBorder());
    ASSERT_TRUE(pv->editingDrawer());
    auto group = std::dynamic_pointer_cast<QYLGroupDrawers>(pv->editingDrawer()->drawer());
    ASSERT_TRUE(group);
    ASSERT_EQ(group->drawers().size(), 3u);
    // The two sums must share out the strokes of the three offered inks without loss or
    // repetition: "a" has 2, "b" 1 and the signature 1, which makes 4, split into 2 outside and 2
    // inside. There are three drawers on each side, even though "b" has nothing outside and the
    // signature nothing inside.
    qsizetype shownOutside = 0, shownInside = 0;
    for (const auto &d : group->drawers()) shownOutside += std::dynamic_pointer_cast<QYLInkDrawer>(d)->annotation()->objectForKey(kInkList).toList().size();
    for (const auto &d : border(pv)->drawables())
        shownInside += std::dynamic_pointer_cast<QYLAnnotationDrawable>(d)->annotation()->objectForKey(kInkList).toList().size();
    EXPECT_EQ(shownOutside, 2);   // a's outside stroke and the signature's
    EXPECT_EQ(shownInside, 2);    // a's and b's inside strokes
    for (const auto &d : pv->imageView()->graphicDrawable())
        if (auto ad = std::dynamic_pointer_cast<QYLAnnotationDrawable>(d); ad && ad->annotation()) {
            EXPECT_NE(ad->annotation()->type(), QYLAnnotType::Ink);
        }
    ASSERT_TRUE(pv->imageView()->editingLayer()->editingBorderLayer());
    EXPECT_TRUE(pv->imageView()->editingLayer()->editingBorderLayer()->drawable());

    // A tap clears the loop, the selection, the handles and the pulsing.
    QTest::mouseClick(l, Qt::LeftButton, Qt::NoModifier, l->convertFromPagePoint(QPointF(450, 600)).toPoint());
    EXPECT_TRUE(l->lassoPointArrayOnPage().isEmpty());
    EXPECT_TRUE(l->lassoControlPoints().isEmpty());
    EXPECT_TRUE(element(a)->insideLassoInkVertices.isEmpty());
    EXPECT_FALSE(border(pv)->isAnimating());
    l->doCancel(nullptr);
    processEvents();
    // Selecting had already changed the order of "a"'s strokes, so cancel has to bring back the
    // order as well as the points; the comparison fails on either.
    EXPECT_EQ(strokesOf(a), aBefore);
}

TEST_F(GlobalLassoInViewer, ADragInsideMovesTheSelectionExactlyAndOneOutsideStartsANewLoop)
{
    RecordingViewer *v = openInks();
    QYLPDFPageView *pv = v->currentPageView();
    const QYLPDFAnnotationPtr a = named(pv->page(), "a"), b = named(pv->page(), "b"), sig = named(pv->page(), "sig");
    Clock::setManual(true);
    QPointer<QYLGlobalLasso> l = present(v);
    loopAroundBox(l, pv);
    Clock::advance(100);
    // Captured after the loop, so index 0 is the stroke outside and index 1 the selected one. The
    // checks on the move rely on these positions.
    const QList<Stroke> aSel = strokesOf(a), bSel = strokesOf(b), sigBefore = strokesOf(sig);
    const QVariant widths = a->objectForKey(QStringLiteral("InkWidthList"));
    const QList<QPointF> loopBefore = l->lassoPointArrayOnPage();
    // The drag is worked out in page points from the lasso's own conversion of the mouse.
    const QPointF start = l->convertToPagePoint(l->convertFromPagePoint(QPointF(250, 450)).toPoint());
    const QPointF end = l->convertToPagePoint(l->convertFromPagePoint(QPointF(260, 445)).toPoint());
    const QPointF d = end - start;
    dragThrough(l, { QPointF(250, 450), QPointF(260, 445) });
    EXPECT_TRUE(l->canUndo());
    const QList<Stroke> aMoved = strokesOf(a), bMoved = strokesOf(b);
    ASSERT_EQ(aMoved.size(), 2);
    EXPECT_EQ(aMoved[0], aSel[0]) << "the unselected stroke stays";
    for (qsizetype k = 0; k + 1 < aMoved[1].size(); k += 2) {
        EXPECT_NEAR(aMoved[1][k], aSel[1][k] + d.x(), 1e-3);
        EXPECT_NEAR(aMoved[1][k + 1], aSel[1][k + 1] + d.y(), 1e-3);
    }
    EXPECT_NEAR(bMoved[0][0], bSel[0][0] + d.x(), 1e-3);
    EXPECT_EQ(strokesOf(sig), sigBefore);
    EXPECT_EQ(a->objectForKey(QStringLiteral("InkWidthList")), widths);
    ASSERT_EQ(l->lassoPointArrayOnPage().size(), loopBefore.size());
    EXPECT_NEAR(l->lassoPointArrayOnPage()[0].x(), loopBefore[0].x() + d.x(), 1e-3);
    EXPECT_NEAR(l->lassoPointArrayOnPage()[0].y(), loopBefore[0].y() + d.y(), 1e-3);
    // "Rect" follows b's strokes.
    const QList<double> rect = [&] {
        QList<double> r;
        for (const QVariant &n : b->objectForKey(QStringLiteral("Rect")).toList()) r << n.toDouble();
        return r;
    }();
    ASSERT_EQ(rect.size(), 4);
    EXPECT_LE(rect[0], bMoved[0][0]);
    // The stroke runs from left to right, so its first x is the smallest and its last x the
    // largest. With 22 numbers, size() - 2 is index 20, the x of the eleventh point.
    EXPECT_GE(rect[2], bMoved[0][bMoved[0].size() - 2]);
    // The selection drawers show the moved strokes.
    auto shown = std::dynamic_pointer_cast<QYLAnnotationDrawable>(border(pv)->drawables()[0]);
    ASSERT_TRUE(shown);
    EXPECT_EQ(std::dynamic_pointer_cast<QYLInkDrawer>(shown->drawer())->InkList().size(), 1);

    // Undo: back, and the loop goes; redo moves them again.
    l->doUndo(nullptr);
    // Undo returns to the state just before the move, with the selected stroke still last, and not
    // to the order in the file.
    EXPECT_EQ(strokesOf(a), aSel);
    EXPECT_TRUE(l->lassoPointArrayOnPage().isEmpty());
    EXPECT_TRUE(l->lassoControlPoints().isEmpty());
    EXPECT_EQ(storedStrokes(v, 0, "a"), aSel);
    l->doRedo(nullptr);
    EXPECT_EQ(strokesOf(a), aMoved);
    EXPECT_TRUE(l->lassoPointArrayOnPage().isEmpty());
    EXPECT_EQ(storedStrokes(v, 0, "a"), aMoved) << "what is shown is stored";

    // A drag that begins outside any loop starts a new one.
    loopAroundBox(l, pv);
    Clock::advance(100);
    EXPECT_EQ(l->lassoControlPoints().size(), 8);
    dragThrough(l, { { 400, 420 }, { 450, 420 }, { 450, 470 }, { 400, 421 } });
    EXPECT_EQ(l->lassoPointArrayOnPage().first(), l->convertToPagePoint(l->convertFromPagePoint(QPointF(400, 420)).toPoint()));
    // The box from (400, 420) to (450, 470) contains no ink, so starting there must also drop the
    // selection of the loop before it.
    for (const auto &e : l->lassoElementArray()) EXPECT_TRUE(e->insideLassoInkVertices.isEmpty());
    Clock::advance(100);

    // Done stores what is shown.
    l->doDone(nullptr);
    processEvents();
    EXPECT_EQ(storedStrokes(v, 0, "a"), aMoved);
    EXPECT_EQ(storedStrokes(v, 0, "b"), bMoved);
}

TEST_F(GlobalLassoInViewer, HandlesStretchAlongTheirAxesSwapWhenTurnedOverStopAt5x5AndAnUndoTakesBackTheMoveBefore)
{
    RecordingViewer *v = openInks();
    QYLPDFPageView *pv = v->currentPageView();
    const QYLPDFAnnotationPtr a = named(pv->page(), "a"), b = named(pv->page(), "b");
    const QList<Stroke> aOriginal = strokesOf(a);
    Clock::setManual(true);
    QPointer<QYLGlobalLasso> l = present(v);
    loopAroundBox(l, pv);
    Clock::advance(100);
    const QList<Stroke> aSel = strokesOf(a);
    const QVariant widths = a->objectForKey(QStringLiteral("InkWidthList"));
    dragThrough(l, { QPointF(250, 450), QPointF(265, 450) });
    const QList<Stroke> bMoved = strokesOf(b);
    // Bound as a reference to the lasso's own list, so that handles changing places show up
    // through h. A copy would keep the old order and the index checks below would say nothing.
    auto &h = l->lassoControlPoints();
    ASSERT_EQ(h.size(), 8);

    // Handle 3 (bottom middle) stretches only vertically.
    const QRectF before = QRectF(h[0]->center(), h[4]->center()).normalized();
    QYLControlPoint *bottom = h[3];
    // By real mouse events on the handle.
    const QPoint grabAt = bottom->rect().center();
    // The handle moves under the pointer: each event is placed where the pointer is now.
    const QPoint startGlobal = bottom->mapToGlobal(grabAt);
    QTest::mousePress(bottom, Qt::LeftButton, Qt::NoModifier, grabAt);
    // The pointer's path is fixed in global coordinates and converted back at each step, because
    // the handle shifts under it. Local positions would add the handle's own movement to the drag.
    // The pointer travels (7, 40) in all; the 7 must have no effect and the height grows by 40.
    for (int i = 1; i <= 10; ++i) QTest::mouseMove(bottom, bottom->mapFromGlobal(startGlobal + QPoint(7, 40) * i / 10));
    QTest::mouseRelease(bottom, Qt::LeftButton, Qt::NoModifier, bottom->mapFromGlobal(startGlobal + QPoint(7, 40)));
    const QRectF afterV = QRectF(h[0]->center(), h[4]->center()).normalized();
    EXPECT_NEAR(afterV.width(), before.width(), 0.01);
    EXPECT_NEAR(afterV.height(), before.height() + 40, 1.5);
    const QList<Stroke> bStretched = strokesOf(b);
    EXPECT_NEAR(bStretched[0][0], bMoved[0][0], 0.01) << "x unchanged";
    EXPECT_EQ(a->objectForKey(QStringLiteral("InkWidthList")), widths) << "widths are never changed";
    // Handle 1 (left middle) only horizontally.
    const QRectF b1 = QRectF(h[0]->center(), h[4]->center()).normalized();
    // This calls the handler directly with a target centre, so no pixel rounding comes in and the
    // tolerance can be 0.01. Moving the left handle by (-30, 25) widens the box by 30, and the 25
    // is dropped.
    l->controlPointMoved(h[1], h[1]->center() + QPointF(-30, 25));
    const QRectF a1 = QRectF(h[0]->center(), h[4]->center()).normalized();
    EXPECT_NEAR(a1.height(), b1.height(), 0.01);
    EXPECT_NEAR(a1.width(), b1.width() + 30, 0.01);

    // Handle 0 dragged past handle 4 turns the box over: the finger's handle is now index 4.
    QYLControlPoint *finger = h[0];
    // The target lies 40 to the right of and 30 below the opposite corner, so both axes turn over
    // at once. Index 0 must stay the top left corner, and therefore the dragged handle object has
    // to change its index while the drag is still going on.
    const QPointF far = h[4]->center() + QPointF(40, 30);
    l->controlPointMoved(finger, far);
    EXPECT_EQ(h[4], finger);
    EXPECT_LT(h[0]->center().x(), h[4]->center().x());
    EXPECT_LT(h[0]->center().y(), h[4]->center().y());
    // The same drag goes on smoothly from the new index.
    l->controlPointMoved(finger, far + QPointF(10, 10));
    EXPECT_EQ(h[4], finger);
    EXPECT_NEAR(finger->center().x(), far.x() + 10, 0.01);
    // And back the other way.
    const QPointF back = h[0]->center() - QPointF(30, 30);
    l->controlPointMoved(finger, back);
    EXPECT_EQ(h[0], finger);
    // Shrinking stops at 5 x 5.
    l->controlPointMoved(h[0], h[4]->center() - QPointF(1, 1));
    const QRectF tiny = QRectF(h[0]->center(), h[4]->center()).normalized();
    EXPECT_NEAR(tiny.width(), 5, 0.01);
    EXPECT_NEAR(tiny.height(), 5, 0.01);
    for (const Stroke &s : strokesOf(b))
        for (double n : s) EXPECT_TRUE(std::isfinite(n));

    // An undo right after the stretches also takes back the move before them.
    l->doUndo(nullptr);
    EXPECT_EQ(strokesOf(a), aSel);
    EXPECT_FALSE(l->canUndo());
    l->doCancel(nullptr);
    processEvents();
    EXPECT_EQ(strokesOf(a), aOriginal);
}

TEST_F(GlobalLassoInViewer, ACollinearLoopSelectsNothingButLaysOutHandlesAndItsStretchWritesNoNaN)
{
    RecordingViewer *v = openInks();
    QYLPDFPageView *pv = v->currentPageView();
    const QYLPDFAnnotationPtr a = named(pv->page(), "a");
    const QList<Stroke> aBefore = strokesOf(a);
    Clock::setManual(true);
    QPointer<QYLGlobalLasso> l = present(v);
    QTest::mouseClick(l, Qt::LeftButton, Qt::NoModifier, l->mapFromGlobal(pv->mapToGlobal(pv->rect().center())));
    // Two points at the same height give a box 100 wide and 0 high. The stroke of "a" passes
    // through (250, 425), right on this line, and must still not be selected or reordered.
    dragThrough(l, { { 200, 425 }, { 300, 425 } });
    Clock::advance(100);
    for (const auto &e : l->lassoElementArray()) EXPECT_TRUE(e->insideLassoInkVertices.isEmpty());
    EXPECT_EQ(strokesOf(a), aBefore);
    ASSERT_EQ(l->lassoControlPoints().size(), 8);
    // Pulling the bottom handle down 30 stretches a box whose old height is zero, so a plain ratio
    // of new height to old would divide by zero. The loop's points and the strokes must both stay
    // finite.
    l->controlPointMoved(l->lassoControlPoints()[3], l->lassoControlPoints()[3]->center() + QPointF(0, 30));
    for (const QPointF &p : l->lassoPointArrayOnPage()) EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
    for (const Stroke &s : strokesOf(a))
        for (double n : s) EXPECT_TRUE(std::isfinite(n));
    l->doCancel(nullptr);
    processEvents();
}

TEST_F(GlobalLassoInViewer, ALongPressShowsTheSinglePasteAtThePoint)
{
    RecordingViewer *v = openInks();
    QYLPDFPageView *pv = v->currentPageView();
    QPointer<QYLGlobalLasso> l = present(v);
    const QPoint at = l->mapFromGlobal(pv->mapToGlobal(pv->rect().center()));
    QTest::mousePress(l, Qt::LeftButton, Qt::NoModifier, at);
    // The clock is left on real time here and the button is held until the menu appears, for up to
    // 2000 ms. Releasing earlier would turn the press into a click.
    ASSERT_TRUE(TestSupport::waitFor([&] { return QYLEditMenu::sharedMenuController().isMenuVisible(); }, 2000));
    QTest::mouseRelease(l, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(l->pageView(), pv);
    EXPECT_EQ(l->longPressTouchPoint().toPoint(), at);
    EXPECT_TRUE(l->isFirstResponder());
    ASSERT_TRUE(QYLEditMenu::sharedMenuController().menu());
    const QList<QAction *> shown = QYLEditMenu::sharedMenuController().menu()->actions();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->text(), QStringLiteral("Paste"));
    // The menu controller is shared by the whole process, so a menu left open would still be
    // visible to whatever runs next.
    QYLEditMenu::sharedMenuController().setMenuVisible(false, false);
    l->doCancel(nullptr);
    processEvents();
}

TEST_F(GlobalLassoInViewer, AfterAPageChangeUndoReturnsToThePreviousPageAddsNothingTwiceAndDoneStoresBothPages)
{
    RecordingViewer *v = openInks();
    QYLPDFPageView *pv = v->currentPageView();
    const QYLPDFPagePtr page1 = pv->page();
    const QYLPDFAnnotationPtr a = named(page1, "a"), sig = named(page1, "sig");
    // Counted before the lasso touches the page, to show later that going back to it commits
    // neither a second copy of an ink nor the lasso's own pseudo-annotation.
    const qsizetype annotsOnPage1 = page1->annotations().size();
    Clock::setManual(true);
    QPointer<QYLGlobalLasso> l = present(v);
    loopAroundBox(l, pv);
    Clock::advance(100);
    const QList<Stroke> aSel = strokesOf(a);
    dragThrough(l, { QPointF(250, 450), QPointF(260, 450) });
    const QList<Stroke> aMoved = strokesOf(a);
    ASSERT_NE(aMoved, aSel);

    v->gotoPage(1, false);
    processEvents();
    QYLPDFPageView *pv2 = v->currentPageView();
    ASSERT_TRUE(pv2 && pv2->page() && pv2->page()->pageNumber() == 1);
    const QYLPDFAnnotationPtr c = named(pv2->page(), "c");
    // A gesture on page 2's view takes the lasso there, storing page 1.
    const QPoint centre = l->mapFromGlobal(pv2->mapToGlobal(pv2->rect().center()));
    QTest::mouseClick(l, Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_EQ(l->pageView(), pv2);
    EXPECT_EQ(storedStrokes(v, 0, "a"), aMoved);
    ASSERT_EQ(l->inkAnnotations().size(), 1);
    loopAroundBox(l, pv2);
    Clock::advance(100);
    const QList<Stroke> cSel = strokesOf(c);
    dragThrough(l, { QPointF(250, 450), QPointF(250, 460) });
    EXPECT_NE(strokesOf(c), cSel);

    l->doUndo(nullptr);   // page 2's move
    EXPECT_EQ(strokesOf(c), cSel);
    // Changing page is an undo step of its own: it brings the lasso back to page 1 but leaves that
    // page's move in place, so "a" still equals aMoved below.
    l->doUndo(nullptr);   // the page change: back on page 1
    ASSERT_TRUE(l->pageView() && l->pageView()->page() == page1);
    EXPECT_EQ(page1->annotations().size(), annotsOnPage1) << "no annotation added twice";
    for (const QYLPDFAnnotationPtr &x : page1->annotations()) EXPECT_NE(x->type(), QYLAnnotType::LassoInk) << "the pseudo-annotation is never committed";
    EXPECT_EQ(strokesOf(a), aMoved);
    // The signature inside the loop is still never selected after the undo.
    loopAroundBox(l, l->pageView());
    Clock::advance(100);
    for (const auto &e : l->lassoElementArray())
        if (e->annotation() == sig) {
            EXPECT_TRUE(e->insideLassoInkVertices.isEmpty());
        }
    // The loop just drawn has added no undo step, so this undo reaches the move made before the
    // page change.
    l->doUndo(nullptr);   // page 1's move
    EXPECT_EQ(strokesOf(a), aSel);
    l->doDone(nullptr);
    processEvents();
    EXPECT_EQ(storedStrokes(v, 0, "a"), aSel);
    // The move on page 2 had been undone before the lasso left it, so the stored strokes are those
    // from before the move, and done, which acts while page 1 is current, must not disturb them.
    EXPECT_EQ(storedStrokes(v, 1, "c"), cSel) << "page 2 was stored when the undo left it";
}

TEST_F(GlobalLassoInViewer, CancelAfterAnUndoStoresTheStateAtArrival)
{
    RecordingViewer *v = openInks();
    QYLPDFPageView *pv = v->currentPageView();
    const QYLPDFAnnotationPtr a = named(pv->page(), "a");
    const QList<Stroke> aBefore = strokesOf(a);
    Clock::setManual(true);
    QPointer<QYLGlobalLasso> l = present(v);
    loopAroundBox(l, pv);
    Clock::advance(100);
    dragThrough(l, { QPointF(250, 450), QPointF(260, 450) });
    // The first move carried the loop about 10 to the right, so its left edge is near x = 210 and
    // a press at (200, 400) falls outside it and starts a new loop. The moved strokes, now at
    // about 230 to 290, still lie inside.
    loopAroundBox(l, pv);
    Clock::advance(100);
    dragThrough(l, { QPointF(250, 450), QPointF(250, 440) });
    l->doUndo(nullptr);
    // The undo stored the state after the first move.
    EXPECT_FALSE(storedStrokes(v, 0, "a").isEmpty());
    EXPECT_NE(storedStrokes(v, 0, "a"), aBefore);
    l->doCancel(nullptr);
    processEvents();
    EXPECT_EQ(strokesOf(a), aBefore);
    // Restoring only the live strokes would leave the database holding the state the undo wrote.
    // The annotation must count as unchanged and its row must match the strokes as they were
    // before the first loop.
    EXPECT_FALSE(a->hasChange());
    EXPECT_EQ(storedStrokes(v, 0, "a"), aBefore) << "cancel stores back what an undo stored";
}

}
