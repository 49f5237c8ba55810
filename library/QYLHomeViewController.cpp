#include "library/QYLHomeViewController.h"
#include "foundation/Util.h"
#include "frame/UtilUI.h"
#include "frame/QYLFormSheet.h"
#include "frame/NavigationController.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLSettingAboutViewController.h"
#include "frame/QYLSidePanelController.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "store/QYLLocalFileManager.h"
#include "store/QYLThumbnailQueue.h"
#include "VUQLib/Common/VUQStringExtension.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "store/QYLRecentManager.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLFileOpenHelper.h"
#include "library/QYLFileEditControl.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFNavigationController.h"
#include <QApplication>
#include <algorithm>
#include <QEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The page of a tab whose screen does not exist yet: its title and a line that says so.
QWidget *placeholder(const QString &title, QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->addStretch(1);
    auto *label = new QLabel(QYLLocalized(title), page);
    QFont f = label->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    label->setFont(f);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    auto *note = new QLabel(QYLLocalized("This screen is not available yet."), page);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
    layout->addStretch(1);
    return page;
}

// The tabs' titles: the tab bar's entries, and the home's bar for tabs other than the library.
const char *const kTabTitles[] = {"Documents", "iCloud", "Recent", "Favorites", "Servers", "Search", "Settings", "Info"};
}

QYLHomeViewController::QYLHomeViewController(QWidget *parent)
    : QWidget(parent), m_tabs(new QStackedWidget(this)), m_folderLabel(new QLabel(this)),
      m_menuButton(QYLSidePanelController::leftButtonForCenterPanel(this, this)), m_settings(nullptr)
{
    setObjectName(QStringLiteral("QYLHomeViewController"));
    setWindowTitle(QYLLocalized("Documents"));
    setAutoFillBackground(true);   // the window's background, over the page-flip container's dark one
    const bool phone = DeviceProfile::current().isPhone();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_topBar = new QWidget(this);
    auto *top = new QHBoxLayout(m_topBar);
    m_menuButton->setObjectName(QStringLiteral("HomeMenuButton"));
    m_menuButton->setVisible(phone);
    // The home's own bar (the tabs that have no navigation bar) has a menu button of its own on
    // phones; m_menuButton goes into the library browser's bar.
    QToolButton *topMenu = QYLSidePanelController::leftButtonForCenterPanel(this, m_topBar);
    topMenu->setObjectName(QStringLiteral("HomeTopMenuButton"));
    topMenu->setVisible(phone);
    m_folderLabel->setParent(m_topBar);
    // Folder and file names are shown as they are written, never read as markup.
    m_folderLabel->setTextFormat(Qt::PlainText);
    top->addWidget(topMenu);
    top->addWidget(m_folderLabel, 1);
    layout->addWidget(m_topBar);

    // Tab pages: the root browsers of the library and of the cloud document container.
    m_localBrowser = new QYLFileViewController(QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal), nullptr);
    m_localBrowser->setTitle(QStringLiteral("Library"));
    m_localBrowser->setScreenName(QStringLiteral("Library Screen"));
    m_localBrowser->setDelegate(this);
    m_localNavigation = new QYLNavigationController(m_localBrowser, m_tabs);
    m_localNavigation->setObjectName(QStringLiteral("LibraryNavigation"));
    if (phone) NavigationController::setLeftBarItem(m_localBrowser, m_menuButton);
    m_tabs->addWidget(m_localNavigation);
    m_icloudBrowser = new QYLFileViewController(QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeICloud), nullptr);
    m_icloudBrowser->setTitle(QStringLiteral("iCloud"));
    m_icloudBrowser->setScreenName(QStringLiteral("iCloud Screen"));
    m_icloudBrowser->setDelegate(this);
    m_icloudNavigation = new QYLNavigationController(m_icloudBrowser, m_tabs);
    m_icloudNavigation->setObjectName(QStringLiteral("ICloudNavigation"));
    m_tabs->addWidget(m_icloudNavigation);
    m_tabs->addWidget(placeholder(QStringLiteral("Recent"), m_tabs));
    m_tabs->addWidget(placeholder(QStringLiteral("Favorites"), m_tabs));
    m_tabs->addWidget(placeholder(QStringLiteral("Servers"), m_tabs));
    m_tabs->addWidget(placeholder(QStringLiteral("Search"), m_tabs));
    m_settings = new QYLSettingsViewController(QYLSettingsSchema::defaultPath(), m_tabs);
    m_settings->setDelegate(this);
    m_tabs->addWidget(m_settings);
    m_about = new QYLSettingAboutViewController;
    m_aboutNavigation = new QYLNavigationController(m_about, m_tabs);
    m_tabs->addWidget(m_aboutNavigation);
    layout->addWidget(m_tabs, 1);

    // Tab strip: the first five tabs; on tablets also Search, Settings and Info. A column at
    // the left on tablets, a row along the bottom on phones; the edit command pad takes its
    // place while a browser is in edit mode.
    static const char *const kTabImages[] = {"home-library", "home-icloud-documents", "home-recents", "home-favourit",
                                             "home-connect", "home-search", "home-setting", "home-info"};
    QList<QYLTabItem> items;
    for (int tab = LibraryTab; tab <= AboutTab; ++tab) {
        if (phone && tab >= SearchTab) continue;
        items << QYLTabItem::itemWithTitle(QYLLocalized(QString::fromLatin1(kTabTitles[tab])),
                                           QYLHomeTabCell::templateImageNamed(QString::fromLatin1(kTabImages[tab])));
    }
    m_tabContent = new QWidget(this);
    m_tabContent->setObjectName(QStringLiteral("HomeTabContentView"));
    m_tabContent->setAutoFillBackground(true);
    QPalette stripPalette = m_tabContent->palette();
    stripPalette.setColor(QPalette::Window, QColor(40, 52, 66));
    m_tabContent->setPalette(stripPalette);
    m_tabsView = new QYLHomeTabsView(items, m_tabContent);
    m_tabsView->setDelegate(this);
    m_tabContent->installEventFilter(this);
    auto *stripLayout = new QVBoxLayout(m_tabContent);
    stripLayout->setContentsMargins(0, phone ? 0 : 20, 0, 0);
    stripLayout->addWidget(m_tabsView);
    if (phone) {
        m_tabContent->setFixedHeight(49);
        layout->addWidget(m_tabContent);
    } else {
        m_tabContent->setFixedWidth(80);
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        layout->removeWidget(m_topBar);
        layout->removeWidget(m_tabs);
        auto *column = new QVBoxLayout;
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(m_topBar);
        column->addWidget(m_tabs, 1);
        row->addWidget(m_tabContent);
        row->addLayout(column, 1);
        layout->addLayout(row, 1);
    }

    // One thumb on a flat groove: the desktop style's step buttons are drawn like its thumb, a
    // box at each end of the bar that reads as a second thumb beside the real one.
    const QString barStyle = QStringLiteral(
        "QScrollBar:vertical { background: rgb(236, 236, 236); width: 10px; margin: 0; border: none; }"
        " QScrollBar::handle:vertical { background: rgb(150, 156, 164); border-radius: 4px; min-height: 24px; margin: 1px; }"
        " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }"
        " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
    m_localBrowser->collectionView()->verticalScrollBar()->setStyleSheet(barStyle);
    m_icloudBrowser->collectionView()->verticalScrollBar()->setStyleSheet(barStyle);
    m_folders[LibraryTab] = AppPaths::documents();
    // The library is listed now, not only when its tab appears: the document opened at launch
    // may cover the home screen, and what it opens next is picked from this list.
    m_localBrowser->loadDirectoryContent();
    selectTab(LibraryTab);
}

