/*
 * Renders an overlay and a list of drawables into a bitmap that other threads may read. Setters
 * only store values; the cached image stays as it was until draw() runs. One mutex guards all the
 * fields, and draw() holds it just to copy its inputs and to store the result.
 */
#include "widgets/QYLBitmapImageDrawer.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <QPainter>
#include <cmath>

void QYLBitmapImageDrawer::setSize(const QSizeF &size, double scale, const QTransform &overlayCTM)
{
    // One lock covers all three values, so draw() cannot pair a new size with an old transform.
    std::lock_guard<std::mutex> l(m_mutex);
    m_size = size;
    m_scale = scale;
    m_overlayCTM = overlayCTM;
}

QSizeF QYLBitmapImageDrawer::size() const { std::lock_guard<std::mutex> l(m_mutex); return m_size; }
double QYLBitmapImageDrawer::scale() const { std::lock_guard<std::mutex> l(m_mutex); return m_scale; }
QTransform QYLBitmapImageDrawer::overlayCTM() const { std::lock_guard<std::mutex> l(m_mutex); return m_overlayCTM; }
QImage QYLBitmapImageDrawer::overlayImage() const { std::lock_guard<std::mutex> l(m_mutex); return m_overlayImage; }
void QYLBitmapImageDrawer::setOverlayImage(const QImage &image) { std::lock_guard<std::mutex> l(m_mutex); m_overlayImage = image; }
QImage QYLBitmapImageDrawer::cacheImage() const { std::lock_guard<std::mutex> l(m_mutex); return m_cacheImage; }

std::vector<std::shared_ptr<QYLDrawable>> QYLBitmapImageDrawer::drawables() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_drawables;
}

void QYLBitmapImageDrawer::setDrawables(std::vector<std::shared_ptr<QYLDrawable>> drawables)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_drawables = std::move(drawables);
}

void QYLBitmapImageDrawer::draw()
{
    QSizeF size;
    double scale;
    QTransform ctm;
    QImage overlay;
    std::vector<std::shared_ptr<QYLDrawable>> drawables;
    {
        // Painting works on these copies with the mutex released: it is not recursive, so a
        // drawable that called back into this object would otherwise deadlock. The shared pointers
        // keep the drawables alive meanwhile.
        std::lock_guard<std::mutex> l(m_mutex);
        size = m_size;
        scale = m_scale;
        ctm = m_overlayCTM;
        overlay = m_overlayImage;
        drawables = m_drawables;
    }
    // Rounds up to keep a partial last pixel: 33.3 points at scale 2 give 67 pixels.
    const int w = int(std::ceil(size.width() * scale)), h = int(std::ceil(size.height() * scale));
    QImage image;
    if (w > 0 && h > 0 && scale > 0) image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        std::lock_guard<std::mutex> l(m_mutex);
        m_cacheImage = QImage();
        return;
    }
    // Lets the painter work in points rather than pixels.
    image.setDevicePixelRatio(scale);
    // A new QImage holds uninitialised memory.
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        if (!overlay.isNull()) p.drawImage(QRectF(QPointF(0, 0), size), overlay);
        QYLDrawingContext context(&p, size);
        context.concatCTM(ctm);
        for (const auto &d : drawables)
            if (d) d->drawInContext(context);
    }
    std::lock_guard<std::mutex> l(m_mutex);
    m_cacheImage = image;
}
