// The browser's edit mode, driven by real clicks on the listing: the "Selected: %lu" count,
// select-all, notices of an earlier selection, the listing put off while editing, starring,
// the upload check before a move, no drags while editing, and the pad's action numbers
// dispatched onto their roads.
#include "FakeCloudAccount.h"
#include "TestSupport.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLNavigationController.h"
#include "library/QYLFileEditControl.h"
#include "library/QYLFileEditingData.h"
#include "library/QYLFileOpenHelper.h"
#include "library/QYLFileViewController.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "store/QYLFavoriteManager.h"
#include "store/QYLFileManagerProvider.h"
#include "widgets/AlertView.h"
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// With no name this gives the documents folder itself, without a trailing slash. A name may hold a
// sub-path: "F/x.pdf" gives the file inside F. It just builds the path, so a folder has to be made
// by the caller.
QString documents(const QString &name = {})
{
    return name.isEmpty() ? AppPaths::documents() : AppPaths::documents() + QLatin1Char('/') + name;
}

// Visible alerts are hidden rather than deleted, so whoever created them still owns them. Alerts
// already hidden are passed over.
void closeAlerts()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *a = qobject_cast<AlertView *>(w); a && a->isVisible()) a->hide();
}

// A browser whose roads only record that they were taken, with the anchor they got.
class RecordingBrowser : public QYLFileViewController {
public:
    using QYLFileViewController::QYLFileViewController;
    void copySelectedFiles() override { log << "copy"; }
    void moveSelectedFiles() override { log << "move"; }
    // Returning true means refused, which is the reverse of what a check usually returns. The
    // entry goes into the log before the answer, so the log also shows that the check ran ahead of
    // the move or rename.
    bool checkFileFolderForAction() override
    {
        log << "check";
        return refuse;
    }
    // A null file is logged as "rename " with nothing after it, so a call without an entry shows
    // up as a mismatch instead of a crash.
    void renameFile(const QYLEntityFilePtr &file) override { log << QStringLiteral("rename %1").arg(file ? file->fileName() : QString()); }
    void deleteSelectedFiles() override { log << "delete"; }
    void deleteLocalCopySelectedFiles() override { log << "uncache"; }
    void starSelectedFiles() override { log << "star"; }
    void unstartSelectedFiles() override { log << "unstar"; }
    void colorTagAtView(QWidget *view) override { record("tag", view); }
    void sendEmailSelectedFiles() override { log << "email"; }
    void uploadSelectedFiles(QWidget *view) override { record("upload", view); }
    void openInSelectedFiles(QWidget *view) override { record("openin", view); }
    void importNewFileOrFolder(QWidget *view) override { record("import", view); }
    // The anchor is logged by its object name, so an expected log can be plain strings: a widget
    // named "Anchor" gives "tag Anchor". A null view gives "none", which keeps a lost anchor apart
    // from an unnamed one.
    void record(const char *road, QWidget *view) { log << QStringLiteral("%1 %2").arg(QLatin1String(road), view ? view->objectName() : QStringLiteral("none")); }
    QStringList log;
    bool refuse = false;
};

// Each test writes its files or fills an account first, then calls showBrowser, then acts through
// clickEntry, the buttons or the browser's own methods. The browser pointer is borrowed: it sits
// inside the window, and TearDown deletes just the window. Both pointers are null until
// showBrowser has run.
class BrowserEditModeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        // Written after the reset, so the value stands when the browser is built.
        UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 0);
        QDir().mkpath(documents());
    }
    void TearDown() override
    {
        // Alerts are top-level widgets of their own, so they are put away separately from the
        // window.
        closeAlerts();
        delete window;
        window = nullptr;
        QApplication::processEvents();
    }
    // The caller gets the concrete type back, which RecordingBrowser needs for its log, while the
    // fixture keeps the base pointer for clickEntry. Since it returns a value, it can't use
    // ASSERT, which needs a void function. A window that never gets exposed is therefore recorded
    // as a failure and the test goes on.
    template <class Browser = QYLFileViewController>
    Browser *showBrowser(const std::shared_ptr<QYLFileManager> &manager, const QYLEntityFilePtr &folder = nullptr)
    {
        auto *made = new Browser(manager, folder);
        browser = made;
        browser->setTitle(QStringLiteral("Library"));
        window = new QYLFlipNavigationController(new QYLNavigationController(browser));
        window->resize(900, 700);
        window->show();
        // Later clicks aim at item rectangles, so the window has to be up and laid out before a
        // position is worked out.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::processEvents();
        return made;
    }
    static std::shared_ptr<QYLFileManager> library() { return QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal); }
    // The row is looked up by name, so tests don't depend on the sort order. A missing name gives
    // a negative row and a fatal failure, but ASSERT leaves just this helper: the test itself
    // carries on with the entry unclicked.
    void clickEntry(const QString &name)
    {
        const int row = browser->model()->rowOfName(name);
        ASSERT_GE(row, 0) << name.toStdString();
        QYLFileCollectionView *view = browser->collectionView();
        // visualRect is in viewport coordinates, so the click goes to the viewport and not to the
        // view around it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(browser->model()->index(row)).center());
        QApplication::processEvents();
    }
    QYLFileViewController *browser = nullptr;
    QYLFlipNavigationController *window = nullptr;
};
}

