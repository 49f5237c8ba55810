/*
 * Shows the about screen and the pager as real widgets, clicks and drags in them, and checks what
 * they display, open and report; the HTML info screen is asked only for what it would load and
 * when it closes. The device profile, the user defaults, the rating prompt and the URL handler are
 * shared by the whole process, so tests put them in a known state first and undo changes that
 * could reach later tests. The pager tests share a fixture whose pages write their appearance
 * calls to one log.
 */
#include "TestSupport.h"
#include "frame/QYLHtmlInfoViewController.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLSidePanelController.h"
#include "frame/QYLPageControl.h"
#include "frame/QYLPagerViewController.h"
#include "frame/QYLSettingAboutViewController.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLHostedServices.h"
#include "platform/UserDefaults.h"
#include <QCoreApplication>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// Takes the URLs the screens hand to the desktop browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher()
    {
        // Qt calls the handler by its name, so "open" has to remain a slot of a Q_OBJECT class.
        // Only https goes to the catcher.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    // Without this, Qt would keep a handler whose object is gone.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

TEST(AboutScreen, RowsReadAsTheProductSaysAndFirstNamesTheVersion)
{
    // Set before the screen is made, because the first row names the version.
    QCoreApplication::setApplicationVersion(QStringLiteral("4.0.0"));
    QYLSettingAboutViewController about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Folivex 4"));
    ASSERT_EQ(about.tblView()->count(), 7);
    // The row's text is kept under Qt::UserRole, not in the item's display text.
    EXPECT_EQ(about.tblView()->item(0)->data(Qt::UserRole).toString(), QStringLiteral("Version 4.0.0"));
    EXPECT_EQ(about.tblView()->item(1)->data(Qt::UserRole).toString(), QStringLiteral("I love Folivex 4? I'd rate it!"));
    EXPECT_EQ(about.headerLabel()->text(), QStringLiteral("Folivex 4"));
}

TEST(AboutScreen, SideMenuButtonOnPhonesOnly)
{
    for (const auto idiom : {DeviceProfile::Idiom::Phone, DeviceProfile::Idiom::Tablet}) {
        DeviceProfile p = DeviceProfile::current();
        p.idiom = idiom;
        DeviceProfile::setCurrent(p);
        QYLSettingAboutViewController about;
        EXPECT_EQ(about.sideMenuButton() != nullptr, idiom == DeviceProfile::Idiom::Phone);
        // On tablets both sides are null: no button is made and the bar has no left item either.
        EXPECT_EQ(NavigationController::leftBarItem(&about), about.sideMenuButton());
    }
    // The profile outlives the test, so the last idiom of the loop would otherwise stay in force
    // for the tests that follow.
    DeviceProfile::resetToMachine();
}

TEST(AboutScreen, RatingRowAsksTheRatingPrompt)
{
    // The prompt is shared, so calls recorded earlier are dropped before counting.
    QYLRatingPrompt::shared().clear();
    QYLSettingAboutViewController about;
    about.resize(400, 600);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    QListWidget *t = about.tblView();
    // Item rectangles are in the viewport's coordinates, so the click goes there and not to the
    // list itself. The window has to be exposed first for the rows to be laid out.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(t->item(1)).center());
    EXPECT_EQ(QYLRatingPrompt::shared().calls(), QStringList{QStringLiteral("showRatingAlert")});
    EXPECT_TRUE(t->selectedItems().isEmpty());
}

TEST(AboutScreen, PageRowsShowOnlyForSetWebLinksAndOpenThem)
{
    struct Case { int row; const char *key; const char *event; };
    // Each case pairs a row with the setting that holds its link and the analytics action a click
    // must log; nullptr means that no action is checked.
    const Case cases[] = {{2, QYLAboutSettings::kSupportPage, "AccessSupportSite"},
                          {3, QYLAboutSettings::kHomePage, nullptr},
                          {4, QYLAboutSettings::kStorePage, nullptr},
                          {5, QYLAboutSettings::kFacebookPage, "AccessFacebookPage"},
                          {6, QYLAboutSettings::kTwitterPage, "AccessTwitterPage"}};
    UserDefaults &defaults = UserDefaults::standard();
    for (const Case &c : cases) defaults.removeObject(QString::fromLatin1(c.key));
    // Takes over https before any click, so that the test never starts a browser.
    UrlCatcher catcher;
    QYLSettingAboutViewController about;
    about.resize(400, 600);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    QListWidget *t = about.tblView();

    // Nothing set: only the version and rating rows show, and every row keeps its place.
    ASSERT_EQ(t->count(), 7);
    // Rows without a link are hidden, not removed. That keeps the indices in the cases valid
    // whichever links are set.
    for (int row = 0; row < 7; ++row) EXPECT_EQ(t->item(row)->isHidden(), row >= 2) << row;

    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // The address ends in the row's number, so a row that opened another row's link would be
        // noticed.
        const QUrl page(QStringLiteral("https://pages.folivex.test/%1").arg(c.row));
        defaults.setString(QString::fromLatin1(c.key), page.toString());
        // The screen already exists when the setting changes, and the row must show at once,
        // without a rebuild or a wait.
        ASSERT_FALSE(t->item(c.row)->isHidden());
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(t->item(c.row)).center());
        ASSERT_FALSE(catcher.urls.isEmpty());
        // Taking the URL out leaves the list empty again, so the check at the end of the test also
        // catches a page opened twice.
        EXPECT_EQ(catcher.urls.takeLast(), page);
        if (c.event) {
            // The tracker's log holds one JSON object per line, newest last. Trimming removes the
            // final line break, which would otherwise make the last part empty.
            const QList<QByteArray> lines = TestSupport::readFile(QYLAnalyticsTracker::logPath()).trimmed().split('\n');
            EXPECT_EQ(QJsonDocument::fromJson(lines.last()).object().value(QStringLiteral("action")).toString(),
                      QString::fromLatin1(c.event));
        }
        defaults.removeObject(QString::fromLatin1(c.key));
        EXPECT_TRUE(t->item(c.row)->isHidden());
    }

    // What is not a web address counts as unset.
    for (const char *bad : {"file:///etc/passwd", "javascript:alert(1)", "folivex.test/support", "https://", " "}) {
        // The values cover a wrong scheme, a missing scheme, a scheme without a host and a blank.
        // Each must hide the row, not merely fail when clicked.
        defaults.setString(QString::fromLatin1(QYLAboutSettings::kSupportPage), QString::fromLatin1(bad));
        EXPECT_TRUE(t->item(2)->isHidden()) << bad;
    }
    defaults.removeObject(QString::fromLatin1(QYLAboutSettings::kSupportPage));
    EXPECT_TRUE(catcher.urls.isEmpty());
}

