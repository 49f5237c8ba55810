#include "FakeCloudAccount.h"
#include "TestSupport.h"
#include "platform/QYLError.h"
#include <QFileInfo>

FakeCloudFileManager::FakeCloudFileManager() : QYLCloudFileManager(7) {}

QYLEntityFilePtr FakeCloudFileManager::entityOf(const Row &row) const
{
    auto file = std::make_shared<QYLCloudFile>(row.cloudPath, row.item.isDirectory);
    file->setFileID(row.item.fileID);
    file->setFileName(row.item.name);
    file->setParentID(row.item.parentID);
    file->setDocumentType(documentType());
    file->setSyncState(row.syncState);
    file->setPdfFile(!row.item.isDirectory && QFileInfo(row.item.name).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0);
    file->setTotalBytes(row.content.size());
    if (row.item.hasCacheData) file->setLocalFilePath(m_mirror.path() + row.cloudPath);
    return file;
}

QYLEntityFileList FakeCloudFileManager::listFiles(const QString &folder, int, int) const
{
    QYLEntityFileList list;
    for (const Row &row : m_rows)
        if (row.item.parentID == folder && row.item.syncStatus != 1) list << entityOf(row);
    std::sort(list.begin(), list.end(), [](const QYLEntityFilePtr &a, const QYLEntityFilePtr &b) { return a->fileID() < b->fileID(); });
    return list;
}

QYLCFileItemPtr FakeCloudFileManager::getFileItemByFileID(const QString &fileID) const
{
    const_cast<FakeCloudFileManager *>(this)->idLookups++;
    const auto it = m_rows.constFind(fileID);
    return it == m_rows.constEnd() ? nullptr : std::make_shared<QYLCFileItem>(it->item);
}

QYLEntityFilePtr FakeCloudFileManager::getFileItemByCloudPath(const QString &cloudPath) const
{
    if (cloudPath == QLatin1String("/")) {
        auto root = std::make_shared<QYLCloudFile>(QStringLiteral("/"), true);
        root->setFileID(QStringLiteral("/"));
        root->setDocumentType(documentType());
        return root;
    }
    for (const Row &row : m_rows)
        if (row.cloudPath == cloudPath) return entityOf(row);
    return nullptr;
}

QString FakeCloudFileManager::getFileCachePath(const QString &fileID) const
{
    if (fileID == QLatin1String("/")) return m_mirror.path();
    const auto it = m_rows.constFind(fileID);
    return it == m_rows.constEnd() ? QString() : m_mirror.path() + it->cloudPath;
}

bool FakeCloudFileManager::needDownloadContentOfFile(const QYLEntityFile &file) const
{
    const auto it = m_rows.constFind(file.fileID());
    return it == m_rows.constEnd() || !it->item.hasCacheData;
}

void FakeCloudFileManager::downloadPDFFileForDocumentURL(const QYLEntityFilePtr &file, const DownloadCompletion &completion,
                                                         const DownloadProgress &progress)
{
    m_downloading = file;
    m_completion = completion;
    m_progress = progress;
}

void FakeCloudFileManager::cancelActiveDownloading()
{
    ++cancels;
    m_completion = nullptr;
    m_progress = nullptr;
}

void FakeCloudFileManager::addFolder(const QString &id, const QString &parentID, const QString &cloudPath)
{
    Row row;
    row.item.fileID = id;
    row.item.parentID = parentID;
    row.item.name = QFileInfo(cloudPath).fileName();
    row.item.isDirectory = true;
    row.cloudPath = cloudPath;
    m_rows.insert(id, row);
}

void FakeCloudFileManager::addFile(const QString &id, const QString &parentID, const QString &cloudPath,
                                   const QByteArray &content, bool cached, qint64 syncState)
{
    Row row;
    row.item.fileID = id;
    row.item.parentID = parentID;
    row.item.name = QFileInfo(cloudPath).fileName();
    row.item.hasCacheData = cached;
    row.cloudPath = cloudPath;
    row.syncState = syncState;
    row.content = content;
    if (cached) TestSupport::writeFile(m_mirror.path() + cloudPath, content);
    m_rows.insert(id, row);
}

bool FakeCloudFileManager::finishDownload(bool passBackNone)
{
    if (!m_completion || !m_downloading) return false;
    auto it = m_rows.find(m_downloading->fileID());
    if (it == m_rows.end()) return false;
    if (m_progress) m_progress(m_downloading->path(), 0.5f);
    TestSupport::writeFile(m_mirror.path() + it->cloudPath, it->content);
    it->item.hasCacheData = true;
    it->syncState = 2;
    const DownloadCompletion completion = m_completion;
    m_completion = nullptr;
    m_progress = nullptr;
    completion(passBackNone ? nullptr : entityOf(*it), QYLError());
    return true;
}

bool FakeCloudFileManager::failDownload(int code)
{
    if (!m_completion) return false;
    const DownloadCompletion completion = m_completion;
    m_completion = nullptr;
    completion(m_downloading, QYLError(QStringLiteral("com.qylantha.cloud_error"), code, QStringLiteral("failed")));
    return true;
}
