// The browser's roads for naming things: renaming an entry, new folders and new blank
// documents (named on the name screen and inserted into the listing in their sorted place),
// and the colour tags of the selection.
#include "frame/AnalyticsHelper.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLProgressOverlay.h"
#include "frame/UtilUI.h"
#include "foundation/Util.h"
#include "foundation/VUQAppHelper.h"
#include "library/QYLColoredTagsViewController.h"
#include "library/QYLFileEditingData.h"
#include "library/QYLFileViewController.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLFileManager.h"
#include "widgets/AlertView.h"
#include "widgets/QYLActionSheet.h"
#include "widgets/QYLPopoverController.h"
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

namespace {
// Turns a name typed by the user into a store change and a visible row. The requests to rename or
// create all pass through showRenameScreen, and the name screen answers through the delegate
// methods: a rename reloads the listing, while a new item goes to the store. An account answers
// later in a callback and a device store is asked directly; both ways end in insertNewItem, which
// keeps m_items and m_model in step. Work that finishes late holds the controller in a QPointer
// and checks it first. Colour tags take a separate path, from a picker to the store and then a
// repaint.
AlertView *showBlockAlert(const QString &objectName, const QString &message, const QString &cancel,
                          const QStringList &others, AlertView::ButtonHandler handler)
{
    auto *alert = new AlertView(Util::productTitle(), message, nullptr, cancel, others, UtilUI::topMostController());
    alert->setObjectName(objectName);
    // The alert deletes itself when closed, so the returned pointer must not be kept beyond that.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    if (handler) alert->setButtonHandler(std::move(handler));
    alert->show();
    return alert;
}

// Copies the blank document to `path` with the current time as its modification time (the
// file system keeps no creation time to set).
bool writeBlankDocument(const QString &path)
{
    const QString blank = VUQAppHelper::pathForResource(QStringLiteral("Blank"), QStringLiteral("pdf"));
    if (blank.isEmpty()) return false;
    // QFile::copy refuses to overwrite, so a file left at this path would make the copy fail.
    QFile::remove(path);
    if (!QFile::copy(blank, path)) return false;
    QFile copy(path);
    // setFileTime works only on an open file, so the copy is opened although nothing is written
    // into it.
    if (!copy.open(QIODevice::ReadWrite)) return false;
    // QFile::copy carries over the permissions of the source; these replace them with read and
    // write for the owner alone.
    copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    copy.setFileTime(now, QFileDevice::FileModificationTime);
    copy.setFileTime(now, QFileDevice::FileAccessTime);
    return true;
}
}

// ---- the name screen ------------------------------------------------------------------------

void QYLFileViewController::showRenameScreen(const QYLEntityFilePtr &file, bool rename, bool folder)
{
    // A second request while a name screen is showing is dropped, so two screens never compete for
    // m_renameScreen.
    if (!m_fileManager || !file || (m_renameScreen && m_renameScreen->isVisible())) return;
    auto *screen = new QYLRenameVC(m_fileManager);
    screen->setDelegate(this);
    screen->setFileObj(file);
    screen->setIsRenameMode(rename);
    if (!rename) screen->setIsNewFolder(folder);
    // The mode is set before the view loads, and the titles below are read only after it.
    screen->loadViewIfNeeded();
    auto *navigation = new QYLNavigationController(screen);
    navigation->setWindowTitle(screen->windowTitle());
    m_renameScreen = screen;
    // Without a sheet nothing has taken the navigation controller over, so it is deleted here.
    if (QYLFormSheet *sheet = QYLFormSheet::present(this, navigation, true)) sheet->setWindowTitle(screen->windowTitle());
    else delete navigation;
}

void QYLFileViewController::renameFile(const QYLEntityFilePtr &file) { showRenameScreen(file, true, false); }

void QYLFileViewController::renameSelectedFile()
{
    if (!m_editingData || m_editingData->selectedFiles().isEmpty()) return;
    // With several entries selected only the first is renamed.
    renameFile(m_editingData->selectedFiles().constFirst());
}

// The current directory stands in as the file object for a new item. Without one the event is
// still counted, but showRenameScreen returns at once.
void QYLFileViewController::createNewFolder()
{
    AnalyticsHelper::trackEvent(QStringLiteral("NewFolder"));
    showRenameScreen(m_currentDirectory, false, true);
}

void QYLFileViewController::createNewDocument()
{
    AnalyticsHelper::trackEvent(QStringLiteral("NewBlankDocument"));
    showRenameScreen(m_currentDirectory, false, false);
}

// The whole listing is read again instead of changing one row, so the entry appears under its new
// name and in its place in the order.
void QYLFileViewController::QYLRenameVCOnFinishRenaming(QYLRenameVC *, const QString &) { loadDirectoryContent(); }

void QYLFileViewController::QYLRenameVCOnFinishAddNewFolder(QYLRenameVC *, const QString &folderName)
{
    addNewFolderWithName(folderName);
}

