// The page-wide eraser over a real viewer: a mouse drag across a page removes the touched
// strokes 0.1 s after the release, and undo, redo, done and cancel step through the passes.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLGlobalErase.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLDatabaseManager.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLTiledView.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "viewer/QYLPageOverlayView.h"
#include "widgets/VUQLoadingView.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kInkList = QStringLiteral("InkList");

class GlobalEraseInViewer : public ViewerFixture {
protected:
    void TearDown() override
    {
        Clock::setManual(false);
        ViewerFixture::TearDown();
    }
    // A stroke at x from y = 390 to 410, a point every half point, so that a horizontal drag
    // through y = 400 meets one of its points inside the one-point-high erase bounds.
    static QByteArray verticalStroke(int x)
    {
        QByteArray out;
        for (int i = 0; i <= 40; ++i) out += QByteArray::number(x) + ' ' + QByteArray::number(390 + i * 0.5) + ' ';
        return out;
    }
    RecordingViewer *openInks()
    {
        PdfFixtures::DocumentSpec spec;
        // Two inks, each with a stroke across y = 400 and one far away.
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Ink /Rect [90 90 510 710] /NM (a) /InkList [["
                                         + verticalStroke(100) + "] [500 100 500 120]] >>";
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Ink /Rect [190 90 310 710] /NM (b) /InkList [["
                                         + verticalStroke(300) + "] [200 700 210 700]] >>";
        spec.pages << PdfFixtures::PageSpec().withAnnotation("<< /Type /Annot /Subtype /Ink /Rect [90 90 510 710] /NM (c) /InkList [["
                                                             + verticalStroke(200) + "] [500 100 500 120]] >>");
        const QString path = AppPaths::documents() + QStringLiteral("/inks.pdf");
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
    static qsizetype strokes(const QYLPDFAnnotationPtr &a) { return a->objectForKey(kInkList).toList().size(); }
    // The strokes of the annotation as the page's rows in the cache database hold them; -1
    // when the page has no row of it.
    static qsizetype storedStrokes(RecordingViewer *v, const char *nm)
    {
        const QYLDatabaseManagerPtr db = v->document()->dbManager();
        if (!db) return -1;
        for (const QYLPDFAnnotationPtr &a : db->annotationsAtPage(0))
            if (a->objectForKey(QStringLiteral("NM")).toString() == QLatin1String(nm)) return strokes(a);
        return -1;
    }

    QYLGlobalErase *present(RecordingViewer *v)
    {
        QYLPDFPageView *pv = v->currentPageView();
        QYLAnnotationEditor *made = QYLEditorFactory::editorForAnnot(QYLAnnotationBuilder::eraseAnnotation(), QRectF(pv->rect()), nullptr, true);
        made->presentEditorInDocument(v);
        processEvents();
        auto *eraser = dynamic_cast<QYLGlobalErase *>(made);
        EXPECT_TRUE(eraser);
        return eraser;
    }
    // A horizontal mouse drag across the page at page height y, from page x0 to x1.
    static void dragAcross(QYLGlobalErase *e, QYLPDFPageView *pv, double y, double x0, double x1)
    {
        // The first press takes the page under the pointer.
        const QPoint centre = e->mapFromGlobal(pv->mapToGlobal(pv->rect().center()));
        if (!e->pageView()) {
            QTest::mouseClick(e, Qt::LeftButton, Qt::NoModifier, centre);
        }
        ASSERT_TRUE(e->pageView());
        const QPoint from = e->convertFromPagePoint(QPointF(x0, y)).toPoint();
        const QPoint to = e->convertFromPagePoint(QPointF(x1, y)).toPoint();
        QTest::mousePress(e, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 20; ++i) QTest::mouseMove(e, from + (to - from) * i / 20);
        QTest::mouseRelease(e, Qt::LeftButton, Qt::NoModifier, to);
    }
};

TEST_F(GlobalEraseInViewer, ADragErasesTheTouchedStrokesOfEveryInkAfterTheDelayAndUndoRedoStepThrough)
{
    RecordingViewer *v = openInks();
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    const QYLPDFPagePtr page = pv->page();
    const QYLPDFAnnotationPtr a = named(page, "a"), b = named(page, "b");
    ASSERT_TRUE(a && b);
    Clock::setManual(true);
    QPointer<QYLGlobalErase> e = present(v);
    ASSERT_TRUE(e);

    dragAcross(e, pv, 400, 50, 350);
    ASSERT_EQ(e->inkAnnotations().size(), 2);
    // Between the release and the pass the indicator shows and nothing is gone yet.
    EXPECT_TRUE(e->activityIndicator()->isVisible());
    EXPECT_EQ(strokes(a), 2);
    EXPECT_EQ(strokes(b), 2);
    Clock::advance(100);
    EXPECT_FALSE(e->activityIndicator()->isVisible());
    EXPECT_TRUE(e->trail().isNull());
    EXPECT_EQ(strokes(a), 1);
    EXPECT_EQ(strokes(b), 1);
    EXPECT_TRUE(e->canUndo());

    // A pass that touches nothing pushes no record.
    dragAcross(e, pv, 600, 400, 450);
    Clock::advance(100);
    EXPECT_TRUE(e->trail().isNull());
    e->doUndo(nullptr);
    EXPECT_FALSE(e->canUndo());
    EXPECT_EQ(strokes(a), 2);
    EXPECT_EQ(strokes(b), 2);
    ASSERT_TRUE(e->canRedo());
    e->doRedo(nullptr);
    EXPECT_EQ(strokes(a), 1);
    EXPECT_EQ(strokes(b), 1);
    // Undo and redo store what they show.
    EXPECT_EQ(storedStrokes(v, "a"), 1);
    EXPECT_EQ(storedStrokes(v, "b"), 1);

    // Undo, then done: the page stores what is shown.
    e->doUndo(nullptr);
    e->doDone(nullptr);
    processEvents();
    EXPECT_EQ(strokes(a), 2);
    EXPECT_FALSE(a->hasChange());
    EXPECT_EQ(storedStrokes(v, "a"), 2);
    EXPECT_EQ(storedStrokes(v, "b"), 2);
}

TEST_F(GlobalEraseInViewer, CancelAfterTwoPassesAndAnUndoRestoresTheStateAtArrival)
{
    RecordingViewer *v = openInks();
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    const QYLPDFAnnotationPtr a = named(pv->page(), "a"), b = named(pv->page(), "b");
    ASSERT_TRUE(a && b);
    Clock::setManual(true);
    QPointer<QYLGlobalErase> e = present(v);
    dragAcross(e, pv, 400, 50, 150);
    Clock::advance(100);
    dragAcross(e, pv, 400, 250, 350);
    Clock::advance(100);
    EXPECT_EQ(strokes(a), 1);
    EXPECT_EQ(strokes(b), 1);
    // The undo stores the page in the state after the first pass.
    e->doUndo(nullptr);
    EXPECT_EQ(strokes(b), 2);
    EXPECT_EQ(storedStrokes(v, "a"), 1);
    e->doCancel(nullptr);
    processEvents();
    EXPECT_EQ(strokes(a), 2);
    EXPECT_EQ(strokes(b), 2);
    // What the undo stored is stored back in the state at arrival.
    EXPECT_FALSE(a->hasChange());
    EXPECT_EQ(storedStrokes(v, "a"), 2);
}

TEST_F(GlobalEraseInViewer, UndoAfterMovingToPageTwoStepsBackThroughThePagesGoingToPageOneWhenItIsScrolledOut)
{
    RecordingViewer *v = openInks();
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    const QYLPDFAnnotationPtr a = named(pv->page(), "a");
    ASSERT_TRUE(a);
    Clock::setManual(true);
    QPointer<QYLGlobalErase> e = present(v);
    dragAcross(e, pv, 400, 50, 150);
    Clock::advance(100);
    EXPECT_EQ(strokes(a), 1);

    v->gotoPage(1, false);
    processEvents();
    QYLPDFPageView *pv2 = v->currentPageView();
    ASSERT_TRUE(pv2 && pv2->page() && pv2->page()->pageNumber() == 1);
    const QYLPDFAnnotationPtr c = named(pv2->page(), "c");
    ASSERT_TRUE(c);
    // The drag begins on page 2's view: the eraser moves there, storing page 1.
    const QPoint from = e->mapFromGlobal(pv2->mapToGlobal(pv2->rect().center()));
    QTest::mousePress(e, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseRelease(e, Qt::LeftButton, Qt::NoModifier, from);
    ASSERT_EQ(e->pageView(), pv2);
    EXPECT_EQ(storedStrokes(v, "a"), 1);
    // The pseudo-annotation stays empty: the page change commits nothing for it.
    for (const QYLPDFAnnotationPtr &x : pv->page()->annotations()) EXPECT_NE(x->type(), QYLAnnotType::EraseInk);
    dragAcross(e, pv2, 400, 150, 250);
    Clock::advance(100);
    EXPECT_EQ(strokes(c), 1);
    const bool pageOneLoaded = v->pageViewForPageNumber(0) != nullptr;

    e->doUndo(nullptr);   // page 2's pass
    EXPECT_EQ(strokes(c), 2);
    e->doUndo(nullptr);   // the page change: back on page 1, its pass still done
    ASSERT_TRUE(e->pageView() && e->pageView()->page());
    EXPECT_EQ(e->pageView()->page()->pageNumber(), 0);
    if (!pageOneLoaded) {
        EXPECT_EQ(v->currentPage(), 0);
    }
    EXPECT_EQ(strokes(a), 1);
    ASSERT_TRUE(e->canUndo());
    e->doUndo(nullptr);   // page 1's pass
    EXPECT_EQ(strokes(a), 2);
    EXPECT_FALSE(e->canUndo());
    e->doDone(nullptr);
    processEvents();
    EXPECT_EQ(storedStrokes(v, "a"), 2);
}

TEST_F(GlobalEraseInViewer, ASignatureUnderTheDragStaysOnItsPageAndAfterAPageChangeWhileHighlighterInkGoesWithTheMarkupLayerRedrawn)
{
    PdfFixtures::DocumentSpec spec;
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Ink /Rect [90 90 510 710] /NM (sig) /InkSignature true /InkList [["
                                     + verticalStroke(100) + "]] >>";
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Ink /Rect [190 90 310 710] /NM (hl) /InkHighlighter true /InkList [["
                                     + verticalStroke(200) + "] [200 700 210 700]] >>";
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Ink /Rect [290 90 310 710] /NM (pen) /InkList [[" + verticalStroke(300)
                                     + "]] >>";
    spec.pages << PdfFixtures::PageSpec().withAnnotation("<< /Type /Annot /Subtype /Ink /Rect [90 90 510 710] /NM (c) /InkList [["
                                                         + verticalStroke(200) + "]] >>");
    const QString path = AppPaths::documents() + QStringLiteral("/signed.pdf");
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
    RecordingViewer *v = open(entityFor(path), nullptr, 0);
    ASSERT_TRUE(waitReady(v));
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv && pv->imageView());
    const QYLPDFAnnotationPtr sig = named(pv->page(), "sig"), hl = named(pv->page(), "hl"), pen = named(pv->page(), "pen");
    ASSERT_TRUE(sig && hl && pen);
    ASSERT_TRUE(sig->isInkSignatureAnnotation());
    ASSERT_TRUE(hl->isInkHighlighterAnnotation());
    Clock::setManual(true);
    QPointer<QYLGlobalErase> e = present(v);
    ASSERT_TRUE(e);

    const auto markupBefore = pv->imageView()->textMarkupDrawable();
    dragAcross(e, pv, 400, 50, 350);
    // Pen ink first, then the markup list's highlighter; never the signature.
    ASSERT_EQ(e->inkAnnotations().size(), 2);
    EXPECT_EQ(e->inkAnnotations()[0], pen);
    EXPECT_EQ(e->inkAnnotations()[1], hl);
    EXPECT_TRUE(e->hasMarkupInks());
    Clock::advance(100);
    EXPECT_EQ(strokes(sig), 1);
    EXPECT_EQ(strokes(hl), 1);
    EXPECT_EQ(strokes(pen), 0);
    // The markup layer got new drawers for the erased highlighter.
    const auto markupAfter = pv->imageView()->textMarkupDrawable();
    ASSERT_FALSE(markupAfter.empty());
    EXPECT_TRUE(markupBefore.empty() || markupAfter.front() != markupBefore.front());

    // Away to page 2 and back: the signature is still out of reach.
    v->gotoPage(1, false);
    processEvents();
    QYLPDFPageView *pv2 = v->currentPageView();
    ASSERT_TRUE(pv2 && pv2->page() && pv2->page()->pageNumber() == 1);
    // A click on page 2's view takes the eraser there.
    QTest::mouseClick(e, Qt::LeftButton, Qt::NoModifier, e->mapFromGlobal(pv2->mapToGlobal(pv2->rect().center())));
    ASSERT_EQ(e->pageView(), pv2);
    dragAcross(e, pv2, 400, 150, 250);
    Clock::advance(100);
    v->gotoPage(0, false);
    processEvents();
    QYLPDFPageView *back = v->currentPageView();
    ASSERT_TRUE(back && back->page() && back->page()->pageNumber() == 0);
    QTest::mouseClick(e, Qt::LeftButton, Qt::NoModifier, e->mapFromGlobal(back->mapToGlobal(back->rect().center())));
    dragAcross(e, back, 400, 50, 150);
    Clock::advance(100);
    ASSERT_TRUE(e->pageView() && e->pageView()->page());
    EXPECT_EQ(e->pageView()->page()->pageNumber(), 0);
    EXPECT_FALSE(e->inkAnnotations().contains(sig));
    EXPECT_EQ(strokes(sig), 1);
    e->doDone(nullptr);
    processEvents();
    EXPECT_EQ(storedStrokes(v, "sig"), 1);
    EXPECT_EQ(storedStrokes(v, "hl"), 1);
    EXPECT_EQ(storedStrokes(v, "pen"), 0);
}

}
