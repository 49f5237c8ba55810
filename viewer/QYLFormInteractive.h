#pragma once
// QYLFormInteractive: the form filler of one viewer. So far it keeps which page view is being
// filled (from the tap on a widget to the end of filling, when the viewer's bars come back)
// and runs a tapped widget's link, print and mail actions; the viewer's calls around zooming
// and scrolling do nothing; the field editors, the keyboard bar and the form scripts come
// with the form screens.
#include <QObject>
#include <QPointer>
#include <memory>

class QYLPDFAnnotation;
class QYLPDFDocumentController;
class QYLPDFPageView;

class QYLFormInteractive : public QObject {
    Q_OBJECT
public:
    explicit QYLFormInteractive(QYLPDFDocumentController *controller);

    QYLPDFDocumentController *documentController() const;
    // YES while a page view is being filled.
    bool isActive() const { return !m_activePageView.isNull(); }
    QYLPDFPageView *activePageView() const;

    // Starts filling on the page view (it is marked as form filling) and runs the widget's
    // button action: a URI opens as a link, the named action "Print" prints the document,
    // a submission to a mailto address mails the document.
    void pageViewDidTapWidget(QYLPDFPageView *pageView, const std::shared_ptr<QYLPDFAnnotation> &widget);
    // Ends the filling of the field being edited.
    void finishFormFilling();
    // Stores the active page's pending form changes and ends filling.
    void deselectWidgetAndHideKeyboardInActivePageView();
    void formWillBeginZooming() {}
    void formDidEndZooming() {}
    void correctScrollViewContentSize() {}
    void scrollPageViewToSelectedWidget() {}
    void doResetAllField(QObject *) {}

private:
    void endFilling();
    void performButtonAction(const std::shared_ptr<QYLPDFAnnotation> &widget);

    QPointer<QObject> m_controller;
    QPointer<QObject> m_activePageView;
};
