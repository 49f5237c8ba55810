// Dragging an entry onto another in the device library's browser, with real mouse events
// (press, hold past the start delay, move in steps, release): onto a folder it moves there,
// onto a file both go into a new folder, hovering back over its own place changes nothing,
// a drop whose move fails keeps the file and says so, and no drag starts in edit mode. In a
// cloud account (fake): an entry only in the cloud moves on the server under the copy/move
// overlay, an entry waiting for upload is refused, a cached folder the mirror refuses keeps
// its row, and a drop onto a file waits for the full sync, giving up after a minute.
#include "FakeCloudAccount.h"
#include "TestSupport.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLProgressOverlay.h"
#include "library/QYLFileViewController.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "widgets/AlertView.h"
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {
// Without a name this is the library's root, otherwise the path of an entry below it, such as
// "Sub/B".
QString documents(const QString &name = {})
{
    return name.isEmpty() ? AppPaths::documents() : AppPaths::documents() + QLatin1Char('/') + name;
}

// Returns the visible alert of that object name, or null. Tests poll it inside waitFor, because an
// alert may come up some time after the drop that causes it.
AlertView *shownAlert(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *alert = qobject_cast<AlertView *>(w);
        if (alert && alert->isVisible() && alert->objectName() == objectName) return alert;
    }
    return nullptr;
}

// The position is in the target's own coordinates and is mapped to the screen for the global one.
// The last argument is the set of buttons held after the event, so a release passes none.
// sendEvent returns only when the widget has handled the event, so a caller can look at the result
// at once.
void send(QWidget *target, QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

class BrowserDragTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 0);
        QDir().mkpath(documents());
    }
    // Real time comes back first: a test that has set the clock to manual may end early on a
    // failed ASSERT, and the next one would then start with a clock that stands still. Alerts are
    // top-level widgets and are removed separately from the window.
    void TearDown() override
    {
        Clock::setManual(false);
        delete window;
        window = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<AlertView *>(w)) delete w;
    }
    // A browser of the library's root, or of the folder at that path below it.
    QYLFileViewController *showBrowser(const QString &folder = {})
    {
        const std::shared_ptr<QYLFileManager> library = QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal);
        return showBrowser(library, folder.isEmpty() ? nullptr : library->fileWithPath(documents(folder)));
    }
    // Shared by the library and the accounts. It returns once the listing has come to rest, and a
    // second call needs the previous window deleted first, since the pointer is overwritten.
    QYLFileViewController *showBrowser(const std::shared_ptr<QYLFileManager> &manager, const QYLEntityFilePtr &folder)
    {
        auto *browser = new QYLFileViewController(manager, folder);
        window = new QYLFlipNavigationController(new QYLNavigationController(browser));
        window->resize(800, 700);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::processEvents();
        browser->loadDirectoryContent();
        // The change notices of the setup's writes list again, which would end a drag: let
        // them come and go first.
        for (int seen = -1; seen != browser->listingCount();) {
            // Ends after 150 ms without a new listing. With a count of 1 that rises to 2 during
            // the first wait, the loop makes a second round, finds 2 again and stops.
            seen = browser->listingCount();
            QTest::qWait(150);
        }
        return browser;
    }
    // The point is in the viewport's coordinates, which is where the mouse events are sent. It is
    // computed from the present rows, so a point taken before a new listing may no longer lie on
    // the same entry. A missing name is reported, but the call still returns a point.
    static QPoint centreOf(QYLFileViewController *browser, const QString &name)
    {
        const int row = browser->model()->rowOfName(name);
        EXPECT_GE(row, 0) << name.toStdString();
        return browser->collectionView()->visualRect(browser->model()->index(row)).center();
    }
    // Presses on `from`, holds, moves in steps through the points, and releases at the last;
    // `atPoint` runs while the pointer rests on each point (with its index).
    static void drag(QYLFileViewController *browser, const QPoint &from, const QList<QPoint> &through,
                     const std::function<void(int)> &atPoint = {})
    {
        QYLFileCollectionView *view = browser->collectionView();
        QWidget *vp = view->viewport();
        // The view's viewport receives the mouse events of an item view, so they are sent there
        // and not to the view itself.
        send(vp, QEvent::MouseButtonPress, from, Qt::LeftButton);
        QTest::qWait(view->pressDurationMs());
        // The pause alone is not enough on a busy machine, where the view's timer may fire late;
        // without tracking, the moves below would not belong to a drag.
        ASSERT_TRUE(TestSupport::waitFor([&] { return view->isTracking(); }, 5000));
        QPoint at = from;
        for (int n = 0; n < through.size(); ++n) {
            const QPoint next = through.at(n);
            // Eight evenly spaced moves, all reckoned from the start of the leg: from x 100 to x
            // 180 they go to 110, 120 and so on, and the eighth lands exactly on 180. For this
            // reason `at` changes only after the inner loop.
            for (int i = 1; i <= 8; ++i) send(vp, QEvent::MouseMove, at + (next - at) * i / 8, Qt::LeftButton);
            at = next;
            // Called after the last move of the leg has been handled and before the next leg or
            // the release, so a test can inspect the hover or change the folder under it.
            if (atPoint) atPoint(n);
        }
        send(vp, QEvent::MouseButtonRelease, at, Qt::NoButton);
        // The release need not end the drag at once, so its end is waited for before the drop is
        // given its turn.
        ASSERT_TRUE(TestSupport::waitFor([&] { return !view->isDraggingItem(); }, 5000));
        QApplication::processEvents();   // the drop runs just after the drag's end
    }
    QYLFlipNavigationController *window = nullptr;
};
}

