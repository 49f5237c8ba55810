// The form script engine: its natives, the event, errors, hostile scripts, values handed to
// scripts as values, and scripts run through the form.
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
#include <thread>

using namespace FormTest;
using FormFixtures::widgetEntries;
using PdfFixtures::ref;

namespace {

class FormScriptEngineTest : public FormTestBase {
protected:
    void SetUp() override
    {
        FormTestBase::SetUp();
        // The record of alerts belongs to the class and not to one engine, so without this a test
        // would see the alerts of the tests before it.
        QYLFormJavaScriptEngine::clearRecordedAlerts();
    }
};

// Builds an /AA dictionary from plain script texts: { "F": "x" } becomes { "F": { S: /JavaScript,
// JS: "x" } }.
QVariantMap actions(const QVariantMap &scripts)
{
    QVariantMap aa;
    for (auto it = scripts.cbegin(); it != scripts.cend(); ++it) aa.insert(it.key(), QVariantMap { { "S", name("JavaScript") }, { "JS", it.value() } });
    return aa;
}

// A text field with a widget of its own; `scripts` maps "F", "K", "C", "V" to script texts.
QYLIndirectObjectPtr textField(int num, const QString &fieldName, const QVariant &value = {}, const QVariantMap &scripts = {})
{
    // Field and widget share one dictionary, so a test needs a single object for each field.
    QVariantMap d { { "FT", name("Tx") }, { "T", fieldName }, { "Subtype", name("Widget") }, { "Type", name("Annot") },
                    { "Rect", rect(10, 10, 100, 20) } };
    // Only an invalid value leaves /V out. An empty text is a valid value and gives an empty /V.
    if (value.isValid()) d.insert("V", value);
    if (!scripts.isEmpty()) d.insert("AA", actions(scripts));
    return object(num, d);
}

QString run(QYLAcroForm &form, const QString &script)
{
    const std::optional<QString> result = form.jsEngine()->runJS(script);
    return result ? *result : QStringLiteral("<none>");
}

// Gives null if no field has the name or if the field is not a text field.
QYLFormFieldText *textOf(QYLAcroForm &form, const char *fieldName)
{
    return dynamic_cast<QYLFormFieldText *>(form.findFieldByName(QString::fromUtf8(fieldName)));
}

} // namespace

// Natives -----------------------------------------------------------------------------------

TEST_F(FormScriptEngineTest, LookupFieldFindsByFullNameElseNullOrUndefined)
{
    auto form = formOf({ textField(1, "a", QStringLiteral("x")) });
    const QString id = form->findFieldByName("a")->fieldID();
    EXPECT_EQ(run(*form, "var f = lookupField('a'); f.name + '|' + f.ID + '|' + (f instanceof Field)"), "a|" + id + "|true");
    // An unknown name gives null, while a call without a name gives undefined. The strict
    // comparisons keep the two apart.
    EXPECT_EQ(run(*form, "String(lookupField('nothing') === null)"), "true");
    EXPECT_EQ(run(*form, "String(lookupField() === undefined)"), "true");
    // Scripts in form files call getField both bare and on `this`, so both ways must reach the
    // same field.
    EXPECT_EQ(run(*form, "String(getField('a').name === this.getField('a').name)"), "true");
}

// A field's value reaches a script as a number or as a text, and the choice matters because `+`
// adds the one and joins the other.
TEST_F(FormScriptEngineTest, GetValueReadsNumbersByTheNumericRuleOrTheKeystrokeScript)
{
    struct Case {
        const char *value;
        bool numberField;
        const char *seen;   // typeof and value
    };
    // Both rows with 007 hold the same text: the number keystroke script alone turns it into 7.
    // Without that script, a leading zero, a sign, an exponent or a comma leaves a text, while
    // "3." and ".5" become 3 and 0.5.
    const QList<Case> cases = {
        { "007", true, "number:7" },  { "007", false, "string:007" }, { "-3", false, "string:-3" },
        { "3.", false, "number:3" },  { ".5", false, "number:0.5" },  { "12", false, "number:12" },
        { "1e3", false, "string:1e3" }, { "1,5", false, "string:1,5" }, { "", false, "string:" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.value) + (c.numberField ? " number field" : ""));
        QVariantMap scripts;
        if (c.numberField) scripts.insert("K", QStringLiteral("AFNumber_Keystroke(2, 0, 0, 0, \"\", true);"));
        auto form = formOf({ textField(1, "n", QString::fromUtf8(c.value), scripts) });
        // The type comes first in the result, since 12 and "12" would look alike once joined into
        // a text.
        EXPECT_EQ(run(*form, "var v = getField('n').value; typeof v + ':' + v"), QString::fromUtf8(c.seen));
    }
    // Names by their text, lists as arrays of texts.
    auto form = formOf({ textField(1, "n", name("Chosen")) });
    EXPECT_EQ(run(*form, "var v = getField('n').value; typeof v + ':' + v + ':' + getField('n').valueAsString"), "string:Chosen:Chosen");
    auto list = formOf({ textField(1, "n", QVariantList { QStringLiteral("a"), QStringLiteral("1") }) });
    // The rule for single values does not apply inside a list: "1" stays a string there.
    EXPECT_EQ(run(*list, "var v = getField('n').value; Array.isArray(v) + ':' + v.length + ':' + typeof v[1]"), "true:2:string");
}

