/*
 * Shows a folder hierarchy one level at a time and reports the folder that the user ends up in.
 * The path walked so far is the stack m_parentList: a click pushes the entered node or, on the
 * back row, pops one, and then loadFolderWithParent fills m_data and reloadRows rebuilds the rows
 * from both. The stack must be changed before loading, because reloadRows reads it to decide on
 * the back row and the Done button. Local folders are listed at once. Cloud folders answer through
 * a callback that counts only while m_listing still has the number it started with.
 */
#include "library/QYLFolderTreeVC.h"
#include "frame/NavigationController.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLProgressOverlay.h"
#include "platform/QYLLocalized.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "widgets/QYLNamedImage.h"
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

// cancel() calls nothing but this hook when a delegate is set, so an override that does not
// dismiss the picker leaves it open.
void QYLFolderTreeVCDelegate::folderTreeVCDidCancel(QYLFolderTreeVC *picker) { picker->dismiss(true); }

namespace {
constexpr int kNodeRole = Qt::UserRole;   // the row's index in `data`, -1 for the back row

// Builds the node for a store's root. A local store is usable as soon as it has a root directory,
// while the others must also report that they are set up.
QYLTreeNodePtr storeRoot(QYLDocumentType type, const QString &name, const QString &image)
{
    const std::shared_ptr<QYLFileManager> manager = QYLFileManagerProvider::fileManagerWithType(type);
    auto node = std::make_shared<QYLTreeNode>();
    node->file = manager ? manager->rootDirectory() : nullptr;
    node->nodeName = name;
    node->nodeImage = image;
    node->disabled = !manager || !node->file || (type != QYLDocumentTypeLocal && !manager->isSetup());
    // loadFolderWithParent picks the file manager by this type, so the root has to carry it before
    // it can be entered.
    if (node->file) node->file->setDocumentType(type);
    return node;
}
}

QYLFolderTreeVC::QYLFolderTreeVC(int fileAction, QWidget *parent)
    : QWidget(parent), m_action(fileAction), m_tree(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("QYLFolderTreeVC"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    if (fileAction == 0) setWindowTitle(QYLLocalized("Copy to"));
    else if (fileAction == 1) setWindowTitle(QYLLocalized("Move to"));
    auto *layout = new QVBoxLayout(this);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setIconSize(QSize(28, 28));
    layout->addWidget(m_tree, 1);
    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QYLLocalized("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("FolderTreeCancel"));
    m_done = new QPushButton(QYLLocalized("Done"), this);
    m_done->setObjectName(QStringLiteral("FolderTreeDone"));
    m_done->setEnabled(false);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_done);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QYLFolderTreeVC::cancel);
    connect(m_done, &QPushButton::clicked, this, &QYLFolderTreeVC::done);
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { rowClicked(item); });
    // Must come last: loading ends in reloadRows, which uses the tree and m_done. The stack is
    // still empty here, so the stores are shown.
    loadFolderWithParent(nullptr);
}

// Only sort type 0 reorders; with other values the list stays as it came. The sort is stable, so
// names that differ only in case keep their listing order.
void QYLFolderTreeVC::sortArray(QYLEntityFileList &items, int sortType)
{
    if (sortType != 0) return;
    std::stable_sort(items.begin(), items.end(), [](const QYLEntityFilePtr &a, const QYLEntityFilePtr &b) {
        // Decides mixed pairs before names are compared: folder "b" comes ahead of file "a".
        if (a->isDirectory() != b->isDirectory()) return a->isDirectory();
        return a->fileName().compare(b->fileName(), Qt::CaseInsensitive) < 0;
    });
}

