// The base drawer's paint frame (dashes, border width 0, the comment indicator), the
// factory's table, the page's hit test through the drawers' hit paths, the bounds
// transform and the group drawer; on image contexts and on PDF contexts read back.
#include "DrawerTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "annotations/drawers/QYLAnnotConstants.h"
#include "annotations/drawers/QYLAnnotationDrawers.h"
#include "annotations/drawers/QYLFreeTextDrawer.h"
#include "annotations/drawers/QYLGroupDrawers.h"
#include "annotations/drawers/QYLIconDrawers.h"
#include "annotations/drawers/QYLInkDrawer.h"
#include "annotations/drawers/QYLLineDrawer.h"
#include "annotations/drawers/QYLPolygonAndPolylineDrawer.h"
#include "annotations/drawers/QYLSquareAndCycleDrawer.h"
#include "annotations/drawers/QYLStampDrawer.h"
#include "annotations/drawers/QYLTextMarkUpDrawer.h"
#include "model/QYLAnnotationHitPath.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"

#include <gtest/gtest.h>
#include <typeinfo>
#include <QDir>
#include <QProcess>

using namespace DrawerTest;
using PdfFixtures::DocumentSpec;

namespace {

// Strokes a horizontal line through the middle of Rect with the frame's pen.
class StrokeDrawer : public QYLAnnotationDrawer {
public:
    using QYLAnnotationDrawer::QYLAnnotationDrawer;
    // The frame's width and dash reach the line through strokePath, so what shows up in the
    // picture is the base drawer's work alone. With a Rect of 64 by 20 the line runs along y = 10,
    // the same place as the L entry a line drawer reads.
    void drawContent(QYLDrawingContext &context) override
    {
        context.setStrokeColor(QYLColor::rgb(0, 0, 0));
        QPainterPath path;
        path.moveTo(m_Rect.left(), m_Rect.center().y());
        path.lineTo(m_Rect.right(), m_Rect.center().y());
        strokePath(context, path);
    }
};

// Which 1-unit cells along y = 10 (x from 0 to 47) a 2-wide dashed line inks.
QString dashCells(const QImage &image)
{
    // Each cell is sampled at its centre. The 2-wide line on y = 10 covers y from 9 to 11, so 9.5
    // lies well inside it, and stopping at 48 of the 64 units keeps the line's right end out of
    // the result.
    QString out;
    for (int x = 0; x < 48; ++x) out += inked(image, x + 0.5, 9.5) ? QLatin1Char('#') : QLatin1Char('.');
    return out;
}

// The phase is how far into the pattern the line starts. With 6 on, 10 off and phase 14, x = 0
// gives 14 % 16 = 14, a gap, and x = 2 gives 0, the first inked cell. The sum of on and off must
// not be 0, as it is the divisor.
QString expectedCells(int on, int off, int phase)
{
    QString out;
    for (int x = 0; x < 48; ++x) out += ((x + phase) % (on + off)) < on ? QLatin1Char('#') : QLatin1Char('.');
    return out;
}

// Builds an annotation with a 2-wide border whose style and dash the caller chooses. Only the
// subtype "Line" gets the real line drawer; any other goes through StrokeDrawer, so the subtype
// can vary while the drawn path stays the same.
QYLAnnotationDrawerPtr dashedLine(const QVariant &dash, const char *style = "D", const char *subtype = "Line")
{
    const auto a = annot(subtype, QRectF(0, 0, 64, 20), { { QStringLiteral("L"), nums({ 0, 10, 64, 10 }) },
                                                          { QStringLiteral("C"), nums({ 0, 0, 0 }) },
                                                          { QStringLiteral("BS"), border(2, style, dash) } });
    if (QLatin1String(subtype) == QLatin1String("Line")) return std::make_shared<QYLLineDrawer>(a);
    return std::make_shared<StrokeDrawer>(a);
}

} // namespace

