// The tool picker: its tabs and cells, the choice of a tool, and the favourites tab's commands
// and reordering, driven by real clicks and drags.
#include "TestSupport.h"
#include "ToolPickerDriver.h"
#include "ViewerTestSupport.h"
#include "PdfFixtures.h"
#include "frame/QYLNavigationController.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/DeviceProfile.h"
#include "platform/UserDefaults.h"
#include "tools/QYLAnnotButtonFavoritesController.h"
#include "tools/QYLAnnotButtonManagerControler.h"
#include "tools/QYLRightToolBarView.h"
#include "widgets/QYLSwitch.h"
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Idiom = DeviceProfile::Idiom;

// Stands in for the viewer as the picker's delegate and only records what it is told. Both kinds
// of report append to tags, but the favourites kind alone also appends to entries, so the length
// of entries tells how many choices came with a stored entry. Nothing here clears the lists or
// counters between pickers, so a test that shows several pickers sees running totals.
class RecordingPickerDelegate : public QYLRightToolBarViewDelegate {
public:
    QList<int> tags;
    QList<QVariantMap> entries;
    int changes = 0;
    int showHides = 0;
    // Runs inside the report itself, after the tag has been stored, so a test can sample other
    // state at the very moment the picker reports. Left empty, it is skipped.
    std::function<void()> onReport;
    void toolBarDidCallActionAtIndex(int tag) override
    {
        tags << tag;
        if (onReport) onReport();
    }
    void toolBarDidCallFavoritesActionAtIndex(int tag, const QVariantMap &entry) override
    {
        tags << tag;
        entries << entry;
        if (onReport) onReport();
    }
    void toolBarDidChangeFavorite() override { ++changes; }
    void toolBarDidShowHideFavorite() override { ++showHides; }
};

// Gives each test a picker that stands alone in its own navigation controller, or lets the test
// point picker at one that a viewer opened. The helpers read the grid through its model and click
// real widgets, so a check covers what the user would see and hit.
class ToolPicker : public ViewerFixture {
protected:
    // The picker goes first, while the delegate it was given still exists. The manual clock and
    // the device profile are set through static calls and would carry over into later tests, so
    // both are put back before the base class cleans up.
    void TearDown() override
    {
        navigation.reset();
        Clock::setManual(false);
        DeviceProfile::resetToMachine();
        ViewerFixture::TearDown();
    }
    // Only the idiom is replaced; the rest of the profile stays as the machine reports it. The
    // tests call this before they build a picker, so that the picker is created under the chosen
    // idiom.
    static void useIdiom(Idiom idiom)
    {
        DeviceProfile p = DeviceProfile::fromMachine();
        p.idiom = idiom;
        DeviceProfile::setCurrent(p);
    }
    // A picker shown as the root of a navigation controller, its view `size`.
    QYLAnnotButtonManagerControler *showPicker(QSize size = QSize(320, 460))
    {
        // A test may call this in a loop, so the earlier controller is destroyed before the next
        // picker is created.
        navigation.reset();
        auto *p = new QYLAnnotButtonManagerControler;
        p->setDelegate(&delegate);
        navigation = std::make_unique<QYLNavigationController>(p);
        navigation->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(navigation.get()));
        // The size is applied once the window is exposed, and pending events are then run so that
        // layout has caught up before a test reads cell positions.
        p->resize(size);
        QApplication::processEvents();
        picker = p;
        return p;
    }
    // Builds an entry in the stored shape. The colour goes under "C" inside annotData and is left
    // out when empty: favorite(1, { 1, 0, 0 }) gives annotType 1 with C = [1, 0, 0], while
    // favorite(2) gives annotType 2 with an empty annotData map. Whole entries can therefore be
    // compared with one equality check.
    static QVariantMap favorite(int tag, QVariantList color = {})
    {
        QVariantMap data;
        if (!color.isEmpty()) data.insert(QStringLiteral("C"), color);
        return { { QStringLiteral("annotType"), tag }, { QStringLiteral("annotData"), data } };
    }
    QList<int> shownTags() const
    {
        QList<int> tags;
        for (int row = 0; row < picker->gridView()->model()->rowCount(); ++row) tags << picker->tagAtRow(row);
        return tags;
    }
    // The point is in viewport coordinates, because visualRect answers in them. Mouse events that
    // use it must go to the grid's viewport, not to the grid or the picker.
    QPoint centreOf(int row) const { return picker->gridView()->visualRect(picker->gridView()->model()->index(row, 0)).center(); }
    // Takes the position of the tab button, which is not the annotation group: segment 1 is group
    // 2, segment 2 is group 1 and segment 3 is group 4.
    void clickTab(int segment)
    {
        QTest::mouseClick(picker->segmentButtons().at(segment), Qt::LeftButton);
        QApplication::processEvents();
    }
    // Reads the saved list rather than the grid, so that a test can check storage and display
    // separately. An entry without annotType would read as 0, which is also the tag of Line.
    static QList<int> storedTags()
    {
        QList<int> tags;
        for (const QVariant &e : QYLAnnotButtonFavoritesController::getFavAnnotList()) tags << e.toMap().value(QStringLiteral("annotType")).toInt();
        return tags;
    }

    // Declared before navigation, so it is destroyed after it: members go in reverse order, and
    // the picker was given this object's address.
    RecordingPickerDelegate delegate;
    std::unique_ptr<QYLNavigationController> navigation;
    // Does not own the picker; it turns null when the picker is destroyed, whether that was held
    // by navigation or by a viewer.
    QPointer<QYLAnnotButtonManagerControler> picker;
};

