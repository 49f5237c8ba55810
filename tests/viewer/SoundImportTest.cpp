// Audio files imported into sound annotations in an offscreen viewer: generated WAVE files
// are decoded, mixed to mono and resampled to raw signed 8-bit samples at 11,025 Hz.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/editors/QYLSoundAnnotationEditor.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLIndirectObject.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/UserDefaults.h"
#include "tools/QYLAudioImporter.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/AlertView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/ViewGeometry.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTest>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// A PCM WAVE file of `frames` frames whose channel c holds the constant `values[c]`.
QByteArray wave(int rate, const QList<qint16> &values, int frames)
{
    const int channels = int(values.size());
    // Two bytes per sample: 4000 stereo frames give 4000 * 2 * 2 = 16000 bytes.
    const quint32 dataBytes = quint32(frames * channels * 2);
    QByteArray out;
    // WAVE numbers are little-endian, so both helpers convert before copying the raw bytes.
    const auto u32 = [&out](quint32 v) { v = qToLittleEndian(v); out.append(reinterpret_cast<const char *>(&v), 4); };
    const auto u16 = [&out](quint16 v) { v = qToLittleEndian(v); out.append(reinterpret_cast<const char *>(&v), 2); };
    out += "RIFF";
    // The RIFF size leaves out its own 8 header bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36, then come the samples.
    u32(36 + dataBytes);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(quint16(channels));
    u32(quint32(rate));
    // Bytes per second, then bytes per frame: 8000 Hz stereo gives 32000 and 4. Both must agree
    // with the rate, channel count and 16-bit width written around them.
    u32(quint32(rate * channels * 2));
    u16(quint16(channels * 2));
    u16(16);
    out += "data";
    u32(dataBytes);
    for (int f = 0; f < frames; ++f)
        for (qint16 v : values) u16(quint16(v));
    return out;
}

