/*
 * Draws freehand strokes from a cached copy of the annotation's InkList, with optional per-point
 * widths from InkWidthList. The draw mode selects what is painted: 1 the last stroke, 2 only its
 * newest three points, any other value all strokes. The smoothing type then selects the curve, and
 * type 4 fills an outline of varying width instead of stroking a line. The partial modes have
 * matching update rectangles, so a stroke in progress can be repainted piece by piece. Moving the
 * annotation rewrites both the dictionary entry and the cached copy, which must stay equal.
 */
#include "annotations/drawers/QYLInkDrawer.h"

#include "annotations/drawers/QYLCurveFlattener.h"
#include "annotations/drawers/QYLDrawerSupport.h"
#include "foundation/QYLGeometry.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "platform/graphics/QYLPathAdditions.h"

#include <algorithm>
#include <cmath>

using namespace QYLDrawerSupport;

namespace {

const QString kInkList = QStringLiteral("InkList");
const QString kInkWidthList = QStringLiteral("InkWidthList");

QPointF firstPoint(const QPainterPath &path)
{
    // An empty path yields the origin, so callers check that there is a point first.
    return path.elementCount() ? QPointF(path.elementAt(0)) : QPointF();
}

bool allFinite(const QList<qreal> &numbers)
{
    return std::all_of(numbers.begin(), numbers.end(), [](qreal v) { return std::isfinite(v); });
}

// A line from a point to itself: Qt strokes no caps on it, so the round-capped dot is filled.
void strokeDot(QYLDrawingContext &context, const QPointF &p)
{
    // The diameter is the context's current line width, which has to be set before the call: width
    // 4 at (10, 10) fills the square from (8, 8) to (12, 12) with a circle. The negated test also
    // rejects NaN.
    const qreal w = context.lineWidth();
    if (!(w > 0)) return;
    context.fillEllipseInRect(QRectF(p.x() - w / 2, p.y() - w / 2, w, w));
}

void roundCapsAndJoins(QYLDrawingContext &context)
{
    context.setLineCap(Qt::RoundCap);
    context.setLineJoin(Qt::RoundJoin);
}

} // namespace

QYLInkDrawer::QYLInkDrawer(QYLPDFAnnotationPtr annotation)
    : QYLAnnotationDrawer(std::move(annotation))
{
    if (!m_annot) return;
    m_InkList = QYLPDFValue::arrayOf(m_annot->objectForKey(kInkList));
    m_inkWidthList = QYLPDFValue::arrayOf(m_annot->objectForKey(kInkWidthList));
    // Any width list switches to variable-width ink (4); without one, strokes use the midpoint
    // curves (2).
    m_smoothType = m_inkWidthList.isEmpty() ? 2 : 4;
}

bool QYLInkDrawer::isMarkupDrawer() const
{
    return m_annot && m_annot->isInkHighlighterAnnotation();
}

QList<qreal> QYLInkDrawer::strokeAt(qsizetype i) const
{
    // An index out of range gives an empty list, and so do the widths of a stroke that has no
    // entry in a shorter width list.
    return i >= 0 && i < m_InkList.size() ? numbers(m_InkList[i]) : QList<qreal>();
}

QList<qreal> QYLInkDrawer::widthsAt(qsizetype i) const
{
    return i >= 0 && i < m_inkWidthList.size() ? numbers(m_inkWidthList[i]) : QList<qreal>();
}

QList<QPointF> QYLInkDrawer::verticesToPointArray(const QList<qreal> &stroke)
{
    QList<QPointF> out;
    out.reserve(stroke.size() / 2);
    // Coordinates are rounded to single precision and an unpaired last number is dropped: five
    // numbers give two points.
    for (qsizetype i = 0; i + 1 < stroke.size(); i += 2) out.append(QPointF(float(stroke[i]), float(stroke[i + 1])));
    return out;
}

// Bounds ------------------------------------------------------------------------------------

