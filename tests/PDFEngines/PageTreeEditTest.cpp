// Page-tree edits over a Poppler document: delete, move, insert, rotate, blank and
// template pages.
#include "PopplerFixtures.h"
#include "PDFEngines/PopplerAdditions/PDFDocAdditions.h"
#include "PDFEngines/PopplerAdditions/PopplerDocumentEditor.h"
#include "PDFEngines/PopplerAdditions/PopplerImageXObject.h"
#include "platform/QYLError.h"

#include <poppler/Array.h>
#include <poppler/Catalog.h>
#include <poppler/Dict.h>
#include <poppler/PDFDoc.h>
#include <poppler/Page.h>
#include <poppler/XRef.h>

#include <QFileInfo>
#include <QImage>
#include <climits>
#include <functional>
#include <gtest/gtest.h>

using namespace PopplerFixtures;

namespace {

// The editor works on a raw pointer to the document, so the order of the members matters: they are
// destroyed in reverse, the editor first and the document after it. Swapping the two would leave
// the editor pointing at a destroyed document during teardown.
struct Fixture {
    QString path;
    std::unique_ptr<PDFDoc> doc;
    std::unique_ptr<PopplerDocumentEditor> editor;
};

// Writes the bytes to a new folder and opens that file, so a test can save over its own path
// without disturbing another fixture. Returning the fixture by value keeps the editor valid,
// because moving a unique_ptr does not move the PDFDoc it points to.
Fixture openBytes(const QByteArray &bytes)
{
    Fixture f;
    f.path = freshFolder() + QLatin1String("/doc.pdf");
    writeFile(f.path, bytes);
    f.doc = open(f.path);
    f.editor = std::make_unique<PopplerDocumentEditor>(f.doc.get());
    return f;
}

// Generation 0 is assumed, so this suits the fixture documents, whose objects are written as "n 0
// obj". The table is asked anew on each call, so a test that wants to see an edit has to fetch
// after it; an Object fetched earlier may be stale.
Object fetch(const Fixture &f, int num)
{
    return f.doc->getXRef()->fetch(Ref { num, 0 });
}

// Reads the kids unresolved (the NF lookups), since the object numbers are what the tests compare.
// The node must have a /Kids array of plain references; a direct dictionary among the kids has no
// reference number to read.
std::vector<int> kidNumbers(const Object &node)
{
    std::vector<int> out;
    const Object &kids = node.dictLookupNF("Kids");
    for (int i = 0; i < kids.arrayGetLength(); ++i) out.push_back(kids.arrayGetNF(i).getRefNum());
    return out;
}

// Every node's /Count equals the pages below it; answers the count of the node.
int checkCounts(XRef *xref, Ref nodeRef, bool *ok)
{
    Object node = xref->fetch(nodeRef);
    // A node without a /Kids array is taken for a page and counts as one leaf. This ends the
    // recursion, and it also means that an intermediate node that lost its array would be counted
    // as a page.
    if (!node.dictLookupNF("Kids").isArray()) return 1;
    int leaves = 0;
    const Object &kids = node.dictLookupNF("Kids");
    for (int i = 0; i < kids.arrayGetLength(); ++i) {
        Object kid = xref->fetch(kids.arrayGetNF(i).getRef());
        // The kid must name this very node as its parent, number and generation alike. A page
        // moved to another node with its old /Parent left behind passes the counts but fails here.
        if (!(kid.dictLookupNF("Parent").isRef() && kid.dictLookupNF("Parent").getRef() == nodeRef)) *ok = false;
        leaves += checkCounts(xref, kids.arrayGetNF(i).getRef(), ok);
    }
    // The flag is lowered on a mismatch and not raised again, so one bad node anywhere below
    // spoils the result and the caller must start with true. In the five-page two-node fixture the
    // nodes answer 2 and 3, and the root's /Count is compared with 5.
    if (node.dictLookup("Count").getInt() != leaves) *ok = false;
    return leaves;
}

// Starts from the unresolved /Pages entry because checkCounts needs the node's reference, not just
// its dictionary, to compare it with the /Parent of the kids.
bool countsConsistent(PDFDoc *doc)
{
    Object catalog = doc->getXRef()->getCatalog();
    bool ok = true;
    checkCounts(doc->getXRef(), catalog.dictLookupNF("Pages").getRef(), &ok);
    return ok;
}

// Saves to a new folder, so the file the fixture was opened from stays as it is. The checks are
// EXPECTs: a failed save is reported and the path is returned all the same, so the test goes on to
// open whatever is there.
QString saveCopyAndCheck(Fixture &f)
{
    const QString target = freshFolder() + QLatin1String("/saved.pdf");
    EXPECT_TRUE(f.editor->writePDFFile(target));
    QString check;
    EXPECT_TRUE(qpdfCheckClean(target, &check)) << check.toStdString();
    return target;
}

} // namespace

// In the simple fixture object 2 is the pages node and the pages are objects 4, 6 and 8. Deleting
// index 0 therefore has to leave kids 6 and 8 and a /Count of 2.
TEST(PageTreeEdit, DeletingPageZeroOfOneNodeLeavesTheOtherKids)
{
    Fixture f = openBytes(simpleDocument(3));
    ASSERT_TRUE(f.editor->deletePage(0));
    Object node = fetch(f, 2);
    EXPECT_EQ(kidNumbers(node), (std::vector<int> { 6, 8 }));
    EXPECT_EQ(node.dictLookup("Count").getInt(), 2);
    // The removed page object stays in the table as it was.
    Object removed = fetch(f, 4);
    EXPECT_TRUE(removed.dictLookupNF("Type").isName("Page"));
    EXPECT_EQ(removed.dictLookupNF("Parent").getRefNum(), 2);
    // Deletion changes the node that lists the page, not the page itself. Keeping the removed
    // object unmarked and intact is what lets its reference be inserted again later, as the
    // scripted edits below do.
    EXPECT_FALSE(f.doc->getXRef()->getEntry(4)->getFlag(XRefEntry::Updated));
    EXPECT_EQ(f.editor->pageCount(), 2);
    EXPECT_EQ(f.doc->getCatalog()->getNumPages(), 2);
    const QString saved = saveCopyAndCheck(f);
    // The numbers come from what the pages show, not from their position, so { 1, 2 } proves that
    // the first page went and not just that two pages remain.
    EXPECT_EQ(pageNumbersShown(open(saved).get()), (std::vector<int> { 1, 2 }));
}

