// The choice entry screen in a shown viewer on a tablet: its popover's size, picking options
// of combo boxes and list boxes with clicks, the custom value, the bar usable beside the
// popover, and the picked values in the file after the viewer closes. On a phone: the wheel's
// rows and slides, the bar above it, the custom value's prompt, and Next on to a text field.
#include "FormWidgetLookup.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "forms/QYLAcroForm.h"
#include "forms/QYLFormField.h"
#include "forms/QYLFormWidgets.h"
#include "formscreens/QYLFormChoiceController.h"
#include "formscreens/QYLFormChoiceWheel.h"
#include "formscreens/QYLFormInteractive.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/AlertView.h"
#include "widgets/QYLPopoverController.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QToolBar>

namespace {

using PdfFixtures::ref;

// Opens a form with choice fields in a viewer and picks options the way a user does, with clicks
// and keys on the entry screen the viewer brings up. openForm writes the file, opens it and leaves
// its path in m_path, so a test can close the viewer and read the saved value back. The device
// profile decides which screen appears: a popover with a table here, a wheel at the viewer's
// bottom in the phone subclass. A tap on a widget puts up a new controller, so tests ask the form
// filler for it again after each move to another field.
class FormChoiceViewerTest : public ViewerFixture {
protected:
    void SetUp() override
    {
        // The profile is static state read by the code under test, so it is set before the base
        // class starts, and TearDown puts the machine's own profile back. The phone tests rely on
        // that same TearDown.
        DeviceProfile profile = DeviceProfile::current();
        profile.idiom = DeviceProfile::Idiom::Tablet;
        DeviceProfile::setCurrent(profile);
        ViewerFixture::SetUp();
        QYLAcroForm::install();
        QYLLocalization::loadDefaultTable();
    }
    void TearDown() override
    {
        ViewerFixture::TearDown();
        QYLForm::setFactory({});
        QYLLocalization::setTable({});
        DeviceProfile::resetToMachine();
    }

    // "combo": an editable combo box of three options, "many": a combo box of 20 options,
    // "multi": a multi-select list box with b selected, "single": a list box with y
    // selected and x as default, then a text field "after".
    QString writeForm()
    {
        PdfFixtures::PdfBuilder b;
        const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        QList<int> fields;
        // Writes one widget 140 wide and 20 high at height y and notes its object number. The
        // order of the calls matters: the list made from these numbers serves as both /Annots and
        // /Fields, and the tests expect to go from "combo" to "many" and from "single" to "after".
        const auto add = [&](const QByteArray &entries, int y) {
            const int n = b.add("<< /Type /Annot /Subtype /Widget /F 4 /DA (/Helv 10 Tf 0 g) /Rect [20 " + QByteArray::number(y) +
                                " 160 " + QByteArray::number(y + 20) + "] " + entries + " >>");
            fields << n;
        };
        QByteArray many;
        for (int i = 0; i < 20; ++i) many += "(o" + QByteArray::number(i) + ") ";
        // 393216 is 131072 for a combo box plus 262144 for one that takes typed text. The field
        // "many" has only the first flag, so it offers no custom value, and "multi" has 2097152
        // for multiple selection.
        add("/FT /Ch /T (combo) /Ff 393216 /Opt [(red) (green) (blue)] /V (red)", 260);
        add("/FT /Ch /T (many) /Ff 131072 /Opt [" + many + "]", 230);
        add("/FT /Ch /T (multi) /Ff 2097152 /Opt [(a) (b) (c)] /V [(b)]", 200);
        // The value and the default differ on purpose: y is picked at first, and a reset can be
        // told apart because it moves the pick to x.
        add("/FT /Ch /T (single) /Opt [(x) (y)] /V (y) /DV (x)", 170);
        add("/FT /Tx /T (after)", 140);
        QByteArray list;
        for (int n : fields) list += ref(n) + ' ';
        PdfFixtures::DocumentSpec spec;
        spec.pages = { PdfFixtures::PageSpec().withSize({ 300, 300 }).withExtraEntries("/Annots [" + list + "]") };
        spec.extraCatalogEntries = "/AcroForm << /Fields [" + list + "] /DR << /Font << /Helv " + ref(font) + " >> >> >>";
        const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Choices.pdf"));
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec, b));
        return path;
    }
    RecordingViewer *openForm()
    {
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
        m_path = writeForm();
        RecordingViewer *v = open(entityFor(m_path));
        // EXPECT is used because the fatal ASSERT macros return without a value and so cannot
        // stand in a function that returns one.
        EXPECT_TRUE(waitReady(v));
        processEvents(200);
        return v;
    }
    // Returns null when the named widget is missing or is no choice widget. The pointer does not
    // own the widget and is good only while the page keeps it.
    static QYLFormWidgetChoice *choice(QYLPDFPageView *pv, const QString &name)
    {
        return dynamic_cast<QYLFormWidgetChoice *>(widgetNamed(pv, name).get());
    }
    // Lists the selected option indexes in rising order, so clicking c before a would still give
    // 0, 2. These are indexes into the options; the custom value never counts as one. A null
    // widget gives an empty list.
    static QList<int> picked(QYLFormWidgetChoice *c)
    {
        QList<int> rows;
        for (int i = 0; c && i < c->numberOfChoices(); ++i)
            if (c->isSelectedChoiceAtIndex(i)) rows << i;
        return rows;
    }
    static void clickRow(QYLFormChoiceController *controller, int row)
    {
        QListWidget *table = controller->optionsTable();
        // An item view takes its mouse events on the viewport, and visualItemRect is in the
        // viewport's coordinates, so the click goes there and not to the table itself.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(row)).center());
        processEvents(30);
    }
    QString m_path;
};

