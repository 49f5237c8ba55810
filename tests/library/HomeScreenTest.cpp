// The home screen and its list screens: the browser's walk to a folder or a file and the
// flash of the revealed entry, the recents, favourites and search screens, and the home's
// tabs, reveal by store, side-menu requests and orientations.
#include "TestSupport.h"
#include "cloudscreens/QYLNetworkViewController.h"
#include "frame/QYLNavigationController.h"
#include "library/QYLFavoriteViewController.h"
#include "library/QYLFileEditControl.h"
#include "library/QYLFileSearchViewController.h"
#include "library/QYLGridFileCell.h"
#include "library/QYLHomeViewController.h"
#include "library/QYLLibraryScreenSupport.h"
#include "library/QYLRecentViewController.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/UserDefaults.h"
#include "store/QYLFavoriteManager.h"
#include "store/QYLFileManagerProvider.h"
#include "store/QYLRecentManager.h"
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <atomic>
#include <gtest/gtest.h>

namespace {
QString documents(const QString &name = {}) { return name.isEmpty() ? AppPaths::documents() : AppPaths::documents() + QLatin1Char('/') + name; }

// Builds an item from its path without looking at the disk, so tests can name files that are gone
// or that belong to an account. The path doubles as the file ID.
QYLEntityFilePtr entity(const QString &path, bool folder, qint64 type = QYLDocumentTypeLocal)
{
    auto e = std::make_shared<QYLFileItem>(path, folder);
    e->setFileName(QFileInfo(path).fileName());
    e->setFileID(path);
    e->setDocumentType(type);
    return e;
}

// Changes the idiom alone and keeps the rest of the current profile. The setting holds for the
// whole process, so TearDown puts it back; the tests call this before they make the home.
void useIdiom(DeviceProfile::Idiom idiom)
{
    DeviceProfile profile = DeviceProfile::current();
    profile.idiom = idiom;
    DeviceProfile::setCurrent(profile);
}

QStringList names(const QYLEntityFileList &items)
{
    QStringList out;
    for (const QYLEntityFilePtr &e : items) out << e->fileName();
    return out;
}

class HomeScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 0);
        QDir().mkpath(documents());
    }
    // The screens go first. Draining the queues and processing events then lets leftover
    // background work finish and deliver with no screen left to receive it. The manual clock and
    // the profile outlive a test, so they are reset last.
    void TearDown() override
    {
        delete home;
        delete navigation;
        DispatchQueue::drainGlobalQueues();
        QApplication::processEvents();
        Clock::setManual(false);
        DeviceProfile::resetToMachine();
    }
    // The fixture owns the result. A test that wants a second home must delete the first and clear
    // the pointer before it calls this again.
    QYLHomeViewController *showHome()
    {
        home = new QYLHomeViewController;
        home->resize(800, 600);
        home->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(home));
        QApplication::processEvents();
        return home;
    }
    // A template, so that the caller gets its screen back with its own type and can go on using it
    // without a cast.
    template <class Screen> Screen *showInNavigation(Screen *screen)
    {
        navigation = new QYLNavigationController(screen);
        navigation->resize(700, 600);
        navigation->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(navigation));
        QApplication::processEvents();
        return screen;
    }
    // Both start null and TearDown deletes both. A test that deletes its home early must set this
    // back to null, or it would be deleted twice.
    QYLHomeViewController *home = nullptr;
    QYLNavigationController *navigation = nullptr;
};
}

// ---- the browser's walk ------------------------------------------------------------------------

TEST_F(HomeScreenTest, GoInFolderOfItsOwnFolderPushesNothingAndTwoLevelsDownPushesTwo)
{
    QDir().mkpath(documents(QStringLiteral("Projects/2024")));
    // A null folder opens the store's root, as the next check shows: documents() is then the
    // browser's own folder.
    auto *root = showInNavigation(new QYLFileViewController(QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal), nullptr));
    // True means that the target is the folder already shown. A walk that pushes browsers answers
    // false, and so does one that finds nothing, so the stack has to be checked to tell those two
    // apart.
    EXPECT_TRUE(root->goInFolder(entity(documents(), true)));
    EXPECT_EQ(navigation->viewControllers().size(), 1);
    EXPECT_FALSE(root->goInFolder(entity(documents(QStringLiteral("Projects/2024")), true)));
    // The root, Projects and 2024: the folder between gets a browser of its own, so the user can
    // go back one level at a time.
    ASSERT_EQ(navigation->viewControllers().size(), 3);
    auto *top = qobject_cast<QYLFileViewController *>(navigation->topViewController());
    ASSERT_TRUE(top);
    EXPECT_EQ(top->currentDirectory()->path(), documents(QStringLiteral("Projects/2024")));
    // A folder that is gone stops the walk silently.
    navigation->popToRootViewController(false);
    EXPECT_FALSE(root->goInFolder(entity(documents(QStringLiteral("Gone/Deeper")), true)));
    // The first missing part ends the walk, so no browser is pushed for Gone or for Deeper.
    EXPECT_EQ(navigation->viewControllers().size(), 1);
}

TEST_F(HomeScreenTest, APathThatDiffersOnlyInCaseIsStillFoundBelowTheFolder)
{
    QDir().mkpath(documents(QStringLiteral("Projects")));
    auto *root = showInNavigation(new QYLFileViewController(QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal), nullptr));
    // The whole documents path is put in upper case while "Projects" keeps its spelling, so the
    // part of the path above the browser's folder is what must match without regard to case.
    const QString upper = documents().toUpper() + QStringLiteral("/Projects");
    EXPECT_FALSE(root->goInFolder(entity(upper, true)));
    ASSERT_EQ(navigation->viewControllers().size(), 2);
    // The pushed browser holds the spelling that is on the disk, not the one that was asked for.
    EXPECT_EQ(qobject_cast<QYLFileViewController *>(navigation->topViewController())->currentDirectory()->path(),
              documents(QStringLiteral("Projects")));
}

