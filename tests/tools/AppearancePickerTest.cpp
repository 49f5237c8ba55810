// The appearance picker's sections and controls: what each release, tap and set-up shows
// and what it reports to the delegate.
#include "tools/QYLAppearancePickerViewController.h"
#include "platform/DeviceProfile.h"
#include "widgets/QYLSegmentedControl.h"
#include "widgets/QYLSwitch.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Builds pickers from lists of section type numbers, works them through setters, slider releases
// and clicks, and compares labels, borders and reports. Recorder turns a callback into a line of
// text, so one list comparison covers its kind, value, order and the absence of extra calls. The
// colour tests extend the same fixture with an emptied store, because recent colours travel from
// the stored list to the picker's buttons and back. The device profile is shared static state, so
// it is set before a picker is built and reset after the test.
struct Recorder : QYLAppearancePickerViewControllerDelegate {
    QStringList calls;
    // The number is formatted without trailing zeros, so a width of 2.0 is recorded as "width 2".
    void appearancePickerViewControllerdidSelectLineWidth(float w) override { calls << QStringLiteral("width %1").arg(double(w)); }
    void appearancePickerViewControllerdidSelectLineStyle(int s) override { calls << QStringLiteral("style %1").arg(s); }
    void appearancePickerViewControllerdidSelectArrowStyle(int s) override { calls << QStringLiteral("arrow %1").arg(s); }
    void appearancePickerViewControllerdidSelectOpacity(float o) override { calls << QStringLiteral("opacity %1").arg(double(o)); }
    void appearancePickerViewControllerdidLockAnnotation(bool l) override { calls << QStringLiteral("lock %1").arg(l); }
    void appearancePickerViewControllerdidChangeRealisticMode(int m) override { calls << QStringLiteral("mode %1").arg(m); }
};

class AppearancePicker : public ::testing::Test {
protected:
    // Tablet is the starting point for these tests; those about a phone overwrite the profile
    // before they build their picker.
    void SetUp() override
    {
        DeviceProfile profile = DeviceProfile::current();
        profile.idiom = DeviceProfile::Idiom::Tablet;
        DeviceProfile::setCurrent(profile);
    }
    void TearDown() override { DeviceProfile::resetToMachine(); }
};

QPoint centre(QWidget *w) { return w->rect().center(); }

TEST_F(AppearancePicker, SectionsFollowTheTypeListWithTheirHeaders)
{
    // The position in this list is the section number and the value is its type; here the two
    // agree except for the last, where section 8 has type 9.
    QYLAppearancePickerViewController picker({0, 1, 2, 3, 4, 5, 6, 7, 9});
    ASSERT_EQ(picker.sectionCount(), 9);
    // One inner list per section, one height per row: the two colour sections have three rows, the
    // others one, and the opacity row is twice as tall as the usual 44.
    const QList<QList<int>> heights = {{44, 88, 44}, {44, 88, 44}, {44}, {44}, {44}, {88}, {44}, {44}, {44}};
    const QStringList headers = {"Color", "Background Color", "Thickness", "Line Style", "Arrow Style", "Opacity", "", "Pen Style", ""};
    for (int s = 0; s < 9; ++s) {
        EXPECT_EQ(picker.rowHeights(s), heights[s]) << s;
        // A section may have no header at all, which is compared as an empty text.
        QLabel *header = picker.sectionHeader(s);
        EXPECT_EQ(header ? header->text() : QString(), headers[s]) << s;
    }
    // The unknown type's row is empty.
    EXPECT_TRUE(picker.row(8, 0)->children().isEmpty());
}

struct ThicknessCase {
    float scale;
    bool allowZero;
    float width;
    int index;
    const char *label;
};

