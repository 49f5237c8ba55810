#pragma once
// A file or folder of a store, as the managers list and look it up: a small value object
// naming one item by path, name and identifier, with its store's document type and the few
// attributes the file browser shows. Setting a field changes nothing on disk; the managers
// do that and then update the entity.
//
// QYLFileItem is the entity the device's managers make. QYLCloudFile (QYLCloudFile.h) is an
// item of a cloud account.
#include "platform/graphics/QYLColor.h"
#include "store/QYLDocumentType.h"
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>

class QYLEntityFile;
using QYLEntityFilePtr = std::shared_ptr<QYLEntityFile>;
using QYLEntityFileList = QList<QYLEntityFilePtr>;

class QYLEntityFile {
public:
    // An empty entity (no path, type -1).
    QYLEntityFile() = default;
    // fileID = path = `path`, fileName its last component, pdfFile for a file whose
    // extension is "pdf" in any case; type -1, no tag.
    QYLEntityFile(const QString &path, bool isDirectory);
    // A document type is not a folder flag: say which one is meant.
    QYLEntityFile(const QString &path, int) = delete;
    virtual ~QYLEntityFile() = default;

    bool isDirectory() const { return m_isDirectory; }
    void setIsDirectory(bool v) { m_isDirectory = v; }
    QYLDocumentType documentType() const { return m_documentType; }
    void setDocumentType(QYLDocumentType t) { m_documentType = t; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool v) { m_selected = v; }
    bool isUbiquity() const { return m_isUbiquity; }
    void setIsUbiquity(bool v) { m_isUbiquity = v; }
    bool isPDFFile() const { return m_pdfFile; }
    void setPdfFile(bool v) { m_pdfFile = v; }
    bool isFavorite() const { return m_isFavorite; }
    void setIsFavorite(bool v) { m_isFavorite = v; }
    const QString &fileID() const { return m_fileID; }
    void setFileID(const QString &v) { m_fileID = v; }
    const QString &fileName() const { return m_fileName; }
    void setFileName(const QString &v) { m_fileName = v; }
    const QDateTime &lastModified() const { return m_lastModified; }
    void setLastModified(const QDateTime &v) { m_lastModified = v; }
    const QDateTime &lastOpened() const { return m_lastOpened; }
    void setLastOpened(const QDateTime &v) { m_lastOpened = v; }
    const QString &path() const { return m_path; }
    void setPath(const QString &v) { m_path = v; }
    qint64 totalBytes() const { return m_totalBytes; }
    void setTotalBytes(qint64 v) { m_totalBytes = v; }
    const QString &parentID() const { return m_parentID; }
    void setParentID(const QString &v) { m_parentID = v; }
    // 0 none (or a folder), 1 only in the cloud, 2 in the cloud with a cached copy,
    // 3 changed locally or waiting for upload.
    qint64 syncState() const { return m_syncState; }
    void setSyncState(qint64 v) { m_syncState = v; }
    const QString &rev() const { return m_rev; }
    void setRev(const QString &v) { m_rev = v; }
    // The colour tag; an invalid colour when the item has none.
    const QYLColor &coloredTag() const { return m_coloredTag; }
    void setColoredTag(const QYLColor &v) { m_coloredTag = v; }

    // Derived on every call.
    int type() const { return m_isDirectory ? 0 : 1; }   // 1 file, 0 folder
    QUrl fileURL() const { return QUrl::fromLocalFile(m_path); }
    QString parentPath() const;
    // `path` with the application's home folder written as "~".
    QString relativePath() const;
    virtual QString pdfFilePath() const { return m_path; }
    // The file to open for reading.
    virtual QString readingPath() const { return m_path; }
    QString description() const { return m_path; }
    // The file's cover; a null image for a plain entity.
    virtual QImage thumbnailImage() const { return QImage(); }
    // The parent folder's entity, asked of the manager of this entity's document type.
    QYLEntityFilePtr parentFolder() const;

    // `path` with the home folder written as "~" (unchanged outside it).
    static QString abbreviateHome(const QString &path);
    // A path beginning with "~" expanded with the home folder.
    static QString expandHome(const QString &path);

protected:
    // The lister's fast road: everything initWithPath would work out, given.
    QYLEntityFile(const QString &path, const QString &name, bool isDirectory, bool pdfFile);

private:
    bool m_isDirectory = false;
    QYLDocumentType m_documentType = QYLDocumentTypeUnassigned;
    bool m_selected = false;
    bool m_isUbiquity = false;
    bool m_pdfFile = false;
    bool m_isFavorite = false;
    QString m_fileID;
    QString m_fileName;
    QDateTime m_lastModified;
    QDateTime m_lastOpened;
    QString m_path;
    qint64 m_totalBytes = 0;
    QString m_parentID;
    qint64 m_syncState = 0;
    QString m_rev;
    QYLColor m_coloredTag = QYLColor::fromComponents(QYLColor::Model::Gray, {});
};

// The entity the device's managers (library, cloud container) make for their items.
class QYLFileItem : public QYLEntityFile {
public:
    QYLFileItem() = default;
    QYLFileItem(const QString &path, bool isDirectory) : QYLEntityFile(path, isDirectory) {}
    QYLFileItem(const QString &path, int) = delete;

    QString pdfFilePath() const override { return path(); }
    QString readingPath() const override { return pdfFilePath(); }
    // The cover the thumbnail queue keeps for pdfFilePath, read from disk on every call;
    // a null image while there is none.
    QImage thumbnailImage() const override;

private:
    friend class QYLFileManager;
    QYLFileItem(const QString &path, const QString &name, bool isDirectory, bool pdfFile)
        : QYLEntityFile(path, name, isDirectory, pdfFile) {}
};
