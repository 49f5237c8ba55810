/*
 * Keeps one cell per item and lets a single stored index decide which cell is highlighted.
 * Reloading matches the number of cells to the items, places them by hand and fills them in; a
 * resize only places them again. A tap goes through the delegate's veto, then the stored index,
 * then the cells, and last the delegate's notice, while an index set from code reaches the cells
 * without calling the delegate.
 */
#include "library/QYLHomeTabsView.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>

QYLHomeTabsView::QYLHomeTabsView(const QList<QYLTabItem> &items, QWidget *parent)
    : QWidget(parent), m_items(items), m_collectionView(new QScrollArea(this)), m_content(new QWidget)
{
    setObjectName(QStringLiteral("QYLHomeTabsView"));
    resize(320, 320);
    m_collectionView->setObjectName(QStringLiteral("HomeTabsCollectionView"));
    setupClearCellStrip(m_collectionView, m_content);
    m_collectionView->setGeometry(rect());
    reloadData();
}

QSize QYLHomeTabsView::itemSize() const
{
    const QSize bounds = m_collectionView->size();
    if (DeviceProfile::current().isTablet()) return QSize(bounds.width(), 70);
    // Rounded up so that five cells always cover the width: 320 gives 64 each, while 321 gives 65,
    // and the row is then 325 wide rather than a few points short.
    return QSize(int(std::ceil(bounds.width() / 5.0)), bounds.height());
}

QYLHomeTabCell *QYLHomeTabsView::cellAt(qint64 index) const
{
    return index >= 0 && index < m_cells.size() ? m_cells.at(qsizetype(index)) : nullptr;
}

void QYLHomeTabsView::reloadData()
{
    const bool tablet = DeviceProfile::current().isTablet();
    while (m_cells.size() > m_items.size()) delete m_cells.takeLast();
    while (m_cells.size() < m_items.size()) {
        QYLHomeTabCell *cell = tablet ? static_cast<QYLHomeTabCell *>(new QYLHomeTabPadCell(m_content))
                                      : static_cast<QYLHomeTabCell *>(new QYLHomeTabPhoneCell(m_content));
        // Captured by value for the tap handler. It stays right for the cell's whole life because
        // cells are added and removed only at the end of the list.
        const int index = int(m_cells.size());
        cell->setObjectName(QStringLiteral("HomeTabCell%1").arg(index));
        connect(cell, &QAbstractButton::clicked, this, [this, index] { didTapCell(index); });
        m_cells << cell;
    }
    layoutCells();
    for (int i = 0; i < m_cells.size(); ++i) {
        m_cells.at(i)->prepareForReuse();
        configureCell(i);
    }
}

void QYLHomeTabsView::configureCell(int index)
{
    QYLHomeTabCell *cell = m_cells.at(index);
    const QYLTabItem &item = m_items.at(index);
    cell->setTitle(item.title);
    cell->setImage(item.iconImage);
    cell->setSelected(index == m_selectedIndex);
}

void QYLHomeTabsView::layoutCells()
{
    const bool tablet = DeviceProfile::current().isTablet();
    const QSize item = itemSize();
    int x = 0, y = 0;
    for (QYLHomeTabCell *cell : std::as_const(m_cells)) {
        cell->setGeometry(x, y, item.width(), item.height());
        if (tablet) y += item.height() + 10;
        else x += item.width();
    }
    const int count = int(m_cells.size());
    // The last item has no gap after it: three items make 3 * 80 - 10 = 230. With no items the sum
    // is -10, which is raised to 0.
    if (tablet) m_content->resize(item.width(), std::max(0, count * (item.height() + 10) - 10));
    else m_content->resize(count * item.width(), item.height());
}

void QYLHomeTabsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The scroll area takes the new size first, because itemSize() measures it and not the strip.
    m_collectionView->setGeometry(rect());
    layoutCells();
}

void QYLHomeTabsView::setSelectedIndex(qint64 index)
{
    if (index >= 0 && index < m_items.size()) {
        m_selectedIndex = index;
        for (int i = 0; i < m_cells.size(); ++i) m_cells.at(i)->setSelected(i == index);
        return;
    }
    m_selectedIndex = -1;
    for (QYLHomeTabCell *cell : std::as_const(m_cells)) cell->setSelected(false);
    reloadData();
}

void QYLHomeTabsView::didTapCell(int index)
{
    if (m_delegate && !m_delegate->homeTabsViewShouldSelectItemAtIndex(this, index)) {
        QPointer<QYLHomeTabsView> self(this);
        // The strip may be destroyed before the queued call runs, hence the guarded pointer.
        dispatchMainAsync([self] {
            if (self) self->selectStoredItem();
        });
        return;
    }
    m_selectedIndex = index;
    for (int i = 0; i < m_cells.size(); ++i) m_cells.at(i)->setSelected(i == index);
    if (m_delegate) m_delegate->homeTabsViewDidSelectItemAtIndex(this, index);
}

void QYLHomeTabsView::selectStoredItem()
{
    for (int i = 0; i < m_cells.size(); ++i) m_cells.at(i)->setSelected(i == m_selectedIndex);
}
