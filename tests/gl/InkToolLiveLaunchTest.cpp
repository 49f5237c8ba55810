// The pen of the right tool bar in the launched application, on a real GL context: the page's
// live ink layer paints the stroke while the mouse moves, before the button is released, and
// Done commits one Ink. The eraser, the lasso, undo and redo show on the live surface; the
// surface shows the page below it wherever the page was scrolled to.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "annotations/layers/QYLInkEditingOverlayLayer.h"
#include "annotations/layers/QYLPaintingLayer.h"
#include "annotations/editors/QYLUndoManager.h"
#include "foundation/QYLOperationQueue.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "tools/QYLRightToolBarView.h"
#include "ToolPickerDriver.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLTiledView.h"
#include "widgets/ViewGeometry.h"
#include "annotations/editors/QYLControlPoint.h"
#include "viewer/QYLScrollView.h"
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QDir>
#include <QListWidget>
#include <QTest>
#include <QToolButton>

namespace {
class InkToolLiveLaunchTest : public LaunchFixture {
protected:
    QYLPDFDocumentController *viewer() const
    {
        QYLDocumentTabBarController *tabs = delegate->homeVC()->documentTabBarController();
        return tabs ? tabs->selectedViewController() : nullptr;
    }
    // Writes `pages` pages of `size` into the library and opens the document from the home
    // list; the first page view once it is loaded and rendered.
    QYLPDFPageView *openDocument(int pages, QSizeF size)
    {
        PdfFixtures::DocumentSpec spec;
        spec.pages.clear();
        for (int i = 0; i < pages; ++i) spec.pages.append(PdfFixtures::PageSpec().withSize(size));
        const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Live.pdf"));
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        if (!openFromHome(QStringLiteral("Live.pdf"))) return nullptr;
        QYLPDFPageView *page = settledPageView(0, true);
        QYLFlipNavigationController *flip = QYLFlipNavigationController::of(delegate->homeVC());
        EXPECT_TRUE(TestSupport::waitFor([&] { return flip && !flip->isAnimating(); }, 10000));
        processEvents(100);
        return page;
    }
    QAbstractButton *toolbarButton(const QString &title) const
    {
        QYLAnnotToolbarController *bar = viewer() ? viewer()->annotToolbar() : nullptr;
        if (!bar || !bar->view()) return nullptr;
        for (QAbstractButton *b : bar->view()->findChildren<QAbstractButton *>())
            if (b->text() == title) return b;
        return nullptr;
    }
    // Which of Pen, Lasso and Eraser the properties tool bar shows checked, as "P", "L", "E" or "".
    QString checkedMode() const
    {
        QString on;
        for (const char *title : { "Pen", "Lasso", "Eraser" })
            if (QAbstractButton *b = toolbarButton(QString::fromLatin1(title)); b && b->isChecked()) on += QChar::fromLatin1(title[0]);
        return on;
    }
};

int opaqueIn(const QImage &image, const QRect &area)
{
    int n = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
            n += qAlpha(image.pixel(x, y)) > 128;
    return n;
}
}

