// Playback of sound annotations with a fake sound output: the shared player's bar, its time
// label, its fade and notice; the playable file made from a stream's raw samples; the sound
// editor's play button and "Play" item under real clicks; the viewer stopping the player.
#include "ContainerFake.h"
#include "PdfFixtures.h"
#include "SoundOutputFake.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLSoundAnnotationEditor.h"
#include "frame/UtilUI.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/NotificationCenter.h"
#include "platform/QYLContainerProvider.h"
#include "store/iCloudDownloadManager.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/QYLPopoverController.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Reads four bytes from `at` as a big-endian number, the order AU and AIFF headers use: 00 00 1f
// 40 gives 8000. The caller makes sure that four bytes exist there.
quint32 be32(const QByteArray &b, int at)
{
    // Goes through uchar because a plain char may be signed: 0xD5 would widen to a negative
    // number, and its sign bits would fill the higher bytes of the result.
    const auto *p = reinterpret_cast<const uchar *>(b.constData() + at);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// A file that cannot be opened gives an empty array, the same as an empty file, so a failure shows
// up in the caller's size or content check.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first, since the tests write into subfolders that need not exist yet.
// A short write counts as a failure; the file closes when `f` goes out of scope.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Counts "FINISH_PLAY_SOUND" and keeps the objects it came with.
struct FinishCounter {
    // The observer captures `this`, so a counter has to stay where it was built; the tests keep it
    // as a local variable.
    FinishCounter()
        : token(NotificationCenter::defaultCenter().addObserver(QStringLiteral("FINISH_PLAY_SOUND"), QVariant(),
                                                                [this](const QYLNotification &n) { objects << n.object; }))
    {
    }
    // Declared before the token on purpose: the list exists before the observer is registered and
    // is destroyed only after the token.
    QList<QVariant> objects;
    QYLObserverToken token;
};

// The value expected as the notice's object, built from the shared player so that a test can
// compare the two as QVariants.
QVariant playerObject() { return NotificationCenter::objectFor(&QYLSoundPlayerController::shareInstance()); }

// The player is one shared object that outlives each test, while the fake output and the host
// widget are made anew. The fake is in place before SetUp runs, and TearDown destroys the host
// while the fake is still there.
class SoundPlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        host = std::make_unique<QWidget>();
        host->resize(600, 400);
        host->show();
    }
    void TearDown() override { host.reset(); }
    QYLSoundPlayerController &player = QYLSoundPlayerController::shareInstance();
    SoundOutputFakeScope sound;
    std::unique_ptr<QWidget> host;
};

// Each case sets the fake's duration and position before the start and reads the label with no
// wait, so the first text has to be written by the start itself and not by a later tick.
TEST_F(SoundPlayer, TheLabelShowsTheWholeRemainingMinutesAndSecondsAndRefreshesEverySecond)
{
    struct Case { double duration; double position; const char *text; };
    // The fraction is cut, not rounded: 10 - 0.5 = 9.5 shows 00:09, and 75.9 - 75.5 = 0.4 shows
    // 00:00. Minutes run past 59 instead of turning into hours, so 3600.2 shows 60:00.
    const Case cases[] = { { 75.9, 0, "01:15" }, { 75.9, 75.5, "00:00" }, { 3600.2, 0, "60:00" }, { 10, 0.5, "00:09" } };
    for (const Case &c : cases) {
        sound.state.duration = c.duration;
        sound.state.position = c.position;
        player.showInView(host.get(), QPointF(65, 109));
        player.startPlayingSoundAtURL(QStringLiteral("/x.au"));
        ASSERT_TRUE(player.timeRemainLabel());
        EXPECT_EQ(player.timeRemainLabel()->text(), QLatin1String(c.text)) << c.duration << " " << c.position;
        // Only the label drops the fraction; the player's own remaining time keeps it.
        EXPECT_DOUBLE_EQ(player.remainingTime(), c.duration - c.position);
    }
    sound.state.duration = 75.9;
    sound.state.position = 0;
    player.startPlayingSoundAtURL(QStringLiteral("/x.au"));
    // The position moves without any call to the player, so only a periodic refresh can bring 75.9
    // - 20 = 55.9 to the label as 00:55. The 2500 ms leave room for two one-second ticks.
    sound.state.position = 20;
    EXPECT_TRUE(TestSupport::waitFor([&] { return player.timeRemainLabel()->text() == QLatin1String("00:55"); }, 2500));
}

