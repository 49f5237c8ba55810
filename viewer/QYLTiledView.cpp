/*
 * Shows one page's image with bitmaps of the current tile and overlays above it, and keeps them
 * aligned when the view is resized. The setters for the tile, transforms, drawables and tiled
 * image only store state, so they are called before the redraw that should use them. An annotation
 * layer is drawn either at once by its own drawer and then shown, or from a snapshot on a queue,
 * whose bitmap is dropped if the tile has moved on. Frames are kept in logical points and mapped
 * to widget pixels when children are placed.
 */
#include "viewer/QYLTiledView.h"

#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "platform/DeviceProfile.h"
#include "viewer/QYLPageOverlayView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <atomic>
#include <cmath>

namespace {

// Compares position and size separately, each with an inclusive limit: x of 100 against 101 still
// matches, 100 against 101.5 does not.
bool withinOnePoint(const QRectF &a, const QRectF &b)
{
    return std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1 && std::abs(a.width() - b.width()) <= 1
        && std::abs(a.height() - b.height()) <= 1;
}

// The layer lets the page show through and passes mouse events on to it. It gets a drawer of its
// own here because drawToCacheLayerType and displayFromCacheLayerType use imageDrawer() without a
// null check. The parent owns it.
QYLImageView *newLayer(QWidget *parent, const QRectF &frame)
{
    auto *layer = new QYLImageView(parent);
    layer->setAttribute(Qt::WA_TranslucentBackground);
    layer->setAttribute(Qt::WA_TransparentForMouseEvents);
    layer->setImageDrawer(std::make_shared<QYLBitmapImageDrawer>());
    layer->setGeometry(frame.toAlignedRect());
    layer->show();
    return layer;
}

} // namespace

// The markup layer is created first, so the graphic layer lies above it. Widget size and logical
// size start equal, so the frames need no scaling yet.
QYLTiledView::QYLTiledView(const QRectF &frame, QWidget *parent) : QYLImageView(parent), m_logicalSize(frame.size())
{
    setGeometry(frame.toAlignedRect());
    const QRectF bounds(QPointF(0, 0), frame.size());
    m_textMarkupAnnotationLayer = newLayer(this, bounds);
    m_graphicAnnotationLayer = newLayer(this, bounds);
    m_textMarkupFrame = m_graphicFrame = bounds;
    m_tileScaleFactor = DeviceProfile::current().screenScale;
    recomputeTileCTM();
}

// The size is in device-independent units: an image 1200 pixels wide with a pixel ratio of 2 makes
// a view 600 wide. A null image gives an empty logical size, for which the placing methods fall
// back to a scale of 1.
QYLTiledView::QYLTiledView(const QImage &backgroundImage, QWidget *parent)
    : QYLTiledView(QRectF(QPointF(0, 0), backgroundImage.isNull() ? QSizeF() : backgroundImage.deviceIndependentSize()),
                   parent)
{
    m_backgroundImage = backgroundImage;
    setImage(backgroundImage);
}

// QWidget deletes its remaining children when it is destroyed, so the shared overlay has to be
// detached first. Any other overlay stays a child and goes with the view.
QYLTiledView::~QYLTiledView()
{
    // The shared ink overlay outlives every page view.
    if (m_editingOverlayLayer && m_editingOverlayLayer == QYLInkEditingOverlayLayer::shareOverlay())
        m_editingOverlayLayer->setParent(nullptr);
}

// Changes only the ratio between points and widget pixels, not the widget's own size, so the
// children have to be placed again.
void QYLTiledView::setLogicalSize(const QSizeF &size)
{
    m_logicalSize = size;
    placeChildren();
}

void QYLTiledView::setBackgroundImage(const QImage &image)
{
    // Compared before the member is overwritten; setting the same image again then costs no
    // repaint.
    const bool differs = image.cacheKey() != m_backgroundImage.cacheKey() || image.isNull() != m_backgroundImage.isNull();
    m_backgroundImage = image;
    if (differs) setImage(image);
}

void QYLTiledView::setTileScaleFactor(double factor)
{
    m_tileScaleFactor = factor;
    recomputeTileCTM();
}

void QYLTiledView::setTileRect(const QRectF &rect)
{
    m_tileRect = rect;
    recomputeTileCTM();
}

