// The tab strip: the width rule, the close and select flows driven by clicks, the refusal
// during a recording, and what a grab of the tabs shows.
#include "TestSupport.h"
#include "foundation/QYLGlobalState.h"
#include "foundation/Util.h"
#include "panels/QYLDocumentTabsView.h"
#include "platform/DeviceProfile.h"
#include "widgets/AlertView.h"
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Logs each delegate call with its index, in order, so a test can compare the exact sequence. A
// "should" call is logged before its veto is returned, so a refused request leaves one entry with
// no "did" entry after it.
struct RecordingDelegate : QObject, QYLTabContainerViewDelegate {
    QStringList calls;
    bool vetoDelete = false;
    bool vetoSelect = false;
    bool tabsViewShouldSelectTabAtIndex(int i) override { calls << QStringLiteral("shouldSelect %1").arg(i); return !vetoSelect; }
    void tabsViewDidSelectTabAtIndex(int i) override { calls << QStringLiteral("didSelect %1").arg(i); }
    bool tabsViewShouldDeleteTabAtIndex(int i) override { calls << QStringLiteral("shouldDelete %1").arg(i); return !vetoDelete; }
    void tabsViewDidDeleteTabAtIndex(int i) override { calls << QStringLiteral("didDelete %1").arg(i); }
};

