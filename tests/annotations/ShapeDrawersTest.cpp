// Square and circle (plain and cloudy), the text markups, the line with its endings and
// the polygon and polyline, probed on small y-up image contexts; the bounded walks of
// clouds and squiggles against full walks.
#include "DrawerTestSupport.h"
#include "annotations/drawers/QYLCloudPath.h"
#include "annotations/drawers/QYLDrawerSupport.h"
#include "annotations/drawers/QYLLineDrawer.h"
#include "annotations/drawers/QYLLineEndings.h"
#include "annotations/drawers/QYLPolygonAndPolylineDrawer.h"
#include "annotations/drawers/QYLSquareAndCycleDrawer.h"
#include "annotations/drawers/QYLTextMarkUpDrawer.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/QYLPathAdditions.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace DrawerTest;

namespace {

// IC is added only when components are given, so an unfilled shape has no IC key at all instead of
// an empty array.
QVariantMap colours(std::initializer_list<double> c, std::initializer_list<double> ic = {})
{
    QVariantMap m { { QStringLiteral("C"), nums(c) } };
    if (ic.size()) m.insert(QStringLiteral("IC"), nums(ic));
    return m;
}

// Takes the map by value and returns the changed copy, so calls can be nested and shared maps such
// as kCloudy stay as they are.
QVariantMap with(QVariantMap m, const QString &key, const QVariant &value)
{
    m.insert(key, value);
    return m;
}

// A border effect dictionary for the BE key: style C for cloudy, with intensity 1.
const QVariantMap kCloudy { { QStringLiteral("S"), name("C") }, { QStringLiteral("I"), QYLNumberValue(1) } };

} // namespace

// Squares and circles ----------------------------------------------------------------------

TEST(SquareAndCircle, FillsWithICAndStrokesWithCInsideRect)
{
    // The rectangle spans 10 to 90 by 10 to 70. With a border of 4 the stroke covers 10 to 14 at
    // the bottom and 66 to 70 at the top, so probes at 11 and 68 both hit it.
    for (const char *kind : { "Square", "Circle" }) {
        SCOPED_TRACE(kind);
        const auto d = std::make_shared<QYLSquareAndCycleDrawer>(
            annot(kind, QRectF(10, 10, 80, 60), with(colours({ 0, 0, 1 }, { 1, 0, 0 }), QStringLiteral("BS"), border(4))));
        const QImage image = onImage(QSize(100, 80), drawing(d));
        EXPECT_EQ(at(image, 50, 40).rgb(), qRgb(255, 0, 0));
        // The border lies inside Rect: centred on Rect inset by half its width.
        EXPECT_EQ(at(image, 50, 11).rgb(), qRgb(0, 0, 255));
        EXPECT_EQ(at(image, 50, 68).rgb(), qRgb(0, 0, 255));
        // The ink box equals Rect exactly, so the stroke neither spills outside nor falls short of
        // the edge.
        EXPECT_EQ(inkBox(image), QRect(10, 10, 80, 60));
    }
    // Without IC only the border is drawn.
    const auto empty = std::make_shared<QYLSquareAndCycleDrawer>(annot("Square", QRectF(10, 10, 80, 60), colours({ 0, 0, 1 })));
    EXPECT_FALSE(inked(onImage(QSize(100, 80), drawing(empty)), 50, 40));
}

