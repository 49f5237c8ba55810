// The watermark drawer: where its settings put it, and its text drawn in its colour across
// the middle of the page it is given.
#include "model/QYLWatermarkDrawer.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <QImage>
#include <gtest/gtest.h>

// The setting is read as a truth value and turned round: true gives 0, while false, the number 0,
// an empty list and a missing key give 1. In a list only the first entry counts, so { true, false
// } gives 0 and { false, true } gives 1.
TEST(WatermarkDrawer, LocationIsTheNegatedFirstValueOfTheSetting)
{
    struct Case {
        const char *what;
        QVariant location;
        int expected;
    } cases[] = {
        { "none", QVariant(), 1 },
        { "a list starting YES", QVariantList { true, false }, 0 },
        { "a list starting NO", QVariantList { false, true }, 1 },
        { "YES alone", true, 0 },
        { "0 alone", 0, 1 },
        { "an empty list", QVariantList {}, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QVariantMap settings { { QStringLiteral("content"), QStringLiteral("W") } };
        // The "none" row leaves the key out altogether, so it tests a missing setting and not a
        // key holding an invalid value.
        if (c.location.isValid()) settings.insert(QStringLiteral("location"), c.location);
        EXPECT_EQ(QYLWatermarkDrawer(settings).location(), c.expected);
    }
}

TEST(WatermarkDrawer, DrawsItsTextInItsColourAndNothingWithoutText)
{
    struct Case {
        const char *what;
        QVariant color;
        QColor expected;
    } cases[] = {
        { "components", QVariantList { 0.0, 0.0, 1.0 }, QColor(0, 0, 255) },
        { "a name", QStringLiteral("#00ff00"), QColor(0, 255, 0) },
        { "none", QVariant(), QColor(0, 0, 0) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QVariantMap settings { { QStringLiteral("content"), QStringLiteral("MMMM") } };
        if (c.color.isValid()) settings.insert(QStringLiteral("color"), c.color);
        const QYLWatermarkDrawer drawer(settings);
        EXPECT_EQ(drawer.color(), c.expected);
        QYLImageContext context(QSizeF(400, 300));
        drawer.drawInContext(&context);
        const QImage image = context.image();
        int inked = 0, elsewhere = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Pixels on the soft edges of the glyphs are only partly covered, so just solid
                // ink is compared with the exact colour.
                if (pixel.alpha() < 200) continue;
                // Rows 101 to 199 form the middle band. Ink there counts only in the expected
                // colour, while a solid pixel outside the band counts as misplaced whatever its
                // colour.
                const bool middle = y > 100 && y < 200;
                if (middle && pixel.rgb() == c.expected.rgb()) ++inked;
                if (!middle) ++elsewhere;
            }
        }
        EXPECT_GT(inked, 100);
        EXPECT_EQ(elsewhere, 0);
    }
    // A drawer built without settings must leave the page fully transparent. ASSERT stops at the
    // first inked pixel instead of reporting each one.
    QYLImageContext empty(QSizeF(100, 100));
    QYLWatermarkDrawer().drawInContext(&empty);
    EXPECT_TRUE(QYLWatermarkDrawer().isEmpty());
    const QImage image = empty.image();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ASSERT_EQ(qAlpha(image.pixel(x, y)), 0);
}
