// The kit parser's cross-reference, object and page-tree reading over files built byte by byte.
#include "ParserTestFixtures.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <thread>

using namespace ParserFixtures;

namespace {

// Leaves the parse result unchecked, so tests of damaged input can use it too and look at what the
// parser holds afterwards.
std::shared_ptr<QYLPDFOSDocumentParser> parsed(const QByteArray &bytes)
{
    auto parser = QYLPDFOSDocumentParser::createWithData(bytes);
    parser->parseDocumentWithError(nullptr);
    return parser;
}

// A missing table and a missing number both give a default-built entry; found tells whether the
// number was really listed.
QYLPDFOSXRefEntry entryOf(const QYLPDFOSDocumentParser &parser, qint64 number, bool *found = nullptr)
{
    auto table = parser.crossReferenceTable();
    if (found) *found = table && table->contains(number);
    return table ? table->value(number) : QYLPDFOSXRefEntry{};
}

} // namespace

TEST(DocumentParserTest, ReadsClassicFileWithPagesAndObjectText)
{
    PdfBytes pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    pdf.object(3, "<< /Type /Page /Parent 2 0 R >>");
    // The object has generation 2 while /Kids names it as 4 0 R. It is still expected among the
    // pages, so the page tree goes by object number.
    pdf.object(4, "<< /Type /Page /Parent 2 0 R >>", 2);
    // Written by hand to control the spacing: the text read back below is exactly what stands
    // between "obj" and "endobj", spaces included. The offset has to be recorded by hand as well,
    // so that the table lists the object.
    const qint64 five = pdf.bytes.size();
    pdf.bytes += "5 0 obj << /A 1 >> endobj\n";
    pdf.offsets[5] = five;
    pdf.table("/Size 6 /Root 1 0 R /Info 5 0 R /ID [<AB> <CD>]");

    auto parser = QYLPDFOSDocumentParser::createWithData(pdf.bytes);
    EXPECT_TRUE(parser->needsParsing());
    ASSERT_TRUE(parser->parseDocumentWithError(nullptr));
    EXPECT_FALSE(parser->needsParsing());
    EXPECT_EQ(parser->rootObjectNumber(), 1);
    EXPECT_EQ(parser->infoObjectNumber(), 5);
    EXPECT_EQ(parser->documentID(), QByteArray("[<AB> <CD>]"));
    EXPECT_EQ(parser->pageObjectNumbers(), (QList<qint64>{3, 4}));
    EXPECT_EQ(parser->indirectObjectWithByteOffset(five), QByteArray(" << /A 1 >> "));
    EXPECT_EQ(entryOf(*parser, 4).generation, 2);   // generations are kept
    EXPECT_TRUE(entryOf(*parser, 0).isDeleted);
    EXPECT_EQ(parser->numberForNewObject(), 6);
    // The two pages have indexes 0 and 1, so 2 is the first index out of range.
    EXPECT_EQ(parser->objectNumberForPageIndex(2), QYLPDFOSDocumentParser::NotFound);
    EXPECT_FALSE(parser->isObjectCompressedForPageIndex(2));
    // Nothing to parse the second time.
    EXPECT_FALSE(parser->parseDocumentWithError(nullptr));
}

TEST(DocumentParserTest, NewestSectionWinsAndLastStartxrefCounts)
{
    PdfBytes pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.object(3, "<< /Type /Page /Parent 2 0 R >>");
    pdf.object(5, "<< /Old true >>");
    pdf.object(7, "<< /Seven true >>");
    // The offset of this first table becomes /Prev of the second, which chains the newer section
    // to the older one.
    const qint64 first = pdf.table("/Size 8 /Root 1 0 R");
    const qint64 newFive = pdf.object(5, "<< /New true >>");
    // The second section lists object 5 at its new place and 7 as deleted. Both must hide the
    // entries reached through /Prev, so the parser may not let an older section overwrite a number
    // it already has.
    pdf.table("/Size 8 /Root 1 0 R /Prev " + QByteArray::number(first), {7}, false);
    auto parser = parsed(pdf.bytes);
    EXPECT_EQ(entryOf(*parser, 5).byteOffset, newFive);
    EXPECT_TRUE(entryOf(*parser, 7).isDeleted);
    EXPECT_EQ(parser->objectDictionaryForNumber(5), QByteArray("\n<< /New true >>\n"));
    // The older section still gives a place for object 7 and its bytes are still in the file, but
    // the newer deletion wins.
    EXPECT_EQ(parser->objectDictionaryForNumber(7), QByteArray());
    EXPECT_EQ(parser->pageObjectNumbers().size(), 1);
}

TEST(DocumentParserTest, PrevLoopEndsAndLateRefStillReadsAsTable)
{
    PdfBytes pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.object(3, "<< /Type /Page >>");
    // The table is the next thing written, so the current size is its offset.
    const qint64 at = pdf.bytes.size();
    // The argument is built before table() appends anything, so /Prev holds the table's own
    // offset. Following it without remembering the sections already read would never end.
    pdf.table("/Size 4 /Root 1 0 R /Prev " + QByteArray::number(pdf.bytes.size()));   // points at itself
    auto parser = parsed(pdf.bytes);
    EXPECT_EQ(parser->pageObjectNumbers().size(), 1);

    // startxref one byte late: "ref".
    QByteArray late = pdf.bytes;
    // The offset now points at the second letter of "xref".
    late.replace("startxref\n" + QByteArray::number(at), "startxref\n" + QByteArray::number(at + 1));
    EXPECT_EQ(parsed(late)->pageObjectNumbers().size(), 1);
}

