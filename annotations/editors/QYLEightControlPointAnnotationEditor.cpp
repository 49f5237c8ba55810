/*
 * Edits a rectangle through eight handles, of which 0 and 4 hold the two defining corners. Every
 * drag first sets those two; updateAnnotationData then converts them to page coordinates and
 * writes the annotation's Rect, and updateControlPointLocation lays out all eight again from the
 * annotation. The write therefore has to come before the layout. The editor state separates
 * drawing a new rectangle (0) from moving or resizing an existing one (1).
 */
#include "annotations/editors/QYLEightControlPointAnnotationEditor.h"

#include "foundation/QYLGeometry.h"
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"

#include <utility>

QYLEightControlPointAnnotationEditor::~QYLEightControlPointAnnotationEditor()
{
    // The handles are child widgets and are deleted later, by the base class, when the delegate
    // part of this object is already gone. Clearing the pointer stops them from calling into it.
    for (QYLControlPoint *point : std::as_const(m_controlPoints)) point->setDelegate(nullptr);
}

void QYLEightControlPointAnnotationEditor::createControlPoint()
{
    // The handles are made once, so repeated calls are harmless. While a new annotation is being
    // drawn they stay hidden here.
    if (m_controlPoints.isEmpty()) {
        m_controlPoints.reserve(8);
        for (int i = 0; i < 8; ++i) {
            auto *point = new QYLControlPoint(this);
            point->setDelegate(this);
            m_controlPoints.append(point);
        }
    }
    if (m_editorState == 1) showControlPoint();
}

void QYLEightControlPointAnnotationEditor::showControlPoint()
{
    if (m_isLocked) return;
    for (QYLControlPoint *point : std::as_const(m_controlPoints)) {
        point->show();
        point->raise();
    }
}

void QYLEightControlPointAnnotationEditor::hideControlPoint()
{
    for (QYLControlPoint *point : std::as_const(m_controlPoints)) point->hide();
}

void QYLEightControlPointAnnotationEditor::updateControlPointLocation()
{
    if (m_controlPoints.isEmpty()) createControlPoint();
    const QRectF r = annotRectOnView();
    const double x0 = r.x(), y0 = r.y(), w = r.width(), h = r.height();
    // The order follows the handle numbers. For a rectangle at (10, 20) sized 100 by 60, handle 0
    // sits at (10, 20), 3 at (60, 80), 4 at (110, 80) and 7 at (60, 20).
    const QPointF positions[8] = { { x0, y0 },         { x0, y0 + h / 2 }, { x0, y0 + h },         { x0 + w / 2, y0 + h },
                                   { x0 + w, y0 + h }, { x0 + w, y0 + h / 2 }, { x0 + w, y0 }, { x0 + w / 2, y0 } };
    for (int i = 0; i < 8 && i < m_controlPoints.size(); ++i) m_controlPoints[i]->setPoint(positions[i]);
}

void QYLEightControlPointAnnotationEditor::updateAnnotationData()
{
    if (m_controlPoints.size() != 8) return;
    // The border padding in this view's units, at the zoom the editor is seen at.
    const double pad = borderPadding() * viewScale();
    const QPointF p0 = m_controlPoints[0]->center();
    const QPointF p4 = m_controlPoints[4]->center();
    const QRectF r = QYLRectFromTwoPoints(p0, p4);
    // When a corner is dragged past its opposite, the handles trade numbers so that 0 is again the
    // top left. With no padding, handle 0 at y 90 and handle 4 at y 60 swap the top and bottom
    // rows. Both tests use the centres read before any swap; if both apply, 0 and 4 end up
    // exchanged.
    if (p0.y() + pad > p4.y() - pad) {
        m_controlPoints.swapItemsAt(4, 6);
        m_controlPoints.swapItemsAt(0, 2);
        m_controlPoints.swapItemsAt(3, 7);
    }
    if (p0.x() + pad > p4.x() - pad) {
        m_controlPoints.swapItemsAt(0, 6);
        m_controlPoints.swapItemsAt(2, 4);
        m_controlPoints.swapItemsAt(1, 5);
    }
    // The rectangle is normalized before the clamp. Without a page, or with an invalid media box,
    // it is written unclamped.
    QRectF pageRect = rectFromViewBounds(r).normalized();
    if (const std::shared_ptr<QYLPDFPage> pg = page()) {
        const QRectF box = pg->pageMediabox();
        if (box.isValid()) pageRect = QYLClampRectInRect(pageRect, box);
    }
    updateAnnotationRect(pageRect);
}

void QYLEightControlPointAnnotationEditor::updateAnnotationRect(const QRectF &rect)
{
    if (annotation()) annotation()->setObject(QYLRectToNumberArray(rect.normalized()), QStringLiteral("Rect"));
}

void QYLEightControlPointAnnotationEditor::updateAnnotationCGRectWhenFinish(const QRectF &rect)
{
    if (annotation()) annotation()->setObject(QYLRectToNumberArray(rect.normalized()), QStringLiteral("Rect"));
    editorDidUpdateAnnotation(this, 2);
}