TEST_F(BrowserDragTest, AFileDroppedOntoAFolderMovesIntoItAndItsCellGoesAtOnce)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("Sub/a.pdf"), "A"));
    ASSERT_TRUE(QDir().mkpath(documents("Sub/B")));
    QYLFileViewController *browser = showBrowser(QStringLiteral("Sub"));
    ASSERT_EQ(browser->model()->rowCount(), 2);
    int listings = -1;
    // Looked up before the drag, since the removal of a.pdf can shift the rows after it.
    const int folderRow = browser->model()->rowOfName(QStringLiteral("B"));
    // The cell goes by its own removal, before any new listing.
    int removedAtListing = -1;
    // Notes how many listings had been made when the row went. Equality with the number taken
    // during the hover means that the removal came before any further listing. Without a removal
    // the value stays -1 and the comparison fails.
    QObject::connect(browser->model(), &QAbstractItemModel::rowsRemoved, browser,
                     [&] { removedAtListing = browser->listingCount(); });
    drag(browser, centreOf(browser, "a.pdf"), {centreOf(browser, "B")}, [&](int) {
        EXPECT_EQ(browser->borderRow(), folderRow);
        listings = browser->listingCount();
    });
    EXPECT_EQ(removedAtListing, listings);
    EXPECT_EQ(browser->model()->rowCount(), 1);
    EXPECT_LT(browser->model()->rowOfName(QStringLiteral("a.pdf")), 0);
    EXPECT_EQ(TestSupport::readFile(documents("Sub/B/a.pdf")), QByteArray("A"));
    EXPECT_FALSE(QFileInfo::exists(documents("Sub/a.pdf")));
    // -1 means that no row is outlined; the outline must not stay behind on the folder after the
    // drop.
    EXPECT_EQ(browser->borderRow(), -1);
    EXPECT_FALSE(shownAlert(QStringLiteral("DropFailedAlert")));
}

