// The viewer's saving, its three copies, "Library", the action button and the newer-revision
// check of Google Drive files.
#include "annotations/editors/QYLAnnotationEditor.h"
#include "frame/QYLProgressOverlay.h"
#include "frame/UtilUI.h"
#include "model/QYLDocumentModel.h"
#include "model/QYLPDFDocument.h"
#include "panels/QYLDocumentTabBarController.h"
#include "pages/QYLPageThumbnailManager.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "store/QYLFileManagerProvider.h"
#include "viewer/QYLPDFDocumentController.h"
#include "widgets/QYLActionSheet.h"
#include "widgets/VUQLoadingView.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QToolButton>
#include <optional>

namespace {
const char *const kProductTitle = "Folivex 4";
// Handed to exportCopy as a plain int, where it selects the overlay texts and the export call.
enum CopyKind { PlainCopy = 0, FlattenedCopy = 1, WatermarkCopy = 2 };

// Translates first and fills in the name afterwards, because the key is looked up with its
// placeholder. The name a.pdf turns the text Could not create "%@". into Could not create "a.pdf".
QString withName(const char *key, const QString &name)
{
    return QYLLocalized(key).replace(QStringLiteral("%@"), name);
}

// Read anew for each save, so a changed setting counts from the next save on.
int savingOption()
{
    return int(UserDefaults::standard().integerForKey(QStringLiteral("QYLPDFSavingOption")));
}

// The folder's path below a cloud store's root ("/" for the root itself), when the folder lies
// inside the root; the root is matched on whole path components.
std::optional<QString> cloudPathOf(const QString &root, const QString &folder)
{
    // Cleaning removes trailing slashes and dot parts, so that the two paths can be compared as
    // text.
    const QString r = QDir::cleanPath(root);
    const QString f = QDir::cleanPath(folder);
    if (r.isEmpty()) return std::nullopt;
    if (f == r) return QStringLiteral("/");
    // The added slash is what keeps the match to whole components: with the root /d/box, the
    // folder /d/box/in passes but /d/boxes does not.
    if (!f.startsWith(r + QLatin1Char('/'))) return std::nullopt;
    // Cuts off the root but keeps the slash after it, so /d/box/in under /d/box gives /in.
    return f.mid(r.size());
}
}

bool QYLPDFDocumentController::hasChange() const { return m_document && m_document->hasChange(); }

// The common way to save for copies, leaving and downloads. The work runs off the main thread and
// the completion comes back on it.
void QYLPDFDocumentController::saveChangeWithOption(int option, const SaveCompletion &completion)
{
    // Pending thumbnail work is stopped first, even when it then turns out that nothing needs
    // saving.
    if (m_thumbnailManager) m_thumbnailManager->stopAllPendingOperations();
    // With no change the completion is called with true before this method returns, whereas after
    // a real save it comes later. Callers must cope with both orders.
    if (!hasChange()) {
        if (completion) completion(true);
        return;
    }
    // The tasks hold the document itself and not the controller, so the save finishes even if the
    // viewer closes.
    const std::shared_ptr<QYLPDFDocument> document = m_document;
    auto finish = [completion](bool saved) {
        dispatchMainAsync([completion, saved] {
            if (completion) completion(saved);
        });
    };
    if (m_managedDocument) {
        // A managed document runs the save inside its own file access and also wants the result as
        // the return value, so the result goes two ways: to the caller through finish and back to
        // the managed document.
        m_managedDocument->performAsynchronousFileAccess([document, option, finish] {
            const bool saved = document->saveChange(option);
            finish(saved);
            return saved;
        });
    } else {
        DispatchQueue::global()->async([document, option, finish] { finish(document->saveChange(option)); });
    }
}

void QYLPDFDocumentController::saveAsTo(const QString &path, const SaveCompletion &completion)
{
    exportCopy(PlainCopy, path, {}, completion);
}

void QYLPDFDocumentController::saveAsFlattenedPDF(const QString &path, const SaveCompletion &completion)
{
    exportCopy(FlattenedCopy, path, {}, completion);
}

