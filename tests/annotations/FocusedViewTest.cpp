// The focus box of zoom-in writing, driven by real mouse, touch and wheel events offscreen:
// where a drag may start, the clamp at the edges, the pinch limits and the repaints.
#include "TestSupport.h"
#include "annotations/editors/QYLFocusedView.h"
#include "platform/Clock.h"

#include <QApplication>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>

namespace {

QPointingDevice *touchScreen()
{
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}

// Counts the start and finish calls and keeps the reported rects in order. Assigning a fresh
// Recorder() clears it in place, so the delegate pointer given to the box in SetUp stays valid
// between cases.
class Recorder : public QYLFocusedViewDelegate {
public:
    int will = 0, finished = 0;
    QList<QRectF> changes;
    void focusedViewWillChangeFocusRect(QYLFocusedView *) override { ++will; }
    void focusedViewDidChangeFocusRect(QYLFocusedView *, const QRectF &r) override { changes << r; }
    void focusedViewDidFinishChangeFocusRect(QYLFocusedView *) override { ++finished; }
};

class FocusedViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        window = std::make_unique<QWidget>();
        window->resize(600, 800);
        box = new QYLFocusedView(QRectF(0, 0, 600, 800), window.get());
        box->setDelegate(&recorder);
        box->setMinHeight(26.25);
        box->setMaxHeight(70);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        if (Clock::isManual()) Clock::setManual(false);
        // Deletes the box with its parent window while the recorder still exists. Left to the
        // destructor, the recorder would go first, being declared after the window, and the box
        // would hold a dangling delegate.
        window.reset();
    }
    void drag(QPoint from, QPoint to, int steps = 8)
    {
        QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= steps; ++i) QTest::mouseMove(box, from + (to - from) * i / steps, 5);
        QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, to, 5);
    }
    // Two touches `spread` apart about `centre`, then `spread` x 1.06 (the pinch begins) and
    // `spread` x 1.06 x `scale`.
    void pinch(QPoint centre, int spread, double scale)
    {
        // For a centre at x 200, a spread of 100 and a scale of 2, the touches start at x 150 and
        // 250, move to 147 and 253, and end at 94 and 306.
        auto at = [centre](double half, int side) { return centre + QPoint(int(side * half), 0); };
        // Each statement is one touch event with both points, sent when the temporary sequence is
        // destroyed at its end. The ids 0 and 1 must stay the same from press to release for Qt to
        // follow the two fingers.
        QTest::touchEvent(window.get(), touchScreen()).press(0, at(spread / 2.0, -1), box).press(1, at(spread / 2.0, 1), box);
        const double begun = spread * 1.06;
        QTest::touchEvent(window.get(), touchScreen()).move(0, at(begun / 2, -1), box).move(1, at(begun / 2, 1), box);
        const double end = begun * scale;
        QTest::touchEvent(window.get(), touchScreen()).move(0, at(end / 2, -1), box).move(1, at(end / 2, 1), box);
        QTest::touchEvent(window.get(), touchScreen()).release(0, at(end / 2, -1), box).release(1, at(end / 2, 1), box);
    }
    void wheel(QPoint at, int notches)
    {
        QWheelEvent e(QPointF(at), QPointF(box->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &e);
    }

    std::unique_ptr<QWidget> window;
    QYLFocusedView *box = nullptr;
    Recorder recorder;
};

TEST_F(FocusedViewTest, ADragMovesTheBoxOnlyWhenItStartsWithinTenPoints)
{
    struct Case { int outside; bool moves; };
    for (const Case c : { Case { 8, true }, Case { 12, false }, Case { -20, true } }) {
        SCOPED_TRACE(c.outside);
        recorder = Recorder();
        const QRectF start(100, 100, 192, 52.5);
        // The recorder was cleared before this call, so the empty list expected in the still case
        // also shows that setting the rect from code reports nothing to the delegate.
        box->setFocusRect(start);
        // Left of the rect by `outside` points, dragged 60 right and 40 down.
        const QPoint from(int(start.left()) - c.outside, 120);
        drag(from, from + QPoint(60, 40));
        if (c.moves) {
            EXPECT_EQ(recorder.will, 1);
            EXPECT_EQ(recorder.finished, 1);
            ASSERT_FALSE(recorder.changes.isEmpty());
            // The increments add up to the whole drag (the first 10 points begin the pan).
            EXPECT_NEAR(box->focusRect().x(), start.x() + 60, 12);
            EXPECT_NEAR(box->focusRect().y(), start.y() + 40, 12);
            EXPECT_GT(box->focusRect().x(), start.x() + 45);
            EXPECT_EQ(box->focusRect().size(), start.size());
            EXPECT_EQ(recorder.changes.last(), box->focusRect());
        } else {
            EXPECT_EQ(recorder.will, 0);
            EXPECT_TRUE(recorder.changes.isEmpty());
            EXPECT_EQ(box->focusRect(), start);
        }
    }
}

