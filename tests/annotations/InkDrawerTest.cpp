// The ink drawer: smoothing kinds by point tables and pixel probes, the draw modes with
// their widths, highlighter blending on image and PDF contexts, culling, moving, hostile
// coordinates; and inks through a page's lists, its tiles and a save's appearance stream.
#include "DrawerTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "annotations/drawers/QYLDrawerSupport.h"
#include "annotations/drawers/QYLInkDrawer.h"
#include "foundation/QYLGeometry.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "model/QYLTileImage.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

using namespace DrawerTest;

namespace {

// Each stroke is wrapped in a QVariant before it is appended, because appending a bare
// QVariantList to a QVariantList splices its items in. So strokes({ nums({ 10, 10 }), nums({ 20,
// 20 }) }) is a list of two lists, not a flat list of four numbers.
QVariantList strokes(std::initializer_list<QVariantList> list)
{
    QVariantList out;
    for (const QVariantList &s : list) out.append(QVariant(s));
    return out;
}

// A placed ink annotation (not new) in blue with line width `width`.
QYLPDFAnnotationPtr ink(const QVariantList &inkList, double width = 4, const QVariant &widthList = QVariant(),
                        bool highlighter = false)
{
    QVariantMap e { { QStringLiteral("InkList"), inkList }, { QStringLiteral("C"), nums({ 0, 0, 1 }) },
                    { QStringLiteral("BS"), border(width) } };
    // An invalid variant leaves the key out, while an empty list still stores it. The tests need
    // both, since the drawer picks its smoothing kind from this entry.
    if (widthList.isValid()) e.insert(QStringLiteral("InkWidthList"), widthList);
    if (highlighter) {
        // insert replaces the value under an existing key, so the yellow set here takes the place
        // of the blue above.
        e.insert(QStringLiteral("InkHighlighter"), true);
        e.insert(QStringLiteral("C"), nums({ 1, 1, 0 }));
    }
    auto a = annot("Ink", QRectF(0, 0, 200, 200), e);
    // A new annotation is drawn even when its box lies outside the clip, so the flag is cleared
    // here to make the normal culling apply. A test that wants the other path sets it again.
    a->setIsNew(false);
    return a;
}

// Builds a drawer for the annotation. A kind of -1 keeps the kind the drawer took from the
// annotation; 0 to 4 override it, even when the annotation has a width list that would make it 4.
std::shared_ptr<QYLInkDrawer> drawer(const QYLPDFAnnotationPtr &a, int kind = -1, int mode = 0)
{
    auto d = std::make_shared<QYLInkDrawer>(a);
    if (kind >= 0) d->setSmoothType(kind);
    d->setDrawMode(mode);
    return d;
}

// elementAt must not be called on an empty path, so such a path gives (0, 0). A test that expects
// the origin therefore cannot tell the two apart by this value alone.
QPointF firstPoint(const QPainterPath &path) { return path.elementCount() ? QPointF(path.elementAt(0)) : QPointF(); }
QPointF lastPoint(const QPainterPath &path) { return path.elementCount() ? QPointF(path.elementAt(path.elementCount() - 1)) : QPointF(); }

// Counts the MoveTo elements, one at the start of a subpath; the bool adds as 0 or 1.
int subpaths(const QPainterPath &path)
{
    int n = 0;
    for (int i = 0; i < path.elementCount(); ++i) n += path.elementAt(i).isMoveTo();
    return n;
}

// Counts pixels more than half opaque, so a faint antialiased fringe does not count as ink. The
// lambda is called on the spot to let the loops stand inside the conditional expression.
int inkedPixels(const QImage &image)
{
    return inkBox(image).isNull() ? 0 : [&] {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y).alpha() > 128;
        return n;
    }();
}

} // namespace

