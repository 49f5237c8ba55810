// The page cache scheduler: the order in which a document walk and single requests are
// rendered, moving equal requests to the top, pausing, stopping and thumbnail caching.
#include "pdfkit/rendering/QYLPDFOSPageImageCache.h"
#include "PageCacheTestSupport.h"
#include "pdfkit/rendering/QYLPDFOSGlobalLock.h"

#include <gtest/gtest.h>

using namespace PageCacheTest;

namespace {

// Gives each test its own cache with a recorder as delegate. Most tests pause the cache, queue
// work, look at the queues and then resume, so that rendering can't change what they look at.
class PageCacheSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cache = makeCache(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        recorder = std::make_shared<Recorder>();
        cache->addDelegate(recorder);
    }
    void TearDown() override
    {
        // A test may end, or leave early at a failed ASSERT, while still pausing. The operation
        // queue is suspended during a pause, so both services resume before the wait below.
        // Resuming a service that isn't pausing only returns false.
        cache->resumeCachingForService(&serviceA);
        cache->resumeCachingForService(&serviceB);
        cache->drain();
        cache->cacheQueue().waitUntilAllOperationsAreFinished();
    }
    QList<QPair<quint64, qint64>> pagesInQueue()
    {
        // Lists page and size in queue order; the top of the queue, which is rendered first among
        // equal sizes, is the last element.
        QList<QPair<quint64, qint64>> out;
        for (const auto &item : cache->queuedItems()) out << qMakePair(item->page(), item->size());
        return out;
    }

    std::shared_ptr<QYLPDFOSCache> cache;
    std::shared_ptr<Recorder> recorder;
    // Only the addresses are used, as two distinct service identities; the values don't matter.
    int serviceA = 0, serviceB = 0;
};

using Pages = QList<quint64>;

} // namespace

TEST_F(PageCacheSchedulerTest, DocumentWalkGoesForwardFromTheStartPageThenBackward)
{
    auto document = writeDocument("walk.pdf", 10);
    cache->cacheDocument(document, 5, 1);
    ASSERT_TRUE(TestSupport::waitFor([&] { return recorder->finished == 1; }, 20000));
    // From page 5 of 10 the walk runs up to 9, then from 4 down to 0, so each page is rendered
    // once.
    EXPECT_EQ(recorder->pagesOfSize(1), (Pages{5, 6, 7, 8, 9, 4, 3, 2, 1, 0}));
    EXPECT_TRUE(cache->isDocumentCached(document, 1));
    EXPECT_TRUE(cache->queuedDocuments().isEmpty());
}

TEST_F(PageCacheSchedulerTest, StartPageBeyondTheDocumentStartsAtTheFirstPage)
{
    auto document = writeDocument("beyond.pdf", 4);
    cache->pauseCachingForService(&serviceA);
    // The last index of four pages is 3, so 4 is one too far; the walk falls back to page 0 and is
    // not clamped to 3.
    cache->cacheDocument(document, 4, 1);
    // The walk's entry is read only after drain(), unlike single requests, which the tests read
    // straight after enqueueItem.
    cache->drain();
    const auto queued = cache->queuedDocumentFromDocument(document, 1);
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->page(), 0u);
    // Asking again at another page restarts the walk there, in the same entry.
    cache->cacheDocument(document, 2, 1);
    cache->drain();
    EXPECT_EQ(cache->queuedDocuments().size(), 1);
    // Read through the pointer fetched earlier, which shows that the entry was updated and not
    // replaced.
    EXPECT_EQ(queued->page(), 2u);
}

