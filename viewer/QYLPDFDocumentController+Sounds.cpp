// Sound annotations in the viewer: the record-or-import menu at the sound editor, one
// recording at a time behind the recording bar, the question whether to keep it, and the
// end of a recording (kept as the annotation's sound, or thrown away with the annotation);
// the play-time refresh over the shared player and the popover's close rule for a sound
// editor still waiting for its sound.
#include "viewer/QYLPDFDocumentController.h"

#include "annotations/editors/QYLSoundAnnotationEditor.h"
#include "foundation/QYLGlobalState.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/QYLActionSheet.h"
#include "widgets/ViewGeometry.h"
#include "foundation/QYLFileHelper.h"
#include "frame/UtilUI.h"
#include "model/QYLPDFDocument.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "platform/NotificationCenter.h"
#include "frame/QYLNavigationController.h"
#include "tools/QYLAudioImporter.h"
#include "tools/QYLRecordingOptionController.h"
#include "tools/QYLSoundPlayerController.h"
#include "widgets/VUQLoadingView.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QStandardPaths>

// Gets a sound annotation its sound, either by recording or by importing a picked audio file, and
// ends by finishing or cancelling the editor that asked. The menu choices remember that editor in
// m_audioRequestEditor, and the later steps look there before falling back to the active editor. A
// non-null m_recorderController means a recording runs; the save sheet, a microphone failure and
// the page layout all end it through endSoundRecording(), which stores or removes the annotation.
// An import goes from the file dialog through exportItem() to updateSoundAnnotation(), with
// failAudioExport() as the way out when a step fails.
void QYLPDFDocumentController::pageViewDoRecordAudio(QYLAnnotationEditor *editor)
{
    if (!editor) return;
    QPointer<QYLAnnotationEditor> target(editor);
    QPointer<QYLPDFDocumentController> self(this);
    QWidget *host = m_rootView ? m_rootView : this;
    auto *record = new BBMenuItem(QYLLocalized("Record"), [self, target] {
        if (!self || !target) return;
        self->m_audioRequestEditor = target;
        self->QYLRecordingOptionControllerDidStartRecord(target->annotation(), target->page(), self->m_currentPage);
    });
    auto *choose = new BBMenuItem(QYLLocalized("Choose Existing"), [self, target] {
        if (!self || !target) return;
        self->m_audioRequestEditor = target;
        self->QYLRecordingOptionControllerDidShowMusicLibrary(target->annotation(), target->page(), self->m_currentPage);
    });
    BBMenuItem::installMenuHandlerForObject(host);
    host->setFocus(Qt::OtherFocusReason);
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    menu.setMenuItems({ record, choose }, QYLEditMenu::ItemOwner::Menu);
    menu.setTargetRect(ViewGeometry::convertRect(editor->menuRect(), editor, host).toAlignedRect(), host);
    menu.setMenuVisible(true, true);
}

// The editor that made the request wins over the active one. The type test comes after that
// choice, so a request editor of another kind gives null and the active editor is not tried in its
// place.
QYLSoundAnnotationEditor *QYLPDFDocumentController::waitingSoundEditor() const
{
    QYLAnnotationEditor *editor = m_audioRequestEditor ? m_audioRequestEditor.data() : m_activeAnnotationEditor.data();
    return qobject_cast<QYLSoundAnnotationEditor *>(editor);
}