QAbstractButton *QYLHomeViewController::tabButton(int tab) const { return m_tabsView->cellAt(tab); }

void QYLHomeViewController::homeTabsViewDidSelectItemAtIndex(QYLHomeTabsView *, qint64 index)
{
    switch (index) {
    case SearchTab: startSearch(); break;
    case SettingsTab: doSetting(m_tabsView->cellAt(index)); break;
    case AboutTab: doInfo(m_tabsView->cellAt(index)); break;
    default: selectTab(int(index)); break;
    }
}

void QYLHomeViewController::fileViewControllerDidBeginEditing(QYLFileViewController *browser)
{
    if (!browser) return;
    if (m_editControl) fileViewControllerDidEndEditing(nullptr);
    // The pad covers the strip; the servers tab gets the cloud variant.
    auto *pad = new QYLFileEditControl(m_tabContent->rect(), m_tabsView->selectedIndex() == ServersTab, m_tabContent);
    pad->setEditingData(browser->sharedEditingData());
    pad->setDelegate(browser);
    pad->show();
    pad->raise();
    m_editControl = pad;
}

bool QYLHomeViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tabContent && event->type() == QEvent::Resize && m_editControl)
        m_editControl->setGeometry(m_tabContent->rect());
    return QWidget::eventFilter(watched, event);
}

void QYLHomeViewController::fileViewControllerDidEndEditing(QYLFileViewController *)
{
    if (!m_editControl) return;
    QYLFileEditControl *pad = m_editControl;
    m_editControl = nullptr;
    pad->setDelegate(nullptr);
    pad->setEditingData(nullptr);
    pad->hide();
    // Later: the end of edit mode may come from inside one of the pad's own clicks.
    pad->deleteLater();
}

int QYLHomeViewController::selectedTab() const { return m_tabs->currentIndex(); }

void QYLHomeViewController::selectTab(int tab)
{
    if (tab < 0 || tab >= m_tabs->count()) return;
    m_tabs->setCurrentIndex(tab);
    // The about tab has a bar of its own (title, and the menu button on phones); the others
    // show the library's folder or their title in the home's bar.
    m_topBar->setVisible(tab != AboutTab && tab != LibraryTab && tab != CloudContainerTab);
    if (tab != LibraryTab) m_folderLabel->setText(QYLLocalized(QString::fromLatin1(kTabTitles[tab])));
    // A tab the strip has no item for: no item is highlighted.
    m_tabsView->setSelectedIndex(tab < m_tabsView->numberOfItems() ? tab : -1);
}

