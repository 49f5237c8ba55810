// Typing into form fields in the launched application: MaxLen on a paste, a keystroke script
// that refuses a character, a validate script that refuses the commit, an unchanged text that
// runs no commit script, and a separator-style-2 number whose commit conversion is stored
// and read by a calculation. Also the date wheel's mode table and the format argument.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "forms/QYLAcroForm.h"
#include "forms/QYLFormField.h"
#include "forms/QYLFormJavaScriptEngine.h"
#include "forms/QYLFormWidgets.h"
#include "formscreens/QYLFormInteractive.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/QYLLocalized.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/QYLTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QTest>

namespace {

using PdfFixtures::ref;

// Writes a one-page form to the documents folder, opens it from the home screen and works its
// inputs with clicks, key events and clipboard pastes. open() clicks a field by its page height,
// which also ends editing of the field before it, so the order of the opens decides when each
// value is committed. What an input shows is read from the input itself, while field() reads the
// stored value from the document's form. The two plain tests at the end call static script helpers
// and launch nothing.
class FormTypingLaunchTest : public LaunchFixture {
protected:
    void SetUp() override
    {
        LaunchFixture::SetUp();
        // The AF script functions take their message and month texts from this table, so it has to
        // be filled before any field script runs.
        QYLLocalization::loadDefaultTable();
    }
    void TearDown() override
    {
        LaunchFixture::TearDown();
        // The table is process-wide, so an empty one is put back to keep these texts out of later
        // tests.
        QYLLocalization::setTable({});
    }
    // Clicks the field at page height `y` and answers its input.
    QLineEdit *open(QYLPDFPageView *pv, int y)
    {
        // The fields are 24 points high, so y + 12 is the vertical middle, and x 150 lies between
        // their edges at 100 and 300. For y 700 the click lands at (150, 712).
        clickPagePoint(pv, { 150, double(y + 12) });
        QYLPDFDocumentController *viewer = openedViewer();
        QLineEdit *found = nullptr;
        // The previous field's input can still be the active one just after the click, so finding
        // a line edit is not enough: the selected widget's rectangle must also start within 1
        // point of `y`.
        TestSupport::waitFor([&] {
            QYLFormInteractive *f = viewer->formInteractive();
            found = f ? qobject_cast<QLineEdit *>(f->activeTextField()) : nullptr;
            return found && f->selectedWidget() && std::abs(f->selectedWidget()->rect().y() - y) < 1;
        }, 5000);
        return found;
    }
    // Answers null when the document's form is not a QYLAcroForm or the field found is not a text
    // field. The test dereferences the result directly, so it passes only names that writeForm()
    // added.
    QYLFormFieldText *field(QYLPDFPageView *pv, const QString &name)
    {
        auto form = std::dynamic_pointer_cast<QYLAcroForm>(pv->page()->document()->getAcroForm());
        return form ? dynamic_cast<QYLFormFieldText *>(form->findFieldByName(name)) : nullptr;
    }
};

void writeForm()
{
    PdfFixtures::PdfBuilder b;
    const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // The script becomes a PDF literal string, in which parentheses delimit the text. Scripts are
    // therefore passed with escaped ones: `\\(` in the source is `\(` in the file and `(` when the
    // script runs.
    const auto js = [](const QByteArray &script) { return "<< /S /JavaScript /JS (" + script + ") >>"; };
    QList<int> fields;
    // Each field and its single widget are one merged object. The rectangle is left, bottom,
    // right, top, measured from the lower page edge: y 700 gives [100 700 300 724].
    const auto add = [&](const char *name, int y, const QByteArray &more) {
        fields << b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + QByteArray(name) + ") /DA (/Helv 12 Tf 0 g) /Rect [100 " +
                        QByteArray::number(y) + " 300 " + QByteArray::number(y + 24) + "] /F 4 " + more + " >>");
    };
    add("max", 700, "/MaxLen 5");
    // event.change is the text being inserted, so an insertion of exactly "x" is refused and
    // others pass.
    add("key", 650, "/AA << /K " + js("if \\(event.change == \"x\"\\) event.rc = false;") + " >>");
    // The outer /V is the field's value; the /V inside /AA is the validate script, which refuses
    // whatever it is given.
    add("valid", 600, "/V (old) /AA << /V " + js("event.rc = false;") + " >>");
    // Counts the runs made for a commit. The variable does not exist until the first such run, so
    // its absence shows that none took place.
    add("count", 550, "/V (same) /AA << /K " + js("if \\(event.willCommit\\) commits = \\(typeof commits == \"number\" ? commits : 0\\) + 1;") + " >>");
    // The second argument is the separator style: style 2 writes a comma before the decimals.
    add("a", 500, "/AA << /K " + js("AFNumber_Keystroke\\(2,2,0,0,\"\",true\\)") + " /F " + js("AFNumber_Format\\(2,2,0,0,\"\",true\\)") + " >>");
    add("twice", 450, "/AA << /C " + js("event.value = this.getField\\(\"a\"\\).value * 2;") + " >>");
    // Calculation scripts run for the fields listed in the form's /CO array, so this object number
    // is kept for the catalog entry.
    const int twice = fields.last();
    // Flag 4096 marks a multi-line text field, which is edited in a QYLTextView instead of a
    // QLineEdit.
    add("notes", 380, "/Ff 4096 /MaxLen 5");
    add("loop", 340, "/AA << /K " + js("while \\(true\\) {}") + " >>");
    QByteArray list;
    for (int n : fields) list += ref(n) + ' ';
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withExtraEntries("/Annots [" + list + "]") };
    spec.extraCatalogEntries = "/AcroForm << /Fields [" + list + "] /CO [" + ref(twice) + "] /DR << /Font << /Helv " +
                               ref(font) + " >> >> >>";
    EXPECT_TRUE(PdfFixtures::writePdf(QDir(AppPaths::documents()).filePath(QStringLiteral("Typing.pdf")), spec, b));
}

} // namespace

