// QYLTiledView offscreen: its layers, the tile state, the overlays, a rotated page of a real
// file shown with test drawers installed through the drawer factory, and the background
// redraw on a render queue.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "annotations/layers/QYLAnnotationDrawable.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLTiledView.h"

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Fills the annotation's Rect with its colour "C" (RGB).
class FillDrawer : public QYLAnnotationDrawer {
public:
    // The markup flag comes from the factory that SetUp installs, which passes the annotation's
    // own isMarkupAnnotation(). The drawer keeps it so that isMarkupDrawer() answers for the
    // subtype it paints.
    explicit FillDrawer(QYLPDFAnnotationPtr a, bool markup = false) : m_annotation(std::move(a)), m_markup(markup) { }
    void drawInContext(QYLDrawingContext *context) override
    {
        const QVariantList c = m_annotation->objectForKey(QStringLiteral("C")).toList();
        // A colour without exactly three components paints black, which none of these tests uses
        // as an expected colour, so a lost "C" shows up as a failed pixel check.
        context->setFillColor(c.size() == 3 ? QYLColor::rgb(c[0].toDouble(), c[1].toDouble(), c[2].toDouble())
                                            : QYLColor::rgb(0, 0, 0));
        // The rectangle is in page space and is filled through the context's transform, so a pixel
        // check on the result also checks the CTM the layer set up. normalized() makes a negative
        // width or height positive before the fill.
        context->fillRect(QYLRectFromNumberArray(m_annotation->objectForKey(QStringLiteral("Rect"))).normalized());
    }
    void setRenderAnnotationInsideBounds(bool) override { }
    void setFlattenning(bool) override { }
    void setSmoothType(int) override { }
    bool isMarkupDrawer() const override { return m_markup; }
    bool isNeedDisplayInRect(const QRectF &) const override { return false; }

private:
    QYLPDFAnnotationPtr m_annotation;
    bool m_markup;
};

// Builds the smallest annotation FillDrawer can paint. The rectangle is in page coordinates with y
// up, and the colour is stored as three components from 0 to 1, so Qt::red becomes { 1, 0, 0 }.
QYLPDFAnnotationPtr annotation(const QString &subtype, const QRectF &rect, const QColor &color)
{
    auto a = QYLPDFAnnotation::create(subtype);
    a->setObject(QYLRectToNumberArray(rect), QStringLiteral("Rect"));
    a->setObject(QVariantList { color.redF(), color.greenF(), color.blueF() }, QStringLiteral("C"));
    return a;
}

QYLAnnotationDrawablePtr drawable(const QYLPDFAnnotationPtr &a)
{
    return QYLAnnotationDrawable::forAnnotation(a);
}

QImage solid(const QSize &size, const QColor &color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

bool near(const QColor &a, const QColor &b)
{
    // Allows a difference of up to 39 per channel, enough for blending at edges and still far from
    // mixing up the test colours: red and yellow differ by 255 in green. Alpha is ignored, so
    // tests of transparent pixels must read alpha() themselves.
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

class TiledViewTest : public ::testing::Test {
protected:
    // The home is renewed before the folders are made, so that they belong to this test. The
    // drawer factory has to be in place before a test draws its drawables, since the pixel checks
    // rely on FillDrawer's flat colours.
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        QYLDrawerFactory::setFactory([](const QYLPDFAnnotationPtr &a) {
            return std::make_shared<FillDrawer>(a, a->isMarkupAnnotation());
        });
    }
    // The factory and the device profile are set through static functions and would outlast the
    // test. Both are put back here, the profile too because the first test changes its screen
    // scale.
    void TearDown() override
    {
        QYLDrawerFactory::setFactory({});
        DeviceProfile::resetToMachine();
    }

    // A 200 x 200 view in page space y up (page height 200), tile = the lower-right quarter.
    std::unique_ptr<QYLTiledView> plainView(const QColor &background = Qt::blue)
    {
        // The page CTM maps (x, y) to (x, 200 - y), so page y 10 is view y 190. A tile bitmap's
        // pixel is the view point less the tile's origin, times the scale: view (120, 180) is
        // pixel (20, 80) here. The pixel positions in the tests below are worked out this way, and
        // depend on the scale of 1 and on this tile.
        auto view = std::make_unique<QYLTiledView>(solid(QSize(200, 200), background));
        view->setTileScaleFactor(1);
        view->setPageCTM(QTransform(1, 0, 0, -1, 0, 200));
        view->setTileRect(QRectF(100, 100, 100, 100));
        return view;
    }
};

} // namespace

