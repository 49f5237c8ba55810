/*
 * Runs a form's scripts and lets them reach its fields and the current event through native
 * functions. A run enters by runJS or callGlobal on the main thread, makes the QJSEngine if there
 * is none, and opens a RunScope that arms the watchdog; it ends in a result or a mark of failure.
 * Calls from scripts come back through QYLJSBridge, which finds the form by way of the registry
 * and acts on a field or on the top state of the event stack. The registry, the alert hook with
 * its record, and the watchdog are shared by the process, each under its own lock. The caller
 * begins an event before running a field's script, reads the outcome from it, then commits it.
 */
#include "forms/QYLFormJavaScriptEngine.h"

#include "forms/QYLAcroForm.h"
#include "forms/QYLFormField.h"
#include "forms/QYLJSBridge.h"
#include "forms/QYLJSText.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/NotificationCenter.h"
#include "platform/QYLLocalized.h"

#include <cmath>
#include <QCoreApplication>
#include <QDateTime>
#include <QJSEngine>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

// False while no application object exists, so runs answer nothing until one has been made.
bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QString valueText(const QVariant &value) { return QYLForm::displayText(value); }

// Registry of live engines ------------------------------------------------------------------

std::mutex &registryLock()
{
    static std::mutex lock;
    return lock;
}

// Callers hold registryLock() while they use the set. The pointers serve as keys and are not
// followed here, so the address of an engine already gone can still be looked up.
QSet<const QYLFormJavaScriptEngine *> &registry()
{
    static QSet<const QYLFormJavaScriptEngine *> engines;
    return engines;
}

// Alerts ------------------------------------------------------------------------------------

std::mutex &alertLock()
{
    static std::mutex lock;
    return lock;
}

// Guarded by alertLock(), like the record, so choosing between the hook and the record is one
// step.
QYLFormJavaScriptEngine::AlertHook &alertHook()
{
    static QYLFormJavaScriptEngine::AlertHook hook;
    return hook;
}

QStringList &alertRecord()
{
    static QStringList record;
    return record;
}

// Watchdog ----------------------------------------------------------------------------------

// One thread for the process: interrupts an engine whose outermost run passes its deadline.
// The engine disarms before its run returns, and arming and interrupting happen under one
// lock, so an interrupt never reaches an engine that is not running.
class Watchdog {
public:
    static Watchdog &instance()
    {
        static Watchdog watchdog;
        return watchdog;
    }

    // Arming an engine again replaces its deadline, as the map holds one entry per engine.
    void arm(QJSEngine *engine, int budgetMs)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The thread starts with the first run. It blocks on m_lock until arm() returns, so its
        // first look at the map already finds this deadline.
        if (!m_thread.joinable()) m_thread = std::thread([this] { loop(); });
        // The steady clock keeps a budget at its length when the wall clock is set: armed at 5000
        // ms with a budget of 1000, the run is due at 6000.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs);
        m_deadlines[engine] = deadline;
        // The thread wakes by itself by its current target; only an earlier deadline wakes it.
        if (deadline < m_waitingUntil) m_wake.notify_one();
    }

    // Does not wake the thread: it wakes at the old target, finds nothing due and picks a new
    // target. Taking the lock also waits for a sweep in progress, so once this returns no
    // interrupt from this arming can follow.
    void disarm(QJSEngine *engine)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_deadlines.erase(engine);
    }

