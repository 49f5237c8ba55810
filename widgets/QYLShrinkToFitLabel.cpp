/*
 * Draws trimmed plain text in a font worked out afresh on each paint, by stepping the pixel size
 * down until the text's width fits.
 */
#include "widgets/QYLShrinkToFitLabel.h"
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

QYLShrinkToFitLabel::QYLShrinkToFitLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

QFont QYLShrinkToFitLabel::drawnFont() const
{
    QFont f = font();
    const int room = contentsRect().width();
    const QString shown = text().trimmed();
    if (room <= 0 || QFontMetrics(f).horizontalAdvance(shown) <= room) return f;
    // pixelSize() is -1 for a font set in points, so the search then starts from the font's
    // height.
    int pixels = f.pixelSize() > 0 ? f.pixelSize() : QFontMetrics(f).height();
    // At 6 pixels the search stops even if the text is still too wide.
    while (pixels > kMinimumPixelSize) {
        --pixels;
        f.setPixelSize(pixels);
        if (QFontMetrics(f).horizontalAdvance(shown) <= room) break;
    }
    return f;
}

void QYLShrinkToFitLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(drawnFont());
    style()->drawItemText(&p, contentsRect(), int(alignment()), palette(), isEnabled(), text().trimmed(), foregroundRole());
}
