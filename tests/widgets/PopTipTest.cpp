/*
 * Places tips in a container window and checks their size, their pointer, how a tap dismisses them
 * and where an animated show ends. Each test picks a device idiom first, because the width limit
 * depends on it. The geometry tests present without animation, so that the frame can be read
 * straight after the call.
 */
#include "WidgetTestSupport.h"
#include "TestSupport.h"
#include "widgets/QYLPopTipView.h"

namespace {
class RecordingTipDelegate : public QObject, public QYLPopTipViewDelegate {
public:
    void popTipViewWasDismissedByUser(QYLPopTipView *) override { ++dismissed; }
    int dismissed = 0;
};

// 200 times three characters, far more than fits on one line. The words are short, so wrapping
// wastes little of each line.
QString longMessage()
{
    QString s;
    for (int i = 0; i < 200; ++i) s += QStringLiteral("ab ");
    return s;
}

class PopTipTest : public IdiomFixture {};

TEST_F(PopTipTest, ContentWidthFollowsTheContainerAndTheIdiom)
{
    // A maximum of 0 leaves the limit to the container: two thirds of 320 is 213 on the phone, and
    // a third of 768 is 256 on the tablet. A smaller maximum such as 150 is taken as it is, while
    // one as wide as the container or wider is cut to 310 or 748.
    const struct { DeviceProfile::Idiom idiom; int width; qreal maxWidth; qreal limit; } cases[] = {
        {DeviceProfile::Idiom::Phone, 320, 0, 213},
        {DeviceProfile::Idiom::Tablet, 768, 0, 256},
        {DeviceProfile::Idiom::Phone, 320, 150, 150},
        {DeviceProfile::Idiom::Phone, 320, 320, 310},
        {DeviceProfile::Idiom::Tablet, 768, 900, 748},
    };
    for (const auto &c : cases) {
        useIdiom(c.idiom);
        QWidget *container = showWindow(c.width, 600);
        auto *tip = new QYLPopTipView(longMessage());
        tip->setMaxWidth(c.maxWidth);
        tip->presentPointingAtRect(QRectF(c.width / 2.0 - 10, 100, 20, 20), container, false);
        // The words are short, so the wrapped text nearly fills the limit and never passes it.
        const qreal content = tip->bubbleSize().width() - 2 * tip->cornerRadius();
        EXPECT_LE(content, c.limit) << c.width << " " << c.maxWidth;
        EXPECT_GT(content, c.limit - 40) << c.width << " " << c.maxWidth;
        // The frame is wider than the bubble by the side padding on both sides, give or take
        // rounding.
        EXPECT_NEAR(tip->width(), tip->bubbleSize().width() + 2 * tip->sidePadding(), 1);
    }
}

TEST_F(PopTipTest, EmptyTipIsTwiceTheCornerRadius)
{
    useIdiom(DeviceProfile::Idiom::Phone);
    QWidget *container = showWindow(320, 480);
    auto *tip = new QYLPopTipView();
    tip->presentPointingAtRect(QRectF(100, 100, 40, 40), container, false);
    // With no text only the rounded corners are left: a radius of 10 on either side makes 20 by
    // 20.
    EXPECT_EQ(tip->bubbleSize(), QSizeF(20, 20));
    EXPECT_EQ(tip->height(), 20 + 12 + 10);
}

TEST_F(PopTipTest, PointsUpBelowATargetNearTheTopAndDownAboveOneNearTheBottom)
{
    useIdiom(DeviceProfile::Idiom::Phone);
    QWidget *container = showWindow(320, 480);
    auto *up = new QYLPopTipView(QStringLiteral("Tip"));
    // The rectangle covers y 50 to 90, so its middle is 50 + 20 = 70. The pointer's end is at y 0
    // of the tip, which puts the frame's top there.
    up->presentPointingAtRect(QRectF(100, 50, 40, 40), container, false);
    EXPECT_EQ(up->getPointDirection(), QYLPopTipView::PointUp);
    EXPECT_EQ(up->y(), 70);   // the tip's top is the rectangle's middle
    EXPECT_EQ(up->targetPoint().y(), 0);

    auto *down = new QYLPopTipView(QStringLiteral("Tip"));
    // The middle is 400 + 20 = 420. targetPoint is in the tip's own coordinates, so adding the
    // tip's y gives the container position that is compared.
    down->presentPointingAtRect(QRectF(100, 400, 40, 40), container, false);
    EXPECT_EQ(down->getPointDirection(), QYLPopTipView::PointDown);
    EXPECT_NEAR(down->y() + down->targetPoint().y(), 420, 1);   // the pointer reaches the middle from above
    EXPECT_NEAR(down->targetPoint().y(), down->height() - 2, 1);
    EXPECT_LT(down->bubbleFrame().bottom(), down->targetPoint().y());
}

TEST_F(PopTipTest, TargetAtTheLeftEdgeKeepsThePointerClearOfTheCorner)
{
    useIdiom(DeviceProfile::Idiom::Phone);
    QWidget *container = showWindow(320, 480);
    auto *tip = new QYLPopTipView(QStringLiteral("A longer tip text"));
    // The target's middle is at x 3, where the bubble's corner is still curved. The pointer
    // therefore stops at corner radius plus pointer size instead of following it.
    tip->presentPointingAtRect(QRectF(0, 100, 6, 20), container, false);
    EXPECT_EQ(tip->x(), 0);   // X is sidePadding, the frame starts sidePadding before it
    EXPECT_EQ(tip->targetPoint().x(), tip->cornerRadius() + tip->pointerSize());
}

TEST_F(PopTipTest, TapDismissesAndTellsTheDelegateUnlessDisabled)
{
    useIdiom(DeviceProfile::Idiom::Phone);
    QWidget *container = showWindow(320, 480);
    RecordingTipDelegate delegate;
    // The disabled run comes first because both share one delegate: its count must still be 0
    // there and reach 1 in the second run.
    for (const bool disabled : {true, false}) {
        QPointer<QYLPopTipView> tip = new QYLPopTipView(QStringLiteral("Tap me"));
        tip->setDelegate(&delegate);
        tip->setDisableTapToDismiss(disabled);
        tip->presentPointingAtRect(QRectF(100, 100, 40, 40), container, false);
        QTest::mouseClick(tip, Qt::LeftButton, {}, tip->bubbleFrame().center().toPoint());
        if (disabled) {
            // Leaves time for a dismissal to finish, so a tip that ignored the setting would be
            // caught here.
            QTest::qWait(400);
            ASSERT_FALSE(tip.isNull());
            EXPECT_TRUE(tip->isVisible());
            EXPECT_EQ(delegate.dismissed, 0);
            // This tip was not dismissed, so nothing else has removed it; in the other branch the
            // tip must go by itself.
            delete tip.data();
        } else {
            EXPECT_EQ(delegate.dismissed, 1);
            EXPECT_TRUE(waitGone(tip));
        }
    }
}

TEST_F(PopTipTest, AnimatedShowEndsAtTheFinalFrame)
{
    useIdiom(DeviceProfile::Idiom::Phone);
    QWidget *container = showWindow(320, 480);
    for (const qint32 animation : {QYLPopTipView::AnimationSlide, QYLPopTipView::AnimationPop}) {
        // The same text and target shown without animation give the frame that both animations
        // must end at.
        auto *still = new QYLPopTipView(QStringLiteral("Hello"));
        still->presentPointingAtRect(QRectF(100, 100, 40, 40), container, false);
        const QRect final = still->geometry();
        still->dismissAnimated(false);
        auto *tip = new QYLPopTipView(QStringLiteral("Hello"));
        tip->setAnimation(animation);
        tip->presentPointingAtRect(QRectF(100, 100, 40, 40), container, true);
        // Frame and opacity both have to arrive, since either could reach its final value before
        // the other.
        EXPECT_TRUE(TestSupport::waitFor([&] { return tip->geometry() == final && tip->bubbleAlpha() == 1.0; })) << animation;
        tip->dismissAnimated(false);
    }
}
}