TEST(DrawerFrame, DashesAreLengthsAsPDFGivesThemOnImagesAndPDFPages)
{
    struct Case {
        const char *what;
        QVariant dash;
        int on, off, phase;   // on 0: solid
    };
    // An array of three numbers is expected to read as on, off and phase, a single number as both
    // on and off, and { 4, 0 } as 4 on and 4 off. Arrays with a negative number, only zeros or no
    // numbers at all are expected to fall back to a solid line instead of hiding it.
    const Case cases[] = {
        { "older third pattern keeps its phase", nums({ 6, 10, 14 }), 6, 10, 14 },
        { "older first pattern", nums({ 4, 0 }), 4, 4, 0 },
        { "older second pattern", nums({ 6, 2, 0 }), 6, 2, 0 },
        { "standard second pattern", QYLAnnotConstants::dashPattern2(), 6, 2, 0 },
        { "standard first pattern", QYLAnnotConstants::dashPattern1(), 4, 4, 0 },
        { "standard third pattern", QYLAnnotConstants::dashPattern3(), 6, 10, 0 },
        { "one number repeats", nums({ 3 }), 3, 3, 0 },
        { "two numbers", nums({ 3, 2 }), 3, 2, 0 },
        { "all zero", nums({ 0, 0 }), 0, 0, 0 },
        { "negative", nums({ -1, 2 }), 0, 0, 0 },
        { "no numbers", QVariantList { name("x") }, 0, 0, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // An on length of 0 marks a solid line. Testing it first also keeps expectedCells from
        // taking a remainder by 0 + 0.
        const QString expected = c.on ? expectedCells(c.on, c.off, c.phase) : QString(48, QLatin1Char('#'));
        EXPECT_EQ(dashCells(onImage(QSize(64, 20), drawing(dashedLine(c.dash)))), expected);
        EXPECT_EQ(dashCells(onPDF(QSize(64, 20), drawing(dashedLine(c.dash)))), expected);
    }
    const QString solid(48, QLatin1Char('#'));
    // A solid style ignores D; Ink is always solid.
    EXPECT_EQ(dashCells(onImage(QSize(64, 20), drawing(dashedLine(nums({ 3 }), "S")))), solid);
    // Ink and Square both go through StrokeDrawer with the same border here, so the subtype alone
    // makes the one solid and the other dashed. The Square line shows that the dash would have
    // been seen had Ink used it.
    EXPECT_EQ(dashCells(onImage(QSize(64, 20), drawing(dashedLine(nums({ 3 }), "D", "Ink")))), solid);
    EXPECT_EQ(dashCells(onImage(QSize(64, 20), drawing(dashedLine(nums({ 3 }), "D", "Square")))), expectedCells(3, 3, 0));
}

TEST(DrawerFrame, ABorderWidthOfZeroStrokesNothingOnEitherContext)
{
    for (bool pdf : { false, true }) {
        SCOPED_TRACE(pdf ? "PDF" : "image");
        // The dash also picks the style: an invalid QVariant gives "S", a valid one "D". There is
        // no IC entry, so the border is the only thing that could leave ink.
        const auto square = [](double width, const QVariant &dash) {
            return std::make_shared<QYLSquareAndCycleDrawer>(
                annot("Square", QRectF(10, 10, 40, 30),
                      { { QStringLiteral("C"), nums({ 0, 0, 1 }) }, { QStringLiteral("BS"), border(width, dash.isValid() ? "D" : "S", dash) } }));
        };
        const auto paint = [&](const QYLAnnotationDrawerPtr &d) { return pdf ? onPDF(QSize(60, 50), drawing(d)) : onImage(QSize(60, 50), drawing(d)); };
        // Qt takes a pen of width 0 as a cosmetic pen and draws it one pixel wide. A zero width
        // handed straight to the pen would therefore still show a hairline, which is why both the
        // solid and the dashed border are tried.
        EXPECT_TRUE(inkBox(paint(square(0, QVariant()))).isNull());
        EXPECT_TRUE(inkBox(paint(square(0, nums({ 3 })))).isNull());
        // The counter-check with a real width. The ink box equals the Rect exactly, so the 2-wide
        // stroke stays inside it; centred on the edge it would reach from 9 to 51 in x.
        EXPECT_EQ(inkBox(paint(square(2, QVariant()))), QRect(10, 10, 40, 30));
    }
    // A dashed square looks the same on both (edges may differ by anti-aliasing).
    const auto dashed = std::make_shared<QYLSquareAndCycleDrawer>(annot(
        "Square", QRectF(10, 10, 40, 30), { { QStringLiteral("C"), nums({ 0, 0, 1 }) }, { QStringLiteral("IC"), nums({ 1, 1, 0 }) },
                                            { QStringLiteral("BS"), border(3, "D", nums({ 6, 2 })) } }));
    const QImage image = onImage(QSize(60, 50), drawing(dashed), true), pdf = onPDF(QSize(60, 50), drawing(dashed), true);
    // Two limits at different thresholds: very few pixels may differ strongly, while many more may
    // differ a little along the dash edges.
    EXPECT_LE(differingPixels(image, pdf, 140), 12);
    EXPECT_LE(differingPixels(image, pdf, 64), 160);
}

TEST(DrawerFrame, NothingIsDrawnForAnEmptyOrNonFiniteClip)
{
    // Its red fill covers the whole 40 by 40 canvas, so any drawing that got through would leave
    // ink.
    const auto d = std::make_shared<QYLSquareAndCycleDrawer>(annot("Square", QRectF(0, 0, 40, 40), { { QStringLiteral("IC"), nums({ 1, 0, 0 }) } }));
    EXPECT_TRUE(inkBox(onImage(QSize(40, 40), [&](QYLDrawingContext &c) {
        // A clip of no size has to be set before the drawer runs, since the drawer takes its clip
        // from the context it is given.
        c.clipToRect(QRectF(5, 5, 0, 0));
        d->drawInContext(&c);
    })).isNull());
    EXPECT_TRUE(inkBox(onImage(QSize(40, 40), [&](QYLDrawingContext &c) {
        // An infinite scale in x leaves the transform without a usable inverse, so no finite clip
        // can be worked out in page units.
        c.scaleCTM(std::numeric_limits<double>::infinity(), 1);
        d->drawInContext(&c);
    })).isNull());
}

// Comment indicator ----------------------------------------------------------------------

class CommentIndicator : public ::testing::Test {
protected:
    // The fresh home comes first so that the folders are made inside it. A fatal failure in SetUp
    // keeps the test body from running, so the tests can rely on an indicator image with a real
    // size.
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        ASSERT_FALSE(QYLAnnotationDrawer::commentIndicatorImage().isNull());
    }
    // An indicator at (10, 10) of a Square whose Rect ends there, drawn at `scale`.
    static QImage indicator(double scale, double rotate = 0)
    {
        // The Rotate entry is left out altogether for 0, so the upright case also covers an
        // annotation without one.
        QVariantMap entries;
        if (rotate != 0) entries.insert(QStringLiteral("Rotate"), QYLNumberValue(rotate));
        const auto d = std::make_shared<QYLSquareAndCycleDrawer>(annot("Square", QRectF(0, 0, 10, 10), entries));
        // Only the indicator is drawn, not the square itself, so the ink box of the result
        // measures the indicator alone.
        return onImage(QSize(100, 100), [&](QYLDrawingContext &c) { d->drawCommentIndicatorInContext(c); }, false, scale);
    }
};

