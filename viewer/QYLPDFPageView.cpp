/*
 * Shows one PDF page in a zooming scroll view, as a whole-page image with a sharper tile and
 * annotation layers over it. Loads and redraws are jobs on the document controller's queue; each
 * result goes back to the main thread, which checks that it is still wanted before installing it.
 * Jobs and view share a RenderState holding the cancel flag, image caches, wanted tile and marks
 * for jobs not yet started, so a job can outlive the view. The wanted tile and the tiled view's
 * rect must be mirrored into that state whenever they change, or jobs judge themselves by old
 * values.
 */
#include "viewer/QYLPDFPageView.h"

#include "annotations/drawers/QYLAppearanceDrawer.h"

#include "foundation/QYLGeometry.h"
#include "foundation/QYLOperationQueue.h"
#include "frame/QYLActivityIndicator.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLForm.h"
#include "model/QYLPDFPage.h"
#include "platform/Clock.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "VUQLib/Common/VUQImageExtra.h"
#include "viewer/QYLPDFDocumentController.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLTiledView.h"
#include "widgets/BBMenuItem.h"

#include "pdfkit/values/QYLIndirectObject.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/KeyedArchiver.h"
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QThread>
#include <chrono>
#include <cmath>

namespace {

// Guards g_renderer, which setTileRenderer may replace while queue threads are reading it in
// renderTile.
std::mutex g_rendererLock;
QYLPDFPageView::TileRenderer g_renderer;

// The tiled view fills its logical host, whose widget the scroll view places and zooms.
class ImageHost : public LogicalView {
public:
    explicit ImageHost(QWidget *parent) : LogicalView(parent) { setObjectName(QStringLiteral("QYLPDFPageViewImageHost")); }
    QWidget *content = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        LogicalView::resizeEvent(event);
        // The content pointer is null until the page view's constructor has built the tiled view,
        // so an earlier resize has nothing to fit.
        if (content) content->setGeometry(rect());
    }
};

bool isFiniteValue(double v) { return std::isfinite(v); }

// Size in points rather than pixels: 1200 x 1600 pixels at device pixel ratio 2 give 600 x 800. A
// null image gives an invalid size, which counts as empty in resizeImage and as unusable in
// scaleBetweenSize.
QSizeF imagePointSize(const QImage &image)
{
    return image.isNull() ? QSizeF() : image.deviceIndependentSize();
}

} // namespace

// ---- rendering seam ---------------------------------------------------------------------------

void QYLPDFPageView::setTileRenderer(TileRenderer renderer)
{
    std::lock_guard<std::mutex> guard(g_rendererLock);
    g_renderer = std::move(renderer);
}

QYLTileImagePtr QYLPDFPageView::renderTile(const std::shared_ptr<QYLPDFPage> &page, const QRectF &rect, double zoom)
{
    TileRenderer renderer;
    {
        // The function is copied under the lock and called after it is released, so a slow render
        // holds up neither other renders nor a change of renderer.
        std::lock_guard<std::mutex> guard(g_rendererLock);
        renderer = g_renderer;
    }
    if (renderer) return renderer(page, rect, zoom);
    return page ? page->newTileImage(rect, zoom) : nullptr;
}

// ---- creation ---------------------------------------------------------------------------------

QYLPDFPageView::QYLPDFPageView(const QRectF &frame, const std::shared_ptr<QYLPDFPage> &page,
                               QYLPDFDocumentController *controller, QWidget *parent)
    : QYLScrollView(parent), m_documentController(controller), m_page(page), m_state(std::make_shared<RenderState>())
{
    // Block-based menu items reach the page view.
    BBMenuItem::installMenuHandlerForObject(this);
    setObjectName(QStringLiteral("QYLPDFPageView"));
    // Without a controller the view still lays itself out, but queue() gives null and no page or
    // tile is loaded.
    if (controller) {
        m_pageTurningType = controller->pageTurningType();
        m_pageViewType = controller->pageViewType();
    }
    m_document = page ? page->document() : nullptr;
    setFrame(frame);

    setShowsScrollIndicators(false);
    setDecelerationRate(kDecelerationRateFast);
    setDelegate(this);
    setDirectionalLockEnabled(true);
    setBouncesZoom(false);
    // Called before the image host exists; at zoom 1 it only sets the zoom limits and returns.
    resetZoomAnimated(false);

    auto *host = new ImageHost(this);
    m_imageHost = host;
    const QRectF pv = pageViewFrame();
    m_imageView = new QYLTiledView(QRectF(QPointF(0, 0), pv.size()), host);
    m_imageView->setObjectName(QStringLiteral("QYLPDFPageViewTiledView"));
    // Tells Qt that the widget paints all its pixels itself, so the area behind it is not erased
    // first.
    m_imageView->setAttribute(Qt::WA_OpaquePaintEvent);
    m_imageView->setAutoFillBackground(true);
    QPalette pal = m_imageView->palette();
    pal.setColor(QPalette::Window, Qt::white);
    m_imageView->setPalette(pal);
    host->content = m_imageView;
    const QSizeF b = bounds().size();
    host->setBoundsSize(pv.size());
    // Centres the page on whole coordinates. A page taller than the view gets a negative top here,
    // for example floor((700 - 1000) / 2) = -150, which the layoutSubviews call below moves to 0.
    host->setFrame(QRectF(std::floor((b.width() - pv.width()) / 2), std::floor((b.height() - pv.height()) / 2), pv.width(),
                          pv.height()));
    m_imageView->setGeometry(host->rect());
    m_imageView->show();
    setContentOffset(QPointF(0, 0));
    setContentSize(pv.size());

    m_loadingView = new QYLActivityIndicator(QYLActivityIndicator::Style::Gray, this);
    m_loadingView->setHidesWhenStopped(true);
    m_loadingView->stopAnimating();
    // Two separate stages: the page counts as loaded when displayImage gets its first image, while
    // the annotation flag turns true after the first finished redraw. The loading indicator
    // normally runs between the two.
    m_pageIsLoaded = false;
    m_firstTimeRenderAnnotation = false;
    layoutSubviews();
    setupTouches();
}

// Jobs may still hold the render state after the view is gone, so they are told to stop through
// it. The flag is set under the lock and the condition is notified so that a job sleeping in
// updateLayoutToFrame cannot check the flag, miss the signal and sleep on.
QYLPDFPageView::~QYLPDFPageView()
{
    m_pageDelegate = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->cancel = true;
        m_state->wake.notify_all();
    }
    setDelegate(nullptr);
}

qint64 QYLPDFPageView::pageNumber() const { return m_page ? m_page->pageNumber() : -1; }

// Null when there is no controller; callers test for this and queue nothing.
std::shared_ptr<QYLOperationQueue> QYLPDFPageView::queue() const
{
    return m_documentController ? m_documentController->renderQueue() : nullptr;
}

QRectF QYLPDFPageView::imageViewFrame() const { return m_imageHost ? m_imageHost->frame() : QRectF(); }

// Says whether the media box can be used for a fit scale. NaN, infinite, zero and negative sizes
// fail, and callers then fall back to the view's own size or a zoom of 1.
bool QYLPDFPageView::hasUsableBox() const
{
    if (!m_page) return false;
    const QRectF box = m_page->pageMediabox();
    return isFiniteValue(box.x()) && isFiniteValue(box.y()) && isFiniteValue(box.width()) && isFiniteValue(box.height()) && box.width() > 0
        && box.height() > 0;
}

// ---- zoom model -------------------------------------------------------------------------------

double QYLPDFPageView::scaleBetweenSize(const QSizeF &source, const QSizeF &target, int pageViewType)
{
    const float sw = float(source.width()), sh = float(source.height());
    const float tw = float(target.width()), th = float(target.height());
    // Written as a negated comparison so that NaN is caught too, since NaN > 0 is false. An
    // unusable source gives scale 1 instead of a division by zero.
    if (!(sw > 0) || !(sh > 0) || !std::isfinite(sw) || !std::isfinite(sh)) return 1;
    if (pageViewType == 1) {
        // Type 1 fits the whole page. The scale is then lowered so that the tighter side ends on a
        // whole number: 500 x 800 into 1000 x 500 gives 0.625, the width 312.5 is cut to 312, and
        // the result is 312 / 500 = 0.624.
        const float s = std::min(tw / sw, th / sh);
        const float a = std::floor(s * sw) / sw;
        const float b = std::floor(s * sh) / sh;
        return double(std::min(a, b));
    }
    // Other types fit the width alone, so the height may exceed the view and scroll. A width of
    // 400 into 500.5 gives floor(500.5) / 400 = 1.25.
    const float s = tw / sw;
    return double(std::floor(s * sw) / sw);
}

