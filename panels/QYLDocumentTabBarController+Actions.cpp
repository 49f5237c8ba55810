// The tab container's document commands: the action menu (a popover on tablets, a modal
// screen on phones) and what its rows ask for, the sharing of the selected document (print,
// e-mail, open-in, upload), its copies through the save-as screen, deleting its file, its
// information screen and the user's signature.
#include "foundation/QYLGlobalState.h"
#include "foundation/Util.h"
#include "frame/AnalyticsHelper.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLNavigationController.h"
#include "library/QYLFileInfoViewController.h"
#include "pages/QYLActionMenuShareViewController.h"
#include "pages/QYLExportFileController.h"
#include "panels/QYLActionMenuViewController.h"
#include "panels/QYLDocumentTabBarController.h"
#include "panels/QYLDocumentTabsView.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "store/QYLCloudFile.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "tools/QYLSignatureController.h"
#include "viewer/QYLPDFDocumentController.h"
#include <QDir>
#include <QFileInfo>
#include <QPushButton>

namespace {
// Key of the scroll-bar setting that actionMenuToggleScrollbars reads and flips between 0 and 1.
const QString kHideScrollBars = QStringLiteral("QYLSettingHideScrollBars");

bool tablet() { return DeviceProfile::current().isTablet(); }

// Gives the button's rectangle in the target's coordinates. It goes through global coordinates, so
// neither widget has to be an ancestor of the other.
QRect rectInWidget(const QWidget *button, const QWidget *target)
{
    return QRect(target->mapFromGlobal(button->mapToGlobal(QPoint(0, 0))), button->size());
}

// The action menu inside a screen (the navigation controller presented over the container).
QYLActionMenuViewController *menuIn(QWidget *screen)
{
    // Accepts no screen at all, the menu itself, or a screen that holds the menu at any depth,
    // since findChild searches the whole subtree. The answer is null for a presented screen of
    // another kind, which closeMenuThen relies on to leave that screen alone.
    if (!screen) return nullptr;
    if (auto *menu = qobject_cast<QYLActionMenuViewController *>(screen)) return menu;
    return screen->findChild<QYLActionMenuViewController *>();
}

// A name the save-as screen may hand over: one path component.
bool isFileNameComponent(const QString &name)
{
    // "Report.pdf" passes; "a/b.pdf", "..", "." and the empty name do not. A null character is
    // refused because file system calls that take C strings would end the name there.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}
}

// ---- the menu --------------------------------------------------------------------------------------

void QYLDocumentTabBarController::showActionMenuAtPosition(const QRect &rect)
{
    // Without a selected document no menu appears. The rectangle, in this widget's coordinates,
    // anchors the tablet popover; the modal screen on a phone ignores it.
    QYLBaseDocumentViewController *selected = selectedDocument();
    if (!selected) return;
    auto *pdf = qobject_cast<QYLPDFDocumentController *>(selected);
    auto *menu = new QYLActionMenuViewController(QYLActionMenuViewController::Grouped);
    menu->setDelegate(this);
    menu->setIsPDFDucument(pdf != nullptr);
    menu->setHasForm(pdf && pdf->hasAcroForm());
    menu->setDocumentType(selectedStore());
    // The rows are built once, from the properties as they stand now, so this call has to follow
    // every setter above. A property set later would not change the rows.
    menu->loadViewIfNeeded();
    auto *navigation = new QYLNavigationController(menu);
    if (tablet()) {
        // The field holds one menu popover at a time, so an earlier one is closed before its
        // pointer is replaced.
        closeMenuPopover();
        auto *popover = new QYLPopoverController(navigation);
        // The menu's own size under the navigation bar.
        const QSize size = QYLActionMenuViewController::preferredContentSize();
        // The navigation bar takes its height from the popover, so it is added to the menu's 320
        // by 440: a bar 44 high, for example, gives a popover of 320 by 484.
        popover->setPopoverContentSize(QSize(size.width(), size.height() + navigation->navigationBar()->height()));
        popover->setDelegate(this);
        m_menuPopoverController = popover;
        popover->presentPopoverFromRect(rect, this, QYLPopoverController::ArrowAny, true);
    } else {
        presentModalViewController(navigation, true);
    }
}

// Closes the tablet's menu popover at once, without animation. With no popover it does nothing, so
// the commands call it on phones too, where the menu dismisses its own modal screen.
void QYLDocumentTabBarController::closeMenuPopover()
{
    if (QYLPopoverController *popover = m_menuPopoverController) {
        // Cleared before the dismissal, so that code reached from it no longer finds this popover
        // and cannot close it a second time.
        m_menuPopoverController = nullptr;
        popover->dismissPopoverAnimated(false);
    }
}

// Closes the menu, whichever way it is shown, and then runs `next`, which may be empty. With a
// popover, or with no menu on screen, `next` runs before this returns; with a modal menu it runs
// when the animated dismissal has ended. Callers must therefore not count on it having run on
// return, and what they capture must survive the wait.
void QYLDocumentTabBarController::closeMenuThen(const std::function<void()> &next)
{
    if (m_menuPopoverController) {
        closeMenuPopover();
        if (next) next();
        return;
    }
    QPointer<QWidget> presented = m_presented;
    if (QYLActionMenuViewController *menu = menuIn(presented)) {
        // Cleared first, so that `next` does not find the departing menu recorded as the presented
        // screen when it puts up its own.
        m_presented = nullptr;
        // True means the dismissal has taken over `next`, so returning here keeps it from running
        // twice. False means nothing was dismissed and nothing was run, and the call below runs it
        // instead.
        if (QYLActionMenuViewController::dismissModalPresentation(menu, next)) return;
    }
    if (next) next();
}

void QYLDocumentTabBarController::popoverControllerDidDismissPopover(QYLPopoverController *)
{
    // The user closed a popover by pressing outside it.
    m_flattenPopoverController = nullptr;
    // Both pointers are cleared whichever popover reports, so closeMenuPopover and the save-as
    // code do not dismiss one that has already gone.
    m_menuPopoverController = nullptr;
}

// The store number of the selected document's file, or 0 when there is no selected document or it
// has no file. The menu and the export controller both get their document type from here.
int QYLDocumentTabBarController::selectedStore() const
{
    const QYLBaseDocumentViewController *selected = selectedDocument();
    const QYLEntityFilePtr file = selected ? selected->file() : nullptr;
    return file ? keyOf(*file).store : 0;
}

// ---- the commands ----------------------------------------------------------------------------------

void QYLDocumentTabBarController::actionMenuManaPage()
{
    closeMenuPopover();
    // selectedViewController can be null, for example with no document open; the command then just
    // closes the menu.
    if (QYLPDFDocumentController *viewer = selectedViewController()) viewer->startPageManager();
}

void QYLDocumentTabBarController::actionMenuToggleScrollbars()
{
    closeMenuPopover();
    UserDefaults &defaults = UserDefaults::standard();
    const qint64 hidden = defaults.integerForKey(kHideScrollBars);
    // A stored 1 becomes 0 and any other value becomes 1, so the setting holds 0 or 1 after the
    // first toggle whatever it held before. An open menu keeps its row as built; the next menu
    // reads the new value.
    defaults.setInteger(kHideScrollBars, hidden == 1 ? 0 : 1);
    defaults.synchronize();
}

void QYLDocumentTabBarController::actionMenuGoToPage()
{
    closeMenuPopover();
    if (QYLPDFDocumentController *viewer = selectedViewController()) viewer->gotoPageAlert();
}

void QYLDocumentTabBarController::actionMenuSaveACopy()
{
    // The continuation may run after an animated dismissal, by which time the container can be
    // gone. The guarded pointer then turns null and the command is dropped. The flatten and upload
    // commands do the same.
    QPointer<QYLDocumentTabBarController> self(this);
    closeMenuThen([self] {
        if (self) self->doSaveAs(false);
    });
}

void QYLDocumentTabBarController::actionMenuFlattenAs()
{
    QPointer<QYLDocumentTabBarController> self(this);
    // The save-as screen is a popover or modal screen of its own, so it waits until the menu has
    // left.
    closeMenuThen([self] {
        if (self) self->doSaveAs(true);
    });
}

void QYLDocumentTabBarController::actionMenuWatermarkAs()
{
    // The watermarked copy is not offered yet: the row only closes the menu.
    closeMenuPopover();
}

void QYLDocumentTabBarController::actionMenuPrint()
{
    closeMenuPopover();
    AnalyticsHelper::trackEvent(QStringLiteral("PrintInDocumentViewer"));
    // Printing, like e-mail and open-in, goes through shareSelectedDocument, which saves the
    // document first, so the output includes the current changes.
    shareSelectedDocument(QYLExportFileController::Print);
}

void QYLDocumentTabBarController::actionMenuEmail()
{
    closeMenuPopover();
    AnalyticsHelper::trackEvent(QStringLiteral("EmailInDocumentViewer"));
    shareSelectedDocument(QYLExportFileController::EmailDocument);
}

void QYLDocumentTabBarController::actionMenuOpenIn()
{
    closeMenuPopover();
    AnalyticsHelper::trackEvent(QStringLiteral("OpenInInDocumentViewer"));
    shareSelectedDocument(QYLExportFileController::OpenInFromViewer);
}

void QYLDocumentTabBarController::actionMenuShare(qint32 cloudType)
{
    QPointer<QYLDocumentTabBarController> self(this);
    closeMenuThen([self, cloudType] {
        if (self) self->doShare(cloudType);
    });
}

// Reached once the menu has gone. The cloud type travels on unchanged as the `service` number that
// the export controller receives, in the same parameter as Print or EmailDocument.
void QYLDocumentTabBarController::doShare(int service)
{
    AnalyticsHelper::trackEvent(QStringLiteral("UploadToDropboxInDocumentViewer"));
    shareSelectedDocument(service);
}

void QYLDocumentTabBarController::actionMenuFileInfo()
{
    closeMenuPopover();
    showFileInfo();
}

void QYLDocumentTabBarController::actionMenuMySignature()
{
    closeMenuPopover();
    // The user's own signature, stored for the signature tool; no page view, no delegate.
    auto *pad = new QYLSignatureController(0);
    // The handler is stored in the pad itself and may be called after the container has gone, so
    // both are held by guarded pointers.
    QPointer<QYLDocumentTabBarController> self(this);
    QPointer<QYLSignatureController> weak(pad);
    pad->setDismissHandler([self, weak](bool animated) {
        // While the pad is the presented screen the container dismisses it, which keeps its record
        // of the presented screen right. Otherwise the pad deletes itself, through deleteLater
        // because the handler can be running inside one of the pad's own calls.
        if (self && weak && self->presentedViewController() == weak) self->dismissModalViewControllerAnimated(animated);
        else if (weak) weak->deleteLater();
    });
    presentModalViewController(pad, true);
}

void QYLDocumentTabBarController::showFileInfo()
{
    QYLBaseDocumentViewController *selected = selectedDocument();
    if (!selected || !selected->file()) return;
    auto *info = new QYLFileInfoViewController(selected->file());
    auto *navigation = new QYLNavigationController(info);
    navigation->setWindowTitle(info->windowTitle());
    // The title is set on the navigation controller and on the sheet around it; `present` can
    // answer null, and then there is no sheet to name.
    if (QYLFormSheet *sheet = QYLFormSheet::present(this, navigation, true)) sheet->setWindowTitle(info->windowTitle());
}

// ---- copies ----------------------------------------------------------------------------------------

void QYLDocumentTabBarController::doSaveAs(bool flattened)
{
    if (flattened) presentSaveAs(QYLLocalized("Save as Flattened PDF"), QStringLiteral("_Flattened"), true);
    else presentSaveAs(QYLLocalized("Save as"), QStringLiteral(" copy"), false);
}

// Opens the save-as screen with a suggested name and the file's own folder. Nothing is written
// here: the screen reports back through savePageAsViewControllerDidDone or
// savePageAsViewControllerDidCancel, and `flattened` travels with the screen until then.
void QYLDocumentTabBarController::presentSaveAs(const QString &title, const QString &suffix, bool flattened)
{
    QYLPDFDocumentController *viewer = selectedViewController();
    const QYLEntityFilePtr file = viewer ? viewer->file() : nullptr;
    if (!file) return;
    auto *screen = new QYLSavePageAsViewController;
    screen->setWindowTitle(title);
    screen->setDelegate(this);
    screen->setSaveAsFlattened(flattened);
    // Only the last extension is dropped: "Report.v2.pdf" is offered as "Report.v2 copy.pdf", or
    // as "Report.v2_Flattened.pdf" for the flattened copy.
    screen->setFileName(QFileInfo(file->fileName()).completeBaseName() + suffix + QStringLiteral(".pdf"));
    screen->setFolder(file->parentFolder());
    auto *navigation = new QYLNavigationController(screen);
    navigation->setWindowTitle(title);
    if (tablet()) {
        if (m_flattenPopoverController) m_flattenPopoverController->dismissPopoverAnimated(false);
        auto *popover = new QYLPopoverController(navigation);
        popover->setPopoverContentSize(QSize(QYLSavePageAsViewController::kPopoverWidth, QYLSavePageAsViewController::kPopoverHeight));
        popover->setDelegate(this);
        m_flattenPopoverController = popover;
        QWidget *anchor = m_menuBarButton && m_menuBarButton->isVisible() ? static_cast<QWidget *>(m_menuBarButton) : nullptr;
        // Without a visible menu button the popover points at a 44 by 44 square in the top right
        // corner: for a width of 1024 it starts at x = 980.
        const QRect rect = anchor ? rectInWidget(anchor, this) : QRect(width() - 44, 0, 44, 44);
        popover->presentPopoverFromRect(rect, this, QYLPopoverController::ArrowUp, true);
    } else {
        presentModalViewController(navigation, true);
    }
}

// Takes down the save-as screen in either form. savePageAsViewControllerDidDone uses it too, so it
// must do no more than close the screen.
void QYLDocumentTabBarController::savePageAsViewControllerDidCancel(QYLSavePageAsViewController *controller)
{
    if (QYLPopoverController *popover = m_flattenPopoverController) {
        m_flattenPopoverController = nullptr;
        popover->dismissPopoverAnimated(true);
        return;
    }
    // Only the save-as screen itself: with nothing presented a dismissal would leave the document.
    if (controller && m_presented && (m_presented == controller || m_presented->isAncestorOf(controller)))
        dismissModalViewControllerAnimated(true);
}

void QYLDocumentTabBarController::savePageAsViewControllerDidDone(QYLSavePageAsViewController *controller)
{
    if (!controller) return;
    // The folder, the name and the flattened flag are read before the screen is closed, since the
    // controller may not outlive its dismissal.
    const QYLEntityFilePtr folder = controller->folder();
    QString name = controller->fileName();
    // The name becomes a file of the chosen folder: one path component, never a way out of it.
    if (!isFileNameComponent(name)) {
        UtilUI::displayAlertWithMessage(QYLLocalized("The name \"%@\" cannot be used for a file.").replace(QStringLiteral("%@"), name), 0);
        // The screen stays open after a refused name, so the user can correct it.
        return;
    }
    // "Report" becomes "Report.pdf" and "Report.v2" becomes "Report.v2.pdf", while "Report.PDF" is
    // kept as typed.
    if (QFileInfo(name).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0) name += QStringLiteral(".pdf");
    const bool flattened = controller->saveAsFlattened();
    savePageAsViewControllerDidCancel(controller);
    QYLPDFDocumentController *viewer = selectedViewController();
    // The viewer is looked up again here, as the selected tab now decides which document is
    // copied. Without a viewer or a real folder the screen just closes and no copy is made.
    if (!viewer || !folder || !folder->isDirectory()) return;
    // The viewer writes the copy in the temporary folder under this name and imports it
    // into the folder's store; the working file goes whatever happens.
    const QString destination = QDir(folder->path()).filePath(name);
    if (flattened) viewer->saveAsFlattenedPDF(destination, {});
    else viewer->saveAsTo(destination, {});
}

// ---- deleting the file -----------------------------------------------------------------------------

void QYLDocumentTabBarController::actionMenuDeleteFile()
{
    closeMenuPopover();
    AnalyticsHelper::trackEvent(QStringLiteral("DeleteInDocumentViewer"));
    // Closing the tab is part of the deletion, and a recording in progress would keep the tab
    // open, so this is settled before the question is asked.
    if (QYLGlobalState::shareState().recordingSound()) {
        UtilUI::displayAlertWithMessage(QYLLocalized("You are recording. Please complete [Stop or Save] it  first."),
                                        kRecordingAlertTag);
        return;
    }
    // "Yes" (index 0) and "No" (index 1). Neither is the cancel button: Escape and closing
    // the question delete nothing, and Return answers "No".
    auto *alert = new AlertView(Util::productTitle(), QYLLocalized("Do you want to delete this file?"), this, QString(),
                                { QYLLocalized("Yes"), QYLLocalized("No") }, UtilUI::topMostController());
    alert->setObjectName(QStringLiteral("DeleteFileConfirmation"));
    // The question is shown without blocking, so this function returns while it is still open. The
    // alert frees itself on closing, and the answer arrives in alertViewClickedButtonAtIndex.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setTag(kDeleteConfirmTag);
    for (int i = 0; i < alert->numberOfButtons(); ++i)
        if (auto *button = qobject_cast<QPushButton *>(alert->buttonAtIndex(i))) button->setDefault(i == 1);
    alert->show();
}

void QYLDocumentTabBarController::alertViewClickedButtonAtIndex(AlertView *alertView, int buttonIndex)
{
    // The tag tells the delete question from other alerts that report to this delegate, and index
    // 0 is "Yes". Any other button, or an alert with another tag, deletes nothing.
    if (!alertView || alertView->tag() != kDeleteConfirmTag || buttonIndex != 0) return;
    deleteSelectedFile();
}

// Closes the selected tab, then deletes its file from the store. The order matters: the document
// must have let go of the file, and must know not to save it back, before the file is removed.
void QYLDocumentTabBarController::deleteSelectedFile()
{
    // Closing the tab may destroy the document, so it is held by a guarded pointer. The shared
    // pointer to the file keeps the file's record usable for the deletion and the messages
    // afterwards.
    QPointer<QYLBaseDocumentViewController> selected = selectedDocument();
    const QYLEntityFilePtr file = selected ? selected->file() : nullptr;
    const int index = m_tabsView->selectedIndex();
    // `value` answers null for an index out of range, such as -1 with no tab selected, and the
    // check below stops there.
    BHTabView *tab = m_tabsView->tabViews().value(index);
    if (!file || !tab) return;
    // The tab closes as its cross closes it, but its document is not saved back: its pending
    // changes and its cache go with the file. The close has ended when the strip returns.
    selected->setIsDeleted(true);
    m_tabsView->didTapDeleteButton(tab);
    if (selected && indexOfController(selected) >= 0) {
        // The strip kept the tab (a recording started meanwhile): nothing is deleted.
        selected->setIsDeleted(false);
        return;
    }
    const std::shared_ptr<QYLFileManager> manager = QYLFileManagerProvider::fileManagerWithType(file->documentType());
    if (!manager) return;
    QYLError error;
    // By now the tab has closed. A failed deletion leaves the file in its store, and the user gets
    // a message, but the tab is not reopened.
    if (!manager->deleteFileWithFileID(file->fileID(), &error)) {
        UtilUI::displayAlertWithMessage(QYLLocalized("\"%@\" could not be deleted.").replace(QStringLiteral("%@"), file->fileName()), 0);
        return;
    }
    // A file of a synced mirror: the deletion is recorded; it reaches the cloud with a full sync
    // (held back while the container is open, run when it is left).
    if (std::dynamic_pointer_cast<QYLCloudFile>(file))
        if (auto cloud = std::dynamic_pointer_cast<QYLCloudFileManager>(manager)) cloud->performFullSync();
}

// ---- sharing ---------------------------------------------------------------------------------------

QYLExportFileController *QYLDocumentTabBarController::exportController()
{
    // Created on first use and then kept, so later shares reuse the same controller and have to
    // set again whatever depends on the document.
    if (!m_exportController) {
        m_exportController = new QYLExportFileController(this, selectedStore(), this);
        m_exportController->setMailDelegate(this);
    }
    // It follows the selected tab.
    m_exportController->setDocumentType(selectedStore());
    return m_exportController;
}

void QYLDocumentTabBarController::setExportController(QYLExportFileController *controller)
{
    // Only a controller that this container owns as its parent is deleted, and not when the same
    // one is set again. Null is accepted: the next call of exportController then creates a new
    // one.
    if (m_exportController && m_exportController != controller && m_exportController->parent() == this)
        m_exportController->deleteLater();
    m_exportController = controller;
    if (!controller) return;
    controller->setParent(this);
    controller->setMailDelegate(this);
}

// Saves the selected document and runs `next` only when the save succeeded and that document is
// still the selected one. With no document, a failed save or a changed tab, `next` never runs. It
// may run after this function has returned, so it should hold its objects weakly or by shared
// pointer.
void QYLDocumentTabBarController::saveSelectedDocumentThen(std::function<void()> next)
{
    QPointer<QYLBaseDocumentViewController> selected = selectedDocument();
    if (!selected) return;
    QPointer<QYLDocumentTabBarController> self(this);
    // The field and the annotation being edited belong to the saved file.
    saveChangeWithCompletionHandle([self, selected, next = std::move(next)](bool saved) {
        // The container or the document can go away before the save reports back; then there is
        // nobody left to tell and nothing to share.
        if (!self || !selected) return;
        if (!saved) {
            auto *pdf = qobject_cast<QYLPDFDocumentController *>(selected.data());
            const QString name = selected->file() ? selected->file()->fileName() : QString();
            UtilUI::displayAlertWithMessage(
                pdf ? pdf->savingFailedAlertText()
                    : QYLLocalized("Could not save \"%@\". Your changes are kept.").replace(QStringLiteral("%@"), name),
                0);
            return;
        }
        // If the user changed tabs during the save, the request is dropped, as `next` would
        // otherwise act on a document the user did not choose.
        if (self->selectedDocument() == selected) next();
    });
}

// The common path of print, e-mail, open-in and upload: save the document, then hand its file to
// the export controller with the service number. A document without a file is not shared.
void QYLDocumentTabBarController::shareSelectedDocument(int service)
{
    QYLBaseDocumentViewController *selected = selectedDocument();
    if (!selected || !selected->file()) return;
    QPointer<QYLDocumentTabBarController> self(this);
    QPointer<QYLBaseDocumentViewController> shared(selected);
    // The button is noted before the save and held by a guarded pointer, so it turns null if the
    // button is destroyed in the meantime.
    QPointer<QWidget> anchor = m_menuBarButton.data();
    saveSelectedDocumentThen([self, shared, service, anchor] {
        if (!self || !shared || !shared->file() || self->selectedDocument() != shared) return;
        QYLExportFileController *exporter = self->exportController();
        auto *pdf = qobject_cast<QYLPDFDocumentController *>(shared.data());
        // Set on every share, to null for a document that is not a PDF, because the reused
        // controller would otherwise keep the document of the previous share.
        exporter->setOpenDocument(pdf ? pdf->document() : nullptr);
        if (service == QYLExportFileController::OpenInFromViewer) exporter->setOpenInTempView(anchor);
        exporter->presentShareWithFile({ shared->file() }, service);
    });
}

// The same print path as the menu's row, for callers that have no menu to close.
void QYLDocumentTabBarController::printDocument()
{
    AnalyticsHelper::trackEvent(QStringLiteral("PrintInDocumentViewer"));
    shareSelectedDocument(QYLExportFileController::Print);
}

void QYLDocumentTabBarController::sendEmailFileAtPath(const QString &path, const QString &mailto, int documentType)
{
    const std::shared_ptr<QYLFileManager> manager = QYLFileManagerProvider::fileManagerWithType(QYLDocumentType(documentType));
    if (!manager || path.isEmpty()) return;
    // Only a file of that store, once "..", "." and symbolic links are resolved.
    const QString root = QFileInfo(manager->rootPath()).canonicalFilePath();
    const QString resolved = QFileInfo(QDir(manager->rootPath()).filePath(path)).canonicalFilePath();
    // The slash added to the root makes the comparison stop at a folder boundary: with root
    // "/data/store", "/data/store/a.pdf" passes and "/data/store2/a.pdf" does not. An absolute
    // `path` is taken as it is by filePath and has to pass the same test.
    if (root.isEmpty() || resolved.isEmpty() || !resolved.startsWith(root + QLatin1Char('/')) || !QFileInfo(resolved).isFile())
        return;
    const QYLEntityFilePtr file = manager->resolveFilePath(resolved);
    if (!file) return;
    QPointer<QYLDocumentTabBarController> self(this);
    // The selected document is saved first, even though the file to send is the one found by its
    // path. If that save fails or no document is selected, no message is composed.
    saveSelectedDocumentThen([self, file, mailto] {
        if (!self) return;
        self->exportController()->presentShareWithFile({ file }, QYLExportFileController::EmailDocument, mailto);
    });
}

void QYLDocumentTabBarController::mailComposeControllerDidFinishWithResult(QYLMailComposeResult)
{
    // The composer is the desktop's own window; only a screen shown over the viewer goes
    // (with nothing presented, a dismissal would leave the document).
    if (m_presented) dismissModalViewControllerAnimated(true);
}
