// Annotations of every kind but ink show drawn at their places on the opened page of the
// launched application, in each page-turning layout, unzoomed and zoomed to 2 (where the
// sharp tile and the layers redrawn for it show): a grab of the window is probed.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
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
#include <QTest>
#include <QToolButton>
#include <functional>

namespace {

// One annotation of the fixture page: its body (no appearance stream) and what a probe of
// its place in the grab must find.
struct Kind {
    const char *name;
    QByteArray body;
    QRectF probe;   // page space: the part of the annotation that must show its colour
    std::function<bool(const QColor &)> colour;
};

bool reddish(const QColor &c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; }
bool bluish(const QColor &c) { return c.blue() > 160 && c.red() < 100 && c.green() < 120; }
bool greenish(const QColor &c) { return c.green() > 110 && c.red() < 90 && c.blue() < 90; }
bool magentaish(const QColor &c) { return c.red() > 160 && c.blue() > 160 && c.green() < 90; }
bool yellowish(const QColor &c) { return c.red() > 200 && c.green() > 180 && c.blue() < 160; }
bool inked(const QColor &c) { return c.red() < 200 || c.green() < 200 || c.blue() < 200; }
bool paper(const QColor &c) { return c.red() > 235 && c.green() > 235 && c.blue() > 235; }

QList<Kind> kinds()
{
    return {
        { "highlight",
          "<< /Type /Annot /Subtype /Highlight /Rect [40 690 200 720] /C [1 1 0] "
          "/QuadPoints [40 720 200 720 40 690 200 690] >>",
          QRectF(60, 695, 120, 20), yellowish },
        { "square", "<< /Type /Annot /Subtype /Square /Rect [240 680 360 730] /C [1 0 0] /IC [1 0 0] /BS << /W 2 >> >>",
          QRectF(260, 690, 80, 30), reddish },
        { "cloudy circle",
          "<< /Type /Annot /Subtype /Circle /Rect [400 660 540 740] /C [0 0 1] /IC [0 0 1] /BS << /W 2 >> "
          "/BE << /S /C /I 1 >> >>",
          QRectF(450, 690, 40, 20), bluish },
        { "line with an arrow",
          "<< /Type /Annot /Subtype /Line /Rect [30 560 260 620] /L [50 590 240 590] /LE [/None /OpenArrow] "
          "/C [0 0.6 0] /BS << /W 6 >> >>",
          QRectF(80, 588, 100, 4), greenish },
        { "polygon",
          "<< /Type /Annot /Subtype /Polygon /Rect [300 540 460 640] /Vertices [310 550 450 550 450 630 310 630] "
          "/C [1 0 1] /IC [1 0 1] /BS << /W 2 >> >>",
          QRectF(340, 570, 80, 40), magentaish },
        { "free text",
          "<< /Type /Annot /Subtype /FreeText /Rect [40 420 260 480] /Contents (WWWW MMMM) "
          "/DA (/Helv 24 Tf 0 0 0 rg) /C [1 1 1] >>",
          QRectF(40, 420, 220, 60), inked },
        { "note", "<< /Type /Annot /Subtype /Text /Rect [320 420 344 444] /Contents (note) /Name /Comment >>",
          QRectF(320, 420, 24, 24), yellowish },
        { "stamp", "<< /Type /Annot /Subtype /Stamp /Rect [40 260 240 330] /Name /Approved >>", QRectF(40, 260, 200, 70),
          inked },
        { "sound", "<< /Type /Annot /Subtype /Sound /Rect [320 280 344 304] /Name /Speaker >>", QRectF(320, 280, 24, 24),
          inked },
        { "link", "<< /Type /Annot /Subtype /Link /Rect [400 260 560 320] /Border [0 0 2] /C [0 0 1] >>",
          QRectF(400, 260, 160, 60), bluish },
    };
}

// A filled square with a note over it: the note draws above the shape.
const QByteArray kUnderSquare = "<< /Type /Annot /Subtype /Square /Rect [380 100 560 220] /C [1 0 0] /IC [1 0 0] >>";
const QByteArray kNoteOver = "<< /Type /Annot /Subtype /Text /Rect [458 148 482 172] /Contents (over) /Name /Comment >>";

class AnnotationLaunchTest : public LaunchFixture {
protected:
    static bool settled(QYLPDFDocumentController *v, QYLPDFPageView *page)
    {
        return page && page->pageIsLoaded() && v->renderQueue()->operationCount() == 0 && !page->isRenderingInBackground()
            && !page->loadingView();
    }
};

} // namespace

