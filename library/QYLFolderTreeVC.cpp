#include "library/QYLFolderTreeVC.h"
#include "frame/NavigationController.h"
#include "frame/QYLFormSheet.h"
#include "platform/QYLLocalized.h"
#include "store/QYLLocalFileManager.h"
#include <QDir>
#include <algorithm>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

void QYLFolderTreeVCDelegate::folderTreeVCDidCancel(QYLFolderTreeVC *picker) { picker->dismiss(true); }

namespace {
void addFolders(QTreeWidgetItem *parent, const QYLFileManager &manager, const QString &path, int depth)
{
    if (depth > 16) return;
    QYLEntityFileList folders = manager.listFiles(path, 0);
    folders.removeIf([](const QYLEntityFilePtr &e) { return !e->isDirectory(); });
    std::sort(folders.begin(), folders.end(), [](const QYLEntityFilePtr &a, const QYLEntityFilePtr &b) {
        return a->fileName().compare(b->fileName(), Qt::CaseInsensitive) < 0;
    });
    for (const QYLEntityFilePtr &d : std::as_const(folders)) {
        auto *item = new QTreeWidgetItem(parent, {d->fileName()});
        item->setData(0, Qt::UserRole, d->path());
        addFolders(item, manager, d->path(), depth + 1);
    }
}
}

QYLFolderTreeVC::QYLFolderTreeVC(int fileAction, QWidget *parent)
    : QWidget(parent), m_action(fileAction), m_tree(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("QYLFolderTreeVC"));
    setWindowTitle(QYLLocalized(fileAction == 1 ? "Move to" : "Copy to"));
    auto *layout = new QVBoxLayout(this);
    m_tree->setHeaderHidden(true);
    layout->addWidget(m_tree, 1);
    auto *buttons = new QHBoxLayout;
    auto *cancelButton = new QPushButton(QYLLocalized("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("FolderTreeCancel"));
    auto *doneButton = new QPushButton(QYLLocalized("Done"), this);
    doneButton->setObjectName(QStringLiteral("FolderTreeDone"));
    buttons->addWidget(cancelButton);
    buttons->addStretch(1);
    buttons->addWidget(doneButton);
    layout->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, this, &QYLFolderTreeVC::cancel);
    connect(doneButton, &QPushButton::clicked, this, &QYLFolderTreeVC::done);
    reload();
}

void QYLFolderTreeVC::reload()
{
    m_tree->clear();
    auto *root = new QTreeWidgetItem(m_tree, {QYLLocalized("Documents")});
    const std::shared_ptr<QYLLocalFileManager> library = QYLLocalFileManager::defaultManager();
    root->setData(0, Qt::UserRole, library->rootPath());
    addFolders(root, *library, library->rootPath(), 0);
    m_tree->expandAll();
    m_tree->setCurrentItem(root);
}

QYLEntityFilePtr QYLFolderTreeVC::selectedFolder() const
{
    QTreeWidgetItem *item = m_tree->currentItem();
    const std::shared_ptr<QYLLocalFileManager> library = QYLLocalFileManager::defaultManager();
    const QString path = item ? item->data(0, Qt::UserRole).toString() : library->rootPath();
    if (QYLEntityFilePtr folder = library->fileWithPath(path)) return folder;
    // A folder removed since the tree was shown: the import into it reports the failure.
    auto gone = std::make_shared<QYLFileItem>(path, true);
    gone->setDocumentType(QYLDocumentTypeLocal);
    return gone;
}

void QYLFolderTreeVC::dismiss(bool animated)
{
    if (!QYLFormSheet::dismiss(this, animated)) hide();
}

void QYLFolderTreeVC::done()
{
    const QYLEntityFilePtr folder = selectedFolder();
    NavigationController *nav = NavigationController::of(this);
    const bool isRoot = !nav || nav->rootViewController() == this;
    if (!isRoot) return;
    QYLFolderTreeVCDelegate *delegate = m_delegate;
    const int action = m_action;
    QPointer<QYLFolderTreeVC> self(this);
    dismiss(true);
    if (folder && delegate) delegate->QYLFolderTreeVCOnFinishMovingAndCopyFiles(self ? self.data() : nullptr, action, folder);
}

void QYLFolderTreeVC::cancel()
{
    if (m_delegate) m_delegate->folderTreeVCDidCancel(this);
    else dismiss(true);
}

void QYLFolderTreeVC::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: done(); return;
    case Qt::Key_Escape: cancel(); return;
    default: QWidget::keyPressEvent(event);
    }
}

void QYLFolderTreeVC::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_tree->setFocus(Qt::OtherFocusReason);
}
