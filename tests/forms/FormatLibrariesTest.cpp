// The formatting functions that form fields call (numbers, percentages, dates, times, zip and
// phone numbers, ranges, simple calculations, util), each run as the script of a real form
// field through the form's script engine, with the application's message texts. Dates are in
// the process time zone, set before each engine is made.
#include "FormFixtures.h"
#include "FormTestSupport.h"
#include "forms/QYLFormJavaScriptEngine.h"
#include "forms/QYLJSText.h"
#include "model/QYLPDFDocument.h"
#include "platform/NotificationCenter.h"
#include "platform/QYLLocalized.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QTimeZone>
#include <ctime>

using namespace FormTest;
using PdfFixtures::ref;

namespace {

// The process time zone for the engines made while it lives; the previous one comes back after.
class TimeZone {
public:
    // The initialisers save the old state before the body overwrites it.
    explicit TimeZone(const char *zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // The C library may keep the zone it read earlier; tzset() makes it read TZ again.
        tzset();
    }
    // Puts back exactly what was there, including the case of no TZ at all. Objects of this class
    // have to end in the reverse order of their creation, which scopes ensure, or an inner zone
    // would be restored last.
    ~TimeZone()
    {
        if (m_had) qputenv("TZ", m_old);
        else qunsetenv("TZ");
        tzset();
    }

private:
    // An unset TZ and one set to empty text both leave m_old empty; this flag keeps them apart.
    bool m_had;
    QByteArray m_old;
};

// A text field's dictionary with scripts by trigger ("F" format, "K" keystroke, "V" validate,
// "C" calculate).
QVariantMap textField(const QString &fieldName, const QString &value, const QMap<QString, QString> &scripts = {})
{
    // The dictionary has no /Subtype and no rectangle, since these tests look at values and
    // scripts and not at placement.
    QVariantMap d { { "FT", name("Tx") }, { "T", fieldName } };
    // A null value leaves /V out, while an empty but non-null text such as "" is written as an
    // empty value.
    if (!value.isNull()) d.insert("V", value);
    QVariantMap aa;
    for (auto it = scripts.begin(); it != scripts.end(); ++it)
        aa.insert(it.key(), QVariantMap { { "S", name("JavaScript") }, { "JS", it.value() } });
    // Without scripts the field gets no /AA at all, not an empty one.
    if (!aa.isEmpty()) d.insert("AA", aa);
    return d;
}

// `format` with each "%s" replaced by the next argument, as util.printf does with the range texts.
QString printfText(QString format, const QStringList &args)
{
    // Each argument takes the first "%s" still left, so the order of the list is the order in the
    // text: "0" then "100" fill the lower and the upper bound. The format needs at least as many
    // "%s" as there are arguments.
    for (const QString &a : args) format.replace(format.indexOf(QLatin1String("%s")), 2, a);
    return format;
}

// Runs scripts on forms built in memory. makeForm() turns dictionaries from textField() into a
// form, field() finds a field in it, and from there a test reads formattedContent(), sends an edit
// through keystroke() or typed(), or evaluates free script text with run(). Refusals may leave an
// alert in a list shared by the whole process, which the tests compare with the localized texts.
class FormatLibrariesTest : public FormTestBase {
protected:
    void SetUp() override
    {
        FormTestBase::SetUp();
        // The expected alerts are built from the same table with QYLLocalized(). As an assert in
        // SetUp, a failed load keeps the test body from running.
        ASSERT_TRUE(QYLLocalization::loadDefaultTable());
        // The list is static, so alerts from an earlier test would otherwise be counted in this
        // one.
        QYLFormJavaScriptEngine::clearRecordedAlerts();
    }
    void TearDown() override
    {
        // Empties the table again so that tests after this one do not depend on it, and does so
        // before the base class takes its own part down.
        QYLLocalization::setTable({});
        FormTestBase::TearDown();
    }

    // A form of the fields, numbered from 1 in the order given.
    std::shared_ptr<QYLAcroForm> makeForm(const QList<QVariantMap> &fields, QVariantMap extra = {})
    {
        QList<QYLIndirectObjectPtr> roots;
        for (const QVariantMap &f : fields) roots << object(int(roots.size()) + 1, f);
        return formOf(roots, extra);
    }
    // Gives null for an unknown name and for a field that is not a text field.
    static QYLFormFieldText *field(const std::shared_ptr<QYLAcroForm> &form, const QString &fieldName)
    {
        return dynamic_cast<QYLFormFieldText *>(form->findFieldByName(fieldName));
    }

