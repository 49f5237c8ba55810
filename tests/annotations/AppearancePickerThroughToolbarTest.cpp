// The appearance button of the properties bar: which sections the picker gets for each kind
// and state, the values handed in, and what each reported change does to the annotation and
// to the tool's remembered style.
#include "DrawerTestSupport.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "widgets/QYLActionSheet.h"
#include "model/QYLPDFAnnotation.h"
#include "platform/DeviceProfile.h"
#include "tools/QYLAppearancePickerViewController.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace DrawerTest;

namespace {

// Makes the process-wide device profile a tablet for as long as the object lives. Each test
// declares one before anything else, so it is destroyed last and the bar, popover and editor are
// still torn down under the tablet profile.
struct Tablet {
    Tablet()
    {
        // The current profile is copied, one field changed and the copy set back, so the other
        // settings stay as they were.
        DeviceProfile profile = DeviceProfile::current();
        profile.idiom = DeviceProfile::Idiom::Tablet;
        DeviceProfile::setCurrent(profile);
    }
    // Goes back to the machine's own profile, not to the one found by the constructor, so a
    // profile set by hand before a Tablet does not come back.
    ~Tablet() { DeviceProfile::resetToMachine(); }
};

// Keeps the three objects a test works on alive together. Members are destroyed in reverse order:
// the window first, then the toolbar, and last the editor, whose plain pointer the toolbar was
// given. Changing the order of the members would leave the toolbar with a deleted editor while it
// is torn down.
struct Opened {
    std::unique_ptr<QYLAnnotationEditor> editor;
    std::unique_ptr<QYLAnnotToolbarController> toolbar;
    std::unique_ptr<QWidget> window;
};

// Builds an editor for the annotation, puts its toolbar in a real window and clicks the appearance
// button, so the picker opens the way a user opens it. ASSERT macros need a void function, so the
// checks here are EXPECTs and a failure does not stop the caller. Callers therefore test the
// picker or the popover before using it.
Opened openPicker(const QYLPDFAnnotationPtr &annotation, bool isNew)
{
    Opened o;
    o.editor.reset(QYLEditorFactory::editorForAnnot(annotation, QRectF(0, 0, 100, 100), nullptr, isNew));
    o.toolbar = std::make_unique<QYLAnnotToolbarController>(o.editor.get(), 0);
    o.window = std::make_unique<QWidget>();
    o.window->resize(900, 600);
    o.toolbar->showToolbarInView(o.window.get());
    o.window->show();
    // The click below needs a window that is really on screen, and show() alone does not wait for
    // that.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(o.window.get()));
    QAbstractButton *appearance = o.toolbar->findToolbarButtonWithTag(QYLAnnotToolbarController::kAppearanceTag);
    EXPECT_TRUE(appearance);
    // The failed EXPECT above does not return, so the pointer is tested again before the click.
    if (appearance) QTest::mouseClick(appearance, Qt::LeftButton);
    return o;
}

TEST(AppearanceThroughToolbar, TheSectionsFollowTheKindAndState)
{
    Tablet tablet;
    // The pen and the highlighter are both Ink annotations. This entry alone separates their rows
    // below, yet the pen expects sections 7, 2, 0, 5 and the highlighter 2, 0.
    const QVariantMap highlighter { { QStringLiteral("InkHighlighter"), QVariant(true) } };
    // One row per kind and state. The types are compared as a list, so their order counts as well
    // as their presence.
    struct Case {
        const char *label;
        const char *subtype;
        QVariantMap entries;
        bool isNew;
        QList<int> types;
        int height;
        int lineStyleButtons;   // the cloudy style only for shapes and free text
    };
    const Case cases[] = {
        { "new square", "Square", {}, true, { 3, 2, 0, 1, 5 }, 450, 5 },
        { "new pen", "Ink", {}, true, { 7, 2, 0, 5 }, 450, 4 },
        { "new highlighter", "Ink", highlighter, true, { 2, 0 }, 450, 4 },
        { "existing highlight", "Highlight", {}, false, { 0, 5 }, 450, 4 },
        { "existing note", "Text", {}, false, { 0, 6 }, 450, 4 },
        { "existing stamp", "Stamp", {}, false, { 6 }, 450, 4 },
        { "new line", "Line", {}, true, { 3, 2, 4, 0, 5 }, 450, 4 },
    };
    for (const Case &c : cases) {
        // The rows share the same checks, so the label is what tells which row failed.
        SCOPED_TRACE(c.label);
        // Lives for one pass of the loop: the window, toolbar and editor of a row are gone before
        // the next row opens its own.
        Opened o = openPicker(annot(c.subtype, QRectF(10, 10, 40, 40), c.entries), c.isNew);
        QYLAppearancePickerViewController *picker = o.toolbar->appearancePicker();
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->appearanceTypes(), c.types);
        // The popover's size does not follow the number of sections: the stamp with one section
        // and the square with five both get 320 x 450.
        EXPECT_EQ(o.toolbar->pickerContentSize(), QSize(320, c.height));
        EXPECT_EQ(picker->lineStyleButtons().size(), c.lineStyleButtons);
        ASSERT_TRUE(o.toolbar->popover());
        EXPECT_TRUE(o.toolbar->popover()->isPopoverVisible());
    }
}

