// The page screen as a user drives it: offscreen, in its navigation controller, by mouse
// events on the grid and the bars, checked by the screen's state and by the saved file.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "frame/QYLNavigationController.h"
#include "model/QYLPDFDocument.h"
#include "pages/QYLHorizontalLayoutView.h"
#include "pages/QYLInsertPageOptionController.h"
#include "pages/QYLPageManagementController.h"
#include "pages/QYLPageThumbnailManager.h"
#include "pages/QYLPageToolbarButton.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "tools/QYLCreateLinkController.h"
#include "widgets/QYLTextField.h"
#include "viewer/QYLBookmarkEditorController.h"
#include "widgets/AlertView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Reads the saved file through another program, so the checks do not depend on the document class
// under test. A blank page comes back as an empty string and keeps its place, which the insert
// tests need. No output at all gives an empty list.
QStringList pageTexts(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    for (QString &page : pages) page = page.trimmed();
    return pages;
}

// A negative number stands for a page without text: {0, -1, 1} gives "Page 0", an empty string and
// "Page 1".
QStringList texts(const QList<int> &pages)
{
    QStringList out;
    for (int p : pages) out << (p < 0 ? QString() : QStringLiteral("Page %1").arg(p));
    return out;
}

// Keeps a list instead of the last value, so that a page reported twice, or not at all, can be
// told from one report. It has to outlive the screen that holds it as delegate.
struct PickRecorder : QYLPageManagementControllerDelegate {
    QList<qint64> picked;
    void pageManagementControllerDidSelectPage(qint64 page) override { picked << page; }
};

class PageScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
    }
    // The screen goes first, then the manager and the document it uses. The queues are drained
    // before the profile is reset, so that work still under way ends under the test's own idiom.
    void TearDown() override
    {
        navigation.reset();
        manager.reset();
        document.reset();
        DispatchQueue::drainGlobalQueues();
        QCoreApplication::processEvents();
        DeviceProfile::resetToMachine();
    }
    // Call this before open(), since the screen is built for the idiom in force: the bottom tool
    // bar exists on phones only.
    void useIdiom(DeviceProfile::Idiom idiom)
    {
        DeviceProfile p = DeviceProfile::current();
        p.idiom = idiom;
        DeviceProfile::setCurrent(p);
    }
    // A document of `count` pages showing "Page i", and the screen over it in a window.
    void open(int count, int mode = QYLPageManagementController::PageManagement, QSize window = QSize(1024, 768))
    {
        PdfFixtures::DocumentSpec spec;
        // Emptied so that the loop alone decides the number of pages.
        spec.pages.clear();
        for (int i = 0; i < count; ++i) spec.pages << PdfFixtures::PageSpec().withText(QStringLiteral("Page %1").arg(i));
        path = QDir(AppPaths::documents()).filePath(QStringLiteral("Pages.pdf"));
        ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
        document = QYLPDFDocument::create(path);
        ASSERT_EQ(document->pageCount(), count);
        manager = std::make_shared<QYLPageThumbnailManager>(document);
        document->setPageThumbManager(manager);
        // The ordinary mode goes through the constructor without a mode argument, so these tests
        // also check the default that constructor chooses.
        screen = mode == QYLPageManagementController::PageManagement ? new QYLPageManagementController(document)
                                                                    : new QYLPageManagementController(document, mode);
        screen->setThumbSize(QSize(150, 200));
        navigation = std::make_unique<QYLNavigationController>(screen);
        navigation->resize(window);
        navigation->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(navigation.get()));
        settle();
    }
    // Returns whether the changes finished in time. Tests that go on to read the document can
    // assert on it; the others ignore the result.
    bool settle()
    {
        const bool done = TestSupport::waitFor([this] { return !screen->isApplying(); }, 20000);
        // Never satisfied, so it always lasts its full time and lets events that follow the change
        // arrive.
        TestSupport::waitFor([] { return false; }, 30);
        return done;
    }
    QYLReorderableGridView *grid() const { return screen->collectionView(); }
    QRect cellRect(int row) const { return grid()->visualRect(grid()->model()->index(row, 0)); }
    // A negative x in `offset` means the middle of the cell. Otherwise the offset counts from the
    // cell's top left corner, which is how a test reaches the close icon.
    void tapCell(int row, QPoint offset = QPoint(-1, -1))
    {
        const QRect rect = cellRect(row);
        const QPoint at = offset.x() < 0 ? rect.center() : rect.topLeft() + offset;
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }
    // Press, hold past the start delay, move in steps, release, and wait for the drop.
    void dragCell(int fromRow, int toRow)
    {
        QWidget *vp = grid()->viewport();
        const QPoint from = cellRect(fromRow).center();
        // Both points are taken before the press, because cells may shift once the drag is under
        // way.
        const QPoint to = cellRect(toRow).center();
        QTest::mousePress(vp, Qt::LeftButton, {}, from);
        // The margin of 150 on top of the hold time makes sure that the delay has run out even if
        // the timer fires late.
        QTest::qWait(grid()->pressDurationMs() + 150);
        ASSERT_TRUE(grid()->isTracking()) << "the held press did not start a drag";
        for (int i = 1; i <= 10; ++i) {
            // Ten equal parts, the last of which lands exactly on the target: over a distance of
            // 200, the steps are 20 apart.
            const QPoint p = from + (to - from) * i / 10;
            // A move event has no button of its own but must name the left one as held, or it
            // would look like plain hovering. Sending it directly has it handled before the next
            // step.
            QMouseEvent move(QEvent::MouseMove, p, vp->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(vp, &move);
        }
        QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
        // The drag lasts beyond the release until the drop is done, so the order of the rows must
        // not be read before this.
        ASSERT_TRUE(TestSupport::waitFor([this] { return !grid()->isDragging(); }));
        settle();
    }
    // Collects the enabled tags into a set, so that one comparison shows both a button wrongly on
    // and one wrongly off.
    QSet<int> enabledButtons() const
    {
        QSet<int> tags;
        for (int tag : {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008})
            if (screen->toolbarButton(tag)->isEnabled()) tags.insert(tag);
        return tags;
    }
    QStringList savedTexts()
    {
        // Saved first, since pageTexts() sees only what is in the file. EXPECT is used because
        // ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(document->saveChange(1));
        return pageTexts(path);
    }

    QString path;
    std::shared_ptr<QYLPDFDocument> document;
    std::shared_ptr<QYLPageThumbnailManager> manager;
    std::unique_ptr<QYLNavigationController> navigation;
    // Handed to the navigation controller and not deleted by the fixture, so it must not be used
    // after navigation.reset() until open() sets it again.
    QYLPageManagementController *screen = nullptr;
};

using Tag = QYLPageManagementController::ToolbarTag;

TEST_F(PageScreenTest, OpensInEditModeWithTheStripShownDoneAddAndNoSelection)
{
    for (auto idiom : {DeviceProfile::Idiom::Tablet, DeviceProfile::Idiom::Phone}) {
        SCOPED_TRACE(idiom == DeviceProfile::Idiom::Phone ? "phone" : "tablet");
        // Has to come before open(), which builds the screen with or without the bottom tool bar
        // according to the idiom.
        useIdiom(idiom);
        open(5);
        EXPECT_TRUE(screen->isEditing());
        EXPECT_EQ(screen->editButton()->text(), QStringLiteral("Done"));
        EXPECT_TRUE(screen->addButton()->isEnabled());
        EXPECT_TRUE(screen->addButton()->isVisible());
        EXPECT_EQ(screen->editSelectedLabel()->text(), QStringLiteral("Selected: 0"));
        EXPECT_TRUE(screen->editSelectedLabel()->isVisible());
        EXPECT_EQ(screen->editExpandedView()->y(), 0);
        EXPECT_EQ(grid()->y(), QYLPageManagementController::kEditStripHeight);
        EXPECT_TRUE(screen->editButton()->isVisible()) << "Edit sits on the navigation bar";
        EXPECT_EQ(screen->bottomToolbar() != nullptr, idiom == DeviceProfile::Idiom::Phone);
        // Leaving edit mode slides the strip away and disables Add.
        QTest::mouseClick(screen->editButton(), Qt::LeftButton);
        // Both positions are polled together, because the strip and the grid take time to reach
        // their places.
        EXPECT_TRUE(TestSupport::waitFor([&] { return screen->editExpandedView()->y() == -40 && grid()->y() == 0; }));
        EXPECT_EQ(screen->editButton()->text(), QStringLiteral("Edit"));
        EXPECT_FALSE(screen->addButton()->isEnabled());
        tapCell(1);
        EXPECT_TRUE(screen->selectedIndex().isEmpty()) << "no selection outside edit mode";
        // The first screen has to be gone before the next round writes the same file again and
        // replaces the document.
        navigation.reset();
    }
}