void QYLEightControlPointAnnotationEditor::dragging(PanPhase phase, const QPointF &location, const QPointF &translation)
{
    if (m_isLocked) {
        QYLAnnotationEditor::dragging(phase, location, translation);
        return;
    }
    if (phase == PanPhase::Began && m_editorState == 1) {
        m_startPoint = location;
        // A press outside the rectangle may start another annotation. Setting the state to 0 here
        // makes the next block treat this same press as the start of a drawing.
        if (!annotRectOnView().contains(location) && annotation() && annotation()->type() != QYLAnnotType::Stamp && m_allowContinueDraw) {
            createNewAnnot();
            m_editorState = 0;
        }
    }
    if (phase == PanPhase::Began) {
        if (m_editorState == 0) {
            m_startPoint = location;
            // The end starts 2 units up and left of the press, so the two corners never coincide.
            m_endPoint = m_startPoint - QPointF(2, 2);
            createControlPoint();
            m_controlPoints[0]->setPoint(m_startPoint);
            m_controlPoints[4]->setPoint(m_endPoint);
            updateAnnotationData();
            showControlPoint();
            updateControlPointLocation();
            editorDidCreateAnnotation(this);
            editorDidUpdateAnnotation(this, 1);
        } else {
            createControlPoint();
            // The translation counts from the start of the drag, so each step adds it to these
            // saved corners. Corners (10, 20) and (110, 80) moved by (5, -3) become (15, 17) and
            // (115, 77), and the size stays the same.
            m_originStartPoint = m_controlPoints[0]->center();
            m_originEndPoint = m_controlPoints[4]->center();
            beginResizeOrMoving();
        }
    } else if (m_editorState == 0) {
        m_endPoint = location;
        // Rebuilding from the fixed start lets the user draw in any direction: from (100, 100) to
        // (40, 130), handle 0 goes to (40, 100) and handle 4 to (100, 130).
        const QRectF r = QYLRectFromTwoPoints(m_startPoint, m_endPoint);
        m_controlPoints[0]->setPoint(r.topLeft());
        m_controlPoints[4]->setPoint(r.bottomRight());
        updateAnnotationData();
        updateControlPointLocation();
        editorDidUpdateAnnotation(this, 2);
    } else {
        m_controlPoints[0]->setPoint(m_originStartPoint + translation);
        m_controlPoints[4]->setPoint(m_originEndPoint + translation);
        resizeOrMovingAnnotation();
    }
    // The final position has already been applied above, since the ending phase passes through the
    // same branches as a move.
    if (phase == PanPhase::Ended) {
        if (m_editorState == 1) endResizeOrMoving();
        else didFinishCreatingAnnotation();
        // The state field is set directly: the annotation stays new until its commit adds it.
        m_editorState = 1;
        m_isCreated = true;
        showControlPoint();
    }
    QYLAnnotationEditor::dragging(phase, location, translation);
}

void QYLEightControlPointAnnotationEditor::controlPointBegan(QYLControlPoint *) { beginResizeOrMoving(); }

void QYLEightControlPointAnnotationEditor::controlPointEnded(QYLControlPoint *) { endResizeOrMoving(); }

void QYLEightControlPointAnnotationEditor::controlPointMoved(QYLControlPoint *point, const QPointF &t)
{
    if (m_isLocked) return;
    // The number is looked up on each move because updateAnnotationData may have swapped it since
    // the last one.
    const int index = int(m_controlPoints.indexOf(point));
    if (index < 0) return;
    QYLControlPoint *h0 = m_controlPoints[0];
    QYLControlPoint *h4 = m_controlPoints[4];
    const QPointF c0 = h0->center(), c4 = h4->center();
    // An edge handle changes one coordinate of one defining corner; handles 2 and 6 change one
    // coordinate of each. With corners (10, 20) and (110, 80), dragging handle 2 to (5, 90) gives
    // (5, 20) and (110, 90).
    switch (index) {
    case 0: h0->setPoint(t); break;
    case 4: h4->setPoint(t); break;
    case 1: h0->setPoint(QPointF(t.x(), c0.y())); break;
    case 5: h4->setPoint(QPointF(t.x(), c4.y())); break;
    case 7: h0->setPoint(QPointF(c0.x(), t.y())); break;
    case 3: h4->setPoint(QPointF(c4.x(), t.y())); break;
    case 2:
        h0->setPoint(QPointF(t.x(), c0.y()));
        h4->setPoint(QPointF(c4.x(), t.y()));
        break;
    case 6:
        h0->setPoint(QPointF(c0.x(), t.y()));
        h4->setPoint(QPointF(t.x(), c4.y()));
        break;
    default: break;
    }
    resizeOrMovingAnnotation();
}

QYLAnnotationDrawablePtr QYLShapeAnnotationEditor::editingDrawer() const
{
    if (!annotation()) return nullptr;
    QYLAnnotationDrawablePtr drawable = QYLAnnotationDrawable::forAnnotation(annotation());
    if (drawable && drawable->drawer()) drawable->drawer()->setDrawBorder(annotation()->type() != QYLAnnotType::Line);
    return drawable;
}
