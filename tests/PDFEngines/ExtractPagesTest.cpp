// Extraction of pages into a new file, and import of another file's pages.
#include "PopplerFixtures.h"
#include "PDFEngines/PopplerAdditions/PopplerDocumentEditor.h"

#include <poppler/PDFDoc.h>
#include <poppler/XRef.h>

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace PopplerFixtures;

namespace {

// The editor works through a bare pointer to the document, so the document must outlive it.
// Members are destroyed in reverse order of declaration, which takes the editor first; a test that
// resets them by hand has to keep to that order.
struct Fixture {
    QString path;
    std::unique_ptr<PDFDoc> doc;
    std::unique_ptr<PopplerDocumentEditor> editor;
};

// A document that fails to open is not reported here, so tests that depend on it assert isOk()
// themselves. Returning the fixture by value is fine: moving a unique_ptr leaves the document at
// its address, and the editor's pointer to it stays good.
Fixture openPath(const QString &path, const QByteArray &password = {})
{
    Fixture f;
    f.path = path;
    f.doc = open(path, password);
    f.editor = std::make_unique<PopplerDocumentEditor>(f.doc.get());
    return f;
}

Fixture openBytes(const QByteArray &bytes)
{
    const QString path = freshFolder() + QLatin1String("/doc.pdf");
    writeFile(path, bytes);
    return openPath(path);
}

// qpdf wants the user password, the owner password and the key length in that order, then options
// up to the lone --, then input and output. With an empty userPassword the result opens without a
// password, yet its contents are still enciphered. A failing qpdf is recorded by EXPECT_EQ only,
// so the path is returned even then.
QString encrypted(const QByteArray &bytes, const QString &userPassword)
{
    const QString folder = freshFolder();
    writeFile(folder + QLatin1String("/plain.pdf"), bytes);
    const QString out = folder + QLatin1String("/locked.pdf");
    QString text;
    const int code = runQpdf({ QStringLiteral("--encrypt"), userPassword, QStringLiteral("owner"), QStringLiteral("128"),
                               QStringLiteral("--use-aes=y"), QStringLiteral("--"), folder + QLatin1String("/plain.pdf"), out },
                             &text);
    EXPECT_EQ(code, 0) << text.toStdString();
    return out;
}

// A document whose first page links to the second, with a form field on each page and
// catalog entries that reach both pages.
QByteArray linkedDocument()
{
    // Objects are numbered from 1 in list order: pages 4 and 6, their contents 5 and 7, links 8
    // (to page 6) and 9 (to page 4 itself), widgets 12 and 13. Together with the free entry 0 the
    // table has 14 entries. The references in these strings and the numbers in the test that
    // extracts page 0 rest on this order.
    return buildPDF({
        "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /OpenAction [4 0 R /Fit] /Names << >> /StructTreeRoot 11 0 R "
        "/Dests << /d1 [6 0 R /Fit] >> /PageLabels << /Nums [0 << /S /D >>] >> /Lang (en) "
        "/AcroForm << /Fields [12 0 R 13 0 R] /DA (/Helv 0 Tf 0 g) >> >>",
        "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R "
        "/Annots [8 0 R 9 0 R 12 0 R] >>",
        streamObject(pageContent(0)),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 7 0 R /Annots [13 0 R] >>",
        streamObject(pageContent(1)),
        "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [6 0 R /Fit] >>",
        "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /GoTo /D [4 0 R /Fit] >> >>",
        "<< /Type /Outlines /Count 0 >>",
        "<< /Type /StructTreeRoot >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 50 20] /P 4 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /Rect [0 0 50 20] /P 6 0 R >>",
    });
}

// Counts the fonts that would go out with the next save: the flag check comes first, so fonts the
// file already had are passed over without being fetched. Fetching with generation 0 is enough
// because imported objects are given that generation.
int fontObjectsUpdated(XRef *xref)
{
    int count = 0;
    for (int i = 0; i < xref->getNumObjects(); ++i) {
        if (!xref->getEntry(i)->getFlag(XRefEntry::Updated)) continue;
        Object o = xref->fetch(Ref { i, 0 });
        if (o.isDict() && o.dictLookupNF("Type").isName("Font")) ++count;
    }
    return count;
}

} // namespace

