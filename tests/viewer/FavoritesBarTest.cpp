// The favourites bar at the right edge, its slide-out strip, the tool groups' chooser, the
// recent tools and the stored favourites.
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "platform/Clock.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/UserDefaults.h"
#include "tools/QYLAnnotButtonFavoritesController.h"
#include "tools/QYLRightToolBarExtendView.h"
#include "tools/QYLRightToolBarView.h"
#include "widgets/AlertView.h"
#include "widgets/QYLToolbarBackgroundView.h"
#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Idiom = DeviceProfile::Idiom;

// Stands in for the viewer behind the bar and keeps each call in arrival order, so a test can
// check which calls came, how many and with what data. The lists only grow: a test that runs
// several rounds on the one fixture has to clear them itself, or later rounds see earlier calls.
class RecordingBarDelegate : public QYLRightToolBarViewDelegate {
public:
    QList<int> tags;
    QList<int> favoriteTags;
    QList<QVariantMap> entries;
    QList<QRect> editRects;
    QWidget *editView = nullptr;
    void toolBarDidCallActionAtIndex(int tag) override { tags << tag; }
    void toolBarDidCallFavoritesActionAtIndex(int tag, const QVariantMap &entry) override
    {
        favoriteTags << tag;
        entries << entry;
    }
    void toolBarDidShowEditFavorite(QWidget *view, const QRect &rect) override
    {
        editView = view;
        editRects << rect;
    }
};

// Puts a single bar in a bare window instead of opening a document. The clock is manual for the
// whole test, so slides, fades and long presses progress only when a test calls Clock::advance.
// The idiom is read from a shared profile, so useIdiom has to come before makeBar.
class FavoritesBar : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        Clock::setManual(true);
    }
    void TearDown() override
    {
        // The bar is a child of the host and dies with it, so the pointer is cleared first and
        // cannot dangle.
        bar = nullptr;
        host.reset();
        closeAlerts();
        Clock::setManual(false);
        // The profile is process-wide state. Without this reset the idiom picked by one test would
        // carry over into the next.
        DeviceProfile::resetToMachine();
        ViewerFixture::TearDown();
    }
    static void useIdiom(Idiom idiom)
    {
        // Only the idiom is replaced; the other profile values stay those of the machine running
        // the test.
        DeviceProfile p = DeviceProfile::fromMachine();
        p.idiom = idiom;
        DeviceProfile::setCurrent(p);
    }
    // A shown 800 × 600 window with a new bar in it, laid out as the viewer does.
    QYLRightToolBarView *makeBar(QSize size = QSize(800, 600))
    {
        // Assigning a new host deletes the previous one together with its bar, so a test may call
        // makeBar repeatedly, but bar and button pointers kept from before are then invalid. The
        // stored settings a test wants the bar to start from must be written before this call.
        host = std::make_unique<QWidget>();
        host->resize(size);
        host->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        bar = new QYLRightToolBarView(QRect(), host.get());
        bar->setDelegate(&delegate);
        bar->setTopPadding(0);
        bar->updateLayout();
        return bar;
    }
    // Runs 100 ms past the slide length, so a slide begun just before is at its end position and
    // final alpha.
    static void settle() { Clock::advance(QYLRightToolBarView::kSlideMs + 100); }
    // Builds an entry in the stored form: the tool's tag plus a dictionary of its properties.
    // Leaving the colour out gives a dictionary with no C key, while passing an empty list gives a
    // C key holding an empty list, because a QVariant around an empty list is still valid. The
    // colour cases below need both forms.
    static QVariantMap favorite(int tag, const QVariant &color = QVariant())
    {
        QVariantMap data;
        if (color.isValid()) data.insert(QStringLiteral("C"), color);
        return { { QStringLiteral("annotType"), tag }, { QStringLiteral("annotData"), data } };
    }
    static void storeFavorites(const QVariantList &list) { QYLAnnotButtonFavoritesController::saveFavAnnotList(list); }

    std::unique_ptr<QWidget> host;
    QYLRightToolBarView *bar = nullptr;
    RecordingBarDelegate delegate;
};

