// The polygon, polyline and link tools in the launched application, with real mouse events:
// figures clicked out vertex by vertex with the properties bar's Undo and Redo, one reshaped
// by a handle that snaps onto another, both saved by "Library" and read back from the file; a
// link dragged out opens the create-link screen, and its edit entry opens it again.
//
// The tools are chosen through the viewer's tool dispatch, which every tool picker calls.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ToolPickerDriver.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLControlPoint.h"
#include "annotations/editors/QYLLinkAnnotationEditor.h"
#include "annotations/editors/QYLPolyAnnotationEditor.h"
#include "annotations/editors/QYLUndoManager.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderObject.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "tools/QYLCreateLinkController.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/GestureRecognizer.h"
#include "widgets/ViewGeometry.h"

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include "widgets/QYLSwitch.h"
#include "widgets/QYLTextField.h"
#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {
// Draws polygons, polylines and links with synthesized mouse events and follows each figure from
// the editor into the page's annotations, the viewer's undo records and, for the polygon and
// polyline, the saved file. Points are given in page coordinates and converted to the editor
// widget's own before an event is sent. A tool pick creates an editor with its annotation; the
// tests keep both, since the annotation is examined after the editor has ended. Clicks on existing
// annotations go through tap recognition, so the clock is made manual first and then advanced past
// the tap window.
class PolyLinkToolLaunchTest : public LaunchFixture {
protected:
    // A failed ASSERT leaves the test body before its own setManual(false), so the manual clock is
    // switched off here too. Otherwise it would carry over into the next test of the process.
    void TearDown() override
    {
        if (Clock::isManual()) Clock::setManual(false);
        LaunchFixture::TearDown();
    }
    // Writes a one-page document with the given annotations and opens it from the home screen. The
    // path is stored in the fixture so that a test can read the file back after the viewer has
    // saved it. Returns null when the document does not open.
    QYLPDFPageView *openDocument(const QList<QByteArray> &annotations = {})
    {
        PdfFixtures::DocumentSpec spec;
        spec.pages[0].annotations = annotations;
        path = QDir(AppPaths::documents()).filePath(QStringLiteral("Figures.pdf"));
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        if (!openFromHome(QStringLiteral("Figures.pdf"))) return nullptr;
        return settledPageView(0, true);
    }
    // Goes from page to page view to editor, because QTest expects positions local to the widget
    // that receives the event. The result is rounded to whole pixels, so a vertex clicked this way
    // can differ slightly from the page point asked for.
    static QPoint onEditor(QWidget *editor, QYLPDFPageView *pv, double x, double y)
    {
        return ViewGeometry::convertPoint(pv->convertPointFromPage(QPointF(x, y)), pv, editor).toPoint();
    }
    static void clickOn(QWidget *w, const QPoint &at)
    {
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
        processEvents();
    }
    // Sends ten evenly spaced moves between press and release, so the editor sees a continuous
    // drag; the tenth lands exactly on the end point.
    static void drag(QWidget *w, const QPoint &from, const QPoint &to)
    {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 10; ++i) QTest::mouseMove(w, from + (to - from) * i / 10);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
        processEvents();
    }
    // Gives null when there is no editor or it has no properties bar, so a caller can assert the
    // button instead of crashing on the way to it.
    static QAbstractButton *barButton(QYLAnnotationEditor *editor, int tag)
    {
        return editor && editor->annotPropertiesToolbar() ? editor->annotPropertiesToolbar()->findToolbarButtonWithTag(tag) : nullptr;
    }
    // A click on the page as a user makes it: to the widget under the point, the tap window
    // passed on the clock.
    static void clickPage(QYLPDFPageView *pv, const QPointF &pagePoint)
    {
        clickPagePoint(pv, pagePoint);
        // Goes 50 ms past the window so that a single tap is settled without real waiting. Both
        // tests make the clock manual before they call this.
        Clock::advance(TapGestureRecognizer::kTapWindowMs + 50);
        processEvents(50);
    }
    // Reads a number array from the annotation in memory. A value that does not resolve to a list
    // gives an empty result, so the size checks catch a missing key.
    static QList<double> numbers(const QVariant &value)
    {
        QList<double> out;
        for (const QVariant &v : QYLPDFValue::resolved(value).toList()) out << v.toDouble();
        return out;
    }
    static QList<double> fileNumbers(const PDFReaderDictionary &d, const char *key)
    {
        QList<double> out;
        const PDFReaderArray a = d.array(key);
        // An entry that is not a number becomes NaN instead of being skipped. The other entries
        // keep their index, and a NaN fails every EXPECT_NEAR.
        for (int i = 0; i < a.count(); ++i) out << a.object(i).toNumber().value_or(qQNaN());
        return out;
    }

    QString path;
};
}

