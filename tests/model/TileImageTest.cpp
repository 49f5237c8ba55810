// Tile images: the reuse test the viewer asks before rendering again.
#include "model/QYLTileImage.h"
#include <QImage>
#include <cmath>
#include <gtest/gtest.h>

namespace {

QYLTileImage makeTile(const QRectF &rect, double zoom)
{
    QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
    // With a ratio of 2 the 40 by 30 pixels cover 20 by 15 points, so width() still gives 40 while
    // the description below prints {20, 15}.
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::red);
    return QYLTileImage(image, rect, zoom);
}

} // namespace

TEST(TileImage, ReuseToleratesOnePointPerComponentAndNeedsTheSameZoom)
{
    // These values and a step of 1 are exact in binary, so the "exactly 1 off" row lands on the
    // limit itself, which still counts as equal.
    const QRectF stored(100.25, 200.5, 300, 150);
    const double zoom = 1.7;
    const QYLTileImage tile = makeTile(stored, zoom);
    struct Case {
        const char *what;
        QRectF rect;
        double zoom;
        bool equal;
    };
    // adjusted() moves edges, not sizes: 0.9 on the left and 1.8 on the right give a width of 300
    // + 1.8 - 0.9 = 300.9, so each component is 0.9 off. The nextafter rows show that zoom gets no
    // tolerance at all.
    const Case cases[] = {
        { "same", stored, zoom, true },
        { "0.9 off everywhere", stored.adjusted(0.9, 0.9, 1.8, 1.8), zoom, true },
        { "-0.9 off everywhere", QRectF(stored.x() - 0.9, stored.y() - 0.9, stored.width() - 0.9, stored.height() - 0.9), zoom, true },
        { "exactly 1 off", QRectF(stored.x() + 1, stored.y() - 1, stored.width() + 1, stored.height() - 1), zoom, true },
        { "x 1.5 off", QRectF(stored.x() + 1.5, stored.y(), stored.width(), stored.height()), zoom, false },
        { "height 1.5 off", QRectF(stored.x(), stored.y(), stored.width(), stored.height() + 1.5), zoom, false },
        { "zoom one bit larger", stored, std::nextafter(zoom, 10.0), false },
        { "zoom one bit smaller", stored, std::nextafter(zoom, 0.0), false },
    };
    for (const Case &c : cases) EXPECT_EQ(tile.isEqualWithRect(c.rect, c.zoom), c.equal) << c.what;
}

TEST(TileImage, KeepsTheBitmapAndDescribesItself)
{
    QYLTileImage tile = makeTile(QRectF(0, 10, 20, 15), 2.0);
    EXPECT_EQ(tile.width(), 40);
    EXPECT_EQ(tile.devicePixelRatio(), 2.0);
    EXPECT_EQ(tile.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(tile.description(), QStringLiteral("QYLTileImage (size={20, 15},scale=2.00) (Tile={{0, 10}, {20, 15}},scale=2.00"));
    // Only the rectangle is replaced; zoom 2.0 must still match. The old rectangle is now 5 off in
    // x and y, beyond the tolerance.
    tile.setTileRect(QRectF(5, 5, 20, 15));
    EXPECT_TRUE(tile.isEqualWithRect(QRectF(5.5, 5, 20, 15), 2.0));
    EXPECT_FALSE(tile.isEqualWithRect(QRectF(0, 10, 20, 15), 2.0));
}
