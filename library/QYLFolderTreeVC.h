#pragma once
// The folder picker: the folders of the library (as its file manager lists them) as a tree,
// titled "Move to" (action 1) or "Copy to" (action 0), with Done and Cancel. Return and
// Enter are Done, Escape is Cancel; the tree has the keyboard when the picker shows.
#include "store/QYLEntityFile.h"
#include <QStringList>
#include <QWidget>

class QTreeWidget;
class QPushButton;
class QYLFolderTreeVC;

class QYLFolderTreeVCDelegate {
public:
    virtual ~QYLFolderTreeVCDelegate() = default;
    // Called after the picker has dismissed itself, with the chosen folder.
    virtual void QYLFolderTreeVCOnFinishMovingAndCopyFiles(QYLFolderTreeVC *picker, int actionType,
                                                            const QYLEntityFilePtr &folder) = 0;
    // Cancel. Without an override the picker dismisses itself.
    virtual void folderTreeVCDidCancel(QYLFolderTreeVC *picker);
};

class QYLFolderTreeVC : public QWidget {
    Q_OBJECT
public:
    explicit QYLFolderTreeVC(int fileAction, QWidget *parent = nullptr);

    int actionType() const { return m_action; }
    void setDelegate(QYLFolderTreeVCDelegate *delegate) { m_delegate = delegate; }
    QStringList filePaths() const { return m_paths; }
    void setFilePaths(const QStringList &paths) { m_paths = paths; }

    QTreeWidget *treeView() const { return m_tree; }
    // The folder chosen in the tree (the library's root when none is).
    QYLEntityFilePtr selectedFolder() const;
    void done();
    void cancel();
    // Removes the picker from the screen (its form sheet goes with it).
    void dismiss(bool animated);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void reload();
    int m_action;
    QYLFolderTreeVCDelegate *m_delegate = nullptr;
    QStringList m_paths;
    QTreeWidget *m_tree;
};
