// Kit streams: dictionary and length, description, stream files, images, form geometry.
#include "PdfReaderFixture.h"
#include "TestSupport.h"
#include "pdfkit/document/QYLPDFOSConversion.h"
#include "pdfkit/document/QYLPDFOSStream.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace PdfFixtures;

namespace {

// A fixture with streams given as whole object bodies under the keys S0, S1, ...
struct StreamsFixture {
    std::unique_ptr<PdfReaderFixture> fixture;
    // One wrapper for each pair given, in the same order, so streams[i] is the object under the
    // key Si.
    std::vector<std::shared_ptr<QYLPDFOSStream>> streams;

    // Streams are added while the entries text is built, because each entry needs the reference
    // that addStream returns. Two pairs give "/S0 <ref> /S1 <ref> ". The builder is moved into the
    // fixture after that and must not be used again.
    explicit StreamsFixture(const QList<std::pair<QByteArray, QByteArray>> &dictAndData)
    {
        PdfBuilder b;
        QByteArray entries;
        for (int i = 0; i < dictAndData.size(); ++i)
            entries += "/S" + QByteArray::number(i) + ' ' +
                       ref(b.addStream(dictAndData[i].first, dictAndData[i].second)) + ' ';
        fixture = std::make_unique<PdfReaderFixture>(entries, std::move(b));
        for (int i = 0; i < dictAndData.size(); ++i)
            streams.push_back(std::make_shared<QYLPDFOSStream>(
                fixture->test.stream("S" + QByteArray::number(i))));
    }
};

// qCompress puts a four-byte length in front of the zlib data. /FlateDecode expects the zlib data
// alone, so those four bytes are cut off.
QByteArray deflate(const QByteArray &data)
{
    return qCompress(data, 9).mid(4);
}

} // namespace

TEST(KitStream, DictionaryLengthAndData)
{
    // 23 bytes repeated 20 times make 460, and the repetition deflates to another size. The stored
    // and the decoded length can therefore not be mistaken for each other below.
    const QByteArray text = QByteArray("BT /F1 12 Tf (x) Tj ET\n").repeated(20);
    StreamsFixture f({ { "/Filter /FlateDecode /Kind /Content", deflate(text) } });
    const auto &s = f.streams[0];
    EXPECT_EQ(s->dictionary()["Kind"], QVariant(QStringLiteral("Content")));
    EXPECT_EQ(s->dataLength(), quint64(deflate(text).size()));  // the stored length
    // Starts at a value that is not expected, so the 0 checked below must have been written by the
    // call.
    qint32 format = -1;
    EXPECT_EQ(s->dataUsingFormat(&format), text);
    EXPECT_EQ(format, 0);
    // The description gives the decoded size, 460, whereas dataLength() above gives the stored
    // one.
    EXPECT_TRUE(s->description().contains("format: Raw, length: " + QString::number(text.size())));
}

TEST(KitStream, DescriptionDecodesOnlyBelowFortyMebibytes)
{
    PdfBuilder b;
    // The bodies are written by hand because /Length has to disagree with the five bytes that are
    // really there. 40 * 1024 * 1024 is 41943040: the first stream declares exactly that and the
    // second one byte less, which tests both sides of the limit without 40 MiB of data.
    const int big = b.reserve(), smaller = b.reserve();
    b.set(big, "<< /Length 41943040 /Kind /Big >>\nstream\nhello\nendstream");
    b.set(smaller, "<< /Length 41943039 /Kind /Smaller >>\nstream\nhello\nendstream");
    PdfReaderFixture f("/Big " + ref(big) + " /Smaller " + ref(smaller), std::move(b));
    ASSERT_TRUE(f.test.isValid());
    const QYLPDFOSStream bigStream(f.test.stream("Big")), smallerStream(f.test.stream("Smaller"));
    // The declared /Length is reported, not the five bytes of "hello"; the size check in
    // description() can be tested this way only because of that.
    EXPECT_EQ(bigStream.dataLength(), 41943040u);
    EXPECT_FALSE(bigStream.description().contains("format:"));
    EXPECT_TRUE(bigStream.description().contains("dictionary: {"));
    EXPECT_TRUE(bigStream.description().contains("Kind = Big;"));
    // The number after the label is left open, since the declared length and the real data differ
    // here.
    EXPECT_TRUE(smallerStream.description().contains("format: Raw, length: "));
}

