// The web document viewer on the real web engine: a local page shows its folder's files
// only, runs no script, follows no link out of its folder or to other schemes; a text file
// shows its exact text and an office file an empty page with no download offered.
#include "QYLFakeHttpServer.h"
#include "TestSupport.h"
#include "panels/QYLDocumentTabBarController.h"
#include "panels/QYLWebDocumentView.h"
#include "panels/QYLWebDocumentViewController.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "store/QYLEntityFile.h"
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

class WebDocumentViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        AppPaths::ensureFolders();
        // The request log is shared by the whole program. Without clearing it, lines from an
        // earlier test could satisfy logHas().
        clearWebDocumentRequestLog();
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        new QVBoxLayout(window.get());
    }
    void TearDown() override
    {
        // The tab controller goes before the window that is its parent; were the window destroyed
        // first, it would delete the controller itself and the QPointer would be null here.
        delete tabs.data();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Opens the path in a new tab controller and returns its web view once the load has settled.
    // Null means that the selected document is no web document or has no real engine view, so
    // callers assert on the result before using it.
    QWebEngineView *open(const QString &path)
    {
        auto e = std::make_shared<QYLFileItem>(path, false);
        e->setDocumentType(1);
        tabs = new QYLDocumentTabBarController(e, window.get());
        window->layout()->addWidget(tabs);
        window->show();
        auto *web = qobject_cast<QYLWebDocumentViewController *>(tabs->selectedDocument());
        if (!web) return nullptr;
        auto *view = dynamic_cast<QWebEngineView *>(web->webView());
        if (!view) return nullptr;
        TestSupport::waitFor([&] { return !view->isVisible() || !view->page()->isLoading(); }, 1000);
        // A page that has not started yet is not loading either, so the URL must be valid as well.
        // A timeout is not reported here; the caller's own checks then fail.
        TestSupport::waitFor([&] { return !view->page()->isLoading() && view->page()->url().isValid(); }, 30000);
        QTest::qWait(500);
        return view;
    }
    // Returns the page's markup or its visible text. The engine hands over both through a
    // callback, so events run until it has come; after a timeout the string is empty.
    static QString page(QWebEngineView *view, bool html)
    {
        QString out;
        bool done = false;
        auto take = [&](const QString &s) { out = s; done = true; };
        if (html) view->page()->toHtml(take);
        else view->page()->toPlainText(take);
        TestSupport::waitFor([&] { return done; }, 10000);
        return out;
    }
    // Clicks a link of the page as the user would (the page's own script is off; this runs
    // in the application's world).
    static void clickLink(QWebEngineView *view, const QString &id)
    {
        view->page()->runJavaScript(QStringLiteral("document.getElementById('%1').click();").arg(id),
                                    QWebEngineScript::ApplicationWorld);
        // The navigation starts some time after the click. Testing isLoading() at once could find
        // the page idle before it had begun, so the pause comes first.
        QTest::qWait(1000);
        TestSupport::waitFor([&] { return !view->page()->isLoading(); }, 10000);
    }
    // A log line begins with the verdict and ends with the address asked for. Only the two ends
    // are compared, so a test need not know the full address in between.
    static bool logHas(const QString &prefix, const QString &tail)
    {
        for (const QString &line : webDocumentRequestLog())
            if (line.startsWith(prefix) && line.endsWith(tail)) return true;
        return false;
    }
    std::unique_ptr<QWidget> window;
    QPointer<QYLDocumentTabBarController> tabs;
};

