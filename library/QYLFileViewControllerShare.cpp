// The browser's sharing: e-mail and open-in of the selection (with the downloads a cloud
// account needs first), the sharing menu for creating, downloading and uploading, and the
// download screen's answer.
#include "cloudscreens/QYLSharingController.h"
#include "cloudscreens/QYLUploadDownloadVC.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLProgressOverlay.h"
#include "frame/UtilUI.h"
#include "library/QYLFileEditingData.h"
#include "library/QYLFileViewController.h"
#include "pages/QYLExportFileController.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLFileManager.h"
#include "widgets/GestureRecognizer.h"
#include "widgets/QYLPopoverController.h"
#include <QDir>

namespace {
// On the main thread the block has run when this returns; from another thread it is queued and
// runs later. Callers must not count on either.
void onMain(std::function<void()> block)
{
    if (isMainThread()) block();
    else dispatchMainAsync(std::move(block));
}
}

// Created on first use and kept as a child of the browser. The document type is taken at that
// moment, or 0 without a file manager, and is not updated here afterwards.
QYLExportFileController *QYLFileViewController::exportController()
{
    if (!m_exportFileController)
        m_exportFileController = new QYLExportFileController(this, m_fileManager ? qint64(m_fileManager->documentType()) : 0, this);
    return m_exportFileController;
}

void QYLFileViewController::sendEmailSelectedFiles() { shareSelectedFiles(QYLExportFileController::EmailFiles, nullptr); }

void QYLFileViewController::openInSelectedFiles(QWidget *view) { shareSelectedFiles(QYLExportFileController::OpenInFromBrowser, view); }

// The common end of both sharing roads. The list can be empty after the downloads if none of them
// succeeded, and then no screen opens.
void QYLFileViewController::handOverShare(const QYLEntityFileList &files, int service, QWidget *anchor)
{
    if (files.isEmpty()) return;
    QYLExportFileController *exporter = exportController();
    // Open-in alone needs a view to point at, and it has to be set before the screen is presented.
    if (service == QYLExportFileController::OpenInFromBrowser) exporter->setOpenInTempView(anchor);
    exporter->presentShareWithFile(files, service);
}

// Shares the selection at once when the store works without asynchronous calls. Otherwise it puts
// up the overlay, fetches the files one after another through downloadFileAtIndex, and hands over
// what arrived.
void QYLFileViewController::shareSelectedFiles(int service, QWidget *anchor)
{
    const QYLEntityFileList files = allSelectedFilesWithDownloadedFileOnly(false);
    if (files.isEmpty()) return;
    if (!useAsyncCall()) {
        handOverShare(files, service, anchor);
        return;
    }
    // A cloud account: the uncached files come down first, behind an overlay that a double
    // tap cancels.
    if (m_shareOverlay) return;   // a share is already waiting for its downloads
    QYLProgressOverlay *hud = QYLProgressOverlay::showAddedTo(window(), true);
    m_shareOverlay = hud;
    if (hud) {
        hud->setObjectName(QStringLiteral("ShareDownloadOverlay"));
        hud->setLabelText(QYLLocalized("Processing..."));
        hud->setDetailsLabelText(QYLLocalized("(Double tap to cancel)"));
        // The recognizer is a child of the overlay and goes away with it.
        auto *doubleTap = new TapGestureRecognizer(hud, 2);
        doubleTap->setObjectName(QStringLiteral("ShareDownloadCancelRecognizer"));
        QPointer<QYLFileViewController> self(this);
        connect(doubleTap, &GestureRecognizer::action, this, [self] {
            if (self) self->cancelShareDownloads();
        });
    }
    // Each share has its own number, and cancelling counts up too. If share 5 is cancelled the
    // member becomes 6, so late answers that still carry 5 are dropped.
    const quint64 token = ++m_shareToken;
    m_shareFailures.clear();
    // The list is shared because the steps of the chain fill it after this method has returned.
    auto result = std::make_shared<QYLEntityFileList>();
    QPointer<QYLFileViewController> self(this);
    // The anchor can disappear during the downloads; the guarded pointer then passes null on
    // instead of a dead widget.
    QPointer<QWidget> anchorView = anchor;
    downloadFileAtIndex(0, files, result, [self, token, result, service, anchorView] {
        if (!self || token != self->m_shareToken) return;
        if (self->m_shareOverlay) QYLProgressOverlay::hideFor(self->m_shareOverlay->parentWidget(), true);
        self->m_shareOverlay = nullptr;
        // The files that did not come down are named; the others are shared.
        if (!self->m_shareFailures.isEmpty()) {
            // The message already has quotes around its marker, so the separator supplies the
            // inner ones: a.pdf and b.pdf read "a.pdf", "b.pdf".
            UtilUI::displayAlertWithMessage(QYLLocalized("Error when downloading file \"%@\". Please try again later.")
                                                .replace(QLatin1String("%@"), self->m_shareFailures.join(QStringLiteral("\", \""))),
                                            0);
            self->m_shareFailures.clear();
        }
        self->handOverShare(*result, service, anchorView);
    });
}

