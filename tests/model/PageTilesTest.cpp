// Tiles of a page rendered with and without its annotations, the annotations drawn by spy
// drawers installed through the drawer factory, on real PDF files.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <QColor>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using PdfFixtures::PageSpec;

// What the spy drawers saw, in drawing order.
struct Drawn {
    QString subtype;
    // The last value handed to setSmoothType before the drawing, or 0 when the drawer was given
    // none.
    int smoothType = 0;
    QString contents;
    QString subject;
};

// Shared by all drawers of a test, which may run on a rendering thread while the test thread
// reads. Both methods take the mutex, so entries keep the order in which the drawings began.
class DrawLog {
public:
    void add(const Drawn &d)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_items.append(d);
    }
    // Hands over the entries and leaves the log empty, so a second call returns just what was
    // drawn since the first. Tests that render several tiles rely on this to tell them apart.
    QList<Drawn> take()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        QList<Drawn> items;
        items.swap(m_items);
        return items;
    }

private:
    std::mutex m_mutex;
    QList<Drawn> m_items;
};

// Fills the annotation's Rect in pure red and notes what it drew.
class SpyDrawer : public QYLAnnotationDrawer {
public:
    // The log is not owned: it belongs to the fixture and has to outlive every drawer.
    SpyDrawer(QYLPDFAnnotationPtr annotation, DrawLog *log) : m_annotation(std::move(annotation)), m_log(log) { }
    void drawInContext(QYLDrawingContext *context) override
    {
        const auto text = [&](const char *key) {
            return QYLPDFValue::content(m_annotation->objectForKey(QString::fromLatin1(key)));
        };
        // Contents and Subj are read one after the other at drawing time, so a change landing
        // between the two reads would show as a pair that differs.
        m_log->add({ m_annotation->subtypeName(), m_smooth, text("Contents"), text("Subj") });
        context->setFillColor(QYLColor::rgb(1, 0, 0));
        // Rect is filled in page coordinates as it stands, with no conversion here, so where the
        // red lands depends on the transform the caller gave the context.
        context->fillRect(QYLRectFromNumberArray(m_annotation->objectForKey(QStringLiteral("Rect"))).normalized());
    }
    void setRenderAnnotationInsideBounds(bool) override { }
    void setFlattenning(bool) override { }
    void setSmoothType(int type) override { m_smooth = type; }
    bool isMarkupDrawer() const override { return false; }
    bool isNeedDisplayInRect(const QRectF &) const override { return false; }

private:
    QYLPDFAnnotationPtr m_annotation;
    DrawLog *m_log;
    int m_smooth = 0;
};

// Installs spy drawers for the length of one test. The factory captures the fixture, so it has to
// be reset before the fixture and its log are gone.
class PageTilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        QYLDrawerFactory::setFactory(
            [this](const QYLPDFAnnotationPtr &a) { return std::make_shared<SpyDrawer>(a, &m_log); });
    }
    void TearDown() override { QYLDrawerFactory::setFactory({}); }

    // Writes the pages to a new numbered file and opens it. A failed write is an EXPECT, since
    // ASSERT cannot be used in a function that returns a value.
    QYLPDFDocumentPtr open(const QList<PageSpec> &pages)
    {
        PdfFixtures::DocumentSpec spec;
        spec.pages = pages;
        const QString path = AppPaths::documents() + QStringLiteral("/tiles%1.pdf").arg(++m_count);
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        return QYLPDFDocument::create(path);
    }

    static QStringList subtypes(const QList<Drawn> &drawn)
    {
        QStringList out;
        for (const Drawn &d : drawn) out << d.subtype;
        return out;
    }

    // The limits leave some room around the exact colours. White cannot pass as red, because its
    // green and blue are far above 60.
    static bool isRed(const QColor &c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }
    static bool isWhite(const QColor &c) { return c.red() > 240 && c.green() > 240 && c.blue() > 240; }

    DrawLog m_log;
    int m_count = 0;
};

} // namespace