// Root 2 holds node 3 with pages 0 and 1 and node 4 with pages 2 to 4. Deleting page 2 takes node
// 4 from 3 to 2 and the root from 5 to 4, while node 3, which is no ancestor of the page, keeps
// its 2.
TEST(PageTreeEdit, DeletingInAMultiNodeTreeLowersEveryAncestorCount)
{
    Fixture f = openBytes(multiNodeDocument());
    ASSERT_TRUE(f.editor->deletePage(2));
    EXPECT_EQ(fetch(f, 4).dictLookup("Count").getInt(), 2);
    EXPECT_EQ(fetch(f, 2).dictLookup("Count").getInt(), 4);
    EXPECT_EQ(fetch(f, 3).dictLookup("Count").getInt(), 2);
    EXPECT_EQ(pageNumbersShown(f.doc.get()), (std::vector<int> { 0, 1, 3, 4 }));
    saveCopyAndCheck(f);
}

TEST(PageTreeEdit, MovesKeepTheOtherPagesInOrder)
{
    struct Case {
        bool multiNode;
        int from;
        int to;
        std::vector<int> order;
    };
    // The target is the index the page has after the move, counted once it has been taken out. For
    // 0 -> 2 in four pages, removing page 0 leaves 1 2 3, and inserting at 2 gives 1 2 0 3. The
    // multi-node cases also cross the border between pages 1 and 2 in both directions, where
    // /Parent and two counts have to change.
    const Case cases[] = {
        { false, 0, 2, { 1, 2, 0, 3 } }, { false, 3, 0, { 3, 0, 1, 2 } }, { false, 1, 3, { 0, 2, 3, 1 } },
        { true, 0, 4, { 1, 2, 3, 4, 0 } }, { true, 4, 0, { 4, 0, 1, 2, 3 } }, { true, 1, 3, { 0, 2, 3, 1, 4 } },
        { true, 3, 1, { 0, 3, 1, 2, 4 } }, { true, 0, 2, { 1, 2, 0, 3, 4 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.multiNode ? "multi-node " : "one node ") << c.from << " -> " << c.to);
        Fixture f = openBytes(c.multiNode ? multiNodeDocument() : simpleDocument(4));
        // The reference has to be read before the move, since afterwards the index c.from names
        // another page. It stays the page's identity: the move must relink the same object, not
        // make a copy under a new number.
        const Ref moved = f.editor->lookupPageRef(c.from);
        ASSERT_TRUE(f.editor->pushPagesFrom(c.from, c.to));
        EXPECT_EQ(pageNumbersShown(f.doc.get()), c.order);
        EXPECT_EQ(f.editor->lookupPageNumberFromPageRef(moved), c.to);
        // Poppler's own lookups see the edited tree.
        EXPECT_EQ(f.doc->getCatalog()->findPage(moved), c.to + 1);
        EXPECT_TRUE(countsConsistent(f.doc.get()));
        const QString saved = saveCopyAndCheck(f);
        EXPECT_EQ(pageNumbersShown(open(saved).get()), c.order);
    }
}

// Valid page indexes here are 0 and 1. An edit that is refused must leave the document as it was
// opened, so the test looks at the object table as well as at the returned values.
TEST(PageTreeEdit, OutOfRangeEditsChangeNothing)
{
    Fixture f = openBytes(simpleDocument(2));
    EXPECT_FALSE(f.editor->deletePage(2));
    EXPECT_FALSE(f.editor->deletePage(-1));
    EXPECT_FALSE(f.editor->pushPagesFrom(0, 2));
    // A move onto the page's own place also answers false, so a caller cannot read false as
    // meaning a bad index alone.
    EXPECT_FALSE(f.editor->pushPagesFrom(1, 1));
    EXPECT_FALSE(f.editor->rotatePageAtIndex(5, 90));
    // Inserting at 2 would be an append and is allowed; 3 is the first index past that. The empty
    // path asks for a blank page, so the refusal comes from the index and not from an unreadable
    // template.
    EXPECT_FALSE(f.editor->insertPageWithPDFTemplateAtPath({}, QRectF(0, 0, 100, 100), 0, 3));
    // Eight entries are entry 0 plus the catalog, the node, one further object and two objects for
    // each of the two pages. A ninth would mean the refused insert had already added its page
    // object before it looked at the index.
    EXPECT_EQ(f.doc->getXRef()->getNumObjects(), 8);
    for (int i = 0; i < f.doc->getXRef()->getNumObjects(); ++i) EXPECT_FALSE(f.doc->getXRef()->getEntry(i)->getFlag(XRefEntry::Updated));
}

// Index 5 equals the page count, so there is no page to insert in front of. The new page goes
// behind the last page in the same node: node 4 grows from 3 to 4 and the root from 5 to 6, and
// the page does not become a direct kid of the root.
TEST(PageTreeEdit, InsertingAtThePageCountAppendsInTheLastPagesNode)
{
    Fixture f = openBytes(multiNodeDocument());
    ASSERT_TRUE(f.editor->insertPageWithPDFTemplateAtPath({}, QRectF(0, 0, 200, 300), 0, 5));
    const Ref added = f.editor->lookupPageRef(5);
    EXPECT_EQ(kidNumbers(fetch(f, 4)).back(), added.num);
    EXPECT_EQ(fetch(f, 4).dictLookup("Count").getInt(), 4);
    EXPECT_EQ(fetch(f, 2).dictLookup("Count").getInt(), 6);
    EXPECT_TRUE(countsConsistent(f.doc.get()));
    saveCopyAndCheck(f);
}

