// The viewer's canvas and its page views: page frames in the three layouts, the page under
// the canvas middle, the window of page views, rendering on the render queue (with a
// counting renderer that can hold renders back), damaged page boxes, going to a page and
// what a window grab shows.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "foundation/QYLGeometry.h"
#include "foundation/QYLOperationQueue.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLScrollView.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLTiledView.h"
#include "widgets/QYLAlertPrompt.h"
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>

using namespace PdfFixtures;

namespace {

// Counts renders and holds them back while closed.
struct RenderGate {
    // Guards the fields below, which the render queue writes while the test thread reads or
    // changes them.
    std::mutex lock;
    std::condition_variable cv;
    // Starts open, so installing the gate without closing it counts renders and does not delay
    // them.
    bool open = true;
    int renders = 0;
    QList<double> zooms;

    // Affects renders that reach the gate from now on; one that has already passed it goes on to
    // make its image.
    void close()
    {
        std::lock_guard<std::mutex> g(lock);
        open = false;
    }
    void release()
    {
        std::lock_guard<std::mutex> g(lock);
        open = true;
        // The flag changes under the lock before the wake-up, so a waiting render cannot miss it,
        // and notify_all lets more than one waiter go.
        cv.notify_all();
    }
    int count()
    {
        std::lock_guard<std::mutex> g(lock);
        return renders;
    }
    void install()
    {
        // The renderer is static and captures this gate by address, so it must be replaced before
        // the gate is destroyed; TearDown does that.
        QYLPDFPageView::setTileRenderer([this](const std::shared_ptr<QYLPDFPage> &page, const QRectF &rect, double zoom) {
            {
                std::unique_lock<std::mutex> g(lock);
                // Counted before the wait, so a test can tell that a render has begun while it is
                // still held. Waiting for count() == 1 depends on this order.
                ++renders;
                zooms << zoom;
                // The wait gives up the mutex, so count() and release() can still be called while
                // a render is held. When the gate is open the predicate is already true and the
                // render passes straight through. The lock's scope ends before the image is made,
                // so the actual rendering is not done under it.
                cv.wait(g, [this] { return open; });
            }
            return page->newTileImage(rect, zoom);
        });
    }
};

// A coloured box at (100, 500)–(300, 650) and a hairline at y 300 on every page.
QByteArray boxContent(int i)
{
    // Colours repeat every three pages: page 0 is red, 1 green, 2 blue and 3 red again. Tests that
    // look at pixels tell pages apart by them.
    static const char *colours[] = { "1 0 0", "0 0.6 0", "0 0 1" };
    // The box starts at (100, 500) and is 200 by 150. The black line is 0.25 wide and runs from x
    // 50 to 550 at y 700, above the box.
    return QByteArray(colours[i % 3]) + " rg 100 500 200 150 re f 0 0 0 RG 0.25 w 50 700 m 550 700 l S";
}

// Sizes are used in rotation: three pages with the sizes 612 and 306 wide come out as 612, 306,
// 612. With an empty list the pages keep the fixture's default size.
QString writeBoxes(const QString &name, int pages, QList<QSizeF> sizes = {})
{
    DocumentSpec spec;
    // A new spec already holds a page, which would otherwise come first and shift the page numbers
    // and colours.
    spec.pages.clear();
    for (int i = 0; i < pages; ++i) {
        PageSpec p = PageSpec().withContent(boxContent(i));
        if (!sizes.isEmpty()) p.withSize(sizes[i % sizes.size()]);
        spec.pages << p;
    }
    const QString path = QDir(AppPaths::documents()).filePath(name);
    EXPECT_TRUE(writePdf(path, spec));
    return path;
}

// Writes one page per box and passes the boxes on unchecked, so a test can ask for a page of zero
// width or height.
QString writeBoxesWithMediaBoxes(const QString &name, const QList<QRectF> &boxes)
{
    DocumentSpec spec;
    spec.pages.clear();
    for (int i = 0; i < boxes.size(); ++i) spec.pages << PageSpec().withContent(boxContent(i)).withMediaBox(boxes[i]);
    const QString path = QDir(AppPaths::documents()).filePath(name);
    EXPECT_TRUE(writePdf(path, spec));
    return path;
}

bool finiteRect(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// Fixture for the canvas tests: it opens a document in a chosen layout, waits for the render queue
// to run dry, and owns the gate that can count or hold renders.
class CanvasTest : public ViewerFixture {
protected:
    void TearDown() override
    {
        // Released first: a render still held at the gate would block its queue while the viewer
        // is torn down. Resetting the renderer and the clock then keeps these process-wide
        // settings from reaching the next test.
        gate.release();
        QYLPDFPageView::setTileRenderer({});
        if (Clock::isManual()) Clock::setManual(false);
        ViewerFixture::TearDown();
    }

    // Layout 1 pages vertically, 2 scrolls continuously and 3 pages horizontally. The setting is
    // written before the viewer opens, and a negative page opens the first one.
    RecordingViewer *openWithLayout(const QString &path, int layout, qint64 page = -1)
    {
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), layout);
        RecordingViewer *v = open(entityFor(path), nullptr, page < 0 ? 0 : page);
        EXPECT_TRUE(waitReady(v));
        return v;
    }

