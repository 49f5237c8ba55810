#pragma once
// The sharing menu of the file browser, a grouped list. Type 1 (create or download) shows a
// "Create" section ("New Document", "New Folder") and a "Download From" section of the cloud
// services; type 9 (upload) an "Upload To" section of them. The services are Dropbox (7),
// Google Drive (8), OneDrive (9) and Box (10); a menu may hide them all (only the create
// rows stay), leave one out, or leave out the New Folder row. The menu does nothing itself:
// every row tells its delegate, which closes the menu. Cancel closes it.
#include "widgets/QYLWidgetSupport.h"
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;
class QListWidget;
class QVBoxLayout;
class QYLSharingController;

class QYLSharingControllerDelegate {
public:
    virtual ~QYLSharingControllerDelegate() = default;
    // A service row: `account` is none (the services have one account each here).
    virtual void QYLSharingControllerOnSelect(QYLSharingController *menu, int sharingService, QObject *account, int type)
    {
        (void)menu, (void)sharingService, (void)account, (void)type;
    }
    virtual void QYLSharingControllerDidTapAddNewBlankPDFButton() {}
    virtual void QYLSharingControllerDidTapAddNewFolderButton() {}
    // Cancel while the user-defaults flag "ReloadHomeView" is set.
    virtual void QYLSharingControllerDidCancelAndNeedReloadHomeView() {}
};

class QYLSharingController : public QWidget {
    Q_OBJECT
public:
    enum Type { CreateOrDownload = 1, Upload = 9 };
    enum Style { Plain = 0, Grouped = 1 };
    // What a row stands for.
    enum RowKind { NewDocumentRow = -2, NewFolderRow = -1 };   // services: their cloud type

    explicit QYLSharingController(int style = Grouped, QWidget *parent = nullptr);
    ~QYLSharingController() override;

    int type() const { return m_type; }
    void setType(int type);
    bool hideAllServices() const { return m_hideAllServices; }
    void setHideAllServices(bool hide);
    int sharingServiceToHide() const { return m_serviceToHide; }
    void setSharingServiceToHide(int service);
    bool disableNewFolder() const { return m_disableNewFolder; }
    void setDisableNewFolder(bool disable);
    QYLSharingControllerDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(QYLSharingControllerDelegate *delegate) { m_delegate.set(delegate); }

    // The sections shown: their titles, their rows' titles and kinds, and their lists.
    int numberOfSections() const { return int(m_sections.size()); }
    QString titleForSection(int section) const;
    QStringList rowTitlesInSection(int section) const;
    QList<int> rowKindsInSection(int section) const;
    QListWidget *sectionList(int section) const;
    QWidget *cancelButton() const { return m_cancel; }

    // A tap on a row.
    void didSelectRow(int section, int row);
    // Cancel: the menu goes (popover or modal presentation).
    void doCancel();
    // Closes whatever holds the menu: its popover, the form sheet or the flip container's page.
    static void dismissMenu(QWidget *menu, bool animated);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Section {
        QString title;
        QList<int> kinds;
        QListWidget *list = nullptr;
        QLabel *header = nullptr;
    };
    void rebuild();

    int m_type = CreateOrDownload;
    bool m_hideAllServices = false;
    int m_serviceToHide = 0;
    bool m_disableNewFolder = false;
    QYLWeakDelegate<QYLSharingControllerDelegate> m_delegate;
    QList<Section> m_sections;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
    QPointer<QWidget> m_cancel;
};
