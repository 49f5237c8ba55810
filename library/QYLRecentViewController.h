#pragma once
// The recents tab: the recent documents list as a browser (newest opening first), each item
// with a reveal button that shows it in its own store, and "Clear All".
#include "library/QYLFileCell.h"
#include "library/QYLFileViewController.h"

class QYLRecentManager;

class QYLRecentViewController : public QYLFileViewController {
    Q_OBJECT
public:
    explicit QYLRecentViewController(QWidget *parent = nullptr);
    QYLRecentManager *recentManger() const { return m_recentManager; }
    void loadRecents();
    // Asks "Clear all recent files?"; "Clear" empties the list.
    void clearAllRecents(QWidget *sender);
    void revealSelectedFile(const QModelIndex &index);
    void setSortBy(quint64 sortBy, quint64 mode) override;
    void configureCell(QYLFileCell *cell, const QYLEntityFilePtr &file) override;
    bool canMoveItem(QYLReorderableGridView *, const QModelIndex &) override { return false; }
    QToolButton *clearAllButton() const { return m_clearAll; }

protected:
    void viewWillAppear() override;
    void viewDidDisappear() override;

private:
    QYLRecentManager *m_recentManager;
    QYLCellAccessoryPtr m_reveal;
    QPointer<QToolButton> m_clearAll;
    QYLObserverToken m_recentObserver, m_thumbObserver;
};