QString QYLFolderTreeVC::updateThumbImageWithType(const QString &extension)
{
    const QString ext = extension.toUpper();
    struct Entry { const char *prefixes[2]; const char *image; };
    static const Entry table[] = {
        {{"PDF", nullptr}, "list-file-icon-pdf"},
        {{"FOLDER", nullptr}, "folder-list-empty"},
        {{"DOC", "RTF"}, "list-file-icon-word"},
        {{"XLS", nullptr}, "list-file-icon-excel"},
        {{"PAGES", nullptr}, "list-file-icon-pages"},
        {{"NUMBERS", nullptr}, "list-file-icon-numbers"},
        {{"PPT", nullptr}, "list-file-icon-ppt"},
        {{"KEY", nullptr}, "list-file-icon-keynotes"},
        {{"ZIP", nullptr}, "list-file-icon-zip"},
    };
    // Matches by prefix, so one entry covers a family: "docx" becomes "DOCX", starts with "DOC"
    // and gets the Word icon. An empty extension matches no entry and falls through to the generic
    // icon.
    for (const Entry &e : table)
        for (const char *prefix : e.prefixes)
            if (prefix && ext.startsWith(QLatin1String(prefix))) return QString::fromLatin1(e.image);
    return QStringLiteral("list-file-icon-generic");
}

void QYLFolderTreeVC::loadFolderWithParent(const QYLTreeNodePtr &parent)
{
    m_data.clear();
    // Counted up for local levels and the store list too, so that a cloud answer still under way
    // is dropped whatever level replaced it.
    const quint64 listing = ++m_listing;
    // A superseded cloud callback returns before it hides its overlay, so the overlay is removed
    // here.
    QYLProgressOverlay::hideFor(this, false);
    if (!parent) {
        const QList<QYLTreeNodePtr> roots = {
            storeRoot(QYLDocumentTypeLocal, QYLLocalized("Library"), QStringLiteral("library_icon")),
            storeRoot(QYLDocumentTypeICloud, QStringLiteral("iCloud"), QStringLiteral("icloud_icon")),
            storeRoot(QYLDocumentTypeDropbox, QStringLiteral("Dropbox"), QStringLiteral("dropbox_icon")),
            storeRoot(QYLDocumentTypeGoogleDrive, QStringLiteral("Google Drive"), QStringLiteral("google_drive_icon")),
        };
        for (const QYLTreeNodePtr &root : roots)
            if (!root->disabled) m_data << root;
        reloadRows();
        return;
    }
    const QYLEntityFilePtr folder = parent->file;
    const std::shared_ptr<QYLFileManager> manager =
        QYLFileManagerProvider::fileManagerWithType(folder ? folder->documentType() : QYLDocumentTypeLocal);
    auto fill = [this](QYLEntityFileList items) {
        sortArray(items, 0);
        m_data.clear();
        for (const QYLEntityFilePtr &e : std::as_const(items))
            if (e) m_data << std::make_shared<QYLTreeNode>(e);
        reloadRows();
    };
    // Nothing can be listed, but the rows are still rebuilt so that the old level disappears and
    // the back row is there.
    if (!folder || !manager) {
        reloadRows();
        return;
    }
    if (auto cloud = std::dynamic_pointer_cast<QYLCloudFileManager>(manager)) {
        // m_data is empty at this point, so only the back row shows while the listing runs and the
        // user can leave the folder.
        reloadRows();
        QYLProgressOverlay::showAddedTo(this, true);
        // The answer may arrive after the picker is deleted. `fill` holds a plain `this`, so it
        // may run only after the check of `self`.
        QPointer<QYLFolderTreeVC> self(this);
        cloud->listFilesWithCompletion(folder->fileID(), 0, [self, listing, fill](const QYLEntityFileList &items) {
            if (!self || self->m_listing != listing) return;   // gone, or another level shown meanwhile
            QYLProgressOverlay::hideFor(self, true);
            fill(items);
        });
        return;
    }
    fill(manager->listFiles(folder->fileID(), 0));
}

