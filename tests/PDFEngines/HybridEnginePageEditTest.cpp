// Page-tree edits through the engine interface: the edit lands in the file's page tree
// (seen by the engine's page lookups and by the next save), and the display engine is
// told the same edit with the same indexes.
#include "HybridEngineTestSupport.h"
#include "PDFEngines/QYLPDFHybridEngine.h"
#include "PopplerFixtures.h"
#include "platform/QYLError.h"

#include <poppler/PDFDoc.h>

#include <QImage>
#include <functional>
#include <gtest/gtest.h>

using namespace HybridEngineTestSupport;
using namespace PopplerFixtures;

namespace {

// A4 in points, rounded to whole ones.
const QRectF kA4(0, 0, 595, 842);

// Every page's reference leads back to its index.
void expectLookupsRoundTrip(QYLPDFEngine &engine, size_t pages)
{
    // The ASSERT inside the loop leaves only this helper; the calling test goes on with its next
    // check.
    for (size_t i = 0; i < pages; ++i) {
        const QYLIndirectObjectPtr ref = engine.lookupPageRef(static_cast<qint64>(i));
        ASSERT_TRUE(ref) << "page " << i;
        EXPECT_EQ(engine.lookupPageNumberFromPageRef(ref), static_cast<qint64>(i));
    }
    // One past the end gives no reference, which shows the tree holds no more pages than expected.
    EXPECT_FALSE(engine.lookupPageRef(static_cast<qint64>(pages)));
}

} // namespace

TEST(HybridEnginePageEdit, EditsReachThePageTreeTheDisplayAndBothKindsOfSave)
{
    // order lists the number each page shows after the edit, with -1 for a blank page, and its
    // length is also the expected page count. calls is what the display should have recorded, in
    // order. multiNode chooses the five-page document with nested nodes over the flat one with
    // four pages.
    struct Case {
        const char *name;
        bool multiNode;
        std::function<bool(QYLPDFEngine &)> edit;
        std::vector<int> order;
        QStringList calls;
    };
    // The recorded call ends with the template's path; for a blank page that is empty, which
    // leaves the trailing space.
    const QString blank = QStringLiteral("template %1 ");
    // The second argument of pushPagesFrom is the index the page has afterwards: 0 to 2 turns 0 1
    // 2 3 into 1 2 0 3. When two pages are deleted the higher index goes first, so 2 and then 0
    // remove pages 2 and 0 and leave 1 3 4.
    const Case cases[] = {
        { "delete first", false, [](QYLPDFEngine &e) { return e.deletePage(0); }, { 1, 2, 3 }, { "delete 0" } },
        { "move towards the end", false, [](QYLPDFEngine &e) { return e.pushPagesFrom(0, 2); }, { 1, 2, 0, 3 }, { "push 0 2" } },
        { "move towards the start", false, [](QYLPDFEngine &e) { return e.pushPagesFrom(3, 1); }, { 0, 3, 1, 2 }, { "push 3 1" } },
        { "move across nodes to the end", true, [](QYLPDFEngine &e) { return e.pushPagesFrom(0, 4); }, { 1, 2, 3, 4, 0 }, { "push 0 4" } },
        { "move across nodes to the start", true, [](QYLPDFEngine &e) { return e.pushPagesFrom(4, 0); }, { 4, 0, 1, 2, 3 }, { "push 4 0" } },
        { "delete in two nodes", true, [](QYLPDFEngine &e) { return e.deletePage(2) && e.deletePage(0); }, { 1, 3, 4 },
          { "delete 2", "delete 0" } },
        { "blank pages appended and first", false,
          [](QYLPDFEngine &e) {
              // Index 4 equals the page count and appends. The append comes first because an
              // insertion at 0 would move the end to 5.
              return e.insertPageWithPDFTemplateAtPath({}, kA4, 0, 4) && e.insertPageWithPDFTemplateAtPath({}, kA4, 0, 0);
          },
          { -1, 0, 1, 2, 3, -1 }, { blank.arg(4), blank.arg(0) } },
        { "every page deleted, then a blank one", true,
          [](QYLPDFEngine &e) {
              // The remaining pages move down after each deletion, so index 0 is right all five
              // times. The tree is then empty, and the blank page has to find a place in it.
              for (int i = 0; i < 5; ++i)
                  if (!e.deletePage(0)) return false;
              return e.insertPageWithPDFTemplateAtPath({}, kA4, 0, 0);
          },
          { -1 }, { "delete 0", "delete 0", "delete 0", "delete 0", "delete 0", blank.arg(0) } },
    };
    MirrorKitEngineScope scope;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenedEngine f = openBytes(c.multiNode ? multiNodeDocument() : simpleDocument(4));
        ASSERT_TRUE(f.engine);
        auto kit = MirrorKitEngineScope::of(f.engine);
        ASSERT_TRUE(kit);
        ASSERT_TRUE(c.edit(*f.engine));
        EXPECT_EQ(kit->calls(), c.calls);
        EXPECT_EQ(kit->mapping(), expectedMapping(c.order));
        EXPECT_EQ(f.engine->pageCount(), static_cast<qint64>(c.order.size()));
        expectLookupsRoundTrip(*f.engine, c.order.size());

        const QString copy = freshFolder() + QLatin1String("/copy.pdf");
        // A save to another path must leave the opened file alone, so the edits are still pending
        // for the save that follows.
        ASSERT_TRUE(f.engine->writePDFFile(copy));
        QString check;
        EXPECT_TRUE(qpdfClean(copy, {}, &check)) << check.toStdString();
        EXPECT_EQ(pagesShown(copy), c.order);
        EXPECT_EQ(readFile(f.path), f.original);

        ASSERT_TRUE(f.engine->writePDFFile(f.path));
        // Saving over the opened file appends to it: the old bytes stay as a prefix and the
        // changed objects come behind them.
        EXPECT_TRUE(readFile(f.path).startsWith(f.original));
        EXPECT_TRUE(qpdfClean(f.path, {}, &check)) << check.toStdString();
        EXPECT_EQ(pagesShown(f.path), c.order);
        // The display engine now reads the saved file: its pages are the edited ones.
        auto after = MirrorKitEngineScope::of(f.engine);
        EXPECT_NE(after, kit);
        // The new display starts from a file that already contains the edits. Replaying the
        // recorded calls on it would apply them twice.
        EXPECT_TRUE(after->calls().isEmpty());
        EXPECT_EQ(f.engine->pageCount(), static_cast<qint64>(c.order.size()));
    }
}

