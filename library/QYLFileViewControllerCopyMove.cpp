// The browser's copy and move of a selection: the picker of the destination, the checks made
// before anything is copied or moved, the roads between the stores, the name-conflict
// question and the overlays the roads share.
//
// Threads: the entry points, the picker's answer, the questions, the overlays and the
// listing run on the main thread. The moves' loops run on the default global queue and work
// on copies of the selected entities; a loop that meets a taken name puts the question on
// the main thread and blocks on a semaphore until it is answered (the main thread never
// waits for a loop). Loops reach the browser only through blocks queued to the main thread,
// which look at the browser's pointer there.
#include "library/QYLFileEditingData.h"
#include "library/QYLFileViewController.h"
#include "foundation/Util.h"
#include "frame/NavigationController.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLProgressOverlay.h"
#include "platform/AsyncOperationQueue.h"
#include "platform/Clock.h"
#include "platform/DispatchQueue.h"
#include "platform/NetworkActivityIndicator.h"
#include "platform/QYLLocalized.h"
#include "platform/Reachability.h"
#include "store/QYLCDatabase.h"
#include "store/QYLCManager.h"
#include "store/QYLCloudFile.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLCDownloadFileOperation.h"
#include "store/QYLCServerFileOperation.h"
#include "store/QYLCopyFileManager.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "VUQLib/Common/VUQStringExtension.h"
#include "widgets/AlertView.h"
#include <QDir>
#include <QEvent>
#include <QSemaphore>
#include <algorithm>

