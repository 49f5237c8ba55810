#pragma once
// Images loaded from files in the background and kept in memory under names the caller
// chooses. Call it from the main thread; the closure runs there, at once for a cached
// name and later for one that has to be read. The file is read on a global queue.
// A memory warning empties the cache. Since this system seldom sees memory warnings,
// the cache also keeps at most a bound in bytes (256 MB, less on a small machine),
// dropping the least recently used images first.
#include "platform/NotificationCenter.h"
#include <QCache>
#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

class QYLImageCache {
public:
    static QYLImageCache &shareCache();
    QYLImageCache();
    ~QYLImageCache();

    void imageWithPath(const QString &path, const QString &cacheName, std::function<void(const QImage &)> completion);
    void didReceiveMemoryWarning();

    bool contains(const QString &cacheName) const;
    int count() const;
    qint64 costLimitBytes() const;
    void setCostLimitBytes(qint64 bytes);
    static qint64 defaultCostLimitBytes();

private:
    mutable std::mutex m_mutex;
    QCache<QString, QImage> m_cacheDict;
    QYLObserverToken m_observer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);   // loads still running check it
};