// Checks each assignment on three levels: what a script reads back, what the dictionary holds and
// what the field reports as modified.
TEST_F(FormScriptEngineTest, SetValueWritesATextFieldAndIgnoresACheckBox)
{
    auto text = textField(1, "t", QStringLiteral("old"));
    auto box = object(2, { { "FT", name("Btn") }, { "T", QStringLiteral("box") }, { "V", name("Off") }, { "Subtype", name("Widget") },
                           { "Rect", rect(10, 10, 20, 20) } });
    auto form = formOf({ text, box });
    EXPECT_EQ(run(*form, "getField('t').value = 'new'; getField('box').value = 'Yes'; getField('t').value"), "new");
    // The form works on the very object made above, so the write shows here. The local variable
    // `text` hides the helper of that name, hence the qualified call.
    EXPECT_EQ(FormTest::text(text->objectForKey("V")), "new");
    EXPECT_TRUE(form->findFieldByName("t")->isModified());
    EXPECT_EQ(FormTest::text(box->objectForKey("V")), "Off");
    EXPECT_FALSE(form->findFieldByName("box")->isModified());
    EXPECT_EQ(run(*form, "getField('t').readonly = true; String(getField('t').readonly)"), "true");
    EXPECT_TRUE(form->findFieldByName("t")->isReadOnly());
    // Calling the native directly with only the ID must not be taken as writing an empty or
    // undefined value.
    EXPECT_EQ(run(*form, "fieldFuncCall('setValue', getField('t').ID); getField('t').value"), "new") << "a setter without its value";
}

// A script may hold on to a Field object for longer than the form is loaded. Such an object must
// neither throw nor change the dictionary.
TEST_F(FormScriptEngineTest, AFieldObjectOfAnUnloadedFormGivesEmptyTextAndSetsNothing)
{
    auto text = textField(1, "t", QStringLiteral("kept"));
    auto form = formOf({ text });
    // `kept` is a global variable, and globals outlive a run, which is how the next run still
    // finds it.
    EXPECT_EQ(run(*form, "var kept = getField('t'); kept.value"), "kept");
    form->jsEngine()->unloadEngine();
    // The engine still runs scripts after the unload. Both getters give an empty text between the
    // brackets, and the assignment before them does nothing.
    EXPECT_EQ(run(*form, "kept.value = 'changed'; '[' + kept.value + '|' + kept.valueAsString + ']'"), "[|]");
    EXPECT_EQ(FormTest::text(text->objectForKey("V")), "kept");
    EXPECT_EQ(run(*form, "String(getField('t'))"), "null") << "natives find no form";
}

// The natives can be called by scripts directly with any arguments, so calls that do not fit have
// to end quietly instead of throwing.
TEST_F(FormScriptEngineTest, UnknownOperationsAndWrongArgumentCountsGiveUndefined)
{
    auto form = formOf({ textField(1, "t", QStringLiteral("v")) });
    // The calls leave out arguments, add one too many, or name an operation or an ID that does not
    // exist.
    const char *calls[] = {
        "eventFuncCall('getRC')",
        "eventFuncCall('getRC', null, 1)",
        "eventFuncCall('unknown', null)",
        "fieldFuncCall('getValue')",
        "fieldFuncCall('unknown', getField('t').ID, 1)",
        "fieldFuncCall('getArray', 'no such id')",
    };
    for (const char *call : calls) {
        SCOPED_TRACE(call);
        // The comparison happens inside the script, because a result turned into text could not
        // tell undefined from the word "undefined".
        EXPECT_EQ(run(*form, QStringLiteral("String(%1 === undefined)").arg(QLatin1String(call))), "true");
    }
    // Unlike getArray, getValue answers an unknown ID with an empty text. The rc of an event that
    // was never begun is false, whereas a committed event goes back to true.
    EXPECT_EQ(run(*form, "fieldFuncCall('getValue', 'no such id') + '|' + String(eventFuncCall('getRC', null))"), "|false")
        << "a new event is all NO until begun";
}

