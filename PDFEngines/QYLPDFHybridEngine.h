#pragma once
// The engine every document uses. It keeps two views of one PDF file: a Poppler document,
// which serves every read of PDF objects and every structural write (annotations, forms,
// page tree) and saving, and a display engine (QYLPDFKitEngine, made by the engine
// manager), which serves the lock state, the page count, page geometry, tiles and the kit
// annotations that draw appearances. One password unlocks both.
//
// After a wrong password the Poppler document is a failed one: operations that need it
// answer nothing until a right password is given. A damaged file whose values nest too
// deep (a reference loop) makes the operation reading it answer nothing.
#include "PDFEngines/QYLPDFEngine.h"
#include "PDFEngines/QYLPDFKitEngine.h"

#include <QSet>
#include <memory>

class PDFDoc;
class PopplerDocumentEditor;

class QYLPDFHybridEngine : public QYLPDFEngine {
    struct PrivateTag { };

public:
    // The engine on `path`, or nullptr when Poppler cannot open the file, not even as an
    // encrypted document.
    static std::shared_ptr<QYLPDFHybridEngine> create(const QString &path);
    QYLPDFHybridEngine(const QString &path, PrivateTag);
    ~QYLPDFHybridEngine() override;

    bool isValidPDFFile() override;
    bool isLocked() override;
    bool tryToUnlockWithPassword(const QString &password) override;
    void reloadDocument() override;
    void reopenDocument() override;
    bool writePDFFile(const QString &outputPath, QYLError *error = nullptr) override;

    qint64 pageCount() override;
    QRectF pageMediaBox(qint64 page) override;
    int pageRotate(qint64 page) override;
    QImage newTileImageWithPageNo(qint64 page, const QRectF &tileRect, double zoom, int rotate) override;
    QString extractTextFromPage(qint64 page, const QString &lineSeparator, QList<QRectF> *coorOut) override;

    std::optional<QList<QYLIndirectObjectPtr>> annotationsFromPage(qint64 page) override;
    void addAnnot(qint64 page, const QList<QYLIndirectObjectPtr> &annotations) override;
    void updateChange(qint64 page, const QYLIndirectObjectPtr &annotation) override;
    void removeAnnotInPage(qint64 page, const QList<QYLIndirectObjectPtr> &annotations) override;

    int documentXRefEntryLength() override;
    QYLIndirectObjectPtr lookupPageRef(qint64 page) override;
    QYLLinkDestPtr lookupDestName(const QString &name) override;
    qint64 lookupPageNumberFromPageRef(const QYLIndirectObjectPtr &pageRef) override;
    using QYLPDFEngine::fetchObjectWithNum;
    QVariant fetchObjectWithNum(int num, int gen, bool recursion) override;
    QVariant getCatalog() override;
    QVariant getAcroFormDict() override;
    void updateChangeToAcroForm(const QVariant &acroForm) override;

    // Opens the Poppler document when it is not open (with the stored password), and
    // closes it.
    void beginAccessPopplerDocument();
    void endAccessPopplerDocument();
    // The Poppler document as it is (nullptr when absent; it may be a failed one), and the
    // editor over it (nullptr unless the document opened correctly).
    PDFDoc *popplerDocument() const { return m_popplerDocument.get(); }
    PopplerDocumentEditor *documentEditor() const { return m_editor.get(); }
    const QYLPDFKitEnginePtr &psEngine() const { return m_psEngine; }

private:
    struct FormContext;
    // The open, correct Poppler document (opened on demand), or nullptr.
    PDFDoc *usableDocument();
    bool pageExists(qint64 page);
    void openPopplerDocument();
    // Writes an annotation dictionary as the new content of its object; `keepValue` keeps
    // the stored /V whatever the model holds.
    void writeAnnotation(const QYLIndirectObjectPtr &annotation, bool keepValue);
    // The write-back of a form's field objects.
    void fetchOrUpdateObject(const QVariant &value, const FormContext &context);

    QYLPDFKitEnginePtr m_psEngine;
    std::unique_ptr<PDFDoc> m_popplerDocument;
    std::unique_ptr<PopplerDocumentEditor> m_editor;
    QString m_password;
};
