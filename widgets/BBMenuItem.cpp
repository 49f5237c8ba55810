#include "widgets/BBMenuItem.h"
#include <QMenu>
#include <QMutex>
#include <QSet>
#include <QUuid>
#include <QWidget>

BBMenuItem::BBMenuItem(const QString &title, std::function<void()> block, QObject *parent)
    : QAction(title, parent), m_block(std::move(block))
{
    QString letters;
    for (const QChar c : title)
        if (c.isLetter()) letters += c.toLower();
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_customSelector = QStringLiteral("%1_%2_%3:").arg(QLatin1String(kSelectorPrefix), letters, uuid);
    connect(this, &QAction::triggered, this, [this] { performBlock(); });
}

void BBMenuItem::setEnabled(bool enabled)
{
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

// --- shared edit menu ---

QYLEditMenu &QYLEditMenu::sharedMenuController()
{
    static QYLEditMenu menu;
    return menu;
}

void QYLEditMenu::setMenuItems(const QList<QAction *> &items)
{
    m_items.clear();
    for (QAction *a : items) m_items.append(a);
    if (m_menu) {
        m_menu->clear();
        for (QAction *a : items) m_menu->addAction(a);
    }
}

QList<QAction *> QYLEditMenu::menuItems() const
{
    QList<QAction *> out;
    for (const auto &a : m_items)
        if (a) out.append(a);
    return out;
}

void QYLEditMenu::setTargetRect(const QRect &rect, QWidget *view)
{
    m_rect = rect;
    m_view = view;
}

void QYLEditMenu::setMenuVisible(bool visible, bool)
{
    if (!visible) {
        if (m_menu) m_menu->hide();
        return;
    }
    if (!m_view) return;
    if (!m_menu) m_menu = new QMenu(m_view->window());
    m_menu->clear();
    for (QAction *a : menuItems()) m_menu->addAction(a);
    const QSize hint = m_menu->sizeHint();
    QPoint at = m_view->mapToGlobal(QPoint(m_rect.center().x() - hint.width() / 2, m_rect.top() - hint.height()));
    if (m_rect.top() - hint.height() < 0) at = m_view->mapToGlobal(QPoint(m_rect.center().x() - hint.width() / 2, m_rect.bottom()));
    m_menu->popup(at);
}

bool QYLEditMenu::isMenuVisible() const { return m_menu && m_menu->isVisible(); }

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