TEST_F(FormScriptEngineTest, GetEScriptStringReadsTheStringTable)
{
    // The table is shared by the whole program, so it is emptied again at the end. The check
    // between is an EXPECT, which lets the test go on to that line even after a failure.
    QYLLocalization::setTable({ { QStringLiteral("IDS_AM"), QStringLiteral("morning") } });
    auto form = formOf({ textField(1, "t") });
    // A key that is not in the table comes back as itself, and a call without a key gives an empty
    // text.
    EXPECT_EQ(run(*form, "EScriptString.get('IDS_AM') + '|' + EScriptString.get('IDS_NONE') + '|' + EScriptString.get()"),
              "morning|IDS_NONE|");
    QYLLocalization::setTable({});
}

TEST_F(FormScriptEngineTest, TheLibraryTableAndTheAppLibrary)
{
    // The loop covers the names the table must know. A name it does not know gives a null text and
    // not an empty one.
    for (const char *library : { "AForm", "App", "Doc", "EScriptString", "Event", "Field", "sprintf", "Util", "date" })
        EXPECT_FALSE(QYLJSText::javascriptForLibraryName(QString::fromLatin1(library)).isNull()) << library;
    EXPECT_TRUE(QYLJSText::javascriptForLibraryName(QStringLiteral("Other")).isNull());
    EXPECT_TRUE(QYLJSText::AppJS().contains("viewerVersion"));
    auto form = formOf({ textField(1, "t") });
    EXPECT_EQ(run(*form, "var a = new app(); a.viewerVersion + '|' + a.viewerType + '|' + xfa_installed + '|' + xfa_version"),
              "10|Reader|true|3.3");
    // The library gives numbers the methods of strings, since field values that look numeric reach
    // scripts as numbers. For 12.5 the dot is at index 2, the first character is 1, splitting at
    // the dot gives 2 parts, and even valueOf returns a string.
    EXPECT_EQ(run(*form, "var n = 12.5; n.indexOf('.') + '|' + n.charAt(0) + '|' + n.split('.').length + '|' + n.replace('.', ',') + "
                         "'|' + typeof n.valueOf()"),
              "2|1|2|12,5|string");
    // These calls need no visible effect here. They only have to return, because a throw would
    // keep the script from reaching 'ok'.
    EXPECT_EQ(run(*form, "console.println('x'); console.clear(); console.show(); app.beep(0); resetForm(); 'ok'"), "ok");
    EXPECT_EQ(run(*form, "app.alert(); app.alert('hi', 3); 'ok'"), "ok");
    // Only the message is recorded; the second argument of alert leaves no trace in the list.
    EXPECT_EQ(QYLFormJavaScriptEngine::recordedAlerts(), QStringList({ "", "hi" })) << "no message shows an empty one";
}

// Event -------------------------------------------------------------------------------------

TEST_F(FormScriptEngineTest, CommitLeavesTheIdleValuesAndAnswersRc)
{
    auto form = formOf({ textField(1, "t", QStringLiteral("v")) });
    QYLJSEvent *event = form->jsEngine()->currentEvent();
    // Beginning an event loads the target's value and sets rc to true, so a script that never
    // touches rc accepts the change.
    event->beginEventWithTarget(form->findFieldByName("t"));
    EXPECT_EQ(event->value().toString(), "v");
    EXPECT_TRUE(event->rc());
    // The result is the name "t", the idle selStart -1 and willCommit false, joined into
    // "t-1false".
    EXPECT_EQ(run(*form, "event.rc = false; event.change = 'c'; event.value = 'w'; event.target.name + event.selStart + event.willCommit"),
              "t-1false");
    EXPECT_TRUE(event->valueChanged());
    // commitEvent answers with the rc the script left and resets the event afterwards. The answer
    // must therefore be taken from the call, as rc() is already true again on the next line.
    EXPECT_FALSE(event->commitEvent());
    EXPECT_TRUE(event->rc());
    EXPECT_FALSE(event->willCommit());
    EXPECT_FALSE(event->silenceErrors());
    EXPECT_FALSE(event->valueChanged());
    EXPECT_EQ(event->value().toString(), "");
    EXPECT_EQ(event->change(), "");
    EXPECT_EQ(event->selStart(), -1);
    EXPECT_EQ(event->selEnd(), -1);
    // The event lets go of its target, so a script run outside an event finds null and not the
    // last field.
    EXPECT_EQ(event->target(), nullptr);
    EXPECT_EQ(run(*form, "String(event.target) + '|' + event.rc"), "null|true");
}

// valueChanged tells whether something was stored during the event, and it does so by identity and
// not by comparing texts.
TEST_F(FormScriptEngineTest, SetValueWithTheHeldObjectLeavesValueChangedNo)
{
    auto form = formOf({ textField(1, "t", QStringLiteral("held")) });
    QYLJSEvent *event = form->jsEngine()->currentEvent();
    event->beginEventWithTarget(form->findFieldByName("t"));
    // Handing back the value just read stores the same object again and does not count as a
    // change.
    event->setValue(event->value());
    EXPECT_FALSE(event->valueChanged());
    event->setValue(QString::fromUtf8("held"));
    EXPECT_TRUE(event->valueChanged()) << "an equal text that is another object";
    event->commitEvent();
    // A script that stores a number leaves its text, which reads back as the number.
    event->beginEventWithTarget(form->findFieldByName("t"));
    // The 5 is kept as the text "5" and read back by the numeric rule, which gives the type
    // number. The -3 below stays a string, as it does for field values.
    EXPECT_EQ(run(*form, "event.value = 5; typeof event.value + event.value"), "number5");
    EXPECT_EQ(event->value().toString(), "5");
    EXPECT_EQ(run(*form, "event.value = '-3'; typeof event.value"), "string");
    event->commitEvent();
}

