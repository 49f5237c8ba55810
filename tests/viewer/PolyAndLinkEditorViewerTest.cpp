// The polygon, polyline, square and link tools over a real viewer's page view, picked through
// the viewer's tool dispatch and driven by real clicks and drags: what the page and the undo
// manager hold after Done, the properties tool bar's vertex undo and redo, a figure moved past
// the page edge, the editing border of a square being drawn, and the create-link screen.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/drawers/QYLAnnotationDrawers.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLControlPoint.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLUndoManager.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "tools/QYLCreateLinkController.h"
#include <QDialogButtonBox>
#include <QInputDialog>
#include "viewer/QYLPDFPageView.h"
#include "widgets/BBMenuItem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace PdfFixtures;

// An entry that is absent or isn't a list comes back as an empty list, because toList() gives one
// for such a variant. The tests rely on that to see a figure whose vertices were all taken back.
QList<double> numbersOf(const QYLPDFAnnotationPtr &a, const char *key)
{
    QList<double> out;
    for (const QVariant &v : QYLPDFValue::resolved(a->objectForKey(QString::fromLatin1(key))).toList()) out << v.toDouble();
    return out;
}

QRectF rectOf(const QYLPDFAnnotationPtr &a) { return QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect"))); }

// A test opens its one-page document with openWith(), gets an editor from pick() for a new
// annotation or from present() for one already on the page, and then sends it mouse events. Click
// positions are in the editor's own widget coordinates, not page units, so they need
// convertToPagePoint() before they can be compared with what the annotation holds.
class PolyAndLinkInViewer : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        // drawerForAnnot() depends on this factory, and several tests compare an annotation's Rect
        // with its drawer's bounding box.
        QYLAnnotationDrawers::install();
    }
    void TearDown() override
    {
        // The edit menu is one shared object, so a visible menu or leftover items would carry over
        // into the next test. The drawer factory is shared in the same way and is emptied last,
        // after the base fixture's own teardown.
        QYLEditMenu::sharedMenuController().setMenuVisible(false);
        QYLEditMenu::sharedMenuController().setMenuItems({});
        ViewerFixture::TearDown();
        QYLDrawerFactory::setFactory({});
    }
    // A one-page document (600 × 800) with the given annotations, open in the paging layout.
    RecordingViewer *openWith(const QList<QByteArray> &annotations = {})
    {
        DocumentSpec spec;
        spec.pages = { PageSpec().withSize({ 600, 800 }) };
        spec.pages[0].annotations = annotations;
        const QString path = AppPaths::documents() + QStringLiteral("/figures.pdf");
        // EXPECT is used here rather than ASSERT because a fatal assertion returns without a
        // value, which doesn't compile in a function that returns a pointer.
        EXPECT_TRUE(writePdf(path, spec));
        // Written before open(), so the setting is already in place when the viewer opens the
        // document.
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
        RecordingViewer *v = open(entityFor(path), nullptr, 0);
        EXPECT_TRUE(waitReady(v));
        // The page view can still be null while this polls, hence the check before pageIsLoaded().
        // The tests read the page's annotations and click on the view straight away, so both must
        // be there first.
        EXPECT_TRUE(TestSupport::waitFor([v] { return v->currentPageView() && v->currentPageView()->pageIsLoaded(); }, 8000));
        processEvents(100);
        return v;
    }
    // Finds an annotation by the NM string given in the document's source; null when none matches,
    // so callers assert on the result.
    static QYLPDFAnnotationPtr named(const QYLPDFPagePtr &page, const char *nm)
    {
        for (const QYLPDFAnnotationPtr &a : page->annotations())
            if (a->objectForKey(QStringLiteral("NM")).toString() == QLatin1String(nm)) return a;
        return nullptr;
    }
    // Chooses a tool the way a tool bar tap does. The tests use tag 1 for the square, 7 for the
    // polygon, 8 for the polyline and 9 for the link. The cast gives null both when no editor
    // opened and when one of another type did, so a caller's single ASSERT_TRUE covers both.
    template <class Editor> static Editor *pick(RecordingViewer *v, int tag)
    {
        v->toolBarDidCallActionAtIndex(tag);
        processEvents();
        return qobject_cast<Editor *>(v->activeAnnotationEditor());
    }
    // Opens an editor on an annotation that the page already has, going to the factory directly
    // instead of through a tool or a tap on the page. The editor is given the page view's whole
    // rectangle.
    static QYLAnnotationEditor *present(RecordingViewer *v, const QYLPDFAnnotationPtr &a)
    {
        QYLPDFPageView *pv = v->currentPageView();
        QYLAnnotationEditor *editor = QYLEditorFactory::editorForAnnot(a, QRectF(pv->rect()), pv, false);
        editor->presentEditorInDocument(v);
        processEvents();
        return editor;
    }
    // Null when the editor is gone, has no properties bar, or the bar has no button with this tag.
    // click() checks for that; a line that calls isEnabled() on the result directly does not.
    static QAbstractButton *barButton(QYLAnnotationEditor *editor, int tag)
    {
        return editor && editor->annotPropertiesToolbar() ? editor->annotPropertiesToolbar()->findToolbarButtonWithTag(tag) : nullptr;
    }
    static void click(QAbstractButton *button)
    {
        // The fatal assertion leaves only this helper: after a missing button the calling test
        // still runs on.
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        processEvents();
    }
    static void settle()
    {
        processEvents();
        // Objects handed to deleteLater() go when their DeferredDelete event is delivered, which
        // processEvents() alone doesn't guarantee outside a running event loop. Sending those
        // events here lets a QPointer be checked for null right afterwards.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // With release set to false the button stays down, so the caller can look at a drag in
    // progress and must send the release itself.
    static void drag(QWidget *w, QPoint from, QPoint to, bool release = true)
    {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        // Eight even steps, the last one landing exactly on the end point. From (100, 120) to
        // (260, 240) each step is (20, 15), so the first move arrives at (120, 135).
        for (int i = 1; i <= 8; ++i) QTest::mouseMove(w, from + (to - from) * i / 8);
        if (release) QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
    }
    static QList<QPointF> pagePoints(QYLAnnotationEditor *editor, const QList<QPoint> &taps)
    {
        QList<QPointF> out;
        for (const QPoint &p : taps) {
            // The expected values are narrowed to float because the Vertices numbers are expected
            // at that precision. QPointF's comparison tolerates far less than float rounding, so a
            // full double could differ from a correct vertex.
            const QPointF q = editor->convertToPagePoint(p);
            out << QPointF(double(float(q.x())), double(float(q.y())));
        }
        return out;
    }
    static int visibleHandles(QWidget *editor)
    {
        int n = 0;
        // isVisible() is also false when a parent is hidden, so this counts handles that are
        // really shown, not merely created. The search takes in nested children too.
        for (const QYLControlPoint *p : editor->findChildren<QYLControlPoint *>()) n += p->isVisible() ? 1 : 0;
        return n;
    }
};