void QYLTiledView::setPageCTM(const QTransform &ctm)
{
    m_pageCTM = ctm;
    recomputeTileCTM();
}

void QYLTiledView::recomputeTileCTM()
{
    // QTransform products apply the left factor first, so a point goes to view points and then to
    // the tile's origin. With the tile at (100, 50), a page point that pageCTM maps to (120, 80)
    // ends at (20, 30).
    m_tileCTM = m_pageCTM * QTransform::fromTranslate(-m_tileRect.x(), -m_tileRect.y());
}

QRectF QYLTiledView::convertRectFromPageRect(const QRectF &rect) const
{
    // Normalized first because a page rectangle may have its corners swapped, which would give a
    // negative width or height.
    return m_pageCTM.mapRect(rect.normalized());
}

// Layers ----------------------------------------------------------------------------------

QYLImageView *QYLTiledView::layerForType(int type) const
{
    if (type == 0) return m_textMarkupAnnotationLayer;
    if (type >= 1 && type <= 3) return m_graphicAnnotationLayer;
    return nullptr;
}

QRectF QYLTiledView::layerFrame(const QWidget *layer) const
{
    if (layer == m_textMarkupAnnotationLayer) return m_textMarkupFrame;
    if (layer == m_graphicAnnotationLayer) return m_graphicFrame;
    // The null tests matter: without them a null argument would equal an empty QPointer, and
    // frame() would be called on nothing.
    if (layer && layer == m_editingOverlayLayer.data()) return m_editingOverlayLayer->frame();
    if (layer && layer == m_widgetView.data()) return m_widgetView->frame();
    return QRectF();
}

void QYLTiledView::placeChild(QWidget *child, const QRectF &frame)
{
    // Zoom is the widget's size over its logical size. With 600 logical points shown 1200 pixels
    // wide the factor is 2, so a frame at x 50 and 100 wide lands at x 100 and is 200 wide. An
    // empty logical size counts as unzoomed.
    const double sx = m_logicalSize.width() > 0 ? width() / m_logicalSize.width() : 1;
    const double sy = m_logicalSize.height() > 0 ? height() / m_logicalSize.height() : 1;
    const QRectF pixels(frame.x() * sx, frame.y() * sy, frame.width() * sx, frame.height() * sy);
    child->setGeometry(pixels.toAlignedRect());
}

void QYLTiledView::placeLayer(QWidget *layer, const QRectF &frame)
{
    // A layer's bitmap is ceil(width x scale) by ceil(height x scale) pixels, the frame's
    // size in whole pixels; the layer is given that size, from the pixel its frame starts in,
    // so that the bitmap lands on it pixel for pixel. Rounding the frame outwards instead
    // makes a frame that starts inside a pixel one pixel larger than its bitmap, which then
    // is stretched smoothly over it on every paint.
    const double sx = m_logicalSize.width() > 0 ? width() / m_logicalSize.width() : 1;
    const double sy = m_logicalSize.height() > 0 ? height() / m_logicalSize.height() : 1;
    // Absorbs floating-point noise: a product of 30.0000000004 would otherwise be rounded up to 31
    // pixels.
    constexpr double slack = 1e-6;
    // Origin and size are rounded independently. At a factor of 2, a frame at x 10.4 and 20.5 wide
    // starts at pixel 20 (from 20.8) and is 41 pixels wide; rounding the rectangle outwards would
    // cover 20 to 62, which is 42.
    const QPoint origin(int(std::floor(frame.x() * sx + slack)), int(std::floor(frame.y() * sy + slack)));
    const QSize size(int(std::ceil(frame.width() * sx - slack)), int(std::ceil(frame.height() * sy - slack)));
    layer->setGeometry(QRect(origin, size.expandedTo(QSize(0, 0))));
}

// Uses each child's remembered frame, not m_tileRect, so a resize between a tile change and its
// redraw keeps old bitmaps where they belong.
void QYLTiledView::placeChildren()
{
    placeLayer(m_textMarkupAnnotationLayer, m_textMarkupFrame);
    placeLayer(m_graphicAnnotationLayer, m_graphicFrame);
    if (m_editingOverlayLayer) placeChild(m_editingOverlayLayer, m_editingOverlayLayer->frame());
    if (m_widgetView) placeChild(m_widgetView, m_widgetView->frame());
}