TEST_F(InkToolLiveLaunchTest, PenPaintsLiveOnThePageWhileTheMouseMoves)
{
    ASSERT_TRUE(QYLPaintingLayer::isOpenGLAvailable());
    launch();
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withSize({ 600, 400 }) };
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Live.pdf"));
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    QYLHomeViewController *home = delegate->homeVC();
    ASSERT_TRUE(TestSupport::waitFor([&] {
        return home->isVisible() && home->localFileViewController()->model()->rowOfName(QStringLiteral("Live.pdf")) >= 0;
    }));
    QYLFileViewController *browser = home->localFileViewController();
    browser->collectionView()->setCurrentIndex(browser->model()->index(browser->model()->rowOfName(QStringLiteral("Live.pdf"))));
    browser->collectionView()->setFocus();
    QTest::keyClick(browser->collectionView(), Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitFor([&] { return viewer() && viewer()->isDocumentReady(); }, 15000));
    QYLPDFDocumentController *v = viewer();
    QYLPDFPageView *page = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] {
        page = v->pageViewForPageNumber(0);
        return page && page->pageIsLoaded() && v->renderQueue()->operationCount() == 0;
    }, 15000));
    QYLFlipNavigationController *flip = QYLFlipNavigationController::of(home);
    ASSERT_TRUE(TestSupport::waitFor([&] { return flip && !flip->isAnimating(); }, 10000));
    processEvents(100);

    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 3));
    processEvents();
    QPointer<QYLInkAnnotationEditor> editor = qobject_cast<QYLInkAnnotationEditor *>(v->activeAnnotationEditor());
    ASSERT_TRUE(editor);
    const auto onEditor = [&](double x, double y) {
        return ViewGeometry::convertPoint(page->convertPointFromPage(QPointF(x, y)), page, editor).toPoint();
    };

    // The page under the new ink shows the live ink layer; its GL surface comes up.
    // (The editor takes its page when the pen first touches one.)
    QYLInkEditingOverlayLayer *live = qobject_cast<QYLInkEditingOverlayLayer *>(page->imageView()->editingLayer());
    ASSERT_TRUE(live) << "the page shows the live ink layer";
    QYLPaintingLayer *surface = live->paintLayer();
    ASSERT_TRUE(surface) << "OpenGL is there";
    ASSERT_TRUE(TestSupport::waitFor([&] { return surface->isInitialized(); }, 5000));

    QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, onEditor(100, 200));
    for (int i = 1; i <= 40; ++i) QTest::mouseMove(editor, onEditor(100 + 10 * i, 200), 10);
    ASSERT_EQ(editor->editingOverlay(), live);
    EXPECT_TRUE(live->isDrawing());
    // Painted along the way, in the surface's pixels, and nowhere far from the stroke.
    const QImage painted = surface->backingImage();
    ASSERT_FALSE(painted.isNull());
    const double dpr = painted.devicePixelRatio();
    const auto inSurface = [&](double x, double y) {
        return (ViewGeometry::convertPoint(page->convertPointFromPage(QPointF(x, y)), page, surface) * dpr).toPoint();
    };
    const QPoint a = inSurface(150, 200), b = inSurface(400, 200);
    EXPECT_GT(opaqueIn(painted, QRect(a, b).normalized().adjusted(0, -6, 0, 6)), 100)
        << "painted in all: " << opaqueIn(painted, painted.rect()) << " of " << painted.width() << "x" << painted.height()
        << ", the surface " << surface->width() << "x" << surface->height();
    const QPoint c = inSurface(150, 320), d = inSurface(400, 360);
    EXPECT_EQ(opaqueIn(painted, QRect(c, d).normalized()), 0);
    QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, onEditor(500, 200), 10);
    EXPECT_FALSE(live->isDrawing());
    EXPECT_EQ(live->actionList().size(), 1);
    EXPECT_EQ(editor->inkList().size(), 1);

    // Done commits one Ink with one undo step.
    editor->doDone(nullptr);
    processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.isNull());
    int inks = 0;
    for (const QYLPDFAnnotationPtr &annotation : page->page()->annotations()) inks += annotation->subtypeName() == QLatin1String("Ink");
    EXPECT_EQ(inks, 1);
    EXPECT_EQ(v->undoManager()->undoRecords().size(), 1);
}

namespace {
using Stroke = QList<QPointF>;

QList<Stroke> editorStrokes(const QYLInkAnnotationEditor *editor)
{
    QList<Stroke> out;
    for (const QVariant &stroke : editor->inkList()) {
        const QVariantList n = stroke.toList();
        Stroke points;
        for (qsizetype i = 0; i + 1 < n.size(); i += 2) points << QPointF(n[i].toDouble(), n[i + 1].toDouble());
        out << points;
    }
    return out;
}

// What the surface paints when it is painted anew: the strokes given up front, then the
// finished ones.
QList<Stroke> surfaceStrokes(const QYLInkEditingOverlayLayer *live)
{
    QList<Stroke> out;
    for (const QList<LinePointList> *list : { &live->preDefineLineList(), &live->actionList() })
        for (const LinePointList &stroke : *list) {
            Stroke points;
            for (const LinePoint &p : stroke) points << p.pos();
            out << points;
        }
    return out;
}

QRectF boxOf(const Stroke &stroke)
{
    QRectF box(stroke.value(0), QSizeF());
    for (const QPointF &p : stroke) box |= QRectF(p, QSizeF());
    return box;
}
}

