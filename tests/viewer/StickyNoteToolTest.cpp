// The Note tool with a mouse, in a real viewer: a click is a tap that places the note's icon
// centred where it was, a short drag places it where the drag began, and Done adds it.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLAnnotationCommentController.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLStickyNoteEditor.h"
#include "model/QYLAnnotationBuilder.h"
#include "tools/QYLTextEditorController.h"
#include "widgets/BBMenuItem.h"
#include "widgets/QYLPopoverController.h"
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include "annotations/editors/QYLUndoManager.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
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

// The helpers chain together: openLayout() gives the viewer, pickNoteTool() its editor, inEditor()
// turns a page point into a widget position for QTest, and rectOf() reads the result back.
// Expectations are therefore written in page units and hold whatever the layout or zoom puts on
// screen.
class NoteTool : public ViewerFixture {
protected:
    // The layout number goes into both the file name and the page turning setting, so layouts 1
    // and 2 work on separate documents. The viewer is returned even if a check on the way failed,
    // so callers still assert on the page view they get from it.
    RecordingViewer *openLayout(int layout)
    {
        PdfFixtures::DocumentSpec spec;
        spec.pages = { PdfFixtures::PageSpec(), PdfFixtures::PageSpec() };
        const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("notes%1.pdf").arg(layout));
        // EXPECT, not ASSERT: a fatal gtest check returns without a value and does not compile in
        // a function that returns a pointer.
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        // Stored before open(), so the setting is already in place when the viewer is created.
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
        // Null tells the caller that there is no editor; the cast below also gives null if another
        // kind of editor became active. Callers must assert on the result before they use it.
        if (!picked) return nullptr;
        processEvents();
        return qobject_cast<QYLStickyNoteEditor *>(v->activeAnnotationEditor());
    }
    // Where a page point lies in the editor.
    static QPoint inEditor(QWidget *editor, QYLPDFPageView *pv, QPointF pagePoint)
    {
        // toPoint() rounds to whole pixels, so a click can miss the page point by up to half a
        // pixel on each axis. The tolerance of 1 on the centres leaves room for that.
        return ViewGeometry::convertPoint(pv->convertPointFromPage(pagePoint), pv, editor).toPoint();
    }
    // The note's size in page units at the page view's zoom.
    static QSizeF noteSizeOnPage(QYLPDFPageView *pv)
    {
        // The note's size is given in view units, so each side is measured by converting its two
        // ends to the page and taking the distance. A length stays positive even where the page's
        // y axis runs the other way. At two view units per page unit, a side of 30 view units
        // gives 15.
        const QSizeF size = QYLStickyNoteEditor::noteSize();
        const QPointF o = pv->convertPointToPage(QPointF(0, 0));
        return QSizeF(QLineF(o, pv->convertPointToPage(QPointF(size.width(), 0))).length(),
                      QLineF(o, pv->convertPointToPage(QPointF(0, size.height()))).length());
    }
    // The rectangle as stored in the annotation, in page units, not the one drawn in the editor.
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
        // Read before the tool is picked. The check after the click fails only if the bar is
        // visible then and was hidden here.
        const bool barsShown = v->rightToolBar()->visible();
        // A QPointer turns null if the editor is deleted, so the checks after the click never
        // follow a dangling pointer.
        QPointer<QYLStickyNoteEditor> editor = pickNoteTool(v);
        ASSERT_TRUE(editor);
        const QPointF at(300, 500);
        QTest::mouseClick(editor, Qt::LeftButton, {}, inEditor(editor, pv, at));
        processEvents();
        // The click placed the note; it did not end the editor nor bring the bars back.
        ASSERT_EQ(v->activeAnnotationEditor(), editor.data());
        EXPECT_EQ(editor->editorState(), 1);
        EXPECT_FALSE(v->rightToolBar()->visible() && !barsShown);
        // Held in its own shared pointer, because the note must still be reachable after Done,
        // when the editor may be gone.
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
        // Fatal, because the next line indexes the first record. Action 1 is what these tests
        // expect for a newly added note; a change to an existing one is expected as action 2.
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
    // The moves go to offsets (2,2), (4,4), (6,6) and (8,8), and the release stays at the last
    // one, about 11 pixels from the press.
    for (int i = 1; i <= 4; ++i) QTest::mouseMove(editor, from + QPoint(2 * i, 2 * i));
    QTest::mouseRelease(editor, Qt::LeftButton, {}, from + QPoint(8, 8));
    ASSERT_EQ(v->activeAnnotationEditor(), editor.data());
    const QYLPDFAnnotationPtr first = editor->annotation();
    // The centre must match the press. Had the note followed the release, it would be 8 pixels off
    // on each axis, which exceeds the tolerance of 1 page unit unless the zoom is 8 pixels per
    // unit or more.
    EXPECT_NEAR(rectOf(first).center().x(), 200, 1);
    EXPECT_NEAR(rectOf(first).center().y(), 600, 1);

    // A click away from it commits it and places the next note there.
    QTest::mouseClick(editor, Qt::LeftButton, {}, inEditor(editor, pv, QPointF(400, 300)));
    processEvents();
    EXPECT_TRUE(pv->page()->annotations().contains(first));
    const QYLPDFAnnotationPtr second = editor->annotation();
    // The same editor now holds a different annotation: the first was handed to the page and a new
    // one took its place. If they were equal, the position checks below would be reading the moved
    // first note.
    ASSERT_NE(second, first);
    EXPECT_NEAR(rectOf(second).center().x(), 400, 1);
    EXPECT_NEAR(rectOf(second).center().y(), 300, 1);

    // A click on the note finishes editing: the second note is added too.
    QTest::mouseClick(editor, Qt::LeftButton, {}, inEditor(editor, pv, QPointF(400, 300)));
    processEvents();
    // Deletion of the editor may still be pending here, so either outcome counts: already deleted,
    // or no longer the viewer's active editor.
    EXPECT_TRUE(editor.isNull() || v->activeAnnotationEditor() != editor.data());
    EXPECT_TRUE(pv->page()->annotations().contains(second));
    // One undo record for each note, not one for the whole session.
    EXPECT_EQ(v->undoManager()->undoRecords().size(), 2);
}

