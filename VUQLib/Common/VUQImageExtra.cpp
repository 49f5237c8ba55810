/*
 * Turns, scales, crops and recolours QImages while keeping two units apart: bitmaps are measured
 * in pixels, drawing in points. Functions that draw make a transparent canvas sized in points;
 * since it carries its scale as device pixel ratio, painter coordinates on it are points too.
 * Cropping to a rectangle and turning by an orientation work on the pixels directly and put the
 * source's scale back afterwards.
 */
#include "VUQLib/Common/VUQImageExtra.h"
#include "platform/DeviceProfile.h"
#include <QBuffer>
#include <QPainter>
#include <QTransform>
#include <cmath>

namespace VUQExtra {

namespace {
double imageScale(const QImage &image)
{
    const double s = image.devicePixelRatio();
    return s > 0 ? s : 1.0;
}

double deviceScale()
{
    const double s = DeviceProfile::current().screenScale;
    return s > 0 ? s : 1.0;
}

// Pixels for a points length at a scale, tolerant of the noise of trigonometry.
int pixels(double points, double scale)
{
    const double v = points * scale;
    // At scale 1, 100.0000000001 points stay 100 pixels instead of becoming 101, while 100.2 still
    // rounds up to 101.
    return qMax(0, int(std::ceil(v - 1e-6)));
}

// At least one pixel each way, because a painter cannot open on a null image. The fill is needed
// since a new QImage holds uninitialised pixels.
QImage canvas(const QSizeF &points, double scale)
{
    QImage img(qMax(1, pixels(points.width(), scale)), qMax(1, pixels(points.height(), scale)),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(scale);
    img.fill(Qt::transparent);
    return img;
}

void applyQuality(QPainter &p, VUQInterpolationQuality quality)
{
    // Default counts as smooth, like Medium and High.
    const bool smooth = quality != VUQInterpolationQuality::None && quality != VUQInterpolationQuality::Low;
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}
}

QSizeF pointSize(const QImage &image)
{
    const double s = imageScale(image);
    return QSizeF(image.width() / s, image.height() / s);
}

QImage rotate(const QImage &image, VUQImageOrientation orientation)
{
    Q_ASSERT(int(orientation) >= 0 && int(orientation) <= 7);
    if (orientation == VUQImageOrientation::Up || image.isNull()) return image;
    // Every orientation is a whole-pixel move, so the copy is made without resampling.
    const QImage src = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out;
    switch (orientation) {
    case VUQImageOrientation::Down: out = src.mirrored(true, true); break;
    case VUQImageOrientation::UpMirrored: out = src.mirrored(true, false); break;
    case VUQImageOrientation::DownMirrored: out = src.mirrored(false, true); break;
    case VUQImageOrientation::Left: out = src.transformed(QTransform().rotate(-90)); break;
    case VUQImageOrientation::Right: out = src.transformed(QTransform().rotate(90)); break;
    // In pixel indexes of a W by H source, the clockwise turn takes (u, v) to (H - 1 - v, u), and
    // mirroring left to right then gives (v, u).
    case VUQImageOrientation::LeftMirrored:
        // Transpose: stored (u, v) is shown at (v, u).
        out = src.transformed(QTransform().rotate(90)).mirrored(true, false);
        break;
    case VUQImageOrientation::RightMirrored:
        // Transverse: stored (u, v) is shown at (H - v, W - u).
        out = src.transformed(QTransform().rotate(90)).mirrored(false, true);
        break;
    case VUQImageOrientation::Up: break;
    }
    out = out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(imageScale(image));
    return out;
}

QImage rotateAndScaleFromCameraWithMaxSize(const QImage &image, VUQImageOrientation orientation, double maxSize)
{
    return scaleWithMaxSize(rotate(image, orientation), maxSize);
}

QImage scaleWithMaxSize(const QImage &image, double maxSize)
{
    return scaleWithMaxSize(image, maxSize, VUQInterpolationQuality::High);
}

QImage scaleWithMaxSize(const QImage &image, double maxSize, VUQInterpolationQuality quality)
{
    const QSizeF size = pointSize(image);
    if (image.isNull() || (size.width() <= maxSize && size.height() <= maxSize)) return image;
    const double r = size.width() / size.height();
    // With maxSize 1000, an image of 4000 × 3000 points has r = 1.33 and a target of 1000 × 750;
    // on a device of scale 2 the bitmap is 2000 × 1500 pixels.
    const QSizeF target = r <= 1 ? QSizeF(r * maxSize, maxSize) : QSizeF(maxSize, maxSize / r);
    QImage out = canvas(target, deviceScale());
    QPainter p(&out);
    applyQuality(p, quality);
    // One factor serves both axes because the target keeps the image's proportions; in the example
    // it is 0.25.
    const double k = target.width() / size.width();
    p.scale(k, k);
    p.drawImage(QRectF(QPointF(0, 0), size), image);
    p.end();
    return out;
}

QImage imageByCroppingToRect(const QImage &image, const QRectF &rect)
{
    const double s = imageScale(image);
    const QRectF scaled(rect.x() * s, rect.y() * s, rect.width() * s, rect.height() * s);
    // A rectangle of negative width or height is flipped first. Edges then move outward to whole
    // pixels (10.3 to 20.6 becomes 10 to 21) and are cut to the bitmap, so the result can be
    // smaller than the rectangle asked for, or null when nothing overlaps.
    const QRect area = scaled.normalized().toAlignedRect().intersected(QRect(QPoint(0, 0), image.size()));
    if (area.isEmpty()) return QImage();
    QImage out = image.copy(area);
    out.setDevicePixelRatio(s);
    return out;
}

QImage imageTransparentByCroppingToRect(const QImage &image, const QRectF &rect)
{
    QImage out = canvas(rect.size(), 1.0);
    QPainter p(&out);
    // The canvas is rounded up to whole pixels, so the clip is a point larger to reach the last
    // one: a width of 10.4 gives 11 pixels and a clip of 11.4.
    p.setClipRect(QRectF(0, 0, rect.width() + 1, rect.height() + 1));
    p.drawImage(QRectF(QPointF(-rect.x(), -rect.y()), pointSize(image)), image);
    p.end();
    return out;
}

QImage rotateImage(const QImage &image, double degrees)
{
    const QSizeF size = pointSize(image);
    // Only the size of the box is used: 100 × 50 turned by 90° needs 50 × 100. Its offset drops
    // out because the drawing is centred.
    const QRectF box = QTransform().rotate(degrees).mapRect(QRectF(QPointF(0, 0), size));
    QImage out = canvas(box.size(), 1.0);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Painter transforms apply to the drawing in reverse order: the image, centred on the origin,
    // is turned first and then moved to the middle of the canvas.
    p.translate(box.width() / 2.0, box.height() / 2.0);
    p.rotate(degrees);
    p.drawImage(QRectF(QPointF(-size.width() / 2.0, -size.height() / 2.0), size), image);
    p.end();
    return out;
}

QImage imageWithImage(const QImage &image, const QSizeF &size)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // JPEG stores no alpha, so transparency is lost here.
    image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 10);
    buffer.close();
    const QImage decoded = QImage::fromData(jpeg, "JPEG");
    QImage out = canvas(size, 1.0);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // If encoding or decoding fails, the original is drawn instead, with its transparency.
    p.drawImage(QRectF(QPointF(0, 0), size), decoded.isNull() ? image : decoded);
    p.end();
    return out;
}

QImage imageWithColor(const QColor &color, const QSizeF &size)
{
    QImage out = canvas(size, deviceScale());
    out.fill(color);
    return out;
}

QImage imageWithOverlayColor(const QImage &image, const QColor &color)
{
    if (image.isNull()) return QImage();
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(imageScale(image));
    out.fill(color);
    QPainter p(&out);
    // DestinationIn keeps the colour already on the canvas and multiplies it by the alpha of what
    // is drawn, so the image's own colours have no effect.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(QRectF(QPointF(0, 0), pointSize(image)), image);
    p.end();
    return out;
}

}
