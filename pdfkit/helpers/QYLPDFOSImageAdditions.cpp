/*
 * Scales, crops, tints and loads QImages, and gathers the frames of animations. Much of the work
 * is keeping three measures apart: bitmap pixels, points (pixels divided by the image's device
 * pixel ratio) and the main screen's scale. The drawing functions paint into a new bitmap and
 * leave the caller's image alone. The file loaders share the path helpers, which add a default
 * extension and look for an "@2x" sibling on screens with a scale above 1. Input that cannot be
 * decoded ends in a null image or an animation without frames.
 */
#include "pdfkit/helpers/QYLPDFOSImageAdditions.h"

#include "platform/DeviceProfile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Made at load time, before main() runs, and released when the process ends.
const QColorSpace s_sharedDeviceRGBColorSpace(QColorSpace::SRgb);

// Asked anew on each call; a scale of zero or less becomes 1, since results are sized by
// multiplying with it.
double mainScreenScale()
{
    const double s = DeviceProfile::current().screenScale;
    return s > 0 ? s : 1.0;
}

// The orientations for which the stored bitmap and the shown image have width and height
// exchanged, so callers swap their sizes.
bool isQuarterTurn(QYLPDFOSImageOrientation o)
{
    switch (o) {
    case QYLPDFOSImageOrientation::Left:
    case QYLPDFOSImageOrientation::Right:
    case QYLPDFOSImageOrientation::LeftMirrored:
    case QYLPDFOSImageOrientation::RightMirrored:
        return true;
    default:
        return false;
    }
}

// Rounding to the nearest whole number, halves away from zero, in single precision.
float roundHalfAway(float v) { return std::round(v); }

// "name.ext" -> "name@2x.ext" in the same folder.
QString doubleResolutionPath(const QString &path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
    // Both values go in with one arg() call, so a "%2" inside the path itself is not taken for a
    // placeholder.
    return QStringLiteral("%1@2x.%2").arg(base, suffix);
}

// Whatever follows the last dot of the file name counts as an extension, so "v1.2" stays as it is
// while "icon" becomes "icon.png".
QString withDefaultExtension(const QString &path, const char *extension)
{
    return QFileInfo(path).suffix().isEmpty() ? path + QLatin1String(extension) : path;
}

// `ok` tells an empty file, which opens, from one that cannot be opened; both return an empty
// array.
QByteArray readAll(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

} // namespace

const QColorSpace &QYLPDFOSSharedDeviceRGBColorSpace() { return s_sharedDeviceRGBColorSpace; }

namespace QYLPDFOSKitAdditions {

// Works in the axes of the stored bitmap up to the cut, then turns the cut and the canvas
// together. For a 400 × 200 bitmap of ratio 2 with the scale honoured and a 100 × 100 target,
// fitting gives a 100 × 50 canvas from the whole bitmap. Filling keeps the canvas at 100 × 100 and
// scales the image to 200 × 100, of which a part is cut.
QImage qylpdf_imageToFitSize(const QImage &image, const QSizeF &size, int method, bool honorScaleFactor, bool opaque,
                             QYLPDFOSImageOrientation orientation)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return QImage();
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (!(size.width() > 0) || !(size.height() > 0)) return QImage();

    const double imageScale = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    const double s = honorScaleFactor ? imageScale : 1.0;
    // The image's size in its own units (points × s). The QImage is the stored bitmap, so for
    // a quarter-turned orientation these already are the bitmap's dimensions; the target is
    // exchanged to match.
    const float iw = float(s * image.width() / imageScale);
    const float ih = float(s * image.height() / imageScale);
    float tw = float(size.width());
    float th = float(size.height());
    const bool quarter = isQuarterTurn(orientation);
    if (quarter) std::swap(tw, th);

    const float a = iw / ih;
    const float t = tw / th;
    float sw, sh;
    const bool fit = method == QYLPDFOSImageFit;
    // `a` and `t` are the width-to-height ratios of image and target. Fitting takes the target's
    // height when the image is relatively narrower, filling when it is wider; the other side
    // follows from the ratio.
    if (fit ? a <= t : a > t) {
        sh = th;
        sw = roundHalfAway(th * a);
    } else {
        sw = tw;
        sh = roundHalfAway(tw / a);
    }

