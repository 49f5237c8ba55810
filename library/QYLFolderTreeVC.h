#pragma once
// The folder picker: a list of the stores that are set up ("Library" always), then one folder
// level per click, with a back row while a folder is entered. Done reports the folder whose
// content is shown; it is enabled only inside a folder. Titled "Copy to" (action 0) or
// "Move to" (action 1) unless the opener gave a title. Cancel shows only when the picker is
// the root of its navigation stack. Return and Enter are Done, Escape is Cancel.
#include "store/QYLEntityFile.h"
#include <QList>
#include <QStringList>
#include <QWidget>
#include <memory>

class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;
class QYLFolderTreeVC;

class QYLFolderTreeVCDelegate {
public:
    virtual ~QYLFolderTreeVCDelegate() = default;
    // The chosen folder: after the picker has dismissed itself when it is the root of its
    // stack, at once when it is pushed (the opener pops it).
    virtual void QYLFolderTreeVCOnFinishMovingAndCopyFiles(QYLFolderTreeVC *picker, int actionType,
                                                            const QYLEntityFilePtr &folder) = 0;
    // Cancel. Without an override the picker dismisses itself.
    virtual void folderTreeVCDidCancel(QYLFolderTreeVC *picker);
};

// One row of the picker: a folder or a file, or a store's root with the store's own name.
struct QYLTreeNode {
    QYLEntityFilePtr file;
    QString nodeName;
    QString nodeImage;   // empty: the row's default image
    bool disabled = false;

    QYLTreeNode() = default;
    explicit QYLTreeNode(const QYLEntityFilePtr &entity)
        : file(entity), nodeName(entity ? entity->fileName() : QString()) {}
};
using QYLTreeNodePtr = std::shared_ptr<QYLTreeNode>;

class QYLFolderTreeVC : public QWidget {
    Q_OBJECT
public:
    explicit QYLFolderTreeVC(int fileAction, QWidget *parent = nullptr);

    int actionType() const { return m_action; }
    void setDelegate(QYLFolderTreeVCDelegate *delegate) { m_delegate = delegate; }
    QStringList filePaths() const { return m_paths; }
    void setFilePaths(const QStringList &paths) { m_paths = paths; }

    // The list: a back row first while a folder is entered, then one row per node.
    QTreeWidget *treeView() const { return m_tree; }
    QPushButton *doneButton() const { return m_done; }
    QPushButton *cancelButton() const { return m_cancel; }
    const QList<QYLTreeNodePtr> &data() const { return m_data; }
    const QList<QYLTreeNodePtr> &parentList() const { return m_parentList; }

    // Fills the list with the level under `parent`, or with the stores for none.
    void loadFolderWithParent(const QYLTreeNodePtr &parent);
    // Folders first, then by name, ascending and case-insensitive.
    static void sortArray(QYLEntityFileList &items, int sortType);
    // The image name of a file row for an extension (any case).
    static QString updateThumbImageWithType(const QString &extension);

    // The folder whose content is shown; none in the store list.
    QYLEntityFilePtr selectedFolder() const;
    void done();
    void cancel();
    // Removes the picker from the screen (its form sheet goes with it).
    void dismiss(bool animated);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void reloadRows();
    void rowClicked(QTreeWidgetItem *item);
    bool isRootOfStack() const;
    int m_action;
    QYLFolderTreeVCDelegate *m_delegate = nullptr;
    QStringList m_paths;
    QTreeWidget *m_tree;
    QPushButton *m_cancel;
    QPushButton *m_done;
    QList<QYLTreeNodePtr> m_data;
    QList<QYLTreeNodePtr> m_parentList;
    quint64 m_listing = 0;   // the level a cloud listing's answer belongs to
};
