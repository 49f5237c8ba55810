// The note and comments screen over a real page of a written file: posting notes and
// replies by typing and clicking Post, editing, deleting through the question sheet,
// copying, and the dates shown, each read back from the page and from the screen's rows.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "annotations/editors/QYLAnnotationCommentController.h"
#include "foundation/Util.h"
#include "frame/QYLToast.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLIndirectObject.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "widgets/BBMenuItem.h"
#include "widgets/QYLActionSheet.h"
#include "widgets/UTPlaceholderTextView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The PDF key for an annotation's text, which serves as the note in this screen, except for a
// FreeText, where it is the text visible on the page.
const QString kContents = QStringLiteral("Contents");

// Follows a reference to the real value and decodes a byte string as UTF-8. A missing key and an
// empty text both come back as an empty string, so a test that has to tell them apart asks
// objectForKey() whether the value is valid.
QString textOf(const QYLPDFAnnotationPtr &a, const QString &key)
{
    const QVariant v = QYLPDFValue::resolved(a->objectForKey(key));
    return QYLPDFValue::isBinaryString(v) ? QString::fromUtf8(v.toByteArray()) : v.toString();
}

// Counts the requests to delete the whole annotation. It does not carry them out, so the
// annotation stays on the page in these tests.
class DeleteRecorder : public QYLAnnotationCommentControllerDelegate {
public:
    int deletes = 0;
    void annotationCommentDidDeleteAnnotation(QYLAnnotationCommentController *) override { ++deletes; }
};