TEST_F(CommentIndicator, KeepsItsDeviceSizeAndIsNeverLargerThanItsPointSize)
{
    // The size in points is the pixel size divided by the image's device pixel ratio, so a
    // high-resolution image doesn't count as larger.
    const QSizeF points = QYLAnnotationDrawer::commentIndicatorImage().deviceIndependentSize();
    // In page units the size is the point size times the smaller of 1 and 1 / scale. At scale 4
    // that is a quarter, which covers the full point size in pixels again; at 0.5 the factor stops
    // at 1, so only half as many pixels are covered.
    const struct {
        double scale;
        QSize pixels;
    } cases[] = {
        { 0.5, (points * 0.5).toSize() },   // its own point size in page units
        { 1, points.toSize() },
        { 4, points.toSize() },             // a quarter of it in page units
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scale);
        const QRect box = inkBox(indicator(c.scale));
        EXPECT_EQ(box.size(), c.pixels);
        // The anchor moves with the page even though the size does not: the corner at (10, 10)
        // lands on 5 at scale 0.5 and on 40 at scale 4.
        EXPECT_EQ(box.topLeft(), QPoint(int(10 * c.scale), int(10 * c.scale)));
    }
}

TEST_F(CommentIndicator, StaysUprightAtTheSamePlaceOnARotatedPage)
{
    const QImage upright = indicator(1), turned = indicator(1, 90);
    EXPECT_EQ(inkBox(turned), inkBox(upright));
    // The note's folded corner: cut away at its top right, and on a page turned a quarter
    // clockwise for display drawn at the top left in page space.
    const QRect box = inkBox(upright);
    // QRect::right() and bottom() name the last pixel inside the box, so adding 0.5 gives that
    // pixel's centre. Page space has y going up, so bottom(), the largest y, is the upper edge as
    // seen.
    EXPECT_FALSE(inked(upright, box.right() - 0.5 + 1, box.bottom() - 0.5 + 1));
    EXPECT_TRUE(inked(upright, box.left() + 0.5, box.bottom() + 0.5));
    // The two corners swap roles against the upright picture. Equal ink boxes alone would not show
    // that the image was turned.
    EXPECT_FALSE(inked(turned, box.left() + 0.5, box.bottom() + 0.5));
    EXPECT_TRUE(inked(turned, box.right() + 0.5, box.bottom() + 0.5));
}

