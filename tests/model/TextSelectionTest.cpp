// The glyph-level selection over a document's pages, on files whose glyphs stand at known
// places (Helvetica 20 unless said: a and b 11.12 wide, c 10, d 11.12; boxes from 0.207 em
// below the baseline to 0.718 em above it).
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "model/QYLPDFDocument.h"
#include "platform/AppPaths.h"

#include <gtest/gtest.h>

namespace {

using PdfFixtures::TextRun;

PdfFixtures::PageSpec page(const QList<TextRun> &runs)
{
    return PdfFixtures::PageSpec().withContent(PdfFixtures::textContent(runs));
}

class TextSelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
    }

    QYLPDFDocumentPtr open(const QList<PdfFixtures::PageSpec> &pages)
    {
        PdfFixtures::DocumentSpec spec;
        spec.pages = pages;
        const QString path = AppPaths::documents() + QStringLiteral("/doc%1.pdf").arg(++m_count);
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        auto document = QYLPDFDocument::create(path);
        EXPECT_EQ(document->pageCount(), pages.size());
        return document;
    }

    static void expectRect(const QRectF &r, double x, double width)
    {
        EXPECT_NEAR(r.x(), x, 0.05);
        EXPECT_NEAR(r.width(), width, 0.05);
    }

    int m_count = 0;
};

// The centre of a's box on a line with its baseline at y.
QPointF centreOfA(double x, double baseline)
{
    return QPointF(x + 5.56, baseline - 0.207 * 20 + 0.925 * 20 / 2);
}

} // namespace