TEST_F(BrowserEditModeTest, TheCountFollowsClicksAndTheEditButtonTogglesEditMode)
{
    for (const char *name : {"a.pdf", "b.pdf", "c.pdf"}) ASSERT_TRUE(TestSupport::writeFile(documents(name), "x"));
    showBrowser(library());
    ASSERT_TRUE(browser->editButton());
    EXPECT_TRUE(browser->editButton()->isEnabled());
    // Edit mode is entered through the button here, where most other tests call setEditing, so the
    // button's own wiring is covered.
    QTest::mouseClick(browser->editButton(), Qt::LeftButton);
    ASSERT_TRUE(browser->isEditing());
    EXPECT_FALSE(browser->subtitleLabel()->isHidden());
    // The count is shown from the start, at zero, and doesn't wait for a first selection.
    EXPECT_EQ(browser->subtitleLabel()->text(), QStringLiteral("Selected: 0"));
    ASSERT_TRUE(browser->editButton());
    EXPECT_EQ(browser->editButton()->text(), QStringLiteral("Done"));
    clickEntry(QStringLiteral("a.pdf"));
    clickEntry(QStringLiteral("c.pdf"));
    EXPECT_EQ(browser->subtitleLabel()->text(), QStringLiteral("Selected: 2"));
    // The label and the data behind it are checked separately: a label could be right while the
    // selection it reports is not.
    EXPECT_EQ(browser->editingData()->numberOfSelectedFiles(), 2u);
    EXPECT_TRUE(browser->fileOpenHelper()->lastTabBarController() == nullptr);   // a tap selects, opens nothing
    clickEntry(QStringLiteral("a.pdf"));   // a second tap deselects
    EXPECT_EQ(browser->subtitleLabel()->text(), QStringLiteral("Selected: 1"));

    // c.pdf is still selected at this point, so leaving edit mode has to clear a real selection
    // for the last check to pass.
    QTest::mouseClick(browser->editButton(), Qt::LeftButton);
    EXPECT_FALSE(browser->isEditing());
    EXPECT_TRUE(browser->subtitleLabel()->isHidden());
    EXPECT_EQ(browser->editButton()->text(), QStringLiteral("Edit"));
    EXPECT_TRUE(browser->collectionView()->selectionModel()->selectedIndexes().isEmpty());
}

