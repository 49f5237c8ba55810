// Values of a document: types, strings, identity by reference, streams and their formats.
#include "PdfFixtures.h"
#include "platform/pdf/PDFReaderDocument.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

using namespace PdfFixtures;

namespace {

// zlib data: qCompress puts a four-byte length before it.
QByteArray deflate(const QByteArray &data)
{
    // FlateDecode data starts at the zlib header, so the prefix has to go before the bytes can
    // serve as a stream body.
    return qCompress(data, 9).mid(4);
}

// Encodes an 8 x 8 image in memory, the size the /Width and /Height of the image stream below
// declare. When Qt has no JPEG writer, save() fails and the result is empty, so the caller checks
// for that first.
QByteArray jpegBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// A document whose first page has the dictionary /Test with the entries under test.
struct ValuesFixture {
    std::shared_ptr<PDFReaderDocument> doc;
    PDFReaderDictionary test;
    int sharedNumber = 0;

    // The builder comes in by value and is moved on, so objects a test added beforehand end up in
    // the same file and the numbers used in `entries` still refer to them.
    explicit ValuesFixture(const QByteArray &entries, PdfBuilder b = {})
    {
        DocumentSpec spec;
        spec.pages = { PageSpec().withExtraEntries("/Test << " + entries + " >>") };
        doc = PDFReaderDocument::openData(makePdf(spec, std::move(b)));
        // When opening fails, `test` stays a default dictionary. The tests assert f.test.isValid()
        // before they read anything from it.
        if (doc) test = doc->page(1).dictionary().dictionary("Test");
    }
};

} // namespace

TEST(PDFReaderObject, TypesAndTypedValues)
{
    ValuesFixture f("/I 42 /R 2.5 /Neg -7 /B true /F false /N null /Nm /Stamp /S (abc) /A [1 2.0 /x] /D << /K 1 >>");
    ASSERT_TRUE(f.test.isValid());
    const auto i = f.test.object("I");
    EXPECT_EQ(i.type(), PDFReaderObjectType::Integer);
    EXPECT_EQ(i.toInteger(), 42);
    // An integer also answers as a number, while the reverse does not hold: 2.5 gives no integer
    // below.
    EXPECT_EQ(i.toNumber(), 42.0);
    const auto r = f.test.object("R");
    EXPECT_EQ(r.type(), PDFReaderObjectType::Real);
    EXPECT_FALSE(r.toInteger().has_value());  // integers and reals stay apart
    EXPECT_EQ(r.toNumber(), 2.5);
    EXPECT_EQ(f.test.integer("Neg"), -7);
    EXPECT_EQ(f.test.boolean("B"), true);
    EXPECT_EQ(f.test.boolean("F"), false);
    EXPECT_TRUE(f.test.object("N").isNull());
    EXPECT_EQ(f.test.name("Nm"), QByteArray("Stamp"));
    // A typed getter gives no value for an entry of another type: the string (abc) is not turned
    // into a name.
    EXPECT_FALSE(f.test.name("S").has_value());
    EXPECT_EQ(f.test.string("S")->bytes(), QByteArray("abc"));
    const PDFReaderArray a = f.test.array("A");
    ASSERT_EQ(a.count(), 3);
    EXPECT_EQ(a.object(0).type(), PDFReaderObjectType::Integer);
    // 2.0 stays a real although its value is whole, so the type follows how the number was
    // written.
    EXPECT_EQ(a.object(1).type(), PDFReaderObjectType::Real);
    EXPECT_EQ(a.object(2).toName(), QByteArray("x"));
    // An index just past the end and a negative one both give an invalid object rather than a
    // failure.
    EXPECT_FALSE(a.object(3).isValid());
    EXPECT_FALSE(a.object(-1).isValid());
    EXPECT_EQ(f.test.dictionary("D").integer("K"), 1);
    // Missing entries are no object at all, which differs from null.
    EXPECT_FALSE(f.test.object("Missing").isValid());
    EXPECT_FALSE(f.test.object("Missing").isNull());
    // Keys come back in the order they were written, and N is among them although its value is
    // null.
    EXPECT_EQ(f.test.keys(), (QList<QByteArray> { "I", "R", "Neg", "B", "F", "N", "Nm", "S", "A", "D" }));
    int seen = 0;
    // Each valid value adds 1. The sum of 10 matches the ten keys above, so the explicit null is
    // visited and counts as valid.
    f.test.forEach([&](const QByteArray &, const PDFReaderObject &value) { seen += value.isValid(); });
    EXPECT_EQ(seen, 10);
}

