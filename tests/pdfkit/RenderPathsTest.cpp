// The two ways the kit document makes a page image agree: the direct raster (the page laid
// onto an opaque background by the rasteriser, used by renderImageForPage() for upright,
// whole-pixel, opaque pages) and drawing the page into an image context. The same page of
// text and shapes, one of them half transparent, is rendered both ways and compared pixel
// for pixel.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "pdfkit/document/QYLPDFOSDocument.h"
#include "pdfkit/rendering/QYLPDFOSPageRenderer.h"
#include "platform/DeviceProfile.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

constexpr QSizeF kPageSize(240, 160);

// A 240 x 160 page (unless another media box is given), turned by `rotation`: a line of text, an opaque red square, a green triangle, a blue rectangle
// at half opacity over part of the square, a light blue square in the multiply blend mode
// and a slanted stroke of fractional width.
QYLPDFOSDocumentPtr shapesDocument(int rotation = 0, const QByteArray &mediaBox = "[0 0 240 160]")
{
    PdfFixtures::PdfBuilder b;
    const int catalog = b.reserve();
    const int pages = b.reserve();
    const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const int content = b.addStream({}, "BT /F1 24 Tf 0 0 0.6 rg 20 110 Td (Folivex Render) Tj ET\n"
                                        "1 0 0 rg 20 20 60 60 re f\n"
                                        "0 0.6 0 rg 100 20 m 160 20 l 130 80 l h f\n"
                                        "q /Half gs 0 0 1 rg 50 40 100 50 re f Q\n"
                                        "q /Multiply gs 0.5 0.5 1 rg 170 20 50 50 re f Q\n"
                                        "0.5 0.2 0.8 RG 2.5 w 10 150 m 230 95 l S\n");
    const int page = b.add("<< /Type /Page /Parent " + PdfFixtures::ref(pages) +
                           " /MediaBox " + mediaBox + " /Rotate " + QByteArray::number(rotation) +
                           " /Resources << /Font << /F1 " + PdfFixtures::ref(font) +
                           " >> /ExtGState << /Half << /Type /ExtGState /ca 0.5 >>"
                           " /Multiply << /Type /ExtGState /BM /Multiply >> >> >> /Contents " +
                           PdfFixtures::ref(content) + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfFixtures::ref(page) + "] /Count 1 >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + PdfFixtures::ref(pages) + " >>");
    return QYLPDFOSDocument::PDFDocumentWithData(b.build(catalog));
}

struct ScaleGuard {
    DeviceProfile saved = DeviceProfile::current();
    explicit ScaleGuard(double scale)
    {
        DeviceProfile p = saved;
        p.screenScale = scale;
        DeviceProfile::setCurrent(p);
    }
    ~ScaleGuard() { DeviceProfile::setCurrent(saved); }
};

// The direct raster for the whole page, made with what renderImageForPage() hands the page
// renderer: a null image when the page does not qualify for it.
QImage directRaster(QYLPDFOSDocument &doc, const QSizeF &size, qreal scale, const QVariantMap &options)
{
    const auto provider = doc.documentProviderForPage(0);
    if (!provider) return QImage();
    const PDFReaderPage pageRef = provider->requestPageRefForPageNumber(doc.pageNumberForPage(0));
    QImage image;
    if (pageRef.isValid()) {
        const QYLPDFOSPageInfoPtr info = doc.pageInfoForPage(0, pageRef);
        const QRectF rotated = info->rotatedPageRect();
        const float zoom = std::max(float(size.width() / rotated.width()), float(size.height() / rotated.height()));
        const QSize pixels(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
        image = QYLPDFOSPageRenderer::renderPageRefImage(
            pageRef, pixels, QTransform::fromScale(scale, scale),
            QRectF(0, 0, rotated.width() * zoom, rotated.height() * zoom), QRectF(QPointF(0, 0), size), info.get(),
            nullptr, options);
        provider->releasePageRef(pageRef);
    }
    return image;
}

struct Difference {
    int maxDelta = 0;
    int pixelsOver = 0;      // pixels with a channel more than the tolerance apart
    QStringList examples;    // the first few of them
};

Difference compare(const QImage &a, const QImage &b, int tolerance)
{
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int delta = std::max({ std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                         std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q)) });
            d.maxDelta = std::max(d.maxDelta, delta);
            if (delta <= tolerance) continue;
            ++d.pixelsOver;
            if (d.examples.size() < 8)
                d.examples << QStringLiteral("(%1,%2) %3 vs %4")
                                  .arg(x)
                                  .arg(y)
                                  .arg(QString::number(p, 16), QString::number(q, 16));
        }
    }
    return d;
}

