// The polygon and polyline editor without a page view (its coordinates are page units), driven
// by real mouse events: vertices placed click by click with their own undo and redo, the
// snapping of dragged handles, moving the whole figure, the lock, the smallest Rect of a
// finishing tap, and "Vertices" as files may hold it.
#include "TestSupport.h"
#include "annotations/drawers/QYLAnnotationDrawers.h"
#include "annotations/editors/QYLControlPoint.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLPolyAnnotationEditor.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace {

// Returns the flat number list x0, y0, x1, y1 as stored, with an odd last number kept. The
// editor's own verticesOf pairs the numbers into points instead.
QList<double> verticesOf(const QYLPDFAnnotationPtr &a)
{
    QList<double> out;
    for (const QVariant &v : QYLPDFValue::resolved(a->objectForKey(QStringLiteral("Vertices"))).toList()) out << v.toDouble();
    return out;
}

QRectF rectOf(const QYLPDFAnnotationPtr &a) { return QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect"))); }

// What the editor tells its delegate (itself): the action codes and the tool bar switches.
struct Reports {
    // The codes in the order they came. In these tests 1 is the first vertex, 6 a further one, 4 a
    // vertex undo, 5 a redo, 3 a move of the whole figure and 2 a finishing tap.
    QList<int> actions;
    // Every switch is noted, also one that repeats the current state, so an empty list means that
    // the button was not touched at all.
    QList<bool> undo, redo;
    int created = 0;
};

// Notes the reports and, for created and updated annotations, passes them on to the real editor,
// so that it behaves as it would without recording. The tool bar switches end here.
class RecordingPolyEditor : public QYLPolyAnnotationEditor {
public:
    // The pointer is stored after the base constructor has run. Calls made during that constructor
    // do not reach the overrides, so nothing from it is recorded.
    RecordingPolyEditor(const QYLPDFAnnotationPtr &a, bool isNew, Reports *reports)
        : QYLPolyAnnotationEditor(QRectF(0, 0, 600, 800), a, nullptr, isNew), m_reports(reports)
    {
    }
    void editorDidCreateAnnotation(QYLAnnotationEditor *editor) override
    {
        ++m_reports->created;
        QYLPolyAnnotationEditor::editorDidCreateAnnotation(editor);
    }
    void editorDidUpdateAnnotation(QYLAnnotationEditor *editor, int action) override
    {
        m_reports->actions << action;
        QYLPolyAnnotationEditor::editorDidUpdateAnnotation(editor, action);
    }
    void editorDidUpdateToolBarLayoutEnableUndoButton(bool enable) override { m_reports->undo << enable; }
    void editorDidUpdateToolBarLayoutEnableRedoButton(bool enable) override { m_reports->redo << enable; }

private:
    // Not owned. It has to outlive the editor, which holds for the fixture's member because
    // TearDown destroys the window first.
    Reports *m_reports;
};

class PolyEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        QYLAnnotationDrawers::install();
    }
    void TearDown() override
    {
        // The window takes the editor, its child, with it. This comes before the drawer factory is
        // removed, so no editor is left without one.
        window.reset();
        QYLDrawerFactory::setFactory({});
    }
    // Opens an editor in a shown window, in state 0 (creating) for a new figure and 1 (editing)
    // for an existing one. It does not clear the reports, so a test that opens several editors has
    // to do that itself.
    RecordingPolyEditor *open(const QYLPDFAnnotationPtr &annotation, bool isNew)
    {
        // Replacing the window destroys the previous one and its editor, so a pointer from an
        // earlier open() is dead after this line.
        window = std::make_unique<QWidget>();
        window->resize(600, 800);
        auto *editor = new RecordingPolyEditor(annotation, isNew, &reports);
        editor->setEditorState(isNew ? 0 : 1);
        editor->setParent(window.get());
        editor->setGeometry(0, 0, 600, 800);
        window->show();
        // Handles count as visible only in a shown window. This is an EXPECT because an ASSERT
        // cannot be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Places the handles once the editor has its final size and is on screen.
        editor->updateControlPointLocation();
        return editor;
    }
    // Any subtype other than "Polygon" gives a polyline.
    static QYLPDFAnnotationPtr newFigure(const char *subtype)
    {
        QYLPDFAnnotationPtr a = QLatin1String(subtype) == QLatin1String("Polygon")
                                    ? QYLAnnotationBuilder::polygonAnnotationWithColor(QYLColor::rgb(1, 0, 0), 2)
                                    : QYLAnnotationBuilder::polyLineAnnotationWithColor(QYLColor::rgb(1, 0, 0), 2);
        a->setIsEmpty(true);
        return a;
    }
    static QYLPDFAnnotationPtr existing(const QVariantList &vertices)
    {
        QYLPDFAnnotationPtr a = QYLAnnotationBuilder::polygonAnnotationWithColor(QYLColor::rgb(1, 0, 0), 2);
        a->setObject(vertices, QStringLiteral("Vertices"));
        // This Rect does not fit the vertices. A test that looks at Rect has to set it first or
        // let the editor write it.
        a->setObject(QYLRectToNumberArray(QRectF(0, 0, 10, 10)), QStringLiteral("Rect"));
        return a;
    }
    // The last step lands exactly on the target. Positions are rounded to whole pixels: from (300,
    // 100) to (400, 250) in 8 steps, the first move goes to (313, 119).
    static void drag(QWidget *w, QPointF from, QPointF to, int steps = 8)
    {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from.toPoint());
        for (int i = 1; i <= steps; ++i) QTest::mouseMove(w, (from + (to - from) * i / steps).toPoint());
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to.toPoint());
    }
    // A real drag of a handle, which moves under the pointer: every step is placed in the editor.
    static void dragHandle(QYLControlPoint *handle, QPoint to, int steps = 6)
    {
        const QPoint from = handle->center().toPoint();
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromParent(from));
        // mapFromParent is asked anew for each step, so a handle that has snapped away from the
        // pointer does not shift the steps after it.
        for (int i = 1; i <= steps; ++i) QTest::mouseMove(handle, handle->mapFromParent(from + (to - from) * i / steps));
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromParent(to));
    }
    static int visibleHandles(const QYLPolyAnnotationEditor *e)
    {
        int n = 0;
        for (const QYLControlPoint *p : e->controlPoints()) n += p->isVisible() ? 1 : 0;
        return n;
    }

    // Declared before the window and therefore destroyed after it, since the editor keeps a
    // pointer to it.
    Reports reports;
    std::unique_ptr<QWidget> window;
};

} // namespace