TEST_F(AnnotationLaunchTest, EveryKindShowsAtItsPlaceInEachLayoutAndZoom)
{
    UserDefaults::standard().setBool(QStringLiteral("QYLHighlightLinks"), true);
    launch();
    PdfFixtures::DocumentSpec spec;
    PdfFixtures::PageSpec page;
    for (const Kind &k : kinds()) page.withAnnotation(k.body);
    page.withAnnotation(kUnderSquare).withAnnotation(kNoteOver);
    spec.pages = { page, PdfFixtures::PageSpec() };
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Kinds.pdf"));
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    QYLHomeViewController *home = delegate->homeVC();

    for (int layout : { 1, 2, 3 }) {
        SCOPED_TRACE(layout);
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), layout);
        ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible(); }));
        ASSERT_TRUE(openFromHome(QStringLiteral("Kinds.pdf")));
        QYLPDFDocumentController *v = openedViewer();
        QYLPDFPageView *pv = nullptr;
        ASSERT_TRUE(TestSupport::waitFor([&] {
            pv = v->pageViewForPageNumber(0);
            return settled(v, pv);
        }, 15000));
        QYLFlipNavigationController *flip = QYLFlipNavigationController::of(home);
        ASSERT_TRUE(TestSupport::waitFor([&] { return flip && !flip->isAnimating(); }, 10000));

        for (double zoom : { 1.0, 2.0 }) {
            SCOPED_TRACE(zoom);
            if (zoom != 1) {
                // Zoomed where the page view zooms in this layout; the zoom's end loads the sharp
                // tile, and the layers are drawn again for it.
                // The page's top left stays in view.
                if (layout == 2) {
                    v->canvas()->setZoomScale(zoom);
                    v->canvas()->setContentOffset(QPointF(0, 0));
                    v->scrollViewDidEndZooming(v->canvas(), v->pageViewHolder(), zoom);
                } else {
                    pv->setZoomScale(zoom);
                    pv->setContentOffset(QPointF(0, 0));
                    pv->scrollViewDidEndZooming(pv, pv->viewForZoomingInScrollView(pv), zoom);
                }
                ASSERT_TRUE(TestSupport::waitFor([&] {
                    return settled(v, pv) && pv->imageView()->isRenderedTile() && pv->tileScale() == 0;
                }, 15000));
            }
            processEvents(200);
            QWidget *top = v->window();
            const QImage grab = top->grab().toImage();
            // The part of the window the canvas shows.
            const QRect shown = QRect(ViewGeometry::convertPoint(QPointF(0, 0), v->canvas(), top).toPoint(),
                                      v->canvas()->size()) & grab.rect() & QRect(QPoint(0, 0), top->size());
            // Whether some pixel of the page rect, where the canvas shows it, has the colour;
            // nullopt when none of it is on screen.
            const auto find = [&](const QRectF &rect, const std::function<bool(const QColor &)> &test) -> std::optional<bool> {
                const QRectF inWindow(ViewGeometry::convertPoint(pv->convertPointFromPage(rect.topLeft()), pv, top),
                                      ViewGeometry::convertPoint(pv->convertPointFromPage(rect.bottomRight()), pv, top));
                const QRect area = inWindow.normalized().toRect() & shown.adjusted(2, 2, -2, -2);
                if (area.isEmpty()) return std::nullopt;
                for (int y = area.top(); y <= area.bottom(); ++y)
                    for (int x = area.left(); x <= area.right(); ++x)
                        if (test(grab.pixelColor(x, y))) return true;
                return false;
            };
            int probed = 0;
            for (const Kind &k : kinds()) {
                const std::optional<bool> found = find(k.probe, k.colour);
                if (!found) continue;
                ++probed;
                EXPECT_TRUE(*found) << k.name << " shows at its place";
            }
            // Paper between the annotations stays white.
            if (const std::optional<bool> blank = find(QRectF(40, 360, 200, 30), [](const QColor &c) { return !paper(c); })) {
                EXPECT_FALSE(*blank) << "paper between the annotations";
            }
            // The note over the filled square draws above it: its middle is not the square's red.
            if (const std::optional<bool> red = find(QRectF(466, 156, 8, 8), [](const QColor &c) { return !reddish(c); })) {
                EXPECT_TRUE(*red) << "the note above the square";
            }
            if (const std::optional<bool> square = find(QRectF(390, 110, 30, 30), reddish)) {
                EXPECT_TRUE(*square) << "the square under the note";
            }
            EXPECT_GE(probed, zoom == 1 ? 10 : 2) << "annotations on screen";
            EXPECT_FALSE(pv->loadingView()) << "no spinner once the first redraw is done";
        }
        QTest::mouseClick(v->libraryButton(), Qt::LeftButton);
        ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible() && !QYLFlipNavigationController::of(home)->isAnimating(); }, 10000));
        processEvents(100);
    }
}
