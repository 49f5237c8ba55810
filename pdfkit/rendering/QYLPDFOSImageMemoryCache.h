#pragma once
// An in-memory cache of page images, thread-safe, with a count limit and a bound in bytes.
// The least recently used image goes first when either limit is passed. This system seldom
// sees memory warnings, so the byte bound keeps the cache in check by itself; its default
// is 256 MB, or an eighth of the device's memory when that is less.
#include <QHash>
#include <QImage>
#include <QString>
#include <list>
#include <mutex>

// An image's key: the document's UID, the page and the size class, so that two documents
// never share an entry.
struct QYLPDFOSCacheKey {
    QString documentUID;
    quint64 page = 0;
    qint64 size = 0;
    bool operator==(const QYLPDFOSCacheKey &o) const
    {
        return page == o.page && size == o.size && documentUID == o.documentUID;
    }
};

inline size_t qHash(const QYLPDFOSCacheKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.documentUID, key.page, key.size);
}

class QYLPDFOSImageMemoryCache {
public:
    explicit QYLPDFOSImageMemoryCache(const QString &name, quint64 countLimit = 0,
                                      qint64 totalCostLimit = defaultTotalCostLimit());

    static qint64 defaultTotalCostLimit();

    QString name() const { return m_name; }
    // 0: no limit.
    quint64 countLimit() const;
    void setCountLimit(quint64 limit);
    qint64 totalCostLimit() const;
    void setTotalCostLimit(qint64 bytes);

    QImage objectForKey(const QYLPDFOSCacheKey &key);
    bool contains(const QYLPDFOSCacheKey &key) const;
    // Stores the image (its size in bytes is its cost); a null image removes the key.
    void setObject(const QImage &image, const QYLPDFOSCacheKey &key);
    void removeObjectForKey(const QYLPDFOSCacheKey &key);
    void removeAllObjects();
    quint64 count() const;
    qint64 totalCost() const;

private:
    void evictLocked();
    struct Entry {
        QYLPDFOSCacheKey key;
        QImage image;
        qint64 cost = 0;
    };
    const QString m_name;
    mutable std::mutex m_mutex;
    std::list<Entry> m_entries;   // most recently used first
    QHash<QYLPDFOSCacheKey, std::list<Entry>::iterator> m_index;
    quint64 m_countLimit = 0;
    qint64 m_costLimit = 0;
    qint64 m_totalCost = 0;
};
