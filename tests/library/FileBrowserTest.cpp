// The file browser: sorting, view modes per folder, the sort strip's show and hide rules under
// real mouse drags, the change and cover notices, cloud folders on a fake account, the delayed
// full sync and the collection of a selection's files.
#include "FakeCloudAccount.h"
#include "TestSupport.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLNavigationController.h"
#include "library/QYLFileEditingData.h"
#include "library/QYLFileViewController.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "store/QYLFileManagerProvider.h"
#include "store/QYLLocalFileManager.h"
#include "store/QYLThumbnailQueue.h"
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Builds an entry from fields alone: the path under /x is never created on disk and also serves as
// the file ID. Sorting can therefore be tested with chosen names and sizes, such as a 30-byte
// c.pdf, without writing files.
QYLEntityFilePtr entry(const QString &name, bool folder, qint64 bytes = 0)
{
    auto e = std::make_shared<QYLFileItem>(QStringLiteral("/x/") + name, folder);
    e->setFileName(name);
    e->setFileID(QStringLiteral("/x/") + name);
    e->setTotalBytes(bytes);
    return e;
}

// Keeps the order of the list, so comparing the result with an expected list checks the order as
// well as the contents.
QStringList names(const QYLEntityFileList &items)
{
    QStringList out;
    for (const QYLEntityFilePtr &e : items) out << e->fileName();
    return out;
}

// Without a name this is the documents folder itself, with no trailing slash. With one it is that
// folder, a slash and the name, so documents("sub/x.pdf") also works for nested paths.
QString documents(const QString &name = {}) { return name.isEmpty() ? AppPaths::documents() : AppPaths::documents() + QLatin1Char('/') + name; }

// A mouse event with the button state given, as a drag sends it.
void sendMouse(QWidget *target, QEvent::Type type, const QPoint &local, Qt::MouseButtons buttons)
{
    // The global point is worked out from where the widget stands at this moment. That suits a
    // press; once a pull has moved the viewport, the same local point gives another global one, so
    // the drag test builds its move and release events itself.
    const QPointF global = target->mapToGlobal(QPointF(local));
    QMouseEvent event(type, QPointF(local), global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Each test gets a new fixture object, a fresh home and fresh settings. The browser under test
// lives in `window`, and a test that wants a second window must delete the first and clear the
// pointer before calling showBrowser again.
class FileBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();   // the new home's own settings
        // Has to follow the reset, so that the value lands in the settings of the new home and not
        // in those of the test before.
        UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 0);
        QDir().mkpath(documents());
    }
    void TearDown() override
    {
        // Deleting null does nothing, so tests that show no window need no special case. A test
        // that deletes the window itself must set the pointer to null, or it would be deleted
        // twice here.
        delete window;
        // The clock's mode is static and outlives the fixture. Left manual, it would reach the
        // next test, whose timed steps would then wait for an advance that nobody makes.
        Clock::setManual(false);
    }
    // A browser of the store's root (or of `folder`) in a navigation controller on a page-flip container.
    QYLFileViewController *showBrowser(const std::shared_ptr<QYLFileManager> &manager, const QYLEntityFilePtr &folder = nullptr)
    {
        // The three objects are nested from the inside out: browser, navigation controller, flip
        // container. Tests push and pop through `navigation` and take the whole stack down through
        // `window`.
        auto *browser = new QYLFileViewController(manager, folder);
        navigation = new QYLNavigationController(browser);
        window = new QYLFlipNavigationController(navigation);
        window->resize(700, 600);
        window->show();
        // An EXPECT and not an ASSERT, because the ASSERT macros return without a value and this
        // function returns a pointer. Running the waiting events afterwards lets the tests start
        // from a browser that has already appeared.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::processEvents();
        return browser;
    }
    static std::shared_ptr<QYLFileManager> library() { return QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal); }
    QYLFlipNavigationController *window = nullptr;
    QYLNavigationController *navigation = nullptr;
};
}

