// What an editor's end leaves in the document, in a real viewer driven with the mouse: a
// change the page cannot store (its cache refuses the write) records no undo step, leaves the
// annotation as stored and says why in an alert; an ink whose every stroke was erased is
// deleted at Done rather than saved empty; a close commits the open editor and saves.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "annotations/editors/QYLUndoManager.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/QYLColor.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderObject.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/AlertView.h"
#include "widgets/ViewGeometry.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The subtypes of page 1's annotations in the file, as Poppler reads it.
QStringList subtypesInFile(const QString &path)
{
    QStringList out;
    const std::shared_ptr<PDFReaderDocument> doc = PDFReaderDocument::openFile(path);
    // A file that cannot be opened gives a marker entry instead of an empty list, so a failed
    // expectation prints the reason.
    if (!doc) return { QStringLiteral("unreadable") };
    // Pages count from 1 in this reader, while loadPage in the tests below counts from 0.
    const PDFReaderArray annots = doc->page(1).dictionary().array("Annots");
    for (int i = 0; i < annots.count(); ++i) out << QString::fromLatin1(annots.object(i).toDictionary().name("Subtype").value_or(QByteArray()));
    return out;
}

class EditorCommitTest : public ViewerFixture {
protected:
    // With `padding`, the page's content carries a comment of that many bytes, so that the
    // file is larger than anything the cache writes.
    RecordingViewer *openPage(int padding = 0)
    {
        PdfFixtures::DocumentSpec spec;
        // In a PDF content stream a percent sign starts a comment that runs to the line's end, so
        // the padding adds bytes but draws nothing; the newline closes it.
        if (padding > 0) spec.pages[0].content = "% " + QByteArray(padding, 'x') + "\n";
        // The NM values are the handles by which named() finds the two annotations again, also
        // after the file is reopened.
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /NM (sq) >>";
        // The ink has a single stroke through (300,300), (350,375) and (400,450), a straight line
        // on which the eraser test bases its path.
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Ink /Rect [290 290 410 460] /InkList [[300 300 350 375 400 450]] /NM (ink) >>";
        path = AppPaths::documents() + QStringLiteral("/commit.pdf");
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
        RecordingViewer *v = open(entityFor(path), nullptr, 0);
        EXPECT_TRUE(waitReady(v));
        return v;
    }
    static QYLPDFAnnotationPtr named(const QYLPDFPagePtr &page, const char *nm)
    {
        // Gives the first annotation with that NM, or null when the page lists none, as after a
        // delete.
        for (const QYLPDFAnnotationPtr &a : page->annotations())
            if (a->objectForKey(QStringLiteral("NM")).toString() == QLatin1String(nm)) return a;
        return nullptr;
    }
    static int countOf(const QYLPDFPagePtr &page, const char *subtype)
    {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const QYLPDFAnnotationPtr &a : page->annotations()) n += a->subtypeName() == QLatin1String(subtype);
        return n;
    }
    static QYLAnnotationEditor *present(RecordingViewer *v, const QYLPDFAnnotationPtr &a, bool isNew)
    {
        QYLPDFPageView *pv = v->currentPageView();
        // An existing annotation is edited on the page view that shows it; a new one has no view
        // yet, so null is passed. The frame is the whole page view in both cases.
        QYLAnnotationEditor *editor = QYLEditorFactory::editorForAnnot(a, QRectF(pv->rect()), isNew ? nullptr : pv, isNew);
        editor->presentEditorInDocument(v);
        processEvents();
        return editor;
    }
    static QYLInkAnnotationEditor *presentNewInk(RecordingViewer *v)
    {
        QYLPDFAnnotationPtr a = QYLAnnotationBuilder::inkAnnotationWithColor(QYLColor::rgb(0, 0, 1), 3);
        // The mark is set before the editor is made, so the editor meets the ink as one that is
        // not on the page yet.
        a->setIsNew(true);
        return dynamic_cast<QYLInkAnnotationEditor *>(present(v, a, true));
    }
    static QPoint onEditor(QYLAnnotationEditor *editor, QYLPDFPageView *pv, QPointF page)
    {
        // Mouse events need the editor's own widget coordinates: the page point goes to the page
        // view first, then to the editor, and is rounded to whole pixels.
        return ViewGeometry::convertPoint(pv->convertPointFromPage(page), pv, editor).toPoint();
    }
    static void drag(QWidget *w, const QList<QPoint> &points)
    {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, points[0]);
        // Each stretch is walked in eight moves, so the editor sees a path and not a jump.
        // Multiplying before dividing makes the last move land on the point itself: for a stretch
        // of 60 pixels, k = 1 gives 7.5, rounded to 8, and k = 8 gives 60.
        for (qsizetype i = 1; i < points.size(); ++i)
            for (int k = 1; k <= 8; ++k) QTest::mouseMove(w, points[i - 1] + (points[i] - points[i - 1]) * k / 8, 5);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, points.last(), 5);
    }
    static void settle()
    {
        processEvents();
        // Qt does not carry out deleteLater from a plain processEvents call outside a running
        // event loop, so the deferred deletions are sent by hand. Without this the QPointers to
        // closed editors would not turn null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static AlertView *refusedAlert()
    {
        // The alert is found by its object name, so the tests can check its wording separately.
        for (AlertView *a : alerts())
            if (a->objectName() == QLatin1String("AnnotationChangeRefusedAlert")) return a;
        return nullptr;
    }
    // Set by openPage; the tests use it to read the file back or to open a second document on it.
    QString path;
};

