// Annotations that another application wrote with appearance streams (a stamp and a free text
// on an upright page; free texts and a file attachment on a page turned by 90 degrees) show in
// the launched application as Poppler draws them: pixels of a grab of the window, probed where
// the appearances paint, equal Poppler's drawing of the same page points within a few levels,
// in each page-turning layout, before and after a zoom (whose sharp tile redraws the layers in
// the background).
#include "AppearanceFixtures.h"
#include "LaunchTestSupport.h"
#include "TestSupport.h"
#include "foundation/QYLOperationQueue.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLHomeViewController.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLScrollView.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLTiledView.h"
#include "widgets/ViewGeometry.h"
#include <QDir>
#include <QFile>
#include <QTest>

namespace {

class AppearanceLaunchTest : public LaunchFixture {
protected:
    static bool settled(QYLPDFDocumentController *v, QYLPDFPageView *page)
    {
        return page && page->pageIsLoaded() && v->renderQueue()->operationCount() == 0 && !page->isRenderingInBackground()
            && !page->loadingView() && page->firstTimeRenderAnnotation();
    }

    // Zooms the page view's page as the layout zooms it, with the page point `target` in the
    // middle of the view, and waits for the sharp tile and the layers redrawn over it.
    static bool zoomTo(QYLPDFDocumentController *v, QYLPDFPageView *pv, int layout, double zoom, const QPointF &target)
    {
        QYLScrollView *host = layout == 2 ? v->canvas() : static_cast<QYLScrollView *>(pv);
        const double before = host->zoomScale();
        const QPointF inContent = ViewGeometry::convertPoint(pv->convertPointFromPage(target), pv, host) + host->contentOffset();
        const QPointF offset = inContent / before * zoom - QPointF(host->width(), host->height()) / 2;
        host->setZoomScale(zoom);
        host->setContentOffset(QPointF(std::max(0.0, offset.x()), std::max(0.0, offset.y())));
        if (layout == 2) v->scrollViewDidEndZooming(v->canvas(), v->pageViewHolder(), zoom);
        else pv->scrollViewDidEndZooming(pv, pv->viewForZoomingInScrollView(pv), zoom);
        return TestSupport::waitFor([&] {
            return settled(v, pv) && pv->imageView()->isRenderedTile() && pv->tileScale() == 0;
        }, 15000);
    }
};

} // namespace

TEST_F(AppearanceLaunchTest, AppearancesFromAnotherApplicationShowAsPopplerDrawsThemBeforeAndAfterAZoom)
{
    launch();
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Outside.pdf"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AppearanceFixtures::makePdf());
    }
    const QImage poppler[2] = { AppearanceFixtures::popplerPage(path, 0, 72, AppPaths::tmp()),
                                AppearanceFixtures::popplerPage(path, 1, 72, AppPaths::tmp()) };
    if (poppler[0].isNull() || poppler[1].isNull()) GTEST_SKIP() << "pdftoppm is needed as the reference";
    // The reference itself paints what the fixture says.
    for (const AppearanceFixtures::Probe &probe : AppearanceFixtures::probes()) {
        const QPointF px = AppearanceFixtures::popplerPixel(probe.point, 612, 792, probe.page == 1 ? 90 : 0, 72);
        EXPECT_TRUE(AppearanceFixtures::near(poppler[probe.page].pixel(px.toPoint()), probe.colour, 8))
            << probe.what << " in Poppler's drawing";
    }
    QYLHomeViewController *home = delegate->homeVC();

    for (int layout : { 1, 2, 3 }) {
        SCOPED_TRACE(layout);
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), layout);
        ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible(); }));
        ASSERT_TRUE(openFromHome(QStringLiteral("Outside.pdf")));
        QYLPDFDocumentController *v = openedViewer();
        QYLFlipNavigationController *flip = QYLFlipNavigationController::of(home);
        ASSERT_TRUE(TestSupport::waitFor([&] { return flip && !flip->isAnimating(); }, 10000));
        for (int page : { 0, 1 }) {
            SCOPED_TRACE(page);
            v->gotoPage(page, false);
            QYLPDFPageView *pv = nullptr;
            ASSERT_TRUE(TestSupport::waitFor([&] {
                processEvents(50);
                pv = v->pageViewForPageNumber(page);
                return settled(v, pv);
            }, 15000));
            for (double zoom : { 1.0, 2.0, 1.0 }) {
                SCOPED_TRACE(zoom);
                // Zoomed on the middle of the page's probes, and back.
                if (zoom != 1 || pv->zoomScale() != 1 || v->canvas()->zoomScale() != 1) {
                    ASSERT_TRUE(zoomTo(v, pv, layout, zoom, page == 0 ? QPointF(200, 560) : QPointF(300, 470)));
                }
                processEvents(200);
                QWidget *top = v->window();
                const QImage grab = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
                int probed = 0;
                for (const AppearanceFixtures::Probe &probe : AppearanceFixtures::probes()) {
                    if (probe.page != page) continue;
                    const QPoint at = ViewGeometry::convertPoint(pv->convertPointFromPage(probe.point), pv, top).toPoint();
                    // Only where the page view shows, not under a bar.
                    if (!grab.rect().adjusted(4, 4, -4, -4).contains(at)) continue;
                    QWidget *under = top->childAt(at);
                    if (!under || (under != pv && !pv->isAncestorOf(under))) continue;
                    ++probed;
                    const QPointF px = AppearanceFixtures::popplerPixel(probe.point, 612, 792, page == 1 ? 90 : 0, 72);
                    const QRgb reference = poppler[page].pixel(px.toPoint());
                    const QRgb seen = grab.pixel(at);
                    EXPECT_TRUE(AppearanceFixtures::near(seen, reference, 8))
                        << probe.what << ": " << qPrintable(QColor(seen).name()) << " where Poppler draws "
                        << qPrintable(QColor(reference).name());
                }
                EXPECT_GE(probed, zoom == 1 ? 5 : 1) << "probes on screen";
            }
        }
        QTest::mouseClick(v->libraryButton(), Qt::LeftButton);
        ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible() && !QYLFlipNavigationController::of(home)->isAnimating(); }, 10000));
        processEvents(100);
    }
}