TEST_F(PageCacheSchedulerTest, SmallSizesGoFirstThenNewerRequests)
{
    auto document = writeDocument("order.pdf", 12);
    cache->pauseCachingForService(&serviceA);
    // Size 1 wins although it was queued second. Of the two size 0 requests the newer one, page 9,
    // goes before page 3.
    for (auto [page, size] : {std::pair<quint64, qint64>{3, 0}, {7, 1}, {9, 0}})
        cache->enqueueItem(QYLPDFOSCacheQueuedDocument::queuedDocumentWithDocument(document, page, size));
    // The condition is never true, so this waits the full time and gives a wrongly started render
    // the chance to show up.
    TestSupport::waitFor([] { return false; }, 100);
    EXPECT_TRUE(recorder->pages.isEmpty());   // paused
    cache->resumeCachingForService(&serviceA);
    ASSERT_TRUE(TestSupport::waitFor([&] { return recorder->pages.size() == 3; }, 20000));
    EXPECT_EQ(recorder->pages, (QList<QPair<quint64, qint64>>{{7, 1}, {9, 0}, {3, 0}}));
}

TEST_F(PageCacheSchedulerTest, EqualRequestMovesTheQueuedOneToTheTop)
{
    auto document = writeDocument("equal.pdf", 5);
    // A second document object for the same file: equal to the first, but a different pointer.
    auto sameFile = openDocument("equal.pdf");
    cache->pauseCachingForService(&serviceA);
    const auto first = QYLPDFOSCacheQueuedDocument::queuedDocumentWithDocument(document, 1, 1);
    cache->enqueueItem(first);
    cache->enqueueItem(QYLPDFOSCacheQueuedDocument::queuedDocumentWithDocument(document, 2, 1));
    // Same page and size in an equal document, so no third item is added; the queued page 1 moves
    // behind page 2, to the top.
    cache->enqueueItem(QYLPDFOSCacheQueuedDocument::queuedDocumentWithDocument(sameFile, 1, 1));
    cache->enqueueItem(QYLPDFOSCacheQueuedDocument::queuedDocumentWithDocument(document, 99, 1));   // beyond: ignored
    EXPECT_EQ(pagesInQueue(), (QList<QPair<quint64, qint64>>{{2, 1}, {1, 1}}));
    // The pointer comparison shows that the item queued first is kept and the later equal one is
    // dropped.
    EXPECT_EQ(cache->queuedItems().last(), first);
}

TEST_F(PageCacheSchedulerTest, RenderingStaysPausedUntilTheLastServiceResumes)
{
    auto document = writeDocument("pause.pdf", 3);
    // Returns true only when this call starts the pause; a second service, or the same one again,
    // gets false.
    EXPECT_TRUE(cache->pauseCachingForService(&serviceA));
    EXPECT_FALSE(cache->pauseCachingForService(&serviceB));
    EXPECT_FALSE(cache->pauseCachingForService(&serviceB));   // already pausing
    cache->enqueueItem(QYLPDFOSCacheQueuedDocument::queuedDocumentWithDocument(document, 0, 1));
    // B still pauses, so nothing resumes and the result is false.
    EXPECT_FALSE(cache->resumeCachingForService(&serviceA));
    TestSupport::waitFor([] { return false; }, 150);
    EXPECT_TRUE(recorder->pages.isEmpty());
    EXPECT_TRUE(cache->cacheQueue().isSuspended());
    EXPECT_FALSE(cache->resumeCachingForService(&serviceA));   // not pausing any more
    // B paused twice but one resume is enough: a service either pauses or doesn't, its calls are
    // not counted.
    EXPECT_TRUE(cache->resumeCachingForService(&serviceB));
    ASSERT_TRUE(TestSupport::waitFor([&] { return recorder->pages.size() == 1; }, 20000));
    // Waited for separately, since the recorder may hear of the page before the item has left the
    // queue.
    EXPECT_TRUE(TestSupport::waitFor([&] { return cache->queuedItems().isEmpty(); }));
}