// Drives the import the way a user would: writeSource makes an audio file, openDocument shows a
// one-page PDF, pick places a sound annotation and chooses the file, and storedSamples reads the
// result from the annotation. The tablet profile set here is global, so TearDown puts the
// machine's own back.
class SoundImport : public ViewerFixture {
protected:
    void SetUp() override
    {
        // The decoder of the machine's Qt Multimedia that reads WAVE without extra plugins.
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        ViewerFixture::SetUp();
        DeviceProfile p = DeviceProfile::current();
        p.idiom = DeviceProfile::Idiom::Tablet;
        DeviceProfile::setCurrent(p);
        folder = AppPaths::tmp() + QStringLiteral("/audio-sources");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        // A conversion kept from an earlier run would be stored without decoding the source, and
        // the decoding tests would then prove nothing.
        QDir(QYLAudioImporter::convertedFolder()).removeRecursively();
    }
    void TearDown() override
    {
        // pick sends the dialog's signal without closing the dialog, so one may still be open
        // here.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w)) d->close();
        closeAlerts();
        ViewerFixture::TearDown();
        DeviceProfile::resetToMachine();
    }
    QString writeSource(const QString &relative, const QByteArray &bytes) const
    {
        const QString path = folder + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    RecordingViewer *openDocument()
    {
        UserDefaults::standard().setBool(QStringLiteral("kQYLDisablePopupTips"), true);
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
        PdfFixtures::DocumentSpec spec;
        spec.pages = { PdfFixtures::PageSpec().withSize({ 600, 600 }) };
        const QString path = AppPaths::documents() + QStringLiteral("/import.pdf");
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        RecordingViewer *v = open(entityFor(path), nullptr, 0);
        EXPECT_TRUE(waitReady(v));
        // pick converts page coordinates through the page view, so the page has to be loaded
        // first.
        EXPECT_TRUE(TestSupport::waitFor([v] { return v->currentPageView() && v->currentPageView()->pageIsLoaded(); }));
        return v;
    }
    // The sound tool, a click on the page, "Choose Existing", then `source` picked.
    QPointer<QYLSoundAnnotationEditor> pick(RecordingViewer *v, const QString &source)
    {
        v->toolBarDidCallActionAtIndex(6);
        // A QPointer, since the editor can finish and be deleted during the pick or later. Callers
        // see that as null instead of holding a dangling pointer.
        QPointer<QYLSoundAnnotationEditor> editor = qobject_cast<QYLSoundAnnotationEditor *>(v->activeAnnotationEditor());
        EXPECT_TRUE(editor);
        if (!editor) return editor;
        QYLPDFPageView *pv = v->currentPageView();
        // The point (300, 250) is inside the 600 by 600 page. It goes from page to page view to
        // editor coordinates, because the click is sent to the editor widget.
        const QPoint tap = ViewGeometry::convertPoint(pv->convertPointFromPage(QPointF(300, 250)), pv, editor).toPoint();
        QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, tap);
        for (QAction *a : QYLEditMenu::sharedMenuController().menuItems())
            if (a->text() == QLatin1String("Choose Existing")) qobject_cast<BBMenuItem *>(a)->performBlock();
        auto *dialog = qobject_cast<QFileDialog *>(v->mediaController());
        EXPECT_NE(dialog, nullptr);
        if (!dialog) return editor;
        EXPECT_TRUE(editor) << "the editor stays open while the file is picked";
        // Emitting the signal replaces a choice in the dialog. The import starts within this call,
        // and with a conversion already in place it also ends within it.
        emit dialog->fileSelected(source);
        return editor;
    }
    // The stored samples of a sound annotation, once the editor has finished.
    static QByteArray storedSamples(const std::shared_ptr<QYLPDFPage> &page, const std::shared_ptr<QYLPDFAnnotation> &annotation,
                                    QYLStreamObjectPtr *streamOut = nullptr)
    {
        const QYLStreamObjectPtr stream = QYLPDFValue::streamObject(annotation->objectForKey(QStringLiteral("Sound")));
        // Set even when there is no stream, so the caller can tell a missing sound from an empty
        // one.
        if (streamOut) *streamOut = stream;
        if (!stream) return {};
        QFile f(page->extractStream(stream));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString folder;
};

TEST_F(SoundImport, WaveFilesBecomeSigned8BitMonoAt11025AndReachTheAskingEditor)
{
    // `expectedValue` is the mean of the channels scaled from 16 to 8 bits: (16384 + 0) / 2 =
    // 8192, and 8192 / 256 = 32. The mono case gives -8192 / 256 = -32.
    struct Case {
        const char *name;
        int rate;
        QList<qint16> values;
        int frames;
        int expectedValue;
    };
    const Case cases[] = {
        { "stereo 8 kHz", 8000, { 16384, 0 }, 4000, 32 },
        { "mono 44.1 kHz", 44100, { -8192 }, 8820, -32 },
    };
    RecordingViewer *v = openDocument();
    const std::shared_ptr<QYLPDFPage> page = v->currentPageView()->page();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = writeSource(QString::fromLatin1(c.name).replace(' ', '_') + QStringLiteral(".wav"),
                                           wave(c.rate, c.values, c.frames));
        QPointer<QYLSoundAnnotationEditor> editor = pick(v, source);
        ASSERT_TRUE(editor);
        // Kept apart from the editor, which may be gone by the time the samples are stored.
        const std::shared_ptr<QYLPDFAnnotation> annotation = editor->annotation();
        // Another editor becomes the active one while the file converts.
        auto *other = new RecordingEditor;
        other->setParent(v->currentPageView());
        v->setActiveAnnotationEditor(other);
        ASSERT_TRUE(TestSupport::waitFor([&] { return !editor || QYLPDFValue::streamObject(annotation->objectForKey(QStringLiteral("Sound"))); }, 15000));
        processEvents();
        EXPECT_EQ(alerts().size(), 0);
        // The sound belongs to the editor that asked for it, so the one that is active when the
        // conversion ends must not be told that anything is done.
        EXPECT_EQ(other->dones, 0);
        delete other;
        QYLStreamObjectPtr stream;
        const QByteArray samples = storedSamples(page, annotation, &stream);
        ASSERT_TRUE(stream);
        EXPECT_TRUE(page->annotations().contains(annotation)) << "the annotation keeps its sound";
        // The length in time stays the same: 4000 frames at 8000 Hz become 5512 samples, and 8820
        // at 44100 Hz become 2205. The check allows 2 percent either way.
        const qint64 expectedCount = qint64(c.frames) * 11025 / c.rate;
        EXPECT_NEAR(double(samples.size()), double(expectedCount), expectedCount * 0.02);
        EXPECT_EQ(stream->objectForKey(QStringLiteral("Length")).toLongLong(), samples.size());
        EXPECT_EQ(QYLPDFValue::content(stream->objectForKey(QStringLiteral("E"))), QStringLiteral("Signed"));
        EXPECT_EQ(stream->objectForKey(QStringLiteral("C")).toLongLong(), 1);
        EXPECT_EQ(stream->objectForKey(QStringLiteral("B")).toLongLong(), 8);
        EXPECT_EQ(stream->objectForKey(QStringLiteral("R")).toLongLong(), 11025);
        ASSERT_GT(samples.size(), 100);
        // Raw samples (no header): the middle holds the mixed constant.
        EXPECT_NEAR(int(qint8(samples.at(samples.size() / 2))), c.expectedValue, 1);
        // Byte 10 would lie inside a WAVE header's 44 bytes, so finding the constant here shows
        // that the data starts with samples.
        EXPECT_NEAR(int(qint8(samples.at(10))), c.expectedValue, 1);
    }
}