void QYLPDFDocumentController::QYLRecordingOptionControllerDidStartRecord(const std::shared_ptr<QYLPDFAnnotation> &annotation,
                                                                          const std::shared_ptr<QYLPDFPage> &page, qint64 pageNumber)
{
    // Must be set before the panel closes: the panel's destroyed handler cancels the asking editor
    // when it finds neither an answer nor a running recording.
    if (m_recordingOptionController) m_recordingOptionAnswered = true;
    closeRecordingOptionPanel();
    dismissViewerPopover(true);
    // The editor that placed this sound finishes once the recording runs, or goes with the
    // sound when nothing records.
    QYLSoundAnnotationEditor *waiting = waitingSoundEditor();
    // The editor is finished or cancelled here only if it holds this very annotation; another
    // sound editor that happens to be open is left alone.
    QPointer<QYLAnnotationEditor> editor(waiting && waiting->annotation() == annotation ? waiting : nullptr);
    // One recording at a time: one still running is kept first.
    if (m_recorderController) stopSoundRecording(false);
    auto *recorder = new QYLRecordingAudioController(this);
    recorder->setSoundAnnotation(annotation);
    recorder->setSoundPage(page);
    recorder->setSoundPageNumber(qint32(pageNumber));
    recorder->setDelegate(this);
    const QYLDocumentTabBarController *tabs = tabBarController();
    // The recording bar starts below the tab bar. The height is cut to whole pixels, so 44.5
    // becomes 44, and a missing or hidden tab bar gives 0.
    recorder->setTopPading(!tabs || tabs->isTabbarHiden() ? 0.0 : double(int(tabs->tabBarHeight())));
    recorder->setUndoManager(m_undoManager);
    // A recorder that does not start never reaches m_recorderController, so the rest of the viewer
    // goes on seeing no recording. The waiting editor is cancelled before the alert appears.
    if (!recorder->start(nullptr)) {
        recorder->deleteLater();
        if (editor) editor->doCancel(nullptr);
        UtilUI::displayAlertWithMessage(QYLLocalized("Could not record sound: no microphone is available, or it could not be opened."), 0);
        return;
    }
    // From here on the recording counts as running. The editor is finished last, so that whatever
    // doDone() sets off, such as the popover's close rule, already finds the recorder in place and
    // does not cancel the sound.
    m_recorderController = recorder;
    recorder->showRecodingIndicatorInView(m_rootView ? m_rootView : this);
    QYLGlobalState::shareState().setRecordingSound(true);
    if (editor) editor->doDone(nullptr);
}

// Reports from a recorder that is no longer the current one are dropped, so a late failure cannot
// end a newer recording. An open save question is closed first, as its answer no longer matters.
void QYLPDFDocumentController::recordingAudioDidFail(QYLRecordingAudioController *controller)
{
    if (!controller || controller != m_recorderController) return;
    if (m_soundSaveSheet) m_soundSaveSheet->dismiss();
    // What was recorded before the failure is kept; with nothing, the sound goes.
    const bool recorded = QFileInfo(controller->recordedTmpFile()).size() > 0;
    // Three outcomes follow: stored (kept), samples present but not stored (recorded without
    // kept), and no samples at all. Each has its own message below, so stopSoundRecording(), which
    // shows its own alert, is not used here.
    const bool kept = endSoundRecording(!recorded, true);
    UtilUI::displayAlertWithMessage(kept       ? QYLLocalized("The microphone stopped. The sound recorded until then is kept.")
                                    : recorded ? QYLLocalized("The sound could not be recorded.")
                                               : QYLLocalized("The microphone stopped. No sound was recorded."),
                                    0);
}

// Only asks the question; the recording runs on until an answer stops it. Without a controller the
// anchor is an empty rectangle, which showSoundSaveSheet() turns into a one-pixel pin at the
// host's top left corner.
void QYLPDFDocumentController::recordingAudioDidEditingFinish(QYLRecordingAudioController *controller)
{
    QWidget *host = m_rootView ? m_rootView : this;
    const QRect anchor = controller ? ViewGeometry::convertRect(QRectF(controller->rect()), controller, host).toAlignedRect() : QRect();
    showSoundSaveSheet(anchor);
}

void QYLPDFDocumentController::pageViewAskForSaveSoundAtPosition(QYLPDFPageView *pageView, const QPointF &position)
{
    QWidget *host = m_rootView ? m_rootView : this;
    // A point has no area to anchor a sheet, so it becomes a 1 by 1 rectangle. Rounding outwards
    // may widen it: without a page view, (10.4, 20.7) gives x 10 to 12 and y 20 to 22. Such a
    // position is then taken as it stands, in the host's coordinates.
    const QRectF at(position, QSizeF(1, 1));
    showSoundSaveSheet(pageView ? ViewGeometry::convertRect(at, pageView, host).toAlignedRect() : at.toAlignedRect());
}

