// Form scripts in the launched application: a form file with document helpers, format
// scripts and a calculation order, opened from the home screen, shows formatted values on
// its page and recalculates; a file of hostile scripts opens without hanging the viewer.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "forms/QYLAcroForm.h"
#include "forms/QYLFormJavaScriptEngine.h"
#include "forms/QYLFormWidgets.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>

namespace {

using PdfFixtures::ref;

class FormScriptsLaunchTest : public LaunchFixture { };

struct FieldSpec {
    QByteArray name, value, scripts;
    int y;
};

// Text fields on one page; `documentScript` is the document's one named script.
QString writeForm(const QString &fileName, const QList<FieldSpec> &fields, const QByteArray &documentScript,
                  const QList<int> &calcOrder)
{
    PdfFixtures::PdfBuilder b;
    const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    QList<int> numbers;
    for (const FieldSpec &f : fields) {
        QByteArray body = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + f.name + ") /DA (/Helv 14 Tf 0 g) /F 4 /Rect [100 " +
                          QByteArray::number(f.y) + " 300 " + QByteArray::number(f.y + 24) + "]";
        if (!f.value.isEmpty()) body += " /V (" + f.value + ")";
        if (!f.scripts.isEmpty()) body += " /AA << " + f.scripts + " >>";
        numbers << b.add(body + " >>");
    }
    const int helpers = b.add("<< /S /JavaScript /JS (" + documentScript + ") >>");
    QByteArray list, order;
    for (int n : numbers) list += ref(n) + ' ';
    for (int i : calcOrder) order += ref(numbers[i]) + ' ';
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withText(QStringLiteral("Order form")).withExtraEntries("/Annots [" + list + "]") };
    spec.extraCatalogEntries = "/AcroForm << /Fields [" + list + "] /CO [" + order + "] /DR << /Font << /Helv " + ref(font) +
                               " >> >> >> /Names << /JavaScript << /Names [(helpers) " + ref(helpers) + "] >> >>";
    const QString path = QDir(AppPaths::documents()).filePath(fileName);
    EXPECT_TRUE(PdfFixtures::writePdf(path, spec, b));
    return path;
}

QByteArray js(const QByteArray &key, const QByteArray &script)
{
    return "/" + key + " << /S /JavaScript /JS (" + script + ") >>";
}

// The shown text of each text widget on the page, by field name.
QMap<QString, QString> widgetTexts(QYLPDFPageView *pv)
{
    QMap<QString, QString> texts;
    const auto widgets = pv->page()->getPageWidget();
    if (!widgets) return texts;
    for (const auto &w : *widgets)
        if (auto *text = dynamic_cast<QYLFormWidgetText *>(w.get()))
            if (auto *field = dynamic_cast<QYLFormFieldText *>(text->field())) texts.insert(field->fullName(), field->formattedContent());
    return texts;
}

} // namespace

