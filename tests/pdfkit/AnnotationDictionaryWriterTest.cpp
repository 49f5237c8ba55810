// The PDF text kit annotations write for themselves: the pieces, the escaping of texts and
// names, and annotations written into real files and read back (through the PDF reader and
// through the kit's incremental-update writer).
#include "ParserTestFixtures.h"
#include "PdfReaderFixture.h"
#include "pdfkit/annotations/QYLPDFOSAnnotation.h"
#include "pdfkit/annotations/QYLPDFOSAnnotationDictionaryWriter.h"
#include "pdfkit/document/QYLPDFOSConversion.h"
#include "pdfkit/parser/QYLPDFOSDocumentParser.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <limits>

using namespace QYLPDFOSAnnotationDictionaryWriter;

namespace {

// A writable square built from the base class's pieces, as the stamp and free text are.
class SquareAnnotation : public QYLPDFOSAnnotation {
public:
    SquareAnnotation() : QYLPDFOSAnnotation(QYLPDFOSAnnotationTypeSquare) {}
    QList<QByteArray> pdfDataRepresentationsWithOptions(const QVariantMap &options) override
    {
        // Each piece below carries no separator of its own, so a space is added after it. Two
        // tokens run together would read as one.
        QByteArray d = "<</Type /Annot /Subtype /Square /F 4 ";
        // A piece may be empty, such as the fill colour when none is set, which leaves only an
        // extra space that PDF ignores. The /QuadPoints key is written here because
        // pdfQuadPointsString() gives just the array, "[]" when there are no rects.
        const QString pieces = pdfRectString() + QLatin1Char(' ') + pdfColorWithAlphaString() + QLatin1Char(' ')
                             + pdfFillColorString() + QLatin1Char(' ') + pdfBorderString() + QStringLiteral(" /QuadPoints ")
                             + pdfQuadPointsString() + QLatin1Char(' ');
        d += pieces.toLatin1();
        // nameEntry() writes key and value together and gives nothing for an empty iconName, so no
        // /Name is left without a value.
        d += nameEntry(QStringLiteral("Name"), iconName) + ' ';
        // Appends to d in place, so it must come before the closing brackets. The options are
        // passed on because they may carry the appearance stream's object number.
        appendEscapedContents(d, options);
        d += ">>";
        return {d};
    }
    QString iconName;
};

// Starts from an empty array, so the result holds exactly what appendEscapedContents() adds and
// can be compared byte for byte.
QByteArray tail(const QYLPDFOSAnnotation &a, const QVariantMap &options = {})
{
    QByteArray d;
    a.appendEscapedContents(d, options);
    return d;
}

bool isSevenBit(const QByteArray &bytes)
{
    // The cast matters where char is signed: byte 0xE9 would be -23 there and would pass as less
    // than 0x80.
    for (char c : bytes)
        if (uchar(c) >= 0x80) return false;
    return true;
}

// The dictionary text placed in a file and read with the PDF reader.
QYLPDFOSAnnotationPtr readBack(const QByteArray &dictionary, PDFReaderDictionary *raw = nullptr,
                               std::shared_ptr<PDFReaderDocument> *keep = nullptr)
{
    PdfFixtures::DocumentSpec spec;
    spec.pages = {PdfFixtures::PageSpec().withAnnotation(dictionary)};
    auto doc = PDFReaderDocument::openData(PdfFixtures::makePdf(spec));
    EXPECT_TRUE(doc);
    // EXPECT_TRUE does not leave the function, and ASSERT_TRUE cannot be used in one that returns
    // a value. The null result makes the caller's own ASSERT_TRUE stop the test.
    if (!doc) return nullptr;
    // Pages count from one in the reader, while entries of the array count from zero.
    const PDFReaderArray annots = doc->page(1).dictionary().array("Annots");
    const PDFReaderDictionary d = annots.object(0).toDictionary();
    EXPECT_TRUE(d.isValid()) << dictionary.constData();
    if (raw) *raw = d;
    // Hands the document to a caller that goes on reading raw. Otherwise the local pointer would
    // be released on return.
    if (keep) *keep = doc;
    return QYLPDFOSAnnotation::createWithAnnotationDictionary(d, annots);
}

} // namespace

