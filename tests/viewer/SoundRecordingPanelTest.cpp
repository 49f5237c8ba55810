// The record-or-pick panel after a cancelled audio-file picker, the recording bar's look and
// place, and the takes that cannot be kept, in an offscreen viewer with a fake microphone.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/editors/QYLSoundAnnotationEditor.h"
#include "annotations/editors/QYLUndoManager.h"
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
#include "tools/QYLRecordingOptionController.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/AlertView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/QYLActionSheet.h"
#include "widgets/QYLNamedImage.h"
#include "widgets/QYLPopoverController.h"
#include "widgets/ViewGeometry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Writes one run of A-law bytes when it starts (none when `silent`).
class FakeMicrophone : public QYLAudioRecorder {
public:
    // Static because the recorder is created through the factory, out of the test's reach. SetUp
    // resets both, as they would otherwise carry over between tests.
    static inline int starts = 0;
    static inline bool silent = false;
    ~FakeMicrophone() override { stop(); }
    bool start(const QString &path) override
    {
        // Counts attempts, including one whose file cannot be opened.
        ++starts;
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        // The whole take, 4 times 50 = 200 bytes, is written at the start, so no test has to wait
        // for sound to build up.
        if (!silent) m_file.write(QByteArray("\xD5\x55\xD4\x54", 4).repeated(50));
        // Brings the bytes to the disk while the file is still open, so the take is complete there
        // even before stop().
        m_file.flush();
        return true;
    }
    // May be called again, as the destructor does after a normal stop; the second call finds the
    // file closed and does nothing.
    void stop() override
    {
        if (m_file.isOpen()) m_file.close();
    }
    // The open file is the only recording state, so starting and stopping cannot disagree with it.
    bool isRecording() const override { return m_file.isOpen(); }

private:
    QFile m_file;
};