    // The tests fill this by position: value, change, selection start, selection end, commit,
    // silence. A commit is therefore written as { "12.", "", -1, -1, true }.
    struct Edit {
        QString value;    // the text before the edit (on commit: the new text)
        QString change;   // the typed text
        // Positions in value. Equal numbers are a caret; otherwise the characters from selStart up
        // to, but not including, selEnd are replaced. "1x3" with 1, 2 and the change "2" gives
        // "123".
        int selStart = -1, selEnd = -1;
        bool commit = false;
        // Stops the alert and not the refusal.
        bool silence = false;
    };
    // The event as the script left it, copied out because the engine's event is used again for the
    // next edit.
    struct Outcome {
        // False when the script refused the edit.
        bool rc = true;
        QString value, change;
        // True when the script wrote a new value, as a commit with a decimal comma does.
        bool valueChanged = false;
    };
    // One keystroke (or the commit) as the form filler runs it: the event begun on the field,
    // the edit's value, change and selection, then the field's keystroke script.
    static Outcome keystroke(QYLFormFieldText *f, const Edit &edit, const QString &script = QString())
    {
        // This is the engine's current event, the one scripts see as "event". It has to be filled
        // completely for each edit, or settings of the previous one would carry over.
        QYLJSEvent *event = f->jsEngine()->currentEvent();
        event->beginEventWithTarget(f);
        event->setValue(edit.value);
        // Cleared after the setValue() above, so that a true result can come from the script
        // alone.
        event->setValueChanged(false);
        event->setChange(edit.change);
        // A commit has no selection, so -1 is set whatever the edit says.
        event->setSelStart(edit.commit ? -1 : edit.selStart);
        event->setSelEnd(edit.commit ? -1 : edit.selEnd);
        event->setWillCommit(edit.commit);
        event->setSilenceErrors(edit.silence);
        // A null script means the field's own keystroke script. The range test passes the validate
        // script instead, which runs on the same kind of event.
        f->jsEngine()->runJS(script.isNull() ? f->keyStrokeJS() : script);
        // Read before commitEvent() closes the event.
        Outcome out { event->rc(), event->value().toString(), event->change(), event->valueChanged() };
        event->commitEvent();
        return out;
    }
    // Typing `text` one character at a time at the end of the field's text, as the filler
    // does; each accepted change (possibly widened by the script) is appended.
    static QString typed(QYLFormFieldText *f, const QString &text)
    {
        QString value;
        for (const QChar c : text) {
            // Start and end are both the current length: a caret behind the last character, with
            // nothing selected.
            const Outcome o = keystroke(f, { value, QString(c), int(value.size()), int(value.size()) });
            // Appends the script's change and not the typed character, because a mask may add its
            // literals: with "999-9999", typing "5551" gives "555-1". A refused character is
            // skipped and typing goes on.
            if (o.rc) value += o.change;
        }
        return value;
    }
    static QString run(const std::shared_ptr<QYLAcroForm> &form, const QString &script)
    {
        // A script that ends by throwing yields no value. The marker keeps that apart from an
        // empty result and from the text "null", both of which are expected results elsewhere.
        return form->jsEngine()->runJS(script).value_or(QStringLiteral("<thrown>"));
    }
};

// The AF library loads inside one guard: an error while it loads goes to console.println and
// leaves what was defined before it; the loading itself does not throw.
TEST(FormatLibrariesLoading, AnErrorWhileAFormLoadsGoesToTheConsole)
{
    QJSEngine engine;
    engine.evaluate(QStringLiteral("var logged = [];"
                                   "var console = { println: function (m) { logged.push(String(m)); } };"
                                   "var EScriptString = { get: function (k) {"
                                   "    if (k === 'IDS_INVALID_MONTH') throw 'no strings'; return k; } };"));
    const QJSValue loaded = engine.evaluate(QYLJSText::AFormJS());
    // An exception that left the library would make evaluate() return an error value.
    EXPECT_FALSE(loaded.isError()) << loaded.toString().toStdString();
    EXPECT_EQ(engine.evaluate(QStringLiteral("logged.join('|')")).toString(), "AForm: no strings");
    // The three names show where loading stopped: the first was set before the failing lookup, the
    // other two come later and never got defined. typeof is used because it gives "undefined" for
    // a missing name instead of throwing.
    EXPECT_EQ(engine.evaluate(QStringLiteral("typeof IDS_INVALID_DATE2 + ' ' + typeof IDS_AM + ' ' + typeof AFNumber_Format")).toString(),
              "string undefined undefined");

    // A fresh engine, since the first one still holds the half-loaded globals. Here the lookup
    // returns its own key and never throws.
    QJSEngine whole;
    whole.evaluate(QStringLiteral("var logged = []; var console = { println: function (m) { logged.push(String(m)); } };"
                                  "var EScriptString = { get: function (k) { return k; } };"));
    whole.evaluate(QYLJSText::AFormJS());
    EXPECT_EQ(whole.evaluate(QStringLiteral("logged.length + ' ' + typeof AFDateStringFromMiniseconds")).toString(), "0 function")
        << "the whole library loads without an error";
}

// Each row: a format script on a field holding the value, and the text the field shows.
struct FormatRow {
    // Runs as the field's "F" script.
    const char *script;
    // Read as UTF-8, like the other two columns, because of the euro signs.
    const char *value;
    // Empty where the value does not fit the format: such a value is shown as nothing, not as the
    // raw text.
    const char *shown;
};

// For AFNumber_Format the rows show the arguments at work. The first is the number of decimals.
// The second picks the separators, so 1234.5 becomes 1,234.50 with 0, 1234.50 with 1, 1.234,50
// with 2, 1234,50 with 3 and 1'234.50 with 4. The third is the negative style: 0 keeps the minus,
// 1 drops it, 2 and 3 use parentheses. The last two are the currency text and whether it goes in
// front. Percentages multiply by 100: 0.125 gives 12.5%. A "yyyy" format refuses a two-digit year,
// "yy" takes it.
const FormatRow kFormatRows[] = {
    { "AFNumber_Format(2,0,0,0,\"$\",true)", "-1234.5", "-$1,234.50" },
    { "AFNumber_Format(2,0,2,0,\"$\",true)", "-1234.5", "($1,234.50)" },
    { "AFNumber_Format(2,0,1,0,\"\",true)", "-5", "5.00" },
    { "AFNumber_Format(2,0,3,0,\"\",true)", "-5", "(5.00)" },
    { "AFNumber_Format(2,0,3,0,\"\",true)", "5", "5.00" },
    { "AFNumber_Format(2,1,0,0,\"\",true)", "1234.5", "1234.50" },
    { "AFNumber_Format(2,2,0,0,\"\",true)", "1234.5", "1.234,50" },
    { "AFNumber_Format(2,3,0,0,\"\",true)", "1234.5", "1234,50" },
    { "AFNumber_Format(2,4,0,0,\"\",true)", "1234.5", "1'234.50" },
    { "AFNumber_Format(0,0,0,0,\" €\",false)", "1234567", "1,234,567 €" },
    { "AFNumber_Format(2,0,0,0,\" €\",false)", "-3", "-3.00 €" },
    { "AFNumber_Format(2,0,0,0,\"\",true)", "abc", "" },
    { "AFNumber_Format(2,0,0,0,\"\",true)", "007", "7.00" },
    { "AFPercent_Format(1,1)", "0.125", "12.5%" },
    { "AFPercent_Format(0,0,true)", "0.5", "%50" },
    { "AFPercent_Format(0,0)", "x", "" },
    { "AFSpecial_Format(0)", "1234567", "12345" },
    { "AFSpecial_Format(1)", "123456789", "12345-6789" },
    { "AFSpecial_Format(3)", "123456789", "123-45-6789" },
    { "AFSpecial_Format(2)", "5551234567", "(555) 123-4567" },
    { "AFSpecial_Format(2)", "5551234", "555-1234" },
    { "AFDate_FormatEx(\"mm/dd/yyyy\")", "3/4/2012", "03/04/2012" },
    { "AFDate_FormatEx(\"mm/dd/yyyy\")", "3/4/12", "" },
    { "AFDate_FormatEx(\"mm/dd/yyyy\")", "3/4", "" },
    { "AFDate_FormatEx(\"mm/dd/yyyy\")", "2/30/2012", "" },
    { "AFDate_FormatEx(\"mm/dd/yyyy\")", "2/29/2012", "02/29/2012" },
    { "AFDate_FormatEx(\"mm/dd/yyyy\")", "3/4/10000", "" },
    { "AFDate_FormatEx(\"mm/dd/yy\")", "3/4/12", "03/04/12" },
    { "AFDate_FormatEx(\"mmmm d, yyyy\")", "3/4/2012", "March 4, 2012" },
    { "AFDate_FormatEx(\"d-mmm-yy\")", "25/12/2020", "25-Dec-20" },
    { "AFDate_FormatEx(\"d-mmm-yy\")", "12/25/2020", "" },
    { "AFDate_FormatEx(\"yy-mm-dd\")", "49-1-2", "49-01-02" },
    { "AFDate_Format(12)", "3/4/12 1:05 pm", "3/4/12 1:05 pm" },
    { "AFDate_Format(13)", "3/4/12 1:05 pm", "3/4/12 13:05" },
    { "AFDate_FormatEx(\"mm/dd/yyyy\")", "", "" },
    { "AFTime_Format(0)", "1:05 pm", "13:05" },
    { "AFTime_Format(1)", "13:05", "1:05 pm" },
    { "AFTime_Format(3)", "13:05:09", "1:05:09 pm" },
    { "AFTime_Format(1)", "25:00", "" },
    { "AFTime_Format(0)", "11:00 pm", "23:00" },
    { "AFTime_Format(0)", "12:30 pm", "12:30" },
    // "12 am" is midnight: the hour of a morning time reads 12 less from 12 on.
    { "AFTime_Format(0)", "12:30 am", "00:30" },
    { "AFTime_Format(1)", "12:30 am", "12:30 am" },
    { "AFTime_Format(0)", "11 pm", "" },
    { "AFTime_FormatEx(\"HH:MM:ss\")", "7:08:09", "07:08:09" },
};

// Each row: a call made directly in the form's engine, and its result as text.
struct CallRow {
    const char *call;
    // The result after conversion to text, so a boolean appears as "true".
    const char *result;
};

// In "[%*d][%-*d][%*2$d]" a star takes its width from the arguments: 4 and 7 give "   7", 3 and 8
// give "8  ", and *2$ goes back to the second argument, 7, as the width for 9. The two apply()
// rows test the number of arguments: joining an array of 48 gives 47 times "x,", which splits into
// 48 values and still formats, while 49 values give empty text.
const CallRow kCallRows[] = {
    { "util.printf(\"%,2.2f\", 1234.5)", "1.234,50" },
    { "util.printf(\"%05d\", 42)", "00042" },
    { "util.printf(\"%#x\", 255)", "0XFF" },
    { "util.printf(\"%'*5s\", \"ab\")", "***ab" },
    { "util.printf(\"%-5s|\", \"ab\")", "ab   |" },
    { "util.printf(\"%1$s %1$s\", \"a\")", "a a" },
    { "util.printf(\"%q\")", "%q" },
    { "util.printf(\"%%d of %d\", 3)", "%d of 3" },
    { "util.printf(\"%,0d|%+.1f|% d|%x|%.3s\", 1234567, 2.25, 5, -1, \"abcdef\")", "1,234,567|+2.3| 5|FFFFFFFF|abc" },
    { "util.printf(\"[%*d][%-*d][%*2$d]\", 4, 7, 3, 8, 9)", "[   7][8  ][      9]" },
    { "util.printf(\"%*d\", Infinity, 1)", "" },
    { "util.printf.apply(null, [\"%s\"].concat(new Array(48).join(\"x,\").split(\",\")))", "x" },
    { "util.printf.apply(null, [\"%s\"].concat(new Array(49).join(\"x,\").split(\",\")))", "" },
    { "util.printd(0, new Date(2012, 2, 4, 15, 7, 9))", "D:20120304150709" },
    { "util.printd(1, new Date(2012, 2, 4, 15, 7, 9))", "2012.03.04 15:07:09" },
    { "util.printd(2, new Date(2012, 2, 4, 15, 7, 9))", "3/4/12 3:07:09 pm" },
    { "util.printd(\"dddd, mmm d\", new Date(2012, 2, 4, 15, 7, 9))", "Sunday, Mar 4" },
    { "util.printd(\"ddd mmmm \\\\d\\\\d t\", new Date(2012, 2, 4, 15, 7, 9))", "Sun March dd p" },
    { "util.printd(\"yyy\", new Date(2012, 2, 4, 15, 7, 9))", "" },
    { "util.printd(\"Value: \", new Date(2012, 2, 4))", "Value: " },
    { "util.printd(3, new Date(2012, 2, 4))", "" },
    { "util.printd(\"mm\", \"3/4/2012\")", "" },
    { "util.printd(\"h:MM tt\", new Date(2012, 2, 4, 12, 0))", "12:00 pm" },
    { "util.printd(\"h:MM tt\", new Date(2012, 2, 4, 0, 0))", "12:00 am" },
    // An invalid date gives empty text, not "NaN" tokens.
    { "util.printd(\"mm\", new Date(NaN))", "" },
    { "util.printx(\"(999) 999-9999\", 5551234567)", "(555) 123-4567" },
    { "util.printx(\">?<*\", \"hELLO\")", "Hello" },
    { "util.printx(\"AAA-999\", \"ab1cd234\")", "abc-234" },
    { "util.printx(\">X=X<X\", \"a-bC\")", "Abc" },
    { "util.printx(\"999\")", "" },
    { "util.printd(\"yyyy-mm-dd HH:MM\", util.scand(\"mm/dd/yyyy\", \"March 4, 2012 3:07 pm\"))", "2012-03-04 15:07" },
    { "util.printd(\"yyyy-mm-dd\", util.scand(\"mm/dd/yyyy\", \"3/4/2012\"))", "2012-03-04" },
    { "util.scand(\"mm/dd/yyyy\", \"no date\") === null", "true" },
    // Red for negative values needs a target; without one the number is still formatted.
    { "event.value = \"-5\"; AFNumber_Format(2,0,3,0,\"\",true); event.value", "(5.00)" },
    { "lpad(7, 3) + search(\"abcabc\", \"ca\") + isNullOrUndefined(null) + isNullOrUndefined(0)", "0072truefalse" },
};

} // namespace