TEST(PDFReaderString, TextDecodingTable)
{
    struct Case {
        QByteArray bytes;
        QString text;
    };
    // Entries with zero bytes pass an explicit length, since a plain literal would end at the
    // first zero. The literal with the language escape is split after \x1B because the following
    // "e" would otherwise be read as another hex digit.
    const std::vector<Case> cases = {
        { "plain", "plain" },
        // PDFDocEncoding: 0x80 bullet, 0x84 em dash, 0xA0 euro, 0xE9 e acute.
        { "\x80 \x84 \xA0 caf\xE9", QString::fromUtf8("\u2022 \u2014 \u20AC caf\u00E9") },
        { QByteArray("\xFE\xFF\x00H\x00i\x20\x14", 8), QString::fromUtf8("Hi\u2014") },
        { QByteArray("\xFE\xFF\xD8\x3D\xDE\x00", 6), QString::fromUtf8("\U0001F600") },
        { QByteArray("\xFF\xFEH\x00i\x00", 6), "Hi" },
        { "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9", QString::fromUtf8("\u00E9t\u00E9") },
        // A language escape inside UTF-16 is not shown.
        { QByteArray("\xFE\xFF\x00\x1B" "en\x00\x1B\x00O\x00K", 12), "OK" },
        { "", "" },
    };
    // On failure the input is printed as hex, as many of these bytes are not printable.
    for (const auto &c : cases) EXPECT_EQ(PDFReaderString::textFromBytes(c.bytes), c.text) << c.bytes.toHex().data();
}

TEST(PDFReaderString, RawBytesAreKept)
{
    // The doubled backslash leaves the octal escape \351 for the PDF parser: 3*64 + 5*8 + 1 = 233,
    // which is 0xE9. The hex string begins with a zero byte, so a reader that stopped at zero
    // would return nothing for it.
    ValuesFixture f("/Pdf (caf\\351) /U16 " + utf16String(QString::fromUtf8("\u00E9t\u00E9")) + " /Hex <00FF10>");
    ASSERT_TRUE(f.test.isValid());
    EXPECT_EQ(f.test.string("Pdf")->bytes(), QByteArray("caf\xE9"));
    EXPECT_EQ(f.test.string("Pdf")->text(), QString::fromUtf8("caf\u00E9"));
    // bytes() keeps the byte order mark, two bytes before three UTF-16 units, eight in all; text()
    // drops it.
    EXPECT_EQ(f.test.string("U16")->bytes(), QByteArray("\xFE\xFF\x00\xE9\x00t\x00\xE9", 8));
    EXPECT_EQ(f.test.string("U16")->text(), QString::fromUtf8("\u00E9t\u00E9"));
    EXPECT_EQ(f.test.string("Hex")->bytes(), QByteArray("\x00\xFF\x10", 3));
}

TEST(PDFReaderObject, IdentityByReference)
{
    PdfBuilder b;
    // Two objects with the same content but different numbers, so that a comparison by content
    // would be caught below.
    const int shared = b.add("<< /Kind /Shared >>");
    const int other = b.add("<< /Kind /Shared >>");
    ValuesFixture f("/A " + ref(shared) + " /B " + ref(shared) + " /C " + ref(other) + " /Direct << /X 1 >>",
                    std::move(b));
    ASSERT_TRUE(f.test.isValid());
    const auto a = f.test.object("A"), a2 = f.test.object("A"), bb = f.test.object("B"), c = f.test.object("C");
    EXPECT_EQ(a.ref(), (PDFReaderRef { shared, 0 }));
    EXPECT_TRUE(a.isSameObject(bb));  // two references to one object: one object
    EXPECT_TRUE(a.isSameObject(a2));
    EXPECT_FALSE(a.isSameObject(c));  // equal content, other object
    // The keys must agree with isSameObject(): equal for one object, different for two.
    EXPECT_EQ(a.identityKey(), bb.identityKey());
    EXPECT_NE(a.identityKey(), c.identityKey());
    // Reaching the object through the document gives the same identity as reaching it through a
    // dictionary entry.
    EXPECT_TRUE(a.isSameObject(f.doc->object(PDFReaderRef { shared, 0 })));
    // A direct value is the same object as long as it comes from one parent value.
    EXPECT_FALSE(f.test.object("Direct").ref().isValid());
    EXPECT_TRUE(f.test.object("Direct").isSameObject(f.test.object("Direct")));
}

