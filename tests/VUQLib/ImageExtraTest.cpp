// Image additions: upright copies over the eight orientations (checked pixel by pixel),
// scaling, cropping, solid and tinted images.
#include "VUQLib/Common/VUQImageExtra.h"
#include "platform/DeviceProfile.h"
#include <QPainter>
#include <gtest/gtest.h>
#include <functional>

using namespace VUQExtra;

namespace {
// A 3 × 2 image whose every pixel has its own colour.
QImage asymmetric()
{
    QImage img(3, 2, QImage::Format_ARGB32_Premultiplied);
    // Red tells the column (40, 100, 160) and green the row (50, 150), so a pixel that lands in
    // the wrong place shows. All are opaque, so premultiplying leaves the values unchanged.
    for (int v = 0; v < 2; ++v)
        for (int u = 0; u < 3; ++u) img.setPixel(u, v, qRgb(40 + 60 * u, 50 + 100 * v, 7 * (u + 3 * v)));
    return img;
}

// Sets the screen scale for one test. The current profile is shared state, so the destructor puts
// the old one back, even when a failed ASSERT leaves the test early.
struct ScaleGuard {
    // Initialised before the constructor body runs, so it holds the profile from before the
    // change.
    DeviceProfile saved = DeviceProfile::current();
    explicit ScaleGuard(double scale)
    {
        DeviceProfile p = saved;
        p.screenScale = scale;
        DeviceProfile::setCurrent(p);
    }
    ~ScaleGuard() { DeviceProfile::setCurrent(saved); }
};
}

TEST(VUQImageExtra, RotateGivesTheUprightImageForEveryOrientation)
{
    const QImage src = asymmetric();
    const int W = 3, H = 2;
    // Where the stored pixel (u, v) is shown, by the meaning of each orientation.
    struct Case {
        VUQImageOrientation o;
        // Quarter turns swap the sides: the 3 × 2 source becomes 2 × 3.
        QSize size;
        // Maps a stored pixel to its place in the result. For Left, (0, 0) goes to (0, 2), the
        // bottom left corner; for Right it goes to (1, 0), the top right.
        std::function<QPoint(int, int)> at;
    };
    const Case cases[] = {
        {VUQImageOrientation::Up, {W, H}, [](int u, int v) { return QPoint(u, v); }},
        {VUQImageOrientation::Down, {W, H}, [&](int u, int v) { return QPoint(W - 1 - u, H - 1 - v); }},
        {VUQImageOrientation::Left, {H, W}, [&](int u, int v) { return QPoint(v, W - 1 - u); }},
        {VUQImageOrientation::Right, {H, W}, [&](int u, int v) { return QPoint(H - 1 - v, u); }},
        {VUQImageOrientation::UpMirrored, {W, H}, [&](int u, int v) { return QPoint(W - 1 - u, v); }},
        {VUQImageOrientation::DownMirrored, {W, H}, [&](int u, int v) { return QPoint(u, H - 1 - v); }},
        {VUQImageOrientation::LeftMirrored, {H, W}, [](int u, int v) { return QPoint(v, u); }},
        {VUQImageOrientation::RightMirrored, {H, W}, [&](int u, int v) { return QPoint(H - 1 - v, W - 1 - u); }},
    };
    for (const Case &c : cases) {
        const QImage out = rotate(src, c.o);
        // Must be an ASSERT: with a wrong size the pixel reads below could fall outside the image.
        ASSERT_EQ(out.size(), c.size) << int(c.o);
        for (int v = 0; v < H; ++v)
            for (int u = 0; u < W; ++u)
                EXPECT_EQ(out.pixel(c.at(u, v)), src.pixel(u, v)) << "orientation " << int(c.o) << " at " << u << "," << v;
    }
    // Equal cache keys mean shared pixel data: Up hands back the source image, not a redrawn copy.
    EXPECT_EQ(rotate(src, VUQImageOrientation::Up).cacheKey(), src.cacheKey());
}

TEST(VUQImageExtra, RotateKeepsTheScale)
{
    QImage src = asymmetric();
    src.setDevicePixelRatio(2);
    const QImage out = rotate(src, VUQImageOrientation::Right);
    EXPECT_EQ(out.devicePixelRatio(), 2);
    // Turned, the image is 2 × 3 pixels, which at ratio 2 is 1 × 1.5 points.
    EXPECT_EQ(pointSize(out), QSizeF(1, 1.5));
}

