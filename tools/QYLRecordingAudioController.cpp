/*
 * Captures sound into a temporary file, then either turns that file into the "Sound" stream of an
 * annotation or discards both. A take runs through start(), stopRecoding() and then the save or
 * the cancel method; a click on the button only reports to the delegate and leaves the recorder
 * running. The path in m_recordedTmpFile links these steps, as it outlives the recorder. Saving
 * measures the file as it stands on disk, so the recorder has to be stopped first.
 */
#include "tools/QYLRecordingAudioController.h"
#include "platform/AppPaths.h"

#include "foundation/QYLFileHelper.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "annotations/editors/QYLUndoManager.h"
#include "tools/QYLAudioRecorder.h"
#include "widgets/QYLNamedImage.h"

#include <QDateTime>
#include <QTimeZone>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QIcon>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVBoxLayout>

QYLRecordingAudioController::QYLRecordingAudioController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RecordingAudioBar"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stopButton = new QToolButton(this);
    m_stopButton->setObjectName(QStringLiteral("RecordingStopButton"));
    m_stopButton->setToolTip(tr("Stop recording"));
    m_stopButton->setAutoRaise(true);
    m_stopButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_stopButton->setIcon(QIcon(QYLNamedImage::pathForName(QStringLiteral("recording"))));
    m_stopButton->setIconSize(QSize(40, 40));
    m_stopButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    m_stopButton->setFixedSize(40, 40);
    // Window opacity works only for top-level windows, so a bar inside a view needs an effect;
    // alpha() reads the value back from it.
    auto *opacity = new QGraphicsOpacityEffect(this);
    opacity->setOpacity(kAlpha);
    setGraphicsEffect(opacity);
    layout->addWidget(m_stopButton);
    connect(m_stopButton, &QToolButton::clicked, this, [this] { doStopRecord(); });
    updateLayout(false);
}

QYLRecordingAudioController::~QYLRecordingAudioController()
{
    // Cleared first, so nothing set off by stopping can reach the delegate from a bar that is
    // being destroyed.
    m_delegate = nullptr;
    stopRecoding();
}