// The turn is checked in four places: the call to the display, the page lookup, the iteration and
// the saved file. The zeros on either side show that the neighbouring pages are not turned with
// it.
TEST(HybridEnginePageEdit, RotationIsWrittenAndShown)
{
    MirrorKitEngineScope scope;
    OpenedEngine f = openBytes(simpleDocument(3));
    ASSERT_TRUE(f.engine->rotatePageAtIndex(1, 270));
    EXPECT_EQ(MirrorKitEngineScope::of(f.engine)->calls(), QStringList { "rotate 1 270" });
    EXPECT_EQ(f.engine->pageRotate(1), 270);
    std::vector<int> seen;
    f.engine->iterateAllPageWithBlock([&](qint64, const QYLIndirectObjectPtr &, const QRectF &, int rotation) { seen.push_back(rotation); });
    EXPECT_EQ(seen, (std::vector<int> { 0, 270, 0 }));
    ASSERT_TRUE(f.engine->writePDFFile(f.path));
    EXPECT_TRUE(qpdfClean(f.path));
    EXPECT_EQ(rotations(f.path), (std::vector<int> { 0, 270, 0 }));
    // Asked again after the save, when the value has to come from the written file and not from a
    // pending edit.
    EXPECT_EQ(f.engine->pageRotate(1), 270);
}

TEST(HybridEnginePageEdit, EditsOutOfRangeChangeNothingAndAreNotMirrored)
{
    MirrorKitEngineScope scope;
    OpenedEngine f = openBytes(simpleDocument(4));
    // insertPageRef is called on the concrete engine, hence the cast; the pointer is checked
    // because dynamic_cast answers null for another type.
    auto *hybrid = dynamic_cast<QYLPDFHybridEngine *>(f.engine.get());
    ASSERT_TRUE(hybrid);
    // With four pages, deleting, moving and turning accept 0 to 3, while inserting accepts 0 to 4,
    // so 5 is the first index refused there. Moving a page onto itself is refused as well. The
    // last edit names a readable file, so only its index is wrong; it returns a count, which is
    // compared with 0 to fit the others.
    const std::function<bool()> edits[] = {
        [&] { return f.engine->deletePage(4); },
        [&] { return f.engine->deletePage(-1); },
        [&] { return f.engine->pushPagesFrom(0, 4); },
        [&] { return f.engine->pushPagesFrom(-1, 0); },
        [&] { return f.engine->pushPagesFrom(2, 2); },
        [&] { return f.engine->rotatePageAtIndex(4, 90); },
        [&] { return f.engine->insertPageWithPDFTemplateAtPath({}, kA4, 0, 5); },
        [&] { return f.engine->insertPageWithPDFTemplateAtPath({}, kA4, 0, -1); },
        [&] { return hybrid->insertPageRef(QYLObjectRef { 999, 0 }, 0); },
        [&] { return hybrid->insertPageRef(QYLObjectRef { 4, 0 }, 5); },
        [&] { return f.engine->insertPagesFromPDFFileAtPath(f.path, 5) != 0; },
    };
    for (size_t i = 0; i < std::size(edits); ++i) EXPECT_FALSE(edits[i]()) << "edit " << i;
    EXPECT_TRUE(MirrorKitEngineScope::of(f.engine)->calls().isEmpty());
    EXPECT_EQ(f.engine->pageCount(), 4);
    // Nothing was changed: a save to another path is the file as it was.
    const QString copy = freshFolder() + QLatin1String("/copy.pdf");
    ASSERT_TRUE(f.engine->writePDFFile(copy));
    EXPECT_EQ(readFile(copy), f.original);
}

