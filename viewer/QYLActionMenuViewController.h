#pragma once
// The document action menu. So far "Go to Page", which asks the viewer for its go-to-page
// alert, "Manage Pages", which closes the menu and opens the viewer's page manager, and
// "Print", which prints the document through the export options screen, "Share", which
// shows the share menu in the menu's place (its back button returns), and "File Info",
// which shows the document's information screen.
#include <QPointer>
#include <QWidget>

class QListWidget;
class QYLBaseDocumentViewController;
class QYLPDFDocumentController;

// What the action menu and its share menu ask of the tab container: each saves the open
// document's changes first, then shares it by e-mail, with another application, or to a
// cloud service (cloud type 7 to 10).
class QYLActionMenuDelegate {
public:
    virtual ~QYLActionMenuDelegate() = default;
    virtual void actionMenuEmail() {}
    virtual void actionMenuOpenIn() {}
    virtual void actionMenuShare(qint32 cloudType) { (void)cloudType; }
};

class QYLActionMenuViewController : public QWidget {
    Q_OBJECT
public:
    explicit QYLActionMenuViewController(QYLPDFDocumentController *viewer, QWidget *parent = nullptr);
    // The menu of a document another viewer shows (a web tab): without the PDF viewer's rows
    // ("Go to Page", "Manage Pages", "Print").
    explicit QYLActionMenuViewController(QYLBaseDocumentViewController *document, QWidget *parent = nullptr);
    bool isPDFDocument() const { return !m_viewer.isNull(); }
    QListWidget *menuList() const { return m_list; }
    void actionMenuManaPage();
    // "File Info": closes the menu and shows the document's information screen.
    void actionMenuFileInfo();
    // "Share": pushes the share menu, with the menu's delegate and the document's store type.
    void actionMenuShareDidTap();
    // The tab container of the viewer, which answers the share menu.
    QYLActionMenuDelegate *delegate() const;
    // The type of the store holding the open document (0 without one).
    qint64 documentType() const;

private:
    void build(bool isPDF);
    // The menu goes: its popover, or the modal presentation holding it.
    void closeMenu();
    QPointer<QYLPDFDocumentController> m_viewer;
    QPointer<QYLBaseDocumentViewController> m_document;
    QListWidget *m_list;
};
