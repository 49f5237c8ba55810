// The file browser's drag of an entry onto another: the outline over the hovered entry, and
// the drop. Onto a folder the entry moves into it; onto a file a new folder named from
// "New Folder" takes the file's place and both files move into it. An entry leaves the
// listing only once its own move succeeded: a failed move lists the folder again and says so.
#include "library/QYLFileViewController.h"
#include "foundation/Util.h"
#include "platform/QYLLocalized.h"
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
} // namespace

bool QYLFileViewController::canMoveItem(QYLReorderableGridView *, const QModelIndex &index)
{
    if (isEditing() || !m_fileManager || !index.isValid()) return false;
    // A drop in a synced account goes through the account's copy and move; until that road
    // is wired here, entries of an account are not dragged.
    return !m_fileManager->isCloudType();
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
        if (self->m_model->itemAt(targetRow)->isDirectory()) self->localDropOntoFolder(draggedRow, targetRow);
        else self->localDropOntoFile(draggedRow, targetRow);
    }, Qt::QueuedConnection);
}

void QYLFileViewController::reportDropFailed()
{
    auto *alert = new AlertView(QString::fromLatin1(Util::kProductName), QStringLiteral("The item could not be moved."),
                                nullptr, QYLLocalized("Dismiss"), {}, window());
    alert->setObjectName(QStringLiteral("DropFailedAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->show();
}

void QYLFileViewController::localDropOntoFolder(int draggedRow, int targetRow)
{
    const QYLEntityFilePtr dragged = m_model->itemAt(draggedRow);
    const QYLEntityFilePtr target = m_model->itemAt(targetRow);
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
    if (!targetMoved || !draggedMoved) {
        loadDirectoryContent();
        reportDropFailed();
    }
}
