// The favourite tools: the stored list's operations, the favourites screen's grid (drag,
// pick, edit, clear, display switch), its item sizes and the icons it draws.
#include "TestSupport.h"
#include "frame/QYLNavigationController.h"
#include "platform/Clock.h"
#include "platform/DeviceProfile.h"
#include "platform/UserDefaults.h"
#include "tools/QYLAnnotButtonFavoritesController.h"
#include "tools/QYLRightToolBarView.h"
#include "widgets/QYLSwitch.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using Favorites = QYLAnnotButtonFavoritesController;

// Records what the favourites screen tells its delegate. Picks keep their tag and entry in order,
// and the two counters show that a callback came exactly as often as expected. showScreen() does
// not reset it, so counts run on through a whole test even when a second screen is opened.
struct Recorder : QYLRightToolBarViewDelegate {
    QList<std::pair<int, QVariantMap>> picks;
    int changes = 0;
    int showHides = 0;
    void toolBarDidCallFavoritesActionAtIndex(int tag, const QVariantMap &entry) override { picks.append({ tag, entry }); }
    void toolBarDidChangeFavorite() override { ++changes; }
    void toolBarDidShowHideFavorite() override { ++showHides; }
};

// Builds an entry in the stored shape. Without a colour, annotData stays an empty map instead of
// holding an empty C, which is the form the store reads back as a clear colour.
QVariantMap favorite(int tag, const QVariantList &color = {})
{
    QVariantMap data;
    if (!color.isEmpty()) data.insert(QStringLiteral("C"), color);
    return { { QStringLiteral("annotType"), tag }, { QStringLiteral("annotData"), data } };
}

// Reads the tags straight from the store, one for each entry. An entry that is no map yields
// kNoTag instead of being skipped, so places match those of buttonTags().
QList<int> storedTags()
{
    QList<int> tags;
    for (const QVariant &e : Favorites::getFavAnnotList())
        tags << (e.typeId() == QMetaType::QVariantMap ? e.toMap().value(QStringLiteral("annotType")).toInt() : Favorites::kNoTag);
    return tags;
}

class FavoriteTools : public ::testing::Test {
protected:
    // The defaults are shared by the whole process, so both keys are removed before each test. The
    // manual clock lets drag() pass the press and settle times without really waiting.
    void SetUp() override
    {
        useIdiom(DeviceProfile::Idiom::Tablet, 1.0);
        UserDefaults::standard().removeObject(QString::fromLatin1(Favorites::kListKey));
        UserDefaults::standard().removeObject(QString::fromLatin1(Favorites::kDisplayKey));
        Clock::setManual(true);
    }
    // The screen is destroyed first, while the clock is still manual and the test's device profile
    // still applies. Only then are both put back.
    void TearDown() override
    {
        navigation.reset();
        Clock::setManual(false);
        DeviceProfile::resetToMachine();
    }
    // Starts from the machine's profile each time, so nothing of an earlier call remains except
    // through the two arguments. Call it before showScreen(), so that the screen is built under
    // the new profile.
    static void useIdiom(DeviceProfile::Idiom idiom, double scale)
    {
        DeviceProfile p = DeviceProfile::fromMachine();
        p.idiom = idiom;
        p.screenScale = scale;
        DeviceProfile::setCurrent(p);
    }
    // Replaces any earlier screen with a new one that reads the store as it is now. The window is
    // 44 points higher than the size asked for, and the screen itself is then set to exactly that
    // size, because the item sizes depend on it. The events are processed so that item rectangles
    // are valid on return.
    Favorites *showScreen(QSize size = QSize(320, 460))
    {
        navigation.reset();
        auto *s = new Favorites;
        s->setDelegate(&delegate);
        navigation = std::make_unique<QYLNavigationController>(s);
        navigation->resize(size + QSize(0, 44));
        navigation->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(navigation.get()));
        s->resize(size);
        QApplication::processEvents();
        screen = s;
        return s;
    }
    QYLReorderableGridView *grid() const { return screen->collectionView(); }
    // The point is in viewport coordinates, so it can go straight into mouse events sent to the
    // viewport. It holds only for the current layout: ask again after a move or a deletion.
    QPoint centreOf(int row) const { return grid()->visualRect(grid()->model()->index(row, 0)).center(); }
    // Plays a long press, a move and a release. Both waits are made by advancing the manual clock,
    // so this works only after Clock::setManual(true).
    void drag(const QPoint &from, const QPoint &to)
    {
        QTest::mousePress(grid()->viewport(), Qt::LeftButton, {}, from);
        // Holding 50 ms beyond the press duration makes the press count as the start of a drag and
        // not as a click.
        Clock::advance(grid()->pressDurationMs() + 50);
        // Eight even steps, the last one exactly at the target: a way of 80 points is covered 10
        // at a time, so the grid sees the item pass over the places between.
        for (int i = 1; i <= 8; ++i) {
            const QPoint p = from + (to - from) * i / 8;
            // A move during a drag has no button as its cause but the left button among those
            // held.
            QMouseEvent move(QEvent::MouseMove, p, grid()->viewport()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(grid()->viewport(), &move);
        }
        QTest::mouseRelease(grid()->viewport(), Qt::LeftButton, {}, to);
        // Passes the settling time after the drop, so the caller sees the final order.
        Clock::advance(QYLReorderableGridView::kSettleMs + 100);
    }
    // The order on the screen, in the same form as storedTags(). Comparing the two shows that grid
    // and store are still in step.
    QList<int> buttonTags() const
    {
        QList<int> tags;
        for (QToolButton *b : screen->currentListAnnot()) tags << Favorites::storedTagOfButton(b);
        return tags;
    }

    // Declared before the navigation controller and so destroyed after it: the screen never
    // outlives the delegate it points to.
    Recorder delegate;
    std::unique_ptr<QYLNavigationController> navigation;
    QPointer<Favorites> screen;
};

