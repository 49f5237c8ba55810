// A sound recorded in the launched application with real events, a fake microphone and a
// fake sound output: the Sound tool and a click place a speaker; "Choose Existing" and the
// file dialog's Cancel bring the record-or-pick panel, whose "Record" records; stop and
// "Accept" keep the sound, which then plays from its menu; "Delete" leaves nothing behind,
// not even after Undo and Redo.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "SoundOutputFake.h"
#include "TestSupport.h"
#include "ToolPickerDriver.h"
#include "annotations/editors/QYLSoundAnnotationEditor.h"
#include "annotations/editors/QYLUndoManager.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLIndirectObject.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "tools/QYLAudioRecorder.h"
#include "tools/QYLRecordingAudioController.h"
#include "tools/QYLRecordingOptionController.h"
#include "tools/QYLSoundPlayerController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/QYLActionSheet.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// Writes a run of A-law bytes when it starts.
class LaunchFakeMicrophone : public QYLAudioRecorder {
public:
    ~LaunchFakeMicrophone() override { stop(); }
    bool start(const QString &path) override
    {
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        m_file.write(QByteArray("\xD5\x55\xD4\x54", 4).repeated(400));
        m_file.flush();
        return true;
    }
    void stop() override
    {
        if (m_file.isOpen()) m_file.close();
    }
    bool isRecording() const override { return m_file.isOpen(); }

private:
    QFile m_file;
};

class SoundRecordingLaunchTest : public LaunchFixture {
protected:
    void SetUp() override
    {
        LaunchFixture::SetUp();
        QYLAudioRecorder::setFactory([] { return std::make_unique<LaunchFakeMicrophone>(); });
    }
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w)) d->close();
        LaunchFixture::TearDown();
        QYLAudioRecorder::setFactory({});
    }
    QYLPDFPageView *openDocument()
    {
        PdfFixtures::DocumentSpec spec;
        const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Recording.pdf"));
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        if (!openFromHome(QStringLiteral("Recording.pdf"))) return nullptr;
        return settledPageView();
    }
    // The Sound tool, then a click at `at`: the new speaker's editor, once its menu shows.
    QYLSoundAnnotationEditor *placeSpeaker(QYLPDFPageView *pv, QPointF at)
    {
        EXPECT_TRUE(ToolPickerDriver::pickTool(openedViewer(), 6));
        processEvents();
        clickPagePoint(pv, at);
        QYLSoundAnnotationEditor *editor = nullptr;
        EXPECT_TRUE(TestSupport::waitFor([&] {
            processEvents();
            editor = qobject_cast<QYLSoundAnnotationEditor *>(openedViewer()->activeAnnotationEditor());
            return editor && menuButton(QStringLiteral("Record"));
        }, 3000));
        return editor;
    }
    static void clickMenu(const QString &title)
    {
        QAbstractButton *button = menuButton(title);
        ASSERT_NE(button, nullptr) << title.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        processEvents();
    }
    // The recording bar's stop button, then the save question's answer.
    void stopAndAnswer(int index)
    {
        QYLRecordingAudioController *bar = openedViewer()->recorderController();
        ASSERT_NE(bar, nullptr);
        QTest::mouseClick(bar->stopButton(), Qt::LeftButton);
        processEvents();
        QYLActionSheet *sheet = openedViewer()->soundSaveSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_NE(sheet->cellAt(index), nullptr);
        QTest::mouseClick(sheet->cellAt(index), Qt::LeftButton);
        processEvents(100);
    }
    SoundOutputFakeScope sound;
};

TEST_F(SoundRecordingLaunchTest, ThePanelRecordsAcceptKeepsAPlayableSoundAndDeleteLeavesNothing)
{
    sound.state.duration = 75.9;
    launch();
    QYLPDFPageView *pv = openDocument();
    ASSERT_TRUE(pv);
    const std::shared_ptr<QYLPDFPage> page = pv->page();
    QYLPDFDocumentController *viewer = openedViewer();

    // "Choose Existing", then the dialog's Cancel: the panel at the icon.
    QPointer<QYLSoundAnnotationEditor> editor = placeSpeaker(pv, QPointF(300, 400));
    ASSERT_TRUE(editor);
    const std::shared_ptr<QYLPDFAnnotation> kept = editor->annotation();
    clickMenu(QStringLiteral("Choose Existing"));
    auto *dialog = qobject_cast<QFileDialog *>(viewer->mediaController());
    ASSERT_NE(dialog, nullptr);
    QAbstractButton *cancel = nullptr;
    if (auto *box = dialog->findChild<QDialogButtonBox *>()) cancel = box->button(QDialogButtonBox::Cancel);
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    processEvents(100);
    QPointer<QYLRecordingOptionController> panel = viewer->recordingOptionController();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->window(), pv->window());

    // Its "Record" records; stop and "Accept" keep the sound.
    QTest::mouseClick(panel->recordButton(), Qt::LeftButton);
    processEvents(100);
    QYLRecordingAudioController *bar = viewer->recorderController();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->isRecording());
    stopAndAnswer(0);
    EXPECT_EQ(viewer->recorderController(), nullptr);
    ASSERT_TRUE(page->annotations().contains(kept));
    ASSERT_TRUE(QYLPDFValue::streamObject(kept->objectForKey(QStringLiteral("Sound"))));

    // "Play" in its menu plays it with the time counting down.
    clickPagePoint(pv, QPointF(300, 400));
    QAbstractButton *play = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { processEvents(); return (play = menuButton(QStringLiteral("Play"))) != nullptr; }, 3000));
    QTest::mouseClick(play, Qt::LeftButton);
    processEvents();
    QYLSoundPlayerController &player = QYLSoundPlayerController::shareInstance();
    ASSERT_TRUE(player.isPlaying());
    EXPECT_EQ(player.timeRemainLabel()->text(), QStringLiteral("01:15"));
    sound.current()->finish();
    EXPECT_TRUE(TestSupport::waitFor([&] { processEvents(); return !player.isPlaying(); }, 2000));
    if (QYLAnnotationEditor *open = viewer->activeAnnotationEditor()) open->doDone(nullptr);
    processEvents(100);

    // A second speaker, recorded through the menu's "Record", then "Delete".
    const QList<QYLPDFTrack> before = viewer->undoManager()->undoRecords();
    editor = placeSpeaker(pv, QPointF(150, 500));
    ASSERT_TRUE(editor);
    const std::shared_ptr<QYLPDFAnnotation> deleted = editor->annotation();
    clickMenu(QStringLiteral("Record"));
    ASSERT_NE(viewer->recorderController(), nullptr);
    stopAndAnswer(2);
    EXPECT_EQ(viewer->recorderController(), nullptr);
    EXPECT_FALSE(page->annotations().contains(deleted));
    EXPECT_EQ(viewer->undoManager()->undoRecords().size(), before.size());
    EXPECT_EQ(QDir(AppPaths::tmp()).entryList({ QStringLiteral("*.caf") }, QDir::Files), QStringList());
    while (viewer->undoManager()->canUndo()) {
        viewer->undoManager()->undo();
        processEvents();
        EXPECT_FALSE(page->annotations().contains(deleted));
    }
    while (viewer->undoManager()->canRedo()) {
        viewer->undoManager()->redo();
        processEvents();
        EXPECT_FALSE(page->annotations().contains(deleted));
    }
    EXPECT_TRUE(page->annotations().contains(kept));
}

} // namespace
