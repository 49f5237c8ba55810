// Kit geometry: fit scales, rotations, the rotated page transform and page-to-view mapping.
#include "pdfkit/helpers/QYLPDFOSGeometry.h"

#include <gtest/gtest.h>

namespace {
void expectPoint(QPointF actual, QPointF expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
}
} // namespace

TEST(KitGeometry, NormalizedRotationTable)
{
    const std::vector<std::pair<qint64, int>> cases = {
        { 0, 0 },     { 90, 90 },   { 180, 180 }, { 270, 270 }, { 360, 0 },   { -360, 0 },  { -90, 270 },
        { -180, 180 }, { -270, 90 }, { 450, 90 },  { 45, 0 },    { 46, 90 },   { 135, 90 },  { 136, 180 },
        { 225, 180 }, { 226, 270 }, { 314, 270 }, { 315, 0 },   { 359, 0 },   { -45, 0 },   { -1, 0 },
        { 720 + 100, 90 },
    };
    for (const auto &[in, out] : cases) EXPECT_EQ(QYLNormalizedRotation(in), out) << in;
}

TEST(KitGeometry, RotatedRect)
{
    const QRectF r(10, 20, 100, 200);
    EXPECT_EQ(QYLRotatedRect(0, r), r);
    EXPECT_EQ(QYLRotatedRect(180, r), r);
    EXPECT_EQ(QYLRotatedRect(90, r), QRectF(20, 10, 200, 100));
    EXPECT_EQ(QYLRotatedRect(270, r), QRectF(20, 10, 200, 100));
    EXPECT_EQ(QYLRotatedRect(450, r), QRectF(20, 10, 200, 100));  // 450 is a quarter turn
    EXPECT_EQ(QYLRotatedRect(-90, r), QRectF(20, 10, 200, 100));
}

TEST(KitGeometry, ScaleForSizeInSize)
{
    // A zero size gives 1; the scale never exceeds 10; without the no-cap flag it stays at
    // or below 1 / the screen scale.
    EXPECT_EQ(QYLScaleForSizeInSizeWithScreenScale(true, false, { 0, 0 }, { 300, 300 }, 2), 1);
    EXPECT_EQ(QYLScaleForSizeInSizeWithScreenScale(true, false, { 100, 100 }, { 3000, 3000 }, 2), 10);
    EXPECT_EQ(QYLScaleForSizeInSizeWithScreenScale(false, false, { 100, 100 }, { 3000, 3000 }, 2), 0.5);
    EXPECT_EQ(QYLScaleForSizeInSizeWithScreenScale(true, false, { 600, 800 }, { 300, 300 }, 2), 0.375);
    EXPECT_EQ(QYLScaleForSizeInSizeWithScreenScale(true, true, { 600, 800 }, { 300, 300 }, 2), 0.5);
    EXPECT_EQ(QYLScaleForSizeInSizeWithScreenScale(false, true, { 600, 800 }, { 300, 300 }, 1), 0.5);
    EXPECT_EQ(QYLFitScaleForSizeInSize({ 600, 800 }, { 300, 300 }), 0.375);
    EXPECT_GT(QYLScreenScale(), 0);
    EXPECT_EQ(QYLScaledCeilSize({ 100.2, 50 }, 1.5), QSizeF(151, 75));
    EXPECT_EQ(QYLScaledCeilSize({ 10, 10 }, 0.333), QSizeF(4, 4));
}