TEST_F(FormatLibrariesTest, FormatScriptsOfFieldsShowTheWellKnownTexts)
{
    // Has to come before makeForm(), because an engine keeps to the zone it was made in.
    TimeZone zone("UTC");
    QList<QVariantMap> fields;
    int i = 0;
    for (const FormatRow &row : kFormatRows)
        fields << textField(QStringLiteral("f%1").arg(i++), QString::fromUtf8(row.value), { { "F", QString::fromUtf8(row.script) } });
    const auto form = makeForm(fields);
    // Counts again from 0, so that row and field name match as they did when the fields were made.
    i = 0;
    for (const FormatRow &row : kFormatRows) {
        QYLFormFieldText *f = field(form, QStringLiteral("f%1").arg(i++));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->formattedContent(), QString::fromUtf8(row.shown)) << row.script << " on \"" << row.value << "\"";
    }
}

TEST_F(FormatLibrariesTest, UtilCallsGiveTheWellKnownResults)
{
    TimeZone zone("UTC");
    // The field is there to give the form an engine; the calls do not use it.
    const auto form = makeForm({ textField("f", "x") });
    for (const CallRow &row : kCallRows) EXPECT_EQ(run(form, QString::fromUtf8(row.call)), QString::fromUtf8(row.result)) << row.call;
}

