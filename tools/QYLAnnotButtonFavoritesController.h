#pragma once
// The favourites screen and the class operations on the stored favourites that the right tool
// bar, the tool picker and the annotation tool bar use.
//
// The screen is a grid of the favourites (one tool button per stored entry, in stored order)
// on the reorderable grid: a tap starts the favourite's tool with its style, a held press
// drags it to another place (the stored list follows), edit mode puts a delete badge on every
// item, "Clear All" removes every favourite and the orange switch shows or hides the
// favourites in the right tool bar ("listFavoriteAnnotDisplay"). On a tablet the tool bar is
// the screen's title; on a phone it sits at the bottom and an arrow closes the screen.
//
// A favourite is a dictionary of "listFavoriteAnnotData2", newest first: "annotType" (the tool
// tag) and "annotData" (the appearance keys of the annotation it was made from). Every write
// synchronises the user defaults. Entries that are not what they should be are read leniently:
// an entry that is not a dictionary, or whose "annotType" is no number, still takes its place
// in the list (an inert row, so that rows stay paired with stored entries), and an "annotData"
// that is not a dictionary counts as empty.
#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSizeF>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>
#include <functional>

#include "widgets/QYLReorderableGridView.h"

class QLabel;
class QToolBar;
class QToolButton;
class QYLRightToolBarViewDelegate;
class QYLSwitch;
class FavoritesGridModel;

class QYLAnnotButtonFavoritesController : public QWidget, public QYLReorderableGridDataSource, public QYLReorderableGridDelegate {
    Q_OBJECT
public:
    explicit QYLAnnotButtonFavoritesController(QWidget *parent = nullptr);
    ~QYLAnnotButtonFavoritesController() override;
    void setDelegate(QYLRightToolBarViewDelegate *delegate) { m_delegate = delegate; }
    QYLRightToolBarViewDelegate *delegate() const { return m_delegate; }
    QRect popupPosition() const { return m_popupPosition; }
    void setPopupPosition(const QRect &rect) { m_popupPosition = rect; }
    // Closes the screen (the presenter's dismissal).
    void setDismissHandler(std::function<void()> handler) { m_dismiss = std::move(handler); }

    static constexpr const char *kListKey = "listFavoriteAnnotData2";
    static constexpr const char *kDisplayKey = "listFavoriteAnnotDisplay";

    // The setting "listFavoriteAnnotDisplay" (NO when absent): whether the right tool bar may
    // show. A value stored by earlier versions under "QYLShowFavoriteToolbar" is taken over
    // once, when the new key is absent.
    static bool isShowFavoriteToolbar();
    static void setShowFavoriteToolbar(bool show);

    // Puts the dictionary in front of the stored list (the tag is not stored separately).
    static void addFavorites(int tag, const QVariantMap &data);
    // Removes the first entry whose "annotType" is the tag.
    static void removeFavoritesByType(int tag);
    // Whether an entry has the tag and an "annotData" equal to the dictionary.
    static bool isFavoriteAnnot(int tag, const QVariantMap &annotData);
    // The tools whose favourites keep their appearance.
    static bool shouldSavePropertiesForAnnot(int tag);

    // One new tool button per stored entry, in stored order; the caller owns them. An entry
    // with no tool (not a dictionary, no integer "annotType", or a tag without a button)
    // gets a placeholder button without image that starts nothing (`tagOfButton` answers
    // kNoTag); its stored tag, when it has one, is `storedTagOfButton`.
    static QList<QToolButton *> getFavAnnotButtons();
    static constexpr int kNoTag = -1000;
    static int tagOfButton(const QToolButton *button);
    static int storedTagOfButton(const QToolButton *button);
    // Entry i with "annotType" and "annotData" (a map, empty when the stored one is none);
    // an empty map for an index outside the list.
    static QVariantMap getAnnotDataAtIndex(int index);
    // The colour of entry i's "annotData" "C": no entry or no component gives the clear
    // colour (Qt::transparent), one a grey level, three RGB, four CMYK; anything else an
    // invalid colour (no colour).
    static QColor getAnnotColorAtIndex(int index);
    // The favourite icon: the markup icons for tags -4 ... -1, the tool icon otherwise. Drawn
    // at the device's scale on every call (not cached). A null image for a tag without one.
    static QImage getAnnotButtonImageByType(int tag, const QColor &color);
    static QImage getHighLightImage(const QColor &color);
    static QImage getUnderLineImage(const QColor &color);
    static QImage getSquigglyImage(const QColor &color);
    static QImage getStrikeImage(const QColor &color);
    // The tool's image in RGB(40, 52, 66) with, for the tools that have one, a 2.5-point
    // bar of the colour below it; null for a tag without an image.
    static QImage getDrawingImageByAnnotType(int tag, const QColor &color);
    static void removeFavoritesAtIndex(int index);
    // A copy of the stored list; `stored` (when given) tells whether anything is stored.
    static QVariantList getFavAnnotList(bool *stored = nullptr);
    static void saveFavAnnotList(const QVariantList &list);

    // The screen.
    const QList<QToolButton *> &currentListAnnot() const { return m_listAnnotFavorite; }
    QYLReorderableGridView *collectionView() const { return m_grid; }
    QToolBar *toolbarView() const { return m_toolbar; }
    QYLSwitch *favoriteSwitch() const { return m_switch; }
    QToolButton *editButton() const { return m_editButton; }
    QToolButton *clearButton() const { return m_clearButton; }
    QToolButton *closeButton() const { return m_cancel; }
    bool isEditing() const { return m_editing; }
    // The size of every item (the grid's width less its insets decides it).
    QSizeF itemSize() const;
    int gridInset() const;
    // Where item `row`'s delete badge is, in the grid's viewport (edit mode).
    QRect deleteBadgeRect(int row) const;

    void pressOnCancel();
    void doEditFavorites();
    void doClearFavorites();
    void didChangeFavoriteSwitch(bool on);
    void didSelectItemAtRow(int row);
    void doDeleteCell(int row);
    void reloadGrid();

    // The reorderable grid.
    bool canMoveItem(QYLReorderableGridView *grid, const QModelIndex &index) override;
    void moveItem(QYLReorderableGridView *grid, int from, int to) override;
    void didBeginDragging(QYLReorderableGridView *grid, const QModelIndex &index) override;
    void didEndDragging(QYLReorderableGridView *grid, const QModelIndex &index) override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuildButtons();
    void layoutViews();
    void placeOnNavigationBar();

    QYLRightToolBarViewDelegate *m_delegate = nullptr;
    QRect m_popupPosition;
    std::function<void()> m_dismiss;
    QList<QToolButton *> m_listAnnotFavorite;
    QWidget *m_buttonHolder = nullptr;
    QYLReorderableGridView *m_grid = nullptr;
    FavoritesGridModel *m_model = nullptr;
    QToolBar *m_toolbar = nullptr;
    QYLSwitch *m_switch = nullptr;
    QLabel *m_switchLabel = nullptr;
    QToolButton *m_editButton = nullptr;
    QToolButton *m_clearButton = nullptr;
    QToolButton *m_cancel = nullptr;
    bool m_editing = false;
    int m_oldIndex = -1;
    int m_newIndex = -1;
};
