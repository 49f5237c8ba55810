// Saving: incremental update in place, save as a new file, and their safety checks.
#include "TestSupport.h"
#include "PopplerFixtures.h"
#include "PDFEngines/PopplerAdditions/PDFDocAdditions.h"
#include "PDFEngines/PopplerAdditions/PopplerDocumentEditor.h"
#include "platform/QYLError.h"

#include <poppler/PDFDoc.h>
#include <poppler/Page.h>
#include <poppler/Stream.h>
#include <poppler/XRef.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace PopplerFixtures;

namespace {

// Keeps a document open beside the bytes its file had at opening. A save does not refresh
// `original`, so tests can measure what was added since. The editor is built on a raw pointer to
// `doc`; declared after it, it is destroyed first.
struct OpenedFile {
    QString path;
    QByteArray original;
    std::unique_ptr<PDFDoc> doc;
    std::unique_ptr<PopplerDocumentEditor> editor;
};

OpenedFile openFixture(const QByteArray &bytes, const QString &name = QStringLiteral("doc.pdf"))
{
    OpenedFile f;
    f.path = freshFolder() + QLatin1Char('/') + name;
    writeFile(f.path, bytes);
    f.original = bytes;
    f.doc = open(f.path);
    f.editor = std::make_unique<PopplerDocumentEditor>(f.doc.get());
    return f;
}

// Opens a file already on disk, such as a saved one or a qpdf variant, and takes its present bytes
// as the new baseline for appendedText.
OpenedFile reopen(const QString &path)
{
    OpenedFile f;
    f.path = path;
    f.original = readFile(path);
    f.doc = open(path);
    f.editor = std::make_unique<PopplerDocumentEditor>(f.doc.get());
    return f;
}

// The number after the last "startxref".
long long lastStartXRef(const QByteArray &bytes)
{
    // Each update adds its own "startxref", so the search runs from the end. The 9 is the length
    // of that word. Splitting at \r and then at \n handles both line endings: "\r\n1234\r\n%%EOF"
    // gives 1234. A file without the word gives -1.
    const int at = bytes.lastIndexOf("startxref");
    return at < 0 ? -1 : bytes.mid(at + 9).trimmed().split('\r').first().split('\n').first().toLongLong();
}

QString appendedText(const OpenedFile &f)
{
    // Cuts by length alone, so the result is the update only while the old bytes are still an
    // exact prefix. Latin-1 turns each byte into one character, which keeps binary stream data
    // from upsetting the text searches.
    const QByteArray now = readFile(f.path);
    return QString::fromLatin1(now.mid(f.original.size()));
}

// A fixture turned into other forms by qpdf (object streams, linearized, encrypted).
QString qpdfVariant(const QByteArray &bytes, const QStringList &options)
{
    const QString folder = freshFolder();
    const QString in = folder + QLatin1String("/in.pdf");
    const QString out = folder + QLatin1String("/out.pdf");
    writeFile(in, bytes);
    QStringList args = options;
    args << in << out;
    QString text;
    const int code = runQpdf(args, &text);
    // qpdf exits with 3 when it had warnings but still wrote its output, so that counts as success
    // here. EXPECT is used because gtest's ASSERT macros cannot return from a function that has a
    // result.
    EXPECT_TRUE(code == 0 || code == 3) << text.toStdString();
    return out;
}

} // namespace

TEST(PopplerSaving, SaveAsWithoutChangesIsByteIdentical)
{
    OpenedFile f = openFixture(simpleDocument(3));
    const QString target = freshFolder() + QLatin1String("/copy.pdf");
    // With no edits, a save to another path is a plain copy without even an empty update section;
    // saving in place, as in the next test, does append one.
    ASSERT_TRUE(f.editor->writePDFFile(target));
    EXPECT_EQ(readFile(target), f.original);
    EXPECT_EQ(readFile(f.path), f.original);
}