TEST_F(HomeScreenTest, AnAccountPathLosesOnlyALeadingHomeFolder)
{
    const QString home = QStringLiteral("/home/u");
    struct Case { QString path; QString expected; };
    // Each case pairs an account path with what must remain of it. "/home/u/x/home/u/y" loses its
    // first seven characters and keeps the second "/home/u"; a path equal to the home gives "/"
    // and not an empty string.
    const Case cases[] = {{QStringLiteral("/home/u/Apps/Folivex"), QStringLiteral("/Apps/Folivex")},
                          // The home text again further in is a folder name, not a prefix.
                          {QStringLiteral("/Backups/home/u/Notes"), QStringLiteral("/Backups/home/u/Notes")},
                          {QStringLiteral("/home/u/x/home/u/y"), QStringLiteral("/x/home/u/y")},
                          // Not a component boundary.
                          {QStringLiteral("/home/users/Docs"), QStringLiteral("/home/users/Docs")},
                          {QStringLiteral("/home/u"), QStringLiteral("/")}};
    for (const Case &c : cases) {
        // Puts the path into any failure message, so the failing case can be told from the others.
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(QYLFileViewController::revealTargetPath(*entity(c.path, true, QYLDocumentTypeDropbox), home), c.expected);
    }
    // The library's paths are only standardised.
    EXPECT_EQ(QYLFileViewController::revealTargetPath(*entity(QStringLiteral("/home/u/a//b/"), true), home),
              QStringLiteral("/home/u/a/b"));
}

TEST_F(HomeScreenTest, GotoFileOfADirectChildFlashesItsCellWhenTheScreenAppears)
{
    // Several files, so that the row check below can tell N1 from its neighbours.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(TestSupport::writeFile(documents(QStringLiteral("N%1.txt").arg(i)), "x"));
    QDir().mkpath(documents(QStringLiteral("Sub")));
    ASSERT_TRUE(TestSupport::writeFile(documents(QStringLiteral("Sub/Deep.txt")), "x"));
    auto *root = showInNavigation(new QYLFileViewController(QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal), nullptr));
    // True here means that the file's folder is the one shown, so nothing is pushed. The file is
    // kept in revealFile() until the screen next appears.
    EXPECT_TRUE(root->gotoFile(entity(documents(QStringLiteral("N1.txt")), false)));
    ASSERT_TRUE(root->revealFile());
    // Appearing again reveals it: the cell flashes, and the request is used up.
    navigation->hide();
    navigation->show();
    ASSERT_TRUE(TestSupport::waitFor([&] { return root->flashCount() == 1; }));
    // The request is cleared once it has been used, so a later appearance of the same screen does
    // not flash the cell again.
    EXPECT_FALSE(root->revealFile());
    EXPECT_EQ(root->model()->itemAt(root->flashRow())->fileName(), QStringLiteral("N1.txt"));
    // The flash has to be caught while it is running: first its strength is seen above 0.3, then
    // its row goes back to -1, which marks the end.
    ASSERT_TRUE(TestSupport::waitFor([&] { return root->flashAlpha() > 0.3; }));
    ASSERT_TRUE(TestSupport::waitFor([&] { return root->flashRow() == -1; }));
    // Two levels: a browser of Sub pushed, the file revealed there.
    EXPECT_FALSE(root->gotoFile(entity(documents(QStringLiteral("Sub/Deep.txt")), false)));
    auto *sub = qobject_cast<QYLFileViewController *>(navigation->topViewController());
    // If the walk had pushed nothing, the top screen would still be the root and the checks below
    // would look at the wrong browser.
    ASSERT_TRUE(sub && sub != root);
    ASSERT_TRUE(TestSupport::waitFor([&] { return sub->flashCount() == 1; }));
    // A file no longer listed flashes nothing, and the request goes all the same.
    navigation->popToRootViewController(false);
    // The answer is true although the file does not exist: it concerns the folder the file would
    // be in.
    EXPECT_TRUE(root->gotoFile(entity(documents(QStringLiteral("Gone.txt")), false)));
    navigation->hide();
    navigation->show();
    ASSERT_TRUE(TestSupport::waitFor([&] { return !root->revealFile(); }));
    // Leaves time for a late flash to show. The counter is never set back, so the 1 expected here
    // is the flash of N1 from before.
    QTest::qWait(50);
    EXPECT_EQ(root->flashCount(), 1);
}

// ---- recents ------------------------------------------------------------------------------------

TEST_F(HomeScreenTest, RecentsStartNewestFirstAscendingPutsTheOldestFirstAndDeletedFilesGo)
{
    QYLRecentManager &recents = QYLRecentManager::shareInstance();
    // The manager is shared by the whole process, so entries left by an earlier test are cleared
    // before anything is counted.
    recents.clearAllRecents();
    // The opening times lie in the past, an hour apart: B is the oldest, then A, then C. This
    // differs from the order of the names, so a sort by name would be noticed.
    const QDateTime t0 = QDateTime::currentDateTimeUtc().addDays(-3);
    const QStringList files = {QStringLiteral("B.pdf"), QStringLiteral("A.pdf"), QStringLiteral("C.pdf")};
    for (int i = 0; i < files.size(); ++i) {
        ASSERT_TRUE(TestSupport::writeFile(documents(files[i]), "%PDF-1.4\n"));
        recents.addRecent(*entity(documents(files[i]), false), t0.addSecs(3600 * i));
    }
    auto *screen = showInNavigation(new QYLRecentViewController);
    ASSERT_TRUE(TestSupport::waitFor([&] { return screen->model()->rowCount() == 3; }));
    EXPECT_EQ(names(screen->model()->items()), (QStringList{"C.pdf", "A.pdf", "B.pdf"}));
    screen->setSortBy(2, 1);
    // By name the ascending order would be A, B, C. B in front shows that the time decides.
    EXPECT_EQ(names(screen->items()), (QStringList{"B.pdf", "A.pdf", "C.pdf"}));
    ASSERT_TRUE(screen->clearAllButton());
    EXPECT_EQ(screen->clearAllButton()->text(), QStringLiteral("Clear All"));
    // A deleted file leaves the screen at the next load, and the stored list.
    ASSERT_TRUE(QFile::remove(documents(QStringLiteral("A.pdf"))));
    screen->loadRecents();
    // The ascending order chosen above survives the new load.
    EXPECT_EQ(names(screen->model()->items()), (QStringList{"B.pdf", "C.pdf"}));
    // The stored list is shortened as well, so the deleted file can't come back at a later load.
    EXPECT_EQ(recents.recentPaths().size(), 2);
}

// ---- favourites ---------------------------------------------------------------------------------

