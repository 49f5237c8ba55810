// The storage side of the page image cache: disk names and index, the memory and disk
// policies, keys per document, what happens to failed writes and unreadable files, and
// locked documents.
#include "pdfkit/rendering/QYLPDFOSPageImageCache.h"
#include "platform/MemoryWarning.h"
#include "PageCacheTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <gtest/gtest.h>

using namespace PageCacheTest;

namespace {

QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(PageImageCache, FileNamesCarrySizeLetterPageNumberAndFormat)
{
    // A fresh cache with its index read; only its naming settings matter here, since no image is
    // stored.
    auto cache = makeCache("names");
    // Pages are counted from 0 but named from 1, so page 11 becomes 12 in the name. The letter
    // follows the size: 0 gives p, 1 gives t, and both 2 and 9 give y, so a size past 2 does not
    // get a letter of its own.
    struct Case {
        quint64 page;
        qint64 size;
        bool jpg;
        const char *name;
    } cases[] = {
        {0, 0, true, "p1.jpg"}, {11, 1, false, "t12.png"}, {4, 2, true, "y5.jpg"}, {2, 9, true, "y3.jpg"},
    };
    for (const Case &c : cases) {
        cache->setUseJPGFormat(c.jpg);
        EXPECT_EQ(cache->cachedImageFileNameForPage(c.page, c.size), QString::fromLatin1(c.name));
    }
    // The document has two pages, yet a path for page index 4 is expected below: building a path
    // does not check the page against the document. The extension is jpg because the last case
    // left that format switched on.
    auto document = writeDocument("names.pdf", 2);
    EXPECT_EQ(cache->cachedImageFilePathForDocument(document, 4, 2),
              cache->cachedCacheDirectory() + "/" + document->UID() + "/y5.jpg");
}

TEST(PageImageCache, MaximumCachedDocumentsIsOddAndBoundsTheFullPageCache)
{
    auto cache = makeCache("max");
    // An even count is raised to the next odd one, 4 to 5, which leaves the same number of pages
    // on both sides of a middle page. The count limit of the full page cache follows the setting
    // at once.
    cache->setNumberOfMaximumCachedDocuments(4);
    EXPECT_EQ(cache->numberOfMaximumCachedDocuments(), 5u);
    EXPECT_EQ(cache->fullPageCache().countLimit(), 5u);
    // Zero is kept as it is and not rounded up to 1. The byte limit must still be above zero and
    // no more than 256 MiB, so the full page cache has a bound even without a useful page count.
    cache->setNumberOfMaximumCachedDocuments(0);
    EXPECT_EQ(cache->numberOfMaximumCachedDocuments(), 0u);
    EXPECT_GT(cache->fullPageCache().totalCostLimit(), 0);
    EXPECT_LE(cache->fullPageCache().totalCostLimit(), 256ll * 1024 * 1024);
}

TEST(PageImageCache, NativeImagesStayInMemoryOnlyNearTheDisplayedPage)
{
    auto cache = makeCache("memory");
    cache->setNumberOfMaximumCachedDocuments(5);
    auto document = writeDocument("memory.pdf", 20);
    // With a maximum of 5 the window reaches two pages to each side of the displayed one: 10 gives
    // 8 to 12, so 7 and 13 are the first pages refused.
    document->setDisplayingPage(10);
    for (quint64 page = 6; page <= 14; ++page)
        EXPECT_EQ(cache->shouldMemoryCacheFullPage(page, document), page >= 8 && page <= 12) << page;
    // Page 9 lies inside the window, so the refusal that follows can only come from the image
    // already being held.
    cache->cacheImage(solid({4, 4}, Qt::red), document, 9, 0);
    EXPECT_FALSE(cache->shouldMemoryCacheFullPage(9, document));   // already there
    // Without a displayed page there is no middle to measure from, and even page 10, accepted a
    // moment ago, is refused.
    document->setDisplayingPage(QYLPDFOSCacheNotFound);
    EXPECT_FALSE(cache->shouldMemoryCacheFullPage(10, document));
}

TEST(PageImageCache, TwoDocumentsNeverShareAnEntry)
{
    auto cache = makeCache("keys");
    auto a = writeDocument("keys-a.pdf", 3);
    auto b = writeDocument("keys-b.pdf", 3);
    ASSERT_NE(a->UID(), b->UID());
    // One image is stored, then looked up with one part of the key changed at a time: the other
    // document with the same page and size, then the same document and page with another size.
    // Both must miss.
    cache->cacheImage(solid({4, 4}, Qt::red), a, 1, 1);
    EXPECT_FALSE(cache->imageForDocument(a, 1, 1).isNull());
    EXPECT_TRUE(cache->imageForDocument(b, 1, 1).isNull());
    EXPECT_TRUE(cache->imageForDocument(a, 1, 2).isNull());
    EXPECT_FALSE(cache->isImageCachedForDocument(b, 1, 1));
}

TEST(PageImageCache, MemoryCachesAreBoundedInBytesAndEmptiedByMemoryWarnings)
{
    // The byte limit is three images: 100 x 100 pixels at 4 bytes each is 40000, so 120000 in all.
    // The fourth image would make 160000, and one has to leave.
    QYLPDFOSImageMemoryCache memory("bytes", 0, 3 * 100 * 100 * 4);
    for (quint64 page = 0; page < 4; ++page) memory.setObject(solid({100, 100}, Qt::red), {"doc", page, 1});
    EXPECT_EQ(memory.count(), 3u);
    EXPECT_FALSE(memory.contains({"doc", 0, 1}));   // the oldest went first
    EXPECT_TRUE(memory.contains({"doc", 3, 1}));

    auto cache = makeCache("warning");
    auto document = writeDocument("warning.pdf", 2);
    // Size 0 is the native size, and that is what puts the image into the full page cache whose
    // count is checked.
    cache->cacheImage(solid({8, 8}, Qt::blue), document, 0, 0);
    ASSERT_EQ(cache->fullPageCache().count(), 1u);
    // The count is read right after the post with no wait between, so the cache has to be emptied
    // before the call returns.
    MemoryWarning::post();
    EXPECT_EQ(cache->fullPageCache().count(), 0u);
}

TEST(PageImageCache, StrategyTwoWritesNativeImagesNearTheQueuedStartPage)
{
    auto cache = makeCache("strategy");
    cache->setStrategy(2);
    auto document = writeDocument("strategy.pdf", 30);
    // Only the address of this variable is used, as the token that names who paused; the resume at
    // the end must pass the same address.
    int service = 0;
    // Pausing comes before queueing so that the queued entry stays there to be examined while the
    // strategy is asked about its start page.
    cache->pauseCachingForService(&service);
    cache->cacheDocument(document, 20, 0);
    ASSERT_TRUE(TestSupport::waitFor([&] { return cache->queuedDocumentFromDocument(document, 0) != nullptr; }));
    // Start page 20 gives the pages 18 to 22. The displayed page is never set here, so the window
    // can only come from the queue entry.
    for (quint64 page = 16; page <= 24; ++page)
        EXPECT_EQ(cache->shouldSaveCachedImageForDocument(document, page, 0), page >= 18 && page <= 22) << page;
    // Page 2 is far from the start page but is still written, because the window limits native
    // images and not the smaller size 1.
    EXPECT_TRUE(cache->shouldSaveCachedImageForDocument(document, 2, 1));
    // Strategy 1 refuses even the start page at native size. The document's own strategy 3 then
    // turns the answer round while the cache stays at 1, so the document's setting goes before the
    // cache's.
    cache->setStrategy(1);
    EXPECT_FALSE(cache->shouldSaveCachedImageForDocument(document, 20, 0));
    document->setCacheStrategy(3);
    EXPECT_TRUE(cache->shouldSaveCachedImageForDocument(document, 20, 0));
    // The document is taken off the queue before the pause is lifted, so that resuming does not
    // start rendering its 30 pages.
    cache->stopCachingDocument(document);
    cache->resumeCachingForService(&service);
}

TEST(PageImageCache, FailedWriteIsNotIndexed)
{
    auto cache = makeCache("failed");
    auto document = writeDocument("failed.pdf", 2);
    // A file where the document's folder should be: nothing can be written below it.
    ASSERT_TRUE(TestSupport::writeFile(cache->cachedImagePathForDocument(document), "in the way"));
    EXPECT_FALSE(cache->saveCachedImage(solid({10, 10}, Qt::red), document, 0, 1));
    // Writes finish in the background, so the queue is emptied before the index is asked;
    // otherwise the answer could be about a write still under way.
    cache->drain();
    EXPECT_FALSE(cache->isImageCachedForDocument(document, 0, 1));

    // With the obstacle gone the very same call succeeds, which shows that an earlier failure is
    // not remembered and that saving creates the document's folder by itself.
    QFile::remove(cache->cachedImagePathForDocument(document));
    EXPECT_TRUE(cache->saveCachedImage(solid({10, 10}, Qt::red), document, 0, 1));
    cache->drain();
    EXPECT_TRUE(cache->isImageCachedForDocument(document, 0, 1));
    EXPECT_GT(cache->currentDiskUsage(), 0u);
}

TEST(PageImageCache, FolderMarkedInvalidCountsAsMissingAndGoesAtNextIndexRead)
{
    // The cache is built by hand because makeCache would read the index at once, and the first
    // half of this test needs it unread.
    QYLPDFOSCache::Options options;
    options.scheduleTimer = false;
    options.loadDiskIndex = false;
    auto cache = QYLPDFOSCache::create(options);
    cache->setCacheDirectory("marker");
    auto document = writeDocument("marker.pdf", 2);
    const QString folder = cache->cachedImagePathForDocument(document);
    ASSERT_TRUE(QDir().mkpath(folder));
    // t1.jpg is the name for page index 0 at size 1, so the file placed by hand is the one the
    // lookups below ask for.
    ASSERT_TRUE(solid({10, 10}, Qt::red).save(folder + "/t1.jpg"));
    EXPECT_TRUE(cache->isImageCachedForDocument(document, 0, 1));   // not indexed yet: the file counts
    // The marker is an empty file whose presence alone counts. The image stays beside it, yet must
    // be reported as missing.
    ASSERT_TRUE(TestSupport::writeFile(folder + "/_cache_", ""));
    EXPECT_FALSE(cache->isImageCachedForDocument(document, 0, 1));
    // Reading the index is what deletes the marked folder, so the checks wait until the index is
    // reported as loaded.
    cache->loadCachedFilesArray();
    ASSERT_TRUE(TestSupport::waitFor([&] { return cache->isCacheFileDictLoaded(); }));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(cache->isImageCachedForDocument(document, 0, 1));
}

TEST(PageImageCache, UnreadableCachedFileIsRenderedAgain)
{
    auto cache = makeCache("unreadable");
    auto recorder = std::make_shared<Recorder>();
    cache->addDelegate(recorder);
    auto document = writeDocument("unreadable.pdf", 3);
    EXPECT_TRUE(cache->cachedImageForDocument(document, 1, 1).isNull());   // missing: asked for
    ASSERT_TRUE(TestSupport::waitFor([&] { return recorder->pages.size() == 1; }));
    const QString file = cache->cachedImageFilePathForDocument(document, 1, 1);
    ASSERT_TRUE(QFileInfo::exists(file));
    // The reader takes the size from the file itself, so this compares the image handed to the
    // delegate with the one written to disk.
    ASSERT_EQ(recorder->images.first().size(), QImageReader(file).size());

    ASSERT_TRUE(TestSupport::writeFile(file, "garbage, not a JPEG"));
    // The good image is still in memory and would answer the next request, so the damaged file
    // would never be opened without this.
    cache->clearMemoryCache();
    EXPECT_TRUE(cache->cachedImageForDocument(document, 1, 1).isNull());
    ASSERT_TRUE(TestSupport::waitFor([&] { return recorder->pages.size() == 2; }));
    // The garbage must have been replaced by a file that decodes, not merely bypassed by a new
    // image in memory.
    EXPECT_FALSE(QImage(file).isNull());
    cache->drain();
    EXPECT_FALSE(cache->cachedImageForDocument(document, 1, 1).isNull());
}

TEST(PageImageCache, MissingImageOfLockedDocumentQueuesNothing)
{
    auto cache = makeCache("locked");
    PdfFixtures::Encryption encryption;
    encryption.userPassword = "secret";
    auto document = writeDocument("locked.pdf", 3, encryption);
    ASSERT_TRUE(document->isLocked());
    EXPECT_TRUE(cache->cachedImageForDocument(document, 0, 1).isNull());
    cache->cacheDocument(document, 0, 1);
    // The condition is never true, so this always waits out its time and gives any work queued
    // late a chance to appear. Its result is ignored on purpose.
    TestSupport::waitFor([] { return false; }, 200);
    // makeCache switches the timer off, so its tick has to be made by hand.
    cache->timerFired();   // the timer's kick finds nothing to do
    cache->drain();
    EXPECT_TRUE(cache->queuedItems().isEmpty());
    EXPECT_TRUE(cache->queuedDocuments().isEmpty());
    EXPECT_EQ(cache->cacheQueue().operationCount(), 0);
}

TEST(PageImageCache, RemovingADocumentsCacheDropsItsFilesAndIndex)
{
    auto cache = makeCache("remove");
    auto document = writeDocument("remove.pdf", 2);
    ASSERT_TRUE(cache->saveCachedImage(solid({10, 10}, Qt::red), document, 0, 1));
    cache->drain();
    QYLError error;
    EXPECT_TRUE(cache->removeCacheForDocument(document, false, &error));
    EXPECT_FALSE(cache->isImageCachedForDocument(document, 0, 1));
    EXPECT_FALSE(QFileInfo::exists(cache->cachedImagePathForDocument(document)));
    // A null document is answered with false and error code 700 instead of a crash.
    EXPECT_FALSE(cache->removeCacheForDocument(nullptr, false, &error));
    EXPECT_EQ(error.code(), 700);
}
