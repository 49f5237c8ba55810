// The page screen's commands on real documents, through the model and a recording grid:
// which pages each command edits and in which order, the thumbnail numbering that
// follows, the pending insert or paste, and the save before the first edit. The files are
// checked with pdftotext and pdfinfo after the document saved them.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pages/QYLPageAction.h"
#include "pages/QYLPageManagementController.h"
#include "pages/QYLPageThumbnailManager.h"
#include "platform/AppPaths.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLHostedServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The grid as the command layer drives it.
struct RecordingGrid : QYLPageGridView {
    int reloads = 0;
    // One entry a call, so a test can tell two batches of reloads from one large one.
    QList<QList<qint64>> itemReloads;
    QList<qint64> deletedCommandItems;
    // What bestInsertPosition answers. Tests set it before an insert or a paste to choose where
    // the command cell appears.
    qint64 insertPosition = 0;
    QStringList overlays;
    // Counted apart, so that a test can check that an overlay which was shown was also taken down.
    int overlaysShown = 0, overlaysHidden = 0;
    int selectionChanges = 0;
    QStringList alerts;
    QList<std::pair<bool, bool>> editing;

    void reloadData() override { ++reloads; }
    void reloadItems(const QList<qint64> &positions) override { itemReloads << positions; }
    void deleteCommandItem(qint64 position) override { deletedCommandItems << position; }
    qint64 bestInsertPosition() override { return insertPosition; }
    void showProgressOverlay(const QString &label) override
    {
        overlays << label;
        ++overlaysShown;
    }
    void hideProgressOverlay() override { ++overlaysHidden; }
    void selectionChanged() override { ++selectionChanges; }
    void showAlert(const QString &, const QString &message) override { alerts << message; }
    void editingChanged(bool on, bool enabled) override { editing.append({ on, enabled }); }
};

// The text of every page of a file, one entry a page, trimmed.
QStringList pageTexts(const QString &path)
{
    // Reads the file with an outside tool, so the result does not depend on the document model
    // under test. If pdftotext gives no output, the list comes back empty and the comparison in
    // the test fails.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), { QStringLiteral("-layout"), path, QStringLiteral("-") });
    p.waitForFinished(30000);
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    // pdftotext ends each page with a form feed, so the split leaves one empty piece after the
    // last page. Just that piece is dropped: a blank last page gives "Page 0\f\f", which splits
    // into three pieces and keeps two, the second empty.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    for (QString &page : pages) page = page.trimmed();
    return pages;
}

// The rotation of every page of a file, as pdfinfo reports it.
QList<int> pageRotations(const QString &path, int count)
{
    QProcess p;
    // Without a page range pdfinfo describes the first page alone. With -f and -l it prints a line
    // for each page, such as "Page 3 rot: 90", from which the pattern takes the 90.
    p.start(QStringLiteral("pdfinfo"), { QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                         QString::number(count), path });
    p.waitForFinished(30000);
    QList<int> rotations;
    static const QRegularExpression rot(QStringLiteral("Page\\s+\\d+\\s+rot:\\s+(-?\\d+)"));
    auto it = rot.globalMatch(QString::fromUtf8(p.readAllStandardOutput()));
    while (it.hasNext()) rotations << it.next().captured(1).toInt();
    return rotations;
}

