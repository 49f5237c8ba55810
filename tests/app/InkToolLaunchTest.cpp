// The pen of the right tool bar in the launched application: strokes drawn on a page with the
// mouse, a touch and a tablet pen, smoothed once each stroke ends; the lasso moves and scales
// some of them, the eraser removes one, the editor's undo and redo step through them; Done
// commits one Ink with one undo step and "Library" saves it into the file.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLControlPoint.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "annotations/layers/QYLInkEditingOverlayLayer.h"
#include "annotations/editors/QYLUndoManager.h"
#include "foundation/QYLOperationQueue.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderObject.h"
#include "tools/QYLRightToolBarView.h"
#include "ToolPickerDriver.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLTiledView.h"
#include "widgets/ViewGeometry.h"
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTabletEvent>
#include <QTest>
#include <QToolButton>

namespace {
using Stroke = QList<double>;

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

QRectF boxOf(const Stroke &s)
{
    QRectF box;
    for (qsizetype i = 0; i + 1 < s.size(); i += 2) box |= QRectF(QPointF(s[i], s[i + 1]), QSizeF(1e-6, 1e-6));
    return box;
}

class InkToolLaunchTest : public LaunchFixture {
protected:
    // Opens a document of pages of the given sizes (one of 600 x 400 points by default) and
    // waits for the first page to settle.
    void openDocument(const QList<QSizeF> &sizes = { QSizeF(600, 400) })
    {
        launch();
        PdfFixtures::DocumentSpec spec;
        spec.pages.clear();
        for (const QSizeF &size : sizes) spec.pages << PdfFixtures::PageSpec().withSize(size);
        path = QDir(AppPaths::documents()).filePath(QStringLiteral("Pen.pdf"));
        ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
        home = delegate->homeVC();
        ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible(); }));
        ASSERT_TRUE(openFromHome(QStringLiteral("Pen.pdf")));
        v = openedViewer();
        ASSERT_TRUE(TestSupport::waitFor([&] {
            pageView = v->pageViewForPageNumber(0);
            return pageView && pageView->pageIsLoaded() && v->renderQueue()->operationCount() == 0
                && !pageView->isRenderingInBackground();
        }, 15000));
        QYLFlipNavigationController *flip = QYLFlipNavigationController::of(home);
        ASSERT_TRUE(TestSupport::waitFor([&] { return flip && !flip->isAnimating(); }, 10000));
        processEvents(100);
    }

    // The pen from the tool picker of the viewer's annotate button; the editor it opens.
    QYLInkAnnotationEditor *pickTool(int tag, const QString &name)
    {
        EXPECT_EQ(QYLAnnotButtonManagerControler::titleAnnotByTag(tag), name);
        if (!ToolPickerDriver::pickTool(v, tag)) return nullptr;
        processEvents();
        return qobject_cast<QYLInkAnnotationEditor *>(v->activeAnnotationEditor());
    }

    QPoint onEditor(QWidget *editor, double x, double y) const
    {
        return ViewGeometry::convertPoint(pageView->convertPointFromPage(QPointF(x, y)), pageView, editor).toPoint();
    }

    // A mouse drag through page points in steps of about `step` pixels (0: straight to each
    // point), 10 ms apart.
    void drag(QWidget *editor, const QList<QPointF> &pagePoints, int step = 6)
    {
        const QPoint first = onEditor(editor, pagePoints[0].x(), pagePoints[0].y());
        QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, first);
        for (qsizetype i = 1; i < pagePoints.size(); ++i) {
            const QPoint from = onEditor(editor, pagePoints[i - 1].x(), pagePoints[i - 1].y());
            const QPoint to = onEditor(editor, pagePoints[i].x(), pagePoints[i].y());
            const int steps = step > 0 ? std::max(1, int(QLineF(from, to).length() / step)) : 1;
            for (int k = 1; k <= steps; ++k) QTest::mouseMove(editor, from + (to - from) * k / steps, 10);
        }
        const QPointF last = pagePoints.last();
        QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, onEditor(editor, last.x(), last.y()), 10);
        processEvents();
    }

    // Darkest pixel of the window grab within `radius` of a page point.
    int darkestAround(const QImage &grab, double x, double y, int radius = 2) const
    {
        QWidget *top = v->window();
        const QPoint c = ViewGeometry::convertPoint(pageView->convertPointFromPage(QPointF(x, y)), pageView, top).toPoint();
        int darkest = 255;
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) {
                const QPoint p = c + QPoint(dx, dy) * grab.devicePixelRatio();
                if (!grab.rect().contains(p)) continue;
                darkest = std::min(darkest, qGray(grab.pixel(p)));
            }
        return darkest;
    }

    QAbstractButton *toolbarButton(const QString &title) const
    {
        QYLAnnotToolbarController *bar = v->annotToolbar();
        if (!bar || !bar->view()) return nullptr;
        for (QAbstractButton *b : bar->view()->findChildren<QAbstractButton *>())
            if (b->text() == title) return b;
        return nullptr;
    }

    int inksOnPage() const
    {
        int n = 0;
        for (const QYLPDFAnnotationPtr &a : pageView->page()->annotations()) n += a->subtypeName() == QLatin1String("Ink");
        return n;
    }

    QString path;
    QYLHomeViewController *home = nullptr;
    QYLPDFDocumentController *v = nullptr;
    QYLPDFPageView *pageView = nullptr;
};
}