private:
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
            m_wake.notify_one();
        }
        // Joined after the inner block has released the lock, because loop() needs the lock to
        // wake, see m_stop and leave. Joining under the lock would hang.
        if (m_thread.joinable()) m_thread.join();
    }

    void loop()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_stop) {
            // With no run armed the thread sleeps without a time limit. Going back to the loop
            // condition after the wait makes a wake without cause harmless and notices m_stop.
            if (m_deadlines.empty()) {
                m_waitingUntil = std::chrono::steady_clock::time_point::max();
                m_wake.wait(lock);
                continue;
            }
            auto next = std::chrono::steady_clock::time_point::max();
            for (const auto &[engine, deadline] : m_deadlines) next = std::min(next, deadline);
            m_waitingUntil = next;
            m_wake.wait_until(lock, next);
            m_waitingUntil = std::chrono::steady_clock::time_point::min();
            const auto now = std::chrono::steady_clock::now();
            // The map is searched afresh after each wake, whatever the cause: a timeout, an
            // earlier deadline, or a target that was disarmed meanwhile. With deadlines 6000 and
            // 8000 and the time at 6001, the first engine is interrupted and the second stays for
            // the next round.
            for (auto it = m_deadlines.begin(); it != m_deadlines.end();) {
                if (it->second <= now) {
                    // setInterrupted() may be called from another thread. The entry goes with it,
                    // so one arming interrupts at most once and the later disarm() finds nothing
                    // to erase.
                    it->first->setInterrupted(true);
                    it = m_deadlines.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    // Engines are not owned. An entry lives from arm() until disarm() or the interrupt, and the
    // engine has to outlive it.
    std::map<QJSEngine *, std::chrono::steady_clock::time_point> m_deadlines;
    // What the thread waits for: max while idle, min while it is awake and looking.
    std::chrono::steady_clock::time_point m_waitingUntil = std::chrono::steady_clock::time_point::max();
    std::thread m_thread;
    bool m_stop = false;
};

// The natives as script closures over the bridge. Texts the natives store or show are
// converted here (with the String of load time) and refused when longer than the limit.
const char kNativesFactory[] = R"JS(
(function (bridge, limit) {
    var toText = String;
    function tooLong(text) { return text.length > limit; }
    // The bridge's members, looked up once.
    var lookup = bridge.lookupField, fieldCall = bridge.fieldFuncCall, eventCall = bridge.eventFuncCall,
        alert = bridge.showAlert, log = bridge.consoleLog, localized = bridge.getEScriptString;
    bridge = null;
    return {
        lookupField: function (name) {
            return lookup(arguments.length, name);
        },
        fieldFuncCall: function (operation, fieldID, value) {
            var count = arguments.length;
            if (count < 2) return undefined;
            operation = toText(operation);
            if (count >= 3 && (operation === "setValue" || operation === "buttonSetCaption")) {
                value = toText(value);
                if (tooLong(value)) return undefined;
            }
            return fieldCall(count, operation, fieldID, value);
        },
        eventFuncCall: function (operation, value) {
            var count = arguments.length;
            if (count !== 2) return undefined;
            operation = toText(operation);
            if (operation === "setValue" || operation === "setChange") {
                value = toText(value);
                if (tooLong(value)) return undefined;
            }
            return eventCall(count, operation, value);
        },
        showAlert: function (message) {
            var count = arguments.length;
            if (count > 0) {
                message = toText(message);
                if (tooLong(message)) return undefined;
            }
            alert(count, message);
            return undefined;
        },
        consoleLog: function (message) {
            var count = arguments.length;
            if (count > 0) {
                message = toText(message);
                if (tooLong(message)) return undefined;
            }
            log(count, message);
            return undefined;
        },
        getEScriptString: function (key) {
            return localized(arguments.length, key);
        }
    };
})
)JS";

// Calls a function and tells a throw (of any value) or an interrupt from a result.
const char kGuardedCall[] = R"JS(
(function (fn, args) {
    try {
        return { done: true, value: fn.apply(undefined, args) };
    } catch (e) {
        return { done: false };
    }
})
)JS";

// Each name must also be a property of the object that kNativesFactory returns; a name missing
// there would be installed as an undefined global.
const char *const kNativeNames[] = { "lookupField", "fieldFuncCall", "eventFuncCall", "showAlert", "consoleLog", "getEScriptString" };

// Takes off one pair at most: a text of two quotes around yyyy becomes yyyy, while a single quote
// character fails the length test and stays.
QString withoutSurroundingQuotes(const QString &text)
{
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) return text.mid(1, text.size() - 2);
    return text;
}

} // namespace

// Event -------------------------------------------------------------------------------------

QYLJSEvent::QYLJSEvent() : m_stack(1) { }

// An event counts as open when its state has a target. Beginning with a null target therefore
// leaves the state free, and the next begin reuses it instead of pushing.
void QYLJSEvent::beginEventWithTarget(QYLFormField *target)
{
    if (top().target) m_stack.emplace_back();
    // Taken after the push, since growing the vector may move the states and leave an earlier
    // reference dangling.
    State &s = top();
    s.target = target;
    // A copy of the field's value at this moment: scripts change the copy through the event, and
    // the field itself stays as it is.
    s.value = target ? target->getFieldValue() : QVariant();
    s.willCommit = false;
    s.silenceErrors = false;
    s.selStart = -1;
    s.selEnd = -1;
    s.rc = true;
    s.change = QStringLiteral("");
    s.valueChanged = false;
}

