/*
 * Looks pictures up in memory first and then in a PNG file, and a successful file read refills the
 * memory part. Instances whose cleaned folder paths match get the same Store from a process-wide
 * map. One mutex guards that map while a Store is found or made; each Store has its own mutex for
 * its pictures. File reading, decoding and writing happen outside both locks, so slow disk work in
 * one thread does not hold up memory lookups in another.
 */
#include "foundation/QYLDiskImageCache.h"

#include "platform/AppPaths.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QCache>
#include <QImageReader>
#include <QSaveFile>
#include <algorithm>
#include <map>
#include <mutex>

// The memory part, shared by every instance of one folder.
// The memory part, shared by every instance of one folder for the life of the process; it
// keeps at most 64 MB of pixels, the least recently used going first (their files stay).
struct QYLDiskImageCache::Store {
    // Guards images. insert and value do not take it themselves, so callers must hold it around
    // them; it is not recursive.
    std::mutex mutex;
    // Costs are counted in units of 1024 bytes, which makes this limit 64 MB.
    QCache<QString, QImage> images { 64 * 1024 };
    void insert(const QString &key, const QImage &image)
    {
        // The cache owns the new QImage and deletes it at once if its cost alone exceeds the
        // limit. A 1000 x 1000 picture at 4 bytes a pixel costs 3906; the minimum of 1 keeps tiny
        // pictures from counting as free.
        images.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    }
    QImage value(const QString &key)
    {
        // The lookup also marks the entry as recently used, so even reading needs the lock. The
        // pointer is valid only until the cache changes, hence the copy returned.
        const QImage *image = images.object(key);
        return image ? *image : QImage();
    }
};

namespace {

std::mutex g_storesMutex;
std::map<QString, std::shared_ptr<QYLDiskImageCache::Store>> &stores()
{
    // Built on first use, so it is ready whenever the first cache is constructed.
    static std::map<QString, std::shared_ptr<QYLDiskImageCache::Store>> map;
    return map;
}

std::shared_ptr<QYLDiskImageCache::Store> storeForFolder(const QString &folder)
{
    const std::lock_guard<std::mutex> lock(g_storesMutex);
    // A new folder gets an empty slot, filled on the next line. The map keeps its own reference,
    // so a Store outlives the instances that use it.
    std::shared_ptr<QYLDiskImageCache::Store> &slot = stores()[folder];
    if (!slot) slot = std::make_shared<QYLDiskImageCache::Store>();
    return slot;
}

} // namespace

QYLDiskImageCache::QYLDiskImageCache(const QString &nameSpace, const QString &root) : m_nameSpace(nameSpace)
{
    const QString base = root.isEmpty() ? AppPaths::caches() : root;
    // A namespace is one folder name: separators cannot lead the files elsewhere.
    QString folderName = nameSpace;
    folderName.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (folderName.isEmpty() || folderName == QLatin1String(".") || folderName == QLatin1String(".."))
        folderName = QStringLiteral("default");
    m_folder = QDir(base).filePath(folderName);
    // Cleaning the path lets different spellings of a folder, such as one with a doubled slash,
    // reach the same Store.
    m_store = storeForFolder(QDir::cleanPath(m_folder));
}

QYLDiskImageCache::~QYLDiskImageCache() = default;

QString QYLDiskImageCache::cachePathForKey(const QString &key) const
{
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDir(m_folder).filePath(QString::fromLatin1(digest) + QStringLiteral(".png"));
}

QImage QYLDiskImageCache::imageFromMemoryCacheForKey(const QString &key) const
{
    const std::lock_guard<std::mutex> lock(m_store->mutex);
    return m_store->value(key);
}

bool QYLDiskImageCache::diskImageExistsWithKey(const QString &key) const
{
    // Tests only that the file is there; reading it may still fail to decode.
    return QFile::exists(cachePathForKey(key));
}

QImage QYLDiskImageCache::imageFromDiskCacheForKey(const QString &key) const
{
    const QString path = cachePathForKey(key);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QImage();
    const QByteArray bytes = file.readAll();
    file.close();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        // A damaged file is dropped, so the picture is made again.
        QFile::remove(path);
        return QImage();
    }
    // Locked only once decoding is done. Two threads may therefore decode the same key, and the
    // later insert simply replaces the earlier one.
    const std::lock_guard<std::mutex> lock(m_store->mutex);
    m_store->insert(key, image);
    return image;
}

QImage QYLDiskImageCache::imageForKey(const QString &key) const
{
    const QImage inMemory = imageFromMemoryCacheForKey(key);
    if (!inMemory.isNull()) return inMemory;
    return imageFromDiskCacheForKey(key);
}

bool QYLDiskImageCache::storeImage(const QImage &image, const QString &key)
{
    // A null picture is the lookups' answer for "nothing found", so it is never stored.
    if (image.isNull()) return false;
    storeImageInMemory(image, key);
    return writeImageToDisk(image, key);
}

void QYLDiskImageCache::storeImageInMemory(const QImage &image, const QString &key)
{
    if (image.isNull()) return;
    const std::lock_guard<std::mutex> lock(m_store->mutex);
    m_store->insert(key, image);
}

bool QYLDiskImageCache::writeImageToDisk(const QImage &image, const QString &key)
{
    // The folder is made here, on the first write, not by the constructor.
    if (image.isNull() || !QDir().mkpath(m_folder)) return false;
    // QSaveFile writes to a temporary file that replaces the target on commit, so readers do not
    // meet a half-written PNG and a failed write leaves the earlier file in place.
    QSaveFile file(cachePathForKey(key));
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Light compression: these files are written often and read back once per process.
    if (!image.save(&file, "png", 80)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void QYLDiskImageCache::removeImageForKey(const QString &key)
{
    {
        const std::lock_guard<std::mutex> lock(m_store->mutex);
        m_store->images.remove(key);
    }
    QFile::remove(cachePathForKey(key));
}

void QYLDiskImageCache::clearMemory()
{
    const std::lock_guard<std::mutex> lock(m_store->mutex);
    m_store->images.clear();
}

qint32 QYLDiskImageCache::stableHash(const QString &text)
{
    quint32 hash = 2166136261u;
    for (const char c : text.toUtf8()) {
        // The cast to quint8 comes first so that bytes above 127 are not sign-extended: 0xC3 must
        // not become 0xFFFFFFC3, which would change the hash where char is signed.
        hash ^= quint32(quint8(c));
        hash *= 16777619u;
    }
    return qint32(hash);
}
