#pragma once
// The document action menu. So far "Go to Page", which asks the viewer for its go-to-page
// alert, "Manage Pages", which closes the menu and opens the viewer's page manager, and
// "Print", which prints the document through the export options screen, and "File Info",
// which shows the document's information screen.
#include <QPointer>
#include <QWidget>

class QListWidget;
class QYLPDFDocumentController;

class QYLActionMenuViewController : public QWidget {
    Q_OBJECT
public:
    explicit QYLActionMenuViewController(QYLPDFDocumentController *viewer, QWidget *parent = nullptr);
    QListWidget *menuList() const { return m_list; }
    void actionMenuManaPage();
    // "File Info": closes the menu and shows the document's information screen.
    void actionMenuFileInfo();

private:
    QPointer<QYLPDFDocumentController> m_viewer;
    QListWidget *m_list;
};
