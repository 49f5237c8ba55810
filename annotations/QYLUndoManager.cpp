/*
 * Keeps annotation changes as records that travel between two stacks. Registering a change pushes
 * a record with a saved state; undo takes the newest one, applies it and appends it to the redo
 * stack, and redo does the reverse. Because apply swaps an edit's snapshot with the current state,
 * one record serves both directions. After a step the buttons are updated first, then the
 * controller is asked to redraw the page.
 */
#include "annotations/QYLUndoManager.h"

#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFDocumentController.h"

QYLUndoManager::QYLUndoManager()
{
    const qint64 steps = UserDefaults::standard().integerForKey(QStringLiteral("QYLMaxUndoSteps"));
    // Zero or a negative setting keeps the default of 20, and a setting of 5000 becomes 1000.
    if (steps > 0) m_maxSteps = int(std::min<qint64>(steps, 1000));
}

void QYLUndoManager::setDocumentController(QYLPDFDocumentController *controller) { m_controller = controller; }

void QYLUndoManager::push(QYLPDFTrack track)
{
    m_undo.append(std::move(track));
    while (m_undo.size() > m_maxSteps) m_undo.removeFirst();
}

void QYLUndoManager::registerUndoWithObject(const std::shared_ptr<QYLPDFAnnotation> &annotation, const std::shared_ptr<QYLPDFPage> &page,
                                            int action, bool throughEditor)
{
    if (!annotation) return;
    // An editor that registers the same addition twice thus leaves one record, so a single undo
    // takes the annotation away.
    if ((action == 0 || action == 1) && throughEditor && !m_undo.isEmpty() && m_undo.last().target == annotation)
        m_undo.removeLast();
    QYLPDFTrack track;
    track.page = page;
    track.target = annotation;
    track.snapshot = annotation->saveAnnotation();
    track.action = action;
    if (action == 0 && page) track.index = page->annotations().indexOf(annotation);
    push(std::move(track));
    updateButtons();
}

void QYLUndoManager::registerUndoWithObject(const std::shared_ptr<QYLPDFAnnotation> &oldState,
                                            const std::shared_ptr<QYLPDFAnnotation> &annotation,
                                            const std::shared_ptr<QYLPDFPage> &page, int action, bool)
{
    if (!annotation) return;
    // The redo snapshots were taken before this edit, and applying one afterwards would overwrite
    // it.
    m_redo.clear();
    QYLPDFTrack track;
    track.page = page;
    track.target = annotation;
    // Without an old state the present one is saved, so undoing an edit returns to the state at
    // registration.
    track.snapshot = oldState ? oldState->saveAnnotation() : annotation->saveAnnotation();
    track.action = action;
    if (action == 0 && page) track.index = page->annotations().indexOf(annotation);
    push(std::move(track));
    updateButtons();
}

void QYLUndoManager::apply(QYLPDFTrack &track, bool undo)
{
    const std::shared_ptr<QYLPDFPage> page = track.page.lock();
    // The record holds its page weakly; once the page is gone nothing is applied.
    if (!page || !track.target) return;
    switch (track.action) {
    case 0: // a deletion: undo adds the annotation back
    case 1: { // an addition: undo removes it
        // Undoing a deletion (true == true) and redoing an addition (false == false) both add; the
        // other two pairs remove.
        const bool add = (track.action == 0) == undo;
        if (add) page->addAnnotation(track.target);
        else page->removeAnnotation(track.target);
        break;
    }
    case 2: {
        // The current state must be saved before the restore overwrites it, since it becomes the
        // snapshot for the opposite step.
        const QByteArray current = track.target->saveAnnotation();
        track.target->restoreAnnotation(track.snapshot);
        page->updateAnnotation(track.target);
        track.snapshot = current;
        break;
    }
    default:
        break;
    }
}

void QYLUndoManager::undo() { undoMarkupText(false); }

void QYLUndoManager::redo() { redoMarkupText(false); }

void QYLUndoManager::undoMarkupText(bool markupText)
{
    if (m_undo.isEmpty()) return;
    QYLPDFTrack track = m_undo.takeLast();
    apply(track, true);
    // Page and target are copied out before the move below empties the record, because didRedraw
    // still needs them.
    const std::shared_ptr<QYLPDFPage> page = track.page.lock();
    const std::shared_ptr<QYLPDFAnnotation> target = track.target;
    m_redo.append(std::move(track));
    updateButtons();
    didRedraw(page, target, markupText);
}

void QYLUndoManager::redoMarkupText(bool markupText)
{
    if (m_redo.isEmpty()) return;
    QYLPDFTrack track = m_redo.takeLast();
    apply(track, false);
    const std::shared_ptr<QYLPDFPage> page = track.page.lock();
    const std::shared_ptr<QYLPDFAnnotation> target = track.target;
    push(std::move(track));
    updateButtons();
    didRedraw(page, target, markupText);
}

void QYLUndoManager::didRedraw(const std::shared_ptr<QYLPDFPage> &page, const std::shared_ptr<QYLPDFAnnotation> &annotation,
                               bool markupText)
{
    // The QPointer is null once the controller is destroyed. The cast holds because only
    // setDocumentController fills m_controller.
    auto *controller = static_cast<QYLPDFDocumentController *>(m_controller.data());
    if (controller && page) controller->documentDidRedrawAnnotationOfPage(page->pageNumber(), annotation, markupText);
}

void QYLUndoManager::removeAllActions()
{
    m_undo.clear();
    m_redo.clear();
    updateButtons();
}


void QYLUndoManager::updateButtons()
{
    if (auto *controller = static_cast<QYLPDFDocumentController *>(m_controller.data())) controller->updateRedoUndoButtonState();
}