// Builds a real strip in a shown window and drives it with synthetic mouse clicks. The strip
// belongs to the window, so the raw strip pointer is valid only until the window is replaced or
// reset.
class TabStripTest : public ::testing::Test {
protected:
    // The recording flag is shared by the whole process, so each test starts with it off; left on,
    // it would make the strip refuse every tap.
    void SetUp() override { QYLGlobalState::shareState().setRecordingSound(false); }
    void TearDown() override
    {
        QYLGlobalState::shareState().setRecordingSound(false);
        // The recording test leaves its alert open. It is dismissed here so that it does not
        // outlive the test.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *a = qobject_cast<AlertView *>(w); a && a->isVisible()) a->dismissWithClickedButtonIndex(0, false);
        // Destroys the strip while the delegate still exists. Left to the members' own
        // destruction, the delegate would go first, because it is declared after the window.
        window.reset();
        DeviceProfile::resetToMachine();
        QTest::qWait(10);
    }
    // A strip of `width` in a window of `width` by `windowHeight` on the given device.
    QYLDocumentTabsView *makeStrip(DeviceProfile::Idiom idiom, int width, int windowHeight, int tabs)
    {
        // Starts from the machine's profile, so that only the idiom differs, and sets it before
        // the strip is built.
        DeviceProfile profile = DeviceProfile::fromMachine();
        profile.idiom = idiom;
        DeviceProfile::setCurrent(profile);
        // A second call in the same test destroys the previous window with its strip and tabs, so
        // tab pointers taken earlier must not be used afterwards.
        window = std::make_unique<QWidget>();
        window->resize(width, windowHeight);
        strip = new QYLDocumentTabsView(QRect(0, 0, width, 30), window.get());
        strip->setDelegate(&delegate, &delegate);
        for (int i = 0; i < tabs; ++i)
            strip->addTabWithTile(QStringLiteral("Doc %1.pdf").arg(i), QImage(), QColor(223, 52, 52));
        window->show();
        // Gives the event loop a turn, so that the show and any queued layout are done before a
        // test reads positions.
        QTest::qWait(10);
        return strip;
    }
    void clickTab(int index, QPointF at)
    {
        // The point is in the tab's own coordinates, not the strip's. The index must be valid,
        // since at() does not tolerate one out of range.
        BHTabView *tab = strip->tabViews().at(index);
        QTest::mouseClick(tab, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    }
    void clickCross(int index)
    {
        BHTabView *tab = strip->tabViews().at(index);
        clickTab(index, tab->closeButtonFrame().center());
    }
    void clickBody(int index)
    {
        BHTabView *tab = strip->tabViews().at(index);
        // Ten points left of the middle, halfway down the tab rectangle: away from the dead margin
        // at the left edge. For a 341-point tab, x is 170 - 10 = 160.
        clickTab(index, QPointF(tab->width() / 2 - 10, tab->tabRect().center().y()));
    }
    static AlertView *alertWithTag(int tag)
    {
        // Looks through child widgets as well as windows, and skips hidden alerts because a
        // dismissed one may still exist. Gives null when none matches.
        for (QWidget *w : QApplication::allWidgets())
            if (auto *a = qobject_cast<AlertView *>(w); a && a->isVisible() && a->tag() == tag) return a;
        return nullptr;
    }

    std::unique_ptr<QWidget> window;
    QYLDocumentTabsView *strip = nullptr;
    RecordingDelegate delegate;
};

TEST_F(TabStripTest, PhonePortraitSharesThreeTwentyPointsByTwoAndScrollsTheThirdTab)
{
    // A window of 320 by 568 is taller than wide, hence portrait. Two tabs share it at 320 / 2 =
    // 160 each.
    makeStrip(DeviceProfile::Idiom::Phone, 320, 568, 2);
    EXPECT_EQ(strip->tabWidth(), 160.f);
    EXPECT_EQ(strip->tabViews().at(1)->geometry(), QRect(160, 0, 160, 30));
    // No event loop turn runs between this and the checks, so adding a tab has to lay it out at
    // once.
    strip->addTabWithTile(QStringLiteral("Third.pdf"), QImage(), QColor());
    EXPECT_EQ(strip->tabWidth(), 160.f);
    EXPECT_EQ(strip->tabViews().at(2)->x(), 320);
    // 3 x 160 = 480, wider than the 320-point strip. The third tab therefore starts beyond the
    // visible edge and the background grows with the content.
    EXPECT_EQ(strip->contentWidth(), 480.0);
    EXPECT_EQ(strip->contentView()->width(), 480);
    EXPECT_EQ(strip->backgroundView()->geometry(), QRect(0, 0, 480, 30));
}

TEST_F(TabStripTest, WidthRuleTable)
{
    // The width is divided by the tab count up to a limit that depends on idiom and orientation.
    // Six tabs on a portrait tablet are divided as five: 768 / 5 = 153.6, cut to 153.
    struct Case { double width; int tabs; bool tablet; bool portrait; int expected; };
    const Case cases[] = {
        { 1024, 8, true, false, 146 },   // 1024 / 7, remainder dropped
        { 1023.6, 1, true, false, 1023 }, // the width is truncated first
        { 1023.6, 0, true, false, 1023 }, // no tabs: the strip's width
        { 320, 0, false, true, 320 },
        { 768, 3, true, true, 256 },
        { 768, 6, true, true, 153 },     // 5 fit in a tablet's portrait strip
        { 568, 5, false, false, 142 },   // 4 in a phone's landscape strip
    };
    for (const Case &c : cases)
        EXPECT_EQ(QYLDocumentTabsView::tabWidthFor(c.width, c.tabs, c.tablet, c.portrait), c.expected)
            << c.width << " " << c.tabs << " tabs";
    // The same rule through a live strip, which works out idiom and orientation by itself instead
    // of being handed them.
    makeStrip(DeviceProfile::Idiom::Tablet, 1024, 700, 8);
    EXPECT_EQ(strip->tabWidth(), 146.f) << "a window wider than tall is landscape";
    makeStrip(DeviceProfile::Idiom::Tablet, 700, 1000, 0);
    EXPECT_EQ(strip->tabWidth(), 700.f);
}

TEST_F(TabStripTest, CloseAndSelectTable)
{
    struct Case { const char *name; int tabs; int selected; int closed; int expectSelected; int expectCount; };
    // Closing a tab at or before the selected one moves the selected index down by one, but not
    // below 0 while tabs remain. Closing a later tab leaves it alone, and an empty strip has -1.
    const Case cases[] = {
        { "closing the selected 3 selects 2", 5, 3, 3, 2, 4 },
        { "closing 1 while 3 is selected selects 2", 5, 3, 1, 2, 4 },
        { "closing 4 while 3 is selected keeps 3", 5, 3, 4, 3, 4 },
        { "closing the selected 0 keeps 0", 3, 0, 0, 0, 2 },
        { "closing the only tab leaves -1", 1, 0, 0, -1, 0 },
    };
    for (const Case &c : cases) {
        makeStrip(DeviceProfile::Idiom::Tablet, 1024, 700, c.tabs);
        strip->setSelectedIndex(c.selected);
        // The tab is remembered by pointer, because its index may shift when another closes. It is
        // null when the selected tab is the one being closed, as there is then nothing to follow.
        BHTabView *following = c.selected == c.closed ? nullptr : strip->tabViews().at(c.selected);
        delegate.calls.clear();
        clickCross(c.closed);
        EXPECT_EQ(strip->selectedIndex(), c.expectSelected) << c.name;
        EXPECT_EQ(strip->count(), c.expectCount) << c.name;
        // The whole list is compared, so this also shows that no select call is made, even when
        // closing the selected tab moves the selection.
        EXPECT_EQ(delegate.calls, QStringList({ QStringLiteral("shouldDelete %1").arg(c.closed), QStringLiteral("didDelete %1").arg(c.closed) }))
            << c.name;
        if (following) {
            EXPECT_EQ(strip->tabViews().at(c.expectSelected), following) << c.name << ": the same document stays selected";
        }
        // Exactly one tab may be marked selected, and the rest close up without a gap. With four
        // tabs left, each is 1024 / 4 = 256 wide, at 0, 256, 512 and 768.
        for (int i = 0; i < strip->count(); ++i) {
            EXPECT_EQ(strip->tabViews().at(i)->selected(), i == c.expectSelected) << c.name;
            EXPECT_EQ(strip->tabViews().at(i)->x(), i * int(strip->tabWidth())) << c.name;
        }
    }
}

TEST_F(TabStripTest, AVetoTheSelectedTabAndTouchesOutsideTheTabRectangleChangeNothing)
{
    makeStrip(DeviceProfile::Idiom::Tablet, 1024, 700, 3);
    strip->setSelectedIndex(1);
    delegate.vetoDelete = true;
    clickCross(2);
    EXPECT_EQ(strip->count(), 3);
    // The calls were not cleared after the setup, so this also shows that adding tabs and
    // setSelectedIndex do not notify the delegate.
    EXPECT_EQ(delegate.calls, QStringList({ QStringLiteral("shouldDelete 2") }));
    delegate.vetoSelect = true;
    delegate.calls.clear();
    clickBody(0);
    EXPECT_EQ(strip->selectedIndex(), 1);
    EXPECT_EQ(delegate.calls, QStringList({ QStringLiteral("shouldSelect 0") }));
    // Lifted so that the last click of this test can go through.
    delegate.vetoSelect = false;

    delegate.calls.clear();
    clickBody(1);
    EXPECT_TRUE(delegate.calls.isEmpty()) << "tapping the selected tab calls nothing";
    // Tab 2 is not selected, so a tap that counted would log a call; silence here comes from where
    // the click lands.
    BHTabView *tab = strip->tabViews().at(2);
    clickTab(2, QPointF(5, tab->tabRect().center().y()));
    clickTab(2, QPointF(tab->width() / 2, 2));
    EXPECT_TRUE(delegate.calls.isEmpty()) << "the leftmost 10 points and above the tab rectangle";
    EXPECT_EQ(strip->selectedIndex(), 1);
    // One point past the 10-point margin, at the same height as the click at x = 5, so only the
    // horizontal position makes the difference.
    clickTab(2, QPointF(11, tab->tabRect().center().y()));
    EXPECT_EQ(delegate.calls, QStringList({ QStringLiteral("shouldSelect 2"), QStringLiteral("didSelect 2") }));
    EXPECT_EQ(strip->selectedIndex(), 2);
}

TEST_F(TabStripTest, DuringARecordingNeitherTapNorCrossReachesTheDelegate)
{
    makeStrip(DeviceProfile::Idiom::Tablet, 1024, 700, 3);
    // The selection is made before the flag goes on, so the strip has a known state that the
    // refused clicks must leave as it is.
    strip->setSelectedIndex(0);
    QYLGlobalState::shareState().setRecordingSound(true);
    clickBody(1);
    EXPECT_TRUE(alertWithTag(QYLTabsView::kRecordingAlertTag));
    // The cross is refused before shouldDelete is asked, so the delegate gets no say in it.
    clickCross(2);
    EXPECT_TRUE(delegate.calls.isEmpty());
    EXPECT_EQ(strip->count(), 3);
    EXPECT_EQ(strip->selectedIndex(), 0);
    // Looked up again and asserted, because the next line dereferences it.
    AlertView *alert = alertWithTag(QYLTabsView::kRecordingAlertTag);
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->message().contains(QStringLiteral("You are recording")));
}

