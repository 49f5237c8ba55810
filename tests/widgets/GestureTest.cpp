/*
 * Sends made-up mouse and touch input to a view in a small window and checks which gesture
 * recognisers report, and in what order. The fixture puts the clock in manual mode, so waits such
 * as the double-tap window pass only when a test advances it. Recognisers registered through the
 * fixture write their reports to a shared log, which the tests compare with the expected strings.
 * Besides single gestures, the tests cover how recognisers hold each other back, how delegates
 * refuse or allow them, and what becomes of a press that is held back from its widget.
 */
#include "TestSupport.h"
#include "platform/Clock.h"
#include "widgets/GestureRecognizer.h"
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {
// Created on first use and then shared, so later calls reuse one device instead of registering
// another.
QPointingDevice *touchScreen()
{
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}

// A window with one view and a recorder of what its recognisers report.
class Gestures : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the window and its recognisers exist, so that no wait starts on real time.
        Clock::setManual(true);
        window = std::make_unique<QWidget>();
        window->resize(400, 400);
        view = new QWidget(window.get());
        // The offset of 50 separates view from window coordinates: the view's (100, 100) is the
        // window's (150, 150).
        view->setGeometry(50, 50, 300, 300);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // The window goes while the clock is still manual, and only then does real time return for
        // other tests.
        window.reset();
        Clock::setManual(false);
    }
    // Connects the recogniser to the log and hands the same pointer back with its own type, so a
    // test can create, register and configure it in one go.
    template <class R>
    R *add(R *r, const std::string &name)
    {
        QObject::connect(r, &GestureRecognizer::action, [this, name](GestureRecognizer *g) {
            // Indexed by the recogniser's state value, so the order of these names must match the
            // order of the state enum.
            static const char *states[] = {"possible", "began", "changed", "ended", "cancelled", "failed"};
            // Taps and swipes are logged by name alone, while the others add their state, as in
            // "long:began".
            const bool discrete = qobject_cast<TapGestureRecognizer *>(g) || qobject_cast<SwipeGestureRecognizer *>(g);
            log.push_back(discrete ? name : name + ":" + states[g->state()]);
        });
        return r;
    }
    std::unique_ptr<QWidget> window;
    QWidget *view = nullptr;
    std::vector<std::string> log;
};

TEST_F(Gestures, MouseAndClockGiveTheRightGestures)
{
    // One row of input and expected log. The drive function may also check the log halfway, where
    // the absence of a report matters.
    struct Case {
        const char *name;
        std::function<void(QWidget *)> drive;
        std::vector<std::string> expected;
    };
    const QPoint at(100, 100);
    const std::vector<Case> cases = {
        {"a tap waits for the double tap to fail",
         [&](QWidget *v) {
             // The click alone must leave the log empty; going 20 ms past the tap window makes the
             // double tap fail, which releases the single tap.
             QTest::mouseClick(v, Qt::LeftButton, {}, at);
             EXPECT_TRUE(log.empty()) << "the tap fired inside the double-tap window";
             Clock::advance(TapGestureRecognizer::kTapWindowMs + 20);
         },
         {"tap"}},
        {"a double click is one double tap and no tap",
         [&](QWidget *v) {
             QTest::mouseClick(v, Qt::LeftButton, {}, at);
             // The second click starts 100 ms after the first, while the single tap is still
             // waiting. The full second at the end would bring out a late single tap if one were
             // pending.
             Clock::advance(100);
             QTest::mousePress(v, Qt::LeftButton, {}, at);
             QTest::mouseDClick(v, Qt::LeftButton, {}, at);
             QTest::mouseRelease(v, Qt::LeftButton, {}, at);
             Clock::advance(1000);
         },
         {"double"}},
        {"a hold of 0.5 s is a long press, moving changes it, lifting ends it",
         [&](QWidget *v) {
             QTest::mousePress(v, Qt::LeftButton, {}, at);
             // 499 ms must give nothing, and one more millisecond makes the 500 at which the press
             // counts as long.
             Clock::advance(499);
             EXPECT_TRUE(log.empty());
             Clock::advance(1);
             QTest::mouseMove(v, at + QPoint(30, 0));
             QTest::mouseRelease(v, Qt::LeftButton, {}, at + QPoint(30, 0));
             Clock::advance(1000);
         },
         {"long:began", "long:changed", "long:ended"}},
        {"a tap that moves over 10 points fails",
         [&](QWidget *v) {
             // The move of 11 is just over the limit of 10. The clock stands still until after the
             // release, so the long press cannot begin either.
             QTest::mousePress(v, Qt::LeftButton, {}, at);
             QTest::mouseMove(v, at + QPoint(11, 0));
             QTest::mouseRelease(v, Qt::LeftButton, {}, at + QPoint(11, 0));
             Clock::advance(1000);
         },
         {}},
        {"a right click is a long press at once",
         [&](QWidget *v) { QTest::mouseClick(v, Qt::RightButton, {}, at); Clock::advance(1000); },
         {"long:began", "long:ended"}},
        {"a middle click is a two-finger tap",
         [&](QWidget *v) { QTest::mouseClick(v, Qt::MiddleButton, {}, at); Clock::advance(1000); },
         {"two"}},
    };
    // One set of recognisers serves all rows, so each row also shows that the others keep quiet.
    auto *doubleTap = add(new TapGestureRecognizer(view, 2), "double");
    auto *tap = add(new TapGestureRecognizer(view), "tap");
    // This dependency is what makes the single tap wait; without it, the first click of a double
    // click would report a tap as well.
    tap->requireGestureRecognizerToFail(doubleTap);
    add(new TapGestureRecognizer(view, 1, 2), "two");
    add(new LongPressGestureRecognizer(view), "long");
    for (const Case &c : cases) {
        log.clear();
        c.drive(view);
        EXPECT_EQ(log, c.expected) << c.name;
        // Lets waits left over from this row run out before the next one clears the log, so that a
        // late report cannot land in the wrong row.
        Clock::advance(1000);
    }
}