// Checks the bar's layout, a move and a replacement. The point given is the centre of the bar, so
// its corner lies 40 to the left of it and 40 above.
TEST_F(SoundPlayer, TheBarIsEightyPointsCentredOnItsPointAndMovesThere)
{
    player.showInView(host.get(), QPointF(65, 109));
    QWidget *bar = player.controlView();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->parentWidget(), host.get());
    // 65 - 40 = 25 and 109 - 40 = 69, in the host's coordinates.
    EXPECT_EQ(bar->geometry(), QRect(25, 69, 80, 80));
    // Relative to the bar: a 40-wide button is centred in 80 by starting at 20. It reaches down to
    // 48, so it overlaps the top of the label, which begins at 40.
    EXPECT_EQ(player.stopButton()->geometry(), QRect(20, 8, 40, 40));
    EXPECT_EQ(player.timeRemainLabel()->geometry(), QRect(0, 40, 80, 40));
    EXPECT_EQ(player.timeRemainLabel()->text(), QStringLiteral("00:00"));
    EXPECT_FALSE(player.stopButton()->icon().isNull()) << "the StopButton image";
    player.setPosition(QPointF(65, 65), true);
    // The new position is readable at once, while the widget itself gets up to two seconds to
    // arrive at 65 - 40 = 25 on both axes.
    EXPECT_EQ(player.position(), QPointF(65, 65));
    EXPECT_TRUE(TestSupport::waitFor([&] { return bar->geometry() == QRect(25, 25, 80, 80); }, 2000));
    // A second bar replaces the first at once.
    QPointer<QWidget> first = bar;
    player.showInView(host.get(), QPointF(100, 100));
    // A QPointer turns null only when its widget is really destroyed, so the old bar has to be
    // deleted inside showInView, not merely hidden or scheduled for deletion.
    EXPECT_FALSE(first);
    EXPECT_EQ(player.controlView()->geometry(), QRect(60, 60, 80, 80));
}

// A natural end has two stages: the playing state is cleared inside finish(), while the bar's
// removal and the notice wait for the fade.
TEST_F(SoundPlayer, TheEndOfTheSoundFadesTheBarOutAndPostsOnce)
{
    FinishCounter finished;
    player.showInView(host.get(), QPointF(65, 65));
    player.startPlayingSoundAtURL(QStringLiteral("/x.au"));
    QPointer<QWidget> bar = player.controlView();
    ASSERT_TRUE(sound.current());
    // Plays the part of the output reaching its end. No events are processed before the next
    // checks, so they see the state exactly as this call leaves it.
    sound.current()->finish();
    EXPECT_EQ(player.remainingTime(), 0);
    EXPECT_FALSE(player.isPlaying());
    // Still fading: the bar is there, its notice to come.
    ASSERT_TRUE(bar);
    EXPECT_TRUE(finished.objects.isEmpty());
    QTest::qWait(150);
    auto *opacity = qobject_cast<QGraphicsOpacityEffect *>(bar->graphicsEffect());
    ASSERT_TRUE(opacity);
    // The two bounds catch both mistakes: a fade that has not begun would still be near 1.0, and
    // one that jumped to its end would be at 0.0.
    EXPECT_LT(opacity->opacity(), 0.9);
    EXPECT_GT(opacity->opacity(), 0.0);
    EXPECT_TRUE(TestSupport::waitFor([&] { return !bar; }, 1000));
    // Waits on after the bar has gone, so that a second notice, if one were posted, would be
    // counted too.
    QTest::qWait(200);
    ASSERT_EQ(finished.objects.size(), 1);
    EXPECT_EQ(finished.objects[0], playerObject());
    EXPECT_EQ(player.controlView(), nullptr);
}

// Starting a sound over a running one swaps the output under the same bar. The first output gets
// one stop, but observers must not hear of an end, because the player is still playing.
TEST_F(SoundPlayer, ASecondSoundStopsTheFirstWithoutFadeOrNotice)
{
    FinishCounter finished;
    player.showInView(host.get(), QPointF(65, 65));
    player.startPlayingSoundAtURL(QStringLiteral("/a.au"));
    SoundOutputFake *first = sound.current();
    player.startPlayingSoundAtURL(QStringLiteral("/b.au"));
    EXPECT_NE(sound.current(), first);
    EXPECT_EQ(sound.state.played, QStringList({ QStringLiteral("/a.au"), QStringLiteral("/b.au") }));
    EXPECT_EQ(sound.state.stops, 1);
    // Gives a fade begun by mistake time to finish and to post its notice before the checks.
    QTest::qWait(450);
    EXPECT_TRUE(finished.objects.isEmpty());
    ASSERT_TRUE(player.controlView());
    EXPECT_TRUE(player.isPlaying());
}