// A folder nobody may write into, not even root (an immutable folder there); undone on exit.
class ReadOnlyFolder {
public:
    // Locks the folder as it is built. Whether that worked has to be asked through locked(), since
    // a constructor here has no other way to tell.
    explicit ReadOnlyFolder(const QString &path) : m_path(path)
    {
        m_permissions = QFileInfo(path).permissions();
        // Root may write whatever the permission bits say, so for root the folder gets the
        // immutable flag instead. For other users, taking away the write bit is enough.
        if (::geteuid() == 0) m_immutable = chattr(QStringLiteral("+i"));
        else m_locked = QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // Unlocks even when a failed ASSERT leaves the test early; a folder left locked could not be
    // cleaned up.
    ~ReadOnlyFolder() { release(); }
    bool locked() const { return m_immutable || m_locked; }
    // Undoes only the kind of lock that was set and then clears both flags, so a call by hand
    // followed by the destructor's does no harm.
    void release()
    {
        if (m_immutable) chattr(QStringLiteral("-i"));
        if (m_locked) QFile::setPermissions(m_path, m_permissions);
        m_immutable = m_locked = false;
    }

private:
    bool chattr(const QString &flag) const
    {
        QProcess p;
        p.start(QStringLiteral("chattr"), { flag, m_path });
        // False when the tool cannot be started, takes more than ten seconds, crashes or reports
        // an error, for instance on a file system without this flag.
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QString m_path;
    QFileDevice::Permissions m_permissions;
    bool m_immutable = false;
    bool m_locked = false;
};

class SoundRecordingPanel : public ViewerFixture {
protected:
    // Also called by hand in the middle of tests, after the window is reset, to start over with a
    // fresh viewer. Everything a round may have changed is therefore set here again.
    void SetUp() override
    {
        ViewerFixture::SetUp();
        FakeMicrophone::starts = 0;
        FakeMicrophone::silent = false;
        // Recorders created from now on are fake; TearDown hands back an empty factory once the
        // base has finished.
        QYLAudioRecorder::setFactory([] { return std::make_unique<FakeMicrophone>(); });
        setIdiom(DeviceProfile::Idiom::Tablet);
        QYLGlobalState::shareState().setRecordingSound(false);
    }
    void TearDown() override
    {
        // File dialogs are windows of their own, so they are looked for among the top-level
        // widgets and closed before the viewer is torn down.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w)) d->close();
        closeAlerts();
        ViewerFixture::TearDown();
        QYLAudioRecorder::setFactory({});
        DeviceProfile::resetToMachine();
        QYLGlobalState::shareState().setRecordingSound(false);
    }
    // Changes one field of a copy and installs the whole profile. The viewer tests call it before
    // opening a document, so that the viewer works under one idiom throughout.
    static void setIdiom(DeviceProfile::Idiom idiom)
    {
        DeviceProfile p = DeviceProfile::current();
        p.idiom = idiom;
        DeviceProfile::setCurrent(p);
    }
    RecordingViewer *openDocument()
    {
        // Both settings are written at each opening, so they also hold after a test has called
        // SetUp again.
        UserDefaults::standard().setBool(QStringLiteral("kQYLDisablePopupTips"), true);
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
        PdfFixtures::DocumentSpec spec;
        spec.pages = { PdfFixtures::PageSpec().withSize({ 600, 600 }) };
        const QString path = AppPaths::documents() + QStringLiteral("/panel.pdf");
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        RecordingViewer *v = open(entityFor(path), nullptr, 0);
        EXPECT_TRUE(waitReady(v));
        EXPECT_TRUE(TestSupport::waitFor([v] { return v->currentPageView() && v->currentPageView()->pageIsLoaded(); }));
        return v;
    }
    // Finds an item of the shared edit menu by its title and runs its action without a click. A
    // missing title marks the test as failed but lets it go on.
    static void chooseMenuItem(const QString &title)
    {
        for (QAction *a : QYLEditMenu::sharedMenuController().menuItems())
            if (a->text() == title) {
                if (auto *item = qobject_cast<BBMenuItem *>(a)) item->performBlock();
                return;
            }
        ADD_FAILURE() << "no menu item " << title.toStdString();
    }
    // The sound tool and a click at `at` (page points): the icon waits for its sound.
    QPointer<QYLSoundAnnotationEditor> placeSound(RecordingViewer *v, QPointF at = QPointF(300, 250))
    {
        // Two steps: the tool creates the editor, then a click on that editor places the icon. The
        // editor is returned through a QPointer because later choices may delete it.
        v->toolBarDidCallActionAtIndex(6);
        QPointer<QYLSoundAnnotationEditor> editor = qobject_cast<QYLSoundAnnotationEditor *>(v->activeAnnotationEditor());
        EXPECT_TRUE(editor);
        if (!editor) return editor;
        QYLPDFPageView *pv = v->currentPageView();
        // The click goes to the editor widget, so the point is converted twice: from page points
        // to the page view, then to the editor.
        const QPoint tap = ViewGeometry::convertPoint(pv->convertPointFromPage(at), pv, editor).toPoint();
        QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, tap);
        return editor;
    }
    // Null both when no picker is open and when the viewer's media controller is something else.
    static QFileDialog *picker(RecordingViewer *v) { return qobject_cast<QFileDialog *>(v->mediaController()); }
    // The file dialog cancelled as its Cancel button does.
    static void cancelPicker(RecordingViewer *v)
    {
        QFileDialog *dialog = picker(v);
        ASSERT_NE(dialog, nullptr);
        // The events are processed afterwards so that the viewer's answer to the cancel, such as
        // showing the panel, has happened when the helper returns.
        dialog->reject();
        processEvents();
    }
    // A placed sound whose picker was cancelled: the panel shows.
    QPointer<QYLSoundAnnotationEditor> reachPanel(RecordingViewer *v)
    {
        // Gets to the panel the way a user does: place the icon, choose "Choose Existing", cancel
        // the dialog. Callers have to test the returned pointer, as the checks in here do not stop
        // them.
        QPointer<QYLSoundAnnotationEditor> editor = placeSound(v);
        if (!editor) return editor;
        chooseMenuItem(QStringLiteral("Choose Existing"));
        EXPECT_NE(picker(v), nullptr);
        cancelPicker(v);
        EXPECT_NE(v->recordingOptionController(), nullptr);
        return editor;
    }
    static void click(QWidget *button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        // Carries out pending deletions before returning, so a test can check right after the
        // click that a panel has gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        processEvents();
    }
    // The save question answered ("Accept" 0, "Continue" 1, "Delete" 2).
    static void answer(RecordingViewer *v, int index)
    {
        // Needs a recording in progress. Pressing stop brings up the question, and the sheet's row
        // at `index` is then clicked.
        v->recorderController()->stopButton()->click();
        QYLActionSheet *sheet = v->soundSaveSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_NE(sheet->cellAt(index), nullptr);
        sheet->cellAt(index)->click();
        processEvents();
    }
    // Records a sound at `at` through the menu's "Record" and answers the save question.
    std::shared_ptr<QYLPDFAnnotation> recordSound(RecordingViewer *v, QPointF at, int answerIndex)
    {
        QPointer<QYLSoundAnnotationEditor> editor = placeSound(v, at);
        if (!editor) return nullptr;
        // Fetched before "Record" is chosen, because the editor is finished with the sound once
        // recording starts.
        const std::shared_ptr<QYLPDFAnnotation> annotation = editor->annotation();
        chooseMenuItem(QStringLiteral("Record"));
        processEvents();
        EXPECT_NE(v->recorderController(), nullptr);
        // Hands back the annotation even if no recording began; the failure is already noted by
        // the check above.
        if (!v->recorderController()) return annotation;
        answer(v, answerIndex);
        return annotation;
    }
    // One entry for each record, in order and with repeats, so comparing two lists shows a lost,
    // added or moved record. The pointers serve for comparison only.
    static QList<const QYLPDFAnnotation *> targets(const QList<QYLPDFTrack> &records)
    {
        QList<const QYLPDFAnnotation *> out;
        for (const QYLPDFTrack &t : records) out << t.target.get();
        return out;
    }
    // Lists takes still lying in the temporary folder; after a finished or failed recording a test
    // can expect it to be empty.
    static QStringList recordingsInTmp()
    {
        return QDir(AppPaths::tmp()).entryList({ QStringLiteral("*.caf") }, QDir::Files);
    }
};

// Goes round once through the picker and back before recording, to show that the same waiting
// sound survives a second cancel and is the one the bar records for.
TEST_F(SoundRecordingPanel, ACancelledPickerShowsThePanelAtTheIconWhoseButtonsPickAgainAndRecord)
{
    RecordingViewer *v = openDocument();
    const std::shared_ptr<QYLPDFPage> page = v->currentPageView()->page();
    QPointer<QYLSoundAnnotationEditor> editor = reachPanel(v);
    ASSERT_TRUE(editor);
    const std::shared_ptr<QYLPDFAnnotation> annotation = editor->annotation();
    QPointer<QYLRecordingOptionController> panel = v->recordingOptionController();
    ASSERT_TRUE(panel);
    // The edit menu is not shown beside it; the panel is the viewer's popover.
    EXPECT_FALSE(QYLEditMenu::sharedMenuController().isMenuVisible());
    QPointer<QYLPopoverController> popover = v->popoverController();
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->contentWidget(), panel.data());
    // Two 40-point buttons with margins of 5 around and between them: 5 + 40 + 5 + 40 + 5 = 95
    // wide and 5 + 40 + 5 = 50 high.
    EXPECT_EQ(popover->popoverContentSize(), QSize(95, 50));
    EXPECT_EQ(panel->soundAnnotation(), annotation);
    EXPECT_EQ(panel->soundPage(), page);
    // It points at the icon: its panel touches the icon's menu rectangle, grown by the arrow.
    QWidget *top = v->window();
    // The popover's frame is given in window coordinates, so the icon's rectangle is converted to
    // them too. Rounding goes outwards, so no part of the icon is lost.
    const QRect icon = ViewGeometry::convertRect(editor->menuRect(), editor, top).toAlignedRect();
    EXPECT_TRUE(popover->popoverFrameInWindow().intersects(icon.adjusted(-30, -30, 30, 30)))
        << "panel far from the icon";
    // Its two buttons show the project's images, titled "Record" and "Choose Existing".
    EXPECT_EQ(panel->recordButton()->geometry(), QRect(5, 5, 40, 40));
    EXPECT_EQ(panel->selectAudioButton()->geometry(), QRect(50, 5, 40, 40));
    EXPECT_EQ(panel->recordButton()->text(), QStringLiteral("Record"));
    EXPECT_EQ(panel->selectAudioButton()->text(), QStringLiteral("Choose Existing"));
    // Loads the images by name first, which tells a missing image apart from a button that was
    // given no icon.
    EXPECT_FALSE(QYLNamedImage::imageNamed(QStringLiteral("Music_Record")).isNull());
    EXPECT_FALSE(QYLNamedImage::imageNamed(QStringLiteral("Music_Folder")).isNull());
    EXPECT_FALSE(panel->recordButton()->icon().isNull());
    EXPECT_FALSE(panel->selectAudioButton()->icon().isNull());