TEST(VUQImageExtra, ScaleWithMaxSize)
{
    // At one pixel per point, (250, 125) below is the centre of the 500 × 250 result.
    ScaleGuard scale(1);
    QImage small(400, 300, QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::red);
    // Already within 500 on both sides, so the same image comes back and is not enlarged.
    EXPECT_EQ(scaleWithMaxSize(small, 500).cacheKey(), small.cacheKey());
    QImage wide(2000, 1000, QImage::Format_ARGB32_Premultiplied);
    wide.fill(Qt::blue);
    const QImage out = scaleWithMaxSize(wide, 500);
    EXPECT_EQ(pointSize(out), QSizeF(500, 250));
    EXPECT_EQ(QColor(out.pixel(250, 125)), QColor(Qt::blue));
    QImage tall(1000, 2000, QImage::Format_ARGB32_Premultiplied);
    tall.fill(Qt::blue);
    // The longer side sets the factor: 500 / 2000 = 0.25, so the width of 1000 becomes 250.
    EXPECT_EQ(pointSize(scaleWithMaxSize(tall, 500, VUQInterpolationQuality::Low)), QSizeF(250, 500));
}

TEST(VUQImageExtra, CropsAndRotationsByDegrees)
{
    QImage src = asymmetric();
    src.setDevicePixelRatio(1);
    const QImage crop = imageByCroppingToRect(src, QRectF(1, 0, 2, 1));
    ASSERT_EQ(crop.size(), QSize(2, 1));
    EXPECT_EQ(crop.pixel(0, 0), src.pixel(1, 0));

    // The rectangle reaches past the 3 × 2 source and overlaps it in pixel (2, 1) alone. The
    // result keeps the full 3 × 3 size, with the rest transparent.
    const QImage transparent = imageTransparentByCroppingToRect(src, QRectF(2, 1, 3, 3));
    ASSERT_EQ(transparent.size(), QSize(3, 3));
    EXPECT_EQ(transparent.pixel(0, 0), src.pixel(2, 1));
    EXPECT_EQ(qAlpha(transparent.pixel(2, 2)), 0);

    QImage block(40, 20, QImage::Format_ARGB32_Premultiplied);
    block.fill(Qt::green);
    // Only sizes are compared, so the direction of the turn is not covered here.
    EXPECT_EQ(rotateImage(block, 90).size(), QSize(20, 40));
    EXPECT_EQ(rotateImage(block, 180).size(), QSize(40, 20));
}

TEST(VUQImageExtra, SolidAndTintedImages)
{
    ScaleGuard scale(2);
    const QImage dot = imageWithColor(Qt::red);
    // One point at screen scale 2 is 2 × 2 pixels.
    EXPECT_EQ(dot.size(), QSize(2, 2));
    EXPECT_EQ(pointSize(dot), QSizeF(1, 1));
    EXPECT_EQ(QColor(dot.pixel(1, 1)), QColor(Qt::red));

    QImage icon(4, 4, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and only two pixels are set below.
    icon.fill(Qt::transparent);
    icon.setPixel(1, 1, qRgba(0, 0, 0, 255));
    // setPixel stores the value as given, so for this format the colour has to be premultiplied
    // first.
    icon.setPixel(2, 2, qPremultiply(qRgba(10, 20, 30, 128)));
    const QImage tinted = imageWithOverlayColor(icon, QColor(255, 133, 0));
    EXPECT_EQ(tinted.size(), icon.size());
    EXPECT_EQ(QColor(tinted.pixel(1, 1)), QColor(255, 133, 0));
    EXPECT_EQ(qAlpha(tinted.pixel(0, 0)), 0);
    // The tint replaces the colour but keeps the alpha; 1 is allowed for rounding.
    EXPECT_NEAR(qAlpha(tinted.pixel(2, 2)), 128, 1);

    const QImage small = imageWithImage(icon, QSizeF(8, 8));
    // The requested size is in pixels here: the screen scale of 2 does not double it.
    EXPECT_EQ(small.size(), QSize(8, 8));
}
