/*
 * Holds the eight root screens of the app, each in its own navigation controller, and shows one at
 * a time beside or above the tab strip. Children that are not on show wait in a hidden parking
 * widget, so each keeps its navigation stack. Taps, folder jumps and file reveals go through
 * setSelectedTabIndex(), which swaps the child and updates the strip; search, settings and info
 * swap the child alone. While a browser is being edited, a command pad slides over the strip's
 * place. Opening a file first saves a document that is already open, then hands the file to a
 * helper.
 */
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
#include "library/QYLFavoriteViewController.h"
#include "library/QYLRecentViewController.h"
#include "cloudscreens/QYLNetworkViewController.h"
#include "widgets/QYLRotationWorkaround.h"
#include <QPropertyAnimation>
#include <QParallelAnimationGroup>
#include <QShowEvent>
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
struct TabSpec {
    const char *title;
    const char *image;
};
// The strip's items in tab order, titles shown as written.
const TabSpec kTabs[] = {{"Library", "home-library"},     {"iCloud", "home-icloud-documents"}, {"Favorites", "home-favourit"},
                         {"Recents", "home-recents"},     {"Servers", "home-connect"},         {"Search", "home-search"},
                         {"Settings", "home-setting"},    {"Info", "home-info"}};
constexpr int kPhoneStripHeight = 49;
constexpr int kTabletStripWidth = 80;
constexpr int kTabletTop = 20;
}

// The walk begins with the widget itself, so a home controller passed in returns itself; a null
// widget or a chain without one gives nullptr.
QYLHomeViewController *homeViewController(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *home = qobject_cast<QYLHomeViewController *>(const_cast<QWidget *>(w))) return home;
    return nullptr;
}

// One missing answer decides the result as 2, whatever the others say. Otherwise the numerically
// smallest answer wins, with 30 as the ceiling: {30, 26} gives 26 and an empty list gives 30.
quint64 QYLHomeViewController::supportedInterfaceOrientations(const QList<std::optional<quint64>> &children)
{
    quint64 result = 30;
    for (const std::optional<quint64> &answer : children) {
        if (!answer) return 2;
        result = std::min(result, *answer);
    }
    return result;
}

// Every type other than local and iCloud lands on the servers tab, including values that name no
// store; goInFolder() therefore turns away types of 0 or less before asking.
int QYLHomeViewController::tabForDocumentType(qint64 type)
{
    return type == QYLDocumentTypeLocal ? LibraryTab : type == QYLDocumentTypeICloud ? CloudContainerTab : ServersTab;
}

