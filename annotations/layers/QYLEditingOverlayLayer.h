#pragma once
// QYLEditingOverlayLayer: the overlay of the annotation being edited above a page tile. It
// draws only its drawable when it has one (its list otherwise), over its overlay image; a
// page tile set as tileImage is shown instead. Its border layer (a sublayer covering it)
// outlines the list and the drawable; a second border layer exists between
// showEditingBorderLayer and hideEditingBorderLayer for moves and resizes. A drawable that
// answers YES to isNeedDisplayInRect is drawn on top of what the overlay showed before.
//
// QYLInkEditingOverlayLayer: the overlay of a new ink annotation. One overlay may be shared
// by every page view of the process (shareOverlay); a page view only adopts it and lets it
// go again, never deletes it.
#include "annotations/layers/QYLAnnotationDrawable.h"
#include "annotations/layers/QYLBorderLayer.h"
#include "annotations/layers/QYLOverlayLayer.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QTransform>

class QYLTileImage;

class QYLEditingOverlayLayer : public QYLOverlayLayer {
    Q_OBJECT
public:
    explicit QYLEditingOverlayLayer(QWidget *parent = nullptr);

    // Also gives the border layers the bounds, scale and transform.
    void setFrame(const QRectF &frame, double scale, const QTransform &overlayCTM) override;
    void setDrawables(DrawableList drawables) override;
    void setNeedsDisplay() override;
    void setNeedsDisplayInRect(const QRectF &rect) override;
    void drawToContext(QYLDrawingContext &context) override;
    void drawInContext(QYLDrawingContext &context) override;
    // Draws the current contents unless called from within such a drawing.
    void renderInContext(QYLDrawingContext &context) override;

    QYLAnnotationDrawablePtr drawable() const { return m_drawable; }
    // A different drawable is kept and becomes the border layer's drawable.
    virtual void setDrawable(const QYLAnnotationDrawablePtr &drawable);

    QYLBorderLayer *borderLayer() const { return m_borderLayer; }
    QYLBorderLayer *editingBorderLayer() const { return m_editingBorderLayer; }
    void showEditingBorderLayer();
    void hideEditingBorderLayer();
    void skipBorderLayer();

    std::shared_ptr<QYLTileImage> tileImage() const { return m_tileImage; }
    void setTileImage(std::shared_ptr<QYLTileImage> tile) { m_tileImage = std::move(tile); }
    QImage curImage() const { return m_curImage; }
    void setCurImage(const QImage &image) { m_curImage = image; }
    QTransform pageCTM() const { return m_pageCTM; }
    void setPageCTM(const QTransform &ctm) { m_pageCTM = ctm; }
    bool isDrawBorder() const { return m_drawBorder; }
    void setDrawBorder(bool draw) { m_drawBorder = draw; }

    // Asks for a new backing on the next paint.
    void redisplay() { setNeedsDisplay(); }

private:
    QPointer<QYLBorderLayer> m_borderLayer;
    QYLAnnotationDrawablePtr m_drawable;
    int m_renderDepth = 0;
    bool m_drawBorder = false;
    std::shared_ptr<QYLTileImage> m_tileImage;
    QPointer<QYLBorderLayer> m_editingBorderLayer;
    QImage m_curImage;
    QTransform m_pageCTM;
};

#include "annotations/layers/QYLInkEditingOverlayLayer.h"
