// The page overlay view: its backing image (the overlay image, the drawables, the previous
// backing for a drawable that changed in part), its content scale, and the keys it turns
// into notifications before Qt's focus chain sees them; the invisible portrait view.
#include "platform/NotificationCenter.h"
#include "platform/graphics/QYLColor.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "viewer/QYLPageOverlayView.h"
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Fills one rectangle with one colour. The partial flag is what isNeedDisplayInRect() answers, and
// it decides whether the view keeps its earlier pixels or starts clear.
struct Box : QYLDrawable {
    QRectF rect;
    QYLColor colour;
    bool partial = false;
    Box(QRectF r, QYLColor c, bool p = false) : rect(r), colour(c), partial(p) { }
    void drawInContext(QYLDrawingContext &context) override
    {
        context.setFillColor(colour);
        context.fillRect(rect);
    }
    bool isDrawBorder() const override { return false; }
    bool isNeedDisplayInRect() const override { return partial; }
};

// Reads the backing at a point in view coordinates. At a ratio of 2 the point (20, 20) is pixel
// (40, 40).
QColor at(const QImage &image, QPointF point)
{
    const double s = image.devicePixelRatio();
    return image.pixelColor(int(point.x() * s), int(point.y() * s));
}

} // namespace

TEST(PageOverlayView, AnEmptyListWithAnOverlayImageShowsOnlyTheImageAndThePaintShowsTheBacking)
{
    QWidget host;
    host.resize(100, 100);
    auto *view = new QYLPageOverlayView(QRectF(0, 0, 100, 100), &host);
    view->setGeometry(0, 0, 100, 100);
    // Only 10 pixels wide in a view of 100, so the probe at (2, 97) finds green only if the image
    // is stretched and not drawn at its own size.
    QImage green(10, 10, QImage::Format_ARGB32_Premultiplied);
    green.fill(QColor(0, 200, 0));
    view->setOverlayImage(green);
    view->setScaleFactor(1);
    EXPECT_EQ(at(view->backing(), QPointF(50, 50)), QColor(0, 200, 0));
    EXPECT_EQ(at(view->backing(), QPointF(2, 97)), QColor(0, 200, 0)) << "stretched over the bounds";
    host.show();
    // The checks before this read the backing itself; this one goes through the widget's painting.
    EXPECT_EQ(view->grab().toImage().pixelColor(50, 50), QColor(0, 200, 0));
}

TEST(PageOverlayView, ADrawableThatChangedInPartKeepsTheEarlierPixelsAndAFullOneClearsThem)
{
    QYLPageOverlayView view(QRectF(0, 0, 100, 100));
    // Twice the view's size of 100 gives the backing width of 200 checked below.
    view.setScaleFactor(2);
    view.setDrawables({ std::make_shared<Box>(QRectF(0, 0, 40, 40), QYLColor::rgb(1, 0, 0)) });
    view.setNeedsDisplay();
    EXPECT_EQ(at(view.backing(), QPointF(20, 20)), QColor(255, 0, 0));
    EXPECT_EQ(view.backing().width(), 200) << "at the scale factor";

    // The new box covers 60 to 90 and the red one is no longer in the list, so red at (20, 20) can
    // only come from the previous backing.
    view.setDrawables({ std::make_shared<Box>(QRectF(60, 60, 30, 30), QYLColor::rgb(0, 0, 1), true) });
    view.setNeedsDisplay();
    EXPECT_EQ(at(view.backing(), QPointF(20, 20)), QColor(255, 0, 0)) << "the earlier drawing stays";
    EXPECT_EQ(at(view.backing(), QPointF(75, 75)), QColor(0, 0, 255));

    // The same box without the partial flag: the earlier pixels must go, leaving (20, 20) fully
    // transparent.
    view.setDrawables({ std::make_shared<Box>(QRectF(60, 60, 30, 30), QYLColor::rgb(0, 0, 1)) });
    view.setNeedsDisplay();
    EXPECT_EQ(at(view.backing(), QPointF(20, 20)).alpha(), 0) << "a full redraw starts clear";
    // The transform maps page space to the view.
    view.setOverlayCTM(QTransform::fromTranslate(-60, -60));
    view.setNeedsDisplay();
    EXPECT_EQ(at(view.backing(), QPointF(10, 10)), QColor(0, 0, 255));
}

