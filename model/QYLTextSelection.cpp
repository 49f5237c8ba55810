/*
 * Turns points and caret numbers into a stored start and end, and that range into rectangles or
 * text. Points pass through findClosestGlyghOnPage, which loads the page and yields a caret; the
 * caret overloads of startOnPage and selectUpTo then check the order and store it. selectUpTo
 * loads the pages in the range and lets forEachRange hand their shares to fillResultRectsOnPage,
 * which also serves extractText. Text, boxes and lengths are cached per page in three parallel
 * lists, whose optionals may be dereferenced only after loadPage has run for a valid page.
 */
#include "model/QYLTextSelection.h"

#include "model/QYLPDFDocument.h"

#include <cmath>
#include <limits>

namespace {

// A rectangle without a glyph: line ends.
bool isEmptyBox(const QRectF &r)
{
    return r.x() == 0 && r.width() == 0;
}

// The bounding rectangle of both, zero-size ones included.
QRectF unionOf(const QRectF &a, const QRectF &b)
{
    // QRectF::united ignores a null rectangle, so the edges are compared by hand to let a box
    // without size still stretch the result.
    const double x0 = std::min(a.left(), b.left()), y0 = std::min(a.top(), b.top());
    const double x1 = std::max(a.right(), b.right()), y1 = std::max(a.bottom(), b.bottom());
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

// The common part, or nothing when they do not overlap with an area.
std::optional<QRectF> cut(const QRectF &r, const QRectF &box)
{
    const QRectF a = r.normalized(), b = box.normalized();
    const double x0 = std::max(a.left(), b.left()), y0 = std::max(a.top(), b.top());
    const double x1 = std::min(a.right(), b.right()), y1 = std::min(a.bottom(), b.bottom());
    // Boxes that merely touch give nothing, and so does a null box, such as the media box left
    // unset when the document is gone.
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

// Minimum edges inside, maximum edges outside.
bool inside(const QRectF &r, const QPointF &p)
{
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

} // namespace

QYLTextSelection::QYLTextSelection(const std::shared_ptr<QYLPDFDocument> &document) : m_document(document)
{
    const qint64 count = document ? document->pageCount() : 0;
    // Pages are indexed with int here, so a larger count is capped and a negative one becomes 0,
    // which makes validPage refuse every page.
    m_pageCount = static_cast<int>(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max()));
    m_coords.resize(m_pageCount);
    m_texts.resize(m_pageCount);
    m_length.resize(m_pageCount);
}

QString QYLTextSelection::pageText(int page) const
{
    if (!validPage(page) || !m_texts[page]) return QString();
    return *m_texts[page];
}

void QYLTextSelection::loadPage(int page)
{
    // A filled optional marks the page as loaded, even when its text is empty, so a page that
    // yielded nothing is not requested again.
    if (!validPage(page) || m_texts[page]) return;
    QString text;
    QList<QRectF> rects;
    if (const auto doc = document()) {
        doc->inPDFEngineThreadSafe([&](QYLPDFEngine &engine) {
            text = engine.extractTextFromPage(page, QStringLiteral("\n"), &rects);
        });
    }
    // Every unit has its rectangle; a short list (or none, without a document) leaves the
    // page without text rather than units without boxes.
    if (rects.size() < text.size()) {
        text.clear();
        rects.clear();
    }
    m_texts[page] = text;
    m_coords[page] = rects;
    m_length[page] = static_cast<int>(text.size());
}

int QYLTextSelection::findClosestGlyghOnPage(int page, const QPointF &point)
{
    if (!validPage(page)) return 0;
    loadPage(page);
    const QList<QRectF> &rects = *m_coords[page];
    int best = -1;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (int i = 0; i < m_length[page]; ++i) {
        const QRectF &r = rects[i];
        // Line ends have no place on the page; measuring to their box near x = 0 could make them
        // win for points at the left edge.
        if (isEmptyBox(r)) continue;
        const float dx = static_cast<float>(point.x() - r.x() - r.width() / 2);
        const float dy = static_cast<float>(point.y() - r.y() - r.height() / 2);
        const float distance = std::sqrt(dx * dx + dy * dy);
        // The strict comparison keeps the lower index when two centres are equally far away.
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    if (best < 0) return 0;
    // Left or right of the glyph's centre as the page is displayed.
    bool after = false;
    if (const auto doc = document()) {
        doc->inPDFEngineThreadSafe([&](QYLPDFEngine &engine) {
            const QRectF shown = engine.transfromRect(rects[best], page, 1, 0);
            const QPointF p = engine.transfromPoint(point, page, 1, 0);
            after = p.x() > shown.center().x();
        });
    }
    // With glyph 4 nearest, a point right of its displayed centre gives caret 5, otherwise caret
    // 4. After the last glyph this equals the page length, so callers must not use the result as
    // an index unchecked.
    return after ? best + 1 : best;
}

bool QYLTextSelection::isOverGlyphOnPage(int page, const QPointF &point)
{
    if (!validPage(page)) return false;
    int c = findClosestGlyghOnPage(page, point);
    const QList<QRectF> &rects = *m_coords[page];
    // A point in the right half of glyph 4 yields caret 5, whose own box does not contain it, so
    // the glyph before the caret is tried. The length test comes first because a caret at the
    // page's end has no box; on an empty page the index drops to -1.
    if (c == m_length[page] || !inside(rects[c], point)) c -= 1;
    if (c < 0) return false;
    return inside(rects[c], point);
}

int QYLTextSelection::resolveCaret(int page, int glyph)
{
    loadPage(page);
    const int length = m_length[page];
    // On a page of 10 units, -1 becomes 10 and -11 becomes 0; the clamp then brings -20 to 0 and
    // 25 to 10.
    if (glyph < 0) glyph = glyph + length + 1;
    return std::clamp(glyph, 0, length);
}

void QYLTextSelection::startOnPage(int page, const QPointF &point)
{
    if (!validPage(page)) return;
    startOnPage(page, findClosestGlyghOnPage(page, point));
}

void QYLTextSelection::startOnPage(int page, int glyph)
{
    if (!validPage(page)) return;
    const int g = resolveCaret(page, glyph);
    const bool endSet = m_endPage >= 0 && m_endGlyph >= 0;
    // Pairs compare the page first and the caret second, so a start on an earlier page passes
    // whatever its caret is.
    if (endSet && std::pair(page, g) >= std::pair(m_endPage, m_endGlyph)) return;
    m_startPage = page;
    m_startGlyph = g;
    // The rectangles still describe the old start, so selecting up to the unchanged end again
    // rebuilds them. The check above guarantees that selectUpTo accepts this end.
    if (endSet) selectUpTo(m_endPage, m_endGlyph);
}

void QYLTextSelection::selectUpTo(int page, const QPointF &point)
{
    if (!validPage(page)) return;
    selectUpTo(page, findClosestGlyghOnPage(page, point));
}

template <class Block> void QYLTextSelection::forEachRange(Block &&block)
{
    for (int p = m_startPage; p <= m_endPage; ++p) {
        if (!m_texts[p]) continue;
        // For a range from page 2, caret 5 to page 4, caret 3, the block gets page 2 from 5 to its
        // end, page 3 whole and page 4 with count 3. Pages with no units in the range are skipped.
        const int from = p == m_startPage ? m_startGlyph : 0;
        const int to = p == m_endPage ? std::min(m_endGlyph, m_length[p]) : m_length[p];
        if (to - from >= 1) block(p, from, to - from);
    }
}

void QYLTextSelection::selectUpTo(int page, int glyph)
{
    if (!validPage(page) || m_startPage < 0 || m_startGlyph < 0) return;
    const int g = resolveCaret(page, glyph);
    if (std::pair(page, g) <= std::pair(m_startPage, m_startGlyph)) return;
    // fillResultRectsOnPage appends, so the old rectangles must go first. This happens after the
    // checks, so that a refused request leaves the current result intact.
    resetSelection();
    m_endPage = page;
    m_endGlyph = g;
    // forEachRange passes over pages that are not loaded, so pages between start and end must be
    // loaded before it runs.
    for (int p = m_startPage; p <= m_endPage; ++p) loadPage(p);
    forEachRange([this](int p, int from, int n) { fillResultRectsOnPage(p, from, n, nullptr); });
}

void QYLTextSelection::fillResultRectsOnPage(int page, int glyphIndex, int length, QStringList *lines)
{
    if (!validPage(page) || glyphIndex < 0 || length < 1) return;
    loadPage(page);
    const QList<QRectF> &rects = *m_coords[page];
    const QString &text = *m_texts[page];
    const int end = std::min(glyphIndex + length, m_length[page]);
    QRectF mediaBox;
    if (const auto doc = document())
        doc->inPDFEngineThreadSafe([&](QYLPDFEngine &engine) { mediaBox = engine.pageMediaBox(page); });
    int i = glyphIndex;
    while (i < end) {
        if (isEmptyBox(rects[i])) {
            ++i;
            continue;
        }
        int last = i;
        while (last + 1 < end && !isEmptyBox(rects[last + 1])) ++last;
        // An empty box ends a run, so a run is normally one line. Its first and last boxes alone
        // set the rectangle; a run outside the media box adds neither a rectangle nor text.
        const std::optional<QRectF> r = cut(unionOf(rects[i], rects[last]), mediaBox);
        if (r) {
            if (lines) {
                lines->append(text.mid(i, last - i + 1));
            } else {
                QRectF shown = *r;
                // A selection ending inside a word ends where the next glyph begins.
                if (last + 1 == end && end < m_length[page]) {
                    // If the run's box spans 10 to 22 and the next glyph starts at 20, the right
                    // edge moves to 20. The index is valid because end is below the page length
                    // here.
                    const QRectF &next = rects[end];
                    if (!isEmptyBox(next) && next.x() > shown.left() && next.x() < shown.right())
                        shown.setRight(next.x());
                }
                m_result.pages.append(page);
                m_result.rects.append(shown);
                m_result.len += 1;
            }
        }
        i = last + 1;
    }
}

bool QYLTextSelection::isWordCharacter(int page, int index) const
{
    // Returning false outside the page is what stops the loops in wordAround at both ends of the
    // text.
    if (!validPage(page) || !m_texts[page] || index < 0 || index >= m_length[page]) return false;
    const QChar c = m_texts[page]->at(index);
    return c.isLetter() || c.isMark() || c.category() == QChar::Number_DecimalDigit;
}

std::pair<int, int> QYLTextSelection::wordAround(int page, const QPointF &point)
{
    // In "ab cd", caret 4 widens to 3 and 5, while caret 2, just after the b, gives 0 and 2.
    int start = findClosestGlyghOnPage(page, point);
    while (isWordCharacter(page, start - 1)) --start;
    int end = start;
    while (isWordCharacter(page, end)) ++end;
    return { start, end };
}

void QYLTextSelection::selectWordOnPage(int page, const QPointF &point)
{
    if (!validPage(page)) return;
    // An old end must be unset first, or startOnPage would refuse a word lying at or after it.
    clearSelection();
    const auto [start, end] = wordAround(page, point);
    startOnPage(page, start);
    selectUpTo(page, end);
}

void QYLTextSelection::selectUpToWordOnPage(int page, const QPointF &point)
{
    if (!validPage(page)) return;
    const auto [start, end] = wordAround(page, point);
    // Start and end are tested separately, so the selection grows in either direction and never
    // shrinks; a word already covered changes nothing. Without a selection both tests succeed, and
    // the start is set first because selectUpTo needs it.
    if (m_startGlyph < 0 || std::pair(page, start) < std::pair(m_startPage, m_startGlyph)) startOnPage(page, start);
    if (m_endGlyph < 0 || std::pair(page, end) > std::pair(m_endPage, m_endGlyph)) selectUpTo(page, end);
}

QString QYLTextSelection::extractText(const QString &separator)
{
    if (m_startPage < 0 || m_startGlyph < 0 || m_endPage < 0 || m_endGlyph < 0) return QString(QLatin1String(""));
    QStringList lines;
    // Passing a list collects text and leaves m_result untouched, so the shown rectangles survive.
    // Runs from different pages are joined with the same separator as lines.
    forEachRange([&](int p, int from, int n) { fillResultRectsOnPage(p, from, n, &lines); });
    return lines.join(separator);
}

void QYLTextSelection::resetSelection()
{
    m_result = TextSel();
}

void QYLTextSelection::clearSelection()
{
    resetSelection();
    // The cached page texts and boxes stay, so a new selection need not load them again.
    m_startPage = m_endPage = m_startGlyph = m_endGlyph = -1;
}
