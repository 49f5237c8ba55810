// From the library on the real web engine: a text file and an HTML file become web tabs; the
// text shows as it is, a click on the page toggles full screen 0.4 s later, and a followed
// link enables the back item, which returns.
#include "LaunchTestSupport.h"
#include "TestSupport.h"
#include "library/QYLFileViewController.h"
#include "library/QYLHomeViewController.h"
#include "panels/QYLDocumentTabBarController.h"
#include "panels/QYLWebDocumentViewController.h"
#include "platform/AppPaths.h"
#include <QDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

class WebTabsEngineLaunchTest : public LaunchFixture {
protected:
    // Looked up anew on each call, so a test does not hold on to a pointer across an opening or a
    // change of tab.
    QYLDocumentTabBarController *tabs() const { return delegate->homeVC()->documentTabBarController(); }
    // Gives the engine view of the selected tab, or null when there are no tabs, the tab holds
    // another kind of document or its view is not the real engine's.
    QWebEngineView *view() const
    {
        auto *web = tabs() ? qobject_cast<QYLWebDocumentViewController *>(tabs()->selectedDocument()) : nullptr;
        return web ? dynamic_cast<QWebEngineView *>(web->webView()) : nullptr;
    }
    // Opens a file as a user would from the keyboard: it makes the file's row current and presses
    // Return. False means that the row or its tab never appeared in time.
    bool openNamed(const QString &name)
    {
        QYLFileViewController *browser = delegate->homeVC()->visibleBrowser(QYLHomeViewController::LibraryTab);
        // The files are written while the program runs, so the list may not know them yet; a
        // negative row means not listed.
        if (!TestSupport::waitFor([&] { return browser->model()->rowOfName(name) >= 0; })) return false;
        browser->collectionView()->setCurrentIndex(browser->model()->index(browser->model()->rowOfName(name)));
        // The key press should find the list focused, with the wanted row already current.
        browser->collectionView()->setFocus();
        QTest::keyClick(browser->collectionView(), Qt::Key_Return);
        // Matching the file name matters from the second file on, when the earlier tab still
        // satisfies the other conditions. Ending with view() means that the code below may use it
        // without a null check.
        if (!TestSupport::waitFor([&] {
                return tabs() && tabs()->selectedDocument() && tabs()->selectedDocument()->file() &&
                       tabs()->selectedDocument()->file()->fileName() == name && view();
            }, 15000))
            return false;
        TestSupport::waitFor([&] { return !view()->page()->isLoading() && view()->page()->url().isValid(); }, 30000);
        QTest::qWait(500);
        return true;
    }
    // The engine delivers the text through a callback, so events run until it has come or ten
    // seconds are over; in the latter case the string is empty.
    static QString text(QWebEngineView *view)
    {
        QString out;
        bool done = false;
        view->page()->toPlainText([&](const QString &s) { out = s; done = true; });
        TestSupport::waitFor([&] { return done; }, 10000);
        return out;
    }
};

TEST_F(WebTabsEngineLaunchTest, TextAndHtmlOpenAsWebTabsThatToggleFullScreenAndFollowLinks)
{
    launch();
    const QString docs = AppPaths::documents();
    TestSupport::writeFile(QDir(docs).filePath(QStringLiteral("notes.txt")), QByteArray("Some <b>notes</b>\n"));
    TestSupport::writeFile(QDir(docs).filePath(QStringLiteral("page.html")),
                           QByteArray("<html><head><title>first</title></head><body style='height:2000px'>"
                                      "<a id='next' href='next.html'>next</a></body></html>"));
    TestSupport::writeFile(QDir(docs).filePath(QStringLiteral("next.html")),
                           QByteArray("<html><head><title>second</title></head><body>second</body></html>"));
    ASSERT_TRUE(TestSupport::waitFor([&] { return delegate->homeVC()->isVisible(); }));

    ASSERT_TRUE(openNamed(QStringLiteral("notes.txt")));
    // The tags must be readable as characters, which shows that the file was not taken for HTML.
    EXPECT_EQ(text(view()).trimmed(), QStringLiteral("Some <b>notes</b>"));
    EXPECT_FALSE(tabs()->goBackButton()->isEnabled());
    // The view's top left corner is expressed in the tab controller's coordinates, so its y can be
    // compared with the bar's height directly.
    EXPECT_GE(view()->mapTo(tabs(), QPoint(0, 0)).y(), int(tabs()->tabBarHeight())) << "the page lies below the bar";
    // A click on the page (on the view's focus proxy, where the engine takes input).
    QWidget *proxy = view()->focusProxy() ? view()->focusProxy() : view();
    QTest::mouseClick(proxy, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    // Directly after the click the bar must still be there, because the toggle is delayed. Only
    // then is the change awaited.
    EXPECT_FALSE(tabs()->isTabbarHiden());
    ASSERT_TRUE(TestSupport::waitFor([&] { return tabs()->isTabbarHiden(); }, 3000));
    // The focus proxy is fetched again in case the engine has replaced it since the first click.
    proxy = view()->focusProxy() ? view()->focusProxy() : view();
    QTest::mouseClick(proxy, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    ASSERT_TRUE(TestSupport::waitFor([&] { return !tabs()->isTabbarHiden(); }, 3000));

    // The HTML file: a followed link enables the back item, which returns.
    ASSERT_TRUE(openNamed(QStringLiteral("page.html")));
    EXPECT_EQ(view()->title(), QStringLiteral("first"));
    // The click comes from a script in the application's own world, so no mouse event reaches the
    // view and the link's position on the page does not matter.
    view()->page()->runJavaScript(QStringLiteral("document.getElementById('next').click();"), QWebEngineScript::ApplicationWorld);
    ASSERT_TRUE(TestSupport::waitFor([&] { return view()->title() == QStringLiteral("second"); }, 10000));
    // The title and the button are awaited separately, since the button may be updated a little
    // after the new title.
    ASSERT_TRUE(TestSupport::waitFor([&] { return tabs()->goBackButton()->isEnabled(); }, 5000));
    // Longer than the 0.4 s delay of the toggle, so a toggle wrongly set off by the link would
    // have taken effect before the next check.
    QTest::qWait(500);
    EXPECT_FALSE(tabs()->isTabbarHiden()) << "following a link is no toggle";
    QTest::mouseClick(tabs()->goBackButton(), Qt::LeftButton);
    EXPECT_TRUE(TestSupport::waitFor([&] { return view()->title() == QStringLiteral("first"); }, 10000));
    // The forward item can be enabled only after a step back, so it confirms that the return went
    // through the history instead of loading the first page anew.
    EXPECT_TRUE(TestSupport::waitFor([&] { return tabs()->goForwardButton()->isEnabled(); }, 5000));
}
}