namespace {

// The note's text screen, open in its popover.
QYLTextEditorController *textScreenOf(QYLStickyNoteEditor *editor)
{
    // Accepts a null editor, and treats a controller that exists but is hidden as no screen.
    // Callers can therefore use the result both to find the screen and to check that it has
    // closed.
    QYLTextEditorController *screen = editor ? editor->textEditorController() : nullptr;
    return screen && screen->isVisible() ? screen : nullptr;
}

void typeAndPress(QYLTextEditorController *screen, const QString &text, QAbstractButton *button)
{
    // Selecting everything and pressing Delete clears text the screen was opened with, so the
    // result is exactly the given text. An empty text leaves the field empty. The button may close
    // the screen, so nothing here touches the screen after the click.
    screen->textview()->selectAll();
    QTest::keyClick(screen->textview(), Qt::Key_Delete);
    if (!text.isEmpty()) QTest::keyClicks(screen->textview(), text);
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
}

QString contentsOf(const QYLPDFAnnotationPtr &a)
{
    const QVariant v = a->objectForKey(QStringLiteral("Contents"));
    // A missing key and an empty string must stay distinguishable: an emptied text has to store an
    // empty "Contents", while a freshly placed note has none at all.
    return v.isValid() ? v.toString() : QStringLiteral("<none>");
}

} // namespace