TEST_F(TiledViewTest, TileScaleStartsAtTheScreenScaleAndIsStoredAsGiven)
{
    DeviceProfile profile = DeviceProfile::current();
    // The profile must be changed before the view is built, because the view takes its starting
    // scale from it.
    profile.screenScale = 2;
    DeviceProfile::setCurrent(profile);
    QYLTiledView view(QRectF(0, 0, 100, 100));
    EXPECT_EQ(view.tileScaleFactor(), 2);
    EXPECT_EQ(view.pageCTM(), QTransform());
    view.setTileScaleFactor(3.3333333333);
    // Compared exactly, not with a tolerance: the factor must not be rounded on its way in.
    EXPECT_EQ(view.tileScaleFactor(), 3.3333333333);
    // Text-markup layer below the graphic layer, both children from the start.
    const QObjectList children = view.children();
    // Qt paints sibling widgets in child order, so the smaller index lies underneath.
    EXPECT_LT(children.indexOf(view.textMarkupAnnotationLayer()), children.indexOf(view.graphicAnnotationLayer()));
    EXPECT_EQ(view.annotLayers(), (QList<QYLImageView *> { view.textMarkupAnnotationLayer(), view.graphicAnnotationLayer() }));
}

TEST_F(TiledViewTest, LayerTypesOutsideZeroToThreeDoNothing)
{
    auto view = plainView();
    // Both lists are filled so that a layer drawn by mistake would have something to show. With
    // empty lists the null checks below would prove less.
    view->setTextMarkupDrawable({ drawable(annotation("Highlight", QRectF(110, 10, 20, 20), Qt::red)) });
    view->setGraphicDrawable({ drawable(annotation("Square", QRectF(150, 10, 20, 20), Qt::green)) });
    for (int type : { 4, -1 }) {
        view->drawToCacheLayerType(type);
        view->displayFromCacheLayerType(type);
        EXPECT_FALSE(view->layerSnapshot(type));
    }
    for (QYLImageView *layer : view->annotLayers()) {
        EXPECT_TRUE(layer->image().isNull());
        EXPECT_TRUE(layer->imageDrawer()->cacheImage().isNull());
        // The layers still cover the whole 200 x 200 view, although a tile is set: nothing has
        // been drawn for the tile yet, so they have not moved to it.
        EXPECT_EQ(view->layerFrame(layer), QRectF(0, 0, 200, 200));
    }
    // Types 1 to 3 all name the graphic layer.
    for (int type : { 1, 2, 3 }) {
        // The image is cleared before each type, otherwise types 2 and 3 would pass on the bitmap
        // type 1 left behind.
        view->graphicAnnotationLayer()->setImage(QImage());
        view->drawToCacheLayerType(type);
        view->displayFromCacheLayerType(type);
        EXPECT_FALSE(view->graphicAnnotationLayer()->image().isNull()) << type;
        EXPECT_TRUE(view->textMarkupAnnotationLayer()->image().isNull());
    }
}