QRgb invertedIf(bool invert, QRgb c)
{
    return invert ? qRgba(255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c), qAlpha(c)) : c;
}

} // namespace

TEST(KitRenderPaths, DirectRasterMatchesDrawingIntoAnImageContext)
{
    const QYLColor lightYellow = QYLColor::rgb(1, 1, 0.8);
    struct Case {
        const char *name;
        std::optional<QYLColor> background;  // none: the default white
        bool invert;
        double sizeFactor;                   // the requested size, in page sizes
        double screenScale;                  // 0: images at scale 1 (display settings ignored)
        QRgb paper;                          // the background as drawn, before inversion
    } cases[] = {
        { "white", std::nullopt, false, 1, 0, qRgb(255, 255, 255) },
        { "white at screen scale 2", std::nullopt, false, 1, 2, qRgb(255, 255, 255) },
        { "light yellow", lightYellow, false, 1, 0, qRgb(255, 255, 204) },
        { "light yellow at zoom 1.5", lightYellow, false, 1.5, 0, qRgb(255, 255, 204) },
        { "white inverted", std::nullopt, true, 1, 0, qRgb(255, 255, 255) },
        { "light yellow inverted at screen scale 2", lightYellow, true, 1, 2, qRgb(255, 255, 204) },
    };
    auto doc = shapesDocument();
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->pageCount(), 1u);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ScaleGuard guard(c.screenScale > 0 ? c.screenScale : 1.0);
        QVariantMap options;
        if (c.background) options.insert(kQYLPDFOSBackgroundFillColor, QVariant::fromValue(*c.background));
        if (c.invert) options.insert(kQYLPDFOSInvertRendering, true);
        if (c.screenScale == 0) options.insert(kQYLPDFOSIgnoreDisplaySettings, true);
        const qreal scale = c.screenScale > 0 ? c.screenScale : 1.0;
        const QSizeF size = kPageSize * c.sizeFactor;

        // The page qualifies for the direct raster, and renderImageForPage() gives just that.
        const QImage direct = directRaster(*doc, size, scale, options);
        ASSERT_FALSE(direct.isNull()) << "the direct raster was not taken";
        const QImage fast = doc->renderImageForPage(0, size, QRectF(), nullptr, options);
        ASSERT_EQ(fast.size(), direct.size());
        EXPECT_EQ(fast.devicePixelRatio(), scale);
        EXPECT_TRUE(fast == direct) << "renderImageForPage() did not give the direct raster";

        // The page drawn into an image context, as renderImageForPage() otherwise does.
        QYLImageContext context(size, false, c.screenScale > 0 ? 0.0 : 1.0);
        ASSERT_TRUE(context.isValid());
        doc->renderPage(0, &context, size, QRectF(QPointF(0, 0), size), nullptr, options);
        const QImage drawn = context.image();
        ASSERT_EQ(drawn.size(), fast.size());
        EXPECT_EQ(drawn.devicePixelRatio(), fast.devicePixelRatio());
        ASSERT_EQ(fast.size(), (size * scale).toSize());

        // Neither is blank: the background shows in a free corner, and the half-transparent
        // blue over the opaque red square mixes the two whatever the background.
        const double px = scale * c.sizeFactor;  // image pixels per page unit
        const QPoint corner(int(2 * px), int((160 - 3) * px));
        const QPoint overlap(int(65 * px), int((160 - 60) * px));
        for (const QImage *image : { &fast, &drawn }) {
            EXPECT_EQ(image->pixel(corner), invertedIf(c.invert, c.paper));
            const QRgb mix = image->pixel(overlap), want = invertedIf(c.invert, qRgb(128, 0, 128));
            EXPECT_NEAR(qRed(mix), qRed(want), 2);
            EXPECT_NEAR(qGreen(mix), qGreen(want), 2);
            EXPECT_NEAR(qBlue(mix), qBlue(want), 2);
        }

        const Difference d = compare(fast, drawn, 1);
        EXPECT_EQ(d.pixelsOver, 0) << "largest difference " << d.maxDelta << " of " << fast.width() << "x"
                                   << fast.height() << "; direct vs drawn: "
                                   << d.examples.join(QStringLiteral(", ")).toStdString();
    }
}