// The grid is a plain member that open() does not replace, so its counters run on when a test
// opens several documents.
class PageActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
    }
    void TearDown() override
    {
        // The screen goes first because it works on the grid, the manager and the document. Then
        // the background queues are emptied and the events they posted are delivered, so that
        // leftover work does not run into the next test.
        screen.reset();
        manager.reset();
        document.reset();
        DispatchQueue::drainGlobalQueues();
        QCoreApplication::processEvents();
    }

    // Opens a document of `count` pages showing "Page i", with its thumbnail manager and
    // the screen in edit mode.
    void open(int count, const QList<int> &rotations = {})
    {
        PdfFixtures::DocumentSpec spec;
        // The page list is emptied first so that the file holds exactly `count` pages.
        spec.pages.clear();
        for (int i = 0; i < count; ++i) {
            PdfFixtures::PageSpec page;
            page.text = QStringLiteral("Page %1").arg(i);
            // value() answers 0 past the end of the list, so a test that passes no rotations gets
            // upright pages.
            page.rotation = rotations.value(i);
            spec.pages << page;
        }
        path = QDir(AppPaths::documents()).filePath(QStringLiteral("Six.pdf"));
        ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
        document = QYLPDFDocument::create(path);
        ASSERT_EQ(document->pageCount(), count);
        manager = std::make_shared<QYLPageThumbnailManager>(document);
        // The size is set before a thumbnail is asked for; cacheAll() renders with it later.
        manager->setThumbSize(QSizeF(40, 50));
        document->setPageThumbManager(manager);
        screen = std::make_unique<QYLPageManagementController>(document);
        // The grid is attached before edit mode is switched on, so the screen already has it when
        // the change comes.
        screen->setGridView(&grid);
        screen->setEditing(true);
    }
    bool settle()
    {
        // Commands finish in the background, so this waits up to 20 seconds for the screen to
        // report that it is done. The second wait has a condition that stays false and so just
        // runs the event loop for 30 ms, letting late notices arrive. The answer is that of the
        // first wait.
        const bool done = TestSupport::waitFor([this] { return !screen->isApplying(); }, 20000);
        TestSupport::waitFor([] { return false; }, 30);
        return done;
    }
    // Renders every page into the thumbnail cache; the images by page.
    QList<QImage> cacheAll()
    {
        // Rendering runs as operations of the manager, so the cache is read after its list of
        // operations is empty. The result has one entry a page, and the entry is null where no
        // image was cached.
        for (qint64 p = 0; p < document->pageCount(); ++p) manager->generateThumbnailForPage(p, nullptr);
        TestSupport::waitFor([this] { return manager->operations().isEmpty(); }, 20000);
        TestSupport::waitFor([] { return false; }, 30);
        QList<QImage> images;
        for (qint64 p = 0; p < document->pageCount(); ++p) images << manager->cachedImageForPage(p);
        return images;
    }
    // Saves as the viewer does and answers the file's page texts.
    QStringList savedTexts()
    {
        // The save has to come before the read, since pageTexts looks at the file and not at the
        // document in memory.
        EXPECT_TRUE(document->saveChange(1));
        return pageTexts(path);
    }
    static QStringList texts(const QList<int> &pages)
    {
        // A negative number stands for a blank page and becomes an empty string: { 0, -1 } gives
        // "Page 0" and "".
        QStringList out;
        for (int p : pages) out << (p < 0 ? QString() : QStringLiteral("Page %1").arg(p));
        return out;
    }

    QString path;
    std::shared_ptr<QYLPDFDocument> document;
    std::shared_ptr<QYLPageThumbnailManager> manager;
    // Declared before the screen and so destroyed after it, because the screen is given a plain
    // pointer to the grid.
    RecordingGrid grid;
    std::unique_ptr<QYLPageManagementController> screen;
};