    QSizeF canvas;
    QRectF source;   // in the image's own units, from the top left of the bitmap
    if (fit) {
        canvas = QSizeF(sw, sh);
        source = QRectF(0, 0, iw, ih);
    } else {
        canvas = QSizeF(tw, th);
        // `k` is the scale from the image's units to the target's, and dividing by it carries the
        // overflow back. In the 400 × 200 example k is 0.5 and the overflow 100, so centring
        // offsets by 50 and the source is (100, 0, 200, 200). A method other than centred or far
        // end keeps the offset at 0.
        const float k = sh / ih;
        const float ovx = std::max(0.0f, sw - tw);
        const float ovy = std::max(0.0f, sh - th);
        float ox = 0, oy = 0;
        if (method == QYLPDFOSImageFillCentered) {
            ox = roundHalfAway(ovx / 2);
            oy = roundHalfAway(ovy / 2);
        } else if (method == QYLPDFOSImageFillFarEnd) {
            ox = roundHalfAway(ovx);
            oy = roundHalfAway(ovy);
        }
        source = QRectF(ox / k, oy / k, tw / k, th / k);
    }
    // Rounding can bring a side to zero: 1000 × 1 fitted into 100 × 100 gets a height of 0.1,
    // rounded to 0, and so a null image.
    if (canvas.width() <= 0 || canvas.height() <= 0) return QImage();

    // Bitmap pixels per unit of the image's own size: 1 when the scale is honoured; without it
    // the rectangle is still cut from the whole bitmap.
    const double toPixels = imageScale / s;
    const QRectF sourcePixels(source.x() * toPixels, source.y() * toPixels, source.width() * toPixels,
                              source.height() * toPixels);
    // The aligned rectangle grows outward to whole pixels and may pass the bitmap's edge.
    // QImage::copy fills such areas with zero pixels, which would blend into the border, hence the
    // intersection.
    QImage cut = image.copy(sourcePixels.toAlignedRect().intersected(image.rect()));
    if (cut.isNull()) return QImage();
    cut.setDevicePixelRatio(1);
    if (orientation != QYLPDFOSImageOrientation::Up) cut = VUQExtra::rotate(cut, orientation);
    // The canvas was worked out with exchanged sides, so it is turned back to match the rotated
    // cut.
    if (quarter) canvas.transpose();

    const double outScale = honorScaleFactor ? mainScreenScale() : 1.0;
    // The canvas is in points and the bitmap in pixels: 100 × 50 at a screen scale of 2 becomes
    // 200 × 100. Very small canvases still get one pixel per side.
    const QSize pixels(std::max(1, int(std::lround(canvas.width() * outScale))),
                       std::max(1, int(std::lround(canvas.height() * outScale))));
    QImage result(pixels, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (result.isNull()) return QImage();
    result.fill(opaque ? Qt::black : Qt::transparent);
    {
        QPainter p(&result);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(pixels)), cut, QRectF(cut.rect()));
    }
    // Set only after painting: the painter above uses pixel coordinates, which a ratio other than
    // 1 would scale once more.
    result.setDevicePixelRatio(outScale);
    return result;
}

QImage initWithContentsOfResolutionIndependentFile_rirur(const QString &path)
{
    const QString file = withDefaultExtension(path, ".png");
    if (mainScreenScale() > 1) {
        const QString doubled = doubleResolutionPath(file);
        if (QFileInfo::exists(doubled)) {
            QImage image(doubled);
            if (!image.isNull()) {
                // The ratio describes the file, not the screen, so it is 2 on a screen of scale 3
                // as well.
                image.setDevicePixelRatio(2);
                return image;
            }
        }
    }
    return QImage(file);
}