TEST_F(PageScreenTest, ToolbarButtonsAreEnabledByTheSelectionAndThePendingCommand)
{
    open(4);
    struct Case {
        const char *name;
        std::function<void()> act;
        QSet<int> enabled;
        QString selectAllTitle;
        QString label;
    };
    const QSet<int> some{Tag::SelectAllTag, Tag::CopyTag,       Tag::DeleteTag, Tag::MailTag,
                         Tag::SaveAsTag,    Tag::RotateLeftTag, Tag::RotateTag};
    // The cases run in order on one screen, and each starts from the selection the one before it
    // left. The counts go 0, 2, 4, 3 and back to 0; the last case then adds a waiting command,
    // which turns off even Select All.
    const std::vector<Case> cases = {
        {"nothing selected", [] {}, {Tag::SelectAllTag}, "Select All", "Selected: 0"},
        {"some pages selected", [&] { tapCell(1); tapCell(2); }, some, "Select All", "Selected: 2"},
        {"all selected", [&] { QTest::mouseClick(screen->toolbarButton(Tag::SelectAllTag), Qt::LeftButton); }, some,
         "Deselect All", "Selected: 4"},
        {"one page fewer", [&] { tapCell(3); }, some, "Select All", "Selected: 3"},
        {"select all again, then deselect all",
         [&] {
             // With three of four pages selected, the first click selects all of them and the
             // second one clears the selection.
             QTest::mouseClick(screen->toolbarButton(Tag::SelectAllTag), Qt::LeftButton);
             QTest::mouseClick(screen->toolbarButton(Tag::SelectAllTag), Qt::LeftButton);
         },
         {Tag::SelectAllTag}, "Select All", "Selected: 0"},
        {"a command pending", [&] { ASSERT_TRUE(screen->insertPageWithTemplate(QString())); }, {}, "Select All",
         "Selected: 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        EXPECT_EQ(enabledButtons(), c.enabled);
        EXPECT_EQ(screen->toolbarButton(Tag::SelectAllTag)->text(), c.selectAllTitle);
        EXPECT_EQ(screen->editSelectedLabel()->text(), c.label);
    }
    // While the command waits, taps on the tool bar and on pages change nothing.
    EXPECT_EQ(screen->highlightedRow(), -1);
    // Called directly because the button is disabled by now, so the method has to ignore the
    // request by itself.
    screen->doEditToolbar(Tag::SelectAllTag);
    tapCell(3);
    EXPECT_TRUE(screen->selectedIndex().isEmpty());
    EXPECT_TRUE(screen->hasPendingCommand());
    // The buttons' titles and the row's width: titles on tablets, the row at the strip's right edge.
    QYLHorizontalLayoutView *row = screen->buttonsView();
    // QRect::right() is the left edge plus the width minus one, so a row that ends flush with the
    // strip gives the strip's width minus 1.
    EXPECT_EQ(row->geometry().right(), screen->editExpandedView()->width() - 1);
    EXPECT_GE(screen->toolbarButton(Tag::SelectAllTag)->width(), 105);
}

TEST_F(PageScreenTest, TheBestInsertPositionFollowsTheFullyVisibleItems)
{
    struct Case {
        const char *name;
        int pages;
        QSize window;
        qint64 expected;
    };
    // In a window 200 high no thumbnail of that height fits whole, and the position falls back to
    // 5, the last of the six pages. With one page it is 0. In the two remaining cases it is 1,
    // just after the first page, whether the document has 6 pages or 60.
    const std::vector<Case> cases = {
        {"the whole grid fully visible", 6, QSize(1024, 768), 1},
        {"one page", 1, QSize(1024, 768), 0},
        {"no item fully visible", 6, QSize(1024, 200), 5},
        {"many pages, scrolled to the top", 60, QSize(1024, 768), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.pages, QYLPageManagementController::PageManagement, c.window);
        EXPECT_EQ(screen->findBestInsertIndex(), c.expected);
        ASSERT_TRUE(screen->insertPageWithTemplate(QString()));
        EXPECT_EQ(screen->commandCellIndex(), c.expected);
        // The command cell is a row of its own on top of the pages, though the document has not
        // changed yet.
        EXPECT_EQ(grid()->model()->rowCount(), c.pages + 1);
        navigation.reset();
    }
}

TEST_F(PageScreenTest, ADocumentWithoutPagesInsertsAtZero)
{
    PdfFixtures::DocumentSpec spec;
    spec.pages.clear();
    path = QDir(AppPaths::documents()).filePath(QStringLiteral("Empty.pdf"));
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    document = QYLPDFDocument::create(path);
    ASSERT_EQ(document->pageCount(), 0);
    // Set up by hand and without a thumbnail manager, unlike in open().
    screen = new QYLPageManagementController(document);
    navigation = std::make_unique<QYLNavigationController>(screen);
    navigation->resize(800, 600);
    navigation->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(navigation.get()));
    settle();
    EXPECT_EQ(screen->findBestInsertIndex(), 0);
    ASSERT_TRUE(screen->insertPageWithTemplate(QString()));
    EXPECT_EQ(screen->commandCellIndex(), 0);
    EXPECT_EQ(grid()->model()->rowCount(), 1);
    // With no pages, the one row in the grid has to be the command cell.
    EXPECT_TRUE(screen->isCommandCellAtIndexPath(0));
}

