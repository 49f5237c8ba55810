/*
 * Lays out, measures and paints the plain text and images of a cell without any widget. Measuring
 * and painting share one line-breaking routine, so a label breaks its text the same way in both
 * for the same width and line count. Painting first lowers the line count to what the frame's
 * height can hold.
 */
#include "library/QYLCellLabel.h"
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

namespace {
// The text's lines at the width: the first lines - 1 as laid out, the last one holding the
// rest, cut with an ellipsis when it is too wide.
QStringList layoutLines(const QString &text, const QFont &font, qreal width, int lines)
{
    QStringList result;
    if (text.isEmpty() || width <= 0) return result;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // With lines = 2, the first line is kept as wrapped; on reaching the second, everything
        // from its start to the end of the text is taken and elided to the width. With lines = 1
        // that is the whole text, and with 0 this branch is never taken.
        if (lines > 0 && result.size() == lines - 1) {
            const QString rest = text.mid(line.textStart()).trimmed();
            result << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        result << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return result;
}
}

QSizeF QYLCellLabel::measure(const QString &text, const QFont &font, qreal width, int lines)
{
    // Empty text or a width of zero or less gives no lines and so a height of 0. The label's inset
    // is not part of the result: a frame needs twice insetMargin more each way.
    const QStringList laid = layoutLines(text, font, width, lines);
    const QFontMetricsF metrics(font);
    qreal w = 0;
    for (const QString &l : laid) w = std::max(w, metrics.horizontalAdvance(l));
    return QSizeF(std::ceil(std::min(w, width)), std::ceil(laid.size() * metrics.height()));
}

QSizeF QYLCellLabel::sizeThatFits(const QSizeF &size) const { return measure(text, font, size.width(), numberOfLines); }

QStringList QYLCellLabel::visibleLines() const
{
    const QRectF inner = frame.adjusted(insetMargin, insetMargin, -insetMargin, -insetMargin);
    const qreal lineHeight = QFontMetricsF(font).height();
    int lines = numberOfLines;
    // Only whole lines that fit the height are drawn (at least one).
    const int fitting = std::max(1, int(std::floor(inner.height() / lineHeight + 0.01)));
    // An inner height of 35 with 15 high lines gives 2.33, so 2 lines. The added 0.01 keeps a
    // height a hair under two lines, such as 29.99, from dropping to one.
    if (lines == 0 || lines > fitting) lines = fitting;
    return layoutLines(text, font, inner.width(), lines);
}

void QYLCellLabel::paint(QPainter &painter) const
{
    if (hidden || frame.isEmpty()) return;
    painter.save();
    if (backgroundColor.isValid() && backgroundColor.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(frame, cornerRadius, cornerRadius);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, backgroundColor);
    }
    if (clipsToBounds) painter.setClipRect(frame, Qt::IntersectClip);
    const QRectF inner = frame.adjusted(insetMargin, insetMargin, -insetMargin, -insetMargin);
    const QStringList lines = visibleLines();
    const qreal lineHeight = QFontMetricsF(font).height();
    // Two 15 high lines in an inner height of 40 start 5 below its top.
    qreal y = inner.top() + (inner.height() - lines.size() * lineHeight) / 2;
    painter.setFont(font);
    painter.setPen(textColor);
    for (const QString &line : lines) {
        // Plain text: drawn as the characters it holds.
        painter.drawText(QRectF(inner.left(), y, inner.width(), lineHeight), int(alignment | Qt::AlignVCenter) | Qt::TextSingleLine, line);
        y += lineHeight;
    }
    painter.restore();
}

void QYLCellImage::paint(QPainter &painter) const
{
    if (hidden || image.isNull() || opacity <= 0) return;
    painter.save();
    // Multiplies with the painter's own opacity: 0.5 on a painter already at 0.5 draws at 0.25.
    painter.setOpacity(painter.opacity() * opacity);
    painter.setClipRect(frame, Qt::IntersectClip);
    // Size in points, not pixels: 80 pixels at a device pixel ratio of 2 take up 40.
    const QSizeF size = image.deviceIndependentSize();
    const QPointF at(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2);
    painter.drawImage(QRectF(at, size), image);
    painter.restore();
}
