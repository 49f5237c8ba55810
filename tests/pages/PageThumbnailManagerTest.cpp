// The page-thumbnail manager on real documents: cached answers, newest-first renders,
// one-off renders, forgetting, remapping after page edits, and its cache folder.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "model/QYLPDFDocument.h"
#include "pages/QYLPageThumbnailManager.h"
#include "platform/AppPaths.h"
#include "platform/DispatchQueue.h"
#include "platform/MemoryWarning.h"
#include "store/QYLThumbnailQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// One call of a completion as the recorder saw it, so a list of these shows how often a closure
// ran, with what, and in which order.
struct Delivery {
    QImage image;
    qint64 page = -1;
};

// Gives each test its own six-page document, pages 0 to 5, and a manager whose default thumbnail
// size is 60 by 80.
class PageThumbnailManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The home is renewed first, because the folders, the PDF and the manager made below are
        // all meant to land in it.
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        path = QDir(AppPaths::documents()).filePath(QStringLiteral("Report.pdf"));
        ASSERT_TRUE(TestSupport::writeFile(path, PdfFixtures::simplePdf(6)));
        document = QYLPDFDocument::create(path, false);
        ASSERT_EQ(document->pageCount(), 6);
        manager = std::make_shared<QYLPageThumbnailManager>(document);
        manager->setThumbSize(QSizeF(60, 80));
    }
    void TearDown() override
    {
        // The manager goes before the queues are drained and the events processed, so work it left
        // behind runs out here and not during the next test.
        manager.reset();
        DispatchQueue::drainGlobalQueues();
        QCoreApplication::processEvents();
    }

    // A closure that records what it got into `into`.
    QYLPageThumbnailCompletion recorder(QList<Delivery> *into)
    {
        // Only the pointer is captured, so the list has to outlive the render; tests declare it
        // before the request and settle before it goes out of scope.
        return [into](const QImage &image, qint64 page) { into->append({ image, page }); };
    }
    // Waits until nothing is left on the stack and the main queue delivered.
    bool settle()
    {
        const bool done = TestSupport::waitFor([this] { return manager->operations().isEmpty(); }, 10000);
        // This predicate is never true, so the full 50 ms pass. A closure may arrive just after
        // the last operation leaves the stack, and a test expecting an empty list would otherwise
        // look too early.
        TestSupport::waitFor([] { return false; }, 50);
        return done;
    }
    // Renders pages into the cache and answers their images.
    QList<QImage> cachePages(const QList<qint64> &pages)
    {
        QList<Delivery> got;
        // The recorded deliveries are not used: renders finish newest first, so the images are
        // read back from the cache in a second loop to match the order of the pages argument.
        for (qint64 p : pages) manager->generateThumbnailForPage(p, recorder(&got));
        settle();
        QList<QImage> images;
        for (qint64 p : pages) images << manager->cachedImageForPage(p);
        return images;
    }

    QString path;
    std::shared_ptr<QYLPDFDocument> document;
    // Held by pointer so that a test can destroy or replace the manager midway.
    std::shared_ptr<QYLPageThumbnailManager> manager;
};

TEST_F(PageThumbnailManagerTest, ACachedPageAnswersBeforeTheRequestReturnsWhateverTheSize)
{
    const QImage first = cachePages({ 2 }).first();
    ASSERT_FALSE(first.isNull());
    // Sizes below, at and above the rendered one must all give the identical image, which shows
    // that a cached answer depends on the page and not on the size asked for.
    for (const QSizeF size : { QSizeF(10, 10), QSizeF(60, 80), QSizeF(900, 900) }) {
        QList<Delivery> got;
        manager->generateThumbnailForPage(2, size, recorder(&got), false);
        // Nothing waits between the request and this check, so a count of one proves that the
        // closure ran inside the call.
        ASSERT_EQ(got.size(), 1) << size.width();
        EXPECT_EQ(got[0].page, 2);
        EXPECT_EQ(got[0].image, first);
    }
    EXPECT_TRUE(manager->operations().isEmpty());
}

