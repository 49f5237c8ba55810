// The phone's side menu: its rows forward to the home screen and close the panel.
#include "LaunchTestSupport.h"
#include "app/launch/QYLMainWindow.h"
#include "TestSupport.h"
#include "frame/NavigationController.h"
#include "frame/QYLSidePanelController.h"
#include "frame/QYLLeftMenuViewController.h"
#include "library/QYLHomeViewController.h"
#include <QListWidget>
#include <QTest>

class SideMenuTest : public LaunchFixture {
protected:
    void SetUp() override
    {
        LaunchFixture::SetUp();
        useIdiom(DeviceProfile::Idiom::Phone);
        launch();
        side = delegate->sidePanelController();
        ASSERT_TRUE(side);
        auto *nav = qobject_cast<NavigationController *>(side->leftPanel());
        ASSERT_TRUE(nav);
        menu = qobject_cast<QYLLeftMenuViewController *>(nav->rootViewController());
        ASSERT_TRUE(menu);
    }
    QYLSidePanelController *side = nullptr;
    QYLLeftMenuViewController *menu = nullptr;
};

TEST_F(SideMenuTest, RowsSwitchTheHomeScreenAndCloseThePanel)
{
    QListWidget *table = menu->tableview();
    ASSERT_EQ(table->count(), 3);
    struct Case { int row; const char *title; int tab; };
    const Case cases[] = {{0, "Search", QYLHomeViewController::SearchTab},
                          {1, "Settings", QYLHomeViewController::SettingsTab},
                          {2, "Info", QYLHomeViewController::AboutTab}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        delegate->homeVC()->selectTab(QYLHomeViewController::LibraryTab);
        side->showLeftPanel(false);
        processEvents();
        ASSERT_TRUE(menu->isVisible());
        QListWidgetItem *item = table->item(c.row);
        EXPECT_EQ(item->data(Qt::AccessibleTextRole).toString(), QString::fromLatin1(c.title));
        EXPECT_EQ(table->visualItemRect(item).height(), QYLLeftMenuViewController::kRowHeight);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(item).center());
        EXPECT_EQ(delegate->homeVC()->selectedTab(), c.tab);
        EXPECT_EQ(side->state(), QYLSidePanelController::State::CenterVisible);
        EXPECT_TRUE(TestSupport::waitFor([&] { return !side->isAnimating(); }));
        EXPECT_EQ(side->centerPanel()->x(), 0);
        EXPECT_TRUE(table->selectedItems().isEmpty());
    }
}

TEST_F(SideMenuTest, TapOnTheUncoveredCentreClosesThePanel)
{
    side->showLeftPanel(false);
    processEvents();
    QWidget *catcher = side->findChild<QWidget *>(QStringLiteral("SidePanelTapCatcher"));
    ASSERT_TRUE(catcher && catcher->isVisible());
    EXPECT_EQ(catcher->x(), 200);
    QTest::mouseClick(catcher, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(side->state(), QYLSidePanelController::State::CenterVisible);
}

TEST_F(SideMenuTest, DraggingFromTheEdgeOpensThePanelNoFurtherThanItsWidth)
{
    QWidget *edge = side->findChild<QWidget *>(QStringLiteral("SidePanelEdge"));
    ASSERT_TRUE(edge && edge->isVisible());
    QTest::mousePress(edge, Qt::LeftButton, {}, QPoint(5, 100));
    QMouseEvent move(QEvent::MouseMove, QPointF(400, 100), edge->mapToGlobal(QPointF(400, 100)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edge, &move);
    EXPECT_EQ(side->centerOffset(), 200);   // no over-pan
    QTest::mouseRelease(edge, Qt::LeftButton, {}, QPoint(400, 100));
    EXPECT_EQ(side->state(), QYLSidePanelController::State::LeftVisible);
}

TEST_F(SideMenuTest, MenuColoursAndBar)
{
    const QImage shot = menu->grab().toImage();
    EXPECT_EQ(shot.pixelColor(shot.width() - 2, shot.height() - 2), QColor(33, 45, 60));
    auto *nav = qobject_cast<NavigationController *>(side->leftPanel());
    side->showLeftPanel(false);
    processEvents();
    EXPECT_TRUE(nav->navigationBar()->isShadowHidden());
    EXPECT_EQ(nav->navigationBar()->backgroundImage().pixelColor(0, 0), QColor(33, 45, 60));
}
