// The page view's annotation layers: drawer lists from the page's annotations, the
// background redraw on the render queue (its checks, its count of pending redraws, a redraw
// the queue dropped), the annotation under edit, and what a grab of the page shows.
#include "AppearanceFixtures.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/layers/QYLAnnotationDrawable.h"
#include "annotations/drawers/QYLAnnotationDrawers.h"
#include "foundation/QYLOperationQueue.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLTiledView.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/KeyedArchiver.h"
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPainter>
#include <QThread>
#include <cmath>
#include <QDir>
#include <QFile>
#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace PdfFixtures;

namespace {

// Holds the render queue until released.
struct QueueHold {
    // Guards open, which the queue's thread reads in hold()'s block and the test's thread sets in
    // release().
    std::mutex lock;
    std::condition_variable cv;
    bool open = false;
    // Queues a block that waits on the render queue until release(). The tests count on a redraw
    // queued afterwards staying pending, which gives them time to change things under it. The
    // block captures this object, so a local QueueHold has to be released and the queue drained
    // before it goes out of scope.
    void hold(QYLOperationQueue &queue)
    {
        auto *self = this;
        queue.queueHighPriorityBlock([self] {
            std::unique_lock<std::mutex> g(self->lock);
            // The predicate lets the wait end at once when release() came first, and sends a
            // spurious wake-up back to waiting.
            self->cv.wait(g, [self] { return self->open; });
        });
    }
    // Nothing sets open back to false, so a hold serves once: after release() a later hold() on
    // the same object would not block. Calling it when nothing is held does no harm, and
    // TearDown() relies on that.
    void release()
    {
        std::lock_guard<std::mutex> g(lock);
        open = true;
        cv.notify_all();
    }
};

// A blue filled square at (100, 560)–(300, 760), a yellow highlight at (100, 500)–(400, 530)
// and a note at (450, 650).
QString writeAnnotated(const QString &name)
{
    // Whatever pages a default spec carries are dropped, so the annotated page is page 0.
    DocumentSpec spec;
    spec.pages.clear();
    PageSpec p;
    // The fill (IC) is blue like the border, and the tests probe it at (200, 660), the middle of
    // the Rect: (100 + 300) / 2 and (560 + 760) / 2.
    p.withAnnotation("<< /Type /Annot /Subtype /Square /Rect [100 560 300 760] /C [0 0 1] /IC [0 0 1] /BS << /W 4 >> >>");
    // The quad covers the same area as the Rect, so (250, 515) lies in the middle of the yellow.
    p.withAnnotation("<< /Type /Annot /Subtype /Highlight /Rect [100 500 400 530] /C [1 1 0] "
                     "/QuadPoints [100 530 400 530 100 500 400 500] >>");
    p.withAnnotation("<< /Type /Annot /Subtype /Text /Rect [450 650 470 670] /C [1 0 0] >>");
    spec.pages << p;
    const QString path = QDir(AppPaths::documents()).filePath(name);
    EXPECT_TRUE(writePdf(path, spec));
    return path;
}

class PageLayersTest : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        QYLAnnotationDrawers::install();
    }
    void TearDown() override
    {
        // A test that stopped at a failed ASSERT may have left the queue's block waiting. It is
        // let go before the base class tears down, since anything there that waited for the queue
        // would otherwise hang.
        hold.release();
        ViewerFixture::TearDown();
        // The factory is static state, so it is cleared to keep these drawers from serving later
        // tests in the same process.
        QYLDrawerFactory::setFactory({});
    }

    // Opens the annotated file at page 0 and returns its page view once the first redraws are
    // through. The checks are EXPECTs because an ASSERT can't be used in a function that returns a
    // value; the tests therefore ASSERT the returned pointer themselves.
    QYLPDFPageView *openPage()
    {
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 2);
        viewer = open(entityFor(writeAnnotated(QStringLiteral("annotated.pdf"))), nullptr, 0);
        EXPECT_TRUE(waitReady(viewer));
        EXPECT_TRUE(settle());
        return viewer ? viewer->pageViewForPageNumber(0) : nullptr;
    }

    // Waits until the render queue is empty and stays so. One empty reading is not enough: a
    // finished job may hand its result to the main thread, which may queue the next one, as when a
    // page's lists are loaded and then drawn. So events run for another 80 ms and the count is
    // read again. Returns false on a timeout or when that second reading finds work.
    bool settle(int ms = 8000)
    {
        return TestSupport::waitFor(
                   [this] {
                       QApplication::processEvents();
                       return viewer->renderQueue()->operationCount() == 0;
                   },
                   ms)
            && (processEvents(80), viewer->renderQueue()->operationCount() == 0);
    }

    // Gives the annotation types in drawing order, so comparing the result checks the order too.
    // Drawables that are not annotation drawables are skipped and would go unnoticed in such a
    // comparison.
    static QList<int> types(const QYLTiledView::DrawableList &list)
    {
        QList<int> t;
        for (const auto &d : list)
            if (auto a = std::dynamic_pointer_cast<QYLAnnotationDrawable>(d)) t << a->annotation()->type();
        return t;
    }

    RecordingViewer *viewer = nullptr;
    // A member rather than a local, so that TearDown() can release it even when a test returns
    // early.
    QueueHold hold;
};

} // namespace

