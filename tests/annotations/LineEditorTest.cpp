// The line editor without a page view (its coordinates are page units), driven by real mouse
// events: the snapping of a drawn end and of a dragged handle, moving the whole line, the
// lock, "L" and "Rect" after every change, and a drag that ends outside the editor.
#include "TestSupport.h"
#include "annotations/drawers/QYLAnnotationDrawers.h"
#include "annotations/editors/QYLControlPoint.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLLineAnnotationEditor.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"

#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

QList<double> lOf(const QYLPDFAnnotationPtr &a)
{
    QList<double> out;
    for (const QVariant &v : QYLPDFValue::resolved(a->objectForKey(QStringLiteral("L"))).toList()) out << v.toDouble();
    return out;
}

class LineEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        QYLAnnotationDrawers::install();
    }
    void TearDown() override
    {
        window.reset();
        QYLDrawerFactory::setFactory({});
    }
    QYLLineAnnotationEditor *open(const QYLPDFAnnotationPtr &annotation, bool isNew)
    {
        window = std::make_unique<QWidget>();
        window->resize(600, 800);
        QYLAnnotationEditor *editor = QYLEditorFactory::editorForAnnot(annotation, QRectF(0, 0, 600, 800), nullptr, isNew);
        editor->setParent(window.get());
        editor->setGeometry(0, 0, 600, 800);
        if (!isNew) editor->setAllowContinueDraw(false);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        editor->updateControlPointLocation();
        return qobject_cast<QYLLineAnnotationEditor *>(editor);
    }
    static void drag(QWidget *w, QPointF from, QPointF to, int steps = 10)
    {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from.toPoint());
        for (int i = 1; i <= steps; ++i) QTest::mouseMove(w, (from + (to - from) * i / steps).toPoint());
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to.toPoint());
    }
    static QYLPDFAnnotationPtr newLine()
    {
        QYLPDFAnnotationPtr a = QYLAnnotationBuilder::lineAnnotationWithStartPoint(QPointF(), QPointF(), QYLColor::rgb(1, 0, 0), 4);
        a->removeObjectForKey(QStringLiteral("L"));
        return a;
    }
    static QYLPDFAnnotationPtr existingLine(const QPointF &a, const QPointF &b)
    {
        QYLPDFAnnotationPtr line = QYLAnnotationBuilder::lineAnnotationWithStartPoint(a, b, QYLColor::rgb(1, 0, 0), 4);
        line->setObject(QVariantList { a.x(), a.y(), b.x(), b.y() }, QStringLiteral("L"));
        line->setObject(QVariantList { QYLPDFValue::name(QStringLiteral("OpenArrow")), QYLPDFValue::name(QStringLiteral("Circle")) },
                        QStringLiteral("LE"));
        return line;
    }
    // "Rect" is the drawer's bounding box of the line as "L" now has it, and covers both
    // ends with the half width around them.
    static void expectRectAgreesWithL(const QYLPDFAnnotationPtr &a, const char *when)
    {
        const QList<double> l = lOf(a);
        ASSERT_EQ(l.size(), 4) << when;
        const QRectF rect = QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect")));
        const QRectF box = QYLDrawerFactory::drawerForAnnot(a)->drawBoundingBox();
        EXPECT_NEAR(rect.left(), box.left(), 0.01) << when;
        EXPECT_NEAR(rect.top(), box.top(), 0.01) << when;
        EXPECT_NEAR(rect.right(), box.right(), 0.01) << when;
        EXPECT_NEAR(rect.bottom(), box.bottom(), 0.01) << when;
        for (const QPointF &end : { QPointF(l[0], l[1]), QPointF(l[2], l[3]) })
            EXPECT_TRUE(rect.adjusted(1.99, 1.99, -1.99, -1.99).contains(end)) << when;
    }

    std::unique_ptr<QWidget> window;
};

} // namespace

TEST(LineSnapping, DrawnEndsSnapToTheAxesAndTheDiagonals)
{
    const QPointF anchor(100, 100);
    struct Case {
        QPointF point, snapped;
    } cases[] = {
        { { 110, 300 }, { 100, 300 } },   // vertical
        { { 300, 110 }, { 300, 100 } },   // horizontal
        { { 200, 180 }, { 200, 200 } },   // 45 degrees, down
        { { 200, 20 }, { 200, 0 } },      // 45 degrees, up
        { { 105, 108 }, { 100, 95 } },    // both axes, then the diagonal by the unsnapped dx
        { { 300, 150 }, { 300, 150 } },   // no rule holds
        { { 100, 100 }, { 100, 100 } },
    };
    for (const Case &c : cases) {
        const QPointF got = QYLLineAnnotationEditor::snapPoint(c.point, anchor);
        EXPECT_EQ(got, c.snapped) << c.point.x() << "," << c.point.y();
    }
}

