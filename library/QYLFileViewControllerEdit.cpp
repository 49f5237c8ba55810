// The browser's edit mode: the selection, its count under the title, select-all, and the
// commands of the edit command pad carried out on the browser's roads.
#include "library/QYLColoredTagsViewController.h"
#include "library/QYLFileEditingData.h"
#include "library/QYLFileViewController.h"
#include "frame/NavigationController.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "store/QYLFavoriteManager.h"
#include "store/QYLFileManager.h"
#include "widgets/QYLActionSheet.h"
#include "widgets/QYLNamedImage.h"
#include <QIcon>
#include <QLabel>

namespace {
// A name without an image file gives a null icon, so the button stays without a picture instead of
// holding an icon built on an empty path.
QIcon checkboxIcon(bool checked)
{
    const QString path = QYLNamedImage::pathForName(QString::fromLatin1(checked ? "edit_checkbox_checked" : "edit_checkbox_default"));
    return path.isEmpty() ? QIcon() : QIcon(path);
}
}

// Switches the browser between browsing and editing. A call for the mode already in force returns
// before anything is touched, so the delegate hears of real changes only. The shared part drops
// the old selection first, each branch then sets up its mode, and the title and bar are refreshed
// last, when m_editingData already tells the new state.
void QYLFileViewController::setEditing(bool editing, bool animated)
{
    Q_UNUSED(animated);
    if (editing == isEditing()) return;
    // The view's selection of the period that ends (or of none) goes without a notice.
    m_syncingSelection = true;
    // While the flag is set, collectionSelectionChanged returns at once, so emptying the view does
    // not take entries out of m_editingData one by one.
    m_collectionView->selectionModel()->clearSelection();
    m_syncingSelection = false;
    // The observer is bound to the address of the current m_editingData, so it goes before that
    // object is replaced or released below.
    m_selectionObserver.reset();
    updateSelectionLabel();
    // The star flags kept in the entries are read again from the favorite manager on entering and
    // on leaving, so the cells painted afterwards agree with the store.
    for (const QYLEntityFilePtr &item : std::as_const(m_items))
        item->setIsFavorite(QYLFavoriteManager::shareInstance().isFavorite(*item));
    NavigationController *nav = NavigationController::of(this);
    // The navigation bar is shared by the controllers of the stack, so a browser that is covered
    // by another changes its own state but leaves the bar alone.
    const bool onTop = nav && nav->topViewController() == this;
    if (editing) {
        // Each editing period gets a new object and so starts without the old selection. It must
        // exist before the observer is added, because its address is what the observer listens to.
        m_editingData = std::make_shared<QYLFileEditingData>();
        m_subtitleLabel->show();
        if (onTop) nav->navigationBar()->backButton()->setVisible(false);
        m_collectionView->setSelectionMode(QAbstractItemView::MultiSelection);
        QPointer<QYLFileViewController> self(this);
        m_selectionObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(QYLFileSelectionChangeNotification), NotificationCenter::objectFor(m_editingData.get()),
            [self](const QYLNotification &) {
                if (self) self->updateSelectionLabel();
            }));
        updateSelectionLabel();
        m_itemDelegate->clearCells();
        m_collectionView->viewport()->update();
        if (m_delegate) m_delegate->fileViewControllerDidBeginEditing(this);
    } else {
        m_editingData.reset();
        m_subtitleLabel->hide();
        if (onTop) {
            // The root of the stack has nothing to go back to: with one controller the button
            // stays hidden, with two or more it returns.
            nav->navigationBar()->backButton()->setVisible(nav->viewControllers().size() > 1);
            nav->navigationBar()->setLeftItem(NavigationController::leftBarItem(this));
        }
        if (m_selectAllButton) {
            // The button may have been given to the bar. Taking it back as a hidden child of the
            // browser keeps it for the next editing period, when selectAllBarButtonItem hands out
            // the same one.
            m_selectAllButton->hide();
            m_selectAllButton->setParent(this);
        }
        m_collectionView->setSelectionMode(QAbstractItemView::SingleSelection);
        m_itemDelegate->clearCells();
        m_collectionView->viewport()->update();
        if (m_delegate) m_delegate->fileViewControllerDidEndEditing(this);
        // Runs after the delegate has been told, when m_editingData is gone and the view is back
        // to single selection.
        reloadDirectoryContentIfNeeded();
    }
    updateTitleViewLayout();
    updateBarButtonItems();
    // This stands after updateBarButtonItems so that the select-all button is what remains in the
    // left place of the bar.
    if (editing && onTop) nav->navigationBar()->setLeftItem(selectAllBarButtonItem());
}

