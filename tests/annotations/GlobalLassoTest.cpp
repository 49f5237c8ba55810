// The page-wide lasso's selection rule on annotations the test builds: which strokes a loop
// selects, how "InkList" and "InkWidthList" are reordered, and the mappings of a stretch.
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLGlobalLasso.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "annotations/editors/QYLPageInks.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLAnnotationDrawer.h"
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "platform/graphics/QYLColor.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {

// Checks the lasso by running its selection step directly on ink annotations, without any pointer
// input. In the table test, a row's loop becomes a painter path, the annotation is wrapped in a
// lasso element, and calculateInterceptLassoAndInkElement then fills the element's inside and
// outside lists and reorders the annotation's own lists. Expected results are written as indices
// into the row's original strokes, so one row states both the selection and the new order. The
// remaining tests cover an annotation with no strokes, the coordinate maps used for stretching,
// and the editor made by the factory.
const QString kInkList = QStringLiteral("InkList");
const QString kInkWidthList = QStringLiteral("InkWidthList");
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Takes x and y in turn, so { 10, 10, 20, 20 } is a stroke of two points. The same helper builds
// width lists, where each number belongs to one stroke.
QVariantList strokeOf(std::initializer_list<double> n)
{
    QVariantList out;
    for (double d : n) out << QYLNumberValue(d);
    return out;
}
// Text that is not a number converts to 0, so a stroke holding "x" is compared as if it held 0
// there.
QList<double> numbers(const QVariant &v)
{
    QList<double> out;
    for (const QVariant &n : v.toList()) out << n.toDouble();
    return out;
}
QList<QList<double>> strokes(const QVariant &v)
{
    QList<QList<double>> out;
    for (const QVariant &s : v.toList()) out << numbers(s);
    return out;
}

QYLPDFAnnotationPtr inkWith(const QVariantList &strokes, const QVariant &widths = {})
{
    QYLPDFAnnotationPtr a = QYLAnnotationBuilder::inkAnnotationWithColor(QYLColor::rgb(0, 0, 1), 2);
    a->setObject(strokes, kInkList);
    // An invalid variant means that the row gives no widths, and the key is then not written at
    // all.
    if (widths.isValid()) a->setObject(widths, kInkWidthList);
    a->setHasChange(false);
    return a;
}

// The square loop (0, 0) - (100, 100).
QList<QPointF> square() { return { { 0, 0 }, { 100, 0 }, { 100, 100 }, { 0, 100 } }; }
// The same square wound twice: winding number 2 inside, so the even-odd rule would leave it out.
QList<QPointF> squareTwice() { return square() + square(); }
// A bow tie crossing itself at (50, 50): both lobes have winding number 1.
QList<QPointF> bowTie() { return { { 0, 0 }, { 100, 100 }, { 100, 0 }, { 0, 100 } }; }
// The square (-50, -50) - (100, 100).
QList<QPointF> bigSquare() { return { { -50, -50 }, { 100, -50 }, { 100, 100 }, { -50, 100 } }; }
// A loop whose points all lie on one line.
QList<QPointF> collinear() { return { { 0, 0 }, { 50, 50 }, { 100, 100 } }; }

// order names every stroke of the row once, with the unselected ones first and those in inside
// after them. widthsAfter matters only when widths is a list and something is selected.
struct Row {
    const char *name;
    QList<QPointF> loop;
    QVariantList strokes;
    QVariant widths;
    QList<int> order;          // the strokes afterwards, as indices into strokes
    QList<int> inside;         // the selected strokes, as indices into strokes
    QList<double> widthsAfter; // "InkWidthList" afterwards (when a list is given)
    bool signature = false;
};

