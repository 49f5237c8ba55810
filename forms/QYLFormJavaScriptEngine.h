#pragma once
// The form's script engine and the event object scripts run against. These stand in for
// the engine until it runs scripts: a run gives no result and leaves the event as it began,
// so a formatted value is the raw value and a calculation changes nothing.
#include <QString>
#include <QVariant>

class QYLForm;
class QYLFormField;

class QYLJSEvent {
public:
    // The event of the calling thread.
    static QYLJSEvent &threadEvent();

    // Begins an event aimed at `target` whose value is `value`.
    void begin(QYLFormField *target, const QVariant &value);
    // Ends the event; its rc is not read here.
    void commit();

    QYLFormField *target() const { return m_target; }
    QVariant value() const { return m_value; }
    bool valueChanged() const { return m_valueChanged; }
    bool rc() const { return m_rc; }

private:
    QYLFormField *m_target = nullptr;
    QVariant m_value;
    bool m_valueChanged = false;
    bool m_rc = true;
};

class QYLFormJavaScriptEngine {
public:
    explicit QYLFormJavaScriptEngine(QYLForm *form) : m_form(form) { }

    // Runs `script`; the result, or an invalid value when there is none.
    QVariant runJS(const QString &script);
    void unloadEngine() { m_form = nullptr; }
    QYLForm *form() const { return m_form; }

private:
    QYLForm *m_form;
};
