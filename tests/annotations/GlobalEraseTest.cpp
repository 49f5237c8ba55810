// The page-wide eraser's per-annotation step on annotations the test builds: which strokes a
// drag removes, and what becomes of their width entries.
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLGlobalErase.h"
#include "annotations/editors/QYLPageInks.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "platform/graphics/QYLColor.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Runs the eraser's ink step on annotations built in memory and checks what it leaves behind. Each
// table row supplies strokes and an optional width value; inkWith puts them into a fresh
// annotation, the drag and its bounds go to calculateAndEraseInk, and the row's kept indices give
// the expected stroke list. The change flag is cleared before the call, because the tests read it
// afterwards to see whether the eraser edited the annotation. Two further tests cover an ink list
// of the wrong type and the editor that the factory returns.
const QString kInkList = QStringLiteral("InkList");
const QString kInkWidthList = QStringLiteral("InkWidthList");
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The numbers alternate x and y, so { 50, 50, 50, 150 } is the points (50, 50) and (50, 150).
// Width lists are built with it too, one number per stroke.
QVariantList strokeOf(std::initializer_list<double> n)
{
    QVariantList out;
    for (double d : n) out << QYLNumberValue(d);
    return out;
}
QList<double> numbers(const QVariant &v)
{
    QList<double> out;
    for (const QVariant &n : v.toList()) out << n.toDouble();
    return out;
}

// A horizontal drag along y = 100 from x = -50 to x = 200, one point every 10: the erase
// bounds are one point high.
std::vector<QPointF> horizontalPath()
{
    std::vector<QPointF> path;
    for (int x = -50; x <= 200; x += 10) path.emplace_back(x, 100);
    return path;
}
// Starts from path.front(), so the path must not be empty. The horizontal drag gives x from -50 to
// 201 and y from 100 to 101, which puts a stroke point at y = 100.5 inside.
QRectF boundsOf(const std::vector<QPointF> &path)
{
    QRectF r(path.front(), QSizeF(1, 1));
    for (const QPointF &p : path) r |= QRectF(p, QSizeF(1, 1));
    return r;
}

QYLPDFAnnotationPtr inkWith(const QVariantList &strokes, const QVariant &widths = {})
{
    QYLPDFAnnotationPtr a = QYLAnnotationBuilder::inkAnnotationWithColor(QYLColor::rgb(0, 0, 1), 2);
    a->setObject(strokes, kInkList);
    if (widths.isValid()) a->setObject(widths, kInkWidthList);
    // Cleared last, after the setObject calls above, so that a flag seen later comes from the
    // eraser and not from this setup.
    a->setHasChange(false);
    return a;
}

// keptStrokes must be in ascending order, because the strokes left over are compared with it
// position by position.
struct Row {
    const char *name;
    QVariantList strokes;
    QVariant widths;
    QList<int> keptStrokes;    // indices into strokes
    QList<double> keptWidths;  // the width list afterwards (when widths are given)
    bool onePointPath = false;
};

