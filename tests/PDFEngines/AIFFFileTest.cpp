// The AIFF reader and writer: byte layout of written files, the 80-bit rate, the write
// sequence's answers and what opening for reading accepts.
#include "PDFEngines/QYLAIFFFile.h"
#include "PopplerFixtures.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// The bytes are read as big-endian, the order AIFF uses, whatever the machine's own order is.
// There is no bounds check: `at` + 4 must lie within `b`, so a test asserts the size before it
// relies on fixed offsets.
quint32 u32At(const QByteArray &b, qsizetype at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData() + at);
    // Each byte is widened to quint32 before the shift. Left as an int, a first byte of 0x80 or
    // more shifted by 24 would run into the sign bit.
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
}

// Answers a quint32 although two bytes are read, so that it compares with literals such as `1u`
// without a sign mismatch. The same rule on bounds holds as for u32At.
quint32 u16At(const QByteArray &b, qsizetype at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData() + at);
    return (quint32(p[0]) << 8) | p[1];
}

// The length 10 is passed on because these encodings contain zero bytes. Without it the QByteArray
// would end at the first zero, and 8000 would keep three of its ten bytes.
QByteArray extended(double v)
{
    unsigned char bytes[10];
    QYLDoubleToExtended(v, bytes);
    return QByteArray(reinterpret_cast<const char *>(bytes), 10);
}

// Writes a whole AIFF file of `samples` and answers its bytes.
QByteArray writeAIFF(const QString &path, int mode, int channels, int bits, double rate, const QByteArray &samples)
{
    // ASSERT_TRUE cannot stand here, since it returns nothing and this function answers a value.
    // The failure is noted with EXPECT_TRUE and an empty array goes back.
    QYLAIFFFile *file = QYLAIFFOpen(path, mode);
    EXPECT_TRUE(file);
    if (!file) return {};
    EXPECT_EQ(QYLAIFFSetAudioFormat(file, channels, bits, rate), 1);
    EXPECT_EQ(QYLAIFFBeginSamples(file), 1);
    // In two pieces: the writer appends.
    const qsizetype half = samples.size() / 2;
    // The halves need not match frame or even byte counts: 1001 bytes go in as 500 and 501, and 5
    // bytes as 2 and 3. A pad byte put after a single piece would therefore show up in the middle
    // of the samples.
    EXPECT_EQ(QYLAIFFWriteSamples(file, samples.constData(), std::size_t(half)), 1);
    EXPECT_EQ(QYLAIFFWriteSamples(file, samples.constData() + half, std::size_t(samples.size() - half)), 1);
    EXPECT_EQ(QYLAIFFEndSamples(file), 1);
    // The bytes are read back after the close, so the sizes that the tests compare are those of
    // the finished file.
    EXPECT_EQ(QYLAIFFClose(file), 1);
    return PopplerFixtures::readFile(path);
}

// Each char() keeps the low eight bits of the shifted value, which puts the highest byte first.
QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

// Takes a quint32 like be32, but its upper 16 bits are dropped, so callers pass values below
// 65536.
QByteArray be16(quint32 v)
{
    QByteArray b(2, '\0');
    b[0] = char(v >> 8);
    b[1] = char(v);
    return b;
}

// A COMM chunk of `size` bytes (its first 18 as AIFF has them, the rest `tail`).
QByteArray commChunk(quint32 size, const QByteArray &tail = {})
{
    // One channel, 10 frames, 16 bits and 44100 Hz take 2 + 4 + 2 + 10 = 18 bytes. The reading
    // test expects the same channel count and rate from each file that opens.
    QByteArray body = be16(1) + be32(10) + be16(16) + extended(44100) + tail;
    // A `size` below 18 cuts into the rate, as with 17. One larger than the body leaves it whole
    // here, and the loop below fills it up with zeros.
    body = body.left(int(size));
    while (body.size() < qsizetype(size)) body.append('\0');
    // The size field holds `size` itself, without the eight header bytes and without the pad byte.
    // A 17-byte COMM thus says 17 but takes 8 + 17 + 1 = 26 bytes.
    QByteArray chunk = "COMM" + be32(size) + body;
    if (size & 1) chunk.append('\0');
    return chunk;
}

// The size counts the form type and the chunks but not the first eight bytes. With one 18-byte
// COMM that is 4 + 26 = 30.
QByteArray form(const QByteArray &type, const QByteArray &chunks)
{
    return "FORM" + be32(quint32(4 + chunks.size())) + type + chunks;
}

} // namespace

