// A label whose text shrinks to fit: short texts keep the font, long ones are drawn smaller
// and stay inside the contents rectangle.
#include "WidgetTestSupport.h"
#include "widgets/QYLShrinkToFitLabel.h"
#include <QFontMetrics>

namespace {

// The first and last columns of the label's drawing that hold ink.
std::pair<int, int> inkColumns(QLabel &label)
{
    const QImage image = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb ground = image.pixel(0, 0);
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (std::abs(qGray(image.pixel(x, y)) - qGray(ground)) > 60) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return {first, last};
}

} // namespace

TEST(ShrinkToFitLabel, LongTextsAreDrawnSmallerInsideTheContentsRectangle)
{
    const struct { const char *text; bool shrinks; } cases[] = {
        {"1/3", false},
        {"       0/0      ", false},
        {"1918/1918", true},
        {"123456/123456", true},
    };
    for (const auto &c : cases) {
        QYLShrinkToFitLabel label;
        QFont f = label.font();
        f.setPixelSize(14);
        label.setFont(f);
        label.setAlignment(Qt::AlignCenter);
        label.resize(QFontMetrics(f).horizontalAdvance(QStringLiteral("1918/19")), 26);
        label.setContentsMargins(7, 0, 2, 0);
        label.setText(QString::fromLatin1(c.text));
        EXPECT_EQ(label.drawnFont().pixelSize() < 14, c.shrinks) << c.text;
        const auto [first, last] = inkColumns(label);
        ASSERT_GE(first, 0) << c.text;
        EXPECT_GE(first, 7) << c.text;
        EXPECT_LE(last, label.width() - 3) << c.text;
    }
}
