#pragma once
// The favourites bar at the right edge of the viewer: a pin button, the user's favourite
// tools in a scrolling column (a click on a row starts that tool with the favourite's saved
// appearance) and an edit button that opens the favourites editor. The viewer slides it in
// and out with its top bars; a pinned bar ignores those requests unless they are forced, and
// the bar never shows while the favourites display ("listFavoriteAnnotDisplay") is off.
//
// The bar also owns the recent-tools list ("RecentButtonKey", `updateRecentButtonWithTag`),
// the tool button factories, and five tool groups (markup, shapes, ink, free text, other):
// each with an active button and a long-press chooser on the slide-out strip. The bar builds
// the groups but places none of their buttons; a caller that puts an active button on the
// bar gets the chooser: a held press opens the strip with the group's other members, a slide
// marks the one under the finger and the release chooses it.
//
// The "screen" of the bar is its window. Slides and fades run on the platform clock.
#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QVariantMap>
#include <QToolButton>
#include <QWidget>
#include "tools/QYLRightToolBarExtendView.h"
#include <memory>

class QAbstractAnimation;

class ClockTimer;
class DispatchQueue;
class GestureRecognizer;
class QFrame;
class QGraphicsOpacityEffect;
class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;
class QYLRightToolBarExtendView;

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
    virtual void rightToolBarViewMenuControllerIfNeed() {}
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
    static constexpr int kSlideMs = 300;
    static constexpr int kPinFadeOutMs = 200;
    static constexpr int kPinFadeInMs = 300;
    static constexpr const char *kPinnedKey = "QYLKeyRightToolbarPinned";
    enum Group { Markup, Shape, Ink, Freetext, Other, GroupCount };

    // The frame passed is ignored: the bar sizes itself (44 × 640 on a tablet, 40 ×
    // toolbarHeight on a phone).
    explicit QYLRightToolBarView(const QRect &frame, QWidget *parent = nullptr);
    ~QYLRightToolBarView() override;

    void setDelegate(QYLRightToolBarViewDelegate *delegate) { m_delegate = delegate; }
    QYLRightToolBarViewDelegate *delegate() const { return m_delegate; }
    double topPadding() const { return m_topPadding; }
    void setTopPadding(double padding) { m_topPadding = padding; }
    void updateLayout();
    // The window's height less the room of the viewer's bars.
    double toolbarHeight() const;
    // The window's rectangle (its own size at the origin).
    QRect currentScreenBoundsDependOnOrientation() const;

    void showToolBar();
    void hideToolBar();
    // Shown or hidden whatever the pinned state says (never shown while the favourites
    // display is off).
    void forceShowToolBar();
    void forceHideToolBar();
    bool isShow() const { return m_isShow; }
    // The visibility last asked for by showToolBar or hideToolBar (QWidget's own visibility
    // says whether the bar is on screen or sliding).
    bool visible() const { return m_visible; }
    void setToolBarVisible(bool visible) { m_visible = visible; }
    bool pinned() const { return m_pinned; }
    // The bar's opacity (1 slid in, 0.5 slid out).
    double alpha() const;
    // The pin button's action: toggles `pinned` and stores it (on one serial queue, so the
    // last tap is the one stored).
    void pinAction();
    static DispatchQueue &pinWriteQueue();

    // Rebuilds the favourite rows from the stored list and flashes the scroll bar.
    void refreshContent();
    void addButtons();
    void editAction();
    const QList<QToolButton *> &toolbarButtons() const { return m_toolbarButtons; }
    // Row i of the favourites (nullptr outside the list), and their scrolling column.
    QWidget *favoriteRow(int index) const;
    QScrollArea *tableView() const { return m_table; }
    bool isFlashingScrollIndicators() const;
    // Selecting row i: as a click on it.
    void selectRowAtIndex(int index);
    static int rowHeight();

    QToolButton *pinButton() const { return m_pinButton; }
    QToolButton *editButton() const { return m_editButton; }
    QFrame *editSeparator() const { return m_editSeparator; }
    // Optional undo and redo controls set by a caller; the bar makes none.
    QAbstractButton *undoButton() const { return m_undoButton; }
    QAbstractButton *redoButton() const { return m_redoButton; }
    void setUndoButton(QAbstractButton *button) { m_undoButton = button; }
    void setRedoButton(QAbstractButton *button) { m_redoButton = button; }

    // The groups: their members in order, their active button (nullptr for a group without
    // members) and the user default of its index.
    const QList<QToolButton *> &groupButtons(Group group) const { return m_groups[group].members; }
    QToolButton *activeButton(Group group) const { return m_groups[group].active; }
    static const char *activeIndexKey(Group group);
    // The "other" group's stamp and image members (a phone's; none on a tablet).
    QToolButton *groupStampButton() const { return m_stampButton; }
    QToolButton *groupImageStampButton() const { return m_imageStampButton; }
    QYLRightToolBarExtendView *extendView() const { return m_extendView; }
    void showExtraButton(const QList<QToolButton *> &buttons, const QPoint &position);
    void hideExtraButton();
    // A group member's touch-up-inside.
    void doButtonClick(QToolButton *sender);
    // The group's long-press tip, once per group: whether it was shown.
    bool showTutorialAlert(QToolButton *button);
    // The tool group number of a tag (1 markup, 2 ink, 3 shapes, 4 free text, 5 other).
    static int groupNumberOfTag(int tag);

    // Entry points for callers; no control of the bar calls them.
    void showStampOptions(QToolButton *button);
    void addImageStamp(QToolButton *button);
    void undoAction();
    void redoAction();
    void showMenuIfNeed();
    void doShowIndicator();

    // Pushes a tag in front of "RecentButtonKey" (at most four, no repeats).
    static void updateRecentButtonWithTag(int tag);
    // The stored recent tools: entries that are not numbers are dropped, and a stored value
    // that is not a list counts as empty.
    static QList<int> recentTags();
    // Whether choosing the tag is recorded among the recent tools.
    static bool isRecordedTool(int tag);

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

    // The width of the column the viewer keeps for the bar: its width while the favourites
    // display is on (as the last show or hide request found it), else 0.
    int barWidth() const;