// The fit zoom: the page's size at zoom 1 is scaled into the current bounds, so the result changes
// with the view's size. A view of zero width would give scale 0, which is replaced by 1 to keep
// later conversions usable.
double QYLPDFPageView::realZoom() const
{
    if (!hasUsableBox()) return 1;
    const QRectF unit = m_page->convertFromPageRect(m_page->pageMediabox(), 1);
    const double z = scaleBetweenSize(unit.size(), bounds().size(), m_pageViewType);
    return isFiniteValue(z) && z > 0 ? z : 1;
}

// Fit zoom times the delegate's tile scale, for example 1.25 * 2 = 2.5. Rounding to float matters:
// loadPage rounds its zoom the same way, and applyPageImage compares the two for exact equality.
double QYLPDFPageView::virtualZoom() const
{
    const double scale = m_pageDelegate ? m_pageDelegate->tileScaleForPageView(const_cast<QYLPDFPageView *>(this)) : 1;
    return double(float(float(realZoom()) * scale));
}

QRectF QYLPDFPageView::pageViewFrame() const
{
    if (!hasUsableBox()) return QRectF(QPointF(0, 0), bounds().size());
    return m_page->convertFromPageRect(m_page->pageMediabox(), realZoom());
}

// Goes from page to image host at the fit zoom, then from host to this view. The scroll view's
// zoom is not part of the page conversion; it is left to the geometry between host and view.
QPointF QYLPDFPageView::convertPointFromPage(const QPointF &point) const
{
    if (!m_page) return point;
    const QPointF inImage = m_page->convertFromPagePoint(point, realZoom());
    return ViewGeometry::convertPoint(inImage, m_imageHost, this);
}

// Takes the steps of convertPointFromPage in reverse order. Without a page the point comes back
// unchanged.
QPointF QYLPDFPageView::convertPointToPage(const QPointF &point) const
{
    if (!m_page) return point;
    return m_page->convertToPagePoint(ViewGeometry::convertPoint(point, this, m_imageHost), realZoom());
}

QRectF QYLPDFPageView::convertRectFromPage(const QRectF &rect) const
{
    if (!m_page) return rect;
    return ViewGeometry::convertRect(m_page->convertFromPageRect(rect, realZoom()), m_imageHost, this);
}

QRectF QYLPDFPageView::convertRectToPage(const QRectF &rect) const
{
    if (!m_page) return rect;
    return m_page->convertToPageRect(ViewGeometry::convertRect(rect, this, m_imageHost), realZoom());
}

QRectF QYLPDFPageView::tileViewFrame()
{
    return m_pageDelegate ? m_pageDelegate->tileViewFrameForPageView(this) : QRectF();
}

QRectF QYLPDFPageView::tileImageFrame()
{
    return m_pageDelegate ? m_pageDelegate->tileImageFrameForPageView(this) : QRectF();
}

QRectF QYLPDFPageView::toImageView(const QRectF &rect) const { return ViewGeometry::convertRect(rect, this, m_imageHost); }

// Keeps the wanted tile twice: the members for the main thread and the locked copy for jobs. An
// empty rect with scale 0 means that no tile is wanted, which makes results still under way fail
// their checks.
void QYLPDFPageView::setTileFrameAndScale(const QRectF &frame, double scale)
{
    m_tileFrame = frame;
    m_tileScale = scale;
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->tileFrame = frame;
    m_state->tileScale = scale;
}

// The frame may differ by up to one unit from rounding, but the scale must match exactly because
// it is handed through the job unchanged.
bool QYLPDFPageView::tileStillWanted(const QRectF &frame, double scale) const
{
    return QYLRectEqualToRectWithTolerance(frame, m_tileFrame, 1.0) && scale == m_tileScale;
}

// ---- rendering --------------------------------------------------------------------------------

QYLTileImagePtr QYLPDFPageView::cachedRender(const std::shared_ptr<RenderState> &state, const std::shared_ptr<QYLPDFPage> &page,
                                             const QRectF &rect, double zoom, bool pageSlot)
{
    {
        // Each slot holds one image, matched by rect and zoom. The lock covers the lookup and the
        // store but not the render between them, so the main thread can read the cache while a
        // page is being drawn.
        std::lock_guard<std::mutex> guard(state->lock);
        const QYLTileImagePtr &slot = pageSlot ? state->pageImageCache : state->tileImageCache;
        if (slot && slot->isEqualWithRect(rect, zoom)) return slot;
    }
    // Cancellation is tested before the costly render and again after it, so a removed page
    // neither starts new work nor fills the cache. A failed render is not stored, which lets the
    // next request try again.
    if (state->cancel.load()) return nullptr;
    QYLTileImagePtr image = renderTile(page, rect, zoom);
    if (state->cancel.load() || !image || image->isNull()) return nullptr;
    std::lock_guard<std::mutex> guard(state->lock);
    (pageSlot ? state->pageImageCache : state->tileImageCache) = image;
    return image;
}

// Behaves differently by thread: on the main thread it returns a cached image or null and does not
// render, so the interface is not blocked; on any other thread it renders on a cache miss.
QYLTileImagePtr QYLPDFPageView::renderImageWithPageTileFrame(const QRectF &rect, double zoom)
{
    // Compared as floats because zooms passed around here have been rounded to float; a plain
    // double comparison could put a page-zoom image in the tile slot.
    const bool pageSlot = float(zoom) == float(realZoom());
    if (QThread::currentThread() == qApp->thread()) {
        std::lock_guard<std::mutex> guard(m_state->lock);
        const QYLTileImagePtr &slot = pageSlot ? m_state->pageImageCache : m_state->tileImageCache;
        return slot && slot->isEqualWithRect(rect, zoom) ? slot : nullptr;
    }
    return cachedRender(m_state, m_page, rect, zoom, pageSlot);
}

qint64 QYLPDFPageView::cachedBytes() const
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    qint64 bytes = 0;
    if (m_state->pageImageCache) bytes += m_state->pageImageCache->sizeInBytes();
    if (m_state->tileImageCache) bytes += m_state->tileImageCache->sizeInBytes();
    return bytes;
}

// Queues a render of the whole page at the fit zoom. With withTile set, the sharp tile is set up
// from the same result when it arrives.
void QYLPDFPageView::loadPage(bool withTile)
{
    if (m_state->cancel.load()) return;
    if (!hasUsableBox()) {
        // A damaged box gives no fit scale: a white page of the view's size, nothing rendered.
        showPlaceholder(bounds().size());
        return;
    }
    const std::shared_ptr<QYLOperationQueue> q = queue();
    if (!q) return;
    // Rounded through float so that it can equal virtualZoom() exactly when the tile scale is 1.
    const double zoom = double(float(realZoom()));
    const QRectF box = m_page->pageMediabox();
    // The marks record a job that is queued but not started. The job clears them first thing, so a
    // mark still set after the queue was cancelled means the job was dropped, and
    // requeueCancelledLoads asks again. An earlier request for a tile is kept when a later call
    // has none.
    m_state->pageMarkedWithTile = m_state->pageMarkedWithTile.load() || withTile;
    m_state->pageMarked = true;
    const std::shared_ptr<RenderState> state = m_state;
    const std::shared_ptr<QYLPDFPage> page = m_page;
    // Captured so that the document stays alive until the job is done, even if the view is deleted
    // first.
    const std::shared_ptr<QYLPDFDocument> document = m_document;
    // A guarded pointer that turns null when the view is deleted. The job only passes it along; it
    // is tested and used on the main thread.
    QPointer<QYLPDFPageView> self(this);
    q->queueHighPriorityBlock([state, page, document, self, zoom, box, withTile] {
        state->pageMarked = false;
        state->pageMarkedWithTile = false;
        if (state->cancel.load()) return;
        const QYLTileImagePtr image = cachedRender(state, page, box, zoom, true);
        if (state->cancel.load()) return;
        // A null image is passed on as well, since applyPageImage answers a failed render with a
        // placeholder.
        dispatchMainAsync([state, self, image, zoom, withTile] {
            if (!self || state->cancel.load()) return;
            self->applyPageImage(image, zoom, withTile);
        });
        (void)document;
    });
}