TEST_F(PageCacheSchedulerTest, StoppingAnEqualDocumentKeepsTheRequestsOfTheOtherObject)
{
    auto document = writeDocument("stop.pdf", 5);
    auto sameFile = openDocument("stop.pdf");
    ASSERT_TRUE(document->isEqual(sameFile.get()));
    cache->pauseCachingForService(&serviceA);
    cache->cacheDocument(document, 0, 1);
    cache->drain();
    // The document now has both a walk and a single page request queued, and the two are matched
    // differently when caching stops.
    cache->enqueueItem(QYLPDFOSCacheQueuedDocument::queuedDocumentWithDocument(document, 3, 1));
    ASSERT_FALSE(cache->queuedDocuments().isEmpty());
    // The walk is found by equality and goes. The single request belongs to the other document
    // object and stays until that very object is stopped.
    cache->stopCachingDocument(sameFile);
    EXPECT_TRUE(cache->queuedDocuments().isEmpty());
    EXPECT_FALSE(cache->queuedItems().isEmpty());
    cache->stopCachingDocument(document);
    EXPECT_TRUE(cache->queuedItems().isEmpty());
}

TEST_F(PageCacheSchedulerTest, ThumbnailCachingMakesTinyImagesFromThumbnails)
{
    auto document = writeDocument("thumbs.pdf", 3);
    // True means that some images were still missing; once all exist the call returns false but
    // queues the document anyway.
    EXPECT_TRUE(cache->cacheThumbnailsForDocument(document));
    ASSERT_TRUE(TestSupport::waitFor([&] { return recorder->finished == 1; }, 20000));
    EXPECT_EQ(recorder->pagesOfSize(1), (Pages{0, 1, 2}));
    EXPECT_EQ(recorder->pagesOfSize(2), (Pages{0, 1, 2}));
    // A 200 × 260 page: thumbnail fitted into 170 × 220, tiny into 50 × 100 from it.
    const QImage tiny = cache->cachedImageForDocument(document, 0, 2);
    ASSERT_FALSE(tiny.isNull());
    // 200 × 260 fitted into 170 × 220 gives about 169 × 220, and that fitted into 50 × 100 gives
    // about 50 × 65, so the width is the limit that binds.
    EXPECT_LE(tiny.deviceIndependentSize().width(), 50.0);
    EXPECT_TRUE(QFileInfo::exists(cache->cachedImageFilePathForDocument(document, 2, 2)));

    // Everything cached: nothing needed, but the document is queued all the same.
    cache->pauseCachingForService(&serviceA);
    EXPECT_FALSE(cache->cacheThumbnailsForDocument(document));
    cache->drain();
    EXPECT_TRUE(cache->queuedDocumentFromDocument(document, 2));
}

TEST_F(PageCacheSchedulerTest, PageBeyondTheDocumentIsAnError)
{
    auto document = writeDocument("range.pdf", 2);
    QYLError error;
    // Pages count from 0, so 2 is the first index past a two-page document.
    EXPECT_TRUE(cache->renderAndCacheImageForDocument(document, 2, 1, &error).isNull());
    EXPECT_EQ(error.code(), 900);
    EXPECT_FALSE(cache->renderAndCacheImageForDocument(document, 1, 1, &error).isNull());
}

TEST_F(PageCacheSchedulerTest, BusyPageLockIsOrdinaryContentionAndIsWaitedOut)
{
    auto document = writeDocument("busy.pdf", 3);
    // Another renderer holds the page lock for longer than the empty-render tries would take.
    QYLPDFOSGlobalLock::sharedGlobalLock().lockGlobal();
    cache->enqueueItem(QYLPDFOSCacheQueuedDocument::queuedDocumentWithDocument(document, 1, 1));
    TestSupport::waitFor([] { return false; }, 300);
    EXPECT_EQ(cache->queuedItems().size(), 1);
    // A busy lock doesn't count as an empty render; otherwise waiting would use up the item's
    // tries and the page would be dropped.
    EXPECT_EQ(cache->queuedItems().first()->emptyRenderCount(), 0);
    QYLPDFOSGlobalLock::sharedGlobalLock().unlockGlobal();
    // Called by hand, after the unlock, to make the scheduler look at the waiting item again.
    cache->timerFired();
    ASSERT_TRUE(TestSupport::waitFor([&] { return recorder->pages.size() == 1; }, 20000));

}
