#pragma once
// The overlay that shows the annotation being edited above a page tile.
//
// QYLEditingOverlayLayer: a transparent child widget at a frame (the tile rectangle, in its
// superview's points) and scale; it draws its overlay image over the whole frame, then its
// drawable under the overlay transform (page space to the overlay's points). With the
// cache on, a drawn bitmap is kept (drawToCache) and shown until clearCache. Its border
// layer is a child of the same size that the editors redisplay on their own.
//
// QYLInkEditingOverlayLayer: the overlay of a new ink annotation. One overlay may be shared
// by every page view of the process (shareOverlay); a page view only adopts it and lets it
// go again, never deletes it.
#include "annotations/QYLAnnotationDrawable.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QTransform>
#include <QWidget>

class QYLEditingOverlayLayer : public QWidget {
    Q_OBJECT
public:
    explicit QYLEditingOverlayLayer(QWidget *parent = nullptr);

    QRectF frame() const { return m_frame; }
    double scale() const { return m_scale; }
    QTransform overlayCTM() const { return m_overlayCTM; }
    virtual void setFrame(const QRectF &frame, double scale, const QTransform &overlayCTM);
    QTransform pageCTM() const { return m_pageCTM; }
    void setPageCTM(const QTransform &ctm) { m_pageCTM = ctm; }

    QYLAnnotationDrawablePtr drawable() const { return m_drawable; }
    virtual void setDrawable(const QYLAnnotationDrawablePtr &drawable);
    QImage overlayImage() const { return m_overlayImage; }
    void setOverlayImage(const QImage &image);

    bool isUseCache() const { return m_useCache; }
    void setUseCache(bool use);
    void clearCache() { m_cache = QImage(); }
    // Draws the overlay into its cache bitmap (with the cache on).
    void drawToCache();
    QImage cacheImage() const { return m_cache; }

    QWidget *borderLayer() const { return m_borderLayer; }
    void redisplay() { update(); }

    // The overlay as a bitmap of its frame at its scale.
    QImage renderedImage() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void drawContent(QPainter &painter) const;

    QRectF m_frame;
    double m_scale = 1;
    QTransform m_overlayCTM;
    QTransform m_pageCTM;
    QYLAnnotationDrawablePtr m_drawable;
    QImage m_overlayImage;
    bool m_useCache = true;
    QImage m_cache;
    QWidget *m_borderLayer = nullptr;
};

#include "annotations/QYLInkEditingOverlayLayer.h"