TEST_F(NoteTool, TheTextScreenWritesTheNoteAndTheEndOfEditingCommitsIt)
{
    // Each row is one way through the text screen and out of the editor. The first three press
    // Done in the screen and then end editing; the last cancels and expects no trace of the note.
    struct Case {
        const char *label;
        QString typed;
        bool done;               // Done, else Cancel
        bool finishWithBar;      // then the bar's Done, else a click away from the note
        QString contents;        // the note's "Contents" after the text screen
        int records;             // undo records once editing ended
    };
    const Case cases[] = {
        { "Done with text, then the bar's Done", QStringLiteral("Call the printer"), true, true, QStringLiteral("Call the printer"), 1 },
        { "Done with text, then a click away", QStringLiteral("Second"), true, false, QStringLiteral("Second"), 1 },
        { "an emptied text with Done stores an empty Contents", QString(), true, true, QString(), 1 },
        { "Cancel right after placing removes the note", QStringLiteral("never"), false, true, QString(), 0 },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The counter alternates the layouts: the four cases open layouts 1, 2, 1 and 2. Each case
        // gets its own viewer, so the undo counts start from zero.
        RecordingViewer *v = openLayout(++n % 2 ? 1 : 2);
        QYLPDFPageView *pv = v->currentPageView();
        ASSERT_TRUE(pv);
        QPointer<QYLStickyNoteEditor> editor = pickNoteTool(v);
        ASSERT_TRUE(editor);
        QTest::mouseClick(editor, Qt::LeftButton, {}, inEditor(editor, pv, QPointF(300, 500)));
        processEvents();
        const QYLPDFAnnotationPtr note = editor->annotation();
        // Held weakly because pressing Done or Cancel may delete the screen.
        QPointer<QYLTextEditorController> screen = textScreenOf(editor);
        ASSERT_TRUE(screen) << "a click that places a note opens its text screen";
        EXPECT_EQ(QApplication::focusWidget(), screen->textview()) << "a new note gets the keyboard";
        typeAndPress(screen, c.typed, c.done ? screen->doneButton() : screen->cancelButton());
        processEvents();
        // Cancelling the text of a note just placed ends the whole edit: the editor closes, the
        // page stays without the note and no undo record is made. Nothing is left to finish, so
        // the case stops here.
        if (!c.done) {
            EXPECT_TRUE(editor.isNull() || v->activeAnnotationEditor() != editor.data());
            EXPECT_FALSE(pv->page()->annotations().contains(note));
            EXPECT_EQ(v->undoManager()->undoRecords().size(), 0);
            continue;
        }
        // Fatal, because the steps below need a live editor to finish the edit.
        ASSERT_EQ(v->activeAnnotationEditor(), editor.data()) << "Done keeps the editor open";
        EXPECT_FALSE(textScreenOf(editor));
        EXPECT_EQ(contentsOf(note), c.contents);
        EXPECT_FALSE(pv->page()->annotations().contains(note)) << "nothing is committed before editing ends";
        // The bar's button is found by its tag and clicked, so this also covers the way from the
        // button to the editor. The other way out is a click at (100, 150), far from the note at
        // (300, 500), which commits it and starts another one.
        if (c.finishWithBar) editor->annotPropertiesToolbar()->findToolbarButtonWithTag(QYLAnnotToolbarController::kDoneTag)->click();
        else QTest::mouseClick(editor, Qt::LeftButton, {}, inEditor(editor, pv, QPointF(100, 150)));
        processEvents();
        EXPECT_TRUE(pv->page()->annotations().contains(note));
        EXPECT_EQ(contentsOf(note), c.contents);
        // The lower bound is fatal because the first record is read below; the exact count is a
        // plain check, so a wrong number is reported without hiding the rest.
        ASSERT_GE(v->undoManager()->undoRecords().size(), 1);
        EXPECT_EQ(v->undoManager()->undoRecords().size(), c.records);
        EXPECT_EQ(v->undoManager()->undoRecords()[0].action, 1);
        EXPECT_EQ(v->undoManager()->undoRecords()[0].target, note);
        // After a click away the editor is still open with a second, uncommitted note. Cancelling
        // drops it before the next case opens its viewer. After the bar's Done the pointer may
        // already be null.
        if (editor) editor->doCancel(nullptr);
        processEvents();
    }
}

