// The kit engine's page-number mapping: which kit page each engine page shows after page
// edits that are not saved yet, with the rotation the page tree gives it.
#include "EngineTestSupport.h"
#include "PDFEngines/QYLPSPDFEngine.h"
#include "platform/AppPaths.h"
#include "platform/pdf/PDFReaderDocument.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace EngineTestSupport;

namespace {

// Page i of the five-page file is (600 + 10 i) × (800 + 10 i); page j of the three-page
// template is (300 + 10 j) × (400 + 10 j), so every page is known by its size.
QSizeF sizeOfFilePage(int i) { return QSizeF(600 + 10 * i, 800 + 10 * i); }
// These sizes stay well below the smallest file page, 600 × 800, so a page of one file cannot pass
// for one of the other.
QSizeF sizeOfTemplatePage(int j) { return QSizeF(300 + 10 * j, 400 + 10 * j); }

// Makes one page per size, in order. The spec's page list is cleared first, so that the page count
// is exactly the number of sizes given.
QByteArray pagesOfSizes(const QList<QSizeF> &sizes)
{
    PdfFixtures::DocumentSpec spec;
    spec.pages.clear();
    for (const QSizeF &s : sizes) spec.pages << PdfFixtures::PageSpec().withSize(s);
    return PdfFixtures::makePdf(spec);
}

QString fivePageFile()
{
    QList<QSizeF> sizes;
    for (int i = 0; i < 5; ++i) sizes << sizeOfFilePage(i);
    return writeTempPdf(pagesOfSizes(sizes), QStringLiteral("five.pdf"));
}

QString threePageTemplate()
{
    QList<QSizeF> sizes;
    for (int j = 0; j < 3; ++j) sizes << sizeOfTemplatePage(j);
    return writeTempPdf(pagesOfSizes(sizes), QStringLiteral("three.pdf"));
}

// Reduces the mapping to its kit page numbers. A missing mapping and an empty one both give an
// empty list, so a test that must tell them apart has to ask the engine itself.
QList<qint64> kitPages(const QYLPSPDFEngine &engine)
{
    QList<qint64> out;
    if (!engine.pageNumberMappingArray()) return out;
    for (const auto &e : *engine.pageNumberMappingArray()) out << e.kitPage;
    return out;
}

// The size of the kit page `k` of the five-page file with the three-page template appended.
QSizeF sizeOfKitPage(qint64 k) { return k < 5 ? sizeOfFilePage(int(k)) : sizeOfTemplatePage(int(k - 5)); }

} // namespace