TEST_F(BrowserDragTest, AFileDroppedOntoAFilePutsBothIntoTheNextNewFolder)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), "A"));
    ASSERT_TRUE(TestSupport::writeFile(documents("b.pdf"), "B"));
    // The plain name is already taken, so the new folder has to be "New Folder 1", and the
    // existing one must stay empty.
    ASSERT_TRUE(QDir().mkpath(documents("New Folder")));
    QYLFileViewController *browser = showBrowser();
    ASSERT_EQ(browser->model()->rowCount(), 3);
    drag(browser, centreOf(browser, "a.pdf"), {centreOf(browser, "b.pdf")});
    EXPECT_EQ(TestSupport::readFile(documents("New Folder 1/a.pdf")), QByteArray("A"));
    EXPECT_EQ(TestSupport::readFile(documents("New Folder 1/b.pdf")), QByteArray("B"));
    EXPECT_TRUE(QDir(documents("New Folder")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(documents("a.pdf")));
    EXPECT_FALSE(QFileInfo::exists(documents("b.pdf")));
    // Comparing the whole list checks three things at once: the rows of both files have gone, the
    // new folder has its row, and it stands after the old one.
    QStringList names;
    for (int row = 0; row < browser->model()->rowCount(); ++row) names << browser->model()->itemAt(row)->fileName();
    EXPECT_EQ(names, (QStringList{"New Folder", "New Folder 1"}));
}

TEST_F(BrowserDragTest, HoveringBackOverItsOwnPlaceRemovesTheOutlineAndTheReleaseChangesNothing)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), "A"));
    ASSERT_TRUE(TestSupport::writeFile(documents("b.pdf"), "B"));
    ASSERT_TRUE(QDir().mkpath(documents("C")));
    QYLFileViewController *browser = showBrowser();
    const QPoint own = centreOf(browser, "a.pdf");
    const int folderRow = browser->model()->rowOfName(QStringLiteral("C"));
    // The cell's rectangle is taken before the drag starts, to compare the outline with the place
    // the folder has at rest.
    const QRect folderCell = browser->collectionView()->visualRect(browser->model()->index(folderRow));
    bool outlined = false;
    // Two legs: at index 0 the pointer rests on C, at index 1 it is back where the press was made.
    drag(browser, own, {centreOf(browser, "C"), own}, [&](int n) {
        if (n == 0) {
            // Kept in a variable and checked after the drag, which also fails the test if the
            // callback did not run for the first point.
            outlined = browser->borderRow() == folderRow && browser->borderView() && browser->borderView()->isVisible() &&
                       browser->borderView()->geometry() == folderCell;
        } else {
            EXPECT_EQ(browser->borderRow(), -1);
            // The outline widget outlives the hover and is just hidden, so it must still exist
            // here. A failed ASSERT leaves this callback but not the test.
            ASSERT_TRUE(browser->borderView());
            EXPECT_FALSE(browser->borderView()->isVisible());
        }
    });
    EXPECT_TRUE(outlined);
    EXPECT_EQ(browser->model()->rowCount(), 3);
    EXPECT_TRUE(QFileInfo::exists(documents("a.pdf")));
    EXPECT_TRUE(QDir(documents("C")).isEmpty());
}

TEST_F(BrowserDragTest, ADropOntoAFolderRemovedJustBeforeTheReleaseKeepsTheFileAndSaysSo)
{
    // A subfolder's browser: its removals come without a change notice, so the release
    // reaches the move.
    ASSERT_TRUE(TestSupport::writeFile(documents("Sub/a.pdf"), "A"));
    ASSERT_TRUE(QDir().mkpath(documents("Sub/B")));
    QYLFileViewController *browser = showBrowser(QStringLiteral("Sub"));
    ASSERT_EQ(browser->model()->rowCount(), 2);
    // B disappears from the disk while the pointer rests on its cell, so the release still finds a
    // target in the listing and the failure arises in the move itself.
    drag(browser, centreOf(browser, "a.pdf"), {centreOf(browser, "B")},
         [&](int) { ASSERT_TRUE(QDir(documents("Sub/B")).removeRecursively()); });
    AlertView *alert = nullptr;
    // The lambda stores the alert it finds, so the lines below use the very alert that ended the
    // wait.
    ASSERT_TRUE(TestSupport::waitFor([&] { return (alert = shownAlert(QStringLiteral("DropFailedAlert"))) != nullptr; }));
    EXPECT_EQ(alert->message(), QStringLiteral("The item could not be moved."));
    EXPECT_EQ(TestSupport::readFile(documents("Sub/a.pdf")), QByteArray("A"));
    EXPECT_FALSE(QFileInfo::exists(documents("Sub/B")));
    // The listing shows what the store holds: the file, no folder.
    EXPECT_EQ(browser->model()->rowCount(), 1);
    EXPECT_GE(browser->model()->rowOfName(QStringLiteral("a.pdf")), 0);
}

