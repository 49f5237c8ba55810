// Streams through the hybrid engine: decoded bytes in memory and in files, sound files a
// player opens, new and changed streams (checked in a copy Poppler writes), the caps on
// decoded bytes and the engine's private temporary folder.
#include "EngineTestSupport.h"
#include "PopplerFixtures.h"
#include "PDFEngines/QYLAIFFFile.h"
#include "PDFEngines/QYLPDFHybridEngine.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"

#include <poppler/Object.h>
#include <poppler/PDFDoc.h>
#include <poppler/Stream.h>
#include <poppler/XRef.h>

#include <QAudioDecoder>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <zlib.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace EngineTestSupport;

namespace {

// The result is a zlib stream, the form /FlateDecode reads. compressBound gives the worst-case
// size for the buffer; compress then overwrites size with the length it really used, and the
// buffer is cut to that so no zero padding follows the data.
QByteArray deflated(const QByteArray &bytes)
{
    uLongf size = compressBound(uLong(bytes.size()));
    QByteArray out(int(size), '\0');
    compress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(bytes.constData()), uLong(bytes.size()));
    out.truncate(int(size));
    return out;
}

// Repeatable bytes, so a test can compute its expected content again instead of storing it.
// pattern(3) gives 7, 38, 69. Without the i / 251 term the sequence would repeat every 256 bytes;
// with it a block of 4096 bytes differs from the next one, so a buffer written twice or skipped
// shows up in a comparison.
QByteArray pattern(int n, int seed = 1)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = char((i * 31 + seed * 7 + i / 251) & 0xFF);
    return b;
}

// Nothing here encodes data, so a /Filter named in dictEntries has to match what the caller
// already did to the bytes, usually through deflated.
struct StreamSpec {
    QByteArray dictEntries;  // without /Length
    QByteArray data;         // as stored
};

// A one-page file whose objects 4… are the given streams, then a plain dictionary.
QString streamFile(const QList<StreamSpec> &streams)
{
    PdfFixtures::PdfBuilder b;
    // The dictionaries below name these three objects by literal number (2 0 R, 3 0 R), so they
    // have to be reserved first and in this order. With n streams the plain dictionary gets number
    // 4 + n.
    const int catalog = b.reserve(), pages = b.reserve(), page = b.reserve();
    b.set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
    b.set(pages, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.set(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    for (const StreamSpec &s : streams) b.addStream(s.dictEntries, s.data);
    b.add("<< /Plain true >>");
    return writeTempPdf(b.build(catalog));
}

// The cast gives null when the manager returns nothing or another kind of engine, which is why the
// tests assert the result before using it.
std::shared_ptr<QYLPDFHybridEngine> open(const QString &path)
{
    return std::dynamic_pointer_cast<QYLPDFHybridEngine>(QYLPDFEngineManager::newEngineWithPath(path));
}

// The object must be a stream; callers check isStream first. reset puts the decoding filters at
// the start of the data and has to come before the first getChar. The character is kept as an int
// so that a 0xFF byte is not taken for EOF.
QByteArray decodedBytes(Object &stream)
{
    QByteArray bytes;
    Stream *s = stream.getStream();
    s->reset();
    int c;
    while ((c = s->getChar()) != EOF) bytes.append(char(c));
    s->close();
    return bytes;
}

// Reads a big-endian number, the byte order of AU headers: 00 00 56 22 gives 22050. The unsigned
// cast keeps bytes above 0x7F from being sign-extended. There is no bounds check, so b must hold
// four bytes from at onwards.
quint32 u32At(const QByteArray &b, qsizetype at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData() + at);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
}

// A null stream gives an empty path, so a failed extraction shows up as a failed comparison rather
// than a crash.
QString pathOf(const QYLStreamObjectPtr &s)
{
    return s ? s->streamFullPath() : QString();
}

// What Qt Multimedia's decoder makes of a file: frames, rate and channels, or an error.
struct Decoded {
    // Stays false unless the decoder reports that it finished, so an error and a timeout both
    // count as failure.
    bool ok = false;
    qint64 frames = 0;
    int rate = 0;
    int channels = 0;
    QString error;
};

// The decoder works through signals, so a local event loop runs until one of three things ends it:
// finished, an error or the timeout. The loop is also the context object of the connections and of
// the timer; once it is destroyed on return, a late callback can no longer touch the local result.
Decoded decodeWithQtMultimedia(const QString &path)
{
    Decoded result;
    QAudioDecoder decoder;
    QEventLoop loop;
    QObject::connect(&decoder, &QAudioDecoder::bufferReady, &loop, [&] {
        // A file arrives in several buffers: frames add up, while rate and channels are those of
        // the last buffer read.
        const QAudioBuffer buffer = decoder.read();
        result.frames += buffer.frameCount();
        result.rate = buffer.format().sampleRate();
        result.channels = buffer.format().channelCount();
    });
    QObject::connect(&decoder, &QAudioDecoder::finished, &loop, [&] {
        result.ok = true;
        loop.quit();
    });
    QObject::connect(&decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), &loop, [&](QAudioDecoder::Error) {
        result.error = decoder.errorString();
        loop.quit();
    });
    // Without this limit a decoder that sends neither finished nor error would hang the whole test
    // run.
    QTimer::singleShot(10000, &loop, [&] {
        result.error = QStringLiteral("timed out");
        loop.quit();
    });
    decoder.setSource(QUrl::fromLocalFile(path));
    decoder.start();
    loop.exec();
    return result;
}

