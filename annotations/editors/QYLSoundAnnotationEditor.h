#pragma once
// The editor of a sound annotation: while new, a tap (or the start of a drag) puts the
// speaker icon there and asks the viewer for a sound (record one, or import an audio file);
// while editing, a drag moves the icon. An imported sound arrives through
// editorSaveRecordAudioWithData, which stores it as a stream of the page and finishes.
// The properties bar's play button plays the annotation's sound through the shared player
// bar and shows the remaining time from the editor's own half-second timer.
#include "annotations/editors/QYLAnnotationEditor.h"

#include <QPointer>
#include <QTimer>
#include <QVariantMap>

class QYLSoundAnnotationEditor : public QYLAnnotationEditor {
    Q_OBJECT
public:
    using QYLAnnotationEditor::QYLAnnotationEditor;

    void onTap(const QPointF &location) override;
    void dragging(PanPhase phase, const QPointF &location, const QPointF &translation) override;
    void updateAnnotationData() override;
    // Asks the viewer to get a sound for the annotation.
    virtual void editorRecordAudio(QYLAnnotationEditor *editor);
    // `path` (a file in the document's resource folder) becomes a stream of the page with
    // `soundDict` and the annotation's "Sound"; then the editor finishes. False, with the
    // editor left open, when the page did not take the stream.
    bool editorSaveRecordAudioWithData(const QString &path, const QVariantMap &soundDict);

    QPointF startPoint() const { return m_startPoint; }

    // Plays the annotation's sound: nothing without a sound or a file for it; a file that is
    // gone (or cannot be made playable) alerts "An error occured when loading sound". True
    // when the shared player was started.
    bool doPlaySound(QObject *sender);
    // Plays the sound file at `path` (raw samples described by `streamDictionary`, or a
    // sound file): a placeholder of the cloud container is brought down first behind
    // "Downloading from iCloud..."; a failed download alerts and resets the play button.
    // True when it played or the download started.
    bool playSoundFileAtPath(const QString &path, const QVariant &streamDictionary);
    // Stops the shared player.
    void doStopSound(QObject *sender);
    // The play-time refresh: the properties bar shows the remaining time, and 0 (the timer
    // then stops) once nothing is left.
    void timerFired();
    QTimer *playbackTimer() const { return m_playbackTimer; }

private:
    void placeAt(const QPointF &location);
    bool startPlaying(const QString &path, const QVariant &streamDictionary);
    QPointF m_startPoint;
    QPointF m_originStartPoint;
    QPointer<QTimer> m_playbackTimer;
};