TEST_F(ToolPicker, TheTabsShowTheirToolsInOrder)
{
    useIdiom(Idiom::Tablet);
    showPicker();
    ASSERT_EQ(picker->segmentButtons().size(), 4);
    EXPECT_EQ(NavigationController::leftBarItem(picker), picker->segmentButtons().first()->parentWidget()) << "the tabs are on the bar";
    struct Tab { const char *image; const char *title; int group; QList<int> tags; };
    const Tab tabs[] = {
        { "Markup", "Markup", 0, { -4, -3, -2, -1, 5, 6, 9 } },
        { "Drawing", "Drawing", 2, { 0, 1, 2, 7, 8, 4, 15, 17, 16 } },
        { "Pen+Signature", "Ink & Signature", 1, { 3, 20, 12, 19, 13, 14 } },
        { "Fovourite", "Favorites", 4, {} },
    };
    EXPECT_EQ(picker->annotGroup(), 0);
    EXPECT_EQ(shownTags(), tabs[0].tags) << "markup at start";
    // Markup is already showing, so the round starts at the second tab and ends at the first. That
    // makes each click a real change, and leaves Highlight in the first cell for the check after
    // the loop.
    for (int i : { 1, 2, 3, 0 }) {
        SCOPED_TRACE(tabs[i].title);
        EXPECT_EQ(picker->segmentButtons()[i]->property("imageName").toString(), QString::fromLatin1(tabs[i].image));
        clickTab(i);
        EXPECT_EQ(picker->selectedSegment(), i);
        EXPECT_EQ(picker->annotGroup(), tabs[i].group);
        EXPECT_EQ(picker->groupTitle()->text(), QString::fromLatin1(tabs[i].title));
        EXPECT_EQ(shownTags(), tabs[i].tags);
        // The ink note on the ink tab only; the hint on an empty favourites tab; the
        // favourites commands on that tab.
        EXPECT_EQ(picker->inkDescriptionLabel()->isVisible(), tabs[i].group == 1);
        EXPECT_EQ(picker->hintLabel()->isVisible(), tabs[i].group == 4);
        EXPECT_EQ(picker->favoriteToolbarView()->isVisible(), tabs[i].group == 4);
        EXPECT_FALSE(picker->groupTitle()->isVisible()) << "a tablet shows no tab title";
    }
    EXPECT_EQ(picker->gridView()->model()->index(0, 0).data().toString(), QStringLiteral("Highlight"));
}