TEST(KitStream, AssetFileNames)
{
    struct Case {
        QString asset, uid;
        quint64 page;
        QString expected;
    };
    // The expected form is stem_uid_page.extension. "My Sound-1.aiff" loses its space and hyphen
    // to give "MySound1", then "_AB12", "_3" and ".aiff" follow. Without an extension the final
    // dot stays. Slashes and the other dots are dropped from the stem, so "../../etc/pass.wd"
    // leaves "etcpass".
    const std::vector<Case> cases = {
        { "My Sound-1.aiff", "AB12", 3, "MySound1_AB12_3.aiff" },
        { "Recording", "AB12", 0, "Recording_AB12_0." },
        { "../../etc/pass.wd", "AB12", 1, "etcpass_AB12_1.wd" },
        { "a.b/c", "U", 2, "abc_U_2." },  // the extension is the last component's
    };
    for (const auto &c : cases) EXPECT_EQ(QYLPDFOSStream::fileNameForAsset(c.asset, c.uid, c.page), c.expected);
}

TEST(KitStream, FilesAreWrittenOnceIntoAPrivateFolder)
{
    // The folder listing further down expects exactly one file, so the test has to begin without
    // files from another run.
    TestSupport::freshHome();
    const QByteArray sound = QByteArray("FORM....AIFF").repeated(1000);
    StreamsFixture f({ { "/Filter /FlateDecode", deflate(sound) }, { "", "other" } });
    const QUrl url = f.streams[0]->fileURLWithAssetName("My Sound-1.aiff", "AB12", 3);
    ASSERT_TRUE(url.isLocalFile());
    const QString path = url.toLocalFile();
    EXPECT_EQ(QFileInfo(path).fileName(), "MySound1_AB12_3.aiff");
    EXPECT_EQ(TestSupport::readFile(path), sound);  // exactly the decoded bytes

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(QYLPDFOSStream::streamFolder()).constData(), &st), 0);
    // The mask drops the file type bits from the mode. 0700 lets the owner read, write and enter,
    // and gives group and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(QYLPDFOSStream::streamFolder()).entryList(QDir::Files), QStringList { "MySound1_AB12_3.aiff" });

    // A file at the path is taken as it is, also by another wrapper: not written again.
    ASSERT_TRUE(TestSupport::writeFile(path, "kept"));
    EXPECT_EQ(f.streams[0]->fileURLWithAssetName("My Sound-1.aiff", "AB12", 3), url);
    // This stream holds "other" and the first one the sound. Since the file still reads "kept"
    // afterwards, neither of them wrote.
    EXPECT_EQ(f.streams[1]->fileURLWithPath(path), url);
    EXPECT_EQ(TestSupport::readFile(path), QByteArray("kept"));

    // Names that are not bare file names get no file.
    EXPECT_TRUE(f.streams[1]->fileURLWithName("../escape").isEmpty());
    EXPECT_TRUE(f.streams[1]->fileURLWithName("..").isEmpty());
    // A path in the uid is refused too, although fileNameForAsset strips slashes from the asset
    // part.
    EXPECT_TRUE(f.streams[1]->fileURLWithAssetName("x.aiff", "../up", 1).isEmpty());
}

TEST(KitStream, LargeStreamsAreWrittenInChunksWithTheirExactLength)
{
    TestSupport::freshHome();
    // Stored above 10 MiB (incompressible enough when stored plainly).
    QByteArray big(11 * 1024 * 1024 + 123, Qt::Uninitialized);
    // Fills each byte, which the uninitialized array needs before it is read. The product passes
    // 32 bits near the end (about 9.1e10), so it relies on a 64-bit qsizetype; the cast keeps the
    // low eight bits.
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = char((i * 7919) >> 3);
    StreamsFixture f({ { "", big } });
    // Checks the precondition: at or below the threshold the test would pass without reaching the
    // chunked path. The 123 extra bytes keep the size off a whole number of mebibytes, so a lost
    // or padded last piece would show.
    ASSERT_GT(f.streams[0]->dataLength(), QYLPDFOSStream::ChunkedFileThreshold);
    const QUrl url = f.streams[0]->fileURLWithName("big.bin");
    ASSERT_TRUE(url.isLocalFile());
    EXPECT_EQ(QFileInfo(url.toLocalFile()).size(), big.size());
    EXPECT_EQ(TestSupport::readFile(url.toLocalFile()), big);
}

