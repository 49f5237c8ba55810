// Sound annotations in the viewer: the record-or-import menu at the sound editor, one
// recording at a time behind the recording bar, the question whether to keep it, and the
// end of a recording (kept as the annotation's sound, or thrown away with the annotation).
#include "viewer/QYLPDFDocumentController.h"

#include "annotations/QYLSoundAnnotationEditor.h"
#include "foundation/QYLGlobalState.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "viewer/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/QYLActionSheet.h"
#include "widgets/ViewGeometry.h"

void QYLPDFDocumentController::pageViewDoRecordAudio(QYLAnnotationEditor *editor)
{
    if (!editor) return;
    QPointer<QYLAnnotationEditor> target(editor);
    QPointer<QYLPDFDocumentController> self(this);
    QWidget *host = m_rootView ? m_rootView : this;
    auto *record = new BBMenuItem(QYLLocalized("Record"), [self, target] {
        if (!self || !target) return;
        self->QYLRecordingOptionControllerDidStartRecord(target->annotation(), target->page(), self->m_currentPage);
        if (target) target->doDone(nullptr);
    }, host);
    auto *choose = new BBMenuItem(QYLLocalized("Choose Existing"), [self, target] {
        if (!self || !target) return;
        self->QYLRecordingOptionControllerDidShowMusicLibrary(target->annotation(), target->page(), self->m_currentPage);
    }, host);
    BBMenuItem::installMenuHandlerForObject(host);
    host->setFocus(Qt::OtherFocusReason);
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    menu.setMenuItems({ record, choose });
    menu.setTargetRect(ViewGeometry::convertRect(editor->menuRect(), editor, host).toAlignedRect(), host);
    menu.setMenuVisible(true, true);
}

void QYLPDFDocumentController::QYLRecordingOptionControllerDidStartRecord(const std::shared_ptr<QYLPDFAnnotation> &annotation,
                                                                          const std::shared_ptr<QYLPDFPage> &page, qint64 pageNumber)
{
    dismissViewerPopover(true);
    // One recording at a time: one still running is kept first.
    if (m_recorderController) stopSoundRecording(false);
    auto *recorder = new QYLRecordingAudioController(this);
    recorder->setSoundAnnotation(annotation);
    recorder->setSoundPage(page);
    recorder->setSoundPageNumber(qint32(pageNumber));
    recorder->setDelegate(this);
    const QYLDocumentTabBarController *tabs = tabBarController();
    recorder->setTopPading(!tabs || tabs->isTabbarHiden() ? 0.0 : double(int(tabs->tabBarHeight())));
    m_recorderController = recorder;
    recorder->showRecodingIndicatorInView(m_rootView ? m_rootView : this);
    recorder->start(nullptr);
    QYLGlobalState::shareState().setRecordingSound(true);
}

void QYLPDFDocumentController::recordingAudioDidEditingFinish(QYLRecordingAudioController *controller)
{
    QWidget *host = m_rootView ? m_rootView : this;
    const QRect anchor = controller ? ViewGeometry::convertRect(QRectF(controller->rect()), controller, host).toAlignedRect() : QRect();
    showSoundSaveSheet(anchor);
}

void QYLPDFDocumentController::pageViewAskForSaveSoundAtPosition(QYLPDFPageView *pageView, const QPointF &position)
{
    QWidget *host = m_rootView ? m_rootView : this;
    const QRectF at(position, QSizeF(1, 1));
    showSoundSaveSheet(pageView ? ViewGeometry::convertRect(at, pageView, host).toAlignedRect() : at.toAlignedRect());
}

void QYLPDFDocumentController::showSoundSaveSheet(const QRect &anchor)
{
    dismissViewerPopover(true);
    if (m_soundSaveSheet) m_soundSaveSheet->dismiss();
    auto *sheet = new QYLActionSheet(QYLLocalized("Do you want to save this record?"), QString());
    sheet->setObjectName(QStringLiteral("SoundSaveSheet"));
    QPointer<QYLPDFDocumentController> self(this);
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
    if (buttonIndex == 0) stopSoundRecording(false);
    else if (buttonIndex == 2) stopSoundRecording(true);
}

void QYLPDFDocumentController::stopSoundRecording(bool discard)
{
    if (!m_recorderController) return;
    QPointer<QYLRecordingAudioController> recorder = m_recorderController;
    recorder->stopRecoding();
    if (discard) recorder->QYLRecordingAudioControllerDidCancelSoundAnnotation();
    else recorder->QYLRecordingAudioControllerDidSaveSoundAnnotation();
    for (QYLPDFPageView *view : loadedPageViews())
        if (view && view->pageNumber() == recorder->soundPageNumber()) view->redrawGraphicAnnots();
    m_recorderController = nullptr;
    recorder->hideRecodingIndicator();
    recorder->deleteLater();
    QYLGlobalState::shareState().setRecordingSound(false);
}

void QYLPDFDocumentController::saveSoundAnnotationIfNeed()
{
    if (!m_recorderController) return;
    QPointer<QYLRecordingAudioController> recorder = m_recorderController;
    recorder->stopRecoding();
    recorder->QYLRecordingAudioControllerDidSaveSoundAnnotation();
    m_recorderController = nullptr;
    recorder->hideRecodingIndicator();
    recorder->deleteLater();
    QYLGlobalState::shareState().setRecordingSound(false);
}

void QYLPDFDocumentController::QYLRecordingOptionControllerDidShowMusicLibrary(const std::shared_ptr<QYLPDFAnnotation> &,
                                                                               const std::shared_ptr<QYLPDFPage> &, qint64)
{
    dismissViewerPopover(true);
}
