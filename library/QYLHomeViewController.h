#pragma once
// The home screen of the library, in the small form the frame needs until the library
// screens exist: tabs for the library, the cloud document container, recent files,
// favourites, servers and clouds, search, settings and about; a folder list of the
// library tab; and the operations the frame calls. Its tab bar shows the first five
// tabs, and on tablets (which have no side menu) also Search, Settings and Info; on
// phones those three are reached through the side menu. The about tab is the about
// screen inside a navigation controller. The library tab lists its folder through the local
// file manager and reloads it whenever that manager reports a change of its root. While
// "QYLGeneratingFileCovers" is above 0 each PDF of the list shows its cover (a placeholder
// until there is one, which it asks the thumbnail queue for), renewed whenever the queue
// reports a cover ready.
#include "frame/QYLSettingsViewController.h"
#include "platform/NotificationCenter.h"
#include "store/QYLEntityFile.h"
#include <QList>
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

class QYLHomeViewController : public QWidget, public QYLSettingsViewControllerDelegate {
    Q_OBJECT
public:
    enum Tab { LibraryTab = 0, CloudContainerTab = 1, RecentTab = 2, FavoritesTab = 3, ServersTab = 4,
               SearchTab = 5, SettingsTab = 6, AboutTab = 7 };

    explicit QYLHomeViewController(QWidget *parent = nullptr);

    int selectedTab() const;
    void selectTab(int tab);

    // Type 1 selects the library tab, 2 the cloud container tab, any other type the
    // servers tab, and shows the folder there. nullptr is ignored.
    void goInFolder(const QYLEntityFilePtr &folder);
    // Selects the folder's tab and shows the entity in its folder.
    void revealFile(const QYLEntityFilePtr &file);
    // Dismisses what is presented and opens the entity: records it as the last working
    // document and shows its viewer in a tab container pushed on the page-flip container.
    void doOpenFile(const QYLEntityFilePtr &file);
    void openLastWorkingFile(const QYLEntityFilePtr &file);
    void startSearch();
    void doSetting(QObject *sender = nullptr);
    void doInfo(QObject *sender = nullptr);
    void doSendFeedback(QObject *sender = nullptr);

    // What the screen shows: the folder of a tab, and the document opened last.
    QString currentFolder(int tab) const;
    QYLEntityFilePtr openedFile() const { return m_opened; }
    QString revealedFile() const { return m_revealed; }
    int feedbackRequests() const { return m_feedbackRequests; }
    QYLSettingsViewController *settingsViewController() const { return m_settings; }
    QYLSettingAboutViewController *aboutViewController() const { return m_about; }
    QYLNavigationController *aboutNavigationController() const { return m_aboutNavigation; }
    // The library tab's list: folders first, then files, each by name (any case); an item's
    // Qt::UserRole is its path.
    QListWidget *fileList() const { return m_files; }
    // Whether the library list's row shows its document's cover (not the placeholder).
    bool showsCoverOf(int row) const;
    // The tab bar's entry of a tab (nullptr when the bar has none for it).
    QAbstractButton *tabButton(int tab) const;
    // On phones: the button that opens the side menu.
    QToolButton *menuButton() const { return m_menuButton; }

    // The tab container on the page-flip container, while a document is open.
    QYLDocumentTabBarController *documentTabBarController() const;

signals:
    void fileOpened(const QString &path);

private:
    void showFolder(int tab, const QString &path);
    static bool showsCovers();
    void showCover(QListWidgetItem *item, const QYLEntityFile &file, bool askWhenMissing);
    void coverDidChange(const QString &path);
    static constexpr int kCoverSide = 64;
    static constexpr int kHasCoverRole = Qt::UserRole + 1;
    void openFile(const QYLEntityFilePtr &file);
    void openViewer(const QYLEntityFilePtr &file);
    // Ends the editing mode of the browser on screen (phones, before another tab shows).
    void endBrowserEditing();
    QStackedWidget *m_tabs;
    QButtonGroup *m_tabBar = nullptr;
    QWidget *m_topBar = nullptr;
    QListWidget *m_files;
    QLabel *m_folderLabel;
    QLabel *m_openedLabel;
    QToolButton *m_menuButton;
    QYLSettingsViewController *m_settings;
    QYLSettingAboutViewController *m_about = nullptr;
    QYLNavigationController *m_aboutNavigation = nullptr;
    QString m_folders[8];
    QYLEntityFilePtr m_opened;
    QString m_revealed;
    QYLEntityFileList m_listed;              // the library list's entities, in its order
    QYLObserverToken m_directoryObserver;    // keeps the library list in step with its folder
    QYLObserverToken m_coverObserver;        // shows covers as the thumbnail queue makes them
    int m_feedbackRequests = 0;
};