    // "Choose Existing" opens the picker again; its cancel shows the panel again.
    click(panel->selectAudioButton());
    EXPECT_FALSE(panel) << "the panel went with its choice";
    ASSERT_NE(picker(v), nullptr);
    ASSERT_TRUE(editor) << "the sound still waits";
    cancelPicker(v);
    panel = v->recordingOptionController();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(editor);

    // "Record": the bar records for this sound and the editor has finished with it.
    click(panel->recordButton());
    EXPECT_FALSE(panel);
    EXPECT_EQ(v->popoverController(), nullptr);
    QYLRecordingAudioController *bar = v->recorderController();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->isRecording());
    EXPECT_EQ(bar->soundAnnotation(), annotation);
    // Exactly one start: neither opening nor cancelling the picker may touch the microphone.
    EXPECT_EQ(FakeMicrophone::starts, 1);
    EXPECT_TRUE(QYLGlobalState::shareState().recordingSound());
    // The editor has gone while the annotation stays on the page; from here until the answer, the
    // bar holds the sound.
    EXPECT_EQ(v->activeAnnotationEditor(), nullptr);
    EXPECT_TRUE(page->annotations().contains(annotation));
    answer(v, 0);
    // Accepting is what gives the annotation its Sound stream.
    EXPECT_TRUE(QYLPDFValue::streamObject(annotation->objectForKey(QStringLiteral("Sound"))));
    EXPECT_TRUE(page->annotations().contains(annotation));
}

