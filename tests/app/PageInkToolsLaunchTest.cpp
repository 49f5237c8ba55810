// The page-wide ink tools in the launched application, opened from the tool picker of the
// viewer's annotate button over a document that already holds ink annotations: the Eraser
// removes the touched strokes of every ink of the page a moment after the drag, the Lasso
// selects, moves and stretches strokes across them; Undo, Redo and Done in the bar, and the
// file saved by "Library" read back.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ToolPickerDriver.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLControlPoint.h"
#include "annotations/editors/QYLGlobalErase.h"
#include "annotations/editors/QYLGlobalLasso.h"
#include "annotations/layers/QYLBorderLayer.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLTiledView.h"
#include "foundation/QYLOperationQueue.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderObject.h"
#include "tools/QYLAnnotButtonManagerControler.h"
#include "tools/QYLAppearancePickerViewController.h"
#include "annotations/editors/QYLUndoManager.h"
#include "widgets/BBMenuItem.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/ViewGeometry.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QScrollArea>
#include <QTest>
#include <QWindow>

namespace {
using Stroke = QList<double>;

// Turns an ink list value into plain numbers. A stroke is stored flat as x0, y0, x1, y1 and so on,
// so [s][0] is the first x of stroke s and [s][1] its first y. A value that is not a list gives no
// strokes.
QList<Stroke> strokesOf(const QVariant &value)
{
    QList<Stroke> out;
    for (const QVariant &s : value.toList()) {
        Stroke numbers;
        for (const QVariant &n : s.toList()) numbers << n.toDouble();
        out << numbers;
    }
    return out;
}

// A straight stroke of 21 points from (x0, y0) to (x1, y1).
QByteArray strokeText(double x0, double y0, double x1, double y1)
{
    // From (100, 150) to (100, 250) the step is 5 points: "100 150 100 155 " up to "100 250 ". The
    // text has no brackets of its own; the caller puts them round each stroke.
    QByteArray out;
    for (int i = 0; i <= 20; ++i)
        out += QByteArray::number(x0 + (x1 - x0) * i / 20) + ' ' + QByteArray::number(y0 + (y1 - y0) * i / 20) + ' ';
    return out;
}

// Each test calls openDocument first, picks a tool, then steers its editor with drags given in
// page points. Results are read twice: from the live annotations while editing, and from the file
// through savedInks after saveThroughLibrary. The viewer and page view pointers are for use before
// that last step, which closes the viewer.
class PageInkToolsLaunchTest : public LaunchFixture {
protected:
    // A page of 600 x 400 points with two ink annotations: "a" holds two vertical strokes at
    // x = 100 and x = 400, "b" two at x = 200 and x = 450, all from y = 150 to y = 250.
    void openDocument()
    {
        launch();
        PdfFixtures::DocumentSpec spec;
        // Starts from an empty page list so that the page added next is the only one.
        spec.pages.clear();
        spec.pages << PdfFixtures::PageSpec()
                          .withSize(QSizeF(600, 400))
                          .withAnnotation("<< /Type /Annot /Subtype /Ink /Rect [90 140 410 260] /NM (a) /C [0 0 1] /InkList [["
                                          + strokeText(100, 150, 100, 250) + "] [" + strokeText(400, 150, 400, 250) + "]] >>")
                          .withAnnotation("<< /Type /Annot /Subtype /Ink /Rect [190 140 460 260] /NM (b) /C [1 0 0] /InkList [["
                                          + strokeText(200, 150, 200, 250) + "] [" + strokeText(450, 150, 450, 250) + "]] >>");
        path = QDir(AppPaths::documents()).filePath(QStringLiteral("Inks.pdf"));
        ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
        home = delegate->homeVC();
        ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible(); }));
        ASSERT_TRUE(openFromHome(QStringLiteral("Inks.pdf")));
        v = openedViewer();
        // The page view may not exist on the first polls, so it is fetched again each time.
        // Waiting for an empty render queue and no background rendering keeps later grabs from
        // showing a half-drawn page.
        ASSERT_TRUE(TestSupport::waitFor([&] {
            pageView = v->pageViewForPageNumber(0);
            return pageView && pageView->pageIsLoaded() && v->renderQueue()->operationCount() == 0
                && !pageView->isRenderingInBackground();
        }, 15000));
        QYLFlipNavigationController *flip = QYLFlipNavigationController::of(home);
        // Points are converted to pixels from the current layout, so the opening animation has to
        // be over before anything is dragged.
        ASSERT_TRUE(TestSupport::waitFor([&] { return flip && !flip->isAnimating(); }, 10000));
        UserDefaults::standard().setBool(QStringLiteral("kQYLDisablePopupTips"), true);
        processEvents(100);
    }

    // Returns the first match in page order. Pasted and recoloured inks carry the same "NM" as
    // their source, so once those exist use allNamed instead.
    QYLPDFAnnotationPtr named(const char *nm) const
    {
        for (const QYLPDFAnnotationPtr &a : pageView->page()->annotations())
            if (a->objectForKey(QStringLiteral("NM")).toString() == QLatin1String(nm)) return a;
        return nullptr;
    }

    // Goes from page points through the page view to the editor's own pixels and rounds to whole
    // ones. That rounding is one reason why the positions checked after a drag have a tolerance.
    QPoint onEditor(QWidget *editor, double x, double y) const
    {
        return ViewGeometry::convertPoint(pageView->convertPointFromPage(QPointF(x, y)), pageView, editor).toPoint();
    }

    // A mouse drag through page points in steps of about 6 pixels, 10 ms apart.
    void drag(QWidget *editor, const QList<QPointF> &pagePoints)
    {
        // Needs at least one point; with exactly one the gesture is a press and a release on the
        // spot.
        const QPoint first = onEditor(editor, pagePoints[0].x(), pagePoints[0].y());
        QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, first);
        for (qsizetype i = 1; i < pagePoints.size(); ++i) {
            const QPoint from = onEditor(editor, pagePoints[i - 1].x(), pagePoints[i - 1].y());
            const QPoint to = onEditor(editor, pagePoints[i].x(), pagePoints[i].y());
            // A leg of 45 pixels gives int(7.5) = 7 moves; one shorter than 6 pixels still gives
            // one.
            const int steps = std::max(1, int(QLineF(from, to).length() / 6));
            // Each position is worked out from the start of the leg, so rounding does not add up,
            // and the move with k equal to steps lands exactly on the leg's end.
            for (int k = 1; k <= steps; ++k) QTest::mouseMove(editor, from + (to - from) * k / steps, 10);
        }
        const QPointF last = pagePoints.last();
        QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, onEditor(editor, last.x(), last.y()), 10);
        processEvents();
    }

    // Dereferences the viewer's toolbar, so call it only while a tool is active. Check the result
    // before use.
    QAbstractButton *barButton(int tag) const { return v->annotToolbar()->findToolbarButtonWithTag(tag); }
    // Finds the button by its visible text, so a changed label shows up as null here.
    QAbstractButton *doneButton() const
    {
        QYLAnnotToolbarController *bar = v->annotToolbar();
        if (!bar || !bar->view()) return nullptr;
        for (QAbstractButton *b : bar->view()->findChildren<QAbstractButton *>())
            if (b->text() == QStringLiteral("Done")) return b;
        return nullptr;
    }

    // The strokes of each ink annotation of the saved file, by "NM".
    QMap<QString, QList<Stroke>> savedInks() const
    {
        // Reads the file afresh from disk, independent of the viewer's objects. A file that can't
        // be opened gives an empty map, which the size checks of the tests then report.
        QMap<QString, QList<Stroke>> out;
        const std::shared_ptr<PDFReaderDocument> saved = PDFReaderDocument::openFile(path);
        if (!saved) return out;
        // The reader numbers pages from 1, while the viewer's pageViewForPageNumber starts at 0:
        // both mean the same page here.
        const PDFReaderArray annots = saved->page(1).dictionary().array("Annots");
        for (int i = 0; i < annots.count(); ++i) {
            const PDFReaderDictionary a = annots.object(i).toDictionary();
            if (a.name("Subtype") != QByteArray("Ink")) continue;
            QList<Stroke> strokes;
            const PDFReaderArray list = a.array("InkList");
            for (int s = 0; s < list.count(); ++s) {
                const PDFReaderArray numbers = list.object(s).toArray();
                Stroke stroke;
                // An entry that is not a number becomes -1, so the later coordinates keep their
                // places and a check on the bad one fails.
                for (int k = 0; k < numbers.count(); ++k) stroke << numbers.object(k).toNumber().value_or(-1);
                strokes << stroke;
            }
            // Inks with the same "NM" overwrite each other and the last one stays, so the result
            // is complete only when the names in the file are unique.
            out.insert(a.string("NM").value_or(PDFReaderString()).text(), strokes);
        }
        return out;
    }

    // A fatal assertion in a helper leaves only the helper. Callers wrap it, like openDocument, in
    // ASSERT_NO_FATAL_FAILURE so the test itself stops too.
    void saveThroughLibrary()
    {
        QTest::mouseClick(v->libraryButton(), Qt::LeftButton);
        ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible() && !openedViewer(); }, 15000));
        processEvents(100);
    }

    // Sends the click to the native window rather than to the widget, so Qt delivers it to
    // whatever is at that point. The widget must therefore be scrolled into view and uncovered.
    static void clickThroughWindow(QWidget *w)
    {
        QWidget *win = w->window();
        QTest::mouseClick(win->windowHandle(), Qt::LeftButton, Qt::NoModifier, w->mapTo(win, w->rect().center()));
        processEvents();
    }
    // The darkest grey a grab of the window shows within 3 pixels across of a page point.
    int darkestAt(const QImage &grab, const QPointF &pagePoint) const
    {
        // Grabs are measured in device pixels: at a ratio of 2, window point (150, 80) is read at
        // (300, 160).
        const QPoint at = ViewGeometry::convertPoint(pageView->convertPointFromPage(pagePoint), pageView, v->window()).toPoint()
                          * grab.devicePixelRatio();
        int darkest = 255;
        // Takes the minimum of seven neighbouring pixels, since rounding can put a thin vertical
        // stroke beside the computed column.
        for (int dx = -3; dx <= 3; ++dx) darkest = std::min(darkest, qGray(grab.pixel(at + QPoint(dx, 0))));
        return darkest;
    }
    // Keeps page order; the tests take last() as the ink added most recently.
    QList<QYLPDFAnnotationPtr> allNamed(const char *nm) const
    {
        QList<QYLPDFAnnotationPtr> out;
        for (const QYLPDFAnnotationPtr &a : pageView->page()->annotations())
            if (a->objectForKey(QStringLiteral("NM")).toString() == QLatin1String(nm)) out << a;
        return out;
    }

    QString path;
    QYLHomeViewController *home = nullptr;
    QYLPDFDocumentController *v = nullptr;
    QYLPDFPageView *pageView = nullptr;
};
}