QRectF QYLInkDrawer::boxOfNumbers(const QList<qreal> &numbers) const
{
    // Variable-width ink draws a point of width factor w with radius line width * w / 2, so 1.2
    // line widths of margin cover factors up to 2.4.
    const float grow = m_smoothType == 4 ? float(m_lineWidth) * 1.2f : float(m_lineWidth);
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    // The first finite point replaces the zeros, which would otherwise stretch the box to the
    // origin. Points (10, 10) and (30, 20) with line width 2 and type 2 give x 8, y 8, 24 by 14.
    // With no finite point the result is the margin around the origin.
    bool any = false;
    for (const QPointF &p : verticesToPointArray(numbers)) {
        if (!isFinite(p)) continue;
        const float x = float(p.x()), y = float(p.y());
        if (!any) {
            minX = maxX = x;
            minY = maxY = y;
            any = true;
        } else {
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    }
    return QRectF(minX - grow, minY - grow, (maxX - minX) + 2 * grow, (maxY - minY) + 2 * grow);
}

QRectF QYLInkDrawer::drawBoundingBox() const
{
    // One box is computed over the joined numbers rather than a union of boxes per stroke, because
    // an empty stroke on its own would give a box at the origin.
    QList<qreal> all;
    for (qsizetype i = 0; i < m_InkList.size(); ++i) all += strokeAt(i);
    return boxOfNumbers(all);
}

bool QYLInkDrawer::isNeedDisplayInRect(const QRectF &) const
{
    return m_drawMode != 0;
}

QRectF QYLInkDrawer::rectForNeedDisplayInRect(const QRectF &) const
{
    if (m_drawMode == 0 || m_InkList.isEmpty()) return QRectF();
    QList<qreal> last = strokeAt(m_InkList.size() - 1);
    // Six numbers are three points, the same amount that lastPiece draws in this mode; the two
    // have to agree or the repaint would miss part of the new piece.
    if (m_drawMode == 2 && last.size() >= 6) last = last.mid(last.size() - 6);
    return boxOfNumbers(last);
}

QPainterPath QYLInkDrawer::newDrawingPathRef() const
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // The raw points are joined by straight lines without smoothing, each stroke as a subpath of
    // its own.
    for (qsizetype i = 0; i < m_InkList.size(); ++i) {
        const QList<QPointF> points = verticesToPointArray(strokeAt(i));
        for (qsizetype k = 0; k < points.size(); ++k) {
            if (k == 0) path.moveTo(points[k]);
            else path.lineTo(points[k]);
        }
    }
    return path;
}

void QYLInkDrawer::translateAnnotationByDelta(const QPointF &delta)
{
    QYLAnnotationDrawer::translateAnnotationByDelta(delta);
    if (!m_annot) return;
    QVariantList moved;
    for (qsizetype s = 0; s < m_InkList.size(); ++s) {
        const QList<qreal> n = strokeAt(s);
        QVariantList stroke;
        stroke.reserve(n.size());
        // Even positions are x and odd ones y: a delta of (5, -3) turns 10 20 30 40 into 15 17 35
        // 37. The list is built anew, so m_InkList stays intact while strokeAt reads it.
        for (qsizetype i = 0; i < n.size(); ++i) stroke.append(QYLNumberValue(float(n[i] + (i % 2 ? delta.y() : delta.x()))));
        moved.append(QVariant(stroke));
    }
    m_annot->setObject(moved, kInkList);
    m_InkList = moved;
}

// Drawing -----------------------------------------------------------------------------------

