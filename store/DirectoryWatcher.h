#pragma once
// PLACEHOLDER until the directory watcher lands: the interface the local file manager uses,
// with a small inotify watch behind it. It is replaced whole by the real watcher.
//
// A watcher watches the entries of one folder (created, deleted, moved in or out; not
// writes, attributes or the folder's own removal) on the thread that started it, and tells
// its delegate directoryDidChange() there.
#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;
class DirectoryWatcher;

class DirectoryWatcherDelegate {
public:
    virtual ~DirectoryWatcherDelegate() = default;
    virtual void directoryDidChange(DirectoryWatcher *watcher) = 0;
};

class DirectoryWatcher : public QObject {
    Q_OBJECT
public:
    DirectoryWatcher();
    ~DirectoryWatcher() override;

    // A watcher that is watching the folder, or none (no path, no delegate, or the folder
    // cannot be watched).
    static std::unique_ptr<DirectoryWatcher> watchFolderWithPath(const QString &path,
                                                                 std::weak_ptr<DirectoryWatcherDelegate> delegate);
    // Starts an idle watcher; false when it is watching already or the folder cannot be watched.
    bool startMonitoringDirectory(const QString &path);
    void invalidate();

    std::weak_ptr<DirectoryWatcherDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<DirectoryWatcherDelegate> delegate) { m_delegate = std::move(delegate); }
    QString watchPath() const { return m_watchPath; }
    void setWatchPath(const QString &path) { m_watchPath = path; }

private:
    void eventsArrived();
    std::weak_ptr<DirectoryWatcherDelegate> m_delegate;
    int m_queue = -1;
    int m_watch = -1;
    QSocketNotifier *m_notifier = nullptr;
    QString m_watchPath;
};
