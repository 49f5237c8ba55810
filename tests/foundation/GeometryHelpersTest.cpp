// Geometry helpers: clamps, fitting, rounding, segment intersection and the eraser's hit test.
#include "foundation/QYLGeometry.h"
#include <cmath>
#include <gtest/gtest.h>

TEST(Geometry, Clamps)
{
    const struct { float v, a, b, expected; } cases[] = {
        {5, 10, 0, 5}, {-1, 10, 0, 0}, {12, 0, 10, 10}, {10, 0, 10, 10}, {3, 3, 3, 3},
    };
    for (const auto &c : cases) EXPECT_EQ(QYLClampFloat(c.v, c.a, c.b), c.expected) << c.v << " " << c.a << " " << c.b;

    const struct { QRectF r, bounds, expected; } rects[] = {
        {{-10, 990, 50, 50}, {0, 0, 1000, 1000}, {0, 950, 50, 50}},
        {{50, 10, 1200, 50}, {0, 0, 1000, 1000}, {0, 10, 1200, 50}},
        {{-30, 10, 1200, 50}, {0, 0, 1000, 1000}, {0, 10, 1200, 50}},
        {{100, 100, 50, 50}, {0, 0, 1000, 1000}, {100, 100, 50, 50}},
        {{980, -5, 50, 50}, {10, 10, 1000, 1000}, {960, 10, 50, 50}},
    };
    for (const auto &c : rects) EXPECT_EQ(QYLClampRectInRect(c.r, c.bounds), c.expected);
}

TEST(Geometry, DistancesAndVectors)
{
    EXPECT_EQ(QYLVectorLength(3, 4), 5.0);
    EXPECT_EQ(QYLPointDistance({1, 1}, {4, 5}), 5.0);
    const QPointF n = QYLNormalizeVector(0, 2);
    EXPECT_EQ(n, QPointF(0, 1));
    EXPECT_TRUE(std::isnan(QYLNormalizeVector(0, 0).x()));
    EXPECT_TRUE(QYLPointWithinDistance({0, 0}, {2, 0}, 2));
    EXPECT_TRUE(QYLPointWithinDistance({0, 0}, {2, -2}, 2));
    EXPECT_FALSE(QYLPointWithinDistance({0, 0}, {2.01, 0}, 2));
    EXPECT_EQ(QYLMidPoint({0, 0}, {3, -4}), QPointF(1.5, -2));
    EXPECT_EQ(QYLScaleSize({10, 20}, 2, 0.5), QSizeF(20, 10));
    // Single precision: the double 0.1 + 0.2 is rounded before the root.
    EXPECT_EQ(QYLVectorLength(0.1, 0.2), double(std::sqrt(float(0.1 * 0.1 + 0.2 * 0.2))));
}

TEST(Geometry, FittingScales)
{
    EXPECT_EQ(QYLAspectFitRect({0, 0, 300, 300}, {100, 50}), QRectF(0, 75, 300, 150));
    EXPECT_EQ(QYLAspectFitRect({300, 300, -300, -300}, {100, 50}), QRectF(0, 75, 300, 150));
    // The fitted width is floored to whole points.
    const double s = QYLWidthFitScale({612, 792}, {1000, 0});
    EXPECT_LE(612 * s, 1000.0 + 1e-3);
    EXPECT_EQ(QYLAspectFitScale({100, 200}, {50, 50}), 0.25);
    EXPECT_LE(std::floor(333 * QYLAspectFitScale({333, 333}, {100, 1000})), 100.0);
}

TEST(Geometry, RoundingAndTruncation)
{
    EXPECT_EQ(QYLRoundedRect(2.5, -2.5, 0.4, -0.5), QRectF(3, -3, 0, -1));
    EXPECT_EQ(QYLTruncatedRect(-2.7, 2.7, 10.9, -0.1), QRectF(-2, 2, 10, 0));
    EXPECT_EQ(QYLTruncatedPoint(-2.7, 5.99), QPointF(-2, 5));
}

