#pragma once
// The document tab container: the user's open documents as tabs over the viewer of the
// selected one. One controller per tab, in tab order; only the selected tab's controller is
// attached (a child of the container) and has its document open. Leaving a tab saves its
// document and closes it 0.2 s later on the platform clock; the tab stays and opens its
// document again when selected.
//
// The open tabs are stored under "RecentOpenTabsArray" as a list of maps {"Path" (standardized,
// the home folder as "~"), "Page", "Store", "Zoom", "Offset" ("{x, y}")}, at most 50, in tab
// order, so the same tabs come back the next time a container is made. The strip, the
// controllers and the stored list always have one length and one order. Every
// read-modify-write of the list runs on one serial queue (the main thread's changes with
// sync, the viewer's position writes with async), so none replaces another's entry.
//
// It also keeps the viewer's modal screens (pushed on the page-flip navigation container
// when it sits in one, else a form sheet), the undo and redo state, the full-screen strip
// (hideTabbar/showTabbar), the print and mail of the selected document, the save when the
// application goes to the background, and the return to the library.
#include "frame/QYLProgressOverlay.h"
#include "frame/UtilUI.h"
#include "pages/QYLSavePageAsViewController.h"
#include "panels/BHTabStyle.h"
#include "panels/QYLTabsView.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "store/QYLEntityFile.h"
#include "panels/QYLActionMenuViewController.h"
#include "viewer/QYLBaseDocumentViewController.h"
#include "widgets/QYLPopoverController.h"
#include <QColor>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QToolButton>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class NavigationBar;
class QPropertyAnimation;
class QVariantAnimation;
class QVBoxLayout;
class QYLDocumentTabsView;
class QYLExportFileController;
class QYLInteractionGuard;
class QYLPDFDocumentController;

// Nothing is sent to it.
class QYLDocumentTabBarControllerDelegate {
public:
    virtual ~QYLDocumentTabBarControllerDelegate() = default;
};