TEST_F(TiledViewTest, MarkupsOverTheBackgroundWithoutATiledImage)
{
    auto view = plainView(Qt::blue);
    // Page (110, 10)-(130, 30) is view (110, 170)-(130, 190), tile (10, 70)-(30, 90).
    view->setTextMarkupDrawable({ drawable(annotation("Highlight", QRectF(110, 10, 20, 20), Qt::red)) });
    view->redrawMarkupOverlay();
    const QImage bitmap = view->textMarkupAnnotationLayer()->image();
    // 100 tile points at scale 1 give 100 pixels a side.
    ASSERT_EQ(bitmap.size(), QSize(100, 100));
    EXPECT_TRUE(near(bitmap.pixelColor(20, 80), Qt::red));
    // Pixel (60, 20) lies outside the markup. Without a tiled image the layer stays transparent
    // there and lets the view's background through, which the grab below confirms at (160, 120).
    EXPECT_EQ(bitmap.pixelColor(60, 20).alpha(), 0);

    view->show();
    // The grab is in view coordinates, so the bitmap's pixel (20, 80) is found at (120, 180),
    // offset by the tile's origin of (100, 100).
    const QImage shown = view->grab().toImage();
    EXPECT_TRUE(near(shown.pixelColor(120, 180), Qt::red));
    EXPECT_TRUE(near(shown.pixelColor(160, 120), Qt::blue));   // inside the tile, around the markup
    EXPECT_TRUE(near(shown.pixelColor(50, 50), Qt::blue));     // outside the tile

    // With a tiled image, the layer shows it under the markups.
    view->setTiledImage(solid(QSize(100, 100), Qt::yellow));
    view->redrawMarkupOverlay();
    const QImage sharp = view->grab().toImage();
    // The same point was blue a moment ago through the transparent layer. Now the layer's own
    // bitmap holds the tile there, with the markup still on top at (120, 180).
    EXPECT_TRUE(near(sharp.pixelColor(160, 120), Qt::yellow));
    EXPECT_TRUE(near(sharp.pixelColor(120, 180), Qt::red));
}

TEST_F(TiledViewTest, RenderedTileFollowsRectangleAndScale)
{
    auto view = plainView();
    const auto markups = QYLTiledView::DrawableList { drawable(annotation("Highlight", QRectF(110, 10, 20, 20), Qt::red)) };
    view->setTextMarkupDrawable(markups);
    // Setting a rectangle and a scale is not enough: the tile counts as rendered only after a
    // redraw for exactly these values.
    EXPECT_FALSE(view->isRenderedTile());
    view->redrawMarkupOverlay();
    EXPECT_TRUE(view->isRenderedTile());

    struct Change {
        const char *name;
        std::function<void(QYLTiledView &)> apply;
    };
    // "cleared" has to stay the last entry, because the checks after the loop look at the state
    // that clearTiled() leaves.
    const QList<Change> changes = {
        { "new rectangle", [](QYLTiledView &v) { v.setTileRect(QRectF(100, 100, 100, 99)); } },
        { "new scale", [](QYLTiledView &v) { v.setTileScaleFactor(2); } },
        { "cleared", [](QYLTiledView &v) { v.clearTiled(); } },
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.name);
        // Rectangle and scale are put back and drawn again before each change, so each one starts
        // from a rendered tile and does not depend on the change before it.
        view->setTileRect(QRectF(100, 100, 100, 100));
        view->setTileScaleFactor(1);
        view->redrawMarkupOverlay();
        ASSERT_TRUE(view->isRenderedTile());
        c.apply(*view);
        EXPECT_FALSE(view->isRenderedTile());
    }
    // Cleared: no tile, no layer images, the drawables kept for the next tile.
    EXPECT_TRUE(view->tileRect().isEmpty());
    EXPECT_TRUE(view->graphicAnnotationLayer()->image().isNull());
    EXPECT_EQ(view->textMarkupDrawable(), markups);
    // Clearing the tile leaves the page's background image, so the page does not go blank while
    // the next tile is prepared.
    EXPECT_FALSE(view->backgroundImage().isNull());
}