TEST(AppearanceThroughToolbar, TheHighlighterShowsAndReportsItsWidthAtScaleTwo)
{
    Tablet tablet;
    const QVariantMap highlighter { { QStringLiteral("InkHighlighter"), QVariant(true) } };
    Opened o = openPicker(annot("Ink", QRectF(10, 10, 40, 40), highlighter), true);
    QYLAppearancePickerViewController *picker = o.toolbar->appearancePicker();
    ASSERT_TRUE(picker);
    // An exact comparison is fine here, since 2.0 has an exact float representation.
    EXPECT_EQ(picker->lineWidthScale(), 2.0f);
    EXPECT_EQ(picker->transparencySlider()->value(), 100) << "opacity handed in as 100";
}

// Uses isNew = false: the change must reach the annotation, but must not become the style that the
// next new annotation starts with.
TEST(AppearanceThroughToolbar, AnExistingSquaresWidthIsWrittenAndNoRecordChanges)
{
    Tablet tablet;
    const QYLPDFAnnotationPtr square = annot("Square", QRectF(10, 10, 40, 40));
    Opened o = openPicker(square, false);
    QYLAppearancePickerViewController *picker = o.toolbar->appearancePicker();
    ASSERT_TRUE(picker);
    // Index 4 of the slider is 3 points.
    picker->releaseThicknessSliderAt(4);
    EXPECT_DOUBLE_EQ(o.editor->annotation()->borderWidth(), 3.0);
    // An invalid QVariant means nothing is remembered under the key. A stored 0 would still be
    // valid and fail here.
    EXPECT_FALSE(QYLAnnotToolbarController::styleValueForKey(QStringLiteral("BorderThickness"), square).isValid());
}

TEST(AppearanceThroughToolbar, LineStyleFourOnACircleIsACloudyBorder)
{
    Tablet tablet;
    Opened o = openPicker(annot("Circle", QRectF(10, 10, 40, 40)), false);
    QYLAppearancePickerViewController *picker = o.toolbar->appearancePicker();
    ASSERT_TRUE(picker);
    // Stops the test on a shorter list, because index 4 is read right below and needs five
    // buttons.
    ASSERT_EQ(picker->lineStyleButtons().size(), 5) << "a circle offers the cloudy style";
    QYLAppearanceStyleButton *cloud = picker->lineStyleButtons()[4];
    // Goes through the button itself, so the chain from the click over the picker's delegate to
    // the annotation is covered, not just the last call.
    QTest::mouseClick(cloud, Qt::LeftButton, {}, cloud->rect().center());
    EXPECT_EQ(o.editor->annotation()->lineStyleIndex(), 4);
}

} // namespace

namespace {

// Calls the picker's delegate directly, as a choice of colour would. For a new annotation the
// colour must arrive in two places: the annotation's border and the style remembered for the tool.
TEST(AppearanceThroughToolbar, ANewSquaresColourIsAppliedAndRememberedForTheTool)
{
    Tablet tablet;
    const QYLPDFAnnotationPtr square = annot("Square", QRectF(10, 10, 40, 40));
    Opened o = openPicker(square, true);
    QYLAppearancePickerViewController *picker = o.toolbar->appearancePicker();
    ASSERT_TRUE(picker);
    picker->delegate()->appearancePickerViewControllerdidSelectColor(QColor(255, 0, 0), 0);
    const QColor shown = o.editor->annotation()->borderColor().toQColor();
    // rgb() leaves out the alpha, and comparing it instead of the QColor objects also keeps a
    // different internal colour format from failing the check.
    EXPECT_EQ(shown.rgb(), QColor(255, 0, 0).rgb());
    EXPECT_TRUE(QYLAnnotToolbarController::styleValueForKey(QStringLiteral("BorderColor"), o.editor->annotation()).isValid());
    // A colour type the picker does not have changes nothing.
    picker->delegate()->appearancePickerViewControllerdidSelectColor(QColor(0, 255, 0), 5);
    EXPECT_EQ(o.editor->annotation()->borderColor().toQColor().rgb(), QColor(255, 0, 0).rgb());
}

} // namespace

#include "TestSupport.h"
#include "frame/NavigationController.h"
#include "platform/UserDefaults.h"
#include "widgets/QYLSwitch.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QWindow>