void QYLPDFDocumentController::saveAsFlattenedPDF(const QString &path, const QVariantMap &watermarkData,
                                                  const SaveCompletion &completion)
{
    exportCopy(WatermarkCopy, path, watermarkData, completion);
}

// Makes a copy in three stages: the open document is saved, exported to a working file in the
// temporary folder, and that file is imported into the destination's folder. Each way out reports
// through the completion, with false after an alert or with true at the end.
void QYLPDFDocumentController::exportCopy(int kind, const QString &destination, const QVariantMap &watermark,
                                          const SaveCompletion &completion)
{
    // A destination that ends in a slash has no file name and is refused below.
    const QString copyName = QFileInfo(destination).fileName();
    // The one way out for failures: hide the overlay, tell the user, report false. A null host
    // means that no overlay was shown yet.
    auto fail = [completion](QWidget *host, const QString &message) {
        if (host) QYLProgressOverlay::hideFor(host, true);
        UtilUI::displayAlertWithMessage(message, 0);
        if (completion) completion(false);
    };
    if (!m_document || !m_fileManager || !m_rootView || copyName.isEmpty()) {
        fail(nullptr, withName("Could not create \"%@\".", copyName));
        return;
    }
    QPointer<QWidget> host(m_rootView);
    QYLProgressOverlay *hud = QYLProgressOverlay::showAddedTo(m_rootView, true);
    hud->setLabelText(QYLLocalized(kind == PlainCopy ? "Saving..." : "Preparing file..."));
    QPointer<QYLPDFDocumentController> self(this);
    // The export reads the file on disk, so unsaved changes must be written before it starts.
    saveChangeWithOption(savingOption(), [=](bool saved) {
        // The viewer or its document may have gone while the save ran, and both are needed for the
        // source path.
        if (!self || !self->m_document) {
            fail(host, withName("Could not create \"%@\".", copyName));
            return;
        }
        if (!saved) {
            fail(host, self->savingFailedAlertText());
            return;
        }
        // The import later gets just this path and a folder, so the copy's name has to be in the
        // working path already.
        const QString working = QDir(AppPaths::tmp()).filePath(copyName);
        // A leftover of the same name from an earlier run is cleared away before the export
        // writes.
        QFile::remove(working);
        if (QYLProgressOverlay *overlay = host ? QYLProgressOverlay::overlayFor(host) : nullptr) {
            overlay->setLabelText(QYLLocalized(kind == PlainCopy ? "Copying..." : "Flattening..."));
            // From here the progress can be measured, so the overlay changes to a ring that starts
            // at 0.
            overlay->setMode(QYLProgressOverlay::Mode::AnnularDeterminate);
            overlay->setProgress(0);
        }
        // Manager, path and password are copied out on the main thread, so the worker never
        // reaches into the controller.
        const std::shared_ptr<QYLFileManager> manager = self->m_fileManager;
        const QString source = self->m_document->filePath();
        const QString password = self->m_validPassword;
        DispatchQueue::global()->async([=] {
            // Called during the export on the worker, so each value is sent to the main thread,
            // where the overlay may be touched.
            auto progress = [host](const QString &, float value) {
                dispatchMainAsync([host, value] {
                    if (QYLProgressOverlay *overlay = host ? QYLProgressOverlay::overlayFor(host) : nullptr)
                        overlay->setProgress(value);
                });
            };
            // Each branch below overwrites this start value, and only a result of 1 is taken as
            // success.
            int result = -3;
            if (kind == PlainCopy) result = manager->exportPDFFileWithID(source, working, password, progress);
            else if (kind == FlattenedCopy) result = manager->exportFlatenPDFFileWithID(source, working, password, QVariantMap(), progress);
            else result = manager->exportFlatenPDFFileWithID(source, working, password, watermark, progress);
            dispatchMainAsync([=] {
                // The working file goes whatever happens below.
                struct RemoveWorking {
                    QString path;
                    // The destructor runs at every return from this block, the successful one
                    // included, so the import must be done with the file before the block ends.
                    ~RemoveWorking() { QFile::remove(path); }
                } removeWorking { working };
                if (result != 1) {
                    fail(host, withName("Could not create \"%@\".", copyName));
                    return;
                }
                // Chosen by the destination, so it can be a different manager from the one that
                // did the export.
                const std::shared_ptr<QYLFileManager> target =
                    QYLFileManagerProvider::fileManagerForFileAtURL(QUrl::fromLocalFile(destination));
                const QString folderPath = QFileInfo(destination).absolutePath();
                QYLEntityFilePtr folder;
                if (target && target->isCloudType()) {
                    const QString root = target->documentDirectoryURL().toLocalFile();
                    // A folder outside the cloud root has no path here, so the folder stays null
                    // and the copy fails below. For the root /d/box, the folder /d/box/in becomes
                    // /in and is looked up as /d/box/in.
                    if (const std::optional<QString> cloudPath = cloudPathOf(root, folderPath))
                        folder = target->fileWithPath(*cloudPath == QLatin1String("/") ? root : root + *cloudPath);
                } else if (target) {
                    folder = target->fileWithPath(folderPath);
                }
                if (!folder || !folder->isDirectory()) {
                    fail(host, withName("Could not create \"%@\".", copyName));
                    return;
                }
                QYLEntityFilePtr imported;
                // The callback writes to a local variable that is read on the next line, so this
                // relies on the import calling it before it returns.
                target->importFileFromPath(working, folder, [&imported](QYLEntityFilePtr entity) { imported = entity; });
                if (!imported) {
                    fail(host, withName("Could not create \"%@\".", copyName));
                    return;
                }
                // A flattened copy gets a closing text, while a plain one keeps its last label
                // until the overlay goes a second later.
                if (QYLProgressOverlay *overlay = host ? QYLProgressOverlay::overlayFor(host) : nullptr) {
                    if (kind == WatermarkCopy) overlay->setLabelText(QYLLocalized("Flattened!"));
                    else if (kind == FlattenedCopy) overlay->setLabelText(QYLLocalized("Flatten success!"));
                    dispatchMainAfter(1000, [host] { if (host) QYLProgressOverlay::hideFor(host, true); });
                }
                // The caller hears of the success at once, while the overlay may still be on
                // screen.
                if (completion) completion(true);
            });
        });
    });
}

