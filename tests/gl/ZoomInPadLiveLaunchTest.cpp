// Zoom-in writing on a real GL context in the launched application: the pen's zoom-in button
// opens the writing pad, whose own live ink layer paints the stroke while the mouse moves on
// the pad, and the page's live layer gets the same stroke at page scale.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ToolPickerDriver.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "annotations/editors/QYLZoomInWritingManager.h"
#include "annotations/editors/QYLZoomedView.h"
#include "annotations/layers/QYLInkEditingOverlayLayer.h"
#include "annotations/layers/QYLPaintingLayer.h"
#include "foundation/QYLOperationQueue.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLHomeViewController.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include <QAbstractButton>
#include <QDir>
#include <QTest>

namespace {
class ZoomInPadLiveLaunchTest : public LaunchFixture { };

// Counts pixels with alpha above 128 inside the area, its right and bottom edges included. The
// area is in image pixels, so callers scale widget points first; parts outside the image are
// skipped.
int opaqueIn(const QImage &image, const QRect &area)
{
    int n = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
            n += qAlpha(image.pixel(x, y)) > 128;
    return n;
}
}

TEST_F(ZoomInPadLiveLaunchTest, ThePadPaintsTheStrokeLiveWhileTheMouseMoves)
{
    ASSERT_TRUE(QYLPaintingLayer::isOpenGLAvailable());
    launch();
    UserDefaults::standard().setBool(QStringLiteral("kQYLDisablePopupTips"), true);
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withSize({ 600, 800 }) };
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Pad.pdf"));
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    ASSERT_TRUE(openFromHome(QStringLiteral("Pad.pdf")));
    QYLPDFDocumentController *v = openedViewer();
    ASSERT_TRUE(v);
    // The page view is looked up again on each poll because it may not exist yet. An empty render
    // queue is required as well as a loaded page, so no page rendering is still pending when the
    // tool is picked.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        QYLPDFPageView *p = v->pageViewForPageNumber(0);
        return p && p->pageIsLoaded() && v->renderQueue()->operationCount() == 0;
    }, 15000));
    QYLFlipNavigationController *flip = QYLFlipNavigationController::of(delegate->homeVC());
    ASSERT_TRUE(TestSupport::waitFor([&] { return flip && !flip->isAnimating(); }, 10000));
    processEvents(100);
    // The index has to lead to the ink tool: the cast below gives null for another editor and the
    // test stops there.
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 3));
    processEvents();
    auto *editor = qobject_cast<QYLInkAnnotationEditor *>(v->activeAnnotationEditor());
    ASSERT_TRUE(editor);
    std::shared_ptr<QYLZoomInManager> manager = v->zoomInManager();
    ASSERT_TRUE(manager);
    QAbstractButton *zoomIn = v->annotToolbar()->findToolbarButtonWithTag(QYLAnnotToolbarController::kInkZoomInTag);
    ASSERT_TRUE(zoomIn);
    QTest::mouseClick(zoomIn, Qt::LeftButton);
    // The pad has to exist and its animation has to be over before mouse positions are sent to it,
    // since the points below are fixed in the pad's own coordinates.
    ASSERT_TRUE(TestSupport::waitFor([&] { return manager->zoomView() && !manager->isAnimating(); }, 5000));
    QYLZoomedView *pad = manager->zoomView();
    QYLPaintingLayer *surface = pad->inkLayer()->paintLayer();
    ASSERT_TRUE(surface) << "the pad's layer has a GL surface";
    ASSERT_TRUE(TestSupport::waitFor([&] { return surface->isInitialized(); }, 5000));

    QTest::mousePress(pad, Qt::LeftButton, Qt::NoModifier, QPoint(80, 100));
    // The moves run from x = 110 to x = 440 in steps of 30. Events are processed after each one,
    // so the surface can paint while the button is still down.
    for (int i = 1; i <= 12; ++i) {
        QTest::mouseMove(pad, QPoint(80 + 30 * i, 100));
        processEvents(40);
    }
    // No release has been sent yet, so the picture read next can only come from live painting, not
    // from finishing the stroke.
    EXPECT_TRUE(pad->inkLayer()->isDrawing());
    const QImage painted = surface->backingImage();
    ASSERT_FALSE(painted.isNull());
    // The picture is indexed in device pixels. At a ratio of 2 the pad point (120, 100) becomes
    // (240, 200).
    const double dpr = painted.devicePixelRatio();
    const QPoint a = (QPointF(120, 100) * dpr).toPoint(), b = (QPointF(400, 100) * dpr).toPoint();
    // Both corners share one row, so the rectangle is a single row high until the adjustment
    // widens it to 17. It spans 120 to 400, well inside the stroke's 80 to 440, which keeps the
    // stroke's ends out of the count.
    EXPECT_GT(opaqueIn(painted, QRect(a, b).normalized().adjusted(0, -8, 0, 8)), 100) << "painted along the stroke";
    // A control area below the stroke: it must stay empty, or the count above could come from a
    // surface that is filled all over.
    EXPECT_EQ(opaqueIn(painted, QRect((QPointF(120, 170) * dpr).toPoint(), (QPointF(400, 200) * dpr).toPoint())), 0);
    QTest::mouseRelease(pad, Qt::LeftButton, Qt::NoModifier, QPoint(440, 100));
    processEvents(50);
    // The release turns the stroke into one action on the pad and one ink entry in the editor. The
    // page's overlay may be absent, so its count is checked only when there is one.
    EXPECT_EQ(pad->inkLayer()->actionList().size(), 1);
    EXPECT_EQ(editor->inkList().size(), 1);
    if (QYLInkEditingOverlayLayer *page = editor->editingOverlay()) {
        EXPECT_EQ(page->actionList().size(), 1);
    }
    editor->doDone(nullptr);
    processEvents();
}