TEST_F(TiledViewTest, EditingOverlayComesAndGoesWithItsDrawable)
{
    auto view = plainView();
    // Gives the markup layer a bitmap first. The last check of this test compares image keys, and
    // two null images would have equal keys without proving anything.
    view->redrawMarkupOverlay();
    // A square: an overlay of its own, topmost, drawn without a cache.
    view->setEditingDrawable(drawable(annotation("Square", QRectF(110, 10, 20, 20), Qt::green)));
    view->redrawEditingOverlay();
    // A QPointer turns null when its object is destroyed, which is how the test later tells a
    // deleted overlay from one that was merely let go.
    QPointer<QYLEditingOverlayLayer> overlay = view->editingLayer();
    ASSERT_TRUE(overlay);
    EXPECT_FALSE(qobject_cast<QYLInkEditingOverlayLayer *>(overlay.data()));
    EXPECT_FALSE(overlay->isUseCache());
    EXPECT_EQ(overlay->frame(), view->tileRect());
    EXPECT_EQ(overlay->overlayCTM(), view->tileCTM());
    EXPECT_EQ(view->children().last(), overlay.data());
    view->show();
    // The square's centre, page (120, 20), is view (120, 180).
    EXPECT_TRUE(near(view->grab().toImage().pixelColor(120, 180), Qt::green));

    view->setEditingDrawable(nullptr);
    view->redrawEditingOverlay();
    EXPECT_FALSE(view->editingLayer());
    // A second redraw without a drawable must be harmless, since there is no overlay left to
    // remove.
    view->redrawEditingOverlay();
    EXPECT_FALSE(view->editingLayer());
    // Deferred deletes wait for the event loop. They are delivered by hand here so that the
    // QPointer can be checked at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(overlay);

    // A text markup: its overlay lies right above the markup layer, below the graphic one,
    // over the markup layer's finished bitmap.
    view->setEditingDrawable(drawable(annotation("Highlight", QRectF(150, 10, 20, 20), Qt::red)));
    view->redrawEditingOverlay();
    ASSERT_TRUE(view->editingLayer());
    const QObjectList order = view->children();
    // The child order is the paint order, so the two index checks together pin the overlay between
    // the two layers with nothing in between.
    EXPECT_EQ(order.indexOf(view->editingLayer()), order.indexOf(view->textMarkupAnnotationLayer()) + 1);
    EXPECT_EQ(order.indexOf(view->graphicAnnotationLayer()), order.indexOf(view->editingLayer()) + 1);
    // Equal cache keys mean that both QImages refer to the same pixels: the overlay takes over the
    // markup layer's bitmap rather than an equal copy.
    EXPECT_EQ(view->editingLayer()->overlayImage().cacheKey(), view->textMarkupAnnotationLayer()->image().cacheKey());
}

TEST_F(TiledViewTest, NewInkUsesTheSharedInkOverlay)
{
    // The test owns the shared overlay through the unique_ptr while the view becomes its Qt parent
    // for a time. A parent deletes its children, so the view has to unparent the overlay before it
    // dies or the overlay would be deleted twice.
    auto shared = std::make_unique<QYLInkEditingOverlayLayer>();
    ASSERT_FALSE(QYLInkEditingOverlayLayer::shareOverlay());
    QYLInkEditingOverlayLayer::setShareOverlay(shared.get());
    auto view = plainView();
    auto ink = annotation("Ink", QRectF(110, 110, 20, 20), Qt::black);
    ASSERT_TRUE(ink->isNew());
    view->setEditingDrawable(drawable(ink));
    view->redrawEditingOverlay();
    EXPECT_EQ(view->editingLayer(), shared.get());
    EXPECT_EQ(shared->parent(), view.get());
    // Let go, not deleted; and a page view closing while it holds it lets it go too.
    view->setEditingDrawable(nullptr);
    view->redrawEditingOverlay();
    EXPECT_FALSE(view->editingLayer());
    EXPECT_EQ(shared->parent(), nullptr);
    view->setEditingDrawable(drawable(ink));
    view->redrawEditingOverlay();
    // Destroys the view while it still holds the overlay. The checks after it touch the overlay
    // again, so it must have outlived the view.
    view.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(QYLInkEditingOverlayLayer::shareOverlay(), shared.get());
    EXPECT_EQ(shared->parent(), nullptr);
    // The static pointer is cleared before the unique_ptr frees the overlay at the end of the
    // test.
    QYLInkEditingOverlayLayer::setShareOverlay(nullptr);

    // An ink annotation that is already on the page gets an overlay of its own.
    auto other = plainView();
    // Only the new flag differs from the case above: the annotation and its subtype are the same,
    // yet the overlay must now be of the plain kind.
    ink->setIsNew(false);
    other->setEditingDrawable(drawable(ink));
    other->redrawEditingOverlay();
    ASSERT_TRUE(other->editingLayer());
    EXPECT_FALSE(qobject_cast<QYLInkEditingOverlayLayer *>(other->editingLayer()));
}