bool QYLJSEvent::commitEvent()
{
    // Read first, because both paths below destroy or overwrite the state that holds it.
    const bool rc = top().rc;
    // The bottom state is reset and not popped, so the stack keeps at least one state and top()
    // has something to return. With a format event inside a keystroke event the depth goes 1, 2
    // and back to 1, and the keystroke state is on top again.
    if (m_stack.size() > 1) {
        m_stack.pop_back();
        return rc;
    }
    // Clearing the target is what marks the bottom state as closed for the next begin.
    State &s = top();
    s.rc = true;
    s.willCommit = false;
    s.silenceErrors = false;
    s.valueChanged = false;
    s.value = QStringLiteral("");
    s.change = QStringLiteral("");
    s.selEnd = -1;
    s.target = nullptr;
    s.selStart = -1;
    return rc;
}

// Sets valueChanged but never clears it; that is left to begin, commit and setValueChanged().
// Storing back what value() returned changes nothing, while an equal text built separately counts
// as a change.
void QYLJSEvent::setValue(const QVariant &value)
{
    State &s = top();
    bool same;
    if (value.typeId() == QMetaType::QString && s.value.typeId() == QMetaType::QString) {
        // Texts by identity: the same shared data, not an equal copy.
        const QString a = value.toString(), b = s.value.toString();
        same = a.constData() == b.constData() && a.size() == b.size();
    } else {
        // The type is compared too, so an int 5 and a double 5.0 count as different values.
        same = value.typeId() == s.value.typeId() && value == s.value;
    }
    if (same) return;
    s.value = value;
    s.valueChanged = true;
}

// Registry ----------------------------------------------------------------------------------

void QYLRegisterJSEngine(QYLFormJavaScriptEngine *engine)
{
    if (!engine) return;
    std::lock_guard<std::mutex> guard(registryLock());
    registry().insert(engine);
}

// Harmless when the engine is no longer listed, which is the case when the destructor runs after
// unloadEngine().
void QYLUnregisterJSEngine(QYLFormJavaScriptEngine *engine)
{
    if (!engine) return;
    std::lock_guard<std::mutex> guard(registryLock());
    registry().remove(engine);
}

// The answer holds for the moment of the call, as the lock is released on return.
bool QYLIsRegisteredJSEngine(const QYLFormJavaScriptEngine *engine)
{
    if (!engine) return false;
    std::lock_guard<std::mutex> guard(registryLock());
    return registry().contains(engine);
}

QYLFormJavaScriptEngine *QYLJSEngineForContext(const QYLJSBridge *bridge)
{
    if (!bridge) return nullptr;
    QYLFormJavaScriptEngine *engine = bridge->engine();
    return QYLIsRegisteredJSEngine(engine) ? engine : nullptr;
}

QYLAcroForm *QYLFormForContext(const QYLJSBridge *bridge)
{
    QYLFormJavaScriptEngine *engine = QYLJSEngineForContext(bridge);
    return engine ? engine->form() : nullptr;
}

// Values ------------------------------------------------------------------------------------

bool QYLIsNumericString(const QVariant &value)
{
    const QVariant v = QYLPDFValue::resolved(value);
    // Lists are refused by type before their text is made, so a list whose display text happens to
    // look like a number is still no number.
    if (!v.isValid() || QYLPDFValue::isArray(v) || v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList)
        return false;
    const QString text = valueText(v);
    if (text.isEmpty()) return false;
    // Matches 0, 12, 12.50, 12. and .5, but not 007, -3 or 1e5; those stay texts, so a code keeps
    // its leading zeros. Every part is optional, so the empty text would match too and is turned
    // away above.
    static const QRegularExpression numeric(QStringLiteral("\\A(?:(?:|0|[1-9]\\d*)(?:\\.\\d*)?)\\z"));
    // A point alone matches the expression but is no number: read as 0, a typed "." would
    // pass every number check of the form's scripts.
    if (text == QLatin1String(".")) return false;
    return numeric.match(text).hasMatch();
}

