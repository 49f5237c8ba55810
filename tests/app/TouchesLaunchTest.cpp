// Page touches in the launched application, with real events: a right click on a word of a
// library document selects it with its handles and menu, and "Highlight" leaves a highlight
// over it; a click on a link offers its menu and "Go to page 4" goes there.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLTextThumb.h"
#include "widgets/BBMenuItem.h"
#include "widgets/ViewGeometry.h"

#include <QAbstractButton>
#include <QDir>
#include <QListWidget>
#include <QTest>

// Puts a small PDF in the library, opens it from the home screen and sends mouse events to
// whichever widget lies over a chosen page point. Each test calls launch() and then
// openDocument(), whose page view may be null and is asserted first. widgetAt turns page
// coordinates into a widget and a point local to it. Results are read from the page's selection
// and annotations, from the menu buttons and from the viewer's current page.
class TouchesLaunchTest : public LaunchFixture {
protected:
    // Opens a five-page library document whose first page has a line of text and a link to page 4.
    QYLPDFPageView *openDocument()
    {
        PdfFixtures::DocumentSpec spec;
        spec.pages[0].content = PdfFixtures::textContent({ PdfFixtures::TextRun { 72, 700, 20, "Hello brave new world" } });
        // The rectangle is left, bottom, right, top in page units, so its centre is (350, 620),
        // the point the link test clicks. The destination counts pages from zero: 3 is the page
        // the menu calls 4.
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Link /Rect [300 600 400 640] /Border [0 0 0] /Dest [3 /Fit] >>";
        for (int i = 0; i < 4; ++i) spec.pages << PdfFixtures::PageSpec();
        const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Touches.pdf"));
        // ASSERT_TRUE returns without a value, so it cannot stand in a function that returns a
        // pointer; a failed write is recorded here and the run goes on.
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        if (!openFromHome(QStringLiteral("Touches.pdf"))) return nullptr;
        return settledPageView();
    }
    static QWidget *widgetAt(QYLPDFPageView *pv, const QPointF &pagePoint, QPoint *local)
    {
        QWidget *window = pv->window();
        const QPoint inWindow = ViewGeometry::convertPoint(pv->convertPointFromPage(pagePoint), pv, window).toPoint();
        // QTest delivers to the widget it is given without hit testing, so the child lying at that
        // point has to be found first. childAt gives null where there is no child, and the window
        // itself then takes the click.
        QWidget *w = window->childAt(inWindow);
        if (!w) w = window;
        *local = w->mapFrom(window, inWindow);
        return w;
    }
};

TEST_F(TouchesLaunchTest, ARightClickSelectsAWordAndHighlightMarksIt)
{
    launch();
    QYLPDFPageView *pv = openDocument();
    ASSERT_TRUE(pv);
    const QYLPDFPagePtr page = pv->page();
    QPoint at;
    QWidget *w = widgetAt(pv, QPointF(145, 707), &at);
    QTest::mouseClick(w, Qt::RightButton, Qt::NoModifier, at);
    processEvents(100);
    EXPECT_EQ(page->extractSelectionText().simplified(), QStringLiteral("brave"));
    ASSERT_TRUE(pv->startThumb() && pv->endThumb());
    EXPECT_TRUE(pv->startThumb()->isVisible());
    EXPECT_TRUE(pv->endThumb()->isVisible());
    QAbstractButton *highlight = menuButton(QStringLiteral("Highlight"));
    ASSERT_TRUE(highlight);
    // The link is already an annotation of this page, so the test compares counts instead of
    // expecting exactly one.
    const qsizetype before = page->annotations().size();
    QTest::mouseClick(highlight, Qt::LeftButton);
    processEvents(200);
    ASSERT_EQ(page->annotations().size(), before + 1);
    const QYLPDFAnnotationPtr markup = page->annotations().last();
    EXPECT_EQ(markup->subtypeName(), QStringLiteral("Highlight"));
    EXPECT_EQ(markup->objectForKey(QStringLiteral("Contents")).toString().simplified(), QStringLiteral("brave"));
    EXPECT_FALSE(page->hasSelection());
    EXPECT_TRUE(page->markupAnnotations().contains(markup));
}

TEST_F(TouchesLaunchTest, AClickOnALinkOffersGoToPageFourWhichGoesThere)
{
    launch();
    QYLPDFPageView *pv = openDocument();
    ASSERT_TRUE(pv);
    QPoint at;
    QWidget *w = widgetAt(pv, QPointF(350, 620), &at);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
    QAbstractButton *go = nullptr;
    // The condition also stores the button in go, so the pointer is set once the wait succeeds.
    ASSERT_TRUE(TestSupport::waitFor([&] { return (go = menuButton(QStringLiteral("Go to page 4"))) != nullptr; }, 3000));
    EXPECT_TRUE(menuButton(QStringLiteral("Edit Link")));
    QTest::mouseClick(go, Qt::LeftButton);
    EXPECT_TRUE(TestSupport::waitFor([&] { return openedViewer()->currentPage() == 3; }, 5000));
}
