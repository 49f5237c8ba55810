#include "annotations/editors/QYLStickyNoteEditor.h"

#include "annotations/drawers/QYLIconDrawers.h"
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFRectArray.h"

QSizeF QYLStickyNoteEditor::noteSize()
{
    const QSizeF size = QYLStickyNoteDrawer::commentImage().deviceIndependentSize();
    return size.isEmpty() ? QSizeF(24, 24) : size;
}

void QYLStickyNoteEditor::updateAnnotationData()
{
    if (!annotation()) return;
    const QSizeF size = noteSize();
    const QPointF half(size.width() / 2, size.height() / 2);
    const QRectF rect = QRectF(convertToPagePoint(m_startPoint - half), convertToPagePoint(m_startPoint + half)).normalized();
    annotation()->setObject(QYLRectToNumberArray(QRectF(float(rect.x()), float(rect.y()), float(rect.width()), float(rect.height()))),
                            QStringLiteral("Rect"));
}

void QYLStickyNoteEditor::placeAt(const QPointF &location)
{
    m_startPoint = location;
    updateAnnotationData();
    editorDidCreateAnnotation(this);
    editorDidUpdateAnnotation(this, 1);
}

void QYLStickyNoteEditor::onTap(const QPointF &location)
{
    if (m_editorState == 0) {
        placeAt(location);
        doEditText(nullptr);
        // Set directly: the note stays new until its commit adds it.
        m_editorState = 1;
        return;
    }
    if (m_allowContinueDraw && annotation() && !annotRectOnView().contains(location)) {
        createNewAnnot();
        placeAt(location);
        doEditText(nullptr);
        m_editorState = 1;
        return;
    }
    QYLAnnotationEditor::onTap(location);
}

void QYLStickyNoteEditor::dragging(PanPhase phase, const QPointF &location, const QPointF &translation)
{
    if (m_isLocked) return;
    if (phase == PanPhase::Began) {
        if (m_editorState == 0) {
            placeAt(location);
            return;
        }
        if (m_startPoint.isNull()) m_startPoint = menuRect().center();
        m_originStartPoint = m_startPoint;
        beginResizeOrMoving();
        return;
    }
    if (phase == PanPhase::Changed) {
        // The first drag only places the note; it does not follow the pointer.
        if (m_editorState != 1) return;
        m_startPoint = m_originStartPoint + translation;
        resizeOrMovingAnnotation(true);
        return;
    }
    if (phase == PanPhase::Cancelled) return;
    if (m_editorState == 1) endResizeOrMoving();
    else doEditText(nullptr);
    m_editorState = 1;
}