// The limits are set through a static function, not on one engine, so they would reach into later
// tests. The destructor sets them back to 0 also when a failed ASSERT returns from the test early.
class StreamLimitScope {
public:
    StreamLimitScope(qint64 loaded, qint64 file) { QYLPDFHybridEngine::setStreamLimitsForTesting(loaded, file); }
    ~StreamLimitScope() { QYLPDFHybridEngine::setStreamLimitsForTesting(0, 0); }
};

} // namespace

TEST(EngineStreams, LoadGivesAllDecodedBytes)
{
    // The sizes lie just below, on and just above 4096, at twice that and well beyond, so that a
    // decoder reading in blocks is checked at its edges. Zero covers the empty stream.
    const QList<int> sizes = { 0, 1, 4095, 4096, 4097, 8192, 20000 };
    QList<StreamSpec> streams;
    // The marker holds the stream's own size, which lets the loop below check that dictionary and
    // bytes belong to the same object.
    for (int n : sizes) streams << StreamSpec { "/Filter /FlateDecode /Marker " + QByteArray::number(n), deflated(pattern(n)) };
    auto engine = open(streamFile(streams));
    ASSERT_TRUE(engine);
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const int num = int(4 + i);
        const QYLStreamObjectPtr s = engine->loadStreamDataWithNum(num, 0);
        ASSERT_TRUE(s) << sizes[i];
        EXPECT_EQ(s->num(), num);
        EXPECT_EQ(s->gen(), 0);
        EXPECT_EQ(s->streamData(), pattern(sizes[i])) << sizes[i];
        // An empty stream must come back as empty but not null, because null data stands for "no
        // data" elsewhere, as in the addStream cases.
        EXPECT_FALSE(s->streamData().isNull()) << sizes[i];
        EXPECT_EQ(QYLPDFValue::entry(s->objectData(), QStringLiteral("Marker")).toLongLong(), sizes[i]);
        EXPECT_TRUE(s->streamFullPath().isEmpty());
    }
    // With seven streams this is object 11, a dictionary without a stream. Object 1 is the catalog
    // and 999 does not exist; each of these must give null rather than an empty stream object.
    const int plain = int(4 + sizes.size());
    EXPECT_FALSE(engine->loadStreamDataWithNum(plain, 0));
    EXPECT_FALSE(engine->loadStreamDataWithNum(1, 0));
    EXPECT_FALSE(engine->loadStreamDataWithNum(999, 0));
    EXPECT_FALSE(engine->extractStreamDataWithNum(plain, 0));
}