// Applies each edit to a newly opened engine and checks the mapping, then checks through the page
// sizes that every engine page really shows the page it maps to. Kit pages keep their numbers
// during edits: 0 to 4 are the file's and inserted ones follow from 5, so an edit only changes
// their order in the list.
TEST(PageMapping, EditsRearrangeTheMapping)
{
    const QString file = fivePageFile();
    const QString three = threePageTemplate();
    struct Case {
        const char *name;
        std::function<void(QYLPSPDFEngine &)> edit;
        QList<qint64> mapping;
    };
    const QList<Case> cases = {
        { "as opened", [](QYLPSPDFEngine &) {}, { 0, 1, 2, 3, 4 } },
        { "delete 1", [](QYLPSPDFEngine &e) { EXPECT_TRUE(e.deletePage(1)); }, { 0, 2, 3, 4 } },
        { "delete the last", [](QYLPSPDFEngine &e) { EXPECT_TRUE(e.deletePage(4)); }, { 0, 1, 2, 3 } },
        { "move 0 to 3", [](QYLPSPDFEngine &e) { EXPECT_TRUE(e.pushPagesFrom(0, 3)); }, { 1, 2, 3, 0, 4 } },
        { "move 4 to 0", [](QYLPSPDFEngine &e) { EXPECT_TRUE(e.pushPagesFrom(4, 0)); }, { 4, 0, 1, 2, 3 } },
        { "move 2 to 2", [](QYLPSPDFEngine &e) { e.pushPagesFrom(2, 2); }, { 0, 1, 2, 3, 4 } },
        { "insert 3 pages at 1",
          [three](QYLPSPDFEngine &e) { EXPECT_EQ(e.insertPagesFromPDFFileAtPath(three, 1), 3u); },
          { 0, 5, 6, 7, 1, 2, 3, 4 } },
        { "insert 3 pages at the end",
          [three](QYLPSPDFEngine &e) { EXPECT_EQ(e.insertPagesFromPDFFileAtPath(three, 5), 3u); },
          { 0, 1, 2, 3, 4, 5, 6, 7 } },
        { "insert, then delete and move",
          [three](QYLPSPDFEngine &e) {
              // The mapping goes from 0 1 2 3 4 to 0 5 6 7 1 2 3 4.
              EXPECT_EQ(e.insertPagesFromPDFFileAtPath(three, 1), 3u);
              // Index 2 counts in the edited list, so this removes kit page 6, not page 2 of the
              // file: 0 5 7 1 2 3 4 remains.
              EXPECT_TRUE(e.deletePage(2));
              // The target is the index the page has afterwards. Kit page 0 ends up last, at index
              // 6.
              EXPECT_TRUE(e.pushPagesFrom(0, 6));
          },
          { 5, 7, 1, 2, 3, 4, 0 } },
        { "a blank page at 0", [](QYLPSPDFEngine &e) { EXPECT_TRUE(e.insertPageWithPDFTemplateAtPath({}, QRectF(0, 0, 200, 100), 0, 0)); },
          { 5, 0, 1, 2, 3, 4 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, so that edits do not add up from one row to the next.
        QYLPSPDFEngine engine(file);
        c.edit(engine);
        EXPECT_EQ(kitPages(engine), c.mapping);
        // The loop below reads c.mapping[p] for each engine page, so a differing count has to stop
        // the test first.
        ASSERT_EQ(engine.pageCount(), c.mapping.size());
        // Every engine page shows the kit page it maps to.
        for (qint64 p = 0; p < engine.pageCount(); ++p) {
            EXPECT_EQ(engine.deMappingPageNumber(p), c.mapping[p]);
            // Kit page 5 is the template's first page in the insert cases but the 200 × 100 blank
            // page in the last one. The case name decides which, so renaming that case needs a
            // change here too.
            const QRectF shown = c.mapping[p] == 5 && QByteArray(c.name).startsWith("a blank")
                ? QRectF(0, 0, 200, 100)
                : QRectF(QPointF(0, 0), sizeOfKitPage(c.mapping[p]));
            EXPECT_EQ(engine.pageMediaBox(p), shown) << "page " << p;
        }
    }
}

TEST(PageMapping, AnEditedRotationSurvivesAnAppendAndAReload)
{
    const QString file = fivePageFile();
    QYLPSPDFEngine engine(file);
    ASSERT_TRUE(engine.rotatePageAtIndex(1, 90));
    EXPECT_EQ(engine.pageRotate(1), 90);
    EXPECT_EQ(engine.pageRotate(0), 0);
    const QImage before = engine.newTileImageWithPageNo(1, QRectF(QPointF(0, 0), sizeOfFilePage(1)), 1, 0);
    // Turned a quarter: the tile of the whole page is as wide as the page is high.
    EXPECT_EQ(before.size() / before.devicePixelRatio(), QSize(810, 610));

    // Appending makes the kit read its page information again from disk.
    ASSERT_EQ(engine.insertPagesFromPDFFileAtPath(threePageTemplate(), 0), 3u);
    // Three pages went in before it, so the page turned as number 1 is now number 4.
    EXPECT_EQ(engine.pageRotate(4), 90);
    engine.reloadDocument();
    EXPECT_EQ(engine.pageRotate(4), 90);
    // The kit document is still asked for page 1, because the insertion changed only the engine's
    // numbering.
    EXPECT_EQ(engine.psDocument()->pageInfoForPage(1)->pageRotation(), 90u);
    const QImage after = engine.newTileImageWithPageNo(4, QRectF(QPointF(0, 0), sizeOfFilePage(1)), 1, 0);
    EXPECT_EQ(after.size() / after.devicePixelRatio(), QSize(810, 610));
    // Page information the kit reads afresh holds the file's rotation; the kept one goes back
    // on it before the page is measured or drawn.
    engine.psDocument()->pageInfoForPage(1)->setPageRotation(0);
    const QImage fresh = engine.newTileImageWithPageNo(4, QRectF(QPointF(0, 0), sizeOfFilePage(1)), 1, 0);
    EXPECT_EQ(fresh.size() / fresh.devicePixelRatio(), QSize(810, 610));
    // Drawing put the kept rotation back; the 0 set on the kit page above did not replace it.
    EXPECT_EQ(engine.pageRotate(4), 90);
    // The rotation travels with its page.
    ASSERT_TRUE(engine.pushPagesFrom(4, 0));
    // The list was 5 6 7 0 1 2 3 4 and is now 1 5 6 7 0 2 3 4. Index 4 holds the file's unturned
    // page 0.
    EXPECT_EQ(engine.pageRotate(0), 90);
    EXPECT_EQ(engine.pageRotate(4), 0);
    // A page turned back to 0 stays at 0 after a reload too.
    ASSERT_TRUE(engine.rotatePageAtIndex(0, 0));
    engine.reloadDocument();
    EXPECT_EQ(engine.pageRotate(0), 0);
}

// Inserts one page at index 2 from four kinds of template, and checks the page shown, the
// temporary files made, and that these files are gone once the engine is.
TEST(PageMapping, TemplatePagesAndBlankPages)
{
    const QString file = fivePageFile();
    const QString three = threePageTemplate();
    // Only reserves a path with the right ending; the PNG is saved over the empty file below.
    const QString image = writeTempPdf(QByteArray(), QStringLiteral("stamp.png"));
    {
        QImage png(20, 10, QImage::Format_RGB32);
        png.fill(Qt::red);
        ASSERT_TRUE(png.save(image, "PNG"));
    }
    // The origin is off zero and the width has a fraction, so a box that was moved or rounded
    // would be noticed.
    const QRectF box(10, 20, 300.5, 400);
    struct Case {
        const char *name;
        QString templatePath;
        int rotate;
        QRectF shownBox;      // the new page's rectangle
        int shownRotation;
        // One file is either the template's copy or the blank page. The image needs both: its copy
        // cannot be used as a PDF, so a blank page is made as well.
        int tempFiles;        // files the engine made
    };
    const QList<Case> cases = {
        { "a multi-page template shows its first page", three, 0, QRectF(QPointF(0, 0), sizeOfTemplatePage(0)), 0, 1 },
        { "a blank page has the box and the rotation", QString(), 90, box, 90, 1 },
        { "a template that cannot be copied gives a blank page", QStringLiteral("/no/such/template.pdf"), 270, box, 270, 1 },
        { "an image template gives a blank page; its copy goes too", image, 0, box, 0, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList made;
        {
            QYLPSPDFEngine engine(file);
            ASSERT_TRUE(engine.insertPageWithPDFTemplateAtPath(c.templatePath, box, c.rotate, 2));
            EXPECT_EQ(engine.pageCount(), 6);
            EXPECT_EQ(kitPages(engine), (QList<qint64> { 0, 1, 5, 2, 3, 4 }));
            // A usable template is appended whole, 5 + 3 = 8 kit pages, although only its first
            // page is mapped. A blank page adds one.
            EXPECT_EQ(engine.psDocument()->pageCount(), c.templatePath == three ? 8u : 6u);
            EXPECT_EQ(engine.pageMediaBox(2), c.shownBox);
            EXPECT_EQ(engine.pageRotate(2), c.shownRotation);
            EXPECT_EQ(engine.pageMediaBox(3), QRectF(QPointF(0, 0), sizeOfFilePage(2)));
            // Taken while the engine lives, because the same list is needed after it has been
            // destroyed to see that the files were removed.
            made = engine.tempPDFFiles();
            EXPECT_EQ(made.size(), c.tempFiles);
            for (const QString &f : made) {
                EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
                EXPECT_TRUE(f.startsWith(QDir(AppPaths::tmp()).absolutePath())) << f.toStdString();
                EXPECT_TRUE(f.endsWith(QStringLiteral(".pdf")));
            }
            // A page the kit cannot read is no source of the kit document.
            EXPECT_EQ(engine.psDocument()->files().size(), 2);
        }
        for (const QString &f : made) EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
    }
}

TEST(PageMapping, ALockedFileCountsNoPagesUntilUnlocked)
{
    PdfFixtures::DocumentSpec spec;
    // The middle page has a size of its own, so the box checked after unlocking shows that the
    // right page was read.
    spec.pages = { PdfFixtures::PageSpec(), PdfFixtures::PageSpec().withSize({ 500, 500 }), PdfFixtures::PageSpec() };
    spec.encryption = PdfFixtures::Encryption { "secret", "owner", -4 };
    const QString path = writeTempPdf(PdfFixtures::makePdf(spec), QStringLiteral("locked.pdf"));

    QYLPSPDFEngine engine(path);
    EXPECT_TRUE(engine.isLocked());
    EXPECT_TRUE(engine.isValidPDFFile());
    EXPECT_EQ(engine.pageCount(), 0);
    // Asked directly, since kitPages() would give an empty list for a mapping without pages as
    // well.
    EXPECT_FALSE(engine.pageNumberMappingArray().has_value());
    EXPECT_FALSE(engine.tryToUnlockWithPassword(QStringLiteral("wrong")));
    EXPECT_EQ(engine.pageCount(), 0);

    ASSERT_TRUE(engine.tryToUnlockWithPassword(QStringLiteral("secret")));
    EXPECT_FALSE(engine.isLocked());
    EXPECT_EQ(kitPages(engine), (QList<qint64> { 0, 1, 2 }));
    EXPECT_EQ(engine.pageMediaBox(1), QRectF(0, 0, 500, 500));

    // A wrong password later leaves the edits; a right one starts again from the identity.
    ASSERT_TRUE(engine.deletePage(0));
    EXPECT_FALSE(engine.tryToUnlockWithPassword(QStringLiteral("wrong")));
    EXPECT_EQ(kitPages(engine), (QList<qint64> { 1, 2 }));
    // Unlocking an engine that is already open also rebuilds the mapping, so the unsaved deletion
    // is lost.
    ASSERT_TRUE(engine.tryToUnlockWithPassword(QStringLiteral("secret")));
    EXPECT_EQ(kitPages(engine), (QList<qint64> { 0, 1, 2 }));
}

// With no document behind it, the engine still answers page queries: a 612 × 792 box, rotation 0
// and a null image.
TEST(PageMapping, NotAPdfIsNotValid)
{
    const QString path = writeTempPdf("this is no PDF", QStringLiteral("text.pdf"));
    QYLPSPDFEngine engine(path);
    EXPECT_FALSE(engine.isValidPDFFile());
    EXPECT_FALSE(engine.isLocked());
    EXPECT_EQ(engine.pageCount(), 0);
    EXPECT_EQ(engine.pageMediaBox(0), QRectF(0, 0, 612, 792));
    EXPECT_EQ(engine.pageRotate(0), 0);
    EXPECT_TRUE(engine.newTileImageWithPageNo(0, QRectF(0, 0, 100, 100), 1, 0).isNull());
}

// Writes blank pages and reads them back with the platform reader, so the box is checked in the
// file itself and not in the engine that wrote it.
TEST(PageMapping, BlankPagePDFHasExactlyTheBox)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    struct Case {
        QRectF box;
        // Equal to the box asked for, including an origin off zero, except that an empty rectangle
        // gives a 612 × 792 page.
        QRectF shown;
    };
    const QList<Case> cases = {
        { QRectF(0, 0, 595, 842), QRectF(0, 0, 595, 842) },
        { QRectF(100, 100, 200.25, 300.5), QRectF(100, 100, 200.25, 300.5) },
        { QRectF(), QRectF(0, 0, 612, 792) },
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString path = QDir(folder).filePath(QStringLiteral("blank%1.pdf").arg(++n));
        ASSERT_TRUE(QYLPSPDFEngine::writeBlankPagePDF(path, c.box));
        auto doc = PDFReaderDocument::openFile(path);
        ASSERT_TRUE(doc);
        ASSERT_EQ(doc->pageCount(), 1);
        // The reader counts its pages from 1, unlike the engine, whose first page is 0.
        EXPECT_EQ(doc->page(1).boxRect(PDFReaderBox::Media), c.shown);
        EXPECT_EQ(doc->page(1).rotationAngle(), 0);
    }
}