// Makes unparented buttons with tags 0 to n - 1. The caller is responsible for them until a
// strip's addButtons makes them its children.
QList<QToolButton *> buttons(int n)
{
    QList<QToolButton *> list;
    for (int i = 0; i < n; ++i) list << QYLRightToolBarView::buttonWithTag(i);
    return list;
}

// ---- the strip ----------------------------------------------------------------------------------

TEST_F(FavoritesBar, TheStripOpensToTheLeftOfThePointWithItsButtonsInARow)
{
    // The frame follows from the point (300, 100). The width is 25 plus 39 per button, so three
    // give 25 + 117 = 142, and the right edge stays 5 left of the point: 153 + 142 = 295, and 270
    // + 25 = 295 for the empty strip. The top is 15 above the point. Buttons are 34 high and
    // centred: (64 - 34) / 2 = 15 on a phone, (68 - 34) / 2 = 17 on a tablet. With no buttons,
    // buttonY goes unused.
    struct Case { Idiom idiom; int count; QRect frame; int buttonY; };
    const Case cases[] = {
        { Idiom::Phone, 3, QRect(153, 85, 142, 64), 15 },
        { Idiom::Tablet, 3, QRect(153, 85, 142, 68), 17 },
        { Idiom::Phone, 0, QRect(270, 85, 25, 64), 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        useIdiom(c.idiom);
        QWidget parent;
        parent.resize(400, 300);
        auto *strip = new QYLRightToolBarExtendView(QRect(300, 100, 0, 0), &parent);
        const QList<QToolButton *> list = buttons(c.count);
        strip->addButtons(list);
        EXPECT_EQ(strip->geometry(), c.frame);
        for (int i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i]->geometry(), QRect(20 + 39 * i, c.buttonY, 34, 34)) << i;
            EXPECT_EQ(list[i]->parentWidget(), strip);
        }
        // The background's left, top and bottom edges are 10 in; its right edge is clipped off.
        EXPECT_EQ(strip->backgroundView()->geometry(), QRect(10, 10, c.frame.width() + 20, c.frame.height() - 20));
    }
}

TEST_F(FavoritesBar, OnlyTheButtonUnderThePointIsMarked)
{
    useIdiom(Idiom::Phone);
    QWidget parent;
    auto *strip = new QYLRightToolBarExtendView(QRect(300, 100, 0, 0), &parent);
    const QList<QToolButton *> list = buttons(3);
    strip->addButtons(list);
    // The call both returns the button and marks it with a border. Button 1 covers x from 59 to
    // 92, so 75 hits it; button 0 ends at 53, so x = 56 below falls in the 5-pixel gap between
    // them.
    EXPECT_EQ(strip->activeButtonAtPosition(QPoint(75, 30)), list[1]);
    EXPECT_EQ(QYLRightToolBarExtendView::borderWidthOfButton(list[1]), 2);
    // Between two buttons: none, and every border goes.
    EXPECT_EQ(strip->activeButtonAtPosition(QPoint(56, 30)), nullptr);
    for (QToolButton *b : list) EXPECT_EQ(QYLRightToolBarExtendView::borderWidthOfButton(b), 0);
    // A button that is not in the strip changes nothing.
    std::unique_ptr<QToolButton> stranger(QYLRightToolBarView::buttonWithTag(5));
    const QRect before = strip->geometry();
    // Neither the geometry nor the list may change here; a removal that shrank the strip without
    // finding the button would lose 39 pixels of width.
    strip->removeButton(stranger.get());
    EXPECT_EQ(strip->geometry(), before);
    EXPECT_EQ(strip->extraButtons().size(), 3);
    strip->removeButton(list[0]);
    EXPECT_EQ(strip->extraButtons().size(), 2);
    // The strip shrinks with its list: 25 + 78 = 103 for the two buttons left.
    EXPECT_EQ(strip->width(), 25 + 2 * 39);
    // The removed button is the test's to delete. Deleting a widget also detaches it from a parent
    // it may still have, so this holds whether or not the removal unparented it.
    delete list[0];
}

// ---- showing and hiding ----------------------------------------------------------------------------

