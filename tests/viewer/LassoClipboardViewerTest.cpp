// The lasso's clipboard and property changes over a real viewer: copy, cut and paste of the
// selected strokes, a colour or width change that splits an annotation, their undo steps,
// and what the document's history holds once the lasso finishes.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/editors/QYLControlPoint.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLGlobalLasso.h"
#include "annotations/editors/QYLUndoManager.h"
#include "annotations/layers/QYLBorderLayer.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLDatabaseManager.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "viewer/QYLPageOverlayView.h"
#include "widgets/VUQLoadingView.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLTiledView.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Under this key lies a list of strokes, each a flat run of numbers x y x y. The width list below
// runs parallel to it, one inner list per stroke, so a stroke that moves to another annotation has
// to take along the entry at the same index.
const QString kInkList = QStringLiteral("InkList");
const QString kInkWidthList = QStringLiteral("InkWidthList");
using Stroke = QList<double>;

// Turns the nested variant lists into plain numbers that can be compared. An invalid variant gives
// an empty list, so a missing key and an empty InkList look the same here; tests that care about
// the difference also ask isValid().
QList<Stroke> strokesOf(const QVariant &ink)
{
    QList<Stroke> out;
    for (const QVariant &s : ink.toList()) {
        Stroke n;
        for (const QVariant &v : s.toList()) n << v.toDouble();
        out << n;
    }
    return out;
}
QList<Stroke> strokesOf(const QYLPDFAnnotationPtr &a) { return strokesOf(a->objectForKey(kInkList)); }
// The widths have the same nested shape, so the stroke reader serves for them too: [[1] [2]]
// becomes { { 1 }, { 2 } }.
QList<Stroke> widthsOf(const QYLPDFAnnotationPtr &a) { return strokesOf(a->objectForKey(kInkWidthList)); }
// Reads a flat array such as "C" or "Rect". Both the array and its elements go through
// QYLPDFValue::resolved before conversion, which strokesOf does not do.
QList<double> numbers(const QVariant &v)
{
    QList<double> out;
    for (const QVariant &n : QYLPDFValue::resolved(v).toList()) out << QYLPDFValue::resolved(n).toDouble();
    return out;
}
// Shifts a stroke by d: even indices are x and odd ones y, so { 220, 420 } moved by (10, 5)
// becomes { 230, 425 }.
Stroke moved(const Stroke &s, const QPointF &d)
{
    Stroke out;
    for (qsizetype i = 0; i < s.size(); ++i) out << s[i] + (i % 2 ? d.y() : d.x());
    return out;
}
// Compares within 1e-3, as pasted coordinates have been through widget and page conversions. The
// sizes are asserted before anything is indexed; a failed ASSERT leaves this helper but not the
// calling test, which runs on.
void expectNear(const QList<Stroke> &got, const QList<Stroke> &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].size(), want[i].size());
        for (qsizetype k = 0; k < got[i].size(); ++k) EXPECT_NEAR(got[i][k], want[i][k], 1e-3) << "stroke " << i << " number " << k;
    }
}

// Writes eleven evenly spaced points, both ends included, as the inside of one InkList entry. From
// (220, 420) to (280, 430) the step is (6, 1): "220 420 226 421 ... 280 430 ". The trailing space
// is harmless before the closing bracket.
QByteArray strokeText(double x0, double y0, double x1, double y1)
{
    QByteArray out;
    for (int i = 0; i <= 10; ++i)
        out += QByteArray::number(x0 + (x1 - x0) * i / 10) + ' ' + QByteArray::number(y0 + (y1 - y0) * i / 10) + ' ';
    return out;
}