namespace {

TEST(AppearanceThroughToolbar, ThePopoverHoldsANavigationControllerWithThePickerAndTheAnnotationsColours)
{
    Tablet tablet;
    // The last check on the recent colours expects the list of an untouched installation, so
    // colours saved by another test must not be found here.
    TestSupport::freshHome();
    UserDefaults::resetStandard();
    // The PDF components run from 0 to 1: C {0, 0, 1} becomes 0, 0, 255 for the border, and IC {1,
    // 1, 0} becomes 255, 255, 0 for the inside.
    const QVariantMap blue { { QStringLiteral("C"), nums({ 0, 0, 1 }) }, { QStringLiteral("IC"), nums({ 1, 1, 0 }) } };
    Opened o = openPicker(annot("Square", QRectF(10, 10, 40, 40), blue), false);
    QYLAppearancePickerViewController *picker = o.toolbar->appearancePicker();
    ASSERT_TRUE(picker);
    // The cast gives null when the popover holds something other than a navigation controller,
    // which the next line catches.
    auto *navigation = qobject_cast<NavigationController *>(o.toolbar->popover()->contentWidget());
    ASSERT_TRUE(navigation);
    EXPECT_EQ(navigation->rootViewController(), picker);
    EXPECT_EQ(navigation->navigationBar()->title(), QStringLiteral("Appearance"));
    // The first button shows the annotation's own blue although the recent list still holds
    // 007AFF, so the buttons are not a plain copy of that list.
    EXPECT_EQ(picker->recentLineColorButtons()[0]->fill().rgb(), QColor(0, 0, 255).rgb());
    EXPECT_EQ(picker->recentBackgroundColorButtons()[0]->fill().rgb(), QColor(255, 255, 0).rgb());
    EXPECT_EQ(picker->recentLineColors(), QStringList { QStringLiteral("007AFF") }) << "the stored list is not changed";

    // The bar's other views stay usable; the appearance button is not among them.
    QAbstractButton *appearance = o.toolbar->findToolbarButtonWithTag(QYLAnnotToolbarController::kAppearanceTag);
    // Passthrough views keep getting their clicks while the popover is up. Other presses outside
    // it count as outside presses.
    const QList<QWidget *> passthrough = o.toolbar->popover()->passthroughViews();
    EXPECT_FALSE(passthrough.contains(appearance));
    EXPECT_TRUE(passthrough.contains(o.toolbar->findToolbarButtonWithTag(QYLAnnotToolbarController::kDoneTag)));
    EXPECT_TRUE(passthrough.contains(o.toolbar->findToolbarButtonWithTag(QYLAnnotToolbarController::kDeleteTag)));
}

TEST(AppearanceThroughToolbar, WithThePopoverUpAClickOnTheBarsDoneReachesIt)
{
    Tablet tablet;
    Opened o = openPicker(annot("Square", QRectF(10, 10, 40, 40)), true);
    ASSERT_TRUE(o.toolbar->popover() && o.toolbar->popover()->isPopoverVisible());
    QAbstractButton *done = o.toolbar->findToolbarButtonWithTag(QYLAnnotToolbarController::kDoneTag);
    ASSERT_TRUE(done && done->isVisible());
    // The bar has slid into place.
    ASSERT_TRUE(TestSupport::waitFor([&] { return o.toolbar->view()->y() == 0 && o.toolbar->alpha() == 1.0; }, 3000));
    // Has to be connected before the click, or the signal goes uncounted.
    QSignalSpy clicks(done, &QAbstractButton::clicked);
    QWidget *window = done->window();
    // Done dismisses the editor, which deletes itself later: the events the click delivers may
    // already take it.
    QPointer<QYLAnnotationEditor> editor = o.editor.release();
    // Sent to the native window and not to the button, so Qt finds the receiver itself and the
    // popover gets its chance to take the press.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, done->mapTo(window, done->rect().center()));
    EXPECT_EQ(clicks.count(), 1) << "the press was not taken as one outside the popover";
    EXPECT_FALSE(o.toolbar->popover()) << "Done closes the popover itself";
    // The editor finished and goes by itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor.isNull(); }, 3000));
}

TEST(AppearanceThroughToolbar, TheLockSwitchTogglesTheLockWhateverItsValue)
{
    Tablet tablet;
    const QYLPDFAnnotationPtr square = annot("Square", QRectF(10, 10, 40, 40));
    Opened o = openPicker(square, false);
    QYLAppearancePickerViewController *picker = o.toolbar->appearancePicker();
    ASSERT_TRUE(picker && picker->lockSwitch());
    // The checks below follow toggles, so they mean something only from a known unlocked start.
    EXPECT_FALSE(picker->lockSwitch()->isOn());
    // Reported as on, the editor toggles: locked. Reported as on again (a stale value), the
    // editor still toggles: unlocked.
    picker->delegate()->appearancePickerViewControllerdidLockAnnotation(true);
    EXPECT_TRUE(square->objectForKey(QStringLiteral("Lock")).toBool());
    picker->delegate()->appearancePickerViewControllerdidLockAnnotation(true);
    // Holds for a stored false as well as for a removed key, because an invalid QVariant also
    // converts to false.
    EXPECT_FALSE(square->objectForKey(QStringLiteral("Lock")).toBool());
}

TEST(AppearanceThroughToolbar, ALineStyleIsRememberedForANewSquareOnly)
{
    Tablet tablet;
    TestSupport::freshHome();
    // Without stored styles at the start, the 2 read back can only come from the call below. A
    // missing record would read as 0.
    UserDefaults::resetStandard();
    const QYLPDFAnnotationPtr fresh = annot("Square", QRectF(10, 10, 40, 40));
    Opened o = openPicker(fresh, true);
    ASSERT_TRUE(o.toolbar->appearancePicker());
    o.toolbar->appearancePicker()->delegate()->appearancePickerViewControllerdidSelectLineStyle(2);
    EXPECT_EQ(QYLAnnotToolbarController::styleValueForKey(QStringLiteral("BorderStyle"), fresh).toInt(), 2);
    EXPECT_EQ(fresh->lineStyleIndex(), 2);
}

} // namespace


