// The viewer's side of an annotation editor: the undo steps of a commit and the buttons.
#include "viewer/QYLPDFDocumentController.h"

#include "annotations/QYLUndoManager.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "viewer/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFPageView.h"

namespace {
std::shared_ptr<QYLPDFPage> pageOf(QYLPDFPageView *pageView, const std::shared_ptr<QYLPDFAnnotation> &annotation)
{
    if (pageView && pageView->page()) return pageView->page();
    return annotation ? annotation->page() : nullptr;
}
}

void QYLPDFDocumentController::pageViewDidAddAnnotation(QYLPDFPageView *pageView, const std::shared_ptr<QYLPDFAnnotation> &annotation)
{
    if (m_undoManager) m_undoManager->registerUndoWithObject(annotation, pageOf(pageView, annotation), 1, false);
    updateRedoUndoButtonState();
}

void QYLPDFDocumentController::pageViewDidEditAnnotation(QYLPDFPageView *pageView, const std::shared_ptr<QYLPDFAnnotation> &oldAnnotation,
                                                         const std::shared_ptr<QYLPDFAnnotation> &annotation)
{
    if (m_undoManager) m_undoManager->registerUndoWithObject(oldAnnotation, annotation, pageOf(pageView, annotation), 2, false);
    updateRedoUndoButtonState();
}

void QYLPDFDocumentController::documentDidRedrawAnnotationOfPage(const std::shared_ptr<QYLPDFPage> &page,
                                                                 const std::shared_ptr<QYLPDFAnnotation> &annotation, bool)
{
    if (!page) return;
    for (QYLPDFPageView *view : loadedPageViews())
        if (view->page() == page) view->redrawAnnotationInBackground(annotation);
}

void QYLPDFDocumentController::updateRedoUndoButtonState()
{
    const bool editing = !m_activeAnnotationEditor.isNull();
    m_undoButtonEnabled = !editing && m_undoManager && m_undoManager->canUndo();
    m_redoButtonEnabled = !editing && m_undoManager && m_undoManager->canRedo();
}

double QYLPDFDocumentController::tabBarVisibleHeight() const
{
    const QYLDocumentTabBarController *tabs = tabBarController();
    return tabs ? tabs->tabBarHeight() : 0;
}
