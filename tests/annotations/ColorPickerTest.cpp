// The colour screen: hex colours both ways, the list's controls driven by real events
// offscreen, the recent list it keeps, and the screen in a popover.
#include "TestSupport.h"
#include "annotations/editors/QYLColorPickerViewController.h"
#include "platform/UserDefaults.h"
#include "widgets/QYLPopoverController.h"
#include "widgets/QYLSwitch.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace {
// The defaults key that holds the recent colours. The list is found in two steps: SetUp stores
// this name under "Color_Key", and the view reads the list under the name it finds there.
const QString kList = QStringLiteral("Border-Color");

// Notes each reported colour in order, so a test can check how many reports came as well as their
// values. As the fixture's member it outlives the views created inside a test.
struct Recorder : QYLColorPickerViewDelegate {
    QList<QColor> colors;
    void colorPickerDidChangeSelection(const QColor &color) override { colors << color; }
};

// Keeps the reporting screen beside the colour, so a test can tell which of two screens sent it.
struct ScreenRecorder : QYLColorPickerDelegate {
    QList<std::pair<QYLColorPickerViewController *, QColor>> calls;
    void colorPickerDidChangeColor(QYLColorPickerViewController *picker, const QColor &color) override { calls.append({ picker, color }); }
};

// A missing list reads as empty. A plain string stored under the key would read as a list of one,
// so the test that stores such a marker reads it with toString() instead.
QStringList storedList() { return UserDefaults::standard().objectForKey(kList).toStringList(); }

// Stores the list as a QVariantList of strings, which storedList() turns back into a QStringList.
void setStoredList(const QStringList &list)
{
    QVariantList v;
    for (const QString &s : list) v << s;
    UserDefaults::standard().setObject(kList, v);
}

QString hexOf(const QColor &c) { return QYLColorPickerView::hexValueFromColor(c); }
}

// Gives each test an empty home, no recent colours and a named list. Tests store a list first and
// then build the view, act on it, and compare what the recorder and the defaults hold.
class ColorPicker : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        UserDefaults::standard().setString(QStringLiteral("Color_Key"), kList);
    }
    // A shown list of 320 x 480, as the screen holds it.
    std::unique_ptr<QYLColorPickerView> shown(const QColor &start)
    {
        auto view = std::make_unique<QYLColorPickerView>(start, QRect(0, 0, 320, 480));
        // Set after the constructor, so a report made while the view is being built would not be
        // recorded.
        view->setDelegate(&rec);
        view->show();
        // Lets the show and layout events run, so that the controls have their final places when a
        // test clicks or drags on them.
        QApplication::processEvents();
        return view;
    }
    // Types as a user does: the old text is selected and erased, the new one entered key by key
    // and confirmed with Return. Text refused by the view is therefore refused at Return, after
    // the field has shown it.
    static void typeHex(QYLColorPickerView *view, const QString &text)
    {
        QLineEdit *field = view->actifText();
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        QApplication::processEvents();
    }
    Recorder rec;
};