TEST_F(BrowserDragTest, NoDragStartsInEditMode)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), "A"));
    ASSERT_TRUE(QDir().mkpath(documents("B")));
    QYLFileViewController *browser = showBrowser();
    browser->setEditing(true);
    QYLFileCollectionView *view = browser->collectionView();
    // The press and release are sent by hand, as the drag helper requires tracking to begin and
    // would fail here.
    send(view->viewport(), QEvent::MouseButtonPress, centreOf(browser, "a.pdf"), Qt::LeftButton);
    // Waits 150 ms beyond the delay after which a drag would start; checked earlier, the absence
    // of tracking would prove nothing.
    QTest::qWait(view->pressDurationMs() + 150);
    EXPECT_FALSE(view->isTracking());
    send(view->viewport(), QEvent::MouseButtonRelease, centreOf(browser, "a.pdf"), Qt::NoButton);
    EXPECT_TRUE(QFileInfo::exists(documents("a.pdf")));
}


TEST_F(BrowserDragTest, AListingMadeDuringADragStillDropsOntoTheEntryHovered)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), "A"));
    ASSERT_TRUE(TestSupport::writeFile(documents("z.pdf"), "Z"));
    ASSERT_TRUE(QDir().mkpath(documents("B")));
    QYLFileViewController *browser = showBrowser();
    drag(browser, centreOf(browser, "a.pdf"), {centreOf(browser, "B")}, [&](int) {
        // A change notice lists the folder again while the entry hovers over B.
        browser->directoryContentDidChange();
    });
    // The listing asked for during the hover may still be under way after the release, so both the
    // move on disk and the row's disappearance are waited for.
    ASSERT_TRUE(TestSupport::waitFor([&] { return QFileInfo::exists(documents("B/a.pdf")); }));
    // z.pdf is there to reveal a mix-up of rows: a drop that landed on it instead of B would have
    // put it into a new folder.
    EXPECT_TRUE(QFileInfo::exists(documents("z.pdf")));
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->model()->rowOfName(QStringLiteral("a.pdf")) < 0; }));
    EXPECT_GE(browser->model()->rowOfName(QStringLiteral("z.pdf")), 0);
    EXPECT_GE(browser->model()->rowOfName(QStringLiteral("B")), 0);
}

TEST_F(BrowserDragTest, TheGridReportsAtLeastItsBoundsAndALongListingTheFlowsOwnSize)
{
    QYLFileViewController *browser = showBrowser();
    const QYLRevealFlowLayout &grid = browser->gridViewFlowLayout();
    EXPECT_TRUE(grid.dropToTargetLocation);
    EXPECT_TRUE(browser->collectionView()->dropToTargetLocation());
    // Made-up bounds, so the result does not depend on the size of the window the test happens to
    // get.
    const QSizeF tall(700, 2000);
    // Two entries need less than 2000 in height, so the bounds come back unchanged in both
    // directions.
    EXPECT_EQ(grid.collectionViewContentSize(2, tall), tall);
    const int many = 400;
    const QSizeF size = grid.collectionViewContentSize(many, tall);
    EXPECT_EQ(size.width(), tall.width());
    EXPECT_EQ(size.height(), grid.contentHeight(many, tall.width()));
    // Gives the height comparison above its meaning: it shows that 400 entries really exceed the
    // bounds and that the result is not just the bounds again.
    EXPECT_GT(size.height(), tall.height());
}

namespace {
// The names come in row order, so a comparison with a list checks the sorting as well as the
// content.
QStringList listedNames(QYLFileViewController *browser)
{
    QStringList names;
    for (int row = 0; row < browser->model()->rowCount(); ++row) names << browser->model()->itemAt(row)->fileName();
    return names;
}

// The browser's overlay pointer can be null or hold an overlay of another kind, so its presence,
// its object name and its visibility are tested in that order.
bool copyMoveOverlayShown(QYLFileViewController *browser)
{
    return browser->hudDownload() && browser->hudDownload()->objectName() == QStringLiteral("CopyMoveOverlay") &&
           browser->hudDownload()->isVisible();
}

// Plays the end of a full sync by posting its notification with this account's cloud manager as
// the object, so that it is tied to this account and not to another one.
void endFullSync(const FakeCloudFileManager &account)
{
    NotificationCenter::defaultCenter().post(QStringLiteral("EndingFullSyncNotification"),
                                             NotificationCenter::objectFor(account.getCloudManager().get()));
}
} // namespace