std::optional<QYLInkDrawer::Piece> QYLInkDrawer::lastPiece() const
{
    // Selects the part of the last stroke that the partial modes draw; no strokes, no piece.
    if (m_InkList.isEmpty()) return std::nullopt;
    const qsizetype index = m_InkList.size() - 1;
    Piece piece { strokeAt(index), widthsAt(index) };
    if (m_drawMode != 2) return piece;
    const qsizetype count = piece.stroke.size();
    if (count >= 6) {
        // The last three whole points and the widths at their positions.
        const qsizetype points = count / 2;
        // With 10 numbers there are 5 points, so the slice starts at number 4 and takes the widths
        // at 2, 3 and 4. Widths that are missing count as 0.
        piece.stroke = piece.stroke.mid(2 * (points - 3), 6);
        QList<qreal> widths;
        for (qsizetype k = points - 3; k < points; ++k) widths.append(piece.widths.value(k, 0));
        piece.widths = widths;
        return piece;
    }
    // Variable-width ink handles one and two points itself, so a short piece goes through
    // unpadded.
    if (m_smoothType == 4) return piece;
    const qreal x = count >= 2 ? piece.stroke[0] : 0, y = count >= 2 ? piece.stroke[1] : 0;
    const qreal w = piece.widths.value(0, 0);
    // The first point is repeated in front until three points exist: 1 2 3 4 becomes 1 2 1 2 3 4.
    // The midpoint of the two equal points is the point itself, so the first curve piece starts
    // exactly there. y is prepended before x so that x ends up first.
    while (piece.stroke.size() < 6) {
        piece.stroke.prepend(y);
        piece.stroke.prepend(x);
        piece.widths.prepend(w);
    }
    return piece;
}

void QYLInkDrawer::drawContent(QYLDrawingContext &context)
{
    const bool isNew = m_annot && m_annot->isNew();
    const QRectF box = drawBoundingBox();
    // A new annotation is drawn without the clip test; others are skipped when their box is empty
    // or off the clip.
    if (!isNew && (CGRectIsEmpty(box) || !meetsClip(box, usableClip(context)))) return;
    context.saveGState();
    context.setStrokeColor(m_C);
    // The fill colour is needed as well, since single-point dots and variable-width ink are
    // filled, not stroked.
    context.setFillColor(m_C);
    context.setLineDash(0, {});
    if (m_drawMode == 1 || m_drawMode == 2) {
        if (const std::optional<Piece> piece = lastPiece()) {
            if (m_drawMode == 1) {
                context.saveGState();
                if (piece->stroke.size() <= 4) roundCapsAndJoins(context);
            }
            if (m_smoothType == 4) drawRealisticInk(piece->stroke, piece->widths, context);
            else drawInk(piece->stroke, m_smoothType, context);
            if (m_drawMode == 1) context.restoreGState();
        }
    } else {
        const bool highlighter = isMarkupDrawer();
        for (qsizetype i = 0; i < m_InkList.size(); ++i) {
            const QList<qreal> stroke = strokeAt(i);
            // Each stroke gets its own saved state, so round caps, width and blend mode set for
            // one do not reach the next.
            context.saveGState();
            // Multiply lets the page content show through the highlighter.
            if (highlighter) context.setBlendMode(QPainter::CompositionMode_Multiply);
            if (stroke.size() <= 4) roundCapsAndJoins(context);
            if (m_smoothType == 4) drawRealisticInk(stroke, widthsAt(i), context);
            else drawInk(stroke, m_smoothType, context);
            context.restoreGState();
        }
    }
    context.restoreGState();
}

void QYLInkDrawer::drawInk(const QList<qreal> &stroke, int kind, QYLDrawingContext &context) const
{
    // Kinds outside 1 to 3 are drawn as straight lines. Kind 4 does not come here, as drawContent
    // sends it to drawRealisticInk.
    switch (kind) {
    case 1: drawSpline(stroke, context); break;
    case 2: drawBezier_v2(stroke, context); break;
    case 3: drawCosineInterp(stroke, context); break;
    default: drawLine(stroke, context); break;
    }
}

void QYLInkDrawer::drawLine(const QList<qreal> &stroke, QYLDrawingContext &context) const
{
    // A single non-finite number drops the whole stroke, here and in the other curve methods that
    // make this test.
    if (!allFinite(stroke)) return;
    strokePath(context, linePath(stroke));
}

void QYLInkDrawer::drawSpline(const QList<qreal> &stroke, QYLDrawingContext &context) const
{
    if (!allFinite(stroke)) return;
    const QPainterPath path = splinePath(stroke);
    if (verticesToPointArray(stroke).size() == 1) strokeDot(context, firstPoint(path));
    else strokePath(context, path);
}

void QYLInkDrawer::drawCosineInterp(const QList<qreal> &stroke, QYLDrawingContext &context) const
{
    if (!allFinite(stroke)) return;
    strokePath(context, cosinePath(stroke));
}