// Huge widths and precisions, which would allocate their padding on every keystroke, end the
// run at once as thrown: the field keeps its value.
TEST_F(FormatLibrariesTest, HugeWidthsEndTheRunAndTheFieldKeepsItsValue)
{
    // Covers the ways a size gets in: a width in the format, a precision, a width passed as an
    // argument, sprintf called directly, and lpad. 10001 is one above the largest width that still
    // works.
    const QString hostile[] = {
        "event.value = util.printf(\"%1000000000d\", 1)",
        "event.value = util.printf(\"%.1000000000f\", 1)",
        "event.value = util.printf(\"%*s\", 1e9, \"a\")",
        "event.value = sprintf(\"%10001s\", \"a\")",
        "event.value = lpad(1, 1e9)",
    };
    QList<QVariantMap> fields;
    int i = 0;
    for (const QString &script : hostile) fields << textField(QStringLiteral("h%1").arg(i++), "42", { { "F", script } });
    // Returns the length instead of the padded text, which keeps the expected value short.
    fields << textField("ok", "42", { { "F", "event.value = util.printf(\"%10000d\", 1).length" } });
    const auto form = makeForm(fields);
    // After the loop above, i is the number of scripts in the list.
    for (int k = 0; k < i; ++k) {
        EXPECT_EQ(field(form, QStringLiteral("h%1").arg(k))->formattedContent(), "42") << hostile[k].toStdString();
        // The field's 42 alone would not tell a thrown run from one that gave the old value back;
        // the missing result does.
        EXPECT_FALSE(form->jsEngine()->runJS(hostile[k]).has_value()) << hostile[k].toStdString();
    }
    EXPECT_EQ(field(form, "ok")->formattedContent(), "10000") << "the limit itself still formats";
}

// Long date texts that no reader takes are refused at once: none of the readers' expressions
// goes over the text more than a few times.
TEST_F(FormatLibrariesTest, LongDateTextsAreUnreadableAtOnce)
{
    // Starts as a readable date with a zone, followed by 100000 parentheses that are never closed,
    // so a reader can fail only after going far into the text.
    const QString zoneText = QStringLiteral("Sun Mar 4 15:07:09 2012 GMT") + QString(100000, QLatin1Char('('));
    // 100000 characters of number and colon, which look like the start of a time again and again.
    const QString numbers = QStringLiteral("1:").repeated(50000);
    // The third field wraps the result in String(), so that a null from util.scand() shows as
    // "null" and can be told from empty text.
    const auto form = makeForm({ textField("zone", zoneText, { { "F", "AFDate_FormatEx(\"mm/dd/yyyy\")" } }),
                                 textField("nums", numbers, { { "F", "AFDate_FormatEx(\"mm/dd/yyyy\")" } }),
                                 textField("scan", numbers, { { "F", "event.value = String(util.scand(\"\", event.value))" } }) });
    EXPECT_EQ(field(form, "zone")->formattedContent(), "");
    EXPECT_EQ(field(form, "nums")->formattedContent(), "");
    EXPECT_EQ(field(form, "scan")->formattedContent(), "null");
}