TEST_F(BrowserDragTest, InAnAccountAFileOnlyInTheCloudMovesOnTheServerUnderTheOverlayAndTheListingComesBack)
{
    auto account = QYLFileManager::create<FakeCloudFileManager>();
    account->addFolder(QStringLiteral("id:D"), QStringLiteral("/"), QStringLiteral("/D"));
    account->addFile(QStringLiteral("id:a"), QStringLiteral("/"), QStringLiteral("/a.pdf"), "a", false, 1);
    // The fake server now keeps each step until answerServerStep is called, which lets the test
    // look at the state between request and answer.
    account->sync().holdServerSteps = true;
    QYLFileViewController *browser = showBrowser(account, nullptr);
    ASSERT_EQ(listedNames(browser), (QStringList{"D", "a.pdf"}));
    drag(browser, centreOf(browser, "a.pdf"), {centreOf(browser, "D")});
    ASSERT_TRUE(TestSupport::waitFor([&] { return account->sync().heldServerSteps() == 1; }));
    EXPECT_TRUE(copyMoveOverlayShown(browser));
    EXPECT_FALSE(browser->isDragDone());
    // The move is in the log although it has not been answered, so the log records what was asked
    // for and not what has succeeded.
    EXPECT_EQ(account->sync().serverLog, QStringList{"move id:a to id:D as a.pdf"});
    // Nothing leaves the listing before the server has answered.
    EXPECT_EQ(listedNames(browser), (QStringList{"D", "a.pdf"}));
    ASSERT_TRUE(account->sync().answerServerStep(true));
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->isDragDone() && !browser->hudDownload(); }));
    // The new listing may arrive after the overlay has gone, so it has a wait of its own.
    ASSERT_TRUE(TestSupport::waitFor([&] { return listedNames(browser) == QStringList{"D"}; }));
    EXPECT_EQ(browser->borderRow(), -1);
    // The row keeps its ID and changes its parent. Together with the empty list of deleted IDs
    // this shows a move and not a copy followed by a delete.
    EXPECT_EQ(account->rows().value(QStringLiteral("id:a")).item.parentID, QStringLiteral("id:D"));
    EXPECT_TRUE(account->deletedIDs.isEmpty());
    EXPECT_FALSE(shownAlert(QStringLiteral("DropFailedAlert")));
}