void QYLFileViewController::QYLRenameVCOnFinishAddNewBlankPDF(QYLRenameVC *, const QString &fileName)
{
    addNewBlankPageWithName(fileName);
}

// ---- inserting --------------------------------------------------------------------------------

int QYLFileViewController::insertNewItem(const QYLEntityFilePtr &entity)
{
    if (!entity) return -1;
    m_items << entity;
    setSortBy(m_sortBy, m_sortMode);
    m_model->setItems(m_items);
    if (m_infoView) m_infoView->hide();
    return int(m_items.indexOf(entity));
}

// ---- new folders ------------------------------------------------------------------------------

void QYLFileViewController::addNewFolderWithName(const QString &name)
{
    if (!m_fileManager || !m_currentDirectory) return;
    // The cast is unchecked, so useAsyncCall() may be true only when the manager really is a
    // QYLCloudFileManager.
    if (QYLCloudFileManager *cloud = useAsyncCall() ? static_cast<QYLCloudFileManager *>(m_fileManager.get()) : nullptr) {
        // The overlay belongs to the window, not to this controller, so the answer can take it
        // away even if the controller has gone by then.
        QPointer<QWidget> host(window());
        QYLProgressOverlay::showAddedTo(host, true);
        QPointer<QYLFileViewController> self(this);
        // The account takes the parent by its identifier, whereas makeNewFolder gives the device
        // store a path.
        cloud->addNewFolderWithName(name, m_currentDirectory->fileID(),
                                    [self, host](const QYLEntityFilePtr &entity, const QYLError &error) {
                                        if (host) QYLProgressOverlay::hideFor(host, true);
                                        if (!error.isNull()) {
                                            UtilUI::displayAlertWithMessage(QYLLocalized("Error when creating new directory"), 0)
                                                ->setObjectName(QStringLiteral("NewFolderErrorAlert"));
                                            return;
                                        }
                                        if (self && entity) self->insertNewItem(entity);
                                    });
        return;
    }
    NavigationController *nav = NavigationController::of(this);
    // The question comes only below the first level: with one controller on the stack the folder
    // is made at once, with two the user is asked.
    if (m_fileManager->documentType() == QYLDocumentTypeICloud && nav && nav->viewControllers().size() > 1) {
        // Folders nested in the container are not reached by every device that shares it.
        const QString message =
            QYLLocalized("We recommend not to create more than one folder level here. Do you still want to create '%@'?")
                .replace(QStringLiteral("%@"), name);
        QPointer<QYLFileViewController> self(this);
        showBlockAlert(QStringLiteral("NewFolderQuestionAlert"), message, QYLLocalized("No"), {QYLLocalized("Yes")},
                       [self, name](AlertView *, int index) {
                           // Index 1 is "Yes", the first button after the cancel button; any other
                           // answer makes no folder.
                           if (index != 1) return;
                           // Made once the question has gone.
                           dispatchMainAsync([self, name] {
                               // Checked here and not earlier, since the controller may go between
                               // the click and this later turn of the main thread.
                               if (self) self->makeNewFolder(name);
                           });
                       });
        return;
    }
    makeNewFolder(name);
}

void QYLFileViewController::makeNewFolder(const QString &name)
{
    // Checked again because after the question this runs later than the checks in
    // addNewFolderWithName.
    if (!m_fileManager || !m_currentDirectory) return;
    QYLError error;
    // A folder the store could not make (the folder gone, a refused name) shows nothing new.
    if (const QYLEntityFilePtr made = m_fileManager->addNewFolderWithName(name, m_currentDirectory->path(), &error))
        insertNewItem(made);
}

// ---- new blank documents ------------------------------------------------------------------------