TEST_F(SoundImport, AFileWithoutAudioAlertsAndCancelsTheAskingEditor)
{
    RecordingViewer *v = openDocument();
    const std::shared_ptr<QYLPDFPage> page = v->currentPageView()->page();
    const QString source = writeSource(QStringLiteral("notes.wav"), QByteArray("these are not samples\n").repeated(50));
    QPointer<QYLSoundAnnotationEditor> editor = pick(v, source);
    ASSERT_TRUE(editor);
    const std::shared_ptr<QYLPDFAnnotation> annotation = editor->annotation();
    // The decoder may never answer such a file: a stalled decode fails too.
    ASSERT_TRUE(TestSupport::waitFor([] { return alertWithMessage(QStringLiteral("Can't export audio item")) != nullptr; }, 15000));
    // Objects released with deleteLater go only when their DeferredDelete event is delivered, so
    // it is sent explicitly before the editor's pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    processEvents();
    EXPECT_FALSE(editor);
    EXPECT_FALSE(page->annotations().contains(annotation));
    EXPECT_EQ(v->loadingView(), nullptr);
}

TEST_F(SoundImport, OneTitleNeverSharesAudioAndAConvertedFileIsStoredWithoutDecoding)
{
    // The same file name with opposite sample values: a conversion looked up by title alone would
    // give the second annotation the first one's audio.
    const QString a = writeSource(QStringLiteral("one/Song.wav"), wave(8000, { 8192 }, 800));
    const QString b = writeSource(QStringLiteral("two/Song.wav"), wave(8000, { -8192 }, 800));
    EXPECT_NE(QYLAudioImporter::convertedPathFor(a), QYLAudioImporter::convertedPathFor(b));
    EXPECT_TRUE(QYLAudioImporter::convertedPathFor(a).startsWith(QYLAudioImporter::convertedFolder()));
    // The converted audio may be read by its owner only, so the group and other read bits must be
    // off.
    EXPECT_EQ(QFileInfo(QYLAudioImporter::convertedFolder()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    RecordingViewer *v = openDocument();
    const std::shared_ptr<QYLPDFPage> page = v->currentPageView()->page();
    QList<QByteArray> stored;
    for (const QString &source : { a, b }) {
        QPointer<QYLSoundAnnotationEditor> editor = pick(v, source);
        ASSERT_TRUE(editor);
        const std::shared_ptr<QYLPDFAnnotation> annotation = editor->annotation();
        // Here the editor's end is awaited, as it is deleted once its annotation has the sound.
        ASSERT_TRUE(TestSupport::waitFor([&] { return !editor; }, 15000));
        stored << storedSamples(page, annotation);
    }
    ASSERT_EQ(stored.size(), 2);
    ASSERT_FALSE(stored[0].isEmpty());
    EXPECT_NE(stored[0], stored[1]);

    // A file that cannot be decoded, with a conversion already under its digest.
    const QString undecodable = writeSource(QStringLiteral("three/Song.wav"), QByteArray("no audio here"));
    // The length is given explicitly, and 4 bytes repeated 25 times make 100. The source itself
    // cannot be decoded, so finding these bytes in the annotation proves they came from the
    // earlier conversion.
    const QByteArray earlier = QByteArray("\x10\x20\x30\x40", 4).repeated(25);
    {
        QFile f(QYLAudioImporter::convertedPathFor(undecodable));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(earlier);
    }
    QPointer<QYLSoundAnnotationEditor> editor = pick(v, undecodable);
    ASSERT_TRUE(editor);
    const std::shared_ptr<QYLPDFAnnotation> annotation = editor->annotation();
    // Stored at once, before the pick returned.
    EXPECT_FALSE(QFileInfo::exists(QYLAudioImporter::convertedPathFor(undecodable)));
    EXPECT_EQ(v->loadingView(), nullptr);
    // The bytes arrive unchanged: a converted file already has the stored format and is not
    // resampled again.
    EXPECT_EQ(storedSamples(page, annotation), earlier);
    EXPECT_EQ(alerts().size(), 0);
}

TEST(AudioImporter, MixesToMonoAndResamplesToTheTargetRate)
{
    QAudioFormat format;
    format.setSampleRate(22050);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    QByteArray pcm;
    for (int i = 0; i < 2205; ++i) {
        const qint16 frame[2] = { qint16(32767), qint16(-32767) };
        // One frame is two 16-bit samples, so 4 bytes.
        pcm.append(reinterpret_cast<const char *>(frame), 4);
    }
    const QByteArray out = QYLAudioImporter::signed8Mono({ QAudioBuffer(pcm, format) }, 11025);
    // Halving the rate turns 2205 frames into 1102.5, and the fraction is dropped.
    ASSERT_EQ(out.size(), 1102);
    // The channels are exact opposites, so their mix is silence. Taking only one channel would
    // give values near 127 or -127.
    for (char s : out) EXPECT_EQ(int(qint8(s)), 0);
    EXPECT_TRUE(QYLAudioImporter::signed8Mono({}, 11025).isEmpty());
}

} // namespace