// The same forms on a phone.
class FormChoicePhoneTest : public FormChoiceViewerTest {
protected:
    // The base class sets a tablet first; the phone replaces it here, before a test opens its
    // viewer.
    void SetUp() override
    {
        FormChoiceViewerTest::SetUp();
        DeviceProfile profile = DeviceProfile::current();
        profile.idiom = DeviceProfile::Idiom::Phone;
        DeviceProfile::setCurrent(profile);
    }
    // Row numbers on the wheel are not option indexes when the combo box is editable: row 0 is
    // then the custom value and "blue", option 2, is row 3. Without a custom row the two are the
    // same.
    static QString rowTitle(QYLFormChoiceWheel *wheel, int row)
    {
        QAbstractButton *b = wheel ? wheel->rowButton(row) : nullptr;
        QLabel *title = b ? b->findChild<QLabel *>(QStringLiteral("title")) : nullptr;
        return title ? title->text() : QStringLiteral("<no row>");
    }
    // The check label is looked up whatever its state; a row counts as checked only when that
    // label holds a picture.
    static bool rowChecked(QYLFormChoiceWheel *wheel, int row)
    {
        QAbstractButton *b = wheel ? wheel->rowButton(row) : nullptr;
        QLabel *check = b ? b->findChild<QLabel *>(QStringLiteral("checkmark")) : nullptr;
        return check && !check->pixmap().isNull();
    }
    // A failed ASSERT leaves only this helper, not the test that called it.
    static void clickWheelRow(QYLFormChoiceWheel *wheel, int row)
    {
        ASSERT_TRUE(wheel && wheel->rowButton(row));
        QTest::mouseClick(wheel->rowButton(row), Qt::LeftButton);
        processEvents(30);
    }
    // The prompt may come up some time after the click, so this waits until it is visible. When
    // the wait runs out the result can be null, which is why callers assert on it.
    static QInputDialog *waitForPrompt(QYLFormChoiceController *controller)
    {
        TestSupport::waitFor([&] { return controller->customValuePrompt() && controller->customValuePrompt()->isVisible(); });
        return controller->customValuePrompt();
    }
    static void clickPromptButton(QInputDialog *prompt, const QString &text)
    {
        for (QAbstractButton *b : prompt->findChild<QDialogButtonBox *>()->buttons())
            if (b->text() == text) {
                QTest::mouseClick(b, Qt::LeftButton);
                processEvents(30);
                // Returns right after the click, since the click closes the prompt and the
                // remaining buttons may go with it.
                return;
            }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
};

// Counts what the choice screen tells.
class RecordingChoiceDelegate : public QYLFormChoiceControllerDelegate {
public:
    void formChoiceControllerDidUpdateValue(QYLFormWidgetChoice *, bool next) override { updates << next; }
    void formChoiceControllerWillShowPickerViewWithFrame(const QRect &frame) override { shown << frame; }
    void formChoiceControllerWillHidePickerViewWithFrame(const QRect &frame) override { hidden << frame; }
    // Holds the "next" flag of each reported change: false means the value changed but the form
    // stays on this field.
    QList<bool> updates;
    QList<QRect> shown, hidden;
};

} // namespace

