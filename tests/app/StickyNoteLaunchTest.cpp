// Sticky notes and comment threads in the launched application, with real mouse and key
// events from the home screen: the Sticky Notes tool from the tool picker places a note whose
// text is typed in its text screen, and "Note & Comments..." on a square posts a note and two
// replies; after "Library" saved the file, Poppler reads all of them back and the reopened
// document shows the thread again.
#include "LaunchTestSupport.h"
#include "app/launch/QYLMainWindow.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLAnnotationCommentController.h"
#include "annotations/editors/QYLStickyNoteEditor.h"
#include "foundation/QYLOperationQueue.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderObject.h"
#include "tools/QYLTextEditorController.h"
#include "ToolPickerDriver.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/QYLPopoverController.h"
#include "widgets/UTPlaceholderTextView.h"
#include "widgets/ViewGeometry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// Passes the entry through QYLPDFValue::resolved first, then decodes a binary string as UTF-8 and
// leaves other values to QVariant::toString. A value that QVariant cannot turn into a string, such
// as a list, comes out empty, so a comparison with expected text fails instead of crashing.
QString textOf(const QYLPDFAnnotationPtr &a, const char *key)
{
    const QVariant v = QYLPDFValue::resolved(a->objectForKey(QString::fromLatin1(key)));
    return QYLPDFValue::isBinaryString(v) ? QString::fromUtf8(v.toByteArray()) : v.toString();
}

class StickyNoteLaunchTest : public LaunchFixture {
protected:
    // Serves the first opening and the reopening after the save. It returns a value, and gtest's
    // ASSERT macros compile only in void functions, so failed waits are recorded with EXPECT and
    // the viewer is returned all the same. The result is null when no viewer opened, which is why
    // both callers assert on it.
    QYLPDFDocumentController *openDocument()
    {
        QYLHomeViewController *home = delegate->homeVC();
        EXPECT_TRUE(TestSupport::waitFor([&] { return home->isVisible(); }));
        openFromHome(QStringLiteral("Notes.pdf"));
        QYLPDFDocumentController *v = openedViewer();
        if (!v) return nullptr;
        // The page view is asked for again on each poll because it can be null at first. A loaded
        // page is not enough: the render queue must be empty as well.
        EXPECT_TRUE(TestSupport::waitFor([&] {
            QYLPDFPageView *pv = v->pageViewForPageNumber(0);
            return pv && pv->pageIsLoaded() && v->renderQueue()->operationCount() == 0;
        }, 15000));
        QYLFlipNavigationController *flip = QYLFlipNavigationController::of(home);
        // Mouse positions are worked out from widget geometry, so the flip transition has to be
        // over before a caller aims a click.
        EXPECT_TRUE(TestSupport::waitFor([&] { return flip && !flip->isAnimating(); }, 10000));
        processEvents(100);
        return v;
    }
    // Converts in two steps, from page space to the page view and from there to the editor. Events
    // sent with QTest::mouseClick(editor, ...) are read in the editor's own coordinates, not the
    // page view's.
    static QPoint onEditor(QWidget *editor, QYLPDFPageView *pv, QPointF pagePoint)
    {
        return ViewGeometry::convertPoint(pv->convertPointFromPage(pagePoint), pv, editor).toPoint();
    }
    // The wait needs both signs, the home screen showing and the viewer gone. The test opens the
    // saved file right after this returns.
    void leaveThroughLibrary(QYLPDFDocumentController *v)
    {
        QTest::mouseClick(v->libraryButton(), Qt::LeftButton);
        EXPECT_TRUE(TestSupport::waitFor([&] { return delegate->homeVC()->isVisible() && !openedViewer(); }, 15000));
        processEvents(100);
    }
    // The mouse goes to the viewport, since a scroll area takes its mouse events there, while the
    // keys go to the text view itself. keyClicks adds to whatever the field holds, so three posts
    // in a row give the three separate texts checked later only if posting empties the field.
    static void post(QYLAnnotationCommentController *screen, const QString &text)
    {
        QTest::mouseClick(screen->noteTV()->viewport(), Qt::LeftButton);
        QTest::keyClicks(screen->noteTV(), text);
        QTest::mouseClick(screen->postButton(), Qt::LeftButton);
        processEvents();
    }
    QString path;
};

} // namespace

