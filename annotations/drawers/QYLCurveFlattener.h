#pragma once
// The flattener of the ink code: Anti-Grain Geometry's adaptive subdivision of a quadratic
// piece (curve3_div) at approximation scale 1 and angle tolerance pi/8. Its points run from
// the start to the end, both included. Not shared between threads: the ink drawer makes one
// per smoothing call, the live ink layer keeps one for its life.
#include "annotations/drawers/LinePoint.h"

#include <QList>
#include <QPointF>
#include <memory>

class QYLCurveFlattener {
public:
    QYLCurveFlattener();
    ~QYLCurveFlattener();
    QYLCurveFlattener(const QYLCurveFlattener &) = delete;
    QYLCurveFlattener &operator=(const QYLCurveFlattener &) = delete;

    // Coordinates beyond this, in page units, are refused (as are non-finite ones): the
    // subdivision's depth limit alone would still allow billions of points there.
    static constexpr double kLimit = 1e5;
    // Whether a piece of these three points may be flattened.
    static bool acceptsPiece(const QPointF &start, const QPointF &control, const QPointF &end);

    // The flattened points of the piece from `start` with `control` to `end`; empty when
    // the piece is refused.
    QList<QPointF> flatten(const QPointF &start, const QPointF &control, const QPointF &end);

    // One smoothing step over three samples A, B, C: the piece from mid(A, B) with control
    // B to mid(B, C), flattened and appended to `out`, each point with the width that runs
    // by arc length from (A.w + B.w) / 2 to (B.w + C.w) / 2 (single precision). A refused
    // piece appends nothing.
    void appendSmoothedPiece(const LinePoint &A, const LinePoint &B, const LinePoint &C, LinePointList &out);

private:
    struct Curve;
    std::unique_ptr<Curve> m_curve;
};