// Index 0 stands for 0 pt, 1 for 0.5 pt, and from 2 on the points are the index less one; the
// scale multiplies the result. Width 6 at scale 2 is 3 pt before scaling, so index 4, and the
// label shows the scaled 6.0 again.
TEST_F(AppearancePicker, SetLineWidthPlacesTheSliderOnItsIndex)
{
    // A width between two stops goes up here: 1.5 lies between 1 pt and 2 pt and lands on index 3.
    // 20 is held at the last stop, but infinity and NaN go to the lowest one instead.
    const ThicknessCase cases[] = {
        {1, false, 1.5f, 3, "2.0 pt"},
        {1, false, 20, 12, "11.0 pt"},
        {1, true, 0, 0, "0.0 pt"},
        {1, false, 0, 1, "0.5 pt"},   // below the minimum without zero allowed
        {2, false, 6, 4, "6.0 pt"},
        {1, false, -3, 1, "0.5 pt"},
        {1, false, std::numeric_limits<float>::quiet_NaN(), 1, "0.5 pt"},
        {1, false, std::numeric_limits<float>::infinity(), 1, "0.5 pt"},
    };
    for (const ThicknessCase &c : cases) {
        QYLAppearancePickerViewController picker({2});
        Recorder recorder;
        // The setters are called just for cases that differ from a new picker, so the remaining
        // cases also check its defaults.
        if (c.allowZero)
            picker.allowZeroThickness(true);
        if (c.scale != 1)
            picker.setLineWidthScale(c.scale);
        // Attached before the width is set, so that the empty list below proves a set-up call
        // reports nothing.
        picker.setDelegate(&recorder);
        picker.setLineWidth(c.width);
        EXPECT_EQ(picker.lineThicknessSlider()->value(), c.index) << c.width;
        EXPECT_EQ(picker.thicknessLabel()->text(), QString::fromLatin1(c.label)) << c.width;
        EXPECT_TRUE(recorder.calls.isEmpty()) << c.width;
    }
}

TEST_F(AppearancePicker, ThicknessReleaseRoundsHalfAwayAndReportsTheScaledWidth)
{
    QYLAppearancePickerViewController picker({2});
    Recorder recorder;
    picker.setDelegate(&recorder);
    // 2.5 rounds to index 3, which is 2 pt; 2.4 below rounds to index 2, which is 1 pt.
    picker.releaseThicknessSliderAt(2.5);
    EXPECT_EQ(picker.lineThicknessSlider()->value(), 3);
    picker.releaseThicknessSliderAt(2.4);
    EXPECT_EQ(picker.lineThicknessSlider()->value(), 2);
    EXPECT_EQ(recorder.calls, (QStringList{"width 2", "width 1"}));
    EXPECT_EQ(picker.thicknessLabel()->text(), "1.0 pt");

    QYLAppearancePickerViewController scaled({2});
    Recorder scaledRecorder;
    scaled.setLineWidthScale(2);
    scaled.setDelegate(&scaledRecorder);
    // Index 1 is 0.5 pt, times the scale of 2 gives the reported width of 1.
    scaled.releaseThicknessSliderAt(1);
    EXPECT_EQ(scaledRecorder.calls, QStringList{"width 1"});
}

TEST_F(AppearancePicker, OpacityReleaseTruncatesAndButtonsBorderTheMatchingValue)
{
    QYLAppearancePickerViewController picker({5});
    Recorder recorder;
    picker.setDelegate(&recorder);
    // Changes the label but reports nothing: the list checked after the release holds the release
    // alone.
    picker.setOpacity(50);
    EXPECT_EQ(picker.transparencyLabel()->text(), "50%");
    // Cut to 37, not rounded to 38 as the thickness slider would do.
    picker.releaseOpacitySliderAt(37.9);
    EXPECT_EQ(picker.transparencyLabel()->text(), "37%");
    EXPECT_EQ(recorder.calls, QStringList{"opacity 37"});
    // 37 matches none of the buttons' values, so no button may carry the highlight.
    for (auto *b : picker.transparencyButtons())
        EXPECT_NE(b->borderColor(), QYLAppearancePickerViewController::highlightColor());

    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    // A tap on the 75% button changes the value; a second tap reports nothing but keeps the border.
    QYLAppearanceStyleButton *threeQuarters = picker.transparencyButtons()[3];
    QTest::mouseClick(threeQuarters, Qt::LeftButton, {}, centre(threeQuarters));
    QTest::mouseClick(threeQuarters, Qt::LeftButton, {}, centre(threeQuarters));
    // Two taps but one entry for 75: choosing the value already set is not reported again.
    EXPECT_EQ(recorder.calls, (QStringList{"opacity 37", "opacity 75"}));
    EXPECT_EQ(picker.transparencySlider()->value(), 75);
    // Compares two truths: a button is highlighted exactly when it is the tapped one.
    for (auto *b : picker.transparencyButtons())
        EXPECT_EQ(b->borderColor() == QYLAppearancePickerViewController::highlightColor(), b == threeQuarters);
    EXPECT_EQ(threeQuarters->borderWidth(), 2);
}

