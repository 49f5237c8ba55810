// Page text and character boxes from the hybrid engine, and the text block under a point,
// on files whose glyphs stand at known places (Helvetica, whose widths are fixed).
#include "HybridEngineTestSupport.h"
#include "PdfFixtures.h"
#include "PDFEngines/QYLPDFHybridEngine.h"

#include <gtest/gtest.h>

using PdfFixtures::TextRun;

namespace {

// Helvetica's advance widths in 1/1000 em.
constexpr double kA = 556, kB = 556, kC = 500, kD = 556, kSpace = 278;

QYLPDFEnginePtr openText(const QList<PdfFixtures::PageSpec> &pages, PdfFixtures::PdfBuilder builder = {})
{
    PdfFixtures::DocumentSpec spec;
    spec.pages = pages;
    return HybridEngineTestSupport::openBytes(PdfFixtures::makePdf(spec, std::move(builder))).engine;
}

PdfFixtures::PageSpec page(const QList<TextRun> &runs)
{
    return PdfFixtures::PageSpec().withContent(PdfFixtures::textContent(runs));
}

void expectRect(const QRectF &r, double x, double width, const char *what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(r.x(), x, 0.05);
    EXPECT_NEAR(r.width(), width, 0.05);
}

} // namespace

// The word ab on one line, the words c and d on the next with a space after c only
// (half an em apart, which Poppler reads as a space).
TEST(EngineText, WordsSpacesAndLineEndsGiveOneRectanglePerCharacter)
{
    auto engine = openText({ page({ { 72, 700, 20, "ab" }, { 72, 650, 20, "c" }, { 92, 650, 20, "d" } }) });
    ASSERT_TRUE(engine);
    QList<QRectF> rects;
    const QString text = engine->extractTextFromPage(0, QStringLiteral("\n"), &rects);
    EXPECT_EQ(text, QStringLiteral("ab\nc d\n"));
    ASSERT_EQ(rects.size(), 7);
    // Helvetica: descent 0.207 em below the baseline, ascent 0.718 em above.
    const double em = 20;
    expectRect(rects[0], 72, kA * em / 1000, "a");
    expectRect(rects[1], 72 + kA * em / 1000, kB * em / 1000, "b");
    EXPECT_NEAR(rects[0].y(), 700 - 0.207 * em, 0.05);
    EXPECT_NEAR(rects[0].height(), (0.718 + 0.207) * em, 0.05);
    EXPECT_EQ(rects[2], QRectF()) << "line end";
    expectRect(rects[3], 72, kC * em / 1000, "c");
    EXPECT_NEAR(rects[3].y(), 650 - 0.207 * em, 0.05);
    // The space: zero size at the maximum x and minimum y of c's box.
    EXPECT_EQ(rects[4].size(), QSizeF(0, 0));
    EXPECT_NEAR(rects[4].x(), 72 + kC * em / 1000, 0.05);
    EXPECT_NEAR(rects[4].y(), rects[3].y(), 1e-9);
    EXPECT_FALSE(rects[4].x() == 0) << "the space is not a line end";
    expectRect(rects[5], 92, kD * em / 1000, "d");
    EXPECT_EQ(rects[6], QRectF()) << "line end";
    // Without an out-list, the same text.
    EXPECT_EQ(engine->extractTextFromPage(0, QStringLiteral("\n"), nullptr), text);
}

