/*
 * Paints one annotation drawable, or the inherited list when none is set, while child border
 * layers draw the outlines. Frame, scale, transform and redraw requests go on to both children, so
 * outline and content stay aligned. The first child also receives each new drawable and list; the
 * second exists only on demand and copies the drawable at its creation. Either child can be
 * absent, so each use is guarded.
 */
#include "annotations/layers/QYLEditingOverlayLayer.h"

#include "model/QYLTileImage.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <QPainter>

namespace {
// The pointer is weak: it owns nothing and turns null when the overlay is destroyed, so
// shareOverlay then returns null.
QPointer<QYLInkEditingOverlayLayer> &sharedInkOverlay()
{
    static QPointer<QYLInkEditingOverlayLayer> overlay;
    return overlay;
}
} // namespace

QYLEditingOverlayLayer::QYLEditingOverlayLayer(QWidget *parent) : QYLOverlayLayer(parent)
{
    m_borderLayer = new QYLBorderLayer(this);
    m_borderLayer->setGeometry(rect());
    m_borderLayer->show();
}

void QYLEditingOverlayLayer::setFrame(const QRectF &frame, double scale, const QTransform &overlayCTM)
{
    QYLOverlayLayer::setFrame(frame, scale, overlayCTM);
    // The border layers are children of this widget, so they are placed by its bounds and not by
    // the frame, which places this layer itself.
    if (m_borderLayer) m_borderLayer->setFrame(bounds(), scale, overlayCTM);
    if (m_editingBorderLayer) m_editingBorderLayer->setFrame(bounds(), scale, overlayCTM);
}

void QYLEditingOverlayLayer::setDrawable(const QYLAnnotationDrawablePtr &drawable)
{
    if (drawable == m_drawable) return;
    m_drawable = drawable;
    if (m_borderLayer) m_borderLayer->setDrawable(drawable);
}

void QYLEditingOverlayLayer::setDrawables(DrawableList drawables)
{
    QYLOverlayLayer::setDrawables(drawables);
    if (m_borderLayer) m_borderLayer->setDrawables(std::move(drawables));
}

void QYLEditingOverlayLayer::setNeedsDisplay()
{
    QYLOverlayLayer::setNeedsDisplay();
    if (m_borderLayer) m_borderLayer->setNeedsDisplay();
    if (m_editingBorderLayer) m_editingBorderLayer->setNeedsDisplay();
}

void QYLEditingOverlayLayer::setNeedsDisplayInRect(const QRectF &rect)
{
    QYLOverlayLayer::setNeedsDisplayInRect(rect);
    if (m_borderLayer) m_borderLayer->setNeedsDisplayInRect(rect);
    if (m_editingBorderLayer) m_editingBorderLayer->setNeedsDisplayInRect(rect);
}

void QYLEditingOverlayLayer::drawToContext(QYLDrawingContext &context)
{
    if (!m_drawable) {
        QYLOverlayLayer::drawToContext(context);
        return;
    }
    if (!context.isValid()) return;
    context.painter()->setRenderHint(QPainter::Antialiasing);
    if (!overlayImage().isNull()) {
        context.saveGState();
        context.drawImageInRect(bounds(), overlayImage());
        context.restoreGState();
    }
    context.saveGState();
    context.concatCTM(overlayCTM());
    m_drawable->drawInContext(context);
    context.restoreGState();
}

void QYLEditingOverlayLayer::drawInContext(QYLDrawingContext &context)
{
    // A tile image replaces all other drawing of this layer, the cache included.
    if (m_tileImage) {
        context.saveGState();
        context.concatCTM(overlayCTM());
        context.drawImage(m_tileImage->tileRect(), *m_tileImage);
        context.restoreGState();
        return;
    }
    if (isUseCache()) {
        QYLOverlayLayer::drawInContext(context);
        return;
    }
    if (m_drawable && m_drawable->isNeedDisplayInRect()) {
        ++m_renderDepth;
        renderInContext(context);
    }
    drawToContext(context);
}

void QYLEditingOverlayLayer::renderInContext(QYLDrawingContext &context)
{
    // The count stops endless recursion: the first pass arrives with 1 and renders, and if that
    // rendering enters drawInContext again, the nested pass arrives with 2 and only resets the
    // count. Either way drawInContext goes on to drawToContext.
    if (m_renderDepth < 2) superRenderInContext(context);
    m_renderDepth = 0;
}

void QYLEditingOverlayLayer::showEditingBorderLayer()
{
    if (m_editingBorderLayer) return;
    auto *layer = new QYLBorderLayer(this);
    // After skipBorderLayer there is no first border layer to copy from, so the layer's own bounds
    // and drawable are used.
    const QRectF frame = m_borderLayer ? m_borderLayer->frame() : bounds();
    layer->setFrame(frame, scaleFactor(), overlayCTM());
    layer->setDrawable(m_borderLayer ? m_borderLayer->drawable() : std::shared_ptr<QYLDrawable>(m_drawable));
    layer->setGeometry(rect());
    layer->show();
    layer->raise();
    m_editingBorderLayer = layer;
}

void QYLEditingOverlayLayer::hideEditingBorderLayer()
{
    if (!m_editingBorderLayer) return;
    QYLBorderLayer *layer = m_editingBorderLayer;
    // The member is cleared before the layer is hidden and deleted, so code that runs meanwhile
    // already finds no layer.
    m_editingBorderLayer.clear();
    layer->hide();
    layer->setParent(nullptr);
    delete layer;
}

void QYLEditingOverlayLayer::skipBorderLayer()
{
    if (!m_borderLayer) return;
    QYLBorderLayer *layer = m_borderLayer;
    m_borderLayer.clear();
    layer->hide();
    layer->setParent(nullptr);
    delete layer;
}

QYLInkEditingOverlayLayer *QYLInkEditingOverlayLayer::shareOverlay()
{
    return sharedInkOverlay().data();
}

void QYLInkEditingOverlayLayer::setShareOverlay(QYLInkEditingOverlayLayer *overlay)
{
    sharedInkOverlay() = overlay;
}
