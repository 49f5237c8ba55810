#pragma once
// The layout object of the file browser's grid and list: a vertical flow of equal items with
// their spacings and section insets. In the drop-onto-target mode (on for the library) a drag
// reports the item under the dragged copy instead of reordering; the content is never
// smaller than the view's bounds, so the listing can always be pulled down.
#include <QMarginsF>
#include <QSizeF>

class QYLRevealFlowLayout {
public:
    QSizeF itemSize;
    qreal minimumInteritemSpacing = 0;
    qreal minimumLineSpacing = 0;
    QMarginsF sectionInset;   // top, left, bottom, right as margins
    bool dropToTargetLocation = true;
    bool scrollsVertically = true;

    // Items that fit in one row of a view this wide (at least one).
    int columnsForWidth(qreal width) const;
    // The height of `count` items laid out in a view this wide.
    qreal contentHeight(int count, qreal width) const;
    // The content size: at least the bounds.
    QSizeF collectionViewContentSize(int count, const QSizeF &bounds) const;
};