TEST(InkDrawer, KindsAndDefaultsFromTheAnnotation)
{
    // No width list gives kind 2, a filled one gives kind 4, and a list that is present but empty
    // falls back to 2.
    EXPECT_EQ(QYLInkDrawer(ink(strokes({ nums({ 10, 10, 50, 50 }) }))).smoothType(), 2);
    EXPECT_EQ(QYLInkDrawer(ink(strokes({ nums({ 10, 10, 50, 50 }) }), 4, strokes({ nums({ 1, 1 }) }))).smoothType(), 4);
    EXPECT_EQ(QYLInkDrawer(ink(strokes({ nums({ 10, 10, 50, 50 }) }), 4, QVariantList())).smoothType(), 2);
    // Through the application's factory.
    EXPECT_TRUE(std::dynamic_pointer_cast<QYLInkDrawer>(QYLDrawerFactory::drawerForAnnot(ink(strokes({ nums({ 1, 2 }) })))));
    // Whether the drawer counts as markup follows the InkHighlighter entry, not the colour or the
    // kind.
    EXPECT_FALSE(QYLInkDrawer(ink(strokes({ nums({ 1, 2 }) }))).isMarkupDrawer());
    EXPECT_TRUE(QYLInkDrawer(ink(strokes({ nums({ 1, 2 }) }), 4, QVariant(), true)).isMarkupDrawer());
}

// What a stroke of one or two points draws, by kind, on an image and on a PDF page.
TEST(InkDrawer, OneAndTwoPointStrokesByKind)
{
    struct Case {
        int kind;
        QVariantList stroke;
        bool inked;   // at (50, 50)
    };
    // The same widths go to every case, so the kind has to be set explicitly; left to itself the
    // drawer would choose 4 each time. For a one-point stroke the second width is surplus.
    const QVariant widths = strokes({ nums({ 1, 3 }) });
    const QList<Case> cases {
        { 0, nums({ 50, 50 }), false }, { 1, nums({ 50, 50 }), true }, { 2, nums({ 50, 50 }), true },
        { 3, nums({ 50, 50 }), false }, { 4, nums({ 50, 50 }), true },
        { 0, nums({ 20, 50, 80, 50 }), true }, { 1, nums({ 20, 50, 80, 50 }), true }, { 2, nums({ 20, 50, 80, 50 }), true },
        { 3, nums({ 20, 50, 80, 50 }), true }, { 4, nums({ 20, 50, 80, 50 }), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", " << c.stroke.size() << " numbers");
        const auto d = drawer(ink(strokes({ c.stroke }), 6, widths), c.kind);
        const QImage image = onImage(QSize(100, 100), drawing(d));
        const QImage pdf = onPDF(QSize(100, 100), drawing(d));
        EXPECT_EQ(inked(image, 50, 50), c.inked);
        EXPECT_EQ(inked(pdf, 50, 50), c.inked);
        // A blank centre could also mean that the dot landed elsewhere, so the whole image has to
        // be free of ink.
        if (!c.inked) {
            EXPECT_EQ(inkedPixels(image), 0);
        }
    }
    // Kind 4's line has the mean width: (1 + 3) / 2 x 6 = 12.
    const QImage line = onImage(QSize(100, 100), drawing(drawer(ink(strokes({ nums({ 20, 50, 80, 50 }) }), 6, widths), 4)));
    // Half of 12 on either side of y = 50 covers 44 to 56: 55.5 and 44.5 fall inside, 57 and 43
    // outside. Both edges are probed, so a line of the right width but off centre fails too.
    EXPECT_TRUE(inked(line, 50, 55.5));
    EXPECT_FALSE(inked(line, 50, 57));
    EXPECT_TRUE(inked(line, 50, 44.5));
    EXPECT_FALSE(inked(line, 50, 43));
}