TEST_F(PageThumbnailManagerTest, ARenderIsAPictureOfThePageFittedIntoTheSizeWithARoundedOutline)
{
    QList<Delivery> got;
    manager->generateThumbnailForPage(0, recorder(&got));
    EXPECT_TRUE(got.isEmpty());   // drawn later, never inside the request
    ASSERT_TRUE(settle());
    ASSERT_EQ(got.size(), 1);
    const QImage image = got[0].image;
    ASSERT_FALSE(image.isNull());
    // Pixels divided by the device pixel ratio give points: at a ratio of 2, an image of 120 by
    // 160 pixels measures 60 by 80.
    const QSizeF points = QSizeF(image.size()) / image.devicePixelRatio();
    // The half point leaves room for rounding to whole pixels. The check on the longer side then
    // rules out a picture that fits merely because it is far too small.
    EXPECT_LE(points.width(), 60.5);
    EXPECT_LE(points.height(), 80.5);
    EXPECT_GE(std::max(points.width(), points.height()), 59.0);
    // Outside the rounded corner nothing is drawn; the middle of the page is white paper.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    const QColor middle = image.pixelColor(image.width() / 2, image.height() * 3 / 4);
    EXPECT_GT(middle.lightness(), 200);
    EXPECT_EQ(manager->cachedImageForPage(0), image);
}

TEST_F(PageThumbnailManagerTest, APageOutsideTheDocumentGivesANullImageAndCachesNothing)
{
    // With pages 0 to 5, 6 is the first number past the end; -1 and 99 lie on either side of the
    // range.
    for (qint64 page : { qint64(-1), qint64(6), qint64(99) }) {
        QList<Delivery> got;
        manager->generateThumbnailForPage(page, recorder(&got));
        ASSERT_TRUE(settle());
        // The closure still runs exactly once, so a caller asking for a missing page is answered
        // and not left waiting.
        ASSERT_EQ(got.size(), 1) << page;
        EXPECT_TRUE(got[0].image.isNull());
        EXPECT_EQ(got[0].page, page);
        EXPECT_FALSE(manager->hasCachedImageForPage(page));
    }
}

TEST_F(PageThumbnailManagerTest, TwoRequestsForOnePageCallOnlyTheSecondClosureOnceAndRenderNewerFirst)
{
    // Without the suspension the first render could finish before the second request is made, and
    // both closures would be called.
    manager->suspendOperations();
    QList<Delivery> first, second;
    manager->generateThumbnailForPage(3, recorder(&first));
    manager->generateThumbnailForPage(3, recorder(&second));
    const auto ops = manager->operations();
    // The requests are not merged: each adds its own operation, and only the closure is replaced.
    // The superseded operation must still finish, or the stack would never empty.
    ASSERT_EQ(ops.size(), 2);
    manager->resumeOperations();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(first.isEmpty());
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0].page, 3);
    EXPECT_TRUE(ops[0]->isFinished());
    EXPECT_TRUE(ops[1]->isFinished());
    EXPECT_TRUE(manager->hasCachedImageForPage(3));
}

TEST_F(PageThumbnailManagerTest, TheNewerOfTwoQueuedRendersForAPageStartsFirst)
{
    manager->suspendOperations();
    QList<Delivery> first, second;
    manager->generateThumbnailForPage(3, recorder(&first));
    manager->generateThumbnailForPage(3, recorder(&second));
    const auto ops = manager->operations();
    ASSERT_EQ(ops.size(), 2);
    // The list runs from newest to oldest, so index 0 is the second request.
    const QYLPageThumbnailOperationPtr newer = ops[0], older = ops[1];
    // Starts as true so that the test also fails if the third closure is never called.
    bool olderStartedBeforeDelivery = true;
    // The closure samples the oldest operation at the moment of delivery; it captures locals by
    // reference, so it must run before the test returns, which the settle below sees to.
    manager->generateThumbnailForPage(3, QSizeF(60, 80), [&](const QImage &, qint64) {
        olderStartedBeforeDelivery = older->isExecuting() || older->isFinished();
    }, false);
    // The third request replaced the second's closure and now runs first.
    manager->resumeOperations();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(olderStartedBeforeDelivery);
    EXPECT_TRUE(first.isEmpty());
    EXPECT_TRUE(second.isEmpty());
    EXPECT_TRUE(newer->isFinished());
}