void QYLPDFDocumentController::showSoundSaveSheet(const QRect &anchor)
{
    dismissViewerPopover(true);
    // At most one save question is open; a second request replaces the first instead of stacking
    // on it.
    if (m_soundSaveSheet) m_soundSaveSheet->dismiss();
    auto *sheet = new QYLActionSheet(QYLLocalized("Do you want to save this record?"), QString());
    sheet->setObjectName(QStringLiteral("SoundSaveSheet"));
    QPointer<QYLPDFDocumentController> self(this);
    // The indices 0, 1 and 2 must stay in step with soundSaveSheetAnswered(), which is reached
    // through the shared sheet handler by the tag. The guarded pointer lets the sheet outlive the
    // viewer.
    const auto answer = [self](int index) {
        if (self) self->actionSheetDidDismissWithButtonIndex(kSoundSaveSheetTag, index);
    };
    sheet->addButtonWithTitle(QYLLocalized("Accept"), QImage(), [answer] { answer(0); });
    sheet->addButtonWithTitle(QYLLocalized("Continue"), QImage(), [answer] { answer(1); });
    sheet->addButtonWithTitle(QYLLocalized("Delete"), QImage(), [answer] { answer(2); });
    m_soundSaveSheet = sheet;
    QWidget *host = m_rootView ? m_rootView : this;
    if (DeviceProfile::current().isPhone()) {
        sheet->showInView(host);
        return;
    }
    // The sheet needs a widget to point at, so a pin is laid over the anchor. It lets mouse events
    // through to what lies below, and it is deleted when the sheet is destroyed.
    auto *pin = new QWidget(host);
    pin->setObjectName(QStringLiteral("SoundSaveSheetPin"));
    pin->setAttribute(Qt::WA_TransparentForMouseEvents);
    pin->setGeometry(anchor.isEmpty() ? QRect(anchor.topLeft(), QSize(1, 1)) : anchor);
    pin->show();
    connect(sheet, &QObject::destroyed, pin, &QObject::deleteLater);
    sheet->presentFromPinView(pin, host, true);
}

void QYLPDFDocumentController::soundSaveSheetAnswered(int buttonIndex)
{
    // An answer that arrives once no recording runs does nothing.
    if (!m_recorderController) return;
    // Accept stores and Delete discards. Continue (1) matches neither branch, so the recording
    // simply goes on.
    if (buttonIndex == 0) stopSoundRecording(false);
    else if (buttonIndex == 2) stopSoundRecording(true);
}

// Does nothing when no recording runs, so callers such as the Sound tool need not check first.
// endSoundRecording() also returns false after a discard, hence the second test: the alert is for
// a sound that was meant to be kept and could not be.
void QYLPDFDocumentController::stopSoundRecording(bool discard)
{
    if (!m_recorderController) return;
    if (!endSoundRecording(discard, true) && !discard) UtilUI::displayAlertWithMessage(QYLLocalized("The sound could not be recorded."), 0);
}

// The common end of a recording: stop, then store or remove the annotation, redraw its page, and
// let the recorder go. Returns true only if the sound was stored, so a discard and a failed store
// look the same to the caller.
bool QYLPDFDocumentController::endSoundRecording(bool discard, bool redraw)
{
    if (!m_recorderController) return false;
    // The local pointer keeps the recorder within reach after the member is cleared below, while
    // its bar is hidden and its deletion is queued.
    QPointer<QYLRecordingAudioController> recorder = m_recorderController;
    // Stopping comes before the store, so the sound is saved from a finished recording and not
    // from one still being written.
    recorder->stopRecoding();
    bool stored = false;
    if (!discard) stored = recorder->QYLRecordingAudioControllerDidSaveSoundAnnotation();
    // A take that could not be stored (no samples, or the file could not be kept) goes as a
    // deleted one does: no speaker without sound stays, not even in the undo records.
    if (!stored) recorder->QYLRecordingAudioControllerDidCancelSoundAnnotation();
    // Only loaded views of the recorder's own page are redrawn. This has to follow the store or
    // the removal, or the page would be drawn with the annotation's former state.
    if (redraw)
        for (QYLPDFPageView *view : loadedPageViews())
            if (view && view->pageNumber() == recorder->soundPageNumber()) view->redrawGraphicAnnots();
    m_recorderController = nullptr;
    recorder->hideRecodingIndicator();
    recorder->deleteLater();
    QYLGlobalState::shareState().setRecordingSound(false);
    return stored;
}

