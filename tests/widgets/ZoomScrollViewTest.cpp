/*
 * Feeds a ZoomScrollView simulated mouse, touch, wheel and key input and checks the offsets,
 * scales and delegate calls that result. ScrollFixture puts a 400 by 600 view over content 3000
 * high and switches the Clock to manual, so tests step through animations with Clock::advance.
 * Recorder logs the delegate calls as words and folds repeats, which lets a test compare their
 * order without knowing the number of animation frames. Table tests share one view between cases
 * and therefore reset scale, offset and log before each. The ViewGeometry tests build their own
 * views and check how nested zooms map coordinates and widget sizes.
 */
#include "TestSupport.h"
#include "platform/Clock.h"
#include "widgets/ZoomScrollView.h"
#include <QApplication>
#include <QTest>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWheelEvent>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {
QPointingDevice *touchScreen()
{
    // Created on first use and then shared, so all touch events of the program come from the same
    // device.
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}

// Records the delegate calls as words; "return" marks where a call came back.
class Recorder : public ZoomScrollViewDelegate {
public:
    // The answer to viewForZoomingInScrollView. The recorder does not own it, so a test that
    // deletes the view must point this elsewhere first.
    QObject *zoomView = nullptr;
    std::vector<std::string> log;
    double endScale = 0;
    void scrollViewDidScroll(ZoomScrollView *) override { log.push_back("didScroll"); }
    void scrollViewDidZoom(ZoomScrollView *) override { log.push_back("didZoom"); }
    void scrollViewWillBeginDragging(ZoomScrollView *) override { log.push_back("willBeginDragging"); }
    void scrollViewDidEndDragging(ZoomScrollView *, bool decelerate) override
    {
        // The flag becomes part of the word, so an expected list also fixes whether deceleration
        // was announced.
        log.push_back(decelerate ? "didEndDragging(decelerate)" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(ZoomScrollView *) override { log.push_back("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(ZoomScrollView *) override { log.push_back("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ZoomScrollView *) override { log.push_back("didEndScrollingAnimation"); }
    QObject *viewForZoomingInScrollView(ZoomScrollView *) override { return zoomView; }
    void scrollViewWillBeginZooming(ZoomScrollView *, QObject *) override { log.push_back("willBeginZooming"); }
    void scrollViewDidEndZooming(ZoomScrollView *scroll, QObject *, double scale) override
    {
        endScale = scale;
        // Sampled inside the call, because a test wants to know what the view says of itself at
        // the moment the delegate hears of the end.
        zoomingAtEnd = scroll->isZooming();
        log.push_back("didEndZooming");
    }
    bool zoomingAtEnd = false;
    // Runs of a repeated word, or of a repeated pair, count once.
    std::vector<std::string> collapsed() const
    {
        // After each word is added, the tail is dropped if it repeats what stands just before it.
        // For didZoom, didScroll, didZoom, didScroll the last pair equals the pair before and
        // goes, leaving didZoom, didScroll. The result shows order only: a call that came twice in
        // a row by mistake looks the same as one call.
        std::vector<std::string> out;
        for (const std::string &w : log) {
            out.push_back(w);
            // Single words are folded before pairs. The size check in the loop keeps the iterators
            // inside the vector while it is still short.
            for (size_t k : {size_t(1), size_t(2)})
                while (out.size() >= 2 * k && std::equal(out.end() - 2 * k, out.end() - k, out.end() - k))
                    out.erase(out.end() - k, out.end());
        }
        return out;
    }
};

class ScrollFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Manual time starts before the view is made and ends after it is destroyed, so the view
        // lives wholly on the manual clock.
        Clock::setManual(true);
        scroll = std::make_unique<ZoomScrollView>();
        scroll->resize(400, 600);
        content = new ZoomContentView(scroll.get());
        content->setFrame(QRectF(0, 0, 400, 3000));
        scroll->setContentSize(QSizeF(400, 3000));
        // Later tests rely on this limit, for instance when a tiny rectangle is clamped to scale
        // 4.
        scroll->setMaximumZoomScale(4);
        recorder.zoomView = content;
        scroll->setDelegate(&recorder);
        scroll->show();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(scroll.get()));
    }
    void TearDown() override
    {
        // The view must go before the recorder it holds as delegate. Left to the destructor,
        // members would go in reverse order of declaration, the recorder first.
        scroll.reset();
        Clock::setManual(false);
    }
    // A left drag upwards by `steps` moves of `step` pixels, `ms` apart by the timestamps.
    // The pointer moves over the window, whatever the widget it pressed does meanwhile.
    void drag(QWidget *on, QPoint from, int steps, int step, int ms, bool holdAtEnd)
    {
        QWidget *window = on->window();
        QPoint at = on->mapTo(window, from);
        // Computed anew for every event, because the pressed widget may scroll along with the
        // drag. Once it has moved up by 20, the same window point lies 20 lower inside it.
        auto local = [&] { return on->mapFrom(window, at); };
        QTest::mousePress(on, Qt::LeftButton, {}, local());
        for (int i = 0; i < steps; ++i) {
            at -= QPoint(0, step);
            QTest::mouseMove(on, local(), ms);
        }
        // A last move on the spot after 300 ms brings the pointer to rest, so lifting it starts no
        // deceleration.
        if (holdAtEnd) QTest::mouseMove(on, local(), 300);
        QTest::mouseRelease(on, Qt::LeftButton, {}, local());
    }
    // The first key combination the desktop binds to `key`, pressed on the scroll view.
    void pressStandardKey(QKeySequence::StandardKey key)
    {
        const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
        // The bindings depend on the platform. On failure this leaves only the helper, and the
        // calling test goes on.
        ASSERT_FALSE(bindings.isEmpty());
        const QKeyCombination c = bindings.first()[0];
        QTest::keyClick(scroll.get(), c.key(), c.keyboardModifiers());
    }
    // A key press sent to the view; whether the view took it.
    bool sendKey(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        // Sent directly rather than through QTest so that the accepted flag can be read
        // afterwards. The scroll view is a window here, so Qt passes an ignored key no further and
        // the flag is the view's own answer.
        QApplication::sendEvent(scroll.get(), &press);
        return press.isAccepted();
    }
    std::unique_ptr<ZoomScrollView> scroll;
    ZoomContentView *content = nullptr;
    Recorder recorder;
};