// Writes a PDF, opens its second page and shows the comments screen for one of its annotations.
// The helpers then type, click and delete as a user does, and the tests compare the rows on screen
// with the annotations on the page. Page notices are collected on the side. Table tests call
// TearDown and SetUp between rows, so the two must work as a pair more than once in the same
// object.
class CommentThread : public ::testing::Test {
protected:
    // Prepares the settings before the document is opened. Notices are observed only after the
    // page is loaded, so loading itself leaves no entries in the lists. The ASSERTs leave this
    // function only: when a test calls it by hand, the test goes on and relies on its own check of
    // named().
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        UserDefaults::resetStandard();
        // The author that new notes and replies are expected to carry. Annotations in the file use
        // "Someone" or no author, so the two can be told apart.
        UserDefaults::standard().setString(QStringLiteral("QYLSettingAnnotAuthor"), QStringLiteral("Reader"));
        // The date test expects English day and month names, whatever language the machine uses.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        PdfFixtures::DocumentSpec spec;
        // The annotations go on the second page, so the page number expected in notices is 1 and a
        // default of 0 would be noticed.
        spec.pages = { PdfFixtures::PageSpec(), PdfFixtures::PageSpec() };
        QList<QByteArray> &annots = spec.pages[1].annotations;
        // Has no contents, author or date, so the first post has to become its note and fill these
        // in.
        annots << "<< /Type /Annot /Subtype /Text /Rect [10 700 34 724] /NM (bare) >>";
        annots << "<< /Type /Annot /Subtype /FreeText /Rect [100 100 200 140] /NM (ft) /Contents (visible text) "
                  "/DA (/Helvetica 12 Tf 0 0 0 rg) >>";
        // Has a note and another author, which a reply must leave alone.
        annots << "<< /Type /Annot /Subtype /Square /Rect [300 300 400 400] /NM (sq) /Contents (square note) /T (Someone) >>";
        annots << "<< /Type /Annot /Subtype /Text /Rect [50 600 74 624] /NM (sticky) /Contents (sticky note) /T (Someone) "
                  "/CreationDate (D:20250101090000+00'00') >>";
        // Like the sticky note it has contents, but no replies are ever added to it. Deleting its
        // note is the case that goes to the delegate.
        annots << "<< /Type /Annot /Subtype /Text /Rect [80 600 104 624] /NM (lonely) /Contents (alone) >>";
        path = AppPaths::documents() + QStringLiteral("/thread.pdf");
        ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
        doc = QYLPDFDocument::create(path);
        ASSERT_TRUE(doc);
        // Page indices start at 0, so this is pages[1] of the specification.
        page = doc->loadPage(1);
        ASSERT_TRUE(page);
        // The callbacks write into this fixture, so TearDown must remove them before it goes away.
        removed = NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(kQYLPDFPageDidRemoveAnnotationNotification), {},
                                                                  [this](const QYLNotification &n) { removeNotices << n.userInfo; });
        addedToken = NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(kQYLPDFPageDidAddAnnotationNotification), {},
                                                                     [this](const QYLNotification &n) { addNotices << n.userInfo; });
    }
    // Undoes the process-wide changes and destroys the screen while the page and the recorder it
    // uses still exist. It leaves the notice lists and the recorder's count alone, so a test that
    // repeats the cycle clears what it is going to compare.
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(removed);
        NotificationCenter::defaultCenter().removeObserver(addedToken);
        // The clock is static, so a fixed time left in place would carry over into the next test.
        QYLAnnotationCommentController::setWallClock(nullptr);
        QLocale::setDefault(QLocale::c());
        window.reset();
        // Objects that asked to be deleted later go now, not in the middle of the next row or
        // test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Finds an annotation by its NM entry, the name given to it in SetUp. Gives null when no
    // annotation has that name.
    QYLPDFAnnotationPtr named(const char *nm) const
    {
        for (const QYLPDFAnnotationPtr &a : page->annotations())
            if (textOf(a, QStringLiteral("NM")) == QLatin1String(nm)) return a;
        return nullptr;
    }
    // A reply to `to` on the page, made as the screen makes one, with a creation date of its own.
    QYLPDFAnnotationPtr addReply(const QYLPDFAnnotationPtr &to, const QString &text, const QString &creationDate)
    {
        QYLPDFAnnotationPtr reply = QYLAnnotationBuilder::noteAnnotationWithRect(QRectF(), text, to);
        // Replaces the date set by the builder, so a test decides the order of the replies. Note
        // the argument order of setObject(): the value comes first, then the key.
        reply->setObject(creationDate, QStringLiteral("CreationDate"));
        EXPECT_TRUE(page->addAnnotation(reply));
        return reply;
    }

    // The screen of an annotation, shown in a window as the popover shows it.
    QYLAnnotationCommentController *show(const QYLPDFAnnotationPtr &annotation)
    {
        // Replaces the window of an earlier call and deletes its screen with it, so a pointer from
        // a previous show() must not be used after this.
        window = std::make_unique<QWidget>();
        window->resize(800, 900);
        // The window is the parent and owns the screen. The returned pointer is for use only and
        // must not be deleted.
        auto *screen = new QYLAnnotationCommentController(page, annotation, window.get());
        screen->setDelegate(&recorder);
        screen->move(20, 20);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Key events and focus depend on an active window, which is not a given when running
        // offscreen.
        QApplication::setActiveWindow(window.get());
        QApplication::processEvents();
        return screen;
    }
    // Replaces the text in the entry field, including text loaded there for editing. A line break
    // is sent as the Return key, and other characters as ordinary keys.
    static void type(QYLAnnotationCommentController *screen, const QString &text)
    {
        // A scrolling text view gets its mouse events through its viewport, so the click goes
        // there and not to the view itself.
        QTest::mouseClick(screen->noteTV()->viewport(), Qt::LeftButton);
        screen->noteTV()->selectAll();
        QTest::keyClick(screen->noteTV(), Qt::Key_Delete);
        for (const QChar c : text) {
            if (c == QLatin1Char('\n')) QTest::keyClick(screen->noteTV(), Qt::Key_Return);
            else QTest::keyClicks(screen->noteTV(), QString(c));
        }
    }
    // The usual way to send an entry: type it, click Post and let the list rebuild. Whether this
    // adds a note, adds a reply or changes an entry depends on the screen's state.
    static void post(QYLAnnotationCommentController *screen, const QString &text)
    {
        type(screen, text);
        QTest::mouseClick(screen->postButton(), Qt::LeftButton);
        QApplication::processEvents();
    }
    // The texts of the rows, section by section.
    static QStringList rows(QYLAnnotationCommentController *screen, int section)
    {
        QStringList out;
        for (int r = 0; r < screen->numberOfRowsInSection(section); ++r) {
            QYLCommentCell *cell = screen->tableView()->cellForRowAtIndexPath({ section, r });
            // A missing cell becomes a visible marker, so the comparison fails with a readable
            // list instead of a crash.
            out << (cell ? cell->descriptionLabel()->text() : QStringLiteral("<no cell>"));
        }
        return out;
    }
    // Selects a row as a tap does. The ASSERT leaves this helper only, so a caller that needs the
    // row checks the cell or the menu again.
    static void tapRow(QYLAnnotationCommentController *screen, QYLIndexPath path)
    {
        QYLCommentCell *cell = screen->tableView()->cellForRowAtIndexPath(path);
        ASSERT_TRUE(cell);
        // Scrolls the row into view first, since a click needs the cell to be visible.
        screen->tableView()->ensureWidgetVisible(cell);
        QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(20, cell->height() - 5));
        QApplication::processEvents();
    }
    // Looks up an entry of the edit menu by its title. Gives null when the menu is closed, so a
    // null result can mean either no menu or no such entry.
    static QAbstractButton *menuButton(const QString &title)
    {
        // One menu serves the whole process and may remain after use, which is why its visibility
        // is tested and not just its existence.
        QYLEditMenuPanel *panel = QYLEditMenu::sharedMenuController().menu();
        if (!panel || !panel->isVisible()) return nullptr;
        for (QAbstractButton *b : panel->findChildren<QAbstractButton *>())
            if (b->text() == title && b->isVisible()) return b;
        return nullptr;
    }
    // Deletes a row as a user does: the row, its Delete button, the sheet's Delete.
    void deleteRow(QYLAnnotationCommentController *screen, QYLIndexPath path)
    {
        tapRow(screen, path);
        // Fetched after the tap, and it must have entered editing mode, which is when its Delete
        // button is in use.
        QYLCommentCell *cell = screen->tableView()->cellForRowAtIndexPath(path);
        ASSERT_TRUE(cell && cell->isEditingMode());
        QTest::mouseClick(cell->deleteButton(), Qt::LeftButton);
        QApplication::processEvents();
        // The sheet may delete itself once a choice is made, and a QPointer notices that.
        QPointer<QYLActionSheet> sheet = screen->deleteSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Do you want to delete this comment?"));
        // With one item on the sheet, item 0 has to be the Delete choice clicked next.
        ASSERT_EQ(sheet->numberOfItems(), 1);
        QTest::mouseClick(sheet->cellAt(0), Qt::LeftButton);
        QApplication::processEvents();
    }

    QString path;
    QYLPDFDocumentPtr doc;
    QYLPDFPagePtr page;
    std::unique_ptr<QWidget> window;
    // Declared after the window and therefore destroyed before it. This is harmless because
    // TearDown has already deleted the window and its screen.
    DeleteRecorder recorder;
    NotificationCenter::Token removed = 0, addedToken = 0;
    // The userInfo of each notice, oldest first. They grow across the rows of a table, so tests
    // clear them just before the action they check.
    QList<QVariantMap> removeNotices, addNotices;
};

} // namespace