TEST(HybridEnginePageEdit, ARemovedPageCanBeLinkedAgainWithoutTellingTheDisplay)
{
    MirrorKitEngineScope scope;
    OpenedEngine f = openBytes(simpleDocument(4));
    auto *hybrid = dynamic_cast<QYLPDFHybridEngine *>(f.engine.get());
    // Taken before the deletion: the reference names the page object and not its position, so it
    // remains usable once the page is out of the tree.
    const QYLIndirectObjectPtr ref = f.engine->lookupPageRef(2);
    // The second argument false keeps the edit from the display, as the empty call list below
    // confirms.
    ASSERT_TRUE(hybrid->deletePage(2, false));
    // An object that still exists but is no longer in the tree has no page number, and the answer
    // is -1.
    EXPECT_EQ(f.engine->lookupPageNumberFromPageRef(ref), -1);
    ASSERT_TRUE(hybrid->insertPageRef(QYLObjectRef { int(ref->num()), int(ref->gen()) }, 0));
    EXPECT_EQ(f.engine->lookupPageNumberFromPageRef(ref), 0);
    EXPECT_TRUE(MirrorKitEngineScope::of(f.engine)->calls().isEmpty());
    const QString copy = freshFolder() + QLatin1String("/copy.pdf");
    ASSERT_TRUE(f.engine->writePDFFile(copy));
    EXPECT_TRUE(qpdfClean(copy));
    // Page 2 was unlinked and put back at the front, so 0 1 2 3 becomes 2 0 1 3.
    EXPECT_EQ(pagesShown(copy), (std::vector<int> { 2, 0, 1, 3 }));
}

TEST(HybridEnginePageEdit, TemplatePagesDrawAPDFsFirstPageOrAnImage)
{
    const QString folder = freshFolder();
    const QString pdfTemplate = folder + QLatin1String("/lined.pdf");
    writeFile(pdfTemplate, buildPDF({
                               "<< /Type /Catalog /Pages 2 0 R >>",
                               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R >>",
                               streamObject("0 0 m 300 400 l S"),
                           }));
    const QString imageTemplate = folder + QLatin1String("/photo.jpg");
    // Twice as wide as high, unlike the page it goes on, so the scale written for the page cannot
    // come from the image's own size.
    QImage image(16, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(imageTemplate, "JPEG"));

    MirrorKitEngineScope scope;
    OpenedEngine f = openBytes(simpleDocument(2));
    QYLError error;
    ASSERT_TRUE(f.engine->insertPageWithPDFTemplateAtPath(pdfTemplate, QRectF(0, 0, 300, 400), 0, 1, &error))
        << error.description().toStdString();
    // Two pages plus the first template make three, so index 3 appends. The fractional width is
    // there for the content check below.
    ASSERT_TRUE(f.engine->insertPageWithPDFTemplateAtPath(imageTemplate, QRectF(0, 0, 612.4, 792), 90, 3, &error))
        << error.description().toStdString();
    EXPECT_EQ(MirrorKitEngineScope::of(f.engine)->calls(),
              (QStringList { QStringLiteral("template 1 ") + pdfTemplate, QStringLiteral("template 3 ") + imageTemplate }));
    ASSERT_TRUE(f.engine->writePDFFile(f.path));
    QString check;
    EXPECT_TRUE(qpdfClean(f.path, {}, &check)) << check.toStdString();
    auto doc = open(f.path);
    ASSERT_TRUE(doc->isOk());
    ASSERT_EQ(doc->getNumPages(), 4);
    // The page is as large as the template's box, 300 by 400, so the form is drawn at scale 1.
    EXPECT_EQ(pageContentBytes(doc.get(), 1), QByteArray("q 1 0 0 1 0 0 cm /Fm0 Do Q"));
    // PDF draws an image into a unit square, so the matrix carries the page size itself. The width
    // of 612.4 is written as 612.
    EXPECT_EQ(pageContentBytes(doc.get(), 3), QByteArray("q 612 0 0 792 0 0 cm /Im0 Do Q"));
    EXPECT_EQ(rotations(f.path), (std::vector<int> { 0, 0, 0, 90 }));
}

