// Links and signatures in the launched application, with real events: a web link opens the
// in-app browser (asked to load; no web view is made here), a file link opens the linked
// library file in the viewer, and a held press on blank paper offers the signatures and
// handwriting, after which a saved signature is placed by the next click.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "frame/QYLWebBrowserController.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "tools/QYLSignatureController.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/GestureRecognizer.h"
#include "widgets/ViewGeometry.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

// Drives the viewer of the launched application with mouse events at points given in page
// coordinates, then checks which menu, screen or document comes of it. openDocument writes two
// linked PDF files and opens the first; widgetAt turns a page point into a widget and a position
// inside it, and clickAt sends the click there. Both tests ask stablePageView for the page view
// again once a screen has come and gone, before they use it further. SetUp turns web views off and
// diverts external addresses into a list; TearDown undoes both, because these switches belong to
// the classes and would reach later tests.
class LinksLaunchTest : public LaunchFixture {
protected:
    void SetUp() override
    {
        LaunchFixture::SetUp();
        QYLWebBrowserController::setWebViewsEnabled(false);
        // The handler notes the address and returns true without opening anything. The web link
        // test later expects the list to be empty, which shows that the link stayed inside the
        // application.
        QYLPDFDocumentController::setExternalUrlHandler([this](const QUrl &url) {
            external << url.toString();
            return true;
        });
    }
    void TearDown() override
    {
        // The handler holds a pointer to this fixture, so it is cleared before the fixture goes
        // away.
        QYLPDFDocumentController::setExternalUrlHandler({});
        QYLWebBrowserController::setWebViewsEnabled(true);
        LaunchFixture::TearDown();
    }
    // A library document with a web link and a link to the library file "Other.pdf" beside it.
    QYLPDFPageView *openDocument()
    {
        PdfFixtures::DocumentSpec spec;
        // The rectangle spans x 300 to 400 and y 600 to 640 in page units, so the test clicks its
        // centre at (350, 620). The second link lies 100 units away, with its centre at (350,
        // 520).
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Link /Rect [300 600 400 640] /Border [0 0 0] "
                                     "/A << /S /URI /URI (https://x.example/page) >> >>";
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Link /Rect [300 500 400 540] /Border [0 0 0] "
                                     "/A << /S /GoToR /F (./Other.pdf) /D [0 /Fit] >> >>";
        const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Links.pdf"));
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        EXPECT_TRUE(PdfFixtures::writePdf(QDir(AppPaths::documents()).filePath(QStringLiteral("Other.pdf")), PdfFixtures::DocumentSpec()));
        if (!openFromHome(QStringLiteral("Links.pdf"))) return nullptr;
        return stablePageView();
    }
    QYLPDFPageView *stablePageView() { return settledPageView(); }
    // QTest sends an event straight to the widget it is given, so the receiver has to be found
    // first. The page point is converted to the view, then to the window; childAt picks the child
    // there, or gives null where there is none, and then the window itself is taken. The position
    // is handed back in that widget's own coordinates.
    static QWidget *widgetAt(QYLPDFPageView *pv, const QPointF &pagePoint, QPoint *local)
    {
        QWidget *window = pv->window();
        const QPoint inWindow = ViewGeometry::convertPoint(pv->convertPointFromPage(pagePoint), pv, window).toPoint();
        QWidget *w = window->childAt(inWindow);
        if (!w) w = window;
        *local = w->mapFrom(window, inWindow);
        return w;
    }
    // Gives an empty list when there is no menu or it is hidden. Buttons that exist but are not
    // shown are skipped, so the result is what a user could read.
    static QStringList menuTitles()
    {
        QStringList out;
        QYLEditMenuPanel *panel = QYLEditMenu::sharedMenuController().menu();
        if (!panel || !panel->isVisible()) return out;
        for (QAbstractButton *b : panel->findChildren<QAbstractButton *>())
            if (b->isVisible()) out << b->text();
        return out;
    }
    void clickAt(QYLPDFPageView *pv, const QPointF &pagePoint)
    {
        QPoint at;
        QWidget *w = widgetAt(pv, pagePoint, &at);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
    }
    QStringList external;
};

