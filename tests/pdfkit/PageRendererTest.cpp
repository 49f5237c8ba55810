// The page renderer and the kit document's rendering: fitting, rotation, clips and the
// render options, checked on the pixels of generated pages.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "pdfkit/document/QYLPDFOSDocument.h"
#include "pdfkit/annotations/QYLPDFOSAnnotation.h"
#include "pdfkit/rendering/QYLPDFOSPageRenderer.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// A 200 x 100 page whose left half is black.
QYLPDFOSDocumentPtr halfBlackDocument(int rotation = 0, const QList<QByteArray> &annotations = {},
                                      PdfFixtures::PdfBuilder builder = {})
{
    // The fill covers 100 of the 200 points in width. It is drawn before the page's rotation
    // applies, so with a rotation the black half ends up at the top or bottom.
    PdfFixtures::DocumentSpec spec;
    auto page = PdfFixtures::PageSpec().withSize({200, 100}).withRotation(rotation).withContent("0 0 0 rg 0 0 100 100 re f");
    for (const auto &a : annotations) page.withAnnotation(a);
    spec.pages = { page };
    // The builder carries objects added beforehand, such as an appearance stream, so that
    // references to them in the annotation texts resolve in the finished file.
    return QYLPDFOSDocument::PDFDocumentWithData(PdfFixtures::makePdf(spec, std::move(builder)));
}

// Ignoring the display settings gives one pixel per point, which the fixed pixel positions in
// these tests rely on whatever screen they run on.
const QVariantMap kScaleOne { { kQYLPDFOSIgnoreDisplaySettings, true } };

QVariantMap withScaleOne(QVariantMap options)
{
    // The insert replaces a value the caller may have set; the map was taken by value, so the
    // caller's own stays as it was.
    options.insert(kQYLPDFOSIgnoreDisplaySettings, true);
    return options;
}

QRgb black() { return qRgba(0, 0, 0, 255); }
QRgb white() { return qRgba(255, 255, 255, 255); }

} // namespace

TEST(PageRendererFit, Table)
{
    // The page is 600 x 800. In a 300 x 300 rect the height decides the zoom, 300 / 800 = 0.375,
    // giving 225 x 300 and 75 points to spare; half of that, 37.5, is rounded to 38. A quarter
    // turn moves the spare room from x to y, and the rect's own origin is added, 10 making 48. A
    // rect without width gives zoom 1 and origin (0, 0).
    struct Case {
        qint64 rotation;
        QRectF rect;
        QPointF origin;
        float zoom;
    } cases[] = {
        { 0, QRectF(0, 0, 300, 300), QPointF(38, 0), 0.375f },
        { 90, QRectF(0, 0, 300, 300), QPointF(0, 38), 0.375f },
        { 270, QRectF(0, 0, 300, 300), QPointF(0, 38), 0.375f },
        { 180, QRectF(10, 20, 300, 300), QPointF(48, 20), 0.375f },
        { 0, QRectF(0, 0, 0, 300), QPointF(0, 0), 1.0f },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rotation);
        float zoom = 1;
        EXPECT_EQ(QYLPDFOSFitPageOrigin(c.rotation, &zoom, c.rect, QSizeF(600, 800)), c.origin);
        EXPECT_FLOAT_EQ(zoom, c.zoom);
    }
}

TEST(PageRendererFit, SetupGivesTheRotatedSize)
{
    QYLImageContext context(QSizeF(400, 400), false, 1.0);
    // The zoom is passed as a percentage: 37.5 of 600 x 800 is 225 x 300. Quarter turns swap the
    // sides, -90 included, and an angle that is no quarter turn gives an empty size.
    const std::pair<qint64, QSizeF> cases[] = { { 0, QSizeF(225, 300) },   { 90, QSizeF(300, 225) },
                                                { 180, QSizeF(225, 300) }, { -90, QSizeF(300, 225) },
                                                { 45, QSizeF(0, 0) } };
    for (const auto &[rotation, size] : cases) {
        // The setup changes the context's transform, and one context serves all cases, so without
        // saving and restoring each case would start from the previous one's state.
        context.saveGState();
        EXPECT_EQ(QYLPDFOSPageRenderer::setupGraphicsContext(&context, QPointF(0, 0), 37.5f, QRectF(0, 0, 600, 800),
                                                             true, rotation),
                  size)
            << rotation;
        context.restoreGState();
    }
}