TEST_F(CommentIndicator, OnlyAnnotationsWithRepliesShowItAndRepliesNever)
{
    DocumentSpec spec;
    PdfFixtures::PdfBuilder b;
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [10 10 40 40] /NM (sq) >>";
    // IRT refers to its parent by object number, and the checks below need 5 to be the square.
    // Adding or reordering annotations or pages in this document can shift that number.
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Text /IRT 5 0 R /Rect [0 0 5 5] >>";
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Circle /Rect [10 50 40 80] >>";
    const QString path = AppPaths::documents() + QStringLiteral("/c.pdf");
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    auto doc = QYLPDFDocument::create(path);
    const QYLPDFPagePtr page = doc->loadPage(0);
    ASSERT_TRUE(page);
    // The three annotations split by role: the square and the circle count as graphics, while the
    // reply is listed only among the comments. The sizes are asserted because the elements are
    // indexed below.
    const QList<QYLPDFAnnotationPtr> graphics = page->graphicAnnotations();
    ASSERT_EQ(graphics.size(), 2);
    const QList<QYLPDFAnnotationPtr> comments = page->commentAnnotations();
    ASSERT_EQ(comments.size(), 1);
    // The flag is set on the drawer before drawing, so the same annotation can be drawn with and
    // without its indicator.
    const auto drawn = [](const QYLAnnotationDrawerPtr &d, bool indicator) {
        d->setDrawCommentIndicator(indicator);
        return onImage(QSize(100, 120), drawing(d));
    };
    // The square's indicator sits on its top right corner (40, 40).
    EXPECT_TRUE(inked(drawn(std::make_shared<QYLSquareAndCycleDrawer>(graphics[0]), true), 45, 45));
    EXPECT_FALSE(inked(drawn(std::make_shared<QYLSquareAndCycleDrawer>(graphics[0]), false), 45, 45));
    // The circle has no reply, so its top right corner (40, 80) stays empty even with the flag on.
    EXPECT_FALSE(inked(drawn(std::make_shared<QYLSquareAndCycleDrawer>(graphics[1]), true), 45, 85));
    // The plain base drawer is used so that no shape of a subclass adds ink; whatever appeared
    // here would be the indicator.
    EXPECT_TRUE(inkBox(drawn(std::make_shared<QYLAnnotationDrawer>(comments[0]), true)).isNull());
}