TEST(InkDrawer, RealisticInkOfTooFewNumbersDrawsNothing)
{
    // The counts are 0, 1, 3 and 5. With 3 and 5 there are one or two whole points plus a stray
    // number, and the stroke is still dropped, whereas 2 and 4 numbers do draw in this kind.
    for (const QVariantList &stroke : { nums({}), nums({ 50 }), nums({ 50, 50, 60 }), nums({ 50, 50, 60, 60, 70 }) }) {
        SCOPED_TRACE(stroke.size());
        // Three widths are more than the two whole points of the longest stroke need, so the blank
        // image cannot come from a missing width.
        const auto d = drawer(ink(strokes({ stroke }), 6, strokes({ nums({ 1, 1, 1 }) })), 4);
        EXPECT_EQ(inkedPixels(onImage(QSize(100, 100), drawing(d))), 0);
        // The point calculation is checked on its own as well, which shows that the stroke is
        // refused before any drawing takes place.
        EXPECT_TRUE(QYLInkDrawer::calculateSmoothedPoints(QYLDrawerSupport::numbers(stroke), { 1, 1, 1 }, 1).isEmpty());
    }
}

TEST(InkDrawer, SmoothedStrokesStartAndEndWhereTheirKindSays)
{
    const QList<qreal> stroke { 10, 10, 40, 80, 70, 20, 100, 90, 130, 30 };
    const QPointF p0(10, 10), p1(40, 80), pm(100, 90), pl(130, 30);
    // The path method takes its points as an argument, so the annotation behind this drawer can
    // have no strokes.
    QYLInkDrawer quad(ink(strokes({})));
    const QPainterPath q = quad.createDrawBezierPathRefWithPoints(stroke);
    EXPECT_EQ(firstPoint(q), p0);
    // The curve ends halfway along the last chord, at (115, 60), and not at the last point (130,
    // 30).
    EXPECT_EQ(lastPoint(q), QYLMidPoint(pm, pl));
    EXPECT_EQ(curveCount(q), 4);   // the first half chord and one piece per later point

    const LinePointList smoothed = QYLInkDrawer::calculateSmoothedPoints(stroke, { 1, 2, 3, 4, 5 }, 3);
    ASSERT_FALSE(smoothed.isEmpty());
    // Unlike the path above, the realistic points also begin at a midpoint: (10, 10) and (40, 80)
    // give (25, 45).
    EXPECT_EQ(smoothed.first().pos(), QYLMidPoint(p0, p1));
    EXPECT_EQ(smoothed.last().pos(), QYLMidPoint(pm, pl));
    // Widths run from the first chord's mean to the last one's; the scale changes nothing.
    EXPECT_FLOAT_EQ(smoothed.first().width(), 1.5f);
    // The last two widths are 4 and 5, mean 4.5, just as 1 and 2 give 1.5 at the start.
    EXPECT_FLOAT_EQ(smoothed.last().width(), 4.5f);
    // The whole lists are compared, so the number of samples and their positions must not depend
    // on the scale either.
    EXPECT_EQ(smoothed, QYLInkDrawer::calculateSmoothedPoints(stroke, { 1, 2, 3, 4, 5 }, 0.25f));
}

TEST(InkDrawer, SplineSamplesEightPerSegmentAndModeTwoJoinsTheLastNine)
{
    QYLInkDrawer spline(ink(strokes({})));
    for (int n : { 3, 5, 12 }) {
        QList<qreal> stroke;
        // A zigzag ten units apart in x, with y at 10 for even points and 30 for odd ones, so it
        // starts at (0, 10).
        for (int i = 0; i < n; ++i) stroke << 10 * i << (i % 2 ? 30 : 10);
        // The one drawer is reused for all lengths and leaves each round in mode 2, so the mode
        // has to be set back here.
        spline.setDrawMode(0);
        // For 3, 5 and 12 points this is 16, 32 and 88 elements.
        EXPECT_EQ(spline.splinePath(stroke).elementCount(), 8 * (n - 1)) << n;
        EXPECT_EQ(firstPoint(spline.splinePath(stroke)), QPointF(0, 10));
        spline.setDrawMode(2);
        // The count is the same for all three lengths, so the cost of this mode does not grow with
        // the stroke.
        EXPECT_EQ(spline.splinePath(stroke).elementCount(), 9) << n;
    }
}

