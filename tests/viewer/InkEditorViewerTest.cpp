// The ink editor presented by a real viewer over a page view: strokes drawn with the mouse
// reach the page's live ink layer (which records them without OpenGL), undo and redo keep
// the layer and the stroke lists together, zoom mode feeds a second layer the same calls,
// and Done commits one Ink with one undo step.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/layers/QYLAnnotationDrawable.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/drawers/QYLIconDrawers.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "annotations/layers/QYLInkEditingOverlayLayer.h"
#include "annotations/editors/QYLUndoManager.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/QYLColor.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLTiledView.h"

#include <QPointer>
#include <optional>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Shared set-up for the tests below. The mouse helpers send events to the editor widget laid over
// the page, while the results are read back from the editor's lists, the annotation and the layer
// held by the page view, so a test can compare what each side recorded.
class InkEditorInViewer : public ViewerFixture {
protected:
    RecordingViewer *openPage()
    {
        PdfFixtures::DocumentSpec spec;
        // This ink has a single stroke. The commit test depends on that to tell it from the new
        // ink, which has two, and the lasso test needs both this ink and the square below.
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Ink /Rect [290 290 410 460] /InkList [[300 300 400 450]] /NM (ink) >>";
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /NM (sq) >>";
        path = AppPaths::documents() + QStringLiteral("/ink.pdf");
        // These checks are EXPECT because gtest's ASSERT macros return without a value and so
        // cannot be used in a function that returns one. A failure is recorded, but the helper
        // carries on.
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
        RecordingViewer *v = open(entityFor(path), nullptr, 0);
        EXPECT_TRUE(waitReady(v));
        return v;
    }
    // Builds a new ink, makes an editor for it and presents it over the current page. The
    // realistic flag must agree in two places before the editor is made: the empty width list on
    // the annotation and the remembered pen style in the defaults.
    static QYLInkAnnotationEditor *presentNewInk(RecordingViewer *v, bool realistic)
    {
        QYLPDFAnnotationPtr a = QYLAnnotationBuilder::inkAnnotationWithColor(QYLColor::rgb(1, 0, 0), 3);
        if (realistic) a->setObject(QVariantList(), QStringLiteral("InkWidthList"));
        // A new pen ink takes the pen style remembered for its tool (normal without one).
        UserDefaults::standard().setObject(QStringLiteral("Toolbar-Ink"),
                                           QVariantMap { { QStringLiteral("NormalRealisticInk"), realistic ? 1 : 0 } });
        a->setIsNew(true);
        QYLPDFPageView *pv = v->currentPageView();
        auto *editor = dynamic_cast<QYLInkAnnotationEditor *>(QYLEditorFactory::editorForAnnot(a, QRectF(pv->rect()), nullptr, true));
        EXPECT_TRUE(editor);
        editor->presentEditorInDocument(v);
        processEvents();
        return editor;
    }
    // Presses, moves in twelve even steps and releases. Multiplying before dividing makes the last
    // step land exactly on the end point: from x 150 to 350 the first move is at 167, the sixth at
    // 250 and the twelfth at 350.
    static void stroke(QWidget *w, QPoint from, QPoint to)
    {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 12; ++i) QTest::mouseMove(w, from + (to - from) * i / 12, 5);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to, 5);
    }
    // The cast gives null when the page has no editing layer or one of another type, so callers
    // assert the result before using it.
    static QYLInkEditingOverlayLayer *liveLayer(QYLPDFPageView *pv)
    {
        return qobject_cast<QYLInkEditingOverlayLayer *>(pv->imageView()->editingLayer());
    }
    QString path;
};