TEST_F(InkToolLaunchTest, PenStrokesLassoEraserUndoRedoDoneAndLibrary)
{
    ASSERT_NO_FATAL_FAILURE(openDocument());
    // The pixel probes read the page, not the tool's tip over it.
    UserDefaults::standard().setBool(QStringLiteral("kQYLDisablePopupTips"), true);
    QPointer<QYLInkAnnotationEditor> editor = pickTool(3, QStringLiteral("Pen"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->annotation()->subtypeName(), QStringLiteral("Ink"));
    EXPECT_EQ(editor->editorState(), 0);

    // A V of two long arms: once the stroke ends it is drawn with curves through the
    // midpoints of its pieces, so the sharp corner is cut off.
    drag(editor, { { 100, 300 }, { 105, 290 }, { 120, 260 }, { 200, 100 }, { 300, 300 } }, 0);
    const QList<Stroke> afterV = strokesOf(editor->annotation()->objectForKey(QStringLiteral("InkList")));
    ASSERT_EQ(afterV.size(), 1);
    EXPECT_GE(afterV[0].size(), 6);
    EXPECT_EQ(editor->pageView(), pageView);
    processEvents(100);
    {
        const QImage grab = v->window()->grab().toImage();
        EXPECT_LT(darkestAround(grab, 160, 180), 140) << "the left arm is inked";
        EXPECT_LT(darkestAround(grab, 250, 200), 140) << "the right arm is inked";
        EXPECT_GT(darkestAround(grab, 200, 101, 1), 220) << "the corner is smoothed away";
        EXPECT_GT(darkestAround(grab, 450, 350), 220) << "paper away from the stroke";
    }

    // Two more strokes on the right, then undo twice and redo once through the toolbar.
    drag(editor, { { 380, 300 }, { 450, 300 }, { 520, 300 } });
    drag(editor, { { 380, 250 }, { 450, 250 }, { 520, 250 } });
    ASSERT_EQ(editor->inkList().size(), 3);
    QYLInkEditingOverlayLayer *live = editor->editingOverlay();
    ASSERT_TRUE(live) << "the page shows the live ink layer";
    EXPECT_EQ(live->actionList().size(), 3);
    QAbstractButton *undo = v->annotToolbar()->findToolbarButtonWithTag(QYLAnnotToolbarController::kUndoTag);
    QAbstractButton *redo = v->annotToolbar()->findToolbarButtonWithTag(QYLAnnotToolbarController::kRedoTag);
    ASSERT_TRUE(undo && redo);
    ASSERT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    QTest::mouseClick(undo, Qt::LeftButton);
    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_EQ(editor->inkList().size(), 1);
    EXPECT_EQ(live->actionList().size(), 1);
    ASSERT_TRUE(redo->isEnabled());
    QTest::mouseClick(redo, Qt::LeftButton);
    EXPECT_EQ(editor->inkList().size(), 2);
    EXPECT_EQ(live->actionList().size(), 2);
    drag(editor, { { 380, 250 }, { 450, 250 }, { 520, 250 } });
    ASSERT_EQ(editor->inkList().size(), 3);
    const QList<Stroke> drawn = strokesOf(QVariant(editor->inkList()));

    // The lasso round the two strokes on the right selects them and moves them 100 points up.
    // The properties tool bar's Lasso, clicked.
    ASSERT_TRUE(toolbarButton(QStringLiteral("Lasso")));
    QTest::mouseClick(toolbarButton(QStringLiteral("Lasso")), Qt::LeftButton);
    QSignalSpy finished(editor.data(), &QYLInkAnnotationEditor::lassoOrEraseFinished);
    drag(editor, { { 360, 220 }, { 560, 220 }, { 560, 330 }, { 360, 330 }, { 360, 225 } });
    ASSERT_TRUE(finished.wait(3000));
    EXPECT_TRUE(editor->hasLassoSelection());
    EXPECT_EQ(editor->insideLassoInkVertices().size(), 2) << "the V has points outside the outline";
    drag(editor, { { 450, 280 }, { 450, 230 }, { 450, 180 } });
    const QList<Stroke> moved = strokesOf(QVariant(editor->inkList()));
    ASSERT_EQ(moved.size(), 3);
    EXPECT_EQ(moved[0], drawn[0]) << "the V, not selected, stays first";
    const QPointF shift = boxOf(moved[1]).center() - boxOf(drawn[1]).center();
    EXPECT_NEAR(std::abs(shift.y()), 100, 15);
    EXPECT_NEAR(shift.x(), 0, 2);
    EXPECT_NEAR(boxOf(moved[2]).center().y() - boxOf(drawn[2]).center().y(), shift.y(), 0.5);
    // The page's layers are redrawn in the background: the moved strokes show once it is done.
    TestSupport::waitFor([&] {
        const QImage g = v->window()->grab().toImage();
        return darkestAround(g, boxOf(drawn[1]).left() + 15, boxOf(drawn[1]).center().y()) > 220;
    }, 3000);
    {
        // The page shows the moved strokes where they are now, and no longer where they were.
        const QImage grab = v->window()->grab().toImage();
        for (int s = 1; s <= 2; ++s) {
            // Probed away from the middle, where the selection's handles may lie.
            const QRectF nowBox = boxOf(moved[s]), wasBox = boxOf(drawn[s]);
            const QPointF now(nowBox.left() + 15, nowBox.center().y()), was(wasBox.left() + 15, wasBox.center().y());
            EXPECT_LT(darkestAround(grab, now.x(), now.y()), 140) << "stroke " << s << " shows at its new place";
            EXPECT_GT(darkestAround(grab, was.x(), was.y()), 220) << "stroke " << s << " left its old place";
        }
    }

    // The lasso's right middle handle drags 60 points out: the selection grows wider.
    ASSERT_EQ(editor->lassoControlPoints().size(), 8);
    QList<QYLControlPoint *> handles;
    for (QYLControlPoint *p : editor->lassoControlPoints())
        if (p->isVisible()) handles << p;
    ASSERT_EQ(handles.size(), 8);
    // The right column (three handles), and of it the middle one.
    std::sort(handles.begin(), handles.end(), [](QYLControlPoint *a, QYLControlPoint *b) { return a->x() > b->x(); });
    handles = handles.mid(0, 3);
    std::sort(handles.begin(), handles.end(), [](QYLControlPoint *a, QYLControlPoint *b) { return a->y() < b->y(); });
    QYLControlPoint *rightHandle = handles[1];
    ASSERT_TRUE(rightHandle);
    const QPoint grabAt = rightHandle->rect().center();
    const QPoint out = onEditor(editor, 560, 0) - onEditor(editor, 500, 0);
    QTest::mousePress(rightHandle, Qt::LeftButton, Qt::NoModifier, grabAt);
    for (int i = 1; i <= 10; ++i) QTest::mouseMove(rightHandle, grabAt + out * i / 10, 10);
    QTest::mouseRelease(rightHandle, Qt::LeftButton, Qt::NoModifier, grabAt + out, 10);
    processEvents();
    const QList<Stroke> scaled = strokesOf(QVariant(editor->inkList()));
    ASSERT_EQ(scaled.size(), 3);
    EXPECT_GT(boxOf(scaled[1]).width(), boxOf(moved[1]).width() + 20) << "the selection is scaled";
    EXPECT_EQ(scaled[0], drawn[0]);

    // The eraser scribbles over a point of the V's left arm: the V goes, in one step.
    ASSERT_TRUE(toolbarButton(QStringLiteral("Eraser")));
    QTest::mouseClick(toolbarButton(QStringLiteral("Eraser")), Qt::LeftButton);
    finished.clear();
    drag(editor, { { 105, 255 }, { 135, 255 }, { 105, 260 }, { 135, 260 }, { 105, 265 }, { 135, 265 } });
    ASSERT_TRUE(finished.wait(3000));
    const QList<Stroke> erased = strokesOf(QVariant(editor->inkList()));
    ASSERT_EQ(erased.size(), 2);
    EXPECT_EQ(erased[0], scaled[1]);
    EXPECT_EQ(erased[1], scaled[2]);

    // Undo brings the V back; the next undo takes the lasso move back (the scaling made no
    // step of its own); redo moves and scales again.
    ASSERT_TRUE(undo->isEnabled());
    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_EQ(strokesOf(QVariant(editor->inkList())), scaled);
    QTest::mouseClick(undo, Qt::LeftButton);
    const QList<Stroke> back = strokesOf(QVariant(editor->inkList()));
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[0], drawn[0]);
    EXPECT_EQ(boxOf(back[1]), boxOf(drawn[1]));
    QTest::mouseClick(redo, Qt::LeftButton);
    EXPECT_EQ(strokesOf(QVariant(editor->inkList())), scaled);
    EXPECT_EQ(strokesOf(editor->annotation()->objectForKey(QStringLiteral("InkList"))), scaled);

    // Done commits one Ink with one undo step.
    QTest::mouseClick(toolbarButton(QStringLiteral("Pen")), Qt::LeftButton);   // back to the pen
    QAbstractButton *done = toolbarButton(QStringLiteral("Done"));
    ASSERT_TRUE(done);
    EXPECT_EQ(inksOnPage(), 0);
    EXPECT_EQ(v->undoManager()->undoRecords().size(), 0);
    QTest::mouseClick(done, Qt::LeftButton);
    processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(v->activeAnnotationEditor(), nullptr);
    EXPECT_TRUE(editor.isNull());
    ASSERT_EQ(inksOnPage(), 1);
    ASSERT_EQ(v->undoManager()->undoRecords().size(), 1);
    EXPECT_EQ(v->undoManager()->undoRecords()[0].action, 1);

    // "Library" saves it into the file.
    QTest::mouseClick(v->libraryButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible() && !openedViewer(); }, 15000));
    processEvents(100);
    const std::shared_ptr<PDFReaderDocument> saved = PDFReaderDocument::openFile(path);
    ASSERT_TRUE(saved);
    const PDFReaderArray annots = saved->page(1).dictionary().array("Annots");
    int inks = 0;
    QList<Stroke> savedStrokes;
    for (int i = 0; i < annots.count(); ++i) {
        const PDFReaderDictionary a = annots.object(i).toDictionary();
        if (a.name("Subtype") != QByteArray("Ink")) continue;
        ++inks;
        const PDFReaderArray list = a.array("InkList");
        for (int s = 0; s < list.count(); ++s) {
            const PDFReaderArray numbers = list.object(s).toArray();
            Stroke stroke;
            for (int k = 0; k < numbers.count(); ++k) stroke << numbers.object(k).toNumber().value_or(-1);
            savedStrokes << stroke;
        }
    }
    EXPECT_EQ(inks, 1);
    ASSERT_EQ(savedStrokes.size(), 3);
    for (int s = 0; s < 3; ++s) {
        ASSERT_EQ(savedStrokes[s].size(), scaled[s].size()) << s;
        for (qsizetype k = 0; k < scaled[s].size(); ++k) EXPECT_NEAR(savedStrokes[s][k], scaled[s][k], 0.01) << s << " " << k;
    }
}