// The offsets follow from the layout: 12 bytes of FORM header, 8 + 18 of COMM, then SSND at 38
// with 16 bytes before its samples. That makes 54 + 1001 + 1 pad byte = 1056.
TEST(AIFFFile, OddSampleCountGetsPadByteAndExactSizes)
{
    const QString path = PopplerFixtures::freshFolder() + QStringLiteral("/odd.aiff");
    QByteArray samples(1001, '\0');
    // The values wrap at 256, and as 7 is odd, all 256 byte values occur before one repeats, so a
    // lost or moved byte is noticed. The last one is 7000 mod 256 = 88, which cannot be mistaken
    // for the zero pad byte.
    for (int i = 0; i < samples.size(); ++i) samples[i] = char(i * 7);
    const QByteArray bytes = writeAIFF(path, QYLAIFFModeWrite, 1, 8, 8000, samples);

    // This has to be an ASSERT, because the checks below read up to offset 1055.
    ASSERT_EQ(bytes.size(), 1056);
    EXPECT_EQ(bytes.left(4), "FORM");
    // 1056 - 8: the FORM size includes the pad byte of the chunk within it.
    EXPECT_EQ(u32At(bytes, 4), 1048u);
    EXPECT_EQ(bytes.mid(8, 8), "AIFFCOMM");
    EXPECT_EQ(u32At(bytes, 16), 18u);
    EXPECT_EQ(u16At(bytes, 20), 1u);
    EXPECT_EQ(u32At(bytes, 22), 1001u);
    EXPECT_EQ(u16At(bytes, 26), 8u);
    // The exponent word 400B is 16395, less the bias 16383 gives 12. The mantissa FA00... is
    // 1.953125, and 1.953125 * 4096 = 8000.
    EXPECT_EQ(bytes.mid(28, 10), QByteArray::fromHex("400BFA00000000000000"));
    EXPECT_EQ(bytes.mid(38, 4), "SSND");
    // 8 + 1001: the SSND size counts its offset and block size fields, but unlike the FORM size it
    // leaves out the pad byte.
    EXPECT_EQ(u32At(bytes, 42), 1009u);
    EXPECT_EQ(u32At(bytes, 46), 0u);
    EXPECT_EQ(u32At(bytes, 50), 0u);
    EXPECT_EQ(bytes.mid(54, 1001), samples);
    EXPECT_EQ(bytes.at(1055), '\0');

    QYLAIFFFile *read = QYLAIFFOpen(path, QYLAIFFModeRead);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->formType(), "AIFF");
    EXPECT_EQ(read->channels(), 1);
    EXPECT_EQ(read->bitsPerSample(), 8);
    EXPECT_EQ(read->frameCount(), 1001u);
    EXPECT_EQ(read->sampleRate(), 8000.0);
    // A plain AIFF has no compression field, and the reader answers "NONE" for it.
    EXPECT_EQ(read->compressionType(), "NONE");
    EXPECT_EQ(QYLAIFFClose(read), 1);
}

// Checks the conversion in both directions, first on bytes alone and then through a written file.
TEST(AIFFFile, ExtendedRates)
{
    struct Case {
        double rate;
        const char *hex;
    };
    // The first two bytes hold the sign and the biased exponent, the other eight a mantissa with
    // its leading 1 written out. So 1 is 3FFF 8000..., and -2 is the sign bit plus exponent 4000.
    // Infinity and NaN give the same bytes, so the two cannot be told apart afterwards.
    const Case cases[] = {
        { 8000, "400BFA00000000000000" },
        { 0, "00000000000000000000" },
        { 1, "3FFF8000000000000000" },
        { -2, "C0008000000000000000" },
        { std::numeric_limits<double>::infinity(), "7FFF8000000000000000" },
        { std::numeric_limits<double>::quiet_NaN(), "7FFF8000000000000000" },
    };
    for (const Case &c : cases) EXPECT_EQ(extended(c.rate).toHex().toUpper(), QByteArray(c.hex)) << c.rate;

    // The elements not listed are zero, so this is the same pattern that the table expects for
    // infinity.
    unsigned char inf[10] = { 0x7F, 0xFF, 0x80 };
    EXPECT_TRUE(std::isinf(QYLExtendedToDouble(inf)));
    unsigned char negativeZero[10] = { 0x80 };
    // The sign bit is asked for directly, because -0.0 == 0.0 would hold with the sign lost.
    EXPECT_TRUE(std::signbit(QYLExtendedToDouble(negativeZero)));

    // The common rates survive a file, not only the conversion.
    const QString folder = PopplerFixtures::freshFolder();
    // 8000.5 is there to show that a fraction is kept and not rounded to a whole rate.
    for (double rate : { 11025.0, 22050.0, 44100.0, 48000.0, 8000.5 }) {
        const QByteArray e = extended(rate);
        EXPECT_EQ(QYLExtendedToDouble(reinterpret_cast<const unsigned char *>(e.constData())), rate);
        const QString path = folder + QStringLiteral("/r%1.aiff").arg(rate);
        writeAIFF(path, QYLAIFFModeWrite, 2, 16, rate, QByteArray(8, 'x'));
        QYLAIFFFile *read = QYLAIFFOpen(path, QYLAIFFModeRead);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->sampleRate(), rate);
        QYLAIFFClose(read);
    }
}

