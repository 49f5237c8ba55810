// QYLPDFPage's geometry (page space to view space and back) and its view of the document's
// text selection, on real PDF files.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using PdfFixtures::PageSpec;
using PdfFixtures::TextRun;

// The tests share a scheme: SetUp gives a fresh home, open() turns page specs into a real file and
// an opened document, and ChangeCounter watches that document's selection notices. Expected
// numbers are therefore worked out from the page boxes and text positions given in each test.
class PageGeometrySelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The home has to be renewed first, because the folders that open() writes into are made
        // for the home in force at that moment.
        TestSupport::freshHome();
        AppPaths::ensureFolders();
    }

    // Writes the pages to a new file and opens it. The number in the name goes up with each call,
    // so a second document in the same test doesn't overwrite the file of the first. The checks
    // are EXPECT, since a googletest ASSERT can't be used in a function that returns a value.
    QYLPDFDocumentPtr open(const QList<PageSpec> &pages)
    {
        PdfFixtures::DocumentSpec spec;
        spec.pages = pages;
        const QString path = AppPaths::documents() + QStringLiteral("/doc%1.pdf").arg(++m_count);
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        auto document = QYLPDFDocument::create(path);
        EXPECT_EQ(document->pageCount(), pages.size());
        return document;
    }

    // Counts "kQYLSelectionChange" of the document while alive.
    struct ChangeCounter {
        // The observer is limited to this document's notification object, so other documents don't
        // count. The callback keeps a pointer to this counter, which must therefore stay where it
        // was built. count is declared before token, so it is already 0 when the observer is
        // registered.
        explicit ChangeCounter(const QYLPDFDocumentPtr &document)
            : token(NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(kQYLSelectionChange),
                                                                    document->notificationObject(),
                                                                    [this](const QYLNotification &) { ++count; }))
        {
        }
        // Without the removal a later notice would call into a counter that no longer exists.
        ~ChangeCounter() { NotificationCenter::defaultCenter().removeObserver(token); }
        int count = 0;
        NotificationCenter::Token token;
    };

    int m_count = 0;
};

void expectPoint(const QPointF &p, double x, double y)
{
    EXPECT_NEAR(p.x(), x, 1e-3);
    EXPECT_NEAR(p.y(), y, 1e-3);
}

} // namespace

TEST_F(PageGeometrySelectionTest, PageTransformFollowsBoxAndRotation)
{
    // The first page keeps the default 612 by 792 box; the second has the same size but starts at
    // (100, 100), so a transform that forgets the box's origin is 100 off.
    auto document = open({ PageSpec().withRotation(90), PageSpec().withMediaBox(QRectF(100, 100, 612, 792)) });
    const auto turned = document->loadPage(0);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->pageRotate(), 90);
    // Turned by 90, the view is 792 wide and 612 high with y running down. A page point (x, y)
    // lands at (y, x), so (612, 0) comes out as (0, 612) and (0, 792) as (792, 0).
    expectPoint(turned->convertFromPagePoint(QPointF(0, 0), 1), 0, 0);
    expectPoint(turned->convertFromPagePoint(QPointF(612, 0), 1), 0, 612);
    expectPoint(turned->convertFromPagePoint(QPointF(0, 792), 1), 792, 0);
    // Extra rotations wrap: 90 + 360 acts as 90, 90 - 180 as 270.
    const QPointF probe(200, 300);
    const QPointF a = turned->pageCTM(1, 360).map(probe), b = turned->pageCTM(1, 0).map(probe);
    expectPoint(a, b.x(), b.y());
    // The two sums are 90 - 180 = -90 and 90 + 180 = 270, so the negative one has to be brought
    // into range before the turn is chosen.
    const QPointF c = turned->pageCTM(1, -180).map(probe), d = turned->pageCTM(1, 180).map(probe);
    expectPoint(c, d.x(), d.y());

    const auto shifted = document->loadPage(1);
    ASSERT_TRUE(shifted);
    // This box runs from 100 to 712 and from 100 to 892. Its upper left corner (100, 892) is the
    // view's origin, and the lower right corner (712, 100) is 612 to the right and 792 down.
    expectPoint(shifted->convertFromPagePoint(QPointF(100, 892), 1), 0, 0);
    expectPoint(shifted->convertFromPagePoint(QPointF(712, 100), 1), 612, 792);
}

