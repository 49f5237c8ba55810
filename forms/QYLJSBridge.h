#pragma once
// The one object behind a form engine's six native functions. Scripts never see it: each
// native is a script closure that holds it, converts and bounds the arguments, and calls
// one of the six members below with the count of arguments the script passed. It has C++
// ownership; its engine pointer is cleared when the engine goes.
#include <QJSValue>
#include <QObject>

class QYLFormJavaScriptEngine;

class QYLJSBridge : public QObject {
    Q_OBJECT
public:
    explicit QYLJSBridge(QYLFormJavaScriptEngine *engine) : m_engine(engine) { }
    QYLFormJavaScriptEngine *engine() const { return m_engine; }
    void detach() { m_engine = nullptr; }

    // The Field object of the field of that full name, null when none; undefined without
    // an argument.
    Q_INVOKABLE QJSValue lookupField(int argc, const QJSValue &name);
    // One field operation on the field with the ID; undefined with fewer than two arguments.
    Q_INVOKABLE QJSValue fieldFuncCall(int argc, const QJSValue &operation, const QJSValue &fieldID, const QJSValue &value);
    // One property operation on the current event; undefined unless exactly two arguments.
    Q_INVOKABLE QJSValue eventFuncCall(int argc, const QJSValue &operation, const QJSValue &value);
    Q_INVOKABLE void showAlert(int argc, const QJSValue &message);
    Q_INVOKABLE void consoleLog(int argc, const QJSValue &message);
    Q_INVOKABLE QJSValue getEScriptString(int argc, const QJSValue &key);

private:
    QYLFormJavaScriptEngine *m_engine;
};
