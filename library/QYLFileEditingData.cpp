/*
 * Keeps a selection as a list of IDs for the order, a hash from ID to entity for the lookup, and a
 * running count of folders. Each method that changes the selection brings all three into line
 * before it calls post, so that an observer reading the rules finds them consistent.
 */
#include "library/QYLFileEditingData.h"
#include "platform/NotificationCenter.h"

QYLEntityFileList QYLFileEditingData::selectedFiles() const
{
    QYLEntityFileList files;
    files.reserve(m_selectedFileIDs.size());
    for (const QString &id : m_selectedFileIDs) files << m_map.value(id);
    return files;
}

QYLEntityFilePtr QYLFileEditingData::fileObjectAtIndex(qint64 index) const
{
    // This also covers an empty selection: isUnstarMode and canOpenIn can ask for index 0 and test
    // the result for null.
    if (index < 0 || index >= count()) return nullptr;
    return m_map.value(m_selectedFileIDs.at(qsizetype(index)));
}

void QYLFileEditingData::setSelectedFiles(const QYLEntityFileList &files)
{
    m_selectedFileIDs.clear();
    m_map.clear();
    m_folderCount = 0;
    for (const QYLEntityFilePtr &file : files) {
        if (!file) continue;
        m_selectedFileIDs << file->fileID();
        m_map.insert(file->fileID(), file);
        if (file->isDirectory()) ++m_folderCount;
    }
    post();
}

void QYLFileEditingData::addSelectedFile(const QYLEntityFilePtr &file)
{
    // Without this check a repeated ID would appear twice in the list, and a folder would be
    // counted twice.
    if (!file || m_map.contains(file->fileID())) return;
    m_selectedFileIDs << file->fileID();
    m_map.insert(file->fileID(), file);
    if (file->isDirectory()) ++m_folderCount;
    post();
}

void QYLFileEditingData::removeSelectedFile(const QYLEntityFile &file)
{
    // The count follows the entry that was selected, not the object passed in.
    const QYLEntityFilePtr selected = m_map.take(file.fileID());
    m_selectedFileIDs.removeAll(file.fileID());
    // take gives null for an ID that was not selected, and then the count must stay as it is.
    if (selected && selected->isDirectory()) --m_folderCount;
    post();
}

void QYLFileEditingData::clearSelection()
{
    m_selectedFileIDs.clear();
    m_map.clear();
    m_folderCount = 0;
    post();
}

void QYLFileEditingData::markEditingStateChange() { post(); }

void QYLFileEditingData::updateSelectionFromItem(const QYLEntityFileList &items)
{
    QHash<QString, QYLEntityFilePtr> listed;
    for (const QYLEntityFilePtr &item : items)
        if (item) listed.insert(item->fileID(), item);   // a later entity with the same ID wins
    QStringList kept;
    for (const QString &id : std::as_const(m_selectedFileIDs)) {
        // With A, B and C selected and a listing of C, A, the selection becomes A, C: the old
        // order stays and B goes.
        const auto it = listed.constFind(id);
        if (it == listed.constEnd()) {
            m_map.remove(id);
            continue;
        }
        m_map.insert(id, it.value());
        kept << id;
    }
    m_selectedFileIDs = kept;
    // Counted afresh because the listed objects have replaced the selected ones.
    m_folderCount = 0;
    for (const QYLEntityFilePtr &file : std::as_const(m_map))
        if (file->isDirectory()) ++m_folderCount;
    post();
}

bool QYLFileEditingData::canOpenIn() const
{
    if (count() != 1) return false;
    const QYLEntityFilePtr only = fileObjectAtIndex(0);
    return only && !only->isDirectory();
}

// Only the first entry decides: a favourite followed by others that are not still gives Unstar. An
// empty selection gives Star.
bool QYLFileEditingData::isUnstarMode() const
{
    const QYLEntityFilePtr first = fileObjectAtIndex(0);
    return first && first->isFavorite();
}

void QYLFileEditingData::post()
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(QYLFileSelectionChangeNotification),
                                             NotificationCenter::objectFor(this));
}