// Three strokes; the eraser takes the left one, the lasso moves the two on the right, then
// undo and redo. After each the live surface holds and shows the editor's strokes, and the
// properties tool bar shows which of Pen, Lasso and Eraser is on.
TEST_F(InkToolLiveLaunchTest, EraserLassoUndoAndRedoShowOnTheLiveSurface)
{
    ASSERT_TRUE(QYLPaintingLayer::isOpenGLAvailable());
    launch();
    QYLPDFPageView *page = openDocument(1, { 600, 400 });
    ASSERT_TRUE(page);
    QYLPDFDocumentController *v = viewer();
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 3));
    processEvents();
    QPointer<QYLInkAnnotationEditor> editor = qobject_cast<QYLInkAnnotationEditor *>(v->activeAnnotationEditor());
    ASSERT_TRUE(editor);
    EXPECT_EQ(checkedMode(), QStringLiteral("P"));
    QYLInkEditingOverlayLayer *live = qobject_cast<QYLInkEditingOverlayLayer *>(page->imageView()->editingLayer());
    ASSERT_TRUE(live);
    QYLPaintingLayer *surface = live->paintLayer();
    ASSERT_TRUE(surface);
    ASSERT_TRUE(TestSupport::waitFor([&] { return surface->isInitialized(); }, 5000));

    const auto onEditor = [&](QPointF p) {
        return ViewGeometry::convertPoint(page->convertPointFromPage(p), page, editor).toPoint();
    };
    const auto drag = [&](std::initializer_list<QPointF> points) {
        const QList<QPointF> path(points);
        QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, onEditor(path.first()));
        for (qsizetype i = 1; i < path.size(); ++i)
            for (int k = 1; k <= 8; ++k) QTest::mouseMove(editor, onEditor(path[i - 1] + (path[i] - path[i - 1]) * k / 8), 10);
        QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, onEditor(path.last()), 10);
        processEvents();
    };
    // Ink on the surface around a page point, in its pixels.
    const auto inkAt = [&](QPointF p) {
        const QImage painted = surface->backingImage();
        const QPoint at = (ViewGeometry::convertPoint(page->convertPointFromPage(p), page, surface) * painted.devicePixelRatio()).toPoint();
        return opaqueIn(painted, QRect(at - QPoint(4, 4), QSize(9, 9)));
    };
    const auto surfaceShowsTheEditorsStrokes = [&](const char *when) {
        const QList<Stroke> mine = editorStrokes(editor), shown = surfaceStrokes(live);
        ASSERT_EQ(shown.size(), mine.size()) << when;
        for (qsizetype i = 0; i < mine.size(); ++i) {
            ASSERT_EQ(shown[i].size(), mine[i].size()) << when << " stroke " << i;
            for (qsizetype k = 0; k < mine[i].size(); ++k) {
                EXPECT_NEAR(shown[i][k].x(), mine[i][k].x(), 1e-3) << when << " stroke " << i;
                EXPECT_NEAR(shown[i][k].y(), mine[i][k].y(), 1e-3) << when << " stroke " << i;
            }
        }
        // Every stroke is painted where it lies now (once the page's tile, which a change of the
        // window's bars lays out again, is back under the surface).
        const auto allPainted = [&] {
            for (qsizetype i = 0; i < mine.size(); ++i)
                if (inkAt(boxOf(mine[i]).center()) == 0) return false;
            return true;
        };
        TestSupport::waitFor(allPainted, 3000);
        for (qsizetype i = 0; i < mine.size(); ++i) EXPECT_GT(inkAt(boxOf(mine[i]).center()), 0) << when << " stroke " << i;
    };

    drag({ { 100, 300 }, { 250, 300 } });
    drag({ { 350, 300 }, { 500, 300 } });
    drag({ { 350, 250 }, { 500, 250 } });
    ASSERT_EQ(editor->inkList().size(), 3);
    const QList<Stroke> drawn = editorStrokes(editor);
    EXPECT_GT(inkAt({ 175, 300 }), 0);
    QSignalSpy finished(editor.data(), &QYLInkAnnotationEditor::lassoOrEraseFinished);

    // The eraser across the left stroke.
    QTest::mouseClick(toolbarButton(QStringLiteral("Eraser")), Qt::LeftButton);
    EXPECT_EQ(checkedMode(), QStringLiteral("E"));
    // A scribble over the middle of the left stroke (the eraser takes strokes with a point in
    // the box of its path).
    drag({ { 150, 305 }, { 200, 305 }, { 150, 300 }, { 200, 300 }, { 150, 295 }, { 200, 295 } });
    ASSERT_TRUE(finished.wait(3000) || finished.size() > 0);
    ASSERT_EQ(editor->inkList().size(), 2);
    ASSERT_NO_FATAL_FAILURE(surfaceShowsTheEditorsStrokes("after the erase"));
    EXPECT_EQ(inkAt({ 175, 300 }), 0) << "the erased stroke leaves the surface";

    // The lasso round the two on the right, then a move of them by 100 points.
    QTest::mouseClick(toolbarButton(QStringLiteral("Lasso")), Qt::LeftButton);
    EXPECT_EQ(checkedMode(), QStringLiteral("L"));
    finished.clear();
    drag({ { 330, 220 }, { 530, 220 }, { 530, 330 }, { 330, 330 }, { 330, 225 } });
    ASSERT_TRUE(finished.wait(3000) || finished.size() > 0);
    ASSERT_EQ(editor->insideLassoInkVertices().size(), 2);
    drag({ { 425, 275 }, { 425, 225 }, { 425, 175 } });
    EXPECT_EQ(checkedMode(), QStringLiteral("L"));
    const QList<Stroke> moved = editorStrokes(editor);
    ASSERT_EQ(moved.size(), 2);
    const QPointF shift = boxOf(moved[0]).center() - boxOf(drawn[1]).center();
    ASSERT_NEAR(std::abs(shift.y()), 100, 15);
    ASSERT_NO_FATAL_FAILURE(surfaceShowsTheEditorsStrokes("after the lasso move"));
    EXPECT_EQ(inkAt(boxOf(drawn[1]).center()), 0) << "the moved stroke leaves its old place";

    QAbstractButton *undo = v->annotToolbar()->findToolbarButtonWithTag(QYLAnnotToolbarController::kUndoTag);
    QAbstractButton *redo = v->annotToolbar()->findToolbarButtonWithTag(QYLAnnotToolbarController::kRedoTag);
    ASSERT_TRUE(undo && redo);
    QTest::mouseClick(undo, Qt::LeftButton);
    ASSERT_EQ(editorStrokes(editor).size(), 2);
    EXPECT_EQ(boxOf(editorStrokes(editor)[0]), boxOf(drawn[1]));
    ASSERT_NO_FATAL_FAILURE(surfaceShowsTheEditorsStrokes("after the undo"));
    EXPECT_EQ(inkAt(boxOf(moved[0]).center()), 0) << "the undone move leaves the surface";

    QTest::mouseClick(redo, Qt::LeftButton);
    EXPECT_EQ(editorStrokes(editor), moved);
    ASSERT_NO_FATAL_FAILURE(surfaceShowsTheEditorsStrokes("after the redo"));
    EXPECT_EQ(inkAt(boxOf(drawn[1]).center()), 0);

    // Two undos: the move and then the erase go; the left stroke is back.
    QTest::mouseClick(undo, Qt::LeftButton);
    QTest::mouseClick(undo, Qt::LeftButton);
    ASSERT_EQ(editor->inkList().size(), 3);
    ASSERT_NO_FATAL_FAILURE(surfaceShowsTheEditorsStrokes("after undoing the erase"));
    EXPECT_GT(inkAt({ 175, 300 }), 0);

    QTest::mouseClick(toolbarButton(QStringLiteral("Pen")), Qt::LeftButton);
    EXPECT_EQ(checkedMode(), QStringLiteral("P"));
    // A second press of the eraser goes back to the pen.
    QTest::mouseClick(toolbarButton(QStringLiteral("Eraser")), Qt::LeftButton);
    EXPECT_EQ(checkedMode(), QStringLiteral("E"));
    QTest::mouseClick(toolbarButton(QStringLiteral("Eraser")), Qt::LeftButton);
    EXPECT_EQ(checkedMode(), QStringLiteral("P"));
    editor->doCancel(nullptr);
    processEvents();
}