TEST_F(BrowserEditModeTest, SelectAllAndDeselectAll)
{
    for (const char *name : {"a.pdf", "b.pdf", "c.pdf"}) ASSERT_TRUE(TestSupport::writeFile(documents(name), "x"));
    showBrowser(library());
    browser->setEditing(true);
    // The same button serves both ways and is held across the clicks. Its text and its
    // "checkedImage" property have to change together.
    QToolButton *all = browser->selectAllBarButtonItem();
    ASSERT_TRUE(all->isVisible());
    EXPECT_EQ(all->text(), QStringLiteral("Select All"));
    QTest::mouseClick(all, Qt::LeftButton);
    EXPECT_EQ(browser->editingData()->numberOfSelectedFiles(), 3u);
    // The selection lives twice, in the editing data and in the view's selection model. Select-all
    // has to fill both, or the count and the highlighted entries would disagree.
    EXPECT_EQ(browser->collectionView()->selectionModel()->selectedIndexes().size(), 3);
    EXPECT_EQ(browser->subtitleLabel()->text(), QStringLiteral("Selected: 3"));
    EXPECT_EQ(all->text(), QStringLiteral("Deselect All"));
    EXPECT_TRUE(all->property("checkedImage").toBool());
    QTest::mouseClick(all, Qt::LeftButton);
    EXPECT_EQ(browser->editingData()->numberOfSelectedFiles(), 0u);
    EXPECT_TRUE(browser->collectionView()->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(all->text(), QStringLiteral("Select All"));
    EXPECT_FALSE(all->property("checkedImage").toBool());

    // Selecting all three one by one turns it too.
    clickEntry(QStringLiteral("a.pdf"));
    clickEntry(QStringLiteral("b.pdf"));
    clickEntry(QStringLiteral("c.pdf"));
    // The button follows the count, not how it was reached: after the third click 3 of 3 entries
    // are selected, the same state as after select-all.
    EXPECT_EQ(all->text(), QStringLiteral("Deselect All"));
}

// The edge case is zero out of zero. Comparing the selected count with the row count alone would
// find them equal and turn the button to "Deselect All" with nothing selected.
TEST_F(BrowserEditModeTest, SelectAllInAnEmptyFolderSelectsNothing)
{
    showBrowser(library());
    ASSERT_EQ(browser->model()->rowCount(), 0);
    browser->setEditing(true);
    QTest::mouseClick(browser->selectAllBarButtonItem(), Qt::LeftButton);
    EXPECT_EQ(browser->editingData()->numberOfSelectedFiles(), 0u);
    EXPECT_EQ(browser->selectAllBarButtonItem()->text(), QStringLiteral("Select All"));
}

TEST_F(BrowserEditModeTest, ANoticeOfAnEarlierSelectionChangesNothing)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), "x"));
    showBrowser(library());
    browser->setEditing(true);
    // Holding the shared pointer keeps the old selection alive after edit mode ends. It also means
    // the next one can't be given the same address, so the comparison below is a true test of a
    // new object.
    const std::shared_ptr<QYLFileEditingData> earlier = browser->sharedEditingData();
    browser->setEditing(false);
    browser->setEditing(true);
    ASSERT_NE(browser->sharedEditingData(), earlier);
    // The old object still accepts entries and may still notify. The browser has to ignore it, so
    // the count stays at 0 although this selection now holds one file.
    earlier->addSelectedFile(browser->model()->itemAt(0));
    EXPECT_EQ(browser->subtitleLabel()->text(), QStringLiteral("Selected: 0"));
    EXPECT_EQ(browser->editingData()->numberOfSelectedFiles(), 0u);
}

TEST_F(BrowserEditModeTest, ANoticeOffWindowIsListedOnlyWhenEditModeEndsAndOnce)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), "x"));
    showBrowser(library());
    browser->setEditing(true);
    window->hide();
    QApplication::processEvents();
    browser->directoryContentDidChange();
    // Taken after the notice, as the base for what follows. With n listings here, the count stays
    // n on reappearing, becomes n + 1 when editing ends, and is still n + 1 after another round of
    // editing.
    const int listings = browser->listingCount();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QApplication::processEvents();
    // Hiding and showing the window must not end edit mode. If it did, the unchanged count below
    // would say nothing about listings being put off.
    ASSERT_TRUE(browser->isEditing());
    EXPECT_EQ(browser->listingCount(), listings);   // not at the reappearance
    browser->setEditing(false);
    EXPECT_EQ(browser->listingCount(), listings + 1);
    // A second round with no new notice shows that the put-off listing was used up and isn't
    // repeated at each end of editing.
    browser->setEditing(true);
    browser->setEditing(false);
    EXPECT_EQ(browser->listingCount(), listings + 1);
}

