/*
 * Draws overlay content into an off-screen backing image, which the widget's paint then only
 * copies to the screen. setNeedsDisplay raises a flag; the next paint or displayIfNeeded rebuilds
 * the backing through drawInContext, which uses the cache or calls drawToContext. Setting the
 * frame, drawables or overlay image here does not raise the flag, so the caller has to ask for the
 * repaint.
 */
#include "annotations/layers/QYLOverlayLayer.h"

#include "platform/graphics/QYLDrawingContext.h"

#include <QGuiApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QVariantAnimation>
#include <cmath>

namespace {
double mainScreenScale()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}
} // namespace

QYLOverlayLayer::QYLOverlayLayer(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setScaleFactor(mainScreenScale());
}

QYLOverlayLayer::~QYLOverlayLayer()
{
    // Ends the blink while the layer is still whole, so no further value reaches its update.
    stopAnimating();
    freeCache();
}

void QYLOverlayLayer::setFrame(const QRectF &frame, double scale, const QTransform &overlayCTM)
{
    setScaleFactor(scale);
    m_overlayCTM = overlayCTM;
    m_frame = frame;
    // The cache was drawn for the old size and transform. The backing is kept, and paintEvent
    // stretches it over the widget until the next display.
    freeCache();
}

void QYLOverlayLayer::setScaleFactor(double factor)
{
    m_scaleFactor = factor;
    m_contentsScale = factor;
}

void QYLOverlayLayer::setContentScaleFactor(double factor)
{
    if (factor == m_scaleFactor) m_contentsScale = factor;
}

void QYLOverlayLayer::setDrawables(DrawableList drawables)
{
    // The same drawables again change nothing; an empty list replacing an empty one
    // reports no change.
    if (!drawables.empty() && drawables == m_drawables) return;
    // Has to be worked out before the move below, while the old list is still there. The early
    // return above leaves the flag as it was.
    m_hasChange = !(m_drawables.empty() && drawables.empty());
    m_drawables = std::move(drawables);
}

void QYLOverlayLayer::drawToContext(QYLDrawingContext &context)
{
    if (!context.isValid()) return;
    context.painter()->setRenderHint(QPainter::Antialiasing);
    if (!m_overlayImage.isNull()) {
        context.saveGState();
        context.drawImageInRect(bounds(), m_overlayImage);
        context.restoreGState();
    }
    context.saveGState();
    // The overlay image was placed in layer points; only the drawables are in page space and need
    // the transform.
    context.concatCTM(m_overlayCTM);
    for (const std::shared_ptr<QYLDrawable> &drawable : m_drawables)
        if (drawable) drawable->drawInContext(context);
    context.restoreGState();
}

void QYLOverlayLayer::drawInContext(QYLDrawingContext &context)
{
    // A cache that was prepared but not yet filled counts as present and is drawn as it is,
    // transparent; call drawToCache before relying on it.
    if (m_useCache && hasCache()) {
        context.drawImageInRect(bounds(), m_cache);
        return;
    }
    drawToContext(context);
}

QImage QYLOverlayLayer::newBackingImage() const
{
    // A scale that is zero, negative or not finite counts as 1. Sizes round up so that no edge is
    // cut off: 100.3 points at scale 2 need 201 pixels.
    const double s = m_scaleFactor > 0 && std::isfinite(m_scaleFactor) ? m_scaleFactor : 1;
    const double w = std::ceil(m_frame.width() * s), h = std::ceil(m_frame.height() * s);
    // Empty bounds, or a size no image can have, have no backing.
    if (!(w >= 1) || !(h >= 1) || w > 16384 || h > 16384) return QImage();
    QImage image(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    // With the ratio set, painters on this image work in points, the same units as bounds().
    image.setDevicePixelRatio(s);
    image.fill(Qt::transparent);
    return image;
}

void QYLOverlayLayer::prepareCache()
{
    freeCache();
    m_cache = newBackingImage();
    m_cacheEmpty = true;
}

void QYLOverlayLayer::clearCache()
{
    // A cache nothing was drawn into is kept, which saves an allocation.
    if (!hasCache() || m_cacheEmpty) return;
    m_cache = newBackingImage();
    m_cacheEmpty = true;
}

void QYLOverlayLayer::freeCache()
{
    if (hasCache()) m_cache = QImage();
    m_cacheEmpty = true;
}

void QYLOverlayLayer::drawToCache()
{
    if (!hasCache()) return;
    m_cacheEmpty = false;
    QPainter painter(&m_cache);
    QYLDrawingContext context(&painter, m_frame.size());
    // Calls drawToContext rather than drawInContext, which could draw the cache into itself. The
    // old content is not wiped first; clearCache does that.
    drawToContext(context);
}

void QYLOverlayLayer::startAnimating()
{
    if (m_blink) m_blink->stop();
    else m_blink = new QVariantAnimation(this);
    m_blink->setStartValue(1.0);
    m_blink->setKeyValueAt(0.5, 0.2);
    m_blink->setEndValue(1.0);
    m_blink->setDuration(1200);
    m_blink->setEasingCurve(QEasingCurve::Linear);
    m_blink->setLoopCount(-1);
    connect(m_blink, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_paintOpacity = value.toDouble();
        update();
    });
    m_blink->start();
}