// A sample takes its bits rounded up to whole bytes, and the frame count is the byte count divided
// by channels times that size. 10 bytes of 3 channels at 24 bits give 10 / 9 = 1 frame, with one
// byte left over.
TEST(AIFFFile, FrameCountFromChannelsAndSampleSize)
{
    struct Case {
        int channels, bits, bytes;
        quint32 frames;
        int bytesPerSample;
    };
    const Case cases[] = {
        { 2, 12, 8, 2, 2 },   // 12 bits take 2 bytes
        { 0, 16, 8, 0, 2 },   // no channels: no frames
        { 2, 0, 8, 0, 0 },    // no sample size: no frames
        { 3, 24, 10, 1, 3 },  // whole-number division
    };
    const QString folder = PopplerFixtures::freshFolder();
    for (const Case &c : cases) {
        const QString path = folder + QStringLiteral("/f%1-%2.aiff").arg(c.channels).arg(c.bits);
        // writeAIFF expects each step to answer 1, so formats with no channels or no sample size
        // must be accepted and written too.
        const QByteArray bytes = writeAIFF(path, QYLAIFFModeWrite, c.channels, c.bits, 8000, QByteArray(c.bytes, 'a'));
        // The frame count is checked in the written COMM chunk, at offset 22, and the bytes per
        // sample through the reader.
        EXPECT_EQ(u32At(bytes, 22), c.frames) << c.channels << " " << c.bits;
        QYLAIFFFile *read = QYLAIFFOpen(path, QYLAIFFModeRead);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->bytesPerSample(), c.bytesPerSample);
        QYLAIFFClose(read);
    }
}

TEST(AIFFFile, CompressedFormsDeclareByteOrderWithPaddedNames)
{
    struct Case {
        int mode;
        QByteArray type, name;
        bool little;
    };
    // Without an endian flag the result is the same as with the big-endian one. The two names also
    // cover both paddings: 38 characters need a pad byte and take 40 bytes with their count, 41
    // need none and take 42.
    const Case cases[] = {
        { QYLAIFFModeWrite | QYLAIFFModeCompressed, "NONE", "Signed integer (big-endian) linear PCM", false },
        { QYLAIFFModeWrite | QYLAIFFModeCompressed | QYLAIFFModeBigEndian, "NONE", "Signed integer (big-endian) linear PCM",
          false },
        { QYLAIFFModeWrite | QYLAIFFModeCompressed | QYLAIFFModeLittleEndian, "sowt",
          "Signed integer (little-endian) linear PCM", true },
    };
    const QString folder = PopplerFixtures::freshFolder();
    int n = 0;
    for (const Case &c : cases) {
        const QString path = folder + QStringLiteral("/c%1.aifc").arg(++n);
        // Five bytes of 16-bit mono are two frames and a half, so the sample chunk is odd and the
        // frame count must round down to 2.
        const QByteArray samples = QByteArray::fromHex("0102030405");
        const QByteArray bytes = writeAIFF(path, c.mode, 1, 16, 22050, samples);
        EXPECT_EQ(bytes.mid(8, 4), "AIFC");
        // The FVER chunk takes 12 bytes between the form type and COMM, which is why COMM starts
        // at 24 here and at 12 in a plain AIFF.
        EXPECT_EQ(bytes.mid(12, 12), QByteArray::fromHex("46564552" "00000004" "A2805140"));
        // The name's count byte, its characters and a pad byte when the count is even.
        QByteArray pascal = char(c.name.size()) + c.name;
        if (c.name.size() % 2 == 0) pascal.append('\0');
        ASSERT_EQ(pascal.size() % 2, 0);
        EXPECT_EQ(bytes.mid(24, 4), "COMM");
        // 18 bytes as in a plain AIFF, 4 for the compression type, then the padded name: 22 + 40 =
        // 62 for the big-endian form.
        EXPECT_EQ(u32At(bytes, 28), quint32(22 + pascal.size()));
        EXPECT_EQ(bytes.mid(50, 4), c.type);
        EXPECT_EQ(bytes.mid(54, pascal.size()), pascal);
        // The name starts at 24 + 8 + 18 + 4 = 54. SSND follows at 94 for the big-endian name and
        // at 96 for the little-endian one.
        const qsizetype ssnd = 54 + pascal.size();
        EXPECT_EQ(bytes.mid(ssnd, 4), "SSND");
        EXPECT_EQ(bytes.mid(ssnd + 16, 5), samples);  // never reordered
        EXPECT_EQ(u32At(bytes, 4), quint32(bytes.size() - 8));

        QYLAIFFFile *read = QYLAIFFOpen(path, QYLAIFFModeRead);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->formType(), "AIFC");
        // The reader answers "NONE" for "sowt" as well. The byte order is told by isLittleEndian
        // alone.
        EXPECT_EQ(read->compressionType(), "NONE");
        EXPECT_EQ(read->isLittleEndian(), c.little);
        EXPECT_EQ(read->frameCount(), 2u);
        QYLAIFFClose(read);
    }
}

