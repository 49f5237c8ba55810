#pragma once
// The form's script engine and the event scripts run against.
//
// Each form owns one QYLFormJavaScriptEngine, which owns one QJSEngine, made on the main
// thread by the first run. Every run happens on the main thread; a call from another
// thread runs nothing and answers nothing. The engine holds the six native functions
// ("lookupField", "fieldFuncCall", "eventFuncCall", "showAlert", "consoleLog",
// "getEScriptString"), each a small script closure over one bridge object that scripts
// cannot reach, and the nine libraries of QYLJSText loaded after them.
//
// Scripts come from PDF files and are treated as hostile: they see the ECMAScript
// built-ins, the natives and the libraries, nothing of files or the network. A process-wide
// watchdog interrupts a run that exceeds its budget (1 s for a field script, 3 s for the
// document scripts; a nested run counts against the outermost one); an interrupted run
// counts as thrown. At most three alerts are shown per run, and texts over 1 MiB handed
// to the natives that store or show them are refused.
//
// A field script run, on the main thread:
//
//     QYLJSEvent *event = engine->currentEvent();
//     event->beginEventWithTarget(field);
//     engine->runJS(field->formatJS());
//     const QVariant value = event->value();
//     event->commitEvent();
//
// The event is a stack: beginning an event while one is open (begun, with a target, not
// committed) pushes a fresh one, whose commit pops it, so a run nested inside another
// (a format run while a keystroke event is open) leaves the outer event as it stood.
#include <QJSValue>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QJSEngine;
class QDateTime;
class QYLAcroForm;
class QYLFormField;
class QYLJSBridge;

class QYLJSEvent {
public:
    // A new event: every field empty, zero or NO until first begun or committed.
    QYLJSEvent();

    // Aims the event at `target` with the target's value, rc YES, willCommit and
    // silenceErrors NO, no change, selection -1/-1, valueChanged NO. An open event stays
    // as it is below a fresh one.
    void beginEventWithTarget(QYLFormField *target);
    // The current rc; the event goes back to its idle values (a nested one is dropped).
    bool commitEvent();

    bool rc() const { return top().rc; }
    void setRc(bool v) { top().rc = v; }
    bool willCommit() const { return top().willCommit; }
    void setWillCommit(bool v) { top().willCommit = v; }
    bool silenceErrors() const { return top().silenceErrors; }
    void setSilenceErrors(bool v) { top().silenceErrors = v; }
    bool valueChanged() const { return top().valueChanged; }
    void setValueChanged(bool v) { top().valueChanged = v; }
    QVariant value() const { return top().value; }
    // Stores `value` and sets valueChanged unless it is the value already held: the same
    // text data (not merely an equal text), or an equal value of another kind.
    void setValue(const QVariant &value);
    QString change() const { return top().change; }
    void setChange(const QString &v) { top().change = v; }
    int selStart() const { return top().selStart; }
    void setSelStart(int v) { top().selStart = v; }
    int selEnd() const { return top().selEnd; }
    void setSelEnd(int v) { top().selEnd = v; }
    QYLFormField *target() const { return top().target; }
    void setTarget(QYLFormField *v) { top().target = v; }

    // How many events are open one inside the other (1 when none is nested).
    int depth() const { return int(m_stack.size()); }

private:
    struct State {
        bool rc = false;
        bool willCommit = false;
        bool silenceErrors = false;
        bool valueChanged = false;
        QVariant value;
        QString change;
        int selEnd = 0;
        QYLFormField *target = nullptr;
        int selStart = 0;
    };
    State &top() { return m_stack.back(); }
    const State &top() const { return m_stack.back(); }

    std::vector<State> m_stack;
};

class QYLFormJavaScriptEngine {
public:
    enum class Budget { FieldScript, DocumentScripts };
    static constexpr int kFieldScriptBudgetMs = 1000;
    static constexpr int kDocumentScriptsBudgetMs = 3000;
    static constexpr int kMaxAlertsPerRun = 3;
    static constexpr qsizetype kMaxNativeText = 1024 * 1024;

    // Keeps the form (not owned) and registers the engine; the script engine is made by
    // the first run.
    explicit QYLFormJavaScriptEngine(QYLAcroForm *form);
    ~QYLFormJavaScriptEngine();
    QYLFormJavaScriptEngine(const QYLFormJavaScriptEngine &) = delete;
    QYLFormJavaScriptEngine &operator=(const QYLFormJavaScriptEngine &) = delete;

