#pragma once
// The tool picker: every annotation tool as an icon with its title in a grid, on four tabs
// ("Markup", "Drawing", "Ink & Signature", "Favorites"). A click on a tool records it among
// the recent tools and reports its tag to the delegate (the viewer), at once on a tablet and,
// on a phone, once the picker has closed. The favourites tab lists the stored favourites: an
// "Edit" mode with delete badges, "Clear All", the "Display" switch of the favourites bar,
// and reordering by dragging (a held press, then a slide) on the shared reorderable grid.
//
// The tabs are exclusive image buttons shown in the navigation bar of the controller that
// holds the picker (over the grid when there is none).
#include "widgets/QYLReorderableGridView.h"
#include "widgets/QYLWidgetSupport.h"
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QToolBar;
class QToolButton;
class QYLRightToolBarViewDelegate;
class QYLSwitch;
class ToolPickerModel;

class QYLAnnotButtonManagerControler : public QWidget, public QYLReorderableGridDataSource, public QYLReorderableGridDelegate {
    Q_OBJECT
public:
    explicit QYLAnnotButtonManagerControler(QWidget *parent = nullptr);
    ~QYLAnnotButtonManagerControler() override;

    void setDelegate(QYLRightToolBarViewDelegate *delegate) { m_delegate.set(delegate); }
    QYLRightToolBarViewDelegate *delegate() const { return m_delegate.get(); }
    void setStampDelegate(QYLRightToolBarViewDelegate *delegate) { m_stampDelegate = delegate; }
    QYLRightToolBarViewDelegate *stampDelegate() const { return m_stampDelegate; }
    QRect popupPosition() const { return m_popupPosition; }
    void setPopupPosition(const QRect &rect) { m_popupPosition = rect; }
    // Closes the picker (the presenter's dismissal).
    void setDismissHandler(std::function<void()> handler) { m_dismiss = std::move(handler); }

    // The tool's title (untranslated); the empty string for a tag that is no tool.
    static QString titleAnnotByTag(int tag);
    // The tool tag of an existing annotation, from its "Subtype" name (exact, case-sensitive);
    // 0 for any other subtype. Picture stamps, call-outs and highlighter inks answer the tag
    // of their plain kind: callers that need the exact tool refine it.
    static int annotTypeFromSubtype(const QString &subtype);
    // User default "RecentButtonKey": tool tags, newest first (entries that are no number or
    // no tool are left out).
    static QList<int> recentTools();

    // The shown tab: 0 markup, 1 ink and signature, 2 drawing, 4 favourites.
    int annotGroup() const { return m_annotGroup; }
    // The tab buttons, in screen order (Markup, Drawing, Ink & Signature, Favorites).
    QList<QAbstractButton *> segmentButtons() const;
    int selectedSegment() const;
    void didChangeSegmentControl(int segment);
    void updateTitle();
    // The tool buttons of the shown tab (their tags and icons are the cells').
    const QList<QToolButton *> &currentListAnnot() const;
    QYLReorderableGridView *gridView() const { return m_grid; }
    // The size of one cell, from the grid's width (fractions kept).
    QSizeF itemSize() const;
    int gridInset() const;
    // The tag of the cell at a row of the grid (what the cell shows now).
    int tagAtRow(int row) const;

    QLabel *groupTitle() const { return m_groupTitle; }
    QLabel *inkDescriptionLabel() const { return m_inkDescription; }
    QLabel *hintLabel() const { return m_hint; }
    QToolBar *favoriteToolbarView() const { return m_favoriteToolbar; }
    QAbstractButton *editButton() const { return m_editButton; }
    QAbstractButton *clearButton() const { return m_clearButton; }
    QYLSwitch *favotireSwitch() const { return m_switch; }
    QLabel *favoriteSwitchLabel() const { return m_switchLabel; }
    QToolButton *cancelButton() const { return m_cancel; }
    bool isEditing() const { return m_editing; }
    // Where a cell's delete badge is, in the grid's viewport.
    QRect deleteBadgeRect(int row) const;

    // Leaves the controller that showed it (before that one goes), taking back its tabs and
    // close button from the navigation bar: the presenter keeps the picker, with its tab, for
    // the next time.
    void detachFromPresenter();

    void pressOnCancel();
    void doEditFavorites();
    void doClearFavorites();
    void didChangeFavoriteSwitch(bool on);
    void doDeleteCell(int row);
    void didSelectItemAtRow(int row);
    void reloadGrid();

    // The reorderable grid's data source and drag reports.
    bool canMoveItem(QYLReorderableGridView *grid, const QModelIndex &index) override;
    void moveItem(QYLReorderableGridView *grid, int from, int to) override;
    void didBeginDragging(QYLReorderableGridView *grid, const QModelIndex &index) override;
    void didEndDragging(QYLReorderableGridView *grid, const QModelIndex &index) override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildLists();
    void rebuildFavorites();
    void layoutViews();
    void placeTabsAndClose();
    QToolButton *makeButton(int tag);

    QYLWeakDelegate<QYLRightToolBarViewDelegate> m_delegate;
    QYLRightToolBarViewDelegate *m_stampDelegate = nullptr;
    QRect m_popupPosition;
    std::function<void()> m_dismiss;

    int m_annotGroup = 0;
    bool m_editing = false;
    qint64 m_oldIndex = 0;
    qint64 m_newIndex = 0;
    QWidget *m_buttonHolder = nullptr;   // hidden: the tool buttons the cells draw
    QList<QToolButton *> m_listAnnotMarkup, m_listAnnotDrawing, m_listAnnotPenSignature, m_listAnnotFavorite;
    QWidget *m_segmentControl = nullptr;
    QButtonGroup *m_segments = nullptr;
    QToolButton *m_cancel = nullptr;
    QYLReorderableGridView *m_grid = nullptr;
    ToolPickerModel *m_model = nullptr;
    QLabel *m_groupTitle = nullptr;
    QLabel *m_inkDescription = nullptr;
    QLabel *m_hint = nullptr;
    QToolBar *m_favoriteToolbar = nullptr;
    QAbstractButton *m_editButton = nullptr;
    QAbstractButton *m_clearButton = nullptr;
    QYLSwitch *m_switch = nullptr;
    QLabel *m_switchLabel = nullptr;
};
