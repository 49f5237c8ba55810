// The library opens on the real home screen: its tabs reach the favourites, the recents and
// the search, a recent document's reveal button shows it in the library, and a search typed
// into the search line lists what it finds; a grab of the window is kept when asked for.
#include "LaunchTestSupport.h"
#include "TestSupport.h"
#include "app/launch/QYLMainWindow.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLSidePanelController.h"
#include "library/QYLFavoriteViewController.h"
#include "library/QYLFileCell.h"
#include "library/QYLFileSearchViewController.h"
#include "library/QYLHomeViewController.h"
#include "library/QYLRecentViewController.h"
#include "model/QYLPDFDocument.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "widgets/AlertView.h"
#include <QApplication>
#include "platform/AppPaths.h"
#include "store/QYLEntityFile.h"
#include "store/QYLFavoriteManager.h"
#include "store/QYLRecentManager.h"
#include <QAbstractButton>
#include <QDir>
#include <QTest>

class HomeLaunchTest : public LaunchFixture {
protected:
    static QString documents(const QString &name) { return AppPaths::documents() + QLatin1Char('/') + name; }
    static void grab(QWidget *window, const char *name)
    {
        const QByteArray dir = qgetenv("FOLIVEX_TEST_GRABS");
        if (!dir.isEmpty()) window->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
    }
    // A click on the accessory of the row's cell, where the cell paints it.
    static void clickAccessory(QYLFileViewController *screen, int row)
    {
        const QModelIndex index = screen->model()->index(row);
        QYLFileCell *cell = screen->itemDelegate()->cellFor(screen->model()->itemAt(row).get());
        ASSERT_TRUE(cell);
        const QRect rect = screen->collectionView()->visualRect(index);
        const QSizeF size = screen->viewMode() ? QSizeF(rect.size()) : screen->gridViewFlowLayout().itemSize;
        const QPointF origin(rect.x() + (rect.width() - size.width()) / 2, rect.y());
        const QPoint at = (origin + cell->accessoryFrame().center()).toPoint();
        QTest::mouseClick(screen->collectionView()->viewport(), Qt::LeftButton, {}, at);
    }
};

TEST_F(HomeLaunchTest, TheTabsReachFavouritesRecentsAndSearchAndARecentsRevealShowsTheFileInTheLibrary)
{
    QDir().mkpath(documents(QStringLiteral("Work")));
    ASSERT_TRUE(TestSupport::writeFile(documents(QStringLiteral("Work/Report.pdf")), "%PDF-1.4\n"));
    ASSERT_TRUE(TestSupport::writeFile(documents(QStringLiteral("Starred.pdf")), "%PDF-1.4\n"));
    launch();
    QYLHomeViewController *home = delegate->homeVC();
    ASSERT_TRUE(home);
    ASSERT_TRUE(home->isVisible());
    EXPECT_EQ(home->selectedTabIndex(), QYLHomeViewController::LibraryTab);
    auto report = std::make_shared<QYLFileItem>(documents(QStringLiteral("Work/Report.pdf")), false);
    report->setFileName(QStringLiteral("Report.pdf"));
    report->setDocumentType(QYLDocumentTypeLocal);
    QYLRecentManager::shareInstance().addRecent(*report);
    auto starred = std::make_shared<QYLFileItem>(documents(QStringLiteral("Starred.pdf")), false);
    starred->setFileName(QStringLiteral("Starred.pdf"));
    starred->setDocumentType(QYLDocumentTypeLocal);
    QYLFavoriteManager::shareInstance().addFile(*starred);

    QTest::mouseClick(home->tabButton(QYLHomeViewController::FavoritesTab), Qt::LeftButton);
    QYLFavoriteViewController *favorites = home->favoriteViewController();
    ASSERT_TRUE(TestSupport::waitFor([&] { return favorites->isVisible() && favorites->model()->rowCount() == 1; }));
    EXPECT_EQ(favorites->model()->itemAt(0)->fileName(), QStringLiteral("Starred.pdf"));

    QTest::mouseClick(home->tabButton(QYLHomeViewController::RecentTab), Qt::LeftButton);
    QYLRecentViewController *recents = home->recentViewController();
    ASSERT_TRUE(TestSupport::waitFor([&] { return recents->isVisible() && recents->model()->rowCount() == 1; }));
    processEvents(50);
    grab(delegate->window(), "home-recents.png");
    clickAccessory(recents, 0);
    EXPECT_EQ(home->selectedTabIndex(), QYLHomeViewController::LibraryTab);
    EXPECT_EQ(home->currentFolder(QYLHomeViewController::LibraryTab), documents(QStringLiteral("Work")));
    QYLFileViewController *work = home->visibleBrowser(QYLHomeViewController::LibraryTab);
    ASSERT_TRUE(TestSupport::waitFor([&] { return work->flashCount() == 1; }));

    QTest::mouseClick(home->tabButton(QYLHomeViewController::SearchTab), Qt::LeftButton);
    QYLFileSearchViewController *search = home->searchViewController();
    ASSERT_TRUE(TestSupport::waitFor([&] { return search->isVisible(); }));
    QTest::keyClicks(search->searchBar(), QStringLiteral("rep"));
    ASSERT_TRUE(TestSupport::waitFor([&] { return search->model()->rowCount() == 1; }));
    EXPECT_EQ(search->model()->itemAt(0)->fileName(), QStringLiteral("Report.pdf"));
    processEvents(50);
    grab(delegate->window(), "home-search.png");
    // The search's reveal button walks the library to the result too.
    home->localFileViewController();
    clickAccessory(search, 0);
    EXPECT_EQ(home->selectedTabIndex(), QYLHomeViewController::LibraryTab);
    EXPECT_EQ(home->currentFolder(QYLHomeViewController::LibraryTab), documents(QStringLiteral("Work")));
}

