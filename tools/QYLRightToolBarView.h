#pragma once
// The tool picker bar at the right edge of the viewer: one button per annotation tool (each
// sends its tool tag to the delegate), the stamp and image choosers under the Stamp and Image
// buttons' menus, and the undo and redo buttons. It keeps the top padding it is given (the
// tab container's bar height) and lays itself out along its parent's right edge, in as many
// columns of tools as a short parent needs for every tool to be in reach (the columns follow
// the parent's height only, not the padding).
#include <QList>
#include <QPointer>
#include <QRect>
#include <QVariantMap>
#include <QWidget>

class QGridLayout;
class QToolButton;
class QScrollArea;

class QYLRightToolBarViewDelegate {
public:
    virtual ~QYLRightToolBarViewDelegate() = default;
    virtual void rightToolBarDidUndo() {}
    virtual void rightToolBarDidRedo() {}
    // The tools' calls, shared by the right tool bar, the tool picker, the favourites and
    // the stamp chooser.
    virtual void toolBarDidCallActionAtIndex(int tag) { (void)tag; }
    virtual void toolBarDidCallFavoritesActionAtIndex(int tag, const QVariantMap &entry) { (void)tag; (void)entry; }
    virtual void rightToolBarDidTapUndoButton() { rightToolBarDidUndo(); }
    virtual void rightToolBarDidTapRedoButton() { rightToolBarDidRedo(); }
    // `view` may be null; `rect` is in its coordinates.
    virtual void toolBarDidShowImageStampPicker(QWidget *view, const QRect &rect) { (void)view; (void)rect; }
    virtual void toolBarDidShowStampOption(QWidget *view, const QRect &rect) { (void)view; (void)rect; }
    virtual void toolBarDidShowEditFavorite(QWidget *view, const QRect &rect) { (void)view; (void)rect; }
    virtual void toolBarDidChangeFavorite() {}
    virtual void toolBarDidShowHideFavorite() {}
    virtual void createStampAnnotationWithName(const QString &name) { (void)name; }
    // `position` is in the viewer's view.
    virtual void createCustomStampAnnotationWithImageByTakePhoto(bool camera, const QRect &position, bool save)
    {
        (void)camera; (void)position; (void)save;
    }
};

class QYLRightToolBarView : public QWidget {
    Q_OBJECT
public:
    // The width of one column of tools, and the top padding the columns always leave room for.
    static constexpr int kWidth = 44;
    static constexpr int kTopRoom = 44;
    explicit QYLRightToolBarView(const QRect &frame, QWidget *parent = nullptr);

    void setDelegate(QYLRightToolBarViewDelegate *delegate) { m_delegate = delegate; }
    QYLRightToolBarViewDelegate *delegate() const { return m_delegate; }
    double topPadding() const { return m_topPadding; }
    void setTopPadding(double padding) { m_topPadding = padding; }
    void updateLayout();
    void showToolBar();
    void hideToolBar();
    // Shown or hidden whatever the pinned state says.
    void forceShowToolBar();
    void forceHideToolBar();
    void refreshContent();
    bool pinned() const { return m_pinned; }
    void setPinned(bool pinned) { m_pinned = pinned; }
    bool visible() const { return m_visible; }
    void setVisible(bool visible) override;
    QToolButton *undoButton() const { return m_undo; }
    QToolButton *redoButton() const { return m_redo; }
    // The tool tags that have a button, in the bar's order.
    static QList<int> toolTags();

    // A new tool button for a tag, nullptr for 10, 11, 18 and anything outside -4..20. Every
    // call makes a new flat button: the tool's image for the normal state only (aspect kept),
    // a highlight while pressed, the tag in its "toolTag" property; no frame, title or
    // action (the caller places it and connects it).
    static QToolButton *buttonWithTag(int tag);
    static QToolButton *highlightButton();
    static QToolButton *underlineButton();
    static QToolButton *strikeoutButton();
    static QToolButton *squigglyButton();
    static QToolButton *lineButton();
    static QToolButton *squareButton();
    static QToolButton *ovalButton();
    static QToolButton *inkButton();
    static QToolButton *freetextButton();
    static QToolButton *noteButton();
    static QToolButton *soundButton();
    static QToolButton *polygonButton();
    static QToolButton *polylineButton();
    static QToolButton *linkButton();
    static QToolButton *signatureButton();
    static QToolButton *eraseButton();
    static QToolButton *lassoButton();
    static QToolButton *calloutButton();
    static QToolButton *stampButton();
    static QToolButton *imageStampButton();
    static QToolButton *customSignatureButton();
    static QToolButton *highlighterButton();

    QToolButton *toolButtonWithTag(int tag) const;
    // The width its parent keeps for the bar: a column of kWidth per column of tools, shown
    // or hidden by a tap; 0 once forced hidden (the favourites' setting turned it off).
    int barWidth() const;

private:
    int columnsForHeight(int parentHeight) const;
    void arrangeTools(int rows);
    QYLRightToolBarViewDelegate *m_delegate = nullptr;
    QGridLayout *m_toolGrid = nullptr;
    int m_rows = 0;
    bool m_forcedHidden = false;
    QToolButton *m_undo;
    QToolButton *m_redo;
    QScrollArea *m_toolScroll = nullptr;
    QList<QToolButton *> m_toolButtons;
    double m_topPadding = 0;
    bool m_pinned = false;
    bool m_visible = false;
};