TEST(AIFFFile, ReadingTellsSoundFilesFromOtherBytes)
{
    struct Case {
        const char *label;
        QByteArray bytes;
        bool opens;
        QByteArray compression;
        bool known;
    };
    // A sample chunk with its two zero fields and no samples. COMM still speaks of 10 frames, so
    // opening must not depend on the two agreeing.
    const QByteArray ssnd = "SSND" + be32(8) + be32(0) + be32(0);
    // Opening hangs on the FORM header and a complete COMM chunk; some cases that open have no
    // SSND at all. The file cut to 30 bytes keeps 10 of the 18 COMM bytes. Known types come back
    // in capitals or as "NONE", while "ima4" keeps its own spelling and is marked unknown.
    const Case cases[] = {
        { "plain", form("AIFF", commChunk(18) + ssnd), true, "NONE", true },
        { "chunk before COMM, odd size", form("AIFF", "APPL" + be32(3) + "abc" + QByteArray(1, '\0') + commChunk(18)), true,
          "NONE", true },
        { "COMM of 17 bytes", form("AIFF", commChunk(17)), false, {}, true },
        { "COMM cut short by the file end", form("AIFF", commChunk(18)).left(30), false, {}, true },
        { "no COMM", form("AIFF", ssnd), false, {}, true },
        { "FORM size 0", "FORM" + be32(0) + "AIFF" + commChunk(18), false, {}, true },
        { "other form type", form("WAVE", commChunk(18)), false, {}, true },
        { "not a FORM", "RIFF" + be32(30) + "AIFF" + commChunk(18), false, {}, true },
        { "AIFF-C unknown compression", form("AIFC", commChunk(24, "ima4" + QByteArray(2, '\0'))), true, "ima4", false },
        { "AIFF-C twos", form("AIFC", commChunk(24, "twos" + QByteArray(2, '\0'))), true, "NONE", true },
        { "AIFF-C fl32", form("AIFC", commChunk(24, "fl32" + QByteArray(2, '\0'))), true, "FL32", true },
        { "AIFF-C ulaw", form("AIFC", commChunk(24, "ulaw" + QByteArray(2, '\0'))), true, "ULAW", true },
        { "AIFF-C short COMM", form("AIFC", commChunk(18)), true, "NONE", true },
        { "AIFF ignores a compression", form("AIFF", commChunk(24, "ulaw" + QByteArray(2, '\0'))), true, "NONE", true },
        { "empty file", QByteArray(), false, {}, true },
    };
    const QString folder = PopplerFixtures::freshFolder();
    int n = 0;
    for (const Case &c : cases) {
        // The names carry no extension, so the bytes alone decide whether a file opens.
        const QString path = folder + QStringLiteral("/in%1").arg(++n);
        ASSERT_TRUE(PopplerFixtures::writeFile(path, c.bytes));
        QYLAIFFFile *file = QYLAIFFOpen(path, QYLAIFFModeRead);
        // An EXPECT and the `continue` below let the remaining cases run when one of them fails.
        EXPECT_EQ(file != nullptr, c.opens) << c.label;
        if (!file) continue;
        EXPECT_EQ(file->compressionType(), c.compression) << c.label;
        EXPECT_EQ(file->isCompressionKnown(), c.known) << c.label;
        EXPECT_EQ(file->channels(), 1) << c.label;
        EXPECT_EQ(file->sampleRate(), 44100.0) << c.label;
        EXPECT_EQ(QYLAIFFClose(file), 1);
    }
    EXPECT_FALSE(QYLAIFFOpen(folder + QStringLiteral("/missing"), QYLAIFFModeRead));
}