TEST_F(PageActionsTest, DeletingPagesOneThreeFourLeavesZeroTwoFiveAndRenumbersTheirThumbnails)
{
    open(6);
    const QList<QImage> before = cacheAll();
    // Two null images compare equal, so the thumbnail checks below would prove nothing if
    // rendering had failed.
    ASSERT_FALSE(before[5].isNull());
    screen->setSelectedIndex({ 1, 3, 4 });
    screen->deleteSelectedPages();
    // The command returns before its work is done, so the screen still reports that it is applying
    // here. The page count and the thumbnails are read after settle().
    ASSERT_TRUE(screen->isApplying());
    EXPECT_EQ(grid.overlaysShown, 1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(grid.overlaysHidden, 1);
    EXPECT_GE(grid.reloads, 1);
    EXPECT_TRUE(screen->selectedIndex().isEmpty());
    EXPECT_TRUE(screen->pageActionQueue().isEmpty());
    ASSERT_EQ(document->pageCount(), 3);
    // {0→0, 2→1, 5→2}
    EXPECT_EQ(manager->cachedImageForPage(0), before[0]);
    EXPECT_EQ(manager->cachedImageForPage(1), before[2]);
    EXPECT_EQ(manager->cachedImageForPage(2), before[5]);
    // Three pages are left, numbered 0 to 2. Thumbnails under the old numbers 3 to 5 would belong
    // to pages that no longer exist.
    for (qint64 p : { 3, 4, 5 }) EXPECT_FALSE(manager->hasCachedImageForPage(p)) << p;
    EXPECT_EQ(savedTexts(), texts({ 0, 2, 5 }));
    EXPECT_TRUE(TestSupport::readFile(QYLAnalyticsTracker::logPath()).contains("DeletePage"));
}

TEST_F(PageActionsTest, DeletingEveryPageKeepsTheFirst)
{
    open(6);
    screen->setSelectedIndex({ 0, 1, 2, 3, 4, 5 });
    screen->deleteSelectedPages();
    ASSERT_TRUE(settle());
    // A document must keep a page. With all six selected, five are deleted and page 0 stays.
    EXPECT_EQ(document->pageCount(), 1);
    EXPECT_EQ(savedTexts(), texts({ 0 }));
}

TEST_F(PageActionsTest, AnEmptySelectionDeletesAndRotatesNothing)
{
    open(3);
    screen->deleteSelectedPages();
    screen->rotateSelectedPagesLeft();
    // Checked without settle(), because an empty selection must not start work in the first place.
    EXPECT_FALSE(screen->isApplying());
    EXPECT_EQ(grid.overlaysShown, 0);
    EXPECT_EQ(document->pageCount(), 3);
}

TEST(PageRotation, AQuarterTurnFromAnyRotationAFileMayHold)
{
    struct Case {
        qint64 current;
        bool right;
        qint64 expected;
    };
    // The result lies between 0 and 270 even when the file's value does not. 450 is a full turn
    // plus 90, so left gives 0 and right gives 180; -90 equals 270, so right gives 0; 720 equals
    // 0, so left gives 270.
    const Case cases[] = { { 0, false, 270 }, { 270, true, 0 }, { 90, false, 0 },  { 0, true, 90 },
                           { 180, false, 90 }, { -90, true, 0 }, { 450, false, 0 }, { 450, true, 180 },
                           { 720, false, 270 }, { -270, false, 0 } };
    for (const Case &c : cases)
        EXPECT_EQ(QYLPageManagementController::rotatedDegrees(c.current, c.right), c.expected)
            << c.current << (c.right ? " right" : " left");
}

TEST_F(PageActionsTest, RotatingTurnsTheSelectedPagesInTheFileAndReloadsOnlyThem)
{
    // Left on 0, 90 and a file's 450; right on 270, a file's -90 and 450.
    open(6, { 0, 270, 90, -90, 450, 450 });
    cacheAll();
    screen->setSelectedIndex({ 0, 2, 4 });
    screen->rotateSelectedPagesLeft();
    // The turned page loses its thumbnail as soon as the command is called, before settle(). Page
    // 1 was not selected and keeps its own.
    EXPECT_FALSE(manager->hasCachedImageForPage(0));
    EXPECT_TRUE(manager->hasCachedImageForPage(1));
    ASSERT_TRUE(settle());
    screen->setSelectedIndex({ 1, 3, 5 });
    screen->rotateSelectedPagesRight();
    ASSERT_TRUE(settle());
    // One reload a command, with the positions ascending. The selection is a QSet, which has no
    // order, so the command has to sort them.
    ASSERT_EQ(grid.itemReloads.size(), 2);
    EXPECT_EQ(grid.itemReloads[0], (QList<qint64> { 0, 2, 4 }));
    EXPECT_EQ(grid.itemReloads[1], (QList<qint64> { 1, 3, 5 }));
    EXPECT_EQ(grid.reloads, 0);
    // Rotating leaves page numbers as they were, so the selection stays valid. Deleting clears it.
    EXPECT_EQ(screen->selectedIndex(), (QSet<qint64> { 1, 3, 5 }));
    ASSERT_TRUE(document->saveChange(1));
    // Left takes page 0 from 0 to 270, page 2 from 90 to 0 and page 4 from 450 to 0. Right takes
    // page 1 from 270 to 0, page 3 from -90 to 0 and page 5 from 450 to 180.
    EXPECT_EQ(pageRotations(path, 6), (QList<int> { 270, 0, 0, 0, 0, 180 }));
}

TEST_F(PageActionsTest, DraggingPageTwoToFiveMovesItAndShiftsThePagesBetween)
{
    open(6);
    const QList<QImage> before = cacheAll();
    // The second number is the position the page ends up at, counted after it has been taken out.
    // Page 2 becomes the last of six, not the one before page 5.
    screen->movePage(2, 5);
    ASSERT_TRUE(settle());
    // The selection follows the moved page to its new number.
    EXPECT_EQ(screen->selectedIndex(), QSet<qint64> { 5 });
    // {2→5, 3→2, 4→3, 5→4}
    EXPECT_EQ(manager->cachedImageForPage(5), before[2]);
    EXPECT_EQ(manager->cachedImageForPage(2), before[3]);
    EXPECT_EQ(manager->cachedImageForPage(3), before[4]);
    EXPECT_EQ(manager->cachedImageForPage(4), before[5]);
    // Pages outside the range from 2 to 5 keep their number and their thumbnail.
    EXPECT_EQ(manager->cachedImageForPage(0), before[0]);
    EXPECT_EQ(savedTexts(), texts({ 0, 1, 3, 4, 5, 2 }));
    EXPECT_TRUE(TestSupport::readFile(QYLAnalyticsTracker::logPath()).contains("ReorderPage"));
}

TEST_F(PageActionsTest, ADropWherePickedUpQueuesNothingAndShowsNoOverlay)
{
    open(6);
    screen->movePage(3, 3);
    EXPECT_FALSE(screen->isApplying());
    EXPECT_EQ(grid.overlaysShown, 0);
    EXPECT_EQ(grid.reloads, 0);
    // The document must not count as changed either, or a later save would have something to
    // write.
    EXPECT_FALSE(document->hasChange());
}

TEST_F(PageActionsTest, ACommandCellInsertsWhereItStands)
{
    struct Case {
        const char *name;
        int pages;
        qint64 cellAt;
        qint64 movedTo;   // -1: not moved
        QList<int> expected;
    };
    // A position is the number of pages in front of the cell. In the third case 8 pages and the
    // cell fill positions 0 to 8; at 7 the cell has pages 0 to 6 in front, so the blank page
    // becomes page 7 and the old page 7 becomes 8.
    const QList<Case> cases = {
        { "at 0: before the first page", 3, 0, -1, { -1, 0, 1, 2 } },
        { "at the page count: appended", 3, 3, -1, { 0, 1, 2, -1 } },
        { "moved from 3 to 7: after page 6", 8, 3, 7, { 0, 1, 2, 3, 4, 5, 6, -1, 7 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.pages);
        grid.insertPosition = c.cellAt;
        // A null template name asks for a blank page, which shows up as -1 in the expected list.
        ASSERT_TRUE(screen->insertPageWithTemplate(QString()));
        EXPECT_EQ(screen->commandCellIndex(), c.cellAt);
        // The pending cell takes a place in the grid although the document has no new page yet, so
        // grid positions and page numbers differ from there on. The cell itself answers -1 as its
        // page.
        EXPECT_EQ(screen->numberOfGridItems(), c.pages + 1);
        EXPECT_EQ(screen->pageForGridPosition(c.cellAt), -1);
        EXPECT_EQ(document->pageCount(), c.pages);   // nothing applied yet
        if (c.movedTo >= 0) screen->moveCommandCell(c.movedTo);
        screen->tapCommandCell();
        // The tap takes the record off the queue at once. The edit itself is still to be waited
        // for.
        EXPECT_FALSE(screen->hasPendingCommand());
        EXPECT_TRUE(screen->pageActionQueue().isEmpty());
        ASSERT_TRUE(settle());
        EXPECT_EQ(document->pageCount(), c.pages + 1);
        EXPECT_EQ(savedTexts(), texts(c.expected));
        // Each round writes to the same path, so the screen and the document are let go before
        // open() replaces the file.
        screen.reset();
        document.reset();
    }
    EXPECT_TRUE(TestSupport::readFile(QYLAnalyticsTracker::logPath()).contains("InsertPage"));
}

TEST_F(PageActionsTest, AMusicSlideTemplateIsFoundInTheResourcesAndInsertedLandscape)
{
    open(2);
    grid.insertPosition = 1;
    // The page screen receives the option screen's choice itself, so the test calls the callback
    // directly with a template's file name.
    screen->insertPageOptionControllerDidChooseImagePaperWithName(QStringLiteral("musical-paper-landscape-w.pdf"));
    ASSERT_TRUE(screen->hasPendingCommand());
    // value(0) gives a null pointer for an empty queue, so the ASSERT below fails instead of the
    // test reading past the end.
    auto record = std::dynamic_pointer_cast<QYLPageInsertAction>(screen->pageActionQueue().value(0));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->templateName(), QStringLiteral("musical-paper-landscape-w.pdf"));
    screen->tapCommandCell();
    ASSERT_TRUE(settle());
    ASSERT_EQ(document->pageCount(), 3);
    const QRectF box = document->pageMediaBox(1);
    EXPECT_GT(box.width(), box.height());
}

TEST_F(PageActionsTest, APasteShowsItsPageCountAndShiftsLaterThumbnailsByThePagesInserted)
{
    open(6);
    const QString paste = QDir(TestSupport::home()).filePath(QStringLiteral("PasteBoard.pdf"));
    PdfFixtures::DocumentSpec spec;
    spec.pages.clear();
    for (int i = 0; i < 3; ++i) spec.pages << PdfFixtures::PageSpec().withText(QStringLiteral("Copy %1").arg(i));
    ASSERT_TRUE(PdfFixtures::writePdf(paste, spec));
    const QList<QImage> before = cacheAll();
    grid.insertPosition = 2;
    // The caller passes the number of pages along with the file. The record reports that number
    // while the paste is pending, before the tap inserts anything.
    ASSERT_TRUE(screen->pastePagesFromFile(paste, 3));
    ASSERT_EQ(screen->pageActionQueue().size(), 1);
    EXPECT_EQ(screen->pageActionQueue()[0]->afftectedPages(), 3);
    screen->tapCommandCell();
    ASSERT_TRUE(settle());
    ASSERT_EQ(document->pageCount(), 9);
    EXPECT_EQ(manager->cachedImageForPage(0), before[0]);
    EXPECT_EQ(manager->cachedImageForPage(1), before[1]);
    // Three pages come in at 2, so old page 2 is now 5 and old page 5 is now 8. Pages 0 and 1 lie
    // in front and keep their numbers.
    for (int i = 2; i < 6; ++i) EXPECT_EQ(manager->cachedImageForPage(i + 3), before[i]) << i;
    EXPECT_EQ(savedTexts(), (QStringList { QStringLiteral("Page 0"), QStringLiteral("Page 1"), QStringLiteral("Copy 0"),
                                           QStringLiteral("Copy 1"), QStringLiteral("Copy 2"), QStringLiteral("Page 2"),
                                           QStringLiteral("Page 3"), QStringLiteral("Page 4"), QStringLiteral("Page 5") }));
}

TEST_F(PageActionsTest, APasteFileThatInsertsNothingChangesNothing)
{
    open(4);
    const QString paste = QDir(TestSupport::home()).filePath(QStringLiteral("Broken.pdf"));
    ASSERT_TRUE(TestSupport::writeFile(paste, "not a pdf"));
    const QList<QImage> before = cacheAll();
    grid.insertPosition = 1;
    // Accepted although the file is no PDF: the contents do not matter until the tap carries the
    // paste out.
    ASSERT_TRUE(screen->pastePagesFromFile(paste, 2));
    screen->tapCommandCell();
    ASSERT_TRUE(settle());
    EXPECT_EQ(document->pageCount(), 4);
    // The record announced 2 pages but none came in. Renumbering has to follow the pages really
    // inserted, or the thumbnails from page 1 on would move to 3 and beyond.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(manager->cachedImageForPage(i), before[i]) << i;
}

TEST_F(PageActionsTest, ASecondTemplateWhileOneIsPendingChangesNothing)
{
    open(3);
    grid.insertPosition = 1;
    ASSERT_TRUE(screen->insertPageWithTemplate(QStringLiteral("ruled-paper-w.pdf")));
    // Another position is offered on purpose: if the refused calls touched the pending cell, it
    // would move from 1 to 3.
    grid.insertPosition = 3;
    EXPECT_FALSE(screen->insertPageWithTemplate(QStringLiteral("squared-paper-w.pdf")));
    // A pending template blocks a paste as well, since one command at a time may wait for its tap.
    EXPECT_FALSE(screen->pastePagesFromFile(path, 3));
    ASSERT_EQ(screen->pageActionQueue().size(), 1);
    EXPECT_EQ(screen->commandCellIndex(), 1);
    auto record = std::dynamic_pointer_cast<QYLPageInsertAction>(screen->pageActionQueue()[0]);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->templateName(), QStringLiteral("ruled-paper-w.pdf"));
}

