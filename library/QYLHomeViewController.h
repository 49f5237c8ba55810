#pragma once
// The home screen of the library, in the small form the frame needs until the library
// screens exist: tabs for the library, the cloud document container, recent files,
// favourites, servers and clouds, search, settings and about; and the operations the frame
// calls. Its tab bar shows the first five tabs, and on tablets (which have no side menu) also
// Search, Settings and Info; on phones those three are reached through the side menu. The
// library and cloud container tabs hold root file browsers ("Library" and "iCloud"), each in
// its own navigation controller, with the home screen as their delegate; the about tab is
// the about screen inside a navigation controller. Documents open through the home screen's
// file-open helper.
#include "frame/QYLSettingsViewController.h"
#include "library/QYLFileViewController.h"
#include "library/QYLHomeTabsView.h"
#include "platform/NotificationCenter.h"
#include "store/QYLEntityFile.h"
#include <QList>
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

class QYLHomeViewController : public QWidget,
                              public QYLSettingsViewControllerDelegate,
                              public QYLFileViewControllerDelegate,
                              public QYLHomeTabsViewDelegate {
    Q_OBJECT
public:
    enum Tab { LibraryTab = 0, CloudContainerTab = 1, RecentTab = 2, FavoritesTab = 3, ServersTab = 4,
               SearchTab = 5, SettingsTab = 6, AboutTab = 7 };

    explicit QYLHomeViewController(QWidget *parent = nullptr);

    int selectedTab() const;
    void selectTab(int tab);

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
    // On phones: the button that opens the side menu.
    QToolButton *menuButton() const { return m_menuButton; }

    // The tab container on the page-flip container, while a document is open.
    QYLDocumentTabBarController *documentTabBarController() const;

signals:
    void fileOpened(const QString &path);

protected:
    // The pad follows the strip's frame.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openFile(const QYLEntityFilePtr &file);
    // Ends the editing mode of the browser on screen (phones, before another tab shows).
    void endBrowserEditing();
    QStackedWidget *m_tabs;
    QYLHomeTabsView *m_tabsView = nullptr;
    QWidget *m_tabContent = nullptr;
    QPointer<QYLFileEditControl> m_editControl;
    QWidget *m_topBar = nullptr;
    QLabel *m_folderLabel;
    QYLFileViewController *m_localBrowser = nullptr;
    QYLFileViewController *m_icloudBrowser = nullptr;
    QYLNavigationController *m_localNavigation = nullptr;
    QYLNavigationController *m_icloudNavigation = nullptr;
    QYLFileOpenHelper *m_openHelper = nullptr;
    QToolButton *m_menuButton;
    QYLSettingsViewController *m_settings;
    QYLSettingAboutViewController *m_about = nullptr;
    QYLNavigationController *m_aboutNavigation = nullptr;
    QString m_folders[8];
    QYLEntityFilePtr m_opened;
    QString m_revealed;
    int m_feedbackRequests = 0;
};