// Runs the whole path from typing to the page for each kind of annotation, and compares the result
// three ways: the annotation's own text, the rows shown, and the replies the page finds for it.
TEST_F(CommentThread, PostsMakeTheNoteOrRepliesByKind)
{
    // In the first row three posts give one note and two replies: "first" becomes the Contents,
    // and the other two go to section 1. For the FreeText the same screen makes a reply of each
    // post, and the earliest is shown under Note because the visible text is not listed as a
    // comment.
    struct Case {
        const char *label;
        const char *nm;
        QStringList posts;
        QString contentsAfter;          // the annotation's own "Contents" after the posts
        QStringList section0, section1; // the rows' texts
        int replies;                    // replies the page holds for the annotation
    };
    const Case cases[] = {
        { "a Text without Contents: the first post is its note", "bare", { QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third") },
          QStringLiteral("first"), { QStringLiteral("first") }, { QStringLiteral("second"), QStringLiteral("third") }, 2 },
        { "a FreeText: every post is a reply, the first under Note", "ft", { QStringLiteral("a"), QStringLiteral("b") },
          QStringLiteral("visible text"), { QStringLiteral("a") }, { QStringLiteral("b") }, 2 },
        { "a Square with a note", "sq", { QStringLiteral("  reply\n") }, QStringLiteral("square note"),
          { QStringLiteral("square note") }, { QStringLiteral("reply") }, 1 },
        { "spaces and line breaks post nothing", "bare", { QStringLiteral("  \n \t") }, QString(), {}, {}, 0 },
    };
    bool first = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        if (!first) {
            // Posting changes the page, so each later row starts again from a newly written file.
            TearDown();
            SetUp();
        }
        first = false;
        const QYLPDFAnnotationPtr annotation = named(c.nm);
        ASSERT_TRUE(annotation);
        // Read before the screen opens. For the bare note it is empty, and the comparison further
        // down shows that the post has set it.
        const QString dateBefore = textOf(annotation, QStringLiteral("CreationDate"));
        QYLAnnotationCommentController *screen = show(annotation);
        EXPECT_EQ(screen->size(), QSize(384, 568));
        // The hint depends on whether there are entries yet: the Square starts with its note and
        // asks for a comment, while the bare note asks for a note.
        EXPECT_EQ(screen->noteTV()->placeholder(),
                  screen->commentArr().isEmpty() ? QStringLiteral("Add note...") : QStringLiteral("Add comment..."));
        for (const QString &text : c.posts) post(screen, text);
        EXPECT_EQ(textOf(annotation, kContents), c.contentsAfter);
        EXPECT_EQ(rows(screen, 0), c.section0);
        EXPECT_EQ(rows(screen, 1), c.section1);
        EXPECT_EQ(screen->titleForHeaderInSection(0), QStringLiteral("Note"));
        EXPECT_EQ(screen->titleForHeaderInSection(1), c.section0.isEmpty() ? QString() : QStringLiteral("Replied Comments"));
        // The view may put its placeholder in place of the text, so either state counts as
        // cleared.
        EXPECT_TRUE(screen->noteTV()->toPlainText().isEmpty() || screen->noteTV()->showsPlaceholder()) << "the text view is cleared";

        const QList<QYLPDFAnnotationPtr> replies = page->loadCommentForAnnotation(annotation);
        ASSERT_EQ(replies.size(), c.replies);
        for (const QYLPDFAnnotationPtr &reply : replies) {
            EXPECT_EQ(reply->subtypeName(), QStringLiteral("Text"));
            // IRT is the PDF key naming the annotation replied to. It must be a reference that
            // agrees with the target in number, generation and identifier, because replies are
            // looked up through it.
            const QYLIndirectObjectPtr irt = QYLPDFValue::indirectObject(reply->objectForKey(QStringLiteral("IRT")));
            ASSERT_TRUE(irt);
            EXPECT_EQ(irt->num(), annotation->num());
            EXPECT_EQ(irt->gen(), annotation->gen());
            EXPECT_EQ(irt->objectID(), annotation->objectID());
            EXPECT_EQ(textOf(reply, QStringLiteral("T")), QStringLiteral("Reader"));
            EXPECT_FALSE(textOf(reply, QStringLiteral("CreationDate")).isEmpty());
            // A new reply has not been modified since, so both dates are the same.
            EXPECT_EQ(textOf(reply, QStringLiteral("M")), textOf(reply, QStringLiteral("CreationDate")));
        }
        // Leaves out the row of blanks, where the same annotation must stay without a date and an
        // author.
        if (QLatin1String(c.nm) == QLatin1String("bare") && !c.posts.isEmpty() && c.replies > 0) {
            // The note got a creation date and an author.
            EXPECT_FALSE(textOf(annotation, QStringLiteral("CreationDate")).isEmpty());
            EXPECT_NE(textOf(annotation, QStringLiteral("CreationDate")), dateBefore);
            EXPECT_EQ(textOf(annotation, QStringLiteral("T")), QStringLiteral("Reader"));
        }
        if (QLatin1String(c.nm) == QLatin1String("sq")) {
            // Replying must not make the reader the author of somebody else's note.
            EXPECT_EQ(textOf(annotation, QStringLiteral("T")), QStringLiteral("Someone"));
        }
        for (const QVariantMap &info : std::as_const(addNotices)) EXPECT_EQ(info.value(QStringLiteral("page")).toInt(), 1);
    }
}

