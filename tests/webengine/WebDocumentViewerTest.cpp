// The web document viewer on the real web engine: a local page shows its folder's files
// only, runs no script, follows no link out of its folder or to other schemes; a text file
// shows its exact text and an office file an empty page with no download offered.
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
        clearWebDocumentRequestLog();
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        new QVBoxLayout(window.get());
    }
    void TearDown() override
    {
        delete tabs.data();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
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
        TestSupport::waitFor([&] { return !view->page()->isLoading() && view->page()->url().isValid(); }, 30000);
        QTest::qWait(500);
        return view;
    }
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
    const QString root = QDir(AppPaths::documents()).filePath(QStringLiteral("site"));
    QDir().mkpath(root + QStringLiteral("/pages"));
    const QString secret = QDir(AppPaths::documents()).filePath(QStringLiteral("secret.png"));
    TestSupport::writeFile(secret, QByteArray("not an image"));
    TestSupport::writeFile(root + QStringLiteral("/outside.html"), QByteArray("<html><title>outside</title></html>"));
    QImage pixel(2, 2, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    pixel.save(root + QStringLiteral("/pages/sibling.png"));
    const QByteArray html = "<html><head><title>original</title></head><body>"
                            "<img src='sibling.png'><img src='" + QUrl::fromLocalFile(secret).toEncoded() + "'>"
                            "<script>document.title='changed'; fetch('" + QUrl::fromLocalFile(secret).toEncoded() + "');</script>"
                            "<a id='out' href='../outside.html'>out</a> <a id='custom' href='folivex-test:run'>custom</a>"
                            "</body></html>";
    const QString pagePath = root + QStringLiteral("/pages/page.html");
    TestSupport::writeFile(pagePath, html);
    QWebEngineView *view = open(pagePath);
    ASSERT_TRUE(view);
    EXPECT_TRUE(logHas(QStringLiteral("allowed"), QStringLiteral("sibling.png")));
    EXPECT_TRUE(logHas(QStringLiteral("blocked"), QStringLiteral("secret.png")));
    EXPECT_EQ(view->title(), QStringLiteral("original")) << "no script ran";
    // The links: the custom scheme goes nowhere and the page outside the folder is blocked.
    view->load(QUrl(QStringLiteral("folivex-test:run")));
    QTest::qWait(500);
    EXPECT_TRUE(view->url().toLocalFile().endsWith(QStringLiteral("page.html"))) << "the custom-scheme link goes nowhere";
    view->load(QUrl::fromLocalFile(root + QStringLiteral("/outside.html")));
    QTest::qWait(1000);
    EXPECT_TRUE(logHas(QStringLiteral("blocked"), QStringLiteral("outside.html")));
    EXPECT_NE(view->title(), QStringLiteral("outside"));
}

TEST_F(WebDocumentViewerTest, ACFileShowsItsTextAndADocxAnEmptyPage)
{
    const QString c = QDir(AppPaths::documents()).filePath(QStringLiteral("main.c"));
    const QByteArray source = "#include <stdio.h>\nint main(void) { printf(\"<b>hi</b>\\n\"); return 0; }\n";
    TestSupport::writeFile(c, source);
    QWebEngineView *view = open(c);
    ASSERT_TRUE(view);
    EXPECT_EQ(page(view, false).trimmed(), QString::fromUtf8(source).trimmed());
    delete tabs.data();
    UserDefaults::standard().removeObject(QStringLiteral("RecentOpenTabsArray"));
    const QString docx = QDir(AppPaths::documents()).filePath(QStringLiteral("report.docx"));
    TestSupport::writeFile(docx, QByteArray("PK\x03\x04 not really"));
    view = open(docx);
    ASSERT_TRUE(view);
    EXPECT_TRUE(page(view, false).trimmed().isEmpty());
}
}