TEST(KitRendering, WholePageAndClips)
{
    auto doc = halfBlackDocument();
    // An empty rect means no clip, so the whole page is drawn at the requested size.
    const QImage whole = doc->renderImageForPage(0, QSizeF(200, 100), QRectF(), nullptr, kScaleOne);
    ASSERT_EQ(whole.size(), QSize(200, 100));
    EXPECT_EQ(whole.pixel(50, 50), black());
    EXPECT_EQ(whole.pixel(150, 50), white());

    // A clip gives an image of the clip's size showing that part, at the requested scale.
    const QImage right = doc->renderImageForPage(0, QSizeF(400, 200), QRectF(150, 0, 100, 100), nullptr, kScaleOne);
    // Asking for 400 x 200 doubles the page, and the clip is measured in that doubled space. Black
    // ends at x = 200, which is 50 pixels into a clip starting at 150, so pixel 25 is black and
    // pixel 75 white.
    ASSERT_EQ(right.size(), QSize(100, 100));
    EXPECT_EQ(right.pixel(25, 50), black());
    EXPECT_EQ(right.pixel(75, 50), white());
    // A size without width gives a null image, so callers have to check for one.
    EXPECT_TRUE(doc->renderImageForPage(0, QSizeF(0, 100), QRectF(), nullptr, kScaleOne).isNull());
    EXPECT_EQ(doc->documentProviders().first()->openPageCount(), 0) << "the page is given back";
}

TEST(KitRendering, RotationTurnsThePageClockwise)
{
    auto doc = halfBlackDocument(90);
    // The box is already turned: the 200 x 100 page is reported as 100 x 200, and the image size
    // asked for below has to match that shape.
    ASSERT_EQ(doc->rectBoxForPage(0), QRectF(0, 0, 100, 200));
    const QImage image = doc->renderImageForPage(0, QSizeF(100, 200), QRectF(), nullptr, kScaleOne);
    ASSERT_EQ(image.size(), QSize(100, 200));
    // The page's left half, turned a quarter clockwise, lies on top.
    EXPECT_EQ(image.pixel(50, 50), black());
    EXPECT_EQ(image.pixel(50, 150), white());

    // Three quarter turns put the black half at the bottom, which tells the two directions apart;
    // a check of the size alone could not.
    auto turned = halfBlackDocument(270);
    const QImage other = turned->renderImageForPage(0, QSizeF(100, 200), QRectF(), nullptr, kScaleOne);
    EXPECT_EQ(other.pixel(50, 150), black());
    EXPECT_EQ(other.pixel(50, 50), white());
}

TEST(KitRendering, RenderOptions)
{
    // The blank half shows the effect of each background option, while black stays black under a
    // page colour. Half opacity blends black with the white behind it to about 127.5, hence the
    // tolerance of 2 in that one case.
    struct Case {
        const char *name;
        QVariantMap options;
        QRgb left, right;   // pixels inside the black and the blank half
        int tolerance;
    } cases[] = {
        { "defaults", {}, black(), white(), 0 },
        { "clear background", { { kQYLPDFOSBackgroundFillColor, QVariant::fromValue(QYLColor::gray(0, 0)) } }, black(),
          qRgba(0, 0, 0, 0), 0 },
        { "background colour", { { kQYLPDFOSBackgroundFillColor, QVariant::fromValue(QYLColor::rgb(1, 0, 0)) } },
          black(), qRgba(255, 0, 0, 255), 0 },
        { "invert", { { kQYLPDFOSInvertRendering, true } }, white(), black(), 0 },
        { "opacity 0.5", { { kQYLPDFOSContentOpacity, 0.5 } }, qRgba(128, 128, 128, 255), white(), 2 },
        { "opacity 0 counts as 1", { { kQYLPDFOSContentOpacity, 0.0 } }, black(), white(), 0 },
        { "no page content", { { kQYLPDFOSDisablePageRendering, true } }, white(), white(), 0 },
        { "page colour", { { kQYLPDFOSPageColor, QVariant::fromValue(QYLColor::rgb(0, 0, 1)) } }, black(),
          qRgba(0, 0, 255, 255), 0 },
    };
    // One document serves all cases, so an option that stayed behind after a call would show up in
    // the next case.
    auto doc = halfBlackDocument();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = doc->renderImageForPage(0, QSizeF(200, 100), QRectF(), nullptr, withScaleOne(c.options));
        ASSERT_FALSE(image.isNull());
        const QRgb left = image.pixel(50, 50), right = image.pixel(150, 50);
        for (auto [got, want] : { std::pair { left, c.left }, std::pair { right, c.right } }) {
            EXPECT_NEAR(qRed(got), qRed(want), c.tolerance);
            EXPECT_NEAR(qGreen(got), qGreen(want), c.tolerance);
            EXPECT_NEAR(qBlue(got), qBlue(want), c.tolerance);
            // Alpha is compared exactly even where the colours have a tolerance; only the clear
            // background case expects 0.
            EXPECT_EQ(qAlpha(got), qAlpha(want));
        }
    }
}