TEST_F(HomeScreenTest, FavouritesRemoveModeTakesTheCellAwayWithoutAFullLoad)
{
    QYLFavoriteManager &favorites = QYLFavoriteManager::shareInstance();
    for (const char *name : {"One.pdf", "Two.pdf", "Three.pdf"}) {
        ASSERT_TRUE(TestSupport::writeFile(documents(QString::fromLatin1(name)), "%PDF-1.4\n"));
        favorites.addFile(*entity(documents(QString::fromLatin1(name)), false));
    }
    auto *screen = showInNavigation(new QYLFavoriteViewController);
    ASSERT_TRUE(TestSupport::waitFor([&] { return screen->model()->rowCount() == 3; }));
    ASSERT_TRUE(screen->editFavoriteBarButtonItem());
    QTest::mouseClick(screen->editFavoriteBarButtonItem(), Qt::LeftButton);
    EXPECT_TRUE(screen->editingFavorite());
    EXPECT_EQ(screen->editFavoriteBarButtonItem()->text(), QStringLiteral("Done"));
    // Taken after remove mode has been entered, so a load caused by the button itself is not
    // charged to the removal.
    const int loads = screen->loadCount();
    int removed = 0;
    // Counting signals shows how the row went. A full rebuild of the model would also end with two
    // rows, so the row count alone could not tell the two apart.
    QObject::connect(screen->model(), &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    int resets = 0;
    QObject::connect(screen->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    const int row = screen->model()->rowOfName(QStringLiteral("Two.pdf"));
    screen->deleteFavorite(screen->model()->index(row));
    QApplication::processEvents();
    // Gives a delayed load time to happen, so the comparison with the count taken earlier means
    // something.
    QTest::qWait(20);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(screen->loadCount(), loads);
    EXPECT_EQ(screen->model()->rowCount(), 2);
    EXPECT_FALSE(favorites.isFavorite(*entity(documents(QStringLiteral("Two.pdf")), false)));
}

TEST_F(HomeScreenTest, AStarredDropboxFolderHasItsOwnCoverAndALibraryFolderTheUsualOne)
{
    // Never shown: just its cell configuration is used. The fixture does not hold it, so the test
    // deletes it at the end.
    auto *screen = new QYLFavoriteViewController;
    QYLGridFileCell grid;
    auto dropbox = entity(QStringLiteral("/Apps/Work"), true, QYLDocumentTypeDropbox);
    // The cell first takes its file and with it the usual picture. configureCell must come second,
    // as it replaces that picture.
    grid.setFile(dropbox);
    screen->configureCell(&grid, dropbox);
    EXPECT_EQ(grid.thumbImageView.image, QYLLibraryScreens::namedImage(QStringLiteral("thumbnail-folder-fav-dropbox")));
    // Two null images compare equal, so without this check a picture that could not be loaded
    // would pass the comparison above.
    EXPECT_FALSE(grid.thumbImageView.image.isNull());
    QYLGridFileCell local;
    auto folder = entity(documents(QStringLiteral("Work")), true);
    local.setFile(folder);
    // Remembered before configureCell runs, so the test can show that nothing changed without
    // knowing the usual cover's name.
    const QImage usual = local.thumbImageView.image;
    screen->configureCell(&local, folder);
    EXPECT_EQ(local.thumbImageView.image, usual);
    delete screen;
}

TEST_F(HomeScreenTest, AVanishedFavouriteOpensNothing)
{
    const QString path = documents(QStringLiteral("Lost.pdf"));
    ASSERT_TRUE(TestSupport::writeFile(path, "%PDF-1.4\n"));
    QYLFavoriteManager::shareInstance().addFile(*entity(path, false));
    auto *screen = showInNavigation(new QYLFavoriteViewController);
    ASSERT_TRUE(TestSupport::waitFor([&] { return screen->model()->rowCount() == 1; }));
    // Removed after the list has loaded, so the row is still there to be chosen although its file
    // is gone.
    ASSERT_TRUE(QFile::remove(path));
    screen->didSelectItem(0);
    QApplication::processEvents();
    // The test holds no pointer to the alert, so it searches the labels of all visible top-level
    // widgets for the exact text.
    bool alerted = false;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->findChildren<QLabel *>().size()) {
            for (QLabel *label : w->findChildren<QLabel *>())
                if (label->text() == QStringLiteral("Lost.pdf not found! It may have been deleted or removed.")) alerted = true;
        }
    EXPECT_TRUE(alerted);
    EXPECT_EQ(navigation->viewControllers().size(), 1);
    // Closes the alert, which would otherwise stay open into later tests. The navigation window is
    // spared, because TearDown deletes it.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != navigation && w->isVisible()) w->close();
}

// ---- search -------------------------------------------------------------------------------------

TEST_F(HomeScreenTest, SearchFindsDocumentsAtAnyDepthButNoFolders)
{
    // The folder Reports contains the search text, so it would appear in the results if folders
    // were matched.
    QDir().mkpath(documents(QStringLiteral("Reports/2024/Q1")));
    ASSERT_TRUE(TestSupport::writeFile(documents(QStringLiteral("Report.pdf")), "%PDF-1.4\n"));
    // Three folders down, with the text inside the name and in capitals, so depth, position and
    // case are tested by one file.
    ASSERT_TRUE(TestSupport::writeFile(documents(QStringLiteral("Reports/2024/Q1/old_REPORTS.pdf")), "%PDF-1.4\n"));
    // Its folder matches "rep" but its name does not. Its absence from the first result shows that
    // the file name is compared and not the path.
    ASSERT_TRUE(TestSupport::writeFile(documents(QStringLiteral("Reports/notes.pdf")), "%PDF-1.4\n"));
    ASSERT_TRUE(TestSupport::writeFile(documents(QStringLiteral("other.txt")), "x"));
    QStringList rep = names(QYLFileSearchViewController::searchAllStores(QStringLiteral("rep"), {}));
    // The test does not rely on the order of the walk. QStringList sorts capitals before small
    // letters, which is why Report.pdf comes before notes.pdf in the second list.
    rep.sort();
    EXPECT_EQ(rep, (QStringList{"Report.pdf", "old_REPORTS.pdf"}));
    QStringList pdf = names(QYLFileSearchViewController::searchAllStores(QStringLiteral("pdf"), {}));
    pdf.sort();
    EXPECT_EQ(pdf, (QStringList{"Report.pdf", "notes.pdf", "old_REPORTS.pdf"}));
    // A stale search stops before its first store.
    EXPECT_TRUE(QYLFileSearchViewController::searchAllStores(QStringLiteral("pdf"), [] { return true; }).isEmpty());
}

TEST_F(HomeScreenTest, FourQuickLettersRunOneSearchAfterTheLastAndClearingSearchesNothing)
{
    ASSERT_TRUE(TestSupport::writeFile(documents(QStringLiteral("Report.pdf")), "%PDF-1.4\n"));
    // From here the clock moves only by Clock::advance, so the delay before a search can be
    // checked to the millisecond.
    Clock::setManual(true);
    auto *screen = showInNavigation(new QYLFileSearchViewController);
    QApplication::processEvents();
    EXPECT_TRUE(screen->searchBar()->hasFocus());   // the keyboard, at the first visit
    // The first visit uses up the wish for a keyboard, so a later one does not take the focus.
    EXPECT_FALSE(screen->showKeyboard());
    // Each letter starts the delay anew. After the loop 400 ms have gone by since the first letter
    // but only 100 since the last, so nothing has been searched yet.
    for (const char *letter : {"r", "e", "p", "o"}) {
        QTest::keyClicks(screen->searchBar(), QString::fromLatin1(letter));
        Clock::advance(100);
    }
    EXPECT_EQ(screen->searchCount(), 0);
    // 100 + 199 = 299 ms after the last letter there is still no search; one more millisecond
    // makes 300 and starts it.
    Clock::advance(199);
    EXPECT_EQ(screen->searchCount(), 0);
    Clock::advance(1);
    EXPECT_EQ(screen->searchCount(), 1);
    ASSERT_TRUE(TestSupport::waitFor([&] { return screen->model()->rowCount() == 1; }));
    EXPECT_FALSE(screen->noResultLabel()->isVisible());
    // Clearing empties the list without a search.
    screen->searchBar()->clear();
    // The full delay passes, so a search started by the clearing would have been counted by now.
    Clock::advance(300);
    QApplication::processEvents();
    EXPECT_EQ(screen->searchCount(), 1);
    EXPECT_EQ(screen->model()->rowCount(), 0);
    // Nothing found: "No Result".
    QTest::keyClicks(screen->searchBar(), QStringLiteral("zzz"));
    Clock::advance(300);
    ASSERT_TRUE(TestSupport::waitFor([&] { return screen->noResultLabel()->isVisible(); }));
    EXPECT_EQ(screen->noResultLabel()->text(), QStringLiteral("No Result"));
}

TEST_F(HomeScreenTest, ASlowSearchOvertakenByNewerTextIsDropped)
{
    auto *screen = showInNavigation(new QYLFileSearchViewController);
    // Atomic, because the test's thread and the search's background thread both use these flags.
    std::atomic<bool> release{false};
    std::atomic<bool> abStarted{false};
    // The search for "ab" holds its thread until it is released, while any other text answers at
    // once. The function refers to the test's local variables, so it must have finished before the
    // test ends.
    screen->setSearcher([&](const QString &text, const std::function<bool()> &) {
        if (text == QLatin1String("ab")) {
            abStarted = true;
            while (!release) QThread::msleep(2);
        }
        return QYLEntityFileList{entity(documents(text + QStringLiteral(".pdf")), false)};
    });
    Clock::setManual(true);
    screen->searchBarTextDidChange(QStringLiteral("ab"));
    Clock::advance(300);
    // Waits until the first search is really running. Otherwise the newer text would just replace
    // it during its delay, and there would be no late result to drop.
    ASSERT_TRUE(TestSupport::waitFor([&] { return abStarted.load(); }));
    screen->searchBarTextDidChange(QStringLiteral("abc"));
    Clock::advance(300);
    // The newer result arrives while the older search is still held, so the two run at the same
    // time.
    ASSERT_TRUE(TestSupport::waitFor([&] { return screen->model()->rowCount() == 1; }));
    EXPECT_EQ(screen->model()->itemAt(0)->fileName(), QStringLiteral("abc.pdf"));
    release = true;
    // Waits for the held search to finish. The events and the pause after it let its late result
    // reach the screen, where it must be ignored.
    DispatchQueue::drainGlobalQueues();
    QApplication::processEvents();
    QTest::qWait(20);
    ASSERT_EQ(screen->model()->rowCount(), 1);
    EXPECT_EQ(screen->model()->itemAt(0)->fileName(), QStringLiteral("abc.pdf"));
}

// ---- home ---------------------------------------------------------------------------------------

TEST_F(HomeScreenTest, TheFirstAppearanceSelectsTheLibraryUnlessAStartUpFolderPickedTheServers)
{
    {
        auto *h = showHome();
        EXPECT_EQ(h->selectedTabIndex(), QYLHomeViewController::LibraryTab);
        EXPECT_EQ(h->selectedViewController(), h->viewControllers().at(0));
        ASSERT_EQ(h->viewControllers().size(), 8);
        // The titles stand in tab order, and the same positions are used below to ask for each
        // tab's navigation controller.
        const QStringList titles = {"Library", "iCloud", "Favorites", "Recents", "Servers", "Search", "Settings", "Info"};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(h->tabButton(i)->text(), titles[i]);
        EXPECT_TRUE(qobject_cast<QYLFavoriteViewController *>(h->navigationController(2)->rootViewController()));
        EXPECT_TRUE(qobject_cast<QYLRecentViewController *>(h->navigationController(3)->rootViewController()));
        EXPECT_TRUE(qobject_cast<QYLNetworkViewController *>(h->navigationController(4)->rootViewController()));
        EXPECT_TRUE(qobject_cast<QYLFileSearchViewController *>(h->navigationController(5)->rootViewController()));
        // The lookup goes the other way here, from a screen inside a tab to the home that holds
        // it.
        EXPECT_EQ(homeViewController(h->favoriteViewController()), h);
        // The first home goes before the second is made, and the pointer is cleared so that
        // TearDown has nothing to delete twice.
        delete home;
        home = nullptr;
    }
    home = new QYLHomeViewController;
    // Asked for before the home has ever been shown. The first appearance must then keep the
    // Servers tab and not select the library over it.
    home->goInFolder(entity(QStringLiteral("/Apps/Work"), true, QYLDocumentTypeDropbox));
    home->resize(800, 600);
    home->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(home));
    EXPECT_EQ(home->selectedTabIndex(), QYLHomeViewController::ServersTab);
    EXPECT_EQ(home->networkViewController()->lastRequested()->path(), QStringLiteral("/Apps/Work"));
}