TEST(InkDrawer, CosineInterpolationFactors)
{
    QYLInkDrawer cosine(ink(strokes({})));
    const QPainterPath path = cosine.cosinePath({ 0, 0, 100, 0, 100, 100 });
    // Two segments of four steps each plus the starting point make nine elements; index 4 is the
    // corner and index 8 the end.
    ASSERT_EQ(path.elementCount(), 9);
    // Even steps would give 25, 50 and 75. The eased ones lie nearer the ends of the segment, and
    // the tolerance is tight enough that a middle of exactly 50 would fail.
    EXPECT_NEAR(path.elementAt(1).x, 14.683, 1e-3);
    EXPECT_NEAR(path.elementAt(2).x, 50.108, 1e-3);
    EXPECT_NEAR(path.elementAt(3).x, 85.469, 1e-3);
    // The second segment runs in y, so its halfway element, index 6, shows the same factor on the
    // other axis.
    EXPECT_NEAR(path.elementAt(6).y, 50.108, 1e-3);
    EXPECT_EQ(lastPoint(path), QPointF(100, 100));
    EXPECT_TRUE(cosine.cosinePath({}).isEmpty());
}

TEST(InkDrawer, IdenticalSmoothedPointsMakeNoCapsule)
{
    const LinePointList points { LinePoint({ 10, 10 }, 1), LinePoint({ 10, 10 }, 1), LinePoint({ 30, 10 }, 1),
                                 LinePoint({ 30.00005, 10 }, 1), LinePoint({ 50, 10 }, 1) };
    // (10,10) twice: one capsule from it; the point within 1e-4 of (30,10) is skipped.
    EXPECT_EQ(subpaths(QYLInkDrawer::realisticInkPath(points, 4)), 2);
}

