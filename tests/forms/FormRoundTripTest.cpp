// Values filled in through the fields of a form file are stored, saved, and read back by
// another reader (Poppler) from a file qpdf finds sound.
#include "FormFixtures.h"
#include "FormTestSupport.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "model/QYLDatabaseManager.h"
#include "model/QYLPDFAnnotation.h"
#include "PDFEngines/QYLPDFValueConversion.h"
#include "platform/pdf/PDFReaderGlobalParams.h"

#include <QFile>
#include <QProcess>

#include <poppler/Form.h>
#include <poppler/PDFDoc.h>
#include <poppler/XRef.h>

using namespace FormTest;
using FormFixtures::widgetEntries;
using PdfFixtures::ref;

namespace {

class FormRoundTripTest : public FormTestBase { };

// The global parameters must be set up before the PDFDoc, whose parsing reads them. A file that
// cannot be opened still gives a document, so callers test isOk() first.
std::unique_ptr<PDFDoc> openPoppler(const QString &path)
{
    setupGlobalParams();
    return std::make_unique<PDFDoc>(std::make_unique<GooString>(QFile::encodeName(path).constData()));
}

// The entry `key` of object `num` as text (names without the slash, strings as UTF-8 or Latin-1).
QString entryText(PDFDoc &doc, int num, const char *key)
{
    // Generation 0 suits the numbers FormPdf handed out; the lookups after a save rely on the save
    // keeping those numbers.
    Object o = doc.getXRef()->fetch(num, 0);
    if (!o.isDict()) return QStringLiteral("<no dictionary>");
    Object v = o.dictLookup(key);
    if (v.isName()) return QString::fromLatin1(v.getName());
    if (v.isString()) {
        const GooString *s = v.getString();
        const QByteArray bytes(s->c_str(), s->getLength());
        if (bytes.startsWith("\xFE\xFF"))
            return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.mid(2).constData()), (bytes.size() - 2) / 2);
        // One byte becomes one character: the bytes 5A 6F EB read as Zoë.
        return QString::fromLatin1(bytes);
    }
    // A missing key and a value of another type give different marks, so a failed expectation
    // tells which of the two it met.
    if (v.isNull()) return QStringLiteral("<none>");
    return QStringLiteral("<other>");
}

// Returns the decoded bytes of a stream object, or nothing if the object is no stream. The stream
// must be reset before the first character is read. The character is held as an int so that the
// end mark stays distinct from the byte FF.
QByteArray streamData(PDFDoc &doc, int num, int gen)
{
    Object o = doc.getXRef()->fetch(num, gen);
    if (!o.isStream()) return {};
    QByteArray out;
    o.streamReset();
    int c;
    while ((c = o.streamGetChar()) != EOF) out.append(char(c));
    return out;
}

// Passes only if qpdf exits with 0, so a file that merely draws warnings fails as well. If qpdf
// cannot be started or takes longer than a minute, the result is false and `output` is left as it
// was.
bool qpdfClean(const QString &path, QString *output)
{
    QProcess process;
    // qpdf reports problems on its error channel; merged, they reach the failure message along
    // with the rest.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("qpdf"), { QStringLiteral("--check"), path });
    if (!process.waitForFinished(60000)) return false;
    *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool buttonWidgetSelected(QYLAcroForm *form)
{
    QYLFormField *group = form->findFieldByName("pick");
    // Kid 1 is the second option, the one with the on-state B. A missing group or a widget of
    // another type counts as not selected.
    auto *b = group ? dynamic_cast<QYLFormButtonWidget *>(group->children()[1]->getWidgetAtIndex(0).get()) : nullptr;
    return b && b->isSelected();
}

} // namespace