TEST(SquareAndCircle, CloudySidesGetArcsOfAboutTwelveBulgingOutward)
{
    const struct {
        const char *side;
        QPointF from, to;
        int arcs;
        QPointF outward;
    } cases[] = {
        { "under", { 0, 0 }, { 100, 0 }, 8, { 0, -1 } },
        { "right", { 100, 0 }, { 100, 20 }, 3, { 1, 0 } },
        { "above", { 100, 20 }, { 0, 20 }, 8, { 0, 1 } },
        { "left", { 0, 20 }, { 0, 0 }, 3, { -1, 0 } },
        { "under", { 0, 0 }, { 30, 0 }, 3, { 0, -1 } },
    };
    // A side of 100 gets 8 arcs of 12.5, one of 20 gets 3 of about 6.7 and one of 30 gets 3 of 10.
    // The side name alone picks the direction of the bulge, so it has to agree with the way from
    // and to run.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.side);
        QPainterPath path;
        path.moveTo(c.from);
        QYLSquareAndCycleDrawer::drawCloudLineFrom(path, c.from, c.to, QString::fromLatin1(c.side));
        EXPECT_EQ(curveCount(path), c.arcs);
        // The last arc must land on the corner itself, or the next side would start from a gap.
        EXPECT_EQ(path.currentPosition(), c.to);
        // Every control point lies outside the side, by half an arc.
        const qreal step = std::hypot(c.to.x() - c.from.x(), c.to.y() - c.from.y()) / c.arcs;
        for (int i = 0; i < path.elementCount(); ++i) {
            // A curve takes three elements, the first marked CurveToElement and the other two
            // holding data. That is why the end point is read at i + 2, and the start at i - 1,
            // the point where the previous piece ended.
            if (path.elementAt(i).type != QPainterPath::CurveToElement) continue;
            const QPointF start = path.elementAt(i - 1);
            const QPointF end(path.elementAt(i + 2).x, path.elementAt(i + 2).y);
            // Qt keeps quadratic pieces as cubics: the first control point is start + 2/3 (q − start).
            const QPointF q = start + (QPointF(path.elementAt(i)) - start) * 1.5;
            // The offset is measured from the middle of the chord. For the first case the step is
            // 12.5, so the control point must lie 6.25 below the side.
            const QPointF off = q - (start + end) / 2;
            EXPECT_NEAR(off.x(), c.outward.x() * step / 2, 1e-3);
            EXPECT_NEAR(off.y(), c.outward.y() * step / 2, 1e-3);
        }
    }
}

TEST(SquareAndCircle, CloudyBordersDrawScallopsInsetAFurtherThree)
{
    // Rect starts at 10, so the sides run at 10 + 1 + 3 = 14. Scallops reach about 11 and half the
    // stroke takes the ink to about 10, which the range 9 to 12 allows for antialiasing.
    const auto cloudy = std::make_shared<QYLSquareAndCycleDrawer>(
        annot("Square", QRectF(10, 10, 100, 60), with(with(colours({ 0, 0, 1 }, { 1, 0, 0 }), QStringLiteral("BE"), kCloudy), QStringLiteral("BS"), border(2))));
    const QImage image = onImage(QSize(120, 80), drawing(cloudy));
    EXPECT_EQ(at(image, 60, 40).rgb(), qRgb(255, 0, 0));
    // The sides run on Rect inset by 1 + 3; the scallops bulge up to 3 beyond them.
    const QRect box = inkBox(image);
    EXPECT_GE(box.left(), 9);
    EXPECT_LE(box.left(), 12);
    EXPECT_FALSE(inked(image, 60, 8));
    // A cloudy circle draws the same cloud stretched over its box, whatever its size.
    for (double size : { 40.0, 400.0 }) {
        // The height keeps the proportion 110 to 95, so the shape is a pure scaling of the 95 by
        // 110 one. The curve count stays 11 and the width relative to the box must not change.
        const QPainterPath cloud = QYLCloudPath::ellipse(QRectF(0, 0, size, size * 110 / 95));
        EXPECT_EQ(curveCount(cloud), 11);
        EXPECT_NEAR(cloud.boundingRect().width() / size, QYLCloudPath::ellipse(QRectF(0, 0, 95, 110)).boundingRect().width() / 95, 1e-9);
    }
    const auto circle = std::make_shared<QYLSquareAndCycleDrawer>(
        annot("Circle", QRectF(10, 10, 95, 60), with(colours({ 0, 0, 1 }, { 1, 0, 0 }), QStringLiteral("BE"), kCloudy)));
    EXPECT_EQ(at(onImage(QSize(120, 80), drawing(circle)), 55, 40).rgb(), qRgb(255, 0, 0));
}

