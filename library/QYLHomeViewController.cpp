#include "library/QYLHomeViewController.h"
#include "foundation/Util.h"
#include "frame/UtilUI.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLSidePanelController.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QWidget *placeholder(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(QYLLocalized(text), parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}
}

QYLHomeViewController::QYLHomeViewController(QWidget *parent)
    : QWidget(parent), m_tabs(new QStackedWidget(this)), m_files(new QListWidget(this)),
      m_folderLabel(new QLabel(this)), m_openedLabel(new QLabel(this)), m_menuButton(new QToolButton(this)),
      m_settings(nullptr)
{
    setObjectName(QStringLiteral("QYLHomeViewController"));
    setWindowTitle(QYLLocalized("Documents"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *top = new QHBoxLayout;
    m_menuButton->setText(QStringLiteral("☰"));
    m_menuButton->setObjectName(QStringLiteral("HomeMenuButton"));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setVisible(DeviceProfile::current().isPhone());
    connect(m_menuButton, &QToolButton::clicked, this, [this]() {
        if (QYLSidePanelController *panel = QYLSidePanelController::of(this)) panel->toggleLeftPanel(true);
    });
    top->addWidget(m_menuButton);
    top->addWidget(m_folderLabel, 1);
    layout->addLayout(top);

    // Tab pages.
    auto *library = new QWidget(m_tabs);
    auto *libraryLayout = new QVBoxLayout(library);
    libraryLayout->addWidget(m_files, 1);
    libraryLayout->addWidget(m_openedLabel);
    m_files->setParent(library);
    m_tabs->addWidget(library);
    m_tabs->addWidget(placeholder(QStringLiteral("iCloud"), m_tabs));
    m_tabs->addWidget(placeholder(QStringLiteral("Recent"), m_tabs));
    m_tabs->addWidget(placeholder(QStringLiteral("Favorites"), m_tabs));
    m_tabs->addWidget(placeholder(QStringLiteral("Servers"), m_tabs));
    m_tabs->addWidget(placeholder(QStringLiteral("Search"), m_tabs));
    m_settings = new QYLSettingsViewController(QYLSettingsSchema::defaultPath(), m_tabs);
    m_settings->setDelegate(this);
    m_tabs->addWidget(m_settings);
    m_tabs->addWidget(placeholder(QStringLiteral("Info"), m_tabs));
    layout->addWidget(m_tabs, 1);

    // Tab bar.
    auto *bar = new QHBoxLayout;
    auto *group = new QButtonGroup(this);
    const QStringList titles{QStringLiteral("Documents"), QStringLiteral("iCloud"), QStringLiteral("Recent"),
                             QStringLiteral("Favorites"), QStringLiteral("Servers")};
    for (int i = 0; i < titles.size(); ++i) {
        auto *b = new QToolButton(this);
        b->setText(QYLLocalized(titles[i]));
        b->setCheckable(true);
        b->setAutoRaise(true);
        group->addButton(b, i);
        bar->addWidget(b);
    }
    connect(group, &QButtonGroup::idClicked, this, &QYLHomeViewController::selectTab);
    layout->addLayout(bar);

    connect(m_files, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        const QString path = item->data(Qt::UserRole).toString();
        if (QFileInfo(path).isDir()) showFolder(LibraryTab, path);
        else openFile(std::make_shared<QYLEntityFile>(path, 1));
    });
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString &path) {
        if (path == m_folders[LibraryTab]) showFolder(LibraryTab, path);
    });
    showFolder(LibraryTab, AppPaths::documents());
}

int QYLHomeViewController::selectedTab() const { return m_tabs->currentIndex(); }

void QYLHomeViewController::selectTab(int tab)
{
    if (tab < 0 || tab >= m_tabs->count()) return;
    m_tabs->setCurrentIndex(tab);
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
    if (m_watcher) {
        if (!m_watcher->directories().isEmpty()) m_watcher->removePaths(m_watcher->directories());
        if (QFileInfo(path).isDir()) m_watcher->addPath(path);
    }
    m_folderLabel->setText(QDir(AppPaths::home()).relativeFilePath(path));
    m_files->clear();
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::DirsFirst | QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &e : entries) {
        auto *item = new QListWidgetItem(e.isDir() ? e.fileName() + QLatin1Char('/') : e.fileName(), m_files);
        item->setData(Qt::UserRole, e.absoluteFilePath());
    }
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
    goInFolder(std::make_shared<QYLEntityFile>(QFileInfo(file->path()).absolutePath(), file->documentType()));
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
    m_openedLabel->setText(QYLLocalized("Opened: ") + file->name());
    emit fileOpened(file->path());
}

void QYLHomeViewController::startSearch() { selectTab(SearchTab); }
void QYLHomeViewController::doSetting(QObject *) { selectTab(SettingsTab); }
void QYLHomeViewController::doInfo(QObject *) { selectTab(AboutTab); }
void QYLHomeViewController::doSendFeedback(QObject *)
{
    ++m_feedbackRequests;
    UtilUI::sendEmailFeedbackWithDelegate(nullptr, this);
}
