/*
 * Checks the zoom and scroll positions that the viewer's scroll view works out, and a hit view
 * that paints its rectangles small and is stretched back. The scroll tests share a 400 × 600 view
 * over 400 × 1200 content, with a delegate that names the object to zoom. The clock is driven by
 * hand, so animated zooms and fades finish only when a test advances it, and results are read
 * after that. The device profile is shared by the whole process, so whatever changes it has to be
 * followed by a reset.
 */
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/DeviceProfile.h"
#include "viewer/QYLHitView.h"
#include "viewer/QYLScrollView.h"
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {
class ZoomTarget : public ZoomScrollViewDelegate {
public:
    // Not owned. A test can point it at another view before zooming, as the flash test does.
    QObject *view = nullptr;
    QObject *viewForZoomingInScrollView(ZoomScrollView *) override { return view; }
};

class Viewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Manual time starts before the view exists, so nothing it does runs on the real clock.
        Clock::setManual(true);
        scroll = std::make_unique<QYLScrollView>();
        scroll->resize(400, 600);
        content = new ZoomContentView(scroll.get());
        content->setFrame(QRectF(0, 0, 400, 1200));
        scroll->setContentSize(QSizeF(400, 1200));
        scroll->setMaximumZoomScale(10);
        target.view = content;
        scroll->setDelegate(&target);
        scroll->show();
    }
    void TearDown() override
    {
        // Destroyed explicitly while its delegate is still alive: target is declared later, so it
        // would otherwise go first.
        scroll.reset();
        DeviceProfile::resetToMachine();
        Clock::setManual(false);
    }
    void useIdiom(DeviceProfile::Idiom idiom)
    {
        DeviceProfile p = DeviceProfile::current();
        p.idiom = idiom;
        DeviceProfile::setCurrent(p);
    }
    std::unique_ptr<QYLScrollView> scroll;
    ZoomContentView *content = nullptr;
    ZoomTarget target;
};

TEST_F(Viewer, LockingTwiceAndUnlockingOnceRestoresTheEarlierRange)
{
    scroll->setMinimumZoomScale(0.5);
    scroll->setLockZoom(true);
    EXPECT_EQ(scroll->maximumZoomScale(), 1);
    EXPECT_EQ(scroll->minimumZoomScale(), 1);
    // The second lock must not save the locked range of 1 to 1 over the real one, or the single
    // unlock would restore that instead of 0.5 to 10.
    scroll->setLockZoom(true);
    scroll->setLockZoom(false);
    EXPECT_FALSE(scroll->isLockZoom());
    EXPECT_EQ(scroll->maximumZoomScale(), 10);
    EXPECT_EQ(scroll->minimumZoomScale(), 0.5);
}

TEST_F(Viewer, ValidateContentOffsetClampsToTheContent)
{
    struct Case { QSizeF content; QPointF offset; QPointF expected; };
    // The largest offset is content size less view size, and never below 0. Height 1200 - 600
    // stops 900 at 600, and width 800 - 400 stops 500 at 400.
    const Case cases[] = {
        {{400, 1200}, {0, 300}, {0, 300}},
        {{400, 1200}, {0, 900}, {0, 600}},
        {{400, 1200}, {-20, -5}, {0, 0}},
        {{800, 1200}, {500, 100}, {400, 100}},
        {{200, 300}, {50, 70}, {0, 0}},   // content smaller than the bounds
    };
    for (const Case &c : cases) {
        scroll->setContentSize(c.content);
        EXPECT_EQ(scroll->validateContentOffset(c.offset), c.expected) << c.content.width() << "x" << c.content.height();
    }
}