void QYLTiledView::resizeEvent(QResizeEvent *event)
{
    QYLImageView::resizeEvent(event);
    placeChildren();
}

void QYLTiledView::paintEvent(QPaintEvent *event)
{
    if (image().isNull()) return;
    // An opaque tile over the page image hides it: the page image is painted only where the
    // tile is not.
    QRegion region = event->region();
    const QYLImageView *tile = m_textMarkupAnnotationLayer;
    // Child geometry and the event region are both in this view's coordinates, so they can be
    // subtracted directly. A tile with an alpha channel is not cut out, since the page must show
    // through it.
    if (tile->isVisible() && !tile->image().isNull() && !tile->image().hasAlphaChannel()) region -= tile->geometry();
    if (region.isEmpty()) return;
    QPainter p(this);
    p.setClipRegion(region);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The image is always stretched over the whole widget; the clip alone limits what is painted,
    // so partial repaints line up with earlier ones.
    p.drawImage(QRectF(rect()), image());
}

// Copies the list of shared pointers, which keeps the drawables alive while another thread draws,
// even if the view gets a new list meanwhile. A later change inside a drawable itself is still
// visible to the drawing.
std::optional<QYLTiledView::LayerSnapshot> QYLTiledView::layerSnapshot(int type) const
{
    if (!layerForType(type)) return std::nullopt;
    LayerSnapshot s;
    s.layerType = type;
    s.tileRect = m_tileRect;
    s.scale = m_tileScaleFactor;
    s.tileCTM = m_tileCTM;
    if (type == 0) {
        s.drawables = m_textMarkupDrawable;
        s.tiledImage = m_tiledImage;
    } else {
        s.drawables = m_graphicDrawable;
    }
    return s;
}

QImage QYLTiledView::drawLayerSnapshot(const LayerSnapshot &snapshot)
{
    if (snapshot.drawables.empty()) {
        // The bitmap size the tile needs: 100 by 50 points at scale 2 is 200 by 100 pixels. Only a
        // tiled image of exactly that size can be returned as it is.
        const QSize pixels(int(std::ceil(snapshot.tileRect.width() * snapshot.scale)),
                           int(std::ceil(snapshot.tileRect.height() * snapshot.scale)));
        // Nothing drawn over an opaque tile image that fills the bitmap pixel for pixel: the
        // bitmap is that image (the drawer would copy it unscaled, whatever pixel ratio the
        // image names).
        if (!snapshot.tiledImage.isNull() && !snapshot.tiledImage.hasAlphaChannel() && snapshot.tiledImage.size() == pixels)
            return snapshot.tiledImage;
        // Nothing at all: no bitmap, rather than a transparent one painted over the page.
        if (snapshot.tiledImage.isNull() && snapshot.layerType != 0) return QImage();
    }
    // A drawer local to the call, so concurrent draws share neither each other's drawer nor the
    // layers' ones.
    QYLBitmapImageDrawer drawer;
    drawer.setOverlayImage(snapshot.tiledImage);
    drawer.setDrawables(snapshot.drawables);
    drawer.setSize(snapshot.tileRect.size(), snapshot.scale, snapshot.tileCTM);
    drawer.draw();
    return drawer.cacheImage();
}

// Fills only the drawer's cache; the screen changes with displayFromCacheLayerType. Going through
// the snapshot gives the graphic layer a null overlay image, so no tile image is painted there.
void QYLTiledView::drawToCacheLayerType(int type)
{
    QYLImageView *layer = layerForType(type);
    const std::optional<LayerSnapshot> s = layerSnapshot(type);
    if (!layer || !s) return;
    const std::shared_ptr<QYLBitmapImageDrawer> drawer = layer->imageDrawer();
    drawer->setOverlayImage(s->tiledImage);
    drawer->setDrawables(s->drawables);
    drawer->setSize(s->tileRect.size(), s->scale, s->tileCTM);
    drawer->draw();
}

