/*
 * Plain arithmetic for fitting sizes, turning page boxes, mapping page points to a view and
 * converting colours. The functions keep no state apart from the cached screen scale, which feeds
 * the capped fit scale. Rectangle mapping rests on point mapping followed by standardising, while
 * the box functions first reduce the angle to a quarter turn.
 */
#include "pdfkit/helpers/QYLPDFOSGeometry.h"
#include "platform/DeviceProfile.h"

#include <cmath>

// The static is filled by the first call and kept, so a later change of the device profile is not
// seen. A scale of zero or less becomes 1, which keeps 1 / scale usable.
double QYLScreenScale()
{
    static const double scale = [] {
        const double s = DeviceProfile::current().screenScale;
        return s > 0 ? s : 1.0;
    }();
    return scale;
}

// A 100 × 200 size in 300 × 300 has ratios 3 and 1.5, so the result is 1.5, or 0.5 when capped for
// a screen scale of 2. If just one side is zero, its ratio is infinite for a positive target; the
// other ratio or a cap then decides.
double QYLScaleForSizeInSizeWithScreenScale(bool noCap, bool widthOnly, QSizeF size, QSizeF target,
                                            double screenScale)
{
    if (size.width() == 0 && size.height() == 0) return 1;
    double scale = target.width() / size.width();
    if (!widthOnly) scale = std::min(scale, target.height() / size.height());
    if (!noCap && screenScale > 0 && scale > 1 / screenScale) scale = 1 / screenScale;
    if (scale > 10) scale = 10;
    return scale;
}

double QYLScaleForSizeInSize(bool noCap, bool widthOnly, QSizeF size, QSizeF target)
{
    return QYLScaleForSizeInSizeWithScreenScale(noCap, widthOnly, size, target, QYLScreenScale());
}

double QYLFitScaleForSizeInSize(QSizeF size, QSizeF target)
{
    return QYLScaleForSizeInSize(true, false, size, target);
}

QSizeF QYLScaledCeilSize(QSizeF size, double scale)
{
    // The cast to float drops tiny double errors before rounding up: 100 × 1.1 is slightly above
    // 110 in double and would become 111, but gives 110 here.
    return QSizeF(std::ceil(float(size.width() * scale)), std::ceil(float(size.height() * scale)));
}

int QYLNormalizedRotation(qint64 degrees)
{
    qint64 r = degrees % 360;  // the sign of the dividend, as C's remainder
    // The remainder can be negative: -450 leaves -90, which becomes 270.
    if (r < 0) r += 360;
    if (r % 90 == 0) return int(r);
    if (r <= 45) return 0;
    if (r <= 135) return 90;
    if (r <= 225) return 180;
    if (r <= 314) return 270;
    return 0;
}

QRectF QYLRotatedRect(qint64 rotation, const QRectF &rect)
{
    const int r = QYLNormalizedRotation(rotation);
    if (r == 90 || r == 270) return QRectF(rect.y(), rect.x(), rect.height(), rect.width());
    return rect;
}

namespace {
// Rotations by quarter turns with exact entries, in the drawing library's form
// (a = cos, b = sin, c = -sin, d = cos).
const QTransform kRotateHalfPi(0, 1, -1, 0, 0, 0);
const QTransform kRotateMinusPi(-1, 0, 0, -1, 0, 0);
const QTransform kRotateMinusHalfPi(0, -1, 1, 0, 0, 0);
} // namespace

// For a shown box of 300 × 200 at the origin and a turn of 90, a point (px, py) goes to (200 - py,
// px), so (0, 0) lands on (200, 0) and (300, 200) on (0, 300).
QTransform QYLPageRotationTransform(qint64 rotation, const QRectF &rect)
{
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    // Qt's product applies the left factor first.
    switch (QYLNormalizedRotation(rotation)) {
    case 90: return QTransform::fromTranslate(0, -h) * kRotateHalfPi;
    case 180: return QTransform::fromTranslate(-x - w, -y - h) * kRotateMinusPi;
    case 270:
        return QTransform::fromTranslate(-(w + y + x), 0) * kRotateMinusHalfPi * QTransform::fromTranslate(0, x - y);
    default: return QTransform();
    }
}

