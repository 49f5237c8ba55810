/*
 * Tracks the one page view being filled and turns a tap on a widget into the action stored in the
 * widget's dictionary. A tap makes its page active first and runs the action after; ending clears
 * the active page and asks the controller for its bars. The controller and the page view are held
 * as weak QObject pointers and cast back on use, so only objects of those two types may be stored
 * in them.
 */
#include "viewer/QYLFormInteractive.h"

#include "PDFEngines/QYLLinkAction.h"
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"

QYLFormInteractive::QYLFormInteractive(QYLPDFDocumentController *controller) : QObject(controller), m_controller(controller) { }

QYLPDFDocumentController *QYLFormInteractive::documentController() const
{
    return static_cast<QYLPDFDocumentController *>(m_controller.data());
}

QYLPDFPageView *QYLFormInteractive::activePageView() const { return static_cast<QYLPDFPageView *>(m_activePageView.data()); }

void QYLFormInteractive::pageViewDidTapWidget(QYLPDFPageView *pageView, const std::shared_ptr<QYLPDFAnnotation> &widget)
{
    if (!pageView) return;
    // Only one page is in filling mode at a time: moving from page 2 to page 3 switches page 2
    // off, without bringing the bars back as endFilling() would.
    if (QYLPDFPageView *active = activePageView(); active && active != pageView) active->setFormFilling(false);
    m_activePageView = pageView;
    pageView->setFormFilling(true);
    if (widget) performButtonAction(widget);
}

void QYLFormInteractive::performButtonAction(const std::shared_ptr<QYLPDFAnnotation> &widget)
{
    QYLPDFDocumentController *controller = documentController();
    if (!controller) return;
    const QVariant dict = QYLPDFValue::resolved(widget->objectForKey(QStringLiteral("A")));
    if (!QYLPDFValue::isDictionary(dict)) return;
    const QString kind = QYLPDFValue::content(QYLPDFValue::entry(dict, QStringLiteral("S")));
    // Handled before the general link parsing; a submission to a target other than a mail address
    // ends here and does nothing.
    if (kind == QLatin1String("SubmitForm")) {
        // A submission to a mail address sends the document with the mail.
        const QString target = QYLLinkAction::fileFromFileSpec(QYLPDFValue::entry(dict, QStringLiteral("F")));
        if (target.startsWith(QLatin1String("mailto"))) controller->openEmailURILink(target);
        return;
    }
    const QYLLinkActionPtr action = QYLLinkAction::linkActionFromActionDict(dict);
    if (!action) return;
    if (action->kind() == QYLLinkAction::URI) {
        controller->openURILink(std::static_pointer_cast<QYLLinkActionURI>(action)->URI());
    } else if (action->kind() == QYLLinkAction::Named) {
        if (std::static_pointer_cast<QYLLinkActionNamed>(action)->named().compare(QLatin1String("Print"), Qt::CaseInsensitive) == 0)
            controller->printDocument();
    }
}

void QYLFormInteractive::finishFormFilling() { endFilling(); }

void QYLFormInteractive::deselectWidgetAndHideKeyboardInActivePageView()
{
    // The flush must come first, since endFilling() forgets which page was active.
    if (QYLPDFPageView *view = activePageView()) view->flushEditingData();
    endFilling();
}

void QYLFormInteractive::endFilling()
{
    QYLPDFPageView *view = activePageView();
    if (!view) return;
    view->setFormFilling(false);
    // Cleared before the controller is called, so isActive() already answers false while the bars
    // return.
    m_activePageView = nullptr;
    // The bars made way when the filling began.
    if (QYLPDFDocumentController *controller = documentController()) controller->showAllControllersAfterCreatingAnnotation();
}