TEST_F(ToolPicker, CellSizesFollowTheDeviceAndTheViewsShape)
{
    struct Case { Idiom idiom; QSize view; double w; double h; int perRow; };
    // The widths follow from the view: on a 480 wide phone four cells of 102.5 take 410 and leave
    // 70 for insets and gaps, and on a 320 wide one three cells of 250 / 3, about 83.33, leave the
    // same 70. Only the upright phone case adds 20 to the height; the sideways ones are square.
    const Case cases[] = {
        { Idiom::Tablet, { 320, 460 }, 77, 97, 3 },
        { Idiom::Phone, { 320, 480 }, 250.0 / 3, 250.0 / 3 + 20, 3 },
        { Idiom::Phone, { 480, 320 }, 102.5, 102.5, 4 },
        { Idiom::Phone, { 568, 320 }, 97.6, 97.6, 5 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.view.width() << "x" << c.view.height());
        useIdiom(c.idiom);
        showPicker(c.view);
        // The expected cell sizes hold only for this exact view, so the case stops here if the
        // window did not take the size.
        ASSERT_EQ(picker->size(), c.view);
        EXPECT_NEAR(picker->itemSize().width(), c.w, 0.01);
        EXPECT_NEAR(picker->itemSize().height(), c.h, 0.01);
        // The first row holds perRow cells; the next one starts the second row.
        const int y = centreOf(0).y();
        // With three per row, rows 0 to 2 share one y and row 3 lies lower. The markup tab has
        // seven tools, enough for the widest case, which needs a sixth cell to start its second
        // row.
        EXPECT_EQ(centreOf(c.perRow - 1).y(), y);
        EXPECT_GT(centreOf(c.perRow).y(), y);
        const QRect first = picker->gridView()->visualRect(picker->gridView()->model()->index(0, 0));
        // The view works in whole pixels, so the fraction is cut off: 83.33 is laid out as 83,
        // 102.5 as 102 and 97.6 as 97.
        EXPECT_EQ(first.width(), int(c.w));
        EXPECT_EQ(picker->gridView()->viewport()->mapTo(picker, first.topLeft()), QPoint(picker->gridInset(), picker->gridInset()));
    }
}

TEST_F(ToolPicker, AChoiceIsRecordedUnlessItIsAPenOrASignature)
{
    useIdiom(Idiom::Tablet);
    showPicker();
    // Seeded with one tool so that an untouched list can be told from one that was emptied or
    // never written.
    UserDefaults::standard().setObject(QStringLiteral("RecentButtonKey"), QVariantList { 5 });
    for (int tag : { 3, 12, 19 }) ASSERT_TRUE(ToolPickerDriver::clickTool(picker, tag));
    EXPECT_EQ(QYLAnnotButtonManagerControler::recentTools(), QList<int> { 5 });
    ASSERT_TRUE(ToolPickerDriver::clickTool(picker, -4));
    // The new choice goes in front of the older one. The delegate still heard about all four
    // clicks, so leaving a tool out of the recent list does not stop its report.
    EXPECT_EQ(QYLAnnotButtonManagerControler::recentTools(), (QList<int> { -4, 5 }));
    EXPECT_EQ(delegate.tags, (QList<int> { 3, 12, 19, -4 }));
}

TEST_F(ToolPicker, APhoneClosesThePickerBeforeItReports)
{
    for (Idiom idiom : { Idiom::Tablet, Idiom::Phone }) {
        const bool tablet = idiom == Idiom::Tablet;
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        useIdiom(idiom);
        showPicker(tablet ? QSize(320, 460) : QSize(320, 480));
        int closes = 0;
        picker->setDismissHandler([&] { ++closes; });
        QList<int> closesAtReport;
        // Notes how many closes had happened when the report arrived: 1 on a phone, where closing
        // comes first, and 0 on a tablet. Comparing the whole list also proves that there was a
        // single report.
        delegate.onReport = [&] { closesAtReport << closes; };
        ASSERT_TRUE(ToolPickerDriver::clickTool(picker, 1));
        // The callback refers to variables of this pass of the loop while the delegate outlives
        // them, so it is removed before they go out of scope.
        delegate.onReport = nullptr;
        EXPECT_EQ(closesAtReport, QList<int> { tablet ? 0 : 1 });
        if (!tablet) {
            // The phone's close button sits on the bar.
            ASSERT_TRUE(picker->cancelButton());
            EXPECT_EQ(picker->cancelButton()->property("imageName").toString(), QStringLiteral("arrowDown"));
            QTest::mouseClick(picker->cancelButton(), Qt::LeftButton);
            // One close came from choosing the tool and the second from this button; the handler
            // merely counts.
            EXPECT_EQ(closes, 2);
        }
    }
}

