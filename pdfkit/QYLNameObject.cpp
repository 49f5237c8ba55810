/*
 * Keeps a text as an archivable object, registers the value types on construction and encodes the
 * base part before "Content".
 */
#include "pdfkit/QYLNameObject.h"
#include "pdfkit/QYLPDFValue.h"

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
