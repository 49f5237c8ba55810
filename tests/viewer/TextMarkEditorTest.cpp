// The text markup editor over a page of two lines of text in a real viewer, driven by real
// mouse events: drags and taps select whole words, one gesture's rectangles replace each
// other, each markup is committed, and cancel, undo and redo act on this editor's markups
// only.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/drawers/QYLAnnotationDrawers.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLTextMarkAnnotationEditor.h"
#include "annotations/editors/QYLUndoManager.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/BBMenuItem.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace PdfFixtures;

namespace {

// "Hello brave new world" (baseline 700) and "second line here" (baseline 660) in Helvetica
// 20: Hello 72–117.6, brave 123.1–173.1, new 178.7–215.4, world 220.9–268.7; second
// 72–136.5, line 141.0–172.2, here 177.7–213.3.
const QByteArray kTwoLines = textContent({ TextRun { 72, 700, 20, "Hello brave new world" }, TextRun { 72, 660, 20, "second line here" } });

// The fixture opens one document and leaves the editor to each test. The page view and page are
// read again by present(), but the count of annotations is taken once, on the first page, so
// added() has meaning only while that page is current.
class TextMarkEditorTest : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        // Registers the drawers in a process-wide factory; TearDown() clears it again.
        QYLAnnotationDrawers::install();
        DocumentSpec spec;
        spec.pages[0].content = kTwoLines;
        // This square is there before any test starts, so it is included in the starting count and
        // added() skips it. The undo test also uses it as an unrelated annotation.
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [300 400 400 500] /NM (sq) >>";
        // A second page without any text.
        spec.pages << PageSpec();
        const QString path = AppPaths::documents() + QStringLiteral("/markup.pdf");
        ASSERT_TRUE(writePdf(path, spec));
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
        viewer = open(entityFor(path), nullptr, 0);
        ASSERT_TRUE(waitReady(viewer));
        // Until the window's first resize has settled the page views may be laid out anew.
        QPointer<QYLPDFPageView> seen;
        // Stable means that two looks in a row, 250 ms apart, find the same page view. The first
        // look never counts, because nothing has been seen yet. The weak pointer turns null when a
        // view is deleted, so a new view at the same address is not taken for the old one.
        TestSupport::waitFor([&] {
            processEvents(250);
            QYLPDFPageView *now = viewer->currentPageView();
            const bool stable = now && now == seen.data();
            seen = now;
            return stable;
        }, 8000);
        pv = viewer->currentPageView();
        ASSERT_TRUE(pv);
        page = pv->page();
        before = page->annotations().size();
    }
    void TearDown() override
    {
        // The viewer's fixture goes down first, while the drawers are still installed; the shared
        // factory is emptied afterwards so that it does not carry over into other tests.
        ViewerFixture::TearDown();
        QYLDrawerFactory::setFactory({});
    }
    // The editor over the current page view.
    QYLTextMarkAnnotationEditor *present()
    {
        // Read anew, because a test may have turned the page since SetUp().
        pv = viewer->currentPageView();
        page = pv->page();
        // An empty new markup, as the tool makes it.
        const QYLPDFAnnotationPtr fresh = QYLAnnotationBuilder::highlightAnnotationInPage(page);
        fresh->setIsEmpty(true);
        fresh->setIsNew(true);
        // The final true opens the editor for continued marking, where each finished markup is
        // followed by a fresh one. A null result from the cast means the factory chose another
        // kind of editor.
        auto *e = qobject_cast<QYLTextMarkAnnotationEditor *>(QYLEditorFactory::editorForAnnot(fresh, QRectF(pv->rect()), pv, true));
        EXPECT_TRUE(e);
        if (!e) return nullptr;
        e->presentEditorInDocument(viewer);
        processEvents();
        return e;
    }
    QPoint at(QYLTextMarkAnnotationEditor *e, const QPointF &pagePoint) const { return e->convertFromPagePoint(pagePoint).toPoint(); }
    void press(QYLTextMarkAnnotationEditor *e, const QPointF &p) { QTest::mousePress(e, Qt::LeftButton, Qt::NoModifier, at(e, p)); }
    void moveTo(QYLTextMarkAnnotationEditor *e, const QPointF &from, const QPointF &to)
    {
        // Six evenly spaced moves, the last exactly on the target. From x 95 to 245 they go to
        // 120, 145, 170, 195, 220 and 245, so the words in between are passed over as in a real
        // drag.
        for (int i = 1; i <= 6; ++i) QTest::mouseMove(e, at(e, from + (to - from) * i / 6));
    }
    void release(QYLTextMarkAnnotationEditor *e, const QPointF &p) { QTest::mouseRelease(e, Qt::LeftButton, Qt::NoModifier, at(e, p)); }
    void drag(QYLTextMarkAnnotationEditor *e, const QPointF &from, const QPointF &to)
    {
        // The three steps also exist separately, so a test can look at the rectangles while the
        // button is still down.
        press(e, from);
        moveTo(e, from, to);
        release(e, to);
    }
    void tap(QYLTextMarkAnnotationEditor *e, const QPointF &p) { QTest::mouseClick(e, Qt::LeftButton, Qt::NoModifier, at(e, p)); }
    static QList<QRectF> rectsOf(const QYLPDFAnnotationPtr &a) { return QYLQuadPointsToRects(a->objectForKey(QStringLiteral("QuadPoints"))); }
    // Relies on new annotations being appended: whatever follows the starting count was added by
    // the test, oldest first.
    QList<QYLPDFAnnotationPtr> added() const { return page->annotations().mid(before); }

    RecordingViewer *viewer = nullptr;
    QYLPDFPageView *pv = nullptr;
    QYLPDFPagePtr page;
    qsizetype before = 0;
};

} // namespace