TEST(KitRendering, DocumentOptionsWinOverTheCallersOnes)
{
    auto doc = halfBlackDocument();
    // These options belong to the document and take part in every rendering of it. They are merged
    // key by key: its invert beats the caller's false, while the caller's background, a key the
    // document does not set, gets through.
    doc->setRenderOptions({ { kQYLPDFOSInvertRendering, true } });
    const QImage image = doc->renderImageForPage(
        0, QSizeF(200, 100), QRectF(), nullptr,
        withScaleOne({ { kQYLPDFOSInvertRendering, false },
                       { kQYLPDFOSBackgroundFillColor, QVariant::fromValue(QYLColor::rgb(1, 0, 0)) } }));
    EXPECT_EQ(image.pixel(50, 50), white());
    EXPECT_EQ(image.pixel(150, 50), qRgba(0, 255, 255, 255)) << "the caller's background stays, inverted";
    // The red background was an option of one call only, so the document still answers white here.
    EXPECT_EQ(doc->backgroundColorForPage(0), QYLColor::gray(1, 1));
}

TEST(KitRendering, PopplersAnnotationAppearancesAreNotDrawn)
{
    PdfFixtures::PdfBuilder b;
    // The number returned is valid only in this builder, which is why the same builder is handed
    // to halfBlackDocument along with the reference.
    const int ap = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "1 0 0 rg 0 0 100 100 re f");
    auto doc = halfBlackDocument(0, { "<< /Type /Annot /Subtype /Square /Rect [100 0 200 100] /C [1 0 0] /AP << /N " +
                                      PdfFixtures::ref(ap) + " >> >>" },
                                 b);
    const QImage image = doc->renderImageForPage(0, QSizeF(200, 100), QRectF(), nullptr, kScaleOne);
    // The appearance would fill the right half with red if it were drawn, so white here proves it
    // was left out, and the black half beside it proves that the page content was not.
    EXPECT_EQ(image.pixel(150, 50), white());
    EXPECT_EQ(image.pixel(50, 50), black());
}

TEST(KitRendering, ImagesTakeTheScreenScaleUnlessIgnored)
{
    auto doc = halfBlackDocument();
    const QImage scaled = doc->renderImageForPage(0, QSizeF(200, 100), QRectF(), nullptr, {});
    const QImage one = doc->renderImageForPage(0, QSizeF(200, 100), QRectF(), nullptr, kScaleOne);
    EXPECT_EQ(one.devicePixelRatio(), 1.0);
    // The size in pixels is the size in points times the image's own ratio, so the check holds on
    // any screen, including one with ratio 1, where both images are equally large.
    EXPECT_EQ(scaled.size(), (QSizeF(200, 100) * scaled.devicePixelRatio()).toSize());
    // The position is scaled too, because pixel() counts real pixels and not points.
    EXPECT_EQ(scaled.pixel(int(50 * scaled.devicePixelRatio()), 10), black());
}

