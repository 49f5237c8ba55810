/*
 * Shows an edit menu floating over a rectangle of a widget, with items that run closures or name
 * actions for the first responder. A caller sets the items and the target view, then asks for
 * visibility; at that moment the items are filtered, turned into a row of buttons and placed in
 * the view's window. A click travels from button to panel to menu, which hides itself and then
 * triggers the closure or asks the responder. Actions, view and panel are held through guarded
 * pointers, which read as null once their object is deleted elsewhere.
 */
#include "widgets/BBMenuItem.h"
#include "platform/NotificationCenter.h"
#include "widgets/QYLResponder.h"
#include "widgets/ViewGeometry.h"
#include <QHBoxLayout>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <QMutex>
#include <QSet>
#include <QUuid>
#include <QWidget>

BBMenuItem::BBMenuItem(const QString &title, std::function<void()> block, QObject *parent)
    : QAction(title, parent), m_block(std::move(block))
{
    // Letters alone go into the selector: "Copy 2" gives "bb_performMenuItem_copy_", then the UUID
    // and a colon. A title without letters leaves that part empty, and the UUID still tells the
    // items apart.
    QString letters;
    for (const QChar c : title)
        if (c.isLetter()) letters += c.toLower();
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_customSelector = QStringLiteral("%1_%2_%3:").arg(QLatin1String(kSelectorPrefix), letters, uuid);
    connect(this, &QAction::triggered, this, [this] { performBlock(); });
}

void BBMenuItem::setEnabled(bool enabled)
{
    // Stored before the base call, because QAction signals the change from inside it and a
    // listener may read action() there.
    m_enabled = enabled;
    QAction::setEnabled(enabled);
}

void BBMenuItem::performBlock()
{
    if (m_block) m_block();
}

bool BBMenuItem::isBlockMenuSelector(const QString &selector) { return selector.startsWith(QLatin1String(kSelectorPrefix)); }

namespace {
QMutex &prepareMutex()
{
    static QMutex m;
    return m;
}
QSet<QByteArray> &preparedClasses()
{
    static QSet<QByteArray> s;
    return s;
}
}

bool BBMenuItem::installMenuHandlerForObject(QObject *object)
{
    if (!object) return false;
    QMutexLocker locker(&prepareMutex());
    // The focus policy belongs to the object, so it is adjusted before the class check: a second
    // widget of a prepared class still gets click focus although the call answers false.
    if (auto *w = qobject_cast<QWidget *>(object))
        if (w->focusPolicy() == Qt::NoFocus) w->setFocusPolicy(Qt::ClickFocus);
    const QByteArray name(object->metaObject()->className());
    if (preparedClasses().contains(name)) return false;
    preparedClasses().insert(name);
    return true;
}

bool BBMenuItem::isClassPrepared(const QMetaObject *metaObject)
{
    QMutexLocker locker(&prepareMutex());
    return metaObject && preparedClasses().contains(QByteArray(metaObject->className()));
}

// --- the panel ---

QYLEditMenuPanel::QYLEditMenuPanel(QWidget *window) : QFrame(window)
{
    setObjectName(QStringLiteral("QYLEditMenuPanel"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoMousePropagation);
    setAutoFillBackground(true);
    setFrameShape(QFrame::StyledPanel);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(34, 34, 34));
    p.setColor(QPalette::ButtonText, Qt::white);
    setPalette(p);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(2);
    hide();
}

QList<QAction *> QYLEditMenuPanel::actions() const
{
    QList<QAction *> out;
    for (const QPointer<QAction> &a : m_actions)
        if (a) out.append(a);
    return out;
}

void QYLEditMenuPanel::setItems(const QList<QAction *> &items)
{
    // m_actions and m_buttons run in parallel, and actionGeometry relies on equal indexes. The
    // items must not be null; itemsToShow leaves null ones out. Text and enabled state are copied
    // here, so a later change to an action shows after the next setItems.
    qDeleteAll(m_buttons);
    m_buttons.clear();
    m_actions.clear();
    for (QAction *a : items) m_actions.append(a);
    for (QAction *a : items) {
        auto *b = new QToolButton(this);
        b->setText(a->text());
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(true);
        b->setEnabled(a->isEnabled());
        connect(b, &QToolButton::clicked, this, [this, a = QPointer<QAction>(a)] {
            if (a) emit chosen(a);
        });
        layout()->addWidget(b);
        m_buttons.append(b);
    }
    adjustSize();
}

QRect QYLEditMenuPanel::actionGeometry(QAction *action) const
{
    qsizetype i = -1;
    // Without the test of action, a null argument would match an entry whose action has been
    // deleted.
    for (qsizetype k = 0; k < m_actions.size() && action; ++k)
        if (m_actions[k] == action) i = k;
    if (i < 0 || !isVisible()) return QRect();
    return m_buttons[i]->geometry();
}

// --- shared edit menu ---

QYLEditMenu &QYLEditMenu::sharedMenuController()
{
    static QYLEditMenu menu;
    return menu;
}