void QYLOverlayLayer::stopAnimating()
{
    if (!m_blink) return;
    m_blink->stop();
    delete m_blink;
    m_blink = nullptr;
    // The blink may stop in mid fade, for example at 0.6 after 300 ms, so full opacity is put
    // back.
    m_paintOpacity = 1;
    update();
}

void QYLOverlayLayer::setNeedsDisplay()
{
    m_needsDisplay = true;
    update();
}

// The rectangle is ignored, because the backing is always painted as a whole.
void QYLOverlayLayer::setNeedsDisplayInRect(const QRectF &)
{
    setNeedsDisplay();
}

void QYLOverlayLayer::paintBacking()
{
    // Lowered before drawing, so that a request made by the drawing itself stays set for the next
    // paint.
    m_needsDisplay = false;
    QImage image = newBackingImage();
    if (!image.isNull()) {
        QPainter painter(&image);
        QYLDrawingContext context(&painter, m_frame.size());
        drawInContext(context);
    }
    // Until this point m_backing still holds the previous picture, which lets a drawing in
    // progress render what was shown before. An empty frame ends with a null backing.
    m_backing = image;
}

void QYLOverlayLayer::display()
{
    paintBacking();
    update();
}

void QYLOverlayLayer::displayIfNeeded()
{
    if (m_needsDisplay) display();
}

void QYLOverlayLayer::superRenderInContext(QYLDrawingContext &context)
{
    if (!context.isValid()) return;
    if (!m_backing.isNull()) context.drawImageInRect(bounds(), m_backing);
    // Covers direct children only, and only from their existing backings; nothing is repainted
    // here.
    for (QObject *child : children()) {
        auto *layer = qobject_cast<QYLOverlayLayer *>(child);
        if (!layer || layer->isHidden() || layer->backing().isNull()) continue;
        context.saveGState();
        // Opacities multiply: a sublayer at 0.2 under a painter at 0.5 is drawn at 0.1.
        context.painter()->setOpacity(context.painter()->opacity() * layer->paintOpacity());
        context.drawImageInRect(layer->bounds(), layer->backing());
        context.restoreGState();
    }
}

void QYLOverlayLayer::renderInContext(QYLDrawingContext &context)
{
    superRenderInContext(context);
}

QImage QYLOverlayLayer::renderedImage()
{
    // The backings must be brought up to date first, since superRenderInContext only reads them.
    displayIfNeeded();
    for (QObject *child : children())
        if (auto *layer = qobject_cast<QYLOverlayLayer *>(child)) layer->displayIfNeeded();
    QImage image = newBackingImage();
    if (image.isNull()) return image;
    QPainter painter(&image);
    painter.setOpacity(m_paintOpacity);
    QYLDrawingContext context(&painter, m_frame.size());
    superRenderInContext(context);
    return image;
}

void QYLOverlayLayer::paintEvent(QPaintEvent *)
{
    // Within the paint: the new backing is composited below, no further update is asked.
    if (m_needsDisplay) paintBacking();
    if (m_backing.isNull() || m_frame.isEmpty()) return;
    QPainter painter(this);
    painter.setOpacity(m_paintOpacity);
    // The backing may differ in size from the widget, as after rounding up or a resize without
    // setFrame, so it is scaled smoothly.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), m_backing);
}

void QYLOverlayLayer::resizeEvent(QResizeEvent *event)
{
    // Only widget geometry follows a resize; m_frame, and with it the backing's size, changes
    // through setFrame alone.
    QWidget::resizeEvent(event);
    // Sublayers cover the whole layer.
    for (QObject *child : children())
        if (auto *layer = qobject_cast<QYLOverlayLayer *>(child)) layer->setGeometry(rect());
}