// The six rectangles stand side by side, 10 points wide with 10 points between them, so one pixel
// at the middle of each tells whether that annotation was drawn.
TEST_F(PageTilesTest, AnnotationsAreDrawnByKindAndNeverLinksOrReplies)
{
    // Objects 5, 6, … in this order; the reply answers the square (object 5).
    auto document = open({ PageSpec()
                               .withAnnotation("<< /Type /Annot /Subtype /Square /Rect [10 10 20 20] >>")
                               .withAnnotation("<< /Type /Annot /Subtype /Link /Rect [30 10 40 20] >>")
                               .withAnnotation("<< /Type /Annot /Subtype /Text /IRT 5 0 R /Rect [50 10 60 20] >>")
                               .withAnnotation("<< /Type /Annot /Subtype /Ink /Rect [70 10 80 20] >>")
                               .withAnnotation("<< /Type /Annot /Subtype /Highlight /Rect [90 10 100 20] >>")
                               .withAnnotation("<< /Type /Annot /Subtype /Underline /Rect [110 10 120 20] >>") });
    auto page = document->loadPage(0);
    ASSERT_TRUE(page);
    const QRectF tile(0, 0, 200, 200);

    // Without annotations: the engine's picture, and no drawer is asked.
    QImage engineImage;
    // The reference picture comes straight from the engine for the same tile and zoom, and the
    // page's tile must equal it pixel by pixel.
    document->inPDFEngineThreadSafe(
        [&](QYLPDFEngine &engine) { engineImage = engine.newTileImageWithPageNo(0, tile, 1, 0); });
    const QYLTileImagePtr bare = page->newTileImage(tile, 1);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->tileRect(), tile);
    EXPECT_EQ(bare->zoomScale(), 1);
    EXPECT_EQ(QImage(*bare), engineImage);
    EXPECT_TRUE(m_log.take().isEmpty());

    // With them: markups, graphics, then the extra ones, in their list order.
    auto extra = QYLPDFAnnotation::create(QStringLiteral("Circle"));
    extra->setObject(QYLRectToNumberArray(QRectF(130, 10, 10, 10)), QStringLiteral("Rect"));
    const QYLTileImagePtr drawn = page->newTileImage(tile, 1, true, { extra });
    ASSERT_TRUE(drawn);
    EXPECT_EQ(subtypes(m_log.take()),
              (QStringList { "Highlight", "Underline", "Square", "Ink", "Circle" }));
    // Each drawing lands at its page rectangle: y up in the page, down in the tile.
    const QColor square = drawn->pixelColor(15, 200 - 15);
    // The tile covers page heights 0 to 200, so the middle of the square, page point (15, 15), is
    // looked for in column 15 and row 200 - 15 = 185.
    EXPECT_TRUE(isRed(square)) << square.name().toStdString();
    EXPECT_TRUE(isWhite(drawn->pixelColor(35, 200 - 15)));   // the link is not drawn
    EXPECT_TRUE(isWhite(drawn->pixelColor(55, 200 - 15)));   // nor the reply
    EXPECT_TRUE(isRed(drawn->pixelColor(135, 200 - 15)));

    // The page's own lists are left as they were: the drawers got copies.
    EXPECT_EQ(page->graphicAnnotations().size(), 2);
}