TEST_F(InkEditorInViewer, StrokesReachTheLiveLayerAndUndoRedoKeepItWithTheLists)
{
    RecordingViewer *v = openPage();
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    QYLInkAnnotationEditor *editor = presentNewInk(v, true);
    QYLInkEditingOverlayLayer *layer = liveLayer(pv);
    ASSERT_TRUE(layer) << "a new ink gets the live ink layer";

    for (int y : { 200, 300, 400 }) stroke(editor, QPoint(150, y), QPoint(350, y));
    EXPECT_EQ(editor->pageView(), pv);
    ASSERT_EQ(editor->editingOverlay(), layer);
    ASSERT_EQ(editor->inkList().size(), 3);
    ASSERT_EQ(layer->actionList().size(), 3);
    // The layer's strokes start where the editor's do, in page space.
    for (int i = 0; i < 3; ++i) {
        // A stroke is stored as a flat list of x and y values, so its first two entries are the
        // starting point.
        const QVariantList s = editor->inkList()[i].toList();
        EXPECT_NEAR(layer->actionList()[i].first().pos().x(), s[0].toDouble(), 1e-3);
        EXPECT_NEAR(layer->actionList()[i].first().pos().y(), s[1].toDouble(), 1e-3);
    }
    // Three strokes less two undos leaves one, and the redo brings back the second. That gives two
    // live strokes and one still waiting to be redone, which the layer must show as well as the
    // editor's lists.
    editor->doUndo(nullptr);
    editor->doUndo(nullptr);
    editor->doRedo(nullptr);
    EXPECT_EQ(editor->inkList().size(), 2);
    EXPECT_EQ(editor->inkWidthList().size(), 2);
    EXPECT_EQ(layer->actionList().size(), 2);
    EXPECT_EQ(layer->redoActionList().size(), 1);
    // The annotation's own list has to follow undo and redo during the edit, before anything is
    // committed.
    EXPECT_EQ(editor->annotation()->objectForKey(QStringLiteral("InkList")).toList().size(), 2);
    editor->doCancel(nullptr);
}

TEST_F(InkEditorInViewer, ZoomModeFeedsBothLayersTheSameCalls)
{
    RecordingViewer *v = openPage();
    QYLPDFPageView *pv = v->currentPageView();
    QYLInkAnnotationEditor *editor = presentNewInk(v, true);
    // The zoomed pad's layer.
    QYLInkEditingOverlayLayer zoomed;
    // The editor is handed the address of a layer that lives on this test's stack, so it must not
    // be drawn into once the test body has returned.
    editor->setZoomedInkLayer(&zoomed);
    editor->setZoomMode(true);
    EXPECT_FALSE(editor->shouldContinuousAnnotating());
    stroke(editor, QPoint(150, 200), QPoint(350, 260));
    // A click without movement counts as a stroke of its own, hence two recorded actions after one
    // drag and one click.
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(200, 500));
    QYLInkEditingOverlayLayer *layer = liveLayer(pv);
    ASSERT_TRUE(layer);
    ASSERT_EQ(zoomed.actionList().size(), 2);
    // Comparing the whole lists checks the recorded contents of each stroke, not just how many
    // there are.
    EXPECT_EQ(layer->actionList(), zoomed.actionList());
    EXPECT_TRUE(layer->skipDrawWhenMoving());
    editor->doCancel(nullptr);
}

