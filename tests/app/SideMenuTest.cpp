// The phone's side menu: its rows forward to the home screen and close the panel.
#include "LaunchTestSupport.h"
#include "app/launch/QYLMainWindow.h"
#include "TestSupport.h"
#include "frame/NavigationController.h"
#include "frame/QYLSidePanelController.h"
#include "frame/QYLLeftMenuViewController.h"
#include "library/QYLHomeViewController.h"
#include <QLabel>
#include <QListWidget>
#include <QTest>

// Opens the side menu of the phone layout and checks how it behaves and how it is painted. SetUp
// launches the application and takes the menu out of the panel's navigation controller, so the
// tests share the two pointers side and menu. The first three tests drive the panel with mouse
// events and read its state back; the last three compare pixels of grabbed pictures and icons with
// the expected colours.
class SideMenuTest : public LaunchFixture {
protected:
    // The idiom is set before launch() so that the application starts as a phone. A failed ASSERT
    // here keeps the test body from running, so the tests use side and menu without null checks.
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
        // Each round starts from the Library tab, so the tab found after the click is the row's
        // doing and not left over from the round before.
        delegate->homeVC()->selectTab(QYLHomeViewController::LibraryTab);
        side->showLeftPanel(false);
        processEvents();
        ASSERT_TRUE(menu->isVisible());
        QListWidgetItem *item = table->item(c.row);
        EXPECT_EQ(item->data(Qt::AccessibleTextRole).toString(), QString::fromLatin1(c.title));
        EXPECT_EQ(table->visualItemRect(item).height(), QYLLeftMenuViewController::kRowHeight);
        // Item views take mouse events on their viewport, and visualItemRect is in the viewport's
        // coordinates.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(item).center());
        EXPECT_EQ(delegate->homeVC()->selectedTab(), c.tab);
        // The state changes at once while the panel may still be sliding, so the centre's position
        // is checked only after the animation ends.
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
    // The open panel is 200 wide, and the catcher begins where it ends.
    EXPECT_EQ(catcher->x(), 200);
    QTest::mouseClick(catcher, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(side->state(), QYLSidePanelController::State::CenterVisible);
}

TEST_F(SideMenuTest, DraggingFromTheEdgeOpensThePanelNoFurtherThanItsWidth)
{
    QWidget *edge = side->findChild<QWidget *>(QStringLiteral("SidePanelEdge"));
    ASSERT_TRUE(edge && edge->isVisible());
    QTest::mousePress(edge, Qt::LeftButton, {}, QPoint(5, 100));
    // Built by hand so that the move carries the held left button. From the press at x 5 to 400 is
    // 395 of travel, yet the offset has to stop at the panel's 200.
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
    // The same colour is expected of the bar's image below, so that menu and bar look like one
    // surface.
    EXPECT_EQ(shot.pixelColor(shot.width() - 2, shot.height() - 2), QColor(33, 45, 60));
    auto *nav = qobject_cast<NavigationController *>(side->leftPanel());
    side->showLeftPanel(false);
    processEvents();
    EXPECT_TRUE(nav->navigationBar()->isShadowHidden());
    EXPECT_EQ(nav->navigationBar()->backgroundImage().pixelColor(0, 0), QColor(33, 45, 60));
}

TEST_F(SideMenuTest, RowsShowTheirIcons)
{
    side->showLeftPanel(false);
    processEvents();
    QListWidget *table = menu->tableview();
    for (int row = 0; row < table->count(); ++row) {
        SCOPED_TRACE(row);
        auto *cell = qobject_cast<QYLLeftMenuCell *>(table->itemWidget(table->item(row)));
        ASSERT_TRUE(cell);
        const QImage icon = cell->imageView()->pixmap().toImage();
        ASSERT_FALSE(icon.isNull());
        EXPECT_TRUE(cell->imageView()->isVisible());
        EXPECT_LT(cell->imageView()->geometry().right(), cell->textLabel()->geometry().left());
        // Drawn in the row text colour, on a clear ground.
        int drawn = 0;
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x) {
                const QColor c = icon.pixelColor(x, y);
                // Only fully opaque pixels are compared, because softened edges carry partial
                // alpha. Over a tenth of the image has to be opaque, so an empty icon fails.
                if (c.alpha() == 255) {
                    ++drawn;
                    EXPECT_EQ(c, QColor(247, 247, 247));
                }
            }
        }
        EXPECT_GT(drawn, icon.width() * icon.height() / 10);
        EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0);
    }
}

TEST_F(SideMenuTest, RowTitlesAreLightOnTheDarkMenu)
{
    side->showLeftPanel(false);
    processEvents();
    QListWidget *table = menu->tableview();
    const QImage shot = menu->grab().toImage();
    for (int row = 0; row < table->count(); ++row) {
        SCOPED_TRACE(row);
        auto *cell = qobject_cast<QYLLeftMenuCell *>(table->itemWidget(table->item(row)));
        ASSERT_TRUE(cell);
        const QRect r(cell->textLabel()->mapTo(menu, QPoint(0, 0)), cell->textLabel()->size());
        int light = 0, dark = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // The ground, 33/45/60, falls in neither class: it is too dark for light and too
                // bright for dark. So light counts the text, and dark catches titles drawn in
                // near-black.
                if (c.red() > 200 && c.green() > 200 && c.blue() > 200) ++light;
                if (c.red() < 15 && c.green() < 15 && c.blue() < 15) ++dark;
            }
        }
        EXPECT_GT(light, 30);
        EXPECT_EQ(dark, 0);
    }
}