// ---- a refused change -------------------------------------------------------------------------

enum class Change { AddNew, Move, Delete, NextInk };

struct RefusedCase {
    // Becomes the suffix of the test's name, so it has to be unique in the suite and made of
    // letters, digits or underscores.
    const char *name;
    Change change;
};

class RefusedCommitTest : public EditorCommitTest, public ::testing::WithParamInterface<RefusedCase> {};

// The edit, the refused commit and the checks follow one another. The four cases differ only in
// how the edit is made and which editor call commits it; the expectations are shared, except that
// the pen's editor stays open.
TEST_P(RefusedCommitTest, NoUndoStepTheStoredAnnotationAndAnAlert)
{
    const RefusedCase c = GetParam();
    RecordingViewer *v = openPage();
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    const QYLPDFPagePtr page = pv->page();
    const QYLPDFAnnotationPtr square = named(page, "sq");
    ASSERT_TRUE(square);
    // Taken before the editor opens, because a move changes the square's Rect while the mouse
    // still drags.
    const QRectF storedRect = QYLRectFromNumberArray(square->objectForKey(QStringLiteral("Rect")));
    // The later comparison goes element by element, so an added, missing or reordered annotation
    // would each show up.
    const QList<QYLPDFAnnotationPtr> listedBefore = page->annotations();

    // The edit is made while the cache still takes writes; the commit meets a full disk.
    QPointer<QYLAnnotationEditor> editor;
    // Stays null for the move and the delete. For the other two it keeps the drawn annotation
    // within reach after the editor has let go of it.
    QYLPDFAnnotationPtr made;
    switch (c.change) {
    case Change::AddNew: {
        made = QYLPDFAnnotation::create(QStringLiteral("Square"));
        // Marked empty until something is drawn; the check after the switch relies on the drag
        // clearing this.
        made->setIsEmpty(true);
        editor = present(v, made, true);
        // The drag spans 120 by 80 page units, well away from the stored square, which ends at
        // (200,200).
        drag(editor, { onEditor(editor, pv, { 300, 700 }), onEditor(editor, pv, { 420, 620 }) });
        break;
    }
    case Change::Move:
    case Change::Delete: {
        editor = present(v, square, false);
        if (c.change == Change::Move) {
            // Pressing in the middle of the annotation moves it as a whole, here 60 pixels to the
            // right.
            const QPoint centre = editor->annotRectOnView().center().toPoint();
            drag(editor, { centre, centre + QPoint(60, 0) });
            // The live object already has the new Rect before any commit, so the refused commit
            // has to put the old one back. Without this check an edit that did nothing would pass
            // the test.
            ASSERT_NE(QYLRectFromNumberArray(square->objectForKey(QStringLiteral("Rect"))), storedRect);
        }
        break;
    }
    case Change::NextInk: {
        auto *ink = presentNewInk(v);
        editor = ink;
        // Remembered because the editor changes to another annotation when the pen goes on.
        made = ink->annotation();
        drag(editor, { onEditor(editor, pv, { 100, 400 }), onEditor(editor, pv, { 200, 420 }) });
        break;
    }
    }
    // A fatal assertion inside the switch leaves the test at once, so this line is reached only
    // after a completed edit.
    ASSERT_TRUE(editor);
    processEvents();
    if (made) {
        ASSERT_FALSE(made->isEmpty()) << "something was drawn";
    }
    const qsizetype stepsBefore = v->undoManager()->undoRecords().size();
    {
        // The limit of one byte holds for this block alone: it covers the commit, and writing
        // works again before the alert and the reopened document are looked at.
        TestSupport::FileSizeLimit limit(1);
        // If the limit could not be lowered the commit would succeed, and the test would prove
        // nothing about a refusal.
        ASSERT_TRUE(limit.lowered());
        switch (c.change) {
        case Change::AddNew:
        case Change::Move: editor->doDone(nullptr); break;
        case Change::Delete: editor->deleteAnnotation(); break;
        case Change::NextInk: editor->createNewAnnot(); break;   // the pen goes on with a fresh ink
        }
    }
    // The editor is deleted later, not within the call, so its pointer can be judged only after
    // this.
    settle();

    EXPECT_EQ(v->undoManager()->undoRecords().size(), stepsBefore) << "no step to undo";
    // With the count unchanged, this also shows that the undo list was empty before the commit.
    EXPECT_FALSE(v->undoManager()->canUndo());
    AlertView *alert = refusedAlert();
    ASSERT_TRUE(alert);
    const QString prefix = QStringLiteral("The change to the annotation could not be saved: ");
    EXPECT_TRUE(alert->message().startsWith(prefix)) << alert->message().toStdString();
    // A message longer than the prefix has some error text after it; the text depends on the
    // system, so it is not compared.
    EXPECT_GT(alert->message().size(), prefix.size()) << "with the error's text";

    // The page lists what it stored, the square where it was stored.
    EXPECT_EQ(page->annotations(), listedBefore);
    EXPECT_EQ(QYLRectFromNumberArray(square->objectForKey(QStringLiteral("Rect"))), storedRect);
    if (c.change == Change::NextInk) {
        ASSERT_TRUE(editor) << "the pen goes on";
        // The refused ink is dropped and the editor already holds a new one; cancelling ends it
        // without another commit.
        EXPECT_NE(editor->annotation(), made);
        editor->doCancel(nullptr);
        settle();
    } else {
        EXPECT_TRUE(editor.isNull()) << "the editor closed";
    }
    EXPECT_EQ(v->activeAnnotationEditor(), nullptr);

    // What the cache holds is what the page showed: a fresh document of the file lists the same.
    closeAlerts();
    const std::shared_ptr<QYLPDFDocument> again = QYLPDFDocument::create(path);
    const QYLPDFPagePtr reread = again->loadPage(0);
    ASSERT_TRUE(reread);
    // The second document builds its own annotation objects, so the number is compared here and
    // not the lists themselves.
    EXPECT_EQ(reread->annotations().size(), listedBefore.size());
    const QYLPDFAnnotationPtr rereadSquare = named(reread, "sq");
    ASSERT_TRUE(rereadSquare);
    EXPECT_EQ(QYLRectFromNumberArray(rereadSquare->objectForKey(QStringLiteral("Rect"))), storedRect);
}

