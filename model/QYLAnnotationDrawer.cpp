/*
 * Paints one annotation in page space through a fixed frame that subclasses fill in by overriding
 * drawContent. The constructor copies rectangle, colour, opacity and border width into members,
 * while the border dictionary is read again at each paint, so a later change to it alters the
 * dashes but not the stored width. drawInContext checks the clip, saves the state, sets it up,
 * paints the content, then the comment indicator, and restores. The static helpers share two
 * conventions: a null rectangle means nothing to paint, and a width of 0 means no stroke.
 */
#include "model/QYLAnnotationDrawer.h"

#include "model/QYLAnnotationHelpers.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <cmath>
#include <mutex>

namespace {

bool isFiniteRect(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// The inverse of the context's transform to the device (device pixel ratio included).
QTransform inverseDeviceTransform(QYLDrawingContext &context)
{
    // An invalid context or a transform that can't be inverted gives the identity, with which
    // mappedSize returns the size it was given.
    if (!context.isValid()) return QTransform();
    bool invertible = false;
    const QTransform inverse = context.painter()->deviceTransform().inverted(&invertible);
    return invertible ? inverse : QTransform();
}

// Size mapped through the inverse transform's matrix (a, b, c, d), as magnitudes.
QSizeF mappedSize(const QTransform &inverse, const QSizeF &size)
{
    // Translation is left out because a size has no position, and the magnitudes drop the sign a
    // flipped y axis brings. At 2 device pixels per unit the inverse has 0.5 on its diagonal, so
    // 20 x 20 becomes 10 x 10; on a page turned by 90 degrees width and height change places.
    const qreal w = size.width(), h = size.height();
    return QSizeF(std::abs(inverse.m11() * w + inverse.m21() * h), std::abs(inverse.m12() * w + inverse.m22() * h));
}

} // namespace

QYLAnnotationDrawer::QYLAnnotationDrawer(QYLPDFAnnotationPtr annotation) : m_annot(std::move(annotation))
{
    if (!m_annot) return;
    m_Rect = QYLRectFromNumberArray(m_annot->objectForKey(QStringLiteral("Rect")));
    const QVariant c = m_annot->objectForKey(QStringLiteral("C"));
    // A missing or non-array "C" means no colour, kept as the clear colour; the next line does the
    // same for an array that yields no valid colour.
    m_C = QYLPDFValue::isArray(QYLPDFValue::resolved(c)) ? QYLColorFromComponentArray(c) : QYLClearColor();
    if (!m_C.isValid()) m_C = QYLClearColor();
    const QVariant ca = QYLPDFValue::resolved(m_annot->objectForKey(QStringLiteral("CA")));
    if (QYLPDFValue::isNumber(ca)) m_CA = float(ca.toDouble());
    // Without a numeric "W" the member keeps its default width of 1.
    const QVariant w = QYLPDFValue::entry(m_annot->objectForKey(QStringLiteral("BS")), QStringLiteral("W"));
    if (QYLPDFValue::isNumber(w)) m_lineWidth = float(w.toDouble());
    // A negative or non-finite width becomes 0, which strokePath takes as no border.
    if (!std::isfinite(m_lineWidth) || m_lineWidth < 0) m_lineWidth = 0;
}

QYLAnnotationDrawer::~QYLAnnotationDrawer() = default;

int QYLAnnotationDrawer::annotType() const
{
    return m_annot ? m_annot->type() : QYLAnnotType::None;
}

QVariantMap QYLAnnotationDrawer::BS() const
{
    if (!m_annot) return {};
    const QVariant bs = QYLPDFValue::resolved(m_annot->objectForKey(QStringLiteral("BS")));
    return QYLPDFValue::isDictionary(bs) ? bs.toMap() : QVariantMap();
}

QRectF QYLAnnotationDrawer::usableClip(QYLDrawingContext &context)
{
    const QRectF clip = context.clipBoundingBox();
    if (CGRectIsNull(clip) || !isFiniteRect(clip) || clip.width() <= 0 || clip.height() <= 0) return CGRectNull();
    return clip;
}

void QYLAnnotationDrawer::setLineWidth(QYLDrawingContext &context, qreal width)
{
    context.setLineWidth(std::isfinite(width) && width > 0 ? width : 0);
}

void QYLAnnotationDrawer::strokePath(QYLDrawingContext &context, const QPainterPath &path)
{
    // A width of 0 is no border: Qt would draw a cosmetic line (one pixel on an image, a
    // hairline in a PDF).
    if (!(context.lineWidth() > 0) || path.isEmpty()) return;
    context.strokePath(path);
}

QList<qreal> QYLAnnotationDrawer::dashLengthsOfBorderStyle(const QVariantMap &bs, qreal *phase)
{
    if (phase) *phase = 0;
    if (QYLPDFValue::content(QYLPDFValue::resolved(bs.value(QStringLiteral("S")))) != QLatin1String("D")) return {};
    const QVariant d = QYLPDFValue::resolved(bs.value(QStringLiteral("D")));
    if (!QYLPDFValue::isArray(d)) return {};
    const QVariantList list = d.toList();
    // An array without a single number counts as no pattern, so the border stays solid.
    bool anyNumber = false;
    for (const QVariant &e : list) anyNumber = anyNumber || QYLPDFValue::isNumber(QYLPDFValue::resolved(e));
    if (!anyNumber) return {};
    const QList<qreal> lengths = QYLDashLengthsFromArray(d);
    // The older third pattern kept its phase as the last number.
    if (phase && list.size() == 3) {
        const QVariant a = QYLPDFValue::resolved(list[0]), b = QYLPDFValue::resolved(list[1]),
                       c = QYLPDFValue::resolved(list[2]);
        if (QYLPDFValue::isNumber(a) && QYLPDFValue::isNumber(b) && QYLPDFValue::isNumber(c) && a.toDouble() == 6
            && b.toDouble() == 10 && c.toDouble() == 14)
            *phase = 14;
    }
    return lengths;
}

void QYLAnnotationDrawer::drawInContext(QYLDrawingContext *context)
{
    if (!context || !context->isValid()) return;
    if (CGRectIsNull(usableClip(*context))) return;
    // Everything set from here on, the dashes included, is undone by the restore at the end, so
    // one drawer's state doesn't reach the next.
    context->saveGState();
    context->setFillColor(m_C);
    context->setAlpha(m_CA);
    setLineWidth(*context, m_lineWidth);
    const int type = annotType();
    const QVariantMap bs = BS();
    if (!bs.isEmpty() && type != QYLAnnotType::Ink && !(type == QYLAnnotType::FreeText && m_annot && m_annot->hasAP())) {
        qreal phase = 0;
        const QList<qreal> lengths = dashLengthsOfBorderStyle(bs, &phase);
        if (!lengths.isEmpty()) context->setLineDash(phase, lengths);
    }
    drawContent(*context);
    // Painted after the content so that it lies on top, and before the restore, so it inherits
    // whatever state drawContent leaves behind.
    if (m_drawCommentIndicator && m_annot && m_annot->hasComment()) drawCommentIndicatorInContext(*context);
    context->restoreGState();
}

void QYLAnnotationDrawer::drawContent(QYLDrawingContext &) { }

QPointF QYLAnnotationDrawer::commentIndicatorDrawPoint() const
{
    const QRectF r = CGRectStandardize(m_Rect);
    // QRectF's bottom() is y plus height, which is the upper edge here because page space has y
    // pointing up.
    return QPointF(r.right(), r.bottom());
}

QImage QYLAnnotationDrawer::commentIndicatorImage()
{
    static std::once_flag once;
    static QImage image;
    // The once flag lets drawers on several threads share one load. A failed load is kept too: the
    // image stays null and no indicator is drawn.
    std::call_once(once, [] { image = QImage(AppPaths::resource(QStringLiteral("images/noteyellow.png"))); });
    return image;
}

void QYLAnnotationDrawer::drawCommentIndicatorInContext(QYLDrawingContext &context)
{
    const QImage image = commentIndicatorImage();
    if (image.isNull()) return;
    context.saveGState();
    const QSizeF size = image.deviceIndependentSize();
    const QPointF p = commentIndicatorDrawPoint();
    QSizeF drawn = mappedSize(inverseDeviceTransform(context), size);
    // A 20 point icon at 2 pixels per unit is drawn 10 units wide and so covers 20 pixels. At half
    // a pixel per unit it would need 40 units, more than its own size, so it stays at 20 and
    // shrinks with the page. The first test also keeps the division away from a zero width.
    if (!(size.width() > 0) || drawn.width() / size.width() > 1 || !std::isfinite(drawn.width())
        || !std::isfinite(drawn.height()))
        drawn = size;
    drawImageUpright(context, m_annot, QRectF(p, drawn), image);
    context.restoreGState();
}

// Leaves the context's transform changed when the annotation is rotated, so the caller has to save
// and restore the state around it.
void QYLAnnotationDrawer::drawImageUpright(QYLDrawingContext &context, const QYLPDFAnnotationPtr &annotation, QRectF rect,
                                           const QImage &image)
{
    const QVariant rotate = annotation ? QYLPDFValue::resolved(annotation->objectForKey(QStringLiteral("Rotate"))) : QVariant();
    const double degrees = QYLPDFValue::isNumber(rotate) ? rotate.toDouble() : 0;
    if (degrees != 0 && std::isfinite(degrees)) {
        const double angle = -QYLDegreesToRadians(degrees);
        const double c = std::cos(angle), s = std::sin(angle);
        // The drawing library's rotation matrix, as rotateCTM uses it.
        const QTransform r(c, s, -s, c, 0, 0);
        // The context turns one way and the rectangle the other, so the image keeps its place on
        // the page and only its orientation changes. With "Rotate" 90, x 10 to 15 and y 20 to 25
        // become x 20 to 25 and y -15 to -10. mapRect gives a bounding box, so the size is kept
        // exactly only for quarter turns.
        context.concatCTM(r.inverted());
        rect = r.mapRect(rect);
    }
    context.drawImage(rect, image);
}

QRectF QYLAnnotationDrawer::drawBoundingBox() const
{
    return m_Rect;
}

QPainterPath QYLAnnotationDrawer::newDrawingPathRef() const
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRect(CGRectStandardize(m_Rect));
    return path;
}