TEST_F(PageInkToolsLaunchTest, EraserFromThePickerRemovesTouchedStrokesOfEveryInkUndoRedoDoneAndTheSavedFile)
{
    ASSERT_NO_FATAL_FAILURE(openDocument());
    // The same two pointers are read after each edit, undo and redo, so the checks also require
    // that the edits change these annotations in place.
    const QYLPDFAnnotationPtr a = named("a"), b = named("b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(QYLAnnotButtonManagerControler::titleAnnotByTag(13), QStringLiteral("Eraser"));
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 13));
    processEvents();
    // The cast gives null if another editor became active, and the QPointer later shows that Done
    // destroyed this one.
    QPointer<QYLGlobalErase> eraser = qobject_cast<QYLGlobalErase *>(v->activeAnnotationEditor());
    ASSERT_TRUE(eraser);
    QSignalSpy finished(eraser.data(), &QYLGlobalErase::eraseFinished);

    // A drag across the left half: the strokes at x = 100 (of a) and x = 200 (of b) go.
    drag(eraser, { { 60, 190 }, { 150, 210 }, { 260, 190 } });
    // wait() counts only a signal that arrives during the call, so this relies on the removal
    // coming after the drag has returned.
    ASSERT_TRUE(finished.wait(3000));
    EXPECT_EQ(strokesOf(a->objectForKey(QStringLiteral("InkList"))).size(), 1);
    EXPECT_EQ(strokesOf(b->objectForKey(QStringLiteral("InkList"))).size(), 1);
    {
        QImage grab = v->window()->grab().toImage();
        grab.save(QDir(AppPaths::documents()).filePath(QStringLiteral("eraser.png")));
        // The drag crosses x = 100 near y = 199. Probing at y = 170, off that path, shows that the
        // whole stroke went and not just the part touched.
        const QPoint gone = ViewGeometry::convertPoint(pageView->convertPointFromPage(QPointF(100, 170)), pageView, v->window()).toPoint()
                            * grab.devicePixelRatio();
        const QPoint kept = ViewGeometry::convertPoint(pageView->convertPointFromPage(QPointF(400, 170)), pageView, v->window()).toPoint()
                            * grab.devicePixelRatio();
        // The page is redrawn some time after the annotations change, so the window is grabbed
        // again until the spot turns light. The last grab then serves the check on the kept
        // stroke.
        ASSERT_TRUE(TestSupport::waitFor([&] {
            grab = v->window()->grab().toImage();
            return qGray(grab.pixel(gone)) > 200;
        }, 3000)) << "the erased stroke is no longer drawn";
        int darkest = 255;
        for (int dx = -3; dx <= 3; ++dx) darkest = std::min(darkest, qGray(grab.pixel(kept + QPoint(dx, 0))));
        // The kept stroke of a is pure blue, which qGray turns into 39, far below the limit; white
        // paper gives 255.
        EXPECT_LT(darkest, 160) << "the kept stroke is still drawn";
    }

    QAbstractButton *undo = barButton(QYLAnnotToolbarController::kUndoTag);
    QAbstractButton *redo = barButton(QYLAnnotToolbarController::kRedoTag);
    ASSERT_TRUE(undo && redo);
    ASSERT_TRUE(undo->isEnabled());
    // One click brings back the strokes of both annotations: a single drag is a single undo step,
    // however many inks it touched.
    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_EQ(strokesOf(a->objectForKey(QStringLiteral("InkList"))).size(), 2);
    EXPECT_EQ(strokesOf(b->objectForKey(QStringLiteral("InkList"))).size(), 2);
    ASSERT_TRUE(redo->isEnabled());
    QTest::mouseClick(redo, Qt::LeftButton);
    EXPECT_EQ(strokesOf(a->objectForKey(QStringLiteral("InkList"))).size(), 1);
    EXPECT_EQ(strokesOf(b->objectForKey(QStringLiteral("InkList"))).size(), 1);

    QAbstractButton *done = doneButton();
    ASSERT_TRUE(done);
    QTest::mouseClick(done, Qt::LeftButton);
    processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(eraser.isNull());
    EXPECT_EQ(v->activeAnnotationEditor(), nullptr);

    ASSERT_NO_FATAL_FAILURE(saveThroughLibrary());
    const QMap<QString, QList<Stroke>> saved = savedInks();
    // Both annotations must still be in the file, each with the one stroke the drag missed.
    ASSERT_EQ(saved.size(), 2);
    ASSERT_EQ(saved.value(QStringLiteral("a")).size(), 1);
    ASSERT_EQ(saved.value(QStringLiteral("b")).size(), 1);
    // The counts above don't tell which stroke survived; the first x does: 400 for a and 450 for
    // b, so the strokes at 100 and 200 are the ones gone.
    EXPECT_NEAR(saved.value(QStringLiteral("a"))[0][0], 400, 0.01);
    EXPECT_NEAR(saved.value(QStringLiteral("b"))[0][0], 450, 0.01);
}