TEST(SquareAndCircle, HostileRectsDrawInBoundedTime)
{
    // At this size, stepping along a side in arcs of about 12 would take some 1e29 steps. The time
    // limit therefore holds only if the work depends on the visible area or on a cap.
    const double huge = 1e30;
    for (const char *kind : { "Square", "Circle" }) {
        SCOPED_TRACE(kind);
        const auto d = std::make_shared<QYLSquareAndCycleDrawer>(annot(
            kind, QRectF(-huge, -huge, 2 * huge, 2 * huge), with(with(colours({ 0, 0, 1 }, { 1, 0, 0 }), QStringLiteral("BE"), kCloudy), QStringLiteral("BS"), border(2))));
        QElapsedTimer timer;
        timer.start();
        onImage(QSize(64, 64), drawing(d));
        EXPECT_LT(timer.elapsed(), 2000);
        // Paths built without a clip cap their arcs per side.
        timer.restart();
        // A null clip means nothing can be skipped, which leaves the cap per side as the only
        // bound on the four sides.
        EXPECT_LE(curveCount(QYLCloudPath::rectangle(QRectF(-huge, -huge, 2 * huge, 2 * huge), CGRectNull(), 0)), 4 * QYLCloudPath::MaxArcsPerSide);
        EXPECT_LT(timer.elapsed(), 2000);
    }
    // Non-finite geometry draws nothing.
    const auto nan = std::make_shared<QYLSquareAndCycleDrawer>(annot("Square", QRectF(0, 0, 10, 10), colours({ 0, 0, 1 }, { 1, 0, 0 })));
    // The NaN is written into the annotation afterwards, and a new drawer is then made over it so
    // that the changed Rect is what gets drawn.
    nan->annotation()->setObject(QVariantList { 0.0, 0.0, std::nan(""), 10.0 }, QStringLiteral("Rect"));
    EXPECT_TRUE(inkBox(onImage(QSize(64, 64), drawing(std::make_shared<QYLSquareAndCycleDrawer>(nan->annotation())))).isNull());
}

TEST(SquareAndCircle, BoundedWalksDrawTheSamePixelsAsFullWalks)
{
    const QRectF rect(8, 8, 180, 120);
    // The tiles cover the lower left corner, part of the top edge, part of the right edge, and an
    // area wholly inside the shape. The last one holds no border at all, so a shortened path must
    // still enclose it for the fill to appear.
    const QRectF tiles[] = { QRectF(0, 0, 64, 64), QRectF(60, 100, 64, 64), QRectF(150, 30, 64, 64), QRectF(70, 50, 30, 30) };
    for (const QRectF &tile : tiles) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(tile.x()).arg(tile.y()).toStdString());
        const auto paint = [&](const QPainterPath &path) {
            return onImage(QSize(200, 140), [&](QYLDrawingContext &c) {
                // Clipping to the tile limits the comparison to the part the bounded path promises
                // to get right; outside it the two paths may differ.
                c.clipToRect(tile);
                c.setFillColor(QYLColor::rgb(1, 0, 0));
                c.setStrokeColor(QYLColor::rgb(0, 0, 1));
                c.setLineWidth(2);
                c.fillPath(path);
                c.strokePath(path);
            });
        };
        // The same drawing twice, once with the tile as bound and once with a null rectangle,
        // which makes the builder walk everything. The 2 passed along equals the line width set in
        // the context.
        EXPECT_EQ(paint(QYLCloudPath::rectangle(rect, tile, 2)), paint(QYLCloudPath::rectangle(rect, CGRectNull(), 2)));
        const QRectF quad(4, 20, 190, 12);
        EXPECT_EQ(paint(QYLTextMarkUpDrawer::squigglePath(quad, 0, tile, 2)), paint(QYLTextMarkUpDrawer::squigglePath(quad, 0, CGRectNull(), 2)));
        // Turned by 90 degrees the squiggle runs along the height, so this quad is tall and narrow
        // to give it a long way to walk.
        const QRectF tall(100, 2, 12, 130);
        EXPECT_EQ(paint(QYLTextMarkUpDrawer::squigglePath(tall, 90, tile, 2)), paint(QYLTextMarkUpDrawer::squigglePath(tall, 90, CGRectNull(), 2)));
    }
}