TEST_F(AppearancePicker, WithoutTheCloudTheLineStylesShiftAndReportTheirPosition)
{
    QYLAppearancePickerViewController picker({3});
    Recorder recorder;
    picker.setDelegate(&recorder);
    // The places with the full row are kept, because the call below moves the buttons.
    QList<int> before;
    for (auto *b : picker.lineStyleButtons())
        before << b->x();
    picker.highlightCurrentLineStyle(1, false);
    // Read again after the call, which leaves four buttons to compare with the old places. Their
    // shift grows by 16 per position: 0, 16, 32 and 48.
    const auto buttons = picker.lineStyleButtons();
    ASSERT_EQ(buttons.size(), 4);
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(buttons[p]->x() - before[p], p * 16) << p;
    EXPECT_EQ(buttons[1]->borderColor(), QYLAppearancePickerViewController::highlightColor());

    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    QTest::mouseClick(buttons[3], Qt::LeftButton, {}, centre(buttons[3]));
    // The number reported is the button's position in the shortened row.
    EXPECT_EQ(recorder.calls, QStringList{"style 3"});
    // The border set on position 1 earlier must be gone, leaving the tapped button as the single
    // bordered one.
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(buttons[p]->borderWidth(), p == 3 ? 2 : 0) << p;
}

TEST_F(AppearancePicker, ArrowStyleTapReportsItsIndex)
{
    QYLAppearancePickerViewController picker({4});
    Recorder recorder;
    picker.setDelegate(&recorder);
    // Gives style 0 the border first, so that the last check can show the tap took it away.
    picker.highlightCurrentArrowStyle(0);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    QYLAppearanceStyleButton *b = picker.arrowStyleButtons()[2];
    QTest::mouseClick(b, Qt::LeftButton, {}, centre(b));
    EXPECT_EQ(recorder.calls, QStringList{"arrow 2"});
    EXPECT_EQ(picker.arrowStyleButtons()[0]->borderWidth(), 0);
}

TEST_F(AppearancePicker, WriteModeDisablesTheOpacityRow)
{
    // The opacity row is built last and the mode row first, so a change in one section has to
    // reach another.
    QYLAppearancePickerViewController picker({7, 2, 0, 5});
    Recorder recorder;
    picker.setDelegate(&recorder);
    picker.setOpacity(60);
    picker.setRealisticModeEnable(true);
    // Mode 0 leaves the opacity row usable, and setting it from code is not reported: the list
    // below holds nothing but the click.
    picker.setRealisticModeIndex(0);
    EXPECT_EQ(picker.transparencyLabel()->text(), "60%");
    EXPECT_TRUE(picker.transparencySlider()->isEnabled());
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    // Segment 1 is the write mode, the one that turns the opacity row off.
    QWidget *write = picker.realisticSegmentedControl()->buttonAtIndex(1);
    QTest::mouseClick(write, Qt::LeftButton, {}, centre(write));
    EXPECT_EQ(recorder.calls, QStringList{"mode 1"});
    // The text replaces the 60% that was shown until then.
    EXPECT_EQ(picker.transparencyLabel()->text(), "N/A");
    EXPECT_FALSE(picker.transparencySlider()->isEnabled());
    for (auto *b : picker.transparencyButtons())
        EXPECT_FALSE(b->isEnabled());
}

TEST_F(AppearancePicker, TheLockSwitchReportsItsNewState)
{
    QYLAppearancePickerViewController picker({6});
    Recorder recorder;
    picker.setDelegate(&recorder);
    // Set from code, so it moves the switch without a report; the click after it then turns the
    // lock off.
    picker.setLockAnnotation(true);
    ASSERT_NE(picker.lockSwitch(), nullptr);
    EXPECT_TRUE(picker.lockSwitch()->isOn());
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    QTest::mouseClick(picker.lockSwitch(), Qt::LeftButton, {}, centre(picker.lockSwitch()));
    // A bool is formatted as a number, so off reads "lock 0".
    EXPECT_EQ(recorder.calls, QStringList{"lock 0"});
    EXPECT_FALSE(picker.isLock());
}