// New objects start one past the table size: 40 entries give the catalog 41, the page node 42 and
// the pages 43 and 44, in the order asked for and not in document order.
TEST(ExtractPages, PagesTwoAndZeroOfAFortyEntryTableBecomeObjectsFortyOneToFortyFour)
{
    Fixture f = openBytes(simpleDocument(3, 40));
    // Every number below is derived from this 40, so the test stops here if the fixture's table
    // has another size.
    ASSERT_EQ(f.doc->getXRef()->getNumObjects(), 40);
    const QString out = freshFolder() + QLatin1String("/extract.pdf");
    ASSERT_TRUE(f.editor->extractPages({ 2, 0 }, out));
    QString check;
    EXPECT_TRUE(qpdfCheckClean(out, &check)) << check.toStdString();
    const QByteArray bytes = readFile(out);
    // /Size is the highest object number plus one, 44 + 1. The trailing space keeps a longer
    // number such as 450 from matching.
    EXPECT_TRUE(bytes.contains("/Size 45 ")) << bytes.right(300).toStdString();
    EXPECT_TRUE(bytes.contains("/Root 41 0 R"));

    auto doc = open(out);
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(doc->getXRef()->getRootNum(), 41);
    Object node = doc->getXRef()->fetch(Ref { 42, 0 });
    // This is a reference into node's dictionary, not a copy, so node has to stay alive while kids
    // is used.
    const Object &kids = node.dictLookupNF("Kids");
    ASSERT_EQ(kids.arrayGetLength(), 2);
    EXPECT_EQ(kids.arrayGetNF(0).getRefNum(), 43);
    EXPECT_EQ(kids.arrayGetNF(1).getRefNum(), 44);
    EXPECT_EQ(node.dictLookup("Count").getInt(), 2);
    EXPECT_EQ(doc->getXRef()->fetch(Ref { 43, 0 }).dictLookupNF("Parent").getRefNum(), 42);
    EXPECT_EQ(pageNumbersShown(doc.get()), (std::vector<int> { 2, 0 }));
    // The open document is unchanged.
    EXPECT_EQ(f.editor->pageCount(), 3);
    // The Updated flag marks what a save would write; with no entry flagged, the extraction left
    // nothing behind in the open document's table.
    for (int i = 0; i < f.doc->getXRef()->getNumObjects(); ++i) EXPECT_FALSE(f.doc->getXRef()->getEntry(i)->getFlag(XRefEntry::Updated));
}