class LassoClipboard : public ViewerFixture {
protected:
    // The manual clock is a global switch which the tests turn on and leave on. It goes back to
    // real time before the base class tears down, so neither that work nor the next test meets a
    // clock that stands still.
    void TearDown() override
    {
        Clock::setManual(false);
        ViewerFixture::TearDown();
    }
    // Page 1: "a" (blue, widths) with a stroke in (220..280, 420..430) and one far outside;
    // "b" (green, no widths) with one stroke in (220..280, 450..480); "w" (red, no widths)
    // with a stroke in (410..480, 420..430) and one in (410..480, 300..310). Page 2: "c".
    RecordingViewer *openInks()
    {
        PdfFixtures::DocumentSpec spec;
        // Width 1 belongs to the stroke the loops select and width 2 to the far one. The values
        // differ so that a test can tell whether a width went with its own stroke.
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Ink /Rect [90 190 310 510] /NM (a) /C [0 0 1] /InkList [["
                                         + strokeText(220, 420, 280, 430) + "] [" + strokeText(100, 200, 150, 220)
                                         + "]] /InkWidthList [[1] [2]] >>";
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Ink /Rect [210 440 290 490] /NM (b) /C [0 1 0] /InkList [["
                                         + strokeText(220, 450, 280, 480) + "]] >>";
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Ink /Rect [400 290 490 440] /NM (w) /C [1 0 0] /InkList [["
                                         + strokeText(410, 420, 480, 430) + "] [" + strokeText(410, 300, 480, 310) + "]] >>";
        // "c" sits at the same coordinates as the first stroke of "a", but on the second page. Its
        // different name keeps it apart from a copy of "a" pasted there.
        spec.pages << PdfFixtures::PageSpec().withAnnotation("<< /Type /Annot /Subtype /Ink /Rect [210 410 290 490] /NM (c) /InkList [["
                                                             + strokeText(220, 420, 280, 430) + "]] >>");
        const QString path = AppPaths::documents() + QStringLiteral("/clip.pdf");
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        // The layout is stored before the viewer opens, so that the document comes up in it.
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
        RecordingViewer *v = open(entityFor(path), nullptr, 0);
        EXPECT_TRUE(waitReady(v));
        return v;
    }
    // Gives the first match in page order, or null. Pasted and split-off annotations keep the name
    // and come later in the list, so the tests fetch their originals with this before they change
    // anything.
    static QYLPDFAnnotationPtr named(const QYLPDFPagePtr &page, const char *nm)
    {
        for (const QYLPDFAnnotationPtr &a : page->annotations())
            if (a->objectForKey(QStringLiteral("NM")).toString() == QLatin1String(nm)) return a;
        return nullptr;
    }
    // The page's annotations carrying the name, in page order (copies keep "NM").
    static QList<QYLPDFAnnotationPtr> allNamed(const QYLPDFPagePtr &page, const char *nm)
    {
        // New annotations are appended, so last() is the latest copy. If no copy was made, last()
        // is the original itself, which is why tests assert that the two differ.
        QList<QYLPDFAnnotationPtr> out;
        for (const QYLPDFAnnotationPtr &a : page->annotations())
            if (a->objectForKey(QStringLiteral("NM")).toString() == QLatin1String(nm)) out << a;
        return out;
    }
    // Looks in the document's database rather than in the page's live list, so it shows whether a
    // change was really written. The match is by objectID; the result is null without a database
    // or a match.
    static QYLPDFAnnotationPtr stored(RecordingViewer *v, qint64 page, const QString &objectID)
    {
        const QYLDatabaseManagerPtr db = v->document()->dbManager();
        if (!db) return nullptr;
        for (const QYLPDFAnnotationPtr &a : db->annotationsAtPage(page))
            if (a->objectID() == objectID) return a;
        return nullptr;
    }
    // Opens the lasso over the current page view, from a pseudo-annotation instead of one on the
    // page. The cast is checked with EXPECT because ASSERT cannot be used in a function that
    // returns a value. Callers keep the result in a QPointer, which turns null if the editor is
    // deleted on closing.
    QYLGlobalLasso *present(RecordingViewer *v)
    {
        QYLPDFPageView *pv = v->currentPageView();
        QYLAnnotationEditor *made = QYLEditorFactory::editorForAnnot(QYLAnnotationBuilder::lassoAnnotation(), QRectF(pv->rect()), nullptr, true);
        made->presentEditorInDocument(v);
        processEvents();
        auto *lasso = dynamic_cast<QYLGlobalLasso *>(made);
        EXPECT_TRUE(lasso);
        return lasso;
    }
    // Plays one drag through at least one page point: press on the first, eight moves per segment,
    // release where the last move ended. At k = 8 the move lands exactly on the segment's end, so
    // corners are not cut.
    static void dragThrough(QYLGlobalLasso *l, const QList<QPointF> &pagePoints)
    {
        QPoint at = l->convertFromPagePoint(pagePoints[0]).toPoint();
        QTest::mousePress(l, Qt::LeftButton, Qt::NoModifier, at);
        for (qsizetype i = 1; i < pagePoints.size(); ++i) {
            const QPoint from = l->convertFromPagePoint(pagePoints[i - 1]).toPoint();
            const QPoint to = l->convertFromPagePoint(pagePoints[i]).toPoint();
            for (int k = 1; k <= 8; ++k) QTest::mouseMove(l, at = from + (to - from) * k / 8);
        }
        QTest::mouseRelease(l, Qt::LeftButton, Qt::NoModifier, at);
    }
    // A loop round the page box, displayed.
    static void loop(QYLGlobalLasso *l, QYLPDFPageView *pv, const QRectF &r)
    {
        // The lasso works on one page view at a time; a click in the middle of another one makes
        // it switch. Without it the points below would be converted for the wrong page.
        if (l->pageView() != pv) {
            const QPoint centre = l->mapFromGlobal(pv->mapToGlobal(pv->rect().center()));
            QTest::mouseClick(l, Qt::LeftButton, Qt::NoModifier, centre);
        }
        // Goes round the corners and stops one unit short of the start. For kAOnly the path is
        // (210, 410), (290, 410), (290, 440), (210, 440), (210, 411).
        dragThrough(l, { r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft(), r.topLeft() + QPointF(0, 1) });
        // With the manual clock, time passes only when it is advanced, so anything the lasso does
        // on a timer after the release gets its 100 ms here. The tests therefore call
        // Clock::setManual(true) before their first loop.
        Clock::advance(100);
    }
    // Bounding box of the loop's points in page coordinates. It needs a loop to be there, as it
    // starts from p.first().
    static QRectF loopBox(const QYLGlobalLasso *l)
    {
        const QList<QPointF> &p = l->lassoPointArrayOnPage();
        double x0 = p.first().x(), y0 = p.first().y(), x1 = x0, y1 = y0;
        for (const QPointF &q : p) {
            x0 = std::min(x0, q.x());
            y0 = std::min(y0, q.y());
            x1 = std::max(x1, q.x());
            y1 = std::max(y1, q.y());
        }
        return QRectF(QPointF(x0, y0), QPointF(x1, y1));
    }
    // Finds the lasso's entry for an annotation by pointer, so a copy with the same name is not
    // mistaken for its original. An entry may exist with nothing selected in it; its
    // insideLassoInkVertices is then empty.
    static std::shared_ptr<QYLLassoElement> element(const QYLGlobalLasso *l, const QYLPDFAnnotationPtr &a)
    {
        for (const auto &e : l->lassoElementArray())
            if (e->annotation() == a) return e;
        return nullptr;
    }
    static QYLBorderLayer *border(QYLPDFPageView *pv) { return pv->imageView()->editingLayer()->borderLayer(); }
    // The pseudo-annotation takes a colour and width as the appearance picker gives them.
    static void recolour(QYLGlobalLasso *l, QList<double> rgb, double width)
    {
        l->annotation()->setObject(QVariantList { QYLNumberValue(rgb[0]), QYLNumberValue(rgb[1]), QYLNumberValue(rgb[2]) },
                                   QStringLiteral("C"));
        l->annotation()->applyBorderThickness(width);
        l->didUpdateAnnotationProperties();
    }
    // The boxes are x, y, width and height in page units. kBoth covers 200..300 by 400..500, which
    // takes in the strokes at y 420..430 and 450..480 but not the far one at y 200..220. kAOnly
    // ends at y 440 and kBOnly starts at 445, so each keeps clear of the other's stroke.
    const QRectF kBoth { 200, 400, 100, 100 };   // a's first stroke and b
    const QRectF kAOnly { 210, 410, 80, 30 };    // a's first stroke
    const QRectF kBOnly { 210, 445, 80, 40 };    // b
    // Ends at y 440 and starts at 410, so the second stroke of "w", at y 300..310, stays outside
    // and the selection is partial.
    const QRectF kWOnly { 400, 410, 100, 30 };   // w's first stroke
};

// Follows two pastes of one copy through position, identity, storage and selection, then checks
// that moving, undoing and redoing the second leaves the first alone.
TEST_F(LassoClipboard, CopyThenPasteTwiceGivesSelectedIndependentCopiesCentredOnThePoint)
{
    RecordingViewer *v = openInks();
    QYLPDFPageView *pv = v->currentPageView();
    const QYLPDFPagePtr page = pv->page();
    const QYLPDFAnnotationPtr a = named(page, "a"), b = named(page, "b");
    const qsizetype before = page->annotations().size();
    Clock::setManual(true);
    QPointer<QYLGlobalLasso> l = present(v);
    loop(l, pv, kBoth);
    // Read after the loop on purpose: selecting puts the strokes inside the loop behind those
    // outside, so last() is the selected stroke although the file lists it first.
    const QList<Stroke> aInside = { strokesOf(a).last() }, bInside = strokesOf(b);
    const QRectF box = loopBox(l);
    l->copyLasso();
    ASSERT_EQ(l->copiedLasso().size(), 3) << "a's clone, b's clone, the loop";
    EXPECT_EQ(page->annotations().size(), before) << "copy changes nothing on the page";
    EXPECT_FALSE(l->canUndo()) << "copy records nothing";

    const QPoint t = l->convertFromPagePoint(QPointF(420, 600)).toPoint();
    // The touch point was rounded to a whole pixel, so the expected place is converted back from
    // it instead of taken as (420, 600). With the loop's centre near (250, 450) the shift d is
    // about (170, 150), and the stroke that began at (220, 420) should begin near (390, 570).
    const QPointF target = l->convertToPagePoint(t);
    const QPointF d = target - box.center();
    l->pasteLassoAtTouchPoint(t);
    ASSERT_EQ(page->annotations().size(), before + 2);
    const QYLPDFAnnotationPtr pa = allNamed(page, "a").last(), pb = allNamed(page, "b").last();
    ASSERT_NE(pa, a);
    ASSERT_NE(pb, b);
    for (const QYLPDFAnnotationPtr &p : { pa, pb }) {
        // The copies share this num and gen, so objectID is what tells them apart and what the
        // store is searched by.
        EXPECT_EQ(p->num(), 0x7fffffff);
        EXPECT_EQ(p->gen(), 0);
        EXPECT_FALSE(p->objectID().isEmpty());
        EXPECT_NE(p->objectID(), a->objectID());
        EXPECT_NE(p->objectID(), b->objectID());
        EXPECT_TRUE(stored(v, 0, p->objectID())) << "added to the page's store";
    }
    expectNear(strokesOf(pa), { moved(aInside[0], d) });
    expectNear(strokesOf(pb), { moved(bInside[0], d) });
    EXPECT_EQ(numbers(pa->objectForKey(QStringLiteral("C"))), (QList<double> { 0, 0, 1 }));
    EXPECT_EQ(numbers(pb->objectForKey(QStringLiteral("C"))), (QList<double> { 0, 1, 0 }));
    EXPECT_EQ(widthsOf(pa), (QList<Stroke> { { 1 } })) << "the selected stroke's width goes along";
    EXPECT_FALSE(pb->objectForKey(kInkWidthList).isValid());
    // "Rect" holds the moved strokes.
    const QList<double> rect = numbers(pa->objectForKey(QStringLiteral("Rect")));
    ASSERT_EQ(rect.size(), 4);
    // The bounds are inequalities, so "Rect" may be wider than the points, for instance by a
    // margin for the line. For x from 220 to 280 it has to reach at least both moved ends.
    EXPECT_LE(rect[0], 220 + d.x());
    EXPECT_GE(rect[2], 280 + d.x());
    // The loop moved onto the point, with its handles; the pasted strokes are selected and pulse.
    EXPECT_NEAR(loopBox(l).center().x(), target.x(), 1e-6);
    EXPECT_NEAR(loopBox(l).center().y(), target.y(), 1e-6);
    ASSERT_EQ(l->lassoControlPoints().size(), 8);
    for (QYLControlPoint *h : l->lassoControlPoints()) EXPECT_TRUE(h->isVisible());
    EXPECT_EQ(element(l, pa)->insideLassoInkVertices.size(), 1);
    EXPECT_EQ(element(l, pb)->insideLassoInkVertices.size(), 1);
    EXPECT_TRUE(element(l, a)->insideLassoInkVertices.isEmpty()) << "the originals lie outside the moved loop";
    EXPECT_TRUE(border(pv)->isAnimating());
    // There is a drawable per lasso element, also for the originals, whose selection is now empty.
    EXPECT_EQ(border(pv)->drawables().size(), size_t(l->lassoElementArray().size()));
    EXPECT_FALSE(l->activityIndicator()->isVisible());

    // A second paste: two more, independent of the first.
    const QPoint t2 = l->convertFromPagePoint(QPointF(420, 200)).toPoint();
    // Measured from the box at copy time again, not from where the first paste put the loop: the
    // clipboard keeps the strokes at their copied place. The shift is now about (170, -250).
    const QPointF d2 = l->convertToPagePoint(t2) - box.center();
    l->pasteLassoAtTouchPoint(t2);
    ASSERT_EQ(page->annotations().size(), before + 4);
    const QYLPDFAnnotationPtr pa2 = allNamed(page, "a").last();
    ASSERT_NE(pa2, pa);
    EXPECT_NE(pa2->objectID(), pa->objectID());
    expectNear(strokesOf(pa2), { moved(aInside[0], d2) });
    expectNear(strokesOf(pa), { moved(aInside[0], d) });   // the first copy stays where it went
    EXPECT_TRUE(element(l, pa)->insideLassoInkVertices.isEmpty());
    EXPECT_EQ(element(l, pa2)->insideLassoInkVertices.size(), 1);
    // Moving the second copy leaves the first alone.
    const QPointF inside = loopBox(l).center();
    // A drag that begins inside the loop moves the selection instead of drawing a new loop. It is
    // an undo step of its own, hence the two doUndo calls below before the paste is gone.
    dragThrough(l, { inside, inside + QPointF(10, 0) });
    expectNear(strokesOf(pa), { moved(aInside[0], d) });

    // Undo of the lasso: the move, then the second paste goes; redo brings back the same ones.
    const QString id2 = pa2->objectID();
    l->doUndo(nullptr);
    l->doUndo(nullptr);
    EXPECT_EQ(page->annotations().size(), before + 2);
    EXPECT_FALSE(page->annotations().contains(pa2));
    l->doRedo(nullptr);
    // Redo has to put back the same object with the same ID, not a new clone, since later steps
    // may still refer to it.
    ASSERT_TRUE(page->annotations().contains(pa2));
    EXPECT_EQ(pa2->objectID(), id2);
    l->doCancel(nullptr);
    processEvents();
}

TEST_F(LassoClipboard, CopiedOnOnePagePastesOnTheNextCentredOnThePoint)
{
    RecordingViewer *v = openInks();
    QYLPDFPageView *pv = v->currentPageView();
    const QYLPDFAnnotationPtr a = named(pv->page(), "a");
    Clock::setManual(true);
    QPointer<QYLGlobalLasso> l = present(v);
    loop(l, pv, kAOnly);
    const Stroke aInside = strokesOf(a).last();
    const QRectF box = loopBox(l);
    l->copyLasso();
    // The page turns while the lasso stays open, so the lasso still belongs to the first page
    // until the click below lands on the second.
    v->gotoPage(1, false);
    processEvents();
    QYLPDFPageView *pv2 = v->currentPageView();
    ASSERT_TRUE(pv2 && pv2->page()->pageNumber() == 1);
    const qsizetype before = pv2->page()->annotations().size();
    const QPoint centre = l->mapFromGlobal(pv2->mapToGlobal(pv2->rect().center()));
    QTest::mouseClick(l, Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_EQ(l->pageView(), pv2);
    ASSERT_EQ(l->copiedLasso().size(), 2) << "the clipboard lives across pages";
    const QPoint t = l->convertFromPagePoint(QPointF(300, 300)).toPoint();
    const QPointF target = l->convertToPagePoint(t);
    l->pasteLassoAtTouchPoint(t);
    ASSERT_EQ(pv2->page()->annotations().size(), before + 1);
    // The second page had no "a", so the first match is the pasted copy; value(0) gives null
    // rather than failing on an empty list.
    const QYLPDFAnnotationPtr p = allNamed(pv2->page(), "a").value(0);
    ASSERT_TRUE(p);
    // The shift runs from the loop's centre on the first page to the point on the second: from
    // about (250, 425) to (300, 300), so roughly (50, -125).
    expectNear(strokesOf(p), { moved(aInside, target - box.center()) });
    EXPECT_EQ(p->page(), pv2->page());
    EXPECT_NEAR(loopBox(l).center().x(), target.x(), 1e-6);
    EXPECT_EQ(element(l, p)->insideLassoInkVertices.size(), 1);
    l->doDone(nullptr);
    processEvents();
    EXPECT_TRUE(stored(v, 1, p->objectID()));
}

// Cuts all of "b" but only half of "a", to cover an annotation left empty and one left with its
// other stroke, then undoes and pastes.
TEST_F(LassoClipboard, CutLeavesEmptiedAnnotationsTheLoopAndTheClipboardAndUndoBringsTheStrokesBack)
{
    RecordingViewer *v = openInks();
    QYLPDFPageView *pv = v->currentPageView();
    const QYLPDFPagePtr page = pv->page();
    const QYLPDFAnnotationPtr a = named(page, "a"), b = named(page, "b");
    const QList<Stroke> aBefore = strokesOf(a), bBefore = strokesOf(b);
    const qsizetype count = page->annotations().size();
    Clock::setManual(true);
    QPointer<QYLGlobalLasso> l = present(v);
    loop(l, pv, kBoth);
    const Stroke aOutside = strokesOf(a).first();
    l->cutLasso();
    EXPECT_TRUE(l->canUndo());
    ASSERT_EQ(l->copiedLasso().size(), 3);
    EXPECT_EQ(page->annotations().size(), count) << "an annotation whose strokes all went stays";
    EXPECT_TRUE(strokesOf(b).isEmpty());
    EXPECT_TRUE(b->objectForKey(kInkList).isValid()) << "with an empty InkList";
    EXPECT_EQ(strokesOf(a), (QList<Stroke> { aOutside }));
    // The width that stays is the far stroke's 2; a cut that dropped strokes without their widths,
    // or the wrong entry, would show here.
    EXPECT_EQ(widthsOf(a), (QList<Stroke> { { 2 } }));
    ASSERT_TRUE(stored(v, 0, b->objectID()));
    EXPECT_TRUE(strokesOf(stored(v, 0, b->objectID())).isEmpty()) << "stored at once";
    ASSERT_EQ(l->lassoControlPoints().size(), 8);
    EXPECT_FALSE(l->lassoPointArrayOnPage().isEmpty());
    // A handle dragged after the cut leaves what is left of the cut annotations alone.
    QYLControlPoint *h = l->lassoControlPoints()[4];
    const QPoint from = h->mapTo(l, h->rect().center());
    // The events go to the handle widget itself, so the positions are in its own coordinates.
    // Nothing is selected after the cut, so the stretch may change the loop but no stroke.
    QTest::mousePress(h, Qt::LeftButton, Qt::NoModifier, h->rect().center());
    QTest::mouseMove(h, h->rect().center() + QPoint(30, 30));
    QTest::mouseRelease(h, Qt::LeftButton, Qt::NoModifier, h->rect().center() + QPoint(30, 30));
    Q_UNUSED(from);
    EXPECT_EQ(strokesOf(a), (QList<Stroke> { aOutside }));
    EXPECT_TRUE(strokesOf(b).isEmpty());
    // Undo (the stretch, then the cut) brings the strokes back; the clipboard keeps them.
    while (l->canUndo()) l->doUndo(nullptr);
    EXPECT_EQ(strokesOf(b), bBefore);
    // Just the count is compared for "a", because aBefore was read before the loop reordered its
    // strokes. "b" has a single stroke, so it can be compared exactly.
    EXPECT_EQ(strokesOf(a).size(), aBefore.size());
    EXPECT_EQ(l->copiedLasso().size(), 3);
    // And they paste.
    loop(l, pv, kAOnly);
    // The loop now holds only the stroke of "a", yet two annotations are added: the paste takes
    // what was cut earlier, not what is selected.
    l->pasteLasso();
    EXPECT_EQ(page->annotations().size(), count + 2);
    l->doCancel(nullptr);
    processEvents();
}

TEST_F(LassoClipboard, NothingSelectedCopyAndCutEmptyTheClipboardAndAnEmptyPasteDoesNothing)
{
    RecordingViewer *v = openInks();
    QYLPDFPageView *pv = v->currentPageView();
    const QYLPDFPagePtr page = pv->page();
    const qsizetype count = page->annotations().size();
    Clock::setManual(true);
    QPointer<QYLGlobalLasso> l = present(v);
    // An empty clipboard: the bar's Paste and the long press's do nothing, with no record.
    const QPoint centre = l->mapFromGlobal(pv->mapToGlobal(pv->rect().center()));
    // Gives the lasso its page without drawing a loop, so the pastes below fail to add anything
    // because the clipboard is empty and not because no page is set.
    QTest::mouseClick(l, Qt::LeftButton, Qt::NoModifier, centre);
    l->pasteLasso();
    l->performAction(QString::fromLatin1(QYLGlobalLasso::kPasteAction), nullptr);
    EXPECT_EQ(page->annotations().size(), count);
    EXPECT_FALSE(l->canUndo());
    EXPECT_TRUE(l->lassoPointArrayOnPage().isEmpty());
    // editingDrawer() is asked first, so the border layer is reached only when the page view has
    // one.
    EXPECT_FALSE(pv->editingDrawer() && border(pv)->isAnimating());
    // Something copied, then a copy and a cut of nothing empty the clipboard; the cut records nothing.
    loop(l, pv, kAOnly);
    l->copyLasso();
    ASSERT_EQ(l->copiedLasso().size(), 2);
    // The box 500..540 by 600..640 lies clear of every stroke on the page, which makes this a loop
    // with no selection.
    loop(l, pv, QRectF(500, 600, 40, 40));
    const bool hadUndo = l->canUndo();
    l->copyLasso();
    EXPECT_TRUE(l->copiedLasso().isEmpty());
    // The empty copy has just cleared the clipboard, so it is filled again; otherwise the cut
    // below would have nothing to clear and prove nothing.
    loop(l, pv, kAOnly);
    l->copyLasso();
    loop(l, pv, QRectF(500, 600, 40, 40));
    l->cutLasso();
    EXPECT_TRUE(l->copiedLasso().isEmpty());
    // A cut of nothing must not leave a step that undoes nothing, so canUndo() has to read as it
    // did before.
    EXPECT_EQ(l->canUndo(), hadUndo);
    l->pasteLasso();
    EXPECT_EQ(page->annotations().size(), count);
    l->doCancel(nullptr);
    processEvents();
}

// Takes the three cases in turn: part of an annotation selected (split), the whole of it (changed
// in place), and a split without a width list.
TEST_F(LassoClipboard, ColourChangeSplitsAPartialSelectionChangesAWholeOneInPlaceAndUndoJoinsThem)
{
    RecordingViewer *v = openInks();
    QYLPDFPageView *pv = v->currentPageView();
    const QYLPDFPagePtr page = pv->page();
    const QYLPDFAnnotationPtr a = named(page, "a"), b = named(page, "b"), w = named(page, "w");
    const qsizetype count = page->annotations().size();
    const QString aId = a->objectID();
    Clock::setManual(true);
    QPointer<QYLGlobalLasso> l = present(v);
    loop(l, pv, kAOnly);
    const Stroke aInside = strokesOf(a).last(), aOutside = strokesOf(a).first();
    recolour(l, { 1, 0, 0 }, 5);
    ASSERT_EQ(page->annotations().size(), count + 1);
    const QYLPDFAnnotationPtr n = allNamed(page, "a").last();
    ASSERT_NE(n, a);
    EXPECT_EQ(n->num(), 0x7fffffff);
    EXPECT_EQ(n->gen(), 0);
    EXPECT_FALSE(n->objectID().isEmpty());
    EXPECT_NE(n->objectID(), aId);
    EXPECT_EQ(strokesOf(n), (QList<Stroke> { aInside }));
    // The new thickness of 5 goes into the border width; the stroke's own entry in the width list
    // stays 1.
    EXPECT_EQ(widthsOf(n), (QList<Stroke> { { 1 } }));
    EXPECT_EQ(numbers(n->objectForKey(QStringLiteral("C"))), (QList<double> { 1, 0, 0 }));
    EXPECT_EQ(n->borderWidth(), 5);
    EXPECT_TRUE(stored(v, 0, n->objectID()));
    // The old annotation keeps its ID, colour and unselected stroke; it is the selected part that
    // leaves for a new one.
    EXPECT_EQ(a->objectID(), aId);
    EXPECT_EQ(strokesOf(a), (QList<Stroke> { aOutside }));
    EXPECT_EQ(widthsOf(a), (QList<Stroke> { { 2 } }));
    EXPECT_EQ(numbers(a->objectForKey(QStringLiteral("C"))), (QList<double> { 0, 0, 1 }));
    EXPECT_EQ(a->borderWidth(), 1);
    // The selected strokes, now in the new annotation, stay selected and pulse.
    ASSERT_TRUE(element(l, n));
    EXPECT_EQ(element(l, n)->insideLassoInkVertices.size(), 1);
    EXPECT_TRUE(element(l, a)->insideLassoInkVertices.isEmpty());
    EXPECT_TRUE(border(pv)->isAnimating());
    // A second change applies to the new annotation in place.
    recolour(l, { 0, 1, 1 }, 3);
    // After the split the new annotation consists of its selected stroke alone, so it counts as
    // wholly selected and is not split again.
    EXPECT_EQ(page->annotations().size(), count + 1);
    EXPECT_EQ(numbers(n->objectForKey(QStringLiteral("C"))), (QList<double> { 0, 1, 1 }));
    EXPECT_EQ(n->borderWidth(), 3);

    // Undo twice: the old annotation has all its strokes again, the split-off one is gone.
    l->doUndo(nullptr);
    l->doUndo(nullptr);
    EXPECT_FALSE(page->annotations().contains(n));
    EXPECT_EQ(page->annotations().size(), count);
    EXPECT_EQ(strokesOf(a).size(), 2);
    EXPECT_EQ(widthsOf(a).size(), 2);
    EXPECT_EQ(numbers(a->objectForKey(QStringLiteral("C"))), (QList<double> { 0, 0, 1 }));

    // b wholly selected: changed in place.
    loop(l, pv, kBOnly);
    recolour(l, { 1, 0, 1 }, 4);
    EXPECT_EQ(page->annotations().size(), count);
    EXPECT_EQ(numbers(b->objectForKey(QStringLiteral("C"))), (QList<double> { 1, 0, 1 }));
    EXPECT_EQ(b->borderWidth(), 4);
    EXPECT_EQ(strokesOf(b).size(), 1);

    // w without widths splits with none on either side.
    loop(l, pv, kWOnly);
    recolour(l, { 0, 0, 0 }, 2);
    const QList<QYLPDFAnnotationPtr> ws = allNamed(page, "w");
    ASSERT_EQ(ws.size(), 2);
    for (const QYLPDFAnnotationPtr &x : ws) {
        EXPECT_EQ(strokesOf(x).size(), 1);
        EXPECT_FALSE(x->objectForKey(kInkWidthList).isValid());
    }
    EXPECT_EQ(numbers(w->objectForKey(QStringLiteral("C"))), (QList<double> { 1, 0, 0 }));
    l->doDone(nullptr);
    processEvents();
}

// The lasso keeps its own history while it is open, and the document's history gets the outcome at
// Done. An undone paste must therefore leave no trace there, and a kept one exactly one record.
TEST_F(LassoClipboard, AfterDoneOneDocumentUndoRemovesAPasteAndAnUndonePasteNeverComesBack)
{
    RecordingViewer *v = openInks();
    QYLPDFPageView *pv = v->currentPageView();
    const QYLPDFPagePtr page = pv->page();
    const qsizetype count = page->annotations().size();
    ASSERT_TRUE(v->undoManager());
    const qsizetype records = v->undoManager()->undoRecords().size();
    Clock::setManual(true);
    QPointer<QYLGlobalLasso> l = present(v);
    loop(l, pv, kAOnly);
    l->copyLasso();
    l->pasteLassoAtTouchPoint(l->convertFromPagePoint(QPointF(420, 600)));
    EXPECT_EQ(page->annotations().size(), count + 1);
    EXPECT_EQ(v->undoManager()->undoRecords().size(), records) << "nothing recorded while the lasso is open";
    l->doUndo(nullptr);
    EXPECT_EQ(page->annotations().size(), count);
    l->doDone(nullptr);
    processEvents();
    EXPECT_EQ(v->undoManager()->undoRecords().size(), records) << "the undone paste is not recorded";
    // Both calls are guarded as the history may be empty. If an older step exists, going back and
    // forth over it must not bring the paste back either.
    if (v->undoManager()->canUndo()) v->undoManager()->undo();
    if (v->undoManager()->canRedo()) v->undoManager()->redo();
    EXPECT_EQ(page->annotations().size(), count);

    // A paste kept: after Done one document Undo removes it.
    l = present(v);
    loop(l, pv, kAOnly);
    l->copyLasso();
    l->pasteLassoAtTouchPoint(l->convertFromPagePoint(QPointF(420, 600)));
    const QYLPDFAnnotationPtr p = allNamed(page, "a").last();
    l->doDone(nullptr);
    processEvents();
    ASSERT_EQ(v->undoManager()->undoRecords().size(), records + 1);
    EXPECT_EQ(v->undoManager()->undoRecords().last().action, 1);
    EXPECT_TRUE(v->undoButtonEnabled());
    v->undoManager()->undo();
    processEvents();
    EXPECT_FALSE(page->annotations().contains(p));
    // The undo has to remove the annotation from the store as well as from the page, or it would
    // return when the page is read again.
    EXPECT_FALSE(stored(v, 0, p->objectID()));
    v->undoManager()->redo();
    EXPECT_TRUE(page->annotations().contains(p));
}

// A split leaves two document steps: the new annotation, then the shortened old one. Undo takes
// them in reverse, so for a moment both annotations hold the selected stroke.
TEST_F(LassoClipboard, AfterASplitAndDoneUndoShowsAllStrokesAtOnceThenRemovesTheSplitOff)
{
    RecordingViewer *v = openInks();
    QYLPDFPageView *pv = v->currentPageView();
    const QYLPDFPagePtr page = pv->page();
    const QYLPDFAnnotationPtr a = named(page, "a");
    const QList<Stroke> aBefore = strokesOf(a);
    const qsizetype count = page->annotations().size();
    Clock::setManual(true);
    QPointer<QYLGlobalLasso> l = present(v);
    loop(l, pv, kAOnly);
    recolour(l, { 1, 0, 0 }, 5);
    const QYLPDFAnnotationPtr n = allNamed(page, "a").last();
    ASSERT_NE(n, a);
    l->doDone(nullptr);
    processEvents();
    ASSERT_TRUE(v->undoManager()->canUndo());
    v->undoManager()->undo();
    processEvents();
    EXPECT_EQ(strokesOf(a), aBefore) << "the old annotation shows all its strokes at once";
    EXPECT_EQ(strokesOf(stored(v, 0, a->objectID())), aBefore);
    EXPECT_TRUE(page->annotations().contains(n));
    // A new square drawn in between loses nothing.
    const QYLPDFAnnotationPtr square = QYLPDFAnnotation::create(QStringLiteral("Square"));
    square->setObject(QVariantList { QYLNumberValue(10), QYLNumberValue(10), QYLNumberValue(50), QYLNumberValue(50) },
                      QStringLiteral("Rect"));
    ASSERT_TRUE(page->addAnnotation(square));
    // The square was put on the page directly, without an editor, so the viewer is told by hand;
    // the first undo below counts on the step this records.
    v->pageViewDidAddAnnotation(pv, square);
    v->undoManager()->undo();   // the square
    v->undoManager()->undo();   // the split-off annotation
    processEvents();
    EXPECT_FALSE(page->annotations().contains(n));
    EXPECT_EQ(page->annotations().size(), count);
    // Read from the store once more, to show that undoing the later steps did not write the
    // shortened version over the restored strokes.
    EXPECT_EQ(strokesOf(stored(v, 0, a->objectID())), aBefore) << "the strokes read back from the store";
    EXPECT_FALSE(stored(v, 0, n->objectID()));
}

// Cancel restores the old annotation but does not take back the added one, so the selected stroke
// is then in both. The document's history must still offer a way to remove the extra one.
TEST_F(LassoClipboard, AfterASplitCancelKeepsTheSplitOffBesideTheRestoredOldOneAndOneUndoRemovesIt)
{
    RecordingViewer *v = openInks();
    QYLPDFPageView *pv = v->currentPageView();
    const QYLPDFPagePtr page = pv->page();
    const QYLPDFAnnotationPtr a = named(page, "a");
    const QList<Stroke> aBefore = strokesOf(a);
    const qsizetype count = page->annotations().size();
    const qsizetype records = v->undoManager()->undoRecords().size();
    Clock::setManual(true);
    QPointer<QYLGlobalLasso> l = present(v);
    loop(l, pv, kAOnly);
    recolour(l, { 1, 0, 0 }, 5);
    const QYLPDFAnnotationPtr n = allNamed(page, "a").last();
    l->doCancel(nullptr);
    processEvents();
    EXPECT_EQ(page->annotations().size(), count + 1);
    EXPECT_EQ(strokesOf(a), aBefore);
    EXPECT_TRUE(page->annotations().contains(n));
    // The old annotation is back as it was, so a record for it would be an undo step with no
    // visible effect.
    ASSERT_EQ(v->undoManager()->undoRecords().size(), records + 1) << "only the add";
    v->undoManager()->undo();
    processEvents();
    EXPECT_FALSE(page->annotations().contains(n));
    EXPECT_EQ(strokesOf(a), aBefore);
}

}