TEST_F(PolyAndLinkInViewer, ThreeClicksAndDoneAddTheFigureWithSixNumbersAndOneAddRecord)
{
    struct Row {
        int tag;
        const char *subtype;
        QList<QPoint> taps;
    } rows[] = {
        { 7, "Polygon", { { 120, 150 }, { 320, 170 }, { 220, 330 } } },
        { 8, "PolyLine", { { 100, 100 }, { 300, 110 }, { 160, 260 } } },
        // The last click lies on the first vertex: still three vertices, no closing one added.
        { 7, "Polygon", { { 150, 150 }, { 300, 150 }, { 150, 150 } } },
    };
    RecordingViewer *v = openWith();
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv && v->undoManager());
    const QYLPDFPagePtr page = pv->page();
    // The three figures are drawn in the same document, so the record count has to go 1, 2, 3,
    // with the newest record last.
    qsizetype records = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.subtype);
        QPointer<QYLPolyAnnotationEditor> editor = pick<QYLPolyAnnotationEditor>(v, row.tag);
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->parentWidget(), pv);
        // Kept aside because the editor is gone by the time the page and the undo manager are
        // checked.
        const QYLPDFAnnotationPtr a = editor->annotation();
        EXPECT_EQ(a->subtypeName(), QString::fromLatin1(row.subtype));
        for (const QPoint &p : row.taps) QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, p);
        // Converted while the editor is still open, since the conversion belongs to it and Done
        // closes it.
        const QList<QPointF> expected = pagePoints(editor, row.taps);
        EXPECT_EQ(editor->controlPoints().size(), 3);
        EXPECT_TRUE(barButton(editor, QYLAnnotToolbarController::kUndoTag)->isEnabled());
        EXPECT_FALSE(barButton(editor, QYLAnnotToolbarController::kRedoTag)->isEnabled());
        click(barButton(editor, QYLAnnotToolbarController::kDoneTag));
        settle();
        EXPECT_TRUE(editor.isNull());
        ASSERT_TRUE(page->annotations().contains(a));
        const QList<double> vertices = numbersOf(a, "Vertices");
        ASSERT_EQ(vertices.size(), 6);
        // The array is flat, x before y: vertex i is at 2i and 2i + 1, so the third one is read
        // from indexes 4 and 5. The order must be that of the clicks.
        for (int i = 0; i < 3; ++i) { EXPECT_EQ(QPointF(vertices[2 * i], vertices[2 * i + 1]), expected[i]); }
        // The bounding box is worked out again from the finished annotation, so a Rect left over
        // from an earlier vertex would show up here.
        EXPECT_EQ(rectOf(a), QYLDrawerFactory::drawerForAnnot(a)->drawBoundingBox());
        ++records;
        ASSERT_EQ(v->undoManager()->undoRecords().size(), records);
        // Action 1 is what the tests expect of a record for an added annotation; the link test
        // checks its own record for the same value.
        EXPECT_EQ(v->undoManager()->undoRecords().last().action, 1);
        EXPECT_EQ(v->undoManager()->undoRecords().last().target, a);
    }
}

