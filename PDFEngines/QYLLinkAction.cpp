#include "PDFEngines/QYLLinkAction.h"

#include "pdfkit/values/QYLPDFValue.h"

#include <mutex>

QYLLinkActionGoTo::QYLLinkActionGoTo()
{
    ensureRegistered();
}

void QYLLinkActionGoTo::encodeWithCoder(KeyedArchiver &coder) const
{
    if (m_linkDest) coder.encodeObject(QStringLiteral("linkDest"), m_linkDest);
    if (!m_namedDest.isNull()) coder.encodeString(QStringLiteral("namedDest"), m_namedDest);
}

void QYLLinkActionGoTo::ensureRegistered()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QYLLinkDest::ensureRegistered();
        QYLPDFValue::addArchiveClass(QStringLiteral("QYLLinkActionGoTo"));
        KeyedArchiver::registerClass(QStringLiteral("QYLLinkActionGoTo"), [](KeyedUnarchiver &coder) -> KeyedArchivablePtr {
            auto action = std::make_shared<QYLLinkActionGoTo>();
            if (coder.containsValue(QStringLiteral("linkDest")))
                action->m_linkDest = coder.decodeObjectOfClass<QYLLinkDest>(QStringLiteral("linkDest"));
            if (coder.containsValue(QStringLiteral("namedDest")))
                action->m_namedDest = coder.decodeString(QStringLiteral("namedDest"));
            return action;
        });
        KeyedArchiver::registerVariantType<QYLLinkActionGoTo>(QStringLiteral("QYLLinkActionGoTo"));
    });
}