// Replies to replies are not nested. The three are added out of order, with dates in March,
// January and February, and must come out as January, February, March. The answer therefore stands
// above the reply it answers.
TEST_F(CommentThread, RepliesToRepliesShowInOneListByCreationDate)
{
    const QYLPDFAnnotationPtr sticky = named("sticky");
    ASSERT_TRUE(sticky);
    const QYLPDFAnnotationPtr late = addReply(sticky, QStringLiteral("late"), QStringLiteral("D:20250301090000+00'00'"));
    addReply(late, QStringLiteral("answer to late"), QStringLiteral("D:20250102090000+00'00'"));
    addReply(sticky, QStringLiteral("middle"), QStringLiteral("D:20250201090000+00'00'"));
    QYLAnnotationCommentController *screen = show(sticky);
    EXPECT_EQ(rows(screen, 0), QStringList { QStringLiteral("sticky note") });
    EXPECT_EQ(rows(screen, 1), (QStringList { QStringLiteral("answer to late"), QStringLiteral("middle"), QStringLiteral("late") }));
    // Row height: the text's height at 15 points wrapped to the list's width, plus 25.
    QYLCommentCell *cell = screen->tableView()->cellForRowAtIndexPath({ 0, 0 });
    ASSERT_TRUE(cell);
    // At least 10 pixels have to come from the text itself, so a row without room for its text
    // fails.
    EXPECT_GT(cell->height(), 25 + 10);
}