// Formatting needs an event of its own, since its script reads and writes event.value. If it used
// the open one, the rest of the keystroke would work with the wrong field and text.
TEST_F(FormScriptEngineTest, AFormatRunInsideAnOpenKeystrokeEventLeavesThatEventAlone)
{
    auto form = formOf({ textField(1, "typed", QStringLiteral("12")),
                         textField(2, "shown", QStringLiteral("7"), { { "F", QStringLiteral("event.value = 'F' + event.value;") } }) });
    QYLFormField *typed = form->findFieldByName("typed");
    QYLJSEvent *event = form->jsEngine()->currentEvent();
    event->beginEventWithTarget(typed);
    // These values differ from the idle ones, so a nested run that reset or replaced the event
    // would show in the checks below.
    event->setChange(QStringLiteral("3"));
    event->setSelStart(2);
    event->setSelEnd(2);
    // The redraw after a calculation formats another field while the keystroke is open.
    textOf(*form, "shown")->formatDisplayedValue();
    EXPECT_EQ(textOf(*form, "shown")->formattedContent(), "F7");
    // The event opened for the format is gone again, and the keystroke's event is the current one.
    EXPECT_EQ(event->depth(), 1);
    EXPECT_EQ(event->target(), typed);
    EXPECT_EQ(event->value().toString(), "12");
    EXPECT_EQ(event->change(), "3");
    EXPECT_EQ(event->selStart(), 2);
    EXPECT_TRUE(event->rc());
    // A keystroke script that sets another field whose format runs inside it.
    EXPECT_EQ(run(*form, "getField('shown').value = '8'; event.target.name + '|' + event.value + '|' + event.change"), "typed|12|3");
    EXPECT_TRUE(event->commitEvent());
    EXPECT_EQ(event->target(), nullptr);
    // An event that is not open is reused.
    textOf(*form, "shown")->formatDisplayedValue();
    // The depth stays 1 although the earlier event is committed: an idle event remains in place
    // and serves the next run, so repeated formatting does not pile events up.
    EXPECT_EQ(event->depth(), 1);
}

// The two forms share both object number and field name, so mixing up their engines would show at
// once in the value.
TEST_F(FormScriptEngineTest, TwoOpenFormsEachFindTheirOwnFieldsAndEvents)
{
    auto one = formOf({ textField(1, "x", QStringLiteral("one")) });
    auto two = formOf({ textField(1, "x", QStringLiteral("two")) });
    EXPECT_EQ(run(*one, "getField('x').value"), "one");
    EXPECT_EQ(run(*two, "getField('x').value"), "two");
    // Only the first form's event is opened; the second must still see no target.
    one->jsEngine()->currentEvent()->beginEventWithTarget(one->findFieldByName("x"));
    EXPECT_EQ(run(*two, "String(event.target)"), "null") << "two forms never share an event";
    EXPECT_EQ(run(*one, "event.target.value"), "one");
    one->jsEngine()->currentEvent()->commitEvent();
}

// Errors ------------------------------------------------------------------------------------

TEST_F(FormScriptEngineTest, ThrownValuesAndSyntaxErrorsGiveNoResult)
{
    // The format script calls a function nobody defined, which throws as soon as the field is
    // formatted.
    auto form = formOf({ textField(1, "t", QStringLiteral("raw"), { { "F", QStringLiteral("event.value = missingHelper(event.value);") } }) });
    QYLJSEvent *event = form->jsEngine()->currentEvent();
    event->beginEventWithTarget(form->findFieldByName("t"));
    EXPECT_FALSE(form->jsEngine()->runJS("event.rc = false; throw 'x';"));
    EXPECT_FALSE(event->rc()) << "what the script set before it threw stays";
    // The rc set before the throw still decides the answer: a script that rejects a change and
    // then fails has rejected it.
    EXPECT_TRUE(event->commitEvent() == false);
    EXPECT_FALSE(form->jsEngine()->runJS("throw new Error('e');"));
    // Text that does not parse and a null text end like a throw, without a result, and the engine
    // stays usable for the next run.
    EXPECT_FALSE(form->jsEngine()->runJS("var q = ;"));
    EXPECT_FALSE(form->jsEngine()->runJS(QString()));
    EXPECT_EQ(run(*form, "'fine'"), "fine");
    textOf(*form, "t")->formatDisplayedValue();
    // When the format script fails, the field shows its plain value and not an empty text.
    EXPECT_EQ(textOf(*form, "t")->formattedContent(), "raw");
}