void QYLPDFDocumentController::doCancelReading()
{
    // A running recording is kept before the document is saved.
    saveSoundAnnotationIfNeed();
    // Committed before hasChange is asked, so that work in an open editor is saved and not left
    // behind.
    commitActiveEditor();
    // In a tab container "Library" is its back button: no document reopens at the next start.
    auto leave = [](QYLPDFDocumentController *viewer) {
        QYLDocumentTabBarController *tabs = viewer->tabBarController();
        if (tabs && !tabs->presentedViewController()) tabs->backButtonPress();
        else viewer->dismissModalViewControllerAnimated(true);
    };
    // With nothing to save the viewer leaves directly and no saving alert is shown.
    if (!hasChange()) {
        leave(this);
        return;
    }
    QPointer<VUQLoadingView> loading(VUQLoadingView::initWithActivityIndicatorTitle(QYLLocalized("Saving..."), window()));
    loading->setObjectName(QStringLiteral("ViewerSavingAlert"));
    loading->show();
    QPointer<QYLPDFDocumentController> self(this);
    saveChangeWithOption(savingOption(), [self, loading, leave](bool saved) {
        // The alert belongs to the window, so it is closed before the check whether the viewer is
        // still there.
        if (loading) loading->dismissWithClickedButtonIndex(0, true);
        if (!self) return;
        if (saved) {
            leave(self);
        } else {
            // The viewer stays open; the changes stay in the cache.
            UtilUI::displayAlertWithMessage(self->savingFailedAlertText(), 0);
        }
    });
}