TEST_F(PageScreenTest, LeavingEditModeWithAnInsertPendingRemovesTheCellAndChangesNothing)
{
    open(3);
    ASSERT_TRUE(screen->insertPageWithTemplate(QString()));
    ASSERT_EQ(grid()->model()->rowCount(), 4);
    // The button reads "Done" at this point. Leaving edit mode counts as giving up the command,
    // not as accepting it.
    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(screen->hasPendingCommand());
    EXPECT_TRUE(screen->pageActionQueue().isEmpty());
    EXPECT_EQ(grid()->model()->rowCount(), 3);
    EXPECT_EQ(document->pageCount(), 3);
    // The file is checked as well as the count, because a page swapped for a blank one would leave
    // the count at 3.
    EXPECT_EQ(savedTexts(), texts({0, 1, 2}));
}

TEST_F(PageScreenTest, DeletingTheOnlyPageIsRefusedWithTheAlert)
{
    open(1);
    tapCell(0);
    ASSERT_EQ(screen->selectedIndex(), QSet<qint64>{0});
    QTest::mouseClick(screen->toolbarButton(Tag::DeleteTag), Qt::LeftButton);
    // The refusal comes as an alert in place of the confirmation, so there is no way to go on to
    // the delete.
    ASSERT_TRUE(screen->currentAlert());
    EXPECT_EQ(screen->currentAlert()->message(), QStringLiteral("The document has only one page. Cannot delete this page"));
    screen->currentAlert()->dismissWithClickedButtonIndex(0, false);
    settle();
    EXPECT_EQ(document->pageCount(), 1);
}