TEST_F(TextMarkEditorTest, ADragFromMidWordToMidWordMarksBothWordsWholeAndAllBetween)
{
    QYLTextMarkAnnotationEditor *e = present();
    ASSERT_TRUE(e);
    EXPECT_EQ(viewer->activeAnnotationEditor(), e);
    // Starts at x 148, inside "brave" (123.1–173.1), and ends at x 156 on the second line, inside
    // "line" (141.0–172.2). Both ends must grow to whole words.
    drag(e, QPointF(148, 707), QPointF(156, 667));
    ASSERT_EQ(added().size(), 1);
    const QYLPDFAnnotationPtr markup = added().first();
    EXPECT_EQ(markup->subtypeName(), QStringLiteral("Highlight"));
    const QList<QRectF> rects = rectsOf(markup);
    ASSERT_EQ(rects.size(), 2);
    // From the start of "brave" to the end of the first line, and the second line up to
    // the end of "line".
    EXPECT_NEAR(rects[0].left(), 123.1, 1.0);
    EXPECT_NEAR(rects[0].right(), 268.7, 1.0);
    EXPECT_NEAR(rects[1].left(), 72, 1.0);
    EXPECT_NEAR(rects[1].right(), 172.2, 1.0);
    const QRectF rect = QYLRectFromNumberArray(markup->objectForKey(QStringLiteral("Rect")));
    // "Rect" encloses both line rectangles: the left edge comes from the second line (72 against
    // 123.1), the right edge from the first (268.7 against 172.2).
    EXPECT_NEAR(rect.left(), 72, 1.0);
    EXPECT_NEAR(rect.right(), 268.7, 1.0);
    const QString contents = markup->objectForKey(QStringLiteral("Contents")).toString();
    // Just the start and the end are compared, which leaves open how the two lines are joined.
    EXPECT_TRUE(contents.startsWith(QStringLiteral("brave new world"))) << contents.toStdString();
    EXPECT_TRUE(contents.endsWith(QStringLiteral("second line"))) << contents.toStdString();
    // Committed: one add step, and the editor goes on with a fresh markup.
    EXPECT_EQ(e->numberOfCreatedMarkupText(), 1);
    // The finished markup now belongs to the page, so the editor must hold a different object;
    // otherwise the next drag would change the committed one.
    EXPECT_NE(e->annotation(), markup);
    EXPECT_EQ(e->editorState(), 0);
    EXPECT_TRUE(e->undoButtonEnabled());
    ASSERT_EQ(viewer->undoManager()->undoRecords().size(), 1);
    EXPECT_EQ(viewer->undoManager()->undoRecords()[0].action, 1);
}

