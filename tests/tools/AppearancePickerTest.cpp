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

struct Recorder : QYLAppearancePickerViewControllerDelegate {
    QStringList calls;
    void appearancePickerViewControllerdidSelectLineWidth(float w) override { calls << QStringLiteral("width %1").arg(double(w)); }
    void appearancePickerViewControllerdidSelectLineStyle(int s) override { calls << QStringLiteral("style %1").arg(s); }
    void appearancePickerViewControllerdidSelectArrowStyle(int s) override { calls << QStringLiteral("arrow %1").arg(s); }
    void appearancePickerViewControllerdidSelectOpacity(float o) override { calls << QStringLiteral("opacity %1").arg(double(o)); }
    void appearancePickerViewControllerdidLockAnnotation(bool l) override { calls << QStringLiteral("lock %1").arg(l); }
    void appearancePickerViewControllerdidChangeRealisticMode(int m) override { calls << QStringLiteral("mode %1").arg(m); }
};

class AppearancePicker : public ::testing::Test {
protected:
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
    QYLAppearancePickerViewController picker({0, 1, 2, 3, 4, 5, 6, 7, 9});
    ASSERT_EQ(picker.sectionCount(), 9);
    const QList<QList<int>> heights = {{44, 88, 44}, {44, 88, 44}, {44}, {44}, {44}, {88}, {44}, {44}, {44}};
    const QStringList headers = {"Color", "Background Color", "Thickness", "Line Style", "Arrow Style", "Opacity", "", "Pen Style", ""};
    for (int s = 0; s < 9; ++s) {
        EXPECT_EQ(picker.rowHeights(s), heights[s]) << s;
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

TEST_F(AppearancePicker, SetLineWidthPlacesTheSliderOnItsIndex)
{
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
        if (c.allowZero)
            picker.allowZeroThickness(true);
        if (c.scale != 1)
            picker.setLineWidthScale(c.scale);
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
    scaled.releaseThicknessSliderAt(1);
    EXPECT_EQ(scaledRecorder.calls, QStringList{"width 1"});
}

TEST_F(AppearancePicker, OpacityReleaseTruncatesAndButtonsBorderTheMatchingValue)
{
    QYLAppearancePickerViewController picker({5});
    Recorder recorder;
    picker.setDelegate(&recorder);
    picker.setOpacity(50);
    EXPECT_EQ(picker.transparencyLabel()->text(), "50%");
    picker.releaseOpacitySliderAt(37.9);
    EXPECT_EQ(picker.transparencyLabel()->text(), "37%");
    EXPECT_EQ(recorder.calls, QStringList{"opacity 37"});
    for (auto *b : picker.transparencyButtons())
        EXPECT_NE(b->borderColor(), QYLAppearancePickerViewController::highlightColor());

    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    // A tap on the 75% button changes the value; a second tap reports nothing but keeps the border.
    QYLAppearanceStyleButton *threeQuarters = picker.transparencyButtons()[3];
    QTest::mouseClick(threeQuarters, Qt::LeftButton, {}, centre(threeQuarters));
    QTest::mouseClick(threeQuarters, Qt::LeftButton, {}, centre(threeQuarters));
    EXPECT_EQ(recorder.calls, (QStringList{"opacity 37", "opacity 75"}));
    EXPECT_EQ(picker.transparencySlider()->value(), 75);
    for (auto *b : picker.transparencyButtons())
        EXPECT_EQ(b->borderColor() == QYLAppearancePickerViewController::highlightColor(), b == threeQuarters);
    EXPECT_EQ(threeQuarters->borderWidth(), 2);
}

TEST_F(AppearancePicker, WithoutTheCloudTheLineStylesShiftAndReportTheirPosition)
{
    QYLAppearancePickerViewController picker({3});
    Recorder recorder;
    picker.setDelegate(&recorder);
    QList<int> before;
    for (auto *b : picker.lineStyleButtons())
        before << b->x();
    picker.highlightCurrentLineStyle(1, false);
    const auto buttons = picker.lineStyleButtons();
    ASSERT_EQ(buttons.size(), 4);
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(buttons[p]->x() - before[p], p * 16) << p;
    EXPECT_EQ(buttons[1]->borderColor(), QYLAppearancePickerViewController::highlightColor());

    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    QTest::mouseClick(buttons[3], Qt::LeftButton, {}, centre(buttons[3]));
    EXPECT_EQ(recorder.calls, QStringList{"style 3"});
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(buttons[p]->borderWidth(), p == 3 ? 2 : 0) << p;
}

TEST_F(AppearancePicker, ArrowStyleTapReportsItsIndex)
{
    QYLAppearancePickerViewController picker({4});
    Recorder recorder;
    picker.setDelegate(&recorder);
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
    QYLAppearancePickerViewController picker({7, 2, 0, 5});
    Recorder recorder;
    picker.setDelegate(&recorder);
    picker.setOpacity(60);
    picker.setRealisticModeEnable(true);
    picker.setRealisticModeIndex(0);
    EXPECT_EQ(picker.transparencyLabel()->text(), "60%");
    EXPECT_TRUE(picker.transparencySlider()->isEnabled());
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    QWidget *write = picker.realisticSegmentedControl()->buttonAtIndex(1);
    QTest::mouseClick(write, Qt::LeftButton, {}, centre(write));
    EXPECT_EQ(recorder.calls, QStringList{"mode 1"});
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
    picker.setLockAnnotation(true);
    ASSERT_NE(picker.lockSwitch(), nullptr);
    EXPECT_TRUE(picker.lockSwitch()->isOn());
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    QTest::mouseClick(picker.lockSwitch(), Qt::LeftButton, {}, centre(picker.lockSwitch()));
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