// Turned pages and sizes that are not whole pixels take the direct raster too, and it gives
// the pixels of drawing into an image context: also at 150 dpi, a zoom that no float holds, on
// letter pages (whole pixels) and A4 pages (not), and for a turned page that covers its edge
// pixels in part.
TEST(KitRenderPaths, TurnedAndFractionalPagesTakeTheDirectRaster)
{
    struct Case {
        const char *name;
        int rotation;
        QByteArray mediaBox;
        QSizeF size;          // the requested size
        double screenScale;   // 0: images at scale 1
        bool yellowInverted = false;  // a light yellow background, the rendering inverted
    } cases[] = {
        { "turned by 90", 90, "[0 0 240 160]", QSizeF(160, 240), 0 },
        { "turned by 180", 180, "[0 0 240 160]", QSizeF(240, 160), 0 },
        { "turned by 270 at screen scale 2", 270, "[0 0 240 160]", QSizeF(160, 240), 2 },
        { "fractional box", 0, "[0 0 240.4 160.3]", QSizeF(240.4, 160.3), 0 },
        { "fractional zoom", 0, "[0 0 240 160]", QSizeF(319.2, 212.8), 0 },
        { "screen scale 1.25", 0, "[0 0 240 160]", QSizeF(241, 161), 1.25 },
        { "screen scale 1.5, turned by 90", 90, "[0 0 240 160]", QSizeF(160, 240), 1.5 },
        { "screen scale 1.5, fractional", 0, "[0 0 240 160]", QSizeF(240.5, 160.5), 1.5 },
        { "turned by 90, fractional at screen scale 1.5", 90, "[0 0 240 160]", QSizeF(160.5, 240.75), 1.5 },
        // Pages at 150 dpi: a zoom of 150 / 72, which no float holds exactly.
        { "letter turned by 90 at 150 dpi", 90, "[0 0 612 792]", QSizeF(792 * 150 / 72.0, 612 * 150 / 72.0), 0 },
        { "letter turned by 180 at 150 dpi", 180, "[0 0 612 792]", QSizeF(612 * 150 / 72.0, 792 * 150 / 72.0), 0 },
        { "letter turned by 270 at 150 dpi", 270, "[0 0 612 792]", QSizeF(792 * 150 / 72.0, 612 * 150 / 72.0), 0 },
        { "A4 turned by 90 at 150 dpi", 90, "[0 0 595.276 841.89]", QSizeF(841.89 * 150 / 72.0, 595.276 * 150 / 72.0), 0 },
        { "A4 turned by 180 at 150 dpi", 180, "[0 0 595.276 841.89]", QSizeF(595.276 * 150 / 72.0, 841.89 * 150 / 72.0), 0 },
        { "A4 turned by 270 at 150 dpi", 270, "[0 0 595.276 841.89]", QSizeF(841.89 * 150 / 72.0, 595.276 * 150 / 72.0), 0 },
        { "fractional box turned by 90 at 96 dpi", 90, "[0 0 300.3 200.7]", QSizeF(200.7 * 96 / 72.0, 300.3 * 96 / 72.0), 0 },
        { "fractional box turned by 270 at screen scale 2", 270, "[0 0 300.3 200.7]", QSizeF(200.7, 300.3), 2 },
        { "letter at 150 dpi", 0, "[0 0 612 792]", QSizeF(612 * 150 / 72.0, 792 * 150 / 72.0), 0 },
        { "A4 turned by 270 at 150 dpi, light yellow inverted", 270, "[0 0 595.276 841.89]",
          QSizeF(841.89 * 150 / 72.0, 595.276 * 150 / 72.0), 0, true },
        { "turned by 90, fractional at screen scale 1.5, light yellow inverted", 90, "[0 0 240 160]",
          QSizeF(160.5, 240.75), 1.5, true },
        { "A4 at 150 dpi", 0, "[0 0 595.276 841.89]", QSizeF(595.276 * 150 / 72.0, 841.89 * 150 / 72.0), 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = shapesDocument(c.rotation, c.mediaBox);
        ASSERT_TRUE(doc);
        const ScaleGuard guard(c.screenScale > 0 ? c.screenScale : 1.0);
        QVariantMap options;
        if (c.screenScale == 0) options.insert(kQYLPDFOSIgnoreDisplaySettings, true);
        if (c.yellowInverted) {
            options.insert(kQYLPDFOSBackgroundFillColor, QVariant::fromValue(QYLColor::rgb(1, 1, 0.8)));
            options.insert(kQYLPDFOSInvertRendering, true);
        }
        const qreal scale = c.screenScale > 0 ? c.screenScale : 1.0;

        const QImage direct = directRaster(*doc, c.size, scale, options);
        const QImage fast = doc->renderImageForPage(0, c.size, QRectF(), nullptr, options);
        EXPECT_FALSE(direct.isNull()) << "the direct raster was not taken";
        EXPECT_TRUE(direct.isNull() || fast == direct) << "renderImageForPage() did not give the direct raster";

        QYLImageContext context(c.size, false, c.screenScale > 0 ? 0.0 : 1.0);
        ASSERT_TRUE(context.isValid());
        doc->renderPage(0, &context, c.size, QRectF(QPointF(0, 0), c.size), nullptr, options);
        const QImage drawn = context.image();
        ASSERT_EQ(drawn.size(), fast.size());

        const Difference d = compare(fast, drawn, 1);
        EXPECT_EQ(d.pixelsOver, 0) << "largest difference " << d.maxDelta << " of " << fast.width() << "x"
                                   << fast.height() << "; direct vs drawn: "
                                   << d.examples.join(QStringLiteral(", ")).toStdString();
    }
}

// The direct raster says whether it is opaque: one the page covers pixel for pixel is, and
// painters may copy it; one whose last row and column the page covers in part keeps that
// coverage in alpha.
TEST(KitRenderPaths, TheDirectRasterIsOpaqueWhereThePageCoversEveryPixel)
{
    struct Case {
        const char *name;
        int rotation;
        QSizeF size;
        double screenScale;   // 0: images at scale 1
        QRectF clip;          // none: the whole page
        bool opaque;
    } cases[] = {
        { "whole page", 0, QSizeF(240, 160), 0, QRectF(), true },
        { "turned by 90 at screen scale 2", 90, QSizeF(160, 240), 2, QRectF(), true },
        { "a tile inside the page", 0, QSizeF(480, 320), 0, QRectF(100, 60, 200, 120), true },
        // Whole pixels at a zoom no float holds: the page still covers the last row and column.
        { "turned by 90 at zoom 1.1", 90, QSizeF(176, 264), 0, QRectF(), true },
        { "turned by 270 at zoom 1.1", 270, QSizeF(176, 264), 0, QRectF(), true },
        { "upright at zoom 1.1", 0, QSizeF(264, 176), 0, QRectF(), true },
        { "turned by 90, fractional", 90, QSizeF(160.5, 240.5), 0, QRectF(), false },
        { "screen scale 1.5, fractional", 0, QSizeF(240.5, 160.5), 1.5, QRectF(), false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = shapesDocument(c.rotation, "[0 0 240 160]");
        ASSERT_TRUE(doc);
        const ScaleGuard guard(c.screenScale > 0 ? c.screenScale : 1.0);
        QVariantMap options;
        if (c.screenScale == 0) options.insert(kQYLPDFOSIgnoreDisplaySettings, true);
        const QImage image = doc->renderImageForPage(0, c.size, c.clip, nullptr, options);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(!image.hasAlphaChannel(), c.opaque);
        if (c.opaque) continue;
        // The covered-in-part corner is lighter than paper: its alpha is below full.
        const QRgb corner = image.pixel(image.width() - 1, image.height() - 1);
        EXPECT_LT(qAlpha(corner), 255);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 255);
    }
}