TEST(SquareAndCircle, UnfilledAndFilledShapesHaveDifferentHitPaths)
{
    const auto unfilled = std::make_shared<QYLSquareAndCycleDrawer>(annot("Square", QRectF(100, 100, 200, 200), colours({ 0, 0, 1 })));
    const auto filled = std::make_shared<QYLSquareAndCycleDrawer>(annot("Square", QRectF(100, 100, 200, 200), colours({ 0, 0, 1 }, { 1, 0, 0 })));
    const auto thick = std::make_shared<QYLSquareAndCycleDrawer>(
        annot("Square", QRectF(100, 100, 200, 200), with(colours({ 0, 0, 1 }), QStringLiteral("BS"), border(20))));
    const QPainterPath u = unfilled->newHitPathRef(), f = filled->newHitPathRef(), t = thick->newHitPathRef();
    // An unfilled shape is a ring of two subpaths, the inner one cutting a hole, so clicks in the
    // middle pass through. A filled one needs only the outer outline.
    EXPECT_EQ(u.toSubpathPolygons().size(), 2);
    EXPECT_EQ(f.toSubpathPolygons().size(), 1);
    const struct {
        QPointF p;
        bool unfilled, filled, thick;
    } cases[] = {
        { { 200, 200 }, false, true, false },
        { { 140, 200 }, false, true, true },   // 40 inside: past 30 + 0, within 30 + 20
        { { 120, 200 }, true, true, true },
        { { 75, 200 }, true, true, true },
        { { 65, 200 }, false, false, false },
    };
    // The left edge is at 100. 75 lies 25 outside and hits, 65 lies 35 outside and misses for the
    // thick border as well, so the width widens the band inwards and not outwards.
    for (const auto &c : cases) {
        EXPECT_EQ(u.contains(c.p), c.unfilled) << c.p.x();
        EXPECT_EQ(f.contains(c.p), c.filled) << c.p.x();
        EXPECT_EQ(t.contains(c.p), c.thick) << c.p.x();
    }
    // Too small for an inner shape: none; exactly as small as the margins: 1 by 1.
    EXPECT_EQ(std::make_shared<QYLSquareAndCycleDrawer>(annot("Square", QRectF(0, 0, 50, 50)))->newHitPathRef().toSubpathPolygons().size(), 1);
    // Taking 30 from either side of 60 leaves 0, which still gets an inner shape; the 50 above
    // would leave -10 and gets none.
    EXPECT_EQ(std::make_shared<QYLSquareAndCycleDrawer>(annot("Circle", QRectF(0, 0, 60, 90)))->newHitPathRef().toSubpathPolygons().size(), 2);
}

// Text markups -----------------------------------------------------------------------------

namespace {
// One quad (x, y, w, h) in QuadPoints order: top left, top right, bottom left, bottom right.
QVariantList quad(double x, double y, double w, double h)
{
    // The y axis points up, so y + h is the top edge and comes first.
    return nums({ x, y + h, x + w, y + h, x, y, x + w, y });
}
// Rect is the same for each markup, so where it is drawn comes from the quads. A rotation of 0
// leaves the Rotate key out, which also covers annotations without one.
QYLAnnotationDrawerPtr markup(const char *kind, const QVariantList &quads, double rotate = 0, std::initializer_list<double> c = { 1, 1, 0 })
{
    QVariantMap entries = colours(c);
    entries.insert(QStringLiteral("QuadPoints"), quads);
    if (rotate != 0) entries.insert(QStringLiteral("Rotate"), QYLNumberValue(rotate));
    return std::make_shared<QYLTextMarkUpDrawer>(annot(kind, QRectF(0, 0, 100, 100), entries));
}
// Black "text" under where a markup goes.
void blackBar(QYLDrawingContext &c, const QRectF &r)
{
    c.setFillColor(QYLColor::rgb(0, 0, 0));
    c.fillRect(r);
}
} // namespace

