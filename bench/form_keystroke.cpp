// Keystroke and format runs of the AF functions through a form's script engine, as the form
// filler makes them while the user types and as the form makes them at start-up: 10,000
// keystroke events on one field for AFNumber_Keystroke(2,0,0,0,"",true) and for
// AFSpecial_Keystroke(2), each begun, filled, run and committed through the engine's event,
// and 2,000 AFNumber_Format runs. The peer calls the same functions in a bare QJSEngine that
// evaluated the same library texts, over a plain script event object. Prints the median and
// 99th-percentile microseconds per run. Goal: each within 3x the peer's.
#include "forms/QYLAcroForm.h"
#include "forms/QYLFormJavaScriptEngine.h"
#include "forms/QYLJSText.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/QYLLocalized.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJSEngine>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Figures {
    double median = 0, p99 = 0;
};

Figures figures(std::vector<double> us)
{
    // The samples arrive by value, so sorting them here leaves the caller's vector in run order.
    std::sort(us.begin(), us.end());
    Figures f;
    if (us.empty()) return f;
    f.median = us[us.size() / 2];
    // For 10,000 samples this is index 9900, leaving 99 slower runs above it; the minimum keeps
    // the index inside the vector.
    f.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    return f;
}

// One edit of a user typing into a field: the text so far and the typed character, starting
// over once the text is full.
struct Edit {
    // The text before the keystroke; the typed character is kept apart in change and is not yet
    // part of it.
    QString value;
    QString change;
};

// Edit 3 of "-1234.56" is value "-12" with change "3". After eight edits the field starts empty
// again, so the full text never appears as a value. The text must not be empty, since its first
// character is read at once.
std::vector<Edit> typing(const QString &text, int count)
{
    std::vector<Edit> edits;
    edits.reserve(count);
    QString value;
    for (int i = 0; i < count; ++i) {
        if (value.size() == text.size()) value.clear();
        edits.push_back({ value, QString(text[value.size()]) });
        value += text[value.size()];
    }
    return edits;
}