TEST(EngineStreams, ExtractWritesAnObjectsFileOnceAndUpdateLeavesIt)
{
    const QByteArray bytes = pattern(5000);
    auto engine = open(streamFile({ { "/Filter /FlateDecode", deflated(bytes) }, { "", "plain" } }));
    ASSERT_TRUE(engine);
    const QYLStreamObjectPtr first = engine->extractStreamDataWithNum(4, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->streamFileName(), engine->engineID() + QStringLiteral("_4.stream"));
    EXPECT_EQ(first->streamRelativePath(), engine->temporaryFolder());
    // Extraction hands the bytes over in the file only; a caller who wants them in memory uses
    // loadStreamDataWithNum.
    EXPECT_TRUE(first->streamData().isNull());
    EXPECT_EQ(PopplerFixtures::readFile(first->streamFullPath()), bytes);

    // A file that is there is not written again, also after the stream changed.
    ASSERT_TRUE(PopplerFixtures::writeFile(first->streamFullPath(), "kept"));
    EXPECT_EQ(pathOf(engine->extractStreamDataWithNum(4, 0)), first->streamFullPath());
    auto changed = engine->loadStreamDataWithNum(4, 0);
    changed->setStreamData("new bytes");
    engine->updateStream(changed);
    EXPECT_EQ(pathOf(engine->extractStreamDataWithNum(4, 0)), first->streamFullPath());
    EXPECT_EQ(PopplerFixtures::readFile(first->streamFullPath()), QByteArray("kept"));

    // Another object has a file of its own.
    EXPECT_EQ(PopplerFixtures::readFile(pathOf(engine->extractStreamDataWithNum(5, 0))), QByteArray("plain"));
}

// The new bytes are written as they are, so /Filter and /DecodeParms have to leave the dictionary,
// or a reader would try to inflate plain text. Entries that say nothing about the encoding, such
// as /Keep, have to stay.
TEST(EngineStreams, UpdatedStreamIsStoredUnencoded)
{
    const QByteArray bytes = pattern(3000);
    auto engine = open(streamFile({ { "/Filter /FlateDecode /DecodeParms << /Predictor 1 >> /Keep /Yes", deflated(bytes) },
                                    { "/Filter /FlateDecode", deflated("second") } }));
    ASSERT_TRUE(engine);
    auto stream = engine->loadStreamDataWithNum(4, 0);
    ASSERT_TRUE(stream);
    stream->setStreamData("<datasets>replaced</datasets>");
    engine->updateStream(stream);
    auto cleared = engine->loadStreamDataWithNum(5, 0);
    // Null data on an existing stream empties it; the object must still be a stream of length zero
    // in the saved file.
    cleared->setStreamData(QByteArray());
    engine->updateStream(cleared);

    auto copy = savedCopyOf(*engine);
    ASSERT_TRUE(copy);
    Object written = copy->getXRef()->fetch(4, 0);
    ASSERT_TRUE(written.isStream());
    // lookup gives a null object for a key that is not there, so isNull here means that the entry
    // was removed.
    EXPECT_TRUE(written.streamGetDict()->lookup("Filter").isNull());
    EXPECT_TRUE(written.streamGetDict()->lookup("DecodeParms").isNull());
    EXPECT_TRUE(written.streamGetDict()->lookup("Keep").isName("Yes"));
    EXPECT_EQ(decodedBytes(written), QByteArray("<datasets>replaced</datasets>"));
    Object empty = copy->getXRef()->fetch(5, 0);
    ASSERT_TRUE(empty.isStream());
    EXPECT_EQ(decodedBytes(empty), QByteArray());
}