TEST_F(TiledViewTest, WidgetOverlayFollowsItsList)
{
    auto view = plainView();
    view->setWidgetDrawable({ drawable(annotation("Widget", QRectF(110, 10, 20, 20), Qt::magenta)) });
    view->redrawWidgetOverlay();
    // Held in a QPointer so that the deletion after the list is emptied can be seen below.
    QPointer<QYLPageOverlayView> first = view->widgetView();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->frame(), QRectF(100, 100, 100, 100));
    EXPECT_EQ(first->overlayCTM(), view->tileCTM());
    EXPECT_EQ(first->scaleFactor(), 1);
    view->show();
    EXPECT_TRUE(near(view->grab().toImage().pixelColor(120, 180), Qt::magenta));

    view->setWidgetDrawable({});
    view->redrawWidgetOverlay();
    EXPECT_FALSE(view->widgetView());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);

    view->setTileRect(QRectF(0, 0, 100, 100));
    view->setTileScaleFactor(2);
    // With the tile at the view's origin, page (10, 110)-(30, 130) is view (10, 70)-(30, 90), so
    // the widget lies inside the new tile.
    view->setWidgetDrawable({ drawable(annotation("Widget", QRectF(10, 110, 20, 20), Qt::magenta)) });
    view->redrawWidgetOverlay();
    ASSERT_TRUE(view->widgetView());
    // The frame stays in points at scale 2; the scale is handed on separately and does not double
    // the frame.
    EXPECT_EQ(view->widgetView()->frame(), QRectF(0, 0, 100, 100));
    EXPECT_EQ(view->widgetView()->scaleFactor(), 2);
    EXPECT_EQ(view->children().last(), view->widgetView());
}

TEST_F(TiledViewTest, RotatedPageShowsItsLayersWhereThePageHasThem)
{
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withRotation(90) };
    const QString path = AppPaths::documents() + QStringLiteral("/turned.pdf");
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    auto document = QYLPDFDocument::create(path);
    auto page = document->loadPage(0);
    ASSERT_TRUE(page);

    const double zoom = 0.5;
    const QYLTileImagePtr background = page->newPageImageInZoom(zoom, false);
    ASSERT_TRUE(background);
    QYLTiledView view(*background);
    // The view is 792 x 612 points at zoom 0.5, the page's 612 x 792 with its sides swapped by the
    // rotation.
    ASSERT_EQ(view.logicalSize(), QSizeF(396, 306));
    view.setTileScaleFactor(1);
    view.setPageCTM(page->pageCTM(zoom, 0));
    const QRectF tile(50, 40, 200, 150);
    view.setTileRect(tile);
    // The tile CTM takes the page point under the tile's corner to (0, 0).
    const QPointF corner = view.pageCTM().inverted().map(tile.topLeft());
    const QPointF mapped = view.tileCTM().map(corner);
    EXPECT_NEAR(mapped.x(), 0, 1e-9);
    EXPECT_NEAR(mapped.y(), 0, 1e-9);

    const QRectF markupRect(200, 250, 60, 40), graphicRect(300, 300, 40, 80);
    // The tile is given in view points while the page renders a rectangle of its own space, so the
    // rectangle is converted at the same zoom first.
    view.setTiledImage(*page->newTileImage(page->convertToPageRect(tile, zoom), zoom));
    view.setTextMarkupDrawable({ drawable(annotation("Highlight", markupRect, Qt::red)) });
    view.setGraphicDrawable({ drawable(annotation("Square", graphicRect, Qt::green)) });
    view.redrawMarkupOverlay();
    view.redrawGraphicOverlay();
    view.show();
    const QImage shown = view.grab().toImage();
    const QRectF m = view.convertRectFromPageRect(markupRect), g = view.convertRectFromPageRect(graphicRect);
    // A precondition of the pixel checks. On a page turned by 90 degrees page y runs to the right
    // and page x downwards, so the markup lands at about (125, 100)-(145, 130) and the square at
    // (150, 150)-(190, 170), both within (50, 40)-(250, 190).
    ASSERT_TRUE(tile.contains(m) && tile.contains(g));
    // Turned by 90 degrees a rectangle swaps its sides.
    EXPECT_NEAR(m.width(), 20, 1e-4);
    EXPECT_NEAR(m.height(), 30, 1e-4);
    EXPECT_TRUE(near(shown.pixelColor(m.center().toPoint()), Qt::red));
    EXPECT_TRUE(near(shown.pixelColor(g.center().toPoint()), Qt::green));
    EXPECT_TRUE(near(shown.pixelColor(QPoint(m.right() + 3, m.center().y())), Qt::white));
    EXPECT_TRUE(near(shown.pixelColor(QPoint(300, 280)), Qt::white));   // background, outside the tile
}

