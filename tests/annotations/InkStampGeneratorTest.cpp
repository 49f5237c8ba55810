// The live brush's stamps, without GL: which pieces a stroke's samples stamp, where the
// stamps lie, their point size, the staging buffer's growth and the bounds they keep to.
#include "annotations/layers/QYLInkStampGenerator.h"
#include "foundation/QYLGeometry.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

struct Row {
    QList<QPointF> stamps;
    float pointSize;
};

struct Recorder {
    QList<Row> rows;
    QYLInkStampGenerator::SegmentSink sink()
    {
        return [this](const float *xy, int count, float pointSize) {
            Row row { {}, pointSize };
            for (int i = 0; i < count; ++i) row.stamps.append(QPointF(xy[2 * i], xy[2 * i + 1]));
            rows.append(row);
        };
    }
    QList<QPointF> all() const
    {
        QList<QPointF> out;
        for (const Row &r : rows) out += r.stamps;
        return out;
    }
};

double distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF d = b - a;
    const double t = std::clamp(QPointF::dotProduct(p - a, d) / QPointF::dotProduct(d, d), 0.0, 1.0);
    const QPointF q = a + t * d;
    return std::hypot(p.x() - q.x(), p.y() - q.y());
}

} // namespace

// Began at p (the first point pending twice), moved to q, ended at r: one straight piece
// from p up to mid(p, q); r and the rest of the way to q are not stamped.
TEST(InkStampGenerator, BeganMovedEndedStampsOnePieceUpToTheMidpoint)
{
    QYLStampStagingBuffer staging;
    QYLInkStampGenerator generator(&staging);
    generator.setBounds(QRectF(0, 0, 500, 500));
    Recorder recorder;
    const QPointF p(100, 100), q(160, 180), r(300, 100);
    generator.startNewLineFrom(p, 4, recorder.sink());
    generator.addPoint(p, 4, recorder.sink());
    EXPECT_TRUE(recorder.rows.isEmpty());
    generator.addPoint(q, 4, recorder.sink());
    generator.endLineAt(r, 4);
    const QList<QPointF> stamps = recorder.all();
    ASSERT_FALSE(stamps.isEmpty());
    const QPointF mid = QYLMidPoint(p, q);
    EXPECT_EQ(stamps.first(), p);
    for (const QPointF &s : stamps) EXPECT_LT(distanceToSegment(s, p, mid), 1e-3);
    // One pixel apart, stopping short of the midpoint (50 pixels away).
    EXPECT_GE(stamps.size(), 50);
    EXPECT_LE(stamps.size(), 52);
    EXPECT_GT(QYLPointDistance(stamps.last(), mid), 0);
    EXPECT_LE(QYLPointDistance(stamps.last(), mid), 1.0001);
    for (qsizetype i = 1; i < stamps.size(); ++i) EXPECT_LE(QYLPointDistance(stamps[i - 1], stamps[i]), 1.0001);
}

TEST(InkStampGenerator, ASingleTouchStampsNothing)
{
    QYLInkStampGenerator generator;
    Recorder recorder;
    generator.startNewLineFrom(QPointF(10, 10), 5, recorder.sink());
    generator.addPoint(QPointF(10, 10), 5, recorder.sink());
    generator.endLineAt(QPointF(10, 10), 5);
    EXPECT_TRUE(recorder.rows.isEmpty());
    EXPECT_TRUE(generator.calculateSmoothLinePoints2().isEmpty());
}

TEST(InkStampGenerator, ASegmentShorterThanAPixelStampsItsStart)
{
    QYLStampStagingBuffer staging;
    QYLInkStampGenerator generator(&staging);
    ASSERT_EQ(generator.renderLineFromPoint(QPointF(5, 7), QPointF(5.3, 7.4), 3), 1);
    EXPECT_EQ(staging.data()[0], 5.0f);
    EXPECT_EQ(staging.data()[1], 7.0f);
    EXPECT_EQ(generator.renderLineFromPoint(QPointF(5, 7), QPointF(5, 7), 3), 1);
}

TEST(InkStampGenerator, PointSizeOfTheBrush)
{
    const struct {
        float brush, point;
    } cases[] = { { 1, 3.45f }, { 2, 3.45f }, { 3, 3.45f }, { 10, 11.5f }, { 40, 46.0f } };
    for (const auto &c : cases) EXPECT_FLOAT_EQ(QYLInkStampGenerator::pointSizeForBrush(c.brush), c.point) << c.brush;
}

