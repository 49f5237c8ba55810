// Copying pages on the page screen and pasting them into the same or another document, as a
// user does it: the tool bar's Copy and Paste, the command cell, and the files Poppler reads
// back. The documents carry their page numbers as text.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "frame/QYLNavigationController.h"
#include "model/QYLPDFDocument.h"
#include "pages/QYLPageManagementController.h"
#include "pages/QYLPagePasteData.h"
#include "pages/QYLPageThumbnailManager.h"
#include "pages/QYLPageToolbarButton.h"
#include "platform/AppPaths.h"
#include "platform/DispatchQueue.h"
#include "platform/KeyedArchiver.h"
#include "widgets/AlertView.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Returns one trimmed string for each page, in file order. pdftotext ends each page with a form
// feed, so a blank page still has its own empty entry. If the tool gives no output, the split
// yields one empty string, which is dropped, and the list comes back empty.
QStringList pageTexts(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    // The form feed after the last page leaves an empty tail: six pages split into seven parts.
    // Only that one part is removed, so a blank last page keeps its entry.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    for (QString &page : pages) page = page.trimmed();
    return pages;
}

// Builds the expected counterpart of pageTexts(): prefix "Page" and pages {1, 4} give "Page 1",
// "Page 4".
QStringList texts(const QString &prefix, const QList<int> &pages)
{
    QStringList out;
    for (int p : pages) out << QStringLiteral("%1 %2").arg(prefix).arg(p);
    return out;
}

using Tag = QYLPageManagementController::ToolbarTag;

