// Editors on a real viewer in every page layout, at several zooms, scrolled and not, driven by
// the mouse: what the user drags on screen is what lands on the page. The reference for "on
// screen" is the page as drawn: the page carries a grid of black squares, and before each case
// the corner of the square the drags start from is found in a grab of the window.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/editors/QYLAnnotationEditor.h"
#include "annotations/editors/QYLControlPoint.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "annotations/layers/QYLInkEditingOverlayLayer.h"
#include "foundation/QYLOperationQueue.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLTiledView.h"
#include "widgets/ViewGeometry.h"
#include "widgets/ZoomScrollView.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using PdfFixtures::DocumentSpec;
using PdfFixtures::PageSpec;

// A drawing-sized page (A2 landscape): wide enough that a 100-pixel drag at zoom 7 is still
// larger than the two border paddings (8 page units each) an editor keeps around a rectangle.
constexpr double kPageWidth = 1684, kPageHeight = 1191;
// Black squares of kSquare page units, one every kPitch units in both directions.
constexpr double kSquare = 20, kPitch = 80, kFirst = 60;

QByteArray squaresContent()
{
    QByteArray c = "0 g\n";
    for (double x = kFirst; x + kSquare < kPageWidth; x += kPitch)
        for (double y = kFirst; y + kSquare < kPageHeight; y += kPitch)
            c += QByteArray::number(x) + ' ' + QByteArray::number(y) + ' ' + QByteArray::number(kSquare) + ' '
               + QByteArray::number(kSquare) + " re f\n";
    return c;
}

enum Layout { VerticalPaging = 1, Continuous = 2, HorizontalPaging = 3 };

struct Case {
    Layout layout;
    double zoom;
    bool scrolled;
};

std::string describe(const Case &c)
{
    const char *names[] = { "", "vertical paging", "continuous", "horizontal paging" };
    return std::string(names[c.layout]) + ", zoom " + std::to_string(int(c.zoom)) + (c.scrolled ? ", scrolled" : "");
}

// The padded rectangle an editor shows for an annotation: its Rect grown by 8 on every side,
// as left, top, right, bottom in page space (y up: top > bottom).
struct Edges {
    double left, top, right, bottom;
};

Edges paddedEdges(const QYLPDFAnnotationPtr &a)
{
    const QRectF r = QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect"))).normalized();
    return { r.left() - 8, r.bottom() + 8, r.right() + 8, r.top() - 8 };
}

class EditorGeometry : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        UserDefaults::standard().setBool(QStringLiteral("kQYLDisablePopupTips"), true);
        DocumentSpec spec;
        spec.pages.clear();
        for (int i = 0; i < 3; ++i) spec.pages << PageSpec().withSize({ kPageWidth, kPageHeight }).withContent(squaresContent());
        path = QDir(AppPaths::documents()).filePath(QStringLiteral("drawing.pdf"));
        ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    }

    // Scrolled: the second page, and an offset into it where the zoom lets the view move.
    RecordingViewer *openCase(const Case &c)
    {
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), c.layout);
        RecordingViewer *v = open(entityFor(path), nullptr, c.scrolled ? 1 : 0, c.zoom, c.scrolled ? QPointF(150, 120) : QPointF());
        EXPECT_TRUE(waitReady(v));
        return v;
    }

    static bool settle(RecordingViewer *v)
    {
        return TestSupport::waitFor(
            [v] {
                QApplication::processEvents();
                if (v->renderQueue()->operationCount() != 0) return false;
                for (QYLPDFPageView *pv : v->loadedPageViews())
                    if (!pv->pageIsLoaded()) return false;
                return true;
            },
            10000)
            && (processEvents(80), v->renderQueue()->operationCount() == 0);
    }

    // The page view under a window point.
    QYLPDFPageView *pageViewAt(RecordingViewer *v, QPointF at) const
    {
        for (QYLPDFPageView *pv : v->loadedPageViews())
            if (pv->isVisible() && pv->bounds().contains(ViewGeometry::convertPoint(at, window.get(), pv))) return pv;
        return nullptr;
    }

    // Where the page view shows a page point, in window pixels, and back.
    QPointF onScreen(QYLPDFPageView *pv, QPointF page) const
    {
        return ViewGeometry::convertPoint(pv->convertPointFromPage(page), pv, window.get());
    }
    QPointF onPage(QYLPDFPageView *pv, QPointF screen) const
    {
        return pv->convertPointToPage(ViewGeometry::convertPoint(screen, window.get(), pv));
    }

    // Window pixels to a widget's own, for events sent to it.
    QPoint in(QWidget *w, QPointF windowPoint) const { return w->mapFrom(window.get(), windowPoint.toPoint()); }

    void drag(QWidget *w, QPointF from, QPointF to) const
    {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, in(w, from));
        for (int i = 1; i <= 10; ++i) QTest::mouseMove(w, in(w, from + (to - from) * i / 10), 5);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, in(w, to), 5);
        processEvents();
    }

    // A handle dragged by `by` window pixels; it follows the mouse while it goes.
    void dragHandle(QYLControlPoint *handle, QPointF by) const
    {
        const QPointF from = ViewGeometry::convertPoint(QPointF(handle->rect().center()), handle, window.get());
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, in(handle, from));
        for (int i = 1; i <= 10; ++i) QTest::mouseMove(handle, in(handle, from + by * i / 10), 5);
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, in(handle, from + by), 5);
        processEvents();
    }

    // The visible handle of the editor whose centre is nearest a window point.
    QYLControlPoint *handleNear(QYLAnnotationEditor *editor, QPointF at) const
    {
        QYLControlPoint *best = nullptr;
        double bestDistance = 1e9;
        for (QYLControlPoint *h : editor->findChildren<QYLControlPoint *>()) {
            if (!h->isVisible()) continue;
            const QPointF c = ViewGeometry::convertPoint(h->center(), editor, window.get());
            const double d = std::hypot(c.x() - at.x(), c.y() - at.y());
            if (d < bestDistance) {
                bestDistance = d;
                best = h;
            }
        }
        return bestDistance < 2 ? best : nullptr;
    }

    void runCase(const Case &c);

    QString path;
};

