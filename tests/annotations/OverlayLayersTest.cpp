// The overlay layers: their drawable lists, the editing overlay's drawable, tile and
// redrawing over its previous backing, the border layers' outlines and the blinking.
#include "annotations/layers/QYLAnnotationDrawable.h"
#include "annotations/layers/QYLBorderLayer.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "annotations/layers/QYLOverlayLayer.h"
#include "model/QYLTileImage.h"
#include "platform/Clock.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

// A drawer that fills a square of page space in a colour; it may ask to be drawn over what
// the overlay showed before.
class SquareDrawer : public QYLAnnotationDrawer {
public:
    // The border flag goes to the base drawer and defaults to true, so a square gets an outline
    // from a border layer unless a test asks for none.
    SquareDrawer(const QRectF &rect, QColor color, bool border = true) : m_square(rect), m_color(color)
    {
        setDrawBorder(border);
    }
    // Fills in page units and leaves the mapping to the context: at scale 2 a square from 10 to 30
    // lands on backing pixels 20 to 60.
    void drawInContext(QYLDrawingContext *context) override
    {
        context->painter()->fillRect(m_square, m_color);
    }
    // The outline runs 4 units outside the square, so QRectF(10, 10, 20, 20) is outlined from 6 to
    // 34. The pixel positions in the border tests are worked out from this margin and change with
    // it.
    QPainterPath newDrawBorderPathRef() const override
    {
        QPainterPath path;
        path.addRect(m_square.adjusted(-4, -4, 4, 4));
        return path;
    }
    // Ignores the rectangle it is asked about. True makes the editing overlay keep its previous
    // backing under the new drawing.
    bool isNeedDisplayInRect(const QRectF &) const override { return m_overDraw; }
    // Public so that a test can move the square after its drawable has been handed to a layer.
    QRectF m_square;
    QColor m_color;
    bool m_overDraw = false;
};

// Each call makes a new drawable with its own drawer, so two calls with equal arguments still give
// different pointers, which the tests compare by identity.
std::shared_ptr<QYLAnnotationDrawable> square(const QRectF &rect, QColor color = Qt::red, bool border = true)
{
    return std::make_shared<QYLAnnotationDrawable>(std::make_shared<SquareDrawer>(rect, color, border), nullptr);
}
// The cast is unchecked, so pass only drawables made by square(), whose drawer is known to be a
// SquareDrawer.
SquareDrawer &drawerOf(const std::shared_ptr<QYLAnnotationDrawable> &drawable)
{
    return static_cast<SquareDrawer &>(*drawable->drawer());
}

QColor pixel(const QImage &image, int x, int y) { return image.pixelColor(x, y); }
// The colour tests use thresholds, not exact values, so that antialiased or blended pixels still
// count. isBlue accepts a lower alpha than the other two because it also has to find thin outline
// strokes.
bool isRed(const QColor &c) { return c.alpha() > 200 && c.red() > 200 && c.green() < 60 && c.blue() < 60; }
bool isGreen(const QColor &c) { return c.alpha() > 200 && c.green() > 100 && c.red() < 60 && c.blue() < 60; }
bool isBlue(const QColor &c) { return c.alpha() > 100 && c.blue() > 150 && c.red() < 60; }
// Scans the whole image, so a result of 0 proves that no outline was drawn anywhere, not just that
// one probed pixel missed it.
int bluePixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += isBlue(image.pixelColor(x, y));
    return n;
}

const QRectF kFrame(0, 0, 100, 100);

} // namespace

// Follows hasChange through a series of lists on one layer, where each step depends on the list
// left by the one before.
TEST(OverlayLayer, DrawableListChanges)
{
    QYLOverlayLayer layer;
    EXPECT_FALSE(layer.hasChange());
    layer.setDrawables({});
    EXPECT_FALSE(layer.hasChange()) << "empty to empty";
    const auto a = square(QRectF(10, 10, 10, 10));
    const auto b = square(QRectF(30, 30, 10, 10));
    layer.setDrawables({ a });
    EXPECT_TRUE(layer.hasChange());
    layer.setDrawables({ a, b });
    EXPECT_TRUE(layer.hasChange());
    layer.setDrawables({});
    EXPECT_TRUE(layer.hasChange()) << "emptied";
    layer.setDrawables({});
    // Setting an empty list over an empty one turns the flag off, although the call before had
    // left it on. Repeating a list with content, as below, leaves the flag alone.
    EXPECT_FALSE(layer.hasChange());
    layer.setDrawables({ b });
    // The flag has to be on here, or the repeat below could not show that it is kept.
    ASSERT_TRUE(layer.hasChange());
    // The same list again changes nothing: hasChange keeps its value.
    layer.setDrawables({ b });
    EXPECT_TRUE(layer.hasChange());
    EXPECT_EQ(layer.drawables().size(), 1u);
}