TEST_F(Viewer, SmartZoomGoesToTheBlockTheSquareOrBackOut)
{
    struct Case {
        DeviceProfile::Idiom idiom;
        double zoomBefore;
        QPointF offsetBefore;
        QRectF rect;
        QPointF touch;
        double zoomAfter;
        QPointF offsetAfter;
    };
    using I = DeviceProfile::Idiom;
    // The zoom is the view's width over the target's: 400 / 100 = 4, 400 / 350, and 400 / 200 = 2.
    // The offset then centres the target and is clamped: on the phone the square's middle is at y
    // 260, so 260 * 4 - 300 = 740.
    const Case cases[] = {
        // Blank paper near the left edge: a square at x 0 (100 on a phone, 350 on a tablet).
        {I::Phone, 1, {0, 0}, QRectF(), {30, 260}, 4, {0, 210 * 4 + 50 * 4 - 300}},
        {I::Tablet, 1, {0, 0}, QRectF(), {30, 260}, 400.0 / 350, {0, 0}},   // its centre sits above mid-screen
        // A text block at zoom 1: zoom to it.
        {I::Phone, 1, {0, 0}, QRectF(50, 100, 200, 100), {100, 150}, 2, {150 * 2 - 200, 0}},
        // Zoomed with most of the block in view: back out to 1.
        {I::Phone, 2, {0, 0}, QRectF(50, 100, 150, 100), {100, 150}, 1, {0, 0}},
        // Zoomed with an empty rect: back out too.
        {I::Tablet, 3, {100, 100}, QRectF(), {100, 150}, 1, {0, 0}},
    };
    for (const Case &c : cases) {
        useIdiom(c.idiom);
        // All cases share one scroll view, so each sets its own starting zoom and offset, without
        // animation.
        scroll->setZoomScale(c.zoomBefore, false);
        scroll->setContentOffset(c.offsetBefore);
        scroll->smartZoomToRect(c.rect, c.touch, c.rect.isEmpty() ? QRectF() : c.rect.adjusted(-10, -10, 10, 10));
        Clock::advance(1000);
        EXPECT_NEAR(scroll->zoomScale(), c.zoomAfter, 1e-9) << c.touch.x() << " " << c.zoomBefore;
        EXPECT_NEAR(scroll->contentOffset().x(), c.offsetAfter.x(), 1e-6);
        EXPECT_NEAR(scroll->contentOffset().y(), c.offsetAfter.y(), 1e-6);
    }
}

TEST_F(Viewer, SmartZoomFlashesTheHintAndTheFlashFadesAway)
{
    auto *page = new LogicalView(scroll.get());
    page->setFrame(QRectF(0, 0, 400, 1200));
    target.view = page;
    scroll->smartZoomToRect(QRectF(50, 100, 200, 100), QPointF(100, 150), QRectF(40, 90, 220, 120));
    auto *flash = page->findChild<LogicalView *>(QStringLiteral("QYLScrollViewFlash"));
    ASSERT_NE(flash, nullptr);
    EXPECT_EQ(flash->frame(), QRectF(40, 90, 220, 120));
    EXPECT_TRUE(flash->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Steps past the delay and the whole fade, with 100 ms to spare; the deferred delete is then
    // sent by hand so the lookup can find nothing.
    Clock::advance(QYLScrollView::kFlashDelayMs + QYLScrollView::kFlashFadeMs + 100);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page->findChild<LogicalView *>(QStringLiteral("QYLScrollViewFlash")), nullptr);
}

TEST_F(Viewer, ZoomToPointCentresThePointAtTheScale)
{
    scroll->zoomToPoint(QPointF(200, 400), 5, false);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 5);
    // The point is scaled, then half the view is taken off: 1000 - 200 = 800 and 2000 - 300 =
    // 1700.
    EXPECT_EQ(scroll->contentOffset(), QPointF(200 * 5 - 200, 400 * 5 - 300));
    scroll->zoomOut();
    Clock::advance(1000);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 1);
}

class Selection : public QYLHitViewDelegate {
public:
    QSizeF originalSizeHitView(QYLHitView *) override { return {400, 600}; }
    int numberOfRectInHitView(QYLHitView *) override { return 1; }
    QRectF hitView(QYLHitView *, int) override { return {100, 100, 100, 100}; }
};

TEST(HitView, ANarrowHitViewPaintsSmallAndIsStretchedBack)
{
    DeviceProfile p = DeviceProfile::current();
    p.screenScale = 1;
    DeviceProfile::setCurrent(p);
    QYLHitView hit(QRectF(0, 0, 200, 300));
    Selection selection;
    hit.setDelegate(&selection);
    hit.refresh();
    // The view is 200 wide for an original of 400, so the picture is half size. With the screen
    // scale fixed at 1 its pixels equal the widget's units.
    EXPECT_EQ(hit.imageView()->image().size(), QSize(200, 300));   // k = 2
    EXPECT_EQ(hit.imageView()->geometry(), QRect(0, 0, 200, 300));
    hit.resize(400, 600);
    QImage shot(400, 600, QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    // Only the children are drawn, without the widget's background, so areas outside the selection
    // stay transparent.
    hit.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    // The rectangle covers 100 to 200 both ways once stretched back, so 150 is its middle and 50
    // is well outside.
    const QColor inside = shot.pixelColor(150, 150), outside = shot.pixelColor(50, 50);
    EXPECT_GT(inside.blue(), inside.red());
    EXPECT_NEAR(inside.alphaF(), 0.2, 0.02);
    EXPECT_EQ(outside.alpha(), 0);
    // This test has no fixture to put the profile back, so it does so itself.
    DeviceProfile::resetToMachine();
}
}