TEST_F(PolyAndLinkInViewer, TheBarsUndoAndRedoTakeVerticesBackAndAFigureWithNoneIsNotAdded)
{
    RecordingViewer *v = openWith();
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    const QYLPDFPagePtr page = pv->page();
    const qsizetype annotationsBefore = page->annotations().size();
    QPointer<QYLPolyAnnotationEditor> editor = pick<QYLPolyAnnotationEditor>(v, 8);
    ASSERT_TRUE(editor);
    const QYLPDFAnnotationPtr a = editor->annotation();
    QAbstractButton *undo = barButton(editor, QYLAnnotToolbarController::kUndoTag);
    QAbstractButton *redo = barButton(editor, QYLAnnotToolbarController::kRedoTag);
    ASSERT_TRUE(undo && redo);
    EXPECT_FALSE(undo->isEnabled());
    const QList<QPoint> taps = { { 100, 100 }, { 300, 110 }, { 160, 260 } };
    for (const QPoint &p : taps) QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, p);

    click(undo);
    click(undo);
    // Two of three vertices are taken back, which leaves one: two numbers in the array, one
    // control point, one visible handle. The three have to shrink together, or a handle would stay
    // for a vertex that no longer exists.
    EXPECT_EQ(numbersOf(a, "Vertices").size(), 2);
    EXPECT_EQ(editor->controlPoints().size(), 1);
    EXPECT_EQ(visibleHandles(editor), 1);
    EXPECT_TRUE(redo->isEnabled());
    EXPECT_TRUE(undo->isEnabled());
    click(redo);
    EXPECT_EQ(numbersOf(a, "Vertices").size(), 4);
    // The Rect must keep up with each vertex change while the figure is still being drawn, not
    // just at Done.
    EXPECT_EQ(rectOf(a), QYLDrawerFactory::drawerForAnnot(a)->drawBoundingBox());
    // A new click empties the redo list.
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(400, 400));
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_TRUE(editor->redoList().isEmpty());
    // One vertex left by the two undos, one brought back by redo and the new click make three,
    // hence six numbers.
    EXPECT_EQ(numbersOf(a, "Vertices").size(), 6);

    // Every vertex taken back: undo goes off, and Done adds nothing and records nothing.
    for (int i = 0; i < 3; ++i) click(undo);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(numbersOf(a, "Vertices").isEmpty());
    click(barButton(editor, QYLAnnotToolbarController::kDoneTag));
    settle();
    EXPECT_TRUE(editor.isNull());
    EXPECT_EQ(v->activeAnnotationEditor(), nullptr);
    EXPECT_FALSE(page->annotations().contains(a));
    EXPECT_EQ(page->annotations().size(), annotationsBefore);
    // Either outcome is fine: no undo manager at all, or one with nothing to undo.
    EXPECT_FALSE(v->undoManager() && v->undoManager()->canUndo());
}