TEST(OverlayLayer, TransparentChildWithBackingAtItsScale)
{
    QWidget tile;
    tile.resize(200, 200);
    // The tile owns the layer as its Qt parent, so the test never deletes it.
    auto *layer = new QYLOverlayLayer(&tile);
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(layer->focusPolicy(), Qt::NoFocus);
    // A frame of 100 by 100 units at scale 2 gives the backing of 200 by 200 device pixels
    // expected below.
    layer->setFrame(kFrame, 2, QTransform());
    // The image is only 10 by 10, yet green is expected at pixel (150, 150), which is page point
    // (75, 75): the overlay image has to cover the frame and not just its own size.
    layer->setOverlayImage([] {
        QImage green(10, 10, QImage::Format_ARGB32);
        green.fill(Qt::green);
        return green;
    }());
    layer->setDrawables({ square(QRectF(10, 10, 20, 20)) });
    EXPECT_TRUE(layer->backing().isNull());
    layer->setNeedsDisplay();
    layer->displayIfNeeded();
    const QImage backing = layer->backing();
    ASSERT_EQ(backing.size(), QSize(200, 200));
    EXPECT_EQ(backing.devicePixelRatio(), 2);
    // Pixels are device pixels: (40, 40) is page point (20, 20), inside the square, which also
    // shows that drawables are painted over the overlay image.
    EXPECT_TRUE(isRed(pixel(backing, 40, 40)));
    EXPECT_TRUE(isGreen(pixel(backing, 150, 150)));
    // Nothing redraws on its own: a changed list shows after the next setNeedsDisplay.
    layer->setDrawables({ square(QRectF(60, 60, 20, 20)) });
    layer->displayIfNeeded();
    EXPECT_TRUE(isRed(pixel(layer->backing(), 40, 40)));
    layer->setNeedsDisplay();
    layer->displayIfNeeded();
    // Green is back where the first square was, so a redraw starts afresh and does not paint over
    // the old backing.
    EXPECT_TRUE(isGreen(pixel(layer->backing(), 40, 40)));
    EXPECT_TRUE(isRed(pixel(layer->backing(), 140, 140)));
    // Scales: another contents scale than the scale factor is ignored.
    layer->setContentScaleFactor(3);
    EXPECT_EQ(layer->contentsScale(), 2);
    // The scale factor has to change first. Only then does a contents scale of 1 match it and get
    // accepted.
    layer->setScaleFactor(1);
    layer->setContentScaleFactor(1);
    EXPECT_EQ(layer->contentsScale(), 1);
}

TEST(OverlayLayer, CacheIsASecondImageUsedOnlyWhenOn)
{
    QYLOverlayLayer layer;
    layer.setFrame(kFrame, 1, QTransform());
    layer.setDrawables({ square(QRectF(10, 10, 20, 20)) });
    // Turning the cache on does not allocate it. The working order is prepareCache(), then
    // drawToCache(), then display().
    layer.setUseCache(true);
    // No cache: drawToCache draws nothing, display draws the content directly.
    layer.drawToCache();
    EXPECT_FALSE(layer.hasCache());
    layer.display();
    EXPECT_TRUE(isRed(pixel(layer.backing(), 15, 15)));
    layer.prepareCache();
    ASSERT_TRUE(layer.hasCache());
    // A prepared cache exists but counts as empty until drawToCache() has filled it, so hasCache
    // and isCacheEmpty answer different questions.
    EXPECT_TRUE(layer.isCacheEmpty());
    layer.drawToCache();
    EXPECT_FALSE(layer.isCacheEmpty());
    // The cache is shown even after the list changed, until it is cleared.
    layer.setDrawables({ square(QRectF(60, 60, 20, 20)) });
    layer.display();
    EXPECT_TRUE(isRed(pixel(layer.backing(), 15, 15)));
    EXPECT_FALSE(isRed(pixel(layer.backing(), 65, 65)));
    layer.clearCache();
    EXPECT_TRUE(layer.isCacheEmpty());
    layer.display();
    EXPECT_FALSE(isRed(pixel(layer.backing(), 15, 15)));
    // A new frame frees it.
    layer.drawToCache();
    // The frame and scale are the same as before, and the cache is still freed: the call itself
    // drops it, not a difference in size. drawToCache() does not bring it back, and display() then
    // draws the current list directly.
    layer.setFrame(kFrame, 1, QTransform());
    EXPECT_FALSE(layer.hasCache());
    layer.drawToCache();
    EXPECT_FALSE(layer.hasCache());
    layer.display();
    EXPECT_TRUE(isRed(pixel(layer.backing(), 65, 65)));
}