TEST_F(FavoritesBar, ShowAndHideFollowTheDisplaySettingThePinAndForce)
{
    useIdiom(Idiom::Tablet);
    // Says which of two keys holds the display setting. Off and On write the new key, the
    // AbsentOld values write only the old key, and Absent writes neither, which counts as off.
    enum Display { Absent, Off, On, AbsentOldOff, AbsentOldOn };
    enum Call { Show, Hide, ForceShow, ForceHide };
    // One row is a stored state, a starting position, one call and the state expected after the
    // slide has ended.
    struct Row { Display display; bool pinned; bool startShown; Call call; bool isShow; bool visible; };
    const Row rows[] = {
        // The display off in any form: the bar never shows.
        { Absent, false, false, Show, false, false },      { Absent, false, false, ForceShow, false, false },
        { Absent, true, false, ForceShow, false, false },  { Absent, false, false, Hide, false, false },
        { Off, false, false, Show, false, false },         { Off, true, false, ForceShow, false, false },
        { Off, false, false, ForceHide, false, false },    { AbsentOldOff, false, false, Show, false, false },
        { AbsentOldOff, false, false, ForceShow, false, false },
        // On: shown and hidden as asked, unless pinned and not forced.
        { On, false, false, Show, true, true },            { On, false, true, Hide, false, false },
        { On, false, false, ForceShow, true, true },       { On, false, true, ForceHide, false, false },
        { On, true, false, Show, false, false },           { On, true, true, Hide, true, true },
        { On, true, false, ForceShow, true, true },        { On, true, true, ForceHide, false, false },
        { On, true, true, Show, true, true },
        // The old key's value is taken over when the new key is absent.
        { AbsentOldOn, false, false, Show, true, true },
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "display " << r.display << " pinned " << r.pinned << " start " << r.startShown << " call "
                                        << r.call);
        UserDefaults &d = UserDefaults::standard();
        // The rows share one settings store, and building a bar may itself write the new key from
        // the old one, so both keys are removed before each row sets its own.
        d.removeObject(QStringLiteral("listFavoriteAnnotDisplay"));
        d.removeObject(QStringLiteral("QYLShowFavoriteToolbar"));
        if (r.display == On || r.display == Off) d.setBool(QStringLiteral("listFavoriteAnnotDisplay"), r.display == On);
        if (r.display == AbsentOldOff || r.display == AbsentOldOn) d.setBool(QStringLiteral("QYLShowFavoriteToolbar"), r.display == AbsentOldOn);
        // Stored before the bar is made, because the new bar takes its pinned state from this
        // value.
        d.setInteger(QStringLiteral("QYLKeyRightToolbarPinned"), r.pinned ? 1 : 0);
        makeBar();
        ASSERT_EQ(bar->pinned(), r.pinned);
        EXPECT_FALSE(bar->isShow());
        EXPECT_EQ(bar->x(), 800) << "it waits beyond the right edge";
        if (r.startShown) {
            // Forced, because a plain show leaves a pinned bar where it is and the pinned rows
            // could not start out shown.
            bar->forceShowToolBar();
            settle();
            ASSERT_TRUE(bar->isShow());
        }
        switch (r.call) {
        case Show: bar->showToolBar(); break;
        case Hide: bar->hideToolBar(); break;
        case ForceShow: bar->forceShowToolBar(); break;
        case ForceHide: bar->forceHideToolBar(); break;
        }
        settle();
        EXPECT_EQ(bar->isShow(), r.isShow);
        EXPECT_EQ(bar->visible(), r.visible);
        // The bar is 44 wide, so shown it sits at 756 with its right edge on the window's, and
        // hidden it starts exactly at the edge, 800. Alpha goes with the position: 1 when in, 0.5
        // when out, also for a bar that has not yet moved.
        EXPECT_EQ(bar->x(), r.isShow ? 800 - 44 : 800);
        EXPECT_DOUBLE_EQ(bar->alpha(), r.isShow ? 1.0 : 0.5);
        EXPECT_EQ(bar->isVisible(), r.isShow) << "slid out, it is off screen";
        // Taking over the old value moves it: the new key now holds it and the old key is gone, so
        // the old one cannot override a later choice.
        if (r.display == AbsentOldOn) {
            EXPECT_TRUE(d.boolForKey(QStringLiteral("listFavoriteAnnotDisplay")));
            EXPECT_FALSE(d.contains(QStringLiteral("QYLShowFavoriteToolbar")));
        }
    }
}