// Draw mode 2 pads a short stroke at the front with its first point (kinds 0 to 3), and
// takes the last three points of a longer one.
TEST(InkDrawer, DrawModeTwoPiece)
{
    struct Case {
        int kind;
        QVariantList stroke;
        // The expected piece as flat x, y numbers, in the order in which the drawer holds them.
        QList<qreal> drawn;
    };
    // Three points are wanted, so (5, 6), (7, 8) gets one copy of (5, 6) in front and a single
    // point gets two. A lone 5 holds no whole point: three pairs of zeros are put before it and
    // the 5 stays, seven numbers in all. Kind 4 is left unpadded.
    const QList<Case> cases {
        { 0, nums({ 5, 6, 7, 8 }), { 5, 6, 5, 6, 7, 8 } },
        { 2, nums({ 5, 6 }), { 5, 6, 5, 6, 5, 6 } },
        { 1, nums({ 5 }), { 0, 0, 0, 0, 0, 0, 5 } },
        { 3, nums({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }), { 5, 6, 7, 8, 9, 10 } },
        { 4, nums({ 5, 6, 7, 8 }), { 5, 6, 7, 8 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // The extra stroke in front proves that the piece comes from the last stroke and not from
        // the first.
        const auto d = drawer(ink(strokes({ nums({ 0, 0, 1, 1 }), c.stroke })), c.kind, 2);
        const auto piece = d->lastPiece();
        ASSERT_TRUE(piece);
        EXPECT_EQ(piece->stroke, c.drawn);
    }
    // With no stroke there is no piece, so a caller has to test the result before using it.
    EXPECT_FALSE(drawer(ink(strokes({})), 0, 2)->lastPiece());
}

// Realistic ink in modes 1 and 2 takes the widths of the last stroke's own index; missing
// widths are 0 and draw nothing, and nothing is read out of range.
TEST(InkDrawer, RealisticInkWidthsInDrawModesOneAndTwo)
{
    const QVariantList longStroke = nums({ 20, 20, 40, 60, 60, 20, 80, 60, 90, 20 });
    struct Case {
        const char *what;
        int mode;
        QVariant widthList;
        QList<qreal> widths;
        bool inked;
    };
    // The last stroke has index 2. When there is no width array at that index, mode 1 gets an
    // empty list and mode 2 three zeros. In mode 2 the widths at indices 2 to 4 are taken, so { 2,
    // 2 } again gives zeros while { 1, 2, 3, 4, 5 } gives { 3, 4, 5 }. Mode 1 passes { 2, 2 } on
    // as it is, which is enough to ink the start.
    const QList<Case> cases {
        { "three strokes, one width array, mode 1", 1, strokes({ nums({ 2, 2, 2, 2, 2 }) }), {}, false },
        { "three strokes, one width array, mode 2", 2, strokes({ nums({ 2, 2, 2, 2, 2 }) }), { 0, 0, 0 }, false },
        { "a short width array, mode 2", 2, strokes({ nums({ 1 }), nums({ 1 }), nums({ 2, 2 }) }), { 0, 0, 0 }, false },
        { "a short width array, mode 1", 1, strokes({ nums({ 1 }), nums({ 1 }), nums({ 2, 2 }) }), { 2, 2 }, true },
        { "every width, mode 2", 2, strokes({ nums({ 1 }), nums({ 1 }), nums({ 1, 2, 3, 4, 5 }) }), { 3, 4, 5 }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The two earlier strokes sit around (6, 6), away from the long one, so the probe below
        // would catch them if they were drawn.
        const auto d = drawer(ink(strokes({ nums({ 5, 5, 6, 6, 7, 7 }), nums({ 5, 5, 6, 6, 7, 7 }), longStroke }), 3, c.widthList), 4, c.mode);
        const auto piece = d->lastPiece();
        ASSERT_TRUE(piece);
        EXPECT_EQ(piece->widths, c.widths);
        const QImage image = onImage(QSize(100, 100), drawing(d));
        EXPECT_EQ(inkedPixels(image) > 0, c.inked);
        // Only the last stroke is drawn.
        EXPECT_FALSE(inked(image, 6, 6));
    }
}

// Ink highlighters multiply in draw mode 0 only: black under yellow stays black.
TEST(InkDrawer, HighlighterMultipliesInDrawModeZeroOnly)
{
    // A level stroke of width 12 covers y from 44 to 56 along its whole length, so both probes at
    // y = 50 fall well inside it.
    const QVariantList stroke = nums({ 10, 50, 40, 50, 70, 50, 90, 50 });
    for (int mode : { 0, 1 }) {
        SCOPED_TRACE(mode);
        const auto d = drawer(ink(strokes({ stroke }), 12, QVariant(), true), 2, mode);
        // The black bar is painted first and the highlighter over it. They meet at (50, 50), while
        // (25, 50) lies on the stroke but clear of the bar.
        const auto paint = [&](QYLDrawingContext &c) {
            c.setFillColor(QYLColor::rgb(0, 0, 0));
            c.fillRect(QRectF(45, 0, 10, 100));
            d->drawInContext(&c);
        };
        QByteArray pdfBytes;
        const QImage image = onImage(QSize(100, 100), paint, true);
        const QImage pdf = onPDF(QSize(100, 100), paint, true, &pdfBytes);
        // Multiplying by black gives 0 in each channel; painting normally covers the bar with
        // yellow.
        const QRgb over = mode == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 0);
        EXPECT_EQ(at(image, 50, 50).rgb(), over);
        EXPECT_EQ(at(pdf, 50, 50).rgb(), over);
        EXPECT_EQ(at(image, 25, 50).rgb(), qRgb(255, 255, 0));
        EXPECT_EQ(at(pdf, 25, 50).rgb(), qRgb(255, 255, 0));
        // The pixels could come out right by other means, so the file itself must name the blend
        // mode in mode 0 and must not in mode 1.
        EXPECT_EQ(pdfBytes.contains("/Multiply"), mode == 0);
    }
}

// A drawer that counts the strokes it draws.
class CountingInkDrawer : public QYLInkDrawer {
public:
    using QYLInkDrawer::QYLInkDrawer;
    // Plain and realistic ink are drawn through two separate virtual methods. Both are overridden,
    // so the count holds for either kind of annotation, and both still draw through the base
    // class.
    void drawInk(const QList<qreal> &stroke, int kind, QYLDrawingContext &context) const override
    {
        ++drawn;
        QYLInkDrawer::drawInk(stroke, kind, context);
    }
    void drawRealisticInk(const QList<qreal> &stroke, const QList<qreal> &widths, QYLDrawingContext &context) const override
    {
        ++drawn;
        QYLInkDrawer::drawRealisticInk(stroke, widths, context);
    }
    // Mutable because the overridden drawing methods are const.
    mutable int drawn = 0;
};

TEST(InkDrawer, ABoxOutsideTheClipIsSkippedUnlessTheAnnotationIsNew)
{
    for (bool isNew : { false, true }) {
        // The stroke's box starts at 300, well beyond the 100 by 100 image.
        const auto a = ink(strokes({ nums({ 300, 300, 350, 320, 380, 300 }) }));
        a->setIsNew(isNew);
        CountingInkDrawer d(a);
        onImage(QSize(100, 100), [&](QYLDrawingContext &c) { d.drawInContext(&c); });
        EXPECT_EQ(d.drawn, isNew ? 1 : 0);
    }
    // The control case: two strokes inside the clip count as 2, so the 0 above comes from the
    // culling and not from a counter that never moves.
    CountingInkDrawer inside(ink(strokes({ nums({ 30, 30, 50, 50 }), nums({ 60, 60, 90, 60 }) })));
    onImage(QSize(100, 100), [&](QYLDrawingContext &c) { inside.drawInContext(&c); });
    EXPECT_EQ(inside.drawn, 2);
}

TEST(InkDrawer, BoundingBoxAndRedrawRectangle)
{
    const QVariantList list = strokes({ nums({ 10, 20, 30, 40 }), nums({ 50, 10, 60, 70, 80, 30, 90, 35 }) });
    QYLInkDrawer pen(ink(list, 5));
    // The points span x 10 to 90 and y 10 to 70; the box is grown by the line width 5 on each
    // side.
    EXPECT_EQ(pen.drawBoundingBox(), QRectF(5, 5, 90, 70));
    QYLInkDrawer realistic(ink(list, 5, strokes({ nums({ 1, 1 }) })));
    // With a width list the margin is one unit more: 6 on each side instead of 5.
    EXPECT_EQ(realistic.drawBoundingBox(), QRectF(4, 4, 92, 72));
    // With no strokes an empty box at the origin is grown by the line width 2.
    EXPECT_EQ(QYLInkDrawer(ink(strokes({}), 2)).drawBoundingBox(), QRectF(-2, -2, 4, 4));
    EXPECT_FALSE(pen.isNeedDisplayInRect(QRectF()));
    EXPECT_TRUE(pen.rectForNeedDisplayInRect(QRectF()).isNull());
    pen.setDrawMode(1);
    // In modes 1 and 2 the drawer works out its own area from the last stroke, so even an empty
    // rectangle leads to a redraw.
    EXPECT_TRUE(pen.isNeedDisplayInRect(QRectF()));
    // The second stroke spans (50, 10) to (90, 70), grown by 5.
    EXPECT_EQ(pen.rectForNeedDisplayInRect(QRectF()), QRectF(45, 5, 50, 70));
    pen.setDrawMode(2);
    // The last three points, (60, 70), (80, 30) and (90, 35), span (60, 30) to (90, 70), again
    // grown by 5.
    EXPECT_EQ(pen.rectForNeedDisplayInRect(QRectF()), QRectF(55, 25, 40, 50));
    pen.reset();
    EXPECT_EQ(pen.drawMode(), 0);
    // Two polylines.
    EXPECT_EQ(subpaths(pen.newDrawingPathRef()), 2);
}

TEST(InkDrawer, AMoveShiftsPointsAndRectButNotTheWidths)
{
    const QVariant widths = strokes({ nums({ 1, 2 }) });
    const auto a = ink(strokes({ nums({ 10, 20, 30, 40 }) }), 4, widths);
    QYLInkDrawer d(a);
    d.translateAnnotationByDelta(QPointF(5, -3));
    // The move has to reach both the annotation's InkList and the drawer's own strokes; if one
    // lagged behind, what is drawn and what is saved would differ.
    EXPECT_EQ(QYLDrawerSupport::numbers(a->objectForKey(QStringLiteral("InkList")).toList().value(0)),
              (QList<qreal> { 15, 17, 35, 37 }));
    EXPECT_EQ(d.strokeAt(0), (QList<qreal> { 15, 17, 35, 37 }));
    EXPECT_EQ(a->objectForKey(QStringLiteral("InkWidthList")), widths);
    EXPECT_EQ(d.Rect(), QRectF(5, -3, 200, 200));
}

// Hostile strokes: huge, non-finite and non-number entries come back promptly; non-numbers read as 0.
TEST(InkDrawer, HostileCoordinatesReturnPromptly)
{
    const QVariantList huge = nums({ 10, 10, 1e30, 1e30, -1e30, 5, 20, 20, 1e30, -1e30 });
    const QVariantList nan = nums({ 10, 10, std::nan(""), 20, 30, 30, INFINITY, 40 });
    QVariantList text = nums({ 10, 10, 40, 40 });
    // The two texts are put in as a whole middle point, so the later numbers keep their x and y
    // places.
    text.insert(2, QStringLiteral("x"));
    text.insert(3, QStringLiteral("y"));
    QElapsedTimer timer;
    timer.start();
    // Five kinds, three modes and two strokes make thirty drawers, each drawn twice.
    for (int kind = 0; kind <= 4; ++kind)
        for (int mode = 0; mode <= 2; ++mode)
            for (const QVariantList &s : { huge, nan }) {
                const auto d = drawer(ink(strokes({ s }), 3, strokes({ nums({ 1, 1, 1, 1, 1 }) })), kind, mode);
                onImage(QSize(50, 50), drawing(d));
                onImage(QSize(50, 50), drawing(d), false, 4);
            }
    // The bound is generous and covers all sixty drawings together. It is there to catch loops
    // whose step count grows with distances like 1e30, not to measure speed.
    EXPECT_LT(timer.elapsed(), 60000);
    EXPECT_TRUE(QYLInkDrawer::calculateSmoothedPoints(QYLDrawerSupport::numbers(huge), {}, 1).isEmpty());
    QYLInkDrawer withText(ink(strokes({ text })));
    // The texts read as (0, 0) and are kept as a point; dropping them would shift the point count
    // against the widths.
    EXPECT_EQ(withText.strokeAt(0), (QList<qreal> { 10, 10, 0, 0, 40, 40 }));
}

// Inks on a page: a pen ink is a graphic, an ink highlighter a markup; tiles draw both
// smoothed, and a save writes appearance streams that Poppler renders.
class InkOnAPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        PdfFixtures::DocumentSpec spec;
        // A black square from (140, 140) to (160, 160) lies in the middle of the page for the
        // highlighter to cross.
        spec.pages = { PdfFixtures::PageSpec().withSize({ 300, 300 }).withContent("0 0 0 rg 140 140 20 20 re f") };
        path = AppPaths::documents() + QStringLiteral("/ink.pdf");
        ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    }
    static QYLPDFAnnotationPtr placed(QVariantList list, double width, const QVariant &widths = QVariant(), bool highlighter = false)
    {
        auto a = ink(list, width, widths, highlighter);
        // ink() sets a Rect of 200 by 200, but the realistic stroke reaches y = 240, so the Rect
        // is widened to the whole page.
        a->setObject(QYLRectToNumberArray(QRectF(0, 0, 300, 300)), QStringLiteral("Rect"));
        return a;
    }
    QString path;
};