// Needs neither home nor window, since sortItems is static and works on the list it is handed.
TEST(FileBrowserSort, FoldersFirstByNameDateOrSizeAndEqualSizesByName)
{
    struct Case {
        quint64 by, mode;
        QYLEntityFileList items;
        QStringList expected;
    };
    // Key 1 is the name and 3 the size; mode 1 ascends and 2 descends. Letter case is ignored: by
    // character code "Beta" would precede "alpha". Folders lead in both directions, so
    // aardvark.pdf stays last. In the third case c.pdf leads with 30 bytes, while a.pdf and b.pdf,
    // both 10, fall back to ascending names although the sizes descend.
    const QList<Case> cases{
        {1, 1, {entry("aardvark.pdf", false), entry("Beta", true), entry("alpha", true)}, {"alpha", "Beta", "aardvark.pdf"}},
        {1, 2, {entry("aardvark.pdf", false), entry("alpha", true), entry("Beta", true)}, {"Beta", "alpha", "aardvark.pdf"}},
        {3, 2, {entry("b.pdf", false, 10), entry("a.pdf", false, 10), entry("c.pdf", false, 30)}, {"c.pdf", "a.pdf", "b.pdf"}},
        {3, 1, {entry("b.pdf", false, 10), entry("a.pdf", false, 10), entry("F", true)}, {"F", "a.pdf", "b.pdf"}},
        // An unknown key keeps the listing's order.
        {7, 1, {entry("b.pdf", false), entry("F", true), entry("a.pdf", false)}, {"b.pdf", "F", "a.pdf"}},
    };
    for (const Case &c : cases) {
        // sortItems reorders the list in place, so each case is sorted as a copy and the table
        // stays constant.
        QYLEntityFileList items = c.items;
        QYLFileViewController::sortItems(items, c.by, c.mode);
        EXPECT_EQ(names(items), c.expected) << c.by << "/" << c.mode;
    }
}

TEST_F(FileBrowserTest, SortModeAbsentOrZeroMeansNameAscendingWhateverSortBySays)
{
    UserDefaults::resetStandard();
    // The -1 is this loop's own sign for "no stored value" and is never written: that round
    // removes the key, the other stores a real 0.
    for (const qint64 storedMode : {qint64(-1), qint64(0)}) {
        if (storedMode < 0) UserDefaults::standard().removeObject(QStringLiteral("SortMode"));
        else UserDefaults::standard().setInteger(QStringLiteral("SortMode"), storedMode);
        // Asks for size in both rounds. The expected key of 1 shows that a missing or zero
        // SortMode overrules the stored SortBy as well.
        UserDefaults::standard().setInteger(QStringLiteral("SortBy"), 3);
        QYLFileViewController browser(library(), nullptr);
        EXPECT_EQ(browser.sortBy(), 1u);
        EXPECT_EQ(browser.sortMode(), 1u);
    }
    // SortBy still holds 3 from the loop. With a valid mode beside it the same value now counts,
    // giving size, descending.
    UserDefaults::standard().setInteger(QStringLiteral("SortMode"), 2);
    QYLFileViewController stored(library(), nullptr);
    EXPECT_EQ(stored.sortBy(), 3u);
    EXPECT_EQ(stored.sortMode(), 2u);
}

TEST_F(FileBrowserTest, AListedFolderShowsFoldersFirstAndAPickedSortIsStored)
{
    // The folders and the file must exist before the browser is shown, because the first
    // expectation reads the listing made on appearing.
    ASSERT_TRUE(QDir().mkpath(documents("alpha")));
    ASSERT_TRUE(QDir().mkpath(documents("Beta")));
    ASSERT_TRUE(TestSupport::writeFile(documents("aardvark.pdf"), "%PDF-1.4\n"));
    QYLFileViewController *browser = showBrowser(library());
    EXPECT_EQ(names(browser->items()), (QStringList{"alpha", "Beta", "aardvark.pdf"}));
    // The strip, pulled into view: its name button flips the direction.
    browser->collectionView()->setContentOffsetY(-44);
    QApplication::processEvents();
    ASSERT_TRUE(browser->sortToolbar()->sortByNameButton()->isVisible());
    // Fresh settings mean name ascending, so clicking the key already in use turns mode 1 into 2.
    // The folders swap places and the file stays below them.
    QTest::mouseClick(browser->sortToolbar()->sortByNameButton(), Qt::LeftButton);
    EXPECT_EQ(names(browser->items()), (QStringList{"Beta", "alpha", "aardvark.pdf"}));
    // The model is asked separately from items(), since the view draws from the model and both
    // must follow the new order.
    EXPECT_EQ(browser->model()->data(browser->model()->index(0), Qt::DisplayRole).toString(), QStringLiteral("Beta"));
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("SortBy")), 1);
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("SortMode")), 2);
}