TEST(AboutScreen, PhoneMenuButtonSitsInTheBarOfItsOwnScreenAndOpensTheSideMenu)
{
    DeviceProfile p = DeviceProfile::current();
    p.idiom = DeviceProfile::Idiom::Phone;
    DeviceProfile::setCurrent(p);
    QYLSidePanelController side;
    side.setLeftPanel(new QWidget);
    side.setLeftFixedWidth(200);
    side.setShouldResizeLeftPanel(true);
    auto *about = new QYLSettingAboutViewController;
    auto *nav = new QYLNavigationController(about);
    side.setCenterPanel(nav);
    side.resize(400, 600);
    side.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&side));
    // A QPointer turns null if the button is deleted, so the checks after the push and the return
    // can't read a dead object.
    QPointer<QToolButton> button = about->sideMenuButton();
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(nav->navigationBar()->isAncestorOf(button));
    // The left half of the bar is precise enough and doesn't tie the test to a margin.
    EXPECT_LT(button->x(), nav->navigationBar()->width() / 2);
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(Qt::white));   // the phone bar's tint

    // A screen pushed over the about screen has its own (empty) left item.
    nav->pushViewController(new QWidget, false);
    EXPECT_FALSE(button->isVisible());
    EXPECT_TRUE(nav->navigationBar()->backButton()->isVisible());
    QTest::mouseClick(nav->navigationBar()->backButton(), Qt::LeftButton);
    // Going back must bring up the same about screen, with its button in the bar again.
    EXPECT_EQ(nav->topViewController(), about);
    EXPECT_TRUE(button->isVisible());

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(side.state(), QYLSidePanelController::State::LeftVisible);
    DeviceProfile::resetToMachine();
}