    // Every queued render has run and every reply reached the main thread.
    static bool settle(RecordingViewer *viewer, int ms = 8000)
    {
        // An empty queue is not enough, because a finished render's reply may queue more work on
        // the main thread. Events are therefore handled for another 60 ms and the count is read
        // again. The result is false on a timeout or when new work turned up in that time.
        return TestSupport::waitFor(
            [viewer] {
                QApplication::processEvents();
                return viewer->renderQueue()->operationCount() == 0;
            },
            ms)
            && (processEvents(60), viewer->renderQueue()->operationCount() == 0);
    }

    static QColor colourAt(QWidget *w, QPoint p) { return w->grab().toImage().pixelColor(p); }

    RenderGate gate;
};

} // namespace

// ---- geometry -----------------------------------------------------------------------------------

TEST_F(CanvasTest, ContinuousFramesFollowTheWidestPageAndTheKeepSameWidthSetting)
{
    const QString path = writeBoxes(QStringLiteral("mixed.pdf"), 3, { QSizeF(612, 792), QSizeF(306, 396) });
    for (bool keep : { false, true }) {
        SCOPED_TRACE(keep ? "keep same width" : "proportional");
        UserDefaults::standard().setBool(QStringLiteral("QYLContinousKeepSameWidth"), keep);
        RecordingViewer *v = openWithLayout(path, 2);
        const double w = double(v->canvasWidth());
        // Unit frames take the widest page as 1000. The factor goes through float because that
        // rounding shows after ceil: for a canvas 800 wide, float(0.8) is slightly above 0.8, so
        // 1000 * s rounds up to 801, where a double would give 800.
        const double s = double(float(w / 1000));
        const QRectF wide = v->pageFramePageNo(0), narrow = v->pageFramePageNo(1), last = v->pageFramePageNo(2);
        EXPECT_EQ(wide.x(), 0);
        EXPECT_EQ(wide.width(), std::ceil(1000 * s));
        EXPECT_EQ(wide.y(), 2);   // one gap above page 0
        if (keep) {
            // Here the narrow page is widened to the full 1000 units, and its height grows in
            // proportion: 396 * 1000 / 306 is about 1294 units.
            EXPECT_EQ(narrow.width(), std::ceil(1000 * s));
            EXPECT_EQ(narrow.x(), 0);
            EXPECT_NEAR(narrow.height(), std::ceil(396.0 * 1000 / 306 * s), 1);
        } else {
            // A page of 306 beside one of 612 takes 500 of the 1000 units and is centred, which
            // leaves (1000 - 500) / 2 = 250 units at its left.
            EXPECT_EQ(narrow.width(), std::ceil(500 * s));
            EXPECT_EQ(narrow.x(), std::ceil(250 * s));
            EXPECT_NEAR(narrow.height(), std::ceil(396.0 * 500 / 306 * s), 1);
        }
        // Page n lies (n + 1) gaps below its scaled unit y; the content ends one gap below the last page.
        for (int n = 0; n < 3; ++n)
            EXPECT_EQ(v->pageFramePageNo(n).y(), std::ceil(v->unitPageFrames()[size_t(n)].y() * s + (n + 1) * 2));
        EXPECT_EQ(v->canvasContentSize().height(), last.bottom() + 2);
        // The scroll view must have been given the same height that the viewer calculates, or the
        // end of the document could not be scrolled to exactly.
        EXPECT_EQ(v->canvas()->contentSize().height(), last.bottom() + 2);
    }
}

TEST_F(CanvasTest, PagingLayoutsNeverShrinkBelowOneScreenPerPage)
{
    const QString path = writeBoxes(QStringLiteral("three.pdf"), 3);
    for (int layout : { 1, 3 }) {
        SCOPED_TRACE(layout);
        RecordingViewer *v = openWithLayout(path, layout);
        const QSizeF content = v->canvasContentSize();
        const QSizeF frame = v->canvas()->frame().size();
        if (layout == 1) {
            EXPECT_GE(content.height(), 3 * std::trunc(frame.height()));
            // Page n begins n whole screens along the paging axis. With a canvas 600 high, page 2
            // starts at 1200, and that is also the offset that shows it.
            EXPECT_EQ(v->pageFramePageNo(2).y(), 2 * double(v->canvasHeight()));
            EXPECT_EQ(v->contentOfSetPageNo(2), QPointF(0, 2 * double(v->canvasHeight())));
        } else {
            EXPECT_GE(content.width(), 3 * std::trunc(frame.width()));
            EXPECT_EQ(v->pageFramePageNo(2).x(), 2 * double(v->canvasWidth()));
            EXPECT_EQ(v->contentOfSetPageNo(2), QPointF(2 * double(v->canvasWidth()), 0));
        }
    }
}