TEST_F(PageActionsTest, CancelOrLeavingEditModeDiscardsThePendingInsert)
{
    open(3);
    grid.insertPosition = 2;
    ASSERT_TRUE(screen->insertPageWithTemplate(QString()));
    screen->cancelPendingCommand();
    // Cancelling removes the one cell at its position, here 2.
    EXPECT_EQ(grid.deletedCommandItems, QList<qint64> { 2 });
    EXPECT_FALSE(screen->hasPendingCommand());
    EXPECT_TRUE(screen->pageActionQueue().isEmpty());

    ASSERT_TRUE(screen->insertPageWithTemplate(QString()));
    screen->setSelectedIndex({ 0 });
    // Taken after the second insert and the selection, so that the comparison below counts just
    // the reloads caused by leaving edit mode.
    const int reloads = grid.reloads;
    screen->setEditing(false);
    EXPECT_FALSE(screen->hasPendingCommand());
    EXPECT_TRUE(screen->pageActionQueue().isEmpty());
    EXPECT_TRUE(screen->selectedIndex().isEmpty());
    EXPECT_GT(grid.reloads, reloads);
    // Work queued by mistake would run here and show in the two checks that follow.
    DispatchQueue::drainGlobalQueues();
    EXPECT_EQ(document->pageCount(), 3);
    EXPECT_FALSE(document->hasChange());
}