// Boxes are in page space whatever the page's rotation and box origin; a separator of
// several units has an empty rectangle for each.
TEST(EngineText, BoxesAreInPageSpaceOnTurnedAndMovedPages)
{
    struct Case {
        const char *name;
        PdfFixtures::PageSpec page;
    };
    const QList<TextRun> runs = { { 100, 300, 20, "ab" } };
    const QList<Case> cases = {
        { "plain", page(runs) },
        { "rotated 90", page(runs).withRotation(90) },
        { "rotated 270", page(runs).withRotation(270) },
        { "media box from 50,50", page(runs).withMediaBox(QRectF(50, 50, 500, 600)) },
        { "crop box", page(runs).withCropBox(QRectF(60, 200, 300, 300)) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = openText({ c.page });
        ASSERT_TRUE(engine);
        QList<QRectF> rects;
        EXPECT_EQ(engine->extractTextFromPage(0, QStringLiteral("\r\n"), &rects), QStringLiteral("ab\r\n"));
        ASSERT_EQ(rects.size(), 4);
        expectRect(rects[0], 100, kA * 20 / 1000, "a");
        EXPECT_NEAR(rects[0].y(), 300 - 0.207 * 20, 0.05);
        EXPECT_NEAR(rects[0].height(), 0.925 * 20, 0.05);
        expectRect(rects[1], 100 + kA * 20 / 1000, kB * 20 / 1000, "b");
        EXPECT_EQ(rects[2], QRectF());
        EXPECT_EQ(rects[3], QRectF());
    }
}

// A character outside the BMP (a /ToUnicode entry mapping X to U+1D400) takes two UTF-16
// units and two copies of its box, so the characters after it keep their own boxes.
TEST(EngineText, CharacterOutsideTheBMPKeepsLaterBoxesInPlace)
{
    PdfFixtures::PdfBuilder builder;
    const int font = builder.add(PdfFixtures::helveticaWithToUnicode(builder, 'X', "D835DC00"));
    auto engine = openText({ page({ { 72, 700, 20, "aXb", "F2" } }).withExtraFonts("/F2 " + PdfFixtures::ref(font)) },
                           builder);
    ASSERT_TRUE(engine);
    QList<QRectF> rects;
    const QString text = engine->extractTextFromPage(0, QStringLiteral("\n"), &rects);
    EXPECT_EQ(text, QStringLiteral("a") + QString::fromUcs4(U"\U0001D400") + QStringLiteral("b\n"));
    ASSERT_EQ(rects.size(), 5);
    constexpr double kX = 667;
    expectRect(rects[0], 72, kA * 20 / 1000, "a");
    expectRect(rects[1], 72 + kA * 20 / 1000, kX * 20 / 1000, "X, first unit");
    EXPECT_EQ(rects[2], rects[1]) << "X, second unit";
    expectRect(rects[3], 72 + (kA + kX) * 20 / 1000, kB * 20 / 1000, "b");
    EXPECT_EQ(rects[4], QRectF());
}

// Pages without text, pages that do not exist, and an engine whose Poppler document is
// not open.
TEST(EngineText, EmptyAndMissingPages)
{
    auto engine = openText({ PdfFixtures::PageSpec(), page({ { 72, 700, 20, "ab" } }) });
    ASSERT_TRUE(engine);
    for (const qint64 index : { qint64(0), qint64(2), qint64(-1), qint64(1000) }) {
        SCOPED_TRACE(index);
        QList<QRectF> rects { QRectF(1, 2, 3, 4) };
        const QString text = engine->extractTextFromPage(index, QStringLiteral("\n"), &rects);
        EXPECT_FALSE(text.isNull());
        EXPECT_TRUE(text.isEmpty());
        EXPECT_TRUE(rects.isEmpty());
        EXPECT_EQ(engine->textBlockAtPoint(QPointF(80, 705), index), QRectF());
    }

    // A wrong password leaves a failed Poppler document: no text, the out-list untouched.
    PdfFixtures::DocumentSpec spec;
    spec.pages = { page({ { 72, 700, 20, "ab" } }) };
    spec.encryption = PdfFixtures::Encryption { "secret", {}, -4 };
    auto locked = HybridEngineTestSupport::openBytes(PdfFixtures::makePdf(spec)).engine;
    ASSERT_TRUE(locked);
    EXPECT_FALSE(locked->tryToUnlockWithPassword(QStringLiteral("wrong")));
    QList<QRectF> rects { QRectF(1, 2, 3, 4) };
    EXPECT_TRUE(locked->extractTextFromPage(0, QStringLiteral("\n"), &rects).isNull());
    EXPECT_EQ(rects, QList<QRectF> { QRectF(1, 2, 3, 4) });
    EXPECT_EQ(locked->textBlockAtPoint(QPointF(80, 705), 0), QRectF());
    ASSERT_TRUE(locked->tryToUnlockWithPassword(QStringLiteral("secret")));
    EXPECT_EQ(locked->extractTextFromPage(0, QStringLiteral("\n"), nullptr), QStringLiteral("ab\n"));
}
// Blocks are searched flow by flow: the first block of a flow that holds the point counts,
// and a later flow's replaces it. The small x inside the big W's box reads after the W,
// in a flow of its own; two columns give a block each.
TEST(EngineText, TextBlockUnderAPoint)
{
    auto engine = openText({ page({ { 72, 700, 12, "alpha" }, { 72, 686, 12, "beta" }, { 350, 700, 12, "gamma" },
                                    { 350, 686, 12, "delta" }, { 72, 300, 200, "W" }, { 100, 350, 10, "x" },
                                    { 250, 430, 8, "zz" }, { 250, 420, 8, "yy" } }) });
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->extractTextFromPage(0, QStringLiteral("|"), nullptr), QStringLiteral("alpha|beta|gamma|delta|W|zz|yy|x|"));
    const auto near = [](const QRectF &a, const QRectF &b) {
        return std::abs(a.x() - b.x()) < 0.05 && std::abs(a.y() - b.y()) < 0.05 && std::abs(a.width() - b.width()) < 0.05
            && std::abs(a.height() - b.height()) < 0.05;
    };
    // W: 0.944 em wide; its block runs from the descent to the ascent.
    const QRectF w(72, 300 - 0.207 * 200, 0.944 * 200, 0.925 * 200);
    struct Case {
        const char *name;
        QPointF point;
        QRectF block;
    };
    const QList<Case> cases = {
        { "first column", { 80, 702 }, { 72, 686 - 0.207 * 12, 29.352, 14 + 0.925 * 12 } },
        { "second column", { 360, 690 }, { 350, 686 - 0.207 * 12, 40.008, 14 + 0.925 * 12 } },
        { "inside W only", { 150, 300 }, w },
        { "x inside W: the later flow's block", { 102, 352 }, { 100, 350 - 0.207 * 10, 5, 0.925 * 10 } },
        { "outside every block", { 500, 500 }, QRectF() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF found = engine->textBlockAtPoint(c.point, 0);
        EXPECT_TRUE(near(found, c.block)) << found.x() << ' ' << found.y() << ' ' << found.width() << ' ' << found.height();
    }
}