TEST_F(InkEditorInViewer, DoneCommitsOneInkWithOneUndoStep)
{
    RecordingViewer *v = openPage();
    QYLPDFPageView *pv = v->currentPageView();
    const QYLPDFPagePtr page = pv->page();
    // Both counts are taken before the editor is presented, so the later comparisons cover the
    // entire edit and not only the call to doDone.
    const qsizetype before = page->annotations().size();
    const qsizetype steps = v->undoManager()->undoRecords().size();
    // The editor is destroyed after Done. A QPointer turns null when that happens, which lets the
    // test check it without touching a dead object.
    QPointer<QYLInkAnnotationEditor> editor = presentNewInk(v, false);
    stroke(editor, QPoint(150, 200), QPoint(350, 260));
    stroke(editor, QPoint(150, 300), QPoint(350, 360));
    // Keeps the annotation reachable after the editor that holds it is gone.
    const QYLPDFAnnotationPtr a = editor->annotation();
    editor->doDone(nullptr);
    // Read before any events are processed, while the editor still exists.
    EXPECT_EQ(editor->editorState(), 1);
    processEvents();
    // Processing events does not always deliver deferred deletions, since Qt ties them to the
    // event loop level they were posted from. Sending them explicitly makes the null check below
    // dependable.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.isNull());
    EXPECT_EQ(page->annotations().size(), before + 1);
    EXPECT_TRUE(page->annotations().contains(a));
    EXPECT_EQ(a->objectForKey(QStringLiteral("InkList")).toList().size(), 2);
    ASSERT_EQ(v->undoManager()->undoRecords().size(), steps + 1);
    EXPECT_EQ(v->undoManager()->undoRecords().last().action, 1);

    // Saved into the file: read back, the new Ink holds both strokes as they were drawn.
    const QVariantList drawn = a->objectForKey(QStringLiteral("InkList")).toList();
    // Empty means the callback has not run yet, which keeps a save still in progress apart from
    // one that reported false.
    std::optional<bool> saved;
    v->saveChangeWithOption(0, [&](bool ok) { saved = ok; });
    ASSERT_TRUE(TestSupport::waitFor([&] { return saved.has_value(); }, 15000));
    ASSERT_TRUE(*saved);
    // Opens the written file as a separate document, so the values compared below come from disk
    // and not from the annotation in memory.
    const auto reread = QYLPDFDocument::create(path);
    ASSERT_TRUE(reread);
    QList<QVariantList> inks;
    for (const QYLPDFAnnotationPtr &x : reread->loadPage(0)->annotations())
        if (x->subtypeName() == QLatin1String("Ink")) inks << QYLPDFValue::resolved(x->objectForKey(QStringLiteral("InkList"))).toList();
    ASSERT_EQ(inks.size(), 2);
    // Picks the new ink by its stroke count, so the order of annotations in the file does not
    // matter. If the first ink has one stroke it is the fixture's, and the second is used.
    const QVariantList &mine = inks[0].size() == 2 ? inks[0] : inks[1];
    ASSERT_EQ(mine.size(), 2);
    for (int s = 0; s < 2; ++s) {
        const QVariantList want = drawn[s].toList(), got = QYLPDFValue::resolved(mine[s]).toList();
        ASSERT_EQ(got.size(), want.size()) << s;
        for (qsizetype i = 0; i < got.size(); ++i) EXPECT_NEAR(QYLPDFValue::resolved(got[i]).toDouble(), want[i].toDouble(), 1e-3);
    }
}

TEST_F(InkEditorInViewer, WhileALassoInkIsEditedTheGraphicLayerLeavesInksOut)
{
    RecordingViewer *v = openPage();
    QYLPDFPageView *pv = v->currentPageView();
    // Asks the page view afresh on each call, so the same helper serves before, during and after
    // the lasso edit.
    auto kinds = [&] {
        QStringList out;
        for (const QYLPDFAnnotationPtr &a : pv->graphicLayerAnnotations(false)) out << a->subtypeName();
        return out;
    };
    EXPECT_TRUE(kinds().contains(QStringLiteral("Ink")));
    // The lasso tool's editor over its LassoInk pseudo-annotation.
    const QYLPDFAnnotationPtr lasso = QYLAnnotationBuilder::lassoAnnotation();
    QPointer<QYLAnnotationEditor> editor = QYLEditorFactory::editorForAnnot(lasso, QRectF(pv->rect()), pv, true);
    ASSERT_TRUE(dynamic_cast<QYLGlobalLasso *>(editor.data()));
    editor->presentEditorInDocument(v);
    // Its drawer outlines the selection loop.
    pv->setEditingDrawer(std::make_shared<QYLAnnotationDrawable>(std::make_shared<QYLLassoDrawer>(), lasso));
    ASSERT_TRUE(pv->editingDrawer());
    const QStringList during = kinds();
    EXPECT_FALSE(during.contains(QStringLiteral("Ink")));
    // The square must stay, which shows that inks alone are left out and the layer has not simply
    // been emptied.
    EXPECT_TRUE(during.contains(QStringLiteral("Square")));
    pv->setEditingDrawer(nullptr);
    editor->doCancel(nullptr);
    processEvents();
    EXPECT_TRUE(kinds().contains(QStringLiteral("Ink")));
}