TEST_F(PageActionsTest, EveryCommandInTurnOnOneFileAndTheSavedFileShowsTheResult)
{
    open(6);
    const QString paste = QDir(TestSupport::home()).filePath(QStringLiteral("PasteBoard.pdf"));
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withText(QStringLiteral("Copy 0")),
                   PdfFixtures::PageSpec().withText(QStringLiteral("Copy 1")) };
    ASSERT_TRUE(PdfFixtures::writePdf(paste, spec));

    // Each command uses the numbers left by the one before it, so every step waits for settle().
    // After this deletion "Page 4" stands at 3, which is why the later movePage(3, 0) brings it to
    // the front.
    screen->setSelectedIndex({ 1 });
    screen->deleteSelectedPages();                  // 0 2 3 4 5
    ASSERT_TRUE(settle());
    screen->setSelectedIndex({ 0 });
    screen->rotateSelectedPagesRight();             // page 0 turned
    ASSERT_TRUE(settle());
    screen->movePage(3, 0);                         // 4 0 2 3 5
    ASSERT_TRUE(settle());
    grid.insertPosition = 2;
    ASSERT_TRUE(screen->insertPageWithTemplate(QString()));
    screen->tapCommandCell();                       // 4 0 _ 2 3 5
    ASSERT_TRUE(settle());
    // Five pages were left after the deletion and the blank one makes six, so position 6 is the
    // page count and the paste is appended.
    grid.insertPosition = 6;
    ASSERT_TRUE(screen->pastePagesFromFile(paste, 2));
    screen->tapCommandCell();                       // 4 0 _ 2 3 5 C0 C1
    ASSERT_TRUE(settle());
    // 6 pages, less 1 deleted, plus 1 blank and 2 pasted.
    ASSERT_EQ(document->pageCount(), 8);

    EXPECT_EQ(savedTexts(), (QStringList { QStringLiteral("Page 4"), QStringLiteral("Page 0"), QString(),
                                           QStringLiteral("Page 2"), QStringLiteral("Page 3"), QStringLiteral("Page 5"),
                                           QStringLiteral("Copy 0"), QStringLiteral("Copy 1") }));
    // The blank page takes the turn of the page it follows.
    EXPECT_EQ(pageRotations(path, 8), (QList<int> { 0, 90, 90, 0, 0, 0, 0, 0 }));
}