TEST_F(NoteTool, ContinuousNotesCommitOnAClickOutsideAndFinishOnAClickInside)
{
    RecordingViewer *v = openLayout(1);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    QPointer<QYLStickyNoteEditor> editor = pickNoteTool(v);
    ASSERT_TRUE(editor);
    QTest::mouseClick(editor, Qt::LeftButton, {}, inEditor(editor, pv, QPointF(150, 600)));
    processEvents();
    const QYLPDFAnnotationPtr first = editor->annotation();
    ASSERT_TRUE(textScreenOf(editor));
    // The screen's own Done stores the text but leaves the note uncommitted and the editor active,
    // which the next click relies on.
    typeAndPress(textScreenOf(editor), QStringLiteral("one"), textScreenOf(editor)->doneButton());
    // A click outside: the first is committed, the next placed there with its text screen and the keyboard.
    QTest::mouseClick(editor, Qt::LeftButton, {}, inEditor(editor, pv, QPointF(400, 300)));
    processEvents();
    EXPECT_TRUE(pv->page()->annotations().contains(first));
    EXPECT_EQ(contentsOf(first), QStringLiteral("one"));
    const QYLPDFAnnotationPtr second = editor->annotation();
    ASSERT_NE(second, first);
    // The new note starts without "Contents", so text typed for the first one does not carry over.
    EXPECT_EQ(contentsOf(second), QStringLiteral("<none>"));
    EXPECT_NEAR(rectOf(second).center().x(), 400, 1);
    QYLTextEditorController *screen = textScreenOf(editor);
    ASSERT_TRUE(screen);
    // A new note asks for the keyboard; an existing one on a tablet is expected not to.
    EXPECT_TRUE(screen->showKeyboardWhenVisible());
    EXPECT_EQ(QApplication::focusWidget(), screen->textview());
    typeAndPress(screen, QStringLiteral("two"), screen->doneButton());
    // A click inside the note finishes.
    QTest::mouseClick(editor, Qt::LeftButton, {}, inEditor(editor, pv, QPointF(400, 300)));
    processEvents();
    EXPECT_TRUE(editor.isNull() || v->activeAnnotationEditor() != editor.data());
    EXPECT_TRUE(pv->page()->annotations().contains(second));
    EXPECT_EQ(contentsOf(second), QStringLiteral("two"));
    EXPECT_EQ(v->undoManager()->undoRecords().size(), 2);

    // An existing note (continuing is off): any click finishes, inside or outside.
    for (const QPointF at : { QPointF(400, 300), QPointF(100, 100) }) {
        // The final false opens the editor for a single existing note, which allowContinueDraw()
        // confirms below. The editor takes the page view's whole rectangle, so both points fall
        // inside it.
        QPointer<QYLAnnotationEditor> again = QYLEditorFactory::editorForAnnot(second, QRectF(pv->rect()), pv, false);
        again->presentEditorInDocument(v);
        processEvents();
        EXPECT_FALSE(again->allowContinueDraw());
        QTest::mouseClick(again, Qt::LeftButton, {}, inEditor(again, pv, at));
        processEvents();
        EXPECT_TRUE(again.isNull() || v->activeAnnotationEditor() != again.data());
        // Still the two notes from before: the outside click must not have placed another.
        EXPECT_EQ(pv->page()->annotations().size(), 2);
    }
}

TEST_F(NoteTool, MovingAnExistingNoteStartsFromTheCentreOfItsRectangle)
{
    RecordingViewer *v = openLayout(1);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    // The rectangle runs from (200, 400) to (230, 430), so its centre is (215, 415).
    QYLPDFAnnotationPtr note = QYLAnnotationBuilder::noteAnnotationWithRect(QRectF(200, 400, 30, 30), QStringLiteral("old"));
    ASSERT_TRUE(pv->page()->addAnnotation(note));
    QPointer<QYLAnnotationEditor> editor = QYLEditorFactory::editorForAnnot(note, QRectF(pv->rect()), pv, false);
    editor->presentEditorInDocument(v);
    processEvents();
    // Inside the note but 10 units from its centre on both axes. A move that centred the note on
    // the pointer would end 10 units off and fail the tolerance of 1.
    const QPoint from = inEditor(editor, pv, QPointF(205, 405));
    const QPoint by(30, -20);
    QTest::mousePress(editor, Qt::LeftButton, {}, from);
    // Intermediate points are rounded to whole pixels, for example (5, -3) for the first, but the
    // sixth is exactly the full offset.
    for (int i = 1; i <= 6; ++i) QTest::mouseMove(editor, from + by * i / 6);
    QTest::mouseRelease(editor, Qt::LeftButton, {}, from + by);
    processEvents();
    // The note's centre moved by the drag, from the centre of the rectangle it had (not from the press).
    const QPointF expected = editor->convertToPagePoint(editor->convertFromPagePoint(QPointF(215, 415)) + QPointF(by));
    EXPECT_NEAR(rectOf(note).center().x(), expected.x(), 1);
    EXPECT_NEAR(rectOf(note).center().y(), expected.y(), 1);
    const QSizeF size = noteSizeOnPage(pv);
    // Moving also gives the note the tool's size at this zoom, whatever the 30 units it had
    // before.
    EXPECT_NEAR(rectOf(note).width(), size.width(), 0.5);
    editor->doDone(nullptr);
    processEvents();
    ASSERT_EQ(v->undoManager()->undoRecords().size(), 1);
    EXPECT_EQ(v->undoManager()->undoRecords()[0].action, 2);
}