// Runs five ways of ending and expects one result: not playing, no time left, no bar and exactly
// one notice. Code that waits for the notice can therefore rely on it whatever ended the sound.
TEST_F(SoundPlayer, StopsByButtonCallerOrFailureAllEndTheSameWay)
{
    enum How { StopButton, Caller, FailsToStart, FailsWhilePlaying, NothingShown };
    for (How how : { StopButton, Caller, FailsToStart, FailsWhilePlaying, NothingShown }) {
        FinishCounter finished;
        // Assigned in each round rather than only switched on, so the failure does not leak into
        // the rounds after it.
        sound.state.failToStart = how == FailsToStart;
        if (how != NothingShown) player.showInView(host.get(), QPointF(65, 65));
        QPointer<QWidget> bar = player.controlView();
        // In the FailsToStart round the failure happens inside this call, which is why the switch
        // below has nothing left to do for it.
        if (how != NothingShown) player.startPlayingSoundAtURL(QStringLiteral("/x.au"));
        switch (how) {
        case StopButton: QTest::mouseClick(player.stopButton(), Qt::LeftButton); break;
        case Caller: player.stop(); break;
        case FailsToStart: break;
        // The argument false reports a failure in the middle of playing, where finish() alone
        // reports a normal end.
        case FailsWhilePlaying: sound.current()->finish(false); break;
        // With no bar and no sound, stop() still has to post its notice.
        case NothingShown: player.stop(); break;
        }
        EXPECT_FALSE(player.isPlaying()) << how;
        EXPECT_EQ(player.remainingTime(), 0) << how;
        // Both conditions are needed: in the NothingShown round `bar` is null from the start, so
        // only isFading() could hold the wait back.
        EXPECT_TRUE(TestSupport::waitFor([&] { return !bar && !player.isFading(); }, 1000)) << how;
        EXPECT_EQ(finished.objects.size(), 1) << how;
        EXPECT_EQ(player.controlView(), nullptr) << how;
    }
}

// A stop followed at once by a new bar must settle the old fade inside showInView, so that its
// late end cannot touch the new sound.
TEST_F(SoundPlayer, ANewBarDuringAFadeEndsThatFadeFirst)
{
    FinishCounter finished;
    player.showInView(host.get(), QPointF(65, 65));
    player.startPlayingSoundAtURL(QStringLiteral("/a.au"));
    // Only begins the fade; the notice of this first sound is still owed when the next bar is
    // asked for.
    player.stop();
    player.showInView(host.get(), QPointF(65, 65));
    player.startPlayingSoundAtURL(QStringLiteral("/b.au"));
    // The old fade's notice comes now, before the new sound: nothing later resets its button.
    EXPECT_EQ(finished.objects.size(), 1);
    QTest::qWait(450);
    // Still one: the old fade posts no second time, and the new sound has neither ended nor lost
    // its bar.
    EXPECT_EQ(finished.objects.size(), 1);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(player.controlView());
}

// Uses no fake output, so the player's default output is the one under test. It runs only on a
// machine without an audio output, where starting must fail, and skips elsewhere.
TEST(SoundPlayerOutput, WithNoAudioDeviceTheDefaultOutputEndsAsAStop)
{
    if (!QMediaDevices::audioOutputs().isEmpty()) GTEST_SKIP() << "this machine has an audio output";
    TestSupport::freshHome();
    AppPaths::ensureFolders();
    const QString path = AppPaths::tmp() + QStringLiteral("/tone.au");
    QByteArray au(".snd", 4);
    // The AU header after the magic, in big-endian words: data begins at 0x18 = 24, the size is
    // given as unknown (ffffffff), encoding 0x1b = 27 is A-law, the rate is 0x1f40 = 8000, with
    // one channel. The 800 bytes that follow are a tenth of a second.
    au += QByteArray::fromHex("00000018ffffffff0000001b00001f4000000001") + QByteArray(800, '\xD5');
    ASSERT_TRUE(writeFile(path, au));
    QWidget host;
    host.resize(200, 200);
    QYLSoundPlayerController &player = QYLSoundPlayerController::shareInstance();
    FinishCounter finished;
    player.showInView(&host, QPointF(65, 65));
    QPointer<QWidget> bar = player.controlView();
    player.startPlayingSoundAtURL(path);
    // Read with no wait, so the failed start has to be settled before the call returns. The bar
    // and the notice still take their time, as after a stop.
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.remainingTime(), 0);
    EXPECT_TRUE(TestSupport::waitFor([&] { return !bar && finished.objects.size() == 1; }, 2000));
}

// The file a player opens, made from a stream's raw samples.
class PlayableSoundFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
    }
    // Builds the dictionary of a PDF sound stream: type and encoding as PDF names, the rest as
    // integers. There is one channel, so at the default 8 bits each byte is one frame.
    static QVariantMap dictionary(const char *encoding, int rate, int bits = 8)
    {
        return { { QStringLiteral("Type"), QYLPDFValue::name(QStringLiteral("Sound")) },
                 { QStringLiteral("E"), QYLPDFValue::name(QLatin1String(encoding)) },
                 { QStringLiteral("R"), qint64(rate) },
                 { QStringLiteral("C"), qint64(1) },
                 { QStringLiteral("B"), qint64(bits) } };
    }
    QYLSoundPlayerController &player = QYLSoundPlayerController::shareInstance();
};