TEST(InkStampGenerator, StagingGrowsByDoublingFromSixtyFour)
{
    QYLStampStagingBuffer staging;
    QYLInkStampGenerator generator(&staging);
    EXPECT_EQ(staging.capacity(), 0);
    EXPECT_EQ(generator.renderLineFromPoint(QPointF(0, 0), QPointF(64, 0), 3), 64);
    EXPECT_EQ(staging.capacity(), 64);
    EXPECT_EQ(generator.renderLineFromPoint(QPointF(0, 0), QPointF(64.5, 0), 3), 65);
    EXPECT_EQ(staging.capacity(), 128);
    EXPECT_NEAR(staging.data()[2 * 64], 64.5 * 64 / 65, 1e-4);
    EXPECT_EQ(generator.renderLineFromPoint(QPointF(0, 0), QPointF(10, 0), 3), 10);
    EXPECT_EQ(staging.capacity(), 128);
}

// Each call's piece interpolates the brush size between the chord means.
TEST(InkStampGenerator, BrushSizeRunsAlongThePiece)
{
    QYLInkStampGenerator generator;
    Recorder recorder;
    generator.startNewLineFrom(QPointF(0, 0), 2, recorder.sink());
    generator.addPoint(QPointF(100, 0), 10, recorder.sink());
    generator.addPoint(QPointF(200, 0), 20, recorder.sink());
    ASSERT_FALSE(recorder.rows.isEmpty());
    // The piece from mid(p0, p1) (size 6) to mid(p1, p2) (size 15).
    EXPECT_FLOAT_EQ(recorder.rows.first().pointSize, QYLInkStampGenerator::pointSizeForBrush(6));
    EXPECT_EQ(recorder.rows.first().stamps.first(), QPointF(50, 0));
    EXPECT_EQ(generator.pendingPoints().size(), 2);
}

// A stroke from a file far outside the layer asks for no stamps beyond the bounds.
TEST(InkStampGenerator, StampsKeepToTheBoundsGrownByTheBrush)
{
    QYLStampStagingBuffer staging;
    QYLInkStampGenerator generator(&staging);
    generator.setBounds(QRectF(0, 0, 100, 100));
    EXPECT_EQ(generator.renderLineFromPoint(QPointF(-1e9, 50), QPointF(1e9, 50), 10), 121);
    for (int i = 0; i < 121; ++i) {
        EXPECT_GE(staging.data()[2 * i], -10.0f);
        EXPECT_LE(staging.data()[2 * i], 110.0f);
    }
    EXPECT_EQ(generator.renderLineFromPoint(QPointF(500, 500), QPointF(900, 900), 10), 0);
    EXPECT_EQ(generator.renderLineFromPoint(QPointF(NAN, 0), QPointF(10, 0), 10), 0);
    // Pieces beyond 1e5 pixels are not flattened at all.
    Recorder recorder;
    QElapsedTimer timer;
    timer.start();
    generator.startNewLineFrom(QPointF(1e30, 1e30), 5, recorder.sink());
    generator.addPoint(QPointF(-1e30, 1e30), 5, recorder.sink());
    generator.addPoint(QPointF(1e30, -1e30), 5, recorder.sink());
    EXPECT_TRUE(recorder.rows.isEmpty());
    EXPECT_LT(timer.elapsed(), 10000);
}

// Without OpenGL there is no painting layer, and nothing else breaks.
#include "annotations/layers/QYLPaintingLayer.h"
#include "annotations/layers/QYLShaderUtil.h"

TEST(PaintingLayerWithoutOpenGL, NoLayerIsMade)
{
    QYLPaintingLayer::setOpenGLForcedUnavailable(true);
    EXPECT_FALSE(QYLPaintingLayer::isOpenGLAvailable());
    EXPECT_EQ(QYLPaintingLayer::create(), nullptr);
    QYLPaintingLayer::setOpenGLForcedUnavailable(false);
    // The shipped shaders and brush are found by their exact names.
    EXPECT_FALSE(QYLReadFile(QYLBundleResourcePath(QStringLiteral("point.vsh"))).isEmpty());
    EXPECT_TRUE(QYLReadFile(QYLBundleResourcePath(QStringLiteral("point.fsh"))).contains("gl_PointCoord"));
    EXPECT_FALSE(QYLBundleResourcePath(QStringLiteral("brushtool1.png")).isNull());
    EXPECT_TRUE(QYLBundleResourcePath(QStringLiteral("point")).isNull());
    EXPECT_TRUE(QYLReadFile(QStringLiteral("/nonexistent/point.vsh")).isNull());
}