// Sends blanks while an entry is being edited, and checks that nothing is lost: the edit stays
// open and the reply, the page and the list keep their content.
TEST_F(CommentThread, BlankTextPostsNothingAndKeepsTheEditState)
{
    const QYLPDFAnnotationPtr sticky = named("sticky");
    const QYLPDFAnnotationPtr reply = addReply(sticky, QStringLiteral("keep me"), QStringLiteral("D:20250201090000+00'00'"));
    QYLAnnotationCommentController *screen = show(sticky);
    tapRow(screen, { 1, 0 });
    QAbstractButton *edit = menuButton(QStringLiteral("Edit"));
    ASSERT_TRUE(edit) << "a selected row shows the edit menu";
    QTest::mouseClick(edit, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(screen->noteTV()->toPlainText(), QStringLiteral("keep me"));
    // Makes sure an edit has really begun, otherwise the same check after the post would prove
    // nothing.
    ASSERT_TRUE(screen->editingIndex().isValid());
    // Counted just before the post, so a blank reply added by mistake would show.
    const int before = int(page->annotations().size());
    post(screen, QStringLiteral(" \n  "));
    EXPECT_TRUE(screen->editingIndex().isValid()) << "the entry is still being edited";
    EXPECT_EQ(textOf(reply, kContents), QStringLiteral("keep me"));
    EXPECT_EQ(page->annotations().size(), before);
    EXPECT_EQ(rows(screen, 1), QStringList { QStringLiteral("keep me") });
}

// An edit must change the text, the author and the modification date, but not the creation date.
// The reply gets old values first, so that each renewal can be seen.
TEST_F(CommentThread, EditingKeepsTheCreationDateAndThePageRenewsAuthorAndModified)
{
    const QYLPDFAnnotationPtr sticky = named("sticky");
    const QYLPDFAnnotationPtr reply = addReply(sticky, QStringLiteral("draft"), QStringLiteral("D:20250201090000+00'00'"));
    reply->setObject(QStringLiteral("Someone"), QStringLiteral("T"));
    reply->setObject(QStringLiteral("D:20250201090000+00'00'"), QStringLiteral("M"));
    ASSERT_TRUE(page->updateAnnotation(reply));
    // Set again because the update above may itself have renewed the author and date. Without
    // this, "Reader" could be there before the edit and the check would pass for the wrong reason.
    reply->setObject(QStringLiteral("Someone"), QStringLiteral("T"));
    reply->setObject(QStringLiteral("D:20250201090000+00'00'"), QStringLiteral("M"));
    // Clears the mark left by the preparation, so the post below starts from an unchanged
    // annotation.
    reply->setHasChange(false);
    QYLAnnotationCommentController *screen = show(sticky);
    tapRow(screen, { 1, 0 });
    QYLCommentCell *cell = screen->tableView()->cellForRowAtIndexPath({ 1, 0 });
    ASSERT_TRUE(cell);
    QTest::mouseClick(cell->editButton(), Qt::LeftButton);
    // Drops the notices from adding and updating the reply, so what remains belongs to the edit.
    addNotices.clear();
    post(screen, QStringLiteral("final"));
    EXPECT_EQ(textOf(reply, kContents), QStringLiteral("final"));
    EXPECT_EQ(textOf(reply, QStringLiteral("CreationDate")), QStringLiteral("D:20250201090000+00'00'"));
    EXPECT_EQ(textOf(reply, QStringLiteral("T")), QStringLiteral("Reader"));
    EXPECT_NE(textOf(reply, QStringLiteral("M")), QStringLiteral("D:20250201090000+00'00'"));
    EXPECT_FALSE(screen->editingIndex().isValid());
    EXPECT_EQ(rows(screen, 1), QStringList { QStringLiteral("final") });
    // An edited entry is announced as an added one, with its page.
    ASSERT_FALSE(addNotices.isEmpty());
    EXPECT_EQ(addNotices.last().value(QStringLiteral("page")).toInt(), 1);
}

// What a deletion does depends on the entry: a note loses its text while its annotation stays, a
// reply leaves the page, and a lone sticky note is handed to the delegate.
TEST_F(CommentThread, DeletesFollowTheEntryKind)
{
    // contentsKey and contents are separate because a removed key and an empty text are different
    // results here, though both read as empty text. In the second row the sticky note keeps its
    // key with an empty value, "reply 1" takes the place under Note and "reply 2" stays alone in
    // section 1.
    struct Case {
        const char *label;
        const char *nm;
        int replies;          // replies added first
        QYLIndexPath row;     // the row deleted
        bool contentsKey;     // the annotation still has a "Contents" key
        QString contents;     // and its value
        int delegateDeletes;
        QStringList section0, section1;
    };
    const Case cases[] = {
        { "a Square's note: its Contents key goes", "sq", 0, { 0, 0 }, false, QString(), 0, {}, {} },
        { "a sticky note with replies keeps an empty Contents; the next entry moves up", "sticky", 2, { 0, 0 }, true, QString(), 0,
          { QStringLiteral("reply 1") }, { QStringLiteral("reply 2") } },
        { "a sticky note without replies goes through the delegate", "lonely", 0, { 0, 0 }, false, QString(), 1, {}, {} },
        { "a reply leaves the page", "sticky", 2, { 1, 1 }, true, QStringLiteral("sticky note"), 0,
          { QStringLiteral("sticky note") }, { QStringLiteral("reply 1") } },
    };
    bool first = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        const QYLPDFAnnotationPtr annotation = named(c.nm);
        ASSERT_TRUE(annotation);
        QList<QYLPDFAnnotationPtr> replies;
        for (int i = 1; i <= c.replies; ++i)
            replies << addReply(annotation, QStringLiteral("reply %1").arg(i), QStringLiteral("D:2025020%1090000+00'00'").arg(i));
        QYLAnnotationCommentController *screen = show(annotation);
        // Has to be read before the deletion, while the row still maps to its entry. value() gives
        // null for an index out of range, which the next line catches.
        const QYLPDFAnnotationPtr target = screen->commentArr().value(screen->commentArrIndexFromIndexPath(c.row));
        ASSERT_TRUE(target);
        // Adding the replies and the earlier rows may have left notices, and the count below must
        // cover this deletion alone.
        removeNotices.clear();
        deleteRow(screen, c.row);
        // Asks for the key itself, since textOf() cannot tell a missing key from an empty text.
        EXPECT_EQ(annotation->objectForKey(kContents).isValid(), c.contentsKey);
        if (c.contentsKey) {
            EXPECT_EQ(textOf(annotation, kContents), c.contents);
        }
        EXPECT_EQ(recorder.deletes, c.delegateDeletes);
        EXPECT_EQ(rows(screen, 0), c.section0);
        EXPECT_EQ(rows(screen, 1), c.section1);
        // When the row is the annotation's own note, the target is the annotation and must still
        // be on the page. This holds for the lone note too, because the recorder counts the
        // request without deleting anything.
        EXPECT_EQ(page->annotations().contains(target), target == annotation) << "only a reply leaves the page here";
        // Deleting a note gives the screen's notice alone. Deleting a reply gives two, since the
        // page announces the removal as well.
        ASSERT_EQ(removeNotices.size(), target == annotation ? 1 : 2) << "the page's own notice comes with the screen's";
        EXPECT_EQ(removeNotices.last().value(QStringLiteral("page")).toInt(), 1);
        EXPECT_FALSE(screen->editingIndex().isValid());
        // TearDown does not reset the recorder, so the count is cleared by hand for the next row.
        recorder.deletes = 0;
    }
}

