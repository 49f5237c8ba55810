/*
 * Drives the progress panel and the alert prompt the way their callers do: worker threads raise
 * the panel's value, clicks and keys answer the prompt, and recording delegates keep what was
 * reported. The panel's value can be read as soon as the workers are joined, while its bar and
 * labels are widgets of the main thread, so those checks let the event loop run first. The
 * remaining tests cover the arithmetic at its limits, the delayed close, and the sizes and angles
 * of the layout.
 */
#include "WidgetTestSupport.h"
#include "TestSupport.h"
#include "widgets/QYLAlertPrompt.h"
#include "widgets/QYLGlossyButton.h"
#include "widgets/QYLProgressBar.h"
#include "widgets/QYLProgressView.h"
#include <QLabel>
#include <QLineEdit>
#include <cmath>
#include <thread>

namespace {
class RecordingProgressDelegate : public QObject, public QYLProgressViewDelegate {
public:
    void QYLProgressViewOnCancelCopying(QYLProgressView *view) override
    {
        ++cancels;
        titleAtCall = view->lblTitle()->text();
    }
    int cancels = 0;
    QString titleAtCall;
};

class ProgressPanelTest : public IdiomFixture {
protected:
    // The window has to be up first, because the shown panel becomes its child. The caller still
    // owns the panel: the returned pointer is a local of the test, so it is destroyed before the
    // fixture's window and is not deleted a second time as a child.
    std::unique_ptr<QYLProgressView> showPanel(int totalItems)
    {
        showWindow(768, 1024);
        auto panel = std::make_unique<QYLProgressView>();
        panel->setTotalItems(totalItems);
        panel->showProgressView();
        return panel;
    }
    static void incrementFromWorker(QYLProgressView *panel, int times)
    {
        // Joining here means all increments have been made on return, but work they passed to the
        // main thread still needs a turn of the event loop.
        std::thread worker([panel, times] {
            for (int i = 0; i < times; ++i) panel->incrementValue();
        });
        worker.join();
    }
};

TEST_F(ProgressPanelTest, FourIncrementsOfFourFromWorkersReachTheEnd)
{
    auto panel = showPanel(4);
    EXPECT_TRUE(panel->isShowing());
    EXPECT_EQ(panel->parentWidget(), m_window.get());
    // One step is 1 / total items, here 1 / 4.
    EXPECT_FLOAT_EQ(panel->offsetValue(), 0.25f);
    std::vector<std::thread> workers;
    // All four workers run at once, so a lost update would leave the value below 4 * 0.25 = 1.
    for (int i = 0; i < 4; ++i) workers.emplace_back([p = panel.get()] { p->incrementValue(); });
    for (auto &w : workers) w.join();
    EXPECT_FLOAT_EQ(panel->value(), 1.0f);
    EXPECT_TRUE(TestSupport::waitFor([&] { return panel->progressBar()->progress() == 1.0f; }));
}

TEST_F(ProgressPanelTest, CancelAfterTwoStopsAtHalfAndTellsTheDelegate)
{
    auto panel = showPanel(4);
    RecordingProgressDelegate delegate;
    panel->setDelegate(&delegate);
    incrementFromWorker(panel.get(), 2);
    QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(panel->isCanceled());
    EXPECT_EQ(delegate.cancels, 1);
    EXPECT_EQ(panel->lblTitle()->text(), QStringLiteral("Canceling..."));
    // These two steps come after the cancel and must be ignored: the value stays at 2 * 0.25 = 0.5
    // instead of reaching 1.
    incrementFromWorker(panel.get(), 2);
    // Gives a late update the time to arrive; without the wait the bar could read 0.5 merely
    // because nothing had been processed yet.
    QTest::qWait(50);
    EXPECT_FLOAT_EQ(panel->value(), 0.5f);
    EXPECT_FLOAT_EQ(panel->progressBar()->progress(), 0.5f);
}

TEST_F(ProgressPanelTest, ZeroItemsNeverDivideByZero)
{
    auto panel = showPanel(0);
    // With no items the step is 0 rather than 1 / 0, so the three increments below add nothing.
    EXPECT_EQ(panel->offsetValue(), 0.0f);
    incrementFromWorker(panel.get(), 3);
    QTest::qWait(20);
    EXPECT_TRUE(std::isfinite(panel->progressBar()->progress()));
    EXPECT_EQ(panel->progressBar()->progress(), 0.0f);
    // The bar shows value / maximum, so a maximum of 0 is the second place where a division could
    // give infinity.
    panel->setMaxValue(0);
    panel->setValue(0.3f);
    EXPECT_TRUE(std::isfinite(panel->progressBar()->progress()));
}

TEST_F(ProgressPanelTest, TitleFromAWorkerIsSetOnTheMainThread)
{
    auto panel = showPanel(2);
    std::thread worker([p = panel.get()] { p->updateTitle(QStringLiteral("Copying 1 of 2")); });
    worker.join();
    EXPECT_TRUE(TestSupport::waitFor([&] { return panel->lblTitle()->text() == QStringLiteral("Copying 1 of 2"); }));
}

TEST_F(ProgressPanelTest, UpdateProgressPassesTheOvershootOnceThenKeepsTheMaximum)
{
    auto panel = showPanel(4);
    panel->setValue(0.9f);
    panel->setOffsetValue(0.3f);
    panel->updateProgress();
    // The bar receives the plain sum 0.9 + 0.3 = 1.2, while the stored value is held at the
    // maximum of 1.
    EXPECT_NEAR(panel->progressBar()->progress(), 1.2f, 1e-6);
    EXPECT_FLOAT_EQ(panel->value(), 1.0f);
}

TEST_F(ProgressPanelTest, SetValueWithTheCurrentValueDoesNothing)
{
    auto panel = showPanel(4);
    panel->setValue(0.4f);
    panel->progressBar()->setProgress(0.9f);   // a mark that a new setValue would overwrite
    panel->setValue(0.4f);
    EXPECT_FLOAT_EQ(panel->progressBar()->progress(), 0.9f);
    panel->setMaxValue(2);
    panel->setValue(1.0f);
    // A changed value does reach the bar, scaled by the new maximum: 1 / 2 = 0.5.
    EXPECT_FLOAT_EQ(panel->progressBar()->progress(), 0.5f);
}

TEST_F(ProgressPanelTest, PanelStaysHalfASecondAfterClose)
{
    auto panel = showPanel(1);
    std::thread worker([p = panel.get()] { p->closeProgressView(); });
    worker.join();
    // Half of the closing delay: the panel must still be up and attached here.
    QTest::qWait(250);
    EXPECT_TRUE(panel->isShowing());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(TestSupport::waitFor([&] { return !panel->isShowing(); }, 2000));
    EXPECT_FALSE(panel->isVisible());
    // Closing detaches the panel from the window but does not delete it; the test's pointer
    // remains its owner.
    EXPECT_EQ(panel->parentWidget(), nullptr);
}

TEST_F(ProgressPanelTest, PanelSizeFollowsTheIdiom)
{
    for (const auto &c : {std::pair{DeviceProfile::Idiom::Tablet, 500}, std::pair{DeviceProfile::Idiom::Phone, 300}}) {
        // Must come before the panel is built, since the sizes are read straight after
        // construction.
        useIdiom(c.first);
        QYLProgressView panel(QRect(0, 0, 768, 1024));
        EXPECT_EQ(panel.panel()->size(), QSize(c.second, 100));
        // The 60 wide button starts 70 from the right edge, leaving a margin of 10: x is 430 on
        // the tablet and 230 on the phone.
        EXPECT_EQ(panel.cancelButton()->geometry(), QRect(c.second - 70, 45, 60, 30));
        EXPECT_EQ(panel.lblTitle()->text(), QStringLiteral("Please wait..."));
    }
}

TEST_F(ProgressPanelTest, RotationAnglesOfTheFourOrientations)
{
    QYLProgressView panel;
    // One panel goes through the cases in this order. Ending with orientation 1 at angle 0, right
    // after -90 degrees, shows that an angle replaces the one before and is not added to it.
    const struct { int orientation; double angle; } cases[] = {{2, M_PI}, {3, M_PI / 2}, {4, -M_PI / 2}, {7, -M_PI / 2}, {1, 0}};
    for (const auto &c : cases) {
        panel.updateUIWhenRotateToOrientation(c.orientation);
        EXPECT_DOUBLE_EQ(panel.panelRotation(), c.angle) << c.orientation;
    }
}

class RecordingPromptDelegate : public QObject, public QYLAlertPromptDelegate {
public:
    void alertViewClickedButtonAtIndex(QYLAlertPrompt *, int index) override { indices.push_back(index); }
    std::vector<int> indices;
};

TEST(AlertPrompt, ReturnChoosesOkEvenWhenEmptyAndCancelIsIndexZero)
{
    // Shared by both prompts, so the list checked at the end also proves that one prompt reports
    // exactly one index.
    RecordingPromptDelegate delegate;
    {
        QYLAlertPrompt prompt(QStringLiteral("Password protected"), QStringLiteral("\n"), &delegate, QStringLiteral("Skip"),
                              QStringLiteral("OK"));
        prompt.textField()->setEchoMode(QLineEdit::Password);
        prompt.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&prompt));
        // Nothing has been typed: an empty entry is still accepted as OK, index 1.
        QTest::keyClick(prompt.textField(), Qt::Key_Return);
        EXPECT_EQ(prompt.clickedButtonIndex(), 1);
        EXPECT_FALSE(prompt.isVisible());
        EXPECT_TRUE(prompt.enteredText().isEmpty());
    }
    {
        QYLAlertPrompt prompt(QStringLiteral("Password protected"), QStringLiteral("\n"), &delegate, QStringLiteral("Skip"),
                              QStringLiteral("OK"));
        prompt.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&prompt));
        QTest::keyClicks(prompt.textField(), QStringLiteral("s3cret"));
        EXPECT_EQ(prompt.enteredText(), QStringLiteral("s3cret"));
        // Text already entered does not matter; the cancel button reports index 0.
        QTest::mouseClick(prompt.cancelButton(), Qt::LeftButton);
    }
    EXPECT_EQ(delegate.indices, (std::vector<int>{1, 0}));
}

