/*
 * Draws and edits a two-ended line, with the two handles holding the working position of its ends.
 * updateControlPointLocation() loads "L" from the annotation into the handles, and
 * updateAnnotationData() writes the handle centres back in page space. In state 0 dragging() draws
 * a new line by moving the end handle. In state 1 it shifts both handles together, while the
 * control point callbacks move one end. The handles must exist before a drag or a load positions
 * them, so both paths that can come first call createControlPoint().
 */
#include "annotations/editors/QYLLineAnnotationEditor.h"
#include "annotations/layers/QYLAnnotationDrawable.h"

#include "model/QYLAnnotationHelpers.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"

#include <cmath>

// Cutting the delegate links keeps a handle that outlives this part of the destruction from
// calling back into a half-destroyed editor.
QYLLineAnnotationEditor::~QYLLineAnnotationEditor()
{
    if (m_startControlPoint) m_startControlPoint->setDelegate(nullptr);
    if (m_endControlPoint) m_endControlPoint->setDelegate(nullptr);
}

QPointF QYLLineAnnotationEditor::snapPoint(const QPointF &point, const QPointF &anchor)
{
    // With the anchor at (100, 100), (110, 200) has distances 10 and 100, so only x snaps and the
    // result is (100, 200). For (200, 170) the distances are 100 and 70; they differ by 30, so y
    // becomes 100 + 100 and the result is (200, 200).
    const float dx = std::fabs(float(anchor.x() - point.x()));
    const float dy = std::fabs(float(anchor.y() - point.y()));
    double x = point.x();
    double y = point.y();
    if (dx < 20) x = anchor.x();
    if (dy < 20) y = anchor.y();
    if (std::fabs(dx - dy) < 40) y = y > anchor.y() ? anchor.y() + dx : anchor.y() - dx;
    return QPointF(x, y);
}

// Both the editing overlay and the "Rect" calculation take their drawer from here, so they share
// the same border setting. The result is null without an annotation or when the factory has no
// drawer for it.
QYLAnnotationDrawerPtr QYLLineAnnotationEditor::lineDrawer() const
{
    QYLAnnotationDrawerPtr drawer = annotation() ? QYLDrawerFactory::drawerForAnnot(annotation()) : nullptr;
    if (drawer) drawer->setDrawBorder(false);
    return drawer;
}

QYLAnnotationDrawablePtr QYLLineAnnotationEditor::editingDrawer() const
{
    QYLAnnotationDrawerPtr drawer = lineDrawer();
    return drawer ? std::make_shared<QYLAnnotationDrawable>(drawer, annotation()) : nullptr;
}

void QYLLineAnnotationEditor::createControlPoint()
{
    // Each handle is made once, so repeated calls are harmless and keep the existing positions.
    if (!m_startControlPoint) {
        m_startControlPoint = new QYLControlPoint(this);
        m_startControlPoint->setDelegate(this);
    }
    if (!m_endControlPoint) {
        m_endControlPoint = new QYLControlPoint(this);
        m_endControlPoint->setDelegate(this);
    }
    // In state 0 the handles stay as they are here; dragging() shows them once it has placed them.
    if (m_editorState == 1) showControlPoint();
}

void QYLLineAnnotationEditor::showControlPoint()
{
    if (m_isLocked) return;
    for (QYLControlPoint *point : { m_startControlPoint, m_endControlPoint }) {
        if (!point) continue;
        point->show();
        point->raise();
    }
}

void QYLLineAnnotationEditor::hideControlPoint()
{
    if (m_startControlPoint) m_startControlPoint->hide();
    if (m_endControlPoint) m_endControlPoint->hide();
}

void QYLLineAnnotationEditor::updateControlPointLocation()
{
    QYLAnnotationEditor::updateControlPointLocation();
    // The handles are dereferenced below, so they have to be created before "L" is read.
    createControlPoint();
    const QVariantList l = annotation() ? QYLPDFValue::resolved(annotation()->objectForKey(QStringLiteral("L"))).toList() : QVariantList();
    // A missing "L", or one without exactly four entries, leaves the points and handles where they
    // were.
    if (l.size() != 4) return;
    m_startPoint = convertFromPagePoint(QPointF(l[0].toDouble(), l[1].toDouble()));
    m_endPoint = convertFromPagePoint(QPointF(l[2].toDouble(), l[3].toDouble()));
    m_startControlPoint->setPoint(m_startPoint);
    m_endControlPoint->setPoint(m_endPoint);
}

