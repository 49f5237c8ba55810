/*
 * Works out the grid's geometry in one chain: the content size asks for the height, which asks for
 * the column count at that width.
 */
#include "library/QYLRevealFlowLayout.h"
#include <algorithm>
#include <cmath>

int QYLRevealFlowLayout::columnsForWidth(qreal width) const
{
    const qreal usable = width - sectionInset.left() - sectionInset.right();
    if (itemSize.width() <= 0) return 1;
    // One spacing is added because n items have n - 1 gaps: usable 300, items of 90 and spacing 5
    // give 305 / 95, so 3.
    const int n = int(std::floor((usable + minimumInteritemSpacing) / (itemSize.width() + minimumInteritemSpacing)));
    return std::max(1, n);
}

qreal QYLRevealFlowLayout::contentHeight(int count, qreal width) const
{
    if (count <= 0) return sectionInset.top() + sectionInset.bottom();
    const int columns = columnsForWidth(width);
    const int rows = (count + columns - 1) / columns;
    return sectionInset.top() + sectionInset.bottom() + rows * itemSize.height() + (rows - 1) * minimumLineSpacing;
}

QSizeF QYLRevealFlowLayout::collectionViewContentSize(int count, const QSizeF &bounds) const
{
    return QSizeF(bounds.width(), std::max(bounds.height(), contentHeight(count, bounds.width())));
}