TEST_F(HomeScreenTest, APhoneStripHasFiveItemsAndTheSideMenuRequestsKeepTheHighlight)
{
    useIdiom(DeviceProfile::Idiom::Phone);
    auto *h = showHome();
    // A phone's strip stops after Servers: search, settings and information have no item there and
    // are reached by the requests below.
    EXPECT_EQ(h->tabsView()->numberOfItems(), 5);
    QTest::mouseClick(h->tabButton(QYLHomeViewController::RecentTab), Qt::LeftButton);
    EXPECT_EQ(h->selectedTabIndex(), QYLHomeViewController::RecentTab);
    h->startSearch();
    EXPECT_EQ(h->selectedTab(), QYLHomeViewController::SearchTab);
    h->doSetting(nullptr);
    EXPECT_EQ(h->selectedTab(), QYLHomeViewController::SettingsTab);
    h->doInfo(nullptr);
    EXPECT_EQ(h->selectedTab(), QYLHomeViewController::AboutTab);
    // Two values are kept apart: selectedTab follows the screen that is shown, while
    // selectedTabIndex and the strip stay at the last item chosen there, since the strip has no
    // item for the three screens.
    EXPECT_EQ(h->selectedTabIndex(), QYLHomeViewController::RecentTab);
    EXPECT_EQ(h->tabsView()->selectedIndex(), QYLHomeViewController::RecentTab);
}

