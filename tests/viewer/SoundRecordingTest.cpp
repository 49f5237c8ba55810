// Sound annotations recorded in an offscreen viewer with a fake microphone: the record-or-
// import menu at the placed icon, the recording bar, the save question and its answers.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "widgets/AlertView.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLSoundAnnotationEditor.h"
#include "foundation/QYLGlobalState.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLIndirectObject.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/UserDefaults.h"
#include "tools/QYLAudioRecorder.h"
#include "tools/QYLRecordingAudioController.h"
#include "widgets/BBMenuItem.h"
#include "widgets/QYLActionSheet.h"
#include "widgets/ViewGeometry.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "viewer/QYLPDFPageView.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Writes a known run of A-law bytes at start, and more on each `more()` while it runs.
class FakeRecorder : public QYLAudioRecorder {
public:
    // Counts the calls to start(), refused ones included, so a test with failStart set still
    // expects 1.
    static inline int starts = 0;
    // Holds plain pointers without owning them: start() appends the recorder once its file is
    // open, and stop() takes it out. Tests use it to reach the recorder that the viewer created
    // through the factory.
    static inline QList<FakeRecorder *> running;
    // Failure switches: start() refuses (no microphone); start() writes nothing.
    static inline bool failStart = false;
    // With this set, start() still succeeds and creates the file but leaves it empty, which stands
    // for an input that opened and delivered no samples.
    static inline bool silent = false;
    // Five bytes repeated 20 times make 100 bytes, so one start() and one more() leave a 200-byte
    // file whose content a test can rebuild exactly.
    static QByteArray chunk() { return QByteArray("\xD5\x55\xD4\x54\xA5", 5).repeated(20); }

    // Stopping here also takes the pointer out of `running`, so the static list never keeps a
    // recorder that has been destroyed.
    ~FakeRecorder() override { stop(); }
    bool start(const QString &path) override
    {
        // The count goes up before the failure check, so that a refused attempt is counted too.
        ++starts;
        if (failStart) return false;
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        if (!silent) m_file.write(chunk());
        // Without the flush the samples could still sit in QFile's buffer when other code looks at
        // the file by its path.
        m_file.flush();
        running << this;
        return true;
    }
    // The input fails while recording.
    void fail()
    {
        // The file is closed before the failure is reported, so whoever handles the report finds
        // isRecording() false and the samples complete on disk.
        stop();
        reportFailure();
    }
    // May be called repeatedly: fail() and the destructor both come through here, and a second
    // call finds the file closed and nothing to remove from the list.
    void stop() override
    {
        if (m_file.isOpen()) m_file.close();
        running.removeAll(this);
    }
    bool isRecording() const override { return m_file.isOpen(); }
    // Needs a recorder whose start() succeeded, since it writes to the file that start() opened.
    void more()
    {
        m_file.write(chunk());
        m_file.flush();
    }

private:
    QFile m_file;
};

