// Widgets of form files: on-state names read from the file, switching, selection, hit
// areas, the default-appearance font and the calculation trigger.
#include "FormFixtures.h"
#include "FormTestSupport.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <thread>

using namespace FormTest;
using FormFixtures::widgetEntries;
using PdfFixtures::ref;

namespace {

// Writes small form PDFs to disk, or builds form objects in memory, and checks what the fields and
// widgets made from them report. The file tests fill a FormPdf, register a field with root() for
// the form's field tree and with widget() for the page, then hand it to openForm(), which opens
// the written file and keeps the document in m_document. The tests of the calculation trigger and
// of formatting off the main thread take the shorter way through object() and formOf(). Widgets
// are then reached from the form by field name, or from the page.
class FormWidgetsTest : public FormTestBase {
protected:
    // Returns null when the document does not open or its form is not a QYLAcroForm, so callers
    // assert on the result. The checks inside are EXPECT because the ASSERT macros return without
    // a value and do not compile in a function that returns one. A second call in the same test
    // overwrites widgets.pdf and replaces m_document.
    std::shared_ptr<QYLAcroForm> openForm(const FormFixtures::FormPdf &pdf)
    {
        const QString file = path("widgets.pdf");
        EXPECT_TRUE(pdf.write(file));
        m_document = QYLPDFDocument::create(file);
        EXPECT_TRUE(m_document);
        if (!m_document) return nullptr;
        return std::dynamic_pointer_cast<QYLAcroForm>(m_document->getAcroForm());
    }
    QYLPDFDocumentPtr m_document;
};

// Null stands for a missing field as well as for a widget of another kind, so one assert covers
// both. The pointer owns nothing: the form has to stay alive while it is used.
QYLFormButtonWidget *buttonWidget(QYLFormField *field, int i = 0)
{
    return field ? dynamic_cast<QYLFormButtonWidget *>(field->getWidgetAtIndex(i).get()) : nullptr;
}

} // namespace

TEST_F(FormWidgetsTest, CheckBoxTakesItsOnStateFromTheFileAndSwitches)
{
    FormFixtures::FormPdf pdf;
    // "Yes" is chosen to differ from "On", the name a check box without appearances gets, so a
    // fixed default name would fail here.
    const QByteArray ap = FormFixtures::onOffAppearance(pdf, "Yes");
    // One dictionary is field and widget at once: /FT, /T and /V belong to the field, /AS, /AP and
    // the widget entries to its appearance on the page. That is why the same object number goes to
    // both root() and widget().
    const int box = pdf.add("<< /FT /Btn /T (agree) /V /Off /AS /Off /AP " + ap + ' ' + widgetEntries(pdf, 100, 100, 20, 20) + " >>");
    pdf.root(box);
    pdf.widget(box);
    auto form = openForm(pdf);
    ASSERT_TRUE(form) << "the installed form is built";
    auto *field = dynamic_cast<QYLFormFieldButton *>(form->findFieldByName("agree"));
    ASSERT_TRUE(field);
    QYLFormButtonWidget *w = buttonWidget(field);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->onStr(), "Yes");
    EXPECT_FALSE(w->isSelected());
    // No state name is passed in. The widget has to hand its own on-state to the field, which is
    // why the field's state reads "Yes" next.
    w->setState(true);
    EXPECT_EQ(text(field->getState()), "Yes");
    EXPECT_TRUE(w->isSelected());
    EXPECT_TRUE(w->isModified());
    w->setState(false);
    EXPECT_EQ(text(field->getState()), "Off");
    EXPECT_FALSE(w->isSelected());
}