// Factory ---------------------------------------------------------------------------------

TEST(DrawerFactory, TableOverEveryAnnotationType)
{
    // The comparison is by type_info, which wants the exact class: a drawer derived from the
    // listed one would not match. A nullptr means that the factory must return no drawer, and
    // "Unknown" stands for a subtype outside the table.
    const struct {
        const char *subtype;
        const std::type_info *drawer;   // nullptr: none
    } cases[] = {
        { "Text", &typeid(QYLStickyNoteDrawer) },
        { "Link", &typeid(QYLLinkDrawer) },
        { "FreeText", &typeid(QYLFreeTextDrawer) },
        { "Line", &typeid(QYLLineDrawer) },
        { "Square", &typeid(QYLSquareAndCycleDrawer) },
        { "Circle", &typeid(QYLSquareAndCycleDrawer) },
        { "Polygon", &typeid(QYLPolygonAndPolylineDrawer) },
        { "PolyLine", &typeid(QYLPolygonAndPolylineDrawer) },
        { "Highlight", &typeid(QYLTextMarkUpDrawer) },
        { "Underline", &typeid(QYLTextMarkUpDrawer) },
        { "Squiggly", &typeid(QYLTextMarkUpDrawer) },
        { "StrikeOut", &typeid(QYLTextMarkUpDrawer) },
        { "Stamp", &typeid(QYLStampDrawer) },
        { "Caret", nullptr },
        { "Ink", &typeid(QYLInkDrawer) },
        { "Popup", nullptr },
        { "FileAttachment", nullptr },
        { "Sound", &typeid(QYLSoundDrawer) },
        { "Movie", nullptr },
        { "Widget", nullptr },
        { "Screen", nullptr },
        { "PrinterMark", nullptr },
        { "TrapNet", nullptr },
        { "Watermark", nullptr },
        { "3D", nullptr },
        { "Unknown", nullptr },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.subtype);
        const QYLPDFAnnotationPtr a = annot(c.subtype, QRectF(0, 0, 10, 10));
        // The application's factory is the model's (installed at start-up).
        const QYLAnnotationDrawerPtr d = QYLDrawerFactory::drawerForAnnot(a);
        // Leaving early matters, as typeid(*d) on a null pointer throws std::bad_typeid.
        if (!c.drawer) {
            EXPECT_EQ(d, nullptr);
            continue;
        }
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(typeid(*d), *c.drawer);
        // The drawer must hold the very annotation it was made for, not a copy; the pointers are
        // compared.
        EXPECT_EQ(d->annotation(), a);
    }
    // The kinds the table names keep a hit path; replies, Popups and Widgets have none.
    EXPECT_TRUE(QYLAnnotationHitPath::hasDrawer(*annot("Ink", QRectF(0, 0, 10, 10))));
    EXPECT_TRUE(QYLAnnotationHitPath::hasDrawer(*annot("Text", QRectF(0, 0, 10, 10))));
    // The same subtype as the Text annotation above, which does have a hit path, so the IRT entry
    // alone makes the difference. Its value here is just an array and refers to nothing.
    const QYLPDFAnnotationPtr reply = annot("Text", QRectF(0, 0, 10, 10), { { QStringLiteral("IRT"), nums({ 1 }) } });
    EXPECT_FALSE(QYLAnnotationHitPath::hasDrawer(*reply));
    EXPECT_FALSE(QYLAnnotationHitPath::hasDrawer(*annot("Popup", QRectF(0, 0, 10, 10))));
    EXPECT_FALSE(QYLAnnotationHitPath::hasDrawer(*annot("Widget", QRectF(0, 0, 10, 10))));
}