// The engine belongs to the thread of its form. A call from another thread is turned away before
// any of the script runs, so the assignment in it has no effect.
TEST_F(FormScriptEngineTest, ARunFromAnotherThreadRunsNothing)
{
    auto form = formOf({ textField(1, "t", QStringLiteral("v")) });
    // Starts with a value, so that an empty result proves the call returned none and not that the
    // thread never stored anything.
    std::optional<QString> result = QStringLiteral("unset");
    std::thread other([&] { result = form->jsEngine()->runJS("getField('t').value = 'other'; 1"); });
    // The thread has to end before `result` is read, as nothing else guards the variable.
    other.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(textOf(*form, "t")->content(), "v");
    EXPECT_EQ(run(*form, "1 + 1"), "2");
}

// Hostile scripts ---------------------------------------------------------------------------

TEST_F(FormScriptEngineTest, EndlessLoopsAndRecursionEndAsThrown)
{
    // This calculate script doubles a text without end. However the run is stopped, the assignment
    // after the loop is never reached, so the field must keep its value.
    auto form = formOf({ textField(1, "t", QStringLiteral("keep"),
                                   { { "C", QStringLiteral("var s = 'x'; while (true) s += s; event.value = s;") } }) });
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(form->jsEngine()->runJS("while (true) {}"));
    EXPECT_LT(timer.elapsed(), 30000) << "ended by the watchdog";
    EXPECT_EQ(run(*form, "1 + 1"), "2") << "the next run starts uninterrupted";
    // Recursion without an end exhausts the call depth and is thrown as an error, after which the
    // engine must still compute.
    EXPECT_FALSE(form->jsEngine()->runJS("(function f() { f(); })();"));
    EXPECT_EQ(run(*form, "2 + 2"), "4");
    textOf(*form, "t")->runCalculateScript();
    EXPECT_EQ(textOf(*form, "t")->content(), "keep");
    EXPECT_EQ(run(*form, "getField('t').value"), "keep");
}

// The limit is checked where a text leaves the script: at the field setter, at the event value and
// at the alert.
TEST_F(FormScriptEngineTest, HugeTextsStopAtTheNatives)
{
    // Doubling goes 1, 2, 4 and so on. At 1048576 the condition with <= still holds, so the loop
    // ends at 2097152, well above the limit.
    auto form = formOf({ textField(1, "t", QStringLiteral("keep"),
                                   { { "C", QStringLiteral("var s = 'x'; while (s.length <= 1048576) s += s; "
                                                           "getField('t').value = s; event.value = s; app.alert(s);") } }) });
    textOf(*form, "t")->runCalculateScript();
    EXPECT_EQ(textOf(*form, "t")->content(), "keep");
    EXPECT_TRUE(QYLFormJavaScriptEngine::recordedAlerts().isEmpty());
    // With < the loop stops at 1048576, or 2 to the power of 20, which is the largest length that
    // still passes.
    EXPECT_EQ(run(*form, "var s = 'x'; while (s.length < 1048576) s += s; getField('t').value = s; getField('t').value.length"),
              "1048576") << "a text of exactly 1 MiB passes";
}

// The allowance limits what is shown, not the script: alerts beyond the third are dropped without
// a throw.
TEST_F(FormScriptEngineTest, AnAlertLoopShowsThreeAlertsPerRun)
{
    auto form = formOf({ textField(1, "t") });
    // The final 1000 shows that the loop ran to its end.
    EXPECT_EQ(run(*form, "for (var i = 0; i < 1000; ++i) app.alert('a' + i); i"), "1000");
    EXPECT_EQ(QYLFormJavaScriptEngine::recordedAlerts(), QStringList({ "a0", "a1", "a2" }));
    QStringList shown;
    QYLFormJavaScriptEngine::setAlertHook([&](const QString &m) { shown << m; });
    EXPECT_EQ(run(*form, "app.alert('next run'); 'ok'"), "ok");
    // The hook refers to the local list `shown` and belongs to the class, so it must be removed
    // before the test returns.
    QYLFormJavaScriptEngine::setAlertHook({});
    EXPECT_EQ(shown, QStringList({ "next run" })) << "the hook shows; each run has its own allowance";
}

