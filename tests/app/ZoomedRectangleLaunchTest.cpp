// In the launched application at zoom 2, in each page layout: a rectangle dragged out with
// the right tool bar's Rectangle spans the drag on screen and follows a move of the mouse,
// as a grab of the window shows.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLAnnotationEditor.h"
#include "annotations/editors/QYLControlPoint.h"
#include "foundation/QYLOperationQueue.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "tools/QYLRightToolBarView.h"
#include "ToolPickerDriver.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLTiledView.h"
#include "widgets/ViewGeometry.h"
#include <QAbstractButton>
#include <QDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <cmath>

namespace {

bool reddish(const QColor &c) { return c.red() > 170 && c.green() < 110 && c.blue() < 110; }

class ZoomedRectangleLaunchTest : public LaunchFixture {
protected:
    static bool settled(QYLPDFDocumentController *v, QYLPDFPageView *pv)
    {
        return pv && pv->pageIsLoaded() && v->renderQueue()->operationCount() == 0 && !pv->isRenderingInBackground();
    }
    // Whether a row of the grab holds a red pixel within `reach` of x.
    static bool redNear(const QImage &grab, double x, int y, int reach = 3)
    {
        for (int dx = -reach; dx <= reach; ++dx)
            if (reddish(grab.pixelColor(int(std::lround(x)) + dx, y))) return true;
        return false;
    }
    static void drag(QWidget *w, QPoint from, QPoint to)
    {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 10; ++i) QTest::mouseMove(w, from + (to - from) * i / 10, 5);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to, 5);
        processEvents(100);
    }
};

} // namespace