// Scrolled with the wheel until the first page's end is in view, the pen still shows the
// page: the live surface over it is transparent, in the window as the X server shows it.
TEST_F(InkToolLiveLaunchTest, ThePenShowsThePageScrolledToItsEnd)
{
    ASSERT_TRUE(QYLPaintingLayer::isOpenGLAvailable());
    launch();
    QYLPDFPageView *page = openDocument(4, { 612, 792 });
    ASSERT_TRUE(page);
    QYLPDFDocumentController *v = viewer();
    QWidget *window = v->window();
    QWidget *canvas = v->canvas();
    // Wheel notches down, as a user gives them, until the page's end shows above the
    // window's bottom.
    const auto pageEndInWindow = [&] {
        return ViewGeometry::convertPoint(QPointF(0, page->height()), page, window).y();
    };
    for (int i = 0; i < 60 && pageEndInWindow() > window->height() - 30; ++i) {
        const QPointF at(canvas->width() / 2.0, canvas->height() / 2.0);
        QWheelEvent wheel(at, canvas->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(canvas, &wheel);
        processEvents(30);
    }
    ASSERT_LT(pageEndInWindow(), window->height() - 30);
    ASSERT_GT(pageEndInWindow(), window->height() / 2.0);
    processEvents(500);
    ASSERT_TRUE(TestSupport::waitFor([&] { return v->renderQueue()->operationCount() == 0; }, 10000));
    processEvents(200);
    // A probe on the page, halfway between the window's top and the page's end.
    const QPoint probe(window->width() / 3, int(pageEndInWindow() / 2));
    const auto shown = [&] {
        const QImage grab = window->screen()->grabWindow(window->winId()).toImage();
        return grab.pixel(probe * grab.devicePixelRatio());
    };
    const QRgb before = shown();
    ASSERT_GT(qGray(before), 200) << "the page is paper white before the pen";

    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 3));
    processEvents();
    ASSERT_TRUE(qobject_cast<QYLInkAnnotationEditor *>(v->activeAnnotationEditor()));
    QYLPDFPageView *under = nullptr;
    for (QYLPDFPageView *pv : v->visiblePageViews())
        if (ViewGeometry::convertRect(QRectF(pv->rect()), pv, window).contains(probe)) under = pv;
    ASSERT_TRUE(under);
    QYLInkEditingOverlayLayer *live = qobject_cast<QYLInkEditingOverlayLayer *>(under->imageView()->editingLayer());
    ASSERT_TRUE(live && live->paintLayer());
    ASSERT_TRUE(TestSupport::waitFor([&] { return live->paintLayer()->isInitialized(); }, 5000));
    ASSERT_TRUE(TestSupport::waitFor([&] { return v->renderQueue()->operationCount() == 0; }, 10000));
    const auto surfaceInWindow = [&] {
        QYLPaintingLayer *surface = live->paintLayer();
        return surface->isVisible() ? QRect(surface->mapTo(window, QPoint()), surface->size()) : QRect();
    };
    ASSERT_TRUE(TestSupport::waitFor([&] { return surfaceInWindow().contains(probe); }, 5000))
        << "the live surface lies over the probe";
    processEvents(500);
    const QRgb after = shown();
    EXPECT_GT(qGray(after), 200) << "the page shows through the live surface, not black: " << std::hex << after;
    EXPECT_NEAR(qGray(after), qGray(before), 8);
    v->activeAnnotationEditor()->doCancel(nullptr);
    processEvents();
}
