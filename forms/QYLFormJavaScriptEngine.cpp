#include "forms/QYLFormJavaScriptEngine.h"

QYLJSEvent &QYLJSEvent::threadEvent()
{
    thread_local QYLJSEvent event;
    return event;
}

void QYLJSEvent::begin(QYLFormField *target, const QVariant &value)
{
    m_target = target;
    m_value = value;
    m_valueChanged = false;
    m_rc = true;
}

void QYLJSEvent::commit()
{
    m_target = nullptr;
}

QVariant QYLFormJavaScriptEngine::runJS(const QString &)
{
    return {};
}