QYLHomeViewController::QYLHomeViewController(QWidget *parent)
    : QWidget(parent), m_menuButton(QYLSidePanelController::leftButtonForCenterPanel(this, this)), m_settings(nullptr)
{
    setObjectName(QStringLiteral("QYLHomeViewController"));
    setWindowTitle(QYLLocalized("Documents"));
    setAutoFillBackground(true);   // the window's background, over the page-flip container's dark one
    const bool phone = DeviceProfile::current().isPhone();
    m_menuButton->setObjectName(QStringLiteral("HomeMenuButton"));
    m_menuButton->setVisible(phone);
    // The parent of every navigation controller that is not on show. It has to exist before the
    // controllers below are made, and it stays hidden so that nothing inside it can appear.
    m_parking = new QWidget(this);
    m_parking->setObjectName(QStringLiteral("HomeParkedChildren"));
    m_parking->hide();

    // The eight children, each the root of its own navigation controller.
    m_localBrowser = new QYLFileViewController(QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal), nullptr);
    m_localBrowser->setTitle(QStringLiteral("Library"));
    m_localBrowser->setScreenName(QStringLiteral("Library Screen"));
    m_localBrowser->setDelegate(this);
    m_localNavigation = new QYLNavigationController(m_localBrowser, m_parking);
    m_localNavigation->setObjectName(QStringLiteral("LibraryNavigation"));
    // On phones the library's root screen takes the shared menu button here, so showEvent() finds
    // a left item on it and does not make a second one.
    if (phone) NavigationController::setLeftBarItem(m_localBrowser, m_menuButton);
    m_icloudBrowser = new QYLFileViewController(QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeICloud), nullptr);
    m_icloudBrowser->setTitle(QStringLiteral("iCloud"));
    m_icloudBrowser->setScreenName(QStringLiteral("iCloud Screen"));
    m_icloudBrowser->setDelegate(this);
    m_icloudNavigation = new QYLNavigationController(m_icloudBrowser, m_parking);
    m_icloudNavigation->setObjectName(QStringLiteral("ICloudNavigation"));
    m_favorite = new QYLFavoriteViewController;
    m_favorite->setDelegate(this);
    m_recent = new QYLRecentViewController;
    m_recent->setDelegate(this);
    m_network = new QYLNetworkViewController;
    m_search = new QYLFileSearchViewController;
    m_search->setSearchDelegate(this);
    m_search->setDelegate(this);
    m_settings = new QYLSettingsViewController(QYLSettingsSchema::defaultPath());
    m_settings->setDelegate(this);
    m_settings->setShowDoneButton(false);
    m_settings->setWindowTitle(QYLLocalized("Settings"));
    m_about = new QYLSettingAboutViewController;
    auto *favoriteNavigation = new QYLNavigationController(m_favorite, m_parking);
    auto *recentNavigation = new QYLNavigationController(m_recent, m_parking);
    auto *networkNavigation = new QYLNavigationController(m_network, m_parking);
    auto *searchNavigation = new QYLNavigationController(m_search, m_parking);
    auto *settingsNavigation = new QYLNavigationController(m_settings, m_parking);
    m_aboutNavigation = new QYLNavigationController(m_about, m_parking);
    // The order must follow the tab constants, as kTabs does: a tab number indexes this list, the
    // titles and images, and the strip's cells alike.
    m_viewControllers = {m_localNavigation, m_icloudNavigation, favoriteNavigation, recentNavigation,
                         networkNavigation, searchNavigation, settingsNavigation, m_aboutNavigation};
    for (int i = 0; i < m_viewControllers.size(); ++i) {
        // The two browsers named above keep their names; the others are named by position, so
        // favorites, at index 2, becomes HomeNavigation2.
        m_viewControllers.at(i)->setObjectName(m_viewControllers.at(i)->objectName().isEmpty()
                                                   ? QStringLiteral("HomeNavigation%1").arg(i)
                                                   : m_viewControllers.at(i)->objectName());
        m_viewControllers.at(i)->hide();
    }

    // The content area, and the strip's frame (which clips the pad's slide).
    m_contentView = new QWidget(this);
    m_contentView->setObjectName(QStringLiteral("HomeContentView"));
    auto *contentLayout = new QVBoxLayout(m_contentView);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    QList<QYLTabItem> items;
    for (int tab = LibraryTab; tab <= AboutTab; ++tab) {
        // Phones leave out search, settings and info. As these are the last tabs, a cell's index
        // still equals its tab number; dropping one from the middle would break that match.
        if (phone && tab >= SearchTab) continue;
        items << QYLTabItem::itemWithTitle(QString::fromLatin1(kTabs[tab].title),
                                           QYLHomeTabCell::templateImageNamed(QString::fromLatin1(kTabs[tab].image)));
    }
    m_tabContent = new QWidget(this);
    m_tabContent->setObjectName(QStringLiteral("HomeTabContentView"));
    // The strip and its cells are clear, so this fill is what gives them their dark background.
    m_tabContent->setAutoFillBackground(true);
    QPalette stripPalette = m_tabContent->palette();
    stripPalette.setColor(QPalette::Window, QColor(40, 52, 66));
    m_tabContent->setPalette(stripPalette);
    m_tabsView = new QYLHomeTabsView(items, m_tabContent);
    m_tabsView->setDelegate(this);
    // The strip and the pad are in no layout, because both are slid by animations; eventFilter()
    // fits them to this frame whenever it is resized.
    m_tabContent->installEventFilter(this);

    auto *layout = phone ? static_cast<QBoxLayout *>(new QVBoxLayout(this)) : static_cast<QBoxLayout *>(new QHBoxLayout(this));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (phone) {
        m_tabContent->setFixedHeight(kPhoneStripHeight);
        layout->addWidget(m_contentView, 1);
        layout->addWidget(m_tabContent);
    } else {
        m_tabContent->setFixedWidth(kTabletStripWidth);
        layout->setContentsMargins(0, kTabletTop, 0, 0);
        auto *column = new QVBoxLayout;
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(m_contentView, 1);
        layout->addWidget(m_tabContent);
        layout->addLayout(column, 1);
    }

    // One thumb on a flat groove: the desktop style's step buttons are drawn like its thumb, a
    // box at each end of the bar that reads as a second thumb beside the real one.
    const QString barStyle = QStringLiteral(
        "QScrollBar:vertical { background: rgb(236, 236, 236); width: 10px; margin: 0; border: none; }"
        " QScrollBar::handle:vertical { background: rgb(150, 156, 164); border-radius: 4px; min-height: 24px; margin: 1px; }"
        " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }"
        " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
    for (QYLFileViewController *browser : {m_localBrowser, m_icloudBrowser, static_cast<QYLFileViewController *>(m_favorite),
                                           static_cast<QYLFileViewController *>(m_recent),
                                           static_cast<QYLFileViewController *>(m_search)})
        browser->collectionView()->verticalScrollBar()->setStyleSheet(barStyle);
    // The library is listed now, not only when its tab appears: the document opened at launch
    // may cover the home screen, and what it opens next is picked from this list.
    m_localBrowser->loadDirectoryContent();
}

void QYLHomeViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, for example when a minimized window is
    // restored, and need none of the first-time work below.
    if (event->spontaneous()) return;
    // The first appearance with nothing selected shows the library.
    if (m_selectedTabIndex == -1) setSelectedTabIndex(LibraryTab);
    // Phones: the root screen of every child shows the side panel's button (those without a
    // button of their own get one).
    if (DeviceProfile::current().isPhone())
        for (int tab = LibraryTab; tab <= AboutTab; ++tab)
            if (QWidget *root = navigationController(tab) ? navigationController(tab)->rootViewController() : nullptr;
                root && !NavigationController::leftBarItem(root))
                NavigationController::setLeftBarItem(root, QYLSidePanelController::leftButtonForCenterPanel(root));
}

// Gives nullptr for a tab the strip leaves out, such as settings on a phone.
QAbstractButton *QYLHomeViewController::tabButton(int tab) const { return m_tabsView->cellAt(tab); }

void QYLHomeViewController::homeTabsViewDidSelectItemAtIndex(QYLHomeTabsView *, qint64 index)
{
    // The strip has already moved its highlight. Setting its index again from here does not call
    // the delegate, so this cannot loop.
    setSelectedTabIndex(index);
}

// An index past the children is ignored, and a negative one shows no child at all. A tab the strip
// has no cell for still shows its child, but clears the highlight: on a phone with five cells,
// index 6 shows settings and passes -1 to the strip.
void QYLHomeViewController::setSelectedTabIndex(qint64 index)
{
    if (index >= m_viewControllers.size()) return;
    selectViewController(index < 0 ? nullptr : m_viewControllers.at(int(index)));
    m_tabsView->setSelectedIndex(index < m_tabsView->numberOfItems() ? index : -1);
    m_selectedTabIndex = index;
}

// Swaps the child on show and touches neither the strip nor m_selectedTabIndex; callers that want
// those changed use setSelectedTabIndex(). The old child is moved to the parking widget rather
// than deleted, so it comes back as it was left.
void QYLHomeViewController::selectViewController(QWidget *child)
{
    if (child == m_selected) return;
    auto *contentLayout = static_cast<QVBoxLayout *>(m_contentView->layout());
    if (QWidget *old = m_selected) {
        contentLayout->removeWidget(old);
        old->hide();
        old->setParent(m_parking);
    }
    m_selected = child;
    if (!child) return;
    // Changing a widget's parent hides it, which is why show() has to follow. The geometry is set
    // before that so the child has its full size from the start, ahead of the layout's own pass.
    child->setParent(m_contentView);
    child->setGeometry(m_contentView->rect());
    contentLayout->addWidget(child);
    child->show();
}

