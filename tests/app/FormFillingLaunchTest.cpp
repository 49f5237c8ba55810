// The user fills a form in the launched application: a click on a text field opens the input
// over it, typing and Tab fill the first two fields, Done ends the filling; the page shows the
// formatted values and the calculated total, and after the viewer closes (saving) and the
// file is opened again from the home screen the same values are there.
#include "LaunchTestSupport.h"
#include "PageGrabPixels.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "app/launch/QYLAppDelegate.h"
#include "forms/QYLAcroForm.h"
#include "library/QYLHomeViewController.h"
#include "forms/QYLFormField.h"
#include "forms/QYLFormWidgets.h"
#include "formscreens/QYLFormInteractive.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/QYLLocalized.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/ViewGeometry.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMap>
#include <QTest>
#include <QToolBar>

namespace {

using PdfFixtures::ref;

// Fills a small order form through real mouse and key events and checks the outcome twice, as
// formatted text taken from the page's widgets and as dark pixels in the total's rectangle.
// writeForm() has to run first, because it puts Fill.pdf where the home screen opens it from. The
// click point and the measured rectangles in the test repeat the field positions set there, so the
// two must be changed together. One map of expected values serves both the live page and the
// reopened file, which shows that the save kept what the user saw.
class FormFillingLaunchTest : public LaunchFixture {
protected:
    void SetUp() override
    {
        LaunchFixture::SetUp();
        // The string table is global state, so it is loaded for each test and emptied again in
        // TearDown(); otherwise it would reach tests that run later in the same process.
        QYLLocalization::loadDefaultTable();
    }
    void TearDown() override
    {
        LaunchFixture::TearDown();
        QYLLocalization::setTable({});
    }
};

// The fields stack downwards from y = 700 in steps of 50: "a" covers 700 to 724, "b" 650 to 674
// and "total" 600 to 624. None has a /V entry, so all of them start empty.
void writeForm()
{
    PdfFixtures::PdfBuilder b;
    const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // The script lands inside a PDF literal string, so callers escape its parentheses; the
    // backslash is doubled for C++ and reaches the file once.
    const auto js = [](const QByteArray &script) { return "<< /S /JavaScript /JS (" + script + ") >>"; };
    // /F formats the shown value with two decimals and a leading "$", while /K checks what is
    // typed.
    const QByteArray number = "/F " + js("AFNumber_Format\\(2,0,0,0,\"$\",true\\)") + " /K " + js("AFNumber_Keystroke\\(2,0,0,0,\"$\",true\\)");
    QList<int> fields;
    int y = 700;
    const auto add = [&](const char *name, const QByteArray &aa) {
        const int n = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + QByteArray(name) + ") /DA (/Helv 14 Tf 0 g) /Rect [100 " +
                            QByteArray::number(y) + " 300 " + QByteArray::number(y + 24) + "] /F 4 /AA << " + aa + " >> >>");
        y -= 50;
        fields << n;
        return n;
    };
    add("a", number);
    add("b", number);
    // The sum finds its operands by field name, so "a, b" must match the names given above. The
    // object number is kept because /CO has to refer to this field.
    const int total = add("total", number + " /C " + js("AFSimple_Calculate\\(\"SUM\", \"a, b\"\\)"));
    QByteArray list;
    for (int n : fields) list += ref(n) + ' ';
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withText(QStringLiteral("Order form")).withExtraEntries("/Annots [" + list + "]") };
    // Each field is merged with its single widget, so one list of references serves both /Fields
    // and /Annots. /CO names the calculated field, and /DR defines the Helv font that every /DA
    // uses.
    spec.extraCatalogEntries = "/AcroForm << /Fields [" + list + "] /CO [" + ref(total) + "] /DR << /Font << /Helv " + ref(font) +
                               " >> >> >>";
    EXPECT_TRUE(PdfFixtures::writePdf(QDir(AppPaths::documents()).filePath(QStringLiteral("Fill.pdf")), spec, b));
}

// Reads the formatted text, not the raw content, keyed by full field name. Widgets that are not
// text are skipped, and a page without widgets gives an empty map, which fails the comparison
// instead of crashing.
QMap<QString, QString> shownValues(QYLPDFPageView *pv)
{
    QMap<QString, QString> shown;
    const auto widgets = pv->page()->getPageWidget();
    if (!widgets) return shown;
    for (const QYLFormWidgetPtr &w : *widgets)
        if (auto *widget = dynamic_cast<QYLFormWidgetText *>(w.get()))
            if (auto *text = dynamic_cast<QYLFormFieldText *>(widget->field())) shown.insert(text->fullName(), text->formattedContent());
    return shown;
}

} // namespace