TEST_F(PageLayersTest, TheOpenedPageShowsItsAnnotationsOverThePageOnceTheFirstRedrawIsDone)
{
    QYLPDFPageView *pv = openPage();
    ASSERT_TRUE(pv);
    EXPECT_TRUE(pv->firstTimeRenderAnnotation());
    EXPECT_FALSE(pv->isRenderingInBackground());
    EXPECT_EQ(pv->loadingView(), nullptr) << "the spinner is gone";
    // The highlight is kept in a list of its own; the square and the note share the graphic list.
    EXPECT_EQ(types(pv->imageView()->textMarkupDrawable()), QList<int>({ QYLAnnotType::Highlight }));
    EXPECT_EQ(types(pv->imageView()->graphicDrawable()), QList<int>({ QYLAnnotType::Square, QYLAnnotType::Text }))
        << "the note draws last";

    const QImage grab = pv->grab().toImage();
    // Setting the variable, even to an empty value, saves the grab so that a failed pixel check
    // can be looked at.
    if (qEnvironmentVariableIsSet("LAYERS_DUMP")) grab.save(QStringLiteral("/tmp/layers-grab.png"));
    const QPoint square = pv->convertPointFromPage(QPointF(200, 660)).toPoint();
    // pixelColor() counts image pixels while the point is in view coordinates, so the two agree at
    // a device pixel ratio of 1.
    const QColor inSquare = grab.pixelColor(square);
    // Bare page would be white with red near 255, so low red together with high blue can only be
    // the fill.
    EXPECT_LT(inSquare.red(), 60);
    EXPECT_GT(inSquare.blue(), 200) << "the square's fill shows";
    const QColor inHighlight = grab.pixelColor(pv->convertPointFromPage(QPointF(250, 515)).toPoint());
    EXPECT_GT(inHighlight.red(), 200);
    EXPECT_GT(inHighlight.green(), 200);
    // Yellow and white both have high red and green; only the low blue tells the highlight from
    // the bare page.
    EXPECT_LT(inHighlight.blue(), 120) << "the highlight shows";
    // (500, 300) lies below and to the right of all three annotations.
    const QColor outside = grab.pixelColor(pv->convertPointFromPage(QPointF(500, 300)).toPoint());
    EXPECT_GT(outside.blue(), 240);
    EXPECT_GT(outside.red(), 240) << "the page is white elsewhere";
}

