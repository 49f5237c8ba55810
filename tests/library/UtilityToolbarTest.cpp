// The listing's toolbar, driven by clicks: what the sort buttons and the view-mode switch
// report and show, and how the sort strip fits the bar's width.
#include "TestSupport.h"
#include "library/QYLUtilityToolbar.h"
#include "platform/DeviceProfile.h"
#include "widgets/QYLNamedImage.h"
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// A recorder acts as the toolbar's delegate and turns callbacks into Call values, a word with two
// numbers, that can be compared with a list of expected ones. The fixture owns the recorder and
// builds bars with it already attached, so a test clicks a button and then reads both the recorded
// calls and the bar's own state. The bar's setters are used to bring it into a state, and the
// tests rely on these staying silent towards the delegate. The layout test also replaces the
// current device profile, which the teardown puts back.
struct Call {
    const char *what;
    quint64 a, b;
    // The words are compared as text, since comparing the two char pointers would compare
    // addresses.
    bool operator==(const Call &o) const { return QByteArray(what) == QByteArray(o.what) && a == o.a && b == o.b; }
};
// GoogleTest finds this operator through the namespace of Call and uses it to print readable
// values when a comparison fails.
std::ostream &operator<<(std::ostream &os, const Call &c) { return os << c.what << "(" << c.a << ", " << c.b << ")"; }

class Recorder : public QYLUtilityToolbarDelegate {
public:
    void utilityToolbarDidSelectDownloadAction(QYLUtilityToolbar *, QAbstractButton *sender) override
    {
        // The menu action carries no numbers, so both are recorded as zero.
        calls.push_back({"menu", 0, 0});
        menuSender = sender;
    }
    void utilityToolbarDidSelectViewMode(QYLUtilityToolbar *, quint64 mode) override { calls.push_back({"view", mode, 0}); }
    void utilityToolbarDidChangeSortBy(QYLUtilityToolbar *, quint64 key, quint64 mode) override
    {
        calls.push_back({"sort", key, mode});
    }
    std::vector<Call> calls;
    QAbstractButton *menuSender = nullptr;
};

class UtilityToolbarTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a phone or tablet profile set by one test does not
    // reach the next.
    void TearDown() override { DeviceProfile::resetToMachine(); }
    // The bar gets a plain pointer to the fixture's recorder, which outlives the bars the tests
    // hold as locals. The exposure check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    std::unique_ptr<QYLUtilityToolbar> makeBar(int width, bool menu = true)
    {
        auto bar = std::make_unique<QYLUtilityToolbar>(nullptr, menu);
        bar->setToolbarDelegate(&recorder);
        bar->resize(width, QYLUtilityToolbar::kHeight);
        bar->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
        return bar;
    }
    static void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    // Listed in the order name, date, size, which are sort keys 1, 2 and 3. A value of 0 means no
    // arrow, 1 ascending and 2 descending.
    static std::vector<quint64> arrows(QYLUtilityToolbar &bar)
    {
        return {bar.sortByNameButton()->sortMode(), bar.sortByDateButton()->sortMode(), bar.sortBySizeButton()->sortMode()};
    }
    Recorder recorder;
};
}