TEST_F(HomeScreenTest, RevealOfALibraryItemPopsToTheRootAndWalksAndAnAccountItemSelectsTheServers)
{
    QDir().mkpath(documents(QStringLiteral("A/B")));
    QDir().mkpath(documents(QStringLiteral("Other")));
    ASSERT_TRUE(TestSupport::writeFile(documents(QStringLiteral("A/B/Doc.pdf")), "%PDF-1.4\n"));
    auto *h = showHome();
    // Puts another folder on the library's stack, so there is something that the reveal has to
    // pop.
    h->goInFolder(entity(documents(QStringLiteral("Other")), true));
    EXPECT_EQ(h->currentFolder(QYLHomeViewController::LibraryTab), documents(QStringLiteral("Other")));
    // Leaves the library, so the reveal must also bring its tab back.
    QTest::mouseClick(h->tabButton(QYLHomeViewController::RecentTab), Qt::LeftButton);
    h->revealFile(entity(documents(QStringLiteral("A/B/Doc.pdf")), false));
    EXPECT_EQ(h->selectedTabIndex(), QYLHomeViewController::LibraryTab);
    const QList<QWidget *> stack = h->navigationController(QYLHomeViewController::LibraryTab)->viewControllers();
    ASSERT_EQ(stack.size(), 3);   // the root, A, B: Other was popped
    auto *b = qobject_cast<QYLFileViewController *>(stack.last());
    // The file is revealed in the last browser of the walk, the one for B, where its cell flashes.
    ASSERT_TRUE(TestSupport::waitFor([&] { return b->flashCount() == 1; }));
    h->revealFile(entity(QStringLiteral("/Apps/x.pdf"), false, QYLDocumentTypeDropbox));
    EXPECT_EQ(h->selectedTabIndex(), QYLHomeViewController::ServersTab);
    // An account's item is not walked to here. It is handed to the Servers screen, which keeps it
    // as its last request.
    EXPECT_EQ(h->networkViewController()->lastRequested()->path(), QStringLiteral("/Apps/x.pdf"));
    // Nothing given: nothing changes.
    h->goInFolder(nullptr);
    h->openLastWorkingFile(nullptr);
    EXPECT_EQ(h->selectedTabIndex(), QYLHomeViewController::ServersTab);
    EXPECT_FALSE(h->openedFile());
}

TEST_F(HomeScreenTest, APhoneInEditModeLeavesItBeforeSearchATabletDoesNot)
{
    ASSERT_TRUE(TestSupport::writeFile(documents(QStringLiteral("One.pdf")), "%PDF-1.4\n"));
    // A new home is made for each idiom, and the idiom is set before it, so the two rounds share
    // no edit state.
    for (const bool phone : {true, false}) {
        SCOPED_TRACE(phone ? "phone" : "tablet");
        useIdiom(phone ? DeviceProfile::Idiom::Phone : DeviceProfile::Idiom::Tablet);
        auto *h = showHome();
        h->localFileViewController()->setEditing(true, false);
        ASSERT_TRUE(h->isShowingEditControl());
        h->startSearch();
        // Starting a search ends editing on the phone and leaves it on the tablet; the control
        // that comes with it follows suit.
        EXPECT_EQ(h->localFileViewController()->isEditing(), !phone);
        EXPECT_EQ(h->isShowingEditControl(), !phone);
        // The tablet's round is still editing here, so edit mode is ended before the home is
        // deleted.
        h->localFileViewController()->setEditing(false, false);
        delete home;
        home = nullptr;
    }
}

TEST_F(HomeScreenTest, TheOrientationsAreTheNarrowestTheChildrenAllow)
{
    // The masks are combined bit by bit: 30 is 11110 and 26 is 11010, so 26 remains. With no
    // children the full 30 stands.
    EXPECT_EQ(QYLHomeViewController::supportedInterfaceOrientations({30, 26}), 26u);
    EXPECT_EQ(QYLHomeViewController::supportedInterfaceOrientations({}), 30u);
    // A child without an answer is not skipped, as that would give 26. It narrows the result to
    // the single bit 2, which 26 also has.
    EXPECT_EQ(QYLHomeViewController::supportedInterfaceOrientations({30, std::nullopt, 26}), 2u);
}

// ---- the toolbar's menu and the folder commands -------------------------------------------------

#include "FakeCloudAccount.h"
#include "library/QYLUtilityToolbar.h"
#include "widgets/AlertView.h"
#include <QMenu>

namespace {
// Separators are left out, so the lists compared below hold just the items a user can choose.
QStringList menuItems(QMenu *menu)
{
    QStringList out;
    for (QAction *action : menu->actions())
        if (!action->isSeparator()) out << action->text();
    return out;
}
}

