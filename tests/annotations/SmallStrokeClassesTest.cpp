// The smoothed stroke path by point count, the draw actions on a bitmap, and the smooth
// view drawing its drawables through its transform.
#include "DrawerTestSupport.h"
#include "annotations/layers/QYLShapeLayer.h"
#include "annotations/layers/QYLSmoothView.h"
#include "annotations/drawers/QYLSmoothedStrokePath.h"
#include "widgets/QYLDrawable.h"

#include <gtest/gtest.h>

using namespace DrawerTest;

// Runs prefixes of one list of eight points, so a row differs from the next only in its count. A
// start or a line adds one element and a curve three: two points give 1 + 1 = 2, three give 1 + 3
// = 4, and eight give 1 + 3 + 3 = 7.
TEST(SmoothedStrokePath, PiecesByPointCount)
{
    const QList<QPointF> p { { 0, 0 }, { 10, 0 }, { 20, 10 }, { 30, 0 }, { 40, 10 }, { 50, 0 }, { 60, 10 }, { 70, 0 } };
    const struct {
        int n;
        int elements;   // QPainterPath elements: a cubic counts 3, a quadratic (as cubic) 3
        // A cubic that closes a group of five ends midway between the points at index 2 and 4:
        // (20, 10) and (40, 10) give (30, 10). With eight points the second ends between (50, 0)
        // and (70, 0), at (60, 0).
        QPointF end;
    } cases[] = {
        { 0, 0, {} }, { 1, 1, { 0, 0 } }, { 2, 2, { 10, 0 } }, { 3, 4, { 20, 10 } }, { 4, 4, { 30, 0 } },
        // Five: one cubic to mid(p2, p4); seven: still one (the second group has four); eight: two.
        { 5, 4, { 30, 10 } }, { 7, 4, { 30, 10 } }, { 8, 7, { 60, 0 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        const QYLSmoothedStroke s = QYLSmoothedStrokePath(p.mid(0, c.n), 3);
        EXPECT_EQ(s.lineWidth, 3);
        EXPECT_EQ(s.cap, Qt::RoundCap);
        EXPECT_EQ(s.path.elementCount(), c.elements);
        // An empty path has no last element, and the index would be -1.
        if (c.n > 0) {
            EXPECT_EQ(QPointF(s.path.elementAt(s.path.elementCount() - 1)), c.end);
        }
    }
}

TEST(DrawAction, ADotForOnePointAndTheStrokeOtherwise)
{
    const QYLColor red = QYLColor::rgb(1, 0, 0);
    const QYLDrawAction dot({ { 50, 50 } }, QPainterPath(), QStringLiteral("pen"), red, 10);
    const QImage d = onImage(QSize(100, 100), [&](QYLDrawingContext &c) { dot.apply(c); });
    EXPECT_EQ(at(d, 50, 50).rgb(), qRgb(255, 0, 0));
    // A dot 10 wide reaches 5 from its centre, so 7 to the right must stay blank.
    EXPECT_FALSE(inked(d, 57, 50));
    const QYLDrawAction line({ { 10, 50 }, { 90, 50 } }, QPainterPath(), QStringLiteral("pen"), red, 6);
    const QImage l = onImage(QSize(100, 100), [&](QYLDrawingContext &c) { line.apply(c); });
    EXPECT_TRUE(inked(l, 50, 52));
    EXPECT_FALSE(inked(l, 50, 55));
    // The realistic action also fills the closed curve's inside.
    const QList<QPointF> loop { { 20, 20 }, { 80, 20 }, { 80, 80 }, { 20, 80 } };
    const QImage plain = onImage(QSize(100, 100), [&](QYLDrawingContext &c) { QYLDrawAction(loop, {}, {}, red, 2).apply(c); });
    const QImage filled = onImage(QSize(100, 100), [&](QYLDrawingContext &c) { QYLRealisticDrawAction(loop, {}, {}, red, 2).apply(c); });
    // The point lies inside the loop, well away from a stroke only 2 wide, so only a fill can ink
    // it.
    EXPECT_FALSE(inked(plain, 50, 40));
    EXPECT_TRUE(inked(filled, 50, 40));
}

namespace {
// Paints at its own origin, so where the blue lands shows the transform alone.
struct Square : QYLDrawable {
    void drawInContext(QYLDrawingContext &context) override
    {
        context.setFillColor(QYLColor::rgb(0, 0, 1));
        context.fillRect(QRectF(0, 0, 10, 10));
    }
    bool isDrawBorder() const override { return false; }
};
} // namespace

TEST(SmoothView, DrawsItsDrawablesThroughItsTransformOverTheBackground)
{
    QImage background(100, 80, QImage::Format_ARGB32_Premultiplied);
    background.fill(Qt::white);
    QYLSmoothView view(background);
    EXPECT_EQ(view.size(), QSize(100, 80));
    view.setDrawables({ std::make_shared<Square>() });
    view.setOverlayCTM(QTransform::fromTranslate(40, 30));
    // The pixel positions below are view coordinates only while the screen's device pixel ratio is
    // 1.
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Moved by (40, 30), the square covers 40 to 50 across and 30 to 40 down. (45, 35) is its
    // middle, and (5, 5) would be blue if the transform were ignored.
    EXPECT_EQ(shot.pixel(45, 35), qRgb(0, 0, 255));
    EXPECT_EQ(shot.pixel(5, 5), qRgb(255, 255, 255));
    QYLShapeLayer shape;
    shape.setOverlayCTM(QTransform::fromScale(2, 2));
    EXPECT_EQ(shape.overlayCTM(), QTransform::fromScale(2, 2));
}