// The encoding in the dictionary picks the container: A-law samples get a 24-byte AU header in a
// new temporary file, and the source is only read.
TEST_F(PlayableSoundFile, ARecordingsALawSamplesGoBehindASunAUHeader)
{
    QByteArray samples;
    // Flips the low seven bits of 0xD5 in turn (D5, D4, D7 and so on), giving 128 different bytes,
    // so lost, moved or converted samples would show in the comparison.
    for (int i = 0; i < 800; ++i) samples.append(char(0xD5 ^ (i & 0x7F)));
    // The name ends in .caf although the bytes are bare samples, so the ending must not decide the
    // format. Its blanks and brackets must not reach the new file's name either.
    const QString source = AppPaths::tmp() + QStringLiteral("/resources/My recording (1).caf");
    ASSERT_TRUE(writeFile(source, samples));
    const QString out = player.playableFileForSound(source, dictionary("ALaw", 8000));
    ASSERT_FALSE(out.isEmpty());
    EXPECT_TRUE(out.startsWith(QDir(AppPaths::tmp()).absolutePath() + QLatin1Char('/'))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("recording"))) << "no name from the document";
    const QByteArray au = readAll(out);
    ASSERT_EQ(au.size(), 24 + 800);
    EXPECT_EQ(au.left(4), QByteArray(".snd"));
    // The header words by offset: 4 is where the data starts, 8 its size, 12 the encoding, 16 the
    // rate and 20 the channel count. The size is the real 800 here, since the samples are at hand.
    EXPECT_EQ(be32(au, 4), 24u);
    EXPECT_EQ(be32(au, 8), 800u);
    EXPECT_EQ(be32(au, 12), 27u) << "A-law";
    EXPECT_EQ(be32(au, 16), 8000u);
    EXPECT_EQ(be32(au, 20), 1u);
    EXPECT_EQ(au.mid(24), samples);
    EXPECT_EQ(readAll(source), samples) << "the stream's own file is left alone";
    // Neither the group nor others may read the file, as it holds a recording out of the user's
    // document.
    EXPECT_EQ(QFileInfo(out).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    // The next file replaces this one.
    const QString next = player.playableFileForSound(source, dictionary("ALaw", 8000));
    // A path is good only until the next call: the new file gets another name and the old one is
    // deleted, so at most one of the two remains.
    EXPECT_NE(next, out);
    EXPECT_FALSE(QFileInfo::exists(out));
}

// Signed samples go into an AIFF file, which stores them as they are. The fields are checked at
// their places in the COMM and SSND chunks.
TEST_F(PlayableSoundFile, AnImportsSignedSamplesBecomeAnAIFFFile)
{
    QByteArray samples;
    // The values run from -128 to 127 and take in all 256 of them, since 7 and 256 share no
    // factor. The count is odd on purpose: AIFF pads an odd chunk with one byte.
    for (int i = 0; i < 1103; ++i) samples.append(char((i * 7) % 256 - 128));
    const QString source = AppPaths::tmp() + QStringLiteral("/resources/import.au");
    ASSERT_TRUE(writeFile(source, samples));
    const QString out = player.playableFileForSound(source, dictionary("Signed", 11025));
    ASSERT_FALSE(out.isEmpty());
    const QByteArray aiff = readAll(out);
    ASSERT_GE(aiff.size(), 12);
    EXPECT_EQ(aiff.left(4), QByteArray("FORM"));
    EXPECT_EQ(aiff.mid(8, 4), QByteArray("AIFF"));
    // The chunk is searched for rather than expected at a fixed place. Its id and size take 8
    // bytes, then come channels (2 bytes), frames (4) and bits (2), at +8, +10 and +14.
    const int comm = aiff.indexOf("COMM");
    ASSERT_GT(comm, 0);
    EXPECT_EQ(quint16((uchar(aiff[comm + 8]) << 8) | uchar(aiff[comm + 9])), 1) << "channels";
    EXPECT_EQ(be32(aiff, comm + 10), 1103u) << "frames";
    EXPECT_EQ(quint16((uchar(aiff[comm + 14]) << 8) | uchar(aiff[comm + 15])), 8) << "bits";
    const int ssnd = aiff.indexOf("SSND");
    ASSERT_GT(ssnd, 0);
    // The samples start at +16, after the id, the size and SSND's own offset and block-size words.
    // Comparing just 1103 bytes leaves a pad byte out of it.
    EXPECT_EQ(aiff.mid(ssnd + 16, 1103), samples);
}

