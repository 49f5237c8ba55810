// The viewer's side of an annotation editor: the undo steps of a commit and the buttons.
#include "viewer/QYLPDFDocumentController.h"

#include "annotations/editors/QYLUndoManager.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFPageView.h"
#include <QToolButton>

namespace {
// The page shown by the view wins. The annotation's own page is the fallback for a missing view or
// one without a page, so the result is null only when neither has one.
std::shared_ptr<QYLPDFPage> pageOf(QYLPDFPageView *pageView, const std::shared_ptr<QYLPDFAnnotation> &annotation)
{
    if (pageView && pageView->page()) return pageView->page();
    return annotation ? annotation->page() : nullptr;
}
}

void QYLPDFDocumentController::pageViewDidAddAnnotation(QYLPDFPageView *pageView, const std::shared_ptr<QYLPDFAnnotation> &annotation)
{
    // An addition is registered under 1 with a single annotation, an edit under 2 with the old and
    // the new one. Without an undo manager no step is recorded, but the buttons are still
    // refreshed.
    if (m_undoManager) m_undoManager->registerUndoWithObject(annotation, pageOf(pageView, annotation), 1, false);
    updateRedoUndoButtonState();
}

void QYLPDFDocumentController::pageViewDidEditAnnotation(QYLPDFPageView *pageView, const std::shared_ptr<QYLPDFAnnotation> &oldAnnotation,
                                                         const std::shared_ptr<QYLPDFAnnotation> &annotation)
{
    if (m_undoManager) m_undoManager->registerUndoWithObject(oldAnnotation, annotation, pageOf(pageView, annotation), 2, false);
    updateRedoUndoButtonState();
}


// Both buttons stay off while an editor is open, whatever the history holds. The two flags are
// stored even without a tool bar, and the tab strip gets the same values, so the two places agree.
void QYLPDFDocumentController::updateRedoUndoButtonState()
{
    const bool editing = !m_activeAnnotationEditor.isNull();
    m_undoButtonEnabled = !editing && m_undoManager && m_undoManager->canUndo();
    m_redoButtonEnabled = !editing && m_undoManager && m_undoManager->canRedo();
    if (m_rightToolBar) {
        if (QAbstractButton *undo = m_rightToolBar->undoButton()) undo->setEnabled(m_undoButtonEnabled);
        if (QAbstractButton *redo = m_rightToolBar->redoButton()) redo->setEnabled(m_redoButtonEnabled);
    }
    if (QYLDocumentTabBarController *tabs = tabBarController()) tabs->updateUndoButtonState(m_undoButtonEnabled, m_redoButtonEnabled);
}

double QYLPDFDocumentController::tabBarVisibleHeight() const
{
    const QYLDocumentTabBarController *tabs = tabBarController();
    // Without a tab strip the height is 0.
    return tabs ? tabs->tabBarHeight() : 0;
}