TEST_F(PageThumbnailManagerTest, AfterSuspendRequestsWaitAndRenderNewestFirstOnResume)
{
    // Suspended before the first request, since an idle stack would start page 0 at once and it
    // would then come before page 4.
    manager->suspendOperations();
    QList<Delivery> got;
    for (qint64 p = 0; p < 5; ++p) manager->generateThumbnailForPage(p, recorder(&got));
    TestSupport::waitFor([] { return false; }, 100);
    EXPECT_TRUE(got.isEmpty());
    EXPECT_EQ(manager->operations().size(), 5);
    for (const auto &op : manager->operations()) EXPECT_FALSE(op->isExecuting());
    manager->resumeOperations();
    ASSERT_TRUE(settle());
    QList<qint64> order;
    for (const auto &d : got) order << d.page;
    EXPECT_EQ(order, (QList<qint64> { 4, 3, 2, 1, 0 }));
}

TEST_F(PageThumbnailManagerTest, AOneOffRenderBypassesTheCacheAndLeavesACellsClosureAlone)
{
    const QImage cached = cachePages({ 0 }).first();
    QList<Delivery> oneOff;
    // The last argument marks the render as one-off. Page 0 is already cached, yet the closure
    // must not run inside the call, and the larger picture must not replace the cached one.
    manager->generateThumbnailForPage(0, QSizeF(200, 260), recorder(&oneOff), true);
    EXPECT_TRUE(oneOff.isEmpty());
    ASSERT_TRUE(settle());
    ASSERT_EQ(oneOff.size(), 1);
    EXPECT_GT(oneOff[0].image.width(), cached.width());
    EXPECT_EQ(manager->cachedImageForPage(0), cached);

    // A cell and the preview waiting for the same page both get their picture.
    manager->suspendOperations();
    QList<Delivery> cell, preview;
    manager->generateThumbnailForPage(1, recorder(&cell));
    manager->generateThumbnailForPage(1, QSizeF(200, 260), recorder(&preview), true);
    manager->resumeOperations();
    ASSERT_TRUE(settle());
    ASSERT_EQ(cell.size(), 1);
    ASSERT_EQ(preview.size(), 1);
    EXPECT_LT(cell[0].image.width(), preview[0].image.width());
    EXPECT_EQ(manager->cachedImageForPage(1), cell[0].image);

    // And the other way round: a cell's request after the preview's keeps the preview's.
    manager->removeThumbCacheForPage(1);
    manager->suspendOperations();
    cell.clear();
    preview.clear();
    manager->generateThumbnailForPage(1, QSizeF(200, 260), recorder(&preview), true);
    manager->generateThumbnailForPage(1, recorder(&cell));
    manager->resumeOperations();
    ASSERT_TRUE(settle());
    EXPECT_EQ(cell.size(), 1);
    EXPECT_EQ(preview.size(), 1);
}

TEST_F(PageThumbnailManagerTest, AForgetDuringARunningRenderDeliversNothingAndTheNextRequestRenders)
{
    QList<Delivery> got;
    manager->generateThumbnailForPage(2, recorder(&got));
    const auto ops = manager->operations();
    ASSERT_EQ(ops.size(), 1);
    // On an idle stack the request itself starts the operation, so the forget below hits a render
    // in progress and not one still waiting.
    ASSERT_TRUE(ops[0]->isExecuting());
    // A render of another page queued behind it still delivers.
    QList<Delivery> other;
    manager->generateThumbnailForPage(4, recorder(&other));
    manager->removeThumbCacheForPage(2, QSizeF());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(got.isEmpty());
    EXPECT_FALSE(manager->hasCachedImageForPage(2));
    EXPECT_EQ(other.size(), 1);
    EXPECT_TRUE(manager->hasCachedImageForPage(4));

    manager->generateThumbnailForPage(2, recorder(&got));
    // An empty list right after the request shows that no cached image answered it, so the picture
    // that follows is a new render.
    EXPECT_TRUE(got.isEmpty());
    ASSERT_TRUE(settle());
    ASSERT_EQ(got.size(), 1);
    EXPECT_FALSE(got[0].image.isNull());
}

TEST_F(PageThumbnailManagerTest, ForgettingKeepsAStackTheViewerSuspended)
{
    manager->suspendOperations();
    QList<Delivery> got;
    manager->generateThumbnailForPage(1, recorder(&got));
    manager->removeThumbCacheForPage(3);
    // Forgetting a page must not resume the stack as a side effect, and the earlier request for
    // page 1 has to stay undelivered.
    EXPECT_TRUE(manager->isSuspended());
    TestSupport::waitFor([] { return false; }, 100);
    EXPECT_TRUE(got.isEmpty());
}

