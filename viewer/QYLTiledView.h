#pragma once
// QYLTiledView: one PDF page in the document viewer. Its own image is the whole page at the
// page view's fitting scale (the background image); above it lie, in this order:
//  - the text-markup layer: a bitmap of the current tile holding the sharp tile image (the
//    tiled image) with the markup annotations drawn over it;
//  - a markup editing overlay, when a text markup is being edited;
//  - the graphic layer: a bitmap of the tile with every other annotation;
//  - any other editing overlay;
//  - the widget overlay with the form widgets.
// Geometry: the view's own coordinates are points of the page as shown unzoomed (the view's
// logical size); the tile rectangle is in them. pageCTM maps page space to them; tileCTM
// maps page space to the tile's own points (pageCTM, then minus the tile's origin).
//
// Layer types: 0 is the text-markup layer; 1, 2 and 3 the graphic layer; others none.
//
// Threads: everything runs on the main thread. A background redraw takes a snapshot of what
// a layer needs on the main thread (layerSnapshot), draws it anywhere with a drawer of its
// own (drawLayerSnapshot, which reads no field of the view), and hands the bitmap back on
// the main thread with that snapshot (displayLayerSnapshot), where it is shown only while
// the tile rectangle (within 1 point) and the tile scale are still the snapshot's.
#include "annotations/layers/QYLAnnotationDrawable.h"
#include "platform/DispatchQueue.h"
#include "widgets/QYLImageView.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QTransform>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QYLEditingOverlayLayer;
class QYLPageOverlayView;

class QYLTiledView : public QYLImageView {
    Q_OBJECT
public:
    using DrawableList = std::vector<std::shared_ptr<QYLDrawable>>;

    // initWithFrame: the view at `frame` (its logical size is the frame's size).
    explicit QYLTiledView(const QRectF &frame, QWidget *parent = nullptr);
    // initWithBackgroundImage: at the origin with the image's size, showing it.
    explicit QYLTiledView(const QImage &backgroundImage, QWidget *parent = nullptr);
    ~QYLTiledView() override;

    QYLImageView *textMarkupAnnotationLayer() const { return m_textMarkupAnnotationLayer; }
    QYLImageView *graphicAnnotationLayer() const { return m_graphicAnnotationLayer; }
    QList<QYLImageView *> annotLayers() const { return { m_textMarkupAnnotationLayer, m_graphicAnnotationLayer }; }
    QYLEditingOverlayLayer *editingLayer() const { return m_editingOverlayLayer; }
    QYLPageOverlayView *widgetView() const { return m_widgetView; }

    QSizeF logicalSize() const { return m_logicalSize; }
    void setLogicalSize(const QSizeF &size);

    QImage backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(const QImage &image);
    QImage tiledImage() const { return m_tiledImage; }
    void setTiledImage(const QImage &image) { m_tiledImage = image; }

    DrawableList graphicDrawable() const { return m_graphicDrawable; }
    void setGraphicDrawable(DrawableList list) { m_graphicDrawable = std::move(list); }
    DrawableList textMarkupDrawable() const { return m_textMarkupDrawable; }
    void setTextMarkupDrawable(DrawableList list) { m_textMarkupDrawable = std::move(list); }
    DrawableList widgetDrawable() const { return m_widgetDrawable; }
    void setWidgetDrawable(DrawableList list) { m_widgetDrawable = std::move(list); }
    QYLAnnotationDrawablePtr editingDrawable() const { return m_editingDrawable; }
    void setEditingDrawable(QYLAnnotationDrawablePtr drawable) { m_editingDrawable = std::move(drawable); }

    double tileScaleFactor() const { return m_tileScaleFactor; }
    void setTileScaleFactor(double factor);
    QRectF tileRect() const { return m_tileRect; }
    void setTileRect(const QRectF &rect);
    QTransform pageCTM() const { return m_pageCTM; }
    void setPageCTM(const QTransform &ctm);
    QTransform tileCTM() const { return m_tileCTM; }

    // The bounding box of a page-space rectangle under pageCTM.
    QRectF convertRectFromPageRect(const QRectF &rect) const;

    // The layer's drawer draws its bitmap of the tile.
    void drawToCacheLayerType(int type);
    // The layer shows its drawer's last bitmap at the tile.
    void displayFromCacheLayerType(int type);
    void redrawMarkupOverlay();
    void redrawGraphicOverlay();
    void redrawEditingOverlay(bool borderOnly = false);
    void redrawWidgetOverlay();
    // Forgets the tile; drawables, tiled and background image stay.
    void clearTiled();
    // The text-markup layer shows a bitmap of the current tile at the current scale.
    bool isRenderedTile() const;

    // Background drawing.
    struct LayerSnapshot {
        int layerType = -1;
        QRectF tileRect;
        double scale = 1;
        QTransform tileCTM;
        DrawableList drawables;
        QImage tiledImage;   // the text-markup layer's background; none for the graphic layer
    };
    // None for a type that names no layer.
    std::optional<LayerSnapshot> layerSnapshot(int type) const;
    // Any thread.
    static QImage drawLayerSnapshot(const LayerSnapshot &snapshot);
    // Shows the bitmap when the tile is still the snapshot's; answers whether it did.
    bool displayLayerSnapshot(const LayerSnapshot &snapshot, const QImage &bitmap);
    // Both annotation layers drawn on `queue` and shown on the main thread; `done` runs on
    // the main thread after both have been handed back.
    void redrawAnnotationLayersInBackground(const DispatchQueuePtr &queue, std::function<void()> done = {});

    // The frame a layer was last given (the view's points).
    QRectF layerFrame(const QWidget *layer) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QYLImageView *layerForType(int type) const;
    void recomputeTileCTM();
    void placeChild(QWidget *child, const QRectF &frame);
    void placeLayer(QWidget *layer, const QRectF &frame);
    void placeChildren();
    void dropEditingOverlay();

    QYLImageView *m_textMarkupAnnotationLayer = nullptr;
    QYLImageView *m_graphicAnnotationLayer = nullptr;
    QPointer<QYLEditingOverlayLayer> m_editingOverlayLayer;
    QPointer<QYLPageOverlayView> m_widgetView;
    QTransform m_tileCTM;
    QImage m_backgroundImage;
    QImage m_tiledImage;
    DrawableList m_graphicDrawable;
    DrawableList m_textMarkupDrawable;
    DrawableList m_widgetDrawable;
    QYLAnnotationDrawablePtr m_editingDrawable;
    double m_tileScaleFactor = 1;
    QRectF m_tileRect;
    QTransform m_pageCTM;

    QSizeF m_logicalSize;
    QRectF m_textMarkupFrame;
    QRectF m_graphicFrame;
};