TEST_F(CanvasTest, OffsetToPageProbesAroundBoundariesInTheThreeLayouts)
{
    const QString path = writeBoxes(QStringLiteral("ten.pdf"), 10);
    for (int layout : { 1, 2, 3 }) {
        SCOPED_TRACE(layout);
        RecordingViewer *v = openWithLayout(path, layout);
        ASSERT_TRUE(settle(v));
        QYLScrollView *canvas = v->canvas();
        if (layout == 2) {
            const double half = canvas->bounds().height() * 0.5;
            const QRectF p4 = v->pageFramePageNo(4);
            // The probe is offset + gap + half the canvas: just below page 4's top gap is page 4.
            canvas->setContentOffset(QPointF(0, p4.top() - 2 - 2 - half + 1));
            EXPECT_EQ(v->canvasOffsetToPageNo(), 4);
            canvas->setContentOffset(QPointF(0, p4.top() - 2 - 2 - half - 1));
            // Page 4 takes over at its top minus the 2 point gap. The first offset puts the probe
            // at top - 1, just past that boundary; this one puts it at top - 3, just before it.
            EXPECT_EQ(v->canvasOffsetToPageNo(), 3);
        } else {
            const double unit = layout == 1 ? double(v->canvasHeight()) : double(v->canvasWidth());
            auto at = [&](double d) { return layout == 1 ? QPointF(0, d) : QPointF(d, 0); };
            // The page under the middle changes half a screen before the next page's start. With a
            // unit of 600, offset 2099 has its middle at 2399, still page 3, and offset 2101 has
            // it at 2401, on page 4, which starts at 2400.
            canvas->setContentOffset(at(3.5 * unit - 1));
            EXPECT_EQ(v->canvasOffsetToPageNo(), 3);
            canvas->setContentOffset(at(3.5 * unit + 1));
            EXPECT_EQ(v->canvasOffsetToPageNo(), 4);
        }
        // No gotoPage call is involved: the current page must follow from the scroll offset alone.
        EXPECT_EQ(v->currentPage(), v->canvasOffsetToPageNo());
    }
}

// ---- the page-view window ---------------------------------------------------------------------

TEST_F(CanvasTest, JumpsKeepAtMostFivePageViewsAndAnEditorsPage)
{
    const QString path = writeBoxes(QStringLiteral("sixty.pdf"), 60);
    RecordingViewer *v = openWithLayout(path, 2);
    ASSERT_TRUE(settle(v));
    QYLPDFPageView *first = v->pageViewForPageNumber(0);
    ASSERT_TRUE(first);
    auto *editor = new RecordingEditor;
    // The editor is a child of page 0's view, so dropping that view would take the active editor
    // with it. This is what makes the viewer keep a page far from the current one.
    editor->setParent(first);
    v->setActiveAnnotationEditor(editor);

    // The first jump goes far from page 0 and the second moves by one page, so both a completely
    // new window and a shifted one are checked.
    for (qint64 target : { 50, 49 }) {
        v->gotoPage(target, false);
        EXPECT_EQ(v->currentPage(), target);
        QList<qint64> pages;
        for (QYLPDFPageView *p : v->loadedPageViews()) pages << p->pageNumber();
        EXPECT_LE(pages.size(), 6) << "five around the page and the editor's";
        EXPECT_TRUE(pages.contains(0)) << "the editor's page view stays";
        for (qint64 n : pages) EXPECT_TRUE(n == 0 || std::abs(n - target) <= 2) << n;
        EXPECT_TRUE(pages.contains(target));
    }
    v->setActiveAnnotationEditor(nullptr);
    v->gotoPage(10, false);
    // With no active editor, page 0 loses its exemption, and the window is at most the target and
    // two pages on either side, 8 to 12.
    EXPECT_LE(v->loadedPageViews().size(), 5);
    EXPECT_FALSE(v->pageViewForPageNumber(0));
    ASSERT_TRUE(settle(v));
    QYLPDFPageView *current = v->pageViewForPageNumber(10);
    ASSERT_TRUE(current);
    EXPECT_TRUE(current->pageIsLoaded());
    EXPECT_FALSE(current->imageView()->backgroundImage().isNull());
}

TEST_F(CanvasTest, AScrollEndingOnItsStartPageTouchesNoPageView)
{
    const QString path = writeBoxes(QStringLiteral("five.pdf"), 5);
    RecordingViewer *v = openWithLayout(path, 2);
    ASSERT_TRUE(settle(v));
    // Installed after the first renders have settled, so that they do not enter the count.
    gate.install();
    const QList<QYLPDFPageView *> before = v->loadedPageViews();
    const int renders = gate.count();
    v->canvas()->setContentOffset(v->canvas()->contentOffset() + QPointF(0, 3));
    // Compares the pointers and their order, so a page view that was removed and created again
    // would fail here.
    EXPECT_EQ(v->loadedPageViews(), before);
    EXPECT_EQ(v->renderQueue()->operationCount(), 0);
    EXPECT_EQ(gate.count(), renders);
}

// Opening on page 3 also loads its neighbours. Page 2 must rest at its foot, so that paging back
// continues from where the reader left it, and page 4 at its top.
TEST_F(CanvasTest, InVerticalPagingTheViewAbovePagingBackShowsItsBottom)
{
    const QString path = writeBoxes(QStringLiteral("tall.pdf"), 5);
    RecordingViewer *v = openWithLayout(path, 1, 3);
    ASSERT_TRUE(settle(v));
    QYLPDFPageView *above = v->pageViewForPageNumber(2);
    ASSERT_TRUE(above);
    // Fitted to the width, the page is taller than the screen: it shows its foot.
    ASSERT_GT(above->contentSize().height(), above->frame().height());
    // The largest offset is the content height less the visible height: a page 1000 high in a view
    // of 700 rests at 300.
    EXPECT_NEAR(above->contentOffset().y(), above->contentSize().height() - above->frame().height(), 0.5);
    QYLPDFPageView *below = v->pageViewForPageNumber(4);
    ASSERT_TRUE(below);
    EXPECT_EQ(below->contentOffset().y(), 0);
}

// ---- rendering --------------------------------------------------------------------------------

