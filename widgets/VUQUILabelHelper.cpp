/*
 * Measures a label's text with font metrics, word-wrapped in a rectangle as wide as the label and
 * practically unlimited in height.
 */
#include "widgets/VUQUILabelHelper.h"
#include <QFontMetrics>
#include <QLabel>
#include <climits>

QSize VUQUILabelHelper::maximumTextSize(const QLabel *label)
{
    if (!label) return {};
    const QFontMetrics fm(label->font());
    const int width = qMax(1, label->width());
    return fm.boundingRect(QRect(0, 0, width, INT_MAX / 4), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                           label->text())
        .size();
}