// Worked out from the child really on show, so it can differ from m_selectedTabIndex: after
// startSearch() this gives the search tab while the stored index is unchanged. It is -1 when no
// child is shown.
int QYLHomeViewController::selectedTab() const { return int(m_viewControllers.indexOf(m_selected.data())); }

void QYLHomeViewController::fileViewControllerDidBeginEditing(QYLFileViewController *browser)
{
    if (!browser) return;
    // A pad left from another browser is ended first, since toggleEditControl(true) does nothing
    // while one is showing and the old pad would go on with the new browser's data. The argument
    // is unused, so null will do.
    if (m_editControl) fileViewControllerDidEndEditing(nullptr);
    toggleEditControl(true);
    // The pad is created by the call above, so its data and delegate can only be set afterwards.
    m_editControl->setEditingData(browser->sharedEditingData());
    m_editControl->setDelegate(browser);
}

void QYLHomeViewController::fileViewControllerDidEndEditing(QYLFileViewController *)
{
    if (!m_editControl) return;
    // The delegate is cleared while m_editControl still points at the pad;
    // toggleEditControl(false) drops that pointer, and the pad then lives on until its slide has
    // ended.
    m_editControl->setDelegate(nullptr);
    toggleEditControl(false);
}

// Slides the pad in or out within the strip's frame; a call that asks for the present state does
// nothing. On phones the pad comes up from below and covers the strip, from y = 49 to 0 in a frame
// 49 high. On tablets it comes in from the left, from x = -80 to 0, and pushes the strip out to x
// = 80, where the frame clips it.
void QYLHomeViewController::toggleEditControl(bool show)
{
    if (show == isShowingEditControl()) return;
    const bool phone = DeviceProfile::current().isPhone();
    const QRect r = m_tabContent->rect();
    auto *group = new QParallelAnimationGroup(this);
    if (show) {
        // The servers tab gets the cloud variant.
        auto *pad = new QYLFileEditControl(r, m_tabsView->selectedIndex() == ServersTab, m_tabContent);
        m_editControl = pad;
        const QRect from = phone ? r.translated(0, r.height()) : r.translated(-r.width(), 0);
        pad->setGeometry(from);
        pad->show();
        pad->raise();
        auto *slide = new QPropertyAnimation(pad, "geometry", group);
        slide->setDuration(kPadSlideMs);
        slide->setStartValue(from);
        slide->setEndValue(r);
        group->addAnimation(slide);
        if (!phone) {
            auto *strip = new QPropertyAnimation(m_tabsView, "geometry", group);
            strip->setDuration(kPadSlideMs);
            // Starts from where the strip is now, not from its resting place, so a slide begun
            // during another one does not make it jump.
            strip->setStartValue(m_tabsView->geometry());
            strip->setEndValue(r.translated(r.width(), 0));
            group->addAnimation(strip);
        }
    } else {
        QPointer<QYLFileEditControl> pad = m_editControl.data();
        // Cleared at the start of the slide, not at its end, so that a new pad can be made while
        // this one is still leaving. From here on only the local guarded pointer refers to it.
        m_editControl = nullptr;
        pad->setEditingData(nullptr);
        auto *slide = new QPropertyAnimation(pad, "geometry", group);
        slide->setDuration(kPadSlideMs);
        slide->setStartValue(pad->geometry());
        slide->setEndValue(phone ? r.translated(0, r.height()) : r.translated(-r.width(), 0));
        group->addAnimation(slide);
        if (!phone) {
            auto *strip = new QPropertyAnimation(m_tabsView, "geometry", group);
            strip->setDuration(kPadSlideMs);
            strip->setStartValue(m_tabsView->geometry());
            strip->setEndValue(r);
            group->addAnimation(strip);
        }
        // Later: the end of edit mode may come from inside one of the pad's own clicks.
        connect(group, &QAbstractAnimation::finished, this, [pad] {
            if (pad) pad->deleteLater();
        });
    }
    // While this is set, eventFilter() leaves the geometry of pad and strip alone, as the
    // animations are writing it.
    m_padAnimating = true;
    connect(group, &QAbstractAnimation::finished, this, [this] { m_padAnimating = false; });
    // The group deletes itself when it stops, along with the slides it owns.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

bool QYLHomeViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tabContent && event->type() == QEvent::Resize) {
        const QRect r = m_tabContent->rect();
        if (m_editControl && !m_padAnimating) m_editControl->setGeometry(r);
        // On a tablet with the pad open, the strip stays one frame width to the right, outside the
        // visible part; on a phone it stays in place beneath the pad.
        if (!m_padAnimating) m_tabsView->setGeometry(m_editControl && !DeviceProfile::current().isPhone() ? r.translated(r.width(), 0) : r);
    }
    return QWidget::eventFilter(watched, event);
}