QImage qylpdf_preloadedImage(const QImage &image)
{
    if (image.isNull()) return QImage();
    QImage decoded = image.format() == QImage::Format_ARGB32_Premultiplied
                         ? image.copy()
                         : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The screen's scale replaces the ratio the image came with: 200 pixels count as 100 points at
    // a scale of 2.
    decoded.setDevicePixelRatio(mainScreenScale());
    return decoded;
}

QImage qylpdf_imageTintedWithColor(const QImage &image, const QYLColor &color, double fraction)
{
    if (!color.isValid() || image.isNull()) return image;
    const double scale = mainScreenScale();
    const QSizeF points = VUQExtra::pointSize(image);
    // Rounded up so that a fractional size is not cut off: 10.3 points at a scale of 2 need 21
    // pixels.
    QImage result(QSize(std::max(1, int(std::ceil(points.width() * scale))),
                        std::max(1, int(std::ceil(points.height() * scale)))),
                  QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(scale);
    result.fill(Qt::transparent);
    const QRectF bounds(QPointF(0, 0), points);
    QPainter p(&result);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(bounds, color.toQColor());
    // Keeps the painted colour only in proportion to the image's alpha, so transparent parts
    // become transparent again.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.setOpacity(1);
    p.drawImage(bounds, image);
    if (fraction > 0) {
        // SourceAtop leaves the alpha from the previous step as it is, so only the colours are
        // mixed. With a fraction of 0 or less the flat coloured shape remains.
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        p.setOpacity(fraction);
        p.drawImage(bounds, image);
    }
    p.end();
    return result;
}

// QTransform applies the step added last to a point first, so points are rotated about the origin
// and then moved back into the positive quadrant. For 300 × 200, Right takes (x, y) to (y, 300 -
// x) and Left to (200 - y, x). The upright and mirrored orientations get the identity.
QTransform qylpdf_transformSize(const QSizeF &size, QYLPDFOSImageOrientation orientation)
{
    QTransform t;
    switch (orientation) {
    case QYLPDFOSImageOrientation::Down:
        t.translate(size.width(), size.height());
        t.rotateRadians(M_PI);
        break;
    case QYLPDFOSImageOrientation::Right:
        t.translate(0, size.width());
        t.rotateRadians(-M_PI / 2);
        break;
    case QYLPDFOSImageOrientation::Left:
        t.translate(size.height(), 0);
        t.rotateRadians(M_PI / 2);
        break;
    default:
        break;
    }
    return t;
}

QImage qylpdf_cropImageWithCropRect(const QImage &image, const QRectF &cropRect, const QSizeF &bounds,
                                    const QYLColor &fillColor, QYLPDFOSImageOrientation orientation)
{
    if (image.isNull()) return QImage();
    const double imageScale = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    QSizeF shown = VUQExtra::pointSize(image);
    // The crop rectangle refers to the image as shown, so the size given to the transform must be
    // the shown one, with sides exchanged for a quarter turn.
    if (isQuarterTurn(orientation)) shown.transpose();
    const QRectF inBitmap = qylpdf_transformSize(shown, orientation).mapRect(cropRect);
    // From points to bitmap pixels: with a ratio of 2, (10, 10, 50, 40) becomes (20, 20, 100, 80).
    const QRectF pixels(inBitmap.x() * imageScale, inBitmap.y() * imageScale, inBitmap.width() * imageScale,
                        inBitmap.height() * imageScale);
    QImage cut = image.copy(pixels.toAlignedRect().intersected(image.rect()));
    if (cut.isNull() || cut.width() <= 0 || cut.height() <= 0) return QImage();
    cut.setDevicePixelRatio(1);

    // `bounds` is taken directly as pixels; the screen scale plays no part and the result keeps a
    // ratio of 1.
    const QSize target(int(std::lround(bounds.width())), int(std::lround(bounds.height())));
    if (target.width() <= 0 || target.height() <= 0) return QImage();
    QImage::Format format = cut.format();
    // Formats other than the three 32-bit ones are replaced, since QPainter cannot paint on some
    // of them, such as indexed images. The choice keeps an alpha channel where the cut has one.
    if (cut.hasAlphaChannel() ? format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_ARGB32
                              : format != QImage::Format_RGB32)
        format = cut.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    QImage result(target, format);
    if (result.isNull()) return QImage();
    result.fill(fillColor.isValid() ? fillColor.toQColor() : QColor(Qt::transparent));
    QPainter p(&result);
    p.setTransform(qylpdf_transformSize(bounds, orientation));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The smaller ratio keeps the whole cut visible, and the rest shows the fill. Unturned, a 100
    // × 80 cut in 200 × 200 bounds is scaled by 2 to 200 × 160 and starts 20 down.
    const double scale = std::min(bounds.width() / cut.width(), bounds.height() / cut.height());
    const QSizeF drawn(cut.width() * scale, cut.height() * scale);
    p.drawImage(QRectF(QPointF((bounds.width() - drawn.width()) / 2, (bounds.height() - drawn.height()) / 2), drawn),
                cut);
    p.end();
    return result;
}

QYLPDFOSAnimatedImage qylpdf_animatedGIFWithData(const QByteArray &data)
{
    QYLPDFOSAnimatedImage animation;
    if (data.isEmpty()) return animation;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The buffer has no file name to go by, so the format is found from the bytes themselves.
    reader.setDecideFormatFromContent(true);
    while (true) {
        QImage frame = reader.read();
        // A frame that fails to decode ends the reading, and the frames before it are kept.
        if (frame.isNull()) break;
        animation.images << frame;
        if (!reader.canRead()) break;
    }
    // Qt's GIF reader has the delays of the frames only, not a delay of the file as a whole,
    // so the animation takes a tenth of a second per frame.
    animation.duration = double(float(animation.images.size()) * 0.1f);
    return animation;
}

// Tries the doubled file on screens with a scale above 1, then the plain one. The first that opens
// decides, even if it yields no frames; the still image loader is reached only when none could be
// opened.
QYLPDFOSAnimatedImage qylpdf_animatedGIFWithPath(const QString &path)
{
    const QString file = withDefaultExtension(path, ".gif");
    bool ok = false;
    if (mainScreenScale() > 1) {
        const QByteArray data = readAll(doubleResolutionPath(file), &ok);
        if (ok) return qylpdf_animatedGIFWithData(data);
    }
    const QByteArray data = readAll(file, &ok);
    if (ok) return qylpdf_animatedGIFWithData(data);
    QYLPDFOSAnimatedImage still;
    const QImage image = initWithContentsOfResolutionIndependentFile_rirur(file);
    if (!image.isNull()) still.images << image;
    return still;
}

QImage qylpdf_preloadedImageWithContentsOfFile(const QString &path)
{
    bool ok = false;
    const QByteArray bytes = readAll(path, &ok);
    if (!ok) return QImage();
    // Only the ending of the path, in either case, selects the format: "A.JPG" is read as JPEG,
    // other endings as PNG.
    const char *format = path.toLower().endsWith(QLatin1String("jpg")) ? "JPEG" : "PNG";
    QImage decoded = QImage::fromData(bytes, format);
    if (decoded.isNull()) return QImage();
    // Pixels tagged with another colour space are converted to sRGB; an image without a valid
    // colour space keeps its values.
    if (decoded.colorSpace().isValid() && decoded.colorSpace() != QYLPDFOSSharedDeviceRGBColorSpace())
        decoded.convertToColorSpace(QYLPDFOSSharedDeviceRGBColorSpace());
    // RGB32 has no alpha channel, so the result is opaque, unlike that of qylpdf_preloadedImage.
    QImage bitmap = decoded.convertToFormat(QImage::Format_RGB32);
    if (bitmap.isNull()) return QImage();
    bitmap.setDevicePixelRatio(mainScreenScale());
    return bitmap;
}

// Bytes that do not decode give a null image, which qylpdf_preloadedImage answers with a null
// image in turn.
QImage qylpdf_preloadedImageWithData(const QByteArray &data)
{
    return qylpdf_preloadedImage(QImage::fromData(data));
}

} // namespace QYLPDFOSKitAdditions
