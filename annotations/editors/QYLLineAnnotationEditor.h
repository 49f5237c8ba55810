#pragma once
// The editor of Line annotations. A new line is drawn with one drag from its start to its
// end; an existing line shows a handle at each end: dragging a handle moves that end,
// dragging elsewhere moves the whole line. A dragged end snaps to the horizontal, the
// vertical and the 45-degree directions from the other end. "L" (the two ends in page space)
// and "Rect" (the drawn bounding box, line width and endings included) follow every change.
#include "annotations/editors/QYLAnnotationEditor.h"
#include "annotations/editors/QYLControlPoint.h"
#include "model/QYLAnnotationDrawer.h"

class QYLLineAnnotationEditor : public QYLAnnotationEditor, public QYLControlPointDelegate {
    Q_OBJECT
public:
    using QYLAnnotationEditor::QYLAnnotationEditor;
    ~QYLLineAnnotationEditor() override;

    // A dragged end point snapped against an anchor (both in this view): an axis within 20
    // points of the anchor's takes its value, and a point whose distances on the two axes
    // differ by less than 40 moves to the diagonal by its horizontal distance. Distances
    // are those of the unsnapped point, in single precision.
    static QPointF snapPoint(const QPointF &point, const QPointF &anchor);

    QPointF startPoint() const { return m_startPoint; }
    QPointF endPoint() const { return m_endPoint; }
    QYLControlPoint *startControlPoint() const { return m_startControlPoint; }
    QYLControlPoint *endControlPoint() const { return m_endControlPoint; }
    // The annotation's drawer, its border off.
    QYLAnnotationDrawerPtr lineDrawer() const;
    // The page view's editing overlay draws the same drawer.
    QYLAnnotationDrawablePtr editingDrawer() const override;

    void dragging(PanPhase phase, const QPointF &location, const QPointF &translation) override;
    void createControlPoint() override;
    void updateControlPointLocation() override;
    void showControlPoint() override;
    void hideControlPoint() override;
    void updateAnnotationData() override;

    QWidget *controlPointView() override { return this; }
    void controlPointBegan(QYLControlPoint *point) override;
    void controlPointMoved(QYLControlPoint *point, const QPointF &targetPosition) override;
    void controlPointEnded(QYLControlPoint *point) override;

private:
    QPointF m_startPoint;
    QPointF m_endPoint;
    QYLControlPoint *m_startControlPoint = nullptr;
    QYLControlPoint *m_endControlPoint = nullptr;
    QPointF m_originStartPoint;
    QPointF m_originEndPoint;
};
