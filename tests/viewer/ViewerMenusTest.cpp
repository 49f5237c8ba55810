// The viewer's edit menus and what they hold: the long-press, recent-tools and sound menus'
// items go when the menu is given others, and a page view that leaves hides the menu shown
// over it.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/GestureRecognizer.h"
#include "widgets/ViewGeometry.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class ViewerMenus : public ViewerFixture {
protected:
    void TearDown() override
    {
        if (Clock::isManual()) Clock::setManual(false);
        QYLEditMenu::sharedMenuController().setMenuVisible(false, false);
        ViewerFixture::TearDown();
    }
    RecordingViewer *openPages(int pages, int layout)
    {
        const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("menus.pdf"));
        EXPECT_TRUE(TestSupport::writeFile(path, PdfFixtures::simplePdf(pages)));
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), layout);
        RecordingViewer *v = open(entityFor(path));
        EXPECT_TRUE(waitReady(v));
        EXPECT_TRUE(TestSupport::waitFor([v] { return v->currentPageView() && v->currentPageView()->pageIsLoaded(); }));
        return v;
    }
    // A press held past the long press's duration on the clock, at a point of the page.
    static void longPress(QYLPDFPageView *pv, const QPointF &pagePoint)
    {
        QWidget *window = pv->window();
        const QPoint inWindow = ViewGeometry::convertPoint(pv->convertPointFromPage(pagePoint), pv, window).toPoint();
        QWidget *w = window->childAt(inWindow);
        if (!w) w = window;
        const QPoint at = w->mapFrom(window, inWindow);
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
        Clock::advance(pv->longPressRecogniser()->minimumPressDurationMs() + 50);
        QApplication::processEvents();
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
        QApplication::processEvents();
    }
    static QList<QPointer<QAction>> shownItems()
    {
        QList<QPointer<QAction>> out;
        for (QAction *a : QYLEditMenu::sharedMenuController().menuItems()) out << a;
        return out;
    }
    static void settle()
    {
        processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

int alive(const QList<QPointer<QAction>> &items)
{
    int n = 0;
    for (const QPointer<QAction> &a : items) n += a.isNull() ? 0 : 1;
    return n;
}

} // namespace

// Each road shows its menu twice (the long press by a held press on blank paper): the first
// showing's items are gone after the second, and nothing of either stays on the page view or
// the viewer's view.
TEST_F(ViewerMenus, EachMenusItemsGoWhenItShowsAgain)
{
    Clock::setManual(true);
    RecordingViewer *v = openPages(3, 1);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    UserDefaults::standard().setObject(QStringLiteral("RecentButtonKey"), QVariantList { 1, 5 });
    auto *editor = new RecordingEditor;
    editor->setParent(pv);
    const struct { const char *road; std::function<void()> show; } roads[] = {
        {"long press", [&] { longPress(pv, QPointF(300, 600)); }},
        {"recent tools", [&] { v->showRecentToolsMenu(pv, QPointF(100, 100)); }},
        {"sound", [&] { v->pageViewDoRecordAudio(editor); }},
    };
    for (const auto &road : roads) {
        road.show();
        const QList<QPointer<QAction>> first = shownItems();
        ASSERT_FALSE(first.isEmpty()) << road.road;
        ASSERT_TRUE(QYLEditMenu::sharedMenuController().isMenuVisible()) << road.road;
        road.show();
        settle();
        EXPECT_EQ(alive(first), 0) << road.road << ": the first showing's items";
        EXPECT_EQ(alive(shownItems()), shownItems().size()) << road.road;
        EXPECT_TRUE(pv->findChildren<BBMenuItem *>().isEmpty()) << road.road;
        EXPECT_TRUE(v->rootView()->findChildren<BBMenuItem *>().isEmpty()) << road.road;
        QYLEditMenu::sharedMenuController().setMenuVisible(false, false);
    }
}

// A menu over a page view that leaves the kept range hides as the view is removed; a menu over
// a page view that stays stays.
TEST_F(ViewerMenus, ARemovedPageViewHidesItsMenu)
{
    const struct { const char *name; qint64 menuPage; qint64 gotoPage; bool staysShown; } cases[] = {
        {"the menu's page leaves", 0, 7, false},
        {"the menu's page stays", 1, 2, true},
    };
    for (const auto &c : cases) {
        RecordingViewer *v = openPages(10, 1);
        QYLPDFPageView *pv = v->pageViewForPageNumber(c.menuPage);
        ASSERT_TRUE(pv) << c.name;
        v->pageViewShowRecentToolAtPosition(pv, QPointF(100, 100));
        ASSERT_TRUE(QYLEditMenu::sharedMenuController().isMenuVisible()) << c.name;
        QPointer<QYLPDFPageView> watched(pv);
        v->gotoPage(c.gotoPage, false);
        // At once, before the removed view is deleted.
        EXPECT_EQ(QYLEditMenu::sharedMenuController().isMenuVisible(), c.staysShown) << c.name;
        settle();
        EXPECT_EQ(watched.isNull(), !c.staysShown) << c.name;
        EXPECT_EQ(QYLEditMenu::sharedMenuController().isMenuVisible(), c.staysShown) << c.name;
        QYLEditMenu::sharedMenuController().setMenuVisible(false, false);
    }
}