void QYLInkDrawer::drawBezier_v2(const QList<qreal> &stroke, QYLDrawingContext &context) const
{
    if (!allFinite(stroke)) return;
    roundCapsAndJoins(context);
    setLineWidth(context, m_lineWidth);
    const QPainterPath path = createDrawBezierPathRefWithPoints(stroke);
    // Two or three numbers hold one whole point, whose path has no length.
    if (stroke.size() == 2 || stroke.size() == 3) strokeDot(context, firstPoint(path));
    else strokePath(context, path);
}

QPainterPath QYLInkDrawer::linePath(const QList<qreal> &stroke) const
{
    QPainterPath path;
    const QList<QPointF> points = verticesToPointArray(stroke);
    for (qsizetype k = 0; k < points.size(); ++k) {
        if (k == 0) path.moveTo(points[k]);
        else path.lineTo(points[k]);
    }
    return path;
}

QPainterPath QYLInkDrawer::splinePath(const QList<qreal> &stroke) const
{
    QPainterPath path;
    const QList<QPointF> p = verticesToPointArray(stroke);
    const qsizetype n = p.size();
    if (n == 0) return path;
    if (n <= 2) {
        path.moveTo(p[0]);
        path.lineTo(p[n - 1]);
        return path;
    }
    // Slopes for a cubic Hermite curve: half the distance between a point's two neighbours, or
    // half the only segment at the ends. Neighbouring segments share the slope at their common
    // point, so the curve has no corner there.
    QList<QPointF> m(n);
    m[0] = (p[1] - p[0]) / 2;
    m[n - 1] = (p[n - 1] - p[n - 2]) / 2;
    for (qsizetype i = 1; i < n - 1; ++i) m[i] = (p[i + 1] - p[i - 1]) / 2;
    // Eight samples a segment, the segment's end left to the next one.
    QList<QPointF> samples;
    samples.reserve(8 * (n - 1));
    for (qsizetype s = 0; s + 1 < n; ++s) {
        float t = 0;
        for (int j = 0; j < 8; ++j, t += 0.125f) {
            const double u = t;
            // Hermite weights of the two points and their slopes. At u = 0.5 they are 0.5 and 0.5
            // for the points, 0.125 and -0.125 for the slopes. The step 0.125 is exact in binary,
            // so t gathers no rounding error.
            const double h00 = (1 - u) * (1 - u) * (1 + 2 * u), h01 = u * u * (3 - 2 * u);
            const double h10 = u * (1 - u) * (1 - u), h11 = u * u * (u - 1);
            const QPointF q = h00 * p[s] + h01 * p[s + 1] + h10 * m[s] + h11 * m[s + 1];
            samples.append(QPointF(float(q.x()), float(q.y())));
        }
    }
    // Mode 2 keeps the last nine samples: the eight of the final segment and the one before them,
    // which ties the piece to what was drawn earlier. With 3 points there are 16 samples and the
    // first kept is number 7.
    const qsizetype first = m_drawMode == 2 ? std::max<qsizetype>(0, 8 * n - 17) : 0;
    for (qsizetype k = first; k < samples.size(); ++k) {
        if (k == first) path.moveTo(samples[k]);
        else path.lineTo(samples[k]);
    }
    return path;
}

QPainterPath QYLInkDrawer::cosinePath(const QList<qreal> &stroke) const
{
    QPainterPath path;
    const QList<QPointF> p = verticesToPointArray(stroke);
    if (p.isEmpty()) return path;
    QList<QPointF> out;
    out.reserve(4 * p.size());
    for (qsizetype i = 0; i + 1 < p.size(); ++i) {
        const QPointF a = p[i], b = p[i + 1];
        out.append(a);
        for (float f : { 0.25f, 0.5f, 0.75f }) {
            const float angle = f * 3.1459f;
            // The weights are about 0.15, 0.5 and 0.85. Both coordinates use the same weight, so
            // the added points lie on the straight line between a and b, closer together near its
            // ends.
            const double m = (1 - std::cos(angle)) * 0.5;
            out.append(a * (1 - m) + b * m);
        }
    }
    out.append(p.last());
    for (qsizetype k = 0; k < out.size(); ++k) {
        if (k == 0) path.moveTo(out[k]);
        else path.lineTo(out[k]);
    }
    return path;
}