TEST_F(ScrollFixture, DelegateCallsComeInThePlatformOrder)
{
    struct Case {
        const char *name;
        std::function<void()> act;
        std::vector<std::string> expected;
        // The scale the view must rest at when the case is over.
        double zoomAfter;
    };
    auto wheel = [&](int notches, Qt::KeyboardModifiers modifiers) {
        // One notch is an angle delta of 120, and a positive delta zooms in when Ctrl is held.
        const QPointF at(200, 300);
        QWheelEvent e(at, scroll->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll.get(), &e);
    };
    // Fast and held drags differ only in the end: the first covers 5 × 40 = 200 pixels in moves 10
    // ms apart and lifts at speed, the second rests before lifting. The 5000 ms afterwards give a
    // deceleration time to run out, or show that none was started.
    const std::vector<Case> cases = {
        {"a fast drag decelerates",
         [&] { drag(scroll.get(), QPoint(200, 500), 5, 40, 10, false); Clock::advance(5000); },
         {"willBeginDragging", "didScroll", "didEndDragging(decelerate)", "willBeginDecelerating", "didScroll",
          "didEndDecelerating"},
         1},
        {"a drag that stops before lifting does not",
         [&] { drag(scroll.get(), QPoint(200, 500), 3, 40, 10, true); Clock::advance(5000); },
         {"willBeginDragging", "didScroll", "didEndDragging"}, 1},
        {"a pinch zooms",
         [&] {
             QTest::touchEvent(scroll.get(), touchScreen()).press(0, QPoint(150, 300)).press(1, QPoint(250, 300));
             // The fingers start 100 apart, are 120 apart after the first move and 300 at the end.
             // The expected scale 300 / 120 = 2.5 therefore counts from the first move, not from
             // the press.
             for (int d = 10; d <= 100; d += 10)
                 QTest::touchEvent(scroll.get(), touchScreen()).move(0, QPoint(150 - d, 300)).move(1, QPoint(250 + d, 300));
             QTest::touchEvent(scroll.get(), touchScreen()).release(0, QPoint(50, 300)).release(1, QPoint(350, 300));
         },
         {"willBeginZooming", "didZoom", "didScroll", "didEndZooming"}, 300.0 / 120.0},
        {"Ctrl+wheel zooms as one gesture that ends 150 ms after its last notch",
         [&] {
             wheel(1, Qt::ControlModifier);
             // 100 ms is shorter than the 150 ms pause that ends the gesture, so the next notch
             // joins it. Each notch multiplies the scale by 1.25, and 1.25 × 1.25 = 1.5625.
             Clock::advance(100);
             wheel(1, Qt::ControlModifier);
             Clock::advance(140);
             // The marker splits the wait: at 140 ms after the last notch the gesture must still
             // be open, and at 160 ms it must have ended.
             recorder.log.push_back("140 ms");
             Clock::advance(20);
         },
         {"willBeginZooming", "didZoom", "didScroll", "140 ms", "didEndZooming"}, 1.5625},
        {"an animated zoomToRect ends after the call returned",
         [&] {
             scroll->zoomToRect(QRectF(100, 150, 200, 300), true);
             // Everything expected after this marker has to come from the clock, since the call
             // itself reports nothing. The rectangle of 200 by 300 fills the 400 by 600 view at
             // scale 2.
             recorder.log.push_back("return");
             Clock::advance(1000);
         },
         {"return", "willBeginZooming", "didZoom", "didScroll", "didEndZooming"}, 2},
        {"setZoomScale without animation zooms inside the call",
         [&] {
             scroll->setZoomScale(3, false);
             // Here the marker comes last in the expected list. An immediate zoom reports its
             // change before returning and has no begin or end call, and the second that follows
             // must add nothing.
             recorder.log.push_back("return");
             Clock::advance(1000);
         },
         {"didZoom", "didScroll", "return"}, 3},
        {"an animated offset change",
         [&] {
             scroll->setContentOffset(QPointF(0, 700), true);
             // A programmed scroll has no dragging calls; its end is reported by
             // didEndScrollingAnimation instead.
             recorder.log.push_back("return");
             Clock::advance(1000);
         },
         {"return", "didScroll", "didEndScrollingAnimation"}, 1},
        {"zoom keys zoom as one Ctrl+wheel gesture",
         [&] {
             // The timing is the same as for Ctrl+wheel, so keys and wheel must give the same log
             // and the same 1.5625.
             pressStandardKey(QKeySequence::ZoomIn);
             Clock::advance(100);
             pressStandardKey(QKeySequence::ZoomIn);
             Clock::advance(140);
             recorder.log.push_back("140 ms");
             Clock::advance(20);
         },
         {"willBeginZooming", "didZoom", "didScroll", "140 ms", "didEndZooming"}, 1.5625},
        {"a page key scrolls as an animated offset change",
         [&] {
             QTest::keyClick(scroll.get(), Qt::Key_PageDown);
             recorder.log.push_back("return");
             Clock::advance(1000);
         },
         {"return", "didScroll", "didEndScrollingAnimation"}, 1},
    };
    for (const Case &c : cases) {
        // Scale first, then offset, because a change of scale can move the offset as well.
        scroll->setZoomScale(1, false);
        scroll->setContentOffset(QPointF(0, 0));
        Clock::advance(1000);
        // Cleared last, since the reset itself calls the delegate.
        recorder.log.clear();
        c.act();
        EXPECT_EQ(recorder.collapsed(), c.expected) << c.name;
        // The tolerance leaves room for scales that are worked out from pointer positions.
        EXPECT_NEAR(scroll->zoomScale(), c.zoomAfter, 0.02) << c.name;
        EXPECT_FALSE(scroll->isDragging() || scroll->isDecelerating() || scroll->isZooming()) << c.name;
    }
}

