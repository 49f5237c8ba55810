// A form whose fields format their values with the AF functions (number, percent, date, phone
// and a calculated total), opened from the home screen in the launched application: its
// widgets' fields show the formatted values.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "forms/QYLAcroForm.h"
#include "forms/QYLFormField.h"
#include "forms/QYLFormWidgets.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/QYLLocalized.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"

#include <QDir>
#include <QMap>

namespace {

using PdfFixtures::ref;

// Writes an order form whose text fields hold raw values and format scripts, opens it from the
// home screen and collects each field's formatted content by name. The fields have no stored
// appearance, and the raw values differ from the expected texts, so a match means the scripts have
// run. The localization table is loaded for each test because the date format takes its month name
// from it, and emptied again afterwards.
class FormatLibrariesLaunchTest : public LaunchFixture {
protected:
    void SetUp() override
    {
        LaunchFixture::SetUp();
        // As app/main.cpp does at start-up: the message and month texts the libraries read.
        QYLLocalization::loadDefaultTable();
    }
    void TearDown() override
    {
        LaunchFixture::TearDown();
        QYLLocalization::setTable({});
    }
};

QString writeForm()
{
    PdfFixtures::PdfBuilder b;
    const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const auto js = [](const QByteArray &script) { return "<< /S /JavaScript /JS (" + script + ") >>"; };
    QList<int> fields;
    int y = 700;
    // Adds a field at the current height and moves 40 points down, leaving a 16 point gap between
    // the 24 point high fields: 700, 660 and so on to 500. The answered object number is needed
    // only for the calculated field.
    const auto add = [&](const char *name, const char *value, const QByteArray &aa) {
        const int n = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + QByteArray(name) + ") /V (" + value +
                            ") /DA (/Helv 12 Tf 0 g) /Rect [100 " + QByteArray::number(y) + " 300 " + QByteArray::number(y + 24) +
                            "] /F 4 /AA << " + aa + " >> >>");
        y -= 40;
        fields << n;
        return n;
    };
    // Two decimals, comma thousands and a leading "$". A negative amount keeps its minus sign in
    // front of the symbol, so -12 becomes "-$12.00".
    const QByteArray number = "/F " + js("AFNumber_Format\\(2,0,0,0,\"$\",true\\)");
    add("price", "1234.5", number);
    add("tax", "-12", number);
    // The format multiplies by 100 and keeps one decimal: 0.075 becomes "7.5%".
    add("rate", "0.075", "/F " + js("AFPercent_Format\\(1,0\\)"));
    // "mmm" is the short month name and "d" the day without a leading zero, which gives "Dec 25,
    // 2020".
    add("due", "12/25/2020", "/F " + js("AFDate_FormatEx\\(\"mmm d, yyyy\"\\)"));
    // Format 2 is the phone number; ten digits are shown with the first three as an area code.
    add("phone", "5551234567", "/F " + js("AFSpecial_Format\\(2\\)"));
    // The stored total already equals the sum, 1234.5 - 12 = 1222.5, so the expected text is the
    // same with or without a recalculation on opening.
    const int total = add("total", "1222.5", number + " /C " + js("AFSimple_Calculate\\(\"SUM\", \"price, tax\"\\)"));
    QByteArray list;
    for (int n : fields) list += ref(n) + ' ';
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withText(QStringLiteral("Order form")).withExtraEntries("/Annots [" + list + "]") };
    spec.extraCatalogEntries = "/AcroForm << /Fields [" + list + "] /CO [" + ref(total) + "] /DR << /Font << /Helv " + ref(font) +
                               " >> >> >>";
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Order.pdf"));
    EXPECT_TRUE(PdfFixtures::writePdf(path, spec, b));
    return path;
}

} // namespace

TEST_F(FormatLibrariesLaunchTest, AFormatOpenedFromHomeShowsItsFormattedValues)
{
    writeForm();
    launch();
    ASSERT_TRUE(openFromHome(QStringLiteral("Order.pdf")));
    QYLPDFPageView *pv = settledPageView(0, true);
    ASSERT_TRUE(pv);
    const auto widgets = pv->page()->getPageWidget();
    ASSERT_TRUE(widgets);
    ASSERT_EQ(widgets->size(), 6);
    QMap<QString, QString> shown;
    // A widget or field of another kind is passed over here and then shows up as a missing entry
    // in the comparison. Keying by name makes the widgets' order irrelevant.
    for (const QYLFormWidgetPtr &w : *widgets)
        if (auto *widget = dynamic_cast<QYLFormWidgetText *>(w.get()))
            if (auto *text = dynamic_cast<QYLFormFieldText *>(widget->field())) shown.insert(text->fullName(), text->formattedContent());
    const QMap<QString, QString> expected = { { "price", "$1,234.50" }, { "tax", "-$12.00" },  { "rate", "7.5%" },
                                              { "due", "Dec 25, 2020" }, { "phone", "(555) 123-4567" }, { "total", "$1,222.50" } };
    EXPECT_EQ(shown, expected);
    processEvents(200);
    // The picture is saved only when the variable names a folder, and no check depends on it.
    if (qEnvironmentVariableIsSet("FOLIVEX_TEST_GRABS"))
        pv->window()->grab().save(qEnvironmentVariable("FOLIVEX_TEST_GRABS") + "/format-libraries-launch.png");
}
