// Widgets of a popover's pass-through list stay usable while it is shown: a press on one of
// them reaches it and leaves the popover up; a press anywhere else outside still closes it.
#include "TestSupport.h"
#include "widgets/QYLPopoverController.h"
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

namespace {
struct Counting : QYLPopoverControllerDelegate {
    int dismissed = 0;
    void popoverControllerDidDismissPopover(QYLPopoverController *) override { ++dismissed; }
};

// A click through the window, as the platform delivers it: the widget under the point gets it.
void clickWindowAt(QWidget *window, const QPoint &at)
{
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
}
}

TEST(PopoverPassthroughTest, APressOnAListedWidgetReachesItAndKeepsThePopoverUp)
{
    auto window = std::make_unique<QWidget>();
    window->resize(800, 600);
    auto *bar = new QWidget(window.get());
    bar->setGeometry(0, 0, 800, 44);
    auto *listed = new QPushButton(QStringLiteral("Done"), bar);
    listed->setGeometry(700, 5, 80, 34);
    auto *other = new QPushButton(QStringLiteral("Other"), bar);
    other->setGeometry(20, 5, 80, 34);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Counting delegate;
    QPointer<QYLPopoverController> popover = new QYLPopoverController(new QLabel(QStringLiteral("content")));
    popover->setDelegate(&delegate);
    popover->setPopoverContentSize(QSize(300, 200));
    popover->setPassthroughViews({listed});
    EXPECT_EQ(popover->passthroughViews(), QList<QWidget *>{listed});
    popover->presentPopoverFromRect(QRect(380, 5, 40, 34), bar, QYLPopoverController::ArrowAny, false);
    ASSERT_TRUE(popover->isPopoverVisible());
    QSignalSpy listedClicks(listed, &QPushButton::clicked);
    QSignalSpy otherClicks(other, &QPushButton::clicked);

    clickWindowAt(window.get(), QPoint(740, 22));
    EXPECT_EQ(listedClicks.count(), 1);
    EXPECT_TRUE(popover && popover->isPopoverVisible());
    EXPECT_EQ(delegate.dismissed, 0);

    // The listed widget moves with its bar: the opening follows it.
    bar->move(0, 100);
    QTest::qWait(0);
    clickWindowAt(window.get(), QPoint(740, 122));
    EXPECT_EQ(listedClicks.count(), 2);
    EXPECT_TRUE(popover && popover->isPopoverVisible());

    // Where the bar was is covered again, and a widget not listed is covered.
    clickWindowAt(window.get(), QPoint(60, 122));
    EXPECT_EQ(otherClicks.count(), 0);
    EXPECT_EQ(delegate.dismissed, 1);
    EXPECT_FALSE(popover && popover->isPopoverVisible());
}

TEST(PopoverPassthroughTest, AHiddenListedWidgetLeavesNoOpening)
{
    auto window = std::make_unique<QWidget>();
    window->resize(800, 600);
    auto *listed = new QPushButton(QStringLiteral("Done"), window.get());
    listed->setGeometry(700, 5, 80, 34);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Counting delegate;
    QPointer<QYLPopoverController> popover = new QYLPopoverController(new QLabel(QStringLiteral("content")));
    popover->setDelegate(&delegate);
    popover->setPopoverContentSize(QSize(300, 200));
    popover->setPassthroughViews({listed});
    popover->presentPopoverFromRect(QRect(380, 5, 40, 34), window.get(), QYLPopoverController::ArrowAny, false);
    listed->hide();
    QSignalSpy clicks(listed, &QPushButton::clicked);
    clickWindowAt(window.get(), QPoint(740, 22));
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(delegate.dismissed, 1);
}