TEST_F(TiledViewTest, BackgroundRedrawShowsOnlyBitmapsOfTheCurrentTile)
{
    auto view = plainView();
    view->setTextMarkupDrawable({ drawable(annotation("Highlight", QRectF(110, 10, 20, 20), Qt::red)) });
    view->setGraphicDrawable({ drawable(annotation("Square", QRectF(150, 10, 20, 20), Qt::green)) });
    const DispatchQueuePtr queue = DispatchQueue::createSerial(QStringLiteral("render"));

    // The completion sets the flag and waitFor watches it. The flag is cleared again before each
    // later redraw, so that an earlier completion cannot end a later wait.
    bool done = false;
    view->redrawAnnotationLayersInBackground(queue, [&] { done = true; });
    ASSERT_TRUE(TestSupport::waitFor([&] { return done; }));
    EXPECT_TRUE(view->isRenderedTile());
    // The square's page rectangle (150, 10)-(170, 30) is (50, 70)-(70, 90) in the tile, with its
    // centre at (60, 80).
    EXPECT_TRUE(near(view->graphicAnnotationLayer()->image().pixelColor(60, 80), Qt::green));

    // A tile that moved on (more than a point) meanwhile drops the bitmaps; one within a
    // point keeps them.
    struct Case {
        QRectF next;
        bool shown;
    };
    // The first rectangle is 100 points away from the tile drawn for, the second half a point off
    // in x and height.
    for (const Case &c : { Case { QRectF(0, 0, 100, 100), false }, Case { QRectF(100.5, 100, 100, 100.5), true } }) {
        view->setTileRect(QRectF(100, 100, 100, 100));
        // Clearing drops the previous round's images, so an image found after the wait can only
        // come from this round. It also empties the tile, which is why the rectangle is set again.
        view->clearTiled();
        view->setTileRect(QRectF(100, 100, 100, 100));
        done = false;
        view->redrawAnnotationLayersInBackground(queue, [&] { done = true; });
        // The tile moves after the redraw was started for the old rectangle and before the test
        // waits. The completion is called in both cases, also when the bitmaps are dropped.
        view->setTileRect(c.next);
        ASSERT_TRUE(TestSupport::waitFor([&] { return done; }));
        EXPECT_EQ(!view->textMarkupAnnotationLayer()->image().isNull(), c.shown);
        EXPECT_EQ(!view->graphicAnnotationLayer()->image().isNull(), c.shown);
    }
}

