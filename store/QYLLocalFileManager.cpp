/*
 * Watches the library's root folder and posts one change notification after a burst of changes has
 * settled. Watcher callbacks only record the path and restart a timer; the timer's timeout does
 * the posting.
 */
#include "store/QYLLocalFileManager.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include <QTimer>

namespace {
constexpr int kDebounceMs = 1000;
}

std::shared_ptr<QYLLocalFileManager> QYLLocalFileManager::defaultManager()
{
    static auto *manager = new std::shared_ptr<QYLLocalFileManager>(create<QYLLocalFileManager>());
    return *manager;
}

QYLLocalFileManager::QYLLocalFileManager() = default;

QYLLocalFileManager::~QYLLocalFileManager()
{
    // The watcher was given this object to call back, so it goes before the other members do.
    m_watcher.reset();
}

QUrl QYLLocalFileManager::documentDirectoryURL() const { return QUrl::fromLocalFile(AppPaths::documents()); }

void QYLLocalFileManager::init()
{
    QYLFileManager::init();
    m_debounce = std::make_unique<QTimer>();
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kDebounceMs);
    // Never early: the notice comes a full second after the last change.
    m_debounce->setTimerType(Qt::PreciseTimer);
    // The timer is also the connection's context, so the lambda capturing this cannot outlive it.
    QObject::connect(m_debounce.get(), &QTimer::timeout, m_debounce.get(), [this]() { notifyDirectoryChange(m_pendingPath); });
    rewatchRoot();
}

void QYLLocalFileManager::rewatchRoot()
{
    // The old watcher and any pending notice are dropped first, so a change seen before the switch
    // is not announced after it.
    m_watcher.reset();
    if (m_debounce) m_debounce->stop();
    createStoreDirectoryIfNeed();
    m_watcher = DirectoryWatcher::watchFolderWithPath(rootPath(), this);
}

void QYLLocalFileManager::directoryDidChange(DirectoryWatcher *watcher)
{
    if (!watcher || !m_debounce) return;
    m_pendingPath = watcher->watchPath();
    // Starting a running timer restarts it: changes at 0, 400 and 900 ms give one notice at about
    // 1900 ms, carrying the last recorded path.
    m_debounce->start();
}

void QYLLocalFileManager::notifyDirectoryChange(const QString &path)
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(QYLFileManagerDirectoryContentChangedNotification),
                                             NotificationCenter::objectFor<QYLFileManager>(this),
                                             {{QStringLiteral("Path"), path}});
}