// Left or right of a glyph's centre as the page is displayed: on a page turned by 90
// degrees the displayed x runs along the page's y.
TEST_F(TextSelectionTest, NearestCaret)
{
    const QList<TextRun> runs = { { 72, 700, 20, "ab" }, { 72, 650, 20, "ad" } };
    const QPointF a = centreOfA(72, 700), lowerA = centreOfA(72, 650);
    // Right of both a's centres, as far from the upper a as from the lower one.
    const QPointF tie((a.x() + 2.5), (a.y() + lowerA.y()) / 2);
    struct Case {
        const char *name;
        int rotation;
        QPointF point;
        int caret;
    };
    const QList<Case> cases = {
        { "left of a", 0, a - QPointF(2, 0), 0 },
        { "right of a", 0, a + QPointF(2, 0), 1 },
        { "above a's centre", 0, a + QPointF(0, 2), 0 },
        { "right of the lower a", 0, lowerA + QPointF(2, 0), 4 },
        { "right of d", 0, QPointF(72 + 11.12 + 9, lowerA.y()), 5 },
        { "equally far from two glyphs: the earlier", 0, tie, 1 },
        { "turned: above a's centre is right of it", 90, a + QPointF(0, 2), 1 },
        { "turned: below a's centre is left of it", 90, a - QPointF(0, 2), 0 },
        { "turned: right of a's centre is neither", 90, a + QPointF(2, 0), 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = open({ page(runs).withRotation(c.rotation) });
        auto selection = document->newTextSelection();
        EXPECT_EQ(selection->findClosestGlyghOnPage(0, c.point), c.caret);
        EXPECT_EQ(selection->pageText(0), QStringLiteral("ab\nad\n"));
    }
}

TEST_F(TextSelectionTest, GlyphUnderAPointAndPagesWithoutText)
{
    auto document = open({ page({ { 72, 700, 20, "ab" } }), PdfFixtures::PageSpec() });
    auto selection = document->newTextSelection();
    EXPECT_TRUE(selection->isOverGlyphOnPage(0, QPointF(74, 702)));       // left part of a
    EXPECT_TRUE(selection->isOverGlyphOnPage(0, QPointF(81, 702)));       // right part of a
    EXPECT_TRUE(selection->isOverGlyphOnPage(0, QPointF(93, 712)));       // b, near its corner
    EXPECT_FALSE(selection->isOverGlyphOnPage(0, QPointF(74, 600)));      // below the line
    EXPECT_FALSE(selection->isOverGlyphOnPage(0, QPointF(94.5, 702)));    // just right of b

    // A page without text: caret 0 and nothing to select.
    EXPECT_EQ(selection->findClosestGlyghOnPage(1, QPointF(100, 100)), 0);
    EXPECT_FALSE(selection->isOverGlyphOnPage(1, QPointF(100, 100)));
    selection->selectWordOnPage(1, QPointF(100, 100));
    EXPECT_EQ(selection->selectionResult().len, 0);
    EXPECT_EQ(selection->extractText(QString()), QString());

    // Pages outside the document change nothing.
    selection->startOnPage(0, 0);
    for (const int p : { -1, 2, 100 }) {
        SCOPED_TRACE(p);
        EXPECT_EQ(selection->findClosestGlyghOnPage(p, QPointF(74, 702)), 0);
        EXPECT_FALSE(selection->isOverGlyphOnPage(p, QPointF(74, 702)));
        selection->startOnPage(p, 0);
        selection->selectUpTo(p, 1);
        selection->selectWordOnPage(p, QPointF(74, 702));
        EXPECT_EQ(selection->startPage(), 0);
        EXPECT_EQ(selection->startGlyph(), 0);
        EXPECT_EQ(selection->endPage(), -1);
    }
}

// Page 0 (media box 300 wide): "ab" from x 280, so b crosses the box's edge, and "cd".
// Page 1: a with b drawn over its right part, then the words x , y.
TEST_F(TextSelectionTest, SelectionsOnOnePage)
{
    auto document = open({ page({ { 280, 700, 20, "ab" }, { 72, 650, 20, "cd" } }).withMediaBox(QRectF(0, 0, 300, 792)),
                           page({ { 72, 700, 20, "a" }, { 80, 700, 20, "b" }, { 72, 650, 20, "x" }, { 92, 650, 20, "," },
                                  { 107.56, 650, 20, "y" } }) });
    auto s = document->newTextSelection();
    s->startOnPage(0, 0);
    ASSERT_EQ(s->pageText(0), QStringLiteral("ab\ncd\n"));

    // Two lines: a rectangle each, the first cut to the media box.
    s->selectUpTo(0, 5);
    ASSERT_EQ(s->selectionResult().len, 2);
    EXPECT_EQ(s->selectionResult().pages, (QList<int> { 0, 0 }));
    expectRect(s->selectionResult().rects[0], 280, 20);
    expectRect(s->selectionResult().rects[1], 72, 21.12);
    EXPECT_EQ(s->extractText(QStringLiteral("|")), QStringLiteral("ab|cd"));

    // Refused moves leave start, end and result as they are.
    struct Move {
        const char *name;
        bool start;
        int page, glyph;
    };
    const QList<Move> refused = {
        { "end onto the start", false, 0, 0 },
        { "start onto the end", true, 0, 5 },
        { "start past the end", true, 0, 6 },
        { "start on a later page", true, 1, 0 },
        { "start on a missing page", true, 7, 0 },
        { "end on a missing page", false, -1, 3 },
    };
    for (const Move &m : refused) {
        SCOPED_TRACE(m.name);
        m.start ? s->startOnPage(m.page, m.glyph) : s->selectUpTo(m.page, m.glyph);
        EXPECT_EQ(s->startGlyph(), 0);
        EXPECT_EQ(s->endGlyph(), 5);
        EXPECT_EQ(s->selectionResult().len, 2);
    }
    // Moving the start inside keeps the end.
    s->startOnPage(0, 3);
    ASSERT_EQ(s->selectionResult().len, 1);
    expectRect(s->selectionResult().rects[0], 72, 21.12);
    // Negative carets count from the end: -2 is before the last character (the line end).
    s->clearSelection();
    s->startOnPage(0, -7);
    EXPECT_EQ(s->startGlyph(), 0);
    s->selectUpTo(0, -2);
    EXPECT_EQ(s->endGlyph(), 5);
    EXPECT_EQ(s->extractText(QStringLiteral("|")), QStringLiteral("ab|cd"));

    // The end dragged to or before the start changes nothing.
    s->clearSelection();
    s->startOnPage(0, 3);
    s->selectUpTo(0, 3);
    s->selectUpTo(0, 1);
    EXPECT_EQ(s->endGlyph(), -1);
    EXPECT_EQ(s->selectionResult().len, 0);

    // Page 1: a selection ending inside a word ends where the overlapping next glyph begins.
    s->clearSelection();
    s->startOnPage(1, 0);
    ASSERT_EQ(s->pageText(1), QStringLiteral("ab\nx , y\n"));
    s->selectUpTo(1, 1);
    ASSERT_EQ(s->selectionResult().len, 1);
    expectRect(s->selectionResult().rects[0], 72, 8);
    // Without an overlap the box stays whole.
    s->selectUpTo(1, 2);
    ASSERT_EQ(s->selectionResult().len, 1);
    expectRect(s->selectionResult().rects[0], 72, 19.12);

    // Words: x alone; on the comma between two spaces only a start is left.
    s->selectWordOnPage(1, QPointF(75, 655));
    EXPECT_EQ(s->extractText(QString()), QStringLiteral("x"));
    s->selectWordOnPage(1, QPointF(96, 655));
    EXPECT_EQ(s->startGlyph(), 6);
    EXPECT_EQ(s->endGlyph(), -1);
    EXPECT_EQ(s->selectionResult().len, 0);
    EXPECT_EQ(s->extractText(QString()), QString());
    // Growing to a word keeps what was selected.
    s->selectWordOnPage(1, QPointF(75, 655));
    s->selectUpToWordOnPage(1, QPointF(110, 655));
    EXPECT_EQ(s->extractText(QString()), QStringLiteral("x , y"));
    s->selectUpToWordOnPage(1, QPointF(75, 705));
    EXPECT_EQ(s->startGlyph(), 0);
    EXPECT_EQ(s->endGlyph(), 8);
}

// Positions compare as (page, caret): from late on one page to early on the next selects
// the rest of the first page and the start of the second; the other way round nothing.
TEST_F(TextSelectionTest, SelectionsAcrossPages)
{
    const QByteArray line = "abcdefghij" "abcdefghij" "abcdefghij" "abcdefghij" "abcdefghij" "ABCDEFGHIJ";
    auto document = open({ page({ { 20, 700, 8, line } }), page({ { 72, 700, 20, "klmnop" } }) });
    auto s = document->newTextSelection();
    s->startOnPage(0, 50);
    s->selectUpTo(1, 3);
    ASSERT_EQ(s->selectionResult().len, 2);
    EXPECT_EQ(s->selectionResult().pages, (QList<int> { 0, 1 }));
    EXPECT_NEAR(s->selectionResult().rects[1].x(), 72, 0.05);
    EXPECT_EQ(s->extractText(QStringLiteral("\n")), QStringLiteral("ABCDEFGHIJ\nklm"));

    s->clearSelection();
    s->startOnPage(1, 3);
    s->selectUpTo(0, 50);
    EXPECT_EQ(s->endPage(), -1);
    EXPECT_EQ(s->selectionResult().len, 0);
    EXPECT_EQ(s->extractText(QStringLiteral("\n")), QString());

    // The document's own selection is one of these.
    ASSERT_TRUE(document->selection());
    document->selection()->startOnPage(0, 0);
    document->selection()->selectUpTo(0, 1);
    EXPECT_TRUE(document->hasSelection());
    document->clearSelection();
    EXPECT_FALSE(document->hasSelection());
    EXPECT_EQ(document->selection()->startPage(), -1);
}