TEST(KitGeometry, PageRotationTransformTakesTheShownBoxOntoThePage)
{
    // Page box 612 x 792 at the origin; the transform takes the corners of the shown
    // (rotated) box onto corners of the page box, as a page turned clockwise by /Rotate shows.
    const QRectF page(0, 0, 612, 792);
    struct Case {
        int rotation;
        QPointF shownOrigin, pageOfShownOrigin;
        QPointF shownFar, pageOfShownFar;
    };
    const std::vector<Case> cases = {
        { 0, { 0, 0 }, { 0, 0 }, { 612, 792 }, { 612, 792 } },
        { 90, { 0, 0 }, { 612, 0 }, { 792, 612 }, { 0, 792 } },
        { 180, { 0, 0 }, { 612, 792 }, { 612, 792 }, { 0, 0 } },
        { 270, { 0, 0 }, { 0, 792 }, { 792, 612 }, { 612, 0 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rotation);
        const QTransform t = QYLPageRotationTransform(c.rotation, QYLRotatedRect(c.rotation, page));
        expectPoint(t.map(c.shownOrigin), c.pageOfShownOrigin);
        expectPoint(t.map(c.shownFar), c.pageOfShownFar);
        // Whole quarter turns: exact entries, and the shown box maps onto the page box.
        EXPECT_EQ(t.mapRect(QRectF(QPointF(0, 0), QYLRotatedRect(c.rotation, page).size())), page);
    }
    EXPECT_TRUE(QYLPageRotationTransform(45, page).isIdentity());  // 45 normalises to 0
}

TEST(KitGeometry, ViewPointForPagePointTable)
{
    const QRectF page(0, 0, 612, 792), view(0, 0, 306, 396);
    const QRectF turnedView(0, 0, 396, 306);
    struct Case {
        qint64 rotation;
        QPointF point;
        QRectF target;
        QPointF expected;
    };
    const std::vector<Case> cases = {
        { 0, { 0, 0 }, view, { 0, 396 } },            // bottom left of the page: bottom left of the view
        { 0, { 612, 792 }, view, { 306, 0 } },        // top right: top right
        { 360, { 0, 0 }, view, { 0, 396 } },          // 360 is not normalised: as 0
        { 450, { 612, 792 }, view, { 306, 0 } },      // nor is 450
        { 90, { 0, 0 }, turnedView, { 0, 0 } },
        { 90, { 612, 0 }, turnedView, { 0, 306 } },
        { -270, { 612, 0 }, turnedView, { 0, 306 } },
        { 180, { 0, 0 }, view, { 306, 0 } },
        { -180, { 612, 792 }, view, { 0, 396 } },
        { 270, { 0, 0 }, turnedView, { 396, 306 } },
        { -90, { 612, 792 }, turnedView, { 0, 0 } },
        { 0, { 306, 396 }, QRectF(100, 50, 306, 396), { 253, 248 } },  // the target's origin is added
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rotation);
        expectPoint(QYLViewPointForPagePoint(c.rotation, c.point, page, c.target), c.expected);
    }
    // An empty rectangle on either side gives the zero point.
    expectPoint(QYLViewPointForPagePoint(0, { 5, 5 }, QRectF(0, 0, 0, 792), view), { 0, 0 });
    expectPoint(QYLViewPointForPagePoint(0, { 5, 5 }, page, QRectF(0, 0, 306, 0)), { 0, 0 });
}

TEST(KitGeometry, ViewRectForPageRect)
{
    const QRectF page(0, 0, 612, 792), view(0, 0, 306, 396);
    // A box near the page's top left shows near the view's top left, with a positive size.
    EXPECT_EQ(QYLViewRectForPageRect(0, QRectF(0, 692, 100, 100), page, view), QRectF(0, 0, 50, 50));
    EXPECT_EQ(QYLViewRectForPageRect(180, QRectF(0, 692, 100, 100), page, view), QRectF(256, 346, 50, 50));
    EXPECT_EQ(QYLViewRectForPageRect(0, QRectF(0, 0, 10, 10), page, QRectF()), QRectF(0, 0, 0, 0));
}

TEST(KitGeometry, StandardizedRectAndHSV)
{
    EXPECT_EQ(QYLStandardizedRect(QRectF(10, 10, -5, -20)), QRectF(5, -10, 5, 20));
    EXPECT_EQ(QYLStandardizedRect(QRectF(1, 2, 3, 4)), QRectF(1, 2, 3, 4));

    struct Case {
        float r, g, b, h, s, v;
    };
    const std::vector<Case> cases = {
        { 1, 0, 0, 0, 1, 1 },   { 0, 1, 0, 120, 1, 1 }, { 0, 0, 1, 240, 1, 1 }, { 1, 0, 1, 300, 1, 1 },
        { 0, 0, 0, -1, 0, 0 },  { 0.5f, 0.5f, 0.5f, 0, 0, 0.5f },  // gray: no hue of its own
        { 1, 0.5f, 0, 30, 1, 1 },
    };
    for (const auto &c : cases) {
        float h = 9, s = 9, v = 9;
        QYLRGBToHSV(c.r, c.g, c.b, &h, &s, &v);
        EXPECT_FLOAT_EQ(h, c.h) << c.r << ' ' << c.g << ' ' << c.b;
        EXPECT_FLOAT_EQ(s, c.s);
        EXPECT_FLOAT_EQ(v, c.v);
    }
}
