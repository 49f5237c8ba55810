/*
 * Checks the action sheet in its two forms: a panel that slides up from the bottom of a phone
 * window, and a popover hung from a pin view on a tablet. A test picks the idiom first, then shows
 * a window, builds a sheet and waits for it to settle before it clicks, since the cells and the
 * final geometry come later than the call that shows it. The buttons' closures count their runs in
 * a vector shared through the fixture, which tells a chosen button from a plain close. Legibility
 * is judged from the pixels of a window grab, with the contrast ratio as the measure.
 */
#include "WidgetTestSupport.h"
#include "TestSupport.h"
#include "widgets/QYLActionSheet.h"
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QHash>
#include <cmath>

namespace {
QImage icon()
{
    QImage i(26, 26, QImage::Format_ARGB32_Premultiplied);
    i.fill(Qt::black);
    return i;
}

class ActionSheetTest : public IdiomFixture {
protected:
    // A phone window with a sheet of `count` buttons; runs[i] counts the runs of button i.
    QPointer<QYLActionSheet> makeSheet(int count)
    {
        // The sheet starts without a parent, and until it is shown nothing else owns it; a test
        // that never shows it has to delete it.
        auto *sheet = new QYLActionSheet(QStringLiteral("Actions"), QStringLiteral("Cancel"));
        // Starts the counts afresh for each sheet. The closures index this vector through the
        // fixture, so a sheet must be done with before the next one is made.
        runs.assign(size_t(count), 0);
        for (int i = 0; i < count; ++i)
            sheet->addButtonWithTitle(QStringLiteral("Item %1").arg(i), icon(), [this, i] { runs[size_t(i)]++; });
        return sheet;
    }
    // Waits for the end of the slide, when the panel has reached its target frame, and for the
    // last cell to exist. A sheet without buttons would ask for cell -1, so the test with a custom
    // view waits for the geometry alone.
    bool settled(QYLActionSheet *sheet)
    {
        return TestSupport::waitFor([&] {
            return sheet->contentView()->geometry() == sheet->contentViewFrame() &&
                   sheet->cellAt(sheet->numberOfItems() - 1) != nullptr;
        });
    }
    int totalRuns() const
    {
        int n = 0;
        for (int r : runs) n += r;
        return n;
    }
    std::vector<int> runs;
};

TEST_F(ActionSheetTest, PanelIs280HighBelowSevenButtonsAnd320Otherwise)
{
    useIdiom(DeviceProfile::Idiom::Phone);
    showWindow(320, 480);
    // The pair 6 and 7 sits on either side of the step in height; 0 and 12 show that the height
    // neither shrinks for an empty sheet nor grows with more buttons.
    const struct { int buttons; int height; } cases[] = {{0, 280}, {1, 280}, {6, 280}, {7, 320}, {12, 320}};
    for (const auto &c : cases) {
        QPointer<QYLActionSheet> sheet = makeSheet(c.buttons);
        EXPECT_EQ(sheet->contentViewFrame().height(), c.height) << c.buttons;
        // QRect::bottom() is top plus height less 1 on both sides, so equal values mean that the
        // panel ends flush with the sheet.
        EXPECT_EQ(sheet->contentViewFrame().bottom(), sheet->rect().bottom()) << c.buttons;
        EXPECT_EQ(sheet->contentViewFrame().width(), 320);
        // The frame is worked out without showing the sheet, so there is no closing to wait for
        // and it is deleted directly.
        delete sheet.data();
    }
}

TEST_F(ActionSheetTest, CustomViewKeepsTheHeightOfItsButtonCount)
{
    useIdiom(DeviceProfile::Idiom::Phone);
    QWidget *window = showWindow(320, 480);
    // With no buttons the height is that of the group below seven, so 280 is expected whatever
    // size the custom label would like.
    QPointer<QYLActionSheet> sheet = makeSheet(0);
    auto *custom = new QLabel(QStringLiteral("Colors"));
    sheet->setCustomActionView(custom);
    sheet->showInView(window);
    ASSERT_TRUE(TestSupport::waitFor([&] { return sheet->contentView()->geometry() == sheet->contentViewFrame(); }));
    EXPECT_EQ(sheet->contentView()->height(), 280);
    // The sheet takes the custom view into its panel, where it fills exactly the place of the
    // button grid.
    EXPECT_EQ(custom->parentWidget(), sheet->contentView());
    EXPECT_EQ(custom->geometry(), sheet->collectionView()->geometry());
    sheet->dismiss();
    EXPECT_TRUE(waitGone(sheet));
}

TEST_F(ActionSheetTest, BackdropAndCancelCloseWithoutRunningAnyClosure)
{
    useIdiom(DeviceProfile::Idiom::Phone);
    QWidget *window = showWindow(320, 480);
    for (const bool viaCancel : {false, true}) {
        QPointer<QYLActionSheet> sheet = makeSheet(3);
        sheet->showInView(window);
        ASSERT_TRUE(settled(sheet));
        if (viaCancel) {
            ASSERT_NE(sheet->cancelButton(), nullptr);
            QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        } else {
            // With three buttons the panel is 280 high and starts at y = 480 - 280 = 200, so the
            // point at y = 60 lies well above it on the dimmed backdrop.
            QWidget *hit = window->childAt(QPoint(160, 60));
            ASSERT_EQ(hit, sheet->dimView());
            QTest::mouseClick(hit, Qt::LeftButton, {}, QPoint(160, 60));
        }
        EXPECT_TRUE(waitGone(sheet)) << viaCancel;
        EXPECT_EQ(totalRuns(), 0) << viaCancel;
    }
}

TEST_F(ActionSheetTest, TappingAButtonRunsItsClosureThenCloses)
{
    useIdiom(DeviceProfile::Idiom::Phone);
    QWidget *window = showWindow(320, 480);
    QPointer<QYLActionSheet> sheet = makeSheet(4);
    sheet->showInView(window);
    ASSERT_TRUE(settled(sheet));
    QYLActionSheetCell *cell = sheet->cellAt(2);
    EXPECT_EQ(cell->size(), QSize(140, 50));
    QTest::mouseClick(cell, Qt::LeftButton);
    // Compared directly after the click with no wait, so the closure has to run within the click
    // itself; the closing is awaited afterwards.
    EXPECT_EQ(runs, (std::vector<int>{0, 0, 1, 0}));
    EXPECT_TRUE(waitGone(sheet));
}

TEST_F(ActionSheetTest, DisabledButtonIsGrayAndIgnoresClicks)
{
    useIdiom(DeviceProfile::Idiom::Phone);
    QWidget *window = showWindow(320, 480);
    QPointer<QYLActionSheet> sheet = makeSheet(3);
    // Disabled before the sheet is shown, so the cell must pick up the state when it is set up.
    sheet->items()[1]->setEnabled(false);
    sheet->showInView(window);
    ASSERT_TRUE(settled(sheet));
    QYLActionSheetCell *disabled = sheet->cellAt(1);
    EXPECT_EQ(disabled->titleLabel()->palette().color(QPalette::WindowText), QColor(Qt::gray));
    EXPECT_EQ(sheet->cellAt(0)->titleLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));