TEST_F(CanvasTest, ARepeatedTileRequestQueuesNothingAndTheEarlierTileIsStillApplied)
{
    const QString path = writeBoxes(QStringLiteral("three.pdf"), 3);
    RecordingViewer *v = openWithLayout(path, 2);
    ASSERT_TRUE(settle(v));
    QYLPDFPageView *pv = v->pageViewForPageNumber(0);
    ASSERT_TRUE(pv);
    gate.install();
    gate.close();
    // A rect no cache slot holds.
    v->canvas()->setContentOffset(v->canvas()->contentOffset() + QPointF(0, 40));
    pv->loadTile();
    // Waits until the render is in progress and held, so the queue length read next stays still
    // while the second request is made.
    ASSERT_TRUE(TestSupport::waitFor([&] { return gate.count() == 1; }));
    const int queued = v->renderQueue()->operationCount();
    pv->loadTile();   // the same rect, within 2 points, at scale 1
    EXPECT_EQ(v->renderQueue()->operationCount(), queued);
    gate.release();
    ASSERT_TRUE(settle(v));
    // Two requests led to one render. An empty tile frame and a scale of 0 then show that no
    // request is pending once the tile has been applied.
    EXPECT_EQ(gate.count(), 1);
    EXPECT_FALSE(pv->imageView()->tiledImage().isNull());
    EXPECT_EQ(pv->tileFrame(), QRectF());
    EXPECT_EQ(pv->tileScale(), 0);
    EXPECT_TRUE(pv->imageView()->isRenderedTile());
}

TEST_F(CanvasTest, AZoomDuringATileRenderDropsTheTileAndTheNextRequestRendersAnew)
{
    const QString path = writeBoxes(QStringLiteral("three.pdf"), 3);
    RecordingViewer *v = openWithLayout(path, 2);
    ASSERT_TRUE(settle(v));
    QYLPDFPageView *pv = v->pageViewForPageNumber(0);
    ASSERT_TRUE(pv);
    gate.install();
    gate.close();
    v->canvas()->setContentOffset(v->canvas()->contentOffset() + QPointF(0, 40));
    pv->loadTile();
    ASSERT_TRUE(TestSupport::waitFor([&] { return gate.count() == 1; }));
    // The canvas zooms meanwhile; the end of the zoom asks every page view for its tile.
    v->canvas()->setZoomScale(2);
    // The end-of-zoom callback is called by hand here, straight after the scale was set from code.
    // It makes the page view ask for a tile at scale 2 while the one for scale 1 is still held.
    v->scrollViewDidEndZooming(v->canvas(), v->pageViewHolder(), 2);
    EXPECT_EQ(pv->tileScale(), 2);
    gate.release();
    ASSERT_TRUE(settle(v));
    // The held render and the one for the new zoom both went through the gate, and the last one
    // must have used the page view's current zoom.
    ASSERT_GE(gate.zooms.size(), 2);
    EXPECT_DOUBLE_EQ(gate.zooms.last(), pv->virtualZoom());
    EXPECT_EQ(pv->tileScale(), 0) << "the sharp tile was applied";
    const QImage tile = pv->imageView()->tiledImage();
    ASSERT_FALSE(tile.isNull());
    // The applied tile is the zoomed one: twice as many pixels as its rect has points.
    EXPECT_NEAR(tile.width(), pv->imageView()->tileRect().width() * 2, 2);
}

// The gate is closed before the document opens, so page 0's load is held in the middle of its
// render and the loads of the other pages stay queued behind it.
TEST_F(CanvasTest, RemovingAPageViewDropsItsResultAndKeptViewsQueueTheirLoadsAgain)
{
    const QString path = writeBoxes(QStringLiteral("three.pdf"), 3);
    gate.install();
    gate.close();
    RecordingViewer *v = openWithLayout(path, 2);
    ASSERT_TRUE(TestSupport::waitFor([&] { return gate.count() == 1; })) << "page 0 renders, the others wait";
    QPointer<QYLPDFPageView> a = v->pageViewForPageNumber(0);
    QYLPDFPageView *b = v->pageViewForPageNumber(1);
    ASSERT_TRUE(a && b);
    // True as well for a load that is queued and has not started, even though nothing has been
    // cancelled yet.
    EXPECT_TRUE(b->hasCancelledLoads());
    a->setPageDelegate(nullptr);
    a->removeFromSuperview();   // cancels every queued render, b's too
    EXPECT_TRUE(b->hasCancelledLoads()) << "its load never started";
    // Called while page 0's render is still held, so the kept page's load is back in the queue
    // before anything is let through.
    v->requeueCancelledPageLoads();
    gate.release();
    ASSERT_TRUE(settle(v));
    // The removed view is destroyed through a deferred delete, which has to be delivered by hand
    // before the QPointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(a) << "the removed view is gone and its result dropped";
    EXPECT_TRUE(b->pageIsLoaded());
    EXPECT_FALSE(b->imageView()->backgroundImage().isNull());
}

