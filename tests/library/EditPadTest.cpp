// The home tab strip and the edit command pad, driven by real clicks: item sizes per idiom,
// the strip's selection rules (out-of-range indexes, a refused tap, a disabled cell, reused
// cells), and the pad's commands enabled from the selection, its tablet groups and phone
// row with the "More" sheet, and what reaches its delegate.
#include "TestSupport.h"
#include "library/QYLFileEditControl.h"
#include "library/QYLFileEditingData.h"
#include "library/QYLHomeTabsView.h"
#include "platform/DeviceProfile.h"
#include "store/QYLEntityFile.h"
#include "widgets/QYLActionSheet.h"
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Changes only the idiom of the current profile and leaves its other fields as they were. The
// profile outlives the test body, so TearDown has to put it back.
void useIdiom(DeviceProfile::Idiom idiom)
{
    DeviceProfile profile = DeviceProfile::current();
    profile.idiom = idiom;
    DeviceProfile::setCurrent(profile);
}

// Five items fix the numbers used below: a phone strip divides its width by five, and index 5 is
// the first one past the end.
QList<QYLTabItem> fiveItems()
{
    QList<QYLTabItem> items;
    for (const char *name : {"Documents", "iCloud", "Recent", "Favorites", "Servers"})
        items << QYLTabItem::itemWithTitle(QString::fromLatin1(name), QYLHomeTabCell::templateImageNamed(QStringLiteral("home-library")));
    return items;
}

// Only names a path in the temporary directory; the helper itself writes no file there.
QYLEntityFilePtr entry(const QString &name, bool folder, bool favourite = false)
{
    auto item = std::make_shared<QYLFileItem>(QDir::tempPath() + QLatin1Char('/') + name, folder);
    item->setIsFavorite(favourite);
    return item;
}

// Keeps the reports in the order they arrive, with the view pointer as given, so a test can check
// the anchor by address as well as the action number.
struct Recorder : QYLFileEditControlDelegate {
    struct Call {
        quint64 action;
        QWidget *view;
    };
    void fileEditControlDidSelectAction(QYLFileEditControl *, quint64 action, QWidget *view) override { calls.push_back({action, view}); }
    std::vector<Call> calls;
};

// Refuses taps until a test sets accept to true. The list shows which selections were announced,
// so an empty list proves that a refusal stayed silent.
struct Refuser : QYLHomeTabsViewDelegate {
    bool homeTabsViewShouldSelectItemAtIndex(QYLHomeTabsView *, qint64) override { return accept; }
    void homeTabsViewDidSelectItemAtIndex(QYLHomeTabsView *, qint64 index) override { selected << index; }
    bool accept = false;
    QList<qint64> selected;
};

class EditPadTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT has ended the test early, so an idiom set by one test cannot change
    // the sizes seen by the next.
    void TearDown() override { DeviceProfile::resetToMachine(); }
};
}

TEST_F(EditPadTest, PhoneItemsAreAFifthOfTheWidthRoundedUp)
{
    useIdiom(DeviceProfile::Idiom::Phone);
    struct Case { int width, item; };
    // The first two widths divide by five exactly; 414 / 5 is 82.8 and must give 83, where plain
    // integer division would give 82.
    for (const Case c : {Case{375, 75}, Case{320, 64}, Case{414, 83}}) {
        SCOPED_TRACE(c.width);
        QYLHomeTabsView strip(fiveItems());
        strip.resize(c.width, 49);
        strip.show();
        EXPECT_EQ(strip.itemSize(), QSize(c.item, 49));
        EXPECT_EQ(strip.cellAt(0)->size(), QSize(c.item, 49));
        // Cells are placed by the rounded size, without sharing out the excess: at 414 the last
        // one starts at 332 and ends at 415, one point past the strip.
        EXPECT_EQ(strip.cellAt(4)->x(), 4 * c.item);
    }
}

TEST_F(EditPadTest, TabletItemsAreTheFullWidthAndSeventyHighWithTenBetween)
{
    useIdiom(DeviceProfile::Idiom::Tablet);
    QYLHomeTabsView strip(fiveItems());
    strip.resize(80, 700);
    strip.show();
    EXPECT_EQ(strip.cellAt(0)->geometry(), QRect(0, 0, 80, 70));
    // The second cell starts at 70 + 10 = 80, and the third, further down, at 2 * 80 = 160.
    EXPECT_EQ(strip.cellAt(1)->geometry(), QRect(0, 80, 80, 70));
    strip.resize(100, 700);   // measured again
    EXPECT_EQ(strip.cellAt(2)->geometry(), QRect(0, 160, 100, 70));
}

