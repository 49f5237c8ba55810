#pragma once
// The page management screen of a document. So far an empty screen with its settings: the
// page actions come with page management.
#include "store/QYLEntityFile.h"
#include <QSize>
#include <QWidget>
#include <memory>

class QYLPDFDocument;

class QYLPageManagementController : public QWidget {
    Q_OBJECT
public:
    explicit QYLPageManagementController(const std::shared_ptr<QYLPDFDocument> &document, QWidget *parent = nullptr);

    void setThumbSize(const QSize &size) { m_thumbSize = size; }
    QSize thumbSize() const { return m_thumbSize; }
    void setSelectedPage(qint64 page) { m_selectedPage = page; }
    qint64 selectedPage() const { return m_selectedPage; }
    void setFile(const QYLEntityFilePtr &file) { m_file = file; }
    QYLEntityFilePtr file() const { return m_file; }

private:
    std::shared_ptr<QYLPDFDocument> m_document;
    QSize m_thumbSize;
    qint64 m_selectedPage = 0;
    QYLEntityFilePtr m_file;
};