// An animated zoom that another input stops on its way ends first, at the scale it reached,
// and the input then does what it does.
TEST_F(ScrollFixture, AnAnimatedZoomStoppedByAnotherInputReportsItsEnd)
{
    struct Case {
        const char *name;
        // Runs while the animated zoom is still on its way.
        std::function<void()> input;
        std::vector<std::string> expected;
    };
    auto pinch = [&] {
        QTest::touchEvent(scroll.get(), touchScreen()).press(0, QPoint(150, 300)).press(1, QPoint(250, 300));
        // The distance grows from 120 after the first move to 200, enough for a zoom of its own.
        for (int d = 10; d <= 50; d += 10)
            QTest::touchEvent(scroll.get(), touchScreen()).move(0, QPoint(150 - d, 300)).move(1, QPoint(250 + d, 300));
        QTest::touchEvent(scroll.get(), touchScreen()).release(0, QPoint(100, 300)).release(1, QPoint(300, 300));
    };
    // The part that all cases share: the animation starts and makes some progress, then the marker
    // shows where the input came in.
    const std::vector<std::string> began = { "willBeginZooming", "didZoom", "didScroll", "input" };
    auto after = [&](std::vector<std::string> rest) {
        std::vector<std::string> all = began;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    const std::vector<Case> cases = {
        { "a wheel notch",
          [&] {
              const QPointF at(200, 300);
              // One notch down without a modifier scrolls instead of zooming, and the delegate
              // sees it as a short drag.
              QWheelEvent e(at, scroll->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                            Qt::NoScrollPhase, false);
              QApplication::sendEvent(scroll.get(), &e);
          },
          after({ "didEndZooming", "willBeginDragging", "didScroll", "didEndDragging" }) },
        { "a drag", [&] { drag(scroll.get(), QPoint(200, 500), 3, 40, 10, true); },
          after({ "didEndZooming", "willBeginDragging", "didScroll", "didEndDragging" }) },
        { "an animated offset change", [&] { scroll->setContentOffset(QPointF(0, 100), true); },
          after({ "didEndZooming", "didScroll", "didEndScrollingAnimation" }) },
        { "a zoom without animation", [&] { scroll->setZoomScale(3, false); },
          after({ "didEndZooming", "didZoom", "didScroll" }) },
        { "another animated zoom", [&] { scroll->zoomToRect(QRectF(0, 0, 100, 150), true); },
          after({ "didEndZooming", "willBeginZooming", "didZoom", "didScroll", "didEndZooming" }) },
        { "a pinch", pinch, after({ "didEndZooming", "willBeginZooming", "didZoom", "didScroll", "didEndZooming" }) },
    };
    for (const Case &c : cases) {
        scroll->setZoomScale(1, false);
        scroll->setContentOffset(QPointF(0, 0));
        Clock::advance(1000);
        recorder.log.clear();
        // Heads for scale 2 from scale 1. Stepping the clock by only 50 ms leaves it partway.
        scroll->zoomToRect(QRectF(100, 150, 200, 300), true);
        Clock::advance(50);
        const double reached = scroll->zoomScale();
        ASSERT_TRUE(scroll->isZooming()) << c.name;
        // Guards the case itself: if the animation had barely moved or was nearly done, the input
        // would not interrupt anything and the log would prove little.
        ASSERT_GT(reached, 1.05) << c.name;
        ASSERT_LT(reached, 1.95) << c.name;
        recorder.log.push_back("input");
        // Zeroed so that a scale left over from an earlier case cannot pass for this one.
        recorder.endScale = 0;
        c.input();
        // A plain notch starts no zoom of its own, so endScale still holds the scale at which the
        // animation was stopped. It must be exactly the one reached, and isZooming() must already
        // be false inside didEndZooming.
        if (std::string(c.name) == "a wheel notch") {
            EXPECT_DOUBLE_EQ(recorder.endScale, reached) << c.name;
            EXPECT_FALSE(recorder.zoomingAtEnd) << c.name;
        }
        // Lets whatever the input started run to its end before the whole log is compared.
        Clock::advance(1000);
        EXPECT_EQ(recorder.collapsed(), c.expected) << c.name;
        EXPECT_FALSE(scroll->isZooming()) << c.name;
    }
}

TEST_F(ScrollFixture, APinchWhoseViewWentEndsTheZoom)
{
    // A second zoom view that can be destroyed in the middle of a pinch while the regular content
    // stays in place.
    auto *transient = new ZoomContentView(scroll.get());
    transient->setFrame(QRectF(0, 0, 400, 3000));
    recorder.zoomView = transient;
    QTest::touchEvent(scroll.get(), touchScreen()).press(0, QPoint(150, 300)).press(1, QPoint(250, 300));
    for (int d = 10; d <= 50; d += 10)
        QTest::touchEvent(scroll.get(), touchScreen()).move(0, QPoint(150 - d, 300)).move(1, QPoint(250 + d, 300));
    ASSERT_TRUE(scroll->isZooming());
    // Switched back before the delete, so that the delegate never hands out a pointer to a
    // destroyed view.
    recorder.zoomView = content;
    delete transient;
    // The fingers go on moving and lift as if nothing had happened. The view must cope without its
    // zoom view and still report the end.
    QTest::touchEvent(scroll.get(), touchScreen()).move(0, QPoint(90, 300)).move(1, QPoint(310, 300));
    QTest::touchEvent(scroll.get(), touchScreen()).release(0, QPoint(90, 300)).release(1, QPoint(310, 300));
    EXPECT_FALSE(scroll->isZooming());
    // Calling back() on an empty vector is undefined, so the test stops here if nothing was
    // logged.
    ASSERT_FALSE(recorder.log.empty());
    EXPECT_EQ(recorder.log.back(), "didEndZooming");
    // The next zoom is a zoom of its own.
    recorder.log.clear();
    // A zoom left half open by the pinch would show up here as a missing willBeginZooming or an
    // extra end.
    scroll->zoomToRect(QRectF(100, 150, 200, 300), true);
    Clock::advance(1000);
    EXPECT_EQ(recorder.collapsed(), (std::vector<std::string> { "willBeginZooming", "didZoom", "didScroll", "didEndZooming" }));
    EXPECT_FALSE(scroll->isZooming());
}

TEST_F(ScrollFixture, ZoomToRectShowsTheRectCentredAndPinchKeepsTheRange)
{
    // 400 / 200 and 600 / 300 both give scale 2. The rectangle's corner (100, 150) then lies at
    // (200, 300), and the content grows from 400 × 3000 to 800 × 6000.
    scroll->zoomToRect(QRectF(100, 150, 200, 300), false);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 2);
    EXPECT_EQ(scroll->contentOffset(), QPointF(200, 300));
    EXPECT_EQ(scroll->contentSize(), QSizeF(800, 6000));
    // Filling the view's width with 10 units would take scale 40.
    scroll->zoomToRect(QRectF(0, 0, 10, 10), false);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 4);   // clamped to the maximum
}