// Fixture that swaps the microphone for FakeRecorder and drives the viewer through the steps a
// user takes: openDocument(), startRecording(), then answer() on the save question.
class SoundRecording : public ViewerFixture {
protected:
    // Besides the call by the test framework, the last test calls this itself between its passes,
    // so every switch and list of the fake is put back here and not only at its declaration.
    void SetUp() override
    {
        ViewerFixture::SetUp();
        FakeRecorder::starts = 0;
        FakeRecorder::running.clear();
        FakeRecorder::failStart = false;
        FakeRecorder::silent = false;
        // Must be in place before "Record" is chosen, because the recorder is made from this
        // factory; each call gives a new fake.
        QYLAudioRecorder::setFactory([] { return std::make_unique<FakeRecorder>(); });
        // Works on a copy of the current profile and changes only the idiom; TearDown() goes back
        // to the machine's own profile.
        DeviceProfile p = DeviceProfile::current();
        p.idiom = DeviceProfile::Idiom::Tablet;
        DeviceProfile::setCurrent(p);
        // The flag lives in a process-wide object, so a value left by an earlier test would carry
        // over into this one.
        QYLGlobalState::shareState().setRecordingSound(false);
    }
    void TearDown() override
    {
        // The base part goes first, while the fake factory and the tablet profile are still in
        // force for whatever the viewer does on its way down.
        ViewerFixture::TearDown();
        // An empty factory takes the fake away again, so that other tests in this process do not
        // record through it.
        QYLAudioRecorder::setFactory({});
        DeviceProfile::resetToMachine();
        QYLGlobalState::shareState().setRecordingSound(false);
    }
    // Uses EXPECT checks because gtest's ASSERT macros need a function returning void; a failure
    // here is recorded and the test goes on.
    RecordingViewer *openDocument()
    {
        UserDefaults::standard().setBool(QStringLiteral("kQYLDisablePopupTips"), true);
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
        PdfFixtures::DocumentSpec spec;
        // A 600 by 600 page leaves the points used by the tests, such as (300, 250), well inside
        // it.
        spec.pages = { PdfFixtures::PageSpec().withSize({ 600, 600 }) };
        const QString path = AppPaths::documents() + QStringLiteral("/sounds.pdf");
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        RecordingViewer *v = open(entityFor(path), nullptr, 0);
        EXPECT_TRUE(waitReady(v));
        // A ready viewer is not enough: the tap in startRecording() is converted through the page
        // view, so the page itself must have loaded too.
        EXPECT_TRUE(TestSupport::waitFor([v] { return v->currentPageView() && v->currentPageView()->pageIsLoaded(); }));
        return v;
    }
    static QStringList menuTitles()
    {
        QStringList out;
        for (QAction *a : QYLEditMenu::sharedMenuController().menuItems()) out << a->text();
        return out;
    }
    // Runs the item's block directly, without showing or clicking a menu, and leaves the loop at
    // the first matching title, so the items are not walked further after the block has run.
    static void chooseMenuItem(const QString &title)
    {
        for (QAction *a : QYLEditMenu::sharedMenuController().menuItems())
            if (a->text() == title) {
                if (auto *item = qobject_cast<BBMenuItem *>(a)) item->performBlock();
                return;
            }
        ADD_FAILURE() << "no menu item " << title.toStdString();
    }
    // The sound tool, a tap on the page, then "Record": the recording runs.
    std::shared_ptr<QYLPDFAnnotation> startRecording(RecordingViewer *v)
    {
        v->toolBarDidCallActionAtIndex(6);
        auto *editor = qobject_cast<QYLSoundAnnotationEditor *>(v->activeAnnotationEditor());
        EXPECT_NE(editor, nullptr);
        // ASSERT cannot be used in a function that returns a value, so null is handed back and
        // each caller asserts on the result.
        if (!editor) return nullptr;
        // Taken before "Record" is chosen, since that ends the editor. The shared pointer lets
        // tests examine the annotation even after it has left the page.
        const std::shared_ptr<QYLPDFAnnotation> annotation = editor->annotation();
        // A click at (300, 250) of the page places the icon there and offers the menu.
        QYLPDFPageView *pv = v->currentPageView();
        // The point goes from page coordinates to the page view and then to the editor, because
        // QTest::mouseClick expects a position local to the widget it clicks.
        const QPoint tap = ViewGeometry::convertPoint(pv->convertPointFromPage(QPointF(300, 250)), pv, editor).toPoint();
        QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, tap);
        // toPoint() rounds the tap to whole pixels, so the icon's centre can miss the exact page
        // point slightly; the tolerance of 1.5 absorbs that.
        EXPECT_NEAR(QYLRectFromNumberArray(annotation->objectForKey(QStringLiteral("Rect"))).center().x(), 300, 1.5);
        EXPECT_NEAR(QYLRectFromNumberArray(annotation->objectForKey(QStringLiteral("Rect"))).center().y(), 250, 1.5);
        EXPECT_EQ(menuTitles(), (QStringList { "Record", "Choose Existing" }));
        chooseMenuItem(QStringLiteral("Record"));
        processEvents();
        return annotation;
    }
    // Clicks one of the three answers of the open save question: 0 keeps the sound, 1 continues
    // recording, 2 deletes it. A failed ASSERT leaves only this helper, not the calling test.
    static void answer(RecordingViewer *v, int index)
    {
        QYLActionSheet *sheet = v->soundSaveSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(sheet->numberOfItems(), 3);
        ASSERT_NE(sheet->cellAt(index), nullptr);
        sheet->cellAt(index)->click();
        processEvents();
    }
};

