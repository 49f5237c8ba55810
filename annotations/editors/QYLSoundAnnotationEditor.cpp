/*
 * Places a sound annotation's icon, stores the sound delivered for it and plays that sound.
 * m_startPoint, the icon's centre in editor coordinates, is set by a tap or pan, and
 * updateAnnotationData derives "Rect" from it. Playback runs from doPlaySound through
 * playSoundFileAtPath to startPlaying, with a download in between when the file is not local yet.
 * From then on a timer drives timerFired until no time remains.
 */
#include "annotations/editors/QYLSoundAnnotationEditor.h"

#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/drawers/QYLIconDrawers.h"
#include "frame/UtilUI.h"
#include "platform/QYLLocalized.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "PDFEngines/QYLURLAdditions.h"
#include "store/QYLFileManager.h"
#include "tools/QYLSoundPlayerController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "widgets/VUQLoadingView.h"

#include <QFileInfo>
#include <QUrl>

void QYLSoundAnnotationEditor::updateAnnotationData()
{
    if (!annotation()) return;
    QSizeF size = QYLSoundDrawer::speakerImage().deviceIndependentSize();
    // Without a usable image the icon counts as 24 by 24, so "Rect" does not collapse to nothing.
    if (size.isEmpty()) size = QSizeF(24, 24);
    // Two opposite corners are converted and then normalized, as the page's y axis may run the
    // other way. A 24 by 24 icon centred on (100, 100) gives the corners (88, 88) and (112, 112).
    const QPointF a = convertToPagePoint(m_startPoint - QPointF(size.width() / 2, size.height() / 2));
    const QPointF b = convertToPagePoint(m_startPoint + QPointF(size.width() / 2, size.height() / 2));
    const QRectF rect = QRectF(a, b).normalized();
    annotation()->setObject(QYLRectToNumberArray(QRectF(float(rect.x()), float(rect.y()), float(rect.width()), float(rect.height()))),
                            QStringLiteral("Rect"));
}

void QYLSoundAnnotationEditor::placeAt(const QPointF &location)
{
    // The order matters: "Rect" is computed from m_startPoint, and it is in place before the
    // annotation is announced.
    m_startPoint = location;
    updateAnnotationData();
    editorDidCreateAnnotation(this);
    editorDidUpdateAnnotation(this, 1);
}

void QYLSoundAnnotationEditor::onTap(const QPointF &location)
{
    if (m_editorState != 0) {
        QYLAnnotationEditor::onTap(location);
        return;
    }
    placeAt(location);
    // Set directly: the annotation stays new until its commit adds it.
    m_editorState = 1;
    // Asked for last, when the icon is placed and the editor already counts as editing.
    editorRecordAudio(this);
}

void QYLSoundAnnotationEditor::dragging(PanPhase phase, const QPointF &location, const QPointF &translation)
{
    if (m_isLocked) return;
    if (phase == PanPhase::Began) {
        // The state stays 0 for the rest of this pan, so its movement is ignored below; only its
        // end switches to editing.
        if (m_editorState == 0) {
            placeAt(location);
            editorRecordAudio(this);
            return;
        }
        // An editor opened on an existing annotation has had no tap to set the point, so the
        // centre of the menu rectangle stands in for it.
        if (m_startPoint.isNull()) m_startPoint = menuRect().center();
        m_originStartPoint = m_startPoint;
        beginResizeOrMoving();
        return;
    }
    if (phase == PanPhase::Changed) {
        if (m_editorState != 1) return;
        // Counted from where the pan began, so the translation must be the total so far, not the
        // last step.
        m_startPoint = m_originStartPoint + translation;
        resizeOrMovingAnnotation(true);
        return;
    }
    // Only a pan that began in editing called beginResizeOrMoving, so only that one is closed
    // here. The pan that placed a new icon just changes the state.
    if (m_editorState == 1) endResizeOrMoving();
    m_editorState = 1;
}

void QYLSoundAnnotationEditor::editorRecordAudio(QYLAnnotationEditor *editor)
{
    if (QYLPDFDocumentController *controller = documentController()) controller->pageViewDoRecordAudio(editor);
}

bool QYLSoundAnnotationEditor::editorSaveRecordAudioWithData(const QString &path, const QVariantMap &soundDict)
{
    const std::shared_ptr<QYLPDFPage> pg = page();
    if (!pg || !annotation()) return false;
    const QYLStreamObjectPtr stream = pg->addStreamObjectWithDataAtPath(path, soundDict);
    if (!stream) return false;
    // Reached only once the page has returned a stream; before that the annotation is untouched,
    // so a failure leaves its old "Sound" in place.
    annotation()->setObject(QYLPDFValue::fromObject(stream), QStringLiteral("Sound"));
    editorDidUpdateAnnotation(this, 2);
    editorDidFinishEditing(this, true);
    return true;
}

