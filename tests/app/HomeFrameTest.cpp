// The home frame as a user meets it: on a tablet (and the desktop) the home screen's own
// entries reach Search, Settings and Info; the Info tab is the about screen in its
// navigation controller; on a phone the menu buttons open the side menu.
#include "LaunchTestSupport.h"
#include "TestSupport.h"
#include "app/launch/QYLMainWindow.h"
#include "frame/QYLHtmlInfoViewController.h"
#include "frame/QYLLeftMenuViewController.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLSettingAboutViewController.h"
#include "frame/QYLSidePanelController.h"
#include "library/QYLHomeViewController.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "store/QYLFileManager.h"
#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

class HomeFrameTest : public LaunchFixture {
protected:
    static void clickRow(QListWidget *table, int row)
    {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(row)).center());
    }
};

TEST_F(HomeFrameTest, TabletHomeReachesSearchSettingsAndInfoThroughItsOwnEntries)
{
    launch();
    QYLHomeViewController *home = delegate->homeVC();
    ASSERT_TRUE(home);
    ASSERT_EQ(delegate->sidePanelController()->leftPanel(), nullptr);   // no side menu here
    EXPECT_FALSE(home->menuButton()->isVisible());

    struct Case { int tab; const char *title; };
    const Case cases[] = {{QYLHomeViewController::SearchTab, "Search"},
                          {QYLHomeViewController::SettingsTab, "Settings"},
                          {QYLHomeViewController::AboutTab, "Info"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        QTest::mouseClick(home->tabButton(QYLHomeViewController::LibraryTab), Qt::LeftButton);
        ASSERT_EQ(home->selectedTab(), QYLHomeViewController::LibraryTab);
        QAbstractButton *entry = home->tabButton(c.tab);
        ASSERT_TRUE(entry);
        EXPECT_TRUE(entry->isVisible());
        EXPECT_EQ(entry->text(), QString::fromLatin1(c.title));
        QTest::mouseClick(entry, Qt::LeftButton);
        EXPECT_EQ(home->selectedTab(), c.tab);
        EXPECT_TRUE(entry->isChecked());
        EXPECT_FALSE(home->tabButton(QYLHomeViewController::LibraryTab)->isChecked());
    }

    // Settings shows the settings screen; Info the about screen inside its navigation controller.
    QTest::mouseClick(home->tabButton(QYLHomeViewController::SettingsTab), Qt::LeftButton);
    EXPECT_TRUE(home->settingsViewController()->isVisible());
    QTest::mouseClick(home->tabButton(QYLHomeViewController::AboutTab), Qt::LeftButton);
    QYLSettingAboutViewController *about = home->aboutViewController();
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(NavigationController::of(about), home->aboutNavigationController());
    EXPECT_EQ(home->aboutNavigationController()->navigationBar()->title(), QStringLiteral("About Folivex 4"));
    EXPECT_EQ(about->sideMenuButton(), nullptr);

    // The home paints its own background (not the dark frame behind it): on a tablet the tab
    // strip's column runs down its left side to the bottom.
    QWidget *window = delegate->window();
    const QImage shot = window->grab().toImage();
    EXPECT_EQ(shot.pixelColor(home->mapTo(window, QPoint(2, home->height() - 2))), QColor(40, 52, 66));
    EXPECT_EQ(home->tabsView()->mapTo(home, QPoint(0, 0)), QPoint(0, 20));
}

TEST_F(HomeFrameTest, WhatsNewPushesTheWelcomePageOntoTheInfoTab)
{
    launch();
    QYLHomeViewController *home = delegate->homeVC();
    QTest::mouseClick(home->tabButton(QYLHomeViewController::AboutTab), Qt::LeftButton);
    QYLNavigationController *nav = home->aboutNavigationController();
    QYLSettingAboutViewController *about = home->aboutViewController();
    ASSERT_TRUE(about->isVisible());

    clickRow(about->tblView(), QYLSettingAboutViewController::VersionRow);
    auto *info = qobject_cast<QYLHtmlInfoViewController *>(nav->topViewController());
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(nav->navigationBar()->title(), QStringLiteral("What's New"));
    // The web view is made and asked for the page when the screen shows. The test lets no
    // event loop run while it exists: a page that has really loaded cannot be torn down
    // under the address sanitizer (the web engine's own deletes trip it).
    ASSERT_TRUE(info->webView());
    const QUrl welcome = QUrl::fromLocalFile(AppPaths::resource(QStringLiteral("Welcome.html")));
    EXPECT_EQ(info->webView()->page()->requestedUrl(), welcome);
    const QYLHtmlInfoViewController::Content content = info->contentToLoad();
    ASSERT_EQ(content.kind, QYLHtmlInfoViewController::Content::Page);
    EXPECT_EQ(content.url, welcome);
    const QByteArray page = TestSupport::readFile(content.url.toLocalFile());
    EXPECT_TRUE(page.contains("What's New in Folivex 4"));

    QTest::mouseClick(nav->navigationBar()->backButton(), Qt::LeftButton);
    EXPECT_EQ(nav->topViewController(), about);
    EXPECT_EQ(nav->navigationBar()->title(), QStringLiteral("About Folivex 4"));
}

TEST_F(HomeFrameTest, PhoneMenuButtonsOfTheHomeAndTheAboutScreenOpenTheSideMenu)
{
    useIdiom(DeviceProfile::Idiom::Phone);
    launch();
    QYLHomeViewController *home = delegate->homeVC();
    QYLSidePanelController *side = delegate->sidePanelController();
    ASSERT_TRUE(side->leftPanel());
    // Search, Settings and Info are the side menu's on phones.
    EXPECT_EQ(home->tabButton(QYLHomeViewController::SearchTab), nullptr);
    EXPECT_EQ(home->tabButton(QYLHomeViewController::AboutTab), nullptr);

    ASSERT_TRUE(home->menuButton()->isVisible());
    QTest::mouseClick(home->menuButton(), Qt::LeftButton);
    EXPECT_EQ(side->state(), QYLSidePanelController::State::LeftVisible);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !side->isAnimating(); }));

    // The menu's Info row shows the about screen, whose bar has the menu button.
    auto *menu = qobject_cast<QYLLeftMenuViewController *>(
        qobject_cast<NavigationController *>(side->leftPanel())->rootViewController());
    ASSERT_TRUE(menu);
    clickRow(menu->tableview(), 2);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !side->isAnimating(); }));
    EXPECT_EQ(side->state(), QYLSidePanelController::State::CenterVisible);
    EXPECT_EQ(home->selectedTab(), QYLHomeViewController::AboutTab);
    QToolButton *button = home->aboutViewController()->sideMenuButton();
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(home->aboutNavigationController()->navigationBar()->isAncestorOf(button));
    EXPECT_FALSE(home->menuButton()->isVisible());   // one menu button on screen, in the about bar

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(side->state(), QYLSidePanelController::State::LeftVisible);
}