    QTest::mouseClick(disabled, Qt::LeftButton);
    // Nothing should happen, so there is no condition to poll. The pause gives a wrongly started
    // closing the time to finish, which the next two checks would notice.
    QTest::qWait(400);
    ASSERT_FALSE(sheet.isNull());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(totalRuns(), 0);

    // An enabled neighbour still works afterwards, so the ignored click has not blocked the sheet.
    QTest::mouseClick(sheet->cellAt(0), Qt::LeftButton);
    EXPECT_EQ(runs[0], 1);
    EXPECT_TRUE(waitGone(sheet));
}

TEST_F(ActionSheetTest, ButtonWithoutClosureOnlyCloses)
{
    useIdiom(DeviceProfile::Idiom::Phone);
    QWidget *window = showWindow(320, 480);
    QPointer<QYLActionSheet> sheet = new QYLActionSheet(QStringLiteral("T"), QStringLiteral("Cancel"));
    // A null closure is allowed: the click must not try to call it, and the sheet closes as usual.
    sheet->addButtonWithTitle(QStringLiteral("Nothing"), icon(), nullptr);
    sheet->showInView(window);
    ASSERT_TRUE(settled(sheet));
    QTest::mouseClick(sheet->cellAt(0), Qt::LeftButton);
    EXPECT_TRUE(waitGone(sheet));
}