void QYLFileViewController::addNewBlankPageWithName(const QString &name)
{
    if (!m_fileManager || !m_currentDirectory) return;
    // Editing ends before the name is checked, so it is over even when the document is refused.
    if (isEditing()) setEditing(false);
    QPointer<QYLFileViewController> self(this);
    // Holds only the name, so it can still show the alert from a late import answer when the
    // controller has gone.
    const auto invalid = [name] {
        showBlockAlert(QStringLiteral("InvalidDocumentAlert"),
                       QYLLocalized("The file \"%@\" is invalid or corrupted").replace(QStringLiteral("%@"), name),
                       QYLLocalized("Dismiss"), {}, nullptr);
    };
    // The copy is made in a folder of this user alone (0700), gone when the import is done.
    auto temporary = std::make_shared<QTemporaryDir>();
    // The order matters: the name is judged before it becomes part of a path, and the folder is
    // known to exist before the blank document is written into it. A failure of any of the three
    // shows the same alert.
    if (!QYLFileManager::isAcceptableName(name) || !temporary->isValid() || !writeBlankDocument(temporary->filePath(name))) {
        invalid();
        return;
    }
    const QString source = temporary->filePath(name);
    QPointer<QWidget> host(window());
    // Shown only after the checks above, so their early return leaves no overlay behind.
    if (QYLProgressOverlay *overlay = QYLProgressOverlay::showAddedTo(host, true))
        overlay->setLabelText(QYLLocalized("Please wait..."));
    // Shared end of both imports. The row comes from insertNewItem after sorting, so scrolling and
    // opening reach the new document wherever it landed.
    const auto open = [self](const QYLEntityFilePtr &entity, bool scroll) {
        if (!self || !entity) return;
        const int row = self->insertNewItem(entity);
        if (row < 0) return;
        if (scroll) self->m_collectionView->scrollTo(self->m_model->index(row), QAbstractItemView::PositionAtBottom);
        // As if its cell were tapped: it opens and is recorded as recent.
        self->didSelectItem(row);
    };
    if (QYLCloudFileManager *cloud = useAsyncCall() ? static_cast<QYLCloudFileManager *>(m_fileManager.get()) : nullptr) {
        // The callback captures `temporary` without using it: that keeps the folder, and so the
        // source file, until the account has answered. Without the capture the folder would be
        // removed when this method returns.
        cloud->addNewFileFromPath(source, name, m_currentDirectory, false,
                                  [host, open, temporary](const QYLEntityFilePtr &entity, const QYLError &) {
                                      if (host) QYLProgressOverlay::hideFor(host, true);
                                      if (entity) open(entity, false);
                                  });
        return;
    }
    // Here too the captured `temporary` keeps the source file alive until the import ends. The
    // overlay goes first, whether an entry came back or not.
    m_fileManager->importFileFromPath(source, m_currentDirectory, [host, open, invalid, temporary](QYLEntityFilePtr entity) {
        if (host) QYLProgressOverlay::hideFor(host, true);
        if (!entity) {
            invalid();
            return;
        }
        open(entity, true);
    });
}

// ---- colour tags ------------------------------------------------------------------------------

QYLColoredTagsViewController *QYLFileViewController::coloredTagsPicker() const
{
    if (m_coloredTagsPopover && m_coloredTagsPopover->isPopoverVisible())
        return qobject_cast<QYLColoredTagsViewController *>(m_coloredTagsPopover->contentWidget());
    if (m_coloredTagsSheet && m_coloredTagsSheet->isVisible())
        return qobject_cast<QYLColoredTagsViewController *>(m_coloredTagsSheet->customActionViewController());
    return nullptr;
}

void QYLFileViewController::setColoredTagForSelectedFiles(QWidget *anchor)
{
    // Without an anchor the popover points at the browser's own area.
    QWidget *target = anchor ? anchor : this;
    presentColoredTagsPicker(target, target->rect(), QYLPopoverController::ArrowAny);
}

void QYLFileViewController::presentColoredTagsPicker(QWidget *in, const QRect &frame, int arrow)
{
    if (!m_editingData || !m_fileManager) return;
    auto *picker = new QYLColoredTagsViewController;
    QPointer<QYLFileViewController> self(this);
    picker->setColoredTagsDidSelect([self](QYLColoredTagsViewController *, const QYLColor &color) {
        if (self) self->applyColoredTag(color);
    });
    // A phone shows the picker in a sheet over the whole window, so `in`, `frame` and `arrow`
    // matter only for the popover.
    if (DeviceProfile::current().isPhone()) {
        auto *sheet = new QYLActionSheet(QYLLocalized("Colors"), QYLLocalized("Cancel"));
        sheet->setCustomActionViewController(picker);
        m_coloredTagsSheet = sheet;
        sheet->showInView(window());
        return;
    }
    // An earlier popover is closed before m_coloredTagsPopover is pointed at the new one, as it
    // could not be reached from here afterwards.
    if (m_coloredTagsPopover) m_coloredTagsPopover->dismissPopoverAnimated(false);
    auto *popover = new QYLPopoverController(picker);
    popover->setPopoverContentSize(QSize(200, 100));
    m_coloredTagsPopover = popover;
    popover->presentPopoverFromRect(frame, in, arrow, true);
}

// Writes the tag entry by entry, so one failure does not stop the rest. The cells are then cleared
// and repainted without reading the directory again, and whichever picker is open is closed, even
// if nothing was selected.
void QYLFileViewController::applyColoredTag(const QYLColor &color)
{
    if (m_editingData && m_fileManager) {
        for (const QYLEntityFilePtr &entry : m_editingData->selectedFiles()) {
            // An entry whose tag cannot be written (gone, a file system without attributes)
            // keeps the tag it shows.
            if (entry) m_fileManager->setColoredTag(color, *entry);
        }
    }
    m_itemDelegate->clearCells();
    m_collectionView->viewport()->update();
    if (m_coloredTagsPopover) m_coloredTagsPopover->dismissPopoverAnimated(true);
    if (m_coloredTagsSheet) m_coloredTagsSheet->dismiss();
}