TEST(AnnotationDictionaryWriter, TextAndNameEscaping)
{
    struct Case { QString text; QByteArray written; };
    // Plain ASCII samples become literal strings with backslash escapes. One character outside
    // that range turns the whole text into hex UTF-16 after the FEFF mark: "(é)" gives 0028, 00E9,
    // 0029. An empty or null text gives no entry at all, not even the key.
    const Case texts[] = {
        {QStringLiteral("a(b)"), "/Contents (a\\(b\\))"},
        {QStringLiteral("\\"), "/Contents (\\\\)"},
        {QStringLiteral("\\) /Evil true"), "/Contents (\\\\\\) /Evil true)"},
        {QStringLiteral("two\nlines\r"), "/Contents (two\\nlines\\r)"},
        {QString(QChar(0x5C71)), "/Contents <FEFF5C71>"},                 // its UTF-16 holds a 5C byte
        {QString::fromUtf8("(\xC3\xA9)"), "/Contents <FEFF002800E90029>"},  // parentheses inside hex need nothing
        {QStringLiteral(""), ""},
        {QString(), ""},
    };
    for (const Case &c : texts) EXPECT_EQ(textEntry(QStringLiteral("Contents"), c.text), c.written) << c.text.toStdString();
    EXPECT_EQ(textEntry(QString(), QStringLiteral("x")), QByteArray());

    // In a name, a byte that cannot stand for itself becomes # and two hex digits. The # sign must
    // be escaped too, as 23, or a reader would take it for the start of an escape. Other
    // characters are escaped per UTF-8 byte, so é gives #C3#A9.
    const std::pair<QString, QByteArray> names[] = {
        {QStringLiteral("SBApproved"), "/Name /SBApproved"},
        {QStringLiteral("A B"), "/Name /A#20B"},
        {QStringLiteral("a#b"), "/Name /a#23b"},
        {QStringLiteral("x/y)>>"), "/Name /x#2Fy#29#3E#3E"},
        {QString::fromUtf8("\xC3\xA9"), "/Name /#C3#A9"},
        {QStringLiteral(""), ""},
    };
    for (const auto &[name, written] : names) EXPECT_EQ(nameEntry(QStringLiteral("Name"), name), written) << name.toStdString();
}

