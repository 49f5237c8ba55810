// The file browser's drag of an entry onto another: the outline over the hovered entry, and
// the drop. Onto a folder the entry moves into it; onto a file a new folder named from
// "New Folder" takes the file's place and both files move into it. An entry leaves the
// listing only once its own move succeeded: a failed move lists the folder again and says so.
//
// In a synced account an entry whose content is only in the cloud moves on the server
// through the copy and move pass, under the copy/move overlay; onto a file the new folder
// must reach the server first, so the drop asks for a full sync and goes on once it ended.
// Both waits look at their flag every half second on a timer, the events handled meanwhile;
// a full sync that has not ended after a minute gives up, and the user is told.
#include "library/QYLFileViewController.h"
#include "foundation/Util.h"
#include "platform/Clock.h"
#include "platform/QYLLocalized.h"
#include "store/QYLCDatabase.h"
#include "store/QYLCManager.h"
#include "store/QYLCSync.h"
#include "store/QYLCloudFile.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLFileManager.h"
#include "widgets/AlertView.h"
#include "widgets/KEWIconImageGenerator.h"
#include <QPainter>
#include <QPaintEvent>

namespace {
// The outline: a 2-point orange border with rounded corners over a cell; clicks go through.
class DropOutline : public QWidget {
public:
    explicit DropOutline(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("BrowserDropOutline"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(KEWIconImageGenerator::orange(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
};

constexpr int kWaitSliceMs = 500;

// Looks at `done` after every slice, the events handled meanwhile, and runs `then` once it
// answers yes; with a limit, `timedOut` runs instead once the limit has passed. Nothing runs
// once `owner` is gone.
void waitUntil(QObject *owner, const std::function<bool()> &done, const std::function<void()> &then, int limitMs = 0,
               const std::function<void()> &timedOut = {})
{
    auto *timer = new ClockTimer(owner);
    timer->setInterval(kWaitSliceMs);
    const qint64 deadline = Clock::nowMs() + limitMs;
    QObject::connect(timer, &ClockTimer::timeout, timer, [timer, done, then, limitMs, deadline, timedOut] {
        const bool finished = done();
        if (!finished && (limitMs <= 0 || Clock::nowMs() < deadline)) return;
        timer->stop();
        timer->deleteLater();
        if (finished) then();
        else if (timedOut) timedOut();
    });
    timer->start();
}

bool hasCachedCopy(const QYLEntityFilePtr &entry)
{
    const auto *cloud = dynamic_cast<const QYLCloudFile *>(entry.get());
    return cloud && !cloud->localFilePath().isEmpty();
}

// Asks the account's sync operations for a full sync.
void requestAccountSync(const QYLFileManager *manager)
{
    const auto *cloud = dynamic_cast<const QYLCloudFileManager *>(manager);
    const std::shared_ptr<QYLCManager> account = cloud ? cloud->getCloudManager() : nullptr;
    if (const std::shared_ptr<QYLCSync> sync = account ? account->syncManager() : nullptr) sync->performFullSyncRequestWithCloud();
}

void showDismissAlert(QWidget *over, const QString &message, const QString &objectName)
{
    auto *alert = new AlertView(QString::fromLatin1(Util::kProductName), message, nullptr, QYLLocalized("Dismiss"), {},
                                over->window());
    alert->setObjectName(objectName);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->show();
}
} // namespace

bool QYLFileViewController::canMoveItem(QYLReorderableGridView *, const QModelIndex &index)
{
    return !isEditing() && m_fileManager && index.isValid();
}

int QYLFileViewController::borderRow() const
{
    return m_borderView && m_borderView->isVisible() && m_borderIndex.isValid() ? m_borderIndex.row() : -1;
}

void QYLFileViewController::removeBorderView()
{
    if (m_borderView) m_borderView->hide();
    m_borderIndex = QPersistentModelIndex();
    m_dropTargetID.clear();
    m_dropDraggedID.clear();
}

void QYLFileViewController::moveOverItem(QYLReorderableGridView *, const QModelIndex &dragged, const QModelIndex &hovered)
{
    if (!hovered.isValid() || hovered == dragged) {
        removeBorderView();
        return;
    }
    const QRect cell = m_collectionView->visualRect(hovered);
    if (!m_borderView) m_borderView = new DropOutline(m_collectionView->viewport());
    m_borderView->setGeometry(cell);
    m_borderIndex = QPersistentModelIndex(hovered);
    const QYLEntityFilePtr target = m_model->itemAt(hovered.row());
    const QYLEntityFilePtr moving = m_model->itemAt(dragged.row());
    m_dropTargetID = target ? target->fileID() : QString();
    m_dropDraggedID = moving ? moving->fileID() : QString();
    m_borderView->show();
    m_borderView->raise();
}

void QYLFileViewController::didEndDragging(QYLReorderableGridView *, const QModelIndex &)
{
    // Released over no other entry: nothing happens.
    const bool over = m_borderView && m_borderView->isVisible() && !m_dropTargetID.isEmpty();
    const QString targetID = m_dropTargetID, draggedID = m_dropDraggedID;
    removeBorderView();
    if (!over || targetID == draggedID) return;
    // The end may come from a listing that resets the model under the drag: the drop runs
    // after it, on the entries found again by identifier.
    QPointer<QYLFileViewController> self(this);
    QMetaObject::invokeMethod(this, [self, targetID, draggedID] {
        if (!self) return;
        int targetRow = -1, draggedRow = -1;
        for (int row = 0; row < self->m_model->rowCount(); ++row) {
            const QString id = self->m_model->itemAt(row)->fileID();
            if (id == targetID) targetRow = row;
            if (id == draggedID) draggedRow = row;
        }
        if (targetRow < 0 || draggedRow < 0) return;
        if (dynamic_cast<const QYLCloudFile *>(self->m_model->itemAt(draggedRow).get()))
            self->cloudDrop(draggedRow, targetRow);
        else if (self->m_model->itemAt(targetRow)->isDirectory()) self->localDropOntoFolder(draggedRow, targetRow);
        else self->localDropOntoFile(draggedRow, targetRow);
    }, Qt::QueuedConnection);
}

void QYLFileViewController::reportDropFailed()
{
    showDismissAlert(this, QStringLiteral("The item could not be moved."), QStringLiteral("DropFailedAlert"));
}

bool QYLFileViewController::checkPendingUpload(const QList<QYLCFileItemPtr> &rows)
{
    for (const QYLCFileItemPtr &row : rows) {
        if (!row) continue;   // an entry without a row holds nothing to upload
        QString message;
        if (row->isDirectory) {
            if (checkFolderIsChanged(*row) || row->syncStatus == 2)
                message = QStringLiteral("The selected folder is uploading. Please try again later.");
        } else if (row->hasChanged() || row->syncStatus == 2) {
            message = QStringLiteral("The selected file is uploading. Please try to rename again later.");
        }
        if (message.isEmpty()) continue;
        showDismissAlert(this, message, QStringLiteral("UploadCheckAlert"));
        removeBorderView();
        displayContentWithItems(m_items);
        return true;
    }
    return false;
}

void QYLFileViewController::cloudDrop(int draggedRow, int targetRow)
{
    const QYLEntityFilePtr dragged = m_model->itemAt(draggedRow);
    const QYLEntityFilePtr target = m_model->itemAt(targetRow);
    const auto *cloud = dynamic_cast<const QYLCloudFileManager *>(m_fileManager.get());
    const std::shared_ptr<QYLCManager> account = cloud ? cloud->getCloudManager() : nullptr;
    const std::shared_ptr<QYLCDatabase> database = account ? account->getCloudDatabase() : nullptr;
    if (!database) return;
    if (checkPendingUpload({database->getFileItemByID(target->fileID()), database->getFileItemByID(dragged->fileID())}))
        return;
    setIsDragDone(false);
    QPointer<QYLFileViewController> self(this);
    const auto showAgain = [self] {
        if (!self) return;
        self->removeBorderView();
        self->displayContentWithItems(self->m_items);
    };
    const auto passDone = [self] { return !self || self->isDragDone(); };

    if (target->isDirectory()) {
        if (hasCachedCopy(dragged)) {
            localDropOntoFolder(draggedRow, targetRow);
            return;
        }
        showHudCopyMove(true);
        cloudCopyMoveServerFiles({dragged}, target->fileID(), m_fileManager, true, false);
        waitUntil(this, passDone, showAgain);
        return;
    }
    if (hasCachedCopy(dragged) && hasCachedCopy(target)) {
        localDropOntoFile(draggedRow, targetRow);
        return;
    }
    showHudCopyMove(true);
    const QString parentID = m_currentDirectory ? m_currentDirectory->fileID() : QString();
    QYLError error;
    const QYLEntityFilePtr folder =
        parentID.isEmpty() ? nullptr : m_fileManager->addNewFolderWithName(QStringLiteral("New Folder"), parentID, &error);
    if (!folder) {
        // No folder to move into: nothing moves.
        hideHud();
        loadDirectoryContent();
        reportDropFailed();
        return;
    }
    // The new folder reaches the server with a full sync; the moves go into it after that.
    m_isFullSyncDone = false;
    account->manualPerformFullSync();
    const QString folderName = folder->fileName();
    const auto synced = [self] { return !self || self->m_isFullSyncDone; };
    const auto moveIn = [self, dragged, target, parentID, folderName, database, passDone, showAgain] {
        if (!self) return;
        const QYLCFileItemPtr row = database->getFileItemByParentIDAndFileName(parentID, folderName);
        if (!row) {
            self->hideHud();
            self->loadDirectoryContent();
            self->reportDropFailed();
            return;
        }
        self->cloudCopyMoveServerFiles({dragged, target}, row->fileID, self->m_fileManager, true, false);
        waitUntil(self, passDone, showAgain);
    };
    const auto gaveUp = [self] {
        if (!self) return;
        self->hideHud();
        self->removeBorderView();
        self->loadDirectoryContent();
        showDismissAlert(self, QStringLiteral("The cloud did not answer. Please try again later."),
                         QStringLiteral("CloudTimeoutAlert"));
    };
    waitUntil(this, synced, moveIn, kCloudAnswerTimeoutMs, gaveUp);
}

void QYLFileViewController::localDropOntoFolder(int draggedRow, int targetRow)
{
    const QYLEntityFilePtr dragged = m_model->itemAt(draggedRow);
    const QYLEntityFilePtr target = m_model->itemAt(targetRow);
    const QString draggedID = dragged->fileID();
    QYLError error;
    if (!m_fileManager->moveFile(*dragged, target->fileID(), &error)) {
        // Both entries stay; the listing shows what the store holds now.
        loadDirectoryContent();
        reportDropFailed();
        return;
    }
    m_items.removeAt(draggedRow);
    m_model->removeItemAt(draggedRow);
    if (m_items.isEmpty()) displayRootInfo();
    // In an account the moved entry is a new row; the old one is deleted at the next sync.
    if (m_fileManager->isCloudType()) {
        m_fileManager->deleteFileWithFileID(draggedID);
        requestAccountSync(m_fileManager.get());
    }
}

void QYLFileViewController::localDropOntoFile(int draggedRow, int targetRow)
{
    const QYLEntityFilePtr dragged = m_model->itemAt(draggedRow);
    const QYLEntityFilePtr target = m_model->itemAt(targetRow);
    const QString parentID = m_currentDirectory ? m_currentDirectory->fileID() : QString();
    QYLError error;
    const QYLEntityFilePtr folder =
        parentID.isEmpty() ? nullptr : m_fileManager->addNewFolderWithName(QStringLiteral("New Folder"), parentID, &error);
    if (!folder || folder->fileID().isEmpty()) {
        // No folder to move into: nothing moves.
        loadDirectoryContent();
        reportDropFailed();
        return;
    }
    const QString targetID = target->fileID(), draggedID = dragged->fileID();
    const bool targetMoved = m_fileManager->moveFile(*target, folder->fileID(), &error);
    const bool draggedMoved = m_fileManager->moveFile(*dragged, folder->fileID(), &error);
    // The new folder in the target's place; each file leaves only once it moved.
    QYLEntityFileList items = m_items;
    items.insert(targetRow + 1, folder);
    const int dragAt = draggedRow > targetRow ? draggedRow + 1 : draggedRow;
    if (dragAt > targetRow + 1) {
        if (draggedMoved) items.removeAt(dragAt);
        if (targetMoved) items.removeAt(targetRow);
    } else {
        if (targetMoved) items.removeAt(targetRow);
        if (draggedMoved) items.removeAt(dragAt);
    }
    displayContentWithItems(items);
    if (m_fileManager->isCloudType()) {
        // The moved files are new rows; the old ones are deleted at the next sync, which also
        // brings the new folder to the server.
        if (targetMoved) m_fileManager->deleteFileWithFileID(targetID);
        if (draggedMoved) m_fileManager->deleteFileWithFileID(draggedID);
        requestAccountSync(m_fileManager.get());
    }
    if (!targetMoved || !draggedMoved) {
        loadDirectoryContent();
        reportDropFailed();
    }
}