constexpr double kDark = 100, kLight = 200;
// Long enough for the bars to finish hiding or showing when a tool is picked.
constexpr int kBarsMs = 600;

TEST_F(EditorGeometry, SquareMoveResizeAndInkLandUnderTheMouseInEveryLayoutZoomAndScroll)
{
    for (Layout layout : { Continuous, HorizontalPaging, VerticalPaging })
        for (double zoom : { 1.0, 2.0, 7.0 })
            for (bool scrolled : { false, true }) {
                const Case c { layout, zoom, scrolled };
                SCOPED_TRACE(describe(c));
                runCase(c);
            }
}

void EditorGeometry::runCase(const Case &c)
{
    RecordingViewer *v = openCase(c);
    ASSERT_TRUE(settle(v));
    const ZoomScrollView *zooming = c.layout == Continuous ? static_cast<ZoomScrollView *>(v->canvas())
                                                           : static_cast<ZoomScrollView *>(v->currentPageView());
    ASSERT_TRUE(zooming);
    ASSERT_DOUBLE_EQ(zooming->zoomScale(), c.zoom);
    if (c.scrolled) {
        const QPointF offset = c.layout == Continuous ? zooming->contentOffset() : zooming->contentOffset() + v->canvas()->contentOffset();
        ASSERT_GT(std::abs(offset.x()) + std::abs(offset.y()), 50) << "the case is scrolled";
    }

    // The square tool, its bars settled.
    v->toolBarDidCallActionAtIndex(1);
    QPointer<QYLAnnotationEditor> editor = v->activeAnnotationEditor();
    ASSERT_TRUE(editor);
    processEvents(kBarsMs);
    ASSERT_TRUE(settle(v));

    // The square whose top-left corner is nearest the middle of the window, with room for
    // the drags below and to the right of it on the same page.
    const QPointF middle(380, 300);
    QYLPDFPageView *pv = pageViewAt(v, middle);
    ASSERT_TRUE(pv);
    const double ppu = QLineF(onScreen(pv, QPointF(0, 0)), onScreen(pv, QPointF(100, 0))).length() / 100;
    EXPECT_NEAR(ppu, c.zoom * pv->realZoom(), 1e-6) << "window pixels per page unit";
    const QRectF pageOnScreen = QRectF(onScreen(pv, QPointF(0, kPageHeight)), onScreen(pv, QPointF(kPageWidth, 0)));
    const QRectF safe = QRectF(100, 130, 700, 470).intersected(pageOnScreen.adjusted(0, 0, -190, -160));
    QPointF corner;
    double best = 1e9;
    for (double x = kFirst; x + kSquare < kPageWidth; x += kPitch)
        for (double y = kFirst; y + kSquare < kPageHeight; y += kPitch) {
            const QPointF at = onScreen(pv, QPointF(x, y + kSquare));
            const double d = QLineF(at, middle).length();
            if (safe.contains(at) && d < best) {
                best = d;
                corner = QPointF(x, y + kSquare);
            }
        }
    ASSERT_LT(best, 1e9) << "a square to start from";
    // The square is drawn where the page view says: dark just inside its corner, white
    // just outside. Everything below is measured from the pixel at the corner.
    const QPointF exact = onScreen(pv, corner);
    const QPoint start(int(std::floor(exact.x())), int(std::floor(exact.y())));
    const QImage grab = window->grab().toImage();
    ASSERT_LT(qGray(grab.pixel(start + QPoint(1, 1))), kDark) << "inside the square at " << start.x() << "," << start.y();
    ASSERT_GT(qGray(grab.pixel(start - QPoint(1, 1))), kLight) << "outside the square";
    const double tolerance = 0.5 / ppu;   // half a pixel, in page units
    auto expectAt = [&](QPointF page, QPointF screen, const char *what) {
        const QPointF want = onPage(pv, screen);
        EXPECT_NEAR(page.x(), want.x(), tolerance) << what;
        EXPECT_NEAR(page.y(), want.y(), tolerance) << what;
    };

    // A new square: a 100-pixel drag gives a rectangle 100 pixels wide and high at the
    // pointer (the editor's padded rectangle, 100 / zoom points of the page view).
    drag(editor, start, start + QPoint(100, 100));
    ASSERT_EQ(editor->pageView(), pv);
    const QYLPDFAnnotationPtr square = editor->annotation();
    ASSERT_EQ(square->subtypeName(), QStringLiteral("Square"));
    Edges e = paddedEdges(square);
    expectAt({ e.left, e.top }, start, "the square's top-left is under the press");
    expectAt({ e.right, e.bottom }, start + QPoint(100, 100), "its bottom-right under the release");
    EXPECT_NEAR(e.right - e.left, 100 / c.zoom / pv->realZoom(), tolerance);
    EXPECT_NEAR(e.top - e.bottom, 100 / c.zoom / pv->realZoom(), tolerance);
    // The handles sit on its corners on screen.
    EXPECT_TRUE(handleNear(editor, onScreen(pv, { e.left, e.top }))) << "a handle on the top-left corner";
    EXPECT_TRUE(handleNear(editor, onScreen(pv, { e.right, e.bottom }))) << "a handle on the bottom-right corner";

    // A move follows the mouse to the pixel.
    drag(editor, start + QPoint(50, 50), start + QPoint(87, 73));
    e = paddedEdges(square);
    expectAt({ e.left, e.top }, start + QPoint(37, 23), "moved top-left");
    expectAt({ e.right, e.bottom }, start + QPoint(137, 123), "moved bottom-right");

    // A handle moves the side under it and leaves the others.
    QYLControlPoint *right = handleNear(editor, onScreen(pv, { e.right, (e.top + e.bottom) / 2 }));
    ASSERT_TRUE(right) << "a handle on the middle of the right side";
    dragHandle(right, QPointF(30, 0));
    Edges after = paddedEdges(square);
    expectAt({ after.right, after.top }, start + QPoint(167, 23), "the right side followed the handle");
    expectAt({ after.left, after.bottom }, start + QPoint(37, 123), "the left and bottom sides stayed");
    QYLControlPoint *bottom = handleNear(editor, onScreen(pv, { (after.left + after.right) / 2, after.bottom }));
    ASSERT_TRUE(bottom) << "a handle on the middle of the bottom side";
    dragHandle(bottom, QPointF(0, 20));
    after = paddedEdges(square);
    expectAt({ after.left, after.top }, start + QPoint(37, 23), "the top and left sides stayed");
    expectAt({ after.right, after.bottom }, start + QPoint(167, 143), "the bottom side followed the handle");

    // An ink stroke lands under the pointer, in the editor's strokes and on the page's
    // live ink layer alike: every point on the pointer's path (the pan begins once the
    // pointer has left its slop), the last under the release. Picking the pen commits
    // the square.
    v->toolBarDidCallActionAtIndex(3);
    processEvents(kBarsMs);
    EXPECT_TRUE(pv->page()->annotations().contains(square));
    auto *ink = qobject_cast<QYLInkAnnotationEditor *>(v->activeAnnotationEditor());
    ASSERT_TRUE(ink);
    const QPointF inkFrom = start + QPoint(10, 10), inkTo = start + QPoint(90, 50);
    drag(ink, inkFrom, inkTo);
    ASSERT_EQ(ink->pageView(), pv);
    ASSERT_EQ(ink->inkList().size(), 1);
    const QVariantList stroke = ink->inkList()[0].toList();
    ASSERT_GE(stroke.size(), 8);
    const QLineF path(inkFrom, inkTo);
    auto offPath = [&](QPointF page) {
        const QPointF p = onScreen(pv, page);
        const QPointF d = path.p2() - path.p1();
        const double along = QPointF::dotProduct(p - path.p1(), d) / QPointF::dotProduct(d, d);
        const double across = std::abs(d.x() * (p.y() - path.y1()) - d.y() * (p.x() - path.x1())) / path.length();
        return along < -1e-3 || along > 1 + 1e-3 ? 1e9 : across;
    };
    for (qsizetype i = 0; i + 1 < stroke.size(); i += 2)
        EXPECT_LT(offPath({ stroke[i].toDouble(), stroke[i + 1].toDouble() }), 0.5) << "stroke point " << i / 2;
    const QPointF first = onScreen(pv, { stroke[0].toDouble(), stroke[1].toDouble() });
    EXPECT_LT(QLineF(first, inkFrom).length(), 20) << "the stroke starts near the press";
    expectAt({ stroke[stroke.size() - 2].toDouble(), stroke.last().toDouble() }, inkTo, "and ends under the release");
    auto *layer = qobject_cast<QYLInkEditingOverlayLayer *>(pv->imageView()->editingLayer());
    ASSERT_TRUE(layer);
    ASSERT_EQ(layer->actionList().size(), 1);
    EXPECT_LT(offPath(layer->actionList()[0].first().pos()), 0.5) << "the live layer's stroke on the path too";
    expectAt(layer->actionList()[0].last().pos(), inkTo, "the live layer's stroke ends under the release");
    ink->doCancel(nullptr);
    processEvents();
}

} // namespace