// Renders the same two annotations at several output sizes and checks which smooth type each
// drawer received.
TEST_F(PageTilesTest, InkIsSmoothedOnlyOnSmallTiles)
{
    auto document = open({ PageSpec().withAnnotation("<< /Type /Annot /Subtype /Ink /Rect [10 10 20 20] >>")
                               .withAnnotation("<< /Type /Annot /Subtype /Square /Rect [30 10 40 20] >>") });
    auto page = document->loadPage(0);
    ASSERT_TRUE(page);
    struct Case {
        QRectF tile;
        double zoom;
        int inkSmoothing;
    };
    // The cases stand on both sides of the limit: 300 by 300 still smooths ink, 512 by 256 does
    // not. The last one shows that output size counts, not the tile's own: 128 at zoom 4 is 512.
    const Case cases[] = {
        { QRectF(0, 0, 256, 256), 1, 2 },
        { QRectF(0, 0, 300, 300), 1, 2 },
        { QRectF(0, 0, 512, 256), 1, 0 },
        { QRectF(0, 0, 128, 128), 4, 0 },   // 512 x 512 points of output
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tile.width() * c.zoom);
        page->newTileImage(c.tile, c.zoom, true);
        // The log is emptied for each case, and the ASSERT on the subtypes makes sure that entries
        // 0 and 1 exist before they are read.
        const QList<Drawn> drawn = m_log.take();
        ASSERT_EQ(subtypes(drawn), (QStringList { "Ink", "Square" }));
        EXPECT_EQ(drawn[0].smoothType, c.inkSmoothing);
        EXPECT_EQ(drawn[1].smoothType, 0);
    }
}

TEST_F(PageTilesTest, RotatedPageDrawsAnnotationsWhereThePageShowsThem)
{
    // Turned by 90 degrees, the page's lower-left corner shows at the top-left.
    auto document = open({ PageSpec().withRotation(90).withAnnotation(
        "<< /Type /Annot /Subtype /Square /Rect [0 0 40 20] >>") });
    auto page = document->loadPage(0);
    ASSERT_TRUE(page);
    const QYLTileImagePtr image = page->newPageImageInZoom(1, true);
    ASSERT_TRUE(image);
    // The unturned page is 612 wide and 792 high; the quarter turn swaps the two.
    ASSERT_EQ(image->size(), QSize(792, 612));
    // Page x runs down the view, page y across it.
    EXPECT_TRUE(isRed(image->pixelColor(10, 30)));
    // The square is 40 long in page x and 20 in page y, so in the view it is 20 across and 40
    // down. (10, 30) is inside it and (30, 10) outside; with the axes not swapped, both answers
    // would be the other way round.
    EXPECT_TRUE(isWhite(image->pixelColor(30, 10)));
    EXPECT_TRUE(isWhite(image->pixelColor(700, 500)));
}

// The thumbnail is half the page's 612 by 792 size. The square fills the page's lower-left
// quarter, which becomes columns 0 to 153 and rows 198 to 396, so (50, 350) is red and (250, 50)
// stays white.
TEST_F(PageTilesTest, ThumbnailShowsThePage)
{
    auto document = open({ PageSpec().withAnnotation("<< /Type /Annot /Subtype /Square /Rect [0 0 306 396] >>") });
    const QImage thumb = document->newImageForThumbnailOfPageNumber(0, QSizeF(306, 396));
    ASSERT_FALSE(thumb.isNull());
    EXPECT_EQ(thumb.size(), QSize(306, 396));
    EXPECT_TRUE(isRed(thumb.pixelColor(50, 350)));
    EXPECT_TRUE(isWhite(thumb.pixelColor(250, 50)));
}

