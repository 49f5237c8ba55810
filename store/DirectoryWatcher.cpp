#include "store/DirectoryWatcher.h"
#include "platform/QYLFileNames.h"

#include <QFile>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace {
// The folder's entries: made, removed, renamed out of it or into it. Writes (IN_MODIFY),
// attributes (IN_ATTRIB) and the folder's own removal (IN_DELETE_SELF) are left out.
constexpr uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
}

DirectoryWatcherDelegate::DirectoryWatcherDelegate() : m_lifetime(std::make_shared<int>(0)) {}

DirectoryWatcherDelegate::DirectoryWatcherDelegate(const DirectoryWatcherDelegate &)
    : m_lifetime(std::make_shared<int>(0))
{
}

DirectoryWatcherDelegate &DirectoryWatcherDelegate::operator=(const DirectoryWatcherDelegate &)
{
    return *this;
}

DirectoryWatcherDelegate::~DirectoryWatcherDelegate() = default;

std::unique_ptr<DirectoryWatcher> DirectoryWatcher::watchFolderWithPath(const QString &path,
                                                                        DirectoryWatcherDelegate *delegate)
{
    if (path.isEmpty() || !delegate) return nullptr;
    auto watcher = std::make_unique<DirectoryWatcher>();
    watcher->setDelegate(delegate);
    if (!watcher->startMonitoringDirectory(path)) return nullptr;
    return watcher;
}

DirectoryWatcher::DirectoryWatcher() = default;

DirectoryWatcher::~DirectoryWatcher()
{
    invalidate();
}

bool DirectoryWatcher::startMonitoringDirectory(const QString &path)
{
    if (m_dirKQRef || m_dirFD != -1 || m_kq != -1) return false;
    const QByteArray nativePath = QYLFileNames::encodeName(path);
    // A NUL would cut the name short and watch another folder.
    if (nativePath.isEmpty() || nativePath.contains('\0')) return false;
    // The notifier needs an event loop on this thread to be woken at all.
    if (!QThread::currentThread()->eventDispatcher()) return false;

    const int queue = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (queue < 0) return false;
    const int watch = inotify_add_watch(queue, nativePath.constData(), kEntryEvents | IN_ONLYDIR);
    if (watch < 0) {
        ::close(queue);
        return false;
    }
    m_kq = queue;
    m_dirFD = watch;
    m_watchPath = path;

    m_dirKQRef = std::make_unique<QSocketNotifier>(m_kq, QSocketNotifier::Read);
    if (!m_dirKQRef->isEnabled()) {
        invalidate();
        return false;
    }
    QObject::connect(m_dirKQRef.get(), &QSocketNotifier::activated, m_dirKQRef.get(), [this] { kqueueFired(); });
    return true;
}

void DirectoryWatcher::invalidate()
{
    // The notifier goes first so that the event loop no longer polls the descriptor; closing
    // the inotify descriptor then ends the folder's watch with it. reset() clears the member
    // before deleting, so this is safe from inside the notifier's own call.
    m_dirKQRef.reset();
    if (m_kq != -1) {
        ::close(m_kq);
        m_kq = -1;
    }
    m_dirFD = -1;
}

void DirectoryWatcher::kqueueFired()
{
    if (m_kq < 0) return;
    bool changed = false;
    // Events are read whole; one buffer holds at least one event of the longest name.
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t length = ::read(m_kq, buffer, sizeof buffer);
        if (length < 0) {
            if (errno == EINTR) continue;
            // Anything but an empty queue means events may have been missed: report a change
            // rather than leave the listing stale.
            if (errno != EAGAIN && errno != EWOULDBLOCK) changed = true;
            break;
        }
        if (length == 0) break;
        const char *at = buffer;
        const char *const end = buffer + length;
        while (end - at >= static_cast<ptrdiff_t>(sizeof(struct inotify_event))) {
            struct inotify_event event;
            std::memcpy(&event, at, sizeof event);
            if (event.mask & (kEntryEvents | IN_Q_OVERFLOW)) changed = true;
            // The folder was removed or its file system unmounted: the kernel has dropped the
            // watch. That is no change of its entries.
            if ((event.mask & IN_IGNORED) && event.wd == m_dirFD) m_dirFD = -1;
            at += sizeof event + event.len;
        }
    }
    if (!changed) return;
    // The delegate may invalidate or destroy this watcher: nothing touches it afterwards.
    if (DirectoryWatcherDelegate *target = delegate()) target->directoryDidChange(this);
}

DirectoryWatcherDelegate *DirectoryWatcher::delegate() const
{
    return m_delegateLifetime.expired() ? nullptr : m_delegate;
}

void DirectoryWatcher::setDelegate(DirectoryWatcherDelegate *delegate)
{
    m_delegate = delegate;
    m_delegateLifetime = delegate ? std::weak_ptr<int>(delegate->m_lifetime) : std::weak_ptr<int>();
}