TEST_F(HomeFrameTest, AFileCopiedIntoTheLibraryByAnotherProgramAppearsAfterTheNotice)
{
    launch();
    QYLHomeViewController *home = delegate->homeVC();
    QYLFileListModel *list = home->localFileViewController()->model();
    auto listed = [list](const QString &name) {
        for (int i = 0; i < list->rowCount(); ++i) {
            if (QFileInfo(list->data(list->index(i), QYLFileListModel::PathRole).toString()).fileName() == name) return true;
        }
        return false;
    };
    // The first run's samples have arrived and their notice has passed.
    processEvents(1500);
    const int before = list->rowCount();

    int notices = 0;
    bool listedAtNotice = true;
    QYLObserverToken observer(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(QYLFileManagerDirectoryContentChangedNotification), {}, [&](const QYLNotification &n) {
            ++notices;
            EXPECT_EQ(n.userInfo.value(QStringLiteral("Path")).toString(), AppPaths::documents());
            listedAtNotice = listed(QStringLiteral("Arrived.pdf"));
        }));
    const QString outside = AppPaths::tmp() + QStringLiteral("/outside");
    ASSERT_TRUE(TestSupport::writeFile(outside + QStringLiteral("/Arrived.pdf"), "%PDF-1.4\n%%EOF\n"));
    ASSERT_TRUE(TestSupport::writeFile(outside + QStringLiteral("/data.bin"), "bytes"));
    ASSERT_TRUE(QFile::copy(outside + QStringLiteral("/Arrived.pdf"), AppPaths::documents() + QStringLiteral("/Arrived.pdf")));
    ASSERT_TRUE(QFile::copy(outside + QStringLiteral("/data.bin"), AppPaths::documents() + QStringLiteral("/data.bin")));
    processEvents(500);
    EXPECT_FALSE(listed(QStringLiteral("Arrived.pdf")));   // not before the notice

    ASSERT_TRUE(TestSupport::waitFor([&] { return listed(QStringLiteral("Arrived.pdf")); }, 4000));
    EXPECT_EQ(notices, 1);
    EXPECT_FALSE(listedAtNotice);
    EXPECT_FALSE(listed(QStringLiteral("data.bin")));
    EXPECT_EQ(list->rowCount(), before + 1);
}