TEST_F(PolyEditorTest, ClicksPlaceVerticesAndRectIsTheDrawersBoxAfterEach)
{
    for (const char *subtype : { "Polygon", "PolyLine" }) {
        SCOPED_TRACE(subtype);
        // Drops what the editor for the previous subtype reported. Otherwise the count of created
        // annotations would be 2 in the second round.
        reports = Reports();
        const QYLPDFAnnotationPtr a = newFigure(subtype);
        RecordingPolyEditor *editor = open(a, true);
        const QList<QPoint> taps = { { 100, 100 }, { 300, 120 }, { 200, 300 } };
        for (const QPoint &p : taps) {
            QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, p);
            // Checked inside the loop, because Rect has to fit after the first vertex too, when
            // the figure is still a single point.
            EXPECT_EQ(rectOf(a), QYLDrawerFactory::drawerForAnnot(a)->drawBoundingBox());
        }
        EXPECT_EQ(verticesOf(a), (QList<double> { 100, 100, 300, 120, 200, 300 }));
        EXPECT_EQ(editor->pointsList(), verticesOf(a));
        ASSERT_EQ(editor->controlPoints().size(), 3);
        EXPECT_EQ(visibleHandles(editor), 3);
        EXPECT_EQ(editor->controlPoints()[2]->center(), QPointF(200, 300));
        // Only the first click creates the annotation; the others update it with action 6.
        EXPECT_EQ(reports.created, 1);
        EXPECT_EQ(reports.actions, (QList<int> { 1, 6, 6 }));
        EXPECT_EQ(reports.undo.last(), true);
        // Clicks alone never end the drawing: after three vertices the editor is still creating.
        EXPECT_EQ(editor->editorState(), 0);
        EXPECT_TRUE(editor->shouldAddAnnotationWhenDone());
        // The drawer's box covers the vertices with the line width around them.
        EXPECT_EQ(rectOf(a), QRectF(98, 98, 204, 204));
    }
}

