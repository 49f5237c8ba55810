#pragma once
// The library's top screen: a content area that shows one of eight children, each the root of
// its own navigation controller (the library, the cloud document container, favourites,
// recents, servers, search, settings and information), beside the tab strip that picks the
// child: all eight in a column at the left on tablets (and the desktop), the first five along
// the bottom on phones, where search, settings and information come from the side menu. The
// edit command pad takes the strip's place while a browser is in edit mode. It answers the
// application delegate's and the side menu's requests (open, reveal, go into a folder, the
// last working document, search, settings, information, feedback) and owns the file-open
// helper they open documents through.
#include "frame/QYLSettingsViewController.h"
#include "library/QYLFileSearchViewController.h"
#include "library/QYLFileViewController.h"
#include "library/QYLHomeTabsView.h"
#include "platform/NotificationCenter.h"
#include "store/QYLEntityFile.h"
#include <QList>
#include <optional>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QYLDocumentTabBarController;
class QYLNavigationController;
class QYLSettingAboutViewController;
class QStackedWidget;
class QToolButton;

class QYLFileOpenHelper;
class QYLFavoriteViewController;
class QYLRecentViewController;
class QYLNetworkViewController;

class QYLHomeViewController : public QWidget,
                              public QYLSettingsViewControllerDelegate,
                              public QYLFileViewControllerDelegate,
                              public QYLHomeTabsViewDelegate,
                              public QYLFileSearchViewControllerDelegate {
    Q_OBJECT
public:
    enum Tab { LibraryTab = 0, CloudContainerTab = 1, FavoritesTab = 2, RecentTab = 3, ServersTab = 4,
               SearchTab = 5, SettingsTab = 6, AboutTab = 7 };
    static constexpr int kPadSlideMs = 300;

    explicit QYLHomeViewController(QWidget *parent = nullptr);

    // The child shown in the content area (its index among the eight; -1 none).
    int selectedTab() const;
    // The strip's selection: -1 until the first one (the first appearance selects the library).
    qint64 selectedTabIndex() const { return m_selectedTabIndex; }
    void setSelectedTabIndex(qint64 index);
    void selectTab(int tab) { setSelectedTabIndex(tab); }
    // Shows a child (one of the eight navigation controllers) in the content area, or none.
    void selectViewController(QWidget *child);
    QWidget *selectedViewController() const { return m_selected; }
    const QList<QWidget *> &viewControllers() const { return m_viewControllers; }
    QYLFavoriteViewController *favoriteViewController() const { return m_favorite; }
    QYLRecentViewController *recentViewController() const { return m_recent; }
    QYLNetworkViewController *networkViewController() const { return m_network; }
    QYLFileSearchViewController *searchViewController() const { return m_search; }
    QYLSettingsViewController *inAppSetting() const { return m_settings; }
    // Phones: the browser on screen leaves edit mode (before search, settings, information).
    void cancelEditingIfNeed();
    // The orientations of the window: the narrowest the children allow (30 all four; a child
    // that does not say gives 2, portrait only).
    static quint64 supportedInterfaceOrientations(const QList<std::optional<quint64>> &children);

    // Type 1 selects the library tab, 2 the cloud container tab, any other type the
    // servers tab, and shows the folder there (a browser of it pushed on the tab's root
    // browser). nullptr is ignored.
    void goInFolder(const QYLEntityFilePtr &folder);
    // Selects the folder's tab and shows the entity in its folder.
    void revealFile(const QYLEntityFilePtr &file);
    // Dismisses what is presented and opens the entity through the home's file-open helper.
    void doOpenFile(const QYLEntityFilePtr &file);
    void openLastWorkingFile(const QYLEntityFilePtr &file);
    void startSearch();
    void doSetting(QObject *sender = nullptr);
    void doInfo(QObject *sender = nullptr);
    void doSendFeedback(QObject *sender = nullptr);

    // What the screen shows: the folder of a tab (for the two browser tabs, the folder of the
    // browser on top), and the document asked for last.
    QString currentFolder(int tab) const;
    QYLEntityFilePtr openedFile() const { return m_opened; }
    QString revealedFile() const { return m_revealed; }
    int feedbackRequests() const { return m_feedbackRequests; }
    QYLSettingsViewController *settingsViewController() const { return m_settings; }
    QYLSettingAboutViewController *aboutViewController() const { return m_about; }
    QYLNavigationController *aboutNavigationController() const { return m_aboutNavigation; }
    // The root browsers of the library and of the cloud document container, and the browser
    // on top of a tab's navigation (none for the other tabs).
    QYLFileViewController *localFileViewController() const { return m_localBrowser; }
    QYLFileViewController *icloudFileViewController() const { return m_icloudBrowser; }
    QYLFileViewController *visibleBrowser(int tab) const;
    QYLNavigationController *navigationController(int tab) const;
    QYLFileOpenHelper *openHelper() const { return m_openHelper; }
    // The tab strip's cell of a tab (nullptr when the strip has none for it).
    QAbstractButton *tabButton(int tab) const;
    QYLHomeTabsView *tabsView() const { return m_tabsView; }
    // The edit command pad while a browser is in edit mode (in the strip's place), else nullptr.
    QYLFileEditControl *editControl() const { return m_editControl; }
    bool isShowingEditControl() const { return m_editControl != nullptr; }

    // The strip's taps; a browser's edit mode shows and takes away the pad.
    void homeTabsViewDidSelectItemAtIndex(QYLHomeTabsView *view, qint64 index) override;
    void fileViewControllerDidBeginEditing(QYLFileViewController *browser) override;
    void fileViewControllerDidEndEditing(QYLFileViewController *browser) override;
    void fileSearchViewControllerDidRevealFile(QYLFileSearchViewController *screen, const QYLEntityFilePtr &file) override;
    // The pad's slide (it runs 0.3 s; tests wait for its end).
    bool isPadAnimating() const { return m_padAnimating; }
    // Whether the last feedback hand-off failed (the alert was shown).
    bool feedbackFailed() const { return m_feedbackFailed; }
    // On phones: the button that opens the side menu.
    QToolButton *menuButton() const { return m_menuButton; }

    // The tab container on the page-flip container, while a document is open.
    QYLDocumentTabBarController *documentTabBarController() const;

signals:
    void fileOpened(const QString &path);

protected:
    // The pad follows the strip's frame.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void openFile(const QYLEntityFilePtr &file);
    void toggleEditControl(bool show);
    // The tab of an entry's store: 0 the library, 1 the container, 4 the servers.
    static int tabForDocumentType(qint64 type);
    QList<QWidget *> m_viewControllers;
    qint64 m_selectedTabIndex = -1;
    QPointer<QWidget> m_selected;
    QWidget *m_contentView = nullptr;
    // Where the children not shown wait (a hidden child of the home).
    QWidget *m_parking = nullptr;
    QYLFavoriteViewController *m_favorite = nullptr;
    QYLRecentViewController *m_recent = nullptr;
    QYLNetworkViewController *m_network = nullptr;
    QYLFileSearchViewController *m_search = nullptr;
    bool m_padAnimating = false;
    bool m_feedbackFailed = false;
    QYLHomeTabsView *m_tabsView = nullptr;
    QWidget *m_tabContent = nullptr;
    QPointer<QYLFileEditControl> m_editControl;
    QYLFileViewController *m_localBrowser = nullptr;
    QYLFileViewController *m_icloudBrowser = nullptr;
    QYLNavigationController *m_localNavigation = nullptr;
    QYLNavigationController *m_icloudNavigation = nullptr;
    QYLFileOpenHelper *m_openHelper = nullptr;
    QToolButton *m_menuButton;
    QYLSettingsViewController *m_settings;
    QYLSettingAboutViewController *m_about = nullptr;
    QYLNavigationController *m_aboutNavigation = nullptr;
    QYLEntityFilePtr m_opened;
    QString m_revealed;
    int m_feedbackRequests = 0;
};

// The home screen that holds `widget` (itself, or the first one up its parent widgets), or none.
QYLHomeViewController *homeViewController(const QWidget *widget);