TEST_F(PageGeometrySelectionTest, ConversionsGiveTheEngineNumbersAndRoundTrip)
{
    QList<PageSpec> pages;
    // The box is neither square nor placed at the origin, so swapped sides or a lost offset show
    // up at some rotation.
    for (int rotation : { 0, 90, 180, 270 })
        pages << PageSpec().withMediaBox(QRectF(20, 30, 500, 700)).withRotation(rotation);
    auto document = open(pages);
    const double zoom = 2.5;
    const QPointF point(123.25, 456.5);
    const QRectF rect(40, 50, 100, 60);
    for (int i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(pages[i].rotation);
        const auto page = document->loadPage(i);
        ASSERT_TRUE(page);
        QPointF enginePoint, engineBack;
        QRectF engineRect, engineRectBack;
        // The engine is used only inside the callback, and its results are copied to locals for
        // the comparison. The last argument, true, asks for the reverse direction, from view to
        // page.
        document->inPDFEngineThreadSafe([&](QYLPDFEngine &engine) {
            enginePoint = engine.transfromPoint(point, i, zoom, 0);
            engineBack = engine.transfromPoint(point, i, zoom, 0, true);
            engineRect = engine.transfromRect(rect, i, zoom, 0);
            engineRectBack = engine.transfromRect(rect, i, zoom, 0, true);
        });
        const QPointF p = page->convertFromPagePoint(point, zoom);
        EXPECT_NEAR(p.x(), enginePoint.x(), 1e-9);
        EXPECT_NEAR(p.y(), enginePoint.y(), 1e-9);
        // The same numbers are now read as a view point, so this direction is compared with the
        // engine independently of the forward result p.
        const QPointF q = page->convertToPagePoint(point, zoom);
        EXPECT_NEAR(q.x(), engineBack.x(), 1e-9);
        EXPECT_NEAR(q.y(), engineBack.y(), 1e-9);
        const QRectF r = page->convertFromPageRect(rect, zoom), rb = page->convertToPageRect(rect, zoom);
        for (auto [got, want] : { std::pair { r, engineRect }, std::pair { rb, engineRectBack } }) {
            EXPECT_NEAR(got.x(), want.x(), 1e-9);
            EXPECT_NEAR(got.y(), want.y(), 1e-9);
            EXPECT_NEAR(got.width(), want.width(), 1e-9);
            EXPECT_NEAR(got.height(), want.height(), 1e-9);
        }
        // There and back.
        expectPoint(page->convertToPagePoint(p, zoom), point.x(), point.y());
        // At 90 and 270 degrees the 100 by 60 rectangle becomes 150 by 250 in the view at zoom
        // 2.5, so the way back must swap the sides again as well as undo the zoom.
        const QRectF back = page->convertToPageRect(r, zoom);
        EXPECT_NEAR(back.x(), rect.x(), 1e-3);
        EXPECT_NEAR(back.y(), rect.y(), 1e-3);
        EXPECT_NEAR(back.width(), rect.width(), 1e-3);
        EXPECT_NEAR(back.height(), rect.height(), 1e-3);
    }
}

TEST_F(PageGeometrySelectionTest, SelectionRectanglesBelongToTheirPage)
{
    const auto text = [](const QList<TextRun> &runs) { return PageSpec().withContent(PdfFixtures::textContent(runs)); };
    auto document = open({ text({ { 10, 700, 20, "abc" }, { 10, 650, 20, "de" } }), text({ { 72, 700, 20, "xyz" } }),
                           text({ { 72, 700, 20, "q" } }) });
    auto p0 = document->loadPage(0), p1 = document->loadPage(1), p2 = document->loadPage(2);
    auto s = document->selection();
    ASSERT_TRUE(s && p0 && p1 && p2);

    // One page: two lines; the bound is the smallest box of both.
    s->startOnPage(0, 0);
    // The end 6 is larger than the five letters on the page, yet the text read back below is just
    // the letters, with nothing for the change of line.
    s->selectUpTo(0, 6);
    ASSERT_EQ(p0->numberOfSelectionRect(), 2);
    EXPECT_TRUE(p0->hasSelection());
    const QRectF r0 = p0->selectionRectAtIndex(0), r1 = p0->selectionRectAtIndex(1);
    // The right edge of the bound is expected from the first line, which holds only while "abc" is
    // wider than "de".
    ASSERT_GT(r0.width(), r1.width());
    const QRectF bound = p0->boundSelectionRect();
    EXPECT_DOUBLE_EQ(bound.left(), std::min(r0.left(), r1.left()));
    // Page space has y running up, while QRectF calls the smaller y its top. The lower line, r1,
    // therefore gives the top of the bound and the upper line, r0, its bottom.
    EXPECT_DOUBLE_EQ(bound.top(), r1.top());
    EXPECT_DOUBLE_EQ(bound.right(), r0.right());
    EXPECT_DOUBLE_EQ(bound.bottom(), r0.bottom());
    EXPECT_EQ(p0->extractSelectionText(), QStringLiteral("abcde"));
    // With two rectangles, 2 is the first index past the end; a bad index gives an empty rectangle
    // instead of failing.
    for (int outside : { -1, 2, 99 }) EXPECT_EQ(p0->selectionRectAtIndex(outside), QRectF());
    // Another page sees none of it.
    EXPECT_EQ(p1->numberOfSelectionRect(), 0);
    EXPECT_FALSE(p1->hasSelection());
    EXPECT_EQ(p1->selectionRectAtIndex(0), QRectF());
    EXPECT_EQ(p1->boundSelectionRect(), QRectF());

    // Across pages each page has its own rectangles, the later page's among them.
    s->selectUpTo(1, 2);
    EXPECT_EQ(p0->numberOfSelectionRect(), 2);
    EXPECT_EQ(p0->selectionRectAtIndex(0), r0);
    ASSERT_EQ(p1->numberOfSelectionRect(), 1);
    EXPECT_NEAR(p1->selectionRectAtIndex(0).x(), 72, 0.05);
    // The result carries one page number for each rectangle, hence two zeros for the two lines of
    // page 0.
    EXPECT_EQ(p0->selectionResult().pages, (QList<int> { 0, 0 }));
    EXPECT_EQ(p1->selectionResult().pages, (QList<int> { 1 }));
    EXPECT_EQ(p2->numberOfSelectionRect(), 0);
}

