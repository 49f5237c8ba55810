// Drawing pages with Poppler's raster output through a QPainter.
#include "PdfFixtures.h"
#include "platform/pdf/PDFReaderRenderer.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// A 200 x 100 page whose left half is filled black.
PdfFixtures::PageSpec halfBlackPage()
{
    // The rectangle covers x from 0 to 100 over the full height; nothing is painted for x from 100
    // to 200.
    return PdfFixtures::PageSpec().withSize({200, 100}).withContent("0 0 0 rg 0 0 100 100 re f");
}

std::shared_ptr<PDFReaderDocument> open(const PdfFixtures::DocumentSpec &spec, PdfFixtures::PdfBuilder b = {})
{
    auto doc = PDFReaderDocument::openData(PdfFixtures::makePdf(spec, std::move(b)));
    // A function that returns a value cannot use ASSERT_TRUE, which returns without one, so a
    // failed opening is recorded with EXPECT_TRUE.
    EXPECT_TRUE(doc);
    return doc;
}

// Draws the page in a y-up user space scaled by `scale` onto an image pre-filled with `fill`.
QImage draw(const PDFReaderPage &page, QSize size, double scale, QColor fill = Qt::transparent,
            const std::function<void(QPainter &)> &setup = {})
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is filled before anything is drawn or compared.
    image.fill(fill);
    QPainter p(&image);
    // Maps page point (x, y) to pixel (scale * x, height - scale * y). At scale 2 on an image 200
    // high, page point (50, 50) lands at (100, 100).
    p.setTransform(QTransform(scale, 0, 0, -scale, 0, size.height()));
    // Runs after the transform is set, so a clip given by `setup` is in page coordinates.
    if (setup) setup(p);
    EXPECT_TRUE(PDFReaderRenderer::drawPage(&p, page));
    // The painter has to let go of the image before it is returned.
    p.end();
    return image;
}

} // namespace

TEST(PDFReaderRenderer, DrawsContentOnTransparentPaperAtDeviceResolution)
{
    PdfFixtures::DocumentSpec spec;
    spec.pages = { halfBlackPage() };
    auto doc = open(spec);
    // The black edge at page x = 100 falls at column 100, 200 and 50 for these scales. At 0.5, for
    // instance, column 49 must be opaque and column 50 clear.
    for (double scale : {1.0, 2.0, 0.5}) {
        SCOPED_TRACE(scale);
        const QSize size(int(200 * scale), int(100 * scale));
        const QImage image = draw(doc->page(1), size, scale);
        EXPECT_EQ(image.pixel(int(50 * scale), int(50 * scale)), qRgba(0, 0, 0, 255));
        EXPECT_EQ(qAlpha(image.pixel(int(150 * scale), int(50 * scale))), 0);  // no paper drawn
        // The edge lands on a whole pixel: no half-covered column.
        EXPECT_EQ(qAlpha(image.pixel(int(100 * scale) - 1, 10)), 255);
        EXPECT_EQ(qAlpha(image.pixel(int(100 * scale), 10)), 0);
    }
}

TEST(PDFReaderRenderer, IgnoresPageRotationAndAnnotationAppearances)
{
    PdfFixtures::PdfBuilder b;
    // The form's box is 100 x 100 and the annotation's /Rect is the right half of the page, so a
    // drawn appearance would turn pixel (150, 50) red.
    const int ap = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "1 0 0 rg 0 0 100 100 re f");
    PdfFixtures::DocumentSpec spec;
    spec.pages = { halfBlackPage().withRotation(90).withAnnotation(
        "<< /Type /Annot /Subtype /Square /Rect [100 0 200 100] /AP << /N " + PdfFixtures::ref(ap) + " >> >>") };
    auto doc = open(spec, b);
    // The image has the size of the unrotated page, although the page has /Rotate 90.
    const QImage image = draw(doc->page(1), QSize(200, 100), 1.0);
    EXPECT_EQ(image.pixel(50, 50), qRgba(0, 0, 0, 255));  // unrotated: the black half stays left
    EXPECT_EQ(qAlpha(image.pixel(150, 50)), 0);           // the red square's appearance is not drawn
}