QPainterPath QYLInkDrawer::createDrawBezierPathRefWithPoints(const QList<qreal> &stroke) const
{
    QPainterPath path;
    const qsizetype c = stroke.size();
    if (c < 2) return path;
    const QList<QPointF> p = verticesToPointArray(stroke);
    if (c <= 5) {
        path.moveTo(p[0]);
        path.lineTo(c >= 4 ? p[1] : p[0]);
        return path;
    }
    // The first half segment is a straight line, as its control point equals its start. Mode 2
    // leaves it out and begins at the first midpoint.
    if (m_drawMode != 2) {
        path.moveTo(p[0]);
        path.quadTo(p[0], QYLMidPoint(p[0], p[1]));
    }
    for (qsizetype k = 2; k < p.size(); ++k) {
        // Each inner point is the control point of a curve between the midpoints on either side,
        // so neighbouring pieces meet with the same direction. Points (0, 0), (10, 0), (10, 10)
        // give a line to (5, 0), then a curve around (10, 0) to (10, 5).
        const QPointF start = QYLMidPoint(p[k - 2], p[k - 1]);
        if (k == 2 && (path.elementCount() == 0 || path.currentPosition() != start)) path.moveTo(start);
        path.quadTo(p[k - 1], QYLMidPoint(p[k - 1], p[k]));
    }
    return path;
}

void QYLInkDrawer::drawBezier(const QList<qreal> &stroke, QYLDrawingContext &context) const
{
    if (!allFinite(stroke)) return;
    const QList<QPointF> p = verticesToPointArray(stroke);
    if (p.isEmpty()) return;
    QPainterPath path;
    path.moveTo(p[0]);
    const auto length = [](const QPointF &a, const QPointF &b) { return std::hypot(b.x() - a.x(), b.y() - a.y()); };
    for (qsizetype i = 4; i < p.size(); ++i) {
        const QPointF p0 = p[i - 4], p1 = p[i - 3], p2 = p[i - 2], p3 = p[i - 1];
        const QPointF c1 = QYLMidPoint(p0, p1), c2 = QYLMidPoint(p1, p2), c3 = QYLMidPoint(p2, p3);
        const double l1 = length(p0, p1), l2 = length(p1, p2), l3 = length(p2, p3);
        // Splits the line between two edge midpoints in the ratio of the edge lengths: lengths 1
        // and 3 give 0.25. The control points are then offset from p1 and p2 parallel to these
        // lines, which keeps the direction equal on both sides of a point.
        const double k1 = l1 / (l1 + l2), k2 = l2 / (l2 + l3);
        const QPointF m1 = c1 + (c2 - c1) * k1, m2 = c2 + (c3 - c2) * k2;
        const QPointF ctrl1 = m1 + (c2 - m1) * 0.5 + p1 - m1, ctrl2 = m2 + (c2 - m2) * 0.5 + p2 - m2;
        // Coinciding points make the ratio 0 / 0, and the resulting NaN leaves this piece out.
        if (!isFinite(ctrl1) || !isFinite(ctrl2)) continue;
        path.moveTo(p1);
        path.cubicTo(ctrl1, ctrl2, p2);
        path.lineTo(p2);
    }
    strokePath(context, path);
}

// Realistic ink -------------------------------------------------------------------------------