TEST_F(BrowserDragTest, InGoogleDriveAFileEditedAndNotUploadedIsRefusedAndNothingMoves)
{
    // Both kinds of drop are tried: onto a folder, which would move the file there, and onto a
    // file, which would first make a new folder.
    for (const QString &target : {QStringLiteral("D"), QStringLiteral("b.pdf")}) {
        SCOPED_TRACE(target.toStdString());
        auto account = QYLFileManager::create<FakeCloudFileManager>(QYLDocumentTypeGoogleDrive);
        account->addFolder(QStringLiteral("id:D"), QStringLiteral("/"), QStringLiteral("/D"));
        account->addFile(QStringLiteral("id:a"), QStringLiteral("/"), QStringLiteral("/a.pdf"), "a", true, 3);
        account->addFile(QStringLiteral("id:b"), QStringLiteral("/"), QStringLiteral("/b.pdf"), "b", true, 2);
        account->setEdited(QStringLiteral("id:a"), true);
        QYLFileViewController *browser = showBrowser(account, nullptr);
        // Kept to compare with the listing after the refusal, which must be the same in content
        // and order.
        const QStringList before = listedNames(browser);
        ASSERT_EQ(before, (QStringList{"D", "a.pdf", "b.pdf"}));
        drag(browser, centreOf(browser, "a.pdf"), {centreOf(browser, target)});
        AlertView *alert = nullptr;
        ASSERT_TRUE(TestSupport::waitFor([&] { return (alert = shownAlert(QStringLiteral("UploadCheckAlert"))) != nullptr; }));
        EXPECT_EQ(alert->title(), QStringLiteral("Folivex 4"));
        EXPECT_EQ(alert->message(), QStringLiteral("The selected file is uploading. Please try to rename again later."));
        // Time for a move started in spite of the refusal to show up in the log or the rows before
        // these are checked.
        QTest::qWait(100);
        // A listing under way (the launch of the account's notices) may still be filling the model.
        EXPECT_TRUE(TestSupport::waitFor([&] { return listedNames(browser) == before; })) << listedNames(browser).join(',').toStdString();
        EXPECT_EQ(browser->borderRow(), -1);
        EXPECT_FALSE(browser->hudDownload());
        EXPECT_TRUE(account->sync().serverLog.isEmpty());
        EXPECT_TRUE(account->deletedIDs.isEmpty());
        EXPECT_EQ(account->rows().size(), 3);   // no new folder
        EXPECT_EQ(account->rows().value(QStringLiteral("id:a")).item.parentID, QStringLiteral("/"));
        // The alert is a top-level widget of its own; if it were still visible in the second
        // round, shownAlert could return it and the wait there would end at once, with nothing
        // proved.
        delete alert;
        delete window;
        window = nullptr;
    }
}

TEST_F(BrowserDragTest, InAnAccountACachedFolderTheMirrorRefusesToMoveKeepsItsRowAndSaysSo)
{
    auto account = QYLFileManager::create<FakeCloudFileManager>();
    account->addFolder(QStringLiteral("id:D"), QStringLiteral("/"), QStringLiteral("/D"));
    account->addFolder(QStringLiteral("id:F"), QStringLiteral("/"), QStringLiteral("/F"));
    account->addFile(QStringLiteral("id:Fa"), QStringLiteral("id:F"), QStringLiteral("/F/a.pdf"), "a", true, 2);
    // F is marked as cached along with its file, so it has a place in the local mirror and the
    // drop has to move that copy too.
    account->setFolderCached(QStringLiteral("id:F"));
    QYLFileViewController *browser = showBrowser(account, nullptr);
    ASSERT_EQ(listedNames(browser), (QStringList{"D", "F"}));
    drag(browser, centreOf(browser, "F"), {centreOf(browser, "D")});
    AlertView *alert = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (alert = shownAlert(QStringLiteral("DropFailedAlert"))) != nullptr; }));
    EXPECT_EQ(alert->message(), QStringLiteral("The item could not be moved."));
    // The folder's row is not marked for deletion: the next sync would delete it on the server.
    EXPECT_TRUE(account->deletedIDs.isEmpty());
    EXPECT_EQ(account->rows().value(QStringLiteral("id:F")).item.syncStatus, 0);
    EXPECT_EQ(account->rows().value(QStringLiteral("id:F")).item.parentID, QStringLiteral("/"));
    // The cached file must still lie at its old path, so that the mirror and the unchanged row
    // agree on where F is.
    EXPECT_EQ(TestSupport::readFile(account->mirror() + QStringLiteral("/F/a.pdf")), QByteArray("a"));
    EXPECT_EQ(listedNames(browser), (QStringList{"D", "F"}));
    // The mirror's refusal comes before any request, so the server has not been asked to move F.
    EXPECT_TRUE(account->sync().serverLog.isEmpty());
}

