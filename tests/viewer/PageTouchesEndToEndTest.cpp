// End to end on an offscreen viewer with real mouse events: a click on blank paper toggles
// the tab strip, a double click on blank paper zooms the page to 5.0, a click on a square
// opens its editor.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/drawers/QYLAnnotationDrawers.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFAnnotation.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/GestureRecognizer.h"
#include "widgets/ViewGeometry.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace PdfFixtures;

namespace {

// Fixture that writes a PDF with one red square, opens it in a real viewer and keeps that viewer
// as the page view's delegate, so a test sees the whole way from mouse event to tab strip, zoom or
// editor. SetUp runs on real time and then stops the clock; after that the helpers move time on by
// hand.
class PageTouchesEndToEnd : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        QYLAnnotationDrawers::install();
        DocumentSpec spec;
        // The rectangle covers x 300 to 400 and y 400 to 500. So (350, 450) is its centre and
        // (500, 600) is outside it, and /NM lets the last test tell which annotation was opened.
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [300 400 400 500] /IC [1 0 0] /NM (sq) >>";
        const QString path = AppPaths::documents() + QStringLiteral("/e2e.pdf");
        ASSERT_TRUE(writePdf(path, spec));
        // Written before the viewer opens, so the layout is already chosen when the page views are
        // built.
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
        viewer = open(entityFor(path), nullptr, 0);
        ASSERT_TRUE(waitReady(viewer));
        // Until the window's first resize has settled the page views may be laid out anew.
        QPointer<QYLPDFPageView> seen;
        // Stable means two rounds in a row saw the same view; the first round cannot pass because
        // nothing has been seen yet. The QPointer turns null when its view is deleted, so a new
        // view at the old address is not mistaken for it.
        TestSupport::waitFor([&] {
            processEvents(250);
            QYLPDFPageView *now = viewer->currentPageView();
            const bool stable = now && now == seen.data();
            seen = now;
            return stable;
        }, 8000);
        pv = viewer->currentPageView();
        ASSERT_TRUE(pv);
        ASSERT_TRUE(TestSupport::waitFor([this] { QApplication::processEvents(); return pv->pageIsLoaded(); }, 8000));
        // Comes after the waits, since they need running time.
        Clock::setManual(true);
    }
    void TearDown() override
    {
        // An assertion that fails early in SetUp leaves the clock running, hence the test before
        // switching back.
        if (Clock::isManual()) Clock::setManual(false);
        ViewerFixture::TearDown();
        QYLDrawerFactory::setFactory({});
    }
    // QTest sends an event straight to the widget it is given, so the hit test is done here: page
    // point to window point, deepest child there, then that child's own coordinates.
    QWidget *widgetAt(const QPointF &pagePoint, QPoint *local) const
    {
        QWidget *window = pv->window();
        const QPoint inWindow = ViewGeometry::convertPoint(pv->convertPointFromPage(pagePoint), pv, window).toPoint();
        QWidget *w = window->childAt(inWindow);
        if (!w) w = window;
        *local = w->mapFrom(window, inWindow);
        return w;
    }
    void click(const QPointF &pagePoint)
    {
        QPoint at;
        QWidget *w = widgetAt(pagePoint, &at);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
        // Runs past the tap window, so two calls in a row count as two single taps and not as a
        // double tap.
        Clock::advance(TapGestureRecognizer::kTapWindowMs + 50);
        processEvents(50);
    }
    void doubleClick(const QPointF &pagePoint)
    {
        QPoint at;
        QWidget *w = widgetAt(pagePoint, &at);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
        // The gap has to stay shorter than the tap window for the two clicks to join into one
        // double tap.
        Clock::advance(100);
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
        // The zoom animates on the clock.
        for (int i = 0; i < 40; ++i) Clock::advance(20);
        processEvents(50);
    }

    RecordingViewer *viewer = nullptr;
    QYLPDFPageView *pv = nullptr;
};

} // namespace

TEST_F(PageTouchesEndToEnd, AClickOnBlankPaperTogglesTheTabStrip)
{
    QYLDocumentTabBarController *strip = tabs.data();
    ASSERT_TRUE(strip);
    // The test compares with the state it finds, so it does not depend on whether the strip starts
    // out hidden.
    const bool hidden = strip->isTabbarHiden();
    click(QPointF(500, 600));
    EXPECT_EQ(strip->isTabbarHiden(), !hidden);
    click(QPointF(500, 600));
    EXPECT_EQ(strip->isTabbarHiden(), hidden);
}

TEST_F(PageTouchesEndToEnd, ADoubleClickOnBlankPaperZoomsToFive)
{
    doubleClick(QPointF(500, 600));
    EXPECT_NEAR(pv->zoomScale(), 5.0, 1e-6);
    // The page point is converted afresh on each call, which matters here because the zoom has
    // moved where it lies on screen.
    doubleClick(QPointF(500, 600));
    EXPECT_NEAR(pv->zoomScale(), 1.0, 1e-6);
}

TEST_F(PageTouchesEndToEnd, AClickOnASquareOpensItsEditor)
{
    click(QPointF(350, 450));
    QYLAnnotationEditor *editor = viewer->activeAnnotationEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->annotation()->objectForKey(QStringLiteral("NM")).toString(), QStringLiteral("sq"));
    EXPECT_EQ(editor->editorState(), 1);
}