// With no page left there is no neighbour whose node could take the new page, so the root node,
// object 2, has to serve. The second deletion uses index 0 again because the remaining page has
// moved up to it.
TEST(PageTreeEdit, ATreeWithNoPageLeftTakesTheNewPageInItsRootNode)
{
    Fixture f = openBytes(simpleDocument(2));
    ASSERT_TRUE(f.editor->deletePage(0));
    ASSERT_TRUE(f.editor->deletePage(0));
    EXPECT_EQ(f.editor->pageCount(), 0);
    ASSERT_TRUE(f.editor->insertPageWithPDFTemplateAtPath({}, QRectF(0, 0, 595, 842), 0, 0));
    EXPECT_EQ(f.editor->pageCount(), 1);
    Object page = f.doc->getXRef()->fetch(f.editor->lookupPageRef(0));
    EXPECT_EQ(page.dictLookupNF("Parent").getRefNum(), 2);
    EXPECT_EQ(fetch(f, 2).dictLookup("Count").getInt(), 1);
    saveCopyAndCheck(f);
}

// The empty template path gives a blank page; 90 is the rotation and 1 the index. The box is
// compared as numbers, so it makes no difference whether the file states integers or reals.
TEST(PageTreeEdit, ABlankPageHasBoxTypeRotationAndParentOnly)
{
    Fixture f = openBytes(simpleDocument(2));
    ASSERT_TRUE(f.editor->insertPageWithPDFTemplateAtPath({}, QRectF(0, 0, 595, 842), 90, 1));
    Object page = f.doc->getXRef()->fetch(f.editor->lookupPageRef(1));
    ASSERT_TRUE(page.isDict());
    Object box = page.dictLookup("MediaBox");
    ASSERT_TRUE(box.isArray());
    const double expected[] = { 0, 0, 595, 842 };
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(box.arrayGet(i).getNum(), expected[i]);
    EXPECT_TRUE(page.dictLookupNF("Type").isName("Page"));
    EXPECT_EQ(page.dictLookup("Rotate").getInt(), 90);
    EXPECT_EQ(page.dictLookupNF("Parent").getRefNum(), 2);
    // The unresolved lookup answers null for a key that is absent, so these two lines check that
    // the page's own dictionary has neither entry. A reference to an empty or missing object would
    // not pass.
    EXPECT_TRUE(page.dictLookupNF("Contents").isNull());
    EXPECT_TRUE(page.dictLookupNF("Resources").isNull());
    EXPECT_EQ(f.editor->page(1)->getRotate(), 90);
    const QString saved = saveCopyAndCheck(f);
    // The blank page has no content to read a number from and shows as -1, which here marks its
    // place between the two original pages.
    EXPECT_EQ(pageNumbersShown(open(saved).get()), (std::vector<int> { 0, -1, 1 }));
}

