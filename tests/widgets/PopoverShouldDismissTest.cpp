// A press outside a popover asks its delegate first: NO keeps the popover up and nothing is
// told; YES dismisses it and the delegate hears of it.
#include "TestSupport.h"
#include "widgets/QYLPopoverController.h"
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {
// Stands in for the popover's owner: `allow` is the answer it gives, and the two counters separate
// being asked from being told.
struct Delegate : QYLPopoverControllerDelegate {
    bool allow = true;
    int asked = 0;
    int dismissed = 0;
    bool popoverControllerShouldDismissPopover(QYLPopoverController *) override { ++asked; return allow; }
    void popoverControllerDidDismissPopover(QYLPopoverController *) override { ++dismissed; }
};
}

TEST(PopoverShouldDismissTest, ThePressOutsideAsksTheDelegateFirst)
{
    for (bool allow : { false, true }) {
        SCOPED_TRACE(allow);
        auto window = std::make_unique<QWidget>();
        window->resize(800, 600);
        auto *under = new QWidget(window.get());
        under->setGeometry(window->rect());
        window->show();
        Delegate delegate;
        delegate.allow = allow;
        QPointer<QYLPopoverController> popover = new QYLPopoverController(new QLabel(QStringLiteral("content")));
        popover->setDelegate(&delegate);
        popover->presentPopoverFromRect(QRect(380, 20, 40, 20), window.get(), QYLPopoverController::ArrowAny, false);
        ASSERT_TRUE(TestSupport::waitFor([&] { return popover && popover->isPopoverVisible(); }));
        // `under` fills the window, so a child is found at this point far from the anchor at (380,
        // 20). The press goes to whatever lies topmost there, as a real one would.
        QWidget *hit = window->childAt(QPoint(780, 580));
        ASSERT_TRUE(hit);
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window.get(), QPoint(780, 580)));
        EXPECT_EQ(delegate.asked, 1);
        // With `allow` false the counts end as 1 asked and 0 dismissed; with true, as 1 and 1.
        EXPECT_EQ(delegate.dismissed, allow ? 1 : 0);
        EXPECT_EQ(popover && popover->isPopoverVisible(), !allow);
        // The refused popover is still up, so it is closed while `delegate` lives; `delegate` is
        // destroyed before `window`.
        if (popover) popover->dismissPopoverAnimated(false);
    }
}