TEST(TextMarkUp, HighlightIsARoundedBoxOneWiderMultipliedWithThePage)
{
    const auto d = markup("Highlight", quad(20, 20, 40, 12));
    const QImage image = onImage(QSize(80, 60), [&](QYLDrawingContext &c) {
        // The bar is painted before the highlight, because multiplying needs something underneath:
        // yellow times black stays black, yellow times white gives yellow.
        blackBar(c, QRectF(30, 22, 10, 8));
        d->drawInContext(&c);
    }, true);
    EXPECT_EQ(at(image, 25, 26).rgb(), qRgb(255, 255, 0));
    EXPECT_EQ(at(image, 35, 26).rgb(), qRgb(0, 0, 0));    // the text stays black
    EXPECT_EQ(at(image, 18, 26).rgb(), qRgb(255, 255, 255));
    // The quad ends at 32 and this pixel is just above it. The box grows sideways only, not
    // upwards.
    EXPECT_EQ(at(image, 25, 33).rgb(), qRgb(255, 255, 255));
    // Half a unit on each side (the outer pixel columns are half covered), radius h / 6.
    EXPECT_NE(at(image, 19, 26).rgb(), qRgb(255, 255, 255));
    EXPECT_NE(at(image, 60, 26).rgb(), qRgb(255, 255, 255));
    // The quad is 40 wide from 20, so the box is 41 wide from 19.5, and 12 / 6 gives the radius 2.
    const QPainterPath box = QYLTextMarkUpDrawer::roundedRect(QRectF(19.5, 20, 41, 12), 2);
    EXPECT_EQ(box.boundingRect(), QRectF(19.5, 20, 41, 12));
    // The corner arc has its centre at (21.5, 22). This point is about 2.5 away, beyond the radius
    // of 2, so it is cut off; the next two are 1.8 and 1.9 away and stay inside.
    EXPECT_FALSE(box.contains(QPointF(19.7, 20.2)));
    EXPECT_TRUE(box.contains(QPointF(21.5, 20.2)));
    EXPECT_TRUE(box.contains(QPointF(19.6, 22)));
    EXPECT_TRUE(d->isMarkupDrawer());
}

TEST(TextMarkUp, SquigglyMakesWholePeriodsAndOneLastCurve)
{
    // 20 wide: two periods of 8 (two curves each) and one curve over the last 4.
    const QPainterPath wave = QYLTextMarkUpDrawer::squigglePath(QRectF(0, 0, 20, 12), 0, CGRectNull(), 0);
    EXPECT_EQ(curveCount(wave), 5);
    // The wave ends exactly at the quad's width even though 20 is not a multiple of the period 8.
    EXPECT_EQ(wave.currentPosition(), QPointF(20, 0));
    EXPECT_EQ(wave.elementAt(0), QPointF(0, 0));
    // With a rotation of 90 the length is taken from the height, so a 12 by 20 quad gives the same
    // five curves.
    EXPECT_EQ(curveCount(QYLTextMarkUpDrawer::squigglePath(QRectF(0, 0, 12, 20), 90, CGRectNull(), 0)), 5);
    const QImage image = onImage(QSize(40, 30), drawing(markup("Squiggly", quad(5, 10, 20, 12), 0, { 0, 0, 0 })));
    // Faint antialiased pixels are left out of the box. The quad spans 10 to 22 in height, so ink
    // between 7 and 12 shows that the wave follows the bottom edge.
    const QRect ink = inkBox(image, [](const QColor &c) { return c.alpha() > 40; });
    EXPECT_GE(ink.top(), 7);
    EXPECT_LE(ink.bottom(), 12);
}

TEST(TextMarkUp, LinesFollowTheRotation)
{
    // The quad spans 20 to 60 by 20 to 40. Each case has one probe on the expected line and one
    // well away from it, mostly on the edge another rotation would use.
    const QRectF q(20, 20, 40, 20);
    const struct {
        const char *kind;
        double rotate;
        QPointF inked, clear;
    } cases[] = {
        { "Underline", 0, { 40, 20 }, { 40, 39.5 } },
        { "Underline", 90, { 59.8, 30 }, { 20.2, 30 } },     // along the right edge
        { "Underline", 180, { 40, 39.8 }, { 40, 20.2 } },
        { "Underline", 270, { 20.2, 30 }, { 59.8, 30 } },
        { "Underline", 45, { 30, 20 }, { 40, 39.5 } },        // p3 to p4: the bottom edge here
        { "StrikeOut", 0, { 40, 30 }, { 40, 20.2 } },
        { "StrikeOut", 90, { 40, 25 }, { 30, 30.2 } },
        { "StrikeOut", 45, { 40, 30 }, { 40, 20.2 } },        // mid(p1, p3) to mid(p2, p4)
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(c.kind)).arg(c.rotate).toStdString());
        // Four pixels per unit, so that probes 0.2 from an edge land on separate pixels from the
        // edge itself.
        const QImage image = onImage(QSize(80, 60), drawing(markup(c.kind, quad(q.x(), q.y(), q.width(), q.height()), c.rotate, { 0, 0, 0 })),
                                     false, 4);
        EXPECT_GT(at(image, c.inked.x(), c.inked.y(), 4).alpha(), 100);
        EXPECT_EQ(at(image, c.clear.x(), c.clear.y(), 4).alpha(), 0);
    }
}

