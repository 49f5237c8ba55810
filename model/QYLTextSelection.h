#pragma once
// QYLTextSelection: a glyph-level text selection over a document. This is its empty form:
// it is made over a document, holds no page text yet and never selects anything, so
// selectionResult stays empty and clearSelection only resets it.
#include <QList>
#include <QRectF>
#include <memory>

class QYLPDFDocument;

// The selected rectangles in page space; entry k of `pages` is the page of entry k of
// `rects`.
struct TextSel {
    int len = 0;
    QList<int> pages;
    QList<QRectF> rects;
};

class QYLTextSelection {
public:
    explicit QYLTextSelection(const std::shared_ptr<QYLPDFDocument> &document) : m_document(document) {}
    static std::shared_ptr<QYLTextSelection> create(const std::shared_ptr<QYLPDFDocument> &document)
    {
        return std::make_shared<QYLTextSelection>(document);
    }

    std::shared_ptr<QYLPDFDocument> document() const { return m_document.lock(); }
    const TextSel &selectionResult() const { return m_result; }
    // Empties the result.
    void clearSelection() { m_result = TextSel(); }

private:
    std::weak_ptr<QYLPDFDocument> m_document;
    TextSel m_result;
};
using QYLTextSelectionPtr = std::shared_ptr<QYLTextSelection>;
