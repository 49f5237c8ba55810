/*
 * Turns brush samples into rows of point stamps. Each sample joins the pending ones, three of them
 * make a smoothed piece, and each segment of that piece is clipped, stamped and passed to the
 * sink. Every segment overwrites the staging buffer from index 0, so a sink must use the data
 * before it returns.
 */
#include "annotations/layers/QYLInkStampGenerator.h"

#include <algorithm>
#include <cmath>

QYLStampStagingBuffer &QYLStampStagingBuffer::shared()
{
    static QYLStampStagingBuffer buffer;
    return buffer;
}

void QYLStampStagingBuffer::store(int index, float x, float y)
{
    if (m_capacity == 0) m_capacity = 64;
    while (index >= m_capacity) m_capacity *= 2;
    // Capacity counts points, the vector counts floats: index 64 raises the capacity to 128 and
    // the vector to 256. Growing may move the data, so data() must be fetched after the last
    // store.
    if (m_data.size() < size_t(m_capacity) * 2) m_data.resize(size_t(m_capacity) * 2);
    m_data[size_t(index) * 2] = x;
    m_data[size_t(index) * 2 + 1] = y;
}

QYLInkStampGenerator::QYLInkStampGenerator(QYLStampStagingBuffer *staging)
    : m_staging(staging ? staging : &QYLStampStagingBuffer::shared())
{
}

void QYLInkStampGenerator::startNewLineFrom(const QPointF &glPoint, float size, const SegmentSink &sink)
{
    m_points.clear();
    addPoint(glPoint, size, sink);
}

void QYLInkStampGenerator::addPoint(const QPointF &glPoint, float size, const SegmentSink &sink)
{
    m_points.append(LinePoint(glPoint, size));
    const LinePointList s = calculateSmoothLinePoints2();
    for (qsizetype i = 0; i + 1 < s.size(); ++i) {
        const int count = renderLineFromPoint(s[i].pos(), s[i + 1].pos(), s[i].width());
        if (count > 0 && sink) sink(m_staging->data(), count, pointSizeForBrush(s[i].width()));
    }
}

void QYLInkStampGenerator::endLineAt(const QPointF &, float)
{
}

LinePointList QYLInkStampGenerator::calculateSmoothLinePoints2()
{
    LinePointList result;
    if (m_points.size() < 3) return result;
    for (qsizetype i = 2; i < m_points.size(); ++i) m_curve.appendSmoothedPiece(m_points[i - 2], m_points[i - 1], m_points[i], result);
    // The last two samples begin the next piece, which makes the pieces join. Samples at x = 0,
    // 10, 20 give a piece from 5 to 15, and a sample at 30 continues it from 15 to 25.
    m_points = m_points.mid(m_points.size() - 2);
    return result;
}

float QYLInkStampGenerator::pointSizeForBrush(float size)
{
    // Both branches meet at a brush of 3, where 3 times 1.15 is 3.45.
    return size < 3.0f ? 3.45f : float(double(size) * 1.15);
}

int QYLInkStampGenerator::renderLineFromPoint(const QPointF &from, const QPointF &to, float size)
{
    const float dx = float(to.x() - from.x()), dy = float(to.y() - from.y());
    if (!std::isfinite(from.x()) || !std::isfinite(from.y()) || !std::isfinite(dx) || !std::isfinite(dy)) return 0;
    // A length of 2.5 gives 3 steps, so stamps are at most a pixel apart. A segment of no length
    // still gets one stamp.
    double n = std::ceil(std::sqrt(dx * dx + dy * dy));
    if (!(n >= 1)) n = 1;
    // The part of the segment, t in [t0, t1], inside the bounds grown by the brush size.
    double t0 = 0, t1 = 1;
    if (!m_bounds.isNull()) {
        const double grow = std::isfinite(size) ? std::max(0.0f, size) : 0;
        const QRectF r = m_bounds.adjusted(-grow, -grow, grow, grow);
        const double p[4] = { -dx, dx, -dy, dy };
        const double q[4] = { from.x() - r.left(), r.right() - from.x(), from.y() - r.top(), r.bottom() - from.y() };
        // Liang-Barsky clipping against left, right, top and bottom: a negative p enters and
        // raises t0, a positive one leaves and lowers t1, and zero runs parallel to the edge. From
        // x = -50 to 150 with grown bounds of 0 to 100, t runs from 0.25 to 0.75, so steps 50 to
        // 150 of 200 are stamped.
        for (int k = 0; k < 4; ++k) {
            if (p[k] == 0) {
                if (q[k] < 0) return 0;
                continue;
            }
            const double t = q[k] / p[k];
            if (p[k] < 0) t0 = std::max(t0, t);
            else t1 = std::min(t1, t);
        }
        if (t0 > t1) return 0;
    }
    const double first = std::max(0.0, std::ceil(t0 * n)), last = std::min(n - 1, std::floor(t1 * n));
    if (first > last) return 0;
    int count = 0;
    // t in double precision: on a long segment kept to the bounds, single precision would
    // space the stamps far apart.
    for (double i = first; i <= last; ++i) {
        const double t = i / n;
        m_staging->store(count++, float(from.x() + dx * t), float(from.y() + dy * t));
    }
    return count;
}