TEST(TextMarkUp, PathsAreTheQuadPolygons)
{
    // Two quads, 0 to 10 and 20 to 30. The point at 15 falls in the gap, which shows that the hit
    // path is neither their common box nor the annotation's Rect.
    const auto d = markup("Highlight", QVariantList(quad(0, 0, 10, 5)) + quad(20, 0, 10, 5));
    const QList<QPolygonF> polygons = d->newHitPathRef().toSubpathPolygons();
    ASSERT_EQ(polygons.size(), 2);
    EXPECT_EQ(polygons[0].boundingRect(), QRectF(0, 0, 10, 5));
    EXPECT_TRUE(d->newHitPathRef().contains(QPointF(25, 2)));
    EXPECT_FALSE(d->newHitPathRef().contains(QPointF(15, 2)));
}

// Lines and endings -------------------------------------------------------------------------

namespace {
// Both kinds get the same segment from (10, 50) to (90, 50), under L for a Line and under Vertices
// otherwise, so one set of probes fits both. An empty list leaves LE out.
QYLAnnotationDrawerPtr line(const char *subtype, std::initializer_list<const char *> le, double width = 2)
{
    QVariantMap e = colours({ 0, 0, 0 });
    e.insert(QStringLiteral("BS"), border(width));
    if (le.size()) e.insert(QStringLiteral("LE"), names(le));
    if (QLatin1String(subtype) == QLatin1String("Line")) {
        e.insert(QStringLiteral("L"), nums({ 10, 50, 90, 50 }));
        return std::make_shared<QYLLineDrawer>(annot(subtype, QRectF(0, 0, 100, 100), e));
    }
    e.insert(QStringLiteral("Vertices"), nums({ 10, 50, 90, 50 }));
    return std::make_shared<QYLPolygonAndPolylineDrawer>(annot(subtype, QRectF(0, 0, 100, 100), e));
}
} // namespace

TEST(LineEndings, HeadsPerEndingName)
{
    // Probes inside each head (4 from its tip, 1.5 off the line) and on an arm.
    const struct {
        const char *subtype;
        std::initializer_list<const char *> le;
        bool startFilled, endFilled, startArm, endArm;
    } cases[] = {
        { "Line", { "None", "ClosedArrow" }, false, true, false, true },
        { "Line", { "ClosedArrow", "OpenArrow" }, true, false, true, true },
        { "Line", { "Square", "Square" }, false, false, true, true },
        { "Line", { "RClosedArrow", "Slash" }, true, false, true, true },
        { "Line", { "Bogus" }, false, false, false, false },
        { "PolyLine", { "Square", "Square" }, false, false, false, false },
        { "PolyLine", { "ClosedArrow", "OpenArrow" }, true, false, true, true },
    };
    // Width 2: heads 12 long, arms 12 / 1.7 off the line at their far end.
    const double arm = 12 / 1.7 * 0.5;   // half-way along the head
    // The table also fixes the less usual names: Square and Slash on a Line give arms without a
    // fill, Square on a PolyLine gives no head, and an unknown name leaves the plain line.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.subtype + std::string(" ") + *c.le.begin());
        const QImage image = onImage(QSize(100, 100), drawing(line(c.subtype, c.le)), false, 4);
        const auto ink = [&](double x, double y) { return at(image, x, y, 4).alpha() > 100; };
        // At x = 16 the probe is 6 in from the tip, half-way along the head. The line's own stroke
        // ends at 51 and the arm's begins at about 52.4, so 51.6 is inked only if the head is
        // filled.
        EXPECT_EQ(ink(16, 51.6), c.startFilled);
        EXPECT_EQ(ink(84, 51.6), c.endFilled);
        // Half-way along, the arm is 12 / 1.7 * 0.5, about 3.5, above the line, which is clear of
        // both the line and the middle of the head.
        EXPECT_EQ(ink(16, 50 + arm), c.startArm);
        EXPECT_EQ(ink(84, 50 + arm), c.endArm);
        EXPECT_TRUE(ink(50, 50));
    }
    // The closed head is 12 long at width 2: nothing beyond 12 from the tip but the line.
    const QPainterPath head = QYLArrowHeadPath(true, 90, 50, QYLSegmentAngle(10, 50, 90, 50) + M_PI, 2);
    EXPECT_NEAR(head.boundingRect().width(), 12, 1e-6);
    EXPECT_NEAR(head.boundingRect().right(), 90, 1e-6);
    // The factor is compared as the float 1.7 widened to double, keeping its rounding in the
    // expected value. Twice the arm's offset gives the full height, about 14.1.
    EXPECT_NEAR(head.boundingRect().height(), 2 * 12 / double(1.7f), 1e-6);
}