TEST(AnnotationDictionaryWriter, PiecesOfTheDictionary)
{
    auto a = QYLPDFOSAnnotation::createWithType(1);
    // QRectF takes x, y, width and height, while /Rect holds two corners: 10 + 20 = 30 and 5 + 15
    // = 20.
    a->setBoundingBox(QRectF(10, 5, 20, 15));
    EXPECT_EQ(a->pdfRectString(), QStringLiteral("/Rect [10.000 5.000 30.000 20.000]"));
    // 30 - 20 = 10 and 20 - 15 = 5, so the same two corners come out in the same order.
    a->setBoundingBox(QRectF(30, 20, -20, -15));   // the minimum and maximum corners, whichever way it is given
    EXPECT_EQ(a->pdfRectString(), QStringLiteral("/Rect [10.000 5.000 30.000 20.000]"));
    a->setBoundingBox(QRectF(0, 0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()));
    EXPECT_EQ(a->pdfRectString(), QStringLiteral("/Rect [0.000 0.000 0.000 0.000]"));   // never "nan" or "inf"

    a->setColor(QYLColor::rgb(1, 0, 0));
    EXPECT_EQ(a->pdfColorString(), QStringLiteral("/C [1.000 0.000 0.000]"));
    EXPECT_EQ(a->pdfColorWithAlphaString(), QStringLiteral("/C [1.000 0.000 0.000]"));
    // /CA appears once the alpha is lowered. With the alpha untouched, as just above, it is left
    // out.
    a->setAlpha(0.5);
    EXPECT_EQ(a->pdfColorWithAlphaString(), QStringLiteral("/C [1.000 0.000 0.000] /CA 0.500"));
    a->setColor(QYLColor::cmyk(0, 1, 1, 0));
    EXPECT_EQ(a->pdfColorString(), QStringLiteral("/C [1.000 0.000 0.000]"));   // CMYK is written as its RGB
    // An invalid QColor stands for no colour. The alpha is still 0.5 here, yet /CA goes together
    // with /C.
    a->setColor(QYLColor::fromQColor(QColor()));
    EXPECT_EQ(a->pdfColorString(), QStringLiteral(""));
    EXPECT_EQ(a->pdfColorWithAlphaString(), QStringLiteral(""));
    EXPECT_EQ(a->pdfFillColorString(), QStringLiteral(""));
    // The single gray component is repeated for red, green and blue.
    a->setFillColor(QYLColor::gray(0.25));
    EXPECT_EQ(a->pdfFillColorString(), QStringLiteral("/IC [0.250 0.250 0.250]"));

    // A width of zero is still written, with one decimal, and style 0 adds no /S entry.
    a->setBorderStyle(0);
    a->setLineWidth(0);
    EXPECT_EQ(a->pdfBorderString(), QStringLiteral("/BS <</Type /Border /W 0.0 >>"));
    a->setBorderStyle(2);
    a->setLineWidth(1.5);
    EXPECT_EQ(a->pdfBorderString(), QStringLiteral("/BS <</Type /Border /W 1.5 /S/D>>"));
    // Style 6 has no /S entry either, so the text differs from the dashed one above only by the
    // missing /S/D.
    a->setBorderStyle(6);
    EXPECT_EQ(a->pdfBorderString(), QStringLiteral("/BS <</Type /Border /W 1.5 >>"));

    // A positive object number gives the reference; zero means no appearance stream and gives an
    // empty string.
    EXPECT_EQ(QYLPDFOSAnnotation::appearanceStreamDictForObjectNumber(12), QStringLiteral("/AP<</N 12 0 R >>"));
    EXPECT_EQ(QYLPDFOSAnnotation::appearanceStreamDictForObjectNumber(0), QStringLiteral(""));

    EXPECT_EQ(a->pdfQuadPointsString(), QStringLiteral("[]"));
    // The corner order depends on the shape. The wide rect, x 1 to 11 and y 2 to 5, runs left to
    // right along y 5 and then along y 2. The tall one, x 1 to 4 and y 2 to 12, runs upwards along
    // x 1 and then along x 4.
    a->setRects(QList<QRectF>{QRectF(1, 2, 10, 3), QRectF(1, 2, 3, 10)});
    EXPECT_EQ(a->pdfQuadPointsString(),
              QStringLiteral("[1.000 5.000 11.000 5.000 1.000 2.000 11.000 2.000 "
                             "1.000 2.000 1.000 12.000 4.000 2.000 4.000 12.000 ]"));

    // The base class writes nothing: the writer leaves it out.
    EXPECT_TRUE(a->pdfDataRepresentationsWithOptions({}).isEmpty());
}

TEST(AnnotationDictionaryWriter, CommonTailInItsOrder)
{
    auto a = QYLPDFOSAnnotation::createWithType(1);
    EXPECT_EQ(tail(*a), QByteArray());   // nothing set: nothing written

    a->setContents(QStringLiteral("a(b)"));
    a->setUser(QString(QChar(0x5C71)));
    a->setName(QStringLiteral("id \\1"));
    a->setRotation(90);
    a->setCreationDate(QDateTime(QDate(2019, 1, 2), QTime(3, 4, 5), Qt::UTC));
    // Set after the other values, so whatever those setters do to the modification date, /M holds
    // this fixed time.
    a->setLastModified(QDateTime(QDate(2020, 6, 7), QTime(8, 9, 10), Qt::UTC));
    const QByteArray expected = "/AP<</N 7 0 R >>/M(D:20200607080910+00'00')/CreationDate(D:20190102030405+00'00')"
                                "/Rotate 90/Contents (a\\(b\\))/T <FEFF5C71>/NM (id \\\\1)";
    EXPECT_EQ(tail(*a, {{kQYLPDFOSRepresentationAPStreamNumber, 7}}), expected);
    // Number 0 drops only the /AP entry; the rest, from /M on, must stay the same byte for byte.
    EXPECT_EQ(tail(*a, {{kQYLPDFOSRepresentationAPStreamNumber, 0}}), expected.mid(expected.indexOf("/M(")));
    EXPECT_TRUE(isSevenBit(expected));
}