TEST_F(FileBrowserTest, ListViewIsRememberedPerFolderUnderItsHomeAbbreviatedKey)
{
    ASSERT_TRUE(QDir().mkpath(documents("sub")));
    const std::shared_ptr<QYLFileManager> manager = library();
    const QYLEntityFilePtr sub = manager->fileWithPath(documents("sub"));
    ASSERT_TRUE(sub);
    {
        QYLFileViewController *browser = showBrowser(manager, sub);
        // Nothing is stored for this folder yet, and an absent key reads as 0, the mode the
        // browser starts in before the list button is clicked.
        EXPECT_EQ(browser->viewMode(), 0u);
        browser->collectionView()->setContentOffsetY(-44);
        QApplication::processEvents();
        QTest::mouseClick(browser->sortToolbar()->listButton(), Qt::LeftButton);
        EXPECT_EQ(browser->viewMode(), 1u);
        EXPECT_EQ(browser->collectionView()->viewMode(), QListView::ListMode);
        EXPECT_EQ(browser->collectionView()->contentOffsetY(), -44);   // the shown strip stays shown
        // The browser goes before the settings store is reset below, so the later checks depend on
        // what was stored and not on a live browser. The null keeps TearDown from deleting the
        // window again.
        delete window;
        window = nullptr;
    }
    // The key is the prefix followed by the folder's path with the home part written as ~. For the
    // sub folder that makes ViewMode~/Documents/sub, which does not depend on where the test home
    // lies.
    const QString key = QStringLiteral("ViewMode") + QYLEntityFile::abbreviateHome(documents("sub"));
    EXPECT_EQ(key, QStringLiteral("ViewMode~/Documents/sub"));
    EXPECT_EQ(UserDefaults::standard().integerForKey(key), 1);
    // The key keeps its slashes: it is one entry, and it survives a restart of the store.
    EXPECT_TRUE(UserDefaults::standard().storedKeys().contains(key));
    // Writes the settings out before the store is dropped. The next standard() starts anew and can
    // find the value only if it was saved.
    UserDefaults::standard().synchronize();
    UserDefaults::resetStandard();
    EXPECT_EQ(UserDefaults::standard().integerForKey(key), 1);
    // The parent folder's key is another entry: removing it leaves the subfolder's.
    const QString parentKey = QStringLiteral("ViewMode~/Documents");
    // This key is the beginning of the subfolder's key. A store that took slashes as group
    // separators would drop ViewMode~/Documents/sub together with it, so the entry is made and
    // removed to show that the two are independent.
    UserDefaults::standard().setInteger(parentKey, 0);
    UserDefaults::standard().removeObject(parentKey);
    EXPECT_EQ(UserDefaults::standard().integerForKey(key), 1);

    QYLFileViewController again(manager, manager->fileWithPath(documents("sub")));
    EXPECT_EQ(again.viewMode(), 1u);
    // The parent's key was removed above, so its browser reads 0 while the subfolder's, made just
    // before, reads 1.
    QYLFileViewController parent(manager, manager->fileWithPath(documents()));
    EXPECT_EQ(parent.viewMode(), 0u);
    // A root browser made without a folder reads its root's own key.
    UserDefaults::standard().setInteger(QStringLiteral("ViewMode~/Documents"), 1);
    // The null folder is replaced by the store's root, which is why the browser finds the key for
    // ~/Documents and reports that path as its current directory.
    QYLFileViewController root(manager, nullptr);
    EXPECT_EQ(root.viewMode(), 1u);
    ASSERT_TRUE(root.currentDirectory());
    EXPECT_EQ(root.currentDirectory()->path(), documents());
}

