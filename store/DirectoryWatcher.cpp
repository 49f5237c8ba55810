// PLACEHOLDER until the directory watcher lands (see DirectoryWatcher.h).
#include "store/DirectoryWatcher.h"
#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

DirectoryWatcher::DirectoryWatcher() = default;

DirectoryWatcher::~DirectoryWatcher() { invalidate(); }

std::unique_ptr<DirectoryWatcher> DirectoryWatcher::watchFolderWithPath(const QString &path,
                                                                        std::weak_ptr<DirectoryWatcherDelegate> delegate)
{
    if (path.isEmpty() || delegate.expired()) return nullptr;
    auto watcher = std::make_unique<DirectoryWatcher>();
    watcher->setDelegate(std::move(delegate));
    if (!watcher->startMonitoringDirectory(path)) return nullptr;
    return watcher;
}

bool DirectoryWatcher::startMonitoringDirectory(const QString &path)
{
    if (m_notifier || m_queue >= 0 || m_watch >= 0) return false;
    m_queue = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_queue < 0) return false;
    m_watch = ::inotify_add_watch(m_queue, QFile::encodeName(path).constData(),
                                  IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR);
    if (m_watch < 0) {
        ::close(m_queue);
        m_queue = -1;
        return false;
    }
    m_watchPath = path;
    m_notifier = new QSocketNotifier(m_queue, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DirectoryWatcher::eventsArrived);
    return true;
}

void DirectoryWatcher::invalidate()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_queue >= 0) ::close(m_queue);
    m_queue = -1;
    m_watch = -1;
}

void DirectoryWatcher::eventsArrived()
{
    if (m_queue < 0) return;
    bool changed = false;
    alignas(struct inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(m_queue, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
            if (!(event->mask & IN_IGNORED)) changed = true;
            at += ssize_t(sizeof(struct inotify_event) + event->len);
        }
    }
    if (!changed) return;
    if (std::shared_ptr<DirectoryWatcherDelegate> delegate = m_delegate.lock()) delegate->directoryDidChange(this);
}