// Runs on the main thread with the result of loadPage. The background is installed first because
// displayImage settles the host's size, on which the tile rect set afterwards depends.
void QYLPDFPageView::applyPageImage(const QYLTileImagePtr &image, double zoom, bool withTile)
{
    if (!image || image->isNull()) {
        // The engine could not render the page: a white page; the next loadPage tries again.
        showPlaceholder(pageViewFrame().size());
        return;
    }
    displayImage(image);
    m_imageView->setPageCTM(m_page->pageCTM(realZoom(), 0));
    if (!withTile) return;
    const QRectF tileImage = tileImageFrame();
    m_imageView->setTileRect(tileImage);
    mirrorLayerTile();
    // When the tile has the same zoom as the page image, it is cut out of that image and no second
    // render is needed. At another tile scale, or if the fit zoom changed while the job ran, the
    // crop is skipped.
    if (virtualZoom() == zoom) {
        m_imageView->setTiledImage(VUQExtra::imageByCroppingToRect(*image, tileImage));
        redrawAnnotationInBackground();
    }
}

void QYLPDFPageView::showPlaceholder(const QSizeF &size)
{
    // At least one pixel each way, since a QImage of zero size is null and would show no page at
    // all.
    const QSize pixels = QSizeF(std::max(1.0, size.width()), std::max(1.0, size.height())).toSize();
    QImage white(pixels, QImage::Format_RGB32);
    white.fill(Qt::white);
    m_imageView->setBackgroundImage(white);
    setImageViewSize(size);
    setContentSize(imageViewFrame().size());
    // The indicator is removed here because this path queues no annotation redraw that would end
    // it.
    stopLoadingView();
    layoutSubviews();
}

// Clearing the pointer makes repeated calls harmless; later uses test it first.
void QYLPDFPageView::stopLoadingView()
{
    if (m_loadingView) {
        m_loadingView->stopAnimating();
        m_loadingView->deleteLater();
        m_loadingView = nullptr;
    }
}

// Takes the size as it appears at the current zoom. The host's frame gets that size while its
// bounds and the tiled view get the unzoomed one: at zoom 2, 1200 x 1600 gives bounds of 600 x
// 800. The top left corner is kept, so a layout must follow to centre the page.
void QYLPDFPageView::setImageViewSize(const QSizeF &size)
{
    const double z = zoomScale();
    const QSizeF unzoomed = z > 0 ? size / z : size;
    m_imageHost->setBoundsSize(unzoomed);
    m_imageHost->setFrame(QRectF(m_imageHost->frame().topLeft(), size));
    m_imageView->setLogicalSize(unzoomed);
}

void QYLPDFPageView::displayImage(const QYLTileImagePtr &image)
{
    // Once annotations have been drawn, a new page image needs no indicator. Before that, the
    // first image starts it below, and it runs until finishFirstRedraw.
    if (m_firstTimeRenderAnnotation) stopLoadingView();
    if (!m_pageIsLoaded) {
        // The flag is set before the delegate is told, so the notice goes out once even if the
        // delegate causes another image to be shown.
        m_pageIsLoaded = true;
        if (m_pageDelegate) m_pageDelegate->pageDidLoaded(this);
        if (m_loadingView) m_loadingView->startAnimating();
    }
    m_imageView->setBackgroundImage(*image);
    QSizeF size = imagePointSize(*image) * zoomScale();
    // The fit scale cuts sides to whole numbers, which can leave the image up to a unit short of
    // the view. At zoom 1 such a side is stretched to the view: 999 in a view of 1000 becomes
    // 1000, so no thin gap shows.
    if (zoomScale() == 1) {
        const QSizeF b = bounds().size();
        if (std::abs(size.width() - b.width()) <= 1) size.setWidth(b.width());
        if (std::abs(size.height() - b.height()) <= 1) size.setHeight(b.height());
    }
    setImageViewSize(size);
    resizeImage();
}

// Fits the image already on screen to the current bounds, so a resize has an immediate effect
// without waiting for a render. With no image yet it does nothing.
void QYLPDFPageView::resizeImage()
{
    const QSizeF imageSize = imagePointSize(m_imageView->backgroundImage());
    if (imageSize.isEmpty()) return;
    const double s = scaleBetweenSize(imageSize, bounds().size(), m_pageViewType);
    QSizeF size;
    // A mismatch above a tenth stretches the old image at once and asks for a sharper one: 500
    // wide in a view of 1000 gives scale 2. At or below that the image keeps its own size, as with
    // 950 in 1000, where the scale is about 1.05.
    if (std::abs(s - 1) > 0.1) {
        size = imageSize * s * zoomScale();
        if (const std::shared_ptr<QYLOperationQueue> q = queue(); q && hasUsableBox()) {
            const std::shared_ptr<RenderState> state = m_state;
            QPointer<QYLPDFPageView> self(this);
            // The trip through the queue delays the decision. By the time the main thread block
            // runs, a fitting image may have arrived or the bounds may have changed, so the scale
            // is worked out again and the page is loaded only if it is still off by more than
            // 0.01.
            q->queueHighPriorityBlock([state, self] {
                dispatchMainAsync([state, self] {
                    if (!self || state->cancel.load()) return;
                    const QSizeF current = imagePointSize(self->m_imageView->backgroundImage());
                    const double again = scaleBetweenSize(current, self->bounds().size(), self->m_pageViewType);
                    if (std::abs(again - 1) > 0.01) self->loadPage();
                });
            });
        }
    } else {
        size = imageSize * zoomScale();
    }
    if (zoomScale() == 1) {
        const QSizeF b = bounds().size();
        if (std::abs(size.width() - b.width()) <= 1) size.setWidth(b.width());
        if (std::abs(size.height() - b.height()) <= 1) size.setHeight(b.height());
    }
    setImageViewSize(size);
    setContentSize(imageViewFrame().size());
    // A wish to start at the bottom has to wait until the content height is known. It is carried
    // out once and dropped, even when the content fits the view and there is nothing to scroll.
    if (m_wantScrollBottomWhenPageLoaded) {
        const QSizeF content = contentSize();
        if (content.height() > frame().height())
            setContentOffset(QPointF(contentOffset().x(), content.height() - frame().height()));
        m_wantScrollBottomWhenPageLoaded = false;
    }
    layoutSubviews();
}

// Centres the page along each axis where it is smaller than the view and places it at 0 where it
// is larger, since a negative origin would put part of the page beyond the scroll range. Callers
// run it after changing the host's size.
void QYLPDFPageView::layoutSubviews()
{
    const QSizeF b = bounds().size();
    if (m_loadingView) {
        m_loadingView->move(int(b.width() / 2) - m_loadingView->width() / 2, int(b.height() / 2) - m_loadingView->height() / 2);
        m_loadingView->raise();
    }
    if (!m_imageHost) return;
    QRectF f = m_imageHost->frame();
    f.moveLeft(f.width() < b.width() ? std::floor((b.width() - f.width()) / 2) : 0);
    f.moveTop(f.height() < b.height() ? std::floor((b.height() - f.height()) / 2) : 0);
    // The frame is set only when it differs, so repeated layouts cause no needless geometry
    // changes.
    if (f != m_imageHost->frame()) m_imageHost->setFrame(f);
}

void QYLPDFPageView::resizeEvent(QResizeEvent *event)
{
    QYLScrollView::resizeEvent(event);
    layoutSubviews();
}