// Both kids offer the same on-state, "B", and the field's state is "B" too. The current
// appearance, /AS, is what differs: "B" on the first and "Off" on the second. A test of the
// on-state name alone would select both.
TEST_F(FormWidgetsTest, RadioWidgetIsSelectedWhenItsAppearanceIsTheFieldState)
{
    FormFixtures::FormPdf pdf;
    // The kids name the group as /Parent and the group lists the kids, so its number is reserved
    // first and its dictionary set once the kids have theirs.
    const int group = pdf.reserve();
    const int on = pdf.add("<< /Parent " + ref(group) + " /AS /B /AP " + FormFixtures::onOffAppearance(pdf, "B") + ' ' +
                           widgetEntries(pdf, 10, 10, 20, 20) + " >>");
    const int off = pdf.add("<< /Parent " + ref(group) + " /AS /Off /AP " + FormFixtures::onOffAppearance(pdf, "B") + ' ' +
                            widgetEntries(pdf, 40, 10, 20, 20) + " >>");
    // 32768 is the radio flag of a button field. The kids carry neither /FT nor /Ff, so their type
    // has to come from this dictionary.
    pdf.set(group, "<< /FT /Btn /Ff 32768 /T (pick) /V /B /AS /B /Kids [" + ref(on) + ' ' + ref(off) + "] >>");
    // The kids are not roots, as the form finds them through /Kids, but the page needs both
    // widgets.
    pdf.root(group);
    pdf.widget(on);
    pdf.widget(off);
    auto form = openForm(pdf);
    ASSERT_TRUE(form);
    QYLFormField *root = form->findFieldByName("pick");
    ASSERT_TRUE(root);
    // Checked as an assert because the next lines index the list.
    ASSERT_EQ(root->children().size(), 2);
    QYLFormButtonWidget *selected = buttonWidget(root->children()[0].get());
    QYLFormButtonWidget *other = buttonWidget(root->children()[1].get());
    ASSERT_TRUE(selected && other);
    EXPECT_EQ(selected->btnType(), QYLFormFieldButton::Radio);
    EXPECT_TRUE(selected->isSelected());
    EXPECT_FALSE(other->isSelected());
}

// A check box answers to points somewhat outside its rectangle, a push button does not. The box
// spans 100 to 120 both ways, so 93 and 127 lie 7 pt out and hit, while 129 and 91 lie 9 pt out
// and miss. The push button spans 200 to 260 across, and 261 already misses.
TEST_F(FormWidgetsTest, HitAreas)
{
    FormFixtures::FormPdf pdf;
    const int box = pdf.add("<< /FT /Btn /T (box) " + widgetEntries(pdf, 100, 100, 20, 20) + " >>");
    // 65536 is the push button flag; the box above has no /Ff and so is a check box.
    const int push = pdf.add("<< /FT /Btn /Ff 65536 /T (push) " + widgetEntries(pdf, 200, 100, 60, 20) + " >>");
    for (int n : { box, push }) {
        pdf.root(n);
        pdf.widget(n);
    }
    auto form = openForm(pdf);
    ASSERT_TRUE(form);
    QYLFormButtonWidget *b = buttonWidget(form->findFieldByName("box"));
    QYLFormButtonWidget *p = buttonWidget(form->findFieldByName("push"));
    ASSERT_TRUE(b && p);
    struct Case {
        const char *name;
        QYLFormButtonWidget *widget;
        QPointF point;
        bool hit;
    };
    const QList<Case> cases = {
        { "check box, 7 pt left", b, { 93, 110 }, true },
        { "check box, 7 pt above", b, { 110, 127 }, true },
        { "check box, 9 pt right", b, { 129, 110 }, false },
        { "check box, 9 pt below", b, { 110, 91 }, false },
        { "push button, inside", p, { 230, 110 }, true },
        { "push button, 1 pt outside", p, { 261, 110 }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.widget->hitTestRect().contains(c.point), c.hit);
    }
    // The wider area exists in hitTestRect() alone; the rectangle from the file is reported
    // unchanged.
    EXPECT_EQ(b->Rect(), QRectF(100, 100, 20, 20));
    EXPECT_EQ(p->onStr(), QString()) << "push buttons get no on-state";
    EXPECT_EQ(b->onStr(), "On") << "a check box without appearances";
}