TEST_F(CanvasTest, ATabSwitchAwayAndBackQueuesACancelledTileAgain)
{
    const QString path = writeBoxes(QStringLiteral("three.pdf"), 3);
    RecordingViewer *v = openWithLayout(path, 2);
    ASSERT_TRUE(settle(v));
    QYLPDFPageView *pv = v->pageViewForPageNumber(0);
    ASSERT_TRUE(pv);
    // A closure ahead of the tile holds the queue.
    auto held = std::make_shared<RenderGate>();
    held->close();
    v->renderQueue()->queueHighPriorityBlock([held] {
        std::unique_lock<std::mutex> g(held->lock);
        held->cv.wait(g, [&] { return held->open; });
    });
    // Removes the tile from the first load; otherwise the checks at the end could pass without a
    // new render.
    pv->imageView()->clearTiled();
    pv->loadTile();
    EXPECT_TRUE(pv->hasCancelledLoads());
    v->hide();
    // Cancelled while the viewer is hidden, as when its tab is not the current one. The tile has
    // not started, so nothing would bring it back unless showing the viewer queued it again.
    v->renderQueue()->cancelAllOperations();
    v->show();
    held->release();
    ASSERT_TRUE(settle(v));
    EXPECT_FALSE(pv->hasCancelledLoads());
    EXPECT_FALSE(pv->imageView()->tiledImage().isNull());
    EXPECT_TRUE(pv->imageView()->isRenderedTile());
}

TEST_F(CanvasTest, AResizeWithinTenPercentKeepsTheImageAndBeyondItRendersAgain)
{
    const QString path = writeBoxes(QStringLiteral("three.pdf"), 3);
    RecordingViewer *v = openWithLayout(path, 2);
    ASSERT_TRUE(settle(v));
    QYLPDFPageView *pv = v->pageViewForPageNumber(0);
    ASSERT_TRUE(pv);
    gate.install();
    const QImage image = pv->imageView()->backgroundImage();
    // Measured in device-independent units, so that it can be compared with frame widths on a
    // display with a scale factor.
    const double imageWidth = image.deviceIndependentSize().width();
    QRectF f = pv->frame();

    struct Case { double factor; bool renders; };
    for (const Case &c : { Case { 1.05, false }, Case { 1.2, true } }) {
        SCOPED_TRACE(c.factor);
        const int before = gate.count();
        // The new width is taken from the image and not from the frame, because the ten percent is
        // measured against the image. For an image 800 wide the cases are 840, within the limit,
        // and 960, beyond it.
        const QRectF bigger(f.topLeft(), QSizeF(std::floor(imageWidth * c.factor), std::floor(f.height() * c.factor)));
        pv->updateLayoutToFrame(bigger, 0, false);
        const double shown = pv->imageViewFrame().width();
        if (c.renders) {
            EXPECT_NEAR(shown, imageWidth * c.factor, 2) << "stretched until the new image comes";
        } else {
            EXPECT_NEAR(shown, imageWidth, 0.5) << "the image keeps its own size";
        }
        if (c.renders) {
            // The re-render check hops through the render queue to the main thread and back.
            EXPECT_TRUE(TestSupport::waitFor([&] {
                // The counter rises when a render begins, before its image has arrived, so the
                // width of the shown image is awaited too.
                return gate.count() > before
                    && std::abs(pv->imageView()->backgroundImage().deviceIndependentSize().width() - bigger.width()) <= 1.5;
            }));
        }
        ASSERT_TRUE(settle(v));
        EXPECT_EQ(gate.count() > before, c.renders);
        // Back to the starting frame, so that the next factor is applied to the same size as the
        // first one.
        pv->updateLayoutToFrame(f, 0, false);
        ASSERT_TRUE(settle(v));
        f = pv->frame();
    }
}

TEST_F(CanvasTest, ALayoutChangeLoadsTheTileAfterItsAnimationOnTheClock)
{
    const QString path = writeBoxes(QStringLiteral("three.pdf"), 3);
    RecordingViewer *v = openWithLayout(path, 2);
    ASSERT_TRUE(settle(v));
    QYLPDFPageView *pv = v->pageViewForPageNumber(0);
    ASSERT_TRUE(pv);
    gate.install();
    // From here time passes only through Clock::advance, so the 0.3 s animation cannot end while
    // events are being handled.
    Clock::setManual(true);
    pv->updateLayoutToFrame(pv->frame(), 0.3, true);
    EXPECT_FALSE(pv->imageView()->isRenderedTile());
    // Work queued after the layout change waits behind it.
    std::atomic<bool> later { false };
    v->renderQueue()->queueHighPriorityBlock([&later] { later = true; });
    // Step the clock until the tile shows; before 0.3 s nothing after the layout change ran.
    int advanced = 0;
    // Steps of 20 ms, with a limit of 3000 ms so that a tile that never shows ends in a failure
    // and not in an endless loop. The flag is checked from 0 to 280 ms.
    while (advanced < 3000 && !pv->imageView()->isRenderedTile()) {
        processEvents(10);
        if (advanced < 300) {
            EXPECT_FALSE(later.load()) << "the render queue still waits at " << advanced << " ms";
        }
        Clock::advance(20);
        advanced += 20;
        // Events are handled before and after the clock moves, because work passes between the
        // render queue and the main thread and may need several turns to get through.
        processEvents(10);
    }
    EXPECT_GE(advanced, 300);
    ASSERT_TRUE(settle(v));
    EXPECT_TRUE(later.load());
    EXPECT_TRUE(pv->imageView()->isRenderedTile());
}

// ---- damaged boxes and the zoom model -------------------------------------------------------------

