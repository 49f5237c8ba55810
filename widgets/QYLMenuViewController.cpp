/*
 * Fills a list widget with one row per menu item and passes clicks to the delegate as row indexes.
 * The constructor and setMenuItem both go through reload, which rebuilds the rows from m_items in
 * order, so a row number is also an index into that vector.
 */
#include "widgets/QYLMenuViewController.h"
#include <QFontDatabase>
#include <QListWidget>
#include <QVBoxLayout>

QYLMenuViewController::QYLMenuViewController(const std::vector<QYLMenuItemPtr> &menuItems, QWidget *parent)
    : QWidget(parent), m_items(menuItems)
{
    m_table = new QListWidget(this);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setStyleSheet(QStringLiteral("QListWidget { background: transparent; color: #777777; }"));
    m_table->setUniformItemSizes(false);
    m_table->setAttribute(Qt::WA_AcceptTouchEvents);
    QYLWidgetSupport::enableTouchScrolling(m_table);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    connect(m_table, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const int row = m_table->row(item);
        // The delegate is looked up at each click, so it may be set or replaced after
        // construction; with none, the click goes no further.
        if (auto *d = m_delegate.get()) d->menuControllerDidSelectMenuAtIndex(this, row);
    });
    reload();
}

void QYLMenuViewController::setMenuItem(const std::vector<QYLMenuItemPtr> &items)
{
    m_items = items;
    // Rows hold copies of the items' values. A change made to a shared item afterwards shows once
    // the list is set again.
    reload();
}

QFont QYLMenuViewController::fontForItem(const QYLMenuItem &item)
{
    if (!item.displayFont().isEmpty()) return QYLWidgetSupport::fontNamed(item.displayFont(), 14);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(14);
    return font;
}

void QYLMenuViewController::reload()
{
    m_table->clear();
    for (const QYLMenuItemPtr &item : m_items) {
        // Constructing the row with the table as parent appends it and gives the table ownership,
        // so the clear() above frees the old rows. Items are dereferenced unchecked and must not
        // be null.
        auto *row = new QListWidgetItem(m_table);
        row->setText(item->title());
        if (!item->image().isNull()) row->setIcon(QIcon(QPixmap::fromImage(item->image())));
        row->setFont(fontForItem(*item));
        row->setForeground(QColor(119, 119, 119));
        row->setSizeHint(QSize(0, 30));
    }
}