// The web view itself is not shown in these tests (a web engine under the sanitizers and the
// offscreen platform is not dependable); what the screen loads is checked instead.
TEST(HtmlInfoScreen, UrlWinsOverHtmlAndHtmlGetsTheResourcesAsBase)
{
    QYLHtmlInfoViewController screen;
    EXPECT_EQ(screen.contentToLoad().kind, QYLHtmlInfoViewController::Content::Nothing);
    screen.setHtmlString(QStringLiteral("<p>Hi</p>"));
    auto c = screen.contentToLoad();
    EXPECT_EQ(c.kind, QYLHtmlInfoViewController::Content::Html);
    EXPECT_EQ(c.html, QStringLiteral("<p>Hi</p>"));
    EXPECT_TRUE(c.baseUrl.isLocalFile());
    // The slash matters: without it, relative names in the HTML would resolve beside the resource
    // folder instead of inside it.
    EXPECT_TRUE(c.baseUrl.toString().endsWith(QLatin1Char('/')));
    // The HTML set earlier is still there, so this shows that the URL takes precedence and not
    // just that it is accepted.
    screen.setUrl(QUrl::fromLocalFile(QStringLiteral("/tmp/Welcome.html")));
    c = screen.contentToLoad();
    EXPECT_EQ(c.kind, QYLHtmlInfoViewController::Content::Page);
    EXPECT_EQ(c.url, QUrl::fromLocalFile(QStringLiteral("/tmp/Welcome.html")));
}

TEST(HtmlInfoScreen, DoneCallsTheCloseBlockAfterClosing)
{
    QYLHtmlInfoViewController screen;
    int closed = 0;
    // Starts as true, so the last check passes only if the block has run and stored false.
    bool visibleAtCall = true;
    screen.setCloseBlock([&] {
        ++closed;
        visibleAtCall = screen.isVisible();
    });
    screen.doneAction();
    // The block must not run inside doneAction itself; it comes later, from the event loop, which
    // waitFor keeps running.
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(TestSupport::waitFor([&] { return closed == 1; }));
    EXPECT_FALSE(visibleAtCall);
}

// A page that records the appearance calls it gets.
class RecordingPage : public QWidget, public QYLViewAppearance {
public:
    // The log is borrowed and must outlive the page. The index tells the pages apart in the shared
    // log.
    RecordingPage(QStringList *log, int index) : m_log(log), m_index(index) {}
    void viewWillAppear(bool) override { *m_log << QStringLiteral("willAppear %1").arg(m_index); }
    void viewDidAppear(bool) override { *m_log << QStringLiteral("didAppear %1").arg(m_index); }
    void viewWillDisappear(bool) override { *m_log << QStringLiteral("willDisappear %1").arg(m_index); }
    void viewDidDisappear(bool) override { *m_log << QStringLiteral("didDisappear %1").arg(m_index); }
private:
    QStringList *m_log;
    int m_index;
};

class PagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i) pager.addChildViewController(new RecordingPage(&log, i));
        // The height is 200 for the pages plus 30 for the page control. With a width of 300, page
        // n starts at offset 300 * n.
        pager.resize(300, 230);
        pager.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pager));
        // Showing the pager may already have caused calls; the tests want only those they cause
        // themselves.
        log.clear();
    }
    int offset() const { return pager.scrollView()->horizontalScrollBar()->value(); }
    void drag(int fromX, int toX)
    {
        QWidget *vp = pager.scrollView()->viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(fromX, 100));
        const int steps = 6;
        // Moves in six steps with the left button held, as a hand would, instead of one jump. From
        // 280 to 60 the first stop is 280 - 36 = 244, since the division drops the fraction. The
        // events are sent directly, so each is handled before the next.
        for (int i = 1; i <= steps; ++i) {
            QMouseEvent move(QEvent::MouseMove, QPointF(fromX + (toX - fromX) * i / steps, 100),
                             vp->mapToGlobal(QPointF(fromX + (toX - fromX) * i / steps, 100)), Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(vp, &move);
        }
        QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(toX, 100));
    }
    // Declared before the pager, so it is destroyed after it, and calls made while the pager goes
    // away still find a log.
    QStringList log;
    QYLPagerViewController pager;
};

TEST_F(PagerTest, PagesSitSideBySideUnderThePageControl)
{
    EXPECT_EQ(pager.scrollView()->geometry(), QRect(0, 0, 300, 200));
    EXPECT_EQ(pager.pageControl()->geometry(), QRect(0, 200, 300, 30));
    EXPECT_EQ(pager.pageControl()->numberOfPages(), 3);
    EXPECT_EQ(pager.childViewControllers()[2]->geometry(), QRect(600, 0, 300, 200));
    EXPECT_EQ(pager.page(), 0u);
}