TEST_F(PageLayersTest, TheAnnotationUnderEditLeavesItsLayerAndComesBackAtTheNextRedraw)
{
    QYLPDFPageView *pv = openPage();
    ASSERT_TRUE(pv);
    QYLPDFAnnotationPtr square;
    // Takes the page's own annotation object, not a copy, because the edit and the redraw below
    // refer to it.
    for (const auto &a : pv->page()->orderedGraphicAnnots())
        if (a->type() == QYLAnnotType::Square) square = a;
    ASSERT_TRUE(square);
    pv->setEditingDrawer(QYLAnnotationDrawable::forAnnotation(square));
    // Marked dirty beforehand so that the check after the redraw shows that the redraw cleared the
    // flag.
    pv->setDirty(true);
    // This redraw works within the call, so the layers are checked straight away without settle().
    pv->redrawAnnotation(square);
    EXPECT_FALSE(pv->isDirty());
    EXPECT_EQ(types(pv->imageView()->graphicDrawable()), QList<int>({ QYLAnnotType::Text }));
    // The view must hold the very drawable set as the editing drawer, since pointers are compared.
    EXPECT_EQ(pv->imageView()->editingDrawable(), pv->editingDrawer());

    pv->redrawAnnotationInBackground();
    ASSERT_TRUE(settle());
    EXPECT_EQ(types(pv->imageView()->graphicDrawable()), QList<int>({ QYLAnnotType::Text })) << "in the background too";

    // The edit has to end before the redraw is queued, so that the redraw finds no editing drawer
    // and puts the square back in its place ahead of the note.
    pv->setEditingDrawer(nullptr);
    pv->redrawAnnotationInBackground(square);
    ASSERT_TRUE(settle());
    EXPECT_EQ(types(pv->imageView()->graphicDrawable()), QList<int>({ QYLAnnotType::Square, QYLAnnotType::Text }));
    EXPECT_EQ(pv->imageView()->editingDrawable(), nullptr);
    EXPECT_FALSE(pv->isRenderingInBackground());
}

TEST_F(PageLayersTest, ABackgroundRedrawDrawsCopiesThatAnEditorsLaterChangesDoNotReach)
{
    QYLPDFPageView *pv = openPage();
    ASSERT_TRUE(pv);
    // Holding the queue first keeps the redraw from running until the annotation has been changed
    // below.
    hold.hold(*viewer->renderQueue());
    pv->redrawAnnotationInBackground();
    // The redraw counts as running from the moment it is queued, although its job can't have
    // started yet.
    EXPECT_TRUE(pv->isRenderingInBackground());
    QYLPDFAnnotationPtr square;
    for (const auto &a : pv->page()->orderedGraphicAnnots())
        if (a->type() == QYLAnnotType::Square) square = a;
    ASSERT_TRUE(square);
    // The editor's change after queueing.
    square->setObject(QVariantList { 1, 0, 0 }, QStringLiteral("IC"));
    hold.release();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(pv->isRenderingInBackground());
    // An empty list would pass this loop without a check; the pixel checks after it cover that
    // case.
    for (const auto &d : pv->imageView()->graphicDrawable()) {
        auto a = std::dynamic_pointer_cast<QYLAnnotationDrawable>(d);
        ASSERT_TRUE(a);
        EXPECT_NE(a->annotation(), square) << "the job drew a copy";
    }
    const QColor inSquare = pv->grab().toImage().pixelColor(pv->convertPointFromPage(QPointF(200, 660)).toPoint());
    // The live annotation is now filled with { 1, 0, 0 }, which would give high red and low blue
    // here. Blue shows that the job worked from the state at queueing time.
    EXPECT_LT(inSquare.red(), 60);
    EXPECT_GT(inSquare.blue(), 200) << "the copy taken when queued was drawn";
}