// Asks for the sharp tile of the visible part once scrolling or zooming has settled. The request
// passes three checks: here against what is shown, in the job before rendering, and on the main
// thread before installing.
void QYLPDFPageView::loadTile()
{
    if (m_state->cancel.load() || !hasUsableBox()) return;
    const QRectF frame = tileViewFrame();
    const double scale = m_pageDelegate ? m_pageDelegate->tileScaleForPageView(this) : 1;
    const QRectF imageFrame = tileImageFrame();
    // Recorded before the early returns below, so that a queued job for an earlier position finds
    // a different wanted tile and drops out.
    setTileFrameAndScale(frame, scale);
    const QRectF inImage = toImageView(frame);
    // At about scale 1 a tile within 2 units of the present one would look the same, so the old
    // one stays.
    if (scale < 1.01 && QYLRectEqualToRectWithTolerance(inImage, m_imageView->tileRect(), 2.0)) return;
    m_imageView->setTileRect(inImage);
    mirrorLayerTile();
    if (m_imageView->isRenderedTile()) return;
    const std::shared_ptr<QYLOperationQueue> q = queue();
    if (!q || frame.isEmpty()) return;

    const double zoom = virtualZoom();
    // The delegate's image frame is in tile pixels at the virtual zoom, so it is turned back into
    // page coordinates with that same zoom.
    const QRectF pageRect = m_page->convertToPageRect(imageFrame, zoom);
    const bool pageSlot = float(zoom) == float(realZoom());
    m_state->tileMarked = true;
    const std::shared_ptr<RenderState> state = m_state;
    const std::shared_ptr<QYLPDFPage> page = m_page;
    const std::shared_ptr<QYLPDFDocument> document = m_document;
    QPointer<QYLPDFPageView> self(this);
    q->queueHighPriorityBlock([state, page, document, self, frame, scale, zoom, pageRect, pageSlot] {
        state->tileMarked = false;
        if (state->cancel.load()) return;
        {
            std::lock_guard<std::mutex> guard(state->lock);
            // A tile the user has scrolled away from is dropped here, before the expensive render.
            // The job reads the locked copy because the view's members belong to the main thread.
            if (!QYLRectEqualToRectWithTolerance(frame, state->tileFrame, 1.0) || scale != state->tileScale) return;
        }
        const QYLTileImagePtr image = cachedRender(state, page, pageRect, zoom, pageSlot);
        if (!image || state->cancel.load()) return;
        dispatchMainAsync([state, self, image, frame, scale] {
            if (!self || state->cancel.load()) return;
            // The view may have moved on while the tile was rendered. During a zoom or its bounce
            // the host's geometry is changing, so the tile is discarded; the end of the zoom loads
            // a new one.
            if (!self->tileStillWanted(frame, scale) || self->isZooming() || self->isZoomBouncing()) return;
            // Marks the request as fulfilled, so a second result for the same tile is refused.
            self->setTileFrameAndScale(QRectF(), 0);
            // The rect is converted again instead of reusing the one from the request, because a
            // layout may have moved the host in between.
            self->m_imageView->setTileRect(self->toImageView(frame));
            self->mirrorLayerTile();
            if (self->m_editingDrawer && self->m_editingDrawer->drawer()) self->m_editingDrawer->drawer()->reset();
            self->m_imageView->setTiledImage(*image);
            // The annotation layers are drawn for a particular tile rect and scale, so they have
            // to be redone after the tile has changed.
            self->redrawAnnotationInBackground();
        });
        (void)document;
    });
}

// ---- annotation layers ---------------------------------------------------------------------

namespace {

// A form widget as the widget overlay draws it.
class WidgetDrawable : public QYLDrawable {
public:
    explicit WidgetDrawable(QYLFormWidgetPtr widget) : m_widget(std::move(widget)) { }
    void drawInContext(QYLDrawingContext &context) override
    {
        if (m_widget) m_widget->drawInContext(&context);
    }
    bool isDrawBorder() const override { return false; }

private:
    QYLFormWidgetPtr m_widget;
};

// A copy of the annotation, dictionary included, that nothing else changes; taken under the
// page's lock. Only the stamp and free text drawers, and the appearance drawer of the kinds
// the page does not list, draw an appearance stream or a picture (through the kit
// annotation); the other kinds draw from the dictionary, so their copies leave the kit
// annotation out.
QYLPDFAnnotationPtr drawingCopy(const QYLPDFAnnotationPtr &a, const std::shared_ptr<QYLPDFPage> &page)
{
    const QYLDrawerFactory::Kind kind = QYLDrawerFactory::kindForAnnot(*a);
    QYLPDFAnnotationPtr c = a->snapshotCopy(kind == QYLDrawerFactory::Kind::Stamp || kind == QYLDrawerFactory::Kind::FreeText
                                            || kind == QYLDrawerFactory::Kind::None);
    // An annotation that cannot be copied is left out of the layer by the list builders.
    if (!c) return nullptr;
    c->setObjectID(a->objectID());
    c->setNum(a->num());
    c->setGen(a->gen());
    c->setPage(page);
    c->setPageNo(page->pageNumber());
    return c;
}

// Decides the layer: text markup and ink highlighter go to layer 0, everything else to layer 1.
// Null gives false, so callers that take null as a request for all layers test for that
// separately.
bool isMarkupLayerAnnotation(const QYLPDFAnnotationPtr &a)
{
    return a && (a->isMarkupAnnotation() || a->isInkHighlighterAnnotation());
}

} // namespace

// Lists what layer 0 shows. Copies are requested for background drawing, since the live objects
// may change on the main thread meanwhile; synchronous redraws use the live ones.
QList<QYLPDFAnnotationPtr> QYLPDFPageView::markupLayerAnnotations(bool copies) const
{
    QList<QYLPDFAnnotationPtr> list;
    const QYLPDFAnnotationPtr editing = m_editingDrawer ? m_editingDrawer->annotation() : nullptr;
    // Loading waits for the access queue, where a background load waits for the page's
    // lock: the lists are loaded before the lock is taken, and read under it without loading.
    m_page->loadAnnotations();
    auto lock = m_page->annotationLock();
    const QList<QYLPDFAnnotationPtr> source = m_page->loadedMarkupAnnotations();
    list.reserve(source.size());
    for (const QYLPDFAnnotationPtr &a : source) {
        // The annotation being edited is drawn by the editing overlay, so it is left out here to
        // avoid showing it twice.
        if (!a || a == editing) continue;
        if (const QYLPDFAnnotationPtr drawn = copies ? drawingCopy(a, m_page) : a) list << drawn;
    }
    return list;
}

QList<QYLPDFAnnotationPtr> QYLPDFPageView::graphicLayerAnnotations(bool copies) const
{
    QList<QYLPDFAnnotationPtr> list;
    const QYLPDFAnnotationPtr editing = m_editingDrawer ? m_editingDrawer->annotation() : nullptr;
    const bool lasso = editing && editing->type() == QYLAnnotType::LassoInk;
    m_page->loadAnnotations();   // before the lock, as for the markup layer
    auto lock = m_page->annotationLock();
    QList<QYLPDFAnnotationPtr> source = m_page->loadedOrderedGraphicAnnots();
    source += m_page->linkAnnotations();
    source += m_page->appearanceOnlyAnnotations();
    list.reserve(source.size());
    for (const QYLPDFAnnotationPtr &a : source) {
        if (!a || a == editing) continue;
        // While a lasso is being edited, ink annotations are kept off this layer too, not just the
        // edited one.
        if (lasso && a->type() == QYLAnnotType::Ink) continue;
        if (const QYLPDFAnnotationPtr drawn = copies ? drawingCopy(a, m_page) : a) list << drawn;
    }
    return list;
}

// Turns annotations into drawables in the same order. Those without a usable drawer are skipped,
// so the result can be shorter than the input.
std::vector<std::shared_ptr<QYLDrawable>> QYLPDFPageView::drawablesFor(const QList<QYLPDFAnnotationPtr> &annotations)
{
    std::vector<std::shared_ptr<QYLDrawable>> list;
    list.reserve(size_t(annotations.size()));
    for (const QYLPDFAnnotationPtr &a : annotations) {
        QYLAnnotationDrawablePtr d = QYLAnnotationDrawable::forAnnotation(a);
        // A kind the factory has no drawer for is drawn from its appearance stream when it
        // has one (the page hands out only such annotations of the kinds it does not list);
        // without one it draws nothing.
        if (!d && QYLDrawerFactory::kindForAnnot(*a) == QYLDrawerFactory::Kind::None && a->hasAP())
            d = std::make_shared<QYLAnnotationDrawable>(std::make_shared<QYLAppearanceDrawer>(a), a);
        if (!d) continue;
        d->drawer()->setDrawCommentIndicator(true);
        list.push_back(d);
    }
    return list;
}