TEST_F(SoundRecording, RecordShowsTheBarAndContinueKeepsRecordingUntilAcceptStoresRawALaw)
{
    RecordingViewer *v = openDocument();
    const std::shared_ptr<QYLPDFAnnotation> annotation = startRecording(v);
    ASSERT_TRUE(annotation);
    const std::shared_ptr<QYLPDFPage> page = v->currentPageView()->page();
    // "Record" finished the editor: the icon is on the page, the bar shows, the flag is set.
    EXPECT_TRUE(page->annotations().contains(annotation));
    QYLRecordingAudioController *bar = v->recorderController();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->geometry().size(), QSize(40, 40));
    EXPECT_TRUE(QYLGlobalState::shareState().recordingSound());
    EXPECT_EQ(FakeRecorder::starts, 1);

    // Stop asks; "Continue" keeps the bar and the recording, a later stop asks again.
    bar->stopButton()->click();
    ASSERT_NE(v->soundSaveSheet(), nullptr);
    EXPECT_EQ(v->soundSaveSheet()->titleLabel()->text(), QStringLiteral("Do you want to save this record?"));
    answer(v, 1);
    // Comparing with the pointer taken earlier shows that the same bar stayed, not that a new one
    // replaced it.
    EXPECT_EQ(v->recorderController(), bar);
    EXPECT_TRUE(bar->isRecording());
    EXPECT_TRUE(QYLGlobalState::shareState().recordingSound());
    ASSERT_EQ(FakeRecorder::running.size(), 1);
    // Adds a second chunk after "Continue", so the stored sound can match only if samples from
    // both sides of the question are kept.
    FakeRecorder::running.first()->more();
    // The path has to be read now, because the bar is gone once the recording is accepted.
    const QString tmp = bar->recordedTmpFile();

    bar->stopButton()->click();
    answer(v, 0);
    EXPECT_EQ(v->recorderController(), nullptr);
    EXPECT_FALSE(QYLGlobalState::shareState().recordingSound());
    EXPECT_FALSE(QFileInfo::exists(tmp));
    const QYLStreamObjectPtr stream = QYLPDFValue::streamObject(annotation->objectForKey(QStringLiteral("Sound")));
    ASSERT_TRUE(stream);
    const QByteArray expected = FakeRecorder::chunk() + FakeRecorder::chunk();
    // The stream's file holds the samples as recorded: no header.
    QFile stored(page->extractStream(stream));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << stored.fileName().toStdString();
    EXPECT_EQ(stored.readAll(), expected);
    EXPECT_TRUE(stored.fileName().endsWith(QLatin1String(".au")));
    EXPECT_EQ(QYLPDFValue::content(stream->objectForKey(QStringLiteral("E"))), QStringLiteral("ALaw"));
    // A-law takes one byte per sample, so at 8000 samples a second the 200 bytes expected here
    // last 25 ms.
    EXPECT_EQ(stream->objectForKey(QStringLiteral("R")).toLongLong(), 8000);
    EXPECT_EQ(stream->objectForKey(QStringLiteral("Length")).toLongLong(), expected.size());
    EXPECT_TRUE(page->annotations().contains(annotation));
}