// Fixes the clock and checks that the form of a date follows its distance from now, both in the
// value the screen computes and in the label of the row.
TEST_F(CommentThread, DatesAreShownAgainstTheWallClock)
{
    const QDateTime now(QDate(2026, 6, 15), QTime(12, 0));
    // The lambda holds its own copy of the time, so it stays valid for as long as the clock is
    // set.
    QYLAnnotationCommentController::setWallClock([now] { return now; });
    const QYLPDFAnnotationPtr sticky = named("sticky");
    struct Case {
        const char *label;
        QString creationDate;
        QString shown;
    };
    // Local times are stored as UTC and shown as local again, so the expected texts hold in any
    // time zone.
    const auto pdfDate = [](const QDateTime &local) { return Util::PDFDateStringFromDate(local.toUTC()); };
    // Counted from Monday, 15 June 2026: the same day gives "Today", 12 June gives the weekday, 3
    // February the month and day, and a date in 2025 also the year. A text that is no date leaves
    // the label empty.
    const Case cases[] = {
        { "today", pdfDate(QDateTime(QDate(2026, 6, 15), QTime(8, 30))), QStringLiteral("Today 08:30") },
        { "three days ago", pdfDate(QDateTime(QDate(2026, 6, 12), QTime(9, 5))), QStringLiteral("Friday 09:05") },
        { "earlier this year", pdfDate(QDateTime(QDate(2026, 2, 3), QTime(10, 0))), QStringLiteral("Feb 03 10:00") },
        { "last year", pdfDate(QDateTime(QDate(2025, 11, 20), QTime(17, 45))), QStringLiteral("Nov 20, 25 17:45") },
        { "unreadable", QStringLiteral("yesterday-ish"), QString() },
    };
    // The label doubles as the reply's text, so each case can be found again after the screen has
    // sorted the entries by date.
    for (const Case &c : cases) addReply(sticky, QString::fromLatin1(c.label), c.creationDate);
    // A reply whose Contents is no text shows as empty.
    const QYLPDFAnnotationPtr odd = addReply(sticky, QString(), QStringLiteral("D:20200101000000+00'00'"));
    // Puts a number where a text belongs. The entry must still be listed, with an empty text and
    // not with "42".
    odd->setObject(QVariant(qint64(42)), kContents);
    QYLAnnotationCommentController *screen = show(sticky);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Stays at -1 when no entry has the label, and the ASSERT stops before it is used as an
        // index.
        qsizetype index = -1;
        for (qsizetype i = 0; i < screen->commentArr().size(); ++i)
            if (screen->commentOfAnnotationAtIndex(int(i)) == QLatin1String(c.label)) index = i;
        ASSERT_GE(index, 0);
        EXPECT_EQ(screen->dateOfCommentAtIndex(int(index)), c.shown);
        QYLCommentCell *cell = screen->tableView()->cellForRowAtIndexPath(screen->indexPathOfCommentArrIndex(int(index)));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->dateLabel()->text(), c.shown);
        EXPECT_EQ(cell->authorLabel()->text(), QStringLiteral("Reader"));
    }
    const qsizetype oddIndex = screen->commentArr().indexOf(odd);
    ASSERT_GE(oddIndex, 0);
    EXPECT_EQ(screen->commentOfAnnotationAtIndex(int(oddIndex)), QString());
}

