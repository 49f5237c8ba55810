#pragma once
// The create-link screen: how a link annotation looks (a visible or an invisible rectangle)
// and where it leads (a page of its document, the first, last, next or previous page, or a
// web address), as a grouped list of three sections with "Close" and "Done" above it.
//
// The screen keeps the localised texts it shows: `linkType` is the text of "Visible
// Rectangle" or "Invisible Rectangle", `linkAction` the text of one of the target rows, and
// every comparison is made with those same texts.
//
// "Done" writes "Border" [0 0 w] (w 1 for a visible rectangle) and the action "A" into the
// link, removes "Dest", stores the link with the page's updateAnnotation (a new link its
// page does not list yet is stored by the presenter) and runs the done handler; "Close"
// changes nothing and runs the cancel handler. The handlers get the link and the editing
// flag; whoever presented the screen closes it.
#include "pages/QYLPageManagementController.h"
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include <QInputDialog>
class QLabel;
class QPushButton;
class QVBoxLayout;
class QYLPDFAnnotation;
class QYLPDFPage;
class QYLSwitch;
class QYLTextField;

class QYLCreateLinkController : public QWidget, public QYLPageManagementControllerDelegate {
    Q_OBJECT
public:
    using Handler = std::function<void(const std::shared_ptr<QYLPDFAnnotation> &link, bool editingMode)>;
    // initWithPage:andAnnotation:isEditMode: (`pageCount` is the document's page count).
    QYLCreateLinkController(const std::shared_ptr<QYLPDFPage> &page, const std::shared_ptr<QYLPDFAnnotation> &link,
                            bool editMode, int pageCount, QWidget *parent = nullptr);
    ~QYLCreateLinkController() override;
    std::shared_ptr<QYLPDFAnnotation> link() const { return m_link; }
    bool isEditMode() const { return m_editMode; }
    void setDoneHandler(Handler handler) { m_done = std::move(handler); }
    void setCancelHandler(Handler handler) { m_cancel = std::move(handler); }

    // The screen's state.
    QString linkType() const { return m_linkType; }
    void setLinkType(const QString &type) { m_linkType = type; reloadData(); }
    QString linkAction() const { return m_linkAction; }
    void setLinkAction(const QString &action) { m_linkAction = action; reloadData(); }
    QString webLink() const { return m_webLink; }
    void setWebLink(const QString &address) { m_webLink = address; reloadData(); }
    qint64 pageNumber() const { return m_pageNumber; }
    int currentPageNo() const { return m_currentPageNo; }
    int pageCount() const { return m_pageCount; }

    // The list: 3 sections; the target section has 4 rows on the first or the last page,
    // else 5.
    int numberOfSections() const { return 3; }
    QString titleForHeaderInSection(int section) const;
    int numberOfRowsInSection(int section) const;
    // The label and the field text of a row as shown, and whether it carries the check mark.
    QString rowLabel(int section, int row) const;
    QString rowFieldText(int section, int row) const;
    bool rowChecked(int section, int row) const;
    // The row's widget (for clicks), or nullptr.
    QWidget *rowWidget(int section, int row) const;
    // Tapping a row.
    void didSelectRow(int section, int row);
    void reloadData();

    QYLSwitch *appearanceSwitch() const { return m_switch; }
    QYLTextField *pageField() const { return m_pageField; }
    QPushButton *closeButton() const { return m_closeButton; }
    QPushButton *doneButton() const { return m_doneButton; }
    // The web-address prompt while it is open.
    QInputDialog *urlPrompt() const { return m_prompt; }
    QYLPageManagementController *pagePicker() const { return m_pagePicker; }

    // doDone: answers false (and changes nothing) when the link could not be stored.
    bool done();
    // doCancel:
    void cancel();
    // Opens the page picker at `pageNumber`.
    void choosePage();
    void pageManagementControllerDidSelectPage(qint64 page) override;
    // The page-number field's editing.
    void textFieldDidBeginEditing();
    void textFieldDidEndEditing();
    void dimissKeyboard();

    // The labels (localised).
    static QString visibleRectangleText();
    static QString invisibleRectangleText();
    static QString goToPageText();
    static QString firstPageText();
    static QString lastPageText();
    static QString nextPageText();
    static QString previousPageText();
    static QString openURLText();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void extractLinkAnnotation();
    void buildRows();
    void promptForURL();
    void urlPromptFinished(int result);

    struct Row;
    std::shared_ptr<QYLPDFPage> m_pdfPage;
    std::shared_ptr<QYLPDFAnnotation> m_link;
    bool m_editMode = false;
    int m_pageCount = 1;
    int m_currentPageNo = 0;
    qint64 m_pageNumber = 0;
    QString m_linkType;
    QString m_linkAction;
    QString m_webLink;
    bool m_fieldEditing = false;
    Handler m_done;
    Handler m_cancel;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_doneButton = nullptr;
    QVBoxLayout *m_list = nullptr;
    QYLSwitch *m_switch = nullptr;
    QYLTextField *m_pageField = nullptr;
    QList<QList<QWidget *>> m_rows;
    QPointer<QInputDialog> m_prompt;
    QPointer<QYLPageManagementController> m_pagePicker;
};