TEST_F(PolyEditorTest, AClickOnTheFirstVertexAddsAVertexAndNoClosingOneIsAdded)
{
    const QYLPDFAnnotationPtr a = newFigure("Polygon");
    RecordingPolyEditor *editor = open(a, true);
    for (const QPoint &p : { QPoint(100, 100), QPoint(300, 100), QPoint(100, 100) }) {
        // The click goes where the window sends it: while creating, the handle on the first
        // vertex lets it through to the editor.
        QWidget *under = window->childAt(p);
        // childAt finds the topmost child that accepts the mouse. If the handle took it, the third
        // click would not reach the editor and no vertex would be added.
        EXPECT_EQ(under, editor);
        QTest::mouseClick(under, Qt::LeftButton, Qt::NoModifier, under->mapFrom(window.get(), p));
    }
    // The third vertex equals the first and is stored like any other. The polygon is not closed or
    // finished by it.
    EXPECT_EQ(verticesOf(a), (QList<double> { 100, 100, 300, 100, 100, 100 }));
    EXPECT_EQ(editor->controlPoints().size(), 3);
    // Once editing, the handles take the mouse.
    drag(editor, QPointF(200, 300), QPointF(200, 400));
    EXPECT_EQ(editor->editorState(), 1);
    // The drag added a fourth vertex at its start and ended the creating state. From then on the
    // same lookup finds the handle and not the editor.
    EXPECT_EQ(window->childAt(QPoint(300, 100)), editor->controlPoints()[1]);
}

TEST_F(PolyEditorTest, VertexUndoAndRedoFollowTheirListsAndSwitchTheButtons)
{
    const QYLPDFAnnotationPtr a = newFigure("PolyLine");
    RecordingPolyEditor *editor = open(a, true);
    for (const QPoint &p : { QPoint(100, 100), QPoint(300, 120), QPoint(200, 300) })
        QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, p);
    // Forgets the reports of the three clicks, so that only undo and redo are seen below.
    reports = Reports();
    editor->doUndo(nullptr);
    editor->doUndo(nullptr);
    EXPECT_EQ(verticesOf(a), (QList<double> { 100, 100 }));
    EXPECT_EQ(editor->controlPoints().size(), 1);
    // Undone vertices are appended, each as x then y: (200, 300) went first and (300, 120) second.
    // Redo takes from the end of the list.
    EXPECT_EQ(editor->redoList(), (QList<double> { 200, 300, 300, 120 }));
    EXPECT_EQ(reports.redo, (QList<bool> { true, true }));
    EXPECT_TRUE(reports.undo.isEmpty()) << "a vertex is left";
    EXPECT_EQ(reports.actions, (QList<int> { 4, 4 }));
    // Rect follows an undo as well and shrinks to the box of the one vertex left.
    EXPECT_EQ(rectOf(a), QYLDrawerFactory::drawerForAnnot(a)->drawBoundingBox());

    // Redo brings the latest undone vertex back first.
    editor->doRedo(nullptr);
    EXPECT_EQ(verticesOf(a), (QList<double> { 100, 100, 300, 120 }));
    EXPECT_EQ(editor->controlPoints().size(), 2);
    EXPECT_EQ(editor->controlPoints()[1]->center(), QPointF(300, 120));
    EXPECT_EQ(reports.actions.last(), 5);
    // One vertex, (200, 300), still waits in the redo list.
    EXPECT_TRUE(editor->canRedo());

    // A new vertex empties the redo list and disables redo.
    reports = Reports();
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(50, 400));
    EXPECT_TRUE(editor->redoList().isEmpty());
    // The button is switched off once, when the new vertex discards the waiting (200, 300).
    EXPECT_EQ(reports.redo, (QList<bool> { false }));
    EXPECT_EQ(reports.actions, (QList<int> { 6 }));
    EXPECT_EQ(verticesOf(a), (QList<double> { 100, 100, 300, 120, 50, 400 }));

    // Undoing the last vertex disables undo; a further undo changes nothing.
    reports = Reports();
    // Three vertices and three undos. Only the last one empties the figure, so the undo button is
    // switched once and not three times.
    for (int i = 0; i < 3; ++i) editor->doUndo(nullptr);
    EXPECT_TRUE(verticesOf(a).isEmpty());
    EXPECT_TRUE(editor->controlPoints().isEmpty());
    EXPECT_EQ(reports.undo, (QList<bool> { false }));
    EXPECT_FALSE(editor->canUndo());
    editor->doUndo(nullptr);
    // Still three actions after the fourth call: an undo without vertices reports nothing.
    EXPECT_EQ(reports.actions, (QList<int> { 4, 4, 4 }));
}