TEST(GlobalLassoSelectionTable, WhichStrokesAreSelectedAndHowTheListsAreReordered)
{
    const QVariantList in1 = strokeOf({ 10, 10, 20, 20 });
    const QVariantList in2 = strokeOf({ 60, 60, 70, 65 });
    // Three of the four points are inside the square; x = 101 is just past its right edge, and
    // that one point is enough to leave the whole stroke unselected.
    const QVariantList onePointOut = strokeOf({ 10, 10, 20, 20, 30, 30, 101, 50 });
    const QVariantList out1 = strokeOf({ 200, 200, 210, 210 });
    const QVariantList empty;
    const QVariantList odd = strokeOf({ 10, 10, 20, 20, 500 });            // the 500 is ignored
    QVariantList notNumber = strokeOf({ 10, 10, 20, 20 });
    notNumber[0] = QStringLiteral("x");                                     // reads as 0: inside the big square
    // The first point is inside, so it is the NaN in the second that keeps this stroke out.
    const QVariantList notFinite = strokeOf({ 10, 10, kNaN, 20 });
    // (60, 99) is inside, so the result depends on (50, 100) alone.
    const QVariantList maxEdge = strokeOf({ 50, 100, 60, 99 });            // y = 100 is the box's maximum edge
    // At x = 5 the left lobe reaches from y = 5 to y = 95, which takes in both points.
    const QVariantList bowLeft = strokeOf({ 5, 40, 5, 60 });               // in the left lobe
    // At y = 5 the lobes cover only x below 5 and above 95, so 40 and 60 fall in the gap, although
    // they are within the loop's box.
    const QVariantList bowTop = strokeOf({ 40, 5, 60, 5 });                // between the lobes, outside

    // Widths move with their strokes: for in1, out1, in2 with widths 1, 2, 3 the new order is
    // out1, in1, in2 and the widths become 2, 1, 3. A stroke with no points has none outside the
    // loop, so it counts as selected. The collinear loop spans the same box as the square, so its
    // row shows that lying within the box is not enough.
    const QList<Row> rows = {
        { "one point outside leaves the stroke out", square(), { onePointOut, in1 }, {}, { 0, 1 }, { 1 }, {} },
        { "selected strokes come last, in their order", square(), { in1, out1, in2 }, {}, { 1, 0, 2 }, { 0, 2 }, {} },
        { "width entries follow their strokes", square(), { in1, out1, in2 }, strokeOf({ 1, 2, 3 }), { 1, 0, 2 }, { 0, 2 }, { 2, 1, 3 } },
        { "a shorter width list: a stroke past its end has no entry", square(), { out1, in1, in2 }, strokeOf({ 1, 2 }), { 0, 1, 2 }, { 1, 2 }, { 1, 2 } },
        { "a longer width list loses the entries past the last stroke", square(), { in1, out1 }, strokeOf({ 1, 2, 3 }), { 1, 0 }, { 0 }, { 2, 1 } },
        { "a width value that is not an array is no list", square(), { in1, out1 }, QYLNumberValue(4), { 1, 0 }, { 0 }, {} },
        { "a loop wound twice selects by the non-zero rule", squareTwice(), { in1, out1 }, {}, { 1, 0 }, { 0 }, {} },
        { "a loop crossing itself selects by the non-zero rule", bowTie(), { bowTop, bowLeft }, {}, { 0, 1 }, { 1 }, {} },
        { "a collinear loop selects no stroke that has points", collinear(), { in1, in2 }, {}, { 0, 1 }, {}, {} },
        { "a stroke without points goes to the end", square(), { empty, out1 }, {}, { 1, 0 }, { 0 }, {} },
        { "an odd count ignores its last number", square(), { odd, out1 }, {}, { 1, 0 }, { 0 }, {} },
        { "entries that are not numbers read as 0", bigSquare(), { notNumber, out1 }, {}, { 1, 0 }, { 0 }, {} },
        { "points that are not finite lie outside", square(), { notFinite, in1 }, {}, { 0, 1 }, { 1 }, {} },
        { "the box's maximum edges are outside", square(), { maxEdge, in1 }, {}, { 0, 1 }, { 1 }, {} },
        { "a signature is never selected", square(), { in1, in2 }, {}, { 0, 1 }, {}, {}, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QYLPDFAnnotationPtr a = inkWith(row.strokes, row.widths);
        // Read before the selection runs, because a row that selects nothing expects its width
        // list back unchanged.
        const QVariant widthsBefore = a->objectForKey(kInkWidthList);
        // Both kinds are held through the base pointer, so the selection call is the same and the
        // element's type alone makes the signature row come out unselected.
        std::shared_ptr<QYLLassoElement> element = row.signature ? std::make_shared<QYLLassoSignatureElement>(a)
                                                                 : std::make_shared<QYLLassoElement>(a);
        const QPainterPath path = QYLPageInks::lassoPath(row.loop);
        // The box goes in beside the path. For the square its maximum edges are x = 100 and y =
        // 100, and the maxEdge stroke sits on one of them.
        QYLGlobalLasso::calculateInterceptLassoAndInkElement(*element, path, path.boundingRect());
        QList<QList<double>> want;
        // Taken from the row and not from the annotation, whose list is already in its new order
        // by now.
        for (int i : row.order) want << numbers(row.strokes[i]);
        const QList<QList<double>> got = strokes(a->objectForKey(kInkList));
        // The size checks stop the test before the loops index past the end of the shorter list.
        ASSERT_EQ(got.size(), want.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].size(), want[i].size());
            for (qsizetype k = 0; k < got[i].size(); ++k) {
                // A NaN differs from itself, so the notFinite stroke would fail a plain comparison
                // even when it is untouched.
                if (!(std::isnan(got[i][k]) && std::isnan(want[i][k]))) {
                    EXPECT_EQ(got[i][k], want[i][k]);
                }
            }
        }
        ASSERT_EQ(element->insideLassoInkVertices.size(), row.inside.size());
        // Each stroke must land in exactly one of the two lists. For the signature row nothing is
        // inside, so both strokes have to be outside.
        EXPECT_EQ(element->insideLassoInkVertices.size() + element->outsideLassoInkVertices.size(), row.strokes.size());
        if (row.widths.isValid() && row.widths.typeId() == QMetaType::QVariantList) {
            if (row.inside.isEmpty()) EXPECT_EQ(a->objectForKey(kInkWidthList), widthsBefore);
            else EXPECT_EQ(numbers(a->objectForKey(kInkWidthList)), row.widthsAfter);
        } else if (row.widths.isValid()) {
            // The strokes are still reordered in this row, but the single number stays as it was.
            EXPECT_EQ(a->objectForKey(kInkWidthList).toDouble(), 4.0);
        }
    }
}

