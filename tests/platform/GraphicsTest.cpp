// Geometry rules, kit colours and the y direction of the drawing contexts.
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/QYLColor.h"
#include "platform/graphics/QYLDrawingContext.h"
#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
// Thresholds instead of exact values leave room for rounding in the colours. Alpha is tested too,
// since pixel() can report full red for a nearly transparent pixel.
bool isRed(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60 && qAlpha(p) > 200; }
bool isBlue(QRgb p) { return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60 && qAlpha(p) > 200; }
bool isClear(QRgb p) { return qAlpha(p) == 0; }

// A 2x2 image: first row red, second row blue.
QImage redOverBlue()
{
    QImage img(2, 2, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgb(255, 0, 0));
    img.setPixel(1, 0, qRgb(255, 0, 0));
    img.setPixel(0, 1, qRgb(0, 0, 255));
    img.setPixel(1, 1, qRgb(0, 0, 255));
    return img;
}
}

TEST(CGGeometry, StandardizeNullAndEmpty)
{
    // A negative size reaches back from the origin: 10 - 4 = 6 and 20 - 6 = 14, with the size
    // turned positive.
    const QRectF r = CGRectStandardize(CGRectMake(10, 20, -4, -6));
    EXPECT_EQ(r, QRectF(6, 14, 4, 6));
    // The edge functions standardise first, so the smallest x is 6 and not the stored 10. In the
    // next check the largest y is 20, the stored origin.
    EXPECT_EQ(CGRectGetMinX(CGRectMake(10, 0, -4, 1)), 6);
    EXPECT_EQ(CGRectGetMaxY(CGRectMake(0, 20, 1, -6)), 20);

    EXPECT_TRUE(CGRectIsNull(CGRectNull()));
    EXPECT_FALSE(CGRectIsNull(QRectF()));   // Qt's null rect is a real rect at the origin
    EXPECT_TRUE(CGRectIsEmpty(CGRectNull()));
    EXPECT_TRUE(CGRectIsEmpty(CGRectMake(3, 3, 0, 5)));
    // A negative width is not empty: this rect covers x from 2 to 3. Only a zero width or height,
    // or the null rect, counts as empty here.
    EXPECT_FALSE(CGRectIsEmpty(CGRectMake(3, 3, -1, 5)));
}