TEST_F(PageLayersTest, ARedrawTheQueueDroppedEndsItsCountAndIsQueuedAgain)
{
    QYLPDFPageView *pv = openPage();
    ASSERT_TRUE(pv);
    // With the list emptied, anything found in it later must have been installed by a redraw.
    pv->imageView()->setGraphicDrawable({});
    hold.hold(*viewer->renderQueue());
    pv->redrawAnnotationInBackground();
    // Already true while the redraw is merely waiting, before anything is cancelled.
    EXPECT_TRUE(pv->hasCancelledLoads());
    EXPECT_EQ(pv->pendingRedraws(), 1);
    // Cancelled while the hold still blocks the queue, so the redraw is dropped before it starts.
    // Releasing first would let it run and install its lists.
    viewer->renderQueue()->cancelAllOperations();
    hold.release();
    ASSERT_TRUE(TestSupport::waitFor([&] {
        QApplication::processEvents();
        return !pv->isRenderingInBackground();
    })) << "a dropped redraw ends its count";
    EXPECT_TRUE(pv->imageView()->graphicDrawable().empty());
    // The view still remembers the dropped redraw and queues it again; only when that one has
    // finished does hasCancelledLoads() turn false.
    pv->requeueCancelledLoads();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(pv->hasCancelledLoads());
    EXPECT_EQ(types(pv->imageView()->graphicDrawable()), QList<int>({ QYLAnnotType::Square, QYLAnnotType::Text }));
    EXPECT_FALSE(pv->isRenderingInBackground());
}