TEST_F(HomeScreenTest, TheActionsMenuHasTwoItemsInTheLibraryAndThreeInAnAccount)
{
    auto *library = showInNavigation(new QYLFileViewController(QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal), nullptr));
    QTest::mouseClick(library->sortToolbar()->menuButton(), Qt::LeftButton);
    ASSERT_TRUE(library->actionsMenu());
    EXPECT_EQ(menuItems(library->actionsMenu()), (QStringList{"New PDF Document", "New Folder"}));
    library->actionsMenu()->close();

    // A fake account with one folder, /A, so the account's menu can be tested without a network.
    auto account = QYLFileManager::create<FakeCloudFileManager>();
    account->addFolder(QStringLiteral("id-a"), QStringLiteral("/"), QStringLiteral("/A"));
    auto *browser = new QYLFileViewController(account, account->getFileItemByCloudPath(QStringLiteral("/A")));
    navigation->pushViewController(browser, false);
    QApplication::processEvents();
    QTest::mouseClick(browser->sortToolbar()->menuButton(), Qt::LeftButton);
    ASSERT_TRUE(browser->actionsMenu());
    // The first two items are the library's own. The third makes sense only where files may still
    // have to be fetched.
    EXPECT_EQ(menuItems(browser->actionsMenu()), (QStringList{"New PDF Document", "New Folder", "Download this folder"}));
    browser->actionsMenu()->close();

    // "No" to the download question downloads nothing.
    browser->downloadCurrentFolder();
    // The question is found by its object name among the navigation's children, as opening it
    // returns nothing to the test.
    auto *question = navigation->findChild<AlertView *>(QStringLiteral("DownloadFolderQuestion"));
    ASSERT_TRUE(question);
    QTest::mouseClick(question->buttonAtIndex(question->cancelButtonIndex()), Qt::LeftButton);
    QApplication::processEvents();
    // The fake account notes each download asked of it, so an empty list shows that none was
    // started.
    EXPECT_TRUE(account->sync().requested.isEmpty());
}

TEST_F(HomeScreenTest, SynchronizeAsksEveryAccountForAFullSync)
{
    auto account = QYLFileManager::create<FakeCloudFileManager>();
    // Takes Dropbox's place for the whole process. The last line of the test puts null back, so
    // that later tests don't find this account.
    QYLFileManagerProvider::install(QYLDocumentTypeDropbox, account);
    auto *browser = showInNavigation(new QYLFileViewController(QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal), nullptr));
    browser->manualSync(nullptr);
    auto *question = navigation->findChild<AlertView *>(QStringLiteral("ManualSyncQuestion"));
    ASSERT_TRUE(question);
    // Cancel is tried first, while the count is still 0, so a sync started by either button would
    // be noticed.
    QTest::mouseClick(question->buttonAtIndex(question->cancelButtonIndex()), Qt::LeftButton);   // Cancel
    QApplication::processEvents();
    EXPECT_EQ(account->fullSyncs, 0);
    browser->manualSync(nullptr);
    // Looked up again, because the second request puts up its own question and the earlier pointer
    // may no longer be valid.
    question = navigation->findChild<AlertView *>(QStringLiteral("ManualSyncQuestion"));
    ASSERT_TRUE(question);
    // Picks the button that is not Cancel: with Cancel at 0 it takes 1, otherwise 0. This relies
    // on the question having two buttons with these indexes.
    QTest::mouseClick(question->buttonAtIndex(question->cancelButtonIndex() == 0 ? 1 : 0), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return account->fullSyncs == 1; }));
    QYLFileManagerProvider::install(QYLDocumentTypeDropbox, nullptr);
}

// ---- the home's tabs coming back, the reveal buttons, the phone's side-panel button ------------

namespace {
// Clicks the accessory (reveal or remove button) of the row's cell, as a user does.
bool clickAccessory(QYLFileViewController *browser, int row)
{
    QWidget *viewport = browser->collectionView()->viewport();
    viewport->repaint();   // the cells are made as they are painted
    const QRect rect = browser->collectionView()->visualRect(browser->model()->index(row));
    // Tries points 2 pixels apart until the browser says that one lies on an accessory. That
    // answer is used just to find the spot; the mouse click then goes through the view's own event
    // handling as a user's would.
    for (int y = rect.top(); y <= rect.bottom(); y += 2)
        for (int x = rect.left(); x <= rect.right(); x += 2)
            if (browser->handleAccessoryClick(QPoint(x, y), false)) {
                QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
                QApplication::processEvents();
                return true;
            }
    // No point answered, so the row has no accessory or its cell is not on screen.
    return false;
}
}

TEST_F(HomeScreenTest, FavouritesKeepTheirRemoveModeWhenTheTabComesBack)
{
    QYLFavoriteManager &favorites = QYLFavoriteManager::shareInstance();
    for (const char *name : {"One.pdf", "Two.pdf"}) {
        ASSERT_TRUE(TestSupport::writeFile(documents(QString::fromLatin1(name)), "%PDF-1.4\n"));
        favorites.addFile(*entity(documents(QString::fromLatin1(name)), false));
    }
    auto *h = showHome();
    QTest::mouseClick(h->tabButton(QYLHomeViewController::FavoritesTab), Qt::LeftButton);
    QYLFavoriteViewController *screen = h->favoriteViewController();
    ASSERT_TRUE(TestSupport::waitFor([&] { return screen->model()->rowCount() == 2; }));
    ASSERT_TRUE(screen->editFavoriteBarButtonItem());
    QTest::mouseClick(screen->editFavoriteBarButtonItem(), Qt::LeftButton);
    ASSERT_TRUE(screen->editingFavorite());
    // Away to the library and back.
    QTest::mouseClick(h->tabButton(QYLHomeViewController::LibraryTab), Qt::LeftButton);
    EXPECT_FALSE(screen->isVisible());
    QTest::mouseClick(h->tabButton(QYLHomeViewController::FavoritesTab), Qt::LeftButton);
    // Waits for the rows as well as the screen, because coming back may load the list again.
    ASSERT_TRUE(TestSupport::waitFor([&] { return screen->isVisible() && screen->model()->rowCount() == 2; }));
    EXPECT_TRUE(screen->editingFavorite());
    ASSERT_TRUE(screen->editFavoriteBarButtonItem());
    EXPECT_EQ(screen->editFavoriteBarButtonItem()->text(), QStringLiteral("Done"));
    // Its buttons still remove, and reveal nothing.
    const QString first = screen->model()->itemAt(0)->path();
    ASSERT_TRUE(clickAccessory(screen, 0));
    EXPECT_EQ(screen->model()->rowCount(), 1);
    EXPECT_FALSE(favorites.isFavorite(*entity(first, false)));
    // The same spot holds the remove button or the reveal button. In remove mode the click must
    // not also reveal, so the tab stays and no file is noted.
    EXPECT_EQ(h->selectedTabIndex(), QYLHomeViewController::FavoritesTab);
    EXPECT_TRUE(h->revealedFile().isEmpty());
    // Done: the reveal button again.
    QTest::mouseClick(screen->editFavoriteBarButtonItem(), Qt::LeftButton);
    EXPECT_EQ(screen->editFavoriteBarButtonItem()->text(), QStringLiteral("Edit"));
    // After Done the same click finds the reveal button, which takes the user to the library.
    ASSERT_TRUE(clickAccessory(screen, 0));
    EXPECT_EQ(h->selectedTabIndex(), QYLHomeViewController::LibraryTab);
    EXPECT_FALSE(h->revealedFile().isEmpty());
}