TEST(PageActionRecords, ARecordWhoseDocumentIsGoneDoesNothing)
{
    TestSupport::freshHome();
    AppPaths::ensureFolders();
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Gone.pdf"));
    ASSERT_TRUE(TestSupport::writeFile(path, PdfFixtures::simplePdf(2)));
    auto document = QYLPDFDocument::create(path);
    QList<QYLPageActionPtr> records = { std::make_shared<QYLPageDeleteAction>(document, 0),
                                        std::make_shared<QYLPageRotationAction>(document, 0, 90),
                                        std::make_shared<QYLPagePushAction>(document, 0, 1),
                                        std::make_shared<QYLPageInsertAction>(document, QString(), 0),
                                        std::make_shared<QYLPagePasteAction>(document, path, 2, 0) };
    // This gives up the test's own reference. That document() is then null shows that the records
    // do not keep the document alive.
    document.reset();
    for (const auto &record : records) {
        EXPECT_FALSE(record->document());
        // A missing document is not an error: execute answers true and has nothing to edit.
        EXPECT_TRUE(record->execute());
    }
}

// A document whose annotation cache holds a change not yet in the file.
std::shared_ptr<QYLPDFDocument> documentWithUnsavedChange(const QString &path)
{
    // Failures are answered with null and not with an ASSERT, because one caller is a test and the
    // other runs in a child process that reports by exit code.
    if (!TestSupport::writeFile(path, PdfFixtures::simplePdf(3))) return nullptr;
    auto document = QYLPDFDocument::create(path);
    QYLPDFAnnotationPtr square = QYLPDFAnnotation::create(QStringLiteral("Square"));
    square->setObject(QVariantList { 100, 100, 160, 140 }, QStringLiteral("Rect"));
    square->setObject(QStringLiteral("kept"), QStringLiteral("Contents"));
    // The annotation is added but the document is not saved, so the change exists in the cache
    // while the file stays as written above.
    if (!document->loadPage(1)->addAnnotation(square)) return nullptr;
    return document;
}