TEST(Geometry, SegmentIntersections)
{
    const struct { QPointF a, b, c, d; bool expected; const char *what; } cases[] = {
        {{0, 0}, {10, 10}, {0, 10}, {10, 0}, true, "crossing"},
        {{0, 0}, {10, 0}, {10, 0}, {10, 10}, true, "meeting at an end point"},
        {{0, 0}, {10, 0}, {5, 0}, {5, 10}, true, "touching at the second's start"},
        {{0, 0}, {10, 0}, {0, 0}, {-5, 5}, true, "sharing the first point"},
        {{0, 0}, {10, 0}, {11, -1}, {11, 1}, false, "beyond the end"},
        {{0, 0}, {1, 0}, {5, 0}, {6, 0}, true, "collinear without overlap"},
        {{0, 0}, {1, 0}, {0, 1}, {1, 1}, false, "parallel"},
        {{0, 0}, {0, 0}, {0, 0}, {1, 1}, false, "a point is no segment"},
    };
    for (const auto &c : cases) EXPECT_EQ(QYLSegmentsIntersect(c.a, c.b, c.c, c.d), c.expected) << c.what;

    float ua = 7, ub = 7;
    EXPECT_TRUE(QYLLineIntersection({0, 0}, {10, 0}, {5, -5}, {5, 5}, &ua, &ub));
    EXPECT_FLOAT_EQ(ua, 0.5f);
    EXPECT_FLOAT_EQ(ub, 0.5f);
    ua = ub = 7;
    EXPECT_FALSE(QYLLineIntersection({1, 1}, {1, 1}, {5, -5}, {5, 5}, &ua, &ub));
    EXPECT_EQ(ua, 7.0f);
}

TEST(Geometry, PolylineHitTest)
{
    const QPointF stroke[] = {{0, 0}, {100, 0}, {100, 100}};
    // The eraser segment crosses the first segment.
    EXPECT_TRUE(QYLPolylineHitTest(stroke, 3, {50, -10}, {50, 10}, 8));
    // A zero-length eraser hits only through the squares around points after the first.
    EXPECT_TRUE(QYLPolylineHitTest(stroke, 3, {103, 97}, {103, 97}, 8));
    EXPECT_FALSE(QYLPolylineHitTest(stroke, 3, {50, 1}, {50, 1}, 8));
    EXPECT_FALSE(QYLPolylineHitTest(stroke, 3, {-1, -1}, {-1, -1}, 8));   // the first point has no square
    // Squares include their minimum edges and exclude the maximum ones.
    EXPECT_TRUE(QYLPolylineHitTest(stroke, 3, {96, 96}, {96, 96}, 8));
    EXPECT_FALSE(QYLPolylineHitTest(stroke, 3, {104, 104}, {104, 104}, 8));
    EXPECT_FALSE(QYLPolylineHitTest(stroke, 1, {0, 0}, {0, 0}, 8));
}

TEST(Geometry, BitmapContexts)
{
    auto ctx = QYLCreateBitmapContext(true, 10.25, 10.25, 2);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->width(), 21);
    EXPECT_EQ(ctx->height(), 21);
    // Points with the origin at the top left.
    ctx->setFillColor(QYLColor::rgb(1, 0, 0));
    ctx->fillRect(QRectF(0, 0, 1, 1));
    const QImage img = ctx->image();
    EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(QColor(img.pixel(1, 1)), QColor(Qt::red));
    EXPECT_EQ(qAlpha(img.pixel(2, 2)), 0);
    auto rgba = QYLCreateBitmapContext(false, 4, 4, 1);
    ASSERT_TRUE(rgba);
    EXPECT_EQ(rgba->image().format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_FALSE(QYLCreateBitmapContext(true, 0, 10, 1));
    EXPECT_EQ(QYLPointWidth({1, 2}, 3).width(), 3);
}