TEST_F(ScrollFixture, PagingSnapsForwardOnAFastDragAndBackOnASlowShortOne)
{
    scroll->setPagingEnabled(true);
    // The drag covers 100 pixels, far less than half of the 600 pixel page, so only its speed can
    // carry it on to the next page.
    drag(scroll.get(), QPoint(200, 500), 5, 20, 10, false);
    Clock::advance(1000);
    EXPECT_EQ(scroll->contentOffset(), QPointF(0, 600));
    // The same distance at 200 ms a move is slow. It goes from 600 to about 700 and then falls
    // back to 600.
    drag(scroll.get(), QPoint(200, 500), 5, 20, 200, false);
    Clock::advance(1000);
    EXPECT_EQ(scroll->contentOffset(), QPointF(0, 600));
    // The move to the page boundary is reported as a deceleration.
    EXPECT_EQ(recorder.collapsed().back(), "didEndDecelerating");
}

// A canvas with one page view that scrolls and zooms on its own.
TEST_F(ScrollFixture, TheInnermostViewThatCanScrollTakesTheDrag)
{
    auto *page = new ZoomScrollView;
    page->setMaximumZoomScale(4);
    content->addSubview(page);
    page->setFrame(QRectF(0, 0, 400, 600));
    auto *tiles = new LogicalView(page);
    tiles->setFrame(QRectF(0, 0, 400, 600));
    // At scale 1 the page's content is exactly as large as the page, so it has nowhere to scroll
    // and the drag has to pass to the outer view.
    page->setContentSize(QSizeF(400, 600));
    Recorder pageRecorder;
    pageRecorder.zoomView = tiles;
    page->setDelegate(&pageRecorder);

    // The pointer is held before lifting, so the offset moves by exactly 5 × 20 = 100 with no
    // deceleration on top.
    drag(tiles, QPoint(200, 400), 5, 20, 200, true);
    EXPECT_EQ(scroll->contentOffset(), QPointF(0, 100));
    EXPECT_EQ(page->contentOffset(), QPointF(0, 0));

    scroll->setContentOffset(QPointF(0, 0));
    // At scale 2 the content measures 800 by 1200 inside a 400 by 600 page, so the page can now
    // take the drag itself.
    page->setZoomScale(2, false);
    // Read after the zoom, which may have moved the offset. Only the difference made by the drag
    // is checked.
    const QPointF pageOffset = page->contentOffset();
    drag(tiles, QPoint(200, 400), 5, 20, 200, true);
    EXPECT_EQ(scroll->contentOffset(), QPointF(0, 0));
    EXPECT_EQ(page->contentOffset(), pageOffset + QPointF(0, 100));
}

