// The kit's incremental-update writer: changed annotations appended to real files, which Poppler
// and qpdf then read.
#include "TestSupport.h"
#include "ParserTestFixtures.h"
#include "pdfkit/parser/QYLPDFOSPDFSyntax.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <QDir>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ParserFixtures;

namespace {

// Gives the parser a path and no data, so the bytes come from the file. Tests set decline to
// refuse an append and read appended to see how many were reported as done.
class FileSource : public QYLPDFOSDocumentParserSource {
public:
    QString path;
    bool decline = false;
    int appended = 0;
    QString filePath() const override { return path; }
    QByteArray data() const override { return {}; }
    // Asked before the bytes are written: a false answer makes the save fail with the file
    // unchanged.
    bool shouldAppendData(const QByteArray &) override { return !decline; }
    void didAppendData(const QByteArray &) override { ++appended; }
};

class WriterTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Test and parser share this object, so setting decline later reaches a parser that was
    // already built.
    std::shared_ptr<FileSource> source = std::make_shared<FileSource>();
    std::shared_ptr<QYLPDFOSDocumentParser> parser;

    // Each call builds a new parser, so nothing read from an earlier file is carried over. The
    // ASSERT leaves only this helper, not the test that called it.
    void write(const QByteArray &bytes)
    {
        source->path = dir.filePath(QStringLiteral("doc.pdf"));
        QFile f(source->path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        // Closed first so that buffered bytes reach the disk before a parser reads the file.
        f.close();
        parser = std::make_shared<QYLPDFOSDocumentParser>(source);
    }
    QByteArray contents() const
    {
        // Opened anew on each call to see what is on disk now. If the open fails the result is
        // empty, so callers should not take two equal results as proof that the file exists.
        QFile f(source->path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // The page's /Annots numbers as a new parser reads them.
    QList<qint64> annots(quint64 page) const
    {
        // A separate parser takes the numbers from the saved bytes and not from what the fixture's
        // parser remembers. It is parsed and its file handle opened before the references are
        // asked for.
        auto p = QYLPDFOSDocumentParser::createWithFile(source->path);
        p->parseDocumentWithError(nullptr);
        p->openFileHandleIfNeededWithError(nullptr);
        QList<qint64> out;
        for (const auto &r : p->annotationReferencesForPageIndex(page)) out.append(r.number);
        return out;
    }
};

// Index -1 marks an annotation that has no place on the page yet; a successful save gives it one.
// A kept annotation is made with its position in /Annots and dirty set to false.
TestAnnotationPtr annotation(qint64 index = -1, bool dirty = true)
{
    auto a = std::make_shared<TestAnnotation>();
    a->index = index;
    a->dirty = dirty;
    return a;
}

} // namespace

TEST_F(WriterTest, NewAnnotationIsAppendedAndReadByPopplerAndQpdf)
{
    const QByteArray original = simpleFile(2);
    write(original);
    auto added = annotation();
    QYLError error;
    // Page indexes count from zero, so this is the second page of two; the first must stay without
    // annotations.
    ASSERT_TRUE(parser->saveAnnotations({{1, {added}}}, &error)) << error.description().toStdString();
    const QByteArray saved = contents();
    EXPECT_TRUE(saved.startsWith(original));   // the original is an exact prefix
    EXPECT_FALSE(added->dirty);
    EXPECT_EQ(added->index, 0);
    EXPECT_EQ(source->appended, 1);

    const PopplerView view = popplerView(source->path);
    ASSERT_TRUE(view.ok);
    EXPECT_EQ(view.pageCount, 2);
    EXPECT_EQ(view.annots[0], QList<int>{});
    EXPECT_EQ(view.annots[1], QList<int>{5});   // the first new number after /Size 5
    QString report;
    EXPECT_TRUE(qpdfCheck(source->path, &report)) << report.toStdString();
}

TEST_F(WriterTest, DeletingWithPopupAndAddingGivesExpectedAnnotsAndIndexes)
{
    PdfBytes pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // Object 12 is the popup of 11, so the two have to leave the array together.
    pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R 11 0 R 12 0 R 13 0 R] >>");
    pdf.object(10, "<< /Type /Annot /Subtype /Square /Rect [0 0 5 5] >>");
    pdf.object(11, "<< /Type /Annot /Subtype /Text /Rect [0 0 5 5] /Popup 12 0 R >>");
    pdf.object(12, "<< /Type /Annot /Subtype /Popup /Rect [0 0 5 5] /Parent 11 0 R >>");
    pdf.object(13, "<< /Type /Annot /Subtype /Text /Rect [0 0 5 5] >>");
    pdf.table("/Size 14 /Root 1 0 R");
    write(pdf.bytes);

    // The indexes are positions in /Annots: 0 is object 10, 1 is 11 and 3 is 13. Position 2, the
    // popup, has no object of its own in this list.
    auto first = annotation(0, false);
    auto withPopup = annotation(1, false);
    // Names the popup by its position. Deleting 11 then also takes out 12, whose /Parent would
    // otherwise point to an annotation no longer on the page.
    withPopup->popup = 2;
    withPopup->deleted = true;
    auto last = annotation(3, false);
    auto added = annotation();
    // Nothing but the deletion and the new annotation changes here. The new one takes number 14
    // from /Size 14 and goes after the kept entries.
    ASSERT_TRUE(parser->saveAnnotations({{0, {first, withPopup, last, added}}}, nullptr));
    EXPECT_EQ(annots(0), (QList<qint64>{10, 13, 14}));
    // Every kept annotation moves to its new position, so a later delete hits the right entry.
    EXPECT_EQ(first->index, 0);
    EXPECT_EQ(last->index, 1);
    EXPECT_EQ(added->index, 2);
    EXPECT_TRUE(qpdfCheck(source->path));

    // A later delete of `last` removes 13 and keeps the new annotation.
    last->deleted = true;
    // The array is now 10, 13, 14 and last stands at 1, so 13 is removed. With its old index 3 it
    // would point past the end. The new annotation moves from 2 to 1.
    ASSERT_TRUE(parser->saveAnnotations({{0, {first, last, added}}}, nullptr));
    EXPECT_EQ(annots(0), (QList<qint64>{10, 14}));
    EXPECT_EQ(added->index, 1);
}

TEST_F(WriterTest, ObjectNumbersContinueAcrossPagesAndTwoSavesChain)
{
    write(simpleFile(2));
    auto a = annotation(), b = annotation();
    // A second object that belongs to the annotation. It takes a number of its own right after the
    // annotation's.
    b->extraObjects = {"<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>\nstream\n\nendstream"};
    // With /Size 5 the first page's annotation gets 5, the second page's gets 6 and its extra
    // object 7. Counting runs on across pages in one save, so the next free number is 8.
    ASSERT_TRUE(parser->saveAnnotations({{0, {a}}, {1, {b}}}, nullptr));
    EXPECT_EQ(annots(0), QList<qint64>{5});
    EXPECT_EQ(annots(1), QList<qint64>{6});
    const QByteArray afterFirst = contents();
    // Each page object comes after its annotation's objects.
    EXPECT_LT(afterFirst.lastIndexOf("\n5 0 obj"), afterFirst.lastIndexOf("\n3 0 obj"));
    EXPECT_LT(afterFirst.lastIndexOf("\n7 0 obj"), afterFirst.lastIndexOf("\n4 0 obj"));
    // Skips the nine letters of "startxref" and takes the line after it, the offset of the first
    // save's table.
    const qint64 firstXref = afterFirst.mid(afterFirst.lastIndexOf("startxref") + 9).trimmed().split('\n').first().toLongLong();

    auto c = annotation();
    // The first annotation is clean after its save, so only the second is written, yet both are
    // listed because the page keeps both.
    ASSERT_TRUE(parser->saveAnnotations({{0, {a, c}}}, nullptr));
    const QByteArray afterSecond = contents();
    EXPECT_TRUE(afterSecond.startsWith(afterFirst));
    // Each save adds a trailer, so the last one in the file belongs to the second save. Its /Prev
    // must lead to the first save's table, or readers would lose the objects added there.
    const QByteArray lastTrailer = afterSecond.mid(afterSecond.lastIndexOf("trailer"));
    EXPECT_TRUE(lastTrailer.contains("/Prev " + QByteArray::number(firstXref))) << lastTrailer.constData();
    EXPECT_EQ(annots(0), (QList<qint64>{5, 8}));   // 8: no number of the first save is reused
    EXPECT_EQ(c->index, 1);
    const PopplerView view = popplerView(source->path);
    EXPECT_EQ(view.pageCount, 2);
    EXPECT_EQ(view.annots[0], (QList<int>{5, 8}));
    QString report;
    EXPECT_TRUE(qpdfCheck(source->path, &report)) << report.toStdString();
}

TEST_F(WriterTest, FailuresLeaveTheFileAndTheAnnotationsAsTheyWere)
{
    const QByteArray original = simpleFile(1);
    write(original);
    // One annotation serves all the attempts below. Each failure must leave it dirty and without
    // an index, so the next one starts from the same state.
    auto a = annotation();

    // A read-only file (made immutable as well when the tests run as root, who may write anyway).
    const QByteArray native = QFile::encodeName(source->path);
    ASSERT_EQ(::chmod(native.constData(), 0444), 0);
    bool immutable = false;
    if (::geteuid() == 0) {
        QProcess chattr;
        chattr.start(QStringLiteral("chattr"), {QStringLiteral("+i"), source->path});
        // False when chattr cannot be run or the file system refuses the flag; the check below is
        // then skipped for root.
        immutable = chattr.waitForFinished(10000) && chattr.exitCode() == 0;
    }
    if (::geteuid() != 0 || immutable) {
        QYLError error;
        EXPECT_FALSE(parser->saveAnnotations({{0, {a}}}, &error));
        EXPECT_FALSE(error.isNull());
        EXPECT_EQ(contents().size(), original.size());
        EXPECT_TRUE(a->dirty);
        EXPECT_EQ(a->index, -1);
    }
    // The flag must be taken off before the permissions can be changed, the later attempts run and
    // the temporary directory be removed.
    if (immutable) {
        QProcess chattr;
        chattr.start(QStringLiteral("chattr"), {QStringLiteral("-i"), source->path});
        chattr.waitForFinished(10000);
    }
    ::chmod(native.constData(), 0644);

    // A write that fails half-way (the file size limit): cut back to the old length.
    {
        // Leaves room for 40 bytes past the original, so the append can begin but not finish.
        TestSupport::FileSizeLimit limit(rlim_t(original.size() + 40));
        ASSERT_TRUE(limit.lowered());
        QYLError error;
        // The result is kept and checked only after the limit is lifted, so the output of the
        // checks themselves is not held to it.
        const bool saved = parser->saveAnnotations({{0, {a}}}, &error);
        limit.restore();
        EXPECT_FALSE(saved);
        EXPECT_EQ(contents(), original);
        EXPECT_TRUE(a->dirty);
        EXPECT_EQ(a->index, -1);
    }

    // A declined append.
    source->decline = true;
    EXPECT_FALSE(parser->saveAnnotations({{0, {a}}}, nullptr));
    EXPECT_EQ(contents(), original);
    EXPECT_TRUE(a->dirty);
    // Taken back so that the last attempt fails because of the path and not because of the
    // refusal.
    source->decline = false;

    // A file that is not writable as a file at all (a directory in its place).
    source->path = dir.filePath(QStringLiteral("folder.pdf"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.pdf")));
    EXPECT_FALSE(parser->saveAnnotations({{0, {a}}}, nullptr));
    EXPECT_TRUE(a->dirty);
}

TEST_F(WriterTest, EncryptedFilesAreNeverWritten)
{
    const QString plain = dir.filePath(QStringLiteral("plain.pdf"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(simpleFile(1));
    // Closed before qpdf starts, since it reads the file from another process.
    f.close();
    source->path = dir.filePath(QStringLiteral("doc.pdf"));
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QString(), QStringLiteral("owner"),
                                        QStringLiteral("128"), QStringLiteral("--use-aes=y"), QStringLiteral("--"),
                                        plain, source->path});
    // Also false when qpdf cannot be started, so the test fails here and not on a later
    // comparison.
    ASSERT_TRUE(qpdf.waitForFinished(30000));
    const QByteArray before = contents();
    // If qpdf wrote no output, both readings would be empty and the comparison after the save
    // would pass without testing anything.
    ASSERT_FALSE(before.isEmpty());
    parser = std::make_shared<QYLPDFOSDocumentParser>(source);
    auto a = annotation();
    QYLError error;
    EXPECT_FALSE(parser->saveAnnotations({{0, {a}}}, &error));
    EXPECT_EQ(contents(), before);
    EXPECT_TRUE(a->dirty);
}

TEST_F(WriterTest, PageObjectKeepsGenerationHighBytesAndIndirectAnnots)
{
    PdfBytes pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // The page is object 3 with generation 1, so its rewritten copy and its table entry must both
    // carry the 1.
    pdf.object(2, "<< /Type /Pages /Kids [3 1 R] /Count 1 >>");
    // The /Private string has bytes above 0x7F, which would change if the page text went through a
    // character conversion. /Annots is a reference to the array in object 4, not the array itself.
    pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /PieceInfo << /X << /Private (\xE9\xFF\x80) >> >> /Annots 4 0 R >>", 1);
    pdf.object(4, "[5 0 R]");
    pdf.object(5, "<< /Type /Annot /Subtype /Stamp /Rect [0 0 5 5] /AP << /N 6 0 R >> >>");
    pdf.stream(6, "/Type /XObject /Subtype /Form /BBox [0 0 5 5]", "0 0 5 5 re f");
    pdf.table("/Size 7 /Root 1 0 R");
    write(pdf.bytes);

    // A changed stamp replacing the one at index 0 reuses its appearance stream.
    auto old = annotation(0, false);
    old->deleted = true;
    auto stamp = annotation();
    stamp->kind = QYLPDFOSWritableAnnotationStampKind;
    stamp->appearance = true;
    // The new stamp has no index yet, so this tells the writer which entry it replaces. From there
    // it finds the appearance stream, /N 6 0 R.
    stamp->previousIndex = 0;
    ASSERT_TRUE(parser->saveAnnotations({{0, {old, stamp}}}, nullptr));
    EXPECT_EQ(stamp->lastOptions.value(kQYLPDFOSRepresentationAPStreamNumber).toLongLong(), 6);
    // Object 6 is reused, so no number is spent on an appearance and the annotation itself gets 7,
    // the first one free after /Size 7.
    EXPECT_EQ(stamp->lastOptions.value(kQYLPDFOSRepresentationFirstObjectNumber).toLongLong(), 7);
    const QByteArray saved = contents();
    // The last match is the rewritten page. Had it not been rewritten, this would find the
    // original, which still says /Annots 4 0 R and fails the check below.
    const QByteArray page = saved.mid(saved.lastIndexOf("\n3 1 obj"));
    EXPECT_TRUE(page.contains("(\xE9\xFF\x80)"));
    EXPECT_TRUE(page.contains("/Annots [7 0 R ]"));
    // The table entry for the page holds its generation as five digits.
    EXPECT_TRUE(saved.contains(" 00001 n \n"));
    const PopplerView view = popplerView(source->path);
    ASSERT_TRUE(view.ok);
    EXPECT_EQ(view.annots[0], QList<int>{7});
    EXPECT_TRUE(qpdfCheck(source->path));
}

TEST_F(WriterTest, SavesIntoFilesWithObjectStreams)
{
    const QString plain = dir.filePath(QStringLiteral("plain.pdf"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(simpleFile(3, "/Annots [] "));
    f.close();
    source->path = dir.filePath(QStringLiteral("doc.pdf"));
    QProcess qpdf;
    // Makes qpdf pack objects into compressed object streams, where a page has no "obj" text of
    // its own at a file offset.
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--object-streams=generate"), plain, source->path});
    ASSERT_TRUE(qpdf.waitForFinished(30000));
    parser = std::make_shared<QYLPDFOSDocumentParser>(source);
    // Parsed ahead of the save so that the next checks can show that the last page really is
    // compressed, the case this test is for.
    ASSERT_TRUE(parser->parseDocumentWithError(nullptr));
    ASSERT_EQ(parser->pageObjectNumbers().size(), 3);
    EXPECT_TRUE(parser->isObjectCompressedForPageIndex(2));
    auto a = annotation();
    ASSERT_TRUE(parser->saveAnnotations({{2, {a}}}, nullptr));
    const PopplerView view = popplerView(source->path);
    EXPECT_EQ(view.pageCount, 3);
    // Only the count is checked, because the new number depends on how qpdf numbered the objects.
    EXPECT_EQ(view.annots[2].size(), 1);
    EXPECT_TRUE(qpdfCheck(source->path));
}

TEST_F(WriterTest, TrailerForOneRewrittenObject)
{
    const QByteArray original = simpleFile(1);
    // Works on bytes in memory: the update comes back as a return value and no file is touched.
    auto memory = QYLPDFOSDocumentParser::createWithData(original);
    ASSERT_TRUE(memory->parseDocumentWithError(nullptr));
    const QByteArray tail = memory->generateTrailerWithObjects(
        QMap<qint64, QByteArray>{{3, "\n3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>\nendobj\n"}},
        memory->numberForNewObject());
    // One table section that starts at object 3 and holds one entry.
    EXPECT_TRUE(tail.contains("xref\n3 1\n"));
    // No new object was added, so the size stays at the highest number, 3, plus one.
    EXPECT_TRUE(tail.contains("/Size 4"));
    EXPECT_TRUE(tail.contains("/Prev " + QByteArray::number(memory->prevXrefOffset())));
    // Joined to the original, the newer entry for object 3 wins, so the page must show the 300 by
    // 300 box and not its old one.
    auto reread = QYLPDFOSDocumentParser::createWithData(original + tail);
    ASSERT_TRUE(reread->parseDocumentWithError(nullptr));
    // The page was replaced, not added, so there is still one.
    EXPECT_EQ(reread->pageObjectNumbers().size(), 1);
    EXPECT_TRUE(reread->objectDictionaryForPageIndex(0).contains("300 300"));
    // With no objects to list there is no update to write, and the result is empty.
    EXPECT_TRUE(memory->generateTrailerWithObjects(QMap<qint64, QByteArray>{}, 4).isEmpty());
}

TEST(PDFSyntaxTest, EscapesTextStringsAndNames)
{
    using namespace QYLPDFOSPDFSyntax;
    struct Case { QString text; QByteArray string; };
    // Parentheses are escaped even when they balance, as in "a(b)". A single character outside
    // ASCII moves the whole text to hex, four digits for each character here.
    const QList<Case> strings = {
        {QStringLiteral("a(b)"), "(a\\(b\\))"},
        {QStringLiteral("\\"), "(\\\\)"},
        {QStringLiteral("x) /Evil (y"), "(x\\) /Evil \\(y)"},
        {QString(QChar(0x5C71)), "<FEFF5C71>"},   // its UTF-16 holds a 0x5C byte
        {QStringLiteral("caf\u00e9)"), "<FEFF00630061006600E90029>"},
    };
    for (const Case &c : strings) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(qylpdf_textString(c.text), c.string);
    }
    EXPECT_EQ(qylpdf_name(QStringLiteral("A B")), QByteArray("/A#20B"));
    EXPECT_EQ(qylpdf_name(QStringLiteral("A#B")), QByteArray("/A#23B"));
    EXPECT_EQ(qylpdf_name(QStringLiteral("x/y>>")), QByteArray("/x#2Fy#3E#3E"));

    // What the reader makes of them: the key after a hostile string is still the real one.
    auto parser = QYLPDFOSDocumentParser::createWithData("");
    // The text becomes (\) /N 9 \(), followed by the real /N 3. A scan that ended the string at
    // the first parenthesis would return 9; the -1 passed below is the value for a key that is not
    // found.
    const QByteArray dict = "<< /Contents " + qylpdf_textString(QStringLiteral(") /N 9 (")) + " /N 3 >>";
    EXPECT_EQ(parser->scanIntegerForKey("/N", dict, -1), 3);
}

TEST_F(WriterTest, AnnotationChangedInPlaceReplacesItsEntryOnlyWhenWritten)
{
    write(simpleFile(1, "/Annots [10 0 R 11 0 R] "));
    auto changed = annotation(0, true);     // dirty, still at index 0
    // Returns no blocks, so the writer has nothing to put in place of the old entry.
    struct Empty : TestAnnotation {
        QList<QByteArray> pdfDataRepresentationsWithOptions(const QVariantMap &) override { return {}; }
    };
    auto empty = std::make_shared<Empty>();   // dirty, but gives nothing to write
    empty->index = 1;
    // Both are dirty and neither is deleted. The first has its entry replaced where it stands; the
    // second must not lose its entry for lack of new text.
    ASSERT_TRUE(parser->saveAnnotations({{0, {changed, empty}}}, nullptr));
    EXPECT_EQ(annots(0), (QList<qint64>{4, 11}));   // 10 replaced by the new 4 where it stood; 11 kept
    EXPECT_EQ(changed->index, 0);
    EXPECT_FALSE(changed->dirty);
    EXPECT_EQ(empty->index, 1);
    // Nothing of it was saved, so the flag stays set and the change still counts as unsaved.
    EXPECT_TRUE(empty->dirty);
}

TEST_F(WriterTest, StampRewrittenInPlaceReusesItsAppearanceAndKeepsItsPlace)
{
    PdfBytes pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R 7 0 R] >>");
    pdf.object(5, "<< /Type /Annot /Subtype /Stamp /Rect [0 0 5 5] /Name /Draft /AP << /N 6 0 R >> >>");
    pdf.stream(6, "/Type /XObject /Subtype /Form /BBox [0 0 5 5]", "0 0 5 5 re f");
    pdf.object(7, "<< /Type /Annot /Subtype /Square /Rect [0 0 5 5] >>");
    pdf.table("/Size 8 /Root 1 0 R");
    write(pdf.bytes);

    // Here the stamp keeps its own index and no deleted annotation comes with it, so the writer
    // has to look up the old appearance through that index and not through previousIndex.
    auto stamp = annotation(0, true);   // changed where it stands
    stamp->kind = QYLPDFOSWritableAnnotationStampKind;
    stamp->appearance = true;
    auto square = annotation(1, false);
    ASSERT_TRUE(parser->saveAnnotations({{0, {stamp, square}}}, nullptr));
    // The number comes from the old entry's /AP, object 5 pointing to stream 6.
    EXPECT_EQ(stamp->lastOptions.value(kQYLPDFOSRepresentationAPStreamNumber).toLongLong(), 6);
    // The rewritten stamp takes 8, the first number free after /Size 8, and stands where 5 was.
    // Appending it would have given 7, 8 and shifted the square to index 0.
    EXPECT_EQ(annots(0), (QList<qint64>{8, 7}));
    EXPECT_EQ(stamp->index, 0);
    EXPECT_FALSE(stamp->dirty);
    EXPECT_EQ(square->index, 1);
    EXPECT_TRUE(qpdfCheck(source->path));
}