TEST(PopplerSaving, UnchangedInPlaceSaveAppendsOnlyEntryZero)
{
    OpenedFile f = openFixture(simpleDocument(2));
    const long long oldStartXRef = lastStartXRef(f.original);
    ASSERT_TRUE(f.editor->writePDFFile(f.path));
    const QByteArray now = readFile(f.path);
    ASSERT_TRUE(now.startsWith(f.original));
    const QString added = appendedText(f);
    // Nothing between the old last byte and the section, one subsection of entry 0 only.
    EXPECT_TRUE(added.startsWith(QLatin1String("xref\r\n0 1\r\n0000000000 65535 f\r\ntrailer\r\n"))) << added.toStdString();
    EXPECT_TRUE(added.contains(QStringLiteral("/Prev %1").arg(oldStartXRef))) << added.toStdString();
    // The size is the highest object number plus one, so it stays at 8 when no object is added.
    // The space after it keeps a longer number such as 80 from matching.
    EXPECT_TRUE(added.contains(QLatin1String("/Size 8 ")));
    // No object comes before the new section, so it starts exactly where the old file ended and
    // startxref equals the old length.
    EXPECT_TRUE(added.endsWith(QStringLiteral("\r\nstartxref\r\n%1\r\n%%EOF\r\n").arg(f.original.size()))) << added.toStdString();
    EXPECT_EQ(added.count(QLatin1String(" obj")), 0);
    EXPECT_TRUE(qpdfCheckClean(f.path));
}

TEST(PopplerSaving, OneRotatedPageAppendsOneObject)
{
    OpenedFile f = openFixture(simpleDocument(3));
    // Rotating rewrites the page under its existing number, so the reference looked up here is the
    // one expected in the update.
    const Ref page = f.editor->lookupPageRef(1);
    ASSERT_TRUE(f.editor->rotatePageAtIndex(1, 90));
    ASSERT_TRUE(f.editor->writePDFFile(f.path));
    const QByteArray now = readFile(f.path);
    ASSERT_TRUE(now.startsWith(f.original)) << "the original bytes must stay an exact prefix";
    const QString added = appendedText(f);
    EXPECT_TRUE(added.startsWith(QStringLiteral("%1 %2 obj <<").arg(page.num).arg(page.gen))) << added.toStdString();
    // The space before "obj" keeps "endobj" out of the count.
    EXPECT_EQ(added.count(QLatin1String(" obj ")), 1);
    // The page object is the first thing appended, so its offset is the old file length, padded to
    // ten digits: a length of 1234 gives 0000001234.
    const QString entry = QStringLiteral("%1").arg(f.original.size(), 10, 10, QLatin1Char('0'));
    // Entry 0 heads the chain of free numbers of the update: 1, the lowest number it leaves out.
    EXPECT_TRUE(added.contains(QStringLiteral("xref\r\n0 1\r\n0000000001 65535 f\r\n%1 1\r\n%2 00000 n\r\n").arg(page.num).arg(entry)))
        << added.toStdString();
    EXPECT_TRUE(added.contains(QStringLiteral("/Prev %1").arg(lastStartXRef(f.original))));
    QString check;
    EXPECT_TRUE(qpdfCheckClean(f.path, &check)) << check.toStdString();

    OpenedFile again = reopen(f.path);
    ASSERT_TRUE(again.doc->isOk());
    EXPECT_EQ(again.editor->page(1)->getRotate(), 90);
    EXPECT_EQ(pageNumbersShown(again.doc.get()), (std::vector<int> { 0, 1, 2 }));
}

