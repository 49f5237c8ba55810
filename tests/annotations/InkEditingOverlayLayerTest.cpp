// The live ink layer without OpenGL: strokes are recorded, undone and redone, predefined
// strokes take their widths, and frame changes repaint only when something changed.
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "annotations/layers/QYLPaintingLayer.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"

#include <gtest/gtest.h>

namespace {

QVariantList nums(std::initializer_list<double> values)
{
    QVariantList out;
    for (double v : values) out.append(QYLNumberValue(v));
    return out;
}

// The switch is static and outlives a test. TearDown has to turn it off again, or tests run later
// in the same process would also go without OpenGL.
class InkLayerWithoutOpenGL : public ::testing::Test {
protected:
    void SetUp() override { QYLPaintingLayer::setOpenGLForcedUnavailable(true); }
    void TearDown() override { QYLPaintingLayer::setOpenGLForcedUnavailable(false); }
};

} // namespace

TEST_F(InkLayerWithoutOpenGL, RecordsUndoesAndRedoesStrokes)
{
    QYLInkEditingOverlayLayer layer;
    EXPECT_EQ(layer.paintLayer(), nullptr);
    EXPECT_EQ(layer.lineWidth(), 3);
    EXPECT_EQ(layer.strokeColor(), QYLColor::rgb(1, 0, 0, 1));
    layer.movedWithPoint(QPointF(1, 1));   // no stroke started: ignored
    layer.endedWithPoint(QPointF(1, 1));
    EXPECT_TRUE(layer.currentPathPoints().isEmpty());
    EXPECT_FALSE(layer.canUndo());
    // Both calls report through their result that there was nothing to do.
    EXPECT_FALSE(layer.undo());
    EXPECT_FALSE(layer.redo());

    layer.beganWithPoint(QPointF(10, 10), 0.5f);
    EXPECT_TRUE(layer.isDrawing());
    layer.movedWithPoint(QPointF(20, 15));
    layer.endedWithPoint(QPointF(30, 10));
    EXPECT_FALSE(layer.isDrawing());
    ASSERT_EQ(layer.actionList().size(), 1);
    // The width passed at the start belongs to the first point; the points added without one get
    // 1.
    EXPECT_EQ(layer.actionList()[0], (LinePointList { LinePoint({ 10, 10 }, 0.5f), LinePoint({ 20, 15 }, 1), LinePoint({ 30, 10 }, 1) }));
    EXPECT_TRUE(layer.currentPathPoints().isEmpty());
    EXPECT_FALSE(layer.canRedo());

    EXPECT_TRUE(layer.undo());
    EXPECT_TRUE(layer.canRedo());
    EXPECT_FALSE(layer.canUndo());
    EXPECT_TRUE(layer.redo());
    EXPECT_EQ(layer.actionList().size(), 1);
    // Leaves one undone stroke behind, so that there is a redo to lose in the next steps.
    EXPECT_TRUE(layer.undo());
    // Redo stays possible until the next stroke ends.
    layer.beganWithPoint(QPointF(5, 5));
    EXPECT_TRUE(layer.canRedo());
    layer.endedWithPoint(QPointF(6, 6));
    EXPECT_FALSE(layer.canRedo());
    layer.clearPoints();
    EXPECT_FALSE(layer.canUndo());
}

TEST_F(InkLayerWithoutOpenGL, PredefinedStrokesCarryTheirWidthsOn)
{
    QYLInkEditingOverlayLayer layer;
    // Without width lists all points get the width 1.
    layer.setPredefinePointWithPDFPoint({ nums({ 1, 2, 3, 4 }), nums({ 5, 6 }) }, {});
    ASSERT_EQ(layer.preDefineLineList().size(), 2);
    EXPECT_EQ(layer.preDefineLineList()[0], (LinePointList { LinePoint({ 1, 2 }, 1), LinePoint({ 3, 4 }, 1) }));
    // One width serves all three points of the first stroke. The second has no entry and goes on
    // with the 2 it left off at; the third starts afresh with its own 0.5.
    layer.setPredefinePointWithPDFPoint({ nums({ 1, 2, 3, 4, 5, 6 }), nums({ 7, 8 }), nums({ 9, 10 }) },
                                        { nums({ 2 }), QVariant(), nums({ 0.5 }) });
    ASSERT_EQ(layer.preDefineLineList().size(), 3);
    EXPECT_EQ(layer.preDefineLineList()[0], (LinePointList { LinePoint({ 1, 2 }, 2), LinePoint({ 3, 4 }, 2), LinePoint({ 5, 6 }, 2) }));
    EXPECT_EQ(layer.preDefineLineList()[1], (LinePointList { LinePoint({ 7, 8 }, 2) }));
    EXPECT_EQ(layer.preDefineLineList()[2], (LinePointList { LinePoint({ 9, 10 }, 0.5f) }));
}

TEST_F(InkLayerWithoutOpenGL, OnlyAChangedFrameRepaints)
{
    QYLInkEditingOverlayLayer layer;
    const QTransform ctm(2, 0, 0, -2, 0, 400);
    layer.setFrame(QRectF(0, 0, 200, 200), 1.5, ctm);
    // The first call may repaint, so the count is taken after it and the later checks compare
    // against it.
    const int after = layer.redrawCount();
    // The page scale is the given scale times the transform's own: 1.5 x 2 = 3. The negative y
    // factor does not make it negative.
    EXPECT_DOUBLE_EQ(layer.pdfPageScale(), 3.0);
    layer.setFrame(QRectF(0, 0, 200, 200), 1.5, ctm);
    EXPECT_EQ(layer.redrawCount(), after);
    // The rectangle and scale stay the same and the transform alone differs, which is enough for
    // exactly one repaint.
    layer.setFrame(QRectF(0, 0, 200, 200), 1.5, QTransform(1, 0, 0, -1, 0, 200));
    EXPECT_EQ(layer.redrawCount(), after + 1);
    EXPECT_DOUBLE_EQ(layer.pdfPageScale(), 1.5);
}
