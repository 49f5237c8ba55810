// Extraction of pages into a new file and import of another file's pages, through the
// engine interface.
#include "HybridEngineTestSupport.h"
#include "PDFEngines/QYLPDFHybridEngine.h"
#include "PopplerFixtures.h"
#include "platform/QYLError.h"

#include <poppler/PDFDoc.h>
#include <poppler/XRef.h>

#include <QDir>
#include <QFileInfo>
#include <climits>
#include <gtest/gtest.h>

using namespace HybridEngineTestSupport;
using namespace PopplerFixtures;

namespace {

// Two pages showing "Page 100" and "Page 101", both using one Courier font (object 3).
QByteArray sourceDocument()
{
    // The box sits on the page node alone, so an imported page has one only if the import writes
    // it onto the page. Pages are objects 4 and 6, which the import test adds to the table size,
    // and the numbers 100 and 101 cannot be confused with those of the receiving document's pages.
    return buildPDF({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 /MediaBox [0 0 400 500] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>",
        streamObject(pageContent(100)),
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 7 0 R >>",
        streamObject(pageContent(101)),
    });
}

// An empty userPassword gives a file that is enciphered but opens without being asked for a
// password; the owner password is set in both cases.
QString encrypted(const QByteArray &bytes, const QString &userPassword)
{
    return qpdfVariant(bytes, { "--encrypt", userPassword, "owner", "128", "--use-aes=y", "--" });
}

// Points the temporary folder at a fresh one while it lives.
class TemporaryFolderScope {
public:
    // m_old is declared before m_folder, so the old value is read and the folder created before
    // the variable changes.
    TemporaryFolderScope() : m_old(qgetenv("TMPDIR")), m_folder(freshFolder()) { qputenv("TMPDIR", QFile::encodeName(m_folder)); }
    // An empty old value is treated like an unset one: the variable is removed in both cases.
    ~TemporaryFolderScope()
    {
        if (m_old.isEmpty()) qunsetenv("TMPDIR");
        else qputenv("TMPDIR", m_old);
    }
    // Lists hidden files as well, but not folders, so only files left directly in the temporary
    // folder are reported.
    QStringList files() const { return QDir(m_folder).entryList(QDir::Files | QDir::Hidden); }
    const QString &folder() const { return m_folder; }

private:
    QByteArray m_old;
    QString m_folder;
};

// Looks at every object in the saved table, whether or not a page uses it, so a second copy of a
// font counts even if nothing refers to it. Entry 0 heads the free list and is skipped. The name
// has to match exactly.
int objectsWithBaseFont(const QString &path, const char *font)
{
    auto doc = open(path);
    int count = 0;
    for (int i = 1; i < doc->getXRef()->getNumObjects(); ++i) {
        Object o = doc->getXRef()->fetch(Ref { i, doc->getXRef()->getEntry(i)->gen });
        if (o.isDict() && o.dictLookupNF("BaseFont").isName(font)) ++count;
    }
    return count;
}

} // namespace

TEST(HybridEngineExtract, PagesTwoAndZeroOfAFortyEntryTableMakeASelfContainedFile)
{
    MirrorKitEngineScope scope;
    OpenedEngine f = openBytes(simpleDocument(3, 40));
    ASSERT_EQ(f.engine->documentXRefEntryLength(), 40);
    const QString out = freshFolder() + QLatin1String("/extract.pdf");
    QYLError error;
    ASSERT_TRUE(f.engine->extractPages({ 2, 0 }, out, &error)) << error.description().toStdString();
    QString check;
    EXPECT_TRUE(qpdfClean(out, {}, &check)) << check.toStdString();
    const QByteArray bytes = readFile(out);
    EXPECT_TRUE(bytes.contains("/Size 45 "));
    EXPECT_TRUE(bytes.contains("/Root 41 0 R"));
    EXPECT_EQ(pagesShown(out), (std::vector<int> { 2, 0 }));
    // The engine is as it was: nothing told to the display, nothing flagged for saving.
    EXPECT_TRUE(MirrorKitEngineScope::of(f.engine)->calls().isEmpty());
    EXPECT_EQ(f.engine->pageCount(), 3);
    const QString copy = freshFolder() + QLatin1String("/copy.pdf");
    ASSERT_TRUE(f.engine->writePDFFile(copy));
    // Without edits, a save to another path returns the opened bytes unchanged. One object flagged
    // by the extraction would be written too and make the files differ.
    EXPECT_EQ(readFile(copy), f.original);
}