TEST_F(LinksLaunchTest, AWebLinkOpensTheInAppBrowserAndAFileLinkOpensTheLibraryFile)
{
    launch();
    QYLPDFPageView *pv = openDocument();
    ASSERT_TRUE(pv);
    // The screens it presents go on the navigation stack over the tab container.
    QPointer<QYLPDFDocumentController> v = openedViewer();
    QPointer<QYLDocumentTabBarController> tabs = delegate->homeVC()->documentTabBarController();
    clickAt(pv, QPointF(350, 620));
    QAbstractButton *open = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (open = menuButton(QStringLiteral("Open Link"))) != nullptr; }, 3000));
    QTest::mouseClick(open, Qt::LeftButton);
    processEvents(100);
    ASSERT_TRUE(v);
    QYLWebBrowserController *browser = v->webBrowser();
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->requestedUrl(), QUrl(QStringLiteral("https://x.example/page")));
    // SetUp turned web views off, so the address the browser was asked for is checked instead of a
    // loaded page.
    EXPECT_FALSE(browser->webView());
    EXPECT_TRUE(external.isEmpty());
    QTest::mouseClick(browser->findChild<QPushButton *>(QStringLiteral("WebBrowserDone")), Qt::LeftButton);
    processEvents(300);
    ASSERT_TRUE(tabs);
    EXPECT_FALSE(tabs->presentedViewController());
    EXPECT_EQ(openedViewer(), v.data());

    pv = stablePageView();
    ASSERT_TRUE(pv);
    clickAt(pv, QPointF(350, 520));
    ASSERT_TRUE(TestSupport::waitFor([&] { return (open = menuButton(QStringLiteral("Open: ./Other.pdf"))) != nullptr; }, 3000));
    QTest::mouseClick(open, Qt::LeftButton);
    // The canonical path has symbolic links and "." parts resolved, so it can be compared as text
    // with the path of the opened file.
    const QString other = QFileInfo(QDir(AppPaths::documents()).filePath(QStringLiteral("Other.pdf"))).canonicalFilePath();
    EXPECT_TRUE(TestSupport::waitFor([&] {
        return openedViewer() && openedViewer()->file() && openedViewer()->file()->path() == other && openedViewer()->isDocumentReady();
    }, 15000));
}

TEST_F(LinksLaunchTest, AHeldPressOnBlankPaperOffersSignaturesAndASavedSignatureIsPlacedByTheNextClick)
{
    launch();
    QYLPDFPageView *pv = openDocument();
    ASSERT_TRUE(pv);
    QPointer<QYLPDFDocumentController> v = openedViewer();
    QPoint at;
    QWidget *w = widgetAt(pv, QPointF(150, 300), &at);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
    // The event loop has to run while the button is down, for the press to be timed. The extra 200
    // ms take the hold clearly past the recogniser's minimum before the release.
    processEvents(pv->longPressRecogniser()->minimumPressDurationMs() + 200);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(TestSupport::waitFor([&] { return menuButton(QStringLiteral("Handwrite")) != nullptr; }, 3000));
    EXPECT_EQ(menuTitles(), (QStringList { "Signature", "Custom Signature", "Handwrite" }));

    // No signature is stored yet: "Signature" asks for one; once saved it is placed at the
    // pressed point.
    QTest::mouseClick(menuButton(QStringLiteral("Signature")), Qt::LeftButton);
    processEvents(100);
    ASSERT_TRUE(v);
    QYLSignatureController *screen = v->signatureController();
    ASSERT_TRUE(screen);
    QTest::mousePress(screen->pad(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 40));
    // Draws a zigzag: i = 1 gives (50, 70), i = 2 gives (80, 40), and i = 5 ends at (170, 70).
    for (int i = 1; i <= 5; ++i) QTest::mouseMove(screen->pad(), QPoint(20 + i * 30, 40 + (i % 2) * 30));
    QTest::mouseRelease(screen->pad(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 60));
    QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("SignatureSave")), Qt::LeftButton);
    processEvents(200);
    auto signatures = [](const QYLPDFPagePtr &page) {
        // Counts the annotations that carry a valid "InkSignature" value, so the count goes from 1
        // to 2 when the second signature is placed.
        qsizetype n = 0;
        for (const QYLPDFAnnotationPtr &a : page->annotations())
            if (a->objectForKey(QStringLiteral("InkSignature")).isValid()) ++n;
        return n;
    };
    pv = stablePageView();
    ASSERT_TRUE(pv);
    EXPECT_EQ(signatures(pv->page()), 1);
    if (QYLAnnotationEditor *e = openedViewer()->activeAnnotationEditor()) e->doDone(nullptr);
    processEvents(200);

    // The signature tool with a stored signature waits for the next click, which places it.
    openedViewer()->toolBarDidCallActionAtIndex(12);
    EXPECT_EQ(openedViewer()->waitState(), 1);
    pv = stablePageView();
    clickAt(pv, QPointF(200, 700));
    EXPECT_TRUE(TestSupport::waitFor([&] { return signatures(pv->page()) == 2; }, 3000));
    EXPECT_EQ(openedViewer()->waitState(), 0);
}