TEST(PopplerSaving, TwoInPlaceSavesListTheChangesAgainWithTheSamePrev)
{
    OpenedFile f = openFixture(simpleDocument(2));
    // Taken from the bytes at opening; both updates must point back to this section, not to one
    // another.
    const long long prev = lastStartXRef(f.original);
    ASSERT_TRUE(f.editor->rotatePageAtIndex(0, 180));
    ASSERT_TRUE(f.editor->saveIncrementalUpdateInPlace());
    const QByteArray first = readFile(f.path);
    ASSERT_TRUE(f.editor->rotatePageAtIndex(1, 270));
    ASSERT_TRUE(f.editor->saveIncrementalUpdateInPlace());
    const QByteArray second = readFile(f.path);
    ASSERT_TRUE(second.startsWith(first));
    const QString tail = QString::fromLatin1(second.mid(first.size()));
    // The second update's /Prev skips the first update's section, so it has to repeat the page
    // turned to 180 along with the one turned to 270. Writing the new change alone would lose the
    // earlier rotation for a reader that follows the chain.
    EXPECT_EQ(tail.count(QLatin1String(" obj ")), 2);
    EXPECT_TRUE(tail.contains(QStringLiteral("/Prev %1").arg(prev)));
    EXPECT_TRUE(qpdfCheckClean(f.path));
    OpenedFile again = reopen(f.path);
    EXPECT_EQ(again.editor->page(0)->getRotate(), 180);
    EXPECT_EQ(again.editor->page(1)->getRotate(), 270);
}

TEST(PopplerSaving, XRefStreamFileGetsSizeNPlusOneAndW142)
{
    const QString variant = qpdfVariant(simpleDocument(3), { QStringLiteral("--object-streams=generate") });
    OpenedFile f = reopen(variant);
    ASSERT_TRUE(f.doc->isOk());
    ASSERT_TRUE(f.doc->getXRef()->isXRefStream());
    // The count includes entry 0, so n is also the first unused number. The new cross-reference
    // stream takes it and the size grows by one: with objects 0 to 11, n is 12, the stream is
    // object 12 and /Size is 13.
    const int n = f.doc->getXRef()->getNumObjects();
    const Ref page = f.editor->lookupPageRef(2);
    ASSERT_TRUE(f.editor->rotatePageAtIndex(2, 90));
    ASSERT_TRUE(f.editor->writePDFFile(f.path));
    const QString added = appendedText(f);
    // The page sat in an object stream: written as a plain object with generation 0.
    EXPECT_TRUE(added.startsWith(QStringLiteral("%1 0 obj ").arg(page.num))) << added.toStdString();
    EXPECT_TRUE(added.contains(QStringLiteral("%1 0 obj").arg(n))) << added.toStdString();
    EXPECT_TRUE(added.contains(QStringLiteral("/Size %1").arg(n + 1))) << added.toStdString();
    // One byte for the entry type, four for the offset and two for the generation. The pattern
    // accepts a space before the closing bracket.
    EXPECT_TRUE(added.contains(QRegularExpression(QStringLiteral("/W \\[1 4 2 ?\\]")))) << added.toStdString();
    EXPECT_TRUE(added.contains(QLatin1String("/Type /XRef")));
    QString check;
    EXPECT_TRUE(qpdfCheckClean(f.path, &check)) << check.toStdString();
    OpenedFile again = reopen(f.path);
    ASSERT_TRUE(again.doc->isOk());
    EXPECT_EQ(again.editor->page(2)->getRotate(), 90);
    EXPECT_EQ(again.editor->pageCount(), 3);
}