TEST_F(FormatLibrariesTest, NumberKeystrokesWhileTypingAndOnCommit)
{
    // Three number styles side by side: "n" with a decimal point, "c" with a decimal comma and "p"
    // for percentages.
    const auto form = makeForm({ textField("n", "", { { "K", "AFNumber_Keystroke(2,0,0,0,\"\",true)" } }),
                                 textField("c", "", { { "K", "AFNumber_Keystroke(2,2,0,0,\"\",true)" } }),
                                 textField("p", "", { { "K", "AFPercent_Keystroke(1,0)" } }) });
    QYLFormFieldText *n = field(form, "n");
    ASSERT_TRUE(n);
    // The number refusal names the field in brackets after the message.
    const QString refusal = QYLLocalized("IDS_INVALID_VALUE") + QStringLiteral(" [n]");

    EXPECT_FALSE(keystroke(n, { "12", "a", 2, 2 }).rc) << "12a";
    EXPECT_FALSE(keystroke(n, { "1.2", ".3", 3, 3 }).rc) << "1.2.3";
    EXPECT_TRUE(keystroke(n, { "-1", ".5", 2, 2 }).rc) << "-1.5";
    EXPECT_TRUE(keystroke(n, { "1x3", "2", 1, 2 }).rc) << "the selection is replaced: 123";
    // The "a" and the second point are refused one at a time, and the rest goes in: "-", "1", ".",
    // "5", "0".
    EXPECT_EQ(typed(n, "-1a.5.0"), "-1.50");
    EXPECT_TRUE(QYLFormJavaScriptEngine::recordedAlerts().isEmpty()) << "typing beeps, it does not alert";

    // A commit is stricter than typing, but a point on either end is fine as long as there is a
    // digit. The point alone fails below.
    EXPECT_TRUE(keystroke(n, { "12.", "", -1, -1, true }).rc);
    EXPECT_TRUE(keystroke(n, { ".5", "", -1, -1, true }).rc);
    EXPECT_FALSE(keystroke(n, { ".", "", -1, -1, true }).rc);
    // One alert in total, from the point alone; the refused keystrokes further up have added none.
    EXPECT_EQ(QYLFormJavaScriptEngine::recordedAlerts(), QStringList { refusal });

    QYLFormJavaScriptEngine::clearRecordedAlerts();
    // The last true is the silence flag, which is why the list stays empty afterwards.
    EXPECT_FALSE(keystroke(n, { "1.2.3", "", -1, -1, true, true }).rc) << "silenced errors still refuse";
    EXPECT_TRUE(QYLFormJavaScriptEngine::recordedAlerts().isEmpty());

    // With a comma as decimal mark the committed value becomes the number.
    const Outcome comma = keystroke(field(form, "c"), { "1,5", "", -1, -1, true });
    EXPECT_TRUE(comma.rc);
    EXPECT_TRUE(comma.valueChanged);
    // Scripts calculate with a point, so "1,5" is stored as "1.5" and the change is reported.
    EXPECT_EQ(comma.value, "1.5");
    EXPECT_FALSE(keystroke(field(form, "c"), { "1", ".", 1, 1 }).rc) << "a point while typing with style 2";
    // The percent sign is refused; it belongs to the shown text and not to the value.
    EXPECT_EQ(typed(field(form, "p"), "12.5%"), "12.5");

    // A long text that does not fit is refused at once, whatever its length.
    const QString digits(200000, QLatin1Char('1'));
    // The letter comes after 200000 digits that do fit, so the mismatch shows up at the very end,
    // where an expression that tries shorter matches again would take longest.
    EXPECT_FALSE(keystroke(n, { digits, "a", int(digits.size()), int(digits.size()) }).rc);
    EXPECT_FALSE(keystroke(field(form, "c"), { digits, "a", int(digits.size()), int(digits.size()) }).rc);
    // The same length with a fitting digit is accepted, so the refusals above are about the letter
    // and not about the length.
    EXPECT_TRUE(keystroke(n, { digits, "5", int(digits.size()), int(digits.size()) }).rc);
}

// A point alone reaches scripts as text: read as the number 0 it would pass every number check.
TEST_F(FormatLibrariesTest, APointAloneIsNoNumber)
{
    // The point has to fail while "12." and ".5" pass: one digit on either side is enough.
    EXPECT_FALSE(QYLIsNumericString(QStringLiteral(".")));
    for (const char *numeric : { "12.", ".5", "0", "0.5" }) EXPECT_TRUE(QYLIsNumericString(QString::fromLatin1(numeric))) << numeric;
    // The script reports the type it was given, which shows how the engine handed the value over.
    const auto form = makeForm({ textField("n", ".", { { "F", "event.value = typeof event.value + ':' + event.value" } }) });
    EXPECT_EQ(field(form, "n")->formattedContent(), "string:.");
}

TEST_F(FormatLibrariesTest, SpecialKeystrokesAndMasks)
{
    // The number passed to AFSpecial_Keystroke selects the kind: 0 for a five-digit zip code, 1
    // for zip plus four, 2 for phone and 3 for social security numbers. AFSpecial_KeystrokeEx
    // takes a mask of its own, where 9 stands for a digit.
    const auto form = makeForm({ textField("zip", "", { { "K", "AFSpecial_Keystroke(0)" } }),
                                 textField("zip4", "", { { "K", "AFSpecial_Keystroke(1)" } }),
                                 textField("phone", "", { { "K", "AFSpecial_Keystroke(2)" } }),
                                 textField("ssn", "", { { "K", "AFSpecial_Keystroke(3)" } }),
                                 textField("local", "", { { "K", "AFSpecial_KeystrokeEx(\"999-9999\")" } }) });
    QYLFormFieldText *zip = field(form, "zip");
    EXPECT_EQ(typed(zip, "123456"), "12345") << "a sixth digit is refused";
    // The same four digits are fine while typing, as typed() above passed through them; a commit
    // needs the complete text.
    EXPECT_FALSE(keystroke(zip, { "1234", "", -1, -1, true }).rc) << "four digits on commit";
    EXPECT_TRUE(keystroke(zip, { "12345", "", -1, -1, true }).rc);
    EXPECT_TRUE(keystroke(field(form, "zip4"), { "12345-6789", "", -1, -1, true }).rc);
    EXPECT_FALSE(keystroke(field(form, "zip4"), { "12345-678", "", -1, -1, true }).rc);

    QYLFormFieldText *phone = field(form, "phone");
    EXPECT_EQ(typed(phone, "(555) 123-4567x"), "(555) 123-4567");
    // Accepted shapes are the area code with parentheses or dashes, a local number, and an
    // international one starting with 011.
    for (const char *ok : { "(555) 123-4567", "555-123-4567", "555 1234", "011 44 20 7946 0958" })
        EXPECT_TRUE(keystroke(phone, { ok, "", -1, -1, true }).rc) << ok;
    // One digit too many, a parenthesis left open, and too few digits.
    for (const char *bad : { "555-12345", "(555 123-4567", "12" })
        EXPECT_FALSE(keystroke(phone, { bad, "", -1, -1, true }).rc) << bad;
    // The tenth digit is dropped, since the pattern is full after nine.
    EXPECT_EQ(typed(field(form, "ssn"), "123-45-67890"), "123-45-6789");
    EXPECT_FALSE(keystroke(field(form, "ssn"), { "123-45-678", "", -1, -1, true }).rc);

    // The mask's literal characters come in by themselves.
    QYLFormFieldText *local = field(form, "local");
    EXPECT_EQ(typed(local, "5551"), "555-1");
    EXPECT_EQ(typed(local, "555-12a34567"), "555-1234") << "a typed literal is taken, a letter and a ninth digit are not";
    // Earlier commits in this test were refused and left alerts behind.
    QYLFormJavaScriptEngine::clearRecordedAlerts();
    EXPECT_FALSE(keystroke(local, { "555-12", "", -1, -1, true }).rc);
    // For a mask the alert quotes the mask, where the number alert names the field.
    EXPECT_EQ(QYLFormJavaScriptEngine::recordedAlerts(), QStringList { QYLLocalized("IDS_INVALID_VALUE") + " = \"999-9999\"" });
    EXPECT_TRUE(keystroke(local, { "555-1234", "", -1, -1, true }).rc);
}