TEST(PDFReaderRenderer, KeepsToClipAndUsesPainterOpacity)
{
    PdfFixtures::DocumentSpec spec;
    spec.pages = { halfBlackPage() };
    auto doc = open(spec);
    // Pixel 75 lies in the black half but beyond the clip at x = 50, so it would turn black if the
    // clip were lost.
    const QImage clipped = draw(doc->page(1), QSize(200, 100), 1.0, Qt::green,
                                [](QPainter &p) { p.setClipRect(QRectF(0, 0, 50, 100)); });
    EXPECT_EQ(clipped.pixel(25, 50), qRgba(0, 0, 0, 255));
    EXPECT_EQ(clipped.pixel(75, 50), QColor(Qt::green).rgba());  // outside the clip: untouched

    const QImage half = draw(doc->page(1), QSize(200, 100), 1.0, Qt::white, [](QPainter &p) { p.setOpacity(0.5); });
    // Black at half opacity over white gives about 255 * 0.5 = 127.5; the tolerance of 2 leaves
    // room for rounding.
    EXPECT_NEAR(qRed(half.pixel(50, 50)), 128, 2);
    // The unpainted half is transparent, so the white below it stays exactly white.
    EXPECT_EQ(half.pixel(150, 50), qRgba(255, 255, 255, 255));
}

TEST(PDFReaderRenderer, TurnedTransformPutsRasterOnWholePixels)
{
    PdfFixtures::DocumentSpec spec;
    spec.pages = { halfBlackPage() };
    auto doc = open(spec);
    // Page x runs down, page y runs right: the page turned a quarter clockwise, 100 x 200.
    QImage image(QSize(100, 200), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // The matrix swaps the axes: page point (x, y) goes to pixel (y, x). The black half, x below
    // 100, therefore fills rows 0 to 99.
    p.setTransform(QTransform(0, 1, 1, 0, 0, 0));
    ASSERT_TRUE(PDFReaderRenderer::drawPage(&p, doc->page(1)));
    p.end();
    EXPECT_EQ(image.pixel(50, 50), qRgba(0, 0, 0, 255));
    EXPECT_EQ(qAlpha(image.pixel(50, 150)), 0);
    // Rows 99 and 100 lie on either side of the edge; a raster placed off the pixel grid would
    // leave one of them partly covered.
    EXPECT_EQ(qAlpha(image.pixel(50, 99)), 255);
    EXPECT_EQ(qAlpha(image.pixel(50, 100)), 0);
}

TEST(PDFReaderRenderer, RefusesWhatCannotBeDrawn)
{
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    // Only the return value matters here, so the image is left unfilled and its pixels are not
    // read.
    EXPECT_FALSE(PDFReaderRenderer::drawPage(&p, PDFReaderPage()));
    EXPECT_FALSE(PDFReaderRenderer::drawPage(nullptr, PDFReaderPage()));
}

TEST(PDFReaderRenderer, PageTreeWithPagesWrittenIntoItsKids)
{
    // Pages 1 and 3 are dictionaries inside /Kids (no objects of their own), page 2 is an
    // object; a direct node holds page 3. Poppler's catalog stops at the first of them.
    PdfFixtures::PdfBuilder b;
    const int red = b.addStream("", "1 0 0 rg 0 0 100 100 re f");
    const int green = b.addStream("", "0 1 0 rg 0 0 100 100 re f");
    // Covers only the lower left quarter of the last page's 100 x 100 box, so a turned or flipped
    // drawing shows up in the probes.
    const int blue = b.addStream("", "0 0 1 rg 0 0 50 50 re f");
    // The number is reserved first because the pages name the root as /Parent while the root lists
    // them in /Kids.
    const int root = b.reserve();
    const int second = b.add("<< /Type /Page /Parent " + PdfFixtures::ref(root) + " /Contents " + PdfFixtures::ref(green)
                             + " >>");
    // Only the last page has a /MediaBox of its own; the first two rely on the root's. The last
    // page and its node also carry no /Type.
    b.set(root, "<< /Type /Pages /Count 3 /MediaBox [0 0 200 100] /Kids [<< /Type /Page /Parent "
                    + PdfFixtures::ref(root) + " /Contents " + PdfFixtures::ref(red) + " >> " + PdfFixtures::ref(second)
                    + " << /Kids [<< /Contents " + PdfFixtures::ref(blue)
                    + " /MediaBox [0 0 100 100] /Rotate 90 >>] /Count 1 >>] >>");
    const int catalog = b.add("<< /Type /Catalog /Pages " + PdfFixtures::ref(root) + " >>");
    auto doc = PDFReaderDocument::openData(b.build(catalog));
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->pageCount(), 3);

    const PDFReaderPage first = doc->page(1), middle = doc->page(2), last = doc->page(3);
    ASSERT_TRUE(first.isValid() && middle.isValid() && last.isValid());
    // With no object number to go by, a page written into /Kids has an invalid ref, yet its
    // dictionary and boxes can still be read.
    EXPECT_FALSE(first.ref().isValid());   // no object of its own
    EXPECT_EQ(middle.ref().num, second);
    EXPECT_FALSE(last.ref().isValid());
    EXPECT_EQ(first.boxRect(PDFReaderBox::Media), QRectF(0, 0, 200, 100));   // inherited
    EXPECT_EQ(last.boxRect(PDFReaderBox::Media), QRectF(0, 0, 100, 100));
    EXPECT_EQ(last.rotationAngle(), 90);
    EXPECT_EQ(first.dictionary().name("Type"), QByteArray("Page"));
    EXPECT_EQ(middle.dictionary().ref().num, second);
    EXPECT_TRUE(last.dictionary().isValid());

    // One pixel to check: `size` is the page's media box at scale 1, and `at` counts y from the
    // top of the image.
    struct Probe { PDFReaderPage page; QSize size; QPoint at; QRgb colour; };
    const Probe probes[] = {
        {first, {200, 100}, {50, 50}, qRgba(255, 0, 0, 255)},
        {first, {200, 100}, {150, 50}, qRgba(0, 0, 0, 0)},
        {middle, {200, 100}, {50, 50}, qRgba(0, 255, 0, 255)},
        {last, {100, 100}, {25, 75}, qRgba(0, 0, 255, 255)},
        {last, {100, 100}, {75, 25}, qRgba(0, 0, 0, 0)},
    };
    // For the last page, (25, 75) is page point (25, 25), inside the blue square, and (75, 25) is
    // page point (75, 75), outside it. The square stays at the lower left although the page's
    // rotation is 90, as drawing leaves rotation out.
    for (const Probe &p : probes) {
        SCOPED_TRACE(p.page.pageNumber());
        EXPECT_EQ(draw(p.page, p.size, 1.0).pixel(p.at), p.colour);
    }
}