// Gives nullptr for a number outside the tabs, including the -1 that selectedTab() returns when
// nothing is shown, so visibleBrowser() and currentFolder() accept that value too.
QYLNavigationController *QYLHomeViewController::navigationController(int tab) const
{
    if (tab < 0 || tab >= m_viewControllers.size()) return nullptr;
    return qobject_cast<QYLNavigationController *>(m_viewControllers.at(tab));
}

QYLFileViewController *QYLHomeViewController::visibleBrowser(int tab) const
{
    QYLNavigationController *navigation = navigationController(tab);
    // Also nullptr when the screen on top is not a file browser, as on the settings tab.
    return navigation ? qobject_cast<QYLFileViewController *>(navigation->topViewController()) : nullptr;
}

QString QYLHomeViewController::currentFolder(int tab) const
{
    if (QYLFileViewController *browser = visibleBrowser(tab))
        return browser->currentDirectory() ? browser->currentDirectory()->path() : QString();
    return {};
}

// Shows the tab of the folder's store and opens the folder there. The servers screen finds its own
// way; the library and iCloud tabs go back to their root browser first, so the path is built from
// the root and not on top of whatever was open.
void QYLHomeViewController::goInFolder(const QYLEntityFilePtr &folder)
{
    // A folder of no known store leaves the tabs as they are.
    if (!folder || folder->documentType() <= 0) return;
    const int tab = tabForDocumentType(folder->documentType());
    setSelectedTabIndex(tab);
    if (tab == ServersTab) {
        m_network->goInFolder(folder);
        return;
    }
    QYLNavigationController *navigation = navigationController(tab);
    // Without animation, so that the stack is already down to its root when the root browser is
    // asked to go on.
    navigation->popToRootViewController(false);
    QYLFileViewController *root = tab == LibraryTab ? m_localBrowser : m_icloudBrowser;
    root->goInFolder(folder);
    // The browsers pushed are listed now, not only when they appear: a document opened at
    // launch may cover the home.
    if (QYLFileViewController *top = visibleBrowser(tab); top && top != root) top->loadDirectoryContent();
}

// Shows the tab that holds the file and brings the entry into view. A directory is entered, while
// a file is sought through gotoFile(). Unlike goInFolder(), the browser that ends on top is listed
// again even when it is the root, since the file may lie in the root folder itself.
void QYLHomeViewController::revealFile(const QYLEntityFilePtr &file)
{
    if (!file) return;
    // Recorded before the branch below, so it is set for files on servers as well.
    m_revealed = file->path();
    const int tab = tabForDocumentType(file->documentType());
    setSelectedTabIndex(tab);
    if (tab == ServersTab) {
        m_network->gotoFile(file);
        return;
    }
    QYLNavigationController *navigation = navigationController(tab);
    navigation->popToRootViewController(false);
    QYLFileViewController *root = tab == LibraryTab ? m_localBrowser : m_icloudBrowser;
    if (file->isDirectory()) root->goInFolder(file);
    else root->gotoFile(file);
    if (QYLFileViewController *top = visibleBrowser(tab)) {
        top->loadDirectoryContent();
        // The browser on screen already: it shows the entry now.
        if (top->isVisible()) top->displayRevealFile();
    }
}

void QYLHomeViewController::fileSearchViewControllerDidRevealFile(QYLFileSearchViewController *, const QYLEntityFilePtr &file)
{
    revealFile(file);
}