TEST(PopplerSaving, SaveAsWithChangesIsTheCopyFollowedByTheUpdate)
{
    OpenedFile f = openFixture(simpleDocument(3));
    ASSERT_TRUE(f.editor->deletePage(0));
    const QString target = freshFolder() + QLatin1String("/copy.pdf");
    ASSERT_TRUE(f.editor->writePDFFile(target));
    const QByteArray copy = readFile(target);
    EXPECT_TRUE(copy.startsWith(f.original));
    EXPECT_EQ(readFile(f.path), f.original) << "the open file is left alone";
    EXPECT_TRUE(qpdfCheckClean(target));
    auto doc = open(target);
    // The numbers come from what the pages show, counted from 0 in the first document, so deleting
    // page 0 leaves 1 and 2.
    EXPECT_EQ(pageNumbersShown(doc.get()), (std::vector<int> { 1, 2 }));
    // No temporary file stays next to the target.
    EXPECT_EQ(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(PopplerSaving, AFileGrownByAnotherWriterIsRefused)
{
    OpenedFile f = openFixture(simpleDocument(2));
    ASSERT_TRUE(f.editor->rotatePageAtIndex(0, 90));
    {
        // The inner scope closes this handle, which flushes the added line to disk before the
        // grown bytes are read.
        QFile other(f.path);
        ASSERT_TRUE(other.open(QIODevice::Append));
        other.write("\n% appended by another program\n");
    }
    const QByteArray grown = readFile(f.path);
    QYLError error;
    EXPECT_FALSE(f.editor->writePDFFile(f.path, &error));
    EXPECT_FALSE(error.isNull());
    // Compared with the grown bytes, not the original: a refusal must neither append the update
    // nor cut off the other program's line.
    EXPECT_EQ(readFile(f.path), grown);
}

TEST(PopplerSaving, AFileReplacedAtItsPathIsNeitherAppendedToNorOverwritten)
{
    OpenedFile f = openFixture(simpleDocument(2));
    ASSERT_TRUE(f.editor->rotatePageAtIndex(0, 90));
    const QString other = QFileInfo(f.path).absolutePath() + QLatin1String("/other.pdf");
    const QByteArray otherBytes = simpleDocument(4);
    writeFile(other, otherBytes);
    // The system call replaces an existing target, which QFile::rename refuses to do. The path now
    // names a different file, while the document was opened from the earlier one.
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(f.path).constData()), 0);
    EXPECT_FALSE(f.editor->writePDFFile(f.path));
    EXPECT_EQ(readFile(f.path), otherBytes);
}

TEST(PopplerSaving, AReadOnlyFileAnswersNoWithItsLengthUnchanged)
{
    OpenedFile f = openFixture(simpleDocument(2));
    ASSERT_TRUE(f.editor->rotatePageAtIndex(0, 90));
    // The mode changes after the document is open, so the obstacle is met at saving, not at
    // opening. Root is not held back by these bits.
    ASSERT_EQ(::chmod(QFile::encodeName(f.path).constData(), 0444), 0);
    EXPECT_FALSE(f.editor->writePDFFile(f.path));
    EXPECT_EQ(QFileInfo(f.path).size(), f.original.size());
    ::chmod(QFile::encodeName(f.path).constData(), 0644);
}

TEST(PopplerSaving, AWriteThatFailsPartWayLeavesTheOldBytes)
{
    OpenedFile f = openFixture(simpleDocument(2));
    ASSERT_TRUE(f.editor->rotatePageAtIndex(0, 90));
    // Let the file grow by a few bytes only: the write fails inside the update.
    TestSupport::FileSizeLimit limit(static_cast<rlim_t>(f.original.size() + 20));
    ASSERT_TRUE(limit.lowered());
    // The result is kept in a variable so that the limit is lifted before anything is checked or
    // read back.
    const bool saved = f.editor->saveIncrementalUpdateInPlace();
    limit.restore();
    EXPECT_FALSE(saved);
    // Up to 20 bytes of the update fit under the limit, so equal bytes mean that any part already
    // written was taken away again.
    EXPECT_EQ(readFile(f.path), f.original);
    // The file was not marked changed by the failure: the next save goes through.
    EXPECT_TRUE(f.editor->saveIncrementalUpdateInPlace());
    EXPECT_TRUE(qpdfCheckClean(f.path));
}