void QYLEditMenu::setMenuItems(const QList<QAction *> &items, ItemOwner owner)
{
    // The items the menu owns go once others take their place (later: the item being chosen
    // may be the one that hands the menu its next items).
    for (const QPointer<QAction> &old : std::as_const(m_items))
        if (old && old->parent() == this && !items.contains(old.data())) old->deleteLater();
    m_items.clear();
    for (QAction *a : items) {
        if (!a) continue;
        if (owner == ItemOwner::Menu) a->setParent(this);
        m_items.append(a);
    }
    if (isMenuVisible()) m_panel->setItems(itemsToShow());
}

QList<QAction *> QYLEditMenu::menuItems() const
{
    QList<QAction *> out;
    for (const auto &a : m_items)
        if (a) out.append(a);
    return out;
}

QList<QAction *> QYLEditMenu::itemsToShow() const
{
    QYLResponder *responder = m_view ? QYLResponder::firstResponder(m_view->window()) : nullptr;
    QList<QAction *> out;
    for (QAction *a : menuItems()) {
        if (qobject_cast<BBMenuItem *>(a)) out.append(a);
        else if (responder && responder->canPerformAction(a->data().toString(), a)) out.append(a);
    }
    return out;
}

void QYLEditMenu::setTargetRect(const QRect &rect, QWidget *view)
{
    // Stored even when the view stays the same; a panel already on screen moves at the next
    // setMenuVisible(true).
    m_rect = rect;
    if (view == m_view) return;
    disconnect(m_viewGone);
    m_view = view;
    if (!view) return;
    // A menu whose view is gone points at nothing: it hides, once the view's deletion is over
    // (the hide notice reaches other views, which must not run inside that deletion).
    m_viewGone = connect(view, &QObject::destroyed, this, [this] {
        // By the time the queued call runs a new target may have been set, and the menu then
        // stays.
        QMetaObject::invokeMethod(this, [this] {
            if (!m_view) setMenuVisible(false);
        }, Qt::QueuedConnection);
    });
}

bool QYLEditMenu::isShownFor(const QWidget *view) const
{
    if (!view || !isMenuVisible()) return false;
    for (const QWidget *w = m_view; w; w = w->parentWidget())
        if (w == view) return true;
    return false;
}

void QYLEditMenu::setMenuVisible(bool visible, bool)
{
    if (!visible) {
        if (isMenuVisible()) {
            m_panel->hide();
            emit menuDidHide();
            NotificationCenter::defaultCenter().post(QLatin1String(kDidHideMenuNotification));
        }
        return;
    }
    if (!m_view) return;
    const QList<QAction *> items = itemsToShow();
    if (items.isEmpty()) {
        setMenuVisible(false);
        return;
    }
    QWidget *window = m_view->window();
    // The panel is a child of the window it floats in, so a target in another window needs a new
    // one.
    if (!m_panel || m_panel->parentWidget() != window) {
        delete m_panel;
        m_panel = new QYLEditMenuPanel(window);
        connect(m_panel, &QYLEditMenuPanel::chosen, this, &QYLEditMenu::choose);
    }
    m_panel->setItems(items);
    const QRectF target = ViewGeometry::convertRect(QRectF(m_rect), m_view, window);
    const QSize size = m_panel->sizeHint();
    constexpr int gap = 4;
    // Centred above the target, else below it. For a target from (100, 20) to (160, 60) and a
    // panel of 80 by 30, x is 130 - 40 = 90; y is 20 - 30 - 4 = -14, so it becomes 60 + 4 = 64.
    int x = int(std::lround(target.center().x())) - size.width() / 2;
    int y = int(std::floor(target.top())) - size.height() - gap;
    if (y < 0) y = int(std::ceil(target.bottom())) + gap;
    // The inner max keeps the upper bound at 0 when the panel is larger than the window, since
    // std::clamp needs its bounds in order.
    x = std::clamp(x, 0, std::max(0, window->width() - size.width()));
    y = std::clamp(y, 0, std::max(0, window->height() - size.height()));
    m_panel->setGeometry(QRect(QPoint(x, y), size));
    m_panel->show();
    m_panel->raise();
}

bool QYLEditMenu::isMenuVisible() const { return m_panel && m_panel->isVisible(); }

void QYLEditMenu::choose(QAction *action)
{
    // The menu goes before the item runs, so the item may show it again at once.
    QPointer<QWidget> view = m_view;
    setMenuVisible(false);
    if (auto *item = qobject_cast<BBMenuItem *>(action)) {
        item->trigger();
        return;
    }
    // Asked again, because hiding has notified listeners that may have changed the first responder
    // or what it can do.
    QYLResponder *responder = view ? QYLResponder::firstResponder(view->window()) : nullptr;
    const QString selector = action->data().toString();
    if (responder && responder->canPerformAction(selector, action)) responder->performAction(selector, action);
}

bool QYLEditMenu::perform(const QString &selector)
{
    if (!BBMenuItem::isBlockMenuSelector(selector)) return false;
    for (QAction *a : menuItems()) {
        auto *item = qobject_cast<BBMenuItem *>(a);
        if (item && item->customSelector() == selector) {
            item->performBlock();
            return true;
        }
    }
    return false;
}