// Brings the count, the select-all button and the painted cells in line with m_editingData. The
// selection observer calls it on a notice, and setEditing calls it directly because a mode change
// replaces the data without one. Without editing data the count is 0.
void QYLFileViewController::updateSelectionLabel()
{
    updateSelectAllButtonState();
    const quint64 count = m_editingData ? m_editingData->numberOfSelectedFiles() : 0;
    // The number is put in as text in place of the marker, so three files read "Selected: 3". A
    // translation has to keep %lu, or the count is lost.
    m_subtitleLabel->setText(QYLLocalized("Selected: %lu").replace(QStringLiteral("%lu"), QString::number(count)));
    m_collectionView->viewport()->update();
}

// Builds the button on the first call and returns the same one afterwards. Its look depends on the
// device, its icon and text on the selection.
QToolButton *QYLFileViewController::selectAllBarButtonItem()
{
    if (m_selectAllButton) return m_selectAllButton;
    auto *button = new QToolButton(this);
    button->setObjectName(QStringLiteral("BrowserSelectAllButton"));
    button->setAutoRaise(true);
    button->setIcon(checkboxIcon(false));
    button->setIconSize(QSize(22, 22));
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, QColor(255, 133, 0));
    pal.setColor(QPalette::WindowText, QColor(255, 133, 0));
    button->setPalette(pal);
    if (DeviceProfile::current().isTablet()) {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setText(QYLLocalized("Select All"));
        QFont font(QStringLiteral("HelveticaNeue"));
        font.setPixelSize(15);
        font.setWeight(QFont::Medium);
        button->setFont(font);
        button->setStyleSheet(QStringLiteral("QToolButton { color: rgb(255, 133, 0); text-align: left; padding-left: 0px; }"));
        // The text changes between "Select All" and "Deselect All"; the fixed width keeps the
        // button from changing size with it.
        button->setFixedWidth(125);
    } else {
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->adjustSize();
    }
    connect(button, &QToolButton::clicked, this, [this] { toggleSelection(); });
    button->hide();
    // The member is set before the update, because updateSelectAllButtonState does nothing while
    // it is null.
    m_selectAllButton = button;
    updateSelectAllButtonState();
    return button;
}

// Compares counts, not entries, so it relies on the selection holding only entries of m_items.
// With five items, five selected gives true and four gives false; an empty folder gives false,
// although 0 equals 0.
bool QYLFileViewController::isSelectAll() const
{
    return !m_items.isEmpty() && m_editingData && m_editingData->numberOfSelectedFiles() == quint64(m_items.size());
}

void QYLFileViewController::updateSelectAllButtonState()
{
    if (!m_selectAllButton) return;
    const bool all = isSelectAll();
    m_selectAllButton->setIcon(checkboxIcon(all));
    // On a phone the text is set too but not drawn, since the button there shows its icon only.
    m_selectAllButton->setText(QYLLocalized(all ? "Deselect All" : "Select All"));
    m_selectAllButton->setProperty("checkedImage", all);
}

// A partial selection counts as not selected: with two of five chosen the first click selects
// five, the next one none.
void QYLFileViewController::toggleSelection()
{
    if (isSelectAll()) clearSelection();
    else selectAll();
}

void QYLFileViewController::selectAll()
{
    if (!m_editingData) return;
    // The data is changed first and the view follows, because syncCollectionSelection reads the
    // data to decide which rows to mark.
    m_editingData->setSelectedFiles(m_items);
    m_itemDelegate->clearCells();
    syncCollectionSelection();
}

void QYLFileViewController::clearSelection()
{
    if (!m_editingData) return;
    m_editingData->clearSelection();
    m_itemDelegate->clearCells();
    syncCollectionSelection();
}

// The index is ignored: while editing, a folder can be selected just like a file.
bool QYLFileViewController::collectionViewShouldEditingCellAtIndexPath(const QModelIndex &) const { return isEditing(); }

