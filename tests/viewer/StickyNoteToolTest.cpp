// The Note tool with a mouse, in a real viewer: a click is a tap that places the note's icon
// centred where it was, a short drag places it where the drag began, and Done adds it.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/editors/QYLStickyNoteEditor.h"
#include "annotations/editors/QYLUndoManager.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "tools/QYLRightToolBarView.h"
#include "ToolPickerDriver.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLScrollView.h"
#include "widgets/ViewGeometry.h"

#include <QApplication>
#include <QDir>
#include <QLineF>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class NoteTool : public ViewerFixture {
protected:
    RecordingViewer *openLayout(int layout)
    {
        PdfFixtures::DocumentSpec spec;
        spec.pages = { PdfFixtures::PageSpec(), PdfFixtures::PageSpec() };
        const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("notes%1.pdf").arg(layout));
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), layout);
        RecordingViewer *v = open(entityFor(path));
        EXPECT_TRUE(waitReady(v));
        processEvents(50);
        return v;
    }
    // The Note tool from the tool picker; its editor.
    static QYLStickyNoteEditor *pickNoteTool(RecordingViewer *v)
    {
        const bool picked = ToolPickerDriver::pickTool(v, 5);
        EXPECT_TRUE(picked);
        if (!picked) return nullptr;
        processEvents();
        return qobject_cast<QYLStickyNoteEditor *>(v->activeAnnotationEditor());
    }
    // Where a page point lies in the editor.
    static QPoint inEditor(QWidget *editor, QYLPDFPageView *pv, QPointF pagePoint)
    {
        return ViewGeometry::convertPoint(pv->convertPointFromPage(pagePoint), pv, editor).toPoint();
    }
    // The note's size in page units at the page view's zoom.
    static QSizeF noteSizeOnPage(QYLPDFPageView *pv)
    {
        const QSizeF size = QYLStickyNoteEditor::noteSize();
        const QPointF o = pv->convertPointToPage(QPointF(0, 0));
        return QSizeF(QLineF(o, pv->convertPointToPage(QPointF(size.width(), 0))).length(),
                      QLineF(o, pv->convertPointToPage(QPointF(0, size.height()))).length());
    }
    static QRectF rectOf(const QYLPDFAnnotationPtr &a) { return QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect"))); }
};

} // namespace

TEST_F(NoteTool, AClickPlacesTheNoteCentredThereAndDoneAddsIt)
{
    for (int layout : { 1, 2 }) {
        SCOPED_TRACE(layout);
        RecordingViewer *v = openLayout(layout);
        QYLPDFPageView *pv = v->currentPageView();
        ASSERT_TRUE(pv);
        const bool barsShown = v->rightToolBar()->visible();
        QPointer<QYLStickyNoteEditor> editor = pickNoteTool(v);
        ASSERT_TRUE(editor);
        const QPointF at(300, 500);
        QTest::mouseClick(editor, Qt::LeftButton, {}, inEditor(editor, pv, at));
        processEvents();
        // The click placed the note; it did not end the editor nor bring the bars back.
        ASSERT_EQ(v->activeAnnotationEditor(), editor.data());
        EXPECT_EQ(editor->editorState(), 1);
        EXPECT_FALSE(v->rightToolBar()->visible() && !barsShown);
        const QYLPDFAnnotationPtr note = editor->annotation();
        const QRectF rect = rectOf(note);
        EXPECT_NEAR(rect.center().x(), at.x(), 1);
        EXPECT_NEAR(rect.center().y(), at.y(), 1);
        const QSizeF size = noteSizeOnPage(pv);
        EXPECT_NEAR(rect.width(), size.width(), 0.5);
        EXPECT_NEAR(rect.height(), size.height(), 0.5);

        editor->doDone(nullptr);
        processEvents();
        EXPECT_TRUE(pv->page()->annotations().contains(note));
        EXPECT_EQ(note->subtypeName(), QStringLiteral("Text"));
        ASSERT_EQ(v->undoManager()->undoRecords().size(), 1);
        EXPECT_EQ(v->undoManager()->undoRecords()[0].action, 1);
    }
}

TEST_F(NoteTool, ASmallDragPlacesTheNoteWhereItBeganAndTheNextClickOutsideStartsAnother)
{
    RecordingViewer *v = openLayout(2);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    QPointer<QYLStickyNoteEditor> editor = pickNoteTool(v);
    ASSERT_TRUE(editor);
    const QPoint from = inEditor(editor, pv, QPointF(200, 600));
    QTest::mousePress(editor, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 4; ++i) QTest::mouseMove(editor, from + QPoint(2 * i, 2 * i));
    QTest::mouseRelease(editor, Qt::LeftButton, {}, from + QPoint(8, 8));
    ASSERT_EQ(v->activeAnnotationEditor(), editor.data());
    const QYLPDFAnnotationPtr first = editor->annotation();
    EXPECT_NEAR(rectOf(first).center().x(), 200, 1);
    EXPECT_NEAR(rectOf(first).center().y(), 600, 1);

    // A click away from it commits it and places the next note there.
    QTest::mouseClick(editor, Qt::LeftButton, {}, inEditor(editor, pv, QPointF(400, 300)));
    processEvents();
    EXPECT_TRUE(pv->page()->annotations().contains(first));
    const QYLPDFAnnotationPtr second = editor->annotation();
    ASSERT_NE(second, first);
    EXPECT_NEAR(rectOf(second).center().x(), 400, 1);
    EXPECT_NEAR(rectOf(second).center().y(), 300, 1);

    // A click on the note finishes editing: the second note is added too.
    QTest::mouseClick(editor, Qt::LeftButton, {}, inEditor(editor, pv, QPointF(400, 300)));
    processEvents();
    EXPECT_TRUE(editor.isNull() || v->activeAnnotationEditor() != editor.data());
    EXPECT_TRUE(pv->page()->annotations().contains(second));
    EXPECT_EQ(v->undoManager()->undoRecords().size(), 2);
}