TEST_F(ActionSheetTest, ShowInViewTwiceOrOutsideAShownWindowChangesNothing)
{
    useIdiom(DeviceProfile::Idiom::Phone);
    QWidget *window = showWindow(320, 480);
    // Never shown, so the sheet must refuse it and stay without a parent. The refusal must also
    // leave the sheet usable, as the next call shows it in the real window.
    QWidget hidden;
    QPointer<QYLActionSheet> sheet = makeSheet(2);
    sheet->showInView(&hidden);
    EXPECT_EQ(sheet->parentWidget(), nullptr);
    EXPECT_FALSE(sheet->isVisible());

    sheet->showInView(window);
    ASSERT_TRUE(settled(sheet));
    const QRect before = sheet->contentView()->geometry();
    // This window is shown and would be acceptable by itself; the call must be ignored because the
    // sheet is already up. Parent and geometry are compared to catch a move as well as a new
    // layout.
    QWidget other;
    other.resize(200, 200);
    other.show();
    sheet->showInView(&other);
    EXPECT_EQ(sheet->parentWidget(), window);
    EXPECT_EQ(sheet->contentView()->geometry(), before);
    sheet->dismiss();
    EXPECT_TRUE(waitGone(sheet));
}

TEST_F(ActionSheetTest, TabletSheetHasNoCancelButtonAndShowsInAPopover)
{
    useIdiom(DeviceProfile::Idiom::Tablet);
    QWidget *window = showWindow(1024, 768);
    auto *pin = new QPushButton(QStringLiteral("More"), window);
    pin->setGeometry(500, 20, 60, 30);
    pin->show();
    // One count from each side of the step in height: six buttons ask for a popover of 320 by 280,
    // seven for 320 by 320. The pin is shared by both rounds.
    for (const int count : {6, 7}) {
        QPointer<QYLActionSheet> sheet = makeSheet(count);
        EXPECT_EQ(sheet->cancelButton(), nullptr);
        sheet->presentFromPinView(pin, window, true);
        ASSERT_NE(sheet->popoverController(), nullptr);
        EXPECT_EQ(sheet->popoverController()->popoverContentSize(), QSize(320, count < 7 ? 280 : 320));
        EXPECT_EQ(sheet->popoverPinView(), pin);
        EXPECT_EQ(sheet->popoverHostedView(), window);
        // The popover hangs under the pin, its arrow pointing up at it.
        const QRect frame = sheet->popoverController()->popoverFrameInWindow();
        // The pin runs from y = 20 for 30 pixels, so its bottom() is 49 and the popover frame must
        // start at 50, touching the pin without covering it.
        EXPECT_EQ(frame.top(), pin->geometry().bottom() + 1);
        EXPECT_EQ(sheet->popoverController()->arrowDirection(), QYLPopoverController::ArrowUp);
        // The last cell must exist because it is the one clicked, and the first must be visible,
        // so the popover has been laid out and shown by then.
        ASSERT_TRUE(TestSupport::waitFor([&] { return sheet->cellAt(count - 1) && sheet->cellAt(0)->isVisible(); }));
        QTest::mouseClick(sheet->cellAt(count - 1), Qt::LeftButton);
        EXPECT_EQ(runs[size_t(count - 1)], 1);
        EXPECT_TRUE(waitGone(sheet));
    }
}