QPainterPath QYLAnnotationDrawer::newDrawBorderPathRef() const
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRect(CGRectInset(CGRectStandardize(m_Rect), -8, -8));
    return path;
}

QPainterPath QYLAnnotationDrawer::newHitPathRef() const
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRect(CGRectStandardize(m_Rect));
    return path;
}

bool QYLAnnotationDrawer::isNeedDisplayInRect(const QRectF &) const
{
    return false;
}

void QYLAnnotationDrawer::translateAnnotationByDelta(const QPointF &delta)
{
    // Moves the member and the dictionary entry together so that they agree. Only "Rect" is
    // written; geometry held under other keys is not touched here.
    m_Rect = CGRectOffset(m_Rect, delta.x(), delta.y());
    if (m_annot) m_annot->setObject(QYLNumberArrayFromRect(m_Rect), QStringLiteral("Rect"));
}

QTransform QYLAnnotationDrawer::transformMatrixFromBounds(const QRectF &o, const QRectF &n)
{
    if (!isFiniteRect(o) || !isFiniteRect(n)) return QTransform();
    const float sx = o.width() != 0 ? float(n.width() / o.width()) : 1.0f;
    const float sy = o.height() != 0 ? float(n.height() / o.height()) : 1.0f;
    const float ox = float(o.x()), oy = float(o.y()), nx = float(n.x()), ny = float(n.y());
    // A very small old side can push the ratio beyond what a float holds, and the identity is
    // returned then.
    if (!std::isfinite(sx) || !std::isfinite(sy)) return QTransform();
    // From (10, 10, 100 x 50) to (20, 30, 200 x 50) the scales are 2 and 1 and the offsets 0 and
    // 20, so the corner (110, 60) lands on (220, 80).
    return QTransform(sx, 0, 0, sy, double(nx) - double(ox) * sx, double(ny) - double(oy) * sy);
}

QRectF QYLAnnotationDrawer::nonZoomRectWithContext(QYLDrawingContext &context, const QImage &image) const
{
    QSizeF size(image.width(), image.height());
    const QSizeF mapped = mappedSize(inverseDeviceTransform(context), size);
    // The mapped size is taken only when neither side exceeds the image's own, so zooming out
    // never enlarges the icon in page units.
    if (!(mapped.width() > size.width() || mapped.height() > size.height())) size = mapped;
    // Replaces the size computed above and leaves a margin of 1 unit on each side of Rect.
    if (m_renderAnnotationInsideBounds) size = QSizeF(m_Rect.width() - 2, m_Rect.height() - 2);
    const QRectF r = CGRectStandardize(m_Rect);
    return QRectF(r.center().x() - size.width() / 2, r.center().y() - size.height() / 2, size.width(), size.height());
}