void QYLRecordingAudioController::updateLayout(bool animated)
{
    // The padding loses its fraction before the margin is added: 64.7 gives y = 74.
    const QRect target(10, int(m_topPading) + 10, 40, 40);
    if (!animated) {
        setGeometry(target);
        return;
    }
    // Without a start value the animation begins at the current geometry. It deletes itself at the
    // end, or goes with the bar if that dies earlier.
    auto *animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(250);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QYLRecordingAudioController::showRecodingIndicatorInView(QWidget *view)
{
    if (!view) return;
    // setParent() hides the widget and positions are relative to the parent, so placing, showing
    // and raising all come after it.
    setParent(view);
    updateLayout(false);
    show();
    raise();
}

void QYLRecordingAudioController::hideRecodingIndicator()
{
    hide();
    // From here the view no longer deletes the bar with its children; whoever holds the pointer
    // must.
    setParent(nullptr);
}

bool QYLRecordingAudioController::start(QObject *)
{
    stopRecoding();
    // Milliseconds since 1 January 2001, as the temporary recordings have always been named.
    static const qint64 referenceMs = QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    // A double holds this count exactly, so "%.0f" prints whole milliseconds: one day after the
    // reference gives 86400000.caf.
    const double ms = double(QDateTime::currentMSecsSinceEpoch() - referenceMs);
    // The application's own temporary folder, not the machine's shared one: a name anyone can
    // predict there could be taken first by another user.
    const QString folder = AppPaths::tmp();
    QDir().mkpath(folder);
    m_recordedTmpFile = QDir(folder).filePath(QString::asprintf("%.0f.%s", ms, "caf"));
    m_recorder = QYLAudioRecorder::make();
    if (!m_recorder || !m_recorder->start(m_recordedTmpFile)) {
        // The recorder goes before its file, since some platforms refuse to delete a file that is
        // still open.
        m_recorder.reset();
        QFile::remove(m_recordedTmpFile);
        return false;
    }
    QPointer<QYLRecordingAudioController> self(this);
    m_recorder->setFailureHandler([self] {
        // Told after the recorder's own call has returned: the delegate may drop it.
        QMetaObject::invokeMethod(
            self,
            [self] {
                // The take may have been stopped while this call was queued; m_recorder is then
                // null and the delegate hears nothing.
                if (!self || !self->m_recorder) return;
                self->stopRecoding();
                // Comes last, with the recorder already gone, so the delegate can cancel the take
                // or delete the bar from here.
                if (self->m_delegate) self->m_delegate->recordingAudioDidFail(self);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void QYLRecordingAudioController::doStopRecord(QObject *)
{
    if (m_delegate) m_delegate->recordingAudioDidEditingFinish(this);
}

void QYLRecordingAudioController::stopRecoding()
{
    // Makes repeated calls harmless: start(), the failure handler and the destructor all call this
    // without checking.
    if (!m_recorder) return;
    m_recorder->stop();
    m_recorder.reset();
}

double QYLRecordingAudioController::alpha() const
{
    const auto *opacity = qobject_cast<const QGraphicsOpacityEffect *>(graphicsEffect());
    return opacity ? opacity->opacity() : 1.0;
}

bool QYLRecordingAudioController::isRecording() const { return m_recorder && m_recorder->isRecording(); }

bool QYLRecordingAudioController::QYLRecordingAudioControllerDidSaveSoundAnnotation()
{
    const std::shared_ptr<QYLPDFDocument> document = m_soundPage ? m_soundPage->document() : nullptr;
    // Zero for a missing file, so a take that never started is turned down below like an empty
    // one.
    const qint64 size = QFileInfo(m_recordedTmpFile).size();
    if (!document || !m_soundAnnotation || m_recordedTmpFile.isEmpty() || size <= 0) {
        if (!m_recordedTmpFile.isEmpty()) QFile::remove(m_recordedTmpFile);
        return false;
    }
    const QString folder = document->resourcePath();
    QDir().mkpath(folder);
    const QString target = QDir(folder).filePath(QYLFileHelper::randomFileNameWithExtension(QStringLiteral("au")));
    // The temporary folder may be another file system: copy, then remove.
    if (!QFile::rename(m_recordedTmpFile, target)) {
        const bool copied = QFile::copy(m_recordedTmpFile, target);
        QFile::remove(m_recordedTmpFile);
        if (!copied) return false;
    }
    // The size was taken before the move and still holds. At one byte per A-law sample, 24000
    // bytes are 3 seconds.
    const QVariantMap dictionary = QYLPDFPage::soundDictionaryWithLength(size, QStringLiteral("ALaw"), kSampleRate);
    const QYLStreamObjectPtr stream = m_soundPage->addStreamObjectWithDataAtPath(target, dictionary);
    if (!stream) {
        // No stream refers to the moved file, so it would stay in the resource folder unused.
        QFile::remove(target);
        return false;
    }
    // The stream and the change mark are set before updateAnnotation(), so the page receives the
    // finished annotation.
    m_soundAnnotation->setObject(QYLPDFValue::fromObject(stream), QStringLiteral("Sound"));
    m_soundAnnotation->setHasChange(true);
    m_soundPage->updateAnnotation(m_soundAnnotation);
    return true;
}

void QYLRecordingAudioController::QYLRecordingAudioControllerDidCancelSoundAnnotation()
{
    if (m_soundPage && m_soundAnnotation) m_soundPage->removeAnnotation(m_soundAnnotation);
    // Runs after the removal, so a record added by the removal itself would be dropped too. An
    // expired manager is skipped.
    if (const std::shared_ptr<QYLUndoManager> manager = m_undoManager.lock(); manager && m_soundAnnotation)
        manager->removeRecordsWithTarget(m_soundAnnotation);
    if (!m_recordedTmpFile.isEmpty()) QFile::remove(m_recordedTmpFile);
}