TEST(AnnotationDictionaryWriter, TrickyTextsSurviveAFileRoundTrip)
{
    // Each text could end or bend its token in its own way. In "end\" an unescaped backslash would
    // swallow the closing parenthesis. U+5C28 has the bytes of both a backslash and an opening
    // parenthesis in its UTF-16. The emoji needs a surrogate pair.
    const QString texts[] = {
        QStringLiteral("a(b)"),
        QStringLiteral("\\"),
        QStringLiteral("end\\"),
        QString(QChar(0x5C71)) + QStringLiteral(" mountain (") + QString(QChar(0x5C28)) + QStringLiteral(")"),
        QStringLiteral(") >> /Subtype /Link /A << /S /JavaScript /JS (app.alert(1)) >> <<"),
        QStringLiteral("tab\there\nnew line"),
        QString::fromUtf8("\xF0\x9F\x98\x80 emoji"),
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        SquareAnnotation a;
        a.setBoundingBox(QRectF(10, 20, 30, 40));
        a.setContents(text);
        a.setUser(text);
        a.setName(text);
        // The same text also goes through the # escaping of names, which has different rules from
        // strings.
        a.iconName = text;
        const QList<QByteArray> blocks = a.pdfDataRepresentationsWithOptions({});
        ASSERT_EQ(blocks.size(), 1);
        EXPECT_TRUE(isSevenBit(blocks[0]));
        PDFReaderDictionary raw;
        std::shared_ptr<PDFReaderDocument> doc;
        const auto back = readBack(blocks[0], &raw, &doc);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->contents(), text);
        EXPECT_EQ(back->user(), text);
        EXPECT_EQ(back->name(), text);
        // The name comes back as UTF-8 bytes with its # escapes undone. A missing key becomes an
        // empty array, which equals none of the texts.
        EXPECT_EQ(QString::fromUtf8(raw.name("Name").value_or(QByteArray())), text);
        // Nothing broke out of its token.
        EXPECT_EQ(QYLPDFOSStringForName(raw, "Subtype"), QStringLiteral("Square"));
        // /A would be here if the text holding a link action had closed its string early.
        EXPECT_FALSE(raw.contains("A"));
        EXPECT_FALSE(raw.contains("S"));
    }
}