TEST(EngineStreams, AddStreamTakesTheFileThenTheData)
{
    auto engine = open(streamFile({}));
    ASSERT_TRUE(engine);
    const QString folder = PopplerFixtures::freshFolder();
    ASSERT_TRUE(PopplerFixtures::writeFile(folder + QStringLiteral("/bytes.bin"), "from the file"));
    ASSERT_TRUE(PopplerFixtures::writeFile(folder + QStringLiteral("/empty.bin"), ""));

    // Null and empty data are different cases here: empty data makes a stream of zero bytes, null
    // data with no readable file makes none.
    struct Case {
        const char *label;
        QString fileName;   // in `folder`, or none
        QByteArray data;    // null for none
        bool added;
        QByteArray stored;
    };
    const Case cases[] = {
        { "file wins over data", QStringLiteral("bytes.bin"), "from the data", true, "from the file" },
        { "data", {}, "from the data", true, "from the data" },
        { "empty data", {}, QByteArray(""), true, "" },
        { "empty file", QStringLiteral("empty.bin"), QByteArray(), true, "" },
        { "missing file falls back to data", QStringLiteral("missing.bin"), "fallback", true, "fallback" },
        { "neither", {}, QByteArray(), false, {} },
        { "missing file, no data", QStringLiteral("missing.bin"), QByteArray(), false, {} },
    };
    QList<std::pair<const Case *, QYLStreamObjectPtr>> made;
    int n = 0;
    for (const Case &c : cases) {
        // The /Length of 999 fits none of the cases, so the check on the saved copy proves that
        // the length is taken from the stored bytes and not from the caller's dictionary.
        auto s = QYLStreamObject::create(QYLNewObjectNumber, 0,
                                         QVariantMap { { QStringLiteral("Type"), QYLPDFValue::name(QStringLiteral("EmbeddedFile")) },
                                                       { QStringLiteral("Length"), QVariant(qint64(999)) } });
        s->setObjectID(QStringLiteral("new-%1").arg(++n));
        if (!c.fileName.isEmpty()) {
            s->setStreamRelativePath(folder);
            s->setStreamFileName(c.fileName);
        }
        // Null data is not set at all, which leaves the object as a caller would who never had any
        // data.
        if (!c.data.isNull()) s->setStreamData(c.data);
        const int before = engine->documentXRefEntryLength();
        engine->addStream(s);
        // A rejected stream must not use up an object number: the cross-reference table grows by
        // one for an added stream and not at all otherwise.
        EXPECT_EQ(engine->documentXRefEntryLength(), before + (c.added ? 1 : 0)) << c.label;
        if (c.added) {
            EXPECT_NE(s->num(), QYLNewObjectNumber) << c.label;
            // The mapping leads from the caller's temporary object ID to the number given on
            // adding, so other new objects can refer to the stream by that ID.
            EXPECT_EQ(engine->relationMapping().value(s->objectID()), (QYLObjectRef { int(s->num()), int(s->gen()) })) << c.label;
        } else {
            EXPECT_EQ(s->num(), QYLNewObjectNumber) << c.label;
            EXPECT_FALSE(engine->relationMapping().contains(s->objectID())) << c.label;
        }
        made.append({ &c, s });
    }
    // Saved once after all the additions, so the streams are also checked for not disturbing each
    // other.
    auto copy = savedCopyOf(*engine);
    ASSERT_TRUE(copy);
    for (const auto &[c, s] : made) {
        if (!c->added) continue;
        Object written = copy->getXRef()->fetch(int(s->num()), int(s->gen()));
        ASSERT_TRUE(written.isStream()) << c->label;
        EXPECT_EQ(decodedBytes(written), c->stored) << c->label;
        EXPECT_EQ(written.streamGetDict()->lookup("Length").getInt(), c->stored.size()) << c->label;
        EXPECT_TRUE(written.streamGetDict()->lookup("Type").isName("EmbeddedFile")) << c->label;
    }
}