TEST_F(FavoritesBar, TheSlideTakesAThirdOfASecondOnTheClock)
{
    useIdiom(Idiom::Tablet);
    // Needed even though the show below is forced, since force overrides the pin but not a display
    // setting that is off.
    QYLAnnotButtonFavoritesController::setShowFavoriteToolbar(true);
    makeBar();
    bar->topPadding();
    bar->setTopPadding(44);
    bar->forceShowToolBar();
    // The state flips as soon as the slide starts, before the clock has moved; only position and
    // alpha take time.
    EXPECT_TRUE(bar->isShow());
    // Part way through the slide the test asks only for values strictly between the two ends, so
    // the easing curve may change without breaking it.
    Clock::advance(150);
    EXPECT_GT(bar->x(), 800 - 44);
    EXPECT_LT(bar->x(), 800);
    EXPECT_GT(bar->alpha(), 0.5);
    EXPECT_LT(bar->alpha(), 1.0);
    settle();
    // The 640-high bar is centred in the 600-high window and then pushed down by half the top
    // padding of 44: -20 + 22 = 2.
    EXPECT_EQ(bar->geometry(), QRect(800 - 44, (600 - 640) / 2 + 22, 44, 640));
}

TEST_F(FavoritesBar, TwoQuickPinTapsLeaveTheFinalValueStored)
{
    useIdiom(Idiom::Phone);
    for (int taps : { 2, 3 }) {
        SCOPED_TRACE(taps);
        // Each round starts unpinned, so the parity of the taps decides the result: two taps end
        // unpinned, three end pinned.
        UserDefaults::standard().setInteger(QStringLiteral("QYLKeyRightToolbarPinned"), 0);
        makeBar();
        // The manual clock stands still between the clicks, so each further tap arrives before the
        // fade started by the one before it has run.
        for (int i = 0; i < taps; ++i) QTest::mouseClick(bar->pinButton(), Qt::LeftButton);
        // The pin is written through a queue. It is drained before the stored value is read,
        // otherwise the check could see the value of an earlier tap.
        QYLRightToolBarView::pinWriteQueue().drain();
        const bool pinned = taps % 2 == 1;
        EXPECT_EQ(bar->pinned(), pinned);
        EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("QYLKeyRightToolbarPinned")), pinned ? 1 : 0);
        // The icon names what the next tap will do, not the present state, so a pinned bar shows
        // "unpin".
        EXPECT_EQ(bar->pinButton()->property("imageName").toString(), pinned ? QStringLiteral("unpin") : QStringLiteral("pin"));
        // Runs both fades to their end while the bar still exists; the next round deletes it.
        Clock::advance(QYLRightToolBarView::kPinFadeOutMs + QYLRightToolBarView::kPinFadeInMs + 50);
    }
}

// ---- recent tools ---------------------------------------------------------------------------------

TEST_F(FavoritesBar, RecentToolsKeepFourNewestFirstAndDropWhatIsNoNumber)
{
    UserDefaults &d = UserDefaults::standard();
    const QString key = QStringLiteral("RecentButtonKey");
    auto stored = [&] {
        QList<int> tags;
        for (const QVariant &v : d.arrayForKey(key)) tags << v.toInt();
        return tags;
    };
    d.setObject(key, QVariantList { 5, 0, 1, 2 });
    // The new tag goes to the front and the list is cut to four, so 2 falls off the end.
    QYLRightToolBarView::updateRecentButtonWithTag(7);
    EXPECT_EQ(stored(), (QList<int> { 7, 5, 0, 1 }));
    // A tag already in the list moves to the front instead of being added twice, so the others
    // keep their order and nothing falls off.
    QYLRightToolBarView::updateRecentButtonWithTag(1);
    EXPECT_EQ(stored(), (QList<int> { 1, 7, 5, 0 }));

    // Tag 12 from a bar button is not recorded, 7 is.
    useIdiom(Idiom::Phone);
    makeBar();
    QToolButton *signature = nullptr;
    for (QToolButton *b : bar->groupButtons(QYLRightToolBarView::Other))
        if (b->property("toolTag").toInt() == 12) signature = b;
    ASSERT_TRUE(signature);
    // Recording and reporting are separate: the recent list stays as it was, yet the delegate
    // still hears about tag 12.
    bar->doButtonClick(signature);
    EXPECT_EQ(stored(), (QList<int> { 1, 7, 5, 0 }));
    EXPECT_EQ(delegate.tags, QList<int> { 12 });

    // A string entry is dropped; a stored value that is no list counts as empty.
    d.setObject(key, QVariantList { QStringLiteral("x"), 5, QStringLiteral("7") });
    // Entries are judged by their type, not by whether they could be converted: the string "7" is
    // dropped along with "x", which leaves 5 behind the new 1.
    QYLRightToolBarView::updateRecentButtonWithTag(1);
    EXPECT_EQ(stored(), (QList<int> { 1, 5 }));
    d.setObject(key, QStringLiteral("nonsense"));
    QYLRightToolBarView::updateRecentButtonWithTag(4);
    EXPECT_EQ(stored(), QList<int> { 4 });
}

