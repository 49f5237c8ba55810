// An annotation editor presented by a real viewer over a page view: commits, cancel and
// delete record their steps in the viewer's undo manager.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLUndoManager.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Test fixture that writes a document with two squares, opens it in a real viewer and drives an
// editor with synthesized mouse events. A test presents an editor on an annotation, may drag in
// it, ends it with doDone or doDelete, and calls settle() so that the editor is destroyed. It then
// reads the annotation's Rect, the page's annotation list and the undo records.
class EditorInViewer : public ViewerFixture {
protected:
    // The squares do not overlap and carry different NM names, so a test can pick one and leave
    // the other untouched. The layout setting is written before open(), so the viewer starts with
    // it. Checks here are EXPECT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    RecordingViewer *openSquares()
    {
        PdfFixtures::DocumentSpec spec;
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [100 100 300 300] /NM (a) >>";
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [350 400 450 500] /NM (b) >>";
        const QString path = AppPaths::documents() + QStringLiteral("/squares.pdf");
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
        RecordingViewer *v = open(entityFor(path), nullptr, 0);
        EXPECT_TRUE(waitReady(v));
        return v;
    }
    // Scans the page's annotations and returns the first whose NM entry matches, or null when none
    // does; the tests assert on the result before using it.
    static QYLPDFAnnotationPtr named(const QYLPDFPagePtr &page, const char *nm)
    {
        for (const QYLPDFAnnotationPtr &a : page->annotations())
            if (a->objectForKey(QStringLiteral("NM")).toString() == QLatin1String(nm)) return a;
        return nullptr;
    }
    // An existing annotation is edited with its page view handed to the factory; a new one gets a
    // null page view but the same rectangle. The viewer must already have a current page view,
    // because its rect is read without a check.
    static QYLAnnotationEditor *present(RecordingViewer *v, const QYLPDFAnnotationPtr &a, bool isNew)
    {
        QYLPDFPageView *pv = v->currentPageView();
        QYLAnnotationEditor *editor = QYLEditorFactory::editorForAnnot(a, QRectF(pv->rect()), isNew ? nullptr : pv, isNew);
        editor->presentEditorInDocument(v);
        processEvents();
        return editor;
    }
    static void settle()
    {
        processEvents();
        // Objects released with deleteLater() wait for control to return to the event loop, which
        // does not happen inside a test body. Delivering the DeferredDelete events by hand
        // destroys the editor now, so a QPointer to it can be checked for null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static void drag(QWidget *w, QPoint from, QPoint to)
    {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        // Eight moves make it a real drag instead of one jump. Points are computed from the start,
        // so rounding does not add up: a 40 pixel drag moves 5 pixels a step, and step 8 lands
        // exactly on the end point.
        for (int i = 1; i <= 8; ++i) QTest::mouseMove(w, from + (to - from) * i / 8);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
    }
};

TEST_F(EditorInViewer, CommitRecordsAddAndEditStepsAndNothingForAnUnchangedAnnotation)
{
    RecordingViewer *v = openSquares();
    ASSERT_TRUE(v->undoManager());
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    const QYLPDFPagePtr page = pv->page();
    const QYLPDFAnnotationPtr a = named(page, "a");
    ASSERT_TRUE(a);

    // Unchanged: no step.
    QPointer<QYLAnnotationEditor> editor = present(v, a, false);
    EXPECT_EQ(v->activeAnnotationEditor(), editor.data());
    EXPECT_EQ(editor->parentWidget(), pv);
    editor->doDone(nullptr);
    settle();
    EXPECT_TRUE(editor.isNull());
    EXPECT_EQ(v->activeAnnotationEditor(), nullptr);
    // Opening an editor and finishing it without a change must leave nothing to undo. This also
    // gives the next part an empty undo list to count from.
    EXPECT_FALSE(v->undoManager()->canUndo());

    // Moved with the mouse: one edit step whose snapshot is the state before.
    editor = present(v, a, false);
    const QRectF before = QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect")));
    // Pressing at the centre, away from the edges, moves the square and does not resize it. The
    // width and height checks below rely on that.
    const QPoint centre = editor->annotRectOnView().center().toPoint();
    drag(editor, centre, centre + QPoint(40, 0));
    const QRectF after = QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect")));
    // The drag is 40 view pixels, and the distance in page units depends on the zoom, so the test
    // checks the direction and not an exact amount.
    EXPECT_GT(after.x(), before.x());
    EXPECT_NEAR(after.width(), before.width(), 1e-3);
    EXPECT_NEAR(after.height(), before.height(), 1e-3);
    editor->doDone(nullptr);
    settle();
    // An assertion, because the next lines index record 0. In these records action 2 is an edit, 1
    // an add and 0 a delete.
    ASSERT_EQ(v->undoManager()->undoRecords().size(), 1);
    EXPECT_EQ(v->undoManager()->undoRecords()[0].action, 2);
    EXPECT_EQ(v->undoManager()->undoRecords()[0].target, a);
    // Undo puts the square back where it was.
    v->undoManager()->undo();
    EXPECT_EQ(QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect"))), before);
    // Redo restores the moved rectangle and puts the edit back among the undo records, which is
    // why the add below is expected at index 1 of 2.
    v->undoManager()->redo();
    EXPECT_EQ(QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect"))), after);

    // A new square dragged out on the page: one add step.
    const QYLPDFAnnotationPtr fresh = QYLPDFAnnotation::create(QStringLiteral("Square"));
    fresh->setIsEmpty(true);
    editor = present(v, fresh, true);
    // State 0 is an editor whose shape has not been placed yet, so the drag that follows draws the
    // square: 80 by 60 pixels in the editor's own coordinates.
    EXPECT_EQ(editor->editorState(), 0);
    drag(editor, QPoint(60, 60), QPoint(140, 120));
    editor->doDone(nullptr);
    settle();
    // The annotation was created without a page, so finding it in the page's list shows that the
    // commit put it there.
    EXPECT_TRUE(page->annotations().contains(fresh));
    ASSERT_EQ(v->undoManager()->undoRecords().size(), 2);
    EXPECT_EQ(v->undoManager()->undoRecords()[1].action, 1);
}

TEST_F(EditorInViewer, DeleteRecordsOneStepAndKeepsTheUnrelatedOneBeforeIt)
{
    RecordingViewer *v = openSquares();
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    const QYLPDFPagePtr page = pv->page();
    const QYLPDFAnnotationPtr a = named(page, "a"), b = named(page, "b");
    ASSERT_TRUE(a && b);
    QPointer<QYLAnnotationEditor> editor = present(v, a, false);
    const QPoint centre = editor->annotRectOnView().center().toPoint();
    drag(editor, centre, centre + QPoint(20, 20));
    editor->doDone(nullptr);
    settle();
    // The edit of the first square is the unrelated step that must survive the deletion below.
    ASSERT_EQ(v->undoManager()->undoRecords().size(), 1);

    editor = present(v, b, false);
    editor->doDelete(nullptr);
    settle();
    EXPECT_TRUE(editor.isNull());
    EXPECT_FALSE(page->annotations().contains(b));
    ASSERT_EQ(v->undoManager()->undoRecords().size(), 2);
    // Records run from oldest to newest, so the edit stays at index 0 and the delete is appended
    // at index 1. One undo then reverts the delete alone and brings the second square back.
    EXPECT_EQ(v->undoManager()->undoRecords()[0].target, a);
    EXPECT_EQ(v->undoManager()->undoRecords()[1].action, 0);
    v->undoManager()->undo();
    EXPECT_TRUE(page->annotations().contains(b));
}

// Covers editors that lie over the whole canvas and start without a page. Both pages have views at
// the same time, so a drag can start on either one, and the tests check which page the editor
// attaches to.
class EditorOnCanvas : public EditorInViewer {
protected:
    RecordingViewer *openTwoPages()
    {
        PdfFixtures::DocumentSpec spec;
        spec.pages[0].size = QSizeF(400, 300);
        spec.pages << PdfFixtures::PageSpec().withSize(QSizeF(400, 300));
        const QString path = AppPaths::documents() + QStringLiteral("/two.pdf");
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 2);
        RecordingViewer *v = open(entityFor(path), nullptr, 0);
        EXPECT_TRUE(waitReady(v));
        return v;
    }
    static QYLPDFPageView *viewOf(RecordingViewer *v, qint64 n)
    {
        for (QYLPDFPageView *pv : v->loadedPageViews())
            if (pv->pageNumber() == n) return pv;
        return nullptr;
    }
    // Takes a position as a fraction of the page view: { 0.2, 0.2 } on a view of 1000 by 750 is
    // (200, 150). It goes through global coordinates because the editor's parent is the canvas and
    // not the page view.
    static QPoint inEditor(QWidget *editor, QYLPDFPageView *pv, QPointF at)
    {
        return editor->mapFromGlobal(pv->mapToGlobal(QPointF(pv->width() * at.x(), pv->height() * at.y()))).toPoint();
    }
    // Unlike present(), this passes the canvas rectangle and no page view, so the page is settled
    // by where the first drag takes place.
    QYLAnnotationEditor *presentNew(RecordingViewer *v, const char *subtype)
    {
        const QYLPDFAnnotationPtr fresh = QYLPDFAnnotation::create(QString::fromLatin1(subtype));
        fresh->setIsEmpty(true);
        QYLAnnotationEditor *editor = QYLEditorFactory::editorForAnnot(fresh, QRectF(v->canvas()->rect()), nullptr, true);
        editor->presentEditorInDocument(v);
        processEvents();
        return editor;
    }
};

TEST_F(EditorOnCanvas, ASquareFinishedOnOnePageIsCommittedThereWhenTheNextStartsOnAnother)
{
    RecordingViewer *v = openTwoPages();
    QYLPDFPageView *one = viewOf(v, 0), *two = viewOf(v, 1);
    ASSERT_TRUE(one && two);
    QYLAnnotationEditor *editor = presentNew(v, "Square");
    EXPECT_EQ(editor->parentWidget(), v->canvas());
    EXPECT_EQ(editor->pageView(), nullptr);
    drag(editor, inEditor(editor, one, { 0.2, 0.2 }), inEditor(editor, one, { 0.5, 0.6 }));
    EXPECT_EQ(editor->pageView(), one);
    // Kept before the second drag, because after it the editor holds a different annotation.
    const QYLPDFAnnotationPtr first = editor->annotation();
    const QVariant firstRect = first->objectForKey(QStringLiteral("Rect"));
    drag(editor, inEditor(editor, two, { 0.3, 0.3 }), inEditor(editor, two, { 0.6, 0.7 }));
    EXPECT_EQ(editor->pageView(), two);
    EXPECT_TRUE(one->page()->annotations().contains(first));
    // The drag on the second page must start a new square and leave the finished one's rectangle
    // alone.
    EXPECT_TRUE(QYLPDFValue::equals(first->objectForKey(QStringLiteral("Rect")), firstRect));
    const QYLPDFAnnotationPtr second = editor->annotation();
    ASSERT_NE(second, first);
    // One record, for the first square: the second is still being edited and is committed by
    // doDone below.
    EXPECT_EQ(v->undoManager()->undoRecords().size(), 1);
    editor->doDone(nullptr);
    settle();
    EXPECT_TRUE(two->page()->annotations().contains(second));
    EXPECT_FALSE(one->page()->annotations().contains(second));
}

TEST_F(EditorOnCanvas, APlacedStampNeverChangesPage)
{
    RecordingViewer *v = openTwoPages();
    QYLPDFPageView *one = viewOf(v, 0), *two = viewOf(v, 1);
    ASSERT_TRUE(one && two);
    QYLAnnotationEditor *editor = presentNew(v, "Stamp");
    drag(editor, inEditor(editor, one, { 0.2, 0.2 }), inEditor(editor, one, { 0.4, 0.4 }));
    ASSERT_EQ(editor->pageView(), one);
    editor->setEditorState(1); // placed, as the stamp editor does
    const QYLPDFAnnotationPtr stamp = editor->annotation();
    drag(editor, inEditor(editor, two, { 0.5, 0.5 }), inEditor(editor, two, { 0.6, 0.6 }));
    EXPECT_EQ(editor->pageView(), one);
    EXPECT_EQ(editor->annotation(), stamp);
    EXPECT_FALSE(two->page()->annotations().contains(stamp));
    // The stamp is on neither page because the test never finishes the editor; placing it is not a
    // commit.
    EXPECT_FALSE(one->page()->annotations().contains(stamp));

    // A drag outside it on its own page moves it; no new stamp starts.
    const QRectF before = QYLRectFromNumberArray(stamp->objectForKey(QStringLiteral("Rect")));
    // The stamp was drawn between about 0.2 and 0.4 of the page, so this drag starts well outside
    // it. A larger x with the same width shows that it was moved and not drawn again.
    drag(editor, inEditor(editor, one, { 0.8, 0.8 }), inEditor(editor, one, { 0.9, 0.8 }));
    EXPECT_EQ(editor->annotation(), stamp);
    const QRectF after = QYLRectFromNumberArray(stamp->objectForKey(QStringLiteral("Rect")));
    EXPECT_GT(after.x(), before.x());
    EXPECT_NEAR(after.width(), before.width(), 1e-3);
}

} // namespace