TEST_F(PageThumbnailManagerTest, StopDropsEveryWaitingClosureAndRenderResult)
{
    QList<Delivery> got;
    // The first render may already be running when the stop comes while the others wait; neither
    // kind may deliver or leave an image in the cache.
    for (qint64 p = 0; p < 4; ++p) manager->generateThumbnailForPage(p, recorder(&got));
    const int stops = manager->stopCount();
    manager->stopAllPendingOperations();
    EXPECT_EQ(manager->stopCount(), stops + 1);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(got.isEmpty());
    for (qint64 p = 0; p < 4; ++p) EXPECT_FALSE(manager->hasCachedImageForPage(p));
}

TEST_F(PageThumbnailManagerTest, ThousandsOfStoppedRequestsFinishAndTheNextOneRenders)
{
    manager->suspendOperations();
    QList<Delivery> stopped;
    // Odd turns are one-off and even ones are not: i = 7 asks for page 1 as a one-off, i = 8 for
    // page 2 as a normal render. Both kinds of waiting closure are therefore stopped in bulk.
    for (int i = 0; i < 20000; ++i) manager->generateThumbnailForPage(i % 6, QSizeF(60, 80), recorder(&stopped), i % 2);
    manager->stopAllPendingOperations();
    manager->resumeOperations();
    // Checked without waiting, so the stopped operations must already be gone when the resume
    // returns.
    EXPECT_TRUE(manager->operations().isEmpty());
    QList<Delivery> got;
    manager->generateThumbnailForPage(1, recorder(&got));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(stopped.isEmpty());
    ASSERT_EQ(got.size(), 1);
    EXPECT_FALSE(got[0].image.isNull());
}

struct RemapCase {
    const char *name;
    QList<qint64> cached;
    // Runs from old page to new page, the reverse of the expected map: an entry 2 to 1 here
    // appears there as 1 to 2.
    QMap<qint64, qint64> mapping;
    // Old pages that were deleted and so have no new number.
    QSet<qint64> removed;
    // new page → old page whose image it must hold (-1: none)
    QMap<qint64, qint64> expected;
};

TEST_F(PageThumbnailManagerTest, RemapMovesCachedImagesToTheirNewPages)
{
    // Deleting page 1 shifts 2 to 1 and 3 to 2, which leaves 3 empty. In the second case page 5 is
    // not in the mapping and keeps its image, while 1 is overwritten. In the swap each page is
    // both source and target, so moving the images one by one in place would lose one.
    const QList<RemapCase> cases = {
        { "delete page 1 of 0..3", { 0, 1, 2, 3 }, { { 0, 0 }, { 2, 1 }, { 3, 2 } }, { 1 },
          { { 0, 0 }, { 1, 2 }, { 2, 3 }, { 3, -1 } } },
        { "2 onto 1 only", { 1, 2, 5 }, { { 2, 1 } }, {}, { { 1, 2 }, { 2, -1 }, { 5, 5 } } },
        { "swap 0 and 1", { 0, 1 }, { { 0, 1 }, { 1, 0 } }, {}, { { 0, 1 }, { 1, 0 } } },
    };
    for (const RemapCase &c : cases) {
        SCOPED_TRACE(c.name);
        manager = std::make_shared<QYLPageThumbnailManager>(document);
        manager->setThumbSize(QSizeF(60, 80));
        const QList<QImage> images = cachePages(c.cached);
        // Images by their old page, kept from before the remap for comparison afterwards.
        QMap<qint64, QImage> before;
        for (int i = 0; i < c.cached.size(); ++i) before[c.cached[i]] = images[i];
        for (const QImage &image : images) ASSERT_FALSE(image.isNull());
        // If these two pages looked alike, the comparisons below could not tell a moved image from
        // one left in place.
        ASSERT_NE(images[0], images[1]);

        manager->updatePageCacheByMappingCachedPageToNewPageNumber(c.mapping, c.removed);
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it) {
            if (it.value() < 0) {
                EXPECT_FALSE(manager->hasCachedImageForPage(it.key())) << it.key();
                continue;
            }
            QList<Delivery> got;
            manager->generateThumbnailForPage(it.key(), recorder(&got));
            // No settling here: only a cached image can arrive by now, so a fresh render cannot
            // hide a failed move.
            ASSERT_EQ(got.size(), 1) << it.key();
            EXPECT_EQ(got[0].image, before[it.value()]) << it.key();
        }
        // Moved images also went to the disk layer.
        EXPECT_TRUE(QFileInfo::exists(QDir(manager->diskCachePath()).filePath(
            QYLPageThumbnailManager::keyThumbnailForPage(c.mapping.first()) + QStringLiteral(".png"))));
    }
}