TEST(AlertPrompt, EscapeIsTheCancelButtonAndEnterOnAButtonIsOk)
{
    struct Case { const char *name; bool onCancelButton; Qt::Key key; int index; };
    // Crosses the focused widget with the key. The last case is the telling one: Return on the
    // focused cancel button still means OK, not a press of that button.
    for (const Case &c : {Case{"Escape in the field", false, Qt::Key_Escape, 0}, Case{"Escape on a button", true, Qt::Key_Escape, 0},
                          Case{"Enter in the field", false, Qt::Key_Enter, 1}, Case{"Return on the cancel button", true, Qt::Key_Return, 1}}) {
        // Fresh for each case, and declared before the prompt so that it outlives it.
        RecordingPromptDelegate delegate;
        QYLAlertPrompt prompt(QStringLiteral("Password protected"), QString(), &delegate, QStringLiteral("Skip"), QStringLiteral("OK"));
        prompt.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&prompt));
        QWidget *target = prompt.textField();
        if (c.onCancelButton) {
            prompt.cancelButton()->setFocus();
            target = prompt.cancelButton();
        }
        QTest::keyClick(target, c.key);
        EXPECT_EQ(delegate.indices, std::vector<int>{c.index}) << c.name;
        EXPECT_FALSE(prompt.isVisible()) << c.name;
    }
}
}