TEST_F(PolyEditorTest, APanAddsOneVertexAtItsStartAndItsEndSwitchesToEditing)
{
    const QYLPDFAnnotationPtr a = newFigure("Polygon");
    RecordingPolyEditor *editor = open(a, true);
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    // In the creating state a pan counts as a tap at the place where it began, so (300, 100)
    // becomes a vertex and the release point (400, 250) is not used.
    drag(editor, QPointF(300, 100), QPointF(400, 250));
    EXPECT_EQ(verticesOf(a), (QList<double> { 100, 100, 300, 100 }));
    // The release, not the press, is what ends the creating state.
    EXPECT_EQ(editor->editorState(), 1);
    // It stays new, so that the commit adds it.
    EXPECT_TRUE(editor->isNew());
    EXPECT_EQ(visibleHandles(editor), 2);

    // Now a pan moves the whole figure, vertices and handles alike.
    reports = Reports();
    // Starts away from both handles, so the editor gets the drag and not a handle. Every vertex
    // moves by (30, -10): (300, 100) becomes (330, 90).
    drag(editor, QPointF(200, 200), QPointF(230, 190));
    EXPECT_EQ(verticesOf(a), (QList<double> { 130, 90, 330, 90 }));
    EXPECT_EQ(editor->controlPoints()[1]->center(), QPointF(330, 90));
    EXPECT_EQ(reports.actions.last(), 3);

    // A vertex undo after the move takes the last vertex off and leaves the other where it
    // now is.
    editor->doUndo(nullptr);
    // Undo works on the vertices as they are now. It does not bring back the position (100, 100)
    // from before the move.
    EXPECT_EQ(verticesOf(a), (QList<double> { 130, 90 }));
    EXPECT_EQ(editor->controlPoints().size(), 1);
}