// A test calls open(), works on the grid through taps, and reads the result back with
// savedTexts(). The clipboard belongs to the whole process, so both ends of a test clear it;
// otherwise a copy left by one test would enable Paste in the next.
class PageCopyPasteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        close();
        QGuiApplication::clipboard()->clear();
    }
    // Takes the widgets down before the manager and the document they work on, then drains the
    // queues so that work already started ends here. It leaves the clipboard alone, which lets a
    // test copy, close and paste in a second document. Calling it twice does no harm, as the
    // resets then act on null.
    void close()
    {
        navigation.reset();
        manager.reset();
        document.reset();
        screen = nullptr;
        DispatchQueue::drainGlobalQueues();
        QCoreApplication::processEvents();
    }
    // A document `name`.pdf of `count` pages reading "<prefix> i", and the screen over it.
    void open(const QString &name, const QString &prefix, int count)
    {
        PdfFixtures::DocumentSpec spec;
        // Emptied first so that the file has exactly `count` pages, whatever a fresh spec starts
        // with.
        spec.pages.clear();
        for (int i = 0; i < count; ++i) spec.pages << PdfFixtures::PageSpec().withText(QStringLiteral("%1 %2").arg(prefix).arg(i));
        path = QDir(AppPaths::documents()).filePath(name + QStringLiteral(".pdf"));
        // The ASSERT macros return from the enclosing function without a value, so helpers that
        // use them have to be void.
        ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
        document = QYLPDFDocument::create(path);
        ASSERT_EQ(document->pageCount(), count);
        manager = std::make_shared<QYLPageThumbnailManager>(document);
        document->setPageThumbManager(manager);
        screen = new QYLPageManagementController(document);
        screen->setThumbSize(QSize(150, 200));
        navigation = std::make_unique<QYLNavigationController>(screen);
        navigation->resize(1024, 768);
        navigation->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(navigation.get()));
        settle();
    }
    void settle()
    {
        // Page changes are applied after the tap returns, so the document must not be checked
        // before isApplying() turns false.
        TestSupport::waitFor([this] { return !screen->isApplying(); }, 20000);
        // The condition is never true, so this wait runs for its whole time limit and gives late
        // events a chance to arrive.
        TestSupport::waitFor([] { return false; }, 30);
    }
    QYLReorderableGridView *grid() const { return screen->collectionView(); }
    // The rectangle is in viewport coordinates, which is why tapCell() clicks on the viewport and
    // not on the grid itself.
    QRect cellRect(int row) const { return grid()->visualRect(grid()->model()->index(row, 0)); }
    // `row` counts grid rows, and a waiting command cell takes one of them. In edit mode a tap
    // toggles a page: tapping a selected page takes it out again.
    void tapCell(int row)
    {
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cellRect(row).center());
        QCoreApplication::processEvents();
    }
    void click(int tag)
    {
        QTest::mouseClick(screen->toolbarButton(tag), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    // Selects `rows`, taps Copy and waits for the copy to finish.
    void copyRows(const QList<int> &rows)
    {
        // Adds to the selection that is already there, and an empty list copies that selection as
        // it stands. A row that is already selected would be toggled off.
        for (int row : rows) tapCell(row);
        ASSERT_TRUE(screen->toolbarButton(Tag::CopyTag)->isEnabled());
        // The end of the copy is seen by the record's bytes changing. A copy that produced the
        // same bytes as the one before would run into the time limit, so change the selection or
        // the clipboard between two copies.
        const QByteArray before = clipboardRecordBytes();
        click(Tag::CopyTag);
        // An alert ends the wait too, so a failed copy is not noticed here; the caller's own
        // checks on the record or the file show it.
        ASSERT_TRUE(TestSupport::waitFor([&] { return clipboardRecordBytes() != before || screen->currentAlert(); }, 20000));
        TestSupport::waitFor([] { return false; }, 30);
    }
    // Taps Paste, then the command cell, and waits for the insert.
    void pasteAtCommandCell()
    {
        click(Tag::PasteTag);
        ASSERT_TRUE(screen->hasPendingCommand());
        // The index has to be read while the command waits, because the tap applies the command
        // and its cell goes away.
        tapCell(int(screen->commandCellIndex()));
        settle();
        ASSERT_FALSE(screen->hasPendingCommand());
    }
    // Gives empty bytes both when the clipboard has no data and when its data is of another type,
    // so the two cases compare as equal.
    static QByteArray clipboardRecordBytes()
    {
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        return mime ? mime->data(QYLPagePasteData::kPasteboardType) : QByteArray();
    }
    QStringList savedTexts()
    {
        // EXPECT and not ASSERT, because this function returns a value. The save has to come
        // first: pageTexts() reads the file, not the document in memory.
        EXPECT_TRUE(document->saveChange(1));
        return pageTexts(path);
    }

    QString path;
    // Members are destroyed in reverse order of declaration, which gives the same sequence as
    // close(): navigation, then manager, then document.
    std::shared_ptr<QYLPDFDocument> document;
    std::shared_ptr<QYLPageThumbnailManager> manager;
    std::unique_ptr<QYLNavigationController> navigation;
    // A plain pointer that the fixture does not delete. It is handed to the navigation controller,
    // and close() sets it to null after resetting that controller.
    QYLPageManagementController *screen = nullptr;
};

TEST_F(PageCopyPasteTest, CopyingTwoPagesWritesThemInOrderAndPasteOffersTheirCount)
{
    open(QStringLiteral("Source"), QStringLiteral("Page"), 6);
    EXPECT_FALSE(screen->toolbarButton(Tag::PasteTag)->isEnabled()) << "nothing copied yet";
    EXPECT_FALSE(screen->toolbarButton(Tag::CopyTag)->isEnabled()) << "nothing selected";
    // Selected as 4, then 1, to show that the copy follows page order and not the order of the
    // taps.
    copyRows({4, 1});
    const QString pageFile = QDir(AppPaths::library()).filePath(QStringLiteral("PasteBoard.pdf"));
    EXPECT_EQ(pageTexts(pageFile), texts(QStringLiteral("Page"), {1, 4}));
    const QYLPagePasteDataPtr record = QYLPagePasteData::fromArchivedData(clipboardRecordBytes());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->documentPath(), pageFile);
    EXPECT_EQ(record->pageIndexs(), (QList<qint64>{1, 4}));
    EXPECT_EQ(screen->selectedIndex(), (QSet<qint64>{1, 4})) << "copying keeps the selection";
    EXPECT_EQ(document->pageCount(), 6) << "copying leaves the document alone";
    EXPECT_TRUE(screen->toolbarButton(Tag::PasteTag)->isEnabled());

    click(Tag::PasteTag);
    ASSERT_TRUE(screen->hasPendingCommand());
    EXPECT_TRUE(screen->selectedIndex().isEmpty());
    ASSERT_EQ(screen->pageActionQueue().size(), 1);
    // The cast gives null for any other kind of action, so this also checks that the queue holds a
    // paste.
    auto paste = std::dynamic_pointer_cast<QYLPagePasteAction>(screen->pageActionQueue().last());
    ASSERT_TRUE(paste);
    EXPECT_EQ(paste->afftectedPages(), 2);
    EXPECT_EQ(paste->pasteFile(), pageFile);
    const int cell = int(screen->commandCellIndex());
    tapCell(cell);
    settle();
    ASSERT_EQ(document->pageCount(), 8);
    QList<int> expected{0, 1, 2, 3, 4, 5};
    // Both inserts use the same position, so the later page goes in first. With the cell at 1,
    // inserting 4 and then 1 gives 0, 1, 4, 1, 2, 3, 4, 5.
    expected.insert(cell, 4);
    expected.insert(cell, 1);
    EXPECT_EQ(savedTexts(), texts(QStringLiteral("Page"), expected));
}