TEST(GlobalLassoSelectionTable, AnAnnotationWithoutStrokesKeepsItsElementsLists)
{
    const QYLPDFAnnotationPtr a = inkWith({});
    QYLLassoElement element(a);
    // A marker entry: if the call cleared or refilled the lists for an annotation without strokes,
    // the count below would change. The QVariant wrapper adds the stroke as one entry; a bare list
    // would be appended number by number.
    element.outsideLassoInkVertices << QVariant(strokeOf({ 1, 1 }));
    const QPainterPath path = QYLPageInks::lassoPath(square());
    QYLGlobalLasso::calculateInterceptLassoAndInkElement(element, path, path.boundingRect());
    EXPECT_EQ(element.outsideLassoInkVertices.size(), 1);
}

TEST(GlobalLassoMappings, TheStretchMapsAreTheDrawerBaseGuardedOneAndWriteNoNaN)
{
    // The wrapper makes this a list holding one stroke, and not a list of four numbers.
    const QVariantList ink { QVariant(strokeOf({ 10, 20, 30, 20 })) };
    // A box without height (every point on one line) keeps scale 1 on that axis.
    const QVariantList mapped = QYLInkAnnotationEditor::transformInkList(ink, QRectF(10, 20, 20, 0), QRectF(0, 40, 40, 10));
    // Across, the width grows from 20 to 40, so x = 10 goes to 0 and x = 30 to 40. Down, the
    // height is 0 and the scale stays 1, so y = 20 only moves to the new top, 40. Dividing 10 by
    // that zero height would give infinity, and infinity times a zero offset is NaN.
    EXPECT_EQ(numbers(mapped[0]), (QList<double> { 0, 40, 40, 40 }));
    const QList<QPointF> loop = QYLInkAnnotationEditor::transformPointArray({ { 10, 20 }, { 30, 20 } }, QRectF(10, 20, 20, 0),
                                                                            QRectF(0, 40, 40, 10));
    for (const QPointF &p : loop) EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
    // The loop maps from its nearer edges: the right edge lands on the new right edge.
    EXPECT_EQ(loop[1].x(), 40);
    // Both editors' strokes go through the drawer base's map.
    const QTransform t = QYLAnnotationDrawer::transformMatrixFromBounds(QRectF(0, 0, 10, 10), QRectF(5, 5, 20, 40));
    // These boxes scale x by 2 and y by 4 and move the origin to (5, 5), so (3, 7) lands on (11,
    // 33).
    const QVariantList viaEditor = QYLInkAnnotationEditor::transformInkList({ QVariant(strokeOf({ 3, 7 })) }, QRectF(0, 0, 10, 10),
                                                                            QRectF(5, 5, 20, 40));
    // The expected values are rounded to float first, because the comparison is exact and the
    // mapped strokes are expected in single precision.
    EXPECT_EQ(numbers(viaEditor[0]), (QList<double> { float(t.map(QPointF(3, 7)).x()), float(t.map(QPointF(3, 7)).y()) }));
}

TEST(GlobalLassoSelectionTable, TheFactoryMakesTheLassoForThePseudoAnnotation)
{
    std::unique_ptr<QYLAnnotationEditor> editor(
        QYLEditorFactory::editorForAnnot(QYLAnnotationBuilder::lassoAnnotation(), QRectF(0, 0, 100, 100), nullptr, true));
    auto *lasso = dynamic_cast<QYLGlobalLasso *>(editor.get());
    // Also catches a null editor, since the cast of a null pointer is null.
    ASSERT_TRUE(lasso);
    EXPECT_FALSE(lasso->shouldAddAnnotationWhenDone());
    EXPECT_TRUE(lasso->inkAnnotations().isEmpty());
    // A new lasso has nothing selected, so pasting is offered while copying is refused.
    EXPECT_TRUE(lasso->canPerformAction(QString::fromLatin1(QYLGlobalLasso::kPasteAction), nullptr));
    EXPECT_FALSE(lasso->canPerformAction(QStringLiteral("copy:"), nullptr));
}

}