// A touch and a tablet pen write like the mouse. When the pen goes on to another page the
// finished annotation stays on the first one, and that page's live ink layer lets its
// strokes and their history go, so the next annotation starts with an empty layer.
TEST_F(InkToolLaunchTest, TouchAndTabletStrokesAndTheNextPageStartAFreshLiveLayer)
{
    // Two wide pages, so that both show in the continuous layout.
    ASSERT_NO_FATAL_FAILURE(openDocument({ QSizeF(600, 200), QSizeF(600, 200) }));
    QYLPDFPageView *second = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] {
        second = v->pageViewForPageNumber(1);
        return second && second->pageIsLoaded() && v->renderQueue()->operationCount() == 0;
    }, 15000));
    QPointer<QYLInkAnnotationEditor> editor = pickTool(3, QStringLiteral("Pen"));
    ASSERT_TRUE(editor);

    drag(editor, { { 100, 100 }, { 200, 100 }, { 300, 100 } });
    ASSERT_EQ(editor->inkList().size(), 1);

    // A finger, through the window.
    QWidget *window = v->window();
    static QPointingDevice *touchScreen = QTest::createTouchDevice();
    const auto inWindow = [&](double x, double y) { return editor->mapTo(window, onEditor(editor, x, y)); };
    QTest::touchEvent(window, touchScreen).press(0, inWindow(100, 150));
    for (int i = 1; i <= 30; ++i) QTest::touchEvent(window, touchScreen).move(0, inWindow(100 + 6 * i, 150));
    QTest::touchEvent(window, touchScreen).release(0, inWindow(280, 150));
    processEvents();
    ASSERT_EQ(editor->inkList().size(), 2) << "the touch drew a stroke";

    // A tablet pen.
    static QPointingDevice &pen = *new QPointingDevice(QStringLiteral("launch pen"), 78, QInputDevice::DeviceType::Stylus,
                                                        QPointingDevice::PointerType::Pen,
                                                        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    quint64 t = 5000;
    const auto sendPen = [&](QEvent::Type type, double x, double y) {
        const QPointF p = onEditor(editor, x, y);
        const Qt::MouseButtons buttons = type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton;
        QTabletEvent event(type, &pen, p, editor->mapToGlobal(p), 0.5, 0, 0, 0, 0, 0, Qt::NoModifier, Qt::LeftButton, buttons);
        event.setTimestamp(t += 10);
        QApplication::sendEvent(editor, &event);
    };
    sendPen(QEvent::TabletPress, 100, 50);
    for (int i = 1; i <= 30; ++i) sendPen(QEvent::TabletMove, 100 + 6 * i, 50);
    sendPen(QEvent::TabletRelease, 280, 50);
    processEvents();
    ASSERT_EQ(editor->inkList().size(), 3) << "the tablet pen drew a stroke";
    for (const Stroke &s : strokesOf(QVariant(editor->inkList()))) EXPECT_GE(s.size(), 10);

    QYLInkEditingOverlayLayer *firstLayer = editor->editingOverlay();
    ASSERT_TRUE(firstLayer);
    EXPECT_EQ(firstLayer->actionList().size(), 3);
    const std::shared_ptr<QYLPDFAnnotation> first = editor->annotation();

    // On to page 2.
    const auto onSecond = [&](double x, double y) {
        return ViewGeometry::convertPoint(second->convertPointFromPage(QPointF(x, y)), second, editor).toPoint();
    };
    QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, onSecond(100, 100));
    for (int i = 1; i <= 30; ++i) QTest::mouseMove(editor, onSecond(100 + 6 * i, 100), 10);
    QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, onSecond(280, 100), 10);
    processEvents(50);
    ASSERT_EQ(editor->pageView(), second);
    EXPECT_NE(editor->annotation(), first);
    EXPECT_EQ(editor->inkList().size(), 1);
    EXPECT_TRUE(pageView->page()->annotations().contains(first)) << "the finished annotation stays on page 1";
    EXPECT_EQ(strokesOf(first->objectForKey(QStringLiteral("InkList"))).size(), 3);
    if (pageView->imageView()->editingLayer() == firstLayer) {
        EXPECT_TRUE(firstLayer->actionList().isEmpty()) << "page 1's live layer let the finished strokes go";
        EXPECT_FALSE(firstLayer->canRedo());
    }
    QYLInkEditingOverlayLayer *secondLayer = editor->editingOverlay();
    ASSERT_TRUE(secondLayer);
    EXPECT_EQ(secondLayer->actionList().size(), 1);

    // Back on page 1 the pen starts from an empty layer again: its undo takes only its own
    // stroke away.
    drag(editor, { { 100, 180 }, { 200, 180 }, { 300, 180 } });
    ASSERT_EQ(editor->pageView(), pageView);
    QYLInkEditingOverlayLayer *again = editor->editingOverlay();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->actionList().size(), 1) << "none of the first annotation's strokes";
    editor->doUndo();
    EXPECT_TRUE(editor->inkList().isEmpty());
    EXPECT_TRUE(again->actionList().isEmpty());
    editor->doRedo();
    EXPECT_EQ(editor->inkList().size(), 1);
    EXPECT_EQ(again->actionList().size(), 1);

    // Continuous annotating on the same page (as a style change commits): the page keeps its
    // live layer, which lets the committed stroke go.
    editor->createNewAnnot();
    processEvents(50);
    EXPECT_TRUE(editor->inkList().isEmpty());
    if (QYLInkEditingOverlayLayer *layer = editor->editingOverlay()) {
        EXPECT_TRUE(layer->actionList().isEmpty()) << "the committed stroke left the live layer";
    }
    drag(editor, { { 100, 190 }, { 200, 190 }, { 300, 190 } });
    ASSERT_TRUE(editor->editingOverlay());
    EXPECT_EQ(editor->editingOverlay()->actionList().size(), 1);

    // Done: four Inks (three on page 1, one on page 2), one undo step each.
    editor->doDone(nullptr);
    processEvents();
    const auto inksOn = [](QYLPDFPageView *view) {
        int n = 0;
        for (const QYLPDFAnnotationPtr &a : view->page()->annotations()) n += a->subtypeName() == QLatin1String("Ink");
        return n;
    };
    EXPECT_EQ(inksOn(pageView), 3);
    EXPECT_EQ(inksOn(second), 1);
    EXPECT_EQ(v->undoManager()->undoRecords().size(), 4);
}