namespace {

// Here showToolbarInView() is never called, so the picker is opened while its button has no place
// on the screen, and the popover has to point at the annotation instead.
TEST(AppearanceThroughToolbar, WithTheBarHiddenThePopoverPointsAtTheAnnotationForTheEditor)
{
    Tablet tablet;
    const QYLPDFAnnotationPtr square = annot("Square", QRectF(10, 10, 40, 40));
    QWidget window;
    window.resize(900, 600);
    // The window owns the editor.
    QYLAnnotationEditor *editor = QYLEditorFactory::editorForAnnot(square, QRectF(0, 0, 400, 400), nullptr, false);
    // Done before the window is shown: setParent() hides a widget, and window.show() then shows
    // the editor along with it.
    editor->setParent(&window);
    editor->setGeometry(0, 0, 900, 600);
    // Declared after the window, so it is destroyed before the window deletes the editor it points
    // to.
    QYLAnnotToolbarController toolbar(editor, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The edit menu's "Appearance..." while the bar is not shown.
    toolbar.showToolbarPicker(toolbar.findToolbarButtonWithTag(QYLAnnotToolbarController::kAppearanceTag));
    QYLPopoverController *popover = toolbar.popover();
    ASSERT_TRUE(popover && popover->isPopoverVisible());
    // The cast selects the delegate base of the toolbar, whose address may differ from that of the
    // toolbar object itself.
    EXPECT_NE(popover->delegate(), static_cast<QYLPopoverControllerDelegate *>(&toolbar)) << "the editor's, not the bar's";
    EXPECT_TRUE(popover->passthroughViews().isEmpty());
    // toAlignedRect() rounds outward to whole pixels, so the check covers the annotation's full
    // area.
    const QRect annotationOnScreen = editor->convertFromPageRect(QRectF(10, 10, 40, 40)).toAlignedRect();
    const QRect panel = popover->popoverFrameInWindow();
    // The panel's frame is in window coordinates, so the annotation's corner is mapped from the
    // editor to the window first. The size needs no change.
    EXPECT_FALSE(panel.intersects(QRect(editor->mapTo(&window, annotationOnScreen.topLeft()), annotationOnScreen.size())))
        << "beside the annotation it points at";
    popover->userDismiss();
    // Accepts both a popover already dropped by the toolbar and one that is still there but
    // hidden.
    EXPECT_FALSE(toolbar.popover() && toolbar.popover()->isPopoverVisible());
}

} // namespace

namespace {

TEST(AppearanceThroughToolbar, ThePickersPopoverGoesWithTheBar)
{
    Tablet tablet;
    Opened o = openPicker(annot("Square", QRectF(10, 10, 40, 40)), true);
    // QPointers, since both objects are deleted during the test and plain pointers would dangle.
    QPointer<QYLPopoverController> popover = o.toolbar->popover();
    QPointer<QYLAppearancePickerViewController> picker = o.toolbar->appearancePicker();
    ASSERT_TRUE(popover && popover->isPopoverVisible() && picker);
    // The editor is cancelled and drops its bar while the popover is up: nothing is left over
    // the window that would report to the bar that went.
    o.toolbar.reset();
    EXPECT_FALSE(popover && popover->isPopoverVisible());
    // The picker may outlive the bar until its deferred deletion runs, but by then it must have
    // let go of its delegate.
    EXPECT_TRUE(!picker || picker->delegate() == nullptr);
    // Deferred deletions wait for an event loop, and none runs here, so they are carried out by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popover.isNull());
    EXPECT_TRUE(picker.isNull());
}

} // namespace