TEST_F(FormChoiceViewerTest, ThePopoverIsThreeHundredWideAndAsHighAsItsRowsWithinItsBounds)
{
    RecordingViewer *v = openForm();
    QYLPDFPageView *pv = v->currentPageView();
    v->pageViewDidTapWidget(pv, widgetNamed(pv, "combo"));
    QYLFormInteractive *filler = v->formInteractive();
    ASSERT_TRUE(filler && filler->choiceController() && filler->choicePopover());
    EXPECT_TRUE(filler->choicePopover()->isPopoverVisible());
    EXPECT_EQ(filler->choiceController()->contentSize(), QSize(300, 176)) << "(3 options + the custom row) x 44";
    EXPECT_EQ(filler->choicePopover()->popoverContentSize(), QSize(300, 176));
    EXPECT_EQ(filler->choiceController()->numberOfSections(), 2);
    ASSERT_TRUE(filler->choiceController()->customValueField());

    v->pageViewDidTapWidget(pv, widgetNamed(pv, "many"));
    ASSERT_TRUE(filler->choiceController());
    // Twenty rows of 44 would need 880, so the height stops at 450 and the rest has to scroll.
    EXPECT_EQ(filler->choiceController()->contentSize(), QSize(300, 450));
    EXPECT_EQ(filler->choiceController()->numberOfSections(), 1);
    EXPECT_FALSE(filler->choiceController()->customValueField());
}

TEST_F(FormChoiceViewerTest, ClicksPickOptionsAndTheCustomValueClearsThemAndReturnGoesOn)
{
    RecordingViewer *v = openForm();
    QYLPDFPageView *pv = v->currentPageView();
    v->pageViewDidTapWidget(pv, widgetNamed(pv, "combo"));
    QYLFormInteractive *filler = v->formInteractive();
    QYLFormChoiceController *controller = filler->choiceController();
    ASSERT_TRUE(controller);
    clickRow(controller, 2);
    EXPECT_EQ(picked(choice(pv, "combo")), QList<int>({ 2 }));
    EXPECT_EQ(choice(pv, "combo")->selectedChoice(), "blue");
    EXPECT_TRUE(filler->choicePopover() && filler->choicePopover()->isPopoverVisible()) << "a pick keeps the popover up";

    // The bar beside the popover takes its own clicks: the popover's layer leaves it out.
    QToolBar *bar = filler->widgetToolBar();
    QWidget *next = bar->widgetForAction(bar->findChild<QAction *>(QStringLiteral("Next")));
    QWidget *top = bar->window();
    // childAt gives the topmost visible child at a point of the window, so a popover layer lying
    // over the bar would be returned in place of the button.
    EXPECT_EQ(top->childAt(next->mapTo(top, next->rect().center())), next);

    // Beginning a custom value clears every selection at once.
    QLineEdit *custom = controller->customValueField();
    QTest::mouseClick(custom, Qt::LeftButton);
    processEvents(30);
    EXPECT_TRUE(picked(choice(pv, "combo")).isEmpty());
    EXPECT_TRUE(controller->edited());
    QTest::keyClicks(custom, QStringLiteral("teal"));
    // Return does two things: it stores the typed text, and it moves to the next field, which
    // replaces this controller. From here on the old pointer is only compared, never used.
    QTest::keyClick(custom, Qt::Key_Return);
    processEvents(100);
    EXPECT_EQ(choice(pv, "combo")->editedChoice(), "teal");
    EXPECT_EQ(choice(pv, "combo")->selectedChoice(), "teal");
    // Return goes on to the next field, here the next combo box with its own popover.
    ASSERT_TRUE(filler->choiceController());
    EXPECT_NE(filler->choiceController(), controller);
    EXPECT_EQ(filler->choiceController()->widget(), widgetNamed(pv, "many"));
    EXPECT_EQ(filler->selectedWidget(), widgetNamed(pv, "many"));

    filler->finishFormFilling();
    v->closeDocument();
    processEvents(200);
    auto doc = QYLPDFDocument::create(m_path);
    ASSERT_TRUE(doc);
    auto form = std::dynamic_pointer_cast<QYLAcroForm>(doc->getAcroForm());
    ASSERT_TRUE(form);
    // "teal" is none of the three options, so finding it in the file shows that typed text is
    // saved as the value itself and not as an option index.
    auto *combo = dynamic_cast<QYLFormFieldChoice *>(form->findFieldByName(QStringLiteral("combo")));
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->selectedChoice(), "teal");
}