TEST_F(TextMarkEditorTest, MovingBackAndForthKeepsExactlyTheCurrentRange)
{
    QYLTextMarkAnnotationEditor *e = present();
    ASSERT_TRUE(e);
    // Taken before the press: the same object is updated throughout the gesture and finally
    // committed, so it can be inspected at each stage.
    const QYLPDFAnnotationPtr markup = e->annotation();
    press(e, QPointF(95, 707));
    moveTo(e, QPointF(95, 707), QPointF(245, 707));
    ASSERT_EQ(rectsOf(markup).size(), 1);
    EXPECT_NEAR(rectsOf(markup)[0].right(), 268.7, 1.0);
    // Back from "world" to "new": the one rectangle must shrink to 215.4. If each move added to
    // the last, the old range up to 268.7 would remain.
    moveTo(e, QPointF(245, 707), QPointF(197, 707));
    ASSERT_EQ(rectsOf(markup).size(), 1);
    EXPECT_NEAR(rectsOf(markup)[0].left(), 72, 1.0);
    EXPECT_NEAR(rectsOf(markup)[0].right(), 215.4, 1.0);
    // Down onto "here" gives one rectangle for each line; going back up to "brave" must remove the
    // second line's again.
    moveTo(e, QPointF(197, 707), QPointF(190, 667));
    EXPECT_EQ(rectsOf(markup).size(), 2);
    moveTo(e, QPointF(190, 667), QPointF(150, 707));
    ASSERT_EQ(rectsOf(markup).size(), 1);
    EXPECT_NEAR(rectsOf(markup)[0].right(), 173.1, 1.0);
    release(e, QPointF(150, 707));
    // Comparing whole lists shows both that one markup was added and that it is the object the
    // drag worked on.
    EXPECT_EQ(added(), QList<QYLPDFAnnotationPtr> { markup });
    EXPECT_EQ(markup->objectForKey(QStringLiteral("Contents")).toString(), QStringLiteral("Hello brave"));
}

TEST_F(TextMarkEditorTest, ATapMarksAndCommitsOneWordAndCancelTakesBackOnlyTheNewest)
{
    QYLTextMarkAnnotationEditor *e = present();
    ASSERT_TRUE(e);
    // x 195 at this height falls inside "here" (177.7–213.3), so the tap marks that word alone.
    tap(e, QPointF(195, 667));
    ASSERT_EQ(added().size(), 1);
    EXPECT_EQ(added()[0]->objectForKey(QStringLiteral("Contents")).toString(), QStringLiteral("here"));
    ASSERT_EQ(rectsOf(added()[0]).size(), 1);
    EXPECT_NEAR(rectsOf(added()[0])[0].left(), 177.7, 1.5);
    EXPECT_EQ(e->numberOfCreatedMarkupText(), 1);

    tap(e, QPointF(95, 707));
    tap(e, QPointF(245, 707));
    ASSERT_EQ(added().size(), 3);
    // A copy of the list, since added() reads the live page and will be shorter after the cancel.
    const QList<QYLPDFAnnotationPtr> three = added();
    QPointer<QYLTextMarkAnnotationEditor> editor(e);
    e->doCancel(nullptr);
    processEvents();
    // The editor is released with a deferred deletion, which has to be carried out before the weak
    // pointer can show it gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.isNull());
    // Cancel takes back "world", the last tap, and leaves "here" and "Hello" in their order.
    EXPECT_EQ(added(), three.mid(0, 2));
    EXPECT_EQ(viewer->activeAnnotationEditor(), nullptr);
}

