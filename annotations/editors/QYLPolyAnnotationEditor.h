#pragma once
// The editor of "Polygon" and "PolyLine" annotations: one handle per vertex. A new figure is
// made click by click (each tap, or the start of a pan, adds a vertex) with an undo and redo
// list of its own for those vertices; the end of a pan switches to editing. While editing, a
// drag moves the whole figure and a handle moves one vertex, snapping onto another handle
// closer than 20 points, else onto its neighbours' x and y. Whether the figure is drawn
// closed is the drawer's business: the editor only keeps the vertices.
//
// "Vertices" is written back as a whole list after each change. Vertices read from a file
// that are not numbers, or not finite, count as 0; a lone last number gets no handle and is
// dropped when the handles next write the list. A new figure left with no vertex is not
// added: its Done ends as a cancel does, and going on with a next figure (on another page)
// leaves it uncommitted, without an undo step either way.
#include "annotations/editors/QYLAnnotationEditor.h"
#include "annotations/editors/QYLControlPoint.h"

#include <QList>
#include <QPointF>

class QYLPolyAnnotationEditor : public QYLAnnotationEditor, public QYLControlPointDelegate {
    Q_OBJECT
public:
    QYLPolyAnnotationEditor(const QRectF &frame, const std::shared_ptr<QYLPDFAnnotation> &annotation, QYLPDFPageView *pageView,
                            bool isNew, QWidget *parent = nullptr);
    ~QYLPolyAnnotationEditor() override;

    const QList<QYLControlPoint *> &controlPoints() const { return m_controlPoints; }
    // The vertex numbers placed since the editor opened (x0, y0, x1, y1, ...; page units,
    // single precision) and those taken back by undo, the latest at the end.
    const QList<double> &pointsList() const { return m_pointsList; }
    const QList<double> &redoList() const { return m_redoList; }
    QPointF lastPoint() const { return m_lastPoint; }

    // The annotation's "Vertices" as points: nothing when it is not an array, 0 for an entry
    // that is not a finite number, a lone last number dropped.
    static QList<QPointF> verticesOf(const std::shared_ptr<QYLPDFAnnotation> &annotation);

    void onTap(const QPointF &location) override;
    void dragging(PanPhase phase, const QPointF &location, const QPointF &translation) override;
    void updateAnnotationData() override;
    virtual void updateAnnotationRect(const QRectF &rect);
    void updateAnnotationCGRectWhenFinish(const QRectF &rect) override;
    virtual void didFinishCreatingAnnotation() {}

    void createControlPoint() override;
    void updateControlPointLocation() override;
    void showControlPoint() override;
    void hideControlPoint() override;

    QWidget *controlPointView() override { return this; }
    void controlPointBegan(QYLControlPoint *point) override;
    void controlPointMoved(QYLControlPoint *point, const QPointF &targetPosition) override;
    void controlPointEnded(QYLControlPoint *point) override;
    // The direction snap of a target against one neighbour handle: its x when the x distance
    // is below 20, and independently its y when the y distance is.
    QPointF adjustSnapDirectionHelperPoint(const QYLControlPoint *neighbour, const QPointF &targetPosition) const;

    void doUndo(QObject *sender) override;
    void doRedo(QObject *sender) override;
    bool canUndo() const override { return !m_pointsList.isEmpty(); }
    bool canRedo() const override { return !m_redoList.isEmpty(); }
    void editorDidFinishEditing(QYLAnnotationEditor *editor, bool dismiss = true) override;

protected:
    void changeAnnot(const std::shared_ptr<QYLPDFAnnotation> &next) override;

private:
    QYLControlPoint *makeControlPoint();
    void removeAllControlPoints();
    // Handles take the mouse only while editing: a click on a vertex while creating is a tap
    // of the editor (a new vertex there).
    void updateControlPointInput();
    void writeVertices(const QList<double> &numbers);
    // "Rect" as the drawer's box of the vertices now stored.
    void updateRectFromDrawer();
    void addVertexHandleAt(const QPointF &pagePoint);

    QList<QYLControlPoint *> m_controlPoints;
    QList<QPointF> m_points;
    QList<double> m_pointsList;
    QList<double> m_redoList;
    QPointF m_lastPoint;
};
