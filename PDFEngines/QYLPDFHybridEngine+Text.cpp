// Text of a page as Poppler's text device lays it out, with boxes in page space.
#include "PDFEngines/PopplerAdditions/PopplerDocumentEditor.h"
#include "PDFEngines/QYLPDFHybridEngine.h"
#include "PDFEngines/QYLPDFValueConversion.h"

#include <poppler/PDFDoc.h>
#include <poppler/TextOutputDev.h>

namespace {

// Releases a text page taken from the device.
struct TextPageRelease {
    // A TextPage is reference counted, so the deleter gives its count back instead of deleting the
    // page outright.
    void operator()(TextPage *page) const
    {
        if (page) page->decRefCnt();
    }
};

// Poppler hands out two corners where QRectF wants a corner and a size: 10, 20, 40, 32 becomes a
// box at (10, 20), 30 wide and 12 high.
QRectF boxRect(double xMin, double yMin, double xMax, double yMax)
{
    return QRectF(xMin, yMin, xMax - xMin, yMax - yMin);
}

} // namespace

struct QYLPDFHybridEngine::TextLayout {
    std::unique_ptr<TextPage, TextPageRelease> page;
    // Text device space (72 dpi, y down, the page's rotation applied) → page space.
    QTransform toPageSpace;
};

// Null when the page does not exist, the device fails or it yields no text page; the callers then
// answer with no text or no block.
std::unique_ptr<QYLPDFHybridEngine::TextLayout> QYLPDFHybridEngine::layoutText(qint64 page)
{
    if (!pageExists(page)) return nullptr;
    PDFDoc *doc = m_popplerDocument.get();
    TextOutputDev device(nullptr, false, 0, false, false);
    if (!device.isOk()) return nullptr;
    // Poppler counts pages from 1 and this class from 0, hence the + 1. At 72 dpi a device unit is
    // one point, which matches the scale of 1 given to pageCTM below.
    doc->displayPage(&device, static_cast<int>(page) + 1, 72, 72, 0, false, true, false, nullptr, nullptr,
                     QYLNoAnnotationDisplayCallback, nullptr);
    auto layout = std::make_unique<TextLayout>();
    // takeText hands the page over, so the layout can outlive the device, which is gone on return.
    layout->page.reset(device.takeText());
    if (!layout->page) return nullptr;
    layout->toPageSpace = pageCTM(page, 1, 0).inverted();
    return layout;
}

QString QYLPDFHybridEngine::extractTextFromPage(qint64 page, const QString &lineSeparator, QList<QRectF> *coorOut)
{
    // Without a document the caller's list is left as it was; past this point it is overwritten,
    // if need be with an empty list.
    if (!usableDocument()) return QString();
    const std::unique_ptr<TextLayout> layout = layoutText(page);
    QString text(QLatin1String(""));
    QList<QRectF> rects;
    if (layout) {
        // Units of the text, counted first so that text and boxes are allocated once.
        qsizetype units = 0;
        for (const TextFlow *flow = layout->page->getFlows(); flow; flow = flow->getNext())
            for (const TextBlock *block = flow->getBlocks(); block; block = block->getNext())
                for (const TextLine *line = block->getLines(); line; line = line->getNext()) {
                    for (const TextWord *word = line->getWords(); word; word = word->getNext())
                        units += word->getLength() + (word->getSpaceAfter() ? 1 : 0);
                    units += lineSeparator.size();
                }
        // The count is a hint, not a limit: a character that needs a surrogate pair counts once
        // but takes two units, and the containers then grow.
        text.reserve(units);
        if (coorOut) rects.reserve(units);
        const QTransform &t = layout->toPageSpace;
        for (const TextFlow *flow = layout->page->getFlows(); flow; flow = flow->getNext()) {
            for (const TextBlock *block = flow->getBlocks(); block; block = block->getNext()) {
                for (const TextLine *line = block->getLines(); line; line = line->getNext()) {
                    for (const TextWord *word = line->getWords(); word; word = word->getNext()) {
                        // Box of the character read last, kept for the space after the word.
                        QRectF last;
                        for (int i = 0; i < word->getLength(); ++i) {
                            if (coorOut) {
                                double x0, y0, x1, y1;
                                word->getCharBBox(i, &x0, &y0, &x1, &y1);
                                last = t.mapRect(boxRect(x0, y0, x1, y1));
                            }
                            const char32_t u = *word->getChar(i);
                            // One rectangle per UTF-16 unit, so text and boxes stay aligned.
                            if (QChar::requiresSurrogates(u)) {
                                // U+1F600 becomes the units D83D and DE00, and its box goes into
                                // the list twice.
                                text.append(QChar(QChar::highSurrogate(u)));
                                text.append(QChar(QChar::lowSurrogate(u)));
                                if (coorOut) rects << last << last;
                            } else {
                                text.append(QChar(static_cast<char16_t>(u)));
                                if (coorOut) rects << last;
                            }
                        }
                        if (word->getSpaceAfter()) {
                            text.append(QLatin1Char(' '));
                            // The space gets a place but no size: after a last box of 6 by 10 at
                            // (100, 700) it is an empty one at (106, 700).
                            if (coorOut) rects << QRectF(last.right(), last.top(), 0, 0);
                        }
                    }
                    text.append(lineSeparator);
                    // Null boxes stand for the separator, one per unit, so that index i means the
                    // same character in text and list.
                    if (coorOut)
                        for (qsizetype i = 0; i < lineSeparator.size(); ++i) rects << QRectF();
                }
            }
        }
    }
    if (coorOut) *coorOut = std::move(rects);
    return text;
}

QRectF QYLPDFHybridEngine::textBlockAtPoint(const QPointF &point, qint64 page)
{
    if (!usableDocument()) return QRectF();
    const std::unique_ptr<TextLayout> layout = layoutText(page);
    if (!layout) return QRectF();
    QRectF found;
    for (const TextFlow *flow = layout->page->getFlows(); flow; flow = flow->getNext()) {
        for (const TextBlock *block = flow->getBlocks(); block; block = block->getNext()) {
            double x0, y0, x1, y1;
            block->getBBox(&x0, &y0, &x1, &y1);
            // The block is brought to page space, where the point is given, rather than the point
            // to device space.
            const QRectF r = layout->toPageSpace.mapRect(boxRect(x0, y0, x1, y1));
            if (r.contains(point)) {
                found = r;
                break;
            }
        }
    }
    return found;
}
