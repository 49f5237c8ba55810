/*
 * Paints the annotation under edit in a transparent widget that lets mouse events through.
 * paintEvent shows the cached bitmap if there is one and otherwise draws live; both the screen and
 * renderedImage use drawContent, so their content agrees. The setters request a repaint but keep
 * an existing cache, so a change becomes visible only after clearCache or a new drawToCache.
 */
#include "annotations/QYLEditingOverlayLayer.h"

#include "platform/graphics/QYLDrawingContext.h"

#include <QPainter>
#include <cmath>

namespace {
// A QPointer turns null when the widget is destroyed, so the shared overlay can be deleted by its
// owner without leaving a dangling pointer here.
QPointer<QYLInkEditingOverlayLayer> &sharedInkOverlay()
{
    static QPointer<QYLInkEditingOverlayLayer> overlay;
    return overlay;
}
} // namespace

QYLEditingOverlayLayer::QYLEditingOverlayLayer(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_borderLayer = new QWidget(this);
    m_borderLayer->setAttribute(Qt::WA_TranslucentBackground);
    m_borderLayer->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QYLEditingOverlayLayer::setFrame(const QRectF &frame, double scale, const QTransform &overlayCTM)
{
    m_frame = frame;
    m_scale = scale;
    m_overlayCTM = overlayCTM;
    update();
}

void QYLEditingOverlayLayer::setDrawable(const QYLAnnotationDrawablePtr &drawable)
{
    m_drawable = drawable;
    update();
}

void QYLEditingOverlayLayer::setOverlayImage(const QImage &image)
{
    m_overlayImage = image;
    update();
}

void QYLEditingOverlayLayer::setUseCache(bool use)
{
    m_useCache = use;
    if (!use) m_cache = QImage();
}

void QYLEditingOverlayLayer::drawContent(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    // The image is drawn before the overlay transform is applied, so it is placed in frame points
    // and lies beneath the drawable.
    if (!m_overlayImage.isNull()) painter.drawImage(QRectF(QPointF(0, 0), m_frame.size()), m_overlayImage);
    if (!m_drawable) return;
    QYLDrawingContext context(&painter, m_frame.size());
    context.concatCTM(m_overlayCTM);
    m_drawable->drawInContext(context);
}

QImage QYLEditingOverlayLayer::renderedImage() const
{
    // Rounding up keeps a partly covered last pixel: 10.2 points at scale 2 need 21 pixels.
    const int w = int(std::ceil(m_frame.width() * m_scale)), h = int(std::ceil(m_frame.height() * m_scale));
    // The scale is tested too, since a negative scale and negative frame would multiply to a
    // positive size.
    if (w <= 0 || h <= 0 || m_scale <= 0) return QImage();
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // Lets drawContent work in points on the enlarged bitmap.
    image.setDevicePixelRatio(m_scale);
    // A new QImage has uninitialised pixels.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawContent(painter);
    return image;
}

void QYLEditingOverlayLayer::drawToCache()
{
    if (m_useCache) m_cache = renderedImage();
}

void QYLEditingOverlayLayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Stretches frame points over the widget's actual size: a 50-point frame in a 100-wide widget
    // is drawn at factor 2.
    if (m_frame.width() > 0) painter.scale(width() / m_frame.width(), height() / m_frame.height());
    if (m_useCache && !m_cache.isNull()) {
        painter.drawImage(QRectF(QPointF(0, 0), m_frame.size()), m_cache);
        return;
    }
    drawContent(painter);
}

void QYLEditingOverlayLayer::resizeEvent(QResizeEvent *)
{
    m_borderLayer->setGeometry(rect());
}

QYLInkEditingOverlayLayer *QYLInkEditingOverlayLayer::shareOverlay()
{
    return sharedInkOverlay().data();
}

void QYLInkEditingOverlayLayer::setShareOverlay(QYLInkEditingOverlayLayer *overlay)
{
    sharedInkOverlay() = overlay;
}
