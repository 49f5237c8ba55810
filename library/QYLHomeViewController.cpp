#include "library/QYLHomeViewController.h"
#include "foundation/Util.h"
#include "frame/UtilUI.h"
#include "frame/QYLFormSheet.h"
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
#include "viewer/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFNavigationController.h"
#include <QApplication>
#include <algorithm>
#include <QButtonGroup>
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
    : QWidget(parent), m_tabs(new QStackedWidget(this)), m_files(new QListWidget(this)),
      m_folderLabel(new QLabel(this)), m_openedLabel(new QLabel(this)),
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
    m_menuButton->setParent(m_topBar);
    m_menuButton->setVisible(phone);
    m_folderLabel->setParent(m_topBar);
    // Folder and file names are shown as they are written, never read as markup.
    m_folderLabel->setTextFormat(Qt::PlainText);
    m_openedLabel->setTextFormat(Qt::PlainText);
    top->addWidget(m_menuButton);
    top->addWidget(m_folderLabel, 1);
    layout->addWidget(m_topBar);

    // Tab pages.
    auto *library = new QWidget(m_tabs);
    auto *libraryLayout = new QVBoxLayout(library);
    libraryLayout->addWidget(m_files, 1);
    libraryLayout->addWidget(m_openedLabel);
    m_files->setParent(library);
    m_openedLabel->setParent(library);
    m_tabs->addWidget(library);
    m_tabs->addWidget(placeholder(QStringLiteral("iCloud"), m_tabs));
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

    // Tab bar: the first five tabs; on tablets also Search, Settings and Info.
    auto *bar = new QHBoxLayout;
    m_tabBar = new QButtonGroup(this);
    bar->setContentsMargins(8, 4, 8, 4);
    for (int tab = LibraryTab; tab <= AboutTab; ++tab) {
        if (phone && tab >= SearchTab) continue;
        auto *b = new QToolButton(this);
        b->setObjectName(QStringLiteral("HomeTabButton%1").arg(tab));
        b->setText(QYLLocalized(QString::fromLatin1(kTabTitles[tab])));
        b->setCheckable(true);
        b->setAutoRaise(true);
        m_tabBar->addButton(b, tab);
        bar->addWidget(b);
    }
    connect(m_tabBar, &QButtonGroup::idClicked, this, [this](int tab) {
        switch (tab) {
        case SearchTab: startSearch(); break;
        case SettingsTab: doSetting(m_tabBar->button(tab)); break;
        case AboutTab: doInfo(m_tabBar->button(tab)); break;
        default: selectTab(tab); break;
        }
    });
    layout->addLayout(bar);

    connect(m_files, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        const int row = m_files->row(item);
        if (row < 0 || row >= m_listed.size()) return;
        const QYLEntityFilePtr entity = m_listed.at(row);
        if (entity->isDirectory()) showFolder(LibraryTab, entity->path());
        else openFile(entity);
    });
    const std::shared_ptr<QYLLocalFileManager> libraryManager = QYLLocalFileManager::defaultManager();
    m_directoryObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserverOnMain(
        QString::fromLatin1(QYLFileManagerDirectoryContentChangedNotification),
        NotificationCenter::objectFor<QYLFileManager>(libraryManager.get()),
        [this](const QYLNotification &) { showFolder(LibraryTab, m_folders[LibraryTab]); }, this));
    m_files->setIconSize(QSize(kCoverSide, kCoverSide));
    // One thumb on a flat groove: the desktop style's step buttons are drawn like its thumb, a
    // box at each end of the bar that reads as a second thumb beside the real one.
    m_files->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: rgb(236, 236, 236); width: 10px; margin: 0; border: none; }"
        " QScrollBar::handle:vertical { background: rgb(150, 156, 164); border-radius: 4px; min-height: 24px; margin: 1px; }"
        " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }"
        " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    m_coverObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserverOnMain(
        QString::fromLatin1(QYLThumbnailQueueDidFinishGenerateThumnailNotification), QVariant(),
        [this](const QYLNotification &n) { coverDidChange(n.userInfo.value(QStringLiteral("Path")).toString()); }, this));
    showFolder(LibraryTab, AppPaths::documents());
    selectTab(LibraryTab);
}

QAbstractButton *QYLHomeViewController::tabButton(int tab) const { return m_tabBar->button(tab); }

int QYLHomeViewController::selectedTab() const { return m_tabs->currentIndex(); }

void QYLHomeViewController::selectTab(int tab)
{
    if (tab < 0 || tab >= m_tabs->count()) return;
    m_tabs->setCurrentIndex(tab);
    // The about tab has a bar of its own (title, and the menu button on phones); the others
    // show the library's folder or their title in the home's bar.
    m_topBar->setVisible(tab != AboutTab);
    if (tab != LibraryTab) m_folderLabel->setText(QYLLocalized(QString::fromLatin1(kTabTitles[tab])));
    if (QAbstractButton *b = m_tabBar->button(tab)) {
        b->setChecked(true);
    } else if (QAbstractButton *checked = m_tabBar->checkedButton()) {
        m_tabBar->setExclusive(false);   // a tab the bar has no entry for: no entry is checked
        checked->setChecked(false);
        m_tabBar->setExclusive(true);
    }
    if (tab == LibraryTab) showFolder(LibraryTab, m_folders[LibraryTab]);
}