TEST(EngineStreams, StreamsPastTheCapGiveNoBytesAndNoFile)
{
    // Both caps are 4096 and count as inclusive: 4096 bytes pass, 4097 do not.
    StreamLimitScope limits(4096, 4096);
    const QByteArray big = pattern(4097), fits = pattern(4096);
    // A small stored stream that inflates past the cap.
    auto engine = open(streamFile({ { "/Filter /FlateDecode", deflated(big) }, { "/Filter /FlateDecode", deflated(fits) },
                                    { "/Filter /FlateDecode /R 8000 /E /Signed", deflated(big) } }));
    ASSERT_TRUE(engine);
    EXPECT_FALSE(engine->loadStreamDataWithNum(4, 0));
    EXPECT_EQ(engine->loadStreamDataWithNum(5, 0)->streamData(), fits);

    // Unlike loading, which gives null past the cap, extraction still returns the object, only
    // without a file name or folder. A caller has to check the name and not just the pointer.
    const QYLStreamObjectPtr over = engine->extractStreamDataWithNum(4, 0);
    ASSERT_TRUE(over);
    EXPECT_TRUE(over->streamFileName().isNull());
    EXPECT_TRUE(over->streamRelativePath().isNull());
    const QYLStreamObjectPtr sound = engine->extractStreamDataWithNum(6, 0);
    ASSERT_TRUE(sound);
    EXPECT_TRUE(sound->streamFileName().isNull());
    // No partly written file may stay behind. This has to be checked before object 5 is extracted
    // below, since that one does leave a file.
    EXPECT_EQ(QDir(engine->temporaryFolder()).entryList(QDir::Files), QStringList());
    EXPECT_EQ(PopplerFixtures::readFile(pathOf(engine->extractStreamDataWithNum(5, 0))), fits);
}

