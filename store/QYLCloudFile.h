#pragma once
// An item of a cloud account: `fileID` is its identifier in the account (its cloud path),
// `fileName` the name the user sees. Its local copy, when the mirror holds one, is what
// is read and what the cover is made of. Without a copy there is nothing on this machine to
// read: the reading path is empty (never the cloud path, which may name an unrelated local
// file) and there is no cover.
#include "store/QYLEntityFile.h"

class QYLCloudFile : public QYLEntityFile {
public:
    QYLCloudFile() = default;
    QYLCloudFile(const QString &path, bool isDirectory) : QYLEntityFile(path, isDirectory) {}
    QYLCloudFile(const QString &path, int) = delete;

    // The path of the cached copy in the account's mirror; empty while there is none.
    const QString &localFilePath() const { return m_localFilePath; }
    void setLocalFilePath(const QString &path) { m_localFilePath = path; }

    QString pdfFilePath() const override { return m_localFilePath; }
    QString readingPath() const override { return pdfFilePath(); }
    QImage thumbnailImage() const override;

private:
    QString m_localFilePath;
};