TEST_F(UtilityToolbarTest, SortTapsReportTheKeyAndTheFlippedDirection)
{
    auto bar = makeBar(768);
    // A setKey of 0 leaves the sort as the step before left it, so the steps depend on their
    // order.
    struct Step { const char *what; quint64 setKey, setMode; QYLSortButton *(QYLUtilityToolbar::*button)() const; Call reported;
                  std::vector<quint64> arrows; };
    // A tap on the current key flips its direction: name at 1 goes to 2, then back to 1. A tap on
    // another key starts at 1, so Size is ascending although Date was descending. Date then also
    // starts at 1, not at its earlier 2.
    const Step steps[] = {
        {"name ascending, tap Name", 1, 1, &QYLUtilityToolbar::sortByNameButton, {"sort", 1, 2}, {2, 0, 0}},
        {"tap Name again", 0, 0, &QYLUtilityToolbar::sortByNameButton, {"sort", 1, 1}, {1, 0, 0}},
        {"date descending, tap Size", 2, 2, &QYLUtilityToolbar::sortBySizeButton, {"sort", 3, 1}, {0, 0, 1}},
        {"tap Date", 0, 0, &QYLUtilityToolbar::sortByDateButton, {"sort", 2, 1}, {0, 1, 0}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        if (s.setKey) bar->setSortBy(s.setKey, s.setMode);
        // Cleared after setSortBy, so that the count below covers the click alone.
        recorder.calls.clear();
        click(((*bar).*s.button)());
        ASSERT_EQ(recorder.calls.size(), 1u);
        EXPECT_EQ(recorder.calls.front(), s.reported);
        EXPECT_EQ(arrows(*bar), s.arrows);
        EXPECT_EQ(bar->currentSortBy(), s.reported.a);
        EXPECT_EQ(bar->currentSortMode(), s.reported.b);
    }
    // The arrow and the title colour of each direction.
    EXPECT_EQ(bar->sortByDateButton()->image(), QYLNamedImage::imageNamed(QStringLiteral("sortbar_arrow_up")));
    // The last step left Date as the ascending key, so Date has the highlighted title and Name the
    // plain one.
    EXPECT_EQ(bar->sortByDateButton()->titleColor(), QColor(255, 133, 0));
    EXPECT_TRUE(bar->sortByNameButton()->image().isNull());
    EXPECT_EQ(bar->sortByNameButton()->titleColor(), QColor(70, 70, 70));
    EXPECT_EQ(bar->sortByNameButton()->text(), QStringLiteral("Name"));
    EXPECT_EQ(bar->sortByDateButton()->text(), QStringLiteral("Date"));
    EXPECT_EQ(bar->sortBySizeButton()->text(), QStringLiteral("Size"));
}

TEST_F(UtilityToolbarTest, SettingTheShownSortAgainChangesNothingAndKeyZeroClearsTheArrows)
{
    auto bar = makeBar(768);
    bar->setSortBy(2, 2);
    // A button's display altered meanwhile stays as it is.
    bar->sortBySizeButton()->setSortMode(1);
    // The pair (2, 2) is already current, so the bar must leave its buttons alone. Size keeps the
    // arrow set behind the bar's back, giving 0, 2, 1; a full refresh would give 0, 2, 0.
    bar->setSortBy(2, 2);
    EXPECT_EQ(arrows(*bar), (std::vector<quint64>{0, 2, 1}));
    // With key 0 the mode of 1 does not matter: the arrows go, including the stray one on Size.
    bar->setSortBy(0, 1);
    EXPECT_EQ(arrows(*bar), (std::vector<quint64>{0, 0, 0}));
    EXPECT_EQ(bar->currentSortBy(), 0u);
    EXPECT_TRUE(recorder.calls.empty());
    // Date was descending before the sort was cleared, yet the tap starts it at 1 again.
    click(bar->sortByDateButton());
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls.front(), (Call{"sort", 2, 1}));
}

TEST_F(UtilityToolbarTest, TheViewSwitchReportsEveryTapAndShowsOnlyKnownModes)
{
    auto bar = makeBar(768);
    EXPECT_TRUE(bar->gridButton()->isSelected());
    click(bar->gridButton());
    click(bar->listButton());
    // A second tap on the button already selected must still be reported.
    click(bar->listButton());
    EXPECT_EQ(recorder.calls, (std::vector<Call>{{"view", 0, 0}, {"view", 1, 0}, {"view", 1, 0}}));
    EXPECT_TRUE(bar->listButton()->isSelected());
    EXPECT_FALSE(bar->gridButton()->isSelected());
    struct Case { quint64 mode; bool grid, list; };
    // Mode 2 comes first, while the list button is still selected, to show that an unknown mode
    // deselects both buttons and is still returned by viewMode.
    for (const Case &c : {Case{2, false, false}, Case{0, true, false}, Case{1, false, true}}) {
        SCOPED_TRACE(c.mode);
        bar->setViewMode(c.mode);
        EXPECT_EQ(bar->viewMode(), c.mode);
        EXPECT_EQ(bar->gridButton()->isSelected(), c.grid);
        EXPECT_EQ(bar->listButton()->isSelected(), c.list);
    }
    // Still the three clicks from above: setViewMode does not call the delegate.
    EXPECT_EQ(recorder.calls.size(), 3u);
}