// The panel is a popover on a tablet and a modal screen on a phone. Leaving either without a
// choice must remove the waiting sound along with its editor and its undo record.
TEST_F(SoundRecordingPanel, ThePanelClosedWithoutAChoiceCancelsTheWaitingSound)
{
    struct Case {
        const char *name;
        DeviceProfile::Idiom idiom;
    };
    for (const Case &c : { Case { "tablet: a press outside the popover", DeviceProfile::Idiom::Tablet },
                           Case { "phone: Cancel of the modal screen", DeviceProfile::Idiom::Phone } }) {
        SCOPED_TRACE(c.name);
        setIdiom(c.idiom);
        RecordingViewer *v = openDocument();
        const std::shared_ptr<QYLPDFPage> page = v->currentPageView()->page();
        QPointer<QYLSoundAnnotationEditor> editor = reachPanel(v);
        ASSERT_TRUE(editor);
        const std::shared_ptr<QYLPDFAnnotation> annotation = editor->annotation();
        QPointer<QYLRecordingOptionController> panel = v->recordingOptionController();
        ASSERT_TRUE(panel);
        ASSERT_TRUE(panel->isVisible());
        if (c.idiom == DeviceProfile::Idiom::Tablet) {
            QPointer<QYLPopoverController> popover = v->popoverController();
            ASSERT_TRUE(popover);
            QWidget *top = v->window();
            QPoint outside(5, top->height() - 5);
            // Falls back to the upper right corner if the popover covers the lower left one.
            if (popover->popoverFrameInWindow().contains(outside)) outside = QPoint(top->width() - 5, 5);
            QWidget *under = top->childAt(outside);
            ASSERT_TRUE(under);
            QTest::mouseClick(under, Qt::LeftButton, Qt::NoModifier, under->mapFrom(top, outside));
        } else {
            EXPECT_EQ(v->popoverController(), nullptr) << "modal on a phone";
            QPushButton *cancel = nullptr;
            // Several buttons may carry this name, so the visible one is taken.
            for (QPushButton *b : v->window()->findChildren<QPushButton *>(QStringLiteral("RecordingOptionCancel")))
                if (b->isVisible()) cancel = b;
            ASSERT_NE(cancel, nullptr);
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
        // Closing may need several turns of the event loop, so pending deletions are flushed at
        // each poll until the panel is really destroyed.
        ASSERT_TRUE(TestSupport::waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !panel;
        }));
        processEvents();
        EXPECT_FALSE(editor) << "the sound editor was cancelled";
        EXPECT_EQ(v->activeAnnotationEditor(), nullptr);
        EXPECT_FALSE(page->annotations().contains(annotation));
        EXPECT_EQ(v->recorderController(), nullptr);
        EXPECT_EQ(FakeMicrophone::starts, 0);
        // The placing itself was recorded for undo, so that record has to go too; otherwise an
        // undo or redo would deal with a sound that no longer exists.
        EXPECT_FALSE(v->undoManager()->canUndo());
        // Destroys this round's viewer and sets up a new one. This also happens after the last
        // round, which leaves TearDown a complete fixture to take down.
        window.reset();
        processEvents();
        SetUp();
    }
}