TEST_F(PageInkToolsLaunchTest, LassoFromThePickerSelectsAcrossInksMovesStretchesUndoRedoDoneAndTheSavedFile)
{
    ASSERT_NO_FATAL_FAILURE(openDocument());
    const QYLPDFAnnotationPtr a = named("a"), b = named("b");
    ASSERT_TRUE(a && b);
    // Copies of the numbers taken before the tool is picked; later checks compare with these, as
    // the annotations themselves change.
    const QList<Stroke> aBefore = strokesOf(a->objectForKey(QStringLiteral("InkList")));
    const QList<Stroke> bBefore = strokesOf(b->objectForKey(QStringLiteral("InkList")));
    EXPECT_EQ(QYLAnnotButtonManagerControler::titleAnnotByTag(14), QStringLiteral("Lasso"));
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 14));
    processEvents();
    QPointer<QYLGlobalLasso> lasso = qobject_cast<QYLGlobalLasso *>(v->activeAnnotationEditor());
    ASSERT_TRUE(lasso);
    QSignalSpy displayed(lasso.data(), &QYLGlobalLasso::lassoDisplayed);

    // A loop round the strokes at x = 400 (of a) and x = 450 (of b).
    drag(lasso, { { 380, 130 }, { 470, 130 }, { 470, 270 }, { 380, 270 }, { 380, 135 } });
    // The loop spans x 380 to 470 and y 130 to 270, so it encloses both right-hand strokes
    // completely and stays clear of those at 100 and 200.
    ASSERT_TRUE(displayed.wait(3000));
    ASSERT_EQ(lasso->inkAnnotations().size(), 2);
    // Fatal, because handles 4 and 5 are taken by index further down.
    ASSERT_EQ(lasso->lassoControlPoints().size(), 8);
    for (QYLControlPoint *h : lasso->lassoControlPoints()) EXPECT_TRUE(h->isVisible());
    QYLBorderLayer *border = pageView->imageView()->editingLayer()->borderLayer();
    EXPECT_TRUE(border->isAnimating()) << "the selection pulses";
    // Each annotation's selected stroke comes last.
    const QList<Stroke> aSel = strokesOf(a->objectForKey(QStringLiteral("InkList")));
    ASSERT_EQ(aSel.size(), 2);
    // The selected stroke was already second in the list, so moving it to the end must leave the
    // order as it was.
    EXPECT_EQ(aSel[1], aBefore[1]);
    EXPECT_EQ(aSel[0], aBefore[0]);
    QImage grab = v->window()->grab().toImage();
    grab.save(QDir(AppPaths::documents()).filePath(QStringLiteral("lasso.png")));

    // A drag inside moves both selected strokes 60 points to the left.
    drag(lasso, { { 425, 200 }, { 395, 200 }, { 365, 200 } });
    const QList<Stroke> aMoved = strokesOf(a->objectForKey(QStringLiteral("InkList")));
    const QList<Stroke> bMoved = strokesOf(b->objectForKey(QStringLiteral("InkList")));
    // The drag starts at x = 425, between the selected strokes, and ends at 365: 400 becomes 340
    // and 450 becomes 390. The tolerance allows for the whole-pixel mouse positions.
    EXPECT_NEAR(aMoved[1][0], 340, 3);
    EXPECT_NEAR(bMoved[1][0], 390, 3);
    EXPECT_EQ(aMoved[0], aBefore[0]) << "the stroke outside the loop stays";
    // The right middle handle stretches the selection wider.
    QYLControlPoint *right = lasso->lassoControlPoints()[5];
    const QPoint grabAt = right->rect().center();
    // A shift of 50 page points expressed in editor pixels. The difference of two converted points
    // cancels the page's offset, and equal y values keep it horizontal.
    const QPoint out = onEditor(lasso, 460, 0) - onEditor(lasso, 410, 0);
    // The handle moves under the pointer: each event is placed where the pointer is now.
    const QPoint startGlobal = right->mapToGlobal(grabAt);
    // Handle 4 lies on the same right edge, so its centre tells where the box ends before and
    // after the stretch.
    const double rightEdgeBefore = lasso->lassoControlPoints()[4]->center().x();
    QTest::mousePress(right, Qt::LeftButton, Qt::NoModifier, grabAt);
    // Mapping back at each step gives the handle's present position. A fixed local point would
    // travel with the handle and overshoot.
    for (int i = 1; i <= 10; ++i) QTest::mouseMove(right, right->mapFromGlobal(startGlobal + out * i / 10), 10);
    QTest::mouseRelease(right, Qt::LeftButton, Qt::NoModifier, right->mapFromGlobal(startGlobal + out), 10);
    processEvents();
    EXPECT_NEAR(lasso->lassoControlPoints()[4]->center().x(), rightEdgeBefore + out.x(), 1.5) << "the box's right edge follows the pointer";
    const QList<Stroke> bStretched = strokesOf(b->objectForKey(QStringLiteral("InkList")));
    // The edge moves 50 points and the stroke lies within the box, so it gets only a share of
    // that: more than 20, less than 50.
    EXPECT_GT(bStretched[1][0], bMoved[1][0] + 20) << "the right stroke moves out with the handle";
    EXPECT_LT(bStretched[1][0], bMoved[1][0] + 50);
    grab = v->window()->grab().toImage();
    grab.save(QDir(AppPaths::documents()).filePath(QStringLiteral("lasso-stretched.png")));

    // Undo takes back the stretch and the move before it; redo brings both again.
    QAbstractButton *undo = barButton(QYLAnnotToolbarController::kUndoTag);
    QAbstractButton *redo = barButton(QYLAnnotToolbarController::kRedoTag);
    ASSERT_TRUE(undo && redo);
    ASSERT_TRUE(undo->isEnabled());
    QTest::mouseClick(undo, Qt::LeftButton);
    // A single click goes from the stretched position straight back to the original 450, past the
    // 390 reached by the move: the changes of one selection are undone together.
    EXPECT_NEAR(strokesOf(b->objectForKey(QStringLiteral("InkList")))[1][0], 450, 0.01);
    EXPECT_TRUE(lasso->lassoControlPoints().isEmpty()) << "undo ends with no loop";
    ASSERT_TRUE(redo->isEnabled());
    QTest::mouseClick(redo, Qt::LeftButton);
    // Compared exactly, over both strokes and each of their numbers: redo must restore the
    // stretched state, not compute a similar one.
    EXPECT_EQ(strokesOf(b->objectForKey(QStringLiteral("InkList"))), bStretched);

    QAbstractButton *done = doneButton();
    ASSERT_TRUE(done);
    QTest::mouseClick(done, Qt::LeftButton);
    processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(lasso.isNull());

    ASSERT_NO_FATAL_FAILURE(saveThroughLibrary());
    const QMap<QString, QList<Stroke>> saved = savedInks();
    ASSERT_EQ(saved.value(QStringLiteral("b")).size(), 2);
    // Saved order matches the live order: index 0 is the untouched stroke at 200, index 1 the
    // selected one.
    EXPECT_NEAR(saved.value(QStringLiteral("b"))[0][0], bBefore[0][0], 0.01) << "the unselected stroke";
    EXPECT_NEAR(saved.value(QStringLiteral("b"))[1][0], bStretched[1][0], 0.01) << "the moved and stretched stroke";
    ASSERT_EQ(saved.value(QStringLiteral("a")).size(), 2);
    // The live annotation is read here after the viewer has closed, through the pointer taken at
    // the start, and must agree with the file.
    EXPECT_NEAR(saved.value(QStringLiteral("a"))[1][0], strokesOf(a->objectForKey(QStringLiteral("InkList")))[1][0], 0.01);
}