TEST_F(ScrollFixture, PageKeysScrollByAPageOrToAnEnd)
{
    struct Step { int key; double y; };
    // Each step goes on from where the last one ended. End stops at 3000 - 600 = 2400, the largest
    // offset, and PgUp from there gives 1800.
    for (const Step &s : {Step{Qt::Key_PageDown, 600}, Step{Qt::Key_PageDown, 1200}, Step{Qt::Key_End, 2400},
                          Step{Qt::Key_PageUp, 1800}, Step{Qt::Key_Home, 0}}) {
        QTest::keyClick(scroll.get(), Qt::Key(s.key));
        Clock::advance(1000);
        EXPECT_EQ(scroll->contentOffset().y(), s.y) << s.key;
    }
}

TEST_F(ScrollFixture, EachKeyScrollsOrZoomsFromWhereTheViewWas)
{
    struct Case {
        const char *name;
        // Given in zoomed content coordinates, so it is valid only together with zoomFrom: (400,
        // 600) can be reached at scale 2 but not at scale 1.
        QPointF from;
        double zoomFrom;
        std::function<bool()> press;
        QPointF offset;
        double zoom;
        // False means the view ignored the key and left it to its parent.
        bool taken;
    };
    // Builds a function that presses the key later, once the loop has set up the case. Key and
    // modifiers are captured by value because they are gone by then.
    const auto key = [this](Qt::Key k, Qt::KeyboardModifiers m = {}) { return [this, k, m] { return sendKey(k, m); }; };
    const auto standard = [this](QKeySequence::StandardKey k) {
        return [this, k] {
            const QKeyCombination c = QKeySequence::keyBindings(k).value(0)[0];
            return sendKey(c.key(), c.keyboardModifiers());
        };
    };
    // The view is 400 × 600 over content 400 × 3000 at zoom 1.
    const std::vector<Case> cases = {
        {"PgDn moves down a view's height", {0, 0}, 1, key(Qt::Key_PageDown), {0, 600}, 1, true},
        {"PgUp moves up a view's height", {0, 1200}, 1, key(Qt::Key_PageUp), {0, 600}, 1, true},
        {"Space is PgDn", {0, 0}, 1, key(Qt::Key_Space), {0, 600}, 1, true},
        {"Shift+Space is PgUp", {0, 1200}, 1, key(Qt::Key_Space, Qt::ShiftModifier), {0, 600}, 1, true},
        {"Down moves a line", {0, 0}, 1, key(Qt::Key_Down), {0, 60}, 1, true},
        {"Up moves a line back", {0, 120}, 1, key(Qt::Key_Up), {0, 60}, 1, true},
        {"Home goes to the top", {0, 1200}, 1, key(Qt::Key_Home), {0, 0}, 1, true},
        {"End goes to the bottom", {0, 0}, 1, key(Qt::Key_End), {0, 2400}, 1, true},
        {"PgDn at the bottom goes on to the parent", {0, 2400}, 1, key(Qt::Key_PageDown), {0, 2400}, 1, false},
        {"Up at the top goes on to the parent", {0, 0}, 1, key(Qt::Key_Up), {0, 0}, 1, false},
        {"Right over content no wider than the view goes on", {0, 0}, 1, key(Qt::Key_Right), {0, 0}, 1, false},
        {"Ctrl+PgDn is not a scroll key", {0, 0}, 1, key(Qt::Key_PageDown, Qt::ControlModifier), {0, 0}, 1, false},
        {"Zoom In zooms a notch about the middle", {0, 0}, 1, standard(QKeySequence::ZoomIn), {50, 75}, 1.25, true},
        {"Zoom Out zooms a notch out about the middle", {50, 75}, 1.25, standard(QKeySequence::ZoomOut), {0, 0}, 1, true},
        {"Ctrl+0 zooms back to scale 1", {400, 600}, 2, key(Qt::Key_0, Qt::ControlModifier), {0, 150}, 1, true},
        {"Right scrolls a line sideways when zoomed", {0, 0}, 2, key(Qt::Key_Right), {60, 0}, 2, true},
        {"Zoom In at the maximum zooms no further", {0, 0}, 4, standard(QKeySequence::ZoomIn), {0, 0}, 4, true},
    };
    // Zooms keep the view's middle in place. Zoom In from (0, 0) takes the middle (200, 300) to
    // (250, 375) at 1.25, so the offset becomes (50, 75). Ctrl+0 from (400, 600) at scale 2 has
    // content point (300, 450) in the middle, which asks for (100, 150); the content is then no
    // wider than the view, so x is held at 0 and the result is (0, 150).
    for (const Case &c : cases) {
        scroll->setZoomScale(c.zoomFrom, false);
        scroll->setContentOffset(c.from);
        Clock::advance(1000);
        // A start that was clamped or moved would make the expected end meaningless, so the test
        // stops here.
        ASSERT_EQ(scroll->contentOffset(), c.from) << c.name;
        EXPECT_EQ(c.press(), c.taken) << c.name;
        // Long enough both for a scroll animation and for the pause that ends a key zoom, so
        // isZooming() must be false below.
        Clock::advance(1000);
        EXPECT_EQ(scroll->contentOffset(), c.offset) << c.name;
        EXPECT_DOUBLE_EQ(scroll->zoomScale(), c.zoom) << c.name;
        EXPECT_FALSE(scroll->isZooming()) << c.name;
    }
}