class PageHitTest : public ::testing::Test {
protected:
    // The test writes its document into the documents folder, so that folder has to exist in the
    // fresh home beforehand.
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
    }
};

TEST_F(PageHitTest, FollowsTheDrawersHitPaths)
{
    DocumentSpec spec;
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [100 100 300 300] >>";
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Circle /IC [1 0 0] /Rect [400 100 600 300] >>";
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Line /L [100 500 300 500] /Rect [100 490 300 510] /BS << /W 1 >> >>";
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Ink /Rect [100 600 200 700] >>";
    const QString path = AppPaths::documents() + QStringLiteral("/h.pdf");
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    auto doc = QYLPDFDocument::create(path);
    const QYLPDFPagePtr page = doc->loadPage(0);
    // Gives the subtype names in the order the page returns the annotations. The shapes are spaced
    // so that each sampled point is expected to hit one of them at most.
    const auto hits = [&](double x, double y) {
        QStringList out;
        for (const QYLPDFAnnotationPtr &a : page->annotationsAtPoint(QPointF(x, y))) out << a->subtypeName();
        return out;
    };
    // The square spans 100 to 300, so x = 120 is in its edge band while 140 is already past it.
    // The line at y = 500 is hit at 525, although its Rect ends at 510: a page that rejected
    // points by Rect alone would miss it, and also the square at x = 75.
    const struct {
        double x, y;
        QStringList hit;
    } cases[] = {
        { 140, 200, {} },                                   // 40 inside an unfilled square
        { 200, 200, {} },
        { 120, 200, { QStringLiteral("Square") } },         // 20 inside: its edge band
        { 75, 200, { QStringLiteral("Square") } },          // 25 outside
        { 500, 200, { QStringLiteral("Circle") } },         // a filled circle's middle
        { 200, 525, { QStringLiteral("Line") } },           // inside the line's 30-point band
        { 200, 535, {} },
        { 150, 650, { QStringLiteral("Ink") } },            // no drawer yet: its Rect
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1, %2").arg(c.x).arg(c.y).toStdString());
        EXPECT_EQ(hits(c.x, c.y), c.hit);
    }
}

// Geometry --------------------------------------------------------------------------------

TEST(DrawerGeometry, TransformFromBoundsToNewBounds)
{
    // The scales are 20 / 10 = 2 in x and 40 / 10 = 4 in y, followed by the move to (5, 5). So
    // (10, 10) becomes (2 * 10 + 5, 4 * 10 + 5) = (25, 45).
    const QTransform t = QYLAnnotationDrawer::transformMatrixFromBounds(QRectF(0, 0, 10, 10), QRectF(5, 5, 20, 40));
    EXPECT_EQ(t.map(QPointF(10, 10)), QPointF(25, 45));
    EXPECT_EQ(t.map(QPointF(0, 0)), QPointF(5, 5));
    // An old box without width or height scales by 1 in that dimension: nothing non-finite.
    for (const QRectF &old : { QRectF(3, 4, 0, 10), QRectF(3, 4, 10, 0), QRectF(3, 4, 0, 0) }) {
        // A width or height of 0 would otherwise be a divisor, and the infinite or NaN result
        // would spread into every mapped point.
        const QPointF p = QYLAnnotationDrawer::transformMatrixFromBounds(old, QRectF(5, 5, 20, 40)).map(QPointF(3, 14));
        EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
    }
    // Even with no width, the old origin must still land on the new one.
    EXPECT_EQ(QYLAnnotationDrawer::transformMatrixFromBounds(QRectF(3, 4, 0, 10), QRectF(5, 5, 20, 40)).map(QPointF(3, 4)), QPointF(5, 5));
}

