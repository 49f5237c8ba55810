/*
 * Makes sure value registration has run before a PDF name exists, and archives the name as its
 * bare text.
 */
#include "pdfkit/values/QYLNameObject.h"
#include "pdfkit/values/QYLPDFValue.h"

QYLNameObject::QYLNameObject()
{
    QYLPDFValue::ensureRegistered();
}

QYLNameObject::QYLNameObject(const QString &content) : m_content(content)
{
    QYLPDFValue::ensureRegistered();
}

void QYLNameObject::encodeWithCoder(KeyedArchiver &coder) const
{
    QYLBaseObject::encodeWithCoder(coder);
    coder.encodeString(QStringLiteral("Content"), m_content);
}