TEST(PopplerSaving, ALinearizedFileTakesPrevFromItsFirstSection)
{
    const QString variant = qpdfVariant(simpleDocument(4), { QStringLiteral("--linearize") });
    OpenedFile f = reopen(variant);
    ASSERT_TRUE(f.doc->isOk());
    ASSERT_TRUE(f.doc->isLinearized());
    // In a linearized file the first object holds the linearization parameters, and the first
    // cross-reference section follows it. The expected offset is therefore the first byte after
    // "endobj" (6 characters) and the white space behind it.
    const int endobj = f.original.indexOf("endobj");
    int expected = endobj + 6;
    while (expected < f.original.size() && QByteArray(" \t\r\n\f").contains(f.original.at(expected))) ++expected;
    EXPECT_EQ(PDFDocAdditions::startXRefOffset(f.doc.get()), expected);
    EXPECT_EQ(f.editor->previousXRefOffset(), expected);

    // Page lookups follow the edited tree, not the linearization data.
    ASSERT_TRUE(f.editor->deletePage(0));
    EXPECT_EQ(f.editor->pageCount(), 3);
    // Poppler's catalog must agree with the editor on the new count, or lookups through the two
    // would pick different pages.
    EXPECT_EQ(f.doc->getCatalog()->getNumPages(), 3);
    // After the deletion, index 0 is the page that shows 1; its rotation is checked again at index
    // 0 once the file is reopened.
    ASSERT_TRUE(f.editor->rotatePageAtIndex(0, 90));
    EXPECT_EQ(f.editor->page(0)->getRotate(), 90);
    ASSERT_TRUE(f.editor->writePDFFile(f.path));
    QString check;
    EXPECT_TRUE(qpdfCheckClean(f.path, &check)) << check.toStdString();
    OpenedFile again = reopen(f.path);
    EXPECT_EQ(pageNumbersShown(again.doc.get()), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(again.editor->page(0)->getRotate(), 90);
}

TEST(PopplerSaving, AnEncryptedFileIsUpdatedWithItsOwnKey)
{
    // The closing "--" ends qpdf's encryption options, so the file names that qpdfVariant adds are
    // not read as part of them.
    const QString variant = qpdfVariant(simpleDocument(2), { QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"),
                                                             QStringLiteral("128"), QStringLiteral("--use-aes=y"), QStringLiteral("--") });
    auto doc = open(variant, "user");
    ASSERT_TRUE(doc->isOk());
    ASSERT_TRUE(doc->isEncrypted());
    PopplerDocumentEditor editor(doc.get());
    // Goes in at index 2, behind both pages, and brings new objects into the update; these must be
    // encrypted with the file's key for the password to open a sound file afterwards. The new page
    // shows no number, hence the -1 expected at the end.
    ASSERT_TRUE(editor.insertPageWithPDFTemplateAtPath({}, QRectF(0, 0, 300, 400), 0, 2));
    ASSERT_TRUE(editor.writePDFFile(variant));
    QString check;
    const int code = runQpdf({ QStringLiteral("--check"), QStringLiteral("--password=user"), variant }, &check);
    EXPECT_EQ(code, 0) << check.toStdString();
    auto again = open(variant, "user");
    ASSERT_TRUE(again->isOk());
    EXPECT_EQ(PopplerDocumentEditor(again.get()).pageCount(), 3);
    EXPECT_EQ(pageNumbersShown(again.get()), (std::vector<int> { 0, 1, -1 }));
}

namespace {
// Collects what a writer sends to an OutStream as bytes in memory. The stream object goes out of
// scope before the file is closed, and `buffer` and `size` are read after fclose, which is when
// open_memstream guarantees them. The caller of open_memstream owns the buffer, so it is freed
// once copied.
QByteArray writtenBytes(const std::function<void(OutStream *)> &write)
{
    char *buffer = nullptr;
    size_t size = 0;
    FILE *file = ::open_memstream(&buffer, &size);
    {
        FileOutStream out(file, 0);
        write(&out);
    }
    std::fclose(file);
    QByteArray bytes(buffer, static_cast<qsizetype>(size));
    std::free(buffer);
    return bytes;
}
} // namespace

// The section is written from the list of written entries; its bytes must be those Poppler's
// own update-table writers give for the same entries, in both forms.
TEST(PopplerSaving, TheSectionIsWhatPopplersUpdateTableWritersWrite)
{
    using Entry = PDFDocAdditions::XRefSectionEntry;
    struct Case {
        const char *name;
        std::vector<Entry> entries;  // after entry 0
    };
    // An entry reads as number, generation, offset, in use. Numbers must rise, because the last
    // one is used to choose the stream's number. The last two cases exceed what two generation
    // bytes (65535) and four offset bytes (4294967295) can hold.
    const Case cases[] = {
        { "entry 0 only", {} },
        { "one object after a gap", { { 5, 0, 1234, true } } },
        { "a run from 1", { { 1, 0, 100, true }, { 2, 0, 200, true }, { 3, 2, 300, true } } },
        { "removed objects between gaps",
          { { 2, 1, 0, false }, { 3, 0, 400, true }, { 7, 4, 0, false }, { 8, 0, 900, true }, { 12, 0, 1500, true } } },
        { "removed objects in a row at the end", { { 1, 2, 0, false }, { 2, 1, 0, false } } },
        { "a generation above 65535", { { 4, 70000, 777, true } } },
        { "a position beyond 4 GiB", { { 3, 0, 5000000000LL, true }, { 9, 0, 6000000000LL, true } } },
    };
    const QString path = freshFolder() + QLatin1String("/doc.pdf");
    writeFile(path, simpleDocument(1));
    auto doc = open(path);
    ASSERT_TRUE(doc->isOk());
    XRef *xref = doc->getXRef();
    for (const Case &c : cases) {
        for (bool asStream : { false, true }) {
            SCOPED_TRACE(testing::Message() << c.name << (asStream ? ", stream form" : ", table form"));
            std::vector<Entry> entries { { 0, 65535, 0, false } };
            entries.insert(entries.end(), c.entries.begin(), c.entries.end());
            const Goffset sectionOffset = 8000;
            // Three past the last entry leaves a gap of two numbers, so the stream cannot join the
            // run before it. With 12 as the last entry the stream is object 15 and /Size is 16;
            // the table form uses the same size.
            const Ref streamRef { entries.back().num + 3, 0 };
            // A cross-reference stream is an object of the file too, so it lists itself, at the
            // offset where the section starts.
            if (asStream) entries.push_back({ streamRef.num, 0, sectionOffset, true });
            Object trailer(new Dict(xref));
            trailer.dictSet("Size", Object(streamRef.num + 1));
            trailer.dictSet("Root", Object(Ref { 1, 0 }));
            trailer.dictSet("Prev", Object(static_cast<long long>(4321)));
            // Both writers take their trailer by move, so the copy must be made before the first
            // one consumes it.
            Object theirs = trailer.deepCopy();

            const QByteArray ours = writtenBytes([&](OutStream *out) {
                // A null stream reference selects the table form.
                PDFDocAdditions::writeXRefSection(entries, std::move(trailer), asStream ? &streamRef : nullptr, sectionOffset, out, xref);
            });
            // Poppler's writers work from an XRef, so the same entries are loaded into an empty
            // one.
            XRef update;
            for (const Entry &e : entries) update.add(e.num, e.gen, e.offset, e.inUse);
            Ref popplerStreamRef = streamRef;
            const QByteArray popplers = writtenBytes([&](OutStream *out) {
                if (asStream) {
                    PDFDoc::writeXRefStreamTrailer(std::move(theirs), &update, &popplerStreamRef, sectionOffset, out, xref);
                } else {
                    // The false asks for the listed entries in subsections instead of a full
                    // table.
                    PDFDoc::writeXRefTableTrailer(std::move(theirs), &update, false, sectionOffset, out, xref);
                }
            });
            EXPECT_EQ(ours, popplers) << ours.toStdString() << "\n---\n" << popplers.toStdString();
        }
    }
}

// A file of 10,000 pages in a balanced tree, in both cross-reference forms: pages rotated,
// deleted, moved and added, saved in place twice. The update holds only what changed, and
// the file stays sound for qpdf and for Poppler (page count, order and rotations).
TEST(PopplerSaving, ALargeFileEditedAndSavedInPlaceKeepsEveryPage)
{
    const int pages = 10000;
    const QByteArray bytes = balancedDocument(pages, 16);
    for (bool objectStreams : { false, true }) {
        SCOPED_TRACE(objectStreams ? "cross-reference stream, object streams" : "cross-reference table");
        const QString path = objectStreams ? qpdfVariant(bytes, { QStringLiteral("--object-streams=generate") })
                                           : freshFolder() + QLatin1String("/large.pdf");
        if (!objectStreams) writeFile(path, bytes);
        OpenedFile f = reopen(path);
        ASSERT_TRUE(f.doc->isOk());
        // Makes sure the two passes really cover the two cross-reference forms.
        ASSERT_EQ(f.doc->getXRef()->isXRefStream(), objectStreams);
        ASSERT_EQ(f.editor->pageCount(), pages);

        // The expected order, as the page numbers shown, and rotations by page number.
        std::vector<int> shown(pages);
        for (int i = 0; i < pages; ++i) shown[static_cast<size_t>(i)] = i;
        // Keyed by the number a page shows, not by its index, because the deletion, move and
        // insertion below shift the indices.
        std::map<int, int> rotation;
        auto rotate = [&](int index, int angle) {
            ASSERT_TRUE(f.editor->rotatePageAtIndex(index, angle));
            rotation[shown[static_cast<size_t>(index)]] = angle;
        };
        rotate(0, 90);
        rotate(pages - 1, 270);
        // Every edit is mirrored in `shown` at once, since the next index refers to the order left
        // by the edits before it.
        ASSERT_TRUE(f.editor->deletePage(5000));
        shown.erase(shown.begin() + 5000);
        ASSERT_TRUE(f.editor->pushPagesFrom(1, 9000));
        // The target index counts after the page has been taken out, so the model erases first and
        // then inserts at 9000.
        shown.erase(shown.begin() + 1);
        shown.insert(shown.begin() + 9000, 1);
        // Makes up for the deleted page, so the total is 10,000 again. It also pushes the moved
        // page from index 9000 to 9001.
        ASSERT_TRUE(f.editor->insertPageWithPDFTemplateAtPath({}, QRectF(0, 0, 300, 400), 0, 7000));
        shown.insert(shown.begin() + 7000, -1);
        const qint64 before = QFileInfo(path).size();
        ASSERT_TRUE(f.editor->writePDFFile(path));
        const qint64 first = QFileInfo(path).size() - before;
        // Index 4000 now holds the page that shows 4001, because page 1 was moved away from in
        // front of it; the rotation is recorded under 4001.
        rotate(4000, 180);
        ASSERT_TRUE(f.editor->writePDFFile(path));
        // Only the changed pages and nodes (16 kids each) are written, not the tree.
        EXPECT_LT(first, 8 * 1024);
        // Subtracting the old length and the first update leaves the size of the second update
        // alone.
        EXPECT_LT(QFileInfo(path).size() - before - first, 8 * 1024);

        QString check;
        EXPECT_TRUE(qpdfCheckClean(path, &check)) << check.toStdString().substr(0, 2000);
        OpenedFile again = reopen(path);
        ASSERT_TRUE(again.doc->isOk());
        ASSERT_EQ(again.doc->getNumPages(), pages);
        ASSERT_EQ(again.editor->pageCount(), pages);
        int mismatches = 0;
        for (int i = 0; i < pages; ++i) {
            // Poppler counts pages from 1, the editor from 0.
            Page *page = again.doc->getPage(i + 1);
            ASSERT_NE(page, nullptr) << "page " << i;
            const int number = pageNumberShown(pageContentBytesOfRef(again.doc.get(), page->getRef()));
            const auto angle = rotation.find(number);
            // A page must show the expected number, have its recorded rotation or else 0, and be
            // the same object for Poppler's page lookup and the editor's.
            if (number != shown[static_cast<size_t>(i)] || page->getRotate() != (angle == rotation.end() ? 0 : angle->second) ||
                page->getRef() != again.editor->lookupPageRef(i)) {
                // Prints the first nine mismatches but counts them all, so a shifted order does
                // not flood the log with thousands of lines.
                if (++mismatches < 10) {
                    ADD_FAILURE() << "page " << i << " shows " << number << " rotated " << page->getRotate();
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}