// 0 stands for a step out of turn, 1 for success, 2 for a close before the samples were ended, and
// -1 for a handle that cannot take the step at all.
TEST(AIFFFile, StepsOutOfTurnAnswerZeroAndEarlyCloseAnswersTwo)
{
    const QString folder = PopplerFixtures::freshFolder();
    const QString path = folder + QStringLiteral("/early.aiff");
    QYLAIFFFile *file = QYLAIFFOpen(path, QYLAIFFModeWrite);
    ASSERT_TRUE(file);
    EXPECT_EQ(QYLAIFFBeginSamples(file), 0);
    EXPECT_EQ(QYLAIFFWriteSamples(file, "ab", 2), 0);
    EXPECT_EQ(QYLAIFFEndSamples(file), 0);
    // The three refused steps before this one leave the handle usable: the format is still
    // accepted.
    EXPECT_EQ(QYLAIFFSetAudioFormat(file, 1, 8, 8000), 1);
    EXPECT_EQ(QYLAIFFSetAudioFormat(file, 2, 16, 8000), 0);
    EXPECT_EQ(QYLAIFFClose(file), 2);
    const QByteArray bytes = PopplerFixtures::readFile(path);
    // 12 bytes of FORM header and 26 of COMM. No SSND chunk is there, as the samples were not
    // begun.
    ASSERT_EQ(bytes.size(), 38);
    EXPECT_EQ(u32At(bytes, 4), 4u + 26u);  // the form type and the COMM chunk
    EXPECT_EQ(u16At(bytes, 20), 1u);        // the first format stands

    file = QYLAIFFOpen(path, QYLAIFFModeWrite);
    ASSERT_TRUE(file);
    EXPECT_EQ(QYLAIFFSetAudioFormat(file, 1, 8, 8000), 1);
    EXPECT_EQ(QYLAIFFBeginSamples(file), 1);
    EXPECT_EQ(QYLAIFFBeginSamples(file), 0);
    EXPECT_EQ(QYLAIFFWriteSamples(file, "abc", 3), 1);
    EXPECT_EQ(QYLAIFFEndSamples(file), 1);
    EXPECT_EQ(QYLAIFFEndSamples(file), 0);
    EXPECT_EQ(QYLAIFFWriteSamples(file, "d", 1), 0);
    EXPECT_EQ(QYLAIFFClose(file), 1);
    // The samples start at 54, and their three bytes get a pad byte.
    EXPECT_EQ(PopplerFixtures::readFile(path).size(), 54 + 4);

    EXPECT_EQ(QYLAIFFClose(nullptr), -1);
    EXPECT_EQ(QYLAIFFSetAudioFormat(nullptr, 1, 8, 8000), -1);
}

// With both mode bits set the file is opened for reading. The write steps then answer -1 and not
// 0, since no order of calls would make them possible.
TEST(AIFFFile, ReadingWinsAndReadFilesAreNotWritten)
{
    const QString folder = PopplerFixtures::freshFolder();
    const QString path = folder + QStringLiteral("/both.aiff");
    const QByteArray original = writeAIFF(path, QYLAIFFModeWrite, 1, 8, 8000, QByteArray(4, 'z'));
    QYLAIFFFile *file = QYLAIFFOpen(path, QYLAIFFModeRead | QYLAIFFModeWrite);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->frameCount(), 4u);
    EXPECT_EQ(QYLAIFFSetAudioFormat(file, 2, 16, 44100), -1);
    EXPECT_EQ(QYLAIFFBeginSamples(file), -1);
    EXPECT_EQ(QYLAIFFClose(file), 1);
    EXPECT_EQ(PopplerFixtures::readFile(path), original);
    // Reading creates nothing.
    EXPECT_FALSE(QYLAIFFOpen(folder + QStringLiteral("/none.aiff"), QYLAIFFModeRead | QYLAIFFModeWrite));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/none.aiff")));
    // A mode with neither bit gives no handle, even though the file exists.
    EXPECT_FALSE(QYLAIFFOpen(path, 0));
}

// Linux's /dev/full can be opened, but writing to it fails for lack of space. The null answer thus
// depends on the header really being written out during the open, not left in a buffer until
// later.
TEST(AIFFFile, OpeningWhereNoHeaderFitsGivesNone)
{
    // A device that takes no byte: the header cannot be written, so there is no file.
    EXPECT_FALSE(QYLAIFFOpen(QStringLiteral("/dev/full"), QYLAIFFModeWrite));
}