TEST_F(FavoriteTools, TheStoreKeepsEveryEntryAndRemovesByTypeTheNewest)
{
    const QVariantMap red { { QStringLiteral("C"), QVariantList { 1, 0, 0 } } };
    Favorites::addFavorites(1, { { QStringLiteral("annotType"), 1 }, { QStringLiteral("annotData"), red } });
    Favorites::addFavorites(1, { { QStringLiteral("annotType"), 1 }, { QStringLiteral("annotData"), red } });
    EXPECT_EQ(storedTags(), (QList<int> { 1, 1 })) << "the same tool and style twice";
    EXPECT_TRUE(Favorites::isFavoriteAnnot(1, red));
    EXPECT_FALSE(Favorites::isFavoriteAnnot(1, {}));

    // The blue entry stands first and counts as the newer one. Removing type 1 takes that first
    // match and leaves the red one, so the colour plays no part in the choice.
    Favorites::saveFavAnnotList({ favorite(1, { 0, 0, 1 }), favorite(1, { 1, 0, 0 }) });
    Favorites::removeFavoritesByType(1);
    EXPECT_EQ(Favorites::getFavAnnotList(), QVariantList { favorite(1, { 1, 0, 0 }) }) << "the newer goes, whatever its style";

    // Only changes of the list's key count. Type 7 is not stored, yet the unchanged list is still
    // written once, so observers hear of a removal that found nothing.
    int writes = 0;
    const auto counting = QObject::connect(&UserDefaults::standard(), &UserDefaults::changed, [&](const QString &key) {
        if (key == QLatin1String(Favorites::kListKey)) ++writes;
    });
    Favorites::removeFavoritesByType(7);
    QObject::disconnect(counting);
    EXPECT_EQ(writes, 1) << "written back";
    EXPECT_EQ(Favorites::getFavAnnotList(), QVariantList { favorite(1, { 1, 0, 0 }) }) << "unchanged";

    // The range reaches past both ends of the set, so the gaps at 4, 6 and 9 to 19 and the tags
    // outside it are checked as well.
    for (int tag = -6; tag <= 22; ++tag) {
        const bool saves = QList<int> { -4, -3, -2, -1, 0, 1, 2, 3, 5, 7, 8, 20 }.contains(tag);
        EXPECT_EQ(Favorites::shouldSavePropertiesForAnnot(tag), saves) << tag;
    }

    // The number of components in C picks the colour space: one is grey, three are RGB, four are
    // CMYK, and another count such as five gives an invalid colour. No C at all gives a valid but
    // transparent one. The CMYK case has full black ink, hence RGB 0, 0, 0.
    struct Case { const char *what; QVariantMap data; QColor color; };
    const Case cases[] = {
        { "no C: clear", {}, QColor(Qt::transparent) },
        { "grey", { { QStringLiteral("C"), QVariantList { 0.25 } } }, QColor::fromRgbF(0.25f, 0.25f, 0.25f) },
        { "rgb", { { QStringLiteral("C"), QVariantList { 0, 0, 1 } } }, QColor(0, 0, 255) },
        { "cmyk", { { QStringLiteral("C"), QVariantList { 0, 0, 0, 1 } } }, QColor(0, 0, 0) },
        { "five numbers", { { QStringLiteral("C"), QVariantList { 0, 0, 0, 1, 1 } } }, QColor() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Favorites::saveFavAnnotList({ QVariantMap { { QStringLiteral("annotType"), 1 }, { QStringLiteral("annotData"), c.data } } });
        const QColor got = Favorites::getAnnotColorAtIndex(0);
        ASSERT_EQ(got.isValid(), c.color.isValid());
        // An invalid colour has no components worth comparing, and with alpha 0 the red, green and
        // blue do not show, so each check runs only where the one before it makes it meaningful.
        if (got.isValid()) {
            EXPECT_EQ(got.alpha(), c.color.alpha());
            if (got.alpha()) {
                EXPECT_EQ(got.rgb(), c.color.rgb());
            }
        }
    }
}

TEST_F(FavoriteTools, DraggingAnItemMovesItsStoredEntryOnce)
{
    // Five different tags make every order distinct. Tag 0 is a real tool here, so it must not be
    // taken for an absent one.
    Favorites::saveFavAnnotList({ favorite(1), favorite(2), favorite(3), favorite(0), favorite(5) });
    showScreen();
    ASSERT_EQ(grid()->model()->rowCount(), 5);
    int writes = 0;
    const auto counting = QObject::connect(&UserDefaults::standard(), &UserDefaults::changed, [&](const QString &key) {
        if (key == QLatin1String(Favorites::kListKey)) ++writes;
    });
    // The item is taken out and put in at place 3: 1, 2, 3, 0, 5 becomes 2, 3, 0, 1, 5. The eight
    // moves on the way must not each write the list or call the delegate.
    drag(centreOf(0), centreOf(3));
    EXPECT_EQ(storedTags(), (QList<int> { 2, 3, 0, 1, 5 }));
    EXPECT_EQ(buttonTags(), storedTags());
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(delegate.changes, 1);
    // Three points are too few to leave the item, so it drops on its own place and causes neither
    // a write nor a callback.
    drag(centreOf(2), centreOf(2) + QPoint(3, 3));
    EXPECT_EQ(storedTags(), (QList<int> { 2, 3, 0, 1, 5 })) << "released where it started";
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(delegate.changes, 1);
    QObject::disconnect(counting);
    EXPECT_TRUE(delegate.picks.isEmpty());
}

TEST_F(FavoriteTools, PickingStartsTheFavouriteExceptInEditModeWhereBadgesDelete)
{
    Favorites::saveFavAnnotList({ favorite(1, { 1, 0, 0 }), favorite(-4), favorite(2) });
    showScreen();
    // The delegate receives the whole stored entry next to the tag, so it gets the favourite's
    // style too.
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, centreOf(1));
    ASSERT_EQ(delegate.picks.size(), 1);
    EXPECT_EQ(delegate.picks[0].first, -4);
    EXPECT_EQ(delegate.picks[0].second, favorite(-4));

    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    EXPECT_TRUE(screen->isEditing());
    EXPECT_EQ(screen->editButton()->text(), QStringLiteral("Done"));
    // The same kind of click that picked above now lands beside the delete badge. It must neither
    // start the tool nor leave the item selected.
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, centreOf(0));
    EXPECT_EQ(delegate.picks.size(), 1) << "edit mode only deselects";
    EXPECT_TRUE(grid()->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(delegate.changes, 0);

    // A click inside the badge deletes at once from the store, the buttons and the model, and is
    // reported as a single change.
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, screen->deleteBadgeRect(0).center());
    EXPECT_EQ(storedTags(), (QList<int> { -4, 2 }));
    EXPECT_EQ(buttonTags(), storedTags());
    EXPECT_EQ(grid()->model()->rowCount(), 2);
    EXPECT_EQ(delegate.changes, 1);
    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    EXPECT_EQ(screen->editButton()->text(), QStringLiteral("Edit"));
}

