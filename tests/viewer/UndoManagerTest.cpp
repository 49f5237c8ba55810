// The viewer's annotation undo manager: its limit, and every kind of record replayed through
// a real page of an open document (adds, edits that swap states, merges, the editor's own
// re-registration, sounds whose stream went, refused writes).
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/drawers/QYLAnnotationDrawers.h"
#include "annotations/editors/QYLUndoManager.h"
#include "foundation/QYLGlobalState.h"
#include "foundation/Util.h"
#include "model/QYLDatabaseManager.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace PdfFixtures;

namespace {
// The setting that holds the undo limit. UndoLimit stores a value here before it builds a manager;
// the replay tests clear it in SetUp, so their managers fall back to 10 steps.
const QString kLimitKey = QStringLiteral("QYLMaxUndoSteps");

// Builds a Square that belongs to no page yet; the caller adds it. The name goes under NM, which
// namesOn reads back, so a test can compare a page's content by name and order instead of by
// pointer.
QYLPDFAnnotationPtr square(const QRectF &r, const QString &name)
{
    const QYLPDFAnnotationPtr a = QYLPDFAnnotation::create(QStringLiteral("Square"));
    a->setObject(QYLRectToNumberArray(r), QStringLiteral("Rect"));
    a->setObject(name, QStringLiteral("NM"));
    return a;
}

// Inverse of the conversion in square: Rect is resolved first and then turned back into a QRectF,
// so the two states of an edit can be compared as rectangles.
QRectF rectOf(const QYLPDFAnnotationPtr &a) { return QYLRectFromNumberArray(QYLPDFValue::resolved(a->objectForKey(QStringLiteral("Rect")))); }

// Keeps the page's own annotation order. Comparisons therefore check positions too: an add that is
// redone after another add is expected last.
QStringList namesOn(const QYLPDFPagePtr &page)
{
    QStringList out;
    for (const QYLPDFAnnotationPtr &a : page->annotations()) out << a->objectForKey(QStringLiteral("NM")).toString();
    return out;
}

// A file that can't be opened reads as empty bytes, so a comparison with non-empty content fails
// instead of stopping the test run.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}

// ---- the limit ------------------------------------------------------------------------------

struct LimitCase {
    // Also becomes the suffix of the generated test name, so it must be unique in the list and
    // hold nothing but letters, digits and underscores, as GoogleTest requires.
    const char *name;
    QVariant stored;    // invalid: the key is absent
    // What maxUndoSteps must report straight after construction, and still report once the setting
    // has changed.
    qint64 limit;
    // True where the stored value is no usable limit: 10 must then be in the settings and on disk.
    // False demands that the settings file stays byte for byte the same.
    bool writesBack;
};

class UndoLimit : public ViewerFixture, public ::testing::WithParamInterface<LimitCase> { };

// Stores the case's value, snapshots the settings file and builds a manager, then checks both the
// limit it took and what it did to the file. A stored -3 gives 10 and is overwritten; a stored 25
// gives 25 and leaves the file alone.
TEST_P(UndoLimit, TheStoredLimitIsReadOnceAndABadOneBecomesTenWrittenBack)
{
    const LimitCase &c = GetParam();
    UserDefaults &defaults = UserDefaults::standard();
    if (c.stored.isValid()) defaults.setObject(kLimitKey, c.stored);
    else defaults.removeObject(kLimitKey);
    // Flushed before the snapshot. Otherwise the test's own pending write would show up later as a
    // difference and be blamed on the manager.
    defaults.synchronize();
    const QByteArray before = readFile(defaults.filePath());

    QYLUndoManager manager;
    EXPECT_EQ(manager.maxUndoSteps(), c.limit) << c.name;
    if (c.writesBack) {
        EXPECT_EQ(defaults.integerForKey(kLimitKey), 10) << c.name;
        // Synchronised at once: the file on disk holds it too.
        UserDefaults fresh(defaults.filePath());
        EXPECT_EQ(fresh.integerForKey(kLimitKey), 10) << c.name;
    } else {
        // Pushes out anything the manager might have left pending, so equal bytes mean that it
        // wrote nothing, not that it had yet to write.
        defaults.synchronize();
        EXPECT_EQ(readFile(defaults.filePath()), before) << c.name;
    }
    // Changing the setting later does not change a manager that exists.
    defaults.setInteger(kLimitKey, 3);
    // 3 differs from the limit of each case, so a manager that read the setting again would be
    // noticed here.
    EXPECT_EQ(manager.maxUndoSteps(), c.limit) << c.name;
}

// Absent holds an invalid QVariant, which takes the removeObject branch. Zero, Negative and Text
// do store something, but not a positive number, and 25 is the one value that is accepted.
INSTANTIATE_TEST_SUITE_P(Values, UndoLimit,
                         ::testing::Values(LimitCase { "Absent", QVariant(), 10, true }, LimitCase { "Zero", QVariant(0), 10, true },
                                           LimitCase { "Negative", QVariant(-3), 10, true },
                                           LimitCase { "Text", QVariant(QStringLiteral("abc")), 10, true },
                                           LimitCase { "TwentyFive", QVariant(25), 25, false }),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- records replayed through a real page -----------------------------------------------------

class UndoManagerTest : public ViewerFixture {
protected:
    // The limit key is removed before a test opens its viewer, because the viewer's undo manager
    // reads the limit once and keeps it. A value left in the settings would change the counts
    // below.
    void SetUp() override
    {
        ViewerFixture::SetUp();
        QYLAnnotationDrawers::install();
        UserDefaults::standard().removeObject(kLimitKey);
    }
    // The recording flag is shared global state and would outlive the test. Clearing it here also
    // covers a sound test that an ASSERT ended halfway.
    void TearDown() override
    {
        QYLGlobalState::shareState().setRecordingSound(false);
        ViewerFixture::TearDown();
    }

    // A one-page document in the library, open in a shown viewer.
    RecordingViewer *openDocument()
    {
        const QString path = AppPaths::documents() + QStringLiteral("/undo.pdf");
        DocumentSpec spec;
        spec.pages = { PageSpec().withSize({ 600, 800 }) };
        EXPECT_TRUE(writePdf(path, spec));
        RecordingViewer *v = open(entityFor(path), std::make_shared<FakeStore>());
        // The page loads after open returns, hence the wait of up to 8 seconds. ASSERT can't be
        // used in a function that returns a value, so a failure is recorded here and the callers
        // assert the pointer.
        EXPECT_TRUE(v && TestSupport::waitFor([v] { return v->currentPageView() && v->currentPageView()->pageIsLoaded(); }, 8000));
        return v;
    }
    // Makes the document's writes fail on demand by switching SQLite's query_only on its
    // connection: reads go on working while changes are refused. The setting stays until the
    // function is called again with false.
    static void refuseWrites(const QYLPDFPagePtr &page, bool refuse)
    {
        ASSERT_TRUE(page->document()->dbManager()->databaseQueue()->inDatabase([refuse](QYLDatabase &db) {
            ASSERT_TRUE(db.executeUpdate(QStringLiteral("PRAGMA query_only = %1").arg(refuse ? 1 : 0), {}));
        }));
    }
};

// Eleven adds against a limit of ten push s0 off the bottom, which leaves s1 to s10. The second
// half shows that redo puts records back without applying the limit.
TEST_F(UndoManagerTest, AtTheLimitARegistrationDropsOnlyTheOldestAndRedoneRecordsAreNotTrimmed)
{
    RecordingViewer *v = openDocument();
    ASSERT_TRUE(v);
    const QYLPDFPagePtr page = v->currentPageView()->page();
    QYLUndoManager &manager = *v->undoManager();
    // Starts the counts from zero, whatever opening the document may have registered.
    manager.removeAllActions();
    ASSERT_EQ(manager.maxUndoSteps(), 10);
    QList<QYLPDFAnnotationPtr> added;
    for (int i = 0; i < 11; ++i) {
        added << square(QRectF(10 + i * 20, 10, 15, 15), QStringLiteral("s%1").arg(i));
        ASSERT_TRUE(page->addAnnotation(added.last()));
        // The page change and its record are two separate steps, and the record follows a change
        // that succeeded. Action codes as used in these tests: 0 is a delete, 1 an add, 2 an edit
        // and 3 a merge.
        manager.registerUndoWithObject(added.last(), page, 1, false);
    }
    ASSERT_EQ(manager.undoRecords().size(), 10);
    EXPECT_EQ(manager.undoRecords().first().target, added[1]);
    EXPECT_EQ(manager.undoRecords().last().target, added[10]);

    // Three undone, one new add on the one-object road (the redo stack stays), three redone:
    // the stack holds eleven for a while.
    for (int i = 0; i < 3; ++i) manager.undo();
    // After three undos seven records are left. This add makes eight, and three redos make eleven,
    // one above the limit.
    const QYLPDFAnnotationPtr extra = square(QRectF(10, 100, 15, 15), QStringLiteral("extra"));
    ASSERT_TRUE(page->addAnnotation(extra));
    manager.registerUndoWithObject(extra, page, 1, false);
    EXPECT_EQ(manager.redoRecords().size(), 3);
    for (int i = 0; i < 3; ++i) manager.redo();
    EXPECT_EQ(manager.undoRecords().size(), 11);
    EXPECT_FALSE(manager.canRedo());
}

// Walks one annotation through add, undo and redo, then through an edit that is undone, redone and
// undone again. The page must hold the same object throughout, since other code may keep a pointer
// to it.
TEST_F(UndoManagerTest, AddsAndEditsAreUndoneAndRedoneOnTheSameObjectWhichSwapsItsTwoStates)
{
    RecordingViewer *v = openDocument();
    ASSERT_TRUE(v);
    const QYLPDFPagePtr page = v->currentPageView()->page();
    QYLUndoManager &manager = *v->undoManager();
    manager.removeAllActions();

    const QYLPDFAnnotationPtr a = square(QRectF(50, 50, 100, 60), QStringLiteral("a"));
    ASSERT_TRUE(page->addAnnotation(a));
    // The record is made through the viewer's callback here, not on the manager directly, so the
    // path from page view to undo manager is covered as well.
    v->pageViewDidAddAnnotation(v->currentPageView(), a);
    manager.undo();
    EXPECT_FALSE(page->annotations().contains(a));
    manager.redo();
    EXPECT_TRUE(page->annotations().contains(a));

    // An edit: the editor keeps the state from when it opened and registers it with the target.
    const QYLPDFAnnotationPtr before = a->copy();
    a->setObject(QYLRectToNumberArray(QRectF(200, 300, 40, 40)), QStringLiteral("Rect"));
    ASSERT_TRUE(page->updateAnnotation(a));
    v->pageViewDidEditAnnotation(v->currentPageView(), before, a);
    EXPECT_FALSE(manager.canRedo());

    // PDF dates carry whole seconds. A change made at 12:00:00.9 is stored as 12:00:00 and would
    // seem older than a start taken just before it, so two seconds of slack are given.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-2);
    // Undo, redo, undo: the old rectangle, the new one and the old one again. The third step
    // proves that the record still holds both states after a full round.
    const QList<QRectF> expected = { QRectF(50, 50, 100, 60), QRectF(200, 300, 40, 40), QRectF(50, 50, 100, 60) };
    for (int step = 0; step < expected.size(); ++step) {
        // An old date is planted and the change flag cleared before each step, so a recent M
        // afterwards must come from that step and not from an earlier write.
        a->setObject(QStringLiteral("D:19990101000000+00'00'"), QStringLiteral("M"));
        a->setHasChange(false);
        if (step % 2 == 0) manager.undo();
        else manager.redo();
        ASSERT_EQ(page->annotations().count(a), 1) << step;   // the same object all along
        EXPECT_EQ(rectOf(a), expected[step]) << step;
        // The page stored it: a fresh modification date and the author.
        const QDateTime m = Util::dateFromPDFString(a->objectForKey(QStringLiteral("M")).toString());
        EXPECT_TRUE(m.isValid() && m >= start) << step << " " << a->objectForKey(QStringLiteral("M")).toString().toStdString();
        EXPECT_EQ(a->objectForKey(QStringLiteral("T")).toString(), Util::getAuthor()) << step;
    }
}

// A merge changes three annotations but must count as one step: a single undo restores both
// originals and takes the merged one away.
TEST_F(UndoManagerTest, OneUndoTakesAMergeBackAndRedoMakesItAgain)
{
    RecordingViewer *v = openDocument();
    ASSERT_TRUE(v);
    QYLPDFPageView *pv = v->currentPageView();
    const QYLPDFPagePtr page = pv->page();
    QYLUndoManager &manager = *v->undoManager();
    const QYLPDFAnnotationPtr first = square(QRectF(100, 100, 50, 20), QStringLiteral("first"));
    const QYLPDFAnnotationPtr second = square(QRectF(160, 100, 50, 20), QStringLiteral("second"));
    ASSERT_TRUE(page->addAnnotation(first) && page->addAnnotation(second));
    // Cleared after the two adds, so the merge will be the sole record and one undo must empty the
    // stack.
    manager.removeAllActions();
    // Follows the order of a real merge: the originals leave the page, the merged annotation is
    // added, and the viewer is told last, when the page already shows the result.
    page->removeAnnotation(first);
    page->removeAnnotation(second);
    const QYLPDFAnnotationPtr merged = square(QRectF(100, 100, 110, 20), QStringLiteral("merged"));
    ASSERT_TRUE(page->addAnnotation(merged));
    v->pageViewDidMergeAnnotations(pv, { first, second }, merged);
    ASSERT_EQ(manager.undoRecords().size(), 1);
    EXPECT_EQ(manager.undoRecords().first().action, 3);

    manager.undo();
    // The originals must return in their former order, first before second, and not just both be
    // present.
    EXPECT_EQ(namesOn(page), (QStringList { "first", "second" }));
    EXPECT_FALSE(manager.canUndo());
    manager.redo();
    EXPECT_EQ(namesOn(page), QStringList { "merged" });
    // A second undo shows that the redo rebuilt a record that can be replayed, not just the page.
    manager.undo();
    EXPECT_EQ(namesOn(page), (QStringList { "first", "second" }));
}

// The two registration calls treat the redo stack differently: the one-object call with false
// leaves it alone, while the two-object call for an edit empties it.
TEST_F(UndoManagerTest, ARedoAfterAnotherAddStillBringsTheUndoneAddBackButAnEditEmptiesTheRedoStack)
{
    RecordingViewer *v = openDocument();
    ASSERT_TRUE(v);
    const QYLPDFPagePtr page = v->currentPageView()->page();
    QYLUndoManager &manager = *v->undoManager();
    manager.removeAllActions();
    const QYLPDFAnnotationPtr a = square(QRectF(10, 10, 30, 30), QStringLiteral("A"));
    const QYLPDFAnnotationPtr b = square(QRectF(60, 10, 30, 30), QStringLiteral("B"));
    ASSERT_TRUE(page->addAnnotation(a));
    manager.registerUndoWithObject(a, page, 1, false);
    manager.undo();
    ASSERT_TRUE(page->addAnnotation(b));
    manager.registerUndoWithObject(b, page, 1, false);
    manager.redo();
    // A was added first, but its redo appends it after B. The undo stack gets the same order, B
    // and then A.
    EXPECT_EQ(namesOn(page), (QStringList { "B", "A" }));
    ASSERT_EQ(manager.undoRecords().size(), 2);
    EXPECT_EQ(manager.undoRecords()[0].target, b);
    EXPECT_EQ(manager.undoRecords()[1].target, a);

    manager.undo();
    ASSERT_TRUE(manager.canRedo());
    // The copy has to be taken before Rect changes, or the record would hold the new state twice.
    const QYLPDFAnnotationPtr old = b->copy();
    b->setObject(QYLRectToNumberArray(QRectF(60, 60, 30, 30)), QStringLiteral("Rect"));
    ASSERT_TRUE(page->updateAnnotation(b));
    // The old state goes first and the live annotation second. This registration drops A's add,
    // which the undo above had put on the redo stack.
    manager.registerUndoWithObject(old, b, page, 2, false);
    EXPECT_FALSE(manager.canRedo());
}

// With true as the last argument, a registration replaces the newest record if that record has the
// same target, and is appended otherwise. An edit followed by a delete in one editor is thus
// undone in one step.
TEST_F(UndoManagerTest, AnEditorsDeleteReplacesOnlyItsOwnAnnotationsNewestRecord)
{
    RecordingViewer *v = openDocument();
    ASSERT_TRUE(v);
    const QYLPDFPagePtr page = v->currentPageView()->page();
    QYLUndoManager &manager = *v->undoManager();
    const QYLPDFAnnotationPtr x = square(QRectF(10, 10, 30, 30), QStringLiteral("X"));
    const QYLPDFAnnotationPtr y = square(QRectF(60, 10, 30, 30), QStringLiteral("Y"));
    ASSERT_TRUE(page->addAnnotation(x) && page->addAnnotation(y));
    manager.removeAllActions();

    // X edited, then deleted in its editor: the delete takes the edit's place.
    manager.registerUndoWithObject(x->copy(), x, page, 2, false);
    // The newest record is X's edit, so the delete replaces it: one record remains, now with
    // action 0.
    manager.registerUndoWithObject(x, page, 0, true);
    ASSERT_EQ(manager.undoRecords().size(), 1);
    EXPECT_EQ(manager.undoRecords()[0].action, 0);

    // Y edited, then X deleted: Y's edit stays.
    manager.registerUndoWithObject(y->copy(), y, page, 2, false);
    // The newest record is now Y's edit, so nothing is replaced. The stack becomes X's delete, Y's
    // edit, X's delete.
    manager.registerUndoWithObject(x, page, 0, true);
    ASSERT_EQ(manager.undoRecords().size(), 3);
    EXPECT_EQ(manager.undoRecords()[1].target, y);
    EXPECT_EQ(manager.undoRecords()[2].target, x);

    // Dropping X's records leaves Y's in order.
    manager.removeRecordsWithTarget(x);
    ASSERT_EQ(manager.undoRecords().size(), 1);
    EXPECT_EQ(manager.undoRecords()[0].target, y);
}

// Undoing the add removes the sound in both rounds. The argument of undoMarkupText decides about
// the recording flag: true leaves it set, false clears it.
TEST_F(UndoManagerTest, UndoingASoundsAddStopsTheRecordingOnlyOutsideTheMarkupEditor)
{
    RecordingViewer *v = openDocument();
    ASSERT_TRUE(v);
    const QYLPDFPagePtr page = v->currentPageView()->page();
    QYLUndoManager &manager = *v->undoManager();
    for (bool markupText : { true, false }) {
        manager.removeAllActions();
        const QYLPDFAnnotationPtr sound = QYLPDFAnnotation::create(QStringLiteral("Sound"));
        sound->setObject(QYLRectToNumberArray(QRectF(20, 20, 24, 24)), QStringLiteral("Rect"));
        ASSERT_TRUE(page->addAnnotation(sound));
        manager.registerUndoWithObject(sound, page, 1, false);
        QYLGlobalState::shareState().setRecordingSound(true);
        manager.undoMarkupText(markupText);
        EXPECT_FALSE(page->annotations().contains(sound));
        EXPECT_EQ(QYLGlobalState::shareState().recordingSound(), markupText) << markupText;
    }
}

// The record must hold the recording itself, because by the time of the undo both the stream and
// the file it was made from are gone.
TEST_F(UndoManagerTest, UndoingASoundsDeletionBringsBackItsBytesEvenWhenItsStreamFileWent)
{
    RecordingViewer *v = openDocument();
    ASSERT_TRUE(v);
    const QYLPDFPagePtr page = v->currentPageView()->page();
    QYLUndoManager &manager = *v->undoManager();
    manager.removeAllActions();
    // 4014 bytes, the first 4000 of them zero: code that handled the recording as a C string would
    // lose it all, and the comparison would show it.
    const QByteArray bytes = QByteArray(4000, '\0') + QByteArray("recorded voice");
    const QString folder = page->document()->resourcePath();
    const QString file = QDir(folder).filePath(QStringLiteral("take.raw"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QYLStreamObjectPtr stream =
        page->addStreamObjectWithDataAtPath(file, QYLPDFPage::soundDictionaryWithLength(bytes.size(), QStringLiteral("Signed"), 11025));
    ASSERT_TRUE(stream);
    const QYLPDFAnnotationPtr sound = QYLPDFAnnotation::create(QStringLiteral("Sound"));
    sound->setObject(QYLRectToNumberArray(QRectF(20, 20, 24, 24)), QStringLiteral("Rect"));
    sound->setObject(QYLPDFValue::fromObject(stream), QStringLiteral("Sound"));
    ASSERT_TRUE(page->addAnnotation(sound));

    // The editor's delete: the record first, then the stream and the annotation go.
    manager.registerUndoWithObject(sound, page, 0, true);
    page->deleteStreamObject(stream);
    ASSERT_TRUE(page->removeAnnotation(sound));
    // With take.raw removed as well, the undo can't get the bytes from the source file and has to
    // use what the record kept.
    ASSERT_TRUE(QFile::remove(file));

    manager.undo();
    ASSERT_TRUE(page->annotations().contains(sound));
    const QYLIndirectObjectPtr back = QYLPDFValue::indirectObject(sound->objectForKey(QStringLiteral("Sound")));
    ASSERT_TRUE(back);
    // What the sound editor plays: the file of the annotation's stream.
    EXPECT_EQ(readFile(page->extractStream(back)), bytes);

    // The record's own copy goes with the record: only the restored stream's file is left
    // holding the recording.
    manager.removeAllActions();
    // Counts files by content, not by name. A second match would be a copy that outlived its
    // record.
    QStringList holding;
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        if (readFile(QDir(folder).filePath(name)) == bytes) holding << name;
    EXPECT_EQ(holding.size(), 1) << holding.join(QLatin1Char(' ')).toStdString();
}

// Two records are stacked, the edit below the add. With writes refused, both undo calls must leave
// stacks, page and annotation as they were; once writes are allowed, the same two records go
// through.
TEST_F(UndoManagerTest, ARefusedWriteLeavesTheRecordWhereItWas)
{
    RecordingViewer *v = openDocument();
    ASSERT_TRUE(v);
    const QYLPDFPagePtr page = v->currentPageView()->page();
    QYLUndoManager &manager = *v->undoManager();
    manager.removeAllActions();
    const QYLPDFAnnotationPtr a = square(QRectF(50, 50, 100, 60), QStringLiteral("a"));
    ASSERT_TRUE(page->addAnnotation(a));
    const QYLPDFAnnotationPtr before = a->copy();
    a->setObject(QYLRectToNumberArray(QRectF(200, 300, 40, 40)), QStringLiteral("Rect"));
    ASSERT_TRUE(page->updateAnnotation(a));
    manager.registerUndoWithObject(before, a, page, 2, false);
    manager.registerUndoWithObject(a, page, 1, false);

    refuseWrites(page, true);
    manager.undo();   // the add: the removal is refused
    manager.undo();   // never reached: the add is still the newest record
    EXPECT_EQ(manager.undoRecords().size(), 2);
    EXPECT_FALSE(manager.canRedo());
    EXPECT_TRUE(page->annotations().contains(a));
    // Still the edited rectangle: the second undo did not skip the refused add and reach the edit
    // beneath it.
    EXPECT_EQ(rectOf(a), QRectF(200, 300, 40, 40));

    refuseWrites(page, false);
    manager.undo();
    manager.undo();
    EXPECT_EQ(manager.undoRecords().size(), 0);
    // Both records moved across, so the refused attempts neither lost nor doubled one.
    EXPECT_EQ(manager.redoRecords().size(), 2);
}