TEST(HybridEnginePageEdit, ATemplateThatCannotBeReadAnswersAnErrorAndChangesNothing)
{
    const QString folder = freshFolder();
    writeFile(folder + QLatin1String("/broken.pdf"), "not a pdf");
    writeFile(folder + QLatin1String("/broken.png"), "not an image");
    MirrorKitEngineScope scope;
    OpenedEngine f = openBytes(simpleDocument(2));
    // One unreadable file for each kind of template, PDF and image, and one that is missing
    // altogether.
    for (const char *name : { "broken.pdf", "broken.png", "missing.jpg" }) {
        SCOPED_TRACE(name);
        QYLError error;
        EXPECT_FALSE(f.engine->insertPageWithPDFTemplateAtPath(folder + QLatin1Char('/') + QLatin1String(name), kA4, 0, 0, &error));
        EXPECT_FALSE(error.isNull());
    }
    EXPECT_TRUE(MirrorKitEngineScope::of(f.engine)->calls().isEmpty());
    EXPECT_EQ(f.engine->pageCount(), 2);
    const QString copy = freshFolder() + QLatin1String("/copy.pdf");
    ASSERT_TRUE(f.engine->writePDFFile(copy));
    EXPECT_EQ(pagesShown(copy), (std::vector<int> { 0, 1 }));
}

// The first page is deleted so that index and object number no longer run together: object 4 is
// now at index 0 and object 5 at index 1.
TEST(HybridEnginePageEdit, IteratingPagesFollowsTheEditedTree)
{
    MirrorKitEngineScope scope;
    const QByteArray bytes = buildPDF({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /Rotate 90 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /CropBox [50 60 500 700] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [10 20 110 220] /Rotate 180 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
    });
    OpenedEngine f = openBytes(bytes);
    ASSERT_TRUE(f.engine->deletePage(0));
    // Holds plain values copied out during the callback, so nothing depends on the page objects
    // after the iteration has ended.
    struct Seen {
        qint64 index;
        qint64 num;
        QString id;
        QRectF rect;
        int rotation;
    };
    std::vector<Seen> seen;
    f.engine->iterateAllPageWithBlock([&](qint64 index, const QYLIndirectObjectPtr &page, const QRectF &rect, int rotation) {
        seen.push_back({ index, page->num(), page->objectID(), rect, rotation });
        // The page is handed over as a reference only, without its dictionary loaded.
        EXPECT_FALSE(page->objectData().isValid());
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].index, 0);
    EXPECT_EQ(seen[0].num, 4);
    EXPECT_EQ(seen[0].id, QStringLiteral("OBJ-4"));
    // The box's corners 10 20 and 110 220 become an origin and a size, so the rectangle is 100 by
    // 200.
    EXPECT_EQ(seen[0].rect, QRectF(10, 20, 100, 200));
    // The page's own /Rotate wins over the 90 on its node.
    EXPECT_EQ(seen[0].rotation, 180);
    EXPECT_EQ(seen[1].num, 5);
    EXPECT_EQ(seen[1].rotation, 90);  // inherited from the node
}

TEST(HybridEnginePageEdit, WithADisplayThatKeepsNoMappingThePageTreeStillTakesTheEdits)
{
    // The plain display engine over the platform reader keeps showing the file as opened.
    QYLPDFEngineManager::setKitEngineFactory(
        [](const QString &path) -> QYLPDFKitEnginePtr { return std::make_shared<QYLPDFReaderDisplayEngine>(path); });
    OpenedEngine f = openBytes(simpleDocument(4));
    // The factory is shared by all engines, so it is reset as soon as this one is open and before
    // any ASSERT could leave the test.
    QYLPDFEngineManager::setKitEngineFactory({});
    // Deleting page 0 leaves 1 2 3, and moving index 0 to 2 gives 2 3 1, the order expected in the
    // saved file.
    ASSERT_TRUE(f.engine->deletePage(0));
    ASSERT_TRUE(f.engine->pushPagesFrom(0, 2));
    int calls = 0;
    // The display counts other pages than the tree: nothing is listed.
    f.engine->iterateAllPageWithBlock([&](qint64, const QYLIndirectObjectPtr &, const QRectF &, int) { ++calls; });
    // The display still has four pages and the tree three. Pairing them by index would report the
    // wrong page for a reference, so the callback is not run at all.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(f.engine->writePDFFile(f.path));
    EXPECT_TRUE(qpdfClean(f.path));
    EXPECT_EQ(pagesShown(f.path), (std::vector<int> { 2, 3, 1 }));
    // Once the file has been saved over itself, the count is that of the edited tree.
    EXPECT_EQ(f.engine->pageCount(), 3);
}