// ---- tool groups ----------------------------------------------------------------------------------

TEST_F(FavoritesBar, GroupsRestoreTheirActiveToolAndATabletHasThreeEmptyGroups)
{
    UserDefaults::standard().setInteger(QStringLiteral("ActiveShapeButtonIndex"), 9);
    // The stored number is a position in the group, not a tool tag: position 2 of the ink group is
    // the tool with tag 13.
    UserDefaults::standard().setInteger(QStringLiteral("ActiveInkButtonIndex"), 2);
    useIdiom(Idiom::Phone);
    makeBar();
    EXPECT_EQ(bar->activeButton(QYLRightToolBarView::Shape)->property("toolTag").toInt(), 0) << "out of range: the line";
    EXPECT_EQ(bar->activeButton(QYLRightToolBarView::Ink)->property("toolTag").toInt(), 13);
    EXPECT_EQ(bar->groupStampButton()->property("toolTag").toInt(), 16);
    EXPECT_EQ(bar->groupImageStampButton()->property("toolTag").toInt(), 17);
    EXPECT_FALSE(bar->activeButton(QYLRightToolBarView::Shape)->isVisible()) << "no group button is placed on the bar";

    useIdiom(Idiom::Tablet);
    makeBar();
    EXPECT_EQ(bar->groupButtons(QYLRightToolBarView::Markup).size(), 4);
    for (auto g : { QYLRightToolBarView::Ink, QYLRightToolBarView::Freetext, QYLRightToolBarView::Other }) {
        // For a group without buttons the active button is null, so callers on a tablet have to
        // check before using it.
        EXPECT_TRUE(bar->groupButtons(g).isEmpty()) << g;
        EXPECT_EQ(bar->activeButton(g), nullptr) << g;
    }
    EXPECT_EQ(bar->groupStampButton(), nullptr);
}

