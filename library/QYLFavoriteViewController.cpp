/*
 * Shows the starred entries in the inherited browser and opens, reveals or removes them. Appearing
 * loads the list and subscribes to two notices, favourites changed and thumbnail finished, which
 * both lead back to loadFavorites; disappearing gives both subscriptions up. The remove mode
 * decides which button configureCell puts on a cell, and m_ignoreNotification keeps a removal made
 * here from reloading the list that deleteFavorite has already adjusted.
 */
#include "library/QYLFavoriteViewController.h"
#include "frame/NavigationController.h"
#include "frame/UtilUI.h"
#include "library/QYLFileEditingData.h"
#include "library/QYLFileOpenHelper.h"
#include "library/QYLGridFileCell.h"
#include "library/QYLHomeViewController.h"
#include "library/QYLLibraryScreenSupport.h"
#include "platform/QYLLocalized.h"
#include "store/QYLFavoriteManager.h"
#include "store/QYLFileManagerProvider.h"
#include "store/QYLThumbnailQueue.h"
#include "platform/DispatchQueue.h"
#include <QCoreApplication>
#include <QThread>
#include <QToolButton>

// The base gets neither a file manager nor a folder, because favourites come from several stores;
// didSelectItem picks the manager by the entry's document type instead.
QYLFavoriteViewController::QYLFavoriteViewController(QWidget *parent)
    : QYLFileViewController(nullptr, nullptr, parent), m_favoriteManager(&QYLFavoriteManager::shareInstance())
{
    setObjectName(QStringLiteral("QYLFavoriteViewController"));
    setTitle(QYLLocalized("Favorites"));
    setScreenName(QStringLiteral("Favorites Screen"));
    // Both buttons are made once and shared by the cells; the index passed to the handler tells
    // which item was hit.
    m_reveal = QYLLibraryScreens::accessoryButton(QStringLiteral("reveal_icon"),
                                                  [this](const QModelIndex &index) { revealSelectedFile(index); });
    m_remove = QYLLibraryScreens::accessoryButton(QStringLiteral("page_close"),
                                                  [this](const QModelIndex &index) { deleteFavorite(index); });
}

void QYLFavoriteViewController::loadFavorites()
{
    if (m_ignoreNotification) return;
    ++m_loadCount;
    displayContentWithItems(m_favoriteManager->allFiles());
}

void QYLFavoriteViewController::viewWillAppear()
{
    QYLFileViewController::viewWillAppear();
    QYLLibraryScreens::showSidePanelButton(this);
    // The remove mode outlives a disappearance, so the title is chosen from it here and does not
    // simply start at "Edit".
    m_editButton = QYLLibraryScreens::setRightButton(this, QYLLocalized(m_editingFavorite ? "Done" : "Edit"),
                                                     QStringLiteral("FavoritesEditButton"), [this] { toogleEditMode(); });
    loadFavorites();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The flag is read where the notice is posted: the screen's own removal posts it on the main
    // thread inside removeFile, while the flag is up; any other change lists again on the main thread.
    QPointer<QYLFavoriteViewController> self(this);
    m_favoriteObserver = QYLObserverToken(center.addObserver(
        QString::fromLatin1(QYLFavoriteUpdatedNotification), NotificationCenter::objectFor(m_favoriteManager),
        [self](const QYLNotification &) {
            // The thread test comes first, so that self and its flag are read on the main thread
            // only.
            if (QThread::currentThread() == qApp->thread() && self && self->m_ignoreNotification) return;
            dispatchMainAsync([self] {
                // The screen may be gone by the time the main thread gets here; the guarded
                // pointer is null then.
                if (self) self->loadFavorites();
            });
        }));
    m_thumbObserver = QYLObserverToken(center.addObserverOnMain(
        QString::fromLatin1(QYLThumbnailQueueDidFinishGenerateThumnailNotification), QVariant(),
        [this](const QYLNotification &) { loadFavorites(); }, this));
}