TEST_F(FileBrowserTest, ARealDragReleasedAt30PointsShowsTheSortStripAndAt10HidesIt)
{
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(TestSupport::writeFile(documents(QStringLiteral("f%1.pdf").arg(i)), "%PDF-1.4\n"));
    // Set before the browser is made, so that the timed settling after a release moves only when
    // the test advances the clock.
    Clock::setManual(true);
    QYLFileViewController *browser = showBrowser(library());
    QYLFileCollectionView *view = browser->collectionView();
    EXPECT_EQ(view->contentOffsetY(), 0);   // the first appearance hides the strip
    struct Case {
        int pull;
        int expected;
    };
    // The two pulls lie on either side of the point where the strip stays. Released at 30, the
    // content goes on to -44, the strip's full height; released at 10, it falls back to 0.
    for (const Case c : {Case{30, -44}, Case{10, 0}}) {
        // The first round ends with the strip shown at -44, so the second has to be put back to 0
        // or its pull would start from there.
        view->setContentOffsetY(0);
        const QPoint start(200, 200);
        QWidget *target = view->viewport();
        sendMouse(target, QEvent::MouseButtonPress, start, Qt::LeftButton);
        // The move goes to the press point lowered by the pull, in global terms (the viewport
        // itself moves down as the content is pulled).
        const QPointF pressGlobal = target->mapToGlobal(QPointF(start));
        // Both the move and the release use this global point. Each converts it to local
        // coordinates when its event is built, because the viewport has shifted in between and the
        // local value of the move would no longer fit.
        const QPointF global = pressGlobal + QPointF(0, c.pull);
        // A move names no button of its own but reports the left one as held. That held state is
        // what makes it part of a drag and not a hover.
        QMouseEvent move(QEvent::MouseMove, target->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        // While the button is down the content follows the pointer one to one: a pull of 30 gives
        // an offset of -30. The jump to -44 or 0 comes after the release.
        EXPECT_EQ(view->contentOffsetY(), -c.pull);
        const QPointF releaseGlobal = global;
        // In Qt the button state describes the moment after the event, so a release carries the
        // left button as its cause and no button as still held.
        QMouseEvent release(QEvent::MouseButtonRelease, target->mapFromGlobal(releaseGlobal), releaseGlobal, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        // Gives the settling enough manual time to finish; without it the offset could still be on
        // its way when it is checked.
        Clock::advance(400);
        QApplication::processEvents();
        EXPECT_EQ(view->contentOffsetY(), c.expected) << "pulled " << c.pull;
        // The strip lies in the margin above the first row.
        EXPECT_EQ(browser->sortToolbar()->geometry().bottom() + 1, -c.expected == 44 ? 44 : 0);
    }
}

TEST_F(FileBrowserTest, AWheelBurstEndsLikeADrag)
{
    Clock::setManual(true);
    QYLFileViewController *browser = showBrowser(library());
    QYLFileCollectionView *view = browser->collectionView();
    QWidget *target = view->viewport();
    const QPointF at(100, 100);
    // Two notches up pull 96 points: clamped at the strip's 44; the burst ends 150 ms later.
    for (int i = 0; i < 2; ++i) {
        // An angle of 120 is one wheel notch. At 48 points a notch, the first already exceeds the
        // strip's 44, so the second shows that the offset stays clamped.
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    }
    EXPECT_EQ(view->contentOffsetY(), -44);
    // A wheel has no release event, so the burst counts as a drag until no notch has come for the
    // set time.
    EXPECT_TRUE(view->isDragging());
    // The first part of the time ends the burst, and the other 400 ms let the settling that
    // follows run out. The strip was fully pulled, so it stays at -44.
    Clock::advance(QYLFileViewController::kWheelBurstEndMs + 400);
    QApplication::processEvents();
    EXPECT_FALSE(view->isDragging());
    EXPECT_EQ(view->contentOffsetY(), -44);
}

TEST_F(FileBrowserTest, ANoticeOffScreenGivesOneListingOnReturnAndCoverNoticesElsewhereChangeNothing)
{
    ASSERT_TRUE(QDir().mkpath(documents("sub")));
    QYLFileViewController *browser = showBrowser(library());
    // Later counts are compared with this one, so the test does not depend on how many listings
    // the first appearance takes.
    const int shown = browser->listingCount();
    // A screen pushed over it: the browser is off screen.
    auto *other = new QWidget;
    navigation->pushViewController(other, false);
    QApplication::processEvents();
    ASSERT_FALSE(browser->isVisible());
    // Sent twice while the browser is hidden. Neither notice lists; they leave one flag behind, so
    // the return costs a single listing and not two.
    browser->directoryContentDidChange();
    browser->directoryContentDidChange();
    EXPECT_EQ(browser->listingCount(), shown);
    EXPECT_TRUE(browser->needReloadContentWhenViewAppear());
    navigation->popViewController(false);
    QApplication::processEvents();
    EXPECT_EQ(browser->listingCount(), shown + 1);

    // A cover notice for another folder, or any in list mode, lists nothing and changes no cell.
    const int before = browser->listingCount();
    browser->thumbnailDidGenerated(documents("sub/x.pdf"));
    // The mode is switched after the first notice, so the second, for a file in the shown folder
    // itself, arrives in list mode. The unchanged count also shows that switching modes does not
    // list again.
    browser->setViewMode(1);
    browser->thumbnailDidGenerated(documents("x.pdf"));
    EXPECT_EQ(browser->listingCount(), before);
}

TEST_F(FileBrowserTest, AFolderMadeAgainUnderANewIdIsListedAfterOneFailedLookup)
{
    auto account = QYLFileManager::create<FakeCloudFileManager>();
    account->addFolder(QStringLiteral("id-docs"), QStringLiteral("/"), QStringLiteral("/Docs"));
    account->addFile(QStringLiteral("id-a"), QStringLiteral("id-docs"), QStringLiteral("/Docs/a.pdf"), "%PDF-1.4\n", true, 2);
    QYLFileViewController *root = showBrowser(account);
    // The item taken here keeps the ID id-docs. The browser made from it still holds that ID after
    // the row is gone, which is what the rest of the test relies on.
    const QYLEntityFilePtr docs = account->getFileItemByCloudPath(QStringLiteral("/Docs"));
    auto *browser = new QYLFileViewController(account, docs);
    navigation->pushViewController(browser, false);
    QApplication::processEvents();
    EXPECT_EQ(names(browser->items()), QStringList{"a.pdf"});
    Q_UNUSED(root);

    // A sync made the folder again under a new id.
    account->removeRow(QStringLiteral("id-docs"));
    // The old folder and its file both go before the new rows come in. Were id-docs still there,
    // the browser's lookup by ID would succeed and it would never turn to the path.
    account->removeRow(QStringLiteral("id-a"));
    account->addFolder(QStringLiteral("id-docs2"), QStringLiteral("/"), QStringLiteral("/Docs"));
    account->addFile(QStringLiteral("id-b"), QStringLiteral("id-docs2"), QStringLiteral("/Docs/b.pdf"), "%PDF-1.4\n", true, 2);
    // The pushes and listings above also looked up IDs. Starting from zero leaves just the lookups
    // of the load below.
    account->idLookups = 0;
    browser->loadDirectoryContent();
    // The single lookup is the failed one for id-docs. The folder is then found by its cloud path
    // /Docs, which did not change, and the browser takes over id-docs2.
    EXPECT_EQ(account->idLookups, 1);
    EXPECT_EQ(browser->currentDirectory()->fileID(), QStringLiteral("id-docs2"));
    EXPECT_EQ(names(browser->items()), QStringList{"b.pdf"});
    account->idLookups = 0;
    browser->loadDirectoryContent();
    EXPECT_EQ(account->idLookups, 1);   // the new id is known: one lookup that finds it
}

TEST_F(FileBrowserTest, AVanishedCloudFolderPopsBackToTheSecondScreen)
{
    auto account = QYLFileManager::create<FakeCloudFileManager>();
    account->addFolder(QStringLiteral("id-a"), QStringLiteral("/"), QStringLiteral("/A"));
    account->addFolder(QStringLiteral("id-b"), QStringLiteral("id-a"), QStringLiteral("/A/B"));
    account->addFolder(QStringLiteral("id-c"), QStringLiteral("id-b"), QStringLiteral("/A/B/C"));
    showBrowser(account);
    // Pushes one screen per level, so with the root the stack is four deep: root, A, B, C.
    for (const char *path : {"/A", "/A/B", "/A/B/C"}) {
        navigation->pushViewController(new QYLFileViewController(account, account->getFileItemByCloudPath(QString::fromLatin1(path))), false);
        QApplication::processEvents();
    }
    ASSERT_EQ(navigation->viewControllers().size(), 4);
    auto *top = qobject_cast<QYLFileViewController *>(navigation->topViewController());
    // Only C vanishes, while its parent B is still in the account. The browser nevertheless goes
    // back to the second screen, A, and not just one step.
    account->removeRow(QStringLiteral("id-c"));
    top->loadDirectoryContent();
    EXPECT_TRUE(top->items().isEmpty());
    // Waits with the event loop running, since the pop need not have happened when
    // loadDirectoryContent returns.
    ASSERT_TRUE(TestSupport::waitFor([&] { return navigation->viewControllers().size() == 2; }));
    // Asks the stack again, because `top` was the screen that has been popped and must not be used
    // any more.
    auto *second = qobject_cast<QYLFileViewController *>(navigation->topViewController());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->currentDirectory()->fileID(), QStringLiteral("id-a"));
}

TEST_F(FileBrowserTest, LeavingAndEnteringWithinASecondSyncsOnceAndSyncOptionOneHasNoSyncButton)
{
    // Manual time makes the edges exact: the test can stop one millisecond before the delay ends
    // and then step just past it.
    Clock::setManual(true);
    auto account = QYLFileManager::create<FakeCloudFileManager>();
    account->addFolder(QStringLiteral("id-a"), QStringLiteral("/"), QStringLiteral("/A"));
    UserDefaults::standard().setInteger(QStringLiteral("QYLSyncOption"), 0);
    QYLFileViewController *browser = showBrowser(account);
    EXPECT_TRUE(browser->syncBarButton());
    Clock::advance(500);
    navigation->pushViewController(new QWidget, false);
    QApplication::processEvents();
    // The browser appears at 0, is left at 500 and comes back at 800. The delay starts again on
    // the return, so the sync is due at 1800: nothing at 1799, one at 1801. The sync due at 1000
    // from the first appearance must not come.
    Clock::advance(300);
    navigation->popViewController(false);
    QApplication::processEvents();
    Clock::advance(999);
    EXPECT_EQ(account->fullSyncs, 0);
    Clock::advance(2);
    EXPECT_EQ(account->fullSyncs, 1);
    // Three more seconds pass without a second sync, so an appearance asks for one and does not
    // repeat it.
    Clock::advance(3000);
    EXPECT_EQ(account->fullSyncs, 1);

    // The option is changed before the second browser is made, since that is the one whose buttons
    // are checked.
    UserDefaults::standard().setInteger(QStringLiteral("QYLSyncOption"), 1);
    navigation->pushViewController(new QYLFileViewController(account, account->getFileItemByCloudPath(QStringLiteral("/A"))), false);
    QApplication::processEvents();
    auto *top = qobject_cast<QYLFileViewController *>(navigation->topViewController());
    ASSERT_TRUE(top);
    EXPECT_FALSE(top->syncBarButton());
    ASSERT_TRUE(top->editButton());
    EXPECT_TRUE(top->editButton()->isEnabled());   // the edit button starts edit mode
}

TEST_F(FileBrowserTest, CollectingASelectedFolderLeavesCloudOnlyFilesOutOnlyWithTheFlag)
{
    auto account = QYLFileManager::create<FakeCloudFileManager>();
    account->addFolder(QStringLiteral("id-f"), QStringLiteral("/"), QStringLiteral("/F"));
    account->addFile(QStringLiteral("id-cached"), QStringLiteral("id-f"), QStringLiteral("/F/cached.pdf"), "%PDF-1.4\n", true, 2);
    // Lies in the same folder as cached.pdf but has no copy in the mirror. That is the difference
    // the flag has to act on.
    account->addFile(QStringLiteral("id-cloud"), QStringLiteral("id-f"), QStringLiteral("/F/cloud.pdf"), "%PDF-1.4\n", false, 1);
    QYLFileViewController browser(account, nullptr);
    // This browser is never shown, so the listing that appearing would make has to be asked for.
    browser.loadDirectoryContent();
    browser.setEditing(true);
    ASSERT_TRUE(browser.editingData());
    // The folder is selected, not its files. The names expected below therefore come from going
    // through the folder's contents.
    browser.editingData()->addSelectedFile(account->getFileItemByCloudPath(QStringLiteral("/F")));
    EXPECT_EQ(names(browser.allSelectedFilesWithDownloadedFileOnly(true)), QStringList{"cached.pdf"});
    EXPECT_EQ(names(browser.allSelectedFilesWithDownloadedFileOnly(false)), (QStringList{"cached.pdf", "cloud.pdf"}));
    EXPECT_TRUE(browser.useAsyncCall());
    // The same question to the local library gives the opposite answer, so the result depends on
    // the store and not on the browser.
    QYLFileViewController local(library(), nullptr);
    EXPECT_FALSE(local.useAsyncCall());
}

TEST(FileBrowserLastFolder, OnlyAPathBelowTheHomeFolderIsCut)
{
    struct Case {
        const char *path, *home, *expected;
    };
    // Home /f is a prefix of /foo as text but not as a folder, so that path stays whole. A
    // trailing slash on the home makes no difference, and the result keeps its leading slash. In
    // the last case just the leading /home/u goes; the same text further along remains.
    const Case cases[] = {
        {"/f/Documents/foo", "/f", "/Documents/foo"},
        {"/foo/Documents", "/f", "/foo/Documents"},
        {"/home/u/Documents", "/home/u/", "/Documents"},
        {"/elsewhere/x", "/home/u", "/elsewhere/x"},
        {"/home/u/Documents/home/u/x", "/home/u", "/Documents/home/u/x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QYLFileViewController::lastFolderPathFor(QString::fromUtf8(c.path), QString::fromUtf8(c.home)),
                  QString::fromUtf8(c.expected))
            << c.path;
}

TEST_F(FileBrowserTest, AppearingStoresTheFolderAsTheLastOne)
{
    ASSERT_TRUE(QDir().mkpath(documents("sub")));
    showBrowser(library(), library()->fileWithPath(documents("sub")));
    // The path is stored without the home part, and the type beside it tells which store it
    // belongs to. Both are needed to find the folder again.
    EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("LastFolderPath")), QStringLiteral("/Documents/sub"));
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("LastFolderType")), QYLDocumentTypeLocal);
}