// Redraws layer 0 at once on the calling thread from the live annotations. With cacheOnly the
// layer goes to the tiled view's cache instead of a redraw of the visible overlay;
// redrawGraphicAnnots does the same for layer 1.
void QYLPDFPageView::redrawTextMarkupAnnots(bool cacheOnly)
{
    m_imageView->setTextMarkupDrawable(drawablesFor(markupLayerAnnotations(false)));
    if (cacheOnly) m_imageView->drawToCacheLayerType(0);
    else m_imageView->redrawMarkupOverlay();
}

void QYLPDFPageView::redrawGraphicAnnots(bool cacheOnly)
{
    m_imageView->setGraphicDrawable(drawablesFor(graphicLayerAnnotations(false)));
    if (cacheOnly) m_imageView->drawToCacheLayerType(1);
    else m_imageView->redrawGraphicOverlay();
}

namespace {

// Shows the page's form widgets (none when the page has none) on the widget overlay.
void showWidgets(QYLTiledView *view, const std::optional<QList<QYLFormWidgetPtr>> &widgets)
{
    QYLTiledView::DrawableList list;
    if (widgets)
        for (const QYLFormWidgetPtr &w : *widgets)
            if (w) list.push_back(std::make_shared<WidgetDrawable>(w));
    view->setWidgetDrawable(std::move(list));
    view->redrawWidgetOverlay();
}

// Keeps the drawables an install took off the layers for the next redraw job to free: a
// page's lists hold a drawer and an annotation copy per annotation, and freeing a thousand
// of them costs milliseconds that the main thread need not spend (nor spend beside a
// background free, which slows its own allocations as much).
void keepForRelease(QYLPDFPageView::RenderState &state, QYLTiledView::DrawableList &&a, QYLTiledView::DrawableList &&b)
{
    if (a.empty() && b.empty()) return;
    std::lock_guard<std::mutex> guard(state.lock);
    std::vector<std::shared_ptr<QYLDrawable>> &kept = state.replacedDrawables;
    // Several installs can happen before the next job collects the list, so later ones are
    // appended and do not replace what is waiting.
    if (kept.empty()) kept = std::move(a);
    else kept.insert(kept.end(), std::make_move_iterator(a.begin()), std::make_move_iterator(a.end()));
    kept.insert(kept.end(), std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()));
}

// A layer bitmap drawn over an opaque tile image covers every pixel with full alpha when the
// drawing kept it so; such a bitmap is labelled opaque (the same pixels: premultiplied ARGB
// with alpha 255 everywhere is RGB32), so that painting it copies rather than blends and the
// page image under it is not painted at all.
void labelOpaque(QImage &bitmap, const QImage &tileImage)
{
    if (bitmap.isNull() || bitmap.format() != QImage::Format_ARGB32_Premultiplied || tileImage.isNull()
        || tileImage.hasAlphaChannel())
        return;
    for (int y = 0; y < bitmap.height(); ++y) {
        // constScanLine is used because scanLine would detach the image and copy all its pixels if
        // they are shared.
        const auto *line = reinterpret_cast<const quint32 *>(bitmap.constScanLine(y));
        quint32 alpha = 0xff000000u;
        // ANDing a row keeps an alpha bit only if all its pixels have it, and the starting value
        // masks the colours out. Pixels with alpha ff and 80 leave 80, so the row fails and the
        // bitmap keeps its alpha format.
        for (int x = 0; x < bitmap.width(); ++x) alpha &= line[x];
        if (alpha != 0xff000000u) return;
    }
    bitmap.reinterpretAsFormat(QImage::Format_RGB32);
}

} // namespace

void QYLPDFPageView::redrawWidgetAnnots()
{
    showWidgets(m_imageView, m_page->getPageWidget());
}

// Redraws synchronously: the one layer the annotation belongs to, or all of them including form
// widgets for null. The editing overlay follows in either case, because starting or ending an edit
// moves an annotation between it and the layers.
void QYLPDFPageView::redrawAnnotation(const QYLPDFAnnotationPtr &annotation)
{
    m_dirty = false;
    if (!annotation) {
        redrawTextMarkupAnnots();
        redrawGraphicAnnots();
        redrawWidgetAnnots();
    } else if (isMarkupLayerAnnotation(annotation)) {
        redrawTextMarkupAnnots();
    } else {
        redrawGraphicAnnots();
    }
    redrawEditingAnnotation();
}

void QYLPDFPageView::redrawEditingAnnotation(bool borderOnly)
{
    m_imageView->setEditingDrawable(m_editingDrawer);
    // Redrawing just the border makes sense only with a drawer. Without one a full redraw is asked
    // for, so that remains of an ended edit disappear.
    m_imageView->redrawEditingOverlay(m_editingDrawer ? borderOnly : false);
}

// Jobs cannot read the widget from their thread, so its tile rect and scale are copied for them.
// Call this after each change to either; otherwise a current redraw is taken for stale or an
// outdated one for current.
void QYLPDFPageView::mirrorLayerTile()
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->layerTileRect = m_imageView->tileRect();
    m_state->layerTileScale = m_imageView->tileScaleFactor();
}

// The main thread's counterpart of the staleness test in the redraw job, reading the widget itself
// and using the same tolerance.
bool QYLPDFPageView::layerTileMatches(const QRectF &rect, float scale) const
{
    return QYLRectEqualToRectWithTolerance(m_imageView->tileRect(), rect, 1.0)
        && float(m_imageView->tileScaleFactor()) == scale;
}

void QYLPDFPageView::finishFirstRedraw()
{
    if (m_firstTimeRenderAnnotation) return;
    stopLoadingView();
    m_firstTimeRenderAnnotation = true;
}

// Draws the layers on the queue and leaves the old ones visible until the new ones are ready.
// Without an edit under way the editing overlay is emptied right away; otherwise it stays until
// the new layers are installed.
void QYLPDFPageView::redrawAnnotationInBackground(const QYLPDFAnnotationPtr &annotation)
{
    m_dirty = false;
    if (!m_editingDrawer) {
        m_imageView->setEditingDrawable(nullptr);
        m_imageView->redrawEditingOverlay();
    }
    queueRedraw(annotation);
}

namespace {
// Ends one pending redraw on the main thread when the last copy of the closure that holds
// it goes away: after the closure ran, or when the queue dropped it unrun.
struct PendingRedraw {
    QPointer<QYLPDFPageView> view;
    std::function<void(QYLPDFPageView *)> end;
    ~PendingRedraw()
    {
        // Both members are moved into locals because this object is gone when the main thread runs
        // the block. The last copy may be released on a queue thread, hence the detour.
        QPointer<QYLPDFPageView> v = view;
        auto e = std::move(end);
        dispatchMainAsync([v, e] {
            if (v) e(v);
        });
    }
};
} // namespace