private:
    struct ToolGroup {
        QList<QToolButton *> members;
        QPointer<QToolButton> active;
    };
    void buildGroups();
    void groupLongPress(Group group, GestureRecognizer *recognizer);
    void slide(bool in);
    void setAlpha(double alpha);
    void parkButton(QToolButton *button);
    QRect rectInBar(const QWidget *view) const;
    void rebuildRows();
    void flashScrollIndicators();

    QYLRightToolBarViewDelegate *m_delegate = nullptr;
    QList<QToolButton *> m_toolbarButtons;
    QList<QWidget *> m_rows;
    QToolButton *m_pinButton = nullptr;
    QToolButton *m_editButton = nullptr;
    QFrame *m_pinSeparator = nullptr;
    QFrame *m_editSeparator = nullptr;
    QScrollArea *m_table = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    QWidget *m_groupHolder = nullptr;   // hidden: keeps the group buttons that are on no view
    QWidget *m_background = nullptr;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    QGraphicsOpacityEffect *m_pinOpacity = nullptr;
    QPointer<QVariantAnimation> m_slide;
    QPointer<QAbstractAnimation> m_pinFade;
    double m_slideOffset = 0;
    ClockTimer *m_flashTimer = nullptr;
    ToolGroup m_groups[GroupCount];
    QPointer<QToolButton> m_stampButton;
    QPointer<QToolButton> m_imageStampButton;
    QPointer<QYLRightToolBarExtendView> m_extendView;
    QPointer<QAbstractButton> m_undoButton;
    QPointer<QAbstractButton> m_redoButton;
    bool m_longPressing = false;
    double m_topPadding = 0;
    bool m_isShow = false;
    bool m_visible = false;
    bool m_pinned = false;
    bool m_forceVisibility = false;
    bool m_displayOn = false;
};