TEST_F(FavoritesBar, AHeldPressOnAnActiveButtonOpensTheStripAndTheReleaseChoosesTheMemberUnderIt)
{
    useIdiom(Idiom::Phone);
    for (bool overMember : { true, false }) {
        SCOPED_TRACE(overMember ? "released over member 2" : "released outside every button");
        // The first round stores a choice. It is removed so that the second round starts again
        // from the tool with tag 0, and so that the check for an absent key means something.
        UserDefaults::standard().removeObject(QStringLiteral("ActiveShapeButtonIndex"));
        delegate.tags.clear();
        makeBar();
        // As the design notes, the bar places no active button itself: the test puts one there.
        QToolButton *active = bar->activeButton(QYLRightToolBarView::Shape);
        ASSERT_EQ(active->property("toolTag").toInt(), 0);
        // Reparenting hides a widget in Qt, so show() has to follow. The geometry given here is
        // also the one the chosen member must take over at the end.
        active->setParent(bar);
        active->setGeometry(4, 100, 32, 32);
        active->show();

        const QPoint start(16, 16);
        QTest::mousePress(active, Qt::LeftButton, {}, start);
        // Holding the button for 550 ms of clock time is what opens the strip; without the advance
        // the press would remain an ordinary one.
        Clock::advance(550);
        QYLRightToolBarExtendView *strip = bar->extendView();
        ASSERT_TRUE(strip);
        ASSERT_EQ(strip->extraButtons().size(), 4);
        QToolButton *oval = strip->extraButtons().at(1);
        ASSERT_EQ(oval->property("toolTag").toInt(), 2);
        // The pressed button receives the whole gesture, so the target inside the strip is
        // converted to the bar's coordinates and from there to the button's own. The point (5, 5)
        // is inside the strip but left of its first button, which starts at x = 20.
        const QPoint target = overMember ? active->mapFrom(bar, strip->mapTo(bar, oval->geometry().center()))
                                         : active->mapFrom(bar, strip->mapTo(bar, QPoint(5, 5)));
        for (int i = 1; i <= 6; ++i) {
            const QPoint p = start + (target - start) * i / 6;
            // The event is built by hand so that it reports the left button as still held, as in a
            // real drag, and it goes straight to the pressed button even when the point lies
            // outside it.
            QMouseEvent move(QEvent::MouseMove, p, active->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(active, &move);
        }
        // The border shows during the drag which member a release would choose, before anything
        // has been chosen.
        EXPECT_EQ(QYLRightToolBarExtendView::borderWidthOfButton(oval), overMember ? 2 : 0);
        QTest::mouseRelease(active, Qt::LeftButton, {}, target);
        QApplication::processEvents();
        EXPECT_EQ(bar->extendView(), nullptr) << "the strip goes";
        if (overMember) {
            EXPECT_EQ(bar->activeButton(QYLRightToolBarView::Shape), oval);
            // The chosen member has to belong to the bar by now, as the strip it was shown in is
            // gone. It takes the old button's exact place and loses its mark.
            EXPECT_EQ(oval->parentWidget(), bar);
            EXPECT_EQ(oval->geometry(), QRect(4, 100, 32, 32));
            EXPECT_EQ(QYLRightToolBarExtendView::borderWidthOfButton(oval), 0);
            // What is stored is 2, although the button was at position 1 in the strip.
            EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("ActiveShapeButtonIndex")), 2);
            EXPECT_EQ(delegate.tags, QList<int> { 2 });
        } else {
            // A release away from the buttons cancels: the old tool stays active, nothing is
            // stored and the delegate hears nothing.
            EXPECT_EQ(bar->activeButton(QYLRightToolBarView::Shape), active);
            EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("ActiveShapeButtonIndex")));
            EXPECT_TRUE(delegate.tags.isEmpty());
        }
    }
}

TEST_F(FavoritesBar, EachGroupsTipShowsOnce)
{
    useIdiom(Idiom::Phone);
    makeBar();
    std::unique_ptr<QToolButton> note(QYLRightToolBarView::buttonWithTag(5));
    EXPECT_TRUE(bar->showTutorialAlert(note.get()));
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("TutorialLongPressToolbarGroup1")), 0);
    ASSERT_FALSE(alerts().isEmpty());
    EXPECT_TRUE(alerts().last()->message().startsWith(QStringLiteral("Tip: Long press on this button")));
    // Closed before the second call, so an empty alert list afterwards proves that no new tip came
    // up.
    closeAlerts();
    EXPECT_FALSE(bar->showTutorialAlert(note.get()));
    EXPECT_TRUE(alerts().isEmpty());
}

// ---- favourites -------------------------------------------------------------------------------------