TEST_F(InkEditorInViewer, AZoomOfTheCanvasDropsTheLasso)
{
    PdfFixtures::DocumentSpec spec;
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Ink /Rect [290 290 410 460] /InkList [[300 300 400 450]] /NM (ink) >>";
    const QString path = AppPaths::documents() + QStringLiteral("/zoom.pdf");
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 2);
    RecordingViewer *v = open(entityFor(path), nullptr, 0);
    ASSERT_TRUE(waitReady(v));
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    QYLPDFAnnotationPtr ink;
    // Takes the ink from the loaded page, so the editor works on an existing annotation, unlike
    // the newly built ones in the other tests.
    for (const QYLPDFAnnotationPtr &a : pv->page()->annotations())
        if (a->subtypeName() == QLatin1String("Ink")) ink = a;
    ASSERT_TRUE(ink);
    QPointer<QYLAnnotationEditor> made = QYLEditorFactory::editorForAnnot(ink, QRectF(pv->rect()), pv, false);
    auto *editor = dynamic_cast<QYLInkAnnotationEditor *>(made.data());
    ASSERT_TRUE(editor);
    editor->presentEditorInDocument(v);
    processEvents();
    editor->setLassoMode(true);
    // Grows the ink's rectangle by 20 pixels on each side so that the lasso corners lie outside
    // it.
    const QRect r = editor->annotRectOnView().toAlignedRect().adjusted(-20, -20, 20, 20);
    QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, r.topLeft());
    // Each run of moves is measured from the top left corner, not from the previous corner. After
    // reaching one corner the pointer therefore jumps to a quarter of the way from the top left to
    // the next.
    for (const QPoint &p : { r.topRight(), r.bottomRight(), r.bottomLeft(), r.topLeft() + QPoint(0, 1) }) {
        for (int i = 1; i <= 4; ++i) QTest::mouseMove(editor, r.topLeft() + (p - r.topLeft()) * i / 4, 5);
    }
    QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, r.topLeft() + QPoint(0, 1), 5);
    processEvents(200);
    // Proves there is a selection to lose; otherwise the empty check at the end would pass without
    // a zoom.
    ASSERT_GE(editor->lassoPointArray().size(), 4);
    ASSERT_TRUE(v->canvas());
    // A pinch of two fingers on the canvas.
    static QPointingDevice *device = QTest::createTouchDevice();
    QWidget *top = editor->window();
    const QPoint c = editor->mapTo(top, editor->rect().center());
    bool zoomed = false;
    QTest::touchEvent(top, device).press(0, c - QPoint(30, 0)).press(1, c + QPoint(30, 0));
    // The fingers start 60 pixels apart and each moves 8 pixels outward per step, ending 220
    // apart, a spread of about 3.7 times.
    for (int i = 1; i <= 10; ++i) {
        QTest::touchEvent(top, device).move(0, c - QPoint(30 + 8 * i, 0)).move(1, c + QPoint(30 + 8 * i, 0));
        processEvents(5);
        // Remembers whether zooming was seen at any step, because the state is sampled during the
        // gesture and need not last beyond it.
        zoomed = zoomed || v->canvas()->isZooming();
    }
    // The release points match the last move: 30 + 8 * 10 = 110 pixels either side of the centre.
    QTest::touchEvent(top, device).release(0, c - QPoint(110, 0)).release(1, c + QPoint(110, 0));
    processEvents(100);
    ASSERT_TRUE(zoomed);
    EXPECT_TRUE(editor->lassoPointArray().isEmpty());
    // Only the drawn loop is dropped. The editor stays in lasso mode, ready for another selection.
    EXPECT_EQ(editor->inkMode(), QYLInkAnnotationEditor::LassoMode);
    editor->doCancel(nullptr);
}

} // namespace