TEST_F(ColorPicker, HexValuesBothWays)
{
    // In the first row 0.99, 0.93 and 0.55 times 255 are 252.45, 237.15 and 140.25, which give FC,
    // ED and 8C. An invalid colour and a CMYK one both give black.
    const struct { const char *label; QColor color; const char *hex; } toHex[] = {
        { "cut toward zero", QColor::fromRgbF(0.99f, 0.93f, 0.55f), "FCED8C" },
        { "white", QColor(Qt::white), "FFFFFF" },
        { "no colour", QColor(), "000000" },
        { "cmyk", QColor::fromCmykF(0.2f, 0.4f, 0.1f, 0.1f), "000000" },
        { "alpha dropped", QColor(255, 0, 0, 10), "FF0000" },
    };
    for (const auto &c : toHex) EXPECT_EQ(hexOf(c.color), QString::fromLatin1(c.hex)) << c.label;

    // Each pair of digits is read up to its first bad character: "1G2H3I" gives 1, 2, 3 and "GG"
    // gives 0. Missing pairs count as 0, and digits after the sixth are ignored.
    const struct { const char *hex; QColor color; } fromHex[] = {
        { "FF0000", QColor(255, 0, 0) }, { "GG0000", QColor(0, 0, 0) }, { "12", QColor(0x12, 0, 0) },
        { "", QColor(0, 0, 0) },         { "1G2H3I", QColor(1, 2, 3) }, { "00ff00", QColor(0, 255, 0) },
        { "ABCDEF99", QColor(0xAB, 0xCD, 0xEF) },
    };
    for (const auto &c : fromHex) {
        const QColor got = QYLColorPickerView::colorFromHexValue(QString::fromLatin1(c.hex));
        EXPECT_EQ(got.rgba(), c.color.rgba()) << c.hex;
        EXPECT_EQ(got.alpha(), 255) << c.hex;
    }
    // Every component comes back as the same two digits.
    for (int v = 0; v <= 255; ++v) {
        // The three parts differ for nearly all values, so swapped channels show up: v = 200 gives
        // C83764, from 200, 55 and 100.
        const QString hex = QString::asprintf("%02X%02X%02X", v, 255 - v, v / 2);
        EXPECT_EQ(hexOf(QYLColorPickerView::colorFromHexValue(hex)), hex);
    }

    // Space around the digits is accepted, but lower case is not, so typed text has to be
    // converted to upper case before it is checked.
    for (const char *ok : { "00FF00", " 00FF00\n" }) EXPECT_TRUE(QYLColorPickerView::isValidHexValue(QString::fromLatin1(ok))) << ok;
    for (const char *bad : { "00ff00", "#00FF00", "0F0", "" }) EXPECT_FALSE(QYLColorPickerView::isValidHexValue(QString::fromLatin1(bad))) << bad;
    // The second argument lists the allowed characters. Empty text has none outside the list and
    // passes, while the C of "AC" fails.
    EXPECT_TRUE(QYLColorPickerView::stringIsValid(QString(), QStringLiteral("AB")));
    EXPECT_FALSE(QYLColorPickerView::stringIsValid(QStringLiteral("AC"), QStringLiteral("AB")));
}

TEST_F(ColorPicker, APaletteClickReportsTheColourAndShowsItInTheSlidersAndTheHexField)
{
    auto view = shown(QColor());
    // No colour to start with: "No Color" on, the sliders at 0, 000000 and a black preview.
    EXPECT_TRUE(view->nocolorSwitch()->isOn());
    EXPECT_TRUE(view->noColor());
    for (int tag : { 3, 4, 5 }) EXPECT_EQ(view->slider(tag)->value(), 0);
    EXPECT_EQ(view->actifText()->text(), QStringLiteral("000000"));
    EXPECT_EQ(view->preview()->palette().color(QPalette::Window), QColor(0, 0, 0));

    // The button's 007AFF splits into 00, 7A and FF, so sliders 3, 4 and 5, for red, green and
    // blue, must go to 0, 122 and 255.
    QTest::mouseClick(view->colorButton(1), Qt::LeftButton);
    ASSERT_EQ(rec.colors.size(), 1);
    EXPECT_EQ(hexOf(rec.colors[0]), QStringLiteral("007AFF"));
    EXPECT_FALSE(view->nocolorSwitch()->isOn());
    EXPECT_FALSE(view->noColor());
    EXPECT_EQ(view->slider(3)->value(), 0);
    EXPECT_EQ(view->slider(4)->value(), 122);
    EXPECT_EQ(view->slider(5)->value(), 255);
    EXPECT_EQ(view->actifText()->text(), QStringLiteral("007AFF"));
}

TEST_F(ColorPicker, NoColorReportsTheClearColourAndClosingAddsTheColourUsedBefore)
{
    auto view = shown(QColor(255, 0, 0));
    EXPECT_FALSE(view->nocolorSwitch()->isOn());
    QTest::mouseClick(view->nocolorSwitch(), Qt::LeftButton);
    ASSERT_EQ(rec.colors.size(), 1);
    EXPECT_EQ(rec.colors[0].alpha(), 0);
    EXPECT_TRUE(view->noColor());
    view->saveColors();
    // With no colour selected, the red in use before is what gets saved, not the clear colour.
    EXPECT_EQ(storedList(), QStringList { "FF0000" });

    // Off again: the hex field's colour comes back.
    QTest::mouseClick(view->nocolorSwitch(), Qt::LeftButton);
    ASSERT_EQ(rec.colors.size(), 2);
    EXPECT_EQ(hexOf(rec.colors[1]), QStringLiteral("FF0000"));
    EXPECT_FALSE(view->noColor());
}