// Snapshots and annotation copies are taken on the main thread, the drawing runs on the queue, and
// the finished bitmaps are installed on the main thread. Null asks for both layers and the form
// widgets.
void QYLPDFPageView::queueRedraw(const QYLPDFAnnotationPtr &annotation)
{
    const std::shared_ptr<QYLOperationQueue> q = queue();
    if (!q || m_state->cancel.load()) return;
    const std::shared_ptr<RenderState> state = m_state;
    QPointer<QYLPDFPageView> self(this);
    // Counts the redraws under way. The count goes down when the pending object dies, so jobs that
    // are dropped, cancelled or found stale are covered as well as finished ones.
    ++m_pendingRedraws;
    auto pending = std::make_shared<PendingRedraw>();
    pending->view = self;
    pending->end = [](QYLPDFPageView *v) { v->m_pendingRedraws = std::max(0, v->m_pendingRedraws - 1); };
    mirrorLayerTile();
    state->redrawMarked = true;

    if (!m_page->isLoaded()) {
        // The lists are loaded on the queue; the drawing is queued from the main thread once
        // they are there, with copies taken there.
        const std::shared_ptr<QYLPDFPage> page = m_page;
        q->queueHighPriorityBlock([state, self, page, annotation, pending] {
            state->redrawMarked = false;
            if (state->cancel.load()) return;
            page->loadAnnotations();
            if (state->cancel.load()) return;
            (void)page->getPageWidget();
            // Starts over now that the lists are loaded, which takes the path below. This block is
            // posted before the pending object is released, so the second redraw is posted ahead
            // of the end of the first one's count.
            dispatchMainAsync([state, self, annotation] {
                if (!self || state->cancel.load()) return;
                self->queueRedraw(annotation);
            });
        });
        return;
    }

    const bool all = !annotation;
    const bool markupOnly = isMarkupLayerAnnotation(annotation);
    const QRectF tileRect = m_imageView->tileRect();
    const float scale = float(m_imageView->tileScaleFactor());
    // Copies of the listed annotations, taken here; the job makes its drawers from them.
    std::optional<QYLTiledView::LayerSnapshot> markup, graphic;
    QList<QYLPDFAnnotationPtr> markupCopies, graphicCopies;
    if (all || markupOnly) {
        // Copies are made only if the tiled view gives a snapshot to draw into; without one the
        // layer is left as it is.
        markup = m_imageView->layerSnapshot(0);
        if (markup) markupCopies = markupLayerAnnotations(true);
    }
    if (all || !markupOnly) {
        graphic = m_imageView->layerSnapshot(1);
        if (graphic) graphicCopies = graphicLayerAnnotations(true);
    }
    if (markupCopies.isEmpty() && graphicCopies.isEmpty()) {
        // Nothing to draw: the layers are installed now, as the job would install them (a
        // bitmap with nothing drawn over the tile image is that image).
        state->redrawMarked = false;
        if (markup) {
            markup->drawables.clear();
            m_imageView->setTextMarkupDrawable(markup->drawables);
            m_imageView->displayLayerSnapshot(*markup, QYLTiledView::drawLayerSnapshot(*markup));
        }
        if (graphic) {
            graphic->drawables.clear();
            m_imageView->setGraphicDrawable(graphic->drawables);
            m_imageView->displayLayerSnapshot(*graphic, QYLTiledView::drawLayerSnapshot(*graphic));
        }
        if (all) redrawWidgetAnnots();
        redrawEditingAnnotation();
        finishFirstRedraw();
        // No closure took the pending object on this path, so returning releases it and ends the
        // count.
        return;
    }
    const std::shared_ptr<QYLPDFPage> page = m_page;
    q->queueHighPriorityBlock([state, self, page, tileRect, scale, markup, graphic, markupCopies, graphicCopies, all,
                               pending]() mutable {
        state->redrawMarked = false;
        {
            // The replaced drawables are swapped out under the lock and destroyed when the outer
            // block closes, after the lock has been released. Destroying them inside the lock
            // would make the main thread wait.
            std::vector<std::shared_ptr<QYLDrawable>> replaced;
            {
                std::lock_guard<std::mutex> guard(state->lock);
                replaced.swap(state->replacedDrawables);
            }
        }
        // True if the page was removed or the tile has changed since the job was queued. It is
        // asked between the stages so that a long job stops early instead of drawing layers nobody
        // will install.
        auto stale = [&] {
            if (state->cancel.load()) return true;
            std::lock_guard<std::mutex> guard(state->lock);
            return !QYLRectEqualToRectWithTolerance(state->layerTileRect, tileRect, 1.0)
                || float(state->layerTileScale) != scale;
        };
        if (stale()) return;
        QImage markupBitmap, graphicBitmap;
        if (markup) {
            // The drawers are created on this thread and from the copies, so nothing here touches
            // annotations that the main thread may be editing.
            markup->drawables = drawablesFor(markupCopies);
            markupBitmap = QYLTiledView::drawLayerSnapshot(*markup);
        }
        if (stale()) return;
        if (graphic) {
            graphic->drawables = drawablesFor(graphicCopies);
            graphicBitmap = QYLTiledView::drawLayerSnapshot(*graphic);
        }
        if (stale()) return;
        if (markup) labelOpaque(markupBitmap, markup->tiledImage);
        // The widget list is read here: for a page without a form it is asked of the
        // document's access queue every time, a wait the main thread need not make.
        std::optional<QList<QYLFormWidgetPtr>> widgets;
        if (all) widgets = page->getPageWidget();
        if (stale()) return;
        dispatchMainAsync([state, self, tileRect, scale, markup, graphic, markupBitmap, graphicBitmap, all, widgets] {
            if (!self || state->cancel.load()) return;
            // The tile can change between posting this block and running it, so the widget is
            // asked directly once more.
            if (!self->layerTileMatches(tileRect, scale)) return;
            QYLTiledView *view = self->m_imageView;
            QYLTiledView::DrawableList replacedMarkup, replacedGraphic;
            if (markup) {
                // The old list is fetched before it is overwritten. Holding it keeps its drawers
                // alive until keepForRelease hands them to the next job.
                replacedMarkup = view->textMarkupDrawable();
                view->setTextMarkupDrawable(markup->drawables);
                view->displayLayerSnapshot(*markup, markupBitmap);
            }
            if (graphic) {
                replacedGraphic = view->graphicDrawable();
                view->setGraphicDrawable(graphic->drawables);
                view->displayLayerSnapshot(*graphic, graphicBitmap);
            }
            keepForRelease(*state, std::move(replacedMarkup), std::move(replacedGraphic));
            if (all) showWidgets(view, widgets);
            // Redrawn with the drawer of this moment, since an edit may have begun or ended while
            // the job ran.
            self->redrawEditingAnnotation();
            self->finishFirstRedraw();
        });
    });
}

void QYLPDFPageView::flushEditingData()
{
    if (m_formFilling) m_page->updateFormChangeIntoDatabase();
}

void QYLPDFPageView::displayOverlay(const std::vector<std::shared_ptr<QYLDrawable>> &drawables)
{
    // Created on first use as a child of the tiled view, so it moves with the page. Matrix and
    // size are set again on each call because the view may have been resized since the last one.
    if (!m_overlayView) m_overlayView = new QYLPageOverlayView(QRectF(QPointF(), m_imageView->logicalSize()), m_imageView);
    m_overlayView->setOverlayCTM(m_page->pageCTM(realZoom(), 0));
    m_overlayView->setDrawables(drawables);
    m_overlayView->setFrame(QRectF(QPointF(), m_imageView->logicalSize()));
    m_overlayView->setGeometry(m_imageView->rect());
    m_overlayView->raise();
    m_overlayView->show();
    m_overlayView->redisplay();
}

// ---- paste --------------------------------------------------------------------------------