TEST_F(CanvasTest, UnusableBoxesGiveFiniteFramesAndAWhitePlaceholder)
{
    // One normal page, one without width and one without height. The last two would make a
    // fit-to-size scale divide by zero.
    const QString path = writeBoxesWithMediaBoxes(QStringLiteral("boxes.pdf"),
                                                  { QRectF(0, 0, 612, 792), QRectF(0, 0, 0, 792), QRectF(0, 0, 612, 0) });
    RecordingViewer *v = openWithLayout(path, 2);
    ASSERT_TRUE(settle(v));
    for (qint64 n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(finiteRect(v->pageFramePageNo(n)));
        QYLPDFPageView *pv = v->pageViewForPageNumber(n);
        ASSERT_TRUE(pv);
        EXPECT_TRUE(std::isfinite(pv->realZoom()));
        EXPECT_TRUE(finiteRect(pv->imageViewFrame()));
        EXPECT_FALSE(pv->imageView()->backgroundImage().isNull()) << "a page or its placeholder";
        if (!pv->hasUsableBox()) {
            // With an unusable box the zoom falls back to 1, so the calculations that use it stay
            // finite.
            EXPECT_EQ(pv->realZoom(), 1);
            EXPECT_FALSE(pv->loadingView()) << "the spinner is stopped";
        }
    }
    // The content height depends on the frames of all pages, so one infinite or NaN frame would
    // spoil scrolling for the whole document.
    EXPECT_TRUE(std::isfinite(v->canvasContentSize().height()));
}

TEST_F(CanvasTest, ALayoutChangeFromAZeroSizeViewGivesAFiniteOffset)
{
    const QString path = writeBoxes(QStringLiteral("three.pdf"), 3);
    RecordingViewer *v = openWithLayout(path, 1);
    ASSERT_TRUE(settle(v));
    QYLPDFPageView *pv = v->pageViewForPageNumber(0);
    ASSERT_TRUE(pv);
    const QRectF f = pv->frame();
    pv->updateLayoutToFrame(QRectF(f.topLeft(), QSizeF(0, 0)), 0, false);
    pv->setContentOffset(QPointF(0, 0));
    // Growing back from a size of zero: an offset carried over as a share of the old size would be
    // 0 / 0, which is NaN.
    pv->updateLayoutToFrame(f, 0, false);
    EXPECT_TRUE(std::isfinite(pv->contentOffset().x()));
    EXPECT_TRUE(std::isfinite(pv->contentOffset().y()));
}

// For a page of 612 by 792 in a view of 1000 by 600, mode 1 takes the smaller ratio, 600 / 792 =
// 0.758, which makes the page 464 wide. Mode 0 fits the width, 1000 / 612 = 1.634, and the page
// becomes 1294 high, taller than the view. A zero or NaN side gives 1.
TEST(PageViewZoomModel, FitScaleOfWholePageViewsIsHeightLimitedAndOthersCountTheWidth)
{
    const QSizeF portrait(612, 792), landscapeView(1000, 600);
    const double whole = QYLPDFPageView::scaleBetweenSize(portrait, landscapeView, 1);
    EXPECT_LE(portrait.height() * whole, 600.0 + 1e-6);
    EXPECT_LT(portrait.width() * whole, 1000);
    const double width = QYLPDFPageView::scaleBetweenSize(portrait, landscapeView, 0);
    EXPECT_NEAR(portrait.width() * width, 1000, 1e-3);
    EXPECT_GT(portrait.height() * width, 600);
    EXPECT_EQ(QYLPDFPageView::scaleBetweenSize(QSizeF(0, 792), landscapeView, 0), 1);
    EXPECT_EQ(QYLPDFPageView::scaleBetweenSize(QSizeF(std::nan(""), 792), landscapeView, 0), 1);
}