// Builds up a chain of edits with one lasso (paste, paste, cut, recolour), each leaving strokes
// the next step relies on, then takes them back with the viewer's own Undo button. The order of
// the steps matters: the undo checks expect the newest change first.
TEST_F(PageInkToolsLaunchTest, LassoCopyPasteFromTheBarAndTheLongPressCutRecolourAndTheDocumentUndoAfterDone)
{
    ASSERT_NO_FATAL_FAILURE(openDocument());
    const QYLPDFAnnotationPtr a = named("a"), b = named("b");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 14));
    processEvents();
    QPointer<QYLGlobalLasso> lasso = qobject_cast<QYLGlobalLasso *>(v->activeAnnotationEditor());
    ASSERT_TRUE(lasso);
    QSignalSpy displayed(lasso.data(), &QYLGlobalLasso::lassoDisplayed);
    // A pasted ink keeps its source's "NM", so counting by name shows how many copies have been
    // added.
    const auto inkCount = [&](const char *nm) { return allNamed(nm).size(); };

    // A loop round a's stroke at x = 400; Copy and Paste in the bar put a copy in the middle.
    drag(lasso, { { 380, 130 }, { 420, 130 }, { 420, 270 }, { 380, 270 }, { 380, 135 } });
    ASSERT_TRUE(displayed.wait(3000));
    QAbstractButton *copy = barButton(QYLAnnotToolbarController::kCopyLassoTag);
    QAbstractButton *cut = barButton(QYLAnnotToolbarController::kCutLassoTag);
    QAbstractButton *paste = barButton(QYLAnnotToolbarController::kPasteLassoTag);
    ASSERT_TRUE(copy && cut && paste);
    QTest::mouseClick(copy, Qt::LeftButton);
    QTest::mouseClick(paste, Qt::LeftButton);
    processEvents();
    ASSERT_EQ(inkCount("a"), 2);
    const QYLPDFAnnotationPtr p1 = allNamed("a").last();
    // The centre of the editor's visible area in page points, which is where a paste without a
    // chosen point should land.
    const QPointF middle = lasso->convertToPagePoint(QRectF(lasso->rect()).center());
    const QList<Stroke> p1Strokes = strokesOf(p1->objectForKey(QStringLiteral("InkList")));
    ASSERT_EQ(p1Strokes.size(), 1);
    EXPECT_NEAR(p1Strokes[0][0], middle.x(), 1.5) << "the copy is centred in the view";
    // The stroke is 100 points tall and starts at its lowest y, so centring it puts the first
    // point 50 below the middle: for a middle at y = 200 that is 150.
    EXPECT_NEAR(p1Strokes[0][1], middle.y() - 50, 1.5);
    EXPECT_EQ(p1->objectForKey(QStringLiteral("C")).toList(), (QVariantList { 0, 0, 1 }));

    // A long press on the page, then the menu's Paste: a second copy at the point.
    const QPoint pressAt = onEditor(lasso, 300, 320);
    // The button is held down while the wait runs; only a press that lasts brings up the menu, so
    // the release must come after it has appeared.
    QTest::mousePress(lasso, Qt::LeftButton, Qt::NoModifier, pressAt);
    ASSERT_TRUE(TestSupport::waitFor([&] { return menuButton(QStringLiteral("Paste")) != nullptr; }, 3000));
    QTest::mouseRelease(lasso, Qt::LeftButton, Qt::NoModifier, pressAt);
    processEvents();
    QAbstractButton *menuPaste = menuButton(QStringLiteral("Paste"));
    ASSERT_TRUE(menuPaste);
    // The menu grows into place: its button is pressed once laid out.
    ASSERT_TRUE(TestSupport::waitFor([&] { return menuPaste->width() > 0 && menuPaste->height() > 0; }, 3000));
    processEvents(300);
    QTest::mouseClick(menuPaste, Qt::LeftButton);
    processEvents();
    ASSERT_EQ(inkCount("a"), 3);
    const QYLPDFAnnotationPtr p2 = allNamed("a").last();
    // Converted back from the rounded pixel, so the comparison is with the point really pressed
    // and not with the nominal (300, 320).
    const QPointF pressed = lasso->convertToPagePoint(QPointF(pressAt));
    EXPECT_NEAR(strokesOf(p2->objectForKey(QStringLiteral("InkList")))[0][0], pressed.x(), 1.5);
    EXPECT_NEAR(strokesOf(p2->objectForKey(QStringLiteral("InkList")))[0][1], pressed.y() - 50, 1.5);

    // Cut: a loop round a's stroke at x = 100 takes it off the page.
    drag(lasso, { { 80, 130 }, { 120, 130 }, { 120, 270 }, { 80, 270 }, { 80, 135 } });
    // The spy was never cleared, so the number is a running total that includes the signals of the
    // earlier steps. A step added or removed above changes the count to wait for here and before
    // the recolouring.
    ASSERT_TRUE(TestSupport::waitFor([&] { return displayed.size() >= 4; }, 3000));
    QTest::mouseClick(cut, Qt::LeftButton);
    processEvents();
    ASSERT_EQ(strokesOf(a->objectForKey(QStringLiteral("InkList"))).size(), 1);
    // The cut takes one stroke, not the annotation: a stays on the page with its stroke at x =
    // 400.
    EXPECT_NEAR(strokesOf(a->objectForKey(QStringLiteral("InkList")))[0][0], 400, 0.01);

    // A new colour from the appearance button recolours b's stroke at x = 200 alone.
    drag(lasso, { { 180, 130 }, { 220, 130 }, { 220, 270 }, { 180, 270 }, { 180, 135 } });
    ASSERT_TRUE(TestSupport::waitFor([&] { return displayed.size() >= 6; }, 3000));
    QYLAnnotToolbarController *bar = v->annotToolbar();
    QAbstractButton *appearance = barButton(QYLAnnotToolbarController::kAppearanceTag);
    ASSERT_TRUE(appearance && appearance->isVisible());
    clickThroughWindow(appearance);
    QPointer<QYLAppearancePickerViewController> picker = bar->appearancePicker();
    ASSERT_TRUE(picker);
    ASSERT_FALSE(picker->forecolorButtons().isEmpty());
    QWidget *swatch = nullptr;
    QVariantList chosen;
    // Tries the colour buttons in turn until one gives the selection a colour other than the red
    // it already has; clicking red would change nothing and prove nothing.
    for (QWidget *w : picker->forecolorButtons()) {
        // Climbs to the nearest resizable scroll area and brings the button into view, because the
        // click goes through the window and would otherwise hit whatever lies at that place.
        for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
            if (auto *scroll = qobject_cast<QScrollArea *>(p); scroll && scroll->widgetResizable()) {
                scroll->ensureWidgetVisible(w, 0, 0);
                break;
            }
        processEvents();
        clickThroughWindow(w);
        // Read from the lasso's current annotation after each click, as recolouring may replace
        // it.
        chosen = lasso->annotation()->objectForKey(QStringLiteral("C")).toList();
        if (!chosen.isEmpty() && chosen != (QVariantList { 1, 0, 0 })) {
            swatch = w;
            break;
        }
    }
    ASSERT_TRUE(swatch) << "a colour other than b's red";
    ASSERT_EQ(inkCount("b"), 2);
    const QYLPDFAnnotationPtr n = allNamed("b").last();
    // A colour belongs to a whole annotation, so the recoloured stroke has moved to a new ink of
    // the same name, while b keeps the other stroke and its red.
    ASSERT_NE(n, b);
    EXPECT_EQ(n->objectForKey(QStringLiteral("C")).toList(), chosen);
    ASSERT_EQ(strokesOf(n->objectForKey(QStringLiteral("InkList"))).size(), 1);
    EXPECT_NEAR(strokesOf(n->objectForKey(QStringLiteral("InkList")))[0][0], 200, 0.01);
    ASSERT_EQ(strokesOf(b->objectForKey(QStringLiteral("InkList"))).size(), 1);
    EXPECT_NEAR(strokesOf(b->objectForKey(QStringLiteral("InkList")))[0][0], 450, 0.01);
    EXPECT_EQ(b->objectForKey(QStringLiteral("C")).toList(), (QVariantList { 1, 0, 0 })) << "the rest keeps its colour";
    QWidget *window = v->window();
    // A click near the window's bottom left corner, away from the picker, sent through the window
    // so that an open popup gets to see it.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(20, window->height() - 20));
    processEvents(200);
    window->grab().save(QDir::temp().filePath(QStringLiteral("folivex-lasso-clipboard.png")));

    QAbstractButton *done = doneButton();
    ASSERT_TRUE(done);
    QTest::mouseClick(done, Qt::LeftButton);
    processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(lasso.isNull());
    // With the lasso gone its changes are undone from the viewer's button, which becomes enabled
    // only some time after Done.
    ASSERT_TRUE(TestSupport::waitFor([&] { return v->undoButton()->isEnabled(); }, 3000));

    // Undo after the recolouring: b shows both its strokes at once, then the recoloured one goes.
    QTest::mouseClick(v->undoButton(), Qt::LeftButton);
    processEvents();
    // Recolouring is two steps in the document's history. After the first Undo the stroke at x =
    // 200 is in both b and n; the second removes n.
    EXPECT_EQ(strokesOf(b->objectForKey(QStringLiteral("InkList"))).size(), 2);
    EXPECT_TRUE(pageView->page()->annotations().contains(n));
    QTest::mouseClick(v->undoButton(), Qt::LeftButton);
    processEvents();
    EXPECT_FALSE(pageView->page()->annotations().contains(n));
    EXPECT_EQ(strokesOf(b->objectForKey(QStringLiteral("InkList"))).size(), 2);
    // One more Undo removes the long press's paste, the next the bar's.
    QTest::mouseClick(v->undoButton(), Qt::LeftButton);
    processEvents();
    // Changes come back newest first: p2 was pasted after p1, so p1 must still be there now.
    EXPECT_FALSE(pageView->page()->annotations().contains(p2));
    EXPECT_TRUE(pageView->page()->annotations().contains(p1));
    QImage grab;
    ASSERT_TRUE(TestSupport::waitFor([&] {
        grab = v->window()->grab().toImage();
        // The pressed point is the middle of the removed paste, so it must turn light. Page point
        // (200, 200) is the middle of b's restored stroke, whose pure red has a qGray of 87, below
        // the limit of 160.
        return darkestAt(grab, QPointF(pressed.x(), pressed.y())) > 200 && darkestAt(grab, QPointF(200, 200)) < 160;
    }, 5000)) << "the undone paste is no longer drawn, b's stroke at x = 200 is";
    grab.save(QDir::temp().filePath(QStringLiteral("folivex-lasso-clipboard-undone.png")));
    QTest::mouseClick(v->undoButton(), Qt::LeftButton);
    processEvents();
    EXPECT_FALSE(pageView->page()->annotations().contains(p1));

    ASSERT_NO_FATAL_FAILURE(saveThroughLibrary());
    const QMap<QString, QList<Stroke>> saved = savedInks();
    EXPECT_EQ(saved.value(QStringLiteral("b")).size(), 2);
    // Four Undo clicks covered the recolouring in two steps and the pastes in one each. None of
    // them gave the cut stroke back, so the file has only the one at x = 400.
    EXPECT_EQ(saved.value(QStringLiteral("a")).size(), 1) << "the cut is kept";
}