TEST_F(PageLayersTest, ARedrawWhoseTileMovedOnOrWhoseViewWasCancelledInstallsNothing)
{
    QYLPDFPageView *pv = openPage();
    ASSERT_TRUE(pv);
    // Each change is made to the tile after the redraw is queued and before it runs, so the job
    // returns to a tile that differs from the one it was queued for.
    struct Case { const char *name; std::function<void(QYLTiledView *)> change; };
    const QList<Case> cases = {
        { "rect moved by 2", [](QYLTiledView *v) { v->setTileRect(v->tileRect().translated(2, 0)); } },
        { "scale changed", [](QYLTiledView *v) { v->setTileScaleFactor(v->tileScaleFactor() * 2); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Kept so that the end of the loop can put the tile back and the next case starts from the
        // same state.
        const QRectF rect = pv->imageView()->tileRect();
        const double scale = pv->imageView()->tileScaleFactor();
        pv->imageView()->setGraphicDrawable({});
        // A new hold for each case, because a released one stays open. Its block points at this
        // local, so settle() must succeed before the iteration ends.
        QueueHold h;
        h.hold(*viewer->renderQueue());
        pv->redrawAnnotationInBackground();
        c.change(pv->imageView());
        h.release();
        ASSERT_TRUE(settle());
        EXPECT_TRUE(pv->imageView()->graphicDrawable().empty()) << "the stale job installed nothing";
        EXPECT_FALSE(pv->isRenderingInBackground());
        pv->imageView()->setTileRect(rect);
        pv->imageView()->setTileScaleFactor(scale);
    }
    // A rect within one point is the same tile.
    pv->imageView()->setGraphicDrawable({});
    QueueHold h;
    h.hold(*viewer->renderQueue());
    pv->redrawAnnotationInBackground();
    // Half a point is within the tolerance, while the 2 points in the first case are beyond it.
    // The job's result is therefore installed: the square and the note.
    pv->imageView()->setTileRect(pv->imageView()->tileRect().translated(0.5, 0));
    h.release();
    ASSERT_TRUE(settle());
    EXPECT_EQ(pv->imageView()->graphicDrawable().size(), 2u);
}

TEST_F(PageLayersTest, AFreshPageLoadsItsListsOnTheQueueAndThenDraws)
{
    QYLPDFPageView *pv = openPage();
    ASSERT_TRUE(pv);
    // Drops the page's loaded lists, so the next redraw has to load them before it can draw.
    pv->page()->reloadAnnotations();
    ASSERT_FALSE(pv->page()->isLoaded());
    pv->imageView()->setGraphicDrawable({});
    hold.hold(*viewer->renderQueue());
    pv->redrawAnnotationInBackground();
    EXPECT_FALSE(pv->page()->isLoaded()) << "nothing loads on the main thread";
    // The hold still counts as an operation because its block has not returned: one for it and one
    // for the loading.
    EXPECT_EQ(viewer->renderQueue()->operationCount(), 2) << "the hold and the loading job";
    hold.release();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(pv->page()->isLoaded());
    EXPECT_EQ(types(pv->imageView()->graphicDrawable()), QList<int>({ QYLAnnotType::Square, QYLAnnotType::Text }));
    EXPECT_FALSE(pv->isRenderingInBackground());
}

namespace {

// A drawable that notes the thread its last reference went on.
struct ReleaseRecorder : QYLDrawable {
    // Shared with the test, so it outlives the drawable and can be read after the destructor has
    // run. It is atomic because one thread may write it while another reads it.
    std::shared_ptr<std::atomic<QThread *>> releasedOn;
    explicit ReleaseRecorder(std::shared_ptr<std::atomic<QThread *>> on) : releasedOn(std::move(on)) { }
    // Runs on whichever thread drops the last reference. Until then the pointer stays null, which
    // the test reads as not yet freed.
    ~ReleaseRecorder() override { releasedOn->store(QThread::currentThread()); }
    void drawInContext(QYLDrawingContext &) override { }
    bool isDrawBorder() const override { return false; }
};

} // namespace

TEST_F(PageLayersTest, TheDrawablesABackgroundRedrawReplacesAreFreedOffTheMainThreadByTheNextRedraw)
{
    QYLPDFPageView *pv = openPage();
    ASSERT_TRUE(pv);
    auto releasedOn = std::make_shared<std::atomic<QThread *>>(nullptr);
    // The test keeps no reference of its own, so the drawable lives exactly as long as the view's
    // side holds on to it.
    pv->imageView()->setGraphicDrawable({ std::make_shared<ReleaseRecorder>(releasedOn) });
    // Three redraws follow. The first replaces the recorder's list and keeps it; the second frees
    // that list on the queue and keeps the first redraw's list; the third frees that one in turn.
    pv->redrawAnnotationInBackground();
    ASSERT_TRUE(settle());
    EXPECT_EQ(types(pv->imageView()->graphicDrawable()), QList<int>({ QYLAnnotType::Square, QYLAnnotType::Text }));
    EXPECT_EQ(releasedOn->load(), nullptr) << "the install kept the replaced list";
    // A weak pointer watches the square's drawable without keeping it alive, which would spoil the
    // check for its release.
    std::weak_ptr<QYLDrawable> firstSquare = pv->imageView()->graphicDrawable().front();

    pv->redrawAnnotationInBackground();
    ASSERT_TRUE(settle());
    EXPECT_NE(releasedOn->load(), nullptr) << "the next redraw freed it";
    EXPECT_NE(releasedOn->load(), QThread::currentThread()) << "on the render queue, not the main thread";
    EXPECT_FALSE(firstSquare.expired()) << "the list this install replaced waits for the next redraw";
    pv->redrawAnnotationInBackground();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(firstSquare.expired()) << "no more than one replaced list is kept";
    EXPECT_FALSE(pv->isRenderingInBackground());
}

TEST_F(PageLayersTest, TheMarkupLayerOverAnOpaqueTileIsLabelledOpaqueAndShowsTheSamePixels)
{
    QYLPDFPageView *pv = openPage();
    ASSERT_TRUE(pv);
    QYLTiledView *view = pv->imageView();
    // The tile as an opaque image (the page's raster over white), and with alpha.
    const QImage rendered = view->tiledImage();
    ASSERT_FALSE(rendered.isNull());
    // RGB32 has no alpha channel, which is what makes this tile count as opaque.
    QImage tile(rendered.size(), QImage::Format_RGB32);
    // Without the same ratio the drawing below would be scaled: an image of ratio 2 painted on one
    // of ratio 1 would cover only half the width and height.
    tile.setDevicePixelRatio(rendered.devicePixelRatio());
    tile.fill(Qt::white);
    // The temporary painter ends with this statement, so the tile is no longer being painted on
    // when it is copied below.
    QPainter(&tile).drawImage(QPointF(0, 0), rendered);
    const QPoint inHighlight = pv->convertPointFromPage(QPointF(250, 515)).toPoint();
    const QPoint outside = pv->convertPointFromPage(QPointF(500, 300)).toPoint();
    struct Case { const char *name; QImage tile; bool opaque; };
    QImage translucent = tile.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The format already has an alpha channel; the clear pixel makes the content translucent as
    // well. The corner is away from both probe points, so the expected colours are the same in
    // both cases.
    translucent.setPixelColor(0, 0, Qt::transparent);
    const QList<Case> cases = {
        { "opaque tile", tile, true },
        { "the same tile with alpha, one pixel clear", translucent, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The tile is set before the redraw because the markup bitmap checked below is made by
        // that redraw.
        view->setTiledImage(c.tile);
        pv->redrawAnnotationInBackground();
        ASSERT_TRUE(settle());
        const QImage bitmap = view->textMarkupAnnotationLayer()->image();
        ASSERT_FALSE(bitmap.isNull());
        EXPECT_EQ(!bitmap.hasAlphaChannel(), c.opaque);
        const QImage grab = pv->grab().toImage();
        const QColor h = grab.pixelColor(inHighlight), o = grab.pixelColor(outside);
        EXPECT_GT(h.red(), 200);
        EXPECT_GT(h.green(), 200);
        EXPECT_LT(h.blue(), 120) << "the highlight shows";
        EXPECT_GT(o.red(), 240);
        EXPECT_GT(o.blue(), 240) << "the page is white elsewhere";
    }
}

// Annotations another application wrote with appearance streams (a stamp and a free text on an
// upright page; free texts and a file attachment on a page turned by 90 degrees): the grab of
// the page view shows at each probe what Poppler draws there, after the main thread's redraw
// and after a background redraw alike.
TEST_F(PageLayersTest, AppearanceStreamsShowAsPopplerDrawsThemInTheMainThreadsRedrawAndInTheBackgroundRedraw)
{
    UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("outside.pdf"));
    {
        // The file closes at the end of this block, so the whole PDF is on disk before Poppler and
        // the viewer read it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AppearanceFixtures::makePdf());
    }
    // At 72 dpi one pixel is one point, so the upright page of 612 by 792 points gives an image of
    // that many pixels.
    const QImage poppler[2] = { AppearanceFixtures::popplerPage(path, 0, 72, AppPaths::tmp()),
                                AppearanceFixtures::popplerPage(path, 1, 72, AppPaths::tmp()) };
    if (poppler[0].isNull() || poppler[1].isNull()) GTEST_SKIP() << "pdftoppm is needed as the reference";
    viewer = open(entityFor(path), nullptr, 0);
    ASSERT_TRUE(waitReady(viewer));
    for (int page : { 0, 1 }) {
        SCOPED_TRACE(page);
        viewer->gotoPage(page, false);
        QYLPDFPageView *pv = nullptr;
        // The view is fetched anew on each round because it may not exist until the viewer has
        // turned to the page. An empty queue alone would not do here, as it can be empty before
        // the page has loaded.
        ASSERT_TRUE(TestSupport::waitFor([&] {
            QApplication::processEvents();
            pv = viewer->pageViewForPageNumber(page);
            return pv && pv->pageIsLoaded() && pv->firstTimeRenderAnnotation() && viewer->renderQueue()->operationCount() == 0;
        }, 15000));
        // The main thread's redraw comes first and the background one replaces its result, so both
        // are held to the same probes.
        for (const bool background : { false, true }) {
            SCOPED_TRACE(background ? "background redraw" : "main thread's redraw");
            if (background) pv->redrawAnnotationInBackground();
            else pv->redrawAnnotation(nullptr);
            ASSERT_TRUE(settle());
            const QImage grab = pv->grab().toImage().convertToFormat(QImage::Format_RGB32);
            for (const AppearanceFixtures::Probe &probe : AppearanceFixtures::probes()) {
                if (probe.page != page) continue;
                const QPoint at = pv->convertPointFromPage(probe.point).toPoint();
                // Reading a pixel outside the image is invalid, so a probe that misses the grab
                // stops the test.
                ASSERT_TRUE(grab.rect().contains(at)) << probe.what;
                const QPointF px = AppearanceFixtures::popplerPixel(probe.point, 612, 792, page == 1 ? 90 : 0, 72);
                const QRgb reference = poppler[page].pixel(px.toPoint());
                // The reference is checked against the probe's own colour first. Otherwise a probe
                // mapped to the wrong spot, or a faulty reference, could agree with the view by
                // chance.
                EXPECT_TRUE(AppearanceFixtures::near(reference, probe.colour, 8)) << probe.what << " in Poppler's drawing";
                EXPECT_TRUE(AppearanceFixtures::near(grab.pixel(at), reference, 8))
                    << probe.what << ": " << qPrintable(QColor(grab.pixel(at)).name()) << " where Poppler draws "
                    << qPrintable(QColor(reference).name());
            }
        }
    }
}

// ---- paste ------------------------------------------------------------------------------------

namespace {

// Builds the bytes of an annotation as the clipboard would carry them. P, Popup and IRT get dummy
// names only so that a paste has references to remove.
QByteArray squareBody(const QRectF &r, const QString &subtype = QStringLiteral("Square"))
{
    const QYLPDFAnnotationPtr a = QYLPDFAnnotation::create(subtype);
    // Written as two corners, not as a size: QRectF(100, 0, 10, 10) becomes [100 0 110 10].
    a->setObject(QVariantList { r.left(), r.top(), r.right(), r.bottom() }, QStringLiteral("Rect"));
    a->setObject(QVariantList { 0, 0, 1 }, QStringLiteral("C"));
    a->setObject(QYLPDFValue::name(QStringLiteral("x")), QStringLiteral("P"));
    a->setObject(QYLPDFValue::name(QStringLiteral("x")), QStringLiteral("Popup"));
    a->setObject(QYLPDFValue::name(QStringLiteral("x")), QStringLiteral("IRT"));
    return a->cloneAnnotData();
}

std::unique_ptr<QMimeData> mime(const char *type, const QByteArray &body)
{
    auto m = std::make_unique<QMimeData>();
    m->setData(QString::fromLatin1(type), body);
    return m;
}

// Normalized so that corners stored in the opposite order still give a positive width and height.
QRectF rectOf(const QYLPDFAnnotationPtr &a) { return QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect"))).normalized(); }

} // namespace

TEST_F(PageLayersTest, APastedSquareIsCentredOnThePointAndLosesTheOtherDocumentsReferences)
{
    // A square of 100 by 50 centred on (300, 400) has to end up at (250, 375)–(350, 425).
    const auto data = mime(QYLPDFPageView::kAnnotationMimeType, squareBody(QRectF(0, 0, 100, 50)));
    const QList<QYLPDFAnnotationPtr> pasted = QYLPDFPageView::annotationsForPaste(data.get(), QPointF(300, 400));
    ASSERT_EQ(pasted.size(), 1);
    EXPECT_EQ(rectOf(pasted[0]).center(), QPointF(300, 400));
    EXPECT_EQ(pasted[0]->num(), 2147483647);
    EXPECT_EQ(pasted[0]->gen(), 0);
    EXPECT_TRUE(pasted[0]->objectID().isEmpty());
    for (const char *key : { "P", "Popup", "IRT" })
        EXPECT_FALSE(pasted[0]->objectForKey(QString::fromLatin1(key)).isValid()) << key;
}

TEST_F(PageLayersTest, APastedGroupKeepsItsSpacingToTheAnchor)
{
    // The group's last element is its anchor, as a point in text form. Pasting at (50, 50) with
    // the anchor at (0, 0) moves each member by (50, 50), so the left edges 0 and 100 become 50
    // and 150.
    const QVariantList list { squareBody(QRectF(0, 0, 10, 10)), squareBody(QRectF(100, 0, 10, 10)), QStringLiteral("{0, 0}") };
    const auto data = mime(QYLPDFPageView::kAnnotationsMimeType, KeyedArchiver::archivedValue(list));
    const QList<QYLPDFAnnotationPtr> pasted = QYLPDFPageView::annotationsForPaste(data.get(), QPointF(50, 50));
    ASSERT_EQ(pasted.size(), 2);
    EXPECT_EQ(rectOf(pasted[0]), QRectF(50, 50, 10, 10));
    EXPECT_EQ(rectOf(pasted[1]), QRectF(150, 50, 10, 10));
}

TEST_F(PageLayersTest, ClipboardDataThatIsNoCheckedAnnotationPastesNothing)
{
    const QByteArray square = squareBody(QRectF(0, 0, 10, 10));
    struct Case { const char *name; const char *type; QByteArray body; };
    // Some of these are sound but for one point: the last carries a valid square under the wrong
    // type, the widget is well formed but of a subtype that is refused, and the lone group member
    // has no anchor after it. The oversized body is one byte over the limit.
    const QList<Case> cases = {
        { "a one-element group", QYLPDFPageView::kAnnotationsMimeType, KeyedArchiver::archivedValue(QVariantList { square }) },
        { "a truncated body", QYLPDFPageView::kAnnotationMimeType, square.left(square.size() / 2) },
        { "a name, not an annotation object", QYLPDFPageView::kAnnotationMimeType,
          QYLPDFValue::archive(QYLPDFValue::name(QStringLiteral("Square")), QStringLiteral("root")) },
        { "a widget", QYLPDFPageView::kAnnotationMimeType, squareBody(QRectF(0, 0, 10, 10), QStringLiteral("Widget")) },
        { "a NaN anchor", QYLPDFPageView::kAnnotationsMimeType,
          KeyedArchiver::archivedValue(QVariantList { square, QVariantList { std::nan(""), 0.0 } }) },
        { "an oversized body", QYLPDFPageView::kAnnotationMimeType, QByteArray(QYLPDFPageView::kMaxPasteBytes + 1, 'x') },
        { "another type", "text/plain", square },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto data = mime(c.type, c.body);
        EXPECT_TRUE(QYLPDFPageView::annotationsForPaste(data.get(), QPointF(50, 50)).isEmpty());
    }
    // A Rect that is no four finite numbers.
    const QYLPDFAnnotationPtr a = QYLPDFAnnotation::create(QStringLiteral("Square"));
    // There are four numbers, as there should be, but the third is not finite; the rest of the
    // annotation is in order.
    a->setObject(QVariantList { 0, 0, std::nan(""), 1 }, QStringLiteral("Rect"));
    const auto data = mime(QYLPDFPageView::kAnnotationMimeType, a->cloneAnnotData());
    EXPECT_TRUE(QYLPDFPageView::annotationsForPaste(data.get(), QPointF(50, 50)).isEmpty());
}

TEST_F(PageLayersTest, PastingFromTheClipboardAddsTheSquareToThePageAndItsLayer)
{
    QYLPDFPageView *pv = openPage();
    ASSERT_TRUE(pv);
    // The clipboard takes ownership of the data, so the unique pointer gives it up.
    QGuiApplication::clipboard()->setMimeData(mime(QYLPDFPageView::kAnnotationMimeType, squareBody(QRectF(0, 0, 40, 40))).release());
    EXPECT_EQ(pv->pasteAnnotationAtPoint(QPointF(400, 600)), 1);
    // The list is up to date as soon as the paste returns, with no settle(). The new square joins
    // ahead of the note, which stays last.
    EXPECT_EQ(types(pv->imageView()->graphicDrawable()),
              QList<int>({ QYLAnnotType::Square, QYLAnnotType::Square, QYLAnnotType::Text }));
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(pv->pasteAnnotationAtPoint(QPointF(400, 600)), 0) << "an empty clipboard pastes nothing";
}