TEST_F(PageThumbnailManagerTest, ARenderOfAnOlderGenerationStoresNothingAfterARemap)
{
    QList<Delivery> got;
    manager->generateThumbnailForPage(2, recorder(&got));
    // Asking for value(0) gives a null pointer on an empty list, which guards the index access
    // after it.
    ASSERT_TRUE(manager->operations().value(0) && manager->operations()[0]->isExecuting());
    // The running render was asked for as page 2, which is now page 1. Its result must be stored
    // under neither number, and its closure must not be called.
    manager->updatePageCacheByMappingCachedPageToNewPageNumber({ { 2, 1 }, { 1, 2 } });
    ASSERT_TRUE(settle());
    EXPECT_TRUE(got.isEmpty());
    EXPECT_FALSE(manager->hasCachedImageForPage(1));
    EXPECT_FALSE(manager->hasCachedImageForPage(2));
}

TEST_F(PageThumbnailManagerTest, AMemoryWarningEmptiesTheMemoryCache)
{
    cachePages({ 0, 1 });
    ASSERT_TRUE(manager->hasCachedImageForPage(1));
    MemoryWarning::post();
    // The warning may take effect only after events are processed. The wait's result is ignored
    // because the checks below decide.
    TestSupport::waitFor([this] { return !manager->hasCachedImageForPage(0); });
    EXPECT_FALSE(manager->hasCachedImageForPage(0));
    EXPECT_FALSE(manager->hasCachedImageForPage(1));
}

TEST_F(PageThumbnailManagerTest, TheCacheFolderIsNamedAfterTheFileAndItsStableNumber)
{
    // The number is the one the library's covers of this file carry.
    const QString cover = QFileInfo(QYLThumbnailQueue::shareQueue().thumbnailPathForPDFPath(path)).fileName();
    const QString number = cover.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    ASSERT_FALSE(number.isEmpty());
    const QString name = QStringLiteral("Report.pdf_") + number + QStringLiteral(".thumb");
    EXPECT_EQ(manager->thumbPath(), QDir(AppPaths::tmp()).filePath(name));
    EXPECT_EQ(manager->cachePath(), manager->thumbPath());
    EXPECT_EQ(manager->cacheNamespace(), QStringLiteral("com.qylantha.cache_thumb/") + name);
    EXPECT_TRUE(QFileInfo(manager->thumbPath()).isDir());
    // A second manager of the same file shares the folder and namespace.
    auto again = std::make_shared<QYLPageThumbnailManager>(document);
    EXPECT_EQ(again->cacheNamespace(), manager->cacheNamespace());

    // What a remap wrote on disk goes with the manager.
    cachePages({ 0 });
    manager->updatePageCacheByMappingCachedPageToNewPageNumber({ { 0, 1 } });
    // Read now because the manager no longer exists after the reset. The check that files are
    // present keeps the later emptiness from passing for nothing.
    const QString disk = manager->diskCachePath();
    ASSERT_FALSE(QDir(disk).entryList(QDir::Files).isEmpty());
    manager.reset();
    EXPECT_TRUE(QDir(disk).entryList(QDir::Files).isEmpty());
}

TEST_F(PageThumbnailManagerTest, ADocumentWithAnAlternativeFolderKeepsItsThumbnailsThere)
{
    const QString alternative = QDir(TestSupport::home()).filePath(QStringLiteral("alt"));
    // Set before the new manager is built, since its folder is expected to be in place right after
    // construction. The folder has a fixed name without file name or number, and the namespace
    // ends in that same name.
    document->setAlternativeThumbnailPath(alternative);
    QYLPageThumbnailManager other(document);
    EXPECT_EQ(other.thumbPath(), QDir(alternative).filePath(QStringLiteral("PageThumbs")));
    EXPECT_EQ(other.cacheNamespace(), QStringLiteral("com.qylantha.cache_thumb/PageThumbs"));
    EXPECT_TRUE(QFileInfo(other.thumbPath()).isDir());
}

} // namespace
