// The page view's annotation layers read the page's lists while a background load of the
// same page runs on the document's access queue. The load takes the page's lock on the
// queue; the page view must therefore never hold that lock while it waits for the queue.
// The test holds the queue the way a background load does and looks, from the queue, for
// the page's lock being held while the main thread waits: in the old order it was, and
// both threads stopped for good.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLTiledView.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

namespace {

class LayerLockOrderTest : public ViewerFixture {};

TEST_F(LayerLockOrderTest, ALayerReadWhileTheQueueLoadsThePageEnds)
{
    PdfFixtures::DocumentSpec spec;
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] >>";
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Highlight /Rect [100 300 200 320] /QuadPoints [100 320 200 320 100 300 200 300] >>";
    const QString path = AppPaths::documents() + QStringLiteral("/locks.pdf");
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
    RecordingViewer *v = open(entityFor(path), nullptr, 0);
    ASSERT_TRUE(waitReady(v));
    QYLPDFPageView *pv = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (pv = v->currentPageView()) && pv->pageIsLoaded(); }, 10000));
    processEvents(200);
    const std::shared_ptr<QYLPDFDocument> doc = v->document();
    const QYLPDFPagePtr page = pv->page();
    ASSERT_TRUE(doc && page);
    // The lists are not loaded: the next read loads them.
    page->reloadAnnotations();
    ASSERT_FALSE(page->isLoaded());

    std::atomic<bool> onQueue { false }, mainDone { false }, lockHeldWhileWaiting { false };
    // Probes that found the lock held finish only once the main thread lets it go.
    std::vector<std::future<bool>> probes;
    std::thread loader([&] {
        doc->inPDFEngineThreadSafe([&](QYLPDFEngine &) {
            onQueue = true;
            for (int i = 0; i < 100 && !mainDone; ++i) {
                probes.push_back(std::async(std::launch::async, [&] { return page->isLoaded(); }));
                if (probes.back().wait_for(std::chrono::milliseconds(20)) == std::future_status::timeout) {
                    // The main thread holds the page's lock and waits for this queue: the old
                    // order. The queue is let go without loading, so that the test ends.
                    lockHeldWhileWaiting = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // The background load of the page, on the queue; it takes the page's lock.
            page->loadAnnotations();
        });
    });
    while (!onQueue) std::this_thread::yield();

    // The layer lists of the page view, read on the main thread.
    pv->redrawAnnotation(nullptr);
    mainDone = true;
    loader.join();
    probes.clear();

    EXPECT_FALSE(lockHeldWhileWaiting) << "the page view held the page's lock while it waited for the access queue";
    EXPECT_TRUE(page->isLoaded());
    EXPECT_EQ(pv->imageView()->graphicDrawable().size(), 1u) << "the square";
    EXPECT_EQ(pv->imageView()->textMarkupDrawable().size(), 1u) << "the highlight";
}

} // namespace