// Probes for functions a browser, Node or a Qt engine might offer to scripts, which could reach
// files, the network or other programs.
TEST_F(FormScriptEngineTest, ScriptsReachNoHostFunctions)
{
    auto form = formOf({ textField(1, "t", QStringLiteral("v")) });
    // typeof does not throw for an unknown name, so a single script can ask for all of them.
    EXPECT_EQ(run(*form, "[typeof XMLHttpRequest, typeof Qt, typeof require, typeof print, typeof gc, typeof qsTr, "
                         "typeof setTimeout, typeof importScripts].join(',')"),
              "undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined");
    // No result means that the run failed. The same holds for the call on Qt, a name that is not
    // defined here.
    EXPECT_FALSE(form->jsEngine()->runJS("import('file:///etc/passwd');"));
    EXPECT_FALSE(form->jsEngine()->runJS("Qt.openUrlExternally('file:///');"));
    EXPECT_EQ(run(*form, "getField('t').value"), "v");
}

// The natives are backed by a C++ object. Scripts should only get at plain functions, not at that
// object or at members like deleteLater that come with every QObject.
TEST_F(FormScriptEngineTest, TheBridgeObjectsQtMembersAreUnreachable)
{
    auto form = formOf({ textField(1, "t", QStringLiteral("v")) });
    // The script looks at each global and one level below it for names found on a QObject. The
    // `in` operator also sees inherited members. The global object is exempt only from the test
    // for lookupField, which it holds itself. A global that throws when read counts as a hit.
    const char *search = R"JS(
        var hits = [];
        function qtLike(v) {
            return v !== null && (typeof v === 'object' || typeof v === 'function') &&
                   ('deleteLater' in v || 'objectName' in v || 'destroyed' in v || 'lookupField' in v && v !== g);
        }
        var g = this;
        Object.getOwnPropertyNames(g).forEach(function (n) {
            var v;
            try { v = g[n]; } catch (e) { hits.push('threw:' + n); }
            if (qtLike(v)) hits.push(n);
            if (v !== null && (typeof v === 'object' || typeof v === 'function'))
                Object.getOwnPropertyNames(v).forEach(function (m) {
                    try { if (qtLike(v[m])) hits.push(n + '.' + m); } catch (e) { }
                });
        });
        hits.join(',') + '|' + Object.getOwnPropertyNames(lookupField).sort().join(',');
    )JS";
    // Nothing stands before the bar, so there was no hit. The names after it are those of an
    // ordinary script function, which shows that lookupField is not a method of the bridge object.
    EXPECT_EQ(run(*form, search), "|length,name,prototype");
    // Called on a foreign object, the function still finds the field, so it does not take its
    // target from `this`.
    EXPECT_EQ(run(*form, "String(lookupField.call({ deleteLater: 1 }, 't').name)"), "t");
    EXPECT_EQ(run(*form, "getField('t').value"), "v");
}

// Values as arguments -----------------------------------------------------------------------

TEST_F(FormScriptEngineTest, AFieldNameWithQuotesIsAValueNeverScriptText)
{
    // The full name "a');app.alert('x": a field "a');app" with a kid "alert('x".
    const QString hostile = QStringLiteral("a');app.alert('x");
    // The format script returns the name that the event's target was built with, which lets the
    // test compare it letter by letter.
    auto kid = textField(2, "alert('x", QStringLiteral("v"), { { "F", QStringLiteral("event.value = event.target.name;") } });
    auto parent = object(1, { { "FT", name("Tx") }, { "T", QStringLiteral("a');app") }, { "Kids", refs({ kid }) } });
    auto form = formOf({ parent, textField(3, "b\\\"\n", QStringLiteral("w")) });
    QYLFormFieldText *field = textOf(*form, "a');app.alert('x");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->fullName(), hostile);
    // Were the name pasted into script text, its quote and bracket would end the call early and
    // the rest would run as an alert.
    EXPECT_EQ(run(*form, "getField(\"a');app.alert('x\").name"), hostile);
    field->formatDisplayedValue();
    EXPECT_EQ(field->formattedContent(), hostile) << "the Field constructor got the name as a value";
    // After both levels of escaping the name is b, a backslash, a double quote and a line break,
    // which makes 4 characters.
    EXPECT_EQ(run(*form, "getField('b\\\\\"\\n').name.length"), "4");
    EXPECT_TRUE(QYLFormJavaScriptEngine::recordedAlerts().isEmpty());
}