TEST_F(PolyLinkToolLaunchTest, APolygonAndAPolylineClickedOutUndoneRedoneAndReshapedAreSavedIntoTheFile)
{
    launch();
    QYLPDFPageView *pv = openDocument();
    ASSERT_TRUE(pv);
    QYLPDFDocumentController *v = openedViewer();
    const QYLPDFPagePtr page = pv->page();

    // Polygon: four clicks, Undo takes the fourth back, Redo brings it, Undo again; Done.
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 7));
    // A guarded pointer, since the editor's life ends with the editing and not with the test.
    QPointer<QYLPolyAnnotationEditor> polygon = qobject_cast<QYLPolyAnnotationEditor *>(v->activeAnnotationEditor());
    ASSERT_TRUE(polygon);
    // Held apart from the editor so that its vertices can still be checked after Done and compared
    // with the annotation that is reopened later.
    const QYLPDFAnnotationPtr polygonAnnot = polygon->annotation();
    for (const QPointF &p : { QPointF(100, 300), QPointF(300, 300), QPointF(200, 500), QPointF(450, 600) })
        clickOn(polygon, onEditor(polygon, pv, p.x(), p.y()));
    // Vertices is a flat list of x and y pairs: four clicks give 8 numbers, and Undo brings it
    // down to 6.
    EXPECT_EQ(numbers(polygonAnnot->objectForKey(QStringLiteral("Vertices"))).size(), 8);
    QAbstractButton *undo = barButton(polygon, QYLAnnotToolbarController::kUndoTag);
    QAbstractButton *redo = barButton(polygon, QYLAnnotToolbarController::kRedoTag);
    ASSERT_TRUE(undo && redo && undo->isVisible());
    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_EQ(numbers(polygonAnnot->objectForKey(QStringLiteral("Vertices"))).size(), 6);
    ASSERT_TRUE(redo->isEnabled());
    QTest::mouseClick(redo, Qt::LeftButton);
    EXPECT_EQ(numbers(polygonAnnot->objectForKey(QStringLiteral("Vertices"))).size(), 8);
    // The figure that stays is the triangle (100, 300), (300, 300), (200, 500); the vertex at
    // (450, 600) is gone before Done.
    QTest::mouseClick(undo, Qt::LeftButton);
    QTest::mouseClick(barButton(polygon, QYLAnnotToolbarController::kDoneTag), Qt::LeftButton);
    processEvents();
    ASSERT_TRUE(page->annotations().contains(polygonAnnot));
    // The vertex steps belong to the editing and do not reach the viewer's undo manager one by
    // one. However many clicks, undos and redos it took, the finished polygon is a single record
    // there.
    EXPECT_EQ(v->undoManager()->undoRecords().size(), 1);

    // Polyline: three clicks and Done.
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 8));
    QPointer<QYLPolyAnnotationEditor> polyline = qobject_cast<QYLPolyAnnotationEditor *>(v->activeAnnotationEditor());
    ASSERT_TRUE(polyline);
    const QYLPDFAnnotationPtr polylineAnnot = polyline->annotation();
    for (const QPointF &p : { QPointF(100, 100), QPointF(300, 120), QPointF(500, 100) })
        clickOn(polyline, onEditor(polyline, pv, p.x(), p.y()));
    QTest::mouseClick(barButton(polyline, QYLAnnotToolbarController::kDoneTag), Qt::LeftButton);
    processEvents();
    ASSERT_TRUE(page->annotations().contains(polylineAnnot));
    // The polyline adds one record of its own to the polygon's.
    EXPECT_EQ(v->undoManager()->undoRecords().size(), 2);

    // A click inside the polygon opens its editor; its third handle dragged close to the first
    // lands on it.
    Clock::setManual(true);
    // At y = 380 the triangle reaches from x = 140 to x = 260, so x = 210 is well inside it and
    // away from the edges and handles.
    clickPage(pv, QPointF(210, 380));
    QPointer<QYLPolyAnnotationEditor> reshape = qobject_cast<QYLPolyAnnotationEditor *>(v->activeAnnotationEditor());
    ASSERT_TRUE(reshape);
    EXPECT_EQ(reshape->annotation(), polygonAnnot);
    EXPECT_EQ(reshape->editorState(), 1);
    // One handle for each remaining vertex, in vertex order; the indices below rely on that.
    ASSERT_EQ(reshape->controlPoints().size(), 3);
    QYLControlPoint *third = reshape->controlPoints()[2];
    ASSERT_TRUE(third->isVisible());
    const QPoint from = third->center().toPoint();
    // The drop point is 9 pixels right of and 7 above the first handle, about 11 pixels away.
    // Without snapping, the two vertices would end up close but different.
    const QPoint to = reshape->controlPoints()[0]->center().toPoint() + QPoint(9, -7);
    // The events go to the handle, which is a child widget of the editor, so each position is
    // mapped from the editor into the handle. The mapping is done anew for every move because the
    // handle travels with the drag.
    QTest::mousePress(third, Qt::LeftButton, Qt::NoModifier, third->mapFromParent(from));
    for (int i = 1; i <= 8; ++i) QTest::mouseMove(third, third->mapFromParent(from + (to - from) * i / 8));
    QTest::mouseRelease(third, Qt::LeftButton, Qt::NoModifier, third->mapFromParent(to));
    processEvents();
    const QList<double> reshaped = numbers(polygonAnnot->objectForKey(QStringLiteral("Vertices")));
    ASSERT_EQ(reshaped.size(), 6);
    // Numbers 4 and 5 are the third vertex, 0 and 1 the first. They are compared exactly, since a
    // tolerance could let a near miss pass as a snap.
    EXPECT_EQ(reshaped[4], reshaped[0]);
    EXPECT_EQ(reshaped[5], reshaped[1]);
    // A click on blank paper ends the editing: an edit step.
    clickOn(reshape, onEditor(reshape, pv, 500, 700));
    Clock::setManual(false);
    EXPECT_FALSE(v->activeAnnotationEditor());
    // Three records by now: the polygon, the polyline and the reshaping.
    EXPECT_EQ(v->undoManager()->undoRecords().size(), 3);

    QTest::mouseClick(v->libraryButton(), Qt::LeftButton);
    // The file is read only after the home screen is back and the viewer has closed, because
    // leaving the viewer is what saves the document.
    ASSERT_TRUE(TestSupport::waitFor([&] { return delegate->homeVC()->isVisible() && !openedViewer(); }, 15000));
    processEvents(100);
    const std::shared_ptr<PDFReaderDocument> saved = PDFReaderDocument::openFile(path);
    ASSERT_TRUE(saved);
    // The reader counts pages from 1, so page(1) is the page the fixture calls pages[0].
    const PDFReaderArray annots = saved->page(1).dictionary().array("Annots");
    int polygons = 0, polylines = 0;
    for (int i = 0; i < annots.count(); ++i) {
        const PDFReaderDictionary a = annots.object(i).toDictionary();
        const QByteArray subtype = a.name("Subtype").value_or(QByteArray());
        const QList<double> vertices = fileNumbers(a, "Vertices");
        if (subtype == "Polygon") {
            ++polygons;
            ASSERT_EQ(vertices.size(), 6);
            // Compared with the vertices held in memory after the snap, not with the clicked
            // points, so the saved file must contain the reshaped figure.
            for (int k = 0; k < 6; ++k) EXPECT_NEAR(vertices[k], reshaped[k], 0.01) << k;
        } else if (subtype == "PolyLine") {
            ++polylines;
            EXPECT_EQ(vertices.size(), 6);
            // Numbers 2 and 3 are the second click, (300, 120). The tolerance of 2 leaves room for
            // the rounding of clicks to whole pixels.
            EXPECT_NEAR(vertices[2], 300, 2);
            EXPECT_NEAR(vertices[3], 120, 2);
        }
    }
    // The counts matter because the loop checks nothing when no annotation matches; they also
    // catch a figure saved twice.
    EXPECT_EQ(polygons, 1);
    EXPECT_EQ(polylines, 1);
}