TEST_F(EditPadTest, OutOfRangeIndexesLeaveNoItemHighlighted)
{
    QYLHomeTabsView strip(fiveItems());
    strip.show();
    for (qint64 index : {qint64(-1), qint64(5)}) {
        SCOPED_TRACE(index);
        // A valid item is highlighted first in each round, so the checks below see a highlight
        // being cleared and not merely one that was never set.
        strip.setSelectedIndex(2);
        ASSERT_TRUE(strip.cellAt(2)->isSelected());
        strip.setSelectedIndex(index);
        // Both bad values read back as -1; the 5 is not kept as given.
        EXPECT_EQ(strip.selectedIndex(), -1);
        for (int i = 0; i < 5; ++i) {
            EXPECT_FALSE(strip.cellAt(i)->isSelected()) << i;
            EXPECT_EQ(strip.cellAt(i)->tintColor(), QYLHomeTabCell::offWhite()) << i;
        }
    }
}

TEST_F(EditPadTest, ARefusedTapKeepsTheOldHighlightAndAnAcceptedOneMovesIt)
{
    QYLHomeTabsView strip(fiveItems());
    Refuser delegate;
    strip.setDelegate(&delegate);
    strip.resize(80, 500);
    strip.show();
    // Selecting by code works although the delegate would refuse a tap, and it is not announced
    // either: the list is still empty after the tap below.
    strip.setSelectedIndex(1);
    QTest::mouseClick(strip.cellAt(3), Qt::LeftButton);
    // Lets queued events run first, so a highlight that moved a little later would still be
    // caught.
    QApplication::processEvents();
    EXPECT_EQ(strip.selectedIndex(), 1);
    EXPECT_TRUE(strip.cellAt(1)->isSelected());
    EXPECT_FALSE(strip.cellAt(3)->isSelected());
    EXPECT_EQ(strip.cellAt(1)->tintColor(), QYLHomeTabCell::orange());
    EXPECT_TRUE(delegate.selected.isEmpty());

    delegate.accept = true;
    QTest::mouseClick(strip.cellAt(3), Qt::LeftButton);
    EXPECT_EQ(strip.selectedIndex(), 3);
    EXPECT_TRUE(strip.cellAt(3)->isSelected());
    EXPECT_FALSE(strip.cellAt(1)->isSelected());
    // The list holds the accepted tap alone, which shows that neither the selection by code nor
    // the refused tap was added to it.
    EXPECT_EQ(delegate.selected, QList<qint64>{3});
}

TEST_F(EditPadTest, ADisabledCellStaysGrayWhenSelectedByCode)
{
    QYLHomeTabsView strip(fiveItems());
    strip.show();
    // Must come before the selection, because the case under test is choosing an item whose cell
    // is already disabled.
    strip.cellAt(2)->setEnabled(false);
    strip.setSelectedIndex(2);
    EXPECT_FALSE(strip.cellAt(2)->isSelected());
    EXPECT_EQ(strip.cellAt(2)->tintColor(), QYLHomeTabCell::disabledGray());
    // The label's text colour is checked apart from the tint, since a cell could update one and
    // miss the other.
    EXPECT_EQ(strip.cellAt(2)->titleLabel()->palette().color(QPalette::WindowText), QYLHomeTabCell::disabledGray());
}

TEST_F(EditPadTest, AReusedCellShowsNoStaleTitleOrImage)
{
    QYLHomeTabsView strip(fiveItems());
    strip.show();
    QYLHomeTabCell *cell = strip.cellAt(0);
    ASSERT_EQ(cell->title(), QStringLiteral("Documents"));
    // Without this guard the null checks below would also pass for a cell that never had an image.
    ASSERT_FALSE(cell->image().isNull());
    cell->prepareForReuse();
    EXPECT_TRUE(cell->title().isEmpty());
    EXPECT_TRUE(cell->image().isNull());
    EXPECT_TRUE(cell->imageView()->pixmap().isNull());
    strip.reloadData();   // configured again from its item
    EXPECT_EQ(strip.cellAt(0)->title(), QStringLiteral("Documents"));
}