TEST_F(PolyAndLinkInViewer, AnotherPageCommitsTheFigureAndStartsAnEmptyOneButAFigureWithNoVertexIsNotCarriedAlong)
{
    RecordingViewer *v = openWith();
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv && v->undoManager());
    const QYLPDFPagePtr page = pv->page();
    QPointer<QYLPolyAnnotationEditor> editor = pick<QYLPolyAnnotationEditor>(v, 7);
    ASSERT_TRUE(editor);

    // Every vertex taken back, then the touch goes on elsewhere: nothing is added.
    const QYLPDFAnnotationPtr emptied = editor->annotation();
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    click(barButton(editor, QYLAnnotToolbarController::kUndoTag));
    // The document has just one page, so the same page view is passed again. The call must still
    // finish with the current annotation and put a new one in its place.
    editor->changePageView(pv);
    EXPECT_NE(editor->annotation(), emptied);
    EXPECT_FALSE(page->annotations().contains(emptied));
    // Nothing may be recorded for the dropped figure; otherwise the count of one checked further
    // down would be two.
    EXPECT_FALSE(v->undoManager()->canUndo());

    // Two vertices: the figure is committed with them, and the next one starts with none.
    const QYLPDFAnnotationPtr first = editor->annotation();
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
    editor->changePageView(pv);
    ASSERT_TRUE(page->annotations().contains(first));
    EXPECT_EQ(numbersOf(first, "Vertices").size(), 4);
    EXPECT_EQ(v->undoManager()->undoRecords().size(), 1);
    const QYLPDFAnnotationPtr next = editor->annotation();
    EXPECT_NE(next, first);
    EXPECT_TRUE(editor->pointsList().isEmpty());
    EXPECT_TRUE(editor->controlPoints().isEmpty());
    // The editor is back at the state it has while a new figure is being drawn; the square test
    // sees the same 0 during its first drag.
    EXPECT_EQ(editor->editorState(), 0);
    EXPECT_FALSE(barButton(editor, QYLAnnotToolbarController::kUndoTag)->isEnabled());
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    // The click must reach only the new annotation: one vertex here, while the committed figure
    // keeps its two. If both shared a point list, the first would grow to six numbers.
    EXPECT_EQ(numbersOf(next, "Vertices").size(), 2);
    EXPECT_EQ(numbersOf(first, "Vertices").size(), 4);
    click(barButton(editor, QYLAnnotToolbarController::kDoneTag));
    settle();
}

TEST_F(PolyAndLinkInViewer, MovedPastThePageEdgeRectStaysInsideTheMediaBoxWhileTheVerticesFollow)
{
    // The first figure lies within the page, 40 units from its right edge. The second already
    // reaches 50 units past both sides, from -50 to 650, with a Rect cut to the page.
    RecordingViewer *v = openWith({ "<< /Type /Annot /Subtype /Polygon /Rect [480 300 560 380] /Vertices [480 300 560 300 520 380] "
                                    "/C [1 0 0] /NM (edge) >>",
                                    "<< /Type /Annot /Subtype /PolyLine /Rect [0 100 600 300] /Vertices [-50 100 650 100 300 300] "
                                    "/C [1 0 0] /NM (wide) >>" });
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    const QYLPDFPagePtr page = pv->page();
    const QRectF box = page->pageMediabox();
    ASSERT_EQ(box, QRectF(0, 0, 600, 800));

    const QYLPDFAnnotationPtr edge = named(page, "edge");
    ASSERT_TRUE(edge);
    QPointer<QYLAnnotationEditor> editor = present(v, edge);
    ASSERT_TRUE(qobject_cast<QYLPolyAnnotationEditor *>(editor));
    // An existing polygon shows one handle for each vertex as soon as it is presented.
    EXPECT_EQ(visibleHandles(editor), 3);
    // 100 page units to the right, from a point inside the figure.
    const QPoint from = editor->convertFromPagePoint(QPointF(520, 320)).toPoint();
    const QPoint to = editor->convertFromPagePoint(QPointF(620, 320)).toPoint();
    drag(editor, from, to);
    const QList<double> moved = numbersOf(edge, "Vertices");
    ASSERT_EQ(moved.size(), 6);
    // The second vertex starts at x 560 and moves about 100 to 660. The limit of 640 leaves room
    // for the page points having been rounded to whole pixels.
    EXPECT_GT(moved[2], 640) << "the vertices follow the pointer past the edge";
    const QRectF r = rectOf(edge);
    EXPECT_LE(r.right(), box.right() + 1e-3);
    EXPECT_GE(r.left(), box.left());
    // The Rect is shifted back, not cut: it keeps its width of 80 and ends at 600, so it spans 520
    // to 600 while the vertices span about 580 to 660.
    EXPECT_NEAR(r.width(), moved[2] - moved[0], 0.01);
    EXPECT_NEAR(r.right(), 600, 0.01);
    click(barButton(editor, QYLAnnotToolbarController::kDoneTag));
    settle();

    // Wider than the page: the Rect is cut to the box's width.
    const QYLPDFAnnotationPtr wide = named(page, "wide");
    ASSERT_TRUE(wide);
    editor = present(v, wide);
    const QPoint start = editor->convertFromPagePoint(QPointF(300, 200)).toPoint();
    // The drag is straight down, so the x values below depend on the fitting to the page alone.
    // Shifting can't make a width of 700 fit into 600, so the Rect becomes 0 to 600, yet the first
    // vertex must stay at -50.
    drag(editor, start, start + QPoint(0, 30));
    const QRectF w = rectOf(wide);
    EXPECT_NEAR(w.left(), 0, 0.01);
    EXPECT_NEAR(w.width(), 600, 0.01);
    EXPECT_EQ(numbersOf(wide, "Vertices")[0], -50);
    click(barButton(editor, QYLAnnotToolbarController::kDoneTag));
    settle();
}