TEST_F(Gestures, PanVelocityComesFromEventTimestamps)
{
    auto *pan = add(new PanGestureRecognizer(view), "pan");
    QPointF velocity, translation;
    // The end of the pan also raises the action, and the state check keeps it from overwriting the
    // values taken while the pan was under way.
    QObject::connect(pan, &GestureRecognizer::action, [&] {
        if (pan->state() == GestureRecognizer::Began || pan->state() == GestureRecognizer::Changed) {
            velocity = pan->velocityInView(view);
            translation = pan->translationInView(view);
        }
    });
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(20, 100));
    QTest::mouseMove(view, QPoint(220, 100), 100);   // 200 points, 0.1 s later by the timestamps
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(220, 100));
    // 200 points in 100 ms is 2000 points a second, with one percent allowed either way. The
    // manual clock is not advanced in this test, so the elapsed time has to come from the events.
    EXPECT_NEAR(velocity.x(), 2000, 20);
    EXPECT_NEAR(velocity.y(), 0, 1e-9);
    EXPECT_EQ(translation, QPointF(200, 0));
    EXPECT_EQ(log, (std::vector<std::string>{"pan:began", "pan:ended"}));
}

TEST_F(Gestures, TouchReachesEachRecogniserOnceEvenWithSynthesisedMouseEvents)
{
    add(new TapGestureRecognizer(view), "tap");
    // Sent to the window at (150, 150), which is (100, 100) in the view, the same spot the mouse
    // events below use.
    QTest::touchEvent(window.get(), touchScreen()).press(0, QPoint(150, 150));
    QTest::touchEvent(window.get(), touchScreen()).release(0, QPoint(150, 150));
    // What Qt makes of a touch that nobody took: mouse events marked as synthesised.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // The three positions name one point in view, window and screen coordinates. The release
        // reports no buttons down, as a real one does.
        QMouseEvent synthesized(type, QPointF(100, 100), QPointF(150, 150), view->mapToGlobal(QPointF(100, 100)),
                                Qt::LeftButton, type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                {}, Qt::MouseEventSynthesizedByQt);
        QApplication::sendEvent(view, &synthesized);
    }
    Clock::advance(1000);
    // The touch already gave the one tap, so the synthesised press and release must add none, even
    // after a second in which a late tap could appear.
    EXPECT_EQ(log, (std::vector<std::string>{"tap"}));
}

// Turns every gesture down and counts how often it was asked, which tells a refused recogniser
// from one that was never consulted.
class Refusing : public GestureRecognizerDelegate {
public:
    bool gestureRecognizerShouldBegin(GestureRecognizer *) override
    {
        ++asked;
        return false;
    }
    int asked = 0;
};