TEST_F(PageCopyPasteTest, PagesCopiedInOneDocumentArePastedIntoAnotherOpenedLater)
{
    open(QStringLiteral("First"), QStringLiteral("First"), 5);
    copyRows({2, 3});
    // The first screen and document are gone before the second open, so the paste can rely only on
    // the clipboard record and the page file.
    close();
    open(QStringLiteral("Second"), QStringLiteral("Second"), 3);
    EXPECT_TRUE(screen->toolbarButton(Tag::PasteTag)->isEnabled()) << "a later screen without a selection offers Paste";
    EXPECT_FALSE(screen->toolbarButton(Tag::CopyTag)->isEnabled());
    // The lambda taps Paste before it reads the index, as there is no command cell until then.
    const int cell = [&] { click(Tag::PasteTag); return int(screen->commandCellIndex()); }();
    ASSERT_GE(cell, 0);
    tapCell(cell);
    settle();
    ASSERT_EQ(document->pageCount(), 5);
    QStringList expected = texts(QStringLiteral("Second"), {0, 1, 2});
    // Last page first again: with the cell at 1 the result is Second 0, First 2, First 3, Second
    // 1, Second 2.
    expected.insert(cell, QStringLiteral("First 3"));
    expected.insert(cell, QStringLiteral("First 2"));
    EXPECT_EQ(savedTexts(), expected);
}

TEST_F(PageCopyPasteTest, ASecondCopyReplacesTheFirstAndPastingTwiceInsertsTwice)
{
    open(QStringLiteral("Doc"), QStringLiteral("Page"), 4);
    copyRows({0});
    tapCell(0);   // out of the selection again
    copyRows({3});
    EXPECT_EQ(QYLPagePasteData::fromArchivedData(clipboardRecordBytes())->pageIndexs(), (QList<qint64>{3}));
    pasteAtCommandCell();
    // Pasting does not use up the record, so the same copy can be inserted again without another
    // Copy.
    pasteAtCommandCell();
    ASSERT_EQ(document->pageCount(), 6);
    const QStringList saved = savedTexts();
    // The original page 3 and the two pasted ones make three. Counting leaves the test independent
    // of where the command cells appeared.
    EXPECT_EQ(saved.count(QStringLiteral("Page 3")), 3) << saved.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(saved.count(QStringLiteral("Page 0")), 1) << "the first copy was replaced";
}

TEST_F(PageCopyPasteTest, PasteFollowsTheClipboardAndDoesNothingWhileACommandWaits)
{
    open(QStringLiteral("Doc"), QStringLiteral("Page"), 4);
    EXPECT_FALSE(screen->toolbarButton(Tag::PasteTag)->isEnabled());
    copyRows({1});
    EXPECT_TRUE(screen->toolbarButton(Tag::PasteTag)->isEnabled());
    // Another writer replaces the clipboard's content: Paste goes off at once.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen->toolbarButton(Tag::PasteTag)->isEnabled());
    copyRows({});   // page 1 is still selected: copied again
    ASSERT_TRUE(screen->toolbarButton(Tag::PasteTag)->isEnabled());

    ASSERT_TRUE(screen->insertPageWithTemplate(QString()));
    const qint64 cell = screen->commandCellIndex();
    // Called directly instead of through the button, so the method itself has to refuse while the
    // insert waits.
    screen->doPastePagesFromPasteBoard();
    EXPECT_EQ(screen->commandCellIndex(), cell);
    ASSERT_EQ(screen->pageActionQueue().size(), 1);
    // The queue still holds the insert, so the paste neither replaced it nor joined it.
    EXPECT_TRUE(std::dynamic_pointer_cast<QYLPageInsertAction>(screen->pageActionQueue().last()));
}