// Fills one field of each of four kinds, then checks the saved file three ways: entry by entry
// through Poppler, as a whole with qpdf, and by loading it again. The object numbers kept from
// building the file are what ties the checks to the fields.
TEST_F(FormRoundTripTest, FilledValuesReachOtherReaders)
{
    FormFixtures::FormPdf pdf;
    const int name = pdf.add("<< /FT /Tx /T (name) /V (old) /DA (/Helv 10 Tf 0 g) " + widgetEntries(pdf, 50, 700) + " >>");
    const int agree = pdf.add("<< /FT /Btn /T (agree) /V /Off /AS /Off /AP " + FormFixtures::onOffAppearance(pdf, "Yes") + ' ' +
                              widgetEntries(pdf, 50, 650, 20, 20) + " >>");
    // Only the number is taken here, because the options name their parent while the parent's
    // /Kids needs the numbers of the options. The body follows once both exist.
    const int pick = pdf.reserve();
    const int optionA = pdf.add("<< /Parent " + ref(pick) + " /AS /Off /AP " + FormFixtures::onOffAppearance(pdf, "A") + ' ' +
                                widgetEntries(pdf, 50, 600, 20, 20) + " >>");
    const int optionB = pdf.add("<< /Parent " + ref(pick) + " /AS /Off /AP " + FormFixtures::onOffAppearance(pdf, "B") + ' ' +
                                widgetEntries(pdf, 80, 600, 20, 20) + " >>");
    // A group that starts without a value.
    pdf.set(pick, "<< /FT /Btn /Ff 32768 /T (pick) /Kids [" + ref(optionA) + ' ' + ref(optionB) + "] >>");
    // The second option is a pair of export value and shown text. Choosing index 1 must therefore
    // store g, not Green.
    const int color = pdf.add("<< /FT /Ch /Ff 131072 /T (color) /Opt [(red) [(g) (Green)]] /V (red) /DA (/Helv 10 Tf 0 g) " +
                              widgetEntries(pdf, 50, 550) + " >>");
    // The packet repeats the old values of two of the fields, so the test can see whether the XFA
    // data follows the form.
    const int datasets = pdf.addStream("", FormFixtures::datasetsPacket("<form1><name>old</name><color>red</color></form1>"));
    const int templ = pdf.addStream("", "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"/>");
    // The array alternates packet names and streams. /DR supplies the font /Helv that the /DA
    // strings of the text and choice fields name.
    pdf.acroFormEntries = "/XFA [(template) " + ref(templ) + " (datasets) " + ref(datasets) + "] /DR << /Font << /Helv " +
                          ref(pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")) + " >> >>";
    // The radio group is listed as a field and its options as widgets, which makes 4 root fields
    // but 5 annotations. Both numbers are checked below.
    for (int n : { name, agree, pick, color }) pdf.root(n);
    for (int n : { name, agree, optionA, optionB, color }) pdf.widget(n);
    const QString file = path("filled.pdf");
    ASSERT_TRUE(pdf.write(file));

    {
        // The inner scope lets go of the test's document, form and page before other readers open
        // the file.
        auto doc = QYLPDFDocument::create(file);
        ASSERT_TRUE(doc);
        auto form = std::dynamic_pointer_cast<QYLAcroForm>(doc->getAcroForm());
        ASSERT_TRUE(form);
        ASSERT_TRUE(form->isXFAForm());
        const QYLPDFPagePtr page = doc->loadPage(0);
        ASSERT_TRUE(page->getPageWidget());
        ASSERT_EQ(page->getPageWidget()->size(), 5);

        dynamic_cast<QYLFormFieldText *>(form->findFieldByName("name"))->setContent(QStringLiteral("Zoë"));
        dynamic_cast<QYLFormButtonWidget *>(form->findFieldByName("agree")->getWidgetAtIndex(0).get())->setState(true);
        QYLFormField *group = form->findFieldByName("pick");
        auto *b = dynamic_cast<QYLFormButtonWidget *>(group->children()[1]->getWidgetAtIndex(0).get());
        // The on-state comes from the option's own appearance dictionary. Checking it first shows
        // that kid 1 is the option meant before it is switched on.
        ASSERT_EQ(b->onStr(), "B");
        b->setState(true);
        dynamic_cast<QYLFormFieldChoice *>(form->findFieldByName("color"))->selectChoiceAtIndex(1);

        // The page's changes go into the database before the save, and storing them clears the
        // modified mark of the widgets.
        page->updateFormChangeIntoDatabase();
        const auto stored = page->getPageWidget();
        for (const QYLFormWidgetPtr &w : *stored) EXPECT_FALSE(w->isModified());
        ASSERT_TRUE(doc->saveChangeAndReopen(0));
    }

    auto poppler = openPoppler(file);
    ASSERT_TRUE(poppler->isOk());
    EXPECT_EQ(entryText(*poppler, name, "V"), QStringLiteral("Zoë"));
    EXPECT_EQ(entryText(*poppler, agree, "V"), "Yes");
    EXPECT_EQ(entryText(*poppler, agree, "AS"), "Yes");
    // The name of the chosen state belongs to the group's /V, while each option carries its own
    // /AS: B for the chosen one, Off for the other.
    EXPECT_EQ(entryText(*poppler, pick, "V"), "B") << "the group's first choice reaches /V";
    EXPECT_EQ(entryText(*poppler, optionB, "AS"), "B");
    EXPECT_EQ(entryText(*poppler, optionA, "AS"), "Off");
    EXPECT_EQ(entryText(*poppler, color, "V"), "g");
    const QByteArray xml = streamData(*poppler, datasets, 0);
    // The packet is XML in UTF-8, where ë is the two bytes C3 AB.
    EXPECT_TRUE(xml.contains("<name>Zo\xC3\xAB</name>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<color>g</color>")) << xml.toStdString();
    // Poppler's own form sees the values too.
    Form *popplerForm = poppler->getCatalog()->getForm();
    ASSERT_TRUE(popplerForm);
    EXPECT_EQ(popplerForm->getNumFields(), 4);
    QString report;
    // Poppler reads past some damage without complaint, so the structure of the file gets a check
    // of its own.
    EXPECT_TRUE(qpdfClean(file, &report)) << report.toStdString();

    // The next load reads the saved values.
    auto again = QYLPDFDocument::create(file);
    auto form = std::dynamic_pointer_cast<QYLAcroForm>(again->getAcroForm());
    ASSERT_TRUE(form);
    EXPECT_EQ(dynamic_cast<QYLFormFieldText *>(form->findFieldByName("name"))->content(), QStringLiteral("Zoë"));
    // The group answers with the name of the chosen state, and the widget of that option must
    // agree with it.
    EXPECT_EQ(text(dynamic_cast<QYLFormFieldButton *>(form->findFieldByName("pick"))->getState()), "B");
    EXPECT_TRUE(buttonWidgetSelected(form.get()));
}

// A push button pressed at the moment of a page store and a save (the filler's private press
// mark in its dictionary) writes no such key: not to the file, not to the cache database.
TEST_F(FormRoundTripTest, APressMarkOfAButtonNeverReachesTheFile)
{
    FormFixtures::FormPdf pdf;
    const int name = pdf.add("<< /FT /Tx /T (name) /V (Ann) " + widgetEntries(pdf, 50, 700) + " >>");
    const int button = pdf.add("<< /FT /Btn /Ff 65536 /T (go) /A << /S /URI /URI (https://example.com/) >> " +
                               widgetEntries(pdf, 50, 650) + " >>");
    for (int n : { name, button }) {
        pdf.root(n);
        pdf.widget(n);
    }
    const QString file = path("pressed.pdf");
    ASSERT_TRUE(pdf.write(file));
    {
        auto doc = QYLPDFDocument::create(file);
        ASSERT_TRUE(doc);
        auto form = std::dynamic_pointer_cast<QYLAcroForm>(doc->getAcroForm());
        ASSERT_TRUE(form);
        const QYLPDFPagePtr page = doc->loadPage(0);
        ASSERT_TRUE(page->getPageWidget());
        QYLFormWidgetPtr go = form->findFieldByName("go")->getWidgetAtIndex(0);
        ASSERT_TRUE(go);
        // Sets the mark directly in the widget's dictionary and flags the widget as modified, so
        // that the store has a reason to handle the button.
        go->annot()->setObject(true, QStringLiteral("isHighlight"));
        go->setModified(true);
        // A real change beside the mark. Finding Bo in the file later proves that the save wrote
        // something, so the missing mark is not just the sign of an untouched file.
        dynamic_cast<QYLFormFieldText *>(form->findFieldByName("name"))->setContent(QStringLiteral("Bo"));
        page->updateFormChangeIntoDatabase();
        ASSERT_TRUE(doc->saveChangeAndReopen(0));
    }
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // This looks through the raw bytes of the whole file; the Poppler lookup below asks the
    // button's own dictionary.
    EXPECT_FALSE(bytes.contains("isHighlight"));
    auto poppler = openPoppler(file);
    ASSERT_TRUE(poppler->isOk());
    EXPECT_EQ(entryText(*poppler, name, "V"), "Bo");
    EXPECT_EQ(entryText(*poppler, button, "isHighlight"), "<none>");

    // The two ways a widget's dictionary leaves memory drop the mark: the engine's conversion
    // and the cache database's archive.
    const QYLPDFAnnotationPtr pressed = QYLPDFAnnotation::create(QStringLiteral("Widget"));
    pressed->setObject(true, QStringLiteral("isHighlight"));
    pressed->setObject(QStringLiteral("go"), QStringLiteral("T"));
    const Object converted = QYLPopplerObjectFromObject(pressed->annotRef()->objectData(), nullptr, nullptr);
    ASSERT_TRUE(converted.isDict());
    EXPECT_FALSE(converted.getDict()->hasKey("isHighlight"));
    // The ordinary key must survive, otherwise an empty dictionary would pass the check for the
    // missing mark. The database part below checks /T for the same reason.
    EXPECT_TRUE(converted.getDict()->hasKey("T"));
    auto db = QYLDatabaseManager::create(path("cache.sqlite"));
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->addNewAnnotation(*pressed, 0, 0));
    const QList<QYLPDFAnnotationPtr> back = db->annotationsAtPage(0);
    ASSERT_EQ(back.size(), 1);
    EXPECT_FALSE(back[0]->objectForKey(QStringLiteral("isHighlight")).isValid());
    EXPECT_EQ(text(back[0]->objectForKey(QStringLiteral("T"))), "go");
    // Both ways out must work on a copy or skip the key, since the annotation in memory keeps it.
    EXPECT_TRUE(pressed->objectForKey(QStringLiteral("isHighlight")).toBool()) << "the button itself stays pressed";
}
