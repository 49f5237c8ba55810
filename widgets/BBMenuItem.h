#pragma once
// Items of the shared edit menu (the small menu of Copy, Paste and the like over
// selected content) whose action is a closure. Each item has a selector name of its own,
// "bb_performMenuItem_<letters of the title>_<UUID>:", so two items with the same title
// never run each other's closure. Choosing the item in a menu runs its closure; a
// selector that arrives through QYLEditMenu::perform runs the closure of the item of the
// shared menu that owns it, and nothing when the menu no longer holds it.
#include <QAction>
#include <QPointer>
#include <QRect>
#include <functional>

#include <QFrame>
class QAbstractButton;
class QWidget;

class BBMenuItem : public QAction {
    Q_OBJECT
public:
    static constexpr const char *kSelectorPrefix = "bb_performMenuItem";

    BBMenuItem(const QString &title, std::function<void()> block, QObject *parent = nullptr);

    bool enabled() const { return m_enabled; }
    // Disabled items have no action and cannot be chosen; enabling restores the own selector.
    void setEnabled(bool enabled);
    // The current action: customSelector() when enabled, empty when not.
    QString action() const { return m_enabled ? m_customSelector : QString(); }
    QString customSelector() const { return m_customSelector; }
    std::function<void()> block() const { return m_block; }
    void performBlock();

    // Lets `object` (and every object of its class) stand as the target of block menu
    // items: a widget that takes no focus gets click focus so that it can own the menu.
    // Preparing a class happens once; answers true when this call prepared it.
    static bool installMenuHandlerForObject(QObject *object);
    static bool isClassPrepared(const QMetaObject *metaObject);
    // True for the selectors of block menu items.
    static bool isBlockMenuSelector(const QString &selector);

private:
    bool m_enabled = true;
    QString m_customSelector;
    std::function<void()> m_block;
};

// The floating panel of the shared edit menu: a row of buttons in the target view's window,
// above the target rectangle (below it when there is no room). It never grabs the pointer
// and takes no focus, so a click beside it reaches the widget there.
class QYLEditMenuPanel : public QFrame {
    Q_OBJECT
public:
    explicit QYLEditMenuPanel(QWidget *window);
    void setItems(const QList<QAction *> &items);
    QList<QAction *> actions() const;
    // Where the button of `action` is, in the panel's coordinates (empty when not shown).
    QRect actionGeometry(QAction *action) const;

signals:
    void chosen(QAction *action);

private:
    QList<QPointer<QAction>> m_actions;
    QList<QAbstractButton *> m_buttons;
};

// The process-wide edit menu: a list of items shown over a rectangle of a view. Items that
// are BBMenuItems always show and run their closure; other items are actions (a title and
// the selector name in the action's data) that show only while the first responder of
// the view's window can perform them, and are performed by it.
class QYLEditMenu : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kDidHideMenuNotification = "QYLEditMenuDidHideMenuNotification";

    static QYLEditMenu &sharedMenuController();

    // Who deletes the items handed to setMenuItems: their owner (their parent, or the caller),
    // or the menu, which takes them as its children and deletes them once it is given others.
    enum class ItemOwner { Caller, Menu };
    void setMenuItems(const QList<QAction *> &items, ItemOwner owner = ItemOwner::Caller);
    QList<QAction *> menuItems() const;
    // The rectangle (in `view`) the menu is shown over. A shown menu hides when its view is
    // deleted.
    void setTargetRect(const QRect &rect, QWidget *view);
    void setMenuVisible(bool visible, bool animated = true);
    bool isMenuVisible() const;
    // True while the menu shows over `view` or a view inside it.
    bool isShownFor(const QWidget *view) const;
    // The panel (null until first shown).
    QYLEditMenuPanel *menu() const { return m_panel; }

    // Runs the closure of the first block item of the menu whose selector is `selector`;
    // answers false (and does nothing) when none has it.
    bool perform(const QString &selector);

signals:
    void menuDidHide();

private:
    QYLEditMenu() = default;
    QList<QAction *> itemsToShow() const;
    void choose(QAction *action);

    QList<QPointer<QAction>> m_items;
    QRect m_rect;
    QPointer<QWidget> m_view;
    QMetaObject::Connection m_viewGone;
    QPointer<QYLEditMenuPanel> m_panel;
};
