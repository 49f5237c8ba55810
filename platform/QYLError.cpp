/*
 * Builds error values and turns them into diagnostic text, following the chain of causes
 * recursively.
 */
#include "platform/QYLError.h"

QYLError::QYLError(QString domain, int code, QString message, QVariantMap userInfo)
    : m_domain(std::move(domain)), m_code(code), m_message(std::move(message)), m_userInfo(std::move(userInfo))
{
}

void QYLError::setUnderlyingError(const QYLError &error)
{
    // The cause is copied, so it may outlive the caller's object and no chain can loop.
    m_underlying = std::make_shared<const QYLError>(error);
}

QString QYLError::description() const
{
    QString text = QStringLiteral("%1(%2)").arg(m_domain).arg(m_code);
    if (!m_message.isEmpty()) text += QStringLiteral(": ") + m_message;
    if (m_underlying) text += QStringLiteral(" <- ") + m_underlying->description();
    return text;
}
