// Delete of the browser's selection, and delete of its local copies. Each asks first; only a
// click on "YES" goes on (Escape or closing the question answers "NO", though "YES" is its
// cancel button). The device stores delete on a worker, one item after another; a cloud
// account's chain alternates: the item's delete on a worker, the next item on the main
// thread. Delete of local copies works only in an account, one item after another on the
// main thread. The overlay goes and the listing is made again at the end, whatever each
// item's result.
#include "library/QYLFileEditingData.h"
#include "library/QYLFileViewController.h"
#include "frame/QYLProgressOverlay.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include "store/QYLCManager.h"
#include "store/QYLCSync.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLFileManager.h"
#include "widgets/AlertView.h"
#include <QAbstractButton>

namespace {
// The question with "YES" as its cancel button and "NO"; `yes` runs on the main thread after
// a click on "YES" only.
AlertView *askYesNo(QWidget *over, const QString &objectName, const QString &message, const std::function<void()> &yes)
{
    auto *alert = new AlertView(QStringLiteral("Folivex 4"), message, nullptr, QYLLocalized("YES"), {QYLLocalized("NO")},
                                over ? over->window() : nullptr);
    alert->setObjectName(objectName);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // The cancel index also comes from Escape and the window's close: the button's own
    // click is what counts.
    QObject::connect(alert->buttonAtIndex(alert->cancelButtonIndex()), &QAbstractButton::clicked, over,
                     [yes] { dispatchMainAsync(yes); });
    alert->show();
    return alert;
}

} // namespace

void QYLFileViewController::deleteSelectedFiles()
{
    QPointer<QYLFileViewController> self(this);
    askYesNo(this, QStringLiteral("DeleteAlert"), QYLLocalized("Do you want to delete selected items?"), [self] {
        if (!self || !self->m_editingData) return;
        self->deleteItems(self->m_editingData->selectedFiles(), false);
    });
}

void QYLFileViewController::deleteLocalCopySelectedFiles()
{
    const qint64 count = m_editingData ? m_editingData->selectedFiles().size() : 0;
    const QString message =
        count < 2 ? QYLLocalized("Do you want to delete the local copy of the selected item? Any changes those haven't been "
                                 "uploaded to the remote server will be discarded. Your remote files won't be deleted.")
                  : QYLLocalized("Do you want to delete local copies of the selected items? Any changes those haven't been "
                                 "uploaded to the remote server will be discarded. Your remote files won't be deleted.");
    QPointer<QYLFileViewController> self(this);
    askYesNo(this, QStringLiteral("DeleteLocalCopyAlert"), message, [self] {
        if (!self || !self->m_editingData) return;
        self->deleteItems(self->m_editingData->selectedFiles(), true);
    });
}

void QYLFileViewController::deleteItems(const QYLEntityFileList &selection, bool localCopyOnly)
{
    // Workers get the identifiers and paths only, never an entry the listing shows.
    QStringList fileIDs, paths;
    for (const QYLEntityFilePtr &item : selection) {
        if (!item) continue;
        fileIDs << item->fileID();
        paths << item->path();
    }
    if (fileIDs.isEmpty() || !m_fileManager) return;
    // Only a synced account keeps local copies; a device store has nothing to drop.
    if (localCopyOnly && !useAsyncCall()) return;

    QYLProgressOverlay *overlay = QYLProgressOverlay::showAddedTo(window(), true);
    overlay->setLabelText(QYLLocalized(localCopyOnly ? "Deleting Local Copy..." : "Deleting..."));
    m_deleteOverlay = overlay;
    // Workers carry the end without reading it; it runs on the main thread.
    QPointer<QYLFileViewController> self(this);
    QPointer<QWidget> covered(window());
    const auto finish = std::make_shared<const std::function<void()>>([self, covered] {
        if (covered) QYLProgressOverlay::hideFor(covered, true);
        if (self) self->loadDirectoryContent();
    });
    const std::shared_ptr<QYLFileManager> manager = m_fileManager;

    if (localCopyOnly) {
        // One item's cached copies after the other, each next step on the main thread once
        // the account has answered; the listing's entities stay with the main thread.
        const auto cloud = std::dynamic_pointer_cast<QYLCloudFileManager>(manager);
        QYLEntityFileList items;
        for (const QYLEntityFilePtr &item : selection)
            if (item) items << item;
        auto step = std::make_shared<std::function<void(qsizetype)>>();
        *step = [step, items, cloud, finish](qsizetype index) {
            if (index >= items.size()) {
                (*finish)();
                dispatchMainAsync([step] { *step = nullptr; });   // the chain lets go of itself
                return;
            }
            cloud->deleteLocalCopy(items.at(index), [step, index](const QYLEntityFilePtr &, const QYLError &) {
                dispatchMainAsync([step, index] {
                    if (*step) (*step)(index + 1);
                });
            });
        };
        (*step)(0);
        return;
    }

    if (auto *cloud = dynamic_cast<QYLCloudFileManager *>(manager.get())) {
        // Uploads of the selected items stop first, in order.
        if (const std::shared_ptr<QYLCManager> account = cloud->getCloudManager())
            if (const std::shared_ptr<QYLCSync> sync = account->syncManager())
                for (const QString &fileID : std::as_const(fileIDs)) sync->cancelUploadInProgressForFileID(fileID);
    }
    if (useAsyncCall()) {
        // One item on a worker, the next on the main thread, until the list is done.
        auto step = std::make_shared<std::function<void(qsizetype)>>();
        *step = [step, fileIDs, manager, finish](qsizetype index) {
            if (index >= fileIDs.size()) {
                (*finish)();
                dispatchMainAsync([step] { *step = nullptr; });   // the chain lets go of itself
                return;
            }
            const QString fileID = fileIDs.at(index);
            DispatchQueue::global(DispatchQueue::Priority::Default)->async([step, manager, fileID, index] {
                manager->deleteFileWithFileID(fileID);
                dispatchMainAsync([step, index] {
                    if (*step) (*step)(index + 1);
                });
            });
        };
        (*step)(0);
        return;
    }
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([paths, manager, finish] {
        // An item that went away meanwhile is passed over; the store refuses its own root and
        // removes a folder with what it holds, following no link.
        for (const QString &path : paths) manager->deleteFileWithFileID(path);
        dispatchMainAsync([finish] { (*finish)(); });
    });
}