// First checks the bar alone in a plain widget, where its padding is set by hand, then in the
// viewer, where the tab strip's height takes that part.
TEST_F(SoundRecordingPanel, TheBarShowsItsImageAndFollowsTheTabStrip)
{
    // The bar alone: the image at 0.95 and (10, topPading + 10, 40, 40).
    {
        QWidget host;
        host.resize(400, 400);
        auto *bar = new QYLRecordingAudioController;
        bar->setTopPading(44);
        bar->showRecodingIndicatorInView(&host);
        host.show();
        // The top is padding plus 10: 44 + 10 = 54.
        EXPECT_EQ(bar->geometry(), QRect(10, 54, 40, 40));
        EXPECT_DOUBLE_EQ(bar->alpha(), 0.95);
        const QImage expected = QYLNamedImage::imageNamed(QStringLiteral("recording"));
        ASSERT_FALSE(expected.isNull());
        // Drawn at a pixel ratio of 1.0 and converted to the same format as the original, so the
        // two can be compared pixel by pixel on any screen.
        const QImage shown = bar->stopButton()->icon().pixmap(QSize(40, 40), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage drawn = expected.convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(shown.size(), drawn.size());
        int differing = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb a = shown.pixel(x, y), b = drawn.pixel(x, y);
                // Small differences are allowed because drawing through an icon can round values.
                // Colour counts only where alpha is above 16, as nearly transparent pixels keep
                // little reliable colour.
                if (qAbs(qAlpha(a) - qAlpha(b)) > 2 || (qAlpha(b) > 16 && qAbs(qRed(a) - qRed(b)) > 8)) ++differing;
            }
        EXPECT_EQ(differing, 0) << "the button shows another image";
        EXPECT_TRUE(bar->stopButton()->text().isEmpty() || bar->stopButton()->toolButtonStyle() == Qt::ToolButtonIconOnly);
        bar->setTopPading(0);
        bar->updateLayout(true);
        // Read straight after updateLayout(true), the bar is still at 54; only the wait below sees
        // it reach 0 + 10 = 10.
        EXPECT_EQ(bar->geometry(), QRect(10, 54, 40, 40)) << "animated, not moved at once";
        EXPECT_TRUE(TestSupport::waitFor([bar] { return bar->geometry() == QRect(10, 10, 40, 40); }, 2000));
    }

    // In the viewer: below the shown tab strip, then up when a tap on the page hides it.
    RecordingViewer *v = openDocument();
    QYLDocumentTabBarController *strip = v->tabBarController();
    ASSERT_NE(strip, nullptr);
    // Starts from a known state, because the strip may be hidden or shown when the document opens.
    if (strip->isTabbarHiden()) strip->showTabbar();
    ASSERT_FALSE(strip->isTabbarHiden());
    const int stripHeight = int(strip->tabBarHeight());
    QPointer<QYLSoundAnnotationEditor> editor = placeSound(v);
    ASSERT_TRUE(editor);
    chooseMenuItem(QStringLiteral("Record"));
    processEvents();
    QPointer<QYLRecordingAudioController> bar = v->recorderController();
    ASSERT_TRUE(bar);
    // Placing the icon or choosing "Record" may have hidden the strip; a tap on the page brings it
    // back.
    if (strip->isTabbarHiden()) {
        v->pageViewDidTap(v->currentPageView(), QPointF(200, 400));
    }
    ASSERT_FALSE(strip->isTabbarHiden());
    ASSERT_TRUE(TestSupport::waitFor([&] { return bar && bar->geometry() == QRect(10, stripHeight + 10, 40, 40); }, 2000))
        << "at " << bar->geometry().y();
    // The point lies away from the icon at (300, 250), so the tap counts as one on the bare page
    // and toggles the strip. The next tap brings both strip and bar down again.
    v->pageViewDidTap(v->currentPageView(), QPointF(200, 400));
    ASSERT_TRUE(strip->isTabbarHiden());
    EXPECT_TRUE(TestSupport::waitFor([&] { return bar && bar->geometry() == QRect(10, 10, 40, 40); }, 2000))
        << "at " << bar->geometry().y();
    v->pageViewDidTap(v->currentPageView(), QPointF(200, 400));
    EXPECT_TRUE(TestSupport::waitFor([&] { return bar && bar->geometry() == QRect(10, stripHeight + 10, 40, 40); }, 2000));
}