TEST_F(TextMarkEditorTest, UndoAndRedoActOnThisEditorsMarkupsOnly)
{
    // An unrelated step of the viewer's, made before the editor opened.
    const QYLPDFAnnotationPtr square = page->annotations().first();
    // Reports the square as added without adding it again, which puts one step on the viewer's
    // undo list that this editor must never touch.
    viewer->pageViewDidAddAnnotation(pv, square);
    ASSERT_EQ(viewer->undoManager()->undoRecords().size(), 1);

    // A drag over paper without text selects nothing: Undo stays off and does nothing.
    const QYLPDFPagePtr first = page;
    // Page numbers count from zero, so this is the second page.
    viewer->gotoPage(1, false);
    processEvents(100);
    ASSERT_EQ(viewer->currentPageView()->pageNumber(), 1);
    QYLTextMarkAnnotationEditor *blank = present();
    ASSERT_TRUE(blank);
    // Counted here because the starting count belongs to the first page and added() would mislead
    // on this one.
    const qsizetype onBlank = page->annotations().size();
    drag(blank, QPointF(100, 600), QPointF(300, 620));
    tap(blank, QPointF(200, 650));
    EXPECT_EQ(page->annotations().size(), onBlank);
    EXPECT_FALSE(blank->undoButtonEnabled());
    EXPECT_EQ(blank->numberOfCreatedMarkupText(), 0);
    // With no markup of its own, the editor must not fall through to the viewer's step: the record
    // stays and the square remains on the first page.
    blank->doUndo(nullptr);
    EXPECT_EQ(viewer->undoManager()->undoRecords().size(), 1);
    EXPECT_TRUE(first->annotations().contains(square));
    blank->doDone(nullptr);
    processEvents();
    viewer->gotoPage(0, false);
    processEvents(100);

    QYLTextMarkAnnotationEditor *e = present();
    ASSERT_TRUE(e);

    tap(e, QPointF(95, 707));
    tap(e, QPointF(245, 707));
    ASSERT_EQ(added().size(), 2);
    EXPECT_TRUE(e->undoButtonEnabled());
    e->doUndo(nullptr);
    EXPECT_EQ(added().size(), 1);
    // With one of two markups undone, there is one left to undo and one to redo, so both buttons
    // are on.
    EXPECT_TRUE(e->undoButtonEnabled());
    EXPECT_TRUE(e->redoButtonEnabled());
    e->doUndo(nullptr);
    EXPECT_TRUE(added().isEmpty());
    EXPECT_FALSE(e->undoButtonEnabled());
    // At zero a further undo leaves the viewer's own step alone.
    e->doUndo(nullptr);
    EXPECT_TRUE(page->annotations().contains(square));
    // The records of the undone markups have left the undo list, and the square's is what remains.
    EXPECT_EQ(viewer->undoManager()->undoRecords().size(), 1);

    e->doRedo(nullptr);
    EXPECT_EQ(added().size(), 1);
    EXPECT_TRUE(e->undoButtonEnabled());
    EXPECT_TRUE(e->redoButtonEnabled());
    e->doRedo(nullptr);
    EXPECT_EQ(added().size(), 2);
    // Both markups are back, so nothing is left to redo.
    EXPECT_FALSE(e->redoButtonEnabled());
    e->doDone(nullptr);
    processEvents();
}

TEST_F(TextMarkEditorTest, AnExistingMarkupOffersOnlyDeleteAndFinishesOnATap)
{
    // The underline takes its range from the page's selection, so the word must be selected first.
    // The selection is cleared right after, so that it does not linger while the editor is tested.
    page->selectWordAtPoint(QPointF(95, 707));
    const QYLPDFAnnotationPtr markup = QYLAnnotationBuilder::underlineAnnotationInPage(page);
    page->clearSelection();
    ASSERT_TRUE(page->addAnnotation(markup));
    // The final false opens the editor on one finished markup, not for continued marking.
    auto *e = qobject_cast<QYLTextMarkAnnotationEditor *>(QYLEditorFactory::editorForAnnot(markup, QRectF(pv->rect()), pv, false));
    ASSERT_TRUE(e);
    e->presentEditorInDocument(viewer);
    processEvents();
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    ASSERT_EQ(menu.menuItems().size(), 1);
    EXPECT_EQ(menu.menuItems()[0]->text(), QStringLiteral("Delete"));
    // Saved before the drag and compared by value afterwards, so that a change in the stored quads
    // shows up.
    const QVariant quads = markup->objectForKey(QStringLiteral("QuadPoints"));
    // No drag on an existing markup.
    drag(e, QPointF(150, 707), QPointF(245, 707));
    EXPECT_TRUE(QYLPDFValue::equals(markup->objectForKey(QStringLiteral("QuadPoints")), quads));
    QPointer<QYLTextMarkAnnotationEditor> editor(e);
    // Away from both lines of text: the tap has no word to mark and just ends the edit, after
    // which the editor must be deleted.
    tap(e, QPointF(400, 600));
    processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.isNull());
}
