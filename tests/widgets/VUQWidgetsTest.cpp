// The in-house helper library's widgets: the loading alert, alert button indexes,
// localisation of widget trees and label sizes.
#include "widgets/AlertView.h"
#include "widgets/VUQLoadingView.h"
#include "widgets/VUQLocalizable.h"
#include "widgets/VUQUILabelHelper.h"
#include "TestSupport.h"
#include "platform/AppPaths.h"
#include "platform/QYLLocalized.h"
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <thread>

// Two kinds of instance are covered: the shared one, which defaultLoadingView hands out again on a
// second call, and ones the caller owns, made by initWithProgressViewTitle and held in a
// unique_ptr here.
TEST(VUQLoadingView, SharedInstanceAndProgress)
{
    VUQLoadingView *a = nullptr;
    VUQLoadingView *b = nullptr;
    a = VUQLoadingView::defaultLoadingView();
    b = VUQLoadingView::defaultLoadingView();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->title(), QYLLocalized("Loading..."));
    ASSERT_NE(a->activityIndicator(), nullptr);
    EXPECT_TRUE(a->activityIndicator()->isAnimating());

    std::unique_ptr<VUQLoadingView> progress(VUQLoadingView::initWithProgressViewTitle("Export", "Please wait"));
    EXPECT_TRUE(progress->isProgress());
    progress->updateProgress(0.5f);
    // The expected value comes from the bar's own maximum, so the test holds whatever range the
    // bar uses.
    EXPECT_EQ(progress->progressView()->value(), progress->progressView()->maximum() / 2);
    EXPECT_EQ(progress->progressLabel()->text(), VUQLoadingView::formatPercent(0.5));
    // The geometry is read only after the alert was shown and its pending events ran, so that the
    // layout has taken place.
    progress->show();
    QApplication::processEvents();
    // The bar sits 20 above the bottom, the readout 5 above the bar.
    EXPECT_EQ(progress->progressView()->geometry().bottom() + 1, progress->height() - 20);
    // QRect::bottom() is y + height - 1, so the + 1 gives the edge just below the widget, which
    // can be compared with y() and height().
    EXPECT_EQ(progress->progressLabel()->geometry().bottom() + 1, progress->progressView()->y() - 5);

    // This longer form makes an alert whose bar the caller moves through getProgressView(). It
    // does not count as a progress alert, so updateProgress must leave the 100 set below alone.
    std::unique_ptr<VUQLoadingView> driven(
        VUQLoadingView::initWithProgressViewTitle("Download", "file.pdf", nullptr, "Cancel", QString()));
    EXPECT_FALSE(driven->isProgress());
    // Two line breaks follow the text that was passed in.
    EXPECT_EQ(driven->message(), "file.pdf\n\n");
    driven->getProgressView()->setValue(100);
    driven->updateProgress(0.9f);   // not a progress alert: nothing changes
    EXPECT_EQ(driven->getProgressView()->value(), 100);
    EXPECT_EQ(driven->getProgressView()->geometry(), QRect(12, 80, 260, 30));
    // loadingTitle returns the alert it was called on, so calls can be chained.
    EXPECT_EQ(driven->loadingTitle("Other"), driven.get());
    EXPECT_EQ(driven->title(), "Other");
}

namespace {
struct RecordingDelegate : QObject, AlertViewDelegate {
    QList<QPair<int, int>> clicked;   // tag, index
    // -2 stands for "no dismissal reported yet". -1 would not do, because an alert without a
    // cancel button reports -1 on Escape.
    int dismissed = -2;
    void alertViewClickedButtonAtIndex(AlertView *a, int i) override { clicked.append({a->tag(), i}); }
    void alertViewDidDismissWithButtonIndex(AlertView *, int i) override { dismissed = i; }
};
}

TEST(AlertView, ButtonIndexesReachTheDelegateAndTheAlertCloses)
{
    RecordingDelegate delegate;
    // The cancel button takes index 0 and the others follow in list order: "One" is 1 and "Two" is
    // 2.
    auto *alert = new AlertView("T", "M", &delegate, "Cancel", {"One", "Two"});
    // The alert deletes itself when it closes, so it lives on the heap without an owner and is
    // watched through a QPointer.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setTag(7);
    QPointer<AlertView> guard(alert);
    alert->show();   // returns at once
    ASSERT_TRUE(TestSupport::waitFor([&] { return alert->isVisible(); }));
    EXPECT_EQ(alert->numberOfButtons(), 3);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Cancel");
    QTest::mouseClick(alert->buttonAtIndex(2), Qt::LeftButton);
    // Both delegate calls have come by the time the click returns, so nothing is waited for here.
    ASSERT_EQ(delegate.clicked.size(), 1);
    EXPECT_EQ(delegate.clicked[0], qMakePair(7, 2));
    EXPECT_EQ(delegate.dismissed, 2);
    // Qt deletes a closed WA_DeleteOnClose widget from the event loop, not inside the click, so
    // this has to wait.
    EXPECT_TRUE(TestSupport::waitFor([&] { return guard.isNull(); }));
}

namespace {
// A delegate that is no QObject.
struct PlainDelegate : AlertViewDelegate {
    // The counter lives outside the delegate because it is read after the delegate was deleted.
    int *clicks = nullptr;
    void alertViewClickedButtonAtIndex(AlertView *, int) override { ++*clicks; }
};
}