TEST_F(CommentThread, CopyNotePutsTheTextOnTheClipboardWithAToast)
{
    const QYLPDFAnnotationPtr sq = named("sq");
    QYLAnnotationCommentController *screen = show(sq);
    // Known content first, so a copy that does nothing cannot pass on text left by another test.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    tapRow(screen, { 0, 0 });
    ASSERT_TRUE(menuButton(QStringLiteral("Edit")));
    ASSERT_TRUE(menuButton(QStringLiteral("Delete")));
    QAbstractButton *copy = menuButton(QStringLiteral("Copy Note"));
    ASSERT_TRUE(copy);
    QTest::mouseClick(copy, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("square note"));
    // The toast may be a child of this window or a widget elsewhere, so the window is searched
    // first and then the whole application.
    QYLToast *toast = nullptr;
    for (QYLToast *t : window->findChildren<QYLToast *>()) toast = t;
    if (!toast)
        for (QWidget *w : QApplication::allWidgets())
            if (auto *t = qobject_cast<QYLToast *>(w)) toast = t;
    ASSERT_TRUE(toast);
    // Checks the end only, which leaves room for something in front of the message.
    EXPECT_TRUE(toast->text().endsWith(QStringLiteral("Note copied to Clipboard"))) << qPrintable(toast->text());
    EXPECT_EQ(toast->settings().durationMs, 1500);
    // The short duration must belong to this toast alone. Changing the shared settings would alter
    // the toasts that come after it.
    EXPECT_NE(QYLToastSettings::shared().durationMs, 1500) << "the shared settings stay as they were";
}