TEST(OverlayLayer, BlinksOnThePlatformClockUntilStopped)
{
    // With the manual clock, time moves only through advance(), so the opacities below do not
    // depend on how fast the test runs.
    Clock::setManual(true);
    QYLOverlayLayer layer;
    EXPECT_EQ(layer.paintOpacity(), 1);
    layer.startAnimating();
    EXPECT_TRUE(layer.isAnimating());
    Clock::advance(300);
    // The opacity falls from 1 to 0.2 in 600 ms and climbs back in the next 600. Halfway down, at
    // 300 ms, it is 1 - 0.8 / 2 = 0.6.
    EXPECT_NEAR(layer.paintOpacity(), 0.6, 0.06);
    Clock::advance(300);
    EXPECT_NEAR(layer.paintOpacity(), 0.2, 0.06);
    Clock::advance(600);
    EXPECT_NEAR(layer.paintOpacity(), 1.0, 0.06);
    // Five whole periods of 1200 ms and a half one end at the low point again, so the blinking
    // does not stop after a few rounds.
    Clock::advance(5 * 1200 + 600);
    EXPECT_NEAR(layer.paintOpacity(), 0.2, 0.06) << "still blinking";
    layer.stopAnimating();
    EXPECT_FALSE(layer.isAnimating());
    EXPECT_EQ(layer.paintOpacity(), 1);
    Clock::advance(300);
    EXPECT_EQ(layer.paintOpacity(), 1);
    // The clock mode is static and would carry over into later tests. The checks above are
    // EXPECTs, which do not return on failure, so this line is still reached.
    Clock::setManual(false);
}

TEST(EditingOverlayLayer, DrawableOverListBorderOutlinesBoth)
{
    QWidget tile;
    auto *overlay = new QYLEditingOverlayLayer(&tile);
    overlay->setFrame(kFrame, 1, QTransform());
    ASSERT_TRUE(overlay->borderLayer());
    const auto listed = square(QRectF(10, 10, 20, 20));
    const auto edited = square(QRectF(60, 60, 20, 20), Qt::green);
    overlay->setDrawables({ listed });
    overlay->setDrawable(edited);
    // The overlay passes both its single drawable and its list on to the border layer, which needs
    // the two together to outline them.
    EXPECT_EQ(overlay->borderLayer()->drawable(), edited);
    EXPECT_EQ(overlay->borderLayer()->drawables().size(), 1u);
    EXPECT_EQ(overlay->borderLayer()->frame(), overlay->bounds());
    overlay->setNeedsDisplay();
    EXPECT_TRUE(overlay->borderLayer()->needsDisplay());
    overlay->displayIfNeeded();
    // The border layer has a backing of its own and is displayed by its own call. Displaying the
    // overlay is not relied on to fill it.
    overlay->borderLayer()->displayIfNeeded();
    // The overlay draws only its drawable; the border layer outlines the list and the drawable.
    EXPECT_FALSE(isRed(pixel(overlay->backing(), 15, 15)));
    EXPECT_TRUE(isGreen(pixel(overlay->backing(), 65, 65)));
    const QImage border = overlay->borderLayer()->backing();
    ASSERT_FALSE(border.isNull());
    // Counts the columns in which the top or the bottom row is blue. The outline is dashed, so the
    // checks ask for more than 5 of the 28 columns and not for all of them.
    auto outlinedNear = [&border](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int x = x0; x <= x1; ++x) n += isBlue(border.pixelColor(x, y0)) || isBlue(border.pixelColor(x, y1));
        return n;
    };
    EXPECT_GT(outlinedNear(6, 6, 33, 33), 5);
    EXPECT_GT(outlinedNear(56, 56, 83, 83), 5);
    // The middle of the listed square stays free of blue: only the outline is drawn there.
    EXPECT_FALSE(isBlue(pixel(border, 20, 20)));
    // A drawable that asks for no outline gets none, unless drawn as its own border.
    const auto plain = square(QRectF(40, 40, 10, 10), Qt::red, false);
    QYLBorderLayer layer;
    layer.setFrame(kFrame, 1, QTransform());
    layer.setDrawable(plain);
    layer.setFillBoundingBoxColor(QYLColor::rgb(0, 1, 0));
    layer.display();
    EXPECT_EQ(bluePixels(layer.backing()), 0);
    EXPECT_FALSE(isRed(pixel(layer.backing(), 45, 45)));
    // In this mode the drawable itself is drawn in place of an outline, even one whose drawer asks
    // for no border.
    layer.setUseDrableAsBorder(true);
    layer.display();
    EXPECT_TRUE(isRed(pixel(layer.backing(), 45, 45)));
    // The fill applies to outlined drawables, and not when drawables are their own border.
    layer.setDrawable(square(QRectF(40, 40, 10, 10), Qt::red));
    layer.setUseDrableAsBorder(false);
    layer.display();
    // Pixel (38, 38) lies between the outline at 36 and the square at 40, so green there can come
    // only from the bounding box fill.
    EXPECT_TRUE(isGreen(pixel(layer.backing(), 38, 38)));
}