TEST_F(InkOnAPage, ListsTilesAndSavedAppearances)
{
    const auto pen = placed(strokes({ nums({ 20, 40, 60, 80, 100, 40, 140, 80 }) }), 4);
    const auto realistic = placed(strokes({ nums({ 20, 200, 60, 240, 100, 200, 140, 240 }) }), 4, strokes({ nums({ 2, 2, 2, 2 }) }));
    // At width 12 the stroke covers y 144 to 156, inside the black square's height, and it starts
    // and ends outside the square. One stroke thus shows both its plain and its multiplied colour.
    const auto highlighter = placed(strokes({ nums({ 120, 150, 150, 150, 180, 150 }) }), 12, QVariant(), true);
    {
        // The inner block ends the document's use here before pdftoppm opens the same path.
        auto doc = QYLPDFDocument::create(path);
        const QYLPDFPagePtr page = doc->loadPage(0);
        ASSERT_TRUE(page);
        // The page gets copies, so the three originals stay unattached to it.
        for (const auto &a : { pen, realistic, highlighter }) ASSERT_TRUE(page->addAnnotation(a->copy()));
        const auto markups = page->markupAnnotations();
        const auto graphics = page->graphicAnnotations();
        ASSERT_EQ(markups.size(), 1);
        EXPECT_TRUE(markups[0]->isInkHighlighterAnnotation());
        EXPECT_EQ(graphics.size(), 2);
        const QYLTileImagePtr tile = page->newTileImage(QRectF(0, 0, 300, 300), 1, true);
        ASSERT_TRUE(tile);
        const QImage t = QImage(*tile).convertToFormat(QImage::Format_ARGB32);
        // The tile's first row is the page's top.
        const auto tileAt = [&](double x, double y) { return t.pixelColor(int(x), t.height() - 1 - int(y)).rgb(); };
        EXPECT_EQ(tileAt(40, 60), qRgb(0, 0, 255));     // pen, through the first piece
        // The curve bends towards (60, 240) without reaching it. Between the midpoints (40, 220)
        // and (80, 220) it peaks at y = 230, so 229 is within the line and 240 would be the wrong
        // place to probe.
        EXPECT_EQ(tileAt(60, 229), qRgb(0, 0, 255));    // realistic ink
        EXPECT_EQ(tileAt(130, 150), qRgb(255, 255, 0)); // highlighter over white
        EXPECT_EQ(tileAt(150, 150), qRgb(0, 0, 0));     // multiplied over black
        QYLError error;
        ASSERT_TRUE(doc->saveChange(0, &error)) << error.message().toStdString();
    }
    const QString out = QDir(AppPaths::tmp()).filePath(QStringLiteral("page"));
    QProcess p;
    // At 72 dpi one pixel is one page unit, so the same coordinates serve here as for the tile.
    // With -singlefile the name gets no page number, just the .png ending.
    p.start(QStringLiteral("pdftoppm"), { QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                          QStringLiteral("-singlefile"), path, out });
    // This is also false when the program cannot be started, so the test needs pdftoppm on the
    // search path.
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0);
    const QImage rendered = QImage(out + QStringLiteral(".png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(rendered.size(), QSize(300, 300));
    EXPECT_EQ(at(rendered, 40, 60).rgb(), qRgb(0, 0, 255));
    EXPECT_EQ(at(rendered, 60, 229).rgb(), qRgb(0, 0, 255));
    EXPECT_EQ(at(rendered, 130, 150).rgb(), qRgb(255, 255, 0));
    EXPECT_EQ(at(rendered, 150, 150).rgb(), qRgb(0, 0, 0));
    // The point is inside all three Rects but on no stroke, so the appearance streams must leave
    // the rest of their area unpainted.
    EXPECT_EQ(at(rendered, 250, 60).rgb(), qRgb(255, 255, 255));
}
