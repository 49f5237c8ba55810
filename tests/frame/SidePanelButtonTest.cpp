// The side-panel and back buttons: images drawn by the project, in their bar's tint, with no text.
#include "TestSupport.h"
#include "frame/NavigationController.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLSidePanelController.h"
#include "frame/QYLTemplateImageButton.h"
#include <QTest>
#include <gtest/gtest.h>

namespace {
// How many pixels of the widget's grab are (nearly) `colour` and opaque.
int pixelsOf(QWidget *widget, const QColor &colour)
{
    // The grab is in device pixels, so counts grow with the screen's scale. Callers therefore
    // check for a minimum or for 0, never for an exact number.
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            // Each channel may be off by up to 23, so for a red of 230 the range is 207 to 253.
            // This allows for small rounding, while edge pixels blended far into the background
            // don't count.
            if (c.alpha() > 200 && std::abs(c.red() - colour.red()) < 24 && std::abs(c.green() - colour.green()) < 24 &&
                std::abs(c.blue() - colour.blue()) < 24)
                ++count;
        }
    }
    return count;
}
}

TEST(SidePanelButton, ShowsTheDrawnMenuImageInItsBarsTintAndOpensThePanel)
{
    QYLSidePanelController side;
    side.setLeftPanel(new QWidget);
    side.setLeftFixedWidth(200);
    side.setShouldResizeLeftPanel(true);
    auto *screen = new QWidget;
    auto *nav = new QYLNavigationController(screen);
    side.setCenterPanel(nav);
    QToolButton *button = QYLSidePanelController::leftButtonForCenterPanel(screen);
    NavigationController::setLeftBarItem(screen, button);
    // Both colours are set after the button is in place, so it has to follow its bar. The bar's 20
    // is 38 away from the 58 checked below, more than the tolerance, so background can't be taken
    // for the template's ink.
    nav->navigationBar()->setBarTintColor(QColor(20, 20, 20));
    nav->navigationBar()->setTintColor(QColor(230, 40, 40));
    side.resize(400, 600);
    side.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&side));

    auto *image = qobject_cast<QYLTemplateImageButton *>(button);
    // The tint checks need the template image class; the helper only promises a QToolButton.
    ASSERT_TRUE(image);
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_TRUE(button->isVisible());
    ASSERT_FALSE(image->templateImage().isNull());
    EXPECT_EQ(image->templateImage().size(), QSize(48, 48));
    EXPECT_GE(button->width(), 32);
    // The bars in the bar's tint, and nothing in the template's own ink.
    EXPECT_EQ(image->tintColor(), QColor(230, 40, 40));
    EXPECT_GT(pixelsOf(button, QColor(230, 40, 40)), 40);
    EXPECT_EQ(pixelsOf(button, QColor(58, 58, 58)), 0);
    // A new tint is taken at once.
    nav->navigationBar()->setTintColor(QColor(40, 200, 40));
    // grab() paints the button afresh, so no wait is needed. The old colour must be gone entirely,
    // or part of the image kept the former tint.
    EXPECT_GT(pixelsOf(button, QColor(40, 200, 40)), 40);
    EXPECT_EQ(pixelsOf(button, QColor(230, 40, 40)), 0);
    // Disabled: grey.
    button->setEnabled(false);
    EXPECT_GT(pixelsOf(button, QColor(128, 128, 128)), 40);
    EXPECT_EQ(pixelsOf(button, QColor(40, 200, 40)), 0);
    // A disabled button ignores clicks, so it must be enabled again before the one below.
    button->setEnabled(true);

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(side.state(), QYLSidePanelController::State::LeftVisible);
}

TEST(NavigationBackButton, IsADrawnChevronInTheBarsTintThatGoesBack)
{
    NavigationController nav(new QWidget);
    nav.navigationBar()->setBarTintColor(QColor(20, 20, 20));
    nav.navigationBar()->setTintColor(QColor(230, 40, 40));
    nav.resize(400, 600);
    nav.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
    // The first screen has nothing to go back to; a second one is needed for the back button to
    // show.
    nav.pushViewController(new QWidget, false);
    // Found by its object name, so renaming the button breaks this test.
    auto *back = nav.navigationBar()->findChild<QToolButton *>(QStringLiteral("NavigationBackButton"));
    ASSERT_TRUE(back);
    ASSERT_TRUE(TestSupport::waitFor([&] { return back->isVisible(); }));
    EXPECT_TRUE(back->text().isEmpty());
    EXPECT_FALSE(back->icon().isNull());
    EXPECT_GT(pixelsOf(back, QColor(230, 40, 40)), 10);
    // The chevron is an icon, so it has to be drawn anew when the tint changes.
    nav.navigationBar()->setTintColor(QColor(40, 200, 40));
    EXPECT_GT(pixelsOf(back, QColor(40, 200, 40)), 10);
    EXPECT_EQ(pixelsOf(back, QColor(230, 40, 40)), 0);
    QTest::mouseClick(back, Qt::LeftButton);
    // Two screens were on the stack, and one left means that the pushed one is gone. The wait
    // allows for a pop that doesn't finish at once.
    EXPECT_TRUE(TestSupport::waitFor([&] { return nav.viewControllers().size() == 1; }));
}