TEST(AlertView, DelegateDestroyedBeforeTheTapIsForgotten)
{
    int plainClicks = 0;
    // Both kinds run because the second has no QObject destruction for the alert to notice, yet
    // must be forgotten just the same.
    for (bool isQObject : {true, false}) {
        SCOPED_TRACE(isQObject ? "QObject delegate" : "plain delegate");
        AlertViewDelegate *delegate = nullptr;
        if (isQObject) delegate = new RecordingDelegate;
        else {
            auto *plain = new PlainDelegate;
            plain->clicks = &plainClicks;
            delegate = plain;
        }
        // The unique_ptr owns this alert, so WA_DeleteOnClose must stay off or it would be deleted
        // twice.
        std::unique_ptr<AlertView> alert(new AlertView("T", "M", delegate, "OK", {}));
        EXPECT_EQ(alert->delegate(), delegate);
        // Deleting through the interface pointer requires AlertViewDelegate to have a virtual
        // destructor.
        delete delegate;
        EXPECT_EQ(alert->delegate(), nullptr);
        int handled = -1;
        alert->setButtonHandler([&](AlertView *, int i) { handled = i; });
        alert->show();
        QTest::keyClick(alert.get(), Qt::Key_Escape);   // Escape is the cancel button
        // The handler proves that the button was really pressed; otherwise a count of 0 plain
        // clicks would show nothing.
        EXPECT_EQ(handled, 0);
    }
    EXPECT_EQ(plainClicks, 0);
}

TEST(AlertView, ReturnAndEnterPressTheDefaultButtonAndEscapeTheCancelButton)
{
    struct Case {
        const char *name;
        // An empty title means no cancel button, and the other buttons then start at index 0.
        QString cancel;
        QStringList others;
        Qt::Key key;
        int index;
    };
    // With a cancel button "Delete" is index 1; without one "Replace" is index 0. -1 means that no
    // button was pressed.
    const QList<Case> cases = {
        {"Return presses the first other button", "No", {"Yes"}, Qt::Key_Return, 1},
        {"so does Enter", "Cancel", {"Delete", "Keep"}, Qt::Key_Enter, 1},
        {"Escape presses the cancel button", "Cancel", {"Delete", "Keep"}, Qt::Key_Escape, 0},
        {"Return in an alert of one button presses it", "OK", {}, Qt::Key_Return, 0},
        {"without a cancel button Return presses the first", QString(), {"Replace", "Keep Both"}, Qt::Key_Return, 0},
        {"and Escape sends the alert away with -1", QString(), {"Replace", "Keep Both"}, Qt::Key_Escape, -1},
    };
    for (const Case &c : cases) {
        RecordingDelegate delegate;
        auto *alert = new AlertView("T", "M", &delegate, c.cancel, c.others);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<AlertView> guard(alert);
        alert->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(alert)) << c.name;
        // The key goes where the keyboard is: the alert's focus widget (a button).
        QWidget *focus = alert->focusWidget() ? alert->focusWidget() : alert;
        QTest::keyClick(focus, c.key);
        // The click call comes once in the -1 case too, with -1 as its index.
        ASSERT_EQ(delegate.clicked.size(), 1) << c.name;
        EXPECT_EQ(delegate.clicked[0].second, c.index) << c.name;
        EXPECT_EQ(delegate.dismissed, c.index) << c.name;
        // The alert must be gone before the next round, since its delegate is a local of this one.
        EXPECT_TRUE(TestSupport::waitFor([&] { return guard.isNull(); })) << c.name;
    }
}

TEST(UIKitLocalizable, ReplacesTextsThroughTheTree)
{
    // The table is global, so the test empties it again at its end to keep these words out of
    // later tests.
    QYLLocalization::setTable({{"Open", "Öffnen"}, {"Name", "Name:"}, {"Search", "Suchen"}, {"Tab", "Reiter"}});
    QWidget root;
    auto *layout = new QVBoxLayout(&root);
    auto *inner = new QWidget;
    auto *innerLayout = new QVBoxLayout(inner);
    auto *button = new QPushButton("Open");
    auto *label = new QLabel("Name");
    auto *edit = new QLineEdit("Open");
    edit->setPlaceholderText("Search");
    auto *tabs = new QTabBar;
    tabs->addTab("Tab");
    innerLayout->addWidget(label);
    layout->addWidget(button);
    layout->addWidget(inner);
    layout->addWidget(edit);
    layout->addWidget(tabs);
    // The label sits inside a nested widget, so it changes only if the walk goes below the root's
    // direct children.
    UIKitLocalizable::displayLocalized(&root);
    EXPECT_EQ(button->text(), "Öffnen");
    EXPECT_EQ(label->text(), "Name:");
    EXPECT_EQ(edit->text(), "Öffnen");
    EXPECT_EQ(edit->placeholderText(), "Suchen");
    EXPECT_EQ(tabs->tabText(0), "Reiter");
    QYLLocalization::setTable({});
}

TEST(VUQUILabelHelper, WrapsAtTheLabelWidth)
{
    QLabel label(QStringLiteral("word ").repeated(40));
    // The height of 10 is far too small for the text on purpose: only the width may limit the
    // measured size.
    label.resize(100, 10);
    const QSize size = VUQUILabelHelper::maximumTextSize(&label);
    EXPECT_LE(size.width(), 100);
    // Forty words cannot fit in five lines of 100 pixels, so a height above five lines shows that
    // the text was wrapped and not cut to the label's height.
    EXPECT_GT(VUQUILabelHelper::maximumTextHeight(&label), QFontMetrics(label.font()).height() * 5);
}
