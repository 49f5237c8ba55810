#pragma once
// Image additions of the kit (QYLPDFOSKitAdditions) over QImage: scaling to a target size by
// a fit or fill method, decoding ahead of display (preloading), resolution-dependent files,
// animated GIFs, tinting, cropping into fitted bounds and the transform that undoes an
// image's orientation.
//
// Images are QImage; the device pixel ratio is the image's scale and sizes are in points
// (pixels divided by the scale). The image class of the platform also carries an
// orientation; here operations that honour it take it as an argument (default Up). "The main
// screen's scale" is DeviceProfile::current().screenScale. "No image" is a null QImage.
#include "VUQLib/Common/VUQImageExtra.h"
#include "platform/graphics/QYLColor.h"

#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

using QYLPDFOSImageOrientation = VUQImageOrientation;

// The device RGB colour space that decoded files are drawn in; made before main() runs.
const QColorSpace &QYLPDFOSSharedDeviceRGBColorSpace();

// An animation: its frames and the duration of the whole animation in seconds.
struct QYLPDFOSAnimatedImage {
    QList<QImage> images;
    double duration = 0;
    bool isNull() const { return images.isEmpty(); }
};

namespace QYLPDFOSKitAdditions {

// Fit methods of qylpdf_imageToFitSize.
enum QYLPDFOSImageFitMethod : int {
    QYLPDFOSImageFillCentered = 0,   // fill, crop centred
    QYLPDFOSImageFillOrigin = 1,     // fill, crop at the origin (top left)
    QYLPDFOSImageFillFarEnd = 2,     // fill, crop at the far end (bottom or right)
    QYLPDFOSImageFit = 3,            // the whole image
};

// A new image of `image` scaled to `size` by `method` (any other value behaves as 1). Fill
// methods give an image of `size` cut from the image; method 3 gives the whole image fitted
// inside `size`. With `honorScaleFactor` the image's scale counts and the result has the
// main screen's scale, otherwise scale 1. No image for a null or empty image or target.
QImage qylpdf_imageToFitSize(const QImage &image, const QSizeF &size, int method, bool honorScaleFactor, bool opaque,
                             QYLPDFOSImageOrientation orientation = QYLPDFOSImageOrientation::Up);

// The image of `path` (".png" added when it has no extension), or of its "@2x" sibling when
// the main screen's scale is above 1 and that file exists (then at scale 2).
QImage initWithContentsOfResolutionIndependentFile_rirur(const QString &path);

// A decoded copy (premultiplied 32-bit pixels) at the main screen's scale.
QImage qylpdf_preloadedImage(const QImage &image);

// No colour (invalid): the image itself. Otherwise the colour where the image is opaque, with
// the image drawn over it again at alpha `fraction` when that is above 0.
QImage qylpdf_imageTintedWithColor(const QImage &image, const QYLColor &color, double fraction);

// `cropRect` (upright coordinates of the image) cut out and drawn fitted and centred into a
// bitmap of `bounds` filled with `fillColor`; scale 1. No image when the bitmap cannot be made.
QImage qylpdf_cropImageWithCropRect(const QImage &image, const QRectF &cropRect, const QSizeF &bounds,
                                    const QYLColor &fillColor,
                                    QYLPDFOSImageOrientation orientation = QYLPDFOSImageOrientation::Up);

// The transform from upright coordinates of `size` into the bitmap of an image with
// `orientation` (identity for up and the mirrored forms).
QTransform qylpdf_transformSize(const QSizeF &size, QYLPDFOSImageOrientation orientation);

// An animated GIF from a file (".gif" added when there is no extension; the "@2x" file on a
// screen above scale 1 when it can be read); a still image of the path when the file cannot
// be read.
QYLPDFOSAnimatedImage qylpdf_animatedGIFWithPath(const QString &path);
// Every frame of the data; the duration is the file's own delay when the data gives one,
// else 0.1 s per frame.
QYLPDFOSAnimatedImage qylpdf_animatedGIFWithData(const QByteArray &data);

// A file decoded (JPEG when the lower-cased path ends in "jpg", else PNG) into opaque 32-bit
// pixels at the main screen's scale; no image when it cannot be read or decoded.
QImage qylpdf_preloadedImageWithContentsOfFile(const QString &path);
QImage qylpdf_preloadedImageWithData(const QByteArray &data);

} // namespace QYLPDFOSKitAdditions