// Handles one file and then calls itself for the next, so the downloads do not overlap and the
// result keeps the order of the selection. With three files, index 3 ends the chain and calls
// complete. A lost file manager ends it the same way, with what has arrived so far.
void QYLFileViewController::downloadFileAtIndex(qint64 index, const QYLEntityFileList &files,
                                                const std::shared_ptr<QYLEntityFileList> &result,
                                                const std::function<void()> &complete)
{
    if (index >= files.size() || index < 0 || !m_fileManager) {
        if (complete) complete();
        return;
    }
    const QYLEntityFilePtr file = files.at(index);
    const quint64 token = m_shareToken;
    QPointer<QYLFileViewController> self(this);
    // The next step goes through the main queue even when no download was needed. A long run of
    // cached files therefore takes one turn of the queue per file instead of nesting one call per
    // file.
    auto next = [self, token, index, files, result, complete] {
        dispatchMainAsync([self, token, index, files, result, complete] {
            // A cancelled chain stops here.
            if (self && token == self->m_shareToken) self->downloadFileAtIndex(index + 1, files, result, complete);
        });
    };
    // A file that is already here goes straight into the result; a null entry is left out.
    if (!file || !m_fileManager->needDownloadContentOfFile(*file)) {
        if (file) result->append(file);
        next();
        return;
    }
    // The callback holds this copy, so the manager lives until the answer has been handled, even
    // if the browser is gone by then.
    const std::shared_ptr<QYLFileManager> manager = m_fileManager;
    manager->downloadPDFFileForDocumentURL(
        file,
        [self, token, file, result, next, manager](QYLEntityFilePtr got, const QYLError &error) {
            // The answer may come on another thread, so the result, the failures and the token are
            // touched on the main thread only.
            onMain([=] {
                if (!self || token != self->m_shareToken) return;
                if (error.isNull()) {
                    QYLEntityFilePtr ready = got;
                    // Nothing passed back: the item as its store knows it now, with its copy.
                    if (!ready && manager->isCloudType())
                        ready = static_cast<QYLCloudFileManager *>(manager.get())->getFileItemByCloudPath(file->path());
                    // If the store has no newer item either, the entry from the selection is
                    // shared.
                    result->append(ready ? ready : file);
                } else {
                    // A failure is noted by name and does not stop the chain, because the next
                    // step follows in both cases.
                    self->m_shareFailures << file->fileName();
                }
                next();
            });
        },
        [](const QString &, float) {});
}

void QYLFileViewController::cancelShareDownloads()
{
    // The overlay stands for a waiting share. Without one there is nothing to cancel, and the
    // token is left as it is.
    if (!m_shareOverlay) return;
    ++m_shareToken;   // whatever the store still delivers belongs to no share
    m_shareFailures.clear();
    // The token was changed first: if cancelling makes the store report errors right away, those
    // answers already fail the token test and are not listed as failed files.
    if (m_fileManager) m_fileManager->cancelActiveDownloading();
    QYLProgressOverlay::hideFor(m_shareOverlay->parentWidget(), true);
    // With the overlay gone, shareSelectedFiles accepts a new share.
    m_shareOverlay = nullptr;
}

// ---- the sharing menu -----------------------------------------------------------------------

void QYLFileViewController::importNewFileOrFolder(QWidget *anchor) { showSharingController(anchor, QYLSharingController::CreateOrDownload); }

void QYLFileViewController::uploadSelectedFiles(QWidget *anchor) { showSharingController(anchor, QYLSharingController::Upload); }