// Comments on a stamp that knows its page but has not been added to it yet. A reply has to name
// its target, so the stamp needs an identifier early, and adding it later must keep that
// identifier or the reply would lose its thread.
TEST_F(CommentThread, AReplyToANewStampIsFoundOnceTheStampIsCommitted)
{
    const QYLPDFAnnotationPtr stamp = QYLAnnotationBuilder::stampAnnotationWithRect(QRectF(200, 200, 80, 40), QYLColor(), QStringLiteral("Approved"));
    stamp->setPage(page);
    // Shows that the identifier found after the posts was given to the stamp by posting.
    ASSERT_TRUE(stamp->objectID().isEmpty());
    QYLAnnotationCommentController *screen = show(stamp);
    // The stamp has no note yet, so this post becomes its Contents. The second post is the first
    // real reply, and the one that needs the identifier.
    post(screen, QStringLiteral("stamp note"));
    post(screen, QStringLiteral("a reply"));
    const QString id = stamp->objectID();
    EXPECT_FALSE(id.isEmpty()) << "the reply names the stamp by the identity the page will keep";
    ASSERT_TRUE(page->addAnnotation(stamp));
    // A new identifier given at this point would cut the link made by the reply.
    EXPECT_EQ(stamp->objectID(), id);
    EXPECT_EQ(stamp->num(), 0x7fffffff);
    EXPECT_EQ(stamp->gen(), 0);
    const QList<QYLPDFAnnotationPtr> replies = page->loadCommentForAnnotation(stamp);
    // One reply from two posts, since the first became the note.
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(textOf(replies[0], kContents), QStringLiteral("a reply"));
    EXPECT_EQ(textOf(stamp, kContents), QStringLiteral("stamp note"));
}

// Numbers alone do not make a thread. The stray's reference matches the sticky note in number and
// generation but has no identifier, and it must not be listed for that note or for an annotation
// that also lacks one.
TEST_F(CommentThread, AReplyWhoseIRTHasNoIdentifierBelongsToNoThread)
{
    const QYLPDFAnnotationPtr sticky = named("sticky");
    ASSERT_TRUE(sticky);
    // Created without a target, so that the reference set on the next line is the one under test.
    QYLPDFAnnotationPtr stray = QYLAnnotationBuilder::noteAnnotationWithRect(QRectF(), QStringLiteral("stray"), nullptr);
    stray->setObject(QVariant::fromValue(QYLIndirectObject::create(sticky->num(), sticky->gen())), QStringLiteral("IRT"));
    ASSERT_TRUE(page->addAnnotation(stray));
    // A new annotation without an identifier either: nothing pairs with the empty one.
    const QYLPDFAnnotationPtr fresh = QYLPDFAnnotation::create(QStringLiteral("Square"));
    // Gives the new Square a page without adding it, so it is still without an identifier when its
    // screen opens. Treating two empty identifiers as equal would list the stray here.
    fresh->setPage(page);
    for (const QYLPDFAnnotationPtr &a : { sticky, fresh }) {
        // The second pass replaces the first window, so the screen pointer is good for one pass
        // only.
        QYLAnnotationCommentController *screen = show(a);
        for (int i = 0; i < screen->commentArr().size(); ++i)
            EXPECT_NE(screen->commentOfAnnotationAtIndex(i), QStringLiteral("stray"));
    }
}
