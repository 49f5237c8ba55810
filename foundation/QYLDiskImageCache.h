#pragma once
// A named image cache: a memory map in front of PNG files under
// <Library/Caches>/<namespace>/, for pictures that are slow to make and cheap to keep (stamp
// previews, picture thumbnails). Safe from any thread.
//
// - Files are named by the lower-case hex SHA-1 of their key, so keys may hold any character
//   ("/#DRevised", "stamp_1.000.png") and never name a path outside the namespace folder.
// - Instances of the same folder share one memory map for the life of the process (at most
//   64 MB of pixels, least recently used first out), so a new instance finds in memory what
//   an earlier one stored.
// - Nothing expires: a picture stays until it is removed, or until its file is found not to
//   decode, which deletes the file and answers no picture (the caller makes it again).
// - A picture read back from its file has a device pixel ratio of 1; callers that store
//   pictures at another ratio set it again.
#include <QImage>
#include <QString>
#include <memory>

class QYLDiskImageCache {
public:
    // The cache of `nameSpace` under `root` (AppPaths::caches() when empty).
    explicit QYLDiskImageCache(const QString &nameSpace, const QString &root = QString());
    ~QYLDiskImageCache();
    QYLDiskImageCache(const QYLDiskImageCache &) = delete;
    QYLDiskImageCache &operator=(const QYLDiskImageCache &) = delete;

    QString nameSpace() const { return m_nameSpace; }
    // The folder holding the files.
    QString diskCachePath() const { return m_folder; }
    // The file of `key` (whether or not it exists).
    QString cachePathForKey(const QString &key) const;

    // The picture in memory, else read from its file (and then kept in memory); null when
    // neither holds one.
    QImage imageForKey(const QString &key) const;
    QImage imageFromMemoryCacheForKey(const QString &key) const;
    QImage imageFromDiskCacheForKey(const QString &key) const;
    bool diskImageExistsWithKey(const QString &key) const;

    // Keeps the picture in memory and writes its file (atomically). Answers false when the
    // file could not be written; the picture is still kept in memory.
    bool storeImage(const QImage &image, const QString &key);
    // Keeps the picture in memory only; writeImageToDisk writes its file later.
    void storeImageInMemory(const QImage &image, const QString &key);
    bool writeImageToDisk(const QImage &image, const QString &key);
    // Forgets the picture in memory and deletes its file.
    void removeImageForKey(const QString &key);
    // Forgets every picture of this namespace held in memory (files stay).
    void clearMemory();

    // A hash of the text that is the same in every run and on every machine (FNV-1a over
    // its UTF-8 bytes), as a signed 32-bit number.
    static qint32 stableHash(const QString &text);

    struct Store;

private:
    QString m_nameSpace;
    QString m_folder;
    std::shared_ptr<Store> m_store;
};