TEST_F(FormChoiceViewerTest, AMultiSelectListTogglesAPickedOptionOffAndASingleListKeepsIt)
{
    RecordingViewer *v = openForm();
    QYLPDFPageView *pv = v->currentPageView();
    v->pageViewDidTapWidget(pv, widgetNamed(pv, "multi"));
    QYLFormInteractive *filler = v->formInteractive();
    ASSERT_TRUE(filler->choiceController());
    EXPECT_FALSE(filler->choiceController()->customValueField());
    // The field starts with b, option 1. Clicking a adds option 0 beside it, and clicking b again
    // takes only b away.
    clickRow(filler->choiceController(), 0);
    EXPECT_EQ(picked(choice(pv, "multi")), QList<int>({ 0, 1 }));
    clickRow(filler->choiceController(), 1);
    EXPECT_EQ(picked(choice(pv, "multi")), QList<int>({ 0 }));

    v->pageViewDidTapWidget(pv, widgetNamed(pv, "single"));
    ASSERT_TRUE(filler->choiceController());
    auto *single = choice(pv, "single");
    // Clears the flag first, so that the check below sees only what the click on the option
    // already picked does.
    single->setModified(false);
    clickRow(filler->choiceController(), 1);
    EXPECT_EQ(picked(single), QList<int>({ 1 }));
    EXPECT_FALSE(single->isModified()) << "the picked option of a single choice stays as it is";
    clickRow(filler->choiceController(), 0);
    EXPECT_EQ(picked(single), QList<int>({ 0 }));

    // Done closes the popover.
    filler->finishFormFilling();
    EXPECT_FALSE(filler->choicePopover());
}

