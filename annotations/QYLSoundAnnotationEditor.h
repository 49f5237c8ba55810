#pragma once
// The editor of a sound annotation: while new, a tap (or the start of a drag) puts the
// speaker icon there and asks the viewer for a sound (record one, or import an audio file);
// while editing, a drag moves the icon. An imported sound arrives through
// editorSaveRecordAudioWithData, which stores it as a stream of the page and finishes.
#include "annotations/QYLAnnotationEditor.h"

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

private:
    void placeAt(const QPointF &location);
    QPointF m_startPoint;
    QPointF m_originStartPoint;
};