TEST_F(PageScreenTest, TheDeleteConfirmationsDeleteRemovesThePagesAndCancelOrEscapeNothing)
{
    open(4);
    tapCell(1);
    tapCell(2);
    struct Case {
        const char *name;
        std::function<void(AlertView *)> answer;
        int pagesAfter;
    };
    // Cancel and Escape keep the selection, so pages 1 and 2 are tapped just once, before the
    // loop, and are still selected when the last case deletes them. That case has to stay last.
    const std::vector<Case> cases = {
        {"Cancel", [](AlertView *a) { QTest::mouseClick(a->buttonAtIndex(0), Qt::LeftButton); }, 4},
        {"Escape", [](AlertView *a) { QTest::keyClick(a, Qt::Key_Escape); }, 4},
        {"Delete", [](AlertView *a) { QTest::mouseClick(a->buttonAtIndex(1), Qt::LeftButton); }, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseClick(screen->toolbarButton(Tag::DeleteTag), Qt::LeftButton);
        // The guarded pointer turns null when the alert is deleted, so the wait below can test it
        // without touching freed memory.
        QPointer<AlertView> alert = screen->currentAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), QStringLiteral("Folivex 4"));
        EXPECT_EQ(alert->message(), QStringLiteral("Are you sure you want to delete the selected items?"));
        ASSERT_EQ(alert->numberOfButtons(), 2);
        EXPECT_EQ(alert->buttonTitleAtIndex(1), QStringLiteral("Delete"));
        c.answer(alert);
        // Deferred deletes are not carried out by ordinary event processing at this depth, so they
        // are sent explicitly. A hidden alert is accepted as well as a deleted one.
        EXPECT_TRUE(TestSupport::waitFor([&] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); return !alert || !alert->isVisible(); }));
        settle();
        EXPECT_EQ(document->pageCount(), c.pagesAfter);
    }
    EXPECT_EQ(grid()->model()->rowCount(), 2);
    EXPECT_EQ(savedTexts(), texts({0, 3}));
}

TEST_F(PageScreenTest, APressedPageIsHighlightedUntilTheRelease)
{
    open(6);
    // Press and release are sent apart, because a complete click would have ended the highlight
    // before it could be checked. The selection changes on the release.
    QTest::mousePress(grid()->viewport(), Qt::LeftButton, {}, cellRect(2).center());
    EXPECT_EQ(screen->highlightedRow(), 2);
    QTest::mouseRelease(grid()->viewport(), Qt::LeftButton, {}, cellRect(2).center());
    EXPECT_EQ(screen->highlightedRow(), -1);
    EXPECT_EQ(screen->selectedIndex(), QSet<qint64>{2});
}

TEST_F(PageScreenTest, DraggingAPageReordersTheDocument)
{
    open(6);
    dragCell(1, 4);
    ASSERT_TRUE(settle());
    EXPECT_EQ(grid()->model()->rowCount(), 6);
    // Position 4 holds the page that was dragged there, but pages are renumbered after the drop,
    // so it is now page 4. The text in the saved file shows that it is the former page 1.
    EXPECT_EQ(screen->pageShownAtPosition(4), 4) << "the grid shows the document's order again";
    // Page 1 is taken out and put back at index 4, so pages 2, 3 and 4 each move up by one.
    EXPECT_EQ(savedTexts(), texts({0, 2, 3, 4, 1, 5}));
}