TEST_F(ToolPicker, AFavouriteIsChosenWithItsEntryAndDraggingItWritesTheNewOrderOnce)
{
    useIdiom(Idiom::Tablet);
    QYLAnnotButtonFavoritesController::saveFavAnnotList({ favorite(1, { 1, 0, 0 }), favorite(2), favorite(-4) });
    showPicker();
    clickTab(3);
    EXPECT_EQ(shownTags(), (QList<int> { 1, 2, -4 }));
    EXPECT_FALSE(picker->hintLabel()->isVisible());
    ASSERT_TRUE(ToolPickerDriver::clickTool(picker, 1, 3));
    ASSERT_EQ(delegate.entries.size(), 1);
    // Tag 1 is on the drawing tab as well as among the favourites, so the complete entry, colour
    // included, shows that the favourite was the one chosen.
    EXPECT_EQ(delegate.entries[0], favorite(1, { 1, 0, 0 }));

    // The first favourite dragged to the third place by real mouse events.
    int writes = 0;
    // Counts writes to the favourites key alone. The lambda refers to a local counter and the
    // defaults object outlives the test, so the connection is cut by hand further down.
    const QMetaObject::Connection counting = QObject::connect(&UserDefaults::standard(), &UserDefaults::changed, [&](const QString &key) {
        if (key == QLatin1String("listFavoriteAnnotData2")) ++writes;
    });
    // From here time moves only when the test advances it, so the long press and the settling need
    // no real waiting.
    Clock::setManual(true);
    QYLReorderableGridView *grid = picker->gridView();
    // Presses, lets slightly more than the hold time pass, moves in eight equal steps, releases,
    // then lets the settling run out. The order matters: the hold must elapse before the first
    // move for the press to count as a long one, and the new order is checked only after settling.
    // Over 160 pixels the steps land at 20, 40 and so on up to 160, so the last move is already at
    // the target.
    auto drag = [&](const QPoint &from, const QPoint &to) {
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, from);
        Clock::advance(grid->pressDurationMs() + 50);
        for (int i = 1; i <= 8; ++i) {
            const QPoint p = from + (to - from) * i / 8;
            // No button changes during a move, hence NoButton, while the held buttons still name
            // the left one; that is what marks the move as part of a drag.
            QMouseEvent move(QEvent::MouseMove, p, grid->viewport()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(grid->viewport(), &move);
        }
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, to);
        Clock::advance(QYLReorderableGridView::kSettleMs + 100);
    };
    drag(centreOf(0), centreOf(2));
    // Taking 1 out of [1, 2, -4] leaves [2, -4], and putting it in third place gives [2, -4, 1].
    // The eight moves together cause one write and one notice to the delegate.
    EXPECT_EQ(storedTags(), (QList<int> { 2, -4, 1 }));
    EXPECT_EQ(shownTags(), (QList<int> { 2, -4, 1 }));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(delegate.changes, 1);
    // Dropped where it started: nothing written.
    drag(centreOf(1), centreOf(1) + QPoint(3, 3));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(delegate.changes, 1);
    QObject::disconnect(counting);

    // No dragging on the other tabs.
    clickTab(0);
    drag(centreOf(0), centreOf(2));
    EXPECT_EQ(shownTags().mid(0, 3), (QList<int> { -4, -3, -2 }));
    EXPECT_FALSE(grid->isDragging());
}

TEST_F(ToolPicker, EditShowsBadgesThatDeleteAndClearAllEmptiesTheList)
{
    useIdiom(Idiom::Tablet);
    QYLAnnotButtonFavoritesController::saveFavAnnotList({ favorite(1), favorite(2), favorite(-4) });
    showPicker();
    clickTab(3);
    QTest::mouseClick(picker->editButton(), Qt::LeftButton);
    EXPECT_TRUE(picker->isEditing());
    EXPECT_EQ(picker->editButton()->text(), QStringLiteral("Done"));
    // A click on a cell chooses nothing while editing; its badge deletes its entry.
    QTest::mouseClick(picker->gridView()->viewport(), Qt::LeftButton, {}, centreOf(0));
    EXPECT_TRUE(delegate.tags.isEmpty());
    // The badge of row 1 belongs to tag 2, so [1, 2, -4] becomes [1, -4] in storage and in the
    // grid alike.
    QTest::mouseClick(picker->gridView()->viewport(), Qt::LeftButton, {}, picker->deleteBadgeRect(1).center());
    EXPECT_EQ(storedTags(), (QList<int> { 1, -4 }));
    EXPECT_EQ(shownTags(), (QList<int> { 1, -4 }));
    EXPECT_EQ(delegate.changes, 1);
    EXPECT_TRUE(picker->isEditing()) << "the editing mode stays on";

    QTest::mouseClick(picker->clearButton(), Qt::LeftButton);
    // Clearing removes the key itself instead of storing an empty list.
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("listFavoriteAnnotData2")));
    EXPECT_TRUE(shownTags().isEmpty());
    EXPECT_EQ(delegate.changes, 2);
    EXPECT_FALSE(picker->hintLabel()->isVisible()) << "the hint waits for the next tab change";
    clickTab(0);
    clickTab(3);
    EXPECT_TRUE(picker->hintLabel()->isVisible());
    EXPECT_FALSE(picker->isEditing()) << "a tab change ends editing";

    // With nothing stored, "Clear All" still tells the viewer and stores nothing.
    QTest::mouseClick(picker->clearButton(), Qt::LeftButton);
    EXPECT_EQ(delegate.changes, 3);
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("listFavoriteAnnotData2")));
}