TEST(EditingOverlayLayer, TileImageShowsAlone)
{
    QYLEditingOverlayLayer overlay;
    // The transform maps y to 100 - y. The picture at page y 0 to 20 therefore appears in rows 80
    // to 100, and the square at 60 to 80 in rows 20 to 40, which is why (10, 90) and (70, 30) are
    // probed.
    overlay.setFrame(kFrame, 1, QTransform(1, 0, 0, -1, 0, 100));   // page space, y up
    overlay.setDrawable(square(QRectF(60, 60, 20, 20), Qt::green));
    QImage picture(20, 20, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    overlay.setTileImage(QYLTileImage::create(picture, QRectF(0, 0, 20, 20), 1));
    overlay.display();
    EXPECT_TRUE(isBlue(pixel(overlay.backing(), 10, 90)));
    EXPECT_FALSE(isGreen(pixel(overlay.backing(), 70, 30)));
    // Without a tile image the overlay goes back to its drawable, which was kept all the while.
    overlay.setTileImage(nullptr);
    overlay.display();
    EXPECT_TRUE(isGreen(pixel(overlay.backing(), 70, 30)));
    EXPECT_FALSE(isBlue(pixel(overlay.backing(), 10, 90)));
}

TEST(EditingOverlayLayer, EditingBorderLayerComesOnceAndFollowsTheFrame)
{
    QYLEditingOverlayLayer overlay;
    overlay.setFrame(kFrame, 2, QTransform::fromScale(2, 2));
    const auto edited = square(QRectF(10, 10, 10, 10));
    overlay.setDrawable(edited);
    EXPECT_FALSE(overlay.editingBorderLayer());
    overlay.showEditingBorderLayer();
    QYLBorderLayer *first = overlay.editingBorderLayer();
    ASSERT_TRUE(first);
    // The new layer takes over the overlay's drawable, scale and transform as they are when it is
    // first shown.
    EXPECT_EQ(first->drawable(), edited);
    EXPECT_EQ(first->scaleFactor(), 2);
    EXPECT_EQ(first->overlayCTM(), QTransform::fromScale(2, 2));
    // A different drawable marks the layer, so that a second show which rebuilt or reset it would
    // be noticed.
    first->setDrawable(square(QRectF(30, 30, 10, 10)));
    overlay.showEditingBorderLayer();
    EXPECT_EQ(overlay.editingBorderLayer(), first);
    EXPECT_NE(first->drawable(), edited);
    overlay.setFrame(QRectF(5, 5, 50, 50), 3, QTransform());
    // The border layers sit in the overlay's own coordinates: the overlay moves to (5, 5), but
    // they start at (0, 0) and take only its size.
    EXPECT_EQ(first->frame(), QRectF(0, 0, 50, 50));
    EXPECT_EQ(first->scaleFactor(), 3);
    EXPECT_EQ(overlay.borderLayer()->frame(), QRectF(0, 0, 50, 50));
    overlay.hideEditingBorderLayer();
    EXPECT_FALSE(overlay.editingBorderLayer());
    overlay.skipBorderLayer();
    EXPECT_FALSE(overlay.borderLayer());
    // Both border layers are gone by now, so passing the request on has to cope with their
    // absence.
    overlay.setNeedsDisplay();   // without border layers
    overlay.displayIfNeeded();
}

// The dash is 5 / scale page units long, which is 5 device pixels at every scale: at scale 2 it is
// 2.5 units times 2.
TEST(BorderLayer, DashIsFiveOverTheScale)
{
    for (const double scale : { 1.0, 2.0, 3.0 }) {
        SCOPED_TRACE(scale);
        QYLBorderLayer layer;
        layer.setFrame(kFrame, scale, QTransform());
        // The outline runs along y = 10 from x = 10 to 90.
        layer.setDrawable(square(QRectF(14, 14, 72, 72)));
        layer.display();
        const QImage backing = layer.backing();
        const int row = int(10 * scale);
        // Runs of inked pixels along the top edge, in device pixels: 5 on, 5 off.
        QList<int> runs;
        int run = 0;
        bool inRun = false;
        // Starts and ends 2 units inside the corners, so that the vertical edges of the outline
        // are not counted as ink.
        for (int x = int(12 * scale); x < int(88 * scale); ++x) {
            const bool on = qAlpha(backing.pixel(x, row)) > 100;
            if (on == inRun) {
                ++run;
                continue;
            }
            if (inRun) runs << run;
            inRun = on;
            run = 1;
        }
        ASSERT_GE(runs.size(), 4);
        // The first run may have been cut by the start of the scan, so it is left out, as is the
        // last. With at least four runs, two or more are still measured.
        for (int i = 1; i + 1 < runs.size(); ++i) EXPECT_NEAR(runs[i], 5, 1);
        // One device pixel wide.
        EXPECT_LT(qAlpha(backing.pixel(int(50 * scale), row + 2)), 40);
    }
}

TEST(EditingOverlayLayer, OverDrawingKeepsEarlierPixelsNormalRedrawClears)
{
    for (const bool overDraw : { true, false }) {
        SCOPED_TRACE(overDraw ? "draws over its backing" : "normal");
        QYLEditingOverlayLayer overlay;
        overlay.setFrame(kFrame, 1, QTransform());
        const auto drawable = square(QRectF(10, 10, 10, 10));
        drawerOf(drawable).m_overDraw = overDraw;
        overlay.setDrawable(drawable);
        overlay.display();
        // Moves the square inside the same drawable, so the layer gets no new drawable. display()
        // redraws without asking whether that is needed.
        drawerOf(drawable).m_square = QRectF(60, 60, 10, 10);
        overlay.display();
        EXPECT_TRUE(isRed(pixel(overlay.backing(), 65, 65)));
        // The old place at (15, 15) stays red exactly when the drawer draws over its backing.
        EXPECT_EQ(isRed(pixel(overlay.backing(), 15, 15)), overDraw);
    }
}

TEST(OverlayLayer, ShownLayerPaintsItsNewBackingAtThePaintOpacity)
{
    QWidget tile;
    tile.resize(100, 100);
    auto *overlay = new QYLEditingOverlayLayer(&tile);
    overlay->setGeometry(0, 0, 100, 100);
    overlay->setFrame(kFrame, 1, QTransform());
    overlay->setDrawable(square(QRectF(10, 10, 30, 30)));
    tile.show();
    overlay->setNeedsDisplay();
    // Grabbing the tile paints its children too, and that paint carries out the pending display,
    // so needsDisplay is off afterwards.
    const QImage shown = tile.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_FALSE(overlay->needsDisplay());
    EXPECT_TRUE(isRed(pixel(shown, 20, 20)));
    Clock::setManual(true);
    overlay->startAnimating();
    Clock::advance(600);
    const QImage faded = tile.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    overlay->stopAnimating();
    Clock::setManual(false);
    // Over the tile's own background: a fifth of the red shows.
    const QColor c = pixel(faded, 20, 20);
    // Pure red differs from green by 255. At opacity 0.2 over a grey background the difference is
    // about 0.2 * 255 = 51, well below 120.
    EXPECT_LT(std::abs(c.red() - c.green()), 120) << c.name().toStdString();
}
