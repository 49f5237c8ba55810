#pragma once
// Image operations of the in-house library. Images are QImage; their device pixel
// ratio is the image's scale, and sizes and rectangles are in points (pixels divided
// by the scale). The "device's scale" is DeviceProfile::current().screenScale.
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>

// How a stored bitmap is to be turned to show upright (the values of camera photos'
// orientation: Up 0, Down 1, Left 2, Right 3, then the mirrored forms).
enum class VUQImageOrientation {
    Up = 0,            // as stored
    Down = 1,          // turned by 180°
    Left = 2,          // stored turned 90° clockwise: shown turned 90° counter-clockwise
    Right = 3,         // stored turned 90° counter-clockwise: shown turned 90° clockwise
    UpMirrored = 4,    // mirrored left to right
    DownMirrored = 5,  // mirrored top to bottom
    LeftMirrored = 6,  // rows become columns: the stored top row is shown as the left column
    RightMirrored = 7, // the stored top row is shown as the right column, bottom to top
};

enum class VUQInterpolationQuality { Default, None, Low, Medium, High };

namespace VUQExtra {

// The points size of an image.
QSizeF pointSize(const QImage &image);

// An upright copy of `image` shown with `orientation`; Up answers the image itself.
// Values above 7 are a programming error (assertion).
QImage rotate(const QImage &image, VUQImageOrientation orientation);
QImage rotateAndScaleFromCameraWithMaxSize(const QImage &image, VUQImageOrientation orientation, double maxSize);
QImage scaleWithMaxSize(const QImage &image, double maxSize);
// The image itself when neither side exceeds `maxSize`; else a copy whose longer side is
// `maxSize`, at the device's scale.
QImage scaleWithMaxSize(const QImage &image, double maxSize, VUQInterpolationQuality quality);
// The rectangle (points, scaled by the image's scale) cut from the bitmap; keeps the scale.
QImage imageByCroppingToRect(const QImage &image, const QRectF &rect);
// An image of the rectangle's size at scale 1 with the image drawn at (-x, -y); what
// lies outside the image stays transparent.
QImage imageTransparentByCroppingToRect(const QImage &image, const QRectF &rect);
// The image turned by `degrees` (clockwise on screen) on a canvas of its bounding box, scale 1.
QImage rotateImage(const QImage &image, double degrees);
// A small lossy copy: JPEG at quality 0.1, decoded and stretched to `size` at scale 1.
QImage imageWithImage(const QImage &image, const QSizeF &size);
QImage imageWithColor(const QColor &color, const QSizeF &size);
inline QImage imageWithColor(const QColor &color) { return imageWithColor(color, QSizeF(1, 1)); }
// The image's silhouette (its alpha) filled with `color`, same size and scale.
QImage imageWithOverlayColor(const QImage &image, const QColor &color);

}