void QYLPDFDocumentController::doAction()
{
    // A second press while the sheet is still there opens no other one.
    if (m_actionSheet) return;
    auto *sheet = new QYLActionSheet(QYLLocalized("Annotation action"), QYLLocalized("Cancel"));
    sheet->setObjectName(QStringLiteral("ViewerActionSheet"));
    // The entries start their tools: Line, Rectangle, Oval, Pen, Free text, Sticky note.
    QPointer<QYLPDFDocumentController> self(this);
    int tag = 0;
    for (const char *title : { "Add Line", "Add Square", "Add Oval", "Add Ink", "Add Text", "Add Note" }) {
        // The tag is captured by value, so each button keeps its own index: 0 for "Add Line" up to
        // 5 for "Add Note". The order of the titles therefore decides which tool starts and must
        // agree with toolBarDidCallActionAtIndex.
        sheet->addButtonWithTitle(QYLLocalized(title), QImage(), [self, tag] { if (self) self->toolBarDidCallActionAtIndex(tag); });
        ++tag;
    }
    m_actionSheet = sheet;
    // On a tablet the sheet points at the action button if there is one; in other cases it is
    // shown in the window.
    if (DeviceProfile::current().isTablet() && actionMenuButton()) sheet->presentFromPinView(actionMenuButton(), this, true);
    else sheet->showInView(window());
}

// ---- newer revisions of Google Drive files ------------------------------------------------------

void QYLPDFDocumentController::checkFileMetadata(const QString &fileID)
{
    const std::shared_ptr<QYLDriveMetadataService> service = QYLDriveMetadataService::shared();
    // Files of managers that the metadata service does not handle are not checked.
    if (!service->handlesFileManager(m_fileManager)) return;
    // The generation stands for the present opening of a document. An answer that arrives after
    // another opening no longer matches and is dropped.
    const quint64 generation = m_openGeneration.load();
    QPointer<QYLPDFDocumentController> self(this);
    service->fetchMetadata(fileID, [self, generation](const std::optional<QYLDriveFileMetadata> &metadata) {
        // A failed fetch brings no metadata and ends without a message.
        if (!self || !self->isCurrent(generation) || !metadata) return;
        self->equalRevision(*metadata);
    });
}

// Compares the revision noted for the local mirror with the server's head revision and asks the
// user only when they differ. What is offered depends on whether the local copy has changes of its
// own.
void QYLPDFDocumentController::equalRevision(const QYLDriveFileMetadata &metadata)
{
    if (!file()) return;
    const std::shared_ptr<QYLDriveMetadataService> service = QYLDriveMetadataService::shared();
    const std::optional<QYLDriveMirrorItem> item = service->fileItemByID(file()->fileID());
    // Metadata of a different file, or a file the mirror does not know, gives nothing to compare.
    if (!item || metadata.identifier != item->fileID) return;
    if (item->revision == metadata.headRevisionId) return;
    const quint64 generation = m_openGeneration.load();
    QPointer<QYLPDFDocumentController> self(this);
    AlertView *alert;
    if (item->hasChanged) {
        alert = new AlertView(QYLLocalized(kProductTitle),
                              QYLLocalized("There is a NEWER version of this file on the server, but your local copy of this "
                                           "file has been changed. What do you want to do?"),
                              nullptr, QYLLocalized("Cancel"),
                              { QYLLocalized("Download & Override Local Copy"), QYLLocalized("Download & Keep Local Copy") },
                              window());
        alert->setButtonHandler([self, generation, metadata](AlertView *, int index) {
            // The alert can stay open for long, so the generation is checked again when a button
            // is pressed.
            if (!self || !self->isCurrent(generation)) return;
            // Index 1 replaces the local copy and index 2 keeps it under another name first; any
            // other index, Cancel among them, does nothing.
            if (index == 1) self->downloadNewestFileFromServer(metadata, false);
            else if (index == 2) self->downloadNewestFileFromServer(metadata, true);
        });
    } else {
        alert = new AlertView(QYLLocalized(kProductTitle),
                              QYLLocalized("There is a newer version of this file on the server. Do you want to download it?"),
                              nullptr, QYLLocalized("No"), { QYLLocalized("Yes") }, window());
        alert->setButtonHandler([self, generation, metadata](AlertView *, int index) {
            // Without local changes there is nothing to keep, so a yes downloads straight over the
            // local file.
            if (index == 1 && self && self->isCurrent(generation)) self->downloadNewestFileFromServer(metadata, false);
        });
    }
    alert->setObjectName(QStringLiteral("NewerRevisionAlert"));
    alert->show();
}