TEST_F(ScrollFixture, PagesKeysAtKeyRepeatSpeedAddUp)
{
    // 20 pages of 600 reach 12000, which the usual height of 3000 would cut off. The frame and the
    // content size are changed together.
    content->setFrame(QRectF(0, 0, 400, 30000));
    scroll->setContentSize(QSizeF(400, 30000));
    // 20 presses 50 ms apart (faster than one 300 ms animation) and 20 a second apart end
    // at the same place: each press goes on from where the one before was going.
    for (int apart : {50, 1000}) {
        scroll->setContentOffset(QPointF(0, 0));
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(scroll.get(), Qt::Key_PageDown);
            Clock::advance(apart);
        }
        // Lets the animation of the last press finish; at 50 ms apart it is still running here.
        Clock::advance(1000);
        EXPECT_EQ(scroll->contentOffset(), QPointF(0, 20 * 600)) << apart << " ms apart";
        for (int i = 0; i < 10; ++i) {
            QTest::keyClick(scroll.get(), Qt::Key_Up);
            Clock::advance(apart);
        }
        Clock::advance(1000);
        // Ten lines of 60 take 600 off the 12000, which leaves 11400.
        EXPECT_EQ(scroll->contentOffset(), QPointF(0, 20 * 600 - 10 * 60)) << apart << " ms apart";
    }
}