// Breaks the storing step in three ways after recording has begun. Each must end with one alert
// and no trace: no icon, no Sound entry, no temporary file, no new resource and no undo or redo
// record.
TEST_F(SoundRecordingPanel, ATakeThatCannotBeStoredAlertsAndLeavesNothing)
{
    enum class Fault { EmptyFile, FileRemoved, ResourceFolderReadOnly };
    struct Case {
        const char *name;
        Fault fault;
        // The document's store lives in the resource folder too; it writes into its log,
        // which is there already, so a read-only folder does not keep the speaker either.
        bool speakerRemoved;
    };
    for (const Case &c : { Case { "empty file", Fault::EmptyFile, true }, Case { "file removed", Fault::FileRemoved, true },
                           Case { "resource folder read-only", Fault::ResourceFolderReadOnly, true } }) {
        SCOPED_TRACE(c.name);
        // Set before "Record" is chosen, since the fake writes its bytes when it starts.
        FakeMicrophone::silent = c.fault == Fault::EmptyFile;
        RecordingViewer *v = openDocument();
        const std::shared_ptr<QYLPDFPage> page = v->currentPageView()->page();
        QPointer<QYLSoundAnnotationEditor> editor = placeSound(v);
        ASSERT_TRUE(editor);
        const std::shared_ptr<QYLPDFAnnotation> annotation = editor->annotation();
        chooseMenuItem(QStringLiteral("Record"));
        processEvents();
        QYLRecordingAudioController *bar = v->recorderController();
        ASSERT_NE(bar, nullptr);
        const QString tmp = bar->recordedTmpFile();
        ASSERT_TRUE(QFileInfo::exists(tmp));
        EXPECT_TRUE(v->undoManager()->canUndo()) << "the placed sound's add record";
        const QString resources = page->document()->resourcePath();
        // Taken before the fault is set up; the list must be the same afterwards, so a
        // half-written resource would be noticed.
        const QStringList resourcesBefore = QDir(resources).entryList(QDir::Files);
        std::unique_ptr<ReadOnlyFolder> readOnly;
        if (c.fault == Fault::FileRemoved) {
            // The microphone still has the file open. The systems this test is written for let the
            // name be removed all the same, so recording goes on and only the storing finds
            // nothing.
            ASSERT_TRUE(QFile::remove(tmp));
        }
        if (c.fault == Fault::ResourceFolderReadOnly) {
            readOnly = std::make_unique<ReadOnlyFolder>(resources);
            // Without the lock the storing would succeed and the round would prove nothing, so the
            // test stops here.
            ASSERT_TRUE(readOnly->locked());
        }
        answer(v, 0);
        // Unlocked before the checks, so that the document and the next round can write into the
        // folder again.
        if (readOnly) readOnly->release();
        EXPECT_EQ(v->recorderController(), nullptr);
        EXPECT_FALSE(QYLGlobalState::shareState().recordingSound());
        ASSERT_EQ(alerts().size(), 1);
        EXPECT_EQ(alerts()[0]->message(), QStringLiteral("The sound could not be recorded."));
        // speakerRemoved is true in all three rows, so the annotation is expected to be gone from
        // the page.
        EXPECT_EQ(page->annotations().contains(annotation), !c.speakerRemoved);
        EXPECT_FALSE(QYLPDFValue::streamObject(annotation->objectForKey(QStringLiteral("Sound"))));
        EXPECT_FALSE(QFileInfo::exists(tmp));
        EXPECT_EQ(recordingsInTmp(), QStringList());
        EXPECT_EQ(QDir(resources).entryList(QDir::Files), resourcesBefore);
        // Both lists are searched, because a record left in either could bring the icon back
        // without its sound.
        EXPECT_FALSE(targets(v->undoManager()->undoRecords()).contains(annotation.get()));
        EXPECT_FALSE(targets(v->undoManager()->redoRecords()).contains(annotation.get()));
        EXPECT_FALSE(v->undoButtonEnabled());
        closeAlerts();
        window.reset();
        processEvents();
        SetUp();
    }
}