// Keeps a running recording before the page layout changes. Without a recording the first test
// fails, so neither the store nor the alert is reached.
void QYLPDFDocumentController::saveSoundAnnotationIfNeed()
{
    // The pages are about to be laid out again (or left): no redraw.
    if (m_recorderController && !endSoundRecording(false, false))
        UtilUI::displayAlertWithMessage(QYLLocalized("The sound could not be recorded."), 0);
}

// ---- the record-or-pick panel ----------------------------------------------------------------

void QYLPDFDocumentController::showRecordingOptionPanel(QYLAnnotationEditor *editor)
{
    if (!editor) return;
    // A panel still open is closed before the new one takes over the shared members.
    closeRecordingOptionPanel();
    dismissViewerPopover(false);
    // The panel takes the place of the edit menu's choice.
    QYLEditMenu::sharedMenuController().setMenuVisible(false);
    auto *panel = new QYLRecordingOptionController;
    panel->setDelegate(this);
    panel->setSoundAnnotation(editor->annotation());
    panel->setSoundPage(editor->page());
    panel->setSoundPageNumber(qint32(m_currentPage));
    // Two members follow the same panel for different times. closeRecordingOptionPanel() clears
    // m_recordingOptionController at once, while m_recordingOptionPanel stays set until the panel
    // is destroyed, so the handler below can still tell that it speaks for the current panel.
    m_recordingOptionController = panel;
    m_recordingOptionPanel = panel;
    m_recordingOptionAnswered = false;
    m_recordingOptionModal = false;
    // Closed without a choice (a press outside, Escape, Cancel): the sound still waiting for
    // its sound goes with its editor.
    QPointer<QYLPDFDocumentController> self(this);
    QPointer<QYLAnnotationEditor> asking(editor);
    connect(panel, &QObject::destroyed, this, [self, asking, panel] {
        // The captured panel pointer is used for comparison only, as the object is already being
        // destroyed. If a newer panel has taken its place, the old one's end must not reset the
        // new one's state or cancel its editor.
        if (!self || self->m_recordingOptionPanel != panel) return;
        self->m_recordingOptionPanel = nullptr;
        self->m_recordingOptionModal = false;
        if (self->m_recordingOptionAnswered || self->m_recorderController) return;
        // An open file dialog also counts as a choice under way: its own answer decides what
        // becomes of the editor.
        if (asking && !self->m_mediaController) asking->doCancel(nullptr);
    });
    QWidget *host = m_rootView ? m_rootView : this;
    const QRect anchor = ViewGeometry::convertRect(editor->menuRect(), editor, host).toAlignedRect();
    // On a tablet the panel is a popover pointing at the sound's icon; elsewhere it is a modal
    // screen, which needs a Cancel button of its own.
    if (DeviceProfile::current().isTablet()) {
        auto *popover = new QYLPopoverController(panel);
        popover->setPopoverContentSize(QYLRecordingOptionController::kContentSize);
        popover->setDelegate(this);
        m_wepopoverController = popover;
        popover->presentPopoverFromRect(anchor, host, QYLPopoverController::ArrowAny, true);
        return;
    }
    auto *navigation = new QYLNavigationController(panel);
    auto *cancel = new QPushButton(QYLLocalized("Cancel"));
    cancel->setObjectName(QStringLiteral("RecordingOptionCancel"));
    connect(cancel, &QPushButton::clicked, this, [self] {
        // Closing from here leaves m_recordingOptionAnswered false, so the destroyed handler
        // treats it as no choice and cancels the asking editor.
        if (self) self->closeRecordingOptionPanel();
    });
    NavigationController::setLeftBarItem(panel, cancel);
    // Tells closeRecordingOptionPanel() to dismiss a modal screen and not a popover, so it has to
    // be set whenever the panel is presented this way.
    m_recordingOptionModal = true;
    presentModalViewController(navigation, true);
}