TEST_F(EditPadTest, PhonePadWithNothingSelectedOffersOnlyMore)
{
    useIdiom(DeviceProfile::Idiom::Phone);
    QWidget host;
    host.resize(375, 600);
    // The pad is flush with the bottom of the host: 551 + 49 = 600.
    QYLFileEditControl pad(QRect(0, 551, 375, 49), false, &host);
    Recorder recorder;
    pad.setDelegate(&recorder);
    pad.setEditingData(std::make_shared<QYLFileEditingData>());
    host.show();
    ASSERT_EQ(pad.items().size(), 1);
    ASSERT_EQ(pad.items().at(0).size(), 5);
    // The first four commands need a selection and the model is empty, so only the fifth, action
    // 13, can be tapped.
    for (int row = 0; row < 4; ++row) EXPECT_FALSE(pad.cellAtIndexPath(0, row)->isCellEnabled()) << row;
    EXPECT_EQ(pad.commandAtIndexPath(0, 4).action, 13u);
    ASSERT_TRUE(pad.cellAtIndexPath(0, 4)->isCellEnabled());

    QTest::mouseClick(pad.cellAtIndexPath(0, 1), Qt::LeftButton);   // disabled: nothing
    QTest::mouseClick(pad.cellAtIndexPath(0, 4), Qt::LeftButton);
    QYLActionSheet *sheet = pad.moreSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Actions"));
    QStringList titles, enabled;
    // Enabled titles are gathered apart from the full list, so one pass checks both the order of
    // the buttons and which of them work without a selection.
    for (const QYLActionSheetItemPtr &item : sheet->items()) {
        titles << item->title();
        if (item->enabled()) enabled << item->title();
    }
    EXPECT_EQ(titles, (QStringList{"Star", "Tag", "Email", "Upload", "Open in", "More"}));
    EXPECT_EQ(enabled, QStringList{"More"});
    EXPECT_TRUE(recorder.calls.empty());   // the sheet itself (13) is never reported

    // A sheet button reports its action with the pad as anchor.
    QTest::mouseClick(sheet->cellAt(5), Qt::LeftButton);
    ASSERT_EQ(recorder.calls.size(), 1u);
    // Index 5 is the sheet's own "More", action 12, not the "More" in the row, action 13, that
    // opened the sheet.
    EXPECT_EQ(recorder.calls.at(0).action, 12u);
    EXPECT_EQ(recorder.calls.at(0).view, &pad);
}

TEST_F(EditPadTest, CloudPadsCarryUncache)
{
    // The tablet pads live in their own block, so they are gone before the idiom changes to phone.
    useIdiom(DeviceProfile::Idiom::Tablet);
    {
        QYLFileEditControl pad(QRect(0, 0, 80, 700), true);
        pad.setEditingData(std::make_shared<QYLFileEditingData>());
        ASSERT_EQ(pad.items().size(), 4);
        ASSERT_EQ(pad.items().at(0).size(), 5);
        EXPECT_EQ(pad.items().at(0).at(4).title, QStringLiteral("Uncache"));
        EXPECT_EQ(pad.items().at(0).at(4).action, 5u);
        // This pad is given no editing data, so its four commands are there from construction, and
        // only the cloud flag adds the fifth.
        QYLFileEditControl local(QRect(0, 0, 80, 700), false);
        EXPECT_EQ(local.items().at(0).size(), 4);
    }
    useIdiom(DeviceProfile::Idiom::Phone);
    QWidget host;
    host.resize(375, 600);
    QYLFileEditControl pad(QRect(0, 551, 375, 49), true, &host);
    pad.setEditingData(std::make_shared<QYLFileEditingData>());
    host.show();
    QTest::mouseClick(pad.cellAtIndexPath(0, 4), Qt::LeftButton);
    ASSERT_TRUE(pad.moreSheet());
    // On the phone the extra command goes to the end of the sheet, as the row keeps its five
    // places.
    EXPECT_EQ(pad.moreSheet()->items().back()->title(), QStringLiteral("Uncache"));
}

TEST_F(EditPadTest, TheFirstSelectedEntityDecidesStarOrUnstarAndAFolderAllowsNoUploadOrOpenIn)
{
    useIdiom(DeviceProfile::Idiom::Tablet);
    auto data = std::make_shared<QYLFileEditingData>();
    QYLFileEditControl pad(QRect(0, 0, 80, 900), false);
    // The model is attached while still empty, so everything checked below depends on the pad
    // following later changes to the selection.
    pad.setEditingData(data);
    // The same two files are added in both orders: favourite first gives action 7, plain first
    // gives action 6.
    data->addSelectedFile(entry(QStringLiteral("fav.pdf"), false, true));
    data->addSelectedFile(entry(QStringLiteral("plain.pdf"), false));
    EXPECT_EQ(pad.commandAtIndexPath(1, 0).action, 7u);
    EXPECT_EQ(pad.commandAtIndexPath(1, 0).title, QStringLiteral("Unstar"));
    data->clearSelection();
    data->addSelectedFile(entry(QStringLiteral("plain.pdf"), false));
    data->addSelectedFile(entry(QStringLiteral("fav.pdf"), false, true));
    EXPECT_EQ(pad.commandAtIndexPath(1, 0).action, 6u);

    data->setSelectedFiles({entry(QStringLiteral("Folder"), true)});
    struct Case { int section, row; const char *title; bool enabled; };
    // The title is checked along with the state, so a command that changes place fails by name
    // instead of letting another cell be tested for it.
    for (const Case c : {Case{0, 2, "Rename", true}, Case{2, 0, "Email", true}, Case{1, 1, "Tag", true},
                         Case{2, 1, "Upload", false}, Case{2, 2, "Open in", false}}) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(pad.commandAtIndexPath(c.section, c.row).title, QString::fromLatin1(c.title));
        EXPECT_EQ(pad.cellAtIndexPath(c.section, c.row)->isCellEnabled(), c.enabled);
    }
}