void QYLPDFDocumentController::downloadNewestFileFromServer(const QYLDriveFileMetadata &metadata, bool keepLocalCopy)
{
    if (keepLocalCopy) keepLocalCopyThenDownload(metadata);
    else downloadRevision(metadata);
}

void QYLPDFDocumentController::keepLocalCopyThenDownload(const QYLDriveFileMetadata &metadata)
{
    const quint64 generation = m_openGeneration.load();
    QPointer<QYLPDFDocumentController> self(this);
    // The local edits are saved into the file, which is then kept under a free copy name.
    saveChangeWithOption(savingOption(), [self, generation, metadata](bool saved) {
        // Another document may have been opened during the save, and then neither copy nor
        // download may go ahead.
        if (!self || !self->isCurrent(generation) || !self->file()) return;
        const QString local = self->file()->readingPath();
        const QString folder = QFileInfo(local).absolutePath();
        // Asks the file manager for a name that is not yet taken in the same folder; without a
        // manager there is no name and the step fails below.
        const QString name = self->m_fileManager ? self->m_fileManager->createACopiedNameOfFile(QFileInfo(local).fileName(), folder, true)
                                                 : QString();
        const QString copy = QDir(folder).filePath(name);
        // The tests run from left to right, so the copy is tried only after a good save and under
        // a free name. If any of them fails, the download is not started and the local file stays
        // as it is.
        if (!saved || name.isEmpty() || QFileInfo::exists(copy) || !QFile::copy(local, copy)) {
            UtilUI::displayAlertWithMessage(withName("Could not create \"%@\".", name.isEmpty() ? QFileInfo(local).fileName() : name), 0);
            return;
        }
        self->downloadRevision(metadata);
    });
}

// Fetches the server's newest content for the open file, notes its revision and reloads the
// viewer.
void QYLPDFDocumentController::downloadRevision(const QYLDriveFileMetadata &metadata)
{
    const QYLEntityFilePtr entity = file();
    if (!entity || !m_fileManager) return;
    QYLProgressOverlay *hud = showDownloadOverlay(window() ? window() : m_rootView, true);
    // Remembers which manager is downloading; it is let go when the current download ends.
    m_openFileManager = m_fileManager;
    const quint64 generation = m_openGeneration.load();
    // Each download takes a new number. If download 4 ends after 5 has started, its token no
    // longer matches and it changes nothing in the viewer.
    const quint64 token = ++m_downloadToken;
    QPointer<QYLPDFDocumentController> self(this);
    QPointer<QYLProgressOverlay> overlay(hud);
    m_fileManager->downloadPDFFileForDocumentURL(
        entity,
        [self, overlay, generation, token, metadata](QYLEntityFilePtr, const QYLError &error) {
            dispatchMainAsync([=] {
                // Done before the checks below, so the overlay goes even when the viewer has
                // closed or the answer is out of date.
                if (overlay) {
                    overlay->setProgress(1.0f);
                    QYLProgressOverlay::hideFor(overlay->parentWidget(), true);
                }
                if (!self || !self->isCurrent(generation) || token != self->m_downloadToken) return;
                self->m_openFileManager.reset();
                if (error.isNull()) {
                    // The revision is noted only after a successful download, so that the next
                    // check finds both sides equal and does not ask again.
                    QYLDriveMetadataService::shared()->updateFileItemRevision(self->file()->fileID(), metadata.headRevisionId);
                    self->reloadDocumentAndUI();
                } else if (error.code() != kUserCancelledErrorCode) {
                    UtilUI::displayAlertWithMessage(
                        withName("Error when downloading file \"%@\". Please try again later.", self->file()->fileName()), 0);
                }
            });
        },
        [overlay](const QString &, float progress) {
            // Progress goes through the main thread as well, and values that come after the
            // overlay has gone are ignored.
            dispatchMainAsync([=] { if (overlay) overlay->setProgress(progress); });
        });
}