void QYLPDFDocumentController::closeRecordingOptionPanel()
{
    // Without an open panel this returns early and leaves a popover that belongs to something else
    // untouched.
    if (!m_recordingOptionController) return;
    // A choice reaches the viewer before the panel goes.
    if (m_recordingOptionModal) {
        m_recordingOptionModal = false;
        dismissModalViewControllerAnimated(true);
    } else {
        dismissViewerPopover(true);
    }
    m_recordingOptionController = nullptr;
}

// ---- audio import ---------------------------------------------------------------------------

void QYLPDFDocumentController::QYLRecordingOptionControllerDidShowMusicLibrary(const std::shared_ptr<QYLPDFAnnotation> &,
                                                                               const std::shared_ptr<QYLPDFPage> &, qint64)
{
    // As with recording, the answer is noted before the panel closes, or the panel's end would
    // cancel the editor that is about to receive the file.
    if (m_recordingOptionController) m_recordingOptionAnswered = true;
    closeRecordingOptionPanel();
    dismissViewerPopover(true);
    if (m_mediaController) m_mediaController->close();
    // The music folder may be unknown or not exist on this machine; the dialog then starts in the
    // home folder.
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    auto *dialog = new QFileDialog(window(), QYLLocalized("Choose Existing"), QDir(music).exists() ? music : QDir::homePath(),
                                   QYLLocalized("Audio files") +
                                       QStringLiteral(" (*.mp3 *.m4a *.aac *.wav *.aif *.aiff *.flac *.ogg *.oga *.opus *.wma *.au);;") +
                                       QYLLocalized("All files") + QStringLiteral(" (*)"));
    dialog->setObjectName(QStringLiteral("MusicPicker"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QYLPDFDocumentController> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString &path) {
        if (self) self->mediaPickerDidPickMediaItems(path);
    });
    connect(dialog, &QDialog::rejected, this, [self] {
        if (self) self->mediaPickerDidCancel();
    });
    m_mediaController = dialog;
    // open() returns at once, so the result arrives later through the two signals connected above.
    // The dialog deletes itself when it closes.
    dialog->open();
}

void QYLPDFDocumentController::mediaPickerDidPickMediaItems(const QString &path)
{
    if (m_mediaController) m_mediaController->close();
    m_mediaController = nullptr;
    if (path.isEmpty()) return;
    // False means that the import never began and no callback will come, so the failure is
    // reported here. Once an import has started, its callback reports the outcome.
    if (!exportItem(path)) failAudioExport(m_audioRequestEditor ? m_audioRequestEditor : m_activeAnnotationEditor);
}

void QYLPDFDocumentController::mediaPickerDidCancel()
{
    // Cleared before the panel returns: the panel's destroyed handler does not cancel the editor
    // while a media controller is set, so a stale value would leave an abandoned sound behind.
    m_mediaController = nullptr;
    // The choice again, at the icon: the record-or-pick panel.
    if (QYLSoundAnnotationEditor *editor = waitingSoundEditor()) showRecordingOptionPanel(editor);
}

bool QYLPDFDocumentController::exportItem(const QString &path)
{
    QYLAnnotationEditor *asking = m_audioRequestEditor ? m_audioRequestEditor.data() : m_activeAnnotationEditor.data();
    // Held as a guarded pointer because the conversion ends later, and the user may have closed
    // the editor by then.
    QPointer<QYLAnnotationEditor> editor(qobject_cast<QYLSoundAnnotationEditor *>(asking));
    if (!editor) return false;
    auto *importer = new QYLAudioImporter(this);
    closeLoadingView();
    VUQLoadingView *loading = VUQLoadingView::initWithActivityIndicatorTitle(QYLLocalized("Loading audio..."), window());
    m_loadingView = loading;
    loading->setObjectName(QStringLiteral("AudioImportLoadingView"));
    loading->show();
    QPointer<QYLPDFDocumentController> self(this);
    QPointer<QYLAudioImporter> guard(importer);
    // An empty path is how the importer reports a failed conversion. It is released with
    // deleteLater() because its own code is still running while it makes this call.
    const bool started = importer->start(path, [self, editor, guard](const QString &converted) {
        if (guard) guard->deleteLater();
        if (!self) return;
        if (converted.isEmpty()) self->failAudioExport(editor);
        else self->updateSoundAnnotation(converted, editor);
    });
    // The start was refused, so the importer and the loading view are removed here; the false
    // result leaves the alert to the caller.
    if (!started) {
        importer->deleteLater();
        closeLoadingView();
        m_loadingView = nullptr;
    }
    return started;
}

