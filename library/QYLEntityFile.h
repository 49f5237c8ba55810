#pragma once
// A file or folder of a store, as the launch and the open-in handling use it: an
// absolute path and the document type of its store (1 library, 2 cloud document
// container, 3 Dropbox, 4 Google Drive, 5 Box, 6 OneDrive).
#include <QDateTime>
#include <QString>
#include <memory>

class QYLEntityFile {
public:
    QYLEntityFile() = default;
    QYLEntityFile(const QString &path, int documentType) : m_path(path), m_documentType(documentType) {}

    QString path() const { return m_path; }
    void setPath(const QString &path) { m_path = path; }
    int documentType() const { return m_documentType; }
    void setDocumentType(int type) { m_documentType = type; }
    QDateTime lastOpenedDate() const { return m_lastOpened; }
    void setLastOpenedDate(const QDateTime &date) { m_lastOpened = date; }

    QString name() const;
    bool isFolder() const;

private:
    QString m_path;
    int m_documentType = 0;
    QDateTime m_lastOpened;
};

using QYLEntityFilePtr = std::shared_ptr<QYLEntityFile>;