TEST(PageTreeEdit, APDFTemplateKeepsResourcesBinaryContentInheritedAttributesAndBoxOrigin)
{
    // A template whose page inherits its resources (a font and an image stream) and its box
    // (origin 100,100) from its node, with content bytes outside ASCII.
    const QByteArray imageBytes("\x00\xff\x10\x80\x7f\x01", 6);
    const QByteArray content = "BT /F1 12 Tf 120 120 Td (caf\xE9) Tj ET q 10 0 0 10 150 150 cm /Im1 Do Q";
    // Objects take their numbers from their place in the list, starting at 1: page 3, content 4,
    // font 5, image 6. Adding an object in the middle shifts the later ones and breaks the
    // references written in the strings. The image's 2 × 1 RGB pixels at 8 bits need exactly the 6
    // bytes given.
    const QByteArray templateBytes = buildPDF({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [100 100 400 500] /Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
        streamObject(content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
        streamObject(imageBytes, "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "),
    });
    const QString folder = freshFolder();
    // Upper-case extension: still a PDF template.
    const QString templatePath = folder + QLatin1String("/TEMPLATE.PDF");
    writeFile(templatePath, templateBytes);

    Fixture f = openBytes(simpleDocument(2));
    QYLError error;
    // The target box has the size of the template's box, 400 - 100 by 500 - 100, that is 300 ×
    // 400. The page's own matrix can therefore stay the identity, and the shift of the origin is
    // left to the form's matrix.
    ASSERT_TRUE(f.editor->insertPageWithPDFTemplateAtPath(templatePath, QRectF(0, 0, 300, 400), 0, 1, &error))
        << error.description().toStdString();
    EXPECT_EQ(f.editor->pageCount(), 3);
    const QString saved = saveCopyAndCheck(f);

    auto doc = open(saved);
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(pageContentBytes(doc.get(), 1), QByteArray("q 1 0 0 1 0 0 cm /Fm0 Do Q"));
    // The saved file is a separate document, so the inserted page is looked up through an editor
    // of its own; a reference taken from the first document is not relied on.
    PopplerDocumentEditor reopened(doc.get());
    Object page = doc->getXRef()->fetch(reopened.lookupPageRef(1));
    Object form = page.dictLookup("Resources").dictLookup("XObject").dictLookup("Fm0");
    ASSERT_TRUE(form.isStream());
    Dict *dict = form.getStream()->getDict();
    Object bbox = dict->lookup("BBox");
    EXPECT_DOUBLE_EQ(bbox.arrayGet(0).getNum(), 100);
    EXPECT_DOUBLE_EQ(bbox.arrayGet(3).getNum(), 500);
    // The form's box keeps the template's coordinates, and the matrix moves its corner to the
    // origin: (100, 100) becomes (0, 0) and (400, 500) becomes (300, 400). Without the shift the
    // content would sit 100 points too far right and up and be cut off.
    Object matrix = dict->lookup("Matrix");
    EXPECT_DOUBLE_EQ(matrix.arrayGet(4).getNum(), -100);
    EXPECT_DOUBLE_EQ(matrix.arrayGet(5).getNum(), -100);
    std::string data;
    form.getStream()->fillString(data);
    // Byte equality matters because of the 0xE9 in the string: passing the content through a text
    // conversion could turn it into two bytes or a replacement character.
    EXPECT_EQ(QByteArray::fromStdString(data), content);
    Object resources = dict->lookup("Resources");
    // The template's page has no /Resources of its own. Finding the font here shows that the entry
    // was taken from the parent node, which is not itself part of the form.
    EXPECT_TRUE(resources.dictLookup("Font").dictLookup("F1").dictLookupNF("BaseFont").isName("Courier"));
    Object image = resources.dictLookup("XObject").dictLookup("Im1");
    ASSERT_TRUE(image.isStream());
    std::string imageData;
    image.getStream()->fillString(imageData);
    EXPECT_EQ(QByteArray::fromStdString(imageData), imageBytes);
}

TEST(PageTreeEdit, ATemplateThatCannotBeReadAnswersAnError)
{
    Fixture f = openBytes(simpleDocument(2));
    const QString folder = freshFolder();
    writeFile(folder + QLatin1String("/broken.pdf"), "not a pdf at all");
    writeFile(folder + QLatin1String("/broken.png"), "not an image");
    // This file is a well-formed PDF without pages, so it opens and the failure must come from
    // there being no page to use. The other names cover content that cannot be parsed and a file
    // that does not exist.
    writeFile(folder + QLatin1String("/empty.pdf"), buildPDF({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>" }));
    for (const char *name : { "broken.pdf", "broken.png", "empty.pdf", "missing.jpg" }) {
        SCOPED_TRACE(name);
        QYLError error;
        EXPECT_FALSE(f.editor->insertPageWithPDFTemplateAtPath(folder + QLatin1Char('/') + QLatin1String(name), QRectF(0, 0, 100, 100),
                                                               0, 0, &error));
        EXPECT_FALSE(error.isNull());
        // The insert must fail before the page tree is touched: after each bad template the same
        // document still has its two pages.
        EXPECT_EQ(f.editor->pageCount(), 2);
    }
}

// The file names mix upper and lower case and both JPEG spellings, so the kind of template must
// not depend on how its extension is written. The alpha of 100 makes the PNG partly transparent,
// which is what calls for a soft mask.
TEST(PageTreeEdit, ImageTemplatesDescribeTheirSamples)
{
    const QString folder = freshFolder();
    QImage rgb(8, 6, QImage::Format_RGB32);
    rgb.fill(Qt::red);
    rgb.save(folder + QLatin1String("/photo.JPG"), "JPEG");
    QImage gray(5, 4, QImage::Format_Grayscale8);
    gray.fill(128);
    gray.save(folder + QLatin1String("/gray.jpeg"), "JPEG");
    QImage alpha(3, 3, QImage::Format_ARGB32);
    alpha.fill(QColor(0, 0, 255, 100));
    alpha.save(folder + QLatin1String("/shape.png"), "PNG");

    struct Case {
        const char *name;
        const char *filter;
        const char *colorSpace;
        int width;
        bool smask;
    };
    const Case cases[] = {
        { "photo.JPG", "DCTDecode", "DeviceRGB", 8, false },
        { "gray.jpeg", "DCTDecode", "DeviceGray", 5, false },
        { "shape.png", "FlateDecode", "DeviceRGB", 3, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f = openBytes(simpleDocument(1));
        ASSERT_TRUE(f.editor->insertPageWithPDFTemplateAtPath(folder + QLatin1Char('/') + QLatin1String(c.name), QRectF(0, 0, 612.4, 792), 0, 1));
        const QString saved = saveCopyAndCheck(f);
        auto doc = open(saved);
        // The width of 612.4 appears as 612 in the image's matrix, so the content holds whole
        // numbers. An image fills a unit square, and the matrix stretches it over the page.
        EXPECT_EQ(pageContentBytes(doc.get(), 1), QByteArray("q 612 0 0 792 0 0 cm /Im0 Do Q"));
        PopplerDocumentEditor reopened(doc.get());
        Object page = doc->getXRef()->fetch(reopened.lookupPageRef(1));
        Object image = page.dictLookup("Resources").dictLookup("XObject").dictLookup("Im0");
        ASSERT_TRUE(image.isStream());
        Dict *dict = image.getStream()->getDict();
        // JPEG data stays in its own coding under DCTDecode, while the PNG's pixels are stored
        // again under FlateDecode.
        EXPECT_TRUE(dict->lookup("Filter").isName(c.filter));
        EXPECT_TRUE(dict->lookup("ColorSpace").isName(c.colorSpace));
        EXPECT_EQ(dict->lookup("BitsPerComponent").getInt(), 8);
        EXPECT_EQ(dict->lookup("Width").getInt(), c.width);
        EXPECT_EQ(dict->lookup("SMask").isStream(), c.smask);
        // The samples decode: Poppler reads the whole image through its filters.
        std::string samples;
        image.getStream()->fillString(samples);
        const int components = QByteArray(c.colorSpace) == "DeviceGray" ? 1 : 3;
        // Expected sizes are 8 × 6 × 3 = 144, 5 × 4 × 1 = 20 and 3 × 3 × 3 = 27 bytes. A filter or
        // colour space that does not fit the data shows up as another length. The PNG's alpha is
        // not counted, because it lives in the mask's own stream.
        EXPECT_EQ(static_cast<int>(samples.size()), c.width * dict->lookup("Height").getInt() * components);
    }
}

TEST(PageTreeEdit, AnAdobeCMYKJPEGGetsTheInvertedDecode)
{
    // SOI, APP14 "Adobe", SOF0 of 3 × 2 pixels with four components, EOI.
    QByteArray jpeg("\xFF\xD8", 2);
    // The literal is split before "Adobe" because a hex escape runs on as long as hex digits
    // follow: "\x0EAdobe" would swallow the A. The explicit length is needed for the zero bytes.
    // The segment length 0x0E covers itself and the data, 14 bytes, plus 2 for the marker.
    jpeg += QByteArray("\xFF\xEE\x00\x0E" "Adobe" "\x00\x64\x00\x00\x00\x00\x02", 16);
    // In a frame header the height comes before the width: 00 02 is the height and 00 03 the
    // width, then 04 components with three bytes each. The segment length 0x14 is 20, and with the
    // marker the array has 22 bytes.
    jpeg += QByteArray("\xFF\xC0\x00\x14\x08\x00\x02\x00\x03\x04" "\x01\x11\x00" "\x02\x11\x00" "\x03\x11\x00" "\x04\x11\x00", 22);
    jpeg += QByteArray("\xFF\xD9", 2);
    PopplerImageXObject::JPEGInfo info;
    ASSERT_TRUE(PopplerImageXObject::readJPEGInfo(jpeg, &info));
    EXPECT_EQ(info.components, 4);
    EXPECT_TRUE(info.adobe);
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.height, 2);
    // Data that does not begin as a JPEG is refused, here a PNG signature, and the result pointer
    // may be null in that case.
    EXPECT_FALSE(PopplerImageXObject::readJPEGInfo(QByteArray("\x89PNG\r\n\x1a\n", 8), nullptr));

    const QString path = freshFolder() + QLatin1String("/cmyk.jpg");
    writeFile(path, jpeg);
    Fixture f = openBytes(simpleDocument(1));
    // The image is added straight to the table without a page, and the document is not saved. The
    // JPEG has headers but no scan data, so the test reads the dictionary and leaves the samples
    // alone.
    const Ref ref = PopplerImageXObject::addImageXObject(path, f.doc->getXRef());
    ASSERT_NE(ref, Ref::INVALID());
    Object image = f.doc->getXRef()->fetch(ref);
    Dict *dict = image.getStream()->getDict();
    EXPECT_TRUE(dict->lookup("ColorSpace").isName("DeviceCMYK"));
    Object decode = dict->lookup("Decode");
    ASSERT_TRUE(decode.isArray());
    ASSERT_EQ(decode.arrayGetLength(), 8);
    // Adobe's CMYK JPEGs store their inks inverted, so the decode array has to turn each component
    // round: four pairs of 1 0, eight entries in total. Without it the picture would appear as a
    // negative.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(decode.arrayGet(i).getInt(), i % 2 == 0 ? 1 : 0);
}

// The first page's crop box runs from (50, 60) to (500, 700), giving a rectangle of 450 × 640 with
// its origin kept. It has no /Rotate and takes the 90 of its node; the second page's own 180 wins
// over the inherited value.
TEST(PageTreeEdit, IteratingPagesGivesBoxesCutToTheCropBoxAndRotations)
{
    const QByteArray bytes = buildPDF({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Rotate 90 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /CropBox [50 60 500 700] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [10 20 110 220] /Rotate 180 >>",
    });
    Fixture f = openBytes(bytes);
    std::vector<QRectF> rects;
    std::vector<int> rotations;
    std::vector<int> numbers;
    f.editor->iterateAllPageWithBlock([&](int index, Ref ref, const QRectF &rect, int rotation) {
        // Checked before the rectangle is added, so the size of the list is the index expected
        // next: the block has to be called from page 0 upwards without gaps.
        EXPECT_EQ(index, static_cast<int>(rects.size()));
        rects.push_back(rect);
        rotations.push_back(rotation);
        numbers.push_back(ref.num);
    });
    EXPECT_EQ(rects, (std::vector<QRectF> { QRectF(50, 60, 450, 640), QRectF(10, 20, 100, 200) }));
    EXPECT_EQ(rotations, (std::vector<int> { 90, 180 }));
    EXPECT_EQ(numbers, (std::vector<int> { 3, 4 }));
    int calls = 0;
    // With 3 as the last argument and two pages in the document there is nothing to visit, and the
    // block must not be called at all.
    f.editor->iterateAllPageWithBlock([&](int, Ref, const QRectF &, int) { ++calls; }, 3);
    EXPECT_EQ(calls, 0);
}

// The editor keeps its page list through edits without reading the whole tree again; after
// every edit the list must be what a fresh read of the tree gives, and Poppler's catalog
// must agree with it.
TEST(PageTreeEdit, ThePageListFollowsEveryEditAsAFreshReadOfTheTree)
{
    enum Kind { Delete, InsertNew, InsertRemoved, InsertListed, Move, Rotate };
    // For Move, a is the old index and b the new one; for InsertListed, a is the page to list
    // again and b the place for it. The other kinds use a alone.
    struct Edit {
        Kind kind;
        int a;
        int b = 0;
    };
    // A node that lists page 4 twice.
    const QByteArray twice = buildPDF({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 6 0 R 4 0 R 8 0 R] /Count 4 >>",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>", streamObject(pageContent(0)),
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R >>", streamObject(pageContent(1)),
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 9 0 R >>", streamObject(pageContent(2)) });
    // Page 2 (object 10) sits in node B but its /Parent names node A.
    QByteArray wrongParent = multiNodeDocument();
    // The replacement has the same length as the original text, so the byte offsets in the file's
    // cross-reference table still hold.
    wrongParent.replace("10 0 obj\n<< /Type /Page /Parent 4 0 R", "10 0 obj\n<< /Type /Page /Parent 3 0 R");
    // QByteArray::replace does nothing when the text is not found. Should the fixture's layout
    // change, this stops the test instead of letting it run on an ordinary tree.
    ASSERT_NE(wrongParent, multiNodeDocument());
    struct Script {
        const char *name;
        QByteArray bytes;
        std::vector<Edit> edits;
    };
    // Indexes refer to the tree as the earlier edits left it. In the first script 40 pages become
    // 38 after two deletions and 40 after two insertions, so InsertNew at 40 is an append.
    // Changing one edit can put later indexes out of range.
    const Script scripts[] = {
        { "balanced, three levels", balancedDocument(40, 4),
          { { Rotate, 39 }, { Delete, 0 }, { Delete, 38 }, { InsertNew, 0 }, { InsertNew, 20 }, { InsertNew, 40 }, { Move, 3, 35 },
            { Move, 30, 2 }, { InsertRemoved, 10 }, { Delete, 15 }, { Move, 40, 0 } } },
        { "two nodes, one emptied", multiNodeDocument(),
          { { Move, 0, 4 }, { Move, 4, 0 }, { Delete, 2 }, { InsertNew, 2 }, { Delete, 0 }, { Delete, 0 }, { InsertNew, 0 }, { Move, 2, 0 } } },
        { "a page inserted a second time", multiNodeDocument(), { { InsertListed, 1, 4 }, { Delete, 4 }, { Move, 0, 2 }, { InsertNew, 1 } } },
        { "a page listed twice", twice, { { Delete, 0 }, { InsertNew, 1 }, { Move, 0, 2 }, { Rotate, 1 } } },
        { "a page whose /Parent names the other node", wrongParent, { { Delete, 2 }, { InsertNew, 2 }, { Move, 0, 3 }, { InsertRemoved, 1 } } },
    };
    for (const Script &script : scripts) {
        SCOPED_TRACE(script.name);
        Fixture f = openBytes(script.bytes);
        XRef *xref = f.doc->getXRef();
        std::vector<int> shown = pageNumbersShown(f.doc.get());
        // The list of shown numbers is a simple model of what the edits should give. It is kept
        // for trees the walk calls plain; for the others the comparison with a fresh walk has to
        // do.
        bool modelled = PDFDocAdditions::walkPageTree(xref).plain;
        std::vector<Ref> removed;
        for (size_t step = 0; step < script.edits.size(); ++step) {
            const Edit &e = script.edits[step];
            SCOPED_TRACE(testing::Message() << "edit " << step);
            switch (e.kind) {
            case Delete:
                // Taken before the deletion, as the index names another page afterwards. The
                // references form a stack, and InsertRemoved brings back the latest one.
                removed.push_back(f.editor->lookupPageRef(e.a));
                ASSERT_TRUE(f.editor->deletePage(e.a));
                if (modelled) shown.erase(shown.begin() + e.a);
                break;
            case InsertNew:
                ASSERT_TRUE(f.editor->insertPageWithPDFTemplateAtPath({}, QRectF(0, 0, 300, 400), 0, e.a));
                if (modelled) shown.insert(shown.begin() + e.a, -1);
                break;
            case InsertRemoved: {
                ASSERT_FALSE(removed.empty());
                // A removed page is no longer in the tree, so its number is read from the object
                // by reference.
                const int number = pageNumberShown(pageContentBytesOfRef(f.doc.get(), removed.back()));
                ASSERT_TRUE(f.editor->insertPageRef(removed.back(), e.a));
                removed.pop_back();
                if (modelled) shown.insert(shown.begin() + e.a, number);
                break;
            }
            case InsertListed:
                ASSERT_TRUE(f.editor->insertPageRef(f.editor->lookupPageRef(e.a), e.b));
                // From here on one object is listed in two places, so the model is given up for
                // the rest of the script and the result is not saved. The walk comparison goes on.
                modelled = false;
                break;
            case Move:
                ASSERT_TRUE(f.editor->pushPagesFrom(e.a, e.b));
                if (modelled) {
                    // Same rule as the editor's move: take the page out first, then insert it at b
                    // in the shortened list.
                    const int moved = shown[static_cast<size_t>(e.a)];
                    shown.erase(shown.begin() + e.a);
                    shown.insert(shown.begin() + e.b, moved);
                }
                break;
            case Rotate:
                ASSERT_TRUE(f.editor->rotatePageAtIndex(e.a, 90));
                EXPECT_EQ(f.editor->page(e.a)->getRotate(), 90);
                break;
            }
            const PDFDocAdditions::PageTreeWalk walk = PDFDocAdditions::walkPageTree(xref);
            // Compares the list the editor kept through its edits with one read from the tree just
            // now. It runs after each step, so a difference is reported at the edit that caused
            // it, and stopping here avoids indexing with a wrong page count below.
            ASSERT_EQ(f.editor->pageRefs(), walk.pages);
            if (modelled) {
                EXPECT_EQ(pageNumbersShown(f.doc.get()), shown);
            }
            // Poppler's catalog is held to the same list when the tree is plain. Its page numbers
            // start at 1, hence the i + 1 against the editor's i.
            if (walk.plain) {
                Catalog *catalog = f.doc->getCatalog();
                ASSERT_EQ(catalog->getNumPages(), f.editor->pageCount());
                for (int i = 0; i < f.editor->pageCount(); ++i) {
                    ASSERT_NE(catalog->getPageRef(i + 1), nullptr);
                    EXPECT_EQ(*catalog->getPageRef(i + 1), f.editor->lookupPageRef(i)) << "page " << i;
                    ASSERT_NE(f.editor->page(i), nullptr);
                    EXPECT_EQ(f.editor->page(i)->getRef(), f.editor->lookupPageRef(i));
                }
                EXPECT_TRUE(countsConsistent(f.doc.get()));
            }
        }
        if (modelled) {
            const QString saved = saveCopyAndCheck(f);
            EXPECT_EQ(pageNumbersShown(open(saved).get()), shown);
        }
    }
}

namespace {

// The objects are numbered by position from 1, with the catalog first and the root node second,
// which is what the references inside the cases rely on.
struct TreeCase {
    const char *name;
    std::vector<QByteArray> objects;
};

// Trees that state or break their boxes, rotations and kids in odd ways.
std::vector<TreeCase> oddTreeCases()
{
    // A rotation of 450 is a full turn plus 90, and -90 equals 270. The third case has a box with
    // its corners reversed, one given by reference (object 9, the last entry), one with three
    // numbers, a rotation written as a real, a crop box over an inherited media box, and an empty
    // box.
    return {
        { "inherited box, negative and large rotations",
          { "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 595.5 842.25] /Rotate 450 >>",
            "<< /Type /Page /Parent 2 0 R /Rotate -90 >>", "<< /Type /Page /Parent 2 0 R /MediaBox [10 20 110 220] >>" } },
        { "nested nodes",
          { "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /Rotate 180 >>",
            "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 /MediaBox [0 0 300 400] >>",
            "<< /Type /Page /Parent 3 0 R >>", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate 270 >>" } },
        { "boxes Poppler reads its own way",
          { "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] /Count 6 /MediaBox [0 0 500 600] >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [612 792 0 0] >>", "<< /Type /Page /Parent 2 0 R /MediaBox 9 0 R >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100] >>", "<< /Type /Page /Parent 2 0 R /Rotate 90.0 >>",
            "<< /Type /Page /Parent 2 0 R /CropBox [10 10 50 50] >>", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 0 0] >>",
            "[0 0 321 123]" } },
        { "no box anywhere", { "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Page /Parent 2 0 R >>" } },
        { "a page listed twice",
          { "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 20] >>", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 30 40] >>" } },
        { "a kid that is no reference",
          { "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R << /Type /Page /MediaBox [0 0 1 1] >> 4 0 R] /Count 3 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 20] >>", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 30 40] >>" } },
    };
}

} // namespace

// Right after opening, the iteration takes plainly stated boxes and rotations from the walk
// of the tree instead of Poppler's page objects; what it gives must be what those page
// objects give, however the tree states or breaks them.
TEST(PageTreeEdit, IteratingPagesAfterOpeningGivesWhatPopplersPagesGive)
{
    const std::vector<TreeCase> cases = oddTreeCases();
    for (const TreeCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = buildPDF(c.objects);
        Fixture f = openBytes(bytes);
        std::vector<std::pair<QRectF, int>> walked;
        // The iteration is the first thing asked of this editor, which matters because the test is
        // about the state right after opening. The expected values come from a second document, so
        // reading Poppler's pages cannot influence this one.
        f.editor->iterateAllPageWithBlock([&](int, Ref, const QRectF &rect, int rotation) { walked.push_back({ rect, rotation }); });
        // Poppler's page objects, read as the iteration read them before.
        Fixture g = openBytes(bytes);
        std::vector<std::pair<QRectF, int>> expected;
        for (int i = 0; i < g.editor->pageCount(); ++i) {
            Page *p = g.editor->page(i);
            // Where there is no page object, the iteration is expected to give the US Letter box,
            // 612 × 792, without rotation, and not to skip the page. Skipping it would shift the
            // entries behind it.
            if (!p) {
                expected.push_back({ QRectF(0, 0, 612, 792), 0 });
                continue;
            }
            const PDFRectangle *m = p->getMediaBox();
            QRectF rect(m->x1, m->y1, m->x2 - m->x1, m->y2 - m->y1);
            // The crop box is intersected with the media box, so a crop box that reaches outside
            // cannot enlarge the page.
            if (p->isCropped()) {
                const PDFRectangle *k = p->getCropBox();
                rect = rect.intersected(QRectF(k->x1, k->y1, k->x2 - k->x1, k->y2 - k->y1));
            }
            expected.push_back({ rect, p->getRotate() });
        }
        EXPECT_EQ(walked, expected);
        // Two empty lists would compare equal, so this makes sure the case produced pages to
        // compare.
        EXPECT_FALSE(walked.empty());
    }
}

// A level of the tree read on several threads (each through its own copy of the table) gives
// the walk that reading it on one gives, for odd trees, edited ones and a large one.
TEST(PageTreeEdit, ReadingTheTreeOnSeveralThreadsGivesTheSameWalk)
{
    // The lambda returns the walk, so it uses EXPECT checks: gtest's ASSERT macros return without
    // a value and do not compile in a function that has a result.
    auto expectSameWalk = [](XRef *xref) -> PDFDocAdditions::PageTreeWalk {
        // INT_MAX gives the reading on one thread, the reference here, and 1 gives the reading on
        // several, even for the tiny trees above.
        const PDFDocAdditions::PageTreeWalk one = PDFDocAdditions::walkPageTree(xref, INT_MAX);
        const PDFDocAdditions::PageTreeWalk several = PDFDocAdditions::walkPageTree(xref, 1);
        EXPECT_EQ(several.pages, one.pages);
        EXPECT_EQ(several.holders, one.holders);
        EXPECT_EQ(several.plain, one.plain);
        EXPECT_EQ(several.geometry.size(), one.geometry.size());
        // A difference in size has been reported but has not stopped the function, so the loop
        // runs to the shorter length and does not read past the end of either list.
        for (size_t i = 0; i < std::min(one.geometry.size(), several.geometry.size()); ++i) {
            EXPECT_EQ(several.geometry[i].known, one.geometry[i].known) << "page " << i;
            EXPECT_EQ(several.geometry[i].mediaBox, one.geometry[i].mediaBox) << "page " << i;
            EXPECT_EQ(several.geometry[i].rotation, one.geometry[i].rotation) << "page " << i;
        }
        return one;
    };
    for (const TreeCase &c : oddTreeCases()) {
        SCOPED_TRACE(c.name);
        Fixture f = openBytes(buildPDF(c.objects));
        EXPECT_FALSE(expectSameWalk(f.doc->getXRef()).pages.empty());
    }
    {
        SCOPED_TRACE("large, three levels");
        Fixture f = openBytes(balancedDocument(600, 25));
        const PDFDocAdditions::PageTreeWalk walk = expectSameWalk(f.doc->getXRef());
        ASSERT_EQ(walk.pages.size(), 600u);
        EXPECT_TRUE(walk.plain);
        // Samples seven pages, 0, 97, 194 and so on up to 582. The page at position i must show
        // the number i, which catches parts of a level joined in the wrong order; comparing the
        // two walks alone would miss an error they share.
        for (int i = 0; i < 600; i += 97) EXPECT_EQ(pageNumberShown(pageContentBytesOfRef(f.doc.get(), walk.pages[size_t(i)])), i);
    }
    {
        SCOPED_TRACE("edited: its table holds changed objects");
        Fixture f = openBytes(multiNodeDocument());
        // The deletion and the insertion are not saved, so the changed objects exist only in the
        // table in memory. A thread that read the file's version through its copy would still find
        // the deleted page.
        ASSERT_TRUE(f.editor->deletePage(1));
        ASSERT_TRUE(f.editor->insertPageWithPDFTemplateAtPath({}, QRectF(0, 0, 300, 400), 0, 0));
        const PDFDocAdditions::PageTreeWalk walk = expectSameWalk(f.doc->getXRef());
        EXPECT_EQ(walk.pages, f.editor->pageRefs());
    }
}

namespace {

// The label Poppler's catalog gives each page, in order.
QStringList pageLabels(PDFDoc *doc)
{
    QStringList out;
    Catalog *catalog = doc->getCatalog();
    for (int i = 0; i < catalog->getNumPages(); ++i) {
        GooString label;
        // A page without a label gets a marker instead of being left out, so the list keeps one
        // entry per page and positions stay comparable. Unlike getPage, indexToLabel counts from
        // 0.
        out << (catalog->indexToLabel(i, &label) ? QString::fromLatin1(label.c_str()) : QStringLiteral("<none>"));
    }
    return out;
}

} // namespace

// A merged file's shape: one node and a page label per page, all in the catalog. Each edit,
// saved in place, keeps every label (labels belong to page positions), touches neither the
// catalog nor its labels, and leaves Poppler's own catalog, the saved file and qpdf agreeing.
TEST(PageTreeEdit, EditsOnAFileWithAPageLabelPerPageKeepTheLabels)
{
    constexpr int kPages = 6;
    QByteArray nums;
    QStringList labels;
    for (int i = 0; i < kPages; ++i) {
        // Each entry starts a new label range at page i, and the next entry ends it after one
        // page. Since /St is 1, page 0 reads "part1-" followed by 1, that is "part1-1".
        nums += QByteArray::number(i) + " << /S /D /P (part" + QByteArray::number(i + 1) + "-) /St 1 >> ";
        labels << QStringLiteral("part%1-1").arg(i + 1);
    }
    Fixture f = openBytes(simpleDocument(kPages, 0, "/PageLabels << /Nums [" + nums + "] >> "));
    ASSERT_EQ(pageLabels(f.doc.get()), labels);

    struct Step {
        const char *name;
        std::function<bool(PopplerDocumentEditor &)> edit;
        std::vector<int> shown;   // the fixture page each page shows afterwards
        int rotatedIndex;         // a page whose /Rotate is 90 afterwards, -1 for none
    };
    // The steps build on each other in the same document, so their order cannot be changed. The
    // page rotated at index 3 moves to 2 when page 1 is deleted and to 1 when page 0 goes to the
    // end; the insertion behind it leaves it there.
    const std::vector<Step> steps {
        { "rotate", [](PopplerDocumentEditor &e) { return e.rotatePageAtIndex(3, 90); }, { 0, 1, 2, 3, 4, 5 }, 3 },
        { "delete", [](PopplerDocumentEditor &e) { return e.deletePage(1); }, { 0, 2, 3, 4, 5 }, 2 },
        { "move", [](PopplerDocumentEditor &e) { return e.pushPagesFrom(0, 4); }, { 2, 3, 4, 5, 0 }, 1 },
        { "insert", [](PopplerDocumentEditor &e) { return e.insertPageWithPDFTemplateAtPath({}, QRectF(0, 0, 200, 300), 0, 5); },
          { 2, 3, 4, 5, 0, -1 }, 1 },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Saving in place appends to the file, so the size before the edit marks where the update
        // begins. The check below looks at the bytes from there on, as the original part contains
        // /PageLabels in any case.
        const qint64 before = QFileInfo(f.path).size();
        ASSERT_TRUE(step.edit(*f.editor));
        const int count = static_cast<int>(step.shown.size());
        // Labels stay with positions, not with pages: after the deletion the five pages read
        // part1-1 to part5-1, and the insertion brings part6-1 back into use.
        EXPECT_EQ(pageLabels(f.doc.get()), labels.mid(0, count));
        EXPECT_EQ(f.doc->getCatalog()->getPage(step.rotatedIndex + 1)->getRotate(), 90);
        // Object 1 is the catalog. An edit has to change the tree below /Pages and leave this
        // entry unmarked, or the update would write the catalog with its labels again.
        EXPECT_FALSE(f.doc->getXRef()->getEntry(1)->getFlag(XRefEntry::Updated)) << "the catalog is not changed";
        QYLError error;
        ASSERT_TRUE(f.editor->writePDFFile(f.path, &error)) << error.description().toStdString();
        EXPECT_FALSE(readFile(f.path).mid(before).contains("/PageLabels")) << "the update does not write the catalog";

        // Opened after each save, so every update is read on top of the ones before it and not
        // just the final file.
        auto reopened = open(f.path);
        ASSERT_TRUE(reopened->isOk());
        EXPECT_EQ(pageNumbersShown(reopened.get()), step.shown);
        EXPECT_EQ(pageLabels(reopened.get()), labels.mid(0, count));
        EXPECT_EQ(reopened->getCatalog()->getPage(step.rotatedIndex + 1)->getRotate(), 90);
        QString check;
        EXPECT_TRUE(qpdfCheckClean(f.path, &check)) << check.toStdString();
    }

    // A catalog changed in memory is the one the next edit's catalog reads.
    Object catalog = f.doc->getXRef()->getCatalog();
    // The arrays and dictionaries made with new are handed to the Objects that wrap them, which
    // release them, so nothing is deleted here.
    auto *ranges = new Array(f.doc->getXRef());
    ranges->add(Object(0));
    auto *range = new Dict(f.doc->getXRef());
    // One range starting at page 0 with decimal numbers and no /St counts from 1 through to the
    // last page, giving new-1 to new-6.
    range->add("S", Object(objName, "D"));
    range->add("P", Object(new GooString("new-")));
    ranges->add(Object(range));
    auto *tree = new Dict(f.doc->getXRef());
    tree->add("Nums", Object(ranges));
    catalog.dictSet("PageLabels", Object(tree));
    // Registers the changed catalog under the root's reference, so that it is what the table
    // answers from now on. The edit that follows must make Poppler's catalog read this version and
    // not the labels it had before.
    f.doc->getXRef()->setModifiedObject(&catalog, f.doc->getXRef()->getRoot());
    ASSERT_TRUE(f.editor->rotatePageAtIndex(0, 180));
    EXPECT_EQ(pageLabels(f.doc.get()),
              (QStringList { QStringLiteral("new-1"), QStringLiteral("new-2"), QStringLiteral("new-3"), QStringLiteral("new-4"),
                             QStringLiteral("new-5"), QStringLiteral("new-6") }));
}