TEST_F(FormTypingLaunchTest, KeystrokesMaxLenValidationAndTheStoredCommitConversion)
{
    writeForm();
    launch();
    ASSERT_TRUE(openFromHome(QStringLiteral("Typing.pdf")));
    QYLPDFPageView *pv = settledPageView(0, true);
    ASSERT_TRUE(pv);
    int changes = 0;
    QYLObserverToken watch(NotificationCenter::defaultCenter().addObserver(QStringLiteral("QYLFormFieldValueChanged"), QVariant(),
                                                                          [&](const QYLNotification &) { ++changes; }));

    // MaxLen 5: a paste to exactly 5 stays, one more character is refused.
    QLineEdit *max = open(pv, 700);
    ASSERT_TRUE(max);
    // A paste arrives as one change of several characters, so the limit has to be applied to the
    // resulting length: 0 + 5 fits, 5 + 1 does not.
    QApplication::clipboard()->setText(QStringLiteral("abcde"));
    max->paste();
    EXPECT_EQ(max->text(), "abcde");
    QApplication::clipboard()->setText(QStringLiteral("f"));
    max->paste();
    EXPECT_EQ(max->text(), "abcde");
    QTest::keyClicks(max, QStringLiteral("g"));
    EXPECT_EQ(max->text(), "abcde");

    // The keystroke script blocks "x" only.
    QLineEdit *key = open(pv, 650);
    ASSERT_TRUE(key);
    // Each character is a keystroke of its own, so refusing the middle one must leave its
    // neighbours: a, then nothing, then b.
    QTest::keyClicks(key, QStringLiteral("axb"));
    EXPECT_EQ(key->text(), "ab");
    EXPECT_EQ(field(pv, "max")->content(), "abcde") << "the first field committed when the second opened";

    // The validate refusal keeps the value and posts nothing.
    QLineEdit *valid = open(pv, 600);
    ASSERT_TRUE(valid);
    // Taken after this field has opened, so the commits of the two earlier fields are already
    // counted and only a change from this one could raise the number.
    const int before = changes;
    QTest::keyClicks(valid, QStringLiteral("new"));
    // Opening the next field ends editing here, and that commit is what runs the validate script.
    QLineEdit *count = open(pv, 550);
    ASSERT_TRUE(count);
    EXPECT_EQ(field(pv, "valid")->content(), "old");
    EXPECT_EQ(changes, before);

    // An unchanged text runs no commit script.
    QLineEdit *a = open(pv, 500);
    ASSERT_TRUE(a);
    auto *engine = field(pv, "count")->jsEngine();
    ASSERT_TRUE(engine);
    // A missing result becomes an empty string and fails the comparison, so a script that could
    // not run does not pass as "undefined".
    EXPECT_EQ(engine->runJS(QStringLiteral("typeof commits")).value_or(QString()), "undefined");

    // "1,5" in a separator-style-2 number field is stored as 1.5; the calculation reads it.
    QTest::keyClicks(a, QStringLiteral("1,5"));
    EXPECT_EQ(a->text(), "1,5");
    QYLFormInteractive *filler = openedViewer()->formInteractive();
    // No other field is opened at this point, so the commit has to be asked for.
    filler->finishFormFilling();
    EXPECT_EQ(field(pv, "a")->content(), "1.5");
    // 1.5 * 2 = 3. The wait allows for a calculation that finishes after the commit has returned.
    ASSERT_TRUE(TestSupport::waitFor([&] { return field(pv, "twice")->content() == "3"; }, 5000)) << field(pv, "twice")->content().toStdString();

    // A multi-line input keeps the first 5 characters.
    clickPagePoint(pv, { 150, 392 });
    QYLTextView *notes = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (notes = qobject_cast<QYLTextView *>(filler->activeTextView())); }, 5000));
    QTest::keyClicks(notes, QStringLiteral("abcdef"));
    EXPECT_EQ(notes->toPlainText(), "abcde");

    // A keystroke script that loops is ended by the watchdog; the character is accepted, as
    // after any script error.
    QLineEdit *loop = open(pv, 340);
    ASSERT_TRUE(loop);
    EXPECT_EQ(field(pv, "notes")->content(), "abcde");
    QTest::keyClicks(loop, QStringLiteral("z"));
    EXPECT_EQ(loop->text(), "z");
    filler->finishFormFilling();
    EXPECT_EQ(field(pv, "loop")->content(), "z");
}