TEST(EngineStreams, SoundStreamsBecomeFilesAPlayerOpens)
{
    // Qt Multimedia's FFmpeg backend decodes AIFF, AU, CAF and WAVE files.
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    // 22050 * 4 / 10 is 8820 bytes, or 2205 frames of two 16-bit samples.
    const QByteArray stereo = pattern(22050 * 4 / 10, 3);  // 0.1 s of 16-bit stereo
    const QByteArray mono = pattern(8000, 5);
    QByteArray aiff;
    {
        const QString p = PopplerFixtures::freshFolder() + QStringLiteral("/in.aiff");
        QYLAIFFFile *f = QYLAIFFOpen(p, QYLAIFFModeWrite);
        QYLAIFFSetAudioFormat(f, 1, 8, 11025);
        QYLAIFFBeginSamples(f);
        QYLAIFFWriteSamples(f, mono.constData(), size_t(mono.size()));
        QYLAIFFEndSamples(f);
        QYLAIFFClose(f);
        aiff = PopplerFixtures::readFile(p);
    }
    // The explicit length is needed because the header contains zero bytes, at which a plain
    // literal would end. This and the WAVE data below carry only enough of a header to be
    // recognised; they are not playable.
    const QByteArray caf = QByteArray("caff\x00\x01\x00\x00", 8) + "desc" + pattern(40, 9);
    QByteArray wave = "RIFF" + QByteArray(4, '\x10') + "WAVEfmt " + pattern(30, 4);

    enum class Expect { AIFF, AU, Unchanged };
    // The figures after expect describe the file that has to come out. They are not looked at for
    // Unchanged, and auEncoding counts for AU only.
    struct Case {
        const char *label;
        QByteArray dict;
        QByteArray samples;
        Expect expect;
        int channels, bits, rate;
        quint32 auEncoding;
    };
    // Missing entries fall back to defaults: one channel without /C, 8 bits without /B and Raw
    // without /E. Signed samples go into AIFF, the other encodings into AU, and data that already
    // is an audio file stays as it is, whatever the dictionary says.
    const Case cases[] = {
        { "Signed 16-bit stereo", "/R 22050 /C 2 /B 16 /E /Signed", stereo, Expect::AIFF, 2, 16, 22050, 0 },
        { "Signed 8-bit mono by default", "/R 8000 /E /Signed", mono, Expect::AIFF, 1, 8, 8000, 0 },
        { "Raw 8-bit", "/R 8000 /B 8", mono, Expect::AU, 1, 8, 8000, 2 },
        { "Raw 16-bit stereo", "/R 22050 /C 2 /B 16 /E /Raw", stereo, Expect::AU, 2, 16, 22050, 3 },
        { "A-law", "/R 8000 /E /ALaw", mono, Expect::AU, 1, 8, 8000, 27 },
        { "mu-law", "/R 8000 /E /muLaw", mono, Expect::AU, 1, 8, 8000, 1 },
        { "Signed AIFF file", "/R 11025 /E /Signed /B 16", aiff, Expect::Unchanged, 1, 8, 11025, 0 },
        { "Signed CAF file", "/R 44100 /E /Signed /B 16", caf, Expect::Unchanged, 0, 0, 0, 0 },
        { "A-law CAF file", "/R 8000 /E /ALaw", caf, Expect::Unchanged, 0, 0, 0, 0 },
        { "Signed WAVE file", "/R 44100 /E /Signed /B 16", wave, Expect::Unchanged, 0, 0, 0, 0 },
    };
    QList<StreamSpec> streams;
    for (const Case &c : cases) streams << StreamSpec { c.dict + " /Filter /FlateDecode", deflated(c.samples) };
    auto engine = open(streamFile(streams));
    ASSERT_TRUE(engine);
    int num = 4;
    for (const Case &c : cases) {
        const QYLStreamObjectPtr s = engine->extractStreamDataWithNum(num, 0);
        ASSERT_TRUE(s) << c.label;
        // The name ends in .au for all the cases, also where the content is AIFF, CAF or WAVE.
        EXPECT_EQ(s->streamFileName(), engine->engineID() + QStringLiteral("_%1.au").arg(num)) << c.label;
        // Advanced before the switch, because the Unchanged case continues with the next round and
        // would otherwise leave num behind the cases.
        ++num;
        const QString path = s->streamFullPath();
        const QByteArray bytes = PopplerFixtures::readFile(path);
        switch (c.expect) {
        case Expect::Unchanged: EXPECT_EQ(bytes, c.samples) << c.label; continue;
        case Expect::AIFF: {
            QYLAIFFFile *f = QYLAIFFOpen(path, QYLAIFFModeRead);
            ASSERT_TRUE(f) << c.label;
            EXPECT_EQ(f->channels(), c.channels) << c.label;
            EXPECT_EQ(f->bitsPerSample(), c.bits) << c.label;
            EXPECT_EQ(f->sampleRate(), double(c.rate)) << c.label;
            // Frames are bytes divided by channels and bytes per sample: 8820 / 2 / 2 = 2205 for
            // the stereo case.
            EXPECT_EQ(f->frameCount(), quint32(c.samples.size() / c.channels / (c.bits / 8))) << c.label;
            QYLAIFFClose(f);
            // The samples start at byte 54: 12 bytes of FORM header, 26 of the COMM chunk and 16
            // of the SSND header before them.
            EXPECT_EQ(bytes.mid(54, c.samples.size()), c.samples) << c.label;
            break;
        }
        case Expect::AU:
            // An AU file here is a header of six 32-bit fields, 24 bytes, followed by the samples
            // unchanged. The size is asserted first, so the header reads below stay inside the
            // data.
            ASSERT_EQ(bytes.size(), 24 + c.samples.size()) << c.label;
            EXPECT_EQ(bytes.left(4), ".snd") << c.label;
            EXPECT_EQ(u32At(bytes, 4), 24u) << c.label;
            EXPECT_EQ(u32At(bytes, 8), quint32(c.samples.size())) << c.label;
            EXPECT_EQ(u32At(bytes, 12), c.auEncoding) << c.label;
            EXPECT_EQ(u32At(bytes, 16), quint32(c.rate)) << c.label;
            EXPECT_EQ(u32At(bytes, 20), quint32(c.channels)) << c.label;
            EXPECT_EQ(bytes.mid(24), c.samples) << c.label;
            break;
        }
        // The header checks alone do not prove that a player accepts the file, so a real decoder
        // has to find the same rate, channels and frames.
        const Decoded played = decodeWithQtMultimedia(path);
        EXPECT_TRUE(played.ok) << c.label << ": " << played.error.toStdString();
        EXPECT_EQ(played.rate, c.rate) << c.label;
        EXPECT_EQ(played.channels, c.channels) << c.label;
        EXPECT_EQ(played.frames, qint64(c.samples.size() / c.channels / (c.bits / 8))) << c.label;
    }
}

