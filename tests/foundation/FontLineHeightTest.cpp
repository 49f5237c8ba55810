// Fonts sized to a line height or a box.
#include "foundation/QYLFontLineHeight.h"
#include <QFontDatabase>
#include <gtest/gtest.h>

TEST(FontLineHeight, LineHeights)
{
    const QString family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    const QFont f = LineHeight::fontName(family, 30);
    EXPECT_NEAR(LineHeight::lineHeightOfFont(f), 30, 1.5);
    EXPECT_EQ(LineHeight::fontSize(LineHeight::systemFontWithLineHeight(500)), 12.0);
    EXPECT_LT(LineHeight::fontSize(LineHeight::systemFontWithLineHeight(6)), 12.0);
}

TEST(FontLineHeight, FittingSizes)
{
    const QString family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog");
    // Everything fits: the maximum.
    EXPECT_EQ(LineHeight::fontSize(LineHeight::fontWithName(family, 6, 20, {5000, 5000}, text)), 20.0);
    // Nothing fits: the minimum.
    EXPECT_EQ(LineHeight::fontSize(LineHeight::fontWithName(family, 6, 20, {50, 1}, text)), 6.0);
    // Equal bounds: that size without measuring.
    EXPECT_EQ(LineHeight::fontSize(LineHeight::fontWithName(family, 8, 8, {1, 1}, text)), 8.0);
    // In between: the largest size that fits, and one more does not.
    const QSizeF box(120, 60);
    const double size = LineHeight::fontSize(LineHeight::fontWithName(family, 4, 40, box, text));
    EXPECT_GT(size, 4.0);
    EXPECT_LT(size, 40.0);
    EXPECT_LE(LineHeight::textHeight(LineHeight::fontWithSize(family, size), text, box.width()), box.height());
    EXPECT_GT(LineHeight::textHeight(LineHeight::fontWithSize(family, size + 1), text, box.width()), box.height());
}