TEST_F(NoteTool, ANotePlacedAtAHigherZoomIsSmallerOnThePage)
{
    // Filled in loop order: the size at zoom 1 first, then the one at zoom 2.
    QList<QSizeF> sizes;
    for (double zoom : { 1.0, 2.0 }) {
        SCOPED_TRACE(zoom);
        PdfFixtures::DocumentSpec spec;
        // The zoom is formatted without decimals here, so the two runs write zoom1.pdf and
        // zoom2.pdf.
        const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("zoom%1.pdf").arg(zoom));
        ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
        RecordingViewer *v = open(entityFor(path), nullptr, 0, zoom);
        ASSERT_TRUE(waitReady(v));
        processEvents(50);
        QYLPDFPageView *pv = v->currentPageView();
        ASSERT_TRUE(pv);
        QPointer<QYLStickyNoteEditor> editor = pickNoteTool(v);
        ASSERT_TRUE(editor);
        // Just the size matters in this test, so the click goes to the middle of the editor and
        // not to a chosen page point.
        QTest::mouseClick(editor, Qt::LeftButton, {}, editor->rect().center());
        processEvents();
        sizes << rectOf(editor->annotation()).size();
        EXPECT_NEAR(sizes.last().width(), noteSizeOnPage(pv).width(), 0.5);
        editor->doCancel(nullptr);
        processEvents();
    }
    ASSERT_EQ(sizes.size(), 2);
    // The note keeps its size on screen, so doubling the zoom should halve it on the page. A side
    // of 24 units would become 12, well below the limit of 18; the factor 0.75 leaves room for
    // rounding.
    EXPECT_LT(sizes[1].width(), sizes[0].width() * 0.75);
    EXPECT_LT(sizes[1].height(), sizes[0].height() * 0.75);
}

TEST_F(NoteTool, OnATabletEditAfterTheCommentScreenPresentsTheTextScreen)
{
    RecordingViewer *v = openLayout(1);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    // Built with text and added to the page before the editor opens, so the editor treats it as an
    // existing note. That is why the text screen must show "hello" and the final undo record is a
    // change, not an addition.
    QYLPDFAnnotationPtr note = QYLAnnotationBuilder::noteAnnotationWithRect(QRectF(200, 400, 24, 24), QStringLiteral("hello"));
    ASSERT_TRUE(pv->page()->addAnnotation(note));
    QPointer<QYLStickyNoteEditor> editor =
        qobject_cast<QYLStickyNoteEditor *>(QYLEditorFactory::editorForAnnot(note, QRectF(pv->rect()), pv, false));
    ASSERT_TRUE(editor);
    editor->presentEditorInDocument(v);
    processEvents();
    editor->annotPropertiesToolbar()->findToolbarButtonWithTag(QYLAnnotToolbarController::kCommentTag)->click();
    processEvents();
    QPointer<QYLAnnotationCommentController> comment = editor->commentController();
    ASSERT_TRUE(comment && comment->isVisible());
    // Closes the popover the way a user's dismissal does, without going through a button of the
    // screen.
    comment->popoverController()->userDismiss();
    processEvents();
    EXPECT_TRUE(comment.isNull() || !comment->isVisible());
    // The menu is back; its "Edit..." opens the text screen.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        processEvents();
        return QYLEditMenu::sharedMenuController().isMenuVisible();
    }, 3000));
    QStringList titles;
    for (QAction *item : QYLEditMenu::sharedMenuController().menuItems()) titles << item->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("Edit..."))) << qPrintable(titles.join(QLatin1Char(',')));
    // Called directly; the title check above covers that the menu offers the item.
    editor->showEdit();
    processEvents();
    QYLTextEditorController *screen = textScreenOf(editor);
    ASSERT_TRUE(screen) << "the text screen opens after the comment screen closed";
    EXPECT_EQ(screen->textview()->toPlainText(), QStringLiteral("hello"));
    EXPECT_FALSE(screen->showKeyboardWhenVisible()) << "an existing note on a tablet";
    EXPECT_NE(QApplication::focusWidget(), screen->textview());
    // QTest sends the keys straight to the text view, so typing works although the view does not
    // have the focus.
    typeAndPress(screen, QStringLiteral("hello again"), screen->doneButton());
    editor->doDone(nullptr);
    processEvents();
    EXPECT_EQ(contentsOf(note), QStringLiteral("hello again"));
    ASSERT_EQ(v->undoManager()->undoRecords().size(), 1);
    EXPECT_EQ(v->undoManager()->undoRecords()[0].action, 2);
}