TEST(CGGeometry, ContainmentExcludesTheMaxEdges)
{
    struct Case { QRectF rect; QPointF point; bool inside; };
    // The smallest edges belong to the rect and the largest do not, so a point on the edge shared
    // by two neighbouring rects lies in just one of them.
    const Case cases[] = {
        {CGRectMake(0, 0, 10, 10), {0, 0}, true},
        {CGRectMake(0, 0, 10, 10), {9.999, 9.999}, true},
        {CGRectMake(0, 0, 10, 10), {10, 5}, false},
        {CGRectMake(0, 0, 10, 10), {5, 10}, false},
        {CGRectMake(0, 0, 10, 10), {-0.001, 5}, false},
        {CGRectMake(10, 10, -10, -10), {0, 0}, true},    // standardised first
        {CGRectMake(10, 10, -10, -10), {10, 10}, false},
        {CGRectNull(), {0, 0}, false},
        {CGRectMake(5, 5, 0, 0), {5, 5}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CGRectContainsPoint(c.rect, c.point), c.inside) << c.rect.x() << "," << c.point.x() << "," << c.point.y();
}

TEST(CGGeometry, IntersectionUnionAndInset)
{
    // Rects that do not meet give the null rect, not an empty one at some position.
    EXPECT_TRUE(CGRectIsNull(CGRectIntersection(CGRectMake(0, 0, 5, 5), CGRectMake(6, 6, 5, 5))));
    EXPECT_EQ(CGRectIntersection(CGRectMake(0, 0, 10, 10), CGRectMake(5, -5, 10, 10)), QRectF(5, 0, 5, 5));
    // The two rects share only the edge x = 10, which is no overlap. Moving the second to 9 makes
    // one.
    EXPECT_FALSE(CGRectIntersectsRect(CGRectMake(0, 0, 10, 10), CGRectMake(10, 0, 10, 10)));
    EXPECT_TRUE(CGRectIntersectsRect(CGRectMake(0, 0, 10, 10), CGRectMake(9, 0, 10, 10)));

    // The null rect adds nothing to a union, so it can be the starting value when rects are
    // gathered up.
    EXPECT_EQ(CGRectUnion(CGRectNull(), CGRectMake(1, 2, 3, 4)), QRectF(1, 2, 3, 4));
    // The second rect standardises to (3, 3, 1, 1), so the union ends at 4 both ways.
    EXPECT_EQ(CGRectUnion(CGRectMake(0, 0, 1, 1), CGRectMake(4, 4, -1, -1)), QRectF(0, 0, 4, 4));
    // Unlike a point, a contained rect may touch the largest edges, so a rect contains itself.
    EXPECT_TRUE(CGRectContainsRect(CGRectMake(0, 0, 10, 10), CGRectMake(0, 0, 10, 10)));
    EXPECT_FALSE(CGRectContainsRect(CGRectMake(0, 0, 10, 10), CGRectMake(5, 5, 10, 1)));

    // The inset is taken from both sides: the width is 10 - 2 * 2 = 6 and the height 10 - 2 * 3 =
    // 4.
    EXPECT_EQ(CGRectInset(CGRectMake(0, 0, 10, 10), 2, 3), QRectF(2, 3, 6, 4));
    // Taking 3 from both sides of a width of 4 would leave -2. The result is the null rect, not
    // one turned inside out.
    EXPECT_TRUE(CGRectIsNull(CGRectInset(CGRectMake(0, 0, 4, 4), 3, 0)));
    // The edges are rounded outwards: x runs from 0.5 to 1.5 and y from 0.2 to 1.2, so both become
    // 0 to 2.
    EXPECT_EQ(CGRectIntegral(CGRectMake(0.5, 0.2, 1.0, 1.0)), QRectF(0, 0, 2, 2));
    // Only the size is compared, because the quarter turn also moves the box, to x from -1 to 0.
    EXPECT_EQ(CGRectApplyAffineTransform(CGRectMake(0, 0, 2, 1), QTransform().rotate(90)).size(), QSizeF(1, 2));
}

TEST(QYLColor, KeepsItsModelAndComponents)
{
    const QYLColor g = QYLColor::gray(0.5, 0.25);
    EXPECT_EQ(g.model(), QYLColor::Model::Gray);
    // Alpha is the last component and is counted, so gray has two and CMYK below has five.
    EXPECT_EQ(g.components(), (QList<qreal>{0.5, 0.25}));
    EXPECT_EQ(g.numberOfComponents(), 2);

    const QYLColor c = QYLColor::cmyk(0, 1, 1, 0);
    EXPECT_EQ(c.model(), QYLColor::Model::CMYK);
    EXPECT_EQ(c.components().size(), 5);
    const QColor q = c.toQColor();
    EXPECT_EQ(q.red(), 255);
    EXPECT_EQ(q.green(), 0);
    EXPECT_EQ(q.blue(), 0);

    // Three components for RGB are enough, and alpha then becomes 1. With only two, as in the next
    // check, the colour is invalid.
    EXPECT_EQ(QYLColor::fromComponents(QYLColor::Model::RGB, {1, 0, 0}), QYLColor::rgb(1, 0, 0, 1));
    EXPECT_FALSE(QYLColor::fromComponents(QYLColor::Model::RGB, {1, 0}).isValid());
    EXPECT_EQ(QYLColor::fromQColor(QColor::fromCmykF(0.1f, 0.2f, 0.3f, 0.4f)).model(), QYLColor::Model::CMYK);
    EXPECT_NE(QYLColor::gray(1), QYLColor::rgb(1, 1, 1));   // same look, different model
    // Components are clamped to the range 0 to 1: 2 becomes 1 and -1 becomes 0.
    EXPECT_EQ(QYLColor::rgb(2, -1, 0.5).components(), (QList<qreal>{1, 0, 0.5, 1}));
}

TEST(QYLDrawingContext, BitmapContextStartsYUp)
{
    QYLBitmapContext ctx(QSize(10, 10));
    ASSERT_TRUE(ctx.isValid());
    EXPECT_EQ(ctx.origin(), QYLDrawingContext::Origin::BottomLeft);
    // Without antialiasing a filled rect covers whole pixels, so single pixels can be checked for
    // full colour or none.
    ctx.setShouldAntialias(false);
    ctx.setFillColor(QYLColor::rgb(1, 0, 0));
    ctx.fillRect(CGRectMake(0, 0, 1, 1));
    const QImage img = ctx.image();
    // QImage counts rows from the top while this context counts y from the bottom, so y = 0 is row
    // 9 of 10.
    EXPECT_TRUE(isRed(img.pixel(0, 9)));   // bottom-left pixel
    EXPECT_TRUE(isClear(img.pixel(0, 0)));
}

TEST(QYLDrawingContext, AfterTheYUpFlipAtScaleTwoOriginIsTheTopLeftPixel)
{
    const int pointsW = 10, pointsH = 8;
    QYLBitmapContext ctx(QSize(pointsW * 2, pointsH * 2));
    ASSERT_TRUE(ctx.isValid());
    ctx.setShouldAntialias(false);
    // The usual preamble of drawing code written for the platform's bitmap contexts.
    ctx.translateCTM(0, ctx.height());
    ctx.scaleCTM(1, -1);
    // The call made last acts on a point first. (10, 8) is scaled to (20, 16), flipped to (20,
    // -16) and moved up by 16 to (20, 0), the bottom edge, which is 16 in device space, counted
    // from the top.
    ctx.scaleCTM(2, 2);
    EXPECT_EQ(ctx.convertPointToDeviceSpace(QPointF(0, 0)), QPointF(0, 0));
    EXPECT_EQ(ctx.convertPointToDeviceSpace(QPointF(pointsW, pointsH)), QPointF(20, 16));

    ctx.setFillColor(QYLColor::rgb(1, 0, 0));
    ctx.fillRect(CGRectMake(0, 0, 1, 1));
    const QImage img = ctx.image();
    EXPECT_TRUE(isRed(img.pixel(0, 0)));
    EXPECT_TRUE(isRed(img.pixel(1, 1)));
    EXPECT_TRUE(isClear(img.pixel(2, 2)));
    // Had the flip been lost, the square would have landed in this bottom-left corner.
    EXPECT_TRUE(isClear(img.pixel(0, img.height() - 1)));
}

TEST(QYLDrawingContext, ImageContextStartsYDownAtItsScale)
{
    QYLImageContext ctx(QSizeF(10, 5), false, 2.0);
    ASSERT_TRUE(ctx.isValid());
    ctx.setShouldAntialias(false);
    ctx.setFillColor(QYLColor::gray(0, 1));
    ctx.fillRect(CGRectMake(0, 0, 1, 1));
    const QImage img = ctx.image();
    EXPECT_EQ(img.size(), QSize(20, 10));
    EXPECT_EQ(img.devicePixelRatio(), 2.0);
    EXPECT_EQ(qAlpha(img.pixel(1, 1)), 255);   // the top-left point covers 2x2 pixels
    EXPECT_EQ(qAlpha(img.pixel(2, 2)), 0);
}

// The drawing library's image rule: the first row lands on the rect's max-y edge.
TEST(QYLDrawingContext, DrawnImageHasItsFirstRowAtMaxY)
{
    {
        QYLBitmapContext up(QSize(4, 4));
        // The 2x2 image is stretched to 4x4. The checks read the outermost rows, away from the
        // middle, where smoothing may mix red and blue.
        up.drawImage(CGRectMake(0, 0, 4, 4), redOverBlue());
        const QImage img = up.image();
        EXPECT_TRUE(isRed(img.pixel(1, 0))) << "upright in a y-up context";
        EXPECT_TRUE(isBlue(img.pixel(1, 3)));
    }
    {
        QYLImageContext down(QSizeF(4, 4), false, 1.0);
        // Here the largest y is at the bottom of the image, so the same rule puts the red row
        // last.
        down.drawImage(CGRectMake(0, 0, 4, 4), redOverBlue());
        const QImage img = down.image();
        EXPECT_TRUE(isBlue(img.pixel(1, 0))) << "upside down in a y-down context, as on the platform";
        EXPECT_TRUE(isRed(img.pixel(1, 3)));
    }
    {
        // Flipping a y-down context first, as drawing code does, makes it upright again.
        QYLImageContext down(QSizeF(4, 4), false, 1.0);
        // Together with the scale below this maps y to 4 - y, so the edge y = 4, where the first
        // row goes, comes out at the top.
        down.translateCTM(0, 4);
        down.scaleCTM(1, -1);
        down.drawImage(CGRectMake(0, 0, 4, 4), redOverBlue());
        EXPECT_TRUE(isRed(down.image().pixel(1, 0)));
    }
    {
        QYLImageContext down(QSizeF(4, 4), false, 1.0);
        // Unlike drawImage, this call puts the first row at the smallest y, so a y-down context
        // needs no flip.
        down.drawImageInRect(CGRectMake(0, 0, 4, 4), redOverBlue());
        EXPECT_TRUE(isRed(down.image().pixel(1, 0)));
    }
}

TEST(QYLDrawingContext, GraphicsStateIsAStack)
{
    QYLBitmapContext ctx(QSize(4, 4));
    ctx.setShouldAntialias(false);
    ctx.setFillColor(QYLColor::rgb(1, 0, 0));
    ctx.saveGState();
    ctx.setFillColor(QYLColor::rgb(0, 0, 1));
    ctx.translateCTM(2, 0);
    ctx.clipToRect(CGRectMake(0, 0, 1, 4));
    ctx.restoreGState();
    // Had the inner state survived, this fill would be blue, moved right by 2 and clipped to a
    // single column, and both corner checks below would fail.
    ctx.fillRect(CGRectMake(0, 0, 4, 4));
    const QImage img = ctx.image();
    EXPECT_TRUE(isRed(img.pixel(0, 0)));
    EXPECT_TRUE(isRed(img.pixel(3, 3)));
    // Clearing makes the pixels transparent again. It covers columns 0 and 1, so column 3 keeps
    // its red.
    ctx.clearRect(CGRectMake(0, 0, 2, 4));
    EXPECT_TRUE(isClear(ctx.image().pixel(0, 0)));
    EXPECT_TRUE(isRed(ctx.image().pixel(3, 0)));
}

TEST(QYLDrawingContext, PDFContextWritesPagesOfTheirBoxes)
{
    auto pdf = QYLPDFContext::createInMemory(CGRectMake(0, 0, 200, 100));
    ASSERT_TRUE(pdf->beginPage());
    EXPECT_EQ(pdf->origin(), QYLDrawingContext::Origin::TopLeft);
    pdf->setFillColor(QYLColor::rgb(1, 0, 0));
    pdf->fillRect(CGRectMake(0, 0, 10, 10));
    // Left in force on purpose, so that the next page can show that it does not inherit the scale.
    pdf->scaleCTM(3, 3);
    // The first page has not been ended. Beginning another still keeps it, and both are counted
    // below.
    ASSERT_TRUE(pdf->beginPage(CGRectMake(0, 0, 300, 400)));
    EXPECT_EQ(pdf->CTM(), QTransform()) << "each page starts with a fresh state";
    pdf->endPage();
    ASSERT_TRUE(pdf->close());
    // Closing is final: no page can be added, and the count stays at 2.
    EXPECT_FALSE(pdf->beginPage());
    EXPECT_EQ(pdf->pageCount(), 2);
    const QByteArray bytes = pdf->data();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    const QString text = QString::fromLatin1(bytes);
    // Reads the page sizes from the raw PDF text. Only boxes that start at 0 0 match, and they are
    // compared in the order they stand in the data.
    const QRegularExpression box(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"));
    QList<QSizeF> boxes;
    for (auto it = box.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        boxes << QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    EXPECT_EQ(boxes, (QList<QSizeF>{QSizeF(200, 100), QSizeF(300, 400)}));
}