TEST(FormWheelTable, TheWheelModeFollowsTheKeystrokeScript)
{
    using M = QYLFormInteractive::WheelMode;
    // A format with both date and time parts selects the combined wheel, with a 12-hour or a
    // 24-hour clock alike, and a number script selects none.
    const QList<std::pair<QString, M>> cases = {
        { "AFDate_KeystrokeEx(\"mm/dd/yyyy h:MM tt\")", M::DateAndTime },
        { "AFDate_KeystrokeEx(\"mm/dd/yyyy HH:MM\")", M::DateAndTime },
        { "AFDate_KeystrokeEx(\"mm/dd/yyyy\")", M::Date },
        { "AFTime_Keystroke(0)", M::Time },
        { "AFNumber_Keystroke(2,0,0,0,\"\",true)", M::None },
    };
    for (const auto &[script, mode] : cases) EXPECT_EQ(QYLFormInteractive::wheelModeForKeystroke(script), mode) << script.toStdString();
}

TEST(FormWheelTable, AFormatArgumentIsAValueNeverScriptText)
{
    // The default for a missing result converts to 0, which cannot equal the expected 2.
    EXPECT_EQ(QYLFormJavaScriptEngine::formatArgument("AFTime_Format(2)").value_or(QVariant()).toDouble(), 2.0);
    EXPECT_EQ(QYLFormJavaScriptEngine::formatArgument("AFDate_FormatEx(\"d 'de' mmmm\")").value_or(QVariant()).toString(), "d 'de' mmmm");
    EXPECT_EQ(QYLFormJavaScriptEngine::formatArgument("AFDate_FormatEx('mm/dd')").value_or(QVariant()).toString(), "mm/dd");
    // A concatenation is refused as a whole; answering with its first literal, "a", would fail
    // here.
    EXPECT_FALSE(QYLFormJavaScriptEngine::formatArgument("AFDate_FormatEx(\"a\" + app.alert(1) + \"b\")"));
    EXPECT_FALSE(QYLFormJavaScriptEngine::formatArgument("AFDate_FormatEx(x"));
}