void QYLLineAnnotationEditor::updateAnnotationData()
{
    if (!annotation() || !m_startControlPoint || !m_endControlPoint) return;
    // The handle centres are the source here, not m_startPoint and m_endPoint, which a move of the
    // whole line does not update.
    const QPointF a = convertToPagePoint(m_startControlPoint->center());
    const QPointF b = convertToPagePoint(m_endControlPoint->center());
    annotation()->setObject(QVariantList { float(a.x()), float(a.y()), float(b.x()), float(b.y()) }, QStringLiteral("L"));
    // The drawer reads "L" when it is made: one of the updated annotation.
    if (const QYLAnnotationDrawerPtr drawer = lineDrawer())
        annotation()->setObject(QYLRectToNumberArray(drawer->drawBoundingBox()), QStringLiteral("Rect"));
}

void QYLLineAnnotationEditor::dragging(PanPhase phase, const QPointF &location, const QPointF &translation)
{
    if (m_isLocked) return;
    if (phase == PanPhase::Began) {
        if (m_editorState == 1) {
            // This block and the next are separate tests on purpose: a press outside the existing
            // line may switch the state to 0, and the same press then starts the new line below.
            m_startPoint = location;
            if (!annotRectOnView().contains(location) && m_allowContinueDraw) {
                createNewAnnot();
                m_editorState = 0;
            }
        }
        if (m_editorState == 0) {
            m_startPoint = m_endPoint = location;
            createControlPoint();
            m_startControlPoint->setPoint(location);
            m_endControlPoint->setPoint(location);
            m_startControlPoint->show();
            m_endControlPoint->show();
            // "L" and "Rect" are written before the notifications, so a listener already finds the
            // zero-length line in the annotation.
            updateAnnotationData();
            editorDidCreateAnnotation(this);
            editorDidUpdateAnnotation(this, 1);
        } else {
            // Later phases add the translation to these fixed origins. From x = 10, translations
            // of 5 and then 8 give 15 and then 18; adding to the current centre would give 23.
            m_originStartPoint = m_startControlPoint->center();
            m_originEndPoint = m_endControlPoint->center();
            beginResizeOrMoving();
        }
        return;
    }
    if (m_editorState == 0) {
        // While drawing, a touch outside the editor is dropped, also when it ends the drag.
        if (!QRectF(rect()).contains(location)) return;
        m_endPoint = snapPoint(location, m_startPoint);
        m_endControlPoint->setPoint(m_endPoint);
        updateAnnotationData();
        editorDidUpdateAnnotation(this, 2);
    } else {
        m_startControlPoint->setPoint(m_originStartPoint + translation);
        m_endControlPoint->setPoint(m_originEndPoint + translation);
        resizeOrMovingAnnotation(false);
    }
    if (phase == PanPhase::Ended) {
        // The state is tested before it is set to 1 below, because a drag that drew a line never
        // called beginResizeOrMoving() and must not call its counterpart.
        if (m_editorState == 1) endResizeOrMoving();
        // A just-drawn line becomes editable; it stays new, so the commit adds it.
        m_editorState = 1;
        m_isCreated = true;
    }
}

void QYLLineAnnotationEditor::controlPointBegan(QYLControlPoint *) { beginResizeOrMoving(); }

void QYLLineAnnotationEditor::controlPointEnded(QYLControlPoint *) { endResizeOrMoving(); }

void QYLLineAnnotationEditor::controlPointMoved(QYLControlPoint *point, const QPointF &targetPosition)
{
    // A target outside the editor is ignored, so the handle rests at its last accepted position.
    if (m_isLocked || !QRectF(rect()).contains(targetPosition)) return;
    QYLControlPoint *other = point == m_startControlPoint ? m_endControlPoint : m_startControlPoint;
    // For an unknown handle the choice above falls back to the start handle, so the sender is
    // checked against both ends before anything moves.
    if (!other || (point != m_startControlPoint && point != m_endControlPoint)) return;
    point->setPoint(snapPoint(targetPosition, other->center()));
    resizeOrMovingAnnotation(false);
}