TEST(KitRendering, RendersIntoAGivenContext)
{
    auto doc = halfBlackDocument();
    QYLImageContext context(QSizeF(300, 300), false, 1.0);
    // renderPageRef fits 200 x 100 into 300 x 300: zoom 1.5, origin (0, 75).
    auto provider = doc->documentProviders().first();
    // Providers number pages from 1, whereas renderImageForPage counts from 0. The page is
    // borrowed and has to be given back with releasePageRef once it has been drawn.
    const auto page = provider->requestPageRefForPageNumber(1);
    const QRectF covered = QYLPDFOSPageRenderer::renderPageRef(page, &context, QRectF(0, 0, 300, 300), nullptr,
                                                               nullptr, {});
    provider->releasePageRef(page);
    // The returned rect is the part the page covers: 200 x 100 at 1.5 is 300 x 150, and the 150
    // points left over in height are split into 75 above and 75 below.
    EXPECT_EQ(covered, QRectF(0, 75, 300, 150));
    const QImage image = context.image();
    EXPECT_EQ(qAlpha(image.pixel(150, 40)), 0) << "outside the page";
    // Black takes the left 150 of the 300 pixels, so 75 and 225 are the middles of the two halves.
    EXPECT_EQ(image.pixel(75, 150), black());
    EXPECT_EQ(image.pixel(225, 150), white());
}

namespace {

// Fills its bounding box blue and counts its drawings.
class PaintingAnnotation : public QYLPDFOSAnnotation {
public:
    int drawn = 0;
    void drawInContextWithOptions(QYLDrawingContext *context, const QVariantMap &) override
    {
        // The counter shows whether a drawing was asked for at all, which pixels cannot tell when
        // the box falls outside the image.
        ++drawn;
        context->setFillColor(QYLColor::rgb(0, 0, 1));
        // The box is used as it is, in page coordinates, so the renderer must have set up the
        // context's transform before calling this.
        context->fillRect(boundingBox());
    }
};

std::shared_ptr<PaintingAnnotation> annotationAt(const QRectF &box, bool overlay = false, bool deleted = false)
{
    auto a = std::make_shared<PaintingAnnotation>();
    a->setBoundingBox(box);
    a->setOverlay(overlay);
    if (deleted) a->setDeleted(true);
    return a;
}

} // namespace

TEST(KitRendering, KitAnnotationsAreDrawnInPageSpaceBySelection)
{
    auto doc = halfBlackDocument();
    auto plain = annotationAt(QRectF(120, 10, 20, 20));     // page y up: near the bottom
    auto overlay = annotationAt(QRectF(160, 10, 20, 20), true);
    auto deleted = annotationAt(QRectF(120, 60, 20, 20), false, true);
    auto outside = annotationAt(QRectF(10, 10, 20, 20));    // outside the clip below
    // One list holds an annotation for each reason to be skipped, plus one that must be drawn, so
    // a single rendering covers the whole selection.
    const QYLPDFOSAnnotationList list { plain, overlay, deleted, outside };

    // The clip shows page x 100 to 200. The plain box at (120, 10) with sides of 20 lands at image
    // x 20 to 40, and since page y grows upwards in a page 100 high, at image y 70 to 90.
    const QImage image = doc->renderImageForPage(0, QSizeF(200, 100), QRectF(100, 0, 100, 100), &list, kScaleOne);
    EXPECT_EQ(plain->drawn, 1);
    EXPECT_EQ(overlay->drawn, 0);
    EXPECT_EQ(deleted->drawn, 0);
    // Being outside the clip is enough to be skipped: the annotation is not called, rather than
    // called and cut off.
    EXPECT_EQ(outside->drawn, 0);
    EXPECT_EQ(image.pixel(30, 80), qRgba(0, 0, 255, 255)) << "page (130, 20) is image (30, 80)";
    // This is the middle of the overlay's box, so white confirms that nothing was painted for it.
    EXPECT_EQ(image.pixel(70, 80), white());

    // The image is dropped, as only the counters matter now. They carry on from the first
    // rendering, so overlay going from 0 to 1 is the work of this call. Deleted annotations stay
    // out even with the option on.
    doc->renderImageForPage(0, QSizeF(200, 100), QRectF(100, 0, 100, 100), &list,
                            withScaleOne({ { kQYLPDFOSRenderOverlayAnnotations, true } }));
    EXPECT_EQ(overlay->drawn, 1);
    EXPECT_EQ(deleted->drawn, 0);
}