TEST(EngineStreams, SoundWriteCutShortKeepsTheRawSamples)
{
    const QByteArray samples = pattern(20000, 2);
    auto engine = open(streamFile({ { "/R 22050 /C 2 /B 16 /E /Signed /Filter /FlateDecode", deflated(samples) } }));
    ASSERT_TRUE(engine);
    // Asked for before the fork, so that parent and child work in the same folder and the parent
    // can look at what the child left there.
    const QString folder = engine->temporaryFolder();
    ASSERT_FALSE(folder.isEmpty());
    // The file size limit holds for a whole process, so the cut-short write runs in a child and
    // leaves the other tests alone.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The raw samples fit under the limit; their AIFF file (54 bytes more) does not.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit is 20020 bytes: the 20000 raw bytes fit, the AIFF file of 20054 does not. With
        // SIGXFSZ ignored, a write past it fails with an error instead of killing the child.
        const rlimit limit { rlim_t(samples.size() + 20), rlim_t(samples.size() + 20) };
        setrlimit(RLIMIT_FSIZE, &limit);
        const QYLStreamObjectPtr s = engine->extractStreamDataWithNum(4, 0);
        // _exit runs no destructors, so the child's copy of the engine does not remove the folder
        // the parent inspects next, and the child does not go on with the test run. Status 0 means
        // that an object without a file name came back.
        _exit(s && s->streamFileName().isNull() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // No data lost: the raw file stays, the unfinished AIFF is gone.
    const QString raw = engine->engineID() + QStringLiteral("_4.au");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList { raw });
    EXPECT_EQ(PopplerFixtures::readFile(folder + QLatin1Char('/') + raw), samples);
    // Without the limit the same object becomes its AIFF file.
    const QYLStreamObjectPtr again = engine->extractStreamDataWithNum(4, 0);
    // The raw file left by the child must not count as finished: this extraction has to replace
    // it. 20000 bytes at 4 per frame give 5000 frames.
    QYLAIFFFile *f = QYLAIFFOpen(pathOf(again), QYLAIFFModeRead);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->frameCount(), quint32(samples.size() / 4));
    QYLAIFFClose(f);
}

TEST(EngineStreams, PrivateFolderGoesWithTheEngineAndReopenDropsItsFiles)
{
    const QString path = streamFile({ { "", "first" }, { "/R 8000 /E /Signed", "samples" } });
    // Declared outside the block so that the path outlives the engine and its removal can be
    // checked.
    QString folder;
    {
        auto engine = open(path);
        ASSERT_TRUE(engine);
        folder = engine->temporaryFolder();
        ASSERT_FALSE(folder.isEmpty());
        EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(AppPaths::tmp()).absoluteFilePath());
        struct stat st {};
        // lstat does not follow links, so a symbolic link to a folder would fail the check for a
        // directory.
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        const QString file = pathOf(engine->extractStreamDataWithNum(4, 0));
        const QString sound = pathOf(engine->extractStreamDataWithNum(5, 0));
        ASSERT_TRUE(QFileInfo(file).isFile());
        ASSERT_TRUE(QFileInfo(sound).isFile());
        // The changed content shows that the extraction after reopening writes the file anew from
        // the document rather than finding the old one.
        ASSERT_TRUE(PopplerFixtures::writeFile(file, "stale"));
        engine->reopenDocument();
        EXPECT_FALSE(QFileInfo::exists(file));
        EXPECT_FALSE(QFileInfo::exists(sound));
        EXPECT_EQ(PopplerFixtures::readFile(pathOf(engine->extractStreamDataWithNum(4, 0))), QByteArray("first"));
    }
    EXPECT_FALSE(QFileInfo::exists(folder));
    // Each engine has a folder of its own.
    auto a = open(path), b = open(path);
    EXPECT_NE(a->temporaryFolder(), b->temporaryFolder());
}
