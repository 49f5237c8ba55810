#include "library/QYLFolderTreeVC.h"
#include "frame/NavigationController.h"
#include "frame/QYLFormSheet.h"
#include "platform/AppPaths.h"
#include "platform/QYLLocalized.h"
#include <QDir>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

void QYLFolderTreeVCDelegate::folderTreeVCDidCancel(QYLFolderTreeVC *picker) { picker->dismiss(true); }

namespace {
void addFolders(QTreeWidgetItem *parent, const QString &path, int depth)
{
    if (depth > 16) return;
    for (const QFileInfo &d : QDir(path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        if (d.isSymLink()) continue;
        auto *item = new QTreeWidgetItem(parent, {d.fileName()});
        item->setData(0, Qt::UserRole, d.absoluteFilePath());
        addFolders(item, d.absoluteFilePath(), depth + 1);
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
    root->setData(0, Qt::UserRole, AppPaths::documents());
    addFolders(root, AppPaths::documents(), 0);
    m_tree->expandAll();
    m_tree->setCurrentItem(root);
}

QYLEntityFilePtr QYLFolderTreeVC::selectedFolder() const
{
    QTreeWidgetItem *item = m_tree->currentItem();
    const QString path = item ? item->data(0, Qt::UserRole).toString() : AppPaths::documents();
    return std::make_shared<QYLEntityFile>(path, 1);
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