TEST_F(Gestures, DisabledOrRefusedRecognisersSeeNothing)
{
    auto *disabled = add(new TapGestureRecognizer(view), "disabled");
    disabled->setEnabled(false);
    // On this stack, like the delegate in the next test; the recogniser is only given its address.
    Refusing refusing;
    auto *refused = add(new TapGestureRecognizer(view), "refused");
    refused->setDelegate(&refusing);
    auto *outer = add(new TapGestureRecognizer(window.get()), "outer");
    outer->setDelegate(nullptr);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, 10));
    // One click leads to a single question to the delegate.
    EXPECT_EQ(refusing.asked, 1);
    // The refused one failed, so the window's own tap was free to fire.
    EXPECT_EQ(log, (std::vector<std::string>{"outer"}));
    // A disabled recogniser does not even fail: it stays in its starting state.
    EXPECT_EQ(disabled->state(), GestureRecognizer::Possible);
}

// Two pans, one on the view and one on the window around it, see the same drag of 40 points.
TEST_F(Gestures, OnceOneBeginsTheOthersFailUnlessSimultaneous)
{
    class Together : public GestureRecognizerDelegate {
    public:
        bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer *, GestureRecognizer *) override
        {
            return true;
        }
    };
    Together together;
    add(new PanGestureRecognizer(view), "inner");
    auto *outer = add(new PanGestureRecognizer(window.get()), "outer");
    // Clears the log first, so the two runs can be compared separately.
    auto drag = [&] {
        log.clear();
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseMove(view, QPoint(60, 20));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(60, 20));
    };
    drag();
    EXPECT_EQ(log, (std::vector<std::string>{"inner:began", "inner:ended"}));
    // Only the outer pan gets the consenting delegate, so the consent of one side is enough for
    // both to run.
    outer->setDelegate(&together);
    drag();
    EXPECT_EQ(log, (std::vector<std::string>{"inner:began", "outer:began", "inner:ended", "outer:ended"}));
}

// A press a delaying recogniser holds back is named by heldPressTarget until it is let go
// (the delaying one failed: the widget gets it) or dropped (another recognised).
TEST_F(Gestures, AHeldPressNamesItsWidgetUntilItIsDeliveredOrDropped)
{
    // Counts the presses that really arrive, and accepts them so that they do not travel on to the
    // parent.
    class PressCounter : public QWidget {
    public:
        using QWidget::QWidget;
        int presses = 0;

    protected:
        void mousePressEvent(QMouseEvent *e) override
        {
            ++presses;
            e->accept();
        }
    };
    auto *child = new PressCounter(view);
    child->setGeometry(10, 10, 200, 200);
    child->show();
    // Sits on the parent and wants two fingers, so a plain left press cannot satisfy it, yet it
    // holds the press back from the child until it fails.
    auto *twoFingers = new TapGestureRecognizer(view, 1, 2);
    twoFingers->setDelaysTouchesBegan(true);
    auto *pan = new PanGestureRecognizer(child);

    struct Row {
        const char *what;
        bool drag;
        int presses;   // what the child has received at the end
    };
    for (const Row &row : { Row { "a click: the press comes at the release", false, 1 },
                            Row { "a drag the pan takes: the press never comes", true, 0 } }) {
        SCOPED_TRACE(row.what);
        child->presses = 0;
        QTest::mousePress(child, Qt::LeftButton, {}, QPoint(20, 20));
        EXPECT_EQ(GestureRecognizer::heldPressTarget(), child);
        // The press has been sent, but the child must not have seen it yet.
        EXPECT_EQ(child->presses, 0);
        const QPoint end = row.drag ? QPoint(80, 20) : QPoint(20, 20);
        if (row.drag) {
            // The move of 60 points starts the pan. That settles the held press at once, before
            // the button is released.
            QTest::mouseMove(child, end);
            EXPECT_EQ(pan->state(), GestureRecognizer::Began);
            EXPECT_EQ(GestureRecognizer::heldPressTarget(), nullptr);
        }
        // For the plain click this release makes the two-finger tap fail, and the child then gets
        // its press late; after a drag there is nothing left to deliver.
        QTest::mouseRelease(child, Qt::LeftButton, {}, end);
        EXPECT_EQ(GestureRecognizer::heldPressTarget(), nullptr);
        EXPECT_EQ(child->presses, row.presses);
    }
}
}