// With five pages the valid indexes are 0 to 4. One bad index refuses the whole list: { 0, -1 }
// must not yield a file with just page 0. Hidden files are listed too, so that a leftover
// temporary file would be noticed.
TEST(ExtractPages, AnEmptyOrOutOfRangeListWritesNoFile)
{
    Fixture f = openBytes(simpleDocument(5));
    const QString folder = freshFolder();
    const QString out = folder + QLatin1String("/extract.pdf");
    EXPECT_FALSE(f.editor->extractPages({}, out));
    EXPECT_FALSE(f.editor->extractPages({ 7 }, out));
    EXPECT_FALSE(f.editor->extractPages({ 0, -1 }, out));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Page 0 is tied to page 1 by a link, the form's field list and several catalog entries. Following
// any of those references while copying would pull the second page's objects into the extract.
TEST(ExtractPages, NothingOfOtherPagesReachesTheExtract)
{
    Fixture f = openBytes(linkedDocument());
    const QString out = freshFolder() + QLatin1String("/extract.pdf");
    ASSERT_TRUE(f.editor->extractPages({ 0 }, out));
    QString check;
    EXPECT_TRUE(qpdfCheckClean(out, &check)) << check.toStdString();

    auto doc = open(out);
    ASSERT_TRUE(doc->isOk());
    XRef *xref = doc->getXRef();
    Object catalog = xref->getCatalog();
    // These entries are dropped whole, even where they also point at the extracted page, as
    // /OpenAction does. /Lang refers to no page and is kept.
    for (const char *key : { "Outlines", "OpenAction", "Names", "StructTreeRoot", "Dests", "PageLabels" }) {
        EXPECT_TRUE(catalog.dictLookupNF(key).isNull()) << key;
    }
    EXPECT_EQ(catalog.dictLookup("Lang").getString()->toStr(), "en");
    // The field list is cut down to widgets on extracted pages: of 12 and 13 only the first, named
    // a, remains.
    Object fields = catalog.dictLookup("AcroForm").dictLookup("Fields");
    ASSERT_EQ(fields.arrayGetLength(), 1);
    EXPECT_EQ(fields.arrayGet(0).dictLookup("T").getString()->toStr(), "a");

    // Table size 14 gives catalog 15, node 16 and the first page 17. The page's old number 4 is
    // therefore unused in the extract, which is why 4 is among the numbers expected to be null
    // below.
    const int newPage = 14 + 3;
    Object page = xref->fetch(Ref { newPage, 0 });
    Object annots = page.dictLookup("Annots");
    ASSERT_EQ(annots.arrayGetLength(), 2) << "the link to the other page is dropped";
    Object link = annots.arrayGet(0);
    // The link's target was 4 and must be renumbered along with the page. arrayGetNF returns the
    // reference itself; arrayGet would resolve it to the page dictionary, which has no number to
    // compare.
    EXPECT_EQ(link.dictLookup("A").dictLookup("D").arrayGetNF(0).getRefNum(), newPage);
    EXPECT_EQ(annots.arrayGet(1).dictLookupNF("P").getRefNum(), newPage);
    // No object of the other page (its dictionary, content, widget) is in the file.
    for (int num : { 6, 7, 8, 13, 4 }) EXPECT_TRUE(xref->fetch(Ref { num, 0 }).isNull()) << num;
    EXPECT_EQ(pageNumbersShown(doc.get()), (std::vector<int> { 0 }));

    // The open document keeps its catalog entries.
    Object own = f.doc->getXRef()->getCatalog();
    EXPECT_FALSE(own.dictLookupNF("Outlines").isNull());
    EXPECT_FALSE(own.dictLookupNF("OpenAction").isNull());
}

// The extract has a single new page node, so whatever a page inherited from its old ancestors is
// lost unless it is copied onto the page.
TEST(ExtractPages, InheritedAttributesAreWrittenOntoEachPage)
{
    Fixture f = openBytes(multiNodeDocument());
    const QString out = freshFolder() + QLatin1String("/extract.pdf");
    ASSERT_TRUE(f.editor->extractPages({ 3, 1 }, out));
    EXPECT_TRUE(qpdfCheckClean(out));
    auto doc = open(out);
    PopplerDocumentEditor reopened(doc.get());
    ASSERT_EQ(reopened.pageCount(), 2);
    for (int i = 0; i < 2; ++i) {
        // dictLookup looks in this one dictionary and does not climb to /Parent, so finding the
        // entries here shows they are on the page itself.
        Object page = doc->getXRef()->fetch(reopened.lookupPageRef(i));
        EXPECT_TRUE(page.dictLookup("MediaBox").isArray());
        EXPECT_TRUE(page.dictLookup("Resources").dictLookup("Font").dictLookup("F1").isDict());
    }
    EXPECT_EQ(pageNumbersShown(doc.get()), (std::vector<int> { 3, 1 }));
}

// The extract is checked and reopened without a password, which succeeds only if strings and
// streams were deciphered on the way out and no encryption dictionary was carried over.
TEST(ExtractPages, AnEncryptedDocumentIsExtractedDeciphered)
{
    Fixture f = openPath(encrypted(simpleDocument(2), QStringLiteral("user")), "user");
    ASSERT_TRUE(f.doc->isOk());
    ASSERT_TRUE(f.doc->isEncrypted());
    const QString out = freshFolder() + QLatin1String("/extract.pdf");
    ASSERT_TRUE(f.editor->extractPages({ 1 }, out));
    QString check;
    EXPECT_TRUE(qpdfCheckClean(out, &check)) << check.toStdString();
    auto doc = open(out);
    ASSERT_TRUE(doc->isOk());
    EXPECT_FALSE(doc->isEncrypted());
    EXPECT_EQ(pageNumbersShown(doc.get()), (std::vector<int> { 1 }));
}

// An imported object keeps its number plus the table size: source pages 6 and 14 become 56 and 64.
// Insertion at index 2 puts the five pages at 2 to 6, behind the two already there.
TEST(ImportPages, ImportedObjectsAreOffsetByTheTableSizeAndASharedFontIsCopiedOnce)
{
    Fixture f = openBytes(simpleDocument(2, 50));
    ASSERT_EQ(f.doc->getXRef()->getNumObjects(), 50);
    const QString source = freshFolder() + QLatin1String("/source.pdf");
    // Five pages in two nodes, inheriting box and font from the root node.
    writeFile(source, multiNodeDocument());
    QString copied;
    EXPECT_EQ(f.editor->insertPagesFromPDFFileAtPath(source, 2, &copied), 5);
    EXPECT_TRUE(QFileInfo::exists(copied));
    EXPECT_EQ(f.editor->pageCount(), 7);
    EXPECT_EQ(f.editor->lookupPageRef(2), (Ref { 56, 0 }));
    EXPECT_EQ(f.editor->lookupPageRef(6), (Ref { 64, 0 }));
    // All five pages use the one font, so a copy made per page would count 5 here.
    EXPECT_EQ(fontObjectsUpdated(f.doc->getXRef()), 1);
    Object imported = f.doc->getXRef()->fetch(Ref { 56, 0 });
    // The page hangs from this document's own node 2 and not from a copy of the source's node,
    // hence the need for a /MediaBox of its own.
    EXPECT_EQ(imported.dictLookupNF("Parent").getRefNum(), 2);
    EXPECT_TRUE(imported.dictLookup("MediaBox").isArray());

    ASSERT_TRUE(f.editor->writePDFFile(f.path));
    QString check;
    EXPECT_TRUE(qpdfCheckClean(f.path, &check)) << check.toStdString();
    auto doc = open(f.path);
    EXPECT_EQ(pageNumbersShown(doc.get()), (std::vector<int> { 0, 1, 0, 1, 2, 3, 4 }));
    // The copy stays while anything reads from it, and goes with the editor and the document.
    f.editor.reset();
    EXPECT_TRUE(QFileInfo::exists(copied));
    f.doc.reset();
    EXPECT_FALSE(QFileInfo::exists(copied));
}

TEST(ImportPages, APasswordProtectedSourceIsRefusedAndLeavesNoCopy)
{
    const QString locked = encrypted(simpleDocument(2), QStringLiteral("secret"));
    const QString temp = freshFolder();
    // A null value means the variable was unset, an empty one that it was set to nothing; the last
    // line needs the difference to restore it exactly.
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp));
    Fixture f = openBytes(simpleDocument(1));
    EXPECT_EQ(f.editor->insertPagesFromPDFFileAtPath(locked, 0), 0);
    EXPECT_EQ(f.editor->pageCount(), 1);
    // Only files are listed, so a folder created under the temporary path does not count as a
    // leftover copy.
    EXPECT_TRUE(QDir(temp).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // The checks above are EXPECTs, which do not leave the test when they fail, so the variable is
    // restored for the tests that follow.
    if (oldTemp.isNull()) qunsetenv("TMPDIR"); else qputenv("TMPDIR", oldTemp);
}