TEST_F(FormWidgetsTest, PushButtonCaptionPlacementAndSignatureState)
{
    FormFixtures::FormPdf pdf;
    // There is /TP but no /I here, and the next field has /I but no /TP. Together they show that
    // the caption placement decides isIconButton(), not the presence of an icon entry.
    const int icon = pdf.add("<< /FT /Btn /Ff 65536 /T (icon) /MK << /TP 2 /CA (Go) >> " + widgetEntries(pdf, 10, 10) + " >>");
    const int caption = pdf.add("<< /FT /Btn /Ff 65536 /T (caption) /MK << /I 5 /CA (Go) >> " + widgetEntries(pdf, 10, 50) + " >>");
    // The signature value holds nothing but its type. hasSign() therefore tells that a value is
    // present and says nothing about whether a signature verifies.
    const int sign = pdf.add("<< /FT /Sig /T (sig) /V << /Type /Sig >> " + widgetEntries(pdf, 10, 90) + " >>");
    const int unsigned_ = pdf.add("<< /FT /Sig /T (open) " + widgetEntries(pdf, 10, 130) + " >>");
    for (int n : { icon, caption, sign, unsigned_ }) {
        pdf.root(n);
        pdf.widget(n);
    }
    auto form = openForm(pdf);
    ASSERT_TRUE(form);
    EXPECT_EQ(buttonWidget(form->findFieldByName("icon"))->TP(), 2);
    EXPECT_TRUE(buttonWidget(form->findFieldByName("icon"))->isIconButton());
    EXPECT_FALSE(buttonWidget(form->findFieldByName("caption"))->isIconButton()) << "no /TP: caption only";
    auto *signedWidget = dynamic_cast<QYLFormWidgetSign *>(form->findFieldByName("sig")->getWidgetAtIndex(0).get());
    auto *openWidget = dynamic_cast<QYLFormWidgetSign *>(form->findFieldByName("open")->getWidgetAtIndex(0).get());
    ASSERT_TRUE(signedWidget && openWidget);
    EXPECT_TRUE(signedWidget->hasSign());
    EXPECT_FALSE(openWidget->hasSign());
}

// Reads the font resource, size and colour out of /DA. A size of 0 means automatic and is kept as
// 0. Text without a usable size falls back to 12, but a field with no /DA at all reports 0.
TEST_F(FormWidgetsTest, DefaultAppearanceFonts)
{
    FormFixtures::FormPdf pdf;
    const int helv = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    // /Bad is a number where a font dictionary belongs; it has to drop out of the mapping without
    // taking /Cour with it.
    pdf.acroFormEntries = "/DR << /Font << /Cour " + ref(helv) + " /Bad 7 >> >>";
    struct Case {
        const char *name;
        QByteArray da;
        double size;
    };
    const QList<Case> cases = {
        { "mapped resource name", "/Cour 9 Tf 0 0 1 rg", 9 },
        { "automatic size", "/Helv 0 Tf 0 g", 0 },
        { "no name", "0 g", 12 },
        { "no size", "/Helv", 12 },
        { "no DA", "", 0 },
    };
    QList<int> fields;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        // For the empty case the whole key is left out, which differs from writing an empty /DA
        // string.
        const QByteArray da = cases[i].da.isEmpty() ? QByteArray() : "/DA (" + cases[i].da + ") ";
        const int n = pdf.add("<< /FT /Tx /T (f" + QByteArray::number(i) + ") " + da + widgetEntries(pdf, 10, 10 + 30 * i) + " >>");
        pdf.root(n);
        pdf.widget(n);
    }
    auto form = openForm(pdf);
    ASSERT_TRUE(form);
    // The mapping goes from the resource name to the /BaseFont name, so "Cour" gives "Courier".
    EXPECT_EQ(form->fontMapping(), (QHash<QString, QString> { { "Cour", "Courier" } }));
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto *w = dynamic_cast<QYLFormWidgetText *>(form->findFieldByName(QStringLiteral("f%1").arg(i))->getWidgetAtIndex(0).get());
        ASSERT_TRUE(w);
        EXPECT_EQ(w->fontSize(), cases[i].size);
        // Holds for "/Helv" too, which /DR does not define, and for the field without /DA: a font
        // is always supplied.
        EXPECT_FALSE(w->font().family().isEmpty());
    }
    auto *blue = dynamic_cast<QYLFormWidgetText *>(form->findFieldByName("f0")->getWidgetAtIndex(0).get());
    EXPECT_EQ(blue->fontColor(), QYLColor::rgb(0, 0, 1));
}