TEST_F(PolyAndLinkInViewer, ASquareBeingDrawnShowsTheDashedEditingBorderFromItsFirstDrag)
{
    RecordingViewer *v = openWith();
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    QPointer<QYLAnnotationEditor> editor = pick<QYLAnnotationEditor>(v, 1);
    ASSERT_TRUE(editor);
    // The variable has the base type, so the concrete editor is checked through its meta-object's
    // class name.
    EXPECT_STREQ(editor->metaObject()->className(), "QYLShapeAnnotationEditor");
    // Still pressed: the first drag is under way.
    drag(editor, QPoint(100, 120), QPoint(260, 240), false);
    processEvents();
    EXPECT_EQ(editor->editorState(), 0);
    const QImage image = pv->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The grabbed image is in device pixels, while the bands below are in widget units; on a
    // display with scale 2 each coordinate has to be doubled.
    const double ratio = image.width() / double(pv->width());
    // The border's blue (0, 122, 255 at 0.8 over the page) along the square's top and left
    // edges, between the handles (corners and edge middles).
    const auto bluePixels = [&](const QRect &band) {
        int n = 0;
        for (int y = int(band.top() * ratio); y <= int(band.bottom() * ratio); ++y)
            for (int x = int(band.left() * ratio); x <= int(band.right() * ratio); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Over white paper the border comes to about (51, 149, 255): 0.8 of each channel
                // plus 0.2 of 255. That passes all four limits, while white fails on red and
                // green.
                if (c.blue() > 200 && c.red() < 120 && c.green() > 100 && c.green() < 190) ++n;
            }
        return n;
    };
    // The square runs from (100, 120) to (260, 240), so its handles are at x 100 and 180 along the
    // top and at y 120 and 180 down the left. Each band stops 18 short of a handle at either end,
    // so a handle's own colour isn't counted as border.
    const int top = bluePixels(QRect(QPoint(118, 108), QPoint(162, 132)));
    const int left = bluePixels(QRect(QPoint(88, 138), QPoint(112, 162)));
    // At scale 1 the top band is 45 pixels long and the left one 25. Asking for more than 10
    // allows for the gaps between dashes.
    EXPECT_GT(top, int(10 * ratio)) << "no dashed border along the top while drawing";
    EXPECT_GT(left, int(10 * ratio)) << "no dashed border along the left while drawing";
    QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, QPoint(260, 240));
    click(barButton(editor, QYLAnnotToolbarController::kDoneTag));
    settle();
}