// With a 200 × 300 source, the point (50, 300) maps to (25, 0) in a 100 × 150 target unturned, and
// to (150, 25) in a 150 × 100 target at 90. An angle of 450 takes the unturned branch, although
// QYLNormalizedRotation makes it 90.
QPointF QYLViewPointForPagePoint(qint64 rotation, QPointF point, const QRectF &source, const QRectF &target)
{
    if (CGRectIsEmpty(source) || CGRectIsEmpty(target)) return QPointF(0, 0);
    const double dx = point.x() - source.x(), dy = point.y() - source.y();
    const double w1 = source.width(), h1 = source.height(), w2 = target.width(), h2 = target.height();
    double X, Y;
    if (rotation == 90 || rotation == -270) {
        X = dy * w2 / h1;
        Y = dx * h2 / w1;
    } else if (rotation == 180 || rotation == -180) {
        X = (w1 - dx) * w2 / w1;
        Y = dy * h2 / h1;
    } else if (rotation == 270 || rotation == -90) {
        X = (h1 - dy) * w2 / h1;
        Y = (w1 - dx) * h2 / w1;
    } else {
        X = dx * w2 / w1;
        Y = (h1 - dy) * h2 / h1;
    }
    return QPointF(X + target.x(), Y + target.y());
}

QRectF QYLViewRectForPageRect(qint64 rotation, const QRectF &rect, const QRectF &source, const QRectF &target)
{
    if (CGRectIsEmpty(source) || CGRectIsEmpty(target)) return QRectF(0, 0, 0, 0);
    const QPointF a = QYLViewPointForPagePoint(rotation, rect.topLeft(), source, target);
    const QPointF b = QYLViewPointForPagePoint(rotation, QPointF(CGRectGetMaxX(rect), CGRectGetMaxY(rect)), source,
                                               target);
    // The flip of the y axis and the turns can swap the corners. Unturned, the whole 200 × 300
    // page in a 100 × 150 view gives corners (0, 150) and (100, 0), a height of -150, which
    // standardising turns into (0, 0, 100, 150).
    return QYLStandardizedRect(QRectF(a.x(), a.y(), b.x() - a.x(), b.y() - a.y()));
}

QRectF QYLStandardizedRect(const QRectF &rect)
{
    QRectF r = rect;
    if (r.width() < 0) r = QRectF(r.x() + r.width(), r.y(), -r.width(), r.height());
    if (r.height() < 0) r = QRectF(r.x(), r.y() + r.height(), r.width(), -r.height());
    return r;
}

void QYLRGBToHSV(float red, float green, float blue, float *hue, float *saturation, float *value)
{
    const float maxC = std::max({ red, green, blue });
    const float minC = std::min({ red, green, blue });
    float h = 0, s = 0;
    const float v = maxC;
    // Black is handled first because the saturation divides by the maximum.
    if (v == 0) {
        h = -1;
        s = 0;
    } else {
        const float delta = maxC - minC;
        s = delta / maxC;
        if (delta == 0) {
            h = 0;  // a gray has no hue of its own
        } else {
            if (red == maxC)
                h = (green - blue) / delta;
            else if (green == maxC)
                h = 2 + (blue - red) / delta;
            else
                h = 4 + (red - green) / delta;
            // The sector value becomes degrees: (0, 0.5, 1) gives 4 - 0.5 = 3.5, so 210. Between
            // red and magenta it is negative: (1, 0, 0.5) gives -30, so 330.
            h *= 60;
            if (h < 0) h += 360;
        }
    }
    if (hue) *hue = h;
    if (saturation) *saturation = s;
    if (value) *value = v;
}