TEST_F(PagerTest, ShortDragSettlesBackWithoutAppearanceCalls)
{
    // 100 of 300 pixels is less than half a page, so page 0 stays the nearest.
    drag(250, 150);
    EXPECT_TRUE(TestSupport::waitFor([&] { return offset() == 0 && !pager.pageControlUsed(); }));
    // Gives calls that come late the time to show up before the log is checked.
    QTest::qWait(50);
    EXPECT_EQ(offset(), 0);
    EXPECT_TRUE(log.isEmpty()) << log.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(pager.page(), 0u);
}

TEST_F(PagerTest, DragPastTheMiddleSendsTheCallsOnce)
{
    // 220 of 300 pixels is past the middle, so page 1 becomes the nearest. Both "will" calls must
    // come before both "did" calls, the old page first each time.
    drag(280, 60);
    EXPECT_TRUE(TestSupport::waitFor([&] { return offset() == 300; }));
    QTest::qWait(50);
    EXPECT_EQ(log, (QStringList{QStringLiteral("willDisappear 0"), QStringLiteral("willAppear 1"),
                                QStringLiteral("didDisappear 0"), QStringLiteral("didAppear 1")}));
    EXPECT_EQ(pager.page(), 1u);
    EXPECT_EQ(pager.pageControl()->currentPage(), 1);
}

TEST_F(PagerTest, NextAndPreviousStopAtTheEnds)
{
    pager.previousPage();
    EXPECT_TRUE(log.isEmpty());
    // Jumps over page 1; two pages of 300 give the offset 600.
    pager.gotoPage(2);
    EXPECT_TRUE(TestSupport::waitFor([&] { return pager.page() == 2u; }));
    EXPECT_EQ(offset(), 600);
    log.clear();
    pager.nextPage();
    EXPECT_TRUE(log.isEmpty());
    pager.previousPage();
    EXPECT_TRUE(TestSupport::waitFor([&] { return pager.page() == 1u; }));
    EXPECT_EQ(log, (QStringList{QStringLiteral("willDisappear 2"), QStringLiteral("willAppear 1"),
                                QStringLiteral("didDisappear 2"), QStringLiteral("didAppear 1")}));
    pager.previousPage();
    EXPECT_TRUE(TestSupport::waitFor([&] { return pager.page() == 0u; }));
    EXPECT_EQ(offset(), 0);
}

TEST_F(PagerTest, GotoPageOutsideTheRangeDoesNothing)
{
    // The values next to the valid range of 0 to 2 on either side.
    for (const int bad : {-1, 3}) {
        pager.gotoPage(bad);
        QTest::qWait(20);
        EXPECT_TRUE(log.isEmpty()) << bad;
        EXPECT_EQ(pager.pageControl()->currentPage(), 0);
    }
}

TEST_F(PagerTest, ResizeKeepsThePageAndZeroWidthIgnoresScrolling)
{
    pager.gotoPage(1);
    ASSERT_TRUE(TestSupport::waitFor([&] { return pager.page() == 1u; }));
    log.clear();
    pager.resize(400, 230);
    // Page 1 now starts at 400, so the offset has to follow the new width. The page is still the
    // same one, hence no appearance calls.
    EXPECT_EQ(offset(), 400);
    EXPECT_EQ(pager.childViewControllers()[1]->geometry(), QRect(400, 0, 400, 200));
    EXPECT_TRUE(log.isEmpty());
    pager.resize(0, 230);
    // With no width there is nothing to divide the offset by. The scroll handler is called
    // directly to show that it then leaves the page number alone.
    pager.scrollViewDidScroll();
    EXPECT_EQ(pager.page(), 1u);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(PagerTest, TappingThePageControlMovesOnePage)
{
    QYLPageControl *dots = pager.pageControl();
    // The control is 300 wide, so 280 lies near its right end. The tap still moves one page on,
    // not to the last page.
    QTest::mouseClick(dots, Qt::LeftButton, {}, QPoint(280, 15));
    EXPECT_TRUE(TestSupport::waitFor([&] { return pager.page() == 1u; }));
    EXPECT_EQ(offset(), 300);
}
}

#include "AboutScreenTest.moc"
