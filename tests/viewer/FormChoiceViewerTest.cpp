// The choice entry screen in a shown viewer on a tablet: its popover's size, picking options
// of combo boxes and list boxes with clicks, the custom value, the bar usable beside the
// popover, and the picked values in the file after the viewer closes.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "forms/QYLAcroForm.h"
#include "forms/QYLFormField.h"
#include "forms/QYLFormWidgets.h"
#include "formscreens/QYLFormChoiceController.h"
#include "formscreens/QYLFormInteractive.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/QYLPopoverController.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QToolBar>

namespace {

using PdfFixtures::ref;

class FormChoiceViewerTest : public ViewerFixture {
protected:
    void SetUp() override
    {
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
    // selected, then a text field "after".
    QString writeForm()
    {
        PdfFixtures::PdfBuilder b;
        const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        QList<int> fields;
        const auto add = [&](const QByteArray &entries, int y) {
            const int n = b.add("<< /Type /Annot /Subtype /Widget /F 4 /DA (/Helv 10 Tf 0 g) /Rect [20 " + QByteArray::number(y) +
                                " 160 " + QByteArray::number(y + 20) + "] " + entries + " >>");
            fields << n;
        };
        QByteArray many;
        for (int i = 0; i < 20; ++i) many += "(o" + QByteArray::number(i) + ") ";
        add("/FT /Ch /T (combo) /Ff 393216 /Opt [(red) (green) (blue)] /V (red)", 260);
        add("/FT /Ch /T (many) /Ff 131072 /Opt [" + many + "]", 230);
        add("/FT /Ch /T (multi) /Ff 2097152 /Opt [(a) (b) (c)] /V [(b)]", 200);
        add("/FT /Ch /T (single) /Opt [(x) (y)] /V (y)", 170);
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
        EXPECT_TRUE(waitReady(v));
        processEvents(200);
        return v;
    }
    static QYLFormWidgetPtr widgetNamed(QYLPDFPageView *pv, const QString &name)
    {
        if (!pv || !pv->page()) return nullptr;
        const auto widgets = pv->page()->getPageWidget();
        if (!widgets) return nullptr;
        for (const QYLFormWidgetPtr &w : *widgets)
            if (auto *f = dynamic_cast<QYLFieldWidget<QYLFormWidget> *>(w.get()); f && f->field() && f->field()->fullName() == name) return w;
        return nullptr;
    }
    static QYLFormWidgetChoice *choice(QYLPDFPageView *pv, const QString &name)
    {
        return dynamic_cast<QYLFormWidgetChoice *>(widgetNamed(pv, name).get());
    }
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
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(row)).center());
        processEvents(30);
    }
    QString m_path;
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
    EXPECT_EQ(top->childAt(next->mapTo(top, next->rect().center())), next);

    // Beginning a custom value clears every selection at once.
    QLineEdit *custom = controller->customValueField();
    QTest::mouseClick(custom, Qt::LeftButton);
    processEvents(30);
    EXPECT_TRUE(picked(choice(pv, "combo")).isEmpty());
    EXPECT_TRUE(controller->edited());
    QTest::keyClicks(custom, QStringLiteral("teal"));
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
    clickRow(filler->choiceController(), 0);
    EXPECT_EQ(picked(choice(pv, "multi")), QList<int>({ 0, 1 }));
    clickRow(filler->choiceController(), 1);
    EXPECT_EQ(picked(choice(pv, "multi")), QList<int>({ 0 }));

    v->pageViewDidTapWidget(pv, widgetNamed(pv, "single"));
    ASSERT_TRUE(filler->choiceController());
    auto *single = choice(pv, "single");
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