    // Unregisters the engine and drops the form: natives find no field from then on.
    void unloadEngine();
    QYLAcroForm *form() const { return m_form; }

    // The script engine, made with its natives and libraries on first use on the main
    // thread; nullptr on other threads while there is none.
    QJSEngine *JSContext();
    // The event the natives read and write.
    QYLJSEvent *currentEvent() { return &m_event; }

    // Runs `script`: its result as text, or nothing when there is no script, the script
    // threw (also a thrown value that is not an Error), or the run was interrupted. Makes
    // the script engine first, even for an empty script.
    std::optional<QString> runJS(const QString &script, Budget budget = Budget::FieldScript);
    // Runs the text of one library (QYLJSText); what it defined before an error stays.
    void loadJSLibrary(const QString &name);

    // The date as text in the date format, through AFDateStringFromMiniseconds; one pair
    // of double quotes around the format is removed first.
    QString javascriptDateWithFormat(const QString &format, const QDateTime &date);
    // The milliseconds since 1970 of the date text as text, through AFDateStringToMiniseconds;
    // one pair of double quotes around the format is removed first.
    QString javascriptMinisecondsDateWithFormat(const QString &format, const QString &date);

    // Calls the global function `name` of the scripts with `arguments`, under the watchdog
    // of a field script; whether it ran without throwing.
    bool callFunction(const QString &name, const QJSValueList &arguments);
    // The argument of a format or keystroke call, the text between the first "(" and the
    // next ")": a number as a number, a text in single or double quotes as the text without
    // them; nothing for an argument of another form (or no parentheses).
    static std::optional<QVariant> formatArgument(const QString &script);
    // The text between the first "(" and the next ")"; null when either is missing.
    static QString rawFormatArgument(const QString &script);

    // Alerts of "showAlert": a hook the application installs (it shows them); without one
    // the messages are recorded (at most the last 1000) and nothing shows.
    using AlertHook = std::function<void(const QString &message)>;
    static void setAlertHook(AlertHook hook);
    static QStringList recordedAlerts();
    static void clearRecordedAlerts();

    // Used by the bridge.
    bool takeAlertSlot();
    QJSValue valueFromField(QYLFormField *field);

private:
    class RunScope;
    bool makeContext();
    QJSValue callGlobal(const QString &function, const QJSValueList &arguments, bool *threw);

    QYLAcroForm *m_form;
    QYLJSEvent m_event;
    std::unique_ptr<QJSEngine, void (*)(QJSEngine *)> m_engine;
    QYLJSBridge *m_bridge = nullptr;   // owned by m_engine
    QJSValue m_guardedCall;            // of m_engine; scripts cannot reach it
    int m_runDepth = 0;
    int m_alertsThisRun = 0;
};

// The engine a bridge belongs to while that engine is registered; nullptr otherwise.
QYLFormJavaScriptEngine *QYLJSEngineForContext(const QYLJSBridge *bridge);
// That engine's form.
QYLAcroForm *QYLFormForContext(const QYLJSBridge *bridge);
void QYLRegisterJSEngine(QYLFormJavaScriptEngine *engine);
void QYLUnregisterJSEngine(QYLFormJavaScriptEngine *engine);
bool QYLIsRegisteredJSEngine(const QYLFormJavaScriptEngine *engine);

// Whether the value's text is numeric: "^(?:|0|[1-9]\d*)(?:\.\d*)?$" as a whole; NO for
// no value, empty text, a point alone and lists.
bool QYLIsNumericString(const QVariant &value);
// The text's leading numeric value (0 when it has none), as scripts read numeric texts.
double QYLNumericValueOfString(const QString &text);
// A script string, or with `asNumber` the text's numeric value.
QJSValue QYLJSValueFromString(QJSEngine *engine, const QString &text, bool asNumber);
// The script's own string conversion.
QString QYLStringFromJSValue(const QJSValue &value);
// A field value as scripts see it: texts and names by their text, numbers as their text,
// lists as arrays of texts; a numeric text (or any with `asNumber`) as a number.
QJSValue QYLJSValueFromFieldValue(QJSEngine *engine, const QVariant &value, bool asNumber);
// The Field object of `field` in the engine's scripts ("ID" set), null for no field.
QJSValue QYLJSValueFromObject(QYLFormJavaScriptEngine *engine, QYLFormField *field);
// Evaluates `script` in the global scope: its result as text, nothing when it threw.
std::optional<QString> QYLRunJavaScript(const QString &script, QJSEngine *engine);