TEST_F(FavoriteTools, ClearAllAndTheDisplaySwitchWorkOnAnEmptyStore)
{
    showScreen();
    EXPECT_EQ(grid()->model()->rowCount(), 0);
    EXPECT_FALSE(screen->favoriteSwitch()->isOn());
    // Clearing an empty list still tells the delegate.
    QTest::mouseClick(screen->clearButton(), Qt::LeftButton);
    EXPECT_EQ(delegate.changes, 1);
    EXPECT_TRUE(Favorites::getFavAnnotList().isEmpty());
    QTest::mouseClick(screen->favoriteSwitch(), Qt::LeftButton);
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QString::fromLatin1(Favorites::kDisplayKey)));
    EXPECT_TRUE(Favorites::isShowFavoriteToolbar());
    EXPECT_EQ(delegate.showHides, 1);
    QTest::mouseClick(screen->favoriteSwitch(), Qt::LeftButton);
    EXPECT_FALSE(Favorites::isShowFavoriteToolbar());
    EXPECT_EQ(delegate.showHides, 2);

    // The list is saved without the screen's help, so a new screen is opened to read it.
    Favorites::saveFavAnnotList({ favorite(1), favorite(2) });
    showScreen();
    ASSERT_EQ(grid()->model()->rowCount(), 2);
    QTest::mouseClick(screen->clearButton(), Qt::LeftButton);
    EXPECT_EQ(grid()->model()->rowCount(), 0);
    // Clearing removes the key itself and does not leave an empty list behind.
    EXPECT_FALSE(UserDefaults::standard().objectForKey(QString::fromLatin1(Favorites::kListKey)).isValid());
}