TEST(PDFReaderStream, DecodedBytesAndFormats)
{
    // 19 bytes repeated 50 times make 950, well above the limit of 100 used further down.
    const QByteArray text = QByteArray("q 1 0 0 1 0 0 cm Q\n").repeated(50);
    const QByteArray jpeg = jpegBytes();
    ASSERT_FALSE(jpeg.isEmpty());
    PdfBuilder b;
    const int plain = b.addStream("/Kind /Plain", text);
    const int flate = b.addStream("/Filter /FlateDecode", deflate(text));
    const int dct = b.addStream("/Type /XObject /Subtype /Image /Width 8 /Height 8 /BitsPerComponent 8 "
                                "/ColorSpace /DeviceRGB /Filter /DCTDecode",
                                jpeg);
    // Filters apply in the order listed: Flate is undone, then the JPEG data is handed out still
    // encoded.
    const int flateDct = b.addStream("/Filter [/FlateDecode /DCTDecode]", deflate(jpeg));
    // The content is deliberately no JPEG 2000 image. It must come back unchanged, which shows
    // that the bytes are passed on without decoding the image.
    const int jpx = b.addStream("/Filter /JPXDecode", "not really JPEG 2000");
    ValuesFixture f("/Plain " + ref(plain) + " /Flate " + ref(flate) + " /Dct " + ref(dct) + " /FlateDct " +
                        ref(flateDct) + " /Jpx " + ref(jpx),
                    std::move(b));
    ASSERT_TRUE(f.test.isValid());

    struct Case {
        const char *key;
        PDFReaderDataFormat format;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        { "Plain", PDFReaderDataFormat::Raw, text },
        { "Flate", PDFReaderDataFormat::Raw, text },
        { "Dct", PDFReaderDataFormat::JPEGEncoded, jpeg },
        { "FlateDct", PDFReaderDataFormat::JPEGEncoded, jpeg },
        { "Jpx", PDFReaderDataFormat::JPEG2000, "not really JPEG 2000" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const PDFReaderStream stream = f.test.stream(c.key);
        ASSERT_TRUE(stream.isValid());
        EXPECT_EQ(stream.format(), c.format);
        PDFReaderDataFormat format = PDFReaderDataFormat::Raw;
        // Starts as false so that the check below passes only if data() sets it.
        bool ok = false;
        EXPECT_EQ(stream.data(&format, &ok), c.bytes);
        EXPECT_TRUE(ok);
        EXPECT_EQ(format, c.format);
        // Read twice: the stream starts over.
        EXPECT_EQ(stream.data(), c.bytes);
    }
    EXPECT_EQ(f.test.stream("Plain").dictionary().name("Kind"), QByteArray("Plain"));
    // The stream has no filter, so its stored length equals the length of the text.
    EXPECT_EQ(f.test.stream("Plain").dictionary().integer("Length"), text.size());

    // More decoded bytes than allowed is a failure, not a truncated answer.
    bool ok = true;
    // The limit counts decoded bytes: 950 exceed 100, so the result is empty and `ok`, true until
    // now, must turn false.
    EXPECT_TRUE(f.test.stream("Flate").data(nullptr, &ok, 100).isEmpty());
    EXPECT_FALSE(ok);
    qint64 written = 0;
    QByteArray chunks;
    // A limit of exactly the decoded size is still accepted. The callback appends what it gets, so
    // the check holds however the data is split into pieces.
    EXPECT_TRUE(f.test.stream("Flate").decode(
        [&](const char *bytes, qint64 length) {
            chunks.append(bytes, length);
            return true;
        },
        nullptr, text.size(), &written));
    EXPECT_EQ(chunks, text);
    EXPECT_EQ(written, text.size());
}

TEST(PDFReaderStream, KeepsItsDocumentAlive)
{
    PdfBuilder b;
    const int s = b.addStream("/Kind /Kept", "payload");
    // Declared outside the block so that it outlives the fixture, which holds the document and the
    // dictionary it came from.
    PDFReaderStream stream;
    {
        ValuesFixture f("/S " + ref(s), std::move(b));
        stream = f.test.stream("S");
    }  // the document and every other handle are gone
    ASSERT_TRUE(stream.isValid());
    // Both the data and the dictionary are read only after the fixture is destroyed, so the handle
    // itself must keep what they need.
    EXPECT_EQ(stream.data(), QByteArray("payload"));
    EXPECT_EQ(stream.dictionary().name("Kind"), QByteArray("Kept"));
}
