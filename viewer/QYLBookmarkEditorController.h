#pragma once
// The bookmark editor in its create mode: a title field (the proposed title at first) and the
// page the new bookmark leads to. "Done" adds the entry at the top of the tree (a tree is made
// when the document has none), has the document store the tree, closes the editor and tells
// the delegate; an empty title is refused with an alert and the editor stays. "Cancel"
// closes it and changes nothing. The button beside the page field opens the page picker;
// the page picked there becomes the bookmark's page.
#include "frame/QYLBaseViewController.h"
#include "pages/QYLPageManagementController.h"
#include "PDFEngines/QYLOutline.h"
#include <QList>
#include <QPointer>
#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;
class QYLPDFDocument;
class QYLBookmarkEditorController;

class QYLBookmarkEditorControllerDelegate {
public:
    virtual ~QYLBookmarkEditorControllerDelegate() = default;
    virtual void QYLBookmarkEditorControllerDidDoneWith(const QYLOutlinePtr &root, const QList<QYLOutlineItemPtr> &parents,
                                                        int editMode) = 0;
};

class QYLBookmarkEditorController : public QYLBaseViewController, public QYLPageManagementControllerDelegate {
    Q_OBJECT
public:
    // Edit mode 0 adds a bookmark, 2 an outline entry.
    QYLBookmarkEditorController(const std::shared_ptr<QYLPDFDocument> &document, const QYLOutlinePtr &currentOutline,
                                qint64 currentPage, const QString &title, int editMode, QWidget *parent = nullptr);

    void setDelegate(QYLBookmarkEditorControllerDelegate *delegate) { m_delegate = delegate; }
    // How the presenter takes the editor away; without one the editor closes its form sheet.
    void setDismissHandler(std::function<void()> handler) { m_dismissHandler = std::move(handler); }
    QString bookmarkTitle() const { return m_bookmarkTitle; }
    qint64 currentPage() const { return m_currentPage; }
    int editMode() const { return m_editMode; }
    QYLOutlinePtr rootOutline() const { return m_rootOutline; }

    QLineEdit *titleTextField() const { return m_titleTextField; }
    QLineEdit *pageTextField() const { return m_pageTextField; }
    QPushButton *doneButton() const { return m_doneButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    QPushButton *pageButton() const { return m_pageButton; }
    // The page picker opened from the page button, while it is up.
    QYLPageManagementController *pagePicker() const { return m_pagePicker; }

    void doDone();
    void doCancel();
    void doChangePage();
    void pageManagementControllerDidSelectPage(qint64 page) override;

private:
    void dismissSelf();

    std::shared_ptr<QYLPDFDocument> m_document;
    QYLOutlinePtr m_rootOutline;
    QList<QYLOutlineItemPtr> m_parents;
    qint64 m_currentPage = 0;
    QString m_bookmarkTitle;
    int m_editMode = 0;
    QYLBookmarkEditorControllerDelegate *m_delegate = nullptr;
    std::function<void()> m_dismissHandler;
    QLineEdit *m_titleTextField = nullptr;
    QLineEdit *m_pageTextField = nullptr;
    QPushButton *m_doneButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_pageButton = nullptr;
    QPointer<QYLPageManagementController> m_pagePicker;
};
