#pragma once
// The home screen's tab strip: one cell per QYLTabItem, a column of 70-point items with 10
// between them on tablets, a row of fifths of the width on phones (measured again at every
// resize). The strip's selection is selectedIndex alone; the cells are brought in line with
// it. A tap asks the delegate first: a refused tap puts the highlight back on the stored
// item on the next turn of the main queue.
#include "library/QYLHomeTabCell.h"
#include "library/QYLTabItem.h"
#include <QList>
#include <QWidget>

class QScrollArea;
class QYLHomeTabsView;

class QYLHomeTabsViewDelegate {
public:
    virtual ~QYLHomeTabsViewDelegate() = default;
    virtual bool homeTabsViewShouldSelectItemAtIndex(QYLHomeTabsView *, qint64) { return true; }
    virtual void homeTabsViewDidSelectItemAtIndex(QYLHomeTabsView *, qint64) {}
};

class QYLHomeTabsView : public QWidget {
    Q_OBJECT
public:
    explicit QYLHomeTabsView(const QList<QYLTabItem> &items, QWidget *parent = nullptr);

    QYLHomeTabsViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(QYLHomeTabsViewDelegate *delegate) { m_delegate = delegate; }
    const QList<QYLTabItem> &items() const { return m_items; }
    QScrollArea *colletionView() const { return m_collectionView; }

    qint64 selectedIndex() const { return m_selectedIndex; }
    // An index outside the items selects none.
    void setSelectedIndex(qint64 index);

    // The size of every item for the strip's present bounds.
    QSize itemSize() const;
    int numberOfItems() const { return int(m_items.size()); }
    // The cell of an item (nullptr outside the items).
    QYLHomeTabCell *cellAt(qint64 index) const;
    // Configures the cells again from the items (the cells are reused).
    void reloadData();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutCells();
    void configureCell(int index);
    void didTapCell(int index);
    void selectStoredItem();
    QYLHomeTabsViewDelegate *m_delegate = nullptr;
    QList<QYLTabItem> m_items;
    QScrollArea *m_collectionView;
    QWidget *m_content;
    QList<QYLHomeTabCell *> m_cells;
    qint64 m_selectedIndex = -1;
};