TEST_F(NoteTool, OnAPhoneTheScreensArePresentedAndTheirDoneLeavesTheDocumentOpen)
{
    // Starts from the machine's real profile and changes just the idiom. It must be current before
    // the viewer opens, so that the viewer and its screens are set up as on a phone.
    DeviceProfile profile = DeviceProfile::fromMachine();
    profile.idiom = DeviceProfile::Idiom::Phone;
    DeviceProfile::setCurrent(profile);
    // The profile is global state. A destructor restores it even when a fatal check returns early;
    // otherwise later tests would run as a phone.
    struct Reset {
        ~Reset() { DeviceProfile::resetToMachine(); }
    } reset;
    RecordingViewer *v = openLayout(1);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    QYLPDFAnnotationPtr note = QYLAnnotationBuilder::noteAnnotationWithRect(QRectF(200, 400, 24, 24), QStringLiteral("phone note"));
    ASSERT_TRUE(pv->page()->addAnnotation(note));
    QPointer<QYLStickyNoteEditor> editor =
        qobject_cast<QYLStickyNoteEditor *>(QYLEditorFactory::editorForAnnot(note, QRectF(pv->rect()), pv, false));
    ASSERT_TRUE(editor);
    editor->presentEditorInDocument(v);
    processEvents();

    // The comment screen: the root of a navigation controller presented by the tab container.
    editor->addCommentAnnotation();
    processEvents();
    QPointer<QYLAnnotationCommentController> comment = editor->commentController();
    ASSERT_TRUE(comment);
    ASSERT_TRUE(tabs->presentedViewController());
    // The presented controller is the navigation controller around the comment screen, hence the
    // ancestor check. The text screen below is presented itself and is compared directly.
    EXPECT_TRUE(tabs->presentedViewController()->isAncestorOf(comment));
    QTest::mouseClick(comment->doneButton(), Qt::LeftButton);
    // The longer pass gives the screen time to finish closing before the container is checked.
    processEvents(300);
    EXPECT_FALSE(tabs->presentedViewController());
    EXPECT_EQ(tabs->selectedViewController(), v) << "closing the screen leaves the document open";

    // The text screen: presented modally, its Done writes the note and closes only itself.
    editor->doEditText(nullptr);
    processEvents();
    QPointer<QYLTextEditorController> screen = editor->textEditorController();
    ASSERT_TRUE(screen);
    EXPECT_EQ(tabs->presentedViewController(), screen.data());
    typeAndPress(screen, QStringLiteral("typed on a phone"), screen->doneButton());
    processEvents(300);
    EXPECT_FALSE(tabs->presentedViewController());
    EXPECT_EQ(tabs->selectedViewController(), v);
    ASSERT_TRUE(editor);
    EXPECT_EQ(contentsOf(note), QStringLiteral("typed on a phone"));
    editor->doDone(nullptr);
    processEvents();
    // One record in total: visiting the comment screen without changing anything adds none.
    ASSERT_EQ(v->undoManager()->undoRecords().size(), 1);
    EXPECT_EQ(v->undoManager()->undoRecords()[0].action, 2);
}

TEST_F(NoteTool, EditingThatEndsWhileTheTextScreenIsOpenKeepsWhatWasTyped)
{
    RecordingViewer *v = openLayout(1);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    QPointer<QYLStickyNoteEditor> editor = pickNoteTool(v);
    ASSERT_TRUE(editor);
    QTest::mouseClick(editor, Qt::LeftButton, {}, inEditor(editor, pv, QPointF(250, 450)));
    processEvents();
    const QYLPDFAnnotationPtr note = editor->annotation();
    QPointer<QYLTextEditorController> screen = textScreenOf(editor);
    ASSERT_TRUE(screen);
    // Typed without pressing the screen's Done, so at this point the text exists just in the text
    // view.
    QTest::keyClicks(screen->textview(), QStringLiteral("not yet done"));
    // The bar's Done ends editing with the text screen still up.
    editor->annotPropertiesToolbar()->findToolbarButtonWithTag(QYLAnnotToolbarController::kDoneTag)->click();
    processEvents();
    EXPECT_TRUE(pv->page()->annotations().contains(note));
    EXPECT_EQ(contentsOf(note), QStringLiteral("not yet done"));
    EXPECT_FALSE(note->hasChange()) << "the text went in before the commit";
    ASSERT_EQ(v->undoManager()->undoRecords().size(), 1);
    EXPECT_EQ(v->undoManager()->undoRecords()[0].action, 1);
    // Objects released with deleteLater() are not destroyed by a plain pass over the events, so
    // their deletion is forced here before the screen is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(screen.isNull() || !screen->isVisible());
}