TEST_F(BrowserDragTest, InAnAccountADropOntoAFileWaitsForTheFullSyncThenMovesBothIntoTheNewFolder)
{
    auto account = QYLFileManager::create<FakeCloudFileManager>();
    // The account already holds "New Folder", so the folder made by the drop must take the next
    // name, "New Folder 1".
    account->addFolder(QStringLiteral("id:NF"), QStringLiteral("/"), QStringLiteral("/New Folder"));
    account->addFile(QStringLiteral("id:a"), QStringLiteral("/"), QStringLiteral("/a.pdf"), "a", false, 1);
    account->addFile(QStringLiteral("id:b"), QStringLiteral("/"), QStringLiteral("/b.pdf"), "b", true, 2);
    account->sync().holdServerSteps = true;
    QYLFileViewController *browser = showBrowser(account, nullptr);
    // Opening the account may have asked for syncs already, so the drop is measured against this
    // number and not against zero.
    const int requests = account->sync().fullSyncRequests();
    drag(browser, centreOf(browser, "a.pdf"), {centreOf(browser, "b.pdf")});
    ASSERT_TRUE(TestSupport::waitFor([&] { return account->sync().fullSyncRequests() == requests + 1; }));
    EXPECT_TRUE(copyMoveOverlayShown(browser));
    // The new folder has its row in the account before the full sync has ended; the ASSERT guards
    // the pointer, which is read on the lines below.
    const FakeCloudFileManager::Row *made = account->rowNamed(QStringLiteral("/"), QStringLiteral("New Folder 1"));
    ASSERT_TRUE(made);
    // The ID is made up by the account, so it is copied here to build the expected log entries.
    const QString folderID = made->item.fileID;
    // Nothing moves before the sync has ended, however long it takes.
    QTest::qWait(1200);
    EXPECT_TRUE(account->sync().serverLog.isEmpty());
    EXPECT_TRUE(copyMoveOverlayShown(browser));
    endFullSync(*account);
    // The end of the sync releases the first move. It is held until answered, then the second one
    // is waited for in the same way; a step left without an answer would keep the drag from
    // finishing.
    ASSERT_TRUE(TestSupport::waitFor([&] { return account->sync().heldServerSteps() == 1; }));
    EXPECT_TRUE(account->sync().answerServerStep(true));
    ASSERT_TRUE(TestSupport::waitFor([&] { return account->sync().heldServerSteps() == 1; }));
    EXPECT_TRUE(account->sync().answerServerStep(true));
    // The dragged file moves first, then the file it was dropped on, both to the ID noted above
    // and under their own names.
    EXPECT_EQ(account->sync().serverLog, (QStringList{QStringLiteral("move id:a to %1 as a.pdf").arg(folderID),
                                                      QStringLiteral("move id:b to %1 as b.pdf").arg(folderID)}));
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->isDragDone() && !browser->hudDownload(); }));
    ASSERT_TRUE(TestSupport::waitFor([&] { return listedNames(browser) == QStringList{"New Folder", "New Folder 1"}; }));
    EXPECT_EQ(browser->borderRow(), -1);
    EXPECT_FALSE(shownAlert(QStringLiteral("CloudTimeoutAlert")));
}

TEST_F(BrowserDragTest, InAnAccountAFullSyncThatNeverEndsClosesTheOverlayAfterAMinute)
{
    auto account = QYLFileManager::create<FakeCloudFileManager>();
    account->addFile(QStringLiteral("id:a"), QStringLiteral("/"), QStringLiteral("/a.pdf"), "a", false, 1);
    account->addFile(QStringLiteral("id:b"), QStringLiteral("/"), QStringLiteral("/b.pdf"), "b", false, 1);
    QYLFileViewController *browser = showBrowser(account, nullptr);
    const int requests = account->sync().fullSyncRequests();
    drag(browser, centreOf(browser, "a.pdf"), {centreOf(browser, "b.pdf")});
    // Waited for in real time, so the drop is already waiting for its sync when the clock is taken
    // over.
    ASSERT_TRUE(TestSupport::waitFor([&] { return account->sync().fullSyncRequests() == requests + 1; }));
    // From here time passes only through advance, so the long limit is reached without a real
    // wait.
    Clock::setManual(true);
    ASSERT_TRUE(copyMoveOverlayShown(browser));
    // Stops 1000 ms short of the limit, where the overlay must still be up and no alert shown. The
    // later step of 1500 ms then passes the limit by 500 ms.
    Clock::advance(QYLFileViewController::kCloudAnswerTimeoutMs - 1000);
    QApplication::processEvents();
    EXPECT_TRUE(copyMoveOverlayShown(browser));
    EXPECT_FALSE(shownAlert(QStringLiteral("CloudTimeoutAlert")));
    Clock::advance(1500);
    QApplication::processEvents();
    AlertView *alert = shownAlert(QStringLiteral("CloudTimeoutAlert"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), QStringLiteral("The cloud did not answer. Please try again later."));
    Clock::advance(1000);   // the overlay's fade
    QApplication::processEvents();
    EXPECT_FALSE(browser->hudDownload());
    // The new folder was made before the sync was requested and stays after the timeout, while
    // both files keep their places in the root.
    EXPECT_EQ(listedNames(browser), (QStringList{"New Folder", "a.pdf", "b.pdf"}));
    EXPECT_EQ(browser->borderRow(), -1);
    EXPECT_TRUE(account->sync().serverLog.isEmpty());
    // A sync that ends later moves nothing.
    endFullSync(*account);
    // The wait has been given up, so a late notification must not set the moves going; time and
    // events are allowed to pass before the log is checked again.
    Clock::advance(1000);
    QApplication::processEvents();
    EXPECT_TRUE(account->sync().serverLog.isEmpty());
}

