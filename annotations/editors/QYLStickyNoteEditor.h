#pragma once
// The editor of a sticky note (a Text annotation). While new, a tap (or the start of a drag)
// places the note's icon, the "comment" image's size in view points, centred there: its
// Rect is that square converted to page space, so the note's size in page units follows the
// zoom it was placed at. Placed, a drag moves it; a tap outside it (while continuous
// annotating is on) commits it and places the next note there, any other tap finishes
// editing. A note has no resize handles.
#include "annotations/editors/QYLAnnotationEditor.h"

class QYLStickyNoteEditor : public QYLAnnotationEditor {
    Q_OBJECT
public:
    using QYLAnnotationEditor::QYLAnnotationEditor;

    void onTap(const QPointF &location) override;
    void dragging(PanPhase phase, const QPointF &location, const QPointF &translation) override;
    // Recomputes "Rect" from the note's centre.
    void updateAnnotationData() override;
    void showControlPoint() override {}

    // The note's centre in this view; (0, 0) while unset.
    QPointF startPoint() const { return m_startPoint; }
    // The icon's size in view points.
    static QSizeF noteSize();

private:
    void placeAt(const QPointF &location);
    QPointF m_startPoint;
    QPointF m_originStartPoint;
};
