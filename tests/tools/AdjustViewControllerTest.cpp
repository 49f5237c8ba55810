// The adjust slider: what a release, setValue and the range show and report, driven by real
// drags of the slider's handle offscreen.
#include "tools/QYLAdjustViewController.h"

#include <QApplication>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Drives a live controller with mouse events on its slider and compares what the slider, the label
// and the delegate end up with. The fixture loads and shows the controller first, because a drag
// starts from the place where the style draws the handle. A drag sweeps to a wanted position and
// lets go, and that release is what snaps, labels and reports. The last test does without the
// fixture, since it needs a controller whose view has not been loaded.
struct Recorder : QYLAdjustDelegate {
    QList<double> values;
    void adjustViewControllerDidChangeValue(QYLAdjustViewController *, double value) override { values << value; }
};

// Asks the style for the handle's rectangle, as it depends on the range, the position and the
// style's own metrics; a press beside the handle would not start a drag.
QPoint handleCentre(QSlider *slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.subControls = QStyle::SC_SliderHandle;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

// Presses the handle, drags it until the slider stands within [low, high] steps and lets go
// there. Answers whether such a position was reached.
bool dragTo(QSlider *slider, int low, int high)
{
    const QPoint start = handleCentre(slider);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, start);
    bool reached = false;
    QPoint at = start;
    // Sweeps from the left edge one pixel at a time and stops at the first x that fits. It reads
    // sliderPosition because value stands still during a drag without tracking. A narrow range can
    // be jumped over between two pixels, hence the answer that callers assert.
    for (int x = 0; x <= slider->width() && !reached; ++x) {
        at = QPoint(x, start.y());
        QTest::mouseMove(slider, at);
        reached = slider->sliderPosition() >= low && slider->sliderPosition() <= high;
    }
    // Let go even when nothing was reached, so the slider is not left pressed.
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, at);
    return reached;
}

bool dragTo(QSlider *slider, int steps) { return dragTo(slider, steps, steps); }

class AdjustSlider : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller.view();
        controller.show();
        QApplication::processEvents();
    }
    QYLAdjustViewController controller;
};

TEST_F(AdjustSlider, TheViewIsASliderAndAGreyLabelForA200By50Popover)
{
    EXPECT_EQ(controller.size(), QSize(220, 50));
    EXPECT_EQ(controller.contentSizeForViewInPopover(), QSize(200, 50));
    ASSERT_TRUE(controller.slider() && controller.label());
    EXPECT_EQ(controller.slider()->geometry(), QRect(5, 0, 210, 40));
    // In the popover's 200 points the slider keeps its insets.
    controller.resize(200, 50);
    // 200 less 5 on either side leaves 190, just as 220 leaves 210.
    EXPECT_EQ(controller.slider()->geometry(), QRect(5, 0, 190, 40));
    EXPECT_EQ(controller.label()->x(), 0);
    EXPECT_FALSE(controller.slider()->hasTracking()) << "it reports only when released";
    EXPECT_EQ(controller.minValue(), 1);
    EXPECT_EQ(controller.maxValue(), 100);
    EXPECT_EQ(controller.label()->pos(), QPoint(0, 30)) << "placed by its centre while it had no size";
    EXPECT_EQ(controller.label()->palette().color(QPalette::WindowText).name(), QStringLiteral("#777777"));
}

TEST_F(AdjustSlider, AReleaseIsRoundedHalvesAwayFromZeroShownAndReported)
{
    struct Case {
        double at;
        double reported;
        const char *shown;
    };
    const Case cases[] = { { 3.5, 4, "4" }, { 3.49, 3, "3" }, { 3.51, 4, "4" }, { 3.0, 3, "3" } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.at);
        Recorder recorder;
        controller.setDelegate(&recorder);
        controller.setMaxValue(4);
        controller.setMinValue(3);
        // The 3.0 case starts from 4 so that the handle has to travel; the others start at 3 and
        // move up.
        controller.setValue(c.at == 3.0 ? 4 : 3);
        ASSERT_TRUE(dragTo(controller.slider(), int(std::lround(c.at * QYLAdjustViewController::kScale))));
        ASSERT_EQ(recorder.values.size(), 1);
        EXPECT_EQ(recorder.values[0], c.reported);
        EXPECT_EQ(controller.value(), c.reported) << "the slider snaps to the whole number";
        EXPECT_EQ(controller.label()->text(), QLatin1String(c.shown));
        // The recorder ends with this turn of the loop while the controller lives on, so the
        // pointer is cleared first.
        controller.setDelegate(nullptr);
    }
}

TEST_F(AdjustSlider, SetValueShowsTheTruncatedValueAndLeavesTheSliderWhereItWasSet)
{
    Recorder recorder;
    controller.setDelegate(&recorder);
    controller.setMaxValue(8);
    controller.setMinValue(1);
    controller.setValue(2.7);
    // 2.7 is cut to 2 here, where a release at 2.7 would round to 3.
    EXPECT_EQ(controller.label()->text(), QStringLiteral("2"));
    EXPECT_DOUBLE_EQ(controller.value(), 2.7);
    EXPECT_TRUE(recorder.values.isEmpty()) << "setting reports nothing";
}

TEST_F(AdjustSlider, ARangeFromZeroAtZeroShowsZeroAndReportsNothingUntilTheSliderMoves)
{
    Recorder recorder;
    controller.setDelegate(&recorder);
    controller.setMaxValue(8);
    controller.setMinValue(0);
    controller.setValue(0);
    // Hiding and showing again must neither change the label nor count as a move.
    controller.hide();
    controller.show();
    QApplication::processEvents();
    EXPECT_EQ(controller.label()->text(), QStringLiteral("0"));
    EXPECT_TRUE(recorder.values.isEmpty());
    // With 100 steps to a unit this is 4.8 to 5.2, which rounds to 5.
    ASSERT_TRUE(dragTo(controller.slider(), 480, 520));
    EXPECT_EQ(recorder.values, QList<double> { 5 });
    EXPECT_EQ(controller.label()->text(), QStringLiteral("5"));
}

TEST_F(AdjustSlider, WithoutADelegateTheSliderStillSnapsAndShowsTheValue)
{
    controller.setMaxValue(8);
    controller.setMinValue(1);
    controller.setValue(1);
    ASSERT_TRUE(dragTo(controller.slider(), 660, 690));
    EXPECT_EQ(controller.value(), 7);
    EXPECT_EQ(controller.label()->text(), QStringLiteral("7"));
}

TEST(AdjustSliderBeforeItsView, ValuesSetBeforeTheViewExistsAreLost)
{
    QYLAdjustViewController controller;
    controller.setMaxValue(8);
    controller.setMinValue(0);
    controller.setValue(3);
    EXPECT_FALSE(controller.isViewLoaded());
    // Without a view the value reads 0, not the 3 just set, and loading the view brings its own
    // range and value.
    EXPECT_EQ(controller.value(), 0);
    controller.view();
    EXPECT_EQ(controller.minValue(), 1);
    EXPECT_EQ(controller.maxValue(), 100);
    EXPECT_EQ(controller.value(), 1);
}

} // namespace