TEST(PDFReaderRenderer, PageWrittenIntoANodeBelowTheRoot)
{
    // The root refers to its one node; that node holds a page dictionary and a page object.
    PdfFixtures::PdfBuilder b;
    const int red = b.addStream("", "1 0 0 rg 0 0 100 100 re f");
    // Both numbers are reserved before either is written, since the root lists the node as a kid
    // and the node names the root as its parent.
    const int root = b.reserve(), node = b.reserve();
    // This page has no /Contents; it is only looked up by its object number, not drawn.
    const int second = b.add("<< /Type /Page /Parent " + PdfFixtures::ref(node) + " >>");
    b.set(root, "<< /Type /Pages /Count 2 /MediaBox [0 0 200 100] /Kids [" + PdfFixtures::ref(node) + "] >>");
    // The page dictionary written in here has no /Parent entry, and the /MediaBox stands only on
    // the root, two levels above it.
    b.set(node, "<< /Type /Pages /Count 2 /Parent " + PdfFixtures::ref(root) + " /Kids [<< /Type /Page /Contents "
                    + PdfFixtures::ref(red) + " >> " + PdfFixtures::ref(second) + "] >>");
    const int catalog = b.add("<< /Type /Catalog /Pages " + PdfFixtures::ref(root) + " >>");
    auto doc = PDFReaderDocument::openData(b.build(catalog));
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->pageCount(), 2);
    ASSERT_TRUE(doc->page(1).isValid());
    EXPECT_FALSE(doc->page(1).ref().isValid());
    EXPECT_EQ(doc->page(2).ref().num, second);
    // Drawing the page shows that its /Contents is found even though the page has no object
    // number.
    EXPECT_EQ(draw(doc->page(1), {200, 100}, 1.0).pixel(50, 50), qRgba(255, 0, 0, 255));
}