TEST_F(HomeScreenTest, ComingBackToTheSearchWithTextSearchesOnceAndTheRevealButtonHandsOverItsOwnResult)
{
    // The text is at the start, in the middle and in capitals, and all three files must be found.
    for (const char *name : {"Report.pdf", "b_report.pdf", "c_REPORT.pdf"})
        ASSERT_TRUE(TestSupport::writeFile(documents(QString::fromLatin1(name)), "%PDF-1.4\n"));
    // Set before the home is made, so the search's delay runs on the manual clock from the
    // beginning.
    Clock::setManual(true);
    auto *h = showHome();
    QTest::mouseClick(h->tabButton(QYLHomeViewController::SearchTab), Qt::LeftButton);
    QYLFileSearchViewController *screen = h->searchViewController();
    QApplication::processEvents();
    QTest::keyClicks(screen->searchBar(), QStringLiteral("rep"));
    Clock::advance(300);
    ASSERT_TRUE(TestSupport::waitFor([&] { return screen->model()->rowCount() == 3; }));
    const int searches = screen->searchCount();
    EXPECT_EQ(searches, 1);
    QTest::mouseClick(h->tabButton(QYLHomeViewController::RecentTab), Qt::LeftButton);
    // A second passes with the search out of sight, so any delay still running would have ended by
    // then.
    Clock::advance(1000);
    QTest::mouseClick(h->tabButton(QYLHomeViewController::SearchTab), Qt::LeftButton);
    QApplication::processEvents();
    // Coming back starts the usual delay: nothing at 299 ms, one search at 300.
    Clock::advance(299);
    EXPECT_EQ(screen->searchCount(), searches);
    Clock::advance(1);
    EXPECT_EQ(screen->searchCount(), searches + 1);
    // Much longer than the delay, so a second search started by the same visit would be counted.
    Clock::advance(2000);
    QApplication::processEvents();
    EXPECT_EQ(screen->searchCount(), searches + 1);
    ASSERT_TRUE(TestSupport::waitFor([&] { return screen->model()->rowCount() == 3; }));
    // The reveal button of a row hands over that row's result, in either order.
    for (const quint64 mode : {quint64(1), quint64(2)}) {
        SCOPED_TRACE(mode);
        screen->setSortBy(1, mode);
        QApplication::processEvents();
        // The first and last of three rows trade places when the order turns, while the middle one
        // stays. These two therefore show a button that still belongs to the row's earlier result.
        for (const int row : {0, 2}) {
            const QString wanted = screen->model()->itemAt(row)->path();
            // The previous reveal left the library tab in front, so each round has to return to
            // the search before it can click.
            QTest::mouseClick(h->tabButton(QYLHomeViewController::SearchTab), Qt::LeftButton);
            QApplication::processEvents();
            ASSERT_TRUE(clickAccessory(screen, row));
            EXPECT_EQ(h->revealedFile(), wanted);
            EXPECT_EQ(h->selectedTabIndex(), QYLHomeViewController::LibraryTab);
        }
    }
    // A later visit with an empty line raises no keyboard and searches nothing.
    QTest::mouseClick(h->tabButton(QYLHomeViewController::SearchTab), Qt::LeftButton);
    screen->searchBar()->clear();
    Clock::advance(300);
    QApplication::processEvents();
    EXPECT_EQ(screen->model()->rowCount(), 0);
    QTest::mouseClick(h->tabButton(QYLHomeViewController::RecentTab), Qt::LeftButton);
    // Puts the focus somewhere known, so that a search field without it below means that the visit
    // did not take it.
    h->tabButton(QYLHomeViewController::RecentTab)->setFocus();
    const int before = screen->searchCount();
    QTest::mouseClick(h->tabButton(QYLHomeViewController::SearchTab), Qt::LeftButton);
    QApplication::processEvents();
    // Longer than the delay, so a search for the empty text would have run by now.
    Clock::advance(1000);
    QApplication::processEvents();
    EXPECT_FALSE(screen->searchBar()->hasFocus());
    EXPECT_EQ(screen->searchCount(), before);
}