TEST_F(ColorPicker, TypedHexIsTrimmedAndUpperCasedAndABadOneIsPutBack)
{
    auto view = shown(QColor(255, 0, 0));
    typeHex(view.get(), QStringLiteral(" 00ff00"));
    EXPECT_EQ(view->actifText()->text(), QStringLiteral("00FF00"));
    // One report for the seven characters typed: the colour is sent when Return confirms it, not
    // at each key.
    ASSERT_EQ(rec.colors.size(), 1);
    EXPECT_EQ(hexOf(rec.colors[0]), QStringLiteral("00FF00"));
    EXPECT_EQ(view->slider(4)->value(), 255);

    typeHex(view.get(), QStringLiteral("zz"));
    EXPECT_EQ(view->actifText()->text(), QStringLiteral("00FF00"));
    // The count stays at one, so putting the old text back is not reported as a change.
    EXPECT_EQ(rec.colors.size(), 1);
}

TEST_F(ColorPicker, ASliderReportsWhileItIsDragged)
{
    auto view = shown(QColor(0, 0, 0));
    QSlider *red = view->slider(3);
    const QRect r = red->rect();
    // The drag starts near the left end, where the handle stands at 0, and moves right in five
    // equal steps. With a width of 216 the moves end at 48, 88, 128, 168 and 208.
    QTest::mousePress(red, Qt::LeftButton, Qt::NoModifier, QPoint(8, r.center().y()));
    for (int i = 1; i <= 5; ++i) QTest::mouseMove(red, QPoint(8 + (r.width() - 16) * i / 5, r.center().y()));
    // Taken before the release, so a slider that reports only when it is let go would leave this
    // at 0.
    const qsizetype whileDragging = rec.colors.size();
    QTest::mouseRelease(red, Qt::LeftButton, Qt::NoModifier, QPoint(r.width() - 8, r.center().y()));
    EXPECT_GE(whileDragging, 3);
    ASSERT_FALSE(rec.colors.isEmpty());
    // Leaves some room below 255, because the handle's size and the exact end position depend on
    // the widget style.
    EXPECT_GT(rec.colors.last().red(), 200);
    EXPECT_EQ(rec.colors.last().alpha(), 255);
    EXPECT_EQ(view->actifText()->text(), hexOf(rec.colors.last()));

    // Over no colour at all a slider makes a colour that shows.
    auto none = shown(QColor());
    // Both views report to the same recorder, so the checks that follow look at the last entry and
    // not at the count.
    none->slider(5)->setValue(255);
    EXPECT_EQ(rec.colors.last().alpha(), 255);
    EXPECT_EQ(hexOf(rec.colors.last()), QStringLiteral("0000FF"));
    EXPECT_FALSE(none->nocolorSwitch()->isOn());
}

TEST_F(ColorPicker, SavingPutsANewColourFirstAndLeavesAKnownOneWhereItIs)
{
    // A new colour goes to the front.
    setStoredList({ "111111", "222222" });
    {
        // Built after the list is stored, and gone at the end of its block before the result is
        // read.
        QYLColorPickerView view(QColor(0x33, 0x33, 0x33), QRect(0, 0, 320, 480));
        view.saveColors();
    }
    EXPECT_EQ(storedList(), (QStringList { "333333", "111111", "222222" }));

    // A full list of six: the hidden sixth entry is known, so nothing changes or is written.
    const QStringList full { "AAAAAA", "BBBBBB", "CCCCCC", "DDDDDD", "EEEEEE", "FFFFFF" };
    setStoredList(full);
    UserDefaults::standard().synchronize();
    {
        QYLColorPickerView view(QColor(255, 255, 255), QRect(0, 0, 320, 480));
        // The five newest show; the sixth never does.
        EXPECT_TRUE(view.colorButton(14)->isEnabled());
        // Buttons 10 to 14 show the recent colours from the newest on, so the last of them holds
        // the fifth entry.
        EXPECT_EQ(view.colorButton(14)->toolTip(), QStringLiteral("EEEEEE"));
        // A marker put in after the view has read its list. Writing anything back, even the same
        // six colours, would replace it.
        UserDefaults::standard().setObject(kList, QStringLiteral("changed elsewhere"));
        view.saveColors();
    }
    EXPECT_EQ(UserDefaults::standard().objectForKey(kList).toString(), QStringLiteral("changed elsewhere")) << "the list was written";

    // A new colour on a full list drops the oldest.
    setStoredList(full);
    {
        QYLColorPickerView view(QColor(0x12, 0x34, 0x56), QRect(0, 0, 320, 480));
        view.saveColors();
        // The button is refreshed by the save itself, without building the view again.
        EXPECT_EQ(view.colorButton(10)->toolTip(), QStringLiteral("123456"));
    }
    // The list stays at six: 123456 enters at the front and FFFFFF falls off the end.
    EXPECT_EQ(storedList(), (QStringList { "123456", "AAAAAA", "BBBBBB", "CCCCCC", "DDDDDD", "EEEEEE" }));

    // No colour writes nothing.
    setStoredList({ "111111" });
    {
        QYLColorPickerView view(QColor(), QRect(0, 0, 320, 480));
        view.saveColors();
    }
    EXPECT_EQ(storedList(), QStringList { "111111" });
}

