#pragma once
// Page actions: small records, each naming one page edit of a document and the pages it
// needs. The page screen queues the records of one command and applies them in order off
// the main thread. A record holds its document weakly: once the document is gone, it does
// nothing. execute() answers YES whatever the document did; the screen rebuilds its grid
// from the page count the document reports afterwards.
#include <QString>
#include <memory>

class QYLPDFDocument;

class QYLPageAction {
public:
    explicit QYLPageAction(const std::shared_ptr<QYLPDFDocument> &document) : m_document(document) {}
    virtual ~QYLPageAction() = default;

    virtual bool execute() { return true; }
    // How many pages the record adds or moves (the paste record: the pages copied).
    virtual qint64 afftectedPages() const { return 0; }
    std::shared_ptr<QYLPDFDocument> document() const { return m_document.lock(); }

private:
    std::weak_ptr<QYLPDFDocument> m_document;
};

using QYLPageActionPtr = std::shared_ptr<QYLPageAction>;

class QYLPageDeleteAction : public QYLPageAction {
public:
    QYLPageDeleteAction(const std::shared_ptr<QYLPDFDocument> &document, qint64 pageNo)
        : QYLPageAction(document), m_pageNo(pageNo) {}
    bool execute() override;
    qint64 afftectedPages() const override { return 1; }
    qint64 pageNo() const { return m_pageNo; }

private:
    qint64 m_pageNo;
};

class QYLPageRotationAction : public QYLPageAction {
public:
    // `rotationDegree` is the page's new absolute rotation, not a step.
    QYLPageRotationAction(const std::shared_ptr<QYLPDFDocument> &document, qint64 pageNo, qint64 rotationDegree)
        : QYLPageAction(document), m_pageNo(pageNo), m_rotationDegree(rotationDegree) {}
    bool execute() override;
    qint64 afftectedPages() const override { return 1; }
    qint64 pageNo() const { return m_pageNo; }
    qint64 rotationDegree() const { return m_rotationDegree; }
    void setRotationDegree(qint64 degrees) { m_rotationDegree = degrees; }

private:
    qint64 m_pageNo;
    qint64 m_rotationDegree;
};

class QYLPagePushAction : public QYLPageAction {
public:
    QYLPagePushAction(const std::shared_ptr<QYLPDFDocument> &document, qint64 fromPageNo, qint64 toPageNo)
        : QYLPageAction(document), m_fromPageNo(fromPageNo), m_toPageNo(toPageNo) {}
    bool execute() override;
    qint64 afftectedPages() const override { return 2; }
    qint64 fromPageNo() const { return m_fromPageNo; }
    qint64 toPageNo() const { return m_toPageNo; }

private:
    qint64 m_fromPageNo;
    qint64 m_toPageNo;
};

// The records that wait for a tap on the command cell: they insert after pageNoToInsert
// (-1: before the first page).
class QYLPageInsertingAction : public QYLPageAction {
public:
    QYLPageInsertingAction(const std::shared_ptr<QYLPDFDocument> &document, qint64 insertAfterPageNo)
        : QYLPageAction(document), m_pageNoToInsert(insertAfterPageNo) {}
    qint64 pageNoToInsert() const { return m_pageNoToInsert; }
    void setPageNoToInsert(qint64 page) { m_pageNoToInsert = page; }

private:
    qint64 m_pageNoToInsert;
};

class QYLPageInsertAction : public QYLPageInsertingAction {
public:
    // `templateName`: a template's file name in the resources; empty for a blank page.
    QYLPageInsertAction(const std::shared_ptr<QYLPDFDocument> &document, const QString &templateName,
                        qint64 insertAfterPageNo)
        : QYLPageInsertingAction(document, insertAfterPageNo), m_templateName(templateName) {}
    bool execute() override;
    qint64 afftectedPages() const override { return 1; }
    QString templateName() const { return m_templateName; }

private:
    QString m_templateName;
};

class QYLPagePasteAction : public QYLPageInsertingAction {
public:
    // Inserts every page of `pasteFile`; `pageCount` is what the user is shown.
    QYLPagePasteAction(const std::shared_ptr<QYLPDFDocument> &document, const QString &pasteFile, qint64 pageCount,
                       qint64 insertAfterPageNo)
        : QYLPageInsertingAction(document, insertAfterPageNo), m_templateName(pasteFile), m_pageCount(pageCount) {}
    bool execute() override;
    qint64 afftectedPages() const override { return m_pageCount; }
    QString pasteFile() const { return m_templateName; }

private:
    QString m_templateName;
    qint64 m_pageCount;
};