TEST_F(StickyNoteLaunchTest, ANoteFromTheToolPickerAndAThreadOnASquareSurviveTheSave)
{
    PdfFixtures::DocumentSpec spec;
    // The rectangle is 120 by 100 points with its centre at (360, 350), the point clicked later to
    // open the square's editor. Change both together.
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [300 300 420 400] /C [0 0 1] /IC [0.85 0.9 1] /NM (sq) >>";
    path = QDir(AppPaths::documents()).filePath(QStringLiteral("Notes.pdf"));
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    launch();
    QYLPDFDocumentController *v = openDocument();
    ASSERT_TRUE(v);
    QYLPDFPageView *pv = v->pageViewForPageNumber(0);
    ASSERT_TRUE(pv);

    // Sticky Notes from the tool picker; a click places the note and opens its text screen.
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 5));
    processEvents();
    // The cast yields null if tool 5 started some other editor, and the assertion then stops the
    // test. QPointer also turns null should the editor be deleted along the way.
    QPointer<QYLStickyNoteEditor> editor = qobject_cast<QYLStickyNoteEditor *>(v->activeAnnotationEditor());
    ASSERT_TRUE(editor);
    // (150, 650) lies well outside the square's [300 300 420 400], so the click cannot hit the
    // existing annotation.
    QTest::mouseClick(editor, Qt::LeftButton, {}, onEditor(editor, pv, QPointF(150, 650)));
    processEvents();
    QPointer<QYLTextEditorController> textScreen = editor->textEditorController();
    ASSERT_TRUE(textScreen && textScreen->isVisible());
    QTest::keyClicks(textScreen->textview(), QStringLiteral("Ring the printer"));
    delegate->window()->grab().save(QDir::temp().filePath(QStringLiteral("sticky-text-screen.png")));
    QTest::mouseClick(textScreen->doneButton(), Qt::LeftButton);
    processEvents();
    // Kept in a variable of its own because the editor may be gone after the toolbar's "Done",
    // when the page's list is searched for this same annotation.
    const QYLPDFAnnotationPtr note = editor->annotation();
    ASSERT_EQ(textOf(note, "Contents"), QStringLiteral("Ring the printer"));
    // This is a second "Done": the one on the text screen put the text into the annotation, and
    // the one in the annotation toolbar ends the editing, after which the page must list the note.
    QAbstractButton *done = v->annotToolbar()->findToolbarButtonWithTag(QYLAnnotToolbarController::kDoneTag);
    ASSERT_TRUE(done);
    QTest::mouseClick(done, Qt::LeftButton);
    processEvents(100);
    ASSERT_TRUE(pv->page()->annotations().contains(note));

    // The square: a click opens its editor with the menu; "Note & Comments..." its thread.
    QYLPDFAnnotationPtr square;
    // The note is on the page by now too, so the square is picked by subtype and not by position
    // in the list.
    for (const QYLPDFAnnotationPtr &a : pv->page()->annotations())
        if (a->subtypeName() == QLatin1String("Square")) square = a;
    ASSERT_TRUE(square);
    ASSERT_TRUE(TestSupport::waitFor([&] { return v->renderQueue()->operationCount() == 0; }, 10000));
    clickPagePoint(pv, QPointF(360, 350));
    ASSERT_TRUE(TestSupport::waitFor([&] {
        processEvents();
        return menuButton(QStringLiteral("Note & Comments...")) != nullptr;
    }, 3000));
    QTest::mouseClick(menuButton(QStringLiteral("Note & Comments...")), Qt::LeftButton);
    processEvents();
    // Used again for doDone after the popover has closed, so the editor has to outlive its comment
    // screen.
    QYLAnnotationEditor *squareEditor = v->activeAnnotationEditor();
    ASSERT_TRUE(squareEditor);
    // A QPointer, because dismissing the popover may either delete this screen or just hide it.
    // The check after the dismissal accepts both.
    QPointer<QYLAnnotationCommentController> comments = squareEditor->commentController();
    ASSERT_TRUE(comments && comments->isVisible());
    EXPECT_EQ(comments->noteTV()->placeholder(), QStringLiteral("Add note..."));
    // The order of the posts matters: the first becomes the square's own note and the later ones
    // become replies to it.
    post(comments, QStringLiteral("Check the totals"));
    post(comments, QStringLiteral("Totals are fine"));
    post(comments, QStringLiteral("Thanks"));
    // Section 0 holds the note and section 1 the replies, so three posts make 1 + 2 rows.
    EXPECT_EQ(comments->numberOfRowsInSection(0), 1);
    EXPECT_EQ(comments->numberOfRowsInSection(1), 2);
    delegate->window()->grab().save(QDir::temp().filePath(QStringLiteral("sticky-comments.png")));
    // A press beside the popover closes it.
    comments->popoverController()->userDismiss();
    processEvents(100);
    EXPECT_TRUE(comments.isNull() || !comments->isVisible());
    // The editor's menu comes back, usable.
    QAbstractButton *back = nullptr;
    EXPECT_TRUE(TestSupport::waitFor([&] {
        processEvents();
        back = menuButton(QStringLiteral("Note & Comments..."));
        return back != nullptr && back->width() > 0;
    }, 3000));
    // Ends the square's editor before "Library" is pressed, so the save does not depend on how an
    // open editor is handled.
    squareEditor->doDone(nullptr);
    processEvents(100);
    leaveThroughLibrary(v);

    // Poppler reads the note, the square's note and its two replies.
    {
        const std::shared_ptr<PDFReaderDocument> saved = PDFReaderDocument::openFile(path);
        ASSERT_TRUE(saved);
        // The reader counts pages from 1, so this is the page the viewer calls number 0.
        const PDFReaderArray annots = saved->page(1).dictionary().array("Annots");
        QStringList texts, replies;
        for (int i = 0; i < annots.count(); ++i) {
            const PDFReaderDictionary a = annots.object(i).toDictionary();
            const auto contents = a.string("Contents");
            // Annotations without a Contents string carry no text to compare and are passed over.
            if (!contents) continue;
            // IRT is the PDF key by which a reply names the annotation it answers. Both replies
            // must name the square itself: "Thanks", posted last, must not hang on "Totals are
            // fine".
            if (a.contains("IRT")) {
                replies << contents->text();
                EXPECT_EQ(a.dictionary("IRT").name("Subtype").value_or(QByteArray()), QByteArray("Square"));
            } else {
                texts << contents->text();
            }
        }
        // Sorted because the order of the Annots array is not under test here; the order of the
        // thread is checked after reopening.
        texts.sort();
        replies.sort();
        EXPECT_EQ(texts, (QStringList { QStringLiteral("Check the totals"), QStringLiteral("Ring the printer") }));
        EXPECT_EQ(replies, (QStringList { QStringLiteral("Thanks"), QStringLiteral("Totals are fine") }));
    }

    // Reopened, the square's screen shows the same thread.
    v = openDocument();
    ASSERT_TRUE(v);
    pv = v->pageViewForPageNumber(0);
    ASSERT_TRUE(pv);
    // Without this reset the pointer would still hold the square of the closed document, and the
    // assertion below would pass even if the reopened page had none.
    square = nullptr;
    for (const QYLPDFAnnotationPtr &a : pv->page()->annotations())
        if (a->subtypeName() == QLatin1String("Square")) square = a;
    ASSERT_TRUE(square);
    // Built straight from the page and the square, without an editor or a popover, so its contents
    // can come only from what was loaded from the file.
    QYLAnnotationCommentController reopened(pv->page(), square);
    // One note and two replies. Index 0 is the note and the replies follow in the order they were
    // posted. This is an assertion because the next lines index into the list.
    ASSERT_EQ(reopened.commentArr().size(), 3);
    EXPECT_EQ(reopened.commentOfAnnotationAtIndex(0), QStringLiteral("Check the totals"));
    EXPECT_EQ(reopened.commentOfAnnotationAtIndex(1), QStringLiteral("Totals are fine"));
    EXPECT_EQ(reopened.commentOfAnnotationAtIndex(2), QStringLiteral("Thanks"));
}
