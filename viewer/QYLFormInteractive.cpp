#include "viewer/QYLFormInteractive.h"

#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"

QYLFormInteractive::QYLFormInteractive(QYLPDFDocumentController *controller) : QObject(controller), m_controller(controller) { }

QYLPDFDocumentController *QYLFormInteractive::documentController() const
{
    return static_cast<QYLPDFDocumentController *>(m_controller.data());
}

QYLPDFPageView *QYLFormInteractive::activePageView() const { return static_cast<QYLPDFPageView *>(m_activePageView.data()); }

void QYLFormInteractive::pageViewDidTapWidget(QYLPDFPageView *pageView, const std::shared_ptr<QYLPDFAnnotation> &)
{
    if (!pageView) return;
    if (QYLPDFPageView *active = activePageView(); active && active != pageView) active->setFormFilling(false);
    m_activePageView = pageView;
    pageView->setFormFilling(true);
}

void QYLFormInteractive::finishFormFilling() { endFilling(); }

void QYLFormInteractive::deselectWidgetAndHideKeyboardInActivePageView()
{
    if (QYLPDFPageView *view = activePageView()) view->flushEditingData();
    endFilling();
}

void QYLFormInteractive::endFilling()
{
    QYLPDFPageView *view = activePageView();
    if (!view) return;
    view->setFormFilling(false);
    m_activePageView = nullptr;
    // The bars made way when the filling began.
    if (QYLPDFDocumentController *controller = documentController()) controller->showAllControllersAfterCreatingAnnotation();
}