bool QYLSoundAnnotationEditor::doPlaySound(QObject *)
{
    const std::shared_ptr<QYLPDFPage> pg = page();
    if (!pg || !annotation()) return false;
    // The indirect object itself is needed, not just its value: extractStream takes it, and its
    // data later describes the samples to the player.
    const QYLIndirectObjectPtr sound = QYLPDFValue::indirectObject(annotation()->objectForKey(QStringLiteral("Sound")));
    if (!sound) return false;
    const QString path = pg->extractStream(sound);
    if (path.isEmpty()) return false;
    if (!QFileInfo(path).isFile()) {
        UtilUI::displayAlertWithMessage(QYLLocalized("An error occured when loading sound"), 0);
        return false;
    }
    return playSoundFileAtPath(path, sound->objectData());
}

bool QYLSoundAnnotationEditor::playSoundFileAtPath(const QString &path, const QVariant &streamDictionary)
{
    const QUrl url = QUrl::fromLocalFile(path);
    if (iCloudExtension::isDownloaded(url)) return startPlaying(path, streamDictionary);
    VUQLoadingView *loading = VUQLoadingView::initWithActivityIndicatorTitle(QYLLocalized("Downloading from iCloud..."), window());
    loading->setObjectName(QStringLiteral("SoundDownloadLoadingView"));
    loading->show();
    // The download may end after the editor or the panel is gone, so the callback holds both
    // weakly and tests each before use.
    QPointer<QYLSoundAnnotationEditor> self(this);
    QPointer<VUQLoadingView> panel(loading);
    QYLFileManager::requestDownloadFileAt(url, [self, panel, path, streamDictionary](const QYLError &error) {
        if (panel) panel->close();
        if (!error.isNull()) {
            UtilUI::displayAlertWithMessage(
                QYLLocalized("Error when downloading sound file from iCloud. Please make sure that you are connecting to the Internet"), 0);
            // The caller was already told true when the download started, so the play button has
            // to be refreshed from here.
            if (self && self->annotPropertiesToolbar()) self->annotPropertiesToolbar()->updateSoundPlayButton();
            return;
        }
        if (self) self->startPlaying(path, streamDictionary);
    });
    return true;
}

bool QYLSoundAnnotationEditor::startPlaying(const QString &path, const QVariant &streamDictionary)
{
    QYLSoundPlayerController &player = QYLSoundPlayerController::shareInstance();
    const QString playable = player.playableFileForSound(path, streamDictionary);
    if (playable.isEmpty()) {
        UtilUI::displayAlertWithMessage(QYLLocalized("An error occured when loading sound"), 0);
        if (QYLAnnotToolbarController *toolbar = annotPropertiesToolbar()) toolbar->updateSoundPlayButton();
        return false;
    }
    QYLPDFDocumentController *controller = documentController();
    QWidget *host = controller ? (controller->rootView() ? controller->rootView() : static_cast<QWidget *>(controller)) : nullptr;
    // The height is cut to whole points: a tab bar of 44.5 counts as 44, which puts the player at
    // y = 109.
    const double top = controller ? double(int(controller->tabBarVisibleHeight())) : 0;
    player.showInView(host, QPointF(65, top + 65));
    player.startPlayingSoundAtURL(playable);
    // One timer serves every playback of this editor; starting it while it runs only begins a new
    // interval.
    if (!m_playbackTimer) {
        m_playbackTimer = new QTimer(this);
        m_playbackTimer->setInterval(500);
        connect(m_playbackTimer, &QTimer::timeout, this, [this] { timerFired(); });
    }
    m_playbackTimer->start();
    return true;
}

void QYLSoundAnnotationEditor::doStopSound(QObject *) { QYLSoundPlayerController::shareInstance().stop(); }

void QYLSoundAnnotationEditor::timerFired()
{
    const double remaining = QYLSoundPlayerController::shareInstance().remainingTime();
    QYLAnnotToolbarController *toolbar = annotPropertiesToolbar();
    // Stops the polling when the sound is over; startPlaying starts the same timer again for the
    // next one.
    if (remaining <= 0) {
        if (m_playbackTimer) m_playbackTimer->stop();
        if (toolbar) toolbar->updatePlayTime(0);
        return;
    }
    if (toolbar) toolbar->updatePlayTime(remaining);
}