void QYLPDFDocumentController::updateSoundAnnotation(const QString &convertedPath, QPointer<QYLAnnotationEditor> editor)
{
    auto *sound = qobject_cast<QYLSoundAnnotationEditor *>(editor.data());
    const std::shared_ptr<QYLPDFPage> page = sound ? sound->page() : nullptr;
    const std::shared_ptr<QYLPDFDocument> document = page ? page->document() : nullptr;
    // One test covers an editor that has gone, one that is no sound editor, a page that is missing
    // and a page without a document, since each leaves the document null.
    if (!document) {
        failAudioExport(editor);
        return;
    }
    const QString folder = document->resourcePath();
    QDir().mkpath(folder);
    const QString target = QDir(folder).filePath(QYLFileHelper::randomFileNameWithExtension(QStringLiteral("au")));
    // Measured before the move, because afterwards nothing is left at the converted path.
    const qint64 size = QFileInfo(convertedPath).size();
    bool moved = QFile::rename(convertedPath, target);
    // If the rename reports failure, a copy is tried. A converted file that cannot be removed
    // afterwards does not fail the import.
    if (!moved && QFile::copy(convertedPath, target)) {
        QFile::remove(convertedPath);
        moved = true;
    }
    // The order of the tests matters: the editor is handed the file only when it is in place and
    // not empty. If any test fails, a file already moved is deleted again, so the document's
    // folder keeps no sound without an annotation.
    if (!moved || size <= 0 ||
        !sound->editorSaveRecordAudioWithData(target, QYLPDFPage::soundDictionaryWithLength(size, QStringLiteral("Signed"),
                                                                                            QYLAudioImporter::kSampleRate))) {
        if (moved) QFile::remove(target);
        failAudioExport(editor);
        return;
    }
    // The editor has finished with the new sound: nothing is cancelled.
    closeLoadingView();
    m_loadingView = nullptr;
}

// May be called when nothing is showing, so the failure and success paths both use it without
// checking.
void QYLPDFDocumentController::closeLoadingView()
{
    if (auto *loading = qobject_cast<VUQLoadingView *>(m_loadingView.data())) loading->dismissWithClickedButtonIndex(0, false);
    m_loadingView = nullptr;
}

void QYLPDFDocumentController::failAudioExport(QPointer<QYLAnnotationEditor> editor)
{
    closeLoadingView();
    m_loadingView = nullptr;
    // The editor may have gone during the import. The user is told of the failure in either case.
    if (editor) editor->doCancel(nullptr);
    UtilUI::displayAlertWithMessage(QYLLocalized("Can't export audio item"), 0);
}

// ---- playback and the popover -----------------------------------------------------------------

void QYLPDFDocumentController::timerFired(QTimer *timer)
{
    // The time comes from the player at each tick and is not counted here, so the display cannot
    // drift from the playback.
    const double remaining = QYLSoundPlayerController::shareInstance().remainingTime();
    // At the end the timer stops itself, and the toolbar is set to exactly 0 even if the last
    // reading was slightly negative.
    if (remaining <= 0) {
        if (timer) timer->stop();
        if (m_annotToolbar) m_annotToolbar->updatePlayTime(0);
        return;
    }
    if (m_annotToolbar) m_annotToolbar->updatePlayTime(remaining);
}

void QYLPDFDocumentController::audioPlayerDidFinishPlaying(bool)
{
    // The success flag is ignored: listeners are told that playback is over, whether it ended well
    // or not.
    NotificationCenter::defaultCenter().post(QStringLiteral("FINISH_PLAY_SOUND"));
}

bool QYLPDFDocumentController::popoverControllerShouldDismissPopover(QYLPopoverController *)
{
    // Dismissal is never refused. A sound editor that is active while nothing records is still
    // without its sound, so it is cancelled with the popover; during a recording it is left alone.
    if (auto *sound = qobject_cast<QYLSoundAnnotationEditor *>(m_activeAnnotationEditor.data()); sound && !m_recorderController)
        sound->doCancel(nullptr);
    return true;
}