TEST_F(FormFillingLaunchTest, TheUserFillsTwoFieldsWithTabAndDoneAndTheTotalIsShownSavedAndReopened)
{
    writeForm();
    QYLAppDelegate *delegate = launch();
    ASSERT_TRUE(openFromHome(QStringLiteral("Fill.pdf")));
    QYLPDFPageView *pv = settledPageView(0, true);
    ASSERT_TRUE(pv);
    QYLPDFDocumentController *viewer = openedViewer();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(darkPixels(pv, QRectF(100, 600, 200, 24), "form-filling-before.png"), 0) << "the total starts empty";

    clickPagePoint(pv, { 150, 712 });
    // A single tap is known once the double tap's time has passed.
    ASSERT_TRUE(TestSupport::waitFor([&] { return viewer->formInteractive() && viewer->formInteractive()->activeTextField(); }, 5000));
    QYLFormInteractive *filler = viewer->formInteractive();
    auto *input = qobject_cast<QLineEdit *>(filler->activeTextField());
    ASSERT_TRUE(input) << "a click on the text field opens the input over it";
    QTest::keyClicks(input, QStringLiteral("12"));
    EXPECT_EQ(input->text(), "12");
    QTest::keyClick(input, Qt::Key_Tab);
    processEvents(100);
    auto *second = qobject_cast<QLineEdit *>(filler->activeTextField());
    ASSERT_TRUE(second) << "Tab opens the next field";
    EXPECT_NE(second, input);
    QTest::keyClicks(second, QStringLiteral("30.5"));
    processEvents(100);
    // The input lies over its widget, the bar at the bottom of the viewer.
    {
        QWidget *top = pv->window();
        // Both rectangles are brought into the window's coordinates before they are compared.
        // toAlignedRect() rounds outwards to whole pixels, hence the small tolerances.
        const QRect over = ViewGeometry::convertRect(pv->convertRectFromPage(QRectF(100, 650, 200, 24)), pv, top).toAlignedRect();
        const QRect shown(second->mapTo(top, QPoint(0, 0)), second->size());
        EXPECT_LE((shown.center() - over.center()).manhattanLength(), 3);
        EXPECT_NEAR(shown.width(), over.width(), 2);
        if (qEnvironmentVariableIsSet("FOLIVEX_TEST_GRABS"))
            top->grab().save(qEnvironmentVariable("FOLIVEX_TEST_GRABS") + "/form-filling-typing.png");
    }
    QToolBar *bar = filler->widgetToolBar();
    ASSERT_TRUE(bar && bar->isVisible());
    QAction *done = bar->findChild<QAction *>(QStringLiteral("Done"));
    ASSERT_TRUE(done);
    // The click goes to the button the bar made for the action, so the test also covers the way
    // from button to action.
    QWidget *doneButton = bar->widgetForAction(done);
    ASSERT_TRUE(doneButton);
    QTest::mouseClick(doneButton, Qt::LeftButton);
    processEvents(300);
    EXPECT_FALSE(filler->isActive());
    EXPECT_FALSE(filler->activeTextField());

    // 12 becomes $12.00, 30.5 becomes $30.50, and their sum 42.5 becomes $42.50.
    const QMap<QString, QString> expected = { { "a", "$12.00" }, { "b", "$30.50" }, { "total", "$42.50" } };
    EXPECT_EQ(shownValues(pv), expected);
    EXPECT_GT(darkPixels(pv, QRectF(100, 600, 200, 24), "form-filling-after.png"), 20) << "the total is drawn on the page";

    // The viewer closes with a save; the file opened again shows the same values.
    QTest::mouseClick(viewer->libraryButton(), Qt::LeftButton);
    // Both conditions matter: the old viewer must be gone before the file is opened again, or the
    // next lookups could find it instead of the new one.
    ASSERT_TRUE(TestSupport::waitFor([&] { return delegate->homeVC()->isVisible() && !openedViewer(); }, 15000));
    ASSERT_TRUE(openFromHome(QStringLiteral("Fill.pdf")));
    QYLPDFPageView *again = settledPageView(0, true);
    ASSERT_TRUE(again);
    EXPECT_EQ(shownValues(again), expected);
    processEvents(200);
    EXPECT_GT(darkPixels(again, QRectF(100, 600, 200, 24), "form-filling-reopened.png"), 20);
}