namespace {

bool finite(const QPointF &p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// One archived annotation object, checked: a dictionary of a supported annotation subtype
// (no widget) with a Rect of four finite numbers. A new object of the document, without the
// entries that name objects of the document it came from.
QYLPDFAnnotationPtr pastedAnnotation(const QVariant &body)
{
    // The clipboard can hold anything, so type and size are tested before the data is decoded. Any
    // failed check gives null, which the caller takes as a refusal.
    if (body.typeId() != QMetaType::QByteArray) return nullptr;
    const QByteArray data = body.toByteArray();
    if (data.isEmpty() || data.size() > QYLPDFPageView::kMaxPasteBytes) return nullptr;
    bool ok = false;
    const QVariant v = QYLPDFValue::unarchive(data, &ok);   // the PDF value classes only
    const QYLIndirectObjectPtr object = ok ? QYLPDFValue::indirectObject(v) : nullptr;
    if (!object || QYLPDFValue::isStream(v) || !QYLPDFValue::isDictionary(object->objectData())) return nullptr;
    const QVariant dict = object->objectData();
    const QString subtype = QYLPDFValue::content(QYLPDFValue::entry(dict, QStringLiteral("Subtype")));
    if (subtype.isEmpty() || subtype == QLatin1String("Widget") || !QYLPDFPage::supportedAnnots().contains(subtype))
        return nullptr;
    const QVariant rect = QYLPDFValue::resolved(QYLPDFValue::entry(dict, QStringLiteral("Rect")));
    if (!QYLPDFValue::isArray(rect) || rect.toList().size() != 4) return nullptr;
    for (const QVariant &n : rect.toList())
        if (!QYLPDFValue::isNumber(n) || !std::isfinite(n.toDouble())) return nullptr;
    object->setNum(2147483647);
    object->setGen(0);
    object->setObjectID(QString());
    QYLPDFAnnotationPtr annotation = QYLPDFAnnotation::create(object);
    if (!annotation) return nullptr;
    // In PDF, P names the page, Popup the pop-up annotation and IRT the annotation replied to.
    // Here those references would lead to unrelated objects.
    for (const char *key : { "P", "Popup", "IRT" }) annotation->removeObjectForKey(QString::fromLatin1(key));
    return annotation;
}

// The reference point of a group: "{x, y}" or two numbers, finite.
std::optional<QPointF> anchorPoint(const QVariant &v)
{
    QPointF p;
    if (v.typeId() == QMetaType::QString) {
        // Neither part may contain commas or braces, so exactly two values match: "{12, 30.5}"
        // gives (12, 30.5), while "{1,2,3}" is refused.
        static const QRegularExpression re(QStringLiteral("^\\{\\s*([^,{}]+)\\s*,\\s*([^,{}]+)\\s*\\}$"));
        const QRegularExpressionMatch m = re.match(v.toString());
        bool okx = false, oky = false;
        if (!m.hasMatch()) return std::nullopt;
        p = QPointF(m.captured(1).trimmed().toDouble(&okx), m.captured(2).trimmed().toDouble(&oky));
        if (!okx || !oky) return std::nullopt;
    } else if (v.typeId() == QMetaType::QVariantList && v.toList().size() == 2) {
        const QVariantList l = v.toList();
        if (!QYLPDFValue::isNumber(l[0]) || !QYLPDFValue::isNumber(l[1])) return std::nullopt;
        p = QPointF(l[0].toDouble(), l[1].toDouble());
    } else {
        return std::nullopt;
    }
    if (!finite(p)) return std::nullopt;
    return p;
}

} // namespace

// Builds annotations moved to the given point without adding them to the page. The point is in the
// coordinates of the annotations' Rect. Bad data gives an empty list, and the format for a single
// annotation wins if both are present.
QList<QYLPDFAnnotationPtr> QYLPDFPageView::annotationsForPaste(const QMimeData *data, const QPointF &point)
{
    QList<QYLPDFAnnotationPtr> out;
    if (!data || !finite(point)) return out;
    const QString one = QString::fromLatin1(kAnnotationMimeType), many = QString::fromLatin1(kAnnotationsMimeType);
    auto moved = [](const QYLPDFAnnotationPtr &a, const QPointF &delta) {
        const QYLAnnotationDrawerPtr drawer = QYLDrawerFactory::drawerForAnnot(a);
        if (drawer) drawer->translateAnnotationByDelta(delta);
        return drawer != nullptr;
    };
    if (data->hasFormat(one)) {
        const QYLPDFAnnotationPtr a = pastedAnnotation(data->data(one));
        if (!a) return out;
        const QYLAnnotationDrawerPtr drawer = QYLDrawerFactory::drawerForAnnot(a);
        if (!drawer) return out;
        const QPointF centre = drawer->Rect().normalized().center();
        if (!finite(centre)) return out;
        // Puts the centre on the point: a centre at (100, 200) pasted at (150, 180) moves by (50,
        // -20).
        drawer->translateAnnotationByDelta(point - centre);
        out << a;
        return out;
    }
    if (!data->hasFormat(many)) return out;
    const QByteArray body = data->data(many);
    if (body.isEmpty() || body.size() > kMaxPasteBytes) return out;
    bool ok = false;
    const QVariant v = KeyedUnarchiver::unarchivedValue(body, {}, &ok);   // plain values only
    if (!ok || v.typeId() != QMetaType::QVariantList) return out;
    const QVariantList list = v.toList();
    // The last entry is the group's anchor, so a usable list has at least one annotation before
    // it.
    if (list.size() < 2) return out;
    const std::optional<QPointF> anchor = anchorPoint(list.last());
    if (!anchor) return out;
    QList<QYLPDFAnnotationPtr> group;
    for (qsizetype i = 0; i + 1 < list.size(); ++i) {
        const QYLPDFAnnotationPtr a = pastedAnnotation(list[i]);
        // All members move by the same distance, which keeps their arrangement: anchor (10, 10)
        // pasted at (110, 60) shifts each by (100, 50). The results gather in a separate list, so
        // a bad member leaves the returned one empty.
        if (!a || !moved(a, point - *anchor)) return out;   // all or nothing
        group << a;
    }
    return group;
}

// Returns how many annotations the page accepted, which can be fewer than the clipboard held.
// Unlike the decoding of a group, adding is not all or nothing.
int QYLPDFPageView::pasteAnnotationAtPoint(const QPointF &point)
{
    const QList<QYLPDFAnnotationPtr> annotations = annotationsForPaste(QGuiApplication::clipboard()->mimeData(), point);
    int added = 0;
    for (const QYLPDFAnnotationPtr &a : annotations) {
        // A sound copied from another document (or one whose audio is gone) names a stream
        // this document cannot read: it would paste as a sound that never plays.
        if (a->subtypeName() == QLatin1String("Sound")) {
            const QYLIndirectObjectPtr sound = QYLPDFValue::indirectObject(a->objectForKey(QStringLiteral("Sound")));
            if (!sound || m_page->extractStreamData(sound).isEmpty()) continue;
        }
        if (!m_page->addAnnotation(a)) continue;
        ++added;
        // Undo is registered only after the page has taken the annotation, so there is no undo
        // step for a paste that did not happen.
        if (m_documentController) m_documentController->pageViewRegisterUndoForAddMySignatureAction(this, a);
        redrawAnnotation(a);
    }
    return added;
}

void QYLPDFPageView::removeOverlay()
{
    if (!m_overlayView) return;
    QYLPageOverlayView *v = m_overlayView;
    // Cleared before the deferred delete, so a displayOverlay call in the meantime creates a new
    // overlay and does not reuse the dying one.
    m_overlayView.clear();
    v->hide();
    v->deleteLater();
}

// Asks again for work whose jobs were dropped by a cancelled queue. A mark that is still set shows
// that its job did not start; exchange reads and clears it in one step, so the same loss is not
// handled twice.
void QYLPDFPageView::requeueCancelledLoads()
{
    if (m_state->cancel.load()) return;
    if (m_state->pageMarked.exchange(false)) {
        const bool withTile = m_state->pageMarkedWithTile.exchange(false);
        loadPage(withTile);
    }
    // Taken and cleared in either case. When the tile is requested again its installation redraws
    // the annotations anyway, so a separate redraw is needed only without a lost tile.
    const bool redraw = m_state->redrawMarked.exchange(false);
    if (m_state->tileMarked.exchange(false)) {
        // The tiled view's rect already names the cancelled tile; ask again from scratch.
        setTileFrameAndScale(QRectF(), 0);
        m_imageView->clearTiled();
        mirrorLayerTile();
        loadTile();
    } else if (redraw) {
        // A redraw dropped unrun: the kept tile would show bare.
        redrawAnnotationInBackground();
    }
}

// ---- layout change, zoom reset ----------------------------------------------------------------

void QYLPDFPageView::updateLayoutToFrame(const QRectF &newFrame, double animationDuration, bool renderAnnotation)
{
    const QPointF offset = contentOffset();
    // The old fit zoom has to be read before the frame changes, because realZoom() depends on the
    // bounds.
    const double r0 = realZoom();
    setFrame(newFrame);
    // The tile was cut for the old size, so both it and any request under way are dropped before
    // the page image is refitted.
    setTileFrameAndScale(QRectF(), 0);
    m_imageView->clearTiled();
    mirrorLayerTile();
    resizeImage();
    const double k = (r0 == 0 || !isFiniteValue(r0)) ? 1 : realZoom() / r0;
    // The offset grows with the page, so the same spot stays in view: going from fit zoom 1.0 to
    // 1.5 turns an offset of 400 into 600.
    QPointF o = offset * k;
    const QSizeF b = bounds().size();
    const QRectF image = imageViewFrame();
    // Pulls the offset back to the image's far edge first and raises negatives to 0 afterwards.
    // The order matters for an image smaller than the view: with bottom 900, height 1000 and
    // offset 50 the first step gives -100, and the second makes it 0.
    if (o.x() + b.width() > image.right()) o.rx() -= o.x() + b.width() - image.right();
    if (o.y() + b.height() > image.bottom()) o.ry() -= o.y() + b.height() - image.bottom();
    if (o.x() < 0 || !isFiniteValue(o.x())) o.setX(0);
    if (o.y() < 0 || image.height() < b.height() || !isFiniteValue(o.y())) o.setY(0);
    setContentOffset(o, false);

    if (!renderAnnotation) return;
    const std::shared_ptr<QYLOperationQueue> q = queue();
    if (!q) return;
    const std::shared_ptr<RenderState> state = m_state;
    QPointer<QYLPDFPageView> self(this);
    // The duration is in seconds; 0.25 becomes 250 ms.
    const int waitMs = animationDuration > 0 ? int(std::lround(animationDuration * 1000)) : 0;
    q->queueHighPriorityBlock([state, self, waitMs] {
        if (waitMs > 0) {
            // The wait is measured on the platform clock, which lives on the main thread;
            // removal of the page view ends it early.
            auto done = std::make_shared<std::atomic<bool>>(false);
            dispatchMainAsync([state, done, waitMs] {
                ClockTimer::singleShot(waitMs, qApp, [state, done] {
                    // Set under the lock that the waiting job uses for its check, so the signal
                    // cannot fall between that check and the start of its sleep.
                    std::lock_guard<std::mutex> guard(state->lock);
                    *done = true;
                    state->wake.notify_all();
                });
            });
            std::unique_lock<std::mutex> guard(state->lock);
            // The extra ten seconds are an upper limit in case the main thread does not get to the
            // timer: a 250 ms animation waits at most 10.25 s. The lock is released while waiting.
            state->wake.wait_for(guard, std::chrono::milliseconds(waitMs) + std::chrono::seconds(10),
                                 [&] { return done->load() || state->cancel.load(); });
        }
        dispatchMainAsync([state, self] {
            if (!self || state->cancel.load()) return;
            self->showActionMenuInSelectionArea();
            // Treats the finished layout change like the end of a scroll, which loads the tile for
            // the new position and tells the delegate.
            self->scrollViewDidEndDecelerating(self);
        });
    });
}

void QYLPDFPageView::resetZoomAnimated(bool animated)
{
    if (isLockZoom()) return;
    setMinimumZoomScale(1);
    setMaximumZoomScale(10);
    if (zoomScale() == 1) return;
    // A tile requested for the old zoom must not be installed after the reset.
    setTileFrameAndScale(QRectF(), 0);
    setZoomScale(1, animated);
    const std::shared_ptr<QYLOperationQueue> q = queue();
    if (!q) return;
    const std::shared_ptr<RenderState> state = m_state;
    QPointer<QYLPDFPageView> self(this);
    q->queueHighPriorityBlock([state, self] {
        dispatchMainAsync([state, self] {
            if (!self || state->cancel.load()) return;
            // Runs the end-of-zoom steps with scale 1, so the tile scale factor is brought back
            // and a new tile is loaded.
            self->scrollViewDidEndZooming(self, self->m_imageHost, 1);
        });
    });
}

void QYLPDFPageView::scrollsToBottom()
{
    // Positive only if the content is taller than the view: 1600 in 1000 scrolls to 600. Content
    // that fits is left where it is.
    const double y = contentSize().height() - frame().height();
    if (y > 0 && y != contentOffset().y()) setContentOffset(QPointF(contentOffset().x(), y));
}

// ---- own scroll events ------------------------------------------------------------------------

QObject *QYLPDFPageView::viewForZoomingInScrollView(ZoomScrollView *) { return m_imageHost; }

void QYLPDFPageView::scrollViewWillBeginZooming(ZoomScrollView *, QObject *view)
{
    const double h = ViewGeometry::geometryOf(view).frame.height();
    // Remembers how much taller the content is than the page, to be added back after the zoom.
    // With content 1100 and page 1000 it is 100, so content of 2000 afterwards becomes 2100.
    m_delta = std::max(0.0, contentSize().height() - h);
    // Results that arrive during the zoom would have been made for the old scale, so the wanted
    // tile is withdrawn.
    setTileFrameAndScale(QRectF(), 0);
    if (m_pageDelegate) m_pageDelegate->pageViewWillBeginZooming(this);
}

void QYLPDFPageView::scrollViewDidZoom(ZoomScrollView *)
{
    if (m_imageView && m_imageHost) m_imageView->setLogicalSize(m_imageHost->bounds().size());
    layoutSubviews();
    if (m_pageDelegate) m_pageDelegate->pageViewDidZoom(this);
}

// Stays set until scrolling has come to rest, so that a zoom ending during a drag does not load a
// tile that is about to move.
void QYLPDFPageView::scrollViewWillBeginDragging(ZoomScrollView *) { m_isDragging = true; }

void QYLPDFPageView::scrollViewDidEndDragging(ZoomScrollView *view, bool willDecelerate)
{
    // Without deceleration no later event reports the end of the scroll, so the final steps are
    // run from here.
    if (!willDecelerate) scrollViewDidEndDecelerating(view);
}

// Common end point of drags and layout changes. The flag is cleared first, then the tile for the
// resting position is loaded.
void QYLPDFPageView::scrollViewDidEndDecelerating(ZoomScrollView *)
{
    m_isDragging = false;
    loadTile();
    showActionMenuInSelectionArea();
    layoutSubviews();
    if (m_pageDelegate) m_pageDelegate->pageViewDidEndScrolling(this);
}

void QYLPDFPageView::scrollViewDidEndScrollingAnimation(ZoomScrollView *)
{
    loadTile();
    showActionMenuInSelectionArea();
}

void QYLPDFPageView::scrollViewDidScrollToTop(ZoomScrollView *)
{
    loadTile();
    showActionMenuInSelectionArea();
}

void QYLPDFPageView::scrollViewDidEndZooming(ZoomScrollView *, QObject *, double scale)
{
    QSizeF content = contentSize();
    content.setHeight(content.height() + m_delta);
    setContentSize(content);
    // Reset so that another end-of-zoom call without a matching start, as resetZoomAnimated makes,
    // does not add the height a second time.
    m_delta = 0;
    const double screen = DeviceProfile::current().screenScale;
    // Pixels per unit for the layers: screen scale 2 at zoom 1.5 gives 3. The new value is
    // mirrored right after, and redraw jobs made for the old scale become stale.
    m_imageView->setTileScaleFactor(double(float(screen * scale)));
    mirrorLayerTile();
    // While a drag is still going, the tile is left to the end of that drag.
    if (!m_isDragging) {
        loadTile();
        showActionMenuInSelectionArea();
    }
    if (m_pageDelegate) m_pageDelegate->pageViewDidEndZooming(this);
}

// ---- removal ----------------------------------------------------------------------------------

void QYLPDFPageView::removeFromSuperview()
{
    {
        // Cancel is set before the queue is emptied, so a job already running stops at its next
        // check, and one sleeping in updateLayoutToFrame is woken to see it.
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->cancel = true;
        m_state->wake.notify_all();
    }
    // The queue comes from the document controller, so jobs that other page views put on it are
    // dropped too; requeueCancelledLoads is how such a view recovers.
    if (const std::shared_ptr<QYLOperationQueue> q = queue()) q->cancelAllOperations();
    setDelegate(nullptr);
    // The edit menu shown over this page (a selection's, a link's, the long-press menu) goes
    // with it and does not come back.
    m_wantShowMenuWhenHide = false;
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    // The menu controller is shared, so it is hidden only when it is showing for this view.
    if (menu.isShownFor(this)) menu.setMenuVisible(false, false);
    hide();
    setParent(nullptr);
    // Deleted from the event loop and not here, because this call may come from one of the view's
    // own handlers, which still has to return.
    deleteLater();
}

QYLPageOverlayView *QYLPDFPageView::overlayView() const { return m_overlayView.data(); }
