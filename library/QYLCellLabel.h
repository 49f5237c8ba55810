#pragma once
// A label drawn by a cell: plain text (markup shows as written) in a font and colour, on an
// optional background with rounded corners, inside its frame inset by insetMargin on all
// four sides, vertically centred, on at most numberOfLines lines (0: any number), the last
// one cut with an ellipsis when the text does not fit.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

class QYLCellLabel {
public:
    QString text;
    QFont font;
    QColor textColor = Qt::black;
    QColor backgroundColor;   // invalid: clear
    Qt::Alignment alignment = Qt::AlignLeft;
    int numberOfLines = 1;
    qreal cornerRadius = 0;
    bool clipsToBounds = false;
    qreal insetMargin = 0;
    QRectF frame;
    bool hidden = false;

    // The size of the text laid out with word wrapping within the width (and the line count),
    // rounded up to whole points.
    QSizeF sizeThatFits(const QSizeF &size) const;
    static QSizeF measure(const QString &text, const QFont &font, qreal width, int lines);
    // The lines as drawn in the frame (the last one cut when needed).
    QStringList visibleLines() const;
    void paint(QPainter &painter) const;
};

// An image drawn by a cell at its frame (centred at its own size, clipped to the frame).
struct QYLCellImage {
    QImage image;
    QRectF frame;
    bool hidden = false;
    qreal opacity = 1;
    void paint(QPainter &painter) const;
};
