#pragma once
// The editor of annotations drawn as a rectangle: a new one is dragged out with one finger,
// an existing one is moved by a drag and resized with eight handles, numbered from the
// top-left corner anticlockwise on screen: 0 top-left, 1 left, 2 bottom-left, 3 bottom,
// 4 bottom-right, 5 right, 6 top-right, 7 top. Handles 0 and 4 define the rectangle.
#include "annotations/editors/QYLAnnotationEditor.h"
#include "annotations/editors/QYLControlPoint.h"

#include <QList>

class QYLEightControlPointAnnotationEditor : public QYLAnnotationEditor, public QYLControlPointDelegate {
    Q_OBJECT
public:
    using QYLAnnotationEditor::QYLAnnotationEditor;
    ~QYLEightControlPointAnnotationEditor() override;

    const QList<QYLControlPoint *> &controlPoints() const { return m_controlPoints; }

    void dragging(PanPhase phase, const QPointF &location, const QPointF &translation) override;
    void createControlPoint() override;
    void showControlPoint() override;
    void hideControlPoint() override;
    void updateControlPointLocation() override;
    void updateAnnotationData() override;
    virtual void updateAnnotationRect(const QRectF &rect);
    void updateAnnotationCGRectWhenFinish(const QRectF &rect) override;
    virtual void didFinishCreatingAnnotation() {}

    QWidget *controlPointView() override { return this; }
    void controlPointBegan(QYLControlPoint *point) override;
    void controlPointMoved(QYLControlPoint *point, const QPointF &targetPosition) override;
    void controlPointEnded(QYLControlPoint *point) override;

protected:
    QPointF m_startPoint;
    QPointF m_endPoint;
    QList<QYLControlPoint *> m_controlPoints;
    QPointF m_originStartPoint;
    QPointF m_originEndPoint;
};

// Square and Circle. Their editing drawer draws the dashed editing border in every state, so
// a square or circle being drawn shows that outline from its first drag on.
class QYLShapeAnnotationEditor : public QYLEightControlPointAnnotationEditor {
    Q_OBJECT
public:
    using QYLEightControlPointAnnotationEditor::QYLEightControlPointAnnotationEditor;
    QYLAnnotationDrawablePtr editingDrawer() const override;
};