// The source opens with no password although it is enciphered. Its objects land in a plain file,
// so they have to be deciphered during the import or the saved pages could not be read.
TEST(ImportPages, AnEncryptedSourceWithoutUserPasswordIsDeciphered)
{
    const QString source = encrypted(simpleDocument(2), QString());
    Fixture f = openBytes(simpleDocument(1));
    ASSERT_EQ(f.editor->insertPagesFromPDFFileAtPath(source, 1), 2);
    ASSERT_TRUE(f.editor->writePDFFile(f.path));
    QString check;
    EXPECT_TRUE(qpdfCheckClean(f.path, &check)) << check.toStdString();
    auto doc = open(f.path);
    EXPECT_EQ(pageNumbersShown(doc.get()), (std::vector<int> { 0, 0, 1 }));
}

// The reverse case: plain source objects join a document whose readers will decipher everything
// they load, so the save has to encipher the new objects like the old ones.
TEST(ImportPages, PagesImportedIntoAnEncryptedDocumentAreEncipheredWithItsKey)
{
    Fixture f = openPath(encrypted(simpleDocument(1), QStringLiteral("user")), "user");
    const QString source = freshFolder() + QLatin1String("/source.pdf");
    writeFile(source, simpleDocument(2));
    ASSERT_EQ(f.editor->insertPagesFromPDFFileAtPath(source, 0), 2);
    ASSERT_TRUE(f.editor->writePDFFile(f.path));
    QString check;
    // qpdf exits with 0 only if it has neither errors nor warnings to report.
    EXPECT_EQ(runQpdf({ QStringLiteral("--check"), QStringLiteral("--password=user"), f.path }, &check), 0) << check.toStdString();
    auto doc = open(f.path, "user");
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(pageNumbersShown(doc.get()), (std::vector<int> { 0, 1, 0 }));
}