TEST_F(SoundRecording, DeleteRemovesTheAnnotationAndItsFileAndALateAnswerDoesNothing)
{
    RecordingViewer *v = openDocument();
    const std::shared_ptr<QYLPDFAnnotation> annotation = startRecording(v);
    ASSERT_TRUE(annotation);
    const std::shared_ptr<QYLPDFPage> page = v->currentPageView()->page();
    QYLRecordingAudioController *bar = v->recorderController();
    ASSERT_NE(bar, nullptr);
    const QString tmp = bar->recordedTmpFile();
    EXPECT_TRUE(QFileInfo::exists(tmp));
    bar->stopButton()->click();
    answer(v, 2);
    EXPECT_EQ(v->recorderController(), nullptr);
    EXPECT_FALSE(page->annotations().contains(annotation));
    EXPECT_FALSE(QFileInfo::exists(tmp));
    EXPECT_FALSE(QYLGlobalState::shareState().recordingSound());

    // Answers with no recording running change nothing.
    const int before = int(page->annotations().size());
    // Calls the sheet's handler directly with each answer, as if the sheet were dismissed after
    // the recording had already ended.
    for (int index : { 0, 1, 2 }) v->actionSheetDidDismissWithButtonIndex(QYLPDFDocumentController::kSoundSaveSheetTag, index);
    v->stopSoundRecording(false);
    v->saveSoundAnnotationIfNeed();
    EXPECT_EQ(int(page->annotations().size()), before);
    EXPECT_FALSE(QYLGlobalState::shareState().recordingSound());
}

TEST_F(SoundRecording, ATapOnASoundWhileRecordingAsksAndTheSoundToolKeepsTheRunningRecording)
{
    RecordingViewer *v = openDocument();
    const std::shared_ptr<QYLPDFAnnotation> annotation = startRecording(v);
    ASSERT_TRUE(annotation);
    // Opens the same question as the stop button, by way of a tap on the page; answer 1 then has
    // to leave the recording running.
    v->pageViewAskForSaveSoundAtPosition(v->currentPageView(), QPointF(120, 140));
    ASSERT_NE(v->soundSaveSheet(), nullptr);
    answer(v, 1);
    ASSERT_NE(v->recorderController(), nullptr);
    // The sound tool again: the running recording is kept before the new icon.
    v->toolBarDidCallActionAtIndex(6);
    EXPECT_EQ(v->recorderController(), nullptr);
    // A stored stream shows that the sound was saved without asking, although the bar was closed
    // by the tool and not by an answer.
    EXPECT_TRUE(QYLPDFValue::streamObject(annotation->objectForKey(QStringLiteral("Sound"))));
    EXPECT_FALSE(QYLGlobalState::shareState().recordingSound());
}

TEST(AudioRecorder, ALawEncodesG711Values)
{
    struct Case {
        qint16 linear;
        quint8 alaw;
    };
    // Positive and negative partners differ only in the top bit, as 0xD5 and 0x55 do, and -32768
    // is included because its negation does not fit in 16 bits. For 1000: dropping three bits
    // gives 125, which lies in segment 2 (64 to 127) at step 15, so 0x2F, and XOR with 0xD5 gives
    // 0xFA.
    for (const Case &c : { Case { 0, 0xD5 }, Case { -1, 0x55 }, Case { 32767, 0xAA }, Case { -32768, 0x2A }, Case { 1000, 0xFA } }) {
        SCOPED_TRACE(c.linear);
        EXPECT_EQ(QYLAudioRecorder::alawFromLinear(c.linear), c.alaw);
    }
    // Decoding and encoding again gives the same code for every code.
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(QYLAudioRecorder::alawFromLinear(QYLAudioRecorder::linearFromAlaw(quint8(code))), code) << code;
}

} // namespace

namespace {

TEST_F(SoundRecording, LibraryKeepsARunningRecordingAndUndoingTheSoundDropsIt)
{
    RecordingViewer *v = openDocument();
    std::shared_ptr<QYLPDFAnnotation> annotation = startRecording(v);
    ASSERT_TRUE(annotation);
    ASSERT_NE(v->recorderController(), nullptr);
    QString tmp = v->recorderController()->recordedTmpFile();
    // The undo of the sound's addition stops the recording and removes its file.
    v->removeRecordingControllerIfNeed();
    EXPECT_EQ(v->recorderController(), nullptr);
    EXPECT_FALSE(QYLGlobalState::shareState().recordingSound());
    EXPECT_FALSE(QFileInfo::exists(tmp));
    EXPECT_EQ(FakeRecorder::running.size(), 0);

    // A second recording in the same viewer also checks that the dropped one left nothing behind
    // that blocks a new start.
    annotation = startRecording(v);
    ASSERT_TRUE(annotation);
    ASSERT_NE(v->recorderController(), nullptr);
    v->libraryButton()->click();
    processEvents();
    EXPECT_EQ(v->recorderController(), nullptr);
    EXPECT_FALSE(QYLGlobalState::shareState().recordingSound());
    // Leaving for the library stores the sound without a question, unlike the undo above, which
    // discards it.
    EXPECT_TRUE(QYLPDFValue::streamObject(annotation->objectForKey(QStringLiteral("Sound"))));
}

} // namespace