TEST_F(PageScreenTest, ThePendingCellDraggedAndTappedInsertsThereAndItsCloseIconRemovesIt)
{
    open(10);
    ASSERT_TRUE(screen->insertPageWithTemplate(QString()));
    ASSERT_EQ(screen->commandCellIndex(), 1);
    // Only the command cell moves while it waits.
    QTest::mousePress(grid()->viewport(), Qt::LeftButton, {}, cellRect(5).center());
    // Held as long as dragCell() holds, so a missing drag is a refusal and not a press that was
    // too short.
    QTest::qWait(grid()->pressDurationMs() + 150);
    EXPECT_FALSE(grid()->isTracking()) << "a page started a drag while a command waits";
    QTest::mouseRelease(grid()->viewport(), Qt::LeftButton, {}, cellRect(5).center());
    dragCell(1, 3);
    EXPECT_EQ(screen->commandCellIndex(), 3);
    // A second drag starts from where the first one ended, which shows that the command cell can
    // be moved again before it is applied.
    dragCell(3, 7);
    EXPECT_EQ(screen->commandCellIndex(), 7);
    EXPECT_EQ(document->pageCount(), 10) << "nothing is applied before the tap";
    tapCell(7);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(screen->hasPendingCommand());
    ASSERT_EQ(document->pageCount(), 11);
    // The cell's row is the insert index: at row 7 the blank page, written as -1, follows page 6
    // and pushes the old page 7 to index 8.
    EXPECT_EQ(savedTexts(), texts({0, 1, 2, 3, 4, 5, 6, -1, 7, 8, 9}));

    // Another insert, closed with its close icon.
    ASSERT_TRUE(screen->insertPageWithTemplate(QString()));
    const int cell = int(screen->commandCellIndex());
    // Fifteen in from the right edge and fifteen down lies on the close icon; a tap in the middle
    // would insert the page instead.
    tapCell(cell, QPoint(cellRect(cell).width() - 15, 15));
    settle();
    EXPECT_FALSE(screen->hasPendingCommand());
    EXPECT_EQ(grid()->model()->rowCount(), 11);
    EXPECT_EQ(document->pageCount(), 11);
}

TEST_F(PageScreenTest, AddOpensTheInsertOptionsAndATemplateTileInsertsThatPage)
{
    open(3);
    QTest::mouseClick(screen->addButton(), Qt::LeftButton);
    QYLPopoverController *popover = screen->popoverController();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(TestSupport::waitFor([&] { return popover->isPopoverVisible(); }));
    EXPECT_EQ(popover->arrowDirection(), QYLPopoverController::ArrowUp);
    auto *options = popover->contentWidget()->findChild<QYLInsertPageOptionController *>();
    ASSERT_TRUE(options);
    // A resize places it again under the Add button, which moved with the bar's right edge.
    auto addInWindow = [&] {
        return QRect(screen->addButton()->mapTo(screen->addButton()->window(), QPoint(0, 0)), screen->addButton()->size());
    };
    const QRect before = popover->popoverFrameInWindow();
    navigation->resize(900, 700);
    // The popover is moved some time after the resize, so the test waits until its frame differs
    // from the earlier one.
    ASSERT_TRUE(TestSupport::waitFor([&] { return popover->popoverFrameInWindow() != before; }));
    const QRect add = addInWindow();
    EXPECT_GE(popover->popoverFrameInWindow().top(), add.bottom()) << "the arrow points up at the button";
    // The button's centre has to lie within the popover's width, or the arrow could not point at
    // it.
    EXPECT_TRUE(popover->popoverFrameInWindow().left() <= add.center().x() && popover->popoverFrameInWindow().right() >= add.center().x());
    QListView *tiles = options->gmGridView();
    // Tiles have an empty rectangle until the list is laid out, and a click before then would
    // miss.
    ASSERT_TRUE(TestSupport::waitFor([&] { return tiles->isVisible() && !tiles->visualRect(tiles->model()->index(1, 0)).isEmpty(); }));
    QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, tiles->visualRect(tiles->model()->index(1, 0)).center());
    // The popover has to be gone before the command cell is tapped, as it could otherwise take the
    // click.
    EXPECT_TRUE(TestSupport::waitFor([&] { return !screen->popoverController(); }));
    ASSERT_TRUE(screen->hasPendingCommand());
    const qint64 cell = screen->commandCellIndex();
    EXPECT_EQ(cell, 1);
    tapCell(int(cell));
    ASSERT_TRUE(settle());
    ASSERT_EQ(document->pageCount(), 4);
    // The template's page went after the first page; the others follow it.
    const QStringList saved = savedTexts();
    ASSERT_EQ(saved.size(), 4);
    EXPECT_EQ(saved.at(0), QStringLiteral("Page 0"));
    // The template's own text is not fixed here, only that it is not the old page 1. That page is
    // looked for one place further on, in the check that follows.
    EXPECT_NE(saved.at(1), QStringLiteral("Page 1"));
    EXPECT_EQ(saved.mid(2), texts({1, 2}));
}