TEST(RectTolerance, ComparesEveryComponentInSinglePrecision)
{
    // Position and size are compared, not edges. The four differences are exactly 2 and count as
    // equal, although the right edge moves from 10 to 14.
    EXPECT_TRUE(QYLRectEqualToRectWithTolerance(QRectF(0, 0, 10, 10), QRectF(2, -2, 12, 8), 2));
    EXPECT_FALSE(QYLRectEqualToRectWithTolerance(QRectF(0, 0, 10, 10), QRectF(0, 0, 10, 12.5), 2));
    EXPECT_FALSE(QYLRectEqualToRectWithTolerance(QRectF(0, 0, 10, 10), QRectF(1.01, 0, 10, 10), 1));
    // A difference equal to the tolerance still counts as equal.
    struct Case {
        QRectF a, b;
        double tolerance;
        bool equal;
    };
    const Case cases[] = {
        { QRectF(0, 0, 100, 100), QRectF(1, 0, 100, 100.5), 1, true },
        { QRectF(0, 0, 100, 100), QRectF(1.01, 0, 100, 100), 1, false },
        { QRectF(0, 0, 100, 100), QRectF(0, -1, 99, 101), 1, true },
        { QRectF(0, 0, 100, 100), QRectF(0, 0, 100, 102.01), 2, false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(QYLRectEqualToRectWithTolerance(c.a, c.b, c.tolerance), c.equal)
            << c.b.x() << " " << c.b.y() << " " << c.b.width() << " " << c.b.height();
}

// ---- navigation ---------------------------------------------------------------------------------

TEST_F(CanvasTest, GoToPageClampsAndLeavesTheShownPageAlone)
{
    const QString path = writeBoxes(QStringLiteral("five.pdf"), 5);
    RecordingViewer *v = openWithLayout(path, 2, 2);
    ASSERT_TRUE(settle(v));
    // Out-of-range targets go to the nearest end: -5 to page 0 and 99 to page 4. Page numbers
    // start at 0 in code, while the indicator counts from 1, hence 5/5.
    v->gotoPage(-5, false);
    EXPECT_EQ(v->currentPage(), 0);
    v->gotoPage(99, false);
    EXPECT_EQ(v->currentPage(), 4);
    EXPECT_EQ(v->pageIndicator()->text(), QStringLiteral("5/5"));
    ASSERT_TRUE(settle(v));
    const QList<QYLPDFPageView *> views = v->loadedPageViews();
    const QPointF offset = v->canvas()->contentOffset();
    // Animation is requested on purpose: going to the page already shown must not start a scroll,
    // move the offset or replace a page view.
    v->gotoPage(4, true);
    EXPECT_FALSE(v->isScrollAnimating());
    EXPECT_EQ(v->canvas()->contentOffset(), offset);
    EXPECT_EQ(v->loadedPageViews(), views);
}

// Both inputs start from page 3, so arriving at page 0 is a real move. The prompt counts from 1,
// which puts 0 before the first page, and "abc" is no number at all.
TEST_F(CanvasTest, ThePromptTurnsZeroAndTextIntoTheFirstPage)
{
    const QString path = writeBoxes(QStringLiteral("five.pdf"), 5);
    for (const char *typed : { "0", "abc" }) {
        SCOPED_TRACE(typed);
        RecordingViewer *v = openWithLayout(path, 2, 3);
        ASSERT_TRUE(settle(v));
        v->gotoPageAlert();
        QYLAlertPrompt *prompt = nullptr;
        ASSERT_TRUE(TestSupport::waitFor([&] {
            // The prompt is looked up among the application's widgets by its tag. The visibility
            // check skips one that is already closed but not yet destroyed, such as that of the
            // previous round.
            for (QWidget *w : QApplication::allWidgets())
                if (auto *p = qobject_cast<QYLAlertPrompt *>(w); p && p->isVisible() && p->property("tag").toInt() == 2002) prompt = p;
            return prompt != nullptr;
        }));
        EXPECT_EQ(prompt->textField()->placeholderText(), QStringLiteral("Enter a page number"));
        QTest::keyClicks(prompt->textField(), QString::fromLatin1(typed));
        QTest::keyClick(prompt->textField(), Qt::Key_Return);
        // The scroll may be animated, so the test waits for it to end as well as for the page
        // number.
        EXPECT_TRUE(TestSupport::waitFor([&] { return v->currentPage() == 0 && !v->isScrollAnimating(); }));
        EXPECT_EQ(v->pageIndicator()->text(), QStringLiteral("1/5"));
    }
}

// ---- what the window shows ----------------------------------------------------------------------

TEST_F(CanvasTest, EachLayoutShowsPageOneAndScrollingToTheEndShowsPageThree)
{
    const QString path = writeBoxes(QStringLiteral("boxes3.pdf"), 3);
    for (int layout : { 1, 2, 3 }) {
        SCOPED_TRACE(layout);
        RecordingViewer *v = openWithLayout(path, layout);
        ASSERT_TRUE(settle(v));
        QYLPDFPageView *pv = v->pageViewForPageNumber(0);
        ASSERT_TRUE(pv);
        // The red box's middle, (200, 575) in page space, in the window.
        auto boxPoint = [&](QYLPDFPageView *view) {
            const QPointF inView = view->convertPointFromPage(QPointF(200, 575));
            // Converted twice, from page space to the page view and from there to the window,
            // because the colour is read from a grab of the whole window.
            return ViewGeometry::convertPoint(inView, view, window.get()).toPoint();
        };
        QColor c = colourAt(window.get(), boxPoint(pv));
        // Limits instead of exact values leave room for small differences in how the colour is
        // rendered.
        EXPECT_GT(c.red(), 200);
        EXPECT_LT(c.green(), 60);
        v->gotoPage(2, false);
        ASSERT_TRUE(settle(v));
        QYLPDFPageView *third = v->pageViewForPageNumber(2);
        ASSERT_TRUE(third);
        c = colourAt(window.get(), boxPoint(third));
        EXPECT_GT(c.blue(), 200) << "page 3's blue box";
        EXPECT_LT(c.red(), 60);
    }
}

TEST_F(CanvasTest, ACtrlWheelZoomShowsASharpTileOfTheHairline)
{
    const QString path = writeBoxes(QStringLiteral("hairline.pdf"), 3);
    RecordingViewer *v = openWithLayout(path, 2);
    ASSERT_TRUE(settle(v));
    QYLPDFPageView *pv = v->pageViewForPageNumber(0);
    ASSERT_TRUE(pv);
    QWidget *canvas = v->canvas();
    // A point on the line (y 700, x between 50 and 550) and away from the box, which ends at x
    // 300. Zooming around it keeps the line in view.
    const QPoint at = ViewGeometry::convertPoint(pv->convertPointFromPage(QPointF(450, 700)), pv, canvas).toPoint();
    // One Ctrl+wheel notch after another until the canvas reaches 2x.
    for (int i = 0; i < 40 && v->canvas()->zoomScale() < 2; ++i) {
        QWheelEvent wheel(QPointF(at), canvas->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &wheel);
    }
    ASSERT_GE(v->canvas()->zoomScale(), 1.9);
    // A wheel has no release event, so the gesture counts as over after a pause. Waiting past that
    // pause lets the zoom end and the sharp tile be requested.
    processEvents(ZoomScrollView::kWheelGestureEndMs + 100);
    ASSERT_TRUE(settle(v));
    EXPECT_TRUE(pv->imageView()->isRenderedTile());
    // The hairline: a stretched page image smears it over several grey rows; the tile keeps
    // it at most two rows dark.
    const QPointF line = ViewGeometry::convertPoint(pv->convertPointFromPage(QPointF(450, 700)), pv, window.get());
    const QImage grab = window->grab().toImage();
    int darkRows = 0, greyRows = 0;
    // Looks at 17 pixel rows around the line in one column. Grey values below 160 count as dark,
    // 160 to 244 as smeared, and lighter ones as paper. Two rows are allowed because a thin line
    // can fall across a pixel boundary.
    for (int y = int(line.y()) - 8; y <= int(line.y()) + 8; ++y) {
        const int g = qGray(grab.pixel(int(line.x()), y));
        if (g < 160) ++darkRows;
        else if (g < 245) ++greyRows;
    }
    EXPECT_GE(darkRows, 1) << "the line is there, dark";
    EXPECT_LE(darkRows + greyRows, 2) << "and sharp";
}

// ---- resizing and the timed scroll -----------------------------------------------------------------

TEST_F(CanvasTest, AResizeRescalesAtOnceAndLaysThePagesOutOnceTheSizeIsStable)
{
    const QString path = writeBoxes(QStringLiteral("five.pdf"), 5);
    RecordingViewer *v = openWithLayout(path, 2, 2);
    ASSERT_TRUE(settle(v));
    // Holds the clock still, so the settle delay cannot run out during the 50 ms of event handling
    // after the resize.
    Clock::setManual(true);
    const double oldWidth = double(v->canvasWidth());
    QYLPDFPageView *pv = v->pageViewForPageNumber(2);
    ASSERT_TRUE(pv);
    const double oldPageWidth = pv->frame().width();
    window->resize(window->width() - 200, window->height());
    processEvents(50);
    EXPECT_EQ(double(v->canvasWidth()), oldWidth - 200) << "the first half runs on every resize";
    EXPECT_EQ(pv->frame().width(), oldPageWidth) << "page views wait for the size to settle";
    // Goes just past the settle delay, which triggers the second half: the page views take their
    // new frames.
    Clock::advance(QYLPDFDocumentController::kResizeSettleMs + 10);
    processEvents(50);
    EXPECT_NEAR(pv->frame().width(), v->pageFramePageNo(2).width(), 0.5);
    EXPECT_LT(pv->frame().width(), oldPageWidth);
    EXPECT_EQ(v->currentPage(), 2) << "the same place of the document stays in view";
    // Back to real time before waiting for the renders. The new image must then match the narrower
    // frame, so it was rendered again and not just scaled.
    Clock::setManual(false);
    ASSERT_TRUE(settle(v));
    EXPECT_NEAR(pv->imageView()->backgroundImage().deviceIndependentSize().width(), pv->frame().width(), 1.5);
}

TEST_F(CanvasTest, ARetargetedTimedScrollKeepsItsFirstCompletion)
{
    const QString path = writeBoxes(QStringLiteral("five.pdf"), 5);
    RecordingViewer *v = openWithLayout(path, 2);
    ASSERT_TRUE(settle(v));
    Clock::setManual(true);
    int first = 0, second = 0;
    v->doAnimatedScrollTo(QPointF(0, 300), [&] { ++first; });
    Clock::advance(150);
    const QPointF midway = v->canvas()->contentOffset();
    EXPECT_GT(midway.y(), 0);
    EXPECT_LT(midway.y(), 300);
    v->doAnimatedScrollTo(QPointF(0, 600), [&] { ++second; });
    // This is 440 ms after the first call but 290 ms after the second. Had the first animation's
    // end time been kept, the scroll would already have stopped at 300 ms.
    Clock::advance(290);
    EXPECT_TRUE(v->isTimedScrollRunning()) << "the re-target starts the 0.3 s anew";
    Clock::advance(20);
    EXPECT_FALSE(v->isTimedScrollRunning());
    EXPECT_EQ(v->canvas()->contentOffset(), QPointF(0, 600));
    // The re-target takes over the target but not the new callback: the first completion runs
    // once, when the scroll finally ends, and the second never does.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST_F(CanvasTest, ClosingWhileRendersRunDropsTheirResults)
{
    const QString path = writeBoxes(QStringLiteral("sixty.pdf"), 60);
    RecordingViewer *v = openWithLayout(path, 2);
    ASSERT_TRUE(settle(v));
    // Scroll through 50 pages without waiting for the renders, zoom, and close meanwhile.
    for (qint64 p = 1; p <= 50; ++p) {
        v->gotoPage(p, false);
        QApplication::processEvents();
    }
    v->canvas()->setZoomScale(2);
    v->scrollViewDidEndZooming(v->canvas(), v->pageViewHolder(), 2);
    // Makes sure that work is still queued, otherwise closing would have no pending render to deal
    // with.
    EXPECT_GT(v->renderQueue()->operationCount(), 0);
    QPointer<RecordingViewer> guard(v);
    v->closeDocument();
    EXPECT_FALSE(v->canvas());
    EXPECT_TRUE(v->loadedPageViews().isEmpty());
    // Lets the remaining renders finish after the canvas and page views are gone, and the events
    // handled next deliver their replies to the main thread. A result that still reached a removed
    // view would show up here.
    v->renderQueue()->waitUntilAllOperationsAreFinished();
    processEvents(100);
    // Closing the document takes down the canvas and its page views but leaves the viewer object
    // itself alive.
    EXPECT_TRUE(guard);
}
