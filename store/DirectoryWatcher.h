#pragma once
// DirectoryWatcher: tells its delegate when the entries of one folder change (an entry made,
// removed, or renamed into or out of it). Changes inside subfolders, writes into files,
// attribute changes (colour tags) and the folder's own removal are not reported.
//
// It sits on raw inotify: one inotify_init1 descriptor (`kq`) with one watch on the folder
// (`dirFD`, the watch descriptor) for IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO.
// A QSocketNotifier on the thread that started the watch reads every queued event on each
// wake and tells the delegate once for a wake that held a change; a lost-events overflow
// (IN_Q_OVERFLOW) counts as a change. Folding bursts of reports is the delegate's business.
//
// Threads: a watcher is started, fired, invalidated and destroyed on one thread, which must
// run a Qt event loop; its delegate is called there. It has no lock.
#include <QString>
#include <memory>

class QSocketNotifier;
class DirectoryWatcher;

// Receives a watcher's reports. A watcher holds its delegate weakly: once the delegate is
// destroyed (on the watcher's thread) no watcher calls it again, so a delegate may pass
// `this` from its own constructor and may die before its watcher.
class DirectoryWatcherDelegate
{
public:
    virtual ~DirectoryWatcherDelegate();
    // The watched folder's entries changed (once per batch of changes read together).
    virtual void directoryDidChange(DirectoryWatcher *watcher) = 0;

protected:
    DirectoryWatcherDelegate();
    // A copy is a delegate of its own: watchers of the original do not call it.
    DirectoryWatcherDelegate(const DirectoryWatcherDelegate &other);
    DirectoryWatcherDelegate &operator=(const DirectoryWatcherDelegate &other);

private:
    friend class DirectoryWatcher;
    // Expires with the delegate; watchers keep a weak_ptr to it.
    std::shared_ptr<int> m_lifetime;
};

class DirectoryWatcher
{
public:
    // A watcher that is watching `path` for `delegate`, or nullptr when the path is empty,
    // the delegate is null, or the watch cannot be started (no such folder, not a folder, no
    // event loop on this thread, no inotify descriptors left).
    static std::unique_ptr<DirectoryWatcher> watchFolderWithPath(const QString &path,
                                                                 DirectoryWatcherDelegate *delegate);

    // An idle watcher: no delegate, dirFD and kq -1.
    DirectoryWatcher();
    // Stops watching (invalidate()).
    ~DirectoryWatcher();
    DirectoryWatcher(const DirectoryWatcher &) = delete;
    DirectoryWatcher &operator=(const DirectoryWatcher &) = delete;

    // Starts watching the folder `path` on the calling thread. Answers false, with nothing
    // left open, when the watcher is not idle (a running watch stays as it is) or the watch
    // cannot be made.
    bool startMonitoringDirectory(const QString &path);
    // Stops watching and makes the watcher idle again (it may be started anew). Queued
    // events are dropped; the delegate is not called for them.
    void invalidate();
    // Reads every queued event without waiting and tells the delegate once when one of them
    // was a change. The socket notifier calls it when `kq` is readable; with nothing queued
    // it does nothing. May be called from the delegate's call (which may also invalidate or
    // destroy the watcher).
    void kqueueFired();

    // The delegate, or nullptr when none was set or it has been destroyed.
    DirectoryWatcherDelegate *delegate() const;
    void setDelegate(DirectoryWatcherDelegate *delegate);
    QString watchPath() const { return m_watchPath; }
    void setWatchPath(const QString &path) { m_watchPath = path; }
    // The inotify watch descriptor of the folder; -1 when none (idle, or the folder itself
    // was removed or unmounted, which ends its watch).
    int dirFD() const { return m_dirFD; }
    // The inotify descriptor; -1 when idle.
    int kq() const { return m_kq; }

private:
    DirectoryWatcherDelegate *m_delegate = nullptr;
    std::weak_ptr<int> m_delegateLifetime;
    int m_dirFD = -1;
    int m_kq = -1;
    std::unique_ptr<QSocketNotifier> m_dirKQRef;
    QString m_watchPath;
};