TEST_F(PolyEditorTest, HandleDragsSnapOntoHandlesThenOntoTheNeighboursAxes)
{
    // One handle is dragged in each case. A handle nearer than 20 to another one goes exactly onto
    // it. Otherwise x and y are compared separately with the neighbours in the list, and each
    // snaps when it is less than 20 away. For example (115, 490) between (100, 100) and (500, 500)
    // is 15 off in x and 10 off in y, and becomes (100, 500).
    struct Case {
        const char *what;
        QList<QPointF> vertices;
        int handle;
        QPoint to;
        QPointF expected;
    } cases[] = {
        { "within 20 of another handle: exactly on it", { { 100, 100 }, { 300, 300 }, { 500, 100 } }, 1, { 510, 112 }, { 500, 100 } },
        { "two candidates: the first in list order", { { 100, 100 }, { 130, 100 }, { 300, 400 } }, 2, { 115, 110 }, { 100, 100 } },
        { "15 right of the previous neighbour's x", { { 100, 100 }, { 300, 300 }, { 500, 100 } }, 1, { 115, 300 }, { 100, 300 } },
        { "the first vertex against the next one", { { 300, 300 }, { 100, 100 }, { 500, 600 } }, 0, { 112, 500 }, { 100, 500 } },
        { "x from the previous, y from the next", { { 100, 100 }, { 300, 300 }, { 500, 500 } }, 1, { 115, 490 }, { 100, 500 } },
        { "exactly 20 from the neighbour's x: no snap", { { 100, 100 }, { 300, 300 }, { 500, 100 } }, 1, { 120, 300 }, { 120, 300 } },
        { "exactly 20 from a handle: no merge", { { 100, 100 }, { 300, 300 }, { 500, 700 } }, 1, { 120, 100 }, { 120, 100 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QVariantList numbers;
        for (const QPointF &p : c.vertices) numbers << p.x() << p.y();
        const QYLPDFAnnotationPtr a = existing(numbers);
        RecordingPolyEditor *editor = open(a, false);
        ASSERT_EQ(editor->controlPoints().size(), c.vertices.size());
        // The drag passes other places on its way, but the result has to depend on the release
        // point alone.
        dragHandle(editor->controlPoints()[c.handle], c.to);
        EXPECT_EQ(editor->controlPoints()[c.handle]->center(), c.expected);
        const QList<double> v = verticesOf(a);
        // Two numbers for each vertex, and none lost: a handle dropped onto another leaves two
        // equal vertices and does not merge them into one.
        ASSERT_EQ(v.size(), 2 * c.vertices.size());
        EXPECT_EQ(QPointF(v[2 * c.handle], v[2 * c.handle + 1]), c.expected);
        // The others stay.
        for (int i = 0; i < c.vertices.size(); ++i)
            if (i != c.handle) { EXPECT_EQ(QPointF(v[2 * i], v[2 * i + 1]), c.vertices[i]); }
    }
}

TEST_F(PolyEditorTest, HandleMovesAreIgnoredWhileCreating)
{
    const QYLPDFAnnotationPtr a = newFigure("PolyLine");
    RecordingPolyEditor *editor = open(a, true);
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(300, 100));
    // Called directly, because handles let the mouse through while creating and a real drag would
    // reach the editor instead.
    editor->controlPointMoved(editor->controlPoints()[0], QPointF(150, 400));
    EXPECT_EQ(verticesOf(a), (QList<double> { 100, 100, 300, 100 }));
    EXPECT_EQ(editor->controlPoints()[0]->center(), QPointF(100, 100));
}

TEST_F(PolyEditorTest, ALockedFigureShowsNoHandlesAndDoesNotMove)
{
    const QYLPDFAnnotationPtr a = existing({ 100, 100, 300, 300, 500, 100 });
    // Stored before the editor opens, so the editor has to take the lock from the annotation and
    // not from a call of doLockAnnotation().
    a->setObject(true, QStringLiteral("Lock"));
    RecordingPolyEditor *editor = open(a, false);
    EXPECT_TRUE(editor->isLocked());
    // Locking hides the handles but does not remove them, so they can be shown again later.
    EXPECT_EQ(editor->controlPoints().size(), 3);
    EXPECT_EQ(visibleHandles(editor), 0);
    drag(editor, QPointF(300, 200), QPointF(350, 250));
    editor->controlPointMoved(editor->controlPoints()[1], QPointF(400, 400));
    EXPECT_EQ(verticesOf(a), (QList<double> { 100, 100, 300, 300, 500, 100 }));
    // A refused drag is not reported either, so nothing is told of a change that did not happen.
    EXPECT_TRUE(reports.actions.isEmpty());
    // Unlocked: the handles show and a pan moves it.
    editor->doLockAnnotation();
    // doLockAnnotation() toggles, so a single call unlocks the figure that was locked in the
    // annotation.
    EXPECT_EQ(visibleHandles(editor), 3);
    drag(editor, QPointF(300, 200), QPointF(350, 250));
    // The same drag that did nothing under the lock now moves every vertex by (50, 50).
    EXPECT_EQ(verticesOf(a), (QList<double> { 150, 150, 350, 350, 550, 150 }));
}

TEST_F(PolyEditorTest, AFinishingTapGivesATinyFigureARectOfTheHandleImageWithAction2)
{
    const QYLPDFAnnotationPtr a = existing({ 100, 100, 104, 103 });
    RecordingPolyEditor *editor = open(a, false);
    // Gives the figure its true span, 4 by 3, in place of the Rect from existing(). Both sides are
    // then smaller than the handle image.
    a->setObject(QYLRectToNumberArray(QRectF(100, 100, 4, 3)), QStringLiteral("Rect"));
    // Becomes null when the editor is destroyed, which a plain pointer could not show.
    QPointer<QYLPolyAnnotationEditor> alive(editor);
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(400, 500));
    const QSize image = QYLControlPoint::controlPointImage().size();
    // Both sides grow to the longer side of the image, so the new Rect is a square. Its corner
    // stays at (100, 100).
    const double side = std::max(image.width(), image.height());
    EXPECT_EQ(rectOf(a), QRectF(100, 100, side, side));
    EXPECT_EQ(reports.actions, (QList<int> { 2 }));
    // The tap finished editing: the editor closes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Deferred deletions wait for an event loop, and none is running here, so they have to be
    // delivered by hand before the pointer can be null.
    EXPECT_TRUE(alive.isNull());
}