TEST(GlobalEraseHitTable, WhichStrokesGoAndWhatHappensToTheirWidths)
{
    // The drag has a point at (50, 100), exactly on this segment, but both stroke points have a y
    // outside 100 to 101. The stroke's own points decide, not the lines between them.
    const QVariantList crossedOutside = strokeOf({ 50, 50, 50, 150 });
    // (52, 100.5) is about 2 away from the drag's point (50, 100); the other two points lie far
    // below the bounds.
    const QVariantList firstPointNearPath = strokeOf({ 52, 100.5, 52, 300, 52, 400 });
    // (-49, 100.5) is about 1.1 from the drag's first point (-50, 100) and about 9 from the next
    // one, (-40, 100).
    const QVariantList nearFirstPathPointOnly = strokeOf({ -49, 100.5, -49, 300 });
    const QVariantList far = strokeOf({ 300, 300, 310, 310 });
    const QVariantList odd = strokeOf({ 300, 300, 310, 310, 52 });
    const QVariantList oddHit = strokeOf({ 52, 100.5, 52, 300, 300 });
    QVariantList notNumbers = strokeOf({ 0, 100.5, 0, 400 });
    notNumbers[0] = QStringLiteral("x");   // reads as 0: (0, 100.5) is near the path point (0, 100)
    const QVariantList notFiniteKept = strokeOf({ kInf, 100.5, kNaN, 100.5, 300, 300 });
    // The second point, (52, 100.5), is the one that hits; the NaN before it must not end the
    // search through the stroke.
    const QVariantList notFiniteThenHit = strokeOf({ kNaN, 100.5, 52, 100.5, 52, 300 });
    const QVariantList w3 = strokeOf({ 1, 2, 3 });

    // An empty widths value leaves the width key unset. Widths 1, 2, 3 with the middle stroke
    // erased become 1, 3; widths 1, 2, 3, 4 for two strokes with the second erased become 1, since
    // 3 and 4 belong to no stroke.
    const QList<Row> rows = {
        { "crossed between two points outside the bounds stays", { crossedOutside }, {}, { 0 }, {} },
        { "first point inside the bounds near a later path point goes", { firstPointNearPath, far }, {}, { 1 }, {} },
        { "near only the path's first point stays", { nearFirstPathPointOnly }, {}, { 0 }, {} },
        { "widths of the stroke count", { far, firstPointNearPath, far }, w3, { 0, 2 }, { 1, 3 } },
        { "shorter width list", { far, firstPointNearPath, far }, strokeOf({ 1 }), { 0, 2 }, { 1 } },
        { "shorter width list, the stroke with no entry goes", { far, far, firstPointNearPath }, strokeOf({ 1, 2 }), { 0, 1 }, { 1, 2 } },
        { "longer width list loses the entries past the last stroke", { far, firstPointNearPath }, strokeOf({ 1, 2, 3, 4 }), { 0 }, { 1 } },
        { "width value not an array is left alone", { far, firstPointNearPath }, QYLNumberValue(5), { 0 }, {} },
        { "odd count ignores its last number", { odd, oddHit }, {}, { 0 }, {} },
        { "entries that are not numbers read as 0", { notNumbers, far }, {}, { 1 }, {} },
        { "points that are not finite hit nothing", { notFiniteKept, notFiniteThenHit }, {}, { 0 }, {} },
        { "a path of one point removes nothing", { firstPointNearPath }, {}, { 0 }, {}, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QYLPDFAnnotationPtr a = inkWith(row.strokes, row.widths);
        std::vector<QPointF> path = horizontalPath();
        // Done before boundsOf is called, so the bounds shrink with the path to the unit square at
        // (-50, 100).
        if (row.onePointPath) path.resize(1);
        const bool removed = QYLGlobalErase::calculateAndEraseInk(a, path.data(), qint64(path.size()), boundsOf(path));
        const bool expectRemoved = row.keptStrokes.size() != row.strokes.size();
        EXPECT_EQ(removed, expectRemoved);
        EXPECT_EQ(a->hasChange(), expectRemoved);
        const QVariantList ink = a->objectForKey(kInkList).toList();
        // Stops the test on a mismatch, because the loop below indexes keptStrokes by the position
        // in ink.
        ASSERT_EQ(ink.size(), row.keptStrokes.size());
        for (qsizetype i = 0; i < ink.size(); ++i) {
            const QList<double> got = numbers(ink[i]), want = numbers(row.strokes[row.keptStrokes[i]]);
            ASSERT_EQ(got.size(), want.size());
            for (qsizetype k = 0; k < got.size(); ++k) {
                // NaN never equals itself, so a kept NaN needs its own test; infinity compares
                // equal as usual.
                if (!(std::isnan(got[k]) && std::isnan(want[k]))) {
                    EXPECT_EQ(got[k], want[k]);
                }
            }
        }
        if (row.widths.isValid() && row.widths.typeId() == QMetaType::QVariantList) {
            EXPECT_EQ(numbers(a->objectForKey(kInkWidthList)), row.keptWidths);
        } else if (row.widths.isValid()) {
            EXPECT_EQ(a->objectForKey(kInkWidthList).toDouble(), 5.0);
        }
        // Each row that removes a stroke also keeps at least one, so there is something left for
        // the rectangle to enclose.
        if (expectRemoved) {
            // "Rect" is [minX, minY, maxX, maxY] around what is left.
            const QList<double> rect = numbers(a->objectForKey(QStringLiteral("Rect")));
            ASSERT_EQ(rect.size(), 4);
            EXPECT_LE(rect[0], rect[2]);
            EXPECT_LE(rect[1], rect[3]);
        }
    }
}

TEST(GlobalEraseHitTable, AnInkListThatIsNotAnArrayIsNotErasable)
{
    const QYLPDFAnnotationPtr a = inkWith({});
    a->setObject(QYLNumberValue(3), kInkList);
    // Needed again although inkWith has cleared the flag, because the setObject call above came
    // after that.
    a->setHasChange(false);
    const std::vector<QPointF> path = horizontalPath();
    EXPECT_FALSE(QYLGlobalErase::calculateAndEraseInk(a, path.data(), qint64(path.size()), boundsOf(path)));
    EXPECT_FALSE(a->hasChange());
}

TEST(GlobalEraseHitTable, TheFactoryMakesTheEraserForThePseudoAnnotation)
{
    const QYLPDFAnnotationPtr pseudo = QYLAnnotationBuilder::eraseAnnotation();
    std::unique_ptr<QYLAnnotationEditor> editor(QYLEditorFactory::editorForAnnot(pseudo, QRectF(0, 0, 100, 100), nullptr, true));
    auto *eraser = dynamic_cast<QYLGlobalErase *>(editor.get());
    // The cast gives null for a missing editor as well as for one of another type, and the checks
    // below dereference it.
    ASSERT_TRUE(eraser);
    EXPECT_FALSE(eraser->shouldAddAnnotationWhenDone());
    EXPECT_TRUE(eraser->inkAnnotations().isEmpty());
}

}