TEST_F(HomeLaunchTest, APhoneShowsFiveTabsAndTheSideMenuSearchKeepsTheHighlight)
{
    useIdiom(DeviceProfile::Idiom::Phone);
    launch();
    QYLHomeViewController *home = delegate->homeVC();
    ASSERT_TRUE(home);
    EXPECT_EQ(home->tabsView()->numberOfItems(), 5);
    QTest::mouseClick(home->tabButton(QYLHomeViewController::FavoritesTab), Qt::LeftButton);
    home->startSearch();
    EXPECT_TRUE(home->searchViewController()->isVisible());
    EXPECT_EQ(home->tabsView()->selectedIndex(), QYLHomeViewController::FavoritesTab);
    processEvents(50);
    grab(delegate->window(), "home-phone-search.png");
}

TEST_F(HomeLaunchTest, OnAPhoneEveryChildShowsTheSidePanelButtonThatOpensTheSideMenu)
{
    useIdiom(DeviceProfile::Idiom::Phone);
    launch();
    QYLHomeViewController *home = delegate->homeVC();
    ASSERT_TRUE(home);
    QYLSidePanelController *panel = delegate->sidePanelController();
    ASSERT_TRUE(panel);
    for (int tab = QYLHomeViewController::LibraryTab; tab <= QYLHomeViewController::AboutTab; ++tab) {
        SCOPED_TRACE(tab);
        if (tab < QYLHomeViewController::SearchTab) QTest::mouseClick(home->tabButton(tab), Qt::LeftButton);
        else if (tab == QYLHomeViewController::SearchTab) home->startSearch();
        else if (tab == QYLHomeViewController::SettingsTab) home->doSetting(nullptr);
        else home->doInfo(nullptr);
        processEvents(50);
        QYLNavigationController *navigation = home->navigationController(tab);
        ASSERT_TRUE(navigation && navigation->isVisible());
        QWidget *item = navigation->navigationBar()->leftItem();
        ASSERT_TRUE(item);
        EXPECT_EQ(item, NavigationController::leftBarItem(navigation->rootViewController()));
        ASSERT_TRUE(item->isVisible());
        if (tab == QYLHomeViewController::RecentTab) grab(delegate->window(), "home-phone-recents.png");
        // A tap opens the side menu; the next one closes it.
        QTest::mouseClick(item, Qt::LeftButton);
        ASSERT_TRUE(TestSupport::waitFor([&] { return panel->state() == QYLSidePanelController::State::LeftVisible && !panel->isAnimating(); }));
        panel->showCenterPanel(false);
        processEvents(20);
    }
}

namespace {
QStringList alertMessages()
{
    QStringList out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *alert = qobject_cast<AlertView *>(w); alert && alert->isVisible()) out << alert->message();
    return out;
}
}

// A file handed over while a document with a deleted page is open: the open document is saved
// first; a save that fails keeps it open with its change and opens nothing.
TEST_F(HomeLaunchTest, AHandedOverFileSavesTheOpenDocumentFirstAndAFailedSaveKeepsIt)
{
    launch();
    QYLHomeViewController *home = delegate->homeVC();
    const QString first = documents(QStringLiteral("Getting Started.pdf"));
    ASSERT_TRUE(openFromHome(QStringLiteral("Getting Started.pdf")));
    QYLPDFDocumentController *viewer = openedViewer();
    ASSERT_TRUE(viewer);
    const qint64 pages = viewer->document()->pageCount();
    ASSERT_GT(pages, 1);
    const QByteArray original = TestSupport::readFile(first);
    ASSERT_TRUE(TestSupport::writeFile(documents(QStringLiteral("Arrived.pdf")), TestSupport::readFile(first)));
    auto arrived = std::make_shared<QYLFileItem>(documents(QStringLiteral("Arrived.pdf")), false);
    arrived->setFileName(QStringLiteral("Arrived.pdf"));
    arrived->setDocumentType(QYLDocumentTypeLocal);
    viewer->document()->deletePage(pages - 1);
    ASSERT_TRUE(viewer->hasChange());
    {
        TestSupport::FileSizeLimit limit(rlim_t(original.size() / 2));
        ASSERT_TRUE(limit.lowered());
        home->doOpenFile(arrived);
        ASSERT_TRUE(TestSupport::waitFor([&] { return !alertMessages().isEmpty(); }, 15000));
    }
    EXPECT_TRUE(alertMessages().first().startsWith(QStringLiteral("Could not save"))) << alertMessages().first().toStdString();
    processEvents(100);
    EXPECT_EQ(openedViewer(), viewer);
    EXPECT_TRUE(viewer->hasChange());
    EXPECT_EQ(viewer->document()->pageCount(), pages - 1);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<AlertView *>(w) && w->isVisible()) w->close();
    processEvents();

    // Saved this time: the arrived file opens and the deletion is in the first file.
    home->doOpenFile(arrived);
    ASSERT_TRUE(TestSupport::waitFor([&] {
        QYLPDFDocumentController *shown = openedViewer();
        return shown && shown->file() && shown->file()->path() == documents(QStringLiteral("Arrived.pdf"));
    }, 15000));
    EXPECT_NE(TestSupport::readFile(first), original);
}