TEST_F(ZoomedRectangleLaunchTest, ADraggedRectangleIsTheDragOnScreenAndMovesWithTheMouseAtZoomTwoInEachLayout)
{
    launch();
    UserDefaults::standard().setBool(QStringLiteral("kQYLDisablePopupTips"), true);
    QYLHomeViewController *home = delegate->homeVC();
    for (int layout : { 1, 2, 3 }) {
        SCOPED_TRACE(layout);
        // A document of its own for each layout, so that no earlier rectangle is on the page.
        const QString name = QStringLiteral("Zoomed %1.pdf").arg(layout);
        PdfFixtures::DocumentSpec spec;
        spec.pages = { PdfFixtures::PageSpec(), PdfFixtures::PageSpec() };
        ASSERT_TRUE(PdfFixtures::writePdf(QDir(AppPaths::documents()).filePath(name), spec));
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), layout);
        ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible(); }));
        ASSERT_TRUE(openFromHome(name));
        QYLPDFDocumentController *v = openedViewer();
        QYLPDFPageView *pv = nullptr;
        ASSERT_TRUE(TestSupport::waitFor([&] {
            pv = v->pageViewForPageNumber(0);
            return settled(v, pv);
        }, 15000));
        QYLFlipNavigationController *flip = QYLFlipNavigationController::of(home);
        ASSERT_TRUE(TestSupport::waitFor([&] { return flip && !flip->isAnimating(); }, 10000));

        // Zoom 2 where this layout zooms, scrolled into the page.
        const QPointF offset(120, 160);
        if (layout == 2) {
            v->canvas()->setZoomScale(2);
            v->canvas()->setContentOffset(offset);
            v->scrollViewDidEndZooming(v->canvas(), v->pageViewHolder(), 2);
        } else {
            pv->setZoomScale(2);
            pv->setContentOffset(offset);
            pv->scrollViewDidEndZooming(pv, pv->viewForZoomingInScrollView(pv), 2);
        }
        ASSERT_TRUE(TestSupport::waitFor([&] { return settled(v, pv) && pv->imageView()->isRenderedTile(); }, 15000));

        // Rectangle, from the tool picker; the bars make way.
        ASSERT_TRUE(ToolPickerDriver::pickTool(v, 1));
        QPointer<QYLAnnotationEditor> editor = v->activeAnnotationEditor();
        ASSERT_TRUE(editor);
        ASSERT_TRUE(TestSupport::waitFor([&] { return v->toolBar()->isHidden(); }, 3000));
        processEvents(400);

        QWidget *top = v->window();
        const auto inWindow = [&](QPoint p) { return ViewGeometry::convertPoint(QPointF(p), editor, top); };
        const QPoint from = editor->mapFrom(top, QPoint(top->width() / 2 - 50, top->height() / 2 - 50));
        drag(editor, from, from + QPoint(100, 100));
        ASSERT_EQ(editor->pageView(), pv);
        const QYLPDFAnnotationPtr square = editor->annotation();
        // Window pixels per page unit, and the border padding the rectangle keeps inside the drag.
        const double ppu = 2 * pv->realZoom();
        const double pad = 8 * ppu;

        // The handles on the drag's corners, the red outline inside them by the padding.
        const auto handleAt = [&](QPointF windowPoint) {
            for (QYLControlPoint *h : editor->findChildren<QYLControlPoint *>())
                if (h->isVisible() && QLineF(ViewGeometry::convertPoint(h->center(), editor, top), windowPoint).length() < 1.5) return true;
            return false;
        };
        EXPECT_TRUE(handleAt(inWindow(from))) << "a handle where the drag began";
        EXPECT_TRUE(handleAt(inWindow(from + QPoint(100, 100)))) << "a handle where it ended";
        const QPointF a = inWindow(from);
        // A row through both sides, below the middle where a tip may show.
        const int middle = int(a.y() + 100 - pad) - 6;
        QImage grab = top->grab().toImage();
        EXPECT_TRUE(redNear(grab, a.x() + pad, middle)) << "the left side of the outline";
        EXPECT_TRUE(redNear(grab, a.x() + 100 - pad, middle)) << "the right side of the outline";
        EXPECT_FALSE(redNear(grab, a.x() + 50, middle, 5)) << "the inside is not the outline";
        // Edges drawn where the page view shows the annotation's Rect.
        const QRectF rect = QYLRectFromNumberArray(square->objectForKey(QStringLiteral("Rect"))).normalized();
        const QPointF drawnLeft = ViewGeometry::convertPoint(pv->convertPointFromPage(rect.topLeft()), pv, top);
        EXPECT_NEAR(drawnLeft.x(), a.x() + pad, 1.0);

        // A move of 40 pixels to the right: the outline goes with the mouse.
        drag(editor, from + QPoint(50, 50), from + QPoint(90, 50));
        grab = top->grab().toImage();
        EXPECT_TRUE(redNear(grab, a.x() + 40 + pad, middle)) << "the left side, moved";
        EXPECT_TRUE(redNear(grab, a.x() + 140 - pad, middle)) << "the right side, moved";
        EXPECT_FALSE(redNear(grab, a.x() + pad, middle, 2)) << "nothing left where the left side was";
        EXPECT_TRUE(handleAt(inWindow(from + QPoint(40, 0)))) << "the handle moved with it";

        // Done commits it; "Library" closes the document.
        QAbstractButton *done = nullptr;
        for (QAbstractButton *b : editor->annotPropertiesToolbar()->view()->findChildren<QAbstractButton *>())
            if (b->text() == QLatin1String("Done")) done = b;
        ASSERT_TRUE(done);
        QWidget *win = done->window();
        QTest::mouseClick(win->windowHandle(), Qt::LeftButton, Qt::NoModifier, done->mapTo(win, done->rect().center()));
        processEvents();
        EXPECT_TRUE(pv->page()->annotations().contains(square));
        ASSERT_TRUE(TestSupport::waitFor([&] { return v->libraryButton()->isVisible(); }, 3000));
        processEvents(300);
        QTest::mouseClick(win->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          v->libraryButton()->mapTo(win, v->libraryButton()->rect().center()));
        ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible() && !QYLFlipNavigationController::of(home)->isAnimating(); }, 15000));
        processEvents(100);
    }
}
