// Ink annotations of a file show smoothed on its page in the launched application: a pen
// stroke, a variable-width stroke and a highlighter that multiplies with the page.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "foundation/QYLOperationQueue.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLHomeViewController.h"
#include "platform/AppPaths.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include <QDir>
#include <QTest>

namespace {
class InkLaunchTest : public LaunchFixture {};
}

TEST_F(InkLaunchTest, PenVariableWidthAndHighlighterInksShowOnTheOpenedPage)
{
    launch();
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec()
                       .withSize({ 300, 300 })
                       .withContent("0 0 0 rg 145 140 20 20 re f")
                       .withAnnotation("<< /Type /Annot /Subtype /Ink /Rect [0 0 300 300] /C [0 0 1] /BS << /W 4 >> "
                                       "/InkList [[20 40 60 80 100 40 140 80]] >>")
                       .withAnnotation("<< /Type /Annot /Subtype /Ink /Rect [0 0 300 300] /C [0 0 1] /BS << /W 4 >> "
                                       "/InkList [[20 200 60 240 100 200 140 240]] /InkWidthList [[2 2 2 2]] >>")
                       .withAnnotation("<< /Type /Annot /Subtype /Ink /Rect [0 0 300 300] /C [1 1 0] /BS << /W 12 >> "
                                       "/InkList [[120 150 150 150 180 150]] /InkHighlighter true >>") };
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Inks.pdf"));
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    QYLHomeViewController *home = delegate->homeVC();
    ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible(); }));
    ASSERT_TRUE(openFromHome(QStringLiteral("Inks.pdf")));
    QYLPDFDocumentController *v = openedViewer();
    QYLPDFPageView *page = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] {
        page = v->pageViewForPageNumber(0);
        return page && page->pageIsLoaded() && v->renderQueue()->operationCount() == 0 && !page->isRenderingInBackground();
    }, 15000));
    QYLFlipNavigationController *flip = QYLFlipNavigationController::of(home);
    ASSERT_TRUE(TestSupport::waitFor([&] { return flip && !flip->isAnimating(); }, 10000));
    processEvents(200);

    QWidget *top = v->window();
    const QImage grab = top->grab().toImage();
    const auto at = [&](double x, double y) {
        return grab.pixelColor(ViewGeometry::convertPoint(page->convertPointFromPage(QPointF(x, y)), page, top).toPoint());
    };
    const auto isBlue = [](const QColor &c) { return c.blue() > 180 && c.red() < 90 && c.green() < 90; };
    EXPECT_TRUE(isBlue(at(40, 60))) << "the pen stroke, through its first piece";
    EXPECT_TRUE(isBlue(at(60, 229))) << "the variable-width stroke";
    const QColor yellow = at(130, 150);
    EXPECT_TRUE(yellow.red() > 200 && yellow.green() > 200 && yellow.blue() < 90) << "the highlighter over white";
    const QColor dark = at(155, 150);
    EXPECT_TRUE(dark.red() < 60 && dark.green() < 60 && dark.blue() < 60) << "the highlighter multiplied over black";
    const QColor blank = at(250, 60);
    EXPECT_TRUE(blank.red() > 230 && blank.green() > 230 && blank.blue() > 230) << "paper away from the strokes";
}