TEST_F(FavoritesBar, FavouriteRowsShowTheStoredToolsInTheirColoursAndAClickReportsTheEntry)
{
    // Both idioms run the same checks, since only the row height and the icon's offset in the row
    // differ between them. The favourites are stored before the bar is made, as its rows are read
    // from the store.
    for (Idiom idiom : { Idiom::Tablet, Idiom::Phone }) {
        const bool tablet = idiom == Idiom::Tablet;
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        useIdiom(idiom);
        // The middle entry has no tool: it keeps an empty row, and the rows after it stay paired.
        storeFavorites({ favorite(1, QVariantList { 1, 0, 0 }), favorite(18), favorite(2, QVariantList { 0, 0, 1 }) });
        delegate.favoriteTags.clear();
        delegate.entries.clear();
        makeBar();
        ASSERT_EQ(bar->toolbarButtons().size(), 3);
        EXPECT_TRUE(bar->isFlashingScrollIndicators());
        for (int i = 0; i < 3; ++i) {
            QWidget *row = bar->favoriteRow(i);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->height(), tablet ? 48 : 38);
            EXPECT_EQ(bar->toolbarButtons()[i]->geometry().y(), tablet ? 8 : 3);
            // The icon lets mouse events through, so a click on it reaches the row underneath, and
            // the row is what reports the entry.
            EXPECT_TRUE(bar->toolbarButtons()[i]->testAttribute(Qt::WA_TransparentForMouseEvents));
        }
        // The red rectangle's icon carries a red bar.
        const QImage red = bar->toolbarButtons()[0]->property("styledImage").value<QImage>();
        ASSERT_FALSE(red.isNull());
        // One fully opaque, pure red pixel is enough. Blended edge pixels do not count, so the bar
        // must really be filled with the stored colour.
        bool anyRed = false;
        for (int y = 0; y < red.height() && !anyRed; ++y)
            for (int x = 0; x < red.width() && !anyRed; ++x) {
                const QColor c = red.pixelColor(x, y);
                anyRed = c.alpha() == 255 && (c.rgb() & 0xffffff) == 0xff0000u;
            }
        EXPECT_TRUE(anyRed);
        QApplication::processEvents();
        // Row 1 is the entry without a tool and row 2 the blue one. Only tag 2 may be reported,
        // and with its own entry: had the empty row been dropped, the rows after it would be
        // paired with the wrong entries.
        for (int i : { 1, 2 }) {
            QWidget *row = bar->favoriteRow(i);
            QTest::mouseClick(row, Qt::LeftButton, {}, bar->toolbarButtons()[i]->geometry().center());
        }
        EXPECT_EQ(delegate.favoriteTags, QList<int> { 2 }) << "the empty row chooses nothing";
        ASSERT_EQ(delegate.entries.size(), 1);
        EXPECT_EQ(delegate.entries[0], favorite(2, QVariantList { 0, 0, 1 }));
        // Choosing a favourite also puts its tool at the front of the recent tools. On an empty
        // list value(0) would give 0, so the 2 cannot come from a missing entry.
        EXPECT_EQ(QYLRightToolBarView::recentTags().value(0), 2);
        Clock::advance(1100);
        EXPECT_FALSE(bar->isFlashingScrollIndicators());
    }
}

TEST_F(FavoritesBar, TheEditButtonAsksForTheFavouritesEditorAtItsPlace)
{
    useIdiom(Idiom::Tablet);
    makeBar();
    QTest::mouseClick(bar->editButton(), Qt::LeftButton);
    ASSERT_EQ(delegate.editRects.size(), 1);
    EXPECT_EQ(delegate.editView, bar);
    // The rectangle is in the coordinates of the view passed with it, here the bar. The button
    // stands 6 above the bar's bottom: 640 - 32 - 6 = 602.
    EXPECT_EQ(delegate.editRects[0], bar->editButton()->geometry());
    EXPECT_EQ(bar->editButton()->geometry(), QRect(8, 640 - 32 - 6, 32, 32));
}