QYLNavigationController *QYLHomeViewController::navigationController(int tab) const
{
    return tab == LibraryTab ? m_localNavigation : tab == CloudContainerTab ? m_icloudNavigation : nullptr;
}

QYLFileViewController *QYLHomeViewController::visibleBrowser(int tab) const
{
    QYLNavigationController *navigation = navigationController(tab);
    return navigation ? qobject_cast<QYLFileViewController *>(navigation->topViewController()) : nullptr;
}

QString QYLHomeViewController::currentFolder(int tab) const
{
    if (QYLFileViewController *browser = visibleBrowser(tab))
        return browser->currentDirectory() ? browser->currentDirectory()->path() : QString();
    return tab >= 0 && tab < 8 ? m_folders[tab] : QString();
}

void QYLHomeViewController::goInFolder(const QYLEntityFilePtr &folder)
{
    if (!folder) return;
    const int tab = folder->documentType() == 1 ? LibraryTab
                    : folder->documentType() == 2 ? CloudContainerTab
                                                  : ServersTab;
    // A folder of no known store, or one that is gone, leaves the library at its root.
    if (folder->documentType() == 0 || !QFileInfo(folder->path()).isDir()) return;
    selectTab(tab);
    QYLNavigationController *navigation = navigationController(tab);
    if (!navigation) {
        m_folders[tab] = folder->path();
        return;
    }
    // Until the browsers walk to a folder themselves: a browser of it on the tab's root one.
    navigation->popToRootViewController(false);
    QYLFileViewController *root = qobject_cast<QYLFileViewController *>(navigation->rootViewController());
    if (!root || (root->currentDirectory() && root->currentDirectory()->path() == folder->path())) return;
    auto *browser = new QYLFileViewController(root->fileManager(), folder);
    browser->setDelegate(this);
    navigation->pushViewController(browser, false);
    // Listed now, not only when it appears: a document opened at launch may cover the home.
    browser->loadDirectoryContent();
}

void QYLHomeViewController::revealFile(const QYLEntityFilePtr &file)
{
    if (!file) return;
    auto folder = std::make_shared<QYLFileItem>(QFileInfo(file->path()).absolutePath(), true);
    folder->setDocumentType(file->documentType());
    goInFolder(folder);
    m_revealed = file->path();
    if (QYLFileViewController *browser = visibleBrowser(selectedTab())) {
        browser->loadDirectoryContent();
        const QModelIndexList found = browser->model()->match(browser->model()->index(0), QYLFileListModel::PathRole,
                                                              file->path(), 1, Qt::MatchExactly);
        if (!found.isEmpty()) {
            browser->collectionView()->setCurrentIndex(found.constFirst());
            browser->collectionView()->scrollTo(found.constFirst());
        }
    }
}

void QYLHomeViewController::doOpenFile(const QYLEntityFilePtr &file)
{
    for (QYLFormSheet *sheet : window()->findChildren<QYLFormSheet *>()) sheet->close();
    openFile(file);
}

void QYLHomeViewController::openLastWorkingFile(const QYLEntityFilePtr &file)
{
    if (file) openFile(file);
}

void QYLHomeViewController::openFile(const QYLEntityFilePtr &file)
{
    if (!file) return;
    m_opened = file;
    if (!m_openHelper) {
        m_openHelper = new QYLFileOpenHelper(this);
        connect(m_openHelper, &QYLFileOpenHelper::fileOpened, this, &QYLHomeViewController::fileOpened);
    }
    m_openHelper->openFile(file, this);
}

QYLDocumentTabBarController *QYLHomeViewController::documentTabBarController() const
{
    QYLFlipNavigationController *flip = QYLFlipNavigationController::of(this);
    auto *navigation = flip ? qobject_cast<QYLPDFNavigationController *>(flip->topViewController()) : nullptr;
    return navigation ? qobject_cast<QYLDocumentTabBarController *>(navigation->rootViewController()) : nullptr;
}

void QYLHomeViewController::endBrowserEditing()
{
    if (QYLFileViewController *browser = visibleBrowser(selectedTab())) browser->setEditing(false);
}

void QYLHomeViewController::startSearch()
{
    if (DeviceProfile::current().isPhone()) endBrowserEditing();
    selectTab(SearchTab);
}

void QYLHomeViewController::doSetting(QObject *)
{
    if (DeviceProfile::current().isPhone()) endBrowserEditing();
    selectTab(SettingsTab);
}

void QYLHomeViewController::doInfo(QObject *)
{
    if (DeviceProfile::current().isPhone()) endBrowserEditing();
    selectTab(AboutTab);
}
void QYLHomeViewController::doSendFeedback(QObject *)
{
    ++m_feedbackRequests;
    UtilUI::sendEmailFeedbackWithDelegate(nullptr, this);
}