TEST_F(PolyEditorTest, AMoveKeepsRectAtLeastTheHandleImage)
{
    const QYLPDFAnnotationPtr a = existing({ 100, 100, 200, 100 });
    RecordingPolyEditor *editor = open(a, false);
    drag(editor, QPointF(150, 100), QPointF(150, 150));
    EXPECT_EQ(verticesOf(a), (QList<double> { 100, 150, 200, 150 }));
    const QSize image = QYLControlPoint::controlPointImage().size();
    // The line is flat, so its height of 0 is raised to the image's height, while the width of 100
    // is enough and stays. Here each side is raised on its own, unlike the square after a
    // finishing tap.
    EXPECT_EQ(rectOf(a), QRectF(100, 150, 100, image.height()));
}

TEST_F(PolyEditorTest, VerticesFromFilesAreReadWithoutTrust)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The value is a QVariant so that it can be of a wrong type or invalid, and the points are
    // what the editor has to read from it. In the mixed list, (10, name), ("5", infinity) and
    // (NaN, 40) read as (10, 0), (0, 0) and (0, 40).
    struct Case {
        const char *what;
        QVariant vertices;
        QList<QPointF> points;
    } cases[] = {
        { "not an array", QVariant(QStringLiteral("100 100 200 200")), {} },
        { "absent", QVariant(), {} },
        { "a name, a string and infinities read as 0", QVariant(QVariantList { 10, QYLPDFValue::name(QStringLiteral("x")), QStringLiteral("5"), inf, nan, 40 }),
          { { 10, 0 }, { 0, 0 }, { 0, 40 } } },
        { "a lone last number", QVariant(QVariantList { 10, 20, 30, 40, 50 }), { { 10, 20 }, { 30, 40 } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QYLPDFAnnotationPtr a = QYLAnnotationBuilder::polygonAnnotationWithColor(QYLColor::rgb(1, 0, 0), 2);
        // An invalid value means that the key is not set at all, which is the "absent" case.
        if (c.vertices.isValid()) a->setObject(c.vertices, QStringLiteral("Vertices"));
        EXPECT_EQ(QYLPolyAnnotationEditor::verticesOf(a), c.points);
        RecordingPolyEditor *editor = open(a, false);
        EXPECT_EQ(editor->controlPoints().size(), c.points.size());
        // The handles stand at the cleaned values, so no infinity or NaN reaches a widget
        // position.
        for (int i = 0; i < c.points.size(); ++i) { EXPECT_EQ(editor->controlPoints()[i]->center(), c.points[i]); }
        // The handles write the list back whole: the lone number is gone, zeros are numbers.
        drag(editor, QPointF(300, 300), QPointF(310, 300));
        // Without points there is nothing to move, and the drag has to leave the stored value as
        // it was, even when it is a string.
        if (c.points.isEmpty()) {
            EXPECT_EQ(a->objectForKey(QStringLiteral("Vertices")), c.vertices);
            continue;
        }
        QList<double> expected;
        for (const QPointF &p : c.points) expected << p.x() + 10 << p.y();
        // The drag moved everything by 10 in x. For 10, 20, 30, 40, 50 that gives 20, 20, 40, 40.
        // The comparison uses the flat list, so a leftover fifth number would be noticed.
        EXPECT_EQ(verticesOf(a), expected);
    }
}