TEST(HybridEngineExtract, AnEmptyOrOutOfRangeListWritesNoFile)
{
    MirrorKitEngineScope scope;
    OpenedEngine f = openBytes(simpleDocument(5));
    const QString folder = freshFolder();
    const QString out = folder + QLatin1String("/extract.pdf");
    // Valid indexes are 0 to 4, so 5 is the first one past the end, and { 0, -1 } shows that a
    // good index does not rescue a bad one. The last value does not fit an int; the conversion to
    // qint64 comes before the addition, which would otherwise overflow.
    const QList<qint64> lists[] = { {}, { 7 }, { 5 }, { 0, -1 }, { qint64(INT_MAX) + 1 } };
    for (const QList<qint64> &list : lists) {
        // A fresh error for each list, so that one left by the previous list cannot satisfy the
        // check.
        QYLError error;
        EXPECT_FALSE(f.engine->extractPages(list, out, &error));
        EXPECT_FALSE(error.isNull());
    }
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Traced by shown page number: 0 1 2 3 4, after the deletion 1 2 3 4, and with the blank page in
// front -1 1 2 3 4, where -1 stands for a page without a number. Indexes 1, 0 and 4 are then pages
// 1, -1 and 4, and the quarter turn has moved along with page 1.
TEST(HybridEngineExtract, ExtractionFollowsTheUnsavedEdits)
{
    MirrorKitEngineScope scope;
    OpenedEngine f = openBytes(multiNodeDocument());
    ASSERT_TRUE(f.engine->deletePage(0));
    ASSERT_TRUE(f.engine->rotatePageAtIndex(0, 90));
    ASSERT_TRUE(f.engine->insertPageWithPDFTemplateAtPath({}, QRectF(0, 0, 200, 200), 0, 0));
    const QString out = freshFolder() + QLatin1String("/extract.pdf");
    ASSERT_TRUE(f.engine->extractPages({ 1, 0, 4 }, out));
    QString check;
    EXPECT_TRUE(qpdfClean(out, {}, &check)) << check.toStdString();
    EXPECT_EQ(pagesShown(out), (std::vector<int> { 1, -1, 4 }));
    EXPECT_EQ(rotations(out), (std::vector<int> { 90, 0, 0 }));
}

TEST(HybridEngineExtract, AnEncryptedDocumentIsExtractedDeciphered)
{
    MirrorKitEngineScope scope;
    OpenedEngine f = openPath(encrypted(simpleDocument(2), QStringLiteral("user")), QStringLiteral("user"));
    const QString out = freshFolder() + QLatin1String("/extract.pdf");
    ASSERT_TRUE(f.engine->extractPages({ 1 }, out));
    QString check;
    EXPECT_TRUE(qpdfClean(out, {}, &check)) << check.toStdString();
    // Searches the raw bytes, so an encryption entry left in the trailer would be found as well.
    EXPECT_FALSE(readFile(out).contains("/Encrypt"));
    EXPECT_EQ(pagesShown(out), (std::vector<int> { 1 }));
}

TEST(HybridEngineImport, ImportedPagesAreOffsetShownAndSavedWithASharedFontCopiedOnce)
{
    // Declared before the engine and so destroyed after it: the variable still points at this
    // folder when the engine removes its copy.
    TemporaryFolderScope temporary;
    MirrorKitEngineScope scope;
    const QString source = freshFolder() + QLatin1String("/source.pdf");
    writeFile(source, sourceDocument());
    OpenedEngine f = openBytes(simpleDocument(5));
    // Taken before the import, since the import enlarges the table and the offset is the size it
    // had until then.
    const int size = f.engine->documentXRefEntryLength();
    ASSERT_EQ(size, 14);
    QYLError error;
    ASSERT_EQ(f.engine->insertPagesFromPDFFileAtPath(source, 1, &error), 2u) << error.description().toStdString();
    // Source pages 4 and 6 are objects 4 + 14 and 6 + 14 now.
    EXPECT_EQ(f.engine->lookupPageRef(1)->num(), 4 + size);
    EXPECT_EQ(f.engine->lookupPageRef(2)->num(), 6 + size);
    EXPECT_EQ(f.engine->lookupPageRef(1)->gen(), 0);

    // The display was given the temporary copy the new pages are read from.
    auto kit = MirrorKitEngineScope::of(f.engine);
    ASSERT_EQ(kit->importedFiles().size(), 1);
    const QString copied = kit->importedFiles().first();
    EXPECT_NE(QFileInfo(copied).absoluteFilePath(), QFileInfo(source).absoluteFilePath());
    EXPECT_EQ(QFileInfo(copied).absolutePath(), QFileInfo(temporary.folder()).absoluteFilePath());
    // Whether the file was there is recorded at the moment of the display's import call; looking
    // now would not show that the copy was made before the display was told.
    EXPECT_TRUE(kit->importedFileExisted());
    EXPECT_EQ(kit->calls(), QStringList { QStringLiteral("import 1 ") + copied });
    EXPECT_EQ(f.engine->pageCount(), 7);

    ASSERT_TRUE(f.engine->writePDFFile(f.path, &error)) << error.description().toStdString();
    QString check;
    EXPECT_TRUE(qpdfClean(f.path, {}, &check)) << check.toStdString();
    EXPECT_EQ(pagesShown(f.path), (std::vector<int> { 0, 100, 101, 1, 2, 3, 4 }));
    // Both imported pages name the same font object, and a copy made for each would give 2.
    EXPECT_EQ(objectsWithBaseFont(f.path, "Courier"), 1);
    // Inherited from the source's node, written onto each imported page.
    auto doc = open(f.path);
    // getPage counts from 1, so 2 is the first imported page. The width of 400 comes from the
    // source's node.
    EXPECT_DOUBLE_EQ(doc->getPage(2)->getMediaBox()->x2, 400);

    // The copy stays while the engine lives: a second save writes the imported pages again.
    EXPECT_TRUE(QFileInfo::exists(copied));
    // Index 2 is the page showing 101. Turning it after the first save makes the second one write
    // an imported page again.
    ASSERT_TRUE(f.engine->rotatePageAtIndex(2, 90));
    ASSERT_TRUE(f.engine->writePDFFile(f.path, &error)) << error.description().toStdString();
    EXPECT_TRUE(qpdfClean(f.path, {}, &check)) << check.toStdString();
    EXPECT_EQ(pagesShown(f.path), (std::vector<int> { 0, 100, 101, 1, 2, 3, 4 }));
    EXPECT_EQ(rotations(f.path)[2], 90);

    // The engine goes before the fixture's folder scope does, so the folder can still be inspected
    // for leftovers.
    f.engine.reset();
    EXPECT_FALSE(QFileInfo::exists(copied));
    EXPECT_TRUE(temporary.files().isEmpty());
}

// Success needs both halves: qpdf accepts the file with the user password, and the imported text
// reads correctly once deciphered with that document's key.
TEST(HybridEngineImport, AnImportIntoAnEncryptedDocumentIsSavedWithItsKey)
{
    TemporaryFolderScope temporary;
    MirrorKitEngineScope scope;
    const QString source = freshFolder() + QLatin1String("/source.pdf");
    writeFile(source, sourceDocument());
    OpenedEngine f = openPath(encrypted(simpleDocument(1), QStringLiteral("user")), QStringLiteral("user"));
    ASSERT_EQ(f.engine->insertPagesFromPDFFileAtPath(source, 1), 2u);
    ASSERT_TRUE(f.engine->writePDFFile(f.path));
    QString check;
    EXPECT_TRUE(qpdfClean(f.path, QStringLiteral("user"), &check)) << check.toStdString();
    EXPECT_EQ(pagesShown(f.path, "user"), (std::vector<int> { 0, 100, 101 }));
}

// Three ways to fail: a file that needs a password nobody supplies, one that is not a PDF, and one
// that does not exist. The same engine takes all three in turn, so each refusal must leave it
// ready for the next.
TEST(HybridEngineImport, SourcesThatCannotBeReadInsertNothingAndLeaveNoCopy)
{
    TemporaryFolderScope temporary;
    MirrorKitEngineScope scope;
    const QString folder = freshFolder();
    writeFile(folder + QLatin1String("/broken.pdf"), "not a pdf");
    const QString sources[] = { encrypted(sourceDocument(), QStringLiteral("secret")), folder + QLatin1String("/broken.pdf"),
                                folder + QLatin1String("/missing.pdf") };
    OpenedEngine f = openBytes(simpleDocument(2));
    for (const QString &source : sources) {
        SCOPED_TRACE(source.toStdString());
        QYLError error;
        EXPECT_EQ(f.engine->insertPagesFromPDFFileAtPath(source, 0, &error), 0u);
        EXPECT_FALSE(error.isNull());
        // Checked after each source and not once at the end, so the trace names the one that left
        // a file.
        EXPECT_TRUE(temporary.files().isEmpty()) << temporary.files().join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_TRUE(MirrorKitEngineScope::of(f.engine)->calls().isEmpty());
    EXPECT_EQ(f.engine->pageCount(), 2);
    const QString copy = freshFolder() + QLatin1String("/copy.pdf");
    ASSERT_TRUE(f.engine->writePDFFile(copy));
    // Equal bytes also rule out objects that were added to the table before the import failed and
    // would be saved without belonging to a page.
    EXPECT_EQ(readFile(copy), f.original);
}

// The receiving document is plain, so the objects must be deciphered on import. Inserting at 0
// puts both pages in front of the existing one.
TEST(HybridEngineImport, AnEncryptedSourceWithoutUserPasswordIsDeciphered)
{
    TemporaryFolderScope temporary;
    MirrorKitEngineScope scope;
    OpenedEngine f = openBytes(simpleDocument(1));
    ASSERT_EQ(f.engine->insertPagesFromPDFFileAtPath(encrypted(sourceDocument(), QString()), 0), 2u);
    const QString copy = freshFolder() + QLatin1String("/copy.pdf");
    ASSERT_TRUE(f.engine->writePDFFile(copy));
    QString check;
    EXPECT_TRUE(qpdfClean(copy, {}, &check)) << check.toStdString();
    EXPECT_EQ(pagesShown(copy), (std::vector<int> { 100, 101, 0 }));
}