TEST_F(PageScreenTest, ThePickerReportsTheTappedPageOnDoneAndNothingOnCancel)
{
    for (int way : {0, 1, 2}) {
        const bool done = way == 0;
        SCOPED_TRACE(way == 0 ? "Done" : way == 1 ? "Cancel" : "Escape");
        // Declared inside the loop and before open(), so it is still alive when navigation.reset()
        // at the end of the round destroys the screen that points to it.
        PickRecorder recorder;
        open(6, QYLPageManagementController::PagePicker);
        screen->setDelegate(&recorder);
        // Page 0 is selected beforehand, so Cancel and Escape are tested with a selection present
        // and must still report nothing.
        screen->setSelectedPage(0);
        EXPECT_EQ(screen->windowTitle(), QStringLiteral("Select destination Page"));
        EXPECT_FALSE(screen->editExpandedView());
        EXPECT_EQ(screen->selectedIndex(), QSet<qint64>{0});
        tapCell(3);
        EXPECT_EQ(screen->selectedIndex(), QSet<qint64>{3}) << "one page at a time";
        if (way == 0) QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
        else if (way == 1) QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
        else QTest::keyClick(grid(), Qt::Key_Escape);
        EXPECT_EQ(recorder.picked, done ? QList<qint64>{3} : QList<qint64>{});
        EXPECT_TRUE(TestSupport::waitFor([&] { return !navigation->isVisible(); }));
        navigation.reset();
    }
}

TEST_F(PageScreenTest, TheBookmarkEditorAndTheCreateLinkScreenTakeThePickedPage)
{
    open(6);
    // Only the document from open() is needed; the page screen must not stay in front of the
    // windows tested next.
    navigation.reset();
    // Shows the host, opens its picker with the button, taps `row` and confirms. `picker` is a
    // function because the page screen does not exist before the click, so it has to be asked for
    // again until it appears.
    auto pick = [&](QWidget *host, QWidget *button, std::function<QYLPageManagementController *()> picker, int row) {
        host->resize(500, 300);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
        QTest::mouseClick(button, Qt::LeftButton);
        // Becomes null when the picker is deleted, which is what the last wait looks for: closing
        // it is not enough, it has to be freed.
        QPointer<QYLPageManagementController> shown;
        ASSERT_TRUE(TestSupport::waitFor([&] { shown = picker(); return shown && shown->isVisible(); }));
        EXPECT_EQ(shown->mode(), int(QYLPageManagementController::PagePicker));
        QYLReorderableGridView *g = shown->collectionView();
        // The picker can be visible before its cells are laid out, so the target cell needs a real
        // rectangle first.
        ASSERT_TRUE(TestSupport::waitFor([&] { return !g->visualRect(g->model()->index(row, 0)).isEmpty(); }));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(row, 0)).center());
        QTest::mouseClick(shown->doneButton(), Qt::LeftButton);
        EXPECT_TRUE(TestSupport::waitFor([&] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); return !shown; }));
    };
    auto editor = std::make_unique<QYLBookmarkEditorController>(document, nullptr, 0, QStringLiteral("Mark"), 0);
    EXPECT_EQ(editor->pageTextField()->text(), QStringLiteral("Page 1"));
    pick(editor.get(), editor->pageButton(), [&] { return editor->pagePicker(); }, 2);
    // Row 2 is page index 2, shown to the user as "Page 3"; currentPage() keeps the index counted
    // from zero.
    EXPECT_EQ(editor->pageTextField()->text(), QStringLiteral("Page 3"));
    EXPECT_EQ(editor->currentPage(), 2);
    editor.reset();

    auto link = std::make_unique<QYLCreateLinkController>(document->loadPage(0), nullptr, false, int(document->pageCount()));
    // The same rule as in the editor: the picked index 4 stays 4 in pageNumber(), while the field
    // shows 5.
    pick(link.get(), link->rowWidget(1, 0), [&] { return link->pagePicker(); }, 4);
    EXPECT_EQ(link->pageNumber(), 4);
    EXPECT_EQ(link->pageField()->text(), QStringLiteral("5"));
}
} // namespace