TEST_F(UtilityToolbarTest, TheMenuButtonExistsOnlyWhenAllowedAndTheStripFitsTheWidth)
{
    struct Case { const char *what; bool phone; bool menu; int width; int items; int strip; bool scrolls; };
    // Without the menu there is one item less. At width 320 that widens the strip from 192 to 224,
    // enough for its content to fit; at 280 the strip has 204 and scrolls again.
    const Case cases[] = {
        {"phone with the menu", true, true, 320, 7, 192, true},
        {"phone without the menu", true, false, 320, 6, 224, false},
        {"phone, narrower, without", true, false, 280, 6, 204, true},
        {"tablet with the menu", false, true, 768, 7, 302, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeviceProfile profile = DeviceProfile::current();
        profile.idiom = c.phone ? DeviceProfile::Idiom::Phone : DeviceProfile::Idiom::Tablet;
        // Set before the bar is made, so that the bar is built and laid out under this idiom.
        DeviceProfile::setCurrent(profile);
        recorder.calls.clear();
        auto bar = makeBar(c.width, c.menu);
        QApplication::processEvents();
        bar->setSortBy(2, 1);
        // With the variable set, a picture of the bar is saved there for looking at. The outcome
        // of saving is not checked, so it has no effect on the test.
        const QString grabs = qEnvironmentVariable("FOLIVEX_CELL_GRABS");
        if (!grabs.isEmpty()) bar->grab().save(QStringLiteral("%1/toolbar-%2-%3.png").arg(grabs).arg(c.width).arg(c.menu));
        const QList<QYLUtilityBarItem *> items = bar->items();
        ASSERT_EQ(items.size(), c.items);
        // The same fixed space at both ends, the same flexible space on both sides of the strip.
        EXPECT_EQ(items.first(), items.last());
        EXPECT_EQ(items.first()->kind, QYLUtilityBarItem::FixedSpace);
        EXPECT_EQ(items.first()->width, -7);
        // Counting from the end makes the same check work with and without the menu: indexes 2 and
        // 4 of seven items, 1 and 3 of six.
        EXPECT_EQ(items.at(c.items - 5), items.at(c.items - 3));
        EXPECT_EQ(bar->menuButton() != nullptr, c.menu);
        EXPECT_EQ(bar->sortView()->width(), c.strip);
        const int content = bar->sortView()->widget()->width();
        EXPECT_EQ(content > c.strip, c.scrolls);
        // The scroll bar is hidden by policy but keeps its range, so a maximum above 0 still tells
        // that the strip can be scrolled.
        EXPECT_EQ(bar->sortView()->horizontalScrollBar()->maximum() > 0, c.scrolls);
        EXPECT_EQ(bar->sortView()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // Each control is on the bar, inside its width.
        for (QWidget *w : {static_cast<QWidget *>(bar->gridButton()), static_cast<QWidget *>(bar->sortView())}) {
            const QRect r(w->mapTo(bar.get(), QPoint(0, 0)), w->size());
            EXPECT_GE(r.left(), 0);
            EXPECT_LE(r.right(), c.width);
        }
        if (c.menu) {
            EXPECT_EQ(bar->menuButton()->mapTo(bar.get(), QPoint(0, 0)).x(), 5);
            click(bar->menuButton());
            ASSERT_EQ(recorder.calls.size(), 1u);
            EXPECT_EQ(recorder.calls.front(), (Call{"menu", 0, 0}));
            EXPECT_EQ(recorder.menuSender, bar->menuButton());
        }
        const QWidget *viewSwitch = bar->listButton()->parentWidget();
        // Mapping the switch's width as an x coordinate gives its right edge, which ends 5 short
        // of the bar's: 315 in a bar of 320.
        EXPECT_EQ(viewSwitch->mapTo(bar.get(), QPoint(viewSwitch->width(), 0)).x(), c.width - 5);
    }
}