INSTANTIATE_TEST_SUITE_P(Changes, RefusedCommitTest,
                         ::testing::Values(RefusedCase { "NewSquare", Change::AddNew }, RefusedCase { "MovedSquare", Change::Move },
                                           RefusedCase { "DeletedSquare", Change::Delete },
                                           RefusedCase { "InkBeforeTheNext", Change::NextInk }),
                         [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

// ---- every stroke erased ----------------------------------------------------------------------

struct EraseCase {
    const char *name;
    // Decides which strokes the eraser has to hit and how many inks may remain: none for the
    // file's ink, one for a new ink.
    bool existing;   // the file's ink, or a new one drawn first
};

class EraseAllTest : public EditorCommitTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(EraseAllTest, DoneDeletesTheInkInsteadOfSavingItEmpty)
{
    const EraseCase c = GetParam();
    RecordingViewer *v = openPage();
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    const QYLPDFPagePtr page = pv->page();
    // The file's own ink is the only one at the start, which is what the count at the end is
    // measured against.
    ASSERT_EQ(countOf(page, "Ink"), 1);
    QPointer<QYLInkAnnotationEditor> editor;
    if (c.existing) {
        editor = dynamic_cast<QYLInkAnnotationEditor *>(present(v, named(page, "ink"), false));
    } else {
        editor = presentNewInk(v);
        ASSERT_TRUE(editor);
        // Each press, drag and release makes one stroke: two level lines, at heights 500 and 550.
        drag(editor, { onEditor(editor, pv, { 100, 500 }), onEditor(editor, pv, { 200, 500 }) });
        drag(editor, { onEditor(editor, pv, { 100, 550 }), onEditor(editor, pv, { 200, 550 }) });
        ASSERT_EQ(editor->inkList().size(), 2);
    }
    ASSERT_TRUE(editor);

    // The eraser scribbles over every stroke.
    editor->doErase(nullptr);
    QSignalSpy finished(editor.data(), &QYLInkAnnotationEditor::lassoOrEraseFinished);
    // The path has to cross every stroke. The file's ink rises 75 for every 50 across, so it is at
    // x = 340 at height 360 and x = 360 at height 390, both inside the sweep from 330 to 370. For
    // the new ink the first leg meets height 500 and the third meets height 550, each at x = 150.
    const QList<QPointF> scribble = c.existing ? QList<QPointF> { { 330, 360 }, { 370, 360 }, { 330, 390 }, { 370, 390 } }
                                               : QList<QPointF> { { 110, 480 }, { 190, 520 }, { 110, 530 }, { 190, 570 } };
    QList<QPoint> points;
    for (const QPointF &p : scribble) points << onEditor(editor, pv, p);
    drag(editor, points);
    // QSignalSpy::wait reports only a signal that arrives while it waits, so this relies on the
    // erase ending after the mouse is released, not during the drag.
    ASSERT_TRUE(finished.wait(3000));
    // Done must meet an ink with no strokes left; a leftover would turn this into an ordinary
    // save.
    ASSERT_TRUE(editor->inkList().isEmpty());

    editor->doDone(nullptr);
    settle();
    EXPECT_TRUE(editor.isNull());
    // The file's ink goes when it was the one erased; a new one is never added.
    const int inksLeft = c.existing ? 0 : 1;
    EXPECT_EQ(countOf(page, "Ink"), inksLeft) << "no empty ink is kept";
    // A missing InkList also reads as an empty list, so the subtype is checked as well; otherwise
    // the square would fail here.
    for (const QYLPDFAnnotationPtr &a : page->annotations()) EXPECT_FALSE(a->objectForKey(QStringLiteral("InkList")).toList().isEmpty() && a->subtypeName() == QLatin1String("Ink"));
    if (c.existing) {
        // Deleted as the menu deletes it: one step, whose undo brings the strokes back.
        ASSERT_EQ(v->undoManager()->undoRecords().size(), 1);
        EXPECT_EQ(v->undoManager()->undoRecords()[0].action, 0);
        // Undo looks the ink up afresh by its NM and expects its one stroke; the redo then leaves
        // it deleted, which is the state the save below writes.
        v->undoManager()->undo();
        const QYLPDFAnnotationPtr back = named(page, "ink");
        ASSERT_TRUE(back);
        EXPECT_EQ(back->objectForKey(QStringLiteral("InkList")).toList().size(), 1);
        v->undoManager()->redo();
        EXPECT_EQ(countOf(page, "Ink"), 0);
    } else {
        EXPECT_TRUE(v->undoManager()->undoRecords().isEmpty()) << "nothing was added";
    }

    bool saved = false, done = false;
    // The save reports through a callback that writes to these locals, so the test waits for it
    // before reading the result.
    v->saveChangeWithOption(0, [&](bool ok) { saved = ok; done = true; });
    ASSERT_TRUE(TestSupport::waitFor([&] { return done; }, 15000));
    EXPECT_TRUE(saved);
    EXPECT_EQ(subtypesInFile(path).count(QStringLiteral("Ink")), inksLeft) << subtypesInFile(path).join(' ').toStdString();
    // Guards the count above: an unreadable file has no Ink entry either and would pass for the
    // erased ink.
    EXPECT_TRUE(subtypesInFile(path).contains(QStringLiteral("Square")));
}

INSTANTIATE_TEST_SUITE_P(Inks, EraseAllTest,
                         ::testing::Values(EraseCase { "New", false }, EraseCase { "FromTheFile", true }),
                         [](const ::testing::TestParamInfo<EraseCase> &info) { return std::string(info.param.name); });

// ---- a close with the editor open ------------------------------------------------------------

struct CloseCase {
    const char *name;
    // The limit then lets the commit into the cache but not the save into the file, so the change
    // has to survive outside the file.
    bool diskFull;
    bool tabsGo;   // the tab container is destroyed with the viewer, rather than closing it
};

class CloseWithEditorTest : public EditorCommitTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseWithEditorTest, TheEditorCommitsAndTheFileIsSavedOrTheChangeWaitsForTheNextOpening)
{
    const CloseCase c = GetParam();
    // The save appends beyond the file's end; a limit at that end lets the cache take the
    // commit and refuses the save.
    RecordingViewer *v = openPage(2 * 1024 * 1024);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    // Serves twice: its size is the limit for the full disk, and its bytes show afterwards that
    // the refused save left the file as it was.
    const QByteArray original = TestSupport::readFile(path);
    const QYLPDFAnnotationPtr made = QYLPDFAnnotation::create(QStringLiteral("Circle"));
    made->setIsEmpty(true);
    QPointer<QYLAnnotationEditor> editor = present(v, made, true);
    drag(editor, { onEditor(editor, pv, { 300, 700 }), onEditor(editor, pv, { 420, 620 }) });
    ASSERT_FALSE(made->isEmpty());
    // The close has to find this editor by itself, as the test never calls Done.
    ASSERT_EQ(v->activeAnnotationEditor(), editor.data());
    {
        // Held by pointer because only one case needs a limit; the block's end lifts it before the
        // file is read again.
        std::unique_ptr<TestSupport::FileSizeLimit> limit;
        if (c.diskFull) limit = std::make_unique<TestSupport::FileSizeLimit>(rlim_t(original.size()));
        // The viewer is destroyed along with the container, so v must not be used after this, and
        // the check of isClosed below is skipped.
        if (c.tabsGo) delete tabs.data();
        else v->closeDocument();
    }
    settle();
    if (!c.tabsGo) {
        EXPECT_TRUE(v->isClosed());
    }
    EXPECT_TRUE(editor.isNull()) << "the editor went with its commit";
    // Compares two truth values: the alert must appear when the disk is full and must be absent in
    // the other cases.
    EXPECT_EQ(alertWithMessage(QStringLiteral("Could not save \"commit.pdf\". Your changes are kept.")) != nullptr, c.diskFull);
    closeAlerts();
    if (c.diskFull) {
        EXPECT_EQ(TestSupport::readFile(path), original);
        // The commit waits in the cache for the next opening: recovered there, or set aside
        // with the warning when the refused write left the file's date changed.
        const std::shared_ptr<QYLPDFDocument> again = QYLPDFDocument::create(path);
        // Either outcome keeps the circle: as an unsaved change of the last session, or among the
        // changes set aside for a changed file. Its annotation can be counted on the page only in
        // the first.
        EXPECT_TRUE(again->hasUnsavedChangeLastSession() || !again->changesLeftForChangedFile().isEmpty());
        if (again->hasUnsavedChangeLastSession()) {
            EXPECT_EQ(countOf(again->loadPage(0), "Circle"), 1);
        }
    } else {
        EXPECT_EQ(subtypesInFile(path).count(QStringLiteral("Circle")), 1) << subtypesInFile(path).join(' ').toStdString();
        // After a good save the cache has nothing left to offer, so the next opening does not
        // report an unsaved change.
        EXPECT_FALSE(QYLPDFDocument::create(path)->hasUnsavedChangeLastSession());
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, CloseWithEditorTest,
                         ::testing::Values(CloseCase { "Saved", false, false }, CloseCase { "DiskFull", true, false },
                                           CloseCase { "SavedAsTheTabsGo", false, true }),
                         [](const ::testing::TestParamInfo<CloseCase> &info) { return std::string(info.param.name); });

} // namespace