// Takes one link through its whole course: drawn, given an address, committed with Done, then
// reopened from the page and cancelled. The cancel must leave the link and its editor as they
// were.
TEST_F(PolyLinkToolLaunchTest, ALinkDrawnWithOneDragOpensTheCreateLinkScreenAndItsEditEntryOpensItAgain)
{
    launch();
    QYLPDFPageView *pv = openDocument();
    ASSERT_TRUE(pv);
    QYLPDFDocumentController *v = openedViewer();
    // The create-link screen is presented on the tab bar controller, so its
    // presentedViewController() tells whether the screen is up.
    QPointer<QYLDocumentTabBarController> tabs = delegate->homeVC()->documentTabBarController();
    ASSERT_TRUE(tabs);

    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 9));
    QPointer<QYLLinkAnnotationEditor> editor = qobject_cast<QYLLinkAnnotationEditor *>(v->activeAnnotationEditor());
    ASSERT_TRUE(editor);
    const QYLPDFAnnotationPtr link = editor->annotation();
    // The drag covers x from 100 to 260 and y from 560 to 600. Its centre, (180, 580), is where
    // the link is clicked later.
    drag(editor, onEditor(editor, pv, 100, 600), onEditor(editor, pv, 260, 560));
    auto *screen = qobject_cast<QYLCreateLinkController *>(v->createLinkController());
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->isEditMode());
    EXPECT_EQ(tabs->presentedViewController(), screen);
    QTest::mouseClick(screen->rowWidget(2, 0), Qt::LeftButton);
    // Choosing this row does not take the address directly; it opens a prompt whose text must be
    // confirmed with Ok before Done on the screen.
    ASSERT_TRUE(screen->urlPrompt());
    QTest::keyClicks(screen->urlPrompt()->findChild<QLineEdit *>(), QStringLiteral("https://x.example"));
    QTest::mouseClick(screen->urlPrompt()->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("CreateLinkDone")), Qt::LeftButton);
    processEvents(100);
    EXPECT_FALSE(tabs->presentedViewController());
    ASSERT_TRUE(pv->page()->annotations().contains(link));
    // Drawing the link and filling in the screen count as one undo step.
    EXPECT_EQ(v->undoManager()->undoRecords().size(), 1);

    // A click on the link offers "Edit Link", which opens its editor; the editor's menu entry
    // for the properties bar's edit button ("Edit...") presents the screen again, in editing mode.
    Clock::setManual(true);
    clickPage(pv, QPointF(180, 580));
    QAbstractButton *entry = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (entry = menuButton(QStringLiteral("Edit Link"))) != nullptr; }, 3000));
    QTest::mouseClick(entry, Qt::LeftButton);
    processEvents(50);
    QPointer<QYLLinkAnnotationEditor> edit = qobject_cast<QYLLinkAnnotationEditor *>(v->activeAnnotationEditor());
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->annotation(), link);
    // The clock is still manual, so the tap window of the last click passes only when the test
    // advances it.
    Clock::advance(TapGestureRecognizer::kTapWindowMs + 50);
    processEvents(50);
    ASSERT_TRUE(TestSupport::waitFor([&] { return (entry = menuButton(QStringLiteral("Edit..."))) != nullptr; }, 3000));
    QTest::mouseClick(entry, Qt::LeftButton);
    processEvents(50);
    // Fetched again, because the earlier pointer belongs to the screen that Done closed.
    screen = qobject_cast<QYLCreateLinkController *>(v->createLinkController());
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->isEditMode());
    // The row shows the address typed the first time, so it made the way from the prompt into the
    // annotation and back.
    EXPECT_EQ(screen->rowFieldText(2, 0), QStringLiteral("https://x.example"));
    EXPECT_TRUE(screen->rowChecked(2, 0));
    QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("CreateLinkCancel")), Qt::LeftButton);
    processEvents(100);
    EXPECT_FALSE(tabs->presentedViewController());
    EXPECT_EQ(v->activeAnnotationEditor(), edit.data()) << "a cancel in editing mode keeps the editor";
    EXPECT_TRUE(pv->page()->annotations().contains(link));
    Clock::setManual(false);
}