TEST_F(FormChoicePhoneTest, AnEditableComboShowsFourRowsOnAWheelThatSlidesUpUnderTheBar)
{
    RecordingViewer *v = openForm();
    QYLPDFPageView *pv = v->currentPageView();
    v->pageViewDidTapWidget(pv, widgetNamed(pv, "combo"));
    QYLFormInteractive *filler = v->formInteractive();
    ASSERT_TRUE(filler);
    EXPECT_FALSE(filler->choicePopover()) << "no popover on a phone";
    QYLFormChoiceController *controller = filler->pickerController();
    ASSERT_TRUE(controller && controller->pickerView());
    EXPECT_FALSE(controller->isVisible()) << "only the wheel shows";
    // A guarded pointer turns null when the wheel is deleted, which lets the test tell a wheel
    // that is gone from one that is only hidden.
    QPointer<QYLFormChoiceWheel> wheel = controller->pickerView();
    const int W = v->width(), H = v->height();
    // It starts below the viewer's bottom and comes to rest on it, the bar right above.
    EXPECT_TRUE(wheel->isSliding());
    // Only a lower bound can be checked here, because the wheel may be anywhere on its way up; the
    // exact place is checked once the slide has ended.
    EXPECT_GE(wheel->geometry().top(), H - QYLFormChoiceWheel::kHeight);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !wheel->isSliding(); }));
    processEvents(50);
    EXPECT_EQ(wheel->geometry(), QRect(0, H - 180, W, 180));
    // The bar is 44 high and stands on the wheel's top edge, so its own top is 224 above the
    // viewer's bottom.
    EXPECT_EQ(filler->widgetToolBar()->geometry(), QRect(0, H - 180 - 44, W, 44));
    EXPECT_TRUE(filler->widgetToolBar()->isVisible());

    ASSERT_EQ(wheel->numberOfRows(), 4);
    EXPECT_EQ(rowTitle(wheel, 0), "Custom value...");
    EXPECT_EQ(rowTitle(wheel, 1), "red");
    EXPECT_EQ(rowTitle(wheel, 3), "blue");
    EXPECT_FALSE(rowChecked(wheel, 0));
    EXPECT_TRUE(rowChecked(wheel, 1)) << "the field's value";
    EXPECT_FALSE(rowChecked(wheel, 3));

    clickWheelRow(wheel, 3);
    EXPECT_EQ(choice(pv, "combo")->selectedChoice(), "blue");
    EXPECT_TRUE(rowChecked(wheel, 3));
    EXPECT_FALSE(rowChecked(wheel, 1));
    EXPECT_EQ(wheel->selectedRow(), 3);

    // Reset Field puts the field's default back, and the wheel shows it at once.
    v->pageViewDidTapWidget(pv, widgetNamed(pv, "single"));
    // Either outcome is fine, since the old wheel may be deleted already or may be hidden and
    // still waiting for its deletion.
    EXPECT_TRUE(wheel.isNull() || !wheel->isVisible()) << "another widget's wheel replaces it";
    ASSERT_TRUE(filler->pickerController());
    wheel = filler->pickerController()->pickerView();
    // This list box has no custom row, so row 1 is its option 1, y, the value in the file.
    EXPECT_TRUE(rowChecked(wheel, 1));
    QToolBar *bar = filler->widgetToolBar();
    QTest::mouseClick(bar->widgetForAction(bar->findChild<QAction *>(QStringLiteral("Reset Field"))), Qt::LeftButton);
    processEvents(50);
    AlertView *alert = alertWithMessage(QYLLocalized("Do you want to reset this field?"));
    ASSERT_TRUE(alert);
    // The reset waits for an answer; the button at index 0 is the one that agrees to it.
    QTest::mouseClick(alert->buttonAtIndex(0), Qt::LeftButton);
    processEvents(50);
    EXPECT_EQ(picked(choice(pv, "single")), QList<int>({ 0 }));
    EXPECT_TRUE(rowChecked(wheel, 0));
    EXPECT_FALSE(rowChecked(wheel, 1));
    EXPECT_EQ(filler->pickerController()->pickerView(), wheel.data()) << "the wheel stays up";

    // Done takes the wheel down; the bar goes below the viewer.
    filler->finishFormFilling();
    EXPECT_FALSE(filler->pickerController());
    ASSERT_TRUE(TestSupport::waitFor([&] { return wheel.isNull(); }));
    // Runs events long enough for a bar move that is still going to end, so that the check looks
    // at the final place and not at one on the way.
    processEvents(400);
    EXPECT_GE(filler->widgetToolBar()->geometry().top(), H) << "a bar move under way does not bring it back";
}