// Carries the selection from m_editingData to the view; collectionSelectionChanged is the opposite
// way. The flag keeps the two from feeding each other. Without editing data the wanted selection
// is empty and the view is cleared.
void QYLFileViewController::syncCollectionSelection()
{
    QItemSelectionModel *selection = m_collectionView->selectionModel();
    m_syncingSelection = true;
    QItemSelection wanted;
    if (m_editingData) {
        for (int row = 0; row < m_model->rowCount(); ++row) {
            const QYLEntityFilePtr item = m_model->itemAt(row);
            if (item && m_editingData->isSelectedFile(*item)) wanted.select(m_model->index(row), m_model->index(row));
        }
    }
    // One call replaces the whole selection, so rows missing from the wanted set lose their mark
    // without a separate clearing step.
    selection->select(wanted, QItemSelectionModel::ClearAndSelect);
    m_syncingSelection = false;
    m_collectionView->viewport()->update();
}

void QYLFileViewController::collectionSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    // Changes made by the browser itself are already in the data, and outside editing there is no
    // data to change.
    if (m_syncingSelection || !m_editingData) return;
    // The model posts on every change: the count and the pad follow.
    for (const QModelIndex &index : deselected.indexes())
        if (const QYLEntityFilePtr item = m_model->itemAt(index.row())) m_editingData->removeSelectedFile(*item);
    // Removals were handled first and without this check; additions have to pass it.
    for (const QModelIndex &index : selected.indexes())
        if (collectionViewShouldEditingCellAtIndexPath(index))
            m_editingData->addSelectedFile(m_model->itemAt(index.row()));
    m_collectionView->viewport()->update();
}

// ---- the pad's commands ------------------------------------------------------------------------

void QYLFileViewController::fileEditControlDidSelectAction(QYLFileEditControl *, quint64 action, QWidget *view)
{
    switch (action) {
    case 1: copySelectedFiles(); break;
    case 2:
        // A true answer from the check stops the command, here and for the renaming below.
        if (!checkFileFolderForAction()) moveSelectedFiles();
        break;
    case 3:
        // Renaming works on one entry, the first of the selection. The test for an empty list is
        // needed because constFirst must not be called on one.
        if (!checkFileFolderForAction() && m_editingData && !m_editingData->selectedFiles().isEmpty())
            renameFile(m_editingData->selectedFiles().constFirst());
        break;
    case 4: deleteSelectedFiles(); break;
    case 5: deleteLocalCopySelectedFiles(); break;
    case 6: starSelectedFiles(); break;
    case 7: unstartSelectedFiles(); break;
    case 8: colorTagAtView(view); break;
    case 9: sendEmailSelectedFiles(); break;
    case 10: uploadSelectedFiles(view); break;
    case 11: openInSelectedFiles(view); break;
    case 12: importNewFileOrFolder(view); break;
    default: break;
    }
}

void QYLFileViewController::starSelectedFiles()
{
    if (!m_editingData) return;
    for (const QYLEntityFilePtr &entry : m_editingData->selectedFiles()) {
        QYLFavoriteManager::shareInstance().addFile(*entry);
        // The store and the entry are both updated, so the star can be painted from the entry
        // without reading the folder again.
        entry->setIsFavorite(true);
    }
    m_itemDelegate->clearCells();
    m_collectionView->viewport()->update();
    // Called last, when store and entries agree, so that whatever reacts to the change finds the
    // new flags.
    m_editingData->markEditingStateChange();
}

void QYLFileViewController::unstartSelectedFiles()
{
    if (!m_editingData) return;
    for (const QYLEntityFilePtr &entry : m_editingData->selectedFiles()) {
        QYLFavoriteManager::shareInstance().removeFile(*entry);
        entry->setIsFavorite(false);
    }
    m_itemDelegate->clearCells();
    m_collectionView->viewport()->update();
    m_editingData->markEditingStateChange();
}

void QYLFileViewController::colorTagAtView(QWidget *view)
{
    // From the anchor's frame in its parent, the arrow to the left.
    QWidget *anchor = view ? view : this;
    // The widget and the rectangle must belong together: geometry() is in the parent's
    // coordinates, rect() in the widget's own. A 30 by 30 button at (10, 40) gives its parent with
    // (10, 40, 30, 30); without a parent it gives itself with (0, 0, 30, 30).
    QWidget *in = anchor->parentWidget() ? anchor->parentWidget() : anchor;
    const QRect frame = anchor->parentWidget() ? anchor->geometry() : anchor->rect();
    presentColoredTagsPicker(in, frame, QYLPopoverController::ArrowLeft);
}