// Formats and date texts come from the file and the user, so they have to arrive as arguments and
// never as part of the script.
TEST_F(FormScriptEngineTest, DateFormatsAndTextsReachTheDateFunctionsAsValues)
{
    auto form = formOf({ textField(1, "t") });
    // Replaces the two library functions with ones that note their arguments. The definitions are
    // global and last for the later runs of this form.
    ASSERT_EQ(run(*form, R"JS(
        var seen = [];
        function AFDateStringFromMiniseconds(cFormat, ms) { seen.push(cFormat, typeof ms, ms); return "\"" + cFormat + "\""; }
        function AFDateStringToMiniseconds(cFormat, date) { seen.push(cFormat, date); return 1330000000000; }
        'ok')JS"),
              "ok");
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1330000000123);
    QYLFormJavaScriptEngine *engine = form->jsEngine();
    // The outer quotes of the format are removed before the call, and those the replacement puts
    // around its answer are removed from the result. Quotes inside the text stay.
    EXPECT_EQ(engine->javascriptDateWithFormat(QStringLiteral("\"d 'of' mmm\"); app.alert('x'); (\""), date),
              "d 'of' mmm\"); app.alert('x'); (");
    EXPECT_EQ(engine->javascriptMinisecondsDateWithFormat(QStringLiteral("\"mm/dd'yy\""), QStringLiteral("3\"4'12');app.alert('y")),
              "1330000000000");
    // Two calls left five entries. The time arrived as a number with its last digits 123 intact,
    // and the date text kept its quotes.
    EXPECT_EQ(run(*form, "JSON.stringify(seen)"),
              "[\"d 'of' mmm\\\"); app.alert('x'); (\",\"number\",1330000000123,\"mm/dd'yy\",\"3\\\"4'12');app.alert('y\"]");
    EXPECT_TRUE(QYLFormJavaScriptEngine::recordedAlerts().isEmpty());
    // A later definition takes the place of the earlier one, so the same call now ends in a throw.
    EXPECT_EQ(run(*form, "function AFDateStringToMiniseconds() { throw 'no'; } 'ok'"), "ok");
    EXPECT_TRUE(engine->javascriptMinisecondsDateWithFormat(QStringLiteral("m/d"), QStringLiteral("1/2")).isNull()) << "a throw gives none";
}

// Through the form --------------------------------------------------------------------------

TEST_F(FormScriptEngineTest, DocumentScriptsRunOnceBeforeTheFormatRunsAndServeThem)
{
    FormFixtures::FormPdf pdf;
    const int amount = pdf.add("<< /FT /Tx /T (amount) /V (12) /AA << /F << /S /JavaScript /JS (event.value = money\\(event.value\\);) >> >> " +
                               widgetEntries(pdf, 10, 10) + " >>");
    pdf.root(amount);
    pdf.widget(amount);
    // Counts its own runs: the first leaves 1 and a second would leave 2. The brackets are escaped
    // because the script sits in a PDF string, which is delimited by brackets.
    const int helper = pdf.add("<< /S /JavaScript /JS (var runs = \\(typeof runs === 'number' ? runs : 0\\) + 1; "
                               "function money\\(v\\) { return '$' + v + '.00'; }) >>");
    pdf.catalogEntries = "/Names << /JavaScript << /Names [(helpers) " + ref(helper) + "] >> >>";
    const QString file = path("scripts.pdf");
    ASSERT_TRUE(pdf.write(file));
    auto doc = QYLPDFDocument::create(file);
    ASSERT_TRUE(doc);
    auto form = std::dynamic_pointer_cast<QYLAcroForm>(doc->getAcroForm());
    ASSERT_TRUE(form);
    // The startup scripts and the first formatting wait in the event queue, so nothing is
    // formatted until the queue is worked off.
    QCoreApplication::processEvents();
    EXPECT_EQ(textOf(*form, "amount")->formattedContent(), "$12.00");
    // A further request must change nothing, as the count of 1 below shows.
    form->runStartupScriptsIfNeeded();
    EXPECT_EQ(run(*form, "String(runs)"), "1");
}

// The second field starts without a value and is listed in /CO; its script turns the 21 of the
// first into 42.
TEST_F(FormScriptEngineTest, ACalculateScriptSetsTheField)
{
    auto a = textField(1, "a", QStringLiteral("21"));
    auto b = textField(2, "b", {}, { { "C", QStringLiteral("event.value = this.getField(\"a\").value * 2") } });
    auto form = formOf({ a, b }, { { "CO", refs({ b }) } });
    // Posting the notification only asks for a calculation. The values are there once the queued
    // events have been processed.
    NotificationCenter::defaultCenter().post(QStringLiteral("QYLFormFieldValueChanged"));
    QCoreApplication::processEvents();
    EXPECT_EQ(textOf(*form, "b")->content(), "42");
    // The result must reach the dictionary as well as the field, since the dictionary is what gets
    // saved.
    EXPECT_EQ(FormTest::text(b->objectForKey("V")), "42");
}

