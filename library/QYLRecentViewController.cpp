/*
 * Shows the recent files in the browser and keeps them current while the screen is visible. Each
 * appearance installs the bar buttons, loads the list and starts two observers, which load it
 * again on a change; disappearing drops the observers. Revealing is passed to the home screen,
 * clearing to the recents manager after a question.
 */
#include "library/QYLRecentViewController.h"
#include "library/QYLHomeViewController.h"
#include "library/QYLLibraryScreenSupport.h"
#include "platform/QYLLocalized.h"
#include "store/QYLRecentManager.h"
#include "store/QYLThumbnailQueue.h"
#include <QToolButton>

QYLRecentViewController::QYLRecentViewController(QWidget *parent)
    : QYLFileViewController(nullptr, nullptr, parent), m_recentManager(&QYLRecentManager::shareInstance())
{
    setObjectName(QStringLiteral("QYLRecentViewController"));
    setTitle(QYLLocalized("Recents"));
    setScreenName(QStringLiteral("Recents Screen"));
    m_reveal = QYLLibraryScreens::accessoryButton(QStringLiteral("reveal_icon"),
                                                  [this](const QModelIndex &index) { revealSelectedFile(index); });
    // Newest opening first.
    QYLFileViewController::setSortBy(2, 2);
    setSortBy(2, 2);
}

// The base sorts first, so the order that remains is the one made here.
void QYLRecentViewController::setSortBy(quint64 sortBy, quint64 mode)
{
    QYLFileViewController::setSortBy(sortBy, mode);
    // The browser's order, except that the date is the last opening.
    sortItems(mutableItems(), sortBy, mode, true);
}

void QYLRecentViewController::loadRecents() { displayContentWithItems(m_recentManager->allRecentFiles()); }

void QYLRecentViewController::viewWillAppear()
{
    QYLFileViewController::viewWillAppear();
    QYLLibraryScreens::showSidePanelButton(this);
    // The button is made anew on each appearance. The action reads m_clearAll when clicked, so it
    // finds the current button, and the pointer is null if the screen was not on top.
    m_clearAll = QYLLibraryScreens::setRightButton(this, QStringLiteral("Clear All"), QStringLiteral("RecentsClearAllButton"),
                                                   [this] { clearAllRecents(m_clearAll); });
    loadRecents();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // This observer is tied to the one manager, while the thumbnail observer below names no
    // sender.
    m_recentObserver = QYLObserverToken(center.addObserverOnMain(QString::fromLatin1(QYLRecentUpdatedNotification),
                                                                 NotificationCenter::objectFor(m_recentManager),
                                                                 [this](const QYLNotification &) { loadRecents(); }, this));
    m_thumbObserver = QYLObserverToken(center.addObserverOnMain(
        QString::fromLatin1(QYLThumbnailQueueDidFinishGenerateThumnailNotification), QVariant(),
        [this](const QYLNotification &) { loadRecents(); }, this));
}

void QYLRecentViewController::viewDidDisappear()
{
    QYLFileViewController::viewDidDisappear();
    // Empty tokens end the observing; changes missed meanwhile are picked up by the load in
    // viewWillAppear().
    m_recentObserver = QYLObserverToken();
    m_thumbObserver = QYLObserverToken();
}

void QYLRecentViewController::configureCell(QYLFileCell *cell, const QYLEntityFilePtr &)
{
    // One accessory can serve all cells because its action is handed the row's index.
    cell->setAccessoryView(m_reveal);
}

void QYLRecentViewController::revealSelectedFile(const QModelIndex &index)
{
    const QYLEntityFilePtr file = model()->itemAt(index.row());
    // The row may no longer have an item when the tap arrives.
    if (!file) return;
    if (QYLHomeViewController *home = homeViewController(this)) home->revealFile(file);
}

void QYLRecentViewController::clearAllRecents(QWidget *sender)
{
    // The answer comes later than this call, and the screen may be gone by then. The list is not
    // reloaded here; that is left to the manager's update notification.
    QPointer<QYLRecentViewController> self(this);
    QYLLibraryScreens::askDestructive(sender ? sender : this, QStringLiteral("ClearRecentsQuestion"),
                                      QYLLocalized("Clear all recent files?"), QYLLocalized("Clear"), [self] {
                                          if (self) self->m_recentManager->clearAllRecents();
                                      });
}