TEST(DrawerGeometry, MovingWritesTheRectBack)
{
    const QYLPDFAnnotationPtr a = annot("Square", QRectF(10, 20, 30, 40));
    QYLSquareAndCycleDrawer d(a);
    // The move changes two places that must agree: the annotation's Rect entry and the drawer's
    // own rectangle. (10, 20) moves to (15, 17), and the size stays 30 by 40.
    d.translateAnnotationByDelta(QPointF(5, -3));
    EXPECT_EQ(QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect"))), QRectF(15, 17, 30, 40));
    EXPECT_EQ(d.Rect(), QRectF(15, 17, 30, 40));
}

TEST(DrawerGeometry, IconRectangleInsideBounds)
{
    QYLAnnotationDrawer d(annot("Stamp", QRectF(10, 10, 30, 20)));
    d.setRenderAnnotationInsideBounds(true);
    QYLBitmapContext context(QSize(50, 50));
    // With drawing inside the bounds on, the result is the Rect less 1 on each side, 28 by 18, and
    // the 8 by 8 size of the image does not show in it.
    EXPECT_EQ(d.nonZoomRectWithContext(context, QImage(8, 8, QImage::Format_ARGB32)), QRectF(11, 11, 28, 18));
}

TEST(GroupDrawers, DrawsEachDrawerInOrderAndNothingWithoutDrawers)
{
    // An empty list is valid input and must leave the canvas untouched.
    QYLGroupDrawers none(nullptr, {});
    EXPECT_TRUE(inkBox(onImage(QSize(40, 40), [&](QYLDrawingContext &c) { none.drawInContext(&c); })).isNull());
    const auto red = std::make_shared<QYLSquareAndCycleDrawer>(annot("Square", QRectF(0, 0, 20, 20), { { QStringLiteral("IC"), nums({ 1, 0, 0 }) } }));
    const auto blue = std::make_shared<QYLSquareAndCycleDrawer>(annot("Square", QRectF(10, 10, 20, 20), { { QStringLiteral("IC"), nums({ 0, 0, 1 }) } }));
    // List order is paint order. The squares overlap from 10 to 20, so (15, 15) shows the later
    // one, blue, while (5, 5) belongs to red alone.
    QYLGroupDrawers group(nullptr, { red, blue });
    const QImage image = onImage(QSize(40, 40), [&](QYLDrawingContext &c) { group.drawInContext(&c); });
    EXPECT_EQ(at(image, 5, 5).rgb(), qRgb(255, 0, 0));
    EXPECT_EQ(at(image, 15, 15).rgb(), qRgb(0, 0, 255));
}

// Blending on PDF pages --------------------------------------------------------------------

TEST(DrawerContexts, AHighlightOverTextMultipliesOnAPDFPageAsOnAnImage)
{
    // The quad covers x from 10 to 90 and y from 20 to 40, which is smaller than the Rect; the
    // sample at (5, 30) lies inside the Rect but outside the quad and must stay white.
    const auto highlight = std::make_shared<QYLTextMarkUpDrawer>(annot(
        "Highlight", QRectF(0, 0, 100, 60), { { QStringLiteral("C"), nums({ 1, 1, 0 }) },
                                              { QStringLiteral("QuadPoints"), nums({ 10, 40, 90, 40, 10, 20, 90, 20 }) } }));
    const auto square = std::make_shared<QYLSquareAndCycleDrawer>(annot(
        "Square", QRectF(60, 5, 30, 10), { { QStringLiteral("IC"), nums({ 0, 0, 1 }) }, { QStringLiteral("BS"), border(0) } }));
    const auto paint = [&](QYLDrawingContext &c) {
        // Black "text", the highlight over part of it, and a plain square drawn afterwards.
        c.setFillColor(QYLColor::rgb(0, 0, 0));
        // The black box has to be painted before the highlight, because Multiply works on what is
        // already there: black times yellow is black, white times yellow is yellow.
        c.fillRect(QRectF(30, 24, 20, 12));
        highlight->drawInContext(&c);
        square->drawInContext(&c);
    };
    QByteArray bytes;
    const QImage image = onImage(QSize(100, 60), paint, true), pdf = onPDF(QSize(100, 60), paint, true, &bytes);
    for (const QImage *shown : { &image, &pdf }) {
        EXPECT_EQ(at(*shown, 40, 30).rgb(), qRgb(0, 0, 0));       // the text stays black
        EXPECT_EQ(at(*shown, 20, 30).rgb(), qRgb(255, 255, 0));   // yellow over white
        EXPECT_EQ(at(*shown, 75, 10).rgb(), qRgb(0, 0, 255));     // drawn after it, in order
        EXPECT_EQ(at(*shown, 5, 30).rgb(), qRgb(255, 255, 255));
    }
    EXPECT_LE(differingPixels(image, pdf, 140), 40);
    // Matching pixels could also come from a blend flattened into the picture. The blend mode's
    // entry in the file shows that the page itself asks for Multiply.
    EXPECT_TRUE(bytes.contains("/BM /Multiply"));
    // Still one page, which Poppler's own tools read without complaint.
    const auto document = PDFReaderDocument::openData(bytes);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pageCount(), 1);
}