// Sets up the sharing menu for creating or for uploading and shows it in a popover on a tablet, in
// a form sheet on a phone. The choice comes back through the delegate calls below.
void QYLFileViewController::showSharingController(QWidget *anchor, int type)
{
    const qint64 t = m_fileManager ? qint64(m_fileManager->documentType()) : 0;
    auto *menu = new QYLSharingController(QYLSharingController::Grouped);
    // A mirror's create menu has only the create rows, and its files do not go up to their
    // own service.
    if (type == QYLSharingController::CreateOrDownload && (t == QYLDocumentTypeDropbox || t == QYLDocumentTypeGoogleDrive))
        menu->setHideAllServices(true);
    if (type == QYLSharingController::Upload && t == QYLDocumentTypeDropbox) menu->setSharingServiceToHide(7);
    if (type == QYLSharingController::Upload && t == QYLDocumentTypeGoogleDrive) menu->setSharingServiceToHide(8);
    // The container keeps one folder level: no New Folder below its root.
    if (type == QYLSharingController::CreateOrDownload && t == QYLDocumentTypeICloud && m_fileManager) {
        // Both paths are cleaned before the comparison, so a trailing slash does not make the root
        // look like a subfolder. Without a current folder the root is assumed, and New Folder
        // stays available.
        const QString root = QDir::cleanPath(m_fileManager->rootPath());
        const QString shown = m_currentDirectory ? QDir::cleanPath(m_currentDirectory->path()) : root;
        if (shown != root) menu->setDisableNewFolder(true);
    }
    menu->setWindowTitle(type == QYLSharingController::Upload ? QYLLocalized("Upload") : QString());
    menu->setDelegate(this);
    auto *navigation = new QYLNavigationController(menu);
    menu->setType(type);
    if (DeviceProfile::current().isTablet()) {
        // A popover that is still open is closed without animation before the member is pointed at
        // the new one.
        if (m_popoverSharingController) m_popoverSharingController->dismissPopoverAnimated(false);
        auto *popover = new QYLPopoverController(navigation);
        m_popoverSharingController = popover;
        popover->setPopoverContentSize(QSize(320, 420));
        // The anchor may live outside the browser (the navigation bar's edit pad).
        QRect rect = anchor ? QRect(mapFromGlobal(anchor->mapToGlobal(QPoint(0, 0))), anchor->size()) : QRect(width() / 2, 0, 1, 1);
        rect.translate(2, 0);
        popover->presentPopoverFromRect(rect, this, QYLPopoverController::ArrowAny, true);
    } else {
        QYLFormSheet::present(this, navigation, true);
    }
}

// Carries out the service chosen in the menu: a download screen for the current folder, or an
// upload of the selected files. On a tablet the popover goes first; on a phone the sheet is still
// needed, either to hold the download screen or to time the upload.
void QYLFileViewController::QYLSharingControllerOnSelect(QYLSharingController *menu, int sharingService, QObject *, int type)
{
    const bool tablet = DeviceProfile::current().isTablet();
    if (tablet && m_popoverSharingController) m_popoverSharingController->dismissPopoverAnimated(true);
    const qint64 t = m_fileManager ? qint64(m_fileManager->documentType()) : 0;
    if (type == QYLSharingController::CreateOrDownload) {
        auto *download = new QYLUploadDownloadVC(t);
        download->setSharingService(sharingService);
        download->setDelegate(this);
        download->setSharingActionType(0);
        // The target is the folder shown, else the root of the store, else an empty string.
        download->setParentID(m_currentDirectory ? m_currentDirectory->path() : (m_fileManager ? m_fileManager->rootPath() : QString()));
        NavigationController *menuNavigation = menu ? NavigationController::of(menu) : nullptr;
        // On a tablet the menu's popover has been dismissed, so the download screen gets a sheet
        // of its own. On a phone it is pushed onto the menu's stack, inside the sheet that is
        // already open.
        if (tablet || !menuNavigation) {
            QYLFormSheet::present(this, new QYLNavigationController(download), true);
        } else {
            menuNavigation->pushViewController(download, true);
        }
        return;
    }
    // An upload of the selection.
    const QYLEntityFileList files = m_editingData ? m_editingData->selectedFiles() : QYLEntityFileList();
    QYLFormSheet *sheet = !tablet && menu ? QYLFormSheet::of(menu) : nullptr;
    // There is no sheet to wait for on a tablet, without a menu, or when the menu is not in one,
    // so the upload is presented directly.
    if (!sheet) {
        if (!tablet && menu) QYLSharingController::dismissMenu(menu, true);
        exportController()->presentShareWithFile(files, sharingService);
        return;
    }
    // On a phone the upload screen comes once the menu has gone.
    QPointer<QYLFileViewController> self(this);
    // Connected before the dismissal below, so the end of the sheet cannot be missed. The extra
    // turn of the main queue keeps the upload screen from being built while the sheet is still
    // being destroyed. The files are copied into the callback, so a later change of the selection
    // does not alter the upload.
    connect(sheet, &QObject::destroyed, this, [self, files, sharingService] {
        dispatchMainAsync([self, files, sharingService] {
            if (self) self->exportController()->presentShareWithFile(files, sharingService);
        });
    });
    QYLFormSheet::dismiss(menu, true);
}

// Reads the folder again so that the files just downloaded appear in the list.
void QYLFileViewController::QYLUploadDownloadVCOnFinishDownloading(QYLUploadDownloadVC *) { loadDirectoryContent(); }

// ---- the create rows ---------------------------------------------------------------------------
// The name screen and the creation of folders and documents come with the browser's create
// roads; until they are here the rows only close the menu.

void QYLFileViewController::QYLSharingControllerDidTapAddNewBlankPDFButton()
{
    // The popover exists on a tablet only, so on a phone this does nothing.
    if (DeviceProfile::current().isTablet() && m_popoverSharingController) m_popoverSharingController->dismissPopoverAnimated(false);
}

void QYLFileViewController::QYLSharingControllerDidTapAddNewFolderButton()
{
    if (DeviceProfile::current().isTablet() && m_popoverSharingController) m_popoverSharingController->dismissPopoverAnimated(true);
}