// The content of the source wins over its dictionary, and an empty path is how a caller learns
// that there is nothing to play.
TEST_F(PlayableSoundFile, ASoundFileStaysAsItIsAndAMissingOneGivesNothing)
{
    QByteArray au(".snd", 4);
    // A complete AU file in small: a 24-byte header, then four data bytes, A-law, 8000 per second,
    // one channel.
    au += QByteArray::fromHex("00000018") + QByteArray::fromHex("00000004") + QByteArray::fromHex("0000001b")
        + QByteArray::fromHex("00001f40") + QByteArray::fromHex("00000001") + QByteArray("\x01\x02\x03\x04", 4);
    const QString source = AppPaths::tmp() + QStringLiteral("/engine/1.au");
    ASSERT_TRUE(writeFile(source, au));
    // Whatever the dictionary says, a finished file is not wrapped again.
    const QString out = player.playableFileForSound(source, dictionary("Signed", 11025));
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(readAll(out), au);
    EXPECT_TRUE(player.playableFileForSound(AppPaths::tmp() + QStringLiteral("/gone.au"), dictionary("ALaw", 8000)).isEmpty());
}

// A viewer with a document whose first page holds a saved sound annotation.
class SoundPlayback : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        DeviceProfile p = DeviceProfile::current();
        p.idiom = DeviceProfile::Idiom::Tablet;
        // The profile is shared by the whole process, so TearDown has to put the machine's own
        // back. It does so last, which keeps the tablet profile while the base tears down.
        DeviceProfile::setCurrent(p);
        UserDefaults::standard().setBool(QStringLiteral("kQYLDisablePopupTips"), true);
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
    }
    void TearDown() override
    {
        ViewerFixture::TearDown();
        DeviceProfile::resetToMachine();
    }
    // 4 bytes times 400 make 1600, or 0.2 seconds at 8000 per second. The tests use both the bytes
    // and this length.
    static QByteArray samples() { return QByteArray("\xD5\x55\xD4\x54", 4).repeated(400); }
    RecordingViewer *openDocument()
    {
        PdfFixtures::PdfBuilder b;
        // The stream is added first because the annotation written below refers to it by its
        // object number.
        const int stream = b.addStream("/Type /Sound /R 8000 /E /ALaw /C 1 /B 8", samples());
        PdfFixtures::DocumentSpec spec;
        spec.pages = { PdfFixtures::PageSpec().withSize({ 600, 600 }) };
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Sound /Rect [288 288 312 312] /NM (snd) /Sound " + PdfFixtures::ref(stream) + " >>";
        const QString path = AppPaths::documents() + QStringLiteral("/played.pdf");
        // EXPECT and not ASSERT here, since a gtest ASSERT cannot be used in a function that
        // returns a value. The callers assert on the result.
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec, b));
        RecordingViewer *v = open(entityFor(path), nullptr, 0);
        EXPECT_TRUE(waitReady(v));
        // Opening is not enough: the annotations are looked up on the page, so the helper returns
        // only after the page view reports it loaded.
        EXPECT_TRUE(TestSupport::waitFor([v] { return v->currentPageView() && v->currentPageView()->pageIsLoaded(); }));
        return v;
    }
    // The sound editor of the page's sound annotation, opened as a tap on it opens it.
    QYLSoundAnnotationEditor *openSoundEditor(RecordingViewer *v)
    {
        QYLPDFPageView *pv = v->currentPageView();
        if (!pv) return nullptr;
        QYLPDFAnnotationPtr sound;
        for (const QYLPDFAnnotationPtr &a : pv->page()->annotations())
            if (a->subtypeName() == QLatin1String("Sound")) sound = a;
        if (!sound) return nullptr;
        // Hands the annotation to the viewer directly instead of clicking at its place. The result
        // below is null if another kind of editor, or none, became active.
        v->pageViewDidTap(pv, sound);
        processEvents();
        return qobject_cast<QYLSoundAnnotationEditor *>(v->activeAnnotationEditor());
    }
    SoundOutputFakeScope sound;
};