TEST_F(ActionSheetTest, PressOutsideThePopoverClosesItWithoutRunningAnything)
{
    useIdiom(DeviceProfile::Idiom::Tablet);
    QWidget *window = showWindow(1024, 768);
    auto *pin = new QPushButton(QStringLiteral("More"), window);
    pin->setGeometry(500, 20, 60, 30);
    pin->show();
    QPointer<QYLActionSheet> sheet = makeSheet(3);
    sheet->presentFromPinView(pin, window, false);
    // Held in a QPointer because the sheet drops its own pointer to the popover on closing, and
    // the test still has to see the object itself go.
    QPointer<QYLPopoverController> popover = sheet->popoverController();
    ASSERT_TRUE(TestSupport::waitFor([&] { return sheet->isVisible(); }));
    // The press lands on whatever lies at that point of the window.
    QWidget *hit = window->childAt(QPoint(900, 700));
    ASSERT_NE(hit, nullptr);
    // The mouse event needs coordinates of the widget that is hit, so the window point is mapped
    // into that widget.
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window, QPoint(900, 700)));
    // The links to the popover and its pin are cleared within the click, while the objects
    // themselves may take longer to go and are awaited.
    EXPECT_EQ(sheet->popoverController(), nullptr);
    EXPECT_EQ(sheet->popoverPinView(), nullptr);
    EXPECT_TRUE(waitGone(sheet) && waitGone(popover));
    EXPECT_EQ(totalRuns(), 0);
}

// WCAG's relative luminance and contrast ratio of two opaque colours.
double luminance(QRgb c)
{
    // Turns a channel value from 0 to 255 into linear light. Dark values use the straight part: 10
    // gives about 0.0392, just under the limit, while 11 gives about 0.0431 and takes the power
    // curve.
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    // The three weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Equal colours
    // give 1, and black against white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a label shows in a grab of its window: the ground (the commonest colour of its
// rectangle), the ink (the colour that stands out most from it), and whether ink reaches the
// rectangle's top or bottom row, as text cut off by the label does.
struct DrawnText {
    QRgb ground = 0;
    QRgb ink = 0;
    bool inkOnEdge = false;
};

DrawnText drawnText(const QImage &windowGrab, const QLabel *label)
{
    // The label's rectangle in window coordinates is used directly as pixel positions, so the grab
    // must have one pixel per logical unit and the label must lie wholly inside the window.
    const QRect r(label->mapTo(label->window(), QPoint(0, 0)), label->size());
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) counts[windowGrab.pixel(x, y)]++;
    DrawnText out;
    // Starting below zero lets the first colour in; if two colours are equally common, the one met
    // first in the hash stays the ground.
    int best = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > best) { best = it.value(); out.ground = it.key(); }
    // The ground itself is among the colours with a contrast of 1, so a label with nothing drawn
    // ends with ink equal to ground and fails the 4.5 check instead of passing unnoticed.
    double most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double c = contrast(it.key(), out.ground);
        if (c > most) { most = c; out.ink = it.key(); }
    }
    // Only the top and bottom rows are looked at. The limit of 1.5 ignores pixels that differ from
    // the ground only slightly, such as the faint rim of smoothed letters.
    for (int x = r.left(); x <= r.right(); ++x)
        for (int y : {r.top(), r.bottom()})
            out.inkOnEdge = out.inkOnEdge || contrast(windowGrab.pixel(x, y), out.ground) > 1.5;
    return out;
}

