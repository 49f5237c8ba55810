// The named disk image cache: pictures kept in memory and as PNG files named by their key's
// digest inside the namespace folder, found again by later instances, dropped when damaged.
#include "foundation/QYLDiskImageCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Runs the image cache on temporary folders and checks what it leaves on disk and in memory.
// picture() makes single-colour images and filesUnder() lists what was written. Instances on the
// same folder share their memory, so a test that wants to reach the file has to call clearMemory()
// between storing and reading. The temporary folder is declared before the cache in each test, so
// it is deleted after the cache is gone.
QImage picture(QRgb colour, int w = 12, int h = 7)
{
    // Premultiplied and plain colours are equal at alpha 255, which the tests use throughout, so
    // pixels can be compared exactly after a trip through PNG.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Searches the whole root, hidden files included, so a stray file beside the namespace folder
// would appear in the list. The paths are sorted because QDirIterator promises no order.
QStringList filesUnder(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

TEST(DiskImageCache, KeysWithSlashesAndNumberSignsBecomeDigestNamedFilesInsideTheNamespaceFolderOnly)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QYLDiskImageCache cache(QStringLiteral("stampcache+42"), root.path());
    // Used as a path, the last key would climb out of the namespace folder and above the root. Its
    // digest must appear in the list like the others.
    const QStringList keys { QStringLiteral("/Approved"), QStringLiteral("/#DRevised"), QStringLiteral("../../escape.png") };
    for (const QString &key : keys) ASSERT_TRUE(cache.storeImage(picture(qRgba(255, 0, 0, 255)), key)) << key.toStdString();
    QStringList expected;
    for (const QString &key : keys)
        expected << QStringLiteral("stampcache+42/")
                        + QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex())
                        + QStringLiteral(".png");
    // Digests do not follow the order of the keys, so this list needs the same sorting as the one
    // from disk.
    expected.sort();
    EXPECT_EQ(filesUnder(root.path()), expected);
    EXPECT_TRUE(cache.diskImageExistsWithKey(QStringLiteral("/#DRevised")));
    // The key is digested as written: without #D it is a different key, with a different file.
    EXPECT_FALSE(cache.diskImageExistsWithKey(QStringLiteral("/Revised")));
}

TEST(DiskImageCache, ALaterInstanceFindsThePictureInMemoryAndOnDiskAndRemoveForgetsBoth)
{
    QTemporaryDir root;
    // Unequal sides, so a swapped width and height would fail the size check.
    const QImage stored = picture(qRgba(10, 200, 30, 255), 20, 9);
    {
        QYLDiskImageCache cache(QStringLiteral("ns"), root.path());
        ASSERT_TRUE(cache.storeImage(stored, QStringLiteral("/Draft")));
    }
    QYLDiskImageCache later(QStringLiteral("ns"), root.path());
    EXPECT_FALSE(later.imageFromMemoryCacheForKey(QStringLiteral("/Draft")).isNull()) << "one memory map per folder";
    // Empties the memory of the folder but leaves the file, which forces the next read to decode
    // it.
    later.clearMemory();
    EXPECT_TRUE(later.imageFromMemoryCacheForKey(QStringLiteral("/Draft")).isNull());
    const QImage read = later.imageForKey(QStringLiteral("/Draft"));
    ASSERT_FALSE(read.isNull()) << "read back from its file";
    EXPECT_EQ(read.size(), stored.size());
    EXPECT_EQ(read.pixel(3, 3), stored.pixel(3, 3));
    EXPECT_FALSE(later.imageFromMemoryCacheForKey(QStringLiteral("/Draft")).isNull()) << "kept in memory once read";

    // Another namespace under the same root holds nothing of it.
    QYLDiskImageCache other(QStringLiteral("ns2"), root.path());
    EXPECT_TRUE(other.imageForKey(QStringLiteral("/Draft")).isNull());

    later.removeImageForKey(QStringLiteral("/Draft"));
    EXPECT_TRUE(later.imageFromMemoryCacheForKey(QStringLiteral("/Draft")).isNull());
    // The path of a key can be asked for whether or not its file exists, so existence is checked
    // separately.
    EXPECT_FALSE(QFile::exists(later.cachePathForKey(QStringLiteral("/Draft"))));
    EXPECT_TRUE(later.imageForKey(QStringLiteral("/Draft")).isNull());
}

TEST(DiskImageCache, AFileThatDoesNotDecodeIsDeletedAndAnswersNoPicture)
{
    QTemporaryDir root;
    QYLDiskImageCache cache(QStringLiteral("ns"), root.path());
    ASSERT_TRUE(cache.storeImage(picture(qRgba(0, 0, 255, 255)), QStringLiteral("/Final")));
    // Without this the next read would be answered from memory and would not touch the damaged
    // file.
    cache.clearMemory();
    const QString path = cache.cachePathForKey(QStringLiteral("/Final"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The bytes begin with the PNG signature, so looking at the signature would not be enough;
        // the damage shows only on decoding. The block closes the file before the cache reads it.
        file.write("\x89PNG\r\n\x1a\n truncated");
    }
    EXPECT_TRUE(cache.imageForKey(QStringLiteral("/Final")).isNull());
    EXPECT_FALSE(QFile::exists(path));
    // Stored again, it is found again.
    ASSERT_TRUE(cache.storeImage(picture(qRgba(0, 0, 255, 255)), QStringLiteral("/Final")));
    cache.clearMemory();
    EXPECT_FALSE(cache.imageForKey(QStringLiteral("/Final")).isNull());
}

TEST(DiskImageCache, ThreadsStoringAndReadingAtOnceEachFindWhatTheyStored)
{
    QTemporaryDir root;
    QYLDiskImageCache cache(QStringLiteral("ns"), root.path());
    // Threads count their misses here and the main thread checks the total after joining them.
    std::atomic<int> missing { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop goes on changing it. The cache and the counter are taken by
        // reference and outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // The thread number is part of the key, so the 100 keys are distinct and no thread
                // removes or overwrites a picture of another.
                const QString key = QStringLiteral("/k%1-%2").arg(t).arg(i);
                cache.storeImage(picture(qRgba(t * 50, i * 10, 0, 255)), key);
                if (cache.imageForKey(key).isNull()) ++missing;
                if (i % 5 == 0) cache.removeImageForKey(QStringLiteral("/k%1-%2").arg(t).arg(i));
            }
        });
    }
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(missing.load(), 0);
    // Makes the last two reads depend on the files. Of thread 3's keys, 24 was kept and 20 was
    // removed, as 20 % 5 is 0.
    cache.clearMemory();
    EXPECT_FALSE(cache.imageForKey(QStringLiteral("/k3-24")).isNull());
    EXPECT_TRUE(cache.imageForKey(QStringLiteral("/k3-20")).isNull());
}

TEST(DiskImageCache, TheHashIsFnv1aOfTheUtf8BytesAsASigned32BitNumber)
{
    // With no bytes to mix in, the hash stays at its starting value. That is above 2147483647, so
    // as a signed number it becomes -2128831035.
    EXPECT_EQ(QYLDiskImageCache::stableHash(QString()), qint32(quint32(2166136261u)));
    EXPECT_EQ(QYLDiskImageCache::stableHash(QStringLiteral("a")), qint32(quint32(0xe40c292cu)));
    // Case is not folded before hashing.
    EXPECT_NE(QYLDiskImageCache::stableHash(QStringLiteral("Anna")), QYLDiskImageCache::stableHash(QStringLiteral("anna")));
}