TEST_F(PageGeometrySelectionTest, SelectionNoticesOnlyWhenTheEndsMove)
{
    auto document = open({ PageSpec().withContent(PdfFixtures::textContent({ { 72, 700, 20, "abc def" } })) });
    auto page = document->loadPage(0);
    ASSERT_TRUE(page);
    // The counter has to exist before the first selection, or that notice would be missed.
    ChangeCounter changes(document);

    page->selectWordAtPoint(QPointF(80, 707));
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(page->extractSelectionText(), QStringLiteral("abc"));
    EXPECT_TRUE(page->isOverGlyphAtPoint(QPointF(80, 707)));
    EXPECT_FALSE(page->isOverGlyphAtPoint(QPointF(500, 100)));
    // The same word again: nothing moved, and the word selection posts anyway.
    page->selectWordAtPoint(QPointF(80, 707));
    EXPECT_EQ(changes.count, 2);

    // A start that leaves rectangle 0 where it is posts nothing; one that moves it posts.
    const int before = changes.count;
    // x = 72 is where the text begins, and the selected word already starts there, so the first
    // rectangle doesn't move.
    page->selectStartAtPoint(QPointF(72, 707));
    EXPECT_EQ(changes.count, before);
    // The end moves from "abc" to the end of the line and posts once; asking for the same end
    // again just below posts nothing.
    page->selectUpToPoint(QPointF(150, 707));
    EXPECT_EQ(changes.count, before + 1);
    EXPECT_EQ(page->extractSelectionText(), QStringLiteral("abc def"));
    page->selectUpToPoint(QPointF(150, 707));
    EXPECT_EQ(changes.count, before + 1);
    page->selectUpToPoint(QPointF(95, 707));
    EXPECT_EQ(changes.count, before + 2);
    // The end is still the one set at x = 95. Moving the start to 84 drops the "a" and leaves "b",
    // so a new start must not reset the end.
    page->selectStartAtPoint(QPointF(84, 707));
    EXPECT_EQ(changes.count, before + 3);
    EXPECT_EQ(page->extractSelectionText(), QStringLiteral("b"));

    // Clearing posts once from the document and once from the page; with nothing selected
    // the page still posts.
    page->clearSelection();
    // Three notices came from moving the ends and two from this clearing, which makes five; the
    // second clearing adds only one.
    EXPECT_EQ(changes.count, before + 5);
    EXPECT_FALSE(page->hasSelection());
    page->clearSelection();
    EXPECT_EQ(changes.count, before + 6);
}

// One thread keeps making pages and reading their size while the main thread changes the page
// list, so a size read halfway through a change would be counted in torn.
TEST_F(PageGeometrySelectionTest, PagesMadeWhilePagesAreInsertedAndRemovedReadWholeGeometry)
{
    auto document = open({ PageSpec(), PageSpec().withRotation(90), PageSpec() });
    std::atomic<bool> stop { false };
    std::atomic<int> made { 0 }, torn { 0 };
    std::thread maker([&] {
        while (!stop.load()) {
            // This count can be out of date before the loop ends, which is why newPage may give
            // nothing for the last index and the loop just goes on.
            const qint64 count = document->pageCount();
            for (qint64 i = 0; i < count; ++i) {
                const auto page = document->newPage(i);
                if (!page) continue;
                ++made;
                // The size is read once, so both tests below look at the same value. The page
                // rotated by 90 must also give 612 by 792, as the size is the unturned one.
                const QSizeF size = page->pageSize();
                // Every page of the file is US letter; a page that vanished meanwhile reads
                // as empty, never as anything else.
                if (!size.isEmpty() && size != QSizeF(612, 792)) ++torn;
            }
        }
    });
    // Each round adds one page and deletes one, so the count goes from 3 to 4 and back, and ends
    // at 3.
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(document->insertNewPageAfter(0, QString()));
        document->deletePage(1);
    }
    // The changes may be over before the other thread has done much; waiting for more than ten
    // pages keeps the check from passing on no evidence.
    TestSupport::waitFor([&] { return made.load() > 10; });
    stop = true;
    // The thread uses the locals by reference, so it must have ended before they go away and
    // before torn is final.
    maker.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(document->pageCount(), 3);
}