TEST(LineEndings, SegmentAngles)
{
    // Vertical segments have no finite slope, so both directions are checked. Downwards gives 3 pi
    // / 2 and not -pi / 2.
    EXPECT_DOUBLE_EQ(QYLSegmentAngle(0, 0, 0, 5), M_PI / 2);
    EXPECT_DOUBLE_EQ(QYLSegmentAngle(0, 5, 0, 0), 3 * M_PI / 2);
    EXPECT_NEAR(QYLSegmentAngle(0, 0, -1, 0), M_PI, 1e-7);
    EXPECT_NEAR(QYLSegmentAngle(0, 0, 1, 1), M_PI / 4, 1e-7);
}

TEST(Line, PathsBoxesAndMoves)
{
    // With a width of 2 the band reaches 1 + 30 = 31 from the line, so it ends at 81 above and at
    // -21 beyond the left end. The probes lie half a unit on either side of the first limit and
    // just inside the second.
    const auto a = annot("Line", QRectF(0, 40, 100, 20), { { QStringLiteral("L"), nums({ 10, 50, 90, 50 }) }, { QStringLiteral("BS"), border(2) } });
    QYLLineDrawer d(a);
    // The hit band: width / 2 + 30 on either side.
    EXPECT_TRUE(d.newHitPathRef().contains(QPointF(50, 80.5)));
    EXPECT_FALSE(d.newHitPathRef().contains(QPointF(50, 81.5)));
    EXPECT_TRUE(d.newHitPathRef().contains(QPointF(-20.5, 50)));
    EXPECT_EQ(d.newDrawBorderPathRef().toSubpathPolygons().size(), 2);
    // The segment's box grown by 2 on each side: 10 to 90 becomes 8 to 92, and 50 becomes 48 to
    // 52.
    EXPECT_EQ(d.drawBoundingBox(), QRectF(8, 48, 84, 4));
    EXPECT_EQ(d.commentIndicatorDrawPoint(), QPointF(10, 50));
    d.translateAnnotationByDelta(QPointF(5, -3));
    // A move has to shift both the end points and Rect, otherwise the drawing and the annotation's
    // box would drift apart.
    EXPECT_EQ(QYLDrawerSupport::numbers(a->objectForKey(QStringLiteral("L"))), (QList<qreal> { 15, 47, 95, 47 }));
    EXPECT_EQ(QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect"))), QRectF(5, 37, 100, 20));
    // Fewer than four numbers: nothing, and an empty box.
    QYLLineDrawer shortLine(annot("Line", QRectF(0, 0, 10, 10), { { QStringLiteral("L"), nums({ 1, 2, 3 }) } }));
    EXPECT_TRUE(shortLine.drawBoundingBox().isEmpty());
    EXPECT_TRUE(inkBox(onImage(QSize(20, 20), [&](QYLDrawingContext &c) { shortLine.drawInContext(&c); })).isNull());
}

// Polygons ---------------------------------------------------------------------------------

TEST(Polygon, StillBeingCreatedIsOpenAndUnfilled)
{
    // Three sides of the square from 10 to 90 are spelled out by the vertices; the fourth, along x
    // = 10, exists only once the shape is closed.
    const auto a = annot("Polygon", QRectF(0, 0, 100, 100),
                         with(with(colours({ 0, 0, 1 }, { 1, 0, 0 }), QStringLiteral("Vertices"), nums({ 10, 10, 90, 10, 90, 90, 10, 90 })),
                              QStringLiteral("BS"), border(2)));
    // While the flag is set, both the fill and the closing side are left out. Clearing it below
    // and drawing the same annotation again brings both back.
    a->setIsNew(true);
    QImage image = onImage(QSize(100, 100), drawing(std::make_shared<QYLPolygonAndPolylineDrawer>(a)));
    EXPECT_FALSE(inked(image, 50, 50));
    EXPECT_FALSE(inked(image, 10, 50));   // the closing side is not drawn
    EXPECT_TRUE(inked(image, 90, 50));
    a->setIsNew(false);
    image = onImage(QSize(100, 100), drawing(std::make_shared<QYLPolygonAndPolylineDrawer>(a)));
    EXPECT_EQ(at(image, 50, 50).rgb(), qRgb(255, 0, 0));
    EXPECT_EQ(at(image, 10, 50).rgb(), qRgb(0, 0, 255));
}

TEST(Polygon, PathsBoxesAndMoves)
{
    // Five numbers leave the third point without its y, so it is read as (90, 0).
    const auto a = annot("PolyLine", QRectF(0, 0, 100, 100), { { QStringLiteral("Vertices"), nums({ 10, 10, 90, 10, 90 }) }, { QStringLiteral("BS"), border(2) } });
    QYLPolygonAndPolylineDrawer d(a);
    // A missing last coordinate counts as 0.
    EXPECT_EQ(d.pointArray(), (QList<QPointF> { { 10, 10 }, { 90, 10 }, { 90, 0 } }));
    // The points span 10 to 90 by 0 to 10, counting the filled-in 0. Grown by 2 on each side this
    // gives 8 to 92 by -2 to 12.
    EXPECT_EQ(d.drawBoundingBox(), QRectF(8, -2, 84, 14));
    // The border is the outline of a stroke of width + 2.
    const QPainterPath border = d.newDrawBorderPathRef();
    // A stroke of 2 + 2 = 4 reaches 2 from the line at y = 10, so the outline ends at 12. The
    // point at y = 5 lies between the sides, not on them, and is outside.
    EXPECT_TRUE(border.contains(QPointF(50, 11.9)));
    EXPECT_FALSE(border.contains(QPointF(50, 12.1)));
    EXPECT_FALSE(border.contains(QPointF(50, 5)));
    d.translateAnnotationByDelta(QPointF(5, -3));
    // The shift goes to x and y in turn, and the array keeps its five numbers: the missing
    // coordinate is assumed when reading and is not written back.
    EXPECT_EQ(QYLDrawerSupport::numbers(a->objectForKey(QStringLiteral("Vertices"))), (QList<qreal> { 15, 7, 95, 7, 95 }));
    EXPECT_EQ(d.pointArray().first(), QPointF(15, 7));
    // The hit path stays the Rect.
    EXPECT_TRUE(d.newHitPathRef().contains(QPointF(50, 50)));
}

TEST(PathAdditions, TangentArcAndStrokeOutline)
{
    QPainterPath path;
    path.moveTo(0, 0);
    // The corner is at (10, 0) with radius 4, so the arc leaves the first side at (6, 0) and
    // touches the second at (10, 4), without passing x = 10.
    QYLPathAdditions::addArcToPoint(path, QPointF(10, 0), QPointF(10, 10), 4);
    EXPECT_NEAR(path.currentPosition().x(), 10, 1e-9);
    EXPECT_NEAR(path.currentPosition().y(), 4, 1e-9);
    EXPECT_TRUE(path.boundingRect().right() <= 10 + 1e-9);
    // Collinear points or no radius: a line to the corner.
    QPainterPath straight;
    straight.moveTo(0, 0);
    // The three points lie on one line, so no circle can touch both sides, and the path simply
    // goes on to the corner point.
    QYLPathAdditions::addArcToPoint(straight, QPointF(5, 0), QPointF(10, 0), 4);
    EXPECT_EQ(straight.currentPosition(), QPointF(5, 0));
    QPainterPath segment;
    segment.moveTo(0, 0);
    segment.lineTo(10, 0);
    // With a width of 4 the outline reaches 2 on either side and 2 past the end at 10, so 11.9 is
    // inside and 12.1 is not. The probe at y = 1.9 would miss a round cap.
    const QPainterPath outline = QYLPathAdditions::strokeOutline(segment, 4);
    // Square caps reach half the width past the ends.
    EXPECT_TRUE(outline.contains(QPointF(11.9, 1.9)));
    EXPECT_FALSE(outline.contains(QPointF(12.1, 0)));
}