void QYLFolderTreeVC::reloadRows()
{
    m_tree->clear();
    const bool inFolder = !m_parentList.isEmpty();
    m_done->setEnabled(inFolder);
    QFont font = m_tree->font();
    font.setPointSize(16);
    if (inFolder) {
        auto *back = new QTreeWidgetItem(m_tree, {QYLLocalized("Back...")});
        QFont bold = font;
        bold.setBold(true);
        back->setFont(0, bold);
        back->setForeground(0, QColor(255, 133, 0));
        // -1 cannot clash with a node's index, which starts at 0; rowClicked takes a negative
        // value as the way back.
        back->setData(0, kNodeRole, -1);
    }
    for (int i = 0; i < m_data.size(); ++i) {
        const QYLTreeNodePtr &node = m_data.at(i);
        const bool folder = !node->file || node->file->isDirectory();
        QString text = node->nodeName;
        QString image;
        if (folder) {
            image = node->nodeImage.isEmpty() ? QStringLiteral("folder-list-empty") : node->nodeImage;
        } else {
            const QFileInfo info(node->nodeName);
            // "report.pdf" is shown as "report" and "archive.tar.gz" as "archive.tar"; a name
            // without a suffix stays whole.
            if (!info.suffix().isEmpty()) text = info.completeBaseName();
            image = updateThumbImageWithType(info.suffix());
        }
        auto *row = new QTreeWidgetItem(m_tree, {text});
        row->setFont(0, font);
        row->setForeground(0, Qt::black);
        row->setIcon(0, QIcon(QPixmap::fromImage(QYLNamedImage::imageNamed(image))));
        row->setData(0, kNodeRole, i);
        if (folder) row->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
        else row->setFlags(Qt::ItemIsEnabled);   // a file does not highlight
    }
    // The keyboard's place is the first row, which is not shown as chosen.
    if (m_tree->topLevelItemCount() > 0)
        m_tree->setCurrentItem(m_tree->topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
}

// Goes one level up or down; clicks on file rows change nothing. With Library, A and B on the
// stack, the back row removes B and loads A again; with only Library left, it returns to the
// stores.
void QYLFolderTreeVC::rowClicked(QTreeWidgetItem *item)
{
    if (!item) return;
    const int index = item->data(0, kNodeRole).toInt();
    m_tree->clearSelection();
    if (index < 0) {
        if (!m_parentList.isEmpty()) m_parentList.removeLast();
        loadFolderWithParent(m_parentList.isEmpty() ? nullptr : m_parentList.constLast());
        return;
    }
    if (index >= m_data.size()) return;
    // Copied rather than referenced, because loadFolderWithParent clears m_data while the node is
    // still needed.
    const QYLTreeNodePtr node = m_data.at(index);
    if (!node->file || !node->file->isDirectory()) return;
    m_parentList << node;
    loadFolderWithParent(node);
}

QYLEntityFilePtr QYLFolderTreeVC::selectedFolder() const
{
    return m_parentList.isEmpty() ? nullptr : m_parentList.constLast()->file;
}

// A picker outside a navigation controller counts as a root, so it has a Cancel button and
// dismisses itself.
bool QYLFolderTreeVC::isRootOfStack() const
{
    NavigationController *nav = NavigationController::of(this);
    return !nav || nav->rootViewController() == this;
}

void QYLFolderTreeVC::dismiss(bool animated)
{
    if (!QYLFormSheet::dismiss(this, animated)) hide();
}

void QYLFolderTreeVC::done()
{
    const QYLEntityFilePtr folder = selectedFolder();
    // Return and Enter call done() directly, past the button, so the enabled state is tested here
    // as well.
    if (!folder || !m_delegate || !m_done->isEnabled()) return;
    QYLFolderTreeVCDelegate *delegate = m_delegate;
    const int action = m_action;
    if (!isRootOfStack()) {
        delegate->QYLFolderTreeVCOnFinishMovingAndCopyFiles(this, action, folder);
        return;
    }
    // Dismissing may delete the picker. The delegate and action were therefore copied to locals,
    // and the delegate gets a null picker if it is gone.
    QPointer<QYLFolderTreeVC> self(this);
    dismiss(true);
    delegate->QYLFolderTreeVCOnFinishMovingAndCopyFiles(self ? self.data() : nullptr, action, folder);
}

void QYLFolderTreeVC::cancel()
{
    if (m_delegate) m_delegate->folderTreeVCDidCancel(this);
    else dismiss(true);
}

// Return finishes with the folder whose content is shown; it does not open the row that holds the
// keyboard.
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
    // Asked at each show, since the answer depends on the navigation stack the picker sits in at
    // that time.
    m_cancel->setVisible(isRootOfStack());
    m_tree->setFocus(Qt::OtherFocusReason);
}
