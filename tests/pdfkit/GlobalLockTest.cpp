// The global page lock: one section at a time across threads, the one-page cache that keeps
// the last page open, and clears asked for by memory pressure while a section is open.
#include "pdfkit/rendering/QYLPDFOSGlobalLock.h"
#include "platform/MemoryWarning.h"
#include "PageCacheTestSupport.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

// Fixture that gives each test a fresh six-page document but the one lock shared by the whole
// process. A test that leaves a section open would make later tests' tries fail, so each section
// taken is also freed.
class GlobalLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        document = PageCacheTest::writeDocument("lock.pdf", 6);
        ASSERT_TRUE(document);
        ASSERT_EQ(document->pageCount(), 6u);
        // The provider found for page 0 is used to read open counts for the other pages too. It
        // counts by real page number, which starts at 1, while the lock takes an index from 0.
        provider = document->documentProviderForPage(0);
        ASSERT_TRUE(provider);
    }
    // The lock outlives the fixture, so a page left in its cache would carry over into the next
    // test.
    void TearDown() override { lock.clearCache(true); }

    // Try the lock from another thread, as a second renderer would.
    bool otherThreadGetsPage(quint64 page)
    {
        bool got = false;
        // The page is freed on the thread that took it, and the join makes it safe to read the
        // captured result afterwards.
        std::thread([&] {
            const PDFReaderPage p = lock.tryLockWithDocument(document, page);
            got = p.isValid();
            if (got) lock.freeWithPDFPageRef(p);
        }).join();
        return got;
    }

    QYLPDFOSGlobalLock &lock = QYLPDFOSGlobalLock::sharedGlobalLock();
    QYLPDFOSDocumentPtr document;
    QYLPDFOSDocumentProviderPtr provider;
};

} // namespace

TEST_F(GlobalLockTest, SecondSectionFromAnotherThreadIsRefusedWithoutError)
{
    QYLError error;
    const PDFReaderPage page = lock.tryLockWithDocument(document, 1, &error);
    ASSERT_TRUE(page.isValid());
    EXPECT_EQ(page.pageNumber(), 2);

    QYLError otherError;
    bool busy = false;
    PDFReaderPage other;
    // A refusal is reported through the busy flag with the error left null, so callers can tell
    // "try later" from "cannot open".
    std::thread([&] { other = lock.tryLockWithDocument(document, 2, &otherError, &busy); }).join();
    EXPECT_FALSE(other.isValid());
    EXPECT_TRUE(busy);
    EXPECT_TRUE(otherError.isNull());

    lock.freeWithPDFPageRef(page);
    EXPECT_TRUE(otherThreadGetsPage(2));
}

TEST_F(GlobalLockTest, RenderingThePageAgainKeepsItOpenAndTheNextPageReplacesIt)
{
    // The count of 1 after the free is the cache's own reference. A second round that opened the
    // page again without dropping the first reference would show 2.
    for (int i = 0; i < 2; ++i) {
        const PDFReaderPage page = lock.tryLockWithDocument(document, 2);
        ASSERT_TRUE(page.isValid());
        lock.freeWithPDFPageRef(page);
        EXPECT_EQ(provider->pageRefCountForRealPage(3), 1u) << "round " << i;
    }
    EXPECT_EQ(lock.pageNumber(), 3u);

    const PDFReaderPage next = lock.tryLockWithDocument(document, 3);
    ASSERT_TRUE(next.isValid());
    lock.freeWithPDFPageRef(next);
    EXPECT_EQ(provider->pageRefCountForRealPage(3), 0u);
    EXPECT_EQ(provider->pageRefCountForRealPage(4), 1u);
    EXPECT_EQ(provider->openPageCount(), 1);
}

TEST_F(GlobalLockTest, ClearAskedForDuringASectionWaitsForItsEnd)
{
    const PDFReaderPage page = lock.lockWithDocument(document, 0);
    ASSERT_TRUE(page.isValid());
    // Memory pressure on a device that does not wait for the lock, from another thread.
    std::thread([&] { lock.requestClearCacheAndWait(false); }).join();
    // The join has returned while this thread's section is still open, so the request was only
    // noted and the page stays usable.
    EXPECT_TRUE(lock.isClearCacheRequested());
    EXPECT_TRUE(lock.pageRef().isValid());
    EXPECT_EQ(provider->pageRefCountForRealPage(1), 1u);

    // Ending the section carries out the waiting clear, taking the count from 1 to 0.
    lock.freeWithPDFPageRef(page);
    EXPECT_FALSE(lock.isClearCacheRequested());
    EXPECT_FALSE(lock.pageRef().isValid());
    EXPECT_EQ(provider->pageRefCountForRealPage(1), 0u);
    EXPECT_FALSE(lock.documentProvider());
}

TEST_F(GlobalLockTest, MemoryWarningWithTheLockFreeGivesThePageBack)
{
    const PDFReaderPage page = lock.tryLockWithDocument(document, 4);
    ASSERT_TRUE(page.isValid());
    lock.freeWithPDFPageRef(page);
    // Without this check, the zero after the warning could just mean that nothing had been cached.
    ASSERT_EQ(provider->pageRefCountForRealPage(5), 1u);
    MemoryWarning::post();
    EXPECT_EQ(provider->pageRefCountForRealPage(5), 0u);
    EXPECT_EQ(lock.pageNumber(), 0u);
}

TEST_F(GlobalLockTest, PageThatCannotBeOpenedLeavesTheLockFreeAndNothingCached)
{
    QYLError error;
    const PDFReaderPage missing = lock.tryLockWithDocument(document, 40, &error);
    EXPECT_FALSE(missing.isValid());
    EXPECT_FALSE(lock.pageRef().isValid());
    // No free comes before this: the failed try must have let go of the lock itself.
    EXPECT_TRUE(otherThreadGetsPage(1));

    // lockWithDocument keeps the lock even without a page; the caller frees it.
    const PDFReaderPage none = lock.lockWithDocument(document, 40);
    EXPECT_FALSE(none.isValid());
    // There is no valid page to hand back, so the lock is released directly. Otherwise the other
    // thread's try would be refused.
    lock.unlockGlobal();
    EXPECT_TRUE(otherThreadGetsPage(1));
}
