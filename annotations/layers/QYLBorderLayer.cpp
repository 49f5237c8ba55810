/*
 * Strokes a dashed outline around drawables that report a border and can paint the drawables
 * themselves over it, each step inside its own saved graphics state so that transform and alpha do
 * not leak into the next.
 */
#include "annotations/layers/QYLBorderLayer.h"

#include "platform/graphics/QYLDrawingContext.h"

#include <QPainter>

QYLBorderLayer::QYLBorderLayer(QWidget *parent) : QYLOverlayLayer(parent) { }

void QYLBorderLayer::drawToContext(QYLDrawingContext &context)
{
    if (!context.isValid()) return;
    context.painter()->setRenderHint(QPainter::Antialiasing);
    for (const std::shared_ptr<QYLDrawable> &d : drawables()) draw(d, context);
    if (m_drawable) draw(m_drawable, context);
}

void QYLBorderLayer::draw(const std::shared_ptr<QYLDrawable> &drawable, QYLDrawingContext &context)
{
    if (!drawable || !context.isValid()) return;
    const double s = scaleFactor() > 0 ? scaleFactor() : 1;
    if (drawable->isDrawBorder()) {
        context.saveGState();
        context.concatCTM(overlayCTM());
        const QPainterPath path = drawable->newDrawBorderPathRef();
        if (!m_useDrableAsBorder && m_fillBoundingBoxColor) {
            context.setFillColor(*m_fillBoundingBoxColor);
            context.fillPath(path);
        }
        // At scale 2 the width is 0.5 and the dashes 2.5, which a transform scaling by 2 brings
        // back to 1 and 5.
        context.setLineWidth(1 / s);
        context.setLineDash(0, { 5 / s, 5 / s });
        context.setStrokeColor(QYLColor::rgb(0, 122 / 255.0, 1));
        // Set after the fill, so only the outline is made translucent.
        context.setAlpha(0.8);
        context.strokePath(path);
        context.restoreGState();
    }
    if (m_useDrableAsBorder) {
        context.saveGState();
        context.concatCTM(overlayCTM());
        drawable->drawInContext(context);
        context.restoreGState();
    }
}
