#pragma once
// The record that copied pages leave on the clipboard: the path of the page file that holds
// them and the page numbers they had in their document. It travels as a keyed archive under
// the clipboard format below; reading it builds nothing but this record, its string and its
// list of page numbers.
#include "platform/KeyedArchiver.h"
#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

class QMimeData;

class QYLPagePasteData : public KeyedArchivable {
public:
    static const QString kPasteboardType;   // "com.kestrelon.qylantha.PasterBoard.Pages"
    static const QString kClassName;

    QString documentPath() const { return m_documentPath; }
    void setDocumentPath(const QString &path) { m_documentPath = path; }
    // Ascending, without repeats.
    QList<qint64> pageIndexs() const { return m_pageIndexs; }
    void setPageIndexs(const QList<qint64> &pages);

    std::shared_ptr<QYLPagePasteData> copy() const;

    QString archiveClassName() const override { return kClassName; }
    void encodeWithCoder(KeyedArchiver &coder) const override;

    QByteArray archivedData() const;
    // Null for bytes that are not an archive of exactly this record.
    static std::shared_ptr<QYLPagePasteData> fromArchivedData(const QByteArray &data);
    // The record on `mime` under the format, or null.
    static std::shared_ptr<QYLPagePasteData> fromMimeData(const QMimeData *mime);

    // The one page file copies go to: PasteBoard.pdf in the application's library folder.
    static QString pageFilePath();

private:
    QString m_documentPath;
    QList<qint64> m_pageIndexs;
};
using QYLPagePasteDataPtr = std::shared_ptr<QYLPagePasteData>;
