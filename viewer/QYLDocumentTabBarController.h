#pragma once
// The document tab container, in the form of one tab: a strip naming the open document over
// its viewer. It keeps the tab's page, zoom and offset in memory, its undo and redo state,
// and presents the viewer's modal screens: pushed on the page-flip navigation container when
// it sits in one, else as a form sheet. Opening another document replaces the one tab.
// Dismissing with nothing presented leaves the document: the viewer is closed and the
// container's navigation controller is popped off the page-flip container.
#include "frame/UtilUI.h"
#include "store/QYLEntityFile.h"
#include "viewer/QYLActionMenuViewController.h"
#include "viewer/QYLBaseDocumentViewController.h"
#include <QPointF>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;
class QYLExportFileController;
class QYLPDFDocumentController;

class QYLDocumentTabBarController : public QWidget,
                                    public QYLDocumentDelegate,
                                    public QYLMailComposeDelegate,
                                    public QYLActionMenuDelegate {
    Q_OBJECT
public:
    static constexpr int kTabStripHeight = 30;
    explicit QYLDocumentTabBarController(QWidget *parent = nullptr);
    // A container with a viewer of `file` in its tab.
    explicit QYLDocumentTabBarController(const QYLEntityFilePtr &file, QWidget *parent = nullptr);
    ~QYLDocumentTabBarController() override;

    // Closes the viewer of the tab (if any) and opens a viewer of `file` in its place.
    QYLPDFDocumentController *openDocument(const QYLEntityFilePtr &file, int selectedPage = 0);
    // The same with a viewer made by the caller (made for the tab's file and page).
    QYLPDFDocumentController *openViewer(QYLPDFDocumentController *viewer, int selectedPage = 0);
    QYLPDFDocumentController *selectedViewController() const;
    // The title of the viewer's button that returns to the library (empty: its own "Library").
    void setBackBarButtonTitle(const QString &title);
    QString backBarButtonTitle() const { return m_backTitle; }

    // 0 while the strip is hidden, else the strip's height.
    double tabBarHeight() const;
    bool isTabbarHiden() const { return m_hidden; }
    void hideTabbar();
    void showTabbar();
    void documentControllerDidShowHideTabar() override;

    // The selected tab's stored page, zoom (1 when absent) and offset ((0, 0) when absent).
    void getSelectedPageInfo(qint64 *page, double *zoom, QPointF *offset) const;
    void setSelectedPage(qint64 page, double zoom, const QPointF &offset);

    void updateUndoButtonState(bool undo, bool redo) { m_undoEnabled = undo; m_redoEnabled = redo; }
    bool undoEnabled() const { return m_undoEnabled; }
    bool redoEnabled() const { return m_redoEnabled; }

    // Modal presentation of the viewer's screens.
    void presentModalViewController(QWidget *controller, bool animated);
    QWidget *presentedViewController() const { return m_presented; }
    void dismissModalViewControllerAnimated(bool animated);

    // Sharing of the selected document: its changes are saved first (a failed save alerts
    // and shares nothing). Print opens the print dialog for its file; the e-mail resolves
    // `path` in the store of `documentType` (a path outside that store gives nothing) and
    // hands a draft with the file attached and the mailto text's fields to the mail client.
    void printDocument();
    void sendEmailFileAtPath(const QString &path, const QString &mailto, int documentType);
    // The end of a mail hand-off: a screen presented over the viewer is dismissed.
    void mailComposeControllerDidFinishWithResult(QYLMailComposeResult result) override;
    QYLExportFileController *exportController();
    // The share menu's rows: each closes the action menu, saves, then shares the selected
    // document by e-mail (service 2), with another application (service 4, the menu pointing
    // at the action menu button) or to the cloud service `cloudType` (7 to 10).
    void actionMenuEmail() override;
    void actionMenuOpenIn() override;
    void actionMenuShare(qint32 cloudType) override;
    // The information screen of the selected document's file, in a form sheet.
    void showFileInfo();

signals:
    // The user left the document (the container is about to go).
    void didLeaveDocument();

protected:
    // A container made with its document before it was placed names the window once shown.
    void showEvent(QShowEvent *event) override;

private:
    void leaveDocument();
    // The container's title, and its window's: the open document's name (none: the application's).
    void showWindowTitle(const QString &documentName);
    void saveSelectedDocumentThen(std::function<void()> next);
    // The viewer's action menu goes: its popover, or the modal presentation holding it.
    void closeActionMenu();
    // Saves, then shares the selected document with `service`.
    void shareSelectedDocument(int service);
    QPointer<QYLExportFileController> m_exportController;
    QWidget *m_strip;
    QLabel *m_title;
    QVBoxLayout *m_layout;
    QPointer<QYLPDFDocumentController> m_viewer;
    QString m_backTitle;
    QPointer<QWidget> m_presented;
    QVariantMap m_tabInfo;
    bool m_hidden = false;
    bool m_undoEnabled = false;
    bool m_redoEnabled = false;
    bool m_leaving = false;
};