TEST_F(FormWidgetsTest, FontMapOfDefaultResourcesThatAreNoDictionaryIsEmpty)
{
    // The wrong type sits one level deeper each time: /DR itself, then /Font, then a single font
    // entry. The last text is empty and leaves /DR out. In each case the form still has to open.
    for (const QByteArray &dr : QList<QByteArray> { "/DR 5", "/DR << /Font (x) >>", "/DR << /Font << /F1 [1 2] >> >>", "" }) {
        SCOPED_TRACE(dr.toStdString());
        FormFixtures::FormPdf pdf;
        pdf.acroFormEntries = dr;
        const int n = pdf.add("<< /FT /Tx /T (t) " + widgetEntries(pdf, 10, 10) + " >>");
        pdf.root(n);
        pdf.widget(n);
        auto form = openForm(pdf);
        ASSERT_TRUE(form);
        EXPECT_TRUE(form->fontMapping().isEmpty());
    }
}

// Loading the page's widgets can change the form: a widget that no field tree contains is taken in
// as a new root field.
TEST_F(FormWidgetsTest, PageWidgetsAreTheFormsWidgets)
{
    FormFixtures::FormPdf pdf;
    const int known = pdf.add("<< /FT /Tx /T (known) /V (v) " + widgetEntries(pdf, 10, 10) + " >>");
    const int loose = pdf.add("<< /FT /Btn /T (loose) " + widgetEntries(pdf, 10, 50, 20, 20) + " >>");
    pdf.root(known);
    pdf.widget(known);
    // There is no matching root() call for this one, which is the point of the test.
    pdf.widget(loose);
    auto form = openForm(pdf);
    ASSERT_TRUE(form);
    // Has to be checked before getPageWidget(), since that call raises the count to 2.
    ASSERT_EQ(form->numberOfFields(), 1);
    const auto widgets = m_document->loadPage(0)->getPageWidget();
    ASSERT_TRUE(widgets);
    ASSERT_EQ(widgets->size(), 2);
    EXPECT_TRUE(dynamic_cast<QYLFormWidgetText *>((*widgets)[0].get()));
    EXPECT_TRUE(dynamic_cast<QYLFormButtonWidget *>((*widgets)[1].get())) << "a widget outside the tree becomes a root field";
    EXPECT_EQ(form->numberOfFields(), 2);
    EXPECT_EQ(form->fields()[0].displayValue, "v");
    EXPECT_EQ(form->fields()[1].widgets.size(), 1);
    // The new root is also entered in the form's /Fields array, not just in the list of field
    // objects.
    EXPECT_EQ(QYLPDFValue::arrayOf(form->acroFormObject().toMap().value("Fields")).size(), 2);
}