TEST(PageOverlayView, TheContentScaleChangesOnlyThroughTheScaleFactor)
{
    QYLPageOverlayView view(QRectF(0, 0, 10, 10));
    view.setScaleFactor(2);
    // A differing value set directly is ignored and the scale stays at 2. Only setScaleFactor()
    // moves it, as the last step shows with 1.5.
    view.setContentScaleFactor(3);
    EXPECT_EQ(view.contentScaleFactor(), 2);
    view.setContentScaleFactor(2);
    EXPECT_EQ(view.contentScaleFactor(), 2);
    view.setScaleFactor(1.5);
    EXPECT_EQ(view.contentScaleFactor(), 1.5);
}

TEST(PageOverlayView, TabSpaceAndReturnPostTheirNoticesBeforeTheFocusChainAndALetterNone)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *overlay = new QYLPageOverlayView(QRectF(0, 0, 100, 40));
    overlay->setMinimumSize(100, 40);
    // Gives Tab somewhere to go. Without a second widget that takes focus, the overlay would keep
    // it anyway and the focus check would prove nothing.
    auto *field = new QLineEdit;
    layout->addWidget(overlay);
    layout->addWidget(field);
    window.show();
    // Keyboard focus needs an active window, and it may arrive only with later events, hence the
    // wait below.
    QApplication::setActiveWindow(&window);
    overlay->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->hasFocus(); }));

    QStringList posted;
    NotificationCenter &centre = NotificationCenter::defaultCenter();
    QList<NotificationCenter::Token> tokens;
    // Each observer appends the name it was registered for. They hold a reference to the local
    // list, so they are removed before the test ends.
    for (const char *name : { "SELECT_SPACE_ON_KEYBOARD", "SELECT_ENTER_ON_KEYBOARD", "PAGE_FIRST_RESPONDER" })
        tokens << centre.addObserver(QString::fromLatin1(name), {}, [&posted, name](const QYLNotification &) { posted << name; });

    struct Case { Qt::Key key; QStringList expected; };
    const QList<Case> cases = {
        { Qt::Key_Tab, { "PAGE_FIRST_RESPONDER" } },
        { Qt::Key_Space, { "SELECT_SPACE_ON_KEYBOARD" } },
        { Qt::Key_Return, { "SELECT_ENTER_ON_KEYBOARD" } },
        { Qt::Key_Enter, { "SELECT_ENTER_ON_KEYBOARD" } },
        { Qt::Key_A, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.key));
        posted.clear();
        QTest::keyClick(overlay, c.key);
        // The whole list is compared, so a notice posted twice for one click, or a second one
        // beside it, fails as well.
        EXPECT_EQ(posted, c.expected);
        EXPECT_TRUE(overlay->hasFocus()) << "the focus chain did not move on";
    }
    for (NotificationCenter::Token t : tokens) centre.removeObserver(t);
}

TEST(PortraitViewController, IsInvisibleAndNeverTurnsFromPortrait)
{
    PortraitViewController controller;
    EXPECT_EQ(controller.alpha(), 0);
    EXPECT_TRUE(controller.prefersStatusBarHidden());
    EXPECT_TRUE(controller.shouldAutorotateToInterfaceOrientation(1));
    for (int o : { 2, 3, 4 }) EXPECT_FALSE(controller.shouldAutorotateToInterfaceOrientation(o));
    // The value is a bit mask: 2 is 1 << 1, the bit for orientation 1 alone, in line with the
    // refusals of 2, 3 and 4 above.
    EXPECT_EQ(controller.supportedInterfaceOrientations(), 2);
    // Mouse events go through to whatever lies beneath, so the invisible view doesn't block input.
    EXPECT_TRUE(controller.testAttribute(Qt::WA_TransparentForMouseEvents));
}
