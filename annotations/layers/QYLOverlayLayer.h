#pragma once
// QYLOverlayLayer: a transparent child widget over a page tile that draws drawables
// (QYLDrawable, page space) through `overlayCTM` (page space to the layer's points) over an
// optional background image. It takes no input. What it shows is a persistent backing
// image of its bounds at its scale factor: setNeedsDisplay marks it for repainting, and
// the backing is painted again (display) before the widget next paints, or at once by
// displayIfNeeded. renderInContext draws the current backing, so that a drawing may go on
// top of what the layer showed before (QYLEditingOverlayLayer).
//
// The optional cache is a second image of the content (prepareCache, drawToCache); it is off
// by default. Blinking (startAnimating) fades the layer's paint opacity from 1 to 0.2 and
// back, 0.6 s each way, on the platform clock, until stopAnimating. Nothing else animates.
// Main thread only.
#include "widgets/QYLDrawable.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QTransform>
#include <QWidget>
#include <memory>
#include <vector>

class QVariantAnimation;
class QYLDrawingContext;

class QYLOverlayLayer : public QWidget {
    Q_OBJECT
public:
    using DrawableList = std::vector<std::shared_ptr<QYLDrawable>>;

    explicit QYLOverlayLayer(QWidget *parent = nullptr);
    ~QYLOverlayLayer() override;

    // The frame in the superview's points (the owner places the widget), the backing scale
    // and the page-to-layer transform; frees the cache.
    virtual void setFrame(const QRectF &frame, double scale, const QTransform &overlayCTM);
    QRectF frame() const { return m_frame; }
    // The layer's own space: its frame's size at the origin.
    QRectF bounds() const { return QRectF(QPointF(0, 0), m_frame.size()); }

    double scaleFactor() const { return m_scaleFactor; }
    // Also the contents scale.
    void setScaleFactor(double factor);
    double contentsScale() const { return m_contentsScale; }
    // Taken only when it equals scaleFactor; any other value is ignored.
    void setContentScaleFactor(double factor);
    // Kept for the platform's name; the backing's scale.
    double scale() const { return m_scaleFactor; }

    DrawableList drawables() const { return m_drawables; }
    // Replaces the list; the same non-empty list (the same drawables in the same order)
    // changes nothing.
    virtual void setDrawables(DrawableList drawables);
    // YES after setDrawables replaced the list, unless the old and the new list were empty.
    bool hasChange() const { return m_hasChange; }

    QImage overlayImage() const { return m_overlayImage; }
    void setOverlayImage(const QImage &image) { m_overlayImage = image; }
    QTransform overlayCTM() const { return m_overlayCTM; }
    void setOverlayCTM(const QTransform &ctm) { m_overlayCTM = ctm; }
    bool isUseCache() const { return m_useCache; }
    void setUseCache(bool use) { m_useCache = use; }
    double timeStamp() const { return m_timeStamp; }
    void setTimeStamp(double stamp) { m_timeStamp = stamp; }
    QImage cacheImage() const { return m_cacheImage; }
    void setCacheImage(const QImage &image) { m_cacheImage = image; }

    // The content: the overlay image over the bounds, then every drawable under overlayCTM.
    virtual void drawToContext(QYLDrawingContext &context);
    // The cache when it is on and exists, else drawToContext.
    virtual void drawInContext(QYLDrawingContext &context);

    // The cache, a second image of the bounds at the scale factor.
    void prepareCache();
    void clearCache();
    void freeCache();
    void drawToCache();
    bool hasCache() const { return !m_cache.isNull(); }
    bool isCacheEmpty() const { return m_cacheEmpty; }

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_blink != nullptr; }
    // The opacity the backing is painted with (1 unless blinking).
    qreal paintOpacity() const { return m_paintOpacity; }

    // Marks the backing for repainting (and the widget for an update).
    virtual void setNeedsDisplay();
    virtual void setNeedsDisplayInRect(const QRectF &rect);
    bool needsDisplay() const { return m_needsDisplay; }
    // Paints the backing again now: a new image, drawn by drawInContext.
    virtual void display();
    void displayIfNeeded();
    // The last painted backing (null before the first display).
    QImage backing() const { return m_backing; }
    // Draws the current backing, and those of the overlay sublayers, into the bounds.
    virtual void renderInContext(QYLDrawingContext &context);
    // The same, whatever the layer's own bookkeeping.
    void superRenderInContext(QYLDrawingContext &context);
    // The backing as the platform would composite it: this layer's and its sublayers'.
    QImage renderedImage();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // A transparent image of the bounds at the scale factor (null for empty bounds).
    QImage newBackingImage() const;

private:
    void paintBacking();

    bool m_cacheEmpty = true;
    QImage m_cache;
    bool m_useCache = false;
    bool m_hasChange = false;
    QImage m_overlayImage;
    DrawableList m_drawables;
    double m_timeStamp = 0;
    QImage m_cacheImage;
    double m_scaleFactor = 1;
    double m_contentsScale = 1;
    QTransform m_overlayCTM;

    QRectF m_frame;
    QImage m_backing;
    bool m_needsDisplay = true;
    qreal m_paintOpacity = 1;
    QVariantAnimation *m_blink = nullptr;
};