TEST_F(ScrollFixture, ContentThatScrollsOnlySidewaysPagesSideways)
{
    // The content is ten views wide and exactly one view high, so sideways is the only way to
    // scroll.
    content->setFrame(QRectF(0, 0, 4000, 600));
    scroll->setContentSize(QSizeF(4000, 600));
    scroll->setPagingEnabled(true);
    struct Step { Qt::Key key; double x; };
    // In paging an arrow moves a page too, so that the view stays on its pages.
    for (const Step &s : {Step{Qt::Key_PageDown, 400}, Step{Qt::Key_Right, 800}, Step{Qt::Key_Space, 1200},
                          Step{Qt::Key_Left, 800}, Step{Qt::Key_PageUp, 400}, Step{Qt::Key_End, 3600}, Step{Qt::Key_Home, 0}}) {
        QTest::keyClick(scroll.get(), s.key);
        Clock::advance(1000);
        EXPECT_EQ(scroll->contentOffset(), QPointF(s.x, 0)) << s.key;
    }
    EXPECT_FALSE(sendKey(Qt::Key_Down)) << "nothing to scroll vertically";
}

// --- geometry ---

TEST(ViewGeometry, AZoomedChildKeepsItsBoundsAndGetsAZoomedWidget)
{
    ZoomScrollView canvas;
    canvas.resize(400, 600);
    auto *content = new ZoomContentView(&canvas);
    content->setFrame(QRectF(0, 0, 400, 1000));
    canvas.setContentSize(QSizeF(400, 1000));
    canvas.setMaximumZoomScale(5);
    Recorder r;
    r.zoomView = content;
    canvas.setDelegate(&r);
    auto *page = new ZoomScrollView;
    content->addSubview(page);
    // A frame is given in the coordinates of the parent's content at scale 1; zooming the canvas
    // does not change it.
    page->setFrame(QRectF(20, 100, 300, 400));
    auto *tiles = new LogicalView(page);
    tiles->setFrame(QRectF(0, 0, 300, 400));
    page->setContentSize(QSizeF(300, 400));
    page->setMaximumZoomScale(5);
    Recorder pr;
    pr.zoomView = tiles;
    page->setDelegate(&pr);
    canvas.show();

    canvas.setZoomScale(3, false);
    canvas.setContentOffset(QPointF(30, 250));
    // The canvas zoom must not reach the page's own coordinates: its bounds stay 300 by 400 while
    // the real widget below is three times as large.
    EXPECT_EQ(page->bounds().size(), QSizeF(300, 400));
    // The frame's corner (20, 100) times 3 is (60, 300). Less the canvas offset (30, 250) that
    // puts the widget at (30, 50).
    EXPECT_EQ(page->geometry(), QRect(60 - 30, 300 - 250, 900, 1200));
    EXPECT_DOUBLE_EQ(page->pixelScale(), 3);

    page->setZoomScale(2, false);
    page->setContentOffset(QPointF(50, 60));
    EXPECT_EQ(tiles->bounds().size(), QSizeF(300, 400));
    // The frame is in the page's coordinates, so it shows the page's zoom of 2 but not the
    // canvas's 3. pixelScale() takes in both: 2 × 3 = 6.
    EXPECT_EQ(tiles->frame(), QRectF(0, 0, 600, 800));
    EXPECT_DOUBLE_EQ(tiles->pixelScale(), 6);
    const QPointF inTiles(12.5, 40);
    // With numbers: (12.5, 40) doubles to (25, 80), less (50, 60) is (-25, 20), plus (20, 100) is
    // (-5, 120), and times 3 is (-15, 360). The canvas offset (30, 250) is not subtracted, because
    // a point in a scroll view counts from its content's origin and not from its visible corner.
    const QPointF inCanvas = ViewGeometry::convertPoint(inTiles, tiles, &canvas);
    // tiles -> page (x2, minus its offset) -> content (plus frame) -> canvas (x3)
    EXPECT_EQ(inCanvas, (QPointF(12.5, 40) * 2 - QPointF(50, 60) + QPointF(20, 100)) * 3);
    EXPECT_EQ(ViewGeometry::convertPoint(inCanvas, &canvas, tiles), inTiles);
    // Converting only as far as the content leaves out the canvas zoom, so the size is 300 × 400
    // doubled.
    EXPECT_EQ(ViewGeometry::convertRect(tiles->bounds(), tiles, content), QRectF(20 - 50, 100 - 60, 600, 800));
}