// The second script reads what the first one stored, so the order in /CO decides whether one run
// is enough: 5 * 2 gives 10, and 10 + 1 gives 11.
TEST_F(FormScriptEngineTest, ACalculationOrderChainUpdatesInOneRun)
{
    auto a = textField(1, "a", QStringLiteral("1"));
    auto b = textField(2, "b", {}, { { "C", QStringLiteral("event.value = getField('a').value * 2;") } });
    auto c = textField(3, "c", {}, { { "C", QStringLiteral("event.value = getField('b').value + 1;") } });
    auto form = formOf({ a, b, c }, { { "CO", refs({ b, c }) } });
    int finished = 0;
    // The observer writes to `finished`, which is declared before the token and so outlives it.
    // The sender is named by its pointer as a QYLForm, so the cast has to stay.
    QYLObserverToken token(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("FieldsDidFinishCalculate"), NotificationCenter::objectFor(static_cast<const QYLForm *>(form.get())),
        [&](const QYLNotification &) {
            ++finished;
            EXPECT_EQ(textOf(*form, "c")->content(), "11") << "both fields are done when the run ends";
        }));
    // Set before the notification, so that the run starts from 5. A run that still used the old 1
    // would give 2 and 3.
    textOf(*form, "a")->setContent(QStringLiteral("5"));
    NotificationCenter::defaultCenter().post(QStringLiteral("QYLFormFieldValueChanged"));
    QCoreApplication::processEvents();
    EXPECT_EQ(textOf(*form, "b")->content(), "10");
    EXPECT_EQ(textOf(*form, "c")->content(), "11");
    // One message ends the whole run; it is not sent once for each field.
    EXPECT_EQ(finished, 1);
}

// Brings the parts together on a loaded file: document scripts, formats that call their helper, a
// script that never ends, and a chain of two calculations.
TEST_F(FormScriptEngineTest, AFormFileWithHelpersFormatsAndAChainShowsAndRecalculates)
{
    FormFixtures::FormPdf pdf;
    // Three of the fields share this format. All of them depend on a function that only the
    // document scripts define.
    const QByteArray money = "/F << /S /JavaScript /JS (event.value = money\\(event.value\\);) >>";
    const int price = pdf.add("<< /FT /Tx /T (price) /V (2.5) /AA << " + money + " >> " + widgetEntries(pdf, 10, 100) + " >>");
    const int qty = pdf.add("<< /FT /Tx /T (qty) /V (4) " + widgetEntries(pdf, 10, 70) + " >>");
    const int sub = pdf.add("<< /FT /Tx /T (sub) /AA << " + money +
                            " /C << /S /JavaScript /JS (event.value = getField\\('price'\\).value * getField\\('qty'\\).value;) >> >> " +
                            widgetEntries(pdf, 10, 40) + " >>");
    const int total = pdf.add("<< /FT /Tx /T (total) /AA << " + money +
                              " /C << /S /JavaScript /JS (event.value = getField\\('sub'\\).value + 1;) >> >> " +
                              widgetEntries(pdf, 10, 10) + " >>");
    for (int n : { price, qty, sub, total }) {
        pdf.root(n);
        pdf.widget(n);
    }
    // The sum must come before the total that reads it; in the other order the total would use the
    // old sum.
    pdf.acroFormEntries = "/CO [" + ref(sub) + ' ' + ref(total) + "]";
    // An empty value stays empty, since Number('') is 0 and would show as $0.00 in a field that
    // has no value yet.
    const int helper = pdf.add("<< /S /JavaScript /JS (function money\\(v\\) { return v === '' ? '' : '$' + Number\\(v\\).toFixed\\(2\\); }) >>");
    const int hostile = pdf.add("<< /S /JavaScript /JS (for \\(;;\\) {}) >>");
    // The helper has the first name and the endless loop the second, so the helper is defined by
    // the time the loop is stopped.
    pdf.catalogEntries = "/Names << /JavaScript << /Names [(a) " + ref(helper) + " (b) " + ref(hostile) + "] >> >>";
    const QString file = path("order.pdf");
    ASSERT_TRUE(pdf.write(file));
    auto doc = QYLPDFDocument::create(file);
    ASSERT_TRUE(doc);
    auto form = std::dynamic_pointer_cast<QYLAcroForm>(doc->getAcroForm());
    ASSERT_TRUE(form);
    QCoreApplication::processEvents();
    // The document scripts ran once, as one text: the loop after the helper ended by the
    // watchdog, and the helper, defined before it, serves the formats.
    EXPECT_EQ(textOf(*form, "price")->formattedContent(), "$2.50");
    // This field has no format script and shows its plain value. The sum below is empty because
    // loading formats the fields but does not calculate them.
    EXPECT_EQ(textOf(*form, "qty")->formattedContent(), "4");
    EXPECT_EQ(textOf(*form, "sub")->formattedContent(), "");

    textOf(*form, "qty")->setContent(QStringLiteral("6"));
    NotificationCenter::defaultCenter().post(QStringLiteral("QYLFormFieldValueChanged"));
    QCoreApplication::processEvents();
    // 2.5 * 6 gives 15 and 15 + 1 gives 16. The content holds the plain number; the dollar sign
    // and decimals appear only in the formatted text.
    EXPECT_EQ(textOf(*form, "sub")->content(), "15");
    EXPECT_EQ(textOf(*form, "total")->content(), "16");
    EXPECT_EQ(textOf(*form, "total")->formattedContent(), "$16.00");
}