// Each call gets its own clock reading, which the percentile needs. The result is stored after the
// clock is read, so storing it is not counted.
std::vector<double> timed(int count, const std::function<void(int)> &run)
{
    std::vector<double> us;
    us.reserve(count);
    QElapsedTimer clock;
    for (int i = 0; i < count; ++i) {
        clock.start();
        run(i);
        us.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
    return us;
}

const char *kKeys[] = { "IDS_GREATER_THAN", "IDS_LESS_THAN", "IDS_GT_AND_LT", "IDS_INVALID_VALUE", "IDS_INVALID_DATE",
                        "IDS_INVALID_DATE2", "IDS_INVALID_MONTH", "IDS_AM", "IDS_PM", "IDS_MONTH_INFO", "IDS_DAY_INFO" };

// A bare engine with the formatting libraries over plain objects: an event whose properties
// are plain values, an app that does nothing, the same message texts.
void loadBare(QJSEngine &bare)
{
    QJSValue strings = bare.newObject();
    // The texts come from the localization table, which main loads before it calls this function.
    for (const char *key : kKeys) strings.setProperty(QLatin1String(key), QYLLocalized(QLatin1String(key)));
    // The get() stub below reads this global at each call, and returns the key itself when a text
    // is missing.
    bare.globalObject().setProperty(QStringLiteral("__strings"), strings);
    // The stubs are in place before the libraries are evaluated. There is one event object, which
    // the runs later change in place instead of making a new one.
    bare.evaluate(QStringLiteral(
        "var app = { alert: function () {}, beep: function () {} };"
        "var console = { println: function () {} };"
        "var EScriptString = { get: function (k) { return __strings[k] === undefined ? k : __strings[k]; } };"
        "var event = { value: '', change: '', selStart: -1, selEnd: -1, willCommit: false, silenceErrors: false, rc: true,"
        "              target: { name: 'f' } };"
        "function getField() { return null; }"));
    for (const char *lib : { "sprintf", "date", "Util", "AForm" }) {
        const QJSValue result = bare.evaluate(QYLJSText::javascriptForLibraryName(QLatin1String(lib)));
        // A library that fails to evaluate is reported and loading goes on, so a message here
        // means the bare figures can't be relied on.
        if (result.isError()) std::fprintf(stderr, "bare engine: %s: %s\n", lib, qPrintable(result.toString()));
    }
}

void report(const char *what, int runs, const Figures &engine, const Figures &bare)
{
    // Ratios are engine over bare, the median first and then the 99th percentile. A bare time of
    // zero prints 0.00 instead of dividing by it.
    std::printf("%-40s %6d runs  engine median %7.1f us p99 %7.1f us | bare median %7.1f us p99 %7.1f us | x%.2f / x%.2f\n",
                what, runs, engine.median, engine.p99, bare.median, bare.p99, bare.median > 0 ? engine.median / bare.median : 0.0,
                bare.p99 > 0 ? engine.p99 / bare.p99 : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    // Offscreen is only the default: a platform already set in the environment is kept. It must be
    // settled before the application object is built.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QYLLocalization::loadDefaultTable();

    // One text field built in memory, with no PDF file behind it. Its value matches the one the
    // bare format run sets, so both sides format the same number.
    const QVariantMap dict { { "FT", QYLPDFValue::name(QStringLiteral("Tx")) },
                             { "T", QStringLiteral("f") },
                             { "V", QStringLiteral("-1234.5") } };
    const QYLIndirectObjectPtr object = QYLIndirectObject::create(1, 0, dict);
    const auto form = QYLAcroForm::create(QVariantMap { { "Fields", QVariantList { QYLPDFValue::fromObject(object) } } }, nullptr);
    auto *field = dynamic_cast<QYLFormFieldText *>(form->findFieldByName(QStringLiteral("f")));
    // The cast gives null both when no field has that name and when the field found is not a text
    // field.
    if (!field) {
        std::fprintf(stderr, "no field\n");
        return 1;
    }
    QYLFormJavaScriptEngine *engine = form->jsEngine();
    QElapsedTimer made;
    made.start();
    // An empty script has no work of its own, so the time is that of getting the engine ready for
    // its first run.
    engine->runJS(QString());
    std::printf("form engine with its libraries made in %.1f ms\n", double(made.nsecsElapsed()) / 1e6);

    QJSEngine bare;
    made.start();
    loadBare(bare);
    std::printf("bare engine with the formatting libraries made in %.1f ms\n", double(made.nsecsElapsed()) / 1e6);
    // This is a handle to the script object itself, so properties set through it are what the
    // scripts see. It would go stale if a script assigned a new object to event.
    QJSValue bareEvent = bare.globalObject().property(QStringLiteral("event"));

    const int keystrokes = 10000;
    // Must not exceed keystrokes, because the warm-up indexes the same edits.
    const int kWarmUp = 3000;
    struct Case {
        const char *script;
        QString typed;
    };
    const Case cases[] = { { "AFNumber_Keystroke(2,0,0,0,\"\",true)", QStringLiteral("-1234.56") },
                           { "AFSpecial_Keystroke(2)", QStringLiteral("(555) 123-4567") } };
    for (const Case &c : cases) {
        const QString script = QString::fromUtf8(c.script);
        const std::vector<Edit> edits = typing(c.typed, keystrokes);
        // Counts the warm-up runs as well as the timed ones, 13,000 in all.
        int refused = 0;
        const auto runEngine = [&](int i) {
            QYLJSEvent *event = engine->currentEvent();
            event->beginEventWithTarget(field);
            event->setValue(edits[i].value);
            event->setChange(edits[i].change);
            // Equal start and end at the text's length mean a caret at the end with nothing
            // selected: for "-12" both are 3, and the change is appended.
            event->setSelStart(int(edits[i].value.size()));
            event->setSelEnd(int(edits[i].value.size()));
            engine->runJS(script);
            // The verdict is read before the commit, while this keystroke's event is still open.
            if (!event->rc()) ++refused;
            event->commitEvent();
        };
        int bareRefused = 0;
        const auto runBare = [&](int i) {
            bareEvent.setProperty(QStringLiteral("value"), edits[i].value);
            bareEvent.setProperty(QStringLiteral("change"), edits[i].change);
            bareEvent.setProperty(QStringLiteral("selStart"), int(edits[i].value.size()));
            bareEvent.setProperty(QStringLiteral("selEnd"), int(edits[i].value.size()));
            // The plain object keeps what the last run left in it, so one refusal would otherwise
            // be counted again in the runs after it.
            bareEvent.setProperty(QStringLiteral("rc"), true);
            // Handed over as source text on every run, as runJS() is on the other side.
            bare.evaluate(script);
            if (!bareEvent.property(QStringLiteral("rc")).toBool()) ++bareRefused;
        };
        // Both engines warm up untimed first.
        for (int i = 0; i < kWarmUp; ++i) {
            runEngine(i);
            runBare(i);
        }
        // The timed runs start again from edit 0, so both sides see the same sequence of edits.
        const auto throughEngine = timed(keystrokes, runEngine);
        const auto throughBare = timed(keystrokes, runBare);
        report(c.script, keystrokes, figures(throughEngine), figures(throughBare));
        // A refusal means that the script took another path than accepted typing, and the times no
        // longer describe the intended case.
        if (refused || bareRefused) std::printf("  refused keystrokes: engine %d, bare %d (expected none)\n", refused, bareRefused);
    }

    const int formats = 2000;
    const QString format = QStringLiteral("AFNumber_Format(2,0,0,0,\"$\",true)");
    QString shown, bareShown;
    const auto runFormatEngine = [&](int) {
        QYLJSEvent *event = engine->currentEvent();
        // No value is set here, unlike in the keystroke runs: the event has to take it from the
        // field.
        event->beginEventWithTarget(field);
        engine->runJS(format);
        shown = event->value().toString();
        event->commitEvent();
    };
    const auto runFormatBare = [&](int) {
        // Formatting replaces event.value with the formatted text, so the raw number is put back
        // each time; otherwise the next run would format the previous output.
        bareEvent.setProperty(QStringLiteral("value"), QStringLiteral("-1234.5"));
        bare.evaluate(format);
        bareShown = bareEvent.property(QStringLiteral("value")).toString();
    };
    // 600 untimed runs of each side, as the format script has not been run before this.
    for (int i = 0; i < kWarmUp / 5; ++i) {
        runFormatEngine(i);
        runFormatBare(i);
    }
    const auto formatEngine = timed(formats, runFormatEngine);
    const auto formatBare = timed(formats, runFormatBare);
    report("AFNumber_Format(2,0,0,0,\"$\",true)", formats, figures(formatEngine), figures(formatBare));
    // Nothing compares the two texts; they are printed so that a reader can see whether both sides
    // did the same work.
    std::printf("  shown: engine \"%s\", bare \"%s\"\n", qPrintable(shown), qPrintable(bareShown));
    return 0;
}