// Contents and Subj start equal and are changed together under the page's lock, so a drawing that
// saw two different values caught an annotation halfway through a change.
TEST_F(PageTilesTest, TileDrawsEachAnnotationWholeWhileTheMainThreadChangesThem)
{
    auto document = open({ PageSpec().withAnnotation(
        "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /Contents (v0) /Subj (v0) >>") });
    auto page = document->loadPage(0);
    ASSERT_TRUE(page);
    const QYLPDFAnnotationPtr listed = page->graphicAnnotations().value(0);
    ASSERT_TRUE(listed);

    std::atomic<bool> stop { false };
    std::atomic<int> tiles { 0 };
    // Until the join below, the checks are EXPECTs: an ASSERT would return early and destroy a
    // running std::thread, which ends the whole program.
    std::thread renderer([&] {
        while (!stop.load()) {
            page->newTileImage(QRectF(0, 0, 64, 64), 1, true);
            ++tiles;
        }
    });
    for (int i = 1; i <= 40; ++i) {
        const QString v = QStringLiteral("v%1").arg(i);
        {
            // Both writes share one lock, held to the end of this block. With a lock for each, a
            // tile could copy v5 in Contents beside v4 in Subj.
            auto lock = page->annotationLock();
            listed->setObject(v, QStringLiteral("Contents"));
            listed->setObject(v, QStringLiteral("Subj"));
        }
        EXPECT_TRUE(page->updateAnnotation(listed));
        // Adding and removing a circle each round also changes the page's lists while the renderer
        // goes through them.
        auto added = QYLPDFAnnotation::create(QStringLiteral("Circle"));
        added->setObject(QYLRectToNumberArray(QRectF(60, 10, 10, 10)), QStringLiteral("Rect"));
        EXPECT_TRUE(page->addAnnotation(added));
        EXPECT_TRUE(page->removeAnnotation(added));
    }
    // Let a few tiles follow the last change.
    const int seen = tiles.load();
    TestSupport::waitFor([&] { return tiles.load() > seen + 2; });
    stop = true;
    renderer.join();

    const QList<Drawn> drawn = m_log.take();
    ASSERT_FALSE(drawn.isEmpty());
    for (const Drawn &d : drawn) {
        // Circles may or may not have been caught by a tile, and they carry neither text.
        if (d.subtype != QLatin1String("Square")) continue;
        EXPECT_EQ(d.contents, d.subject);
    }
    // The last circle was removed before the wait, so the final entry is the square with the last
    // value.
    EXPECT_EQ(drawn.last().contents, QStringLiteral("v40"));
}

TEST_F(PageTilesTest, FormWidgetsDrawLastWithTheirAppearance)
{
    // A text field whose appearance fills its box in green, over a square the spy fills red.
    PdfFixtures::PdfBuilder b;
    // The box is 40 by 30, the size of the field's Rect, so the appearance fills the field without
    // scaling.
    const int appearance = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 40 30]", "0 1 0 rg 0 0 40 30 re f");
    const int field = b.reserve();
    b.set(field, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [20 20 60 50] /AP << /N "
                     + PdfFixtures::ref(appearance) + " >> >>");
    PdfFixtures::DocumentSpec spec;
    // One object is both field and widget, so it is listed in the form's Fields here and in the
    // page's Annots below.
    spec.extraCatalogEntries = "/AcroForm << /Fields [" + PdfFixtures::ref(field) + "] >>";
    const int square = b.add("<< /Type /Annot /Subtype /Square /Rect [0 0 100 100] >>");
    spec.pages[0].extraEntries = "/Annots [" + PdfFixtures::ref(square) + " " + PdfFixtures::ref(field) + "]";
    const QString path = AppPaths::documents() + QStringLiteral("/widgets.pdf");
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec, b));
    auto document = QYLPDFDocument::create(path);
    auto page = document->loadPage(0);
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->getPageWidget() && page->getPageWidget()->size() == 1);

    const QRectF tile(0, 0, 100, 100);
    const QYLTileImagePtr drawn = page->newTileImage(tile, 1, true);
    ASSERT_TRUE(drawn);
    // Page point (40, 35) is the middle of the field and (80, 80) lies in the square alone. Green
    // at the first shows that the widget was painted over the red.
    const QColor widget = drawn->pixelColor(40, 100 - 35), around = drawn->pixelColor(80, 100 - 80);
    EXPECT_TRUE(widget.green() > 200 && widget.red() < 60) << widget.name().toStdString();
    EXPECT_TRUE(isRed(around)) << around.name().toStdString();
    // Without annotations the widget is left out as well.
    EXPECT_TRUE(isWhite(page->newTileImage(tile, 1)->pixelColor(40, 100 - 35)));
}
