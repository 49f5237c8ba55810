#pragma once
// The viewer's share menu, pushed onto the action menu's navigation stack: section 0 mails
// or opens the open document in another application, section 1 ("Upload To") uploads it to
// a cloud service, leaving out the service that already holds it. The menu shares nothing
// itself: each row tells the delegate (the tab container), which saves the document's
// changes and hands it to the export file controller.
//
// "Email" and "Open-In" close the menu's modal presentation first on phones (on tablets the
// delegate closes the popover); a cloud row leaves the closing to the delegate. On phones
// the bar's right item is an orange down arrow that closes the menu.
#include "panels/QYLActionMenuViewController.h"
#include "widgets/QYLActionMenuItem.h"
#include "widgets/QYLWidgetSupport.h"
#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QListWidget;
class QToolButton;

class QYLActionMenuShareViewController : public QWidget {
    Q_OBJECT
public:
    enum Style { Plain = 0, Grouped = 1 };
    // One cloud service of the upload section.
    struct CloudService {
        const char *title;
        const char *icon;
        int cloudType;
        int documentType;
    };
    static const QList<CloudService> &cloudServices();

    explicit QYLActionMenuShareViewController(int style = Grouped, QWidget *parent = nullptr);
    ~QYLActionMenuShareViewController() override;

    QYLActionMenuDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(QYLActionMenuDelegate *delegate) { m_delegate.set(delegate); }
    qint64 documentType() const { return m_documentType; }
    // Builds the rows anew for the store of the open document.
    void setDocumentType(qint64 type);

    const QList<QYLActionMenuItemPtr> &listItems1() const { return m_listItems1; }
    const QList<QYLActionMenuItemPtr> &listItems2() const { return m_listItems2; }
    int numberOfSections() const { return 2; }
    int numberOfRowsInSection(int section) const;
    // The list showing a section's rows (none for another section).
    QListWidget *sectionList(int section) const;
    QLabel *headerLabel() const { return m_header; }
    QLabel *footerLabel() const { return m_footer; }
    // The phone's close button (none on tablets).
    QToolButton *closeButton() const { return m_closeButton; }

    // Runs the row's action, then deselects it.
    void didSelectRow(int section, int row);
    // Dismisses the modal presentation that holds the menu (phones).
    void pressOnCancel();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupMenuItems();
    void fillSection(QListWidget *list, const QList<QYLActionMenuItemPtr> &items, bool templateIcons);
    // Closes what holds the menu on a phone: the flip container's page or the form sheet.
    void dismissModalHolder(bool animated);

    QYLWeakDelegate<QYLActionMenuDelegate> m_delegate;
    qint64 m_documentType = 0;
    QList<QYLActionMenuItemPtr> m_listItems1, m_listItems2;
    QListWidget *m_section0;
    QListWidget *m_section1;
    QLabel *m_header;
    QLabel *m_footer;
    QPointer<QToolButton> m_closeButton;
};
