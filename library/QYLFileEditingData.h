#pragma once
// The selection of a file browser in editing mode: the selected entities in the order they
// were selected, identified by their fileID (two entity objects with the same ID are one
// entry), with the number of folders among them, and the rules of which edit commands the
// selection allows. Every change posts QYLFileSelectionChangeNotification (object: the
// model, through objectFor; no user info) on the default centre before the call returns,
// except init and an add of an entity already selected. Main thread only.
#include "store/QYLEntityFile.h"
#include <QHash>
#include <QStringList>

inline constexpr const char *QYLFileSelectionChangeNotification = "QYLFileSelectionChangeNotification";

class QYLFileEditingData {
public:
    QYLFileEditingData() = default;
    QYLFileEditingData(const QYLFileEditingData &) = delete;
    QYLFileEditingData &operator=(const QYLFileEditingData &) = delete;

    quint64 numberOfSelectedFiles() const { return quint64(m_selectedFileIDs.size()); }
    QYLEntityFileList selectedFiles() const;
    // None when the index is negative or not below the count.
    QYLEntityFilePtr fileObjectAtIndex(qint64 index) const;
    bool isSelectedFile(const QYLEntityFile &file) const { return m_map.contains(file.fileID()); }
    qint64 selectingFolderCount() const { return m_folderCount; }

    // The caller passes entities with distinct file IDs.
    void setSelectedFiles(const QYLEntityFileList &files);
    void addSelectedFile(const QYLEntityFilePtr &file);
    void removeSelectedFile(const QYLEntityFile &file);
    void clearSelection();
    // Changes nothing; observers read the rules again (after starring the selection).
    void markEditingStateChange();
    // In line with a fresh listing: entries still listed take the listed objects and keep
    // their order, the others leave; the folders are counted again. Posts in every case.
    void updateSelectionFromItem(const QYLEntityFileList &items);

    bool canCopy() const { return count() >= 1; }
    bool canMove() const { return count() >= 1; }
    bool canRename() const { return count() == 1; }
    bool canDelete() const { return count() >= 1; }
    bool canStar() const { return count() >= 1; }
    bool canColorTag() const { return count() >= 1; }
    bool canMailTo() const { return count() >= 1; }
    bool canUpload() const { return count() >= 1 && m_folderCount == 0; }
    bool canOpenIn() const;
    bool canCreateFolder() const { return true; }
    // The first selected entity is a favourite.
    bool isUnstarMode() const;

private:
    qsizetype count() const { return m_selectedFileIDs.size(); }
    void post();
    QStringList m_selectedFileIDs;
    QHash<QString, QYLEntityFilePtr> m_map;
    qint64 m_folderCount = 0;
};