TEST(KitStream, ImagesFromRawData)
{
    // The length is given because the data begins with a zero byte, where a plain C string would
    // end.
    const QByteArray gray("\x00\x80\xFF\xFF\x80\x00", 6);
    // The checks below pick streams by index, so a new entry belongs at the end; one put in the
    // middle would shift the later checks.
    StreamsFixture f({
        { "/Subtype /Image /Width 3 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray", gray },
        { "/Subtype /Image /Width 3 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray", gray.left(5) },
        // 1 bit per pixel and a colour-space name of none of the device spaces: gray.
        { "/Subtype /Image /Width 8 /Height 1 /BitsPerComponent 1 /ColorSpace /CS0", "\xA5" },
        { "/Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 1 " +
              QByteArray("<FF00000000FF>") + "]",
          QByteArray("\x00\x01", 2) },
        { "/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Decode [1 0]", "\xFF" },
        { "/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceCMYK",
          QByteArray("\x00\xFF\xFF\x00", 4) },
        { "/Subtype /Form /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "\xFF" },
        { "/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray", "\xFF" },
    });
    const QImage g = f.streams[0]->image();
    ASSERT_FALSE(g.isNull());
    EXPECT_EQ(g.size(), QSize(3, 2));  // 3 bytes a row
    EXPECT_EQ(qGray(g.pixel(0, 0)), 0);
    EXPECT_EQ(qGray(g.pixel(2, 0)), 255);
    EXPECT_EQ(qGray(g.pixel(0, 1)), 255);
    EXPECT_EQ(qGray(g.pixel(2, 1)), 0);
    EXPECT_TRUE(f.streams[1]->image().isNull());  // fewer bytes than rows x height

    const QImage bits = f.streams[2]->image();
    ASSERT_FALSE(bits.isNull());
    // 0xA5 is 1010 0101. The highest bit is the leftmost pixel, and a set bit is white.
    const int expected[8] = { 255, 0, 255, 0, 0, 255, 0, 255 };  // 0xA5
    for (int x = 0; x < 8; ++x) EXPECT_EQ(qGray(bits.pixel(x, 0)), expected[x]) << x;

    const QImage indexed = f.streams[3]->image();
    ASSERT_FALSE(indexed.isNull());
    // The table <FF00000000FF> holds two colours of three bytes each. Sample 0 picks FF0000 and
    // sample 1 picks 0000FF.
    EXPECT_EQ(indexed.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(indexed.pixel(1, 0), qRgb(0, 0, 255));

    EXPECT_EQ(qGray(f.streams[4]->image().pixel(0, 0)), 0);          // /Decode [1 0] inverts
    EXPECT_EQ(f.streams[5]->image().pixel(0, 0), qRgb(255, 0, 0));  // CMYK 0 1 1 0 is red
    EXPECT_TRUE(f.streams[6]->image().isNull());                    // not an image
    EXPECT_TRUE(f.streams[7]->image().isNull());                    // no /BitsPerComponent
}

TEST(KitStream, ColorSpacesAndDecodeArrays)
{
    PdfBuilder b;
    // None of the three holds a usable profile, so the colour model can come only from /N or
    // /Alternate: 3 components give RGB, 4 without an alternate give CMYK, and 2 give no colour
    // space.
    const int icc = b.addStream("/N 3 /Alternate /DeviceRGB", "not a real profile");
    const int iccNoAlt = b.addStream("/N 4", "profile");
    const int iccBad = b.addStream("/N 2", "profile");
    PdfReaderFixture f("/Icc [/ICCBased " + ref(icc) + "] /IccCmyk [/ICCBased " + ref(iccNoAlt) +
                           "] /IccBad [/ICCBased " + ref(iccBad) +
                           "] /Indexed [/Indexed /DeviceRGB 255 <000000>] /IndexedIcc [/Indexed [/ICCBased " +
                           ref(icc) + "] 1 (abcdef)] /Lab [/Lab << >>] /Decode << /Decode [1 0] >> /None << >>",
                       std::move(b));
    ASSERT_TRUE(f.test.isValid());
    using Model = QYLPDFOSImageColorSpace::Model;
    auto space = QYLPDFOSColorSpaceFromArray(f.test.array("Icc"));
    ASSERT_TRUE(space);
    EXPECT_EQ(space->model, Model::RGB);
    EXPECT_EQ(space->range, (QList<double> { 0, 1, 0, 1, 0, 1 }));
    EXPECT_EQ(QYLPDFOSColorSpaceFromArray(f.test.array("IccCmyk"))->model, Model::CMYK);
    EXPECT_FALSE(QYLPDFOSColorSpaceFromArray(f.test.array("IccBad")));
    EXPECT_FALSE(QYLPDFOSColorSpaceFromArray(f.test.array("Lab")));
    auto indexed = QYLPDFOSColorSpaceFromArray(f.test.array("Indexed"));
    ASSERT_TRUE(indexed);
    EXPECT_EQ(indexed->model, Model::Indexed);
    // Index 255 would need 256 * 3 = 768 table bytes and only 3 are given. The space is still made
    // and keeps 255 as its highest index.
    EXPECT_EQ(indexed->highestIndex, 255);
    auto indexedIcc = QYLPDFOSColorSpaceFromArray(f.test.array("IndexedIcc"));
    ASSERT_TRUE(indexedIcc);
    // Here the table is a literal string instead of hex digits. Highest index 1 with an RGB base
    // takes 2 * 3 = 6 bytes, the length of "abcdef".
    EXPECT_EQ(indexedIcc->lookup, QByteArray("abcdef"));
    EXPECT_EQ(indexedIcc->base->model, Model::RGB);

    const PDFReaderDictionary none = f.test.dictionary("None");
    // Without /Decode an indexed space gets the raw index range, 0 to 2^bits - 1: 255 for 8 bits
    // and 15 for 4. Device spaces get one pair 0, 1 for each component, so CMYK has 8 numbers.
    EXPECT_EQ(QYLPDFOSImageDecodeArray(none, *indexed, 8), (QList<double> { 0, 255 }));
    EXPECT_EQ(QYLPDFOSImageDecodeArray(none, *indexed, 4), (QList<double> { 0, 15 }));
    EXPECT_EQ(QYLPDFOSImageDecodeArray(none, QYLPDFOSImageColorSpace::device(Model::Gray), 8),
              (QList<double> { 0, 1 }));
    EXPECT_EQ(QYLPDFOSImageDecodeArray(none, QYLPDFOSImageColorSpace::device(Model::CMYK), 8).size(), 8);
    // A /Decode entry replaces the default, for an indexed space as well.
    EXPECT_EQ(QYLPDFOSImageDecodeArray(f.test.dictionary("Decode"), *indexed, 8), (QList<double> { 1, 0 }));
}

TEST(KitStream, FormGeometry)
{
    StreamsFixture f({
        { "/BBox [10 20 110 70] /Matrix [1 0 0 1 5 6]", "" },
        { "/BBox [10 20 110] /Matrix [1 0 0 1 5]", "" },
        { "/BBox [0.1 0 1 1]", "" },
    });
    // /BBox holds two corners, so the size is a difference: 110 - 10 = 100 and 70 - 20 = 50.
    EXPECT_EQ(QYLPDFOSStreamBoundingBox(f.streams[0]->stream()), QRectF(10, 20, 100, 50));
    EXPECT_EQ(QYLPDFOSStreamMatrix(f.streams[0]->stream()), QTransform(1, 0, 0, 1, 5, 6));
    // Three numbers instead of four, and five instead of six, are not used in part: the box
    // becomes the zero rectangle and the matrix the identity.
    EXPECT_EQ(QYLPDFOSStreamBoundingBox(f.streams[1]->stream()), QRectF(0, 0, 0, 0));
    EXPECT_TRUE(QYLPDFOSStreamMatrix(f.streams[1]->stream()).isIdentity());
    // The nearest float to 0.1 differs from the nearest double, so a comparison with plain 0.1
    // would fail.
    EXPECT_EQ(QYLPDFOSStreamBoundingBox(f.streams[2]->stream()).x(), double(0.1f));  // single precision
    EXPECT_TRUE(QYLPDFOSStreamMatrix(f.streams[2]->stream()).isIdentity());
}

TEST(KitStream, OutlivesTheDocumentItCameFrom)
{
    // Declared outside the block, so it is still held when the fixture and its document are
    // destroyed at the closing brace.
    std::shared_ptr<QYLPDFOSStream> kept;
    {
        PdfBuilder b;
        const int s = b.addStream("/Kind /Kept", "payload");
        PdfReaderFixture f("/AP << /N " + ref(s) + " >>", std::move(b));
        // The dot separates dictionary keys: /AP is looked up first, then /N inside it.
        kept = QYLPDFOSStreamForKeyPath(f.test, "AP.N");
    }
    ASSERT_TRUE(kept);
    // The data is read only after the document is gone, so the wrapper must keep what reading
    // needs alive. The format pointer may be null when the caller does not want the format.
    EXPECT_EQ(kept->dataUsingFormat(nullptr), QByteArray("payload"));
    EXPECT_EQ(kept->dictionary()["Kind"], QVariant(QStringLiteral("Kept")));
}