void QYLTiledView::displayFromCacheLayerType(int type)
{
    QYLImageView *layer = layerForType(type);
    if (!layer) return;
    (layer == m_textMarkupAnnotationLayer ? m_textMarkupFrame : m_graphicFrame) = m_tileRect;
    // The frame is recorded as well as applied, because placeChildren and isRenderedTile read it
    // later.
    placeLayer(layer, m_tileRect);
    layer->setScaleFactor(m_tileScaleFactor);
    layer->setImage(layer->imageDrawer()->cacheImage());
}

bool QYLTiledView::displayLayerSnapshot(const LayerSnapshot &snapshot, const QImage &bitmap)
{
    QYLImageView *layer = layerForType(snapshot.layerType);
    // The scale must match exactly, as the bitmap's pixel size depends on it. The rectangle may be
    // slightly off, and the bitmap is then placed at the current tile, not the snapshot's, so
    // isRenderedTile holds afterwards.
    if (!layer || !withinOnePoint(snapshot.tileRect, m_tileRect) || snapshot.scale != m_tileScaleFactor) return false;
    (layer == m_textMarkupAnnotationLayer ? m_textMarkupFrame : m_graphicFrame) = m_tileRect;
    placeLayer(layer, m_tileRect);
    layer->setScaleFactor(m_tileScaleFactor);
    layer->setImage(bitmap);
    return true;
}

void QYLTiledView::redrawAnnotationLayersInBackground(const DispatchQueuePtr &queue, std::function<void()> done)
{
    // Both snapshots are taken before anything is queued, so the two layers show the same state.
    // Types 0 and 1 both name layers, which makes dereferencing the optionals below valid.
    const std::optional<LayerSnapshot> markup = layerSnapshot(0), graphic = layerSnapshot(1);
    if (!queue) return;
    // The view may be destroyed while the bitmaps are being drawn. The pointer is tested only back
    // on the main thread, where widgets are destroyed.
    QPointer<QYLTiledView> self(this);
    // The two jobs may finish in either order; the one that brings the count from 1 to 0 runs
    // `done`. The count also drops when the view is gone or the bitmap was refused, so `done` does
    // not tell that anything was shown.
    auto remaining = std::make_shared<std::atomic<int>>(2);
    for (const LayerSnapshot &s : { *markup, *graphic }) {
        queue->async([self, s, remaining, done] {
            const QImage bitmap = drawLayerSnapshot(s);
            dispatchMainAsync([self, s, bitmap, remaining, done] {
                if (self) self->displayLayerSnapshot(s, bitmap);
                if (--*remaining == 0 && done) done();
            });
        });
    }
}

void QYLTiledView::redrawMarkupOverlay()
{
    drawToCacheLayerType(0);
    displayFromCacheLayerType(0);
}

void QYLTiledView::redrawGraphicOverlay()
{
    drawToCacheLayerType(1);
    displayFromCacheLayerType(1);
}

// The recorded frame lags behind m_tileRect after setTileRect, so this turns false until the
// markup layer is displayed again.
bool QYLTiledView::isRenderedTile() const
{
    return !m_textMarkupAnnotationLayer->image().isNull() && m_textMarkupFrame == m_tileRect
        && m_textMarkupAnnotationLayer->scaleFactor() == m_tileScaleFactor;
}

// Overlays --------------------------------------------------------------------------------

void QYLTiledView::dropEditingOverlay()
{
    if (!m_editingOverlayLayer) return;
    QYLEditingOverlayLayer *overlay = m_editingOverlayLayer;
    // The member is cleared first; the next redrawEditingOverlay then creates or fetches an
    // overlay instead of using one that is waiting to be deleted.
    m_editingOverlayLayer.clear();
    if (overlay == QYLInkEditingOverlayLayer::shareOverlay()) {
        overlay->hide();
        overlay->setParent(nullptr);
    } else {
        overlay->hide();
        overlay->deleteLater();
    }
}