TEST_F(PolyAndLinkInViewer, ATextLinkIgnoresDragsAndShowsNoHandles)
{
    RecordingViewer *v = openWith({ "<< /Type /Annot /Subtype /Link /Rect [100 600 200 620] "
                                    "/QuadPoints [100 620 200 620 100 600 200 600] /Border [0 0 0] "
                                    "/A << /S /URI /URI (https://a.example) >> /NM (text) >>",
                                    "<< /Type /Annot /Subtype /Link /Rect [100 400 200 440] /Border [0 0 1] "
                                    "/A << /S /URI /URI (https://b.example) >> /NM (box) >>" });
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    // Both links get the same drag. The drawn one serves as the counter-check: because it moves,
    // the text link staying put can't be blamed on a drag that never arrived.
    for (const char *nm : { "text", "box" }) {
        SCOPED_TRACE(nm);
        const bool text = QLatin1String(nm) == QLatin1String("text");
        const QYLPDFAnnotationPtr link = named(pv->page(), nm);
        ASSERT_TRUE(link);
        const QRectF before = rectOf(link);
        QPointer<QYLAnnotationEditor> editor = present(v, link);
        auto *linkEditor = qobject_cast<QYLLinkAnnotationEditor *>(editor);
        ASSERT_TRUE(linkEditor);
        EXPECT_EQ(linkEditor->isTextLink(), text);
        // Eight handles are the four corners and the four edge middles. The link with QuadPoints
        // counts as a text link and gets none.
        EXPECT_EQ(visibleHandles(editor), text ? 0 : 8);
        const QPoint centre = editor->convertFromPagePoint(before.center()).toPoint();
        drag(editor, centre, centre + QPoint(40, 30));
        if (text) {
            EXPECT_EQ(rectOf(link), before);
            EXPECT_EQ(visibleHandles(editor), 0);
        } else {
            EXPECT_NE(rectOf(link), before) << "a drawn link moves";
        }
        // Closes this editor before the next link is presented.
        editor->doCancel(nullptr);
        settle();
    }
}

TEST_F(PolyAndLinkInViewer, ADrawnLinkOpensTheCreateLinkScreenWhoseCancelRemovesItAndWhoseDoneRecordsOnlyItsOwnAdd)
{
    RecordingViewer *v = openWith();
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv && v->undoManager());
    const QYLPDFPagePtr page = pv->page();

    // An unrelated step first: a square drawn and committed.
    QPointer<QYLAnnotationEditor> square = pick<QYLAnnotationEditor>(v, 1);
    ASSERT_TRUE(square);
    drag(square, QPoint(300, 300), QPoint(380, 360));
    click(barButton(square, QYLAnnotToolbarController::kDoneTag));
    settle();
    // The starting point for the counts below: one record, the square's. Cancelling a link must
    // leave it at one and confirming must make it two.
    ASSERT_EQ(v->undoManager()->undoRecords().size(), 1);
    const QYLPDFAnnotationPtr squareAnnotation = v->undoManager()->undoRecords()[0].target;

    // Cancel comes first on purpose: a record or annotation it left behind would also upset the
    // counts of the confirmed round.
    for (bool confirm : { false, true }) {
        SCOPED_TRACE(confirm);
        QPointer<QYLLinkAnnotationEditor> editor = pick<QYLLinkAnnotationEditor>(v, 9);
        ASSERT_TRUE(editor);
        const QYLPDFAnnotationPtr link = editor->annotation();
        drag(editor, QPoint(100, 100), QPoint(240, 150));
        processEvents();
        // Releasing the drag is enough to bring the screen up; no Done on the properties bar is
        // needed.
        auto *screen = qobject_cast<QYLCreateLinkController *>(v->createLinkController());
        ASSERT_TRUE(screen);
        EXPECT_FALSE(screen->isEditMode());
        EXPECT_EQ(screen->link(), link);
        EXPECT_EQ(tabs->presentedViewController(), screen);
        QTest::mouseClick(screen->findChild<QPushButton *>(confirm ? QStringLiteral("CreateLinkDone") : QStringLiteral("CreateLinkCancel")),
                          Qt::LeftButton);
        settle();
        EXPECT_FALSE(tabs->presentedViewController());
        EXPECT_TRUE(editor.isNull());
        EXPECT_EQ(page->annotations().contains(link), confirm);
        if (!confirm) {
            EXPECT_EQ(v->undoManager()->undoRecords().size(), 1);
            continue;
        }
        // Done was pressed without touching any row, and the link must still come out with an
        // action.
        EXPECT_TRUE(QYLPDFValue::resolved(link->objectForKey(QStringLiteral("A"))).isValid());
        // The editor's add record was replaced by the viewer's: one record for the link, and
        // the square's stays before it.
        ASSERT_EQ(v->undoManager()->undoRecords().size(), 2);
        EXPECT_EQ(v->undoManager()->undoRecords()[0].target, squareAnnotation);
        EXPECT_EQ(v->undoManager()->undoRecords()[1].target, link);
        EXPECT_EQ(v->undoManager()->undoRecords()[1].action, 1);
        // Undo takes the link off, and only the link.
        v->rightToolBarDidTapUndoButton();
        EXPECT_FALSE(page->annotations().contains(link));
        EXPECT_TRUE(page->annotations().contains(squareAnnotation));
    }
}