TEST_F(FavoritesBar, StoredColoursAndEntriesAreReadLeniently)
{
    // The number of components picks the colour space: none is clear, one grey, three RGB, four
    // CMYK. Any other count, or a value that is no list, gives an invalid colour. Clear and
    // invalid are different results: Qt::transparent is a valid colour with alpha 0, a default
    // QColor is not valid at all.
    struct Case { const char *what; QVariant entry; QColor color; };
    const Case cases[] = {
        { "no component: clear", favorite(1, QVariantList {}), QColor(Qt::transparent) },
        { "grey", favorite(1, QVariantList { 0.5 }), QColor::fromRgbF(0.5f, 0.5f, 0.5f) },
        { "rgb", favorite(1, QVariantList { 0, 1, 0 }), QColor(0, 255, 0) },
        { "cmyk", favorite(1, QVariantList { 0, 1, 0, 0 }), QColor::fromCmykF(0, 1, 0, 0).toRgb() },
        { "two components", favorite(1, QVariantList { 1, 0 }), QColor() },
        { "not a list", favorite(1, QStringLiteral("red")), QColor() },
        { "annotData not a dictionary: no C, clear", QVariantMap { { QStringLiteral("annotType"), 1 }, { QStringLiteral("annotData"), 7 } },
          QColor(Qt::transparent) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        storeFavorites({ c.entry });
        const QColor got = QYLAnnotButtonFavoritesController::getAnnotColorAtIndex(0);
        EXPECT_EQ(got.isValid(), c.color.isValid());
        if (c.color.isValid()) {
            EXPECT_EQ(got.alpha(), c.color.alpha());
            // With alpha 0 the red, green and blue parts cannot be seen, so they are compared only
            // when the colour shows.
            if (c.color.alpha() > 0) {
                EXPECT_EQ(got.rgb(), c.color.rgb());
            }
        }
        // Holds for the entry whose annotData is the number 7 as well: the reader hands out a
        // dictionary in its place, so callers can look up keys without checking the type.
        EXPECT_EQ(QYLAnnotButtonFavoritesController::getAnnotDataAtIndex(0).value(QStringLiteral("annotData")).typeId(),
                  QMetaType::QVariantMap);
        // The icon is drawn whatever the colour; a clear one leaves its bar invisible.
        EXPECT_FALSE(QYLAnnotButtonFavoritesController::getAnnotButtonImageByType(1, got).isNull());
    }
    // A tag without an icon gives a null image even when the colour is good; this is the tag that
    // leaves an empty row in the favourites test above.
    EXPECT_TRUE(QYLAnnotButtonFavoritesController::getAnnotButtonImageByType(18, Qt::red).isNull());
}

TEST_F(FavoritesBar, FavouritesListOperationsWriteTheStoredList)
{
    UserDefaults &d = UserDefaults::standard();
    const QVariantMap red { { QStringLiteral("C"), QVariantList { 1, 0, 0 } } };
    // Entries go in at the front, so after the three calls the list reads: plain 1, then -4, then
    // red 1. The same tool may appear twice when its properties differ.
    QYLAnnotButtonFavoritesController::addFavorites(1, favorite(1, QVariantList { 1, 0, 0 }));
    QYLAnnotButtonFavoritesController::addFavorites(-4, favorite(-4));
    QYLAnnotButtonFavoritesController::addFavorites(1, favorite(1));
    ASSERT_EQ(QYLAnnotButtonFavoritesController::getFavAnnotList().size(), 3);
    EXPECT_EQ(QYLAnnotButtonFavoritesController::getAnnotDataAtIndex(0), favorite(1)) << "newest first";
    // The match takes both the tool and its properties and searches the whole list: the red entry
    // is found at the end, behind a plain entry for the same tool.
    EXPECT_TRUE(QYLAnnotButtonFavoritesController::isFavoriteAnnot(1, red));
    EXPECT_FALSE(QYLAnnotButtonFavoritesController::isFavoriteAnnot(2, red));
    // Removes a single entry, the first of that type, which is the newest. The red one with the
    // same tag stays.
    QYLAnnotButtonFavoritesController::removeFavoritesByType(1);
    EXPECT_EQ(QYLAnnotButtonFavoritesController::getFavAnnotList(),
              (QVariantList { favorite(-4), favorite(1, QVariantList { 1, 0, 0 }) }));
    QYLAnnotButtonFavoritesController::removeFavoritesAtIndex(0);
    EXPECT_EQ(QYLAnnotButtonFavoritesController::getFavAnnotList(), QVariantList { favorite(1, QVariantList { 1, 0, 0 }) });
    // Written through to the file.
    UserDefaults::resetStandard();
    // The list is read again after the shared settings object has been reset, so it has to come
    // from what was saved and not from memory.
    EXPECT_EQ(QYLAnnotButtonFavoritesController::getFavAnnotList(), QVariantList { favorite(1, QVariantList { 1, 0, 0 }) });
    // Negative tags are tools here too. Tags 10, 11 and 18 are in neither list, so this test says
    // nothing about them.
    for (int tag : { -4, -3, -2, -1, 0, 1, 2, 3, 5, 7, 8, 20 }) EXPECT_TRUE(QYLAnnotButtonFavoritesController::shouldSavePropertiesForAnnot(tag)) << tag;
    for (int tag : { 4, 6, 9, 12, 13, 14, 15, 16, 17, 19 }) EXPECT_FALSE(QYLAnnotButtonFavoritesController::shouldSavePropertiesForAnnot(tag)) << tag;
    (void)d;
}

} // namespace