// Follows one sound from the click to its end, then a second one stopped by hand, checking that
// button, bar, label and timer agree at each step.
TEST_F(SoundPlayback, ThePlayButtonPlaysTheSoundShowsTheTimeAndTheEndResetsIt)
{
    sound.state.duration = 75.9;
    RecordingViewer *v = openDocument();
    ASSERT_TRUE(v);
    QYLSoundAnnotationEditor *editor = openSoundEditor(v);
    ASSERT_TRUE(editor);
    QYLAnnotToolbarController *toolbar = editor->annotPropertiesToolbar();
    ASSERT_TRUE(toolbar);
    QAbstractButton *play = toolbar->findToolbarButtonWithTag(QYLAnnotToolbarController::kPlayTag);
    ASSERT_TRUE(play);
    EXPECT_EQ(toolbar->soundButton(), play);
    ASSERT_TRUE(toolbar->playTimer());
    EXPECT_EQ(toolbar->playTimer()->text(), QStringLiteral("00:00"));
    EXPECT_FALSE(play->isChecked());
    // An existing annotation's bar stands behind the edit menu; its buttons still take clicks.

    FinishCounter finished;
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_TRUE(play->isChecked());
    ASSERT_EQ(sound.state.played.size(), 1);
    // The saved stream plays from an AU file of its A-law samples.
    const QByteArray file = readAll(sound.state.played[0]);
    EXPECT_EQ(file.left(4), QByteArray(".snd"));
    EXPECT_EQ(be32(file, 12), 27u);
    // Skips the header by the data offset it states itself, so the check does not depend on the
    // header's length.
    EXPECT_EQ(file.mid(int(be32(file, 4))), samples());
    QYLSoundPlayerController &player = QYLSoundPlayerController::shareInstance();
    ASSERT_TRUE(player.controlView());
    EXPECT_EQ(player.controlView()->parentWidget(), v->rootView());
    // The player sits 65 below the visible tab strip, which leaves 65 - 40 = 25 points between the
    // strip and the top of the 80-point bar.
    EXPECT_EQ(player.position(), QPointF(65, int(v->tabBarVisibleHeight()) + 65));
    EXPECT_EQ(player.timeRemainLabel()->text(), QStringLiteral("01:15"));
    // The editor's half-second timer shows the remaining time on the bar.
    EXPECT_TRUE(TestSupport::waitFor([&] { return toolbar->playTimer()->text() == QLatin1String("01:15"); }, 2000));

    sound.current()->finish();
    EXPECT_TRUE(TestSupport::waitFor([&] { return !play->isChecked(); }, 1500));
    // Once the button is released, the notice has been posted and the bar is gone. A reset by the
    // editor ahead of the notice would fail here.
    EXPECT_EQ(finished.objects.size(), 1);
    EXPECT_EQ(player.controlView(), nullptr);
    EXPECT_TRUE(TestSupport::waitFor([&] { return toolbar->playTimer()->text() == QLatin1String("00:00"); }, 1500));
    // The editor's polling must end with the sound; a timer left running would go on asking a
    // player that has nothing to play.
    EXPECT_FALSE(editor->playbackTimer()->isActive());

    // Play, then the selected button stops.
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_TRUE(play->isChecked());
    QTest::mouseClick(play, Qt::LeftButton);
    // Checked with no wait, unlike after the natural end: a click on the pressed button releases
    // it at once.
    EXPECT_FALSE(play->isChecked());
    EXPECT_FALSE(player.isPlaying());
    // One stop for two sounds, because the first ended by itself and its output was never told to
    // stop.
    EXPECT_EQ(sound.state.stops, 1);
}

// The menu item must lead to the same state as the button, and a sound that cannot be read must
// leave the player and the button untouched.
TEST_F(SoundPlayback, ThePlayItemOfTheEditMenuPlaysAndAMissingFileAlerts)
{
    RecordingViewer *v = openDocument();
    ASSERT_TRUE(v);
    QYLSoundAnnotationEditor *editor = openSoundEditor(v);
    ASSERT_TRUE(editor);
    QObject owner;
    QAction *playItem = nullptr;
    for (QAction *item : editor->annotPropertiesToolbar()->menuItemsWhenHideToolBar(&owner))
        if (item->text() == QLatin1String("Play")) playItem = item;
    ASSERT_TRUE(playItem);
    // Runs the item's action directly, so no menu has to be open on the screen.
    qobject_cast<BBMenuItem *>(playItem)->performBlock();
    EXPECT_EQ(sound.state.played.size(), 1);
    EXPECT_TRUE(editor->annotPropertiesToolbar()->soundButton()->isChecked());
    editor->doStopSound(nullptr);
    EXPECT_TRUE(TestSupport::waitFor([&] { return !editor->annotPropertiesToolbar()->soundButton()->isChecked(); }, 1500));

    // A sound whose file has gone: the alert, and no player.
    const std::shared_ptr<QYLPDFPage> page = editor->page();
    const QString resource = page->document()->resourcePath();
    QDir().mkpath(resource);
    const QString path = resource + QStringLiteral("/gone.au");
    // The file is written, tied to a stream and only then removed, so the annotation has a valid
    // Sound entry but no data behind it. The length 1600 is the size of samples().
    ASSERT_TRUE(writeFile(path, samples()));
    const QYLStreamObjectPtr stream = page->addStreamObjectWithDataAtPath(path, QYLPDFPage::soundDictionaryWithLength(1600, QStringLiteral("ALaw"), 8000));
    ASSERT_TRUE(stream);
    editor->annotation()->setObject(QYLPDFValue::fromObject(stream), QStringLiteral("Sound"));
    QFile::remove(path);
    QTest::mouseClick(editor->annotPropertiesToolbar()->soundButton(), Qt::LeftButton);
    EXPECT_TRUE(alertWithMessage(QStringLiteral("An error occured when loading sound")));
    // Still the one play from the menu item above; the failed attempt never reached an output.
    EXPECT_EQ(sound.state.played.size(), 1);
    EXPECT_FALSE(QYLSoundPlayerController::shareInstance().controlView());
    EXPECT_FALSE(editor->annotPropertiesToolbar()->soundButton()->isChecked());
    closeAlerts();
}