TEST_F(BrowserEditModeTest, StarringTwoEntriesStarsBothAndKeepsEditMode)
{
    for (const char *name : {"a.pdf", "b.pdf", "c.pdf"}) ASSERT_TRUE(TestSupport::writeFile(documents(name), "x"));
    showBrowser(library());
    browser->setEditing(true);
    // The pad is a local with no parent, so it is gone before TearDown deletes the browser it has
    // as its delegate.
    QYLFileEditControl pad(QRect(0, 0, 80, 900), false);
    // The data has to be fetched after edit mode has started, because each start brings a new
    // object. An earlier one would leave the pad following a selection the browser no longer uses.
    pad.setEditingData(browser->sharedEditingData());
    pad.setDelegate(browser);
    clickEntry(QStringLiteral("a.pdf"));
    clickEntry(QStringLiteral("b.pdf"));
    // The cell's action depends on the selection: 6 stars while the chosen files are unstarred,
    // and 7 takes the star away. Checking it first makes sure the click below lands on the
    // intended action.
    ASSERT_EQ(pad.commandAtIndexPath(1, 0).action, 6u);
    pad.show();
    QTest::mouseClick(pad.cellAtIndexPath(1, 0), Qt::LeftButton);
    EXPECT_TRUE(browser->isEditing());
    for (const char *name : {"a.pdf", "b.pdf"}) {
        const QYLEntityFilePtr item = browser->model()->itemAt(browser->model()->rowOfName(QString::fromLatin1(name)));
        // Both the favourites store and the listed entry are asked, because the entry carries its
        // own flag, which could lag behind the store.
        EXPECT_TRUE(QYLFavoriteManager::shareInstance().isFavorite(*item)) << name;
        EXPECT_TRUE(item->isFavorite()) << name;
    }
    EXPECT_FALSE(QYLFavoriteManager::shareInstance().isFavorite(
        *browser->model()->itemAt(browser->model()->rowOfName(QStringLiteral("c.pdf")))));
    // The pad now offers Unstar, which takes both out again.
    ASSERT_EQ(pad.commandAtIndexPath(1, 0).action, 7u);
    QTest::mouseClick(pad.cellAtIndexPath(1, 0), Qt::LeftButton);
    QApplication::processEvents();
    // Reading the first selected entry also needs the selection to have survived both clicks.
    EXPECT_FALSE(QYLFavoriteManager::shareInstance().isFavorite(*browser->editingData()->selectedFiles().at(0)));
    EXPECT_EQ(pad.commandAtIndexPath(1, 0).action, 6u);
}

TEST_F(BrowserEditModeTest, ASelectedFolderWithAnEmptySubFolderContributesNoFile)
{
    ASSERT_TRUE(QDir().mkpath(documents("F/Empty")));
    ASSERT_TRUE(TestSupport::writeFile(documents("F/x.pdf"), "x"));
    showBrowser(library());
    browser->setEditing(true);
    clickEntry(QStringLiteral("F"));
    // The selected folder is opened up into the files inside it. F holds x.pdf and the folder
    // Empty, so the result is one file: neither F nor Empty appears as an entry.
    const QYLEntityFileList files = browser->allSelectedFilesWithDownloadedFileOnly(false);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.at(0)->fileName(), QStringLiteral("x.pdf"));
}

TEST_F(BrowserEditModeTest, NoDragStartsInEditMode)
{
    for (const char *name : {"a.pdf", "b.pdf"}) ASSERT_TRUE(TestSupport::writeFile(documents(name), "x"));
    showBrowser(library());
    browser->setEditing(true);
    QYLFileCollectionView *view = browser->collectionView();
    const QPoint from = view->visualRect(browser->model()->index(0)).center();
    const QPoint to = view->visualRect(browser->model()->index(1)).center();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    QTest::qWait(700);   // held still: outside edit mode the entry would be picked up
    // A short step of 10 pixels comes before the jump to the second entry, so the pointer is seen
    // to move away from the press and not just to turn up at the target.
    QTest::mouseMove(view->viewport(), from + QPoint(10, 10));
    QTest::mouseMove(view->viewport(), to);
    EXPECT_FALSE(view->isDraggingItem());
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
    QApplication::processEvents();
    EXPECT_FALSE(view->isDraggingItem());
    // Both files must still be in place, since a drop of one entry on another could have changed
    // the folder even if the drag flag was already down again.
    EXPECT_TRUE(QFileInfo::exists(documents("a.pdf")));
    EXPECT_TRUE(QFileInfo::exists(documents("b.pdf")));
}