class QYLDocumentTabBarController : public QWidget,
                                    public QYLDocumentDelegate,
                                    public QYLMailComposeDelegate,
                                    public QYLTabContainerViewDelegate,
                                    public QYLActionMenuDelegate,
                                    public QYLPopoverControllerDelegate,
                                    public QYLSavePageAsViewControllerDelegate,
                                    public AlertViewDelegate {
    Q_OBJECT
public:
    static constexpr int kTabStripHeight = 30;
    static constexpr int kMaxTabCount = 50;
    static constexpr int kClosePrevTabDelayMs = 200;
    // A desktop gives no background grace time: input comes back after this at the latest.
    static constexpr int kBackgroundSaveExpiryMs = 180 * 1000;

    // A container of the stored tabs (none stored: no tab).
    explicit QYLDocumentTabBarController(QWidget *parent = nullptr);
    // initWithFilePath: the stored tabs with `file`'s first and selected.
    explicit QYLDocumentTabBarController(const QYLEntityFilePtr &file, QWidget *parent = nullptr);
    ~QYLDocumentTabBarController() override;

    // ---- tabs
    // The file's tab, opened next to the selected one (or moved there) and selected.
    void openNextToCurrentTabWithFile(const QYLEntityFilePtr &file);
    // The same, answering the selected viewer. A page other than 0 gives the tab a new viewer
    // opening at that page.
    QYLPDFDocumentController *openDocument(const QYLEntityFilePtr &file, int selectedPage = 0);
    // The tab of `viewer`'s file (made next to the selected one when there is none) gets this
    // viewer, made by the caller, at `selectedPage`; the viewer it had is closed.
    QYLPDFDocumentController *openViewer(QYLPDFDocumentController *viewer, int selectedPage = 0);
    QYLBaseDocumentViewController *selectedDocument() const;
    QYLPDFDocumentController *selectedViewController() const;
    QList<QYLBaseDocumentViewController *> documentControllers() const;
    QYLDocumentTabsView *tabsContainerView() const { return m_tabsView; }
    std::shared_ptr<BHTabStyle> style() const { return m_style; }
    QYLDocumentTabBarControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(QYLDocumentTabBarControllerDelegate *delegate) { m_delegate = delegate; }
    QWidget *contentView() const { return m_contentView; }
    int prevSelecredIndex() const { return m_prevSelecredIndex; }
    void loadCurrentSelectedDocument();
    // Saves and closes the document of every tab left since the last run that is not
    // selected now.
    void closePrevTab();
    // The strip's delegate.
    bool tabsViewShouldSelectTabAtIndex(int index) override;
    void tabsViewDidSelectTabAtIndex(int index) override;
    bool tabsViewShouldDeleteTabAtIndex(int index) override;
    void tabsViewDidDeleteTabAtIndex(int index) override;
    // The colour of a file's tab bar (none: invalid).
    static QColor tabColorForFile(const QYLEntityFile &file);

    // ---- the stored open-tab list
    static int maxTabCount() { return kMaxTabCount; }
    // The stored list; a stored value that is not a list counts as empty.
    static QVariantList recentPaths();
    static QVariantList getAllRecentPath() { return recentPaths(); }
    // Moves the document's entry to the front, or adds a new one there (the 50th falling off).
    static void addRecentPath(const QString &path, const QString &title, int store);
    // The entry's former index when the document was listed (moved to `index`, the end when
    // `index` lies past it), else -1 (a new entry inserted at `index`).
    static int insertRecentPath(const QString &path, const QString &title, int store, int index);
    static void deleteRecentAtIndex(int index);
    // Drops the entries whose file no longer resolves in its store, and entries that are no
    // entry (no text "Path", no "Store" from 1 to 6); keeps at most 50.
    static void refreshOpenFiles();
    // Waits until the position writes queued so far have run (tests, and the benchmark).
    static void waitForPendingListWrites();
    // An entry's page, zoom (1 when absent or unreadable) and offset ((0, 0) likewise).
    static void pageInfoOfEntry(const QVariantMap &entry, qint64 *page, double *zoom, QPointF *offset);
    static QString pointString(const QPointF &point);
    static std::optional<QPointF> pointFromString(const QVariant &value);

    // ---- the top bar: the navigation bar over the strip, with the selected document's items
    static constexpr int kNavigationBarHeight = 44;
    static constexpr int kStatusBarHeight = 20;
    // The bar's hide and show duration (full-screen mode slides the bar and the strip).
    static constexpr int kBarSlideMs = 300;
    NavigationBar *navigationBar() const { return m_navigationBar; }
    bool isNavigationBarHidden() const { return m_navigationBarHidden; }
    // Builds the bar's items for the selected document (made anew at every attach, so the
    // undo, redo, web back and web forward items start disabled).
    void addbarButtonIcon();
    // The items. The left ones from the left edge, the right ones from the right edge inwards;
    // a fixed space is a QWidget named "TopBarFixedSpace".
    QList<QWidget *> leftItems() const { return m_leftItems; }
    QList<QWidget *> rightItems() const { return m_rightItems; }
    // The tablet's title view (holding annotate), an empty view for a web document, else null.
    QWidget *titleView() const { return m_titleView; }
    QToolButton *backItem() const { return m_backItem; }
    QToolButton *leftPanelItem() const { return m_leftPanelItem; }
    QToolButton *annotateItem() const { return m_annotateItem; }
    QToolButton *undoButton() const { return m_undoButton; }
    QToolButton *redoButton() const { return m_redoButton; }
    QToolButton *menuBarButton() const { return m_menuBarButton; }
    QToolButton *pageManagerItem() const { return m_pageManagerItem; }
    QToolButton *goBackButton() const { return m_goBackButton; }
    QToolButton *goForwardButton() const { return m_goForwardButton; }
    // Item actions; each does nothing when the selected controller is not of its kind.
    void showLeftButtonPress();
    void annotateButtonPress(QWidget *button);
    void undoButtonPress();
    void redoButtonPress();
    void goBackButtonPress();
    void goForwardButtonPress();
    void pageMgrPress();
    void updateGoBackwardButtonState(bool back, bool forward);
    void updateShadow() {}
    // The desktop has no status bar; tests set one. Its steps of hideTabbar and showTabbar
    // (and the sync overlay's) do nothing without one.
    static void setStatusBarShown(bool shown);
    static bool statusBarShown();
    // Hidden in full-screen mode.
    bool prefersStatusBarHidden() const;
    double statusBarHeight() const;

    // ---- for the viewer
    void setBackBarButtonTitle(const QString &title);
    QString backBarButtonTitle() const { return m_backTitle; }
    // 0 in full-screen mode, else the strip's, the bar's and the status bar's heights.
    double tabBarHeight() const;
    // The top area's height when it shows (in full-screen mode too): the status bar's, the
    // bar's and the strip's.
    int shownTopAreaHeight() const;
    int leftToolbarTopPadding() const { return m_leftToolbarTopPadding; }
    bool isTabbarHiden() const { return m_isTabbarHiden; }
    // Full-screen mode on (off): the status bar, the navigation bar and the strip slide away
    // (come back). Nothing when it already is.
    // Full-screen mode is the bar's state: the viewers' showing and hiding of their bars go
    // through these. Without animation the bar is back in place at once.
    void hideTabbar();
    void showTabbar(bool animated = true);
    void relayoutTabbar();
    void documentControllerDidShowHideTabar() override;
    // The selected tab's stored page, zoom (1 when absent) and offset ((0, 0) when absent).
    void getSelectedPageInfo(qint64 *page, double *zoom, QPointF *offset) const;
    // Stored off the main thread into the entry of the tab selected now; nothing when that
    // entry is gone by then.
    void setSelectedPage(qint64 page, double zoom, const QPointF &offset);
    void updateUndoButtonState(bool undo, bool redo);
    bool undoEnabled() const { return m_undoEnabled; }
    bool redoEnabled() const { return m_redoEnabled; }

    // ---- saving
    using SaveCompletion = std::function<void(bool saved)>;
    void saveChangeWithCompletionHandle(const SaveCompletion &completion);
    // Commits form filling and the open editor, then saves with "Saving..." when the
    // controller has changes; the completion runs at once without. A document already
    // saving is not saved again.
    void saveChange(QYLBaseDocumentViewController *controller, const SaveCompletion &completion);

    // ---- modal presentation of the viewer's screens
    void presentModalViewController(QWidget *controller, bool animated);
    QWidget *presentedViewController() const { return m_presented; }
    // With nothing presented, the container leaves for the library (doReturnLibrary).
    void dismissModalViewControllerAnimated(bool animated);

    // ---- sharing of the selected document: its changes are saved first (a failed save
    // alerts and shares nothing). Print opens the print dialog for its file; the e-mail
    // resolves `path` in the store of `documentType` (a path outside that store gives nothing)
    // and hands a draft with the file attached and the mailto text's fields to the mail client.
    void printDocument();
    void sendEmailFileAtPath(const QString &path, const QString &mailto, int documentType);
    // The end of a mail hand-off: a screen presented over the viewer is dismissed.
    void mailComposeControllerDidFinishWithResult(QYLMailComposeResult result) override;
    // Made on first use and kept; its document type is set to the selected tab's store
    // before every use. Tests set their own (the container takes it).
    QYLExportFileController *exportController();
    void setExportController(QYLExportFileController *controller);
    // The information screen of the selected document's file, in a form sheet.
    void showFileInfo();

    // ---- the document action menu and its commands
    // The action item's action: the menu at the button's rectangle.
    void doActionMenu(QWidget *button);
    // A new menu for the selected document: in a popover pointing at `rect` (in the
    // container's coordinates) on a tablet, an earlier menu popover closed first; modal on a
    // phone.
    void showActionMenuAtPosition(const QRect &rect);
    QYLPopoverController *menuPopoverController() const { return m_menuPopoverController; }
    QYLPopoverController *flattenPopoverController() const { return m_flattenPopoverController; }
    // The menu's operations. Each first closes the menu popover; one that hands the file on
    // saves first. A command with no selected file does nothing more.
    void actionMenuManaPage() override;
    // "QYLSettingHideScrollBars": 1 becomes 0, anything else 1.
    void actionMenuToggleScrollbars() override;
    void actionMenuGoToPage() override;
    // The save-as screen, proposing "<name> copy.pdf" ("<name>_Flattened.pdf") in the file's
    // folder; on a phone once the menu has gone.
    void actionMenuSaveACopy() override;
    void actionMenuFlattenAs() override;
    void actionMenuWatermarkAs() override;
    void actionMenuPrint() override;
    void actionMenuEmail() override;
    void actionMenuOpenIn() override;
    void actionMenuShare(qint32 cloudType) override;
    // Refused while a sound is being recorded; else asks "Do you want to delete this file?".
    // "Yes" closes the tab without saving (its changes and cache go with the file), then
    // removes the file from its store (a cloud mirror records it and is asked for a full
    // sync). "No", Escape and closing the question change nothing.
    void actionMenuDeleteFile() override;
    void actionMenuFileInfo() override;
    // The drawing screen of the user's own signature; nothing is placed on the page.
    void actionMenuMySignature() override;
    // Saves, then hands the selected file to the export controller with `service`.
    void doShare(int service);
    // The save-as screen for a plain (flattened) copy.
    void doSaveAs(bool flattened);
    void savePageAsViewControllerDidCancel(QYLSavePageAsViewController *controller) override;
    // The name must be one path component; another is refused with an alert and the screen
    // stays. The copy is written into the chosen folder under the name, ".pdf" added when its
    // extension is not "pdf" in any case.
    void savePageAsViewControllerDidDone(QYLSavePageAsViewController *controller) override;
    void popoverControllerDidDismissPopover(QYLPopoverController *popover) override;
    void alertViewClickedButtonAtIndex(AlertView *alertView, int buttonIndex) override;
    static constexpr int kRecordingAlertTag = 22222;
    static constexpr int kDeleteConfirmTag = 5;

    // ---- returning to the library
    // The back button: no document reopens at the next start, then doReturnLibrary.
    void backButtonPress();
    // Saves the selected document (a failed save alerts and stays), closes the documents,
    // leaves the page-flip container, releases the cloud accounts' polling lock and asks
    // for a full sync of every linked cloud.
    void doReturnLibrary();

    // ---- life cycle
    void applicationDidEnterBackground();
    void applicationDidBecomeActive();
    void didReceiveMemoryWarning();
    bool isBackgroundSaving() const { return m_bgTask; }
    QYLProgressOverlay *backgroundSavingHUD() const { return m_backgroundSavingHUD; }

signals:
    // The user left the documents (the container is about to go).
    void didLeaveDocument();

protected:
    // The controller of a tab: a viewer of the file at `page`; `openNow` starts reading the
    // file at once (the tab that is shown first), else when the viewer is first shown.
    // A container given a maker makes its controllers with it (tests' stand-in viewers).
    using ControllerMaker = std::function<QYLBaseDocumentViewController *(const QYLEntityFilePtr &file, int page, bool openNow)>;
    QYLDocumentTabBarController(const QYLEntityFilePtr &file, ControllerMaker maker, QWidget *parent = nullptr);
    QYLBaseDocumentViewController *makeController(const QYLEntityFilePtr &file, int page, bool openNow);
    // A container made with its document before it was placed names the window once shown.
    void showEvent(QShowEvent *event) override;
    // The bar and the strip lie over the viewer; a resize (a rotation) puts them back in
    // place and closes an open action menu.
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Key {
        int store = 0;
        QString path;
    };
    static Key keyOf(const QYLEntityFile &file);
    void init(const QYLEntityFilePtr &file);
    void buildView();
    void observeApplication();
    void lockCloudPolling(bool lock);
    int indexOfController(const QYLBaseDocumentViewController *controller) const;
    // Detaches the attached controller (it stays open).
    void detachContent();
    void attach(QYLBaseDocumentViewController *controller);
    // Records the tab the user leaves now; closePrevTab closes it 0.2 s later.
    void leaveTab(QYLBaseDocumentViewController *controller);
    void scheduleClosePrevTab();
    // Saves, closes and deletes a controller that no longer has a tab.
    void retireController(QYLBaseDocumentViewController *controller);
    // The cap: when the list is full, the last tab that is not the selected one goes (saved first).
    void makeRoomForNewTab();
    void removeTabAt(int index);
    void insertController(int index, QYLBaseDocumentViewController *controller, const QYLEntityFilePtr &file);
    void selectTab(int index, QYLBaseDocumentViewController *left);
    void finishReturnLibrary();
    void endBackgroundTask();
    void showWindowTitle(const QString &documentName);
    void saveSelectedDocumentThen(std::function<void()> next);
    // The menu popover goes, without animation (nothing on a phone: the menu closes itself).
    void closeMenuPopover();
    // With a menu popover: it goes and `next` runs at once. Else the menu presented over the
    // container is dismissed, animated, and `next` runs once it has gone.
    void closeMenuThen(const std::function<void()> &next);
    // Saves, then shares the selected document with `service`.
    void shareSelectedDocument(int service);
    // The store of the selected tab's entry (0 without a selected file).
    int selectedStore() const;
    void presentSaveAs(const QString &title, const QString &suffix, bool flattened);
    void deleteSelectedFile();

    // Where the bar and the strip sit: full-screen mode moves them above the top edge.
    int barY() const;
    int stripY() const;
    void placeBars();
    void slideStrip();
    // The navigation bar fades out and hides, or shows in its place and fades in.
    void setNavigationBarHidden(bool hidden, bool animated);
    // Tells the selected document that the top area's height changed.
    void topAreaDidChange();
    QToolButton *makeItem(const char *name, const char *image, const QString &tip, std::function<void(QToolButton *)> action);
    QWidget *fixedSpace();
    void placeItems();
    void willAnimateRotation();

    ControllerMaker m_maker;
    NavigationBar *m_navigationBar = nullptr;
    bool m_navigationBarHidden = false;
    QList<QWidget *> m_leftItems, m_rightItems;
    QPointer<QWidget> m_leftHolder, m_rightHolder, m_titleView;
    QPointer<QToolButton> m_backItem, m_leftPanelItem, m_annotateItem, m_undoButton, m_redoButton, m_menuBarButton,
        m_pageManagerItem, m_goBackButton, m_goForwardButton;
    QPointer<QPropertyAnimation> m_stripSlide;
    QPointer<QVariantAnimation> m_barFade;
    int m_leftToolbarTopPadding = 0;
    std::shared_ptr<BHTabStyle> m_style;
    QYLDocumentTabsView *m_tabsView = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QList<QPointer<QYLBaseDocumentViewController>> m_documentControllers;
    // Left tabs whose documents closePrevTab still has to close, and controllers without a
    // tab whose close is under way.
    QList<QPointer<QYLBaseDocumentViewController>> m_leftControllers;
    QList<QPointer<QYLBaseDocumentViewController>> m_retiring;
    QPointer<QYLBaseDocumentViewController> m_contentView;
    int m_prevSelecredIndex = -1;
    bool m_isTabbarHiden = false;
    QYLDocumentTabBarControllerDelegate *m_delegate = nullptr;
    QPointer<QYLExportFileController> m_exportController;
    QPointer<QYLPopoverController> m_menuPopoverController;
    QPointer<QYLPopoverController> m_flattenPopoverController;
    QString m_backTitle;
    QPointer<QWidget> m_presented;
    bool m_undoEnabled = false;
    bool m_redoEnabled = false;
    bool m_leaving = false;
    int m_savingCount = 0;
    // The background save: its task, the overlay shown when the application returns before
    // it ends, the input it ignores meanwhile and the expiry on the platform clock.
    bool m_bgTask = false;
    QPointer<QYLProgressOverlay> m_backgroundSavingHUD;
    std::unique_ptr<QYLInteractionGuard> m_ignoringInput;
    QPointer<ClockTimer> m_expiryTimer;
    quint64 m_bgGeneration = 0;
    QYLObserverToken m_backgroundObserver;
    QYLObserverToken m_activeObserver;
    QMetaObject::Connection m_memoryConnection;
};