TEST(ViewGeometry, ALongCanvasAtZoom20HasNoOversizedWidget)
{
    ZoomScrollView canvas;
    canvas.resize(1024, 768);
    auto *content = new ZoomContentView(&canvas);
    // A page as wide as the canvas in the proportion 8.5 to 11, about 1325.18 high.
    const QSizeF letter(1024, 1024 * 11 / 8.5);
    std::vector<LogicalView *> pages;
    // 700 pages make the content about 18.55 million pixels high at scale 20. Qt's widget limit is
    // 16,777,215, so with clearly fewer pages the test would no longer reach the case it is about.
    for (int i = 0; i < 700; ++i) {
        auto *p = new LogicalView;
        content->addSubview(p);
        p->setFrame(QRectF(QPointF(0, i * letter.height()), letter));
        pages.push_back(p);
    }
    content->setFrame(QRectF(0, 0, letter.width(), 700 * letter.height()));
    canvas.setContentSize(content->frame().size());
    canvas.setMaximumZoomScale(20);
    Recorder r;
    r.zoomView = content;
    canvas.setDelegate(&r);
    canvas.show();
    canvas.setZoomScale(20, false);
    // Goes to the very end, where coordinates are largest and rounding errors would show most.
    canvas.setContentOffset(canvas.maximumContentOffset());
    EXPECT_GT(canvas.contentSize().height(), double(QWIDGETSIZE_MAX));

    int shown = 0;
    // findChildren goes through all levels, so hidden pages are held to the size limit as well as
    // the visible one.
    for (QWidget *w : canvas.findChildren<QWidget *>()) {
        EXPECT_LE(w->width(), QWIDGETSIZE_MAX);
        EXPECT_LE(w->height(), QWIDGETSIZE_MAX);
        if (w->isVisible()) ++shown;
    }
    // A page is about 26,500 pixels high at this scale and the view only 768, so at the bottom the
    // last page alone is in sight.
    EXPECT_EQ(shown, 1);
    LogicalView *last = pages.back();
    ASSERT_TRUE(last->isVisible());
    EXPECT_EQ(last->frame(), QRectF(QPointF(0, 699 * letter.height()), letter));
    const QRectF inCanvas = ViewGeometry::convertRect(last->bounds(), last, &canvas);
    // The widget's place must be what the public conversions give: the page's bounds in canvas
    // coordinates, then mapped to the widget and rounded to whole pixels.
    EXPECT_EQ(last->geometry(), ViewGeometry::pixelRect(canvas.logicalToWidget().mapRect(inCanvas)));
    // At the largest offset the last page ends exactly at the lower edge of the view.
    EXPECT_EQ(last->geometry().bottom() + 1, 768);
    EXPECT_EQ(last->height(), qRound(letter.height() * 20));
}
}