TEST_F(FormScriptsLaunchTest, FormattedValuesShowAndAChangedValueRecalculatesTheChain)
{
    const QByteArray money = js("F", "event.value = money\\(event.value\\);");
    writeForm(QStringLiteral("Order.pdf"),
              { { "price", "12.5", money, 650 },
                { "qty", "3", "", 610 },
                { "subtotal", "", money + ' ' + js("C", "event.value = getField\\('price'\\).value * getField\\('qty'\\).value;"), 570 },
                { "total", "", money + ' ' + js("C", "event.value = getField\\('subtotal'\\).value + 5;"), 530 } },
              "function money\\(v\\) { return v === '' ? '' : '$' + Number\\(v\\).toFixed\\(2\\); }", { 2, 3 });
    launch();
    ASSERT_TRUE(openFromHome(QStringLiteral("Order.pdf")));
    QYLPDFPageView *pv = settledPageView(0, true);
    ASSERT_TRUE(pv);
    auto form = std::dynamic_pointer_cast<QYLAcroForm>(openedViewer()->document()->getAcroForm());
    ASSERT_TRUE(form);
    processEvents(100);
    QMap<QString, QString> texts = widgetTexts(pv);
    EXPECT_EQ(texts.value("price"), "$12.50");
    EXPECT_EQ(texts.value("qty"), "3");
    EXPECT_EQ(texts.value("subtotal"), "");

    // A committed value, as the form filler commits it.
    dynamic_cast<QYLFormFieldText *>(form->findFieldByName("qty"))->setContent(QStringLiteral("4"));
    int finished = 0;
    QYLObserverToken token(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("FieldsDidFinishCalculate"), NotificationCenter::objectFor(static_cast<const QYLForm *>(form.get())),
        [&](const QYLNotification &) { ++finished; }));
    NotificationCenter::defaultCenter().post(QStringLiteral("QYLFormFieldValueChanged"));
    processEvents(100);
    EXPECT_EQ(finished, 1);
    texts = widgetTexts(pv);
    EXPECT_EQ(texts.value("subtotal"), "$50.00");
    EXPECT_EQ(texts.value("total"), "$55.00");
    EXPECT_EQ(dynamic_cast<QYLFormFieldText *>(form->findFieldByName("total"))->content(), "55");

    pv->update();
    processEvents(100);
    const QImage shot = pv->window()->grab().toImage();
    if (qEnvironmentVariableIsSet("FOLIVEX_TEST_GRABS")) shot.save(qEnvironmentVariable("FOLIVEX_TEST_GRABS") + "/form-scripts-launch.png");
}

TEST_F(FormScriptsLaunchTest, AFileOfHostileScriptsOpensWithoutHangingTheViewer)
{
    QYLFormJavaScriptEngine::clearRecordedAlerts();
    writeForm(QStringLiteral("Hostile.pdf"),
              { { "spin", "raw", js("F", "while \\(true\\) {}"), 650 },
                { "deep", "deep", js("F", "\\(function f\\(\\) { f\\(\\); }\\)\\(\\);"), 610 },
                { "nag", "nag", js("F", "for \\(var i = 0; i < 1000; ++i\\) app.alert\\('nag ' + i\\);"), 570 },
                { "calc", "kept", js("C", "for \\(;;\\) {}"), 530 } },
              "for \\(;;\\) {}", { 3 });
    QElapsedTimer timer;
    timer.start();
    launch();
    ASSERT_TRUE(openFromHome(QStringLiteral("Hostile.pdf")));
    QYLPDFPageView *pv = settledPageView(0, true);
    ASSERT_TRUE(pv);
    processEvents(100);
    const QMap<QString, QString> texts = widgetTexts(pv);
    EXPECT_EQ(texts.value("spin"), "raw");
    EXPECT_EQ(texts.value("deep"), "deep");
    EXPECT_EQ(texts.value("nag"), "nag");
    // The nag field's format runs again each time its page hands out the widget (the page
    // views may load a page more than once while the window settles); every run shows three
    // of its thousand alerts and drops the rest.
    const qsizetype alerts = QYLFormJavaScriptEngine::recordedAlerts().size();
    EXPECT_GE(alerts, 3);
    EXPECT_EQ(alerts % 3, 0);
    EXPECT_LE(alerts, 15);
    auto form = std::dynamic_pointer_cast<QYLAcroForm>(openedViewer()->document()->getAcroForm());
    ASSERT_TRUE(form);
    NotificationCenter::defaultCenter().post(QStringLiteral("QYLFormFieldValueChanged"));
    processEvents(100);
    EXPECT_EQ(dynamic_cast<QYLFormFieldText *>(form->findFieldByName("calc"))->content(), "kept");
    // The viewer still answers: the engine runs a plain script at once.
    EXPECT_EQ(form->jsEngine()->runJS(QStringLiteral("getField('spin').value")).value_or(QString()), "raw");
    EXPECT_LT(timer.elapsed(), 120000);
}
