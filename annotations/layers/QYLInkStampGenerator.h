#pragma once
// The live brush's geometry, free of GL: pending samples (GL pixels, y up, each with its
// brush size) are smoothed into quadratic pieces through the chord midpoints, flattened,
// and every segment of the flattened piece becomes a row of point stamps one pixel apart,
// with the point size its brush size asks for. The painting layer draws each row with one
// GL call.
//
// With one new sample per addPoint, exactly one piece comes out per call: from the midpoint
// of the two previous samples, bending towards the previous one, to the midpoint between
// the previous and the new sample. A segment's end is not stamped: it is the next segment's
// first stamp. Stamps are made only along the part of a segment that lies inside the pixel
// bounds grown by the brush size, so a far-off stroke asks for no more stamps than the
// bounds hold.
#include "annotations/drawers/LinePoint.h"
#include "annotations/drawers/QYLCurveFlattener.h"

#include <QRectF>
#include <functional>
#include <vector>

// The growable buffer the stamps of one segment are written into: (x, y) pairs of floats,
// a capacity in points of 64 allocated at the first segment, doubled whenever a segment
// needs more, never shrunk. One is shared by every painting layer (main thread only).
class QYLStampStagingBuffer {
public:
    static QYLStampStagingBuffer &shared();
    // 0 until the first segment.
    int capacity() const { return m_capacity; }
    const float *data() const { return m_data.data(); }
    // Makes room for point `index` (doubling as needed) and stores it there.
    void store(int index, float x, float y);

private:
    std::vector<float> m_data;
    int m_capacity = 0;
};

class QYLInkStampGenerator {
public:
    // One row of stamps: `count` points in the staging buffer, drawn at `pointSize`.
    using SegmentSink = std::function<void(const float *xy, int count, float pointSize)>;

    explicit QYLInkStampGenerator(QYLStampStagingBuffer *staging = &QYLStampStagingBuffer::shared());

    // The pixel bounds stamps are kept to (grown by each segment's brush size); a null
    // rectangle keeps nothing back.
    void setBounds(const QRectF &pixelBounds) { m_bounds = pixelBounds; }
    QRectF bounds() const { return m_bounds; }

    // Empties the pending samples, then addPoint.
    void startNewLineFrom(const QPointF &glPoint, float size, const SegmentSink &sink);
    // Adds a pending sample and stamps the piece it completes.
    void addPoint(const QPointF &glPoint, float size, const SegmentSink &sink);
    // Marks the line as finishing; stamps nothing.
    void endLineAt(const QPointF &glPoint, float size);
    // The flattened points of the pieces the pending samples make, with their brush sizes
    // as widths; empty while fewer than three are pending. Keeps the last two pending.
    LinePointList calculateSmoothLinePoints2();
    // The stamps from `from` towards `to` (not included) for brush size `size`: the count
    // written into the staging buffer.
    int renderLineFromPoint(const QPointF &from, const QPointF &to, float size);
    // 3.45 below a brush of 3 pixels, else 1.15 times the brush size.
    static float pointSizeForBrush(float size);

    const LinePointList &pendingPoints() const { return m_points; }
    QYLStampStagingBuffer &staging() const { return *m_staging; }

private:
    QYLStampStagingBuffer *m_staging;
    QYLCurveFlattener m_curve;
    LinePointList m_points;
    QRectF m_bounds;
};