TEST_F(FocusedViewTest, ADragPastTheEdgeStopsThereWithTheSizeKept)
{
    const QRectF start(450, 700, 120, 40);
    // In a view of 600 by 800 this box can go no further than (600 - 120, 800 - 40) = (480, 760),
    // while the first drag asks for (650, 880). The second asks for a negative corner and stops at
    // (0, 0).
    box->setFocusRect(start);
    drag(QPoint(500, 720), QPoint(700, 900), 12);
    EXPECT_EQ(box->focusRect(), QRectF(480, 760, 120, 40));
    drag(QPoint(520, 780), QPoint(-300, -300), 12);
    EXPECT_EQ(box->focusRect(), QRectF(0, 0, 120, 40));
}

TEST_F(FocusedViewTest, APinchKeepsTheHeightWithinItsLimitsAndTheAspect)
{
    // A wheel pinch ends by a timeout. With the manual clock that comes when the test advances the
    // time, and not by chance between two notches.
    Clock::setManual(true);
    struct Case { const char *how; };
    for (const char *how : { "touches", "wheel" }) {
        SCOPED_TRACE(how);
        recorder = Recorder();
        box->setFocusRect(QRectF(100, 100, 192, 52.5));
        if (QString::fromLatin1(how) == QLatin1String("touches")) {
            pinch(QPoint(200, 300), 100, 2);
        } else {
            wheel(QPoint(200, 120), 1);   // begins
            wheel(QPoint(200, 120), 8);   // x 1.1^8, over 2
            Clock::advance(PinchGestureRecognizer::kWheelEndMs + 10);
        }
        EXPECT_EQ(recorder.will, 1);
        EXPECT_EQ(recorder.finished, 1);
        // Doubling 52.5 asks for 105, which stops at the maximum of 70. The width takes the same
        // factor, 192 x 70 / 52.5 = 256, and the top left corner stays put.
        EXPECT_DOUBLE_EQ(box->focusRect().height(), 70);
        EXPECT_NEAR(box->focusRect().width(), 192 * 70 / 52.5, 1e-9);
        EXPECT_EQ(box->focusRect().topLeft(), QPointF(100, 100));
    }
    // Shrinking stops at the minimum.
    wheel(QPoint(200, 120), -1);
    // Twelve notches down are a factor of 1.1^-12, about 0.32. A height of 70 would become about
    // 22, so the minimum takes hold.
    wheel(QPoint(200, 120), -12);
    Clock::advance(PinchGestureRecognizer::kWheelEndMs + 10);
    EXPECT_DOUBLE_EQ(box->focusRect().height(), 26.25);
}

TEST_F(FocusedViewTest, APinchThatStartsOutsideTheLimitsDoesNotBegin)
{
    Clock::setManual(true);
    // One height lies above the maximum of 70, the other below the minimum of 26.25. setFocusRect
    // takes both as they are; it is the pinch that does not start, even where 0.8 x 80 = 64 would
    // be inside the limits.
    for (double h : { 80.0, 20.0 }) {
        SCOPED_TRACE(h);
        recorder = Recorder();
        const QRectF start(100, 100, 200, h);
        box->setFocusRect(start);
        pinch(QPoint(200, 300), 100, 0.8);
        wheel(QPoint(200, 120), 1);
        wheel(QPoint(200, 120), 1);
        Clock::advance(PinchGestureRecognizer::kWheelEndMs + 10);
        EXPECT_EQ(recorder.will, 0);
        EXPECT_EQ(box->focusRect(), start);
    }
}

TEST_F(FocusedViewTest, APinchNearTheRightEdgeMayCarryTheRectBeyondIt)
{
    box->setFocusRect(QRectF(420, 100, 170, 50));
    // 420 + 1.3 x 170 puts the right edge near 641. The height of 65 stays below the maximum, so
    // the limit does not cut the pinch short.
    pinch(QPoint(300, 300), 100, 1.3);
    EXPECT_GT(box->focusRect().right(), 600);
    EXPECT_EQ(box->focusRect().topLeft(), QPointF(420, 100));
}

TEST_F(FocusedViewTest, SettingARectRepaintsTheUnionGrownByTwoAndTheSameRectNothing)
{
    box->setFocusRect(QRectF(100, 100, 50, 20));
    // Delivers the paint of the first rect now, so it is neither counted below nor merged with the
    // next one.
    QApplication::processEvents();
    const int before = box->paintCount();
    box->setFocusRect(QRectF(300, 400, 50, 20));
    QApplication::processEvents();
    EXPECT_EQ(box->paintCount(), before + 1);
    // The union of the two rects runs from (100, 100) to (350, 420); two more on each side gives
    // 254 by 324 at (98, 98).
    EXPECT_EQ(box->lastPaintRect(), QRect(98, 98, 254, 324));
    const int after = box->paintCount();
    box->setFocusRect(QRectF(300, 400, 50, 20));
    box->setFocusRect(QRectF(300, 400, 50, 20));
    QApplication::processEvents();
    EXPECT_EQ(box->paintCount(), after);
}

}
