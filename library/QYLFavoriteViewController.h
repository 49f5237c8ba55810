#pragma once
// The favourites tab: the starred entries as a browser, with a remove mode ("Edit"/"Done"),
// a reveal button on each item (a remove button in remove mode) and the starred account
// folders' own icons. Opening a favourite that is gone says so and opens nothing.
#include "library/QYLFileCell.h"
#include "library/QYLFileViewController.h"

class QYLFavoriteManager;

class QYLFavoriteViewController : public QYLFileViewController {
    Q_OBJECT
public:
    explicit QYLFavoriteViewController(QWidget *parent = nullptr);
    QYLFavoriteManager *favoriteManger() const { return m_favoriteManager; }
    bool editingFavorite() const { return m_editingFavorite; }
    bool ignoreNotification() const { return m_ignoreNotification; }
    QToolButton *editFavoriteBarButtonItem() const { return m_editButton; }
    void loadFavorites();
    void toogleEditMode();
    void revealSelectedFile(const QModelIndex &index);
    void deleteFavorite(const QModelIndex &index);
    void didSelectItem(int row) override;
    void configureCell(QYLFileCell *cell, const QYLEntityFilePtr &file) override;
    bool canMoveItem(QYLReorderableGridView *, const QModelIndex &) override { return false; }
    // How many full loads of the list ran (a removal makes none).
    int loadCount() const { return m_loadCount; }

protected:
    void viewWillAppear() override;
    void viewDidDisappear() override;

private:
    QYLFavoriteManager *m_favoriteManager;
    bool m_editingFavorite = false;
    bool m_ignoreNotification = false;
    int m_loadCount = 0;
    QYLCellAccessoryPtr m_reveal, m_remove;
    QPointer<QToolButton> m_editButton;
    QYLObserverToken m_favoriteObserver, m_thumbObserver;
};