TEST_F(BrowserEditModeTest, AMoveWhileASelectedFileUploadsStartsNothing)
{
    auto account = QYLFileManager::create<FakeCloudFileManager>();
    account->addFile(QStringLiteral("id:file"), QStringLiteral("/"), QStringLiteral("/f.pdf"), "f", true, 2);
    // The state is set before the browser is shown, so the first listing already sees it.
    account->row(QStringLiteral("id:file"))->syncStatus = 2;
    showBrowser(account);
    browser->setEditing(true);
    clickEntry(QStringLiteral("f.pdf"));
    // Without this, a click that missed would leave nothing selected, and the two actions below
    // could do nothing for the wrong reason.
    ASSERT_EQ(browser->editingData()->numberOfSelectedFiles(), 1u);
    // Actions 2 and 3, move and rename, are the two that ask for the upload check. The missing
    // control and anchor don't matter, as neither action passes an anchor on.
    browser->fileEditControlDidSelectAction(nullptr, 2, nullptr);
    EXPECT_FALSE(browser->folderPicker());
    browser->fileEditControlDidSelectAction(nullptr, 3, nullptr);
    EXPECT_FALSE(browser->renameScreen());
}

TEST_F(BrowserEditModeTest, ActionNumbersReachTheirRoadsWithTheirAnchor)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), "x"));
    ASSERT_TRUE(TestSupport::writeFile(documents("b.pdf"), "x"));
    auto *recording = showBrowser<RecordingBrowser>(library());
    recording->setEditing(true);
    // b.pdf is clicked before a.pdf on purpose: "rename b.pdf" in the table then shows that the
    // first entry in order of selection is taken, not the first by name.
    clickEntry(QStringLiteral("b.pdf"));
    clickEntry(QStringLiteral("a.pdf"));
    QWidget anchor;
    anchor.setObjectName(QStringLiteral("Anchor"));
    struct Case { quint64 action; QStringList log; };
    // The table runs from 0 to 14 without gaps. 0, 13 and 14 have no road and must leave the log
    // empty, and 2 and 3 log the check before the action itself.
    const QList<Case> cases{
        {0, {}},
        {1, {"copy"}},
        {2, {"check", "move"}},
        {3, {"check", "rename b.pdf"}},   // the first selected entry
        {4, {"delete"}},
        {5, {"uncache"}},
        {6, {"star"}},
        {7, {"unstar"}},
        {8, {"tag Anchor"}},
        {9, {"email"}},
        {10, {"upload Anchor"}},
        {11, {"openin Anchor"}},
        {12, {"import Anchor"}},
        {13, {}},
        {14, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        // The same browser serves every case, so the log is emptied first, or a case would also
        // see the entries of those before it.
        recording->log.clear();
        recording->fileEditControlDidSelectAction(nullptr, c.action, &anchor);
        EXPECT_EQ(recording->log, c.log);
    }
    // A refused upload check stops move and rename.
    recording->refuse = true;
    for (quint64 action : {2u, 3u}) {
        recording->log.clear();
        recording->fileEditControlDidSelectAction(nullptr, action, &anchor);
        // The check is logged and nothing follows it: the action stops before its own road is
        // taken.
        EXPECT_EQ(recording->log, QStringList{"check"}) << action;
    }
}

TEST_F(BrowserEditModeTest, ThePadsMoreOpensTheCreateMenuAtItsCell)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), "x"));
    showBrowser(library());
    browser->setEditing(true);
    // Here the pad is a child of the browser, so it is deleted along with the window.
    auto *pad = new QYLFileEditControl(QRect(0, 0, 80, 900), false, browser);
    pad->setEditingData(browser->sharedEditingData());
    pad->setDelegate(browser);
    pad->show();
    QApplication::processEvents();
    // Action 12 is the import road, which receives the clicked cell as its anchor.
    ASSERT_EQ(pad->commandAtIndexPath(3, 0).action, 12u);
    QTest::mouseClick(pad->cellAtIndexPath(3, 0), Qt::LeftButton);
    QApplication::processEvents();
    QYLPopoverController *menu = browser->popoverSharingController();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isPopoverVisible());
    // The arrow points at the More cell, at the pad's left.
    const QRect cell(pad->cellAtIndexPath(3, 0)->mapTo(browser->window(), QPoint(0, 0)), pad->cellAtIndexPath(3, 0)->size());
    // The cell's corner was mapped into window coordinates, so the two left edges can be compared.
    // The menu may not start further left than the cell it belongs to.
    EXPECT_GE(menu->popoverFrameInWindow().left(), cell.left());
    // Closed without animation, so no fade is still running when the window is deleted.
    menu->dismissPopoverAnimated(false);
}
