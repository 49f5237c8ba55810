#pragma once
// The recording bar: while a sound is recorded for a sound annotation, a 40 x 40 stop button
// floats near the top left of the viewer. It records (QYLAudioRecorder) into a temporary
// file; its stop button asks the delegate (the viewer), which then tells it to keep the
// recording as the annotation's sound stream or to throw it and the annotation away.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class QToolButton;
class QYLAudioRecorder;
class QYLUndoManager;
class QYLPDFAnnotation;
class QYLPDFPage;
class QYLRecordingAudioController;

class QYLRecordingAudioControllerDelegate {
public:
    virtual ~QYLRecordingAudioControllerDelegate() = default;
    virtual void recordingAudioDidEditingFinish(QYLRecordingAudioController *controller) = 0;
    // The recorder failed while it ran; nothing more is recorded.
    virtual void recordingAudioDidFail(QYLRecordingAudioController *controller) { (void)controller; }
};

class QYLRecordingAudioController : public QWidget {
    Q_OBJECT
public:
    // Raw A-law samples, 8000 Hz mono: the stream's encoding and rate.
    static constexpr int kSampleRate = 8000;
    // The bar's opacity over the page.
    static constexpr double kAlpha = 0.95;

    explicit QYLRecordingAudioController(QWidget *parent = nullptr);
    ~QYLRecordingAudioController() override;

    void setDelegate(QYLRecordingAudioControllerDelegate *delegate) { m_delegate = delegate; }
    QYLRecordingAudioControllerDelegate *delegate() const { return m_delegate; }
    void setSoundAnnotation(const std::shared_ptr<QYLPDFAnnotation> &annotation) { m_soundAnnotation = annotation; }
    std::shared_ptr<QYLPDFAnnotation> soundAnnotation() const { return m_soundAnnotation; }
    void setSoundPage(const std::shared_ptr<QYLPDFPage> &page) { m_soundPage = page; }
    std::shared_ptr<QYLPDFPage> soundPage() const { return m_soundPage; }
    void setSoundPageNumber(qint32 number) { m_soundPageNumber = number; }
    qint32 soundPageNumber() const { return m_soundPageNumber; }
    // The viewer's undo manager (held weakly): a cancelled sound takes its records with it.
    void setUndoManager(const std::shared_ptr<QYLUndoManager> &manager) { m_undoManager = manager; }
    void setTopPading(double padding) { m_topPading = padding; }
    double topPading() const { return m_topPading; }

    // Frame (10, topPading + 10, 40, 40).
    void updateLayout(bool animated = false);
    void showRecodingIndicatorInView(QWidget *view);
    void hideRecodingIndicator();

    // Starts recording into a new temporary file; false when the recorder could not start
    // (no audio input, or the input refused). A later failure of the recorder stops it and
    // tells the delegate, on the next turn of the event loop.
    bool start(QObject *sender = nullptr);
    // The stop button: asks the delegate; the recording goes on.
    void doStopRecord(QObject *sender = nullptr);
    // Stops the recorder; the file stays for a save or a cancel.
    void stopRecoding();
    bool isRecording() const;
    QString recordedTmpFile() const { return m_recordedTmpFile; }
    QToolButton *stopButton() const { return m_stopButton; }
    double alpha() const;

    // The recording becomes the annotation's "Sound" stream (a file in the document's
    // resource folder) and the annotation is updated in its page. False when nothing was
    // stored (no samples, no page or the move failed); the temporary file is removed then.
    bool QYLRecordingAudioControllerDidSaveSoundAnnotation();
    // Removes the annotation from its page and its records from both undo stacks (a redo
    // would bring back a speaker without sound), and deletes the recorded file.
    void QYLRecordingAudioControllerDidCancelSoundAnnotation();

private:
    QYLRecordingAudioControllerDelegate *m_delegate = nullptr;
    std::shared_ptr<QYLPDFAnnotation> m_soundAnnotation;
    std::shared_ptr<QYLPDFPage> m_soundPage;
    qint32 m_soundPageNumber = 0;
    double m_topPading = 0;
    std::weak_ptr<QYLUndoManager> m_undoManager;
    std::unique_ptr<QYLAudioRecorder> m_recorder;
    QString m_recordedTmpFile;
    QToolButton *m_stopButton = nullptr;
};