TEST_F(SoundPlayback, ANewSoundPlaysFromItsResourceFileBehindAHeader)
{
    RecordingViewer *v = openDocument();
    ASSERT_TRUE(v);
    QYLSoundAnnotationEditor *editor = openSoundEditor(v);
    ASSERT_TRUE(editor);
    const std::shared_ptr<QYLPDFPage> page = editor->page();
    const QString resource = page->document()->resourcePath();
    QDir().mkpath(resource);
    struct Case { const char *encoding; int rate; const char *head; };
    const Case cases[] = { { "ALaw", 8000, ".snd" }, { "Signed", 11025, "FORM" } };
    for (const Case &c : cases) {
        const QString path = resource + QStringLiteral("/%1.au").arg(QLatin1String(c.encoding));
        ASSERT_TRUE(writeFile(path, samples()));
        const QYLStreamObjectPtr stream = page->addStreamObjectWithDataAtPath(
            path, QYLPDFPage::soundDictionaryWithLength(samples().size(), QLatin1String(c.encoding), c.rate));
        ASSERT_TRUE(stream);
        editor->annotation()->setObject(QYLPDFValue::fromObject(stream), QStringLiteral("Sound"));
        // The sound of the round before is not stopped first, so the second round also starts over
        // a running one.
        ASSERT_TRUE(editor->doPlaySound(nullptr)) << c.encoding;
        const QByteArray played = readAll(sound.state.played.last());
        EXPECT_EQ(played.left(4), QByteArray(c.head)) << c.encoding;
        // Works for AIFF as well because 1600 is even, so no pad byte follows the samples.
        EXPECT_TRUE(played.endsWith(samples())) << c.encoding;
        EXPECT_EQ(readAll(path), samples()) << "the resource file stays raw";
    }
}

TEST_F(SoundPlayback, AContainerPlaceholderIsBroughtDownBeforeItPlays)
{
    auto fake = std::make_shared<ContainerFake>(QDir(AppPaths::home()).filePath(QStringLiteral("container")));
    QYLContainerProvider::install(fake);
    // Replaces the manager's pauses with nothing, so the download does not hold up the test. It is
    // shared, as the provider is, and both are put back at the end.
    iCloudDownloadManager::shareManager().setSleep([](int) {});
    RecordingViewer *v = openDocument();
    ASSERT_TRUE(v);
    QYLSoundAnnotationEditor *editor = openSoundEditor(v);
    ASSERT_TRUE(editor);
    QByteArray au(".snd", 4);
    au += QByteArray::fromHex("00000018ffffffff0000001b00001f4000000001") + samples();
    QAbstractButton *play = editor->annotPropertiesToolbar()->soundButton();
    // Looks through all widgets by name, since the view's owner is not at hand. A hidden view and
    // a destroyed one both count as gone.
    const auto loadingShown = [] {
        for (QWidget *w : QApplication::allWidgets())
            if (w->objectName() == QLatin1String("SoundDownloadLoadingView") && w->isVisible()) return true;
        return false;
    };
    for (bool fail : { false, true }) {
        const QString name = fail ? QStringLiteral("failing.au") : QStringLiteral("coming.au");
        ASSERT_TRUE(fake->makePlaceholder(name, au));
        fake->setFailDownloads(fail);
        const qsizetype before = sound.state.played.size();
        // The path is played by a direct call here, so the test presses the button itself. A
        // failed download then has something to release.
        play->setChecked(true);
        // True even in the failing round: it says that the request was taken up, not that the
        // sound will play. The outcome comes after the loading view has gone.
        ASSERT_TRUE(editor->playSoundFileAtPath(fake->documents() + QLatin1Char('/') + name, QVariant())) << fail;
        EXPECT_TRUE(loadingShown()) << fail;
        EXPECT_TRUE(TestSupport::waitFor([&] { return !loadingShown(); }, 5000)) << fail;
        processEvents();
        if (!fail) {
            ASSERT_EQ(sound.state.played.size(), before + 1);
            // No dictionary is passed, and none is needed: the downloaded file is already an AU
            // file and has to be played byte for byte.
            EXPECT_EQ(readAll(sound.state.played.last()), au);
            EXPECT_TRUE(play->isChecked());
            editor->doStopSound(nullptr);
            EXPECT_TRUE(TestSupport::waitFor([&] { return !play->isChecked(); }, 1500));
        } else {
            EXPECT_TRUE(alertWithMessage(QStringLiteral("Error when downloading sound file from iCloud")));
            EXPECT_EQ(sound.state.played.size(), before);
            EXPECT_FALSE(play->isChecked());
            closeAlerts();
        }
    }
    iCloudDownloadManager::shareManager().setSleep({});
    QYLContainerProvider::install(nullptr);
}