TEST_F(FormatLibrariesTest, DateAndTimeKeystrokesRefuseOnCommitOnly)
{
    // The first field gives its format as text; the other two pick one by number.
    const auto form = makeForm({ textField("d", "", { { "K", "AFDate_KeystrokeEx(\"mm/dd/yyyy\")" } }),
                                 textField("old", "", { { "K", "AFDate_Keystroke(2)" } }),
                                 textField("t", "", { { "K", "AFTime_Keystroke(0)" } }) });
    QYLFormFieldText *d = field(form, "d");
    EXPECT_TRUE(keystroke(d, { "3/4/1", "x", 5, 5 }).rc) << "typing is free";
    EXPECT_TRUE(keystroke(d, { "3/4/2012", "", -1, -1, true }).rc);
    // An empty text has to pass, or a date once entered could not be cleared.
    EXPECT_TRUE(keystroke(d, { "", "", -1, -1, true }).rc) << "empty";
    EXPECT_FALSE(keystroke(d, { "3/4/12", "", -1, -1, true }).rc);
    // This is the test's first refusal, so the list holds exactly one alert. It names the field
    // and the format that was expected.
    EXPECT_EQ(QYLFormJavaScriptEngine::recordedAlerts(),
              QStringList { QYLLocalized("IDS_INVALID_DATE") + " [d] " + QYLLocalized("IDS_INVALID_DATE2") + " mm/dd/yyyy" });
    // Format 2 has a two-digit year, so the text that "mm/dd/yyyy" refused above is accepted here.
    EXPECT_TRUE(keystroke(field(form, "old"), { "3/4/12", "", -1, -1, true }).rc);
    // Month 13 does not exist, and the text is not read as day first instead.
    EXPECT_FALSE(keystroke(field(form, "old"), { "13/4/12", "", -1, -1, true }).rc);
    EXPECT_FALSE(keystroke(field(form, "t"), { "25:00", "", -1, -1, true }).rc);
    EXPECT_TRUE(keystroke(field(form, "t"), { "12:30 am", "", -1, -1, true }).rc);
}

TEST_F(FormatLibrariesTest, DateTextsReadThroughTheFormat)
{
    TimeZone zone("UTC");
    const auto form = makeForm({ textField("f", "x") });
    QYLFormJavaScriptEngine *engine = form->jsEngine();
    // Builds the expected value from local time, which is UTC here because of the zone object
    // above. It is text because the engine's function returns text.
    const auto ms = [](int y, int m, int d, int h = 0, int min = 0) {
        return QString::number(QDateTime(QDate(y, m, d), QTime(h, min)).toMSecsSinceEpoch());
    };
    // Two-digit years: 0 to 49 in this century, 50 to 99 in the last.
    EXPECT_EQ(engine->javascriptMinisecondsDateWithFormat("mm/dd/yy", "3/4/49"), ms(2049, 3, 4));
    EXPECT_EQ(engine->javascriptMinisecondsDateWithFormat("mm/dd/yy", "3/4/50"), ms(1950, 3, 4));
    // The format arrives with quotation marks around it and describes a time only, while the text
    // has a full date in front; the date and the time are both read.
    EXPECT_EQ(engine->javascriptMinisecondsDateWithFormat("\"h:MM tt\"", "3/3/2000 1:05 pm"), ms(2000, 3, 3, 13, 5));
    EXPECT_EQ(run(form, "AFDateStringToMiniseconds(\"mm/dd/yyyy\", \"3/4/10000\")"), "null") << "a year above 9999";
    // Two numbers are not enough when the format asks for a year. The null appears as "null"
    // because run() returns text.
    EXPECT_EQ(run(form, "AFDateStringToMiniseconds(\"mm/dd/yyyy\", \"3/4\")"), "null") << "two numbers";
    // The opposite direction: five past midnight is hour 0 and shows as 12 am.
    EXPECT_EQ(engine->javascriptDateWithFormat("mmmm d, yyyy h:MM tt", QDateTime(QDate(2012, 3, 4), QTime(0, 5))),
              "March 4, 2012 12:05 am");

    // Texts that depend on today: the expectation comes from the clock.
    const QDate before = QDate::currentDate();
    // An empty text means today at noon, while the word "today" on the next line means midnight.
    const QString noon = run(form, "AFDateStringToMiniseconds(\"mm/dd/yyyy\", \"\")");
    const QString midnight = run(form, "Date.parse(\"today\").getTime()");
    const QString tomorrow = run(form, "util.scand(\"mm/dd/yyyy\", \"tomorrow\").getTime()");
    // The date is taken before and after the calls, and either may match, so a run that passes
    // midnight does not fail.
    const QDate after = QDate::currentDate();
    const auto at = [](const QDate &day, int hour) { return QString::number(QDateTime(day, QTime(hour, 0)).toMSecsSinceEpoch()); };
    EXPECT_TRUE(noon == at(before, 12) || noon == at(after, 12)) << noon.toStdString();
    EXPECT_TRUE(midnight == at(before, 0) || midnight == at(after, 0)) << midnight.toStdString();
    EXPECT_TRUE(tomorrow == at(before.addDays(1), 0) || tomorrow == at(after.addDays(1), 0)) << tomorrow.toStdString();
    // With an empty format the same two numbers are read as month and day, and the current year is
    // added.
    EXPECT_EQ(run(form, "util.printd(\"mm/dd/yyyy\", util.scand(\"\", \"3/4\"))"),
              QStringLiteral("03/04/%1").arg(QDate::currentDate().year()));
}