// Deleting a take must remove its own add record and no other. Two kept sounds recorded before it
// show whether their records survive, and in which order.
TEST_F(SoundRecordingPanel, DeleteThenUndoAndRedoBringNoSilentIconBack)
{
    RecordingViewer *v = openDocument();
    const std::shared_ptr<QYLPDFPage> page = v->currentPageView()->page();
    // Two kept sounds first: their records stay, in order.
    const std::shared_ptr<QYLPDFAnnotation> first = recordSound(v, QPointF(200, 300), 0);
    const std::shared_ptr<QYLPDFAnnotation> second = recordSound(v, QPointF(400, 300), 0);
    ASSERT_TRUE(first && second);
    const QList<const QYLPDFAnnotation *> before = targets(v->undoManager()->undoRecords());
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(before.contains(first.get()) && before.contains(second.get()));

    // Answer 2 is "Delete", so the sound is placed and recorded but not kept.
    const std::shared_ptr<QYLPDFAnnotation> deleted = recordSound(v, QPointF(300, 420), 2);
    ASSERT_TRUE(deleted);
    EXPECT_FALSE(page->annotations().contains(deleted));
    // Equal to the list from before the deleted sound: nothing of it is left, and the older
    // records are neither lost nor moved.
    EXPECT_EQ(targets(v->undoManager()->undoRecords()), before);
    EXPECT_TRUE(v->undoManager()->redoRecords().isEmpty());
    EXPECT_TRUE(v->undoButtonEnabled());
    EXPECT_FALSE(v->redoButtonEnabled());

    // Every undo, then every redo: the deleted sound never comes back; the kept ones do.
    while (v->undoManager()->canUndo()) {
        // The check follows each single step, so an icon that came back only for a moment would be
        // caught as well.
        v->undoManager()->undo();
        processEvents();
        EXPECT_FALSE(page->annotations().contains(deleted));
    }
    // Shows that the undo steps did work: the kept sound is gone for now, and the redo loop has to
    // restore it.
    EXPECT_FALSE(page->annotations().contains(first));
    EXPECT_FALSE(v->undoButtonEnabled());
    EXPECT_TRUE(v->redoButtonEnabled());
    while (v->undoManager()->canRedo()) {
        v->undoManager()->redo();
        processEvents();
        EXPECT_FALSE(page->annotations().contains(deleted));
    }
    EXPECT_TRUE(page->annotations().contains(first));
    EXPECT_TRUE(page->annotations().contains(second));
    // A full round of undo and redo ends with the same records in the same order.
    EXPECT_EQ(targets(v->undoManager()->undoRecords()), before);

    // Alone: the deleted sound's record was the only one, and the buttons follow.
    window.reset();
    processEvents();
    // A fresh viewer with an empty history: with no other records, removing the deleted sound's
    // must leave nothing to undo or redo and both buttons disabled.
    SetUp();
    v = openDocument();
    const std::shared_ptr<QYLPDFAnnotation> alone = recordSound(v, QPointF(300, 420), 2);
    ASSERT_TRUE(alone);
    EXPECT_FALSE(v->undoManager()->canUndo());
    EXPECT_FALSE(v->undoManager()->canRedo());
    EXPECT_FALSE(v->undoButtonEnabled());
    EXPECT_FALSE(v->redoButtonEnabled());
}

} // namespace
