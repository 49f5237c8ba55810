// The pen of the right tool bar in the launched application, on a real GL context: the page's
// live ink layer paints the stroke while the mouse moves, before the button is released, and
// Done commits one Ink.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "annotations/QYLAnnotToolbarController.h"
#include "annotations/QYLInkAnnotationEditor.h"
#include "annotations/QYLInkEditingOverlayLayer.h"
#include "annotations/QYLPaintingLayer.h"
#include "annotations/QYLUndoManager.h"
#include "foundation/QYLOperationQueue.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "tools/QYLRightToolBarView.h"
#include "viewer/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLTiledView.h"
#include "widgets/ViewGeometry.h"
#include <QAbstractButton>
#include <QCoreApplication>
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
        return home->isVisible() && !home->fileList()->findItems(QStringLiteral("Live.pdf"), Qt::MatchExactly).isEmpty();
    }));
    home->fileList()->setCurrentItem(home->fileList()->findItems(QStringLiteral("Live.pdf"), Qt::MatchExactly).first());
    home->fileList()->setFocus();
    QTest::keyClick(home->fileList(), Qt::Key_Return);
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

    QToolButton *penButton = v->rightToolBar()->toolButtonWithTag(3);
    ASSERT_TRUE(penButton);
    QTest::mouseClick(penButton, Qt::LeftButton);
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