TEST_F(HomeScreenTest, TheRevealButtonOfADropboxRecentSelectsTheServersAndHandsTheItemOver)
{
    auto account = QYLFileManager::create<FakeCloudFileManager>();
    account->addFolder(QStringLiteral("id-a"), QStringLiteral("/"), QStringLiteral("/A"));
    account->addFile(QStringLiteral("id-r"), QStringLiteral("id-a"), QStringLiteral("/A/Report.pdf"), "%PDF-1.4\n", true, 2);
    account->resolvesCloudPaths = true;
    QYLFileManagerProvider::install(QYLDocumentTypeDropbox, account);
    QYLRecentManager &recents = QYLRecentManager::shareInstance();
    recents.clearAllRecents();
    // Taken from the account's own row and not built by hand, so it carries the real file ID
    // "id-r" that must still be there at the Servers screen.
    const QYLEntityFilePtr item = account->entityOf(account->rows().value(QStringLiteral("id-r")));
    ASSERT_TRUE(item);
    recents.addRecent(*item);
    ASSERT_TRUE(TestSupport::writeFile(documents(QStringLiteral("Local.pdf")), "%PDF-1.4\n"));
    // A day older than the Dropbox entry, so the two have distinct times.
    recents.addRecent(*entity(documents(QStringLiteral("Local.pdf")), false), QDateTime::currentDateTimeUtc().addDays(-1));
    auto *h = showHome();
    QTest::mouseClick(h->tabButton(QYLHomeViewController::RecentTab), Qt::LeftButton);
    QYLRecentViewController *screen = h->recentViewController();
    ASSERT_TRUE(TestSupport::waitFor([&] { return screen->model()->rowCount() == 2; }));
    // The row is found by its store and not assumed from the sort order. With two rows the other
    // one is 1 - row.
    const int row = screen->model()->itemAt(0)->documentType() == QYLDocumentTypeDropbox ? 0 : 1;
    ASSERT_TRUE(clickAccessory(screen, row));
    EXPECT_EQ(h->selectedTabIndex(), QYLHomeViewController::ServersTab);
    EXPECT_EQ(h->selectedViewController(), h->viewControllers().at(QYLHomeViewController::ServersTab));
    ASSERT_TRUE(h->networkViewController()->lastRequested());
    EXPECT_EQ(h->networkViewController()->lastRequested()->documentType(), QYLDocumentTypeDropbox);
    // The item must come through whole: its store, its ID and its path are each compared with the
    // original.
    EXPECT_EQ(h->networkViewController()->lastRequested()->fileID(), QStringLiteral("id-r"));
    EXPECT_EQ(h->networkViewController()->lastRequested()->path(), item->path());
    // The library item's button walks the library instead.
    QTest::mouseClick(h->tabButton(QYLHomeViewController::RecentTab), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return screen->model()->rowCount() == 2; }));
    ASSERT_TRUE(clickAccessory(screen, 1 - row));
    EXPECT_EQ(h->selectedTabIndex(), QYLHomeViewController::LibraryTab);
    EXPECT_EQ(h->revealedFile(), documents(QStringLiteral("Local.pdf")));
    // The recents and the installed account both outlive the test, so they are undone here and not
    // left to TearDown.
    recents.clearAllRecents();
    QYLFileManagerProvider::install(QYLDocumentTypeDropbox, nullptr);
}

TEST_F(HomeScreenTest, OnAPhoneEveryChildShowsTheSidePanelButton)
{
    useIdiom(DeviceProfile::Idiom::Phone);
    auto *h = showHome();
    for (int tab = QYLHomeViewController::LibraryTab; tab <= QYLHomeViewController::AboutTab; ++tab) {
        SCOPED_TRACE(tab);
        // Tabs before Search are clicked on the strip. The last three have no item there on a
        // phone, so they are opened through the side menu's requests.
        if (tab < QYLHomeViewController::SearchTab) QTest::mouseClick(h->tabButton(tab), Qt::LeftButton);
        else if (tab == QYLHomeViewController::SearchTab) h->startSearch();
        else if (tab == QYLHomeViewController::SettingsTab) h->doSetting(nullptr);
        else h->doInfo(nullptr);
        QApplication::processEvents();
        QYLNavigationController *navigation = h->navigationController(tab);
        ASSERT_TRUE(navigation);
        QWidget *item = NavigationController::leftBarItem(navigation->rootViewController());
        ASSERT_TRUE(item);
        EXPECT_TRUE(qobject_cast<QToolButton *>(item));
        // The button must be the very one that the navigation bar holds at its left, not just one
        // that was made for the screen.
        EXPECT_EQ(navigation->navigationBar()->leftItem(), item);
        EXPECT_TRUE(item->isVisible());
    }
    // A tablet shows none: the strip holds search, settings and information.
    delete home;
    home = nullptr;
    // The old home is gone by now. The idiom is changed between the two, so the new one is built
    // as a tablet's.
    useIdiom(DeviceProfile::Idiom::Tablet);
    h = showHome();
    for (int tab = QYLHomeViewController::LibraryTab; tab <= QYLHomeViewController::AboutTab; ++tab) {
        SCOPED_TRACE(tab);
        QTest::mouseClick(h->tabButton(tab), Qt::LeftButton);
        QApplication::processEvents();
        QWidget *item = NavigationController::leftBarItem(h->navigationController(tab)->rootViewController());
        // Passes both when there is no left item and when there is one that stays hidden.
        EXPECT_FALSE(item && item->isVisible());
    }
}

TEST_F(HomeScreenTest, EditModeInABrowserUnderTheServersTabGivesThePadItsCloudVariant)
{
    ASSERT_TRUE(TestSupport::writeFile(documents(QStringLiteral("One.pdf")), "%PDF-1.4\n"));
    auto *h = showHome();
    h->localFileViewController()->setEditing(true, false);
    ASSERT_TRUE(h->editControl());
    EXPECT_FALSE(h->editControl()->isCloudServices());
    h->localFileViewController()->setEditing(false, false);
    // The pad goes away with an animation and is let go only after it, so the check for null has
    // to wait.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !h->isPadAnimating(); }));
    EXPECT_FALSE(h->editControl());

    auto account = QYLFileManager::create<FakeCloudFileManager>();
    account->addFolder(QStringLiteral("id-a"), QStringLiteral("/"), QStringLiteral("/A"));
    account->addFile(QStringLiteral("id-f"), QStringLiteral("id-a"), QStringLiteral("/A/F.pdf"), "%PDF-1.4\n", true, 2);
    QTest::mouseClick(h->tabButton(QYLHomeViewController::ServersTab), Qt::LeftButton);
    auto *browser = new QYLFileViewController(account, account->getFileItemByCloudPath(QStringLiteral("/A")));
    // The test makes this browser itself, so it must connect it to the home, which otherwise would
    // not hear that editing began.
    browser->setDelegate(h);
    h->navigationController(QYLHomeViewController::ServersTab)->pushViewController(browser, false);
    QApplication::processEvents();
    browser->setEditing(true, false);
    ASSERT_TRUE(h->editControl());
    // The pad's kind depends on where the editing happens: the library's browser got the plain one
    // above, and this one gets the cloud variant.
    EXPECT_TRUE(h->editControl()->isCloudServices());
    browser->setEditing(false, false);
    // Lets the pad's closing animation end before TearDown deletes the home.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !h->isPadAnimating(); }));
}