TEST_F(PolyAndLinkInViewer, TheEditButtonOpensTheScreenInEditingModeWhoseDoneRecordsNothingAndAnUndoKeepsTheLink)
{
    RecordingViewer *v = openWith({ "<< /Type /Annot /Subtype /Link /Rect [100 400 200 440] /Border [0 0 1] "
                                    "/A << /S /URI /URI (https://b.example) >> /NM (box) >>" });
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv && v->undoManager());
    const QYLPDFAnnotationPtr link = named(pv->page(), "box");
    ASSERT_TRUE(link);
    QPointer<QYLAnnotationEditor> editor = present(v, link);
    ASSERT_TRUE(qobject_cast<QYLLinkAnnotationEditor *>(editor));
    // Fetched from the bar by tag, like the other buttons, but not passed to click(), whose
    // simulated mouse press needs a visible widget.
    QAbstractButton *edit = barButton(editor, QYLAnnotToolbarController::kEditTag);
    ASSERT_TRUE(edit);
    // The button sits in the hidden bar of an edited annotation; its click is what the menu's
    // entry does.
    edit->click();
    processEvents();
    auto *screen = qobject_cast<QYLCreateLinkController *>(v->createLinkController());
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->isEditMode());
    EXPECT_EQ(screen->link(), link);
    EXPECT_EQ(tabs->presentedViewController(), screen);
    // Row (2, 0) is the web address: it must come up ticked and filled in from the link's existing
    // URI.
    EXPECT_EQ(screen->rowFieldText(2, 0), QStringLiteral("https://b.example"));
    EXPECT_TRUE(screen->rowChecked(2, 0));
    // The screen covers the page: the edit menu went away meanwhile.
    QYLEditMenu::sharedMenuController().setMenuVisible(false);
    processEvents();
    // Makes sure the menu is really hidden, so that finding it visible at the end proves the
    // editor showed it again.
    EXPECT_FALSE(QYLEditMenu::sharedMenuController().isMenuVisible());
    QTest::mouseClick(screen->rowWidget(2, 0), Qt::LeftButton);
    // Tapping the address row opens a text prompt. It has to be accepted with its own Ok before
    // the screen's Done, which then writes the new address.
    ASSERT_TRUE(screen->urlPrompt());
    screen->urlPrompt()->setTextValue(QStringLiteral("https://c.example"));
    QTest::mouseClick(screen->urlPrompt()->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("CreateLinkDone")), Qt::LeftButton);
    settle();
    EXPECT_FALSE(tabs->presentedViewController());
    EXPECT_FALSE(v->undoManager()->canUndo()) << "a link changed in editing mode gets no record";
    // The editor is still open and its menu is back.
    ASSERT_FALSE(editor.isNull());
    EXPECT_EQ(v->activeAnnotationEditor(), editor.data());
    bool ours = false;
    // The editor's menu entries are recognised by their parent. One is enough to show that the
    // menu was filled by this editor and not by something else.
    for (QAction *item : QYLEditMenu::sharedMenuController().menuItems()) ours = ours || item->parent() == editor.data();
    EXPECT_TRUE(ours);
    EXPECT_TRUE(QYLEditMenu::sharedMenuController().isMenuVisible());
    // A is a dictionary and the address is its URI entry, so each level is resolved before the
    // text is compared.
    EXPECT_EQ(QYLPDFValue::content(QYLPDFValue::resolved(link->objectForKey(QStringLiteral("A"))).toMap().value(QStringLiteral("URI"))),
              QStringLiteral("https://c.example"));
    editor->doDone(nullptr);
    settle();
    // Undo is tapped with no record behind it. Had the edit been recorded as an add, this tap
    // would take the link off the page.
    v->rightToolBarDidTapUndoButton();
    settle();
    EXPECT_TRUE(pv->page()->annotations().contains(link));
}

} // namespace