namespace {
// Cleaning first settles dots and doubled slashes, and skipping empty parts drops a leading or
// trailing slash, so "/a/b/" and "a//b" both give the parts a and b. The root gives an empty list.
QStringList pathComponents(const QString &path)
{
    return QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Both sides are standardized before they are compared, so two spellings of one folder count as
// the same. The local move uses it to leave alone an item that already lies in the target folder.
bool samePath(const QString &a, const QString &b)
{
    return VUQStringExtension::standardizedPath(a) == VUQStringExtension::standardizedPath(b);
}

// A copy of an entity that a worker may change (a move renames it) while the listing keeps
// the one it shows.
QYLEntityFilePtr detached(const QYLEntityFilePtr &item)
{
    // A null entity gives a null copy; the list version below filters such entries out instead.
    if (!item) return nullptr;
    // The copy has to be made with the entity's concrete type: copying through the base class
    // would slice off the fields of a cloud file or a file item, and later casts to those types
    // would fail. What is neither of the two becomes a plain entity.
    if (const auto *cloud = dynamic_cast<const QYLCloudFile *>(item.get())) return std::make_shared<QYLCloudFile>(*cloud);
    if (const auto *file = dynamic_cast<const QYLFileItem *>(item.get())) return std::make_shared<QYLFileItem>(*file);
    return std::make_shared<QYLEntityFile>(*item);
}

// Null entries are dropped, so the result can be shorter than the input. The loops that walk such
// a list dereference its items without a check and depend on this.
QYLEntityFileList detached(const QYLEntityFileList &items)
{
    QYLEntityFileList out;
    for (const QYLEntityFilePtr &item : items)
        if (item) out << detached(item);
    return out;
}

// Gives null when the manager is not a cloud one, when it has no account, or when the account has
// no database. Callers read null as "no rows known", so each must test it before asking for a row.
std::shared_ptr<QYLCDatabase> databaseOf(const QYLFileManager *manager)
{
    const auto *cloud = dynamic_cast<const QYLCloudFileManager *>(manager);
    const std::shared_ptr<QYLCManager> account = cloud ? cloud->getCloudManager() : nullptr;
    return account ? account->getCloudDatabase() : nullptr;
}

// Returns at once, since show() does not block. The alert deletes itself when it is closed and
// hangs on the top-level window, so a caller keeps no pointer to it. It creates a widget and
// therefore belongs on the main thread.
void showAlert(QWidget *over, const QString &title, const QString &message, const QString &objectName)
{
    auto *alert = new AlertView(title, message, nullptr, QYLLocalized("Dismiss"), {}, over ? over->window() : nullptr);
    alert->setObjectName(objectName);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->show();
}

// The question asked from a worker: the worker blocks on the semaphore until the main thread
// has put the answer here.
struct Question {
    QSemaphore answered;
    // The values are -1 for Override, 0 for Don't Override and 1 for Skip. It starts at Skip, the
    // answer that leaves the item where it is. The server delete in prepareList borrows the struct
    // with 0 for done and 1 for failed.
    std::atomic<int> answer{1};
};

// Asks the browser's question on the main thread and waits for the answer (Skip when the
// browser is gone). Called on a worker thread.
int askFromWorker(const std::shared_ptr<QPointer<QYLFileViewController>> &handle, const QString &name)
{
    // Shared by the worker and the main thread's block. The worker may wake and return while the
    // block is still inside release(), so a question on the worker's stack could be gone too
    // early.
    auto question = std::make_shared<Question>();
    dispatchMainAsync([handle, question, name] {
        // The pointer is read here and not on the worker: the look at it and the use of the
        // browser happen within one main-thread block, so the browser cannot be destroyed between
        // them.
        QYLFileViewController *browser = handle->data();
        if (!browser) {
            question->answer.store(1);
            // The semaphore has to be released on this way out too, or the worker would wait
            // forever for a browser that no longer exists.
            question->answered.release();
            return;
        }
        browser->askNameConflict(name, [question](int answer) {
            // The answer is stored before the release, because the worker reads it as soon as it
            // is let through.
            question->answer.store(answer);
            question->answered.release();
        });
    });
    // The block that releases this runs on the main thread, so a call made from the main thread
    // would wait for itself and hang.
    question->answered.acquire();
    return question->answer.load();
}

// Queues the block and does not wait for it. If the browser is gone when the block's turn comes,
// it is dropped without a word, so work that has to happen in any case must not be put in it.
void onMain(const std::shared_ptr<QPointer<QYLFileViewController>> &handle,
            const std::function<void(QYLFileViewController &)> &block)
{
    dispatchMainAsync([handle, block] {
        if (QYLFileViewController *browser = handle->data()) block(*browser);
    });
}

// A double click on the overlay (the phone's double tap).
class DoubleTapFilter : public QObject {
public:
    // The parent should be the watched overlay: installing a filter does not hand over its
    // ownership, so it is the parent that deletes it together with the overlay.
    DoubleTapFilter(QObject *parent, std::function<void()> action) : QObject(parent), m_action(std::move(action)) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_action();
            // Returning true stops the event here, so the overlay does not handle the double click
            // as well.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};
}

// The copier's delegate: the copier holds it weakly and calls it on the main thread.
struct QYLFileViewController::CopierDelegate : QYLCopyFileManagerDelegate {
    // Becomes null by itself when the browser is destroyed, and endCopyMove clears it earlier.
    // Each callback tests it, since the copier can outlive the browser's interest in it.
    QPointer<QYLFileViewController> browser;
    void QYLCopyFileManagerOnStartCopyingAnItem(QYLCopyFileManager &, const QString &itemName, qint32 fileType) override
    {
        if (browser && browser->m_progressView)
            browser->m_progressView->setLabelText(QYLFileViewController::copyingLabelFor(itemName, fileType));
    }
    void QYLCopyFileManagerFinishingCopyAndMoveAnItem(QYLCopyFileManager &, qint64 itemIndex, qint64 totalItems) override
    {
        // The test of the total prevents a division by zero, and the casts come before the
        // division because whole numbers would give 0 until the last item. Item 2 of 4 shows as
        // 0.5.
        if (browser && browser->m_progressView && totalItems > 0)
            browser->m_progressView->setProgress(float(itemIndex) / float(totalItems));
    }
    void QYLCopyFileManagerOnFinishingCopyAndMoveFiles(QYLCopyFileManager &, const QStringList &leftOut) override
    {
        if (browser) browser->finishCopier(leftOut);
    }
};

// Made on first use and kept, so the loops started by this browser share one handle. They copy the
// shared pointer and leave the QPointer inside it to be read in blocks on the main thread.
std::shared_ptr<QPointer<QYLFileViewController>> QYLFileViewController::selfHandle()
{
    if (!m_selfHandle) m_selfHandle = std::make_shared<QPointer<QYLFileViewController>>(this);
    return m_selfHandle;
}

// Lets go of everything that still waits for this browser: open questions are answered with Skip
// so that no worker stays blocked, the picker is detached and closed, and the copier's callbacks
// are cut off. Loops already running are not stopped; their later blocks test the browser's
// pointer.
void QYLFileViewController::endCopyMove()
{
    // The list is copied and emptied before the first answer is given. An answer runs the asker's
    // code on the spot, and that code must not change the list while it is being walked.
    const auto questions = m_openQuestions;
    m_openQuestions.clear();
    for (const auto &answer : questions) (*answer)(1);
    if (m_folderPicker) {
        // Cleared before the dismissal, so that closing the picker cannot call back into a browser
        // that is winding up.
        m_folderPicker->setDelegate(nullptr);
        m_folderPicker->dismiss(false);
    }
    if (m_copierDelegate) m_copierDelegate->browser = nullptr;
}

// ---- the same-folder refusal -----------------------------------------------------------------

bool QYLFileViewController::isDestinationInsideSelection(const QYLEntityFileList &selection,
                                                         const QYLEntityFile &destination, QYLDocumentType storeType)
{
    // Paths of two different stores can read the same and still mean different folders, so only a
    // destination in the selection's own store can lie inside it.
    if (destination.documentType() != storeType) return false;
    const QStringList target = pathComponents(destination.path());
    for (const QYLEntityFilePtr &item : selection) {
        // Only a folder can contain the destination, so files and null entries are passed over.
        if (!item || !item->isDirectory()) continue;
        // Leading parts are compared one by one. With the destination a/b/c, a selected a/b
        // matches, and so does a/b/c itself; a selected a/bc does not, although as plain text it
        // could look like a near match. The size test has to come first, because std::equal would
        // otherwise read past the end of the shorter target.
        const QStringList folder = pathComponents(item->path());
        // A folder's own path split on every occurrence of it would let a destination that holds
        // the path twice pass; comparing leading components does not.
        if (folder.size() <= target.size() && std::equal(folder.begin(), folder.end(), target.begin())) return true;
    }
    return false;
}

// ---- entry points ----------------------------------------------------------------------------

void QYLFileViewController::copySelectedFiles() { selectFolderToMoveOrCopy(0); }

// The upload check runs before the picker opens, so a refused move costs the user no choice of
// folder. copySelectedFiles goes to the picker without that check.
void QYLFileViewController::moveSelectedFiles()
{
    if (checkFileFolderForAction()) return;
    selectFolderToMoveOrCopy(1);
}

// Action 0 is a copy and 1 is a move. The number travels with the picker and comes back in
// QYLFolderTreeVCOnFinishMovingAndCopyFiles, which does the actual work.
void QYLFileViewController::selectFolderToMoveOrCopy(int action)
{
    if (m_folderPicker && m_folderPicker->isVisible()) return;   // one picker at a time
    auto *picker = new QYLFolderTreeVC(action);
    picker->setDelegate(this);
    auto *navigation = new NavigationController(picker);
    // Kept so that a second request finds the open picker and endCopyMove can detach and close it.
    m_folderPicker = picker;
    QYLFormSheet::present(this, navigation, true);
}

// ---- the upload check ------------------------------------------------------------------------

bool QYLFileViewController::checkFileFolderForAction()
{
    // True means refused, with the alert already shown. A device store, or a browser without
    // editing data, is not refused. The loop stops at the first item that is still uploading, so
    // one alert appears however many items are affected.
    if (!m_fileManager || !m_fileManager->isCloudType() || !m_editingData) return false;
    const std::shared_ptr<QYLCDatabase> database = databaseOf(m_fileManager.get());
    for (const QYLEntityFilePtr &item : m_editingData->selectedFiles()) {
        const QYLCFileItemPtr row = database ? database->getFileItemByID(item->fileID()) : nullptr;
        if (!row) continue;   // an item without a row is never refused
        if (row->isDirectory) {
            // checkFolderIsChanged looks only below the folder, so the folder's own status has to
            // be tested beside it.
            if (checkFolderIsChanged(*row) || row->syncStatus == 2) {
                showAlert(this, QString::fromLatin1(Util::kProductName),
                          QStringLiteral("The selected folder is uploading. Please try again later."),
                          QStringLiteral("UploadCheckAlert"));
                return true;
            }
        } else if (row->hasChanged() || row->syncStatus == 2) {
            showAlert(this, QString::fromLatin1(Util::kProductName),
                      QStringLiteral("The selected file is uploading. Please try again later."),
                      QStringLiteral("UploadCheckAlert"));
            return true;
        }
    }
    return false;
}

// Walks the rows depth first and returns at the first changed or uploading one. The state of the
// folder passed in is not looked at; that is left to the caller. Without a database nothing counts
// as changed.
bool QYLFileViewController::checkFolderIsChanged(const QYLCFileItem &folder) const
{
    const std::shared_ptr<QYLCDatabase> database = databaseOf(m_fileManager.get());
    if (!database) return false;
    for (const QYLCFileItemPtr &child : database->getFilesByParentID(folder.fileID, true)) {
        if (!child) continue;
        if (child->isDirectory) {
            if (child->syncStatus == 2 || checkFolderIsChanged(*child)) return true;
        } else if (child->hasChanged() || child->syncStatus == 2) {
            return true;
        }
    }
    return false;
}

// True as soon as one file at any depth has no cached data. Folders themselves need no cache, so
// an empty folder, or a tree of empty folders, counts as fully downloaded.
bool QYLFileViewController::checkFolderIsNonDownloaded(const QYLCFileItem &folder) const
{
    const std::shared_ptr<QYLCDatabase> database = databaseOf(m_fileManager.get());
    if (!database) return false;
    for (const QYLCFileItemPtr &child : database->getFilesByParentID(folder.fileID, false)) {
        if (!child) continue;
        if (child->isDirectory) {
            if (checkFolderIsNonDownloaded(*child)) return true;
        } else if (!child->hasCacheData()) {
            return true;
        }
    }
    return false;
}

// Puts each selected item into exactly one of the two lists, in the order of the selection. It
// appends and does not clear, so both lists should come in empty. "Ready" items can be copied from
// the device; "pending" ones need a download or work on the server.
void QYLFileViewController::splitCloudSelection(QYLEntityFileList *ready, QYLEntityFileList *pending) const
{
    if (!m_editingData) return;
    const std::shared_ptr<QYLCDatabase> database = databaseOf(m_fileManager.get());
    for (const QYLEntityFilePtr &item : m_editingData->selectedFiles()) {
        const auto *cloud = dynamic_cast<const QYLCloudFile *>(item.get());
        // A file is judged by its local path alone. A file without one stays pending, and only
        // folders get the second look through the database.
        bool isReady = cloud && !cloud->localFilePath().isEmpty();
        if (!isReady && item->isDirectory()) {
            const QYLCFileItemPtr row = database ? database->getFileItemByID(item->fileID()) : nullptr;
            // A folder without a row counts as ready, since there is nothing known that could be
            // downloaded for it. The null test must stand first, as the row is dereferenced after
            // it.
            isReady = !row || !checkFolderIsNonDownloaded(*row);
        }
        (isReady ? ready : pending)->append(item);
    }
}

// ---- the picker's answer ---------------------------------------------------------------------

void QYLFileViewController::QYLFolderTreeVCOnFinishMovingAndCopyFiles(QYLFolderTreeVC *, int actionType,
                                                                      const QYLEntityFilePtr &folder)
{
    // This picker has given its answer, so it is forgotten and the next request may open a new
    // one.
    m_folderPicker = nullptr;
    if (!folder || !m_fileManager || !m_editingData) return;
    // The action and the folder are kept in members because a download may come in between:
    // startDownloadForCopyOrMove copies them into the record that resumeAfterDownload works from.
    m_aType = actionType;
    m_afolderID = folder->fileID();
    const QYLEntityFileList selection = m_editingData->selectedFiles();
    if (isDestinationInsideSelection(selection, *folder, m_fileManager->documentType())) {
        showAlert(this, QString(), QStringLiteral("Cannot copy or move in the same folder."),
                  QStringLiteral("SameFolderAlert"));
        return;
    }
    if (actionType == 1) {
        moveFilesToFolder(folder->fileID(), folder->documentType());
        return;
    }
    if (actionType != 0) return;
    const std::shared_ptr<QYLFileManager> destination = QYLFileManagerProvider::fileManagerWithType(folder->documentType());
    if (!destination) return;
    // Set before any of the roads below, as the download road reads it when it builds its record.
    // The move road sets it in moveFilesToFolder instead.
    m_afolderType = folder->documentType();
    const bool sourceCloud = m_fileManager->isCloudType();
    if (sourceCloud && destination->isCloudType()) {
        QYLEntityFileList ready, pending;
        splitCloudSelection(&ready, &pending);
        const bool sameType = m_fileManager->documentType() == destination->documentType();
        // Within one kind of account, uncached items are copied on the server without being
        // downloaded, and the cached ones follow through cloudMoveFiles. Between two kinds the
        // uncached items have to reach the device first. With nothing pending, the whole selection
        // goes through cloudMoveFiles at once.
        if (!pending.isEmpty() && sameType) {
            showHudCopyMove(false);
            // Lowered before the server pass starts. If it were still raised from an earlier pass,
            // afterDragDone would run the second half at once, beside the first.
            m_isDragDone.store(false);
            cloudCopyMoveServerFiles(pending, folder->fileID(), destination, false, false);
            if (!ready.isEmpty()) {
                QPointer<QYLFileViewController> self(this);
                const QString id = folder->fileID();
                afterDragDone([self, ready, id, destination] {
                    if (self) self->cloudMoveFiles(ready, id, destination, false, true);
                });
            }
        } else if (!pending.isEmpty()) {
            // Only the pending items are downloaded, but the whole selection is recorded for the
            // resumption, so the ready ones are copied along with them afterwards.
            startDownloadForCopyOrMove(pending);
        } else {
            cloudMoveFiles(ready, folder->fileID(), destination, false, sameType);
        }
        return;
    }
    if (!destination->isCloudType()) {
        // The overlay goes up before the copier is prepared. Should uncached files turn up,
        // startDownloadForCopyOrMove takes it down again and the resumption brings it back.
        showCopyOverlay(m_editingData->numberOfSelectedFiles());
        copyFilesToFolder(folder->fileID(), folder->documentType());
        return;
    }
    // From a device store to a cloud account: everything selected is already on the device, so no
    // split into ready and pending is needed.
    cloudMoveFiles(selection, folder->fileID(), destination, false, false);
}

// ---- the copier ------------------------------------------------------------------------------

void QYLFileViewController::showCopyOverlay(quint64 count)
{
    // The copy overlay, made once and kept while it is up.
    if (!m_progressView) {
        m_progressView = QYLProgressOverlay::showAddedTo(window(), true);
        m_progressView->setObjectName(QStringLiteral("CopyProgressOverlay"));
        m_progressView->setMode(QYLProgressOverlay::Mode::AnnularDeterminate);
        m_progressView->setDetailsLabelText(QStringLiteral("(double tap to cancel)"));
        QPointer<QYLFileViewController> self(this);
        // The double click only asks the copier to stop and changes the label. The overlay is not
        // hidden here; that happens in finishCopier once the copier reports its end.
        m_progressView->installEventFilter(new DoubleTapFilter(m_progressView, [self] {
            if (!self) return;
            if (self->m_fileCopyingManager) self->m_fileCopyingManager->cancelCopyingFiles();
            if (self->m_progressView) self->m_progressView->setLabelText(QYLLocalized("Canceling..."));
        }));
    }
    // The overlay may be one that is still up from before, so its progress is set back on each
    // call.
    m_progressView->setProgress(0);
    // The number is put in after the lookup, so that the phrase with its placeholder remains the
    // key. A count of 1 gives "Copying 1 item....", a count of 3 "Copying 3 items....".
    m_progressView->setLabelText(QYLLocalized(count < 2 ? "Copying %d item...." : "Copying %d items....")
                                     .replace(QLatin1String("%d"), QString::number(count)));
    m_progressView->show();
    m_progressView->raise();
}

QString QYLFileViewController::copyingLabelFor(const QString &name, qint32 fileType)
{
    // A name of up to 17 characters is shown whole. A longer one keeps its first 15 and gets three
    // dots, so the label never shows more than 18 for the name.
    const QString shown = name.size() > 17 ? name.left(15) + QStringLiteral("...") : name;
    return QYLLocalized(fileType == 1 ? "Copying '%@' file" : "Copying '%@' directory").replace(QLatin1String("%@"), shown);
}

void QYLFileViewController::copyFilesToFolder(const QString &folderID, qint64 folderType)
{
    // One copier serves all copies of this browser. The browser has to hold the delegate itself,
    // because the copier keeps only a weak reference and its callbacks would otherwise stop. On
    // later runs refreshData comes before the new values are set.
    if (!m_fileCopyingManager) {
        m_fileCopyingManager = QYLCopyFileManager::create();
        m_copierDelegate = std::make_shared<CopierDelegate>();
        m_copierDelegate->browser = this;
        m_fileCopyingManager->setDelegate(m_copierDelegate);
    } else {
        m_fileCopyingManager->refreshData();
    }
    m_fileCopyingManager->setParentID(folderID);
    m_fileCopyingManager->setParentType(folderType);
    const QYLEntityFileList selection = m_editingData ? m_editingData->selectedFiles() : QYLEntityFileList();
    if (m_fileManager->isCloudType()) {
        QYLEntityFileList ready, pending;
        splitCloudSelection(&ready, &pending);
        m_fileCopyingManager->setArrCopiedFiles(detached(ready));
        // With files still to be fetched, the copier is not started here. resumeAfterDownload
        // fills it again from the fresh listing and starts it then.
        if (!pending.isEmpty()) {
            startDownloadForCopyOrMove(pending);
            return;
        }
    } else {
        m_fileCopyingManager->setArrCopiedFiles(detached(selection));
    }
    m_fileCopyingManager->setFileManager(m_fileManager);
    m_fileCopyingManager->setDestinationManager(QYLFileManagerProvider::fileManagerWithType(QYLDocumentType(folderType)));
    m_fileCopyingManager->startCopyingFiles();
}

// Reached through CopierDelegate when the copier is done. The listing is reloaded even if some
// items were left out, because others may have arrived.
void QYLFileViewController::finishCopier(const QStringList &leftOut)
{
    loadDirectoryContent();
    if (m_progressView) QYLProgressOverlay::hideFor(m_progressView->parentWidget(), true);
    if (!leftOut.isEmpty())
        showAlert(this, QString::fromLatin1(Util::kProductName),
                  QYLLocalized("These items could not be copied: %@").replace(QLatin1String("%@"), leftOut.join(QStringLiteral(", "))),
                  QStringLiteral("NotCopiedAlert"));
}

// An empty list shows nothing, so the loops can call this at their end without testing for
// failures first.
void QYLFileViewController::reportNotMoved(const QStringList &names)
{
    if (names.isEmpty()) return;
    showAlert(this, QString::fromLatin1(Util::kProductName),
              QYLLocalized("These items could not be moved: %@").replace(QLatin1String("%@"), names.join(QStringLiteral(", "))),
              QStringLiteral("NotMovedAlert"));
}

// ---- moves -----------------------------------------------------------------------------------

void QYLFileViewController::moveFilesToFolder(const QString &folderID, qint64 folderType)
{
    m_afolderID = folderID;
    if (!m_fileManager || !m_editingData) return;
    const QYLEntityFileList selection = m_editingData->selectedFiles();
    const qint64 sourceType = m_fileManager->documentType();
    // A device store has nothing to download, so the selection goes straight to moveFiles, which
    // is told by comparing the two types whether the target lies in another store.
    if (!m_fileManager->isCloudType()) {
        moveFiles(selection, folderID, folderType, folderType != sourceType, 1);
        return;
    }
    QYLEntityFileList ready, pending;
    splitCloudSelection(&ready, &pending);
    if (pending.isEmpty()) {
        moveFiles(ready, folderID, folderType, sourceType != folderType, 1);
        return;
    }
    // Within one account the uncached items are moved on the server, and the cached ones wait in
    // afterDragDone until that pass is over, so the two halves do not run side by side.
    if (sourceType == folderType) {
        showHudCopyMove(true);
        m_isDragDone.store(false);
        cloudCopyMoveServerFiles(pending, folderID, m_fileManager, true, true);
        if (!ready.isEmpty()) {
            QPointer<QYLFileViewController> self(this);
            afterDragDone([self, ready, folderID, folderType] {
                if (self) self->moveFiles(ready, folderID, folderType, false, 1);
            });
        }
    } else {
        // Must be set before the next call, which copies it into the resumption's record. The
        // action and folder ID were stored earlier.
        m_afolderType = folderType;
        startDownloadForCopyOrMove(pending);
    }
}

void QYLFileViewController::moveFiles(const QYLEntityFileList &items, const QString &folderID, qint64 folderType,
                                      bool otherStorage, int)
{
    // Picks the road by the two stores. Into another store: a cloud target takes the mirror road,
    // a cloud source with a device target the first loop below, and two device stores a
    // DeviceMove. Within one store: a cloud account takes the mirror road and a device store the
    // last loop.
    if (!m_fileManager) return;
    const auto handle = selfHandle();
    const std::shared_ptr<QYLFileManager> source = m_fileManager;
    const QYLEntityFileList work = detached(items);
    if (otherStorage) {
        const std::shared_ptr<QYLFileManager> destination = QYLFileManagerProvider::fileManagerWithType(QYLDocumentType(folderType));
        if (!destination) return;
        if (destination->isCloudType()) {
            // The original items are passed on and not the detached list, since cloudMoveFiles
            // makes its own copies.
            cloudMoveFiles(items, folderID, destination, true, true);
            return;
        }
        if (source->isCloudType()) {
            // The cloud-to-device move: each item's cached copy into the folder; its row is
            // marked for deletion only once it is there.
            const std::shared_ptr<QYLCDatabase> database = databaseOf(source.get());
            DispatchQueue::global(DispatchQueue::Priority::Default)->async([handle, source, destination, work, folderID, database] {
                QStringList notMoved;
                for (const QYLEntityFilePtr &item : work) {
                    const QString name = item->fileName();
                    int answer = 0;
                    bool replace = false;
                    if (destination->fileHasSameName(name, folderID)) {
                        answer = askFromWorker(handle, name);
                        // Skip leaves the item in its place, and it is not listed among the
                        // failures, as the user chose it.
                        if (answer == 1) continue;
                        replace = answer == -1;
                    }
                    // A folder whose files are not all on the device keeps its row: what is only
                    // in the cloud would go with it.
                    const QYLCFileItemPtr row = item->isDirectory() && database ? database->getFileItemByID(item->fileID()) : nullptr;
                    // Settled before the move is made and used after it. A plain file, or a folder
                    // without a row, counts as whole.
                    bool whole = true;
                    if (row) {
                        // Held in a std::function because a lambda has no name by which to call
                        // itself. It captures by reference, which is fine as it is used only
                        // within this pass of the loop.
                        std::function<bool(const QString &)> allCached = [&](const QString &id) {
                            for (const QYLCFileItemPtr &child : database->getFilesByParentID(id, false)) {
                                // A sub-folder counts through its own contents and a file through
                                // its cached data. One uncached file anywhere below makes the
                                // whole answer false.
                                if (child->isDirectory ? !allCached(child->fileID) : !child->hasCacheData()) return false;
                            }
                            return true;
                        };
                        whole = allCached(row->fileID);
                    }
                    // The name and the ID are read before the move, because the move may change
                    // the item it is given.
                    const QString id = item->fileID();
                    const bool moved = replace ? destination->moveFileReplacing(*item, folderID) : destination->moveFile(*item, folderID);
                    // The row goes only if the move worked and the folder was complete. Take a
                    // folder of three files with two cached: it is moved, but its row stays, and
                    // its name is put in the closing alert so that the user learns something
                    // stayed behind.
                    if (moved && whole)
                        source->deleteFileWithFileID(id);
                    else
                        notMoved << name;
                    onMain(handle, [](QYLFileViewController &b) { b.loadDirectoryContent(); });
                }
                // The sync runs once after the last item instead of after each, and before the
                // alert with the names.
                onMain(handle, [source, notMoved](QYLFileViewController &b) {
                    b.loadDirectoryContent();
                    if (auto *cloud = dynamic_cast<QYLCloudFileManager *>(source.get())) cloud->performFullSync();
                    b.reportNotMoved(notMoved);
                });
            });
            return;
        }
        // Between the library and the container.
        const QYLEntityFilePtr folder = destination->fileWithPath(folderID);
        // The store must be able to turn the folder's path into an entity, as DeviceMove needs one
        // to import into. Without it the move does not begin.
        if (!folder) return;
        QWidget *keyWindow = window();
        // If nothing in the selection qualifies, a note is shown for one second and no move
        // starts.
        if (allSelectedFilesWithDownloadedFileOnly(true).isEmpty()) {
            QYLProgressOverlay *note = QYLProgressOverlay::showAddedTo(keyWindow, true);
            note->setObjectName(QStringLiteral("NoValidFileOverlay"));
            note->setMode(QYLProgressOverlay::Mode::Indeterminate);
            note->setLabelText(QStringLiteral("No valid file to move"));
            // The overlay can be gone before the timer fires, so it is watched through a QPointer
            // and not held by a bare pointer.
            QPointer<QYLProgressOverlay> shown(note);
            ClockTimer::singleShot(1000, keyWindow, [shown] {
                if (shown) QYLProgressOverlay::hideFor(shown->parentWidget(), true);
            });
            return;
        }
        QYLProgressOverlay *overlay = QYLProgressOverlay::showAddedTo(keyWindow, false);
        overlay->setObjectName(QStringLiteral("MovingOverlay"));
        overlay->setMode(QYLProgressOverlay::Mode::Indeterminate);
        overlay->setLabelText(QStringLiteral("Moving..."));
        QPointer<QYLProgressOverlay> shown(overlay);
        // Runs on the main thread when the whole list has been worked through. Overlay and browser
        // are tested separately, since either may be gone without the other.
        cloudDownloadAndMoveFile(work, folder, destination, [handle, shown] {
            if (shown) QYLProgressOverlay::hideFor(shown->parentWidget(), true);
            if (QYLFileViewController *b = handle->data()) b->loadDirectoryContent();
        });
        return;
    }
    if (source->isCloudType()) {
        // Also within one account the cached items go by way of cloudMoveFiles, with the same
        // manager as source and destination.
        cloudMoveFiles(items, folderID, source, true, true);
        return;
    }
    // The local move, within one store.
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([handle, source, work, folderID] {
        QStringList notMoved;
        for (const QYLEntityFilePtr &item : work) {
            if (samePath(item->parentPath(), folderID)) continue;   // already there
            const QString name = item->fileName();
            // Starts as true so that a skipped item, for which neither branch below runs, is not
            // reported as a failure.
            bool moved = true;
            if (source->fileHasSameName(name, folderID)) {
                const int answer = askFromWorker(handle, name);
                if (answer == -1) moved = source->moveFileReplacing(*item, folderID);
                else if (answer == 0) moved = source->moveFile(*item, folderID);
            } else {
                moved = source->moveFile(*item, folderID);
            }
            if (!moved) notMoved << name;
            onMain(handle, [](QYLFileViewController &b) { b.loadDirectoryContent(); });
        }
        onMain(handle, [notMoved](QYLFileViewController &b) {
            b.loadDirectoryContent();
            b.reportNotMoved(notMoved);
        });
    });
}

namespace {
// One device-store to device-store move: the list is worked through from its front on the
// main thread, each file's store work on the global queue; the names left behind are gathered.
struct DeviceMove : std::enable_shared_from_this<DeviceMove> {
    std::shared_ptr<QPointer<QYLFileViewController>> handle;
    std::shared_ptr<QYLFileManager> source, destination;
    // What is still to be moved. next() takes from the front, so the items are handled in the
    // order of the selection.
    QYLEntityFileList list;
    QYLEntityFilePtr folder;
    // Called once the list has run empty, with the names that stayed behind. For a sub-folder this
    // is what lets the outer move go on.
    std::function<void(const QStringList &)> done;
    QStringList notMoved;

    // Handles one item, and each way out of it leads to another call of next(), directly or from a
    // callback. So one item is under way at a time and questions never pile up. It runs on the
    // main thread, which is why the list and the gathered names need no lock.
    void next()
    {
        if (list.isEmpty()) {
            if (done) done(notMoved);
            return;
        }
        const QYLEntityFilePtr item = list.takeFirst();
        // The callbacks hold this pointer, and between two steps they are what keeps the move
        // alive. The object therefore has to be created through make_shared.
        const auto self = shared_from_this();
        if (item->isDirectory()) {
            // If the target folder cannot be made, the source folder is left with all its
            // contents, its name is noted and the move goes on with the next item.
            const QYLEntityFilePtr made = destination->addNewFolderWithName(item->fileName(), folder->path());
            if (!made) {
                notMoved << item->fileName();
                next();
                return;
            }
            // A sub-folder gets a move of its own with its own list. The outer one does not go on
            // until the inner has called done, so a tree is worked through depth first, one file
            // at a time.
            auto inner = std::make_shared<DeviceMove>();
            inner->handle = handle;
            inner->source = source;
            inner->destination = destination;
            inner->list = source->listFiles(item->path(), 0);
            inner->folder = made;
            inner->done = [self, item](const QStringList &innerNotMoved) {
                // Names from below are handed up. A file the user skipped leaves the folder
                // non-empty without any name being reported; the folder's own name is then added,
                // so that its staying is not silent.
                self->notMoved << innerNotMoved;
                // The folder goes only once nothing is left in it.
                if (self->source->listFiles(item->path(), 0).isEmpty())
                    self->source->deleteFileWithFileID(item->path());
                else if (innerNotMoved.isEmpty())
                    self->notMoved << item->fileName();
                self->next();
            };
            inner->next();
            return;
        }
        source->downloadPDFFileForDocumentURL(
            item,
            [self, item](QYLEntityFilePtr, const QYLError &error) {
                // The callback's thread is not relied on: the step continues in a block on the
                // main thread, where the questions and next() belong.
                dispatchMainAsync([self, item, error] {
                    if (!error.isNull()) {
                        self->notMoved << item->fileName();
                        self->next();
                        return;
                    }
                    const QString name = item->fileName();
                    if (!self->destination->fileHasSameName(name, self->folder->path())) {
                        self->transfer(item, false);
                        return;
                    }
                    QYLFileViewController *browser = self->handle->data();
                    // With the browser gone nobody can be asked, so a file whose name is taken
                    // stays in its place and the rest of the list goes on.
                    if (!browser) {
                        self->next();
                        return;
                    }
                    browser->askNameConflict(name, [self, item](int answer) {
                        // Skip goes on to the next item, Override replaces the item of that name,
                        // and Don't Override takes the plain import.
                        if (answer == 1) self->next();
                        else self->transfer(item, answer == -1);
                    });
                });
            },
            {});
    }

    // Imports the file into the folder and removes the source once the copy is there; with
    // `replace`, the file takes the place of the folder's item of its name.
    void transfer(const QYLEntityFilePtr &item, bool replace)
    {
        // The store work runs on the global queue and only its result returns to the main thread,
        // where the list of names is touched.
        const auto self = shared_from_this();
        DispatchQueue::global(DispatchQueue::Priority::Default)->async([self, item, replace] {
            bool moved = false;
            if (replace) {
                // On this way no separate delete follows; the result of the replacing move decides
                // alone whether the item counts as moved.
                moved = self->destination->moveFileReplacing(*item, self->folder->path());
            } else {
                QYLEntityFilePtr imported;
                // The callback writes to a local variable of this block, so the import has to call
                // it before it returns.
                self->destination->importFileFromPath(item->path(), self->folder,
                                                      [&imported](QYLEntityFilePtr made) { imported = made; });
                // The second half is evaluated only if an entity came back, so a failed import
                // never deletes the source. If the import worked but the delete did not, the item
                // is still reported as not moved.
                moved = imported && self->source->deleteFileWithFileID(item->path());
            }
            dispatchMainAsync([self, item, moved] {
                if (!moved) self->notMoved << item->fileName();
                self->next();
            });
        });
    }
};
}

void QYLFileViewController::cloudDownloadAndMoveFile(const QYLEntityFileList &items, const QYLEntityFilePtr &folder,
                                                     const std::shared_ptr<QYLFileManager> &destination,
                                                     const std::function<void()> &completion)
{
    // On a missing source, folder or target this returns without calling the completion, so a
    // caller that puts up an overlay has to check these beforehand, as moveFiles does.
    if (!m_fileManager || !folder || !destination) return;
    auto move = std::make_shared<DeviceMove>();
    move->handle = selfHandle();
    move->source = m_fileManager;
    move->destination = destination;
    move->list = detached(items);
    move->folder = folder;
    // The closing function captures this handle and not the move: a move holding itself through
    // its own done would never be freed.
    const auto handle = move->handle;
    move->done = [handle, completion](const QStringList &notMoved) {
        // The completion comes first, so that the "Moving..." overlay is taken down before the
        // alert with the names appears.
        if (completion) completion();
        if (QYLFileViewController *b = handle->data()) b->reportNotMoved(notMoved);
    };
    move->next();
}

// ---- the cloud roads (filled in with the cloud accounts) -------------------------------------

void QYLFileViewController::cloudCopyMoveServerFiles(const QYLEntityFileList &items, const QString &folderID,
                                                     const std::shared_ptr<QYLFileManager> &destination, bool move,
                                                     bool refresh)
{
    // Records whether this pass queues anything; processOperationWithFile raises it. endServerPass
    // reads it to decide whether a sync is due.
    m_isChange = false;
    // Each pass gets a fresh queue, so the count and the drained signal looked at below speak of
    // this pass alone.
    replaceQueueDownload();
    const auto handle = selfHandle();
    const auto source = std::dynamic_pointer_cast<QYLCloudFileManager>(m_fileManager);
    const auto target = std::dynamic_pointer_cast<QYLCloudFileManager>(destination);
    const QYLEntityFileList work = detached(items);
    if (!source || !target) {
        // The pass still has to be ended properly, as a cached half may be waiting in
        // afterDragDone for the flag that endServerPass raises.
        endServerPass(destination, refresh, false);
        return;
    }
    const std::shared_ptr<QYLCDatabase> database = databaseOf(source.get());
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([handle, source, target, database, work, folderID, move, refresh] {
        const auto freeName = [&](const QYLEntityFilePtr &item) {
            return item->isDirectory() ? source->suggestFolderName(item->fileName(), folderID)
                                       : source->suggestFileName(item->fileName(), folderID);
        };
        // The names are worked out on this thread, but the operation is added on the main thread,
        // since the queue belongs to the browser.
        const auto queue = [&](const QYLEntityFilePtr &item, const QString &name, const QYLCFileItemPtr &replacing) {
            onMain(handle, [item, folderID, move, name, replacing](QYLFileViewController &b) {
                b.processOperationWithFile(item, folderID, move, name, replacing);
            });
        };
        for (const QYLEntityFilePtr &item : work) {
            const QYLCFileItemPtr row = source->getFileItemByFileID(item->fileID());
            if (!row) continue;   // no row: nothing to do on the server
            if (row->parentID == folderID) {
                // In the item's own folder a copy needs no question: it simply gets a free name. A
                // move to where the item already is does nothing.
                if (!move) queue(item, freeName(item), nullptr);   // a copy beside itself
                continue;
            }
            if (!target->fileHasSameName(item->fileName(), folderID)) {
                queue(item, item->fileName(), nullptr);
                continue;
            }
            const int answer = askFromWorker(handle, item->fileName());
            if (answer == 0) {
                queue(item, freeName(item), nullptr);
            } else if (answer == -1) {
                // In under a free name first; the existing item goes only once that worked.
                const QYLCFileItemPtr existing = database ? database->getFileItemByParentIDAndFileName(folderID, item->fileName()) : nullptr;
                // The row may be null if the database does not know the existing item. The
                // operation is then an ordinary copy or move under the free name, with nothing
                // removed.
                queue(item, freeName(item), existing);
            }
        }
        // Has to run after the blocks that add the operations, as it judges by the queue's count.
        // A count of 0 covers both a pass that queued nothing and one whose operations are already
        // through; endServerPass tells them apart by m_isChange.
        onMain(handle, [target, refresh](QYLFileViewController &b) {
            AsyncOperationQueue *queue = b.m_queueDownload;
            if (!queue || queue->operationCount() == 0) {
                b.endServerPass(target, refresh, false);
                return;
            }
            QPointer<QYLFileViewController> self(&b);
            QPointer<AsyncOperationQueue> watched(queue);
            const QMetaObject::Connection connection =
                connect(queue, &AsyncOperationQueue::drained, &b, [self, watched, target, refresh] {
                    // If another pass has put a new queue in place meanwhile, the old one's end
                    // must not hide the new overlay or raise the new pass's flag.
                    if (!self || self->m_queueDownload != watched) return;
                    self->endServerPass(target, refresh, true);
                }, Qt::SingleShotConnection);
            // Drained between the look at the count and the connection: the end is not missed.
            if (queue->operationCount() == 0) {
                // The connection is cut before the pass is ended by hand, so that a signal does
                // not end it a second time.
                disconnect(connection);
                b.endServerPass(target, refresh, true);
            }
        });
    });
}

void QYLFileViewController::processOperationWithFile(const QYLEntityFilePtr &item, const QString &folderID, bool move,
                                                     const QString &name, const QYLCFileItemPtr &replacing)
{
    const auto *cloud = dynamic_cast<const QYLCloudFileManager *>(m_fileManager.get());
    const std::shared_ptr<QYLCManager> account = cloud ? cloud->getCloudManager() : nullptr;
    // The queue is the one made by replaceQueueDownload at the start of the pass; without it, an
    // account or an item, nothing is queued.
    if (!account || !item || !m_queueDownload) return;
    const qint64 type = m_fileManager->documentType();
    const std::shared_ptr<QYLCSync> sync = account->syncManager();
    std::shared_ptr<AsyncOperation> operation;
    // A given row to replace selects the replacing operation, which handles copy and move through
    // its last argument. Otherwise the store type and the move flag choose one of four operations.
    // For other store types nothing is queued.
    if (replacing) {
        if (type == QYLDocumentTypeDropbox || type == QYLDocumentTypeGoogleDrive)
            operation = std::make_shared<QYLCReplaceFileOperation>(sync, item->fileID(), folderID, name, *replacing, move);
    } else if (type == QYLDocumentTypeDropbox) {
        if (move) operation = std::make_shared<QYLCDropboxMoveFileOperation>(sync, item->fileID(), folderID, name);
        else operation = std::make_shared<QYLCDropboxCopyFileOperation>(sync, item->fileID(), folderID, name);
    } else if (type == QYLDocumentTypeGoogleDrive) {
        if (move) operation = std::make_shared<QYLCGoogleDriveMoveFileOperation>(sync, item->fileID(), folderID, name);
        else operation = std::make_shared<QYLCGoogleDriveCopyFileOperation>(sync, item->fileID(), folderID, name);
    }
    if (!operation) return;
    // Raised only once there is an operation to add, so a pass made of unsupported items causes no
    // sync.
    m_isChange = true;
    m_queueDownload->addOperation(operation);
}

void QYLFileViewController::endServerPass(const std::shared_ptr<QYLFileManager> &destination, bool refresh, bool drained)
{
    hideHud();
    // After real work has drained, the account is synced and the listing reloaded whatever the
    // caller asked for. Without a drain, the refresh flag decides on the reload and m_isChange on
    // the sync.
    if (drained) {
        m_isDragDone.store(true);
        if (auto *cloud = dynamic_cast<QYLCloudFileManager *>(m_fileManager.get())) cloud->performFullSync();
        loadDirectoryContent();
        return;
    }
    if (refresh) loadDirectoryContent();
    if (m_isChange)
        if (auto *cloud = dynamic_cast<QYLCloudFileManager *>(destination.get())) cloud->performFullSync();
    // Both branches raise this flag. If one left it down, the half waiting in afterDragDone would
    // look again every half second without end.
    m_isDragDone.store(true);
}

void QYLFileViewController::afterDragDone(const std::function<void()> &then)
{
    // Looks at the flag now and then every 500 ms by timer, so the main thread is never held up.
    // If a pass ends 1.2 seconds after the first look, the looks at 0, 500 and 1000 ms find it
    // down and the function runs at about 1500 ms.
    if (m_isDragDone.load()) {
        then();
        return;
    }
    QPointer<QYLFileViewController> self(this);
    ClockTimer::singleShot(500, this, [self, then] {
        if (self) self->afterDragDone(then);
    });
}

namespace {
// Asks from a preparing thread and waits in half-second steps.
int askFromPreparation(const std::shared_ptr<QPointer<QYLFileViewController>> &handle, const QString &name)
{
    auto question = std::make_shared<Question>();
    dispatchMainAsync([handle, question, name] {
        QYLFileViewController *browser = handle->data();
        if (!browser) {
            question->answer.store(1);
            question->answered.release();
            return;
        }
        browser->askNameConflict(name, [question](int answer) {
            question->answer.store(answer);
            question->answered.release();
        });
    });
    // Each try waits up to 500 ms and the loop then tries again. There is no overall limit: it
    // ends only with an answer, which also comes as Skip when the browser is gone or the question
    // is closed.
    while (!question->answered.tryAcquire(1, 500)) {
    }
    return question->answer.load();
}

// One level of a source folder, as the preparation lists it (a FileID in an account, a path
// on the device).
QYLEntityFileList listSource(const std::shared_ptr<QYLFileManager> &source, const QYLEntityFile &folder)
{
    return source->listFiles(source->isCloudType() ? folder.fileID() : folder.path(), 0);
}

// Recreates the source folder's sub-folders in the destination folder `target` and gathers its
// files, each carrying its destination folder.
void listFileInFolder(const std::shared_ptr<QYLFileManager> &source, const QYLEntityFile &folder, QYLEntityFileList &list,
                      const std::shared_ptr<QYLFileManager> &destination, const QString &target, QStringList &failed)
{
    for (const QYLEntityFilePtr &child : listSource(source, folder)) {
        // Copied because the parent ID is overwritten further down, and the entity handed out by
        // the store should keep its own.
        const QYLEntityFilePtr item = detached(child);
        if (item->isDirectory()) {
            const QYLEntityFilePtr made = destination->addNewFolderWithName(item->fileName(), target);
            // Without a destination folder there is nowhere to put the contents, so this branch is
            // left out whole while its siblings go on.
            if (!made) {
                failed << item->fileName();
                continue;
            }
            // Sub-folders are not put in the list themselves; they only supply the target for the
            // files below. For a folder with a file x and a sub-folder B holding y, the list gets
            // x with the given target and y with the ID of the new B.
            listFileInFolder(source, *item, list, destination, made->fileID(), failed);
            continue;
        }
        // From here on the parent ID means the destination folder and no longer the place the file
        // came from. cloudCopyMoveFiles reads it in that sense.
        item->setParentID(target);
        list << item;
    }
}

// Whether a file is left anywhere below the source folder.
bool holdsAFile(const std::shared_ptr<QYLFileManager> &source, const QYLEntityFile &folder)
{
    // Empty sub-folders do not count, so a tree that holds nothing but folders gives false. The
    // walk ends at the first file found.
    for (const QYLEntityFilePtr &child : listSource(source, folder))
        if (!child->isDirectory() || holdsAFile(source, *child)) return true;
    return false;
}
}

namespace {
// The preparation, on the preparing thread: it works only on what it is handed and the stores.
QYLEntityFileList prepareList(const std::shared_ptr<QPointer<QYLFileViewController>> &handle,
                              const std::shared_ptr<QYLFileManager> &source, const QYLEntityFileList &items,
                              const QString &folderID, const std::shared_ptr<QYLFileManager> &destination)
{
    // The result is a flat list: files, each with its destination in the parent ID, and the
    // selected folders themselves, which stand for work already done here and let a move remove
    // them at the end.
    QYLEntityFileList list;
    QStringList failed;
    const auto target = std::dynamic_pointer_cast<QYLCloudFileManager>(destination);
    if (!source || !target) return list;
    const std::shared_ptr<QYLCDatabase> database = databaseOf(target.get());
    const std::shared_ptr<QYLCManager> account = target->getCloudManager();
    for (const QYLEntityFilePtr &original : items) {
        const QYLEntityFilePtr item = detached(original);
        if (!item->isDirectory()) {
            // A file whose name is taken is not asked about here; that question comes in
            // cloudCopyMoveFiles, just before the file is copied or moved.
            item->setParentID(folderID);
            list << item;
            continue;
        }
        QYLEntityFilePtr made;
        if (target->fileHasSameName(item->fileName(), folderID)) {
            const int answer = askFromPreparation(handle, item->fileName());
            // Leaving the loop keeps what has been gathered so far, so the items before this
            // folder are still copied or moved.
            if (answer == 1) break;   // Skip: this folder and the items after it stay
            if (answer == -1) {
                const QYLCFileItemPtr existing = database ? database->getFileItemByParentIDAndFileName(folderID, item->fileName()) : nullptr;
                const qint64 type = target->documentType();
                // The existing folder is deleted only when its row and the account are known and
                // the store is one of these two. In other cases, as with Don't Override, the code
                // goes straight on to adding a folder of that name.
                if (existing && account && (type == QYLDocumentTypeDropbox || type == QYLDocumentTypeGoogleDrive)) {
                    // The delete runs here, on this thread, which waits for it.
                    auto deleted = std::make_shared<Question>();
                    account->syncManager()->deleteFileOnServer(*existing, [deleted](bool ok) {
                        deleted->answer.store(ok ? 0 : 1);
                        deleted->answered.release();
                    });
                    // The new folder is added only after the server has answered, so that it
                    // cannot meet the old one under the same name.
                    while (!deleted->answered.tryAcquire(1, 500)) {
                    }
                    if (deleted->answer.load() != 0) break;   // the replace failed: stop
                }
            }
        }
        made = target->addNewFolderWithName(item->fileName(), folderID);
        if (!made) {
            failed << item->fileName();   // a name the mirror refuses: that item alone
            continue;
        }
        list << item;
        // The row is looked up under the name the folder was really given, which may differ from
        // the source's. Its ID is preferred as the target, and the ID of the returned entity
        // serves if no row is found.
        const QYLCFileItemPtr row = database ? database->getFileItemByParentIDAndFileName(folderID, made->fileName()) : nullptr;
        listFileInFolder(source, *item, list, target, row ? row->fileID : made->fileID(), failed);
    }
    return list;
}
}

QYLEntityFileList QYLFileViewController::processArray(const QYLEntityFileList &items, const QString &folderID,
                                                      const std::shared_ptr<QYLFileManager> &destination)
{
    // This runs on the caller's thread and may block on a question that the main thread has to
    // answer, so it must be called from a worker.
    return prepareList(selfHandle(), m_fileManager, items, folderID, destination);
}

void QYLFileViewController::cloudMoveFiles(const QYLEntityFileList &items, const QString &folderID,
                                           const std::shared_ptr<QYLFileManager> &destination, bool move, bool refresh)
{
    const auto handle = selfHandle();
    const QYLEntityFileList work = detached(items);
    // Taken on the main thread, so the worker holds its own reference to the store and does not
    // read the browser's member.
    const std::shared_ptr<QYLFileManager> source = m_fileManager;
    // The work has two stages: the folders are made and the files gathered on the global queue,
    // then the main thread hands the result to cloudCopyMoveFiles, which puts up the overlay and
    // starts the second loop.
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([handle, source, work, folderID, destination, move, refresh] {
        const QYLEntityFileList prepared = prepareList(handle, source, work, folderID, destination);
        onMain(handle, [prepared, folderID, destination, move, refresh](QYLFileViewController &b) {
            b.cloudCopyMoveFiles(prepared, folderID, destination, move, refresh);
        });
    });
}

void QYLFileViewController::cloudCopyMoveFiles(const QYLEntityFileList &prepared, const QString &,
                                               const std::shared_ptr<QYLFileManager> &destination, bool move, bool refresh)
{
    // The folder argument has no name in this method because it is not needed: each prepared file
    // carries its own destination in its parent ID.
    QYLProgressOverlay *overlay = QYLProgressOverlay::showAddedTo(window(), false);
    overlay->setObjectName(QStringLiteral("MirrorOverlay"));
    overlay->setMode(QYLProgressOverlay::Mode::Indeterminate);
    overlay->setLabelText(move ? QStringLiteral("Moving...") : QStringLiteral("Copying..."));
    overlay->show();
    m_isChange = false;
    const auto handle = selfHandle();
    const std::shared_ptr<QYLFileManager> source = m_fileManager;
    const auto target = std::dynamic_pointer_cast<QYLCloudFileManager>(destination);
    QPointer<QYLProgressOverlay> shown(overlay);
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([handle, source, target, prepared, move, refresh, shown] {
        // Kept as a local of the loop and handed to the browser's member at the end, so the member
        // is only written on the main thread.
        bool changed = false;
        QStringList failed;
        const auto removeSource = [&](const QYLEntityFile &item) {
            // An account finds its items by ID and a device store by path.
            source->deleteFileWithFileID(source->isCloudType() ? item.fileID() : item.path());
        };
        for (const QYLEntityFilePtr &item : prepared) {
            // Without a cloud target the loop does nothing, but the closing block still runs, as
            // it has to take the overlay down.
            if (!target) break;
            if (item->isDirectory()) {
                // The folder was already made during the preparation, so even an empty one is a
                // change that needs a sync.
                changed = true;
                continue;
            }
            // An empty parent ID stands for the top of the store, which is addressed as "/".
            const QString folder = item->parentID().isEmpty() ? QStringLiteral("/") : item->parentID();
            if (source->documentType() == target->documentType()) {
                const auto *cloud = dynamic_cast<const QYLCloudFileManager *>(source.get());
                const QYLCFileItemPtr row = cloud ? cloud->getFileItemByFileID(item->fileID()) : nullptr;
                // The item already lies in the target folder. A move is done with it at once; a
                // copy is made beside it without the name question, which it would otherwise raise
                // against itself.
                if (row && row->parentID == folder) {
                    if (!move) {
                        if (target->copyFile(*item, folder)) changed = true;
                        else failed << item->fileName();
                    }
                    continue;
                }
            }
            bool done = false;
            if (target->fileHasSameName(item->fileName(), folder)) {
                const int answer = askFromWorker(handle, item->fileName());
                // A skipped item keeps its source and is not reported as a failure.
                if (answer == 1) continue;
                if (answer == -1)
                    done = move ? target->moveFileOverride(*item, folder) : target->copyFileOverride(*item, folder);
                else
                    done = move ? target->moveFile(*item, folder) : target->copyFile(*item, folder);
            } else {
                done = move ? target->moveFile(*item, folder) : target->copyFile(*item, folder);
            }
            // A source goes only once its copy is in the mirror.
            if (done) {
                changed = true;
                if (move) removeSource(*item);
            } else {
                failed << item->fileName();
            }
        }
        onMain(handle, [source, target, prepared, move, refresh, shown, changed, failed](QYLFileViewController &b) {
            if (move) {
                // A selected folder goes only when no file is left anywhere below it.
                for (const QYLEntityFilePtr &item : prepared) {
                    // Done after all files, because each moved file leaves its folder on its own.
                    // A file that was skipped or has failed is still found below and keeps its
                    // folder in place.
                    if (!item->isDirectory() || holdsAFile(source, *item)) continue;
                    source->deleteFileWithFileID(source->isCloudType() ? item->fileID() : item->path());
                }
            }
            if (shown) QYLProgressOverlay::hideFor(shown->parentWidget(), true);
            if (refresh) b.loadDirectoryContent();
            // Now the member gets the loop's result. If nothing changed, neither account is
            // synced.
            b.m_isChange = changed;
            if (changed) {
                if (target) target->performFullSync();
                // The source is synced only after a move, as a copy removes nothing from it. A
                // device source fails the cast and is passed over.
                if (move)
                    if (auto *cloud = dynamic_cast<QYLCloudFileManager *>(source.get())) cloud->performFullSync();
            }
            if (move) b.reportNotMoved(failed);
            else if (!failed.isEmpty())
                showAlert(&b, QString::fromLatin1(Util::kProductName),
                          QYLLocalized("These items could not be copied: %@").replace(QLatin1String("%@"), failed.join(QStringLiteral(", "))),
                          QStringLiteral("NotCopiedAlert"));
        });
    });
}

// ---- the download before a copy or move ------------------------------------------------------

// The operations' delegate: reports may come on any thread; they reach the browser on the
// main thread.
struct QYLFileViewController::DownloadDelegate : QYLCDownloadFileOperationDelegate {
    // The delegate holds the shared handle and not the browser, so reports that arrive after the
    // browser has gone are dropped by onMain.
    std::shared_ptr<QPointer<QYLFileViewController>> handle;
    void beginDownloadFileForServerPath(const QString &fileID) override
    {
        onMain(handle, [fileID](QYLFileViewController &b) { b.beginDownloadFileForServerPath(fileID); });
    }
    void endDownloadFileForServerPath(const QString &fileID) override
    {
        onMain(handle, [fileID](QYLFileViewController &b) { b.endDownloadFileForServerPath(fileID); });
    }
    void failDownloadFileForServerPath(const QString &fileID) override
    {
        onMain(handle, [fileID](QYLFileViewController &b) { b.failDownloadFileForServerPath(fileID); });
    }
};

void QYLFileViewController::replaceQueueDownload()
{
    // The queue held so far is let go; what runs in it runs on until it drains.
    if (AsyncOperationQueue *old = m_queueDownload) {
        // An idle queue can be deleted straight away, since there is no drain to wait for. A busy
        // one stays until its drained signal, because its operations are still running in it.
        if (old->operationCount() == 0) {
            old->deleteLater();
        } else {
            connect(old, &AsyncOperationQueue::drained, old, &QObject::deleteLater);
        }
    }
    m_queueDownload = new AsyncOperationQueue(this);
}

void QYLFileViewController::startDownloadForCopyOrMove(const QYLEntityFileList &pending)
{
    // The queue is replaced and the counters are set back together, so that progress starts from
    // nothing.
    replaceQueueDownload();
    m_currentCount = 0;
    m_totalDone = 0;
    // What the resumption works on, kept now: the user may pick again meanwhile.
    m_resume = PendingResume();
    m_resume.action = m_aType;
    m_resume.folderID = m_afolderID;
    m_resume.folderType = m_afolderType;
    // The whole selection is recorded and not just the pending part. IDs are kept instead of
    // entities, because the present ones do not carry the files about to be cached.
    if (m_editingData)
        for (const QYLEntityFilePtr &item : m_editingData->selectedFiles()) m_resume.fileIDs << item->fileID();
    if (m_progressView) QYLProgressOverlay::hideFor(m_progressView->parentWidget(), false);
    // Shown before anything is queued, so the first report already finds an overlay to label.
    showHud();
    QYLEntityFileList list = pending;
    // The total is set only after the operations have been added. Their reports reach the browser
    // through blocks on the main thread, which is busy here, so none is counted before the total
    // is known. downloadFile empties the list it gets, hence the copy.
    m_totalCount = downloadFile(list, m_queueDownload);
    if (m_totalCount == 0) {
        // Nothing uncached after all: no report will come, the copy or move goes on now.
        hideHud();
        resumeAfterDownload();
    }
}

// Works the list from its back until it is empty and returns how many operations were queued.
// endDownloadFileForServerPath counts up to exactly that number, so anything queued has to be
// counted and anything passed over must not be.
qint64 QYLFileViewController::downloadFile(QYLEntityFileList &items, AsyncOperationQueue *queue)
{
    qint64 queued = 0;
    const std::shared_ptr<QYLCDatabase> database = databaseOf(m_fileManager.get());
    const auto *cloud = dynamic_cast<const QYLCloudFileManager *>(m_fileManager.get());
    const std::shared_ptr<QYLCManager> account = cloud ? cloud->getCloudManager() : nullptr;
    const qint64 type = m_fileManager ? m_fileManager->documentType() : 0;
    // One delegate serves all operations and is kept by the browser. It has to exist before
    // getAllFileToDownload is called, which attaches it without making one.
    if (!m_downloadDelegate) {
        m_downloadDelegate = std::make_shared<DownloadDelegate>();
        m_downloadDelegate->handle = selfHandle();
    }
    while (!items.isEmpty()) {
        const QYLEntityFilePtr item = items.takeLast();
        if (!item || !database || !account || (type != QYLDocumentTypeDropbox && type != QYLDocumentTypeGoogleDrive)) continue;
        const QYLCFileItemPtr row = database->getFileItemByID(item->fileID());
        if (!row) continue;   // no row: nothing to download
        if (item->isDirectory()) {
            queued += getAllFileToDownload(*row, queue);
            continue;
        }
        std::shared_ptr<QYLCDownloadFileOperation> operation;
        // The two kinds of operation are addressed differently: for Dropbox by the file ID, for
        // Google Drive by the row's download path.
        if (type == QYLDocumentTypeDropbox)
            operation = std::make_shared<QYLCDropboxDownloadFileOperation>(*row, row->fileID, account->syncManager(), true);
        else
            operation = std::make_shared<QYLCGoogleDriveDownloadFileOperation>(*row, row->downloadPath, account->syncManager(), true);
        operation->setDelegate(m_downloadDelegate);
        ++queued;
        queue->addOperation(operation);
    }
    return queued;
}

// Queues every uncached file below the folder and returns their number. A folder with two uncached
// files, one cached file and a sub-folder holding one uncached file gives 3.
qint64 QYLFileViewController::getAllFileToDownload(const QYLCFileItem &folder, AsyncOperationQueue *queue)
{
    qint64 queued = 0;
    const std::shared_ptr<QYLCDatabase> database = databaseOf(m_fileManager.get());
    const auto *cloud = dynamic_cast<const QYLCloudFileManager *>(m_fileManager.get());
    const std::shared_ptr<QYLCManager> account = cloud ? cloud->getCloudManager() : nullptr;
    if (!database || !account) return 0;
    const qint64 type = m_fileManager->documentType();
    for (const QYLCFileItemPtr &child : database->getFilesByParentID(folder.fileID, false)) {
        if (child->isDirectory) {
            queued += getAllFileToDownload(*child, queue);
            continue;
        }
        // A cached file is neither queued nor counted; it would otherwise raise the total for work
        // that is not needed.
        if (child->hasCacheData()) continue;
        std::shared_ptr<QYLCDownloadFileOperation> operation;
        if (type == QYLDocumentTypeDropbox)
            operation = std::make_shared<QYLCDropboxDownloadFileOperation>(*child, child->fileID, account->syncManager(), true);
        else if (type == QYLDocumentTypeGoogleDrive)
            operation = std::make_shared<QYLCGoogleDriveDownloadFileOperation>(*child, child->downloadPath, account->syncManager(), true);
        else
            continue;
        operation->setDelegate(m_downloadDelegate);
        ++queued;
        queue->addOperation(operation);
    }
    return queued;
}

void QYLFileViewController::beginDownloadFileForServerPath(const QString &fileID)
{
    const std::shared_ptr<QYLCDatabase> database = databaseOf(m_fileManager.get());
    const QYLCFileItemPtr row = database ? database->getFileItemByID(fileID) : nullptr;
    // Only the label depends on the row, so an unknown ID leaves the old text and does no harm to
    // the counting.
    if (m_hudDownload && row) m_hudDownload->setLabelText(QStringLiteral("Downloading %1").arg(row->name));
}

void QYLFileViewController::endDownloadFileForServerPath(const QString &)
{
    // Without a total there is nothing to count towards, and the division below would be by zero.
    if (m_totalCount <= 0) return;
    ++m_currentCount;
    // With four files the ring goes 0.25, 0.5, 0.75 and 1. The last value makes hudProgress take
    // the overlay down before the copy or move goes on.
    hudProgress(float(m_currentCount) / float(m_totalCount));
    ++m_totalDone;
    // Only the report that completes the total resumes the work. A failed download is not counted,
    // so a pass with a failure does not reach the total and the copy or move is not carried on
    // with files lacking.
    if (m_totalDone != m_totalCount) return;
    resumeAfterDownload();
}

void QYLFileViewController::failDownloadFileForServerPath(const QString &)
{
    // The alert names the network only if it is really out of reach. Other failures just take the
    // overlay down.
    if (Reachability::shared().currentReachabilityStatus() == Reachability::Status::NotReachable)
        showAlert(this, QStringLiteral("Fail"), QStringLiteral("No internet connection"), QStringLiteral("DownloadFailAlert"));
    hideHud();
}

void QYLFileViewController::downloadFolderDone(const QString &fileID, bool failed)
{
    // A finished folder is counted in the same way as a finished file.
    if (!failed) {
        endDownloadFileForServerPath(fileID);
        return;
    }
    debugNetworkStatus(quint32(Reachability::shared().currentReachabilityStatus()));
    hideHud();
}

void QYLFileViewController::resumeAfterDownload()
{
    // The record is taken and reset before anything else, so what follows works on its own copy
    // and a new pick cannot change the folder or action under it.
    const PendingResume resume = m_resume;
    m_resume = PendingResume();
    loadDirectoryContent();
    if (!m_fileManager || resume.action < 0) return;
    // The entities of the selection from the fresh listing: they now carry their cached copies.
    QYLEntityFileList items;
    // Looks each recorded ID up in the reloaded listing, which keeps the order of the selection.
    // An item that has left the listing meanwhile is dropped silently. This depends on
    // loadDirectoryContent having filled the listing by the time it returns.
    for (const QString &id : resume.fileIDs) {
        for (const QYLEntityFilePtr &listed : std::as_const(m_items))
            if (listed->fileID() == id) {
                items << listed;
                break;
            }
    }
    if (resume.action == 1) {
        // Calls moveFiles and not moveFilesToFolder, which would split the selection again and
        // could start another download.
        moveFiles(items, resume.folderID, resume.folderType, m_fileManager->documentType() != resume.folderType, 1);
        return;
    }
    if (resume.action != 0) return;
    const std::shared_ptr<QYLFileManager> destination = QYLFileManagerProvider::fileManagerWithType(QYLDocumentType(resume.folderType));
    if (destination && destination->isCloudType()) {
        cloudMoveFiles(items, resume.folderID, destination, false, false);
        return;
    }
    // Here the copier gets all its values anew, since copyFilesToFolder stopped before naming the
    // two stores when it found files to download.
    if (!m_fileCopyingManager) {
        m_fileCopyingManager = QYLCopyFileManager::create();
        m_copierDelegate = std::make_shared<CopierDelegate>();
        m_copierDelegate->browser = this;
        m_fileCopyingManager->setDelegate(m_copierDelegate);
    } else {
        m_fileCopyingManager->refreshData();
    }
    m_fileCopyingManager->setParentID(resume.folderID);
    m_fileCopyingManager->setParentType(resume.folderType);
    m_fileCopyingManager->setArrCopiedFiles(detached(items));
    m_fileCopyingManager->setFileManager(m_fileManager);
    m_fileCopyingManager->setDestinationManager(destination);
    // The overlay was hidden when the download began, so it is shown again, now with the number of
    // items found in the fresh listing.
    showCopyOverlay(quint64(items.size()));
    m_fileCopyingManager->startCopyingFiles();
}

// ---- the name-conflict question --------------------------------------------------------------

void QYLFileViewController::askNameConflict(const QString &name, const std::function<void(int answer)> &answer)
{
    // Held by a shared pointer because the open-questions list and the alert's handlers use the
    // same function, and the list finds its entry by comparing pointers.
    auto once = std::make_shared<std::function<void(int)>>();
    auto given = std::make_shared<std::atomic<bool>>(false);
    *once = [answer, given](int value) {
        // A button, the dismissal, the alert's destruction and endCopyMove may each deliver an
        // answer. The exchange returns the old value, so only the first gets through and the asker
        // is released once.
        if (!given->exchange(true)) answer(value);
    };
    // Registered so that endCopyMove can answer Skip for a question that is still open when the
    // browser winds up.
    m_openQuestions << once;
    const QString message =
        QYLLocalized("File %@ already exist. Do you want to override?").replace(QLatin1String("%@"), name);
    auto *alert = new AlertView(QYLLocalized(Util::kProductName), message, nullptr, QString(),
                                {QYLLocalized("Override"), QYLLocalized("Don't Override"), QYLLocalized("Skip")}, window());
    alert->setObjectName(QStringLiteral("NameConflictAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QYLFileViewController> self(this);
    const auto finish = [self, once](int value) {
        // Removed from the list only if the browser still exists, but answered in either case,
        // because a worker may be waiting for it.
        if (self) self->m_openQuestions.removeAll(once);
        (*once)(value);
    };
    // Button i answers i - 1: -1 Override, 0 Don't Override, 1 Skip; closed without a button, Skip.
    alert->setButtonHandler([finish](AlertView *, int index) { finish(index < 0 ? 1 : std::min(index - 1, 1)); });
    // Both signals answer Skip, in case the alert goes without a button. The destroyed signal
    // covers deletion without a dismissal, for instance together with its window, which would
    // otherwise leave the asker waiting.
    QObject::connect(alert, &AlertView::dismissed, alert, [finish](int) { finish(1); });
    QObject::connect(alert, &QObject::destroyed, [finish] { finish(1); });
    alert->show();
}

// ---- overlays --------------------------------------------------------------------------------

void QYLFileViewController::showHudCopyMove(bool moving)
{
    QYLProgressOverlay *overlay = QYLProgressOverlay::showAddedTo(window(), false);
    overlay->setObjectName(QStringLiteral("CopyMoveOverlay"));
    overlay->setMode(QYLProgressOverlay::Mode::Indeterminate);
    overlay->setLabelText(moving ? QStringLiteral("Moving...") : QStringLiteral("Copying..."));
    overlay->setDetailsLabelText(QStringLiteral("Please be patient"));
    overlay->show();
    // This overlay and the download overlay share one member, so hideHud takes down whichever was
    // put up last.
    m_hudDownload = overlay;
}

void QYLFileViewController::showHud()
{
    QYLProgressOverlay *overlay = QYLProgressOverlay::showAddedTo(window(), true);
    overlay->setObjectName(QStringLiteral("DownloadOverlay"));
    overlay->setMode(QYLProgressOverlay::Mode::AnnularDeterminate);
    overlay->setProgress(0);
    overlay->setLabelText(QStringLiteral("Loading..."));
    overlay->setDetailsLabelText(QStringLiteral("(Double tap to cancel)"));
    // Paired with the decrement in hideHud, so that the indicator ends with the download.
    NetworkActivityIndicator::sharedManager().incrementActivityCount();
    QPointer<QYLFileViewController> self(this);
    // The filter belongs to the overlay and goes with it. It reaches the browser through a
    // QPointer, as the overlay hangs on the window and could outlast it.
    overlay->installEventFilter(new DoubleTapFilter(overlay, [self] {
        if (self) self->cancelDownloadFolderGesture();
    }));
    m_hudDownload = overlay;
}

void QYLFileViewController::hideHud()
{
    // The member is cleared at the end, so calling this again without a new overlay does nothing.
    // Several ends, such as the last report and a cancel, can therefore each call it.
    if (!m_hudDownload) return;
    NetworkActivityIndicator::sharedManager().decrementActivityCount();
    m_hudDownload->setMode(QYLProgressOverlay::Mode::AnnularDeterminate);
    m_hudDownload->setProgress(1.0f);
    QYLProgressOverlay::hideFor(m_hudDownload->parentWidget(), true);
    m_hudDownload = nullptr;
}

void QYLFileViewController::hudProgress(float progress)
{
    // The exact comparison holds, since a count divided by an equal total gives exactly 1. hideHud
    // clears the member, so the next line then returns.
    if (progress == 1.0f) hideHud();
    if (!m_hudDownload) return;
    m_hudDownload->setMode(QYLProgressOverlay::Mode::AnnularDeterminate);
    m_hudDownload->setProgress(progress);
}

void QYLFileViewController::cancelDownloadFolderGesture()
{
    // Dropped first, so that a report still on its way cannot carry on a copy or move the user has
    // just cancelled.
    m_resume = PendingResume();
    if (m_queueDownload) {
        for (const std::shared_ptr<AsyncOperation> &operation : m_queueDownload->operations()) {
            // The queue member holds downloads or server operations, depending on the last pass.
            // Downloads are stopped through their own cancelDownload and the rest through the
            // general cancel.
            if (auto *download = dynamic_cast<QYLCDownloadFileOperation *>(operation.get()))
                download->cancelDownload();
            else
                operation->cancel();
        }
    }
    hideHud();
    NetworkActivityIndicator::sharedManager().decrementActivityCount();
    loadDirectoryContent();
    if (m_progressView) QYLProgressOverlay::hideFor(m_progressView->parentWidget(), true);
}

void QYLFileViewController::reachabilityChanged()
{
    debugNetworkStatus(quint32(Reachability::shared().currentReachabilityStatus()));
}

void QYLFileViewController::debugNetworkStatus(quint32 status)
{
    // Only status 0 takes the overlay down; with other values a running download keeps it.
    if (status == 0) hideHud();
}
