#pragma once
// Geometry of the kit: fit scales, page rotations, the transform of a rotated page box,
// mapping between a page box and a view, and RGB to HSV. Rectangles follow the rules of
// platform/graphics/CGGeometry.h (an empty rectangle has a zero width or height, or is null).
//
// Page space has its origin at the bottom left (PDF), view space at the top left.
#include "platform/graphics/CGGeometry.h"
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

// The main screen's scale, read once per process on first use.
double QYLScreenScale();

// The scale that fits `size` into `target`: 1 for a zero size; target width / width with
// `widthOnly`, else the smaller of the two ratios; without `noCap` at most 1 / the screen
// scale; never above 10.
double QYLScaleForSizeInSize(bool noCap, bool widthOnly, QSizeF size, QSizeF target);
// The same with the screen scale given.
double QYLScaleForSizeInSizeWithScreenScale(bool noCap, bool widthOnly, QSizeF size, QSizeF target,
                                            double screenScale);
// QYLScaleForSizeInSize with no cap, both ratios.
double QYLFitScaleForSizeInSize(QSizeF size, QSizeF target);
// width × scale and height × scale, each rounded up in single precision.
QSizeF QYLScaledCeilSize(QSizeF size, double scale);

// Any angle to 0, 90, 180 or 270: multiples of 90 exactly, other angles to the nearest
// quarter (0–45 → 0, 46–135 → 90, 136–225 → 180, 226–314 → 270, 315–359 → 0).
int QYLNormalizedRotation(qint64 degrees);
// The rectangle with x/y and width/height exchanged for a quarter turn (90 or 270 after
// normalising), else unchanged.
QRectF QYLRotatedRect(qint64 rotation, const QRectF &rect);
// The transform of a page box turned by `rotation`, given the box as shown (after
// QYLRotatedRect). A point is translated first and then rotated, so the transform takes a
// point of the shown box (origin at 0, 0) into the page's unrotated box:
//   90:  translate (0, -h), rotate by pi/2
//   180: translate (-x - w, -y - h), rotate by -pi
//   270: translate (-(w + y + x), 0), rotate by -pi/2, translate (0, x - y)
//   0:   identity
QTransform QYLPageRotationTransform(qint64 rotation, const QRectF &rect);

// A point of the page box `source` (origin bottom left) in the view rectangle `target`
// (origin top left) for a page turned by `rotation`, which is matched exactly (90 or -270,
// 180 or -180, 270 or -90, anything else as 0). The zero point when either rectangle is empty.
QPointF QYLViewPointForPagePoint(qint64 rotation, QPointF point, const QRectF &source, const QRectF &target);
// The rectangle spanned by the mapped origin and far corner of `rect`; the zero rectangle
// when either rectangle is empty.
QRectF QYLViewRectForPageRect(qint64 rotation, const QRectF &rect, const QRectF &source, const QRectF &target);
// Negative width or height made positive, the origin moved by it.
QRectF QYLStandardizedRect(const QRectF &rect);

// RGB (0..1) to hue (degrees 0..360, -1 for black), saturation and value. A gray (all
// components equal and above 0) has saturation 0 and hue 0.
void QYLRGBToHSV(float red, float green, float blue, float *hue, float *saturation, float *value);
