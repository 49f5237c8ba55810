#pragma once
// QYLTextSelection: a glyph-level text selection over a document. It loads a page's text
// and character rectangles (page space, one per UTF-16 unit) the first time the page is
// touched, maps points to carets, moves the selection's start and end, selects words and
// turns the selected range into rectangles and text.
//
// A caret is a position between characters of a page: 0 before the first, the page's
// length after the last. Positions compare as (page, caret) pairs in document order: the
// end always lies after the start; a request that would put it at or before the start
// (or the start at or after the end) changes nothing, as does a request for a page
// outside 0 ..< pageCount. Negative carets count from the end of the page (-1 is after the
// last character).
//
// Engine requests run through the document's inPDFEngineThreadSafe. The selection itself
// has no lock: one thread at a time uses it.
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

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
    explicit QYLTextSelection(const std::shared_ptr<QYLPDFDocument> &document);
    static std::shared_ptr<QYLTextSelection> create(const std::shared_ptr<QYLPDFDocument> &document)
    {
        return std::make_shared<QYLTextSelection>(document);
    }

    std::shared_ptr<QYLPDFDocument> document() const { return m_document.lock(); }
    int pageCount() const { return m_pageCount; }
    int startPage() const { return m_startPage; }
    int endPage() const { return m_endPage; }
    int startGlyph() const { return m_startGlyph; }
    int endGlyph() const { return m_endGlyph; }

    // The caret nearest to the point (loads the page); 0 for a page without glyphs.
    int findClosestGlyghOnPage(int page, const QPointF &point);
    // Whether the point lies on the glyph at or before the nearest caret.
    bool isOverGlyphOnPage(int page, const QPointF &point);
    void startOnPage(int page, const QPointF &point);
    void startOnPage(int page, int glyph);
    void selectUpTo(int page, const QPointF &point);
    void selectUpTo(int page, int glyph);
    // Selects the word (letters, marks, decimal digits) at the point; between two other
    // characters only the start is set.
    void selectWordOnPage(int page, const QPointF &point);
    // Grows the selection to cover the word at the point.
    void selectUpToWordOnPage(int page, const QPointF &point);
    // The selected text, the pieces of each line joined with `separator`.
    QString extractText(const QString &separator);
    // Appends the rectangles of the runs of non-empty boxes among `length` characters from
    // `glyphIndex`, each the union of its first and last box cut to the media box, to the
    // result; with `lines`, appends the runs' text there instead.
    void fillResultRectsOnPage(int page, int glyphIndex, int length, QStringList *lines);
    // Empties the result.
    void resetSelection();
    // Empties the result and unsets start and end.
    void clearSelection();
    // Replaced by the next change.
    const TextSel &selectionResult() const { return m_result; }

    // The loaded text of a page (empty while it is not loaded).
    QString pageText(int page) const;

private:
    bool validPage(int page) const { return page >= 0 && page < m_pageCount; }
    void loadPage(int page);
    // A caret of the page in 0 ..< length + 1, negative ones counted from the end.
    int resolveCaret(int page, int glyph);
    bool isWordCharacter(int page, int index) const;
    // The word around the nearest caret: [start, end).
    std::pair<int, int> wordAround(int page, const QPointF &point);
    // Calls `block(page, from, count)` for each page's part of the range.
    template <class Block> void forEachRange(Block &&block);

    std::weak_ptr<QYLPDFDocument> m_document;
    int m_pageCount = 0;
    QList<std::optional<QList<QRectF>>> m_coords;
    QList<std::optional<QString>> m_texts;
    QList<int> m_length;
    int m_startPage = -1;
    int m_endPage = -1;
    int m_startGlyph = -1;
    int m_endGlyph = -1;
    TextSel m_result;
};
using QYLTextSelectionPtr = std::shared_ptr<QYLTextSelection>;