TEST(DrawerContexts, MultiplyGroupsOnSeveralPagesAndFiles)
{
    const QString path = QDir(AppPaths::tmp()).filePath(QStringLiteral("blend.pdf"));
    // This test has no fixture to make the folders, so it creates the one it writes to.
    QDir().mkpath(AppPaths::tmp());
    auto context = QYLPDFContext::createWithFile(path, QRectF(0, 0, 50, 50));
    ASSERT_TRUE(context);
    // The same content on each page shows that blending works again after a page has ended, not
    // just on the first.
    for (int page = 0; page < 3; ++page) {
        ASSERT_TRUE(context->beginPage());
        context->setFillColor(QYLColor::rgb(0, 0, 0));
        context->fillRect(QRectF(0, 0, 25, 50));
        // The saved state limits Multiply to the red square; after the restore the green one is
        // painted in the normal mode again.
        context->saveGState();
        context->setBlendMode(QPainter::CompositionMode_Multiply);
        context->setFillColor(QYLColor::rgb(1, 0, 0));
        context->fillRect(QRectF(10, 10, 30, 30));
        context->restoreGState();
        context->setFillColor(QYLColor::rgb(0, 1, 0));
        context->fillRect(QRectF(40, 40, 10, 10));
        context->endPage();
    }
    // The file must be closed before it is opened for reading. The page count is still available
    // from the context afterwards.
    ASSERT_TRUE(context->close());
    EXPECT_EQ(context->pageCount(), 3);
    const auto document = PDFReaderDocument::openFile(path);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pageCount(), 3);
    // Pages are numbered from 1 in the reader, unlike the loop that wrote them.
    for (int page = 1; page <= 3; ++page) {
        QImage image(50, 50, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        // Maps y to 50 - y, because page space has y going up and image rows go down. A point at
        // page height 5 lands on row 45, where the green square is sampled.
        p.setTransform(QTransform(1, 0, 0, -1, 0, 50));
        ASSERT_TRUE(PDFReaderRenderer::drawPage(&p, document->page(page)));
        // The painter has to be finished before the image's pixels are read.
        p.end();
        // As drawn (y down): black under red stays black, red on white, then green on top.
        EXPECT_EQ(image.pixel(15, 25), qRgb(0, 0, 0));
        EXPECT_EQ(image.pixel(30, 25), qRgb(255, 0, 0));
        EXPECT_EQ(image.pixel(45, 45), qRgb(0, 255, 0));
    }
    QProcess qpdf;
    // Needs the qpdf program on the PATH; if it can't be started, waitForFinished returns false
    // and the test fails there. The limit is in milliseconds, so one minute.
    qpdf.start(QStringLiteral("qpdf"), { QStringLiteral("--check"), path });
    ASSERT_TRUE(qpdf.waitForFinished(60000));
    // qpdf returns a code other than 0 for warnings as well as for errors, so a file it merely had
    // to repair fails too. Its output is added to the message.
    EXPECT_EQ(qpdf.exitCode(), 0) << qpdf.readAll().toStdString();
}