TEST_F(ToolPicker, TheDisplaySwitchForcesTheViewersFavouritesBar)
{
    // These settings and the favourite are stored before the viewer opens, so that it starts with
    // them in place.
    UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
    UserDefaults::standard().setInteger(QStringLiteral("QYLKeyRightToolbarPinned"), 1);
    QYLAnnotButtonFavoritesController::saveFavAnnotList({ favorite(1, { 0, 0, 1 }) });
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withSize({ 600, 600 }) };
    const QString path = AppPaths::documents() + QStringLiteral("/picker.pdf");
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    RecordingViewer *v = open(entityFor(path), nullptr, 0);
    ASSERT_TRUE(waitReady(v));
    EXPECT_FALSE(v->rightToolBar()->isShow()) << "the display is off until switched on";
    QYLAnnotButtonManagerControler *shown = ToolPickerDriver::openPicker(v);
    ASSERT_TRUE(shown);
    // This picker belongs to the viewer's side, not to navigation; it is remembered here so that
    // clickTab can work on it.
    picker = shown;
    clickTab(3);
    EXPECT_FALSE(shown->favotireSwitch()->isOn());
    QTest::mouseClick(shown->favotireSwitch(), Qt::LeftButton);
    EXPECT_TRUE(QYLAnnotButtonFavoritesController::isShowFavoriteToolbar());
    EXPECT_TRUE(v->rightToolBar()->isShow()) << "forced in, although pinned";
    // One saved favourite gives one button on the bar.
    ASSERT_EQ(v->rightToolBar()->toolbarButtons().size(), 1);
    QTest::mouseClick(shown->favotireSwitch(), Qt::LeftButton);
    EXPECT_FALSE(v->rightToolBar()->isShow());
}

TEST_F(ToolPicker, TheViewerKeepsItsPickerWithItsTabFromOneOpeningToTheNext)
{
    UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withSize({ 600, 600 }) };
    const QString path = AppPaths::documents() + QStringLiteral("/kept.pdf");
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    for (Idiom idiom : { Idiom::Tablet, Idiom::Phone }) {
        const bool tablet = idiom == Idiom::Tablet;
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        useIdiom(idiom);
        RecordingViewer *v = open(entityFor(path), nullptr, 0);
        ASSERT_TRUE(waitReady(v));
        ASSERT_TRUE(TestSupport::waitFor([v] { return v->currentPageView() && v->currentPageView()->pageIsLoaded(); }));
        // Held weakly so that the test can tell whether closing the popover or sheet destroyed the
        // picker.
        QPointer<QYLAnnotButtonManagerControler> first = ToolPickerDriver::openPicker(v);
        ASSERT_TRUE(first);
        ASSERT_TRUE(ToolPickerDriver::clickTool(first, 2));
        processEvents(100);
        ASSERT_TRUE(v->activeAnnotationEditor());
        // The editor started by the chosen tool is cancelled, and events run for a while, before
        // the picker is opened a second time.
        v->activeAnnotationEditor()->doCancel(nullptr);
        processEvents(400);
        ASSERT_TRUE(first) << "the picker outlived its popover or sheet";
        EXPECT_FALSE(first->isVisible());
        QYLAnnotButtonManagerControler *again = ToolPickerDriver::openPicker(v);
        // The same object must come back, not a new picker set to the same tab. Tag 2 is a drawing
        // tool, which is why segment 1 and group 2 are expected next.
        ASSERT_EQ(again, first.data());
        EXPECT_EQ(again->annotGroup(), 2) << "it keeps the drawing tab";
        EXPECT_EQ(again->selectedSegment(), 1);
        EXPECT_TRUE(again->segmentButtons().first()->isVisible()) << "the tabs are on the new bar";
        ASSERT_TRUE(ToolPickerDriver::clickTool(again, 1));
        processEvents(100);
        ASSERT_TRUE(v->activeAnnotationEditor());
        EXPECT_EQ(v->activeAnnotationEditor()->annotation()->subtypeName(), QStringLiteral("Square"));
        v->activeAnnotationEditor()->doCancel(nullptr);
        processEvents(400);
    }
}

} // namespace