#include "ContainerFake.h"
#include "store/QYLiCloudFileManager.h"
#include <QLabel>

TEST_F(FileBrowserTest, OnlyAnEmptyCloudContainerRootShowsTheContainerNote)
{
    auto fake = std::make_shared<ContainerFake>(QDir(AppPaths::home()).filePath(QStringLiteral("Container")));
    ASSERT_TRUE(QDir().mkpath(fake->documents()));
    // The provider is shared by the whole process, so the fake must be in place before the manager
    // is created and is taken out again further down.
    QYLContainerProvider::install(fake);
    auto container = QYLFileManager::create<QYLiCloudFileManager>();
    QYLFileViewController *browser = showBrowser(container);
    EXPECT_EQ(browser->windowTitle(), QStringLiteral("iCloud"));
    // The root is found off the main thread, then listed.
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->currentDirectory() && browser->infoView(); }));
    EXPECT_TRUE(browser->infoView()->isVisible());
    // The label and the picture are found by object name, so renaming either widget breaks this
    // lookup even if the note looks the same.
    auto *label = browser->infoView()->findChild<QLabel *>(QStringLiteral("BrowserInfoLabel"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("Use the cloud document container to keep your files up to date across your devices"));
    auto *picture = browser->infoView()->findChild<QLabel *>(QStringLiteral("BrowserInfoImage"));
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture->pixmap().isNull());   // drawn by the project
    // A file arrives: the note goes.
    ASSERT_TRUE(TestSupport::writeFile(fake->documents() + QStringLiteral("/a.pdf"), "%PDF-1.4\n"));
    // The file was written behind the browser's back; this listing finds it, and the note is
    // hidden because the root is no longer empty.
    browser->loadDirectoryContent();
    EXPECT_FALSE(browser->infoView()->isVisible());
    // The window goes while the fake container is still installed, so no live browser is left on
    // it when the provider is cleared. Clearing the pointer frees it for the second showBrowser.
    delete window;
    window = nullptr;
    QYLContainerProvider::install(nullptr);

    // The library's empty root shows none.
    QYLFileViewController *local = showBrowser(library());
    EXPECT_TRUE(local->items().isEmpty());
    // For the library the note is never created at all, unlike in the container, where it still
    // exists after the file arrives and is merely hidden.
    EXPECT_FALSE(local->infoView());
}
