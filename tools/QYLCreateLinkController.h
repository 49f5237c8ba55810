#pragma once
// The create-link screen: what a link annotation does (a page of its document, or a web
// address) and whether its rectangle shows ("Invisible Rectangle", "Visible Rectangle").
// "Done" writes "Border" [0 0 w] and the action "A" into the link, stores it with the page's
// updateAnnotation (a new link its page does not list yet is stored by the presenter) and
// runs the done handler; "Cancel" runs the cancel handler. The handlers get the link and the
// editing flag; whoever presented the screen closes it. The button beside the page box
// opens the page picker; the page picked there goes into the box.
#include "pages/QYLPageManagementController.h"
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QYLPDFAnnotation;
class QYLPDFPage;

class QPushButton;

class QYLCreateLinkController : public QWidget, public QYLPageManagementControllerDelegate {
    Q_OBJECT
public:
    using Handler = std::function<void(const std::shared_ptr<QYLPDFAnnotation> &link, bool editingMode)>;
    // initWithPage:andAnnotation:isEditMode:
    QYLCreateLinkController(const std::shared_ptr<QYLPDFPage> &page, const std::shared_ptr<QYLPDFAnnotation> &link,
                            bool editMode, int pageCount, QWidget *parent = nullptr);
    std::shared_ptr<QYLPDFAnnotation> link() const { return m_link; }
    bool isEditMode() const { return m_editMode; }
    void setDoneHandler(Handler handler) { m_done = std::move(handler); }
    void setCancelHandler(Handler handler) { m_cancel = std::move(handler); }
    QComboBox *rectangleChoice() const { return m_rectangle; }
    QRadioButton *pageChoice() const { return m_toPage; }
    QRadioButton *webChoice() const { return m_toWeb; }
    QSpinBox *pageNumber() const { return m_page; }
    QLineEdit *webAddress() const { return m_address; }
    QPushButton *pageButton() const { return m_pageButton; }
    QYLPageManagementController *pagePicker() const { return m_pagePicker; }
    // Answers false (and changes nothing) when the link could not be stored.
    bool done();
    void cancel();
    // Opens the page picker at the box's page.
    void choosePage();
    void pageManagementControllerDidSelectPage(qint64 page) override;

private:
    std::shared_ptr<QYLPDFPage> m_pdfPage;
    std::shared_ptr<QYLPDFAnnotation> m_link;
    bool m_editMode = false;
    Handler m_done;
    Handler m_cancel;
    QComboBox *m_rectangle = nullptr;
    QRadioButton *m_toPage = nullptr;
    QRadioButton *m_toWeb = nullptr;
    QSpinBox *m_page = nullptr;
    QLineEdit *m_address = nullptr;
    QPushButton *m_pageButton = nullptr;
    QPointer<QYLPageManagementController> m_pagePicker;
};