QString QYLHomeViewController::currentFolder(int tab) const
{
    return tab >= 0 && tab < 8 ? m_folders[tab] : QString();
}

void QYLHomeViewController::showFolder(int tab, const QString &path)
{
    m_folders[tab] = path;
    if (tab != LibraryTab) return;
    if (selectedTab() == LibraryTab) m_folderLabel->setText(QDir(AppPaths::home()).relativeFilePath(path));
    m_listed = QYLLocalFileManager::defaultManager()->listFiles(path, 0);
    std::stable_sort(m_listed.begin(), m_listed.end(), [](const QYLEntityFilePtr &a, const QYLEntityFilePtr &b) {
        if (a->isDirectory() != b->isDirectory()) return a->isDirectory();
        return a->fileName().compare(b->fileName(), Qt::CaseInsensitive) < 0;
    });
    m_files->clear();
    for (const QYLEntityFilePtr &e : std::as_const(m_listed)) {
        auto *item = new QListWidgetItem(e->isDirectory() ? e->fileName() + QLatin1Char('/') : e->fileName(), m_files);
        item->setData(Qt::UserRole, e->path());
        showCover(item, *e, true);
    }
}

bool QYLHomeViewController::showsCovers()
{
    return UserDefaults::standard().integerForKey(QStringLiteral("QYLGeneratingFileCovers")) > 0;
}

void QYLHomeViewController::showCover(QListWidgetItem *item, const QYLEntityFile &file, bool askWhenMissing)
{
    if (file.isDirectory() || !showsCovers() ||
        QFileInfo(file.path()).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
        return;
    const QImage cover = file.thumbnailImage();
    if (!cover.isNull()) {
        item->setIcon(QIcon(QPixmap::fromImage(cover)));
        item->setData(kHasCoverRole, true);
        return;
    }
    // The placeholder, until the queue tells that the cover is there.
    item->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    item->setData(kHasCoverRole, false);
    if (askWhenMissing) QYLThumbnailQueue::shareQueue().enqueueThumbnailGenerationForFileAtPath(file.path());
}

void QYLHomeViewController::coverDidChange(const QString &path)
{
    // Without a path (a cloud manager after a sync) every row is looked at again.
    const QString standardized = path.isEmpty() ? QString() : VUQStringExtension::standardizedPath(path);
    for (int row = 0; row < m_files->count() && row < m_listed.size(); ++row) {
        const QYLEntityFilePtr &entity = m_listed.at(row);
        if (!standardized.isEmpty() && VUQStringExtension::standardizedPath(entity->path()) != standardized) continue;
        showCover(m_files->item(row), *entity, false);
    }
}

bool QYLHomeViewController::showsCoverOf(int row) const
{
    const QListWidgetItem *item = m_files->item(row);
    return item && item->data(kHasCoverRole).toBool();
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
    showFolder(tab, folder->path());
}

void QYLHomeViewController::revealFile(const QYLEntityFilePtr &file)
{
    if (!file) return;
    auto folder = std::make_shared<QYLFileItem>(QFileInfo(file->path()).absolutePath(), true);
    folder->setDocumentType(file->documentType());
    goInFolder(folder);
    m_revealed = file->path();
    for (int i = 0; i < m_files->count(); ++i) {
        if (m_files->item(i)->data(Qt::UserRole).toString() == file->path()) m_files->setCurrentRow(i);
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
    m_openedLabel->setText(QYLLocalized("Opened: ") + QFileInfo(file->path()).fileName());
    QYLFileManagerProvider::fileManagerWithType(file->documentType())->recentManager()->addRecent(*file);
    QYLRecentManager::saveLastWorkingFile(file);
    openViewer(file);
    emit fileOpened(file->path());
}

void QYLHomeViewController::openViewer(const QYLEntityFilePtr &file)
{
    QYLFlipNavigationController *flip = QYLFlipNavigationController::of(this);
    if (!flip) return;
    // One tab until the tab container holds several: a second document replaces the first.
    if (auto *navigation = qobject_cast<QYLPDFNavigationController *>(flip->topViewController())) {
        if (auto *tabs = qobject_cast<QYLDocumentTabBarController *>(navigation->rootViewController())) {
            tabs->openDocument(file);
            return;
        }
    }
    auto *tabs = new QYLDocumentTabBarController;
    auto *navigation = new QYLPDFNavigationController(tabs);
    flip->pushViewController(navigation, true);
    tabs->openDocument(file);
}

QYLDocumentTabBarController *QYLHomeViewController::documentTabBarController() const
{
    QYLFlipNavigationController *flip = QYLFlipNavigationController::of(this);
    auto *navigation = flip ? qobject_cast<QYLPDFNavigationController *>(flip->topViewController()) : nullptr;
    return navigation ? qobject_cast<QYLDocumentTabBarController *>(navigation->rootViewController()) : nullptr;
}

void QYLHomeViewController::endBrowserEditing()
{
    // The library list of this screen has no editing mode yet; the file browser will end its own here.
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