TEST_F(BrowserDragTest, TheListingsScrollRangeIsItsBoundsForTwoEntriesAndTheFlowsOwnHeightForALongListing)
{
    // Two files, f0.pdf and f1.pdf, few enough for the listing to fit into the window in both view
    // modes.
    for (int n = 0; n < 2; ++n) ASSERT_TRUE(TestSupport::writeFile(documents(QStringLiteral("f%1.pdf").arg(n)), "x"));
    for (const quint64 mode : {quint64(0), quint64(1)}) {
        SCOPED_TRACE(mode);
        QYLFileViewController *browser = showBrowser();
        browser->setViewMode(mode);
        QApplication::processEvents();
        ASSERT_EQ(browser->model()->rowCount(), 2);
        const QYLFileCollectionView *view = browser->collectionView();
        const QSizeF bounds = view->viewport()->size();
        // When the entries need less room than the viewport, the content is reported as exactly
        // the viewport, which leaves nothing to scroll: the largest offset is 0.
        EXPECT_EQ(browser->currentLayout().collectionViewContentSize(2, bounds), bounds);
        EXPECT_EQ(view->maximumOffsetY(), 0);
        // Each round opens its own browser, so the window is deleted before the next showBrowser
        // replaces the pointer.
        delete window;
        window = nullptr;
    }
    // Adds g002.pdf to g199.pdf, 198 files, which with the first two makes the 200 rows expected
    // below. The numbers are padded to three digits.
    for (int n = 2; n < 200; ++n)
        ASSERT_TRUE(TestSupport::writeFile(documents(QStringLiteral("g%1.pdf").arg(n, 3, 10, QLatin1Char('0'))), "x"));
    for (const quint64 mode : {quint64(0), quint64(1)}) {
        SCOPED_TRACE(mode);
        QYLFileViewController *browser = showBrowser();
        browser->setViewMode(mode);
        QApplication::processEvents();
        ASSERT_EQ(browser->model()->rowCount(), 200);
        const QYLFileCollectionView *view = browser->collectionView();
        const QYLRevealFlowLayout &layout = browser->currentLayout();
        // The largest offset plus one viewport height gives the whole scroll range: content 5000
        // high in a viewport of 600 stops at offset 4400. That sum is compared with this height
        // below.
        const QSizeF size = layout.collectionViewContentSize(200, view->viewport()->size());
        EXPECT_EQ(size.width(), view->viewport()->width());
        // Makes sure that the listing is longer than the viewport in this mode; otherwise the
        // comparison that follows would merely repeat the case of two entries.
        EXPECT_GT(size.height(), view->viewport()->height());
        // The grid's squares hold half a line spacing above the first row and below the last
        // where the flow has its section insets: the two differ by less than one spacing.
        EXPECT_NEAR(view->maximumOffsetY() + view->viewport()->height(), size.height(),
                    mode == 0 ? layout.minimumLineSpacing : 0);
        delete window;
        window = nullptr;
    }
}