void QYLTiledView::redrawEditingOverlay(bool borderOnly)
{
    if (!m_editingDrawable) {
        dropEditingOverlay();
        return;
    }
    const QYLPDFAnnotationPtr annotation = m_editingDrawable->annotation();
    if (!m_editingOverlayLayer) {
        QYLEditingOverlayLayer *overlay = nullptr;
        // A new ink annotation uses the shared overlay, which dropEditingOverlay detaches instead
        // of deleting; others get an overlay of their own.
        if (annotation && annotation->type() == QYLAnnotType::Ink && annotation->isNew()) {
            overlay = QYLInkEditingOverlayLayer::shareOverlay();
            if (!overlay) overlay = new QYLInkEditingOverlayLayer();
        } else {
            overlay = new QYLEditingOverlayLayer();
        }
        // Changing a widget's parent hides it, so show() has to come after this.
        overlay->setParent(this);
        overlay->raise();
        overlay->show();
        overlay->setUseCache(false);
        m_editingOverlayLayer = overlay;
    }
    QYLEditingOverlayLayer *overlay = m_editingOverlayLayer;
    // Read before setFrame replaces it; the markup branch below needs the old frame to notice that
    // the tile moved.
    const QRectF noted = overlay->frame();
    overlay->setPageCTM(m_pageCTM);
    overlay->setFrame(m_tileRect, m_tileScaleFactor, m_tileCTM);
    placeChild(overlay, m_tileRect);

    const QYLAnnotationDrawerPtr &drawer = m_editingDrawable->drawer();
    const bool markup = drawer && drawer->isMarkupDrawer() && !(annotation && annotation->isInkHighlighterAnnotation());
    if (markup) {
        // The markup is drawn over a copy of what lies beneath it. The copy is taken when there is
        // none or the tile changed, so repeated redraws on one tile reuse it.
        if (overlay->overlayImage().isNull() || noted != m_tileRect) {
            const QImage below = m_textMarkupAnnotationLayer->image();
            overlay->setOverlayImage(below.isNull() ? m_tiledImage : below);
        }
        overlay->setDrawable(m_editingDrawable);
        // The overlay was raised to the top when created; markup belongs below the graphic
        // annotations.
        overlay->stackUnder(m_graphicAnnotationLayer);
        overlay->redisplay();
        return;
    }
    const bool drawsItself = drawer && drawer->isNeedDisplayInRect(m_tileRect);
    overlay->setDrawable(m_editingDrawable);
    if (drawsItself) return;
    // The cache is refilled before the repaint is requested, so the repaint does not show the old
    // drawing. Overlays attached here start with caching off.
    if (overlay->isUseCache()) {
        overlay->clearCache();
        overlay->drawToCache();
    }
    if (borderOnly) {
        if (overlay->borderLayer()) overlay->borderLayer()->setNeedsDisplay();
    } else {
        overlay->setNeedsDisplay();
    }
}

void QYLTiledView::redrawWidgetOverlay()
{
    // An empty list removes the overlay widget altogether; the next non-empty one creates it
    // again.
    if (m_widgetDrawable.empty()) {
        if (m_widgetView) {
            QYLPageOverlayView *view = m_widgetView;
            m_widgetView.clear();
            view->hide();
            view->deleteLater();
        }
        return;
    }
    if (!m_widgetView) {
        m_widgetView = new QYLPageOverlayView(m_tileRect, this);
        m_widgetView->raise();
        m_widgetView->show();
    }
    m_widgetView->setFrame(m_tileRect);
    placeChild(m_widgetView, m_tileRect);
    m_widgetView->setOverlayCTM(m_tileCTM);
    m_widgetView->setDrawables(m_widgetDrawable);
    // A changed scale is passed on through setScaleFactor; redisplay is called only when the scale
    // is already right.
    if (m_widgetView->scaleFactor() == m_tileScaleFactor) m_widgetView->redisplay();
    else m_widgetView->setScaleFactor(m_tileScaleFactor);
}

// With an empty tile rectangle tileCTM equals pageCTM. The overlays are kept but shrunk to
// nothing, ready for the next tile. Clearing the markup image makes isRenderedTile false and lets
// paintEvent paint the page image there again.
void QYLTiledView::clearTiled()
{
    setTileRect(QRectF());
    if (m_editingOverlayLayer) {
        m_editingOverlayLayer->setFrame(QRectF(), 1, QTransform());
        placeChild(m_editingOverlayLayer, QRectF());
    }
    if (m_widgetView) {
        m_widgetView->setFrame(QRectF());
        placeChild(m_widgetView, QRectF());
    }
    m_textMarkupAnnotationLayer->setImage(QImage());
    m_graphicAnnotationLayer->setImage(QImage());
}