TEST(DocumentParserTest, CrossReferenceStreamsWithWidthsIndexAndLargeOffsets)
{
    struct Case {
        const char *name;
        QByteArray widths;
        // With /Size 5 alone the rows belong to objects 0 to 4. With an index, each pair gives a
        // first number and a count.
        QByteArray index;   // empty: /Size 5 without /Index
        QByteArray rows;
        QList<qint64> expected;
    };
    // Rows for W [1 2 1], objects 0..4: free, then in use at 10, 20, compressed in 9 at 0, in use.
    QByteArray rows121 = field(0, 1) + field(0, 2) + field(0, 1) + field(1, 1) + field(10, 2) + field(0, 1)
                         + field(1, 1) + field(20, 2) + field(0, 1) + field(2, 1) + field(9, 2) + field(3, 1)
                         + field(1, 1) + field(30, 2) + field(0, 1);
    // The type field has width 0, so each entry takes the default type, in use, and the three
    // bytes are all offset.
    QByteArray rows030 = field(100, 3) + field(200, 3) + field(300, 3) + field(400, 3) + field(500, 3);
    // The index [0 0 10 2] starts with a pair that covers no objects, so the first row belongs to
    // object 10. The offset 16777217 is 2^24 + 1, which a 32-bit float would round to 16777216,
    // and it needs all four bytes of its field.
    QByteArray rowsIndex = field(1, 1) + field(70000000, 4) + field(0, 1) + field(1, 1) + field(16777217, 4) + field(0, 1);
    const QList<Case> cases = {
        {"W 1 2 1", "[1 2 1]", "", rows121, {0, 1, 2, 3, 4}},
        {"W 0 3 0", "[0 3 0]", "", rows030, {0, 1, 2, 3, 4}},
        {"Index (0 0)(10 2)", "[1 4 1]", "[0 0 10 2]", rowsIndex, {10, 11}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfBytes pdf;
        // The stream is object 20, which its own rows do not list. The expected keys show that the
        // parser adds no entry for it.
        pdf.xrefStream(20, "/W " + c.widths + (c.index.isEmpty() ? " /Size 5" : " /Size 12 /Index " + c.index)
                               + " /Root 1 0 R",
                       c.rows);
        auto parser = QYLPDFOSDocumentParser::createWithData(pdf.bytes);
        parser->parseDocumentWithError(nullptr);
        auto table = parser->crossReferenceTable();
        // /Root 1 is not deleted, so the map exists even without its object.
        ASSERT_TRUE(table);
        EXPECT_EQ(table->keys(), c.expected);
        // Each layout has its own fields to check. In the first, the row 2, 9, 3 means object 3 is
        // stored in object stream 9 at index 3.
        if (QByteArray(c.name) == "W 1 2 1") {
            EXPECT_TRUE(table->value(0).isDeleted);
            EXPECT_EQ(table->value(2).byteOffset, 20);
            EXPECT_TRUE(table->value(3).isCompressed);
            EXPECT_EQ(table->value(3).objectStreamNumber, 9);
            EXPECT_EQ(table->value(3).objectStreamIndex, 3);
            EXPECT_TRUE(parser->containsObjectStreams());
        } else if (QByteArray(c.name) == "W 0 3 0") {
            // The rows hold 100 to 500 in steps of 100, so object 0 is at 100 and object 4 at 500.
            for (qint64 n : c.expected) EXPECT_EQ(table->value(n).byteOffset, (n + 1) * 100);
        } else {
            EXPECT_EQ(table->value(10).byteOffset, 70000000);
            EXPECT_EQ(table->value(11).byteOffset, 16777217);
        }
    }
}

TEST(DocumentParserTest, PredictorRowsOfEveryPNGType)
{
    // Decoding works on the object text passed in, so an empty parser that has parsed nothing is
    // enough.
    auto parser = QYLPDFOSDocumentParser::createWithData("");
    // Builds the text of a whole stream object around the compressed rows. Each row is one type
    // byte followed by its pixel bytes, and extra adds keys such as /Colors to the decode
    // parameters.
    auto object = [](const QByteArray &rows, int columns, int predictor, const QByteArray &extra = {}) {
        const QByteArray data = deflate(rows);
        return " << /Filter /FlateDecode /DecodeParms << /Predictor " + QByteArray::number(predictor) + " /Columns "
               + QByteArray::number(columns) + extra + " >> /Length " + QByteArray::number(data.size())
               + " >>\nstream\n" + data + "\nendstream\n";
    };
    // The Up example: 02 01 02 03 04 / 02 01 01 01 01 -> 01 02 03 04 02 03 04 05.
    EXPECT_EQ(parser->decodeStreamWithData(object(QByteArray::fromHex("02010203040201010101"), 4, 12)),
              QByteArray::fromHex("0102030402030405"));
    // Rows of types 0-4 over the previous row 10 20 30 40 (3 columns after it, bpp 1).
    struct Case { const char *name; QByteArray row; QByteArray expected; };
    // The first row has type 0 and passes through unchanged, which gives the second row known
    // bytes above it.
    const QByteArray prior = QByteArray::fromHex("0010203040");   // type 0, 4 bytes
    // Average rounds down: the first byte is 08 + (00 + 10) / 2 = 10 in hex, the second 01 + (10 +
    // 20) / 2 = 19, and the third 01 + (19 + 30) / 2 = 25, where 49 / 2 gives 24. "Left" is the
    // decoded byte, not the stored one.
    const QList<Case> cases = {
        {"None", QByteArray::fromHex("0001020304"), QByteArray::fromHex("01020304")},
        {"Sub", QByteArray::fromHex("0101010101"), QByteArray::fromHex("01020304")},
        {"Up", QByteArray::fromHex("0201010101"), QByteArray::fromHex("11213141")},
        // Average: out = x + (left + up) / 2
        {"Average", QByteArray::fromHex("0308010101"), QByteArray::fromHex("10192533")},
        // Paeth with left 0/up 10 first: predictor picks up (10) -> 11; then a=11,b=20,c=10 -> p=21 -> b=20 -> 21 ...
        {"Paeth", QByteArray::fromHex("0401010101"), QByteArray::fromHex("11213141")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // For predictors 10 to 15 the type byte of each row decides how it is decoded, so all six
        // must give the same result.
        for (int predictor : {10, 11, 12, 13, 14, 15})
            EXPECT_EQ(parser->decodeStreamWithData(object(prior + c.row, 4, predictor)),
                      QByteArray::fromHex("10203040") + c.expected);
    }
    // Two bytes per pixel: Sub looks two bytes back.
    EXPECT_EQ(parser->decodeStreamWithData(object(QByteArray::fromHex("0101020101"), 2, 12, " /Colors 2")),
              QByteArray::fromHex("01020203"));
    // Predictor 2 is not a PNG predictor. The result is null, which keeps it apart from a stream
    // that decodes to no bytes.
    EXPECT_TRUE(parser->decodeStreamWithData(object(QByteArray::fromHex("00"), 1, 2)).isNull());
}

TEST(DocumentParserTest, ObjectStreamBoundariesAndCompressedPages)
{
    // Filled in by objectStreamData() with the value for /First, the place where the object texts
    // start after the header of numbers and offsets.
    qint64 first = 0;
    const QByteArray osData = objectStreamData({{10, "<< /Type /Page /Parent 2 0 R >>"},
                                                {11, "<< /Type /Page /Parent 2 0 R /Annots [20 0 R] >>"},
                                                {12, "[1 2 3]"}},
                                               &first);
    PdfBytes pdf;
    const qint64 o1 = pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    const qint64 o2 = pdf.object(2, "<< /Type /Pages /Kids [10 0 R 11 0 R] /Count 2 >>");
    const QByteArray z = deflate(osData);
    const qint64 o9 = pdf.stream(9, "/Type /ObjStm /N 3 /First " + QByteArray::number(first) + " /Filter /FlateDecode", z);
    // The rows follow /Index [0 3 9 4]: objects 0, 1 and 2, then 9, 10, 11 and 12. Adding or
    // moving a row means changing the index with it.
    QByteArray rows = field(0, 1) + field(0, 4) + field(0, 1);
    rows += field(1, 1) + field(o1, 4) + field(0, 1);
    rows += field(1, 1) + field(o2, 4) + field(0, 1);
    rows += field(1, 1) + field(o9, 4) + field(0, 1);
    // In rows of type 2 the second field is the number of the object stream, 9, and the third is
    // the index inside it, 0 to 2. No file offset is involved.
    rows += field(2, 1) + field(9, 4) + field(0, 1) + field(2, 1) + field(9, 4) + field(1, 1)
            + field(2, 1) + field(9, 4) + field(2, 1);
    pdf.xrefStream(13, "/W [1 4 1] /Index [0 3 9 4] /Size 14 /Root 1 0 R", rows);

    auto parser = parsed(pdf.bytes);
    EXPECT_EQ(parser->pageObjectNumbers(), (QList<qint64>{10, 11}));
    EXPECT_TRUE(parser->isObjectCompressedForPageIndex(0));
    // Objects in an object stream have no "obj" and "endobj" around them, so where one text ends
    // follows from where the next one starts.
    EXPECT_EQ(parser->objectDictionaryForNumber(11), QByteArray("<< /Type /Page /Parent 2 0 R /Annots [20 0 R] >>"));
    EXPECT_EQ(parser->objectDictionaryForNumber(12), QByteArray("[1 2 3]"));
    EXPECT_EQ(parser->objectNumberForAnnotationIndex(0, 1), 20);
    // The highest number in the rows is 12, but /Size 14 also covers the cross-reference stream,
    // object 13. Handing out 13 would collide with it.
    EXPECT_EQ(parser->numberForNewObject(), 14);
}

TEST(DocumentParserTest, PageTreeByTypeRecursionAndIndirectKids)
{
    struct Case {
        const char *name;
        QList<std::pair<qint64, QByteArray>> objects;
        // Object numbers in reading order, with 0 for a page that has no object of its own.
        QList<qint64> expected;
    };
    // Pages are expected depth first, so a node's children come before its next sibling: 6, 7,
    // then 5 in the first case. In the loop case node 4 names its parent and itself; both are
    // skipped and page 6 is still found. In the last case the null kid takes no place, while the
    // kid with only a /MediaBox counts as a page.
    const QList<Case> cases = {
        {"count 3 over a node and a page",
         {{2, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 3 >>"}, {4, "<< /Type /Pages /Kids [6 0 R 7 0 R] /Count 2 >>"},
          {5, "<< /Type /Page >>"}, {6, "<< /Type /Page >>"}, {7, "<< /Type /Page >>"}},
         {6, 7, 5}},
        {"root of two page nodes",
         {{2, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>"}, {4, "<< /Type /Pages /Kids [6 0 R] /Count 1 >>"},
          {5, "<< /Type /Pages /Kids [7 0 R] /Count 1 >>"}, {6, "<< /Type /Page >>"}, {7, "<< /Type /Page >>"}},
         {6, 7}},
        {"indirect kids",
         {{2, "<< /Type /Pages /Kids 4 0 R /Count 2 >>"}, {4, "[6 0 R 7 0 R]"}, {6, "<< /Type /Page >>"},
          {7, "<< /Type\n/Page\n>>"}},
         {6, 7}},
        {"loop",
         {{2, "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>"}, {4, "<< /Type /Pages /Kids [2 0 R 4 0 R] >>"},
          {6, "<< /Type /Page >>"}},
         {6}},
        {"nested type first", {{2, "<< /Type /Pages /Kids [6 0 R] /Count 1 >>"},
                               {6, "<< /Group << /Type /Group /S /Transparency >> /Type /Page >>"}},
         {6}},
        // Pages written into /Kids have no object: 0 keeps their places.
        {"direct kids",
         {{2, "<< /Type /Pages /Kids [<< /Type /Page /Parent 2 0 R >> 6 0 R << /Kids [7 0 R << /MediaBox [0 0 9 9] >>] "
              "/Count 2 >> null] /Count 4 >>"},
          {6, "<< /Type /Page >>"}, {7, "<< /Type /Page >>"}},
         {0, 6, 7, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfBytes pdf;
        pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        // Every case supplies object 2, which the catalog names as the root of the tree.
        for (const auto &[n, body] : c.objects) pdf.object(n, body);
        pdf.table("/Size 8 /Root 1 0 R");
        EXPECT_EQ(parsed(pdf.bytes)->pageObjectNumbers(), c.expected);
    }
}

TEST(DocumentParserTest, AnnotsThroughIndirectArray)
{
    PdfBytes pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.object(3, "<< /Type /Page /Annots 12 0 R >>");
    pdf.object(12, "[20 0 R 21 0 R]");
    pdf.table("/Size 22 /Root 1 0 R");
    auto parser = parsed(pdf.bytes);
    // The annotation index comes first and the page index second: this is the second annotation of
    // the first page.
    EXPECT_EQ(parser->objectNumberForAnnotationIndex(1, 0), 21);
    EXPECT_EQ(parser->objectNumberForAnnotationIndex(2, 0), QYLPDFOSDocumentParser::NotFound);
    // Valid annotation index, but the file has only page 0.
    EXPECT_EQ(parser->objectNumberForAnnotationIndex(0, 1), QYLPDFOSDocumentParser::NotFound);
    // The highest object is 12, which alone would give 13.
    EXPECT_EQ(parser->numberForNewObject(), 22);   // the trailer's /Size when it is larger
}

TEST(DocumentParserTest, KeysMatchWholeTokensOutsideStringsAndStreams)
{
    auto parser = QYLPDFOSDocumentParser::createWithData("");
    struct Case { const char *key; QByteArray dict; qint64 expected; };
    // A key has to match as a whole name, so /N is not found in /NM or /Name. Text in comments and
    // strings does not count. A nested dictionary is searched as well, but a key at the top level
    // wins even when the nested one comes first, as with /Count. The -1 passed in comes back when
    // nothing matches.
    const QList<Case> cases = {
        {"/N", "<< /NM (x) /Name /Foo /N 7 >>", 7},
        {"/N", "<< /NM 3 >>", -1},
        {"/Length", "<< /Length1 16712 /Length 99 >>", 99},
        {"/Root", "<< /Info (/Root 5 0 R) /Root 3 0 R >>", 3},
        {"/Type", "<< % /Type 1\n /Type 2 >>", 2},
        {"/Size", "<< /Note <2F53697A6520> /Size 4 >>", 4},
        {"/Columns", "<< /DecodeParms << /Columns 5 >> >>", 5},
        {"/Count", "<< /A << /Count 1 >> /Count 2 >>", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dict.constData());
        EXPECT_EQ(parser->scanIntegerForKey(c.key, c.dict, -1), c.expected);
    }
    EXPECT_EQ(parser->scanNameForKey("/Type", "<< /Type\n/Page\n>>"), QByteArray("Page"));
    // The name after /S is its value, although it looks like a key itself, and /SA must not be
    // taken for /S.
    EXPECT_EQ(parser->scanNameForKey("/S", "<< /SA true /S /D >>"), QByteArray("D"));

    // "stream" + CR LF, data holding "endobj" and "/Root": the length finds the end.
    PdfBytes pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.object(3, "<< /Type /Page /Contents 4 0 R >>");
    // A search for "endobj" would stop at the first byte of this data, and a scan that balances
    // strings would run on from the open bracket. Only the length, 20 bytes, gives the right end.
    const QByteArray data = "endobj /Root 9 0 R (";
    // The length is a reference to object 5, written further on, so the parser has to look up
    // another object before it knows where this one ends.
    const qint64 four = pdf.object(4, "<< /Length 5 0 R >>\r\nstream\r\n" + data + "\r\nendstream");
    pdf.object(5, QByteArray::number(data.size()));
    pdf.table("/Size 6 /Root 1 0 R");
    auto file = parsed(pdf.bytes);
    EXPECT_EQ(file->pageObjectNumbers(), (QList<qint64>{3}));
    const QByteArray bytes = file->indirectObjectDataWithByteOffset(four);
    EXPECT_TRUE(bytes.endsWith("endstream\n")) << bytes.constData();
    // The line break before "endstream" is not part of the data; the length leaves it out.
    EXPECT_EQ(file->streamDataForObjectNumber(4), data);
    EXPECT_EQ(file->decodeStreamWithData(bytes), data);
    // The text without the stream stops right before the "stream" keyword and keeps the CR LF in
    // front of it.
    EXPECT_EQ(file->indirectObjectWithByteOffset(four), QByteArray("\n<< /Length 5 0 R >>\r\n"));
}

TEST(DocumentParserTest, EncryptionFilterNames)
{
    struct Case { QByteArray encrypt; QString expected; };
    // A name is reported only when it follows /Filter with nothing between them. A space in front
    // of it, or the Standard filter, gives an empty result.
    const QList<Case> cases = {
        {"<< /Filter/Standard/V 2 >>", QString()},
        {"<< /Filter/Standard /V 2 >>", QString()},
        {"<< /Filter/FOPN_foweb /V 2 >>", QStringLiteral("FOPN_foweb")},
        {"<< /Filter /FOPN_foweb /V 2 >>", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encrypt.constData());
        PdfBytes pdf;
        pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        pdf.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        pdf.object(3, c.encrypt);
        pdf.table("/Size 4 /Root 1 0 R /Encrypt 3 0 R");
        auto parser = parsed(pdf.bytes);
        EXPECT_EQ(parser->encryptionFilter(), c.expected);
        // Holds in every case, so an empty filter name must not be read as "not encrypted".
        EXPECT_TRUE(parser->isEncrypted());
    }
}

TEST(DocumentParserTest, DamagedInputGivesNothing)
{
    const QByteArray good = simpleFile(2);
    struct Case { const char *name; QByteArray bytes; };
    // In "huge count" the offset 9 is right after the 9 bytes of the header line, so the table is
    // really reached and its count of two thousand million has to be refused. With zero widths a
    // row takes no bytes, so the size of the data puts no bound on the number of rows either.
    const QList<Case> cases = {
        {"empty", QByteArray("")},
        {"garbage", QByteArray(5000, '\x8f')},
        {"no startxref", good.left(good.indexOf("startxref"))},
        {"offset beyond", QByteArray(good).replace(good.mid(good.lastIndexOf("startxref")),
                                                   "startxref\n999999999\n%%EOF\n")},
        {"truncated", good.left(good.size() / 2)},
        {"huge count", "%PDF-1.4\nxref\n0 2000000000\ntrailer << /Root 1 0 R >>\nstartxref\n9\n%%EOF"},
        {"unterminated string", "1 0 obj << /A (abc\nstartxref\n0\n%%EOF"},
        {"xref stream zero widths", "1 0 obj << /Type /XRef /W [0 0 0] /Index [0 2000000000] /Root 1 0 R /Length 0 >>\nstream\n\nendstream\nendobj\nstartxref\n0\n%%EOF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto parser = parsed(c.bytes);
        // Only an upper bound: some of these inputs may still yield pages, but never more than the
        // two in the undamaged file.
        EXPECT_TRUE(parser->pageObjectNumbers().size() <= 2);
        // The results of these three calls are not looked at. The point is that lookups return
        // after a failed or partial parse, including for pages and objects that do not exist.
        parser->objectDictionaryForPageIndex(0);
        parser->objectNumberForAnnotationIndex(0, 0);
        parser->referencedObjectNumbersForObjectNumber(1);
    }
    EXPECT_FALSE(parsed(good.left(good.indexOf("startxref"))).get()->crossReferenceTable());
}

TEST(DocumentParserTest, FileReadsAndConcurrentLookups)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.pdf"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(simpleFile(40));
    f.close();

    auto parser = QYLPDFOSDocumentParser::createWithFile(path);
    ASSERT_TRUE(parser->parseDocumentWithError(nullptr));
    EXPECT_EQ(parser->pageObjectNumbers().size(), 40);
    // After the parse the file is closed again; reads come back once it is reopened.
    EXPECT_TRUE(parser->objectDictionaryForPageIndex(0).isNull());
    ASSERT_TRUE(parser->openFileHandleIfNeededWithError(nullptr));
    // Shared by the two threads, so both this flag and the counter have to be atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    // Reads pages without pause while the main thread parses the same file again and again.
    std::thread reader([&] {
        while (!stop) {
            for (quint64 i = 0; i < 40; ++i) {
                const QByteArray page = parser->objectDictionaryForPageIndex(i);
                // A null text is allowed, because a parse closes the file and it stays closed
                // until the main thread reopens it. A text that does come back must be a whole
                // page, not a mix of old and new state.
                if (!page.isNull() && !page.contains("/Type /Page")) ++bad;
            }
        }
    });
    for (int i = 0; i < 30; ++i) {
        // Without this the next call would return at once, as a parsed document has nothing left
        // to parse.
        parser->setNeedsParsing(true);
        parser->parseDocumentWithError(nullptr);
        parser->openFileHandleIfNeededWithError(nullptr);
        // Must stay an EXPECT: a failing ASSERT would leave the test while the reader thread is
        // running, and destroying a thread that has not been joined ends the program.
        EXPECT_EQ(parser->pageObjectNumbers().size(), 40);
    }
    // Has to come before join(), since the reader loops until it sees the flag.
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);

    QYLError error;
    auto missing = QYLPDFOSDocumentParser::createWithFile(dir.filePath(QStringLiteral("missing.pdf")));
    EXPECT_FALSE(missing->parseDocumentWithError(&error));
    EXPECT_FALSE(error.isNull());
}

TEST(DocumentParserTest, ReachableObjectsAndRenumbering)
{
    PdfBytes pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // Refers to itself, and holds "5 0 R" inside a string, which is text and not a reference.
    pdf.object(3, "<< /Font << /F1 4 0 R >> /Self 3 0 R /Note (5 0 R) >>");
    pdf.object(4, "<< /Type /Font /FontFile2 5 0 R /Back 3 0 R >>");
    // The data "7 0 R" looks like a reference but must neither be followed nor renumbered. It is 5
    // bytes long, the value object 6 holds.
    pdf.object(5, "<< /Length1 3 /Length 6 0 R >>\nstream\n7 0 R\nendstream");
    pdf.object(6, "5");
    pdf.table("/Size 7 /Root 1 0 R");
    auto parser = parsed(pdf.bytes);
    parser->openFileHandleIfNeededWithError(nullptr);
    // Object 3 is left out of its own list although 4 refers back to it. 5 is found through 4, and
    // 6 only through the /Length of 5.
    EXPECT_EQ(parser->referencedObjectNumbersForObjectNumber(3), (QList<qint64>{4, 5, 6}));
    EXPECT_EQ(parser->referencedObjectsForObjectNumber(3).size(), 3);
    // Numbers are given from 100 on in the order the objects are found: 3 becomes 100, 4 becomes
    // 101 and 5 becomes 102. References back to object 3 have to follow, as /Back shows.
    const QList<QByteArray> renumbered = parser->objectAndReferencedObjectsForObjectNumber(3, 100);
    ASSERT_EQ(renumbered.size(), 3);   // the length object is folded into its stream
    EXPECT_EQ(renumbered[0], QByteArray("\n<< /Font << /F1 101 0 R >> /Self 100 0 R /Note (5 0 R) >>\n"));
    EXPECT_EQ(renumbered[1], QByteArray("\n<< /Type /Font /FontFile2 102 0 R /Back 100 0 R >>\n"));
    // /Length 6 0 R has become the plain number 5, so the copied stream does not depend on an
    // object that was not copied.
    EXPECT_EQ(renumbered[2], QByteArray("\n<< /Length1 3 /Length 5 >>\nstream\n7 0 R\nendstream\n"));
}

TEST(DocumentParserTest, ObjectStreamTextsNeverOverlap)
{
    // Offsets 0, 40, 0, 40 over a 100-byte body: object 10 runs to 40, object 11 would run
    // back to 0, object 12 would cover object 10 again; object 13 runs to the end.
    const QByteArray catalog = QByteArray("<< /Type /Catalog /Pages 13 0 R >>").leftJustified(40, ' ');
    const QByteArray pages = QByteArray("<< /Type /Pages /Kids [11 0 R 12 0 R] /Count 2 >>").leftJustified(60, ' ');
    // Pairs of object number and offset. The length of this header is also /First, so offsets
    // count from the byte after its last space.
    const QByteArray header = "10 0 11 40 12 0 13 40 ";
    PdfBytes pdf;
    const qint64 o9 = pdf.stream(9, "/Type /ObjStm /N 4 /First " + QByteArray::number(header.size()) + " /Filter /FlateDecode",
                                 deflate(header + catalog + pages));
    QByteArray rows;
    // Objects 0 to 8 are free. With /W [1 4 0] a row is five bytes and has no third field.
    for (int n = 0; n < 9; ++n) rows += field(0, 1) + field(0, 4);
    rows += field(1, 1) + field(o9, 4);
    // All four rows are alike, since no index is stored. The numbers in the header of the object
    // stream are what tells the four texts apart.
    for (int n = 10; n <= 13; ++n) rows += field(2, 1) + field(9, 4);
    pdf.xrefStream(14, "/W [1 4 0] /Size 14 /Root 10 0 R", rows);

    auto parser = parsed(pdf.bytes);
    EXPECT_EQ(parser->rootObjectNumber(), 10);
    EXPECT_TRUE(parser->pageObjectNumbers().isEmpty());   // the two kids have no text
    // The padding belongs to the text: it runs up to the next offset, not to the closing brackets.
    EXPECT_EQ(parser->objectDictionaryForNumber(10), catalog);
    EXPECT_TRUE(parser->objectDictionaryForNumber(11).isNull());
    EXPECT_TRUE(parser->objectDictionaryForNumber(12).isNull());
    EXPECT_EQ(parser->objectDictionaryForNumber(13), pages);
}

TEST(DocumentParserTest, MoreEntriesThanTheFileCanHoldCannotBeParsed)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        bool parses;
    };
    // One-byte rows of zeros (free entries) compress a thousandfold: far more rows than bytes.
    PdfBytes zeros;
    // 2^20 rows of one byte each. The rows really are there once decompressed, so checking them
    // against /Size or the decoded data would let them through; the limit has to compare them with
    // the size of the file.
    zeros.xrefStream(1, "/W [1 0 0] /Size 2147483647 /Root 1 0 R", QByteArray(1 << 20, '\0'));
    PdfBytes fewer;   // in use, at offset 0
    // Only the type field has a width. It reads as 1, in use, and the offset without bytes reads
    // as 0.
    fewer.xrefStream(1, "/W [1 0 0] /Size 100 /Root 1 0 R", QByteArray(100, '\1'));
    const QList<Case> cases = {
        {"a million entries in 1 KB", zeros.bytes, false},
        {"a hundred entries", fewer.bytes, true},
        {"classic table", simpleFile(3), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto parser = QYLPDFOSDocumentParser::createWithData(c.bytes);
        EXPECT_EQ(parser->parseDocumentWithError(nullptr), c.parses);
        // A refused file leaves no table at all, not one filled up to the limit.
        EXPECT_EQ(bool(parser->crossReferenceTable()), c.parses);
        // Also false after a refusal, so a file that cannot be parsed is not tried again on each
        // call.
        EXPECT_FALSE(parser->needsParsing());
    }
}

TEST(DocumentParserTest, ParseThatRunsOutOfMemoryCannotParse)
{
    // A source whose bytes can be had once; every later read fails to allocate, as a read of
    // an object in the middle of the parse would when memory runs out.
    class FailingSource : public QYLPDFOSDocumentParserSource {
    public:
        QByteArray bytes = simpleFile(2);
        // Mutable because data() is const in the interface but has to count its calls.
        mutable int reads = 0;
        QString filePath() const override { return {}; }
        QByteArray data() const override
        {
            // The first read succeeds, so the failure comes after the parse has begun. The parser
            // has to catch the exception and report false; if it escaped, the test would fail
            // here.
            if (++reads > 1) throw std::bad_alloc();
            return bytes;
        }
    };
    // The test keeps its own pointer to the source so that it can change the counter while the
    // parser is using it.
    auto source = std::make_shared<FailingSource>();
    auto parser = std::make_shared<QYLPDFOSDocumentParser>(source);
    EXPECT_FALSE(parser->parseDocumentWithError(nullptr));
    // Shows that a read really did throw. Otherwise the parse could have failed for another
    // reason.
    EXPECT_GT(source->reads, 1);
    EXPECT_FALSE(parser->crossReferenceTable());
    EXPECT_TRUE(parser->pageObjectNumbers().isEmpty());

    // The same file parses once memory is there again.
    source->reads = -1000;
    // Starting from -1000, the counter allows 1001 more reads before data() throws again. The flag
    // has to be set to get another parse from the same parser.
    parser->setNeedsParsing(true);
    EXPECT_TRUE(parser->parseDocumentWithError(nullptr));
    EXPECT_EQ(parser->pageObjectNumbers().size(), 2);
}

// Inputs the fuzzer found once, kept as regression cases. Each runs in a child process (this
// program again, running only this test, told the input by the environment) under a memory
// limit and a time limit: an input that makes the parser hang or eat memory fails the test
// instead of the machine. The hostile files among them are written by make_hostile_inputs.py.
#include "tests/fuzz/DocumentParserFuzzBody.h"
#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
#define FOLIVEX_PARSER_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The check is nested because a compiler without __has_feature could not read the call if it stood
// on the #elif line itself.
#define FOLIVEX_PARSER_TEST_ASAN 1
#endif
#endif

namespace {
// When this variable is set, the regression test acts as the child and runs the file it names.
const char kChildInput[] = "FOLIVEX_PARSER_REGRESSION_INPUT";
constexpr int kChildMemoryMiB = 1024;      // above it the child is stopped
// Lower than the hard limit, so a run that takes between 512 and 1024 MiB still ends normally and
// fails with its measured peak instead of being stopped without one.
constexpr qint64 kPeakMemoryMiB = 512;     // what a run may take at its peak
constexpr int kChildTimeLimitMs = 30000;   // a hang, not a slow machine

// The child: runs the one input and prints what it took.
void runOneInput(const QString &path)
{
#if !defined(FOLIVEX_PARSER_TEST_ASAN)
    // Without AddressSanitizer (whose shadow memory reserves terabytes of address space) the
    // address space is the limit: what the process has now, and the budget on top.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (statm.open(QIODevice::ReadOnly)) {
        // The first number in statm is the total size of the process in pages, so it is multiplied
        // by the page size to get bytes.
        const rlim_t now = rlim_t(statm.readAll().split(' ').value(0).toULongLong()) * rlim_t(::sysconf(_SC_PAGESIZE));
        // With 200 MiB already mapped the limit becomes 1224 MiB. The soft and the hard limit are
        // the same, so the child cannot raise it again. If statm cannot be opened, no limit is
        // set.
        const rlimit limit{now + rlim_t(kChildMemoryMiB) * 1024 * 1024, now + rlim_t(kChildMemoryMiB) * 1024 * 1024};
        ::setrlimit(RLIMIT_AS, &limit);
    }
#endif
    QFile f(path);
    // A failure only returns from this function, but the test then counts as failed and the
    // child's exit code tells the parent.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    // Turns a null array, which reading an empty file may give, into one that is empty but not
    // null.
    if (bytes.isNull()) bytes = QByteArray("");
    QElapsedTimer timer;
    timer.start();
    DocumentParserFuzz::exerciseDocumentParser(bytes);
    const qint64 ms = timer.elapsed();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // The parent finds the two numbers by matching this text, so its pattern has to change along
    // with it. On Linux ru_maxrss is in KiB.
    std::printf("regression input took ms=%lld peak_kb=%ld\n", static_cast<long long>(ms), usage.ru_maxrss);
    std::fflush(stdout);
}
} // namespace

TEST(DocumentParserTest, FuzzerCorpusInputs)
{
    // The seed corpus and what fuzzing runs merged into it (each input adds coverage), through
    // the same code as the fuzzer. They ran within the fuzzer's limits, so they run here in
    // this process; the hostile regression inputs below each get a child of their own.
    int count = 0;
    for (QDirIterator it(QStringLiteral(FOLIVEX_TESTS_SOURCE_DIR "/fuzz/corpus"), QDir::Files); it.hasNext();) {
        const QString path = it.next();
        SCOPED_TRACE(path.toStdString());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        DocumentParserFuzz::exerciseDocumentParser(f.readAll());
        ++count;
    }
    // A folder that is missing or empty would otherwise pass without having run anything.
    EXPECT_GT(count, 0);
}

TEST(DocumentParserTest, FuzzerRegressionInputs)
{
    // Has to come before anything else: the child runs this same test, and without the early
    // return it would start children of its own.
    if (const QString input = qEnvironmentVariable(kChildInput); !input.isEmpty()) {
        runOneInput(input);
        return;
    }
    const QString folder = QStringLiteral(FOLIVEX_TESTS_SOURCE_DIR "/fuzz/regressions");
    int count = 0;
    for (QDirIterator it(folder, QDir::Files); it.hasNext();) {
        const QString path = it.next();
        SCOPED_TRACE(path.toStdString());
        // A new process for each input keeps the figures apart, since ru_maxrss is the highest
        // value over the whole life of a process.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildInput), path);
        // Under AddressSanitizer its own watch stops the child past the limit.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        // Options already set are kept in front, joined by a colon, and the memory limit is added
        // after them. Without AddressSanitizer the variable has no effect, and runOneInput() sets
        // the limit itself.
        env.insert(QStringLiteral("ASAN_OPTIONS"), (asan.isEmpty() ? QString() : asan + QLatin1Char(':'))
                                                       + QStringLiteral("hard_rss_limit_mb=%1").arg(kChildMemoryMiB));
        child.setProcessEnvironment(env);
        // Error output is merged in, so the failure messages below show everything the child
        // printed.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=DocumentParserTest.FuzzerRegressionInputs")});
        ASSERT_TRUE(child.waitForStarted());
        const bool ended = child.waitForFinished(kChildTimeLimitMs);
        if (!ended) {
            child.kill();
            // Waits for the killed process to be gone, so that its output can be read and the
            // QProcess is not destroyed while it runs.
            child.waitForFinished();
        }
        const QString output = QString::fromLocal8Bit(child.readAll());
        // Checked before the exit status, because a child killed for taking too long would
        // otherwise be reported as a crash.
        ASSERT_TRUE(ended) << "still running after " << kChildTimeLimitMs << " ms";
        // A crash or a stop by signal ends up here, while failed checks inside the child show in
        // the exit code.
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
        ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
        const auto m = QRegularExpression(QStringLiteral("took ms=(\\d+) peak_kb=(\\d+)")).match(output);
        // The child can exit with 0 without having run the input, for instance if the filter no
        // longer matches this test after a rename. The printed line proves that it did.
        ASSERT_TRUE(m.hasMatch()) << output.toStdString();
        std::printf("%s: %s ms, peak %lld MiB\n", qPrintable(QFileInfo(path).fileName()), qPrintable(m.captured(1)),
                    m.captured(2).toLongLong() / 1024);
        // The division rounds down, so a peak of less than 1 MiB over the limit still passes.
        EXPECT_LE(m.captured(2).toLongLong() / 1024, kPeakMemoryMiB);
        ++count;
    }
    EXPECT_GT(count, 0);
}