// A shared live layer set for the process is adopted by the page under the pen; when the
// editor ends, the layer leaves the slot without the editor's strokes.
TEST_F(InkToolLaunchTest, TheEndOfTheEditorEmptiesTheSharedLiveLayer)
{
    ASSERT_NO_FATAL_FAILURE(openDocument());
    auto *shared = new QYLInkEditingOverlayLayer();
    QPointer<QYLInkEditingOverlayLayer> keep(shared);
    QYLInkEditingOverlayLayer::setShareOverlay(shared);
    QPointer<QYLInkAnnotationEditor> editor = pickTool(3, QStringLiteral("Pen"));
    ASSERT_TRUE(editor);
    drag(editor, { { 100, 100 }, { 200, 100 }, { 300, 100 } });
    ASSERT_EQ(editor->editingOverlay(), shared);
    EXPECT_EQ(shared->actionList().size(), 1);

    QTest::mouseClick(toolbarButton(QStringLiteral("Done")), Qt::LeftButton);
    processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(editor.isNull());
    EXPECT_EQ(inksOnPage(), 1);
    EXPECT_EQ(QYLInkEditingOverlayLayer::shareOverlay(), nullptr);
    ASSERT_TRUE(keep);
    EXPECT_TRUE(shared->actionList().isEmpty());
    EXPECT_FALSE(shared->canRedo());
    QYLInkEditingOverlayLayer::setShareOverlay(nullptr);
    delete keep.data();
}