TEST_F(WebDocumentViewerTest, ALocalPageReadsItsFolderOnlyAndRunsNoScript)
{
    // The page will lie in site/pages with sibling.png next to it, outside.html one level up in
    // site, and secret.png higher still in the documents folder. Only the sibling shares the
    // page's folder.
    const QString root = QDir(AppPaths::documents()).filePath(QStringLiteral("site"));
    QDir().mkpath(root + QStringLiteral("/pages"));
    const QString secret = QDir(AppPaths::documents()).filePath(QStringLiteral("secret.png"));
    // The content need not be a real image, because the test looks at whether the request was let
    // through and not at what was drawn.
    TestSupport::writeFile(secret, QByteArray("not an image"));
    TestSupport::writeFile(root + QStringLiteral("/outside.html"), QByteArray("<html><title>outside</title></html>"));
    QImage pixel(2, 2, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    pixel.save(root + QStringLiteral("/pages/sibling.png"));
    // A web site on the loopback: a local page may not reach it; a followed link to it loads
    // with its own resources.
    QYLFakeHttpServer server;
    ASSERT_NE(server.port(), 0);
    server.route("GET", QStringLiteral("/web.html"), [](const QYLFakeHttpRequest &) {
        QYLFakeHttpResponse r;
        r.headers = { { "Content-Type", "text/html" } };
        r.body = "<html><head><title>web</title></head><body><img src='/web.png'></body></html>";
        return r;
    });
    // An empty answer is enough for these two routes: only the server's record of the request
    // matters.
    server.route("GET", QStringLiteral("/web.png"), [](const QYLFakeHttpRequest &) { return QYLFakeHttpResponse(); });
    server.route("GET", QStringLiteral("/leak"), [](const QYLFakeHttpRequest &) { return QYLFakeHttpResponse(); });
    // Both ways of reaching the server use the same path with a different query, ?img for the
    // image and ?script for the fetch, so the request log can tell them apart.
    const QByteArray leak = server.url(QStringLiteral("/leak")).toEncoded();
    const QByteArray html = "<html><head><title>original</title></head><body>"
                            "<img src='sibling.png'><img src='" + QUrl::fromLocalFile(secret).toEncoded() + "'>"
                            "<img src='" + leak + "?img'>"
                            "<script>document.title='changed'; fetch('" + QUrl::fromLocalFile(secret).toEncoded() + "');"
                            "fetch('" + leak + "?script');</script>"
                            "<a id='out' href='../outside.html'>out</a> <a id='custom' href='folivex-test:run'>custom</a>"
                            " <a id='web' href='" + server.url(QStringLiteral("/web.html")).toEncoded() + "'>web</a>"
                            "</body></html>";
    const QString pagePath = root + QStringLiteral("/pages/page.html");
    TestSupport::writeFile(pagePath, html);
    QWebEngineView *view = open(pagePath);
    ASSERT_TRUE(view);
    // The allowed sibling also shows that the page asked for its images and that they were logged,
    // which gives the checks for blocked requests their weight.
    EXPECT_TRUE(logHas(QStringLiteral("allowed"), QStringLiteral("sibling.png")));
    EXPECT_TRUE(logHas(QStringLiteral("blocked"), QStringLiteral("secret.png")));
    // The script's first statement sets the title to \"changed\", so the old title shows that not
    // even that statement ran.
    EXPECT_EQ(view->title(), QStringLiteral("original")) << "no script ran";
    EXPECT_TRUE(logHas(QStringLiteral("blocked"), QStringLiteral("/leak?img")));
    // The log gives the viewer's own verdict; the server's empty record confirms from the other
    // end that no request got there.
    EXPECT_TRUE(server.log(QStringLiteral("/leak")).isEmpty()) << "nothing of the local page reached the web";
    // The links: the custom scheme goes nowhere and the page outside the folder is blocked.
    clickLink(view, QStringLiteral("custom"));
    EXPECT_TRUE(view->url().toLocalFile().endsWith(QStringLiteral("page.html"))) << "the custom-scheme link goes nowhere";
    clickLink(view, QStringLiteral("out"));
    EXPECT_TRUE(logHas(QStringLiteral("blocked"), QStringLiteral("outside.html")));
    // Both the title and the address are checked: the blocked page must not show, and the view
    // must still be on the page it came from.
    EXPECT_NE(view->title(), QStringLiteral("outside"));
    EXPECT_TRUE(view->url().toLocalFile().endsWith(QStringLiteral("page.html")));
    // A followed web link loads, with the site's own resources, and back returns.
    clickLink(view, QStringLiteral("web"));
    ASSERT_TRUE(TestSupport::waitFor([&] { return view->title() == QStringLiteral("web"); }, 10000));
    // The image request shows that the ban on the web holds for the local page alone; a page
    // loaded from the site may fetch its own files.
    EXPECT_TRUE(TestSupport::waitFor([&] { return !server.log(QStringLiteral("/web.png")).isEmpty(); }, 5000));
    EXPECT_TRUE(tabs->goBackButton()->isEnabled());
    QTest::mouseClick(tabs->goBackButton(), Qt::LeftButton);
    EXPECT_TRUE(TestSupport::waitFor([&] { return view->url().toLocalFile().endsWith(QStringLiteral("page.html")); }, 10000));
    // Checked again because going back shows the local page once more, which could have sent its
    // requests anew.
    EXPECT_TRUE(server.log(QStringLiteral("/leak")).isEmpty());
}

TEST_F(WebDocumentViewerTest, ACFileShowsItsTextAndADocxAnEmptyPage)
{
    const QString c = QDir(AppPaths::documents()).filePath(QStringLiteral("main.c"));
    // The source holds angle brackets and tags on purpose. Read as HTML, <stdio.h> and <b> would
    // vanish from the visible text; only an escaped or plain text view gives them back unchanged.
    const QByteArray source = "#include <stdio.h>\nint main(void) { printf(\"<b>hi</b>\\n\"); return 0; }\n";
    TestSupport::writeFile(c, source);
    QWebEngineView *view = open(c);
    ASSERT_TRUE(view);
    // Both sides are trimmed, because the final line break need not survive the way through the
    // page.
    EXPECT_EQ(page(view, false).trimmed(), QString::fromUtf8(source).trimmed());
    // SetUp() ran only once for this test, so the first controller and the stored tab list are
    // removed by hand before the second file is opened.
    delete tabs.data();
    UserDefaults::standard().removeObject(QStringLiteral("RecentOpenTabsArray"));
    const QString docx = QDir(AppPaths::documents()).filePath(QStringLiteral("report.docx"));
    TestSupport::writeFile(docx, QByteArray("PK\x03\x04 not really"));
    view = open(docx);
    ASSERT_TRUE(view);
    // The view exists but shows no text: the file's raw bytes must not appear on the page.
    EXPECT_TRUE(page(view, false).trimmed().isEmpty());
}
}