TEST_F(PageActionsTest, UnsavedCacheRowsAreWrittenIntoTheFileBeforeAnyPageEdit)
{
    path = QDir(AppPaths::documents()).filePath(QStringLiteral("Notes.pdf"));
    document = documentWithUnsavedChange(path);
    ASSERT_TRUE(document);
    // The precondition of the test: without an unsaved change the call below would take the short
    // way and write nothing.
    ASSERT_TRUE(document->hasUnsavedChangeLastSession());
    screen = std::make_unique<QYLPageManagementController>(document);
    screen->setGridView(&grid);
    bool completed = false;
    screen->saveChangeBeforeInsertPageCompletionBlock([&] { completed = true; });
    // The overlay is up as soon as the call returns; the completion is awaited afterwards.
    EXPECT_EQ(grid.overlays, QStringList { QStringLiteral("Saving change...") });
    ASSERT_TRUE(TestSupport::waitFor([&] { return completed; }, 30000));
    EXPECT_EQ(grid.overlaysHidden, 1);
    EXPECT_TRUE(grid.alerts.isEmpty());
    EXPECT_FALSE(document->hasUnsavedChangeLastSession());
    // Looks for the annotation in the raw bytes of the file, so a change that still sits in the
    // cache alone would not pass.
    EXPECT_TRUE(TestSupport::readFile(path).contains("/Square"));
    EXPECT_TRUE(screen->editButtonEnabled());

    // With nothing unsaved, the cache is only reset and the completion runs at once.
    bool again = false;
    screen->saveChangeBeforeInsertPageCompletionBlock([&] { again = true; });
    EXPECT_TRUE(again);
    EXPECT_EQ(grid.overlays.size(), 1);
}

