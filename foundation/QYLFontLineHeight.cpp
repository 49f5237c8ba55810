/*
 * Makes fonts from sizes in logical pixels and measures text with them to reach a line height or
 * fit a box. fontWithSize and fontSize convert to and from QFont's point sizes through the same
 * screen density, so the two must change together. The fitting functions build trial fonts,
 * measure them and scale or search from the result.
 */
#include "foundation/QYLFontLineHeight.h"
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QTextLayout>
#include <cmath>

namespace LineHeight {

namespace {
double logicalDpi()
{
    // A screen can be asked for only when a GUI application exists; without one, 96 is assumed.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        if (QScreen *s = QGuiApplication::primaryScreen()) return s->logicalDotsPerInchY();
    return 96.0;
}
}

QFont fontWithSize(const QString &name, double size)
{
    QFont f(name);
    // QFont keeps fractional sizes only as point sizes: convert points (logical pixels).
    f.setPointSizeF(qMax(0.01, size) * 72.0 / logicalDpi());
    return f;
}

double fontSize(const QFont &font)
{
    // pixelSize is -1 for a font set in points, so such fonts take the conversion below.
    if (font.pixelSize() > 0) return font.pixelSize();
    return font.pointSizeF() * logicalDpi() / 72.0;
}

double lineHeightOfFont(const QFont &font)
{
    return QFontMetricsF(font).lineSpacing();
}

double textHeight(const QFont &font, const QString &text, double width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    double height = 0;
    const double leading = QFontMetricsF(font).leading();
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        // A line's height leaves out the leading by default, so it is added for each line, the
        // last included; negative leading is ignored.
        height += line.height() + qMax(0.0, leading);
    }
    layout.endLayout();
    return height;
}

QFont fontName(const QString &name, float h)
{
    const QFont f = fontWithSize(name, h);
    // Line height per unit of size, taken as constant across sizes. If a trial at 20 measures 24,
    // r is 1.2 and the font returned has size 16.67.
    const float r = float(lineHeightOfFont(f) / fontSize(f));
    return fontWithSize(name, double(h / r));
}

QFont systemFontWithLineHeight(float h)
{
    const QString family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    const QFont f = fontWithSize(family, h);
    const float r = float(lineHeightOfFont(f) / fontSize(f));
    const float size = h / r;
    return fontWithSize(family, size < 12.0f ? double(size) : 12.0);
}

QFont fontWithName(const QString &name, double minSize, double maxSize, const QSizeF &box, const QString &text)
{
    QFont answer = fontWithSize(name, maxSize);
    // No whole size lies above the minimum, so maxSize is returned without measuring.
    if (std::trunc(maxSize) <= minSize) return answer;
    double lo = std::trunc(minSize);
    double hi = std::trunc(maxSize);
    const int passes = int(maxSize - minSize);
    for (int pass = 0; pass < passes; ++pass) {
        // Rounding up keeps mid above lo while the two differ, so every pass shrinks the range;
        // rounding down would stick at lo = 10, hi = 11. From 10 to 13 with 12 the largest that
        // fits, mid is 12, then 13, and 12 is returned.
        const double mid = std::ceil(double(float(lo + hi)) / 2.0);
        answer = fontWithSize(name, mid);
        if (textHeight(answer, text, box.width()) > box.height()) hi = mid - 1;
        else lo = mid;
        if (lo == hi) return fontWithSize(name, lo);
    }
    // Reached when fractional bounds allow too few passes for lo and hi to meet; the answer is
    // then the last size tried.
    return answer;
}

}