void QYLFavoriteViewController::viewDidDisappear()
{
    QYLFileViewController::viewDidDisappear();
    // Empty tokens replace the live ones, so a hidden screen is not reloaded; the load in
    // viewWillAppear catches up on changes made meanwhile.
    m_favoriteObserver = QYLObserverToken();
    m_thumbObserver = QYLObserverToken();
}

void QYLFavoriteViewController::toogleEditMode()
{
    m_editingFavorite = !m_editingFavorite;
    if (m_editButton) m_editButton->setText(QYLLocalized(m_editingFavorite ? "Done" : "Edit"));
    // Cells configured before the switch carry the other mode's button, so they are cleared before
    // the repaint.
    itemDelegate()->clearCells();
    collectionView()->viewport()->update();
}

void QYLFavoriteViewController::configureCell(QYLFileCell *cell, const QYLEntityFilePtr &file)
{
    cell->setAccessoryView(m_editingFavorite ? m_remove : m_reveal);
    // Only Dropbox and Google Drive folders get a picture of their own; for the rest the name
    // stays empty and the cell keeps the picture it has.
    if (!file->isDirectory()) return;
    const bool grid = qobject_cast<QYLGridFileCell *>(cell) != nullptr;
    QString name;
    if (file->documentType() == QYLDocumentTypeDropbox)
        name = grid ? QStringLiteral("thumbnail-folder-fav-dropbox") : QStringLiteral("folder-list-fav-dropbox");
    else if (file->documentType() == QYLDocumentTypeGoogleDrive)
        name = grid ? QStringLiteral("thumbnail-folder-fav-drive") : QStringLiteral("folder-list-fav-drive");
    if (name.isEmpty()) return;
    cell->thumbImageView.image = QYLLibraryScreens::namedImage(name);
    cell->setNeedsLayout();
}

void QYLFavoriteViewController::revealSelectedFile(const QModelIndex &index)
{
    const QYLEntityFilePtr file = model()->itemAt(index.row());
    if (!file) return;
    if (QYLHomeViewController *home = homeViewController(this)) home->revealFile(file);
}

void QYLFavoriteViewController::deleteFavorite(const QModelIndex &index)
{
    const int row = index.row();
    // This shared pointer keeps the entry alive for removeFile after both lists have let go of it.
    const QYLEntityFilePtr file = model()->itemAt(row);
    if (!file) return;
    // The row goes on its own: the rest of the list stays as it is, without a full load.
    mutableItems().removeAll(file);
    model()->removeItemAt(row);
    // With the flag up, the notice from removeFile causes no reload, which is why the row had to
    // be taken out by hand first.
    m_ignoreNotification = true;
    m_favoriteManager->removeFile(*file);
    m_ignoreNotification = false;
}

void QYLFavoriteViewController::didSelectItem(int row)
{
    const QYLEntityFilePtr entry = model()->itemAt(row);
    if (!entry) return;
    // This is the inherited edit mode, separate from m_editingFavorite: the remove mode alone does
    // not stop a tap from opening an entry.
    if (isEditing()) {
        if (QYLFileEditingData *editing = editingData()) editing->addSelectedFile(entry);
        return;
    }
    if (!m_favoriteManager->isFavoriteFileExists(*entry)) {
        // The name goes in after translation, so a translated text can place %@ where its grammar
        // needs it.
        UtilUI::displayAlertWithMessage(QYLLocalized("%@ not found! It may have been deleted or removed.")
                                            .replace(QStringLiteral("%@"), entry->fileName()),
                                        0);
        return;
    }
    if (entry->isDirectory()) {
        auto manager = fileManager() ? fileManager() : QYLFileManagerProvider::fileManagerWithType(entry->documentType());
        auto *browser = new QYLFileViewController(manager, entry);
        browser->setViewMode(viewMode());
        browser->setDelegate(delegate());
        // The browser is made without a parent, so it is deleted here when no navigation
        // controller takes it over.
        if (NavigationController *nav = NavigationController::of(this)) nav->pushViewController(browser, true);
        else delete browser;
        return;
    }
    fileOpenHelper()->openFile(entry, this, QYLFileManagerProvider::fileManagerWithType(entry->documentType()));
}