TEST_F(AppearancePicker, OnAPhoneDoneClosesThenRunsTheClosure)
{
    DeviceProfile profile = DeviceProfile::current();
    profile.idiom = DeviceProfile::Idiom::Phone;
    DeviceProfile::setCurrent(profile);
    QYLAppearancePickerViewController picker({2});
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    // Starts as true so that a closure that never runs fails the check. Visibility is sampled
    // inside the closure, which is what proves that the picker was hidden before it ran.
    bool visibleWhenRun = true;
    int runs = 0;
    picker.setDidHidePickerAppearanceController([&] { ++runs; visibleWhenRun = picker.isVisible(); });
    ASSERT_TRUE(picker.doneButton());
    EXPECT_EQ(picker.doneButton()->text(), "Done");
    QTest::mouseClick(picker.doneButton(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(visibleWhenRun);
}

TEST_F(AppearancePicker, OnATabletThereIsNoDoneButton)
{
    QYLAppearancePickerViewController picker({2});
    EXPECT_FALSE(picker.doneButton());
}

TEST_F(AppearancePicker, TheStyleImagesAreDrawn)
{
    for (const char *name : {"linestyle-solid.png", "linestyle-dash1.png", "linestyle-dash2.png", "linestyle-dash3.png",
                             "linestyle-cloud.png", "arrow-style0.png", "arrow-style1.png", "arrow-style2.png", "arrow-style3.png"}) {
        const QImage image = QYLAppearancePickerViewController::styleImage(QString::fromLatin1(name));
        ASSERT_FALSE(image.isNull()) << name;
        // Counts pixels that are not fully transparent. An image of the right size with nothing
        // drawn on it is not null, so it passes the check above and fails here.
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(inked, 50) << name;
    }
    // Different pictures for different styles.
    EXPECT_NE(QYLAppearancePickerViewController::styleImage("linestyle-solid.png"),
              QYLAppearancePickerViewController::styleImage("linestyle-dash1.png"));
    EXPECT_NE(QYLAppearancePickerViewController::styleImage("arrow-style1.png"),
              QYLAppearancePickerViewController::styleImage("arrow-style2.png"));
}

} // namespace

// ---- colours ---------------------------------------------------------------------------------

#include "TestSupport.h"
#include "frame/QYLNavigationController.h"
#include "platform/UserDefaults.h"

#include "annotations/editors/QYLColorPickerViewController.h"
#include <QColorDialog>
#include <QScrollArea>

namespace {

// Keeps the colour with the number that came along. That number is the section's type, not its
// position: a picker built with type 1 alone reports 1 from its first section.
struct ColorRecorder : QYLAppearancePickerViewControllerDelegate {
    QList<QPair<QColor, int>> colors;
    void appearancePickerViewControllerdidSelectColor(const QColor &c, int type) override { colors.append({c, type}); }
};

// Reads the list from the store itself, so a test can tell what was written from what the picker
// shows.
QStringList stored(const QString &key)
{
    QStringList out;
    for (const QVariant &v : UserDefaults::standard().arrayForKey(key))
        out << v.toString();
    return out;
}

class AppearanceColors : public AppearancePicker {
protected:
    // The base set-up comes first for the tablet profile. The store is reset after the home is
    // replaced, so that it does not go on with colours left by an earlier test.
    void SetUp() override
    {
        AppearancePicker::SetUp();
        TestSupport::freshHome();
        UserDefaults::resetStandard();
    }
    static void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
};

TEST_F(AppearanceColors, FirstUseStoresBlueAndShowsNoFillWithoutStoringIt)
{
    // The first turn finds an empty store and the second finds what the first one wrote; both must
    // look the same.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        QYLAppearancePickerViewController picker({0, 1});
        ASSERT_EQ(picker.recentLineColorButtons().size(), 1);
        EXPECT_EQ(picker.recentLineColorButtons()[0]->fill().rgb(), QColor(0, 122, 255).rgb());
        EXPECT_EQ(picker.recentLineColors(), QStringList{"007AFF"});
        ASSERT_EQ(picker.recentBackgroundColorButtons().size(), 1);
        // No fill is drawn as a cross on a fully transparent button.
        EXPECT_EQ(picker.recentBackgroundColorButtons()[0]->title(), QString::fromUtf8("\u2715"));
        EXPECT_EQ(picker.recentBackgroundColorButtons()[0]->fill().alpha(), 0);
        // Written, and read back as a list after a restart.
        UserDefaults::resetStandard();
        EXPECT_EQ(stored("RecentLineColors"), QStringList{"007AFF"});
        EXPECT_FALSE(UserDefaults::standard().contains("RecentBackgroundColors")) << "no fill is never written";
    }
}

TEST_F(AppearanceColors, APaletteColourAlreadyListedMovesToTheFront)
{
    // The blue that is about to be picked already stands in the middle, so picking it must move it
    // and not add a second one.
    UserDefaults::standard().setObject("RecentLineColors", QVariantList{"FF0000", "007AFF", "333A43"});
    QYLAppearancePickerViewController picker({0});
    ColorRecorder recorder;
    picker.setDelegate(&recorder);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    ASSERT_EQ(picker.forecolorButtons().size(), 10);
    click(picker.forecolorButtons()[1]);
    EXPECT_EQ(picker.recentLineColors(), (QStringList{"007AFF", "FF0000", "333A43"}));
    EXPECT_EQ(stored("RecentLineColors"), (QStringList{"007AFF", "FF0000", "333A43"}));
    ASSERT_EQ(recorder.colors.size(), 1);
    EXPECT_EQ(recorder.colors[0].first.rgb(), QColor(0, 122, 255).rgb());
    EXPECT_EQ(recorder.colors[0].second, 0);
    const auto buttons = picker.recentLineColorButtons();
    ASSERT_EQ(buttons.size(), 3);
    // Buttons are 30 wide at steps of 45, which leaves gaps of 15.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(buttons[i]->geometry(), QRect(45 * i, 0, 30, 30)) << i;
    EXPECT_EQ(buttons[0]->fill().rgb(), QColor(0, 122, 255).rgb());
}

TEST_F(AppearanceColors, TwelvePicksLeaveElevenTheOldestDroppedFirst)
{
    QYLAppearancePickerViewController picker({0});
    QStringList expected;
    // Twelve picks on top of the default blue make thirteen entries, and the limit of eleven drops
    // two. The red part differs from pick to pick, so none is taken for a repeat.
    for (int i = 0; i < 12; ++i) {
        const QColor c(10 * i, 20, 30);
        picker.saveColor(c, "RecentLineColors");
        // Put in front because the list runs from newest to oldest.
        expected.prepend(QYLColorPickerView::hexValueFromColor(c));
    }
    // The default blue and the first pick have gone.
    expected = expected.mid(0, 11);
    EXPECT_EQ(picker.recentLineColors(), expected);
    EXPECT_EQ(picker.recentLineColorButtons().size(), 11);
    EXPECT_EQ(stored("RecentLineColors"), expected);
    // The content is 495 wide for eleven buttons and the window onto it 225, so five steps of 45
    // show at a time and the rest is reached by scrolling.
    EXPECT_EQ(picker.recentLineColorScrollView()->widget()->size(), QSize(45 * 11, 30));
    // Starts at 85 and ends at 310, which leaves 10 free at the right of a width of 320.
    EXPECT_EQ(picker.recentLineColorScrollView()->geometry(), QRect(320 - 235, 5, 225, 30));
}

TEST_F(AppearanceColors, ARecentTapReportsItsColourAndChangesNothing)
{
    UserDefaults::standard().setObject("RecentLineColors", QVariantList{"FF0000", "144694"});
    QYLAppearancePickerViewController picker({0});
    ColorRecorder recorder;
    picker.setDelegate(&recorder);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    // The pointer is compared again after the tap: the same button in the same place shows that
    // the row was neither reordered nor rebuilt.
    QYLAppearanceStyleButton *second = picker.recentLineColorButtons()[1];
    click(second);
    ASSERT_EQ(recorder.colors.size(), 1);
    EXPECT_EQ(recorder.colors[0].first.rgb(), QColor(0x14, 0x46, 0x94).rgb());
    EXPECT_EQ(recorder.colors[0].second, 0);
    EXPECT_EQ(picker.recentLineColors(), (QStringList{"FF0000", "144694"}));
    EXPECT_EQ(picker.recentLineColorButtons()[1], second);
    EXPECT_EQ(stored("RecentLineColors"), (QStringList{"FF0000", "144694"}));
}

TEST_F(AppearanceColors, NoFillReportsTheClearColourAndIsLeftOutOfTheStoredList)
{
    QYLAppearancePickerViewController picker({1});
    ColorRecorder recorder;
    picker.setDelegate(&recorder);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    ASSERT_EQ(picker.backgroundButtons().size(), 10);
    EXPECT_EQ(picker.backgroundButtons()[0]->title(), QString::fromUtf8("\u2715"));
    // A real fill, then no fill.
    click(picker.backgroundButtons()[2]);
    click(picker.backgroundButtons()[0]);
    ASSERT_EQ(recorder.colors.size(), 2);
    EXPECT_EQ(recorder.colors[0].first.rgb(), QColor(0, 122, 255).rgb());
    EXPECT_EQ(recorder.colors[1].first.alpha(), 0);
    EXPECT_EQ(recorder.colors[1].second, 1);
    // The row on screen and the stored list part ways here: no fill leads the row, while the store
    // keeps just the real colour.
    EXPECT_EQ(picker.recentBackgroundColorButtons()[0]->title(), QString::fromUtf8("\u2715"));
    EXPECT_EQ(stored("RecentBackgroundColors"), QStringList{"007AFF"}) << "no black comes back for no fill";
}

TEST_F(AppearanceColors, StoredEntriesThatAreNotHexAreSkippedAndANonListCountsAsAbsent)
{
    // Entries need six hex digits once the surrounding white space is cut off. The blue with a
    // space and a line break passes; the letters, the five digits and the eight digits do not.
    UserDefaults::standard().setObject("RecentLineColors", QVariantList{"zz", "00FF00", " 0000FF\n", "12345", "FF00FF00"});
    // A valid colour, but a plain string where a list is expected, so the section falls back to no
    // fill.
    UserDefaults::standard().setObject("RecentBackgroundColors", QStringLiteral("FF0000"));
    QYLAppearancePickerViewController picker({0, 1});
    EXPECT_EQ(picker.recentLineColors(), (QStringList{"00FF00", "0000FF"}));
    EXPECT_EQ(picker.recentLineColorButtons().size(), 2);
    EXPECT_EQ(picker.recentBackgroundColorButtons().size(), 1);
    EXPECT_EQ(picker.recentBackgroundColorButtons()[0]->fill().alpha(), 0);
}

TEST_F(AppearanceColors, TheCurrentColourShowsOnTheFirstRecentButtonOnly)
{
    UserDefaults::standard().setObject("RecentLineColors", QVariantList{"00FF00"});
    QYLAppearancePickerViewController picker({0, 1});
    // Shows on the button without entering the recent list; the list and the store still hold the
    // green at the end.
    picker.setCurrentLineColor(QColor(255, 0, 0));
    EXPECT_EQ(picker.recentLineColorButtons()[0]->fill().rgb(), QColor(255, 0, 0).rgb());
    EXPECT_TRUE(picker.recentLineColorButtons()[0]->title().isEmpty());
    picker.setCurrentLineColor(QColor());
    EXPECT_EQ(picker.recentLineColorButtons()[0]->fill().rgb(), QColor(255, 0, 0).rgb()) << "no colour changes nothing";
    // Unlike the invalid colour above, transparent is a valid colour with alpha 0, so it is shown,
    // as a cross.
    picker.setCurrentLineColor(QColor(Qt::transparent));
    EXPECT_EQ(picker.recentLineColorButtons()[0]->title(), QString::fromUtf8("\u2715"));
    EXPECT_EQ(stored("RecentLineColors"), QStringList{"00FF00"});
    EXPECT_EQ(picker.recentLineColors(), QStringList{"00FF00"});
}

TEST_F(AppearanceColors, MoreOpensTheFullColourScreenWhereSaveKeepsAndBackDiscards)
{
    auto *picker = new QYLAppearancePickerViewController({0, 1});
    ColorRecorder recorder;
    picker->setDelegate(&recorder);
    QYLNavigationController navigation(picker);
    navigation.resize(320, 900);   // both sections whole, no scrolling
    navigation.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&navigation));
    EXPECT_EQ(navigation.navigationBar()->title(), "Appearance");
    EXPECT_EQ(navigation.navigationBar()->backgroundImage().pixelColor(0, 0), QColor(0xec, 0xec, 0xec));
    EXPECT_FALSE(picker->doneButton()) << "a tablet's popover has no Done";

    // The fill section's first recent button is clear: the screen starts on orange.
    QAbstractButton *more = picker->moreButton(1);
    ASSERT_TRUE(more);
    EXPECT_FALSE(picker->moreButton(0) == more);
    click(more);
    auto *screen = qobject_cast<QYLAppearanceColorViewController *>(navigation.topViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(navigation.navigationBar()->title(), "Background Color");
    EXPECT_EQ(screen->colorDialog()->currentColor().rgb(), QColor::fromRgbF(1, 0.5f, 0).rgb());
    // The dialog has no buttons of its own, so Save and Back on the navigation bar decide what
    // becomes of the choice.
    EXPECT_TRUE(screen->colorDialog()->testOption(QColorDialog::NoButtons));
    // Changes the dialog alone; the single report counted below comes from Save.
    screen->colorDialog()->setCurrentColor(QColor(0x12, 0x34, 0x56));
    auto *save = navigation.navigationBar()->findChild<QPushButton *>("AppearanceColorSave");
    ASSERT_TRUE(save);
    click(save);
    // Save also leaves the screen and returns to the picker.
    EXPECT_EQ(navigation.topViewController(), picker);
    ASSERT_EQ(recorder.colors.size(), 1);
    EXPECT_EQ(recorder.colors[0].first.rgb(), QColor(0x12, 0x34, 0x56).rgb());
    EXPECT_EQ(recorder.colors[0].second, 1);
    EXPECT_EQ(picker->recentBackgroundColors().first(), "123456");
    EXPECT_EQ(stored("RecentBackgroundColors"), QStringList{"123456"});

    // The line section starts on its first recent colour; Back keeps nothing.
    click(picker->moreButton(0));
    // Looked up again, because the second tap on More opens a screen for the other section.
    screen = qobject_cast<QYLAppearanceColorViewController *>(navigation.topViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(navigation.navigationBar()->title(), "Color");
    EXPECT_EQ(screen->colorDialog()->currentColor().rgb(), QColor(0, 122, 255).rgb());
    screen->colorDialog()->setCurrentColor(QColor(0x65, 0x43, 0x21));
    click(navigation.navigationBar()->backButton());
    EXPECT_EQ(navigation.topViewController(), picker);
    // Still the one report from Save, so Back has sent nothing.
    EXPECT_EQ(recorder.colors.size(), 1);
    EXPECT_EQ(picker->recentLineColors(), QStringList{"007AFF"});
    EXPECT_EQ(stored("RecentLineColors"), QStringList{"007AFF"});
}

TEST_F(AppearanceColors, OnAPhoneTheNavigationBarHoldsDoneWhichClosesThenRunsTheClosure)
{
    DeviceProfile profile = DeviceProfile::current();
    profile.idiom = DeviceProfile::Idiom::Phone;
    DeviceProfile::setCurrent(profile);
    auto *picker = new QYLAppearancePickerViewController({2});
    QYLNavigationController navigation(picker);
    navigation.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&navigation));
    QPushButton *done = picker->doneButton();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->text(), "Done");
    // Inside a navigation controller the button sits on the bar and not in the picker.
    EXPECT_EQ(done->parentWidget(), navigation.navigationBar());
    bool shownWhenRun = true;
    // Samples the whole navigation window, since Done has to hide that and not just the picker in
    // it.
    picker->setDidHidePickerAppearanceController([&] { shownWhenRun = navigation.isVisible(); });
    click(done);
    EXPECT_FALSE(shownWhenRun);
}

} // namespace