// With nothing listed over it, an opaque tile image that fills the layer's bitmap pixel for
// pixel is that bitmap, whatever pixel ratio it names; anything else is drawn anew.
TEST_F(TiledViewTest, AnOpaqueTileWithNothingOverItIsTheLayersBitmap)
{
    // The pixel ratio is set apart from the size, so that the cases can show that pixels are
    // compared and not points: 200 x 101 pixels at ratio 2 are 100 x 50.5 points, at ratio 1 they
    // are 200 x 101.
    const auto tile = [](const QSize &size, QImage::Format format, double ratio) {
        QImage image(size, format);
        image.fill(Qt::white);
        image.setDevicePixelRatio(ratio);
        return image;
    };
    struct Case {
        const char *name;
        QImage image;
        bool same;
    } cases[] = {
        { "opaque, the scale's pixel ratio", tile({ 200, 101 }, QImage::Format_RGB32, 2), true },
        { "opaque, pixel ratio 1", tile({ 200, 101 }, QImage::Format_RGB32, 1), true },
        { "with alpha", tile({ 200, 101 }, QImage::Format_ARGB32_Premultiplied, 2), false },
        { "a pixel short", tile({ 199, 101 }, QImage::Format_RGB32, 1), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The snapshot is filled by hand and drawn by a static function, so no view is needed. Its
        // drawable list stays empty, which is the condition for reusing the tile image.
        QYLTiledView::LayerSnapshot s;
        s.layerType = 0;
        s.tileRect = QRectF(30, 40, 100, 50.5);
        s.scale = 2;
        s.tiledImage = c.image;
        const QImage bitmap = QYLTiledView::drawLayerSnapshot(s);
        // 100 x 50.5 points at scale 2 are exactly 200 x 101 pixels, the size the first two images
        // have.
        ASSERT_EQ(bitmap.size(), QSize(200, 101));
        // Equal keys mean the same pixel data was handed through. A redrawn bitmap has a key of
        // its own even when it looks the same.
        EXPECT_EQ(bitmap.cacheKey() == c.image.cacheKey(), c.same);
        EXPECT_EQ(bitmap.pixelColor(100, 50), QColor(Qt::white));
    }
}

// A tile that starts inside a pixel: its layers are exactly as large as their bitmaps, so a
// paint copies the tile rather than stretching it by a pixel, and the tile lies on the
// pixels it was rendered for.
TEST_F(TiledViewTest, LayersOfATileStartingInsideAPixelMatchTheirBitmaps)
{
    struct Case {
        const char *name;
        QSize viewSize;     // the view's size in pixels (the page shown 200 x 200)
        QRectF tile;
        double scale;
        QRect geometry;     // the markup layer's
    } cases[] = {
        { "unzoomed", QSize(200, 200), QRectF(10.5, 20.25, 100, 50.5), 1, QRect(10, 20, 100, 51) },
        { "zoomed 2", QSize(400, 400), QRectF(10.25, 20.25, 100, 50.25), 2, QRect(20, 40, 200, 101) },
        { "on whole pixels", QSize(400, 400), QRectF(10, 20, 100, 50), 2, QRect(20, 40, 200, 100) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto view = plainView();
        view->resize(c.viewSize);
        view->setTileScaleFactor(c.scale);
        view->setTileRect(c.tile);
        // The image gets the size a rendered tile has, rounded up to whole pixels: 50.25 points at
        // scale 2 are 100.5 pixels, so 101 rows.
        QImage tile(int(std::ceil(c.tile.width() * c.scale)), int(std::ceil(c.tile.height() * c.scale)),
                    QImage::Format_RGB32);
        tile.fill(Qt::white);
        view->setTiledImage(tile);
        view->redrawMarkupOverlay();
        ASSERT_TRUE(view->isRenderedTile());
        const QYLImageView *layer = view->textMarkupAnnotationLayer();
        // The origin is rounded down and the size rounded up. In the second case (10.25, 20.25)
        // times 2 is (20.5, 40.5), which gives (20, 40), and 100 x 50.25 gives 200 x 101.
        EXPECT_EQ(layer->geometry(), c.geometry);
        // This equality is what keeps a paint from stretching the tile: a layer one pixel larger
        // than its image would have to scale it.
        EXPECT_EQ(layer->image().size(), c.geometry.size());
    }
}