TEST_F(FormChoicePhoneTest, TheCustomRowAsksAndCancelChangesNothingWhileDoneStoresTheValue)
{
    RecordingViewer *v = openForm();
    QYLPDFPageView *pv = v->currentPageView();
    v->pageViewDidTapWidget(pv, widgetNamed(pv, "combo"));
    QYLFormChoiceController *controller = v->formInteractive()->pickerController();
    ASSERT_TRUE(controller && controller->pickerView());
    QYLFormWidgetChoice *combo = choice(pv, "combo");
    // Clears the flag so that a true value after Cancel could come only from the prompt.
    combo->setModified(false);

    clickWheelRow(controller->pickerView(), 0);
    QInputDialog *prompt = waitForPrompt(controller);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->labelText(), "Enter your value");
    EXPECT_TRUE(prompt->textValue().isEmpty());
    QLineEdit *edit = prompt->findChild<QLineEdit *>();
    ASSERT_TRUE(edit);
    QTest::keyClicks(edit, QStringLiteral("mauve"));
    clickPromptButton(prompt, QStringLiteral("Cancel"));
    EXPECT_FALSE(controller->customValuePrompt());
    EXPECT_EQ(combo->selectedChoice(), "red");
    // A null string, as opposed to an empty one, means that no custom value has been set at all.
    EXPECT_TRUE(combo->editedChoice().isNull());
    EXPECT_FALSE(combo->isModified());
    EXPECT_EQ(rowTitle(controller->pickerView(), 0), "Custom value...");

    clickWheelRow(controller->pickerView(), 0);
    prompt = waitForPrompt(controller);
    ASSERT_TRUE(prompt);
    QTest::keyClicks(prompt->findChild<QLineEdit *>(), QStringLiteral("teal"));
    clickPromptButton(prompt, QStringLiteral("Done"));
    EXPECT_EQ(combo->editedChoice(), "teal");
    EXPECT_EQ(combo->selectedChoice(), "teal");
    EXPECT_EQ(rowTitle(controller->pickerView(), 0), "teal");
    EXPECT_TRUE(rowChecked(controller->pickerView(), 0));
    // The prompt starts from the value there is.
    clickWheelRow(controller->pickerView(), 0);
    prompt = waitForPrompt(controller);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->textValue(), "teal");
    clickPromptButton(prompt, QStringLiteral("Cancel"));
    EXPECT_EQ(combo->editedChoice(), "teal");
}

TEST_F(FormChoicePhoneTest, AMultiSelectWheelTogglesOffAndASingleChoiceKeepsItsOptionWithoutReporting)
{
    RecordingViewer *v = openForm();
    QYLPDFPageView *pv = v->currentPageView();
    // Shared pointers are taken here because this test builds its own controllers on these
    // widgets, with a recording delegate and a plain host in place of the viewer's form filler.
    const auto multi = std::dynamic_pointer_cast<QYLFormWidgetChoice>(widgetNamed(pv, "multi"));
    const auto single = std::dynamic_pointer_cast<QYLFormWidgetChoice>(widgetNamed(pv, "single"));
    ASSERT_TRUE(multi && single);
    QWidget host;
    host.resize(320, 480);
    host.show();
    // The host and the delegate are declared before the controllers, so they are destroyed after
    // them and stay valid as long as a controller can use them.
    RecordingChoiceDelegate delegate;
    {
        QYLFormChoiceController controller(multi);
        controller.setDelegate(&delegate);
        controller.showPickerInViewController(&host);
        // The frame told is where the wheel will come to rest, 480 - 180 = 300 from the top, and
        // it is told at once, while the wheel is still sliding.
        ASSERT_EQ(delegate.shown, QList<QRect>({ QRect(0, 300, 320, 180) }));
        QPointer<QYLFormChoiceWheel> wheel = controller.pickerView();
        ASSERT_EQ(wheel->numberOfRows(), 3) << "no custom row";
        // Option b is on in the file, so this click turns it off and leaves nothing selected.
        // Removing a pick is reported as a change too.
        clickWheelRow(wheel, 1);
        EXPECT_EQ(picked(multi.get()), QList<int>());
        EXPECT_EQ(delegate.updates, QList<bool>({ false }));
        clickWheelRow(wheel, 2);
        EXPECT_EQ(picked(multi.get()), QList<int>({ 2 }));
        // Waits for the slide in to end, so that the dismissal starts from the wheel's resting
        // place.
        ASSERT_TRUE(TestSupport::waitFor([&] { return !wheel->isSliding(); }));
        controller.dismissPicker(true);
        // The frame told on hiding is the one just below the host, with its top at 480. The
        // controller lets go of the wheel right away, while the widget itself lives on until it
        // has slid out.
        EXPECT_EQ(delegate.hidden, QList<QRect>({ QRect(0, 480, 320, 180) }));
        EXPECT_FALSE(controller.pickerView());
        ASSERT_TRUE(TestSupport::waitFor([&] { return wheel.isNull(); })) << "the wheel goes once it slid out";
    }
    // Drops the two reports of the multi-select part, so that the empty list below speaks only for
    // the single choice.
    delegate.updates.clear();
    QYLFormChoiceController controller(single);
    controller.setDelegate(&delegate);
    controller.showPickerInViewController(&host);
    single->setModified(false);
    clickWheelRow(controller.pickerView(), 1);
    EXPECT_EQ(picked(single.get()), QList<int>({ 1 }));
    EXPECT_TRUE(delegate.updates.isEmpty()) << "keeping the picked option is no change";
    EXPECT_FALSE(single->isModified());
    clickWheelRow(controller.pickerView(), 0);
    EXPECT_EQ(picked(single.get()), QList<int>({ 0 }));
    EXPECT_EQ(delegate.updates, QList<bool>({ false }));
    // Return on the wheel picks its current row.
    controller.pickerView()->selectRow(1);
    QTest::keyClick(controller.pickerView(), Qt::Key_Return);
    EXPECT_EQ(picked(single.get()), QList<int>({ 1 }));
}