TEST_F(ColorPicker, BadStoredListsShowNoRecentColours)
{
    // The first entry has a character that is no hex digit and the second is in lower case. Both
    // are skipped, and ABCDEF moves up to the first button, 10, leaving 11 disabled.
    setStoredList({ "12345G", "00ff00", "ABCDEF" });
    {
        QYLColorPickerView view(QColor(0, 0, 0), QRect(0, 0, 320, 480));
        EXPECT_EQ(view.recentColors(), QStringList { "ABCDEF" });
        EXPECT_TRUE(view.colorButton(10)->isEnabled());
        EXPECT_FALSE(view.colorButton(11)->isEnabled());
    }
    UserDefaults::standard().setObject(kList, QStringLiteral("not a list"));
    {
        QYLColorPickerView view(QColor(0, 0, 0), QRect(0, 0, 320, 480));
        EXPECT_TRUE(view.recentColors().isEmpty());
    }
    // No list named at all: nothing shows and nothing is stored.
    UserDefaults::standard().removeObject(QStringLiteral("Color_Key"));
    UserDefaults::standard().removeObject(kList);
    {
        QYLColorPickerView view(QColor(10, 20, 30), QRect(0, 0, 320, 480));
        EXPECT_FALSE(view.colorButton(10)->isEnabled());
        view.saveColors();
    }
    EXPECT_FALSE(UserDefaults::standard().contains(kList));
}

// Covers the screen around the list in two parts: closing its popover must save the starting
// colour, and a click in a second screen must reach the delegate with that screen.
TEST_F(ColorPicker, TheScreenPassesColoursOnAndClosingThePopoverAddsTheStartingColour)
{
    QWidget host;
    host.resize(800, 600);
    host.show();
    ScreenRecorder screenRec;
    auto *picker = new QYLColorPickerViewController(QColor(0x20, 0x40, 0x60));
    picker->setContentSizeForViewInPopover(QSize(200, 360));
    picker->setDelegate(&screenRec);
    picker->setColor(QColor(Qt::red));   // does nothing
    auto *popover = new QYLPopoverController(picker);
    popover->setPopoverContentSize(QSize(200, 360));
    // Presented and later dismissed without animation, so handling the pending events is enough
    // before each check.
    popover->presentPopoverFromRect(QRect(100, 100, 20, 20), &host, QYLPopoverController::ArrowDown, false);
    QApplication::processEvents();
    ASSERT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->tableview()->actifText()->text(), QStringLiteral("204060"));

    // Closing without touching anything adds the starting colour.
    popover->dismissPopoverAnimated(false);
    QApplication::processEvents();
    EXPECT_EQ(storedList(), QStringList { "204060" });
    delete popover;

    // Each colour reaches the delegate with the screen.
    QYLColorPickerViewController second(QColor(0, 0, 0));
    second.setDelegate(&screenRec);
    QTest::mouseClick(second.tableview()->colorButton(0), Qt::LeftButton);
    // The recorder also served the first screen, so a count of one shows that neither setColor()
    // nor opening and closing the popover reported a colour.
    ASSERT_EQ(screenRec.calls.size(), 1);
    EXPECT_EQ(screenRec.calls[0].first, &second);
    EXPECT_EQ(hexOf(screenRec.calls[0].second), QStringLiteral("FF0000"));
}
