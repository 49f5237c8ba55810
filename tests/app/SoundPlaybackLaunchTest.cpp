// A sound annotation played in the launched application, with real events and a fake sound
// output: a click on the speaker opens its editor, the edit menu's "Play" starts the sound
// and shows the player bar with the remaining time; the bar's stop button, or the end of the
// sound, takes the bar away and resets the play button.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "SoundOutputFake.h"
#include "TestSupport.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLSoundAnnotationEditor.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/ViewGeometry.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTest>

class SoundPlaybackLaunchTest : public LaunchFixture {
protected:
    // A library document whose page holds a speaker at (300, 600) with a short A-law sound.
    QYLPDFPageView *openDocument()
    {
        PdfFixtures::PdfBuilder b;
        const int stream = b.addStream("/Type /Sound /R 8000 /E /ALaw /C 1 /B 8", QByteArray("\xD5\x55", 2).repeated(4000));
        PdfFixtures::DocumentSpec spec;
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Sound /Rect [288 588 312 612] /NM (snd) /Sound " + PdfFixtures::ref(stream) + " >>";
        const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Sounds.pdf"));
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec, b));
        if (!openFromHome(QStringLiteral("Sounds.pdf"))) return nullptr;
        return settledPageView();
    }
    // Clicks the speaker and then "Play" in its editor's menu; the sound editor, or null.
    QYLSoundAnnotationEditor *playFromMenu(QYLPDFPageView *pv)
    {
        clickPagePoint(pv, QPointF(300, 600));
        QYLSoundAnnotationEditor *editor = nullptr;
        EXPECT_TRUE(TestSupport::waitFor([&] {
            processEvents();
            return (editor = qobject_cast<QYLSoundAnnotationEditor *>(openedViewer()->activeAnnotationEditor())) != nullptr;
        }, 3000));
        QAbstractButton *play = nullptr;
        EXPECT_TRUE(TestSupport::waitFor([&] { return (play = menuButton(QStringLiteral("Play"))) != nullptr; }, 3000));
        if (!editor || !play) return nullptr;
        QTest::mouseClick(play, Qt::LeftButton);
        processEvents();
        return editor;
    }
    SoundOutputFakeScope sound;
};

TEST_F(SoundPlaybackLaunchTest, PlayShowsTheBarWithTheTimeAndTheEndOrStopResetsTheButton)
{
    sound.state.duration = 75.9;
    launch();
    QYLPDFPageView *pv = openDocument();
    ASSERT_TRUE(pv);
    QYLSoundPlayerController &player = QYLSoundPlayerController::shareInstance();
    for (bool byStopButton : { false, true }) {
        QYLSoundAnnotationEditor *editor = playFromMenu(pv);
        ASSERT_TRUE(editor) << byStopButton;
        QPointer<QAbstractButton> button = editor->annotPropertiesToolbar()->soundButton();
        ASSERT_TRUE(button);
        EXPECT_TRUE(button->isChecked());
        ASSERT_TRUE(player.isPlaying());
        ASSERT_TRUE(player.controlView());
        EXPECT_TRUE(player.controlView()->isVisible());
        EXPECT_EQ(player.controlView()->window(), pv->window());
        EXPECT_EQ(player.controlView()->size(), QSize(80, 80));
        EXPECT_EQ(player.timeRemainLabel()->text(), QStringLiteral("01:15"));
        QFile played(sound.state.played.value(byStopButton ? 1 : 0));
        ASSERT_TRUE(played.open(QIODevice::ReadOnly));
        EXPECT_EQ(played.read(4), QByteArray(".snd"));

        QPointer<QWidget> bar = player.controlView();
        if (byStopButton) QTest::mouseClick(player.stopButton(), Qt::LeftButton);
        else sound.current()->finish();
        EXPECT_TRUE(TestSupport::waitFor([&] { processEvents(); return !bar && (!button || !button->isChecked()); }, 2000)) << byStopButton;
        EXPECT_FALSE(player.isPlaying());
        if (QYLAnnotationEditor *open = openedViewer()->activeAnnotationEditor()) open->doDone(nullptr);
        processEvents(100);
    }
}