TEST_F(FormChoicePhoneTest, NextFromTheWheelToATextFieldTakesTheWheelAwayAndTheBarFollowsTheKeyboard)
{
    RecordingViewer *v = openForm();
    QYLPDFPageView *pv = v->currentPageView();
    v->pageViewDidTapWidget(pv, widgetNamed(pv, "single"));
    QYLFormInteractive *filler = v->formInteractive();
    ASSERT_TRUE(filler->pickerController());
    QPointer<QYLFormChoiceWheel> wheel = filler->pickerController()->pickerView();
    ASSERT_TRUE(wheel);
    const int W = v->width(), H = v->height();
    // Next while the wheel still slides up.
    QToolBar *bar = filler->widgetToolBar();
    QWidget *next = bar->widgetForAction(bar->findChild<QAction *>(QStringLiteral("Next")));
    // A bar at rest on the viewer's bottom has its top at H - 44. Waiting until it is higher makes
    // sure that the bar is already moving with the wheel when Next is clicked.
    ASSERT_TRUE(TestSupport::waitFor([&] { return bar->geometry().top() < H - 44; }));
    QTest::mouseClick(next, Qt::LeftButton);
    processEvents(30);
    EXPECT_FALSE(filler->pickerController());
    EXPECT_EQ(filler->selectedWidget(), widgetNamed(pv, "after"));
    ASSERT_TRUE(filler->activeTextField());
    EXPECT_TRUE(filler->activeTextField()->hasFocus());
    EXPECT_TRUE(!wheel || !wheel->isVisible()) << "taken away at once";
    // Running events alone may leave a deferred deletion waiting, so it is delivered by hand. The
    // next check then proves that the wheel was really given up and not merely hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(wheel.isNull());
    // Long enough for the bar move begun for the wheel to end; with no keyboard up, the bar must
    // then rest on the viewer's bottom.
    processEvents(400);
    EXPECT_EQ(bar->geometry(), QRect(0, H - 44, W, 44));
    EXPECT_TRUE(bar->isVisible());

    // The keyboard comes up: the bar sits on it, and no move begun for the wheel takes it away.
    v->pageViewDidTapWidget(pv, widgetNamed(pv, "single"));
    ASSERT_TRUE(filler->pickerController());
    QTest::mouseClick(next, Qt::LeftButton);
    // Kept short on purpose, so that the keyboard's notice can arrive while the bar is still
    // moving for the wheel.
    processEvents(10);
    // The keyboard's frame is given in the window's coordinates, so the point 200 above the
    // viewer's bottom is mapped from the viewer to its window.
    const QPoint origin = v->mapTo(v->window(), QPoint(0, H - 200));
    QYLKeyboard::postWillShow(QRectF(origin, QSizeF(W, 200)));
    processEvents(500);
    // The bar stands on the keyboard as it did on the wheel, here 200 + 44 = 244 above the
    // viewer's bottom.
    EXPECT_EQ(bar->geometry(), QRect(0, H - 200 - 44, W, 44));
    EXPECT_TRUE(bar->isVisible());
}