TEST_F(TabStripTest, GrabShowsTheSelectedTabWhiteWithItsBarAndOthersSlate)
{
    // Starts empty so that the test can choose titles and colours itself. The two tabs then share
    // 600 points, 300 each.
    makeStrip(DeviceProfile::Idiom::Tablet, 600, 400, 0);
    strip->addTabWithTile(QStringLiteral("Selected.pdf"), QImage(), QColor(223, 52, 52));
    strip->addTabWithTile(QStringLiteral("A very long document title that cannot fit in one tab of the strip.pdf"), QImage(),
                          QColor(29, 112, 183));
    strip->setSelectedIndex(0);
    QTest::qWait(20);
    BHTabView *selected = strip->tabViews().at(0);
    BHTabView *other = strip->tabViews().at(1);
    const QImage a = selected->grab().toImage();
    const QImage b = other->grab().toImage();
    // The saved pictures are for looking at; no check reads them back.
    a.save(QStringLiteral("/tmp/tabs_strip_selected.png"));
    strip->grab().save(QStringLiteral("/tmp/tabs_strip.png"));
    const qreal dpr = a.devicePixelRatio();
    // The grab is in device pixels while the positions are in points. At a ratio of 2, the point
    // (4, 20) reads pixel (8, 40).
    auto at = [dpr](const QImage &img, double x, double y) { return img.pixelColor(int(x * dpr), int(y * dpr)); };
    // Body, left of the title.
    EXPECT_EQ(at(a, 4, 20), QColor(Qt::white));
    EXPECT_EQ(at(b, 4, 20), QColor(40, 52, 66));
    // The colour bar across the top, only on the selected tab.
    EXPECT_EQ(at(a, selected->width() / 2, 1), QColor(223, 52, 52));
    // This tab was given a blue colour of its own, yet its top edge shows the body's slate: the
    // bar is not drawn while unselected.
    EXPECT_EQ(at(b, other->width() / 2, 1), QColor(40, 52, 66));
    // The cross: dark strokes on the selected tab, white ones on the other.
    auto darkest = [&](const QImage &img, const QRectF &r) {
        // Starts at the lightest grey and keeps the lowest value found. Half-point steps keep a
        // thin stroke from slipping between samples.
        int best = 255;
        for (double y = r.top(); y <= r.bottom(); y += 0.5)
            for (double x = r.left(); x <= r.right(); x += 0.5) best = qMin(best, qGray(at(img, x, y).rgb()));
        return best;
    };
    auto lightest = [&](const QImage &img, const QRectF &r) {
        int best = 0;
        for (double y = r.top(); y <= r.bottom(); y += 0.5)
            for (double x = r.left(); x <= r.right(); x += 0.5) best = qMax(best, qGray(at(img, x, y).rgb()));
        return best;
    };
    const QRectF crossA = BHTabView::crossRect(selected->tabRect());
    const QRectF crossB = BHTabView::crossRect(other->tabRect());
    // The limits leave room for smoothed edges. The white body has grey 255, so a value under 120
    // must come from a stroke; the slate body has grey 50, so a value over 200 must too.
    EXPECT_LT(darkest(a, crossA), 120);
    EXPECT_GT(lightest(b, crossB), 200);
    // The long title is shortened in the middle.
    const QString shown = other->titleLabel()->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("A very"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("strip.pdf"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_EQ(selected->titleLabel()->text(), QStringLiteral("Selected.pdf"));
}

TEST_F(TabStripTest, InsertAndMoveLayOutOnTheNextTurn)
{
    makeStrip(DeviceProfile::Idiom::Tablet, 1024, 700, 2);
    strip->setSelectedIndex(1);
    // Inserts at the index of the selected tab, which pushes that tab to index 2.
    BHTabView *inserted = strip->insertTabAtIndex(1, QStringLiteral("Inserted.pdf"), QImage(), QColor());
    QTest::qWait(5);
    ASSERT_EQ(strip->count(), 3);
    EXPECT_EQ(strip->tabViews().at(1), inserted);
    // Three tabs share 1024 points: 1024 / 3 = 341.3, cut to 341, which is where index 1 starts.
    EXPECT_EQ(inserted->x(), 341);
    BHTabView *last = strip->tabViews().at(2);
    strip->moveTabFromPosition(2, 0);
    QTest::qWait(5);
    EXPECT_EQ(strip->tabViews().at(0), last);
    EXPECT_EQ(last->x(), 0);
    // Index 9 does not exist in a strip of three tabs; the move is limited to the last index, 2.
    strip->moveTabFromPosition(0, 9);
    QTest::qWait(5);
    EXPECT_EQ(strip->tabViews().at(2), last) << "a target past the end is the end";
}

}