// The failing save runs in a child process of its own: the file size limit holds for the
// whole process.
void failingSaveStopsPageEditing()
{
    // Reports through the exit code. 2 to 4 mean that the scene could not be set up or the
    // completion did not run, 10 to 13 name the first check that failed, and 0 is success. _exit
    // ends the process at once, without running destructors.
    TestSupport::freshHome();
    AppPaths::ensureFolders();
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Full.pdf"));
    auto document = documentWithUnsavedChange(path);
    if (!document) _exit(2);
    auto grid = std::make_unique<RecordingGrid>();
    auto screen = std::make_unique<QYLPageManagementController>(document);
    screen->setGridView(grid.get());
    screen->setEditing(true);
    bool completed = false;
    {
        // The limit is the file's present size, so a save that has to make the file longer fails.
        // The block keeps the limit to the save and the wait for it.
        TestSupport::FileSizeLimit limit(QFileInfo(path).size());
        if (!limit.lowered()) _exit(3);
        screen->saveChangeBeforeInsertPageCompletionBlock([&] { completed = true; });
        // The completion has to run after a failed save too, or whoever waits for it would hang.
        if (!TestSupport::waitFor([&] { return completed; }, 60000)) _exit(4);
    }
    const bool alerted = grid->alerts == QStringList {
        QStringLiteral("The changes could not be saved, so the pages cannot be edited now.") };
    // The grid's last notice must say both that editing is off and that the button is disabled.
    const bool editingOff = !screen->isEditing() && !screen->editButtonEnabled() && !grid->editing.isEmpty() &&
                            grid->editing.last() == std::make_pair(false, false);
    // No page command goes through afterwards.
    screen->setEditing(true);
    grid->insertPosition = 0;
    // Asking for edit mode again must have no effect, and an insert must be refused even though
    // the grid offers a position for it.
    const bool refused = !screen->isEditing() && !screen->insertPageWithTemplate(QString());
    screen->setSelectedIndex({ 0 });
    screen->deleteSelectedPages();
    DispatchQueue::drainGlobalQueues();
    // The three pages are untouched and the annotation still counts as unsaved, so the failed save
    // has not lost it.
    const bool unchanged = document->pageCount() == 3 && document->hasUnsavedChangeLastSession();
    _exit(!alerted ? 10 : !editingOff ? 11 : !refused ? 12 : !unchanged ? 13 : 0);
}

TEST(PageActionsSaveFailure, AFailedPreEditSaveStopsPageEditingWithAnAlert)
{
    // In this style the child starts the test program afresh instead of going on from a fork,
    // which matters once the parent has threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(failingSaveStopsPageEditing(), ::testing::ExitedWithCode(0), "");
}

} // namespace