// In a zone with daylight saving the dates are local: winter and summer differ by an hour from
// UTC, and date text with its zone ("GMT+0200", "GMT-0400") is read at its own offset.
TEST_F(FormatLibrariesTest, DatesFollowTheProcessTimeZoneWithDaylightSaving)
{
    // This zone is five hours behind UTC in winter and four in summer.
    TimeZone zone("America/New_York");
    // 18:00 at two hours ahead is 16:00 UTC, which is 12:00 in New York in July. The next field
    // gives the same moment with the local offset and the year after the time. The third is on the
    // morning the clocks went from 2:00 to 3:00, and 3:30 must not shift by the skipped hour.
    const auto form = makeForm({ textField("east", "Sun Jul 15 2012 18:00:00 GMT+0200", { { "F", "AFDate_FormatEx(\"mm/dd/yyyy HH:MM\")" } }),
                                 textField("west", "Sun Jul 15 12:00:00 2012 GMT-0400", { { "F", "AFDate_FormatEx(\"mm/dd/yyyy HH:MM\")" } }),
                                 textField("spring", "3/11/2012 3:30", { { "F", "AFDate_FormatEx(\"mm/dd/yyyy HH:MM\")" } }) });
    QYLFormJavaScriptEngine *engine = form->jsEngine();
    // Local midnight on 15 January is 05:00 UTC, and on 15 July 04:00 UTC. A fixed offset would
    // get one of the two wrong.
    const QDateTime winterUtc(QDate(2012, 1, 15), QTime(5, 0), QTimeZone::utc());
    const QDateTime summerUtc(QDate(2012, 7, 15), QTime(4, 0), QTimeZone::utc());
    EXPECT_EQ(engine->javascriptMinisecondsDateWithFormat("mm/dd/yyyy", "01/15/2012"), QString::number(winterUtc.toMSecsSinceEpoch()));
    EXPECT_EQ(engine->javascriptMinisecondsDateWithFormat("mm/dd/yyyy", "07/15/2012"), QString::number(summerUtc.toMSecsSinceEpoch()));
    EXPECT_EQ(field(form, "east")->formattedContent(), "07/15/2012 12:00");
    EXPECT_EQ(field(form, "west")->formattedContent(), "07/15/2012 12:00");
    EXPECT_EQ(field(form, "spring")->formattedContent(), "03/11/2012 03:30");
}

TEST_F(FormatLibrariesTest, RangeValidation)
{
    // The arguments are two pairs of a flag and a bound. A false flag switches its bound off, so
    // the 0 in "lo" and in "hi" has no effect.
    const auto form = makeForm({ textField("r", "", { { "V", "AFRange_Validate(true,0,true,100)" } }),
                                 textField("lo", "", { { "V", "AFRange_Validate(true,10,false,0)" } }),
                                 textField("hi", "", { { "V", "AFRange_Validate(false,0,true,5)" } }) });
    // Validation is run as a commit with the field's validate script in place of its keystroke
    // script.
    const auto validate = [&](const char *name, const char *value, bool silence = false) {
        QYLFormFieldText *f = field(form, name);
        return keystroke(f, { value, "", -1, -1, true, silence }, f->validateJS()).rc;
    };
    // The bounds belong to the range: 100 and 0 both pass, and so does an empty value.
    EXPECT_TRUE(validate("r", "100"));
    EXPECT_TRUE(validate("r", ""));
    EXPECT_TRUE(validate("r", "0"));
    EXPECT_TRUE(QYLFormJavaScriptEngine::recordedAlerts().isEmpty());
    EXPECT_FALSE(validate("r", "100.5"));
    // Silenced, so this refusal leaves no alert. Four values are refused from here on and three
    // alerts are expected.
    EXPECT_FALSE(validate("r", "-1", true));
    EXPECT_FALSE(validate("lo", "9"));
    EXPECT_FALSE(validate("hi", "6"));
    EXPECT_EQ(QYLFormJavaScriptEngine::recordedAlerts(),
              (QStringList { printfText(QYLLocalized("IDS_GT_AND_LT"), { "0", "100" }),
                             printfText(QYLLocalized("IDS_GREATER_THAN"), { "10" }),
                             printfText(QYLLocalized("IDS_LESS_THAN"), { "5" }) }));
}

TEST_F(FormatLibrariesTest, SimpleCalculationsThroughTheFields)
{
    // The kids have no /FT of their own and get it from the parent. Their numbers, 19 to 21, stay
    // clear of the 14 roots counted up from 1 below.
    auto x = object(20, { { "T", QStringLiteral("x") }, { "V", QStringLiteral("2") } });
    auto y = object(21, { { "T", QStringLiteral("y") }, { "V", QStringLiteral("3") } });
    auto parent = object(19, { { "FT", name("Tx") }, { "T", QStringLiteral("p") }, { "Kids", refs({ x, y }) } });
    // The scripts name their fields in the forms that are accepted: one text with commas, with or
    // without spaces, or an array.
    const QList<std::pair<const char *, const char *>> totals = {
        { "sum", "AFSimple_Calculate(\"SUM\", \"a, b\")" },
        { "avg", "AFSimple_Calculate(\"AVG\", [\"one\", \"two\"])" },
        { "prd", "AFSimple_Calculate(\"PRD\", \"two,three\")" },
        { "min", "AFSimple_Calculate(\"MIN\", \"two, minus\")" },
        { "max", "AFSimple_Calculate(\"MAX\", \"minus, three\")" },
        { "none", "AFSimple_Calculate(\"AVG\", [])" },
        { "kids", "AFSimple_Calculate(\"SUM\", \"p, one\")" },
        { "unknown", "AFSimple_Calculate(\"SUM\", \"a, nosuch\")" },
    };
    QList<QYLIndirectObjectPtr> roots;
    int num = 1;
    for (const auto &[n, v] : QList<std::pair<const char *, const char *>> {
             { "a", "1.1" }, { "b", "2.2" }, { "one", "1" }, { "two", "2" }, { "three", "3" }, { "minus", "-1" } })
        roots << object(num++, textField(n, v));
    // Each total starts at 7, so a script that fails to write is visible.
    for (const auto &[n, script] : totals) roots << object(num++, textField(n, "7", { { "C", script } }));
    roots << parent;
    const auto form = formOf(roots);
    // 1.1 and 2.2 add up to 3.3000000000000003 in binary floating point, so "3.3" needs rounding.
    // The average of no fields is 0 and not a division by zero. "p" has no value itself and counts
    // its kids: 2 + 3, plus 1 from "one", is 6. The unknown name leaves the 7 in place.
    const QMap<QString, QString> expected = { { "sum", "3.3" }, { "avg", "1.5" }, { "prd", "6" }, { "min", "-1" },
                                              { "max", "3" }, { "none", "0" }, { "kids", "6" }, { "unknown", "7" } };
    for (const auto &[n, script] : totals) {
        QYLFormFieldText *f = field(form, n);
        ASSERT_TRUE(f);
        // Runs the script directly, without a change notification or a calculation order.
        f->runCalculateScript();
        EXPECT_EQ(f->content(), expected.value(n)) << script;
    }
    // The last entry is the one with the unknown name.
    EXPECT_FALSE(form->jsEngine()->runJS(totals.last().second).has_value()) << "an unknown field ends the script";
}