// Reads as far as the text looks like a number: " 12.5 kg" gives 12.5, "-3e2x" gives -300, "1,234"
// gives 1 and "abc" gives 0. For a number too large for a double, such as 1e999, the conversion
// reports failure and the result is 0.
double QYLNumericValueOfString(const QString &text)
{
    static const QRegularExpression leading(QStringLiteral("\\A\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch m = leading.match(text);
    if (!m.hasMatch()) return 0;
    bool ok = false;
    const double v = m.captured(1).toDouble(&ok);
    return ok ? v : 0;
}

QJSValue QYLJSValueFromString(QJSEngine *engine, const QString &text, bool asNumber)
{
    (void)engine;
    const QString t = text.isNull() ? QStringLiteral("") : text;
    if (asNumber) return QJSValue(QYLNumericValueOfString(t));
    return QJSValue(t);
}

QString QYLStringFromJSValue(const QJSValue &value)
{
    return value.toString();
}

// With asNumber the text is read as a number even when it does not look like one: 007 becomes 7
// and abc becomes 0. Without it 007 stays a text and 12.50 becomes 12.5. List items stay texts in
// both cases.
QJSValue QYLJSValueFromFieldValue(QJSEngine *engine, const QVariant &value, bool asNumber)
{
    const QVariant v = QYLPDFValue::resolved(value);
    if (engine && (QYLPDFValue::isArray(v) || v.typeId() == QMetaType::QVariantList)) {
        const QVariantList items = v.toList();
        QJSValue array = engine->newArray(uint(items.size()));
        for (qsizetype i = 0; i < items.size(); ++i) array.setProperty(quint32(i), QJSValue(valueText(items[i])));
        return array;
    }
    const QString text = v.isValid() ? valueText(v) : QStringLiteral("");
    return QYLJSValueFromString(engine, text, asNumber || QYLIsNumericString(text));
}

QJSValue QYLJSValueFromObject(QYLFormJavaScriptEngine *engine, QYLFormField *field)
{
    return engine ? engine->valueFromField(field) : QJSValue(QJSValue::NullValue);
}

// Sets no time limit of its own; the limit comes from a RunScope the caller has open.
std::optional<QString> QYLRunJavaScript(const QString &script, QJSEngine *engine)
{
    if (!engine || script.isNull()) return std::nullopt;
    QStringList trace;
    const QJSValue result = engine->evaluate(script, QString(), 0, &trace);
    // evaluate() catches what the script throws and hands it back as the result; a
    // non-empty trace, a pending error or an interrupt tell a throw from a result.
    bool threw = !trace.isEmpty() || engine->isInterrupted();
    if (engine->hasError()) {
        // Takes the pending error away so that it does not surface in the next use of the engine.
        engine->catchError();
        threw = true;
    }
    if (threw) return std::nullopt;
    // A script that ends without a value gives the text "undefined", which is a result and not a
    // failure.
    return result.toString();
}

// Engine ------------------------------------------------------------------------------------

// Bookkeeping of one run: the outermost run clears the interrupt, arms the watchdog with
// its budget and opens a fresh alert allowance; nested runs count against it.
class QYLFormJavaScriptEngine::RunScope {
public:
    RunScope(QYLFormJavaScriptEngine *engine, Budget budget) : m_engine(engine)
    {
        // The depth rises for nested runs too, to balance the destructor. A nested run leaves
        // here, so its own budget is ignored and the outer deadline stands.
        if (m_engine->m_runDepth++ > 0) return;
        QJSEngine *js = m_engine->m_engine.get();
        // The flag of a run that timed out would otherwise stop every later run. It is cleared
        // before arming, so a fresh interrupt cannot be wiped out.
        js->setInterrupted(false);
        m_engine->m_alertsThisRun = 0;
        Watchdog::instance().arm(js, budget == Budget::DocumentScripts ? kDocumentScriptsBudgetMs : kFieldScriptBudgetMs);
    }
    // Being a destructor, this disarms on each way out of a run. Results are converted to text
    // before it, so that conversion is under the watchdog as well.
    ~RunScope()
    {
        if (--m_engine->m_runDepth > 0) return;
        Watchdog::instance().disarm(m_engine->m_engine.get());
    }

private:
    QYLFormJavaScriptEngine *m_engine;
};

namespace {
// Deleter of m_engine. The script engine belongs to the main thread; from another thread the
// deletion is queued to that thread's event loop. Without an application there is no such loop, so
// it is deleted in place.
void destroyEngine(QJSEngine *engine)
{
    if (!engine) return;
    if (onMainThread() || !QCoreApplication::instance()) delete engine;
    else engine->deleteLater();
}
} // namespace

QYLFormJavaScriptEngine::QYLFormJavaScriptEngine(QYLAcroForm *form) : m_form(form), m_engine(nullptr, destroyEngine)
{
    QYLRegisterJSEngine(this);
}

// Unregistering comes first, so that natives no longer find this engine or its form. The bridge is
// a child of the script engine, which may be deleted later than this object, so it is detached
// while m_engine still holds it. Members go in reverse order of declaration: m_guardedCall is
// released before its engine.
QYLFormJavaScriptEngine::~QYLFormJavaScriptEngine()
{
    QYLUnregisterJSEngine(this);
    if (m_bridge) m_bridge->detach();
}

// The script engine stays: scripts can still run and use the event, while field lookups answer
// null.
void QYLFormJavaScriptEngine::unloadEngine()
{
    QYLUnregisterJSEngine(this);
    m_form = nullptr;
}

QJSEngine *QYLFormJavaScriptEngine::JSContext()
{
    if (!m_engine && onMainThread()) makeContext();
    return m_engine.get();
}

// m_engine is set before the libraries load. loadJSLibrary() calls JSContext() again, which then
// returns the new engine instead of starting a second makeContext().
bool QYLFormJavaScriptEngine::makeContext()
{
    // No extensions: scripts get the ECMAScript built-ins, the natives and the libraries.
    m_engine.reset(new QJSEngine);
    m_bridge = new QYLJSBridge(this);
    // The parent ties the bridge's life to the script engine. A QObject without a parent could
    // pass to the script garbage collector when wrapped by newQObject(), leaving m_bridge
    // dangling.
    m_bridge->setParent(m_engine.get());
    QJSEngine::setObjectOwnership(m_bridge, QJSEngine::CppOwnership);
    QJSValue global = m_engine->globalObject();
    const QJSValue factory = m_engine->evaluate(QString::fromLatin1(kNativesFactory));
    // The factory runs once. The limit goes over as a double, which holds 1048576 exactly, and is
    // compared with the text's length in UTF-16 units, not bytes.
    const QJSValue natives = factory.call({ m_engine->newQObject(m_bridge), QJSValue(double(kMaxNativeText)) });
    // Installed before the libraries, so that code running while a library loads can already call
    // the natives.
    for (const char *name : kNativeNames) global.setProperty(QString::fromLatin1(name), natives.property(QString::fromLatin1(name)));
    m_guardedCall = m_engine->evaluate(QString::fromLatin1(kGuardedCall));
    for (const QString &library : QYLJSText::loadOrder()) loadJSLibrary(library);
    return true;
}

void QYLFormJavaScriptEngine::loadJSLibrary(const QString &name)
{
    QJSEngine *js = JSContext();
    if (!js) return;
    const QString text = QYLJSText::javascriptForLibraryName(name);
    if (text.isEmpty()) return;
    QStringList trace;
    const QJSValue result = js->evaluate(text, QStringLiteral("%1.js").arg(name), 1, &trace);
    // An error in one library must not stay pending, or it would be taken for an error of the next
    // one.
    if (js->hasError()) js->catchError();
    // The formatting functions load inside one guard: their error goes to the console.
    if (!trace.isEmpty() && name == QLatin1String("AForm")) {
        QJSValue console = js->globalObject().property(QStringLiteral("console"));
        QJSValue println = console.property(QStringLiteral("println"));
        // For a failed load the result is the thrown value, and that is what gets printed. If
        // console or println is missing, the lookup gives undefined, which is not callable, and
        // nothing is printed.
        if (println.isCallable()) println.callWithInstance(console, { result });
        if (js->hasError()) js->catchError();
    }
}

std::optional<QString> QYLFormJavaScriptEngine::runJS(const QString &script, Budget budget)
{
    if (!onMainThread()) return std::nullopt;
    // Must come before the RunScope, which arms the watchdog with m_engine and needs it to exist.
    // It also keeps the loading of the libraries outside the script's budget.
    QJSEngine *js = JSContext();
    if (!js || script.isEmpty()) return std::nullopt;
    RunScope scope(this, budget);
    return QYLRunJavaScript(script, js);
}

// Calls a script function by name. threw starts as true and is cleared at the very end, so a wrong
// thread, a missing function, a throw and an interrupt all report failure.
QJSValue QYLFormJavaScriptEngine::callGlobal(const QString &function, const QJSValueList &arguments, bool *threw)
{
    *threw = true;
    if (!onMainThread()) return QJSValue();
    QJSEngine *js = JSContext();
    if (!js) return QJSValue();
    RunScope scope(this, Budget::FieldScript);
    QJSValue fn = js->globalObject().property(function);
    if (!fn.isCallable()) return QJSValue();
    QJSValue args = js->newArray(uint(arguments.size()));
    for (qsizetype i = 0; i < arguments.size(); ++i) args.setProperty(quint32(i), arguments[i]);
    // QJSValue::call() returns a thrown value just like a result. The guard tells them apart: a
    // function that returns 5 gives done true with value 5, one that throws 5 gives done false.
    const QJSValue outcome = m_guardedCall.call({ fn, args });
    if (js->hasError()) js->catchError();
    if (js->isInterrupted() || !outcome.isObject() || !outcome.property(QStringLiteral("done")).toBool()) return QJSValue();
    *threw = false;
    return outcome.property(QStringLiteral("value"));
}

bool QYLFormJavaScriptEngine::callFunction(const QString &name, const QJSValueList &arguments)
{
    bool threw = false;
    callGlobal(name, arguments, &threw);
    return !threw;
}

// For Fmt("mm/yy") this gives "mm/yy" with its quotes, and for Fmt(2, 0) it gives 2, 0 as one
// text.
QString QYLFormJavaScriptEngine::rawFormatArgument(const QString &script)
{
    const qsizetype open = script.indexOf(QLatin1Char('('));
    if (open < 0) return QString();
    const qsizetype close = script.indexOf(QLatin1Char(')'), open + 1);
    if (close < 0) return QString();
    return script.mid(open + 1, close - open - 1);
}

std::optional<QVariant> QYLFormJavaScriptEngine::formatArgument(const QString &script)
{
    const QString raw = rawFormatArgument(script);
    if (raw.isNull()) return std::nullopt;
    const QString t = raw.trimmed();
    bool number = false;
    const double n = t.toDouble(&number);
    if (number && std::isfinite(n)) return QVariant(n);
    // The length test keeps a lone quote character from serving as both the opening and the
    // closing one.
    if (t.size() >= 2 && (t.front() == QLatin1Char('"') || t.front() == QLatin1Char('\'')) && t.back() == t.front()) {
        const QChar quote = t.front();
        const QString inner = t.mid(1, t.size() - 2);
        // A quote of the same kind inside, unescaped, means the text is not one literal.
        QString out;
        for (qsizetype i = 0; i < inner.size(); ++i) {
            const QChar c = inner[i];
            // A backslash is dropped and the next character taken as it stands, so 'it\'s' gives
            // it's. The skipped character never reaches the quote test.
            if (c == QLatin1Char('\\') && i + 1 < inner.size()) {
                out += inner[++i];
                continue;
            }
            // Reached by an expression such as "a" + "b", which begins and ends with a quote but
            // is not a single text.
            if (c == quote) return std::nullopt;
            out += c;
        }
        return QVariant(out);
    }
    return std::nullopt;
}

// The time goes over in milliseconds as a double, which is how scripts hold dates. The result is
// null when the script function throws or is missing.
QString QYLFormJavaScriptEngine::javascriptDateWithFormat(const QString &format, const QDateTime &date)
{
    bool threw = false;
    const QJSValue result = callGlobal(QStringLiteral("AFDateStringFromMiniseconds"),
                                       { QJSValue(withoutSurroundingQuotes(format)), QJSValue(double(date.toMSecsSinceEpoch())) }, &threw);
    if (threw) return QString();
    return withoutSurroundingQuotes(result.toString());
}

QString QYLFormJavaScriptEngine::javascriptMinisecondsDateWithFormat(const QString &format, const QString &date)
{
    bool threw = false;
    const QJSValue result = callGlobal(QStringLiteral("AFDateStringToMiniseconds"),
                                       { QJSValue(withoutSurroundingQuotes(format)), QJSValue(date) }, &threw);
    if (threw) return QString();
    return result.toString();
}

// An empty hook brings back recording; messages recorded earlier are kept.
void QYLFormJavaScriptEngine::setAlertHook(AlertHook hook)
{
    std::lock_guard<std::mutex> guard(alertLock());
    alertHook() = std::move(hook);
}

QStringList QYLFormJavaScriptEngine::recordedAlerts()
{
    std::lock_guard<std::mutex> guard(alertLock());
    return alertRecord();
}

void QYLFormJavaScriptEngine::clearRecordedAlerts()
{
    std::lock_guard<std::mutex> guard(alertLock());
    alertRecord().clear();
}

// The count starts again with each outermost run, so three alerts pass and the fourth is refused,
// nested runs included.
bool QYLFormJavaScriptEngine::takeAlertSlot()
{
    if (m_alertsThisRun >= kMaxAlertsPerRun) return false;
    ++m_alertsThisRun;
    return true;
}

QJSValue QYLFormJavaScriptEngine::valueFromField(QYLFormField *field)
{
    // Reads the pointer instead of calling JSContext(), so asking for a field object never creates
    // a script engine.
    QJSEngine *js = m_engine.get();
    if (!field || !js) return QJSValue(QJSValue::NullValue);
    // The Field constructor of the scripts, with the full name as a value.
    QJSValue constructor = js->globalObject().property(QStringLiteral("Field"));
    if (!constructor.isCallable()) return QJSValue(QJSValue::NullValue);
    // Passing the name as an argument keeps it out of any script text, so quotes or parentheses in
    // a field name are not parsed as code.
    QJSValue object = constructor.callAsConstructor({ QJSValue(field->fullName()) });
    if (js->hasError()) js->catchError();
    if (!object.isObject() || object.isError()) return QJSValue(QJSValue::NullValue);
    // The ID links the object to its field: fieldFuncCall finds the field by it, not by the name.
    object.setProperty(QStringLiteral("ID"), QJSValue(field->fieldID()));
    return object;
}

// Bridge ------------------------------------------------------------------------------------

QJSValue QYLJSBridge::lookupField(int argc, const QJSValue &name)
{
    // No argument answers undefined, while a name that matches no field answers null.
    if (argc < 1) return QJSValue();
    QYLFormJavaScriptEngine *engine = QYLJSEngineForContext(this);
    QYLAcroForm *form = engine ? engine->form() : nullptr;
    QYLFormField *field = form ? form->findFieldByName(name.toString()) : nullptr;
    if (!field) return QJSValue(QJSValue::NullValue);
    return QYLJSValueFromObject(engine, field);
}

// Carries out one named operation on the field with the given ID. A missing field gives an empty
// text for the operations that read a value or caption, and undefined for the others; an unknown
// operation gives undefined too.
QJSValue QYLJSBridge::fieldFuncCall(int argc, const QJSValue &operation, const QJSValue &fieldID, const QJSValue &value)
{
    if (argc < 2 || !m_engine) return QJSValue();
    const QString op = operation.toString();
    QYLFormJavaScriptEngine *engine = QYLJSEngineForContext(this);
    QYLAcroForm *form = engine ? engine->form() : nullptr;
    QYLFormField *field = form ? form->fieldWithID(fieldID.toString()) : nullptr;
    QJSEngine *js = m_engine->JSContext();
    // The count comes from the script closure and tells an omitted value from an explicit
    // undefined: setReadonly without a value does nothing, with undefined it makes the field
    // writable.
    const bool hasValue = argc >= 3;

    if (op == QLatin1String("getValue") || op == QLatin1String("getDefaultValue")) {
        if (!field) return QJSValue(QStringLiteral(""));
        const QVariant v = op == QLatin1String("getValue") ? field->getFieldValue() : field->defaultValue();
        return QYLJSValueFromFieldValue(js, v, field->isNumberField());
    }
    if (op == QLatin1String("getValueAsString")) {
        if (!field) return QJSValue(QStringLiteral(""));
        return QJSValue(valueText(field->getFieldValue()));
    }
    if (op == QLatin1String("setValue")) {
        // Takes effect on text fields; for other kinds of field the call is ignored without an
        // error.
        if (field && hasValue)
            if (auto *text = dynamic_cast<QYLFormFieldText *>(field)) text->setContent(value.toString());
        return QJSValue();
    }
    if (op == QLatin1String("getArray")) {
        if (!field) return QJSValue();
        const QList<QYLFormField *> fields = field->getArray();
        QJSValue array = js->newArray(uint(fields.size()));
        for (qsizetype i = 0; i < fields.size(); ++i) array.setProperty(quint32(i), QYLJSValueFromObject(m_engine, fields[i]));
        return array;
    }
    if (op == QLatin1String("buttonImportIcon")) {
        // The notification is posted with its name alone and does not say which field asked.
        if (field) NotificationCenter::defaultCenter().post(QStringLiteral("runJSButtonImportIcon"));
        return QJSValue();
    }
    if (op == QLatin1String("getReadonly")) {
        if (!field) return QJSValue();
        return QJSValue(field->isReadOnly());
    }
    if (op == QLatin1String("setReadonly")) {
        if (field && hasValue) field->setReadOnly(value.toBool());
        return QJSValue();
    }
    if (op == QLatin1String("buttonGetCaption")) {
        if (!field) return QJSValue(QStringLiteral(""));
        return QJSValue(field->title());
    }
    if (op == QLatin1String("buttonSetCaption")) {
        if (field && hasValue) field->setTitle(value.toString());
        return QJSValue();
    }
    return QJSValue();
}

// Reads or writes the top state of the event stack, so a nested run sees its own event. The count
// must be exactly two, for reading operations as well.
QJSValue QYLJSBridge::eventFuncCall(int argc, const QJSValue &operation, const QJSValue &value)
{
    if (argc != 2 || !m_engine) return QJSValue();
    const QString op = operation.toString();
    QYLJSEvent *event = m_engine->currentEvent();
    QJSEngine *js = m_engine->JSContext();
    if (op == QLatin1String("getValue")) return QYLJSValueFromFieldValue(js, event->value(), false);
    if (op == QLatin1String("setValue")) {
        // A value a script stores is always a new object, even when its text may share
        // the held text's data.
        event->setValue(value.toString());
        event->setValueChanged(true);
        return QJSValue();
    }
    if (op == QLatin1String("getChange")) {
        const QString change = event->change();
        // A typed 5 reaches the script as a number, a typed minus sign as a text.
        return QYLJSValueFromString(js, change, QYLIsNumericString(change));
    }
    if (op == QLatin1String("setChange")) {
        event->setChange(value.toString());
        return QJSValue();
    }
    if (op == QLatin1String("getRC")) return QJSValue(event->rc());
    if (op == QLatin1String("setRC")) {
        // Follows script truth: 0, null and an empty text give false, any non-empty text gives
        // true, even "false".
        event->setRc(value.toBool());
        return QJSValue();
    }
    if (op == QLatin1String("getTarget")) return QYLJSValueFromObject(m_engine, event->target());
    // Selection, willCommit and silenceErrors have no writing operation here; scripts read what
    // the C++ side has set.
    if (op == QLatin1String("getSelStart")) return QJSValue(event->selStart());
    if (op == QLatin1String("getSelEnd")) return QJSValue(event->selEnd());
    if (op == QLatin1String("getWillCommit")) return QJSValue(event->willCommit());
    if (op == QLatin1String("getSilenceErrors")) return QJSValue(event->silenceErrors());
    return QJSValue();
}

void QYLJSBridge::showAlert(int argc, const QJSValue &message)
{
    // The slot is taken before the message is converted, so a script alerting in a loop costs
    // little once its slots are used up.
    if (!m_engine || !m_engine->takeAlertSlot()) return;
    const QString text = argc > 0 ? message.toString() : QStringLiteral("");
    QYLFormJavaScriptEngine::AlertHook hook;
    {
        std::lock_guard<std::mutex> guard(alertLock());
        // Copied under the lock and called after its release. The mutex is not recursive, so a
        // hook that calls setAlertHook() or recordedAlerts() would otherwise deadlock.
        hook = alertHook();
        if (!hook) {
            QStringList &record = alertRecord();
            record << text;
            // The message that makes 1001 pushes out the oldest one.
            if (record.size() > 1000) record.removeFirst();
        }
    }
    if (hook) hook(text);
}

void QYLJSBridge::consoleLog(int argc, const QJSValue &message)
{
    // The system keeps no log: the message is converted and dropped.
    if (argc > 0) (void)message.toString();
}

QJSValue QYLJSBridge::getEScriptString(int argc, const QJSValue &key)
{
    // A key that is undefined gets an empty text and is not looked up under the word "undefined".
    if (argc < 1 || key.isUndefined()) return QJSValue(QStringLiteral(""));
    return QJSValue(QYLLocalized(key.toString()));
}
