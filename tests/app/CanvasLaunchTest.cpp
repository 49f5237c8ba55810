// An opened document shows its pages in the launched application, in the page-turning layout
// the settings name when it is opened.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "foundation/QYLOperationQueue.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFDocument.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QToolButton>

namespace {
// Opens one three-page document under each of the page-turning layouts 1, 2 and 3 within a single
// launch, and judges the display by a pixel of the grabbed window. The setting is written before
// each opening, and every pass ends back in the library, because the next one opens the document
// from there.
class CanvasLaunchTest : public LaunchFixture {};
}

TEST_F(CanvasLaunchTest, EachPageTurningLayoutShowsPageOneOfTheNextDocumentOpened)
{
    launch();
    PdfFixtures::DocumentSpec spec;
    // Cleared so that the file has exactly three pages, one for each colour.
    spec.pages.clear();
    static const char *colours[] = { "1 0 0", "0 0.6 0", "0 0 1" };
    for (const char *c : colours) spec.pages << PdfFixtures::PageSpec().withContent(QByteArray(c) + " rg 100 500 200 150 re f");
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Boxes.pdf"));
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    QYLHomeViewController *home = delegate->homeVC();
    for (int layout : { 1, 2, 3 }) {
        SCOPED_TRACE(layout);
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), layout);
        ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible(); }));
        ASSERT_TRUE(openFromHome(QStringLiteral("Boxes.pdf")));
        QYLPDFDocumentController *v = openedViewer();
        EXPECT_EQ(v->pageTurningType(), layout);
        QYLPDFPageView *page = nullptr;
        ASSERT_TRUE(TestSupport::waitFor([&] {
            page = v->pageViewForPageNumber(0);
            // A loaded page may still have rendering queued, so the queue must be empty as well
            // before the window is grabbed.
            return page && page->pageIsLoaded() && v->renderQueue()->operationCount() == 0;
        }, 15000));
        // The flip to the viewer has ended.
        QYLFlipNavigationController *flip = QYLFlipNavigationController::of(home);
        ASSERT_TRUE(TestSupport::waitFor([&] { return flip && !flip->isAnimating(); }, 10000));
        processEvents(100);
        QWidget *top = v->window();
        // The box spans x 100 to 300 and y 500 to 650 in page points, so (200, 575) is its centre,
        // well away from any blurred edge. It is converted from page to page view and then to the
        // window, which is what gets grabbed.
        const QPoint box = ViewGeometry::convertPoint(page->convertPointFromPage(QPointF(200, 575)), page, top).toPoint();
        const QColor c = top->grab().toImage().pixelColor(box);
        // White paper fails the green and blue limits, and the green and blue boxes of pages 2 and
        // 3 fail the red one, so only page 1's box passes.
        EXPECT_GT(c.red(), 200) << "page 1's red box";
        EXPECT_LT(c.green(), 60);
        EXPECT_LT(c.blue(), 60);
        QTest::mouseClick(v->libraryButton(), Qt::LeftButton);
        // The flip back must have ended too, or the next pass would open the document in the
        // middle of an animation.
        ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible() && !QYLFlipNavigationController::of(home)->isAnimating(); }, 10000));
        processEvents(100);
    }
}