TEST_F(FavoriteTools, ItemSizesFollowTheDeviceAndTheViewShape)
{
    // Six items, so that even the widest case with five in a row has to start a second row.
    QVariantList six;
    for (int tag : { 0, 1, 2, 3, 5, 7 }) six << favorite(tag);
    Favorites::saveFavAnnotList(six);
    // On a phone the shape decides: both wide views get square items, five or four in a row, while
    // the upright one gets three that are 20 points higher than wide, like the tablet.
    struct Case { DeviceProfile::Idiom idiom; QSize size; int perRow; bool square; };
    const Case cases[] = {
        { DeviceProfile::Idiom::Tablet, QSize(320, 460), 3, false },
        { DeviceProfile::Idiom::Phone, QSize(900, 500), 5, true },
        { DeviceProfile::Idiom::Phone, QSize(640, 480), 4, true },
        { DeviceProfile::Idiom::Phone, QSize(375, 667), 3, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.size.width()).arg(c.size.height()).toStdString());
        useIdiom(c.idiom, 1.0);
        showScreen(c.size);
        const QSizeF item = screen->itemSize();
        EXPECT_EQ(item.height() - item.width(), c.square ? 0.0 : 20.0);
        if (c.idiom == DeviceProfile::Idiom::Tablet) {
            // The exact width for the 320 point view: 320 - 30 - 60 leaves 230, a third of that is
            // 76.67, and it is rounded up to 77.
            EXPECT_EQ(item.width(), std::ceil((320 - 30 - 60) / 3.0));
        }
        // Counts the items whose top equals that of item 0. The loop variable is a model row,
        // which is an item's index and not a line of the grid.
        int first = 0;
        for (int row = 0; row < 6; ++row)
            if (grid()->visualRect(grid()->model()->index(row, 0)).top() == grid()->visualRect(grid()->model()->index(0, 0)).top()) ++first;
        EXPECT_EQ(first, c.perRow) << "items on the first row";
        EXPECT_EQ(screen->closeButton() != nullptr, c.idiom == DeviceProfile::Idiom::Phone);
    }
}

