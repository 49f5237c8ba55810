/*
 * Adapts the eight-handle rectangle editor to links. A flag set at construction shuts off dragging
 * and handles for text links, and everything else goes through the base class. Once a new
 * rectangle is drawn, the request for the create-link screen is queued on the event loop, and
 * finishing the edit checks hasTarget() before the base class may add the link.
 */
#include "annotations/editors/QYLLinkAnnotationEditor.h"

#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "viewer/QYLPDFDocumentController.h"

#include <QPointer>
#include <QTimer>

QYLLinkAnnotationEditor::QYLLinkAnnotationEditor(const QRectF &frame, const std::shared_ptr<QYLPDFAnnotation> &annotation,
                                                 QYLPDFPageView *pageView, bool isNew, QWidget *parent)
    : QYLEightControlPointAnnotationEditor(frame, annotation, pageView, isNew, parent)
{
    // The flag is read once, so "QuadPoints" set later does not change how this editor behaves.
    m_isTextLink = annotation && annotation->objectForKey(QStringLiteral("QuadPoints")).isValid();
}

bool QYLLinkAnnotationEditor::hasTarget(const std::shared_ptr<QYLPDFAnnotation> &link)
{
    if (!link) return false;
    if (QYLPDFValue::resolved(link->objectForKey(QStringLiteral("Dest"))).isValid()) return true;
    const QVariant action = QYLPDFValue::resolved(link->objectForKey(QStringLiteral("A")));
    // An empty action dictionary counts as no target, while a "Dest" of any valid kind is enough
    // by itself.
    return action.typeId() == QMetaType::QVariantMap && !action.toMap().isEmpty();
}

void QYLLinkAnnotationEditor::dragging(PanPhase phase, const QPointF &location, const QPointF &translation)
{
    if (m_isTextLink) return;
    // The state is read before the base class handles the phase: the menu is wanted for a drag in
    // state 1, and not for one that is drawing a new link.
    setWantToShowMenuOnCreated(m_editorState == 1);
    QYLEightControlPointAnnotationEditor::dragging(phase, location, translation);
}

void QYLLinkAnnotationEditor::showControlPoint()
{
    if (m_isTextLink) return;
    QYLEightControlPointAnnotationEditor::showControlPoint();
}

void QYLLinkAnnotationEditor::didFinishCreatingAnnotation()
{
    QPointer<QYLLinkAnnotationEditor> self(this);
    QTimer::singleShot(0, this, [self] {
        // The editor can be destroyed or start its dismissal before the timer fires; the guarded
        // pointer covers the first case and m_beingDismiss the second.
        if (self && !self->m_beingDismiss) self->editorDidShowViewForCreateLink(self);
    });
}

void QYLLinkAnnotationEditor::editorDidFinishEditing(QYLAnnotationEditor *editor, bool dismiss)
{
    // All three conditions are needed: another editor's event, a link that is not waiting to be
    // added, and a link with a target go on to the base class.
    if (editor == this && shouldAddAnnotationWhenDone() && !hasTarget(annotation())) {
        // Never added: the new link goes as a cancelled one does, without an undo step.
        if (dismiss) {
            doCancel(nullptr);
        } else {
            m_shouldAddAnnotationWhenDone = false;
        }
        return;
    }
    QYLEightControlPointAnnotationEditor::editorDidFinishEditing(editor, dismiss);
}

void QYLLinkAnnotationEditor::doEditLink(QObject *)
{
    if (QYLPDFDocumentController *viewer = documentController()) viewer->annotToolbarDidTapEditLinkButton();
}

void QYLLinkAnnotationEditor::createLinkScreenDidAnswer(bool) { showMenuIfNeed(); }