// A form file with number, percent, date, phone and total fields: it shows formatted values,
// refuses what does not fit, and totals a changed value through its calculation order.
TEST_F(FormatLibrariesTest, AFixtureFormShowsRefusesAndTotals)
{
    TimeZone zone("UTC");
    FormFixtures::FormPdf pdf;
    // The script goes into a literal PDF string, so callers pass it with its parentheses already
    // escaped.
    const auto js = [](const QByteArray &script) { return "<< /S /JavaScript /JS (" + script + ") >>"; };
    // Captures the file by reference because widgetEntries() works on it; /AA takes the ready-made
    // script entries.
    const auto fieldBody = [&](const char *fieldName, const char *value, const QByteArray &aa, double y) {
        return "<< /FT /Tx /T (" + QByteArray(fieldName) + ") /V (" + value + ") /DA (/Helv 10 Tf 0 g) /AA << " + aa + " >> " +
               FormFixtures::widgetEntries(pdf, 50, y) + " >>";
    };
    // Shared by price, tax and total, so the three show and check amounts alike.
    const QByteArray number = "/F " + js("AFNumber_Format\\(2,0,0,0,\"$\",true\\)") + " /K " + js("AFNumber_Keystroke\\(2,0,0,0,\"$\",true\\)");
    const int price = pdf.add(fieldBody("price", "1234.5", number, 700));
    const int tax = pdf.add(fieldBody("tax", "-12", number, 670));
    const int rate = pdf.add(fieldBody("rate", "0.075", "/F " + js("AFPercent_Format\\(1,0\\)") + " /K " + js("AFPercent_Keystroke\\(1,0\\)"), 640));
    // The date is entered as mm/dd/yyyy and shown with the month's name: the two scripts use
    // different formats.
    const int due = pdf.add(fieldBody("due", "12/25/2020", "/F " + js("AFDate_FormatEx\\(\"mmm d, yyyy\"\\)") + " /K " +
                                                           js("AFDate_KeystrokeEx\\(\"mm/dd/yyyy\"\\)"), 610));
    const int phone = pdf.add(fieldBody("phone", "5551234567", "/F " + js("AFSpecial_Format\\(2\\)") + " /K " + js("AFSpecial_Keystroke\\(2\\)"), 580));
    const int total = pdf.add(fieldBody("total", "", number + " /C " + js("AFSimple_Calculate\\(\"SUM\", \"price, tax\"\\)"), 550));
    for (int n : { price, tax, rate, due, phone, total }) {
        pdf.root(n);
        pdf.widget(n);
    }
    // The total has to be listed here; its /C script alone would not make a change elsewhere
    // recalculate it.
    pdf.acroFormEntries = "/CO [" + ref(total) + "]";
    const QString file = path("order.pdf");
    ASSERT_TRUE(pdf.write(file));

    auto doc = QYLPDFDocument::create(file);
    ASSERT_TRUE(doc);
    auto form = std::dynamic_pointer_cast<QYLAcroForm>(doc->getAcroForm());
    ASSERT_TRUE(form);
    EXPECT_EQ(field(form, "price")->formattedContent(), "$1,234.50");
    EXPECT_EQ(field(form, "tax")->formattedContent(), "-$12.00");
    EXPECT_EQ(field(form, "rate")->formattedContent(), "7.5%");
    EXPECT_EQ(field(form, "due")->formattedContent(), "Dec 25, 2020");
    EXPECT_EQ(field(form, "phone")->formattedContent(), "(555) 123-4567");

    // Refusals: a letter in a number, an impossible date, an eleventh phone digit.
    EXPECT_FALSE(keystroke(field(form, "price"), { "12", "a", 2, 2 }).rc);
    EXPECT_FALSE(keystroke(field(form, "due"), { "2/30/2020", "", -1, -1, true }).rc);
    // Nine digits are there and two arrive in one edit, as with a paste, so the change is judged
    // as a whole.
    EXPECT_FALSE(keystroke(field(form, "phone"), { "555123456", "78", 9, 9 }).rc);
    EXPECT_TRUE(keystroke(field(form, "price"), { "100", "", -1, -1, true }).rc);

    // A committed value starts the calculation; the total shows the new sum.
    int finished = 0;
    // The empty object means that no particular sender is asked for.
    const auto token = NotificationCenter::defaultCenter().addObserver(QStringLiteral("FieldsDidFinishCalculate"), QVariant(),
                                                                       [&](const QYLNotification &) { ++finished; });
    field(form, "price")->setContent(QStringLiteral("100"));
    // The calculation is started by this notification and runs later from the event loop.
    NotificationCenter::defaultCenter().post(QStringLiteral("QYLFormFieldValueChanged"));
    QElapsedTimer clock;
    // Waits for the queued run in steps of up to 20 ms and gives up after 10 seconds, so a run
    // that never comes fails the assert below instead of hanging.
    clock.start();
    while (!finished && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Removed before the assert, which may leave the function while the callback still refers to
    // the local counter.
    NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_EQ(finished, 1);
    // The content is the plain sum, 100 and -12, without currency sign or decimals; those come
    // from the format script on the next line.
    EXPECT_EQ(field(form, "total")->content(), "88");
    EXPECT_EQ(field(form, "total")->formattedContent(), "$88.00");
    EXPECT_EQ(field(form, "price")->formattedContent(), "$100.00");
}