// Each posted change queues a run of its own, so two posts give two finish notifications once
// events are processed. With an empty /CO there is nothing to calculate and no finish is
// announced.
TEST_F(FormWidgetsTest, ValueChangesQueueOneCalculationRunOnTheMainLoop)
{
    for (bool withOrder : { true, false }) {
        SCOPED_TRACE(withOrder ? "with /CO" : "empty /CO");
        auto total = object(1, { { "FT", name("Tx") }, { "T", QStringLiteral("total") }, { "Subtype", name("Widget") },
                                 { "AA", QVariantMap { { "C", QVariantMap { { "JS", QStringLiteral("event.value = 1;") } } } } } });
        auto form = formOf({ total }, { { "CO", withOrder ? refs({ total }) : QVariantList() } });
        EXPECT_EQ(form->calcOrderFields().size(), withOrder ? 1 : 0);
        int finished = 0;
        // The token lives for one pass of the loop, like the counter its callback writes to. The
        // observer names this pass's form as the sender.
        QYLObserverToken token(NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("FieldsDidFinishCalculate"), NotificationCenter::objectFor(static_cast<const QYLForm *>(form.get())),
            [&](const QYLNotification &) { ++finished; }));
        NotificationCenter::defaultCenter().post(QStringLiteral("QYLFormFieldValueChanged"));
        // Sent with an unrelated object, while the first post has none; both lead to a run.
        NotificationCenter::defaultCenter().post(QStringLiteral("QYLFormFieldValueChanged"), QVariant(42));
        EXPECT_EQ(finished, 0) << "never inline";
        QCoreApplication::processEvents();
        EXPECT_EQ(finished, withOrder ? 2 : 0);
        // A second round of events finds nothing left: the value set by the script has not started
        // a further run.
        QCoreApplication::processEvents();
        EXPECT_EQ(finished, withOrder ? 2 : 0);
        EXPECT_EQ(dynamic_cast<QYLFormFieldText *>(form->rootFields()[0].get())->content(), withOrder ? "1" : "")
            << "only fields of /CO calculate";
    }
}

// The format script would turn "raw" into empty text, so getting "raw" back from the other thread
// shows that the script did not run there.
TEST_F(FormWidgetsTest, FormattedContentOffTheMainThreadRunsNoScript)
{
    auto field = object(1, { { "FT", name("Tx") }, { "T", QStringLiteral("t") }, { "V", QStringLiteral("raw") }, { "Subtype", name("Widget") },
                             { "AA", QVariantMap { { "F", QVariantMap { { "JS", QStringLiteral("AFNumber_Format(2);") } } } } } });
    auto form = formOf({ field });
    auto *t = dynamic_cast<QYLFormFieldText *>(form->rootFields()[0].get());
    QString seen;
    std::thread other([&] { seen = t->formattedContent(); });
    // Joining first makes it safe to read seen without a lock.
    other.join();
    EXPECT_EQ(seen, "raw");
    EXPECT_TRUE(t->needReformat()) << "left for the main thread";
    EXPECT_EQ(t->formattedContent(), "") << "on the main thread the format runs, and text that is no number shows empty";
    EXPECT_FALSE(t->needReformat());
}

TEST_F(FormWidgetsTest, ScriptsHeldInStreamsAreReadAsUtf8)
{
    FormFixtures::FormPdf pdf;
    // The three bytes are the UTF-8 form of the euro sign. Read one byte per character they would
    // give three characters, and the comparison below would fail.
    const int keystroke = pdf.addStream("", "AFNumber_Keystroke(2, 0, 0, 0, \"\xE2\x82\xAC\", true);");
    // The format script is a literal string next to the keystroke script's stream. Its parentheses
    // are escaped for the PDF syntax and come back without the backslashes.
    const int amount = pdf.add("<< /FT /Tx /T (amount) /AA << /K << /S /JavaScript /JS " + ref(keystroke) +
                               " >> /F << /S /JavaScript /JS (AFNumber_Format\\(2\\);) >> >> " + widgetEntries(pdf, 10, 10) + " >>");
    const int plain = pdf.add("<< /FT /Tx /T (plain) /AA << /K << /S /JavaScript /JS (AFSpecial_Keystroke\\(0\\);) >> >> " +
                              widgetEntries(pdf, 10, 50) + " >>");
    for (int n : { amount, plain }) {
        pdf.root(n);
        pdf.widget(n);
    }
    auto form = openForm(pdf);
    ASSERT_TRUE(form);
    QYLFormField *a = form->findFieldByName("amount");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->keyStrokeJS(), QStringLiteral("AFNumber_Keystroke(2, 0, 0, 0, \"€\", true);"));
    EXPECT_EQ(a->formatJS(), "AFNumber_Format(2);");
    EXPECT_TRUE(a->isNumberField());
    // This field has a keystroke script as well, so having one is not enough to count as a number
    // field.
    EXPECT_FALSE(form->findFieldByName("plain")->isNumberField());
}