TEST(AnnotationDictionaryWriter, AnAnnotationReadFromAFileWritesItselfBack)
{
    PdfFixtures::DocumentSpec spec;
    spec.pages = {PdfFixtures::PageSpec().withAnnotation(
        "<< /Type /Annot /Subtype /Square /Rect [100 200 50 80] /C [0 0.5 1] /CA 0.75 /IC [1 1 0] "
        "/Contents <FEFF5C7100280029> /T (Anna \\(QA\\)) /NM (note-1) /CreationDate (D:20180304050607Z) "
        "/Rotate 180 /BS << /W 3 /S /D /D [2 1] >> /QuadPoints [50 200 100 200 50 80 100 80] >>")};
    auto doc = PDFReaderDocument::openData(PdfFixtures::makePdf(spec));
    ASSERT_TRUE(doc);
    const PDFReaderArray annots = doc->page(1).dictionary().array("Annots");

    // The dictionary is read into a SquareAnnotation directly, so that the object read is one
    // whose pdfDataRepresentationsWithOptions() gives a block.
    auto read = std::make_shared<SquareAnnotation>();
    read->initWithAnnotationDictionary(annots.object(0).toDictionary(), annots);
    const QList<QByteArray> blocks = read->pdfDataRepresentationsWithOptions({});
    ASSERT_EQ(blocks.size(), 1);
    const auto back = readBack(blocks[0]);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->typeString(), QStringLiteral("Square"));
    // The file gives the corners in reverse, 100 200 then 50 80. They become the origin 50, 80
    // with width 100 - 50 = 50 and height 200 - 80 = 120.
    EXPECT_EQ(back->boundingBox(), QRectF(50, 80, 50, 120));
    EXPECT_EQ(back->color(), QYLColor::rgb(0, 0.5, 1));
    EXPECT_DOUBLE_EQ(back->alpha(), 0.75);
    EXPECT_EQ(back->fillColor(), QYLColor::rgb(1, 1, 0));
    EXPECT_EQ(back->contents(), QString(QChar(0x5C71)) + QStringLiteral("()"));
    EXPECT_EQ(back->user(), QStringLiteral("Anna (QA)"));
    EXPECT_EQ(back->name(), QStringLiteral("note-1"));
    EXPECT_EQ(back->creationDate(), read->creationDate());
    EXPECT_EQ(back->rotation(), 180u);
    EXPECT_DOUBLE_EQ(back->lineWidth(), 3);
    EXPECT_EQ(back->borderStyle(), 2u);
    EXPECT_EQ(back->rects(), read->rects());
    // /M is the modification date: the time the annotation was read and changed.
    EXPECT_TRUE(blocks[0].contains("/M(D:" + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy")).toLatin1()));
}

TEST(AnnotationDictionaryWriter, TheKitWriterAppendsAKitAnnotation)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.pdf"));
    const QByteArray original = ParserFixtures::simpleFile(1);
    {
        // The inner scope closes the file, so all bytes are on disk before the parser opens it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(original);
    }
    auto a = std::make_shared<SquareAnnotation>();
    a->setBoundingBox(QRectF(10, 10, 50, 50));
    a->setColor(QYLColor::rgb(1, 0, 0));
    // Parentheses, a backslash and a character outside ASCII in one text, so it takes the hex
    // form.
    a->setContents(QStringLiteral("a(b) \\ ") + QString(QChar(0x5C71)));
    a->iconName = QStringLiteral("My Icon#1");
    ASSERT_TRUE(a->isDirty());

    auto parser = QYLPDFOSDocumentParser::createWithFile(path);
    QYLError error;
    // The map's key is a page index from zero; the reader's page(1) further down is the same page.
    ASSERT_TRUE(parser->saveAnnotations({{0, {a}}}, &error)) << error.description().toStdString();
    EXPECT_FALSE(a->isDirty());
    EXPECT_EQ(a->indexOnPage(), 0);

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // An incremental update only adds to the end, so the old bytes must remain as an exact prefix.
    EXPECT_TRUE(f.readAll().startsWith(original));
    QString output;
    EXPECT_TRUE(ParserFixtures::qpdfCheck(path, &output)) << output.toStdString();

    auto doc = PDFReaderDocument::openFile(path);
    ASSERT_TRUE(doc);
    const PDFReaderArray annots = doc->page(1).dictionary().array("Annots");
    ASSERT_EQ(annots.count(), 1);
    const PDFReaderDictionary d = annots.object(0).toDictionary();
    const auto back = QYLPDFOSAnnotation::createWithAnnotationDictionary(d, annots);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->contents(), a->contents());
    EXPECT_EQ(back->color(), QYLColor::rgb(1, 0, 0));
    EXPECT_EQ(back->boundingBox(), QRectF(10, 10, 50, 50));
    // The space and the # were written as #20 and #23 and must come back as themselves.
    EXPECT_EQ(d.name("Name").value_or(QByteArray()), QByteArray("My Icon#1"));
}