TEST_F(SoundRecording, ARecorderThatCannotStartAlertsAndLeavesNoSilentSound)
{
    // Set after SetUp(), which clears it, and before "Record", which is when start() reads it.
    FakeRecorder::failStart = true;
    RecordingViewer *v = openDocument();
    const std::shared_ptr<QYLPDFPage> page = v->currentPageView()->page();
    const std::shared_ptr<QYLPDFAnnotation> annotation = startRecording(v);
    // Not null even though recording fails: startRecording() took it from the editor before the
    // recorder was tried.
    ASSERT_TRUE(annotation);
    EXPECT_EQ(FakeRecorder::starts, 1);
    EXPECT_EQ(v->recorderController(), nullptr);
    EXPECT_FALSE(QYLGlobalState::shareState().recordingSound());
    EXPECT_EQ(v->activeAnnotationEditor(), nullptr) << "the sound editor was cancelled";
    EXPECT_FALSE(page->annotations().contains(annotation));
    ASSERT_EQ(alerts().size(), 1);
    EXPECT_EQ(alerts()[0]->message(), QStringLiteral("Could not record sound: no microphone is available, or it could not be opened."));
}

TEST_F(SoundRecording, ARecorderFailingWhileItRunsKeepsOnlyASoundWithSamples)
{
    // `silent` goes to the fake, `kept` is the expected outcome for both the icon on the page and
    // its stream, and `message` is the alert that tells the user which of the two happened.
    struct Case { const char *name; bool silent; bool kept; const char *message; };
    const Case cases[] = {
        { "samples recorded", false, true, "The microphone stopped. The sound recorded until then is kept." },
        { "nothing recorded", true, false, "The microphone stopped. No sound was recorded." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Has to be set again on each pass, since the SetUp() at the end of the loop body puts it
        // back to false.
        FakeRecorder::silent = c.silent;
        RecordingViewer *v = openDocument();
        const std::shared_ptr<QYLPDFPage> page = v->currentPageView()->page();
        const std::shared_ptr<QYLPDFAnnotation> annotation = startRecording(v);
        ASSERT_TRUE(annotation);
        ASSERT_NE(v->recorderController(), nullptr);
        ASSERT_EQ(FakeRecorder::running.size(), 1);
        // The stop question is open when the input fails: it goes too.
        v->recorderController()->stopButton()->click();
        ASSERT_NE(v->soundSaveSheet(), nullptr);
        FakeRecorder::running.first()->fail();
        // The failure reaches the viewer on a later turn of the event loop.
        ASSERT_TRUE(TestSupport::waitFor([v] { return v->recorderController() == nullptr; }));
        // The wait ends as soon as the bar is gone; this lets events still queued run before the
        // sheet and the alert are checked.
        processEvents();
        EXPECT_EQ(v->recorderController(), nullptr);
        EXPECT_EQ(v->soundSaveSheet(), nullptr);
        EXPECT_FALSE(QYLGlobalState::shareState().recordingSound());
        EXPECT_EQ(page->annotations().contains(annotation), c.kept);
        EXPECT_EQ(bool(QYLPDFValue::streamObject(annotation->objectForKey(QStringLiteral("Sound")))), c.kept);
        ASSERT_EQ(alerts().size(), 1);
        EXPECT_EQ(alerts()[0]->message(), QString::fromLatin1(c.message));
        // Clears the way for the next pass: an alert left open would break the check for exactly
        // one, and the old window goes before SetUp() prepares the fixture again.
        closeAlerts();
        window.reset();
        processEvents();
        SetUp();
    }
}