TEST_F(LineEditorTest, ADragDrawsASnappedLineAndKeepsLAndRectTogether)
{
    const QYLPDFAnnotationPtr a = newLine();
    QYLLineAnnotationEditor *editor = open(a, true);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->editorState(), 0);
    drag(editor, QPointF(100, 100), QPointF(200, 180));
    EXPECT_EQ(editor->editorState(), 1);
    EXPECT_EQ(lOf(a), (QList<double> { 100, 100, 200, 200 }));
    expectRectAgreesWithL(a, "drawn");
    ASSERT_TRUE(editor->startControlPoint() && editor->endControlPoint());
    EXPECT_TRUE(editor->startControlPoint()->isVisible());
    EXPECT_EQ(editor->endControlPoint()->center(), QPointF(200, 200));
    // It stays new, so that the commit adds it.
    EXPECT_TRUE(editor->isNew());

    // A drag inside the drawn line moves it whole.
    drag(editor, QPointF(150, 150), QPointF(180, 140));
    EXPECT_EQ(lOf(a), (QList<double> { 130, 90, 230, 190 }));
    expectRectAgreesWithL(a, "moved");
}

TEST_F(LineEditorTest, AHandleSnapsAgainstTheOtherEndAndTheLockStopsEverything)
{
    const QYLPDFAnnotationPtr a = existingLine(QPointF(100, 100), QPointF(300, 100));
    QYLLineAnnotationEditor *editor = open(a, false);
    ASSERT_TRUE(editor);
    QYLControlPoint *end = editor->endControlPoint();
    ASSERT_TRUE(end && end->isVisible());
    EXPECT_EQ(end->center(), QPointF(300, 100));

    // Against the start (100, 100), not against the handle's old place.
    editor->controlPointMoved(end, QPointF(305, 150));
    EXPECT_EQ(lOf(a), (QList<double> { 100, 100, 305, 150 }));
    editor->controlPointMoved(end, QPointF(305, 290));
    EXPECT_EQ(lOf(a), (QList<double> { 100, 100, 305, 305 }));
    editor->controlPointMoved(end, QPointF(112, 290));
    EXPECT_EQ(lOf(a), (QList<double> { 100, 100, 100, 290 }));
    expectRectAgreesWithL(a, "end moved");
    editor->controlPointMoved(editor->startControlPoint(), QPointF(105, 190));
    EXPECT_EQ(lOf(a), (QList<double> { 100, 190, 100, 290 }));
    expectRectAgreesWithL(a, "start moved");
    // A target outside the editor is ignored.
    editor->controlPointMoved(end, QPointF(700, 290));
    EXPECT_EQ(lOf(a), (QList<double> { 100, 190, 100, 290 }));

    // A real drag of the end handle (which moves under the pointer: steps placed in the editor).
    const QPoint from = end->center().toPoint();
    QTest::mousePress(end, Qt::LeftButton, Qt::NoModifier, end->mapFromParent(from));
    for (int i = 1; i <= 5; ++i) QTest::mouseMove(end, end->mapFromParent(from + QPoint(0, 10 * i)));
    QTest::mouseRelease(end, Qt::LeftButton, Qt::NoModifier, end->mapFromParent(from + QPoint(0, 50)));
    EXPECT_EQ(lOf(a), (QList<double> { 100, 190, 100, 340 }));

    // Locked: handles hidden, drags and handle moves ignored; unlocked: shown again.
    editor->doLockAnnotation();
    EXPECT_TRUE(editor->isLocked());
    EXPECT_FALSE(editor->startControlPoint()->isVisible());
    EXPECT_FALSE(end->isVisible());
    drag(editor, QPointF(100, 250), QPointF(200, 250));
    editor->controlPointMoved(end, QPointF(400, 400));
    EXPECT_EQ(lOf(a), (QList<double> { 100, 190, 100, 340 }));
    editor->doLockAnnotation();
    EXPECT_TRUE(end->isVisible());
}

TEST_F(LineEditorTest, ADrawingDragThatEndsOutsideTheEditorLeavesItCreating)
{
    const QYLPDFAnnotationPtr a = newLine();
    QYLLineAnnotationEditor *editor = open(a, true);
    ASSERT_TRUE(editor);
    drag(editor, QPointF(100, 100), QPointF(700, 400));
    EXPECT_EQ(editor->editorState(), 0);
    // The next drag starts the line again from its own start.
    drag(editor, QPointF(300, 300), QPointF(305, 500));
    EXPECT_EQ(editor->editorState(), 1);
    EXPECT_EQ(lOf(a), (QList<double> { 300, 300, 300, 500 }));
    expectRectAgreesWithL(a, "redrawn");
}