TEST_F(FavoriteTools, IconsCarryTheFavouritesColour)
{
    // Takes a place in points and reads the pixel there: at scale 2 the point 1.0 is pixel 2.
    // Fractions are cut off.
    auto pixel = [](const QImage &image, double x, double y) {
        const double s = image.devicePixelRatio();
        return image.pixelColor(int(x * s), int(y * s));
    };
    // Allows for smoothed edges with 40 steps for each channel, and asks for nearly full alpha
    // because the colour of a transparent pixel means nothing.
    auto near = [](const QColor &got, const QColor &want) {
        return got.alpha() > 200 && qAbs(got.red() - want.red()) < 40 && qAbs(got.green() - want.green()) < 40 &&
               qAbs(got.blue() - want.blue()) < 40;
    };
    for (double scale : { 1.0, 2.0 }) {
        SCOPED_TRACE(scale);
        useIdiom(DeviceProfile::Idiom::Tablet, scale);
        const QColor red(255, 0, 0);
        const QImage note = Favorites::getAnnotButtonImageByType(5, red);
        ASSERT_FALSE(note.isNull());
        EXPECT_EQ(note.devicePixelRatio(), scale);
        // width() and height() count pixels, so both are divided by the scale. The image is 4
        // points higher than the tool's shape, and that strip below h holds the colour bar.
        const double w = note.width() / scale;
        const double h = note.height() / scale - 4;
        // The bar: 2.5 points thick around y = h + 3, the whole width.
        for (double x : { 1.0, w / 2, w - 1 }) EXPECT_TRUE(near(pixel(note, x, h + 3), red)) << x;
        // The bar spans 1.25 points either side of h + 3 and so begins at h + 1.75. At h + 0.5 the
        // image must still be empty.
        EXPECT_EQ(pixel(note, w / 2, h + 0.5).alpha(), 0) << "the bar is 2.5 points thick";
        // The tool's shape in the tool colour.
        bool ink = false;
        // Searches pixel centres above the bar only and stops at the first match, so the bar's own
        // colour cannot count as the shape.
        for (int y = 0; y < int(h) && !ink; ++y)
            for (int x = 0; x < int(w) && !ink; ++x) ink = near(pixel(note, x + 0.5, y + 0.5), QColor(40, 52, 66));
        EXPECT_TRUE(ink);

        // One point above the bottom is the row where the note has the middle of its bar, so a bar
        // drawn here would be found.
        const QImage freetext = Favorites::getAnnotButtonImageByType(4, red);
        ASSERT_FALSE(freetext.isNull());
        for (double x = 0.5; x < freetext.width() / scale; x += 1)
            EXPECT_EQ(pixel(freetext, x, freetext.height() / scale - 1).alpha(), 0) << "no bar for free text";

        const QImage clear = Favorites::getAnnotButtonImageByType(1, QColor(Qt::transparent));
        ASSERT_FALSE(clear.isNull());
        for (double x = 0.5; x < clear.width() / scale; x += 1)
            EXPECT_EQ(pixel(clear, x, clear.height() / scale - 1).alpha(), 0) << "a favourite without C: no visible bar";

        const QColor blue(0, 0, 255);
        const QImage squiggly = Favorites::getAnnotButtonImageByType(-1, blue);
        ASSERT_FALSE(squiggly.isNull());
        const double S = squiggly.width() / scale;
        EXPECT_EQ(squiggly.height(), squiggly.width()) << "a square canvas";
        // Along y = S - 6.5 the wave crosses its line every 4 points.
        for (double x : { 4.0, 8.0, 12.0, 16.0 }) EXPECT_TRUE(near(pixel(squiggly, x, S - 6.5), blue)) << x;
        // This is 4.5 points above the wave's line, so a filled block of blue would fail although
        // it passes the crossings.
        EXPECT_FALSE(near(pixel(squiggly, 8, S - 11), blue)) << "above the wave";
        // A tag without a tool gives a null image, not an empty canvas.
        EXPECT_TRUE(Favorites::getAnnotButtonImageByType(18, red).isNull());
    }
}

TEST_F(FavoriteTools, EntriesWithoutAToolKeepTheirPlaces)
{
    // Two tags without a tool and a value that is no map stand between two real favourites. Each
    // still takes a place in the grid, so a button's row stays its index in the stored list.
    Favorites::saveFavAnnotList({ favorite(1, { 1, 0, 0 }), favorite(10), QVariant(QStringLiteral("junk")), favorite(18),
                                  favorite(1, { 0, 0, 1 }) });
    showScreen();
    ASSERT_EQ(grid()->model()->rowCount(), 5);
    EXPECT_EQ(buttonTags(), (QList<int> { 1, 10, Favorites::kNoTag, 18, 1 }));
    EXPECT_EQ(grid()->model()->index(1, 0).data().toString(), QString()) << "titled by the tool title, empty";
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, centreOf(1));
    EXPECT_TRUE(delegate.picks.isEmpty()) << "a placeholder starts nothing";

    // The order 1 red, 10, junk, 18, 1 blue becomes 10, junk, 18, 1 red, 1 blue. The junk value
    // has to come through the move unchanged.
    drag(centreOf(0), centreOf(3));
    const QVariantList stored = Favorites::getFavAnnotList();
    ASSERT_EQ(stored.size(), 5);
    EXPECT_EQ(stored.at(1), QVariant(QStringLiteral("junk")));
    EXPECT_EQ(stored.at(3), QVariant(favorite(1, { 1, 0, 0 })));
    EXPECT_EQ(buttonTags(), (QList<int> { 10, Favorites::kNoTag, 18, 1, 1 }));

    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    // Row 1 now holds the junk value, so an entry without a tag can be deleted by its place too.
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, screen->deleteBadgeRect(1).center());
    EXPECT_EQ(storedTags(), (QList<int> { 10, 18, 1, 1 }));
    EXPECT_EQ(buttonTags(), storedTags());
    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    // The list is now 10, 18, 1 red, 1 blue. Row 3 is the blue one, while a lookup by type would
    // have found the red one first.
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, centreOf(3));
    ASSERT_EQ(delegate.picks.size(), 1);
    EXPECT_EQ(delegate.picks[0].second, favorite(1, { 0, 0, 1 })) << "the entry at the picked place";
}

} // namespace
