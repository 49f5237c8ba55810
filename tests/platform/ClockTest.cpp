/*
 * Checks the clock that timers and animations run on, in both of its modes. In tests built on the
 * fixture the clock is manual: time stands still between calls to Clock::advance, and timers and
 * animation frames come due inside that call. The last test takes the real clock and turns the
 * event loop itself.
 */
#include "platform/Clock.h"
#include <QCoreApplication>
#include <QVariantAnimation>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {
class ManualClock : public ::testing::Test {
protected:
    void SetUp() override { Clock::setManual(true); }
    // The mode is static state that outlives the test. Left on, it would stop the clock for tests
    // that wait in real time.
    void TearDown() override { Clock::setManual(false); }
};

TEST_F(ManualClock, TimeStandsStillUntilAdvancedAndTimersFireInOrderAtTheirOwnTime)
{
    const qint64 t0 = Clock::nowMs();
    std::vector<std::pair<char, qint64>> fired;
    ClockTimer repeating;
    repeating.setInterval(30);
    // Noting the time inside the callback shows that advance stops at each due time instead of
    // jumping to the end.
    QObject::connect(&repeating, &ClockTimer::timeout, [&] { fired.push_back({'r', Clock::nowMs() - t0}); });
    repeating.start();
    QObject context;
    ClockTimer::singleShot(50, &context, [&] { fired.push_back({'s', Clock::nowMs() - t0}); });
    ClockTimer::singleShot(40, nullptr, [&] { fired.push_back({'n', Clock::nowMs() - t0}); });
    EXPECT_EQ(Clock::nowMs(), t0);
    EXPECT_TRUE(fired.empty());

    Clock::advance(95);
    // In 95 ms the repeating timer comes due at 30, 60 and 90, and its next turn, 120, lies
    // outside. The shot at 40 has no context object and still runs.
    const std::vector<std::pair<char, qint64>> expected{{'r', 30}, {'n', 40}, {'s', 50}, {'r', 60}, {'r', 90}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(Clock::nowMs(), t0 + 95);
    repeating.stop();
    Clock::advance(100);
    EXPECT_EQ(fired.size(), expected.size());
}

TEST_F(ManualClock, SingleShotOfAContextThatIsGoneNeverRuns)
{
    int runs = 0;
    auto context = std::make_unique<QObject>();
    ClockTimer::singleShot(10, context.get(), [&] { ++runs; });
    context.reset();
    Clock::advance(50);
    EXPECT_EQ(runs, 0);
}

TEST_F(ManualClock, AnimationsRunOnTheManualClock)
{
    QVariantAnimation animation;
    animation.setStartValue(0.0);
    animation.setEndValue(100.0);
    animation.setDuration(200);
    bool finished = false;
    QObject::connect(&animation, &QAbstractAnimation::finished, [&] { finished = true; });
    animation.start();
    Clock::advance(96);
    // Linear progress gives 96 / 200 * 100 = 48. The tolerance is about one 16 ms frame, which is
    // worth 8.
    EXPECT_NEAR(animation.currentValue().toDouble(), 48.0, 8.1);
    EXPECT_FALSE(finished);
    Clock::advance(150);   // past the end, with a frame or two to spare
    EXPECT_TRUE(finished);
    EXPECT_DOUBLE_EQ(animation.currentValue().toDouble(), 100.0);
}

TEST(Clock, RealTimersFireWithoutAdvancing)
{
    ASSERT_FALSE(Clock::isManual());
    ClockTimer timer;
    timer.setSingleShot(true);
    bool fired = false;
    QObject::connect(&timer, &ClockTimer::timeout, [&] { fired = true; });
    const qint64 t0 = Clock::nowMs();
    timer.start(20);
    while (!fired && Clock::nowMs() - t0 < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(fired);
    EXPECT_GE(Clock::nowMs() - t0, 20);
}
}