// Carries the real page file's path and a list of two pages under another class name, so a check
// of the path alone would let it through.
struct ForeignRecord : KeyedArchivable {
    QString archiveClassName() const override { return QStringLiteral("ForeignPageRecord"); }
    void encodeWithCoder(KeyedArchiver &coder) const override
    {
        coder.encodeString(QStringLiteral("documentPath"), QYLPagePasteData::pageFilePath());
        coder.encodeValue(QStringLiteral("pageIndexs"), QVariantList{0, 1});
    }
};

TEST_F(PageCopyPasteTest, DataThatIsNotOurRecordForOurPageFileLeavesNoCommandCell)
{
    open(QStringLiteral("Doc"), QStringLiteral("Page"), 4);
    copyRows({1, 2});   // a real page file exists, so only the record decides
    auto otherPath = std::make_shared<QYLPagePasteData>();
    otherPath->setDocumentPath(path);
    otherPath->setPageIndexs({0, 1, 2});
    auto wrongPages = std::make_shared<ForeignRecord>();
    // Registered so that the archive can be turned into an object of this class, and the case
    // tests the class and not a failure to decode.
    KeyedArchiver::registerClass(QStringLiteral("ForeignPageRecord"),
                                 [](KeyedUnarchiver &) -> KeyedArchivablePtr { return std::make_shared<ForeignRecord>(); });
    struct Case {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"a record of another class", KeyedArchiver::archivedData(wrongPages)},
        {"our record naming another file", otherPath->archivedData()},
        {"undecodable bytes", QByteArray("\xa1\x61x\x01 not an archive", 20)},
        {"an archive of a plain string", KeyedArchiver::archivedValue(QStringLiteral("PasteBoard.pdf"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The clipboard takes ownership of the data object, so each case needs a new one and
        // nothing deletes it here.
        auto *mime = new QMimeData;
        mime->setData(QYLPagePasteData::kPasteboardType, c.bytes);
        QGuiApplication::clipboard()->setMimeData(mime);
        QCoreApplication::processEvents();
        // The button depends on the type being present, not on the content. The bytes are judged
        // when Paste is tapped.
        ASSERT_TRUE(screen->toolbarButton(Tag::PasteTag)->isEnabled());
        click(Tag::PasteTag);
        EXPECT_FALSE(screen->hasPendingCommand());
        EXPECT_TRUE(screen->pageActionQueue().isEmpty());
        EXPECT_EQ(grid()->model()->rowCount(), 4);
    }
}

TEST_F(PageCopyPasteTest, ACopyThatCannotBeWrittenKeepsTheEarlierCopy)
{
    open(QStringLiteral("Doc"), QStringLiteral("Page"), 6);
    copyRows({0});
    const QString pageFile = QYLPagePasteData::pageFilePath();
    const QByteArray fileBefore = TestSupport::readFile(pageFile);
    const QByteArray recordBefore = clipboardRecordBytes();
    // Without this, the comparison further down could pass by finding two empty results equal.
    ASSERT_FALSE(fileBefore.isEmpty());
    tapCell(0);
    {
        // Every file write beyond a few bytes fails while the pages are extracted.
        TestSupport::FileSizeLimit limit(64);
        // If the limit did not take hold, the copy would succeed and the test would prove nothing.
        ASSERT_TRUE(limit.lowered());
        for (int row : {1, 2, 3, 4, 5}) tapCell(row);
        click(Tag::CopyTag);
        // Waits inside the block because the copy goes on after the click, and the limit has to
        // last until it has failed.
        ASSERT_TRUE(TestSupport::waitFor([&] { return screen->currentAlert() != nullptr; }, 20000));
    }
    EXPECT_EQ(screen->currentAlert()->message(), QStringLiteral("The pages could not be copied."));
    EXPECT_EQ(TestSupport::readFile(pageFile), fileBefore);
    EXPECT_EQ(clipboardRecordBytes(), recordBefore);
    // The pattern needs something after ".pdf.", so the page file itself does not match, only
    // files named after it.
    EXPECT_EQ(QDir(AppPaths::library()).entryList({QStringLiteral("PasteBoard.pdf.*")}, QDir::Files), QStringList())
        << "no partial file left behind";
    // The earlier copy still pastes.
    screen->currentAlert()->close();
    pasteAtCommandCell();
    EXPECT_EQ(document->pageCount(), 7);
}

}