TEST_F(EditPadTest, AnOldModelsNoticeNoLongerRebuildsThePad)
{
    auto first = std::make_shared<QYLFileEditingData>();
    auto second = std::make_shared<QYLFileEditingData>();
    QYLFileEditControl pad(QRect(0, 0, 80, 900), false);
    pad.setEditingData(first);
    pad.setEditingData(second);
    // The first model is still alive and can still send its notice; the pad must stay disabled
    // because its present model is empty.
    first->addSelectedFile(entry(QStringLiteral("a.pdf"), false));
    EXPECT_FALSE(pad.cellAtIndexPath(0, 0)->isCellEnabled());
    // The counterpart to the check above: the same change in the present model does enable the
    // cell.
    second->addSelectedFile(entry(QStringLiteral("a.pdf"), false));
    EXPECT_TRUE(pad.cellAtIndexPath(0, 0)->isCellEnabled());
}

TEST_F(EditPadTest, TabletMoreReportsTwelveWithItsCellAndTheGrabShowsFourGroups)
{
    useIdiom(DeviceProfile::Idiom::Tablet);
    QWidget host;
    host.resize(80, 900);
    QYLFileEditControl pad(QRect(0, 0, 80, 900), false, &host);
    Recorder recorder;
    pad.setDelegate(&recorder);
    auto data = std::make_shared<QYLFileEditingData>();
    pad.setEditingData(data);
    data->addSelectedFile(entry(QStringLiteral("a.pdf"), false));
    host.show();
    // Geometry and pixels are read below, so the window has to be on screen and laid out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QApplication::processEvents();
    QYLHomeTabCell *more = pad.cellAtIndexPath(3, 0);
    ASSERT_EQ(pad.commandAtIndexPath(3, 0).action, 12u);
    QTest::mouseClick(more, Qt::LeftButton);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls.at(0).action, 12u);
    // The anchor here is the tapped cell, whereas a command from the phone sheet is anchored to
    // the pad.
    EXPECT_EQ(recorder.calls.at(0).view, more);
    EXPECT_FALSE(more->isSelected());   // deselected after the tap

    // Groups: a 40-point gap over each, 50-point items with 10 between.
    EXPECT_EQ(pad.cellAtIndexPath(0, 0)->y(), 40);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. The fourth cell covers
    // 220 to 269, so the second group starts at 270 + 40 = 310.
    EXPECT_EQ(pad.cellAtIndexPath(0, 3)->geometry().bottom() + 1 + 40, pad.cellAtIndexPath(1, 0)->y());
    EXPECT_EQ(pad.cellAtIndexPath(2, 0)->y(), pad.cellAtIndexPath(1, 1)->geometry().bottom() + 1 + 40);
    const QImage shot = host.grab().toImage();
    // Setting the variable to a path saves the picture for viewing; the checks are the same with
    // or without it.
    if (const QString path = qEnvironmentVariable("FOLIVEX_TEST_GRAB"); !path.isEmpty()) shot.save(path);
    // Geometry is in points but the grabbed image is in device pixels: at a ratio of 2, point 10
    // is pixel 20.
    const qreal dpr = shot.devicePixelRatio();
    // The pad's colour in a gap; the gap above the second group is not a cell.
    EXPECT_EQ(shot.pixelColor(QPoint(2, int(10 * dpr))), QColor(40, 52, 66));
    EXPECT_EQ(shot.pixelColor(QPoint(2, int((pad.cellAtIndexPath(1, 0)->y() - 5) * dpr))), QColor(40, 52, 66));
    // Each cell's icon is drawn (some off-white pixels in the middle of every enabled cell).
    for (int s = 0; s < 4; ++s) {
        // Scans the top 30 rows of each group's first cell, leaving 20 points off either side, and
        // stops at the first light pixel. The pad's own colour has a lightness of about 53, so it
        // cannot pass the limit of 200.
        const QRect cell = pad.cellAtIndexPath(s, 0)->geometry();
        bool drawn = false;
        for (int y = cell.top(); y < cell.top() + 30 && !drawn; ++y)
            for (int x = cell.left() + 20; x < cell.right() - 20 && !drawn; ++x)
                drawn = shot.pixelColor(QPoint(int(x * dpr), int(y * dpr))).lightness() > 200;
        EXPECT_TRUE(drawn) << s;
    }
}