// Two rounds, one for choosing the sound tool (index 6) and one for closing the document. Playing
// ends at once in both, and the notice still arrives when the viewer closes.
TEST_F(SoundPlayback, TheViewerStopsThePlayerAtTheSoundToolAndAtClose)
{
    for (bool atClose : { false, true }) {
        RecordingViewer *v = openDocument();
        ASSERT_TRUE(v);
        QYLSoundAnnotationEditor *editor = openSoundEditor(v);
        ASSERT_TRUE(editor);
        ASSERT_TRUE(editor->doPlaySound(nullptr));
        ASSERT_TRUE(QYLSoundPlayerController::shareInstance().isPlaying());
        // Created after the play has begun, so the one notice it counts belongs to the stop under
        // test.
        FinishCounter finished;
        if (atClose) v->closeDocument();
        else v->toolBarDidCallActionAtIndex(6);
        EXPECT_FALSE(QYLSoundPlayerController::shareInstance().isPlaying()) << atClose;
        EXPECT_TRUE(TestSupport::waitFor([&] { return finished.objects.size() == 1; }, 1500)) << atClose;
        EXPECT_FALSE(QYLSoundPlayerController::shareInstance().controlView()) << atClose;
        if (!atClose) v->closeDocument();
        // Calls the base's steps by name to get a fresh viewer for the next round; this fixture's
        // own profile reset waits for the real TearDown.
        ViewerFixture::TearDown();
        ViewerFixture::SetUp();
    }
}

TEST_F(SoundPlayback, TheTabStripPullDownMovesThePlayer)
{
    RecordingViewer *v = openDocument();
    ASSERT_TRUE(v);
    // No bar is shown in this test, so the player must keep a position by itself. The odd starting
    // point makes sure that the later values come from the pull-down.
    QYLSoundPlayerController::shareInstance().setPosition(QPointF(1, 1), false);
    v->pulldownTabbar();
    EXPECT_EQ(QYLSoundPlayerController::shareInstance().position().x(), 65);
    EXPECT_GE(QYLSoundPlayerController::shareInstance().position().y(), 65);
}

// A sound tool's editor with no sound yet must not outlive its popover: closing that cancels the
// editor and takes its annotation off the page.
TEST_F(SoundPlayback, ClosingThePopoverCancelsASoundEditorWaitingForItsSound)
{
    RecordingViewer *v = openDocument();
    ASSERT_TRUE(v);
    v->toolBarDidCallActionAtIndex(6);
    QPointer<QYLAnnotationEditor> editor = v->activeAnnotationEditor();
    ASSERT_TRUE(qobject_cast<QYLSoundAnnotationEditor *>(editor.data()));
    // The viewer's popover, closed by a press outside it.
    v->showAnnotButtonAtPosition(QRect(300, 300, 3, 3));
    QPointer<QYLPopoverController> popover = v->popoverController();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(popover->isPopoverVisible());
    ASSERT_EQ(v->activeAnnotationEditor(), editor.data());
    // Held by its own pointer, because the editor is gone by the time the page is searched for it.
    const QYLPDFAnnotationPtr placed = editor->annotation();
    QWidget *top = v->window();
    QPoint outside(5, top->height() - 5);
    // The lower left corner is tried first; if the popover covers it, the upper right one is used.
    if (popover->popoverFrameInWindow().contains(outside)) outside = QPoint(top->width() - 5, 5);
    QWidget *under = top->childAt(outside);
    ASSERT_TRUE(under);
    // QTest delivers the click straight to the widget it is given, so the test finds the one lying
    // under the point and converts the point to its coordinates.
    QTest::mouseClick(under, Qt::LeftButton, Qt::NoModifier, under->mapFrom(top, outside));
    // Plain event processing from a test body does not carry out deleteLater(), so these deletions
    // are flushed by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    processEvents();
    EXPECT_TRUE(!popover || !popover->isPopoverVisible());
    EXPECT_EQ(v->activeAnnotationEditor(), nullptr) << "cancelled";
    EXPECT_FALSE(v->currentPageView()->page()->annotations().contains(placed));
    // With no sound editor the answer is the same, and nothing is cancelled.
    QYLPopoverController other(new QWidget);
    EXPECT_TRUE(v->popoverControllerShouldDismissPopover(&other));
}

} // namespace