// The viewer's "Annotation action" sheet, on a phone sliding up and on a tablet in a popover:
// every title is drawn at a contrast of 4.5:1 or more against the panel and is not cut off.
TEST_F(ActionSheetTest, TitlesAreLegibleOnThePanelAndFitTheirLabels)
{
    const QStringList titles {QStringLiteral("Add Line"), QStringLiteral("Add Square"), QStringLiteral("Add Oval"),
                              QStringLiteral("Add Ink"), QStringLiteral("Add Text"), QStringLiteral("Add Note")};
    for (const bool tablet : {false, true}) {
        useIdiom(tablet ? DeviceProfile::Idiom::Tablet : DeviceProfile::Idiom::Phone);
        QWidget *window = tablet ? showWindow(1024, 768) : showWindow(320, 480);
        QPointer<QYLActionSheet> sheet = new QYLActionSheet(QStringLiteral("Annotation action"), QStringLiteral("Cancel"));
        // No icon is needed here, since only the title labels are measured; the closures are empty
        // because no button is clicked.
        for (const QString &title : titles) sheet->addButtonWithTitle(title, QImage(), [] {});
        if (tablet) {
            auto *pin = new QPushButton(QStringLiteral("Action"), window);
            pin->setGeometry(900, 10, 60, 30);
            pin->show();
            sheet->presentFromPinView(pin, window, false);
            // Index 5 is the last of the six titles. The popover form has no sliding panel frame
            // to compare, so the test waits for that cell to be visible.
            ASSERT_TRUE(TestSupport::waitFor([&] { return sheet->cellAt(5) && sheet->cellAt(5)->isVisible(); }));
        } else {
            sheet->showInView(window);
            ASSERT_TRUE(settled(sheet));
        }
        QTest::qWait(50);
        // The whole window is grabbed rather than each label, because a label alone would lack the
        // panel behind it, and the contrast must be taken against what is really seen there.
        const QImage grab = window->grab().toImage();
        std::vector<const QLabel *> labels {sheet->titleLabel()};
        for (int i = 0; i < sheet->numberOfItems(); ++i) labels.push_back(sheet->cellAt(i)->titleLabel());
        for (const QLabel *label : labels) {
            const DrawnText drawn = drawnText(grab, label);
            EXPECT_GE(contrast(drawn.ink, drawn.ground), 4.5)
                << label->text().toStdString() << (tablet ? " tablet " : " phone ") << QColor(drawn.ink).name().toStdString()
                << " on " << QColor(drawn.ground).name().toStdString();
            EXPECT_FALSE(drawn.inkOnEdge) << label->text().toStdString() << (tablet ? " tablet" : " phone");
            // Asks how much room the text needs when wrapped to the label's width; the generous
            // height of 1000 leaves it free to take more lines than fit. This catches cut-off text
            // that happens to leave the edge rows empty.
            const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 1000),
                                                                   int(label->alignment()) | Qt::TextWordWrap, label->text());
            EXPECT_LE(needed.height(), label->height()) << label->text().toStdString();
            EXPECT_LE(needed.width(), label->width()) << label->text().toStdString();
        }
        sheet->dismiss();
        EXPECT_TRUE(waitGone(sheet));
    }
}

TEST(ActionSheetGeometry, WindowBoundsLessTheStatusBar)
{
    const QRect bounds(0, 0, 320, 480);
    // With the sheet's own status bar height the bounds come back unchanged, so that height has to
    // be 0 here.
    EXPECT_EQ(QYLActionSheet::rectInWindowBounds(bounds, 1, QYLActionSheet::getStatusBarHeight()), bounds);
    // A bar of 20 is taken off the top: y moves to 20 and the height falls from 480 to 460.
    EXPECT_EQ(QYLActionSheet::rectInWindowBounds(bounds, 1, 20), QRect(0, 20, 320, 460));
    // For 4 the bar comes off the left side, so x moves to 20 and the width falls to 300; for 3 it
    // comes off the right, with the same width and x still 0.
    EXPECT_EQ(QYLActionSheet::rectInWindowBounds(bounds, 4, 20), QRect(20, 0, 300, 480));
    EXPECT_EQ(QYLActionSheet::rectInWindowBounds(bounds, 3, 20), QRect(0, 0, 300, 480));
}
}