// Opens a file chosen by the user. With no document open it closes the form sheets and opens the
// file at once; otherwise it waits for the open document to be saved, and the sheets close only if
// that succeeds.
void QYLHomeViewController::doOpenFile(const QYLEntityFilePtr &file)
{
    if (!file) return;
    QYLDocumentTabBarController *tabs = documentTabBarController();
    if (!tabs) {
        for (QYLFormSheet *sheet : window()->findChildren<QYLFormSheet *>()) sheet->close();
        openFile(file);
        return;
    }
    // The open document's changes are saved first; a failed save keeps it open with them.
    QPointer<QYLHomeViewController> self(this);
    // The save reports back through a callback, and either the home screen or the document
    // container may be gone by then. A missing home ends the matter; a missing container only
    // means that the alert falls back to its general text.
    QPointer<QYLDocumentTabBarController> container(tabs);
    tabs->saveChangeWithCompletionHandle([self, container, file](bool saved) {
        if (!self) return;
        if (!saved) {
            QYLPDFDocumentController *viewer = container ? container->selectedViewController() : nullptr;
            const QString name = viewer && viewer->file() ? viewer->file()->fileName() : QString();
            UtilUI::displayAlertWithMessage(
                viewer ? viewer->savingFailedAlertText()
                       : QYLLocalized("Could not save \"%@\". Your changes are kept.").replace(QStringLiteral("%@"), name),
                0);
            return;
        }
        if (self->window())
            for (QYLFormSheet *sheet : self->window()->findChildren<QYLFormSheet *>()) sheet->close();
        self->openFile(file);
    });
}

// Goes straight to openFile(): no open document is saved and no sheet is closed, unlike
// doOpenFile().
void QYLHomeViewController::openLastWorkingFile(const QYLEntityFilePtr &file)
{
    if (file) openFile(file);
}

void QYLHomeViewController::openFile(const QYLEntityFilePtr &file)
{
    if (!file) return;
    m_opened = file;
    // The helper is made at the first open and then kept. Connecting it inside this branch keeps
    // it to one connection, so fileOpened does not run several times for one file.
    if (!m_openHelper) {
        m_openHelper = new QYLFileOpenHelper(this);
        connect(m_openHelper, &QYLFileOpenHelper::fileOpened, this, &QYLHomeViewController::fileOpened);
    }
    m_openHelper->openFile(file, this);
}

// Finds the container of open documents by way of the page-flip container's top screen. Any
// missing link gives nullptr, which doOpenFile() takes to mean that there is nothing to save.
QYLDocumentTabBarController *QYLHomeViewController::documentTabBarController() const
{
    QYLFlipNavigationController *flip = QYLFlipNavigationController::of(this);
    auto *navigation = flip ? qobject_cast<QYLPDFNavigationController *>(flip->topViewController()) : nullptr;
    return navigation ? qobject_cast<QYLDocumentTabBarController *>(navigation->rootViewController()) : nullptr;
}

// Acts on phones only, and only while the pad is showing. Call it before swapping the child: it
// finds the browser being edited through selectedTab(), which after the swap would name the new
// screen.
void QYLHomeViewController::cancelEditingIfNeed()
{
    if (!DeviceProfile::current().isPhone() || !isShowingEditControl()) return;
    if (QYLFileViewController *browser = visibleBrowser(selectedTab())) browser->setEditing(false, true);
}

void QYLHomeViewController::startSearch()
{
    cancelEditingIfNeed();
    // Swaps the child directly, so the strip's highlight and m_selectedTabIndex stay on the tab
    // the user came from. Settings and info below work in the same way.
    selectViewController(m_viewControllers.at(SearchTab));
}

void QYLHomeViewController::doSetting(QObject *)
{
    cancelEditingIfNeed();
    selectViewController(m_viewControllers.at(SettingsTab));
}

void QYLHomeViewController::doInfo(QObject *)
{
    cancelEditingIfNeed();
    selectViewController(m_viewControllers.at(AboutTab));
}

void QYLHomeViewController::doSendFeedback(QObject *)
{
    ++m_feedbackRequests;
    // The flag describes the latest request only, while the counter above goes up with every
    // request, failed or not.
    m_feedbackFailed = !UtilUI::sendEmailFeedbackWithDelegate(nullptr, this);
    if (m_feedbackFailed) UtilUI::displayAlertWithMessage(QStringLiteral("Can't send email. Please setup your Mail app first"), 0);
}
