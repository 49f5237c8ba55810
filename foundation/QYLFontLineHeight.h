#pragma once
// Font additions (LineHeight): fonts sized to a line height or to fit a box. Sizes are
// in points, which are the widgets' logical pixels (QFont's pixel size; fractional sizes
// are kept).
#include <QFont>
#include <QSizeF>
#include <QString>

namespace LineHeight {

// The font `name` at `size` points, and the size of a font in points.
QFont fontWithSize(const QString &name, double size);
double fontSize(const QFont &font);
// The line height (ascent, descent and leading) of a font in points.
double lineHeightOfFont(const QFont &font);
// The height of `text` in `font`, wrapped at word boundaries (long words anywhere) at `width`.
double textHeight(const QFont &font, const QString &text, double width);

// The font whose line height is `h`.
QFont fontName(const QString &name, float h);
// The system font whose line height is `h`, never above 12 points.
QFont systemFontWithLineHeight(float h);
// The largest whole size from `minSize` to `maxSize` at which `text`, wrapped to the
// box's width, is no taller than the box: the minimum when nothing fits.
QFont fontWithName(const QString &name, double minSize, double maxSize, const QSizeF &box, const QString &text);

}