void QYLInkDrawer::drawRealisticInk(const QList<qreal> &stroke, const QList<qreal> &widths, QYLDrawingContext &context) const
{
    roundCapsAndJoins(context);
    const float L = float(m_lineWidth);
    const qsizetype c = stroke.size();
    if (c == 2 || c == 4) {
        if (!allFinite(stroke)) return;
        // Widths are factors of the line width. A two-point line takes their mean: 0.8 and 1.2
        // with line width 3 give 3.
        const float w = c == 2 ? float(widths.value(0, 0)) : (float(widths.value(0, 0)) + float(widths.value(1, 0))) / 2;
        setLineWidth(context, w * L);
        const QList<QPointF> p = verticesToPointArray(stroke);
        if (c == 2) {
            strokeDot(context, p[0]);
            return;
        }
        QPainterPath path;
        path.moveTo(p[0]);
        path.lineTo(p.last());
        strokePath(context, path);
        return;
    }
    const QTransform ctm = context.CTM();
    const float scale = std::sqrt(float(ctm.m11() * ctm.m11() + ctm.m21() * ctm.m21()));
    const LinePointList smoothed = calculateSmoothedPoints(stroke, widths, scale);
    if (smoothed.isEmpty()) return;
    // A pen stroke has one width along its length, so the varying shape is built as an outline and
    // filled.
    const QPainterPath path = realisticInkPath(smoothed, L);
    if (!path.isEmpty()) context.fillPath(path);
}

LinePointList QYLInkDrawer::calculateSmoothedPoints(const QList<qreal> &stroke, const QList<qreal> &widths, float)
{
    LinePointList result;
    if (stroke.size() < 6) return result;
    QYLCurveFlattener flattener;
    const QList<QPointF> p = verticesToPointArray(stroke);
    // A point without a width entry gets 0.
    const auto width = [&widths](qsizetype k) { return float(widths.value(k, 0)); };
    LinePoint A(p[0], width(0)), B(p[1], width(1));
    for (qsizetype k = 2; k < p.size(); ++k) {
        const LinePoint C(p[k], width(k));
        // The window slides by one point, so each point in turn is A, B and C, and the pieces are
        // appended to `result` in stroke order.
        flattener.appendSmoothedPiece(A, B, C, result);
        A = B;
        B = C;
    }
    return result;
}

QPainterPath QYLInkDrawer::realisticInkPath(const LinePointList &smoothed, float L)
{
    using QYLPathAdditions::addArcToPoint;
    QPainterPath path;
    // Neighbouring capsules overlap; with the winding rule the overlap stays filled, where
    // odd-even would punch holes.
    path.setFillRule(Qt::WindingFill);
    if (smoothed.isEmpty()) return path;
    LinePoint P = smoothed[0];
    for (qsizetype i = 1; i < smoothed.size(); ++i) {
        const LinePoint &Q = smoothed[i];
        const QPointF p = P.pos(), q = Q.pos();
        if (q == p) continue;
        // P stays put when a point is skipped, so tiny steps add up until one is far enough away.
        // The first pair is exempt, which lets a very short stroke still leave a mark.
        if (i >= 2 && QYLPointWithinDistance(p, q, 1e-4f)) continue;
        const float rP = L * P.width() * 0.5f, rQ = L * Q.width() * 0.5f;
        const QPointF d = QYLNormalizeVector(q.x() - p.x(), q.y() - p.y());
        // d points along the segment and n is d turned by a quarter: for a segment along +x, n is
        // (0, 1).
        const QPointF n = QYLNormalizeVector(-(q.y() - p.y()), q.x() - p.x());
        // Capsules of no width cover nothing; a direction too short for single precision has none.
        if ((rP > 0 || rQ > 0) && isFinite(d) && isFinite(n) && std::isfinite(rP) && std::isfinite(rQ)) {
            // The outline starts beside p, rounds its back and runs along the other side to q.
            // With p at the origin, d = (1, 0) and rP = 2 it goes from (0, 2) over (-2, 0) to (0,
            // -2).
            path.moveTo(p + rP * n);
            addArcToPoint(path, p + rP * n - rP * d, p - rP * d, rP);
            addArcToPoint(path, p - rP * n - rP * d, p - rP * n, rP);
            path.lineTo(q - rQ * n);
            addArcToPoint(path, q - rQ * n + rQ * d, q + rQ * d, rP);
            addArcToPoint(path, q + rQ * n + rQ * d, q + rQ * n, rP);
            path.lineTo(p + rP * n);
            path.closeSubpath();
        }
        P = Q;
    }
    return path;
}
